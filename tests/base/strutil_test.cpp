// String and path helpers: white space, copies, joins, natural and HDL-name order.
#include "base/strutil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Checks the string and path helpers, mostly through tables of inputs and expected results with
// one loop per table. Helpers that edit in place get a writable buffer, and joined strings are
// heap memory that the test frees. The comparison tables state just the order, so results are
// reduced to their sign before they are checked.
TEST(StrUtil, SkipBlanks)
{
    // Four white-space bytes come first, among them 0xA0, so the result is s + 4; the blank after
    // x is not reached.
    const char* s = "\xa0\x0b \tx y";
    EXPECT_EQ(skip_blanks(s), s + 4);
    const char* empty = "";
    EXPECT_EQ(skip_blanks(empty), empty) << "NUL is not white space";
}

TEST(StrUtil, Trim)
{
    struct Case {
        const char* in;
        int mode;
        size_t offset;  // of the returned address
        const char* text;
    };
    // Mode 0 trims both ends, 1 the front, 2 the back, and 5 changes nothing. For three blanks,
    // mode 0 returns offset 0 but mode 1 offset 3, so the address of an empty result depends on
    // the mode.
    const Case cases[] = {
        {"  ab  ", 0, 2, "ab"}, {"  ab  ", 1, 2, "ab  "}, {"  ab  ", 2, 0, "  ab"}, {"   ", 0, 0, ""},
        {"   ", 1, 3, ""},      {"   ", 2, 0, ""},        {" x ", 5, 0, " x "},     {"", 0, 0, ""},
        {"a", 0, 0, "a"},       {"\tab\r\n", 0, 1, "ab"},
    };
    for (const Case& c : cases) {
        char buf[32];
        strcpy(buf, c.in);
        char* r = str_trim(buf, c.mode);
        EXPECT_EQ(r - buf, static_cast<ptrdiff_t>(c.offset)) << "'" << c.in << "' mode " << c.mode;
        EXPECT_STREQ(r, c.text) << "'" << c.in << "' mode " << c.mode;
    }
    EXPECT_EQ(str_trim(nullptr, 0), nullptr);
}

TEST(StrUtil, CopyN)
{
    char buf[8];
    // The # filler shows which bytes str_copy_n left alone.
    memset(buf, '#', sizeof buf);
    str_copy_n(buf, "abc", 3);
    EXPECT_EQ(std::string(buf, 4), "abc#") << "no terminator when n characters came first";
    memset(buf, '#', sizeof buf);
    str_copy_n(buf, "ab", 6);
    EXPECT_EQ(std::string(buf, 4), std::string("ab\0#", 4)) << "no padding after the terminator";
    EXPECT_EQ(str_length("four"), 4u);
    EXPECT_EQ(str_length(nullptr), 0u);
}

TEST(StrUtil, ForwardSlashesAndUmask)
{
    char path[] = "a\\b\\c d\\e";
    char* stop = path_forward_slashes_to_blank(path);
    EXPECT_STREQ(path, "a/b/c d\\e");
    // Conversion ends at the blank at index 5, which is why the last backslash stays.
    EXPECT_EQ(stop, path + 5);
    mode_t old = umask(022);
    // umask can be read only by setting it, so the old value is put back at once.
    umask(old);
    EXPECT_EQ(apply_umask(0777), 0777u & ~static_cast<unsigned>(old));
}

TEST(StrUtil, Join)
{
    struct Case {
        char* got;
        const char* expect;
    };
    const char* argv[] = {"x", "", "z"};
    // Arguments run up to the null pointer. A null separator joins with nothing between, and a
    // zero or negative count gives an empty string that still has to be freed.
    const Case cases[] = {
        {str_join(", ", "a", "b", "c", nullptr), "a, b, c"},
        {str_join(", ", nullptr), ""},
        {str_join(", ", "only", nullptr), "only"},
        {str_join(nullptr, "a", "b", nullptr), "ab"},
        {str_join_argv("/", 3, argv), "x//z"},
        {str_join_argv("/", 0, argv), ""},
        {str_join_argv("/", -2, argv), ""},
        {str_join_argv(nullptr, 2, argv), "x"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.got, nullptr);
        EXPECT_STREQ(c.got, c.expect);
        free(c.got);
    }
}

namespace {
int sign(int v) { return (v > 0) - (v < 0); }
}  // namespace

TEST(StrUtil, NaturalOrder)
{
    struct Case {
        const char* a;
        const char* b;
        int cs;  // natural_compare
        int nocase;
    };
    const Case cases[] = {
        {"item9", "item10", -1, -1},
        {"a2", "a10", -1, -1},
        {"ABC", "abc", -1, 0},
        {"x[-5]", "x[-3]", -1, -1},
        {"x[-3]", "x[-1]", -1, -1},
        {"-5", "-3", -1, -1},
        {"(-2)", "(1)", -1, -1},
        {"x-3", "x-5", -1, -1},  // a minus after a letter is no sign
        {"a01", "a1", -1, -1},   // leading zeros: characters compare from the digits on
        {"a1b", "a1b", 0, 0},
        {"a", "ab", -1, -1},
        {"", "", 0, 0},
        {"n99999999999999999999", "n99999999999999999998", 0, 0},  // both saturate
        {"a10b2", "a10b10", -1, -1},
        {"x\xc9", "x\xe9", -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(natural_compare(c.a, c.b)), c.cs) << c.a << " vs " << c.b;
        // Swapping the arguments must flip the sign, so a rule applied to one side alone would
        // show here.
        EXPECT_EQ(sign(natural_compare(c.b, c.a)), -c.cs) << c.b << " vs " << c.a;
        EXPECT_EQ(sign(natural_compare_nocase(c.a, c.b)), c.nocase) << c.a << " vs " << c.b;
    }
}

TEST(StrUtil, HdlNameOrder)
{
    struct Case {
        const char* a;
        const char* b;
        size_t n;  // SIZE_MAX: the unbounded compare
        int expect;
    };
    // Case is ignored outside backslashes and single quotes: Foo equals FOO, but between
    // backslashes o (0x6F) sorts after O (0x4F) and gives 1.
    const Case cases[] = {
        {"Foo", "FOO", SIZE_MAX, 0},
        {"\\Foo\\", "\\FOO\\", SIZE_MAX, 1},
        {"'A'", "'a'", SIZE_MAX, -1},
        {"abc", "abd", SIZE_MAX, -1},
        {"ab", "abc", SIZE_MAX, -1},
        {"ABX", "abY", 2, 0},
        {"x", "y", 0, 0},
        {"\\a\\", "A", SIZE_MAX, -1},  // '\' (0x5C) sorts before 'a'
    };
    for (const Case& c : cases) {
        int got = c.n == SIZE_MAX ? hdl_name_compare(c.a, c.b) : hdl_name_compare_n(c.a, c.b, c.n);
        EXPECT_EQ(sign(got), c.expect) << c.a << " vs " << c.b;
    }
    // The end of ab counts as 0 against c, so the unreduced result is 0 - 'c'.
    EXPECT_EQ(hdl_name_compare("ab", "abc"), -'c');
}
