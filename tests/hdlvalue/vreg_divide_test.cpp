// Division, modulo and power edges the line tables do not reach: the long division checked
// as q * y + r = x over many widths and divisor shapes, the 64-bit pair forms, the bounded
// power, aliasing, compact front ends and the temporaries depth.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "base/pool.h"
#include "hdlvalue/vbit_logic.h"
#include "hdlvalue/vreg_arith.h"
#include "hdlvalue/vreg_divide.h"
#include "hv_test_support.h"

using namespace hvtest;

namespace {

// Builds an n-bit two-state value whose low `bits` bits are random and whose remaining bits are
// zero. The vector has one word more than n needs, and that word stays zero. `bits` must lie in
// 1..n, because the last used word is indexed as vl_words(bits) - 1.
std::vector<uint32_t> random_two(std::mt19937& rng, uint32_t n, uint32_t bits)
{
    std::vector<uint32_t> v(vl_words(n) + 1, 0);
    for (size_t i = 0; i < vl_words(bits); ++i)
        v[i] = rng();
    // Clears the random bits above `bits` in the last filled word, so the value stays below
    // 2^bits.
    v[vl_words(bits) - 1] &= vl_top_mask(bits);
    return v;
}

}  // namespace

// The bitwise division against its own definition: x = q * y + r with r < y, for divisors
// of one word, several words, a top word with bit 31 set (the extra remainder word), the
// top word of the value, and dividends below the divisor.
TEST(Divide, LongDivisionMeetsItsDefinition)
{
    // The fixed seed makes a failing width and round repeat with the same operands on the next
    // run.
    Recorder rec;
    std::mt19937 rng(2026);
    for (uint32_t n : {65u, 96u, 100u, 128u, 200u, 1024u}) {
        type_desc td = bit(n);
        size_t nw = vl_words(n);
        for (int round = 0; round < 40; ++round) {
            // Rounds 0, 7, 14 and so on draw a dividend of random length, which is often shorter
            // than the divisor. The other rounds use the full width.
            uint32_t xbits = round % 7 == 0 ? 1 + rng() % n : n;
            // Rounds 2, 6, 10 and so on keep the divisor within 32 bits, so it fits in one word.
            // The other rounds spread its length over 1..n.
            uint32_t ybits = round % 4 == 2 ? 1 + rng() % 32 : 1 + rng() % n;
            auto x = random_two(rng, n, xbits), y = random_two(rng, n, ybits);
            // The mask lets bit 31 through when ybits is a multiple of 32. For ybits = 64 the top
            // word gets bit 31, while for ybits = 40 nothing is added, so y stays within its drawn
            // length.
            if (round % 5 == 1)
                y[vl_words(ybits) - 1] |= 0x80000000u & vl_top_mask(ybits);
            // The definition needs a divisor above zero, so a draw of zero is replaced by 3.
            if (vbit_is_zero(y.data(), n))
                y[0] = 3;
            std::vector<uint32_t> q(nw + 1), r(nw + 1), back(nw + 1);
            int zero = vbit_long_divide(q.data(), r.data(), &td, x.data(), y.data());
            // The return value tells whether the quotient came out as zero, so it must agree with
            // a separate zero test on q.
            EXPECT_EQ(zero, vbit_is_zero(q.data(), n)) << n;
            // The last argument 0 selects the unsigned order; a remainder with its top bit set
            // must not count as negative here.
            EXPECT_LT(vbit_compare(r.data(), y.data(), n, 0), 0) << n << " round " << round;
            // When q is right, q * y is at most x, so cutting the product to n bits loses nothing
            // and adding r restores x exactly.
            vbit_multiply(back.data(), n, q.data(), y.data());
            vbit_add(back.data(), n, back.data(), r.data());
            EXPECT_EQ(text2(back.data(), n), text2(x.data(), n)) << n << " round " << round;
            // The four-state form gives the same pairs.
            std::vector<uint32_t> x4(2 * nw + 2), y4(2 * nw + 2), q4(2 * nw + 2), r4(2 * nw + 2);
            // The four-state layout interleaves words: value word i goes to index 2 * i and the
            // unknown bits to 2 * i + 1. The odd words stay zero, so both forms divide the same
            // known number.
            for (size_t i = 0; i < nw; ++i) {
                x4[2 * i] = x[i];
                y4[2 * i] = y[i];
            }
            type_desc td4 = reg(n);
            // The return value is compared as well, so the two forms must also agree on the
            // zero-quotient flag.
            EXPECT_EQ(vl_long_divide(q4.data(), r4.data(), &td4, x4.data(), y4.data()), zero);
            EXPECT_EQ(text4(q4.data(), n), text2(q.data(), n));
            EXPECT_EQ(text4(r4.data(), n), text2(r.data(), n));
        }
    }
}

