// The shared named pools: one global handle each, created on first use (see
// pool_named.h).
#include "base/pool_named.h"

#include <cstring>
#include <initializer_list>

#include "base/nopool.h"
#include "base/pool_impl.h"

// Keeps one global handle for each named pool and routes allocation, release, string copying and
// queries to it. Two pairs of helpers share the work: scheme_get and scheme_release call the
// PoolOps slots, while impl_get and impl_release call whatever PoolCurrentImpl returns. An
// allocation first runs its pool's get, which creates the pool when the handle is null, and then
// passes the handle on with the size. Callers may also enter through slot sets of function
// pointers, which the install and select functions refill. Releasing a real pool clears its
// handle, so the next request builds a new one.
uint8_t ElabPoolOptions = 1;
uint8_t ElabCodePoolOptions = 1;

namespace {

// Null means not created yet. A handle that is not null but also not a real pool counts as
// created, and the get helpers return it unchanged.
Pool g_du = nullptr;
Pool g_simCode = nullptr;
Pool g_elabCode = nullptr;
Pool g_elab = nullptr;
Pool g_cg = nullptr;
Pool g_capstats = nullptr;
Pool g_sim = nullptr;
Pool g_ui = nullptr;
Pool g_idl = nullptr;
Pool g_dfa = nullptr;
Pool g_opa = nullptr;
Pool g_pa = nullptr;
Pool g_gbe = nullptr;

// Get, for a pool that follows the scheme.
Pool scheme_get(Pool* handle, const char* name, int flags, int kind)
{
    // The test is for null, not PoolIsReal, so a placeholder value such as 1 is kept and create is
    // not called again. A failed create stores null, and the next call tries once more.
    if (*handle == nullptr) {
        Pool p = PoolOps.create(name, flags, kind);
        // Only a real pool has a record to link and a spare field to read. The companion gets a
        // list entry of its own.
        if (PoolIsReal(p)) {
            PoolListLink(p);
            if (PoolIsReal(p->spare))
                PoolListLink(p->spare);
        }
        *handle = p;
    }
    return *handle;
}

// A handle that is not a real pool is left as it stands, so a placeholder survives this call,
// whereas impl_release sets it to null.
void scheme_release(Pool* handle)
{
    if (!PoolIsReal(*handle))
        return;
    // Unlinking has to come before destroy, because it works on the record that destroy gives up.
    PoolUnlinkWithSpare(*handle);
    PoolOps.destroy(handle);
    *handle = nullptr;
}

// Get, for a pool that the implementation makes itself.
Pool impl_get(Pool* handle, const char* name, int flags, int kind)
{
    // The steps are those of scheme_get, but create is the implementation's own entry, so the
    // create slot in PoolOps has no part in it.
    if (*handle == nullptr) {
        Pool p = PoolCurrentImpl()->create(name, flags, kind);
        if (PoolIsReal(p)) {
            PoolListLink(p);
            if (PoolIsReal(p->spare))
                PoolListLink(p->spare);
        }
        *handle = p;
    }
    return *handle;
}

void impl_release(Pool* handle)
{
    // Clearing the handle even when it is not real lets a later impl_get create a pool, since that
    // function tests for null.
    if (!PoolIsReal(*handle)) {
        *handle = nullptr;
        return;
    }
    PoolUnlinkWithSpare(*handle);
    if (PoolIsReal((*handle)->spare))
        PoolListUnlink((*handle)->spare);
    PoolCurrentImpl()->destroy(handle);
    *handle = nullptr;
}

// Either bit of the mask is enough: options 1 gives 1 & 0xC = 0 and no companion, while options 4
// or 8 gives kPoolFlagSpare.
int optionFlags(uint8_t options) { return (options & 0xC) ? kPoolFlagSpare : 0; }

// The copy of a text into a block from alloc; NULL for a NULL text.
template <typename Alloc>
char* copyText(const char* text, Alloc alloc)
{
    if (text == nullptr)
        return nullptr;
    // The count includes the terminator, so a text of three characters asks for 4 bytes and an
    // empty one for 1. The copy then needs no separate step to end the string.
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(alloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

// count × size, or a reported allocation failure when the product overflows.
void* callocFrom(Pool pool, size_t count, size_t size)
{
    // The product is checked before use: with a 64-bit size_t, 2^33 × 2^33 would wrap to 0 and
    // give a block far too small. SIZE_MAX stands in for the size that cannot be expressed.
    size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total))
        return PoolCheckAlloc(nullptr, SIZE_MAX);
    void* block = PoolOps.alloc(pool, total);
    // The block comes from the plain alloc slot, so it is cleared here over the full product. A
    // null result skips the clearing and is returned.
    if (block)
        std::memset(block, 0, total);
    return block;
}

// Under NOPOOL_POOLMEM_SCHEME the block goes to nopool_realloc, which takes no pool. The scheme is
// read on each call, and the callers have already run their get to supply the pool argument.
void* reallocZeroedIn(Pool pool, void* block, size_t size)
{
    if (PoolCurrentScheme() == NOPOOL_POOLMEM_SCHEME)
        return PoolOps.nopool_realloc(block, size);
    return PoolOps.reallocZeroed(pool, block, size);
}

// Callers pass the global handle itself, without a get, so asking for a size never creates a pool.
// A null block is answered before the query slot is reached.
uint64_t queryAsItStands(Pool pool, void* block, int what)
{
    if (block == nullptr)
        return 0;
    return PoolOps.query(pool, block, what);
}

}  // namespace

