// Shared arena, buffer pools and FIFOs.
#include "zvx/writer/zvx_mpc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/pool.h"
#include "zvx/format/zvx_pools.h"

namespace {

// Provides an arena, pools of equal-sized buffers drawn from it, and a ring of handles that passes
// records to a consumer. A region arena hands out blocks by moving one offset forward, while a
// heap arena asks the generic pool for each block. Taking a buffer only reserves a table entry;
// memory is attached at the first address request and stays with the entry after release. Draining
// a FIFO can release the buffer behind a record, which puts its entry back on the pool's free
// stack. The arena must outlive the pools and FIFOs built on it.
constexpr const char* kSource = "src/ostrel/mpc";

Pool genericPool()
{
    // "mpc generic pool": kind 30, made on first request.
    static Pool p = nullptr;
    if (!p)
        p = PoolCreate("mpc generic pool", 30);
    return p;
}

// No constructor runs on the block, so T has to be a plain struct.
template <typename T>
T* newHandle()
{
    return static_cast<T*>(zvxiMalloc(sizeof(T), kSource, __LINE__));
}

// An unset or empty variable gives the default, but text without a leading number gives 0, not the
// default.
int envInt(const char* name, int dflt)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return dflt;
    return static_cast<int>(std::strtol(v, nullptr, 10));
}

}  // namespace

void mpcHandleInit(ZvxFifoHandle* h)
{
    h->record = nullptr;
    h->index = -1;
}

bool mpcHandleIsSet(const ZvxFifoHandle* h) { return h->index != -1; }

struct MpcArena {
    int32_t kind;
    unsigned char* base;
    int64_t* state;  // first word: bytes used
    size_t regionSize;
    Pool pool;
};

// regionSize counts for a region arena only; a heap arena ignores it. The first 8 bytes are
// reserved, so a region of 64 can hand out 56.
MpcArena* mpcArenaCreate(int kind, size_t regionSize)
{
    auto* a = newHandle<MpcArena>();
    if (!a)
        return nullptr;
    a->kind = kind;
    a->pool = genericPool();
    a->state = static_cast<int64_t*>(PoolAlloc(a->pool, 64));
    if (kind != MPC_HEAP_ARENA) {
        a->regionSize = regionSize;
        a->base = static_cast<unsigned char*>(PoolAlloc(a->pool, regionSize ? regionSize : 8));
        if (!a->base) {
            mpcArenaDestroy(a);
            return nullptr;
        }
        // Offset 0 means "no buffer" in the pools' entries: no block starts there.
        *a->state = 8;
    }
    return a;
}

void mpcArenaDestroy(MpcArena* a)
{
    if (!a)
        return;
    if (a->base)
        PoolFree(a->pool, a->base);
    if (a->state)
        PoolFree(a->pool, a->state);
    zvxiFree(a, kSource, __LINE__);
}

// Region blocks are never returned one by one; they go with the arena. Sizes are rounded up to 8
// to keep offsets aligned: with 8 bytes used, a request for 13 takes 16, returns base + 8 and
// leaves 24 used. A request that does not fit returns NULL and changes nothing.
void* mpcAlloc(MpcArena* a, size_t size)
{
    if (a->kind == MPC_HEAP_ARENA) {
        if (zvxiTraceLevel())
            std::fprintf(zvxiTraceStream(), "mpcAlloc %8zd %35s %5d\n", static_cast<ssize_t>(size), kSource,
                         __LINE__);
        return PoolAlloc(a->pool, size);
    }
    size_t rounded = (size + 7) & ~size_t{7};
    auto used = static_cast<size_t>(*a->state);
    if (used + rounded > a->regionSize)
        return nullptr;
    *a->state = static_cast<int64_t>(used + rounded);
    return a->base + used;
}

// Meaningful for region arenas only, with p inside the region. Offsets stay valid as plain
// numbers, which is why the pool table stores them.
int64_t mpcOffset(const MpcArena* a, const void* p) { return static_cast<const unsigned char*>(p) - a->base; }