TEST(Divide, StepsAndSignedWideOperands)
{
    Recorder rec;
    // 5 * 2 + 1 = 11 >= 7: subtracted, remainder 4.
    uint32_t rem[2] = {5, 0}, div[2] = {7, 0};
    EXPECT_EQ(vbit_divide_step(rem, div, 1, 0), 1);
    EXPECT_EQ(rem[0], 4u);
    // The remainder 4 from the first step doubles to 8, which is at least 7, so 7 is taken off and
    // 1 is left. The next step doubles 1 to 2, which is below 7: it returns 0 and the remainder
    // keeps the doubled value.
    EXPECT_EQ(vbit_divide_step(rem, div, 0, 0), 1);
    EXPECT_EQ(rem[0], 1u);
    EXPECT_EQ(vbit_divide_step(rem, div, 0, 0), 0);
    EXPECT_EQ(rem[0], 2u);
    // In four-state words the remainder is 2^31 and the divisor 2^32, as index 2 holds the second
    // value word. The shift must carry bit 31 across into that word. The two are then equal, so
    // the subtraction leaves zero in both value words.
    uint32_t rem4[4] = {0x80000000u, 0, 0, 0}, div4[4] = {0, 0, 1, 0};
    EXPECT_EQ(vl_shift_subtract(rem4, div4, 0, 2), 1);
    EXPECT_EQ(rem4[0], 0u);
    EXPECT_EQ(rem4[2], 0u);
    // Signed 100-bit: -(2^80 + 7) / 3 and % 3 truncate toward zero, through the negated
    // operand buffers, and a result may be its own operand.
    type_desc s100 = bit(100, true);
    std::vector<uint32_t> x(5, 0), y(5, 0), q(5, 0);
    // Bit 16 of word 2 is bit 80 of the value, since 2 * 32 + 16 = 80. Adding 7 and negating gives
    // -(2^80 + 7).
    x[2] = 1u << 16;
    x[0] = 7;
    vbit_negate(x.data(), 100, x.data());
    y[0] = 3;
    // The quotient has to be taken first, because the modulus below writes its result over the
    // dividend in x.
    vbit_divide(q.data(), &s100, x.data(), y.data());
    vbit_modulus(x.data(), &s100, x.data(), y.data());
    std::vector<uint32_t> back(5, 0);
    // The signed check is the same identity, q * 3 + r = x. Arithmetic modulo 2^100 gives the
    // right bits for negative numbers too, so the plain multiply and add serve here.
    vbit_multiply(back.data(), 100, q.data(), y.data());
    vbit_add(back.data(), 100, back.data(), x.data());
    // x now holds the remainder, so the original dividend is built a second time for the
    // comparison.
    std::vector<uint32_t> expect(5, 0);
    expect[2] = 1u << 16;
    expect[0] = 7;
    vbit_negate(expect.data(), 100, expect.data());
    EXPECT_EQ(text2(back.data(), 100), text2(expect.data(), 100));
    int32_t r = 0;
    EXPECT_EQ(vbit_to_int32(&r, x.data(), &s100), 0);
    EXPECT_EQ(r, -2);  // 2^80 + 7 leaves 2 over 3; the remainder takes the dividend's sign
}

