// Four-state values: construction from digits, fills, predicates, scans, total orders,
// tags and reals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hv_test_support.h"

using namespace hvtest;

namespace {
// Checks four-state values from construction through fills, predicates, bit scans, ordering, tags
// and negation, together with the real-number forms. Most tests build a value from digit text,
// make one call and compare the text, the raw words or the return code. The raw checks rely on the
// layout of a word followed by b word, where a=1, b=1 is X and a=0, b=1 is Z. Tests of bad input
// keep a Recorder alive during the calls and then compare what it collected. This allocator is
// handed to the construction calls that return new storage, which the test frees.
void* test_alloc(size_t n) { return std::malloc(n); }

// Runs make_vreg into a caller-supplied buffer, so no allocator is needed, and returns the low
// width digits as text. The buffer is filled with junk first, so bits that were not written or
// extended would show.
std::string make(const char* text, int width, int base)
{
    std::vector<uint32_t> buf(2 * vl_words(width) + 2, 0xA5A5A5A5u);
    make_vreg(text, width, base, nullptr, buf.data());
    return text4(buf.data(), width);
}
}  // namespace

TEST(MakeVreg, DigitTexts)
{
    Recorder rec;
    EXPECT_EQ(make("x1", 8, 16), "xxxx0001");
    EXPECT_EQ(make("1x", 8, 16), "0001xxxx");
    // A leading z or x extends through the whole width, so one octal digit fills 12 bits. A
    // leading 1 extends with zeros instead.
    EXPECT_EQ(make("z", 12, 8), "zzzzzzzzzzzz");
    EXPECT_EQ(make("101", 8, 2), "00000101");
    EXPECT_EQ(make("?", 4, 16), "zzzz");
    // The underscore takes no bit position: the 1 is bit 0 and the z fills the seven bits above
    // it.
    EXPECT_EQ(make("z_1", 8, 2), "zzzzzzz1");
    EXPECT_EQ(make("ff", 4, 16), "1111");
    EXPECT_EQ(make("9", 4, 8), "1001");  // the whole digit value enters
    EXPECT_EQ(make("x_01", 40, 2), std::string(38, 'x') + "01");
    EXPECT_EQ(make("0", 40, 2), std::string(40, '0'));
    EXPECT_EQ(make("z", 40, 2), std::string(40, 'z'));
    EXPECT_EQ(make("1", 40, 2), std::string(39, '0') + "1");
    EXPECT_EQ(make("255", 8, 10), "11111111");
    // Decimal text wraps at the width: 256 is 2^8, so its low eight bits are zero.
    EXPECT_EQ(make("256", 8, 10), "00000000");
    EXPECT_EQ(make("x", 8, 10), "xxxxxxxx");
    EXPECT_EQ(make("4294967296", 33, 10), "1" + std::string(32, '0'));
    EXPECT_EQ(make("4294967296", 32, 10), std::string(32, '0'));
    // The five leading ones are bits 44 to 40, above the width of 40, so they must be dropped
    // without a message.
    std::string d45 = "11111" + std::string(39, '0') + "1";
    EXPECT_EQ(make(d45.c_str(), 40, 2), std::string(39, '0') + "1");
    EXPECT_TRUE(rec.vec_texts.empty());
}

TEST(MakeVreg, BadInputReportsAndGoesOn)
{
    Recorder rec;
    // A bad digit is reported but holds its place as 0: 1g1 becomes 0x101, of which eight bits
    // keep 0x01.
    EXPECT_EQ(make("1g1", 8, 16), "00000001");
    EXPECT_EQ(make("1201", 40, 2), std::string(36, '0') + "1001");
    EXPECT_EQ(make("12", 8, 7), "00000000");
    ASSERT_EQ(rec.vec_texts.size(), 3u);
    EXPECT_EQ(rec.vec_texts[0], "Bad digit in make_vreg.");
    EXPECT_EQ(rec.vec_texts[1], "Bad digit in make_vreg.");
    EXPECT_EQ(rec.vec_texts[2], "Bad base to make_vreg.");
    for (int s : rec.vec_severities)
        EXPECT_EQ(s, 2);
    // A width of 0 or less yields null even though an allocator is supplied.
    EXPECT_EQ(make_vreg("1", 0, 2, test_alloc, nullptr), nullptr);
    EXPECT_EQ(make_vreg("1", -3, 2, test_alloc, nullptr), nullptr);
    uint32_t* v = make_vreg_alloc("a5", 8, 16, test_alloc);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(text4(v, 8), "10100101");
    std::free(v);
}

