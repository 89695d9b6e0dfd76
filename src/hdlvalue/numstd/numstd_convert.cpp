// std_logic_arith conversions to integers and to vectors.
#include "hdlvalue/numstd/numstd_convert.h"

#include <algorithm>
#include <cstring>

#include "hdlvalue/numstd/numstd_report.h"

namespace {

// Converts vectors, single elements and integers into one another. Conversions to integers shift
// the elements in from the left, and numstd_no_drop_check chooses between two sets of messages and
// metavalue rules. Conversions to vectors go through from_int, resize or elem, which allocate the
// result, while the forms ending in A write into the caller's destination and return it.
// numstd_bit_mode selects the element codes, and numstd_meta_count carries the metavalue finding
// of a resize back to its caller.
inline int32_t len(numstd_vec v) { return numstd_length(v); }
inline bool meta(uint8_t c) { return numstd_is_meta_code(c); }
inline bool one(uint8_t c) { return numstd_bit_mode ? (c & 1) : (c == 3 || c == 7); }

// Only reports; each caller must return 0 itself.
void metavalue_to_zero()
{
    numstd_report_arith(73);
    numstd_report_arith(74);
}

void to_integer_meta()
{
    numstd_warn_numbered(77, numstd_package_word(), ": metavalue detected, returning 0");
}

}  // namespace

int32_t numstd_conv_integer_i(int32_t v) { return v; }
int32_t numstd_conv_integer31(numstd_vec v) { return numstd_conv_integer_u(v, 31); }
int32_t numstd_conv_integer32(numstd_vec v) { return numstd_conv_integer_u(v, 32); }

// The limit decides only about the message: a longer vector is still converted and keeps its last
// 32 elements. The length messages come before the null test and the element scan, so a vector
// that is too long and holds a metavalue draws both kinds.
int32_t numstd_conv_integer_u(numstd_vec v, int32_t limit)
{
    int32_t p = len(v);
    const uint8_t* s = v.buf;
    if (!numstd_no_drop_check) {
        if (p > limit)
            numstd_report_too_large("CONV_INTEGER");
        else if (p == 32 && one(s[0]))
            numstd_report_arith(76);
        if (p <= 0)
            return 0;
        uint32_t acc = 0;
        for (int32_t i = 0; i < p; ++i) {
            if (meta(s[i])) {
                metavalue_to_zero();
                return 0;
            }
            // Weak codes need no translation, because the low bit of 'L' (6) and 'H' (7) is
            // already their value.
            acc = (acc << 1) | (s[i] & 1u);
        }
        return static_cast<int32_t>(acc);
    }
    if (p <= 0)
        return 0;
    uint32_t acc = 0, noted = 0;
    bool overflow = false;
    for (int32_t i = 0; i < p; ++i) {
        if (meta(s[i])) {
            to_integer_meta();
            return 0;
        }
        acc <<= 1;
        // Fewer than 32 elements cannot reach bit 31. The value is noted at the first overflow,
        // before the current element is added: for 32 '1's it is 0xFFFFFFFE, reported as -2, while
        // the result becomes 0xFFFFFFFF, that is -1.
        if (p >= 32 && !overflow && (acc & 0x80000000u)) {
            overflow = true;
            noted = acc;
        }
        acc |= s[i] & 1u;
    }
    // Reported only after the loop, so that a metavalue further right returns 0 with its own
    // message and no overflow message.
    if (overflow)
        numstd_report_not_natural(static_cast<int32_t>(noted));
    return static_cast<int32_t>(acc);
}

