// VHDL-2008 MINIMUM and MAXIMUM of numeric_std and numeric_bit
// (numstd_<min|max>_<left><right><result>[_bit][A]; u UNSIGNED, s SIGNED, n NATURAL,
// i INTEGER).
//
// The result has the longer operand's length (the vector's with an integer). numeric_std
// operands pass through TO_01 with 'X', so a metavalue gives an all-'X' result silently
// and 'L'/'H' come out as '0'/'1'. Integers convert through TO_UNSIGNED/TO_SIGNED with
// their messages (79, 80, 86; numstd_max_nuu reports a negative NATURAL twice). A null
// operand gives the null result, or leaves the destination untouched. Temporaries 1-5.
#pragma once

#include <cstdint>

#include "hdlvalue/numstd/numstd.h"

numstd_vec numstd_min_uuu(numstd_vec l, numstd_vec r);
numstd_vec numstd_min_unu(numstd_vec l, int32_t r);
numstd_vec numstd_min_nuu(int32_t l, numstd_vec r);
numstd_vec numstd_min_uuuA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_min_unuA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_min_nuuA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_min_uuu_bit(numstd_vec l, numstd_vec r);
numstd_vec numstd_min_unu_bit(numstd_vec l, int32_t r);
numstd_vec numstd_min_nuu_bit(int32_t l, numstd_vec r);
numstd_vec numstd_min_uuu_bitA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_min_unu_bitA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_min_nuu_bitA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_min_sss(numstd_vec l, numstd_vec r);
numstd_vec numstd_min_sis(numstd_vec l, int32_t r);
numstd_vec numstd_min_iss(int32_t l, numstd_vec r);
numstd_vec numstd_min_sssA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_min_sisA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_min_issA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_min_sss_bit(numstd_vec l, numstd_vec r);
numstd_vec numstd_min_sis_bit(numstd_vec l, int32_t r);
numstd_vec numstd_min_iss_bit(int32_t l, numstd_vec r);
numstd_vec numstd_min_sss_bitA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_min_sis_bitA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_min_iss_bitA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_max_uuu(numstd_vec l, numstd_vec r);
numstd_vec numstd_max_unu(numstd_vec l, int32_t r);
numstd_vec numstd_max_nuu(int32_t l, numstd_vec r);
numstd_vec numstd_max_uuuA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_max_unuA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_max_nuuA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_max_uuu_bit(numstd_vec l, numstd_vec r);
numstd_vec numstd_max_unu_bit(numstd_vec l, int32_t r);
numstd_vec numstd_max_nuu_bit(int32_t l, numstd_vec r);
numstd_vec numstd_max_uuu_bitA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_max_unu_bitA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_max_nuu_bitA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_max_sss(numstd_vec l, numstd_vec r);
numstd_vec numstd_max_sis(numstd_vec l, int32_t r);
numstd_vec numstd_max_iss(int32_t l, numstd_vec r);
numstd_vec numstd_max_sssA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_max_sisA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_max_issA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_max_sss_bit(numstd_vec l, numstd_vec r);
numstd_vec numstd_max_sis_bit(numstd_vec l, int32_t r);
numstd_vec numstd_max_iss_bit(int32_t l, numstd_vec r);
numstd_vec numstd_max_sss_bitA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_max_sis_bitA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_max_iss_bitA(int32_t l, numstd_vec r, numstd_vec dst);
