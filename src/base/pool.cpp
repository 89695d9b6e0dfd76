// The pool interface: operation slots, implementation and scheme choice, the list of
// all pools, the session pool and the allocation-failure check.
#include "base/pool.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc_fail.h"
#include "base/nopool.h"
#include "base/osmem.h"
#include "base/pool_impl.h"
#include "base/pool_primary.h"
#include "platform/env.h"
#include "platform/vmem.h"

// Routes pool and library-wide allocation through replaceable function pointers and keeps the
// process-wide state behind them: implementation, scheme, list of pools and session pool.
// PoolSetScheme chooses the implementation once, stores the trace hooks and repoints the slots to
// plain, traced or no-pool functions. Pool calls then go through those slots, while creation and
// destruction also maintain the list. The first PoolSetScheme call belongs before any pool is
// created, since it may switch to an implementation that did not make the existing records.
size_t PoolTextLength(const char* t) { return strlen(t); }

// Filled by position, so the order must follow the members of PoolImplTable: the plain functions,
// the three block-layer functions, then the traced forms.
const PoolImplTable PoolPrimaryImpl = {
    PrimaryCreate,
    PrimaryDestroy,
    PrimaryReset,
    PrimaryAlloc,
    PrimaryAllocZeroed,
    PrimaryAllocCopy,
    PrimaryRealloc,
    PrimaryReallocZeroed,
    PrimaryStrdup,
    PrimaryStrdupZeroed,
    PrimaryFree,
    PrimaryQuery,
    PrimaryReport,
    PrimarySummary,
    PrimaryTrim,
    osmem_block_map,
    osmem_reserve_at,
    osmem_release_all,
    PoolTraced<PoolPrimaryImpl, PoolGlobalHooks>::destroy,
    PoolTraced<PoolPrimaryImpl, PoolGlobalHooks>::reset,
    PoolTraced<PoolPrimaryImpl, PoolGlobalHooks>::alloc,
    PoolTraced<PoolPrimaryImpl, PoolGlobalHooks>::allocZeroed,
    PoolTraced<PoolPrimaryImpl, PoolGlobalHooks>::allocCopy,
    PoolTraced<PoolPrimaryImpl, PoolGlobalHooks>::realloc,
    PoolTraced<PoolPrimaryImpl, PoolGlobalHooks>::reallocZeroed,
    PoolTraced<PoolPrimaryImpl, PoolGlobalHooks>::strdup,
    PoolTraced<PoolPrimaryImpl, PoolGlobalHooks>::strdupZeroed,
    PoolTraced<PoolPrimaryImpl, PoolGlobalHooks>::free,
};

PoolAllocHookFn PoolAllocHook = nullptr;
PoolFreeHookFn PoolFreeHook = nullptr;
PoolDestroyHookFn PoolDestroyHook = nullptr;
PoolSchemeListenerFn PoolSchemeListener = nullptr;

