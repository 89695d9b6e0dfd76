// std_logic_arith comparisons, conversions, shifts and reductions.
#include <functional>

#include "hdlvalue/numstd/numstd_compare.h"
#include "hdlvalue/numstd/numstd_convert.h"
#include "hdlvalue/numstd/numstd_shift.h"
#include "numstd_test_support.h"

using nstest::code;
using nstest::take;
using nstest::text;
using nstest::Vec;

namespace {

// Runs tables of operand strings through std_logic_arith comparisons, conversions, shifts and
// reductions, and checks the result together with the messages raised. The loops that check
// messages empty rec.numbers before a row's call, so a row answers for its own messages. Results
// also depend on global switches: numstd_bit_mode selects two-state elements, numstd_no_drop_check
// selects a second set of integer conversion rules, and the nowarn switches silence messages. A
// test that turns one on has to turn it off again before calls that expect the other mode.
class NumstdCompare : public nstest::Fixture {};
class NumstdConvInteger : public nstest::Fixture {};
class NumstdConvVector : public nstest::Fixture {};
class NumstdShift : public nstest::Fixture {};

using VV = int (*)(numstd_vec, numstd_vec);

}  // namespace

TEST_F(NumstdCompare, VectorPairs)
{
    // The warnings field is the number of 73 messages, one for an operand holding an unknown such
    // as X or U, so X1 against 1U expects two. The <= rows fit a chain run from the right over
    // operands turned wholly to X: the result becomes 1 where left is 0 and right is 1, survives
    // where one of these holds, and drops to 0 where neither does. For 001 <= X1 the rightmost
    // pair is 1 against X, so the result is 0 and stays so; for 000 <= X1 it survives to the end.
    struct Case {
        const char* name;
        VV fn;
        const char* l;
        const char* r;
        int want;
        int warnings;
    } cases[] = {
        {"lesseq_uu 000 X1", numstd_lesseq_uu, "000", "X1", 1, 1},
        {"less_uu 000 X1", numstd_less_uu, "000", "X1", 0, 1},
        {"lesseq_uu 001 X1", numstd_lesseq_uu, "001", "X1", 0, 1},
        {"lesseq_uu X1 11", numstd_lesseq_uu, "X1", "11", 1, 1},
        {"lesseq_uu X1 HH1", numstd_lesseq_uu, "X1", "HH1", 1, 1},
        {"lesseq_uu X1 1", numstd_lesseq_uu, "X1", "1", 0, 1},
        {"lesseq_uu both", numstd_lesseq_uu, "X1", "1U", 0, 2},
        {"less_ss 10 0X", numstd_less_ss, "10", "0X", 1, 1},
        {"less_ss 00 0X", numstd_less_ss, "00", "0X", 0, 1},
        {"less_ss X0 11", numstd_less_ss, "X0", "11", 0, 1},
        {"less_us 11 0X", numstd_less_us, "11", "0X", 0, 1},
        {"less_su H0 0X", numstd_less_su, "H0", "0X", 1, 1},
        {"greater_us 1X 11", numstd_greater_us, "1X", "11", 1, 1},  // = less_su(11, 1X)
        {"equal_uu X0 1U", numstd_equal_uu, "X0", "1U", 1, 2},
        {"unequal_uu X0 1U", numstd_unequal_uu, "X0", "1U", 0, 2},
        {"equal_uu X0 10", numstd_equal_uu, "X0", "10", 0, 1},
        {"equal_us 11 11", numstd_equal_us, "11", "11", 0, 0},
        {"equal_ss 11 1", numstd_equal_ss, "11", "1", 1, 0},
        {"less_uu 0011 100", numstd_less_uu, "0011", "100", 1, 0},
        {"less_ss 0011 100", numstd_less_ss, "0011", "100", 0, 0},
        {"greatereq_su 1 0", numstd_greatereq_su, "1", "0", 0, 0},
        {"lesseq_uu LH 01", numstd_lesseq_uu, "LH", "01", 1, 0},
        {"less_uu null", numstd_less_uu, "", "01", 0, 0},
        {"equal_uu null", numstd_equal_uu, "01", "", 1, 0},
        {"unequal_uu null", numstd_unequal_uu, "", "", 0, 0},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        // The operands are named objects because v() hands out a view of their bytes, which must
        // live until the comparison returns.
        Vec l(c.l), r(c.r);
        EXPECT_EQ(c.fn(l.v(), r.v()), c.want) << c.name;
        EXPECT_EQ(count(73), c.warnings) << c.name;
        // The row's name is part of the check: a row with a null operand needs "null" in its name,
        // and other rows must not have it, because that decides whether one 78 or none is
        // expected. Null operands give less 0, equal 1 and unequal 0.
        EXPECT_EQ(count(78), std::string(c.name).find("null") != std::string::npos ? 1 : 0) << c.name;
    }
}

