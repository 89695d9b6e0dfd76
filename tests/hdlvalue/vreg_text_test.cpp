// Text forms of vector values in every storage form, wide decimals, and strength bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "hdlvalue/vreg_text.h"
#include "hv_test_support.h"

using namespace hvtest;

namespace {

// Checks the text that vl_format_value, vl_strength_text and vl_strengths_text produce for known
// bit patterns. A test builds words from a bit string, pairs them with a type_desc giving width,
// sign and storage kind, and compares the result with a literal or with a value computed in native
// 128-bit arithmetic. Here a null result becomes the word "NULL", so unsupported codes fit in the
// same tables as ordinary texts. The global vl_hex_uppercase is shared state, so the test that
// sets it also puts it back to 0.
std::string fmt(const std::vector<uint32_t>& v, const type_desc& td, int code, int32_t width = VL_NO_WIDTH)
{
    const char* t = vl_format_value(v.data(), &td, code, width);
    return t ? t : "NULL";
}

// Builds the reference decimal by repeated division, putting each remainder in front. The loop
// tests at its end, so zero gives "0" and not an empty string.
std::string u128_text(unsigned __int128 v)
{
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v);
    return s;
}

}  // namespace

// A digit whose bits are all x or all z prints in lowercase; a mixed one prints X if it holds an
// x, otherwise Z. Octal groups from the right, so 1010011 splits into 1, 010, 011 and gives "123",
// and the lone top bit of x000 counts as a full x digit.
TEST(VregText, DigitRulesAndCodes)
{
    Recorder rec;
    // Decimal pads to the widest value of the type: 3 places for 8 unsigned bits, 4 when signed.
    // An explicit width replaces that, a negative one left-justifies, and 1 leaves no padding. For
    // u and s the code decides the sign, not the type: 11111011 is 251 with u and -5 with s. In
    // character codes a trailing zero byte becomes a blank.
    struct Case {
        const char* digits;
        bool sgn;
        int code;
        int32_t width;
        const char* want;
    } cases[] = {
        {"01xz", false, 'b', VL_NO_WIDTH, "01xz"},
        {"0000xxxx", false, 'h', VL_NO_WIDTH, "0x"},
        {"00001x01", false, 'x', VL_NO_WIDTH, "0X"},
        {"0000zzzz", false, 'h', VL_NO_WIDTH, "0z"},
        {"00001z01", false, 'h', VL_NO_WIDTH, "0Z"},
        {"zzzx", false, 'h', VL_NO_WIDTH, "X"},
        {"1010011", false, 'o', VL_NO_WIDTH, "123"},
        {"x000", false, 'O', VL_NO_WIDTH, "x0"},
        {"z1", false, 'o', VL_NO_WIDTH, "Z"},
        {"00000101", false, 'd', VL_NO_WIDTH, "  5"},
        {"11111011", true, 'd', VL_NO_WIDTH, "  -5"},
        {"1011", true, 'D', VL_NO_WIDTH, " -5"},
        {"0000x000", false, 'd', VL_NO_WIDTH, "  X"},
        {"xxxxxxxx", false, 'd', VL_NO_WIDTH, "  x"},
        {"zzzzzzzz", false, 'd', VL_NO_WIDTH, "  z"},
        {"zzzz0000", false, 'd', VL_NO_WIDTH, "  Z"},
        {"00000101", false, 'd', 6, "     5"},
        {"00000101", false, 'd', -4, "5   "},
        {"00000101", false, 'd', 1, "5"},
        {"11111011", true, 'u', VL_NO_WIDTH, "251"},
        {"11111011", false, 's', VL_NO_WIDTH, "-5"},
        {"0x11", true, 'S', VL_NO_WIDTH, "X"},
        {"0110000100000000", false, 'a', VL_NO_WIDTH, "a "},
        {"0110000100000000", false, 'p', 4, "  a "},
        {"0000000001100001", false, 'A', 1, "a"},
        {"1", false, 'q', VL_NO_WIDTH, "NULL"},
        {"1", false, 0, VL_NO_WIDTH, "NULL"},
    };
    for (const Case& c : cases) {
        std::string d = c.digits;
        type_desc td = reg(static_cast<uint32_t>(d.size()), c.sgn);
        EXPECT_EQ(fmt(four(d), td, c.code, c.width), c.want) << c.digits << " " << char(c.code);
    }
}

