// numeric_std relations and matching relations.
#include <functional>

#include "hdlvalue/numstd/numstd_relations.h"
#include "numstd_test_support.h"

using nstest::Vec;

namespace {

// Comparisons of element-string operands are checked for their answer and for the messages they
// record. Ordinary relations answer 0 or 1, while matching relations answer with a logic-value
// code that can also be 'U' or 'X'. The tables hold lambdas that run inside the loops, after the
// record has been cleared. An integer operand is compared by its full value in ordinary relations
// but cut to the vector's length in matching ones, and several cases exist to tell the two apart.
class NumstdRelations : public nstest::Fixture {};
class NumstdMatching : public nstest::Fixture {};

// The meaning of want depends on the test: 0 or 1 for ordinary relations, one of the codes below
// for matching ones.
struct Case {
    const char* name;
    std::function<int()> call;
    int want;
    std::vector<int> messages;
};

// These are positions in the STD_ULOGIC enumeration, so a matching relation says false with 2 and
// true with 3. Testing such an answer as a C++ truth value would be wrong for k0.
constexpr int kU = 0, kX = 1, k0 = 2, k1 = 3;

}  // namespace

TEST_F(NumstdRelations, Orderings)
{
    Case cases[] = {
        {"0011 < 100",
         [] {
             // Operands of different lengths compare by value, 3 < 4, not element by element from
             // the left.
             Vec l("0011"), r("100");
             return numstd_lt_uu(l.v(), r.v());
         },
         1,
         {}},
        {"0011 < 100 signed",
         [] {
             // The same elements as signed: 100 is -4, so 3 < -4 is false.
             Vec l("0011"), r("100");
             return numstd_lt_ss(l.v(), r.v());
         },
         0,
         {}},
        {"0101 >= 0101",
         [] {
             Vec l("0101"), r("0101");
             return numstd_ge_uu(l.v(), r.v());
         },
         1,
         {}},
        {"0101 > 0101",
         [] {
             Vec l("0101"), r("0101");
             return numstd_gt_uu(l.v(), r.v());
         },
         0,
         {}},
        {"0110 > 0101",
         [] {
             Vec l("0110"), r("0101");
             return numstd_gt_uu(l.v(), r.v());
         },
         1,
         {}},
        {"1 <= 0001 signed",
         [] {
             Vec l("1"), r("0001");
             return numstd_le_ss(l.v(), r.v());
         },
         1,
         {}},
        {"null <= 01",
         [] {
             // A null operand makes the ordering false and raises 84; counting it as zero would
             // give 0 <= 1, true.
             Vec l(""), r("01");
             return numstd_le_uu(l.v(), r.v());
         },
         0,
         {84}},
        {"01 > null",
         [] {
             Vec l("01"), r("");
             return numstd_gt_ss(l.v(), r.v());
         },
         0,
         {84}},
        {"0X1 < 001",
         [] {
             Vec l("0X1"), r("001");
             return numstd_lt_uu(l.v(), r.v());
         },
         0,
         {84}},
        {"0X1 >= 001",
         [] {
             // With a metavalue both < and >= are false, so neither may be computed as the
             // negation of the other.
             Vec l("0X1"), r("001");
             return numstd_ge_uu(l.v(), r.v());
         },
         0,
         {84}},
        {"1111 > 20",
         [] {
             // The integer is not cut to four elements: 15 > 20 is false, whereas a cut 20 would
             // be 4 and make it true. No truncation message is due either.
             Vec l("1111");
             return numstd_gt_un(l.v(), 20);
         },
         0,
         {}},
        {"20 > 1111",
         [] {
             Vec r("1111");
             return numstd_gt_nu(20, r.v());
         },
         1,
         {}},
        {"1111 < 20",
         [] {
             Vec l("1111");
             return numstd_lt_un(l.v(), 20);
         },
         1,
         {}},
        {"0101 < -3",
         [] {
             // -3 raises 86 and is compared by its magnitude: 5 < 3 is false.
             Vec l("0101");
             return numstd_lt_un(l.v(), -3);
         },
         0,
         {86}},
        {"-3 <= 0011",
         [] {
             Vec r("0011");
             return numstd_le_nu(-3, r.v());
         },
         1,
         {86}},
        {"null < -3",
         [] {
             // The null check comes first: only 84 is recorded, and the negative integer adds no
             // 86.
             Vec l("");
             return numstd_lt_un(l.v(), -3);
         },
         0,
         {84}},
        {"1111 < 0 signed",
         [] {
             Vec l("1111");
             return numstd_lt_si(l.v(), 0);
         },
         1,
         {}},
        {"1111 > -9 signed",
         [] {
             Vec l("1111");
             return numstd_gt_si(l.v(), -9);
         },
         1,
         {}},
        {"-9 >= 1000",
         [] {
             // -9 lies below the four-element range and is compared by value: -9 >= -8 is false.
             // Cut to four elements it would be 0111, or 7, and the answer would turn true.
             Vec r("1000");
             return numstd_ge_is(-9, r.v());
         },
         0,
         {}},
        {"-8 >= 1000",
         [] {
             Vec r("1000");
             return numstd_ge_is(-8, r.v());
         },
         1,
         {}},
        {"5 < 01X1",
         [] {
             Vec r("01X1");
             return numstd_lt_is(5, r.v());
         },
         0,
         {84}},
        {"LH <= 01",
         [] {
             Vec l("LH"), r("01");
             return numstd_le_uu(l.v(), r.v());
         },
         1,
         {}},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        EXPECT_EQ(c.call(), c.want) << c.name;
        EXPECT_EQ(rec.numbers, c.messages) << c.name;
        EXPECT_EQ(numstd_bit_mode | numstd_no_drop_check, 0) << c.name;
    }
    // The switch silences message 84 but must not change the answer, which is still 0.
    numstd_numeric_nowarn = 1;
    rec.numbers.clear();
    Vec n(""), v("01");
    EXPECT_EQ(numstd_lt_uu(n.v(), v.v()), 0);
    EXPECT_TRUE(rec.numbers.empty());
}