void* mpcPointer(const MpcArena* a, int64_t offset) { return a->base + offset; }

int64_t mpcUsed(const MpcArena* a) { return *a->state; }

namespace {

struct Entry {
    int32_t owner;   // -1 none
    int64_t offset;  // 0: no buffer yet (heap arena: the pointer as a number)
    int32_t state;   // 1 held, 2 free with buffer, 3 free without
};

}  // namespace

struct MpcBufferPool {
    MpcArena* arena;
    int32_t entries;
    int32_t inUse;
    int32_t freeCount;
    Entry* table;
    int32_t* freeStack;
    int32_t bufferSize;
    int32_t ownerId;
};

MpcBufferPool* mpcBufferPoolCreate(MpcArena* arena, int32_t bufferSize, int32_t ownerId)
{
    auto* p = newHandle<MpcBufferPool>();
    if (!p)
        return nullptr;
    p->arena = arena;
    p->bufferSize = bufferSize;
    p->ownerId = ownerId;
    p->entries = 16;
    p->table = static_cast<Entry*>(zvxiMalloc(sizeof(Entry) * 16, kSource, __LINE__));
    p->freeStack = static_cast<int32_t*>(zvxiMalloc(sizeof(int32_t) * 16, kSource, __LINE__));
    for (int i = 0; i < 16; ++i) {
        p->table[i] = Entry{-1, 0, 3};
        p->freeStack[i] = 15 - i;  // the top of the stack is the last element: entry 0
    }
    p->freeCount = 16;
    return p;
}

// Reserves an entry without touching buffer memory. The return value is the number of entries in
// use, not the index, which goes into the handle.
int32_t mpcBufferTake(MpcBufferPool* p, MpcBufferHandle* h)
{
    if (p->freeCount == 0) {
        int32_t old = p->entries;
        int32_t grown = old * 2;
        auto* table =
            static_cast<Entry*>(zvxiMalloc(sizeof(Entry) * static_cast<size_t>(grown), kSource, __LINE__));
        auto* stack = static_cast<int32_t*>(
            zvxiMalloc(sizeof(int32_t) * static_cast<size_t>(grown), kSource, __LINE__));
        // Every old entry is in use when the stack is empty, so just the table is carried over and
        // the new stack lists new indexes alone. Growing from 16 to 32 leaves 16 free, and index
        // 16 is taken next. Handles survive the move because they hold an index, not an entry
        // address.
        std::memcpy(table, p->table, sizeof(Entry) * static_cast<size_t>(old));
        for (int32_t i = old; i < grown; ++i)
            table[i] = Entry{-1, 0, 3};
        // New indexes pushed so that the lowest new one is taken first.
        for (int32_t i = 0; i < grown - old; ++i)
            stack[i] = grown - 1 - i;
        zvxiFree(p->table, kSource, __LINE__);
        zvxiFree(p->freeStack, kSource, __LINE__);
        p->table = table;
        p->freeStack = stack;
        p->freeCount = grown - old;
        p->entries = grown;
    }
    int32_t index = p->freeStack[--p->freeCount];
    Entry& e = p->table[index];
    e.owner = p->ownerId;
    // State 0 is a fourth state next to the three listed at the field: taken, but with no buffer
    // attached until mpcBufferAddress is called.
    e.state = e.offset ? 1 : 0;
    ++p->inUse;
    h->pool = p;
    h->index = index;
    return p->inUse;
}

// Attaches a buffer on first use and returns the same one afterwards. The handle must come from
// mpcBufferTake and not yet be released, as its pool and index are used unchecked.
void* mpcBufferAddress(MpcBufferHandle* h)
{
    MpcBufferPool* p = h->pool;
    Entry& e = p->table[h->index];
    if (e.state == 1 || e.state == 2) {
        if (p->arena->kind == MPC_HEAP_ARENA)
            return reinterpret_cast<void*>(static_cast<intptr_t>(e.offset));
        return mpcPointer(p->arena, e.offset);
    }
    void* buf = mpcAlloc(p->arena, static_cast<size_t>(p->bufferSize));
    // The entry is left as it was, so a later call tries the allocation again.
    if (!buf)
        return nullptr;
    e.offset = p->arena->kind == MPC_HEAP_ARENA ? reinterpret_cast<intptr_t>(buf) : mpcOffset(p->arena, buf);
    e.state = 1;
    return buf;
}

