// numeric_std and numeric_bit "/", rem and mod: the division core, its helpers, the signed
// and NATURAL workers, and the entry points that return a new result.
//
// Operands of up to 32 (64) elements are divided as machine integers; longer ones by
// binary long division on bit values, signed ones as magnitudes. A metavalue gives an
// all-'X' result silently; a zero divisor reports message 87 and gives all '0'. The entry
// points run the entry-point prologue (hdlvalue/numstd/numstd_numeric.h) from their
// vector operand and leave numstd_bit_mode and numstd_no_drop_check clear.
#pragma once

#include <cstdint>

#include "hdlvalue/numstd/numstd.h"

// --- the core ------------------------------------------------------------------------------
/// Quotient and remainder of num by den as element codes ('0'/'1', bit values in bit
/// mode) into the two destinations, each written at its own length (low bits kept, the
/// signed flag extending by sign). A metavalue writes nothing and leaves numstd_meta_count
/// above 0; a zero divisor reports message 87 and writes all '0'. The signed flag is
/// honoured only when both operands have at most 64 elements.
void numstd_divmod(numstd_vec quot, numstd_vec rem, numstd_vec num, numstd_vec den, int sign);
/// 1 when A < B, 0 when A > B, eq when the n bit values are equal (first difference from
/// the left decides).
int numstd_bits_less(int eq, int32_t n, const uint8_t* a, const uint8_t* b);
/// A := A - B over n bit values; the borrow out of the left end is dropped.
void numstd_bits_sub(uint8_t* a, const uint8_t* b, int32_t n);
/// Temporary slot k holding minus v (codes folded to '0'/'1'); with a metavalue the copy
/// is left as it stands and numstd_meta_count is raised.
numstd_vec numstd_negated_temp(int k, numstd_vec v);

// --- workers (the caller has run the prologue and made the destination) ---------------------
/// The quotient l / r rounded toward zero into n elements of dst (slots 3, 4, 5).
void numstd_div_signed(numstd_vec l, numstd_vec r, int32_t n, numstd_vec dst);
/// The remainder with the sign of l into n elements of dst.
void numstd_rem_signed(numstd_vec l, numstd_vec r, int32_t n, numstd_vec dst);
/// The modulus with the sign of r into n elements of dst (slots 3, 4, 5, 7, work buffers).
void numstd_mod_signed(numstd_vec l, numstd_vec r, int32_t n, numstd_vec dst);
/// l rem v (= l mod v) at l's length; message 86 for a negative v (its magnitude used).
/// The name is the caller's and is not used.
void numstd_remmod_un(numstd_vec l, int32_t v, const char* name, numstd_vec dst);
/// v rem r (= v mod r) at r's length; message 86 for a negative v.
void numstd_remmod_nu(int32_t v, numstd_vec r, const char* name, numstd_vec dst);

// --- "/" -------------------------------------------------------------------------------------
/// Length p (null when either vector is null); message 81 when a long quotient of an
/// integer dividend is truncated.
numstd_vec numstd_div_uuu(numstd_vec l, numstd_vec r);
numstd_vec numstd_div_sss(numstd_vec l, numstd_vec r);
numstd_vec numstd_div_unu(numstd_vec l, int32_t r);
numstd_vec numstd_div_nuu(int32_t l, numstd_vec r);
numstd_vec numstd_div_sis(numstd_vec l, int32_t r);
numstd_vec numstd_div_iss(int32_t l, numstd_vec r);

// --- rem and mod -------------------------------------------------------------------------------
/// The divisor's length for vector pairs, the vector's with an integer; message 82/83 when
/// numstd_mod_sis truncates its modulus.
numstd_vec numstd_rem_uuu(numstd_vec l, numstd_vec r);
numstd_vec numstd_mod_uuu(numstd_vec l, numstd_vec r);
numstd_vec numstd_rem_sss(numstd_vec l, numstd_vec r);
numstd_vec numstd_mod_sss(numstd_vec l, numstd_vec r);
numstd_vec numstd_rem_unu(numstd_vec l, int32_t r);
numstd_vec numstd_mod_unu(numstd_vec l, int32_t r);
numstd_vec numstd_rem_nuu(int32_t l, numstd_vec r);
numstd_vec numstd_mod_nuu(int32_t l, numstd_vec r);
numstd_vec numstd_rem_sis(numstd_vec l, int32_t r);
numstd_vec numstd_rem_iss(int32_t l, numstd_vec r);
numstd_vec numstd_mod_sis(numstd_vec l, int32_t r);
numstd_vec numstd_mod_iss(int32_t l, numstd_vec r);

// --- into a destination supplied by the caller -----------------------------------------------
/// The same operations and messages (the truncation warnings through the formatted path),
/// written at the destination's own length, keeping the rightmost positions; nothing is
/// written when a vector operand or the destination is null (a negative NATURAL is still
/// reported). Each returns the destination.
numstd_vec numstd_div_uuuA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_div_sssA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_div_unuA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_div_nuuA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_div_sisA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_div_issA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_rem_uuuA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_mod_uuuA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_rem_sssA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_mod_sssA(numstd_vec l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_rem_unuA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_mod_unuA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_rem_nuuA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_mod_nuuA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_rem_sisA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_rem_issA(int32_t l, numstd_vec r, numstd_vec dst);
numstd_vec numstd_mod_sisA(numstd_vec l, int32_t r, numstd_vec dst);
numstd_vec numstd_mod_issA(int32_t l, numstd_vec r, numstd_vec dst);
