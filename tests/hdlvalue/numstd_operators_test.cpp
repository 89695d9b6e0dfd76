// numeric_std "+", "-", abs, negation, "*" and RESIZE with a new result.
#include <functional>

#include "hdlvalue/numstd/numstd_operators.h"
#include "numstd_test_support.h"

using nstest::code;
using nstest::take;
using nstest::Vec;

namespace {

class NumstdOperators : public nstest::Fixture {};

// The operands are locals of the lambda in call and are gone by the time take reads the result, so
// a result must not depend on them. In want, "null" stands for a result with no elements. An empty
// messages list demands silence.
struct Case {
    const char* name;
    std::function<numstd_vec()> call;
    const char* want;
    std::vector<int> messages;
};

}  // namespace

TEST_F(NumstdOperators, AddSubtract)
{
    Case cases[] = {
        {"111 + 01",
         [] {
             // 7 + 1 = 8 needs four elements, but the result has the longer operand's length,
             // three, so the carry is lost without a message.
             Vec l("111"), r("01");
             return numstd_add_uuu(l.v(), r.v());
         },
         "000",
         {}},
        {"01 + 1110 signed",
         [] {
             Vec l("01"), r("1110");
             return numstd_add_sss(l.v(), r.v());
         },
         "1111",
         {}},
        {"0001 - 0010",
         [] {
             Vec l("0001"), r("0010");
             return numstd_sub_uuu(l.v(), r.v());
         },
         "1111",
         {}},
        {"1 - 0011 signed",
         [] {
             // A lone '1' is -1 when signed and is sign-extended to 1111: -1 - 3 = -4, which is
             // 1100. Zero extension would give 1 - 3 = -2, 1110.
             Vec l("1"), r("0011");
             return numstd_sub_sss(l.v(), r.v());
         },
         "1100",
         {}},
        {"0X1 + 001",
         [] {
             // One metavalue turns the whole result into 'X', not just its own position, and
             // records no message.
             Vec l("0X1"), r("001");
             return numstd_add_uuu(l.v(), r.v());
         },
         "XXX",
         {}},
        {"001 + 0-1",
         [] {
             Vec l("001"), r("0-1");
             return numstd_add_uuu(l.v(), r.v());
         },
         "XXX",
         {}},
        {"null + 01",
         [] {
             // A null operand makes the result null, whatever the length of the other side.
             Vec l(""), r("01");
             return numstd_add_uuu(l.v(), r.v());
         },
         "null",
         {}},
        {"LH + 0H",
         [] {
             // 'L' and 'H' count as 0 and 1, and the result comes back in plain '0' and '1': 1 + 1
             // = 2.
             Vec l("LH"), r("0H");
             return numstd_add_uuu(l.v(), r.v());
         },
         "10",
         {}},
        {"0111 + '1'",
         [] {
             Vec l("0111");
             return numstd_add_ulu(l.v(), code('1'));
         },
         "1000",
         {}},
        {"0111 + 'H'",
         [] {
             Vec l("0111");
             return numstd_add_ulu(l.v(), code('H'));
         },
         "1000",
         {}},
        {"0111 + 'Z'",
         [] {
             // 'Z' has no binary value, so as a scalar it spoils the result just as a metavalue
             // inside a vector does.
             Vec l("0111");
             return numstd_add_ulu(l.v(), code('Z'));
         },
         "XXXX",
         {}},
        {"'1' - 0010",
         [] {
             Vec r("0010");
             return numstd_sub_luu(code('1'), r.v());
         },
         "1111",
         {}},
        {"'1' + 111",
         [] {
             Vec r("111");
             return numstd_add_luu(code('1'), r.v());
         },
         "000",
         {}},
        {"0100 - '1'",
         [] {
             Vec l("0100");
             return numstd_sub_ulu(l.v(), code('1'));
         },
         "0011",
         {}},
        {"'1' + 1111 signed",
         [] {
             // The scalar counts as +1 even in the signed form: 1 + -1 = 0. Taken as a one-element
             // signed vector it would be -1 and give 1110.
             Vec r("1111");
             return numstd_add_lss(code('1'), r.v());
         },
         "0000",
         {}},
        {"1000 - '1' signed",
         [] {
             Vec l("1000");
             return numstd_sub_sls(l.v(), code('1'));
         },
         "0111",
         {}},
        {"'0' - 0001 signed",
         [] {
             Vec r("0001");
             return numstd_sub_lss(code('0'), r.v());
         },
         "1111",
         {}},
        {"01 + 'L' signed",
         [] {
             Vec l("01");
             return numstd_add_sls(l.v(), code('L'));
         },
         "01",
         {}},
        {"null - '1'",
         [] {
             Vec l("");
             return numstd_sub_ulu(l.v(), code('1'));
         },
         "null",
         {}},
        {"0001 + 17",
         [] {
             // 17 does not fit in four elements and is cut to 17 mod 16 = 1, so the sum is 2.
             // Message 79 reports the cut.
             Vec l("0001");
             return numstd_add_unu(l.v(), 17);
         },
         "0010",
         {79}},
        {"0001 + -2",
         [] {
             // A negative integer in the unsigned form raises 86 and is used by its magnitude: 1 +
             // 2 = 3. Wrapping -2 instead would give 1111.
             Vec l("0001");
             return numstd_add_unu(l.v(), -2);
         },
         "0011",
         {86}},
        {"17 + 0001",
         [] {
             Vec r("0001");
             return numstd_add_nuu(17, r.v());
         },
         "0010",
         {79}},
        {"0 - 0001",
         [] {
             // The result wraps to 1111 silently; messages concern the conversion of the integer,
             // not overflow of the result.
             Vec r("0001");
             return numstd_sub_nuu(0, r.v());
         },
         "1111",
         {}},
        {"0110 - 2",
         [] {
             Vec l("0110");
             return numstd_sub_unu(l.v(), 2);
         },
         "0100",
         {}},
        {"0X10 - 20",
         [] {
             // The integer is still converted although the 'X' already settles the result, so
             // message 79 is due here too.
             Vec l("0X10");
             return numstd_sub_unu(l.v(), 20);
         },
         "XXXX",
         {79}},
        {"null + -1",
         [] {
             // The sign of the integer is checked even when the vector is null, so 86 appears
             // beside a null result.
             Vec l("");
             return numstd_add_unu(l.v(), -1);
         },
         "null",
         {86}},
        {"0110 + -3 signed",
         [] {
             Vec l("0110");
             return numstd_add_sis(l.v(), -3);
         },
         "0011",
         {}},
        {"-3 + 0110 signed",
         [] {
             Vec r("0110");
             return numstd_add_iss(-3, r.v());
         },
         "0011",
         {}},
        {"0110 - 9 signed",
         [] {
             // Four signed elements hold -8 to 7. 9 is cut to 1001, which is -7, and 6 + 7 = 13
             // leaves 1101. Message 80 reports the signed cut where the unsigned forms use 79.
             Vec l("0110");
             return numstd_sub_sis(l.v(), 9);
         },
         "1101",
         {80}},
        {"1 - 0110 signed",
         [] {
             Vec r("0110");
             return numstd_sub_iss(1, r.v());
         },
         "1011",
         {}},
        {"1 - 1X10 signed",
         [] {
             Vec r("1X10");
             return numstd_sub_iss(1, r.v());
         },
         "XXXX",
         {}},
    };
    for (const Case& c : cases) {
        // Without this, numbers from earlier cases would be counted against this one.
        rec.numbers.clear();
        EXPECT_EQ(take(c.call()), c.want) << c.name;
        EXPECT_EQ(rec.numbers, c.messages) << c.name;
        // The OR checks both flags at once: no call may leave either set for the next one.
        EXPECT_EQ(numstd_bit_mode | numstd_no_drop_check, 0) << c.name;
    }
}

