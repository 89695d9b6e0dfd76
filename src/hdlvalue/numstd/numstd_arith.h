// std_logic_arith "+", "-", unary "-", ABS, unary "+" and "*" on UNSIGNED (u) and SIGNED
// (s) vectors, INTEGER (i) values and single STD_ULOGIC elements (l, an element code).
//
// The allocating forms return a new result (numstd_new_result) the caller owns; a null
// operand gives the null result silently; a metavalue gives an all-'X' result with the
// metavalue warning (message 73) once per bad operand, and the counts the unsigned
// integer and element forms add. The `A` forms write into the destination supplied by
// the caller and return it; they read operands in place and allocate nothing. They write
// only inside the destination, keeping the rightmost positions of the result.
#pragma once

#include <cstdint>

#include "hdlvalue/numstd/numstd.h"

// --- addition and subtraction ----------------------------------------------------------
numstd_vec numstd_add_uu(numstd_vec l, numstd_vec r);
numstd_vec numstd_add_ss(numstd_vec l, numstd_vec r);
numstd_vec numstd_add_us(numstd_vec l, numstd_vec r);
numstd_vec numstd_add_su(numstd_vec l, numstd_vec r);
numstd_vec numstd_add_ui(numstd_vec l, int32_t r);
numstd_vec numstd_add_iu(int32_t l, numstd_vec r);
numstd_vec numstd_add_si(numstd_vec l, int32_t r);
numstd_vec numstd_add_is(int32_t l, numstd_vec r);
numstd_vec numstd_add_ul(numstd_vec l, uint8_t r);
numstd_vec numstd_add_lu(uint8_t l, numstd_vec r);
numstd_vec numstd_add_sl(numstd_vec l, uint8_t r);
numstd_vec numstd_add_ls(uint8_t l, numstd_vec r);
numstd_vec numstd_sub_uu(numstd_vec l, numstd_vec r);
numstd_vec numstd_sub_ss(numstd_vec l, numstd_vec r);
numstd_vec numstd_sub_us(numstd_vec l, numstd_vec r);
numstd_vec numstd_sub_su(numstd_vec l, numstd_vec r);
numstd_vec numstd_sub_ui(numstd_vec l, int32_t r);
numstd_vec numstd_sub_iu(int32_t l, numstd_vec r);
numstd_vec numstd_sub_si(numstd_vec l, int32_t r);
numstd_vec numstd_sub_is(int32_t l, numstd_vec r);
numstd_vec numstd_sub_ul(numstd_vec l, uint8_t r);
numstd_vec numstd_sub_lu(uint8_t l, numstd_vec r);
numstd_vec numstd_sub_sl(numstd_vec l, uint8_t r);
numstd_vec numstd_sub_ls(uint8_t l, numstd_vec r);

// --- sign operators ----------------------------------------------------------------------
/// Two's complement; the most negative value negates to itself.
numstd_vec numstd_neg(numstd_vec v);
/// The very pair given when its first element is '0' or 'L', else numstd_neg.
numstd_vec numstd_abs(numstd_vec v);
numstd_vec numstd_pos_u(numstd_vec v);
numstd_vec numstd_pos_s(numstd_vec v);

// --- multiplication (p+q elements; p+q+1 for the mixed kinds) ----------------------------
numstd_vec numstd_mul_uu(numstd_vec l, numstd_vec r);
numstd_vec numstd_mul_ss(numstd_vec l, numstd_vec r);
numstd_vec numstd_mul_su(numstd_vec l, numstd_vec r);
numstd_vec numstd_mul_us(numstd_vec l, numstd_vec r);
numstd_vec numstd_mul_uuA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_mul_ssA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_mul_suA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_mul_usA(numstd_vec l, numstd_vec r, numstd_vec dst);
/// The product of l and r (unsigned) into n elements of result.
void numstd_mul_unsigned(numstd_vec result, int32_t n, numstd_vec l, numstd_vec r);
/// The product with a signed flag per operand, sign-extended into n elements.
void numstd_mul_signed(numstd_vec result, int32_t n, numstd_vec l, numstd_vec r, int sl, int sr);
/// Adds n bit values of src into dst from the right end; the final carry is dropped.
void numstd_add_shifted(uint8_t* dst, const uint8_t* src, int32_t n);

// --- into a supplied destination -----------------------------------------------------------
numstd_vec numstd_add_uuA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_add_ssA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_add_usA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_add_suA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_add_uiA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_add_iuA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_add_siA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_add_isA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_add_ulA(numstd_vec l, uint8_t r, numstd_vec dst);
numstd_vec numstd_add_luA(uint8_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_add_slA(numstd_vec l, uint8_t r, numstd_vec dst);
numstd_vec numstd_add_lsA(uint8_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_sub_uuA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_sub_ssA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_sub_usA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_sub_suA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_sub_uiA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_sub_iuA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_sub_siA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_sub_isA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_sub_ulA(numstd_vec l, uint8_t r, numstd_vec dst);
numstd_vec numstd_sub_luA(uint8_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_sub_slA(numstd_vec l, uint8_t r, numstd_vec dst);
numstd_vec numstd_sub_lsA(uint8_t l, numstd_vec r, numstd_vec dst);
/// Two's complement over the operand's length into the destination.
numstd_vec numstd_negA(numstd_vec v, numstd_vec dst);
/// The operand pair itself when its first element is '0' or 'L', else numstd_negA.
numstd_vec numstd_absA(numstd_vec v, numstd_vec dst);