TEST_F(NumstdCompare, VectorWithInteger)
{
    // Read as unsigned, 0101 is 5 and 1111 is 15; read as signed, 10 is -2. The lambdas below
    // capture these vectors by reference and run later in the loop, so they have to stay in this
    // scope.
    Vec u0101("0101"), u1111("1111"), ux("0X1"), s10("10"), sx("1X");
    // The integer is cut to the comparison width before comparing, which is one element more than
    // the vector for the unsigned forms and the vector's own length for the signed ones. With 1111
    // the width is 5, so -17 keeps 01111 and equals 15. Against an unknown vector the integer's
    // top kept bit decides less: with 0X1 the width is 4, where 8 is 1000 and reads negative,
    // giving 1, while 4 is 0100 and gives 0.
    struct Case {
        const char* name;
        std::function<int()> fn;
        int want;
        int warnings;
    } cases[] = {
        {"less_ui 5 100", [&] { return numstd_less_ui(u0101.v(), 100); }, 0, 0},  // 100 mod 32 = 4
        {"less_ui 5 6", [&] { return numstd_less_ui(u0101.v(), 6); }, 1, 0},
        {"less_iu -1 X", [&] { return numstd_less_iu(-1, ux.v()); }, 1, 1},
        {"less_iu -1", [&] { return numstd_less_iu(-1, u0101.v()); }, 1, 0},
        {"less_iu 8 X", [&] { return numstd_less_iu(8, ux.v()); }, 1, 1},  // bit 3 of 8
        {"less_iu 4 X", [&] { return numstd_less_iu(4, ux.v()); }, 0, 1},
        {"lesseq_ui X", [&] { return numstd_lesseq_ui(ux.v(), 100); }, 0, 1},
        {"less_is 2 X", [&] { return numstd_less_is(2, sx.v()); }, 1, 1},  // bit 1 of 2
        {"less_si X", [&] { return numstd_less_si(sx.v(), 5); }, 0, 1},
        {"equal_ui -17", [&] { return numstd_equal_ui(u1111.v(), -17); }, 1, 0},
        {"equal_iu 15", [&] { return numstd_equal_iu(15, u1111.v()); }, 1, 0},
        {"equal_ui X", [&] { return numstd_equal_ui(ux.v(), 1); }, 0, 1},
        {"unequal_ui X", [&] { return numstd_unequal_ui(ux.v(), 1); }, 1, 1},
        {"equal_si -2", [&] { return numstd_equal_si(s10.v(), -2); }, 1, 0},
        {"equal_si 2", [&] { return numstd_equal_si(s10.v(), 2); }, 1, 0},        // 2 mod 4 reads -2
        {"greater_si -3", [&] { return numstd_greater_si(s10.v(), -3); }, 0, 0},  // -3 mod 4 reads 1
        {"greatereq_is", [&] { return numstd_greatereq_is(-2, s10.v()); }, 1, 0},
        {"less_ui wide", [&] { return numstd_less_ui(Vec("1" + std::string(39, '0')).v(), -1); }, 0, 0},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        EXPECT_EQ(c.fn(), c.want) << c.name;
        EXPECT_EQ(count(73), c.warnings) << c.name;
    }
}

TEST_F(NumstdCompare, BitModeAndSilence)
{
    // With two-state elements, 01 and 10 are 1 and 2 as unsigned but 1 and -2 as signed, so less
    // flips from 1 to 0.
    numstd_bit_mode = 1;
    Vec a("01", true), b("10", true);
    EXPECT_EQ(numstd_less_uu(a.v(), b.v()), 1);
    EXPECT_EQ(numstd_less_ss(a.v(), b.v()), 0);
    // Back to nine-valued elements before X is used, which has no two-state code.
    numstd_bit_mode = 0;
    // This switch has to hide both the 73 for the X operand and the 78 for the null one, while the
    // results stay as they are with messages on.
    numstd_arith_nowarn = 1;
    Vec x("X"), e("");
    EXPECT_EQ(numstd_equal_uu(x.v(), x.v()), 1);
    EXPECT_EQ(numstd_less_uu(e.v(), x.v()), 0);
    EXPECT_TRUE(rec.numbers.empty());
}

