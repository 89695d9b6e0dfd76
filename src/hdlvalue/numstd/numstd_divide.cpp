// numeric_std and numeric_bit division: the core, the signed and NATURAL workers and the
// "/", rem and mod entry points.
#include "hdlvalue/numstd/numstd_divide.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "base/pool.h"
#include "hdlvalue/numstd/numstd_numeric.h"
#include "hdlvalue/numstd/numstd_report.h"
#include "types/vec_report.h"

namespace {

// A null range can have a length below zero; clamping it to 0 lets the callers loop, compare and
// cast to size_t without the value wrapping.
inline int32_t len(numstd_vec v) { return std::max(numstd_length(v), 0); }
// The code of '0' is 0 in bit mode and 2 otherwise. Bit 0 is clear in both, which is why tests on
// `& 1` below work for either package.
inline uint8_t zero_code() { return numstd_bit_mode ? 0 : 2; }

void fill_zero(numstd_vec v)
{
    if (v.buf && len(v) > 0)
        std::memset(v.buf, zero_code(), static_cast<size_t>(len(v)));
}

// Negative in the sense of the sign tests of the workers: bit 0 of the first code, so
// that 'H' counts and a metavalue with that bit is caught by the conversion that follows.
inline bool first_bit(numstd_vec v) { return len(v) > 0 && (v.buf[0] & 1); }

// Both destinations '0' after message 87.
void divide_by_zero(numstd_vec quot, numstd_vec rem)
{
    numstd_report_div_zero();
    fill_zero(quot);
    fill_zero(rem);
}

// Machine division of operands that fit Int; to/from are the vector conversions of that
// width.
template <typename Int, Int (*to)(numstd_vec, int, int*), void (*from)(Int, numstd_vec, int)>
void divide_machine(numstd_vec quot, numstd_vec rem, numstd_vec num, numstd_vec den, int sign)
{
    using UInt = std::make_unsigned_t<Int>;
    // A metavalue in either operand only raises numstd_meta_count and leaves both destinations
    // unwritten; the callers test the count and fill the result with 'X'.
    int ok = 0;
    const Int a = to(num, sign, &ok);
    if (!ok) {
        numstd_meta_count = 1;
        return;
    }
    const Int b = to(den, sign, &ok);
    if (!ok) {
        numstd_meta_count = 1;
        return;
    }
    // Tested after both conversions, so a metavalue in the dividend wins over a zero divisor and
    // no message 87 appears for it.
    if (b == 0) {
        divide_by_zero(quot, rem);
        return;
    }
    // Results are kept unsigned so that the negation below wraps instead of overflowing a signed
    // type.
    UInt q, r;
    // A full-width unsigned operand can have the top bit set and look negative in Int; the casts
    // restore its value before dividing.
    if (!sign) {
        q = static_cast<UInt>(a) / static_cast<UInt>(b);
        r = static_cast<UInt>(a) % static_cast<UInt>(b);
    } else if (b == -1) {
        // The machine division would trap on the most negative value; its quotient wraps
        // to itself.
        q = UInt{0} - static_cast<UInt>(a);
        r = 0;
    } else {
        // C++ division truncates toward zero and the remainder takes the dividend's sign, which is
        // what "/" and rem need: -7 / 2 gives -3 with remainder -1.
        q = static_cast<UInt>(a / b);
        r = static_cast<UInt>(a % b);
    }
    from(static_cast<Int>(q), quot, sign);
    from(static_cast<Int>(r), rem, sign);
}

constexpr auto divide32 = divide_machine<int32_t, numstd_to_int32, numstd_from_int32>;
constexpr auto divide64 = divide_machine<int64_t, numstd_to_int64, numstd_from_int64>;

// Zeroed common-allocator bytes released on every exit.
struct CommonBytes {
    // NULL when the allocation failed; divide_long tests for that before using the bytes.
    uint8_t* p;
    // A request for 0 bytes is raised to 1, so a NULL pointer can only mean failure.
    explicit CommonBytes(size_t n) : p(static_cast<uint8_t*>(common_malloc(n ? n : 1)))
    {
        if (p)
            std::memset(p, 0, n ? n : 1);
    }
    ~CommonBytes()
    {
        if (p)
            common_free(p);
    }
    // Copying is disabled because two owners would free the same block twice.
    CommonBytes(const CommonBytes&) = delete;
    CommonBytes& operator=(const CommonBytes&) = delete;
};

// Binary long division on magnitudes, one byte per bit: the divisor slides along the dividend and
// is subtracted wherever it fits. For 1101 / 0011 the divisor shrinks to 11. Step 0 subtracts it
// from 11 and sets the quotient bit of weight 4; steps 1 and 2 find 0 and 1, both too small. The
// result is 0100 with remainder 0001, or 4 and 1. There is no sign parameter, so signed values
// must arrive as magnitudes.
void divide_long(numstd_vec quot, numstd_vec rem, numstd_vec num, numstd_vec den)
{
    const int32_t L = len(num), D = len(den), Q = len(quot), R = len(rem);
    size_t wide = static_cast<size_t>(std::max(L, D));
    // Both work areas get the longer operand's size, though each holds only its own operand's
    // bits.
    uint8_t* w1 = numstd_work(1, wide);
    uint8_t* w2 = numstd_work(2, wide);
    numstd_to_bits(num, w1, L, 0);
    if (numstd_meta_count > 0)
        return;
    numstd_to_bits(den, w2, D, 0);
    if (numstd_meta_count > 0)
        return;

    // Each copy has one extra leading zero, so that the first window of S + 1 bits has a bit to
    // the left of the dividend.
    CommonBytes temp(static_cast<size_t>(L) + 1), denom(static_cast<size_t>(D) + 1);
    if (!temp.p || !denom.p)
        return;
    if (L > 0)
        std::memcpy(temp.p + 1, w1, static_cast<size_t>(L));
    // Leading zeros of the divisor are skipped, so the number of steps depends on its significant
    // bits. If none is set the divisor is zero, and a divisor without elements ends up there too.
    int32_t top = 0;
    while (top < D && !w2[top])
        ++top;
    if (top == D) {
        divide_by_zero(quot, rem);
        return;
    }
    const int32_t S = D - top;
    std::memcpy(denom.p + 1, w2 + top, static_cast<size_t>(S));
    if (Q > 0)
        std::memset(quot.buf, 0, static_cast<size_t>(Q));
    if (R > 0)
        std::memset(rem.buf, 0, static_cast<size_t>(R));
    // J0 is the shift of the first step. It is negative when the divisor has more significant bits
    // than the dividend has elements; the loop is then skipped, leaving quotient 0 and the
    // dividend as remainder.
    const int32_t W = S + 1, J0 = L - S;
    for (int32_t k = 0; k <= J0; ++k) {
        uint8_t* window = temp.p + k;
        // With eq = 0 equal values are "not less", so a window equal to the divisor is still
        // subtracted and leaves 0.
        if (!numstd_bits_less(0, W, window, denom.p)) {
            numstd_bits_sub(window, denom.p, W);
            // Step k yields the quotient bit of weight 2^(J0-k), counted from the right end of
            // quot. With a quotient shorter than J0 + 1 the leading positions fall below 0 and are
            // dropped.
            int32_t pos = Q - 1 - (J0 - k);
            if (pos >= 0)
                quot.buf[pos] = 1;
        }
        // After each step the window is below the divisor, which has S bits, so its leading bit
        // must be 0. The next window starts one bit later and would lose a 1 left here.
        if (window[0]) {
            vec_report(2, "%s", "internal error in the division algorithm");
            return;
        }
    }
    // What is left in temp is the remainder. It is aligned on the right: a longer rem keeps its
    // leading zeros, a shorter one loses the leftmost bits.
    if (R > L)
        std::memcpy(rem.buf + (R - L), temp.p + 1, static_cast<size_t>(L));
    else if (R > 0)
        std::memcpy(rem.buf, temp.p + 1 + (L - R), static_cast<size_t>(R));
    // The loops above wrote plain 0 and 1; outside bit mode the codes of '0' and '1' are 2 and 3.
    if (!numstd_bit_mode) {
        for (int32_t i = 0; i < Q; ++i)
            quot.buf[i] += 2;
        for (int32_t i = 0; i < R; ++i)
            rem.buf[i] += 2;
    }
}

}  // namespace

