// Command tokenizer: token kinds and options, buffer growth, readers, unit references,
// path elements and the small name tests.
#include "types/cmd_tokens.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Walks command texts through the tokenizer and the readers and name helpers around it, mostly by
// tables of input and expected result. A caller passes the address of its text pointer; each scan
// returns one token and moves the pointer on, so repeated calls step through the text until a null
// comes back. The returned tokens lie in a buffer shared by the calls, so the fixture resets it
// before and after each test. The argument, number and collecting readers are also checked for
// where they leave the pointer and what they count as errors.
class CmdTokens : public ::testing::Test {
protected:
    void SetUp() override { cmd_tokens_reset(); }
    void TearDown() override { cmd_tokens_reset(); }
};

// All tokens of text with the options, "|"-joined.
std::string tokens(const char* text, int options)
{
    std::string out;
    const char* pos = text;
    // A scan gives null at the end of the text and also at a ';', so "u1[3] ; next" yields just
    // "u1[3]". Copying each token into out at once keeps the result independent of how long the
    // buffer holds it.
    while (const char* t = cmd_scan_token(&pos, options)) {
        if (!out.empty())
            out += '|';
        out += t;
    }
    return out;
}

TEST_F(CmdTokens, TokenKinds)
{
    struct Row {
        const char* text;
        // A set of bits: rows that repeat a text with one more bit show its effect. "1_000" splits
        // into "1|_000" with 4 and stays whole with 0x84; "x,y z" splits at the comma with 8 and
        // not with 0x48.
        int options;
        // The separator can also be part of a token: a "||" operator between d and e reads
        // "d||||e", which is one separator, the two characters of the token and another separator.
        const char* want;
    };
    // Bit 1 changes where a name with a leading backslash ends. With 4 it runs to the first blank
    // and keeps that blank, as in "\abc "; with 5 it runs to the closing backslash and may hold
    // blanks, as in "\a b\".
    const Row rows[] = {
        {"a/b/c", 4, "a|/|b|/|c"},
        {"top.u1", 4, "top|.|u1"},
        {"u1[3] ; next", 4, "u1[3]"},
        {"{a {b} c}", 4, "a {b} c"},
        {"{a {b}", 4, "a {b}"},  // unclosed group ends at the end
        {"\"say \"\"hi\"\"\" x", 4, "say \"hi\"|x"},
        {"\"open", 4, "open"},
        {"-5", 4, "-5"},
        {"--x", 4, "--|x"},
        {"<=3", 4, "<=|3"},
        {"*rst*", 4, "*rst*"},
        {"*rst*", 0, "*|rst|*"},
        {"!==a != b", 4, "!==|a|!=|b"},
        {"===x == y = z", 4, "===|x|==|y|=|z"},
        {"a>=b/=c&&d||e::f..g", 4,
         "a|>=|b|/=|c|&&|d|"
         "||"
         "|e|::|f|..|g"},
        {"'x' y", 4, "'x'|y"},
        {"'x' y", 0x14, "'x'|y"},
        {"'\\x' y", 0x14, "'x'|y"},
        {"{'}'}", 0x14, "'}'"},
        {"{'}'}", 4, "'|'|}"},
        {"\\abc def", 4, "\\abc |def"},
        {"\\a b\\ rest", 5, "\\a b\\|rest"},
        {"\\a\\\\b\\ x", 5, "\\a\\b\\|x"},
        {"\\a\\\\b\\ x", 0x25, "\\a\\\\b\\|x"},
        {"\\abc", 5, "\\abc"},  // unterminated: ends at the end
        {"\"\\a b\\\" x", 5, "\\a b\\|x"},
        {"x,y z", 8, "x|,|y|z"},
        {"x,y z", 0x48, "x,y|z"},
        {"a) b", 8, "a|)|b"},
        {"#foo(1,2) x", 4, "#foo(1,2)|x"},
        {"16#FF# x", 4, "16#FF#|x"},
        {"1_000", 4, "1|_000"},
        {"1_000", 0x84, "1_000"},
        {"1.5e3ns", 4, "1.5e3ns"},
        {"[a b]c", 2, "[a b]c"},
        {"[a b]c", 4, "[|a|b|]|c"},
        {"m[a b] x", 4, "m[a b]|x"},
        {"m[a b", 4, "m[a b"},
        {"a\\.b c", 4, "a.b|c"},  // a backslash in a word takes the next character
        {"@123,rest", 4, "@123|,|rest"},
        {"@ x", 4, "@|x"},
        {"@obj@12 rest", 4, "@obj@12|rest"},
        {"@obj rest", 4, "@obj rest"},
        {"\xC4rger x", 4, "\xC4rger|x"},  // Latin-1 letters start words
        {"  \t", 4, ""},
        {"; a", 4, ""},
        {"", 4, ""},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the message gives the options
    // because several texts occur more than once.
    for (const Row& r : rows)
        EXPECT_EQ(tokens(r.text, r.options), r.want) << r.text << " options " << r.options;
}

TEST_F(CmdTokens, PositionStopsAtTheEndAndAtSemicolons)
{
    const char* text = "  ; a";
    const char* pos = text;
    EXPECT_EQ(cmd_scan_token(&pos, 4), nullptr);
    // A null result leaves the pointer untouched, even though the scan had to look past two blanks
    // to find the ';'. The caller can therefore still see what stopped it.
    EXPECT_EQ(pos, text);
    const char* blanks = "   ";
    pos = blanks;
    EXPECT_EQ(cmd_scan_token(&pos, 4), nullptr);
    EXPECT_EQ(pos, blanks);
    // Both a null text and a null address are accepted and give null.
    pos = nullptr;
    EXPECT_EQ(cmd_scan_token(&pos, 4), nullptr);
    EXPECT_EQ(cmd_scan_token(nullptr, 4), nullptr);
    const char* cmd = "run 10 ; quit";
    pos = cmd;
    EXPECT_STREQ(cmd_scan_token(&pos, 4), "run");
    EXPECT_EQ(pos, cmd + 4);  // past the white space after the token
    EXPECT_STREQ(cmd_scan_token(&pos, 4), "10");
    // The blank after "10" is skipped but the ';' is left in place, so the caller can tell the end
    // of a command from the end of the text.
    EXPECT_EQ(*pos, ';');
}

TEST_F(CmdTokens, EarlierTokensSurviveGrowthUntilTheRestart)
{
    const std::string huge(10000, 'w');
    const std::string text = "first " + huge + " second";
    const char* pos = text.c_str();
    // This pointer is taken before the 10000-character token forces the buffer to grow and is read
    // afterwards. Growth must therefore leave earlier tokens where they are.
    const char* first = cmd_scan_token(&pos, 4);
    const char* big = cmd_scan_token(&pos, 4);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_STREQ(first, "first");
    EXPECT_EQ(big, huge);
    // The big token left less than 512 bytes free: the next token restarts the buffer.
    EXPECT_STREQ(cmd_scan_token(&pos, 4), "second");

    // Many small tokens: each one stays readable while the buffer has room.
    cmd_tokens_reset();
    // The tokens hold 10*4 + 90*5 + 200*6 = 1690 characters, or 1990 bytes with a terminator for
    // each.
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "tok" + std::to_string(i) + ' ';
    pos = many.c_str();
    std::vector<const char*> seen;
    // All scans run before the first comparison. Checking each token inside this loop would only
    // show that the newest one is right.
    for (int i = 0; i < 300; ++i)
        seen.push_back(cmd_scan_token(&pos, 4));
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(std::string(seen[i]), "tok" + std::to_string(i));
}

TEST_F(CmdTokens, ScanArgument)
{
    struct Row {
        const char* text;
        const char* want;
        // What is left after the argument: following white space is skipped, a ';' stays. In "{a
        // {b} c" the first '}' closes the group, as inner braces are not counted here, while
        // cmd_scan_token reads "{a {b}" to its end.
        const char* rest;
    };
    const Row rows[] = {
        {"{a b} ; c", "a b", "; c"},   {"{a b} c", "a b", "c"},        {"\"q x\" y", "q x", "y"},
        {"word rest", "word", "rest"}, {"word;rest", "word", ";rest"}, {"{a {b} c", "a {b", "c"},
    };
    for (const Row& r : rows) {
        const char* pos = r.text;
        const char* t = cmd_scan_argument(&pos);
        ASSERT_NE(t, nullptr) << r.text;
        EXPECT_STREQ(t, r.want) << r.text;
        EXPECT_STREQ(pos, r.rest) << r.text;
    }
    const char* pos = " ; x";
    EXPECT_EQ(cmd_scan_argument(&pos), nullptr);
}

// The printer callback has no context argument, so its output collects here. It is only appended
// to, and a test clears it before the messages it wants to compare.
std::string g_printed;
int capture(const char* format, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, format);
    // vsnprintf returns the full length of the message even when buf holds only its first 511
    // characters, so n follows printf's convention while g_printed may get less.
    const int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    g_printed += buf;
    return n;
}

