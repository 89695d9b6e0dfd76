// The fsmprobe driver run as a program: its answers and the log file it writes.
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
std::string run(const std::string& args) {
    const std::string cmd = probe() + " " + args;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return "<popen failed>";
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(FsmProbe, Answers) {
    if (!fs::exists(probe())) GTEST_SKIP() << "fsmprobe not built";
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

TEST(FsmProbe, LogFileAndRollover) {
    if (!fs::exists(probe())) GTEST_SKIP() << "fsmprobe not built";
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

}  // namespace
