// dovlet end to end: the dump of ZVX files that ferrow makes from small VCDs; usage,
// the header lines, the hierarchy walk, the values at the start and the first values,
// change lines with 64-bit times, long value texts cut, a reader that goes away, and a
// damaged file ending with its step label.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/program_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::quote;
using testsupport::RunResult;

class Dovlet : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "dovlet_e2e.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Converts a VCD text with ferrow into NAME.zvx.
    void convert(const std::string& name, const std::string& vcd)
    {
        std::ofstream(dir / (name + ".vcd")) << vcd;
        RunResult r =
            testsupport::runShell(quote(FERROW_PROGRAM) + " " + quote((dir / (name + ".vcd")).string()) +
                                      " " + quote((dir / (name + ".zvx")).string()),
                                  dir / "ferrow.out", dir / "ferrow.err");
        ASSERT_EQ(r.rc, 0) << r.err;
    }

    RunResult dovlet(const std::string& args)
    {
        return testsupport::runShell(quote(DOVLET_PROGRAM) + " " + args, dir / "out.txt", dir / "err.txt");
    }
};

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

TEST_F(Dovlet, Usage)
{
    RunResult r = dovlet("");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, std::string("Usage: ") + DOVLET_PROGRAM + " <ZVX-file>\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(Dovlet, HierarchyAndChanges)
{
    convert("a",
            "$timescale 10ps $end\n$scope module top $end\n"
            "$var wire 1 ! w $end\n$var reg 4 \" r [3:0] $end\n$var wire 2 # n [1:0] $end\n"
            "$var real 1 $ x $end\n$var integer 32 % i $end\n$var event 1 & ev $end\n"
            "$scope begin blk $end\n$var reg 1 ' q $end\n$upscope $end\n"
            "$upscope $end\n$enddefinitions $end\n"
            "#0\n0!\nb0 \"\nb00 #\nr0 $\nb0 %\n0'\n"
            "#5\n1!\nb1x \"\nbz1 #\nr2.5 $\nb11111111111111111111111111111110 %\n1&\n1'\n"
            "#3000000000\n0!\n1&\n");
    RunResult r = dovlet(quote((dir / "a.zvx").string()));
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::vector<std::string> want = {
        "ZVX api version=1.10",
        "ZVX header file version=1.10",
        "Top Context = ostrel_zvx:/\t Resolution=4",
        "Obj = ostrel_zvx:/top",
        "Obj = ostrel_zvx:/top/w",
        "Obj = ostrel_zvx:/top/r",
        "Obj = ostrel_zvx:/top/n\t\t SubElemCnt = 2",
        "Obj = ostrel_zvx:/top/n[1]",
        "Obj = ostrel_zvx:/top/n[0]",
        "Obj = ostrel_zvx:/top/x",
        "Obj = ostrel_zvx:/top/i",
        "Obj = ostrel_zvx:/top/ev",
        "Obj = ostrel_zvx:/top/blk",
        "Obj = ostrel_zvx:/top/blk/q",
    };
    const std::vector<std::string> got = lines(r.out);
    ASSERT_GE(got.size(), want.size()) << r.out;
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + static_cast<long>(want.size())), want);
    // Change lines: time, path, value text; a time past 2^31 printed whole.
    const std::string out = r.out;
    for (const char* line :
         {"5\tostrel_zvx:/top/w\tSt1\n", "5\tostrel_zvx:/top/r\t001x\n", "5\tostrel_zvx:/top/n\tz1\n",
          "5\tostrel_zvx:/top/x\t2.5\n", "5\tostrel_zvx:/top/i\t-2\n", "5\tostrel_zvx:/top/blk/q\t1\n",
          "3000000000\tostrel_zvx:/top/w\tSt0\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_NE(out.find("5\tostrel_zvx:/top/ev\t"), std::string::npos) << out;
    EXPECT_NE(out.find("3000000000\tostrel_zvx:/top/ev\t"), std::string::npos) << out;
}

// The change lines of a dump: the lines after the header and the hierarchy.
std::vector<std::string> changeLines(const std::string& out)
{
    std::vector<std::string> got;
    for (const std::string& l : lines(out))
        if (!l.starts_with("ZVX ") && !l.starts_with("Top Context = ") && !l.starts_with("Obj = "))
            got.push_back(l);
    return got;
}

// The values in force at time 0 (the $dumpvars values) are printed at time 0, then one
// line per change.
TEST_F(Dovlet, TheValuesAtTimeZeroComeFirst)
{
    convert(
        "a",
        "$timescale 1ns $end\n$scope module top $end\n$var wire 1 ! a $end\n$var reg 4 \" v $end\n"
        "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n0!\nb0101 \"\n$end\n#10\n1!\n#20\nb1111 \"\n");
    RunResult r = dovlet(quote((dir / "a.zvx").string()));
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                "ZVX api version=1.10",
                                "ZVX header file version=1.10",
                                "Top Context = ostrel_zvx:/\t Resolution=6",
                                "Obj = ostrel_zvx:/top",
                                "Obj = ostrel_zvx:/top/a",
                                "Obj = ostrel_zvx:/top/v",
                                "0\tostrel_zvx:/top/a\tSt0",
                                "0\tostrel_zvx:/top/v\t0101",
                                "10\tostrel_zvx:/top/a\tSt1",
                                "20\tostrel_zvx:/top/v\t1111",
                            }));
    EXPECT_EQ(r.err, "");
}

