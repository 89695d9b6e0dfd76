// The literal scanner against a VHDL simulator: GHDL elaborates constants written as
// the same abstract literals and prints them with 'image; its text is read back with
// strtod and compared bit for bit with the scanner's value. Skipped without ghdl.
#include "base/lex_scan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/report.h"

namespace {

struct Literal {
    const char* text;
    bool real;
};

// In-range literals both sides accept.
const Literal kAgreed[] = {
    {"16#F.8#", true},
    {"2#1111_1111#", false},
    {"1.5E2", true},
    {"0.1", true},
    {"1.2345678901234567", true},
    {"1.0", true},
    {"3.14159265358979", true},
    {"1.0E-2", true},
    {"2#0.1#E-2", true},
    {"8#17.4#", true},
    {"123_456.789", true},
    {"1.0E300", true},
    {"16#FF#", false},
    {"1_000", false},
    {"2147483647", false},
    {"1E3", false},
    {"16#7FFF_FFFF#", false},
    {"0.000001", true},
    {"6.02214076E23", true},
};

// In range for both, but the scanner's rule (at most 19 digits as integer groups, one
// scaling by a table power, further steps beyond 10^308) rounds differently from a
// correctly rounded conversion: the scanner's rule holds, one unit in the last place
// away from GHDL's value.
const Literal kRoundedDifferently[] = {
    {"2.2250738585072014E-308", true},
};

// Literals the scanner accepts with a result that GHDL refuses (at analysis or with a
// bound check at elaboration); the scanner's own rule holds for them (tested in
// lex_scan_test.cpp: infinity, -1 after message 135, 1 after message 114).
const Literal kRefusedByGhdl[] = {
    {"1.0E400", true},
    {"16#FFFFFFFF#", false},
    {"1E-2", false},
};

std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    if (pclose(p) != 0)
        out = "FAILED:" + out;
    return out;
}

class LexGhdlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("command -v ghdl >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "ghdl is not installed";
        char pattern[] = "/tmp/lexghdlXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        lex_reset();
        report_reset();
    }
    void TearDown() override
    {
        if (!dir_.empty())
            std::system(("rm -rf '" + dir_ + "'").c_str());
        lex_reset();
        report_reset();
    }
    void write(const std::string& name, const std::string& text)
    {
        FILE* f = std::fopen((dir_ + "/" + name).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    std::string ghdl(const std::string& args) { return run("cd '" + dir_ + "' && ghdl " + args + " 2>&1"); }
    std::string dir_;
};

// A design that reports each literal's 'image as "#k image"; GHDL's output, with
// "FAILED:" in front when a step failed.
std::string designFor(const Literal* literals, size_t n)
{
    std::string vhdl = "entity t is end;\narchitecture a of t is\n";
    for (size_t k = 0; k < n; ++k)
        vhdl += "  constant c" + std::to_string(k) + " : " + (literals[k].real ? "real" : "integer") +
                " := " + literals[k].text + ";\n";
    vhdl += "begin\n  process begin\n";
    for (size_t k = 0; k < n; ++k)
        vhdl += std::string("    report \"#") + std::to_string(k) + " \" & " +
                (literals[k].real ? "real" : "integer") + "'image(c" + std::to_string(k) + ");\n";
    vhdl += "    wait;\n  end process;\nend;\n";
    return vhdl;
}

const char* const kRun = "-a --std=08 t.vhd && ghdl -e --std=08 t && ghdl -r --std=08 t";

// The scanner's value of a literal as a double (integers converted).
double scanned(const char* text, bool* real_out)
{
    int count = static_cast<int>(std::strlen(text));
    const char* cursor = text;
    double d = 0;
    int i = 0;
    int ok = 0;
    *real_out = lex_scan_abstract_literal(&d, &i, &count, &cursor, &ok, 0, 0) == 1;
    return *real_out ? d : i;
}

std::string imageOf(const std::string& out, size_t k)
{
    const std::string tag = "#" + std::to_string(k) + " ";
    size_t at = out.find(tag);
    if (at == std::string::npos)
        return "";
    return out.substr(at + tag.size(), out.find('\n', at) - at - tag.size());
}

TEST_F(LexGhdlTest, ValuesMatchBitForBit)
{
    write("t.vhd", designFor(kAgreed, std::size(kAgreed)));
    std::string out = ghdl(kRun);
    ASSERT_EQ(out.rfind("FAILED:", 0), std::string::npos) << out;

    for (size_t k = 0; k < std::size(kAgreed); ++k) {
        const std::string tag = "#" + std::to_string(k) + " ";
        size_t at = out.find(tag);
        ASSERT_NE(at, std::string::npos) << kAgreed[k].text << "\n" << out;
        const std::string image = out.substr(at + tag.size(), out.find('\n', at) - at - tag.size());

        int count = static_cast<int>(std::strlen(kAgreed[k].text));
        const char* cursor = kAgreed[k].text;
        double d = 0;
        int i = 0;
        int ok = 0;
        int real = lex_scan_abstract_literal(&d, &i, &count, &cursor, &ok, 0, 0);
        EXPECT_EQ(ok, 1) << kAgreed[k].text;
        EXPECT_EQ(count, 0) << kAgreed[k].text;
        ASSERT_EQ(real, kAgreed[k].real ? 1 : 0) << kAgreed[k].text;
        if (real) {
            const double theirs = std::strtod(image.c_str(), nullptr);
            EXPECT_EQ(std::bit_cast<uint64_t>(d), std::bit_cast<uint64_t>(theirs))
                << kAgreed[k].text << ": ours " << d << ", ghdl " << image;
        } else {
            EXPECT_EQ(i, std::atoi(image.c_str())) << kAgreed[k].text;
        }
    }
}

TEST_F(LexGhdlTest, ExpectedDifferences)
{
    write("t.vhd", designFor(kRoundedDifferently, std::size(kRoundedDifferently)));
    std::string out = ghdl(kRun);
    ASSERT_EQ(out.rfind("FAILED:", 0), std::string::npos) << out;
    for (size_t k = 0; k < std::size(kRoundedDifferently); ++k) {
        bool real = false;
        const double ours = scanned(kRoundedDifferently[k].text, &real);
        const double theirs = std::strtod(imageOf(out, k).c_str(), nullptr);
        const uint64_t a = std::bit_cast<uint64_t>(ours);
        const uint64_t b = std::bit_cast<uint64_t>(theirs);
        EXPECT_EQ(a > b ? a - b : b - a, 1u) << kRoundedDifferently[k].text;
    }
    for (const Literal& literal : kRefusedByGhdl) {
        write("t.vhd", designFor(&literal, 1));
        out = ghdl(kRun);
        EXPECT_EQ(out.rfind("FAILED:", 0), 0u) << literal.text << " was accepted:\n" << out;
    }
}

}  // namespace