TEST_F(NumstdRelations, Equality)
{
    Case cases[] = {
        {"01 = 0001",
         [] {
             Vec l("01"), r("0001");
             return numstd_eq_uu(l.v(), r.v());
         },
         1,
         {}},
        {"11 = 0011 signed",
         [] {
             // Sign extension makes 11 equal to -1, which is not 3; the unsigned values would be
             // equal.
             Vec l("11"), r("0011");
             return numstd_eq_ss(l.v(), r.v());
         },
         0,
         {}},
        {"11 /= 0011 signed",
         [] {
             Vec l("11"), r("0011");
             return numstd_ne_ss(l.v(), r.v());
         },
         1,
         {}},
        {"0X = 00",
         [] {
             Vec l("0X"), r("00");
             return numstd_eq_uu(l.v(), r.v());
         },
         0,
         {84}},
        {"0X /= 00",
         [] {
             // With a metavalue /= is true, the opposite of =, though both raise 84. The orderings
             // are false in that situation.
             Vec l("0X"), r("00");
             return numstd_ne_uu(l.v(), r.v());
         },
         1,
         {84}},
        {"null /= 5",
         [] {
             Vec l("");
             return numstd_ne_un(l.v(), 5);
         },
         1,
         {84}},
        {"null = null",
         [] {
             // Null does not equal even another null; the answer is 0 with message 84.
             Vec l(""), r("");
             return numstd_eq_uu(l.v(), r.v());
         },
         0,
         {84}},
        {"0101 = 21",
         [] {
             // The low four bits of 21 are 0101, so cutting the integer would wrongly report
             // equality.
             Vec l("0101");
             return numstd_eq_un(l.v(), 21);
         },
         0,
         {}},
        {"0101 = 5",
         [] {
             Vec l("0101");
             return numstd_eq_un(l.v(), 5);
         },
         1,
         {}},
        {"0101 = -5",
         [] {
             // -5 is used as 5 after message 86, so this is equal.
             Vec l("0101");
             return numstd_eq_un(l.v(), -5);
         },
         1,
         {86}},
        {"5 /= 0L1H",
         [] {
             // 'L' and 'H' read as 0 and 1, so the vector is 0011, or 3, and differs from 5.
             Vec r("0L1H");
             return numstd_ne_nu(5, r.v());
         },
         1,
         {}},
        {"1111 = -1",
         [] {
             Vec l("1111");
             return numstd_eq_si(l.v(), -1);
         },
         1,
         {}},
        {"-1 /= 1111",
         [] {
             Vec r("1111");
             return numstd_ne_is(-1, r.v());
         },
         0,
         {}},
        {"-9 = 0111",
         [] {
             // The low four bits of -9 are exactly 0111, so only a comparison by full value gives
             // the right answer.
             Vec r("0111");
             return numstd_eq_is(-9, r.v());
         },
         0,
         {}},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        EXPECT_EQ(c.call(), c.want) << c.name;
        EXPECT_EQ(rec.numbers, c.messages) << c.name;
        EXPECT_EQ(numstd_bit_mode | numstd_no_drop_check, 0) << c.name;
    }
}

