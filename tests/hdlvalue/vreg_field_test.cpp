// The field layer of vector text and the format scanner.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "hdlvalue/vreg_field.h"
#include "hdlvalue/vreg_text.h"
#include "hv_test_support.h"

namespace {

using hvtest::four;
using hvtest::Recorder;
using hvtest::reg;

enum Conv { kDec, kHex, kHexUpper, kOct, kBin };

// Formats a four-state literal whose length sets the vector width, so leading zeros in `digits`
// matter: "00000101" is an 8-bit 5. The text is read from the returned pointer, not from the start
// of buf, because a formatter may place it further in. A null return becomes the word "NULL" so
// that tables can compare it.
std::string field(Conv conv, const std::string& digits, bool sgn, int32_t width, size_t size = 256)
{
    std::vector<uint32_t> v = four(digits);
    type_desc td = reg(static_cast<uint32_t>(digits.size()), sgn);
    std::vector<char> buf(size);
    char* r = nullptr;
    switch (conv) {
    case kDec: r = vl_format_decimal(buf.data(), size, v.data(), &td, width, 1); break;
    case kHex: r = vl_format_hex(buf.data(), size, v.data(), &td, width, 0, 0); break;
    case kHexUpper: r = vl_format_hex(buf.data(), size, v.data(), &td, width, 0, 1); break;
    case kOct: r = vl_format_octal(buf.data(), size, v.data(), &td, width, 0); break;
    case kBin: r = vl_format_binary(buf.data(), size, v.data(), &td, width, 0); break;
    }
    return r ? std::string(r) : "NULL";
}

// The rows fix what the width means. VL_NO_WIDTH prints all digits the vector can need, such as 3
// columns for 8-bit decimal and one more when signed. 0 strips to the shortest form, a positive
// width is a minimum, and a negative one aligns left. For decimal, x or z stands for a fully
// unknown value, X or Z for a partly unknown one.
TEST(VlFormatField, Table)
{
    struct Case {
        Conv conv;
        const char* digits;
        bool sgn;
        int32_t width;
        const char* want;
    };
    const Case cases[] = {
        {kHex, "0000000010101011", false, 4, "00ab"},
        {kHex, "0000000010101011", false, 2, "ab"},
        {kHex, "0000000010101011", false, 0, "ab"},
        {kHex, "0000000010101011", false, VL_NO_WIDTH, "00ab"},
        {kHex, "0000000010101011", false, 6, "0000ab"},
        {kHex, "0000000010101011", false, -6, "00ab  "},
        {kHex, "0000xxxx00001011", false, 0, "0x0b"},  // a 0 before x is kept
        {kHex, "xxxxxxxxxxxxxxxx00001011", false, 0, "x0b"},
        {kHex, "zzzzzzzz", false, 0, "z"},
        {kHex, "00000000", false, 0, "0"},
        {kHexUpper, "101010111100", false, 0, "ABC"},
        {kOct, "000001010011", false, 0, "123"},
        {kOct, "000001010011", false, 6, "000123"},
        {kBin, "0001x", false, 0, "1x"},
        {kBin, "0001x", false, 3, "01x"},
        {kBin, "0001x", false, -7, "0001x  "},
        {kDec, "00000101", false, VL_NO_WIDTH, "  5"},
        {kDec, "11111011", true, VL_NO_WIDTH, "  -5"},
        {kDec, "1011", true, VL_NO_WIDTH, " -5"},
        {kDec, "00000101", false, 0, "5"},
        {kDec, "00000101", false, -4, "5   "},
        {kDec, "0000x000", false, VL_NO_WIDTH, "  X"},
        {kDec, "xxxxxxxx", false, VL_NO_WIDTH, "  x"},
        {kDec, "zzzzzzzz", false, 1, "z"},
        {kDec, "0000z000", false, 1, "Z"},
    };
    // The message carries digits and width, which together identify the failing row.
    for (const Case& k : cases)
        EXPECT_EQ(field(k.conv, k.digits, k.sgn, k.width), k.want) << k.digits << " " << k.width;
}

TEST(VlFormatField, TextThatDoesNotFitGivesNull)
{
    Recorder rec;
    // The padding, not the number, is too long here: a single digit in a field of a million
    // columns cannot fit 64 bytes, whichever side is padded.
    EXPECT_EQ(field(kDec, "00000101", false, 1000000, 64), "NULL");
    EXPECT_EQ(field(kHex, "00000101", false, -1000000, 64), "NULL");
    // One hundred binary digits need 101 bytes with the terminator, so size 100 fails and 101 is
    // the smallest that works.
    EXPECT_EQ(field(kBin, std::string(100, '1'), false, VL_NO_WIDTH, 100), "NULL");
    EXPECT_EQ(field(kBin, std::string(100, '1'), false, VL_NO_WIDTH, 101), std::string(100, '1'));
    // Each of the three failures reports number 191 once; the call that fits adds nothing.
    EXPECT_EQ(rec.numbers, (std::vector<int>{191, 191, 191}));
}

TEST(VlFormatField, BinaryInto)
{
    std::vector<uint32_t> v = four("01xz");
    type_desc td = reg(4);
    char buf[8];
    char* r = vl_format_binary_into(v.data(), &td, buf, sizeof buf);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, "01xz");
    // The text is built against the end of the buffer: 8 bytes less the terminator and 4 digits
    // leave the start at offset 3.
    EXPECT_EQ(r, buf + 3);
    Recorder rec;
    // Four digits fill the 4 bytes and leave no room for the terminator, so the call reports and
    // returns null.
    EXPECT_EQ(vl_format_binary_into(v.data(), &td, buf, 4), nullptr);
    EXPECT_EQ(rec.numbers, std::vector<int>{191});
}

