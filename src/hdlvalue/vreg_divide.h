// Division, modulo and power over four-state and two-state values, with their 64-bit
// fast paths and the bitwise long division behind the wide forms.
//
// Operands and result have the result width n (the caller extends them first; the power's
// exponent keeps its own type). Signedness comes from the descriptor. Four-state: any X
// or Z operand bit, and a zero divisor, give an all-X result. Two-state: a zero divisor
// gives all ones over the width; results are never unknown. Signed division truncates
// toward zero and the remainder takes the dividend's sign; the most negative value
// divided by -1 is itself (the arithmetic is modulo 2^n). Real descriptors (width 0 in
// the n-taking forms) use the real operations. Working space comes from the scratch
// buffers and the temporaries stack: no allocation once they have grown.
#pragma once

#include <cstdint>

struct type_desc;

// ---------------------------------------------------------------------------------------
// Four-state
// ---------------------------------------------------------------------------------------
/// Quotient and remainder; full four-state pairs of the descriptor's width (or doubles).
void vl_divide(void* r, const type_desc* td, const void* x, const void* y);
void vl_modulo(void* r, const type_desc* td, const void* x, const void* y);
/// base ** exponent over n bits (n = 0: pow of doubles). Base and exponent are read as
/// 32-bit integers, each through its own descriptor; the base value x has n bits.
void vl_power(void* r, uint32_t n, const void* x, const void* y, const type_desc* x_td,
              const type_desc* y_td);
/// Front ends: compact, two-state and real descriptors are handed to their forms.
void vl_divide_value(void* r, const type_desc* td, const void* x, const void* y);
void vl_modulo_value(void* r, const type_desc* td, const void* x, const void* y);
/// The result descriptor gives width and form; the base has the result's width and form
/// (its own signedness in x_td), the exponent any type.
void vl_power_value(void* r, const type_desc* td, const void* x, const type_desc* x_td, const void* y,
                    const type_desc* y_td);

/// 64-bit forms over two pairs (n from 33 to 64): signed and unsigned quotients.
void vl_divide64(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y);
void vl_divide64_unsigned(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y);

/// Unsigned restoring division of the a words of x by y (not 0) over the descriptor's
/// width: quotient pairs into q, remainder pairs into rem (either may be NULL). Returns 1
/// when the quotient is 0.
int vl_long_divide(uint32_t* q, uint32_t* rem, const type_desc* td, const uint32_t* x, const uint32_t* y);
/// One step over a words of pairs 0..words-1: remainder = remainder * 2 + bit, then the
/// divisor subtracted when not above it. 1 when subtracted.
int vl_shift_subtract(uint32_t* remainder, const uint32_t* divisor, uint32_t bit, uint32_t words);

// ---------------------------------------------------------------------------------------
// Two-state
// ---------------------------------------------------------------------------------------
void vbit_divide(uint32_t* dst, const type_desc* td, const uint32_t* x, const uint32_t* y);
void vbit_modulus(uint32_t* dst, const type_desc* td, const uint32_t* x, const uint32_t* y);
/// Magnitudes: quotient into q (NULL: only the remainder), remainder into rem (NULL: the
/// division result buffer). 1 when the quotient is 0.
int vbit_long_divide(uint32_t* q, uint32_t* rem, const type_desc* td, const uint32_t* x, const uint32_t* y);
/// remainder words 0..top shifted left taking in bit; divisor subtracted when not above
/// it. 1 when subtracted.
int vbit_divide_step(uint32_t* remainder, const uint32_t* divisor, uint32_t bit, uint32_t top);
/// base ** exponent over n bits; an exponent with X or Z bits gives 0, as do 0 ** -k and
/// any base other than 1 and -1 with a negative exponent.
void vbit_power(uint32_t* dst, uint32_t n, const uint32_t* base, const void* exponent,
                const type_desc* base_td, const type_desc* exponent_td);
/// As vbit_power, but every square and partial product is compared with the bounds
/// (n-bit values, signed when the base is): 1 as soon as one leaves [lower, upper]
/// (dst then holds the partial result), else 0. NULL bounds are not checked.
int vbit_power_bounded(uint32_t* dst, uint32_t n, const uint32_t* base, const void* exponent,
                       const type_desc* base_td, const type_desc* exponent_td, const uint32_t* lower,
                       const uint32_t* upper);

/// 64-bit forms over (low, high) word pairs, the high word masked to n - 32 bits below 64.
/// A zero divisor gives all ones.
void vbit_divide64(uint32_t* out, uint32_t n, const uint32_t* x, const uint32_t* y);
void vbit_divide64_signed(uint32_t* out, uint32_t n, const uint32_t* x, const uint32_t* y);
void vbit_modulus64(uint32_t* out, uint32_t n, const uint32_t* x, const uint32_t* y);
void vbit_divmod64(uint32_t* q, uint32_t* rem, uint32_t n, const uint32_t* x, const uint32_t* y);
