// Checkpoints and their adaptive spacing, summary strobes and intervals, and the switch
// that turns indexing on.
#include "zvx/writer/zvx_windex.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "msg/msg_format.h"
#include "zvx/format/zvx_archive.h"
#include "zvx/format/zvx_compress.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/writer/zvx_bitset.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_tdarch.h"
#include "zvx/writer/zvx_warchive.h"
#include "zvx/writer/zvx_wbytes.h"
#include "zvx/writer/zvx_winternal.h"
#include "zvx/writer/zvx_wsignals.h"

using namespace zvxw;

namespace {

constexpr const char* kSrc = "src/zvx/writer/zvx_windex";
constexpr double kBufferUnit = 262024.0;
constexpr double kParcelUnit = 8192.0;

std::string timeText(int64_t t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(t));
    return buf;
}

bool traceOn() { return (zvxiDebugMask() & ZVX_DEBUG_TRACE) != 0; }

bool summaryTraceOn() { return (zvxiDebugMask() & ZVX_DEBUG_SUMMARY) != 0; }

void* newBitSet() { return bitSet(nullptr, 0, kSrc, __LINE__); }

void freeBitSet(void* set) { bitSetFree(static_cast<BitSet*>(set)); }

// What the receiver has written for a channel so far, in buffers and parcels.
double writtenBuffers(const ZvxWrtChannel* ch) { return ch->recv ? ch->recv->fillBuffers : 0.0; }

double writtenParcels(const ZvxWrtChannel* ch) { return ch->recv ? ch->recv->fillParcels : 0.0; }

int64_t nextMultiple(int64_t T, int64_t I) { return ((T + I) / I) * I; }

// The summary channels count their own full blocks. The block may be coded on the file's
// worker: its parcels are added to the sums when it is written, which is before anything
// reads or restarts them (a checkpoint completes the file's blocks first).
void summaryFlush(ZvxWrtChannel* ch)
{
    ZvxArchChannel* a = zvxiArchChannelOf(ch);
    zvxrWriteFullBlockDeferred(ch, &a->Bd, &a->Pd);
    ZvxRecvPart* rp = ch->recv;
    if (ch->file->flags & ZVXF_NO_CHECKPOINTS) {
        ++rp->buffersSinceCkpt;
        return;
    }
    if (ch->curTime > rp->lastCkptTime) {
        if (a->Bn == 0) {
            // The estimate starts the sums again: the block's parcels go in first.
            zvxrCompleteBlock(ch->file);
            estimate_inital_buffer_count(ch);
            ++rp->buffersSinceCkpt;
        } else if (++rp->buffersSinceCkpt >= static_cast<int32_t>(a->Bn)) {
            a->ckptPending = 1;
        }
    }
}

void ensureSummaryFlush(ZvxWrtChannel* data)
{
    for (int i = 0; i < zvxiSummaryCount(data); ++i) {
        ZvxWrtChannel* s = zvxiSummaryAt(data, i);
        if (s->flush == recvFlushBlock)
            s->flush = summaryFlush;
    }
}

// The checkpoint test made before a full buffer of an indexed data channel.
bool checkpointDue(ZvxWrtChannel* ch)
{
    ZvxRecvPart* rp = ch->recv;
    ZvxArchChannel* a = zvxiArchChannelOf(ch);
    if (ch->curTime <= rp->lastCkptTime || (ch->file->flags & ZVXF_NO_CHECKPOINTS))
        return false;
    if (a->Bn == 0)
        estimate_inital_buffer_count(ch);
    if (ch->flags & ZVXC_REESTIMATE) {
        ch->flags &= ~ZVXC_REESTIMATE;
        if (zvxiSummaryCount(ch) > 0)
            zvxiSummaryClear(zvxiSummaryAt(ch, 0));
        a->threshold = 0;
    }
    return (ch->flags & ZVXC_CKPT_DUE) != 0;
}

