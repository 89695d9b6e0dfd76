// The fsmprobe driver run as a program: its answers, the log file it writes, and the
// marks rows and outbox pointers it draws.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string probe() { return std::string(SUITE_BINARY_DIR) + "/fsmprobe"; }

// Runs fsmprobe with shell-quoted arguments; returns its standard output.
std::string run(const std::string& args)
{
    const std::string cmd = probe() + " " + args;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return "<popen failed>";
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

TEST(FsmProbe, Answers)
{
    if (!fs::exists(probe()))
        GTEST_SKIP() << "fsmprobe not built";
    struct Case {
        const char* args;
        const char* out;
    };
    const Case cases[] = {
        {"split '{a}b'", "malformed\n"},
        {"split 'a {b c} d'", "a\nb c\nd\n"},
        {"merge a 'b c' ''", "a {b c} {}\n"},
        {"natcmp s010 s10", "1\n"},
        {"glob -nocase S1 s1", "1\n"},
        {"glob S1 s1", "0\n"},
        {"color '#fff'", "f000 f000 f000 0 #f0f0f0\n"},
        {"color '#ffff'", "bad\n"},
        {"pow 2 0.5", "1.4142135623730951\n"},
        {"hash abc", "26499\n"},
        {"qsort x x x x x x x", "3 1 2 0 4 5 6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(run(c.args), c.out);
    }
}

TEST(FsmProbe, LogFileAndRollover)
{
    if (!fs::exists(probe()))
        GTEST_SKIP() << "fsmprobe not built";
    const fs::path dir = fs::temp_directory_path() / ("fsmprobe_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path log = dir / "cmd.log";
    EXPECT_EQ(run("log '" + log.string() + "'"),
              "messageOutput W80 event stroke-1 will hide existing event stroke-ne-1\n");
    std::ifstream in(log, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    EXPECT_EQ(text.substr(0, 41), "fsm new {a b}\n#R x\x01y\n#CMD readfile m.fsm\n");
    EXPECT_NE(text.find("\n# " + std::string(70, 'x') + "  0.00\n"), std::string::npos);
    EXPECT_EQ(run("rollover '" + log.string() + "' 10 5"), log.string() + "1\n");
    fs::remove_all(dir);
}

// Every code but the named ones, as probe arguments that hide them.
std::string hide_all_but(std::initializer_list<std::string> keep)
{
    const char* all[] = {"tu", "td", "ci", "cr", "sq",  "er",  "ef",  "cc", "ccm", "oc", "qs",
                         "xf", "ct", "cm", "pr", "rhm", "pwr", "gnd", "b",  "cn",  "sc"};
    std::string out;
    for (const char* c : all) {
        bool kept = false;
        for (const std::string& k : keep)
            kept = kept || k == c;
        if (!kept)
            out += std::string(" ") + c;
    }
    return out;
}

TEST(FsmProbe, MarksRows)
{
    if (!fs::exists(probe()))
        GTEST_SKIP() << "fsmprobe not built";
    struct Case {
        std::string args;
        std::string out;
    };
    const std::string red = "65280/0/0", green = "0/65280/0", blue = "0/0/65280";
    const Case cases[] = {
        // Two marks one step (mark size 10 and gap 2) apart, the first half a mark in.
        {"marks 'tu#ff0000 td#00ff00'",
         "pen 0 " + red + " 0\narrow 105,105 105,94\npen 0 " + green + " 0\narrow 117,95 117,105\n"},
        // A hidden kind leaves the next mark at the first place.
        {"marks 'tu#ff0000 td#00ff00' tu", "pen 0 " + green + " 0\narrow 105,95 105,105\n"},
        // A token of six characters is ignored.
        {"marks 'tu#f00 td#00ff00'", "pen 0 " + green + " 0\narrow 105,95 105,105\n"},
        // "cim" shares its bit with "cm" and "ccm": showing "cm" alone lets it through.
        {"marks 'cim#0000ff'" + hide_all_but({"cm"}), "pen 0 " + blue + " 0\ncircle 105,100 10\n"},
        {"marks 'cim#0000ff'" + hide_all_but({"tu"}), ""},
        // Kinds that are never drawn, and a token without a colour.
        {"marks 'gnd#ff0000 pwr#ff0000 bus#ff0000 tu.ff0000'", ""},
        // Undrawn tokens take no place in the row.
        {"marks 'gnd#ff0000 sq#ff0000'", "pen 0 " + red + " 0\nfrect 100,95 110,105\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.args), c.out) << c.args;
}

TEST(FsmProbe, OutboxPointer)
{
    if (!fs::exists(probe()))
        GTEST_SKIP() << "fsmprobe not built";
    EXPECT_EQ(run("pointer 10 -50 40 20 0 0"),
              "base 30,-31 21,-31\ncpoly 30,-31 21,-31 0,0 30,-31 35584/17664/4864\npen 2 0/0/65280 0\n"
              "line 30,-31 0,0\nline 21,-31 0,0\n");
    EXPECT_EQ(run("pointer 0 0 40 20 10 10"), "base none\n");
}

}  // namespace
