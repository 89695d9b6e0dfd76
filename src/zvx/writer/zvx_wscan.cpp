// The write scan: one pass over a data channel's buffered records before they leave the
// writer, telling the archives which archive number changed when and to what, keeping
// the channel's time in step, and strobing its summary channels at their summary times.
// The buffer itself is never changed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_opcodes.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_warchive.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;

namespace {

std::string timeText(int64_t t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(t));
    return buf;
}

inline uint32_t be32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A big-endian number of n bytes (the record fields are of 1, 2 or 4).
inline uint32_t be(const unsigned char* p, int n)
{
    switch (n) {
    case 1: return p[0];
    case 2: return (uint32_t{p[0]} << 8) | p[1];
    case 4: return be32(p);
    default: {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }
    }
}

int32_t sbe(const unsigned char* p, int n)
{
    const uint32_t v = be(p, n);
    if (n == 1)
        return static_cast<int8_t>(v);
    if (n == 2)
        return static_cast<int16_t>(v);
    return static_cast<int32_t>(v);
}

bool summariesOff(const ZvxWrtChannel* ch) { return (ch->flags & ZVXC_NO_SUMMARY) != 0; }

// The summary channels whose archive states a scan keeps at hand: every time step asks
// for each of them.
constexpr int kHeldSummaries = 4;

struct Scan {
    ZvxWrtChannel* ch;
    ZvxArchChannel* a;
    bool stats;
    const unsigned char* base;
    ZvxArchFile* file;       // the channel's file archive state, for every record
    const Targets* targets;  // the debug targets, for every record
    // The archive states of the first summaries as last found (a state lives as long as
    // its file, so one found for the same channel is still the one zvxiArchChannelOf gives).
    ZvxWrtChannel* summary[kHeldSummaries] = {};
    ZvxArchChannel* summaryState[kHeldSummaries] = {};
};

// The archive state of summary channel i of the scan's channel.
inline ZvxArchChannel* summaryStateOf(Scan& s, int i, ZvxWrtChannel* sum)
{
    if (i < kHeldSummaries) {
        if (s.summary[i] != sum) {
            s.summaryState[i] = zvxiArchChannelOf(sum);
            s.summary[i] = sum;
        }
        return s.summaryState[i];
    }
    return zvxiArchChannelOf(sum);
}

// The AN of a record: absolute or relative in w bytes.
inline int32_t takeAN(Scan& s, const unsigned char* p, int bytes, bool relative)
{
    int32_t an =
        relative
            ? static_cast<int32_t>(static_cast<uint32_t>(s.a->curAN) + static_cast<uint32_t>(sbe(p, bytes)))
            : static_cast<int32_t>(be(p, bytes));
    s.a->curAN = an;
    if (s.targets->archive > 0 && an == s.targets->archive)
        zvxiLogMessage("zvxiWriteScan: archnum %d\n", an);
    if (an > s.file->highestAN)
        s.file->highestAN = an;
    return an;
}

// takeAN of a record whose archive number is the previous one plus d.
inline int32_t takeNextAN(Scan& s, int32_t d)
{
    const auto an = static_cast<int32_t>(static_cast<uint32_t>(s.a->curAN) + static_cast<uint32_t>(d));
    s.a->curAN = an;
    if (s.targets->archive > 0 && an == s.targets->archive)
        zvxiLogMessage("zvxiWriteScan: archnum %d\n", an);
    if (an > s.file->highestAN)
        s.file->highestAN = an;
    return an;
}

// Brings every summary channel to the data channel's time and logs one value into it.
void feedSummaries(Scan& s, int32_t an, int format, const void* v, const void* v2)
{
    ZvxWrtChannel* ch = s.ch;
    const int n = zvxiSummaryCount(ch);
    for (int i = 0; i < n; ++i) {
        ZvxWrtChannel* sum = zvxiSummaryAt(ch, i);
        zvxiWriteTime(sum, ch->curTime, ch->curDelta, 0);
        if (s.a->prefixOperand >= 0)
            zvxiPutRecordPrefix(sum, static_cast<uint8_t>(s.a->prefixOperand));
        log_item_value(sum, an, format, v, v2, ZVX_FULL);
    }
}

