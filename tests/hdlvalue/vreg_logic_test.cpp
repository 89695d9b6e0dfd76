// Bitwise, reduction, conditional and comparison operators: the cases the line tables and
// the simulator comparison do not reach (messages, reals, merges, resolution, strings).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "hdlvalue/vbit_logic.h"
#include "hdlvalue/vreg_logic.h"
#include "hv_test_support.h"

using namespace hvtest;

// Width 0 marks the operands as real for these operators. They then report a message, return 0
// where they return anything, and must leave the result as it was, which the preset values 7, 5
// and 9 reveal.
TEST(Logic, RealOperandsAreRefused)
{
    Recorder rec;
    uint32_t r[2] = {7, 7};
    double a = 1.0, b = 2.0;
    vl_and(r, 0, reinterpret_cast<uint32_t*>(&a), reinterpret_cast<uint32_t*>(&b));
    EXPECT_EQ(r[0], 7u);
    vl_pair p{5, 5};
    EXPECT_EQ(vl_reduce_xor(&p, r, 0), 0);
    EXPECT_EQ(p.a, 5u);
    EXPECT_EQ(vl_wildcard_equal(&p, &a, &b, 0), 0);
    EXPECT_EQ(vl_match_not_equal(&p, &a, &b, 0), 0);
    type_desc rt = real();
    // This operator is given a type instead of a width, so the real type is what makes it refuse,
    // with a message of its own.
    EXPECT_EQ(vl_reg_relation(&p, &a, &b, &rt, 2), 0);
    uint32_t out = 9;
    EXPECT_EQ(vbit_reduce_and(&out, r, 0), 0);
    EXPECT_EQ(out, 9u);
    // The messages are compared in call order, so a new call above needs its text at the same
    // position here.
    EXPECT_EQ(rec.vec_texts, (std::vector<std::string>{
                                 "Bitwise AND operator invalid for REAL.",
                                 "Bitwise XOR reduction operator invalid for REAL.",
                                 "==? operator invalid for REAL.",
                                 "=?= operator invalid for REAL.",
                                 "Invalid test parameter to vl_reg_relation.",
                                 "Bitwise AND reduction operator invalid for REAL",
                             }));
}

TEST(Logic, ComplementsMaskTheTopPair)
{
    auto x = four(std::string(40, '1'));
    // The result starts as all ones. NAND of ones is zero in the 40 used bits, so r[2] and r[3]
    // can be zero only if the 24 bits above the width are cleared too.
    std::vector<uint32_t> r(4, 0xFFFFFFFFu);
    vl_nand(r.data(), 40, x.data(), x.data());
    EXPECT_EQ(r[2], 0u);
    EXPECT_EQ(r[3], 0u);
    auto y = four("01xz");
    // Inverting a z gives x, not z. The bits above position 3 must stay zero in both the value and
    // the unknown word.
    vl_invert(r.data(), 4, y.data());
    EXPECT_EQ(text4(r.data(), 4), "10xx");
    EXPECT_EQ(r[0] >> 4, 0u);
    EXPECT_EQ(r[1] >> 4, 0u);
    // This changes z to x and keeps known bits, whereas the next call turns the whole vector into
    // x as soon as one bit is unknown.
    vl_z_to_x(r.data(), 4, y.data());
    EXPECT_EQ(text4(r.data(), 4), "01xx");
    vl_unknown_to_all_x(r.data(), 4, y.data());
    EXPECT_EQ(text4(r.data(), 4), "xxxx");
    uint32_t w[1];
    auto a = two("11110000"), b = two("11111111");
    vbit_nand(w, 8, a.data(), b.data());
    EXPECT_EQ(w[0], 0x0Fu);
}

