// Primary implementation: the bump area, pool blocks, spare blocks and chunks, with the
// figures of the 64-bit layout written down in pool_primary.h.
#include <cstring>

#include "base/pool_impl.h"
#include "base/pool_primary.h"
#include "pool_test_support.h"

using pooltest::FakeOs;
using pooltest::PoolFixture;

namespace {

// Gives the tests a direct view of raw chunk memory, so they can compare what PoolOps answers with
// what the pool really stored. The helpers depend on the chunk layout: a change to the header word
// or to the free-chunk links has to be matched here, or the tests will read the wrong words.
class Primary : public PoolFixture {
protected:
    // The header is the word just below the payload, so a chunk starts 8 bytes before the pointer
    // handed out. The payload must come from a chunk; nothing here checks it.
    static size_t header_word(void* payload) { return reinterpret_cast<uintptr_t*>(payload)[-1]; }
    // Flag bits share the header word with the size and have to be masked off before sizes are
    // compared.
    static size_t chunk_of(void* payload) { return header_word(payload) & ~kChunkFlags; }
    // Walks the free list from p->overflow. In a free chunk word 0 is the size and word 1 the link
    // to the next one, with null ending the list.
    static size_t free_chunks(Pool p)
    {
        size_t n = 0;
        for (auto* c = p->overflow; c; c = reinterpret_cast<uintptr_t*>(c[1]))
            ++n;
        return n;
    }
};

TEST_F(Primary, ChunkClasses)
{
    // A chunk is the request plus 16 bytes, rounded up to the next class. 48 + 16 = 64 fits
    // exactly, 49 + 16 = 65 moves on to 128, and 241 + 16 = 257 moves on to 512. The rows sit on
    // both sides of these steps.
    struct Row {
        size_t n, chunk, usable;
    };
    const Row rows[] = {{1, 32, 16},     {16, 32, 16},    {17, 48, 32},    {32, 48, 32},    {33, 64, 48},
                        {48, 64, 48},    {49, 128, 112},  {112, 128, 112}, {113, 192, 176}, {176, 192, 176},
                        {177, 256, 240}, {240, 256, 240}, {241, 512, 496}, {496, 512, 496}, {497, 768, 752}};
    Pool p = PoolCreate("c", 1);
    for (const Row& r : rows) {
        EXPECT_EQ(PoolChunkSizeFor(r.n), r.chunk) << r.n;
        void* b = PoolOps.alloc(p, r.n);
        EXPECT_EQ(chunk_of(b), r.chunk) << r.n;
        EXPECT_EQ(PoolOps.query(p, b, 3), r.usable) << r.n;
        EXPECT_EQ(PoolOps.query(p, b, 4), r.usable) << r.n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u) << r.n;
    }
    PoolDestroy(&p);
}

TEST_F(Primary, RequestedLengthIsKeptWhenTheSlackAllows)
{
    // The length is kept when the chunk is larger than the request plus 32; otherwise query kind 2
    // falls back to the usable size. 300 goes into a 512-byte chunk, and 512 > 332 keeps it; 8
    // goes into 32, and 32 > 40 fails, so 16 is reported.
    struct Row {
        size_t n, kind2;
    };
    // 48 fills a 64-byte chunk; in a 128-byte chunk 95 leaves 17 bytes of slack (kept),
    // 96 leaves 16 (not kept).
    const Row rows[] = {{8, 16}, {48, 48}, {90, 90}, {95, 95}, {96, 112}, {100, 112}, {300, 300}};
    Pool p = PoolCreate("c", 1);
    for (const Row& r : rows) {
        void* b = PoolOps.alloc(p, r.n);
        EXPECT_EQ(PoolOps.query(p, b, 2), r.kind2) << r.n;
    }
    EXPECT_EQ(PoolOps.alloc(p, 0), nullptr);
    PoolDestroy(&p);
}

