// numeric_std division: the core in its three regimes, the bit-string helpers, the signed
// and NATURAL workers, and "/", rem and mod with a new result.
#include <functional>
#include <random>

#include "hdlvalue/numstd/numstd_divide.h"
#include "hdlvalue/numstd/numstd_numeric.h"
#include "numstd_test_support.h"

using nstest::take;
using nstest::text;
using nstest::Vec;

namespace {

// The fixtures add no members of their own. They sort the tests by layer: the core, the workers
// that fill a caller's destination, and the entry points that return a new vector.
class NumstdDivmod : public nstest::Fixture {};
class NumstdDivWorkers : public nstest::Fixture {};
class NumstdDivide : public nstest::Fixture {};
class NumstdRemMod : public nstest::Fixture {};

using i128 = __int128;

// n digits of value in two's complement, most significant first.
std::string digits(i128 value, int n)
{
    std::string s(static_cast<size_t>(n), '0');
    // The cast makes the shifts below work on the two's complement pattern, so a negative value
    // needs no case of its own: digits(-3, 4) gives 1101. A value too wide for n keeps its low n
    // digits.
    auto u = static_cast<unsigned __int128>(value);
    for (int i = 0; i < n; ++i) {
        // Shifting a 128-bit value by 128 or more is undefined, so from position 128 on the digit
        // is taken from the sign: digits(-1, 130) is 130 ones.
        unsigned bit = i < 128 ? static_cast<unsigned>((u >> i) & 1) : static_cast<unsigned>(value < 0);
        s[static_cast<size_t>(n - 1 - i)] = bit ? '1' : '0';
    }
    return s;
}

// n must not be negative, as the cast to size_t would turn it into a huge length.
std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

// A destination of n '-' codes, so that what the core leaves unwritten shows.
Vec dest(int n) { return Vec(repeat('-', n)); }

}  // namespace

// Operands of at most 32, of 45 to 64 and of 66 to 70 elements take the core through its regimes.
// The most negative value by -1 wraps back to itself, a case where plain machine division would
// overflow. On long operands the sign flag has no effect: 70 ones by 2 gives 0 and 69 ones with
// remainder 1, not the 0 and -1 of a signed division.
TEST_F(NumstdDivmod, Regimes)
{
    struct Case {
        const char* name;
        std::string l, r;
        // sign asks for two's complement reading. qn and rn are the destination lengths and need
        // not match the operands: -7 by 2 into 40 elements sign-extends the quotient -3 to 38 ones
        // and 01.
        int sign, qn, rn;
        std::string quot, rem;
        // Reports of a zero divisor, which also leaves quotient and remainder all '0'.
        int zero_reports;
    } cases[] = {
        {"7 by 2", "0111", "0010", 0, 4, 2, "0011", "01", 0},
        {"-7 by 2", "1001", "0010", 1, 4, 4, "1101", "1111", 0},
        {"7 by -2", "0111", "1110", 1, 4, 4, "1101", "0001", 0},
        {"most negative by -1", "1000", "1111", 1, 4, 4, "1000", "0000", 0},
        {"L and H fold", "LHHH", "00H0", 0, 4, 2, "0011", "01", 0},
        {"signed, quotient wider than 32", "1001", "0010", 1, 40, 3, repeat('1', 38) + "01", "111", 0},
        {"unsigned 32 bits", "1" + repeat('0', 31), "11", 0, 32, 2, digits(0x80000000 / 3, 32), "10", 0},
        {"zero divisor 32", "0101", "000", 0, 4, 3, "0000", "000", 1},
        {"64-bit regime", digits(1000000000007LL, 45), digits(-3, 45), 1, 45, 45, digits(-333333333335LL, 45),
         digits(2, 45), 0},
        {"64-bit most negative by -1", "1" + repeat('0', 63), repeat('1', 64), 1, 64, 64,
         "1" + repeat('0', 63), repeat('0', 64), 0},
        {"zero divisor 64", digits(9, 50), repeat('0', 50), 1, 50, 50, repeat('0', 50), repeat('0', 50), 1},
        {"long: nothing subtracted", digits(1, 70), digits(3, 70), 0, 70, 70, digits(0, 70), digits(1, 70),
         0},
        {"long: 66-element divisor", digits(10, 70), digits(3, 66), 0, 70, 2, digits(3, 70), "01", 0},
        {"long: wide remainder", digits(10, 70), digits(3, 66), 0, 70, 75, digits(3, 70), digits(1, 75), 0},
        {"long: dividend shorter than divisor", digits(5, 66), "1" + repeat('0', 69), 0, 66, 70,
         digits(0, 66), digits(5, 70), 0},
        {"long: zero divisor", digits(5, 70), repeat('0', 70), 0, 70, 4, repeat('0', 70), "0000", 1},
        {"long: signed flag ignored", repeat('1', 70), digits(2, 70), 1, 70, 70, "0" + repeat('1', 69),
         digits(1, 70), 0},
    };
    for (const Case& c : cases) {
        rec.vec_texts.clear();
        Vec l(c.l), r(c.r), q = dest(c.qn), m = dest(c.rn);
        // The count is global, so it is cleared here for the check below to speak of this case
        // alone.
        numstd_meta_count = 0;
        numstd_divmod(q.v(), m.v(), l.v(), r.v(), c.sign);
        EXPECT_EQ(text(q.v()), c.quot) << c.name;
        EXPECT_EQ(text(m.v()), c.rem) << c.name;
        EXPECT_EQ(numstd_meta_count, 0) << c.name;
        // This must stop the test on a mismatch, because the lines below read element 0, which
        // exists only if something was reported.
        ASSERT_EQ(static_cast<int>(rec.vec_texts.size()), c.zero_reports) << c.name;
        if (c.zero_reports) {
            EXPECT_EQ(rec.vec_texts[0], "DIV, MOD, or REM by zero") << c.name;
            EXPECT_EQ(rec.vec_severities[0], 2) << c.name;
        }
    }
}