// One fixed-size value record (formats 0 to 4 and net formats 7 to 10).
void valueRecord(Scan& s, int32_t an, int format, const unsigned char* vp, bool full, int length)
{
    Scan& sc = s;
    ZvxWrtChannel* ch = sc.ch;
    unsigned char buf[8] = {};
    const void* value = buf;
    int size = 0;
    uint32_t a = 0, b = 0;
    switch (format) {
    case 0:
        value = &ch->curTime;
        size = 8;
        break;
    case 1:
        buf[0] = vp[0];
        size = 1;
        break;
    case 2: {
        const uint32_t w = be(vp, 4);
        std::memcpy(buf, &w, 4);
        size = 4;
        break;
    }
    case 3: {
        const uint64_t w = (uint64_t{be(vp, 4)} << 32) | be(vp + 4, 4);
        std::memcpy(buf, &w, 8);
        size = 8;
        break;
    }
    case 4:
        a = be(vp, 4);
        b = be(vp + 4, 4);
        std::memcpy(buf, &a, 4);
        std::memcpy(buf + 4, &b, 4);
        size = 8;
        break;
    default:  // net formats: the format code stands for the byte
        buf[0] = static_cast<unsigned char>(format);
        size = -1;
        break;
    }
    full = full || sc.a->fullMark;
    if (full) {
        if (!sc.a->skipMode) {
            if (!summariesOff(ch)) {
                if (format == 4)
                    feedSummaries(sc, an, 4, &a, &b);
                else if (format == 0)
                    feedSummaries(sc, an, 0, nullptr, nullptr);
                else if (format >= 7)
                    feedSummaries(sc, an, format, nullptr, nullptr);
                else
                    feedSummaries(sc, an, format, buf, nullptr);
            }
            zvxiArchRecordBufEvent(ch, an, value, size, 1, length);
        }
    } else if (sc.a->recording) {
        zvxiArchRecordBufEvent(ch, an, value, size, 0, length);
    }
    sc.a->fullMark = 0;
    sc.a->prefixOperand = -1;
}

void perStep(Scan& s)
{
    ZvxWrtChannel* ch = s.ch;
    const Targets& t = *s.targets;
    if (t.time >= 0) {
        if (ch->curTime == t.time)
            zvxiLogMessage("zvxiWriteScan: time %s\n", timeText(ch->curTime).c_str());
        else if (!s.a->targetPassed && ch->curTime > t.time) {
            zvxiLogMessage("zvxiWriteScan: passed target time %s at time %s\n", timeText(t.time).c_str(),
                           timeText(ch->curTime).c_str());
            s.a->targetPassed = 1;
        }
    }
    if (summariesOff(ch))
        return;
    const int n = zvxiSummaryCount(ch);
    for (int i = 0; i < n; ++i) {
        ZvxWrtChannel* sum = zvxiSummaryAt(ch, i);
        ZvxArchChannel* sa = summaryStateOf(s, i, sum);
        if (sa->nextTime > 0 && sa->nextTime <= ch->curTime) {
            zvxiSummaryStrobeChannel(sum);
            zvxiSummaryNextTime(sum);
        }
    }
}

void timeRecord(Scan& s, int length, bool absolute, uint64_t step)
{
    ZvxWrtChannel* ch = s.ch;
    ZvxArchChannel* a = s.a;
    if (a->pendingMode) {
        a->pendingTime = absolute ? static_cast<int64_t>(step) : a->pendingTime + static_cast<int64_t>(step);
        a->pendingDelta = 0;
        return;
    }
    // Before the channel's first time record its previous time is all ones.
    const int64_t before = a->hasTime ? ch->curTime : -1;
    a->prevTime = before;
    a->prevDelta = ch->curDelta;
    a->hasTime = 1;
    ch->curTime = absolute ? static_cast<int64_t>(step) : ch->curTime + static_cast<int64_t>(step);
    ch->curDelta = 0;
    if (before == -1 && ch->curTime != -1)
        handleStartTime(ch);
    perStep(s);
    if (s.stats) {
        ++a->counters[2];
        a->counters[3] += static_cast<uint32_t>(length);
    }
}

}  // namespace

