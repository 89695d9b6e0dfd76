// numeric_std and numeric_bit "+", "-", abs, negation and "*" into a destination.
#include "hdlvalue/numstd/numstd_dest.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "hdlvalue/numstd/numstd_arith.h"
#include "hdlvalue/numstd/numstd_numeric.h"
#include "hdlvalue/numstd/numstd_report.h"

namespace {

// Computes sums, differences, products, absolute values and negations into a destination supplied
// by the caller, aligned at the right end. The forms ending in A choose a helper by operand kind,
// and the helper returns dst untouched if a vector operand is null and otherwise does its work
// inside frame. Vector pairs are added element by element or through the work buffers, integers
// are fed in bit by bit, and products take the cheapest of three routes. The helpers share
// numstd_bit_mode, numstd_meta_count, the work buffers and temporary 1, so these are overwritten
// from call to call.
inline int32_t len(numstd_vec v) { return std::max(numstd_length(v), 0); }
inline uint8_t zero_code() { return numstd_bit_mode ? 0 : 2; }
inline uint8_t code_of(unsigned bit) { return static_cast<uint8_t>(numstd_bit_mode ? bit : 2 | bit); }
inline bool meta(uint8_t c) { return !numstd_bit_mode && !(c & 2); }
// Negating in unsigned arithmetic avoids signed overflow: INT32_MIN gives 2^31.
uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// Entry frame of the destination forms: prologue from `from`, the body, epilogue.
template <typename Body>
numstd_vec frame(numstd_vec from, numstd_vec dst, Body body)
{
    numstd_entry_prologue(from);
    // An early return inside a body leaves only the lambda, so the epilogue still runs after a
    // metavalue has been found.
    body();
    numstd_entry_epilogue();
    return dst;
}

// Vector with vector. Equal lengths in one pass from the right, stopping at the first
// metavalue pair; different lengths through the work form at the longer length.
numstd_vec vec_vec(numstd_vec l, numstd_vec r, numstd_vec dst, int sign, bool subtract)
{
    const int32_t p = len(l), q = len(r), d = len(dst);
    if (p == 0 || q == 0)
        return dst;
    return frame(l, dst, [&] {
        if (p == q) {
            // Subtraction adds the complement of r plus 1, the 1 entering as the first carry:
            // "100" - "011" is 100 + 100 + 1 = 1001, of which "001" is kept.
            unsigned carry = subtract ? 1 : 0;
            const bool bit = numstd_bit_mode;
            const uint8_t code_base = bit ? 0 : 2;
            const unsigned flip = subtract ? 1u : 0u;
            for (int32_t i = 0; i < p; ++i) {
                uint8_t a = l.buf[p - 1 - i], b = r.buf[p - 1 - i];
                // Both codes must have bit 1 set. The fill covers the whole destination, including
                // the elements already written from the right.
                if (!bit && !(a & b & 2)) {
                    numstd_fill_x(dst);
                    return;
                }
                unsigned sum = carry + (a & 1u) + ((b & 1u) ^ flip);
                // The loop runs over all p positions even if dst is shorter, so a metavalue in a
                // position that is cut off still gives 'X'. If dst is longer, its leftmost
                // elements are not written.
                if (i < d)
                    dst.buf[d - 1 - i] = static_cast<uint8_t>(code_base | (sum & 1u));
                carry = sum >> 1;
            }
            return;
        }
        const int32_t n = std::max(p, q);
        uint8_t* w1 = numstd_work(1, static_cast<size_t>(n));
        uint8_t* w2 = numstd_work(2, static_cast<size_t>(n));
        numstd_to_bits(l, w1, n, sign);
        // One metavalue settles the result, so r is not converted once l has shown one.
        if (numstd_meta_count == 0)
            numstd_to_bits(r, w2, n, sign);
        if (numstd_meta_count > 0) {
            numstd_fill_x(dst);
            return;
        }
        uint8_t* out = d == n ? dst.buf : w1;  // in place: each position is read before written
        if (subtract)
            numstd_sub_bits(out, n, w1, w2);
        else
            numstd_add_bits(out, n, w1, w2);
        if (out != dst.buf) {
            // Aligns at the right end: n = 8 and d = 4 copies the last four elements; n = 4 and d
            // = 8 fills the last four of dst and leaves the others as they were.
            int32_t k = std::min(n, d);
            std::memcpy(dst.buf + (d - k), out + (n - k), static_cast<size_t>(k));
        }
    });
}

// Vector with one element: '0's ending in the element, in temporary 1.
numstd_vec vec_elem(numstd_vec v, uint8_t e, bool elem_first, numstd_vec dst, int sign, bool subtract)
{
    const int32_t n = len(v);
    if (n == 0)
        return dst;
    return frame(v, dst, [&] {
        numstd_vec t = numstd_temp_vector(1, n);
        std::memset(t.buf, zero_code(), static_cast<size_t>(n));
        // The element is stored as it is, so a metavalue is found by the pass in vec_vec. The '0's
        // before it make '1' count as +1 for SIGNED vectors too.
        t.buf[n - 1] = e;
        // The order matters for subtraction only: with '1' and "0011", element first gives 0001 -
        // 0011 = "1110", and vector first gives "0010".
        if (elem_first)
            vec_vec(t, v, dst, sign, subtract);
        else
            vec_vec(v, t, dst, sign, subtract);
    });
}

// One pass of v's elements against the value's bits from the right; invert_v/invert_x
// select which side is complemented for a subtraction (carry starting at 1).
void int_pass(numstd_vec dst, numstd_vec v, int32_t value, int32_t n, int sign, unsigned carry, bool invert_v,
              bool invert_x)
{
    const int32_t m = len(v), d = len(dst);
    // An unsigned operation works with the magnitude, so a negative value that gets this far
    // counts as its absolute value.
    uint32_t x = sign ? static_cast<uint32_t>(value) : magnitude(value);
    // A value too wide for n elements only draws a warning; the pass then uses its low n bits, so
    // adding 17 to four elements adds 1. numstd_numeric_nowarn silences the unsigned warning but
    // not the signed one.
    if (sign) {
        if (n < numstd_signed_bits(value))
            numstd_warn_formatted(80, numstd_package_word(), "vector truncated");
    } else if (!numstd_numeric_nowarn && n < numstd_unsigned_bits(static_cast<int32_t>(x))) {
        numstd_warn_formatted(79, numstd_package_word(), "vector truncated");
    }
    // Stands in for the value's bits from position 32 upwards, where shifting x would be
    // undefined.
    const unsigned ext = (sign && value < 0) ? 1u : 0u;
    // Locals: the element stores may alias the switches, which would be reloaded.
    const bool bit = numstd_bit_mode;
    const uint8_t code_base = bit ? 0 : 2, zero = code_base;
    const unsigned flip_v = invert_v ? 1u : 0u, flip_x = invert_x ? 1u : 0u;
    uint8_t* out = dst.buf + d - 1;
    const uint8_t* in = v.buf + m - 1;
    for (int32_t i = 0; i < n; ++i) {
        // Positions to the left of v read as '0' for either sign. vec_int passes the length of v
        // as n, so this matters only to direct callers of numstd_add_int and numstd_sub_int with a
        // larger n.
        uint8_t e = i < m ? in[-i] : zero;
        if (!bit && !(e & 2)) {
            numstd_fill_x(dst);
            return;
        }
        // Complementing one side with a starting carry of 1 subtracts that side: 5 - "0011"
        // inverts v, and 0101 + 1100 + 1 = 10010 leaves "0010".
        unsigned a = (e & 1u) ^ flip_v, b = (i < 32 ? (x >> i) & 1u : ext) ^ flip_x;
        unsigned sum = a + b + carry;
        if (i < d)
            out[-i] = static_cast<uint8_t>(code_base | (sum & 1u));
        carry = sum >> 1;
    }
}

numstd_vec vec_int(numstd_vec v, int32_t x, numstd_vec dst, int sign, bool subtract, bool int_first)
{
    // Checked before the null test, so the integer is examined even if the vector is null.
    if (!sign)
        numstd_check_natural(x);
    const int32_t n = len(v);
    if (n <= 0)
        return dst;
    return frame(v, dst, [&] {
        if (subtract)
            numstd_sub_int(dst, v, x, n, sign, int_first);
        else
            numstd_add_int(dst, v, x, n, sign);
    });
}

void clean_state() { numstd_meta_count = numstd_no_drop_check = numstd_bit_mode = 0; }

// Shared by abs and negation. The argument is first resized into dst as a SIGNED value, and the
// negation then works in place on that copy.
numstd_vec sign_op(numstd_vec v, numstd_vec dst, bool always)
{
    if (len(v) <= 0)
        return dst;
    return frame(v, dst, [&] {
        const int32_t d = len(dst);
        numstd_elem_resize(v, dst.buf, d, 1);
        if (numstd_meta_count > 0)
            numstd_fill_x(dst);
        else if (d > 0 && (always || (dst.buf[0] & 1)))
            numstd_negate_bits(dst.buf, d, 1);
    });
}

}  // namespace

