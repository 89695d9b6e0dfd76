// The report rule, the printers, the exit state and the bit helpers.
#include "base/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One report as a callback received it, with the text already formatted, because the argument list
// is gone after the call.
struct Recorded {
    int number;
    int flags;
    int exit_status;
    std::string text;
};

std::vector<Recorded> g_printed;
std::vector<Recorded> g_messages;
std::vector<int> g_ended;

std::string vformat(const char* format, va_list args)
{
    // vsnprintf uses up the list it is given, so it works on a copy and the caller's list stays
    // usable. Text beyond 511 characters is cut.
    va_list copy;
    va_copy(copy, args);
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, copy);
    va_end(copy);
    return buf;
}

void recording_printer(int number, int flags, int exit_status, const char* format, va_list args)
{
    g_printed.push_back({number, flags, exit_status, vformat(format, args)});
}

int recording_message(int number, uint32_t flags, va_list args)
{
    // The hook is not handed the format and takes it from the shared state, so that must be set
    // while the hook runs. It gets no exit status either; -1 is filled in.
    g_messages.push_back({number, static_cast<int>(flags), -1, vformat(report_current_format(), args)});
    return 0;
}

// Unlike a real process end this returns, so the test goes on and can look at the recorded status.
void recording_end(int status) { g_ended.push_back(status); }

int g_notes = 0;
// Returns the running count, so a result of 1 proves that this was the first call since the last
// clear.
int counting_note(const char*, ...) { return ++g_notes; }

// The report settings and the lists above are shared by the whole process, so they are reset
// before and after each test, and no test depends on the order.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        report_reset();
        report_set_message_hook(nullptr);
        g_printed.clear();
        g_messages.clear();
        g_ended.clear();
        g_notes = 0;
    }
};

TEST_F(ReportTest, InitialStateWritesOneErrorLineAndReturns)
{
    testing::internal::CaptureStderr();
    // An exit status of -1 means the report returns to its caller; the next test passes 9 and the
    // process ends with it.
    report_failure(3, 0, -1, "System call '%s%s' failed.\n", "fopen ", "/no/such/file");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error 3: System call 'fopen /no/such/file' failed.\n");
    EXPECT_EQ(report_current_format(), nullptr);
}

TEST_F(ReportTest, InitialStateExitStatusEndsProcess)
{
    // The statement runs in a child process, so ending it does not end the test run, and stderr is
    // matched there.
    EXPECT_EXIT(
        report_failure(4, 257, 9, "Memory allocation of %lu bytes failed\n", static_cast<unsigned long>(64)),
        testing::ExitedWithCode(9), "Error 4: Memory allocation of 64 bytes failed");
}

TEST_F(ReportTest, ExitPrintersEndProcessWithTheirLabels)
{
    // The printers are set inside the statement, so only the child process has them and the test's
    // own settings stay as they were.
    EXPECT_EXIT(
        {
            report_set_printers(2, warning_exit_printer, nullptr, nullptr, nullptr);
            report_failure(5, 0, 7, "bad %s\n", "pointer");
        },
        testing::ExitedWithCode(7), "Warning 5: bad pointer");
    EXPECT_EXIT(
        {
            report_set_printers(2, note_exit_printer, nullptr, nullptr, nullptr);
            report_failure(6, 0, 3, "odd\n");
        },
        testing::ExitedWithCode(3), "Note 6: odd");
}

TEST_F(ReportTest, ModesRouteReports)
{
    struct Case {
        int mode;
        // Whether a message hook is installed. Without one, modes 0 and 1 both fall back to a
        // single call of the printer.
        bool hook;
        size_t messages;
        size_t printed;
    };
    const Case cases[] = {
        {0, true, 1, 0},                     // message system only
        {1, true, 1, 1},                     // message system, then the printer
        {2, true, 0, 1},                     // printer only
        {3, true, 0, 0},                     // unknown modes are silent
        {-1, true, 0, 0}, {0, false, 0, 1},  // no message system yet: the printer stands in
        {1, false, 0, 1},                    // ... once, not twice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The cases share the global lists, so each must start from empty ones for its counts to
        // be right.
        clear();
        report_set_printers(c.mode, recording_printer, nullptr, nullptr, nullptr);
        if (c.hook)
            report_set_message_hook(recording_message);
        report_failure(23, 2, -1, "Unable to change to directory path \"%s\".\n", "/x");
        ASSERT_EQ(g_messages.size(), c.messages);
        ASSERT_EQ(g_printed.size(), c.printed);
        const std::string text = "Unable to change to directory path \"/x\".\n";
        if (c.messages != 0) {
            EXPECT_EQ(g_messages[0].number, 23);
            EXPECT_EQ(g_messages[0].flags, 2);
            EXPECT_EQ(g_messages[0].text, text);
        }
        if (c.printed != 0) {
            EXPECT_EQ(g_printed[0].number, 23);
            EXPECT_EQ(g_printed[0].flags, 2);
            EXPECT_EQ(g_printed[0].exit_status, -1);
            EXPECT_EQ(g_printed[0].text, text);
        }
        EXPECT_EQ(report_current_format(), nullptr);
    }
}