TEST(Divide, SixtyFourBitPairs)
{
    Recorder rec;
    uint32_t out[2], rem[2];
    uint32_t x[2] = {0x89ABCDEFu, 0x01234567u}, zero[2] = {0, 0}, eight[2] = {8, 0}, big[2] = {5, 1};
    // A two-state zero divisor gives all ones cut to the width: at 40 bits the high word is 0xFF,
    // at 32 bits it is 0. The modulus follows the same rule.
    vbit_divide64(out, 40, x, zero);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0xFFu);
    vbit_divide64(out, 32, x, zero);
    EXPECT_EQ(out[1], 0u);
    vbit_modulus64(out, 64, x, zero);
    EXPECT_EQ(out[1], 0xFFFFFFFFu);
    uint64_t xv = 0x0123456789ABCDEFull;
    // The divisor 2^32 + 5 needs both words, so the quotient cannot be formed from the low words
    // alone.
    vbit_divmod64(out, rem, 64, x, big);
    EXPECT_EQ(out[0] | uint64_t{out[1]} << 32, xv / 0x100000005ull);
    EXPECT_EQ(rem[0] | uint64_t{rem[1]} << 32, xv % 0x100000005ull);
    // Dividing by 8 = 2^3 must match a right shift by 3, including the bits that move from the
    // high word into the low one.
    vbit_divide64(out, 64, x, eight);
    EXPECT_EQ(out[0] | uint64_t{out[1]} << 32, xv >> 3);
    // Signed 40-bit -1 / 2 is 0 and -9 / 2 is -4 (masked to 40 bits).
    uint32_t m1[2] = {0xFFFFFFFFu, 0xFFu}, m9[2] = {0xFFFFFFF7u, 0xFFu}, two[2] = {2, 0};
    vbit_divide64_signed(out, 40, m1, two);
    EXPECT_EQ(out[0] | uint64_t{out[1]} << 32, 0u);
    vbit_divide64_signed(out, 40, m9, two);
    EXPECT_EQ(out[0], 0xFFFFFFFCu);
    EXPECT_EQ(out[1], 0xFFu);
    // Four-state pairs: unknown bits and zero divisors give X over the width.
    uint32_t r4[4];
    // Each array is value low, unknown low, value high, unknown high. So a4 is 2^32 + 100, and xz
    // has one unknown bit at position 34, in the high half.
    uint32_t a4[4] = {100, 0, 1, 0}, b4[4] = {7, 0, 0, 0}, xz[4] = {0, 0, 0, 4}, z4[4] = {0, 0, 0, 0};
    vl_divide64_unsigned(r4, 40, a4, b4);
    EXPECT_EQ((r4[0] | uint64_t{r4[2]} << 32), (100 + (1ull << 32)) / 7);
    EXPECT_EQ(r4[1] | r4[3], 0u);
    vl_divide64_unsigned(r4, 40, a4, xz);
    EXPECT_EQ(text4(r4, 40), std::string(40, 'x'));
    vl_divide64(r4, 40, a4, z4);
    EXPECT_EQ(text4(r4, 40), std::string(40, 'x'));
    uint32_t neg[4] = {0xFFFFFFF9u, 0, 0xFFu, 0};  // 40-bit -7
    uint32_t p2[4] = {2, 0, 0, 0};
    // -7 / 2 truncates toward zero to -3, which is 0xFF_FFFFFFFD in 40 bits; the bits above the
    // width must be clear.
    vl_divide64(r4, 40, neg, p2);
    EXPECT_EQ(r4[0], 0xFFFFFFFDu);
    EXPECT_EQ(r4[2], 0xFFu);
}