int32_t numstd_conv_integer(numstd_vec v)
{
    int32_t p = len(v);
    if (p <= 0)
        return 0;
    const uint8_t* s = v.buf;
    if (!numstd_no_drop_check) {
        if (p > 32)
            numstd_report_too_large("CONV_INTEGER");
        // A metavalue in the sign position does not end the conversion; the sign then counts as 0
        // and the other elements still give the value.
        bool sign_bad = meta(s[0]);
        // Starting from all ones extends the sign: for "101" the accumulator goes from ...111 to
        // ...110 to ...101, which is -3.
        uint32_t acc = (!sign_bad && (s[0] & 1)) ? ~0u : 0u;
        for (int32_t i = 1; i < p; ++i) {
            if (meta(s[i])) {
                metavalue_to_zero();
                return 0;
            }
            acc = (acc << 1) | (s[i] & 1u);
        }
        // Beyond 32 elements the ones set at the start have been shifted out. The sign's weight is
        // subtracted with its exponent taken modulo 32, so for 33 elements 1 is subtracted.
        if (p > 32 && (s[0] & 1))
            acc -= uint32_t{1} << ((p - 1) % 32);
        // Held back until the loop is done: a second metavalue has then already returned through
        // metavalue_to_zero, which reports 73 itself.
        if (sign_bad)
            numstd_report_arith(73);
        return static_cast<int32_t>(acc);
    }
    if (!numstd_bit_mode)
        for (int32_t i = 0; i < p; ++i)
            if (meta(s[i])) {
                to_integer_meta();
                return 0;
            }
    unsigned sign = s[0] & 1u;
    // Up to 32 elements the value fits exactly, so no overflow test is needed.
    if (p <= 32) {
        uint32_t acc = sign ? ~0u : 0u;
        for (int32_t i = 1; i < p; ++i)
            acc = (acc << 1) | (s[i] & 1u);
        return static_cast<int32_t>(acc);
    }
    uint32_t acc = 0, noted = 0;
    bool overflow = false;
    for (int32_t i = 1; i < p; ++i) {
        acc <<= 1;
        if (!overflow && (acc & 0x80000000u)) {
            overflow = true;
            noted = acc;
        }
        // Elements are complemented for a negative vector, which turns repeated sign elements into
        // zeros, so only significant ones can overflow. 33 '1's accumulate 0, and the complement
        // after the loop gives -1 without a message.
        acc |= (s[i] & 1u) ^ sign;
    }
    if (sign)
        acc = ~acc;
    if (overflow)
        numstd_report_not_natural(static_cast<int32_t>(noted));
    return static_cast<int32_t>(acc);
}

// A single element draws message 74 alone, and numstd_no_drop_check plays no part here.
int32_t numstd_conv_integer_l(uint8_t e)
{
    if (meta(e)) {
        numstd_report_arith(74);
        return 0;
    }
    return e & 1;
}

namespace {

// Element to bit through the library's table: 2 marks a metavalue.
inline unsigned table_bit(uint8_t c)
{
    // In bit mode the codes are already the bits 0 and 1; the table is indexed by the nine-valued
    // codes and must be bypassed.
    if (numstd_bit_mode)
        return c;
    static const uint8_t kTable[9] = {2, 2, 0, 1, 2, 2, 0, 1, 2};
    return c < 9 ? kTable[c] : 2;
}

// The 64-bit counterpart of the two 32-bit conversions. It has no overflow message: beyond 64
// elements it reports the length, then keeps the last 64.
int64_t conv64(numstd_vec v, bool sign)
{
    int32_t p = len(v);
    if (p > 64)
        numstd_report_too_large(numstd_no_drop_check ? "TO_INTEGER" : "CONV_INTEGER");
    if (p <= 0)
        return 0;
    const uint8_t* s = v.buf;
    uint64_t acc = 0;
    bool sign_bad = false;
    for (int32_t i = 0; i < p; ++i) {
        unsigned b = table_bit(s[i]);
        if (b == 2) {
            // Under CONV_INTEGER rules a bad sign is skipped and counts as 0; under TO_INTEGER
            // rules it ends the conversion like other metavalues.
            if (sign && i == 0 && !numstd_no_drop_check) {
                sign_bad = true;
                continue;
            }
            if (numstd_no_drop_check) {
                to_integer_meta();
                // Besides the message, this leaves a mark in the shared count for whoever reads it
                // after the call.
                numstd_meta_count = 1;
            } else {
                metavalue_to_zero();
            }
            return 0;
        }
        if (sign && i == 0)
            acc = b ? ~uint64_t{0} : 0;
        acc = (acc << 1) | b;
    }
    if (sign_bad)
        numstd_report_arith(73);
    return static_cast<int64_t>(acc);
}

}  // namespace

