// Writer channels: creation on both halves, numbering, definition records in the table
// of contents, syncing towards the file, flushing one channel, texts and time records.
#include <cstdio>
#include <cstring>

#include "base/strformat.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/writer/zvx_wbytes.h"
#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;

namespace {

constexpr const char* kSrc = kWriteFileSource;

// Adding at the tail keeps the chain in creation order, the order in which zvxrChannelSync later
// walks it. The new record's next must already be null, because it is not set here.
void appendToChain(ZvxWrtFile* f, ZvxWrtChannel* ch)
{
    // Walking the address of each link lets an empty chain and a filled one take the same path.
    ZvxWrtChannel** link = &f->chain;
    while (*link)
        link = &(*link)->next;
    *link = ch;
}

// Gives the channel a buffer and points cursor, limit and fifo into it. On failure start is null
// and the caller still owns the channel record.
bool setupBuffer(ZvxWrtChannel* ch, int size)
{
    ch->start = static_cast<unsigned char*>(zvxiMalloc(static_cast<size_t>(size), kSrc, __LINE__));
    if (!ch->start)
        return false;
    ch->cursor = ch->start;
    // The limit lies ZVXW_RECORD_SLACK bytes before the end. A record is written first and tested
    // afterwards by afterRecord, so this gap is what the last record may run into.
    ch->limit = ch->start + size - ZVXW_RECORD_SLACK;
    ch->fifo.record = ch->start;
    return true;
}

// A receiver channel record with its buffer and receiver part; number taken now.
ZvxWrtChannel* newReceiverChannel(ZvxWrtFile* r, uint32_t kind, uint32_t flags)
{
    auto* ch = static_cast<ZvxWrtChannel*>(zvxrMalloc(sizeof(ZvxWrtChannel), kSrc, __LINE__));
    if (!ch)
        return nullptr;
    auto* rp = static_cast<ZvxRecvPart*>(zvxrMalloc(sizeof(ZvxRecvPart), kSrc, __LINE__));
    // The buffer is the last thing that can fail, so on this path there is no buffer to release,
    // just the two records.
    if (!rp || !setupBuffer(ch, r->bufferSize)) {
        zvxrFree(rp, kSrc, __LINE__);
        zvxrFree(ch, kSrc, __LINE__);
        return nullptr;
    }
    ch->recv = rp;
    ch->kind = kind;
    ch->file = r;
    // A message channel takes the number put aside when the TOC was opened. With 4 put aside and
    // the counter at 5, a data channel opened first gets 5 and the message channel opened after it
    // still gets 4.
    if (kind == ZVX_MSG_CHANNEL && r->msgChannelNumber != 0) {
        ch->number = static_cast<uint32_t>(r->msgChannelNumber);
    } else {
        ch->number = r->nextChannelNumber++;
    }
    mpcHandleInit(&ch->fifo);
    // Set again after mpcHandleInit, so that the handle points at the buffer whatever the init
    // left there.
    ch->fifo.record = ch->start;
    ch->lastEncTime = -1;
    // A channel is its own base until the summary case of zvxrChannelOpen replaces it with the
    // data channel.
    ch->base = ch;
    ch->flags = flags;
    // The value -1 says that no definition has been written yet; zvxrPutChannelDefinition tests
    // for it.
    rp->tocOffset = -1;
    rp->bufferSize = static_cast<uint32_t>(r->bufferSize);
    rp->lastTime = -1;
    rp->firstTime = -1;
    rp->lastCkptTime = -1;
    if (zvxIndexOn() && (kind == ZVX_DATA_CHANNEL || kind == ZVX_SUMMARY_CHANNEL))
        ch->pendingBits = zvxiIndexBitSetNew();
    appendToChain(r, ch);
    return ch;
}

bool needToc(ZvxWrtFile* f)
{
    if (f->toc)
        return true;
    msg_fprintf(MSG_F_ERROR, stdout, "TOC channel must be created first.\n");
    return false;
}

// The flags a channel is made with: indexing only while it is on.
uint32_t channelFlags(uint32_t flags)
{
    if (!zvxIndexOn())
        flags &= ~ZVXC_INDEXED;
    return flags;
}

// Makes the receiver peer of a sender channel through the forwarding layer.
ZvxWrtChannel* openPeer(ZvxWrtChannel* ch, uint32_t kind, uint32_t flags)
{
    ZvxWrtFile* r = zvxiReceiver(ch->file);
    dstrClear(&r->ps->text);
    // No base channel is passed, so a summary channel cannot be opened this way: zvxrChannelOpen
    // refuses one without a base.
    ZvxWrtChannel* peer = zvxrChannelOpen(r, kind, flags, nullptr, 0);
    // Each half points at the other from here on. Without a peer the sender stays in the chain,
    // and the caller has to take it out with dropSender.
    if (peer) {
        ch->peer = peer;
        peer->peer = ch;
    }
    return peer;
}

// Unlinks a sender channel that could not get its peer, and frees it.
void dropSender(ZvxWrtChannel* ch)
{
    ZvxWrtFile* f = ch->file;
    // The channel must leave the chain before it is freed, or a later walk would follow a dangling
    // pointer.
    for (ZvxWrtChannel** link = &f->chain; *link; link = &(*link)->next) {
        if (*link == ch) {
            *link = ch->next;
            break;
        }
    }
    freeSenderChannel(ch);
}

// Shared path of the transaction, map and meta channels: sender first, then its peer, then the
// role pointers of both files. The roles are set once both halves exist, so a failure leaves them
// as they were. A missing TOC prints two messages, the one from needToc and failText.
ZvxWrtChannel* createTocStyle(ZvxWrtFile* f, uint32_t kind, uint32_t flags, const char* failText,
                              ZvxWrtChannel** senderRole, ZvxWrtChannel** receiverRole)
{
    ZvxWrtChannel* ch = nullptr;
    if (needToc(f)) {
        ch = zvxiChannelCreate(kind, f, flags);
        if (ch) {
            if (openPeer(ch, kind, ch->flags)) {
                ch->flush = zvxiSendTocBuffer;
                ch->flags |= ZVXC_DIRTY | ZVXC_OPEN;
                *senderRole = ch;
                *receiverRole = ch->peer;
            } else {
                dropSender(ch);
                ch = nullptr;
            }
        }
    }
    if (!ch)
        msg_fprintf(MSG_F_ERROR, stdout, "%s", failText);
    return ch;
}

// The first data channel of a file is checked once for the two notes.
void firstDataNotes(ZvxWrtFile* r, ZvxWrtChannel* ch)
{
    ZvxParcelState* ps = r->ps;
    // A channel that is secondary, not primary or in memory leaves before notesDone is set, so a
    // later primary channel is still checked.
    if (ps->notesDone || (ch->flags & (ZVXC_SECONDARY | ZVXC_NOT_PRIMARY | ZVXC_IN_MEMORY)))
        return;
    ps->notesDone = 1;
    MsgOrigin o;
    // The flag is also missing when channelFlags removed it because indexing is off, so the note
    // appears in that case too.
    if (!(ch->flags & ZVXC_INDEXED)) {
        msgOriginInitStream(&o, stdout);
        msgReport5021(o, 0);
    }
    if (!(ch->flags & ZVXC_SUMMARIES)) {
        msgOriginInitStream(&o, stdout);
        msgReport5022(o, 0);
    }
}

}  // namespace

