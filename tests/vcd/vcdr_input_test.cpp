// VCD reader input: plain, gzip and standard input, damaged streams, open failures and
// the trace switches, through the vcdrprobe driver.
#include "probe_run.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

using vcdtest::joinLines;
using vcdtest::readAll;
using vcdtest::runProbeFile;
using vcdtest::scratchDir;
using vcdtest::writeAll;

namespace {

const std::string kSmall =
    "$timescale 1 ps $end\n$scope module t $end\n$var wire 1 ! w $end\n$upscope $end\n"
    "$enddefinitions $end\n#0\n0!\n#5\n1!\n";
// The full output for the text above, in the form that joinLines gives, with a line break after
// every line. Any route that delivers the same bytes must produce exactly this.
const std::string kSmallOut =
    "VCDR_CB_TIME_SCALE 1 1\nVCDR_CB_SCOPE 4 t 0\nVCDR_CB_VAR 15 ! w 1 3 0 0 0\n"
    "VCDR_CB_UP_SCOPE\nVCDR_CB_END_DEFS\nVCDR_CB_TIME 0\nVCDR_CB_SCALAR ! 0\nVCDR_CB_TIME 5\n"
    "VCDR_CB_SCALAR ! 1\nVCDR_CB_SHUTDOWN\nresult 0 VCDR_OK\nkind 1\n";

// Compresses by writing a scratch file through zlib and reading its raw bytes back, so the caller
// holds a complete gzip stream in memory, header and trailer included, and can cut or alter it
// before saving it under a name of its choice. The scratch file is overwritten by the next call
// for the same folder.
std::string gzipBytes(const std::string& dir, const std::string& text)
{
    std::string tmp = dir + "/gz.tmp";
    gzFile g = gzopen(tmp.c_str(), "wb");
    // The fatal ASSERT macros need a function that returns void, so only an EXPECT can be used
    // here.
    EXPECT_NE(g, nullptr);
    gzwrite(g, text.data(), static_cast<unsigned>(text.size()));
    // Closing writes out the buffered data and the trailer, so it must come before the file is
    // read back.
    gzclose(g);
    return readAll(tmp);
}

// A long value section, so that damage lands among the values.
std::string bigVcd()
{
    // The small file ends at time 5 with the value 1. The loop goes on from i = 6 with time 30 and
    // value 0, so times keep rising and the value changes at every step, up to time 199995.
    std::string s = kSmall;
    for (int i = 6; i < 40000; ++i)
        s += "#" + std::to_string(i * 5) + "\n" + (i % 2 ? "1!\n" : "0!\n");
    return s;
}

// The name decides whether zlib is used, not the content, so the cases pair names with both kinds
// of bytes.
TEST(VcdrInput, CompressedAndPlainNames)
{
    std::string dir = scratchDir();
    std::string gz = gzipBytes(dir, kSmall);
    struct Case {
        const char* file;
        // Says which bytes are written under the name; it is independent of the suffix.
        bool gzipped;
        bool readsOk;
    };
    // The last name works only without a folder in front: with one, the path would be longer than
    // the suffix and the case would test something else.
    const Case cases[] = {
        {"dump.vcd.gz", true, true},    // through zlib
        {"dump.vcd", false, true},      // plain
        {"plain.vcd.gz", false, true},  // zlib passes plain text through
        {"dump.VCD.GZ", true, false},   // suffix in capitals: read plain, so garbage
        {".gz", true, false},           // only the suffix: plain
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeAll(dir + "/" + c.file, c.gzipped ? gz : kSmall);
        // Run in the folder, so that the reader sees the name as given.
        auto out = runProbeFile(dir, c.file, "", "cd '" + dir + "' &&");
        // A good run must match in full. For a bad one only the success line is ruled out, at the
        // last place but one, where it stands when no message text follows.
        if (c.readsOk)
            EXPECT_EQ(joinLines(out.lines), kSmallOut);
        else
            EXPECT_NE(out.lines.size() >= 2 ? out.lines[out.lines.size() - 2] : "", "result 0 VCDR_OK");
    }
}

TEST(VcdrInput, StandardInput)
{
    std::string dir = scratchDir();
    writeAll(dir + "/in.vcd", kSmall);
    // The name "-" selects standard input, and the last argument names the file that feeds it. The
    // output must not differ from that of a named file.
    auto out = runProbeFile(dir, "-", "", "", dir + "/in.vcd");
    EXPECT_EQ(joinLines(out.lines), kSmallOut);
}

TEST(VcdrInput, OpenFailures)
{
    std::string dir = scratchDir();
    const std::string expected =
        "VCDR_CB_ERROR VCDR_FILE_OPEN_ERROR\nVCDR_CB_SHUTDOWN\nresult 5 VCDR_FILE_OPEN_ERROR\nkind 0\n";
    // A folder counts as a failure to open, not as a file that is empty or cannot be read. Missing
    // files give the same answer on the plain and the zlib route, and SHUTDOWN is sent even though
    // nothing was opened.
    for (const std::string& path : {dir, dir + "/missing.vcd", dir + "/missing.vcd.gz"}) {
        SCOPED_TRACE(path);
        auto out = runProbeFile(dir, path);
        EXPECT_EQ(joinLines(out.lines), expected);
    }
}

// Damage that zlib reports, or a read error, is no quiet end of input.
TEST(VcdrInput, DamagedStreams)
{
    std::string dir = scratchDir();
    std::string gz = gzipBytes(dir, bigVcd());
    // Makes sure that the offsets used below, a half and a third of the size plus 64 bytes, lie
    // inside the compressed data, clear of the header and the trailer.
    ASSERT_GT(gz.size(), 2000u);

    std::string truncated = gz.substr(0, gz.size() / 2);
    writeAll(dir + "/cut.vcd.gz", truncated);
    // With -q the driver prints counts, which spares the test tens of thousands of callback lines.
    // The output then ends with result, kind and one message text, so the result is third from the
    // end.
    auto out = runProbeFile(dir, dir + "/cut.vcd.gz", "-q");
    ASSERT_GE(out.lines.size(), 3u);
    EXPECT_EQ(out.lines[out.lines.size() - 3], "result 11 VCDR_UNEXPECTED_EOF") << joinLines(out.lines);
    EXPECT_EQ(out.lines.back(), "text unexpected end of file");

    std::string corrupt = gz;
    // XOR with a mask that is not zero changes each of the 64 bytes for certain, whatever it held.
    for (size_t i = corrupt.size() / 3; i < corrupt.size() / 3 + 64; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    writeAll(dir + "/bad.vcd.gz", corrupt);
    out = runProbeFile(dir, dir + "/bad.vcd.gz", "-q");
    ASSERT_GE(out.lines.size(), 3u);
    EXPECT_EQ(out.lines[out.lines.size() - 3], "result 11 VCDR_UNEXPECTED_EOF") << joinLines(out.lines);

    // The trailer's check sum alone damaged: every value read, still an error.
    std::string badCrc = gz;
    // A gzip stream ends with four bytes of check sum and four of length, so the eighth byte from
    // the end is the first of the check sum. One flipped bit leaves the data itself unharmed.
    badCrc[badCrc.size() - 8] = static_cast<char>(badCrc[badCrc.size() - 8] ^ 1);
    writeAll(dir + "/crc.vcd.gz", badCrc);
    out = runProbeFile(dir, dir + "/crc.vcd.gz", "-q");
    ASSERT_GE(out.lines.size(), 3u);
    EXPECT_EQ(out.lines[out.lines.size() - 3], "result 11 VCDR_UNEXPECTED_EOF") << joinLines(out.lines);

    // The whole stream intact reads clean.
    writeAll(dir + "/ok.vcd.gz", gz);
    // This run proves that the three failures above come from the damage and not from the size of
    // the file. Without a message text the result is second from the end.
    out = runProbeFile(dir, dir + "/ok.vcd.gz", "-q");
    ASSERT_GE(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[out.lines.size() - 2], "result 0 VCDR_OK");
}

// VCDR_TRACE 12 traces the parser and the file layer but not the callbacks; a trace file
// that cannot be opened (a directory) leaves the trace on standard error.
TEST(VcdrInput, TraceSwitches)
{
    std::string dir = scratchDir();
    writeAll(dir + "/in.vcd", kSmall);
    auto out = runProbeFile(dir, dir + "/in.vcd", "", "VCDR_TRACE=12 VCDR_TRACE_FILE='" + dir + "'");
    // Tracing must leave standard output as it is.
    EXPECT_EQ(joinLines(out.lines), kSmallOut);
    // The leading dashes grow with the depth of the calls, so these strings also fix how the calls
    // are nested. They must match letter by letter, including the missing blank in 'w'at.
    const std::vector<std::string> present = {
        " vcdFileOpen() {\n",
        "-- vcdFileIsCompressed() isCompressed = 0\n",
        "--   vcdFileIsOpen() = 1\n",
        " readDeclCmd() {\n",
        "-- readCmd() {\n",
        "---- vcdFileGetCommand() {\n",
        "------   s_VcdFile.yytext = $timescale\n",
        "----   returning code TOK_TIMESCALE\n",
        "---- readNumber() number = 1\n",
        "---- readIdent() got 'ps'\n",
        "---- readPortName() got 'w'at line 3\n",
        "----   VCD file kind set to VR_FK_ORIGINAL\n",
        "---- scalar value: 1\n",
        "---- scalar variable ID: !\n",
        " sendShutdown() {\n",
        " vcdFileClose() {\n",
    };
    // Each string is looked for by itself, so the order of the trace lines is not checked.
    for (const auto& p : present)
        EXPECT_NE(out.err.find(p), std::string::npos) << p << out.err;
    EXPECT_EQ(out.err.find("cb result"), std::string::npos);
    EXPECT_EQ(out.err.find("vcdrFileRead() {"), std::string::npos);

    // Bit 0 alone: the library calls and each callback with its result.
    std::string traceFile = dir + "/trace.txt";
    // The value 3 sets the two lowest bits. The failing SCALAR makes the result 2 appear in the
    // trace, while the library call still returns VCDR_OK, because an error answer among the
    // values only ends the reading.
    out = runProbeFile(dir, dir + "/in.vcd", "-fail SCALAR",
                       "VCDR_TRACE=3 VCDR_TRACE_FILE='" + traceFile + "'");
    std::string trace = readAll(traceFile);
    // Once the trace file can be opened, nothing is left on standard error.
    EXPECT_EQ(out.err, "");
    EXPECT_NE(trace.find(" vcdrFileRead() {\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("-- VCDR_CB_VAR("), std::string::npos) << trace;
    EXPECT_NE(trace.find("----   cb result: 2\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("--   returning code VCDR_OK\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("readCmd"), std::string::npos) << trace;

    // Appending keeps what the file held.
    writeAll(traceFile, "earlier\n");
    runProbeFile(dir, dir + "/in.vcd", "",
                 "VCDR_TRACE=1 VCDR_TRACE_FILE_APPEND=1 VCDR_TRACE_FILE='" + traceFile + "'");
    // Searching backwards from position 0 can match only at the very start, so this holds only if
    // the old text still opens the file.
    EXPECT_EQ(readAll(traceFile).rfind("earlier\n", 0), 0u);
}

// The line numbers in the messages are not places in these inputs, which have at most four lines.
// The unknown event is reported at 1477 for two different inputs, so the number goes with the
// check that failed in the reader and must be updated here when that check moves.
TEST(VcdrInput, ErrorTrace)
{
    std::string dir = scratchDir();
    writeAll(dir + "/in.vcd", "$scope module t $end\n$enddefinitions $end\n#1\n$sync\n");
    auto out = runProbeFile(dir, dir + "/in.vcd", "", "VCDR_TRACE_ERRORS=1");
    EXPECT_EQ(out.err,
              " VCDR ERROR 'Unknown event kind', eventKind = 0  at line 1477\n"
              "   Setting error code: VCDR_SYNTAX_ERROR\n");
    // The new text replaces the old file. Reading stops at the misplaced $timescale, so the
    // missing $enddefinitions adds no further error.
    writeAll(dir + "/in.vcd", "$scope module t $end\n$timescale 1 ns $end\n");
    out = runProbeFile(dir, dir + "/in.vcd", "", "VCDR_TRACE_ERRORS=1");
    EXPECT_EQ(out.err,
              " Event 'VCDR_CB_TIME_SCALE' is illegal during phase 2\n"
              " VCDR ERROR '' at line 1508\n"
              "   Setting error code: VCDR_PHASE_ERROR\n");
    writeAll(dir + "/in.vcd", "$date a $end $date b $end $timescale 1 qs $end");
    out = runProbeFile(dir, dir + "/in.vcd", "", "VCDR_TRACE_ERRORS=1");
    // Neither the repeated date nor the bad unit ends the reading, so all four errors are traced
    // in order. The last two both come from the end of the input: first no further character can
    // be read, then no command is recognised.
    EXPECT_EQ(out.err,
              " Event 'VCDR_CB_DATE' has already happend\n"
              " VCDR ERROR '' at line 1519\n"
              "   Setting error code: VCDR_MULTI_EVENT_ERROR\n"
              " VCDR ERROR 'invalid time-scale unit', token = qs  at line 2052\n"
              "   Setting error code: VCDR_TS_UNIT_ERROR\n"
              " VCDR ERROR 'c != EOF' at line 1667\n"
              "   Setting error code: VCDR_UNEXPECTED_EOF\n"
              " VCDR ERROR 'Unknown event kind', eventKind = 0  at line 1477\n"
              "   Setting error code: VCDR_SYNTAX_ERROR\n");
}

}  // namespace