// The slot sets start from function addresses known at compile time, so they are filled before any
// dynamic initialiser runs.
SimPoolSlotSet SimPoolSlots = {SimPoolAllocCleared,  SimPoolAlloc,   SimPoolFree,
                               SimPoolReallocZeroed, SimPoolRealloc, SimPoolAllocZeroed};
UiPoolSlotSet UiPoolSlots = {UiPoolAllocCleared, UiPoolFree, UiPoolReallocZeroed, UiPoolAllocZeroed,
                             UiPoolAllocZeroedUntraced};
OpaPoolSlotSet OpaPoolSlots = {OpaPoolGet,         OpaPoolAlloc,        OpaPoolFree,   OpaPoolRealloc,
                               OpaPoolAllocZeroed, OpaPoolStrdupZeroed, OpaPoolStrdup, OpaPoolRelease};
PaPoolSlotSet PaPoolSlots = {PaPoolGet,     PaPoolAlloc,       PaPoolFree,
                             PaPoolRealloc, PaPoolAllocZeroed, PaPoolStrdupZeroed,
                             PaPoolStrdup,  PaPoolBytesHeld,   PaPoolRelease};
GbePoolSlotSet GbePoolSlots = {GbePoolGet,    GbePoolAllocCleared, GbePoolFree,   GbePoolReallocCleared,
                               GbePoolStrdup, GbePoolBytesHeld,    GbePoolRelease};
// IdlPoolStrdup allocates through this pointer, and IdlPoolReset compares it to pick the matching
// form of reset.
void* (*IdlPoolAllocEntry)(size_t size) = IdlPoolAllocZeroed;

Pool PoolGetOrCreate(Pool* handle, const char* name, int kind) { return scheme_get(handle, name, 0, kind); }

void PoolReleaseSimPools()
{
    // Both the shared spare pool and the trim slot can be absent, so each is tested before the
    // call.
    if (Pool spare = PoolSpareBlocksPool(); spare && PoolOps.trim)
        PoolOps.trim(spare);
    // The du, sim code and elab code pools are not part of this group and keep their handles.
    scheme_release(&g_ui);
    scheme_release(&g_sim);
    scheme_release(&g_cg);
    scheme_release(&g_elab);
    scheme_release(&g_capstats);
    total_arch_data = 0;
}