// Multiplies in one pass: each bit of l adds value to a running sum, whose low bit is stored
// before the sum is halved. SIGNED "11" times -2 into four elements gives the sums -2, -3, -4, -4
// and so the bits 0, 1, 0, 0 from the right, "0010". It opens no frame; mul_int calls it from
// inside its own.
void numstd_mul_by_int(numstd_vec dst, numstd_vec l, int32_t value, int sign)
{
    const int32_t p = len(l), n = len(dst);
    const bool bit = numstd_bit_mode;
    const uint8_t code_base = bit ? 0 : 2;
    // All elements are checked up front, including those that a shorter destination would never
    // reach in the loop below.
    if (!bit)
        for (int32_t i = 0; i < p; ++i)
            if (!(l.buf[i] & 2)) {
                numstd_fill_x(dst);
                return;
            }
    const int64_t v = value;
    const int64_t ext = (sign && p > 0 && (l.buf[0] & 1)) ? 1 : 0;
    int64_t carry = 0;  // arithmetic shifts keep a negative running value exact
    for (int32_t i = 0; i < n; ++i) {
        int64_t b = i < p ? (l.buf[p - 1 - i] & 1) : ext;
        // The carry never exceeds value in magnitude, so the sum stays within twice that and
        // cannot overflow 64 bits.
        int64_t s = b * v + carry;
        dst.buf[n - 1 - i] = static_cast<uint8_t>(code_base | (s & 1));
        carry = s >> 1;
    }
}

