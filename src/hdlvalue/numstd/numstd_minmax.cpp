// MINIMUM and MAXIMUM.
#include "hdlvalue/numstd/numstd_minmax.h"

#include <algorithm>
#include <cstring>

#include "hdlvalue/numstd/numstd_divide.h"
#include "hdlvalue/numstd/numstd_numeric.h"
#include "hdlvalue/numstd/numstd_report.h"

namespace {

inline int32_t len(numstd_vec v) { return std::max(numstd_length(v), 0); }

// Selects one of the eight variants of the shared worker. The entry points fill it by position, so
// Spec{true, 0, false} is the unsigned numeric_std maximum; reordering the fields would silently
// change them all.
struct Spec {
    bool max;
    int sign;
    bool bit;  // the numeric_bit variant: no TO_01 step
};

// Worker behind every entry point. It brings both operands to the common length n in temporaries,
// normalises them unless they are bit vectors, compares them once and copies the chosen one out. A
// null dst pointer asks for a new result. The destination is written only after both operands have
// been copied, so it may share storage with one of them.
numstd_vec pick(numstd_vec l, numstd_vec r, Spec s, const numstd_vec* dst)
{
    numstd_entry_prologue(l);
    numstd_bit_mode = s.bit;
    const int32_t p = len(l), q = len(r);
    // A null operand ends the call before anything is converted; a supplied destination is
    // returned with its elements unchanged.
    if (p == 0 || q == 0) {
        numstd_vec res = dst ? *dst : numstd_new_result(0);
        numstd_entry_epilogue();
        return res;
    }
    const int32_t n = std::max(p, q);
    numstd_vec res = dst ? *dst : numstd_new_result(n);
    // with_int passes its converted integer in slot 5, so slots 1 to 4 are free for use here.
    numstd_vec a = numstd_temp_vector(1, n), b = numstd_temp_vector(2, n);
    // Signed operands are widened with their sign, unsigned ones with '0': "10" at length 4
    // becomes "1110" or "0010". Equal lengths are also what numstd_bits_less needs, as it takes
    // one n for both buffers.
    if (s.sign) {
        numstd_resize_sA(l, n, a);
        numstd_resize_sA(r, n, b);
    } else {
        numstd_resize_uA(l, n, a);
        numstd_resize_uA(r, n, b);
    }
    // TO_01 with code 1 ('X') turns a vector holding a metavalue into all 'X', which lets the test
    // further down look at the first element alone.
    if (!s.bit) {
        numstd_vec a01 = numstd_temp_vector(3, n), b01 = numstd_temp_vector(4, n);
        a = s.sign ? numstd_to_01_sA(a, 1, a01) : numstd_to_01_uA(a, 1, a01);
        b = s.sign ? numstd_to_01_sA(b, 1, b01) : numstd_to_01_uA(b, 1, b01);
    }
    // Each conversion ends by clearing numstd_bit_mode. Left clear, a bit '0' (code 0) would be
    // taken for a metavalue by the signed comparison, so the mode has to be set again before
    // comparing.
    numstd_entry_prologue(l);  // the conversions above ran their own frames
    numstd_bit_mode = s.bit;
    const int32_t d = len(res);
    // Both lengths are at least 1 here, so element 0 exists. Bit variants are excluded because
    // code 1 is an ordinary '1' there.
    if (!s.bit && (a.buf[0] == 1 || b.buf[0] == 1)) {
        numstd_fill_x(res);
    } else {
        // True when a < b; equality gives false on both paths. With e = 0 and m = 0, numstd_cmp_vv
        // answers "left less than right", and the ">" text serves only its metavalue message.
        bool less =
            s.sign ? numstd_cmp_vv(0, a, b, 1, ">", 0) != 0 : numstd_bits_less(0, n, a.buf, b.buf) != 0;
        // The minimum takes a when a is less, the maximum takes a when it is not. On a tie the
        // minimum takes b and the maximum a, with equal bits either way.
        numstd_vec chosen = (less != s.max) ? a : b;
        // The copy is aligned on the right. For n = 4 and a destination of 6, k is 4 and positions
        // 2 to 5 are written while 0 and 1 keep their old contents; a destination of 3 gets the
        // low three elements.
        int32_t k = std::min(n, d);
        if (k > 0)
            std::memcpy(res.buf + (d - k), chosen.buf + (n - k), static_cast<size_t>(k));
    }
    numstd_entry_epilogue();
    return res;
}

// The integer as a vector of the other operand's length in temporary 5, then the pair.
numstd_vec with_int(numstd_vec v, int32_t x, bool vec_left, Spec s, const numstd_vec* dst, bool check_twice)
{
    // Bit mode follows the variant rather than the descriptor, so a null result is also made in
    // the right mode.
    numstd_entry_prologue(v);
    numstd_bit_mode = s.bit;
    const int32_t p = len(v);
    // Returning before the conversion means an integer paired with a null vector causes no
    // truncation or negative-value message here.
    if (p == 0) {
        numstd_vec res = dst ? *dst : numstd_new_result(0);
        numstd_entry_epilogue();
        return res;
    }
    // The unsigned conversion below does its own NATURAL check, so this extra one is what produces
    // the second report.
    if (check_twice)
        numstd_check_natural(x);
    // The integer is cut to p elements before the comparison, so the cut value is what competes.
    // For "0101" and 20, message 79 is given, 20 becomes "0100", and the maximum is "0101". A
    // negative NATURAL takes part as its magnitude, -3 as 3.
    numstd_vec t = numstd_temp_vector(5, p);
    if (s.sign)
        t = s.bit ? numstd_to_signed_bitA(x, p, t) : numstd_to_signedA(x, p, t);
    else
        t = s.bit ? numstd_to_unsigned_bitA(x, p, t) : numstd_to_unsignedA(x, p, t);
    // The operand order of the call is kept, which matters only for which side wins a tie.
    numstd_vec res = vec_left ? pick(v, t, s, dst) : pick(t, v, s, dst);
    numstd_entry_epilogue();
    return res;
}

}  // namespace

