// End-to-end tests of the makefile generator: fixture libraries written by libfixture,
// the generated makefile compared as text and run by GNU make with recording stand-ins
// for the compilers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace fs = std::filesystem;
using testsupport::quote;
using testsupport::RunResult;

namespace {

// The recording stand-in for the compilers: one line per run with its tool name and
// arguments.
const char kStandIn[] = "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> \"$(dirname \"$0\")/runs.log\"\n";

class Quillet : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "quillet_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        write("tessarin.ini", "[Library]\n");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void write(const std::string& relative, const std::string& text)
    {
        fs::create_directories((dir_ / relative).parent_path());
        std::ofstream f(dir_ / relative, std::ios::binary);
        f << text;
    }
    // Writes a library below the scratch directory from a fixture spec.
    void library(const std::string& name, const std::string& spec, const std::string& flags = "")
    {
        write(name + ".spec", spec);
        std::string cmd = "cd " + quote(dir_.string()) + " && " + quote(LIBFIXTURE_PROGRAM) + " " + flags +
                          quote(name) + " < " + quote(name + ".spec");
        ASSERT_EQ(std::system(cmd.c_str()), 0) << spec;
    }
    RunResult run(const std::string& args)
    {
        return testsupport::runShell(
            "cd " + quote(dir_.string()) + " && " + quote(QUILLET_PROGRAM) + " " + args, dir_ / "out.txt",
            dir_ / "err.txt");
    }
    RunResult shell(const std::string& cmd)
    {
        return testsupport::runShell("cd " + quote(dir_.string()) + " && " + cmd, dir_ / "sh.out",
                                     dir_ / "sh.err");
    }
    // The stand-ins for the four tools in bin/; returns the make arguments that use them.
    std::string standIns()
    {
        for (const char* tool : {"harnic", "pembry", "sintow", "wickam"})
            write(std::string("bin/") + tool, kStandIn);
        EXPECT_EQ(shell("chmod +x bin/*").rc, 0);
        return " HARNIC=$PWD/bin/harnic PEMBRY=$PWD/bin/pembry SINTOW=$PWD/bin/sintow "
               "WICKAM=$PWD/bin/wickam";
    }
    // Stand-ins that log one line per run, the tool and then each argument in angle
    // brackets; returns the make arguments that use the two compilers among them.
    std::string argumentStandIns()
    {
        const char standIn[] =
            "#!/bin/sh\nline=$(basename \"$0\")\nfor a in \"$@\"; do line=\"$line <$a>\"; done\n"
            "echo \"$line\" >> \"$(dirname \"$0\")/runs.log\"\n";
        for (const char* tool : {"harnic", "pembry", "sintow", "wickam"})
            write(std::string("bin/") + tool, standIn);
        EXPECT_EQ(shell("chmod +x bin/*").rc, 0);
        return " HARNIC=\"$PWD/bin/harnic\" PEMBRY=\"$PWD/bin/pembry\"";
    }
    // With every target newer than its sources, make -n of Makefile.q runs no tool.
    void expectNothingToMake(const std::string& tools)
    {
        RunResult again = shell("make -n -f Makefile.q" + tools);
        EXPECT_EQ(again.rc, 0) << again.err;
        EXPECT_EQ(again.out.find("bin/"), std::string::npos) << again.out;
    }
    fs::path dir_;
};

const char kUsage[] =
    "Usage: quillet -help\n"
    "       quillet [-fullsrcpath] [-cygdrive] [-nolinewrap] [-f <filename>] [-ignore "
    "<design_unit>] [-du <design_unit>] [<library>] [> <makefile>]\n";

TEST_F(Quillet, OptionsMatchByPrefixInTableOrder)
{
    struct Case {
        const char* args;
        int rc;
        std::string err;
    } cases[] = {
        {"-", 0, kUsage},
        {"-h", 0, kUsage},
        {"-he", 0, kUsage},
        {"-usage", 0, kUsage},
        {"--help", 0, kUsage},
        {"-helpx", 1, kUsage},  // longer than the option: no match
        {"-bogus", 1, kUsage},
        {"-du", 1, kUsage},
        {"-ignore", 1, kUsage},
        {"-keep_dunsel_unit", 1,
         std::string(kUsage) + "-keep_dunsel_unit requires unit name as next argument\n"},
        {"one two", 1, kUsage},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.rc, c.rc) << c.args;
        // Asked for, the usage text is the output; after a mistake it goes with the error.
        EXPECT_EQ(r.rc == 0 ? r.out : r.err, c.err) << c.args;
        EXPECT_EQ(r.rc == 0 ? r.err : r.out, "") << c.args;
    }
}

TEST_F(Quillet, MissingLibraryExitsFive)
{
    RunResult r = run("nosuchlib");
    EXPECT_EQ(r.rc, 5);
    EXPECT_EQ(r.out, "");
}

