// Moving buffers from the sender half to the receiver half, and what the receiver does
// with them: full blocks, partial blocks, TOC-like bytes; the receiver's flush
// functions, the initial checkpoint, token 15 and the summary channels of a data channel.
#include <cstdio>
#include <cstring>

#include "base/strformat.h"
#include "msg/msg_format.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/writer/zvx_wbytes.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;

namespace {

constexpr const char* kSrc = kThreadSource;
constexpr unsigned char kEndBlock = 55;
constexpr unsigned char kEndToc = 28;
constexpr unsigned char kTimeMark = 85;
constexpr unsigned char kEndPartial = 26;

unsigned char endToken(uint32_t kind) { return zvxiIsTocLike(kind) ? kEndToc : kEndBlock; }

// Whole parcels only: the division rounds down, so a buffer shorter than ZVXW_PARCEL_SIZE adds 0
// to the parcel totals while still counting as a buffer.
int32_t parcelsOf(long bytes) { return static_cast<int32_t>(bytes / ZVXW_PARCEL_SIZE); }

}  // namespace

// Closes the buffer with its end token and hands it on, either to the writing thread or, when
// zvxiWriteBehindSend declines, by a direct call of zvxrReceiveFullBuffer. After that the channel
// starts an empty block.
void zvxiSendFullBuffer(ZvxWrtChannel* ch)
{
    ZvxWrtFile* f = ch->file;
    ZvxSenderState& s = f->sender;
    // In the modes noOp picks out, a data channel's bytes are dropped by rewinding the cursor.
    // Channels of other kinds are still sent.
    if (noOp(f, 1, 3) && ch->kind == ZVX_DATA_CHANNEL) {
        ch->cursor = ch->start;
        return;
    }
    // The extra 1 counts the end token, which is written only after the statistics: 100 bytes in
    // the buffer count as 101.
    long size = ch->cursor - ch->start + 1;
    if (s.bufferStats && ch->kind == ZVX_DATA_CHANNEL) {
        ++s.totBufCount;
        s.totBufParcels += parcelsOf(size);
        ++s.dataBufCount;
        s.dataBufParcels += parcelsOf(size);
    }
    *ch->cursor++ = endToken(ch->kind);
    // With a writing thread the receiver takes the buffer in there, and ch moves on to its
    // other buffer.
    if (!zvxiWriteBehindSend(ch, ch->start, static_cast<int>(ch->cursor - ch->start))) {
        ZvxWrtFile* r = zvxiReceiver(f);
        dstrClear(&r->ps->text);
        zvxrReceiveFullBuffer(ch->peer, ch->start, static_cast<int>(ch->cursor - ch->start), ch->curTime,
                              ch->curDelta);
    }
    // ch->start has to be read again here, because after a write-behind send it belongs to the
    // other buffer.
    ch->cursor = ch->start;
    // With sentStart NULL the next partial send begins a new block on the receiver (mode 1)
    // instead of extending the one just closed.
    ch->sentStart = nullptr;
    ch->sentLen = 0;
    ch->prevArchive = 0;
    ch->flags &= ~ZVXC_DIRTY;
    if (zvxIndexOn())
        zvxiLiveUpdateCheck(f);
}

// Closes the block like a full send, but keeps a copy in the channel's memory list instead of
// passing it to the receiver. The copy is needed because the buffer is filled again from its
// start. When an allocation fails nothing is linked, and the cursor is rewound all the same.
// freeSenderChannel releases the list.
void zvxiKeepFullBuffer(ZvxWrtChannel* ch)
{
    *ch->cursor++ = kEndBlock;
    auto size = static_cast<int32_t>(ch->cursor - ch->start);
    auto* m = static_cast<ZvxMemBuffer*>(zvxiMalloc(sizeof(ZvxMemBuffer), kSrc, __LINE__));
    if (m) {
        m->bytes = static_cast<unsigned char*>(zvxiMalloc(static_cast<size_t>(size), kSrc, __LINE__));
        if (m->bytes) {
            std::memcpy(m->bytes, ch->start, static_cast<size_t>(size));
            m->capacity = size;
            m->length = size;
            // Appending at the tail keeps the blocks in the order in which they were filled.
            if (ch->memTail)
                ch->memTail->next = m;
            else
                ch->memHead = m;
            ch->memTail = m;
        } else {
            zvxiFree(m, kSrc, __LINE__);
        }
    }
    ch->cursor = ch->start;
    ch->prevArchive = 0;
}

