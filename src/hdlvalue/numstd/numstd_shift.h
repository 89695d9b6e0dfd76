// std_logic_arith SHL and SHR with an UNSIGNED shift count, and the std_logic_misc
// reductions of a STD_ULOGIC vector to one element code.
//
// ARG's elements move unchanged (metavalues included, unreported); a COUNT holding a
// metavalue gives all 'X' with message 73; counts compare as unsigned numbers, so a COUNT
// whose 32-bit value has bit 31 set clears everything. The `A` forms write into the
// destination (ARG's length) and return it, keeping the rightmost positions when its
// length differs.
#pragma once

#include <cstdint>

#include "hdlvalue/numstd/numstd.h"

numstd_vec numstd_shl_u(numstd_vec arg, numstd_vec count);
numstd_vec numstd_shl_s(numstd_vec arg, numstd_vec count);
numstd_vec numstd_shr_u(numstd_vec arg, numstd_vec count);
/// Copies of ARG's first element enter at the left.
numstd_vec numstd_shr_s(numstd_vec arg, numstd_vec count);
numstd_vec numstd_shl_uA(numstd_vec arg, numstd_vec count, numstd_vec dst);
numstd_vec numstd_shl_sA(numstd_vec arg, numstd_vec count, numstd_vec dst);
numstd_vec numstd_shr_uA(numstd_vec arg, numstd_vec count, numstd_vec dst);
numstd_vec numstd_shr_sA(numstd_vec arg, numstd_vec count, numstd_vec dst);

/// dst[0..len) = src shifted towards the first position by count, `fill` entering.
void numstd_shift_left_copy(uint8_t* dst, const uint8_t* src, uint32_t len, uint32_t count, uint8_t fill);
/// dst[0..len) = src shifted towards the last position; src[0] enters when sign is set,
/// else '0' (code 2, 0 in bit mode).
void numstd_shift_right_copy(uint8_t* dst, const uint8_t* src, uint32_t len, uint32_t count, int sign);
void numstd_shift_left_in_place(uint8_t* buf, uint32_t len, uint32_t count, uint8_t fill);
void numstd_shift_right_in_place(uint8_t* buf, uint32_t len, uint32_t count, int sign);

/// Folds from the last element to the first with the IEEE 1164 tables; a null vector
/// gives the starting value ('0' for OR and XOR, '1' for AND) or its negation.
uint8_t numstd_and_reduce(numstd_vec v);
uint8_t numstd_nand_reduce(numstd_vec v);
uint8_t numstd_or_reduce(numstd_vec v);
uint8_t numstd_nor_reduce(numstd_vec v);
uint8_t numstd_xor_reduce(numstd_vec v);
uint8_t numstd_xnor_reduce(numstd_vec v);

/// The IEEE 1164 AND, OR, XOR and NOT of element codes 0-8 (other codes read as '-').
uint8_t numstd_logic_and(uint8_t a, uint8_t b);
uint8_t numstd_logic_or(uint8_t a, uint8_t b);
uint8_t numstd_logic_xor(uint8_t a, uint8_t b);
uint8_t numstd_logic_not(uint8_t a);
