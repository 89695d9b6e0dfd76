// End-to-end tests of the test-vector conversion program: hand-written definition and
// vector files, the force and run lines on standard output, the messages on the error
// stream and the exit codes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/program_run.h"

namespace fs = std::filesystem;
using testsupport::quote;

namespace {

class Wendle : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "wendle_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& text)
    {
        fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    // Runs the program on a definition text and a vector text (given as a file).
    testsupport::RunResult convert(const std::string& defs, const std::string& vectors)
    {
        return run(quote(write("defs.txt", defs)) + " " + quote(write("vec.txt", vectors)));
    }

    testsupport::RunResult run(const std::string& args)
    {
        return testsupport::runShell(std::string(WENDLE_PROGRAM) + " " + args, dir_ / "out.txt",
                                     dir_ / "err.txt");
    }

    fs::path dir_;
};

const char* const kUsage = "Usage: wendle signal_def_file [vector_file]\n";

std::string defError(const std::string& text, const std::string& signal, int line)
{
    return "** Error: " + text + " - signal \"" + signal + "\", line " + std::to_string(line) + "\n";
}

// Every column character on a 4-bit and a plain position, for an input and for a
// bidirectional signal. Each row gets positions of its own, so that every value is the
// first one forced there.
TEST_F(Wendle, ColumnTableForEveryCharacter)
{
    struct Row {
        char c;
        const char* bits;  // 4-bit position, slot .0 first; "" invalid
        char plain;        // plain position; 0 invalid
        bool group;        // the "?HLTX" group: Z on bidirectional, invalid on inputs
    };
    const std::vector<Row> rows = {
        {'0', "0000", '0', false}, {'1', "1000", '1', false}, {'2', "0100", 0, false},
        {'3', "1100", 0, false},   {'4', "0010", 0, false},   {'5', "1010", 0, false},
        {'6', "0110", 0, false},   {'7', "1110", 0, false},   {'8', "0001", 0, false},
        {'9', "1001", 0, false},   {'A', "0101", 0, false},   {'B', "1101", 0, false},
        {'C', "0011", 0, false},   {'D', "1011", '0', false}, {'E', "0111", 0, false},
        {'F', "1111", 'Z', false}, {'a', "0101", 0, false},   {'c', "0011", 0, false},
        {'d', "1011", '0', false}, {'f', "1111", 'Z', false}, {'U', "1111", '1', false},
        {'u', "1111", '1', false}, {'N', "XXXX", 'X', false}, {'n', "XXXX", 'X', false},
        {'Z', "ZZZZ", 'Z', false}, {'z', "ZZZZ", 'Z', false}, {'?', "", 0, true},
        {'H', "", 0, true},        {'L', "", 0, true},        {'T', "", 0, true},
        {'X', "", 0, true},        {'h', "", 0, true},        {'l', "", 0, true},
        {'t', "", 0, true},        {'x', "", 0, true},        {'G', "", 0, false},
        {'*', "", 0, false},       {'g', "", 0, false},
    };
    // Per row: positions 4k+1 (4-bit input), 4k+2 (4-bit bidirectional), 4k+3 (plain
    // input), 4k+4 (plain bidirectional).
    std::string defs, columns, out, err;
    int k = 0;
    for (const Row& row : rows) {
        const int base = 4 * k;
        const std::string tag = "r" + std::to_string(k);
        for (int bit = 0; bit < 4; ++bit) {
            defs += tag + "i" + std::to_string(bit) + " " + std::to_string(base + 1) + "." +
                    std::to_string(bit) + " I\n";
            defs += tag + "b" + std::to_string(bit) + " " + std::to_string(base + 2) + "." +
                    std::to_string(bit) + " IO\n";
        }
        defs += tag + "pi " + std::to_string(base + 3) + " i\n";
        defs += tag + "pb " + std::to_string(base + 4) + " o i\n";
        columns += std::string(4, row.c);
        for (int which = 0; which < 2; ++which) {
            const bool bidir = which == 1;
            const std::string kind = bidir ? "b" : "i";
            for (int bit = 0; bit < 4; ++bit) {
                const std::string name = tag + kind + std::to_string(bit);
                char v = 0;
                if (row.bits[0])
                    v = row.bits[bit];
                else if (row.group && bidir)
                    v = 'Z';
                if (v)
                    out += "force " + name + " " + v + " @5\n";
                else
                    err += "** Error: Invalid input value '" + std::string(1, row.c) + "' on signal " + name +
                           " (column " + std::to_string(base + 1 + which) + "." + std::to_string(bit) +
                           "), time 5, line 1\n";
            }
        }
        for (int which = 0; which < 2; ++which) {
            const bool bidir = which == 1;
            const std::string name = tag + (bidir ? "pb" : "pi");
            char v = row.plain ? row.plain : (row.group && bidir ? 'Z' : 0);
            if (v)
                out += "force " + name + " " + v + " @5\n";
            else
                err += "** Error: Invalid input value '" + std::string(1, row.c) + "' on signal " + name +
                       " (column " + std::to_string(base + 3 + which) + "), time 5, line 1\n";
        }
        ++k;
    }
    // 38 rows force far more than 101 lines: the run line follows at the line's time and
    // is not repeated at the end.
    out += "run @5\n";
    auto r = convert(defs, "5 " + columns + "\n");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);
}

