// printf helpers and msg_fprintf's seam to the message system.
#include "base/strformat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks the printf helpers by calling them through small variadic wrappers, which build the
// va_list they take. The msg_fprintf tests share one fixture: it empties g_reports, removes any
// reporter and opens a fresh temporary stream. A test then installs recording_reporter or leaves
// it out, and compares what reached g_reports with what contents reads back from the stream.
int measure(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = vformat_length(fmt, args);
    va_end(args);
    return n;
}

int format_into(char* buf, size_t size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf_full(buf, size, fmt, args);
    va_end(args);
    return n;
}

struct Reported {
    uint32_t flags;
    FILE* stream;
    std::string text;
};
std::vector<Reported> g_reports;

// Records the call but writes nothing, so any text found in the stream was put there by
// msg_fprintf itself.
int recording_reporter(uint32_t flags, FILE* stream, const char* text)
{
    g_reports.push_back({flags, stream, text});
    return 0;
}

std::string contents(FILE* f)
{
    rewind(f);
    std::string out;
    for (int c; (c = fgetc(f)) != EOF;)
        out += static_cast<char>(c);
    return out;
}

class MsgFprintf : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_reports.clear();
        msg_fprintf_set_reporter(nullptr);
        stream = tmpfile();
    }
    void TearDown() override
    {
        msg_fprintf_set_reporter(nullptr);
        fclose(stream);
    }
    FILE* stream = nullptr;
};

}  // namespace

TEST(StrFormat, LengthAndFullFormat)
{
    EXPECT_EQ(measure("%s-%d", "abc", 1234), 8);
    // Five bytes take abcd and the terminator; the return value 8 still counts the whole text.
    char buf[5];
    EXPECT_EQ(format_into(buf, sizeof buf, "%s", "abcdefgh"), 8);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(format_into(nullptr, 0, "%d", 42), 2);
}

TEST_F(MsgFprintf, WithoutReporterWritesPlainly)
{
    EXPECT_EQ(msg_fprintf(0, stream, "n=%d\n", 5), 4);
    EXPECT_EQ(contents(stream), "n=5\n");
}

TEST_F(MsgFprintf, ReporterGetsTextAndFlags)
{
    msg_fprintf_set_reporter(recording_reporter);
    struct Case {
        uint32_t flags;
        uint32_t expect;
    };
    // Every expected value is the flags combined with 0x2000240; for 0 and 0x1 the bit 0x10 is
    // added too, giving 0x2000250 and 0x2000251.
    const Case cases[] = {
        {0, 0x2000250},        {0x1, 0x2000251},
        {0x20000, 0x2020240},  // a severity override keeps the header
        {0x100000, 0x2100240}, {0x10000, 0x2010240},
        {0x40000, 0x2040240},
    };
    for (const Case& c : cases) {
        g_reports.clear();
        msg_fprintf(c.flags, stream, "v%s\n", "x");
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].flags, c.expect) << std::hex << c.flags;
        EXPECT_EQ(g_reports[0].stream, stream);
        EXPECT_EQ(g_reports[0].text, "vx\n");
    }
    EXPECT_EQ(contents(stream), "") << "the message system does the writing";
}

TEST_F(MsgFprintf, EmptyOrOverlongTextBypassesMessageSystem)
{
    msg_fprintf_set_reporter(recording_reporter);
    std::string max(10000, 'm');
    msg_fprintf(0, stream, "%s", max.c_str());
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].text, max) << "10,000 characters still fit";

    std::string over(10001, 'o');
    msg_fprintf(0, stream, "%s", over.c_str());
    msg_fprintf(0, stream, "%s", "");
    EXPECT_EQ(g_reports.size(), 1u);
    // Just the 10,001-character text is in the stream: the 10,000 one went to the reporter and the
    // empty one adds nothing.
    EXPECT_EQ(contents(stream), over);
}
