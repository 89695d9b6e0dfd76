// Conversions, truth values and assignment with edge codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/nopool.h"
#include "hdlvalue/vreg_convert.h"
#include "hv_test_support.h"

using namespace hvtest;

// The result is the low 32 bits of the vector with x digits read as 0, stored even when the status
// is nonzero, so "1x01" gives 9 with status 1. Status 0 means the value fits and 1 that a digit is
// unknown. Status 2 marks a value too large for int32_t, such as an unsigned 1 followed by 31
// zeros. Status 3 appears for the negative 40-bit row, whose value -2147483649 lies one below
// INT32_MIN and therefore stores 0x7FFFFFFF.
TEST(ToInt32, Vectors)
{
    struct Case {
        std::string digits;
        bool sgn;
        int32_t value;
        int status;
    } cases[] = {
        {"11111111", true, -1, 0},
        {"11111111", false, 255, 0},
        {"1" + std::string(31, '0'), false, INT32_MIN, 2},
        {std::string(40, '1'), true, -1, 0},
        {"11111111"
         "0" +
             std::string(31, '1'),
         true, 0x7FFFFFFF, 3},
        {"1x01", false, 9, 1},
        {"00000001" + std::string(32, '0'), false, 0, 2},
        {"x" + std::string(39, '0'), false, 0, 1},
        {std::string(8, '0') + "1" + std::string(31, '0'), true, INT32_MIN, 2},
    };
    for (const Case& c : cases) {
        uint32_t n = static_cast<uint32_t>(c.digits.size());
        type_desc td = reg(n, c.sgn);
        auto v = four(c.digits);
        // Starts at a value no row expects, so a call that returns a status without writing the
        // result fails, even in the rows that expect 0.
        int32_t out = 12345;
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(vl_to_int32(&out, v.data(), &td), c.status);
        EXPECT_EQ(out, c.value);
    }
}

// Out-of-range reals and infinities saturate at the nearer int32_t limit with status 2, unlike
// vectors, which keep their low bits. NaN gives 0 with status 1. The rows around the limits pin
// where status 0 ends: 2147483646.5 and -2147483648.5 still pass. 0.49999999999999994 is the
// largest double below 0.5; adding 0.5 to it rounds up to 1.0, so an add-and-truncate
// implementation would return 1 instead of 0.
TEST(ToInt32, RealsRoundToNearestHalvesAwayFromZero)
{
    struct Case {
        double x;
        int32_t value;
        int status;
    } cases[] = {
        {2147483646.4, 2147483646, 0},
        {2147483646.5, 2147483647, 0},
        {2147483646.6, 2147483647, 2},
        {2.5, 3, 0},
        {-2.7, -3, 0},
        {-2.5, -3, 0},
        {-1.0, -1, 0},
        {-3.0, -3, 0},
        {0.49999999999999994, 0, 0},
        {-0.49999999999999994, 0, 0},
        {-2147483647.5, INT32_MIN, 0},
        {-2147483648.5, INT32_MIN, 0},
        {-2147483648.6, INT32_MIN, 2},
        {1e20, INT32_MAX, 2},
        {-1e20, INT32_MIN, 2},
        {INFINITY, INT32_MAX, 2},
        {-INFINITY, INT32_MIN, 2},
        {std::nan(""), 0, 1},
    };
    type_desc r = real();
    for (const Case& c : cases) {
        int32_t out = 12345;
        SCOPED_TRACE(c.x);
        EXPECT_EQ(vl_to_int32(&out, &c.x, &r), c.status);
        EXPECT_EQ(out, c.value);
    }
}