TEST(VregText, HexUppercaseSwitchAndUniformWords)
{
    Recorder rec;
    type_desc t12 = reg(12);
    auto abc = four("101010111100");
    EXPECT_EQ(fmt(abc, t12, 'H'), "abc");
    // The switch affects codes H and X; h stays lowercase while it is on.
    vl_hex_uppercase = 1;
    EXPECT_EQ(fmt(abc, t12, 'H'), "ABC");
    EXPECT_EQ(fmt(abc, t12, 'X'), "ABC");
    EXPECT_EQ(fmt(abc, t12, 'h'), "abc");
    // A whole all-ones word stays lowercase.
    type_desc t40 = reg(40);
    auto v40 = four("10101011" + std::string(32, '1'));
    EXPECT_EQ(fmt(v40, t40, 'H'), "ABffffffff");
    vl_hex_uppercase = 0;
    type_desc t70 = reg(70);
    // 3 + 32 + 3 + 32 = 70 bits, so the top hex digit has two bits, 10, and prints 2. The next is
    // 1zzz, hence Z, then seven pure z digits, then zxxx, which mixes and gives X, then eight x
    // digits.
    auto v70 = four("101" + std::string(32, 'z') + std::string(3, 'x') + std::string(32, 'x'));
    EXPECT_EQ(fmt(v70, t70, 'h'), "2ZzzzzzzzXxxxxxxxx");
    EXPECT_EQ(fmt(v70, t70, 'b'), "101" + std::string(32, 'z') + std::string(35, 'x'));
}

TEST(VregText, StorageForms)
{
    Recorder rec;
    // Compact four-state and two-state.
    type_desc c8 = compact(TD_REG, 8, true);
    // The value byte comes first and the unknown byte second; 0xFB with no unknown bits is -5 in
    // eight signed bits.
    uint8_t cv[2] = {0xFB, 0x00};
    EXPECT_STREQ(vl_format_value(cv, &c8, 'd', VL_NO_WIDTH), "  -5");
    type_desc b16 = compact(TD_BIT, 16);
    uint16_t bv = 0xBEEF;
    EXPECT_STREQ(vl_format_value(&bv, &b16, 'h', VL_NO_WIDTH), "beef");
    // Full two-state.
    type_desc b40 = bit(40, true);
    auto v = two(std::string(40, '1'));
    EXPECT_STREQ(vl_format_value(v.data(), &b40, 'd', VL_NO_WIDTH), "            -1");
    // Real: a 32-bit unsigned vector.
    type_desc r = real();
    // 300 is 0x12c, padded to the eight hex digits of 32 bits.
    double d = 300.4;
    EXPECT_STREQ(vl_format_value(&d, &r, 'h', VL_NO_WIDTH), "0000012c");
    // Sub-flag 0x10 of TD_BIT: 1 when the first word is 0.
    type_desc flag = bit(8);
    flag.sub_flags = 0x10;
    uint32_t zero[2] = {0, 0}, nz[2] = {4, 0};
    EXPECT_STREQ(vl_format_value(zero, &flag, 'b', VL_NO_WIDTH), "1");
    EXPECT_STREQ(vl_format_value(nz, &flag, 'b', VL_NO_WIDTH), "0");
    // String literal (its characters) and string value (pointer to {count, length, chars}).
    type_desc lit{};
    lit.kind = TD_STRING_LIT;
    lit.flags = TDF_VALID;
    lit.size = 3;
    lit.width = 24;
    const char hi[3] = {'H', 'i', '!'};  // no NUL inside the value
    // The first character is the most significant byte: "Hi!" is 0x486921, which is 4745505.
    EXPECT_STREQ(vl_format_value(hi, &lit, 's', VL_NO_WIDTH), "4745505");
    EXPECT_STREQ(vl_format_value(hi, &lit, 'a', VL_NO_WIDTH), "Hi!");
    type_desc st{};
    st.kind = TD_STRING;
    st.flags = TDF_VALID;
    st.size = 8;
    struct {
        int32_t count, length;
        char text[8];
    } record = {1, 2, "ok"};
    // The formatter gets the address of the handle, not of the record. The length field, 2, bounds
    // the text, and a null handle reads as an empty string.
    void* handle = &record;
    EXPECT_STREQ(vl_format_value(&handle, &st, 'h', VL_NO_WIDTH), "6f6b");
    handle = nullptr;
    EXPECT_STREQ(vl_format_value(&handle, &st, 'a', VL_NO_WIDTH), "");
    // Kinds without a text form give NULL.
    type_desc rec_td{};
    rec_td.kind = TD_RECORD;
    rec_td.flags = TDF_VALID;
    EXPECT_EQ(vl_format_value(zero, &rec_td, 'b', VL_NO_WIDTH), nullptr);
}

