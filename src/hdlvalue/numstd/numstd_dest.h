// numeric_std and numeric_bit "+", "-", abs, unary "-" and "*" into a destination supplied
// by the caller (the `A` forms; "/", rem and mod are in hdlvalue/numstd/numstd_divide.h).
//
// The same results and messages as the new-result forms (numstd_operators.h), written at
// the destination's own length and keeping the rightmost positions; a null operand leaves
// the destination untouched; a metavalue makes it all 'X' silently. Each returns the
// destination.
#pragma once

#include <cstdint>

#include "hdlvalue/numstd/numstd.h"

// --- "+" and "-" -------------------------------------------------------------------------------
numstd_vec numstd_add_uuuA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_add_sssA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_sub_uuuA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_sub_sssA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_add_uluA(numstd_vec l, uint8_t r, numstd_vec dst);
numstd_vec numstd_add_luuA(uint8_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_add_slsA(numstd_vec l, uint8_t r, numstd_vec dst);
numstd_vec numstd_add_lssA(uint8_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_sub_uluA(numstd_vec l, uint8_t r, numstd_vec dst);
numstd_vec numstd_sub_luuA(uint8_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_sub_slsA(numstd_vec l, uint8_t r, numstd_vec dst);
numstd_vec numstd_sub_lssA(uint8_t l, numstd_vec r, numstd_vec dst);
/// A negative NATURAL reports message 86 (its magnitude used); an integer too wide for
/// the vector reports message 79/80 through the formatted path and keeps its low bits.
numstd_vec numstd_add_unuA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_add_nuuA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_sub_unuA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_sub_nuuA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_add_sisA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_add_issA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_sub_sisA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_sub_issA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_abs_ssA(numstd_vec v, numstd_vec dst);
numstd_vec numstd_neg_ssA(numstd_vec v, numstd_vec dst);

/// v + value over the n rightmost elements of v into dst (n elements), in one pass: the
/// magnitude for unsigned (message 79 when it does not fit), two's complement for signed
/// (message 80); a metavalue in v makes dst all 'X'.
void numstd_add_int(numstd_vec dst, numstd_vec v, int32_t value, int32_t n, int sign);
/// v - value, or value - v when int_first is set, likewise.
void numstd_sub_int(numstd_vec dst, numstd_vec v, int32_t value, int32_t n, int sign, int int_first);

// --- "*" (2p elements with an integer, p+q for vector pairs) -----------------------------------
/// dst = l * value over dst's length in one pass (l read signed when sign is set, value as
/// a signed 32-bit number); a metavalue in l makes dst all 'X' silently. The product of
/// an integer that fits l's length, as the multiplication core gives it.
void numstd_mul_by_int(numstd_vec dst, numstd_vec l, int32_t value, int sign);
numstd_vec numstd_mul_uuuA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_mul_sssA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_mul_unuA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_mul_nuuA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_mul_sisA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_mul_issA(int32_t l, numstd_vec r, numstd_vec dst);