TEST_F(NumstdOperators, AbsNegateAndBitMode)
{
    Case cases[] = {
        {"abs 1000",
         [] {
             // -8 has no positive counterpart in four elements, so it wraps back to itself without
             // a message.
             Vec v("1000");
             return numstd_abs_ss(v.v());
         },
         "1000",
         {}},
        {"abs 1111",
         [] {
             Vec v("1111");
             return numstd_abs_ss(v.v());
         },
         "0001",
         {}},
        {"abs 0L1H",
         [] {
             Vec v("0L1H");
             return numstd_abs_ss(v.v());
         },
         "0011",
         {}},
        {"abs H00",
         [] {
             // The 'H' acts as a set sign: H00 is -4, and +4 wraps to 100 in three elements.
             Vec v("H00");
             return numstd_abs_ss(v.v());
         },
         "100",
         {}},
        {"abs 1W1",
         [] {
             Vec v("1W1");
             return numstd_abs_ss(v.v());
         },
         "XXX",
         {}},
        {"- 0011",
         [] {
             Vec v("0011");
             return numstd_neg_ss(v.v());
         },
         "1101",
         {}},
        {"- 1000",
         [] {
             Vec v("1000");
             return numstd_neg_ss(v.v());
         },
         "1000",
         {}},
        {"- null",
         [] {
             Vec v("");
             return numstd_neg_ss(v.v());
         },
         "null",
         {}},
        {"- U",
         [] {
             // A 'U' is not passed through; the result is 'X'.
             Vec v("U");
             return numstd_neg_ss(v.v());
         },
         "X",
         {}},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        EXPECT_EQ(take(c.call()), c.want) << c.name;
        EXPECT_EQ(rec.numbers, c.messages) << c.name;
    }
    // The flag true makes these bit operands, and take is given the same flag to read their
    // results.
    Vec a("0111", true), b("0001", true);
    EXPECT_EQ(take(numstd_add_uuu(a.v(), b.v()), true), "1000");
    // A bit scalar is passed as plain 1, where the logic cases above pass code('1').
    EXPECT_EQ(take(numstd_add_ulu(a.v(), 1), true), "1000");
    EXPECT_EQ(take(numstd_sub_sis(b.v(), 3), true), "1110");
    EXPECT_EQ(take(numstd_neg_ss(b.v()), true), "1111");
    EXPECT_EQ(take(numstd_mul_unu(a.v(), 3), true), "00010101");
    // After the bit calls the mode must be back at its default, or it would carry over to later
    // calls.
    EXPECT_EQ(numstd_bit_mode, 0);
}

