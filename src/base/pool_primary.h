// The primary pool implementation's layout: figures, pool blocks and chunks.
//
// Every word that the layout keeps (block header, chunk header and footer, chunk links,
// requested lengths) is pointer-sized, so the figures below follow from an 8-byte word:
//
//   pool block header                  4 words = 32 bytes
//   bump block                         131072 bytes, payload 131040
//   large bump request                 131040 / 8 = 16380 bytes or more (fresh block
//                                      of n + 32 bytes)
//   smallest pool block                1024 + 32 = 1056 bytes
//   best-fit near-enough distance      under 256 bytes
//   block pieces, stretches            start on multiples of 16
//   chunk overhead                     header + footer = 16 bytes; smallest chunk 32
//                                      (header, two free-list links, footer)
//   chunk block                        header 32 + end pointer 8 + first chunk + end
//                                      word 8: first chunk = block size - 48
//   chunk block size                   max(131072 - 32, c + 16) of payload for a chunk
//                                      of c bytes; c + 65536 when c > 131072
//   split rest                         a free chunk is cut when it exceeds the request
//                                      by more than 32 bytes
//   requested length stored            chunk >= 64 bytes and chunk > n + 32
//   report overhead                    32 per pool block + 16 per free chunk
//
// Chunk classes: a = n + 16 (at least 32), rounded up to 16 below 64, to 64 below
// 256, to 256 from 256 on:
//
//   request n      chunk   usable
//   1 - 16           32      16
//   17 - 32          48      32
//   33 - 48          64      48
//   49 - 112        128     112
//   113 - 176       192     176
//   177 - 240       256     240
//   241 - 496       512     496
//
// Totals (total_mem, osBytes, inUse, nofree) are 64-bit; the report's "unaccounted"
// figure wraps modulo 2^64.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/pool.h"

inline constexpr size_t kPoolWord = sizeof(uintptr_t);
inline constexpr size_t kPoolBlockHeader = sizeof(PoolBlock);
inline constexpr size_t kPoolBumpBlock = 131072;
inline constexpr size_t kPoolBumpPayload = kPoolBumpBlock - kPoolBlockHeader;
inline constexpr size_t kPoolLargeBump = kPoolBumpPayload / 8;
inline constexpr size_t kPoolMinPayload = 1024;
inline constexpr size_t kPoolMinBlock = kPoolMinPayload + kPoolBlockHeader;
inline constexpr size_t kPoolNearEnough = 256;
inline constexpr size_t kPoolPieceAlign = 16;
inline constexpr size_t kPoolRecordSlab = 131072;

inline constexpr size_t kChunkOverhead = 2 * kPoolWord;
inline constexpr size_t kChunkMin = 4 * kPoolWord;
inline constexpr size_t kChunkBlockExtra = kPoolBlockHeader + 2 * kPoolWord;
inline constexpr size_t kChunkSplitSlack = 32;
inline constexpr uintptr_t kChunkNoLength = 1;
inline constexpr uintptr_t kChunkReserved = 2;
inline constexpr uintptr_t kChunkInUse = 4;
inline constexpr uintptr_t kChunkFlags = 7;

static_assert(kPoolBlockHeader == 32);
static_assert(kPoolLargeBump == 16380);
static_assert(kPoolMinBlock == 1056);

/// The chunk size for a request of n bytes (n > 0).
size_t PoolChunkSizeFor(size_t n);
/// 1 when a chunk of size bytes keeps the requested length n in its length word.
bool PoolChunkKeepsLength(size_t size, size_t n);

/// Internal operations shared by the record and chunk halves.
/// A pool block; where zeroed is given it tells whether the block's bytes past its
/// header are known to be zero (fresh from the system).
PoolBlock* PoolBlockGet(Pool pool, size_t want, size_t least, int fresh, bool* zeroed = nullptr);
PoolBlock* PoolBlockBestFit(Pool pool, size_t want, size_t least, PoolBlock** list);
void PoolBlockKeepRest(Pool pool, char* address, size_t length);
PoolBlock* PoolBlockRelease(Pool pool, PoolBlock* block);
PoolRecord* PoolRecordAlloc(size_t size);
void PoolRecordRelease(PoolRecord* record);

/// A chunk of size bytes marked in use; where zeroed is given it tells whether the
/// chunk's payload is known to be zero (laid out in a block fresh from the system).
uintptr_t* PoolChunkAlloc(Pool pool, size_t size, bool* zeroed = nullptr);
void PoolChunkFree(Pool pool, uintptr_t* chunk);
uintptr_t* PoolCheckPointer(Pool pool, void* payload);

/// The primary implementation's entries.
Pool PrimaryCreate(const char* name, int flags, int kind);
void PrimaryDestroy(Pool* pool);
void PrimaryReset(Pool pool);
void PrimaryTrim(Pool pool);
void* PrimaryAlloc(Pool pool, size_t n);
void* PrimaryAllocZeroed(Pool pool, size_t n);
void* PrimaryAllocCopy(Pool pool, size_t n, size_t copyLength, const void* source);
void* PrimaryRealloc(Pool pool, void* block, size_t n);
void* PrimaryReallocZeroed(Pool pool, void* block, size_t n);
char* PrimaryStrdup(Pool pool, const char* text);
char* PrimaryStrdupZeroed(Pool pool, const char* text);
void PrimaryFree(Pool pool, void* block);
uint64_t PrimaryQuery(Pool pool, void* block, int what);
uint64_t PrimaryChunkQuery(Pool pool, void* block, int what);
void PrimarySummary(Pool pool, uint64_t* held, uint64_t* available);
void PrimaryReport(Pool pool, int verbose, const char** text);