const char kSmallSpec[] =
    "unit P pkg\n"
    "prop LIB_SOURCE pkg.vhd\n"
    "prop LIB_OPTIONS -work work\n"
    "unit E top\n"
    "prop LIB_SOURCE top.vhd\n"
    "prop LIB_LRM_1993 1\n"
    "dep work pkg\n"
    "unit A top rtl\n"
    "prop LIB_SOURCE top.vhd\n"
    "prop LIB_LRM_1993 1\n"
    "dep work top\n"
    "dep work pkg\n"
    "unit v counter\n"
    "prop LIB_SOURCE counter.v\n"
    "prop LIB_QUILLET_OPTIONS -sv|counter.v|\n";

TEST_F(Quillet, SmallLibraryMakefile)
{
    library("work", kSmallSpec);
    RunResult r = run("");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "# Generated by quillet version 2020.1\n"
              "\n# Define path to each library\n"
              "LIB_WORK = work\n"
              "\n# Define path to each design unit\n"
              "WORK__top__rtl = $(LIB_WORK)/top/rtl.dat\n"
              "WORK__top = $(LIB_WORK)/top/_primary.dat\n"
              "WORK__pkg = $(LIB_WORK)/pkg/_primary.dat\n"
              "WORK__counter = $(LIB_WORK)/counter/_primary.dat\n"
              "HARNIC = harnic\nPEMBRY = pembry\nSINTOW = sintow\nWICKAM = wickam\n"
              "\nwhole_library : \\\n"
              "\t$(WORK__top__rtl) \\\n"
              "\t$(WORK__top) \\\n"
              "\t$(WORK__pkg) \\\n"
              "\t$(WORK__counter)\n"
              "\n$(WORK__counter) : counter.v\n"
              "\t$(PEMBRY) -sv counter.v\n"
              "\n$(WORK__pkg) : pkg.vhd\n"
              "\t$(HARNIC) -work work pkg.vhd\n"
              "\n$(WORK__top) \\\n$(WORK__top__rtl) : top.vhd \\\n\t\t$(WORK__pkg)\n"
              "\t$(HARNIC) -93  top.vhd\n"
              "\n");
}

