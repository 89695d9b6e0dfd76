// Database memory: exact-size free lists in the database pool.
#include "covrex_fixture.h"

#include <cstring>

#include "coverage/covrex_mem.h"

using namespace covtest;

namespace {

// Checks the memory kept by one database: a block given back with its size is held for later
// requests of that same size and comes back zeroed. The tests go by pointer identity, so an
// allocation that returns an address released before shows reuse, and a different address shows
// that the block was passed over. Each test gets its own database from SetUp, so its free lists
// start without blocks of other tests.
class CovrexMemory : public CovrexTest {
protected:
    covrexT db = nullptr;
    void SetUp() override
    {
        CovrexTest::SetUp();
        db = covrex_OpenV(nullptr, COVREX_API_VERSION);
    }
    void TearDown() override
    {
        covrex_Close(db);
        CovrexTest::TearDown();
    }
};

bool allBytes(const void* block, size_t from, size_t to, unsigned char value)
{
    auto* p = static_cast<const unsigned char*>(block);
    for (size_t i = from; i < to; ++i)
        if (p[i] != value)
            return false;
    return true;
}

TEST_F(CovrexMemory, AReleasedBlockComesBackClearedForItsSizeOnly)
{
    void* a = covrexi_alloc(db, 40);
    ASSERT_TRUE(allBytes(a, 0, 40, 0));
    std::memset(a, 0x7f, 40);
    covrexi_free_sized(db, a, 40);
    // The link to the next free block lies in the first pointer-sized bytes, so the filler is
    // expected only behind it.
    EXPECT_TRUE(allBytes(a, sizeof(void*), 40, COVREX_FREE_FILLER));
    // Rounding up to 16 would turn both 40 and 44 into 48 and hand out a here; the lists go by the
    // exact size.
    void* other = covrexi_alloc(db, 44);
    EXPECT_NE(other, a);
    void* again = covrexi_alloc(db, 40);
    EXPECT_EQ(again, a);
    EXPECT_TRUE(allBytes(again, 0, 40, 0));
}

TEST_F(CovrexMemory, ReleasedLaterIsHandedOutFirst)
{
    void* a = covrexi_alloc(db, 24);
    void* b = covrexi_alloc(db, 24);
    void* c = covrexi_alloc(db, 24);
    covrexi_free_sized(db, a, 24);
    covrexi_free_sized(db, b, 24);
    covrexi_free_sized(db, c, 24);
    EXPECT_EQ(covrexi_alloc(db, 24), c);
    EXPECT_EQ(covrexi_alloc(db, 24), b);
    EXPECT_EQ(covrexi_alloc(db, 24), a);
    // This call looks in the free list alone, so null shows that all three blocks were taken from
    // it.
    EXPECT_EQ(covrexi_take_free_block(db, 24), nullptr);
}

TEST_F(CovrexMemory, BlocksTooSmallForTheLinkAreNotKept)
{
    // With 8-byte pointers, 7 is the largest size that cannot hold the link and 8, below, the
    // smallest that can.
    for (size_t size : {2u, 7u}) {
        void* a = covrexi_alloc(db, size);
        covrexi_free_sized(db, a, size);
        EXPECT_EQ(covrexi_take_free_block(db, size), nullptr) << size;
        EXPECT_NE(covrexi_alloc(db, size), a);
    }
    void* eight = covrexi_alloc(db, 8);
    covrexi_free_sized(db, eight, 8);
    EXPECT_EQ(covrexi_alloc(db, 8), eight);
}

TEST_F(CovrexMemory, StringsAndStringLists)
{
    EXPECT_EQ(covrexi_strdup(db, nullptr), nullptr);
    char* copy = covrexi_strdup(db, "abc");
    EXPECT_STREQ(copy, "abc");
    const char texts[] = "ab\0c\0\0def";
    EXPECT_EQ(covrexi_string_list_size(texts, 0), 0u);
    EXPECT_EQ(covrexi_string_list_size(texts, -3), 0u);
    EXPECT_EQ(covrexi_string_list_size(texts, 2), 5u);
    // The texts take 3, 2, 1 and 4 bytes with their terminators: an empty string counts as an
    // entry and does not end the list.
    EXPECT_EQ(covrexi_string_list_size(texts, 4), 10u);
}

TEST_F(CovrexMemory, IndexNodesComeFromTheCurrentDatabase)
{
    covrexT previous = covrexi_set_current_db(db);
    void* node = covrexi_tree_alloc(32);
    // This leaves the block alone; it reaches the free list through the sized release that
    // follows.
    covrexi_tree_free_noop(node);
    covrexi_free_sized(db, node, 32);
    EXPECT_EQ(covrexi_alloc(db, 32), node);
    // Putting the previous database back keeps the current one from being db after TearDown has
    // closed it.
    EXPECT_EQ(covrexi_set_current_db(previous), db);
}

}  // namespace
