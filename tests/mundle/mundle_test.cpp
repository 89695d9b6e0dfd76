// mundle: the kind tables, and the built program run end to end on its edge cases.
#include "mundle.h"

#include <gtest/gtest.h>

#include "../support/program_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::quote;
using testsupport::RunResult;
using testsupport::runShell;

// Checks the functions that map message numbers to kinds directly, then drives the built program
// through a shell and compares its exit status, standard output and standard error. The fixture
// gives a test its own temporary directory, where the captured output lands and where an outside
// catalog can be placed. Its run helper clears QZT_EXTERNAL_MSG first, so an outside catalog takes
// part only when a test passes one. Expected texts are mostly compared whole, so a changed blank
// line or stream fails the test.
TEST(MundleTables, KindOfNumber)
{
    // Several pairs sit on both sides of a block's edge: 999 and 1000, 1899 and 1900, 8900 and
    // 8901. From 20000 on the result is an empty string, not null, which EXPECT_STREQ would tell
    // apart.
    const std::pair<int, const char*> cases[] = {
        {0, "common"},
        {999, "common"},
        {1000, "harnic"},
        {1899, "harnic"},
        {1900, "harnic-pembry"},
        {2099, "harnic-pembry"},
        {2110, "pembry"},
        {3000, "ostrel"},
        {4000, "ostrel-tarrow"},
        {4300, "rushby"},
        {4400, "xvc"},
        {4800, "lantry"},
        {4900, "merrow"},
        {5000, "zvx"},
        {6000, "ostrel-wickam"},
        {6100, "wickam"},
        {6500, "ostrel-systemc"},
        {6800, "covrex"},
        {7000, "ostrel-pembry"},
        {8000, "ostrel"},
        {8900, "ostrel"},
        {8901, "power-aware"},
        {9999, "power-aware"},
        {10000, "ostrel-sintow"},
        {11000, "abbet"},
        {11500, "abbet"},
        {12000, "ostrel"},
        {13000, "pembry"},
        {14000, "harnic-pembry"},
        {15000, "vhdl-ams"},
        {16000, "ostrel"},
        {17000, "xml2covrex"},
        {17200, "rampion"},
        {17400, "ostrel-systemc"},
        {18000, "pembry-ams"},
        {19000, "rampion"},
        {19400, "purslow"},
        {19999, "purslow"},
        {20000, ""},
        {55000, ""},
    };
    for (const auto& [number, kind] : cases)
        EXPECT_STREQ(mundleKindOfNumber(number), kind) << number;
}

TEST(MundleTables, NumberInKind)
{
    // A number may belong to more than one kind: 2099, which the table above calls
    // "harnic-pembry", counts as harnic, while 2100 counts as pembry and no longer as harnic. An
    // empty kind accepts 12345 and the unlisted "myvendor" accepts 3, yet "pellow" and "quillet"
    // refuse their numbers, so a refusal is not the general answer for a kind without a block.
    struct Case {
        const char* kind;
        int number;
        int expected;
    };
    const Case cases[] = {
        {"", 12345, 1},        {"myvendor", 3, 1},    {"harnic", 2099, 1},   {"harnic", 2100, 0},
        {"harnic", 13500, 1},  {"harnic", 15999, 1},  {"pembry", 2100, 1},   {"sintow", 10999, 1},
        {"pembry", 14500, 1},  {"pembry", 3000, 0},   {"ostrel", 4299, 1},   {"ostrel", 4300, 0},
        {"ostrel", 4998, 1},   {"ostrel", 4999, 0},   {"ostrel", 6600, 1},   {"ostrel", 8344, 1},
        {"ostrel", 17600, 1},  {"ostrel", 17599, 0},  {"rushby", 4350, 1},   {"wickam", 6200, 1},
        {"wickam", 6300, 0},   {"zvx", 5021, 1},      {"zvx", 6000, 0},      {"xml2covrex", 17209, 1},
        {"rampion", 19073, 1}, {"rampion", 17330, 1}, {"purslow", 19400, 1}, {"pellow", 17, 0},
        {"quillet", 6800, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mundleNumberInKind(c.number, c.kind), c.expected) << c.kind << " " << c.number;
}

TEST(MundleTables, PlaceholdersAndExemptions)
{
    EXPECT_EQ(mundleFormatPlaceholders("%s at %F(%L): %d of %I\n"),
              "<string> at <string>(<decimal>): <decimal> of <string>\n");
    EXPECT_EQ(mundleFormatPlaceholders("100%% done"), "100%% done");
    EXPECT_EQ(mundleFormatPlaceholders(""), "");
    // Exemption goes by exact number: 11308 has it and its neighbour 11309 does not.
    EXPECT_TRUE(mundleFormatEndExempt(3916));
    EXPECT_TRUE(mundleFormatEndExempt(11308));
    EXPECT_FALSE(mundleFormatEndExempt(11309));
}

// --- end to end ------------------------------------------------------------------

class MundleRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the six X characters, so the template has to be a
        // writable array and dir_ is set only afterwards.
        char tmpl[] = "/tmp/mundle_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the program inside dir_ and collects its result. Arguments are quoted one by one, so
    // blanks and shell characters arrive unchanged. The env text is pasted in unquoted as
    // NAME=value for the env command, so a caller must quote the value itself; it comes after -u
    // and can therefore set the variable that was just removed.
    RunResult run(const std::vector<std::string>& args, const std::string& env = "")
    {
        std::string cmd =
            "cd " + quote(dir_.string()) + " && env -u QZT_EXTERNAL_MSG " + env + " " + quote(MUNDLE_PROGRAM);
        for (const std::string& a : args)
            cmd += " " + quote(a);
        return runShell(cmd, dir_ / "out.txt", dir_ / "err.txt");
    }

    fs::path dir_;
};