// The answer decides two things: zvxiFlushChannel sends these kinds with zvxiSendTocBuffer, and
// their definition records carry no times. The index data channel is not among them, so its record
// does have times.
bool zvxiIsTocLike(uint32_t kind)
{
    switch (kind) {
    case ZVX_TOC_CHANNEL:
    case ZVX_TR_CHANNEL:
    case ZVX_INDEX_CHANNEL:
    case ZVX_CONTEXT_CHANNEL:
    case ZVX_META_CHANNEL:
    case ZVX_MAP_CHANNEL: return true;
    default: return false;
    }
}

// Tells which number the next receiver channel of this kind will get, without taking it. It has to
// follow the same rule as newReceiverChannel, and no other receiver channel may be opened between
// this call and the opening of the peer, or the two halves would differ in number.
uint32_t zvxrChannelNumber(ZvxWrtFile* r, uint32_t kind)
{
    if (kind == ZVX_TOC_CHANNEL)
        return 0;
    if (kind == ZVX_MSG_CHANNEL && r->msgChannelNumber != 0)
        return static_cast<uint32_t>(r->msgChannelNumber);
    return r->nextChannelNumber;
}

// Flushes before a record that would not fit, keeping one byte spare. With a buffer of 100 and the
// cursor at 60, a record of 39 fits (60 + 39 + 1 = 100) and one of 40 causes a flush. An empty
// buffer is not flushed, since that would gain no room. The channel must have a flush function by
// the time its buffer holds data.
void zvxw::ensureRoom(ZvxWrtChannel* ch, int size)
{
    if (ch->cursor + size + 1 > ch->start + ch->file->bufferSize && ch->cursor > ch->start)
        ch->flush(ch);
}

