// Live update on an injected clock, and the reports' silence without a debug file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "zvx/format/zvx_debug_log.h"

#include "zvx/writer/zvx_windex.h"
#include "zvx_windex_fixture.h"

namespace {

double g_now = 0;

double fakeClock() { return g_now; }

struct ZvxLiveUpdate : itest::IndexTest {
    void SetUp() override
    {
        IndexTest::SetUp();
        g_now = 100;
        zvxiSetClock(fakeClock);
        f->sender.startWall = 100;
    }
    void TearDown() override
    {
        zvxiSetClock(nullptr);
        IndexTest::TearDown();
    }
};

TEST_F(ZvxLiveUpdate, FlushesOnceTheIntervalHasPassedSinceTheLastFlush)
{
    EXPECT_EQ(f->sender.liveInterval, 10.0f);
    zvxiLiveUpdateCheck(f);  // not enabled before the first data time above 0
    EXPECT_EQ(f->sender.liveOn, 0);
    // A data time above 0 enables it (through the channel's time writer).
    ZvxWrtChannel* d = f->data;
    g_now = 101;
    zvxiWriteTime(d, 5, 0, 0);
    EXPECT_EQ(f->sender.liveOn, 1);
    EXPECT_DOUBLE_EQ(f->sender.lastFlush, 1.0);
    g_now = 111;  // exactly the interval: not more than it
    zvxiLiveUpdateCheck(f);
    EXPECT_DOUBLE_EQ(f->sender.lastFlush, 1.0);
    g_now = 111.5;
    zvxiLiveUpdateCheck(f);
    EXPECT_DOUBLE_EQ(f->sender.lastFlush, 11.5);
    // Every flush of all channels restarts the interval.
    g_now = 115;
    zvxiFlushChannels(f);
    g_now = 124;
    zvxiLiveUpdateCheck(f);
    EXPECT_DOUBLE_EQ(f->sender.lastFlush, 15.0);
}

TEST_F(ZvxLiveUpdate, IntervalZeroSwitchesItOff)
{
    f->sender.liveInterval = 0;
    zvxiWriteTime(f->data, 5, 0, 0);
    EXPECT_EQ(f->sender.liveOn, 0);
}

TEST_F(ZvxLiveUpdate, ReportsPrintNothingWithoutADebugFile)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    zvxiPrintBufferStats(f);
    zvxrPrintStats(r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The receiver report through an open debug file: every section the switches select, the
// parcel-rate sampler's line and maximum on the injected clock.
TEST_F(ZvxLiveUpdate, ReceiverReportSectionsAndParcelRate)
{
    const std::string log = path("stats.log");
    testing::internal::CaptureStdout();
    zvxiOpenDebugFile(log.c_str());
    testing::internal::GetCapturedStdout();
    ZvxParcelState* ps = r->ps;
    ps->parcelStats = 5;
    ps->eventStats = 1;
    ps->archiveStats = 1;
    ps->startWall = 100;
    ps->totalParcels = 10;
    g_now = 106;  // more than the 5-second sampling interval
    zvxrSampleParcelRate(r);
    ps->totalParcels = 12;
    g_now = 107;  // too soon for another sample
    zvxrSampleParcelRate(r);
    zvxrPrintStats(r);
    zvxiDebugReset();
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string out = text.str();
    for (const char* want :
         {"# Memory Pools\n", "RunTime 6.0 ParcelRate  1.7\n", "# Write parcel stats: Parcel = 8K\n",
          "WriteParcels              12  WriteTime        7.0 seconds     2 parcels/sec\n",
          "MaxParcelRate              2  MaxParcelTime    6.0\n", "WriteTotalParcels         12\n",
          "# Parcel writes by channel kind:\n", "# Buffer compression stats:\n",
          "# File parcel stats: file sizes in parcels)\n", "#table evtChannel\n", "#endTable\n",
          "#Archive kind stats:"})
        EXPECT_NE(out.find(want), std::string::npos) << want << "\nin:\n" << out;
    EXPECT_EQ(out.find("RunTime 7.0"), std::string::npos);
    // Sections switched off are left out.
    ps->parcelStats = 0;
    ps->eventStats = 0;
    ps->archiveStats = 0;
    testing::internal::CaptureStdout();
    zvxiOpenDebugFile(log.c_str());
    testing::internal::GetCapturedStdout();
    zvxrPrintStats(r);
    zvxiDebugReset();
    std::ifstream again(log);
    std::stringstream text2;
    text2 << again.rdbuf();
    EXPECT_EQ(text2.str().find("# Write parcel stats"), std::string::npos);
    EXPECT_EQ(text2.str().find("#table evtChannel"), std::string::npos);
    EXPECT_NE(text2.str().find("# Memory Pools"), std::string::npos);
}

}  // namespace
