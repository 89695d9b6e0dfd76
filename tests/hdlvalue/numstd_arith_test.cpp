// The numeric-standard core, addition, subtraction, sign operators, multiplication and
// the destination forms.
#include <cstring>
#include <functional>

#include "base/pool.h"
#include "types/zvx_alloc.h"
#include "hdlvalue/numstd/numstd_arith.h"
#include "hdlvalue/numstd/numstd_convert.h"
#include "numstd_test_support.h"

using nstest::code;
using nstest::take;
using nstest::text;
using nstest::Vec;

namespace {

// The fixtures add nothing to the shared one; they split the tests into separately named suites.
class NumstdCore : public nstest::Fixture {};
class NumstdArith : public nstest::Fixture {};
class NumstdMul : public nstest::Fixture {};
class NumstdArithInto : public nstest::Fixture {};

// Resizes src to n elements and returns them as text. The destination starts as 0xEE, a value that
// is no element code, so an element the call leaves unwritten shows up as '.'. With codes set the
// bytes are element codes looked up in kDigits, otherwise they are plain 0 and 1.
std::string resized(const std::string& src, int32_t n, int sign, bool codes)
{
    Vec s(src);
    std::vector<uint8_t> d(static_cast<size_t>(n), 0xEE);
    if (codes)
        numstd_elem_resize(s.v(), d.data(), n, sign);
    else
        numstd_to_bits(s.v(), d.data(), n, sign);
    std::string t;
    for (uint8_t b : d)
        t += b == 0xEE ? '.' : codes ? nstest::kDigits[b] : static_cast<char>('0' + b);
    return t;
}

}  // namespace

TEST_F(NumstdCore, ResizeTable)
{
    struct Case {
        const char* src;
        int32_t n;
        int sign;
        int drop_check_off;
        const char* codes;
        int meta;
    } cases[] = {
        {"LH", 4, 0, 0, "0001", 0},    // L and H read as 0 and 1, written as codes
        {"10", 4, 1, 0, "1110", 0},    // signed extension
        {"10", 4, 0, 0, "0010", 0},    // unsigned extension
        {"X011", 3, 0, 0, "011", 1},   // the dropped X counts
        {"X011", 3, 0, 1, "011", 0},   // numeric_std rules: dropped elements unread
        {"011X", 4, 0, 0, "....", 1},  // a metavalue at the right end stops at once
        {"", 3, 1, 0, "000", 0},       // a null source extends with 0
    };
    for (const Case& c : cases) {
        // Both are globals the resize works with: the switch has to be set for each row, and the
        // count has to start at 0 because calls add to it.
        numstd_no_drop_check = c.drop_check_off;
        numstd_meta_count = 0;
        EXPECT_EQ(resized(c.src, c.n, c.sign, true), c.codes) << c.src;
        EXPECT_EQ(numstd_meta_count, c.meta) << c.src;
    }
    numstd_no_drop_check = 0;
    numstd_meta_count = 0;
    // The bit form reads H as 1 too, so the sign extension of "H0" fills with ones.
    EXPECT_EQ(resized("H0", 4, 1, false), "1110");
}

TEST_F(NumstdCore, IntegerConversions)
{
    // Starts at -1, a value the conversions do not report, so that a call that left it alone would
    // be noticed.
    int ok = -1;
    Vec a("1110");
    EXPECT_EQ(numstd_to_int32(a.v(), 1, &ok), -2);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(numstd_to_int32(a.v(), 0, &ok), 14);
    Vec x("X110");
    // A metavalue anywhere in the operand makes the value 0 and clears ok; the null vector below
    // also gives 0, but with ok set, so only ok tells the two apart.
    EXPECT_EQ(numstd_to_int32(x.v(), 0, &ok), 0);
    EXPECT_EQ(ok, 0);
    Vec empty("");
    EXPECT_EQ(numstd_to_int32(empty.v(), 1, &ok), 0);
    EXPECT_EQ(ok, 1);
    // Forty ones need the 64-bit form: signed they are -1, unsigned 2^40 - 1.
    Vec wide(std::string(40, '1'));
    EXPECT_EQ(numstd_to_int64(wide.v(), 1, &ok), -1);
    EXPECT_EQ(numstd_to_int64(wide.v(), 0, &ok), (int64_t{1} << 40) - 1);

    Vec d(std::string(40, '-'));
    // With sign 0 the 32-bit pattern of -1 is extended with zeros, leaving 8 zeros before 32 ones;
    // with sign 1 the upper 8 elements repeat the sign.
    numstd_from_int32(-1, d.v(), 0);
    EXPECT_EQ(text(d.v()), std::string(8, '0') + std::string(32, '1'));
    numstd_from_int32(-1, d.v(), 1);
    EXPECT_EQ(text(d.v()), std::string(40, '1'));
    // 5 << 34 sets bits 36 and 34, which are the fourth and sixth of the 40 digits from the left.
    numstd_from_int64(int64_t{5} << 34, d.v(), 1);
    EXPECT_EQ(text(d.v()), "000101" + std::string(34, '0'));
}