TEST_F(Wendle, HexDigitsForceLeastSignificantBitFirstAndOnlyChanges)
{
    const std::string defs =
        "# a 4-bit bus and a plain input\n"
        "bus0 1.0 I\nbus1 1.1 I\nbus2 1.2 I\nbus3 1.3 I\n"
        "clk 2 I   # trailing comment\n"
        "out 3 O\n";
    // "C" gives 0 0 1 1, "3" gives 1 1 0 0; "D" keeps bit 0 at 1 and the others change.
    auto r = convert(defs, "0 C1x\n10 31H\n20\t3 0 Z\n30 D0\n");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out,
              "force bus0 0 @0\nforce bus1 0 @0\nforce bus2 1 @0\nforce bus3 1 @0\n"
              "force clk 1 @0\n"
              "force bus0 1 @10\nforce bus1 1 @10\nforce bus2 0 @10\nforce bus3 0 @10\n"
              "force clk 0 @20\n"
              "force bus1 0 @30\nforce bus2 1 @30\nforce bus3 1 @30\n"
              "run @30\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Wendle, DefinitionMessages)
{
    struct Case {
        const char* line;
        std::vector<std::string> messages;  // texts, in order
    };
    const std::vector<Case> cases = {
        {"p0 0 I", {"Pin position must be an integer between 1 and 16384"}},
        {"p1 16385 I", {"Pin position must be an integer between 1 and 16384"}},
        {"p2 99999999999999999999 I", {"Pin position must be an integer between 1 and 16384"}},
        {"p3 x5 I", {"Pin position must be an integer between 1 and 16384"}},
        {"p4 5a I", {"Pin position must be an integer between 1 and 16384"}},
        {"p5 .1 I", {"Pin position must be an integer between 1 and 16384"}},
        {"p6 5.4 I", {"Bit position must be a digit between 0 and 3"}},
        {"p7 5. I", {"Bit position must be a digit between 0 and 3"}},
        {"p8 5.12 I", {"Bit position must be a digit between 0 and 3"}},
        {"p9 5.x I", {"Bit position must be a digit between 0 and 3"}},
        {"a 7 I", {}},
        {"b 7 I", {"Signal a already defined at position 7"}},
        {"c 7.2 I", {"Signal a already defined at position 7"}},
        {"d 8.1 I", {}},
        {"e 8.1 I", {"Signal d already defined at position 8.1"}},
        {"f 8 I", {"Signal d already defined at position 8"}},
        {"g 8.3 O", {}},
        {"h 9 X", {"Pin direction 'X' not recognized", "Pin direction specification must be 'I' or 'O'"}},
        {"i 10 INP", {"Pin direction specification must be 'I' or 'O'"}},
        {"ii 30.2 IN", {"Second pin direction 'N' not recognized"}},  // two one-letter fields
        {"j 11 I Q", {"Second pin direction 'Q' not recognized"}},
        {"k 12 I In", {"Second pin direction 'I' not recognized"}},
        {"l 13 I i", {"Pin direction specified twice"}},
        {"m 14 OO", {"Pin direction specified twice"}},
        {"n 15 X I",
         {"Pin direction 'X' not recognized", "Pin direction specification must be 'I' or 'O'",
          "Pin direction specification must be 'I' or 'O'"}},
        {"o 16 IO", {}},
        {"lonely", {}},
        {"   # only a comment 17", {}},
    };
    std::string defs, err;
    int line = 1;
    for (const Case& c : cases) {
        defs += std::string(c.line) + "\n";
        std::string name = std::string(c.line).substr(0, std::string(c.line).find(' '));
        for (const std::string& m : c.messages)
            err += defError(m, name, line);
        ++line;
    }
    auto r = convert(defs, "");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err);
}

