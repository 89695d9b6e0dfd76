// Integer parsing for configuration values and for user-typed values in HDL notations.
//
// Forms read: plain decimal with an optional exponent (1e3), based (16#FF#), prefixed
// (0x1F), sized tick literals (8'hFF), and bit literals with '-' digits whose value and
// care mask are wanted apart. Digits are the hexadecimal-digit class ('0'-'9', 'A'-'F',
// 'a'-'f'); a digit not below the base ends the number without being consumed. Values
// wrap modulo 2^32 (2^64 for the 64-bit entries): overflow is not detected. Nothing is
// reported; callers decide from the end pointers and 0/1 results.
#pragma once

#include <cstdint>

/// Base argument of `parse_based_int`: decimal with an optional exponent.
inline constexpr int kParseDecimalExp = -10;
/// Base argument: the value is the code (signed byte) of exactly one character.
inline constexpr int kParseCharCode = 100;

/// Base of a radix letter: true with *base set for B/b 2, O/o 8, D/d 10, H/h 16 (not in
/// style 2), X/x 16 (not in style 1); false, *base untouched, for anything else. Style 1
/// is the letter after a tick (8'hFF), style 2 the letter of a "0x"-style prefix.
bool baseFromRadixLetter(unsigned char letter, int style, unsigned* base);

/// Reads digits below base from text and stores the value (0 without a digit); returns
/// the first character not consumed. Base -10: decimal with an exponent ("25e-1" is 2,
/// "3e12" clamps to 2147483647); base 100: one character's code.
const char* parse_based_int(const char* text, int* value_out, int base);
/// An optional sign, then either "<decimal base>#digits[#]" or digits in base (base 10
/// allows an exponent); returns the end pointer. The value is stored in every case.
const char* parse_signed_based(const char* text, int* value_out, int base);
/// 1 when the whole text is a signed decimal, exponent or based number, else 0; the
/// value is stored in both cases. The empty text gives 0 with result 1.
int parse_int(const char* text, int* value_out);
/// `parse_int` with the base given by a radix code (see `radix_code_base`).
int parse_int_radix(const char* text, int* value_out, int radix_code);
/// Base of a radix code for the 32-bit entries: bits 24-30 ignored; 1 and 110 are 10,
/// 101 or bit 0x100 set are 2, any other code is the base itself.
int radix_code_base(int radix_code);

/// Reads a radix prefix ("0x", "16#", "8'h", "'b") after leading blanks at *cursor:
/// the base, with *cursor moved past the prefix and *size_out (may be NULL) the size
/// before a tick or -1. Returns -1 and changes nothing when there is no valid prefix.
int parse_radix_prefix(const char** cursor, int* size_out);

/// 64-bit digits below base (base 100: one character's code, sign-extended; base -10
/// reads plain decimal); value 0 and nothing consumed without a leading digit.
const char* parse_u64_digits(const char* text, uint64_t* value_out, int base);

/// An optional '-', an optional radix prefix (else default_base), digits, and a closing
/// '#' when present. Stores value and size (-1 without a sized tick) when the pointers
/// are not NULL; returns the end pointer, or text itself (nothing stored) without digits.
const char* parse_radix_int32(const char* text, int* value_out, int* size_out, int default_base);
/// `parse_radix_int32` with a 64-bit value.
const char* parse_radix_int64(const char* text, int64_t* value_out, int* size_out, int default_base);
/// 1 when `parse_radix_int32` with the radix code's base consumed the whole text.
int parse_radix_int32_whole(const char* text, int* value_out, int* size_out, int radix_code);
/// 1 when `parse_radix_int64` consumed the whole text; here only radix code 1 means 10,
/// any other code (bits 24-30 ignored) is the base itself.
int parse_radix_int64_whole(const char* text, int64_t* value_out, int* size_out, int radix_code);

/// For "0b...", "0o...", "0x..." (either case): the care mask, 0 in each '-' digit
/// position and 1 elsewhere (also above the literal). 1 for such a text, else 0;
/// mask_out may be NULL.
int parse_care_mask(const char* text, uint64_t* mask_out);
/// The value of such a literal with '-' (and any non-digit) read as 0. 1 for such a
/// text, else 0; value_out may be NULL.
int parse_value_bits(const char* text, uint64_t* value_out);
