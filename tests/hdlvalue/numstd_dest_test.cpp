// numeric_std destination forms, MINIMUM/MAXIMUM, STD_MATCH, FIND_* and the packed
// integer operations.
#include <algorithm>
#include <functional>
#include <random>

#include "hdlvalue/numstd/numstd_arith.h"
#include "hdlvalue/numstd/numstd_dest.h"
#include "hdlvalue/numstd/numstd_divide.h"
#include "hdlvalue/numstd/numstd_match.h"
#include "hdlvalue/numstd/numstd_minmax.h"
#include "hdlvalue/numstd/numstd_numeric.h"
#include "hdlvalue/numstd/numstd_operators.h"
#include "numstd_test_support.h"

using nstest::code;
using nstest::take;
using nstest::text;
using nstest::Vec;

namespace {

// Checks the numeric_std operations that write into a caller's destination against the forms that
// return a new result, then MINIMUM/MAXIMUM, matching, searching and arithmetic on packed
// integers. Random operands cover agreement between two implementations, and tables fix the exact
// values at the edges. Messages arrive in two recorders, rec.numbers for numbered ones and
// rec.vec_texts for formatted ones, so a check on reports has to empty and read the right one.
// Several cases also require the global mode switches to be 0 after a call, since later calls
// depend on them.
class NumstdDest : public nstest::Fixture {};
class NumstdMinMax : public nstest::Fixture {};
class NumstdMatchFind : public nstest::Fixture {};
class NumstdPackedInt : public nstest::Fixture {};

using VV = numstd_vec (*)(numstd_vec, numstd_vec);
using VVA = numstd_vec (*)(numstd_vec, numstd_vec, numstd_vec);
using VI = numstd_vec (*)(numstd_vec, int32_t);
using VIA = numstd_vec (*)(numstd_vec, int32_t, numstd_vec);
using IV = numstd_vec (*)(int32_t, numstd_vec);
using IVA = numstd_vec (*)(int32_t, numstd_vec, numstd_vec);

// Draws elements that are mostly known, so arithmetic is tested far more often than the spread of
// X. The X sits at index 12 of kPick and can be picked just when the modulus is 13, about one draw
// in eight, which makes it roughly one element in 104.
std::string random_digits(std::mt19937& rng, int n)
{
    static const char* kPick = "0101010101LHX";
    std::string s;
    for (int i = 0; i < n; ++i)
        s += kPick[rng() % (rng() % 8 == 0 ? 13 : 12)];
    return s;
}

}  // namespace