TEST_F(CmdTokens, ExpectTokenAndNumber)
{
    g_printed.clear();
    // The readers add to this count and do not reset it, hence 1 after the first failure and 2
    // after the second.
    int errors = 0;
    const char* pos = "abc";
    EXPECT_STREQ(cmd_expect_token(&pos, "a name", capture, 0, &errors), "abc");
    // The first call used up "abc", so this one meets the end of the text and reports the caller's
    // own wording, "a name".
    EXPECT_EQ(cmd_expect_token(&pos, "a name", capture, 0, &errors), nullptr);
    EXPECT_EQ(g_printed, "Error: expected a name\n");
    EXPECT_EQ(errors, 1);

    int value = 0;
    pos = "42 -7 16#FF# x";
    EXPECT_EQ(cmd_expect_number(&pos, &value, 0, capture, &errors), 1);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(cmd_expect_number(&pos, &value, 0, capture, &errors), 1);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(cmd_expect_number(&pos, &value, 0, capture, &errors), 1);
    // Based number: FF in base 16 is 15*16 + 15 = 255.
    EXPECT_EQ(value, 255);
    g_printed.clear();
    EXPECT_EQ(cmd_expect_number(&pos, &value, 0, capture, &errors), 0);
    EXPECT_EQ(g_printed, "Error: expected number. Found x.\n");
    EXPECT_EQ(errors, 2);
    // A failed read does not touch the output, which still holds the number before it.
    EXPECT_EQ(value, 255);
}

