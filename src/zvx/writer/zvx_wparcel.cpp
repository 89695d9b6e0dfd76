// Blocks and parcels: the block writers, cutting a block into pieces over the parcels of
// a channel's chain, extending the last partial block in place, parcel allocation and
// the positioned writes with their failure reports.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/strformat.h"
#include "msg/msg_format.h"
#include "zvx/format/zvx_compress.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_piece_walk.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/writer/zvx_wbytes.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;

namespace {

constexpr const char* kSrc = kWriteFileSource;
constexpr int kData = ZVXW_PARCEL_DATA;  // 8176
// Each limit is the data area less the piece header: 4 bytes of tag and length plus two 32-bit
// sequence words make 12, and a piece that also carries the stored size needs 16.
constexpr int kLastData5 = kData - 12;   // 8164: data of a -5 or -4 piece
constexpr int kLastData7 = kData - 16;   // 8160: data of a -7 piece
constexpr int kMinRest = 16;             // a last piece holds at least this
// A parcel kept open has used at most 8112 bytes, so the next block still finds 48 after its
// 16-byte header, or 32 once 16 are held back for a last piece.
constexpr int kKeepOpen = 64;            // free bytes that keep a parcel open

// Takes the place of the write when noOp turns it away: a full buffer (state 1) is still counted
// and its partial state dropped.
void dropBuffer(ZvxWrtChannel* ch, int state)
{
    if (ch != ch->file->toc)
        ch->flags |= ZVXC_REDEFINE;
    if (state == 1) {
        ++ch->recv->buffersWritten;
        clearPartialState(ch);
    }
}

// Writes the 16-bit tag and length that begin a piece and returns the position after them. The
// length counts the data alone, without any header bytes.
unsigned char* pieceHeader(unsigned char* p, int tag, int len)
{
    p = put16(p, static_cast<uint16_t>(tag));
    return put16(p, static_cast<uint32_t>(len));
}

// Ends the used part of a parcel after a piece that ends at `pos`, links the next parcel
// when the block continues or the parcel is full, fills the trailer and writes it.
void closeParcel(ZvxWrtChannel* ch, ZvxParcelNode* parcel, unsigned char* image, int pos, bool continues)
{
    ZvxRecvPart* rp = ch->recv;
    int remaining = kData - pos;
    // There is room for another block, so a zero tag ends the used part and the parcel can be
    // written again with more pieces.
    if (remaining >= kKeepOpen) {
        put16(image + pos, 0);
        if (continues && !parcel->next)
            zvxrParcelAllocate(ch);
    } else {
        // The pad length leaves out its own 4-byte header: with pos 8160, remaining is 16 and the
        // pad length 12. One to three bytes cannot hold a header and get no pad piece.
        if (remaining >= 4)
            pieceHeader(image + pos, ZVX_PIECE_PAD, remaining - 4);
        // A full parcel gets its successor even if the block ends here, because the trailer below
        // records the next position and writeBufferToParcels moves on to parcel->next after a full
        // buffer.
        if (!parcel->next)
            zvxrParcelAllocate(ch);
    }
    // The trailer holds the channel number, the highest block sequence and the file position of
    // the next parcel, 4 + 4 + 8 = 16 bytes. A zero position means that the chain ends here.
    unsigned char* t = image + kData;
    t = put32(t, ch->number);
    t = put32(t, static_cast<uint32_t>(rp->highestSeqInParcel));
    put64(t, parcel->next ? static_cast<uint64_t>(parcel->next->pos) : 0);
    zvxrParcelWrite(ch, parcel, image);

    const Targets& tg = targets();
    int number = static_cast<int>(parcel->pos / ZVXW_PARCEL_SIZE);
    if (zvxiDebugStream() && (tg.parcel == -1 || tg.parcel == number)) {
        zvxiLogMessage("Ch %d, Parcel %4d: ", ch->number, number);
        zvxiDumpPieces(zvxiDebugStream(), image, kData, 12, 80);
        std::fflush(zvxiDebugStream());
    }
}

// Remembers how to rewrite the last piece of a partial block: the parcel, the image bytes ahead of
// the piece, and how many buffer bytes the earlier pieces hold. extendBlock rebuilds the parcel
// from this without reading the file.
void saveExtension(ZvxWrtChannel* ch, ZvxParcelNode* parcel, const unsigned char* image, int offset, int tag,
                   int consumed)
{
    ZvxRecvPart* rp = ch->recv;
    rp->extParcel = parcel;
    std::memcpy(rp->extImage, image, static_cast<size_t>(offset));
    rp->extLen = offset;
    rp->extOffset = offset;
    rp->extTag = static_cast<int16_t>(tag);
    rp->extConsumed = consumed;
}

// Continuation pieces from `consumed` on, each at the start of the next parcel of the
// chain. Returns the last parcel and (through image and lastPos) its image and the end
// of its last piece.
ZvxParcelNode* writeContinuations(ZvxWrtChannel* ch, ZvxParcelNode* parcel, unsigned char* image,
                                  const unsigned char* bytes, int size, int consumed, int32_t stored,
                                  bool varEnd, int* lastPos)
{
    ZvxRecvPart* rp = ch->recv;
    while (consumed < size) {
        parcel = parcel->next;
        if (!parcel)
            break;  // allocation failed: nothing more can be placed
        // One image serves each parcel in turn. Without clearing, a short last piece would leave
        // bytes of the previous parcel behind it.
        std::memset(image, 0, ZVXW_PARCEL_SIZE);
        int rest = size - consumed;
        int len;
        unsigned char* p;
        bool last;
        // An extendable block began with size -1, so its ending piece must carry the real size.
        // Those 4 bytes lower its limit from 8164 to 8160.
        if (varEnd ? rest <= kLastData7 : rest <= kLastData5) {
            last = true;
            len = rest;
            if (varEnd) {
                p = pieceHeader(image, ZVX_PIECE_VAREND, len);
                p = put32(p, static_cast<uint32_t>(rp->bsq));
                p = put32(p, static_cast<uint32_t>(rp->psq));
                p = put32(p, static_cast<uint32_t>(stored));
            } else {
                p = pieceHeader(image, ZVX_PIECE_END, len);
                p = put32(p, static_cast<uint32_t>(rp->bsq));
                p = put32(p, static_cast<uint32_t>(rp->psq));
            }
        } else {
            last = false;
            // Holding back 16 bytes avoids a tiny last piece. With rest 8170 only 6 bytes would
            // spill over, so this piece takes 8148 and leaves 22 for the next parcel.
            len = rest - kLastData5 < kMinRest ? kLastData5 - kMinRest : kLastData5;
            p = pieceHeader(image, ZVX_PIECE_CONT, len);
            p = put32(p, static_cast<uint32_t>(rp->bsq));
            p = put32(p, static_cast<uint32_t>(rp->psq));
        }
        std::memcpy(p, bytes + consumed, static_cast<size_t>(len));
        if (last && varEnd)
            saveExtension(ch, parcel, image, 0, ZVX_PIECE_VAREND, consumed);
        // Advanced only after saveExtension, which needs the count without this piece because an
        // extension writes the piece's bytes again.
        consumed += len;
        *lastPos = static_cast<int>(p - image) + len;
        closeParcel(ch, parcel, image, *lastPos, !last);
    }
    return parcel;
}

// State 3: the bytes of the buffer from the extension point on become the new last piece
// of the extendable block.
void extendBlock(ZvxWrtChannel* ch, const unsigned char* bytes, int size)
{
    ZvxRecvPart* rp = ch->recv;
    // Without a saved last piece there is nothing to extend. clearPartialState nulls the parcel,
    // so a state 3 call after it does nothing.
    if ((rp->extTag != ZVX_PIECE_BUF && rp->extTag != ZVX_PIECE_VAREND) || !rp->extParcel)
        return;
    unsigned char image[ZVXW_PARCEL_SIZE] = {};
    std::memcpy(image, rp->extImage, static_cast<size_t>(rp->extLen));
    int off = rp->extOffset;
    int consumed = rp->extConsumed;
    int rest = size - consumed;
    // The size word covers the whole buffer so far, not just the rest.
    int32_t stored = -size;
    ZvxParcelNode* parcel = rp->extParcel;
    unsigned char* p;
    int len;
    bool last;
    if (rp->extTag == ZVX_PIECE_VAREND) {
        // Here free is what a continuation piece with its 12-byte header could hold, and ending
        // the block takes 4 bytes more. At offset 0 free is 8164, so up to 8160 bytes end the
        // block in place.
        int free = kData - off - 12;
        if (rest <= free - 4) {
            last = true;
            len = rest;
            p = pieceHeader(image + off, ZVX_PIECE_VAREND, len);
            p = put32(p, static_cast<uint32_t>(rp->bsq));
            p = put32(p, static_cast<uint32_t>(rp->psq));
            p = put32(p, static_cast<uint32_t>(stored));
        } else {
            // The piece that ended the block is rewritten as a continuation, and a new ending
            // piece goes to the next parcel.
            last = false;
            len = rest - free < kMinRest ? free - kMinRest : free;
            p = pieceHeader(image + off, ZVX_PIECE_CONT, len);
            p = put32(p, static_cast<uint32_t>(rp->bsq));
            p = put32(p, static_cast<uint32_t>(rp->psq));
        }
    } else {
        int free = kData - off - 16;
        last = rest < free;
        if (last) {
            len = rest;
            p = pieceHeader(image + off, ZVX_PIECE_BUF, len);
            p = put32(p, static_cast<uint32_t>(stored));
        } else {
            // The single piece becomes a starting piece of size -1. With offset 100 free is 8060;
            // a rest of 8060 fails the strict test, so 8044 bytes go here and 16 into the next
            // parcel.
            len = rest - free < kMinRest ? free - kMinRest : free;
            p = pieceHeader(image + off, ZVX_PIECE_START, len);
            p = put32(p, static_cast<uint32_t>(-1));
        }
        p = put32(p, static_cast<uint32_t>(rp->bsq));
        p = put32(p, static_cast<uint32_t>(rp->psq));
    }
    std::memcpy(p, bytes + consumed, static_cast<size_t>(len));
    int pos = static_cast<int>(p - image) + len;
    int tag = rp->extTag;
    // The piece still ends the block, so offset, tag and consumed count stay the same for the next
    // extension. In the other case writeContinuations saves the new point.
    if (last)
        saveExtension(ch, parcel, image, off, tag, consumed);
    consumed += len;
    closeParcel(ch, parcel, image, pos, !last);
    if (!last)
        writeContinuations(ch, parcel, image, bytes, size, consumed, stored, true, &pos);
}

}  // namespace