void numstd_divmod(numstd_vec quot, numstd_vec rem, numstd_vec num, numstd_vec den, int sign)
{
    // The path depends on the operand lengths alone, not on the lengths of quot and rem. The long
    // path takes no sign, so signed callers with longer operands first turn them into magnitudes.
    int32_t L = len(num), D = len(den);
    if (L <= 32 && D <= 32)
        divide32(quot, rem, num, den, sign);
    else if (L <= 64 && D <= 64)
        divide64(quot, rem, num, den, sign);
    else
        divide_long(quot, rem, num, den);
}

int numstd_bits_less(int eq, int32_t n, const uint8_t* a, const uint8_t* b)
{
    // The leftmost bit weighs most, so the first difference decides. When all n bits agree the
    // answer is eq: pass 0 for "less", 1 for "less or equal".
    for (int32_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i] < b[i] ? 1 : 0;
    return eq;
}

void numstd_bits_sub(uint8_t* a, const uint8_t* b, int32_t n)
{
    // Subtracts by adding the complement of b with an initial carry of 1, from right to left, in
    // place. For 101 - 011 the sum bits are 0, 1, 0 from the right, giving 010. The last carry is
    // dropped, so the result is modulo 2^n.
    unsigned carry = 1;
    for (int32_t i = n - 1; i >= 0; --i) {
        unsigned sum = carry + ((b[i] & 1u) ^ 1u) + (a[i] & 1u);
        a[i] = static_cast<uint8_t>(sum & 1u);
        carry = sum >> 1;
    }
}

