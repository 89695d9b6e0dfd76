// Read-ahead of a channel's blocks: a worker thread of the file reads and expands the
// next blocks of a cursor's chain while the scanning thread works on the current one.
//
// Only a plain sequential read of a finished file takes the blocks from the worker: a file
// opened for viewing (no live update, no twin) with the closed marker, not corrupt, without a block cache or
// traces, a data channel (not TOC-like), a cursor that moved on from a block it read
// itself. Everything else, and every block the worker could not read as a plain block,
// goes through the sequential code of zvx_parcel.cpp, which reports what it finds.
#pragma once

#include "zvx/format/zvx_file.h"

#include <cstdint>

/// Process-wide switch of the worker: off, on for files of at least a megabyte (the
/// default), or on for any file (tests compare the two paths on small files).
enum ZvxReadAheadMode : int {
    ZVX_READAHEAD_OFF = 0,
    ZVX_READAHEAD_ON = 1,
    ZVX_READAHEAD_ALWAYS = 2,
};
void zvxiReadAheadSetMode(int mode);
int zvxiReadAheadGetMode();
/// Back to the default (on).
void zvxiReadAheadReset();

/// The next block of the cursor as the worker read it, with the cursor and file state the
/// sequential read would leave; NULL when the block must be read by the caller (no
/// read-ahead, the cursor was moved, or the worker stopped at this block).
unsigned char* zvxiReadAheadTake(ZvxParcelCursor* cursor);
/// After the caller read a block that continued the cursor's chain: lets the worker read
/// on from the cursor's state when the file and cursor qualify.
void zvxiReadAheadAim(ZvxParcelCursor* cursor);
/// The cursor was repositioned: blocks read ahead are dropped.
void zvxiReadAheadDiscard(ZvxParcelCursor* cursor);
/// Releases the cursor's read-ahead (cursor destruction); waits for a block in progress.
void zvxiReadAheadCursorRelease(ZvxParcelCursor* cursor);
/// Joins the file's worker (file destruction, reopening); cursors read sequentially
/// until aimed again.
void zvxiReadAheadStop(ZvxFile* file);
/// Blocks the file's worker handed over since it started (0 without a worker).
int64_t zvxiReadAheadHanded(const ZvxFile* file);