TEST_F(CmdTokens, CollectTokensAndPaths)
{
    char* out[8] = {};
    const char* pos = "top/u1/sig";
    // The '/' separators are dropped here, so three names come back. The allocator is the caller's
    // choice; with malloc, each stored string is released by free.
    ASSERT_EQ(cmd_collect_tokens(&pos, out, 8, 0, std::malloc), 3);
    EXPECT_STREQ(out[0], "top");
    EXPECT_STREQ(out[1], "u1");
    EXPECT_STREQ(out[2], "sig");
    for (int i = 0; i < 3; ++i)
        std::free(out[i]);

    pos = "top/u1.sig";
    // In contrast to the plain collector, each name gets a leading '/' and the '.' is kept as an
    // element of its own, which makes four entries.
    ASSERT_EQ(cmd_collect_path(&pos, out, 8, 0, std::malloc), 4);
    EXPECT_STREQ(out[0], "/top");
    EXPECT_STREQ(out[1], "/u1");
    EXPECT_STREQ(out[2], ".");
    EXPECT_STREQ(out[3], "/sig");
    for (int i = 0; i < 4; ++i)
        std::free(out[i]);

    // The array's size bounds what is stored.
    pos = "a b c d";
    ASSERT_EQ(cmd_collect_tokens(&pos, out, 2, 0, std::malloc), 2);
    // Collecting stops once the array is full and leaves the pointer at the first token not
    // stored, so a further call could go on from there.
    EXPECT_STREQ(pos, "c d");
    // Just the two new entries may be freed: out[2] and out[3] still hold addresses that the loop
    // above has already released.
    std::free(out[0]);
    std::free(out[1]);
}