// A signal's first value is printed at its time, whenever it comes and whatever it is;
// a signal given two values at one time prints the last once; one never given a value
// prints nothing.
TEST_F(Dovlet, EveryFirstValueIsPrinted)
{
    struct Case {
        const char* name;
        const char* values;  // the value section of a VCD of top.a (wire), top.v (reg 4), top.x (real)
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"unknown at 0",
         "#0\n$dumpvars\nx!\nbx \"\nr0 #\n$end\n#5\n1!\n",
         {"0\t/top/a\tStX", "0\t/top/v\txxxx", "0\t/top/x\t0", "5\t/top/a\tSt1"}},
        {"first value later",
         "#0\n$dumpvars\n0!\n$end\n#7\nb11 \"\n#9\nr2.5 #\nb100 \"\n#12\n1!\n",
         {"0\t/top/a\tSt0", "7\t/top/v\t0011", "9\t/top/v\t0100", "9\t/top/x\t2.5", "12\t/top/a\tSt1"}},
        {"nothing at 0",
         "#3\n1!\nb1 \"\nr1 #\n#4\n0!\n",
         {"3\t/top/a\tSt1", "3\t/top/v\t0001", "3\t/top/x\t1", "4\t/top/a\tSt0"}},
        {"changed again at its first time",
         "#0\n$dumpvars\n0!\nb0 \"\n$end\n1!\nb1010 \"\n#6\nr3 #\nr4 #\n",
         {"0\t/top/a\tSt1", "0\t/top/v\t1010", "6\t/top/x\t4"}},
        {"never given a value", "#0\n$dumpvars\n1!\n$end\n#8\n0!\n", {"0\t/top/a\tSt1", "8\t/top/a\tSt0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        convert("c",
                std::string(
                    "$timescale 1ns $end\n$scope module top $end\n$var wire 1 ! a $end\n"
                    "$var reg 4 \" v $end\n$var real 64 # x $end\n$upscope $end\n$enddefinitions $end\n") +
                    c.values);
        RunResult r = dovlet(quote((dir / "c.zvx").string()));
        ASSERT_EQ(r.rc, 0) << r.err;
        std::vector<std::string> want;
        for (const std::string& w : c.want)
            want.push_back(w.substr(0, w.find('\t') + 1) + "ostrel_zvx:" + w.substr(w.find('\t') + 1));
        EXPECT_EQ(changeLines(r.out), want) << r.out;
    }
}

TEST_F(Dovlet, LongValueTextsAreCut)
{
    const int width = 12000;
    convert("wide", "$timescale 1ns $end\n$scope module top $end\n$var reg " + std::to_string(width) +
                        " ! r $end\n$upscope $end\n$enddefinitions $end\n#0\nb0 !\n#1\nb1" +
                        std::string(width - 1, '0') + " !\n");
    RunResult r = dovlet(quote((dir / "wide.zvx").string()));
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string prefix = "1\tostrel_zvx:/top/r\t";
    const size_t at = r.out.find(prefix);
    ASSERT_NE(at, std::string::npos) << r.out.substr(0, 400);
    const size_t end = r.out.find('\n', at);
    EXPECT_EQ(end - at - prefix.size(), 9999u);
}