numstd_vec numstd_negated_temp(int k, numstd_vec v)
{
    // The same length is enough even for the most negative value: 1000 negates to 1000, which the
    // unsigned division then reads as the magnitude 8.
    int32_t n = len(v);
    numstd_vec t = numstd_temp_vector(k, n);
    if (n > 0 && t.buf) {
        // Comparing with the earlier count detects a metavalue found in this copy. The bits are
        // then left as they are, and the caller sees the raised count and fills with 'X'.
        int before = numstd_meta_count;
        numstd_elem_resize(v, t.buf, n, 1);
        if (numstd_meta_count == before)
            numstd_negate_bits(t.buf, n, 1);
    }
    return t;
}

// ---------------------------------------------------------------------------------------
// Workers
// ---------------------------------------------------------------------------------------
namespace {

enum class Half { quotient, remainder };

// "/" and rem: machine division up to 64 elements, else magnitudes with the sign restored.
void signed_divide(numstd_vec l, numstd_vec r, int32_t n, numstd_vec dst, Half want)
{
    const int32_t p = len(l), q = len(r);
    const bool quotient = want == Half::quotient;
    // The division always delivers both halves, so the unwanted one goes to a temporary: a
    // remainder as long as r, or a quotient as long as l.
    numstd_vec other = numstd_temp_vector(3, quotient ? q : p);
    bool short_regime = quotient ? (n <= 64 && q <= 64) : (p <= 64 && n <= 64);
    if (short_regime) {
        if (quotient)
            numstd_divmod(dst, other, l, r, 1);
        else
            numstd_divmod(other, dst, l, r, 1);
        if (numstd_meta_count > 0)
            numstd_fill_x(dst);
        return;
    }
    bool negate = false;
    numstd_vec lm = l, rm = r;
    if (first_bit(l)) {
        lm = numstd_negated_temp(4, l);
        negate = true;
    }
    // The divisor's sign affects only the quotient, as the remainder follows the dividend: -7 / -2
    // is 3, and -7 rem -2 is -1. Its magnitude is needed in both cases.
    if (numstd_meta_count == 0 && first_bit(r)) {
        rm = numstd_negated_temp(5, r);
        if (quotient)
            negate = !negate;
    }
    if (numstd_meta_count == 0) {
        if (quotient)
            numstd_divmod(dst, other, lm, rm, 0);
        else
            numstd_divmod(other, dst, lm, rm, 0);
    }
    if (numstd_meta_count > 0) {
        numstd_fill_x(dst);
        return;
    }
    // The division worked on magnitudes, so the sign goes back last, in place on the result.
    if (negate)
        numstd_negate_bits(dst.buf, std::min(n, len(dst)), 1);
}

// The rightmost elements of src into dst, as many as fit.
void copy_right(numstd_vec src, numstd_vec dst)
{
    int32_t k = std::min(len(src), len(dst));
    if (k > 0)
        std::memcpy(dst.buf + (len(dst) - k), src.buf + (len(src) - k), static_cast<size_t>(k));
}

}  // namespace

void numstd_div_signed(numstd_vec l, numstd_vec r, int32_t n, numstd_vec dst)
{
    signed_divide(l, r, n, dst, Half::quotient);
}

void numstd_rem_signed(numstd_vec l, numstd_vec r, int32_t n, numstd_vec dst)
{
    signed_divide(l, r, n, dst, Half::remainder);
}