// The signals that survive the definitions above, with their directions, are the ones
// that get forces: a at 7, d at 8.1 (g at 8.3 is an output), j at 11 and l at 13 stay
// inputs, m at 14 is an output, o at 16 is bidirectional; "h" (unrecognised) is dropped.
TEST_F(Wendle, OnlyInputsAreForcedAndTheHighestInputEndsTheLine)
{
    const std::string defs =
        "a 7 I\nd 8.1 I\ng 8.3 O\nh 9 X\nj 11 I Q\nl 13 I i\nm 14 OO\n"
        "o 16 IO\nz 20 O\n";
    auto r = convert(defs, "1 000000 12 00 1 0 1 1 0 H junk\n");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "force a 1 @1\nforce d 1 @1\nforce j 1 @1\nforce l 1 @1\nforce o Z @1\nrun @1\n");
    EXPECT_NE(r.err.find("Pin direction 'X' not recognized"), std::string::npos);
    EXPECT_EQ(r.err.find("too few"), std::string::npos);
}

TEST_F(Wendle, OutputsOnlyEndWithFour)
{
    auto r = convert("x 1 O\ny 2\nz 3 X\n", "0 111\n");
    EXPECT_EQ(r.rc, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, defError("Pin direction 'X' not recognized", "z", 3) +
                         defError("Pin direction specification must be 'I' or 'O'", "z", 3) +
                         "** Warning: No inputs specified in signal definitions, no force "
                         "vectors generated.\n");
}

TEST_F(Wendle, TooFewColumnsContinuationsAndLineNumbers)
{
    const std::string defs = "a 1 I\nb 2 I\nc 3 I\n";
    // Line 1 is short; a backslash carries line 3 on to line 4; CR LF ends lines; line 6
    // is empty and line 7 a comment; line 8 is short again.
    const std::string vectors =
        "0 10\n"
        "5 111\n"
        "10 0 \\\n"
        "  0 0\r\n"
        "15 1\\\r\n11\r\n"
        "\r\n"
        "# note\n"
        "20 0 1\n";
    auto r = convert(defs, vectors);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out,
              "force a 1 @0\nforce b 0 @0\n"
              "force b 1 @5\nforce c 1 @5\n"
              "force a 0 @10\nforce b 0 @10\nforce c 0 @10\n"
              "force a 1 @15\nforce b 1 @15\nforce c 1 @15\n"
              "force a 0 @20\n"
              "run @20\n");
    EXPECT_EQ(r.err,
              "** Error: too few columns of signal data, line 1\n"
              "** Error: too few columns of signal data, line 9\n");
}