// --- du ---
Pool DuPoolGet() { return scheme_get(&g_du, "du pool", 0, 6); }
void* DuPoolAllocZeroed(size_t size) { return PoolOps.allocZeroed(DuPoolGet(), size); }
char* DuPoolStrdupZeroed(const char* text) { return copyText(text, DuPoolAllocZeroed); }
void* DuPoolAllocCleared(size_t size) { return PoolOps.allocCopy(DuPoolGet(), size, 0, nullptr); }
void* DuPoolReallocZeroed(void* block, size_t size) { return reallocZeroedIn(DuPoolGet(), block, size); }
// The free functions fetch the pool through its get as well, so a free that runs after the release
// would first create a new pool and then hand it an old block. Blocks must be freed before their
// pool is released.
void DuPoolFree(void* block) { PoolOps.free(DuPoolGet(), block); }
void DuPoolRelease() { scheme_release(&g_du); }

// --- sim code, elab code ---
void* SimCodePoolAllocZeroed(size_t size)
{
    // This is the only place that creates the sim code pool, so its name and kind stand here and
    // not in a get function.
    return PoolOps.allocZeroed(scheme_get(&g_simCode, "sim code pool", 0, 5), size);
}
void SimCodePoolRelease() { scheme_release(&g_simCode); }
void* ElabCodePoolAllocZeroed(size_t size)
{
    // Flags count only when the pool is created. A change to ElabCodePoolOptions while the pool
    // exists takes effect after the next release and get; ElabPoolOptions works the same way.
    Pool p = scheme_get(&g_elabCode, "elab code pool", optionFlags(ElabCodePoolOptions), 4);
    return PoolOps.allocZeroed(p, size);
}
void ElabCodePoolRelease() { scheme_release(&g_elabCode); }

// --- elab, cg ---
Pool ElabPoolGet() { return scheme_get(&g_elab, "elab pool", optionFlags(ElabPoolOptions), 3); }
void* ElabPoolCalloc(size_t count, size_t size) { return callocFrom(ElabPoolGet(), count, size); }
void* ElabPoolAlloc(size_t size) { return PoolOps.alloc(ElabPoolGet(), size); }
void* ElabPoolRealloc(void* block, size_t size) { return PoolOps.realloc(ElabPoolGet(), block, size); }
void* ElabPoolAllocZeroed(size_t size) { return PoolOps.allocZeroed(ElabPoolGet(), size); }
void ElabPoolFree(void* block) { PoolOps.free(ElabPoolGet(), block); }
void ElabPoolRelease() { scheme_release(&g_elab); }
Pool CgPoolGet() { return scheme_get(&g_cg, "cg pool", 0, 3); }
void* CgPoolCalloc(size_t count, size_t size) { return callocFrom(CgPoolGet(), count, size); }
void* CgPoolAlloc(size_t size) { return PoolOps.alloc(CgPoolGet(), size); }
void* CgPoolRealloc(void* block, size_t size) { return PoolOps.realloc(CgPoolGet(), block, size); }
void CgPoolFree(void* block) { PoolOps.free(CgPoolGet(), block); }
void CgPoolRelease() { scheme_release(&g_cg); }

// --- capstats ---
Pool CapstatsPoolGet() { return scheme_get(&g_capstats, "capstats pool", 0, 26); }
void* CapstatsPoolAlloc(size_t size) { return PoolOps.alloc(CapstatsPoolGet(), size); }
void* CapstatsPoolRealloc(void* block, size_t size)
{
    return PoolOps.realloc(CapstatsPoolGet(), block, size);
}
char* CapstatsPoolStrdup(const char* text) { return copyText(text, CapstatsPoolAlloc); }
void CapstatsPoolFree(void* block) { PoolOps.free(CapstatsPoolGet(), block); }
void CapstatsPoolRelease() { scheme_release(&g_capstats); }