void numstd_mod_signed(numstd_vec l, numstd_vec r, int32_t n, numstd_vec dst)
{
    const int32_t p = len(l), q = len(r);
    if (p <= 64 && q <= 64 && n == q && len(dst) == n) {
        // One machine division gives what the magnitudes give: the same metavalue,
        // zero-divisor and sign rules, without the temporaries.
        int ok = 0;
        // The divisor is converted only if the dividend had no metavalue; otherwise ok stays 0 and
        // the 'X' exit follows.
        int64_t a = numstd_to_int64(l, 1, &ok);
        int64_t b = ok ? numstd_to_int64(r, 1, &ok) : 0;
        if (!ok) {
            numstd_meta_count = std::max(numstd_meta_count, 1);
            numstd_fill_x(dst);
            return;
        }
        if (b == 0) {
            numstd_report_div_zero();
            fill_zero(dst);
            return;
        }
        // The most negative 64-bit value % -1 overflows and can trap, while the remainder by -1 is
        // 0 for every dividend.
        int64_t m = b == -1 ? 0 : a % b;
        // % follows the dividend's sign but mod follows the divisor's, so a nonzero remainder of
        // the other sign is moved by one divisor: -7 mod 3 is -1 + 3 = 2, and 7 mod -3 is 1 - 3 =
        // -2.
        if (m != 0 && ((m < 0) != (b < 0)))
            m += b;
        numstd_from_int64(m, dst, 1);
        return;
    }
    // The quotient is only a by-product here. Temporaries 3 and 7 stay clear of 4 and 5, which may
    // hold the negated operands during the same division.
    numstd_vec quot = numstd_temp_vector(3, p);
    numstd_vec remainder = numstd_temp_vector(7, q);
    bool l_neg = first_bit(l), r_neg = first_bit(r);
    numstd_vec lm = l_neg ? numstd_negated_temp(4, l) : l;
    numstd_vec rm = r_neg ? numstd_negated_temp(5, r) : r;
    if (numstd_meta_count == 0)
        numstd_divmod(quot, remainder, lm, rm, 0);
    if (numstd_meta_count > 0) {
        numstd_fill_x(dst);
        return;
    }
    int32_t m = std::min({n, q, len(dst)});
    bool zero = true;
    for (int32_t i = 0; i < std::min(n, q) && zero; ++i)
        zero = !(remainder.buf[i] & 1);
    // A zero remainder must not get the sign adjustment: -6 mod 3 would become 3 - 0 = 3. A zero
    // divisor also leaves here, because the division has already reported it and set the remainder
    // to '0'.
    if (zero) {
        fill_zero(dst);
        return;
    }
    // With equal signs the magnitudes need no divisor added: -7 mod -3 is -(7 rem 3) = -1.
    if (l_neg == r_neg) {
        // Both negative: minus the remainder; neither: the remainder itself.
        if (l_neg)
            numstd_negate_bits(remainder.buf, q, 1);
        copy_right(remainder, dst);
        return;
    }
    // One operand negative: r - d (divisor negative) or d - r (dividend negative), on m
    // bits; the remainder is below d, so the difference fits.
    uint8_t* w1 = numstd_work(1, static_cast<size_t>(m));
    // These are the work areas that the long division uses; it has finished with them, and its
    // remainder lies in a temporary of its own.
    uint8_t* w2 = numstd_work(2, static_cast<size_t>(m));
    numstd_to_bits(remainder, w1, m, 0);
    numstd_to_bits(rm, w2, m, 0);
    uint8_t* out = dst.buf + (len(dst) - m);
    // With magnitudes r = 1 and d = 3, 7 mod -3 is 1 - 3 = -2 and -7 mod 3 is 3 - 1 = 2.
    if (r_neg)
        numstd_sub_bits(out, m, w1, w2);
    else
        numstd_sub_bits(out, m, w2, w1);
}

void numstd_remmod_un(numstd_vec l, int32_t v, const char*, numstd_vec dst)
{
    // Serves both rem and mod, which agree when neither operand is negative. A null l returns
    // before the check of v, so it gives no message 86. The name argument is not used.
    const int32_t p = len(l);
    if (p < 1)
        return;
    numstd_check_natural(v);
    int32_t m = std::max(p, numstd_unsigned_bits(v));
    // A divisor that needs more bits than l has is larger than any value of l, so the remainder is
    // l itself: with 4 elements, any l rem 20 is l.
    if (m > p) {
        numstd_elem_resize(l, dst.buf, len(dst), 0);
    } else {
        numstd_vec divisor = numstd_nat_to_temp(v, p, 1);
        numstd_vec quot = numstd_temp_vector(1, p);
        numstd_divmod(quot, dst, l, divisor, 0);
    }
    if (numstd_meta_count > 0)
        numstd_fill_x(dst);
}