// Forgets the partial writes of the current buffer. psq is left alone, because
// writeBufferToParcels reads it to see that a full buffer replaces partial blocks.
void zvxw::clearPartialState(ZvxWrtChannel* ch)
{
    ZvxRecvPart* rp = ch->recv;
    if (!rp)
        return;
    rp->alreadySent = 0;
    rp->partialWrites = 0;
    rp->extParcel = nullptr;
    rp->extLen = 0;
    rp->extTag = 0;
}

// Reports the failure and sets corrupt, after which the parcel functions below leave the file
// alone. errno is set again at the end, as the message calls may have changed it.
void zvxw::writeFailed(ZvxWrtFile* r, int err)
{
    ZvxParcelState* ps = r->ps;
    if (err == EFBIG || err == ENOSPC)
        msg_fprintf(MSG_F_ERROR, stdout, "ERROR (%d) %s when writing log file %s.\n", err,
                    err == EFBIG ? "EFBIG" : "ENOSPC", r->path);
    else
        msg_fprintf(MSG_F_ERROR, stdout, "ERROR (%d) when writing log file %s.\n", err, r->path);
    ps->corrupt = 1;
    msg_fprintf(0, stdout, "This file is now corrupt. No further attempts will be made to write to it.\n");
    // What perror prints, through the stream calls that a writing thread of its own can
    // capture.
    msg_stream_flush(stdout);
    const std::string line = std::string("zvxWriteFile/writeBufferToParcels(): ") + std::strerror(err) + "\n";
    msg_stream_write(stderr, line.c_str());
    errno = err;
}