// --- sim ---
Pool SimPoolGet() { return scheme_get(&g_sim, "sim pool", 0, 1); }
void* SimPoolAllocCleared(size_t size) { return PoolOps.allocCopy(SimPoolGet(), size, 0, nullptr); }
void* SimPoolAlloc(size_t size) { return PoolOps.alloc(SimPoolGet(), size); }
void SimPoolFree(void* block) { PoolOps.free(SimPoolGet(), block); }
void* SimPoolReallocZeroed(void* block, size_t size) { return reallocZeroedIn(SimPoolGet(), block, size); }
void* SimPoolRealloc(void* block, size_t size) { return PoolOps.realloc(SimPoolGet(), block, size); }
void* SimPoolAllocZeroed(size_t size) { return PoolOps.allocZeroed(SimPoolGet(), size); }
// The allocator is read from the slot at the time of the call, so a replacement put into
// SimPoolSlots also serves string copies.
char* SimPoolStrdup(const char* text) { return copyText(text, SimPoolSlots.alloc); }
char* SimPoolStrdupZeroed(const char* text) { return copyText(text, SimPoolSlots.allocZeroed); }
uint64_t SimPoolSizeOf(void* block) { return queryAsItStands(g_sim, block, 2); }
uint64_t SimPoolBlockSize(void* block) { return queryAsItStands(g_sim, block, 3); }
uint64_t SimPoolBlockCapacity(void* block) { return queryAsItStands(g_sim, block, 4); }
// Overwrites the whole set, so a replacement in any of the slots is dropped.
void SimPoolInstall()
{
    SimPoolSlots = {SimPoolAllocCleared,  SimPoolAlloc,   SimPoolFree,
                    SimPoolReallocZeroed, SimPoolRealloc, SimPoolAllocZeroed};
}

// --- ui ---
Pool UiPoolGet() { return scheme_get(&g_ui, "ui pool", 0, 1); }
void* UiPoolAllocCleared(size_t size) { return PoolOps.allocCopy(UiPoolGet(), size, 0, nullptr); }
void UiPoolFree(void* block) { PoolOps.free(UiPoolGet(), block); }
void* UiPoolReallocZeroed(void* block, size_t size) { return reallocZeroedIn(UiPoolGet(), block, size); }
void* UiPoolAllocZeroed(size_t size) { return PoolOps.allocZeroed(UiPoolGet(), size); }
void* UiPoolAllocZeroedUntraced(size_t size)
{
    // The hook is a shared global, so it is saved, cleared for one call and put back whether or
    // not the allocation succeeds. Any other allocation made inside that call misses the hook too.
    PoolAllocHookFn saved = PoolAllocHook;
    PoolAllocHook = nullptr;
    void* block = UiPoolAllocZeroed(size);
    PoolAllocHook = saved;
    return block;
}
// The ui slot set has no uncleared allocator, so even the plain copy starts from allocCleared.
char* UiPoolStrdup(const char* text) { return copyText(text, UiPoolSlots.allocCleared); }
char* UiPoolStrdupZeroed(const char* text) { return copyText(text, UiPoolSlots.allocZeroed); }
uint64_t UiPoolSizeOf(void* block) { return queryAsItStands(g_ui, block, 2); }
uint64_t UiPoolBlockSize(void* block) { return queryAsItStands(g_ui, block, 3); }
uint64_t UiPoolBlockCapacity(void* block) { return queryAsItStands(g_ui, block, 4); }
void UiPoolInstall()
{
    // The slots are set one by one, which leaves allocZeroedUntraced as it is; PoolNamedResetSlots
    // restores that one itself.
    UiPoolSlots.allocCleared = UiPoolAllocCleared;
    UiPoolSlots.free = UiPoolFree;
    UiPoolSlots.reallocZeroed = UiPoolReallocZeroed;
    UiPoolSlots.allocZeroed = UiPoolAllocZeroed;
}

