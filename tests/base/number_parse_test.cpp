// Number parsing: decimal with exponent, based, prefixed, sized and don't-care literals.
#include "base/number_parse.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "base/nopool.h"
#include "base/store_services.h"

namespace {

// Checks the number parsers, from plain integers with an exponent up to radix prefixes, radix
// codes, 64-bit values and literals with don't-care digits. Most tests walk a table of texts.
// Outputs start at a marker such as -999, 77 or 99, so a row can tell a stored result from an
// output left alone. The parsers report how far they got either as an end pointer or as a flag
// that the whole text was used.
struct IntCase {
    const char* text;
    int value;
    int whole;
};

TEST(ParseInt, TableOfForms)
{
    // The last field tells whether the text was used up. A negative exponent truncates (25e-1
    // gives 2) and a large one clamps (3e12 gives INT_MAX), yet plain digits wrap: 4294967297 is
    // 2^32 + 1 and gives 1. The closing # may be left off, and 0x is not a prefix here, so "0x10"
    // stops after the 0.
    const IntCase cases[] = {
        {"42", 42, 1},      {"-42", -42, 1},     {"+7", 7, 1},    {"1e3", 1000, 1},
        {"16#ff#", 255, 1}, {"2#101", 5, 1},     {"12ab", 12, 0}, {"0x10", 0, 0},
        {"", 0, 1},         {"25e-1", 2, 1},     {"5e-3", 0, 1},  {"3e12", INT_MAX, 1},
        {"1e0", 1, 1},      {"-16#10#", -16, 1}, {"1e", 1, 0},    {"4294967297", 1, 1},  // wraps modulo 2^32
        {"8#9#", 0, 0},     {"1 ", 1, 0},
    };
    for (const auto& c : cases) {
        // Rows that are not whole, such as "8#9#", still expect a stored value, so the marker must
        // be overwritten in each case.
        int value = -999;
        EXPECT_EQ(parse_int(c.text, &value), c.whole) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(ParseInt, HugeExponentsFinishAtOnce)
{
    // Each of these once multiplied or divided once per exponent unit.
    int value = -1;
    // A zero mantissa never reaches the clamp however often it is multiplied, so it needs its own
    // way out.
    EXPECT_EQ(parse_int("0e99999999999", &value), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(parse_int("7e99999999999999999999", &value), 1);
    EXPECT_EQ(value, INT_MAX);
    EXPECT_EQ(parse_int("7e-99999999999999999999", &value), 1);
    EXPECT_EQ(value, 0);
    // A wrapped (negative) mantissa is multiplied with wrap-around until it clamps or
    // reaches 0, within a few dozen steps.
    EXPECT_EQ(parse_int("3000000000e99999999999", &value), 1);
    EXPECT_TRUE(value == 0 || value == INT_MAX) << value;
}

TEST(ParseBasedInt, ExponentAndCharacterCode)
{
    int value = -1;
    const char* text = "1e";
    // When the text ends right after the e, the letter is left unread; compare "2ex" below, where
    // the end lies after it.
    EXPECT_EQ(parse_based_int(text, &value, kParseDecimalExp), text + 1);
    EXPECT_EQ(value, 1);

    text = "A";
    EXPECT_EQ(parse_based_int(text, &value, kParseCharCode), text + 1);
    EXPECT_EQ(value, 65);
    text = "\xff";
    EXPECT_EQ(parse_based_int(text, &value, kParseCharCode), text + 1);
    // The byte is taken as a signed char, so 0xff becomes -1 and not 255.
    EXPECT_EQ(value, -1);
    // The terminator is never stepped over.
    text = "";
    EXPECT_EQ(parse_based_int(text, &value, kParseCharCode), text);
    EXPECT_EQ(value, 0);

    text = "fF9";
    EXPECT_EQ(parse_based_int(text, &value, 16), text + 3);
    EXPECT_EQ(value, 0xff9);
    text = "102";
    // Digits stop at the first one the base lacks: "10" is read as 2, and the final 2 is left.
    EXPECT_EQ(parse_based_int(text, &value, 2), text + 2);
    EXPECT_EQ(value, 2);
    text = "xyz";
    // With no digit at all the start comes back, but 0 is stored all the same.
    EXPECT_EQ(parse_based_int(text, &value, 10), text);
    EXPECT_EQ(value, 0);
    // Plain base 10 takes no exponent.
    text = "1e3";
    EXPECT_EQ(parse_based_int(text, &value, 10), text + 1);
    EXPECT_EQ(value, 1);
    // An exponent with no digits leaves the end after the letter.
    text = "2ex";
    EXPECT_EQ(parse_based_int(text, &value, kParseDecimalExp), text + 2);
    EXPECT_EQ(value, 2);
}

TEST(RadixLetter, StylesAndBases)
{
    struct Case {
        unsigned char letter;
        int style;
        bool ok;
        unsigned base;
    };
    // Style 0 takes both h and x for base 16, style 1 takes h and refuses x, and style 2 takes x
    // and refuses h. Refused rows expect 77, the value that base started with.
    const Case cases[] = {
        {'b', 0, true, 2},  {'B', 1, true, 2},   {'o', 2, true, 8},   {'D', 1, true, 10},
        {'h', 1, true, 16}, {'H', 0, true, 16},  {'h', 2, false, 77}, {'x', 2, true, 16},
        {'X', 0, true, 16}, {'x', 1, false, 77}, {'q', 0, false, 77}, {'\0', 1, false, 77},
    };
    for (const auto& c : cases) {
        unsigned base = 77;
        EXPECT_EQ(baseFromRadixLetter(c.letter, c.style, &base), c.ok) << c.letter;
        EXPECT_EQ(base, c.base) << c.letter << " style " << c.style;
    }
}

TEST(RadixPrefix, FormsAndFailures)
{
    struct Case {
        const char* text;
        int base;
        int consumed;  // characters consumed on success
        int size;
    };
    // Size is the number before the quote, or -1 when there is none. Leading blanks count as
    // consumed, so "  0b10" uses 4 characters, but a blank between size and quote is refused. A
    // prefix with no valid digit after it, like "0x", also fails.
    const Case cases[] = {
        {"0x1F", 16, 2, -1}, {"  0b10", 2, 4, -1}, {"16#FF#", 16, 3, -1}, {"8'hFF", 16, 3, 8},
        {"'b101", 2, 2, -1}, {"12'D5", 10, 4, 12}, {"#FF", -1, 0, 0},     {"0x", -1, 0, 0},
        {"8'q1", -1, 0, 0},  {"8 'h1", -1, 0, 0},  {"123", -1, 0, 0},     {"0h12", -1, 0, 0},
        {"'x1", -1, 0, 0},
    };
    for (const auto& c : cases) {
        const char* cursor = c.text;
        int size = 1234;
        EXPECT_EQ(parse_radix_prefix(&cursor, &size), c.base) << c.text;
        // A failure must leave both cursor and size as they were, so the caller can try another
        // reading from the same place.
        if (c.base == -1) {
            EXPECT_EQ(cursor, c.text) << c.text;
            EXPECT_EQ(size, 1234) << c.text;
        } else {
            EXPECT_EQ(cursor - c.text, c.consumed) << c.text;
            EXPECT_EQ(size, c.size) << c.text;
        }
    }
    const char* cursor = "0o7";
    EXPECT_EQ(parse_radix_prefix(&cursor, nullptr), 8);
}

TEST(RadixInt32, PrefixedSizedAndSigned)
{
    struct Case {
        const char* text;
        int default_base;
        int value;
        int size;
        int consumed;
    };
    // When a prefix fails, the text is read in the default base: "0x" gives 0 and stops before the
    // x. An explicit prefix overrides the default base, the sign comes ahead of it, and a closing
    // # is consumed, so "2#1011#" uses all 7 characters.
    const Case cases[] = {
        {"8'hFF", 10, 255, 8, 5}, {"-0x10", 10, -16, -1, 5}, {"2#1011#", 10, 11, -1, 7},
        {"'b101", 10, 5, -1, 5},  {"77", 8, 63, -1, 2},      {"1e3", 10, 1, -1, 1},
        {"0x", 10, 0, -1, 1},     {"16#ff", 10, 255, -1, 5},
    };
    for (const auto& c : cases) {
        int value = -999, size = -999;
        const char* end = parse_radix_int32(c.text, &value, &size, c.default_base);
        EXPECT_EQ(end - c.text, c.consumed) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(size, c.size) << c.text;
    }
    // Without digits nothing is stored and the start comes back.
    int value = -999, size = -999;
    const char* text = "-zz";
    // The end pointer goes back to before the sign, not to just after it.
    EXPECT_EQ(parse_radix_int32(text, &value, &size, 10), text);
    EXPECT_EQ(value, -999);
    EXPECT_EQ(size, -999);
    text = "5";
    EXPECT_EQ(parse_radix_int32(text, nullptr, nullptr, 10), text + 1);
}

TEST(RadixInt64, WideValues)
{
    int64_t value = 0;
    int size = 0;
    const char* text = "64'hFFFFFFFFFFFFFFFF";
    EXPECT_EQ(parse_radix_int64(text, &value, &size, 10), text + std::strlen(text));
    // Sixteen F digits set all 64 bits, which reads as -1 in a signed value.
    EXPECT_EQ(value, -1);
    EXPECT_EQ(size, 64);
    EXPECT_EQ(parse_radix_int64_whole("-9223372036854775807", &value, &size, 1), 1);
    EXPECT_EQ(value, -9223372036854775807LL);
    EXPECT_EQ(parse_radix_int64_whole("0x100000000", &value, nullptr, 1), 1);
    EXPECT_EQ(value, 0x100000000LL);
    // Radix code 110 means decimal only for the 32-bit entries; here it is base 110,
    // under which every hexadecimal digit counts.
    EXPECT_EQ(parse_radix_int64_whole("ff", &value, nullptr, 110), 1);
    EXPECT_EQ(value, 15 * 110 + 15);

    uint64_t u = 7;
    text = "+1";
    // This low-level reader takes no sign, so it stops at the plus and stores 0 over the earlier
    // 7.
    EXPECT_EQ(parse_u64_digits(text, &u, 10), text);
    EXPECT_EQ(u, 0u);
    text = "\x80";
    EXPECT_EQ(parse_u64_digits(text, &u, kParseCharCode), text + 1);
    // The byte is sign-extended to -128 first and then wraps into the unsigned range.
    EXPECT_EQ(u, static_cast<uint64_t>(-128));
}

TEST(RadixCodes, WholeTextWithCodes)
{
    struct Case {
        const char* text;
        int code;
        int whole;
        int value;
    };
    // Codes 101 and 0x108 read base 2, 0x1000010 reads base 16, and 1 and 110 read decimal. A
    // prefix in the text wins over the code, so "0x1f" with 101 is 31. A partial read still stores
    // its value ("12" in base 2 gives 1), while "8'hzz" stores nothing.
    const Case cases[] = {
        {"1010", 101, 1, 10}, {"1010", 0x1000010, 1, 0x1010},
        {"1010", 1, 1, 1010}, {"1010", 110, 1, 1010},
        {"11", 0x108, 1, 3},  {"12", 101, 0, 1},
        {"0x1f", 101, 1, 31}, {"8'hzz", 10, 0, -999},
    };
    for (const auto& c : cases) {
        int value = -999;
        EXPECT_EQ(parse_radix_int32_whole(c.text, &value, nullptr, c.code), c.whole)
            << c.text << " code " << c.code;
        EXPECT_EQ(value, c.value) << c.text << " code " << c.code;
    }
    int value = 0;
    EXPECT_EQ(parse_int_radix("-101", &value, 101), 1);
    EXPECT_EQ(value, -5);
    // Code 1 accepts an exponent through this entry, whereas parse_radix_int32 reads "1e3" in base
    // 10 as 1.
    EXPECT_EQ(parse_int_radix("2e2", &value, 1), 1);
    EXPECT_EQ(value, 200);
    EXPECT_EQ(parse_int_radix("ff", &value, 16), 1);
    EXPECT_EQ(value, 255);
}

TEST(BitLiterals, ValueAndCareMask)
{
    struct Case {
        const char* text;
        int ok;
        uint64_t value;
        uint64_t mask;
    };
    // A dash gives 0 bits in the value and clears the same bits in the mask: "0b1-0" has value 100
    // in binary, or 4, and bit 1 cleared. Another unknown character also takes up a digit of 0 but
    // stays cared for, so "0XaG" is 0xa0 with a full mask. A bad prefix leaves both outputs at 99.
    const Case cases[] = {
        {"0b1-0", 1, 4, ~uint64_t{0b010}},
        {"0x-F", 1, 15, ~uint64_t{0xF0}},
        {"0b1x1", 1, 5, ~uint64_t{0}},
        {"0o7-", 1, 070, ~uint64_t{07}},
        {"0B", 1, 0, ~uint64_t{0}},
        {"0XaG", 1, 0xa0, ~uint64_t{0}},
        {"1b01", 0, 99, 99},
        {"0d12", 0, 99, 99},
        {"", 0, 99, 99},
    };
    for (const auto& c : cases) {
        uint64_t value = 99, mask = 99;
        EXPECT_EQ(parse_value_bits(c.text, &value), c.ok) << c.text;
        EXPECT_EQ(parse_care_mask(c.text, &mask), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(mask, c.mask) << c.text;
    }
    EXPECT_EQ(parse_care_mask("0b-", nullptr), 1);
    EXPECT_EQ(parse_value_bits("0b1", nullptr), 1);
}

TEST(DbStrdup, CopiesThroughTheHook)
{
    EXPECT_EQ(db_strdup(nullptr), nullptr);
    const char text[] = "work/lib_a";
    char* copy = db_strdup(text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, text);
    // The copy belongs to the caller and goes back through the no-pool free.
    nopool_free(copy);
    char* empty = db_strdup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    nopool_free(empty);
}

}  // namespace
