// Operating-system memory for the primary pool implementation.
//
// Reserves large stretches (16 MiB and up) from the system, keeps one record per
// stretch in address order and hands out pieces of the latest stretch of each owner.
// Counts the bytes requested, keeps their peak, and warns once (message 3391) when the
// requested total in whole MB passes p + p/2 of the physical memory p. Stretches can
// be described as a table and re-created later at the same addresses, fresh or as a
// copy-on-write view of a file. Pieces are never given back one by one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/pool.h"

/// One record per stretch. Flag bit 0: a view of a file; bit 1: closed for carving.
struct mem_block {
    mem_block* next;  // next record, ascending address
    char* address;    // start of the stretch
    size_t size;      // bytes of the stretch
    size_t unused;    // bytes not yet handed out
    uint64_t flags;
    Pool owner;      // the pool whose memory this is, or NULL for shared memory
    char* nextFree;  // where the next piece starts
};

inline constexpr size_t kOsmemBase = 16u << 20;       // smallest stretch
inline constexpr size_t kOsmemRound = 4u << 20;       // rounding of large stretches
inline constexpr size_t kOsmemMergeLimit = 1u << 30;  // largest joined table entry
inline constexpr size_t kOsmemMergeRoom = 131072;     // room that stops joining
inline constexpr size_t kOsmemAlign = 16;             // pieces keep malloc's alignment

/// size bytes (rounded up to 16) for owner, or NULL when the system has none. Where
/// zeroed is given it tells whether the bytes are known to be zero (never handed out
/// before, in a stretch reserved fresh rather than mapped from a file).
void* osmem_alloc(size_t size, Pool owner, bool* zeroed = nullptr);
/// Gives back every stretch of owner: 0, -1 when unreserving failed, -2 when unmapping
/// a file view failed (the failing record and the rest stay).
int osmem_free_owner(Pool owner);
/// Gives back every stretch and empties the layer: 0, or -1 after a reported failure.
int osmem_release_all();
/// A new table of the stretches (adjacent ones joined); NULL and 0 with none. The
/// table comes from the general-purpose heap and belongs to the caller (free()).
void osmem_block_map(PoolBlockMapEntry** table, int* count, int* reserved);
/// Re-creates the table's stretches at their addresses on an empty layer: fd -1
/// reserves fresh memory, else maps the file copy-on-write from the 64-bit offset
/// (high and low words, page-aligned). NULL, or the address of the failing entry.
void* osmem_reserve_at(PoolBlockMapEntry* table, int count, int reserved, int fd, uint32_t offsetLow,
                       uint32_t offsetHigh);
/// The first record and the number of records.
mem_block* osmem_blocks_head();
int osmem_blocks_count();
/// Sums of size and unused over all records, and the peak requested total.
void osmem_totals(uint64_t* size, uint64_t* unused, uint64_t* peak);
/// The bytes requested now (stretches reserved by osmem_alloc, less those released).
uint64_t osmem_requested();
/// 1 when address lies inside a recorded stretch.
int osmem_contains(const void* address);
/// Physical memory in MB (rounded to nearest); the cached form asks once (a 0 is
/// asked again).
uint64_t osmem_physical_mbytes();
uint64_t osmem_physical_mbytes_cached();
/// Size of the stretch reserved for a request of n bytes.
size_t osmem_chunk_size(size_t n);

/// Forgets every stretch without giving it back, and the peak, the warning and the
/// cached physical size, for tests that replaced the system calls.
void osmem_reset_for_tests();