TEST_F(NumstdOperators, Multiply)
{
    Case cases[] = {
        {"11 * 11",
         [] {
             // A product has the lengths of both operands added together, so 3 * 3 = 9 fits in
             // four elements without wrapping.
             Vec l("11"), r("11");
             return numstd_mul_uuu(l.v(), r.v());
         },
         "1001",
         {}},
        {"11 * 01 signed",
         [] {
             // -1 * 1 = -1 fills all four elements; read as unsigned, 3 * 1 would give 0011.
             Vec l("11"), r("01");
             return numstd_mul_sss(l.v(), r.v());
         },
         "1111",
         {}},
        {"1X * 11",
         [] {
             Vec l("1X"), r("11");
             return numstd_mul_uuu(l.v(), r.v());
         },
         "XXXX",
         {}},
        {"null * 11",
         [] {
             Vec l(""), r("11");
             return numstd_mul_uuu(l.v(), r.v());
         },
         "null",
         {}},
        {"0011 * 5",
         [] {
             Vec l("0011");
             return numstd_mul_unu(l.v(), 5);
         },
         "00001111",
         {}},
        {"0011 * 21",
         [] {
             // The integer is cut to the vector's length before multiplying: 21 becomes 5 and the
             // product is 15. The uncut product, 63, would have fitted in the eight elements, so
             // the order matters.
             Vec l("0011");
             return numstd_mul_unu(l.v(), 21);
         },
         "00001111",
         {79}},
        {"0011 * -5",
         [] {
             Vec l("0011");
             return numstd_mul_unu(l.v(), -5);
         },
         "00001111",
         {86}},
        {"5 * 0011",
         [] {
             Vec r("0011");
             return numstd_mul_nuu(5, r.v());
         },
         "00001111",
         {}},
        {"1111 * 3 signed",
         [] {
             Vec l("1111");
             return numstd_mul_sis(l.v(), 3);
         },
         "11111101",
         {}},
        {"3 * 1111 signed",
         [] {
             Vec r("1111");
             return numstd_mul_iss(3, r.v());
         },
         "11111101",
         {}},
        {"1000 * -8 signed",
         [] {
             // -8 * -8 = 64 is the largest product of two four-element signed values, and it still
             // fits in eight elements.
             Vec l("1000");
             return numstd_mul_sis(l.v(), -8);
         },
         "01000000",
         {}},
        {"1111 * 8 signed",
         [] {
             // 8 is cut to 1000, which is -8, so the product is -1 * -8 = +8, with message 80.
             Vec l("1111");
             return numstd_mul_sis(l.v(), 8);
         },
         "00001000",
         {80}},
        {"0X11 * 5",
         [] {
             Vec l("0X11");
             return numstd_mul_unu(l.v(), 5);
         },
         "XXXXXXXX",
         {}},
        {"0X11 * 21",
         [] {
             Vec l("0X11");
             return numstd_mul_unu(l.v(), 21);
         },
         "XXXXXXXX",
         {79}},
        {"1H * -2 signed",
         [] {
             // The integer takes the vector's length of two, giving four elements in all: -1 * -2
             // = 2.
             Vec l("1H");
             return numstd_mul_sis(l.v(), -2);
         },
         "0010",
         {}},
        {"null * 3",
         [] {
             Vec l("");
             return numstd_mul_sis(l.v(), 3);
         },
         "null",
         {}},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        EXPECT_EQ(take(c.call()), c.want) << c.name;
        EXPECT_EQ(rec.numbers, c.messages) << c.name;
        EXPECT_EQ(numstd_bit_mode | numstd_no_drop_check, 0) << c.name;
    }
    // Past the shortcut: a 20-element -1 by 7 goes through the core (40 elements).
    Vec l20(std::string(20, '1'));
    // The product is -7: its low three elements are 001 and the 37 above them repeat the sign.
    EXPECT_EQ(take(numstd_mul_sis(l20.v(), 7)), std::string(37, '1') + "001");
}

