// Primary pool implementation: pool records, pool blocks, spare blocks and the bump
// area. Records that can be freed one by one are chunks (pool_chunks.cpp).
#include "base/pool_primary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/nopool.h"
#include "base/osmem.h"
#include "base/pool_impl.h"

// Serves pool memory from blocks taken from the system and recycles them through spare pools.
// PrimaryAllocZeroed cuts small requests from a moving bump area and gives large ones their own
// block; both use PoolBlockGet, which tries the pool's free pieces, then spare blocks, then
// osmem_alloc. Reset hands whole blocks to a spare pool, as does destroy for a pool without an
// owner; with an owner, destroy frees its system memory in one call. A wholeSize of 0 marks a
// piece cut from another block, and such pieces must leave the list before whole blocks are
// released.
uint64_t total_mem = 0;

namespace {

Pool g_spare_pool = nullptr;  // "spare blocks pool", made on first need
uint64_t g_serial = 0;
// Unused pool records, chained through their own next fields.
PoolRecord* g_free_records = nullptr;

// Requests this large cannot be met with their overhead added; they fail like an
// exhausted allocation.
constexpr size_t kPoolLargest = size_t{1} << 60;

// Works by division, so the step need not be a power of two: round_up(13, 8) is 20 / 8 * 8 = 16.
// The sum n + to - 1 must not overflow.
size_t round_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

char* payload(PoolBlock* b) { return reinterpret_cast<char*>(b) + kPoolBlockHeader; }

void push(PoolBlock** list, PoolBlock* b)
{
    b->next = *list;
    *list = b;
}

void heap_record_release(PoolRecord* r) { free(r); }

void set_name(PoolRecord* r, const char* name) { snprintf(r->name, sizeof r->name, "%s", name ? name : ""); }

// A pool with a companion looks only there, so blocks of the shared spare pool do not mix with
// memory that is freed by owner.
Pool spare_source(Pool pool) { return pool->spare ? pool->spare : g_spare_pool; }

}  // namespace

// Both sizes include the block header. The block nearest to want, above or below, is unlinked and
// returned: for want 100 and least 50, sizes 130 and 80 are 30 and 20 away, so 80 wins unless
// kPoolNearEnough ends the search sooner.
PoolBlock* PoolBlockBestFit(Pool pool, size_t want, size_t least, PoolBlock** list)
{
    PoolBlock** best = nullptr;
    size_t bestDistance = SIZE_MAX;
    for (PoolBlock** link = list; *link; link = &(*link)->next) {
        PoolBlock* b = *link;
        if (b->size < least)
            continue;
        size_t d = b->size > want ? b->size - want : want - b->size;
        if (d < bestDistance) {
            best = link;
            bestDistance = d;
            if (d < kPoolNearEnough)
                break;
        }
    }
    if (!best)
        return nullptr;
    PoolBlock* b = *best;
    *best = b->next;
    b->next = nullptr;
    if (b->size > want) {
        // The pad puts the rest on a piece boundary, and the block is split only if kPoolMinBlock
        // bytes remain beyond it. The rest joins the requesting pool's free list even when the
        // block came from a spare list. The block keeps its wholeSize, so release can restore its
        // full extent.
        size_t pad = round_up(want, kPoolPieceAlign) - want;
        if (b->size - want >= pad + kPoolMinBlock) {
            auto* rest = reinterpret_cast<PoolBlock*>(reinterpret_cast<char*>(b) + want + pad);
            rest->reserved = nullptr;
            rest->size = b->size - want - pad;
            rest->wholeSize = 0;
            push(&pool->freeBlocks, rest);
            b->size = want + pad;
        }
    }
    return b;
}