int64_t numstd_conv_integer64_u(numstd_vec v) { return conv64(v, false); }
int64_t numstd_conv_integer64_s(numstd_vec v) { return conv64(v, true); }

// ---------------------------------------------------------------------------------------
// To vectors
// ---------------------------------------------------------------------------------------
namespace {

inline uint8_t zero_code() { return numstd_bit_mode ? 0 : 2; }

numstd_vec from_int(int32_t x, int32_t size, int sign)
{
    numstd_vec res = numstd_new_result(size);
    if (size > 0)
        numstd_from_int32(x, res, sign);
    return res;
}

// The resize into dst[0..n): a null argument gives '0's; a metavalue the 'X' fill.
void resize_into(numstd_vec v, uint8_t* dst, int32_t n, int sign)
{
    if (n <= 0)
        return;
    if (len(v) <= 0) {
        std::memset(dst, zero_code(), static_cast<size_t>(n));
        return;
    }
    // The count is tested right after the resize; starting at zero keeps a metavalue found by an
    // earlier operation from turning this result into 'X'.
    numstd_meta_count = 0;
    numstd_elem_resize(v, dst, n, sign);
    if (numstd_meta_count > 0) {
        numstd_warn_metavalue();
        std::memset(dst, 1, static_cast<size_t>(n));
    }
}

numstd_vec resize(numstd_vec v, int32_t size, int sign)
{
    numstd_vec res = numstd_new_result(size);
    resize_into(v, res.buf, size, sign);
    return res;
}

// Writes n-1 '0's and then the bit. With a metavalue all n elements become 'X', and bad, if given,
// is set so that the caller can extend the 'X' fill beyond these n.
void elem_into(uint8_t e, uint8_t* dst, int32_t n, bool* bad)
{
    if (n <= 0)
        return;
    if (meta(e)) {
        numstd_warn_metavalue();
        std::memset(dst, 1, static_cast<size_t>(n));
        if (bad)
            *bad = true;
        return;
    }
    std::memset(dst, zero_code(), static_cast<size_t>(n - 1));
    // Weak values become strong ones: 'H' (7) is stored as '1' (3) and 'L' (6) as '0' (2).
    dst[n - 1] = static_cast<uint8_t>(numstd_bit_mode ? (e & 1) : 2 | (e & 1));
}

numstd_vec elem(uint8_t e, int32_t size)
{
    numstd_vec res = numstd_new_result(size);
    elem_into(e, res.buf, size, nullptr);
    return res;
}

}  // namespace

numstd_vec numstd_conv_unsigned_i(int32_t v, int32_t size) { return from_int(v, size, 0); }
// For a vector the sign flag follows the source, not the target type: CONV_SIGNED of an UNSIGNED
// vector passes 0 as EXT does, and CONV_UNSIGNED of a SIGNED one passes 1 as SXT does. For an
// integer the flag follows the target.
numstd_vec numstd_conv_unsigned_u(numstd_vec v, int32_t size) { return resize(v, size, 0); }
numstd_vec numstd_conv_unsigned_s(numstd_vec v, int32_t size) { return resize(v, size, 1); }
numstd_vec numstd_conv_unsigned_l(uint8_t e, int32_t size) { return elem(e, size); }
numstd_vec numstd_conv_signed_i(int32_t v, int32_t size) { return from_int(v, size, 1); }
numstd_vec numstd_conv_signed_u(numstd_vec v, int32_t size) { return resize(v, size, 0); }
numstd_vec numstd_conv_signed_s(numstd_vec v, int32_t size) { return resize(v, size, 1); }
numstd_vec numstd_conv_signed_l(uint8_t e, int32_t size) { return elem(e, size); }
numstd_vec numstd_conv_slv_i(int32_t v, int32_t size) { return numstd_conv_signed_i(v, size); }
numstd_vec numstd_conv_slv_u(numstd_vec v, int32_t size) { return resize(v, size, 0); }
numstd_vec numstd_conv_slv_s(numstd_vec v, int32_t size) { return resize(v, size, 1); }
numstd_vec numstd_conv_slv_l(uint8_t e, int32_t size) { return elem(e, size); }
numstd_vec numstd_ext(numstd_vec v, int32_t size) { return resize(v, size, 0); }
numstd_vec numstd_sxt(numstd_vec v, int32_t size) { return resize(v, size, 1); }
numstd_vec numstd_identity(numstd_vec v) { return v; }