TEST_F(Primary, FirstChunkBlockIsSplit)
{
    Pool p = PoolCreate("c", 1);
    void* b = PoolOps.alloc(p, 10);
    ASSERT_NE(p->blocks, nullptr);
    EXPECT_EQ(p->blocks->size, 131072u);
    EXPECT_EQ(p->blocks->wholeSize, 131072u);
    ASSERT_EQ(free_chunks(p), 1u);
    // A chunk block loses 48 bytes to overhead, and the 10-byte request takes a 32-byte chunk,
    // which leaves 130992 bytes in a single free chunk.
    EXPECT_EQ(p->overflow[0], 131072u - 48 - 32);
    // inUse counts whole chunks, not requested bytes: 32 here for a request of 10.
    EXPECT_EQ(p->inUse, 32u);
    // The rest sits right after the chunk handed out.
    EXPECT_EQ(reinterpret_cast<char*>(p->overflow), static_cast<char*>(b) - 8 + 32);
    PoolDestroy(&p);
}

TEST_F(Primary, FreedNeighboursMerge)
{
    Pool p = PoolCreate("c", 1);
    void* a = PoolOps.alloc(p, 10);
    void* b = PoolOps.alloc(p, 10);
    void* c = PoolOps.alloc(p, 10);
    ASSERT_EQ(free_chunks(p), 1u);
    // Nothing free lies next to a, since b is still in use, so it becomes a second entry in the
    // list instead of joining the tail.
    PoolOps.free(p, a);
    EXPECT_EQ(free_chunks(p), 2u);
    PoolOps.free(p, c);  // merges with the tail
    EXPECT_EQ(free_chunks(p), 2u);
    PoolOps.free(p, b);  // joins both sides: one chunk spans the whole block again
    ASSERT_EQ(free_chunks(p), 1u);
    EXPECT_EQ(p->overflow[0], 131072u - 48);
    EXPECT_EQ(p->inUse, 0u);
    PoolDestroy(&p);
}

TEST_F(Primary, DoubleFreeAndBadPointerReportMessage5)
{
    record_reports();
    Pool p = PoolCreate("c", 1);
    void* a = PoolOps.alloc(p, 10);
    // This chunk stays in use, so the freed one cannot merge with the tail and remains a free
    // chunk of its own.
    PoolOps.alloc(p, 10);
    PoolOps.free(p, a);
    size_t chunks = free_chunks(p);
    PoolOps.free(p, a);
    ASSERT_EQ(FakeOs::reports.size(), 1u);
    EXPECT_EQ(FakeOs::reports[0].number, 5);
    EXPECT_EQ(FakeOs::reports[0].exitStatus, 9);
    EXPECT_EQ(FakeOs::reports[0].text, "NULL or invalid pointer detected\n");
    // The rejected free must leave the list as it was; linking the same chunk twice would let it
    // be handed out twice.
    EXPECT_EQ(free_chunks(p), chunks);
    // The pointer passed below is &fake[1], so fake[0] is read as its header, and a zero header is
    // not that of a chunk in use.
    uintptr_t fake[8] = {0, 0, 0, 0};
    EXPECT_EQ(PoolOps.query(p, &fake[1], 2), 0u);
    EXPECT_EQ(FakeOs::reports.size(), 2u);
    // A bad pointer given to a resize ends the process through msgExit (disabled here).
    void* fresh = PoolOps.realloc(p, &fake[1], 20);
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(FakeOs::reports.size(), 3u);
    PoolOps.free(p, nullptr);  // NULL is silently ignored
    EXPECT_EQ(FakeOs::reports.size(), 3u);
    PoolDestroy(&p);
}

TEST_F(Primary, DoubleFreeEndsTheProcessWithStatus9)
{
    // Reports are not recorded here, so the second free really ends the process, and the check
    // runs in a child. Reaching exit(0) would mean the second free had returned, and the test
    // would fail on the status.
    EXPECT_EXIT(
        {
            Pool p = PoolCreate("c", 1);
            void* a = PoolOps.alloc(p, 10);
            PoolOps.free(p, a);
            PoolOps.free(p, a);
            std::exit(0);
        },
        ::testing::ExitedWithCode(9), "Error 5: NULL or invalid pointer detected");
}

