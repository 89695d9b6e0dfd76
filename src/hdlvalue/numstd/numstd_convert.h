// std_logic_arith conversions: vectors and elements to integers (CONV_INTEGER, or the
// TO_INTEGER rules while numstd_no_drop_check is set) and integers, vectors and elements
// to vectors of a given size (CONV_UNSIGNED, CONV_SIGNED, CONV_STD_LOGIC_VECTOR, EXT, SXT).
//
// Metavalues are answers, not errors: 0 (CONV_INTEGER of a SIGNED vector whose sign alone
// is bad: the value of the other elements) with messages 73 and 74, or 77 under TO_INTEGER
// rules; an all-'X' vector with message 73. Accumulations wrap in 32 (64) bits.
#pragma once

#include <cstdint>

#include "hdlvalue/numstd/numstd.h"

// --- to integers -------------------------------------------------------------------------
int32_t numstd_conv_integer_i(int32_t v);
/// UNSIGNED with the length limit 31 (message 75 above it) or 32.
int32_t numstd_conv_integer31(numstd_vec v);
int32_t numstd_conv_integer32(numstd_vec v);
int32_t numstd_conv_integer_u(numstd_vec v, int32_t limit);
/// SIGNED.
int32_t numstd_conv_integer(numstd_vec v);
/// One element code: its bit, or 0 with message 74.
int32_t numstd_conv_integer_l(uint8_t e);
int64_t numstd_conv_integer64_u(numstd_vec v);
int64_t numstd_conv_integer64_s(numstd_vec v);

// --- to vectors of `size` elements (size <= 0: the null result) ----------------------------
numstd_vec numstd_conv_unsigned_i(int32_t v, int32_t size);
numstd_vec numstd_conv_unsigned_u(numstd_vec v, int32_t size);
numstd_vec numstd_conv_unsigned_s(numstd_vec v, int32_t size);
numstd_vec numstd_conv_unsigned_l(uint8_t e, int32_t size);
numstd_vec numstd_conv_signed_i(int32_t v, int32_t size);
numstd_vec numstd_conv_signed_u(numstd_vec v, int32_t size);
numstd_vec numstd_conv_signed_s(numstd_vec v, int32_t size);
numstd_vec numstd_conv_signed_l(uint8_t e, int32_t size);
numstd_vec numstd_conv_slv_i(int32_t v, int32_t size);
numstd_vec numstd_conv_slv_u(numstd_vec v, int32_t size);
numstd_vec numstd_conv_slv_s(numstd_vec v, int32_t size);
numstd_vec numstd_conv_slv_l(uint8_t e, int32_t size);
numstd_vec numstd_ext(numstd_vec v, int32_t size);
numstd_vec numstd_sxt(numstd_vec v, int32_t size);
numstd_vec numstd_identity(numstd_vec v);

// --- into a supplied destination (its length is the result length) -------------------------
numstd_vec numstd_conv_unsigned_iA(int32_t v, int32_t size, numstd_vec dst);
numstd_vec numstd_conv_unsigned_uA(numstd_vec v, int32_t size, numstd_vec dst);
numstd_vec numstd_conv_unsigned_sA(numstd_vec v, int32_t size, numstd_vec dst);
/// size-1 elements '0' and the bit, written at the destination's right end.
numstd_vec numstd_conv_unsigned_lA(uint8_t e, int32_t size, numstd_vec dst);
numstd_vec numstd_conv_signed_iA(int32_t v, int32_t size, numstd_vec dst);
numstd_vec numstd_conv_signed_uA(numstd_vec v, int32_t size, numstd_vec dst);
numstd_vec numstd_conv_signed_sA(numstd_vec v, int32_t size, numstd_vec dst);
numstd_vec numstd_conv_signed_lA(uint8_t e, int32_t size, numstd_vec dst);
numstd_vec numstd_conv_slv_iA(int32_t v, int32_t size, numstd_vec dst);
numstd_vec numstd_conv_slv_uA(numstd_vec v, int32_t size, numstd_vec dst);
numstd_vec numstd_conv_slv_sA(numstd_vec v, int32_t size, numstd_vec dst);
numstd_vec numstd_conv_slv_lA(uint8_t e, int32_t size, numstd_vec dst);
numstd_vec numstd_extA(numstd_vec v, int32_t size, numstd_vec dst);
numstd_vec numstd_sxtA(numstd_vec v, int32_t size, numstd_vec dst);
