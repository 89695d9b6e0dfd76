// Transaction lists and the block cache.
#include "types/tr_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Checks the order of list items, the cursor that the list itself carries, the remembered node,
// and who allocates and frees each block. Items are small integers cast to pointers, since the
// tests compare data and never follow it. Most list tests build a list with make, act on it, then
// compare contents, head, tail and cursor. The allocator hooks count their calls, so the tests
// that pass them can prove that each block taken is given back.
void* W(intptr_t n) { return reinterpret_cast<void*>(n); }

// Follows the nodes directly instead of calling trListFirst, so looking at a list does not move
// its cursor.
std::vector<intptr_t> contents(TrList* l)
{
    std::vector<intptr_t> v;
    for (auto* n = static_cast<TrListNode*>(l->head); n; n = n->next)
        v.push_back(reinterpret_cast<intptr_t>(n->data));
    return v;
}

// The second word is ten times the first, which lets a test tell them apart. It can be read back
// only when the flags ask for pairs.
TrList* make(std::initializer_list<intptr_t> items, uint32_t flags = 0)
{
    TrList* l = trListCreate(flags, nullptr, nullptr, __FILE__, __LINE__);
    for (intptr_t i : items)
        trListAppend(l, W(i), W(i * 10), __FILE__, __LINE__);
    return l;
}

// Shared by the tests that count, so each has to set both to zero before it creates anything.
int g_allocs = 0;
int g_frees = 0;
void* counting_alloc(void*, size_t size)
{
    ++g_allocs;
    return calloc(1, size);
}
void counting_free(void* p)
{
    ++g_frees;
    free(p);
}

}  // namespace

