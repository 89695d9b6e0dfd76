// The writer's statistics reports and live-update flushing.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zvx/format/zvx_archive.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/writer/zvx_warchive.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;

namespace {

// Seconds of receiver wall time that must be exceeded before the next rate sample is taken.
constexpr double kSampleInterval = 5.0;

// Receiver live-update and sampler marks, kept per receiver file.
struct LiveMarks {
    // Parcel total and receiver time when live update was switched on. Whatever was written
    // earlier is reported as the init part. While no such mark has been set, both stay 0 and the
    // run part covers the whole total.
    double runStartParcels = 0;
    double runStartTime = 0;
    // Parcel total just before a live flush; the hook's code 102 subtracts it to get what the
    // flush wrote.
    double updateStartParcels = 0;
    // One value per channel by its position in the receiver's chain, not by channel number, so the
    // reader must walk the same chain in step.
    std::vector<double> channelStart;
    // Sums over all the live flushes measured so far, unlike updateStartParcels and channelStart,
    // which are replaced at each flush.
    int32_t liveParcels = 0;
    int32_t liveCount = 0;
    // Starts at 0, the receiver's own start time, so the first sample's rate is averaged from the
    // receiver's start.
    double lastSampleTime = 0;
    double lastSampleParcels = 0;
    double maxRate = 0;
    double maxRateTime = 0;
};

// The key is the address of the receiver's file record; a sender's half has to go through
// zvxiReceiver first.
struct MarksEntry {
    ZvxWrtFile* file;
    LiveMarks marks;
};

std::vector<MarksEntry>& marksTable()
{
    static std::vector<MarksEntry> t;
    return t;
}

// Finds a receiver's marks by a linear search and adds a zeroed entry the first time a file is
// asked for. Keep the reference only for the length of one call: the first request for another
// file can grow the vector and move the entries.
LiveMarks& marksOf(ZvxWrtFile* r)
{
    for (MarksEntry& e : marksTable())
        if (e.file == r)
            return e.marks;
    marksTable().push_back({r, LiveMarks{}});
    return marksTable().back().marks;
}

// Sender and receiver times count from separate start marks, so a value from one must not be
// compared with or subtracted from a value of the other.
double senderNow(const ZvxWrtFile* f) { return wallNow() - f->sender.startWall; }

double receiverNow(const ZvxWrtFile* r) { return wallNow() - r->ps->startWall; }

}  // namespace

void zvxiSetClock(double (*clock)()) { setWallClock(clock); }

// ---------------------------------------------------------------------------------------
// Live update.
// ---------------------------------------------------------------------------------------