void numstd_remmod_nu(int32_t v, numstd_vec r, const char*, numstd_vec dst)
{
    // Here the check comes before the null test, so a negative v is reported even when r is null.
    numstd_check_natural(v);
    const int32_t q = len(r);
    if (q <= 0)
        return;
    // The dividend gets as many elements as v needs, so none of its bits are lost: 100 against a
    // 4-element r is divided as 7 bits. The remainder is below r, so it needs no more elements
    // than r.
    int32_t m = std::max(q, numstd_unsigned_bits(v));
    numstd_vec dividend = numstd_nat_to_temp(v, m, 1);
    numstd_vec quot = numstd_temp_vector(1, m);
    numstd_divmod(quot, dst, dividend, r, 0);
    if (numstd_meta_count > 0)
        numstd_fill_x(dst);
}

// ---------------------------------------------------------------------------------------
// Entry points. Each form runs one body over its result: a new vector, or the caller's
// destination (`A` forms, written at its own length). The destination forms report the
// truncation warnings through the formatted path.
// ---------------------------------------------------------------------------------------
namespace {

// Says where an entry form writes. The pointer refers to the by-value parameter of an `A`
// function, so a Target must not outlive that call.
struct Target {
    const numstd_vec* dst;  // NULL: a new result
    bool formatted() const { return dst != nullptr; }
};

// Prologue from `from`; a new result of n elements (null for n <= 0) or the destination;
// the body only when there is something to write; epilogue.
template <typename Body>
numstd_vec entry(numstd_vec from, int32_t n, Target t, Body body)
{
    numstd_entry_prologue(from);
    // n sizes only a new result. A caller's destination keeps its own length, so bodies must use
    // len(res) and not assume it equals n.
    numstd_vec res = t.dst ? *t.dst : numstd_new_result(n);
    if (n > 0 && len(res) > 0)
        body(res);
    numstd_entry_epilogue();
    return res;
}

inline int32_t pair_length(numstd_vec l, numstd_vec r, int32_t n)
{
    // A null operand on either side makes the result length 0, and entry then skips the body.
    return (len(l) <= 0 || len(r) <= 0) ? 0 : n;
}

// Whether the first `drop` elements of a long value all read `expect` (or, for
// expect < 0, the value of the element that follows them).
bool dropped_clean(numstd_vec v, int32_t drop, int expect)
{
    // For expect < 0 the vector must have more than `drop` elements. This is the signed test: the
    // cut value is unchanged only if the dropped bits repeat its new sign bit. Dropping 2 from
    // 11101 keeps 101, still -3; from 00101 it would turn 5 into -3, so the answer is false.
    uint8_t want = expect < 0 ? v.buf[drop] : static_cast<uint8_t>(expect);
    for (int32_t i = 0; i < drop; ++i)
        if ((v.buf[i] & 1) != (want & 1))
            return false;
    return true;
}

void warn_truncated(Target t, int number)
{
    // Only message 81 takes the package word; the other numbers are sent without one.
    const char* word = number == 81 ? numstd_package_word() : nullptr;
    if (t.formatted())
        numstd_warn_formatted(number, word);
    else
        numstd_warn_numbered(number, word);
}

numstd_vec div_uuu(numstd_vec l, numstd_vec r, Target t)
{
    // The quotient of unsigned values never exceeds the dividend, so l's length holds it.
    return entry(l, pair_length(l, r, len(l)), t, [&](numstd_vec res) {
        numstd_vec rem = numstd_temp_vector(1, len(r));
        numstd_divmod(res, rem, l, r, 0);
        if (numstd_meta_count > 0)
            numstd_fill_x(res);
    });
}

numstd_vec div_sss(numstd_vec l, numstd_vec r, Target t)
{
    return entry(l, pair_length(l, r, len(l)), t,
                 [&](numstd_vec res) { numstd_div_signed(l, r, len(res), res); });
}

numstd_vec div_unu(numstd_vec l, int32_t r, Target t)
{
    // Checked outside entry, so a negative divisor is reported even when l is null and the body
    // does not run.
    numstd_check_natural(r);
    const int32_t p = len(l);
    return entry(l, p, t, [&](numstd_vec res) {
        // With a 4-element l, at most 15, a divisor of 16 needs 5 bits and the quotient is 0. The
        // elements of l are not read on this path, so a metavalue there does not produce 'X'.
        if (std::max(numstd_unsigned_bits(r), p) > p) {
            fill_zero(res);  // the divisor exceeds every value the dividend can hold
            return;
        }
        numstd_vec divisor = numstd_nat_to_temp(r, p, 1);
        numstd_vec rem = numstd_temp_vector(1, p);
        numstd_divmod(res, rem, l, divisor, 0);
        if (numstd_meta_count > 0)
            numstd_fill_x(res);
    });
}

numstd_vec div_nuu(int32_t l, numstd_vec r, Target t)
{
    numstd_check_natural(l);
    const int32_t q = len(r);
    return entry(r, q, t, [&](numstd_vec res) {
        int32_t n = std::max(numstd_unsigned_bits(l), q);
        numstd_vec dividend = numstd_nat_to_temp(l, n, 1);
        numstd_vec rem = numstd_temp_vector(1, q);
        if (n == q) {
            numstd_divmod(res, rem, dividend, r, 0);
            if (numstd_meta_count > 0)
                numstd_fill_x(res);
            return;
        }
        // The integer needs more bits than r has, so the quotient is formed at full length and
        // then cut. 100 / "0011" gives 33 = 0100001; the dropped 010 is not all zero, so message
        // 81 is reported and 0001 is kept.
        numstd_vec longq = numstd_temp_vector(2, n);
        numstd_divmod(longq, rem, dividend, r, 0);
        if (numstd_meta_count > 0) {
            numstd_fill_x(res);
            return;
        }
        if (!numstd_numeric_nowarn && !dropped_clean(longq, n - q, 0))
            warn_truncated(t, 81);
        numstd_resize_copy(longq, res.buf, len(res), 0);
    });
}

numstd_vec div_sis(numstd_vec l, int32_t r, Target t)
{
    const int32_t p = len(l);
    return entry(l, p, t, [&](numstd_vec res) {
        // A divisor too wide for l's length is not converted; the quotient is written as '0'
        // without reading l.
        if (std::max(numstd_signed_bits(r), p) > p) {
            fill_zero(res);
            return;
        }
        numstd_vec divisor = numstd_int_to_temp(r, p, 1);
        numstd_div_signed(l, divisor, len(res), res);
    });
}

numstd_vec div_iss(int32_t l, numstd_vec r, Target t)
{
    const int32_t q = len(r);
    return entry(r, q, t, [&](numstd_vec res) {
        int32_t n = std::max(numstd_signed_bits(l), q);
        numstd_vec dividend = numstd_int_to_temp(l, n, 1);
        if (n == q) {
            numstd_div_signed(dividend, r, len(res), res);
            return;
        }
        // The long quotient must avoid temporaries 3, 4 and 5, which numstd_div_signed uses while
        // it writes this one.
        numstd_vec longq = numstd_temp_vector(t.formatted() ? 1 : 2, n);
        numstd_div_signed(dividend, r, n, longq);
        if (numstd_meta_count > 0) {
            numstd_fill_x(res);
            return;
        }
        // Signed cut: the dropped elements must match the sign of what stays. 100 / "0011" gives
        // 00100001; 0010 goes and 0001 stays, so the value changes and message 81 is due.
        if (!numstd_numeric_nowarn && !dropped_clean(longq, n - q, -1))
            warn_truncated(t, 81);
        numstd_resize_copy(longq, res.buf, len(res), 1);
    });
}

numstd_vec rem_uuu(numstd_vec l, numstd_vec r, Target t)
{
    // The remainder is below the divisor, so the result takes r's length, not l's. mod of two
    // unsigned vectors uses this body too.
    return entry(l, pair_length(l, r, len(r)), t, [&](numstd_vec res) {
        numstd_vec quot = numstd_temp_vector(1, len(l));
        numstd_divmod(quot, res, l, r, 0);
        if (numstd_meta_count > 0)
            numstd_fill_x(res);
    });
}

numstd_vec rem_sss(numstd_vec l, numstd_vec r, Target t)
{
    return entry(l, pair_length(l, r, len(r)), t,
                 [&](numstd_vec res) { numstd_rem_signed(l, r, len(res), res); });
}

numstd_vec mod_sss(numstd_vec l, numstd_vec r, Target t)
{
    return entry(l, pair_length(l, r, len(r)), t,
                 [&](numstd_vec res) { numstd_mod_signed(l, r, len(res), res); });
}

// The NATURAL forms hand even a null result to their worker, which decides about message
// 86 itself.
numstd_vec natural_un(numstd_vec l, int32_t v, const char* name, Target t)
{
    // Does not go through entry, which would skip the worker for a null vector.
    numstd_entry_prologue(l);
    numstd_vec res = t.dst ? *t.dst : numstd_new_result(len(l));
    numstd_remmod_un(l, v, name, res);
    numstd_entry_epilogue();
    return res;
}

numstd_vec natural_nu(int32_t v, numstd_vec r, const char* name, Target t)
{
    numstd_entry_prologue(r);
    numstd_vec res = t.dst ? *t.dst : numstd_new_result(len(r));
    // A null destination skips the division, but v is still checked so that message 86 does not
    // depend on the destination's length.
    if (len(res) > 0 || !t.dst)
        numstd_remmod_nu(v, r, name, res);
    else
        numstd_check_natural(v);
    numstd_entry_epilogue();
    return res;
}

numstd_vec rem_sis(numstd_vec l, int32_t r, Target t)
{
    const int32_t p = len(l);
    return entry(l, p, t, [&](numstd_vec res) {
        int32_t n = std::max(numstd_signed_bits(r), p);
        if (n == p) {
            numstd_vec divisor = numstd_int_to_temp(r, p, 1);
            numstd_rem_signed(l, divisor, len(res), res);
            return;
        }
        // |r| exceeds every value l can hold: the remainder is l, except for the most
        // negative l against 2^(p-1), which divides it exactly.
        numstd_elem_resize(l, res.buf, len(res), 1);
        // The copy of l doubles as the metavalue check, and it must come before the bit tests
        // below, which look only at bit 0 of each code.
        if (numstd_meta_count > 0) {
            numstd_fill_x(res);
            return;
        }
        // Example with 4 elements: r = 8 needs 5 signed bits, and l = 1000 is -8, so the remainder
        // is 0 and not -8. Testing n == p + 1 first keeps the shift small, since it can hold only
        // when r needs exactly one bit more than l has.
        if (n == p + 1 && int64_t{r} == (int64_t{1} << (p - 1)) && (l.buf[0] & 1)) {
            bool rest_zero = true;
            for (int32_t i = 1; i < p && rest_zero; ++i)
                rest_zero = !(l.buf[i] & 1);
            if (rest_zero)
                fill_zero(res);
        }
    });
}

numstd_vec rem_iss(int32_t l, numstd_vec r, Target t)
{
    const int32_t q = len(r);
    return entry(r, q, t, [&](numstd_vec res) {
        // The dividend is widened to hold all of l, while the remainder can go straight to res
        // because its magnitude is below that of r.
        int32_t n = std::max(numstd_signed_bits(l), q);
        numstd_vec dividend = numstd_int_to_temp(l, n, 1);
        numstd_rem_signed(dividend, r, len(res), res);
    });
}

numstd_vec mod_sis(numstd_vec l, int32_t r, Target t)
{
    const int32_t p = len(l);
    return entry(l, p, t, [&](numstd_vec res) {
        int32_t n = std::max(numstd_signed_bits(r), p);
        numstd_vec divisor = numstd_int_to_temp(r, n, 1);
        if (n == p) {
            numstd_mod_signed(l, divisor, len(res), res);
            return;
        }
        // Unlike rem, mod can return a value near the divisor, which may not fit l's length, so it
        // is formed at n elements. For l = "1111" and r = 20 the result is -1 + 20 = 19 = 010011;
        // dropping 01 changes the value, so a warning is given and 0011 is kept.
        numstd_vec longm = numstd_temp_vector(1, n);
        numstd_mod_signed(l, divisor, n, longm);
        if (numstd_meta_count > 0) {
            numstd_fill_x(res);
            return;
        }
        if (!numstd_numeric_nowarn && !dropped_clean(longm, n - p, -1))
            warn_truncated(t, numstd_bit_mode ? 82 : 83);
        numstd_resize_copy(longm, res.buf, len(res), 1);
    });
}

numstd_vec mod_iss(int32_t l, numstd_vec r, Target t)
{
    const int32_t q = len(r);
    return entry(r, q, t, [&](numstd_vec res) {
        // No truncation check is needed, as the result lies between 0 and r: 100 mod "1101" (-3)
        // is 1 - 3 = -2, or 1110.
        int32_t n = std::max(numstd_signed_bits(l), q);
        numstd_vec dividend = numstd_int_to_temp(l, n, 1);
        numstd_mod_signed(dividend, r, len(res), res);
    });
}

constexpr Target kNew{nullptr};

}  // namespace