// GNU make runs the generated makefile: every unit is made, each after what it depends
// on, with the recorded options and files; once the targets are newer than the sources,
// a second run has nothing to do.
TEST_F(Quillet, MakeRunsTheMakefileInDependencyOrder)
{
    if (std::system("make --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU make is not installed";
    library("work", kSmallSpec);
    for (const char* src : {"pkg.vhd", "top.vhd", "counter.v"})
        write(src, "-- source\n");
    std::string tools = standIns();
    RunResult q = run("");
    ASSERT_EQ(q.rc, 0) << q.err;
    write("Makefile.q", q.out);
    RunResult m = shell("make -f Makefile.q" + tools);
    ASSERT_EQ(m.rc, 0) << m.out << m.err;
    std::string log = testsupport::slurp(dir_ / "bin/runs.log");
    size_t pkg = log.find("harnic -work work pkg.vhd\n");
    size_t top = log.find("harnic -93 top.vhd\n");
    size_t counter = log.find("pembry -sv counter.v\n");
    EXPECT_NE(pkg, std::string::npos) << log;
    EXPECT_NE(top, std::string::npos) << log;
    EXPECT_NE(counter, std::string::npos) << log;
    EXPECT_LT(pkg, top) << log;
    // Nothing else runs (a rule of two targets may run once per missing target, since the
    // stand-in makes no files).
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line == "harnic -work work pkg.vhd" || line == "harnic -93 top.vhd" ||
                    line == "pembry -sv counter.v")
            << line;
    // The targets made (the stand-in makes none), the sources older than them.
    ASSERT_EQ(shell("mkdir -p work/pkg work/top work/counter && touch work/pkg/_primary.dat "
                    "work/top/_primary.dat work/top/rtl.dat work/counter/_primary.dat && "
                    "touch -d 2000-01-01 pkg.vhd top.vhd counter.v")
                  .rc,
              0);
    expectNothingToMake(tools);
}

// A path as a makefile names it: a backslash before each blank.
std::string quilletEscaped(const std::string& path)
{
    std::string out;
    for (char ch : path) {
        if (ch == ' ')
            out += '\\';
        out += ch;
    }
    return out;
}

// A unit path line of the makefile for that variable, or "" when there is none.
std::string varLine(const std::string& makefile, const std::string& var)
{
    size_t at = makefile.find("\n" + var + " = ");
    if (at == std::string::npos)
        return "";
    size_t end = makefile.find('\n', at + 1);
    return makefile.substr(at + 1, end - at - 1);
}

const char kScanSpec[] =
    "unit T _opt\nunit T _opt12\n"
    "unit T _opt1a\ndeps\nH 2141964 24 1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0\nO 11 work/_opt1a\n"
    "L 4 work 4 work\nX 3 a.o 0 0 1\nD 4 work 1 a 0 2 v1 0 0 0 0\nend\n"
    "unit T _opt_top\ndeps\nH 2141964 24 1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0\nO 13 work/_opt_top\n"
    "L 4 work 4 work\nX 3 a.o 0 0 1\nD 4 work 1 a 0 2 v1 0 0 0 0\nend\n"
    "unit E a__vhdl\nprop LIB_SOURCE av.vhd\n"
    "unit E __vhdl\nprop LIB_SOURCE v.vhd\n"
    "unit s scmod\nprop LIB_SOURCE sc.cpp\n"
    "unit E a\nprop LIB_SOURCE a.vhd\n"
    "unit A a x\nprop LIB_SOURCE a.vhd\n"
    "unit A a y\nprop LIB_SOURCE a.vhd\n"
    "unit E b\nprop LIB_SOURCE b.vhd\n"
    "unit A b x\nprop LIB_SOURCE b.vhd\n"
    "unit A b y\nprop LIB_SOURCE b.vhd\n";

TEST_F(Quillet, ScanLeavesOutWhatItMust)
{
    library("work", kScanSpec);
    const std::vector<std::string> all = {"WORK___opt",    "WORK___opt12", "WORK___opt1a", "WORK___opt_top",
                                          "WORK__a__vhdl", "WORK____vhdl", "WORK__scmod",  "WORK__a",
                                          "WORK__a__x",    "WORK__a__y",   "WORK__b",      "WORK__b__x",
                                          "WORK__b__y"};
    struct Case {
        const char* args;
        std::vector<std::string> present;  // the rest of `all` must be absent
    } cases[] = {
        // "_opt" and "_opt" + digits are the optimiser's own; "__vhdl" alone is a name.
        {"",
         {"WORK___opt1a", "WORK___opt_top", "WORK____vhdl", "WORK__a", "WORK__a__x", "WORK__a__y", "WORK__b",
          "WORK__b__x", "WORK__b__y"}},
        // The two parenthesised names go to separate sets: a(y) and b(x) go too.
        {"-ignore 'a(x)' -ignore 'b(y)'",
         {"WORK___opt1a", "WORK___opt_top", "WORK____vhdl", "WORK__a", "WORK__b"}},
        {"-ignore 'a(x)'",
         {"WORK___opt1a", "WORK___opt_top", "WORK____vhdl", "WORK__a", "WORK__a__y", "WORK__b", "WORK__b__x",
          "WORK__b__y"}},
        {"-ignore b",
         {"WORK___opt1a", "WORK___opt_top", "WORK____vhdl", "WORK__a", "WORK__a__x", "WORK__a__y"}},
        {"-du a", {"WORK__a", "WORK__a__x", "WORK__a__y"}},
        {"-d a -du _opt_top", {"WORK___opt_top", "WORK__a", "WORK__a__x", "WORK__a__y"}},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.rc, 0) << c.args << r.err;
        for (const std::string& var : all) {
            bool want = std::find(c.present.begin(), c.present.end(), var) != c.present.end();
            EXPECT_EQ(!varLine(r.out, var).empty(), want) << c.args << ": " << var;
        }
        // The SystemC module is named in a warning, never made.
        bool warned = r.err.find("Ignoring SystemC design unit 'scmod'") != std::string::npos;
        EXPECT_EQ(warned, std::string(c.args).find("-d") == std::string::npos) << c.args;
    }
    RunResult sc = run("-du scmod");
    EXPECT_EQ(sc.rc, 1);
    EXPECT_NE(sc.err.find("'scmod' is a SystemC design unit.  SystemC design units are not "
                          "supported by quillet."),
              std::string::npos)
        << sc.err;
}

TEST_F(Quillet, VerilogSecondaryMeansFast)
{
    library("work", "unit v m\nprop LIB_SOURCE m.v\nunit q m fast\n");
    RunResult r = run("");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("Design unit 'm' was compiled with -fast. Every design unit in library "
                         "'work' must be compiled without -fast in order for quillet to work."),
              std::string::npos)
        << r.err;
}

// The own-unit list ends a line with " \\" whenever a record follows, even one that is
// passed over, so the next line is empty.
TEST_F(Quillet, ContinuationBeforeAPassedOverUnit)
{
    library("work", "unit E a__vhdl\nprop LIB_SOURCE a.vhd\nunit E zz\nprop LIB_SOURCE z.vhd\n");
    RunResult r = run("");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("whole_library : \\\n\t$(WORK__zz) \\\n\n$(WORK__zz) : z.vhd\n"), std::string::npos)
        << r.out;
}

