// The expression scanner: rule order and longest match, token values, escaped names,
// separators, and texts that must never crash or hang it.
#include <string>

#include "expr_test_support.h"

namespace {

using ExprScan = ExprTest;

// Each row pairs a source text with the exact dump the scanner must give for it, so both token
// choice and token value are pinned. Spacing matters: "a/b" gives SLASH, while "a / b", with a
// blank on both sides, gives the plain character '/'. Some rules depend on letter case too: "AND"
// is an operator, "And" an identifier.
TEST_F(ExprScan, TokensOfTheDocumentedCases)
{
    // Integer values keep the low 32 bits, read as signed: 12345678901 - 3 * 4294967296 =
    // -539222987. Twenty nines wrap the same way to 1661992959, so the value does not stop at a
    // 64-bit limit. A line comment needs its newline: without one, "a // note" falls back to two
    // SLASH tokens and an identifier. 'HasX misses the keyword spellings, so the longest match
    // left is the based value 'Ha, with sX behind it.
    struct Case {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"a / b", "IDENTIFIER=a '/' IDENTIFIER=b [end of file]"},
        {"a/b", "IDENTIFIER=a SLASH IDENTIFIER=b [end of file]"},
        {"a :  b", "IDENTIFIER=a ':' IDENTIFIER=b [end of file]"},
        {"a:b", "IDENTIFIER=a COL IDENTIFIER=b [end of file]"},
        {"a: b", "IDENTIFIER=a COL IDENTIFIER=b [end of file]"},
        {"And Not Mod", "IDENTIFIER=And IDENTIFIER=Not IDENTIFIER=Mod [end of file]"},
        {"AND and nand XNOR downto TO", "AND AND NAND XNOR DOWNTO TO [end of file]"},
        {"andy", "IDENTIFIER=andy [end of file]"},
        {"'b1", "VLOG_SCALAR=1 [end of file]"},
        {"1'bz", "VLOG_SCALAR=z [end of file]"},
        {"'b10", "VLOG_BASED_VALUE='b10 [end of file]"},
        {"2'b1", "VLOG_BASED_VALUE=2'b1 [end of file]"},
        {"8'sh1F", "VLOG_BASED_VALUE=8'sh1F [end of file]"},
        {"8'Sh1F", "INTEGER=8 ''' IDENTIFIER=Sh1F [end of file]"},
        {"4'd", "VLOG_BASED_VALUE=4'd [end of file]"},
        {"1e5", "REAL=100000 [end of file]"},
        {"1.5e-3", "REAL=0.0015 [end of file]"},
        {".25", "REAL=0.25 [end of file]"},
        {"1e5x", "DATASET_IDENT=1e5x [end of file]"},
        {"1_000", "DATASET_IDENT=1_000 [end of file]"},
        {"0x1F", "DATASET_IDENT=0x1F [end of file]"},
        {"5.", "INTEGER=5 DOT [end of file]"},
        {"16#FF#", "VHDL_BASED_VALUE=16#FF# [end of file]"},
        {"2#1_0", "VHDL_BASED_VALUE=2#1_0 [end of file]"},
        {"#ostrel_capacity#", "IDENTIFIER=#ostrel_capacity# [end of file]"},
        {"$sig(idx)", "TCLID=sig(idx) [end of file]"},
        {"$sig(1)", "TCLID=sig '(' INTEGER=1 ')' [end of file]"},
        {"@obj@3", "AT_IDENTIFIER=@obj@3 [end of file]"},
        {"@7", "AT_IDENTIFIER=@7 [end of file]"},
        {"@obj", "'@' IDENTIFIER=obj [end of file]"},
        {"@a@1 + @b@22", "AT_IDENTIFIER=@a@1 + @b@22 [end of file]"},
        {"\"abc\"", "QUOTED_STRING=abc [end of file]"},
        {"\"a\\b\"", "QUOTED_STRING=a\\b [end of file]"},
        {"\"abc\nx", "QUOTED_STRING=abc IDENTIFIER=x [end of file]"},
        {"a \"", "IDENTIFIER=a '\"' [end of file]"},
        {"'h'", "CHAR_LITERAL=h' [end of file]"},
        {"'rising 'EVENT 'hasX 'hasx 'HasX",
         "KEYWORD_TICK_RISING KEYWORD_TICK_EVENT KEYWORD_TICK_HASX "
         "KEYWORD_TICK_HASX VLOG_BASED_VALUE='Ha IDENTIFIER=sX [end of file]"},
        {"'delayed", "KEYWORD_TICK_DELAYED [end of file]"},
        {"true FALSE True", "TRUE_TOK FALSE_TOK IDENTIFIER=True [end of file]"},
        {"a // note\nb", "IDENTIFIER=a IDENTIFIER=b [end of file]"},
        {"a -- note\nb", "IDENTIFIER=a IDENTIFIER=b [end of file]"},
        {"a // note", "IDENTIFIER=a SLASH SLASH IDENTIFIER=note [end of file]"},
        {"a\rb", "IDENTIFIER=a '\\r' IDENTIFIER=b [end of file]"},
        {"== != /= === !== =?= ==? !?= !=? && || ! <= >= &{ +: -:",
         "== != != === !== =?= =?= !?= !?= && || ! <= >= &{ :+ :- [end of file]"},
        {">> << ~ % mod REM", "SRL SLL NOT MOD MOD REM [end of file]"},
        {"concat_range CONCAT_REVERSE Context",
         "KEYWORD_RANGE KEYWORD_REVERSE IDENTIFIER=Context [end of file]"},
        {"12345678901", "INTEGER=-539222987 [end of file]"},
        {"99999999999999999999", "INTEGER=1661992959 [end of file]"},
        {"a\xff", "IDENTIFIER=a char 16#ff [end of file]"},
    };
    // EXPECT lets the later rows run after a mismatch, and the streamed source text tells which
    // row failed.
    for (const auto& c : cases)
        EXPECT_EQ(exprLexDump(c.text), c.tokens) << c.text;
}