TEST_F(NumstdConvInteger, ConvAndToInteger)
{
    // The no_drop field picks the rule set for a row. With 0, signed X10 gives 2 and message 73,
    // as an unknown in the leftmost place does not spoil the value, while 1X0 gives 0 with 73 and
    // 74. With 1, X10 gives 0 with 77, and a value too wide for the result gives its low 32 bits
    // with 151: a 0 followed by 39 ones comes back as -1.
    struct Case {
        const char* name;
        std::function<int64_t()> fn;
        int no_drop;
        int64_t want;
        std::vector<int> messages;
    };
    // Bit 31 alone is set, so the 32-element value is 2^31, one past INT32_MAX. Both unsigned
    // forms return the bit pattern as INT32_MIN, but one reports 76 and the other 75.
    std::string one32 = "1" + std::string(31, '0');
    Case cases[] = {
        {"u 101", [] { return numstd_conv_integer32(Vec("101").v()); }, 0, 5, {}},
        {"u 1X1", [] { return numstd_conv_integer32(Vec("1X1").v()); }, 0, 0, {73, 74}},
        {"u32 msb", [&] { return numstd_conv_integer32(Vec(one32).v()); }, 0, INT32_MIN, {76}},
        {"u31 msb", [&] { return numstd_conv_integer31(Vec(one32).v()); }, 0, INT32_MIN, {75}},
        {"s 110", [] { return numstd_conv_integer(Vec("110").v()); }, 0, -2, {}},
        {"s X10", [] { return numstd_conv_integer(Vec("X10").v()); }, 0, 2, {73}},
        {"s 1X0", [] { return numstd_conv_integer(Vec("1X0").v()); }, 0, 0, {73, 74}},
        {"s 33", [] { return numstd_conv_integer(Vec("1" + std::string(32, '0')).v()); }, 0, -1, {75}},
        {"to s X10", [] { return numstd_conv_integer(Vec("X10").v()); }, 1, 0, {77}},
        {"to u 33", [] { return numstd_conv_integer32(Vec("1" + std::string(32, '0')).v()); }, 1, 0, {151}},
        {"to u 31", [] { return numstd_conv_integer32(Vec(std::string(31, '1')).v()); }, 1, INT32_MAX, {}},
        {"to s 40", [] { return numstd_conv_integer(Vec(std::string(38, '1') + "01").v()); }, 1, -3, {}},
        {"to s 40 big",
         [] { return numstd_conv_integer(Vec("0" + std::string(39, '1')).v()); },
         1,
         -1,
         {151}},
        {"l H", [] { return numstd_conv_integer_l(code('H')); }, 0, 1, {}},
        {"l Z", [] { return numstd_conv_integer_l(code('Z')); }, 0, 0, {74}},
        {"64 u 40",
         [] { return numstd_conv_integer64_u(Vec("1" + std::string(39, '0')).v()); },
         0,
         int64_t{1} << 39,
         {}},
        {"64 s 40", [] { return numstd_conv_integer64_s(Vec(std::string(38, '1') + "01").v()); }, 0, -3, {}},
        {"64 s X", [] { return numstd_conv_integer64_s(Vec("X01").v()); }, 0, 1, {73}},
        {"64 s X to", [] { return numstd_conv_integer64_s(Vec("X01").v()); }, 1, 0, {77}},
        {"64 u 65", [] { return numstd_conv_integer64_u(Vec(std::string(65, '0')).v()); }, 0, 0, {75}},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        // Set from the row before the call, since the same function serves both rule sets.
        numstd_no_drop_check = c.no_drop;
        EXPECT_EQ(c.fn(), c.want) << c.name;
        // The whole list is compared, so the order of messages counts too: 73 comes before 74.
        EXPECT_EQ(rec.numbers, c.messages) << c.name;
    }
    // The two rule sets have separate silence switches. The first part turns no_drop off and
    // checks that numstd_arith_nowarn hides 73 and 74; the second turns it on and checks that
    // numstd_numeric_nowarn hides 77.
    numstd_no_drop_check = 0;
    numstd_arith_nowarn = 1;
    rec.numbers.clear();
    EXPECT_EQ(numstd_conv_integer32(Vec("1X1").v()), 0);
    EXPECT_TRUE(rec.numbers.empty());
    numstd_arith_nowarn = 0;
    numstd_no_drop_check = 1;
    numstd_numeric_nowarn = 1;
    EXPECT_EQ(numstd_conv_integer(Vec("X10").v()), 0);
    EXPECT_TRUE(rec.numbers.empty());
}

