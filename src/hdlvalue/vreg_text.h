// Text forms of vector values (binary, octal, hexadecimal, decimal digits with the x, X,
// z and Z digit rules, characters) and the strength bytes of nets.
//
// Texts are built backwards from the end of a buffer; the routines return the first
// character. The conversion-code layer writes into the shared text buffer of vreg_temp.h
// (valid until the next call that uses it) and allocates nothing per call, bar the work
// temporaries of decimal text above 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

struct type_desc;

/// Uppercase hexadecimal digits for the H and X codes (off at start). Value text turns it
/// on around one radix and restores it.
extern int vl_hex_uppercase;
/// When on, the field layer uses the caller's zero flag; when off (always, in this
/// system) octal, hexadecimal and binary fields are zero-padded, decimal fields
/// space-padded.
extern int vl_zero_flag_honoured;

/// Width argument meaning "no width".
inline constexpr int32_t VL_NO_WIDTH = INT32_MIN;

// ---------------------------------------------------------------------------------------
// Conversion-code layer
// ---------------------------------------------------------------------------------------
/// The text of a value of any storage form by conversion code (A a P p characters, B b
/// binary, D d decimal in a field, H X / h x hexadecimal, O o octal, S s signed and U u
/// unsigned decimal); NULL for any other code.
const char* vl_format_value(const void* value, const type_desc* td, int code, int32_t width);
/// The routines behind it; value and descriptor must be a full-form vector (pairs, or
/// words when two-state).
const char* vl_text_binary(const void* value, const type_desc* td);
const char* vl_text_hex(const void* value, const type_desc* td, int upper);
const char* vl_text_octal(const void* value, const type_desc* td);
const char* vl_text_decimal(const void* value, const type_desc* td, int32_t width);
const char* vl_text_sdecimal(const void* value, const type_desc* td, int code);
const char* vl_text_chars(const void* value, const type_desc* td, int32_t width);
/// Unsigned decimal digits of the value's a bits, written backwards ending at cursor
/// (the last digit goes to cursor[0]); returns the first digit. The caller provides
/// ceil(n * 0.30103) + 1 characters before cursor.
char* vl_decimal_digits(const void* value, const type_desc* td, char* cursor);
/// The default decimal field of a descriptor: the digits of 2^n - 1, one more when signed.
uint32_t vl_decimal_field(const type_desc* td);

// ---------------------------------------------------------------------------------------
// Strengths: one byte per bit, s0 in bits 7-5, s1 in bits 4-2, value (0, 1, 2 = Z, 3 = X)
// in bits 1-0; a net value is its width of bytes, the leftmost bit first.
// ---------------------------------------------------------------------------------------
/// The three-character text of a strength byte (St0, HiZ, StH, StL, 65X, 650) in a static
/// buffer overwritten by the next call.
const char* vl_strength_text(uint8_t byte);
/// The texts of the descriptor's width of bytes, each followed by one space, within size
/// bytes of buffer (always NUL-terminated when size > 0); returns buffer.
char* vl_strengths_text(const uint8_t* bytes, const type_desc* td, char* buffer, size_t size);
/// The strong byte of bit 0 of a four-state pair: 0xD8, 0xD9, 0x02 (Z) or 0xDB (X).
uint8_t vl_scalar_strength(const uint32_t* pair);
/// Strong bytes of a value's bits into a net's strength array; extra leading net bytes
/// take the value's top bit when it is signed, else St0.
void vl_to_strengths(uint8_t* bytes, const type_desc* net_td, const void* value, const type_desc* value_td);