// Tries compression and lets writeCodedBlock choose the form. Without the channel flag, a
// compressor or a work buffer, n is 0 and the plain bytes are written. The work buffer is released
// last, since the write still reads from it.
void writeBufferCompress(ZvxWrtChannel* ch, const unsigned char* bytes, int size, int state)
{
    ZvxWrtFile* r = ch->file;
    zvxrCompleteBlock(r);
    ZvxParcelState* ps = r->ps;
    if (noOp(r, 1, 5)) {
        dropBuffer(ch, state);
        return;
    }
    ZvxCompressor* comp = ps->comp;
    unsigned char* work = ((ch->flags & ZVXC_COMPRESS) && comp) ? zvxCompressBufferAcquire(comp) : nullptr;
    size_t n = work ? zvxBlockCompress(comp, work, bytes, static_cast<size_t>(size)) : 0;
    writeCodedBlock(ch, bytes, size, state, work, n);
    if (work)
        zvxCompressBufferRelease(work);
}

// Adds one buffer and the share of it in use: 3000 bytes from a 4000-byte buffer add 0.75 to
// fillBuffers.
void zvxw::countFullBlock(ZvxWrtChannel* ch, int size)
{
    ++ch->recv->buffersWritten;
    ch->recv->fillBuffers += double(size) / ch->file->bufferSize;
}