// The whole usage text, compared exactly on whichever stream a case expects it.
const char* const kUsage =
    "Usage: mundle [-fmt|-full] [<tool>-<msgNum>|<msgNum>] ...\n"
    "       mundle [-fmt|-full] [[<tool>-<msgNum>|<msgNum>],[<tool>-<msgNum>|<msgNum>],...]\n"
    "       mundle [-fmt|-full] [-kind <tool>] -all\n"
    "       mundle [-kind <tool>] -permissive\n"
    "       mundle [-kind <tool>] -pedanticerrors\n"
    "       mundle [-kind <tool>] -suppressibleerrors\n"
    "       mundle -help\n"
    "       mundle -version\n";

// Ends in two newlines because an explanation is followed by a blank line.
const char* const kNoInfo = "There is no additional information for this message.\n\n";

TEST_F(MundleRun, ExplainsUnderEachKindsHeading)
{
    // Numbers joined by a comma and numbers in separate words are explained alike, in the order
    // given. Without a named tool the heading comes from the number's block: 1902 gives
    // harnic-pembry and 3193 gives ostrel.
    RunResult r = run({"1902,1933", "3193"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, std::string("\nharnic-pembry Message # 1902:\n") + kNoInfo +
                         "\nharnic-pembry Message # 1933:\n" + kNoInfo + "\nostrel Message # 3193:\n" +
                         kNoInfo);
    EXPECT_EQ(r.err, "");
}

TEST_F(MundleRun, ToolNameStaysInForce)
{
    // A named tool replaces the heading derived from the number, so 11 appears under ostrel. In
    // the second run the prefix of pembry-1902 carries over to the bare 11 after it. The third run
    // shows that nothing is carried from one run to the next.
    RunResult r = run({"-kind", "ostrel", "11"});
    EXPECT_EQ(r.out, std::string("\nostrel Message # 11:\n") + kNoInfo);
    r = run({"pembry-1902", "11"});
    EXPECT_EQ(r.out,
              std::string("\npembry Message # 1902:\n") + kNoInfo + "\npembry Message # 11:\n" + kNoInfo);
    // -text leaves the header out.
    r = run({"-text", "11"});
    EXPECT_EQ(r.out, kNoInfo);
}

TEST_F(MundleRun, FormatAndFull)
{
    // With -fmt alone the format text takes the place of the explanation, its placeholders spelled
    // out. With -full as well the format comes first and the explanation follows under the same
    // heading.
    RunResult r = run({"-fmt", "1902"});
    EXPECT_EQ(r.out, "\nharnic-pembry Message # 1902:\nOption \"<string>\" <string>.\n\n");
    r = run({"-fmt", "-full", "75"});
    EXPECT_EQ(r.out, std::string("\ncommon Message # 75:\nARG is too large in <string>\n\n") + kNoInfo);
}

TEST_F(MundleRun, ReservedBlocksAndInvalidNumbers)
{
    // Every word is tried; a run that could not explain one says so in its status.
    RunResult r = run({"55000,12", "65000", "11500", "99999"});
    // The message for a reserved block quotes the whole word "55000,12", and the 12 in it produces
    // no output of its own.
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "** Error: The message number 55000,12 belongs to Orvane VIP. Please refer to Calvex "
              "User's Manual, Appendix D - \"Orvane Verification IP Errors\" - for more details.\n"
              "** Error: The message number 65000 belongs to Orvane Cindle. Please refer to Orvane "
              "Cindle documentation for more details.\n"
              "** Error: Invalid message number 11500.\n"
              "** Error: Invalid message number 99999.\n");
    // The failure comes first here, so the test shows that 17 is still explained and that this
    // later success does not clear the status.
    r = run({"99999", "17"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, std::string("\ncommon Message # 17:\n") + kNoInfo);
    EXPECT_EQ(r.err, "** Error: Invalid message number 99999.\n");
    // A malformed identifier is reported once per run and skipped.
    r = run({"abc", "def,17"});
    // Unlike an invalid number, a malformed word leaves the status at 0 and its warning goes to
    // standard output. "def" gets no second warning, and the 17 after its comma is still
    // explained.
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string("** Warning: (150) Unknown message string: abc.\n") +
                         "\ncommon Message # 17:\n" + kNoInfo);
}

