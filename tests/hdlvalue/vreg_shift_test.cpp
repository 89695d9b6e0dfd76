// Shift and replication edges the line tables do not reach: refusals of reals, clearing
// above a bit, the two-state clear and compact front ends.
#include <gtest/gtest.h>

#include "hdlvalue/vreg_shift.h"
#include "hv_test_support.h"

using namespace hvtest;

TEST(Shift, RealsAreRefused)
{
    Recorder rec;
    uint32_t r[2] = {7, 7}, src[2] = {1, 0}, amt[2] = {1, 0};
    type_desc u8 = reg(8);
    vl_shift_left(r, 0, 8, src, amt, &u8);
    vl_shift_right(r, 8, 0, src, amt, &u8);
    vbit_shift_left_n(r, 0, 8, src, amt, &u8);
    vl_clear_above(r, 0, 0);
    vbit_clear_from(r, 0, 0);
    EXPECT_EQ(r[0], 7u);
    EXPECT_EQ(rec.vec_texts,
              (std::vector<std::string>{"Shift operator invalid for REAL.",
                                        "Shift operator invalid for REAL.", "Shift operator invalid for REAL",
                                        "Concatenate/Replicate operators invalid for REAL.",
                                        "Concatenate/Replicate operators invalid for REAL."}));
}

TEST(Shift, ClearingAndCompactFrontEnds)
{
    auto v = four(std::string(70, 'x'));
    vl_clear_above(v.data(), 70, 33);
    EXPECT_EQ(text4(v.data(), 70), std::string(37, '0') + std::string(33, 'x'));
    uint32_t w[3] = {~0u, ~0u, 0x3Fu};
    vbit_clear_from(w, 70, 40);
    EXPECT_EQ(w[1], 0xFFu);
    EXPECT_EQ(w[2], 0u);
    type_desc c8 = compact(TD_REG, 8, true), amt_td = reg(8);
    uint8_t byte[2] = {0x96, 0x00}, out[2] = {0, 0};
    uint32_t amt[2] = {3, 0};
    vl_shift_right_arith_value(out, &c8, byte, amt, &amt_td);
    EXPECT_EQ(out[0], 0xF2);
    EXPECT_EQ(out[1], 0x00);
    vl_shift_left_value(out, &c8, byte, amt, &amt_td);
    EXPECT_EQ(out[0], 0xB0);
    // Replication with a known count leaves the result alone for counts of 0 or less.
    type_desc r6 = reg(6), e2 = reg(2);
    auto r = four("111111"), e = four("1z");
    vl_replicate_n(r.data(), &r6, 0, e.data(), &e2);
    EXPECT_EQ(text4(r.data(), 6), "111111");
    vl_replicate_n(r.data(), &r6, 2, e.data(), &e2);
    EXPECT_EQ(text4(r.data(), 6), "001z1z");
    // 2^30 copies of 8 bits must neither wrap to 0 nor write past the result.
    type_desc r16 = reg(16), e8 = reg(8);
    auto big = four(std::string(16, '0')), byte8 = four("10000001");
    vl_replicate_n(big.data(), &r16, int64_t{1} << 30, byte8.data(), &e8);
    EXPECT_EQ(text4(big.data(), 16), "1000000110000001");
}