TEST_F(Primary, WholeChunkWhenTheRestWouldBeSmall)
{
    Pool p = PoolCreate("c", 1);
    void* a = PoolOps.alloc(p, 200);  // 256
    // Keeps a from merging with the tail when it is freed, so a free chunk of exactly 256 bytes
    // exists for the next request.
    void* guard = PoolOps.alloc(p, 10);
    PoolOps.free(p, a);
    size_t before = p->inUse;
    void* b = PoolOps.alloc(p, 180);  // wants 256: exact
    EXPECT_EQ(b, a);
    EXPECT_EQ(p->inUse - before, 256u);
    PoolOps.free(p, b);
    before = p->inUse;
    void* c = PoolOps.alloc(p, 200 - 32 - 16 - 16);  // 136 bytes -> 192; rest 64 > 32: split
    EXPECT_EQ(chunk_of(c), 192u);
    PoolOps.free(p, c);
    (void)guard;
    void* d = PoolOps.alloc(p, 240 - 32);  // 224 + 16 = 240 -> 256 chunk; whole
    EXPECT_EQ(chunk_of(d), 256u);
    PoolDestroy(&p);
}

TEST_F(Primary, ReallocInPlaceAndMoving)
{
    Pool p = PoolCreate("c", 1);
    // 90 + 16 = 106 goes into a 128-byte chunk with 112 usable bytes. Resizes up to 112 therefore
    // stay in place, and only the stored length changes.
    auto* a = static_cast<char*>(PoolOps.alloc(p, 90));  // 128, capacity 112
    std::memset(a, 'x', 90);
    EXPECT_EQ(PoolOps.realloc(p, a, 100), a);
    EXPECT_EQ(PoolOps.query(p, a, 2), 112u);  // 128 > 132 fails: no length kept
    EXPECT_EQ(PoolOps.realloc(p, a, 95), a);
    EXPECT_EQ(PoolOps.query(p, a, 2), 95u);
    // One byte over the capacity: 113 + 16 = 129 needs a 192-byte chunk, so the data moves. Byte
    // 89 is the last one written before, which shows that the copy reached the end of the old
    // contents.
    auto* b = static_cast<char*>(PoolOps.realloc(p, a, 113));
    EXPECT_NE(b, a);
    EXPECT_EQ(b[89], 'x');
    // A null pointer makes realloc act as an allocation, and a size of 0 makes it return null.
    EXPECT_EQ(PoolOps.realloc(p, nullptr, 10) != nullptr, true);
    EXPECT_EQ(PoolOps.realloc(p, b, 0), nullptr);
    PoolDestroy(&p);
}

TEST_F(Primary, ReallocZeroedClearsTheNewBytes)
{
    Pool p = PoolCreate("c", 1);
    auto* a = static_cast<unsigned char*>(PoolOps.alloc(p, 90));
    // The stored length lies in the last usable word, at a + 104, so filling all 112 bytes
    // overwrites it. The next line puts 90 back; without it the pool would not know where the old
    // contents end.
    std::memset(a, 0xEE, 112);                             // dirty the slack too
    *reinterpret_cast<uintptr_t*>(a + 128 - 8 - 16) = 90;  // keep the stored length
    ASSERT_EQ(PoolOps.query(p, a, 2), 90u);
    EXPECT_EQ(PoolOps.reallocZeroed(p, a, 95), a);
    for (int i = 90; i < 95; ++i)
        EXPECT_EQ(a[i], 0) << i;
    EXPECT_EQ(PoolOps.query(p, a, 2), 95u);
    // With no length kept for 100, the whole capacity counts as the new size, so clearing runs
    // from 95 to 112. That range includes bytes 104 to 111, where the length 95 was stored until
    // now.
    EXPECT_EQ(PoolOps.reallocZeroed(p, a, 100), a);  // no room for a length: up to 112
    for (int i = 95; i < 112; ++i)
        EXPECT_EQ(a[i], 0) << i;
    EXPECT_EQ(PoolOps.query(p, a, 2), 112u);
    // The old size now reads as 112, so 112 bytes are carried over and clearing starts there, not
    // at the 100 last asked for.
    auto* b = static_cast<unsigned char*>(PoolOps.reallocZeroed(p, a, 300));
    EXPECT_EQ(b[89], 0xEE);
    for (int i = 112; i < 300; ++i)
        EXPECT_EQ(b[i], 0) << i;
    PoolDestroy(&p);
}