// A signed value is extended only to the end of the 32-bit word that holds its top bit. Eight ones
// therefore give 0x00000000FFFFFFFF rather than -1, while 40 ones reach into the second word and
// fill all 64 bits. An x digit reads as 0 without stopping the extension: in the "1x" row only bit
// 38 is clear. The last three rows expect two-state sources to follow the same rule.
TEST(ToInt64, PartialSignExtension)
{
    struct Case {
        std::string digits;
        bool sgn, two_state;
        uint64_t expect;
    } cases[] = {
        {std::string(8, '1'), true, false, 0x00000000FFFFFFFFull},
        {std::string(32, '1'), true, false, 0x00000000FFFFFFFFull},
        {std::string(40, '1'), true, false, ~0ull},
        {std::string(64, '1'), true, false, ~0ull},
        {std::string(8, '1'), false, false, 0xFFull},
        {"1x" + std::string(38, '1'), true, false, ~0ull & ~(1ull << 38)},
        {std::string(8, '1'), true, true, 0x00000000FFFFFFFFull},
        {std::string(40, '1'), true, true, ~0ull},
        {std::string(32, '1'), true, true, 0x00000000FFFFFFFFull},
    };
    for (const Case& c : cases) {
        uint32_t n = static_cast<uint32_t>(c.digits.size());
        type_desc td = c.two_state ? bit(n, c.sgn) : reg(n, c.sgn);
        auto v = c.two_state ? two(c.digits) : four(c.digits);
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(static_cast<uint64_t>(vl_to_int64(v.data(), &td)), c.expect);
    }
}

// Unknown digits count as 0, so thirty zeros followed by "1z" gives 2.0. Signed vectors wider than
// a word keep their sign, as the 40-bit -3 shows. Sixty-four ones need more than the 53
// significant bits of a double and round up to 2^64.
TEST(ToReal, Table)
{
    struct Case {
        std::string digits;
        bool sgn;
        double expect;
        bool negative_zero;
    } cases[] = {
        {"z" + std::string(31, '0'), true, 0.0, false},
        {std::string(30, '0') + "1z", false, 2.0, false},
        {std::string(37, '1') + "101", true, -3.0, false},
        {"1000000x", true, 0.0, true},
        {std::string(64, '1'), false, 18446744073709551616.0, false},
        {"1" + std::string(99, '0'), false, std::ldexp(1.0, 99), false},
        {"0x01", true, 1.0, false},
    };
    for (const Case& c : cases) {
        uint32_t n = static_cast<uint32_t>(c.digits.size());
        type_desc td = reg(n, c.sgn);
        auto v = four(c.digits);
        double d = vl_to_real(v.data(), &td);
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(d, c.expect);
        // 0.0 and -0.0 compare equal, so the check above cannot tell them apart; the sign bit is
        // tested separately for the row that expects a negative zero.
        EXPECT_EQ(std::signbit(d), c.negative_zero || c.expect < 0);
    }
    type_desc s8 = reg(8, true);
    auto m = four("11111110");
    EXPECT_EQ(vl_to_real64(m.data(), &s8), -2.0);
}

// Halves round away from zero before the two's complement digits are formed, so -2.5 becomes -3,
// or 11111101. 4503599627370497 is 2^52 + 1, where doubles are one apart: adding 0.5 would be a
// tie that rounds to the even neighbour and loses the last digit. 1e20 needs 67 bits and so spans
// three words. NaN and the infinities have no integer value and turn every digit into x.
TEST(FromReal, RoundingAndSpecials)
{
    struct Case {
        double x;
        uint32_t width;
        std::string expect;
    } cases[] = {
        {2.5, 8, "00000011"},
        {-2.5, 8, "11111101"},
        {0.49999999999999994, 4, "0000"},
        {-1.0, 40, std::string(40, '1')},
        {4503599627370497.0, 64, std::string(11, '0') + "1" + std::string(51, '0') + "1"},
        {1e20, 70, "0001010110101111000111010111100010110101100011000100000000000000000000"},
        {std::nan(""), 6, "xxxxxx"},
        {INFINITY, 4, "xxxx"},
        {-INFINITY, 40, std::string(40, 'x')},
    };
    for (const Case& c : cases) {
        // Each 32 bits of a four-state value take two words, one for the a bits and one for the b
        // bits. The nonzero fill makes a word that the conversion leaves unwritten show up as
        // wrong digits.
        std::vector<uint32_t> v(2 * vl_words(c.width) + 2, 0xABCDEF01u);
        vl_from_real(v.data(), c.width, c.x);
        SCOPED_TRACE(c.x);
        EXPECT_EQ(text4(v.data(), c.width), c.expect);
    }
}