namespace {

// ---- the no-pool allocator as the pool slots of NOPOOL_POOLMEM_SCHEME ----

Pool disabled_create(const char*, int, int) { return PoolDisabledHandle(); }
// The handle is left as it is, and blocks stay allocated until they are freed one by one.
void disabled_destroy(Pool*) {}
void disabled_reset(Pool) {}
// Goes through the PoolOps slot instead of calling nopool_malloc directly, so a hooked form
// installed there also sees pool requests.
void* np_alloc(Pool, size_t n) { return PoolOps.nopool_malloc(n); }
void* np_alloc_copy(Pool, size_t n, size_t copyLength, const void* source)
{
    void* p = PoolOps.nopool_malloc(n);
    // The copy is cut to the new block: with n 8 and copyLength 20, 8 bytes are copied. A null
    // source or a zero length means a plain allocation.
    if (p && source && copyLength)
        memcpy(p, source, copyLength < n ? copyLength : n);
    return p;
}
void* np_realloc(Pool, void* block, size_t n) { return PoolOps.nopool_realloc(block, n); }
char* np_strdup(Pool, const char* text) { return PoolOps.nopool_strdup(text); }
void np_free(Pool, void* block) { PoolOps.nopool_free(block); }

// ---- hooked forms of the no-pool allocator ----

void* hooked_malloc(size_t n)
{
    void* p = nopool_malloc(n);
    // Runs after the allocation and is called for a NULL result too. The pool argument is null
    // because no pool takes part.
    if (PoolAllocHook)
        PoolAllocHook(p, n, nullptr);
    return p;
}
void* hooked_realloc(void* block, size_t n)
{
    // A resize is reported as a free and then an allocation. The free must be reported first,
    // because the old block may no longer exist after the call.
    if (PoolFreeHook)
        PoolFreeHook(block, nullptr);
    void* p = nopool_realloc(block, n);
    if (PoolAllocHook)
        PoolAllocHook(p, n, nullptr);
    return p;
}
void hooked_free(void* block)
{
    if (PoolFreeHook)
        PoolFreeHook(block, nullptr);
    nopool_free(block);
}

// The defaults are the start-up state, and PoolResetForTests restores it by assigning a fresh
// object. They must agree with initial_ops.
struct InterfaceState {
    const PoolImplTable* impl = &PoolPrimaryImpl;
    int implId = 0;
    bool fixed = false;
    int scheme = NOSESSION_POOLMEM_SCHEME;
    // Only the pointer is kept, so a name given to PoolSetScheme must outlive its use here.
    const char* app = "library";
    Pool head = nullptr;
    Pool session = nullptr;
    // 0 means the page size has not been asked for yet.
    size_t pageSize = 0;
    bool badMap = false;
};

InterfaceState g;

// The slots for PRIMARY with pools on and no hooks, listed in the member order of PoolOpsTable.
PoolOpsTable initial_ops()
{
    return PoolOpsTable{
        PrimaryCreate,    PrimaryDestroy,   PrimaryReset,         PrimaryAlloc,   PrimaryAllocZeroed,
        PrimaryAllocCopy, PrimaryRealloc,   PrimaryReallocZeroed, PrimaryStrdup,  PrimaryStrdupZeroed,
        PrimaryFree,      PrimaryQuery,     PrimaryReport,        PrimarySummary, PrimaryTrim,
        osmem_block_map,  osmem_reserve_at, osmem_release_all,    nopool_malloc,  nopool_realloc,
        nopool_free,      nopool_strdup,
    };
}

// Sets the slots that depend on scheme or hooks. Query, report, summary, trim and the block-layer
// slots are not touched; PoolSetScheme fills them when it fixes the implementation.
void point_slots(int scheme, bool allocHook, bool freeHook, bool destroyHook)
{
    const PoolImplTable& t = *g.impl;
    PoolOpsTable& o = PoolOps;
    // The implementation is bypassed altogether here. No traced forms are chosen, because the np_
    // functions call the no-pool slots, and those get their hooked forms at the end of this
    // function.
    if (scheme == NOPOOL_POOLMEM_SCHEME) {
        o.create = disabled_create;
        o.destroy = disabled_destroy;
        o.reset = disabled_reset;
        o.alloc = o.allocZeroed = np_alloc;
        o.allocCopy = np_alloc_copy;
        o.realloc = o.reallocZeroed = np_realloc;
        o.strdup = o.strdupZeroed = np_strdup;
        o.free = np_free;
    } else {
        o.create = t.create;
        o.destroy = destroyHook ? t.destroyTraced : t.destroy;
        // The destroy hook governs reset as well, since both release a pool's contents as a whole.
        o.reset = destroyHook ? t.resetTraced : t.reset;
        o.alloc = allocHook ? t.allocTraced : t.alloc;
        o.allocZeroed = allocHook ? t.allocZeroedTraced : t.allocZeroed;
        o.allocCopy = allocHook ? t.allocCopyTraced : t.allocCopy;
        o.realloc = allocHook ? t.reallocTraced : t.realloc;
        o.reallocZeroed = allocHook ? t.reallocZeroedTraced : t.reallocZeroed;
        o.strdup = allocHook ? t.strdupTraced : t.strdup;
        o.strdupZeroed = allocHook ? t.strdupZeroedTraced : t.strdupZeroed;
        o.free = allocHook ? t.freeTraced : t.free;
    }
    if (scheme == SESSION_POOLMEM_SCHEME) {
        common_malloc = SessionPoolAlloc;
        common_realloc = SessionPoolRealloc;
        common_free = SessionPoolFree;
        common_strdup = SessionPoolStrdup;
    } else {
        // These are the plain no-pool functions and not the PoolOps slots, so common_* calls
        // bypass the hooked forms set below.
        common_malloc = nopool_malloc;
        common_realloc = nopool_realloc;
        common_free = nopool_free;
        common_strdup = nopool_strdup;
    }
    o.nopool_malloc = allocHook ? hooked_malloc : nopool_malloc;
    // Needs both hooks, because the hooked form reports a free as well as an allocation.
    o.nopool_realloc = allocHook && freeHook ? hooked_realloc : nopool_realloc;
    o.nopool_free = freeHook ? hooked_free : nopool_free;
}

}  // namespace

