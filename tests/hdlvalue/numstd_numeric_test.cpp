// numeric_std workers, TO_INTEGER/TO_UNSIGNED/TO_SIGNED, RESIZE, TO_01, strength
// strippers and metavalue tests.
#include <functional>

#include "hdlvalue/numstd/numstd_numeric.h"
#include "hdlvalue/numstd/numstd_report.h"
#include "numstd_test_support.h"

using nstest::code;
using nstest::take;
using nstest::text;
using nstest::Vec;

namespace {

// The fixtures add no members; they group the tests into workers and reports, the two directions
// of conversion, and length or value changes.
class NumstdWorkers : public nstest::Fixture {};
class NumstdToInteger : public nstest::Fixture {};
class NumstdToVector : public nstest::Fixture {};
class NumstdResize : public nstest::Fixture {};

}  // namespace

// Operands of different lengths are compared by value: 0011 is below 100 as 3 < 4 when unsigned,
// but not as 3 < -4 when signed. Weak values count as their strong ones, so LH equals 01.
TEST_F(NumstdWorkers, VectorVector)
{
    struct Case {
        const char* l;
        const char* r;
        int sign;
        int less;   // numstd_cmp_vv(0, L, R, sign, "<", 0)
        int equal;  // numstd_eq_vv(L, R, sign, "=", 0)
        int warnings;
    } cases[] = {
        {"0011", "100", 0, 1, 0, 0}, {"0011", "100", 1, 0, 0, 0},  {"1", "0001", 1, 1, 0, 0},
        {"1", "0001", 0, 0, 1, 0},   {"01X1", "0100", 0, 0, 0, 1}, {"LH", "01", 0, 0, 1, 0},
        {"01", "0001", 0, 0, 1, 0},  {"11", "0011", 1, 1, 0, 0},   {"1000", "0111", 1, 1, 0, 0},
        {"0", "0", 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        Vec l(c.l), r(c.r);
        EXPECT_EQ(numstd_cmp_vv(0, l.v(), r.v(), c.sign, "<", 0), c.less) << c.l << " " << c.r;
        EXPECT_EQ(numstd_eq_vv(l.v(), r.v(), c.sign, "=", 0), c.equal) << c.l << " " << c.r;
        // The comparison and the equality test each report the metavalue, hence twice the number
        // in the table.
        EXPECT_EQ(count(84), 2 * c.warnings) << c.l;
    }
    // The equal answer, and an answer for the greater side.
    Vec a("0101"), b("0011");
    // The first argument is the answer for equal operands, which makes "<=" out of "<".
    EXPECT_EQ(numstd_cmp_vv(1, a.v(), a.v(), 0, "<=", 0), 1);
    EXPECT_EQ(numstd_cmp_vv(0, a.v(), b.v(), 0, "<", 0), 0);
    // 0011 is less than 0101, but the last argument turns the question into ">", so the answer is
    // 0.
    EXPECT_EQ(numstd_cmp_vv(0, b.v(), a.v(), 0, ">", 1), 0);
}

TEST_F(NumstdWorkers, MetavalueClearsTheSwitchesAndTellsTheAnswer)
{
    hvtest::Recorder* r = &rec;
    (void)r;
    // Set beforehand to show that the metavalue path clears it, although no entry point is
    // involved.
    numstd_no_drop_check = 1;
    Vec x("0X"), y("01");
    EXPECT_EQ(numstd_eq_vv(x.v(), y.v(), 0, "/=", 1), 1);
    EXPECT_EQ(numstd_no_drop_check, 0);
    EXPECT_EQ(count(84), 1);
    // The switch silences message 84 without changing the answer, so the count stays at 1.
    numstd_numeric_nowarn = 1;
    EXPECT_EQ(numstd_cmp_vv(0, x.v(), y.v(), 0, "<", 0), 0);
    EXPECT_EQ(count(84), 1);
}

TEST_F(NumstdWorkers, VectorInteger)
{
    struct Case {
        const char* vec;
        int32_t v;
        int sign;
        // Tells which side the vector stands on. The worker takes number and vector in a fixed
        // order, so 0101 with 20 is 5 < 20 with 1 and 20 < 5 with 0.
        int vec_left;
        int less;
        int messages79;
    } cases[] = {
        {"0101", 20, 0, 1, 1, 0},  // 20 needs 5 bits: decided by range
        {"0101", 20, 0, 0, 0, 0},
        {"0101", -9, 1, 1, 0, 0},  // -9 needs 5 bits: v < 0
        {"0101", 6, 0, 1, 1, 0},
        {"0101", 5, 0, 1, 0, 0},
        {"0101", -5, 0, 1, 0, 0},  // magnitude 5
        {"01", -7, 0, 0, 0, 1},    // magnitude 7 is cut to 11: 3 < 1 is false
        {"1011", -5, 1, 1, 0, 0},  // -5 < -5
        {"1011", -4, 1, 1, 1, 0},
        {"0011", -1, 1, 0, 1, 0},  // -1 < 3
        {"0011", 2, 1, 0, 1, 0},
        {"1111111111111111111111111111111111111110", -1, 1, 1, 1, 0},  // -2 < -1 over 40
        {"0000000010000000000000000000000000000000", 0x7FFFFFFF, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        Vec v(c.vec);
        EXPECT_EQ(numstd_cmp_vi(0, c.v, v.v(), c.sign, "<", 0, c.vec_left), c.less) << c.vec << " " << c.v;
        EXPECT_EQ(count(79), c.messages79) << c.vec << " " << c.v;
    }
    Vec x("0X01");
    EXPECT_EQ(numstd_cmp_vi(0, 100, x.v(), 0, "<", 0, 1), 0);  // the metavalue comes before range
    EXPECT_EQ(count(84), 1);
}

// A number too long for the vector is unequal even if its low digits agree: 21 is 10101 and ends
// in 0101, and 11 ends in 1011 but needs 5 signed bits. The 40-element pair shows that elements
// beyond the 32 bits of the number count as well.
TEST_F(NumstdWorkers, EqualVectorInteger)
{
    struct Case {
        const char* vec;
        int32_t v;
        int sign;
        int equal;
    } cases[] = {
        {"0101", 21, 0, 0},
        {"0101", 5, 0, 1},
        {"1011", -5, 1, 1},
        {"1011", 11, 1, 0},
        {"1111111111111111111111111111111111111011", -5, 1, 1},
        {"0000000011111111111111111111111111111011", -5, 1, 0},
        {"0101", -5, 0, 1},
    };
    for (const Case& c : cases) {
        Vec v(c.vec);
        EXPECT_EQ(numstd_eq_vi(c.v, v.v(), c.sign, "=", 0), c.equal) << c.vec << " " << c.v;
        // "/=" has to be the exact opposite in all cases, including those decided by range.
        EXPECT_EQ(numstd_eq_vi(c.v, v.v(), c.sign, "/=", 1), !c.equal) << c.vec << " " << c.v;
    }
}

TEST_F(NumstdWorkers, BitCounts)
{
    struct Case {
        int32_t v;
        // The negative numbers in the table give 1 as unsigned, so a length check based on u does
        // not catch them; their magnitude may still be cut later. Signed counts include the sign:
        // -4 is 100 and takes 3, -5 is 1011 and takes 4.
        int u, s;
    } cases[] = {{0, 0, 1},  {1, 1, 2},  {-5, 1, 4}, {255, 8, 9},         {256, 9, 10},      {-1, 1, 1},
                 {-2, 1, 2}, {-3, 1, 3}, {-4, 1, 3}, {INT32_MAX, 31, 32}, {INT32_MIN, 1, 32}};
    for (const Case& c : cases) {
        EXPECT_EQ(numstd_unsigned_bits(c.v), c.u) << c.v;
        EXPECT_EQ(numstd_signed_bits(c.v), c.s) << c.v;
    }
}

TEST_F(NumstdToInteger, NullAndOneElement)
{
    Vec one("1"), zero("0"), empty("");
    // A single '1' is all sign and reads as -1, which brings a truncation text; a single '0' does
    // not.
    EXPECT_EQ(numstd_to_integer_s(one.v()), -1);
    ASSERT_EQ(rec.vec_texts.size(), 1u);
    EXPECT_EQ(rec.vec_texts[0], "NUMERIC_STD.TO_SIGNED: vector truncated");
    EXPECT_EQ(numstd_to_integer_s(zero.v()), 0);
    EXPECT_EQ(rec.vec_texts.size(), 1u);
    EXPECT_EQ(numstd_to_integer_u(empty.v()), 0);
    EXPECT_EQ(numstd_to_integer_s(empty.v()), 0);
    // A null vector converts to 0 with message 85 when unsigned and 77 when signed.
    EXPECT_EQ(rec.numbers, (std::vector<int>{85, 77}));
    numstd_numeric_nowarn = 1;
    EXPECT_EQ(numstd_to_integer_u(empty.v()), 0);
    EXPECT_EQ(rec.numbers.size(), 2u);
    numstd_numeric_nowarn = 0;
    Vec meta("X10");
    EXPECT_EQ(numstd_to_integer_s(meta.v()), 0);
    EXPECT_EQ(rec.numbers.back(), 77);
    EXPECT_EQ(numstd_bit_mode, 0);
    EXPECT_EQ(numstd_no_drop_check, 0);
    // A BIT vector chooses bit mode.
    Vec bits("110", true);
    EXPECT_EQ(numstd_to_integer_s(bits.v()), -2);
    EXPECT_EQ(numstd_to_integer_u(bits.v()), 6);
}

// Truncation is reported as text and a negative number for an unsigned result as message 86, so
// the two are counted apart. The smallest integer has the magnitude 2 to the 31, which a 32-bit
// int cannot hold, so it must be negated without overflow to give 01 and 31 zeros.
TEST_F(NumstdToVector, Table)
{
    struct Case {
        const char* name;
        std::function<numstd_vec()> fn;
        std::string want;
        std::vector<int> numbers;
        size_t texts;
    };
    Case cases[] = {
        {"unsigned 5 2", [] { return numstd_to_unsigned(5, 2); }, "01", {}, 1},
        {"unsigned -3 4", [] { return numstd_to_unsigned(-3, 4); }, "0011", {86}, 0},
        {"signed -1 1", [] { return numstd_to_signed(-1, 1); }, "1", {}, 0},
        {"signed 1 1", [] { return numstd_to_signed(1, 1); }, "1", {}, 1},
        {"signed -5 40", [] { return numstd_to_signed(-5, 40); }, std::string(37, '1') + "011", {}, 0},
        {"unsigned 5 0", [] { return numstd_to_unsigned(5, 0); }, "null", {}, 0},
        {"unsigned -1 0", [] { return numstd_to_unsigned(-1, 0); }, "null", {86}, 0},
        {"unsigned min 33",
         [] { return numstd_to_unsigned(INT32_MIN, 33); },
         "01" + std::string(31, '0'),
         {86},
         0},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        rec.vec_texts.clear();
        EXPECT_EQ(take(c.fn()), c.want) << c.name;
        EXPECT_EQ(rec.numbers, c.numbers) << c.name;
        EXPECT_EQ(rec.vec_texts.size(), c.texts) << c.name;
    }
    numstd_vec b = numstd_to_unsigned_bit(6, 4);
    EXPECT_EQ(b.td->u.elem, td_builtin_bit());
    EXPECT_EQ(take(b, true), "0110");
    EXPECT_EQ(numstd_bit_mode, 0);
    Vec d("----"), d0("");
    EXPECT_EQ(text(numstd_to_signedA(-2, 4, d.v())), "1110");
    // d gives the length and is also the destination, and its earlier 1110 has to be overwritten
    // in full.
    EXPECT_EQ(text(numstd_to_unsigned_srA(3, d.v(), d.v())), "0011");
    Vec keep("0101");
    EXPECT_EQ(text(numstd_to_unsignedA(9, 0, keep.v())), "0101");  // size 0: untouched
    EXPECT_EQ(take(numstd_to_signed_sr(-1, d.v())), "1111");
}

TEST_F(NumstdToVector, Temporaries)
{
    numstd_vec t = numstd_nat_to_temp(-6, 4, 1);
    EXPECT_EQ(text(t), "0110");
    EXPECT_TRUE(rec.numbers.empty());  // no message 86 here
    // With the last argument 0 the buffer holds plain 0 and 1 values instead of logic codes. 9 is
    // 1001, so 3 elements keep 001 and message 79 follows.
    t = numstd_nat_to_temp(9, 3, 0);
    EXPECT_EQ(t.buf[0], 0);
    EXPECT_EQ(t.buf[2], 1);
    EXPECT_EQ(count(79), 1);
    t = numstd_int_to_temp(-3, 5, 1);
    EXPECT_EQ(text(t), "11101");
    // 4 needs 4 signed bits, as 100 would read as -4, so message 80 reports the cut.
    numstd_int_to_temp(4, 3, 1);
    EXPECT_EQ(count(80), 1);
    EXPECT_EQ(numstd_int_to_temp(4, 0, 1).td->size, 0);
    EXPECT_EQ(numstd_int_bit0_set(3), 1);
    EXPECT_EQ(numstd_int_bit0_set(2), 0);
    // The low eight bits of 0x1A5 are kept and the ninth is dropped without a message.
    EXPECT_EQ(take(numstd_int_to_vec8(0x1A5)), "10100101");
    EXPECT_EQ(take(numstd_bool_to_vec(1)), "1");
    // A nonzero value is not enough for '1': 2 gives '0'.
    EXPECT_EQ(take(numstd_bool_to_vec(2)), "0");
    Vec src("XH0");
    EXPECT_EQ(take(numstd_copy_vec(&src.td, src.bytes.data())), "XH0");
}

// Shortening a signed vector keeps the sign element and the low rest, so 1010 becomes 110, while
// unsigned keeps the low 010. Elements are copied as they stand, metavalues and weak values
// included, and a null source gives zeros without a message.
TEST_F(NumstdResize, Table)
{
    struct Case {
        const char* src;
        int32_t n;
        int sign;
        const char* want;
    } cases[] = {
        {"1010", 3, 1, "110"}, {"1010", 3, 0, "010"}, {"10", 5, 1, "11110"}, {"10", 5, 0, "00010"},
        {"", 3, 1, "000"},     {"X1", 4, 0, "00X1"},  {"LH", 2, 1, "LH"},    {"H0", 1, 1, "H"},
    };
    for (const Case& c : cases) {
        Vec s(c.src), d(std::string(static_cast<size_t>(c.n), '-'));
        numstd_vec r = c.sign ? numstd_resize_sA(s.v(), c.n, d.v()) : numstd_resize_uA(s.v(), c.n, d.v());
        // The result must be the caller's own buffer and not a copy.
        EXPECT_EQ(r.buf, d.bytes.data());
        EXPECT_EQ(text(r), c.want) << c.src << " " << c.n;
        std::vector<uint8_t> raw(static_cast<size_t>(c.n));
        numstd_resize_copy(s.v(), raw.data(), c.n, c.sign);
        EXPECT_EQ(text({&d.td, raw.data()}), c.want);
    }
    EXPECT_TRUE(rec.numbers.empty());
    Vec s("1010"), d("--");
    EXPECT_EQ(text(numstd_resize_sA(s.v(), 0, d.v())), "--");
    Vec bits("10", true), db("000", true);
    EXPECT_EQ(text(numstd_resize_s_srA(bits.v(), db.v(), db.v()), true), "110");
    EXPECT_EQ(numstd_bit_mode, 0);
}

TEST_F(NumstdResize, To01StripsAndTests)
{
    // The operand is a temporary that lives to the end of the full expression, long enough for
    // take to read the result. One metavalue replaces the whole result with the given value: LH0X
    // becomes 0000.
    EXPECT_EQ(take(numstd_to_01_u(Vec("LH0X").v(), code('0'))), "0000");
    EXPECT_EQ(take(numstd_to_01_s(Vec("LH01").v(), code('0'))), "0101");
    EXPECT_EQ(take(numstd_to_01_u(Vec("1Z").v(), code('X'))), "XX");
    EXPECT_TRUE(rec.vec_texts.empty());
    EXPECT_EQ(take(numstd_to_01_u(Vec("").v(), code('0'))), "null");
    EXPECT_EQ(rec.vec_texts.back(), "NUMERIC_STD.TO_01: null detected, returning NAU");
    Vec d("---");
    Vec empty_bits("", true);
    EXPECT_EQ(take(numstd_to_01_s(empty_bits.v(), code('0'))), "null");
    EXPECT_EQ(rec.vec_texts.back(), "NUMERIC_BIT.TO_01: null detected, returning NAS");
    // With a null operand the caller's destination stays untouched.
    EXPECT_EQ(text(numstd_to_01_sA(empty_bits.v(), code('0'), d.v())), "---");
    EXPECT_EQ(rec.vec_texts.back(), "NUMERIC_STD.TO_01: null detected, returning NAS");
    EXPECT_EQ(text(numstd_to_01_uA(Vec("H1X").v(), code('1'), d.v())), "111");

    // 'U' survives in this form, and 'Z', 'W' and '-' become 'X'. The x01z form keeps 'Z', and the
    // x01 form turns 'U' into 'X' too.
    EXPECT_EQ(take(numstd_to_ux01_u(Vec("UZWLH-").v())), "UXX01X");
    EXPECT_EQ(take(numstd_to_x01z_s(Vec("Z").v())), "Z");
    EXPECT_EQ(take(numstd_to_x01_s(Vec("UZ01").v())), "XX01");
    EXPECT_EQ(text(numstd_to_x01_uA(Vec("LHU").v(), d.v())), "01X");
    EXPECT_EQ(take(numstd_to_x01_u(Vec("").v())), "null");

    EXPECT_EQ(numstd_is_meta_s(Vec("0Z1").v()), 1);
    EXPECT_EQ(numstd_is_meta_u(Vec("LH").v()), 0);
    EXPECT_EQ(numstd_is_meta_u(Vec("11", true).v()), 0);
    EXPECT_EQ(numstd_no_drop_check, 0);
}

// The numeric switch silences the two warning procedures but not message 86, which disappears only
// when its severity is ignored. The list of two numbers therefore holds the first 79 and the 86
// raised while the switch was on.
TEST_F(NumstdWorkers, ReportingProcedures)
{
    numstd_warn_numbered(79, "STD", "vector truncated");
    numstd_numeric_nowarn = 1;
    numstd_warn_numbered(79, "STD", "vector truncated");
    numstd_warn_formatted(80, "STD", "vector truncated");
    numstd_check_natural(-4);  // deaf to the switch
    numstd_numeric_nowarn = 0;
    numstd_check_natural(4);
    EXPECT_EQ(rec.numbers, (std::vector<int>{79, 86}));
    EXPECT_TRUE(rec.vec_texts.empty());
    vec_set_severity_ignored(2, 1);  // message 86 is at Error by default
    numstd_check_natural(-4);
    EXPECT_EQ(rec.numbers.size(), 2u);
}
