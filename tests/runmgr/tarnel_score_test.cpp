// The scoreboard's teststatus collation and status words.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runmgr/tarnel_score.h"

namespace {

// Pins down how the scoreboard orders and joins status texts: compare() hands each text over with
// its length, and the tests look at the sign of the answer or at the order a stable sort gives.
int compare(const std::string& a, const std::string& b)
{
    return tarnel_teststatus_compare(a.data(), static_cast<int>(a.size()), b.data(),
                                     static_cast<int>(b.size()));
}

TEST(TarnelScore, CollationSortsUnrankedFirstThenOkDownToMergeError)
{
    std::vector<std::string> words{"ok", "fatal", "Me", "warn", "zzz", "aaa", "error"};
    std::stable_sort(words.begin(), words.end(),
                     [](const std::string& a, const std::string& b) { return compare(a, b) < 0; });
    EXPECT_EQ(words, (std::vector<std::string>{"zzz", "aaa", "ok", "warn", "error", "fatal", "Me"}));
}

TEST(TarnelScore, CollationRanksByCaseInsensitivePrefix)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // A text has a rank when it is a prefix of a status word, whatever its case: M ranks as
    // missing, Me as merge error. Errors runs past the word error, so it has no rank and sorts
    // before E.
    const Case cases[] = {
        {"OK", "ok", 0},  {"M", "Missing", 0}, {"Me", "merge error", 0},
        {"Mi", "Me", -1}, {"W", "E", -1},      {"Errors", "E", -1},
        {"", "Ok", -1},   {"b", "a", -1},      {"Fatal", "Missing", -1},
    };
    for (const Case& c : cases) {
        int r = compare(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(TarnelScore, RawStatusJoinsWithSlashOnlyWhenPresent)
{
    // A null second part means none was given; an empty one still brings the slash.
    EXPECT_EQ(tarnel_cook_raw_stat("done", "script"), "done/script");
    EXPECT_EQ(tarnel_cook_raw_stat("done", ""), "done/");
    EXPECT_EQ(tarnel_cook_raw_stat("done", nullptr), "done");
}

}  // namespace
