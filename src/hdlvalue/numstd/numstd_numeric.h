// numeric_std and numeric_bit building blocks: the comparison workers, TO_INTEGER,
// TO_UNSIGNED, TO_SIGNED, the bit counts, conversions into temporaries, RESIZE into a
// destination, TO_01, the strength strippers and the metavalue tests.
//
// Entry points set numstd_no_drop_check, clear numstd_meta_count and choose
// numstd_bit_mode from a vector operand's element type (BIT when its highest position is
// 1; the `_bit` variants force it); they leave both switches clear when they return.
// Messages go through numstd_warn_numbered, numstd_warn_formatted and
// numstd_check_natural (hdlvalue/numstd/numstd_report.h).
#pragma once

#include <cstdint>

#include "hdlvalue/numstd/numstd.h"

// --- entry-point prologue and epilogue ----------------------------------------------------
/// numstd_no_drop_check set, numstd_meta_count 0, numstd_bit_mode from v's element type.
void numstd_entry_prologue(numstd_vec v);
/// numstd_no_drop_check and numstd_bit_mode cleared.
void numstd_entry_epilogue();

// --- comparison workers (operands of at least one element) -----------------------------
/// Whether L < R: !m when less, m when greater, e when equal, m (message 84) on a
/// metavalue anywhere in either operand.
int numstd_cmp_vv(int e, numstd_vec l, numstd_vec r, int sign, const char* op, int m);
/// With vec_left set whether vec < v, else whether v < vec; answers as numstd_cmp_vv. A
/// value the vector's length cannot hold answers v > 0 (vec_left) or v < 0.
int numstd_cmp_vi(int e, int32_t v, numstd_vec vec, int sign, const char* op, int m, int vec_left);
/// !d when equal, d when different or on a metavalue.
int numstd_eq_vv(numstd_vec l, numstd_vec r, int sign, const char* op, int d);
int numstd_eq_vi(int32_t v, numstd_vec vec, int sign, const char* op, int d);

// --- bit counts --------------------------------------------------------------------------
/// Bits of a NATURAL: 1 for a negative value, 0 for 0.
int numstd_unsigned_bits(int32_t v);
/// Bits of an INTEGER in two's complement (1 for 0 and -1, 32 for the most negative).
int numstd_signed_bits(int32_t v);

// --- TO_INTEGER, TO_UNSIGNED, TO_SIGNED --------------------------------------------------
/// A null vector answers 0 with message 85 (UNSIGNED) or 77 (SIGNED).
int32_t numstd_to_integer_u(numstd_vec v);
int32_t numstd_to_integer_s(numstd_vec v);
/// A negative value reports message 86 and converts its magnitude; a value that does not
/// fit reports message 79 (80 for TO_SIGNED) and keeps its low bits; size <= 0 gives the
/// null result (the `A` forms: the destination untouched).
numstd_vec numstd_to_unsigned(int32_t v, int32_t size);
numstd_vec numstd_to_unsigned_bit(int32_t v, int32_t size);
numstd_vec numstd_to_signed(int32_t v, int32_t size);
numstd_vec numstd_to_signed_bit(int32_t v, int32_t size);
numstd_vec numstd_to_unsigned_sr(int32_t v, numstd_vec size_res);
numstd_vec numstd_to_unsigned_sr_bit(int32_t v, numstd_vec size_res);
numstd_vec numstd_to_signed_sr(int32_t v, numstd_vec size_res);
numstd_vec numstd_to_signed_sr_bit(int32_t v, numstd_vec size_res);
numstd_vec numstd_to_unsignedA(int32_t v, int32_t size, numstd_vec dst);
numstd_vec numstd_to_unsigned_bitA(int32_t v, int32_t size, numstd_vec dst);
numstd_vec numstd_to_signedA(int32_t v, int32_t size, numstd_vec dst);
numstd_vec numstd_to_signed_bitA(int32_t v, int32_t size, numstd_vec dst);
numstd_vec numstd_to_unsigned_srA(int32_t v, numstd_vec size_res, numstd_vec dst);
numstd_vec numstd_to_unsigned_sr_bitA(int32_t v, numstd_vec size_res, numstd_vec dst);
numstd_vec numstd_to_signed_srA(int32_t v, numstd_vec size_res, numstd_vec dst);
numstd_vec numstd_to_signed_sr_bitA(int32_t v, numstd_vec size_res, numstd_vec dst);

/// The magnitude (numstd_nat_to_temp) or the value (numstd_int_to_temp) in temporary slot
/// 6 of n elements: codes of the current mode when code_form is 1, else bit values.
numstd_vec numstd_nat_to_temp(int32_t v, int32_t n, int code_form);
numstd_vec numstd_int_to_temp(int32_t v, int32_t n, int code_form);
int numstd_int_bit0_set(int32_t v);
numstd_vec numstd_int_to_vec8(int32_t v);
numstd_vec numstd_bool_to_vec(int32_t v);
numstd_vec numstd_copy_vec(type_desc* td, const uint8_t* buf);

// --- RESIZE, TO_01, strength strippers, metavalue tests ----------------------------------
/// RESIZE into dst: elements copied as they are; a shorter SIGNED result keeps the sign.
numstd_vec numstd_resize_sA(numstd_vec src, int32_t n, numstd_vec dst);
numstd_vec numstd_resize_uA(numstd_vec src, int32_t n, numstd_vec dst);
numstd_vec numstd_resize_s_srA(numstd_vec src, numstd_vec size_res, numstd_vec dst);
numstd_vec numstd_resize_u_srA(numstd_vec src, numstd_vec size_res, numstd_vec dst);
/// The RESIZE copy into dst[0..n) (SIGNED rules when sign is 1), without the switches.
void numstd_resize_copy(numstd_vec src, uint8_t* dst, int32_t n, int sign);
/// TO_01: '0'/'1' codes, or every element xmap when a metavalue occurs; a null source
/// reports message 85 ("NAU"/"NAS").
numstd_vec numstd_to_01_u(numstd_vec src, uint8_t xmap);
numstd_vec numstd_to_01_s(numstd_vec src, uint8_t xmap);
numstd_vec numstd_to_01_uA(numstd_vec src, uint8_t xmap, numstd_vec dst);
numstd_vec numstd_to_01_sA(numstd_vec src, uint8_t xmap, numstd_vec dst);
numstd_vec numstd_to_x01_u(numstd_vec src);
numstd_vec numstd_to_x01_s(numstd_vec src);
numstd_vec numstd_to_x01z_u(numstd_vec src);
numstd_vec numstd_to_x01z_s(numstd_vec src);
numstd_vec numstd_to_ux01_u(numstd_vec src);
numstd_vec numstd_to_ux01_s(numstd_vec src);
numstd_vec numstd_to_x01_uA(numstd_vec src, numstd_vec dst);
numstd_vec numstd_to_x01_sA(numstd_vec src, numstd_vec dst);
numstd_vec numstd_to_x01z_uA(numstd_vec src, numstd_vec dst);
numstd_vec numstd_to_x01z_sA(numstd_vec src, numstd_vec dst);
numstd_vec numstd_to_ux01_uA(numstd_vec src, numstd_vec dst);
numstd_vec numstd_to_ux01_sA(numstd_vec src, numstd_vec dst);
/// 1 when the vector holds a metavalue (never in bit mode); uses temporary slot 1.
int numstd_is_meta_u(numstd_vec v);
int numstd_is_meta_s(numstd_vec v);