TEST(Fills, WholeValueAndStorageAware)
{
    Recorder rec;
    std::vector<uint32_t> v(4, 0x5A5A5A5Au);
    vl_set_x(v.data(), 40);
    EXPECT_EQ(text4(v.data(), 40), std::string(40, 'x'));
    // Bits 39 to 32 are the low eight of the second pair, so 0xFF also shows that the unused upper
    // bits stay 0.
    EXPECT_EQ(v[2], 0xFFu);
    EXPECT_EQ(v[3], 0xFFu);
    vl_set_z(v.data(), 40);
    EXPECT_EQ(v[2], 0u);
    vl_fill_scalar(v.data(), 40, 1, 0);
    EXPECT_EQ(text4(v.data(), 40), std::string(40, '1'));
    type_desc s40 = reg(40, true), u40 = reg(40);
    // The signed maximum leaves the top bit clear and the signed minimum sets only that bit. The
    // unsigned maximum sets all 40.
    vl_set_max(v.data(), &s40);
    EXPECT_EQ(text4(v.data(), 40), "0" + std::string(39, '1'));
    vl_set_min(v.data(), &s40);
    EXPECT_EQ(text4(v.data(), 40), "1" + std::string(39, '0'));
    vl_set_max(v.data(), &u40);
    EXPECT_EQ(text4(v.data(), 40), std::string(40, '1'));

    // Compact forms: TD_REG 4 bits in one byte (a high nibble), TD_BIT keeps a AND NOT b.
    type_desc r4 = compact(TD_REG, 4), r8 = compact(TD_REG, 8), r12 = compact(TD_REG, 12);
    type_desc b8 = compact(TD_BIT, 8);
    ASSERT_EQ(r4.size, 1);
    ASSERT_EQ(r8.size, 2);
    ASSERT_EQ(r12.size, 4);
    uint8_t bytes[4] = {0, 0, 0, 0};
    vl_fill_value(bytes, &r4, 1, 1);
    EXPECT_EQ(bytes[0], 0xFF);
    vl_fill_value(bytes, &r8, 0, 1);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0xFF);
    std::memset(bytes, 0, 4);
    // Twelve bits take two bytes per plane, a first with its low byte leading: 0xFFF is stored as
    // FF 0F, and b starts at byte 2.
    vl_fill_value(bytes, &r12, 1, 0);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0x0F);
    EXPECT_EQ(bytes[2], 0x00);
    vl_fill_value(bytes, &b8, 1, 1);
    EXPECT_EQ(bytes[0], 0x00);
    vl_fill_value(bytes, &b8, 1, 0);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_TRUE(rec.numbers.empty());

    // Sizes outside the table and compact descriptors to the limits: message 191, no write.
    type_desc odd = r8;
    // Size 3 belongs to no compact layout, so the byte planted next must survive the fill.
    odd.size = 3;
    bytes[0] = 0x77;
    vl_fill_value(bytes, &odd, 1, 0);
    EXPECT_EQ(bytes[0], 0x77);
    uint32_t w[2] = {7, 7};
    EXPECT_EQ(vl_set_max(w, &r8), nullptr);
    EXPECT_EQ(w[0], 7u);
    type_desc wrap{};
    // The wrapper is looked through to its compact element, so clearing it is refused in the same
    // way as the direct call above.
    wrap.kind = VL_KIND_PACKED_WRAP;
    wrap.u.elem = &r8;
    wrap.width = 8;
    vl_clear_value(w, &wrap);
    EXPECT_EQ(w[0], 7u);
    EXPECT_EQ(rec.numbers, (std::vector<int>{191, 191, 191}));
}