// To be called after a record is complete, so that a full buffer ends between records. A channel
// that has no flush function yet is left alone.
void zvxw::afterRecord(ZvxWrtChannel* ch)
{
    if (ch->cursor >= ch->limit && ch->flush)
        ch->flush(ch);
}

// Makes the sender half alone. Its flush stays null, and the caller has to open the peer and then
// set the flush and the OPEN mark, or drop the channel again.
ZvxWrtChannel* zvxiChannelCreate(uint32_t kind, ZvxWrtFile* f, uint32_t flags)
{
    auto* ch = static_cast<ZvxWrtChannel*>(zvxiMalloc(sizeof(ZvxWrtChannel), kSrc, __LINE__));
    if (!ch)
        return nullptr;
    ch->kind = kind;
    ch->file = f;
    ZvxWrtFile* r = zvxiReceiver(f);
    ch->number = r ? zvxrChannelNumber(r, kind) : f->nextChannelNumber;
    // The counter moves up, not down. A message channel with reserved number 4, made while the
    // counter is at 6, leaves it at 6.
    if (ch->number >= f->nextChannelNumber)
        f->nextChannelNumber = ch->number + 1;
    mpcHandleInit(&ch->fifo);
    if (!setupBuffer(ch, f->bufferSize)) {
        zvxiFree(ch, kSrc, __LINE__);
        return nullptr;
    }
    ch->flush = nullptr;
    // With -1 as the last time, even time 0 counts as a change. The upper halves of 0 and -1
    // differ, so zvxiWriteTime writes the first time in full, as tag 28 with eight bytes.
    ch->lastEncTime = -1;
    ch->flags = flags;
    ch->base = ch;
    if (zvxIndexOn())
        ch->pendingBits = zvxiIndexBitSetNew();
    // Linked in last, so a channel whose buffer could not be had never enters the chain.
    appendToChain(f, ch);
    return ch;
}

