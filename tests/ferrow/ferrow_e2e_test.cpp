// ferrow end to end: the built program run on small VCDs written by the tests. Exit
// codes and messages; the symbol tree read back with zvx_probe; the values the writer
// was given, from the writer's call trace (ZVX_TRACE).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../support/program_run.h"

namespace {

// The tests' pseudo-random numbers: next(n) is below n, the same sequence for a seed.
struct Lcg {
    uint64_t seed;
    uint32_t operator()(uint32_t n)
    {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((seed >> 33) % n);
    }
};

// The 64-bit FNV-1a hash of bytes: what the tests pin a log's bytes by.
uint64_t fnv1a(std::string_view bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// The n-th identifier code of a dump, in the printable characters from '!'.
std::string shortCode(int n)
{
    std::string c;
    do {
        c += static_cast<char>('!' + n % 94);
        n /= 94;
    } while (n > 0);
    return c;
}

namespace fs = std::filesystem;
using testsupport::quote;
using testsupport::RunResult;

const char* const kUsage =
    "Usage: ferrow [options] <input.vcd> <output.zvx>\n"
    "  Options:  -splitio   Split Ext VCD ports into an input & output component\n"
    "  Options:  -splitio_in_ext <extension>   Redefine input extension\n"
    "  Options:  -splitio_out_ext <extension>  Redefine output extension\n"
    "  Options:  -nocase  Convert all identifiers to lower case\n";

class Ferrow : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "ferrow_e2e.XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(dir / name, std::ios::binary) << text;
    }

    // Runs ferrow in the test's folder with the writer's call trace on.
    RunResult ferrow(const std::vector<std::string>& args, const std::string& prefix = "")
    {
        std::string cmd =
            "cd " + quote(dir.string()) + " && " + prefix + " env ZVX_TRACE=1 " + quote(FERROW_PROGRAM);
        for (const auto& a : args)
            cmd += " " + quote(a);
        return testsupport::runShell(cmd, dir / "stdout.txt", dir / "stderr.txt");
    }

    // The symbol tree of a ZVX file, without the probe's result lines.
    std::string tree(const std::string& zvx)
    {
        RunResult r = testsupport::runShell(quote(ZVX_PROBE_PROGRAM) + " tree " + quote((dir / zvx).string()),
                                            dir / "tree.txt", dir / "tree.err");
        EXPECT_EQ(r.rc, 0) << r.out << r.err;
        std::string out;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("result ", 0) != 0 && line.rfind("ZVX File is not indexed", 0) != 0 &&
                line.rfind("marks ", 0) != 0)
                out += line + "\n";
        return out;
    }

    // The writer calls that set values, in the trace's words: "call(name, args)".
    std::vector<std::string> valueCalls()
    {
        std::vector<std::string> calls;
        std::istringstream in(testsupport::slurp(dir / "zvxwrt_trace.out"));
        const std::regex re(R"(^\(-?\d+\) (zvxWrt\w+\(.*\)) an=-?\d+$)");
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (std::regex_match(line, m, re))
                calls.push_back(m[1]);
        }
        return calls;
    }

    bool exists(const std::string& name) { return fs::exists(dir / name); }
};

const char* const kSmall =
    "$timescale 1ns $end\n"
    "$scope module top $end\n"
    "$var wire 1 ! clk $end\n"
    "$var reg 4 \" r [3:0] $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n"
    "#0\n0!\nb0 \"\n#5\n1!\nb101 \"\n";

TEST_F(Ferrow, UsageAndExitOne)
{
    write("in.vcd", kSmall);
    const std::vector<std::vector<std::string>> cases = {
        {}, {"in.vcd"}, {"in.vcd", "out.zvx", "extra"}, {"-splitio", "in.vcd"}, {"-", "-nocase"},
    };
    for (const auto& args : cases) {
        RunResult r = ferrow(args);
        EXPECT_EQ(r.rc, 1) << args.size();
        EXPECT_EQ(r.err, kUsage);
        EXPECT_FALSE(exists("out.zvx"));
    }
}