PoolBlock* PoolBlockGet(Pool pool, size_t want, size_t least, int fresh, bool* zeroed)
{
    bool zeroFill = false;
    if (!zeroed)
        zeroed = &zeroFill;
    *zeroed = false;
    // This test comes before the header is added, since that sum could wrap for sizes near
    // SIZE_MAX.
    if (want > kPoolLargest || least > kPoolLargest) {
        PoolCheckAlloc(nullptr, want);
        return nullptr;
    }
    const size_t size = std::max(want, kPoolMinPayload) + kPoolBlockHeader;
    const size_t smallest = std::max(least, kPoolMinPayload) + kPoolBlockHeader;
    // Recycled blocks may hold old data, so they leave the zeroed result false; only osmem_alloc
    // is given the chance to set it.
    if (!fresh) {
        PoolBlock* b = nullptr;
        if (pool->freeBlocks)
            b = PoolBlockBestFit(pool, size, smallest, &pool->freeBlocks);
        Pool source = spare_source(pool);
        if (!b && source && source->blocks)
            b = PoolBlockBestFit(pool, size, smallest, &source->blocks);
        if (b)
            return b;
    }
    // The system is asked for the full want, not for least. A caller that can do with less has to
    // retry with a smaller want, as PrimaryAllocZeroed does.
    auto* b = static_cast<PoolBlock*>(PoolCheckAlloc(osmem_alloc(size, pool->owner, zeroed), size));
    if (b) {
        b->reserved = nullptr;
        b->next = nullptr;
        b->size = b->wholeSize = size;
        pool->osBytes += size;
        total_mem += size;
    }
    return b;
}

void PoolBlockKeepRest(Pool pool, char* address, size_t length)
{
    if (!address)
        return;
    // Saves the unused tail of a bump area. The tail's start may be unaligned, so the pad is taken
    // off first; a tail shorter than pad + kPoolMinBlock is not listed and waits for its block to
    // be released.
    size_t pad = round_up(reinterpret_cast<uintptr_t>(address), kPoolPieceAlign) -
                 reinterpret_cast<uintptr_t>(address);
    if (length >= pad + kPoolMinBlock) {
        auto* rest = reinterpret_cast<PoolBlock*>(address + pad);
        rest->reserved = nullptr;
        rest->size = length - pad;
        rest->wholeSize = 0;
        push(&pool->freeBlocks, rest);
    }
}

PoolBlock* PoolBlockRelease(Pool pool, PoolBlock* block)
{
    // Read first because push overwrites the link; callers walk their list by the returned
    // pointer.
    PoolBlock* next = block->next;
    if (PoolMemDebugEnabled())
        memset(payload(block), kMemDebugFill, block->size - kPoolBlockHeader);
    // Takes back everything split off this block, so no list may still offer those pieces. A piece
    // with wholeSize 0 must not come here.
    block->size = block->wholeSize;
    Pool target = pool->spare;
    if (!target) {
        if (!g_spare_pool) {
            g_spare_pool = PrimaryCreate("spare blocks pool", 0, kPoolKindSpare);
            PoolListLink(g_spare_pool);
        }
        target = g_spare_pool;
    }
    if (target)
        push(&target->blocks, block);
    return next;
}

PoolRecord* PoolRecordAlloc(size_t size)
{
    size = round_up(size, kPoolPieceAlign);
    // The list stores no sizes, so every caller has to ask for the same record size.
    if (!g_free_records) {
        size_t slab = std::max(kPoolRecordSlab, size);
        auto* p = static_cast<char*>(osmem_alloc(slab, nullptr));
        if (!p)
            return nullptr;
        total_mem += slab;
        PoolRecord** link = &g_free_records;
        // Only whole records are cut: a slab of 100 bytes with records of 40 gives offsets 0 and
        // 40, and the last 20 bytes stay unused.
        for (size_t off = 0; off + size <= slab; off += size) {
            auto* r = reinterpret_cast<PoolRecord*>(p + off);
            *link = r;
            link = &r->next;
        }
        *link = nullptr;
    }
    PoolRecord* r = g_free_records;
    g_free_records = r->next;
    memset(static_cast<void*>(r), 0, size);
    return r;
}

void PoolRecordRelease(PoolRecord* record)
{
    if (!PoolIsReal(record))
        return;
    record->next = g_free_records;
    g_free_records = record;
}