TEST(TrList, NullListIsInert)
{
    EXPECT_EQ(trListCount(nullptr), 0);
    EXPECT_EQ(trListAppend(nullptr, W(1), nullptr, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(trListPopFront(nullptr), nullptr);
    EXPECT_EQ(trListFirst(nullptr), nullptr);
    EXPECT_EQ(trListAdvance(nullptr), nullptr);
    EXPECT_EQ(trListRemoveCurrent(nullptr), nullptr);
    EXPECT_EQ(trListRemoveItem(nullptr, W(1)), nullptr);
    EXPECT_EQ(trListLastData(nullptr), nullptr);
    EXPECT_EQ(trListFirstData2(nullptr), nullptr);
    EXPECT_EQ(trListCountData(nullptr, W(1)), 0);
    EXPECT_EQ(trListContains(nullptr, W(1)), 0);
    trListDestroy(nullptr);
    trListRewind(nullptr);
    trListNext(nullptr);
}

TEST(TrList, AppendReturnsFormerTailAndCursorWalks)
{
    TrList* l = make({});
    EXPECT_EQ(trListAppend(l, W(1), nullptr, __FILE__, __LINE__), nullptr);
    TrListNode* first = static_cast<TrListNode*>(l->head);
    // Append returns the node that was last before, so the first append gives null and the second
    // gives the first node.
    EXPECT_EQ(trListAppend(l, W(2), nullptr, __FILE__, __LINE__), first);
    trListAppend(l, W(3), nullptr, __FILE__, __LINE__);
    EXPECT_EQ(trListCount(l), 3);
    EXPECT_EQ(trListFirst(l), W(1));
    EXPECT_EQ(trListAdvance(l), W(2));
    EXPECT_EQ(trListAdvance(l), W(3));
    EXPECT_EQ(trListAdvance(l), nullptr);
    EXPECT_EQ(trListAdvance(l), nullptr);  // no effect at the end
    EXPECT_EQ(trListLastData(l), W(3));
    EXPECT_EQ(trListFirstData2(l), nullptr);  // not a pair list
    trListDestroy(l);

    TrList* p = make({4, 5}, TRLIST_PAIRS);
    EXPECT_EQ(trListFirstData2(p), W(40));
    trListDestroy(p);
}

TEST(TrList, PopFrontLeavesCursorAndClearsRemembered)
{
    TrList* l = make({1});
    // Set by hand to the node about to be freed. The pop has to clear it, or it would point into
    // freed memory.
    l->last_found = l->head;
    EXPECT_EQ(trListPopFront(l), W(1));
    EXPECT_EQ(l->head, nullptr);
    EXPECT_EQ(l->tail, nullptr);
    EXPECT_EQ(l->last_found, nullptr);
    EXPECT_EQ(trListPopFront(l), nullptr);
    trListDestroy(l);

    l = make({1, 2, 3});
    trListFirst(l);
    trListNext(l);  // cursor on 2
    void* cursor = l->cursor;
    EXPECT_EQ(trListPopFront(l), W(1));
    // The cursor stood on 2 while 1 was removed, so it stays valid and must not move.
    EXPECT_EQ(l->cursor, cursor);  // not moved
    EXPECT_EQ(contents(l), (std::vector<intptr_t>{2, 3}));
    trListDestroy(l);
}

TEST(TrList, RemoveCurrentCases)
{
    struct Case {
        std::vector<intptr_t> items;
        // Zero steps is the first item. As many steps as items puts the cursor past the end.
        int steps;  // cursor moves after rewind
        intptr_t removed;
        std::vector<intptr_t> left;
        intptr_t tail;    // 0: NULL
        intptr_t cursor;  // 0: at the end
    };
    // Removal moves the cursor to the next item: with 1, 2, 3 and one step, 2 goes, 1 and 3 are
    // left and the cursor is on 3. In the last row the cursor is past the end, so nothing is
    // removed and null comes back.
    const Case cases[] = {
        {{1}, 0, 1, {}, 0, 0},
        {{1, 2, 3}, 0, 1, {2, 3}, 3, 2},
        {{1, 2, 3}, 1, 2, {1, 3}, 3, 3},
        {{1, 2, 3}, 2, 3, {1, 2}, 2, 0},  // tail removed: previous becomes the tail
        {{1, 2, 3}, 3, 0, {1, 2, 3}, 3, 0},
    };
    for (const Case& c : cases) {
        TrList* l = trListCreate(0, nullptr, nullptr, __FILE__, __LINE__);
        for (intptr_t i : c.items)
            trListAppend(l, W(i), nullptr, __FILE__, __LINE__);
        trListRewind(l);
        for (int i = 0; i < c.steps; ++i)
            trListNext(l);
        // The node before the cursor is the same before and after a removal, because only its
        // successor changes.
        void* prev = l->previous;
        l->last_found = l->cursor;
        EXPECT_EQ(trListRemoveCurrent(l), W(c.removed));
        EXPECT_EQ(contents(l), c.left);
        EXPECT_EQ(trListCount(l), static_cast<int32_t>(c.left.size()));
        EXPECT_EQ(trListLastData(l), W(c.tail));
        EXPECT_EQ(l->head == nullptr, c.left.empty());
        EXPECT_EQ(trListCurrent(l), W(c.cursor));
        EXPECT_EQ(l->previous, prev);
        if (c.removed) {
            EXPECT_EQ(l->last_found, nullptr);
        }
        trListDestroy(l);
    }
}

TEST(TrList, RemoveItemCountAndContains)
{
    TrList* l = make({1, 2, 2, 3});
    // Searching for an absent item gives null and leaves the items as they were.
    EXPECT_EQ(trListRemoveItem(l, W(9)), nullptr);
    EXPECT_EQ(contents(l), (std::vector<intptr_t>{1, 2, 2, 3}));
    EXPECT_EQ(trListCountData(l, W(2)), 2);
    // Only the first match goes. The second 2 stays, and the cursor rests on it.
    EXPECT_EQ(trListRemoveItem(l, W(2)), W(2));
    EXPECT_EQ(contents(l), (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_EQ(trListCurrent(l), W(2));  // where the walk stopped
    // The last item is removed, so the tail has to step back to 2.
    EXPECT_EQ(trListRemoveItem(l, W(3)), W(3));
    EXPECT_EQ(trListLastData(l), W(2));
    EXPECT_EQ(trListContains(l, W(1)), 1);
    EXPECT_EQ(trListContains(l, W(3)), 0);
    // A null item can be stored, but the searches below do not find it.
    trListAppend(l, nullptr, nullptr, __FILE__, __LINE__);
    EXPECT_EQ(trListCountData(l, nullptr), 0);  // a zero word is never counted
    EXPECT_EQ(trListContains(l, nullptr), 0);
    trListDestroy(l);
}

TEST(TrList, ForEachVisitsAndDrains)
{
    TrList* l = make({1, 2, 3});
    std::vector<intptr_t> seen;
    // Has no captures, so it converts to a plain function pointer, and the vector travels through
    // the user argument.
    TrListVisitor v = [](void* d, void* u) {
        static_cast<std::vector<intptr_t>*>(u)->push_back(reinterpret_cast<intptr_t>(d));
    };
    EXPECT_EQ(trListForEach(l, 0, v, &seen), v);
    EXPECT_EQ(seen, (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_EQ(trListCount(l), 3);
    seen.clear();
    // With 1 each node is taken off as it is visited. The order is unchanged, but the list ends
    // empty and the vector is filled anew.
    trListForEach(l, 1, v, &seen);
    EXPECT_EQ(seen, (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_EQ(trListCount(l), 0);
    EXPECT_EQ(l->head, nullptr);
    EXPECT_EQ(l->tail, nullptr);
    trListAppend(l, W(7), nullptr, __FILE__, __LINE__);  // usable after draining
    EXPECT_EQ(trListFirst(l), W(7));
    trListDestroy(l);
}

TEST(TrList, HooksServeNodesAndHeader)
{
    g_allocs = g_frees = 0;
    TrList* l = trListCreate(TRLIST_PAIRS, counting_alloc, counting_free, __FILE__, __LINE__);
    for (int i = 1; i <= 5; ++i)
        trListAppend(l, W(i), W(-i), __FILE__, __LINE__);
    // One block for the header and one for each of the five nodes. The second word of a pair takes
    // no block of its own.
    EXPECT_EQ(g_allocs, 6);
    trListPopFront(l);
    EXPECT_EQ(g_frees, 1);
    trListDestroy(l);
    // One node was freed by the pop, so the four left and the header bring the total to six.
    EXPECT_EQ(g_frees, 6);
}

TEST(TrBlockCache, RecyclesBlocks)
{
    g_allocs = g_frees = 0;
    TrBlockCache* c = trBlockCacheCreate(64, counting_alloc, counting_free);
    ASSERT_NE(c, nullptr);
    // Creating the cache may use the hook itself, so later counts are taken relative to this one.
    int base = g_allocs;
    void* a = trBlockCacheTake(c);
    void* b = trBlockCacheTake(c);
    EXPECT_EQ(g_allocs, base + 2);
    trBlockCacheGive(c, a);
    trBlockCacheGive(c, b);
    EXPECT_EQ(trBlockCacheTake(c), a);  // the oldest cached block first
    EXPECT_EQ(trBlockCacheTake(c), b);
    trBlockCacheGive(c, a);
    trBlockCacheGive(c, nullptr);
    trBlockCacheGive(nullptr, b);
    // Handing b to a null cache did nothing with it, so the test still owns it and frees it here.
    // Block a is in the cache and is freed by the destroy, which makes the two counts equal.
    counting_free(b);
    trBlockCacheDestroy(c);
    EXPECT_EQ(g_allocs, g_frees);
    EXPECT_EQ(trBlockCacheTake(nullptr), nullptr);

    // Null hooks select a default allocator, and the cache must work with it in the same way.
    TrBlockCache* d = trBlockCacheCreate(16, nullptr, nullptr);
    void* x = trBlockCacheTake(d);
    ASSERT_NE(x, nullptr);
    trBlockCacheGive(d, x);
    trBlockCacheDestroy(d);
}