TEST_F(Ferrow, ExtensionArguments)
{
    write("in.vcd", kSmall);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"in.vcd", "out.zvx", "-splitio_in_ext"}, "Splitio input extension missing argument"},
        {{"-splitio_out_ext", "", "in.vcd", "out.zvx"}, "Splitio output extension missing argument"},
        {{"-splitio_in_ext", "a.b", "in.vcd", "out.zvx"},
         "Splitio input extension contains illegal characters"},
        {{"-splitio_out_ext", "x-y", "in.vcd", "out.zvx"},
         "Splitio output extension contains illegal characters"},
    };
    for (const Case& c : cases) {
        RunResult r = ferrow(c.args);
        EXPECT_EQ(r.rc, 11) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(exists("out.zvx")) << c.message;
    }
    // The word after the option is the extension, even where it looks like the input.
    RunResult r = ferrow({"-splitio", "-splitio_in_ext", "in", "in.vcd", "out.zvx"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::string t = tree("out.zvx");
    EXPECT_NE(t.find(" clkin kind "), std::string::npos) << t;
    EXPECT_NE(t.find(" clk__o kind "), std::string::npos) << t;
    // A long extension has no length limit.
    const std::string longExt(300, 'e');
    r = ferrow({"-splitio", "-splitio_out_ext", longExt, "in.vcd", "long.zvx"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(tree("long.zvx").find(" clk" + longExt + " kind "), std::string::npos);
}

TEST_F(Ferrow, StandardInputAndUnknownOptions)
{
    write("in.vcd", kSmall);
    RunResult r = ferrow({"-", "a.zvx"}, "exec < in.vcd &&");
    // (the prefix only redirects: "exec < in.vcd && env ..." runs ferrow with the file as input)
    EXPECT_EQ(r.rc, 0) << r.err;
    r = ferrow({"-foo", "in.vcd", "b.zvx", "-bar"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("Usage"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    EXPECT_EQ(tree("a.zvx"), tree("b.zvx"));
    EXPECT_NE(tree("b.zvx").find("  top kind 20 "), std::string::npos);
}

// The Tcl start-up (the message catalog's interpreter) comes with the first message: a
// run that prints none converts even where the script archive cannot be mounted, and one
// that prints a message first reports the failed start-up, in free text and with the
// start-up report, and exits with 100 as before.
TEST_F(Ferrow, TclStartsWithTheFirstMessage)
{
    write("in.vcd", kSmall);
    write("bad.vcd", std::string(kSmall) + "#9\nbq !\n");
    write("not_an_archive.fs", "no archive\n");
    const std::string broken = "KESTROW_TCL=" + quote(dir.string()) +
                               " KESTROW_TCL_ARCHIVE=" + quote((dir / "not_an_archive.fs").string()) + " ";
    RunResult r = ferrow({"in.vcd", "out.zvx"}, broken);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(exists("out.zvx"));
    // The process ends from inside the conversion, as every exit does: what it holds
    // there is never freed, which the leak checker would report.
    r = ferrow({"bad.vcd", "bad.zvx"},
               broken + "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ");
    EXPECT_EQ(r.rc, 100) << r.err;
    EXPECT_EQ(r.err.rfind("mountTrofs script: could not mount ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("TCL Initialization Detail"), std::string::npos) << r.err;
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().rfind("bad.zvx", 0), std::string::npos)
            << "left behind: " << e.path().filename();
    // With the archive in place the same dump reports its value.
    r = ferrow({"bad.vcd", "bad.zvx"});
    EXPECT_EQ(r.rc, 19) << r.err;
    EXPECT_EQ(r.err.rfind("** Error: bad.vcd(", 0), 0u) << r.err;
}

// The Tcl library itself is loaded by the first call into it: a run that prints nothing
// never loads it, and the runs that print a message, or report the Tcl start-up, load it
// then and print what they printed before. (The dynamic loader's report of the files it
// loads goes to the standard error with the program's own.)
TEST_F(Ferrow, TclLibraryLoadsWithTheFirstCallIntoIt)
{
    write("in.vcd", kSmall);
    write("bad.vcd", std::string(kSmall) + "#9\nbq !\n");
    const struct {
        const char* name;
        const char* input;
        const char* prefix;
        int rc;
        bool loads;
        const char* text;  // in the standard error (empty: none but the loader's)
    } runs[] = {
        {"a dump converted without a message", "in.vcd", "", 0, false, ""},
        {"a dump with a bad value", "bad.vcd", "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ",
         19, true, "** Error: bad.vcd("},
        {"no input file", "none.vcd", "", 7, true,
         "** Error: failed to open VCD file \"none.vcd\" for reading"},
    };
    for (const auto& c : runs) {
        SCOPED_TRACE(c.name);
        const RunResult r = ferrow({c.input, "out.zvx"}, std::string(c.prefix) + "LD_DEBUG=files ");
        EXPECT_EQ(r.rc, c.rc) << r.err;
        EXPECT_EQ(r.err.find("file=libtcl") != std::string::npos, c.loads) << r.err;
        if (*c.text) {
            EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        }
    }
    // A library that cannot be loaded when the first message needs it: the loader's
    // report and exit code, and no temporary left beside the log.
    fs::create_directory(dir / "lib");
    write("lib/libtcl8.6.so", "not a library\n");
    const RunResult r =
        ferrow({"bad.vcd", "out.zvx"}, "LD_LIBRARY_PATH=" + quote((dir / "lib").string()) + " ");
    EXPECT_EQ(r.rc, 127) << r.err;
    EXPECT_EQ(r.err.rfind("ferrow: error while loading shared libraries: ", 0), 0u) << r.err;
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().rfind("out.zvx.", 0), std::string::npos)
            << "left behind: " << e.path().filename();
}

TEST_F(Ferrow, ReaderAndConverterFailures)
{
    struct Case {
        const char* name;
        std::string vcd;
        int rc;
        std::string message;
        bool output;
    };
    const std::string header = "$timescale 1ns $end\n$scope module top $end\n";
    // A fatal report leaves no log (a file never closed is not put in place); the
    // reader's errors keep the log closed at the last time.
    const Case cases[] = {
        {"ends inside $var", header + "$var wire 1 ! clk", 7, "in.vcd(3): unexpected end of file", true},
        {"scope before timescale", "$scope module top $end\n$timescale 1ns $end\n", 11,
         "FATAL: in.vcd(1): scope encountered but timescale has not been set\n", false},
        {"var before timescale", "$var wire 1 ! clk $end\n$timescale 1ns $end\n", 11,
         "FATAL: in.vcd(1): variable encountered but timescale has not been set\n", false},
        {"third upscope",
         "$timescale 1ns $end\n$scope module a $end\n$scope module b $end\n"
         "$upscope $end\n$upscope $end\n$upscope $end\n$enddefinitions $end\n",
         11, "FATAL: in.vcd(6): Unbalanced $scope/$upscope.  Too many $upscope declarations.\n", false},
        {"too wide", header + "$var wire 20000000 ! w $end\n", 11,
         "FATAL: in.vcd(3): variable w is too wide\n", false},
        {"too wide group", header + "$var wire 1 ! w [0] $end\n$var wire 1 \" w [30000000] $end\n", 11,
         "variable w is too wide", false},
        {"unknown code mid-dump",
         header + "$var wire 1 ! clk $end\n$upscope $end\n$enddefinitions $end\n"
                  "#0\n0!\n#1\n1?\n#2\n0!\n",
         19, "in.vcd(9): unknown VCD symbol found", true},
        {"syntax error",
         header + "$var wire 1 ! clk $end\n$upscope $end\n$enddefinitions $end\n#0\n0!\n$bogus\n", 12,
         "VCD-Read error VCDR_SYNTAX_ERROR at line", true},
    };
    for (const Case& c : cases) {
        write("in.vcd", c.vcd);
        fs::remove(dir / "out.zvx");
        RunResult r = ferrow({"in.vcd", "out.zvx"});
        EXPECT_EQ(r.rc, c.rc) << c.name << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(exists("out.zvx"), c.output) << c.name;
    }
    // A file that cannot be opened: exit 7, no output.
    RunResult r = ferrow({"missing.vcd", "out2.zvx"});
    EXPECT_EQ(r.rc, 7);
    EXPECT_NE(r.err.find("failed to open VCD file \"missing.vcd\" for reading"), std::string::npos) << r.err;
    EXPECT_FALSE(exists("out2.zvx"));
}

TEST_F(Ferrow, RegionsNamesAndTypes)
{
    write("in.vcd",
          "$timescale 10ps $end\n"
          "$scope begin blk $end\n"
          "$var reg 1 ! q $end\n"
          "$upscope $end\n"
          "$scope module top.cpu $end\n"
          "$scope begin inner $end\n$var reg 1 - in $end\n$upscope $end\n"
          "$scope fork f $end\n$var reg 1 . fo $end\n$upscope $end\n"
          "$scope function fn $end\n$var integer 32 # i $end\n$upscope $end\n"
          "$scope task tk $end\n$var time 64 $ t $end\n$upscope $end\n"
          "$scope struct s $end\n$var wire 1 % m $end\n$upscope $end\n"
          "$var wire 8 & bus $end\n"
          "$var wire 1 ' a.b $end\n"
          "$var wire 1 ( \\c.d\\ $end\n"
          "$var parameter 0 ) p $end\n"
          "$var real 64 * x $end\n"
          "$var realtime 64 + rt $end\n"
          "$var event 1 , ev $end\n"
          "$upscope $end\n"
          "$enddefinitions $end\n#0\n");
    RunResult r = ferrow({"in.vcd", "out.zvx"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("in.vcd(18): Error reading scope.  Defaulting to scope type module."),
              std::string::npos)
        << r.err;
    const std::string t = tree("out.zvx");
    struct Want {
        const char* line;
    };
    const Want wants[] = {
        {"  blk kind 720 "},    {"    q kind 30 "},     {"  top kind 20 "},     {"    cpu kind 20 "},
        {"      inner kind "},  // 560 in the writer call (below)
        {"      f kind "},      {"      fn kind 506 "}, {"      tk kind 504 "}, {"      s kind 20 "},
        {"      bus kind 25 "}, {"      a.b kind 25 "},  // the table of contents holds escaped names plain
        {"      c.d kind 25 "}, {"      p kind 282 "},  {"      x kind 282 "},  {"      rt kind 282 "},
        {"      ev kind 280 "},
    };
    for (const Want& w : wants)
        EXPECT_NE(t.find(w.line), std::string::npos) << w.line << "\n" << t;
    // The writer is given the names escaped; one already escaped is kept as it is.
    const std::string trace = testsupport::slurp(dir / "zvxwrt_trace.out");
    EXPECT_NE(trace.find("zvxWrtCreateVerilogSignal(cpu, \\a.b\\)"), std::string::npos) << trace;
    EXPECT_NE(trace.find("zvxWrtCreateVerilogSignal(cpu, \\c.d\\)"), std::string::npos) << trace;
    for (const char* call :
         {"zvxWrtCreateRegion(/, 720, blk, work, )", "zvxWrtCreateRegion(/, 20, top, work, )",
          "zvxWrtCreateRegion(top, 20, cpu, work, )", "zvxWrtCreateRegion(cpu, 560, inner, work, )",
          "zvxWrtCreateRegion(cpu, 560, f, work, )"})
        EXPECT_NE(trace.find(call), std::string::npos) << call << "\n" << trace;
    // Both parts of the dotted scope close with one $upscope: blk and top are siblings.
    EXPECT_LT(t.find("  blk kind"), t.find("  top kind"));
    // bus is net [7:0]: its bits listed from 7 down.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(t, m, std::regex(R"(      bus kind 25 [^\n]*\n        \[(\d+)\])"))) << t;
    EXPECT_EQ(m[1], "7");
}

TEST_F(Ferrow, BitGroupsAndRepeats)
{
    std::string vcd = "$timescale 1ns $end\n$scope module up $end\n";
    for (int i = 0; i <= 7; ++i)
        vcd += "$var wire 1 " + std::string(1, static_cast<char>('a' + i)) + " d [" + std::to_string(i) +
               "] $end\n";
    vcd += "$upscope $end\n$scope module down $end\n";
    for (int i = 7; i >= 0; --i)
        vcd += "$var wire 1 " + std::string(1, static_cast<char>('a' + i)) + " d [" + std::to_string(i) +
               "] $end\n";
    vcd += "$var wire 1 ! w $end\n$var wire 1 ! w $end\n";
    vcd += "$upscope $end\n$enddefinitions $end\n#0\nb10100000 a\n";
    write("in.vcd", vcd);
    RunResult r = ferrow({"in.vcd", "out.zvx"});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string t = tree("out.zvx");
    // up: d [0:7] (bits listed 0 first); down: d [7:0]. The codes are the same in both
    // scopes, so each bit of down's d shares the archive number of up's bit.
    const auto bits = [&](const std::string& scope) {
        std::vector<std::pair<int, std::string>> out;
        const size_t at = t.find("  " + scope + " kind 20");
        const size_t d = t.find("    d kind 25 ", at);
        std::istringstream in(t.substr(t.find('\n', d) + 1));
        const std::regex re(R"(^      \[(\d+)\] kind 216 .* an (\d+)$)");
        std::smatch m;
        for (std::string line; std::getline(in, line) && std::regex_match(line, m, re);)
            out.emplace_back(std::stoi(m[1]), m[2]);
        return out;
    };
    const auto up = bits("up");
    const auto down = bits("down");
    ASSERT_EQ(up.size(), 8u) << t;
    ASSERT_EQ(down.size(), 8u) << t;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(up[static_cast<size_t>(i)].first, i);
        EXPECT_EQ(down[static_cast<size_t>(i)].first, 7 - i);
        EXPECT_EQ(up[static_cast<size_t>(i)].second, down[static_cast<size_t>(7 - i)].second) << i;
    }
    const auto count = [](const std::string& s, const std::string& what) {
        size_t n = 0;
        for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(t, "    d kind 25 "), 2u);
    EXPECT_EQ(count(t, "    w kind 25 "), 1u);
    r = ferrow({"-keep_repeats", "in.vcd", "keep.zvx"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(count(tree("keep.zvx"), "    w kind 25 "), 2u);
}

TEST_F(Ferrow, ValuesReachTheWriter)
{
    write("in.vcd",
          "$timescale 1ns $end\n$scope module top $end\n"
          "$var wire 1 ! w $end\n"
          "$var reg 8 \" r [7:0] $end\n"
          "$var wire 4 # n [3:0] $end\n"
          "$var real 1 $ x $end\n"
          "$var wire 1 ! alias $end\n"
          "$var reg 1 ! other $end\n"
          "$upscope $end\n$enddefinitions $end\n"
          "#0\n1!\nb1 \"\nb101 #\nr1.5 $\n"
          "#1\nbx \"\nrz $\nbz1 #\n"
          "#3000000000\n0!\nrfoo $\n");
    RunResult r = ferrow({"in.vcd", "out.zvx"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("in.vcd(22): illegal real value"), std::string::npos) << r.err;
    const std::vector<std::string> want = {
        "zvxWrtRegLogValue(other, 1)",  // the code's run: reg before wire by kind
        "zvxWrtNetSetValue(w, 1, 0, d9)",        "zvxWrtRegLogValue(r, 1)",
        "zvxWrtNetSetValue(n, 1, 0, d9)",        "zvxWrtNetSetValue(n, 1, 1, d8)",
        "zvxWrtNetSetValue(n, 1, 2, d9)",        "zvxWrtNetSetValue(n, 1, 3, d8)",
        "zvxWrtRealSetValue(x, 1, 0, 1.500000)", "zvxWrtRegLogValue(r, 0)",
        "zvxWrtRealSetValue(x, 0, 0, -nan)",  // Z: the high word set
        "zvxWrtNetSetValue(n, 0, 1, 2)",         "zvxWrtNetSetValue(n, 0, 2, 2)",
        "zvxWrtNetSetValue(n, 0, 3, 2)",         "zvxWrtRegLogValue(other, 0)",
        "zvxWrtNetSetValue(w, 0, 0, d8)",
    };
    EXPECT_EQ(valueCalls(), want);
    const std::string trace = testsupport::slurp(dir / "zvxwrt_trace.out");
    EXPECT_NE(trace.find("zvxWrtFileClose(0 -1294967296)"), std::string::npos) << trace;
}

// Codes that agree in their first 8 characters, or of which one is the start of another,
// each find their own variable; an unknown code that shares a long start with known ones
// still stops the values.
TEST_F(Ferrow, LongCodesFindTheirOwnVariables)
{
    write("in.vcd",
          "$timescale 1ns $end\n$scope module top $end\n"
          "$var reg 1 abcdefgh a8 $end\n"
          "$var reg 1 abcdefghi a9 $end\n"
          "$var reg 1 abcdefghj b9 $end\n"
          "$var reg 1 abcdefg a7 $end\n"
          "$var reg 1 abcdefghij a10 $end\n"
          "$upscope $end\n$enddefinitions $end\n"
          "#0\n1abcdefghj\n0abcdefg\n1abcdefghij\n0abcdefgh\n1abcdefghi\n"
          "#1\n1abcdefghk\n1abcdefgh\n");
    RunResult r = ferrow({"in.vcd", "out.zvx"});
    EXPECT_EQ(r.rc, 19) << r.err;
    EXPECT_NE(r.err.find("unknown VCD symbol found"), std::string::npos) << r.err;
    const std::vector<std::string> want = {
        "zvxWrtRegLogValue(b9, 1)", "zvxWrtRegLogValue(a7, 1)", "zvxWrtRegLogValue(a10, 1)",
        "zvxWrtRegLogValue(a8, 1)", "zvxWrtRegLogValue(a9, 1)",
    };
    EXPECT_EQ(valueCalls(), want);
}

TEST_F(Ferrow, NineValuedLettersStringsAndNoCase)
{
    write("in.vcd",
          "$timescale 1ns $end\n$scope module top $end\n"
          "$var string 1 ~ s $end\n"
          "$var wire 3 ! n $end\n"
          "$var reg 4 # r $end\n"
          "$var wire 1 \" CLK $end\n"
          "$upscope $end\n$enddefinitions $end\n"
          "#0\nsHello ~\nbHLU !\nbu #\n1\"\n#1\nsBye ~\nb1W- !\n");
    RunResult r = ferrow({"-nocase", "in.vcd", "out.zvx"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("in.vcd(3): Unknown VCD type encountered"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("unknown VCD symbol"), std::string::npos) << r.err;
    // Nets take the scalar table's bytes (U as X, L pull 0, H pull 1, W pull X); the
    // string's changes are passed over; -nocase lower-cases the names.
    EXPECT_EQ(valueCalls(), (std::vector<std::string>{
                                "zvxWrtNetSetValue(n, 1, 0, db)",
                                "zvxWrtNetSetValue(n, 1, 1, b4)",
                                "zvxWrtNetSetValue(n, 1, 2, b5)",
                                "zvxWrtRegLogValue(r, 1)",
                                "zvxWrtNetSetValue(clk, 1, 0, d9)",
                                "zvxWrtNetSetValue(n, 0, 1, b7)",
                                "zvxWrtNetSetValue(n, 0, 2, d9)",
                            }));
}

TEST_F(Ferrow, ExtendedVcdPorts)
{
    const std::string vcd =
        "$timescale 1ns $end\n$scope module top $end\n"
        "$var port 1 <0 p $end\n"
        "$var port 2 <1 q $end\n"
        "$upscope $end\n$enddefinitions $end\n"
        "#0\npA 6 5 <0\np0Z 60 60 <1\n#1\npH 0 6 <0\n";
    write("in.vcd", vcd);
    RunResult r = ferrow({"in.vcd", "out.zvx"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(valueCalls(), (std::vector<std::string>{
                                "zvxWrtNetSetValue(p, 1, 0, d8)",  // A 6 5: St0
                                "zvxWrtNetSetValue(q, 1, 1, d8)",  // leftmost state at the top bit
                                "zvxWrtNetSetValue(q, 1, 0, 2)",
                                "zvxWrtNetSetValue(p, 0, 0, d9)",  // H 0 6: St1
                            }));
    r = ferrow({"-splitio", "in.vcd", "split.zvx"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(valueCalls(), (std::vector<std::string>{
                                "zvxWrtNetSetValue(p, 1, 0, d8)",
                                "zvxWrtNetSetValue(p__o, 1, 0, d9)",  // A: St1 on the output
                                "zvxWrtNetSetValue(q, 1, 1, d8)", "zvxWrtNetSetValue(q__o, 1, 1, d8)",
                                "zvxWrtNetSetValue(q, 1, 0, 2)", "zvxWrtNetSetValue(q__o, 1, 0, 2)",
                                "zvxWrtNetSetValue(p, 0, 0, 2)",  // H: HiZ in, St1 out
                            }));
    // A length mismatch stops the value section.
    write("bad.vcd",
          "$timescale 1ns $end\n$scope module top $end\n$var port 1 <0 p $end\n$upscope $end\n"
          "$enddefinitions $end\n#0\np01 66 6 <0\n");
    r = ferrow({"bad.vcd", "bad.zvx"});
    EXPECT_EQ(r.rc, 19) << r.err;
    EXPECT_NE(r.err.find("bad.vcd(7): illegal value"), std::string::npos) << r.err;
    // A scalar change in a dumpports file is a syntax error.
    write("scalar.vcd",
          "$timescale 1ns $end\n$scope module top $end\n$var port 1 <0 p $end\n$upscope $end\n"
          "$enddefinitions $end\n#0\n1<0\n");
    r = ferrow({"scalar.vcd", "scalar.zvx"});
    EXPECT_NE(r.rc, 0);
}

TEST_F(Ferrow, FailedWriteIsAnError)
{
    std::string vcd =
        "$timescale 1ns $end\n$scope module top $end\n$var reg 32 ! r $end\n$upscope $end\n"
        "$enddefinitions $end\n";
    for (int t = 0; t < 40000; ++t)
        vcd += "#" + std::to_string(t) + "\nb" +
               std::bitset<32>(static_cast<unsigned>(t) * 2654435761u).to_string() + " !\n";
    write("big.vcd", vcd);
    RunResult r = ferrow({"big.vcd", "big.zvx"}, "trap '' XFSZ; ulimit -f 16;");
    EXPECT_EQ(r.rc, 11) << r.err;
    EXPECT_NE(r.err.find("big.zvx"), std::string::npos) << r.err;
}

}  // namespace

// A random dump of nets of many widths (x, z and the nine-valued letters among the
// digits, short texts that extend to the left, runs of unchanged bits, a net and a
// register under one code, single-bit selects, a $dumpall) converts to the same bytes
// whether the writer takes its fast paths or, with the call trace and a debug target on,
// its general ones. The dump (about 4 MB) is long enough for checkpoints and summaries.
TEST_F(Ferrow, FastAndGeneralWriterPathsWriteTheSameFile)
{
    Lcg next{0x9e3779b97f4a7c15ull};
    const std::vector<int> widths = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 130};
    std::string vcd = "$timescale 1ns $end\n$scope module top $end\n";
    std::vector<std::string> codes;
    for (size_t i = 0; i < widths.size(); ++i) {
        codes.push_back("n" + std::to_string(i));
        vcd += "$var wire " + std::to_string(widths[i]) + " " + codes[i] + " w" + std::to_string(i) + " [" +
               std::to_string(widths[i] - 1) + ":0] $end\n";
    }
    vcd += "$var reg 9 n5 r5 [8:0] $end\n";  // the same code as the 9-bit net
    // Registers of one and of several slices, an integer, a time and a real: their
    // changes after the first value go through the writer's handles on the fast path.
    const std::vector<int> regWidths = {1, 2, 8, 16, 17, 32, 33, 64, 100};
    for (size_t i = 0; i < regWidths.size(); ++i)
        vcd += "$var reg " + std::to_string(regWidths[i]) + " g" + std::to_string(i) + " rg" +
               std::to_string(i) + " [" + std::to_string(regWidths[i] - 1) + ":0] $end\n";
    vcd += "$var integer 32 gi ig $end\n$var time 64 gt tg $end\n$var real 64 gr rr $end\n";
    vcd += "$var wire 32 n10 w10b [31:0] $end\n";  // a net sharing the 32-bit net's numbers
    for (int b = 0; b < 4; ++b)
        vcd += "$var wire 1 s" + std::to_string(b) + " bus [" + std::to_string(b) + "] $end\n";
    vcd += "$var wire 1 s2 bus2 $end\n";  // a net sharing a bit of the group
    // A net wider than a checkpoint's share of the index buffer: its values span buffers,
    // and checkpoints of its bits fill the index channel in their middle.
    const int wideWidth = 70000;
    vcd += "$var wire " + std::to_string(wideWidth) + " wd wide [" + std::to_string(wideWidth - 1) +
           ":0] $end\n";
    vcd += "$upscope $end\n$enddefinitions $end\n";
    std::string wide(static_cast<size_t>(wideWidth), '0');
    std::vector<std::string> values(widths.size());
    for (size_t i = 0; i < widths.size(); ++i)
        values[i] = std::string(static_cast<size_t>(widths[i]), '0');
    const std::string rare = "xXzZhHlLwWuU-";
    const int steps = 5000;
    for (int t = 0; t <= steps; ++t) {
        vcd += "#" + std::to_string(t * 5) + "\n";
        if (t == steps / 2)
            vcd += "$dumpall\n";
        for (size_t i = 0; i < widths.size(); ++i) {
            if (t > 0 && t != steps / 2 && next(3) == 0)
                continue;
            std::string& v = values[i];
            // Mostly every bit toggled (dense records, so that checkpoints and summaries
            // come), else a few runs of toggled bits in an otherwise unchanged value; some
            // letters among them.
            const bool whole = next(4) != 0;
            for (uint32_t runs = whole ? 1 : 1 + next(3); runs > 0; --runs) {
                const uint32_t at = whole ? 0 : next(static_cast<uint32_t>(v.size()));
                const uint32_t len =
                    whole ? static_cast<uint32_t>(v.size())
                          : 1 + next(std::min<uint32_t>(40, static_cast<uint32_t>(v.size()) - at));
                for (uint32_t k = at; k < at + len; ++k)
                    v[k] = next(10) == 0 ? rare[next(static_cast<uint32_t>(rare.size()))]
                           : v[k] == '0' ? '1'
                                         : '0';
            }
            if (v.size() == 1) {
                vcd += v + codes[i] + "\n";
                continue;
            }
            // Leading zeros left out now and then: the value extends with its first digit.
            size_t from = 0;
            if (next(4) == 0)
                while (from + 1 < v.size() && v[from] == '0' && v[from + 1] == '0')
                    ++from;
            vcd += "b" + v.substr(from) + " " + codes[i] + "\n";
        }
        for (size_t i = 0; i < regWidths.size(); ++i) {
            if (t > 0 && t != steps / 2 && next(3) == 0)
                continue;
            // Often a value that repeats (no record, or records of some slices only).
            std::string bits;
            const int len =
                next(3) == 0 ? 1 + static_cast<int>(next(static_cast<uint32_t>(regWidths[i]))) : regWidths[i];
            for (int k = 0; k < len; ++k)
                bits += next(20) == 0 ? "xz"[next(2)] : next(3) == 0 ? '1' : '0';
            vcd += regWidths[i] == 1 ? bits + "g0\n" : "b" + bits + " g" + std::to_string(i) + "\n";
        }
        if (next(2) == 0)
            vcd += "b" + std::bitset<32>(next(8)).to_string() + " gi\nb" +
                   std::bitset<64>(static_cast<uint64_t>(t) << 30).to_string() + " gt\n";
        if (next(2) == 0) {
            static const char* const reals[] = {"1.5", "1.5", "-0.25", "3e10", "x", "z", "0"};
            vcd += std::string("r") + reals[next(7)] + " gr\n";
        }
        if (t == steps / 2)
            vcd += "$end\n";
        if (next(4) == 0)
            vcd += std::string(1, "01xz"[next(4)]) + "s" + std::to_string(next(4)) + "\n";
        if (t % 250 == 0) {
            for (char& c : wide)
                c = next(50) == 0 ? rare[next(static_cast<uint32_t>(rare.size()))] : c == '0' ? '1' : '0';
            vcd += "b" + wide + " wd\n";
        }
    }
    write("in.vcd", vcd);
    auto run = [&](const std::string& env, const std::string& args) {
        return testsupport::runShell("cd " + quote(dir.string()) + " && env " + env +
                                         " QZT_ZVX_LIVE_UPDATE_INTERVAL=0 " + quote(FERROW_PROGRAM) + " " +
                                         args,
                                     dir / "run.out", dir / "run.err");
    };
    // -splitio gives every net an output twin, logged bit by bit.
    for (const std::string opt : {"", "-splitio "}) {
        SCOPED_TRACE(opt);
        const RunResult fast = run("-u ZVX_TRACE", opt + "in.vcd fast.zvx");
        const RunResult general =
            run("ZVX_TRACE=1 QZT_ZVX_TARGET_SIGNO=2000000000", opt + "in.vcd general.zvx");
        ASSERT_EQ(fast.rc, 0) << fast.err;
        EXPECT_EQ(general.rc, fast.rc);
        EXPECT_EQ(general.err, fast.err);
        ASSERT_TRUE(exists("zvxwrt_trace.out")) << "the general run traced its calls";
        fs::remove(dir / "zvxwrt_trace.out");
        const std::string a = testsupport::slurp(dir / "fast.zvx");
        const std::string b = testsupport::slurp(dir / "general.zvx");
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GT(a.size(), 128u);
        // The first 128 bytes hold the process and the creation time.
        EXPECT_TRUE(a.compare(128, std::string::npos, b, 128, std::string::npos) == 0) << "the files differ";
    }
}

// The summaries start at the first data checkpoint, the finest with an interval measured
// from the data so far and each coarser one twelve times the one before, so the coarsest
// strobes only on a file that goes on for many of its intervals after that checkpoint.
// The checkpoint comes after a few buffers of net records: a few wide nets whose bits
// almost all toggle at every step fill them quickly, in long runs of net records, and
// the summary of a bit toggled in the interval holds both its classes. The summary trace
// of the fast run tells that every level strobed and that data checkpoints followed.
TEST_F(Ferrow, FastAndGeneralWriterPathsAgreeOnEverySummaryLevel)
{
    Lcg next{0x2545f4914f6cdd1dull};
    const int nets = 4, width = 64, steps = 9000;
    std::string vcd = "$timescale 1ns $end\n$scope module top $end\n";
    for (int i = 0; i < nets; ++i)
        vcd += "$var wire " + std::to_string(width) + " w" + std::to_string(i) + " bus" + std::to_string(i) +
               " [" + std::to_string(width - 1) + ":0] $end\n";
    // Registers of one and of two slices and a real beside them: their changes take the
    // archive's value recording, whose three levels the summaries show too.
    vcd += "$var reg 64 g0 wide [63:0] $end\n$var reg 12 g1 narrow [11:0] $end\n$var real 64 g2 level $end\n";
    vcd += "$upscope $end\n$enddefinitions $end\n";
    std::vector<std::string> values(nets, std::string(width, '0'));
    const std::string rare = "xzhlwu-";
    for (int t = 0; t <= steps; ++t) {
        vcd += "#" + std::to_string(t * 5) + "\n";
        for (int i = 0; i < nets; ++i) {
            for (char& c : values[static_cast<size_t>(i)]) {
                const uint32_t r = next(100);
                if (r < 2)
                    c = rare[next(static_cast<uint32_t>(rare.size()))];
                else if (r < 90)
                    c = c == '1' ? '0' : '1';
            }
            vcd += "b" + values[static_cast<size_t>(i)] + " w" + std::to_string(i) + "\n";
        }
        for (int g = 0; g < 2; ++g) {
            if (next(3) == 0)
                continue;
            std::string bits;
            for (int k = g == 0 ? 64 : 12; k > 0; --k)
                bits += next(40) == 0 ? "xz"[next(2)] : "01"[next(2)];
            vcd += "b" + bits + " g" + std::to_string(g) + "\n";
        }
        if (next(2) == 0)
            vcd += "r" + std::to_string(static_cast<int>(next(20001)) - 10000) + ".125 g2\n";
    }
    write("in.vcd", vcd);
    auto run = [&](const std::string& env, const std::string& out) {
        return testsupport::runShell("cd " + quote(dir.string()) + " && env " + env +
                                         " QZT_ZVX_LIVE_UPDATE_INTERVAL=0 " + quote(FERROW_PROGRAM) +
                                         " in.vcd " + out,
                                     dir / "run.out", dir / "run.err");
    };
    const RunResult fast = run("-u ZVX_TRACE QZT_ZVX_DEBUG=8 QZT_ZVX_DEBUG_FILE=summary.log", "fast.zvx");
    const RunResult general = run("ZVX_TRACE=1 QZT_ZVX_TARGET_SIGNO=2000000000", "general.zvx");
    ASSERT_EQ(fast.rc, 0) << fast.err;
    EXPECT_EQ(general.rc, fast.rc);
    EXPECT_EQ(general.err, fast.err);
    ASSERT_TRUE(exists("zvxwrt_trace.out")) << "the general run traced its calls";
    fs::remove(dir / "zvxwrt_trace.out");

    // "init: CH n SCSF ..." per summary started, finest first; "strobe: CH n ..." per
    // strobe that wrote something; "ckpt: CH n ..." per later data checkpoint.
    std::vector<int> levels;
    std::map<int, int> strobes;
    int dataCkpts = 0;
    std::istringstream log(testsupport::slurp(dir / "summary.log"));
    const std::regex re(R"(^(init|strobe|ckpt): +CH +(\d+) .*)");
    for (std::string line; std::getline(log, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, re))
            continue;
        const int ch = std::stoi(m[2]);
        if (m[1] == "init")
            levels.push_back(ch);
        else if (m[1] == "strobe")
            ++strobes[ch];
        else if (levels.size() == 3)
            ++dataCkpts;
    }
    ASSERT_EQ(levels.size(), 3u) << "three summary levels started";
    EXPECT_GE(strobes[levels[0]], 100);
    EXPECT_GE(strobes[levels[1]], 10);
    EXPECT_GE(strobes[levels[2]], 2) << "the coarsest summary strobed";
    EXPECT_GE(dataCkpts, 2) << "data checkpoints came after the summaries started";

    const std::string a = testsupport::slurp(dir / "fast.zvx");
    const std::string b = testsupport::slurp(dir / "general.zvx");
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 128u);
    // The first 128 bytes hold the process and the creation time.
    EXPECT_TRUE(a.compare(128, std::string::npos, b, 128, std::string::npos) == 0) << "the files differ";
}

// The bytes of a wide net's bits follow each character of its value, whether the digits
// come in long runs of 0 and 1 (taken eight at a time) or mixed with the other letters
// at every position; short texts extend with their first letter (0 after 1).
TEST_F(Ferrow, WideNetBytesFollowEachCharacter)
{
    const int width = 70;
    const std::string letters = "01xXzZhHlLwWuU-";
    auto byteOf = [](char c) {
        switch (c) {
        case '0': return 0xd8;
        case '1': return 0xd9;
        case 'z':
        case 'Z': return 0x02;
        case 'h':
        case 'H': return 0xb5;
        case 'l':
        case 'L': return 0xb4;
        case 'w':
        case 'W': return 0xb7;
        default: return 0xdb;
        }
    };
    Lcg next{12345};
    std::string vcd =
        "$timescale 1ns $end\n$scope module top $end\n$var wire 70 ! n [69:0] $end\n"
        "$upscope $end\n$enddefinitions $end\n";
    std::vector<std::string> want;
    std::vector<int> cur(width, -1);
    for (int t = 0; t < 60; ++t) {
        std::string text;
        const uint32_t len = t % 5 == 4 ? 1 + next(width) : width;
        for (uint32_t i = 0; i < len; ++i)
            text += t % 3 == 0 ? letters[next(2)] : letters[next(static_cast<uint32_t>(letters.size()))];
        vcd += "#" + std::to_string(t) + "\nb" + text + " !\n";
        const char fill = text[0] == '1' ? '0' : text[0];
        for (int bit = 0; bit < width; ++bit) {
            const char c = bit < static_cast<int>(len) ? text[len - 1 - static_cast<uint32_t>(bit)] : fill;
            const int b = byteOf(c);
            if (t > 0 && cur[static_cast<size_t>(bit)] == b)
                continue;
            cur[static_cast<size_t>(bit)] = b;
            // The trace prints the mode, bit and byte in hex.
            char call[64];
            std::snprintf(call, sizeof call, "zvxWrtNetSetValue(n, %d, %x, %x)", t == 0 ? 1 : 0, bit, b);
            want.push_back(call);
        }
    }
    write("in.vcd", vcd);
    RunResult r = ferrow({"in.vcd", "out.zvx"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(valueCalls(), want);
}

// The value section read on the reader thread (VCDR_READ_THREAD=2) and sequentially (0):
// the same file, messages and exit code, for a generated dump and for copies with a
// malformed change, an unknown code, a bad digit or a cut end at points through it.
TEST_F(Ferrow, ThreadedAndSequentialReadingWriteTheSameFile)
{
    Lcg next{0x2545f4914f6cdd1dull};
    std::string head = "$timescale 10ps $end\n$scope module top $end\n";
    struct Var {
        std::string code;
        int kind;  // 0 scalar net, 1 vector net, 2 reg, 3 real, 4 integer, 5 time, 6 parameter
        int width;
    };
    std::vector<Var> vars;
    for (int i = 0; i < 40; ++i) {
        std::string code;
        for (int k = 0; k <= i % 5; ++k)
            code += static_cast<char>(33 + next(94));
        if (i % 9 == 8)
            code += "long_code_" + std::to_string(i);  // past the short-code table and 8 bytes
        const int kind = i % 7;
        const int width = kind == 0                ? 1
                          : kind == 3 || kind == 5 ? 64
                          : kind == 4              ? 32
                                                   : 2 + static_cast<int>(next(70));
        static const char* const words[] = {"wire", "wire", "reg", "real", "integer", "time", "parameter"};
        head += std::string("$var ") + words[kind] + " " + std::to_string(width) + " " + code + " v" +
                std::to_string(i) + (kind == 1 || kind == 2 ? " [" + std::to_string(width - 1) + ":0]" : "") +
                " $end\n";
        vars.push_back({code, kind, width});
    }
    head += "$upscope $end\n$enddefinitions $end\n";
    std::string body;
    for (int t = 0; t < 2000; ++t) {
        body += "#" + std::to_string(t * 3) + "\n";
        const uint32_t r = next(50);
        if (r == 0)
            body += "$dumpoff\n";
        else if (r == 1)
            body += "$dumpon\n";
        else if (r == 2)
            body += "$dumpall\n";
        else if (r == 3)
            body += "$end\n";
        else if (r == 4)
            body += "$comment inside the\nvalues $end\n";
        for (uint32_t n = 1 + next(5); n > 0; --n) {
            const Var& v = vars[next(static_cast<uint32_t>(vars.size()))];
            if (v.kind == 0) {
                body += std::string(1, "01xzXZ"[next(6)]) + v.code + "\n";
            } else if (v.kind == 3) {
                static const char* const reals[] = {"1.5", "-0.25", "3e10", "nan", "inf", "0"};
                body += std::string("r") + reals[next(6)] + " " + v.code + "\n";
            } else {
                std::string bits;
                for (int k = 1 + static_cast<int>(next(static_cast<uint32_t>(v.width))); k > 0; --k)
                    bits += "0101xz"[next(6)];
                body += "b" + bits + " " + v.code + "\n";
            }
        }
    }
    const std::string vcd = head + body;
    auto convert = [&](const std::string& in, int mode, const std::string& options) {
        const std::string out = "m" + std::to_string(mode) + ".zvx";
        fs::remove(dir / out);
        RunResult r = testsupport::runShell(
            "cd " + quote(dir.string()) + " && env -u ZVX_TRACE VCDR_READ_THREAD=" + std::to_string(mode) +
                " QZT_ZVX_LIVE_UPDATE_INTERVAL=0 " + quote(FERROW_PROGRAM) + " " + options + " " + in + " " +
                out,
            dir / (out + ".out"), dir / (out + ".err"));
        const std::string bytes = exists(out) ? testsupport::slurp(dir / out) : std::string();
        // The output's name differs between the runs.
        for (size_t at; (at = r.err.find(out)) != std::string::npos;)
            r.err.replace(at, out.size(), "OUT");
        return std::make_pair(r, bytes.size() > 128 ? bytes.substr(128) : bytes);
    };
    auto same = [&](const std::string& text, const std::string& what, const std::string& options = "") {
        write("in.vcd", text);
        const auto seq = convert("in.vcd", 0, options);
        const auto thr = convert("in.vcd", 2, options);
        EXPECT_EQ(thr.first.rc, seq.first.rc) << what;
        EXPECT_EQ(thr.first.err, seq.first.err) << what;
        EXPECT_EQ(thr.first.out, seq.first.out) << what;
        EXPECT_TRUE(thr.second == seq.second) << what << ": the files differ";
        return seq.first;
    };
    const RunResult whole = same(vcd, "whole dump");
    EXPECT_EQ(whole.rc, 0) << whole.err;
    // Split signals: every variable gets an output twin, and nets go bit by bit.
    const RunResult split = same(vcd, "whole dump, -splitio", "-splitio");
    EXPECT_EQ(split.rc, 0) << split.err;
    const size_t mid = vcd.find('\n', head.size() + body.size() / 2) + 1;
    const struct {
        const char* name;
        std::string text;
        int rc;
    } cases[] = {
        {"unknown code", vcd.substr(0, mid) + "1%%unknown\n" + vcd.substr(mid), 19},
        {"illegal scalar", vcd.substr(0, mid) + "bq " + vars[0].code + "\n" + vcd.substr(mid), 19},
        {"illegal net digit", vcd.substr(0, mid) + "b1q " + vars[1].code + "\n" + vcd.substr(mid), 0},
        {"bad digit in a reg", vcd.substr(0, mid) + "b1q " + vars[2].code + "\n" + vcd.substr(mid), 0},
        {"port value in a plain dump", vcd.substr(0, mid) + "p0 6 6 " + vars[0].code + "\n" + vcd.substr(mid),
         0},
        {"line not understood", vcd.substr(0, mid) + "?\n" + vcd.substr(mid), 0},
        // A last line without its end is one the writer did not finish.
        {"cut after a code", vcd.substr(0, mid - 1), 7},
        {"cut inside a vector", vcd.substr(0, vcd.find("\nb", mid) + 3), 7},
        {"cut after a time mark", vcd.substr(0, vcd.find("\n#", mid) + 2), 7},
        {"cut inside a comment", vcd.substr(0, vcd.find("values", head.size()) + 2), 7},
    };
    for (const auto& c : cases) {
        const RunResult r = same(c.text, c.name);
        EXPECT_EQ(r.rc, c.rc) << c.name << ": " << r.err;
    }
}

// The writer's receiver on a writing thread of its own (the default after the
// declarations) and on the converting thread (ZVX_WRITE_BEHIND=0): the same file, the same
// texts in the same order on both streams taken together, and the same exit code, for a
// dump of many data buffers, under file-size limits that fail a write at points through
// it (with conversion messages after the failure), with bad values and an unknown code in
// the middle and with the input cut short.
TEST_F(Ferrow, WritingThreadAndConvertingThreadWriteTheSameFile)
{
    Lcg next{0x853c49e6748fea9bull};
    std::string head = "$timescale 1ns $end\n$scope module top $end\n";
    std::vector<std::pair<std::string, int>> nets, regs;
    for (int i = 0; i < 48; ++i) {
        const int width = 1 + static_cast<int>(next(130));
        const std::string code = "n" + std::to_string(i);
        head += "$var wire " + std::to_string(width) + " " + code + " w" + std::to_string(i) +
                (width > 1 ? " [" + std::to_string(width - 1) + ":0]" : "") + " $end\n";
        nets.emplace_back(code, width);
    }
    for (int i = 0; i < 12; ++i) {
        const int width = 2 + static_cast<int>(next(63));
        const std::string code = "r" + std::to_string(i);
        head += "$var reg " + std::to_string(width) + " " + code + " q" + std::to_string(i) + " [" +
                std::to_string(width - 1) + ":0] $end\n";
        regs.emplace_back(code, width);
    }
    head += "$var real 64 x rl $end\n$upscope $end\n$enddefinitions $end\n";
    std::string body;
    for (int t = 0; t < 24000; ++t) {
        body += "#" + std::to_string(t * 5) + "\n";
        for (uint32_t n = 2 + next(6); n > 0; --n) {
            const auto& v = next(4) == 0 ? regs[next(static_cast<uint32_t>(regs.size()))]
                                         : nets[next(static_cast<uint32_t>(nets.size()))];
            std::string bits;
            for (int k = v.second; k > 0; --k)
                bits += next(20) == 0 ? "xz"[next(2)] : "01"[next(2)];
            body += "b" + bits + " " + v.first + "\n";
        }
        if (t % 7 == 0)
            body += "r" + std::to_string(t) + ".5 x\n";
    }
    const std::string vcd = head + body;
    auto convert = [&](const std::string& in, int behind, const std::string& prefix) {
        const std::string out = "b" + std::to_string(behind) + ".zvx";
        fs::remove(dir / out);
        // Both streams into one file: their texts' order is compared too.
        const std::string cmd = "cd " + quote(dir.string()) + " && " + prefix +
                                " env -u ZVX_TRACE ZVX_WRITE_BEHIND=" + std::to_string(behind) +
                                " QZT_ZVX_LIVE_UPDATE_INTERVAL=0 " + quote(FERROW_PROGRAM) + " " + in + " " +
                                out + " >" + out + ".txt 2>&1";
        const int status = std::system(cmd.c_str());
        RunResult r{};
        r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = testsupport::slurp(dir / (out + ".txt"));
        const std::string bytes = exists(out) ? testsupport::slurp(dir / out) : std::string();
        // The output's name differs between the runs, as does that of the temporary it is
        // written under (which the writer's messages name).
        for (size_t at; (at = r.out.find(out)) != std::string::npos;)
            r.out.replace(at, out.size(), "OUT");
        r.out = std::regex_replace(r.out, std::regex(R"(OUT\.tmp[0-9a-z]{6})"), "OUT.tmp");
        return std::make_pair(r, bytes.size() > 128 ? bytes.substr(128) : bytes);
    };
    auto same = [&](const std::string& text, const std::string& what, const std::string& prefix = "") {
        write("in.vcd", text);
        const auto seq = convert("in.vcd", 0, prefix);
        const auto thr = convert("in.vcd", 1, prefix);
        EXPECT_EQ(thr.first.rc, seq.first.rc) << what;
        EXPECT_EQ(thr.first.out, seq.first.out) << what;
        EXPECT_TRUE(thr.second == seq.second) << what << ": the files differ";
        return seq;
    };
    const auto whole = same(vcd, "whole dump");
    EXPECT_EQ(whole.first.rc, 0) << whole.first.out;
    ASSERT_GT(whole.second.size(), size_t{2} << 20) << "several data buffers";
    // Values the converter reports on after the first failed write, all through the dump.
    std::string noisy = head;
    for (size_t at = 0, line = 0; at < body.size(); ++line) {
        const size_t end = body.find('\n', at) + 1;
        noisy += body.substr(at, end - at);
        if (line % 9000 == 4500)
            noisy += "b1q " + regs[0].first + "\n";
        at = end;
    }
    for (const int blocks : {40, 700, 2400}) {
        const std::string limit = "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + ";";
        const auto r = same(noisy, "size limit " + std::to_string(blocks), limit);
        EXPECT_EQ(r.first.rc, 11) << r.first.out;
        EXPECT_NE(r.first.out.find("EFBIG"), std::string::npos) << r.first.out;
    }
    const size_t mid = vcd.find('\n', head.size() + body.size() / 2) + 1;
    const struct {
        const char* name;
        std::string text;
        int rc;
    } cases[] = {
        {"unknown code", vcd.substr(0, mid) + "b1 %%unknown\n" + vcd.substr(mid), 19},
        {"bad digits", noisy, 0},
        {"cut inside a vector", vcd.substr(0, vcd.find("\nb", mid) + 4), 7},
    };
    for (const auto& c : cases) {
        const auto r = same(c.text, c.name);
        EXPECT_EQ(r.first.rc, c.rc) << c.name << ": " << r.first.out;
    }
}

// The bytes of logs written from generated dumps, pinned: whatever the converter and the
// writer do to go faster, a dump must give the very log it gave before. The header's
// first 128 bytes hold the process, user, host and time, so the hash starts after them.
TEST_F(Ferrow, LogBytesArePinned)
{
    auto code = shortCode;
    // Many one-bit wires, most toggling now and then and a few every step, with a bus.
    auto wires = [&] {
        Lcg next{0x9e3779b97f4a7c15ull};
        std::string v = "$timescale 1ps $end\n$scope module top $end\n";
        for (int i = 0; i < 600; ++i)
            v += "$var wire 1 " + code(i) + " w" + std::to_string(i) + " $end\n";
        v += "$var wire 16 " + code(600) + " bus [15:0] $end\n$upscope $end\n$enddefinitions $end\n";
        std::vector<int> value(600, 0);
        for (int t = 0; t < 3000; ++t) {
            v += "#" + std::to_string(t * 10) + "\n";
            for (int i = 0; i < 600; ++i)
                if (i < 8 || next(5) == 0) {
                    value[i] ^= 1;
                    v += std::to_string(value[i]) + code(i) + "\n";
                }
            if (t % 3 == 0)
                v += "b" + std::bitset<16>(next(65536)).to_string() + " " + code(600) + "\n";
        }
        return v;
    };
    // Vectors, registers, integers, a real and unknown bits, in a few scopes.
    auto mixed = [&] {
        Lcg next{0x2545f4914f6cdd1dull};
        std::string v = "$timescale 1ns $end\n";
        std::vector<std::pair<std::string, int>> vars;
        for (int s = 0; s < 4; ++s) {
            v += "$scope module u" + std::to_string(s) + " $end\n";
            for (int i = 0; i < 30; ++i) {
                const int n = s * 30 + i;
                const int width = i % 3 == 0 ? 1 : 2 + static_cast<int>(next(70));
                v += std::string(i % 2 ? "$var reg " : "$var wire ") + std::to_string(width) + " " + code(n) +
                     " v" + std::to_string(i) + (width > 1 ? " [" + std::to_string(width - 1) + ":0]" : "") +
                     " $end\n";
                vars.emplace_back(code(n), width);
            }
            v += "$upscope $end\n";
        }
        v += "$var integer 32 " + code(200) + " count $end\n$var real 64 " + code(201) +
             " level $end\n$enddefinitions $end\n";
        for (int t = 0; t < 6000; ++t) {
            v += "#" + std::to_string(t * 7) + "\n";
            for (uint32_t n = 1 + next(12); n > 0; --n) {
                const auto& [c, width] = vars[next(static_cast<uint32_t>(vars.size()))];
                std::string bits;
                for (int k = width; k > 0; --k)
                    bits += next(30) == 0 ? "xz"[next(2)] : "01"[next(2)];
                v += width == 1 ? bits + c + "\n" : "b" + bits + " " + c + "\n";
            }
            v += "b" + std::bitset<32>(static_cast<unsigned>(t)).to_string() + " " + code(200) + "\n";
            if (t % 5 == 0)
                v += "r" + std::to_string(t % 97) + ".25 " + code(201) + "\n";
        }
        return v;
    };
    const struct {
        const char* name;
        std::string vcd;
        uint64_t hash;
        size_t size;
    } cases[] = {
        {"wires", wires(), 0x13658a8dab80ca0eull, 507776},
        {"mixed", mixed(), 0xd4cf258102f3eef4ull, 614272},
    };
    std::string table;
    bool allSame = true;
    for (const auto& c : cases) {
        write("in.vcd", c.vcd);
        fs::remove(dir / "out.zvx");
        const RunResult r = testsupport::runShell("cd " + quote(dir.string()) +
                                                      " && env -u ZVX_TRACE QZT_ZVX_LIVE_UPDATE_INTERVAL=0 " +
                                                      quote(FERROW_PROGRAM) + " in.vcd out.zvx",
                                                  dir / "stdout.txt", dir / "stderr.txt");
        ASSERT_EQ(r.rc, 0) << c.name << ": " << r.err;
        const std::string bytes = testsupport::slurp(dir / "out.zvx");
        ASSERT_GT(bytes.size(), size_t{128}) << c.name;
        const std::string past = bytes.substr(128);
        char line[96];
        std::snprintf(line, sizeof line, "        {\"%s\", ..., 0x%016llxull, %zu},\n", c.name,
                      static_cast<unsigned long long>(fnv1a(past)), past.size());
        table += line;
        allSame = allSame && fnv1a(past) == c.hash && past.size() == c.size;
    }
    EXPECT_TRUE(allSame) << "log bytes now:\n" << table;
}

// The bytes of the log pinned by a hash, for two dumps of many data buffers (so that
// summaries of every level, checkpoints and the block coder's threads all take part): one
// of wide and one-bit wires that change at every step, and one of registers, integers and
// a real with a few changes per step. Every way of running the converter writes them: the
// reader thread and the writing thread on and off, and all of it on one core.
TEST_F(Ferrow, EveryThreadingModeWritesThePinnedLog)
{
    Lcg next{0x5851f42d4c957f2dull};
    auto code = shortCode;
    auto bits = [](uint64_t v, int width) {
        std::string s;
        for (int b = width - 1; b >= 0; --b)
            s += (v >> b) & 1 ? '1' : '0';
        const size_t first = s.find('1');
        return first == std::string::npos ? std::string("0") : s.substr(first);
    };
    // Lanes of a 32-bit shift register with feedback, a 16-bit counter and a one-bit
    // carry, all changing at every step, with a time past 2^32 halfway through.
    std::string wires = "$timescale 1ps $end\n$scope module top $end\n";
    const int lanes = 48;
    for (int l = 0; l < lanes; ++l) {
        wires += "$scope module lane" + std::to_string(l) + " $end\n";
        wires += "$var wire 32 " + code(3 * l) + " lfsr [31:0] $end\n";
        wires += "$var wire 16 " + code(3 * l + 1) + " count [15:0] $end\n";
        wires += "$var wire 1 " + code(3 * l + 2) + " carry $end\n$upscope $end\n";
    }
    wires += "$upscope $end\n$enddefinitions $end\n";
    std::vector<uint32_t> lfsr(lanes), count(lanes);
    for (int l = 0; l < lanes; ++l)
        lfsr[l] = 0x9e3779b9u * static_cast<uint32_t>(l + 1);
    for (int t = 0; t < 1500; ++t) {
        wires += "#" + std::to_string(t < 750 ? t * 10 : (1ull << 32) + t * 10) + "\n";
        for (int l = 0; l < lanes; ++l) {
            lfsr[l] = (lfsr[l] >> 1) ^ (-(lfsr[l] & 1u) & 0xd0000001u);
            count[l] = (count[l] + 1 + next(3)) & 0xffff;
            wires += "b" + bits(lfsr[l], 32) + " " + code(3 * l) + "\n";
            if (next(8) == 0)
                wires += "b" + std::string(16, "xz"[next(2)]) + " " + code(3 * l + 1) + "\n";
            else
                wires += "b" + bits(count[l], 16) + " " + code(3 * l + 1) + "\n";
            wires += std::string(1, "01"[count[l] & 1]) + code(3 * l + 2) + "\n";
        }
    }
    // Registers of one and two words, an integer and a real.
    std::string regs =
        "$timescale 1ns $end\n$scope module tb $end\n$var reg 32 ! data [31:0] $end\n"
        "$var reg 64 \" wide [63:0] $end\n$var integer 32 # i $end\n$var real 64 $ r $end\n"
        "$var reg 1 % clk $end\n$upscope $end\n$enddefinitions $end\n";
    uint64_t wide = 1;
    for (int t = 0; t < 120000; ++t) {
        regs += "#" + std::to_string(t * 5) + "\n" + std::string(1, "01"[t & 1]) + "%\n";
        if (next(2) == 0)
            regs += "b" + bits(next(1u << 31), 32) + " !\n";
        wide = wide * 6364136223846793005ull + 1;
        if (next(3) == 0)
            regs += "b" + bits(wide >> next(40), 64) + " \"\n";
        if (t % 17 == 0)
            regs += "b" + bits(static_cast<uint64_t>(t), 32) + " #\n";
        if (next(4) == 0)
            regs += "r" + std::to_string(static_cast<int>(next(20001)) - 10000) + ".25 $\n";
    }
    const struct {
        const char* name;
        const std::string& vcd;
        uint64_t hash;  // of the log past its first 128 bytes (the process and the time)
        size_t size;
    } dumps[] = {
        {"wires", wires, 0x448742140ae18e61ull, 1179648},
        {"registers", regs, 0x2be2cdad3085b84cull, 1310720},
    };
    // The first core this shell may run on.
    const std::string firstCore = "taskset -c \"$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')\" ";
    const char* const modes[] = {
        "",
        "VCDR_READ_THREAD=0 ZVX_WRITE_BEHIND=0",
        "VCDR_READ_THREAD=2 ZVX_WRITE_BEHIND=1",
        "VCDR_READ_THREAD=0",
        "ZVX_WRITE_BEHIND=0",
    };
    for (const auto& d : dumps) {
        write("in.vcd", d.vcd);
        for (const std::string mode : modes) {
            for (const bool oneCore : {false, true}) {
                SCOPED_TRACE(std::string(d.name) + " " + mode + (oneCore ? " on one core" : ""));
                fs::remove(dir / "out.zvx");
                const RunResult r = testsupport::runShell(
                    "cd " + quote(dir.string()) + " && " + (oneCore ? firstCore : "") + "env -u ZVX_TRACE " +
                        mode + " QZT_ZVX_LIVE_UPDATE_INTERVAL=0 " + quote(FERROW_PROGRAM) + " in.vcd out.zvx",
                    dir / "run.out", dir / "run.err");
                ASSERT_EQ(r.rc, 0) << r.err;
                EXPECT_EQ(r.err, "");
                const std::string bytes = testsupport::slurp(dir / "out.zvx");
                ASSERT_EQ(bytes.size(), d.size);
                EXPECT_EQ(fnv1a(std::string_view(bytes).substr(128)), d.hash);
            }
        }
    }
}
