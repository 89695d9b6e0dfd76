// Expression literals: bit strings in every notation, characters, times and patterns, and
// the reports of literals that cannot be read.
#include <cstring>
#include <string>

#include "expr_test_support.h"
#include "types/time_text.h"
#include "types/type_desc.h"
#include "wavexpr/expr_literal.h"

namespace {

using ExprLiteral = ExprTest;

// Each character is looked up alone. X and Z give the same code in either case, but H, L and W are
// known only as capitals: lower-case h, l and w fall to 0, the code that U, ? and a get too.
TEST_F(ExprLiteral, CharacterCodes)
{
    // The two arrays are paired by position and both hold 17 entries. A character added here
    // without its code would make the loop read past the end of codes.
    const char* chars = "-01HLWXxZzhlwuU?a";
    const uint8_t codes[] = {8, 2, 3, 7, 6, 5, 1, 1, 4, 4, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < std::strlen(chars); ++i)
        EXPECT_EQ(exprCharCode(chars[i]), codes[i]) << chars[i];
}

// Every text must compile to the given tree without a report. A stated width wins over the digits:
// 4'hFF keeps the low four bits, and 8'hx is filled with zeros, not with X. Unsized decimals come
// in groups of four with a leading zero, so 'd5 gives 0101 but 'd8 needs 00001000. A vector of one
// bit prints as a character, as 'b1 does.
TEST_F(ExprLiteral, ConstantsAsTheTreeShowsThem)
{
    struct Case {
        const char* text;
        const char* tree;
    } cases[] = {
        {"\"0101\"", "\"0101\""},
        {"\"01_01\"", "\"0101\""},
        {"\"1\"", "'1'"},
        {"\"a*\"", "pattern\"a*\""},
        {"\"x?y\"", "pattern\"x?y\""},
        {"\"uxzhlw-\"", "\"UXZHLW-\""},
        {"16#FF#", "\"11111111\""},
        {"16#F_F#", "\"11111111\""},
        {"8#7#", "\"111\""},
        {"2#1Z#", "\"1Z\""},
        {"10#12#", "\"00001100\""},
        {"16#xF#", "\"XXXX1111\""},
        {"8'hF", "\"00001111\""},
        {"4'hFF", "\"1111\""},
        {"4'sb1010", "\"1010\""},
        {"4'b1010", "\"1010\""},
        {"8'd5", "\"00000101\""},
        {"'d8", "\"00001000\""},
        {"'d5", "\"0101\""},
        {"'d0", "\"0000\""},
        {"8'hx", "\"0000XXXX\""},
        {"4'bz", "\"000Z\""},
        {"'o17", "\"001111\""},
        {"12'o7z", "\"000000111ZZZ\""},
        {"'b10", "\"10\""},
        {"'b1", "'1'"},
        {"1'bx", "'X'"},
        {"'h'", "'U'"},
        {"'H'", "'H'"},
        {"'0'", "'0'"},
        {"true", "true"},
        {"FALSE", "false"},
        {"2.5", "2.5"},
        {"42", "42"},
    };
    for (const auto& c : cases) {
        // Reports pile up in the fixture, so they are cleared for each case; otherwise one failing
        // text would fail the cases after it.
        reports.clear();
        EXPECT_EQ(parse(c.text), c.tree) << c.text;
        EXPECT_TRUE(reports.empty()) << c.text << ": " << (reports.empty() ? "" : reports[0].text);
    }
}

// Eight bits run from 7 down to 0.
TEST_F(ExprLiteral, LiteralVectorsAreInternedDownto)
{
    ExprNode* tree = exprCompileTree(root, "8'hF");
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->type, nullptr);
    EXPECT_EQ(tree->resultType, ER_UVEC);
    EXPECT_EQ(tree->type->size, 8);
    EXPECT_EQ(tree->type->left.i, 7);
    EXPECT_EQ(tree->type->right.i, 0);
    // This compares addresses, not contents: asking for width 8 again must hand back the same
    // descriptor.
    EXPECT_EQ(tree->type, exprLiteralVectorType(8));
    exprNodeFree(tree, 0);
}