TEST_F(Quillet, WrappingCygdriveAndWork)
{
    library("c:\\x\\lib",
            "unit E e\nprop LIB_SOURCE e.vhd\n"
            "prop LIB_OPTIONS -2008 -quiet -explicit -lint -source \"a b c d e f g h\" -pedanticerrors\n"
            "prop LIB_SOURCE second_long_file_name.vhd\nprop LIB_SOURCE third_long_file_name.vhd\n");
    RunResult r = run("-cygdrive 'c:\\x\\lib'");
    EXPECT_EQ(r.rc, 0) << r.err;
    // "-2008" in the options: no standard after the tool; a library other than work gets
    // -work; breaks only before blanks outside quotes once past column 40.
    EXPECT_NE(r.out.find("LIB_/cygdrive/c/X/LIB = /cygdrive/c/x/lib\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("$(C:\\X\\LIB__e) : e.vhd second_long_file_name.vhd third_long_file_name.vhd\n"
                         "\t$(HARNIC) -work c:\\x\\lib -2008 -quiet -explicit \\\n"
                         "\t\t -lint -source \"a b c d e f g h\" -pedanticerrors \\\n"
                         "\t\t e.vhd second_long_file_name.vhd third_long_file_name.vhd\n"),
              std::string::npos)
        << r.out;
    RunResult flat = run("-nolinewrap 'c:\\x\\lib'");
    EXPECT_NE(flat.out.find("\t$(HARNIC) -work c:\\x\\lib -2008 -quiet -explicit -lint -source "
                            "\"a b c d e f g h\" -pedanticerrors e.vhd second_long_file_name.vhd "
                            "third_long_file_name.vhd\n"),
              std::string::npos)
        << flat.out;
    // Without -cygdrive the path keeps its drive, with forward slashes.
    RunResult plain = run("'c:\\x\\lib'");
    EXPECT_NE(plain.out.find("LIB_C:/X/LIB = c:/x/lib\n"), std::string::npos) << plain.out;
}

TEST_F(Quillet, StandardFromPropertyUnlessTheOptionsNameOne)
{
    library("work",
            "unit E e87\nprop LIB_SOURCE a.vhd\nprop LIB_LRM_1993 0\n"
            "unit E e08\nprop LIB_SOURCE b.vhd\nprop LIB_LRM_1993 3\n"
            "unit E e93\nprop LIB_SOURCE c.vhd\nprop LIB_LRM_1993 3\nprop LIB_OPTIONS -93\n"
            "unit E enone\nprop LIB_SOURCE d.vhd\nprop LIB_LRM_1993 x\n"
            "unit E nodebug\nprop LIB_SOURCE e.vhd\nprop LIB_OPTIONS -nodebug\n");
    RunResult r = run("");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("\t$(HARNIC) -87  a.vhd\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\t$(HARNIC) -2008  b.vhd\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\t$(HARNIC) -93 c.vhd\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\t$(HARNIC)  d.vhd\n"), std::string::npos) << r.out;
    // A -nodebug unit is listed but gets no rule.
    EXPECT_NE(varLine(r.out, "WORK__nodebug"), "");
    EXPECT_EQ(r.out.find("e.vhd"), std::string::npos) << r.out;
}

const char kOptimizedSpec[] =
    "unit E a\nprop LIB_SOURCE a.vhd\nunit A a rtl\nprop LIB_SOURCE a.vhd\n"
    "unit v m\nprop LIB_SOURCE m.v\n"
    "unit T _opt_top\nprop LIB_OPTIONS +acc -quiet\n"
    "prop LIB_OPT_TOP_LEVEL 4 1 3 work a rtl 0\n"
    "deps\n"
    "H 2141964 24 1 1 2 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
    "O 13 work/_opt_top\n"
    "L 4 work 4 work\n"
    "X 3 a.o 0 0 1\n"
    "D 4 work 1 a 3 rtl 2 v1 0 0 0 1\n"
    "D 4 work 1 m 0 2 v2 0 1 0 0\n"
    "end\n";

TEST_F(Quillet, OptimizedDesignRuleFromItsDependencyFile)
{
    library("work", kOptimizedSpec);
    RunResult r = run("");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(varLine(r.out, "WORK___opt_top"), "WORK___opt_top = $(LIB_WORK)/_opt_top/_deps");
    EXPECT_NE(r.out.find("$(WORK___opt_top) :  \\\n\t\t$(WORK__m) \\\n"
                         "\t\t$(WORK__a__rtl)\n"
                         "\t$(SINTOW) +acc -quiet work.a\\(rtl\\) -o _opt_top\n"),
              std::string::npos)
        << r.out;
}