TEST(Predicates, Table)
{
    struct Case {
        const char* digits;
        int zero, ones, all_x, all_z, all_unknown, no_one, has_unknown, has_x, has_z, has_one, has_zero;
    } cases[] = {
        {"0000", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, {"1111", 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0},
        {"xxxx", 0, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0}, {"zzzz", 0, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0},
        {"xz10", 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, {"zx", 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        auto v = four(c.digits);
        uint32_t n = static_cast<uint32_t>(std::strlen(c.digits));
        // The flags separate value from knowledge: xxxx contains no 1, so no_one is 1, but it is
        // not zero, because that needs known bits.
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(vl_is_zero(v.data(), n), c.zero);
        EXPECT_EQ(vl_is_all_ones(v.data(), n), c.ones);
        EXPECT_EQ(vl_is_all_x(v.data(), n), c.all_x);
        EXPECT_EQ(vl_is_all_z(v.data(), n), c.all_z);
        EXPECT_EQ(vl_is_all_unknown(v.data(), n), c.all_unknown);
        EXPECT_EQ(vl_has_no_one(v.data(), n), c.no_one);
        EXPECT_EQ(vl_has_unknown(v.data(), n), c.has_unknown);
        EXPECT_EQ(vl_has_x(v.data(), n), c.has_x);
        EXPECT_EQ(vl_has_z(v.data(), n), c.has_z);
        EXPECT_EQ(vl_has_one(v.data(), n), c.has_one);
        EXPECT_EQ(vl_has_zero(v.data(), n), c.has_zero);
    }
    auto m = four("0111");
    EXPECT_EQ(vl_is_max(m.data(), 4, 1), 1);
    EXPECT_EQ(vl_is_max(m.data(), 4, 0), 0);
    auto big = four("1" + std::string(39, '0'));
    type_desc r40 = reg(40);
    // Bit 39 is in the second word pair, so the upper words are not zero although the lowest word
    // is.
    EXPECT_EQ(vl_upper_words_zero(big.data(), &r40), 0);
    type_desc c4 = compact(TD_REG, 4);
    uint8_t z = 0x01;  // bit 0 Z
    EXPECT_EQ(vl_value_has_unknown(&z, &c4), 1);
    type_desc b8 = bit(40);
    // A two-state type cannot hold unknown bits, so the answer is 0.
    EXPECT_EQ(vl_value_has_unknown(big.data(), &b8), 0);
}

TEST(BitScans, HighestAndLowest)
{
    type_desc r40 = reg(40);
    auto zero = four(std::string(40, '0'));
    // With nothing set, the upward scan ends past the storage, 2 words of 32 bits = 64, not at the
    // width of 40. The downward scan ends at -1.
    EXPECT_EQ(vl_lowest_nonzero_bit(zero.data(), &r40), 64);
    EXPECT_EQ(vl_highest_nonzero_bit(zero.data(), &r40), -1);
    // Z at bit 39 and X at bit 8 both count as nonzero, so the scans must look at the b words as
    // well as a.
    auto v = four("z" + std::string(30, '0') + "x" + std::string(8, '0'));
    EXPECT_EQ(vl_highest_nonzero_bit(v.data(), &r40), 39);
    EXPECT_EQ(vl_lowest_nonzero_bit(v.data(), &r40), 8);
    type_desc b40 = bit(40);
    auto t = two("1" + std::string(39, '0'));
    EXPECT_EQ(vl_highest_nonzero_bit(t.data(), &b40), 39);
    EXPECT_EQ(vl_lowest_nonzero_bit(t.data(), &b40), 39);
    EXPECT_EQ(count_leading_zeros(0), 32);
    EXPECT_EQ(count_leading_zeros(1), 31);
}

TEST(TotalOrders, Table)
{
    struct Case {
        const char *x, *y;
        int is_signed, expect;
    } cases[] = {
        {"0000", "xxxx", 0, 1},  // unknown bits sort lower
        {"0001", "0000", 0, 1}, {"0000", "0000", 0, 0}, {"1000", "0111", 1, -1}, {"1000", "0111", 0, 1},
        {"1111", "1110", 1, 1}, {"z000", "0000", 1, 1},  // sign-extended b words: the smaller orders higher
    };
    for (const Case& c : cases) {
        auto x = four(c.x), y = four(c.y);
        SCOPED_TRACE(std::string(c.x) + " vs " + c.y);
        EXPECT_EQ(vl_compare(x.data(), y.data(), 4, c.is_signed), c.expect);
    }
    // 40-bit signed: the top pair orders first.
    auto neg = four("1" + std::string(39, '0')), pos = four("0" + std::string(39, '1'));
    EXPECT_EQ(vl_compare_signed(neg.data(), pos.data(), 40), -1);
    EXPECT_EQ(vl_compare_unsigned(neg.data(), pos.data(), 40), 1);
    double a = 1.5, b = 2.5, nan = std::nan("");
    // A width of 0 means the pointers refer to doubles.
    EXPECT_EQ(vl_compare(&a, &b, 0, 0), -1);
    EXPECT_EQ(vl_compare(&b, &a, 0, 0), 1);
    EXPECT_EQ(vl_compare(&a, &a, 0, 0), 0);
    // NaN against a number is neither equal nor greater, and the order still has to give a
    // definite answer, here -1.
    EXPECT_EQ(vl_compare(&nan, &a, 0, 0), -1);
}

TEST(Tags, PackedTaggedUnion)
{
    struct Case {
        uint32_t members;
        const char* value;  // 8-bit value with the tag at bit 4
        int64_t expect;
    } cases[] = {
        {3, "00110000", 3},  {4, "00100000", 2}, {5, "01110000", 7},
        {5, "0x110000", -1}, {1, "11111111", 0}, {0, "11111111", 0},
    };
    for (const Case& c : cases) {
        // One entry past the members carries the tag's bit offset, so the array needs count + 1
        // elements even when the count is 0.
        std::vector<td_member> members(c.members + 1);
        members[c.members].offset = 4;
        type_desc td{};
        td.kind = TD_RECORD;
        td.sub_flags = 3;
        td.flags = 0x9;
        td.width = 8;
        td.left.w[0] = c.members;
        td.u.members = members.data();
        auto v = four(c.value);
        // The tag width follows the member count. Five members take three bits, so bits 6 to 4 of
        // 01110000 read 7, which is returned although it exceeds the count. One member needs no
        // tag bits and gives 0, and an unknown tag bit gives -1.
        EXPECT_EQ(vl_get_packed_enum(v.data(), &td, 0), c.expect) << c.members << " " << c.value;
    }
    type_desc untagged{};
    untagged.kind = TD_RECORD;
    untagged.sub_flags = 1;
    auto v = four("0");
    EXPECT_EQ(vl_get_packed_enum(v.data(), &untagged, 0), -1);
}

TEST(Enums, LiteralIndex)
{
    auto one = four("0001"), two_ = four("0010"), x = four("00x0");
    // The literals point into the vectors above, which must stay alive while info is used. A null
    // entry ends the list.
    td_vl_literal lits[] = {{"A", one.data()}, {"B", two_.data()}, {"C", x.data()}, {nullptr, nullptr}};
    td_vl_enum_info info{lits, nullptr, nullptr, 3};
    type_desc td = reg(4);
    td.kind = TD_VL_ENUM;
    td.u.p = &info;
    auto probe = four("0010");
    EXPECT_EQ(vl_enum_literal_index(&td, probe.data()), 1);
    auto probe_x = four("00x0");
    // The match is exact in both planes, so 00x0 finds the literal with the same x, and the
    // earlier probe 0010 was not taken by it.
    EXPECT_EQ(vl_enum_literal_index(&td, probe_x.data()), 2);
    auto none = four("1111");
    EXPECT_EQ(vl_enum_literal_index(&td, none.data()), -1);
}

TEST(Reals, PatternsAndPredicates)
{
    // The patterns are set up before they are read. Both are NaNs, so == cannot tell them apart
    // and the later checks compare bits.
    vl_init_real_patterns();
    EXPECT_EQ(vl_real_x_bits, ~uint64_t{0});
    EXPECT_EQ(vl_real_z_bits, uint64_t{0xFFFFFFFF00000000});
    EXPECT_TRUE(real_is_nan(vl_real_x()));
    EXPECT_TRUE(real_is_nan(vl_real_z()));
    EXPECT_FALSE(real_bits_equal(vl_real_x(), vl_real_z()));
    // The two zeros compare equal as numbers but differ in the sign bit, which a bit comparison
    // must notice.
    EXPECT_FALSE(real_bits_equal(0.0, -0.0));
    EXPECT_TRUE(real_is_not_finite(INFINITY));
    EXPECT_FALSE(real_is_not_finite(1.0));
    uint32_t buf[2];
    // Width 0 asks for a real, so the scalar 1 is stored as the double 1.0 in the two words.
    EXPECT_EQ(vl_from_scalar(buf, 0, 1, 0), 1);
    double d;
    std::memcpy(&d, buf, 8);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(vl_from_scalar(buf, 4, 1, 1), 0);
    EXPECT_EQ(text4(buf, 4), "000x");
    // Over these three calls the return value is 1 for a stored 1, 0 for an unknown and -1 for a
    // stored 0.
    EXPECT_EQ(vl_from_scalar(buf, 4, 0, 0), -1);
}

TEST(Negate, FourStateAndReal)
{
    struct Case {
        const char *x, *expect;
    } cases[] = {
        {"00000001", "11111111"},
        {"00000000", "00000000"},
        {"0000x001", "xxxxxxxx"},
        {"10000000", "10000000"},
    };
    for (const Case& c : cases) {
        auto v = four(c.x);
        std::vector<uint32_t> r(4);
        // Negation is two's complement at the given width. One unknown bit spoils the whole
        // result, and 10000000 maps to itself because +128 does not fit in eight bits.
        vl_negate(r.data(), 8, v.data());
        EXPECT_EQ(text4(r.data(), 8), c.expect);
    }
    auto wide = four("0" + std::string(39, '0') + "1");
    // Source and result are the same buffer, so the call must work in place and carry across the
    // word boundary: -1 sets all 40 bits.
    vl_negate(wide.data(), 40, wide.data());
    EXPECT_EQ(text4(wide.data(), 40), std::string(40, '1'));
    double z = 0.0, r;
    vl_negate(&r, 0, &z);
    // Negative zero equals zero, so only the sign bit shows that the real was negated.
    EXPECT_TRUE(std::signbit(r));
}

TEST(Construction, StringsCodesAndBytes)
{
    type_desc r40 = reg(40), b16 = bit(16);
    std::vector<uint32_t> v(4, 0xFFFFFFFFu);
    vl_from_string(v.data(), &r40, "ABCDEF");  // 5 characters fit: "BCDEF"
    // The last character goes in the low byte: CDEF fills the first a word, B goes to the next
    // pair and A is dropped.
    EXPECT_EQ(v[0], 0x43444546u);
    EXPECT_EQ(v[2], 0x42u);
    EXPECT_EQ(v[1], 0u);
    vl_from_string(v.data(), &b16, "xy");
    EXPECT_EQ(v[0], 0x7879u);
    vl_from_string(v.data(), &r40, nullptr);
    EXPECT_EQ(text4(v.data(), 40), std::string(40, '0'));
    type_desc r4 = reg(4);
    uint8_t codes[4] = {0, 1, 2, 3};
    // The codes have their own order, 0 for x, 1 for z, 2 for 1 and 3 for 0, with the most
    // significant digit first.
    vl_from_code_bytes(v.data(), &r4, codes);
    EXPECT_EQ(text4(v.data(), 4), "xz10");
    uint8_t bits[6] = {1, 1, 0, 0, 1, 0};  // most significant first; 2 dropped at width 4
    vl_from_bit_bytes(v.data(), &r4, bits, 6);
    EXPECT_EQ(text4(v.data(), 4), "0010");
    uint8_t dst[6] = {9, 9, 9, 9, 9, 9};
    const uint8_t src[4] = {1, 2, 3, 4};
    // The last three source bytes are placed to end one byte before the end of the destination, so
    // 2, 3, 4 land at positions 2 to 4 and the other bytes keep their 9.
    copy_bytes_right_aligned(dst, src, 6, 4, 1, 3);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 6), (std::vector<uint8_t>{9, 9, 2, 3, 4, 9}));
}