void zvxrLiveUpdateHook(ZvxWrtFile* r, int code)
{
    if (!r || !r->ps)
        return;
    ZvxParcelState* ps = r->ps;
    LiveMarks& m = marksOf(r);
    // Code 100 marks the start of the run part, 101 goes just before a live flush and 102 just
    // after it. Case 102 works on the marks that 101 left, so the two belong together around one
    // flush. Other codes do nothing.
    switch (code) {
    case 100:
        m.runStartParcels = ps->totalParcels;
        m.runStartTime = receiverNow(r);
        return;
    case 101:
        // The level checked here is the receiver's own, while zvxiLiveUpdateCheck decides by the
        // sender's whether to call at all.
        if (ps->parcelStats < 3)
            return;
        m.updateStartParcels = ps->totalParcels;
        // Refilled at each flush so that index and chain position agree again, even if channels
        // were added since the last one.
        m.channelStart.clear();
        for (ZvxWrtChannel* ch = r->chain; ch; ch = ch->next)
            m.channelStart.push_back(ch->recv ? ch->recv->parcelsWritten : 0);
        return;
    case 102: {
        // With a total of 120 at code 101 and 135 now, written is 15, and 15 is added to the live
        // sum. Header and other parcels counted in totalParcels during the flush are part of it.
        const int written = static_cast<int>(ps->totalParcels - m.updateStartParcels);
        m.liveParcels += written;
        if (ps->parcelStats > 3)
            zvxiLogMessage("# updateFlush at time %f, %d parcels written\n", receiverNow(r), written);
        if (ps->parcelStats > 4) {
            zvxiLogMessage("# Parcels per channel:\n");
            // Two lines are built side by side, channel names above counts. Both cells are five
            // characters wide for numbers of one or two digits (" ch7 " over "   12"), which keeps
            // the columns aligned.
            std::string names, counts;
            size_t i = 0;
            for (ZvxWrtChannel* ch = r->chain; ch; ch = ch->next, ++i) {
                char buf[32];
                std::snprintf(buf, sizeof buf, " ch%-2d", static_cast<int>(ch->number));
                // The length is checked before the append, so a cell that would take the line past
                // 1000 characters is left out whole instead of being cut.
                if (names.size() + std::strlen(buf) <= 1000)
                    names += buf;
                // Positions past the stored marks belong to a chain that has grown since code 101;
                // their count starts from 0.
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
    default: return;
    }
}

void zvxiLiveUpdateOff(ZvxWrtFile* f)
{
    // Clearing the flag stops the checks but leaves the interval, so a later zvxiLiveUpdateTime
    // can switch live update on again and sets new start marks.
    if (f)
        f->sender.liveOn = 0;
}

void zvxiLiveUpdateTime(ZvxWrtFile* f, ZvxWrtChannel*)
{
    ZvxSenderState& s = f->sender;
    // An interval of 0 means live update is not wanted. The liveOn test keeps repeated calls from
    // moving the start marks once it is running.
    if (s.liveInterval == 0 || s.liveOn)
        return;
    zvxrLiveUpdateHook(zvxiReceiver(f), 100);
    const double now = senderNow(f);
    // The clock for the first flush starts here, so that flush falls due only after a full
    // interval and not at once.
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
    // The interval must be exceeded, not just reached: with lastFlush 10.0 and interval 5, a check
    // at 15.0 returns and one at 15.1 flushes. Flushes happen only when this is called, so the
    // real gap may be longer.
    if (!(delta > s.liveInterval))
        return;
    if (s.parcelStats >= 4)
        zvxiLogMessage("Live update flush at run wall time %.2f <= (delta %.2f interval %d)\n", now, delta,
                       static_cast<int>(s.liveInterval));
    // The sender's channels are flushed, but the parcels are counted on the receiver, so the hook
    // gets the receiver's record.
    ZvxWrtFile* r = zvxiReceiver(f);
    // The hook has to be called on both sides of the flush under the same condition, since 102
    // reports the growth of the parcel total since 101.
    if (s.parcelStats >= 3)
        zvxrLiveUpdateHook(r, 101);
    zvxiFlushChannels(f);
    if (s.parcelStats >= 3)
        zvxrLiveUpdateHook(r, 102);
}

void zvxrSampleParcelRate(ZvxWrtFile* r)
{
    // Sampling runs from level 4 up, the same levels at which printWriteParcels shows the maximum
    // rate.
    if (!r || !r->ps || r->ps->parcelStats <= 3)
        return;
    ZvxParcelState* ps = r->ps;
    LiveMarks& m = marksOf(r);
    const double now = receiverNow(r);
    // Besides limiting how often a sample is taken, this keeps the divisor below above five
    // seconds, so it cannot be zero or negative.
    if (now - m.lastSampleTime <= kSampleInterval)
        return;
    // The rate is taken over the time that really passed, not over a fixed window. Going from 100
    // parcels at 4.0 s to 500 at 12.0 s gives 400 / 8 = 50 parcels per second.
    const double rate = (ps->totalParcels - m.lastSampleParcels) / (now - m.lastSampleTime);
    if (rate > m.maxRate) {
        m.maxRate = rate;
        m.maxRateTime = now;
    }
    if (ps->parcelStats >= 5)
        zvxiLogMessage("RunTime %.1f ParcelRate %4.1f\n", now, rate);
    // Time and parcel total move together; updating one without the other would make the next rate
    // cover two different spans.
    m.lastSampleTime = now;
    m.lastSampleParcels = ps->totalParcels;
}

// Gives the size in bytes of the file's parcels without those held by the table of contents, or 0
// when the receiver, its TOC or its parcel state is absent. A TOC channel must have its receiver
// part, which is read without a test.
int64_t zvxiFileDataSize(ZvxWrtFile* f)
{
    ZvxWrtFile* r = zvxiReceiver(f);
    if (!r || !r->toc || !r->ps)
        return 0;
    // Widened to 64 bits before the subtraction, so the multiplication by 8192 cannot overflow an
    // int for a large file. With 300 parcels of which the TOC holds 4, the result is 296 * 8192 =
    // 2,424,832.
    const int64_t n = int64_t{r->ps->parcelCount} - r->toc->recv->parcelsHeld;
    // A difference of zero or less gives 0, so a caller never sees a negative size.
    return n > 0 ? n * 8192 : 0;
}

// ---------------------------------------------------------------------------------------
// Reports.
// ---------------------------------------------------------------------------------------

void zvxiPrintBufferStats(ZvxWrtFile* f)
{
    if (!f)
        return;
    // These counters live on the sender's side of the file, so this report can be printed without
    // going to the receiver.
    const ZvxSenderState& s = f->sender;
    zvxiLogMessage("# API buffer stats: Tot=all channels, Data=data channels only\n");
    zvxiLogMessage("#  Buf=buffers, Partial=partial buffers from flushes\n");
    // The precision 0 in %8.0d makes printf print no digit for the value zero, so a blank parcel
    // column stands for 0.
    zvxiLogMessage("TotBufCount        %8d  TotBufParcels       %8.0d\n", s.totBufCount, s.totBufParcels);
    zvxiLogMessage("DataBufCount       %8d  DataBufParcels      %8.0d\n", s.dataBufCount, s.dataBufParcels);
    zvxiLogMessage("PartBufCount       %8d  PartBufParcels      %8.0d\n", s.partBufCount, s.partBufParcels);
    zvxiLogMessage("PartDataBufCount   %8d  PartDataBufParcels  %8.0d\n", s.partDataBufCount,
                   s.partDataBufParcels);
}

namespace {

// A percentage that is 0 instead of a division by zero when there is no whole: share(25, 200) is
// 12.5 and share(5, 0) is 0.
double share(double part, double whole) { return whole > 0 ? part * 100.0 / whole : 0.0; }

bool isIndexKind(uint32_t kind) { return kind == ZVX_INDEX_CHANNEL || kind == ZVX_INDEX_DATA_CHANNEL; }

// Reports write traffic: a parcel written twice counts twice. The level adds detail: above 2 the
// overall rate, above 3 the split into init, run and live update. The totals and the groups by
// channel kind are printed at each level that gets here.
void printWriteParcels(ZvxWrtFile* r, const LiveMarks& m)
{
    const ZvxParcelState* ps = r->ps;
    const int level = ps->parcelStats;
    const double now = receiverNow(r);
    auto rate = [](double parcels, double seconds) { return seconds > 0 ? parcels / seconds : 0.0; };
    zvxiLogMessage("# Write parcel stats: Parcel = 8K\n");
    zvxiLogMessage("# Count of parcels written, including rewriting\n");
    if (level > 2) {
        zvxiLogMessage("#  Write = written to file, Init = Before time 0 (add logs)\n");
        zvxiLogMessage(
            "#  Run = during sim, LiveUpdate = kernel flush for Live viewing, Max = max rate of run time:\n");
        zvxiLogMessage("WriteParcels        %8.0f  WriteTime       %4.1f seconds   %3.0f parcels/sec\n",
                       ps->totalParcels, now, rate(ps->totalParcels, now));
    }
    if (level > 3) {
        zvxiLogMessage("WriteInitParcels    %8.0f  WriteInitTime   %4.1f seconds   %3.0f parcels/sec\n",
                       m.runStartParcels, m.runStartTime, rate(m.runStartParcels, m.runStartTime));
        // The run part is what came after the code 100 marks. With 900 parcels at 12 s and marks
        // of 300 parcels at 2 s, it is 600 parcels in 10 s, or 60 per second.
        const int runParcels = static_cast<int>(ps->totalParcels - m.runStartParcels);
        const double runTime = now - m.runStartTime;
        zvxiLogMessage("WriteRunParcels     %8d  WriteRunTime    %4.1f seconds   %3.0f parcels/sec\n",
                       runParcels, runTime, rate(runParcels, runTime));
        // Live parcels are also contained in the run figures above. The average is printed as 0
        // when no update has been counted.
        zvxiLogMessage("LiveUpdateParcels   %8d  LiveUpdateCount %4d updates  %4.1f parcels/update\n",
                       m.liveParcels, m.liveCount,
                       m.liveCount > 0 ? static_cast<double>(m.liveParcels) / m.liveCount : 0.0);
        zvxiLogMessage("MaxParcelRate       %8.0f  MaxParcelTime    %.1f\n", m.maxRate, m.maxRateTime);
    }
    zvxiLogMessage("WriteTotalParcels   %8.0f\n", ps->totalParcels);
    zvxiLogMessage("# Parcel writes by channel kind:\n");
    // Groups parcelsWritten by channel kind; a kind without a group of its own falls into misc, so
    // no channel with a receiver part is lost.
    int toc = 0, ctx = 0, idx = 0, data = 0, opt = 0, misc = 0;
    for (ZvxWrtChannel* ch = r->chain; ch; ch = ch->next) {
        if (!ch->recv)
            continue;
        const int n = static_cast<int>(ch->recv->parcelsWritten);
        if (ch->kind == ZVX_TOC_CHANNEL)
            toc += n;
        else if (ch->kind == ZVX_CONTEXT_CHANNEL)
            ctx += n;
        else if (isIndexKind(ch->kind))
            idx += n;
        else if (ch->kind == ZVX_DATA_CHANNEL)
            data += n;
        else if (ch->kind == ZVX_SUMMARY_CHANNEL)
            opt += n;
        else
            misc += n;
    }
    // Percentages are taken of the receiver's own total, which is not rebuilt from the groups. The
    // header, TOC and context lines are printed even at 0, the others only when they have parcels.
    const double all = ps->totalParcels;
    zvxiLogMessage("WriteHeaderParcels  %8.0f   # %.1f%%\n", ps->headerParcels,
                   share(ps->headerParcels, all));
    zvxiLogMessage("WriteCtlParcels     %8d   # %.1f%%\n", toc, share(toc, all));
    zvxiLogMessage("WriteCtxParcels     %8d   # %.1f%%\n", ctx, share(ctx, all));
    if (idx)
        zvxiLogMessage("WriteIdxParcels     %8d   # %.1f%%\n", idx, share(idx, all));
    if (data)
        zvxiLogMessage("WriteDataParcels    %8d   # %.1f%%\n", data, share(data, all));
    if (opt)
        zvxiLogMessage("WriteOptParcels     %8d   # %.1f%%\n", opt, share(opt, all));
    if (misc)
        zvxiLogMessage("WriteMiscParcels    %8d   # %.1f%%\n", misc, share(misc, all));
}

void printCompression(ZvxWrtFile* r)
{
    const ZvxParcelState* ps = r->ps;
    zvxiLogMessage("# Buffer compression stats:\n");
    zvxiLogMessage("UncompBufCount         %5d  UncompBufParcels     %8.0f\n", ps->uncompBufCount,
                   ps->uncompParcels);
    zvxiLogMessage("CompBufCount           %5d  CompBufParcelsIn     %8.0f  CompBufParcelsOut %5.1f\n",
                   ps->compBufCount, ps->compIn, ps->compOut);
    zvxiLogMessage("DataUncompBufCount     %5d  DataUncompBufParcels %8.0f\n", ps->dataUncompBufCount,
                   ps->dataUncompParcels);
    zvxiLogMessage("DataCompBufCount       %5d  DataCompBufParcelsIn %8.0f  DataCompBufParcelsOut %5.1f\n",
                   ps->dataCompBufCount, ps->dataCompIn, ps->dataCompOut);
    // Level 1 ends with the file-wide sums; the table with a row for each channel needs level 2.
    if (ps->parcelStats <= 1)
        return;
    zvxiLogMessage("# chnum: data.sum sigCount  archCount  pre  comp  uncomp (sizes in parcels)\n");
    for (ZvxWrtChannel* ch = r->chain; ch; ch = ch->next) {
        const ZvxRecvPart* rp = ch->recv;
        if (!rp || rp->parcelsWritten <= 0)
            continue;
        // Channels that are neither data nor summary keep these zeros, so their rows read 0:0 with
        // no archives.
        int ordinal = 0, summary = 0;
        int64_t archives = 0;
        if (ch->kind == ZVX_DATA_CHANNEL || ch->kind == ZVX_SUMMARY_CHANNEL) {
            // A summary row takes its ordinal and archive count from the data channel it belongs
            // to. The summary's own ordinal is raised by one because 0 marks the data channel
            // itself: ordinal 1 under data ordinal 3 prints as 3:2.
            ZvxWrtChannel* data = zvxiArchDataChannel(ch);
            ordinal = data->recv->ordinal;
            summary = ch->kind == ZVX_SUMMARY_CHANNEL ? rp->ordinal + 1 : 0;
            archives = zvxiArchChannelOf(data)->anCount;
        }
        // The archive count fills both the sigCount and the archCount column.
        zvxiLogMessage("# %4d: %4d:%-4d %8d %8d %6.1f %6.1f %6.1f\n", static_cast<int>(ch->number), ordinal,
                       summary, static_cast<int>(archives), static_cast<int>(archives), rp->compIn,
                       rp->compOut, rp->uncompParcels);
    }
}

// Counts the parcels the channels hold now, so rewriting a parcel does not add to it as it does in
// printWriteParcels. TOC and context share one group here, and the percentages are of the file's
// parcelCount.
void printFileParcels(ZvxWrtFile* r)
{
    const int total = r->ps->parcelCount;
    int ctx = 0, data = 0, idx = 0, opt = 0, misc = 0;
    for (ZvxWrtChannel* ch = r->chain; ch; ch = ch->next) {
        if (!ch->recv)
            continue;
        const int n = ch->recv->parcelsHeld;
        if (ch->kind == ZVX_TOC_CHANNEL || ch->kind == ZVX_CONTEXT_CHANNEL)
            ctx += n;
        else if (ch->kind == ZVX_DATA_CHANNEL)
            data += n;
        else if (isIndexKind(ch->kind))
            idx += n;
        else if (ch->kind == ZVX_SUMMARY_CHANNEL)
            opt += n;
        else
            misc += n;
    }
    zvxiLogMessage("# File parcel stats: file sizes in parcels)\n");
    zvxiLogMessage("FileParcels          %8d\n", total);
    if (ctx)
        zvxiLogMessage("FileCtxParcels       %8d   # %.1f%%\n", ctx, share(ctx, total));
    if (data)
        zvxiLogMessage("FileDataParcels      %8d   # %.1f%%\n", data, share(data, total));
    if (idx)
        zvxiLogMessage("FileIdxParcels       %8d   # %.1f%%\n", idx, share(idx, total));
    if (opt)
        zvxiLogMessage("FileOptParcels       %8d   # %.1f%%\n", opt, share(opt, total));
    if (misc)
        zvxiLogMessage("FileMiscParcels      %8d   # %.1f%%\n", misc, share(misc, total));
}

void printEventDetail(ZvxWrtFile* r, const std::vector<ZvxWrtChannel*>& data);

// Printing changes state: each data channel's running counters are moved into its totals. The
// detail report reads those totals, so it must come after the folding loop.
void printEvents(ZvxWrtFile* r)
{
    std::vector<ZvxWrtChannel*> data;
    for (ZvxWrtChannel* ch = r->chain; ch; ch = ch->next)
        if (ch->kind == ZVX_DATA_CHANNEL && ch->recv)
            data.push_back(ch);
    // The counters since the last checkpoint are folded into the totals first.
    double allBytes = 0;
    // Each counter is zeroed as it is added, so printing again does not count the same events
    // twice: totals 100 and counters 7 become 107 and 0. The six slots are events, event bytes,
    // times, time bytes, deltas and delta bytes, in the order of the columns below.
    for (ZvxWrtChannel* ch : data) {
        ZvxArchChannel* a = zvxiArchChannelOf(ch);
        for (int i = 0; i < 6; ++i) {
            a->totals[i] += a->counters[i];
            a->counters[i] = 0;
        }
        // Summed in a loop of its own because the portions below need the bytes of all channels
        // before the first row is printed.
        allBytes += static_cast<double>(a->totals[1]);
    }
    zvxiLogMessage("#Event stats: Channel: For each channel, dump event info\n");
    zvxiLogMessage("#table evtChannel\n");
    zvxiLogMessage(
        "# num   signals  archives portion events    evtSize     times    timeSz deltas deltaSz\n");
    for (ZvxWrtChannel* ch : data) {
        ZvxArchChannel* a = zvxiArchChannelOf(ch);
        // Scaled by the number of channels, so 1.0 is an average load. Two channels with 300 and
        // 100 bytes get 300 / 400 * 2 = 1.5 and 0.5.
        const double portion =
            allBytes > 0 ? static_cast<double>(a->totals[1]) / allBytes * data.size() : 0.0;
        zvxiLogMessage("# %4d %8d %8d %8.3f %9lld %10lld %9lld %9lld %8lld %8lld\n",
                       static_cast<int>(ch->number), static_cast<int>(a->anCount),
                       static_cast<int>(a->anCount), portion, static_cast<long long>(a->totals[0]),
                       static_cast<long long>(a->totals[1]), static_cast<long long>(a->totals[2]),
                       static_cast<long long>(a->totals[3]), static_cast<long long>(a->totals[4]),
                       static_cast<long long>(a->totals[5]));
    }
    zvxiLogMessage("#endTable\n");
    if (r->ps->eventStats > 1)
        printEventDetail(r, data);
}

// Mean and coefficient of variation (percent) from a count, a sum and a sum of squares.
struct Moments {
    double mean = 0;
    double cv = 0;
};

Moments moments(double n, double sum, double sum2)
{
    Moments m;
    // Without samples both results stay 0, which callers can print as they are.
    if (n <= 0)
        return m;
    // For the two samples 2 and 4, n is 2, sum 6 and sum2 20: the mean is 3, the variance 20 / 2 -
    // 9 = 1 and the coefficient about 33.3 percent.
    m.mean = sum / n;
    const double var = sum2 / n - m.mean * m.mean;
    // A mean of 0 has no coefficient of variation and leaves cv at 0. Rounding can push the
    // variance of nearly equal samples slightly below zero, which is raised to 0 before the square
    // root.
    if (m.mean != 0)
        m.cv = std::sqrt(var > 0 ? var : 0.0) / std::fabs(m.mean) * 100.0;
    return m;
}

// Collects the data channels that have a receiver part, in chain order, which becomes the row
// order of the reports. The reports then read recv without testing it again.
std::vector<ZvxWrtChannel*> dataChannels(ZvxWrtFile* r)
{
    std::vector<ZvxWrtChannel*> data;
    for (ZvxWrtChannel* ch = r->chain; ch; ch = ch->next)
        if (ch->kind == ZVX_DATA_CHANNEL && ch->recv)
            data.push_back(ch);
    return data;
}

// The replacement character the report's column heads carry after Rd, Bs and Ca.
#define ZVX_RC "\xEF\xBF\xBD"

void printSummaryEfficiency(ZvxWrtFile* r)
{
    // The file keeps no target ratio or expansion setting of its own: both print as 0.
    zvxiLogMessage("# Summary Channel Effiency Report: SCBR %.1f Expansion %d\n", 0.0, 0);
    zvxiLogMessage("#table SummaryChannelEffiencencyReport\n");
    zvxiLogMessage("# ch        Rd       " ZVX_RC "%%    samples   iRd         iBs            iCa\n");
    zvxiLogMessage("# ch.sch    Rd       " ZVX_RC "%%    strobes   SCSF        Bs       " ZVX_RC
                   "%%    Ca       " ZVX_RC "%%    Rs         Rd/Rs\n");
    for (ZvxWrtChannel* ch : dataChannels(r)) {
        const ZvxArchChannel* a = zvxiArchChannelOf(ch);
        const int number = static_cast<int>(ch->number);
        // A channel without rate samples still gets its row, with blanks in place of the rate, so
        // its summary rows below have a line to belong to.
        if (a->rateCount <= 0) {
            zvxiLogMessage("%4d        %14s  %6d   %.3e   %.3e     %.3e\n", number, "", 0, 0.0, 0.0, 0.0);
        } else {
            const Moments rd = moments(a->rateCount, a->rateSum, a->rateSum2);
            zvxiLogMessage("%4d        %.3e" ZVX_RC "%-4.0f  %6d   %.3e   %.3e     %.3e\n", number, rd.mean,
                           rd.cv, a->rateCount, 0.0, 0.0, 0.0);
        }
        // Levels are counted from 0 in the code and printed from 1, so the first summary of
        // channel 4 appears as 4.1.
        for (int i = 0; i < zvxiSummaryCount(ch); ++i) {
            ZvxWrtChannel* sc = zvxiSummaryAt(ch, i);
            const ZvxArchChannel* sa = zvxiArchChannelOf(sc);
            const auto interval = static_cast<double>(sc->recv->interval);
            // Without a strobe there is nothing to average; the row shows just the interval.
            if (sa->strobes <= 0) {
                zvxiLogMessage("%4d.%1d      %14s  %6d   %.3e   \n", number, i + 1, "", 0, interval);
                continue;
            }
            // The strobe count is the sample number of all three quantities, each of which keeps
            // its own sum and sum of squares.
            const double n = sa->strobes;
            const Moments rd = moments(n, sa->sumRate, sa->sumRate2);
            const Moments bs = moments(n, sa->sumOwn, sa->sumOwn2);
            const Moments ca = moments(n, sa->sumCount, sa->sumCount2);
            // The summary's own rate: what one interval's snapshot costs, per time unit.
            const double rs = interval > 0 ? bs.mean / interval : 0.0;
            // The last column sets the data channel's rate against the summary's. A mean Bs of
            // 4000 over an interval of 1000 gives Rs 4, and a mean Rd of 40 then gives a ratio of
            // 10.0; with Rs 0 the ratio is printed as 0.
            zvxiLogMessage("%4d.%1d      %.3e" ZVX_RC "%-4.0f  %6d   %.3e   %.3e" ZVX_RC "%-3.0f %.3e" ZVX_RC
                           "%-3.0f  %.3e  %.1f\n",
                           number, i + 1, rd.mean, rd.cv, sa->strobes, interval, bs.mean, bs.cv, ca.mean,
                           ca.cv, rs, rs > 0 ? rd.mean / rs : 0.0);
        }
    }
    zvxiLogMessage("#endTable\n");
}

#undef ZVX_RC

void printChannels(ZvxWrtFile* r)
{
    const int level = r->ps->channelStats;
    zvxiLogMessage(
        "# Channel stats: summary channel interval time and size as fraction of data channel size\n");
    zvxiLogMessage(
        "# DataChannel<ch>.<sch>, for data channel number <ch>, summary channel <sch>, summary interval\n");
    const std::vector<ZvxWrtChannel*> data = dataChannels(r);
    int points = 0;
    long bufferSum = 0;
    double indexBuffers = 0;
    double intervalSum[2] = {0, 0};
    for (ZvxWrtChannel* ch : data) {
        const int number = static_cast<int>(ch->number);
        // Index -1 stands for the data channel itself and 0 upwards for its summaries, so the
        // printed suffix sch is 0 for data and 1 upwards for summaries.
        for (int i = -1; i < zvxiSummaryCount(ch); ++i) {
            ZvxWrtChannel* c = i < 0 ? ch : zvxiSummaryAt(ch, i);
            const ZvxRecvPart* rp = c->recv;
            const ZvxArchChannel* a = zvxiArchChannelOf(c);
            const int sch = i + 1;
            // Only the first two summary levels have a place in intervalSum; a further level still
            // counts in the index point and buffer sums below.
            if (i >= 0 && i < 2)
                intervalSum[i] += static_cast<double>(rp->interval);
            points += rp->ckptCount;
            bufferSum += rp->buffersWritten;
            indexBuffers += a->ckptBuffers;
            // The sums above must come before this test: level 1 prints no channel lines but still
            // needs them for the file lines at the end.
            if (level <= 1)
                continue;
            if (i >= 0) {
                // The summary's size is given as a fraction of its data channel's: 5 parcels
                // against 40 print as 0.125. A data channel that holds no parcels gives 0.
                const int held = ch->recv->parcelsHeld;
                zvxiLogMessage("DataChannel%02d_%dInterval %.2e\n", number, sch,
                               static_cast<double>(rp->interval));
                zvxiLogMessage("DataChannel%02d_%dSize %.3f\n", number, sch,
                               held > 0 ? static_cast<double>(rp->parcelsHeld) / held : 0.0);
            }
            zvxiLogMessage("DataChannel%02d_%dNumIndexPoints         %4d\n", number, sch, rp->ckptCount);
            zvxiLogMessage("DataChannel%02d_%dIndexDataBufferSum     %4ld\n", number, sch,
                           static_cast<long>(rp->buffersWritten));
            zvxiLogMessage("DataChannel%02d_%dIndexDataBuffers       %4.0f\n", number, sch, a->ckptBuffers);
            zvxiLogMessage("DataChannel%02d_%-2dIndexDataParcels     %4.1f\n", number, sch, a->ckptParcels);
        }
    }
    zvxiLogMessage(
        "# Channel stats: counts of index points, index data buffers, summary intervals to derive:\n");
    zvxiLogMessage("# FileIndexBuffers: the average index data buffer count\n");
    zvxiLogMessage(
        "#  FileOptIntervals: the summary count per data channels and average summary intervals\n");
    // With no index points the report ends after its headings, which also keeps the average below
    // from dividing by zero.
    if (points <= 0)
        return;
    zvxiLogMessage("FileNumDataChannels         %-8d\n", static_cast<int>(data.size()));
    zvxiLogMessage("FileNumIndexPoints          %-8d\n", points);
    zvxiLogMessage("FileIndexDataBufferSum      %-8.0f\n", static_cast<double>(bufferSum));
    zvxiLogMessage("FileIndexDataBuffers        %-8.0f\n", indexBuffers);
    // Average buffers per index point, over data and summary channels together: 90 buffers at 30
    // points print as 3.0.
    zvxiLogMessage("FileIndexBuffers            %-8.1f\n", static_cast<double>(bufferSum) / points);
    // The 2 is the number of averages that follow and must agree with the size of intervalSum.
    std::string line = "FileOptIntervals            2";
    for (double sum : intervalSum) {
        char buf[48];
        // Divided by the number of all data channels, so one without this summary level lowers the
        // average. Intervals of 1000 and 3000 on two channels give 2000.
        std::snprintf(buf, sizeof buf, ",%.0f", data.empty() ? 0.0 : sum / static_cast<double>(data.size()));
        line += buf;
    }
    zvxiLogMessage("%s\n", line.c_str());
}

// The channel and kind are 0 when none of the data channels has an entry for the archive number.
struct AnActivity {
    int32_t an;
    int channel;
    int kind;
    long long count;
    long long bytes;
};

// The archives of the file that had events, by event bytes (most first).
std::vector<AnActivity> anActivity(ZvxWrtFile* r, const std::vector<ZvxWrtChannel*>& data)
{
    std::vector<AnActivity> out;
    const ZvxArchFile* f = zvxiArchFileOf(r);
    if (!f || !f->anCounts || data.empty())
        return out;
    // Archive numbers start at 1, and highestAN itself is included. Numbers without a counter
    // record are skipped, as are those without events.
    for (int32_t an = 1; an <= f->highestAN; ++an) {
        const auto* c = static_cast<const ZvxArchAnCount*>(pagedArrayPeek(f->anCounts, an));
        if (!c)
            continue;
        // The two parts are added for the report without being folded, so unlike the channel
        // counters in printEvents these stay as they were.
        const long long count = c->totalCount + c->count;
        if (count <= 0)
            continue;
        ZvxArchEntry* e = nullptr;
        // The first data channel in chain order that has an entry for the number supplies its
        // channel and kind.
        for (ZvxWrtChannel* ch : data)
            if ((e = zvxiArchEntryPeek(ch, an)) != nullptr)
                break;
        out.push_back({an, e ? e->channel : 0, e ? e->kind : 0, count, c->totalBytes + c->bytes});
    }
    // The reports below rely on this order: the front is the most active and the back the least.
    // Archives with equal bytes stay in ascending number order because the sort is stable.
    std::stable_sort(out.begin(), out.end(),
                     [](const AnActivity& x, const AnActivity& y) { return x.bytes > y.bytes; });
    return out;
}

const char* kindName(int kind)
{
    const char* name = zvxArchKindShortName(kind);
    // Kinds without a short name become an empty string, since the result goes straight to %s,
    // which must not be given a null pointer.
    return name ? name : "";
}

void printEventDetail(ZvxWrtFile* r, const std::vector<ZvxWrtChannel*>& data)
{
    const std::vector<AnActivity> all = anActivity(r, data);
    long long allBytes = 0, allEvents = 0;
    for (const AnActivity& x : all)
        allBytes += x.bytes;
    // These totals are complete only because printEvents has already folded the running counters
    // into them.
    for (ZvxWrtChannel* ch : data)
        allEvents += static_cast<long long>(zvxiArchChannelOf(ch)->totals[0]);
    auto heading = [] {
        zvxiLogMessage("# For each arch num dump event info\n");
        zvxiLogMessage("# Totals: Arch num, ch, kind, event count and size \n");
    };
    // Picks one channel's archives out of the sorted list and keeps their order, so front and back
    // of the result can be used without sorting again.
    auto ofChannel = [&](const ZvxWrtChannel* ch) {
        std::vector<AnActivity> mine;
        for (const AnActivity& x : all)
            if (x.channel == static_cast<int>(ch->number))
                mine.push_back(x);
        return mine;
    };

    zvxiLogMessage("#Event stats: Most and least active signals on each data channel\n");
    heading();
    zvxiLogMessage("#table evtChMaxMin\n");
    zvxiLogMessage("# Num          Ch   Kind       Count    Size\n");
    for (ZvxWrtChannel* ch : data) {
        const std::vector<AnActivity> mine = ofChannel(ch);
        if (mine.empty())
            continue;
        // The back is the least active among archives that had events at all. A channel with a
        // single active archive prints it on both lines.
        for (const AnActivity* x : {&mine.front(), &mine.back()})
            zvxiLogMessage("# %-9d %4d %8s %9lld %12lld\n", x->an, x->channel, kindName(x->kind), x->count,
                           x->bytes);
    }
    zvxiLogMessage("#endTable\n");

    zvxiLogMessage("#Event stats: Overall top 40 or up to top 10%% most active\n");
    heading();
    zvxiLogMessage("#table evtTop40\n");
    zvxiLogMessage("# Num          Ch   Kind       Count    Size\n");
    int shown = 0;
    long long sum = 0;
    for (const AnActivity& x : all) {
        // Stops after 40 rows or once the rows printed hold a fifth of all bytes. The test comes
        // before the row, so the one that crosses the limit is shown: of 1000 bytes, rows of 150
        // and 100 are printed, then 250 * 5 >= 1000 ends the loop. No bytes at all means no rows.
        if (shown >= 40 || sum * 5 >= allBytes)
            break;
        zvxiLogMessage("#  %-9d %4d %8s %9lld %12lld\n", x.an, x.channel, kindName(x.kind), x.count, x.bytes);
        ++shown;
        sum += x.bytes;
    }
    zvxiLogMessage("# Overall sample: %6d archives %3.1f%% of total event size\n", shown,
                   share(static_cast<double>(sum), static_cast<double>(allBytes)));

    zvxiLogMessage("#Event stats: Channel max: for each channel select most active \n");
    zvxiLogMessage("# For each arch num dump event info\n");
    for (ZvxWrtChannel* ch : data) {
        const std::vector<AnActivity> mine = ofChannel(ch);
        const int number = static_cast<int>(ch->number);
        long long chBytes = 0;
        for (const AnActivity& x : mine)
            chBytes += x.bytes;
        // This percentage compares event counts, whereas the cut below and the closing line go by
        // event bytes.
        zvxiLogMessage(
            "# Ch %4d, %5.3f%% of all events, sample is top 40, up to 20%% of event data\n", number,
            share(static_cast<double>(zvxiArchChannelOf(ch)->totals[0]), static_cast<double>(allEvents)));
        zvxiLogMessage("#table ch%dMostActive\n", number);
        zvxiLogMessage("# Num          Kind         Count      Size\n");
        int n = 0;
        long long part = 0;
        for (const AnActivity& x : mine) {
            // The same limit as in the overall table, but against this channel's own bytes, so a
            // quiet channel gets its own sample too.
            if (n >= 40 || part * 5 >= chBytes)
                break;
            zvxiLogMessage("#  %-9d %8s %9lld %12lld\n", x.an, kindName(x.kind), x.count, x.bytes);
            ++n;
            part += x.bytes;
        }
        zvxiLogMessage("#endTable Ch %4d sample: %6d archives %3.1f%% of total channel event size\n", number,
                       n, share(static_cast<double>(part), static_cast<double>(chBytes)));
    }

    zvxiLogMessage("#Event stats: Channel min: for each channel, return least active archive\n");
    for (ZvxWrtChannel* ch : data) {
        const std::vector<AnActivity> mine = ofChannel(ch);
        const int number = static_cast<int>(ch->number);
        zvxiLogMessage("#table ch%dLeastActive\n", number);
        // A channel without events prints zeros in the same layout, so each channel has a result
        // line.
        if (mine.empty())
            zvxiLogMessage("#endTable Ch %4d An %8d EvtCount %lld EvtSize %lld\n", number, 0, 0LL, 0LL);
        else
            zvxiLogMessage("#endTable Ch %4d An %8d EvtCount %lld EvtSize %lld\n", number, mine.back().an,
                           mine.back().count, mine.back().bytes);
    }
}

void printArchiveKinds(ZvxWrtFile* r)
{
    const ZvxArchFile* f = zvxiArchFileOf(r);
    if (!f)
        return;
    int64_t count = 0;
    double initSize = 0, events = 0, eventBytes = 0;
    // The arrays are indexed by the kind itself, from 1 to 22. This first pass is separate because
    // the line with the totals is printed ahead of the kinds.
    for (int k = 1; k <= 22; ++k) {
        count += f->kindCount[k];
        // The number of archives of a kind times the size of one state cell; all sizes and counts
        // in this report are scaled by 1e6, not by 1024 * 1024.
        initSize += static_cast<double>(f->kindCount[k]) * zvxArchCellSize(k, ZVX_SUMMARY_LEVELS);
        events += static_cast<double>(f->kindEvents[k]);
        eventBytes += static_cast<double>(f->kindBytes[k]);
    }
    zvxiLogMessage(
        "#Archive kind stats: Count is count of arch kind, InitSize is ValueSum state size, Total events is "
        "count\n");
    zvxiLogMessage("# TotEventSize is encoded event size for event kind note: Sizes MB, events Mevents\n");
    zvxiLogMessage(
        " TotalArchCount %8d                  TotalArchInitSize %7.3fM TotalArchEvents %9.3fM "
        "TotalArchEventSize %10.3fM\n",
        static_cast<int>(count), initSize / 1e6, events / 1e6, eventBytes / 1e6);
    for (int k = 1; k <= 22; ++k) {
        if (f->kindCount[k] <= 0)
            continue;
        const char* name = kindName(k);
        const int cell = zvxArchCellSize(k, ZVX_SUMMARY_LEVELS);
        char line[512];
        int n = std::snprintf(line, sizeof line, "%5sArchCount %8d %5sArchSize %2d %5sArchInitSize  %6.3fM ",
                              name, f->kindCount[k], name, cell, name,
                              static_cast<double>(f->kindCount[k]) * cell / 1e6);
        // snprintf returns the length it wanted, which can exceed the buffer. The second half is
        // appended only when the first fitted; otherwise line + n would point past the end and the
        // remaining size would wrap.
        if (n > 0 && n < static_cast<int>(sizeof line))
            std::snprintf(line + n, sizeof line - static_cast<size_t>(n),
                          "%5sArchEvents %9.3fM %5sArchEventSize %12.3fM", name,
                          static_cast<double>(f->kindEvents[k]) / 1e6, name,
                          static_cast<double>(f->kindBytes[k]) / 1e6);
        zvxiLogMessage("%s\n", line);
    }
}

}  // namespace

// Prints the receiver's reports in a fixed order. Pools and summary efficiency come out whatever
// the levels are; the others each need their own statistics level on the receiver. Calling it is
// not free of effects, since printEvents moves counters into totals.
void zvxrPrintStats(ZvxWrtFile* r)
{
    if (!r || !r->ps)
        return;
    zvxiLogMessage("# Memory Pools\n");
    // A pool that does not exist counts as 0 instead of being asked for its size.
    auto held = [](Pool p) { return p ? static_cast<double>(PoolBytesHeld(p)) / 1e6 : 0.0; };
    zvxiLogMessage("ZvxPoolSize  %8.3f\n", held(zvxiPoolGeneral()));
    zvxiLogMessage("ZvxrPoolSize %8.3f\n", held(zvxiPoolReceiver()));
    zvxiLogMessage("ZvxaPoolSize %8.3f\n", held(zvxiPoolArchive()));
    zvxiLogMessage("ZvxmPoolSize %8.3f\n", 0.0);
    const ZvxParcelState* ps = r->ps;
    // Gives zeroed marks if the hook and the sampler never ran for this file, so the write report
    // works without live update.
    const LiveMarks& m = marksOf(r);
    printSummaryEfficiency(r);
    if (ps->parcelStats >= 1) {
        printWriteParcels(r, m);
        printCompression(r);
        printFileParcels(r);
    }
    if (ps->channelStats)
        printChannels(r);
    if (ps->eventStats)
        printEvents(r);
    if (ps->archiveStats)
        printArchiveKinds(r);
}