// Every destination form against its new-result form on random operands of 1 to 70
// elements: the same elements and the same messages.
TEST_F(NumstdDest, SameAsTheNewResultForms)
{
    // The fresh and into members are two forms of one operation. The numstd_vec they are called
    // with are views, so the Vec objects behind them must outlive the check.
    struct PairOp {
        const char* name;
        VV fresh;
        VVA into;
    } pairs[] = {
        {"add_uuu", numstd_add_uuu, numstd_add_uuuA}, {"add_sss", numstd_add_sss, numstd_add_sssA},
        {"sub_uuu", numstd_sub_uuu, numstd_sub_uuuA}, {"sub_sss", numstd_sub_sss, numstd_sub_sssA},
        {"mul_uuu", numstd_mul_uuu, numstd_mul_uuuA}, {"mul_sss", numstd_mul_sss, numstd_mul_sssA},
        {"div_uuu", numstd_div_uuu, numstd_div_uuuA}, {"div_sss", numstd_div_sss, numstd_div_sssA},
        {"rem_uuu", numstd_rem_uuu, numstd_rem_uuuA}, {"mod_uuu", numstd_mod_uuu, numstd_mod_uuuA},
        {"rem_sss", numstd_rem_sss, numstd_rem_sssA}, {"mod_sss", numstd_mod_sss, numstd_mod_sssA},
    };
    // Here the integer is the right operand. The unu forms take a natural and the sis forms a
    // signed integer, so a negative x raises message 86 in the former.
    struct IntOp {
        const char* name;
        VI fresh;
        VIA into;
    } vis[] = {
        {"add_unu", numstd_add_unu, numstd_add_unuA}, {"sub_unu", numstd_sub_unu, numstd_sub_unuA},
        {"add_sis", numstd_add_sis, numstd_add_sisA}, {"sub_sis", numstd_sub_sis, numstd_sub_sisA},
        {"mul_unu", numstd_mul_unu, numstd_mul_unuA}, {"mul_sis", numstd_mul_sis, numstd_mul_sisA},
        {"div_unu", numstd_div_unu, numstd_div_unuA}, {"div_sis", numstd_div_sis, numstd_div_sisA},
        {"rem_unu", numstd_rem_unu, numstd_rem_unuA}, {"mod_unu", numstd_mod_unu, numstd_mod_unuA},
        {"rem_sis", numstd_rem_sis, numstd_rem_sisA}, {"mod_sis", numstd_mod_sis, numstd_mod_sisA},
    };
    // The integer is the left operand here, which matters for the operations that do not commute,
    // such as sub, div, rem and mod.
    struct IntFirst {
        const char* name;
        IV fresh;
        IVA into;
    } ivs[] = {
        {"add_nuu", numstd_add_nuu, numstd_add_nuuA}, {"sub_nuu", numstd_sub_nuu, numstd_sub_nuuA},
        {"add_iss", numstd_add_iss, numstd_add_issA}, {"sub_iss", numstd_sub_iss, numstd_sub_issA},
        {"mul_nuu", numstd_mul_nuu, numstd_mul_nuuA}, {"mul_iss", numstd_mul_iss, numstd_mul_issA},
        {"div_nuu", numstd_div_nuu, numstd_div_nuuA}, {"div_iss", numstd_div_iss, numstd_div_issA},
        {"rem_nuu", numstd_rem_nuu, numstd_rem_nuuA}, {"mod_nuu", numstd_mod_nuu, numstd_mod_nuuA},
        {"rem_iss", numstd_rem_iss, numstd_rem_issA}, {"mod_iss", numstd_mod_iss, numstd_mod_issA},
    };
    // The fixed seed keeps the sequence of drawn numbers the same from run to run, so a failure
    // can be repeated.
    std::mt19937 rng(62);
    // About one draw in three may reach 70 elements, past two 32-bit words; the others stay within
    // 12, where carries out of the top and cut integers are common.
    auto length = [&] { return 1 + static_cast<int>(rng() % (rng() % 3 == 0 ? 70 : 12)); };
    // Half the integers span the full 32-bit range and half lie between -299 and 299. The small
    // ones often fit the vector, the large ones mostly have to be cut.
    auto integer = [&] {
        int32_t x = static_cast<int32_t>(rng());
        return rng() % 2 ? x : x % 300;
    };
    // Runs both forms; the destination starts as '-' codes of the new result's length.
    auto check = [&](const std::string& what, const std::function<numstd_vec()>& fresh,
                     const std::function<numstd_vec(numstd_vec)>& into) {
        // Both recorders are emptied here and again before the second form runs, so the two sets
        // of reports can be compared.
        rec.numbers.clear();
        rec.vec_texts.clear();
        numstd_vec r = fresh();
        // The text and the length are taken before numstd_free_result, after which the result must
        // not be read.
        std::string want = text(r);
        int32_t n = numstd_length(r);
        numstd_free_result(r);
        // The destination forms report the truncation warnings through the formatted
        // path: the count of reports is the same, message 86 the same.
        auto count86 = [&] { return std::count(rec.numbers.begin(), rec.numbers.end(), 86); };
        auto total = [&] { return rec.numbers.size() + rec.vec_texts.size(); };
        // Kept aside before the recorders are emptied for the destination form.
        long naturals = count86();
        size_t reports = total();
        rec.numbers.clear();
        rec.vec_texts.clear();
        // The destination has exactly the new result's length, so nothing is cut or left over. An
        // element the operation fails to write still shows as '-'.
        Vec d(std::string(static_cast<size_t>(std::max(n, 0)), '-'));
        into(d.v());
        if (want == "null")
            want = "";
        // A failing ASSERT returns from this lambda alone, so the loops go on to the next
        // operation; the text in what names the operation and its operands.
        ASSERT_EQ(text(d.v()), want) << what;
        ASSERT_EQ(count86(), naturals) << what;
        ASSERT_EQ(total(), reports) << what;
    };
    // A round runs 40 comparisons, 12 from each of the three tables and 4 written out below, which
    // makes 6000 in all.
    for (int k = 0; k < 150; ++k) {
        std::string a = random_digits(rng, length()), b = random_digits(rng, length());
        int32_t x = integer();
        for (const PairOp& op : pairs) {
            // New operands are built for each operation from the same strings, so an operation
            // that wrote to its inputs could not affect the next one.
            Vec l(a), r(b);
            check(
                std::string(op.name) + " " + a + " " + b, [&] { return op.fresh(l.v(), r.v()); },
                [&](numstd_vec d) { return op.into(l.v(), r.v(), d); });
        }
        for (const IntOp& op : vis) {
            Vec l(a);
            check(
                std::string(op.name) + " " + a + " " + std::to_string(x), [&] { return op.fresh(l.v(), x); },
                [&](numstd_vec d) { return op.into(l.v(), x, d); });
        }
        for (const IntFirst& op : ivs) {
            Vec r(b);
            check(
                std::string(op.name) + " " + std::to_string(x) + " " + b, [&] { return op.fresh(x, r.v()); },
                [&](numstd_vec d) { return op.into(x, r.v(), d); });
        }
        Vec v(a);
        check(
            "abs " + a, [&] { return numstd_abs_ss(v.v()); },
            [&](numstd_vec d) { return numstd_abs_ssA(v.v(), d); });
        check(
            "neg " + a, [&] { return numstd_neg_ss(v.v()); },
            [&](numstd_vec d) { return numstd_neg_ssA(v.v(), d); });
        // One element code is drawn for both single-element operations below. It covers strong,
        // weak and unknown values, Z and '-'.
        uint8_t e = code("01LHXZ-"[rng() % 7]);
        check(
            "add_ulu " + a, [&] { return numstd_add_ulu(v.v(), e); },
            [&](numstd_vec d) { return numstd_add_uluA(v.v(), e, d); });
        check(
            "sub_lss " + a, [&] { return numstd_sub_lss(e, v.v()); },
            [&](numstd_vec d) { return numstd_sub_lssA(e, v.v(), d); });
    }
}