void PoolRecordSlabsForget()
{
    g_free_records = nullptr;
    g_spare_pool = nullptr;  // it lived in the memory that went back to the system
}

Pool PoolSpareBlocksPool() { return g_spare_pool; }

void PoolPrimaryResetForTests()
{
    g_spare_pool = nullptr;
    g_serial = 0;
    g_free_records = nullptr;
    total_mem = 0;
}

Pool PrimaryCreate(const char* name, int flags, int kind)
{
    PoolRecord* r;
    // releaseRecord remembers where the record came from, so destroy can return it without knowing
    // the flags.
    if (flags & kPoolFlagHeapRecord) {
        r = static_cast<PoolRecord*>(calloc(1, sizeof(PoolRecord)));
        if (r)
            r->releaseRecord = heap_record_release;
    } else {
        r = PoolRecordAlloc(sizeof(PoolRecord));
        if (r)
            r->releaseRecord = PoolRecordRelease;
    }
    if (!PoolCheckAlloc(r, sizeof(PoolRecord)))
        return nullptr;
    r->serial = ++g_serial;
    set_name(r, name);
    r->kind = kind;
    // The spare bit is removed for the inner call, so the recursion stops after one level. The
    // name needs at most 39 + 13 characters and a terminator, 53 of the 64 bytes. Both records get
    // the same owner, so their system memory can be freed together. Without a companion the pool
    // is still returned, with no owner.
    if (flags & kPoolFlagSpare) {
        char spareName[64];
        snprintf(spareName, sizeof spareName, "%.39s(spareblocks)", r->name);
        Pool spare = PrimaryCreate(spareName, flags & ~kPoolFlagSpare, kPoolKindSpare);
        if (spare) {
            r->spare = spare;
            r->owner = r;
            spare->owner = r;
        }
    }
    return r;
}

void PrimaryTrim(Pool pool)
{
    if (!PoolIsReal(pool))
        return;
    // Only the links are cut; a piece's memory belongs to the block it came from and returns with
    // that block.
    for (PoolBlock** link = &pool->blocks; *link;) {
        if ((*link)->wholeSize == 0)
            *link = (*link)->next;
        else
            link = &(*link)->next;
    }
}

void PrimaryDestroy(Pool* handle)
{
    if (!handle || !PoolIsReal(*handle))
        return;
    Pool pool = *handle;
    PrimaryTrim(pool);
    // Records are not allocated under the owner, so they can still be read after its memory is
    // freed. The std::min calls keep total_mem from wrapping below 0.
    if (pool->owner) {
        osmem_free_owner(pool->owner);
        total_mem -= std::min<uint64_t>(total_mem, pool->osBytes);
        if (pool->spare) {
            total_mem -= std::min<uint64_t>(total_mem, pool->spare->osBytes);
            pool->spare->releaseRecord(pool->spare);
        }
        pool->releaseRecord(pool);
    } else {
        // Without an owner the blocks are kept for reuse, so total_mem does not drop.
        PoolBlock* b = pool->blocks;
        pool->blocks = nullptr;
        while (b)
            b = PoolBlockRelease(pool, b);
        pool->releaseRecord(pool);
    }
    *handle = nullptr;
}

void PrimaryReset(Pool pool)
{
    if (!PoolIsReal(pool))
        return;
    PrimaryTrim(pool);
    PoolBlock* b = pool->blocks;
    // These fields point into blocks that are about to move to a spare pool, so they must not
    // outlive the reset.
    pool->bumpNext = nullptr;
    pool->bumpLeft = 0;
    pool->blocks = nullptr;
    pool->gapByte = nullptr;
    pool->bumped = 0;
    pool->freeBlocks = nullptr;
    while (b)
        b = PoolBlockRelease(pool, b);
    pool->overflow = nullptr;
    pool->inUse = 0;
    pool->nofree = 0;
}

