// Runs the vcdrprobe driver on a VCD text or file and collects what it printed.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vcdtest {

struct ProbeOut {
    std::vector<std::string> lines;  // standard output, one entry per line
    std::string err;                 // standard error
    int status = -1;
};

inline std::string probePath() { return std::string(SUITE_BINARY_DIR) + "/tests/vcd/vcdrprobe"; }

// The scratch folders this process made, removed when it ends (CTest runs each test in a
// process of its own, so a test's folder goes with it).
struct ScratchDirs {
    std::vector<std::string> dirs;
    ~ScratchDirs()
    {
        for (const std::string& d : dirs) {
            std::error_code ec;
            std::filesystem::remove_all(d, ec);
        }
    }
};
inline ScratchDirs& scratchDirs()
{
    static ScratchDirs made;
    return made;
}

// A fresh scratch folder per test.
inline std::string scratchDir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string tag = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : tag)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    // One folder per test and build tree.
    std::string dir = ::testing::TempDir() + "vcdr_" +
                      std::to_string(std::hash<std::string>{}(SUITE_BINARY_DIR) % 1000000) + "_" + tag;
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    scratchDirs().dirs.push_back(dir);
    return dir;
}

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void writeAll(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary);
    out << data;
}

inline std::vector<std::string> splitLines(const std::string& s)
{
    std::vector<std::string> v;
    std::string cur;
    for (char c : s) {
        if (c == '\n') {
            v.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        v.push_back(cur);
    return v;
}

// Runs: [env] vcdrprobe opts file; file "-" feeds stdinFile on standard input.
inline ProbeOut runProbeFile(const std::string& dir, const std::string& file, const std::string& opts = "",
                             const std::string& env = "", const std::string& stdinFile = "")
{
    std::string out = dir + "/probe.out", err = dir + "/probe.err";
    std::string cmd = env + (env.empty() ? "" : " ") + "'" + probePath() + "' " + opts + " '" + file +
                      "' >'" + out + "' 2>'" + err + "'";
    if (!stdinFile.empty())
        cmd += " <'" + stdinFile + "'";
    ProbeOut r;
    r.status = std::system(cmd.c_str());
    r.lines = splitLines(readAll(out));
    r.err = readAll(err);
    return r;
}

inline ProbeOut runProbe(const std::string& vcd, const std::string& opts = "", const std::string& env = "")
{
    std::string dir = scratchDir();
    writeAll(dir + "/in.vcd", vcd);
    return runProbeFile(dir, dir + "/in.vcd", opts, env);
}

inline std::string joinLines(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& l : v)
        s += l + "\n";
    return s;
}

}  // namespace vcdtest