TEST(Logic, ConditionalMergesAndResolution)
{
    type_desc r4 = reg(4), c1 = reg(1), b8 = bit(8), cb = bit(8);
    auto x = four("1100"), y = four("1010");
    // Ones in both words make each condition bit X. Where the two inputs agree the bit is kept,
    // otherwise it becomes x: 1100 and 1010 give 1xx0.
    uint32_t cond[2] = {~0u, ~0u};
    std::vector<uint32_t> r(2);
    vl_cond_merge(&r4, &c1, r.data(), cond, x.data(), y.data());
    EXPECT_EQ(text4(r.data(), 4), "1xx0");
    uint32_t mixed[2] = {0x8, 0x2};  // bit 3 takes x, bit 1 unknown, others y
    vl_cond_merge(&r4, &c1, r.data(), mixed, x.data(), y.data());
    EXPECT_EQ(text4(r.data(), 4), "10x0");
    // With the last argument 1 the inputs are merged bit by bit. With 0 the merge is all or
    // nothing: equal inputs pass through, and a single difference gives x throughout.
    vl_cond_combine(r.data(), 4, x.data(), y.data(), 1);
    EXPECT_EQ(text4(r.data(), 4), "1xx0");
    vl_cond_combine(r.data(), 4, x.data(), y.data(), 0);
    EXPECT_EQ(text4(r.data(), 4), "xxxx");
    vl_cond_combine(r.data(), 4, x.data(), x.data(), 0);
    EXPECT_EQ(text4(r.data(), 4), "1100");
    double a = 1.0, nan = std::nan(""), out;
    // Reals have no x to fall back on, so differing inputs give 0.0 and equal ones keep their
    // value.
    vl_cond_combine(&out, 0, &a, &nan, 1);
    EXPECT_EQ(out, 0.0);
    vl_cond_combine(&out, 0, &a, &a, 0);
    EXPECT_EQ(out, 1.0);
    // Two-state conditional: all-ones condition takes the first; an all-X four-state one ANDs.
    uint32_t f = 0xF0, s = 0xFF, ones = 0xFF, w = 0;
    vbit_bitwise_cond(&b8, &cb, &w, &ones, &f, &s);
    EXPECT_EQ(w, 0xF0u);
    uint32_t xcond[2] = {~0u, ~0u};
    vbit_bitwise_cond(&b8, &c1, &w, xcond, &f, &s);
    EXPECT_EQ(w, 0xF0u);
    uint32_t five = 5, seven = 7;
    // Two-state values follow the same pattern with 0 in place of x: flag 0 gives 0 on any
    // difference, and flag 1 keeps the ones both inputs share, 5 & 7 = 5.
    vbit_merge(&w, 8, &five, &five, 0);
    EXPECT_EQ(w, 5u);
    vbit_merge(&w, 8, &five, &seven, 0);
    EXPECT_EQ(w, 0u);
    vbit_merge(&w, 8, &five, &seven, 1);
    EXPECT_EQ(w, 5u);
    // Pairs are value bit and unknown bit: {0, 0} is 0, {1, 0} is 1, {0, 1} is Z and {1, 1} is X.
    // Z gives way to the other driver, 0 against 1 gives X, and equal drivers keep their value.
    struct Case {
        vl_pair x, y, expect;
    } cases[] = {
        {{0, 0}, {0, 1}, {0, 0}}, {{0, 1}, {1, 0}, {1, 0}}, {{0, 0}, {1, 0}, {1, 1}},
        {{1, 1}, {1, 1}, {1, 1}}, {{1, 0}, {1, 0}, {1, 0}},
    };
    for (const Case& c : cases) {
        vl_pair rr;
        vl_resolve_scalar(&rr, &c.x, &c.y);
        EXPECT_EQ(rr.a, c.expect.a);
        EXPECT_EQ(rr.b, c.expect.b);
    }
}

