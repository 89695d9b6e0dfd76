// The writer's statistics reports and live-update flushing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/writer/zvx_warchive.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;

namespace {

constexpr double kSampleInterval = 5.0;

// Receiver live-update and sampler marks, kept per receiver file.
struct LiveMarks {
    double runStartParcels = 0;
    double runStartTime = 0;
    double updateStartParcels = 0;
    std::vector<double> channelStart;
    int32_t liveParcels = 0;
    int32_t liveCount = 0;
    double lastSampleTime = 0;
    double lastSampleParcels = 0;
    double maxRate = 0;
    double maxRateTime = 0;
};

struct MarksEntry {
    ZvxWrtFile* file;
    LiveMarks marks;
};

std::vector<MarksEntry>& marksTable()
{
    static std::vector<MarksEntry> t;
    return t;
}

LiveMarks& marksOf(ZvxWrtFile* r)
{
    for (MarksEntry& e : marksTable())
        if (e.file == r)
            return e.marks;
    marksTable().push_back({r, LiveMarks{}});
    return marksTable().back().marks;
}

double senderNow(const ZvxWrtFile* f)
{
    return wallNow() - f->sender.startWall;
}

double receiverNow(const ZvxWrtFile* r)
{
    return wallNow() - r->ps->startWall;
}

}  // namespace

void zvxiSetClock(double (*clock)())
{
    setWallClock(clock);
}

// ---------------------------------------------------------------------------------------
// Live update.
// ---------------------------------------------------------------------------------------

void zvxrLiveUpdateHook(ZvxWrtFile* r, int code)
{
    if (!r || !r->ps)
        return;
    ZvxParcelState* ps = r->ps;
    LiveMarks& m = marksOf(r);
    switch (code) {
    case 100:
        m.runStartParcels = ps->totalParcels;
        m.runStartTime = receiverNow(r);
        return;
    case 101:
        if (ps->parcelStats < 3)
            return;
        m.updateStartParcels = ps->totalParcels;
        m.channelStart.clear();
        for (ZvxWrtChannel* ch = r->chain; ch; ch = ch->next)
            m.channelStart.push_back(ch->recv ? ch->recv->parcelsWritten : 0);
        return;
    case 102: {
        const int written = static_cast<int>(ps->totalParcels - m.updateStartParcels);
        m.liveParcels += written;
        if (ps->parcelStats > 3)
            zvxiLogMessage("# updateFlush at time %f, %d parcels written\n", receiverNow(r), written);
        if (ps->parcelStats > 4) {
            zvxiLogMessage("# Parcels per channel:\n");
            std::string names, counts;
            size_t i = 0;
            for (ZvxWrtChannel* ch = r->chain; ch; ch = ch->next, ++i) {
                char buf[32];
                std::snprintf(buf, sizeof buf, " ch%-2d", static_cast<int>(ch->number));
                if (names.size() + std::strlen(buf) <= 1000)
                    names += buf;
                const double start = i < m.channelStart.size() ? m.channelStart[i] : 0;
                std::snprintf(buf, sizeof buf, " %4d",
                              static_cast<int>((ch->recv ? ch->recv->parcelsWritten : 0) - start));
                if (counts.size() + std::strlen(buf) <= 1000)
                    counts += buf;
            }
            zvxiLogMessage("#%s\n", names.c_str());
            zvxiLogMessage("#%s\n", counts.c_str());
        }
        ++m.liveCount;
        return;
    }
    default:
        return;
    }
}

void zvxiLiveUpdateOff(ZvxWrtFile* f)
{
    if (f)
        f->sender.liveOn = 0;
}

void zvxiLiveUpdateTime(ZvxWrtFile* f, ZvxWrtChannel*)
{
    ZvxSenderState& s = f->sender;
    if (s.liveInterval == 0 || s.liveOn)
        return;
    zvxrLiveUpdateHook(zvxiReceiver(f), 100);
    const double now = senderNow(f);
    s.lastFlush = now;
    s.liveOn = 1;
    if (s.parcelStats >= 4)
        zvxiLogMessage("Live update enable at run wall time %.2f\n", now);
}