void zvxw::writeCodedBlock(ZvxWrtChannel* ch, const unsigned char* bytes, int size, int state,
                           const unsigned char* coded, size_t n, bool counted)
{
    ZvxWrtFile* r = ch->file;
    ZvxParcelState* ps = r->ps;
    bool isData = ch->kind == ZVX_DATA_CHANNEL;
    // The coded form must save at least one byte; otherwise the original bytes are written. Sizes
    // are counted in fractions of a parcel, for the file only from parcelStats 1 on, for the
    // channel regardless.
    if (coded && n > 0 && n < static_cast<size_t>(size)) {
        if (ps->parcelStats >= 1) {
            ++ps->compBufCount;
            ps->compIn += double(size) / ZVXW_PARCEL_SIZE;
            ps->compOut += double(n) / ZVXW_PARCEL_SIZE;
            if (isData) {
                ++ps->dataCompBufCount;
                ps->dataCompIn += double(size) / ZVXW_PARCEL_SIZE;
                ps->dataCompOut += double(n) / ZVXW_PARCEL_SIZE;
            }
        }
        ch->recv->compIn += double(size) / ZVXW_PARCEL_SIZE;
        ch->recv->compOut += double(n) / ZVXW_PARCEL_SIZE;
        ++ch->recv->compBufCount;
        writeBufferToParcels(ch, coded, static_cast<int>(n), state, 1);
    } else {
        if (ps->parcelStats >= 1) {
            ++ps->uncompBufCount;
            ps->uncompParcels += double(size) / ZVXW_PARCEL_SIZE;
            if (isData) {
                ++ps->dataUncompBufCount;
                ps->dataUncompParcels += double(size) / ZVXW_PARCEL_SIZE;
            }
        }
        ch->recv->uncompParcels += double(size) / ZVXW_PARCEL_SIZE;
        ++ch->recv->uncompBufCount;
        writeBufferToParcels(ch, bytes, size, state, 0);
    }
    // A true counted means that the buffer is already in the totals.
    if (state == 1 && !counted)
        countFullBlock(ch, size);
    if (ps->parcelStats > 3)
        zvxrSampleParcelRate(r);
}

void writeBufferNoCompress(ZvxWrtChannel* ch, const unsigned char* bytes, int size, int state)
{
    ZvxWrtFile* r = ch->file;
    zvxrCompleteBlock(r);
    ZvxParcelState* ps = r->ps;
    if (noOp(r, 1, 5)) {
        dropBuffer(ch, state);
        return;
    }
    if (ps->parcelStats >= 1) {
        // An extension writes only the bytes from extConsumed on: with 9000 in the buffer and 8144
        // in earlier pieces, 856 count. This is read before writeBufferToParcels, which can move
        // extConsumed forward.
        int counted = state == 3 ? size - ch->recv->extConsumed : size;
        ++ps->uncompBufCount;
        ps->uncompParcels += double(counted) / ZVXW_PARCEL_SIZE;
        if (ch->kind == ZVX_DATA_CHANNEL) {
            ++ps->dataUncompBufCount;
            ps->dataUncompParcels += double(counted) / ZVXW_PARCEL_SIZE;
        }
    }
    ch->recv->uncompParcels += double(state == 3 ? size - ch->recv->extConsumed : size) / ZVXW_PARCEL_SIZE;
    ++ch->recv->uncompBufCount;
    writeBufferToParcels(ch, bytes, size, state, 0);
    if (state == 1) {
        ++ch->recv->buffersWritten;
        ch->recv->fillBuffers += double(size) / r->bufferSize;
    }
}