TEST(Logic, RealComparisonsAndCaseEquality)
{
    vl_pair p;
    // Real X and Z are special doubles. An ordinary NaN counts as X in case equality, while Z
    // matches itself but not X. The returns are 1 for true, -1 for false and 0 for unknown.
    double x = vl_real_x(), z = vl_real_z(), other = std::nan(""), one = 1.0;
    EXPECT_EQ(vl_case_equal(&p, &x, &other, 0), 1);
    EXPECT_EQ(vl_case_equal(&p, &z, &x, 0), -1);
    EXPECT_EQ(vl_case_equal(&p, &z, &z, 0), 1);
    EXPECT_EQ(vl_case_not_equal(&p, &z, &x, 0), 1);
    EXPECT_EQ(vl_case_equal(&p, &one, &x, 0), -1);
    EXPECT_EQ(vl_equal(&p, &one, &one, 0), 1);
    EXPECT_EQ(vl_not_equal(&p, &one, &other, 0), 1);
    EXPECT_EQ(vl_identical(&one, &one, 0), 1);
    // 64-bit operands decided by the high words, with a Z at bit 0: X.
    auto a = four("1" + std::string(62, '0') + "z"), b = four(std::string(64, '0'));
    type_desc u64 = reg(64);
    // The high words differ in known bits and would settle the order, yet a single unknown bit
    // anywhere makes the result X.
    EXPECT_EQ(vl_reg_relation(&p, a.data(), b.data(), &u64, 1), 0);
    EXPECT_EQ(p.b, 1u);
}

TEST(Logic, StringRelations)
{
    vl_pair p{9, 9};
    // A null string behaves as an empty one, and the result pair may be null when the caller wants
    // just the return value.
    EXPECT_EQ(vl_string_relation(&p, "abc", nullptr, 4), 1);
    EXPECT_EQ(p.a, 1u);
    EXPECT_EQ(vl_string_relation(nullptr, nullptr, nullptr, 2), 1);
    EXPECT_EQ(vl_string_relation(nullptr, "ab", "abc", 1), 1);
    // Characters rank as unsigned bytes: 0xFF is above 'a', where a signed char would put it
    // below.
    EXPECT_EQ(vl_string_relation(nullptr, "\xff", "a", 4), 1);
    const char* same = "q";
    EXPECT_EQ(vl_string_relation(nullptr, same, same, 5), -1);
}

TEST(Logic, TwoStateOrdersAndSmallValues)
{
    Recorder rec;
    // At 33 bits, bit 32 is the sign bit. {0, 1} is 2^32 in the unsigned order, above 5, but -2^32
    // in the signed order, below 5.
    EXPECT_EQ(vbit_compare(std::vector<uint32_t>{0, 1}.data(), std::vector<uint32_t>{5, 0}.data(), 33, 0), 1);
    EXPECT_EQ(vbit_compare(std::vector<uint32_t>{0, 1}.data(), std::vector<uint32_t>{5, 0}.data(), 33, 1),
              -1);
    uint8_t a = 0xFF, b = 0x01;
    // The flag picks the reading of the same byte: 0xFF is -1 when signed and 255 when unsigned.
    // Likewise 0x8000 is -32768 as a signed short.
    EXPECT_EQ(vbit_compare_byte(&a, &b, 1), -1);
    EXPECT_EQ(vbit_compare_byte(&a, &b, 0), 1);
    uint16_t c = 0x8000, d = 1;
    EXPECT_EQ(vbit_compare_short(&c, &d, 1), -1);
    type_desc s8 = compact(TD_BIT, 8, true);
    uint32_t out = 7;
    EXPECT_EQ(vbit_relation(&out, &a, &b, &s8, 1), 1);
    EXPECT_EQ(vbit_equality(&out, &a, &a, &s8, 9), 1);
    EXPECT_EQ(vbit_equality(&out, &a, &b, &s8, 10), 1);
    // A false result is returned as -1 but stored as 0, which the following check reads.
    EXPECT_EQ(vbit_equality(&out, &a, &a, &s8, 6), -1);
    EXPECT_EQ(out, 0u);
    // {1, 8} sets bits 0 and 35, an even count, so the parity is false. {0, 8} sets bit 35 alone,
    // so the result is true, and the high word must take part in the reduction.
    uint32_t v40[2] = {1, 8};
    EXPECT_EQ(vbit_reduce_xor(&out, v40, 40), -1);
    uint32_t v35[2] = {0, 8};
    EXPECT_EQ(vbit_reduce_xor(&out, v35, 40), 1);
    EXPECT_TRUE(rec.numbers.empty());
}