// Opens the receiver half: makes the record, gives it its first checkpoint or parcel, writes its
// definition into the TOC, and then sets its flush and OPEN mark. A refused request prints a
// message and returns null; a failed allocation returns null without one.
ZvxWrtChannel* zvxrChannelOpen(ZvxWrtFile* r, uint32_t kind, uint32_t flags, ZvxWrtChannel* base,
                               int64_t interval)
{
    flags = channelFlags(flags);
    switch (kind) {
    case ZVX_TOC_CHANNEL: {
        if (r->toc) {
            msg_fprintf(MSG_F_ERROR, stdout, "TOC channel already exists.\n");
            return nullptr;
        }
        r->ps->nextFree = ZVXW_PARCEL_SIZE;
        const uint32_t kinds[4] = {ZVX_TOC_CHANNEL, ZVX_CONTEXT_CHANNEL, ZVX_INDEX_CHANNEL,
                                   ZVX_INDEX_DATA_CHANNEL};
        ZvxWrtChannel* made[4] = {};
        for (int i = 0; i < 4; ++i) {
            made[i] = newReceiverChannel(r, kinds[i], flags);
            if (!made[i])
                return nullptr;
        }
        // The roles are set after all four channels exist, so a half-made group does not count as
        // a TOC. They must be set before the loop below, because zvxrPutChannelDefinition does
        // nothing while r->toc is null.
        r->toc = made[0];
        r->context = made[1];
        r->index = made[2];
        r->indexData = made[3];
        // The TOC comes first, so it has its flush function before the other three append their
        // definitions to its buffer.
        for (ZvxWrtChannel* ch : made) {
            zvxrParcelAllocate(ch);
            zvxrPutChannelDefinition(ch);
            ch->flags |= ZVXC_OPEN;
            ch->flush = recvFlushFull;
        }
        r->indexData->flush = recvFlushBlock;
        // Reserves the message channel's number now, whether or not such a channel is ever opened;
        // newReceiverChannel and zvxrChannelNumber look it up here.
        r->msgChannelNumber = static_cast<int32_t>(r->nextChannelNumber++);
        return r->toc;
    }
    case ZVX_DATA_CHANNEL: {
        if (!r->toc) {
            msg_fprintf(MSG_F_ERROR, stdout, "TOC channel must be created first.\n");
            return nullptr;
        }
        ZvxWrtChannel* ch = newReceiverChannel(r, kind, flags & ~ZVXC_TIME_PENDING);
        if (!ch)
            return nullptr;
        // The definition stores the receiver part's chain, counts and times as they stand, so the
        // first checkpoint has to come before it.
        ZvxWrtCheckpt* c = zvxrInitialCheckpoint(ch);
        zvxrPutChannelDefinition(ch);
        // A channel kept in memory puts no checkpoint record into the index.
        if (!(ch->flags & ZVXC_IN_MEMORY) && c) {
            zvxrPutCheckpointRecord(r->index, c);
            zvxrChannelSync(r->index);
        }
        zvxrChannelSync(r->toc);
        ch->flush = recvFlushNone;
        ch->recv->nextCkptId = 1;
        ch->flags |= ZVXC_DIRTY | ZVXC_OPEN;
        // Data channels count from 1, whereas the summaries of a data channel count from 0.
        ch->recv->ordinal = ++r->ps->dataChannelCount;
        firstDataNotes(r, ch);
        return ch;
    }
    case ZVX_SUMMARY_CHANNEL: {
        // A data channel holds at most eight summaries; a ninth is refused with this same message.
        if (!r->toc || !base || base->kind != ZVX_DATA_CHANNEL || base->recv->summaryCount >= 8) {
            msg_fprintf(MSG_F_ERROR, stdout, "TOC and data channels must be created before summary.\n");
            return nullptr;
        }
        ZvxWrtChannel* ch = newReceiverChannel(r, kind, flags);
        if (!ch)
            return nullptr;
        ch->base = base;
        // Registers the summary with its data channel, which is how a sync of the data channel
        // reaches it. The third summary goes into slot 2, the count becomes 3 and the ordinal is
        // 2.
        base->recv->summaries[base->recv->summaryCount++] = ch;
        ch->recv->ordinal = base->recv->summaryCount - 1;
        ch->recv->interval = interval;
        // A summary without an interval gets a definition but no checkpoint, and is marked as
        // having no summary.
        if (interval) {
            ZvxWrtCheckpt* c = zvxrInitialCheckpoint(ch);
            zvxrPutChannelDefinition(ch);
            if (c)
                zvxrPutCheckpointRecord(r->index, c);
        } else {
            zvxrPutChannelDefinition(ch);
            ch->flags |= ZVXC_NO_SUMMARY;
        }
        zvxrChannelSync(r->index);
        zvxrChannelSync(r->toc);
        ch->flush = recvFlushBlock;
        ch->recv->nextCkptId = 1;
        ch->flags |= ZVXC_OPEN;
        return ch;
    }
    case ZVX_MSG_CHANNEL: {
        if (!r->toc) {
            msg_fprintf(MSG_F_ERROR, stdout, "TOC channel must be created first.\n");
            return nullptr;
        }
        ZvxWrtChannel* ch = newReceiverChannel(r, kind, flags & ~ZVXC_TIME_PENDING);
        if (!ch)
            return nullptr;
        ZvxWrtCheckpt* c = zvxrInitialCheckpoint(ch);
        zvxrPutChannelDefinition(ch);
        if (c)
            zvxrPutCheckpointRecord(r->index, c);
        zvxrChannelSync(r->index);
        zvxrChannelSync(r->toc);
        ch->flush = recvFlushFull;
        ch->flags |= ZVXC_OPEN;
        r->msg = ch;
        return ch;
    }
    case ZVX_TR_CHANNEL:
    case ZVX_META_CHANNEL:
    case ZVX_MAP_CHANNEL: {
        if (!r->toc) {
            msg_fprintf(MSG_F_ERROR, stdout, "TOC channel must be created first.\n");
            return nullptr;
        }
        ZvxWrtChannel* ch = newReceiverChannel(r, kind, flags);
        if (!ch)
            return nullptr;
        // These kinds start with a parcel of their own and put no checkpoint record into the
        // index.
        zvxrParcelAllocate(ch);
        zvxrPutChannelDefinition(ch);
        zvxrChannelSync(r->toc);
        ch->flush = recvFlushFull;
        ch->flags |= ZVXC_OPEN;
        return ch;
    }
    // The context, index and index data kinds also end here, as they are made together with the
    // TOC and not one by one.
    default: msg_fprintf(MSG_F_ERROR, stdout, "Illegal channel type.\n"); return nullptr;
    }
}

