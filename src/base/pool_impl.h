// What the pool interface needs of a pool implementation, and what the implementations
// share: the table of entries, the byte total and the record slabs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/pool.h"

/// The entries of one implementation. Slots from destroy to free have a plain and a
/// traced entry; the traced one calls the trace hooks around the plain one.
struct PoolImplTable {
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
    // traced twins
    void (*destroyTraced)(Pool* pool);
    void (*resetTraced)(Pool pool);
    void* (*allocTraced)(Pool pool, size_t size);
    void* (*allocZeroedTraced)(Pool pool, size_t size);
    void* (*allocCopyTraced)(Pool pool, size_t size, size_t copyLength, const void* source);
    void* (*reallocTraced)(Pool pool, void* block, size_t size);
    void* (*reallocZeroedTraced)(Pool pool, void* block, size_t size);
    char* (*strdupTraced)(Pool pool, const char* text);
    char* (*strdupZeroedTraced)(Pool pool, const char* text);
    void (*freeTraced)(Pool pool, void* block);
};

/// The primary (pool blocks over operating-system memory) and alternate (one heap
/// block per record) implementations.
extern const PoolImplTable PoolPrimaryImpl;
extern const PoolImplTable PoolHeapImpl;
/// The implementation in force (PRIMARY until PoolSetScheme selects another).
const PoolImplTable* PoolCurrentImpl();

/// Bytes that the pool implementations hold (pool blocks taken fresh, record slabs,
/// heap allocations of the alternate implementation).
extern uint64_t total_mem;
/// The two figures that only the simulator side would change; printed as 0.
extern uint64_t total_arch_data;
extern uint64_t total_static_data;

/// Empties the free list of record slots (the slabs went with the block layer).
void PoolRecordSlabsForget();
/// The process-wide spare-blocks pool, or NULL before its first need.
Pool PoolSpareBlocksPool();
/// Forgets the primary implementation's process-wide state, for tests.
void PoolPrimaryResetForTests();
/// Forgets the alternate implementation's process-wide state, for tests.
void PoolHeapResetForTests();

/// The alternate implementation's listener entry: records the three hook addresses
/// unless an allocation-hook address is already recorded.
int HeapPoolAttachHooks(const char* app, uint64_t* totalMem, PoolAllocHookFn* allocHook,
                        PoolFreeHookFn* freeHook, PoolDestroyHookFn* destroyHook);

/// The current scheme number.
int PoolCurrentScheme();
/// Unlinks a pool and, when it has an owner, its companion from the list of all pools.
void PoolUnlinkWithSpare(Pool pool);
/// Points the IDL pool's allocation entry at its traced (true) or plain form.
void PoolIdlSelectEntry(bool traced);
/// Forgets every named pool's handle (their memory went with the block layer).
void PoolNamedForget();
/// Puts the named pools' slot sets back to their initial functions, for tests.
void PoolNamedResetSlots();

/// Traced twins built from plain entries; Hooks gives the three hook variables.
struct PoolGlobalHooks {
    static PoolAllocHookFn alloc() { return PoolAllocHook; }
    static PoolFreeHookFn free() { return PoolFreeHook; }
    static PoolDestroyHookFn destroy() { return PoolDestroyHook; }
};

template <const PoolImplTable& T, typename Hooks>
struct PoolTraced {
    static void destroy(Pool* pool)
    {
        if (auto h = Hooks::destroy())
            h(pool ? *pool : nullptr);
        T.destroy(pool);
    }
    static void reset(Pool pool)
    {
        if (auto h = Hooks::destroy())
            h(pool);
        T.reset(pool);
    }
    static void* alloc(Pool pool, size_t n)
    {
        void* r = T.alloc(pool, n);
        if (auto h = Hooks::alloc())
            h(r, n, pool);
        return r;
    }
    static void* allocZeroed(Pool pool, size_t n)
    {
        void* r = T.allocZeroed(pool, n);
        if (auto h = Hooks::alloc())
            h(r, n, pool);
        return r;
    }
    static void* allocCopy(Pool pool, size_t n, size_t c, const void* s)
    {
        void* r = T.allocCopy(pool, n, c, s);
        if (auto h = Hooks::alloc())
            h(r, n, pool);
        return r;
    }
    static void* realloc(Pool pool, void* b, size_t n)
    {
        void* r = T.realloc(pool, b, n);
        if (auto h = Hooks::alloc())
            h(r, n, pool);
        if (auto h = Hooks::free())
            h(b, pool);
        return r;
    }
    static void* reallocZeroed(Pool pool, void* b, size_t n)
    {
        void* r = T.reallocZeroed(pool, b, n);
        if (auto h = Hooks::alloc())
            h(r, n, pool);
        if (auto h = Hooks::free())
            h(b, pool);
        return r;
    }
    static char* strdup(Pool pool, const char* t);
    static char* strdupZeroed(Pool pool, const char* t);
    static void free(Pool pool, void* b)
    {
        if (auto h = Hooks::free())
            h(b, pool);
        T.free(pool, b);
    }
};

size_t PoolTextLength(const char* t);

template <const PoolImplTable& T, typename Hooks>
char* PoolTraced<T, Hooks>::strdup(Pool pool, const char* t)
{
    char* r = T.strdup(pool, t);
    if (auto h = Hooks::alloc(); h && t)
        h(r, PoolTextLength(t) + 1, pool);
    return r;
}

template <const PoolImplTable& T, typename Hooks>
char* PoolTraced<T, Hooks>::strdupZeroed(Pool pool, const char* t)
{
    char* r = T.strdupZeroed(pool, t);
    if (auto h = Hooks::alloc(); h && t)
        h(r, PoolTextLength(t) + 1, pool);
    return r;
}