TEST_F(NumstdOperators, Resize)
{
    Case cases[] = {
        {"s 1010 to 3",
         [] {
             // Shrinking a signed vector keeps its sign element and fills the rest from the right:
             // '1' then 10. The unsigned form below just drops elements on the left and gives 010.
             Vec v("1010");
             return numstd_resize_s(v.v(), 3);
         },
         "110",
         {}},
        {"u 1010 to 3",
         [] {
             Vec v("1010");
             return numstd_resize_u(v.v(), 3);
         },
         "010",
         {}},
        {"s 10 to 5",
         [] {
             Vec v("10");
             return numstd_resize_s(v.v(), 5);
         },
         "11110",
         {}},
        {"u 10 to 5",
         [] {
             Vec v("10");
             return numstd_resize_u(v.v(), 5);
         },
         "00010",
         {}},
        {"s 1 to 1",
         [] {
             Vec v("1");
             return numstd_resize_s(v.v(), 1);
         },
         "1",
         {}},
        {"s 01 to 1",
         [] {
             // At size one only the sign is left, so the result is 0 although the rightmost
             // element is 1.
             Vec v("01");
             return numstd_resize_s(v.v(), 1);
         },
         "0",
         {}},
        {"s null to 3",
         [] {
             // A null vector has no sign element to repeat, so the signed form fills with '0'.
             Vec v("");
             return numstd_resize_s(v.v(), 3);
         },
         "000",
         {}},
        {"u X1 to 4",
         [] {
             Vec v("X1");
             return numstd_resize_u(v.v(), 4);
         },
         "00X1",
         {}},
        {"s HL to 4",
         [] {
             // Elements are copied, not interpreted: the sign is repeated as 'H' and does not
             // become '1'. In the case above, an 'X' likewise stays in its place.
             Vec v("HL");
             return numstd_resize_s(v.v(), 4);
         },
         "HHHL",
         {}},
        {"u 1010 to 0",
         [] {
             Vec v("1010");
             return numstd_resize_u(v.v(), 0);
         },
         "null",
         {}},
        {"s 1010 to -2",
         [] {
             // A negative size acts like zero and gives a null result, silently.
             Vec v("1010");
             return numstd_resize_s(v.v(), -2);
         },
         "null",
         {}},
        {"u_sr 1010 by 6",
         [] {
             // The second vector gives only the size through its length; its elements do not reach
             // the result.
             Vec v("1010"), s("------");
             return numstd_resize_u_sr(v.v(), s.v());
         },
         "001010",
         {}},
        {"s_sr 1010 by 2",
         [] {
             Vec v("1010"), s("UU");
             return numstd_resize_s_sr(v.v(), s.v());
         },
         "10",
         {}},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        EXPECT_EQ(take(c.call()), c.want) << c.name;
        EXPECT_TRUE(rec.numbers.empty()) << c.name;
    }
    Vec b("10", true);
    numstd_vec r = numstd_resize_s(b.v(), 4);
    EXPECT_EQ(take(r, true), "1110");
}