// Gives the entry back but keeps its buffer for the next taker. A wrong owner or an already reset
// handle returns false and changes nothing.
bool mpcBufferRelease(MpcBufferHandle* h, int32_t expectedOwner)
{
    MpcBufferPool* p = h->pool;
    if (!p || h->index < 0)
        return false;
    Entry& e = p->table[h->index];
    if (e.owner != expectedOwner)
        return false;
    e.owner = -1;
    e.state = e.offset ? 2 : 3;
    // Pushed on top, so the entry released last is taken first and its existing buffer is reused
    // before new memory is drawn.
    p->freeStack[p->freeCount++] = h->index;
    --p->inUse;
    h->pool = nullptr;
    h->index = -1;
    return true;
}

int32_t mpcBufferPoolEntries(const MpcBufferPool* p) { return p->entries; }
int32_t mpcBufferPoolInUse(const MpcBufferPool* p) { return p->inUse; }
int32_t mpcBufferPoolFree(const MpcBufferPool* p) { return p->freeCount; }
int32_t mpcBufferEntryState(const MpcBufferPool* p, int32_t index) { return p->table[index].state; }
int32_t mpcBufferEntryOwner(const MpcBufferPool* p, int32_t index) { return p->table[index].owner; }

// Ends the pool's life as well: after the walk the table, stack and pool record are freed, so p
// must not be used again. fn sees just the free entries that own a buffer; entries still held are
// passed over.
void mpcBufferPoolWalkFree(MpcBufferPool* p, void (*fn)(void*))
{
    for (int32_t i = 0; i < p->entries; ++i) {
        Entry& e = p->table[i];
        if (e.state == 2 && fn) {
            void* buf = p->arena->kind == MPC_HEAP_ARENA
                            ? reinterpret_cast<void*>(static_cast<intptr_t>(e.offset))
                            : mpcPointer(p->arena, e.offset);
            fn(buf);
        }
    }
    zvxiFree(p->table, kSource, __LINE__);
    zvxiFree(p->freeStack, kSource, __LINE__);
    zvxiFree(p, kSource, __LINE__);
}

struct MpcFifo {
    uint32_t mode;
    int32_t actDelay;
    int32_t capacity;
    ZvxFifoHandle* ring;
    // These are running counts, not ring indexes. first - third is the number of slots waiting,
    // and third == second means nothing is left to drain.
    int64_t first, second, third;  // published, seen, drained
    int64_t consumers;
    int32_t running;
    int32_t check;
    int64_t watch1, watch2, copy;
    // A nonzero result asks mpcFifoDrain to release the buffer behind the record.
    int (*consume)(ZvxFifoHandle* slot);
};

// The environment has the last word on the mode. Threads count as disabled unless
// QZT_THREAD_DISABLE is 0, and QZT_MP_IMM_SYNC can switch immediate sync on or off against the
// caller's bit. Other bits in mode are not carried over.
MpcFifo* mpcFifoCreate(MpcArena* arena, int32_t capacity, uint32_t mode, int (*consume)(ZvxFifoHandle*))
{
    if (capacity <= 0)
        return nullptr;
    auto* f = newHandle<MpcFifo>();
    if (!f)
        return nullptr;
    uint32_t m = 0;
    if (envInt("QZT_THREAD_DISABLE", 1) != 0)
        m |= MPC_THREADS_DISABLED;
    if (envInt("QZT_MP_IMM_SYNC", (mode & MPC_IMM_SYNC) ? 1 : 0) != 0)
        m |= MPC_IMM_SYNC;
    f->mode = m;
    f->actDelay = envInt("QZT_THREAD_ACT_DELAY", 0);
    f->capacity = capacity;
    f->ring =
        static_cast<ZvxFifoHandle*>(mpcAlloc(arena, sizeof(ZvxFifoHandle) * static_cast<size_t>(capacity)));
    if (!f->ring) {
        zvxiFree(f, kSource, __LINE__);
        return nullptr;
    }
    f->consume = consume;
    mpcFifoReset(f);
    return f;
}

