// The vector-message switchboard: severities, ignore switches, handler, fatal stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/report.h"
#include "msg/msg_format.h"
#include "types/vec_report.h"

namespace {

// Runs the vector-message reporter with its two outlets replaced, so that output can be inspected
// and a fatal stop survived. The handler appends delivered messages to a shared list, and fake_end
// stores the exit status instead of ending the process. Both stores are function-level statics
// that outlive a single test, so the fixture clears them before each one.
struct Seen {
    int severity;
    std::string prefix, text;
};
std::vector<Seen>& seen()
{
    static std::vector<Seen> s;
    return s;
}
void handler(int severity, const char* prefix, const char* text)
{
    // Copying into std::string frees the record from the caller's buffers, but both pointers must
    // be non-null.
    seen().push_back({severity, prefix, text});
}
int& ended()
{
    // -1 stands for "no end requested"; a fatal stop overwrites it with 90.
    static int status = -1;
    return status;
}
void fake_end(int status) { ended() = status; }

class VecReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        vec_report_reset();
        seen().clear();
        ended() = -1;
        report_reset();
        report_set_process_end(&fake_end);
    }
    void TearDown() override
    {
        vec_report_reset();
        report_reset();
    }
};

}  // namespace

TEST_F(VecReport, SeverityTableAndIgnoreSwitches)
{
    struct Case {
        int severity;
        const char* prefix;
    } cases[] = {{0, "Note"},  {1, "Warning"}, {2, "Error"},   {3, "Failure"},
                 {4, "Fatal"}, {5, "UNKNOWN"}, {7, "UNKNOWN"}, {-1, "UNKNOWN"}};
    for (const Case& c : cases) {
        const char* p = nullptr;
        // The return value is the ignore switch, and the prefix comes back through the pointer,
        // which may be null.
        EXPECT_EQ(vec_severity_entry(c.severity, &p), 0);
        EXPECT_STREQ(p, c.prefix);
    }
    vec_set_handler(0, &handler);
    vec_set_severity_ignored(1, 1);
    vec_set_severity_ignored(4, 1);  // Fatal cannot be ignored
    EXPECT_EQ(vec_severity_entry(1, nullptr), 1);
    EXPECT_EQ(vec_severity_entry(4, nullptr), 0);
    vec_report(1, "hidden %d", 1);
    vec_report(4, "shown %s", "always");
    vec_report(7, "odd");
    vec_report(2, nullptr);
    // Four calls leave two records: the ignored Warning and the null format are dropped, while 7
    // keeps its raw number.
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[0].prefix, "Fatal");
    EXPECT_EQ(seen()[0].text, "shown always");
    EXPECT_EQ(seen()[1].severity, 7);
    EXPECT_EQ(seen()[1].prefix, "UNKNOWN");
    EXPECT_EQ(ended(), -1);  // stop switch cleared
}

TEST_F(VecReport, FatalStopsThroughMsgExit)
{
    // A first argument of 1 turns the fatal stop on; with 0, a Fatal leaves ended() at -1.
    vec_set_handler(1, &handler);
    EXPECT_EQ(vec_stop_on_fatal(), 1);
    vec_report(3, "failure");
    EXPECT_EQ(ended(), -1);
    vec_report(4, "fatal");
    EXPECT_EQ(ended(), 90);
}

TEST_F(VecReport, SeverityFlags)
{
    struct Case {
        int severity;
        uint32_t in, out;
    } cases[] = {
        {0, 0x40000 | 0x5, 0x10000 | 0x5},
        {1, 0, 0x20000},
        {2, 0x100000, 0x40000},
        {3, 0, 0x100000},
        {4, 0x10000, 0x100000},
        {5, 0x20000, 0x20000},
    };
    for (const Case& c : cases) {
        uint32_t flags = c.in;
        EXPECT_EQ(vec_severity_flags(c.severity, 999999, &flags), 0);
        EXPECT_EQ(flags, c.out) << c.severity;
    }
}

TEST_F(VecReport, RecordSeverityAndOutputHandler)
{
    MsgRecord rec{};
    dstrInit(&rec.text);
    dstrAppend(&rec.text, "record text");
    struct Case {
        uint32_t flags;
        int level, expect;
    } cases[] = {{0x10000, 0, 0}, {0x20000, 0, 1}, {0x40000, 0, 2}, {0x100000, 0, 4}, {0, 1, 0},
                 {0, 2, 1},       {0, 3, 2},       {0, 4, 4},       {0, 0, -2}};
    for (const Case& c : cases) {
        rec.flags = c.flags;
        rec.level = c.level;
        EXPECT_EQ(vec_severity_of_record(&rec), c.expect);
    }
    vec_set_handler(1, &handler);
    rec.flags = 0x20000;
    EXPECT_EQ(vec_message_output(&rec), 0);
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(seen()[0].prefix, "Warning");
    EXPECT_EQ(seen()[0].text, "record text");
    vec_set_severity_ignored(1, 1);
    vec_message_output(&rec);
    EXPECT_EQ(seen().size(), 1u);
    rec.flags = 0x100000;  // Fatal without a catalog entry ends with 90
    vec_message_output(&rec);
    EXPECT_EQ(ended(), 90);
    dstrFree(&rec.text);
}

TEST_F(VecReport, StandardErrorFallback)
{
    // No handler is installed here, so the message goes to standard error.
    testing::internal::CaptureStderr();
    vec_report(2, "to stderr %d", 42);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("to stderr 42"), std::string::npos);
}
