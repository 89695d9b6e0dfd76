// Command-log bytes, roll-over, warnings, progress phases, throttle, interrupt, clock
// and the trace file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsm/fsm_log.h"
#include "fsm/fsm_trap.h"

namespace fs = std::filesystem;

namespace {

// Milliseconds, moved by hand. Time stands still unless a test adds to it, so throttle and
// elapsed-time results are exact rather than dependent on machine speed.
int64_t g_now = 0;
int64_t fake_clock() { return g_now; }

// Turns each host callback into one string joined with '|', so a test can compare whole calls,
// their order and their number in a single expectation.
struct Recorder : FsmLogHost {
    std::vector<std::string> messages;
    std::vector<std::string> progress;
    void messageOutput(const char* id, const char* text) override
    {
        messages.push_back(std::string(id) + "|" + text);
    }
    void progressNotify(int step, double percent, const char* path) override
    {
        char buf[256];
        std::snprintf(buf, sizeof buf, "%d|%.3f|%s", step, percent, path);
        progress.emplace_back(buf);
    }
};

// Binary mode keeps bytes such as 0x01 and newlines as written. A file that cannot be opened also
// gives an empty string, so an empty result alone does not prove that the file exists.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class FsmLogTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        // The current log, roll-over counter and clock are set through free functions and outlive
        // any one CommandLog, so both ends of a test reset them. The fake clock goes in after the
        // reset.
        FsmLog_reset();
        g_now = 1000;
        FsmLog_set_clock(fake_clock);
        // Process id plus test name keeps directories apart when several test processes run at
        // once.
        dir = fs::temp_directory_path() / ("fsmlog_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        FsmLog_reset();
        // With an error_code, remove_all reports a failed clean-up there instead of throwing out
        // of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

TEST_F(FsmLogTest, RecordBytes)
{
    CommandLog log;
    Recorder host;
    log.widget = &host;
    const std::string path = (dir / "cmd.log").string();
    ASSERT_TRUE(CommandLog_open(&log, path.c_str()));
    FsmLog_set_current(&log);
    // Started at 1000 ms. The later step of 1500 ms is what the timed lines print as 1.50 seconds.
    FsmLog_timer_start(10);
    const char* cmd1[] = {"fsm", "new", "a b"};
    // With false the words are written bare, as a command line, and the word with a space gets
    // braces. With true, as for cmd2, the line becomes a "#CMD" remark.
    FsmLog_command(3, cmd1, false);
    // The newline inside the result is stored as 0x01, which keeps a result on one line of the
    // log.
    FsmLog_result("R", "x\ny");
    const char* cmd2[] = {"readfile", "m.fsm"};
    FsmLog_command(2, cmd2, true);
    FsmLog_result("ERR", "bad fsm zz ");
    FsmLog_warning(80, "event %s will hide existing event %s", "stroke-1", "stroke-ne-1");
    FsmLog_comment(" * Current fsm is %s %s", "a", "");
    g_now += 1500;
    // Timed text fills a column of exactly 70 characters: 75 x's are cut to 70, and "short" is
    // padded with 65 blanks, so the seconds line up.
    FsmLog_timed("%s", std::string(75, 'x').c_str());
    FsmLog_timed("short");
    // Without a current log there is no route to the file or to the host. The single entry
    // expected in host.messages shows that "late" reached neither.
    FsmLog_set_current(nullptr);
    FsmLog_warning(1, "late");
    FsmLog_comment("not logged");
    const std::string expected =
        "fsm new {a b}\n"
        "#R x\x01y\n"
        "#CMD readfile m.fsm\n"
        "#ERR bad fsm zz \n"
        "#W80 event stroke-1 will hide existing event stroke-ne-1\n"
        "#  * Current fsm is a \n"
        "# " +
        std::string(70, 'x') +
        "  1.50\n"
        "# short" +
        std::string(65, ' ') + "  1.50\n";
    // The log is still open here, so this also requires each write to have reached the file
    // without a close.
    EXPECT_EQ(slurp(path), expected);
    EXPECT_EQ(host.messages,
              std::vector<std::string>{"W80|event stroke-1 will hide existing event stroke-ne-1"});
}

TEST_F(FsmLogTest, WarningWithClosedLogStillReachesHost)
{
    CommandLog log;
    Recorder host;
    log.widget = &host;
    FsmLog_set_current(&log);
    // The host is found through the current log's widget, not through its file. The number is
    // padded to two digits, so 7 gives W07.
    FsmLog_warning(7, "n=%d", 3);
    EXPECT_EQ(host.messages, std::vector<std::string>{"W07|n=3"});
}

TEST_F(FsmLogTest, OpenFailureAnswersFalse)
{
    CommandLog log;
    EXPECT_FALSE(CommandLog_open(&log, (dir / "missing" / "cmd.log").string().c_str()));
    EXPECT_EQ(log.file, nullptr);
    FsmLog_set_current(&log);
    FsmLog_comment("nothing");  // no file: nothing, no crash
}

TEST_F(FsmLogTest, RollOverNames)
{
    FsmLog_set_rollover_bytes(10);
    CommandLog log;
    const std::string base = (dir / "cmd.log").string();
    ASSERT_TRUE(CommandLog_open(&log, base.c_str()));
    FsmLog_set_current(&log);
    for (int i = 1; i <= 12; ++i)
        FsmLog_comment("line %d", i);
    // A write that takes the file past 10 bytes rolls the log over.
    EXPECT_EQ(slurp(base), "# line 1\n# line 2\n");
    EXPECT_EQ(slurp(base + "0"), "# line 3\n# line 4\n");
    EXPECT_EQ(slurp(base + "1"), "# line 5\n# line 6\n");
    // "# line 11\n" is exactly 10 bytes: not past the size, so line 12 joins it.
    EXPECT_EQ(slurp(base + "4"), "# line 11\n# line 12\n");
    EXPECT_EQ(log.name, base + "5");
    EXPECT_EQ(slurp(base + "5"), "");
    EXPECT_FALSE(fs::exists(base + "6"));
    // Command lines are not counted towards the size.
    FsmLog_set_rollover_bytes(0);
    const char* words[] = {"cmd"};
    FsmLog_command(1, words, false);
    EXPECT_EQ(log.name, base + "5");
}

TEST_F(FsmLogTest, RollOverCounterIsProcessWideUpToTen)
{
    // "# x\n" is 4 bytes, so every comment rolls over: 11 comments use up the suffixes 0 to 10.
    FsmLog_set_rollover_bytes(1);
    CommandLog log;
    const std::string base = (dir / "cmd.log").string();
    ASSERT_TRUE(CommandLog_open(&log, base.c_str()));
    FsmLog_set_current(&log);
    for (int i = 0; i < 11; ++i)
        FsmLog_comment("x");
    EXPECT_EQ(log.name, base + "10");
    CommandLog other;
    const std::string second = (dir / "other.log").string();
    ASSERT_TRUE(CommandLog_open(&other, second.c_str()));
    FsmLog_set_current(&other);
    FsmLog_comment("y");
    // The second log continues with 11 instead of starting at 0, because the counter does not
    // belong to a single CommandLog.
    EXPECT_EQ(other.name, second + "11");
}

TEST_F(FsmLogTest, DestroyForgetsCurrentLog)
{
    CommandLog log;
    ASSERT_TRUE(CommandLog_open(&log, (dir / "a.log").string().c_str()));
    FsmLog_set_current(&log);
    // The current-log pointer must be dropped too, or later log calls would use a destroyed log.
    CommandLog_destroy(&log);
    EXPECT_EQ(FsmLog_current(), nullptr);
    EXPECT_EQ(log.file, nullptr);
    EXPECT_TRUE(log.name.empty());
}

TEST_F(FsmLogTest, ProgressPathsAndThrottle)
{
    CommandLog log;
    Recorder host;
    log.widget = &host;
    FsmLog_set_current(&log);
    FsmLog_pbar_begin(1);
    FsmLog_pbar_push("generation", 1, 1);
    FsmLog_pbar_push("placement-phase", 0.5, 1);
    g_now += 100;
    // Popping moves progress to the end of the phase, here 0.5, and reports it. Names are cut to
    // 10 characters, so "placement-phase" shows as "placement-". The answer 0 means no interrupt
    // is pending.
    EXPECT_EQ(FsmLog_pbar_pop_update(), 0);
    g_now += 50;  // throttled: under 100 ms since the last report
    FsmLog_pbar_update("wires", 0.75, 1);
    g_now += 100;
    EXPECT_EQ(FsmLog_pbar_pop_update(), 0);
    // The closing report, step -1 with an empty path, is not throttled: it arrives although the
    // clock has not moved since the previous report.
    EXPECT_EQ(FsmLog_pbar_end(), 0);
    EXPECT_EQ(host.progress, (std::vector<std::string>{"1|50.000|generation.placement-",
                                                       "2|100.000|generation", "-1|0.000|"}));
}

TEST_F(FsmLogTest, SeventeenPhasesAndMute)
{
    CommandLog log;
    Recorder host;
    log.widget = &host;
    FsmLog_set_current(&log);
    FsmLog_pbar_begin(1);
    const char* names[17] = {"p00", "p01", "p02", "p03", "p04", "p05", "p06", "p07", "p08",
                             "p09", "p10", "p11", "p12", "p13", "p14", "p15", "p16"};
    for (const char* n : names)
        FsmLog_pbar_push(n, 1, 1);
    EXPECT_EQ(FsmLog_pbar_depth(), 17);
    g_now += 1000;
    FsmLog_pbar_pop_update();  // the 17th: counted, not stored, no report
    EXPECT_TRUE(host.progress.empty());
    EXPECT_EQ(FsmLog_pbar_depth(), 16);
    FsmLog_pbar_pop_update();  // the 16th reports with the whole path
    ASSERT_EQ(host.progress.size(), 1u);
    // The leading 1 counts reports, not depth: 16 phases were open at this point.
    EXPECT_EQ(host.progress[0], "1|100.000|p00.p01.p02.p03.p04.p05.p06.p07.p08.p09.p10.p11.p12.p13.p14.p15");
    FsmLog_pbar_mute();  // mutes p14 and what opens inside it
    FsmLog_pbar_push("inner", 1, 1);
    // Moves well past the throttle time, so only the mute can explain why the next two pops stay
    // silent.
    g_now += 1000;
    FsmLog_pbar_pop_update();
    FsmLog_pbar_pop_update();
    EXPECT_EQ(host.progress.size(), 1u);
}

TEST_F(FsmLogTest, LongPathStopsAt113)
{
    CommandLog log;
    Recorder host;
    log.widget = &host;
    FsmLog_set_current(&log);
    FsmLog_pbar_begin(1);
    // Uncut by the limit, 16 names of 10 characters would give a path of 175. Ten names with dots
    // make 110 and an eleventh is still added, but no twelfth.
    for (int i = 0; i < 16; ++i)
        FsmLog_pbar_push("abcdefghijklmnop", 1, 1);
    g_now += 1000;
    FsmLog_pbar_pop_update();
    ASSERT_EQ(host.progress.size(), 1u);
    // 11 names of 10 characters and a dot make 121 characters, the last dot removed.
    const std::string path = host.progress[0].substr(host.progress[0].rfind('|') + 1);
    EXPECT_EQ(path.size(), 120u);
}

TEST_F(FsmLogTest, InterruptReachesNextReportAndEnd)
{
    FsmLog_pbar_begin(1);
    FsmLog_pbar_push("layout", 1, 1);
    FsmLog_pbar_push("inner", 0.5, 1);
    double percent = -1;
    // This 1 is not the interrupt flag, since nothing has been requested yet. Passing 1 as the
    // first argument, as below, is what requests the interrupt.
    EXPECT_EQ(FsmLog_pbar_query(0, &percent), 1);
    EXPECT_EQ(percent, 0);
    FsmLog_pbar_query(1, nullptr);
    EXPECT_EQ(FsmLog_pbar_pop_update(), 1);
    EXPECT_EQ(FsmLog_pbar_update("x", 1, 1), 1);
    EXPECT_EQ(FsmLog_pbar_end(), 1);
    // The interrupt can still be read after the run has ended. A new run that is not interrupted
    // leaves it at 0.
    EXPECT_EQ(FsmLog_pbar_latched(), 1);
    FsmLog_pbar_begin(1);
    EXPECT_EQ(FsmLog_pbar_query(0, nullptr), 1);
    EXPECT_EQ(FsmLog_pbar_end(), 0);
    EXPECT_EQ(FsmLog_pbar_latched(), 0);
}

TEST_F(FsmLogTest, PushScalesAndPullsBack)
{
    FsmLog_pbar_begin(1);
    FsmLog_pbar_push("a", 0.8, 1);
    g_now += 200;
    FsmLog_pbar_pop_update();
    double percent = 0;
    FsmLog_pbar_query(0, &percent);
    EXPECT_DOUBLE_EQ(percent, 80);
    // An end below the progress pulls it back to 90% of that end.
    FsmLog_pbar_push("b", 0.5, 1);
    FsmLog_pbar_query(0, &percent);
    EXPECT_DOUBLE_EQ(percent, 45);
    FsmLog_pbar_push("c", 1, 0.5);  // end 0.5 scaled towards the progress 0.45
    g_now += 200;
    FsmLog_pbar_pop_update();
    FsmLog_pbar_query(0, &percent);
    // Phase c lies inside b, so its end of 1 means 0.5 overall. The scale 0.5 goes half of the way
    // there from 0.45: 0.45 + 0.05 * 0.5 = 0.475.
    EXPECT_DOUBLE_EQ(percent, 47.5);
    // Inactive: pushes and pops do nothing.
    FsmLog_pbar_begin(0);
    FsmLog_pbar_push("z", 1, 1);
    // Phase b was never popped, yet the depth reads 0 after the inactive begin.
    EXPECT_EQ(FsmLog_pbar_depth(), 0);
}

TEST_F(FsmLogTest, CommandClock)
{
    // The limit is given in seconds. As milliseconds it no longer fits in 32 bits, and a wrapped
    // value could make the timer look expired at once.
    FsmLog_timer_start(10000000);  // 10^10 ms must not wrap
    EXPECT_EQ(FsmLog_start_time(), 1000);
    g_now += 2000;
    EXPECT_EQ(FsmLog_elapsed(), 2000);
    EXPECT_FALSE(FsmLog_timer_expired());
    EXPECT_FALSE(FsmLog_timer_fifth());
    FsmLog_timer_start(5);
    g_now += 1000;
    EXPECT_FALSE(FsmLog_timer_fifth());  // start + 1000 is not below now
    g_now += 1;
    EXPECT_TRUE(FsmLog_timer_fifth());
    // Now exactly start + 5000. Like the fifth, the full limit counts as passed only one
    // millisecond later.
    g_now += 3999;
    EXPECT_FALSE(FsmLog_timer_expired());
    g_now += 1;
    EXPECT_TRUE(FsmLog_timer_expired());
}

TEST_F(FsmLogTest, TraceFile)
{
    const std::string trace = (dir / "dump.out").string();
    FsmLog_set_trace_path(trace.c_str());
    FsmLog_trace("dropped %d\n", 1);  // opens the file, but no core is entered
    CommandLog log;
    FsmLog_set_current(&log);
    // A current log is enough for tracing, even one that was never opened. The text is written
    // without a "# " prefix.
    FsmLog_trace("kept %d\n", 2);
    EXPECT_EQ(slurp(trace), "kept 2\n");
    // A new path takes effect at the next trace call. Its directory does not exist, so the open
    // fails and the reason goes to stderr.
    FsmLog_set_trace_path((dir / "none" / "dump.out").string().c_str());
    testing::internal::CaptureStderr();
    FsmLog_trace("lost\n");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("dump.out: No such file or directory"), std::string::npos) << err;
}

TEST(FsmTrapTest, FatalDetailAndThrow)
{
    {
        // The trap lasts as long as this object. The inner braces end it before the checks for the
        // state without a trap.
        FsmTrapScope trap;
        try {
            FsmLog_fatal("bad state %s", "s1");
        } catch (const FsmTrapError&) {
        }
        EXPECT_STREQ(FsmLog_trap_message(), "bad state s1");
        FsmLog_detail("level %d", 3);
        EXPECT_STREQ(FsmLog_trap_message(), "bad state s1 {level 3}");
        // Throws again with the collected message, which it leaves unchanged.
        EXPECT_THROW(FsmLog_throw(), FsmTrapError);
        EXPECT_STREQ(FsmLog_trap_message(), "bad state s1 {level 3}");
        // Details stop at the end of the 10,000-byte buffer.
        const std::string big(6000, 'd');
        FsmLog_detail("%s", big.c_str());
        FsmLog_detail("%s", big.c_str());
        EXPECT_EQ(std::string(FsmLog_trap_message()).size(), fsm_trap_buffer_size - 1);
    }
    EXPECT_EQ(FsmLog_trap_is_set(), 0);
    FsmLog_throw();  // no trap: nothing
    FsmLog_detail("ignored");
}

// The empty pattern matches any stderr output, so only the death of the child process is checked.
TEST(FsmTrapDeathTest, FatalWithoutTrapAborts) { EXPECT_DEATH(FsmLog_fatal("no trap"), ""); }

}  // namespace
