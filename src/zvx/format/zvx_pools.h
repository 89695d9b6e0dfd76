// The log library's memory: four named pools, their allocation trace, and the allocator
// records handed to the dynamic-value and transaction code.
//
// Each pool ("zvx pool" general, "zvxr pool" receiver half, "zvxa pool" archive code,
// "zvxr nofree pool" program-lifetime data) is created (kind 20) by the first call of one
// of its allocation entries and never destroyed here; free and realloc entries expect it
// to exist (a realloc of NULL is an allocation). Source texts and line numbers only feed
// the trace: while the trace level is nonzero each traced call writes one line to the
// trace stream (standard error unless QZT_ZVX_TRACE_MEMORY_FILE names a file).
#pragma once

#include <cstddef>
#include <cstdio>

#include "base/pool.h"

/// Pool kind of the log pools.
inline constexpr int ZVX_POOL_KIND = 20;

// General pool.
void* zvxiMalloc(size_t size, const char* source, int line);
void* zvxiRealloc(void* block, size_t size);
void zvxiFree(void* block, const char* source, int line);
/// A copy of text from the general pool; NULL for NULL.
char* zvxiStrdup(const char* text);

// Receiver pool; the "Nt" forms are not traced.
void* zvxrMalloc(size_t size, const char* source, int line);
void* zvxrRealloc(void* block, size_t size);
void zvxrFree(void* block, const char* source, int line);
void* zvxrMallocNt(size_t size);
void* zvxrReallocNt(void* block, size_t size);
void zvxrFreeNt(void* block);

// Archive pool.
void* zvxaMalloc(size_t size, const char* source, int line);
void* zvxaRealloc(void* block, size_t size);
void zvxaFree(void* block, const char* source, int line);

// No-free pool: blocks live as long as the program.
void* zvxpMalloc(size_t size, const char* source, int line);
void* zvxpMallocNt(size_t size);

/// The pool handles (0 before first use): general, receiver, archive, no-free.
Pool zvxiPoolGeneral();
Pool zvxiPoolReceiver();
Pool zvxiPoolArchive();
Pool zvxiPoolNofree();

/// Reads QZT_ZVX_TRACE_MEMORY (empty = level 1, else decimal) and
/// QZT_ZVX_TRACE_MEMORY_FILE (a file opened for writing); resets the stream to standard
/// error first. Called at every writer file creation.
void zvxiTraceMemoryInit();
/// The trace level (0 = off) and stream.
int zvxiTraceLevel();
FILE* zvxiTraceStream();
/// Sets level and stream directly (NULL stream: standard error); tests use it.
void zvxiSetTrace(int level, FILE* stream);

/// An allocator record: grow flag (read by the dynamic-value buffer), allocate, free.
struct ZvxAllocator {
    int grow;
    void* (*alloc)(size_t size);
    void (*free)(void* block);
};

/// The general record (grow 1, "zvx pool", traced), the receiver record (grow 1,
/// "zvxr pool", untraced) and the borrowing record (grow 0, allocates nothing).
const ZvxAllocator* zvxDynGeneralAllocator();
const ZvxAllocator* zvxDynReceiverAllocator();
const ZvxAllocator* zvxDynNullAllocator();

/// The receiver record when both thread-check hooks are installed and the second
/// answers true while the first answers false; else the general record.
const ZvxAllocator* zvxDynDefaultAllocator();
/// Installs the two thread-check hooks (NULL removes them).
void zvxDynSetThreadHooks(int (*first)(), int (*second)());