// Widths run from 65 to 128 bits, so each value needs three or four 32-bit words while native
// 128-bit arithmetic can still supply the expected digits. The fixed seed repeats the same values
// on each run.
TEST(VregText, WideDecimalsAgreeWithNativeArithmetic)
{
    Recorder rec;
    std::mt19937_64 rng(23);
    for (int i = 0; i < 400; ++i) {
        uint32_t n = 65 + static_cast<uint32_t>(rng() % 64);
        unsigned __int128 v = (static_cast<unsigned __int128>(rng()) << 64) | rng();
        // Every fourth value is shifted down by up to 99 bits, so that numbers with empty upper
        // words are covered too.
        if (i % 4 == 0)
            v >>= rng() % 100;
        // Shifting a 128-bit value by 128 is undefined, so the full width needs its own mask.
        v &= n == 128 ? ~static_cast<unsigned __int128>(0) : ((static_cast<unsigned __int128>(1) << n) - 1);
        std::vector<uint32_t> pairs(2 * vl_words(n), 0), words(vl_words(n), 0);
        for (uint32_t k = 0; k < vl_words(n); ++k) {
            // Four-state storage alternates value and unknown words. The odd entries stay zero, so
            // both forms hold the same number with no x or z.
            pairs[2 * k] = words[k] = static_cast<uint32_t>(v >> (32 * k));
        }
        type_desc u4 = reg(n), u2 = bit(n), s4 = reg(n, true), s2 = bit(n, true);
        std::string want = u128_text(v);
        EXPECT_EQ(fmt(pairs, u4, 'u'), want);
        EXPECT_EQ(fmt(words, u2, 'U'), want);
        bool neg = (v >> (n - 1)) & 1;
        // Two's complement negation cut to n bits. The most negative value maps to itself, which
        // read as unsigned is its correct magnitude, 2^(n-1).
        unsigned __int128 mag = neg ? ((~v + 1) & (n == 128 ? ~static_cast<unsigned __int128>(0)
                                                            : ((static_cast<unsigned __int128>(1) << n) - 1)))
                                    : v;
        std::string swant = (neg ? "-" : "") + u128_text(mag);
        EXPECT_EQ(fmt(pairs, s4, 's'), swant);
        EXPECT_EQ(fmt(words, s2, 'S'), swant);
        // Code d pads to the field width, sign place included, so the blanks are stripped before
        // the digits are compared.
        std::string field = fmt(pairs, s4, 'd');
        EXPECT_EQ(field.size(), vl_decimal_field(&s4));
        EXPECT_EQ(field.substr(field.find_first_not_of(' ')), swant);
    }
    // 1,024 bits of ones: 2^1024 - 1 has 309 digits, the field ceil(1024 * log10 2) = 309.
    type_desc big = bit(1024);
    std::vector<uint32_t> ones(32, 0xFFFFFFFFu);
    std::string t = fmt(ones, big, 'd');
    EXPECT_EQ(t.size(), 309u);
    EXPECT_EQ(t.substr(0, 6), "179769");
    EXPECT_EQ(t.substr(303), "137215");
    // Powers of ten at the digit-chunk boundaries keep their inner zeros.
    type_desc w100 = bit(100);
    std::vector<uint32_t> ten18(4, 0);
    // 10^18 fits in 64 bits, so its two halves fill the low two words and the upper two stay zero.
    ten18[0] = static_cast<uint32_t>(1000000000000000000ull);
    ten18[1] = static_cast<uint32_t>(1000000000000000000ull >> 32);
    EXPECT_EQ(fmt(ten18, w100, 'u'), "1000000000000000000");
    std::vector<uint32_t> zero(4, 0);
    EXPECT_EQ(fmt(zero, w100, 'u'), "0");
}