TEST_F(NumstdCore, ResultsAndTemporaries)
{
    // A null result still has a descriptor, with the empty range 0 downto 1, but no buffer; it is
    // released like any other result.
    numstd_vec r = numstd_new_result(0);
    EXPECT_EQ(r.buf, nullptr);
    EXPECT_EQ(r.td->left.i, 0);
    EXPECT_EQ(r.td->right.i, 1);
    EXPECT_EQ(r.td->size, 0);
    numstd_free_result(r);
    r = numstd_new_result(5);
    EXPECT_EQ(r.td->left.i, 4);
    EXPECT_EQ(r.td->u.elem, td_builtin_std_ulogic());
    numstd_free_result(r);
    // The mode decides the element type of new results and what an unknown fill looks like. It is
    // global, so it is set back to 0 before the temporaries are tried.
    numstd_bit_mode = 1;
    r = numstd_new_result(2);
    EXPECT_EQ(r.td->u.elem, td_builtin_bit());
    numstd_fill_x(r);
    EXPECT_EQ(text(r, true), "11");  // the unknown fill is all '1' in bit mode
    numstd_free_result(r);
    numstd_bit_mode = 0;

    numstd_vec t = numstd_temp_vector(1, 8);
    // Dirties the slot so that the next request can show it clears what it hands out. That request
    // is smaller, so it gets the same buffer back, and a temporary is therefore valid only until
    // its slot is asked for again.
    std::memset(t.buf, 3, 8);
    uint8_t* first = t.buf;
    t = numstd_temp_vector(1, 4);
    EXPECT_EQ(t.buf, first);
    EXPECT_EQ(text(t), "UUUU");  // cleared
    t = numstd_temp_vector(1, 16);
    EXPECT_EQ(t.td->size, 16);
    // Slot 8 gives no buffer even for a length of 1.
    EXPECT_EQ(numstd_temp_vector(8, 1).buf, nullptr);
}

namespace {
size_t g_allocs = 0;
void* (*g_prev_malloc)(size_t) = nullptr;
// Counts the general allocations and passes them on to the hook that was installed before, which
// must be saved in g_prev_malloc first.
void* counting_malloc(size_t n)
{
    ++g_allocs;
    return g_prev_malloc(n);
}
size_t g_results = 0;
// Counts result allocations apart from the general ones, so the test can demand none of the latter
// and an exact number of the former.
void* counting_result(size_t n)
{
    ++g_results;
    return zvxAlloc(n);
}
}  // namespace

TEST_F(NumstdCore, WarmOperationsAllocateOnlyTheirResults)
{
    g_prev_malloc = common_malloc;
    common_malloc = counting_malloc;
    numstd_set_result_alloc(counting_result);
    Vec a("1011011101"), b("0111");
    take(numstd_add_ui(a.v(), 77));  // warms temporaries 1 and 2 and the work buffers
    // Counting starts after the warm-up call, whose allocations for temporaries and work buffers
    // are expected.
    g_allocs = g_results = 0;
    for (int i = 0; i < 10; ++i)
        take(numstd_add_ui(a.v(), i));
    for (int i = 0; i < 10; ++i)
        take(numstd_sub_uu(a.v(), b.v()));
    // The hook is taken out again so that allocations outside the measured loops are not counted.
    common_malloc = g_prev_malloc;
    EXPECT_EQ(g_allocs, 0u);
    // Each result: one descriptor and one buffer (two for the unsigned-integer form: its
    // sum is resized into the result).
    EXPECT_EQ(g_results, 20u * 2);
    // A larger request grows the slot to exactly its size.
    common_malloc = counting_malloc;
    // The expected 3 relies on slot 3 being empty here: the first call allocates a descriptor and
    // 3 bytes, the second keeps the descriptor and replaces the buffer.
    numstd_temp_vector(3, 3);
    numstd_temp_vector(3, 300);
    common_malloc = g_prev_malloc;
    EXPECT_EQ(g_allocs, 3u);  // slot 3's descriptor, then two buffers
}

