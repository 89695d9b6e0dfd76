// Named memory pools: the interface every program allocates through.
//
// A pool is a named heap from which records are taken and which is released whole.
// All calls go through one process-wide table of slots (`PoolOps`) that points at one
// of two implementations (PRIMARY: pool blocks carved from operating-system memory;
// ALTERNATE: one heap block per record) and at the no-pool allocator. A scheme decides
// how far pools are used:
//   0 SESSION_POOLMEM_SCHEME    pools on; the common_* hooks draw from "session pool";
//   1 NOSESSION_POOLMEM_SCHEME  pools on; the common_* hooks are the no-pool allocator
//                               (the initial state);
//   2 NOPOOL_POOLMEM_SCHEME     pool requests go to the no-pool allocator and whole-pool
//                               releases do nothing (creation gives handle 1).
//
// Handles 0 (no pool) and 1 (pools disabled) are never dereferenced. All state is
// process-wide and belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct PoolBlock;
struct PoolRecord;
/// A pool handle: a record pointer, or 0 (no pool), or 1 (pools disabled).
using Pool = PoolRecord*;

/// The handle that stands for "pools disabled".
inline Pool PoolDisabledHandle() { return reinterpret_cast<Pool>(uintptr_t{1}); }
/// 1 for a handle that is a record (neither 0 nor 1).
inline bool PoolIsReal(Pool p) { return reinterpret_cast<uintptr_t>(p) > 1; }

/// Pool block header: four pointer-sized words ahead of the payload.
struct PoolBlock {
    void* reserved;    // not used
    PoolBlock* next;   // next block in whichever list holds the block
    size_t size;       // bytes of the block, header included
    size_t wholeSize;  // size when taken whole from the system; 0 for a subblock
};

/// The pool record. The fields up to `kind` that the interface reads (name, next,
/// spare, owner, serial, kind) are shared by both implementations; ALTERNATE keeps its
/// list of allocations in `blocks` and leaves the PRIMARY-only fields zero.
struct PoolRecord {
    char name[40];                       // at most 39 characters and a NUL
    PoolRecord* next;                    // list of all pools; record-slab free link
    PoolBlock* blocks;                   // blocks in use, newest first
    PoolBlock* freeBlocks;               // unused pieces of the pool's blocks
    char* bumpNext;                      // next free byte of the bump area
    size_t bumpLeft;                     // bytes left in the bump area
    char* gapByte;                       // first byte of the last alignment gap, or NULL
    size_t bumped;                       // bytes skipped for alignment
    PoolRecord* spare;                   // spare-blocks companion
    void (*releaseRecord)(PoolRecord*);  // frees this record
    PoolRecord* owner;                   // main pool of a pool with a companion
    uint64_t serial;                     // creation count
    size_t inUse;                        // bytes in chunks handed out
    size_t osBytes;                      // bytes taken fresh from the system
    size_t nofree;                       // bytes counted for the bump area
    uintptr_t* overflow;                 // free chunks (chunk header addresses)
    int32_t kind;                        // label given at creation
};

/// Creation flags.
inline constexpr int kPoolFlagSpare = 1;       // make a "%s(spareblocks)" companion
inline constexpr int kPoolFlagHeapRecord = 2;  // record from the general-purpose heap
/// Kind of a spare-blocks companion and of the spare-blocks pool.
inline constexpr int kPoolKindSpare = 38;

/// Schemes.
inline constexpr int SESSION_POOLMEM_SCHEME = 0;
inline constexpr int NOSESSION_POOLMEM_SCHEME = 1;
inline constexpr int NOPOOL_POOLMEM_SCHEME = 2;

/// Trace hooks: allocation (block, size, pool), free (block, pool), destroy (pool).
using PoolAllocHookFn = void (*)(void* block, size_t size, Pool pool);
using PoolFreeHookFn = void (*)(void* block, Pool pool);
using PoolDestroyHookFn = void (*)(Pool pool);

/// One entry of the block layer's table of stretches (see osmem.h).
struct PoolBlockMapEntry {
    uint64_t address;
    uint64_t size;
    uint64_t unused;
    uint64_t flags;
    uint64_t owner;
};

/// The operation slots. Every pool and hook allocation goes through them.
struct PoolOpsTable {
    Pool (*create)(const char* name, int flags, int kind);
    void (*destroy)(Pool* pool);
    void (*reset)(Pool pool);
    void* (*alloc)(Pool pool, size_t size);
    void* (*allocZeroed)(Pool pool, size_t size);
    void* (*allocCopy)(Pool pool, size_t size, size_t copyLength, const void* source);
    void* (*realloc)(Pool pool, void* block, size_t size);
    void* (*reallocZeroed)(Pool pool, void* block, size_t size);
    char* (*strdup)(Pool pool, const char* text);
    char* (*strdupZeroed)(Pool pool, const char* text);
    void (*free)(Pool pool, void* block);
    uint64_t (*query)(Pool pool, void* block, int what);
    void (*report)(Pool pool, int level, const char** text);
    void (*summary)(Pool pool, uint64_t* held, uint64_t* available);
    void (*trim)(Pool pool);
    void (*blockMap)(PoolBlockMapEntry** table, int* count, int* reserved);
    void* (*reserveAt)(PoolBlockMapEntry* table, int count, int reserved, int fd, uint32_t offsetLow,
                       uint32_t offsetHigh);
    int (*releaseAll)();
    void* (*nopool_malloc)(size_t size);
    void* (*nopool_realloc)(void* block, size_t size);
    void (*nopool_free)(void* block);
    char* (*nopool_strdup)(const char* text);
};

/// The slots in force.
extern PoolOpsTable PoolOps;

