// The snapshot restart of a writer file and the forced checkpoint.
//
// A snapshot throws away every data-like parcel written so far and starts the file's
// data again from the writer's current state: what survives is the header, the table of
// contents and the context channel (the design's symbols), packed together at the start
// of the file; every data and summary channel then opens with a checkpoint that carries
// the value of each signal, so a reader starts from there as if the file began then.
#include <cstring>

#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/file_map.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/writer/zvx_wbytes.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx/writer/zvx_winternal.h"
#include "zvx/writer/zvx_wlayout.h"

using namespace zvxw;

namespace {

constexpr const char* kSrc = "src/zvx/writer/zvx_wsnapshot";

bool dataLike(uint32_t kind)
{
    return kind == ZVX_DATA_CHANNEL || kind == ZVX_SUMMARY_CHANNEL || kind == ZVX_MSG_CHANNEL;
}

// Step 1: the channel forgets its parcels, partial parcel, extension and checkpoints.
void dropParcelState(ZvxWrtChannel* ch)
{
    ZvxRecvPart* rp = ch->recv;
    for (ZvxParcelNode* p = rp->chainHead; p;) {
        ZvxParcelNode* next = p->next;
        zvxrFree(p, kSrc, __LINE__);
        p = next;
    }
    for (ZvxWrtCheckpt* c = rp->firstCkpt; c;) {
        ZvxWrtCheckpt* next = c->next;
        zvxrFree(c, kSrc, __LINE__);
        c = next;
    }
    rp->chainHead = rp->chainTail = nullptr;
    rp->current = nullptr;
    rp->parcelsHeld = 0;
    rp->partialLen = 0;
    rp->highestSeqInParcel = 0;
    rp->firstCkpt = rp->lastCkpt = nullptr;
    rp->ckptCount = 0;
    clearPartialState(ch);
    // Whatever the buffer held went out with the old parcels: the next block starts
    // afresh, with an absolute time and archive number.
    ch->cursor = ch->start;
    ch->prevArchive = 0;
    ch->lastEncTime = -1;
    ch->lastEncDelta = 0;
    ch->flags &= ~ZVXC_DIRTY;
}

bool inChain(const ZvxParcelNode* head, int64_t pos)
{
    for (const ZvxParcelNode* p = head; p; p = p->next)
        if (p->pos == pos)
            return true;
    return false;
}

// Step 2: the context channel's parcels are moved down so that each follows the one
// before it. A position that holds a TOC parcel is stepped over: the TOC keeps its
// parcels where they are.
bool coalesceContext(ZvxWrtFile* r)
{
    ZvxWrtChannel* ctx = r->context;
    if (!ctx || !ctx->recv)
        return true;
    ZvxParcelState* ps = r->ps;
    const ZvxParcelNode* tocHead = r->toc && r->toc->recv ? r->toc->recv->chainHead : nullptr;
    unsigned char image[ZVXW_PARCEL_SIZE];
    for (ZvxParcelNode* a = ctx->recv->chainHead; a && a->next; a = a->next) {
        ZvxParcelNode* b = a->next;
        int64_t target = a->pos + ZVXW_PARCEL_SIZE;
        while (inChain(tocHead, target))
            target += ZVXW_PARCEL_SIZE;
        if (b->pos <= target)
            continue;
        if (noOp(r, 1, 7)) {
            b->pos = target;
            continue;
        }
        bool ok = !ps->corrupt;
        if (ok) {
            zvxiFileSettle(r);
            ok = !ps->corrupt;
        }
        if (ok) {
            std::memset(image, 0, sizeof image);
            ok = zvxiReadAll(ps->fd, image, sizeof image, b->pos) == static_cast<long>(sizeof image);
        }
        if (ok)
            ok = zvxiFileWrite(r, image, sizeof image, target) == 0;
        unsigned char next[8];
        put64(next, static_cast<uint64_t>(target));
        if (ok)
            ok = zvxiFileWrite(r, next, sizeof next, a->pos + ZVXW_PARCEL_SIZE - 8) == 0;
        if (!ok) {
            ps->corrupt = 1;
            MsgOrigin o;
            msgOriginInitStream(&o, stdout);
            msgReport5013(o, 0, r->path ? r->path : "");
            return false;
        }
        b->pos = target;
        ps->knownPos = -1;
    }
    return true;
}

int64_t highestPos(const ZvxParcelNode* head)
{
    int64_t high = -1;
    for (const ZvxParcelNode* p = head; p; p = p->next)
        if (p->pos > high)
            high = p->pos;
    return high;
}

int chainLength(const ZvxParcelNode* head)
{
    int n = 0;
    for (const ZvxParcelNode* p = head; p; p = p->next)
        ++n;
    return n;
}

// A summary level that has not started yet has neither interval nor checkpoint.
bool summaryStarted(const ZvxWrtChannel* ch)
{
    return ch->kind != ZVX_SUMMARY_CHANNEL || ch->recv->interval > 0;
}

}  // namespace