// Sends the bytes without an end token, because the receiver gathers such chunks in its own buffer
// and one chunk need not be a whole block. Chunks of a ZVX_TOC_CHANNEL go to the receiver's
// context channel, those of other kinds to the peer.
void zvxiSendTocBuffer(ZvxWrtChannel* ch)
{
    ZvxWrtFile* f = ch->file;
    ZvxWrtFile* r = zvxiReceiver(f);
    ZvxWrtChannel* target = ch->kind == ZVX_TOC_CHANNEL ? r->context : ch->peer;
    long size = ch->cursor - ch->start;
    if (f->sender.parcelStats) {
        ++f->sender.totBufCount;
        f->sender.totBufParcels += parcelsOf(size);
    }
    dstrClear(&r->ps->text);
    zvxrReceiveTocBytes(target, ch->start, static_cast<int>(size));
    ch->cursor = ch->start;
    ch->flags &= ~ZVXC_DIRTY;
}

// Passes on what the buffer holds so far without ending the block. Closing bytes are put behind
// the data for this send only: the cursor goes back afterwards, so the next record overwrites
// them. The receiver drops them from its count in the same way, and both sides must agree on their
// number.
void zvxiSendPartialBuffer(ZvxWrtChannel* ch)
{
    ZvxWrtFile* f = ch->file;
    if (noOp(f, 1, 3))
        return;
    unsigned char* save = ch->cursor;
    if (zvxiIsTocLike(ch->kind)) {
        *ch->cursor++ = kEndToc;
    } else {
        *ch->cursor++ = kTimeMark;
        zvxiWriteTime(ch, ch->curTime, ch->curDelta, 1);
        *ch->cursor++ = kEndPartial;
    }
    int closing = static_cast<int>(ch->cursor - save);
    int mode;
    const unsigned char* from;
    // Once part of the block has been sent, only the bytes after sentLen follow. For a TOC-like
    // channel with 300 bytes the first send is 301 bytes from the start and sentLen becomes 300;
    // at 350 bytes the second send is 51 bytes from offset 300.
    if (ch->sentStart) {
        mode = 2;
        from = ch->start + ch->sentLen;
    } else {
        mode = 1;
        from = ch->start;
        ch->sentStart = ch->start;
    }
    int size = static_cast<int>(ch->cursor - from);
    // The closing bytes are left out, so that the next send starts at the place they took and
    // replaces them in the receiver's buffer.
    ch->sentLen = static_cast<int32_t>(ch->cursor - ch->start) - closing;
    ZvxSenderState& s = f->sender;
    if (s.bufferStats) {
        ++s.totBufCount;
        s.totBufParcels += parcelsOf(size);
        ++s.partBufCount;
        s.partBufParcels += parcelsOf(size);
        if (ch->kind == ZVX_DATA_CHANNEL) {
            s.dataBufParcels += parcelsOf(size);
            ++s.partDataBufCount;
            s.partDataBufParcels += parcelsOf(size);
        }
    }
    dstrClear(&zvxiReceiver(f)->ps->text);
    zvxrReceivePartialBuffer(ch->peer, mode, from, size, closing, ch->curTime, ch->curDelta);
    ch->cursor = save;
    ch->flags &= ~ZVXC_DIRTY;
}