TEST_F(CmdTokens, UnitSpecs)
{
    struct Row {
        const char* text;
        const char* lib;
        const char* primary;
        const char* secondary;
    };
    // The last '.' outside the parentheses ends the library, so "a.b.c" gives "a.b" and "c". Empty
    // parentheses give a null secondary, not an empty string. "top extra" without a '.' leaves all
    // three parts null.
    const Row rows[] = {
        {"work.top(rtl)", "work", "top", "rtl"},
        {"top", nullptr, "top", nullptr},
        {"top()", nullptr, "top", nullptr},
        {"top(rtl)", nullptr, "top", "rtl"},
        {"a.b.c", "a.b", "c", nullptr},
        {"work.top(rtl", "work", "top(rtl", nullptr},  // malformed: the raw text after the '.'
        {"work.top extra", "work", "top extra", nullptr},
        {"top extra", nullptr, nullptr, nullptr},
        {"/lib/path.unit", "/lib/path", "unit", nullptr},
    };
    for (const Row& r : rows) {
        // Presetting a text that no row expects proves that each output is written, nulls
        // included. Starting from null, a forgotten write would look like a correct result.
        const char* lib = "unset";
        const char* primary = "unset";
        const char* secondary = "unset";
        cmd_parse_unit_spec(r.text, &lib, &primary, &secondary);
        // A std::string must not be built from null, and the marker keeps a missing part distinct
        // from an empty one.
        auto str = [](const char* s) { return s ? std::string(s) : std::string("<NULL>"); };
        EXPECT_EQ(str(lib), str(r.lib)) << r.text;
        EXPECT_EQ(str(primary), str(r.primary)) << r.text;
        EXPECT_EQ(str(secondary), str(r.secondary)) << r.text;
    }
    const char* primary = nullptr;
    const char* secondary = nullptr;
    // A caller that has no use for the library may pass null for it.
    cmd_parse_unit_spec("work.top", nullptr, &primary, &secondary);
    EXPECT_STREQ(primary, "top");
}

TEST_F(CmdTokens, PathLastElementAndSelections)
{
    struct Row {
        const char* name;
        const char* last;
    };
    // A '/' between backslashes belongs to the name, and a doubled backslash does not close it, so
    // in "a/\x\\/y\/z" only the first and last '/' separate. After "@obj" the next '/' does not
    // separate either.
    const Row rows[] = {
        {"a/b/c", "c"},           {"a/b/", nullptr},      {"abc", "abc"}, {"a/\\x/y\\", "\\x/y\\"},
        {"a/\\x\\\\/y\\/z", "z"}, {"a/@obj/x", "@obj/x"}, {"", nullptr},
    };
    for (const Row& r : rows) {
        const char* got = path_last_element(r.name);
        EXPECT_EQ(got ? std::string(got) : "<NULL>", r.last ? std::string(r.last) : "<NULL>") << r.name;
    }

    struct Sel {
        const char* name;
        // Decides how brackets count: for "top/mem[3]", 0 gives a selection (result 1, wildcard 0)
        // and 1 gives a wildcard (result 0, wildcard 1). The select pointer reaches "[3]" both
        // times.
        int bracket_mode;
        int result;
        int wildcard;
        const char* select;
    };
    // A non-null select does not imply result 1: the unclosed "[3" is handed back with result 0. A
    // '*' inside a selection, as in "a[*]", does not set the wildcard flag.
    const Sel sels[] = {
        {"top/mem[3]", 0, 1, 0, "[3]"},   {"top/mem[3]", 1, 0, 1, "[3]"},
        {"top/m*", 0, 0, 1, nullptr},     {"top/rec.f", 0, 1, 0, ".f"},
        {"top/u(3)", 0, 1, 0, "(3)"},     {"top/mem[3", 0, 0, 0, "[3"},
        {"top/a[*]", 0, 1, 0, "[*]"},     {"top/\\x y\\[2]", 0, 1, 0, "[2]"},
        {"top/\\x*\\", 0, 0, 0, nullptr}, {"top/\\x\\q", 0, 0, 0, nullptr},
        {"top/@obj@12.f", 0, 1, 0, ".f"}, {"abc", 0, 0, 0, nullptr},
        {"top/", 0, 0, 0, nullptr},
    };
    for (const Sel& s : sels) {
        int wildcard = -1;
        const char* select = "unset";
        EXPECT_EQ(name_select_info(s.name, &wildcard, &select, s.bracket_mode), s.result) << s.name;
        EXPECT_EQ(wildcard, s.wildcard) << s.name;
        EXPECT_EQ(select ? std::string(select) : "<NULL>", s.select ? std::string(s.select) : "<NULL>")
            << s.name;
    }
}