TEST_F(NumstdDest, EdgeCases)
{
    // The 40-element row stores a pointer into this string, so it has to outlive the table.
    static const std::string forty(40, '-');
    // The dest field is the destination before the call and want the same storage after it, so
    // equal texts mean the call left it untouched. The numbers field lists the numbered messages
    // in order and texts counts the formatted ones.
    struct Case {
        const char* name;
        std::function<numstd_vec(numstd_vec)> call;
        const char* dest;
        const char* want;
        std::vector<int> numbers;
        size_t texts;
    } cases[] = {
        {"SIGNED 1 + 001",
         [](numstd_vec d) {
             // The one-element signed 1 is -1 and is extended to 111 before the addition, so the
             // sum is 000.
             Vec l("1"), r("001");
             return numstd_add_sssA(l.v(), r.v(), d);
         },
         "---",
         "000",
         {},
         0},
        {"UNSIGNED 1 + 001",
         [](numstd_vec d) {
             // The same operands as unsigned are 1 + 1, and the zero-extended sum is 010.
             Vec l("1"), r("001");
             return numstd_add_uuuA(l.v(), r.v(), d);
         },
         "---",
         "010",
         {},
         0},
        {"SIGNED 1 + '1'",
         [](numstd_vec d) {
             Vec l("1");
             return numstd_add_slsA(l.v(), code('1'), d);
         },
         "-",
         "0",
         {},
         0},
        {"0011 + 20",
         [](numstd_vec d) {
             // 20 is 10100 and does not fit in 4 elements, so it is cut to 0100 with one formatted
             // report. Then 3 + 4 gives 0111.
             Vec l("0011");
             return numstd_add_unuA(l.v(), 20, d);
         },
         "----",
         "0111",
         {},
         1},
        {"1 - 0011",
         [](numstd_vec d) {
             // 1 - 3 is -2, which wraps to 1110 without a report.
             Vec r("0011");
             return numstd_sub_nuuA(1, r.v(), d);
         },
         "----",
         "1110",
         {},
         0},
        {"-1 - 0011",
         [](numstd_vec d) {
             // A negative integer for a natural raises 86 and its magnitude is used, so the result
             // is that of 1 - 3.
             Vec r("0011");
             return numstd_sub_nuuA(-1, r.v(), d);
         },
         "----",
         "1110",
         {86},
         0},
        {"null - '1' untouched",
         [](numstd_vec d) {
             Vec l("");
             return numstd_sub_uluA(l.v(), code('1'), d);
         },
         "--",
         "--",
         {},
         0},
        {"null + -1 untouched",
         [](numstd_vec d) {
             // The 86 for the negative integer is raised even though the null operand leaves
             // nothing to compute. The destination keeps its content.
             Vec l("");
             return numstd_add_unuA(l.v(), -1, d);
         },
         "--",
         "--",
         {86},
         0},
        {"ABS 1L1",
         [](numstd_vec d) {
             // L counts as 0, so the operand is 101, or -3, and its absolute value is 011.
             Vec v("1L1");
             return numstd_abs_ssA(v.v(), d);
         },
         "---",
         "011",
         {},
         0},
        {"40 ones + 1",
         [](numstd_vec d) {
             // The carry has to run through all 40 elements, across the 32-bit word boundary, to
             // turn -1 into 0.
             Vec v(std::string(40, '1'));
             return numstd_add_sisA(v.v(), 1, d);
         },
         forty.c_str(),
         "0000000000000000000000000000000000000000",
         {},
         0},
        {"20 / 011",
         [](numstd_vec d) {
             // The integer 20 is wider than the 3-element divisor, but the quotient 6 fits as 110.
             // Nothing is reported, so what counts is the width of the quotient and not that of
             // the integer.
             Vec r("011");
             return numstd_div_nuuA(20, r.v(), d);
         },
         "---",
         "110",
         {},
         0},
        {"40 / 011",
         [](numstd_vec d) {
             // Here the quotient 13 is 1101 and does not fit; it is cut to 101 with one formatted
             // report.
             Vec r("011");
             return numstd_div_nuuA(40, r.v(), d);
         },
         "---",
         "101",
         {},
         1},
        {"-1 mod 100",
         [](numstd_vec d) {
             // -1 mod 100 takes the divisor's sign and is 99, or 1100011. The low four elements
             // are 0011 and the cut is reported once.
             Vec l("1111");
             return numstd_mod_sisA(l.v(), 100, d);
         },
         "----",
         "0011",
         {},
         1},
        {"zero destination",
         [](numstd_vec d) {
             Vec l("0110"), r("10");
             return numstd_div_uuuA(l.v(), r.v(), d);
         },
         "",
         "",
         {},
         0},
        {"null divisor untouched",
         [](numstd_vec d) {
             Vec l("0110"), r("");
             return numstd_div_uuuA(l.v(), r.v(), d);
         },
         "----",
         "----",
         {},
         0},
        {"short destination keeps the right end",
         [](numstd_vec d) {
             // 7 + 1 is 1000, and the 2-element destination receives its right end without a
             // report.
             Vec l("0111"), r("0001");
             return numstd_add_uuuA(l.v(), r.v(), d);
         },
         "--",
         "00",
         {},
         0},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        rec.vec_texts.clear();
        Vec d(c.dest);
        numstd_vec back = c.call(d.v());
        // The call must return the caller's own buffer, including when it writes nothing.
        EXPECT_EQ(back.buf, d.v().buf) << c.name;
        // text() gives "null" for an empty vector, which is mapped to the empty string the
        // zero-length row uses.
        EXPECT_EQ(text(d.v()) == "null" ? "" : text(d.v()), c.want) << c.name;
        EXPECT_EQ(rec.numbers, c.numbers) << c.name;
        EXPECT_EQ(rec.vec_texts.size(), c.texts) << c.name;
        // The OR is 0 just when both switches are 0, so a mode that a call turned on for its own
        // work and left on fails here.
        EXPECT_EQ(numstd_bit_mode | numstd_no_drop_check, 0) << c.name;
    }
}