void handleStartTime(ZvxWrtChannel* ch)
{
    ZvxArchChannel* a = zvxiArchChannelOf(ch);
    std::memset(a->counters, 0, sizeof a->counters);
    a->uncompTotal = 0;
    a->compTotal = 0;
    a->lastCkptTime = ch->curTime;
    a->accountStart = ch->curTime;
    if (ch->recv)
        ch->recv->firstTime = ch->curTime;
    ch->flags &= ~ZVXC_CKPT_DUE;
    if (zvxiDebugMask() & ZVX_DEBUG_TRACE)
        zvxiLogMessage("handleStartTime: ch %d initial time %s, resetting ckpt counts\n",
                       static_cast<int>(ch->number), timeText(ch->curTime).c_str());
    if (ch->kind != ZVX_DATA_CHANNEL)
        return;
    const int n = zvxiSummaryCount(ch);
    for (int i = 0; i < n; ++i) {
        ZvxWrtChannel* sum = zvxiSummaryAt(ch, i);
        ZvxArchChannel* sa = zvxiArchChannelOf(sum);
        sa->accountStart = ch->curTime;
        if (a->summaryClearing)
            zvxiSummaryClear(sum);
    }
}

int zvxWrtScan(ZvxWrtChannel* ch, const unsigned char* start, const unsigned char* end, int mode)
{
    if (!ch || !start || start >= end)
        return 0;
    ZvxArchChannel* a = zvxiArchChannelOf(ch);
    ZvxArchFile* file = zvxiArchFileOf(ch->file);
    Scan s{ch, a, file->statLevel != 0, start, file, &targets()};
    // Net records of a data channel go straight to the archive's net recording.
    const bool netRecords = ch->kind == ZVX_DATA_CHANNEL;
    const bool trace = (zvxiDebugMask() & ZVX_DEBUG_TRACE) != 0;
    if (trace)
        zvxiLogMessage("zvxWrtScan: enter CH %d start time %s bufStart %p bufEnd %p, length %d, mode %d\n",
                       static_cast<int>(ch->number), timeText(ch->curTime).c_str(),
                       static_cast<const void*>(start), static_cast<const void*>(end),
                       static_cast<int>(end - start), mode);
    int result = -1;
    const unsigned char* p = start;
    auto fits = [&](int n) { return p + n <= end; };
    // Whether the archive takes the channel's change records in runs (see valueRecord).
    auto valueRuns = [&] { return netRecords && !a->fullMark && a->recording && s.targets->archive < 0; };
    // Whether such a run may take the time records among them too (timeRecord's and
    // perStep's steps while no summary is due), and until which time.
    ZvxArchRunTimes runTimes{INT64_MAX, start};
    auto timesInRuns = [&]() -> const ZvxArchRunTimes* {
        if (mode != 0 || a->pendingMode || a->skipMode || !a->hasTime || ch->curTime == -1 ||
            s.targets->time >= 0 || s.stats)
            return nullptr;
        runTimes.nextStrobe = INT64_MAX;
        if (!summariesOff(ch)) {
            const int n = zvxiSummaryCount(ch);
            for (int i = 0; i < n; ++i) {
                const ZvxArchChannel* sa = summaryStateOf(s, i, zvxiSummaryAt(ch, i));
                if (sa->nextTime > 0 && sa->nextTime < runTimes.nextStrobe)
                    runTimes.nextStrobe = sa->nextTime;
            }
        }
        return &runTimes;
    };
    while (p < end) {
        const unsigned op = *p;
        if (op > ZVX_OP_LAST)
            break;
        int len = 1;
        if (op >= ZVX_OP_NET) {
            // Net records first: in a dump of nets nearly every record is one, and runs of
            // them go to the archive in one call.
            if (netRecords && !a->fullMark && a->recording && s.targets->archive < 0) {
                const unsigned char* q = zvxiArchRecordNetRun(ch, a, file, p, end);
                if (q != p) {
                    a->prefixOperand = -1;
                    p = q;
                    continue;
                }
            }
            const int k = op - ZVX_OP_NET;
            const int format = 7 + k / 6;
            const bool relative = (k % 6) >= 3;
            const int w = zvxArchiveWidthBytes(k % 3);
            len = 1 + w;
            if (!fits(len))
                break;
            // A one-byte difference (neighbouring bits of a vector) needs no byte loop.
            const int32_t an =
                relative && w == 1 ? takeNextAN(s, static_cast<int8_t>(p[1])) : takeAN(s, p + 1, w, relative);
            if (netRecords && !a->fullMark) {
                if (a->recording)
                    zvxiArchRecordNetChange(ch, a, file, an, format, len);
                a->prefixOperand = -1;
            } else {
                valueRecord(s, an, format, nullptr, false, len);
            }
        } else if (op <= 23 || (op >= 31 && op <= 54)) {
            const bool relative = op >= 31;
            const int base = op <= 11 ? 0 : op <= 23 ? 12 : op <= 42 ? 31 : 43;
            const bool full = base == 12 || base == 43;
            const int format = (op - base) % 4;
            // Changes of a data channel's values: runs of them go to the archive in one
            // call (valueRecord's steps for each).
            if (format != 0 && !full && valueRuns()) {
                const unsigned char* q = zvxiArchRecordValueRun(ch, a, file, p, end, timesInRuns());
                if (q != p) {
                    a->prefixOperand = -1;
                    p = q;
                    continue;
                }
            }
            const int w = zvxArchiveWidthBytes((op - base) / 4);
            const int vbytes = format == 0 ? 0 : format == 1 ? 1 : format == 2 ? 4 : 8;
            len = 1 + w + vbytes;
            if (!fits(len))
                break;
            const int32_t an = takeAN(s, p + 1, w, relative);
            valueRecord(s, an, format, p + 1 + w, full, len);
        } else if (op >= 57 && op <= 68) {
            const int group = (op - 57) / 3;
            const bool full = group == 1 || group == 3;
            if (!full && valueRuns()) {
                const unsigned char* q = zvxiArchRecordValueRun(ch, a, file, p, end, timesInRuns());
                if (q != p) {
                    a->prefixOperand = -1;
                    p = q;
                    continue;
                }
            }
            const int w = zvxArchiveWidthBytes((op - 57) % 3);
            len = 1 + w + 8;
            if (!fits(len))
                break;
            const int32_t an = takeAN(s, p + 1, w, group >= 2);
            valueRecord(s, an, 4, p + 1 + w, full, len);
        } else if (op >= 70 && op <= 81) {
            const int group = (op - 70) / 3;
            const int w = zvxArchiveWidthBytes((op - 70) % 3);
            if (!fits(1 + w + 1))
                break;
            const unsigned char* lp = p + 1 + w;
            int64_t payload = lp[0];
            int lenField = 1;
            if (payload == 255) {
                if (!fits(1 + w + 5))
                    break;
                payload = be(lp + 1, 4);
                lenField = 5;
            }
            const int64_t total = 1 + w + lenField + payload;
            if (end - p < total)
                break;
            len = static_cast<int>(total);
            const int32_t an = takeAN(s, p + 1, w, group >= 2);
            const bool full = group == 1 || group == 3;
            if (full) {
                const int n = zvxiSummaryCount(ch);
                for (int i = 0; i < n; ++i) {
                    ZvxWrtChannel* sum = zvxiSummaryAt(ch, i);
                    if (!summariesOff(ch) && (sum->flags & ZVXC_TIME_PENDING)) {
                        zvxiWriteTime(sum, sum->curTime, sum->curDelta, 0);
                        sum->flags &= ~ZVXC_TIME_PENDING;
                    }
                    const int body = lenField + static_cast<int>(payload);
                    ensureRoom(sum, 1 + 4 + body);
                    zvxiWriteTag(sum, an, 1);
                    std::memcpy(sum->cursor, lp, static_cast<size_t>(body));
                    sum->cursor += body;
                    afterRecord(sum);
                }
            }
            zvxiArchFuncRecordBufEvent(ch, an, lp + lenField, static_cast<int32_t>(payload), len);
            a->fullMark = 0;
            a->prefixOperand = -1;
        } else {
            switch (op) {
            case ZVX_OP_TIME_STEP8:
            case ZVX_OP_TIME_STEP16:
            case ZVX_OP_TIME_STEP32:
            case ZVX_OP_TIME_ABS: {
                len = op == ZVX_OP_TIME_STEP8    ? 2
                      : op == ZVX_OP_TIME_STEP16 ? 3
                      : op == ZVX_OP_TIME_STEP32 ? 5
                                                 : 9;
                if (!fits(len))
                    goto out;
                if (a->skipMode)
                    break;
                if (mode == 1) {
                    result = static_cast<int>(p - start);
                    goto out;
                }
                uint64_t v;
                if (op == ZVX_OP_TIME_ABS)
                    v = (uint64_t{be(p + 1, 4)} << 32) | be(p + 5, 4);
                else
                    v = be(p + 1, len - 1);
                timeRecord(s, len, op == ZVX_OP_TIME_ABS, v);
                break;
            }
            case ZVX_OP_DELTA8:
            case ZVX_OP_DELTA32: {
                len = op == ZVX_OP_DELTA8 ? 2 : 5;
                if (!fits(len))
                    goto out;
                if (a->skipMode)
                    break;
                const uint32_t d = be(p + 1, len - 1);
                if (a->pendingMode)
                    a->pendingDelta = d;
                else
                    ch->curDelta = d;
                if (s.stats) {
                    ++a->counters[4];
                    a->counters[5] += static_cast<uint32_t>(len);
                }
                break;
            }
            case ZVX_OP_ENDLOG: {
                len = 5;
                if (!fits(len))
                    goto out;
                const auto an = static_cast<int32_t>(be(p + 1, 4));
                const int n = zvxiSummaryCount(ch);
                if (!summariesOff(ch)) {
                    for (int i = 0; i < n; ++i) {
                        ZvxWrtChannel* sum = zvxiSummaryAt(ch, i);
                        zvxiSummaryStrobeChannel(sum);
                        zvxiWriteTime(sum, ch->curTime, ch->curDelta, 0);
                    }
                }
                // Logging of the AN stopped: later checkpoints must not restart it.
                zvxiArchClearPending(ch, an);
                for (int i = 0; i < n; ++i)
                    zvxiLogNoValueMark(zvxiSummaryAt(ch, i), an);
                break;
            }
            case ZVX_OP_END_DATA: p += 1; goto out;
            case ZVX_OP_CHECKPOINT_START:
                a->skipMode = 1;
                a->skipSeen = 1;
                break;
            case ZVX_OP_CHECKPOINT_END: a->skipMode = 0; break;
            case ZVX_OP_SET_ARCHIVE:
                len = 5;
                if (!fits(len))
                    goto out;
                a->curAN = static_cast<int32_t>(be(p + 1, 4));
                break;
            case ZVX_OP_TIME_MARK:
                a->pendingMode = 1;
                a->pendingTime = ch->curTime;
                a->pendingDelta = ch->curDelta;
                break;
            case ZVX_OP_END_BLOCK:
                a->pendingTime = ch->curTime;
                a->pendingDelta = ch->curDelta;
                break;
            case ZVX_OP_PREFIX:
                len = 2;
                if (!fits(len))
                    goto out;
                a->prefixOperand = p[1];
                a->fullMark = 1;
                break;
            default: break;
            }
        }
        p += len;
    }
out:
    a->pendingMode = 0;
    a->byteCount += p - start;
    if (trace)
        zvxiLogMessage("zvxWrtScan: exit CH %d end time %s\n", static_cast<int>(ch->number),
                       timeText(ch->curTime).c_str());
    return result;
}
