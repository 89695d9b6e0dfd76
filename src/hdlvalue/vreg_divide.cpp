// Division, modulo and power over four-state and two-state values.
//
// Both forms share one word-level core: up to 128 bits it is native unsigned arithmetic
// on the magnitudes (so the most negative value over -1 wraps instead of trapping); above
// that it is the bitwise restoring division over the divisor's words and
// square-and-multiply over the temporaries stack. Four-state operands are checked for
// unknown bits and then copied to words, which costs one pass next to the division.
#include "hdlvalue/vreg_divide.h"

#include <cmath>
#include <cstring>

#include "hdlvalue/vbit.h"
#include "hdlvalue/vbit_logic.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_arith.h"
#include "hdlvalue/vreg_convert.h"
#include "hdlvalue/vreg_temp.h"
#include "types/type_desc.h"

namespace {

constexpr uint32_t kOnes = ~uint32_t{0};

// The n >= 64 case is split off because shifting a 64-bit value by 64 is undefined in C++. For n =
// 5 the result is 0x1F, and for n = 0 it is 0.
uint64_t mask64(uint32_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// Low min(n, 64) bits of a value whose words sit `stride` apart (1 words, 2 pairs).
uint64_t load64(const uint32_t* v, size_t stride, uint32_t n)
{
    // The second word is read only when n > 32, so a one-word operand is never read past its end.
    uint64_t r = v[0];
    if (n > 32)
        r |= uint64_t{v[stride]} << 32;
    return r & mask64(n);
}

// Writes the low n bits of x in the layout load64 reads. With stride 2 the odd word of each pair
// is cleared, which marks the bits as known. For n up to 32 only the first word or pair is
// touched.
void store64(uint32_t* v, size_t stride, uint32_t n, uint64_t x)
{
    x &= mask64(n);
    v[0] = static_cast<uint32_t>(x);
    if (stride == 2)
        v[1] = 0;
    if (n > 32) {
        v[stride] = static_cast<uint32_t>(x >> 32);
        if (stride == 2)
            v[3] = 0;
    }
}

// A (low, high) word pair with the high word masked to n - 32 bits (0 up to 32).
void put_pair(uint32_t* out, uint32_t n, uint64_t v)
{
    // Both words are written whatever n is, so out needs room for two words even when the value
    // fits in one.
    out[0] = static_cast<uint32_t>(v);
    out[1] = n <= 32 ? 0 : static_cast<uint32_t>(v >> 32) & vl_top_mask(n - 32);
}

// Needs 1 <= n <= 64, since n = 0 would make the shift count wrap.
bool negative64(uint64_t x, uint32_t n) { return (x >> (n - 1)) & 1; }

// Signed or unsigned quotient and remainder of n-bit (n <= 64) values, y not 0. Computed
// on unsigned magnitudes: -2^(n-1) / -1 wraps to itself and % -1 gives 0.
void divmod64(uint64_t* q, uint64_t* r, uint32_t n, uint64_t x, uint64_t y, bool sgn)
{
    // Both operands must already be masked to n bits, as load64 leaves them. Division truncates
    // toward zero and the remainder takes the dividend's sign. With n = 8 and -7 / 2, x is 0xF9,
    // the magnitudes 7 and 2 give 3 and 1, and the results are negated to 0xFD (-3) and 0xFF (-1).
    bool xneg = sgn && negative64(x, n), yneg = sgn && negative64(y, n);
    uint64_t m = mask64(n);
    uint64_t xm = xneg ? (0 - x) & m : x, ym = yneg ? (0 - y) & m : y;
    uint64_t uq = xm / ym, ur = xm % ym;
    *q = (xneg != yneg ? 0 - uq : uq) & m;
    *r = (xneg ? 0 - ur : ur) & m;
}

// 65 to 128 bits: the compiler's 128-bit division, same results as the long division.
__extension__ typedef unsigned __int128 u128;

// As in mask64, a shift by the full 128 bits is undefined, so that width gets its own branch.
u128 mask128(uint32_t n) { return n >= 128 ? ~u128{0} : (u128{1} << n) - 1; }

// Assembles the value from the top word down, each step moving the earlier words up by 32 bits,
// then drops whatever the top word holds above bit n - 1.
u128 load128(const uint32_t* v, size_t stride, uint32_t n)
{
    u128 r = 0;
    for (size_t i = vl_words(n); i-- > 0;)
        r = (r << 32) | v[stride * i];
    return r & mask128(n);
}

// The operands have been loaded into x before this writes, so v may be the same storage as either
// operand of the division.
void store128(uint32_t* v, size_t stride, uint32_t n, u128 x)
{
    x &= mask128(n);
    for (size_t i = 0; i < vl_words(n); ++i, x >>= 32) {
        v[stride * i] = static_cast<uint32_t>(x);
        if (stride == 2)
            v[2 * i + 1] = 0;
    }
}

// Same sign handling as divmod64. Negating -2^(n-1) gives 2^(n-1) again, which is the right
// magnitude once read as unsigned, so the most negative value needs no special case.
void divmod128(u128* q, u128* r, uint32_t n, u128 x, u128 y, bool sgn)
{
    bool xneg = sgn && ((x >> (n - 1)) & 1), yneg = sgn && ((y >> (n - 1)) & 1);
    u128 m = mask128(n);
    u128 xm = xneg ? (0 - x) & m : x, ym = yneg ? (0 - y) & m : y;
    u128 uq = xm / ym, ur = xm % ym;
    *q = (xneg != yneg ? 0 - uq : uq) & m;
    *r = (xneg ? 0 - ur : ur) & m;
}

// Whole words are tested, so stray bits above the width in the top word would make a zero value
// look nonzero.
bool words_zero(const uint32_t* v, size_t nw)
{
    for (size_t i = 0; i < nw; ++i)
        if (v[i])
            return false;
    return true;
}

// The sign bit of an n-bit word value; n must be at least 1. For n = 70 it is bit 5 of word 2.
bool top_bit(const uint32_t* v, uint32_t n) { return (v[(n - 1) / 32] >> ((n - 1) % 32)) & 1; }

int highest_bit(uint32_t w) { return 31 - count_leading_zeros(w); }

// Highest set bit of an n-bit word value (bits above n ignored); -1 when it is 0.
int64_t highest_set_bit(const uint32_t* v, uint32_t n)
{
    // Scans from the top word and stops at the first nonzero one. With n = 70 and only bit 65 set,
    // word 2 holds 2 and the result is 64 + 1 = 65.
    for (size_t i = vl_words(n); i-- > 0;) {
        uint32_t w = i + 1 == vl_words(n) ? v[i] & vl_top_mask(n) : v[i];
        if (w)
            return 32 * int64_t(i) + highest_bit(w);
    }
    return -1;
}

// Quotient (q) and/or remainder (r) of n-bit words (n > 64), y not 0. Either output may
// alias an operand: results are built in the scratch buffers and copied last.
void divmod_wide(uint32_t* q, uint32_t* r, const type_desc* td, const uint32_t* x, const uint32_t* y)
{
    uint32_t n = td->width;
    size_t nw = vl_words(n);
    bool sgn = td_flag(td, TDF_SIGNED);
    // Signs are taken from the operands before anything is written. The rest works on magnitudes,
    // and the signs are put back on the results just before the copies out.
    bool xneg = sgn && top_bit(x, n), yneg = sgn && top_bit(y, n);
    const uint32_t* xm = x;
    const uint32_t* ym = y;
    if (xneg) {
        // The magnitude goes to a scratch buffer because x belongs to the caller and is const.
        uint32_t* d = vbit_scratch_dividend(nw);
        vbit_negate(d, n, x);
        xm = d;
    }
    if (yneg) {
        uint32_t* d = vbit_scratch_divisor(nw);
        vbit_negate(d, n, y);
        ym = d;
    }
    // vbit_long_divide obtains its work buffers through these same two calls, which is why it
    // compares pointers before copying its results out.
    uint32_t* qt = vbit_scratch_quotient(nw);
    uint32_t* rt = vbit_scratch_division_result(nw);
    // The bit trick w & (w - 1) is 0 for a power of two but also for 0, so it relies on y not
    // being 0. For a divisor of 8, k is 3: the quotient is the dividend from bit 3 up and the
    // remainder is its low word & 7.
    if (words_zero(ym + 1, nw - 1) && (ym[0] & (ym[0] - 1)) == 0) {
        // A one-word power of two 2^k: a shift and a mask.
        int k = highest_bit(ym[0]);
        if (q)
            vbit_slice(qt, xm, n, k, n);
        if (r) {
            std::memset(rt, 0, 4 * nw);
            rt[0] = xm[0] & (ym[0] - 1);
        }
    } else {
        // The remainder buffer is always passed, while a null quotient just skips the copy; the
        // division produces both in any case.
        vbit_long_divide(q ? qt : nullptr, rt, td, xm, ym);
    }
    if (q) {
        // The quotient is negative only when the signs differ, whereas the remainder below follows
        // the dividend alone, so that q * y + r gives x back.
        if (xneg != yneg)
            vbit_negate(qt, n, qt);
        std::memcpy(q, qt, 4 * nw);
    }
    if (r) {
        if (xneg)
            vbit_negate(rt, n, rt);
        std::memcpy(r, rt, 4 * nw);
    }
}

// Four-state pairs: true (result set to X) when an operand has unknown bits or the divisor
// is 0.
bool four_state_unknown(uint32_t* res, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    // A single unknown bit in either operand makes the whole result X, even when the other bits
    // would settle it. Writing res at once is fine when it aliases an operand, because nothing is
    // read afterwards. Divisor words are tested whole, so bits above n must be 0.
    size_t nw = vl_words(n);
    bool zero = true;
    for (size_t i = 0; i < nw; ++i) {
        if (x[2 * i + 1] | y[2 * i + 1]) {
            vl_set_x(res, n);
            return true;
        }
        if (y[2 * i])
            zero = false;
    }
    if (zero)
        vl_set_x(res, n);
    return zero;
}

// Keeps only the even words, so any X or Z marking is lost; a caller that cares has to test for
// unknown bits first.
void pairs_to_words(uint32_t* w, const uint32_t* p, size_t nw)
{
    for (size_t i = 0; i < nw; ++i)
        w[i] = p[2 * i];
}

void words_to_pairs(uint32_t* p, const uint32_t* w, size_t nw)
{
    // Running from the top down lets p and w be the same buffer: pair i lands at words 2i and 2i +
    // 1, which no lower index still has to read.
    for (size_t i = nw; i-- > 0;) {
        p[2 * i] = w[i];
        p[2 * i + 1] = 0;
    }
}

enum class Div { Quotient, Remainder };

// Handles reals and the full pair form; compact operands must be unpacked first, as divmod_front
// does. Integers take one of three routes by width: up to 64 bits, up to 128, and the
// scratch-buffer division above that.
void four_divmod(void* res, const type_desc* td, const void* xv, const void* yv, Div what)
{
    // Reals leave before the zero-divisor test, so a real division by 0 follows floating-point
    // rules and never yields X. std::fmod, like the integer remainder, takes the dividend's sign.
    if (vl_is_real_kind(td)) {
        double a = vl_read_real(xv, td), b = vl_read_real(yv, td);
        vl_write_real(res, td, what == Div::Quotient ? a / b : std::fmod(a, b));
        return;
    }
    uint32_t n = td->width;
    if (n == 0)
        return;
    auto* r = static_cast<uint32_t*>(res);
    auto* x = static_cast<const uint32_t*>(xv);
    auto* y = static_cast<const uint32_t*>(yv);
    // This must come before every division below, as it is the only thing that keeps a zero
    // divisor away from them.
    if (four_state_unknown(r, n, x, y))
        return;
    bool sgn = td_flag(td, TDF_SIGNED);
    if (n <= 64) {
        uint64_t q, m;
        divmod64(&q, &m, n, load64(x, 2, n), load64(y, 2, n), sgn);
        store64(r, 2, n, what == Div::Quotient ? q : m);
        return;
    }
    if (n <= 128) {
        u128 q, m;
        divmod128(&q, &m, n, load128(x, 2, n), load128(y, 2, n), sgn);
        store128(r, 2, n, what == Div::Quotient ? q : m);
        return;
    }
    vl_temp_scope scope;
    size_t nw = vl_words(n);
    uint32_t* xw = vl_push_reg_temp(n);
    uint32_t* yw = vl_push_reg_temp(n);
    pairs_to_words(xw, x, nw);
    pairs_to_words(yw, y, nw);
    // The result replaces the dividend copy in xw, which divmod_wide allows because it copies its
    // outputs last.
    if (what == Div::Quotient)
        divmod_wide(xw, nullptr, td, xw, yw);
    else
        divmod_wide(nullptr, xw, td, xw, yw);
    words_to_pairs(r, xw, nw);
}

void two_divmod(uint32_t* r, const type_desc* td, const uint32_t* x, const uint32_t* y, Div what)
{
    if (vl_is_real_kind(td)) {
        double a = vl_read_real(x, td), b = vl_read_real(y, td);
        vl_write_real(r, td, what == Div::Quotient ? a / b : std::fmod(a, b));
        return;
    }
    uint32_t n = td->width;
    if (n == 0)
        return;
    size_t nw = vl_words(n);
    // Two-state values have no X, so a zero divisor gives all ones for the quotient and the
    // remainder alike: in 8 bits both 5 / 0 and 5 % 0 are 0xFF.
    if (words_zero(y, nw)) {
        vbit_fill(r, n, 1);
        return;
    }
    bool sgn = td_flag(td, TDF_SIGNED);
    if (n <= 64) {
        uint64_t q, m;
        divmod64(&q, &m, n, load64(x, 1, n), load64(y, 1, n), sgn);
        store64(r, 1, n, what == Div::Quotient ? q : m);
        return;
    }
    if (n <= 128) {
        u128 q, m;
        divmod128(&q, &m, n, load128(x, 1, n), load128(y, 1, n), sgn);
        store128(r, 1, n, what == Div::Quotient ? q : m);
        return;
    }
    // No temporaries are needed here: the operands are already plain words and r may alias them.
    if (what == Div::Quotient)
        divmod_wide(r, nullptr, td, x, y);
    else
        divmod_wide(nullptr, r, td, x, y);
}

// A descriptor of the same kind, width and signedness in full (not compact) form.
type_desc full_form(const type_desc* td)
{
    // The range is built as width - 1 down to 0, so an 8-bit compact type becomes a full vector
    // with bounds 7 and 0, whatever bounds the original had.
    type_desc f{};
    td_init_vector(&f, td_is_two_state(td) ? TD_BIT : TD_REG, td_flag(td, TDF_SIGNED) ? 1 : 0,
                   static_cast<int32_t>(td->width) - 1, 0);
    return f;
}

// Picks the routine from the descriptor. Reals are tested first, so the compact and two-state
// checks below only see integer kinds.
void divmod_front(void* r, const type_desc* td, const void* x, const void* y, Div what)
{
    if (vl_is_real_kind(td)) {
        four_divmod(r, td, x, y, what);
        return;
    }
    if (vl_is_compact(td)) {
        // Compact operands are unpacked into pairs, divided under a full-form descriptor of the
        // same width and sign, and packed again. A two-state division uses just the a word of each
        // pair.
        vl_pair px, py, pr{0, 0};
        vl_load_compact(&px, x, td);
        vl_load_compact(&py, y, td);
        type_desc f = full_form(td);
        if (td_is_two_state(td))
            two_divmod(&pr.a, &f, &px.a, &py.a, what);
        else
            four_divmod(&pr, &f, &px, &py, what);
        // Storing last, from a local pair, means r may be the same object as x or y.
        vl_store_compact(r, td, pr);
        return;
    }
    if (td_is_two_state(td))
        two_divmod(static_cast<uint32_t*>(r), td, static_cast<const uint32_t*>(x),
                   static_cast<const uint32_t*>(y), what);
    else
        four_divmod(r, td, x, y, what);
}

// ---------------------------------------------------------------------------------------
// Power
// ---------------------------------------------------------------------------------------

// The exponent as a 32-bit integer: false when it has unknown bits; out-of-range values
// clamp to the int32 limits.
bool read_exponent(int32_t* e, const void* y, const type_desc* y_td)
{
    // A clamped exponent keeps its sign, and the sign is what power_case tests to tell a
    // reciprocal from a product.
    int s = vl_to_int32(e, y, y_td);
    if (s == 1)
        return false;
    if (s == 2)
        *e = 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so the limit cannot be
    // spelled as a negated int literal.
    if (s == 3)
        *e = -2147483647 - 1;
    return true;
}

void set_one(uint32_t* w, uint32_t n)
{
    std::memset(w, 0, 4 * vl_words(n));
    w[0] = 1;
}

// dst = base ** e mod 2^n over words, e > 0. dst may alias base.
void power_words(uint32_t* dst, uint32_t n, const uint32_t* base, uint32_t e)
{
    size_t nw = vl_words(n);
    if (n <= 64) {
        // Products wrap modulo 2^64, which leaves the low n bits correct, and store64 masks off
        // the rest. For e = 13 (binary 1101) acc starts as b, skips b^2, takes b^4 to reach b^5,
        // then b^8 to reach b^13.
        uint64_t b = load64(base, 1, n), acc = (e & 1) ? b : 1;
        while (e >>= 1) {
            b *= b;
            if (e & 1)
                acc *= b;
        }
        store64(dst, 1, n, acc);
        return;
    }
    vl_temp_scope scope;
    uint32_t* sq = vl_push_reg_temp(n);
    uint32_t* acc = vl_push_reg_temp(n);
    // The base is copied before the loop and dst is written only after it, which is what allows
    // the two to overlap. Signedness does not matter, as two's complement products agree modulo
    // 2^n.
    std::memcpy(sq, base, 4 * nw);
    if (e & 1)
        std::memcpy(acc, base, 4 * nw);
    else
        set_one(acc, n);
    while (e >>= 1) {
        vbit_multiply(sq, n, sq, sq);
        if (e & 1)
            vbit_multiply(acc, n, acc, sq);
    }
    std::memcpy(dst, acc, 4 * nw);
}

// The shared rule table once base (status sb, value p) and exponent e are known. Returns
// false when square-and-multiply must run (e > 0); sets *unknown for 0 ** -k in
// four-state.
enum class PowerCase { Zero, One, AllOnes, PowerOfTwo, Multiply, Unknown };

// The order of the tests carries the rules. 0 to a negative power is caught first, then e == 0
// makes 0 ** 0 equal 1, and 1 and -1 are settled before negative exponents become 0. So 2 ** -1,
// being 0.5, truncates to 0, while (-1) ** -3 is still -1.
PowerCase power_case(int sb, int32_t p, int32_t e, bool four_state)
{
    if (sb == 0) {
        if (p == 0 && e < 0)
            return four_state ? PowerCase::Unknown : PowerCase::Zero;
        if (e == 0 || p == 1)
            return PowerCase::One;
        if (p == -1)
            return (e & 1) ? PowerCase::AllOnes : PowerCase::One;
        if (e < 0 || p == 0)
            return PowerCase::Zero;
        // A power of two needs one bit set and no multiplication. With e = 1 the base itself is
        // the answer, and the general path returns it without entering its loop.
        if (p == 2 && e > 1)
            return PowerCase::PowerOfTwo;
        return PowerCase::Multiply;
    }
    // A base too large for 32 bits is above 1 in magnitude: a negative exponent gives 0
    // (the square-and-multiply loop would never end on it).
    if (e == 0)
        return PowerCase::One;
    if (e < 0)
        return PowerCase::Zero;
    return PowerCase::Multiply;
}

// Fills words for every case but Unknown.
void power_result(uint32_t* dst, uint32_t n, const uint32_t* base, int32_t e, PowerCase c)
{
    // dst may be the base itself, as in vl_power: only the Multiply case reads base, and
    // power_words accepts that overlap.
    size_t nw = vl_words(n);
    switch (c) {
    case PowerCase::Zero:
    case PowerCase::Unknown: std::memset(dst, 0, 4 * nw); break;
    case PowerCase::One: set_one(dst, n); break;
    case PowerCase::AllOnes: vbit_fill(dst, n, 1); break;
    case PowerCase::PowerOfTwo:
        std::memset(dst, 0, 4 * nw);
        // From e = n upward the single bit lies outside the result, so the value modulo 2^n is 0.
        // With n = 70 and e = 65, word 2 becomes 2; the test also keeps the index inside dst.
        if (static_cast<uint32_t>(e) < n)
            dst[e / 32] = uint32_t{1} << (e % 32);
        break;
    case PowerCase::Multiply: power_words(dst, n, base, static_cast<uint32_t>(e)); break;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Four-state
// ---------------------------------------------------------------------------------------

void vl_divide(void* r, const type_desc* td, const void* x, const void* y)
{
    four_divmod(r, td, x, y, Div::Quotient);
}
// For signed types the result has the dividend's sign: -7 % 2 is -1 and 7 % -2 is 1.
void vl_modulo(void* r, const type_desc* td, const void* x, const void* y)
{
    four_divmod(r, td, x, y, Div::Remainder);
}
// Goes through divmod_front and so accepts compact and two-state descriptors, while vl_divide
// treats every non-real operand as full pairs.
void vl_divide_value(void* r, const type_desc* td, const void* x, const void* y)
{
    divmod_front(r, td, x, y, Div::Quotient);
}
void vl_modulo_value(void* r, const type_desc* td, const void* x, const void* y)
{
    divmod_front(r, td, x, y, Div::Remainder);
}

// Always signed, with bit n - 1 as the sign, since no descriptor is passed. A width of 0 or above
// 64 leaves r untouched.
void vl_divide64(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    if (n == 0 || n > 64)
        return;
    if (four_state_unknown(r, n, x, y))
        return;
    uint64_t q, m;
    divmod64(&q, &m, n, load64(x, 2, n), load64(y, 2, n), true);
    store64(r, 2, n, q);
}

void vl_divide64_unsigned(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    if (n == 0 || n > 64)
        return;
    if (four_state_unknown(r, n, x, y))
        return;
    // The loads are already masked to n bits and the divisor is known to be nonzero here, so a
    // plain unsigned division is enough.
    store64(r, 2, n, load64(x, 2, n) / load64(y, 2, n));
}

// One step of restoring division on the even words of pairs: shifts the remainder left by one,
// brings in the next dividend bit, and subtracts the divisor if it fits. The return value is the
// quotient bit. With divisor 5, remainder 3 and bit 0 becomes 6, leaving 1 and returning 1;
// remainder 2 becomes 4 and returns 0.
int vl_shift_subtract(uint32_t* remainder, const uint32_t* divisor, uint32_t bit, uint32_t words)
{
    uint32_t carry = bit & 1;
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t w = remainder[2 * i];
        remainder[2 * i] = (w << 1) | carry;
        carry = w >> 31;
    }
    // A bit shifted out of the top word means the true remainder exceeds any divisor of this size,
    // so the comparison is skipped and the final borrow of the subtraction cancels that bit.
    if (!carry) {
        for (uint32_t i = words; i-- > 0;) {
            if (remainder[2 * i] == divisor[2 * i])
                continue;
            if (remainder[2 * i] < divisor[2 * i])
                return 0;
            break;
        }
    }
    uint64_t borrow = 0;
    for (uint32_t i = 0; i < words; ++i) {
        uint64_t t = uint64_t{remainder[2 * i]} - divisor[2 * i] - borrow;
        remainder[2 * i] = static_cast<uint32_t>(t);
        // When the 64-bit difference goes below zero it wraps, and bit 32 is then set, which is
        // the borrow for the next word.
        borrow = (t >> 32) & 1;
    }
    return 1;
}

// Unsigned division of pairs through word copies, so q and rem may overlap the operands and either
// may be null. Returns 1 when the quotient is 0, and also for zero width or a zero divisor, where
// the outputs are left unwritten.
int vl_long_divide(uint32_t* q, uint32_t* rem, const type_desc* td, const uint32_t* x, const uint32_t* y)
{
    uint32_t n = td->width;
    if (n == 0)
        return 1;
    size_t nw = vl_words(n);
    vl_temp_scope scope;
    uint32_t* xw = vl_push_reg_temp(n);
    uint32_t* yw = vl_push_reg_temp(n);
    uint32_t* qw = vl_push_reg_temp(n);
    uint32_t* rw = vl_push_reg_temp(n);
    pairs_to_words(xw, x, nw);
    pairs_to_words(yw, y, nw);
    if (words_zero(yw, nw))
        return 1;
    int zero = vbit_long_divide(qw, rw, td, xw, yw);
    if (q)
        words_to_pairs(q, qw, nw);
    if (rem)
        words_to_pairs(rem, rw, nw);
    return zero;
}

void vl_power(void* r, uint32_t n, const void* x, const void* y, const type_desc* x_td, const type_desc* y_td)
{
    if (n == 0) {
        // Width 0 stands for a real result here: r receives the 8 bytes of a double.
        double base = vl_is_real_kind(x_td) ? vl_read_real(x, x_td) : vl_to_real(x, x_td);
        double ex = vl_to_real(y, y_td);
        double out = std::pow(base, ex);
        std::memcpy(r, &out, 8);
        return;
    }
    auto* rp = static_cast<uint32_t*>(r);
    int32_t p = 0, e = 0;
    int sb = vl_to_int32(&p, x, x_td);
    // Unknown bits are tested before any rule of power_case, so an X base gives X even with
    // exponent 0.
    if (sb == 1 || !read_exponent(&e, y, y_td)) {
        vl_set_x(rp, n);
        return;
    }
    PowerCase c = power_case(sb, p, e, true);
    if (c == PowerCase::Unknown) {
        vl_set_x(rp, n);
        return;
    }
    vl_temp_scope scope;
    size_t nw = vl_words(n);
    uint32_t* w = vl_push_reg_temp(n);
    // Reads as many pairs as the result has, so the base must be stored at least that wide.
    pairs_to_words(w, static_cast<const uint32_t*>(x), nw);
    // Bits above n of a base read through a wider descriptor do not take part.
    w[nw - 1] &= vl_top_mask(n);
    power_result(w, n, w, e, c);
    words_to_pairs(rp, w, nw);
}

void vl_power_value(void* r, const type_desc* td, const void* x, const type_desc* x_td, const void* y,
                    const type_desc* y_td)
{
    // The result type decides: with a real target, integer operands are converted and std::pow
    // does the work.
    if (vl_is_real_kind(td)) {
        double base = vl_is_real_kind(x_td) ? vl_read_real(x, x_td) : vl_to_real(x, x_td);
        vl_write_real(r, td, std::pow(base, vl_to_real(y, y_td)));
        return;
    }
    uint32_t n = td->width;
    if (n == 0)
        return;
    // The state count of the result type selects the routine, and they differ on 0 to a negative
    // power and on unknown exponents: vbit_power yields 0 where vl_power yields X.
    bool two = td_is_two_state(td);
    if (vl_is_compact(td) || vl_is_compact(x_td)) {
        // One pair (or word) at most: work on a full-form copy of the base.
        vl_pair px{0, 0}, pr{0, 0};
        if (vl_is_compact(x_td))
            vl_load_compact(&px, x, x_td);
        else if (td_is_two_state(x_td))
            px.a = *static_cast<const uint32_t*>(x);
        else
            std::memcpy(&px, x, sizeof px);
        type_desc fx = full_form(x_td);
        if (two)
            vbit_power(&pr.a, n, &px.a, y, &fx, y_td);
        else
            vl_power(&pr, n, &px, y, &fx, y_td);
        if (vl_is_compact(td))
            vl_store_compact(r, td, pr);
        else if (two)
            *static_cast<uint32_t*>(r) = pr.a;
        else
            std::memcpy(r, &pr, sizeof pr);
        return;
    }
    if (two)
        vbit_power(static_cast<uint32_t*>(r), n, static_cast<const uint32_t*>(x), y, x_td, y_td);
    else
        vl_power(r, n, x, y, x_td, y_td);
}

// ---------------------------------------------------------------------------------------
// Two-state
// ---------------------------------------------------------------------------------------

void vbit_divide(uint32_t* dst, const type_desc* td, const uint32_t* x, const uint32_t* y)
{
    two_divmod(dst, td, x, y, Div::Quotient);
}
void vbit_modulus(uint32_t* dst, const type_desc* td, const uint32_t* x, const uint32_t* y)
{
    two_divmod(dst, td, x, y, Div::Remainder);
}

// The same step as vl_shift_subtract on plain words, except that top is the index of the last word
// taking part, not a count. When it returns 0 the remainder stays shifted but is not reduced.
int vbit_divide_step(uint32_t* remainder, const uint32_t* divisor, uint32_t bit, uint32_t top)
{
    uint32_t carry = bit & 1;
    for (uint32_t i = 0; i <= top; ++i) {
        uint32_t w = remainder[i];
        remainder[i] = (w << 1) | carry;
        carry = w >> 31;
    }
    // A bit carried out of the top word means the remainder is above any divisor there.
    if (!carry) {
        for (uint32_t i = top + 1; i-- > 0;) {
            if (remainder[i] == divisor[i])
                continue;
            if (remainder[i] < divisor[i])
                return 0;
            break;
        }
    }
    uint64_t borrow = 0;
    for (uint32_t i = 0; i <= top; ++i) {
        uint64_t t = uint64_t{remainder[i]} - divisor[i] - borrow;
        remainder[i] = static_cast<uint32_t>(t);
        borrow = (t >> 32) & 1;
    }
    return 1;
}

// Unsigned whatever td says, as just its width is used; callers handle signs. y must not be 0.
// Returns 1 when the quotient is 0. The quotient and remainder scratch buffers are cleared before
// x is read, so neither operand may live in them.
int vbit_long_divide(uint32_t* q, uint32_t* rem, const type_desc* td, const uint32_t* x, const uint32_t* y)
{
    uint32_t n = td->width;
    if (n == 0)
        return 1;
    size_t nw = vl_words(n);
    size_t t = nw - 1;
    uint32_t* qw = vbit_scratch_quotient(nw);
    uint32_t* rw = vbit_scratch_division_result(nw);
    std::memset(qw, 0, 4 * nw);
    std::memset(rw, 0, 4 * nw);
    size_t j = t;
    while (j > 0 && y[j] == 0)
        --j;
    int64_t ylen = 32 * int64_t(j) + highest_bit(y[j]) + 1;
    // The shifted remainder can need one bit more than the divisor. If the divisor fills its top
    // word, the next word is included to hold that bit; at the last word there is none, and the
    // carry test in vbit_divide_step covers it.
    if (j < t && (y[j] >> 31))
        ++j;
    int64_t xlen = highest_set_bit(x, n) + 1;
    bool any = false;
    if (ylen > 0 && ylen <= 32 && xlen >= ylen) {
        // A one-word divisor: word by word through 64-bit division (the same quotient and
        // remainder the bit steps give, 32 bits at a time).
        uint64_t r = 0;
        for (size_t i = vl_words(xlen); i-- > 0;) {
            // The running remainder r is below y[0], so cur / y[0] fits in 32 bits. Dividing 2^32
            // by 3, word 1 gives 0 with remainder 1, then word 0 gives 0x55555555 with remainder
            // 1.
            uint64_t cur = (r << 32) | (i + 1 == nw ? x[i] & vl_top_mask(n) : x[i]);
            qw[i] = static_cast<uint32_t>(cur / y[0]);
            r = cur % y[0];
            if (qw[i])
                any = true;
        }
        rw[0] = static_cast<uint32_t>(r);
    } else if (ylen > 0 && xlen >= ylen) {
        // The top ylen - 1 dividend bits are below the divisor whatever they are: they enter
        // the remainder at once, and the bitwise steps start with the next bit.
        int64_t start = xlen - ylen;
        // With a 100-bit dividend and a 40-bit divisor, start is 60: bits 61 to 99 are loaded
        // together and 61 steps remain instead of 100.
        if (ylen > 1)
            vbit_slice(rw, x, n, start + 1, static_cast<uint32_t>(ylen - 1));
        for (int64_t b = start; b >= 0; --b) {
            if (vbit_divide_step(rw, y, (x[b / 32] >> (b % 32)) & 1, static_cast<uint32_t>(j))) {
                qw[b / 32] |= uint32_t{1} << (b % 32);
                any = true;
            }
        }
    } else if (xlen > 0) {
        // The dividend has fewer bits than the divisor, so the quotient stays 0 and the dividend
        // is the remainder. A zero dividend skips this, as both buffers are already 0.
        vbit_slice(rw, x, n, 0, n);
    }
    // divmod_wide may pass the scratch buffers themselves, and memcpy must not be given
    // overlapping ranges.
    if (q && q != qw)
        std::memcpy(q, qw, 4 * nw);
    if (rem && rem != rw)
        std::memcpy(rem, rw, 4 * nw);
    return any ? 0 : 1;
}

// Exponent and base are both read before dst is written, so dst may be the base. An exponent with
// unknown bits gives 0.
void vbit_power(uint32_t* dst, uint32_t n, const uint32_t* base, const void* exponent,
                const type_desc* base_td, const type_desc* exponent_td)
{
    if (n == 0)
        return;
    int32_t b = 0, e = 0;
    if (!read_exponent(&e, exponent, exponent_td)) {
        std::memset(dst, 0, 4 * vl_words(n));
        return;
    }
    int sb = vbit_to_int32(&b, base, base_td);
    power_result(dst, n, base, e, power_case(sb, b, e, false));
    // Keeps the bits above n at 0 whichever case ran, for instance when exponent 1 copied a base
    // with stray high bits.
    dst[vl_words(n) - 1] &= vl_top_mask(n);
}

// Square-and-multiply that stops with 1 once a square or partial product leaves the range from
// lower to upper; a null bound is not tested. For base 3, exponent 5 and upper 100, the squares 9
// and 81 pass, but 3 * 81 = 243 does not, and dst receives 243.
int vbit_power_bounded(uint32_t* dst, uint32_t n, const uint32_t* base, const void* exponent,
                       const type_desc* base_td, const type_desc* exponent_td, const uint32_t* lower,
                       const uint32_t* upper)
{
    if (n == 0)
        return 0;
    size_t nw = vl_words(n);
    int32_t e = 0, b = 0;
    if (!read_exponent(&e, exponent, exponent_td)) {
        std::memset(dst, 0, 4 * nw);
        return 0;
    }
    int sb = vbit_to_int32(&b, base, base_td);
    // dst is overwritten before the base words are read below, so unlike in vbit_power the two
    // must not overlap.
    set_one(dst, n);
    if ((sb == 0 && b == 1) || e == 0)
        return 0;
    if (sb == 0 && b == -1) {
        if (e & 1)
            vbit_fill(dst, n, 1);
        return 0;
    }
    if (vbit_is_zero(base, n) || (e < 0 && td_flag(exponent_td, TDF_SIGNED))) {
        std::memset(dst, 0, 4 * nw);
        return 0;
    }
    int sgn = td_flag(base_td, TDF_SIGNED) ? 1 : 0;
    auto outside = [&](const uint32_t* v) {
        return (lower && vbit_compare(v, lower, n, sgn) < 0) || (upper && vbit_compare(v, upper, n, sgn) > 0);
    };
    vl_temp_scope scope;
    uint32_t* sq = vl_push_reg_temp(n);
    uint32_t* acc = vl_push_reg_temp(n);
    std::memcpy(sq, base, 4 * nw);
    sq[nw - 1] &= vl_top_mask(n);
    if (e & 1)
        std::memcpy(acc, sq, 4 * nw);
    else
        set_one(acc, n);
    // Unsigned, so that shifting right brings in zeros and the loop ends.
    uint32_t ue = static_cast<uint32_t>(e);
    int out = 0;
    while (ue >>= 1) {
        vbit_multiply(sq, n, sq, sq);
        // Each square is worth testing even when its exponent bit is 0, because the highest
        // exponent bit is still ahead or reached now, so the square feeds a later factor.
        if (outside(sq)) {
            out = 1;
            break;
        }
        if (ue & 1) {
            vbit_multiply(acc, n, acc, sq);
            if (outside(acc)) {
                out = 1;
                break;
            }
        }
    }
    std::memcpy(dst, acc, 4 * nw);
    return out;
}

// Unsigned, and both words of each operand take part whatever n is, so high words must be valid. A
// zero divisor gives all ones.
void vbit_divide64(uint32_t* out, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    uint64_t d = load64(y, 1, 64);
    put_pair(out, n, d ? load64(x, 1, 64) / d : ~uint64_t{0});
}

void vbit_divide64_signed(uint32_t* out, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    if (n == 0 || n > 64)
        return;
    // Unlike the unsigned version, operands are cut to n bits first, since the sign is taken from
    // bit n - 1.
    uint64_t yv = load64(y, 1, n);
    if (yv == 0) {
        put_pair(out, n, ~uint64_t{0});
        return;
    }
    uint64_t q, m;
    divmod64(&q, &m, n, load64(x, 1, n), yv, true);
    put_pair(out, n, q);
}

void vbit_modulus64(uint32_t* out, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    // A zero divisor gives all ones here too, not the dividend.
    uint64_t d = load64(y, 1, 64);
    put_pair(out, n, d ? load64(x, 1, 64) % d : ~uint64_t{0});
}

void vbit_divmod64(uint32_t* q, uint32_t* rem, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    // The operands are copied because q is written before the remainder is computed, and q may be
    // the same storage as x or y.
    uint32_t xv[2] = {x[0], x[1]}, yv[2] = {y[0], y[1]};
    vbit_divide64(q, n, xv, yv);
    vbit_modulus64(rem, n, xv, yv);
}
