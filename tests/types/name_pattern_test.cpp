// Name pattern matcher: wildcards, case folding, bracket sets, index ranges, internal names.
#include "types/name_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
    const char* pattern;
    const char* name;
    int exact, sets, exclude, ranges;
    int want;
};

TEST(GlobMatchWorker, Table)
{
    const Row rows[] = {
        {"a*", "abc", 1, 0, 0, 0, 1},
        {"a*", "a", 1, 0, 0, 0, 1},
        {"*", "", 1, 0, 0, 0, 1},
        {"a*c", "abbbc", 1, 0, 0, 0, 1},
        {"a*c", "abbbd", 1, 0, 0, 0, 0},
        {"*b*", "abc", 1, 0, 0, 0, 1},
        {"a**", "a", 1, 0, 0, 0, 1},
        {"a?c", "abc", 1, 0, 0, 0, 1},
        {"a?c", "ac", 1, 0, 0, 0, 0},
        {"abc?", "abc", 1, 0, 0, 0, 0},
        {"A?C", "abc", 0, 0, 0, 0, 1},
        {"A?C", "abc", 1, 0, 0, 0, 0},
        {"ABC", "abc", 0, 0, 0, 0, 1},      // whole-text equality ignoring case
        {"\xC4x", "\xE4x", 0, 0, 0, 0, 1},  // Latin-1 capitals fold too
        {"abc", "abcd", 1, 0, 0, 0, 0},
        {"abcd", "abc", 1, 0, 0, 0, 0},
        // bracket sets
        {"[a-c]x", "bx", 1, 1, 0, 0, 1},
        {"[^a-c]x", "bx", 1, 1, 0, 0, 0},
        {"[^a-c]x", "dx", 1, 1, 0, 0, 1},
        {"[abc]x", "cx", 1, 1, 0, 0, 1},
        {"[A-C]x", "bx", 0, 1, 0, 0, 1},
        {"[A-C]x", "bx", 1, 1, 0, 0, 0},
        {"[a-", "a", 1, 1, 0, 0, 0},          // a range without its end character
        {"[ab", "a", 1, 1, 0, 0, 1},          // a set not closed runs to the end
        {"[a-c]x", "[a-c]x", 1, 0, 0, 0, 1},  // without sets the bracket is literal
        {"[a-c]x", "bx", 1, 0, 0, 0, 0},
        {"x[a-c]", "x", 1, 1, 0, 0, 0},
        // index ranges
        {"mem[0:3]", "mem[2]", 1, 0, 0, 1, 1},
        {"mem[0:3]", "mem[7]", 1, 0, 0, 1, 0},
        {"mem[0-3]", "mem[3]", 1, 0, 0, 1, 1},
        {"mem[0:3]", "mem", 1, 0, 0, 1, 0},
        {"mem[0:3].x", "mem[1].x", 1, 0, 0, 1, 1},
        {"mem[0:3]", "mem[2]", 1, 0, 0, 0, 0},  // without ranges: literal text
        {"mem[x]", "mem[x]", 1, 0, 0, 1, 1},
        // internal names
        {"*", "<internal>", 1, 0, 1, 0, 0},
        {"*", "<internal>", 1, 0, 0, 0, 1},
        {"a*", "a<b", 1, 0, 1, 0, 1},
        {"a*b", "a<b", 1, 0, 1, 0, 1},
        {"<internal>", "<internal>", 1, 0, 1, 0, 1},  // equal texts match first
        {"<int*", "<internal>", 1, 0, 1, 0, 0},
        // backslashes
        {"\\Abc\\", "\\abc\\", 0, 0, 0, 0, 0},  // an escaped pattern keeps its case
        {"\\Abc\\", "\\Abc\\", 0, 0, 0, 0, 1},
        {"a\\*b", "a*b", 1, 0, 0, 0, 1},
        {"a\\*b", "axb", 1, 0, 0, 0, 0},
        {"a\\", "a", 1, 0, 0, 0, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(glob_match_worker(r.pattern, r.name, r.exact, r.sets, r.exclude, r.ranges), r.want)
            << r.pattern << " vs " << r.name;
}

TEST(GlobMatchWorker, MissingTextsDoNotMatch)
{
    EXPECT_EQ(glob_match_worker(nullptr, "a", 1, 0, 0, 0), 0);
    EXPECT_EQ(glob_match_worker("a", nullptr, 1, 0, 0, 0), 0);
}

TEST(GlobMatchWorker, RetriesThroughLongNames)
{
    const std::string name(2000, 'a');
    EXPECT_EQ(glob_match_worker("*a*a*b", (name + "b").c_str(), 1, 0, 0, 0), 1);
    EXPECT_EQ(glob_match_worker("*b*", name.c_str(), 1, 0, 0, 0), 0);
    // Many stars against a long name that fails: answered without exponential retries.
    EXPECT_EQ(glob_match_worker("*a*a*a*a*a*a*a*a*c", name.c_str(), 1, 0, 0, 0), 0);
    EXPECT_EQ(glob_match_worker("*a*a*a*a*a*a*a*a*a", name.c_str(), 1, 0, 0, 0), 1);
    EXPECT_EQ(glob_match_worker("a*b*c", "axxbxxbyyc", 1, 0, 0, 0), 1);
    EXPECT_EQ(glob_match_worker("a*b?c", "abxcbyc", 1, 0, 0, 0), 1);
}

}  // namespace