// A run that reports an error leaves out what it could not find, so the makefile would
// run as if complete: none of it is written and the run fails.
TEST_F(Quillet, ReportedErrorsLeaveNoMakefileAndFail)
{
    struct Case {
        const char* name;
        std::string spec;
        std::vector<std::string> errors;  // each reported, in this order
    } cases[] = {
        {"missing unit",
         std::string(kOptimizedSpec) + "unit T _opt_two\nprop LIB_OPTIONS +acc\n"
                                       "deps\n"
                                       "H 2141964 24 1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                       "O 13 work/_opt_two\n"
                                       "L 4 work 4 work\n"
                                       "X 3 a.o 0 0 1\n"
                                       "D 4 work 5 gone_ 0 2 v3 0 0 0 0\n"
                                       "end\n",
         // At the scan, at the unit paths and at the optimiser rules.
         {"Could not find work.gone_.", "Could not find work.gone_.", "Could not find work.gone_.",
          "No makefile written: 3 errors were reported."}},
        {"stale dependency file",
         std::string(kOptimizedSpec) + "unit T stale\n"
                                       "deps stale\n"
                                       "H 2141964 24 1 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                                       "L 4 work 4 work\n"
                                       "X 3 a.o 0 0 1\n"
                                       "D 4 work 1 m 0 2 v2 0 0 0 0\n"
                                       "end\n",
         {"file is inconsistent with version property",
          "Could not read dependency file of optimized design unit stale in library work.",
          "No makefile written: 1 error was reported."}},
        {"unit without sources",
         "unit E a\nprop LIB_SOURCE a.vhd\nunit E nosrc\n",
         {"Could not get source file name from", "No makefile written: 1 error was reported."}},
    };
    for (const Case& c : cases) {
        std::error_code ec;
        fs::remove_all(dir_ / "work", ec);
        library("work", c.spec);
        RunResult r = run("");
        EXPECT_EQ(r.rc, 1) << c.name << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        size_t at = 0;
        for (const std::string& e : c.errors) {
            at = r.err.find(e, at);
            ASSERT_NE(at, std::string::npos) << c.name << ": " << e << "\n" << r.err;
            at += e.size();
        }
    }
}

// A damaged library information file is reported by its name: no makefile, status 5.
TEST_F(Quillet, DamagedInfoFileIsReported)
{
    write("damaged/_info", "m255\nK4\nz0\nArtl\nEtop\n");
    RunResult r = run("damaged");
    EXPECT_EQ(r.rc, 5);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("** Error: (quillet-7) Failed to open info file \"" +
                         (dir_ / "damaged/_info").string() + "\" in read mode.\n"),
              std::string::npos)
        << r.err;
}

TEST_F(Quillet, FailedStandardOutputIsAnError)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP();
    library("work", kSmallSpec);
    RunResult r = testsupport::runShell(
        "cd " + quote(dir_.string()) + " && { " + quote(QUILLET_PROGRAM) + " >/dev/full; }", dir_ / "o2.txt",
        dir_ / "e2.txt");
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("Cannot write file"), std::string::npos) << r.err;
}

// Grouping of compile commands: Verilog units with equal option texts share a rule unless
// -split_pembry_rules asks for equal files too; file arguments leave the option text of
// VHDL units (and of split Verilog units) and come back as the recipe's files.
TEST_F(Quillet, CommandGroupingAndSavedOptions)
{
    library("work",
            "unit v ma\nprop LIB_SOURCE a.v\nprop LIB_QUILLET_OPTIONS -sv|a.v|b.v|\n"
            "unit v mb\nprop LIB_SOURCE b.v\nprop LIB_QUILLET_OPTIONS -sv|a.v|b.v|\n"
            "unit v mc\nprop LIB_SOURCE c.v\nprop LIB_QUILLET_FILES inc.vh\n"
            "prop LIB_QUILLET_OPTIONS -sv|c.v|\n"
            "unit E e\nprop LIB_SOURCE e.vhd\nprop LIB_SOURCE_DIR /abs/src\n"
            "prop LIB_QUILLET_OPTIONS -2008|e.vhd|-pslfile|p.psl|q r|\n");
    struct Case {
        const char* args;
        std::vector<std::string> parts;
    } cases[] = {
        {"",
         {"\n$(WORK__ma) \\\n$(WORK__mb) : b.v a.v\n\t$(PEMBRY) -sv a.v b.v\n",
          // The saved option text names the files; the all-files set adds the include.
          "\n$(WORK__mc) : c.v inc.vh\n\t$(PEMBRY) -sv c.v\n",
          "\n$(WORK__e) : e.vhd\n\t$(HARNIC) -2008 p.psl \"q r\" e.vhd\n"}},
        {"-split_pembry_rules",
         {"\n$(WORK__ma) : a.v\n\t$(PEMBRY) -sv b.v a.v\n", "\n$(WORK__mb) : b.v\n\t$(PEMBRY) -sv a.v b.v\n",
          "\n$(WORK__mc) : c.v\n\t$(PEMBRY) -sv c.v\n"}},
        {"-fullsrcpath", {"\n$(WORK__e) : /abs/src/e.vhd\n\t$(HARNIC) -2008 p.psl \"q r\" /abs/src/e.vhd\n"}},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.rc, 0) << c.args << r.err;
        for (const std::string& part : c.parts)
            EXPECT_NE(r.out.find(part), std::string::npos) << c.args << "\n" << part << "\n" << r.out;
    }
}