TEST_F(MundleRun, OptionsAndExitCodes)
{
    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string out;
        std::string err;
    };
    const std::string banner = std::string("Kestrow Tessarin - Pellar FPGA Edition mundle 2026.1 ") +
                               "Extended Help Utility 1001 Dec 17 2026\n";
    // The status tells mistakes apart: 11 for a switch that lacks its value, 1 for an unknown
    // switch or no arguments at all. -help ends the run before -bogus is looked at, whereas
    // -version prints its banner and goes on to explain 17. A tool name of 256 characters is
    // accepted and one of 257 refused; the accepted one is then replaced by the later -kind.
    const Case cases[] = {
        // Asked for, the usage text is the output; after a mistake it goes with the error.
        {{}, 1, "", kUsage},
        {{"-tool"}, 11, "", kUsage},
        {{"17", "-kind"}, 11, "", kUsage},
        {{"-help", "-bogus"}, 0, kUsage, ""},
        {{"-h"}, 0, kUsage, ""},
        {{"--help"}, 0, kUsage, ""},
        {{"-bogus", "17"}, 1, "", "** Error:  Unknown switch \"-bogus\".\n"},
        {{"-tool", std::string(257, 't')}, 1, "", "** Error: tool name is too long.\n"},
        {{"-tool", std::string(256, 't'), "-kind", "zvx", "5021"},
         0,
         std::string("\nzvx Message # 5021:\n") + kNoInfo,
         ""},
        {{"-version"}, 0, banner, ""},
        {{"-version", "17"}, 0, banner + "\ncommon Message # 17:\n" + kNoInfo, ""},
        {{"-permissive", "-pedanticerrors"}, 0, "", ""},
    };
    for (const Case& c : cases) {
        RunResult r = run(c.args);
        std::string shown;
        // Cuts each argument to 20 characters so that the tool names of 256 and 257 letters do not
        // flood a failure message.
        for (const std::string& a : c.args)
            shown += a.substr(0, 20) + " ";
        EXPECT_EQ(r.rc, c.rc) << shown;
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
    }
}

// An explanation or a listing lost on the way out (a full disk) is not a success.
TEST_F(MundleRun, LostOutputIsAnError)
{
    // Writes to /dev/full fail with "no space left on device", which imitates a full disk. Systems
    // without that device skip the test.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"1902"}, {"-kind", "zvx", "-all"}, {"-help"}}) {
        // Built by hand instead of through run(), because standard output must go to /dev/full.
        // That redirection sits inside the braces, next to the program, so a redirection applied
        // to the whole group does not override it, and standard error can still be captured.
        std::string cmd =
            "cd " + quote(dir_.string()) + " && { env -u QZT_EXTERNAL_MSG " + quote(MUNDLE_PROGRAM);
        for (const std::string& a : args)
            cmd += " " + quote(a);
        RunResult r = runShell(cmd + " >/dev/full; }", dir_ / "out.txt", dir_ / "err.txt");
        EXPECT_EQ(r.rc, 1) << args.back();
        EXPECT_EQ(r.err, "** Error: (20) Cannot write file \"<stdout>\".\n") << args.back();
    }
}