TEST_F(NumstdMatching, Orderings)
{
    Case cases[] = {
        {"0101 ?> 0011",
         [] {
             Vec l("0101"), r("0011");
             return numstd_mgt_uu(l.v(), r.v());
         },
         k1,
         {}},
        {"0011 ?> 0101",
         [] {
             Vec l("0011"), r("0101");
             return numstd_mgt_uu(l.v(), r.v());
         },
         k0,
         {}},
        {"01X1 ?> 0011",
         [] {
             // An 'X' gives kX without a message, where the ordinary relations would record 84.
             Vec l("01X1"), r("0011");
             return numstd_mgt_uu(l.v(), r.v());
         },
         kX,
         {}},
        {"01-1 ?< 0011",
         [] {
             // A '-' in an ordering also gives kX, but raises 165.
             Vec l("01-1"), r("0011");
             return numstd_mlt_uu(l.v(), r.v());
         },
         kX,
         {165}},
        {"0011 ?< 0-X1",
         [] {
             // The '-' is found in the right operand as well, and an 'X' beside it adds no second
             // message.
             Vec l("0011"), r("0-X1");
             return numstd_mlt_ss(l.v(), r.v());
         },
         kX,
         {165}},
        {"null ?<= 01",
         [] {
             Vec l(""), r("01");
             return numstd_mle_uu(l.v(), r.v());
         },
         kX,
         {84}},
        {"11 ?>= 0001 signed",
         [] {
             Vec l("11"), r("0001");
             return numstd_mge_ss(l.v(), r.v());
         },
         k0,
         {}},
        {"0101 ?>= 5",
         [] {
             Vec l("0101");
             return numstd_mge_un(l.v(), 5);
         },
         k1,
         {}},
        {"5 ?< 0101",
         [] {
             Vec r("0101");
             return numstd_mlt_nu(5, r.v());
         },
         k0,
         {}},
        {"0101 ?> 21",
         [] {
             // Here the integer is cut: 21 becomes 0101 and 5 > 5 is false. The truncation warning
             // is recorded as text, not as a number, so messages stays empty.
             Vec l("0101");
             return numstd_mgt_un(l.v(), 21);
         },
         k0,
         {}},
        {"0101 ?> -3",
         [] {
             // Message 86 is raised and the magnitude is used: 5 > 3 is true.
             Vec l("0101");
             return numstd_mgt_un(l.v(), -3);
         },
         k1,
         {86}},
        {"1111 ?< 0 signed",
         [] {
             Vec l("1111");
             return numstd_mlt_si(l.v(), 0);
         },
         k1,
         {}},
        {"-1 ?<= 1U11",
         [] {
             // In an ordering a 'U' gives 'X'; the equality forms below can answer 'U'.
             Vec r("1U11");
             return numstd_mle_is(-1, r.v());
         },
         kX,
         {}},
        {"HL ?> 01",
         [] {
             Vec l("HL"), r("01");
             return numstd_mgt_uu(l.v(), r.v());
         },
         k1,
         {}},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        EXPECT_EQ(c.call(), c.want) << c.name;
        EXPECT_EQ(rec.numbers, c.messages) << c.name;
        EXPECT_EQ(numstd_bit_mode | numstd_no_drop_check, 0) << c.name;
    }
    // The '-' report is an Error that the numeric switch does not silence; the null one is.
    numstd_numeric_nowarn = 1;
    rec.numbers.clear();
    Vec d("01-1"), r("0011"), n("");
    // This call and the next both answer kX, so only the recorded numbers tell the two reports
    // apart.
    EXPECT_EQ(numstd_mlt_uu(d.v(), r.v()), kX);
    EXPECT_EQ(numstd_mgt_uu(n.v(), r.v()), kX);
    EXPECT_EQ(rec.numbers, (std::vector<int>{165}));
}