// In the widening rows vl_convert repeats the sign digit only when source and destination are both
// signed: "1x00" becomes 11111x00 in a signed target but 00001x00 in an unsigned one.
// vl_convert_extend also spreads a leading z from an unsigned source. Narrowing keeps the low
// digits. A TD_BIT target turns x into 0, including an x in the sign position, so "x101" widens to
// 00000101.
TEST(Convert, ExtensionTruncationAndForms)
{
    // Must exist before the first conversion, because the check at the end of the test expects
    // that none of them left a number in it.
    Recorder rec;
    struct Case {
        std::string src;
        bool src_signed;
        int dst_kind;
        uint32_t dst_width;
        bool dst_signed, extend;
        std::string expect;
    } cases[] = {
        {"1x00", true, TD_REG, 8, true, false, "11111x00"},
        {"1x00", true, TD_REG, 8, false, false, "00001x00"},
        {"z011", false, TD_REG, 8, false, true, "zzzzz011"},
        {"z011", true, TD_REG, 8, true, true, "zzzzz011"},
        {"x011", false, TD_REG, 8, false, false, "0000x011"},
        {"1x1z0110", false, TD_REG, 4, false, false, "0110"},
        {"1x01", true, TD_BIT, 8, true, false, "11111001"},
        {"x101", true, TD_BIT, 8, true, false, "00000101"},
        {"1" + std::string(39, 'z'), true, TD_REG, 70, true, false,
         std::string(31, '1') + std::string(39, 'z')},
    };
    for (const Case& c : cases) {
        uint32_t m = static_cast<uint32_t>(c.src.size());
        type_desc st = reg(m, c.src_signed);
        type_desc dt = vec(c.dst_kind, c.dst_signed, int32_t(c.dst_width) - 1, 0);
        auto s = four(c.src);
        std::vector<uint32_t> d(2 * vl_words(c.dst_width) + 2, 0x5A5A5A5Au);
        if (c.extend)
            vl_convert_extend(d.data(), &dt, s.data(), &st);
        else
            vl_convert(d.data(), &dt, s.data(), &st);
        SCOPED_TRACE(c.src);
        EXPECT_EQ(c.dst_kind == TD_BIT ? text2(d.data(), c.dst_width) : text4(d.data(), c.dst_width),
                  c.expect);
    }
    // Reals in and out; compact destinations.
    type_desc rt = real(), s8 = reg(8, true), c4 = compact(TD_REG, 4), b8 = compact(TD_BIT, 8);
    double x = -2.5;
    std::vector<uint32_t> d(4);
    // The trip through the vector is lossy: -2.5 rounds to -3 here, and converting back yields
    // -3.0, not the starting value.
    vl_convert(d.data(), &s8, &x, &rt);
    EXPECT_EQ(text4(d.data(), 8), "11111101");
    double back = 0;
    vl_convert(&back, &rt, d.data(), &s8);
    EXPECT_EQ(back, -3.0);
    auto s = four("10xz10");
    type_desc s6 = reg(6);
    uint8_t byte = 0xEE;
    vl_convert(&byte, &c4, s.data(), &s6);
    EXPECT_EQ(byte, 0xAC);  // a 1010 in the high nibble, b 1100 in the low one
    // The six digits 10xz10 lose their x and z, giving 100010, and are zero-extended to eight
    // bits, which is 0x22. A two-state compact value has no b bits, so the whole byte holds
    // digits.
    vl_convert(&byte, &b8, s.data(), &s6);
    EXPECT_EQ(byte, 0x22);
    EXPECT_TRUE(rec.numbers.empty());
}

