// Diagnostic log: switch, file name, stamps, line form and the Tcl command.
#include "types/diaglog.h"

#include <gtest/gtest.h>
#include <tcl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Writes real log files into a scratch directory and compares the lines read back, with clock
// readings supplied by the test where stamps matter. The log takes its settings from environment
// variables at the first call and keeps them, so a test sets the variables first and calls
// diagnostic_log_reset to have them read again. Environment, program name and clock are shared by
// the whole process, and the fixture therefore puts them back around each test. The last test
// drives the same log through its Tcl command.
struct FakeClock {
    static inline std::vector<DiagClockTime> ticks;
    static inline size_t next = 0;
    // Once the readings run out, the last one repeats. ticks must not be empty, as size() - 1
    // would then wrap around; tests set ticks and next before they install the clock.
    static void read(DiagClockTime* now) { *now = ticks[next < ticks.size() ? next++ : ticks.size() - 1]; }
};

class DiagLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("diaglog_" + std::to_string(getpid()));
        fs::create_directories(dir_);
        // Values inherited from the calling shell would otherwise switch the log on or change the
        // file name.
        unsetenv("DEBUG_PREFIX");
        unsetenv("SGE_TASK_ID");
        unsetenv("DEBUG_FILE_MODE");
        diagnostic_log_set_program("prog");
        diagnostic_log_set_clock(nullptr);
        diagnostic_log_reset();
    }
    void TearDown() override
    {
        diagnostic_log_reset();
        diagnostic_log_set_clock(nullptr);
        diagnostic_log_set_program(nullptr);
        unsetenv("DEBUG_PREFIX");
        unsetenv("DEBUG_FILE_MODE");
        fs::remove_all(dir_);
    }
    std::string prefix() const { return dir_.string() + "/x_"; }
    // Has to name the same file as the log itself: "prog" is set in SetUp, and "0" is the task
    // part while SGE_TASK_ID is unset.
    std::string logPath() const { return diagnostic_log_file_name(prefix().c_str(), "prog", "0", getpid()); }
    std::vector<std::string> lines() const
    {
        // A missing file gives no lines, so a test fails on its size check instead of reading a
        // bad index.
        std::ifstream in(logPath());
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    fs::path dir_;
};

