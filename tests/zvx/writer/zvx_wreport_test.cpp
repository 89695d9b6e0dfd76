// The receiver report's summary-efficiency, per-channel compression, channel and event
// activity sections: exact lines from set figures, and the tables of a real run written
// through the public writer calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zvx/format/zvx_debug_log.h"
#include "zvx/writer/zvx_warchive.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx/writer/zvx_write.h"
#include "zvx_windex_fixture.h"

namespace {

// A file that cannot be opened gives an empty string, not an error here, so a missing log shows up
// as a failed search in the caller.
std::string slurpFile(const std::string& p)
{
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lets a test set figures by hand in the receiver structures and read back the text that
// zvxrPrintStats makes of them.
struct ZvxReport : itest::IndexTest {
    // Runs one whole cycle per call: open the log, print, reset the debug state, then read the
    // file. Tests call it again after changing a figure and expect earlier sections to be gone, so
    // the log must hold just the latest report.
    std::string report()
    {
        const std::string log = path("report.log");
        // Whatever opening the log prints to stdout is captured and dropped, which keeps it out of
        // the test output.
        testing::internal::CaptureStdout();
        zvxiOpenDebugFile(log.c_str());
        testing::internal::GetCapturedStdout();
        zvxrPrintStats(r);
        zvxiDebugReset();
        return slurpFile(log);
    }
};

// A macro, so that it joins with neighbouring literals. It has to stay a literal of its own:
// written as one string, the last hex escape would also swallow digits that follow it, such as the
// 50 in the first row.
#define RC "\xEF\xBF\xBD"

TEST_F(ZvxReport, SummaryEfficiencyRowsFromTheRateSamplesAndStrobes)
{
    // The expected text spells out channel 5, so another number would make each comparison below
    // meaningless.
    ASSERT_EQ(data->number, 5u);
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    a->rateCount = 4;  // mean 2, standard deviation 1: 50 %
    a->rateSum = 8;
    // The variance is the mean square less the squared mean: 20/4 - 2*2 = 1.
    a->rateSum2 = 20;
    ZvxArchChannel* s1 = zvxiArchChannelOf(summary(0));
    summary(0)->recv->interval = 100;
    s1->strobes = 2;
    s1->sumRate = 2;  // Rd 1, 50 %
    // With 2 strobes the variance is 2.5/2 - 1 = 0.25, so the deviation is 0.5, half of the mean.
    s1->sumRate2 = 2.5;
    s1->sumOwn = 0.5;  // Bs 0.25, 20 %
    // 0.13/2 - 0.25*0.25 = 0.0025, a deviation of 0.05, which is 20 % of 0.25.
    s1->sumOwn2 = 0.13;
    s1->sumCount = 10;  // Ca 5, 0 %
    // 50/2 - 5*5 = 0, so there is no spread at all.
    s1->sumCount2 = 50;
    // An interval without strobes: the row still shows 1.200e+03, but its averages stay blank.
    summary(1)->recv->interval = 1200;
    const std::string out = report();
    // In row 5.1 the Rs figure equals Bs over the interval, 0.25/100 = 2.5e-03, and Rd/Rs is then
    // 1/0.0025 = 400. The 14 blanks in the other rows replace a 9-character mean, the 3 bytes of
    // RC and a 2-character percentage.
    const std::string want =
        "# Summary Channel Effiency Report: SCBR 0.0 Expansion 0\n"
        "#table SummaryChannelEffiencencyReport\n"
        "# ch        Rd       " RC
        "%    samples   iRd         iBs            iCa\n"
        "# ch.sch    Rd       " RC "%    strobes   SCSF        Bs       " RC "%    Ca       " RC
        "%    Rs         Rd/Rs\n"
        "   5        2.000e+00" RC
        "50         4   0.000e+00   0.000e+00     0.000e+00\n"
        "   5.1      1.000e+00" RC "50         2   1.000e+02   2.500e-01" RC "20  5.000e+00" RC
        "0    2.500e-03  400.0\n"
        "   5.2      " +
        std::string(14, ' ') +
        "       0   1.200e+03   \n"
        "   5.3      " +
        std::string(14, ' ') +
        "       0   0.000e+00   \n"
        "#endTable\n";
    // Searched as one string, so row order and the absence of extra lines between rows are checked
    // too.
    EXPECT_NE(out.find(want), std::string::npos) << out;
    // It follows the memory pools.
    EXPECT_LT(out.find("ZvxmPoolSize"), out.find("# Summary Channel Effiency Report"));

    // A data channel without rate samples prints the empty text.
    a->rateCount = 0;
    EXPECT_NE(report().find("   5        " + std::string(14, ' ') +
                            "       0   0.000e+00   0.000e+00     0.000e+00\n"),
              std::string::npos);
}

TEST_F(ZvxReport, ChannelSectionByLevel)
{
    ZvxParcelState* ps = r->ps;
    ps->channelStats = 2;
    // Divisor of the Size lines: the first summary holds 2 parcels, 2/4 = 0.500, and the others 1,
    // 1/4 = 0.250.
    data->recv->parcelsHeld = 4;
    data->recv->ckptCount = 3;
    data->recv->buffersWritten = 12;
    // Expected as a whole number, so 0.4 shows as 0, while the parcel figure below keeps one
    // decimal.
    zvxiArchChannelOf(data)->ckptBuffers = 0.4;
    zvxiArchChannelOf(data)->ckptParcels = 2.5;
    const int64_t intervals[3] = {100, 1200, 14400};
    // Index points add up over the four channels, 3 + 1 + 1 + 1 = 6. Only the data channel has
    // written buffers, so the file average is 12/6 = 2.0.
    for (int i = 0; i < 3; ++i) {
        summary(i)->recv->interval = intervals[i];
        summary(i)->recv->parcelsHeld = i == 0 ? 2 : 1;
        summary(i)->recv->ckptCount = 1;
        summary(i)->recv->buffersWritten = 0;
    }
    std::string out = report();
    // Three separate fragments, each searched on its own. The lines of DataChannel05_2 lie between
    // the first two and are not compared.
    for (const char* want :
         {"# Channel stats: summary channel interval time and size as fraction of data channel size\n"
          "# DataChannel<ch>.<sch>, for data channel number <ch>, summary channel <sch>, summary interval\n"
          "DataChannel05_0NumIndexPoints            3\n"
          "DataChannel05_0IndexDataBufferSum       12\n"
          "DataChannel05_0IndexDataBuffers          0\n"
          "DataChannel05_0 IndexDataParcels      2.5\n"
          "DataChannel05_1Interval 1.00e+02\n"
          "DataChannel05_1Size 0.500\n"
          "DataChannel05_1NumIndexPoints            1\n",
          "DataChannel05_3Interval 1.44e+04\nDataChannel05_3Size 0.250\n",
          "# Channel stats: counts of index points, index data buffers, summary intervals to derive:\n"
          "# FileIndexBuffers: the average index data buffer count\n"
          "#  FileOptIntervals: the summary count per data channels and average summary intervals\n"
          "FileNumDataChannels         1       \n"
          "FileNumIndexPoints          6       \n"
          "FileIndexDataBufferSum      12      \n"
          "FileIndexDataBuffers        0       \n"
          "FileIndexBuffers            2.0     \n"
          "FileOptIntervals            2,100,1200\n"})
        EXPECT_NE(out.find(want), std::string::npos) << want << "\nin:\n" << out;

    // Level 1: the headings and file figures only; switched off: nothing.
    ps->channelStats = 1;
    out = report();
    EXPECT_EQ(out.find("DataChannel05_"), std::string::npos);
    EXPECT_NE(out.find("FileOptIntervals            2,100,1200\n"), std::string::npos);
    ps->channelStats = 0;
    EXPECT_EQ(report().find("# Channel stats"), std::string::npos);
    // Without any checkpoint the file figures are left out.
    ps->channelStats = 1;
    data->recv->ckptCount = 0;
    // The summaries have to be cleared as well, because their counts are part of the file's total
    // of index points.
    for (int i = 0; i < 3; ++i)
        summary(i)->recv->ckptCount = 0;
    out = report();
    EXPECT_NE(out.find("#  FileOptIntervals: the summary"), std::string::npos);
    EXPECT_EQ(out.find("FileNumDataChannels"), std::string::npos);
}

// Rows carry the channel number and then data.sum, so summary(1) appears as channel 7, 1:2.
TEST_F(ZvxReport, CompressionRowsPerChannelAboveLevelOne)
{
    ZvxParcelState* ps = r->ps;
    ps->parcelStats = 2;
    data->recv->parcelsWritten = 3;
    data->recv->compIn = 64;
    data->recv->compOut = 12.5;
    data->recv->uncompParcels = 0.25;
    // Set on the data channel alone, yet the row of summary channel 7 is expected to show the same
    // 7 archives.
    zvxiArchChannelOf(data)->anCount = 7;
    summary(1)->recv->parcelsWritten = 1;
    summary(1)->recv->uncompParcels = 1;
    std::string out = report();
    EXPECT_NE(out.find("# chnum: data.sum sigCount  archCount  pre  comp  uncomp (sizes in parcels)\n"),
              std::string::npos)
        << out;
    // 0.25 lies exactly between two one-decimal values and is expected as 0.2, not 0.3.
    EXPECT_NE(out.find("#    5:    1:0           7        7   64.0   12.5    0.2\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("#    7:    1:2           7        7    0.0    0.0    1.0\n"), std::string::npos)
        << out;
    ps->parcelStats = 1;
    EXPECT_EQ(report().find("# chnum:"), std::string::npos);
}

// A run through the public calls with the event statistics at level 2: the activity
// tables rank the archives by their event bytes.
TEST(ZvxReportRun, EventActivityTablesRankTheArchives)
{
    // mkdtemp writes the final name into its argument, so this must be a writable array.
    char tmpl[] = "/tmp/zvxreport.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string log = dir + "/dbg.log";
    // The debug state is shared by the whole process, so anything left by an earlier test is
    // cleared before the variables are set.
    zvxiDebugReset();
    setenv("QZT_ZVX_DUMP_STATS", "1", 1);
    setenv("QZT_ZVX_DEBUG_FILE", log.c_str(), 1);
    setenv("QZT_ZVX_EVENT_STATS", "2", 1);
    testing::internal::CaptureStdout();
    ZvxWrtFile* f = zvxWrtFileCreate((dir + "/t.zvx").c_str(), 6, 7);
    ASSERT_NE(f, nullptr);
    ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(f), 20, "top", "work", "top", "rtl");
    ZvxObj* busy = zvxWrtCreateVerilogSignal(top, "busy", zvxWrtTypeReg(f, 31, 0), nullptr);
    ZvxObj* some = zvxWrtCreateVerilogSignal(top, "some", zvxWrtTypeReg(f, 31, 0), nullptr);
    ZvxObj* rare = zvxWrtCreateVerilogSignal(top, "rare", zvxWrtTypeReg(f, 31, 0), nullptr);
    ASSERT_TRUE(busy && some && rare);
    const uint32_t zero[2] = {0, 0};
    // Start values for all three signals. rare gets nothing more, yet it still counts among the 3
    // archives of the Reg32ArchCount line.
    for (ZvxObj* o : {busy, some, rare})
        EXPECT_EQ(zvxWrtRegLogValue(o, 1, zero), 0);
    // busy changes at every step, 60 times, and some at 6, 12, ... 60, 10 times. The factor
    // repeats t in all four bytes, so each logged value differs from the one before.
    for (int t = 1; t <= 60; ++t) {
        zvxTimeAdvance(f, t, 0);
        const uint32_t v[2] = {static_cast<uint32_t>(t * 0x01010101u), 0};
        zvxWrtRegLogValue(busy, 0, v);
        if (t % 6 == 0)
            zvxWrtRegLogValue(some, 0, v);
    }
    EXPECT_EQ(zvxWrtFileClose(f, 61), 0);
    testing::internal::GetCapturedStdout();
    // Later tests in this process would otherwise inherit these settings.
    unsetenv("QZT_ZVX_DUMP_STATS");
    unsetenv("QZT_ZVX_DEBUG_FILE");
    unsetenv("QZT_ZVX_EVENT_STATS");
    zvxiDebugReset();
    const std::string out = slurpFile(log);
    // The log lies in this directory, so it is read first. Removing it before the checks means
    // that a failing one leaves nothing behind.
    EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);

    // Returns the text from the first marker up to, but without, the second one, which is looked
    // for only behind the first. If either is missing the result is empty.
    auto between = [&](const std::string& from, const std::string& to) {
        const size_t a = out.find(from);
        const size_t b = a == std::string::npos ? a : out.find(to, a + from.size());
        return a == std::string::npos || b == std::string::npos ? std::string() : out.substr(a, b - a);
    };
    // Most and least active archive of the data channel: busy (60 changes) and some (10);
    // rare only started logging and has no events to rank.
    const std::string maxMin = between("#table evtChMaxMin\n", "#endTable\n");
    ASSERT_FALSE(maxMin.empty()) << out;
    std::vector<std::string> rows;
    std::istringstream in(maxMin);
    // Keeps the data rows: the #table line lacks the blank after its #, and the heading is dropped
    // by its word Num.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# ", 0) == 0 && line.find("Num") == std::string::npos)
            rows.push_back(line);
    ASSERT_EQ(rows.size(), 2u) << maxMin;
    EXPECT_NE(rows[0].find("    5    Reg32        60 "), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("    5    Reg32        10 "), std::string::npos) << rows[1];
    // busy alone holds more than a fifth of the event bytes: the overall sample is one.
    const std::string top40 = between("#table evtTop40\n", "# Overall sample:");
    // The "#  " after the heading's line break demands at least one data row right below it.
    EXPECT_NE(top40.find("# Num          Ch   Kind       Count    Size\n#  "), std::string::npos) << top40;
    EXPECT_NE(out.find("# Overall sample:      1 archives "), std::string::npos) << out;
    EXPECT_NE(out.find("#table ch5MostActive\n# Num          Kind         Count      Size\n#  "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("#endTable Ch    5 sample:      1 archives "), std::string::npos) << out;
    // Here the end line follows the table line directly: no rows are expected, and the least
    // active archive is named on the end line itself.
    EXPECT_NE(out.find("#Event stats: Channel min: for each channel, return least active archive\n"
                       "#table ch5LeastActive\n#endTable Ch    5 An "),
              std::string::npos)
        << out;
    // These are the figures of some, 10 changes at 6 bytes each, not of rare.
    EXPECT_NE(out.find(" EvtCount 10 EvtSize 60\n"), std::string::npos) << out;
    // The archive-kind section names its kinds short.
    EXPECT_NE(out.find("Reg32ArchCount        3 Reg32ArchSize "), std::string::npos) << out;
}

}  // namespace