TEST_F(NumstdMinMax, Cases)
{
    // The numbers field covers numbered messages alone; formatted reports are not checked in this
    // test.
    struct Case {
        const char* name;
        std::function<numstd_vec()> call;
        const char* want;
        std::vector<int> numbers;
    } cases[] = {
        {"min 011 00100",
         [] {
             // 3 against 4: the smaller operand is chosen and extended to the longer length,
             // giving 00011.
             Vec l("011"), r("00100");
             return numstd_min_uuu(l.v(), r.v());
         },
         "00011",
         {}},
        {"max 011 00100",
         [] {
             Vec l("011"), r("00100");
             return numstd_max_uuu(l.v(), r.v());
         },
         "00100",
         {}},
        {"min s 111 0010",
         [] {
             // -1 against 2: the smaller is 111, and extending it repeats the sign to give 1111.
             Vec l("111"), r("0010");
             return numstd_min_sss(l.v(), r.v());
         },
         "1111",
         {}},
        {"max s 111 0010",
         [] {
             Vec l("111"), r("0010");
             return numstd_max_sss(l.v(), r.v());
         },
         "0010",
         {}},
        {"min 0X1 000",
         [] {
             // An unknown in one operand makes the whole result X for both minimum and maximum,
             // and no numbered message is raised.
             Vec l("0X1"), r("000");
             return numstd_min_uuu(l.v(), r.v());
         },
         "XXX",
         {}},
        {"max 0X1 000",
         [] {
             Vec l("0X1"), r("000");
             return numstd_max_uuu(l.v(), r.v());
         },
         "XXX",
         {}},
        {"min LH 10",
         [] {
             Vec l("LH"), r("10");
             return numstd_min_uuu(l.v(), r.v());
         },
         "01",
         {}},
        {"max 9 0011",
         [] {
             Vec r("0011");
             return numstd_max_nuu(9, r.v());
         },
         "1001",
         {}},
        {"max 20 0011",
         [] {
             // The comparison uses the full 20, which is greater than 3, and the cut to 4 elements
             // comes after. The result 0100 is thus 4.
             Vec r("0011");
             return numstd_max_nuu(20, r.v());
         },
         "0100",
         {}},
        {"max -2 0001",
         [] {
             // -2 acts as its magnitude 2 and wins over 1. The two 86 messages fit one from the
             // comparison and one from converting the chosen integer; in the minimum below the
             // vector is chosen and a single 86 remains.
             Vec r("0001");
             return numstd_max_nuu(-2, r.v());
         },
         "0010",
         {86, 86}},
        {"min -2 0001",
         [] {
             Vec r("0001");
             return numstd_min_nuu(-2, r.v());
         },
         "0001",
         {86}},
        {"min 0101 -3 signed",
         [] {
             Vec l("0101");
             return numstd_min_sis(l.v(), -3);
         },
         "1101",
         {}},
        {"max -3 0101 signed",
         [] {
             Vec r("0101");
             return numstd_max_iss(-3, r.v());
         },
         "0101",
         {}},
        {"min null",
         [] {
             Vec l(""), r("01");
             return numstd_min_uuu(l.v(), r.v());
         },
         "null",
         {}},
        {"min null int",
         [] {
             // A null vector gives a null result without looking at the integer, so -4 raises no
             // 86 here, unlike in the addition to a null operand.
             Vec l("");
             return numstd_min_unu(l.v(), -4);
         },
         "null",
         {}},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        EXPECT_EQ(take(c.call()), c.want) << c.name;
        EXPECT_EQ(rec.numbers, c.numbers) << c.name;
        EXPECT_EQ(numstd_bit_mode | numstd_no_drop_check, 0) << c.name;
    }
    Vec a("0110", true), b("1001", true), d("----");
    // The _bit forms take two-state vectors while numstd_bit_mode is left at 0 by the caller. 0110
    // and 1001 are 6 and 9 as unsigned but 6 and -7 as signed, so the maximum changes sides.
    EXPECT_EQ(take(numstd_max_uuu_bit(a.v(), b.v()), true), "1001");
    EXPECT_EQ(take(numstd_max_sss_bit(a.v(), b.v()), true), "0110");
    EXPECT_EQ(take(numstd_min_unu_bit(a.v(), 3), true), "0011");
    Vec l("0101"), r("0011");
    numstd_max_uuuA(l.v(), r.v(), d.v());
    EXPECT_EQ(text(d.v()), "0101");
    // A null operand leaves the destination as it was, without filling it.
    Vec untouched("--"), n("");
    numstd_min_sssA(n.v(), r.v(), untouched.v());
    EXPECT_EQ(text(untouched.v()), "--");
}