TEST_F(MundleRun, GroupListingsFilterByKind)
{
    RunResult r = run({"-kind", "zvx", "-all", "-fmt"});
    EXPECT_EQ(r.rc, 0);
    // Two zvx numbers must be listed, and common number 17 must not be. With -fmt alone no
    // explanations are printed, so the "no additional information" text must be missing as well.
    EXPECT_NE(r.out.find("\nzvx Message # 5000:\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nzvx Message # 5021:\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Message # 17:"), std::string::npos);
    EXPECT_EQ(r.out.find("There is no additional"), std::string::npos);
    // Every error that may be suppressed or lowered, with format and explanation.
    r = run({"-suppressibleerrors"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(MundleRun, CatalogSelfCheck)
{
    RunResult r = run({"check"});
    EXPECT_EQ(r.rc, 0) << r.err;
    // rfind with start position 0 can match only at the beginning, so this demands that the output
    // starts with the banner without comparing the rest.
    EXPECT_EQ(r.out.rfind("=======================================================\n"
                          "===== Begin checking message system entries ===========\n",
                          0),
              0u);
    // No outside catalog is set in this run, hence 0 external entries; the run with a catalog
    // below counts 2.
    EXPECT_NE(r.out.find("===== Done checking 0 External entries ===============\n"), std::string::npos);
    r = run({"check_verbose"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_NE(r.out.find("\ncommon Message # 17:\nRecursive reference in 'others' clause in "
                         "\"<string>\" to \"<string>\".\n\n"),
              std::string::npos);
}

TEST_F(MundleRun, ExternalCatalogs)
{
    fs::create_directories(dir_ / "ext");
    {
        // The doubled backslashes put a backslash and an n into the file, which Tcl turns into a
        // newline when it reads the quoted word. The format of 42 ends in %d without a newline,
        // which the self-check at the end of this test has to report. The enclosing block closes
        // the file before the program reads it.
        std::ofstream f(dir_ / "ext" / "en.msg");
        f << "::qztmsgcat::mcsetExternal foo 4 \"Foo four %s\\n\" \"Why foo four.\\n\"\n"
          << "::qztmsgcat::mcsetExternal foo 42 \"Foo forty-two %d\" \"Line one.\\nLine two.\\n\"\n";
    }
    // The variable names the directory, not the en.msg file in it. The path is quoted here because
    // run() inserts this text as it is.
    std::string env = "QZT_EXTERNAL_MSG=" + quote((dir_ / "ext").string());
    // The outside tool's 4 is its own message, not the built-in 4; a later built-in
    // number under a suite tool is still found.
    RunResult r = run({"-full", "foo-4", "pembry-1902"}, env);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, std::string("\nfoo Message # 4:\nFoo four <string>\n\nWhy foo four.\n\n") +
                         "\npembry Message # 1902:\nOption \"<string>\" <string>.\n\n" + kNoInfo);
    EXPECT_EQ(r.err, "");
    r = run({"-kind", "foo", "-all", "-text"}, env);
    // -all with an outside tool lists that tool's entries, and the two-line explanation of 42
    // keeps its inner line break.
    EXPECT_NE(r.out.find("Why foo four.\n\n"), std::string::npos);
    EXPECT_NE(r.out.find("Line one.\nLine two.\n\n"), std::string::npos);
    r = run({"check"}, env);
    // The status is 2 although one error is counted, so it is not the number of errors. Entry 4
    // ends in a newline and is not reported.
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.out.find("===== Done checking 2 External entries ===============\n"), std::string::npos);
    EXPECT_EQ(r.err,
              "** Error: #42 format string does not end with newline or with '%s'.\n"
              "** Error:  Fix the 1 errors!\n");
}

}  // namespace