ZvxWrtChannel* zvxiCreateDataChannel(ZvxWrtFile* f, uint32_t flags)
{
    ZvxWrtChannel* ch = nullptr;
    if (needToc(f)) {
        flags = channelFlags(flags);
        // RELEASABLE and TIME_PENDING are added for the sender half; openPeer below is given the
        // flags without them.
        ch = zvxiChannelCreate(ZVX_DATA_CHANNEL, f, flags | ZVXC_RELEASABLE | ZVXC_TIME_PENDING);
        if (ch) {
            ch->flags &= ~ZVXC_DIRTY;
            if (!openPeer(ch, ZVX_DATA_CHANNEL, flags)) {
                dropSender(ch);
                ch = nullptr;
            }
        }
    }
    if (!ch) {
        msg_fprintf(MSG_F_ERROR, stdout, "Cannot open ZVX file data channel.\n");
        return nullptr;
    }
    // Set after the peer exists. A channel kept in memory holds on to its full buffers, the others
    // send them on.
    ch->flush = (flags & ZVXC_IN_MEMORY) ? zvxiKeepFullBuffer : zvxiSendFullBuffer;
    ch->flags |= ZVXC_DIRTY | ZVXC_OPEN;
    ZvxWrtFile* r = zvxiReceiver(f);
    // SECONDARY wins if both flags are given. With NOT_PRIMARY alone neither file records a role,
    // so the caller must keep the returned pointer to find the channel again.
    if (flags & ZVXC_SECONDARY) {
        f->data2 = ch;
        r->data2 = ch->peer;
    } else if (!(flags & ZVXC_NOT_PRIMARY)) {
        f->data = ch;
        r->data = ch->peer;
    }
    dstrClear(&r->ps->text);
    sumctl(r, ch->peer, flags);
    return ch;
}

ZvxWrtChannel* zvxiCreateMessageChannel(ZvxWrtFile* f, uint32_t flags)
{
    // A message channel has no summaries. TIME_PENDING stays with the sender, since
    // zvxrChannelOpen takes it out for the peer.
    flags = (flags & ~ZVXC_SUMMARIES) | ZVXC_TIME_PENDING;
    ZvxWrtChannel* ch = nullptr;
    if (needToc(f)) {
        ch = zvxiChannelCreate(ZVX_MSG_CHANNEL, f, flags);
        if (ch && !openPeer(ch, ZVX_MSG_CHANNEL, flags)) {
            dropSender(ch);
            ch = nullptr;
        }
    }
    if (!ch) {
        msg_fprintf(MSG_F_ERROR, stdout, "Cannot open ZVX file message channel.\n");
        return nullptr;
    }
    ch->flush = zvxiSendFullBuffer;
    ch->flags |= ZVXC_DIRTY | ZVXC_OPEN;
    f->msg = ch;
    zvxiReceiver(f)->msg = ch->peer;
    return ch;
}

ZvxWrtChannel* zvxiCreateTransactionChannel(ZvxWrtFile* f, uint32_t flags)
{
    return createTocStyle(f, ZVX_TR_CHANNEL, flags, "Cannot open ZVX file transaction channel.\n", &f->tr,
                          &zvxiReceiver(f)->tr);
}

ZvxWrtChannel* zvxiCreateMapChannel(ZvxWrtFile* f, uint32_t flags)
{
    return createTocStyle(f, ZVX_MAP_CHANNEL, flags, "Cannot open ZVX file map channel.\n", &f->map,
                          &zvxiReceiver(f)->map);
}

ZvxWrtChannel* zvxiCreateMetaChannel(ZvxWrtFile* f, uint32_t flags)
{
    return createTocStyle(f, ZVX_META_CHANNEL, flags, "Cannot open ZVX file meta channel.\n", &f->meta,
                          &zvxiReceiver(f)->meta);
}

// Opens the channel on first use. If that fails the result is null and the role stays empty, so
// the next call tries again.
ZvxWrtChannel* zvxiTransactionChannel(ZvxWrtFile* f)
{
    return f->tr ? f->tr : zvxiCreateTransactionChannel(f, 0);
}