TEST_F(CmdTokens, NameTests)
{
    // The excerpt ends at the line break, and the dots appear only if something other than blanks
    // follows it. Trailing blanks on a single line are kept.
    EXPECT_STREQ(text_excerpt("  hello\nworld"), "hello...");
    EXPECT_STREQ(text_excerpt("abc\n   "), "abc");
    EXPECT_STREQ(text_excerpt("abc   "), "abc   ");
    const std::string long_text(80, 'x');
    EXPECT_EQ(std::string(text_excerpt(long_text.c_str())), std::string(70, 'x') + "...");
    // Exactly 70 characters still fit without dots.
    EXPECT_STREQ(text_excerpt(std::string(70, 'y').c_str()), std::string(70, 'y').c_str());

    struct Id {
        const char* text;
        int not_identifier;
        int special;
    };
    // The two tests are independent: "_a$1" is an identifier and has a special character, "1a" is
    // neither.
    const Id ids[] = {{"abc", 0, 0}, {"_a$1", 0, 1}, {"1a", 1, 0}, {"a-b", 1, 1}, {"", 1, 0}, {"a_b1", 0, 0}};
    for (const Id& i : ids) {
        EXPECT_EQ(name_is_not_identifier(i.text), i.not_identifier) << i.text;
        EXPECT_EQ(name_has_special_char(i.text), i.special) << i.text;
    }
    // Null gives 0 here, although the empty text is reported as not an identifier.
    EXPECT_EQ(name_is_not_identifier(nullptr), 0);
    EXPECT_EQ(name_has_special_char(nullptr), 0);

    EXPECT_EQ(line_is_comment("  # x"), 1);
    EXPECT_EQ(line_is_comment("--x"), 1);
    EXPECT_EQ(line_is_comment("-x"), 0);
    EXPECT_EQ(line_is_comment("x # y"), 0);

    struct Esc {
        const char* text;
        int want;
    };
    const Esc escs[] = {{"\\abc\\", 1},     {"abc", 0},      {"abc\\", 1},     {"x\\)", 1}, {"\\e\\(rtl)", 1},
                        {"\\e\\ (rtl)", 0}, {"top(rtl)", 0}, {"a\\b(rtl)", 0}, {"", 0}};
    for (const Esc& e : escs)
        EXPECT_EQ(name_ends_escaped(e.text), e.want) << e.text;

    EXPECT_EQ(name_has_wildcard("a*", 0), 1);
    EXPECT_EQ(name_has_wildcard("\\a*\\", 0), 0);
    // The first '*' lies between backslashes and is plain text; the second comes after the closing
    // one and counts.
    EXPECT_EQ(name_has_wildcard("\\a*\\b*", 0), 1);
    EXPECT_EQ(name_has_wildcard("a-b", 1), 1);
    EXPECT_EQ(name_has_wildcard("a-b", 0), 0);

    // An array, because the function writes into its argument. 0xC4 becomes 0xE4 by the Latin-1
    // offset of 0x20, while '[', the character right after 'Z', must stay.
    char text[] = "AbC\xC4[";
    EXPECT_STREQ(str_lower_in_place(text), "abc\xE4[");
    EXPECT_EQ(char_to_lower('A'), 'a');
    EXPECT_EQ(char_to_lower('['), '[');
    EXPECT_EQ(glob_simple_char('?'), 1);
    EXPECT_EQ(glob_simple_char('['), 0);
    EXPECT_EQ(glob_extended_char('^'), 1);

    // "*" does not match a name in angle brackets here or in the nocase variant, while
    // hdl_glob_match_internal does match it.
    EXPECT_EQ(hdl_glob_match("*", "<x>", 1, 0), 0);
    EXPECT_EQ(hdl_glob_match("[ab]x", "bx", 1, 1), 1);
    EXPECT_EQ(hdl_glob_match_internal("*", "<x>", 1), 1);
    EXPECT_EQ(hdl_glob_match_nocase("ABC*", "abcd"), 1);
    EXPECT_EQ(hdl_glob_match_nocase("*", "<abc>"), 0);
}

}  // namespace