// After a full buffer: count it; set the due and threshold flags.
void afterFullBuffer(ZvxWrtChannel* ch)
{
    ZvxRecvPart* rp = ch->recv;
    ZvxArchChannel* a = zvxiArchChannelOf(ch);
    ++rp->buffersSinceCkpt;
    if (a->Bn > 0 && rp->buffersSinceCkpt >= static_cast<int32_t>(a->Bn))
        ch->flags |= ZVXC_CKPT_DUE;
    if ((ch->flags & ZVXC_SUMMARIES) && (ch->flags & ZVXC_NO_SUMMARY) && a->threshold > 0 &&
        rp->buffersSinceCkpt >= a->threshold)
        ch->flags |= ZVXC_REESTIMATE;
}

void writeBlock(ZvxWrtChannel* ch, const unsigned char* bytes, int size)
{
    if (zvxiOnWriteBehindThread()) {
        // The checkpoint that follows walks the archive before it needs this block
        // written (log_ckpt): its coding goes on meanwhile.
        ZvxArchChannel* a = zvxiArchChannelOf(ch);
        zvxrWriteBlockDeferred(ch, bytes, size, &a->Bd, &a->Pd);
        return;
    }
    zvxrCompleteBlock(ch->file);
    const double b0 = writtenBuffers(ch);
    const double p0 = writtenParcels(ch);
    writeBufferCompress(ch, bytes, size, 1);
    ZvxArchChannel* a = zvxiArchChannelOf(ch);
    a->Bd += writtenBuffers(ch) - b0;
    a->Pd += writtenParcels(ch) - p0;
}