numstd_vec numstd_div_uuu(numstd_vec l, numstd_vec r) { return div_uuu(l, r, kNew); }
numstd_vec numstd_div_sss(numstd_vec l, numstd_vec r) { return div_sss(l, r, kNew); }
numstd_vec numstd_div_unu(numstd_vec l, int32_t r) { return div_unu(l, r, kNew); }
numstd_vec numstd_div_nuu(int32_t l, numstd_vec r) { return div_nuu(l, r, kNew); }
numstd_vec numstd_div_sis(numstd_vec l, int32_t r) { return div_sis(l, r, kNew); }
numstd_vec numstd_div_iss(int32_t l, numstd_vec r) { return div_iss(l, r, kNew); }
numstd_vec numstd_rem_uuu(numstd_vec l, numstd_vec r) { return rem_uuu(l, r, kNew); }
// For unsigned operands mod equals rem, so both names share one body.
numstd_vec numstd_mod_uuu(numstd_vec l, numstd_vec r) { return rem_uuu(l, r, kNew); }
numstd_vec numstd_rem_sss(numstd_vec l, numstd_vec r) { return rem_sss(l, r, kNew); }
numstd_vec numstd_mod_sss(numstd_vec l, numstd_vec r) { return mod_sss(l, r, kNew); }
// The name string travels down to the worker, which ignores it; it has no effect on the result or
// the messages.
numstd_vec numstd_rem_unu(numstd_vec l, int32_t r) { return natural_un(l, r, "numstd_rem_unu", kNew); }
numstd_vec numstd_mod_unu(numstd_vec l, int32_t r) { return natural_un(l, r, "numstd_mod_unu", kNew); }
numstd_vec numstd_rem_nuu(int32_t l, numstd_vec r) { return natural_nu(l, r, "numstd_rem_nuu", kNew); }
numstd_vec numstd_mod_nuu(int32_t l, numstd_vec r) { return natural_nu(l, r, "numstd_mod_nuu", kNew); }
numstd_vec numstd_rem_sis(numstd_vec l, int32_t r) { return rem_sis(l, r, kNew); }
numstd_vec numstd_rem_iss(int32_t l, numstd_vec r) { return rem_iss(l, r, kNew); }
numstd_vec numstd_mod_sis(numstd_vec l, int32_t r) { return mod_sis(l, r, kNew); }
numstd_vec numstd_mod_iss(int32_t l, numstd_vec r) { return mod_iss(l, r, kNew); }

