// Two-state values: limits, conversions, construction and the word-format converters.
#include <gtest/gtest.h>

#include <cstring>

#include "hv_test_support.h"

using namespace hvtest;

// A 40-bit value fills w[0] and the low 8 bits of w[1], so its sign is bit 7 of w[1]. That byte is
// 0x7F for the signed maximum, 0xFF for the unsigned one and 0x80 for the signed minimum, and the
// 24 spare bits must be zero.
TEST(Vbit, Limits)
{
    Recorder rec;
    type_desc s40 = bit(40, true), u40 = bit(40);
    uint32_t w[2];
    vbit_type_max(w, &s40);
    EXPECT_EQ(w[0], 0xFFFFFFFFu);
    EXPECT_EQ(w[1], 0x7Fu);
    vbit_type_max(w, &u40);
    EXPECT_EQ(w[1], 0xFFu);
    vbit_type_min(w, &s40);
    EXPECT_EQ(w[0], 0u);
    EXPECT_EQ(w[1], 0x80u);
    type_desc s32 = bit(32, true);
    vbit_type_max(w, &s32);
    EXPECT_EQ(w[0], 0x7FFFFFFFu);
    type_desc c8 = compact(TD_BIT, 8, true), c16 = compact(TD_BIT, 16);
    uint8_t b[2] = {0, 0};
    vbit_type_max(b, &c8);
    EXPECT_EQ(b[0], 127);
    vbit_type_min(b, &c8);
    EXPECT_EQ(b[0], 0x80);
    vbit_type_max(b, &c16);
    EXPECT_EQ(b[0], 0xFF);
    EXPECT_EQ(b[1], 0xFF);
    type_desc r12 = compact(TD_REG, 12);
    // The 9 is a marker: the refused call must report 191 and leave the buffer as it was.
    b[0] = 9;
    vbit_type_max(b, &r12);  // a 4-byte small value: 191
    EXPECT_EQ(b[0], 9);
    EXPECT_EQ(rec.numbers, (std::vector<int>{191}));
}

// Digits run from the most significant bit down. Status is 0 in the rows whose value fits an
// int32; in the others the low 32 bits come back with status 2 for an unsigned source or 3 for the
// signed one. The second row is -2^32 + 5, so out is 5. As a double, 2^64 - 1 rounds up to 2^64.
TEST(Vbit, ToInt32AndReal)
{
    struct Case {
        std::string digits;
        bool sgn;
        int32_t value;
        int status;
        double real;
    } cases[] = {
        {std::string(64, '1'), true, -1, 0, -1.0},
        {std::string(32, '1') + std::string(29, '0') + "101", true, 5, 3, -4294967291.0},
        {std::string(8, '0') + "1" + std::string(31, '0'), false, INT32_MIN, 2, 2147483648.0},
        {std::string(37, '1') + "101", true, -3, 0, -3.0},
        {std::string(64, '1'), false, -1, 2, 18446744073709551616.0},
        {"11111111", true, -1, 0, -1.0},
        {"11111111", false, 255, 0, 255.0},
    };
    for (const Case& c : cases) {
        uint32_t n = static_cast<uint32_t>(c.digits.size());
        type_desc td = bit(n, c.sgn);
        auto v = two(c.digits);
        int32_t out = 0;
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(vbit_to_int32(&out, v.data(), &td), c.status);
        EXPECT_EQ(out, c.value);
        EXPECT_EQ(vbit_to_real(v.data(), &td), c.real);
    }
    type_desc c8 = compact(TD_BIT, 8, true);
    uint8_t byte = 0xFE;
    int32_t out = 0;
    EXPECT_EQ(vbit_to_int32(&out, &byte, &c8), 0);
    EXPECT_EQ(out, -2);
    // The 64-bit result is the 32-bit pattern of -2 under a zero upper half, which is 4294967294.
    EXPECT_EQ(vbit_to_int64(&byte, &c8), 0xFFFFFFFEll);
}

// Digits x and z become 0 bits without a report, underscores are skipped, and excess digits are
// cut on the left: abc in 8 bits keeps bc.
TEST(Vbit, Make)
{
    Recorder rec;
    struct Case {
        const char* text;
        int width, base;
        std::string expect;
    } cases[] = {
        {"1x", 8, 16, "00010000"},
        {"zz1", 4, 2, "0001"},
        {"4294967296", 33, 10, "1" + std::string(32, '0')},
        {"7_7", 6, 8, "111111"},
        {"abc", 8, 16, "10111100"},
    };
    for (const Case& c : cases) {
        // Starting from all ones shows that the routine clears the upper bits itself.
        std::vector<uint32_t> w(vl_words(c.width) + 1, 0xFFFFFFFFu);
        vbit_make(c.text, c.width, c.base, nullptr, w.data());
        EXPECT_EQ(text2(w.data(), c.width), c.expect) << c.text;
    }
    EXPECT_TRUE(rec.vec_texts.empty());
    uint32_t w[1];
    vbit_make("1#", 4, 2, nullptr, w);
    vbit_make("1", 4, 3, nullptr, w);
    EXPECT_EQ(rec.vec_texts, (std::vector<std::string>{"Bad digit in make_vreg.", "Bad base to make_vreg."}));
}

