// Internal helpers shared by the writer calls: the file of a symbol, the call trace,
// buffers owned by a file, and the archive-number counter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvx/writer/zvx_wfile.h"

struct ZvxObj;

/// The writer file a symbol belongs to.
ZvxWrtFile* zvxiFileOfObj(ZvxObj* obj);
/// One line of the call trace (nothing while the trace is off).
void zvxiTrace(ZvxWrtFile* fp, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
/// The root region "/" (kind 1000) and the type table of a new writer file, as
/// zvxWrtFileCreate makes them; the root, or NULL.
ZvxObj* zvxiMakeWriterRoot(ZvxWrtFile* fp);
/// A zeroed buffer that lives until the file is closed.
void* zvxiOwnBuffer(ZvxWrtFile* fp, size_t size);

/// The archive-number counter: the highest number handed out so far, and a saved value
/// (-1: none) while a copy runs; raising the counter raises the header's field unless a
/// value is saved.
int32_t zvxiArchiveCounter(ZvxWrtFile* fp);
void zvxiSetArchiveCounter(ZvxWrtFile* fp, int32_t n);
/// Returns counter + 1 and raises the counter by n.
int32_t zvxiAllocArchiveNumbers(ZvxWrtFile* fp, int32_t n);
/// The same on the channel's file (0 for no channel).
int32_t zvxiAllocChannelArchiveNumbers(ZvxWrtChannel* ch, int32_t n);
void zvxiPushArchiveCounter(ZvxWrtChannel* ch, int32_t n);
void zvxiPopArchiveCounter(ZvxWrtChannel* ch);
void zvxiSyncArchiveCounter(ZvxWrtFile* fp);
int32_t zvxiHeaderArchiveCount(ZvxWrtFile* fp);
void zvxiSetHeaderArchiveCount(ZvxWrtFile* fp, int32_t n);

/// The association record of a don't-care object (token 66 of the sender TOC): kind 2
/// for a symbol's global don't-care object, 1 for an assertion's (third: its path).
void zvxiPutAssociation(ZvxWrtFile* fp, int kind, const char* text, const char* owner, const char* object,
                        const char* third);
/// Whether net changes of 32 bits and more go through the 32-byte loop (the processor has
/// the instructions and it was not turned off); on: 0 turns it off, 1 on where the
/// processor allows, -1 only asks. For tests of both loops.
bool zvxiNetRunsWide(int on);