// d is a by-value descriptor, so &d is valid until the return, and what comes back is a copy
// describing the same buffer.
numstd_vec numstd_div_uuuA(numstd_vec l, numstd_vec r, numstd_vec d) { return div_uuu(l, r, {&d}); }
numstd_vec numstd_div_sssA(numstd_vec l, numstd_vec r, numstd_vec d) { return div_sss(l, r, {&d}); }
numstd_vec numstd_div_unuA(numstd_vec l, int32_t r, numstd_vec d) { return div_unu(l, r, {&d}); }
numstd_vec numstd_div_nuuA(int32_t l, numstd_vec r, numstd_vec d) { return div_nuu(l, r, {&d}); }
numstd_vec numstd_div_sisA(numstd_vec l, int32_t r, numstd_vec d) { return div_sis(l, r, {&d}); }
numstd_vec numstd_div_issA(int32_t l, numstd_vec r, numstd_vec d) { return div_iss(l, r, {&d}); }
numstd_vec numstd_rem_uuuA(numstd_vec l, numstd_vec r, numstd_vec d) { return rem_uuu(l, r, {&d}); }
numstd_vec numstd_mod_uuuA(numstd_vec l, numstd_vec r, numstd_vec d) { return rem_uuu(l, r, {&d}); }
numstd_vec numstd_rem_sssA(numstd_vec l, numstd_vec r, numstd_vec d) { return rem_sss(l, r, {&d}); }
numstd_vec numstd_mod_sssA(numstd_vec l, numstd_vec r, numstd_vec d) { return mod_sss(l, r, {&d}); }
numstd_vec numstd_rem_unuA(numstd_vec l, int32_t r, numstd_vec d)
{
    return natural_un(l, r, "numstd_rem_unu", {&d});
}
numstd_vec numstd_mod_unuA(numstd_vec l, int32_t r, numstd_vec d)
{
    return natural_un(l, r, "numstd_mod_unuA", {&d});
}
numstd_vec numstd_rem_nuuA(int32_t l, numstd_vec r, numstd_vec d)
{
    return natural_nu(l, r, "numstd_rem_nuu", {&d});
}
numstd_vec numstd_mod_nuuA(int32_t l, numstd_vec r, numstd_vec d)
{
    return natural_nu(l, r, "numstd_mod_nuuA", {&d});
}
numstd_vec numstd_rem_sisA(numstd_vec l, int32_t r, numstd_vec d) { return rem_sis(l, r, {&d}); }
numstd_vec numstd_rem_issA(int32_t l, numstd_vec r, numstd_vec d) { return rem_iss(l, r, {&d}); }
numstd_vec numstd_mod_sisA(numstd_vec l, int32_t r, numstd_vec d) { return mod_sis(l, r, {&d}); }
numstd_vec numstd_mod_issA(int32_t l, numstd_vec r, numstd_vec d) { return mod_iss(l, r, {&d}); }