TEST_F(NumstdMatchFind, StdMatchAndFind)
{
    // A null text means that no report is expected. A '-' on either side matches whatever stands
    // opposite, and weak values match their strong ones, but X does not match X. Different lengths
    // and null operands give 0 with the exact text shown.
    struct Match {
        const char* l;
        const char* r;
        int want;
        const char* text;
    } matches[] = {
        {"1-0L", "1100", 1, nullptr},
        {"1-0L", "1101", 0, nullptr},
        {"101", "1010", 0, "NUMERIC_STD.STD_MATCH: L'LENGTH /= R'LENGTH, returning FALSE"},
        {"", "1010", 0, "NUMERIC_STD.STD_MATCH: null detected, returning FALSE"},
        {"", "", 0, "NUMERIC_STD.STD_MATCH: null detected, returning FALSE"},
        {"XX", "XX", 0, nullptr},
        {"--", "XX", 1, nullptr},
        {"HL", "10", 1, nullptr},
    };
    for (const Match& m : matches) {
        rec.vec_texts.clear();
        Vec l(m.l), r(m.r);
        EXPECT_EQ(numstd_std_match(l.v(), r.v()), m.want) << m.l << " " << m.r;
        // ASSERT, not EXPECT, because the next step reads element 0, which must exist; a failure
        // ends the test here.
        ASSERT_EQ(rec.vec_texts.size(), m.text ? 1u : 0u) << m.l;
        if (m.text) {
            EXPECT_EQ(rec.vec_texts[0], m.text);
        }
    }
    EXPECT_EQ(numstd_std_match_l(code('L'), code('0')), 1);
    EXPECT_EQ(numstd_std_match_l(code('U'), code('U')), 0);
    // Silencing drops the report about the lengths, but the result is still 0.
    numstd_numeric_nowarn = 1;
    rec.vec_texts.clear();
    Vec s("1"), t("10");
    EXPECT_EQ(numstd_std_match(s.v(), t.v()), 0);
    EXPECT_TRUE(rec.vec_texts.empty());
    numstd_numeric_nowarn = 0;

    Vec down("00101000"), zeros("0000"), null("");
    Vec up("00101000");
    // Replacing the descriptor turns the range into 0 to 7 with the same elements. The ones at the
    // third and fifth place, found at 5 and 3 in the descending vector, are then at 2 and 4.
    td_init_array(&up.td, 0, 0, 7, 1, td_builtin_std_ulogic());
    // This range starts at 10, so the same elements are found at 12 and 14. The result is an index
    // of the vector's own range, not an offset from its left end. from10 borrows the bytes of up
    // and the descriptor shifted, so both must stay alive.
    type_desc shifted{};
    td_init_array(&shifted, 0, 10, 17, 1, td_builtin_std_ulogic());
    numstd_vec from10{&shifted, up.bytes.data()};
    // The fields left and right are the expected indexes, both -1 when nothing matches, as for a
    // null vector. Matching follows STD_MATCH: H finds the ones, and '-' matches at once from
    // either end, giving 7 and 0.
    struct Find {
        numstd_vec v;
        char y;
        int32_t left, right;
    } finds[] = {
        {down.v(), '1', 5, 3}, {down.v(), 'H', 5, 3},    {down.v(), '-', 7, 0},   {up.v(), '1', 2, 4},
        {from10, '1', 12, 14}, {zeros.v(), '1', -1, -1}, {null.v(), '0', -1, -1}, {down.v(), 'X', -1, -1},
    };
    for (const Find& f : finds) {
        EXPECT_EQ(numstd_find_leftmost_u(f.v, code(f.y)), f.left) << f.y;
        EXPECT_EQ(numstd_find_rightmost_s(f.v, code(f.y)), f.right) << f.y;
    }
    // Two-state elements are searched for by their raw value, 1 or 0, not by an element code.
    Vec bits("00101000", true);
    EXPECT_EQ(numstd_find_leftmost_s_bit(bits.v(), 1), 5);
    EXPECT_EQ(numstd_find_rightmost_u_bit(bits.v(), 0), 0);
    EXPECT_EQ(numstd_bit_mode, 0);

    // The third argument is the number of bytes to look at: the first three are 2, and taking in
    // the fourth brings in the 3.
    uint8_t same[] = {2, 2, 2, 3};
    EXPECT_EQ(numstd_all_equal(same, 2, 3), 1);
    EXPECT_EQ(numstd_all_equal(same, 2, 4), 0);
    // Element codes are positions in std_ulogic, where '0' is 2, '1' is 3, 'L' is 6 and 'H' is 7.
    // The weak codes therefore count as high and low too, and the inverse of bit 1 is code 2.
    EXPECT_EQ(numstd_logic_is_high(7), 1);
    EXPECT_EQ(numstd_logic_is_low(6), 1);
    EXPECT_EQ(numstd_bit_to_logic(1), 3);
    EXPECT_EQ(numstd_not_to_logic(1), 2);
}