TEST_F(Primary, AllocCopyClearsAfterTheCopy)
{
    Pool p = PoolCreate("c", 1);
    auto* a = static_cast<unsigned char*>(PoolOps.alloc(p, 40));
    // A 40-byte request has 48 usable bytes, and all of them are dirtied. Getting the same address
    // back below proves that zeros found there come from clearing and not from fresh memory.
    std::memset(a, 0xEE, 48);
    PoolOps.free(p, a);
    auto* b = static_cast<unsigned char*>(PoolOps.allocCopy(p, 40, 3, "abc"));
    EXPECT_EQ(b, a);
    EXPECT_EQ(std::memcmp(b, "abc", 3), 0);
    // Clearing goes to the usable end at 48, beyond the 40 bytes requested.
    for (int i = 3; i < 48; ++i)
        EXPECT_EQ(b[i], 0) << i;
    PoolDestroy(&p);
}

TEST_F(Primary, ClearedChunksAreZeroWhereverTheirMemoryCameFrom)
{
    // Memory fresh from the system is not cleared again; every way a chunk can instead
    // come from memory used before must still clear it.
    enum class Past { Fresh, FreedChunk, DestroyedPool, ResetPool };
    struct Row {
        Past past;
        size_t size;
    };
    // 40 bytes fit into an ordinary 131072-byte block, while 300000 cannot, so each kind of past
    // is tried with both small chunks and chunks too big for such a block.
    const Row rows[] = {{Past::Fresh, 40},          {Past::Fresh, 300000},     {Past::FreedChunk, 40},
                        {Past::FreedChunk, 300000}, {Past::DestroyedPool, 40}, {Past::DestroyedPool, 300000},
                        {Past::ResetPool, 40},      {Past::ResetPool, 300000}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(r.past) << " " << r.size);
        Pool p = PoolCreateWithSpare("z", 1);
        if (r.past != Past::Fresh) {
            // Only DestroyedPool dirties memory through a second pool; the other cases use p
            // itself, so that its own free chunks or reset blocks are what it draws on later.
            Pool first = r.past == Past::DestroyedPool ? PoolCreate("y", 1) : p;
            for (int i = 0; i < 3; ++i)
                std::memset(PoolOps.alloc(first, r.size), 0xEE, r.size);
            void* last = PoolOps.alloc(first, r.size);
            std::memset(last, 0xEE, r.size);
            if (r.past == Past::FreedChunk)
                PoolOps.free(first, last);
            else if (r.past == Past::DestroyedPool)
                PoolDestroy(&first);
            else
                PoolOps.reset(first);
        }
        auto* a = static_cast<unsigned char*>(PoolOps.allocCopy(p, r.size, 2, "ab"));
        auto* b = static_cast<unsigned char*>(PoolOps.allocZeroed(p, r.size));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::memcmp(a, "ab", 2), 0);
        // Dirty bytes are counted rather than checked one by one, so a failure gives one figure
        // per chunk instead of up to 300000 messages.
        size_t dirtyA = 0, dirtyB = 0;
        for (size_t i = 2; i < r.size; ++i)
            dirtyA += a[i] != 0;
        for (size_t i = 0; i < r.size; ++i)
            dirtyB += b[i] != 0;
        EXPECT_EQ(dirtyA, 0u);
        EXPECT_EQ(dirtyB, 0u);
        PoolDestroy(&p);
    }
}