// A metavalue in either operand, at its start, middle or end, makes the core raise
// numstd_meta_count and leave both destinations as they were. Filling the result with 'X' is
// therefore up to the caller, which has to look at the count.
TEST_F(NumstdDivmod, MetavalueWritesNothing)
{
    // The lengths cover small operands, a 40 by 32 pair and 70-element ones, so that each way of
    // reading the operands is met with a metavalue.
    struct Case {
        std::string l, r;
    } cases[] = {
        {"0110", "0X1"},
        {"U110", "011"},
        {digits(5, 40), "1" + repeat('0', 30) + "Z"},
        {digits(5, 70), "-" + digits(3, 69)},
        {"W" + digits(5, 69), digits(3, 70)},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        rec.vec_texts.clear();
        Vec l(c.l), r(c.r), q = dest(5), m = dest(3);
        numstd_meta_count = 0;
        numstd_divmod(q.v(), m.v(), l.v(), r.v(), 0);
        // The exact count is left open; callers can rely on no more than its being above zero.
        EXPECT_GT(numstd_meta_count, 0) << c.l << " / " << c.r;
        EXPECT_EQ(text(q.v()), "-----") << c.l << " / " << c.r;
        EXPECT_EQ(text(m.v()), "---") << c.l << " / " << c.r;
        EXPECT_TRUE(rec.numbers.empty() && rec.vec_texts.empty()) << c.l << " / " << c.r;
    }
}

// The core is called directly here, so the test sets the mode that tells it how '0' and '1' are
// stored. The 70-element pair and the 4-element pair check that the long and the short way both
// follow it.
TEST_F(NumstdDivmod, BitModeLeavesBitValues)
{
    numstd_bit_mode = 1;
    std::string ten = digits(10, 70), three = digits(3, 70);
    Vec l(ten, true), r(three, true);
    Vec q(repeat('0', 70), true), m(repeat('0', 70), true);
    numstd_divmod(q.v(), m.v(), l.v(), r.v(), 0);
    EXPECT_EQ(text(q.v(), true), digits(3, 70));
    EXPECT_EQ(text(m.v(), true), digits(1, 70));
    // BIT has just the values 0 and 1, so a larger byte would mean that logic codes were written
    // into a BIT vector.
    for (uint8_t b : q.bytes)
        EXPECT_LE(b, 1);
    // The short regime writes bit values too.
    Vec sl("0111", true), sr("0010", true), sq("0000", true), sm("00", true);
    numstd_divmod(sq.v(), sm.v(), sl.v(), sr.v(), 0);
    EXPECT_EQ(text(sq.v(), true), "0011");
    EXPECT_EQ(text(sm.v(), true), "01");
}