TEST_F(Wendle, RunLinesAfterMoreThan101Forces)
{
    // 102 inputs: a line that changes all of them is followed by a run line at its time.
    std::string defs;
    for (int i = 1; i <= 102; ++i)
        defs += "s" + std::to_string(i) + " " + std::to_string(i) + " I\n";
    auto r = convert(defs, "7 " + std::string(102, '1') + "\n9 " + std::string(102, '1') + "\n11 0" +
                               std::string(101, '1') + "\n");
    EXPECT_EQ(r.rc, 0);
    std::string out;
    for (int i = 1; i <= 102; ++i)
        out += "force s" + std::to_string(i) + " 1 @7\n";
    out += "run @7\nforce s1 0 @11\nrun @11\n";
    EXPECT_EQ(r.out, out);

    // After a run line the count starts again: 101 changes stay below the bound, and
    // the final run line follows at the last time.
    auto r101 = convert(defs, "3 " + std::string(101, '1') + "0\n4 " + std::string(102, '0') + "\n5 " +
                                  std::string(102, '0') + "\n");
    std::string out101;
    for (int i = 1; i <= 102; ++i)
        out101 += "force s" + std::to_string(i) + (i <= 101 ? " 1" : " 0") + " @3\n";
    out101 += "run @3\n";
    for (int i = 1; i <= 101; ++i)
        out101 += "force s" + std::to_string(i) + " 0 @4\n";
    out101 += "run @5\n";
    EXPECT_EQ(r101.rc, 0);
    EXPECT_EQ(r101.out, out101);
}

TEST_F(Wendle, FinalRunLine)
{
    const std::string defs = "a 1 I\n";
    struct Case {
        const char* vectors;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"", ""},  // no vector line, nothing written
        {"# only comments\n\n", ""},
        {"0 1\n", "force a 1 @0\n"},             // the last run time starts as "0"
        {"00 1\n", "force a 1 @00\nrun @00\n"},  // times are compared as texts
        {"3 1\n8 1", "force a 1 @3\nrun @8\n"},  // no newline at the end
        {"  3 1\n", "force a 1 @3\nrun @3\n"},   // blanks before the time
    };
    for (const Case& c : cases) {
        auto r = convert(defs, c.vectors);
        EXPECT_EQ(r.rc, 0) << c.vectors;
        EXPECT_EQ(r.out, c.out) << c.vectors;
        EXPECT_EQ(r.err, "") << c.vectors;
    }
}

TEST_F(Wendle, TimeErrorsEndWithEight)
{
    const std::string defs = "a 1 I\n";
    struct Case {
        const char* vectors;
        const char* err;
    };
    const std::vector<Case> cases = {
        {"1 1\n12345678901234567890 0\n", "Error: Too many digits in time, line 2\n"},
        {"1 1\n25\n", "Error: No data at time 25, line 2\n"},
        {"1 1\n25\r\n", "Error: No data at time 25, line 2\n"},
        {"1 1\n25# x\n", "Error: Comment character ends time, line 2\n"},
        {"1 1\n\n25", "Error: End of file reading time, line 3\n"},
        {"1 1\n2a5 0\n", "Error: Invalid character 'a' (0x61) in time, line 2\n"},
        {"1 1\n-5 0\n", "Error: Invalid character '-' (0x2D) in time, line 2\n"},
    };
    for (const Case& c : cases) {
        auto r = convert(defs, c.vectors);
        EXPECT_EQ(r.rc, 8) << c.vectors;
        // The line before the error is converted; no run line follows a failed read.
        EXPECT_EQ(r.out, "force a 1 @1\n") << c.vectors;
        EXPECT_EQ(r.err, c.err) << c.vectors;
    }
    // Nineteen digits are a time.
    auto r = convert(defs, "1234567890123456789 1\n");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "force a 1 @1234567890123456789\nrun @1234567890123456789\n");
}

TEST_F(Wendle, VectorsFromStandardInput)
{
    std::string defs = write("d.txt", "a 1 I\n");
    std::string vectors = write("v.txt", "4 1\n");
    auto r = run(quote(defs) + " < " + quote(vectors));
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "force a 1 @4\nrun @4\n");
}