// A unit whose saved options hold "-dunsel_unitsinfo" is an analog unit: left out of the
// lists unless kept by -keep_dunsel or by name.
TEST_F(Quillet, AnalogUnitsAreHiddenUnlessKept)
{
    library("work",
            "unit E an\nprop LIB_SOURCE an.vhd\n"
            "prop LIB_QUILLET_OPTIONS -dunsel_unitsinfo|an.vhd|\n"
            "unit E d\nprop LIB_SOURCE d.vhd\n"
            "unit v mc\nprop LIB_SOURCE c.v\nprop LIB_QUILLET_FILES inc.vh\n"
            "prop LIB_QUILLET_OPTIONS -sv|c.v|\n");
    struct Case {
        const char* args;
        bool listed;
    } cases[] = {{"", false},
                 {"-keep_dunsel", true},
                 {"-keep_dunsel_unit an", true},
                 {"-keep_dunsel_unit other", false}};
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.rc, 0) << c.args << r.err;
        EXPECT_EQ(!varLine(r.out, "WORK__an").empty(), c.listed) << c.args << r.out;
        EXPECT_EQ(r.out.find("\t$(WORK__an)") != std::string::npos, c.listed) << c.args << r.out;
        EXPECT_NE(r.out.find("\t$(HARNIC) -dunsel_unitsinfo an.vhd\n"), std::string::npos) << r.out;
    }
    // -weak_pembry_depends: a Verilog rule depends on its recorded sources only.
    RunResult weak = run("-weak_pembry_depends");
    EXPECT_NE(weak.out.find("\n$(WORK__mc) : c.v\n"), std::string::npos) << weak.out;
    RunResult strong = run("");
    EXPECT_NE(strong.out.find("\n$(WORK__mc) : c.v inc.vh\n"), std::string::npos) << strong.out;
}

}  // namespace

// The optional analog library's hooks, through a stand-in library: pre-processing sees the
// command line and may hand back an argument file; post-processing runs before every exit
// with 1 for a failed run (or a failed pre-processing step), else 0.
TEST_F(Quillet, AnalogLibraryHooksFrameEveryRun)
{
    library("work", kSmallSpec);
    write("tessarin.ini", "[Library]\n[ulmark]\n");
    fs::create_directories(dir_ / "ams/libs/MS/OS/ixn");
    fs::copy_file(DUNSEL_STUB, dir_ / "ams/libs/MS/OS/ixn/libdunsellib.so");
    write("help.args", "-help\n");
    struct Case {
        const char* name;
        std::string env, args;
        int rc;
        std::string preTail, post;
        bool usage;
    } cases[] = {
        {"a good run", "", "", 0, "quillet", "post 0", false},
        {"help", "", "-", 0, "quillet -", "post 0", true},
        {"unknown option", "", "-x", 1, "quillet -x", "post 1", true},
        {"missing library", "", "nolib", 5, "quillet nolib", "post 1", false},
        {"failed pre-processing", "DUNSEL_STUB_FAIL=1 ", "", 0, "quillet", "post 1", false},
        {"argument file from the hook", "DUNSEL_STUB_ARGS=help.args ", "", 0, "quillet", "post 0", true},
    };
    for (const Case& c : cases) {
        fs::remove(dir_ / "hooks.log");
        RunResult r = testsupport::runShell("cd " + quote(dir_.string()) + " && ZNV_AMS_HOME=$PWD/ams " +
                                                "DUNSEL_STUB_LOG=$PWD/hooks.log " + c.env +
                                                quote(QUILLET_PROGRAM) + " " + c.args,
                                            dir_ / "out.txt", dir_ / "err.txt");
        EXPECT_EQ(r.rc, c.rc) << c.name << r.err;
        std::string log = testsupport::slurp(dir_ / "hooks.log");
        std::istringstream lines(log);
        std::string pre, post, extra;
        std::getline(lines, pre);
        std::getline(lines, post);
        EXPECT_FALSE(std::getline(lines, extra)) << c.name << log;
        EXPECT_EQ(pre.rfind("pre ", 0), 0u) << c.name << log;
        EXPECT_TRUE(pre.size() >= c.preTail.size() &&
                    pre.compare(pre.size() - c.preTail.size(), c.preTail.size(), c.preTail) == 0)
            << c.name << log;
        EXPECT_EQ(post, c.post) << c.name << log;
        const std::string& usageStream = c.rc == 0 ? r.out : r.err;
        EXPECT_EQ(usageStream.find("Usage: quillet -help") != std::string::npos, c.usage) << c.name << r.err;
        EXPECT_EQ(r.out.find("whole_library") != std::string::npos, c.rc == 0 && !c.usage) << c.name << r.out;
    }
}

