// The field layer of vector text: field widths, zero or space padding, left
// justification, leading-character suppression and string precision, and the scanner of
// `%` directives in display format strings.
//
// Every field routine writes its text at the end of a caller buffer of `size` bytes, the
// NUL in the last byte, and returns the first character; a text that does not fit (the
// width comes from a format text, %1000000d) reports message 191 and gives NULL, with
// nothing written. Widths: VL_NO_WIDTH (INT32_MIN) for none, negative for left
// justification. Values may be in any storage form vl_format_value takes.
#pragma once

#include <cstddef>
#include <cstdint>

struct type_desc;

/// Decimal in a field (VL_NO_WIDTH: the default decimal field), space-padded.
char* vl_format_decimal(char* buffer, size_t size, const void* value, const type_desc* td, int32_t width,
                        int zero_flag);
/// Hexadecimal, octal and binary: leading repeats stripped down to the width, then
/// zero-padded (space-padded when left-justified).
char* vl_format_hex(char* buffer, size_t size, const void* value, const type_desc* td, int32_t width,
                    int zero_flag, int upper);
char* vl_format_octal(char* buffer, size_t size, const void* value, const type_desc* td, int32_t width,
                      int zero_flag);
char* vl_format_binary(char* buffer, size_t size, const void* value, const type_desc* td, int32_t width,
                       int zero_flag);
/// The bytes as characters, most significant first, with width and precision.
char* vl_format_string(char* buffer, size_t size, const void* value, const type_desc* td, int32_t width,
                       int32_t precision);
/// The binary digits of the value (exactly its width) at the end of buffer; a size not
/// above the width reports message 191 and gives NULL.
char* vl_format_binary_into(const void* value, const type_desc* td, char* buffer, size_t size);

/// Pads the text [cursor, end) to |width| characters: before it for a positive width,
/// after it (the text moved) for a negative one; 0 fill when zero is set (a leading minus
/// then moves to the field's first position), else spaces. start is the first byte the
/// text may grow into; NULL with message 191 when the field does not fit. The text start.
char* vl_pad_field(int32_t width, char* cursor, char* end, int zero, char* start);
/// Shortens leading runs of 0, x or z while the text [cursor, end) is longer than |width|
/// (one character kept; a final 0 before a hex digit dropped too). The new start.
char* vl_strip_leading(char* cursor, char* end, int32_t width);

/// Finds the next directive of a display format text: returns its '%' (or the text's
/// NUL when none is left) and sets *next after its conversion character (NULL at the
/// end). Flags reset per directive: width and precision VL_NO_WIDTH, colon, tilde and
/// zero code (1 for %0N, 2 for %#h) 0. Width digits saturate at INT32_MAX. Output
/// pointers may be NULL.
const char* vl_scan_format(const char* text, const char** next, int32_t* width, int32_t* precision,
                           int* colon, int* tilde, int* zero_code);
const char* vl_next_format(const char* text, const char** next);
const char* vl_next_format_width(const char* text, const char** next, int32_t* width, int32_t* precision,
                                 int* zero_code);
/// True for h, H, x and X.
bool is_hex_conversion(int ch);