namespace {

// L * integer: one machine multiplication when the product surely fits 32 elements; one
// pass over L when the integer fits L's length; else the multiplication core.
numstd_vec mul_int(numstd_vec l, int32_t x, numstd_vec dst, int sign)
{
    if (!sign)
        numstd_check_natural(x);
    const int32_t p = len(l);
    if (p <= 0)
        return dst;
    return frame(l, dst, [&] {
        const int32_t n = len(dst);
        // If x fits p bits, the product fits 2 * p, so the machine multiplication is taken for p
        // up to 16 only.
        bool fits = sign ? numstd_signed_bits(x) <= p : (x >= 0 && numstd_unsigned_bits(x) <= p);
        if (2 * p <= 32 && fits) {
            int ok = 0;
            int32_t a = numstd_to_int32(l, sign, &ok);
            if (!ok)
                numstd_fill_x(dst);
            else
                numstd_from_int32(static_cast<int32_t>(int64_t{a} * int64_t{x}), dst, sign);
            return;
        }
        const uint32_t mag = magnitude(x);
        // Taken for instance with p = 20 and x = 1000. INT32_MIN is excluded for unsigned because
        // its magnitude 2^31 would turn negative again in an int32_t.
        if (sign ? numstd_signed_bits(x) <= p
                 : (x != INT32_MIN && numstd_unsigned_bits(static_cast<int32_t>(mag)) <= p)) {
            numstd_mul_by_int(dst, l, sign ? x : static_cast<int32_t>(mag), sign);
            return;
        }
        // Reached when x needs more than p bits, as 100 (7 bits) does with p = 4, or for an
        // unsigned INT32_MIN.
        numstd_vec t = sign ? numstd_int_to_temp(x, p, 1) : numstd_nat_to_temp(x, p, 1);
        if (sign)
            numstd_mul_signed(dst, n, l, t, 1, 1);
        else
            numstd_mul_unsigned(dst, n, l, t);
    });
}

// Metavalues are not tested here but left to the multiplication core, which also receives the
// length of dst as the result length.
numstd_vec mul_vec(numstd_vec l, numstd_vec r, numstd_vec dst, int sign)
{
    if (len(l) <= 0 || len(r) <= 0)
        return dst;
    return frame(l, dst, [&] {
        if (sign)
            numstd_mul_signed(dst, len(dst), l, r, 1, 1);
        else
            numstd_mul_unsigned(dst, len(dst), l, r);
    });
}

}  // namespace

// Opens no frame, unlike the forms ending in A; vec_int calls it from within one.
void numstd_add_int(numstd_vec dst, numstd_vec v, int32_t value, int32_t n, int sign)
{
    int_pass(dst, v, value, n, sign, 0, false, false);
}

void numstd_sub_int(numstd_vec dst, numstd_vec v, int32_t value, int32_t n, int sign, int int_first)
{
    // Exactly one side is complemented: v when the integer is the minuend, the integer otherwise.
    int_pass(dst, v, value, n, sign, 1, int_first != 0, int_first == 0);
}

