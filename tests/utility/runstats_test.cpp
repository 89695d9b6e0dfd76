// Run statistics: the -stats grammar with its message texts, phases, the sampler with an
// injected probe, the reports, times, the echo and the summary file.
#include "utility/runstats.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/msg_counters.h"
#include "base/transcript.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_tools.h"
#include "platform/proc_stats.h"

namespace {

// Drives the run statistics through their public calls and compares the message reports and
// transcript text they produce. The fixture resets the message system and the statistics around
// each test, then routes reports into g_reports and transcript text into g_transcript. Clock,
// memory and process times can be replaced by a probe that reads g_now and g_procs, which makes
// elapsed times and sums exact. The sampler runs on its own thread, so its tests wait on a call
// counter before they go on.
std::vector<std::string> g_reports;
std::string g_transcript;

int recordReport(MsgRecord* record)
{
    // A std::string cannot be built from a null pointer, so a record without text is kept as an
    // empty string. That way the number of reports still matches the number of messages.
    g_reports.emplace_back(record->text.text ? record->text.text : "");
    return 0;
}

// Appends, because one report may arrive in several pieces and the tests compare the joined text.
void captureTranscript(const char* text) { g_transcript += text; }

class RunstatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The resets come first, since the handler and callback installed below belong to the
        // state they clear.
        msgSystemReset();
        msgTranscriptReset();
        runstatsResetForTests();
        msgSetToolTypeOnly(14);
        msgInitialize();
        msgPushHandler(recordReport, nullptr, nullptr);
        // Cleared after the message system is initialized, so that a test sees only what it causes
        // itself.
        g_reports.clear();
        g_transcript.clear();
        msgSetTranscriptStreamOnly(nullptr);
        msgSetTranscriptChosen(1);
        msgSetTranscriptCallback(captureTranscript);
    }
    void TearDown() override
    {
        // Statistics and message state are process-wide, so they are put back for whichever test
        // runs next.
        runstatsResetForTests();
        msgTranscriptReset();
        msgSystemReset();
    }
};

struct OptionCase {
    const char* text;
    // Return value of the parser: 1 when the whole option was accepted, 0 when some part of it
    // failed.
    int expected;
    const char* flags;  // time cmd msg perf dweq as digits
    std::vector<std::string> reports;
};

// Puts the five flags in the order of OptionCase::flags, one digit each. A flag can exceed 1:
// "time,perf+eor" gives "10020", as eor raises perf to 2.
std::string flagDigits()
{
    const RunstatsFlags* f = runstatsFlags();
    return std::to_string(f->time) + std::to_string(f->cmd) + std::to_string(f->msg) +
           std::to_string(f->perf) + std::to_string(f->dweq);
}

TEST_F(RunstatsTest, OptionGrammar)
{
    // A failing argument does not undo the others: "time,bogus,msg" returns 0 yet leaves "10100",
    // so both neighbours of the bad word took effect. Plain "-stats" sets the first three flags,
    // "all" adds perf but not dweq, and a misplaced sign on "all" or "none" is only a warning.
    const OptionCase cases[] = {
        {"-stats", 1, "11100", {}},
        {"-stats=all", 1, "11110", {}},
        {"-stats=all,none",
         0,
         "00000",
         {"** Error: (pellow-182) Conflicting arguments 'all' & 'none' specified for option '-stats'."}},
        {"-statsx",
         0,
         "00000",
         {"** Error: (pellow-182) Unrecognized arguments specified for option '-statsx'."}},
        {"-stats=time,perf+eor", 1, "10020", {}},
        {"-stats=perf+eor-eor", 1, "00010", {}},
        {"-stats=time+eor",
         0,
         "10000",
         {"** Error: (pellow-182) 'eor' mode can only be specified with 'perf' feature for -stats option."}},
        {"-stats=-none",
         1,
         "00000",
         {"** Warning: (pellow-182) '-' prefix is ignored for 'none' argument of option '-stats'."}},
        {"-stats=+all",
         1,
         "11110",
         {"** Warning: (pellow-182) '+' prefix is ignored for 'all' argument of option '-stats'."}},
        {"-stats=time,bogus,msg",
         0,
         "10100",
         {"** Error: (pellow-182) Unrecognized argument 'bogus' specified for option '-stats'."}},
        {"-stats=perf+verbose,verbose",
         0,
         "00010",
         {"** Error: (pellow-182) Both feature-specific and global verbose modes cannot be specified for "
          "-stats option."}},
        {"-stats=kb,perf+kb",
         0,
         "00010",
         {"** Error: (pellow-182) Both feature-specific and global modes cannot be specified for -stats "
          "option."}},
        {"-stats=perfverbose",
         0,
         "00010",
         {"** Error: (pellow-182) Unrecognized syntax for feature-specific mode specified for option "
          "-stats."}},
        {"-stats=perf+maxpot,perf+totmem",
         0,
         "00010",
         {"** Error: (pellow-182) -stats=perf+maxpot is only supported for sintow.",
          "** Error: (pellow-182) -stats=perf+totmem is only supported for sintow."}},
        {"-stats=perf+fast",
         0,
         "00010",
         {"** Error: (pellow-182) Unrecognized feature-specific mode specified for option -stats."}},
        {"-stats=dweq+verbose", 1, "00003", {}},
        {"-stats=all,-time,-cmd", 1, "00110", {}},
    };
    for (const OptionCase& c : cases) {
        // Flags add up over successive parses, so each row has to start from cleared state.
        runstatsResetForTests();
        g_reports.clear();
        EXPECT_EQ(runstatsParseOption(c.text, 0, 0), c.expected) << c.text;
        EXPECT_EQ(flagDigits(), c.flags) << c.text;
        std::vector<std::string> trimmed;
        for (std::string r : g_reports) {
            // The table holds bare message texts, so line ends are stripped before the comparison.
            while (!r.empty() && r.back() == '\n')
                r.pop_back();
            trimmed.push_back(r);
        }
        EXPECT_EQ(trimmed, c.reports) << c.text;
    }
}