TEST_F(NumstdCore, MetavalueWarningSwitches)
{
    numstd_warn_metavalue();
    EXPECT_EQ(count(73), 1);
    // Each switch is tried alone: the first is cleared before severity 1 is ignored, so the count
    // staying at 1 shows that either is enough to silence the warning.
    numstd_arith_nowarn = 1;
    numstd_warn_metavalue();
    numstd_arith_nowarn = 0;
    vec_set_severity_ignored(1, 1);
    numstd_warn_metavalue();
    vec_set_severity_ignored(1, 0);
    EXPECT_EQ(count(73), 1);
}

TEST_F(NumstdCore, PackedFillsAndResize)
{
    // The words come in a/b pairs of 32 bits. A fill of 32 bits touches one pair, and the 7s after
    // it show an overrun; 40 bits reach the second pair, where only the low 8 bits are set.
    uint32_t w[4] = {0, 0, 7, 7};
    numstd_packed_fill_x(w, 32);
    EXPECT_EQ(w[0], 0xFFFFFFFFu);
    EXPECT_EQ(w[1], 0xFFFFFFFFu);
    EXPECT_EQ(w[2], 7u);
    numstd_packed_fill_x(w, 40);
    EXPECT_EQ(w[2], 0xFFu);
    EXPECT_EQ(w[3], 0xFFu);

    // A two-state destination gets a words only: nothing past its two words is touched.
    numstd_vec t2 = numstd_temp_result(4, 40, 1);
    uint32_t* t2w = reinterpret_cast<uint32_t*>(t2.buf);
    numstd_packed_fill_x_typed(t2);
    EXPECT_EQ(t2w[0], 0xFFFFFFFFu);
    EXPECT_EQ(t2w[1], 0xFFu);
    // The mark for an unknown integer has just the top bit in its upper word: bit 39 is bit 7 of
    // the second word, so 0xFF becomes 0x80.
    numstd_int_unknown(t2);
    EXPECT_EQ(t2w[0], 0xFFFFFFFFu);
    EXPECT_EQ(t2w[1], 0x80u);
    numstd_vec t4 = numstd_temp_result(5, 36, 0);
    numstd_int_unknown(t4);
    uint32_t* t4w = reinterpret_cast<uint32_t*>(t4.buf);
    // Bit 35 is bit 3 of the second pair, set in both the a and the b word, which is the encoding
    // of x.
    EXPECT_EQ(t4w[2], 0x8u);
    EXPECT_EQ(t4w[3], 0x8u);

    // Sign extension of a 4-bit four-state -3 into 40 two-state bits.
    numstd_vec src = numstd_temp_result(6, 4, 0);
    // 0xD is 1101, or -3 in 4 bits. Extended to 40 bits it fills the low word to 0xFFFFFFFD and
    // the 8 used bits of the second word; the bits above 40 stay clear.
    reinterpret_cast<uint32_t*>(src.buf)[0] = 0xD;
    numstd_vec dst = numstd_temp_result(7, 40, 1);
    numstd_meta_count = 0;
    numstd_packed_resize(src, dst, 40, 1, 1);
    uint32_t* dw = reinterpret_cast<uint32_t*>(dst.buf);
    EXPECT_EQ(dw[0], 0xFFFFFFFDu);
    EXPECT_EQ(dw[1], 0xFFu);
    EXPECT_EQ(numstd_meta_count, 0);
    // Word 1 is the b word, so bit 0, already set in a, now reads x and the resize counts one
    // metavalue.
    reinterpret_cast<uint32_t*>(src.buf)[1] = 1;  // an unknown bit
    numstd_packed_resize(src, dst, 40, 1, 1);
    EXPECT_EQ(numstd_meta_count, 1);
}

