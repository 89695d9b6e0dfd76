// Operating-system memory layer: stretch sizes, carving, halving when the system
// refuses, the physical-memory warning and the table of stretches.
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "base/osmem.h"
#include "pool_test_support.h"

using pooltest::FakeOs;
using pooltest::PoolFixture;

namespace {

class Osmem : public PoolFixture {};

constexpr size_t MiB = size_t{1} << 20;

TEST_F(Osmem, StretchSizes)
{
    struct Row {
        size_t request, stretch;
    };
    const Row rows[] = {{1, 16 * MiB},        {8 * MiB, 16 * MiB},     {8 * MiB + 1, 32 * MiB},
                        {9 * MiB, 32 * MiB},  {16 * MiB, 32 * MiB},    {20 * MiB, 20 * MiB},
                        {21 * MiB, 24 * MiB}, {21 * MiB + 1, 24 * MiB}};
    for (const Row& r : rows)
        EXPECT_EQ(osmem_chunk_size(r.request), r.stretch) << r.request;
}

TEST_F(Osmem, OneStretchHolds128PiecesOf128K)
{
    for (int i = 0; i < 128; ++i)
        ASSERT_NE(osmem_alloc(131072, nullptr), nullptr);
    EXPECT_EQ(osmem_blocks_count(), 1);
    EXPECT_EQ(osmem_blocks_head()->unused, 0u);
    ASSERT_NE(osmem_alloc(131072, nullptr), nullptr);
    EXPECT_EQ(osmem_blocks_count(), 2);
    EXPECT_EQ(osmem_requested(), 32 * MiB);
    EXPECT_EQ(osmem_release_all(), 0);
    EXPECT_EQ(osmem_blocks_count(), 0);
    EXPECT_EQ(osmem_requested(), 0u);
}

TEST_F(Osmem, PiecesAreRoundedTo16)
{
    auto* a = static_cast<char*>(osmem_alloc(1, nullptr));
    auto* b = static_cast<char*>(osmem_alloc(17, nullptr));
    auto* c = static_cast<char*>(osmem_alloc(8, nullptr));
    EXPECT_EQ(b - a, 16);
    EXPECT_EQ(c - b, 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(osmem_contains(a), 1);
    EXPECT_EQ(osmem_contains(a + 16 * MiB), 0);
}

TEST_F(Osmem, RefusedSizesAreHalvedDownToTheRequest)
{
    FakeOs::refuseAbove(2 * MiB);
    long before = FakeOs::mappingsAsked();
    void* p = osmem_alloc(100, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(FakeOs::mappingsAsked() - before, 4);  // 16, 8, 4, then 2 MiB
    EXPECT_EQ(osmem_blocks_head()->size, 2 * MiB);

    // When nothing can be had, an older stretch of the same owner is searched from the
    // lowest address.
    FakeOs::refuseAbove(0);
    before = FakeOs::mappingsAsked();
    void* q = osmem_alloc(3 * MiB, nullptr);
    EXPECT_EQ(q, nullptr);                           // 2 MiB stretch cannot hold it
    EXPECT_EQ(FakeOs::mappingsAsked() - before, 3);  // 16, 8, 4 MiB: halving stops below the request
    void* r = osmem_alloc(1 * MiB, nullptr);
    EXPECT_NE(r, nullptr);  // fallback carve from the open stretch
}

TEST_F(Osmem, OtherFailuresAreReportedAndFallBack)
{
    record_reports();
    FakeOs::refuseEvery(EACCES);
    EXPECT_EQ(osmem_alloc(100, nullptr), nullptr);
    // Only the system call is reported: lack of memory is the caller's to report.
    ASSERT_EQ(FakeOs::reports.size(), 1u);
    EXPECT_EQ(FakeOs::reports[0].number, 3);
    EXPECT_EQ(FakeOs::reports[0].exitStatus, -1);
    EXPECT_EQ(FakeOs::reports[0].text, "System call mmap() failed.\n");
}

TEST_F(Osmem, WarningThresholdIsInWholeMegabytes)
{
    record_reports();
    FakeOs::physical(1000 * MiB);
    osmem_alloc(1500 * MiB, nullptr);  // exactly 1500: p + p/2, no warning
    EXPECT_TRUE(FakeOs::reports.empty());
    osmem_alloc(1 * MiB, nullptr);  // a fresh 16 MiB stretch: 1516
    ASSERT_EQ(FakeOs::reports.size(), 1u);
    EXPECT_EQ(FakeOs::reports[0].number, 3391);
    EXPECT_EQ(FakeOs::reports[0].exitStatus, -1);
    EXPECT_EQ(FakeOs::reports[0].text,
              "Requested memory 1516 Mbytes exceeds physical memory 1000 Mbytes.\n"
              "The simulator may cause significant paging to disk to occur during a run.\n");
    osmem_alloc(20 * MiB, nullptr);  // never twice
    EXPECT_EQ(FakeOs::reports.size(), 1u);
}

TEST_F(Osmem, PhysicalMegabytesRoundToNearest)
{
    struct Row {
        uint64_t bytes, mb;
    };
    const Row rows[] = {{4294443008ull, 4096},
                        {1000 * MiB, 1000},
                        {MiB / 2 - 1, 0},
                        {MiB / 2, 1},
                        {3 * MiB + MiB / 2 - 1, 3}};
    for (const Row& r : rows) {
        FakeOs::physical(r.bytes);
        EXPECT_EQ(osmem_physical_mbytes(), r.mb) << r.bytes;
    }
}

TEST_F(Osmem, FreeOwnerGivesBackOnlyThatOwner)
{
    auto* owner = reinterpret_cast<Pool>(uintptr_t{0x1000});
    osmem_alloc(100, owner);
    osmem_alloc(100, nullptr);
    EXPECT_EQ(osmem_blocks_count(), 2);
    EXPECT_EQ(osmem_free_owner(owner), 0);
    EXPECT_EQ(osmem_blocks_count(), 1);
    EXPECT_EQ(osmem_blocks_head()->owner, nullptr);
    EXPECT_EQ(osmem_requested(), 16 * MiB);
}

// Builds the block list from a table of stretches laid out by hand, the way the layer
// would see them after a re-creation, to test the joining rule.
TEST_F(Osmem, TableJoinsAdjacentStretchesOfOneOwner)
{
    struct Row {
        uint64_t firstUnused;
        int entries;
    };
    const Row rows[] = {{131071, 1}, {131072, 2}, {0, 1}};
    for (const Row& r : rows) {
        fresh();
        // Two adjacent 16 MiB stretches reserved as one 32 MiB area.
        auto* area = static_cast<char*>(plat_vmem_reserve(32 * MiB));
        ASSERT_NE(area, nullptr);
        plat_vmem_release(area, 32 * MiB);
        PoolBlockMapEntry t[2] = {{reinterpret_cast<uintptr_t>(area), 16 * MiB, r.firstUnused, 0, 0},
                                  {reinterpret_cast<uintptr_t>(area) + 16 * MiB, 16 * MiB, 1000, 0, 0}};
        ASSERT_EQ(osmem_reserve_at(t, 2, 0, -1, 0, 0), nullptr);
        PoolBlockMapEntry* map = nullptr;
        int count = -1, reserved = -1;
        osmem_block_map(&map, &count, &reserved);
        EXPECT_EQ(count, r.entries) << r.firstUnused;
        EXPECT_EQ(reserved, 0);
        if (r.entries == 1) {
            EXPECT_EQ(map[0].size, 32 * MiB);
            EXPECT_EQ(map[0].unused, 1000u);
        }
        free(map);
        EXPECT_EQ(osmem_release_all(), 0);
    }
}

TEST_F(Osmem, FreshPiecesAreReportedZero)
{
    // A new stretch and later pieces carved from it are the system's zero fill.
    for (size_t n : {size_t{64}, size_t{100}, 20 * MiB}) {
        bool zeroed = false;
        auto* p = static_cast<unsigned char*>(osmem_alloc(n, nullptr, &zeroed));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(zeroed) << n;
        for (size_t i = 0; i < n; i += 4093)
            ASSERT_EQ(p[i], 0) << n << " " << i;
        std::memset(p, 0xA5, n);
    }
    // A refused request says nothing is zero.
    FakeOs::refuseAbove(0);
    bool zeroed = true;
    EXPECT_EQ(osmem_alloc(64 * MiB, nullptr, &zeroed), nullptr);
    EXPECT_FALSE(zeroed);
}

TEST_F(Osmem, ReserveAtAnAddressInUseNamesThatEntry)
{
    void* taken = plat_vmem_reserve(16 * MiB);
    ASSERT_NE(taken, nullptr);
    PoolBlockMapEntry t[1] = {{reinterpret_cast<uintptr_t>(taken), 16 * MiB, 0, 0, 0}};
    EXPECT_EQ(osmem_reserve_at(t, 1, 0, -1, 0, 0), &t[0]);
    plat_vmem_release(taken, 16 * MiB);
    osmem_reset_for_tests();
    EXPECT_EQ(osmem_reserve_at(t, 0, 0, -1, 0, 0), nullptr);
}

TEST_F(Osmem, SnapshotRoundTripThroughAFile)
{
    // Fill a stretch, write it to a file, give everything back and map the file at the
    // same address: the contents come back, and writes stay private.
    auto* p = static_cast<char*>(osmem_alloc(64, nullptr));
    std::strcpy(p, "kept across the snapshot");
    PoolBlockMapEntry* map = nullptr;
    int count = 0;
    osmem_block_map(&map, &count, nullptr);
    ASSERT_EQ(count, 1);
    char path[] = "/tmp/pool_snapXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, reinterpret_cast<void*>(map[0].address), map[0].size),
              static_cast<ssize_t>(map[0].size));
    PoolBlockMapEntry saved = map[0];
    free(map);
    ASSERT_EQ(osmem_release_all(), 0);
    ASSERT_EQ(osmem_reserve_at(&saved, 1, 0, fd, 0, 0), nullptr);
    EXPECT_STREQ(p, "kept across the snapshot");
    EXPECT_EQ(osmem_blocks_head()->flags & 1, 1u);
    // The next piece continues after the used part; it holds what the file holds there,
    // so it is not promised to be zero.
    bool zeroed = true;
    auto* q = static_cast<char*>(osmem_alloc(16, nullptr, &zeroed));
    EXPECT_EQ(q, p + 64);
    EXPECT_FALSE(zeroed);
    std::strcpy(p, "private");
    EXPECT_EQ(osmem_release_all(), 0);
    char back[8] = {};
    ASSERT_EQ(pread(fd, back, 7, 0), 7);
    EXPECT_EQ(std::string(back, 7), std::string("kept ac"));
    close(fd);
    unlink(path);
}

}  // namespace
