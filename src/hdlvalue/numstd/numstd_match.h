// numeric_std STD_MATCH, the VHDL-2008 FIND_LEFTMOST/FIND_RIGHTMOST, the one-line element
// functions of the library, and the 32-bit integer operations on packed values.
#pragma once

#include <cstdint>

#include "hdlvalue/numstd/numstd.h"

/// MATCH_TABLE of numeric_std by element code: '-' matches all, '0'/'L' and '1'/'H'
/// match each other; 'U', 'X', 'Z', 'W' match only '-'.
extern const int32_t numstd_match_table[9][9];

/// STD_MATCH of two element codes (1 or 0).
int numstd_std_match_l(uint8_t l, uint8_t r);
/// STD_MATCH of two vectors: 0 with message 85 for a null operand ("null detected") or
/// different lengths ("L'LENGTH /= R'LENGTH"), else whether every pair matches.
int numstd_std_match(numstd_vec l, numstd_vec r);

/// The VHDL index of the leftmost (rightmost) element matching y, from the descriptor's
/// direction and low bound; -1 when none matches or the vector is null. The STD_ULOGIC
/// forms match through numstd_match_table, the `_bit` forms by equality.
int32_t numstd_find_leftmost_u(numstd_vec v, uint8_t y);
int32_t numstd_find_leftmost_s(numstd_vec v, uint8_t y);
int32_t numstd_find_rightmost_u(numstd_vec v, uint8_t y);
int32_t numstd_find_rightmost_s(numstd_vec v, uint8_t y);
int32_t numstd_find_leftmost_u_bit(numstd_vec v, uint8_t y);
int32_t numstd_find_leftmost_s_bit(numstd_vec v, uint8_t y);
int32_t numstd_find_rightmost_u_bit(numstd_vec v, uint8_t y);
int32_t numstd_find_rightmost_s_bit(numstd_vec v, uint8_t y);

// --- element functions -------------------------------------------------------------------------
int32_t numstd_is_one(int32_t v);         ///< 1 when v is 1
int32_t numstd_is_zero(int32_t v);        ///< 1 when v is 0
int32_t numstd_bit_to_logic(int32_t v);   ///< '1' (3) when v is 1, else '0' (2)
int32_t numstd_not_to_logic(int32_t v);   ///< '1' (3) when v is 0, else '0' (2)
int32_t numstd_logic_is_high(int32_t c);  ///< 1 for '1' and 'H'
int32_t numstd_logic_is_low(int32_t c);   ///< 1 for '0' and 'L'
int32_t numstd_pass(int32_t v);           ///< v itself
/// 1 when the first n bytes of buf all equal code (scanned from the end).
int32_t numstd_all_equal(const uint8_t* buf, uint8_t code, int32_t n);

// --- integers on packed values (two-state: sub-flags bit 0 set and bit 7 clear, one value
// word; else a value word and an unknown-plane word) ---------------------------------------
/// 1 when the value is two-state or its unknown word is 0.
int numstd_int_known(const type_desc* td, const uint32_t* words);
/// The magnitude, the negation, the sum: 32-bit wrapping into the result's value word
/// only (its unknown word left as it was); any unknown operand gives the unknown pattern
/// over the result (numstd_int_unknown). Each returns the result.
numstd_vec numstd_int_abs(numstd_vec a, numstd_vec result);
numstd_vec numstd_int_neg(numstd_vec a, numstd_vec result);
numstd_vec numstd_int_add(numstd_vec a, numstd_vec b, numstd_vec result);
/// value sign-extended from bit b (unchanged for b = 31 or bit b clear).
int32_t numstd_sign_extend(int32_t value, int b);