// A flat library: every unit lives in the library database, so one rule makes the database
// by running every compile command in turn; an optimized design keeps its own rule.
TEST_F(Quillet, FlatLibraryHasOneRule)
{
    if (std::system("make --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU make is not installed";
    library("work",
            std::string(kSmallSpec) +
                "unit T _opt_top\nprop LIB_OPTIONS +acc\n"
                "prop LIB_OPT_TOP_LEVEL 4 3 3 work top rtl 0\n"
                "deps\n"
                "H 2141964 24 1 1 2 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
                "O 13 work/_opt_top\n"
                "L 4 work 4 work\n"
                "X 3 a.o 0 0 1\n"
                "D 4 work 3 top 3 rtl 2 v1 0 0 0 1\n"
                "D 4 work 7 counter 0 2 v2 0 1 0 0\n"
                "end\n",
            "-flat ");
    ASSERT_TRUE(fs::exists(dir_ / "work/_lib.qdb"));
    ASSERT_FALSE(fs::exists(dir_ / "work/_opt_top")) << "the dependency file is in the database";
    RunResult r = run("");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* var : {"WORK__top__rtl", "WORK__top", "WORK__pkg", "WORK__counter"})
        EXPECT_EQ(varLine(r.out, var), std::string(var) + " = $(LIB_WORK)/_lib.qdb") << r.out;
    EXPECT_EQ(varLine(r.out, "WORK___opt_top"), "WORK___opt_top = $(LIB_WORK)/_opt_top/_lib.qdb");
    EXPECT_NE(r.out.find("\nwhole_library : \\\n"
                         "$(LIB_WORK)/_lib.qdb \\\n"
                         "    $(WORK___opt_top)\n"
                         "\n$(LIB_WORK)/_lib.qdb : counter.v pkg.vhd top.vhd \\\n"
                         "\t\t$(WORK__pkg)\n"
                         "\t$(PEMBRY) -sv counter.v\n"
                         "\t$(HARNIC) -work work pkg.vhd\n"
                         "\t$(HARNIC) -93  top.vhd\n"
                         "\n$(WORK___opt_top) :  \\\n"
                         "\t\t$(WORK__counter) \\\n"
                         "\t\t$(WORK__top__rtl)\n"
                         "\t$(SINTOW) +acc work.top\\(rtl\\) -o _opt_top\n"),
              std::string::npos)
        << r.out;
    // GNU make runs the commands in the rule's order, the optimiser last.
    for (const char* src : {"pkg.vhd", "top.vhd", "counter.v"})
        write(src, "-- source\n");
    std::string tools = standIns();
    write("Makefile.q", r.out);
    RunResult m = shell("make -f Makefile.q" + tools);
    ASSERT_EQ(m.rc, 0) << m.out << m.err;
    EXPECT_EQ(testsupport::slurp(dir_ / "bin/runs.log"),
              "pembry -sv counter.v\nharnic -work work pkg.vhd\nharnic -93 top.vhd\n"
              "sintow +acc work.top(rtl) -o _opt_top\n");
    // With every target newer than what it depends on nothing runs (times set in that order:
    // two touches in a row can fall on either side of a clock tick).
    ASSERT_EQ(shell("mkdir -p work/_opt_top && touch -d 2000-01-01 pkg.vhd top.vhd counter.v && "
                    "touch -d 2001-01-01 work/_lib.qdb && touch -d 2002-01-01 work/_opt_top/_lib.qdb")
                  .rc,
              0);
    expectNothingToMake(tools);
}

// Characters that make or the shell would act on, in the file names and arguments a
// library recorded: GNU make keeps every prerequisite ('#' starts no comment), and each
// compiler gets each name and argument as the one word it was, with nothing run on the way.
TEST_F(Quillet, NamesAndArgumentsReachTheCompilerAsRecorded)
{
    if (std::system("make --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU make is not installed";
    const std::string tools = argumentStandIns();
    const std::string pkg = "a`touch PWNED`b.vhd";
    const std::string top = "it's (\"q\") & #1>x.vhd";
    const std::string ver = "m*x?[1]{y}~.v";
    library("work", "unit P pkg\nprop LIB_SOURCE " + pkg + "\nprop LIB_OPTIONS -work work\n" +
                        "unit E top\nprop LIB_SOURCE " + top + "\ndep work pkg\n" +
                        "unit v m\nprop LIB_SOURCE " + ver + "\nprop LIB_QUILLET_OPTIONS -sv|" + ver +
                        "|+define+S=a `b` \"c\"|-l;w|\n");
    for (const std::string& src : {pkg, top, ver})
        write(src, "-- source\n");
    for (const char* args : {"", "-nolinewrap"}) {
        RunResult q = run(args);
        ASSERT_EQ(q.rc, 0) << q.err;
        write("Makefile.q", q.out);
        std::error_code ec;
        fs::remove(dir_ / "bin/runs.log", ec);
        // Asked for top alone, make compiles the package it depends on first.
        RunResult m = shell("make -f Makefile.q" + tools + " work/top/_primary.dat work/m/_primary.dat");
        ASSERT_EQ(m.rc, 0) << m.out << m.err << q.out;
        EXPECT_EQ(testsupport::slurp(dir_ / "bin/runs.log"), "harnic <-work> <work> <" + pkg + ">\nharnic <" +
                                                                 top + ">\npembry <-sv> <" + ver +
                                                                 "> <+define+S=a `b` \"c\"> <-l;w>\n")
            << q.out;
        EXPECT_FALSE(fs::exists(dir_ / "PWNED"));
        EXPECT_FALSE(fs::exists(dir_ / "x.vhd"));
    }
}

// Blanks in a source name, in the folders above it and in the library's folder: every path
// stays one name for make, so the makefile runs, hands each file to the compiler as one
// argument, and once made has nothing left to do.
TEST_F(Quillet, BlanksInPathsSurviveMake)
{
    if (std::system("make --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU make is not installed";
    const std::string tools = argumentStandIns();
    write("tessarin.ini", "[Library]\nwork = ./lib dir/work\n");
    const std::string srcDir = (dir_ / "src dir").string();
    fs::create_directories(dir_ / "lib dir");
    library("lib dir/work",
            "unit P pkg\nprop LIB_SOURCE cfg dir/my pkg.vhd\n"
            "prop LIB_OPTIONS -work work\nprop LIB_SOURCE_DIR " +
                srcDir +
                "\n"
                "unit v m\nprop LIB_SOURCE m x.v\nprop LIB_SOURCE_DIR " +
                srcDir +
                "\n"
                "prop LIB_QUILLET_OPTIONS -sv|m x.v|\n"
                "prop LIB_QUILLET_FILES inc dir/d.vh\n");
    struct Case {
        const char* args;
        std::string root;  // where the sources are looked for, below the scratch directory
        std::vector<std::string> parts;
        std::string runs;  // sorted
    } cases[] = {
        {"",
         "",
         {"LIB_WORK = ./lib\\ dir/work\n", "$(WORK__pkg) : cfg\\ dir/my\\ pkg.vhd\n",
          "$(WORK__m) : m\\ x.v inc\\ dir/d.vh\n"},
         "harnic <-work> <work> <cfg dir/my pkg.vhd>\npembry <-sv> <m x.v>\n"},
        {"-fullsrcpath",
         "src dir/",
         {"LIB_WORK = " + quilletEscaped((dir_ / "lib dir/work").string()) + "\n",
          "$(WORK__pkg) : " + quilletEscaped(srcDir) + "/cfg\\ dir/my\\ pkg.vhd\n"},
         "harnic <-work> <work> <" + srcDir + "/cfg dir/my pkg.vhd>\npembry <-sv> <" + srcDir + "/m x.v>\n"},
    };
    for (const Case& c : cases) {
        for (const char* src : {"cfg dir/my pkg.vhd", "m x.v", "inc dir/d.vh"})
            write(c.root + src, "-- source\n");
        RunResult q = run(c.args);
        ASSERT_EQ(q.rc, 0) << c.args << q.err;
        for (const std::string& part : c.parts)
            EXPECT_NE(q.out.find(part), std::string::npos) << c.args << "\n" << part << "\n" << q.out;
        write("Makefile.q", q.out);
        std::error_code ec;
        fs::remove(dir_ / "bin/runs.log", ec);
        RunResult m = shell("make -f Makefile.q" + tools);
        ASSERT_EQ(m.rc, 0) << c.args << m.out << m.err;
        std::string log = shell("sort bin/runs.log").out;
        EXPECT_EQ(log, c.runs) << c.args;
        // Made, and the sources older than what was made: nothing to do.
        ASSERT_EQ(shell("mkdir -p 'lib dir/work/pkg' 'lib dir/work/m' && touch -d 2001-01-01 "
                        "'lib dir/work/pkg/_primary.dat' 'lib dir/work/m/_primary.dat' && "
                        "find . -name '*.v*' -exec touch -d 2000-01-01 {} +")
                      .rc,
                  0);
        expectNothingToMake(tools);
    }
}
