// The shared named pools: scheme and implementation families, the slot sets, the IDL
// entry, the OPA switch and the release of the simulator's pools.
#include "base/pool_named.h"

#include <cstring>
#include <string>

#include "base/pool_impl.h"
#include "pool_test_support.h"

namespace {

using pooltest::PoolFixture;

// Checks the shared pools that are known by name. A family makes its pool on the first allocation,
// reuses it while it lives and drops it whole on release, after which the next use makes a new
// one. Some pools have a companion named with "(spareblocks)" that must go with them. The tests
// also cover the function-pointer slots and entries that callers go through, and how the chosen
// scheme or an allocation hook changes them. This helper tells whether a block's first n bytes are
// zero.
bool allZero(const void* block, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(block);
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

class NamedPools : public PoolFixture {};

TEST_F(NamedPools, SchemePoolsAreDisabledUnderNoPoolWhileImplementationPoolsStayReal)
{
    // This scheme turns the "du pool" family into plain allocations: blocks still come back
    // cleared, but the handle is the disabled marker and no pool is listed under the name.
    PoolSetScheme(NOPOOL_POOLMEM_SCHEME, nullptr, nullptr, nullptr, nullptr);
    void* d = DuPoolAllocZeroed(16);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(allZero(d, 16));
    EXPECT_EQ(DuPoolGet(), PoolDisabledHandle());
    EXPECT_EQ(PoolFind("du pool"), nullptr);
    DuPoolFree(d);
    DuPoolRelease();  // nothing for handle 1
    EXPECT_EQ(DuPoolGet(), PoolDisabledHandle());

    // The PA family ignores the scheme and makes a real pool together with its companion.
    void* a = PaPoolAlloc(16);
    ASSERT_NE(a, nullptr);
    Pool pa = PaPoolGet();
    ASSERT_TRUE(PoolIsReal(pa));
    EXPECT_EQ(PoolFind("PA pool"), pa);
    EXPECT_NE(PoolFind("PA pool(spareblocks)"), nullptr);
    EXPECT_EQ(PoolKind(pa), 21);
    EXPECT_GT(PaPoolBytesHeld(), 0u);
    PaPoolRelease();
    EXPECT_EQ(PoolFind("PA pool"), nullptr);
    EXPECT_EQ(PoolFind("PA pool(spareblocks)"), nullptr);
}

TEST_F(NamedPools, FamiliesCreateOnFirstUseAndReleaseWhole)
{
    // One row per family, so a single loop can hold them all to the same life cycle. The sim and
    // ui rows share one release call, wrapped in captureless lambdas because those convert to
    // plain function pointers. The IDL row uses a release that covers the OPA pool too.
    struct Family {
        const char* name;
        int kind;
        void* (*alloc)(size_t);
        void (*release)();
    } families[] = {
        {"du pool", 6, DuPoolAllocZeroed, DuPoolRelease},
        {"sim code pool", 5, SimCodePoolAllocZeroed, SimCodePoolRelease},
        {"elab code pool", 4, ElabCodePoolAllocZeroed, ElabCodePoolRelease},
        {"elab pool", 3, ElabPoolAlloc, ElabPoolRelease},
        {"cg pool", 3, CgPoolAlloc, CgPoolRelease},
        {"capstats pool", 26, CapstatsPoolAlloc, CapstatsPoolRelease},
        {"sim pool", 1, SimPoolAlloc, [] { PoolReleaseSimPools(); }},
        {"ui pool", 1, UiPoolAllocZeroed, [] { PoolReleaseSimPools(); }},
        {"IDL pool", 31, IdlPoolAllocZeroed, IdlOpaPoolRelease},
        {"DFA pool", 21, DfaPoolAllocZeroed, DfaPoolRelease},
        {"OPA pool", 21, OpaPoolAlloc, OpaPoolRelease},
        {"PA pool", 21, PaPoolAllocZeroed, PaPoolRelease},
        {"gbe pool", 32, GbePoolAllocCleared, GbePoolRelease},
    };
    for (const Family& f : families) {
        // The name must be unknown at this point, or the later lookup would not prove that the
        // allocation made the pool.
        EXPECT_EQ(PoolFind(f.name), nullptr) << f.name;
        void* block = f.alloc(40);
        ASSERT_NE(block, nullptr) << f.name;
        std::memset(block, 0x5A, 40);
        Pool p = PoolFind(f.name);
        ASSERT_NE(p, nullptr) << f.name;
        EXPECT_EQ(PoolKind(p), f.kind) << f.name;
        EXPECT_EQ(f.alloc(8) != nullptr, true);
        EXPECT_EQ(PoolFind(f.name), p) << f.name << ": one pool per family";
        f.release();
        EXPECT_EQ(PoolFind(f.name), nullptr) << f.name;
        // Holds for families without a companion as well. The temporary string lives until the
        // statement ends, long enough for the lookup.
        EXPECT_EQ(PoolFind((std::string(f.name) + "(spareblocks)").c_str()), nullptr) << f.name;
        // The next use makes it anew.
        ASSERT_NE(f.alloc(8), nullptr);
        EXPECT_NE(PoolFind(f.name), nullptr) << f.name;
        // Drops the pool that was just made again, so no row leaves one behind.
        f.release();
    }
}

TEST_F(NamedPools, ElabOptionByteDecidesTheCompanion)
{
    ElabPoolGet();
    EXPECT_NE(PoolFind("elab pool"), nullptr);
    EXPECT_EQ(PoolFind("elab pool(spareblocks)"), nullptr);
    ElabPoolRelease();
    // The byte is read when the pool is made. With 4 the companion is made too, and the later
    // change to 1 leaves the existing pair as it is.
    ElabPoolOptions = 4;
    Pool p = ElabPoolGet();
    ElabPoolOptions = 1;
    EXPECT_EQ(PoolFind("elab pool"), p);
    Pool spare = PoolFind("elab pool(spareblocks)");
    ASSERT_NE(spare, nullptr);
    // The companion is linked ahead of its pool.
    EXPECT_EQ(PoolListHead(), spare);
    // Must remove the companion although the byte no longer asks for one.
    ElabPoolRelease();
    EXPECT_EQ(PoolFind("elab pool(spareblocks)"), nullptr);
}

TEST_F(NamedPools, ClearedAndCopiedBlocks)
{
    char* g = static_cast<char*>(GbePoolAllocCleared(32));
    std::memset(g, 'x', 32);
    char* h = static_cast<char*>(GbePoolReallocCleared(g, 100));
    ASSERT_NE(h, nullptr);
    // All 100 bytes are zero, including the 32 that held 'x', so this resize does not keep the old
    // contents.
    EXPECT_TRUE(allZero(h, 100));

    const struct {
        char* (*dup)(const char*);
    } dups[] = {{DuPoolStrdupZeroed}, {CapstatsPoolStrdup},  {SimPoolStrdup},       {SimPoolStrdupZeroed},
                {UiPoolStrdup},       {UiPoolStrdupZeroed},  {IdlPoolStrdup},       {DfaPoolStrdupZeroed},
                {OpaPoolStrdup},      {OpaPoolStrdupZeroed}, {OpaPoolStrdupDirect}, {PaPoolStrdup},
                {PaPoolStrdupZeroed}, {GbePoolStrdup}};
    for (auto d : dups) {
        EXPECT_EQ(d.dup(nullptr), nullptr);
        EXPECT_STREQ(d.dup("named"), "named");
    }

    int* c = static_cast<int*>(ElabPoolCalloc(10, sizeof(int)));
    EXPECT_TRUE(allZero(c, 10 * sizeof(int)));
    c = static_cast<int*>(ElabPoolRealloc(c, 20 * sizeof(int)));
    ASSERT_NE(c, nullptr);
    ElabPoolFree(c);
    EXPECT_TRUE(allZero(CgPoolCalloc(3, 7), 21));
    EXPECT_TRUE(allZero(DuPoolAllocCleared(24), 24));
    EXPECT_TRUE(allZero(SimPoolAllocCleared(24), 24));
    EXPECT_TRUE(allZero(UiPoolAllocCleared(24), 24));
    void* z = UiPoolReallocZeroed(UiPoolAllocCleared(8), 64);
    // Here the check covers the growth alone: 64 - 8 = 56 bytes past the old block.
    EXPECT_TRUE(allZero(static_cast<char*>(z) + 8, 56));
}

TEST_F(NamedPools, CallocOverflowIsAFailedAllocation)
{
    // With reports recorded, the failed allocation returns to the test and does not end the
    // process.
    record_reports();
    // The product does not fit in size_t, so it has to be reported as a failed allocation and not
    // wrapped to some other size.
    EXPECT_EQ(CgPoolCalloc(SIZE_MAX / 2, 3), nullptr);
    ASSERT_EQ(pooltest::FakeOs::reports.size(), 1u);
    EXPECT_EQ(pooltest::FakeOs::reports[0].number, 4);
    EXPECT_EQ(pooltest::FakeOs::reports[0].exitStatus, 9);
}

TEST_F(NamedPools, SizeQueriesUseTheHandleAsItStands)
{
    EXPECT_EQ(SimPoolSizeOf(nullptr), 0u);
    EXPECT_EQ(UiPoolBlockSize(nullptr), 0u);
    void* b = SimPoolAlloc(100);
    // A block may be larger than requested, so this is a lower bound.
    EXPECT_GE(SimPoolSizeOf(b), 100u);
    EXPECT_GE(SimPoolBlockCapacity(b), SimPoolSizeOf(b) > 0 ? 1u : 0u);
    void* u = UiPoolAllocCleared(50);
    EXPECT_GE(UiPoolSizeOf(u), 50u);
}

TEST_F(NamedPools, IdlTotalDoesNotCreateAndTheEntryFollowsTheHook)
{
    // Asking for the total must not make the pool as a side effect, which the lookup below
    // confirms.
    EXPECT_EQ(IdlPoolTotal(), 0u);
    EXPECT_EQ(PoolFind("IDL pool"), nullptr);
    IdlPoolReset();  // no pool: nothing
    EXPECT_EQ(PoolFind("IDL pool"), nullptr);
    EXPECT_EQ(IdlPoolAllocEntry, &IdlPoolAllocZeroed);

    // A static can be used in the lambda without a capture, and the hook has to be a plain
    // function pointer. Setting it to 0 separately covers a repeated run in the same process.
    static int traced = 0;
    traced = 0;
    PoolSetScheme(
        NOSESSION_POOLMEM_SCHEME, nullptr, [](void*, size_t, Pool) { ++traced; }, nullptr, nullptr);
    // Installing a hook swaps the entry to the traced function, and removing it below swaps the
    // plain one back. Callers that go through the entry follow along.
    EXPECT_EQ(IdlPoolAllocEntry, &IdlPoolAllocZeroedTraced);
    ASSERT_NE(IdlPoolStrdup("abc"), nullptr);
    // A lower bound, since the copy may need more than one traced allocation.
    EXPECT_GE(traced, 1);
    EXPECT_GT(IdlPoolTotal(), 0u);
    IdlPoolReset();
    PoolSetScheme(NOSESSION_POOLMEM_SCHEME, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(IdlPoolAllocEntry, &IdlPoolAllocZeroed);

    UiPoolAllocZeroed(8);  // creates the pool outside the traced window
    PoolSetScheme(
        NOSESSION_POOLMEM_SCHEME, nullptr, [](void*, size_t, Pool) { ++traced; }, nullptr, nullptr);
    traced = 0;
    UiPoolAllocZeroedUntraced(16);
    EXPECT_EQ(traced, 0);
    // The untraced call must leave the hook installed; the next allocation shows that it still
    // fires, exactly once.
    EXPECT_NE(PoolAllocHook, nullptr);
    UiPoolAllocZeroed(16);
    EXPECT_EQ(traced, 1);
}

TEST_F(NamedPools, OpaSelectSwitchesTheSlotSet)
{
    // Selecting 2 points the slots at the direct functions, and selecting 0 brings the ordinary
    // ones back even though that call returns -2.
    EXPECT_EQ(OpaPoolSelect(2), 0);
    EXPECT_EQ(OpaPoolSlots.alloc, &OpaPoolAllocDirect);
    EXPECT_EQ(OpaPoolSlots.release, &OpaPoolReleaseDirect);
    void* a = OpaPoolSlots.alloc(24);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(PoolFind("OPA pool(spareblocks)"), nullptr);
    // Released before the switch, so that finding the pool again afterwards proves the other set
    // made it.
    OpaPoolSlots.release();
    EXPECT_EQ(PoolFind("OPA pool"), nullptr);
    EXPECT_EQ(PoolFind("OPA pool(spareblocks)"), nullptr);

    EXPECT_EQ(OpaPoolSelect(0), -2);
    EXPECT_EQ(OpaPoolSlots.alloc, &OpaPoolAlloc);
    ASSERT_NE(OpaPoolSlots.alloc(24), nullptr);
    EXPECT_NE(PoolFind("OPA pool"), nullptr);
    OpaPoolSlots.release();
    EXPECT_EQ(PoolFind("OPA pool"), nullptr);
    EXPECT_EQ(PoolFind("OPA pool(spareblocks)"), nullptr);

    // IDL and OPA go together.
    IdlPoolAllocZeroed(8);
    OpaPoolAllocDirect(8);
    // One call drops both pools, even when the OPA pool was made through the direct function.
    IdlOpaPoolRelease();
    EXPECT_EQ(PoolFind("IDL pool"), nullptr);
    EXPECT_EQ(PoolFind("OPA pool"), nullptr);
}

TEST_F(NamedPools, ReleaseSimPools)
{
    // The total must go to 0 even when there is no pool to release, and the unchanged list head
    // shows that none was made on the way.
    total_arch_data = 77;
    Pool before = PoolListHead();
    PoolReleaseSimPools();
    EXPECT_EQ(total_arch_data, 0u);
    EXPECT_EQ(PoolListHead(), before);

    UiPoolAllocZeroed(8);
    SimPoolAlloc(8);
    CgPoolAlloc(8);
    ElabPoolAlloc(8);
    CapstatsPoolAlloc(8);
    DuPoolAllocZeroed(8);
    PoolReleaseSimPools();
    for (const char* name : {"ui pool", "sim pool", "cg pool", "elab pool", "capstats pool"})
        EXPECT_EQ(PoolFind(name), nullptr) << name;
    // The du pool is outside this group and has to survive.
    EXPECT_NE(PoolFind("du pool"), nullptr);
}

TEST_F(NamedPools, GetOrCreateAndInstall)
{
    Pool mine = nullptr;
    Pool p = PoolGetOrCreate(&mine, "my pool", 12);
    EXPECT_EQ(mine, p);
    EXPECT_EQ(PoolFind("my pool"), p);
    // The handle in the caller's variable decides: once it is set, the same pool comes back and no
    // second one is made.
    EXPECT_EQ(PoolGetOrCreate(&mine, "my pool", 12), p);
    PoolDestroy(&mine);

    // Emptied on purpose, so the checks below show that installing fills the slots again.
    SimPoolSlots.alloc = nullptr;
    UiPoolSlots.free = nullptr;
    SimPoolInstall();
    UiPoolInstall();
    EXPECT_EQ(SimPoolSlots.alloc, &SimPoolAlloc);
    EXPECT_EQ(UiPoolSlots.free, &UiPoolFree);

    PoolSetScheme(NOPOOL_POOLMEM_SCHEME, nullptr, nullptr, nullptr, nullptr);
    Pool off = nullptr;
    // With pooling off, the caller gets the disabled marker in place of a new pool.
    EXPECT_EQ(PoolGetOrCreate(&off, "off", 1), PoolDisabledHandle());
}

}  // namespace