// A blank ends an escaped name and stays in its value, which is why the first expected dump has
// two blanks after \a. A single backslash also ends the name and is kept, while a doubled one is
// part of it.
TEST_F(ExprScan, EscapedIdentifiersAreReadByHand)
{
    // The byte 0xff ends the name without a token of its own, unlike after a plain identifier,
    // where it is dumped as char 16#ff. That literal is split in two because a C++ hex escape
    // takes every hex digit that follows, so the c would be read as part of it.
    struct Case {
        const char* text;
        const char* tokens;
    } cases[] = {
        {"\\a b\\", "ESCAPEDID=\\a  IDENTIFIER=b ESCAPEDID=\\ [end of file]"},
        {"\\a\\\\b\\ + 1", "ESCAPEDID=\\a\\\\b\\ '+' INTEGER=1 [end of file]"},
        {"\\abc", "ESCAPEDID=\\abc [end of file]"},
        {"\\ab\xff"
         "c",
         "ESCAPEDID=\\ab IDENTIFIER=c [end of file]"},
        {"\\x\\y", "ESCAPEDID=\\x\\ IDENTIFIER=y [end of file]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exprLexDump(c.text), c.tokens) << c.text;
}

TEST_F(ExprScan, SeparatorsFollowTheReader)
{
    // The store must come before the dumps. Without it, "a:b" gives COL for the colon, as the
    // table of documented cases shows.
    zvxiDatasetSeparatorStore('!');
    // With '!' as the dataset separator a bare colon is an ordinary character; a lone '!'
    // still matches the operator rule first.
    EXPECT_EQ(exprLexDump("a:b"), "IDENTIFIER=a ':' IDENTIFIER=b [end of file]");
    EXPECT_EQ(exprLexDump("a!b"), "IDENTIFIER=a ! IDENTIFIER=b [end of file]");
}

// Printable characters appear in quotes, common control characters as C escapes, and other byte
// values as two hex digits. 318 is the highest number here with a name; 319 and 1000 check the
// numeric fallback beyond it.
TEST_F(ExprScan, TokenNames)
{
    struct Case {
        int token;
        const char* name;
    } cases[] = {
        {0, "[end of file]"}, {256, "[error]"},    {257, "REAL"},      {268, "VHDLPATH"},
        {288, "||"},          {299, "&{"},         {300, ":+"},        {318, "KEYWORD_TICK_DELAYED"},
        {'(', "'('"},         {' ', "' '"},        {8, "'\\b'"},       {9, "'\\t'"},
        {10, "'\\n'"},        {12, "'\\f'"},       {13, "'\\r'"},      {1, "char 16#01"},
        {127, "char 16#7f"},  {200, "char 16#c8"}, {319, "token 319"}, {1000, "token 1000"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(exprTokenName(c.token), c.name) << c.token;
}

TEST_F(ExprScan, HostileTextsEndWithoutCrashOrHang)
{
    // Each text is about a million characters long and strains one kind of match: slashes that
    // never become a finished comment, a long run of blanks, repeated '@', one huge number, and a
    // quote and an escaped name that are never closed.
    const std::string big(1 << 20, '/');
    const std::string blanks = "a" + std::string(1 << 20, ' ') + "b";
    const std::string ats(1 << 20, '@');
    const std::string digits(1 << 20, '7');
    const std::string quotes = "\"" + std::string(1 << 20, 'x');
    const std::string escaped = "\\" + std::string(1 << 20, 'q');
    // The list holds pointers because an initializer list of strings would copy every one of these
    // large texts.
    for (const std::string* t : {&big, &blanks, &ats, &digits, &quotes, &escaped}) {
        const std::string out = exprLexDump(t->c_str());
        // Only reaching the end marker is checked, since the tokens before it are not the point; a
        // hang shows as a test that does not finish.
        EXPECT_NE(out.find("[end of file]"), std::string::npos);
    }
    // Every byte value once, as one text.
    std::string bytes;
    // Starts at 1 because a zero byte would end the C string and hide everything after it.
    for (int c = 1; c < 256; ++c)
        bytes += static_cast<char>(c);
    EXPECT_NE(exprLexDump(bytes.c_str()).find("[end of file]"), std::string::npos);
}

}  // namespace