// The long division against 128-bit machine division on operands of 65 to 120 elements.
TEST_F(NumstdDivmod, LongDivisionMatchesMachineDivision)
{
    // The fixed seed gives the same operands on each run, so the k printed on a failure leads back
    // to the same pair.
    std::mt19937_64 rng(61);
    for (int k = 0; k < 300; ++k) {
        // Both lengths lie between 65 and 120, above what a 64-bit machine word holds, and are
        // drawn separately, so the dividend may be shorter than the divisor.
        int ln = 65 + static_cast<int>(rng() % 56), dn = 65 + static_cast<int>(rng() % 56);
        auto value = [&](int bits) {
            unsigned __int128 v = (static_cast<unsigned __int128>(rng()) << 64) | rng();
            // Drawing the number of bits first, rather than taking a full random value, mixes
            // small and large magnitudes. With 70 elements keep runs from 1 to 70, so the value
            // always fits its vector; the limit of 127 keeps the signed type from going negative.
            int keep = 1 + static_cast<int>(rng() % static_cast<unsigned>(std::min(bits, 127)));
            return static_cast<i128>(v >> (128 - keep));
        };
        i128 a = value(ln), b = value(dn);
        // The expected values come from the machine's own division, which is undefined for zero.
        // The zero divisor has its cases in Regimes.
        if (b == 0)
            b = 1;
        // The quotient cannot exceed the dividend and the remainder is below the divisor, so these
        // destination lengths lose no digits.
        Vec l(digits(a, ln)), r(digits(b, dn)), q = dest(ln), m = dest(dn);
        numstd_meta_count = 0;
        numstd_divmod(q.v(), m.v(), l.v(), r.v(), 0);
        ASSERT_EQ(text(q.v()), digits(a / b, ln)) << k;
        ASSERT_EQ(text(m.v()), digits(a % b, dn)) << k;
    }
}

// The helpers work on raw 0 and 1 values, most significant first, with no metavalues and no
// folding.
TEST_F(NumstdDivmod, BitStringHelpers)
{
    struct Less {
        // The answer for equal strings, which turns "less" into "less or equal". It must not leak
        // into other results: 10 against 01 gives 0 even with eq at 1.
        int eq;
        std::vector<uint8_t> a, b;
        int want;
    } less[] = {
        {1, {0, 1}, {0, 1}, 1},       {0, {0, 1}, {0, 1}, 0}, {1, {1, 0}, {0, 1}, 0},
        {0, {0, 1, 1}, {1, 0, 0}, 1}, {1, {}, {}, 1},
    };
    for (const Less& c : less)
        EXPECT_EQ(numstd_bits_less(c.eq, static_cast<int32_t>(c.a.size()), c.a.data(), c.b.data()), c.want);
    // The subtraction stores the difference in a and wraps when b is larger: 00 minus 01 gives 11.
    // In 101 minus 011 the borrow has to pass from the middle element to the first, leaving 010.
    struct Sub {
        std::vector<uint8_t> a, b, want;
    } subs[] = {
        {{0, 0}, {0, 1}, {1, 1}},
        {{1, 0, 1}, {0, 1, 1}, {0, 1, 0}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    // The reference is not const because the call overwrites c.a.
    for (Sub& c : subs) {
        numstd_bits_sub(c.a.data(), c.b.data(), static_cast<int32_t>(c.a.size()));
        EXPECT_EQ(c.a, c.want);
    }
    // With length 0 nothing may be touched. The same buffer is passed for both operands, so
    // subtracting even the first element would turn its 1 into 0 and show.
    std::vector<uint8_t> untouched{1, 0};
    numstd_bits_sub(untouched.data(), untouched.data(), 0);
    EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 0}));
}

// Negation inverts and adds one from the right: 0011 becomes 1101. The most negative value 1000
// comes back unchanged, since +8 has no 4-element form. Weak values are folded on the way: HL1 is
// 101 and gives 011.
TEST_F(NumstdDivmod, NegatedTemporary)
{
    struct Case {
        const char* v;
        const char* want;
        bool meta;
    } cases[] = {
        {"0011", "1101", false},
        {"1000", "1000", false},
        {"HL1", "011", false},
        {"1X1", "1X1", true},  // the copy as it stands: written from the right until the X
    };
    for (const Case& c : cases) {
        numstd_meta_count = 0;
        Vec v(c.v);
        numstd_vec t = numstd_negated_temp(4, v.v());
        std::string got = text(t);
        // For 1X1 the last element is already negated to '1' when the X stops the work. The two
        // elements before it hold no defined result, so they are cut off before comparing.
        if (c.meta)
            got = got.substr(2);  // the elements left of the metavalue are not written
        EXPECT_EQ(got, c.meta ? std::string("1") : std::string(c.want)) << c.v;
        EXPECT_EQ(numstd_meta_count > 0, c.meta) << c.v;
    }
    // A null operand gives a null temporary and not an error.
    Vec null("");
    EXPECT_EQ(numstd_length(numstd_negated_temp(4, null.v())), 0);
}