TEST_F(Primary, BumpAreaAlignmentAndGapByte)
{
    Pool p = PoolCreate("b", 1);
    EXPECT_EQ(PoolOps.allocZeroed(p, 0), nullptr);
    EXPECT_EQ(PoolOps.strdupZeroed(p, nullptr), nullptr);
    auto* a = static_cast<char*>(PoolOps.allocZeroed(p, 7));
    auto* b = static_cast<char*>(PoolOps.allocZeroed(p, 8));
    // The 8-byte request has to start at a multiple of 8, which skips the byte after the first 7.
    // That byte is remembered in gapByte and counted in bumped.
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(p->bumped, 1u);
    // A one-byte request fills the remembered gap, so bumpLeft does not shrink: it stays at the
    // block less 32 bytes of header and the 16 already passed.
    auto* c = static_cast<char*>(PoolOps.allocZeroed(p, 1));
    EXPECT_EQ(c, a + 7);
    EXPECT_EQ(p->bumped, 0u);
    EXPECT_EQ(p->gapByte, nullptr);
    EXPECT_EQ(p->nofree, 131072u);
    EXPECT_EQ(p->bumpLeft, 131072u - 32 - 16);
    char* s = PoolOps.strdupZeroed(p, "hello");
    EXPECT_STREQ(s, "hello");
    PoolDestroy(&p);
}

TEST_F(Primary, LargeBumpRequests)
{
    Pool p = PoolCreate("b", 1);
    PoolOps.allocZeroed(p, 16379);  // from the bump area
    EXPECT_EQ(p->blocks->size, 131072u);
    PoolBlock* bump = p->blocks;
    // From 16380 bytes on, a request gets a block of exactly its size plus the 32-byte header. It
    // becomes the head of the block list, but the bump area stays in the older block, so later
    // small requests can still use what is left there.
    PoolOps.allocZeroed(p, 16380);  // a block of its own
    EXPECT_NE(p->blocks, bump);
    EXPECT_EQ(p->blocks->size, 16380u + 32);
    EXPECT_EQ(p->blocks->wholeSize, 16380u + 32);
    EXPECT_EQ(p->bumpLeft, 131072u - 32 - 16379);
    EXPECT_EQ(PoolBytesHeld(p), 131072u + 16412);
    EXPECT_EQ(PoolOps.query(p, nullptr, 1), 131072u + 16412);
    PoolDestroy(&p);
}

TEST_F(Primary, ReleasedBlocksAreReusedBeforeNewMemory)
{
    Pool a = PoolCreate("a", 1);
    PoolOps.allocZeroed(a, 100);
    PoolBlock* block = a->blocks;
    uint64_t mem = total_mem;
    PoolDestroy(&a);
    Pool spare = PoolSpareBlocksPool();
    ASSERT_NE(spare, nullptr);
    EXPECT_STREQ(spare->name, "spare blocks pool");
    EXPECT_EQ(PoolKind(spare), kPoolKindSpare);
    EXPECT_EQ(spare->blocks, block);
    Pool b = PoolCreate("b", 1);
    PoolOps.allocZeroed(b, 100);
    EXPECT_EQ(b->blocks, block);
    EXPECT_EQ(spare->blocks, nullptr);
    // The block moved from one pool to another by way of the spare pool, so no new memory was
    // counted.
    EXPECT_EQ(total_mem, mem + 0);  // the record slab of b was already there
    PoolDestroy(&b);
}

TEST_F(Primary, BestFitKeepsARestOf1056OrMore)
{
    struct Row {
        size_t extra;
        bool rest;
    };
    const Row rows[] = {{1055, false}, {1056, true}};
    for (const Row& r : rows) {
        // Starting afresh keeps blocks left by the previous row from being chosen instead of the
        // one built by hand.
        fresh();
        Pool p = PoolCreate("p", 1);
        const size_t want = 4096;  // a multiple of 16: no pad
        auto* raw = static_cast<char*>(osmem_alloc(want + r.extra, p->owner));
        auto* b = reinterpret_cast<PoolBlock*>(raw);
        b->size = want + r.extra;
        b->wholeSize = 0;
        b->next = nullptr;
        p->freeBlocks = b;
        // With 1056 bytes over, the block is cut at raw + 4096 and the rest goes back on the free
        // list. With 1055 the caller gets all 5151 bytes and the list ends up empty.
        PoolBlock* got = PoolBlockBestFit(p, want, want, &p->freeBlocks);
        ASSERT_EQ(got, b);
        if (r.rest) {
            EXPECT_EQ(got->size, want);
            ASSERT_NE(p->freeBlocks, nullptr);
            EXPECT_EQ(p->freeBlocks->size, 1056u);
            EXPECT_EQ(reinterpret_cast<char*>(p->freeBlocks), raw + want);
        } else {
            EXPECT_EQ(got->size, want + r.extra);
            EXPECT_EQ(p->freeBlocks, nullptr);
        }
        PoolDestroy(&p);
    }
}