TEST(Vbit, ConversionsBetweenForms)
{
    auto v4 = four("1x0z" + std::string(36, '1'));
    uint32_t* k = vbit_from_vreg(v4.data(), 40);
    EXPECT_EQ(text2(k, 40), "1000" + std::string(36, '1'));
    uint32_t* p = vbit_to_vreg(k, 40);
    EXPECT_EQ(text4(p, 40), "1000" + std::string(36, '1'));
    vbit_known_bits(v4.data(), 40, 0);
    EXPECT_EQ(text4(v4.data(), 40), "1000" + std::string(36, '1'));
    auto x = two(std::string(39, '0') + "1");
    // Source and destination are one buffer here; -1 modulo 2^40 is forty ones.
    vbit_negate(x.data(), 40, x.data());
    EXPECT_EQ(text2(x.data(), 40), std::string(40, '1'));
    EXPECT_EQ(vbit_truth(x.data(), 40), 1);
    EXPECT_EQ(vbit_is_all_ones(x.data(), 40), 1);
    auto z = two(std::string(40, '0'));
    EXPECT_EQ(vbit_truth(z.data(), 40), -1);
    EXPECT_EQ(vbit_words_equal(z.data(), z.data(), 40), 1);
    EXPECT_EQ(vbit_words_equal(z.data(), x.data(), 40), 0);
    // Resize with sign extension only when both are signed.
    type_desc s4 = bit(4, true), s8 = bit(8, true), u8 = bit(8);
    // 1010 is -6 in four signed bits: extended by sign it is 0xFA, by zeros 0x0A.
    auto m = two("1010");
    uint32_t d = 0;
    vbit_resize(&d, &s8, m.data(), &s4);
    EXPECT_EQ(d, 0xFAu);
    vbit_resize(&d, &u8, m.data(), &s4);
    EXPECT_EQ(d, 0x0Au);
    type_desc r4 = reg(4, true);
    // The x turns into 0, which leaves the same 1010 to be sign-extended.
    auto m4 = four("1x10");
    vbit_assign_from_vreg(&d, &s8, m4.data(), &r4);
    EXPECT_EQ(d, 0xFAu);
}

TEST(Vbit, NetBytesAndConverters)
{
    // The 3-bit -3 widens by sign to 111101. The leftmost bit goes to bytes[0], so the lone 0xD8
    // at index 4 is the 0 bit.
    type_desc s3 = bit(3, true), d6 = bit(6);
    auto v = two("101");
    uint8_t bytes[6];
    vbit_to_net_bytes(bytes, &d6, v.data(), &s3);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6),
              (std::vector<uint8_t>{0xD9, 0xD9, 0xD9, 0xD9, 0xD8, 0xD9}));
    // Form 1 spreads the two words over two pairs with zero second halves, overwriting 3 and 4;
    // form 0 packs them back and zeroes the rest.
    uint32_t rec[4] = {1, 2, 3, 4};
    vbit_swap_64bit_form(rec, 1);
    EXPECT_EQ(std::vector<uint32_t>(rec, rec + 4), (std::vector<uint32_t>{1, 0, 2, 0}));
    vbit_swap_64bit_form(rec, 0);
    EXPECT_EQ(std::vector<uint32_t>(rec, rec + 4), (std::vector<uint32_t>{1, 2, 0, 0}));
    // The code is a + 2b, so the pair (1, 1) gives 3 and code 2 gives back (0, 1).
    uint32_t pair[2] = {1, 1};
    vbit_scalar_to_code(pair);
    EXPECT_EQ(pair[0], 3u);
    pair[0] = 2;
    vbit_code_to_scalar(pair);
    EXPECT_EQ(pair[0], 0u);
    EXPECT_EQ(pair[1], 1u);
    uint32_t w[2];
    // The value needs 33 bits, so a routine that dropped the upper word would fail the round trip.
    vbit_u64_to_words(w, 0x123456789ull);
    EXPECT_EQ(vbit_words_to_u64(w), 0x123456789ull);
    uint32_t pr[4];
    vbit_u64_to_pairs(pr, 0x123456789ull);
    EXPECT_EQ(vbit_pairs_to_u64(pr), 0x123456789ull);
    double dv = 1.5;
    vbit_real_to_shortreal(&dv);
    vbit_shortreal_to_real(&dv);
    EXPECT_EQ(dv, 1.5);
    uint32_t f = 0;
    // 0xB4 is 10110100; three bits from bit 2 upwards are 101, which is 5.
    vbit_byte_field(&f, 0xB4, 2, 3);
    EXPECT_EQ(f, 5u);
    EXPECT_NE(vbit_scratch_quotient(3), nullptr);
    vbit_release_scratch();
}