TEST_F(NumstdPackedInt, KnownAndUnknown)
{
    type_desc four{}, two{}, four40{};
    // Describes a packed vector from n - 1 down to 0. The width is the number of 32-bit words
    // rounded up, so 40 elements need (40 + 31) / 32 = 2 words.
    auto packed = [](type_desc* td, int32_t n, int two_state) {
        td_init_packed_vector(td, 0, n - 1, 0, -1, td_builtin_std_ulogic(), two_state);
        td->size = n;
        td->width = static_cast<uint32_t>((n + 31) / 32);
    };
    packed(&four, 32, 0);
    packed(&two, 32, 1);
    packed(&four40, 40, 0);
    // A four-state 32-bit operand is a value word followed by an unknown word. Here a is -5 with
    // no unknown bits, and r starts with arbitrary patterns so that a word left unwritten can be
    // told from a cleared one.
    uint32_t a[2] = {0xfffffffbu, 0}, r[2] = {0xa5a5a5a5u, 0x12345678u};
    numstd_int_abs({&four, reinterpret_cast<uint8_t*>(a)}, {&four, reinterpret_cast<uint8_t*>(r)});
    EXPECT_EQ(r[0], 5u);
    EXPECT_EQ(r[1], 0x12345678u);  // the unknown word is left as it was
    // One unknown bit makes the whole result unknown, shown by the sign bit being set in both the
    // value and the unknown word.
    a[1] = 1;
    numstd_int_abs({&four, reinterpret_cast<uint8_t*>(a)}, {&four, reinterpret_cast<uint8_t*>(r)});
    EXPECT_EQ(r[0], 0x80000000u);
    EXPECT_EQ(r[1], 0x80000000u);
    // Two-state operands have no unknown word, so one word each is enough. The addition wraps from
    // the largest positive value to the most negative one.
    uint32_t x[1] = {0x7fffffffu}, y[1] = {1}, s[1] = {0};
    numstd_int_add({&two, reinterpret_cast<uint8_t*>(x)}, {&two, reinterpret_cast<uint8_t*>(y)},
                   {&two, reinterpret_cast<uint8_t*>(s)});
    EXPECT_EQ(s[0], 0x80000000u);
    // The most negative value has no positive counterpart in 32 bits, so negating it gives it
    // back.
    uint32_t m[1] = {0x80000000u};
    numstd_int_neg({&two, reinterpret_cast<uint8_t*>(m)}, {&two, reinterpret_cast<uint8_t*>(s)});
    EXPECT_EQ(s[0], 0x80000000u);
    // The unknown bit in u carries over into a wider result. The expected words fit pairs of value
    // and unknown word for each 32 bits: the low pair is filled, and in the top pair 0x80 is bit
    // 7, which is bit 39 of the 40-element vector.
    uint32_t u[2] = {1, 2}, wide[4] = {0, 0, 0, 0};
    numstd_int_neg({&four, reinterpret_cast<uint8_t*>(u)}, {&four40, reinterpret_cast<uint8_t*>(wide)});
    EXPECT_EQ(wide[0], 0xffffffffu);
    EXPECT_EQ(wide[1], 0xffffffffu);
    EXPECT_EQ(wide[2], 0x80u);
    EXPECT_EQ(wide[3], 0x80u);
    EXPECT_EQ(numstd_int_known(&two, x), 1);
    // The second argument is the index of the sign bit. 4 is 100, so with bit 2 as the sign it is
    // -4, while bit 3 is clear and leaves it at 4. Index 31 changes nothing.
    EXPECT_EQ(numstd_sign_extend(4, 2), -4);
    EXPECT_EQ(numstd_sign_extend(4, 3), 4);
    EXPECT_EQ(numstd_sign_extend(-1, 31), -1);
    EXPECT_EQ(numstd_sign_extend(0x80, 7), -128);
}

