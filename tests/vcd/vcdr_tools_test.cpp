// Real VCD files, written at test time by iverilog, ghdl and Verilator (and fst2vcd) from
// small designs in data/, read by the reader and by an independent Python tokenizer: both
// must find the same declarations, times and changes in the same order.
#include "probe_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using vcdtest::joinLines;
using vcdtest::readAll;
using vcdtest::runProbeFile;
using vcdtest::scratchDir;
using vcdtest::splitLines;

namespace {

const std::string kData = SUITE_TEST_DATA_DIR;

// Removes a test's scratch folder (model builds are large) unless the test failed.
struct Cleanup {
    std::string dir;
    ~Cleanup()
    {
        if (!dir.empty() && !::testing::Test::HasFailure())
            std::system(("rm -rf '" + dir + "'").c_str());
    }
};

bool haveTool(const char* name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Runs a shell command in dir; its output goes to dir/tool.log.
bool runIn(const std::string& dir, const std::string& cmd)
{
    std::string full = "cd '" + dir + "' && (" + cmd + ") >>tool.log 2>&1";
    return std::system(full.c_str()) == 0;
}

// The reader's declarations, times and changes in the reference's line form.
std::vector<std::string> readerEvents(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const auto& l : lines) {
        for (const char* kind :
             {"VCDR_CB_VAR ", "VCDR_CB_TIME ", "VCDR_CB_SCALAR ", "VCDR_CB_VECTOR ", "VCDR_CB_PORT "}) {
            if (l.rfind(kind, 0) != 0)
                continue;
            std::string s = l.substr(8);
            if (s.rfind("VAR ", 0) == 0) {
                // kind, code, name, size: the fields the reference computes
                std::istringstream in(s);
                std::string f[5];
                for (auto& x : f)
                    in >> x;
                s = f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4];
            }
            out.push_back(s);
        }
    }
    return out;
}

// Reads file with the reader and the reference; both must agree and the read be clean.
void expectSameEvents(const std::string& dir, const std::string& file, size_t minEvents)
{
    auto probe = runProbeFile(dir, dir + "/" + file);
    ASSERT_GE(probe.lines.size(), 2u);
    EXPECT_EQ(probe.lines[probe.lines.size() - 2], "result 0 VCDR_OK") << probe.err;
    EXPECT_EQ(probe.err, "");
    std::string ref = dir + "/" + file + ".ref";
    ASSERT_EQ(
        std::system(
            ("python3 '" + kData + "/vcd_reference.py' '" + dir + "/" + file + "' >'" + ref + "'").c_str()),
        0);
    auto expected = splitLines(readAll(ref));
    EXPECT_GE(expected.size(), minEvents);
    EXPECT_EQ(joinLines(readerEvents(probe.lines)), joinLines(expected));
}

TEST(VcdrTools, IcarusVerilog)
{
    if (!haveTool("iverilog") || !haveTool("vvp"))
        GTEST_SKIP() << "iverilog not installed";
    std::string dir = scratchDir();
    Cleanup cleanup{dir};
    ASSERT_TRUE(runIn(dir, "iverilog -o sim '" + kData + "/iv_top.v' && vvp sim"))
        << readAll(dir + "/tool.log");
    std::string vcd = readAll(dir + "/dump.vcd");
    // The features the design is there for.
    for (const char* s : {"$dumpoff", "$dumpon", "$dumpall", "$var event", "rinf", "rnan", "\\esc+name",
                          "negr [3:-4]", "$var reg 1 !\" b $end"})
        EXPECT_NE(vcd.find(s), std::string::npos) << s;
    expectSameEvents(dir, "dump.vcd", 500);
}

TEST(VcdrTools, Ghdl)
{
    if (!haveTool("ghdl"))
        GTEST_SKIP() << "ghdl not installed";
    std::string dir = scratchDir();
    Cleanup cleanup{dir};
    ASSERT_TRUE(runIn(dir, "ghdl -a '" + kData +
                               "/gh_top.vhd' && ghdl -e top && "
                               "ghdl -r top --vcd=dump.vcd --stop-time=250ns && "
                               "ghdl -r top --vcdgz=dump.vcd.gz --stop-time=250ns"))
        << readAll(dir + "/tool.log");
    std::string vcd = readAll(dir + "/dump.vcd");
    for (const char* s : {"$timescale\n  1 fs\n$end", "bv[7:0]", "is not handled", "bUUUUUUUU"})
        EXPECT_NE(vcd.find(s), std::string::npos) << s;
    expectSameEvents(dir, "dump.vcd", 50);
    expectSameEvents(dir, "dump.vcd.gz", 50);
}

// One Verilator build per trace format; the C++ compiler runs through ccache when the
// machine has it, so the second build tree of a run costs little.
bool buildVerilator(const std::string& dir, bool fst)
{
    std::string cmd = std::string(haveTool("ccache") ? "OBJCACHE=ccache " : "") +
                      "verilator --cc --exe --build -j 4 --trace-structs " +
                      (fst ? "--trace-fst -CFLAGS -DVL_FST " : "--trace ") +
                      "-MAKEFLAGS 'OPT_FAST=-O0 OPT_SLOW=-O0 OPT_GLOBAL=-O0' --top-module top "
                      "-o vsim --prefix Vvl_top '" +
                      kData + "/vl_top.sv' '" + kData + "/vl_main.cpp'";
    return runIn(dir, cmd);
}

TEST(VcdrTools, VerilatorVcd)
{
    if (!haveTool("verilator"))
        GTEST_SKIP() << "verilator not installed";
    std::string dir = scratchDir();
    Cleanup cleanup{dir};
    ASSERT_TRUE(buildVerilator(dir, false)) << readAll(dir + "/tool.log");
    ASSERT_TRUE(runIn(dir, "./obj_dir/vsim dump.vcd")) << readAll(dir + "/tool.log");
    std::string vcd = readAll(dir + "/dump.vcd");
    for (const char* s :
         {"$scope struct p", "$scope union w", "$scope interface bus", "$var wire  1 ", "res[0] [16:0]"})
        EXPECT_NE(vcd.find(s), std::string::npos) << s;
    expectSameEvents(dir, "dump.vcd", 100);
    // The unpacked element keeps its index in the name and gets the packed range.
    auto probe = runProbeFile(dir, dir + "/dump.vcd");
    bool found = false;
    for (const auto& l : probe.lines)
        found |= l.find(" res[0] 17 ") != std::string::npos && l.rfind(" 7 16 0") == l.size() - 7;
    EXPECT_TRUE(found) << joinLines(probe.lines);
}

TEST(VcdrTools, VerilatorFstThroughFst2vcd)
{
    if (!haveTool("verilator") || !haveTool("fst2vcd"))
        GTEST_SKIP() << "verilator or fst2vcd missing";
    std::string dir = scratchDir();
    Cleanup cleanup{dir};
    ASSERT_TRUE(buildVerilator(dir, true)) << readAll(dir + "/tool.log");
    ASSERT_TRUE(runIn(dir, "./obj_dir/vsim dump.fst && fst2vcd -e -f dump.fst -o dump.vcd"))
        << readAll(dir + "/tool.log");
    std::string vcd = readAll(dir + "/dump.vcd");
    for (const char* s : {"$var logic", "$var int", "$attrbegin"})
        EXPECT_NE(vcd.find(s), std::string::npos) << s;
    expectSameEvents(dir, "dump.vcd", 100);
}

}  // namespace
