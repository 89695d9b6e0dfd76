// File option maps: parsing, pattern checks and matching.
#include "base/pathmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ini_test_support.h"

namespace {

using namespace ini_test;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Checks maps that pair path patterns with option text. A map is parsed from a list or read from
// an ini section, queried by index or by matching a path, and then freed by the caller. Patterns
// are checked during parsing, so one bad pattern refuses the whole map. This helper copies a map
// into strings, in list order, so that a test can compare it in one step.
Pairs pairs_of(const PathMap* map)
{
    Pairs out;
    for (int i = 0; i < pathmap_count(map); ++i)
        out.emplace_back(pathmap_pattern(map, i), pathmap_value(map, i));
    return out;
}

TEST(PathMapParse, Lists)
{
    struct Case {
        const char* text;
        bool valid;
        Pairs pairs;
    };
    // The first => splits a pair, so "a => b => c" keeps "b => c" as its value. The comma in "x,y"
    // stays in the value, while the one before "b => z" starts a new pair. Outer blanks are
    // trimmed and inner ones kept. "()" is a valid empty map, not a failure.
    const Case cases[] = {
        {"(src/**/*.v => -lint, tb/* => -cover);", true, {{"src/**/*.v", "-lint"}, {"tb/*", "-cover"}}},
        {"(a => x,y, b => z)", true, {{"a", "x,y"}, {"b", "z"}}},
        {"(  a   =>   v w  )", true, {{"a", "v w"}}},
        {"(a => b => c)", true, {{"a", "b => c"}}},
        {"()", true, {}},
        {"();", true, {}},
        {"a => b", false, {}},
        {"(a => b", false, {}},
        {"(a => b, )", false, {}},
        {"(a)", false, {}},
        {"(../a => b)", false, {}},
        {"(", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        // Refused lists may write a message, which is captured here to keep it out of the test
        // output.
        testing::internal::CaptureStderr();
        PathMap* map = pathmap_parse(c.text);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(map != nullptr, c.valid) << c.text;
        if (map != nullptr) {
            EXPECT_EQ(pairs_of(map), c.pairs) << c.text;
        }
        // Refused rows pass null here, so freeing must accept it.
        pathmap_free(map);
    }
    EXPECT_EQ(pathmap_count(nullptr), 0);
    EXPECT_EQ(pathmap_pattern(nullptr, 0), nullptr);
    PathMap* map = pathmap_parse("(a => 1)");
    // The map has one entry, so 1 is just past the end; both bad indexes give null.
    EXPECT_EQ(pathmap_value(map, 1), nullptr);
    EXPECT_EQ(pathmap_value(map, -1), nullptr);
    pathmap_free(map);
}

TEST(PathMapPatterns, RefusedWithTheirTexts)
{
    struct Case {
        const char* pattern;
        const char* text;
    };
    const Case cases[] = {
        {"../x", "Pattern \"../x\" cannot contain \"../\".\n"},
        {"x/../y", "Pattern \"x/../y\" cannot contain \"/../\".\n"},
        {"**x", "Pattern \"**x\" cannot contain **p, where p is not '/'.\n"},
        {"x**/y", "Pattern \"x**/y\" cannot contain p**, where p is not '/'.\n"},
        {"***/y", "Pattern \"***/y\" cannot contain **p, where p is not '/'.\n"},
        {"./x", "Pattern \"./x\" cannot begin with \"./\".\n"},
        {"x/./y", "Pattern \"x/./y\" cannot contain \"/./\".\n"},
        {"/./x", ""},
        {"**/a/**/b", ""},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const char* result = pathmap_check_pattern(c.pattern);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.text) << c.pattern;
        // The result is null exactly for the rows that expect a message.
        EXPECT_EQ(result == nullptr, *c.text != '\0') << c.pattern;
    }
}

TEST(PathMapMatch, Wildcards)
{
    struct Case {
        const char* pattern;
        const char* path;
        int match;
    };
    const Case cases[] = {
        {"src/**/*.v", "src/a.v", 1},
        {"src/**/*.v", "src/x/y/a.v", 1},
        {"src/**/*.v", "src/a.sv", 0},
        {"src/**/*.v", "SRC/a.v", 0},
        {"*.v", "x/a.v", 0},
        {"*.v", "a.v", 1},
        {"a?c", "abc", 1},
        {"a?c", "a/c", 0},
        {"a?c", "ac", 0},
        {"**/x", "x", 1},
        {"**/x", "a/b/x", 1},
        {"**/", "", 1},
        {"a*", "a", 1},
        {"*b*", "abc", 1},
        {"a/*", "a/b/c", 0},
        {"abc", "abcd", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathmap_match(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
}

TEST_F(IniScratch, PathMapFromTheIniFile)
{
    write_file(path("p.ini"),
               "[pembry]\nFileOptMap = (src/* => -a, src/x.v => -b)\nLibMap = (lib/** => w)\n");
    // Must come before the reads below, which take their section from this file.
    SetIniFileName(path("p.ini").c_str());
    PathMap* options = pathmap_read_file_options("pembry");
    ASSERT_NE(options, nullptr);
    // Both patterns match this path, so list order decides: a general pattern placed first hides a
    // more exact one after it.
    EXPECT_EQ(pathmap_find(options, "src/x.v"), 0);  // the first of two matches
    EXPECT_EQ(pathmap_find(options, "tb/x.v"), -1);
    EXPECT_EQ(pathmap_find(nullptr, "x"), -1);
    pathmap_free(options);
    testing::internal::CaptureStderr();
    // The "**" ends the pattern here, with no slash after it.
    EXPECT_EQ(pathmap_read_libraries("pembry"), nullptr);  // "lib/**" is refused
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot contain **p"), std::string::npos);
    // A missing key gives null, whereas an empty list gives a map with no entries.
    EXPECT_EQ(pathmap_read("pembry", "Missing"), nullptr);
    PathMap* empty = pathmap_parse("()");
    EXPECT_EQ(pathmap_find(empty, "x"), -1);
    pathmap_free(empty);

    PathMapNode* head = nullptr;
    pathmap_list_push("a", "1", &head);
    pathmap_list_push("b", "2", &head);
    // A push puts the new node at the head, so the list runs in reverse order of the calls.
    EXPECT_STREQ(head->pattern, "b");
    EXPECT_STREQ(head->next->value, "1");
    pathmap_list_free(head);
}

}  // namespace