void zvxrReceiveFullBuffer(ZvxWrtChannel* ch, const unsigned char* bytes, int size, int64_t time,
                           uint32_t delta)
{
    const bool indexed = (ch->flags & ZVXC_INDEXED) && ch->kind == ZVX_DATA_CHANNEL && zvxIndexOn();
    // On a writing thread an indexed data buffer completes the blocks before it only where
    // it needs them (zvxrIndexedFullBuffer): their coding may go on meanwhile.
    if (!indexed || !zvxiOnWriteBehindThread())
        zvxrCompleteBlock(ch->file);
    ZvxRecvPart* rp = ch->recv;
    // TOC-like buffers carry no block time, so they are written at once and leave the channel's
    // times alone.
    if (zvxiIsTocLike(ch->kind)) {
        writeBufferCompress(ch, bytes, size, 1);
        clearPartialState(ch);
        return;
    }
    if ((ch->flags & ZVXC_INDEXED) && ch->kind == ZVX_DATA_CHANNEL && zvxIndexOn()) {
        zvxrIndexedFullBuffer(ch, bytes, size, time, delta);
        return;
    }
    // Without the write scan no data channel is indexed: every buffer is one block.
    ch->curTime = time;
    ch->curDelta = delta;
    zvxrWriteBlockDeferred(ch, bytes, size, nullptr, nullptr);
    // syncPending reads these through ch->base to close the blocks of channels that hang on this
    // one.
    rp->lastTime = time;
    rp->lastDelta = delta;
    clearPartialState(ch);
}

// Builds the sender's unfinished block in the receiver's buffer and writes all of it gathered so
// far. Mode 1 starts at offset 0, any other mode goes on at alreadySent, which is where the last
// closing bytes began.
void zvxrReceivePartialBuffer(ZvxWrtChannel* ch, int mode, const unsigned char* bytes, int size, int closing,
                              int64_t time, uint32_t delta)
{
    zvxrCompleteBlock(ch->file);
    ZvxRecvPart* rp = ch->recv;
    if (!zvxiIsTocLike(ch->kind)) {
        rp->lastTime = time;
        rp->lastDelta = delta;
        // An indexed channel's time is the scan's: its time records count from it.
        if (!(ch->flags & ZVXC_INDEXED)) {
            ch->curTime = time;
            ch->curDelta = delta;
        }
    }
    int at = mode == 1 ? 0 : rp->alreadySent;
    if (at + size > ch->file->bufferSize) {
        // The sender never has more than a buffer; anything else is a broken caller.
        std::fprintf(stderr, "warning, TOC buffer overrun, sendSize %d, over %d\n", size,
                     at + size - ch->file->bufferSize);
        return;
    }
    std::memcpy(ch->start + at, bytes, static_cast<size_t>(size));
    rp->alreadySent = at + size;
    // Only the bytes that came with this call are scanned; the earlier part of the block was
    // scanned when it arrived.
    if ((ch->flags & ZVXC_INDEXED) && zvxIndexOn())
        zvxWrtScan(ch, ch->start + at, ch->start + at + size, 0);
    // The write covers the block from its start, not just the new bytes, and includes the closing
    // bytes. They are taken off alreadySent only afterwards.
    writePartial(ch, ch->start, rp->alreadySent);
    rp->alreadySent -= closing;
}

// Collects sender chunks in the channel's buffer and flushes at the limit. An empty chunk or a
// NULL channel is ignored.
void zvxrReceiveTocBytes(ZvxWrtChannel* ch, const unsigned char* bytes, int size)
{
    if (!ch || size <= 0)
        return;
    zvxrCompleteBlock(ch->file);
    // A chunk that would pass the limit has the earlier chunks flushed first, so it is not split
    // over two blocks. With an empty buffer there is nothing to flush.
    if (ch->cursor + size > ch->limit && ch->cursor > ch->start)
        ch->flush(ch);
    if (ch->cursor + size + 1 > ch->start + ch->file->bufferSize) {
        // A sender chunk always fits an emptied buffer with room for the end token.
        std::fprintf(stderr, "warning, TOC buffer overrun, sendSize %d, over %d\n", size,
                     static_cast<int>(ch->cursor + size - ch->limit));
        return;
    }
    std::memcpy(ch->cursor, bytes, static_cast<size_t>(size));
    ch->cursor += size;
    ch->flags |= ZVXC_DIRTY;
    if (ch->cursor >= ch->limit)
        ch->flush(ch);
}

