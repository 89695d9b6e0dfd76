// Primary pool implementation: boundary-tagged chunks for records that are freed or
// resized one by one. A freed chunk merges with its free neighbours at once and goes
// to the front of the pool's free list (`overflow`). See pool_primary.h for the
// layout and the table of chunk classes.
#include <algorithm>
#include <cstring>

#include "base/nopool.h"
#include "base/pool_impl.h"
#include "base/pool_primary.h"
#include "base/report.h"

namespace {

constexpr size_t kChunkLargest = size_t{1} << 60;

size_t chunk_size(const uintptr_t* h) { return h[0] & ~kChunkFlags; }

uintptr_t* at(uintptr_t* h, size_t bytes)
{
    return reinterpret_cast<uintptr_t*>(reinterpret_cast<char*>(h) + bytes);
}

void write_footer(uintptr_t* h) { *at(h, chunk_size(h) - kPoolWord) = reinterpret_cast<uintptr_t>(h); }

uintptr_t* length_word(uintptr_t* h) { return at(h, chunk_size(h) - 2 * kPoolWord); }

char* payload_of(uintptr_t* h) { return reinterpret_cast<char*>(h + 1); }

// The usable length a caller may rely on: the stored requested length, or the whole
// capacity when none is stored.
size_t usable_length(uintptr_t* h)
{
    return (h[0] & kChunkNoLength) ? chunk_size(h) - kChunkOverhead : *length_word(h);
}

// A free chunk keeps, in word 1, the next free chunk and, in word 2, the address of the
// word that points at it.
void unlink_free(uintptr_t* h)
{
    auto* next = reinterpret_cast<uintptr_t*>(h[1]);
    auto* back = reinterpret_cast<uintptr_t*>(h[2]);
    *back = h[1];
    if (next)
        next[2] = reinterpret_cast<uintptr_t>(back);
}

void push_free(Pool pool, uintptr_t* h)
{
    uintptr_t* old = pool->overflow;
    h[1] = reinterpret_cast<uintptr_t>(old);
    h[2] = reinterpret_cast<uintptr_t>(&pool->overflow);
    if (old)
        old[2] = reinterpret_cast<uintptr_t>(&h[1]);
    pool->overflow = h;
}

bool is_free(const uintptr_t* h) { return (h[0] & (kChunkReserved | kChunkInUse)) == 0; }

// Lays a pool block out for chunks: an end-pointer word, one free chunk, and an end
// word marked as handed out so that no chunk merges across the block's ends.
uintptr_t* lay_out(PoolBlock* b)
{
    auto* base = reinterpret_cast<char*>(b) + kPoolBlockHeader;
    size_t span = (b->size - kChunkBlockExtra) / kPoolPieceAlign * kPoolPieceAlign;
    auto* endPtr = reinterpret_cast<uintptr_t*>(base);
    auto* first = endPtr + 1;
    uintptr_t* end = at(first, span);
    *end = kChunkInUse;
    *endPtr = reinterpret_cast<uintptr_t>(end);
    first[0] = span;
    write_footer(first);
    return first;
}

void mark_length(uintptr_t* h, size_t n)
{
    if (PoolChunkKeepsLength(chunk_size(h), n)) {
        h[0] &= ~kChunkNoLength;
        *length_word(h) = n;
    } else {
        h[0] |= kChunkNoLength;
    }
}

void report_bad_pointer() { report_failure(5, 0, 9, "NULL or invalid pointer detected\n"); }

// A fresh chunk for n bytes with its usable part (or the n stored bytes) cleared.
void* alloc_cleared(Pool pool, size_t n) { return PrimaryAllocCopy(pool, n, 0, nullptr); }

}  // namespace

size_t PoolChunkSizeFor(size_t n)
{
    size_t a = std::max(n + kChunkOverhead, kChunkMin);
    size_t to = a < 64 ? 16 : a < 256 ? 64 : 256;
    return (a + to - 1) / to * to;
}

bool PoolChunkKeepsLength(size_t size, size_t n) { return size >= 64 && size > n + kChunkOverhead + 16; }

void PoolChunkFree(Pool pool, uintptr_t* h)
{
    h[0] &= ~kChunkFlags;
    size_t size = h[0];
    uintptr_t* next = at(h, size);
    if (is_free(next)) {
        unlink_free(next);
        size += chunk_size(next);
    }
    auto* prev = reinterpret_cast<uintptr_t*>(h[-1]);
    if (is_free(prev)) {
        unlink_free(prev);
        size += chunk_size(prev);
        h = prev;
    }
    h[0] = size;
    write_footer(h);
    push_free(pool, h);
}

uintptr_t* PoolChunkAlloc(Pool pool, size_t size, bool* zeroed)
{
    bool zeroFill = false;
    if (!zeroed)
        zeroed = &zeroFill;
    *zeroed = false;
    uintptr_t* h = pool->overflow;
    while (h && chunk_size(h) < size)
        h = reinterpret_cast<uintptr_t*>(h[1]);
    if (h) {
        unlink_free(h);
    } else {
        size_t c = size > kPoolBumpBlock ? size + 65536 : std::max(kPoolBumpPayload, size + 2 * kPoolWord);
        bool fresh = false;
        PoolBlock* b = PoolBlockGet(pool, c, c, 0, &fresh);
        if (!b)
            return nullptr;
        b->next = pool->blocks;
        pool->blocks = b;
        h = lay_out(b);
        if (chunk_size(h) < size)  // a spare block cut short by its alignment
            return nullptr;
        // Laying out wrote only the chunk's ends; the split below and the length mark
        // write past the payload.
        *zeroed = fresh;
    }
    uintptr_t* rest = nullptr;
    if (chunk_size(h) > size + kChunkSplitSlack) {
        rest = at(h, size);
        rest[0] = chunk_size(h) - size;
        write_footer(rest);
        h[0] = size;
    }
    // Marked as handed out before the rest is freed, so that the rest cannot merge
    // back into it.
    h[0] = chunk_size(h) | kChunkInUse;
    write_footer(h);
    if (rest)
        PoolChunkFree(pool, rest);
    return h;
}