// Places one block at the channel's write position. State 1, a full buffer, moves that position
// on; state 2, a partial one, leaves it, so the next block overwrites it; state 3 lengthens the
// saved last piece.
void writeBufferToParcels(ZvxWrtChannel* ch, const unsigned char* bytes, int size, int state, int compressed)
{
    ZvxWrtFile* r = ch->file;
    zvxrCompleteBlock(r);
    ZvxRecvPart* rp = ch->recv;
    if (noOp(r, 1, 6)) {
        dropBuffer(ch, state);
        return;
    }
    if (!rp->current || size <= 0)
        return;
    if (ch != r->toc)
        ch->flags |= ZVXC_REDEFINE;
    if (state == 3) {
        extendBlock(ch, bytes, size);
        return;
    }
    // The sign of the size word tells the forms apart: positive for compressed, negative for
    // uncompressed bytes.
    int32_t stored = compressed ? size : -size;
    bool extendable = !compressed && state == 2;
    // Blocks of one buffer share bsq, and psq numbers the partial ones. From 4/0, two partial
    // blocks get 5/1 and 5/2, the full buffer then 5/0 and the next full one 6/0.
    if (state == 1) {
        if (rp->psq != 0)
            rp->psq = 0;  // the full buffer replaces the partial blocks of the buffer
        else
            ++rp->bsq;
    } else {
        if (rp->psq == 0)
            ++rp->bsq;
        ++rp->psq;
    }
    if (rp->bsq > rp->highestSeqInParcel)
        rp->highestSeqInParcel = rp->bsq;
    if (state == 1) {
        rp->fillParcels += double(size) / ZVXW_PARCEL_SIZE;
        if (zvxiDebugMask() & ZVX_DEBUG_TRACE)
            zvxiLogMessage(
                "writeBufferToParcels: full: CH %d : buffer %3d : P %4d +%5.2f : "
                "T1 = %6s  T2 = %6s  Tdiff = %6s\n",
                ch->number, rp->buffersWritten, rp->parcelsEver, double(size) / ZVXW_PARCEL_SIZE,
                std::to_string(rp->lastTime).c_str(), std::to_string(ch->curTime).c_str(),
                std::to_string(ch->curTime - rp->lastTime).c_str());
    }

    unsigned char image[ZVXW_PARCEL_SIZE] = {};
    // Parcels are written whole, so the image starts with the pieces already in the open parcel
    // and the new piece goes after them.
    int used = rp->partialLen;
    std::memcpy(image, rp->partialImage, static_cast<size_t>(used));
    ZvxParcelNode* parcel = rp->current;
    int free = kData - 16 - used;
    int len;
    bool last;
    unsigned char* p;
    if (size < free) {
        last = true;
        len = size;
        p = pieceHeader(image + used, ZVX_PIECE_BUF, len);
        p = put32(p, static_cast<uint32_t>(stored));
    } else {
        last = false;
        // In an empty parcel free is 8160. A block of 8170 bytes would leave 10 over, so 8144 go
        // here and 26 follow.
        len = size - free < kMinRest ? free - kMinRest : free;
        p = pieceHeader(image + used, ZVX_PIECE_START, len);
        p = put32(p, static_cast<uint32_t>(extendable ? -1 : stored));
    }
    p = put32(p, static_cast<uint32_t>(rp->bsq));
    p = put32(p, static_cast<uint32_t>(rp->psq));
    std::memcpy(p, bytes, static_cast<size_t>(len));
    int pos = static_cast<int>(p - image) + len;
    if (last && extendable)
        saveExtension(ch, parcel, image, used, ZVX_PIECE_BUF, 0);
    closeParcel(ch, parcel, image, pos, !last);
    if (!last)
        parcel = writeContinuations(ch, parcel, image, bytes, size, len, stored, extendable, &pos);

    // Only a full buffer settles its place. With 64 bytes free the image up to pos is kept for the
    // next block; otherwise the write position moves to the next parcel and the sequence maximum
    // starts again.
    if (state == 1 && parcel) {
        if (kData - pos >= kKeepOpen) {
            rp->current = parcel;
            std::memcpy(rp->partialImage, image, static_cast<size_t>(pos));
            rp->partialLen = pos;
        } else {
            rp->partialLen = 0;
            rp->current = parcel->next;
            rp->highestSeqInParcel = 0;
        }
        clearPartialState(ch);
    }
}