// The buffer's last block: its coder may run on the file's worker while the next buffer
// fills; the block's buffers and parcels are added to the sums when it is written.
void writeLastBlock(ZvxWrtChannel* ch, const unsigned char* bytes, int size)
{
    ZvxArchChannel* a = zvxiArchChannelOf(ch);
    zvxrWriteBlockDeferred(ch, bytes, size, &a->Bd, &a->Pd);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Summaries.
// ---------------------------------------------------------------------------------------

double zvxiChannelSizeInBuffers(ZvxWrtChannel* ch)
{
    if (!ch)
        return 0;
    const double bs = ch->file && ch->file->bufferSize > 0 ? ch->file->bufferSize : kBufferUnit;
    if (ch->kind == ZVX_DATA_CHANNEL)
        return static_cast<double>(zvxiArchChannelOf(ch)->byteCount) / bs;
    return static_cast<double>(ch->cursor - ch->start) / bs + writtenBuffers(ch);
}

void zvxiSummaryNextTime(ZvxWrtChannel* s)
{
    ZvxWrtChannel* data = zvxiArchDataChannel(s);
    if (data->flags & ZVXC_NO_SUMMARY)
        return;
    ZvxArchChannel* sa = zvxiArchChannelOf(s);
    const int64_t I = s->recv->interval;
    if (I <= 0)
        return;
    const int64_t T = data->curTime;
    if (T >= sa->nextTime)
        sa->nextTime = nextMultiple(T, I);
}

int zvxiSummaryStrobeChannel(ZvxWrtChannel* s)
{
    ZvxWrtChannel* data = zvxiArchDataChannel(s);
    ZvxArchChannel* sa = zvxiArchChannelOf(s);
    ZvxArchChannel* da = zvxiArchChannelOf(data);
    const bool trace = traceOn();
    const int64_t S = sa->nextTime;
    if (trace)
        zvxiLogMessage("zvxiSummaryStrobeChannel: enter: CH %3d : summaryTime = %s  cur_now = %s\n",
                       static_cast<int>(s->number), timeText(S).c_str(), timeText(data->curTime).c_str());
    const ptrdiff_t mark = s->cursor - s->start;
    const int32_t markArchive = s->prevArchive;
    const bool reached = data->curTime >= S || (da->pendingMode && da->pendingTime >= S);
    if (S > 0 && reached && s->lastEncTime < S) {
        s->curTime = S;
        s->curDelta = 0;
        zvxiWriteTime(s, S, 0, 1);
    }
    const double before = zvxiChannelSizeInBuffers(s);
    const int n = zvxiArchSummaryStrobe(s);
    if (n > 0) {
        if (S > 0 && reached && s->lastEncTime < S) {
            s->lastEncTime = S;
            s->lastEncDelta = 0;
        }
        ++sa->strobes;
        const double base = zvxiChannelSizeInBuffers(data);
        const double growth = base - sa->baseAtLast;
        sa->baseAtLast = base;
        double Td = static_cast<double>(S - sa->accountStart);
        const double I = static_cast<double>(s->recv->interval);
        if (I > 0 && Td > I)
            Td = I;
        const double rate = Td > 0 ? growth / Td : 0;
        const double own = zvxiChannelSizeInBuffers(s) - before;
        sa->sumBaseGrowth += growth;
        sa->sumBaseGrowth2 += growth * growth;
        sa->sumRate += rate;
        sa->sumRate2 += rate * rate;
        sa->sumOwn += own;
        sa->sumOwn2 += own * own;
        sa->sumCount += n;
        sa->sumCount2 += static_cast<double>(n) * n;
        sa->baseGrowthTotal += growth;
        if (zvxiDebugMask() & 0x8)
            zvxiLogMessage("strobe: CH %3d  Bd %7.3f  Td %.1e  Rd %.2e  Bs %8.4f Ca %5d  Rs %.2e\n",
                           static_cast<int>(s->number), growth, Td, rate, own, n, Td > 0 ? own / Td : 0.0);
    } else {
        // Nothing was written: the time record goes again.
        s->cursor = s->start + mark;
        s->prevArchive = markArchive;
    }
    if (trace) {
        const int64_t sigs = zvxiArchChannelOf(data)->anCount;
        zvxiLogMessage("zvxiSummaryStrobeChannel: exit: CH %3d : nsigs = %d (%d%%)\n",
                       static_cast<int>(s->number), n, sigs > 0 ? static_cast<int>(n * 100 / sigs) : 0);
    }
    return n;
}

int zvxiSummaryClear(ZvxWrtChannel* s)
{
    const bool trace = traceOn();
    if (trace)
        zvxiLogMessage("zvxiSummaryClear: enter: CH %3d : Time = %s\n", static_cast<int>(s->number),
                       timeText(zvxiArchDataChannel(s)->curTime).c_str());
    const int n = zvxiArchSummaryClear(s);
    if (trace)
        zvxiLogMessage("zvxiSummaryClear: exit: CH %3d : nsigs = %d\n", static_cast<int>(s->number), n);
    return n;
}

void strobe_eob(ZvxWrtChannel* ch)
{
    ZvxArchChannel* a = zvxiArchChannelOf(ch);
    const auto used = static_cast<size_t>(ch->cursor - ch->start);
    const double bs = ch->file->bufferSize > 0 ? ch->file->bufferSize : kBufferUnit;
    a->uncompTotal += static_cast<double>(used) / bs;
    if (used > 0) {
        size_t size = used;
        ZvxCompressor* comp = ch->file->ps ? ch->file->ps->comp : nullptr;
        if (comp) {
            unsigned char* work = zvxCompressBufferAcquire(comp);
            if (work) {
                const size_t csize = zvxBlockCompress(comp, work, ch->start, used);
                if (traceOn())
                    zvxiLogMessage("strobe_eob: size : %d : csize = %d\n", static_cast<int>(used),
                                   static_cast<int>(csize));
                if (csize > 0 && csize < size)
                    size = csize;
                zvxCompressBufferRelease(work);
            }
        }
        a->compTotal += static_cast<double>(size) * 0.00012207031;
    }
    ch->cursor = ch->start;
}

int zvxiArchMeasureStrobe(ZvxWrtChannel* s)
{
    ZvxWrtChannel* data = zvxiArchDataChannel(s);
    ZvxArchChannel* sa = zvxiArchChannelOf(s);
    ZvxArchChannel* da = zvxiArchChannelOf(data);
    const bool trace = traceOn();
    const int64_t S = sa->nextTime;
    if (trace)
        zvxiLogMessage("zvxiArchMeasureStrobe: enter: CH %3d : summaryTime = %s  cur_now = %s\n",
                       static_cast<int>(s->number), timeText(S).c_str(), timeText(data->curTime).c_str());
    sa->uncompTotal = 0;
    sa->compTotal = 0;
    const int64_t curTime = s->curTime, lastTime = s->lastEncTime;
    const uint32_t curDelta = s->curDelta, lastDelta = s->lastEncDelta;
    const int32_t prevArchive = s->prevArchive;
    void (*flush)(ZvxWrtChannel*) = s->flush;
    s->flush = strobe_eob;
    const int n = zvxiArchSummaryWrite(s);
    const bool reached = data->curTime >= S || (da->pendingMode && da->pendingTime >= S);
    if (n > 0 && S > 0 && reached && lastTime < S)
        zvxiWriteTime(s, S, 0, 0);
    strobe_eob(s);
    s->curTime = curTime;
    s->lastEncTime = lastTime;
    s->curDelta = curDelta;
    s->lastEncDelta = lastDelta;
    s->prevArchive = prevArchive;
    s->flush = flush;
    if (trace) {
        const int64_t sigs = da->anCount;
        zvxiLogMessage("zvxiSummaryMeasureStrobe: exit: CH %3d : nsigs = %d (%d%%)\n",
                       static_cast<int>(s->number), n, sigs > 0 ? static_cast<int>(n * 100 / sigs) : 0);
    }
    return n;
}

// ---------------------------------------------------------------------------------------
// Checkpoints.
// ---------------------------------------------------------------------------------------

int estimate_inital_buffer_count(ZvxWrtChannel* ch)
{
    ZvxArchChannel* a = zvxiArchChannelOf(ch);
    ZvxArchChannel* base = zvxiArchChannelOf(zvxiArchDataChannel(ch));
    const int64_t archives = base->anCount;
    int64_t bn = archives * 4 / static_cast<int64_t>(kBufferUnit) + 1;
    if (bn < 4)
        bn = 4;
    if (bn > 32)
        bn = 32;
    a->Bn = static_cast<double>(bn);
    if (ch->kind == ZVX_DATA_CHANNEL && (ch->flags & ZVXC_SUMMARIES) && (ch->flags & ZVXC_NO_SUMMARY)) {
        a->threshold = static_cast<int32_t>(bn * 75 / 100);
        if (a->threshold == 0)
            ch->flags |= ZVXC_REESTIMATE;
    }
    if (traceOn())
        zvxiLogMessage(
            "estimate_inital_buffer_count: initial checkpoint calc: CH %d : an = %d  db = %.0f  tb = %.0f\n",
            static_cast<int>(ch->number), static_cast<int>(archives), a->Bn,
            static_cast<double>(a->threshold));
    ch->recv->buffersSinceCkpt = -1;
    a->Bd = 0;
    a->Pd = 0;
    ch->flags &= ~ZVXC_CKPT_DUE;
    return static_cast<int>(bn);
}

void log_scsf(ZvxWrtChannel* s)
{
    ZvxWrtFile* r = s->file;
    ZvxWrtChannel* index = r->index;
    if (!index)
        return;
    unsigned char rec[16];
    unsigned char* p = rec;
    *p++ = 33;
    p = put32(p, s->number);
    p = put64(p, static_cast<uint64_t>(s->recv->interval));
    const int size = static_cast<int>(p - rec);
    ensureRoom(index, size);
    std::memcpy(index->cursor, rec, static_cast<size_t>(size));
    index->cursor += size;
    index->flags |= ZVXC_DIRTY;
    afterRecord(index);
    zvxrChannelSync(index);
    if (traceOn())
        zvxiLogMessage("log_scsf: CH %d : SCSF (%s)\n", static_cast<int>(s->number),
                       timeText(s->recv->interval).c_str());
}

namespace {

// A summary channel takes up its interval: times, flags, archive state, token 33, a time
// record, its checkpoint.
void startSummary(ZvxWrtChannel* data, ZvxWrtChannel* s, int64_t interval, const char* prefix)
{
    ZvxArchChannel* sa = zvxiArchChannelOf(s);
    ZvxRecvPart* rp = s->recv;
    s->flags &= ~(ZVXC_CKPT_DUE | ZVXC_NO_SUMMARY);
    rp->firstTime = data->curTime;
    rp->lastTime = data->curTime;
    s->curTime = data->curTime;
    s->curDelta = data->curDelta;
    rp->interval = interval;
    sa->bufferBase = zvxiArchChannelOf(data)->totalBuffers + zvxiChannelSizeInBuffers(data);
    sa->baseAtLast = zvxiChannelSizeInBuffers(data);
    sa->nextTime = nextMultiple(data->curTime, interval);
    sa->started = 1;
    zvxiSummaryClear(s);
    if (traceOn() || summaryTraceOn())
        zvxiLogMessage("%sCH %3d SCSF %.2e (First Strobe: %.2e)\n", prefix, static_cast<int>(s->number),
                       static_cast<double>(interval), static_cast<double>(sa->nextTime));
    zvxrPutChannelDefinition(s);
    log_scsf(s);
    zvxiWriteTime(s, s->curTime, s->curDelta, 0);
    log_ckpt(s);
}

void adaptBn(ZvxWrtChannel* ch, ZvxArchChannel* a, double Bi, double Pi, int count)
{
    double Pa = 0, Ba = 0, Bs = 0;
    if (a->fixedBn) {
        a->Bn = a->fixedBn;
    } else {
        // A step whose divisor is 0 is skipped: Bn must stay a number.
        if (Pi > 0 && a->Pd / Pi < 5) {
            Pa = (5 * Pi - a->Pd) * 1.01;
            if (a->Pd > 0) {
                Ba = (a->Bd / a->Pd) * Pa;
                a->Bn += Ba;
            }
        }
        if (Bi > 0 && a->Bd / Bi > 5) {
            Bs = (a->Bd - 5 * Bi) * 1.01;
            a->Bn -= Bs;
        }
        if (!(a->Bn >= 4))
            a->Bn = 4;
        if (a->Bn > 128)
            a->Bn = 128;
    }
    if (traceOn())
        zvxiLogMessage(
            "log_ckpt:  calc CH %3d num %d time %s #%d Bd %5.3f Bi %5.3f Pd %5.3f Pi %5.3f Pa %5.3f Ba %5.3f "
            "Bs %5.3f Bn %5.1f\n",
            static_cast<int>(ch->number), count, timeText(ch->curTime).c_str(), ch->recv->buffersWritten,
            a->Bd, Bi, a->Pd, Pi, Pa, Ba, Bs, a->Bn);
}

}  // namespace

// What a checkpoint has to do before its index data is written: the blocks handed over
// before it written, a parcel for a channel that has none, the checkpoint with its
// positions. On the writing thread the walk of the archive, which reads and writes nothing
// of that, comes first, so that the blocks' coding goes on meanwhile; a walk that fills the
// index data buffer runs it at the buffer's first flush.
struct CkptStart {
    ZvxWrtChannel* ch;
    ZvxWrtCheckpt* c = nullptr;
    bool done = false;
};
thread_local CkptStart* t_ckptStart = nullptr;

void runCkptStart(CkptStart& s)
{
    if (s.done)
        return;
    s.done = true;
    ZvxWrtChannel* ch = s.ch;
    zvxrCompleteBlock(ch->file);
    // A channel whose first checkpoint comes before its first block gets its parcel now,
    // so that the checkpoint points at where its data will start.
    if (!ch->recv->current && !(ch->flags & ZVXC_IN_MEMORY))
        zvxrParcelAllocate(ch);
    s.c = zvxrCheckpointNew(ch, ch->curTime);
}

void flushAfterCkptStart(ZvxWrtChannel* idx)
{
    if (t_ckptStart)
        runCkptStart(*t_ckptStart);
    recvFlushBlock(idx);
}

void log_ckpt(ZvxWrtChannel* ch)
{
    ZvxWrtFile* r = ch->file;
    if (!r) {
        ch->cursor = ch->start;
        return;
    }
    const bool walkFirst = zvxiOnWriteBehindThread() && r->indexData && r->indexData->flush == recvFlushBlock;
    if (!walkFirst)
        zvxrCompleteBlock(r);
    ZvxRecvPart* rp = ch->recv;
    ZvxArchChannel* a = zvxiArchChannelOf(ch);
    if (traceOn())
        zvxiLogMessage("log_ckpt: enter: CH %d : flags = 0x%x\n", static_cast<int>(ch->number), ch->flags);
    if (targets().channel >= 0 && targets().channel == static_cast<int32_t>(ch->number))
        zvxiLogMessage("log_ckpt: ckpt on ch %d at time %s\n", static_cast<int>(ch->number),
                       timeText(ch->curTime).c_str());
    ZvxWrtChannel* idx = r->indexData;
    const uint32_t savedFlags = ch->flags;
    ch->flags &= ~ZVXC_RELEASABLE;
    CkptStart start{ch};
    if (!walkFirst)
        runCkptStart(start);
    double Bi = 0, Pi = 0;
    if (idx) {
        const double b0 = writtenBuffers(idx), p0 = writtenParcels(idx);
        idx->cursor = idx->start;
        idx->prevArchive = 0;
        *idx->cursor++ = ZVX_CKPT_OPEN;
        if (walkFirst) {
            t_ckptStart = &start;
            idx->flush = flushAfterCkptStart;
        }
        zvxiArchLogCheckpoint(ch);
        unsigned char tail[16];
        unsigned char* p = tail;
        *p++ = ZVX_OP_SET_ARCHIVE;
        p = put32(p, static_cast<uint32_t>(ch->kind == ZVX_DATA_CHANNEL ? a->curAN : ch->prevArchive));
        *p++ = ZVX_OP_TIME_ABS;
        p = put64(p, static_cast<uint64_t>(ch->curTime));
        *p++ = ZVX_CKPT_CLOSE;
        ensureRoom(idx, static_cast<int>(p - tail));
        std::memcpy(idx->cursor, tail, static_cast<size_t>(p - tail));
        idx->cursor += p - tail;
        bool early = false;
        if (walkFirst) {
            idx->flush = recvFlushBlock;
            t_ckptStart = nullptr;
            // The index data is whole: its block is coded while the blocks handed over
            // before it are written.
            early = zvxrWriteFullBlockEarly(idx);
            runCkptStart(start);
        }
        if (early) {
            // Written where zvxrWriteFullBlock writes it, with the same counts: handed
            // over (the copy is taken as it is) and completed at once, the only block left.
            zvxrWriteFullBlockDeferred(idx, nullptr, nullptr);
            zvxrCompleteBlock(r);
        } else {
            zvxrWriteFullBlock(idx);
        }
        idx->prevArchive = 0;
        Bi = writtenBuffers(idx) - b0;
        Pi = writtenParcels(idx) - p0;
    }
    ZvxWrtCheckpt* c = start.c;
    if (c && rp->current)
        c->channelPos = rp->current->pos + rp->partialLen;
    if (c && r->index) {
        zvxrPutCheckpointRecord(r->index, c);
        zvxrChannelSync(r->index);
    }
    ch->flags = savedFlags;
    a->ckptBuffers += Bi;
    a->ckptParcels += Pi;
    adaptBn(ch, a, Bi, Pi, rp->ckptCount);

    ZvxArchChannel* da = a;
    const double Td = static_cast<double>(ch->curTime - rp->lastCkptTime);
    const int nsum = ch->kind == ZVX_DATA_CHANNEL ? zvxiSummaryCount(ch) : 0;
    bool measured = false;
    if (nsum > 0 && (ch->flags & ZVXC_NO_SUMMARY) && (ch->flags & ZVXC_SUMMARIES)) {
        ZvxWrtChannel* first = zvxiSummaryAt(ch, 0);
        if (first->recv->interval == 0) {
            measured = true;
            zvxiArchMeasureStrobe(first);
            const double Ps = zvxiArchChannelOf(first)->compTotal;
            const double Pt = a->Pd + Pi;
            int64_t interval = 0;
            if (Ps != 0 && Td != 0 && Pt != 0)
                interval = static_cast<int64_t>(Ps * Td / (Pt * 0.24));
            const bool t2 = traceOn(), t8 = summaryTraceOn();
            if (t2 || t8)
                zvxiLogMessage("%sCH %3d time %.1e Td %.1e Ps %6.4f Pt %5.3f (%5.3f + %5.3f) scsf %.1f\n",
                               t2 ? "log_ckpt: sumctl: " : "sumA:   ", static_cast<int>(first->number),
                               static_cast<double>(ch->curTime), Td, Ps, Pt, Pi, a->Pd,
                               static_cast<double>(interval));
            if (interval > 0) {
                ch->flags &= ~ZVXC_NO_SUMMARY;
                da->started = 1;
                startSummary(ch, first, interval, t2 ? "log_ckpt: sumctl: " : "init:   ");
            }
        }
        if (first->recv->interval > 0) {
            int64_t prev = first->recv->interval;
            for (int i = 1; i < nsum; ++i) {
                ZvxWrtChannel* s = zvxiSummaryAt(ch, i);
                s->curTime = ch->curTime;
                s->curDelta = ch->curDelta;
                if (s->recv->interval == 0)
                    startSummary(ch, s, prev * ZVX_SUMMARY_EXPANSION,
                                 traceOn() ? "log_ckpt: sumctl: " : "init:   ");
                prev = s->recv->interval;
            }
        }
    }
    if (!measured && rp->ckptCount > 1 && ch->kind == ZVX_DATA_CHANNEL && Td > 0) {
        const double Rd = a->Bd / Td;
        ++a->rateCount;
        a->rateSum += Rd;
        a->rateSum2 += Rd * Rd;
        const bool t2 = traceOn(), t8 = summaryTraceOn();
        if (t2 || t8) {
            const char* prefix = t2 ? "log_ckpt: sumctl: " : "ckpt:   ";
            zvxiLogMessage("%sCH %3d  Bd %7.3f  Td %.1e  Rd %.2e\n", prefix, static_cast<int>(ch->number),
                           a->Bd, Td, Rd);
            for (int i = 0; i < nsum; ++i) {
                ZvxWrtChannel* s = zvxiSummaryAt(ch, i);
                ZvxArchChannel* sa = zvxiArchChannelOf(s);
                if (s->recv->ckptCount > sa->reportedCkpts) {
                    const double Bs = writtenBuffers(s) - sa->reportedBuffers;
                    const double Rs = Bs / Td;
                    zvxiLogMessage("%sCH %3d %37s Bs %8.4f Cs %5d Rs %.2e Rd/Rs %.2f\n", prefix,
                                   static_cast<int>(s->number), "", Bs,
                                   s->recv->ckptCount - sa->reportedCkpts, Rs, Rs > 0 ? Rd / Rs : 0.0);
                    sa->reportedCkpts = s->recv->ckptCount;
                    sa->reportedBuffers = writtenBuffers(s);
                }
            }
        }
    }
    a->totalBuffers += a->Bd;
    rp->lastCkptTime = ch->curTime;
    rp->buffersSinceCkpt = 0;
    a->Pd = 0;
    a->Bd = 0;
    ch->flags &= ~ZVXC_CKPT_DUE;
    if (r->toc)
        zvxrChannelSync(r->toc);
    if (traceOn())
        zvxiLogMessage("log_ckpt: exit: CH %d : flags = 0x%x\n", static_cast<int>(ch->number), ch->flags);
}

void zvxrIndexedFullBuffer(ZvxWrtChannel* ch, const unsigned char* bytes, int size, int64_t time,
                           uint32_t delta)
{
    // With no checkpoint due the buffer is written whole after its scan: its coding can
    // run beside the scan.
    // Its bytes stay as they are until the split below, or the return (they may be
    // reused then): a coder copies them in meanwhile.
    if (!(ch->flags & ZVXC_CKPT_DUE))
        zvxrWriteBlockEarly(ch, bytes, size, true);
    ZvxRecvPart* rp = ch->recv;
    // The blocks handed over before this buffer are written first, as by every crossing
    // into the receiver; on a writing thread only where something below reads or
    // restarts what their writing changes: the checkpoint test's estimate and re-estimate
    // (the sums). A checkpoint completes them where it needs them (log_ckpt), every parcel
    // entry completes them by itself, and the scan touches nothing else they change.
    if (!zvxiOnWriteBehindThread() || (ch->flags & ZVXC_REESTIMATE) || zvxiArchChannelOf(ch)->Bn == 0)
        zvxrCompleteBlock(ch->file);
    ensureSummaryFlush(ch);
    const int start = rp->alreadySent > 0 && rp->alreadySent <= size ? rp->alreadySent : 0;
    bool written = false;
    if (checkpointDue(ch)) {
        const int off = zvxWrtScan(ch, bytes + start, bytes + size, 1);
        if (off >= 0) {
            const int split = start + off;
            zvxrSettleLentBlocks(ch->file);
            auto* buf = const_cast<unsigned char*>(bytes);
            if (split > 0) {
                // The first part ends with an end-of-block record at the split.
                const unsigned char saved = buf[split];
                buf[split] = ZVX_OP_END_BLOCK;
                writeBlock(ch, bytes, split + 1);
                buf[split] = saved;
                clearPartialState(ch);
            }
            log_ckpt(ch);
            for (int i = 0; i < zvxiSummaryCount(ch); ++i) {
                ZvxWrtChannel* s = zvxiSummaryAt(ch, i);
                ZvxArchChannel* sa = zvxiArchChannelOf(s);
                if (!sa->ckptPending)
                    continue;
                // The snapshot holds the values at the checkpoint: its time record comes
                // first, so a reader does not place them at the previous summary time.
                s->curTime = ch->curTime;
                s->curDelta = ch->curDelta;
                zvxiWriteTime(s, s->curTime, s->curDelta, 0);
                zvxiSummaryStrobeChannel(s);
                // On the writing thread the block goes to the coders: the checkpoint
                // writes it first, after the walk (log_ckpt).
                if (zvxiOnWriteBehindThread())
                    zvxrWriteFullBlockDeferred(s, nullptr, nullptr);
                else
                    zvxrWriteFullBlock(s);
                log_ckpt(s);
                sa->ckptPending = 0;
            }
            zvxWrtScan(ch, bytes + split, bytes + size, 0);
            writeLastBlock(ch, bytes + split, size - split);
            written = true;
        }
    }
    if (!written) {
        zvxWrtScan(ch, bytes + start, bytes + size, 0);
        writeLastBlock(ch, bytes, size);
    }
    zvxrSettleLentBlocks(ch->file);
    rp->lastTime = time;
    rp->lastDelta = delta;
    clearPartialState(ch);
    afterFullBuffer(ch);
}

// ---------------------------------------------------------------------------------------
// The switch, and the calls the file layer makes while it is on.
// ---------------------------------------------------------------------------------------

namespace {

bool g_indexOn = false;

}  // namespace

void zvxIndexInstall() { g_indexOn = true; }

void zvxIndexUninstall() { g_indexOn = false; }

bool zvxIndexOn() { return g_indexOn; }

void* zvxiIndexBitSetNew() { return newBitSet(); }

void zvxiIndexBitSetFree(void* set) { freeBitSet(set); }

void zvxiIndexCloseReport(ZvxWrtFile* sender)
{
    ZvxWrtFile* r = zvxiReceiver(sender);
    if (sender->sender.dumpStats && sender->sender.bufferStats)
        zvxiPrintBufferStats(sender);
    if (r && r->ps && r->ps->dumpStats)
        zvxrPrintStats(r);
}