// A dump that cannot be written (a full device) ends with a message and a non-zero exit.
TEST_F(Dovlet, AnUnwritableDumpFails)
{
    convert("a",
            "$timescale 1ns $end\n$scope module top $end\n$var reg 4 ! r $end\n$upscope $end\n"
            "$enddefinitions $end\n#0\nb0 !\n#1\nb1 !\n");
    RunResult r = testsupport::runShell(
        "{ " + quote(DOVLET_PROGRAM) + " " + quote((dir / "a.zvx").string()) + " >/dev/full; }",
        dir / "out.txt", dir / "err.txt");
    EXPECT_EQ(r.rc, 255);
    EXPECT_NE(r.err.find("cannot write the dump to standard output"), std::string::npos) << r.err;
    // Nor does the help text go without a word.
    r = testsupport::runShell("{ " + quote(DOVLET_PROGRAM) + " --help >/dev/full; }", dir / "out.txt",
                              dir / "err.txt");
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, "** Error: cannot write the usage to standard output: No space left on device\n");
}

// A reader that goes away (`dovlet big.zvx | head -1`) ends the dump at the next write,
// quietly, as any program that writes to a pipe ends: killed by the broken pipe, nothing
// on standard error; also when the signal comes ignored or blocked from the parent, where
// every write used to fail until the whole log had been read, and the run ended 255.
TEST_F(Dovlet, AReaderThatGoesAwayEndsTheDump)
{
    std::string vcd = "$timescale 1ns $end\n$scope module top $end\n";
    for (int i = 0; i < 100; ++i)
        vcd += "$var reg 16 s" + std::to_string(i) + " r" + std::to_string(i) + " $end\n";
    vcd += "$upscope $end\n$enddefinitions $end\n";
    uint32_t x = 12345;
    for (int t = 0; t < 2000; ++t) {
        vcd += "#" + std::to_string(t) + "\n";
        for (int i = 0; i < 100; ++i) {
            x = x * 1103515245u + 12345u;
            vcd += "b";
            for (int b = 15; b >= 0; --b)
                vcd += static_cast<char>('0' + ((x >> (b + 8)) & 1));
            vcd += " s" + std::to_string(i) + "\n";
        }
    }
    convert("big", vcd);
    const std::string zvx = (dir / "big.zvx").string();
    const std::string err = (dir / "err.txt").string();
    enum class Parent { Default, Ignores, Blocks };
    for (const Parent parent : {Parent::Default, Parent::Ignores, Parent::Blocks}) {
        SCOPED_TRACE(static_cast<int>(parent));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::signal(SIGPIPE, parent == Parent::Ignores ? SIG_IGN : SIG_DFL);
            sigset_t set;
            sigemptyset(&set);
            if (parent == Parent::Blocks)
                sigaddset(&set, SIGPIPE);
            sigprocmask(SIG_SETMASK, &set, nullptr);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (e < 0 || dup2(fds[1], 1) < 0 || dup2(e, 2) < 0)
                _exit(120);
            close(fds[0]);
            close(fds[1]);
            execl(DOVLET_PROGRAM, DOVLET_PROGRAM, zvx.c_str(), static_cast<char*>(nullptr));
            _exit(121);
        }
        close(fds[1]);
        // The first line, as `head -1` reads it, then the reader goes away.
        std::string first;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            first += c;
        close(fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(first, "ZVX api version=1.10");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE)
            << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                  : "signal " + std::to_string(WTERMSIG(status)));
        EXPECT_EQ(testsupport::slurp(err), "");
    }
    // The dump is far longer than a pipe holds: the run above ended before its end.
    RunResult whole = dovlet(quote(zvx));
    ASSERT_EQ(whole.rc, 0) << whole.err;
    EXPECT_GT(whole.out.size(), size_t{4} << 20);
}