TEST_F(ReportTest, ModeZeroSetsDefaultPrintersAndSendsOnlyToMessageSystem)
{
    // Puts in a printer that is not the default, so the checks below show that mode 0 really
    // replaces it.
    report_set_printers(2, recording_printer, nullptr, nullptr, nullptr);
    report_set_printers(0, nullptr, nullptr, nullptr, nullptr);
    report_set_message_hook(recording_message);
    EXPECT_EQ(report_mode(), 0);
    EXPECT_EQ(report_error_printer(), &default_error_printer);
    EXPECT_EQ(report_plain_error_printer(), &default_plain_error_printer);
    EXPECT_EQ(report_warning_printer(), &default_warning_printer);
    EXPECT_EQ(report_note_printer(), &default_note_printer);
    testing::internal::CaptureStderr();
    // The exit status is 9, yet the test continues: in mode 0 with a hook the report does not
    // reach a printer, and the process is not ended.
    report_failure(3, 0, 9, "System call '%s%s' failed.\n", "fopen ", "P");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].text, "System call 'fopen P' failed.\n");
}

TEST_F(ReportTest, ReportKeepsErrno)
{
    report_set_printers(2, recording_printer, nullptr, nullptr, nullptr);
    // Set right before the report, since the value must survive the formatting and allocation done
    // during it.
    errno = ENOENT;
    report_failure(1, 0, -1, "x\n");
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(ReportTest, CurrentFormatIsSetDuringTheReport)
{
    // Static, because the lambda below must capture nothing to become a function pointer; the
    // leading + forces that conversion.
    static const char* seen = nullptr;
    report_set_printers(
        2, +[](int, int, int, const char*, va_list) { seen = report_current_format(); }, nullptr, nullptr,
        nullptr);
    const char* format = "abc %d\n";
    report_failure(1, 0, -1, format, 1);
    // Compares addresses, not text: the current format must be the very pointer passed in.
    EXPECT_EQ(seen, format);
    EXPECT_EQ(report_current_format(), nullptr);
    EXPECT_EQ(report_set_current_format("k"), std::string("k"));
}

TEST_F(ReportTest, ViaPrinterIgnoresNullFormat)
{
    report_set_printers(2, recording_printer, nullptr, nullptr, nullptr);
    report_via_printer(1, 0, -1, nullptr);
    // The first argument is the format here, so this checks null on a second way to the printer.
    report_plain_error_printer()(nullptr, 0);
    EXPECT_TRUE(g_printed.empty());
}

TEST_F(ReportTest, PlainErrorPrinterForwardsAsNumberOne)
{
    report_set_printers(2, recording_printer, nullptr, nullptr, nullptr);
    // Takes only the format and flags before the values, so the report number 1 and the exit
    // status -1 are filled in on the way.
    report_plain_error_printer()("bad %s %d\n", 0x40, "thing", 7);
    ASSERT_EQ(g_printed.size(), 1u);
    EXPECT_EQ(g_printed[0].number, 1);
    EXPECT_EQ(g_printed[0].flags, 0x40);
    EXPECT_EQ(g_printed[0].exit_status, -1);
    EXPECT_EQ(g_printed[0].text, "bad thing 7\n");
}

TEST_F(ReportTest, DefaultWarningAndNotePrintersWriteStderr)
{
    testing::internal::CaptureStderr();
    int w = report_warning_printer()(5, "careful %s\n", "now");
    int n = report_note_printer()("fyi %d\n", 12);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning 1: careful now\nNote 1: fyi 12\n");
    // "careful now" and its newline make 12 characters, and "fyi 12" with its newline makes 7.
    EXPECT_EQ(w, 12);  // the text part only, without the label
    EXPECT_EQ(n, 7);
}

TEST_F(ReportTest, WarningPrinterForwardsToReplacedErrorPrinter)
{
    report_set_printers(2, recording_printer, nullptr, nullptr, nullptr);
    testing::internal::CaptureStderr();
    // With the error printer replaced, the warning goes there and not to stderr. The 3 is not
    // passed on, as the recorded flags are 0, but the text length is still returned.
    int w = report_warning_printer()(3, "careful %s\n", "now");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(g_printed.size(), 1u);
    EXPECT_EQ(g_printed[0].number, 1);
    EXPECT_EQ(g_printed[0].flags, 0);
    EXPECT_EQ(g_printed[0].exit_status, -1);
    EXPECT_EQ(g_printed[0].text, "careful now\n");
    EXPECT_EQ(w, 12);
}

TEST_F(ReportTest, MessagePrintersLeaveModeAndErrorPrinter)
{
    report_set_printers(1, recording_printer, nullptr, nullptr, nullptr);
    report_set_message_printers(nullptr, nullptr, counting_note);
    EXPECT_EQ(report_mode(), 1);
    EXPECT_EQ(report_error_printer(), &recording_printer);
    EXPECT_EQ(report_note_printer()("x"), 1);
    // Null puts the default back and does not keep the printer set before.
    report_set_message_printers(nullptr, nullptr, nullptr);
    EXPECT_EQ(report_note_printer(), &default_note_printer);
}

TEST_F(ReportTest, ProcessEndSeamLetsExitPathReturn)
{
    report_set_process_end(recording_end);
    testing::internal::CaptureStderr();
    // The line is written first and then the status goes to recording_end, which returns, so
    // report_failure returns as well.
    report_failure(4, 257, 9, "Memory allocation of %lu bytes failed\n", 10ul);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error 4: Memory allocation of 10 bytes failed\n");
    EXPECT_EQ(g_ended, std::vector<int>{9});
}

// ---- exit state ----

int g_hook_calls = 0;
// Calls msgExit from inside the hook, which would recurse without end if the hook were still
// installed while it runs.
void reentrant_hook(int status)
{
    ++g_hook_calls;
    msgExit(status);
}

TEST_F(ReportTest, ExitHookRunsOnceEvenWhenItCallsExit)
{
    g_hook_calls = 0;
    // The 0 keeps msgExit from ending the process, so its effect on the hook can be checked here.
    msgSetExitHandler(0, reentrant_hook);
    msgExit(3);
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_EQ(report_exit_hook(), nullptr);
    // The hook was removed by the first call, so this one finds none and the count stays 1.
    msgExit(3);
    EXPECT_EQ(g_hook_calls, 1);
}

TEST_F(ReportTest, ExitEndsProcessWhenEnabled)
{
    report_set_process_end(recording_end);
    // Any value other than 0 enables the exit and is reported as 1.
    msgSetExitHandler(5, nullptr);
    EXPECT_EQ(report_exit_enabled(), 1);
    report_exit(2);
    msgSetExitHandler(0, nullptr);
    // Exit is disabled again and no hook is set, so nothing is added and the list keeps the single
    // 2 from report_exit.
    msgExit(2);
    EXPECT_EQ(g_ended, std::vector<int>{2});
    EXPECT_EXIT(
        {
            report_set_process_end(nullptr);
            msgSetExitHandler(1, nullptr);
            report_exit(100);
        },
        testing::ExitedWithCode(100), "");
}

// ---- bit helpers ----

TEST(ReportBits, Table)
{
    struct Case {
        uint32_t word;
        int lowest;
        int highest;
        uint32_t value;
    };
    // Zero has no set bit, so the results lie just outside the range 0 to 31: 32 for the lowest
    // and -1 for the highest. 0x50 has bits 4 and 6 set, and the value of the highest is 0x40.
    const Case cases[] = {
        {0, 32, -1, 0},
        {1, 0, 0, 1},
        {3, 0, 1, 2},
        {0x50, 4, 6, 0x40},
        {0x80000000u, 31, 31, 0x80000000u},
        {0xFFFFFFFFu, 0, 31, 0x80000000u},
        {0x00010000u, 16, 16, 0x00010000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(lowest_set_bit(c.word), c.lowest);
        EXPECT_EQ(highest_set_bit(c.word), c.highest);
        EXPECT_EQ(highest_bit_value(c.word), c.value);
    }
}

}  // namespace