void zvxiLiveUpdateCheck(ZvxWrtFile* f)
{
    ZvxSenderState& s = f->sender;
    if (!s.liveOn)
        return;
    const double now = senderNow(f);
    const double delta = now - s.lastFlush;
    if (!(delta > s.liveInterval))
        return;
    if (s.parcelStats >= 4)
        zvxiLogMessage("Live update flush at run wall time %.2f <= (delta %.2f interval %d)\n", now, delta,
                       static_cast<int>(s.liveInterval));
    ZvxWrtFile* r = zvxiReceiver(f);
    if (s.parcelStats >= 3)
        zvxrLiveUpdateHook(r, 101);
    zvxiFlushChannels(f);
    if (s.parcelStats >= 3)
        zvxrLiveUpdateHook(r, 102);
}

void zvxrSampleParcelRate(ZvxWrtFile* r)
{
    if (!r || !r->ps || r->ps->parcelStats <= 3)
        return;
    ZvxParcelState* ps = r->ps;
    LiveMarks& m = marksOf(r);
    const double now = receiverNow(r);
    if (now - m.lastSampleTime <= kSampleInterval)
        return;
    const double rate = (ps->totalParcels - m.lastSampleParcels) / (now - m.lastSampleTime);
    if (rate > m.maxRate) {
        m.maxRate = rate;
        m.maxRateTime = now;
    }
    if (ps->parcelStats >= 5)
        zvxiLogMessage("RunTime %.1f ParcelRate %4.1f\n", now, rate);
    m.lastSampleTime = now;
    m.lastSampleParcels = ps->totalParcels;
}

int64_t zvxiFileDataSize(ZvxWrtFile* f)
{
    ZvxWrtFile* r = zvxiReceiver(f);
    if (!r || !r->toc || !r->ps)
        return 0;
    const int64_t n = int64_t{r->ps->parcelCount} - r->toc->recv->parcelsHeld;
    return n > 0 ? n * 8192 : 0;
}

// ---------------------------------------------------------------------------------------
// Reports.
// ---------------------------------------------------------------------------------------

void zvxiPrintBufferStats(ZvxWrtFile* f)
{
    if (!f)
        return;
    const ZvxSenderState& s = f->sender;
    zvxiLogMessage("# API buffer stats: Tot=all channels, Data=data channels only\n");
    zvxiLogMessage("#  Buf=buffers, Partial=partial buffers from flushes\n");
    zvxiLogMessage("TotBufCount        %8d  TotBufParcels       %8.0d\n", s.totBufCount, s.totBufParcels);
    zvxiLogMessage("DataBufCount       %8d  DataBufParcels      %8.0d\n", s.dataBufCount, s.dataBufParcels);
    zvxiLogMessage("PartBufCount       %8d  PartBufParcels      %8.0d\n", s.partBufCount, s.partBufParcels);
    zvxiLogMessage("PartDataBufCount   %8d  PartDataBufParcels  %8.0d\n", s.partDataBufCount, s.partDataBufParcels);
}

void zvxrPrintStats(ZvxWrtFile* r)
{
    if (!r || !r->ps)
        return;
    zvxiLogMessage("# Memory Pools\n");
    auto held = [](Pool p) { return p ? static_cast<double>(PoolBytesHeld(p)) / 1e6 : 0.0; };
    zvxiLogMessage("ZvxPoolSize  %8.3f\n", held(zvxiPoolGeneral()));
    zvxiLogMessage("ZvxrPoolSize %8.3f\n", held(zvxiPoolReceiver()));
    zvxiLogMessage("ZvxaPoolSize %8.3f\n", held(zvxiPoolArchive()));
    zvxiLogMessage("ZvxmPoolSize %8.3f\n", 0.0);
}