// The size argument is ignored; the length of dst decides.
numstd_vec numstd_conv_unsigned_iA(int32_t v, int32_t, numstd_vec dst)
{
    numstd_int_to_elems(v, dst.buf, len(dst), 0);
    return dst;
}

numstd_vec numstd_conv_signed_iA(int32_t v, int32_t, numstd_vec dst)
{
    numstd_int_to_elems(v, dst.buf, len(dst), 1);
    return dst;
}

numstd_vec numstd_conv_unsigned_uA(numstd_vec v, int32_t, numstd_vec dst)
{
    resize_into(v, dst.buf, len(dst), 0);
    return dst;
}

numstd_vec numstd_conv_unsigned_sA(numstd_vec v, int32_t, numstd_vec dst)
{
    resize_into(v, dst.buf, len(dst), 1);
    return dst;
}

numstd_vec numstd_conv_unsigned_lA(uint8_t e, int32_t size, numstd_vec dst)
{
    int32_t d = len(dst);
    if (d <= 0 || size <= 0)
        return dst;
    // Here size does count. With size 4 and 8 elements in dst only the last four are written and
    // the first four keep their content; with size 8 and 4 elements k is 4.
    int32_t k = std::min(size, d);
    bool bad = false;
    elem_into(e, dst.buf + (d - k), k, &bad);
    // A metavalue also overwrites the elements to the left of the k written ones.
    if (bad)
        std::memset(dst.buf, 1, static_cast<size_t>(d));
    return dst;
}

// Since extension depends on the source alone, the signed and slv forms for vectors and elements
// can share the unsigned ones; only the integer forms differ.
numstd_vec numstd_conv_signed_uA(numstd_vec v, int32_t s, numstd_vec d)
{
    return numstd_conv_unsigned_uA(v, s, d);
}
numstd_vec numstd_conv_signed_sA(numstd_vec v, int32_t s, numstd_vec d)
{
    return numstd_conv_unsigned_sA(v, s, d);
}
numstd_vec numstd_conv_signed_lA(uint8_t e, int32_t s, numstd_vec d)
{
    return numstd_conv_unsigned_lA(e, s, d);
}
numstd_vec numstd_conv_slv_iA(int32_t v, int32_t s, numstd_vec d) { return numstd_conv_signed_iA(v, s, d); }
numstd_vec numstd_conv_slv_uA(numstd_vec v, int32_t s, numstd_vec d)
{
    return numstd_conv_unsigned_uA(v, s, d);
}
numstd_vec numstd_conv_slv_sA(numstd_vec v, int32_t s, numstd_vec d)
{
    return numstd_conv_unsigned_sA(v, s, d);
}
numstd_vec numstd_conv_slv_lA(uint8_t e, int32_t s, numstd_vec d) { return numstd_conv_unsigned_lA(e, s, d); }
numstd_vec numstd_extA(numstd_vec v, int32_t s, numstd_vec d) { return numstd_conv_unsigned_uA(v, s, d); }
numstd_vec numstd_sxtA(numstd_vec v, int32_t s, numstd_vec d) { return numstd_conv_unsigned_sA(v, s, d); }