TEST(VlFormatField, PadAndStrip)
{
    struct Case {
        int32_t width;
        const char* text;
        int zero;
        const char* want;
    };
    // Zero padding goes between a sign and its digits, so "-5" in 5 columns becomes "-0005". With
    // a negative width the fill comes after the text, and text longer than the width is not cut.
    const Case cases[] = {
        {5, "-5", 1, "-0005"}, {5, "-5", 0, "   -5"},        {-5, "-5", 0, "-5   "}, {-5, "ab", 1, "ab000"},
        {2, "abc", 1, "abc"},  {VL_NO_WIDTH, "ab", 1, "ab"}, {3, "", 0, "   "},
    };
    for (const Case& k : cases) {
        char buf[32] = {};
        size_t len = std::strlen(k.text);
        // The text ends at offset 20, which leaves free space in front of it. Padding is written
        // into that space, down to the limit given as the last argument.
        char* end = buf + 20;
        std::memcpy(end - len, k.text, len);
        *end = '\0';
        char* r = vl_pad_field(k.width, end - len, end, k.zero, buf);
        ASSERT_NE(r, nullptr);
        // The result runs from r to the unchanged `end`. This holds for left alignment as well, so
        // there the text moves forward in memory and the fill takes its place.
        EXPECT_EQ(std::string(r, static_cast<size_t>(end - r)), k.want) << k.text << k.width;
    }
    Recorder rec;
    char small[8] = "ab";
    // The text already starts at the lower limit, so a field of 9 has nowhere to grow.
    EXPECT_EQ(vl_pad_field(9, small, small + 2, 0, small), nullptr);
    EXPECT_EQ(rec.numbers, std::vector<int>{191});

    // A run of equal leading digits shrinks to one for x and z, while zeros go completely unless
    // an x follows or nothing would be left: "xxxx0b" gives "x0b", "00x" gives "0x", "0000" gives
    // "0".
    const std::pair<const char*, std::string> strips[] = {
        {"0x0b", "0x0b"}, {"xxxx0b", "x0b"}, {"00ab", "ab"}, {"0000", "0"},
        {"zz1", "z1"},    {"0", "0"},        {"00x", "0x"},
    };
    for (auto& [text, want] : strips) {
        std::string s = text;
        char* r = vl_strip_leading(s.data(), s.data() + s.size(), 0);
        EXPECT_EQ(std::string(r), want) << text;
    }
    std::string s = "00ab";
    // The last argument is the least length to keep: with 3, one of the two zeros in "00ab" has to
    // stay.
    EXPECT_EQ(std::string(vl_strip_leading(s.data(), s.data() + 4, 3)), "0ab");
}

