// Growable text: inline store, growth rule, formatting, quoting, trimming, line reading.
#include "base/dstr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

struct Text {
    dstr s;
    Text() { dstrInit(&s); }
    ~Text() { dstrFree(&s); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    std::string str() const { return std::string(s.text, s.length); }
};

} // namespace

TEST(Dstr, InitIsEmptyInline)
{
    Text t;
    EXPECT_EQ(t.s.text, t.s.inline_store);
    EXPECT_EQ(t.s.capacity, 200u);
    EXPECT_EQ(dstrLength(&t.s), 0u);
    EXPECT_STREQ(dstrValue(&t.s), "");
}

TEST(Dstr, AppendGrowthAcrossInlineLimit)
{
    Text t;
    for (int i = 0; i < 199; ++i)
        dstrAppendChar(&t.s, static_cast<char>('a' + i % 26));
    EXPECT_EQ(t.s.text, t.s.inline_store);
    EXPECT_EQ(t.s.capacity, 200u);
    std::string before = t.str();
    dstrAppend(&t.s, "z");
    EXPECT_NE(t.s.text, t.s.inline_store);
    EXPECT_EQ(t.s.capacity, 400u);
    EXPECT_EQ(t.str(), before + "z");
}