ZvxWrtChannel* zvxiMapChannel(ZvxWrtFile* f) { return f->map ? f->map : zvxiCreateMapChannel(f, 0); }

// The flag 4096 is 0x1000, which lies within the 0x3f000 mask of the definition record and is
// therefore stored in it.
ZvxWrtChannel* zvxiMetaChannel(ZvxWrtFile* f) { return f->meta ? f->meta : zvxiCreateMetaChannel(f, 4096); }

// Writes the channel's current state as a record into the TOC buffer, to be called again whenever
// that state should be renewed. Nothing is written while the file has no TOC or the channel has no
// receiver part.
void zvxrPutChannelDefinition(ZvxWrtChannel* ch)
{
    ZvxWrtFile* r = ch->file;
    zvxrCompleteBlock(r);
    ZvxWrtChannel* toc = r->toc;
    ZvxRecvPart* rp = ch->recv;
    if (!toc || !rp)
        return;
    unsigned char rec[80];
    unsigned char* p = rec;
    *p++ = 27;
    p = put32(p, ch->number);
    *p++ = static_cast<unsigned char>(ch->kind);
    p = put32(p, ch->flags & 0x3f000);
    // A channel without a parcel chain stores all ones as its position.
    p = put64(p, rp->chainHead ? static_cast<uint64_t>(rp->chainHead->pos) : ~uint64_t{0});
    p = put32(p, static_cast<uint32_t>(rp->seqBase));
    p = put32(p, static_cast<uint32_t>(rp->bsq));
    p = put32(p, static_cast<uint32_t>(rp->psq));
    p = put32(p, static_cast<uint32_t>(rp->parcelsHeld));
    if (!zvxiIsTocLike(ch->kind)) {
        p = put64(p, static_cast<uint64_t>(rp->firstTime));
        p = put64(p, static_cast<uint64_t>(rp->lastTime));
    }
    if (ch->kind == ZVX_SUMMARY_CHANNEL) {
        p = put32(p, ch->base->number);
        p = put64(p, static_cast<uint64_t>(rp->interval));
    }
    if (ch->kind == ZVX_INDEX_DATA_CHANNEL)
        *p++ = static_cast<unsigned char>(ch->number & 0xff);
    // The size depends on the kind alone: 34 bytes for TOC-like kinds, 50 with the two times, 51
    // for index data and 62 for a summary. A rewrite in place therefore covers exactly the old
    // record and leaves its neighbours intact.
    int size = static_cast<int>(p - rec);

    ZvxParcelState* ps = r->ps;
    // Both tests are needed: an offset from an earlier generation would point into other records
    // of the present buffer.
    if (rp->tocOffset >= 0 && rp->tocGeneration == ps->tocGeneration) {
        // The first copy is still in the TOC buffer: rewrite it in place.
        std::memcpy(toc->start + rp->tocOffset, rec, static_cast<size_t>(size));
    } else {
        // First write, or the first copy left in a full TOC block: a new copy at the
        // cursor, which the reader applies after the old one.
        ensureRoom(toc, size);
        // Taken after ensureRoom, because a flush there moves the cursor.
        rp->tocOffset = static_cast<int32_t>(toc->cursor - toc->start);
        rp->tocGeneration = ps->tocGeneration;
        std::memcpy(toc->cursor, rec, static_cast<size_t>(size));
        toc->cursor += size;
        toc->flags |= ZVXC_DIRTY;
        afterRecord(toc);
    }
    // Needed for the rewrite in place, which does not move the cursor, and after afterRecord,
    // whose flush may have cleared the mark.
    toc->flags |= ZVXC_DIRTY;
}