TEST_F(NumstdMatching, EqualityFold)
{
    // Each position gives its own match result, and these fold into one answer in which 'X'
    // outranks '0' and 'U' outranks 'X'. The shorter operand is extended first: 11 against 1111
    // becomes 0011 and fails when unsigned, but becomes 1111 and matches when signed.
    struct Row {
        const char* l;
        const char* r;
        // ne_u is eq_u with '0' and '1' swapped; 'U' and 'X' stay as they are under negation.
        int eq_u, ne_u, eq_s;
    } rows[] = {
        {"01-1", "0111", k1, k0, k1}, {"0L1", "001", k1, k0, k1},
        {"0U1", "001", kU, kU, kU},   {"0X1", "001", kX, kX, kX},
        {"011", "0011", k1, k0, k1},  {"0X1", "111", kX, kX, kX},  // an 'X' position wins over a '0' one
        {"01", "11", k0, k1, k0},     {"01", "01", k1, k0, k1},
        {"11", "1111", k0, k1, k1},   {"UX", "-1", kX, kX, kX},  // 'U' against '-' matches
        {"UX", "0X", kU, kU, kU},                                // 'U' wins even after an 'X'
        {"Z", "-", k1, k0, k1},       {"HW", "10", kX, kX, kX},
    };
    for (const Row& c : rows) {
        rec.numbers.clear();
        Vec l(c.l), r(c.r);
        EXPECT_EQ(numstd_meq_uu(l.v(), r.v()), c.eq_u) << c.l << " ?= " << c.r;
        EXPECT_EQ(numstd_mne_uu(l.v(), r.v()), c.ne_u) << c.l << " ?/= " << c.r;
        EXPECT_EQ(numstd_meq_ss(l.v(), r.v()), c.eq_s) << c.l << " ?= signed " << c.r;
        // Unlike the orderings, equality takes '-' as a wildcard and reports neither it nor a
        // metavalue.
        EXPECT_TRUE(rec.numbers.empty()) << c.l;
    }
    Case cases[] = {
        {"null ?= 1",
         [] {
             // A null operand gives kX, not kU or k0, and raises 84.
             Vec l(""), r("1");
             return numstd_meq_uu(l.v(), r.v());
         },
         kX,
         {84}},
        {"1 ?/= null",
         [] {
             Vec l("1"), r("");
             return numstd_mne_ss(l.v(), r.v());
         },
         kX,
         {84}},
        {"0101 ?= 5",
         [] {
             Vec l("0101");
             return numstd_meq_un(l.v(), 5);
         },
         k1,
         {}},
        {"5 ?/= 0101",
         [] {
             Vec r("0101");
             return numstd_mne_nu(5, r.v());
         },
         k0,
         {}},
        {"0101 ?= 21",
         [] {
             // The cut turns 21 into 0101, so this matches, while the ordinary = on the same
             // operands answers 0.
             Vec l("0101");
             return numstd_meq_un(l.v(), 21);
         },
         k1,
         {}},
        {"1111 ?= -1",
         [] {
             Vec l("1111");
             return numstd_meq_si(l.v(), -1);
         },
         k1,
         {}},
        {"-1 ?/= 1-11",
         [] {
             // -1 becomes 1111 and '-' matches any element, so the operands count as equal and ?/=
             // answers '0'.
             Vec r("1-11");
             return numstd_mne_is(-1, r.v());
         },
         k0,
         {}},
        {"9 ?= 0111 signed",
         [] {
             // 9 is cut to 1001, which differs from 0111 in its first three positions.
             Vec r("0111");
             return numstd_meq_is(9, r.v());
         },
         k0,
         {}},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        EXPECT_EQ(c.call(), c.want) << c.name;
        EXPECT_EQ(rec.numbers, c.messages) << c.name;
        EXPECT_EQ(numstd_bit_mode | numstd_no_drop_check, 0) << c.name;
    }
    // Bit mode answers '0'/'1' codes as well.
    Vec a("0110", true), b("110", true);
    EXPECT_EQ(numstd_meq_uu(a.v(), b.v()), k1);
    // As signed values 0110 is 6 and 110 is -2, so they differ although the unsigned forms are
    // equal.
    EXPECT_EQ(numstd_mne_ss(a.v(), b.v()), k1);
    // 6 > 6 is false, and the answer is the code k0, not a plain 0.
    EXPECT_EQ(numstd_mgt_uu(a.v(), b.v()), k0);
}

// The integer forms convert through TO_UNSIGNED and TO_SIGNED, whose truncation warning is
// a formatted text.
TEST_F(NumstdMatching, IntegerConversionWarnings)
{
    struct Row {
        std::function<int()> call;
        int want;
        const char* text;
    } rows[] = {
        {[] {
             // 21 is cut to 0101, so 5 > 5 gives '0'.
             Vec l("0101");
             return numstd_mgt_un(l.v(), 21);
         },
         k0, "NUMERIC_STD.TO_UNSIGNED: vector truncated"},
        {[] {
             // 9 is cut to 1001, or -7 when signed, which is not 7.
             Vec r("0111");
             return numstd_meq_is(9, r.v());
         },
         k0, "NUMERIC_STD.TO_SIGNED: vector truncated"},
        {[] {
             // 20 is cut to 0100, so 4 <= 7 is true where 20 <= 7 would not be. With a bit operand
             // the text names NUMERIC_BIT.
             Vec r("0111", true);
             return numstd_mle_nu(20, r.v());
         },
         k1, "NUMERIC_BIT.TO_UNSIGNED: vector truncated"},
    };
    for (const Row& row : rows) {
        // Formatted texts have their own record apart from rec.numbers, so this is the one to
        // empty before the call.
        rec.vec_texts.clear();
        EXPECT_EQ(row.call(), row.want) << row.text;
        // ASSERT leaves the test when no text was recorded, so the index below cannot run past the
        // end.
        ASSERT_EQ(rec.vec_texts.size(), 1u) << row.text;
        EXPECT_EQ(rec.vec_texts[0], row.text);
    }
}