// The quotient is cut toward zero, rem takes the sign of the dividend and mod that of the divisor.
// For -7 by 2 that is -3, -1 and 1, where mod adds the divisor to the remainder; for 7 by -2 it is
// -3, 1 and -1.
TEST_F(NumstdDivWorkers, SignRules)
{
    using Worker = void (*)(numstd_vec, numstd_vec, int32_t, numstd_vec);
    struct Op {
        const char* name;
        Worker fn;
        bool divisor_length;
    } ops[] = {
        {"div", numstd_div_signed, false},
        {"rem", numstd_rem_signed, true},
        {"mod", numstd_mod_signed, true},
    };
    struct Case {
        int64_t l, r, q, rem, mod;
    } cases[] = {
        {-7, 2, -3, -1, 1}, {7, -2, -3, 1, -1}, {-7, -2, 3, -1, -1}, {-6, 2, -3, 0, 0},
        {7, 2, 3, 1, 1},    {-8, -1, -8, 0, 0}, {5, 0, 0, 0, 0},
    };
    // The core ignores its sign flag on long operands, so at 70 elements the right signs cannot
    // come from that flag. Both lengths share one table.
    for (int n : {4, 70}) {
        for (const Case& c : cases) {
            for (const Op& op : ops) {
                rec.vec_texts.clear();
                Vec l(digits(c.l, n)), r(digits(c.r, n));
                Vec d = dest(n);
                // The test plays the part of an entry point here: the prologue, given the left
                // operand, comes before the worker and the epilogue after it.
                numstd_entry_prologue(l.v());
                op.fn(l.v(), r.v(), n, d.v());
                numstd_entry_epilogue();
                int64_t want = op.fn == numstd_div_signed ? c.q : op.fn == numstd_rem_signed ? c.rem : c.mod;
                // The table holds -8 for -8 by -1 because +8 wraps to 1000 in 4 elements. In 70
                // elements +8 fits and is expected as it is.
                if (n == 70 && c.l == -8 && c.r == -1 && op.fn == numstd_div_signed)
                    want = 8;
                EXPECT_EQ(text(d.v()), digits(want, n)) << op.name << " " << c.l << " " << c.r << " n=" << n;
                EXPECT_EQ(rec.vec_texts.size(), c.r == 0 ? 1u : 0u) << op.name << " " << c.l;
            }
        }
    }
}