// The top three bits give the strength of the 0 side, the next three that of the 1 side, and the
// low two the value: 0, 1, z, x. Equal strengths print a name, unequal ones two digits: 0xD4 is
// 110 101 00, hence "650". An x with one side at zero prints L or H: 0xC3 is 110 000 11, hence
// "StL".
TEST(VregText, StrengthTexts)
{
    struct Case {
        uint8_t byte;
        const char* want;
    } cases[] = {{0xD8, "St0"}, {0xD9, "St1"}, {0x02, "HiZ"}, {0xDB, "StX"}, {0xBA, "56Z"},
                 {0x1B, "StH"}, {0xC3, "StL"}, {0xD4, "650"}, {0xD5, "651"}, {0xBB, "56X"},
                 {0xFC, "Su0"}, {0x6D, "We1"}, {0xAB, "52X"}, {0xB6, "PuZ"}};
    for (const Case& c : cases)
        EXPECT_STREQ(vl_strength_text(c.byte), c.want) << std::hex << int(c.byte);
    // Value and unknown bit pairs in the order 0, 1, z, x.
    uint32_t pairs[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    uint8_t strong[4] = {0xD8, 0xD9, 0x02, 0xDB};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(vl_scalar_strength(pairs[i]), strong[i]);
}

TEST(VregText, NetStrengthArrays)
{
    Recorder rec;
    type_desc net{};
    td_init_vector(&net, TD_REG, 0, 3, 0);
    net.kind = TD_NET;
    uint8_t bytes[4];
    auto v = four("1x");
    type_desc s2 = reg(2, true), u2 = reg(2);
    // Byte 0 belongs to the leftmost bit. The two missing upper elements are filled from the
    // source's sign: copies of the leading 1 when signed, 0 when unsigned.
    vl_to_strengths(bytes, &net, v.data(), &s2);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xD9, 0xD9, 0xD9, 0xDB}));
    vl_to_strengths(bytes, &net, v.data(), &u2);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xD8, 0xD8, 0xD9, 0xDB}));
    // Four elements of three letters and a blank, plus the terminator, make 17 bytes.
    char buf[17];
    EXPECT_STREQ(vl_strengths_text(bytes, &net, buf, sizeof buf), "St0 St0 St1 StX ");
    // A narrower net takes the low bits; a short buffer stops at its end, terminated.
    type_desc net1{};
    td_init_vector(&net1, TD_REG, 0, 0, 0);
    net1.kind = TD_NET;
    vl_to_strengths(bytes, &net1, v.data(), &u2);
    EXPECT_EQ(bytes[0], 0xDB);
    char small[7];
    // The filler has no zero byte, so the terminator must come from vl_strengths_text. Six
    // characters fit, which cuts the second element after "St".
    std::memset(small, '#', sizeof small);
    // The narrower net overwrote bytes[0], so the four strengths are written again.
    vl_to_strengths(bytes, &net, v.data(), &u2);
    EXPECT_STREQ(vl_strengths_text(bytes, &net, small, sizeof small), "St0 St");
}