TEST_F(NumstdConvVector, Table)
{
    // The want text is "null" for an empty result. Rows of size 40 show how an integer is widened
    // past its 32 bits: the unsigned form puts 8 zeros before the 32 ones of -1, and the signed
    // form repeats the sign to give 40 ones. An unknown spoils the result even when it is cut off:
    // X011 taken to 2 elements gives XX and one 73, not 11. Weak values come out strong, so HL
    // extends as 10 to 110.
    struct Case {
        const char* name;
        std::function<numstd_vec()> fn;
        std::string want;
        int warnings;
    };
    Case cases[] = {
        {"unsigned_i -1 40", [] { return numstd_conv_unsigned_i(-1, 40); },
         std::string(8, '0') + std::string(32, '1'), 0},
        {"signed_i -1 40", [] { return numstd_conv_signed_i(-1, 40); }, std::string(40, '1'), 0},
        {"slv_i 5 3", [] { return numstd_conv_slv_i(5, 3); }, "101", 0},
        {"unsigned_i 0 size", [] { return numstd_conv_unsigned_i(5, 0); }, "null", 0},
        {"unsigned_u 1011 2", [] { return numstd_conv_unsigned_u(Vec("1011").v(), 2); }, "11", 0},
        {"unsigned_u X011 2", [] { return numstd_conv_unsigned_u(Vec("X011").v(), 2); }, "XX", 1},
        {"sxt 10 4", [] { return numstd_sxt(Vec("10").v(), 4); }, "1110", 0},
        {"ext 10 4", [] { return numstd_ext(Vec("10").v(), 4); }, "0010", 0},
        {"signed_s LH 3", [] { return numstd_conv_signed_s(Vec("HL").v(), 3); }, "110", 0},
        {"unsigned_l H 3", [] { return numstd_conv_unsigned_l(code('H'), 3); }, "001", 0},
        {"unsigned_l Z 3", [] { return numstd_conv_unsigned_l(code('Z'), 3); }, "XXX", 1},
        {"unsigned_u null 3", [] { return numstd_conv_unsigned_u(Vec("").v(), 3); }, "000", 0},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        EXPECT_EQ(take(c.fn()), c.want) << c.name;
        EXPECT_EQ(count(73), c.warnings) << c.name;
    }
    Vec arg("01");
    // Comparing buffer addresses, not text, shows that the identity conversion hands back its
    // argument's own storage instead of a new result.
    EXPECT_EQ(numstd_identity(arg.v()).buf, arg.bytes.data());
}

TEST_F(NumstdConvVector, IntoDestinations)
{
    // The same destination serves several calls, so a call has to overwrite what the one before
    // left. -3 in 4 elements is 1101 through both the unsigned and the slv form.
    Vec d4("----");
    EXPECT_EQ(text(numstd_conv_unsigned_iA(-3, 4, d4.v())), "1101");
    EXPECT_EQ(text(numstd_conv_slv_iA(-3, 4, d4.v())), "1101");
    EXPECT_EQ(text(numstd_sxtA(Vec("10").v(), 4, d4.v())), "1110");
    EXPECT_EQ(text(numstd_extA(Vec("1X").v(), 4, d4.v())), "XXXX");
    Vec d3("---");
    // The result is 2 elements in a destination of 3, so it is placed at the right end and the
    // leftmost '-' stays. The unknown argument in the next call fills the whole destination with
    // X, past the requested size.
    EXPECT_EQ(text(numstd_conv_unsigned_lA(code('1'), 2, d3.v())), "-01");
    EXPECT_EQ(text(numstd_conv_unsigned_lA(code('U'), 2, d3.v())), "XXX");
    Vec d40(std::string(40, '-'));
    EXPECT_EQ(text(numstd_conv_signed_iA(-1, 40, d40.v())), std::string(40, '1'));
    // d40 holds 40 ones from the call before, so the 8 leading zeros show that the zero extension
    // is really written.
    EXPECT_EQ(text(numstd_conv_unsigned_iA(-1, 40, d40.v())), std::string(8, '0') + std::string(32, '1'));
}