TEST_F(NumstdArith, Table)
{
    using Fn = std::function<numstd_vec(numstd_vec, numstd_vec)>;
    // Mixed operands widen the unsigned side by one element for its sign: add_us takes "11" as 3,
    // adds 1 and gives "100", where add_uu wraps the same digits to "00". Each operand holding a
    // metavalue adds a warning, so two bad ones give 2.
    struct Case {
        const char* name;
        Fn fn;
        const char* l;
        const char* r;
        const char* want;
        int warnings;
    } cases[] = {
        {"add_uu", numstd_add_uu, "11", "01", "00", 0},
        {"add_us", numstd_add_us, "11", "01", "100", 0},
        {"add_ss", numstd_add_ss, "10", "1", "01", 0},
        {"add_su", numstd_add_su, "1", "11", "010", 0},
        {"sub_uu", numstd_sub_uu, "0001", "10", "1111", 0},
        {"sub_su", numstd_sub_su, "10", "1", "01", 0},
        {"add_uu X", numstd_add_uu, "1X", "01", "XX", 1},
        {"add_uu both bad", numstd_add_uu, "1X", "U1", "XX", 2},
        {"add_uu LH", numstd_add_uu, "LH", "HL", "11", 0},
        {"add_uu null", numstd_add_uu, "", "01", "null", 0},
    };
    for (const Case& c : cases) {
        // The recorder keeps numbers for the whole test, so they are dropped before each row to
        // count that row's warnings alone.
        rec.numbers.clear();
        Vec l(c.l), r(c.r);
        EXPECT_EQ(take(c.fn(l.v(), r.v())), c.want) << c.name;
        EXPECT_EQ(count(73), c.warnings) << c.name;
    }
}

TEST_F(NumstdArith, IntegerAndElementOperands)
{
    struct Case {
        const char* name;
        std::function<numstd_vec()> fn;
        const char* want;
        int warnings;
    };
    // The lambdas capture these by reference and run later in the loop, so the operands have to be
    // declared outside the table.
    Vec u1111("1111"), u0001("0001"), u0111("0111"), ux("1X11"), s101("101"), sx("X01");
    // The warning counts differ by form: one X in the vector gives 2 with add_ui but 1 with
    // add_si, and a bad element gives 1 when added but 2 when subtracted. Negating "1000" returns
    // it unchanged, since +8 does not fit in 4 signed elements.
    Case cases[] = {
        {"add_ui -1", [&] { return numstd_add_ui(u1111.v(), -1); }, "1110", 0},
        {"sub_iu", [&] { return numstd_sub_iu(0, u0001.v()); }, "1111", 0},
        {"add_ui X", [&] { return numstd_add_ui(ux.v(), 1); }, "XXXX", 2},
        {"add_si X", [&] { return numstd_add_si(sx.v(), 1); }, "XXX", 1},
        {"add_si", [&] { return numstd_add_si(s101.v(), 2); }, "111", 0},
        {"sub_is", [&] { return numstd_sub_is(0, s101.v()); }, "011", 0},
        {"add_ul 1", [&] { return numstd_add_ul(u0111.v(), code('1')); }, "1000", 0},
        {"add_ul X", [&] { return numstd_add_ul(u0111.v(), code('X')); }, "XXXX", 1},
        {"add_ul both", [&] { return numstd_add_ul(ux.v(), code('X')); }, "XXXX", 2},
        {"sub_ul bad elem", [&] { return numstd_sub_ul(u0111.v(), code('Z')); }, "XXXX", 2},
        {"sub_ul both", [&] { return numstd_sub_ul(ux.v(), code('Z')); }, "XXXX", 3},
        {"sub_lu", [&] { return numstd_sub_lu(code('H'), u0001.v()); }, "0000", 0},
        {"sub_sl both", [&] { return numstd_sub_sl(sx.v(), code('W')); }, "XXX", 2},
        {"neg 1000", [&] { return numstd_neg(Vec("1000").v()); }, "1000", 0},
        {"neg L01", [&] { return numstd_neg(Vec("L01").v()); }, "111", 0},
        {"neg X", [&] { return numstd_neg(sx.v()); }, "XXX", 1},
        {"neg null", [&] { return numstd_neg(Vec("").v()); }, "null", 0},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        EXPECT_EQ(take(c.fn()), c.want) << c.name;
        EXPECT_EQ(count(73), c.warnings) << c.name;
    }
}