PoolOpsTable PoolOps = initial_ops();

void* (*common_malloc)(size_t) = nopool_malloc;
void* (*common_realloc)(void*, size_t) = nopool_realloc;
void (*common_free)(void*) = nopool_free;
char* (*common_strdup)(const char*) = nopool_strdup;

const PoolImplTable* PoolCurrentImpl() { return g.impl; }

int PoolSetScheme(int scheme, const char* app, PoolAllocHookFn allocHook, PoolFreeHookFn freeHook,
                  PoolDestroyHookFn destroyHook)
{
    if (app)
        g.app = app;
    // Read once only: later calls may change scheme and hooks but not the implementation, whose
    // functions must match the records already made.
    if (!g.fixed) {
        g.fixed = true;
        const char* v = plat_env_get("QZT_POOLMEM_IMPLEMENTATION");
        // An unset, empty or unrecognised value keeps PRIMARY; the comparison is case-sensitive.
        if (v && *v) {
            if (strcmp(v, "PRIMARY") == 0) {
                g.impl = &PoolPrimaryImpl;
                g.implId = 0;
            } else if (strcmp(v, "ALTERNATE") == 0) {
                g.impl = &PoolHeapImpl;
                g.implId = 1;
            }
        }
        PoolOps.query = g.impl->query;
        PoolOps.summary = g.impl->summary;
        PoolOps.report = g.impl->report;
        PoolOps.trim = g.impl->trim;
        PoolOps.blockMap = g.impl->blockMap;
        PoolOps.reserveAt = g.impl->reserveAt;
        PoolOps.releaseAll = g.impl->releaseAll;
    }
    PoolAllocHook = allocHook;
    PoolFreeHook = freeHook;
    PoolDestroyHook = destroyHook;
    // Stored even when out of range, so that PoolSchemeInfo can report it as invalid. With a value
    // such as 7 the slots keep their previous routing.
    g.scheme = scheme;
    if (scheme >= 0 && scheme <= 2) {
        point_slots(scheme, allocHook != nullptr, freeHook != nullptr, destroyHook != nullptr);
        PoolIdlSelectEntry(allocHook != nullptr);
    }
    // Called last and given the addresses of the hook variables. A change it makes there does not
    // repoint the slots, which were chosen from the arguments above.
    if (PoolSchemeListener)
        return PoolSchemeListener(g.app, &total_mem, &PoolAllocHook, &PoolFreeHook, &PoolDestroyHook);
    return 0;
}

int PoolSchemeInfo(const char** name, const char** description, int* memDebug)
{
    static const char* const names[] = {"SESSION_POOLMEM_SCHEME", "NOSESSION_POOLMEM_SCHEME",
                                        "NOPOOL_POOLMEM_SCHEME"};
    static const char* const texts[] = {
        "Pools are enabled.\ncommon_* function pointers use session pool.\n",
        "Pools are enabled.\ncommon_* function pointers use nopool interface.\n",
        "Pools are disabled (with the exception of the IDL pool).\nPooled requests are "
        "fulfilled by the nopool interface.\nWhole pool frees are not honored and will "
        "leak memory.\n"};
    // Guards the two table lookups below, since g.scheme may hold any number.
    bool known = g.scheme >= 0 && g.scheme <= 2;
    if (name)
        *name = known ? names[g.scheme] : "invalid poolmem scheme";
    if (description)
        *description = known ? texts[g.scheme]
                             : "The sarn current_scheme variable is set to an unrecognized "
                               "value.\n";
    if (memDebug)
        *memDebug = PoolMemDebugEnabled();
    return g.scheme;
}