/// The library-wide allocation hooks: the no-pool allocator, or the session pool under
/// SESSION_POOLMEM_SCHEME. Blocks from common_malloc are cleared.
extern void* (*common_malloc)(size_t size);
extern void* (*common_realloc)(void* block, size_t size);
extern void (*common_free)(void* block);
extern char* (*common_strdup)(const char* text);

/// The trace hooks in force (NULL: none).
extern PoolAllocHookFn PoolAllocHook;
extern PoolFreeHookFn PoolFreeHook;
extern PoolDestroyHookFn PoolDestroyHook;

/// Scheme listener: (application name, address of total_mem, addresses of the three
/// hooks) → int. Set by nothing in this system.
using PoolSchemeListenerFn = int (*)(const char* app, uint64_t* totalMem, PoolAllocHookFn* allocHook,
                                     PoolFreeHookFn* freeHook, PoolDestroyHookFn* destroyHook);
extern PoolSchemeListenerFn PoolSchemeListener;

// ---------------------------------------------------------------------------------------
// Set-up and state
// ---------------------------------------------------------------------------------------

/// Installs a scheme and the hooks; fixes the implementation on the first call (from
/// QZT_POOLMEM_IMPLEMENTATION: "PRIMARY" or "ALTERNATE"). Returns the listener's
/// result, 0 without one.
int PoolSetScheme(int scheme, const char* app, PoolAllocHookFn allocHook, PoolFreeHookFn freeHook,
                  PoolDestroyHookFn destroyHook);
/// The current scheme; its name, description and the memory-debugging switch through
/// the pointers that are not NULL.
int PoolSchemeInfo(const char** name, const char** description, int* memDebug);
/// 0 for PRIMARY, 1 for ALTERNATE.
int PoolImplementationId();
/// 1 once PoolSetScheme has fixed the implementation.
int PoolImplementationFixed();
/// The recorded application name (initially "library").
const char* PoolApplicationName();

// ---------------------------------------------------------------------------------------
// Pools
// ---------------------------------------------------------------------------------------

/// A new pool linked at the head of the list of all pools; 0 on failure, 1 when pools
/// are disabled.
Pool PoolCreate(const char* name, int kind);
/// The same with a spare-blocks companion, linked just ahead of the pool.
Pool PoolCreateWithSpare(const char* name, int kind);
/// Unlinks and frees the pool (and companion) and stores 0; nothing for 0 or 1.
void PoolDestroy(Pool* pool);
/// The pool's kind; 0 for handles 0 and 1.
int PoolKind(Pool pool);
/// The newest pool of that name (case-sensitive), else 0.
Pool PoolFind(const char* name);
/// The pool's name; "Invalid Pool ID" for 0, "Pools disabled in this application" for 1.
const char* PoolName(Pool pool);
/// A cleared block of size bytes that can be freed on its own; NULL for size 0.
void* PoolAlloc(Pool pool, size_t size);
/// Gives a block back to its pool.
void PoolFree(Pool pool, void* block);
/// Resizes a block (new bytes cleared, except under NOPOOL_POOLMEM_SCHEME).
void* PoolRealloc(Pool pool, void* block, size_t size);
/// Bytes the pool holds; 0 for handles 0 and 1.
uint64_t PoolBytesHeld(Pool pool);
/// The block's usable size.
uint64_t PoolBlockSize(Pool pool, void* block);

// ---------------------------------------------------------------------------------------
// List of all pools (newest first)
// ---------------------------------------------------------------------------------------

/// The head of the list.
Pool PoolListHead();
/// Links a real pool at the head.
void PoolListLink(Pool pool);
/// Removes the pool when it is listed and clears its next in any case.
void PoolListUnlink(Pool pool);
/// A cursor cell (from the no-pool allocator) holding the head; read the current pool
/// from it until it holds NULL.
Pool* PoolListBegin();
void PoolListNext(Pool* cursor);
void PoolListEnd(Pool* cursor);

// ---------------------------------------------------------------------------------------
// Block-layer snapshot
// ---------------------------------------------------------------------------------------

/// The implementation's table of stretches; outputs untouched when it has none.
void PoolBlockMap(PoolBlockMapEntry** table, int* count, int* reserved);
/// Re-creates stretches at their addresses (see osmem_reserve_at); NULL on success,
/// the failing entry's address, or (void*)-1 when the implementation has none.
void* PoolReserveAt(PoolBlockMapEntry* table, int count, int reserved, int fd, uint32_t offsetLow,
                    uint32_t offsetHigh);
/// Forgets every pool and gives all block-layer memory back: 0 or -1.
int PoolReleaseAll();

// ---------------------------------------------------------------------------------------
// Services for the implementations
// ---------------------------------------------------------------------------------------

/// Passes result through; reports failure 4 (exit status 9) when it is NULL for a
/// non-zero size.
void* PoolCheckAlloc(void* result, size_t size);
/// The memory page size, asked once; PoolPageSizeNow asks every time.
size_t PoolPageSize();
size_t PoolPageSizeNow();
/// 1 when TEST_BADMAP is defined (even empty); a yes is remembered.
int PoolTestBadMap();

// ---------------------------------------------------------------------------------------
// Session pool (the common_* hooks under SESSION_POOLMEM_SCHEME)
// ---------------------------------------------------------------------------------------

void* SessionPoolAlloc(size_t size);
void SessionPoolFree(void* block);
void* SessionPoolRealloc(void* block, size_t size);
char* SessionPoolStrdup(const char* text);
void SessionPoolEnsure();
Pool SessionPoolGet();

/// Restores the start-up state for tests: forgets every pool and all block-layer
/// memory, PRIMARY not fixed, NOSESSION_POOLMEM_SCHEME, no hooks, name "library".
void PoolResetForTests();
