// 64-bit integer texts and the integer arithmetic that time values need.
//
// Decimal and hexadecimal texts into caller buffers or growable texts, and the few
// operations on signed 64-bit counts that must not hit C++'s undefined cases (the
// absolute value of the most negative count, a remainder by -1 or 0, a product with a
// real that keeps full integer precision beyond 2^53).
#pragma once

#include <cstddef>
#include <cstdint>

struct dstr;

/// Bytes a buffer needs for any decimal or hexadecimal text of a 64-bit value.
inline constexpr size_t INT64_TEXT_SIZE = 24;

/// Signed decimal text of value into buf (at most size bytes, always terminated); buf.
char* int64_to_dec(int64_t value, char* buf, size_t size);
/// Signed decimal text of value as the whole text of s; returns s's text.
char* int64_to_dstr(int64_t value, dstr* s);
/// Unsigned decimal text of value into buf (at most size bytes, always terminated); buf.
char* uint64_to_dec(uint64_t value, char* buf, size_t size);
/// Unsigned decimal text of value as the whole text of s; returns s's text.
char* uint64_to_dstr(uint64_t value, dstr* s);
/// Lower-case hexadecimal text of value's 64 bits, no prefix, into buf; buf.
char* int64_to_hex(int64_t value, char* buf, size_t size);
/// Absolute value; the most negative count stays as it is (two's complement wrap).
int64_t int64_abs(int64_t value);
/// t times the real x, computed in 32-bit halves so that counts beyond 2^53 keep every
/// integer digit; products outside the 64-bit range wrap.
int64_t int64_scale(int64_t t, double x);
/// Remainder with the sign of the divisor; a divisor of 0 gives a unchanged.
int64_t int64_mod(int64_t a, int64_t b);
/// Returns its argument.
int64_t int64_identity(int64_t value);