// Writes an unfinished block, choosing between compressed and plain output. A channel that is not
// TOC-like is skipped, and the write not counted, until it has its first checkpoint
// (zvxrInitialCheckpoint).
void zvxw::writePartial(ZvxWrtChannel* ch, const unsigned char* bytes, int size)
{
    ZvxRecvPart* rp = ch->recv;
    if (!zvxiIsTocLike(ch->kind) && !rp->firstCkpt)
        return;
    if (!(ch->flags & ZVXC_COMPRESS)) {
        writeBufferNoCompress(ch, bytes, size, 2);
    } else {
        bool fastKind = ch->kind == ZVX_DATA_CHANNEL || ch->kind == ZVX_SUMMARY_CHANNEL ||
                        ch->kind == ZVX_MSG_CHANNEL || ch->kind == ZVX_INDEX_CHANNEL ||
                        ch->kind == ZVX_INDEX_DATA_CHANNEL;
        if (ch->file->ps->fastExtend && fastKind) {
            // The choice goes by the partial writes counted so far: counts 0 to 4 are compressed,
            // count 5 is written plain in mode 2, and from 6 on plain in mode 3. The order
            // matters, as mode 3 comes only after a plain mode 2 write.
            if (rp->partialWrites < 5)
                writeBufferCompress(ch, bytes, size, 2);
            else if (rp->partialWrites == 5)
                writeBufferNoCompress(ch, bytes, size, 2);
            else
                writeBufferNoCompress(ch, bytes, size, 3);
        } else {
            writeBufferCompress(ch, bytes, size, 2);
        }
    }
    ++rp->partialWrites;
}

// Writes the channel's pending bytes with temporary closing bytes, then restores the cursor so
// that the block goes on growing over them.
void zvxw::syncPending(ZvxWrtChannel* ch)
{
    unsigned char* save = ch->cursor;
    if (zvxiIsTocLike(ch->kind)) {
        *ch->cursor++ = kEndToc;
    } else {
        ZvxRecvPart* base = ch->base->recv;
        int64_t t = ch->curTime;
        uint32_t d = ch->curDelta;
        // A channel with another base closes with the base's last time, once there is one; -1
        // means that the base has received none yet, and the channel's own time stands.
        if (ch->base != ch && base->lastTime != -1) {
            t = base->lastTime;
            d = base->lastDelta;
        }
        ch->recv->lastTime = t;
        ch->recv->lastDelta = d;
        *ch->cursor++ = kTimeMark;
        zvxiWriteTime(ch, t, d, 1);
        *ch->cursor++ = kEndPartial;
    }
    writePartial(ch, ch->start, static_cast<int>(ch->cursor - ch->start));
    ch->cursor = save;
}

// Writes the gathered bytes as they are, without adding an end token, and empties the buffer.
void zvxw::recvFlushFull(ZvxWrtChannel* ch)
{
    ZvxWrtFile* r = ch->file;
    int size = static_cast<int>(ch->cursor - ch->start);
    if (size > 0)
        writeBufferCompress(ch, ch->start, size, 1);
    // The generation goes up on each flush of the TOC channel, even when there were no bytes to
    // write.
    if (ch == r->toc)
        ++r->ps->tocGeneration;
    ch->cursor = ch->start;
    clearPartialState(ch);
}

// Leaves the cursor where it is, so a caller of ch->flush cannot take for granted that the buffer
// was emptied. zvxrReceiveTocBytes therefore checks the room again after flushing.
void zvxw::recvFlushNone(ZvxWrtChannel*) {}

void zvxw::recvFlushBlock(ZvxWrtChannel* ch) { zvxrWriteFullBlock(ch); }

void zvxrWritePartialBlock(ZvxWrtChannel* ch) { syncPending(ch); }