TEST(Multiply, SixtyFourBitForms)
{
    uint32_t out[4];
    uint32_t x[2] = {0x80000001u, 0x3u}, pow2[2] = {1u << 4, 0}, y[2] = {3, 0};
    vbit_multiply64(out, 36, x, pow2);
    EXPECT_EQ(out[0], 0x00000010u);
    EXPECT_EQ(out[1], 0x8u);  // (0x3_8000_0001 << 4) masked to 36 bits
    vbit_multiply64(out, 64, x, y);
    // Neither factor's width limits the product here: 0x380000001 * 3 = 0xA80000003 reaches into
    // the high word.
    EXPECT_EQ(out[0] | uint64_t{out[1]} << 32, 0x380000001ull * 3);
    uint32_t a4[4] = {0x80000001u, 0, 0x3u, 0}, b4[4] = {1u << 4, 0, 0, 0}, x4[4] = {0, 1, 0, 0};
    vl_multiply64(out, 36, a4, b4);
    EXPECT_EQ(out[0], 0x10u);
    EXPECT_EQ(out[2], 0x8u);
    EXPECT_EQ(out[1] | out[3], 0u);
    // x4 has a single unknown bit at position 0, and that is enough to turn the whole product into
    // X.
    vl_multiply64(out, 36, a4, x4);
    EXPECT_EQ(text4(out, 36), std::string(36, 'x'));
    // X sets value and unknown bits alike, but within the width: 36 bits leave 4 in the high word,
    // hence 0xF.
    EXPECT_EQ(out[2], 0xFu);
    type_desc u48 = reg(48);
    // This form takes its width from the type. At 48 bits the high word 0x38 of the product
    // survives, where 36 bits cut it to 0x8.
    vl_multiply64_value(out, &u48, a4, b4);
    EXPECT_EQ(out[2], 0x38u);
}

TEST(Power, BoundedPower)
{
    Recorder rec;
    type_desc u16 = bit(16), s16 = bit(16, true), e_td = reg(8), se_td = reg(8, true);
    uint32_t base[1] = {3}, lower[1] = {0}, upper100[1] = {100}, upper1000[1] = {1000}, out[1] = {0};
    uint32_t five[2] = {5, 0};
    // 3 ** 5 = 243. Above the upper bound 100 the call returns 1; within 0..1000 it returns 0 and
    // stores the value. Null bounds switch the range check off.
    EXPECT_EQ(vbit_power_bounded(out, 16, base, five, &u16, &e_td, lower, upper100), 1);
    EXPECT_EQ(vbit_power_bounded(out, 16, base, five, &u16, &e_td, lower, upper1000), 0);
    EXPECT_EQ(out[0], 243u);
    EXPECT_EQ(vbit_power_bounded(out, 16, base, five, &u16, &e_td, nullptr, nullptr), 0);
    EXPECT_EQ(out[0], 243u);
    // One row gives the base, the exponent as a value and unknown pair, the signedness of both,
    // and the 16-bit result.
    struct Case {
        uint32_t base;
        bool base_signed;
        uint32_t exp[2];
        bool exp_signed;
        uint32_t expect;
    } cases[] = {
        {1, false, {200, 0}, false, 1},                  // base 1
        {9, false, {0, 0}, false, 1},                    // exponent 0
        {0, false, {0, 0}, false, 1},                    // 0 ** 0
        {0xFFFF, true, {3, 0}, false, 0xFFFF},           // (-1) ** 3
        {0xFFFF, true, {4, 0}, false, 1},                // (-1) ** 4
        {0, false, {4, 0}, false, 0},                    // 0 ** 4
        {3, false, {0xFF, 0}, true, 0},                  // 3 ** -1
        {3, false, {0xFF, 0}, false, 0xFFFF & 0xFF0Bu},  // 3 ** 255 (unsigned exponent)
        {3, false, {1, 1}, false, 0},                    // unknown exponent
    };
    // 3 ** 255 mod 2^16, computed step by step.
    uint32_t p = 1;
    for (int i = 0; i < 255; ++i)
        p = (p * 3) & 0xFFFF;
    // The index names the 3 ** 255 row, whose table entry is replaced here. Adding or moving rows
    // before it means changing this index too.
    cases[7].expect = p;
    for (const Case& c : cases) {
        // The result starts at 77, which matches none of the expected values, so a call that
        // stores nothing is noticed.
        uint32_t b[1] = {c.base}, r[1] = {77};
        uint32_t e[2] = {c.exp[0], c.exp[1]};
        EXPECT_EQ(vbit_power_bounded(r, 16, b, e, c.base_signed ? &s16 : &u16, c.exp_signed ? &se_td : &e_td,
                                     nullptr, nullptr),
                  0);
        EXPECT_EQ(r[0], c.expect) << c.base << " ** " << c.exp[0];
    }
    // A signed base compares signed: (-3) ** 3 = -27 is below a lower bound of -20.
    uint32_t m3[1] = {0xFFFD}, m20[1] = {0xFFEC}, m30[1] = {0xFFE2}, hi[1] = {100}, three[2] = {3, 0};
    // -27 is stored as 0xFFE5. Read as unsigned it would be 65509 and lie above the bound 100, so
    // the accepted case with lower bound -30 depends on the signed order.
    EXPECT_EQ(vbit_power_bounded(out, 16, m3, three, &s16, &e_td, m20, hi), 1);
    EXPECT_EQ(vbit_power_bounded(out, 16, m3, three, &s16, &e_td, m30, hi), 0);
    EXPECT_EQ(out[0], 0xFFE5u);
    // A depth of 0 shows that the power gave back every temporary it took, also on the path where
    // a bound was exceeded.
    EXPECT_EQ(vl_temp_depth(), 0);
}

