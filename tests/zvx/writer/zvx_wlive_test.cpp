// Live update on an injected clock, and the reports' silence without a debug file.
#include <gtest/gtest.h>

#include "zvx/writer/zvx_windex.h"
#include "zvx_windex_fixture.h"

namespace {

double g_now = 0;

double fakeClock()
{
    return g_now;
}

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

}  // namespace