// Frees the FIFO record alone. The ring was cut from the arena, so in a region arena its space
// goes with the region.
void mpcFifoDestroy(MpcFifo* f)
{
    if (f)
        zvxiFree(f, kSource, __LINE__);
}

uint32_t mpcFifoMode(const MpcFifo* f) { return f->mode; }

int32_t mpcFifoActDelay(const MpcFifo* f) { return f->actDelay; }

// Forgets queued slots without calling the consumer or releasing their buffers. The check switch
// keeps its setting, while the watched values return to equal.
void mpcFifoReset(MpcFifo* f)
{
    for (int32_t i = 0; i < f->capacity; ++i)
        mpcHandleInit(&f->ring[i]);
    f->first = f->second = f->third = 0;
    f->consumers = 0;
    f->running = 0;
    f->watch1 = f->watch2 = f->copy = 0;
}

bool mpcFifoPut(MpcFifo* f, ZvxFifoHandle slot)
{
    // With capacity 4, four undrained slots make the fifth put return false; the caller has to
    // drain and try again.
    if (f->first - f->third >= f->capacity)
        return false;
    ++f->first;
    // The count is raised before it is used, so the first slot filled is index 1 (index 0 when the
    // capacity is 1). mpcFifoDrain raises third in the same way, which keeps both sides on the
    // same slot.
    f->ring[f->first % f->capacity] = slot;
    f->second = f->first;
    return true;
}

int32_t mpcFifoDrain(MpcFifo* f)
{
    int32_t drained = 0;
    // second is read again on every pass, so slots put by the consumer itself are drained in this
    // call too.
    while (f->third != f->second) {
        ++f->third;
        ZvxFifoHandle* slot = &f->ring[f->third % f->capacity];
        // The slot is copied and cleared before the consumer runs, so the consumer works on its
        // own copy and the ring place can be filled again.
        ZvxFifoHandle taken = *slot;
        mpcHandleInit(slot);
        if (f->consume && f->consume(&taken) && taken.record) {
            auto* h = static_cast<MpcBufferHandle*>(taken.record);
            // Passing the entry's current owner makes the owner test in mpcBufferRelease succeed
            // whoever took the buffer. A handle without a pool has nothing to give back.
            if (h->pool)
                mpcBufferRelease(h, mpcBufferEntryOwner(h->pool, h->index));
        }
        ++drained;
    }
    // Keeps the counts from growing without end. The drop is a multiple of the capacity, so ring
    // positions and differences stay the same: with capacity 4 and third at 33, 32 is taken off
    // all three, and 33 % 4 equals 1 % 4.
    if (f->third > 8 * static_cast<int64_t>(f->capacity)) {
        int64_t drop = f->capacity * (f->third / f->capacity);
        f->first -= drop;
        f->second -= drop;
        f->third -= drop;
    }
    return drained;
}

bool mpcFifoEmpty(const MpcFifo* f) { return f->third == f->second; }

// Reports a mismatch and returns false but does not stop the FIFO. With checking off, it returns
// true whatever the watched values are.
bool mpcFifoCheck(MpcFifo* f)
{
    if (f->check && f->watch1 != f->watch2) {
        std::fprintf(stderr, "thread fifo check failed!\n");
        return false;
    }
    return true;
}

void mpcFifoSetCheck(MpcFifo* f, int on, int64_t first, int64_t second)
{
    f->check = on;
    f->watch1 = first;
    f->watch2 = second;
}
