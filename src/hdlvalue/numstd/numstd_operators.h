// numeric_std and numeric_bit "+", "-", abs, unary "-", "*" and RESIZE returning a new
// result (names numstd_<op>_<left><right><result>: u UNSIGNED, s SIGNED, n NATURAL,
// i INTEGER, l one element code).
//
// Result lengths: max(p, q) for vector pairs of "+" and "-", the vector's length with an
// integer or element operand, p+q for numstd_mul_uuu/sss, twice the vector's length for
// the integer products. A null vector gives the null result; a metavalue gives all 'X'
// silently; a negative NATURAL reports message 86 and its magnitude is used; an integer
// too wide for the vector reports message 79 (80 for INTEGER) and its low bits are used.
// Overflow wraps. Every entry point leaves numstd_bit_mode and numstd_no_drop_check clear.
#pragma once

#include <cstdint>

#include "hdlvalue/numstd/numstd.h"

// --- "+" and "-" -----------------------------------------------------------------------------
numstd_vec numstd_add_uuu(numstd_vec l, numstd_vec r);
numstd_vec numstd_add_sss(numstd_vec l, numstd_vec r);
numstd_vec numstd_sub_uuu(numstd_vec l, numstd_vec r);
numstd_vec numstd_sub_sss(numstd_vec l, numstd_vec r);
/// With an element: the element at the right end of a vector of '0's of the other
/// operand's length ('H' reads as 1, a metavalue makes the result 'X').
numstd_vec numstd_add_ulu(numstd_vec l, uint8_t r);
numstd_vec numstd_add_luu(uint8_t l, numstd_vec r);
numstd_vec numstd_sub_ulu(numstd_vec l, uint8_t r);
numstd_vec numstd_sub_luu(uint8_t l, numstd_vec r);
numstd_vec numstd_add_sls(numstd_vec l, uint8_t r);
numstd_vec numstd_add_lss(uint8_t l, numstd_vec r);
numstd_vec numstd_sub_sls(numstd_vec l, uint8_t r);
numstd_vec numstd_sub_lss(uint8_t l, numstd_vec r);
numstd_vec numstd_add_unu(numstd_vec l, int32_t r);
numstd_vec numstd_add_nuu(int32_t l, numstd_vec r);
numstd_vec numstd_sub_unu(numstd_vec l, int32_t r);
numstd_vec numstd_sub_nuu(int32_t l, numstd_vec r);
numstd_vec numstd_add_sis(numstd_vec l, int32_t r);
numstd_vec numstd_add_iss(int32_t l, numstd_vec r);
numstd_vec numstd_sub_sis(numstd_vec l, int32_t r);
numstd_vec numstd_sub_iss(int32_t l, numstd_vec r);

// --- abs and unary "-" (the most negative value stays itself) --------------------------------
numstd_vec numstd_abs_ss(numstd_vec v);
numstd_vec numstd_neg_ss(numstd_vec v);

// --- "*" -----------------------------------------------------------------------------------------
numstd_vec numstd_mul_uuu(numstd_vec l, numstd_vec r);
numstd_vec numstd_mul_sss(numstd_vec l, numstd_vec r);
numstd_vec numstd_mul_unu(numstd_vec l, int32_t r);
numstd_vec numstd_mul_nuu(int32_t l, numstd_vec r);
numstd_vec numstd_mul_sis(numstd_vec l, int32_t r);
numstd_vec numstd_mul_iss(int32_t l, numstd_vec r);

// --- RESIZE (elements copied as they are; a shorter SIGNED result keeps the sign) ---------------
numstd_vec numstd_resize_s(numstd_vec v, int32_t n);
numstd_vec numstd_resize_u(numstd_vec v, int32_t n);
/// The new size is the size vector's length; its value is not read.
numstd_vec numstd_resize_s_sr(numstd_vec v, numstd_vec size_res);
numstd_vec numstd_resize_u_sr(numstd_vec v, numstd_vec size_res);