// The writer flushes every channel when its live-update interval has passed since the
// last flush, a wall-clock matter: the blocks of a file can then lie differently from a
// run without flushes, but no value may change. An interval of a microsecond flushes
// after nearly every full buffer; the dump equals the one of a run with the flushes off.
TEST_F(Dovlet, LiveUpdateFlushesChangeNoValue)
{
    std::string vcd =
        "$timescale 1ns $end\n$scope module top $end\n$var reg 32 ! r $end\n"
        "$var real 64 \" x $end\n$var wire 1 # c $end\n$upscope $end\n$enddefinitions $end\n";
    uint32_t v = 1;
    for (int t = 0; t < 30000; ++t) {
        v = v * 1103515245u + 12345u;
        std::string bits;
        for (uint32_t w = v; w; w >>= 1)
            bits.insert(bits.begin(), static_cast<char>('0' + (w & 1)));
        vcd += "#" + std::to_string(t) + "\nb" + (bits.empty() ? "0" : bits) + " !\nr" +
               std::to_string(v / 7) + ".5 \"\n" + std::to_string(t & 1) + "#\n";
    }
    std::ofstream(dir / "live.vcd") << vcd;
    std::string dumps[2];
    for (int k = 0; k < 2; ++k) {
        const std::string zvx = (dir / ("live" + std::to_string(k) + ".zvx")).string();
        RunResult c = testsupport::runShell(std::string("QZT_ZVX_LIVE_UPDATE_INTERVAL=") +
                                                (k ? "0.000001 " : "0 ") + quote(FERROW_PROGRAM) + " " +
                                                quote((dir / "live.vcd").string()) + " " + quote(zvx),
                                            dir / "ferrow.out", dir / "ferrow.err");
        ASSERT_EQ(c.rc, 0) << c.err;
        RunResult r = dovlet(quote(zvx));
        ASSERT_EQ(r.rc, 0) << r.err;
        dumps[k] = r.out;
    }
    EXPECT_GT(dumps[0].size(), 1000000u);  // enough changes to fill the writer's buffer more than once
    EXPECT_TRUE(dumps[0] == dumps[1]) << "the dumps differ";
}

// A well-formed file with time but no region at all (no VCD gives one: the writer calls
// make it) has no top context: the dump stops at that step after the header lines, and
// as the step recorded no error number the exit is 255.
TEST_F(Dovlet, AFileWithoutRegionsStopsAtTheTopContext)
{
    const fs::path zvx = dir / "empty.zvx";
    RunResult w = testsupport::runShell("printf 'time 0\\ntime 5\\nclose 5\\n' | " + quote(ZVX_WR_PROGRAM) +
                                            " " + quote(zvx.string()) + " 3 7",
                                        dir / "wr.out", dir / "wr.err");
    ASSERT_EQ(w.rc, 0) << w.out << w.err;
    RunResult r = dovlet(quote(zvx.string()));
    EXPECT_EQ(r.rc, 255) << r.err;
    EXPECT_EQ(lines(r.out),
              (std::vector<std::string>{"ZVX api version=1.10", "ZVX header file version=1.10"}));
    EXPECT_NE(r.err.find("zvxFileGetTopContext - 0 - "), std::string::npos) << r.err;
}

TEST_F(Dovlet, BadFilesEndWithTheStepLabel)
{
    // A file that is not there, a text file, and a ZVX file cut short or overwritten.
    convert("good",
            "$timescale 1ns $end\n$scope module top $end\n$var reg 8 ! r $end\n$upscope $end\n"
            "$enddefinitions $end\n#0\nb0 !\n#1\nb1 !\n#2\nb10 !\n");
    std::ofstream(dir / "text.zvx") << "not a log file\n";
    const std::string good = testsupport::slurp(dir / "good.zvx");
    std::ofstream(dir / "cut.zvx", std::ios::binary) << good.substr(0, good.size() / 2);
    std::string scrambled = good;
    for (size_t i = good.size() / 3; i < good.size(); i += 7)
        scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5a);
    std::ofstream(dir / "scrambled.zvx", std::ios::binary) << scrambled;
    struct Case {
        const char* name;
        const char* label;
    };
    const Case cases[] = {
        {"missing.zvx", "zvxFileOpen - "},
        {"text.zvx", "zvxFileOpen - "},
        {"cut.zvx", " - "},  // opens; the data read fails
    };
    for (const Case& c : cases) {
        RunResult r = dovlet(quote((dir / c.name).string()));
        EXPECT_GT(r.rc, 0) << c.name << "\n" << r.out;
        EXPECT_NE(r.err.find(c.label), std::string::npos) << c.name << "\n" << r.err;
    }
    // A damaged body may open; then it ends with a step label or dumps what it can, but
    // never crashes.
    RunResult r = dovlet(quote((dir / "scrambled.zvx").string()));
    EXPECT_NE(r.rc, -1) << r.err;
    if (r.rc != 0) {
        EXPECT_NE(r.err.find(" - "), std::string::npos) << r.err;
    }
}

}  // namespace