// The table covers all 16 transitions of one digit. The code is a set of flags: 0x40 means the
// value changed, and another bit tells which edge bit 0 made. That bit is 0x01 for 0 to 1, 0x02
// for 1 to 0, 0x04 for leaving 0 and 0x10 for leaving 1 towards x or z, 0x20 for reaching 0 and
// 0x08 for reaching 1 from x or z, 0x80 for z to x and 0x200 for x to z. Thus x to 1 gives 0x40 +
// 0x08 = 0x48.
TEST(AssignConvert, EdgeCodes)
{
    struct Case {
        char old_bit, new_bit;
        int expect;
    } cases[] = {
        {'0', '0', 0},    {'0', '1', 0x41}, {'0', 'z', 0x44},  {'0', 'x', 0x44},
        {'1', '0', 0x42}, {'1', '1', 0},    {'1', 'z', 0x50},  {'1', 'x', 0x50},
        {'z', '0', 0x60}, {'z', '1', 0x48}, {'z', 'z', 0},     {'z', 'x', 0xC0},
        {'x', '0', 0x60}, {'x', '1', 0x48}, {'x', 'z', 0x240}, {'x', 'x', 0},
    };
    type_desc r1 = reg(1);
    for (const Case& c : cases) {
        auto t = four(std::string(1, c.old_bit));
        auto s = four(std::string(1, c.new_bit));
        SCOPED_TRACE(std::string(1, c.old_bit) + "->" + c.new_bit);
        EXPECT_EQ(vl_assign_convert(t.data(), &r1, s.data(), &r1), c.expect);
        // The assignment must also have stored the new digit, whatever code it returned.
        EXPECT_EQ(text4(t.data(), 1), std::string(1, c.new_bit));
    }
    // A change above bit 0 only sets 0x40.
    type_desc r8 = reg(8);
    auto t = four("00000001"), s = four("10000001");
    EXPECT_EQ(vl_assign_convert(t.data(), &r8, s.data(), &r8), 0x40);
    // Real targets: NaN patterns compared by bits.
    type_desc rt = real();
    // A NaN never equals itself, so a numeric comparison would report a change on every assignment
    // of the same x pattern. The second call then sees different bits and returns 0x40 alone, with
    // no edge flag for a real.
    double target = vl_real_x(), src = vl_real_x();
    EXPECT_EQ(vl_assign_convert(&target, &rt, &src, &rt), 0);
    src = vl_real_z();
    EXPECT_EQ(vl_assign_convert(&target, &rt, &src, &rt), 0x40);
    // Two-state updates.
    type_desc b1 = bit(1);
    auto one2 = two("1"), zero2 = two("0");
    auto x1 = four("x");
    EXPECT_EQ(vbit_update_vreg(x1.data(), &r1, one2.data(), &b1), 0x48);
    // These three calls share one target, so their order matters. The x converts to 0 and leaves
    // the stored 0 unchanged; the 1 then makes a rising edge, and the final 0 a falling one.
    EXPECT_EQ(vbit_update_from_vreg(zero2.data(), &b1, four("x").data(), &r1), 0);
    EXPECT_EQ(vbit_update_from_vreg(zero2.data(), &b1, four("1").data(), &r1), 0x41);
    EXPECT_EQ(vbit_update_from_vreg(zero2.data(), &b1, four("0").data(), &r1), 0x42);
    double nan_target = std::nan(""), one_real = 1.0;
    EXPECT_EQ(vbit_update_vreg(&nan_target, &rt, one2.data(), &b1), 0x40);
    EXPECT_EQ(nan_target, 1.0);
    EXPECT_EQ(vbit_update_vreg(&one_real, &rt, one2.data(), &b1), 0);
}

// Truth has three results: 1 for true, -1 for false and 0 for unknown. Within one vector a known 1
// outweighs any x or z, so "0z10" is true while "00x0" is unknown.
TEST(Truth, VectorsArraysAndRecords)
{
    struct Case {
        const char* digits;
        int expect;
    } cases[] = {{"0000", -1}, {"00x0", 0}, {"0z10", 1}, {"z", 0}};
    for (const Case& c : cases) {
        auto v = four(c.digits);
        EXPECT_EQ(vl_truth(v.data(), static_cast<uint32_t>(std::strlen(c.digits))), c.expect) << c.digits;
    }
    double zero = 0.0, nz = -0.0, one = 0.5;
    // A width of 0 marks the operand as a real. Negative zero must count as false although its
    // sign bit is set, so the test is on the numeric value, not on the raw bits.
    EXPECT_EQ(vl_truth(&zero, 0), -1);
    EXPECT_EQ(vl_truth(&nz, 0), -1);
    EXPECT_EQ(vl_truth(&one, 0), 1);
    // An unpacked array {0, x, 1} visited from the left: the X element decides.
    type_desc elem = reg(1);
    type_desc arr{};
    td_init_array(&arr, 0x1, 0, 2, 1, &elem);
    // Each one-bit element takes an a word and a b word: {0, 0} is 0, {1, 1} is x and {1, 0} is 1.
    // Unlike the digits of a vector, elements are judged in order and the first that is not false
    // settles the result, so the later 1 does not help.
    uint32_t vals[6] = {0, 0, 1, 1, 1, 0};
    EXPECT_EQ(vl_value_truth(vals, &arr), 0);
    uint32_t falsy[6] = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(vl_value_truth(falsy, &arr), -1);
    type_desc b8 = compact(TD_BIT, 8);
    uint8_t byte = 4;
    EXPECT_EQ(vl_value_truth(&byte, &b8), 1);
    EXPECT_TRUE(vl_value_is_true(&byte, &b8));
}