// Brings a receiver channel's waiting data towards the file. For the TOC the order matters: the
// context and index channels first, then definitions marked for renewal, then the TOC buffer that
// holds them, and the header last.
void zvxrChannelSync(ZvxWrtChannel* ch)
{
    if (!ch)
        return;
    ZvxWrtFile* r = ch->file;
    zvxrCompleteBlock(r);
    if (ch == r->toc) {
        zvxrChannelSync(r->context);
        zvxrChannelSync(r->index);
        zvxrChannelSync(r->indexData);
        for (ZvxWrtChannel* c = r->chain; c; c = c->next) {
            if (c->flags & ZVXC_REDEFINE) {
                // Cleared before the definition is written, so a mark set again meanwhile is kept
                // for the next sync.
                c->flags &= ~ZVXC_REDEFINE;
                zvxrPutChannelDefinition(c);
            }
        }
        if (ch->flags & ZVXC_DIRTY) {
            syncPending(ch);
            ch->flags &= ~ZVXC_DIRTY;
        }
        zvxiWriteHeader(r);
        return;
    }
    switch (ch->kind) {
    // The data channel's own buffer is not written here; the call just passes on to its summaries.
    case ZVX_DATA_CHANNEL:
        if (ch->flags & ZVXC_OPEN)
            for (int i = 0; i < ch->recv->summaryCount; ++i)
                zvxrChannelSync(ch->recv->summaries[i]);
        return;
    case ZVX_SUMMARY_CHANNEL: {
        ZvxRecvPart* base = ch->base->recv;
        // A summary whose time trails its data channel is synced even when clean or empty. With
        // the summary at 400 and the data at 500 it goes on; with both at 500 and no DIRTY mark it
        // returns.
        bool behind = ch->curTime < base->lastTime;
        if (!(ch->flags & ZVXC_DIRTY) && !behind)
            return;
        if (ch->cursor == ch->start && !behind)
            return;
        syncPending(ch);
        ch->flags &= ~ZVXC_DIRTY;
        return;
    }
    default:
        if (ch->flags & ZVXC_DIRTY) {
            syncPending(ch);
            ch->flags &= ~ZVXC_DIRTY;
        }
        return;
    }
}

// Returns 1 when a dirty TOC-like or data buffer was sent, otherwise 0, even if a flush function
// ran.
int zvxiFlushChannel(ZvxWrtChannel* ch)
{
    ZvxWrtFile* f = ch->file;
    if (!f)
        return 0;
    if (f->ps)
        zvxrCompleteBlock(f);
    else
        zvxiReceiver(f);
    if (zvxiIsTocLike(ch->kind)) {
        // The logger's pending tree is written whether or not the buffer is marked dirty:
        // a full buffer handed on in between clears the mark while entries still wait.
        if (ch->kind == ZVX_TOC_CHANNEL && zvxLoggerOn())
            zvxLoggerFlushFile(f);
        if (ch->flags & ZVXC_DIRTY) {
            // The sender's bytes must reach the peer before the peer is synced, or they would wait
            // for the next flush.
            zvxiSendTocBuffer(ch);
            ch->flags &= ~ZVXC_DIRTY;
            zvxrChannelSync(ch->peer);
            return 1;
        }
        // A clean sender still syncs its peer, which may hold bytes handed over earlier.
        zvxrChannelSync(ch->peer);
        return 0;
    }
    if ((ch->flags & (ZVXC_OPEN | ZVXC_DIRTY)) != (ZVXC_OPEN | ZVXC_DIRTY))
        return 0;
    if (ch->kind == ZVX_DATA_CHANNEL) {
        zvxiSendPartialBuffer(ch);
        ch->flags &= ~ZVXC_DIRTY;
        zvxrChannelSync(ch->peer);
        return 1;
    }
    // Other kinds, such as message channels, hand over their buffer here, but the peer is not
    // synced and the result stays 0.
    if (ch->flush)
        ch->flush(ch);
    return 0;
}

namespace {

// Lengths up to 254 take one byte. The byte 255 announces a four-byte length, so 254 takes one
// byte in all, while 255 and 300 take five.
unsigned char* putLength(unsigned char* p, size_t n)
{
    if (n <= 254) {
        *p++ = static_cast<unsigned char>(n);
    } else {
        *p++ = 255;
        p = put32(p, static_cast<uint32_t>(n));
    }
    return p;
}

}  // namespace

// Writes the length and then the text, which may spread over several buffers. A null text is
// written like an empty one, as a single zero byte.
void zvxiPutString(ZvxWrtChannel* ch, const char* text)
{
    size_t n = text ? std::strlen(text) : 0;
    ch->cursor = putLength(ch->cursor, n);
    ch->flags |= ZVXC_DIRTY;
    afterRecord(ch);
    const char* src = text;
    while (n > 0) {
        // Copy what fits before the buffer's end, flushing after each piece.
        size_t room = static_cast<size_t>(ch->start + ch->file->bufferSize - 1 - ch->cursor);
        // With a buffer of 1000 and the cursor at 900, room is 99. Of a text of 250 bytes, 99 are
        // copied now and 151 remain for after the flush.
        size_t take = n < room ? n : room;
        std::memcpy(ch->cursor, src, take);
        ch->cursor += take;
        src += take;
        n -= take;
        if (n > 0 || ch->cursor >= ch->limit) {
            // Without a flush function nothing would make room again, so the loop has to end here.
            if (ch->flush)
                ch->flush(ch);
            else
                break;
        }
    }
}