TEST(Power, WideAndCompactFrontEnds)
{
    Recorder rec;
    // 7 ** 50 over 130 bits, against repeated multiplication.
    type_desc u130 = reg(130), e_td = reg(8);
    auto base = four(std::string(127, '0') + "111");
    uint32_t fifty[2] = {50, 0};
    std::vector<uint32_t> r(2 * vl_words(130) + 2), expect(2 * vl_words(130) + 2);
    // 7 ** 50 needs about 141 bits, so the result wraps at 130. The reference loop cuts each
    // product to 130 bits and therefore ends at the same residue.
    vl_power_value(r.data(), &u130, base.data(), &u130, fifty, &e_td);
    expect[0] = 1;
    for (int i = 0; i < 50; ++i)
        vl_multiply(expect.data(), 130, expect.data(), base.data());
    EXPECT_EQ(text4(r.data(), 130), text4(expect.data(), 130));
    EXPECT_EQ(vl_temp_depth(), 0);
    // Compact signed 8-bit: -7 / 2, -7 % 2, 3 ** 3, and a zero divisor (X) in the layout.
    type_desc c8 = compact(TD_REG, 8, true);
    // In the compact layout byte 0 holds the value and byte 1 the unknown bits; 0xF9 is -7.
    // Truncation gives quotient -3 (0xFD) and remainder -1 (0xFF), and X shows as 0xFF in both
    // bytes.
    uint8_t m7[2] = {0xF9, 0}, two[2] = {2, 0}, zero[2] = {0, 0}, out[2] = {0, 0};
    vl_divide_value(out, &c8, m7, two);
    EXPECT_EQ(out[0], 0xFD);
    vl_modulo_value(out, &c8, m7, two);
    EXPECT_EQ(out[0], 0xFF);
    vl_divide_value(out, &c8, m7, zero);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    uint8_t three[2] = {3, 0};
    vl_power_value(out, &c8, three, &c8, three, &c8);
    EXPECT_EQ(out[0], 27);
    EXPECT_EQ(out[1], 0);
    // Compact two-state 8-bit: a zero divisor gives all ones.
    type_desc cb8 = compact(TD_BIT, 8);
    uint8_t b7 = 7, b0 = 0, bout = 0;
    vl_divide_value(&bout, &cb8, &b7, &b0);
    EXPECT_EQ(bout, 0xFF);
    vl_modulo_value(&bout, &cb8, &b7, &b0);
    EXPECT_EQ(bout, 0xFF);
    // A four-state result may be its own operand on the wide path.
    type_desc s72 = reg(72, true);
    // The low byte 10011100 is 156, or -100 once the ones extend it. -100 / 7 truncates to -14,
    // and the quotient is written over the dividend.
    auto v = four(std::string(64, '1') + "10011100");  // -100
    auto d = four(std::string(69, '0') + "111");
    vl_divide_value(v.data(), &s72, v.data(), d.data());
    EXPECT_EQ(text4(v.data(), 72), std::string(67, '1') + "10010");  // -14
}

