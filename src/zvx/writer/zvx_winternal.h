// Internal calls shared by the writer's source files (not for callers of the writer).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvx/writer/zvx_wfile.h"

namespace zvxw {

/// True when the file's no-op level lies in lo..hi.
inline bool noOp(const ZvxWrtFile* f, int lo, int hi)
{
    return f && f->noOpLevel >= lo && f->noOpLevel <= hi;
}

/// Debug targets read at receiver creation.
struct Targets {
    int32_t channel = -1;  // none
    int32_t archive = -1;  // none
    int64_t time = -1;     // none
    int32_t parcel = -2;   // -1 every parcel, -2 none
};
Targets& targets();

/// Reports a failed write of the receiver (texts of the parcel writer), sets the corrupt
/// flag; err is the system error.
void writeFailed(ZvxWrtFile* receiver, int err);

/// The part of writeBufferCompress after the coder: `coded` holds its n bytes (NULL when
/// the channel is not compressed); the shorter of the two forms is written with its
/// statistics and counts. `counted`: a full block's countFullBlock was already made.
void writeCodedBlock(ZvxWrtChannel* ch, const unsigned char* bytes, int size, int state,
                     const unsigned char* coded, size_t n, bool counted = false);
/// Counts a full block of `size` uncompressed bytes as written for its channel.
void countFullBlock(ZvxWrtChannel* ch, int size);

/// Clears the partial state of a receiver channel (bytes already sent, partial writes,
/// extension parcel, image length and tag).
void clearPartialState(ZvxWrtChannel* ch);

/// Frees a receiver channel with its parcel nodes, checkpoints, buffer and record.
void freeReceiverChannel(ZvxWrtChannel* ch);
/// Frees a sender channel with its buffer and kept buffers.
void freeSenderChannel(ZvxWrtChannel* ch);

/// Receiver flush functions.
void recvFlushFull(ZvxWrtChannel* ch);
void recvFlushNone(ZvxWrtChannel* ch);
void recvFlushBlock(ZvxWrtChannel* ch);

/// Writes the receiver channel's bytes so far as a partial block, with the channel's
/// closing bytes appended (and taken back afterwards).
void syncPending(ZvxWrtChannel* ch);
/// The partial-block writer behind syncPending and the partial receive.
void writePartial(ZvxWrtChannel* ch, const unsigned char* bytes, int size);

/// Makes sure a receiver channel's buffer has room for `size` more bytes and one end
/// token, flushing it first when it has not.
void ensureRoom(ZvxWrtChannel* ch, int size);
/// After a record: runs the flush function when the cursor is at or past the limit.
void afterRecord(ZvxWrtChannel* ch);

/// Seconds since the epoch, as a real number (through the replaceable clock).
double wallNow();
/// Replaces the clock behind wallNow (NULL: the system clock).
void setWallClock(double (*clock)());

}  // namespace zvxw