// Takes a parcel from the free list, or claims the next file position, and appends it to the
// channel's chain. Context channels take new space even if the list has entries. Returns null,
// with the chain unchanged, if no node can be allocated.
ZvxParcelNode* zvxrParcelAllocate(ZvxWrtChannel* ch)
{
    ZvxWrtFile* r = ch->file;
    zvxrCompleteBlock(r);
    ZvxParcelState* ps = r->ps;
    ZvxRecvPart* rp = ch->recv;
    ZvxParcelNode* node = nullptr;
    // Checkpoint release only runs under a time or size limit, which nothing sets.
    if (ch->kind != ZVX_CONTEXT_CHANNEL && ps->freeList) {
        node = ps->freeList;
        ps->freeList = node->next;
    } else {
        node = static_cast<ZvxParcelNode*>(zvxrMalloc(sizeof(ZvxParcelNode), kSrc, __LINE__));
        if (!node)
            return nullptr;
        node->pos = ps->nextFree;
        ps->nextFree += ZVXW_PARCEL_SIZE;
    }
    node->next = nullptr;
    // The next position in this trailer is zero, as the parcel is now the chain's end; closeParcel
    // replaces it when the parcel is written.
    zvxrParcelWriteTrailer(r, node, static_cast<int32_t>(ch->number), rp->bsq);
    if (rp->chainTail)
        rp->chainTail->next = node;
    else
        rp->chainHead = node;
    rp->chainTail = node;
    if (!rp->current)
        rp->current = node;
    ++rp->parcelsEver;
    ++rp->parcelsHeld;
    ++ps->parcelCount;
    return node;
}

// If noOp holds, knownPos still moves past the parcel and 0 is returned; a corrupt file gives -1.
int zvxrParcelWriteTrailer(ZvxWrtFile* r, ZvxParcelNode* parcel, int32_t channel, int32_t sequence)
{
    zvxrCompleteBlock(r);
    ZvxParcelState* ps = r->ps;
    if (noOp(r, 1, 7)) {
        ps->knownPos = parcel->pos + ZVXW_PARCEL_SIZE;
        return 0;
    }
    if (ps->corrupt)
        return -1;
    unsigned char t[ZVXW_TRAILER_SIZE];
    unsigned char* p = put32(t, static_cast<uint32_t>(channel));
    p = put32(p, static_cast<uint32_t>(sequence));
    put64(p, 0);
    if (zvxiFileWrite(r, t, sizeof t, parcel->pos + kData) != 0) {
        writeFailed(r, errno);
        return -1;
    }
    ps->knownPos = parcel->pos + ZVXW_PARCEL_SIZE;
    return 0;
}

// Returns 0 for a skipped write as well as a finished one, and -1 if the write failed. Rewriting
// an open parcel counts again in both totals.
int zvxrParcelWrite(ZvxWrtChannel* ch, ZvxParcelNode* parcel, const unsigned char* image)
{
    ZvxWrtFile* r = ch->file;
    zvxrCompleteBlock(r);
    ZvxParcelState* ps = r->ps;
    if (parcel->pos > ps->nextFree || noOp(r, 1, 7) || ps->corrupt)
        return 0;
    if (zvxiFileWrite(r, image, ZVXW_PARCEL_SIZE, parcel->pos) != 0) {
        writeFailed(r, errno);
        return -1;
    }
    ps->knownPos = parcel->pos + ZVXW_PARCEL_SIZE;
    ps->totalParcels += 1;
    ch->recv->parcelsWritten += 1;
    return 0;
}

// Returns the bytes read, possibly fewer than a parcel, or 0 for a corrupt file or a read error.
// Pending writes are settled first because the read goes straight to the descriptor.
int zvxrParcelRead(ZvxWrtFile* r, ZvxParcelNode* parcel, unsigned char* image)
{
    zvxrCompleteBlock(r);
    zvxiFileSettle(r);
    ZvxParcelState* ps = r->ps;
    if (ps->corrupt)
        return 0;
    long n = zvxiReadAll(ps->fd, image, ZVXW_PARCEL_SIZE, parcel->pos);
    if (n < 0)
        return 0;
    ps->knownPos = parcel->pos + n;
    return static_cast<int>(n);
}