// Keeps the string in one piece by neither checking room nor flushing. The caller must have room
// for the text plus one or five length bytes.
void zvxiPutStringNoFlush(ZvxWrtChannel* ch, const char* text)
{
    if (noOp(ch->file, 1, 2))
        return;
    size_t n = text ? std::strlen(text) : 0;
    ch->cursor = putLength(ch->cursor, n);
    if (n)
        std::memcpy(ch->cursor, text, n);
    ch->cursor += n;
    ch->flags |= ZVXC_DIRTY;
}

// Moves the channel's time forward and marks it as pending; no time record is written here. After
// (100, 2), the pair (100, 1) is ignored, while (100, 3) and (101, 0) are taken. A marker delta
// drops the whole call, whatever its time.
void zvxiChannelSetTime(ZvxWrtChannel* ch, int64_t time, uint32_t delta)
{
    if (!ch || (ch->kind != ZVX_DATA_CHANNEL && ch->kind != ZVX_MSG_CHANNEL))
        return;
    if (delta == ZVX_DELTA_MARKER)
        return;
    if (time > ch->curTime || (time == ch->curTime && delta > ch->curDelta)) {
        ch->curTime = time;
        ch->curDelta = delta;
        ch->flags |= ZVXC_DIRTY | ZVXC_TIME_PENDING;
    }
}

// Writes a time as its difference from the last one encoded, and a delta if it changed. A forced
// write leaves lastEncTime and lastEncDelta untouched, so the next ordinary write is still
// relative to the time before it. Up to 14 bytes are written without a check, so the caller must
// have that room.
void zvxiWriteTime(ZvxWrtChannel* ch, int64_t time, uint32_t delta, int forced)
{
    ZvxWrtFile* f = ch->file;
    if (noOp(f, 1, 2))
        return;
    // Live update starts once, at the first time past 0: its own test (an interval set, not
    // on yet) made here first, so that the times after pay for no call.
    if (time > 0 && ch->kind == ZVX_DATA_CHANNEL && f && f->sender.liveInterval != 0 && !f->sender.liveOn &&
        zvxIndexOn())
        zvxiLiveUpdateTime(f, ch);
    unsigned char* p = ch->cursor;
    if (time != ch->lastEncTime) {
        auto t = static_cast<uint64_t>(time);
        auto last = static_cast<uint64_t>(ch->lastEncTime);
        uint32_t diff = static_cast<uint32_t>(t) - static_cast<uint32_t>(last);
        // From 1000 to 1200 the difference is 200: two bytes, tag 27. To 1300 it is 300: tag 86
        // with two bytes. Going back to 900 wraps to 0xffffff9c, so the time is written in full,
        // as it is when the upper halves differ.
        if ((t >> 32) == (last >> 32) && diff < 0x80000000u) {
            if (diff < 256) {
                *p++ = 27;
                *p++ = static_cast<unsigned char>(diff);
            } else if (diff < 65536) {
                *p++ = 86;
                p = put16(p, diff);
            } else {
                *p++ = 87;
                p = put32(p, diff);
            }
        } else {
            *p++ = 28;
            p = put64(p, t);
        }
        if (!forced) {
            ch->lastEncTime = time;
            // A new time starts again at delta 0, so a time with delta 0 needs no delta record.
            ch->lastEncDelta = 0;
        }
    }
    // A forced write has not reset lastEncDelta, so an equal value proves nothing there and a
    // nonzero delta is written regardless.
    if (delta != ch->lastEncDelta || (forced && delta != 0)) {
        if (delta < 256) {
            *p++ = 29;
            *p++ = static_cast<unsigned char>(delta);
        } else {
            *p++ = 30;
            p = put32(p, delta);
        }
        if (!forced)
            ch->lastEncDelta = delta;
    }
    ch->cursor = p;
    // After a forced time the buffer is not flushed, so the record stays together with what the
    // caller writes next.
    if (!forced)
        afterRecord(ch);
}