TEST(DiagLogName, FileNameFromItsParts)
{
    struct Row {
        const char* prefix;
        const char* prog;
        const char* task;
        int pid;
        const char* want;
    };
    const Row rows[] = {
        {"/tmp/x_", "prog", "0", 42, "/tmp/x_prog_debug.tid-0.pid-42.log"},
        {"", "tclsh8.6", "17", 1, "tclsh8.6_debug.tid-17.pid-1.log"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(diagnostic_log_file_name(r.prefix, r.prog, r.task, r.pid), r.want);
    // Names far past the 200-character buffer of old are built whole.
    std::string longPrefix(500, 'p');
    EXPECT_EQ(diagnostic_log_file_name(longPrefix.c_str(), "a", "0", 3),
              longPrefix + "a_debug.tid-0.pid-3.log");
}

TEST_F(DiagLogTest, OffWithoutPrefixCreatesNothing)
{
    diagnostic_log("f.c", 1, "hello %d", 1);
    EXPECT_FALSE(diagnostic_log_enabled());
    EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(DiagLogTest, PrefixIsReadOnceAtFirstCall)
{
    diagnostic_log("f.c", 1, "before");
    // Comes too late: the call before it has already settled that there is no prefix, and only a
    // reset would make the log look again.
    setenv("DEBUG_PREFIX", prefix().c_str(), 1);
    diagnostic_log("f.c", 2, "after");
    EXPECT_FALSE(fs::exists(logPath()));
}

TEST_F(DiagLogTest, LineFormAndNewlines)
{
    setenv("DEBUG_PREFIX", prefix().c_str(), 1);
    // The 7200 seconds drop out of the stamp and 5 s plus 250 us remain: 5*1000000 + 250 =
    // 5000250, right-aligned in eight columns.
    FakeClock::ticks = {{7200 + 5, 250}};
    FakeClock::next = 0;
    diagnostic_log_set_clock(FakeClock::read);
    diagnostic_log("src/a.cpp", 12, "a\nb %s", "c");
    auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    // The line break in the message is written as a backslash and an 'n', which keeps one record
    // on one line.
    EXPECT_EQ(got[0], " 5000250.0:src/a.cpp:12: a\\nb c");
}

TEST_F(DiagLogTest, LongMessagesAreCut)
{
    setenv("DEBUG_PREFIX", prefix().c_str(), 1);
    diagnostic_log("f", 1, "%s", std::string(5000, 'y').c_str());
    auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    // The first ": " is the one before the message, since the colons after the stamp and the file
    // name have no blank behind them. Of the 5000 characters, 3999 are kept.
    EXPECT_EQ(got[0].substr(got[0].find(": ") + 2), std::string(3999, 'y'));
}

TEST_F(DiagLogTest, RepeatLetterCountsStampsThatDoNotAdvance)
{
    setenv("DEBUG_PREFIX", prefix().c_str(), 1);
    // Same microsecond twice, then later, then a clock that steps back.
    FakeClock::ticks = {{3600, 10}, {3600, 10}, {3600, 11}, {3600, 5}, {3600, 5}};
    FakeClock::next = 0;
    diagnostic_log_set_clock(FakeClock::read);
    for (int i = 0; i < 5; ++i)
        diagnostic_log("f", i, "m");
    // A reading that is not later than the one before raises the letter: 10 gives 0, 10 again 1,
    // 11 is later and gives 0, 5 steps back and gives 1, 5 again 2. The number shown is still the
    // actual reading.
    const char* want[] = {"      10.0", "      10.1", "      11.0", "       5.1", "       5.2"};
    auto got = lines();
    ASSERT_EQ(got.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(got[i].substr(0, got[i].find(':')), want[i]) << i;
}

TEST_F(DiagLogTest, RepeatLetterWrapsAfter32)
{
    setenv("DEBUG_PREFIX", prefix().c_str(), 1);
    // A single reading is enough, as the fake clock repeats its last one.
    FakeClock::ticks = {{3600, 1}};
    FakeClock::next = 0;
    diagnostic_log_set_clock(FakeClock::read);
    std::string letters;
    // Index 9 is the letter: eight columns of number, then the '.'. The 34 stamps use up the 32
    // letters 0-9 and A-V and start again with "01".
    for (int i = 0; i < 34; ++i)
        letters += diagnostic_timestamp()[9];
    EXPECT_EQ(letters, "0123456789ABCDEFGHIJKLMNOPQRSTUV01");
}

TEST_F(DiagLogTest, ModeWTruncatesAndModeAAppends)
{
    setenv("DEBUG_PREFIX", prefix().c_str(), 1);
    {
        // The unnamed stream closes at the end of the statement, so the old line is on disk before
        // the log opens the file.
        std::ofstream(logPath()) << "old\n";
    }
    diagnostic_log("f", 1, "one");
    diagnostic_log("f", 2, "two");
    // Two lines, not three or one: the first record removed "old", and the second did not remove
    // the first.
    EXPECT_EQ(lines().size(), 2u);

    // Needed for the new mode to be read.
    diagnostic_log_reset();
    setenv("DEBUG_FILE_MODE", "a", 1);
    diagnostic_log("f", 3, "three");
    // Closed after the record: removing the file and writing again makes a new one.
    fs::remove(logPath());
    diagnostic_log("f", 4, "four");
    // Had the log kept the file open, "four" would have gone into the removed file and nothing
    // would be found under the name.
    auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("four"), std::string::npos);
}

TEST_F(DiagLogTest, UnopenableFileIsReportedAndRetried)
{
    setenv("DEBUG_PREFIX", (dir_.string() + "/missing/").c_str(), 1);
    testing::internal::CaptureStderr();
    diagnostic_log("f", 1, "lost");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("diagnostic_logging: "), std::string::npos);
    EXPECT_NE(err.find("file=" + dir_.string() + "/missing/prog_debug"), std::string::npos);
    fs::create_directories(dir_ / "missing");
    // No reset in between: a failed open does not switch the log off, and the next record tries
    // again.
    diagnostic_log("f", 2, "kept");
    EXPECT_TRUE(
        fs::exists(diagnostic_log_file_name((dir_.string() + "/missing/").c_str(), "prog", "0", getpid())));
}

struct TclCase {
    const char* script;
    int code;
    const char* result;  // prefix of the result
};

TEST_F(DiagLogTest, TclCommand)
{
    Tcl_Interp* interp = Tcl_CreateInterp();
    diagnostic_log_init(interp);
    // Arguments are checked even while the log is off, so a bad line number is an error although
    // nothing would be written.
    const TclCase off[] = {
        {"log_diagnostic_msg a 1 text", TCL_OK, ""},
        {"log_diagnostic_msg f x m", TCL_ERROR, "expected integer but got \"x\""},
        {"log_diagnostic_msg f", TCL_ERROR,
         "wrong # args: should be \"log_diagnostic_msg f Usage: tarrow_debug_log file line args...\""},
    };
    for (const TclCase& c : off) {
        EXPECT_EQ(Tcl_Eval(interp, c.script), c.code) << c.script;
        // rfind with position 0 tests for a prefix. An empty expected result therefore matches any
        // result, and such a row checks the code alone.
        EXPECT_EQ(std::string(Tcl_GetStringResult(interp)).rfind(c.result, 0), 0u)
            << c.script << ": " << Tcl_GetStringResult(interp);
    }
    EXPECT_TRUE(fs::is_empty(dir_));

    setenv("DEBUG_PREFIX", prefix().c_str(), 1);
    // The calls above ran without a prefix and settled the log as off; the reset makes it read the
    // new one.
    diagnostic_log_reset();
    ASSERT_EQ(Tcl_Eval(interp, "log_diagnostic_msg tk.tcl 9 one {two three} four"), TCL_OK);
    auto got = lines();
    ASSERT_EQ(got.size(), 1u);
    // Cuts off the stamp, which comes from the real clock here. Tcl has removed the braces, and
    // the words are joined with single blanks.
    EXPECT_EQ(got[0].substr(got[0].find(':')), ":tk.tcl:9: one two three four");
    Tcl_DeleteInterp(interp);
}

}  // namespace