TEST_F(NumstdArith, AbsReturnsTheVeryPairWhenNonNegative)
{
    Vec pos("011"), neg("101"), low("L1");
    // A non-negative operand comes back as the same descriptor and buffer, not as a copy, so such
    // a result still belongs to pos and must not be freed as a new one. "L1" counts as
    // non-negative because L reads as 0.
    numstd_vec r = numstd_abs(pos.v());
    EXPECT_EQ(r.td, &pos.td);
    EXPECT_EQ(r.buf, pos.bytes.data());
    EXPECT_EQ(numstd_abs(low.v()).buf, low.bytes.data());
    EXPECT_EQ(take(numstd_abs(neg.v())), "011");
    EXPECT_EQ(numstd_pos_u(neg.v()).buf, neg.bytes.data());
}

TEST_F(NumstdArith, BitModeAndSilence)
{
    numstd_bit_mode = 1;
    Vec a("0111", true), b("0001", true);
    EXPECT_EQ(take(numstd_add_uu(a.v(), b.v()), true), "1000");
    // 1 - 2 wraps to 15 in 4 bits.
    EXPECT_EQ(take(numstd_sub_ui(b.v(), 2), true), "1111");
    numstd_bit_mode = 0;
    numstd_arith_nowarn = 1;
    Vec x("1X");
    // Silencing affects the message only; the result is still all X.
    EXPECT_EQ(take(numstd_add_uu(x.v(), x.v())), "XX");
    EXPECT_TRUE(rec.numbers.empty());
}

TEST_F(NumstdMul, Table)
{
    using Fn = std::function<numstd_vec(numstd_vec, numstd_vec)>;
    // The operands are strings, not char pointers as in the other tables, because many are built
    // at run time and must outlive the initializer.
    struct Case {
        const char* name;
        Fn fn;
        std::string l, r, want;
    } cases[] = {
        {"uu", numstd_mul_uu, "11", "11", "1001"},
        {"ss", numstd_mul_ss, "11", "01", "1111"},
        {"us", numstd_mul_us, "11", "11", "11101"},
        {"su", numstd_mul_su, "10", "11", "11010"},
        {"uu null", numstd_mul_uu, "", "11", "null"},
        // 64-bit path: 20 x 20 elements; the long method: 40 x 30.
        {"uu 20x20", numstd_mul_uu, std::string(20, '1'), std::string(20, '1'),
         std::string(19, '1') + "0" + std::string(19, '0') + "1"},
        {"uu 40x30", numstd_mul_uu, std::string(40, '1'), "1" + std::string(29, '0'),
         "0" + std::string(40, '1') + std::string(29, '0')},
        {"ss 40x30", numstd_mul_ss, std::string(40, '1'), std::string(29, '0') + "1", std::string(70, '1')},
        {"us 40x30", numstd_mul_us, "1" + std::string(39, '0'), std::string(30, '1'),
         std::string(32, '1') + std::string(39, '0')},
        {"ss 40x30 neg*neg", numstd_mul_ss, std::string(39, '1') + "0", std::string(29, '1') + "0",
         std::string(67, '0') + "100"},
    };
    for (const Case& c : cases) {
        Vec l(c.l), r(c.r);
        EXPECT_EQ(take(c.fn(l.v(), r.v())), c.want) << c.name;
    }
}

