// General-purpose heap for memory that belongs to no pool.
//
// Most modules allocate through these four hooks instead of the runtime library so that
// memory debugging and allocation counting can be switched on in one place. Blocks from
// nopool_malloc are always cleared; a failed allocation is reported (out of memory,
// exit status 9) and, when the report does not end the process, gives NULL.
//
// Memory debugging (environment variable QZT_ENABLE_MEMORY_DEBUG set and not empty,
// read once per run) puts a header before every block that proves where it came from,
// counts the bytes outstanding and overwrites freed memory with 0x31. A block whose
// header is wrong is reported (failure 5, exit status 9) and never released.
#pragma once

#include <cstddef>
#include <cstdint>

/// Returns a cleared block of size bytes, or NULL after a reported failure.
void* nopool_malloc(size_t size);
/// Resizes block (NULL: a new block); old contents kept, new bytes not cleared.
/// NULL after a reported failure (the old block then stays valid).
void* nopool_realloc(void* block, size_t size);
/// Releases a block from nopool_malloc/nopool_realloc/nopool_strdup; NULL is allowed.
void nopool_free(void* block);
/// Returns a copy of text (with its NUL) from nopool_malloc; NULL for a NULL text.
char* nopool_strdup(const char* text);

// ---------------------------------------------------------------------------------------
// Memory debugging
// ---------------------------------------------------------------------------------------

/// The magic number that opens the header of a debugged block.
constexpr uint64_t kMemDebugMagic = 0x5231961;

/// The header of a debugged block: the magic number, then the size of the whole
/// allocation including the header. Two 64-bit words, so that blocks keep the heap's
/// 16-byte alignment (a 10-byte request takes 26 bytes).
struct MemDebugHeader {
    uint64_t magic;
    uint64_t size;
};
constexpr size_t kMemDebugHeaderSize = sizeof(MemDebugHeader);
static_assert(kMemDebugHeaderSize == 16);

/// The fill byte written over a debugged block when it is freed.
constexpr unsigned char kMemDebugFill = 0x31;

/// 1 when memory debugging is on (decided at the first query, then fixed), else 0.
int PoolMemDebugEnabled();

/// Writes the header at raw (size includes the header), counts the size as outstanding
/// and returns the caller's block after the header.
void* MemDebugWrap(void* raw, size_t size);

/// Checks the header before block: when it is valid, takes its size off the counters,
/// fills the allocation with 0x31 when fill is 1, and returns the raw start. When it is
/// not, reports failure 5 ("NULL or invalid pointer detected") and returns NULL.
void* MemDebugUnwrap(void* block, int fill);

/// Bytes of debugged blocks outstanding (headers included).
int64_t NoPoolTotal();
/// The same, kept only while the folder switch is on (no part of this system turns it on).
int64_t NoPoolFolder();
/// Bytes requested from the IDL pool while the folder switch is on.
int64_t IdlPoolFolder();
/// Adds to IdlPoolFolder while the folder switch is on (for the IDL pool).
void IdlPoolFolderAdd(int64_t bytes);

/// Writes the call and byte counts to the transcript: "DEBUG MEMORY RECLAIM: malloc (num
/// = %ld, size = %ld), free (num = %ld), realloc (num = %ld, size = %ld)\n".
void NoPoolReclaimStats();

/// Forgets the switch decision and zeroes every counter, for tests. Only safe while no
/// debugged block is outstanding.
void NoPoolResetForTests();

// ---------------------------------------------------------------------------------------
// String arrays
// ---------------------------------------------------------------------------------------

/// A new array of count copies of the texts (NULL stays NULL); NULL when memory runs out.
char** NoPoolStrArrayDup(int count, char* const* texts);
/// Frees the count texts and then the array.
void NoPoolStrArrayFree(int count, char** texts);