// --- IDL ---
Pool IdlPoolGet()
{
    // The flags are worked out on each get but matter only at creation. In the primary
    // implementation the heap record flag takes the pool's record from calloc and not from a
    // record slab.
    const int flags =
        PoolCurrentScheme() == NOPOOL_POOLMEM_SCHEME ? kPoolFlagSpare | kPoolFlagHeapRecord : kPoolFlagSpare;
    return impl_get(&g_idl, "IDL pool", flags, 31);
}
void* IdlPoolAllocZeroed(size_t size)
{
    // The requested size is counted before the allocation, so the count does not depend on its
    // result.
    IdlPoolFolderAdd(static_cast<int64_t>(size));
    return PoolCurrentImpl()->allocZeroed(IdlPoolGet(), size);
}
void* IdlPoolAllocZeroedTraced(size_t size)
{
    IdlPoolFolderAdd(static_cast<int64_t>(size));
    return PoolCurrentImpl()->allocZeroedTraced(IdlPoolGet(), size);
}
char* IdlPoolStrdup(const char* text) { return copyText(text, IdlPoolAllocEntry); }
void IdlPoolReset()
{
    if (!PoolIsReal(g_idl))
        return;
    // The reset must match the way blocks are being allocated, and the entry pointer is the only
    // record of that choice.
    if (IdlPoolAllocEntry == IdlPoolAllocZeroed)
        PoolCurrentImpl()->reset(g_idl);
    else
        PoolCurrentImpl()->resetTraced(g_idl);
}
uint64_t IdlPoolTotal() { return PoolCurrentImpl()->query(g_idl, nullptr, 1); }
void IdlOpaPoolRelease()
{
    // impl_release is used for both, whichever interface made the OPA pool, and it leaves both
    // handles null even when one was a placeholder.
    impl_release(&g_idl);
    impl_release(&g_opa);
}

// --- DFA ---
Pool DfaPoolGet() { return impl_get(&g_dfa, "DFA pool", kPoolFlagSpare, 21); }
void* DfaPoolAllocZeroed(size_t size) { return PoolCurrentImpl()->allocZeroed(DfaPoolGet(), size); }
char* DfaPoolStrdupZeroed(const char* text) { return copyText(text, DfaPoolAllocZeroed); }
// Unlike IdlPoolTotal, this runs the get, so asking for the byte count creates the pool if there
// is none.
uint64_t DfaPoolBytesHeld() { return PoolCurrentImpl()->query(DfaPoolGet(), nullptr, 0); }
void DfaPoolRelease() { impl_release(&g_dfa); }

// --- OPA: scheme interface ---
Pool OpaPoolGet() { return scheme_get(&g_opa, "OPA pool", kPoolFlagSpare, 21); }
void* OpaPoolAlloc(size_t size) { return PoolOps.alloc(OpaPoolGet(), size); }
void* OpaPoolAllocZeroed(size_t size) { return PoolOps.allocZeroed(OpaPoolGet(), size); }
void OpaPoolFree(void* block) { PoolOps.free(OpaPoolGet(), block); }
void* OpaPoolRealloc(void* block, size_t size) { return PoolOps.realloc(OpaPoolGet(), block, size); }
char* OpaPoolStrdup(const char* text) { return copyText(text, OpaPoolAlloc); }
char* OpaPoolStrdupZeroed(const char* text) { return copyText(text, OpaPoolAllocZeroed); }
void OpaPoolRelease()
{
    if (!PoolIsReal(g_opa))
        return;
    if (PoolIsReal(g_opa->spare))
        PoolListUnlink(g_opa->spare);
    scheme_release(&g_opa);
}

// --- OPA: direct interface ---
Pool OpaPoolGetDirect() { return impl_get(&g_opa, "OPA pool", kPoolFlagSpare, 21); }
void* OpaPoolAllocDirect(size_t size) { return PoolCurrentImpl()->alloc(OpaPoolGetDirect(), size); }
void* OpaPoolAllocZeroedDirect(size_t size)
{
    return PoolCurrentImpl()->allocZeroed(OpaPoolGetDirect(), size);
}
void OpaPoolFreeDirect(void* block) { PoolCurrentImpl()->free(OpaPoolGetDirect(), block); }
void* OpaPoolReallocDirect(void* block, size_t size)
{
    return PoolCurrentImpl()->realloc(OpaPoolGetDirect(), block, size);
}
char* OpaPoolStrdupDirect(const char* text) { return copyText(text, OpaPoolAllocDirect); }
char* OpaPoolStrdupZeroedDirect(const char* text) { return copyText(text, OpaPoolAllocZeroedDirect); }
void OpaPoolReleaseDirect() { impl_release(&g_opa); }