// Zero bytes inside the text print as blanks. A leading one prints as a blank when neither width
// nor precision is given and is dropped otherwise, also for width 0. Precision then counts from
// the first kept character: 2 gives "A " out of "A B".
TEST(VlFormatField, String)
{
    // "AB" with a zero byte before and inside: 00 41 00 42.
    std::vector<uint32_t> v = four(
        "00000000"
        "01000001"
        "00000000"
        "01000010");
    type_desc td = reg(32);
    struct Case {
        int32_t width;
        int32_t precision;
        const char* want;
    };
    const Case cases[] = {
        {VL_NO_WIDTH, VL_NO_WIDTH, " A B"},
        {6, VL_NO_WIDTH, "   A B"},
        {-6, VL_NO_WIDTH, "A B   "},
        {VL_NO_WIDTH, 2, "A "},
        {5, 1, "    A"},
        {0, VL_NO_WIDTH, "A B"},
    };
    for (const Case& k : cases) {
        char buf[64];
        char* r = vl_format_string(buf, sizeof buf, v.data(), &td, k.width, k.precision);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::string(r), k.want) << k.width << " " << k.precision;
    }
}

TEST(VlScanFormat, Directives)
{
    // `at` is the offset of the returned pointer, which is the directive's percent sign or the end
    // of the text if there is none. `rest` is what follows the conversion letter, null when no
    // complete directive was found.
    struct Case {
        const char* text;
        long at;
        const char* rest;
        int32_t width, precision;
        int colon, tilde, zero;
    };
    const int32_t none = VL_NO_WIDTH;
    // A precision on d leaves both width and precision unset, while on s both are kept. `zero` is
    // 1 for a leading 0 and 2 for #. Widths too large for 32 bits stop at INT32_MAX or its
    // negative. In "%*%b" the scan passes over the first percent sign and settles on the second.
    const Case cases[] = {
        {"abc%-8.3d", 3, "", none, none, 0, 0, 0},
        {"%05h", 0, "", 5, none, 0, 0, 1},
        {"%#x!", 0, "!", none, none, 0, 0, 2},
        {"x%-d", 1, "", 0, none, 0, 0, 0},
        {"%-:~12.4s tail", 0, " tail", -12, 4, 1, 1, 0},
        {"%*%b", 2, "", none, none, 0, 0, 0},
        {"%0b", 0, "", 0, none, 0, 0, 0},  // 0 without a digit after it is the width
        {"%99999999999d", 0, "", INT32_MAX, none, 0, 0, 0},
        {"%-99999999999d", 0, "", -INT32_MAX, none, 0, 0, 0},
        {"plain", 5, nullptr, none, none, 0, 0, 0},
        {"%5", 0, nullptr, 5, none, 0, 0, 0},
    };
    for (const Case& k : cases) {
        // The outputs start with values that no row expects, so an output the scanner leaves unset
        // fails the comparison. The pointer starts non-null for the rows that expect null.
        const char* next = reinterpret_cast<const char*>(1);
        int32_t w = 7, p = 7;
        int colon = 9, tilde = 9, zero = 9;
        const char* at = vl_scan_format(k.text, &next, &w, &p, &colon, &tilde, &zero);
        EXPECT_EQ(at - k.text, k.at) << k.text;
        if (k.rest) {
            ASSERT_NE(next, nullptr) << k.text;
            EXPECT_STREQ(next, k.rest) << k.text;
        } else {
            EXPECT_EQ(next, nullptr) << k.text;
        }
        EXPECT_EQ(w, k.width) << k.text;
        EXPECT_EQ(p, k.precision) << k.text;
        EXPECT_EQ(colon, k.colon) << k.text;
        EXPECT_EQ(tilde, k.tilde) << k.text;
        EXPECT_EQ(zero, k.zero) << k.text;
    }
    const char* next = nullptr;
    // A null format is accepted: the result is an empty string and there is no next position.
    EXPECT_EQ(*vl_next_format(nullptr, &next), '\0');
    EXPECT_EQ(next, nullptr);
    for (int ch : {'h', 'H', 'x', 'X'})
        EXPECT_TRUE(is_hex_conversion(ch));
    // The letters are written as int so that the braced list has one element type together with
    // the plain 0.
    for (int ch : {int{'d'}, int{'b'}, int{'o'}, 0})
        EXPECT_FALSE(is_hex_conversion(ch));
}

}  // namespace