int PoolImplementationId() { return g.implId; }

int PoolImplementationFixed() { return g.fixed ? 1 : 0; }

const char* PoolApplicationName() { return g.app; }

int PoolCurrentScheme() { return g.scheme; }

// ---- pools ----

Pool PoolCreate(const char* name, int kind)
{
    Pool p = PoolOps.create(name, 0, kind);
    // Needs no test of the result: linking ignores handles 0 and 1.
    PoolListLink(p);
    return p;
}

Pool PoolCreateWithSpare(const char* name, int kind)
{
    Pool p = PoolOps.create(name, kPoolFlagSpare, kind);
    PoolListLink(p);
    // The test protects the read of p->spare. Linking the companion second puts it at the head,
    // giving companion, pool, older pools.
    if (PoolIsReal(p))
        PoolListLink(p->spare);
    return p;
}

void PoolUnlinkWithSpare(Pool p)
{
    if (!PoolIsReal(p))
        return;
    // A null spare does no harm, because PoolListUnlink ignores it.
    if (p->owner)
        PoolListUnlink(p->spare);
    PoolListUnlink(p);
}

void PoolDestroy(Pool* pool)
{
    if (!pool || !PoolIsReal(*pool))
        return;
    // Must come before the destroy, because unlinking reads next, owner and spare from the record.
    PoolUnlinkWithSpare(*pool);
    PoolOps.destroy(pool);
}

int PoolKind(Pool pool) { return PoolIsReal(pool) ? pool->kind : 0; }

Pool PoolFind(const char* name)
{
    for (Pool p = g.head; p; p = p->next)
        if (strcmp(p->name, name) == 0)
            return p;
    return nullptr;
}

const char* PoolName(Pool pool)
{
    // Both special handles are answered before the record is read; neither points to one.
    if (pool == nullptr)
        return "Invalid Pool ID";
    if (pool == PoolDisabledHandle())
        return "Pools disabled in this application";
    return pool->name;
}

// With a copy length of 0 and no source the allocCopy slot acts as a plain allocation.
void* PoolAlloc(Pool pool, size_t size) { return PoolOps.allocCopy(pool, size, 0, nullptr); }

void PoolFree(Pool pool, void* block) { PoolOps.free(pool, block); }

void* PoolRealloc(Pool pool, void* block, size_t size)
{
    if (g.scheme == NOPOOL_POOLMEM_SCHEME)
        return PoolOps.nopool_realloc(block, size);
    return PoolOps.reallocZeroed(pool, block, size);
}

// The special handles are answered here because the query slot stays with the implementation under
// every scheme, even when pools are disabled.
uint64_t PoolBytesHeld(Pool pool) { return PoolIsReal(pool) ? PoolOps.query(pool, nullptr, 0) : 0; }

uint64_t PoolBlockSize(Pool pool, void* block) { return PoolOps.query(pool, block, 3); }

// ---- list of all pools ----

Pool PoolListHead() { return g.head; }

void PoolListLink(Pool pool)
{
    if (!PoolIsReal(pool))
        return;
    // The pool must not be listed already: linking the head a second time would make its next
    // point to itself, and walks of the list would not end.
    pool->next = g.head;
    g.head = pool;
}

void PoolListUnlink(Pool pool)
{
    if (!PoolIsReal(pool))
        return;
    // Walks the addresses of the links and not the pools, so removing the head needs no case of
    // its own: link then is &g.head.
    for (Pool* link = &g.head; *link; link = &(*link)->next) {
        if (*link == pool) {
            *link = pool->next;
            break;
        }
    }
    pool->next = nullptr;
}

Pool* PoolListBegin()
{
    // The caller owns the cell and gives it back with PoolListEnd. NULL means the allocation
    // failed, while a cell holding NULL means an empty list.
    auto* cell = static_cast<Pool*>(PoolOps.nopool_malloc(sizeof(Pool)));
    if (cell)
        *cell = g.head;
    return cell;
}

void PoolListNext(Pool* cursor)
{
    // Reads next from the current pool, so advance the cursor before destroying or unlinking that
    // pool.
    if (cursor && *cursor)
        *cursor = (*cursor)->next;
}

