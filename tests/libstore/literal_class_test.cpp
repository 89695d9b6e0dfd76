// Number literal classification: kinds, bases, sizes, digit cursors and copies, and the
// false answers that the value parser tells apart.
#include "libstore/literal_class.h"

#include "base/pool.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Result {
    bool ok = false;
    unsigned base = 99;
    int size = -7;
    int kind = -7;
    std::string digits = "<none>";
    bool copied = false;
};

Result classify(const char* text)
{
    Result r;
    const char* digits = nullptr;
    char* copy = nullptr;
    r.ok = classifyBasedLiteral(text, &r.base, &r.size, &r.kind, &digits, &copy);
    if (digits)
        r.digits = digits;
    r.copied = copy != nullptr;
    common_free(copy);
    return r;
}

struct Case {
    const char* text;
    bool ok;
    int kind;
    unsigned base;
    int size;
    const char* digits;  // "<none>" when no cursor is left
    bool copied;
};

TEST(LiteralClass, KindsBasesAndDigits)
{
    const Case cases[] = {
        {"x\"FF\"", true, LIT_BIT_STRING, 16, 1, "FF", true},
        {"x\\\"FF\\\"", true, LIT_BIT_STRING, 16, 1, "FF", true},
        {"B\"1010\"", true, LIT_BIT_STRING, 2, 1, "1010", true},
        {"o\"17\"", true, LIT_BIT_STRING, 8, 1, "17", true},
        {"X\"\"", true, LIT_BIT_STRING, 16, 1, "", true},
        {"16#FF#", true, LIT_VHDL_BASED, 16, 1, "FF", true},
        {"2#1010", true, LIT_VHDL_BASED, 2, 1, "1010", true},
        {"8#", true, LIT_VHDL_BASED, 8, 1, "", true},
        {"8'hFF", true, LIT_VERILOG, 16, 8, "FF", false},
        {"'b101", true, LIT_VERILOG, 2, 1, "101", false},
        {"12'O7_7", true, LIT_VERILOG, 8, 12, "7_7", false},
        {"4'Dxz", true, LIT_VERILOG, 10, 4, "xz", false},
        {"42", true, LIT_PLAIN, 0, 1, "42", false},
        {"", true, LIT_PLAIN, 0, 1, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Result r = classify(c.text);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.base, c.base);
        EXPECT_EQ(r.size, c.size);
        EXPECT_EQ(r.digits, c.digits);
        EXPECT_EQ(r.copied, c.copied);
    }
}

// The parser words its message by how the classification failed.
TEST(LiteralClass, FalseAnswersAreToldApart)
{
    Result r = classify("0'b1");  // a 0 size
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.kind, LIT_VERILOG);
    EXPECT_EQ(r.digits, "<none>");
    r = classify("x'b1");  // a size that is no number
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.kind, LIT_VERILOG);
    EXPECT_EQ(r.digits, "<none>");
    r = classify("8'q1");  // a letter that is no base letter: the cursor stays on it
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.kind, LIT_VERILOG);
    EXPECT_EQ(r.digits, "q1");
    r = classify("3#12#");  // a VHDL base outside 2, 8, 10, 16
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.kind, LIT_VHDL_BASED);
    EXPECT_EQ(r.base, 3u);
    EXPECT_FALSE(r.copied);
    r = classify("'a'");  // a character literal
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.digits, "<none>");
    EXPECT_FALSE(r.copied);
}

TEST(LiteralClass, LetterStyles)
{
    EXPECT_EQ(classify("h\"FF\"").kind, LIT_PLAIN);  // h is no VHDL bit-string letter
    Result r = classify("8'xFF");                    // x is no Verilog base letter
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.digits, "xFF");
    EXPECT_TRUE(classify("8'hFF").ok);
    EXPECT_FALSE(classifyBasedLiteral(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // Without a copy output no block is left behind and no cursor into it is given.
    const char* digits = "unset";
    EXPECT_TRUE(classifyBasedLiteral("16#F#", nullptr, nullptr, nullptr, &digits, nullptr));
    EXPECT_EQ(digits, nullptr);
}

TEST(LiteralClass, QuotedCharLiteral)
{
    EXPECT_TRUE(isQuotedCharLiteral("'a'"));
    EXPECT_TRUE(isQuotedCharLiteral("''"));
    EXPECT_FALSE(isQuotedCharLiteral("'"));
    EXPECT_FALSE(isQuotedCharLiteral("'b1"));
    EXPECT_FALSE(isQuotedCharLiteral(nullptr));
}

}  // namespace