TEST_F(Primary, ResetGivesBlocksToTheCompanion)
{
    Pool p = PoolCreateWithSpare("p", 1);
    // The bump area and the chunks draw on separate blocks, so these two small requests make the
    // pool hold two blocks of 131072 bytes.
    PoolOps.allocZeroed(p, 100);
    PoolOps.alloc(p, 100);
    EXPECT_EQ(PoolBytesHeld(p), 2 * 131072u);
    PoolOps.reset(p);
    EXPECT_EQ(PoolBytesHeld(p), 0u);
    size_t n = 0;
    for (PoolBlock* b = p->spare->blocks; b; b = b->next) {
        EXPECT_EQ(b->size, b->wholeSize);
        ++n;
    }
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(p->inUse, 0u);
    // The free chunks lay inside the blocks given away; a list still pointing at them would hand
    // out memory the pool no longer holds.
    EXPECT_EQ(p->overflow, nullptr);
    // Destroying a pool with an owner gives its memory back to the system.
    uint64_t before = osmem_requested();
    PoolDestroy(&p);
    EXPECT_LT(osmem_requested(), before);
}

TEST_F(Primary, MemoryDebuggingFillsReleasedMemory)
{
    setenv("QZT_ENABLE_MEMORY_DEBUG", "1", 1);
    // Called after each change of the variable, here and at the end, so that the setting takes
    // effect and does not carry over into later tests.
    NoPoolResetForTests();
    Pool p = PoolCreate("d", 1);
    auto* a = static_cast<unsigned char*>(PoolOps.alloc(p, 90));
    PoolOps.alloc(p, 10);
    // The check starts at byte 16 because a freed chunk keeps its list link at the start of the
    // old payload, which overwrites the fill there.
    PoolOps.free(p, a);
    // The stored length (90) was filled before the chunk went back.
    for (int i = 16; i < 90; ++i)
        ASSERT_EQ(a[i], 0x31) << i;
    auto* z = static_cast<unsigned char*>(PoolOps.allocZeroed(p, 64));
    PoolOps.reset(p);
    EXPECT_EQ(z[0], 0x31);
    PoolDestroy(&p);
    unsetenv("QZT_ENABLE_MEMORY_DEBUG");
    NoPoolResetForTests();
}

TEST_F(Primary, ReleaseAllForgetsEveryPool)
{
    Pool p = PoolCreate("p", 1);
    PoolOps.allocZeroed(p, 100);
    // After this p is stale and must not be used or destroyed: no pool is listed any more and the
    // stretches are gone.
    EXPECT_EQ(PoolReleaseAll(), 0);
    EXPECT_EQ(PoolListHead(), nullptr);
    EXPECT_EQ(osmem_blocks_count(), 0);
    Pool q = PoolCreate("q", 1);  // the layer can be filled anew
    EXPECT_NE(PoolOps.allocZeroed(q, 100), nullptr);
    PoolDestroy(&q);
}

TEST_F(Primary, CreateFromTheHeap)
{
    Pool p = PoolOps.create("heap record", kPoolFlagHeapRecord | kPoolFlagSpare, 9);
    ASSERT_TRUE(PoolIsReal(p));
    // Both records, the pool's and its companion's, lie outside the stretches of the system layer
    // when the heap flag is given.
    EXPECT_EQ(osmem_contains(p), 0);
    EXPECT_EQ(osmem_contains(p->spare), 0);
    EXPECT_STREQ(p->spare->name, "heap record(spareblocks)");
    PoolOps.destroy(&p);
    EXPECT_EQ(p, nullptr);
}

}  // namespace
