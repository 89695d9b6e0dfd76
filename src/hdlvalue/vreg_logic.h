// Four-state bitwise, logical, reduction, relational and equality operators.
//
// Operands and result have the same width n (the caller extends them first); the result
// may be an operand's buffer. Width 0 means reals: bitwise and reduction operators refuse
// them with their message at Error and leave the result. One-bit results are a pair
// whose bit 0 holds 0, 1 or X, and the routine returns its truth: 1, -1, or 0 for X.
// Front ends (`_value`) take the width from a descriptor and hand two-state values to
// the two-state operators.
#pragma once

#include <cstdint>

struct type_desc;
struct vl_pair;

// Bitwise (result, n, x, y) and front ends (result, descriptor, x, y)
void vl_and(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y);
void vl_nand(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y);
void vl_or(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y);
void vl_nor(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y);
void vl_xor(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y);
void vl_xnor(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y);
void vl_and_value(void* r, const type_desc* td, const void* x, const void* y);
void vl_nand_value(void* r, const type_desc* td, const void* x, const void* y);
void vl_or_value(void* r, const type_desc* td, const void* x, const void* y);
void vl_nor_value(void* r, const type_desc* td, const void* x, const void* y);
void vl_xor_value(void* r, const type_desc* td, const void* x, const void* y);
void vl_xnor_value(void* r, const type_desc* td, const void* x, const void* y);
// Unary (result, n, x) and front ends
void vl_invert(uint32_t* r, uint32_t n, const uint32_t* x);
void vl_z_to_x(uint32_t* r, uint32_t n, const uint32_t* x);
void vl_unknown_to_all_x(uint32_t* r, uint32_t n, const uint32_t* x);
void vl_invert_value(void* r, const type_desc* td, const void* x);
void vl_z_to_x_value(void* r, const type_desc* td, const void* x);
void vl_unknown_to_all_x_value(void* r, const type_desc* td, const void* x);
/// `!`: 0 when some bit is a known 1, X when otherwise some bit is unknown, else 1. A real
/// (n = 0) is non-zero unless it equals 0.0 (a NaN counts as non-zero).
int vl_logical_not(uint32_t* r, uint32_t n, const void* x);
int vl_logical_not_value(uint32_t* r, const type_desc* td, const void* x);

/// 1 where x and y have the same a and b bit, else 0.
void vl_bitwise_identical(void* r, const type_desc* td, const void* x, const void* y);
/// The conditional operator's bitwise selection under one condition mask pair.
void vl_cond_merge(const type_desc* r_td, const type_desc* cond_td, uint32_t* r, const uint32_t* cond,
                   const uint32_t* x, const uint32_t* y);
void vl_cond_merge_value(const type_desc* r_td, const type_desc* cond_td, uint32_t* r, const uint32_t* cond,
                         const uint32_t* x, const uint32_t* y);
void vl_cond_masks(const type_desc* cond_td, const uint32_t* cond, uint32_t* unknown_out, uint32_t* ones_out,
                   uint32_t* zeros_out);
/// A conditional whose whole condition is unknown (see the .cpp for reals).
void vl_cond_combine(void* r, uint32_t n, const void* x, const void* y, int bitwise);
/// Resolution of two one-bit drivers.
void vl_resolve_scalar(vl_pair* r, const vl_pair* x, const vl_pair* y);

// Reductions (result pair, operand, n) and front ends (result, operand, descriptor)
int vl_reduce_and(vl_pair* r, const uint32_t* x, uint32_t n);
int vl_reduce_nand(vl_pair* r, const uint32_t* x, uint32_t n);
int vl_reduce_or(vl_pair* r, const uint32_t* x, uint32_t n);
int vl_reduce_nor(vl_pair* r, const uint32_t* x, uint32_t n);
int vl_reduce_xor(vl_pair* r, const uint32_t* x, uint32_t n);
int vl_reduce_xnor(vl_pair* r, const uint32_t* x, uint32_t n);
int vl_reduce_and_value(vl_pair* r, const void* x, const type_desc* td);
int vl_reduce_nand_value(vl_pair* r, const void* x, const type_desc* td);
int vl_reduce_or_value(vl_pair* r, const void* x, const type_desc* td);
int vl_reduce_nor_value(vl_pair* r, const void* x, const type_desc* td);
int vl_reduce_xor_value(vl_pair* r, const void* x, const type_desc* td);
int vl_reduce_xnor_value(vl_pair* r, const void* x, const type_desc* td);

// Relations and equality
/// Relation codes 1 less, 2 equal, 4 greater, any OR of them; reals accept 1, 3, 4, 6
/// (else "Invalid test parameter to vl_reg_relation." and 0 with nothing written).
int vl_reg_relation(vl_pair* r, const void* x, const void* y, const type_desc* td, int test);
int vl_real_less(vl_pair* r, double x, double y);
int vl_real_less_equal(vl_pair* r, double x, double y);
int vl_real_greater(vl_pair* r, double x, double y);
int vl_real_greater_equal(vl_pair* r, double x, double y);
int vl_equal(vl_pair* r, const void* x, const void* y, uint32_t n);
int vl_not_equal(vl_pair* r, const void* x, const void* y, uint32_t n);
int vl_case_equal(vl_pair* r, const void* x, const void* y, uint32_t n);
int vl_case_not_equal(vl_pair* r, const void* x, const void* y, uint32_t n);
int vl_wildcard_equal(vl_pair* r, const void* x, const void* y, uint32_t n);
int vl_wildcard_not_equal(vl_pair* r, const void* x, const void* y, uint32_t n);
int vl_match_equal(vl_pair* r, const void* x, const void* y, uint32_t n);
int vl_match_not_equal(vl_pair* r, const void* x, const void* y, uint32_t n);
/// Case-item tests: 1 match, 0 no match; width 0 compares doubles with ==.
int vl_identical(const void* x, const void* y, uint32_t n);
int vl_casex_equal(const void* x, const void* y, uint32_t n);
int vl_casez_equal(const void* x, const void* y, uint32_t n);
/// Unsigned byte order of two texts (NULL reads as ""); 1 when `test` holds, else -1.
int vl_string_relation(vl_pair* r, const char* s1, const char* s2, int test);