// Products of 65 to 128 elements against 128-bit arithmetic, and past 128 the long
// method against the same values.
TEST_F(NumstdOperators, WideProductsMatchMachineArithmetic)
{
    // Writes the low n bits in two's complement, leftmost element first: digits(-3, 4) is 1101.
    // Positions from 128 up repeat the sign, because shifting by the full width of the type is
    // undefined.
    auto digits = [](__int128 v, int n) {
        std::string s(static_cast<size_t>(n), '0');
        for (int i = 0; i < n; ++i) {
            unsigned bit =
                i < 128 ? static_cast<unsigned>((static_cast<unsigned __int128>(v) >> i) & 1) : v < 0;
            s[static_cast<size_t>(n - 1 - i)] = bit ? '1' : '0';
        }
        return s;
    };
    // The fixed seed gives the same sequence on each run, so a failing k can be repeated. It must
    // not be zero, since xorshift would then stay at zero.
    uint64_t x = 88172645463325252ull;
    auto next = [&x] { return x ^= x << 13, x ^= x >> 7, x ^= x << 17; };
    for (int k = 0; k < 300; ++k) {
        int p = 1 + static_cast<int>(next() % 64), q = 1 + static_cast<int>(next() % 64);
        // Keeps the product at 65 to 128 elements: p = 10 and q = 20 become 10 and 55. As p is at
        // most 64, q stays at least 1.
        if (p + q <= 64)
            q = 65 - p;
        auto value = [&](int n) {
            // The cast to int64_t brings in the sign, and the right shift then leaves an n-bit
            // signed value: for n = 3, from -4 to 3.
            return static_cast<__int128>(static_cast<int64_t>(next())) >> (64 - std::min(n, 64));
        };
        __int128 a = value(p), b = value(q);
        Vec l(digits(a, p)), r(digits(b, q));
        // The magnitude is at most 2 to the power 126, so a * b cannot overflow __int128.
        ASSERT_EQ(take(numstd_mul_sss(l.v(), r.v())), digits(a * b, p + q)) << k;
        // The same elements read as unsigned: with p = 3, a = -1 becomes -1 + 8 = 7, both written
        // 111.
        __int128 ua = a < 0 ? a + (static_cast<__int128>(1) << p) : a;
        __int128 ub = b < 0 ? b + (static_cast<__int128>(1) << q) : b;
        // Two 64-bit factors can pass the signed 128-bit limit, so the multiplication is unsigned.
        // The cast back for digits keeps the bits.
        auto uprod = static_cast<unsigned __int128>(ua) * static_cast<unsigned __int128>(ub);
        ASSERT_EQ(take(numstd_mul_uuu(l.v(), r.v())), digits(static_cast<__int128>(uprod), p + q)) << k;
    }
    // A metavalue in a wide product: all 'X', silently.
    Vec lx("X" + std::string(40, '1')), r40(std::string(40, '1'));
    EXPECT_EQ(take(numstd_mul_sss(lx.v(), r40.v())), std::string(81, 'X'));
    // Nothing in this test clears the record, so the check also covers the products in the loop
    // above.
    EXPECT_TRUE(rec.numbers.empty());
}