// Ends the block and writes it compressed. An empty buffer is left alone, so no block consisting
// of just an end token is written.
void zvxrWriteFullBlock(ZvxWrtChannel* ch)
{
    if (ch->cursor == ch->start)
        return;
    *ch->cursor++ = endToken(ch->kind);
    writeBufferCompress(ch, ch->start, static_cast<int>(ch->cursor - ch->start), 1);
    clearPartialState(ch);
    ch->flags &= ~ZVXC_DIRTY;
    ch->cursor = ch->start;
    // The next block starts with an absolute archive number.
    ch->prevArchive = 0;
}

// Hands the block over ahead of its full write. Cursor, flags and prevArchive stay as they are,
// because zvxrWriteFullBlock or zvxrWriteFullBlockDeferred still has to close it; the + 1 counts
// the token that lies beyond the cursor.
bool zvxrWriteFullBlockEarly(ZvxWrtChannel* ch)
{
    if (ch->cursor == ch->start)
        return false;
    // The end token the full block's writers put at the cursor, put there already (they
    // write the same byte in the same place).
    *ch->cursor = endToken(ch->kind);
    return zvxrWriteBlockEarly(ch, ch->start, static_cast<int>(ch->cursor - ch->start) + 1);
}

void zvxrWriteFullBlockDeferred(ZvxWrtChannel* ch, double* addBuffers, double* addParcels)
{
    if (ch->cursor == ch->start)
        return;
    *ch->cursor++ = endToken(ch->kind);
    zvxrWriteBlockDeferred(ch, ch->start, static_cast<int>(ch->cursor - ch->start), addBuffers, addParcels);
    clearPartialState(ch);
    ch->flags &= ~ZVXC_DIRTY;
    ch->cursor = ch->start;
    // The next block starts with an absolute archive number.
    ch->prevArchive = 0;
}

// Adds a checkpoint at the channel's present position to the end of its list; NULL when memory
// runs out, with the list and the next id unchanged.
ZvxWrtCheckpt* zvxrCheckpointNew(ZvxWrtChannel* ch, int64_t time)
{
    ZvxRecvPart* rp = ch->recv;
    ZvxWrtFile* r = ch->file;
    // Comes before the positions are read, since completing a block can still change the current
    // parcel and partialLen.
    zvxrCompleteBlock(r);
    auto* c = static_cast<ZvxWrtCheckpt*>(zvxrMalloc(sizeof(ZvxWrtCheckpt), kSrc, __LINE__));
    if (!c)
        return nullptr;
    c->time = time;
    c->id = rp->nextCkptId++;
    c->channel = ch;
    c->startParcel = rp->current;
    ZvxWrtChannel* idx = r->indexData;
    c->indexDataPos = (idx && idx->recv->current) ? idx->recv->current->pos + idx->recv->partialLen : -1;
    // The position is the parcel's place in the file plus the bytes of its partial block: a parcel
    // at 8192 with partialLen 300 gives 8492. Without a parcel it is -1.
    c->channelPos = rp->current ? rp->current->pos + rp->partialLen : -1;
    if (rp->lastCkpt)
        rp->lastCkpt->next = c;
    else
        rp->firstCkpt = c;
    rp->lastCkpt = c;
    ++rp->ckptCount;
    return c;
}

// Starts the checkpoint list with an entry of id 0 and time -1. It replaces the list instead of
// appending, so it has to run before any zvxrCheckpointNew on the channel. A set firstCkpt is also
// what lets writePartial write channels that are not TOC-like.
ZvxWrtCheckpt* zvxrInitialCheckpoint(ZvxWrtChannel* ch)
{
    zvxrCompleteBlock(ch->file);
    ZvxRecvPart* rp = ch->recv;
    auto* c = static_cast<ZvxWrtCheckpt*>(zvxrMalloc(sizeof(ZvxWrtCheckpt), kSrc, __LINE__));
    if (!c)
        return nullptr;
    c->time = -1;
    c->id = 0;
    c->channel = ch;
    c->indexDataPos = -1;
    c->channelPos = -1;
    // An in-memory channel gets no parcel, so both positions stay -1. The same holds when the
    // allocation fails, and the checkpoint is returned even then.
    if (!(ch->flags & ZVXC_IN_MEMORY)) {
        ZvxParcelNode* p = zvxrParcelAllocate(ch);
        if (p) {
            c->startParcel = p;
            c->channelPos = p->pos;
            c->indexDataPos = p->pos;
        }
    }
    rp->firstCkpt = rp->lastCkpt = c;
    rp->partialLen = 0;
    return c;
}