// The UNSIGNED minimum group starts here. Forms ending in A pass the address of their by-value
// destination, the others pass nullptr to get a new result.
numstd_vec numstd_min_uuu(numstd_vec l, numstd_vec r) { return pick(l, r, Spec{false, 0, false}, nullptr); }
numstd_vec numstd_min_unu(numstd_vec l, int32_t r)
{
    return with_int(l, r, true, Spec{false, 0, false}, nullptr, false);
}
// The vector goes first to with_int because it supplies the length; false for vec_left puts the
// integer back on the left.
numstd_vec numstd_min_nuu(int32_t l, numstd_vec r)
{
    return with_int(r, l, false, Spec{false, 0, false}, nullptr, false);
}
numstd_vec numstd_min_uuuA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return pick(l, r, Spec{false, 0, false}, &d);
}
numstd_vec numstd_min_unuA(numstd_vec l, int32_t r, numstd_vec d)
{
    return with_int(l, r, true, Spec{false, 0, false}, &d, false);
}
numstd_vec numstd_min_nuuA(int32_t l, numstd_vec r, numstd_vec d)
{
    return with_int(r, l, false, Spec{false, 0, false}, &d, false);
}
numstd_vec numstd_min_uuu_bit(numstd_vec l, numstd_vec r)
{
    return pick(l, r, Spec{false, 0, true}, nullptr);
}
numstd_vec numstd_min_unu_bit(numstd_vec l, int32_t r)
{
    return with_int(l, r, true, Spec{false, 0, true}, nullptr, false);
}
numstd_vec numstd_min_nuu_bit(int32_t l, numstd_vec r)
{
    return with_int(r, l, false, Spec{false, 0, true}, nullptr, false);
}
numstd_vec numstd_min_uuu_bitA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return pick(l, r, Spec{false, 0, true}, &d);
}
numstd_vec numstd_min_unu_bitA(numstd_vec l, int32_t r, numstd_vec d)
{
    return with_int(l, r, true, Spec{false, 0, true}, &d, false);
}
numstd_vec numstd_min_nuu_bitA(int32_t l, numstd_vec r, numstd_vec d)
{
    return with_int(r, l, false, Spec{false, 0, true}, &d, false);
}
// SIGNED minimum: sign 1 selects sign extension, TO_SIGNED for integers and the signed comparison.
numstd_vec numstd_min_sss(numstd_vec l, numstd_vec r) { return pick(l, r, Spec{false, 1, false}, nullptr); }
numstd_vec numstd_min_sis(numstd_vec l, int32_t r)
{
    return with_int(l, r, true, Spec{false, 1, false}, nullptr, false);
}
numstd_vec numstd_min_iss(int32_t l, numstd_vec r)
{
    return with_int(r, l, false, Spec{false, 1, false}, nullptr, false);
}
numstd_vec numstd_min_sssA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return pick(l, r, Spec{false, 1, false}, &d);
}
numstd_vec numstd_min_sisA(numstd_vec l, int32_t r, numstd_vec d)
{
    return with_int(l, r, true, Spec{false, 1, false}, &d, false);
}
numstd_vec numstd_min_issA(int32_t l, numstd_vec r, numstd_vec d)
{
    return with_int(r, l, false, Spec{false, 1, false}, &d, false);
}
numstd_vec numstd_min_sss_bit(numstd_vec l, numstd_vec r)
{
    return pick(l, r, Spec{false, 1, true}, nullptr);
}
numstd_vec numstd_min_sis_bit(numstd_vec l, int32_t r)
{
    return with_int(l, r, true, Spec{false, 1, true}, nullptr, false);
}
numstd_vec numstd_min_iss_bit(int32_t l, numstd_vec r)
{
    return with_int(r, l, false, Spec{false, 1, true}, nullptr, false);
}
numstd_vec numstd_min_sss_bitA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return pick(l, r, Spec{false, 1, true}, &d);
}
numstd_vec numstd_min_sis_bitA(numstd_vec l, int32_t r, numstd_vec d)
{
    return with_int(l, r, true, Spec{false, 1, true}, &d, false);
}
numstd_vec numstd_min_iss_bitA(int32_t l, numstd_vec r, numstd_vec d)
{
    return with_int(r, l, false, Spec{false, 1, true}, &d, false);
}
numstd_vec numstd_max_uuu(numstd_vec l, numstd_vec r) { return pick(l, r, Spec{true, 0, false}, nullptr); }
numstd_vec numstd_max_unu(numstd_vec l, int32_t r)
{
    return with_int(l, r, true, Spec{true, 0, false}, nullptr, false);
}
// The one entry point that asks for the double check, so a negative l is reported twice.
numstd_vec numstd_max_nuu(int32_t l, numstd_vec r)
{
    return with_int(r, l, false, Spec{true, 0, false}, nullptr, true);
}
numstd_vec numstd_max_uuuA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return pick(l, r, Spec{true, 0, false}, &d);
}
numstd_vec numstd_max_unuA(numstd_vec l, int32_t r, numstd_vec d)
{
    return with_int(l, r, true, Spec{true, 0, false}, &d, false);
}
// Unlike the form returning a new result, this one leaves the check to the conversion, so a
// negative l is reported once.
numstd_vec numstd_max_nuuA(int32_t l, numstd_vec r, numstd_vec d)
{
    return with_int(r, l, false, Spec{true, 0, false}, &d, false);
}
numstd_vec numstd_max_uuu_bit(numstd_vec l, numstd_vec r) { return pick(l, r, Spec{true, 0, true}, nullptr); }
numstd_vec numstd_max_unu_bit(numstd_vec l, int32_t r)
{
    return with_int(l, r, true, Spec{true, 0, true}, nullptr, false);
}
numstd_vec numstd_max_nuu_bit(int32_t l, numstd_vec r)
{
    return with_int(r, l, false, Spec{true, 0, true}, nullptr, false);
}
numstd_vec numstd_max_uuu_bitA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return pick(l, r, Spec{true, 0, true}, &d);
}
numstd_vec numstd_max_unu_bitA(numstd_vec l, int32_t r, numstd_vec d)
{
    return with_int(l, r, true, Spec{true, 0, true}, &d, false);
}
numstd_vec numstd_max_nuu_bitA(int32_t l, numstd_vec r, numstd_vec d)
{
    return with_int(r, l, false, Spec{true, 0, true}, &d, false);
}
// SIGNED maximum group, the same shapes as the SIGNED minimum with the choice reversed.
numstd_vec numstd_max_sss(numstd_vec l, numstd_vec r) { return pick(l, r, Spec{true, 1, false}, nullptr); }
numstd_vec numstd_max_sis(numstd_vec l, int32_t r)
{
    return with_int(l, r, true, Spec{true, 1, false}, nullptr, false);
}
numstd_vec numstd_max_iss(int32_t l, numstd_vec r)
{
    return with_int(r, l, false, Spec{true, 1, false}, nullptr, false);
}
numstd_vec numstd_max_sssA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return pick(l, r, Spec{true, 1, false}, &d);
}
numstd_vec numstd_max_sisA(numstd_vec l, int32_t r, numstd_vec d)
{
    return with_int(l, r, true, Spec{true, 1, false}, &d, false);
}
numstd_vec numstd_max_issA(int32_t l, numstd_vec r, numstd_vec d)
{
    return with_int(r, l, false, Spec{true, 1, false}, &d, false);
}
numstd_vec numstd_max_sss_bit(numstd_vec l, numstd_vec r) { return pick(l, r, Spec{true, 1, true}, nullptr); }
numstd_vec numstd_max_sis_bit(numstd_vec l, int32_t r)
{
    return with_int(l, r, true, Spec{true, 1, true}, nullptr, false);
}
numstd_vec numstd_max_iss_bit(int32_t l, numstd_vec r)
{
    return with_int(r, l, false, Spec{true, 1, true}, nullptr, false);
}
numstd_vec numstd_max_sss_bitA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return pick(l, r, Spec{true, 1, true}, &d);
}
numstd_vec numstd_max_sis_bitA(numstd_vec l, int32_t r, numstd_vec d)
{
    return with_int(l, r, true, Spec{true, 1, true}, &d, false);
}
numstd_vec numstd_max_iss_bitA(int32_t l, numstd_vec r, numstd_vec d)
{
    return with_int(r, l, false, Spec{true, 1, true}, &d, false);
}