// For vector pairs the sign flag matters only with different lengths, where it chooses how the
// shorter operand is extended.
numstd_vec numstd_add_uuuA(numstd_vec l, numstd_vec r, numstd_vec d) { return vec_vec(l, r, d, 0, false); }
numstd_vec numstd_add_sssA(numstd_vec l, numstd_vec r, numstd_vec d) { return vec_vec(l, r, d, 1, false); }
numstd_vec numstd_sub_uuuA(numstd_vec l, numstd_vec r, numstd_vec d) { return vec_vec(l, r, d, 0, true); }
numstd_vec numstd_sub_sssA(numstd_vec l, numstd_vec r, numstd_vec d) { return vec_vec(l, r, d, 1, true); }
numstd_vec numstd_add_uluA(numstd_vec l, uint8_t r, numstd_vec d)
{
    return vec_elem(l, r, false, d, 0, false);
}
numstd_vec numstd_add_luuA(uint8_t l, numstd_vec r, numstd_vec d)
{
    return vec_elem(r, l, true, d, 0, false);
}
numstd_vec numstd_add_slsA(numstd_vec l, uint8_t r, numstd_vec d)
{
    return vec_elem(l, r, false, d, 1, false);
}
numstd_vec numstd_add_lssA(uint8_t l, numstd_vec r, numstd_vec d)
{
    return vec_elem(r, l, true, d, 1, false);
}
numstd_vec numstd_sub_uluA(numstd_vec l, uint8_t r, numstd_vec d)
{
    return vec_elem(l, r, false, d, 0, true);
}
// The vector is passed first, but elem_first = true restores the order, so this computes l - r.
numstd_vec numstd_sub_luuA(uint8_t l, numstd_vec r, numstd_vec d) { return vec_elem(r, l, true, d, 0, true); }
numstd_vec numstd_sub_slsA(numstd_vec l, uint8_t r, numstd_vec d)
{
    return vec_elem(l, r, false, d, 1, true);
}
numstd_vec numstd_sub_lssA(uint8_t l, numstd_vec r, numstd_vec d) { return vec_elem(r, l, true, d, 1, true); }
numstd_vec numstd_add_unuA(numstd_vec l, int32_t r, numstd_vec d)
{
    return vec_int(l, r, d, 0, false, false);
}
numstd_vec numstd_add_nuuA(int32_t l, numstd_vec r, numstd_vec d)
{
    // Zeroes the shared switches and the metavalue count before the common path runs, so a bit
    // mode set earlier by the caller is lost.
    clean_state();
    return numstd_add_unuA(r, l, d);
}
numstd_vec numstd_sub_unuA(numstd_vec l, int32_t r, numstd_vec d) { return vec_int(l, r, d, 0, true, false); }
// The last argument marks the integer as the minuend, which keeps l - r although the vector is
// passed first.
numstd_vec numstd_sub_nuuA(int32_t l, numstd_vec r, numstd_vec d) { return vec_int(r, l, d, 0, true, true); }
numstd_vec numstd_add_sisA(numstd_vec l, int32_t r, numstd_vec d)
{
    return vec_int(l, r, d, 1, false, false);
}
// Addition commutes, so the operands can simply change places.
numstd_vec numstd_add_issA(int32_t l, numstd_vec r, numstd_vec d) { return numstd_add_sisA(r, l, d); }
numstd_vec numstd_sub_sisA(numstd_vec l, int32_t r, numstd_vec d) { return vec_int(l, r, d, 1, true, false); }
numstd_vec numstd_sub_issA(int32_t l, numstd_vec r, numstd_vec d) { return vec_int(r, l, d, 1, true, true); }
numstd_vec numstd_abs_ssA(numstd_vec v, numstd_vec d) { return sign_op(v, d, false); }
numstd_vec numstd_neg_ssA(numstd_vec v, numstd_vec d) { return sign_op(v, d, true); }

numstd_vec numstd_mul_uuuA(numstd_vec l, numstd_vec r, numstd_vec d) { return mul_vec(l, r, d, 0); }
numstd_vec numstd_mul_sssA(numstd_vec l, numstd_vec r, numstd_vec d) { return mul_vec(l, r, d, 1); }
numstd_vec numstd_mul_unuA(numstd_vec l, int32_t r, numstd_vec d) { return mul_int(l, r, d, 0); }
// Products commute too, so the integer-first forms need no order flag as subtraction does.
numstd_vec numstd_mul_nuuA(int32_t l, numstd_vec r, numstd_vec d) { return mul_int(r, l, d, 0); }
numstd_vec numstd_mul_sisA(numstd_vec l, int32_t r, numstd_vec d) { return mul_int(l, r, d, 1); }
numstd_vec numstd_mul_issA(int32_t l, numstd_vec r, numstd_vec d) { return mul_int(r, l, d, 1); }
