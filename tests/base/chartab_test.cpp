// Character tables and identifier predicates.
#include "base/chartab.h"

#include <gtest/gtest.h>

#include <string>

TEST(CharTab, ClassOfEveryByte)
{
    // The bounds are inclusive and cls is the exact table value, so an extra bit fails the test as
    // surely as a missing one.
    struct Range {
        unsigned lo, hi;
        uint32_t cls;
    };
    // Bit 0x80 marks the hexadecimal digits on top of the basic class: 'A' is 0x81 where 'G' is
    // 0x01, 'a' is 0x82 where 'g' is 0x02. ASCII punctuation is left out here and covered by the
    // two strings further down.
    const Range ranges[] = {
        {0, 8, 0},
        {9, 13, CC_FORMAT_EFFECTOR},
        {14, 31, 0},
        {32, 32, CC_SPACE},
        {'0', '9', 0x84},
        {'A', 'F', 0x81},
        {'G', 'Z', 0x01},
        {'a', 'f', 0x82},
        {'g', 'z', 0x02},
        {127, 159, 0},
        {160, 160, CC_SPACE},
        {161, 191, CC_OTHER_SPECIAL},
        {192, 214, CC_UPPER},
        {215, 215, CC_OTHER_SPECIAL},
        {216, 222, CC_UPPER},
        {223, 246, CC_LOWER},
        {247, 247, CC_OTHER_SPECIAL},
        {248, 255, CC_LOWER},
    };
    for (const Range& r : ranges)
        for (unsigned c = r.lo; c <= r.hi; ++c)
            EXPECT_EQ(char_class[c], r.cls) << "byte " << c;
    for (char c : std::string("\"#&'()*+,-./:;<=>[]_|"))
        EXPECT_EQ(char_class[static_cast<unsigned char>(c)], CC_SPECIAL) << c;
    for (char c : std::string("!$%?@\\^`{}~"))
        EXPECT_EQ(char_class[static_cast<unsigned char>(c)], CC_OTHER_SPECIAL) << c;
    // Every printable ASCII character has exactly one class.
    for (unsigned c = 33; c < 127; ++c)
        EXPECT_NE(char_class[c] & 0x7f, 0u) << c;
}

TEST(CharTab, LowerAndSame)
{
    for (unsigned c = 0; c < 256; ++c) {
        EXPECT_EQ(char_same[c], c);
        // Both folding ranges lie 32 below their lower-case partners: 'A' 65 gives 97, 192 gives
        // 224. Byte 215 is the Latin-1 multiplication sign, which sits among the capitals but has
        // no lower-case form.
        bool folds = (c >= 'A' && c <= 'Z') || (c >= 192 && c <= 222 && c != 215);
        EXPECT_EQ(char_lower[c], folds ? c + 32 : c) << c;
    }
}

TEST(CharTab, NonWordAndMangle)
{
    EXPECT_EQ(char_is_nonword('a'), 0);
    EXPECT_EQ(char_is_nonword('_'), 0);
    EXPECT_EQ(char_is_nonword('9'), 0);
    EXPECT_EQ(char_is_nonword('-'), 1);
    EXPECT_EQ(char_is_nonword(0xE9), 1);
    // Where char is signed this passes a negative number, while the call before passes 233. Both
    // must reach the same table entry.
    EXPECT_EQ(char_is_nonword(static_cast<char>(0xE9)), 1);
    EXPECT_EQ(str_has_nonword_char(nullptr), 0);
    EXPECT_EQ(str_has_nonword_char(""), 0);
    EXPECT_EQ(str_has_nonword_char("ab_9"), 0);
    EXPECT_EQ(str_has_nonword_char("a.b"), 1);

    struct Case {
        const char* in;
        char esc;
        const char* out;
    };
    // An escape is the esc character followed by the decimal value of the char: '-' is 45 and a
    // space is 32. The byte 0xE9 comes out as -23, the signed reading of 233, so the result
    // contains a minus sign.
    const Case cases[] = {
        {"a-b", '_', "a_45b"}, {"caf\xe9", 'X', "cafX-23"}, {"", '_', ""},
        {"ok_1", '_', "ok_1"}, {"a b", '$', "a$32b"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(str_mangle_ident(c.in, c.esc), c.out) << c.in;
    EXPECT_EQ(str_mangle_ident(nullptr, '_'), nullptr);
    std::string longer(500, '.');
    // '.' has the value 46, so a dot becomes the three characters "_46" and 500 dots need 1500,
    // which a small fixed buffer could not hold.
    EXPECT_EQ(std::string(str_mangle_ident(longer.c_str(), '_')).size(), 500u * 3);
}