void PoolListEnd(Pool* cursor)
{
    if (cursor)
        PoolOps.nopool_free(cursor);
}

// ---- block-layer snapshot ----

void PoolBlockMap(PoolBlockMapEntry** table, int* count, int* reserved)
{
    if (PoolOps.blockMap)
        PoolOps.blockMap(table, count, reserved);
}

void* PoolReserveAt(PoolBlockMapEntry* table, int count, int reserved, int fd, uint32_t offsetLow,
                    uint32_t offsetHigh)
{
    if (!PoolOps.reserveAt)
        return reinterpret_cast<void*>(intptr_t{-1});
    return PoolOps.reserveAt(table, count, reserved, fd, offsetLow, offsetHigh);
}

int PoolReleaseAll()
{
    // The records may vanish with the memory, so the pointers to them are dropped first. With
    // session null, the next session call creates a new pool.
    g.head = nullptr;
    g.session = nullptr;
    PoolNamedForget();
    return PoolOps.releaseAll ? PoolOps.releaseAll() : 0;
}

// ---- services ----

void* PoolCheckAlloc(void* result, size_t size)
{
    if (result == nullptr && size != 0)
        report_alloc_failure(size);
    return result;
}

size_t PoolPageSize()
{
    if (g.pageSize == 0)
        g.pageSize = PoolPageSizeNow();
    return g.pageSize;
}

size_t PoolPageSizeNow() { return plat_vmem_page_size(); }

int PoolTestBadMap()
{
    if (!g.badMap)
        g.badMap = plat_env_get("TEST_BADMAP") != nullptr;
    return g.badMap ? 1 : 0;
}

// ---- session pool ----

void SessionPoolEnsure()
{
    // Created on first use. A failed creation leaves 0 and is tried again on the next call; under
    // the no-pool scheme creation gives handle 1, which counts as present and is not linked.
    if (g.session == nullptr) {
        g.session = PoolOps.create("session pool", 0, 2);
        PoolListLink(g.session);
    }
}

Pool SessionPoolGet()
{
    SessionPoolEnsure();
    return g.session;
}

void* SessionPoolAlloc(size_t size)
{
    SessionPoolEnsure();
    return PoolOps.allocCopy(g.session, size, 0, nullptr);
}

void SessionPoolFree(void* block)
{
    SessionPoolEnsure();
    PoolOps.free(g.session, block);
}

void* SessionPoolRealloc(void* block, size_t size)
{
    SessionPoolEnsure();
    if (g.scheme == NOPOOL_POOLMEM_SCHEME)
        return PoolOps.nopool_realloc(block, size);
    return PoolOps.reallocZeroed(g.session, block, size);
}

char* SessionPoolStrdup(const char* text)
{
    SessionPoolEnsure();
    if (!text)
        return nullptr;
    // Counts the NUL, so the memcpy also terminates the copy: "abc" takes 4 bytes.
    size_t n = strlen(text) + 1;
    auto* copy = static_cast<char*>(PoolOps.allocCopy(g.session, n, 0, nullptr));
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

void PoolResetForTests()
{
    // Pools of the alternate implementation live on the heap: give them back first.
    while (g.head) {
        Pool p = g.head;
        // The head moves on before the destroy call, which may free the record that holds next.
        g.head = p->next;
        if (g.impl == &PoolHeapImpl) {
            Pool q = p;
            // Called directly and not through PoolOps, whose destroy slot may be traced or, under
            // the no-pool scheme, do nothing. It gets the address of a local copy of the handle.
            PoolHeapImpl.destroy(&q);
        }
    }
    osmem_release_all();
    osmem_reset_for_tests();
    PoolPrimaryResetForTests();
    PoolHeapResetForTests();
    PoolNamedForget();
    PoolNamedResetSlots();
    PoolAllocHook = nullptr;
    PoolFreeHook = nullptr;
    PoolDestroyHook = nullptr;
    PoolSchemeListener = nullptr;
    // Must follow the loop above, which still needs the old list head and implementation.
    g = InterfaceState{};
    PoolOps = initial_ops();
    common_malloc = nopool_malloc;
    common_realloc = nopool_realloc;
    common_free = nopool_free;
    common_strdup = nopool_strdup;
    PoolIdlSelectEntry(false);
}
