// Four-state and two-state addition, subtraction, negation and multiplication.
//
// Operands and result have the result width n (the caller extends them first); results
// are modulo 2^n with b words 0. Any X or Z bit of a four-state operand makes every bit
// of the result X. Width 0 means doubles. Front ends take the width from a descriptor and
// hand two-state values to the two-state routines. Up to 64 bits the work is native
// 64-bit arithmetic. Division, modulo and power are in vreg_divide.h.
#pragma once

#include <cstdint>

struct type_desc;

void vl_add(void* r, uint32_t n, const void* x, const void* y);
void vl_subtract(void* r, uint32_t n, const void* x, const void* y);
void vl_multiply(void* r, uint32_t n, const void* x, const void* y);
/// 64-bit sum of two-pair operands; unknown bits make all four result words all ones.
void vl_add64(uint32_t* r, const uint32_t* x, const uint32_t* y);
/// 64-bit product of two-pair operands, n from 33 to 64 (the high a word masked to n - 32
/// bits); unknown bits give X over the width. A factor that is one bit of the low word
/// makes it a shift.
void vl_multiply64(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y);
void vl_multiply64_value(void* r, const type_desc* td, const void* x, const void* y);
/// X and 1 when x or y has an unknown bit; else the result cleared and 0.
int vl_zero_or_x(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y);
void vl_add_value(void* r, const type_desc* td, const void* x, const void* y);
void vl_subtract_value(void* r, const type_desc* td, const void* x, const void* y);
void vl_multiply_value(void* r, const type_desc* td, const void* x, const void* y);
void vl_negate_value(void* r, const type_desc* td, const void* x);

void vbit_add(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y);
void vbit_subtract(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y);
void vbit_multiply(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y);
/// 64-bit product of (low, high) pairs, the high word masked to n - 32 bits below 64.
void vbit_multiply64(uint32_t* out, uint32_t n, const uint32_t* x, const uint32_t* y);
/// 64-bit sum of (low, high) pairs, not masked.
void vbit_add64(uint32_t* out, const uint32_t* x, const uint32_t* y);