int OpaPoolSelect(int n)
{
    // The whole set is replaced together so that its entries belong to one interface. The existing
    // pool is neither released nor remade. Results: n = 2 returns 0, n = 0 returns -2.
    if (n == 2)
        OpaPoolSlots = {OpaPoolGetDirect,     OpaPoolAllocDirect,       OpaPoolFreeDirect,
                        OpaPoolReallocDirect, OpaPoolAllocZeroedDirect, OpaPoolStrdupZeroedDirect,
                        OpaPoolStrdupDirect,  OpaPoolReleaseDirect};
    else
        OpaPoolSlots = {OpaPoolGet,         OpaPoolAlloc,        OpaPoolFree,   OpaPoolRealloc,
                        OpaPoolAllocZeroed, OpaPoolStrdupZeroed, OpaPoolStrdup, OpaPoolRelease};
    return n - 2;
}

// --- PA ---
Pool PaPoolGet() { return impl_get(&g_pa, "PA pool", kPoolFlagSpare, 21); }
void* PaPoolAlloc(size_t size) { return PoolCurrentImpl()->alloc(PaPoolGet(), size); }
void* PaPoolAllocZeroed(size_t size) { return PoolCurrentImpl()->allocZeroed(PaPoolGet(), size); }
void PaPoolFree(void* block) { PoolCurrentImpl()->free(PaPoolGet(), block); }
void* PaPoolRealloc(void* block, size_t size) { return PoolCurrentImpl()->realloc(PaPoolGet(), block, size); }
// Like the sim copies, the PA copies allocate through the slot set, while the OPA copies name
// their allocator directly.
char* PaPoolStrdup(const char* text) { return copyText(text, PaPoolSlots.alloc); }
char* PaPoolStrdupZeroed(const char* text) { return copyText(text, PaPoolSlots.allocZeroed); }
uint64_t PaPoolBytesHeld() { return PoolCurrentImpl()->query(PaPoolGet(), nullptr, 0); }
void PaPoolRelease() { impl_release(&g_pa); }

// --- gbe ---
Pool GbePoolGet() { return impl_get(&g_gbe, "gbe pool", kPoolFlagSpare, 32); }
void* GbePoolAllocCleared(size_t size)
{
    // Built from plain alloc, so the memset is what makes the block clear. GbePoolStrdup allocates
    // here as well.
    void* block = PoolCurrentImpl()->alloc(GbePoolGet(), size);
    if (block)
        std::memset(block, 0, size);
    return block;
}
void GbePoolFree(void* block) { PoolCurrentImpl()->free(GbePoolGet(), block); }
void* GbePoolReallocCleared(void* block, size_t size)
{
    // A null result passes through with nothing cleared. On success no earlier data remains, so
    // callers must fill the block again from its start.
    void* grown = PoolCurrentImpl()->realloc(GbePoolGet(), block, size);
    if (grown)
        std::memset(grown, 0, size);
    return grown;
}
char* GbePoolStrdup(const char* text) { return copyText(text, GbePoolAllocCleared); }
uint64_t GbePoolBytesHeld() { return PoolCurrentImpl()->query(GbePoolGet(), nullptr, 0); }
void GbePoolRelease() { impl_release(&g_gbe); }

// --- hooks for the interface ---

void PoolIdlSelectEntry(bool traced)
{
    // Only the pointer changes. Blocks already in the pool stay, and the next IdlPoolReset follows
    // the new choice.
    IdlPoolAllocEntry = traced ? IdlPoolAllocZeroedTraced : IdlPoolAllocZeroed;
}

void PoolNamedForget()
{
    // Only the handles are dropped; nothing is unlinked or destroyed here. Each later get then
    // creates its pool anew. A newly added named pool needs its handle in this list, or it would
    // keep its old pointer.
    for (Pool* h : {&g_du, &g_simCode, &g_elabCode, &g_elab, &g_cg, &g_capstats, &g_sim, &g_ui, &g_idl,
                    &g_dfa, &g_opa, &g_pa, &g_gbe})
        *h = nullptr;
}

void PoolNamedResetSlots()
{
    SimPoolInstall();
    UiPoolInstall();
    // UiPoolInstall covers four of the five ui slots, so the last is set here. The 0 passed to
    // OpaPoolSelect picks the scheme interface, as any value but 2 does.
    UiPoolSlots.allocZeroedUntraced = UiPoolAllocZeroedUntraced;
    OpaPoolSelect(0);
}