TEST_F(NumstdShift, ShiftsTable)
{
    // An unknown in the count makes the result X and raises one 73, but an unknown in the argument
    // just moves along: 1X11 shifted right by 1 is 01X1 without a message. A count of 0 returns
    // the elements as they are, H included. Counts are taken modulo 2^32: the 34-element count is
    // 2^33 + 1 and shifts by 1, whereas 2^31 still fits and clears the vector.
    struct Case {
        const char* name;
        numstd_vec (*fn)(numstd_vec, numstd_vec);
        const char* arg;
        std::string count;
        const char* want;
        int warnings;
    } cases[] = {
        {"shl_u 1", numstd_shl_u, "1011", "01", "0110", 0},
        {"shl_u 4", numstd_shl_u, "1011", "100", "0000", 0},
        {"shr_s 1", numstd_shr_s, "1011", "01", "1101", 0},
        {"shr_u 1", numstd_shr_u, "1011", "01", "0101", 0},
        {"shr_s 9", numstd_shr_s, "1011", "1001", "1111", 0},
        {"shl_s 0", numstd_shl_s, "1XH1", "0", "1XH1", 0},
        {"shl_u count X", numstd_shl_u, "1011", "X1", "XXXX", 1},
        {"shr_u arg X", numstd_shr_u, "1X11", "1", "01X1", 0},
        {"shl_u huge", numstd_shl_u, "1011", "1" + std::string(31, '0'), "0000", 0},
        {"shl_u wraps", numstd_shl_u, "1011", "1" + std::string(32, '0') + "1", "0110", 0},
        {"shl_u null", numstd_shl_u, "", "1", "null", 0},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        Vec a(c.arg), n(c.count);
        EXPECT_EQ(take(c.fn(a.v(), n.v())), c.want) << c.name;
        EXPECT_EQ(count(73), c.warnings) << c.name;
    }
    numstd_bit_mode = 1;
    Vec b("1011", true), one("1", true);
    EXPECT_EQ(take(numstd_shl_u(b.v(), one.v()), true), "0110");
    numstd_bit_mode = 0;
    Vec a("1011"), c("01"), d("----"), cx("X");
    numstd_vec r = numstd_shr_sA(a.v(), c.v(), d.v());
    // The destination form must return a view of the caller's buffer, not a new one.
    EXPECT_EQ(r.buf, d.bytes.data());
    EXPECT_EQ(text(r), "1101");
    EXPECT_EQ(text(numstd_shl_uA(a.v(), cx.v(), d.v())), "XXXX");
    Vec d2("--");
    // A destination shorter than the result keeps the right end: 1011 shifted left by 1 is 0110,
    // and its last two elements are 10.
    EXPECT_EQ(text(numstd_shl_uA(a.v(), c.v(), d2.v())), "10");
}

TEST_F(NumstdShift, Reductions)
{
    // A deciding element wins over an unknown, so U1 reduces to 1 under or and U0 to 0 under and.
    // Otherwise the U in these rows survives as U, and Z, W, '-' and X give X. An empty vector
    // yields the operation's neutral value, 0 for or and 1 for and, which the inverted forms flip:
    // nand gives 0 and xnor 1.
    struct Case {
        uint8_t (*fn)(numstd_vec);
        const char* arg;
        char want;
    } cases[] = {
        {numstd_or_reduce, "00L", '0'},  {numstd_or_reduce, "0H0", '1'},  {numstd_or_reduce, "0X0", 'X'},
        {numstd_or_reduce, "U1", '1'},   {numstd_or_reduce, "0U", 'U'},   {numstd_or_reduce, "", '0'},
        {numstd_and_reduce, "1U", 'U'},  {numstd_and_reduce, "", '1'},    {numstd_nand_reduce, "", '0'},
        {numstd_and_reduce, "U0", '0'},  {numstd_and_reduce, "1Z", 'X'},  {numstd_nor_reduce, "L-", 'X'},
        {numstd_xor_reduce, "111", '1'}, {numstd_xnor_reduce, "11", '1'}, {numstd_xor_reduce, "1U0", 'U'},
        {numstd_xor_reduce, "HL", '1'},  {numstd_xnor_reduce, "", '1'},   {numstd_nor_reduce, "0W", 'X'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nstest::kDigits[c.fn(Vec(c.arg).v())], c.want) << c.arg;
}