namespace {

// Counts calls through either hook while the warm test has them installed.
int g_allocations = 0;
void* (*g_saved_malloc)(size_t) = nullptr;
void* (*g_saved_realloc)(void*, size_t) = nullptr;
// Counts and then forwards to the saved function, so the code under test still gets its memory.
// g_saved_malloc must be set before this is installed, as it starts out null.
void* counting_malloc(size_t size)
{
    ++g_allocations;
    return g_saved_malloc(size);
}
void* counting_realloc(void* block, size_t size)
{
    ++g_allocations;
    return g_saved_realloc(block, size);
}

// Every arithmetic family once at each width, both forms.
void run_families(std::mt19937& rng)
{
    // The widths range from one word (8) through two (33 and 64) up to 32 words (1024), so the
    // buffers grow to the largest size in the warm-up run.
    for (uint32_t n : {8u, 33u, 64u, 100u, 200u, 1024u}) {
        for (bool two_state : {false, true}) {
            type_desc td = two_state ? bit(n, true) : reg(n, true), e_td = reg(8);
            // The divisor has half the width, so quotients are usually large and its sign bit is
            // clear. Setting bit 0 next rules out a zero divisor.
            auto xw = random_two(rng, n, n), yw = random_two(rng, n, (n + 1) / 2);
            yw[0] |= 1;
            std::vector<uint32_t> x(2 * xw.size()), y(2 * yw.size()), r(2 * xw.size() + 2);
            for (size_t i = 0; i < xw.size(); ++i)
                x[2 * i] = xw[i];
            for (size_t i = 0; i < yw.size(); ++i)
                y[2 * i] = yw[i];
            // Both forms see the same numbers: the two-state one reads the plain words, the
            // four-state one the interleaved copy.
            const void* xp = two_state ? static_cast<const void*>(xw.data()) : x.data();
            const void* yp = two_state ? static_cast<const void*>(yw.data()) : y.data();
            uint32_t e[2] = {13, 0};
            vl_add_value(r.data(), &td, xp, yp);
            vl_multiply_value(r.data(), &td, xp, yp);
            vl_divide_value(r.data(), &td, xp, yp);
            vl_modulo_value(r.data(), &td, xp, yp);
            vl_power_value(r.data(), &td, xp, &td, e, &e_td);
        }
    }
}

}  // namespace

// Once the temporaries and scratch buffers have grown, the operators allocate nothing.
TEST(Operators, NoAllocationOnceWarm)
{
    Recorder rec;
    std::mt19937 rng(7);
    // This run comes before the hooks are installed, so the growth of the buffers is not counted.
    run_families(rng);
    g_saved_malloc = common_malloc;
    g_saved_realloc = common_realloc;
    common_malloc = counting_malloc;
    common_realloc = counting_realloc;
    g_allocations = 0;
    // The generator runs on, so the operands differ from the warm-up ones while the widths stay
    // the same. Buffer sizes must depend on width, not on values, for the count to stay at zero.
    for (int i = 0; i < 3; ++i)
        run_families(rng);
    // The original functions go back before the checks, so later tests do not run through the
    // counting hooks.
    common_malloc = g_saved_malloc;
    common_realloc = g_saved_realloc;
    EXPECT_EQ(g_allocations, 0);
    EXPECT_EQ(vl_temp_depth(), 0);
}