void* PrimaryAllocZeroed(Pool pool, size_t n)
{
    if (n == 0 || !PoolIsReal(pool))
        return nullptr;
    char* result = nullptr;
    // One byte needs no alignment, so it can fill a byte that an earlier alignment skipped; bumped
    // drops by 1 to match.
    if (n == 1 && pool->gapByte) {
        result = pool->gapByte;
        pool->gapByte = nullptr;
        --pool->bumped;
    } else if (n >= kPoolLargeBump) {
        PoolBlock* b = static_cast<PoolBlock*>(PoolCheckAlloc(PoolBlockGet(pool, n, n, 0), n));
        if (!b)
            return nullptr;
        if (b->wholeSize)
            pool->nofree += b->size;
        push(&pool->blocks, b);
        result = payload(b);
    } else {
        if (n >= 2 && n <= pool->bumpLeft) {
            // Requests of 2 to 7 bytes align to 4, larger ones to 8. If the next address ends in 1
            // and n is 4, the gap is 3: the first skipped byte is kept for a 1-byte request and
            // bumped grows by 3.
            size_t align = n < 8 ? 4 : 8;
            auto at = reinterpret_cast<uintptr_t>(pool->bumpNext);
            size_t gap = round_up(at, align) - at;
            if (gap > 0 && gap < pool->bumpLeft) {
                pool->gapByte = pool->bumpNext;
                pool->bumpNext += gap;
                pool->bumped += gap;
                pool->bumpLeft -= gap;
            } else if (gap > 0) {
                // The gap would use up the area, so the rest is written off and a new block is
                // taken below.
                pool->bumped += pool->bumpLeft;
                pool->bumpLeft = 0;
            }
        }
        if (n <= pool->bumpLeft) {
            result = pool->bumpNext;
            pool->bumpNext += n;
            pool->bumpLeft -= n;
        } else {
            if (pool->blocks)
                PoolBlockKeepRest(pool, pool->bumpNext, pool->bumpLeft);
            PoolBlock* b = nullptr;
            // Halving the wish lets a smaller block serve when a large one cannot be had, but
            // never one below n, which is also passed as least.
            for (size_t s = kPoolBumpPayload; n <= s && !b; s /= 2)
                b = PoolBlockGet(pool, s, n, 0);
            if (!b)
                return nullptr;
            result = payload(b);
            pool->bumpNext = result + n;
            pool->bumpLeft = b->size - n - kPoolBlockHeader;
            if (b->wholeSize)
                pool->nofree += b->size;
            push(&pool->blocks, b);
        }
    }
    // Needed because recycled blocks are not clean.
    memset(result, 0, n);
    return result;
}

char* PrimaryStrdupZeroed(Pool pool, const char* text)
{
    if (!text)
        return nullptr;
    size_t n = strlen(text) + 1;
    auto* copy = static_cast<char*>(PrimaryAllocZeroed(pool, n));
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

uint64_t PrimaryQuery(Pool pool, void* block, int what)
{
    if (!PoolIsReal(pool) || reinterpret_cast<uintptr_t>(pool) == UINTPTR_MAX || what < 0 || what > 4)
        return 0;
    if (what == 0) {
        uint64_t sum = 0;
        for (PoolBlock* b = pool->blocks; b; b = b->next)
            sum += b->size;
        for (PoolBlock* b = pool->freeBlocks; b; b = b->next)
            sum += b->size;
        return sum;
    }
    if (what == 1)
        return pool->nofree;
    // Codes 2 to 4 concern a single block and are answered by the chunk code.
    return PrimaryChunkQuery(pool, block, what);
}

void PrimarySummary(Pool pool, uint64_t* held, uint64_t* available)
{
    uint64_t h = 0, a = 0;
    if (PoolIsReal(pool)) {
        for (PoolBlock* b = pool->blocks; b; b = b->next)
            h += b->size;
        for (PoolBlock* b = pool->freeBlocks; b; b = b->next)
            a += b->size;
        // The first word of an overflow entry holds its size with flag bits, which are masked off
        // before adding; the second is the address of the next entry.
        for (auto* c = pool->overflow; c; c = reinterpret_cast<uintptr_t*>(c[1]))
            a += c[0] & ~kChunkFlags;
    }
    if (held)
        *held = h;
    if (available)
        *available = a;
}