void zvxrPutCheckpointRecord(ZvxWrtChannel* index, ZvxWrtCheckpt* c)
{
    if (!index || !c)
        return;
    // The record takes 1 + 4 + 8 + 8 + 4 + 8 + 4 = 37 bytes. A new field has to fit in the 3 that
    // remain, or the array must grow.
    unsigned char rec[40];
    unsigned char* p = rec;
    *p++ = 15;
    p = put32(p, static_cast<uint32_t>(c->id));
    p = put64(p, static_cast<uint64_t>(c->indexDataPos));
    p = put64(p, static_cast<uint64_t>(c->channelPos));
    p = put32(p, c->channel->number);
    p = put64(p, static_cast<uint64_t>(c->time));
    p = put32(p, 0);
    int size = static_cast<int>(p - rec);
    // Room is made before the cursor is used, because ensureRoom may move it.
    ensureRoom(index, size);
    std::memcpy(index->cursor, rec, static_cast<size_t>(size));
    index->cursor += size;
    index->flags |= ZVXC_DIRTY;
    afterRecord(index);
}

// Opens three summary channels based on the data channel if it asks for them, then syncs it. Only
// the first secondary channel is recorded in data2. If an open fails, the function returns at
// once: summary channels already opened remain, and the data channel is neither flagged nor
// synced.
void sumctl(ZvxWrtFile* r, ZvxWrtChannel* data, uint32_t flags)
{
    if (!data)
        return;
    if ((flags & ZVXC_SECONDARY) && !r->data2)
        r->data2 = data;
    if (data->flags & ZVXC_SUMMARIES) {
        for (int i = 0; i < 3; ++i) {
            uint32_t sflags = (flags | ZVXC_RELEASABLE) & ~ZVXC_TIME_PENDING;
            ZvxWrtChannel* s = zvxrChannelOpen(r, ZVX_SUMMARY_CHANNEL, sflags, data, 0);
            if (!s) {
                msg_fprintf(MSG_F_ERROR, stdout, "Cannot open ZVX file summary data channels.\n");
                return;
            }
            if (zvxiDebugMask() & ZVX_DEBUG_TRACE)
                zvxiLogMessage("sumctl: CH %d : created; initial scsf: %d\n", s->number, 0);
        }
    }
    data->flags |= ZVXC_NO_SUMMARY;
    zvxrChannelSync(data);
}

// Releases the channel with its parcel chain and checkpoints. Each next pointer is read before its
// node is freed. The buffer goes back through zvxiFree, while the nodes and the channel itself go
// through zvxrFree.
void zvxw::freeReceiverChannel(ZvxWrtChannel* ch)
{
    if (!ch)
        return;
    ZvxRecvPart* rp = ch->recv;
    if (rp) {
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
        zvxrFree(rp, kSrc, __LINE__);
    }
    if (ch->pendingBits)
        zvxiIndexBitSetFree(ch->pendingBits);
    zvxiFree(ch->start, kSrc, __LINE__);
    zvxrFree(ch, kSrc, __LINE__);
}

// Also releases the blocks that zvxiKeepFullBuffer stored, the bytes before the node that points
// to them.
void zvxw::freeSenderChannel(ZvxWrtChannel* ch)
{
    if (!ch)
        return;
    for (ZvxMemBuffer* m = ch->memHead; m;) {
        ZvxMemBuffer* next = m->next;
        zvxiFree(m->bytes, kSrc, __LINE__);
        zvxiFree(m, kSrc, __LINE__);
        m = next;
    }
    if (ch->pendingBits)
        zvxiIndexBitSetFree(ch->pendingBits);
    zvxiFree(ch->start, kSrc, __LINE__);
    zvxiFree(ch, kSrc, __LINE__);
}