TEST_F(NumstdMul, MetavaluesAndDestinations)
{
    // The lengths give products of 4, 40 and 80 elements, so both short and long multiplications
    // meet a metavalue in each operand.
    for (int n : {2, 20, 40}) {
        rec.numbers.clear();
        Vec l(std::string(n - 1, '1') + "X"), r("U" + std::string(n - 1, '0'));
        EXPECT_EQ(take(numstd_mul_uu(l.v(), r.v())), std::string(2 * n, 'X'));
        EXPECT_EQ(count(73), 2) << n;
        // With the switch on, the product is still all X but no warning is reported. It goes back
        // to 0 before the next length, which expects 2 warnings again.
        numstd_no_drop_check = 1;
        rec.numbers.clear();
        EXPECT_EQ(take(numstd_mul_uu(l.v(), r.v())), std::string(2 * n, 'X'));
        EXPECT_TRUE(rec.numbers.empty());
        numstd_no_drop_check = 0;
    }
    Vec a("1011"), b("1101"), d("----");
    numstd_vec r = numstd_mul_uuA(a.v(), b.v(), d.v());
    EXPECT_EQ(r.buf, d.bytes.data());
    EXPECT_EQ(text(r), "1111");  // 11 * 13 = 143 = 1000_1111
    Vec null_dst("");
    // A null destination is handed back itself and no product is stored.
    EXPECT_EQ(numstd_mul_uuA(a.v(), b.v(), null_dst.v()).td, &null_dst.td);
}

TEST_F(NumstdArithInto, Table)
{
    struct Case {
        const char* name;
        std::function<numstd_vec(numstd_vec)> fn;
        // Length of the destination, which decides the width of the sum: 3 + 1 is "100" in three
        // elements and wraps to "00" in two.
        int dst;
        const char* want;
        int warnings;
    };
    Vec u11("11"), u01("01"), u0111("0111"), s001("001"), x("1X1");
    Case cases[] = {
        {"add_uuA 3", [&](numstd_vec d) { return numstd_add_uuA(u11.v(), u01.v(), d); }, 3, "100", 0},
        {"add_uuA 2", [&](numstd_vec d) { return numstd_add_uuA(u11.v(), u01.v(), d); }, 2, "00", 0},
        {"add_ulA", [&](numstd_vec d) { return numstd_add_ulA(u0111.v(), code('1'), d); }, 4, "1000", 0},
        {"add_ulA W", [&](numstd_vec d) { return numstd_add_ulA(u0111.v(), code('W'), d); }, 4, "XXXX", 1},
        {"sub_ulA W", [&](numstd_vec d) { return numstd_sub_ulA(u0111.v(), code('W'), d); }, 4, "XXXX", 2},
        {"sub_ulA both", [&](numstd_vec d) { return numstd_sub_ulA(x.v(), code('W'), d); }, 3, "XXX", 3},
        {"add_uuA both", [&](numstd_vec d) { return numstd_add_uuA(x.v(), x.v(), d); }, 3, "XXX", 2},
        {"add_uiA X", [&](numstd_vec d) { return numstd_add_uiA(x.v(), 1, d); }, 3, "XXX", 2},
        {"negA", [&](numstd_vec d) { return numstd_negA(s001.v(), d); }, 3, "111", 0},
        {"sub_uuA 3", [&](numstd_vec d) { return numstd_sub_uuA(u01.v(), u11.v(), d); }, 3, "110", 0},
        {"sub_iuA", [&](numstd_vec d) { return numstd_sub_iuA(0, u01.v(), d); }, 2, "11", 0},
        {"add_siA", [&](numstd_vec d) { return numstd_add_siA(s001.v(), -2, d); }, 3, "111", 0},
        {"add_ssA 4", [&](numstd_vec d) { return numstd_add_ssA(u11.v(), u11.v(), d); }, 3, "110", 0},
        {"add_uuA null dst", [&](numstd_vec d) { return numstd_add_uuA(u11.v(), u01.v(), d); }, 0, "", 0},
    };
    for (const Case& c : cases) {
        rec.numbers.clear();
        // Filled with '-', which no expected result contains, so an element left unwritten shows
        // in the text.
        Vec d(std::string(static_cast<size_t>(c.dst), '-'));
        numstd_vec r = c.fn(d.v());
        EXPECT_EQ(r.buf, d.bytes.data()) << c.name;
        EXPECT_EQ(text(r), c.want) << c.name;
        EXPECT_EQ(count(73), c.warnings) << c.name;
    }
    Vec pos("01"), dd("--");
    // A non-negative operand is returned in place of the destination, so callers have to use the
    // returned pair and not assume dd was filled.
    EXPECT_EQ(numstd_absA(pos.v(), dd.v()).buf, pos.bytes.data());
}
