// The write scan, summary strobes and the first checkpoint spacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx_windex_fixture.h"

namespace {

using itest::IndexTest;
using itest::Lines;
using Bytes = std::vector<unsigned char>;

struct ZvxWriteScan : IndexTest {
    // Sets ANs 1..n up as VAL32/INT32 with value 0.
    void setup(int n, int kind = ZVX_ARCH_KIND_INT32)
    {
        const uint64_t zero = 0;
        for (int32_t an = 1; an <= n; ++an)
            zvxArchSetupAN(data, an, kind, &zero, 0);
    }
    ZvxArchChannel* arch() { return zvxiArchChannelOf(data); }
    int scan(const Bytes& b, int mode = 0) { return zvxWrtScan(data, b.data(), b.data() + b.size(), mode); }
    uint32_t cellWord(int32_t an)
    {
        const unsigned char* c = zvxiArchCell(data, zvxiArchEntryPeek(data, an));
        uint32_t w = 0;
        if (c)
            std::memcpy(&w, c, 4);
        return w;
    }
    static BitSet* pending(ZvxWrtChannel* s) { return static_cast<BitSet*>(s->pendingBits); }
};

// Records: 28 time (abs), 2 = change format 2 absolute 1-byte AN.
Bytes abstime(uint64_t t)
{
    Bytes b{28};
    for (int i = 7; i >= 0; --i)
        b.push_back(static_cast<unsigned char>(t >> (8 * i)));
    return b;
}

Bytes word(uint8_t op, uint8_t an, uint32_t v)
{
    return {op,
            an,
            static_cast<unsigned char>(v >> 24),
            static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 8),
            static_cast<unsigned char>(v)};
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(ZvxWriteScan, EmptyBufferReturnsZeroAndChangesNothing)
{
    Bytes none;
    EXPECT_EQ(zvxWrtScan(data, none.data(), none.data(), 0), 0);
    EXPECT_EQ(data->curTime, 0);
    EXPECT_EQ(arch()->hasTime, 0);
}

TEST_F(ZvxWriteScan, OneStepModeStopsBeforeTheFirstTimeRecord)
{
    setup(3);
    EXPECT_EQ(scan(cat({abstime(5), word(2, 1, 9)}), 1), 0);
    EXPECT_EQ(cellWord(1), 0u);  // nothing recorded, the time not applied
    EXPECT_EQ(arch()->hasTime, 0);
    // Values before the time record are recorded; the result is its offset.
    const Bytes b = cat({word(2, 1, 9), {33, 1, 0, 0, 0, 4}, {27, 5}, word(33, 1, 1)});
    EXPECT_EQ(scan(b, 1), 12);
    EXPECT_EQ(cellWord(1), 9u);
    EXPECT_EQ(cellWord(2), 4u);  // relative AN 1 + 1
    EXPECT_EQ(cellWord(3), 0u);
    // The current AN survives the call: the rest continues relative to AN 2.
    EXPECT_EQ(scan(Bytes(b.begin() + 12, b.end())), -1);
    EXPECT_EQ(cellWord(3), 1u);
    EXPECT_EQ(data->curTime, 5);
}

TEST_F(ZvxWriteScan, FirstTimeRunsHandleStartTimeOnce)
{
    setenv("QZT_ZVX_DEBUG_FILE", path("dbg.txt").c_str(), 1);
    zvxiSetDebugMask(ZVX_DEBUG_TRACE);
    zvxiOpenDebugFile(path("dbg.txt").c_str());
    arch()->counters[0] = 17;
    scan(cat({abstime(100), {27, 5}, abstime(300)}));
    EXPECT_EQ(arch()->counters[0], 0u);
    EXPECT_EQ(data->recv->firstTime, 100);
    EXPECT_EQ(data->curTime, 300);
    zvxiSetDebugMask(0);
    const std::string log = [&] {
        Bytes b = wtest::WriterTest::readFile(path("dbg.txt"));
        return std::string(b.begin(), b.end());
    }();
    size_t first = log.find("handleStartTime: ch ");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("initial time 100, resetting ckpt counts"), std::string::npos) << log;
    EXPECT_EQ(log.find("handleStartTime: ch ", first + 1), std::string::npos) << log;
    unsetenv("QZT_ZVX_DEBUG_FILE");
}

TEST_F(ZvxWriteScan, PendingTimeModeKeepsTheChannelTime)
{
    // 85, a time record and 26 close a partly sent buffer: the channel time stays.
    scan(abstime(10));
    EXPECT_EQ(scan(cat({{85}, {27, 50}, {26}, {27, 1}})), -1);
    EXPECT_EQ(data->curTime, 10);
    EXPECT_EQ(arch()->pendingMode, 0);
    scan({27, 1});
    EXPECT_EQ(data->curTime, 11);
}

TEST_F(ZvxWriteScan, RecordingOffDropsChangesButFullRecordsStillCount)
{
    setup(2);
    data->flags &= ~ZVXC_NO_SUMMARY;
    arch()->recording = 0;
    scan(cat({abstime(7), word(2, 1, 5), word(14, 2, 6)}));
    EXPECT_EQ(cellWord(1), 0u);
    EXPECT_EQ(cellWord(2), 6u);
    // The full record went to every summary channel at the data time, not to the pending sets.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records(summary(i)), (Lines{"T 7", "S 2 f2 00000006"})) << i;
        EXPECT_EQ(bitSetTest(pending(summary(i)), 2), 0);
    }
}