// Signed long-regime results against 128-bit arithmetic.
TEST_F(NumstdDivWorkers, LongRegimeMatchesMachineArithmetic)
{
    std::mt19937_64 rng(1061);
    for (int k = 0; k < 200; ++k) {
        int n = 65 + static_cast<int>(rng() % 50);
        // The arithmetic shift keeps between 2 and n significant bits with the sign, so the value
        // fits n elements: for n = 65 the shift runs from 126 down to 63.
        auto value = [&] {
            i128 v = static_cast<i128>((static_cast<unsigned __int128>(rng()) << 64) | rng());
            return v >> (128 - (2 + static_cast<int>(rng() % static_cast<unsigned>(n - 1))));
        };
        i128 a = value(), b = value();
        if (b == 0)
            b = -3;
        // C++ division truncates toward zero, which matches "/" and rem. mod differs where the
        // remainder is not zero and has the other sign than the divisor: -7 by 2 leaves -1, and
        // adding 2 gives 1.
        i128 q = a / b, r = a % b, m = (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
        Vec l(digits(a, n)), rv(digits(b, n)), d1 = dest(n), d2 = dest(n), d3 = dest(n);
        numstd_entry_prologue(l.v());
        // The three workers run in turn on the same operands, so one that changed l or rv would
        // spoil the results of those after it.
        numstd_div_signed(l.v(), rv.v(), n, d1.v());
        numstd_rem_signed(l.v(), rv.v(), n, d2.v());
        numstd_mod_signed(l.v(), rv.v(), n, d3.v());
        numstd_entry_epilogue();
        ASSERT_EQ(text(d1.v()), digits(q, n)) << k;
        ASSERT_EQ(text(d2.v()), digits(r, n)) << k;
        ASSERT_EQ(text(d3.v()), digits(m, n)) << k;
    }
}

TEST_F(NumstdDivWorkers, MetavalueFillsX)
{
    for (int n : {4, 70}) {
        // The metavalue is the first element of the dividend in one pair and the last of the
        // divisor in the other, so finding it takes a look at both ends.
        std::string x = "X" + digits(3, n - 1), y = digits(5, n - 1) + "U";
        for (auto fn : {numstd_div_signed, numstd_rem_signed, numstd_mod_signed}) {
            rec.numbers.clear();
            // In 4 elements -9 keeps the digits 0111 and reads as 7. At 70 it is truly negative,
            // so there a metavalue divisor meets a negative dividend.
            Vec a(x), b(digits(3, n)), c(digits(-9, n)), e(y), d = dest(n);
            numstd_entry_prologue(a.v());
            fn(a.v(), b.v(), n, d.v());
            EXPECT_EQ(text(d.v()), repeat('X', n));
            numstd_entry_prologue(c.v());
            fn(c.v(), e.v(), n, d.v());
            EXPECT_EQ(text(d.v()), repeat('X', n));
            // The 'X' result is the whole answer; no numbered message goes with it.
            EXPECT_TRUE(rec.numbers.empty());
        }
    }
}

// Message 86 stands for a negative number where a NATURAL is wanted, and the work goes on with its
// magnitude. Message 79 tells that the number was cut to the vector's length.
TEST_F(NumstdDivWorkers, NaturalWorkers)
{
    struct Case {
        const char* name;
        std::function<void(numstd_vec)> call;
        // Destination length: that of the vector operand, or 2 for a null one so that a stray
        // write would show.
        int n;
        const char* want;
        std::vector<int> messages;
    } cases[] = {
        {"0101 rem 20",
         [](numstd_vec d) {
             // 20 needs 5 bits, more than the vector has, so it exceeds any dividend of 4 elements
             // and the remainder is the dividend itself.
             Vec l("0101");
             numstd_remmod_un(l.v(), 20, "numstd_rem_unu", d);
         },
         4,
         "0101",
         {}},
        {"1101 rem 5",
         [](numstd_vec d) {
             Vec l("1101");
             numstd_remmod_un(l.v(), 5, "numstd_mod_unu", d);
         },
         4,
         "0011",
         {}},
        {"1101 rem -5",
         [](numstd_vec d) {
             Vec l("1101");
             numstd_remmod_un(l.v(), -5, "numstd_rem_unu", d);
         },
         4,
         "0011",
         {86}},
        {"1101 rem -20",
         [](numstd_vec d) {
             // Unlike 20, -20 is cut: its magnitude 10100 becomes 0100, and 13 rem 4 is 1. Both
             // messages are due, 86 before 79.
             Vec l("1101");
             numstd_remmod_un(l.v(), -20, "numstd_rem_unu", d);
         },
         4,
         "0001",
         {86, 79}},
        {"LH0H rem 20 folds",
         [](numstd_vec d) {
             // The dividend comes back as the remainder here, yet with strong values, so it is not
             // simply copied.
             Vec l("LH0H");
             numstd_remmod_un(l.v(), 20, "x", d);
         },
         4,
         "0101",
         {}},
        {"X101 rem 20",
         [](numstd_vec d) {
             // The metavalue is looked for even though the number is out of range.
             Vec l("X101");
             numstd_remmod_un(l.v(), 20, "x", d);
         },
         4,
         "XXXX",
         {}},
        {"null rem -1",
         [](numstd_vec d) {
             // A null vector on the left ends the work before the number is checked, so -1 brings
             // no message 86. With the number on the left the order is the reverse, as "-1 rem
             // null" shows.
             Vec l("");
             numstd_remmod_un(l.v(), -1, "x", d);
         },
         2,
         "--",
         {}},
        {"20 rem 011",
         [](numstd_vec d) {
             // 20 is divided at full width: 20 rem 3 is 2. Cut to 3 elements first it would be
             // 100, and 4 rem 3 would give 1.
             Vec r("011");
             numstd_remmod_nu(20, r.v(), "numstd_rem_nuu", d);
         },
         3,
         "010",
         {}},
        {"-20 rem 011",
         [](numstd_vec d) {
             // The magnitude of -20 is cut to 100, so the result is 4 rem 3 = 1.
             Vec r("011");
             numstd_remmod_nu(-20, r.v(), "numstd_mod_nuu", d);
         },
         3,
         "001",
         {86, 79}},
        {"-1 rem null",
         [](numstd_vec d) {
             Vec r("");
             numstd_remmod_nu(-1, r.v(), "x", d);
         },
         2,
         "--",
         {86}},
        {"7 rem 0X1",
         [](numstd_vec d) {
             Vec r("0X1");
             numstd_remmod_nu(7, r.v(), "x", d);
         },
         3,
         "XXX",
         {}},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        Vec d = dest(c.n);
        // No entry point surrounds these calls, so the test sets the global switches itself before
        // each one.
        numstd_no_drop_check = 1;
        numstd_meta_count = 0;
        c.call(d.v());
        EXPECT_EQ(text(d.v()), c.want) << c.name;
        EXPECT_EQ(rec.numbers, c.messages) << c.name;
    }
}

// The quotient has the length of the vector operand, the left one if both are vectors, and a null
// operand on either side gives a null result.
TEST_F(NumstdDivide, EntryPoints)
{
    struct Case {
        const char* name;
        // The operands are locals of the lambda and are gone once it returns, so the returned
        // vector must not point into them.
        std::function<numstd_vec()> call;
        const char* want;
        std::vector<int> messages;
    } cases[] = {
        {"1100 / 11",
         [] {
             Vec l("1100"), r("11");
             return numstd_div_uuu(l.v(), r.v());
         },
         "0100",
         {}},
        {"11X0 / 11",
         [] {
             Vec l("11X0"), r("11");
             return numstd_div_uuu(l.v(), r.v());
         },
         "XXXX",
         {}},
        {"1100 / U1",
         [] {
             Vec l("1100"), r("U1");
             return numstd_div_uuu(l.v(), r.v());
         },
         "XXXX",
         {}},
        {"null / 11",
         [] {
             Vec l(""), r("11");
             return numstd_div_uuu(l.v(), r.v());
         },
         "null",
         {}},
        {"1100 / null",
         [] {
             Vec l("1100"), r("");
             return numstd_div_uuu(l.v(), r.v());
         },
         "null",
         {}},
        {"1001 / 0010 signed",
         [] {
             Vec l("1001"), r("0010");
             return numstd_div_sss(l.v(), r.v());
         },
         "1101",
         {}},
        {"signed X",
         [] {
             Vec l("1001"), r("0X10");
             return numstd_div_sss(l.v(), r.v());
         },
         "XXXX",
         {}},
        {"4 elements / 16",
         [] {
             Vec l("1111");
             return numstd_div_unu(l.v(), 16);
         },
         "0000",
         {}},
        {"X / 16 is 0 all the same",
         [] {
             // The number is compared with the vector's length before the elements are read: 16
             // needs 5 bits, so the quotient is 0 whatever the vector holds. In rem the metavalue
             // wins instead.
             Vec l("X111");
             return numstd_div_unu(l.v(), 16);
         },
         "0000",
         {}},
        {"1111 / -3",
         [] {
             Vec l("1111");
             return numstd_div_unu(l.v(), -3);
         },
         "0101",
         {86}},
        {"1111 / 0",
         [] {
             // The list of numbered messages stays empty, as a zero divisor is reported as text.
             Vec l("1111");
             return numstd_div_unu(l.v(), 0);
         },
         "0000",
         {}},
        {"100 / 0011",
         [] {
             // 100 / 3 is 33, or 100001. The 4 elements keep 0001, and message 81 reports the lost
             // digit.
             Vec r("0011");
             return numstd_div_nuu(100, r.v());
         },
         "0001",
         {81}},
        {"9 / 0011",
         [] {
             Vec r("0011");
             return numstd_div_nuu(9, r.v());
         },
         "0011",
         {}},
        {"-9 / 0011",
         [] {
             Vec r("0011");
             return numstd_div_nuu(-9, r.v());
         },
         "0011",
         {86}},
        {"48 / 0011 fits",
         [] {
             // 48 / 3 is 16, or 10000: the one digit set is the one dropped, so the result is 0
             // with message 81.
             Vec r("0011");
             return numstd_div_nuu(48, r.v());
         },
         "0000",
         {81}},
        {"45 / 1111 no drop",
         [] {
             // 45 needs 6 bits, but its quotient 3 fits. Message 81 is about the quotient and not
             // the operand.
             Vec r("1111");
             return numstd_div_nuu(45, r.v());
         },
         "0011",
         {}},
        {"100 / 0X11",
         [] {
             Vec r("0X11");
             return numstd_div_nuu(100, r.v());
         },
         "XXXX",
         {}},
        {"-8 / 8 on 4",
         [] {
             Vec l("1000");
             return numstd_div_sis(l.v(), 8);
         },
         "0000",
         {}},
        {"-8 / -8 on 4",
         [] {
             // -8 fits 4 signed elements while +8 needs 5, so here a real division takes place.
             Vec l("1000");
             return numstd_div_sis(l.v(), -8);
         },
         "0001",
         {}},
        {"0111 / -2",
         [] {
             Vec l("0111");
             return numstd_div_sis(l.v(), -2);
         },
         "1101",
         {}},
        {"-100 / 0011",
         [] {
             // -100 / 3 is -33, which does not fit 4 signed elements and is cut to 1111, with
             // message 81.
             Vec r("0011");
             return numstd_div_iss(-100, r.v());
         },
         "1111",
         {81}},
        {"-7 / 0011",
         [] {
             Vec r("0011");
             return numstd_div_iss(-7, r.v());
         },
         "1110",
         {}},
        {"-20 / 0100 no drop",
         [] {
             Vec r("0100");
             return numstd_div_iss(-20, r.v());
         },
         "1011",
         {}},
        {"null / int",
         [] {
             Vec l("");
             return numstd_div_sis(l.v(), 3);
         },
         "null",
         {}},
        {"int / null",
         [] {
             Vec r("");
             return numstd_div_iss(3, r.v());
         },
         "null",
         {}},
        {"null / -1 NATURAL",
         [] {
             // The divisor is checked before the null test here, so message 86 comes along with
             // the null result.
             Vec l("");
             return numstd_div_unu(l.v(), -1);
         },
         "null",
         {86}},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        EXPECT_EQ(take(c.call()), c.want) << c.name;
        EXPECT_EQ(rec.numbers, c.messages) << c.name;
        // Both switches are global, and one left set would change the next call, so each entry
        // point has to hand them back cleared.
        EXPECT_EQ(numstd_bit_mode | numstd_no_drop_check, 0) << c.name;
    }
}

TEST_F(NumstdDivide, SwitchesAndBitMode)
{
    Vec r("0011");
    // The switch silences message 81 but leaves the cut results as they are.
    numstd_numeric_nowarn = 1;
    EXPECT_EQ(take(numstd_div_nuu(100, r.v())), "0001");
    EXPECT_EQ(take(numstd_div_iss(-100, r.v())), "1111");
    EXPECT_EQ(count(81), 0);
    numstd_numeric_nowarn = 0;
    // A BIT divisor reports the same message 81. The count of 1 covers the whole test, which
    // confirms that the two silenced calls added nothing.
    Vec rb("0011", true);
    EXPECT_EQ(take(numstd_div_nuu(100, rb.v()), true), "0001");
    EXPECT_EQ(count(81), 1);
    // A zero divisor is an Error: the quotient is all '0' and the message is not silenced
    // by the numeric switch.
    numstd_numeric_nowarn = 1;
    Vec l("0110"), z("00");
    EXPECT_EQ(take(numstd_div_uuu(l.v(), z.v())), "0000");
    ASSERT_EQ(rec.vec_texts.size(), 1u);
    EXPECT_EQ(rec.vec_texts[0], "DIV, MOD, or REM by zero");
}

// The result has the length of the right operand if both are vectors, else that of the one vector.
TEST_F(NumstdRemMod, EntryPoints)
{
    struct Case {
        const char* name;
        std::function<numstd_vec()> call;
        const char* want;
        std::vector<int> messages;
    } cases[] = {
        {"1101 rem 101",
         [] {
             Vec l("1101"), r("101");
             return numstd_rem_uuu(l.v(), r.v());
         },
         "011",
         {}},
        {"1101 mod 101",
         [] {
             Vec l("1101"), r("101");
             return numstd_mod_uuu(l.v(), r.v());
         },
         "011",
         {}},
        {"rem null right",
         [] {
             Vec l("1101"), r("");
             return numstd_rem_uuu(l.v(), r.v());
         },
         "null",
         {}},
        {"rem null left",
         [] {
             Vec l(""), r("101");
             return numstd_rem_uuu(l.v(), r.v());
         },
         "null",
         {}},
        {"rem X",
         [] {
             Vec l("1X01"), r("101");
             return numstd_rem_uuu(l.v(), r.v());
         },
         "XXX",
         {}},
        {"-7 rem 0010",
         [] {
             Vec l("1001"), r("0010");
             return numstd_rem_sss(l.v(), r.v());
         },
         "1111",
         {}},
        {"-7 mod 0010",
         [] {
             Vec l("1001"), r("0010");
             return numstd_mod_sss(l.v(), r.v());
         },
         "0001",
         {}},
        {"H01 mod 0101 reads H as 1",
         [] {
             // H01 is 101, which is -3 in 3 elements, and -3 mod 5 is 2. The weak sign element has
             // to be folded before it is extended to the longer length.
             Vec l("H01"), r("0101");
             return numstd_mod_sss(l.v(), r.v());
         },
         "0010",
         {}},
        {"-7 mod 010 (3 elements)",
         [] {
             // The dividend is longer than the result, so it may be shortened only after the
             // division: -7 mod 2 is 1.
             Vec l("1001"), r("010");
             return numstd_mod_sss(l.v(), r.v());
         },
         "001",
         {}},
        {"rem_unu 0101 20",
         [] {
             Vec l("0101");
             return numstd_rem_unu(l.v(), 20);
         },
         "0101",
         {}},
        {"mod_unu 1101 -5",
         [] {
             Vec l("1101");
             return numstd_mod_unu(l.v(), -5);
         },
         "0011",
         {86}},
        {"rem_unu null -5",
         [] {
             // Here null is tested before the sign of the number, the other way round from
             // numstd_div_unu, so no message 86 appears.
             Vec l("");
             return numstd_rem_unu(l.v(), -5);
         },
         "null",
         {}},
        {"rem_nuu 20 011",
         [] {
             Vec r("011");
             return numstd_rem_nuu(20, r.v());
         },
         "010",
         {}},
        {"mod_nuu -5 null",
         [] {
             Vec r("");
             return numstd_mod_nuu(-5, r.v());
         },
         "null",
         {86}},
        {"-8 rem 8 corrected",
         [] {
             // 8 needs 5 signed bits, and a divisor out of range normally returns the dividend. -8
             // is the one 4-element value that +8 divides, so its remainder has to be set to 0.
             Vec l("1000");
             return numstd_rem_sis(l.v(), 8);
         },
         "0000",
         {}},
        {"-7 rem 8",
         [] {
             Vec l("1001");
             return numstd_rem_sis(l.v(), 8);
         },
         "1001",
         {}},
        {"0111 rem 9",
         [] {
             Vec l("0111");
             return numstd_rem_sis(l.v(), 9);
         },
         "0111",
         {}},
        {"-8 rem 16",
         [] {
             // 16 is out of range too, but the exception for 8 must not apply: -8 rem 16 is -8.
             Vec l("1000");
             return numstd_rem_sis(l.v(), 16);
         },
         "1000",
         {}},
        {"HLL0 rem -9 folds",
         [] {
             Vec l("HLL0");
             return numstd_rem_sis(l.v(), -9);
         },
         "1000",
         {}},
        {"X rem 100",
         [] {
             Vec l("1X00");
             return numstd_rem_sis(l.v(), 100);
         },
         "XXXX",
         {}},
        {"-7 rem 3",
         [] {
             Vec l("1001");
             return numstd_rem_sis(l.v(), 3);
         },
         "1111",
         {}},
        {"-7 rem 0011",
         [] {
             Vec r("0011");
             return numstd_rem_iss(-7, r.v());
         },
         "1111",
         {}},
        {"-7 mod 0011",
         [] {
             Vec r("0011");
             return numstd_mod_iss(-7, r.v());
         },
         "0010",
         {}},
        {"-100 mod 0011",
         [] {
             Vec r("0011");
             return numstd_mod_iss(-100, r.v());
         },
         "0010",
         {}},
        {"-1 mod 100",
         [] {
             // -1 mod 100 is 99, or 01100011. Shortening keeps the sign element and the low three,
             // giving 0011 and message 83.
             Vec l("1111");
             return numstd_mod_sis(l.v(), 100);
         },
         "0011",
         {83}},
        {"5 mod 3",
         [] {
             Vec l("0101");
             return numstd_mod_sis(l.v(), 3);
         },
         "0010",
         {}},
        {"-5 mod 3",
         [] {
             Vec l("1011");
             return numstd_mod_sis(l.v(), 3);
         },
         "0001",
         {}},
        {"-5 mod -3",
         [] {
             Vec l("1011");
             return numstd_mod_sis(l.v(), -3);
         },
         "1110",
         {}},
        {"5 mod -100 fits",
         [] {
             // 5 mod -100 is -95, or 10100001 in 8 elements. The sign 1 is kept in front of the
             // low three digits 001, so the result is 1001 and not the plain low four 0001.
             Vec l("0101");
             return numstd_mod_sis(l.v(), -100);
         },
         "1001",
         {83}},
        {"0 mod -100",
         [] {
             Vec l("0000");
             return numstd_mod_sis(l.v(), -100);
         },
         "0000",
         {}},
        {"-1 mod -100",
         [] {
             // Dividend and divisor have the same sign, so nothing is added; -1 fits and no
             // message is due.
             Vec l("1111");
             return numstd_mod_sis(l.v(), -100);
         },
         "1111",
         {}},
        {"X mod 100",
         [] {
             Vec l("111X");
             return numstd_mod_sis(l.v(), 100);
         },
         "XXXX",
         {}},
        {"mod by zero",
         [] {
             Vec l("0101");
             return numstd_mod_sis(l.v(), 0);
         },
         "0000",
         {}},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        EXPECT_EQ(take(c.call()), c.want) << c.name;
        EXPECT_EQ(rec.numbers, c.messages) << c.name;
        EXPECT_EQ(numstd_bit_mode | numstd_no_drop_check, 0) << c.name;
    }
}

// The cut modulus 99 is reported as 82 for a BIT vector and as 83 for a logic one, as EntryPoints
// shows. Here the switch silences the logic call, so the list still holds the 82 alone.
TEST_F(NumstdRemMod, TruncatedModulusMessages)
{
    Vec l("1111"), lb("1111", true);
    EXPECT_EQ(take(numstd_mod_sis(lb.v(), 100), true), "0011");
    EXPECT_EQ(rec.numbers, (std::vector<int>{82}));
    numstd_numeric_nowarn = 1;
    EXPECT_EQ(take(numstd_mod_sis(l.v(), 100)), "0011");
    EXPECT_EQ(rec.numbers, (std::vector<int>{82}));
}