TEST_F(ExprLiteral, UnreadableLiteralsReport)
{
    // The detail may hold more than the bad character: "0g1" is reported from the g onwards, as
    // g1. A zero width and a width of 10000 or more both give number 9, but the first shows only
    // the digits and the second the whole literal.
    struct Case {
        const char* text;
        int number;
        const char* detail;  // the report's last line
    } cases[] = {
        {"12#7#", 13, "Unsupported radix 12#7#"},
        {"0#1#", 13, "Unsupported radix 0#1#"},
        {"4'd", 13, "Unsupported radix malformed Verilog-style literal 4'd"},
        {"'1", 13, "Unsupported radix malformed Verilog-style literal '1"},
        {"4'x1", 13, "Unsupported radix 4'x1"},
        {"\"\"", 13, "Unsupported radix error parsing bit string literal "},
        {"\"__\"", 13, "Unsupported radix error parsing bit string literal __"},
        {"\"0g1\"", 8, "Illegal stdlogic or vlog bit-string character g1"},
        {"\"012\"", 10, "Illegal stdlogic or vlog binary character 2"},
        {"8#78#", 12, "Illegal stdlogic or vlog octal character 8"},
        {"'dF", 31, "Illegal decimal character f"},
        {"0'b1", 9, "Internal error 1"},
        {"5 fortnights", 5, "Bad timeunit; should be one of: fs ps ns us ms sec min hr fortnights"},
        {"4000000000'b1", 9, "Internal error 4000000000'b1"},
        {"10000'b1", 9, "Internal error 10000'b1"},
    };
    for (const auto& c : cases) {
        reports.clear();
        EXPECT_EQ(parse(c.text), "") << c.text;
        ASSERT_FALSE(reports.empty()) << c.text;
        // Only the first report is compared, so a case may raise more after it.
        EXPECT_EQ(reports[0].number, c.number) << c.text;
        const std::string expect = std::string("parsing expression \"") + c.text + "\"\n" + c.detail + "\n";
        EXPECT_EQ(reports[0].text, expect) << c.text;
    }
}

TEST_F(ExprLiteral, ExpansionLimit)
{
    // 2,499 hex digits expand to 9,996 binary digits: accepted; one more passes the limit.
    const std::string ok = "'h" + std::string(2499, 'f');
    // 2,500 digits of four bits make 10,000, the same size at which the width in 10000'b1 is
    // refused.
    const std::string over = "'h" + std::string(2500, 'f');
    EXPECT_NE(parse(ok.c_str()), "");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(parse(over.c_str()), "");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].number, 9);
    // The width is passed in and out: -1 asks for the natural width, and a successful call stores
    // the number of codes there.
    int32_t width = -1;
    uint8_t* codes = exprBitText("1", 7, &width);
    EXPECT_EQ(codes, nullptr);  // an unknown radix fails without a report
    // The one report counted here is still that of the oversized literal, so the list must not be
    // cleared in between.
    EXPECT_EQ(reports.size(), 1u);
}

// A width of -1 lets the digits decide, a smaller one drops high bits and a larger one adds zeros
// on the left. The decimal 4294967297 is 2^32 + 1 and comes out as 0001: only its low 32 bits
// count.
TEST_F(ExprLiteral, BitTextFitsTheWidth)
{
    struct Case {
        const char* digits;
        int radix;
        int32_t width;
        const char* letters;
    } cases[] = {
        {"5", 16, -1, "0101"}, {"5", 10, -1, "0101"}, {"9", 10, -1, "00001001"},      {"ff", 16, 4, "1111"},
        {"1", 2, 6, "000001"}, {"L1", 2, -1, "L1"},   {"4294967297", 10, -1, "0001"},
    };
    for (const auto& c : cases) {
        // The call overwrites the width, so it gets a copy and the table stays constant.
        int32_t width = c.width;
        uint8_t* codes = exprBitText(c.digits, c.radix, &width);
        ASSERT_NE(codes, nullptr) << c.digits;
        std::string letters;
        for (int32_t i = 0; i < width; ++i)
            letters += EXPR_LOGIC_LETTERS[codes[i]];
        EXPECT_EQ(letters, c.letters) << c.digits;
        // The caller owns the returned codes and releases them with exprFree.
        exprFree(codes);
    }
}

TEST_F(ExprLiteral, TimesGoThroughTheirPrintedText)
{
    // The time resolution is shared state outside the fixture, so it is reset before the test and
    // again at its end. At 1 ps, 2.5 ns becomes 2500, and 3 sec becomes 3 * 10^12, which no longer
    // fits in 32 bits.
    time_text_reset();
    ASSERT_EQ(time_set_resolution(3, 0), 0);  // 1 ps
    struct Case {
        const char* text;
        const char* tree;
    } cases[] = {
        {"10 ns", "#10000"},    {"2.5 ns", "#2500"}, {"1 us", "#1000000"},
        {"1.5 Us", "#1500000"}, {"2 NS", "#2000"},   {"3 sec", "#3000000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.text), c.tree) << c.text;
    // Nothing is cleared inside the loop above, so this one check covers all its cases.
    EXPECT_TRUE(reports.empty());
    // The number goes through "%g": seven digits come out in exponent form, which the
    // time parser does not read, so the conversion reports 7 and fails the compile.
    struct Bad {
        const char* text;
        const char* detail;
    } bad[] = {
        {"1234567 ns", "1.23457e+06 ns"},
    };
    for (const auto& b : bad) {
        reports.clear();
        EXPECT_EQ(parse(b.text), "") << b.text;
        ASSERT_EQ(reports.size(), 1u) << b.text;
        EXPECT_EQ(reports[0].number, 7);
        EXPECT_EQ(reports[0].text, std::string("parsing expression \"") + b.text +
                                       "\"\nError in converting string to time value " + b.detail + "\n");
    }
    time_text_reset();
}

}  // namespace