uintptr_t* PoolCheckPointer(Pool /*pool*/, void* block)
{
    if (!block)
        return nullptr;
    auto* h = reinterpret_cast<uintptr_t*>(block) - 1;
    if ((h[0] & kChunkInUse) && chunk_size(h) >= kChunkMin &&
        *at(h, chunk_size(h) - kPoolWord) == reinterpret_cast<uintptr_t>(h))
        return h;
    report_bad_pointer();
    return nullptr;
}

namespace {

// A chunk for n bytes; zeroed tells whether its usable part is known to be zero.
char* alloc_chunk(Pool pool, size_t n, bool* zeroed)
{
    *zeroed = false;
    if (n == 0 || !PoolIsReal(pool))
        return nullptr;
    if (n > kChunkLargest) {
        PoolCheckAlloc(nullptr, n);
        return nullptr;
    }
    size_t size = PoolChunkSizeFor(n);
    auto* h = static_cast<uintptr_t*>(PoolCheckAlloc(PoolChunkAlloc(pool, size, zeroed), size));
    if (!h)
        return nullptr;
    pool->inUse += chunk_size(h);
    mark_length(h, n);
    return payload_of(h);
}

}  // namespace

void* PrimaryAlloc(Pool pool, size_t n)
{
    bool zeroed = false;
    return alloc_chunk(pool, n, &zeroed);
}

// Clearing memory that is still the system's zero fill would only touch its pages.
void* PrimaryAllocCopy(Pool pool, size_t n, size_t copyLength, const void* source)
{
    bool zeroed = false;
    char* p = alloc_chunk(pool, n, &zeroed);
    if (!p)
        return nullptr;
    copyLength = std::min(copyLength, n);
    if (source && copyLength)
        memcpy(p, source, copyLength);
    else
        copyLength = 0;
    size_t end = usable_length(reinterpret_cast<uintptr_t*>(p) - 1);
    if (end > copyLength && !zeroed)
        memset(p + copyLength, 0, end - copyLength);
    return p;
}

void PrimaryFree(Pool pool, void* block)
{
    if (!PoolIsReal(pool))
        return;
    uintptr_t* h = PoolCheckPointer(pool, block);
    if (!h)
        return;
    pool->inUse -= std::min(pool->inUse, chunk_size(h));
    if (PoolMemDebugEnabled())
        memset(block, kMemDebugFill, usable_length(h));
    PoolChunkFree(pool, h);
}

void* PrimaryRealloc(Pool pool, void* block, size_t n)
{
    if (n == 0) {
        PrimaryFree(pool, block);
        return nullptr;
    }
    uintptr_t* h = PoolCheckPointer(pool, block);
    if (!h) {
        if (block)
            msgExit(9);
        return PrimaryAlloc(pool, n);
    }
    size_t size = chunk_size(h);
    size_t capacity = size - kChunkOverhead;
    if (n <= capacity) {
        if (size >= 64)
            mark_length(h, n);
        return block;
    }
    void* q = PrimaryAlloc(pool, n);
    if (!q)
        return nullptr;
    memcpy(q, block, capacity);
    PrimaryFree(pool, block);
    return q;
}

void* PrimaryReallocZeroed(Pool pool, void* block, size_t n)
{
    if (n == 0) {
        PrimaryFree(pool, block);
        return nullptr;
    }
    uintptr_t* h = PoolCheckPointer(pool, block);
    if (!h) {
        if (block)
            msgExit(9);
        return alloc_cleared(pool, n);
    }
    size_t size = chunk_size(h);
    size_t capacity = size - kChunkOverhead;
    auto* p = static_cast<char*>(block);
    if (size < 64) {
        if (n <= capacity)
            return block;
        void* q = PrimaryAllocCopy(pool, n, capacity, block);
        if (q)
            PrimaryFree(pool, block);
        return q;
    }
    size_t old = usable_length(h);
    if (n <= old) {
        if (PoolChunkKeepsLength(size, n))
            mark_length(h, n);
        return block;
    }
    if (n > capacity) {
        void* q = PrimaryAllocCopy(pool, n, old, block);
        if (q)
            PrimaryFree(pool, block);
        return q;
    }
    if (PoolChunkKeepsLength(size, n)) {
        memset(p + old, 0, n - old);
        mark_length(h, n);
    } else {
        memset(p + old, 0, capacity - old);
        h[0] |= kChunkNoLength;
    }
    return block;
}

char* PrimaryStrdup(Pool pool, const char* text)
{
    if (!text)
        return nullptr;
    size_t n = strlen(text) + 1;
    auto* copy = static_cast<char*>(PrimaryAlloc(pool, n));
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

uint64_t PrimaryChunkQuery(Pool pool, void* block, int what)
{
    uintptr_t* h = PoolCheckPointer(pool, block);
    if (!h)
        return 0;
    if (what == 2)
        return usable_length(h);
    return chunk_size(h) - kChunkOverhead;
}
