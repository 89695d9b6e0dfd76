// Two-state operators: bitwise, reductions, logical not, equality, relations and orders,
// the conditional's bitwise selection and merge.
//
// Operands are two-state values of width n; results have their top word masked to n
// bits. Truth results are 1 (true) and -1 (false); 0 only after a refused real operand.
// Relation masks: 1 less, 2 equal, 4 greater. Equality codes: 0, 2, 4, 9 equal and 1, 3,
// 5, 10 not equal.
#pragma once

#include <cstdint>

struct type_desc;

// Bitwise (dst, n, x, y); dst may be an operand.
void vbit_and(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y);
void vbit_or(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y);
void vbit_xor(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y);
void vbit_nand(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y);
void vbit_nor(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y);
void vbit_xnor(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y);
void vbit_equivalence(uint32_t* dst, const type_desc* td, const uint32_t* x, const uint32_t* y);
void vbit_not(uint32_t* dst, uint32_t n, const uint32_t* x);
void vbit_copy(uint32_t* dst, uint32_t n, const uint32_t* x);

// Reductions (out, value, n): *out the result bit; n = 0 (a real) reports the operator's
// message, leaves *out and returns 0.
int vbit_reduce_and(uint32_t* out, const uint32_t* v, uint32_t n);
int vbit_reduce_nand(uint32_t* out, const uint32_t* v, uint32_t n);
int vbit_reduce_or(uint32_t* out, const uint32_t* v, uint32_t n);
int vbit_reduce_nor(uint32_t* out, const uint32_t* v, uint32_t n);
int vbit_reduce_xor(uint32_t* out, const uint32_t* v, uint32_t n);
int vbit_reduce_xnor(uint32_t* out, const uint32_t* v, uint32_t n);
int vbit_logical_not(uint32_t* out, const uint32_t* v, uint32_t n);

// Equality
int vbit_equality(uint32_t* out, const void* x, const void* y, const type_desc* td, int code);
int vbit_eq(uint32_t* out, const uint32_t* x, const uint32_t* y, uint32_t n);
int vbit_ne(uint32_t* out, const uint32_t* x, const uint32_t* y, uint32_t n);
int vbit_case_eq(uint32_t* out, const uint32_t* x, const uint32_t* y, uint32_t n);
int vbit_case_ne(uint32_t* out, const uint32_t* x, const uint32_t* y, uint32_t n);
int vbit_wild_eq(uint32_t* out, const uint32_t* x, const uint32_t* y, uint32_t n);
int vbit_wild_ne(uint32_t* out, const uint32_t* x, const uint32_t* y, uint32_t n);
int vbit_eq9(uint32_t* out, const uint32_t* x, const uint32_t* y, uint32_t n);
int vbit_ne10(uint32_t* out, const uint32_t* x, const uint32_t* y, uint32_t n);

// Relations and orders
int vbit_relation(uint32_t* out, const void* x, const void* y, const type_desc* td, int mask);
int vbit_relation_small(uint32_t* out, const void* x, const void* y, const type_desc* td, int mask);
/// 1 when x > y, 0 when equal, -1 when less (top words masked to the width first).
int vbit_compare(const uint32_t* x, const uint32_t* y, uint32_t n, int is_signed);
int vbit_compare_unmasked(const uint32_t* x, const uint32_t* y, uint32_t n, int is_signed);
int vbit_compare_byte(const void* x, const void* y, int is_signed);
int vbit_compare_short(const void* x, const void* y, int is_signed);

// Conditional
/// The first operand where the condition mask is 1, the second where 0, their AND where
/// unknown (a four-state condition's b bits).
void vbit_bitwise_cond(const type_desc* dst_td, const type_desc* cond_td, uint32_t* dst, const uint32_t* cond,
                       const uint32_t* x, const uint32_t* y);
/// Bitwise: x AND y; else x when x equals y in every word, 0 otherwise.
void vbit_merge(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y, int bitwise);