void zvxrSnapshot(ZvxWrtFile* r)
{
    if (!r || !r->ps)
        return;
    ZvxParcelState* ps = r->ps;
    if (zvxiDebugMask() & ZVX_DEBUG_TRACE)
        zvxiLogMessage("zvxrSnapshot: enter: parcels = %d\n", ps->parcelCount);

    // 1. Everything but the TOC and the context channel loses its parcels.
    for (ZvxWrtChannel* ch = r->chain; ch; ch = ch->next)
        if (ch->recv && ch != r->toc && ch != r->context)
            dropParcelState(ch);

    // 2. and 3. The context chain is made contiguous and the file cut behind it.
    coalesceContext(r);
    const ZvxParcelNode* tocHead = r->toc && r->toc->recv ? r->toc->recv->chainHead : nullptr;
    const ZvxParcelNode* ctxHead = r->context && r->context->recv ? r->context->recv->chainHead : nullptr;
    int64_t high = highestPos(ctxHead);
    const int64_t tocHigh = highestPos(tocHead);
    if (tocHigh > high)
        high = tocHigh;
    ps->parcelCount = chainLength(ctxHead) + (tocHead ? chainLength(tocHead) : 1);
    ps->nextFree = high >= 0 ? high + ZVXW_PARCEL_SIZE : ZVXW_PARCEL_SIZE;
    for (ZvxParcelNode* p = ps->freeList; p;) {
        ZvxParcelNode* next = p->next;
        zvxrFree(p, kSrc, __LINE__);
        p = next;
    }
    ps->freeList = nullptr;
    zvxiFileSettle(r);
    if (!noOp(r, 1, 7) && !ps->corrupt)
        plat_ftruncate64(ps->fd, ps->nextFree);
    ps->knownPos = -1;

    // 4. The channels that keep no checkpoints start a new chain.
    ZvxWrtChannel* restart[5] = {r->tr, r->index, r->indexData, r->meta, r->map};
    for (ZvxWrtChannel* ch : restart) {
        if (!ch || !ch->recv)
            continue;
        zvxrParcelAllocate(ch);
        zvxrPutChannelDefinition(ch);
    }

    // 5. Message, data and summary channels open with a checkpoint.
    for (ZvxWrtChannel* ch = r->chain; ch; ch = ch->next) {
        if (!ch->recv || !dataLike(ch->kind))
            continue;
        ZvxRecvPart* rp = ch->recv;
        if (ch->kind == ZVX_MSG_CHANNEL) {
            ZvxWrtCheckpt* c = zvxrInitialCheckpoint(ch);
            zvxrPutChannelDefinition(ch);
            if (c && !(ch->flags & ZVXC_IN_MEMORY))
                zvxrPutCheckpointRecord(r->index, c);
            continue;
        }
        if (!summaryStarted(ch)) {
            zvxrPutChannelDefinition(ch);
            continue;
        }
        rp->lastTime = ch->curTime;
        rp->lastDelta = ch->curDelta;
        rp->seqBase = rp->bsq;
        rp->highestSeqInParcel = rp->bsq;
        ++rp->bsq;
        rp->psq = 0;
        if (!(ch->flags & ZVXC_IN_MEMORY))
            zvxrParcelAllocate(ch);
        zvxrPutChannelDefinition(ch);
        if (!rp->lastCkpt)
            log_ckpt(ch);
    }

    // 6. The new index records and definitions reach the file with the header.
    zvxrChannelSync(r->index);
    zvxrChannelSync(r->toc);
    zvxiWriteHeader(r);
    if (zvxiDebugMask() & ZVX_DEBUG_TRACE)
        zvxiLogMessage("zvxrSnapshot: exit: parcels = %d\n", ps->parcelCount);
}

void zvxiSnapshot(ZvxWrtFile* f)
{
    if (!f)
        return;
    ZvxWrtFile* r = zvxiReceiver(f);
    if (!r)
        return;
    // Whatever is pending reaches the receiver at the current time first, so that the
    // archive state the checkpoints record is the state now.
    for (ZvxWrtChannel* ch = f->chain; ch; ch = ch->next) {
        if (ch == f->toc || !dataLike(ch->kind))
            continue;
        if (ch->kind == ZVX_DATA_CHANNEL || ch->kind == ZVX_MSG_CHANNEL) {
            if (ch->curTime >= 0) {
                zvxiWriteTime(ch, ch->curTime, ch->curDelta, 0);
                if (ch->cursor > ch->start)
                    ch->flags |= ZVXC_DIRTY;
            }
        }
    }
    zvxiFlushChannels(f);
    for (ZvxWrtChannel* ch = f->chain; ch; ch = ch->next) {
        if (ch == f->toc)
            continue;
        ch->cursor = ch->start;
        ch->lastEncTime = -1;
        ch->lastEncDelta = 0;
        ch->prevArchive = 0;
        ch->sentStart = nullptr;
        ch->sentLen = 0;
        if (ch->kind == ZVX_DATA_CHANNEL)
            ch->flush = (ch->flags & ZVXC_IN_MEMORY) ? zvxiKeepFullBuffer : zvxiSendFullBuffer;
        ch->flags &= ~ZVXC_DIRTY;
    }
    dstrClear(&r->ps->text);
    zvxrSnapshot(r);
    if (!noOp(f, 1, 3))
        zvxiCommit(f);
}

int zvxiForceCheckpoint(ZvxWrtChannel* ch, ZvxWrtCheckpt* out)
{
    if (!ch)
        return -1;
    // Either half may be given: the sender's buffer goes over first.
    ZvxWrtChannel* sender = ch->recv ? nullptr : ch;
    ZvxWrtChannel* recv = ch->recv ? ch : ch->peer;
    if (!recv || !recv->recv || !recv->file)
        return -1;
    if (zvxiDebugMask() & ZVX_DEBUG_TRACE)
        zvxiLogMessage("zvxiForceCheckpoint: CH %d  flag = 0x%x\n", static_cast<int>(recv->number),
                       recv->flags);
    if (sender && sender->cursor > sender->start && sender->kind == ZVX_DATA_CHANNEL)
        zvxiSendFullBuffer(sender);
    log_ckpt(recv);
    recv->flags &= ~ZVXC_CKPT_DUE;
    if (out && recv->recv->lastCkpt)
        *out = *recv->recv->lastCkpt;
    return 0;
}