// The one-pass product by an integer that fits against the multiplication core.
TEST_F(NumstdDest, OnePassProductMatchesTheCore)
{
    std::mt19937 rng(1062);
    for (int k = 0; k < 400; ++k) {
        int p = 1 + static_cast<int>(rng() % 70);
        std::string a = random_digits(rng, p);
        int sign = static_cast<int>(rng() % 2);
        // The integer gets no more bits than the vector has elements, so it fits there, and at
        // most 31, so the unsigned case stays non-negative in an int32_t.
        int bits = std::min(p, 31);
        // Keeps the top bits of the draw. As bits is at least 1, the shift is at most 31 and stays
        // defined.
        auto x = static_cast<int32_t>(rng() >> (32 - bits));
        if (sign)
            x = static_cast<int32_t>(static_cast<uint32_t>(x) << (32 - bits)) >> (32 - bits);
        // The product of two p-element operands is 2 * p long, and both destinations start as '-'
        // so that an unwritten element shows.
        Vec l(a), got(std::string(static_cast<size_t>(2 * p), '-')),
            want(std::string(static_cast<size_t>(2 * p), '-'));
        numstd_no_drop_check = 1;
        numstd_mul_by_int(got.v(), l.v(), x, sign);
        // The core multiplies two vectors, so the integer is first turned into one of p elements,
        // signed or natural to match the product being tested.
        numstd_vec t = sign ? numstd_int_to_temp(x, p, 1) : numstd_nat_to_temp(x, p, 1);
        if (sign)
            numstd_mul_signed(want.v(), 2 * p, l.v(), t, 1, 1);
        else
            numstd_mul_unsigned(want.v(), 2 * p, l.v(), t);
        // Turned off before the ASSERT, because a failure there leaves the test at once and would
        // leave the switch set.
        numstd_no_drop_check = 0;
        ASSERT_EQ(text(got.v()), text(want.v())) << a << " * " << x << " sign " << sign;
    }
    // rec.numbers is not emptied inside the loop, so this covers the 400 rounds together, those
    // with X in the operand included.
    EXPECT_TRUE(rec.numbers.empty());
}