TEST_F(ZvxWriteScan, SummaryTimesStrobeOncePerAdvance)
{
    setup(2);
    data->flags &= ~ZVXC_NO_SUMMARY;
    ZvxWrtChannel* s = summary(0);
    s->recv->interval = 100;
    zvxiArchChannelOf(s)->nextTime = 100;
    scan(cat({abstime(50), word(2, 1, 3), abstime(250), word(2, 2, 4)}));
    // Strobed once at the advance to 250: time record 100, then AN 1's summary (INT32:
    // min, max, current).
    EXPECT_EQ(records(s), (Lines{"T 100", "E 1 f2 00000000", "E 1 f2 00000003", "E 1 f2 00000003"}));
    EXPECT_EQ(zvxiArchChannelOf(s)->nextTime, 300);
    EXPECT_EQ(bitSetTest(pending(s), 1), 0);
    EXPECT_EQ(bitSetTest(pending(s), 2), 1);
    // The next strobe's time record counts from the last written time (100).
    scan(cat({abstime(301)}));
    const Lines all = records(s);
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(all[4], "T 300");
    EXPECT_EQ(zvxiArchChannelOf(s)->nextTime, 400);
}

TEST_F(ZvxWriteScan, StrobeWithNothingPendingLeavesTheBufferAsItWas)
{
    ZvxWrtChannel* s = summary(1);
    const uint64_t zero = 0;
    zvxArchSetupAN(data, 1, ZVX_ARCH_KIND_INT32, &zero, 0);
    data->curTime = 500;
    zvxiArchChannelOf(s)->nextTime = 400;
    const unsigned char* before = s->cursor;
    const int64_t lastTime = s->lastEncTime;
    EXPECT_EQ(zvxiSummaryStrobeChannel(s), 0);
    EXPECT_EQ(s->cursor, before);
    EXPECT_EQ(s->lastEncTime, lastTime);
    // A strobe whose channel already wrote time S writes no second time record.
    zvxiArchAddPending(s, 1);
    EXPECT_EQ(zvxiSummaryStrobeChannel(s), 1);
    zvxiArchAddPending(s, 1);
    EXPECT_EQ(zvxiSummaryStrobeChannel(s), 1);
    const Lines got = records(s);
    EXPECT_EQ(std::count(got.begin(), got.end(), "T 400"), 1) << testing::PrintToString(got);
}

TEST_F(ZvxWriteScan, MeasuringStrobeLeavesTheChannelAsItWas)
{
    ZvxWrtChannel* s = summary(0);
    const uint64_t zero = 0;
    zvxArchSetupAN(data, 1, ZVX_ARCH_KIND_INT32, &zero, 0);
    zvxiArchAddPending(s, 1);
    data->curTime = 900;
    zvxiArchChannelOf(s)->nextTime = 800;
    void (*flush)(ZvxWrtChannel*) = s->flush;
    const int64_t cur = s->curTime, last = s->lastEncTime;
    EXPECT_EQ(zvxiArchMeasureStrobe(s), 1);
    EXPECT_EQ(s->cursor, s->start);
    EXPECT_EQ(s->flush, flush);
    EXPECT_EQ(s->curTime, cur);
    EXPECT_EQ(s->lastEncTime, last);
    EXPECT_EQ(bitSetTest(pending(s), 1), 1);
    EXPECT_GT(zvxiArchChannelOf(s)->uncompTotal, 0.0);
    EXPECT_GT(zvxiArchChannelOf(s)->compTotal, 0.0);
}

TEST_F(ZvxWriteScan, FirstBufferCountFollowsTheArchiveCount)
{
    struct Case {
        int64_t archives;
        int bn;
    };
    for (const Case& c : {Case{0, 4}, Case{1000, 4}, Case{262024, 5}, Case{3000000, 32}}) {
        arch()->anCount = c.archives;
        EXPECT_EQ(estimate_inital_buffer_count(data), c.bn) << c.archives;
        EXPECT_EQ(data->recv->buffersSinceCkpt, -1);
    }
    // Summaries not started: the threshold is 75 % of the first count.
    arch()->anCount = 1000;
    data->flags |= ZVXC_SUMMARIES | ZVXC_NO_SUMMARY;
    estimate_inital_buffer_count(data);
    EXPECT_EQ(arch()->threshold, 3);
}

TEST_F(ZvxWriteScan, EndLogStopsCheckpointingAndReachesTheSummaries)
{
    setup(3);
    scan(cat({abstime(4), {24, 0, 0, 0, 2}}));
    EXPECT_EQ(bitSetTest(arch()->archived, 2), 0);
    EXPECT_EQ(bitSetTest(arch()->archived, 3), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(records(summary(i)), (Lines{"endlog 2"})) << i;
}

}  // namespace

namespace {

TEST_F(ZvxWriteScan, SummaryCheckpointBeforeItsFirstParcelKeepsBnANumber)
{
    // A summary's first checkpoint comes before it has written a parcel (Pd = 0): the
    // adaptation step that would divide by it is skipped.
    ZvxWrtChannel* s = summary(0);
    ZvxArchChannel* sa = zvxiArchChannelOf(s);
    sa->Bn = 4;
    sa->Bd = 0;
    sa->Pd = 0;
    data->curTime = 10;
    s->curTime = 10;
    log_ckpt(s);
    EXPECT_FALSE(std::isnan(sa->Bn));
    EXPECT_GE(sa->Bn, 4.0);
    EXPECT_LE(sa->Bn, 128.0);
    // Its checkpoint points at a real parcel of its own.
    ASSERT_NE(s->recv->lastCkpt, nullptr);
    EXPECT_GT(s->recv->lastCkpt->channelPos, 0);
    EXPECT_EQ(s->recv->lastCkpt->time, 10);
}

}  // namespace
