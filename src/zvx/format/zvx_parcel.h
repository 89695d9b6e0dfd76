// Reading a channel's chain of parcels as a stream of expanded blocks.
//
// A cursor reads the parcel named by its next position, checks its trailer (owner channel,
// sequence number, entry offset), gathers the pieces of a block, and expands it into its
// block buffer. Fields are read from the block window; a field that does not fit makes the
// reader move to the next block. Every bad length, offset or link ends the stream (the
// read returns NULL, the cursor keeps the reason) instead of reading outside a buffer; a
// block too large for its buffer or refused by the decoder marks the file corrupt (code
// 0x80000000), and so does a reader that finds a finished file's stream broken off by such
// a fault (zvxiCursorBrokeOff, zvxiCursorReportBrokenOff).
#pragma once

#include "zvx/format/zvx_file.h"

#include <cstddef>
#include <cstdint>

using zvx_text_alloc_fn = void* (*)(size_t size);

/// A cleared cursor over a channel with a block buffer of the file's block-buffer size
/// (none for size 0); NULL when memory runs out. Free with zvxiCursorDestroy.
ZvxParcelCursor* zvxiCursorCreate(ZvxChannel* channel);
void zvxiCursorDestroy(ZvxParcelCursor* cursor);
/// Sets the next position and forgets the current parcel and block.
void zvxiCursorSetPosition(ZvxParcelCursor* cursor, int64_t position);

/// Reads the parcel named by the next position; the raw read position, or NULL (also
/// stored in rawPos) when the parcel cannot be read or does not belong to the stream.
unsigned char* zvxiReadParcel(ZvxParcelCursor* cursor);
/// Makes the next block readable; its start, or NULL at the end of the stream.
unsigned char* zvxiNextBlock(ZvxParcelCursor* cursor);
/// Block decoders of the three layouts, after zvxiReadParcel succeeded.
unsigned char* zvxiReadBlock(ZvxParcelCursor* cursor);
unsigned char* zvxiReadBlockV100(ZvxParcelCursor* cursor);
unsigned char* zvxiReadBlockOld(ZvxParcelCursor* cursor);
/// Starts at a checkpoint: its position and ordinal, then the first block.
unsigned char* zvxiCursorSetCheckpoint(ZvxParcelCursor* cursor, ZvxCheckpt* checkpoint);

/// A text from the block stream / from the raw parcel stream (length byte, 255 announcing
/// a 4-byte length); allocated length + 1 bytes through alloc and NUL-terminated. NULL at
/// the end of the stream, when memory runs out, or (parcel form) above maximum.
char* zvxiReadBlockText(ZvxParcelCursor* cursor, zvx_text_alloc_fn alloc);
char* zvxiReadParcelText(ZvxParcelCursor* cursor, zvx_text_alloc_fn alloc, int64_t maximum);

/// Fixed-width fields from the block window, moving to the next block first when the
/// field does not fit; false at the end of the stream (the value is then 0).
bool zvxiBlockReadU8(ZvxParcelCursor* cursor, uint8_t* value);
bool zvxiBlockReadI32(ZvxParcelCursor* cursor, int32_t* value);
bool zvxiBlockReadI64(ZvxParcelCursor* cursor, int64_t* value);
/// The same over the raw parcel stream (header, files below version 20).
bool zvxiParcelReadU8(ZvxParcelCursor* cursor, uint8_t* value);
bool zvxiParcelReadU16(ZvxParcelCursor* cursor, uint16_t* value);
bool zvxiParcelReadI32(ZvxParcelCursor* cursor, int32_t* value);
bool zvxiParcelReadI64(ZvxParcelCursor* cursor, int64_t* value);

/// Reads the parcel at position into buf (8,192 bytes); the byte count read, 0 for a
/// corrupt file or a bad position.
int64_t zvxiReadParcelBytes(ZvxFile* file, unsigned char* buf, int64_t position);
/// Opens a path read-only; the descriptor or -1.
int zvxiOpenReadOnly(const char* path);
/// Marks the file corrupt and releases its block cache.
void zvxiFileMarkCorrupt(ZvxFile* file);
/// Whether the writer finished the file (its header carries the closed marker): then its
/// streams end only where the writer stopped writing them, and one that breaks off at a
/// fault of its chain or block is damage. A file still being written may end anywhere.
bool zvxiFileIsFinished(const ZvxFile* file);
/// Whether the cursor's stream, which gave no next block, broke off at a fault of its chain
/// or of a block (the reason it kept) in a data or summary channel of a finished file. Such
/// a stream promised more: its file is damaged. A stream that ends where the writer stopped
/// writing (the chain's last link, unwritten space) has no fault.
bool zvxiCursorBrokeOff(const ZvxParcelCursor* cursor);
/// Reports that the cursor's stream broke off, with the reason and position the cursor
/// kept; with code 0x80000000 the file is also marked corrupt. Returns the code
/// recorded (a file already corrupt keeps its first message and code).
int zvxiCursorReportBrokenOff(ZvxParcelCursor* cursor, int code);

/// Block cache: enable with a limit in megabytes (0 or less releases); 0, or 1 when the
/// buckets cannot be allocated. Only files of mode 1, 2 or 8.
int zvxiFileSetBlockCache(ZvxFile* file, int megabytes);
void zvxiFileFreeBlockCache(ZvxFile* file);
int zvxiFileFlushBlockCache(ZvxFile* file);
