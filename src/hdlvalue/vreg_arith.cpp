// Four-state and two-state addition, subtraction, negation and multiplication.
#include "hdlvalue/vreg_arith.h"

#include <cstring>

#include "hdlvalue/vbit.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_temp.h"
#include "types/type_desc.h"

namespace {

// Goes through memcpy because p is untyped storage that need not be aligned for a double.
double real_of(const void* p)
{
    double d;
    std::memcpy(&d, p, 8);
    return d;
}
void put_real(void* p, double d) { std::memcpy(p, &d, 8); }

// The test for 64 comes first because shifting a 64-bit value by 64 is undefined; n = 40 gives
// 0xFFFFFFFFFF and n = 0 gives 0.
uint64_t mask64(uint32_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// The high word of a 64-bit form masked to n - 32 bits (n from 33 to 64; 0 at 32 and below).
uint32_t high_mask(uint32_t n) { return n <= 32 ? 0 : vl_top_mask(n - 32); }

// A product as a shift when one factor is a single bit 2^k in its low word.
bool power_of_two_low(uint64_t v, unsigned* k)
{
    // v & (v - 1) clears the lowest set bit, so a nonzero result means a second bit is set. Zero
    // is refused too, since __builtin_ctzll(0) is undefined. For v = 8, 8 & 7 is 0 and k becomes
    // 3.
    if ((v >> 32) != 0 || v == 0 || (v & (v - 1)) != 0)
        return false;
    *k = static_cast<unsigned>(__builtin_ctzll(v));
    return true;
}

// Gives the same low 64 bits as a * b whichever branch runs: 5 times 8 becomes 5 << 3 = 40. k is
// at most 31, so the shift stays in range.
uint64_t product64(uint64_t a, uint64_t b)
{
    unsigned k;
    if (power_of_two_low(b, &k))
        return a << k;
    if (power_of_two_low(a, &k))
        return b << k;
    return a * b;
}

// Word arithmetic over words with a stride (1 two-state, 2 four-state a words).
void add_words(uint32_t* r, size_t stride, size_t nw, const uint32_t* x, const uint32_t* y, bool subtract)
{
    // Subtraction is x + ~y + 1, with the 1 fed in as the first carry. For 5 - 3 in one word, 5 +
    // 0xFFFFFFFC + 1 = 0x100000002, which stores 2 and carries 1.
    uint64_t carry = subtract ? 1 : 0;
    for (size_t i = 0; i < nw; ++i) {
        // The complement is taken in 32 bits before widening; complementing afterwards would set
        // the upper half and spoil the carry.
        uint64_t b = subtract ? uint64_t{~y[stride * i]} : uint64_t{y[stride * i]};
        uint64_t t = uint64_t{x[stride * i]} + b + carry;
        // Both operand words at this index have been read by now, so r may be the same buffer as x
        // or y.
        r[stride * i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
}

// Schoolbook product truncated at nw words; the result may alias an operand.
void multiply_words(uint32_t* r, size_t stride, size_t nw, const uint32_t* x, const uint32_t* y)
{
    uint32_t* acc = vl_push_reg_temp(static_cast<uint32_t>(32 * nw));
    std::memset(acc, 0, 4 * nw);
    for (size_t i = 0; i < nw; ++i) {
        uint64_t xi = x[stride * i];
        if (!xi)
            continue;
        uint64_t carry = 0;
        // Stopping at i + j = nw drops the words above the result, which makes the product modulo
        // 2^(32 * nw).
        for (size_t j = 0; i + j < nw; ++j) {
            // This cannot overflow: (2^32 - 1)^2 plus two addends of at most 2^32 - 1 is at most
            // 2^64 - 1.
            uint64_t t = uint64_t{acc[i + j]} + xi * y[stride * j] + carry;
            acc[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
    }
    // With stride 2 only the a words are written; the b words keep their old contents until
    // finish_four clears them.
    for (size_t i = 0; i < nw; ++i)
        r[stride * i] = acc[i];
    vl_pop_reg_temp();
}

void finish_four(uint32_t* r, uint32_t n)
{
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i)
        r[2 * i + 1] = 0;
    // For n = 70 there are three pairs, so index 4 is the top a word.
    r[2 * nw - 2] &= vl_top_mask(n);
}

enum class Op { Add, Sub, Mul };

void four(void* r, uint32_t n, const void* x, const void* y, Op op)
{
    if (n == 0) {
        double a = real_of(x), b = real_of(y);
        put_real(r, op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b);
        return;
    }
    auto* rw = static_cast<uint32_t*>(r);
    auto* xw = static_cast<const uint32_t*>(x);
    auto* yw = static_cast<const uint32_t*>(y);
    if (n <= 64) {
        // One or two pairs: native arithmetic.
        uint32_t unknown = xw[1] | yw[1];
        // At 32 bits or below only one pair exists, so words 2 and 3 must not be read. The b words
        // are tested whole, so their bits above n have to be 0.
        if (n > 32)
            unknown |= xw[3] | yw[3];
        if (unknown) {
            vl_set_x(rw, n);
            return;
        }
        uint64_t a = xw[0], b = yw[0];
        if (n > 32) {
            a |= uint64_t{xw[2]} << 32;
            b |= uint64_t{yw[2]} << 32;
        }
        // Wrapping modulo 2^64 and then masking gives the result modulo 2^n: 0 - 1 at n = 40
        // stores 0xFFFFFFFF in rw[0] and 0xFF in rw[2].
        uint64_t v = (op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b) & mask64(n);
        rw[0] = static_cast<uint32_t>(v);
        rw[1] = 0;
        if (n > 32) {
            rw[2] = static_cast<uint32_t>(v >> 32);
            rw[3] = 0;
        }
        return;
    }
    // Must come before the word loops, which look at a words only and would treat X or Z bits as
    // plain data.
    if (vl_has_unknown(xw, n) || vl_has_unknown(yw, n)) {
        vl_set_x(rw, n);
        return;
    }
    size_t nw = vl_words(n);
    if (op == Op::Mul)
        multiply_words(rw, 2, nw, xw, yw);
    else
        add_words(rw, 2, nw, xw, yw, op == Op::Sub);
    finish_four(rw, n);
}

void two(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y, Op op)
{
    size_t nw = vl_words(n);
    // Unlike in four(), width 0 does not select doubles here; r is left untouched.
    if (!nw)
        return;
    if (n <= 64) {
        uint64_t a = x[0], b = y[0];
        if (n > 32) {
            a |= uint64_t{x[1]} << 32;
            b |= uint64_t{y[1]} << 32;
        }
        uint64_t v = (op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b) & mask64(n);
        r[0] = static_cast<uint32_t>(v);
        if (n > 32)
            r[1] = static_cast<uint32_t>(v >> 32);
        return;
    }
    if (op == Op::Mul)
        multiply_words(r, 1, nw, x, y);
    else
        add_words(r, 1, nw, x, y, op == Op::Sub);
    r[nw - 1] &= vl_top_mask(n);
}

// Picks the routine by storage form. Reals and compact values are taken out first because their
// storage is not an array of 32-bit words that two() or four() could index.
void front(void* r, const type_desc* td, const void* x, const void* y, Op op)
{
    if (vl_is_real_kind(td)) {
        double a = vl_read_real(x, td), b = vl_read_real(y, td);
        vl_write_real(r, td, op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b);
        return;
    }
    uint32_t n = td->width;
    if (vl_is_compact(td)) {
        vl_pair px, py, pr{0, 0};
        vl_load_compact(&px, x, td);
        vl_load_compact(&py, y, td);
        // A vl_pair holds 32 bits, hence the cap on n. Compact two-state values also pass through
        // here as pairs.
        four(&pr, n > 32 ? 32 : n, &px, &py, op);
        vl_store_compact(r, td, pr);
        return;
    }
    if (td_is_two_state(td)) {
        two(static_cast<uint32_t*>(r), n, static_cast<const uint32_t*>(x), static_cast<const uint32_t*>(y),
            op);
        return;
    }
    four(r, n, x, y, op);
}

}  // namespace

void vl_add(void* r, uint32_t n, const void* x, const void* y) { four(r, n, x, y, Op::Add); }
void vl_subtract(void* r, uint32_t n, const void* x, const void* y) { four(r, n, x, y, Op::Sub); }
void vl_multiply(void* r, uint32_t n, const void* x, const void* y) { four(r, n, x, y, Op::Mul); }

void vl_add64(uint32_t* r, const uint32_t* x, const uint32_t* y)
{
    if ((x[1] | x[3] | y[1] | y[3]) != 0) {
        r[0] = r[1] = r[2] = r[3] = ~0u;
        return;
    }
    // Both operands are read in full before r is written, so r may alias either. The carry crosses
    // the halves: 0xFFFFFFFF + 1 gives r[0] = 0 and r[2] = 1.
    uint64_t s = (uint64_t{x[0]} | uint64_t{x[2]} << 32) + (uint64_t{y[0]} | uint64_t{y[2]} << 32);
    r[0] = static_cast<uint32_t>(s);
    r[1] = 0;
    r[2] = static_cast<uint32_t>(s >> 32);
    r[3] = 0;
}

int vl_zero_or_x(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    if (vl_has_unknown(x, n) || vl_has_unknown(y, n)) {
        vl_set_x(r, n);
        return 1;
    }
    vl_set_zero(r, n);
    return 0;
}

void vl_multiply64(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    if ((x[1] | x[3] | y[1] | y[3]) != 0) {
        r[0] = ~0u;
        r[1] = ~0u;
        // An X bit is 1 in both words, so the a and b high words get the same mask, 0xFF each for
        // n = 40.
        r[2] = high_mask(n);
        r[3] = high_mask(n);
        return;
    }
    uint64_t p = product64(uint64_t{x[0]} | uint64_t{x[2]} << 32, uint64_t{y[0]} | uint64_t{y[2]} << 32);
    r[0] = static_cast<uint32_t>(p);
    r[1] = 0;
    r[2] = static_cast<uint32_t>(p >> 32) & (n < 64 ? high_mask(n) : ~0u);
    r[3] = 0;
}

void vl_multiply64_value(void* r, const type_desc* td, const void* x, const void* y)
{
    uint32_t n = td->width;
    // The 64-bit routines read and write two full words or pairs, so only uncompacted vectors of
    // 33 to 64 bits may reach them; the rest takes the general path.
    if (vl_is_real_kind(td) || n <= 32 || n > 64 || vl_is_compact(td)) {
        front(r, td, x, y, Op::Mul);
        return;
    }
    if (td_is_two_state(td))
        vbit_multiply64(static_cast<uint32_t*>(r), n, static_cast<const uint32_t*>(x),
                        static_cast<const uint32_t*>(y));
    else
        vl_multiply64(static_cast<uint32_t*>(r), n, static_cast<const uint32_t*>(x),
                      static_cast<const uint32_t*>(y));
}

void vl_add_value(void* r, const type_desc* td, const void* x, const void* y) { front(r, td, x, y, Op::Add); }
void vl_subtract_value(void* r, const type_desc* td, const void* x, const void* y)
{
    front(r, td, x, y, Op::Sub);
}
void vl_multiply_value(void* r, const type_desc* td, const void* x, const void* y)
{
    front(r, td, x, y, Op::Mul);
}

void vl_negate_value(void* r, const type_desc* td, const void* x)
{
    if (vl_is_real_kind(td)) {
        vl_write_real(r, td, -vl_read_real(x, td));
        return;
    }
    uint32_t n = td->width;
    if (vl_is_compact(td)) {
        vl_pair p, out{0, 0};
        vl_load_compact(&p, x, td);
        // Same 32-bit cap as in front(), since p and out hold one pair each.
        vl_negate(&out, n > 32 ? 32 : n, &p);
        vl_store_compact(r, td, out);
        return;
    }
    if (td_is_two_state(td)) {
        vbit_negate(static_cast<uint32_t*>(r), n, static_cast<const uint32_t*>(x));
        return;
    }
    vl_negate(r, n, x);
}

void vbit_add(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y) { two(dst, n, x, y, Op::Add); }
void vbit_subtract(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    two(dst, n, x, y, Op::Sub);
}
void vbit_multiply(uint32_t* dst, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    two(dst, n, x, y, Op::Mul);
}

void vbit_add64(uint32_t* out, const uint32_t* x, const uint32_t* y)
{
    // Two-state words are adjacent, so the high half is at index 1, not at index 2 as in vl_add64.
    uint64_t s = (uint64_t{x[0]} | uint64_t{x[1]} << 32) + (uint64_t{y[0]} | uint64_t{y[1]} << 32);
    out[0] = static_cast<uint32_t>(s);
    out[1] = static_cast<uint32_t>(s >> 32);
}

void vbit_multiply64(uint32_t* out, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    uint64_t p = product64(uint64_t{x[0]} | uint64_t{x[1]} << 32, uint64_t{y[0]} | uint64_t{y[1]} << 32);
    out[0] = static_cast<uint32_t>(p);
    out[1] = static_cast<uint32_t>(p >> 32) & (n < 64 ? high_mask(n) : ~0u);
}
