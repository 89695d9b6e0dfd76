// Reading one block of a channel's chain: the parcel and block steps shared by the
// scanning thread and the read-ahead worker (zvx_readahead.h).
//
// Both run exactly these steps; what differs is kept in an environment: where parcels
// come from, the gather buffer, the signed size of the block being read, and what ends
// the stream. The file's own environment (zvx_parcel.cpp) reads through the file record
// and reports corrupt blocks; the worker's touches only what was handed to it and ends
// the stream quietly wherever the file's environment would measure the file, look up
// another channel or report, so the scanning thread redoes that block itself.
//
// An environment provides:
//   int version() const; int32_t bufSize() const; const ZvxDecompressor* decompressor() const;
//   unsigned char* gatherBuf() const; int32_t& blockSize();
//   bool readParcel(unsigned char* buf, int64_t position);  // a whole parcel read
//   bool looping(int64_t links);                             // the links count ends the chain
//   bool foreignOwner(ZvxParcelCursor* c, int32_t owner);    // a parcel of another channel
//   unsigned char* corrupt(ZvxParcelCursor* c, const char* format, int64_t arg);
#pragma once

#include "zvx/format/zvx_compress.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_pieces.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace zvxblock {

inline uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

inline uint32_t be32(const unsigned char* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline int64_t be64(const unsigned char* p)
{
    return static_cast<int64_t>((static_cast<uint64_t>(be32(p)) << 32) | be32(p + 4));
}

inline int64_t magnitude(int32_t size) { return size < 0 ? -static_cast<int64_t>(size) : size; }

// Ends the stream: nothing more is read through this cursor until it is repositioned. The
// first reason given (a fault of the chain or of a block) is kept with the position it was
// met at, for the reader of a finished file (zvxiCursorReportBrokenOff); an end without a
// reason is where the writer stopped writing.
inline unsigned char* endStream(ZvxParcelCursor* c, const char* why = nullptr, int64_t at = -1)
{
    if (why && !c->endWhy) {
        c->endWhy = why;
        c->endAt = at >= 0 ? at : c->parcelPos;
    }
    c->rawPos = nullptr;
    c->rawEnd = nullptr;
    c->blockPos = nullptr;
    c->blockEnd = nullptr;
    return nullptr;
}

// Reasons a block cannot be read, for the message of a reader that expected it.
inline constexpr const char* kNoRecord = "a block record is cut off";
inline constexpr const char* kNoBlockStart = "no block starts where the chain leads";
inline constexpr const char* kPieceOut = "a block piece's length does not fit its parcel or block";
inline constexpr const char* kOtherBlock = "a block continues with a piece of another block";
inline constexpr const char* kBrokenOff = "a block breaks off before its last piece";

inline int16_t rawI16(ZvxParcelCursor* c)
{
    const int16_t v = static_cast<int16_t>(be16(c->rawPos));
    c->rawPos += 2;
    return v;
}

inline int32_t rawI32(ZvxParcelCursor* c)
{
    const int32_t v = static_cast<int32_t>(be32(c->rawPos));
    c->rawPos += 4;
    return v;
}

template <typename Env>
unsigned char* readParcel(Env& env, ZvxParcelCursor* c)
{
    const int64_t pos = c->nextPos;
    const int64_t parcelPos = pos & ~static_cast<int64_t>(ZVX_PARCEL_OFFSET_MASK);
    const int64_t offset = pos & static_cast<int64_t>(ZVX_PARCEL_OFFSET_MASK);
    if (pos < 0)
        return endStream(c, "the parcel chain leads before the start of the file", pos);
    if (c->parcelPos >= 0) {
        // Position 0 is the header parcel: a chain never leads back to it. Between blocks
        // that is where the writer stopped (no fault); inside a block its reader says so.
        if (pos == 0)
            return endStream(c);
        // A block followed in the same parcel moves forward; anything else is a link.
        const bool follow = parcelPos == c->parcelPos && c->rawPos && offset >= c->rawPos - c->parcel;
        if (!follow && env.looping(++c->links))
            return endStream(c, "the parcel chain loops");
    }
    if (!env.readParcel(c->parcel, parcelPos))
        return endStream(c, "the parcel chain leads past the end of the file", parcelPos);
    c->parcelPos = parcelPos;
    int dataSize;
    const int version = env.version();
    if (version == 0 && parcelPos == 0) {
        dataSize = ZVX_PARCEL_DATA_SIZE_UNKNOWN;
    } else if (version >= ZVX_V_PIECES) {
        dataSize = ZVX_PARCEL_DATA_SIZE;
        const int32_t owner = static_cast<int32_t>(be32(c->parcel + ZVX_TRAILER_OWNER));
        if (env.foreignOwner(c, owner))
            return endStream(c, "a parcel of another channel is in the chain");
        if (offset != 0 && !zvxiPiecesFit(c->parcel, offset))
            return endStream(c, "the chain leads into the middle of a block record");
    } else {
        dataSize = ZVX_PARCEL_DATA_SIZE_OLD;
        const int32_t seq = static_cast<int32_t>(be32(c->parcel + ZVX_TRAILER_SEQUENCE));
        if (seq < c->sequence)
            return endStream(c, "the parcel sequence goes back");
        c->sequence = seq;
    }
    if (offset > dataSize)
        return endStream(c, "the chain leads into a parcel trailer");
    c->nextPos = be64(c->parcel + ZVX_TRAILER_NEXT);
    c->rawPos = c->parcel + offset;
    c->rawEnd = c->parcel + dataSize;
    return c->rawPos;
}

template <typename Env>
bool rawNeed(Env& env, ZvxParcelCursor* c, int64_t n)
{
    if (!c->rawPos)
        return false;
    if (c->rawEnd - c->rawPos >= n)
        return true;
    if (!readParcel(env, c))
        return false;
    return c->rawEnd - c->rawPos >= n;
}

// Copies n bytes of the current parcel's data area into the gather buffer.
template <typename Env>
void gather(Env& env, ZvxParcelCursor* c, int64_t& filled, int64_t n)
{
    std::memcpy(env.gatherBuf() + filled, c->rawPos, static_cast<size_t>(n));
    c->rawPos += n;
    filled += n;
}

// Expands or copies the gathered block into the block buffer and opens the block window.
template <typename Env>
unsigned char* finishBlock(Env& env, ZvxParcelCursor* c, int64_t gathered)
{
    int64_t length = gathered;
    if (env.blockSize() > 0) {
        const ZvxDecompressor* d = env.decompressor();
        const int64_t n = d ? zvxBlockDecompress(d, env.gatherBuf(), static_cast<size_t>(gathered),
                                                 c->blockBuf, static_cast<size_t>(env.bufSize()))
                            : ZVX_BLOCK_CORRUPT;
        if (n < 0) {
            return env.corrupt(c,
                               "Corrupt ZVX block at %lld\nZVX file is corrupt and will no longer "
                               "be read: %s\n",
                               c->blockPosition);
        }
        length = n;
    } else {
        std::memcpy(c->blockBuf, env.gatherBuf(), static_cast<size_t>(gathered));
    }
    c->blockPos = c->blockBuf;
    c->blockEnd = c->blockBuf + length;
    return c->blockPos;
}

// A block of the pieces layout (versions 110 and above), after readParcel succeeded.
template <typename Env>
unsigned char* readBlock(Env& env, ZvxParcelCursor* c)
{
    const int64_t bufSize = env.bufSize();
    if (!rawNeed(env, c, ZVX_PIECE_HDR_SHORT))
        return endStream(c, kNoRecord);
    int16_t tag = rawI16(c);
    int16_t len = rawI16(c);
    if (tag == ZVX_PIECE_PAD) {
        if (!readParcel(env, c) || !rawNeed(env, c, ZVX_PIECE_HDR_SHORT))
            return endStream(c, kNoRecord);
        tag = rawI16(c);
        len = rawI16(c);
    }
    // Space the writer has not written yet (a channel that got no block) reads as zeros:
    // the stream ends there without a fault of its own.
    if (tag == 0 && len == 0)
        return endStream(c);
    if (tag != ZVX_PIECE_BUF && tag != ZVX_PIECE_START)
        return endStream(c, kNoBlockStart);
    if (c->rawEnd - c->rawPos < ZVX_PIECE_HDR_LONG - ZVX_PIECE_HDR_SHORT)
        return endStream(c, kPieceOut);
    env.blockSize() = rawI32(c);
    c->blockId = rawI32(c);
    c->blockId2 = rawI32(c);
    int64_t expected = magnitude(env.blockSize());
    const bool openSize = tag == ZVX_PIECE_START && expected == 1;
    if (openSize)
        expected = bufSize - 1;
    if (expected > bufSize) {
        return env.corrupt(c,
                           "Illegal ZVX block size requested: %lld\nZVX file is corrupt and will "
                           "no longer be read: %s\n",
                           expected);
    }
    if (expected == 0)
        return endStream(c, "a block of size 0");
    int64_t filled = 0;
    if (len < 0 || len > expected || len > c->rawEnd - c->rawPos)
        return endStream(c, kPieceOut);
    gather(env, c, filled, len);
    expected -= len;
    while (expected > 0) {
        if (!readParcel(env, c))
            return endStream(c, kBrokenOff);
        if (c->rawEnd - c->rawPos < ZVX_PIECE_HDR_CONT)
            return endStream(c, kPieceOut);
        tag = rawI16(c);
        len = rawI16(c);
        if (tag != ZVX_PIECE_CONT && tag != ZVX_PIECE_END && tag != ZVX_PIECE_VAREND)
            return endStream(c, kBrokenOff);
        const int32_t id = rawI32(c);
        const int32_t id2 = rawI32(c);
        if (len <= 0 || len > c->rawEnd - c->rawPos)
            return endStream(c, kPieceOut);
        if (tag == ZVX_PIECE_VAREND) {
            if (c->rawEnd - c->rawPos < 4)
                return endStream(c, kPieceOut);
            const int32_t size = rawI32(c);
            if (len > c->rawEnd - c->rawPos)
                return endStream(c, kPieceOut);
            const int64_t final = magnitude(size);
            if (final > bufSize) {
                return env.corrupt(c,
                                   "Illegal ZVX block size requested: %lld\nZVX file is corrupt "
                                   "and will no longer be read: %s\n",
                                   final);
            }
            // The final size counts every stored byte of the block.
            if (final != filled + len)
                return endStream(c, "a block's pieces do not add up to its size");
            env.blockSize() = size;
            expected = len;
            if (id != c->blockId || (c->blockId2 == 0 && id2 != 0))
                return endStream(c, kOtherBlock);
        } else {
            if (len > expected)
                return endStream(c, kPieceOut);
            if (id != c->blockId || id2 != c->blockId2)
                return endStream(c, kOtherBlock);
        }
        gather(env, c, filled, len);
        expected -= len;
    }
    if (c->rawPos - c->parcel < ZVX_BLOCK_FOLLOW_LIMIT)
        c->nextPos = c->parcelPos + (c->rawPos - c->parcel);
    return finishBlock(env, c, filled);
}

// A block of the block-id layout (versions 32 to 109), after readParcel succeeded.
template <typename Env>
unsigned char* readBlockV100(Env& env, ZvxParcelCursor* c)
{
    if (!rawNeed(env, c, 8))
        return endStream(c, kNoRecord);
    env.blockSize() = rawI32(c);
    int64_t expected = magnitude(env.blockSize());
    if (expected > env.bufSize()) {
        return env.corrupt(c,
                           "Illegal ZVX block size requested: %lld\nZVX file is corrupt and will "
                           "no longer be read: %s\n",
                           expected);
    }
    c->blockId = rawI32(c);
    c->blockId2 = 0;
    if (expected == 0)
        return endStream(c, "a block of size 0");
    int64_t filled = 0;
    for (;;) {
        const int64_t take = std::min<int64_t>(expected, c->rawEnd - c->rawPos);
        gather(env, c, filled, take);
        expected -= take;
        if (expected == 0)
            break;
        if (!readParcel(env, c))
            return endStream(c, kBrokenOff);
        if (c->rawEnd - c->rawPos < 4)
            return endStream(c, kPieceOut);
        if (rawI32(c) != c->blockId)
            return endStream(c, kOtherBlock);
    }
    if (c->rawEnd - c->rawPos >= ZVX_BLOCK_FOLLOW_MIN_V100)
        c->nextPos = c->parcelPos + (c->rawPos - c->parcel);
    return finishBlock(env, c, filled);
}

// The next block of a file of version 32 or above from the cursor's next position: the
// parcel, then the block of the file's layout.
template <typename Env>
unsigned char* readNextBlock(Env& env, ZvxParcelCursor* c)
{
    if (!readParcel(env, c))
        return nullptr;
    return env.version() >= ZVX_V_PIECES ? readBlock(env, c) : readBlockV100(env, c);
}

}  // namespace zvxblock