TEST_F(RunstatsTest, ModeWords)
{
    EXPECT_EQ(runstatsParseOption("-stats=perf+verbose+kb-list", 0, 0), 1);
    // A mode attached to a feature stores that feature's bit plus the SINGLE marker. "+verbose"
    // and "+kb" therefore hold PERF, while "-list" keeps the marker with no feature bit.
    EXPECT_EQ(runstatsModes()->verbose, RUNSTATS_PERF | RUNSTATS_MODE_SINGLE);
    EXPECT_EQ(runstatsModes()->kb, RUNSTATS_PERF | RUNSTATS_MODE_SINGLE);
    EXPECT_EQ(runstatsModes()->list, RUNSTATS_MODE_SINGLE);
    runstatsResetForTests();
    EXPECT_EQ(runstatsParseOption("-stats=child,-kb", 0, 0), 1);
    // A mode standing alone applies to all features, hence the full mask with the GLOBAL marker.
    // With a minus, as in "-kb", the mask is gone but the marker stays.
    EXPECT_EQ(runstatsModes()->child, RUNSTATS_MODE_MASK | RUNSTATS_MODE_GLOBAL);
    EXPECT_EQ(runstatsModes()->kb, RUNSTATS_MODE_GLOBAL);
    // Quiet parsing reports nothing but still fails.
    g_reports.clear();
    EXPECT_EQ(runstatsParseOption("-stats=nonsense", 0, 1), 0);
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(RunstatsTest, IniValueComesFirst)
{
    // The second argument marks the text as coming from the ini file. It carries no "-stats="
    // prefix, errors name the variable instead of the option, and the option does not count as
    // seen.
    EXPECT_EQ(runstatsParseOption("perf,bogus", 1, 0), 0);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_NE(g_reports[0].find("'bogus' specified for 'Stats' tessarin.ini variable."), std::string::npos);
    EXPECT_FALSE(runstatsOptionSeen());
    runstatsResetForTests();
    runstatsParseOption("perf", 1, 0);
    g_reports.clear();
    EXPECT_EQ(runstatsParseOption("-stats=msg", 0, 0), 1);
    EXPECT_TRUE(runstatsOptionSeen());
    // perf from the ini value and msg from the command line are both on: the later parse adds to
    // the earlier one and does not bring in the defaults of a bare "-stats".
    EXPECT_EQ(flagDigits(), "00110");
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(RunstatsTest, ElapsedText)
{
    // 3725 is 1 * 3600 + 2 * 60 + 5. Minutes and seconds have two digits, while hours are neither
    // padded nor wrapped into days, so 360000 seconds read as 100 hours.
    EXPECT_STREQ(runstatsElapsedText(3725), "1:02:05");
    EXPECT_STREQ(runstatsElapsedText(0), "0:00:00");
    EXPECT_STREQ(runstatsElapsedText(59), "0:00:59");
    EXPECT_STREQ(runstatsElapsedText(360000), "100:00:00");
}

// Clock read by fakeNow(). Tests move it by hand, so no real time has to pass.
int64_t g_now = 0;
int64_t fakeNow() { return g_now; }

TEST_F(RunstatsTest, TimeReports)
{
    // The reports print local time, so the zone is fixed for the expected texts to hold on any
    // machine. tzset() makes the C library take up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    RunstatsProbe probe{};
    probe.now = fakeNow;
    runstatsSetProbe(&probe);
    g_now = 1700000000;  // 22:13:20 on Nov 14,2023
    EXPECT_EQ(runstatsTimeReport(1), 0);
    // 22:13:20 plus 1:02:05 gives the 23:15:25 expected below, and the end report also returns the
    // difference in seconds.
    g_now += 3725;
    EXPECT_EQ(runstatsTimeReport(0), 3725);
    EXPECT_EQ(g_transcript,
              "Start time: 22:13:20 on Nov 14,2023\n"
              "End time: 23:15:25 on Nov 14,2023, Elapsed time: 1:02:05\n");

    // Calendar text round trip; an inherited start time is not announced.
    runstatsResetForTests();
    runstatsSetProbe(&probe);
    g_now = 1700000000;
    runstatsTakeTime(1);
    std::string text = runstatsTimeText(1);
    // The fields follow struct tm: second 20, minute 13, hour 22, day 14, month 10 counted from 0,
    // year 123 counted from 1900, weekday 2 for Tuesday, day of year 317 counted from 0, and no
    // daylight saving.
    EXPECT_EQ(text, "20,13,22,14,10,123,2,317,0");
    runstatsResetForTests();
    runstatsSetProbe(&probe);
    EXPECT_EQ(runstatsSetTimeFromText(1, text.c_str()), 1);
    // Three fields instead of nine are refused, and the start time set just before survives, as
    // the elapsed 100 seconds show.
    EXPECT_EQ(runstatsSetTimeFromText(1, "1,2,3"), 0);
    g_now = 1700000100;
    g_transcript.clear();
    runstatsTakeTime(1);  // the inherited start stays
    EXPECT_EQ(runstatsElapsed(), 100);
    runstatsTimeReport(1);
    EXPECT_EQ(runstatsTimeReport(0), 100);
    EXPECT_EQ(g_transcript, "End time: 22:15:00 on Nov 14,2023, Elapsed time: 0:01:40\n");
    // An end report without a start report prints nothing.
    runstatsResetForTests();
    g_transcript.clear();
    EXPECT_EQ(runstatsTimeReport(0), 0);
    EXPECT_EQ(g_transcript, "");
    unsetenv("TZ");
    tzset();
}

// A fake process table for the sampler: pid -> sizes and times.
struct FakeProc {
    // Current and peak sizes differ in most entries, so a result reveals which of the two was
    // read.
    uint64_t vsz, rss, peakVsz, peakRss;
    double wall, user, kernel;
    // Makes both probe functions fail for this process, as if it had exited.
    bool gone;
};
// Indexed directly by pid, so a test may only let pids 0 to 3 reach the probes.
FakeProc g_procs[4];
// Atomic because the sampler thread raises it while the test thread polls it.
std::atomic<int> g_memoryCalls{0};

int fakeMemory(int pid, int peak, uint64_t* v, uint64_t* r)
{
    // Counted before the gone test, so failed calls advance the counter too.
    ++g_memoryCalls;
    const FakeProc& p = g_procs[pid];
    if (p.gone)
        return 1;
    *v = peak ? p.peakVsz : p.vsz;
    *r = peak ? p.peakRss : p.rss;
    return 0;
}

int fakeTimes(int pid, double* wall, double* cpu, double* user, double* kernel)
{
    const FakeProc& p = g_procs[pid];
    // A nonzero return means failure, and the outputs are then left unwritten.
    if (p.gone)
        return 1;
    *wall = p.wall;
    *user = p.user;
    *kernel = p.kernel;
    *cpu = p.user + p.kernel;
    return 0;
}

TEST_F(RunstatsTest, SamplerAndReports)
{
    g_procs[0] = {1000, 500, 1200, 600, 10.0, 2.0, 1.0, false};  // own process
    g_procs[1] = {3000, 700, 4000, 800, 5.0, 3.0, 0.5, false};
    g_procs[2] = {100, 50, 100, 50, 1.0, 0.25, 0.25, false};
    // Only memory and times are faked; the clock entry stays null because no time of day is
    // checked here.
    RunstatsProbe probe{fakeMemory, fakeTimes, nullptr};
    runstatsSetProbe(&probe);
    runstatsSetSamplerInterval(1);
    // Records the starting values of process 0 (wall 10, user 2, kernel 1), from which the totals
    // are later measured.
    runstatsPhaseStart(0);
    ASSERT_EQ(runstatsWatchProcess(1, 0), 1);
    EXPECT_TRUE(runstatsSamplerRunning());
    ASSERT_EQ(runstatsWatchProcess(2, 3), 1);
    // Kind 3 holds one process: the table is bounded and says so.
    EXPECT_EQ(runstatsWatchProcess(3, 3), 0);
    EXPECT_EQ(runstatsWatchProcess(3, 4), 0);
    EXPECT_EQ(runstatsWatchedCount(3), 1);
    // Waiting for 20 more probe calls, not for a fixed delay, ensures that the sampler has really
    // run before the processes are unwatched, however slow the machine is.
    int before = g_memoryCalls.load();
    while (g_memoryCalls.load() < before + 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    runstatsUnwatchProcess(1, 0);
    // The process of kind 3 is still watched, so the sampler must go on. It stops once the last
    // one is gone.
    EXPECT_TRUE(runstatsSamplerRunning());
    runstatsUnwatchProcess(999, 3);  // kind 3 finishes its newest whatever the handle
    EXPECT_FALSE(runstatsSamplerRunning());
    EXPECT_EQ(runstatsFinishedCount(), 2);

    // Moves the own process on by 2.0 s wall, 2.0 s user and 0.5 s kernel since the phase began.
    g_procs[0].wall = 12.0;
    g_procs[0].user = 4.0;
    g_procs[0].kernel = 1.5;
    runstatsParseOption("-stats=perf+verbose,child", 0, 0);
    g_transcript.clear();
    runstatsFinish(1);
    const RunstatsRecord* total = runstatsPhase(0);
    // Own 1000 + child 3000 + child 100 current virtual sizes.
    EXPECT_EQ(total->peakVsz, 4100u);
    // 500 + 700 + 50, the current resident sizes of the same three processes.
    EXPECT_EQ(total->peakRss, 1250u);
    // Wall time is the own process's alone, 12 - 10. The children ran alongside it and are not
    // added, unlike their CPU times below.
    EXPECT_DOUBLE_EQ(total->wall, 2.0);
    EXPECT_DOUBLE_EQ(total->user, 2.0 + 3.25);  // own 2.0 more, children 3.25
    EXPECT_DOUBLE_EQ(total->kernel, 0.5 + 0.75);
    // Builds one report line: the label padded to 70 columns, then a value that already carries
    // its own padding and unit.
    auto line = [](const std::string& label, const std::string& value) {
        char buf[200];
        std::snprintf(buf, sizeof buf, "%-70s %s\n", label.c_str(), value.c_str());
        return std::string(buf);
    };
    // Sizes are in Kb and switch to Mb from 1024 on: 4100 / 1024 is 4.00 Mb and 1250 / 1024 is
    // 1.22 Mb, while 100 stays in Kb. CPU time is 5.25 + 1.25 = 6.50 s, which over 2.00 s of wall
    // time gives 325 %. The child of kind 3 is listed before the one of kind 0.
    std::string expected =
        "\nMemory Statistics\n" + line("          : size of process (VSZ)", "      4.00 Mb") +
        line("          : active during the process (RSS)", "      1.22 Mb") + "Total Time\n" +
        line("     total: wall time", "      2.00 s") + line("     total: cpu time", "      6.50 s") +
        line("     total:    process time", "      5.25 s") +
        line("     total:    system time", "      1.25 s") +
        line("     total: cpu utilization", "    325.00 %") + "\n" + "\nSintow Child Process Statistics\n" +
        "\nlantry child pid: 2(1 of 1)" + "\nMemory Statistics\n" +
        line("          : size of process (VSZ)", "    100.00 Kb") +
        line("          : active during the process (RSS)", "     50.00 Kb") + "Total Time\n" +
        line("     total: wall time", "      1.00 s") + line("     total: cpu time", "      0.50 s") +
        line("     total:    process time", "      0.25 s") +
        line("     total:    system time", "      0.25 s") +
        line("     total: cpu utilization", "     50.00 %") + "\n" + "\nsintowk child pid: 1 (1 of 1)";
    // Compares the beginning only; the figures that follow the last child's heading are not
    // checked.
    EXPECT_EQ(g_transcript.substr(0, expected.size()), expected);
}

TEST_F(RunstatsTest, FailedSamplingAndUsage)
{
    g_procs[0] = {1000, 500, 1200, 600, 10.0, 2.0, 1.0, false};
    g_procs[1] = {3000, 700, 4096, 800, 5.0, 3.0, 0.5, false};
    RunstatsProbe probe{fakeMemory, fakeTimes, nullptr};
    runstatsSetProbe(&probe);
    // With so long an interval, later rounds happen only when the test calls runstatsSampleRound()
    // itself.
    runstatsSetSamplerInterval(60000);  // the thread's first round only
    // Read before the watch call, because that call starts the thread that raises the counter.
    int before = g_memoryCalls.load();
    ASSERT_EQ(runstatsWatchProcess(1, 1), 1);
    // The thread samples at once, then sleeps: wait for that round (three samples).
    while (g_memoryCalls.load() < before + 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    runstatsSampleRound();
    // The thread is asleep by now, so these plain fields change between rounds and not during one.
    g_procs[1].gone = true;
    // A value that must not show up: 9000 Kb would print as 8.79 Mb, while the 4096 seen before
    // the failure prints as 4.00 Mb.
    g_procs[1].peakVsz = 9000;
    runstatsSampleRound();
    g_procs[1].gone = false;
    runstatsSampleRound();  // failed once: no longer sampled
    // The usage handed over at the end outranks the probe: 7 s user plus 0.5 s system gives 7.50 s
    // where the fake times add up to 3.50 s, and a resident size of 900 replaces the sampled 800.
    struct rusage usage {};
    usage.ru_utime.tv_sec = 7;
    usage.ru_stime.tv_usec = 500000;
    usage.ru_maxrss = 900;
    runstatsUnwatchProcessUsage(1, 1, &usage);
    EXPECT_FALSE(runstatsSamplerRunning());
    runstatsParseOption("-stats=child", 0, 0);
    g_transcript.clear();
    runstatsPrintChildren();
    EXPECT_NE(g_transcript.find("\nsdf child pid: 1(1 of 1)"), std::string::npos);
    EXPECT_NE(g_transcript.find("4.00 Mb"), std::string::npos);    // peak before it failed
    EXPECT_NE(g_transcript.find("900.00 Kb"), std::string::npos);  // rusage's max RSS
    EXPECT_NE(g_transcript.find("      7.50 s"), std::string::npos);
}

TEST_F(RunstatsTest, KilobyteModeAndMemoryLabels)
{
    runstatsParseOption("-stats=perf+kb", 0, 0);
    runstatsPrintMemory("peak", 4, 2048, 1024);
    char a[200], b[200];
    // In kb mode the figures are not scaled, so 2048 stays 2048 Kb and does not become 2.00 Mb.
    // The 4 passed above is the indent before the colon.
    std::snprintf(a, sizeof a, "%-70s %10.0f %s\n", "    : peak size of process (VSZ)", 2048.0, "Kb");
    std::snprintf(b, sizeof b, "%-70s %10.0f %s\n", "    : peak active during the process (RSS)", 1024.0,
                  "Kb");
    EXPECT_EQ(g_transcript, std::string(a) + b);
    g_transcript.clear();
    runstatsPrintTimes("Phase", "x", 3, 0, 1.0, 0, 0);
    EXPECT_EQ(g_transcript.find("cpu utilization"), std::string::npos);
}

TEST_F(RunstatsTest, RealProcessSampling)
{
    PlatProcMemory m{};
    ASSERT_TRUE(plat_proc_memory(0, &m));
    // A peak can equal the current size but not be below it, so the comparison allows both.
    EXPECT_GE(m.vmPeak, m.vmSize);
    EXPECT_GE(m.vmHwm, m.vmRss);
    EXPECT_GT(m.vmRss, 0u);
    PlatProcTimes t{};
    ASSERT_TRUE(plat_proc_times(getpid(), &t));
    EXPECT_GE(t.wall, 0.0);
    // Far above the largest pid Linux hands out, so the lookup has to fail.
    EXPECT_FALSE(plat_proc_memory(999999999, &m));
    runstatsPhaseStart(1);
    runstatsPhaseStop(1);
    // No probe is set here, so the figures come from the real process and can only be tested for
    // being nonzero.
    EXPECT_GT(runstatsPhase(1)->peakVsz, 0u);
    EXPECT_EQ(runstatsPhase(3), nullptr);
}

TEST_F(RunstatsTest, CommandEcho)
{
    struct Case {
        std::vector<const char*> argv;
        const char* expected;
    };
    // Arguments with a blank or a plus sign are quoted, and for "-sintowargs=" only the part after
    // the equals sign is. "-port" vanishes together with its value, and "--", "-F=x" and
    // "-tessarin_quiet" vanish too. A final "-do" without a value is echoed as it stands. Each
    // echoed line ends in a blank before the newline.
    const Case cases[] = {
        {{"/bin/pellow", "-c", "work", "+define+X"}, "pellow -c work \"+define+X\" \n"},
        {{"sim", "-port", "99", "-do", "run 10", "-F=x", "-tessarin_quiet", "top"},
         "sim -do \"run 10\" top \n"},
        {{"sim", "-batch", "--", "-sintowargs=-O2 -g", "-noidl", "after"},
         "sim -batch -sintowargs=\"-O2 -g\" \n"},
        {{"sim", "a", "-x"}, ""},
        {{"sim", "-do"}, "sim -do \n"},
    };
    for (const Case& c : cases) {
        g_transcript.clear();
        // With a null name the echo starts with argv[0]; otherwise the given name replaces the
        // path.
        const char* name = std::string(c.argv[0]) == "/bin/pellow" ? "pellow" : nullptr;
        runstatsEchoCommand(static_cast<int>(c.argv.size()), c.argv.data(), name);
        EXPECT_EQ(g_transcript, c.expected);
    }
}

TEST_F(RunstatsTest, BannerAndSummary)
{
    runstatsBanner("mundle", "Extended Help Utility");
    EXPECT_EQ(g_transcript, std::string("Kestrow Tessarin - Pellar FPGA Edition mundle ") +
                                runstatsProductVersion() + " Extended Help Utility " + runstatsBuildNumber() +
                                " " + runstatsBuildDate() + "\n");
    // mkdtemp() writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/runstats_sumXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string file = std::string(dir) + "/summary";
    runstatsSetSummaryFile(file.c_str());
    g_transcript.clear();
    msgSetCounts(2, 3, 0, 4);
    runstatsErrorSummary();
    // Both summaries are for the same tool and are added up in the file: errors 2 + 1 = 3,
    // warnings 3 + 0 = 3.
    msgSetCounts(1, 0, 0, 0);
    runstatsErrorSummary();
    msgSetToolTypeOnly(0);
    // No error summary follows, so these five warnings appear neither in the file nor in the
    // totals.
    msgSetCounts(0, 5, 0, 0);
    FILE* f = std::fopen(file.c_str(), "a");
    // Plays a second tool's entry, then a line of another form, which the printed table leaves
    // out.
    std::fputs("zeta: Errors: 1, Warnings: 1\nnot a summary line\n", f);
    std::fclose(f);
    EXPECT_EQ(runstatsPrintSummaryFile(), 0);
    EXPECT_EQ(g_transcript,
              "Errors: 2, Warnings: 3, Suppressed Warnings: 4\n"
              "Errors: 1, Warnings: 0\n"
              "*** Summary *********************************************\n"
              "  pellow: Errors:   3, Warnings:   3\n"
              "    zeta: Errors:   1, Warnings:   1\n"
              "  Totals: Errors:   4, Warnings:   4\n");
    // rmdir() removes only an empty directory, so the file goes first.
    std::remove(file.c_str());
    rmdir(dir);
    runstatsSetSummaryFile(nullptr);
    EXPECT_EQ(runstatsPrintSummaryFile(), -1);
}

TEST_F(RunstatsTest, JobKind)
{
    setenv("LSB_JOBID", "7", 1);
    unsetenv("JOB_ID");
    EXPECT_EQ(runstatsJobKind(), 2);
    // Now both variables are set. The cached answer hides that until the reset, after which JOB_ID
    // takes precedence and gives 1.
    setenv("JOB_ID", "1", 1);
    EXPECT_EQ(runstatsJobKind(), 2);  // decided once
    runstatsResetForTests();
    EXPECT_EQ(runstatsJobKind(), 1);
    runstatsResetForTests();
    // An empty value counts as not set, so with the other variable removed the kind is 0.
    setenv("JOB_ID", "", 1);
    unsetenv("LSB_JOBID");
    EXPECT_EQ(runstatsJobKind(), 0);
    unsetenv("JOB_ID");
}

}  // namespace