// The command script is read by a Tcl interpreter: every signal name, bit selects and
// other characters Tcl acts on included, comes back as the name it was; plain names are
// written as they are.
TEST_F(Wendle, ScriptGivesEveryNameBackToTcl)
{
    const std::vector<std::string> names = {"plain", "bus[3]", "a$b", "c;d", "e\\f", "g{h", "i\"j", "k}l"};
    std::string defs;
    for (size_t i = 0; i < names.size(); ++i)
        defs += names[i] + " " + std::to_string(i + 1) + " I\n";
    auto r = convert(defs, "5 " + std::string(names.size(), '1') + "\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out.rfind("force plain 1 @5\nforce bus\\[3\\] 1 @5\n", 0), 0u) << r.out;
    write("script.tcl", r.out);
    write("read.tcl",
          "proc force {name value at} {puts $name}\nproc run {at} {puts \"run $at\"}\nsource [lindex $argv "
          "0]\n");
    auto t = testsupport::runShell(std::string(WENDLE_TCLSH) + " " + quote((dir_ / "read.tcl").string()) +
                                       " " + quote((dir_ / "script.tcl").string()),
                                   dir_ / "tcl.out", dir_ / "tcl.err");
    std::string expected;
    for (const std::string& name : names)
        expected += name + "\n";
    EXPECT_EQ(t.rc, 0) << t.err;
    EXPECT_EQ(t.out, expected + "run @5\n");
}

// A command script or a help text lost on the way out (a full disk) is reported once and
// is not a success.
TEST_F(Wendle, LostOutputIsAnError)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP();
    std::string defs = quote(write("d.txt", "a 1 I\n"));
    std::string vectors = quote(write("v.txt", "4 1\n"));
    struct Case {
        std::string args;
        std::string err;
    } cases[] = {
        {defs + " " + vectors, "** Error: Error writing the commands: No space left on device\n"},
        {"--help",
         "** Error: (20) Cannot write file \"<stdout>\".\nNo space left on device. (errno = ENOSPC)\n"},
    };
    for (const Case& c : cases) {
        auto r = testsupport::runShell("{ " + std::string(WENDLE_PROGRAM) + " " + c.args + " >/dev/full; }",
                                       dir_ / "out.txt", dir_ / "err.txt");
        EXPECT_EQ(r.rc, 4) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
}

TEST_F(Wendle, UsageAndFilesThatDoNotOpen)
{
    std::string defs = write("d.txt", "a 1 I\n");
    std::string missing = (dir_ / "missing.txt").string();
    struct Case {
        std::string args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"", kUsage},
        {quote(defs) + " " + quote(defs) + " extra", kUsage},
        {quote(missing), missing + ": No such file or directory\n" + kUsage},
        {quote(defs) + " " + quote(missing), missing + ": No such file or directory\n" + kUsage},
    };
    for (const Case& c : cases) {
        auto r = run(c.args + " < /dev/null");
        EXPECT_EQ(r.rc, 4) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
}

TEST_F(Wendle, LongLinesAreBounded)
{
    // A definition line past 1023 characters is reported and skipped; one of exactly
    // 1023 is read. Vector lines have no length bound: the rest of a line is skipped.
    std::string longName(1100, 'q');
    std::string fits = "b 2 I" + std::string(1018, ' ');
    ASSERT_EQ(fits.size(), 1023u);
    auto r = convert(longName + " 1 I\n" + fits + "\n", "1 01" + std::string(20000, 'x') + "\n");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "force b 1 @1\nrun @1\n");
    EXPECT_EQ(r.err, "** Error: Definition line longer than 1023 characters skipped, line 1\n");
}

}  // namespace

namespace {

// Every byte value in both files: reported or skipped, never a crash or an overrun (the
// sanitizer build checks the latter).
TEST_F(Wendle, ArbitraryBytesAreReportedNotFatal)
{
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    bytes += '\0';
    const std::string defs = "a 1 I\nb 2.1 IO\n" + bytes + "\n" + bytes + " 3 I\nz 2 " + bytes + "\n";
    auto r = convert(defs, "5 " + bytes + "\n7 " + bytes + bytes);
    EXPECT_TRUE(r.rc == 0 || r.rc == 8) << r.rc;
    EXPECT_NE(r.err.find("Invalid input value '\x01' on signal a (column 1), time 5, line 1\n"),
              std::string::npos)
        << r.err;
}

}  // namespace