TEST(Truth, DynamicArraysQueuesStringsAndSparseArrays)
{
    // A dynamic array's value is a handle {data, count}; {0, x, 1} is decided by the X.
    type_desc elem = reg(1);
    type_desc dyn{};
    td_init_array(&dyn, 0x1, 0, 0, 1, &elem);
    // From here the value passed in is the handle, not the elements. The bounds 0 to 0 given above
    // would cover a single element, so reaching the x in second place depends on the count in the
    // handle.
    dyn.flags |= TDF_DYNAMIC;
    dyn.size = 16;
    uint32_t vals[6] = {0, 0, 1, 1, 1, 0}, falsy[6] = {0, 0, 0, 0, 0, 0};
    vl_dyn_handle h{vals, 3};
    EXPECT_EQ(vl_value_truth(&h, &dyn), 0);
    h.count = 1;  // only the 0 element
    EXPECT_EQ(vl_value_truth(&h, &dyn), -1);
    // Either a null data pointer or a zero count makes the array false. The first case carries a
    // count of 3, so the pointer has to be checked before any element is read; the second points
    // at data containing an x and a 1 that must not be visited.
    vl_dyn_handle hf{falsy, 3}, empty{nullptr, 3}, none{vals, 0};
    EXPECT_EQ(vl_value_truth(&hf, &dyn), -1);
    EXPECT_EQ(vl_value_truth(&empty, &dyn), -1);
    EXPECT_EQ(vl_value_truth(&none, &dyn), -1);
    // A packed-dimension C array takes its count from the handle as well.
    type_desc c_arr = dyn;
    c_arr.flags = 0x10001;
    vl_dyn_handle hc{vals + 4, 1};
    EXPECT_EQ(vl_value_truth(&hc, &c_arr), 1);
    // Queues carry the dynamic flag.
    type_desc q{};
    td_init_queue(&q, &elem, 15);
    vl_dyn_handle hq{vals + 2, 2};  // {x, 1}
    EXPECT_EQ(vl_value_truth(&hq, &q), 0);
    // Strings: a pointer to {count, length, characters}; any non-NUL character is true.
    type_desc s{};
    s.kind = TD_STRING;
    s.size = 8;
    struct {
        int32_t count, length;
        // The length, not a NUL, bounds the scan: with length 3 it passes two NULs and finds the
        // 'a', and with length 2 it stops just before it. The value is the pointer itself, so
        // calls pass its address, and a null pointer counts as false.
        char text[8];
    } buf{1, 3, {0, 0, 'a', 0}};
    const void* p = &buf;
    EXPECT_EQ(vl_value_truth(&p, &s), 1);
    buf.length = 2;
    EXPECT_EQ(vl_value_truth(&p, &s), -1);
    p = nullptr;
    EXPECT_EQ(vl_value_truth(&p, &s), -1);
    // A sparse array holds its elements in the value: the visit stays inside its size.
    type_desc sp{};
    td_init_sparse_array(&sp, 0, 0, 63, &elem, 0);
    // Stops the test here if the size is not positive, since a negative one would become a huge
    // count in the cast below.
    ASSERT_GT(sp.size, 0);
    // Allocated at exactly the size in the descriptor, so a visit past the end would leave the
    // buffer, where a memory checker can see it.
    std::vector<uint8_t> image(static_cast<size_t>(sp.size), 0);
    EXPECT_EQ(vl_value_truth(image.data(), &sp), -1);
    image[0] = 1;
    EXPECT_EQ(vl_value_truth(image.data(), &sp), 1);
    // The descriptor holds this pointer after its initialisation, and the test has to release it,
    // but only once the last call using the descriptor is done.
    nopool_free(sp.u.p);
}
