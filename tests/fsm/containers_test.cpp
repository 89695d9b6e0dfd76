// Growth rules, orders and failure behaviour of the widget's containers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fsm/fsm_arena.h"
#include "fsm/fsm_fkh.h"
#include "fsm/fsm_gaplist.h"
#include "fsm/fsm_gaplist_of.h"
#include "fsm/fsm_list.h"
#include "fsm/fsm_strhash.h"
#include "fsm/fsm_trap.h"
#include "fsm/fsm_txtbuf.h"

namespace {

TEST(FsmLadders, AllocLadderCount)
{
    // The capacity is the first rung above n * s bytes, divided by s. For 28 items of 4 bytes that
    // is 112 bytes, not below rung 112, so the next rung of 240 gives 60. One item of 100 bytes
    // takes rung 112 and still has room for one.
    struct Case {
        int n, s, capacity;
    };
    const Case cases[] = {
        {12, 4, 28},  // 48 is not above 48: next rung 112
        {11, 4, 12},
        {0, 4, 12},
        {1, 8, 6},
        {28, 4, 60},
        {27, 4, 28},
        {1, 100, 1},
        {20000000, 4, 20000000},  // past the last rung: n
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(AllocLadderCount(c.n, c.s), c.capacity);
    }
}

TEST(FsmLadders, HashSizes)
{
    // Both functions return the first size not below n and agree up to 83891383. Beyond that the
    // string hash stays at this size, while the other goes on to 1342262563 and then returns 0,
    // which callers must not use as a divisor.
    struct Case {
        uint32_t n, strhash, fsm;
    };
    const Case cases[] = {
        {0, 9, 9},
        {9, 9, 9},
        {10, 19, 19},
        {27, 37, 37},
        {83891383, 83891383, 83891383},
        {83891384, 83891383, 167782799},
        {1342262563, 83891383, 1342262563},
        {1342262564, 83891383, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(StrHashSizeFor(c.n), c.strhash);
        EXPECT_EQ(FsmHashSize(c.n), c.fsm);
    }
}

TEST(FsmListTest, BlockSequence)
{
    // A block includes 8 bytes ahead of the items. Five items of 4 bytes need 28 bytes, the next
    // block is 40, and (40 - 8) / 4 gives capacity 8. The capacity is thus derived from the block
    // and not from the request.
    struct Case {
        int n, itemSize;
        std::size_t block;
        int capacity;
    };
    const Case cases[] = {
        {1, 4, 24, 4}, {5, 4, 40, 8}, {9, 4, 56, 12}, {13, 4, 88, 20},  {0, 4, 24, 4},
        {1, 8, 24, 2}, {2, 8, 24, 2}, {3, 8, 40, 4},  {29, 4, 184, 44}, {100, 8, 1016, 126},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n * 100 + c.itemSize);
        EXPECT_EQ(ListBlockBytes(c.n, c.itemSize), c.block);
        List l = nullptr;
        // Allocating from a null list creates it with room but no items, so the count stays 0.
        ListAlloc(&l, c.n, c.itemSize);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->capacity, c.capacity);
        EXPECT_EQ(l->count, 0);
        ListFree(&l);
    }
}

TEST(FsmListTest, TooLargeRaisesTrapAndKeepsList)
{
    List l = nullptr;
    // The list's own address serves as a recognisable item, to be found unchanged after the failed
    // growth.
    ListAppend(&l, &l);
    // While this object lives the traps below arrive as exceptions, so the test can go on and look
    // at the list afterwards.
    FsmTrapScope trap;
    EXPECT_THROW(ListAlloc(&l, 134217724, 4), FsmTrapError);  // 536870896 bytes
    EXPECT_STREQ(FsmLog_trap_message(), "ListAlloc(4x134217724): List is too large.");
    EXPECT_EQ(l->count, 1);
    EXPECT_EQ(ListPtrs(l)[0], &l);
    // The product is computed in 64 bits: it must not wrap below the limit.
    EXPECT_THROW(ListAlloc(&l, 0x7FFFFFFF, 8), FsmTrapError);
    ListFree(&l);
}

TEST(FsmListTest, InsertDeleteCopyIndex)
{
    List l = nullptr;
    int a = 0, b = 0, c = 0, d = 0;
    ListAppend(&l, &a);
    ListAppend(&l, &c);
    // ListInsert copies an item of the given size from an address, so a pointer item needs a
    // variable to be copied from. ListAppend takes the pointer itself.
    void* pb = &b;
    ListInsert(&l, 1, &pb, sizeof pb);
    void* pd = &d;
    ListInsert(&l, 99, &pd, sizeof pd);  // beyond count: appends
    ASSERT_EQ(ListCount(l), 4);
    EXPECT_EQ(ListIndexOf(l, &a), 0);
    EXPECT_EQ(ListIndexOf(l, &b), 1);
    EXPECT_EQ(ListIndexOf(l, &c), 2);
    EXPECT_EQ(ListIndexOf(l, &d), 3);
    // With four items the last valid index is 3, so 4 is the first one to be ignored.
    ListDelete(l, 4, sizeof(void*));  // out of range: nothing
    ListDelete(l, 0, sizeof(void*));
    EXPECT_EQ(ListCount(l), 3);
    EXPECT_EQ(ListIndexOf(l, &a), -1);
    List copy = ListCopy(l, sizeof(void*));
    EXPECT_EQ(ListCount(copy), 3);
    EXPECT_EQ(ListPtrs(copy)[0], &b);
    // Copying a null list gives a real, empty list, so the result has to be freed like any other.
    List none = ListCopy(nullptr, sizeof(void*));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->count, 0);
    EXPECT_EQ(ListIndexOf(nullptr, &a), -1);
    ListFree(&l);
    ListFree(&copy);
    ListFree(&none);
}

TEST(FsmGapListTest, InitCapacities)
{
    GapList g{};
    GapListInit(&g, 12);
    EXPECT_EQ(g.capacity, static_cast<int>(AllocLadderCount(12, sizeof(void*))));
    GapListFree(&g);
    // Capacity 0 allocates nothing; the first insertion has to obtain the storage, as the next
    // test does.
    GapListInit(&g, 0);
    EXPECT_EQ(g.capacity, 0);
    EXPECT_EQ(g.items, nullptr);
    GapListFree(&g);
}

TEST(FsmGapListTest, InsertAtFrontReverses)
{
    GapList g{};
    GapListInit(&g, 0);
    // The vector has its final size before any address is taken, so the stored pointers stay
    // valid. Item i of the list must then be cell 39 - i.
    std::vector<int> v(40);
    for (int& x : v)
        GapListInsert(&g, 0, &x);
    ASSERT_EQ(g.count, 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(GapListGet(&g, i), &v[39 - i]);
    GapListFree(&g);
}

TEST(FsmGapListTest, MixedOperationsMatchVector)
{
    GapList g{};
    GapListInit(&g, 3);
    std::vector<void*> model;
    std::vector<int> cells(200);
    // A fixed seed and unsigned arithmetic, which wraps by definition, make the sequence the same
    // on each run. The low 8 bits are dropped below because they repeat after short periods.
    unsigned seed = 7;
    for (int step = 0; step < 400; ++step) {
        seed = seed * 1103515245 + 12345;
        const int r = static_cast<int>((seed >> 8) % 1000);
        // About six steps in ten insert, so the list grows slowly while the gap keeps moving. An
        // empty model forces an insertion, since there would be nothing to remove.
        if (r < 600 || model.empty()) {
            const int i =
                static_cast<int>(model.size() + 1) == 0 ? 0 : r % (static_cast<int>(model.size()) + 1);
            // Cells repeat after 200 steps, so the same pointer may be in the list twice; the
            // comparison goes by position.
            void* p = &cells[static_cast<std::size_t>(step) % cells.size()];
            GapListInsert(&g, i, p);
            model.insert(model.begin() + i, p);
        } else {
            const int i = r % static_cast<int>(model.size());
            GapListRemove(&g, i);
            model.erase(model.begin() + i);
        }
        // Stops at the first difference, because the loop below indexes the model with the list's
        // count.
        ASSERT_EQ(g.count, static_cast<int>(model.size()));
        for (int i = 0; i < g.count; ++i)
            ASSERT_EQ(GapListGet(&g, i), model[static_cast<std::size_t>(i)]);
    }
    GapListInsert(&g, g.count + 1, &cells[0]);  // outside 0..count: nothing
    GapListRemove(&g, -1);
    GapListRemove(&g, g.count);
    EXPECT_EQ(g.count, static_cast<int>(model.size()));
    GapListFree(&g);
}

// Gets the stored items themselves and not the addresses of their slots, as a qsort comparator
// would. The subtraction suits small values like these; numbers far apart could overflow it.
int cmp_ints(const void* a, const void* b)
{
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

TEST(FsmGapListTest, SortAndSearch)
{
    GapList g{};
    GapListInit(&g, 4);
    int v[] = {5, 3, 9, 1, 7};
    // Inserting in the middle gives 3, 1, 7, 9, 5, so the sort starts with unordered items and a
    // gap that is not at the end.
    for (int& x : v)
        GapListInsert(&g, g.count / 2, &x);
    GapListSort(&g, cmp_ints);
    std::vector<int> got;
    for (int i = 0; i < g.count; ++i)
        got.push_back(*static_cast<int*>(GapListGet(&g, i)));
    EXPECT_EQ(got, (std::vector<int>{1, 3, 5, 7, 9}));
    int key = 7;
    // The search relies on the sorted order made above and returns an index, here 3 for the value
    // 7; a missing key gives -1.
    EXPECT_EQ(GapListSearch(&g, cmp_ints, &key), 3);
    key = 4;
    EXPECT_EQ(GapListSearch(&g, cmp_ints, &key), -1);
    GapListFree(&g);

    GapListInit(&g, 1);
    GapListInsert(&g, 0, &v[0]);
    GapListSort(&g, cmp_ints);
    EXPECT_EQ(GapListGet(&g, 0), &v[0]);
    GapListFree(&g);
}

TEST(FsmStrHashTest, HashCodes)
{
    // In these rows each character adds to 16 times the sum so far: "abc" is (97 * 16 + 98) * 16 +
    // 99 = 26499. Without case, letters are lowered first. Characters are signed, so byte FF
    // counts as -1 and yields the largest 32-bit value.
    struct Case {
        const char* text;
        int nocase;
        uint32_t code;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"abc", 0, 26499},
        {"State1", 0, 95062657},
        {"State1", 1, 128617089},
        {"STATE1", 1, 128617089},
        {"\xFF", 0, 4294967295u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StrHashNoCase = c.nocase;
        EXPECT_EQ(StrHashCode(c.text), c.code);
    }
    // The flag is global, so it must be put back or the tests that follow would hash without case.
    StrHashNoCase = 0;
}

TEST(FsmStrHashTest, DuplicateKeysNewestFirst)
{
    StrHash t{};
    // A request for 5 buckets is raised to 9, the smallest table size.
    StrHashInit(&t, 5);
    EXPECT_EQ(t.size, 9u);
    int first = 1, second = 2;
    StrHashInsert(&t, "a", &first);
    StrHashInsert(&t, "a", &second);
    void* v = nullptr;
    ASSERT_TRUE(StrHashLookup(&t, "a", &v));
    EXPECT_EQ(v, &second);
    // Continues from where the last lookup on this table stopped, so it must follow a successful
    // lookup of the same key.
    ASSERT_TRUE(StrHashNextValue(&t, "a", &v));
    EXPECT_EQ(v, &first);
    EXPECT_FALSE(StrHashNextValue(&t, "a", &v));
    EXPECT_FALSE(StrHashLookup(&t, "b", &v));
    // Removes the newest of the equal keys and hands out its value; the older entry comes to light
    // again.
    ASSERT_TRUE(StrHashRemove(&t, "a", &v));
    EXPECT_EQ(v, &second);
    ASSERT_TRUE(StrHashLookup(&t, "a", &v));
    EXPECT_EQ(v, &first);
    StrHashDestroy(&t);
}

TEST(FsmStrHashTest, NoCaseKeysAreEqual)
{
    StrHashNoCase = 1;
    StrHash t{};
    StrHashInit(&t, 9);
    int x = 0;
    StrHashInsert(&t, "State1", &x);
    void* v = nullptr;
    EXPECT_TRUE(StrHashLookup(&t, "STATE1", &v));
    // The flag is read at each call and not kept in the table. Switching it on a filled table
    // strands entries: "State1" was filed in bucket 6, but its code with case leads to bucket 4.
    StrHashNoCase = 0;
    EXPECT_FALSE(StrHashLookup(&t, "STATE1", &v));
    StrHashDestroy(&t);
}

// Lists the keys bucket by bucket, each chain from its head, so the result shows the inner layout
// and not the order of insertion.
std::vector<std::string> iterate(const StrHash& t)
{
    std::vector<std::string> out;
    StrHashIter it{};
    for (StrHashEntry* e = StrHashIterFirst(&it, &t); e != nullptr; e = StrHashIterNext(&it))
        out.emplace_back(e->key);
    return out;
}

TEST(FsmStrHashTest, IterationAndResizeOrder)
{
    StrHash t{};
    StrHashInit(&t, 1);
    // "a".."i" hash to 97..105, buckets 7,8,0,1,...; "j" (106) shares bucket 7 with "a".
    const char* keys[] = {"a", "b", "c", "j"};
    // New entries go to the head of their chain. With 9 buckets, "c" lands in 0, "a" and then "j"
    // in 7, and "b" in 8, which gives c, j, a, b.
    for (const char* k : keys)
        StrHashInsert(&t, k, nullptr);
    EXPECT_EQ(iterate(t), (std::vector<std::string>{"c", "j", "a", "b"}));
    // Copies are pushed at the head of their new chains, so a chain that stays
    // together reverses.
    StrHashResize(&t, 1);
    EXPECT_EQ(t.size, 9u);
    EXPECT_EQ(iterate(t), (std::vector<std::string>{"c", "a", "j", "b"}));
    StrHashResize(&t, 10);
    EXPECT_EQ(t.size, 19u);
    // 97 % 19 = 2, 98 -> 3, 99 -> 4, 106 -> 11.
    EXPECT_EQ(iterate(t), (std::vector<std::string>{"a", "b", "c", "j"}));
    StrHashClear(&t);
    EXPECT_TRUE(iterate(t).empty());
    StrHashDestroy(&t);
}

TEST(FsmStrHashTest, ManyEntriesSpillIntoBlocks)
{
    StrHash t{};
    StrHashInit(&t, 9);
    // The keys are complete before the first insertion, because the table stores addresses of
    // these strings and a growing vector would move them.
    std::vector<std::string> keys;
    for (int i = 0; i < 5000; ++i)
        keys.push_back("s" + std::to_string(i));
    for (std::size_t i = 0; i < keys.size(); ++i)
        StrHashInsert(&t, keys[i].c_str(), &keys[i]);
    for (std::size_t i = 0; i < keys.size(); i += 7) {
        void* v = nullptr;
        ASSERT_TRUE(StrHashLookup(&t, keys[i].c_str(), &v));
        ASSERT_EQ(v, &keys[i]);
    }
    StrHashDestroy(&t);
}

TEST(FsmCellPoolTest, TakeOrderAndBlockGrowth)
{
    void** slots = nullptr;
    // A cell of 24 bytes is 6 words of 4 bytes, so two inline cells make 12 words.
    CellPool* pool = CellPoolCreate(&slots, 2, 24);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(pool->innerWords, 12u);
    void* c1 = CellPoolTake(pool);
    void* c2 = CellPoolTake(pool);
    EXPECT_EQ(static_cast<char*>(c2) - static_cast<char*>(c1), 24);
    void* c3 = CellPoolTake(pool);  // inline area full: first block (12/6 + 1) × 6 words
    ASSERT_NE(pool->blocks, nullptr);
    EXPECT_EQ(pool->blocks->capacityWords, 18u);
    // Sizes are counted in 4-byte words, yet a cell in a block must still be aligned to 8 so that
    // it can hold pointers.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c3) % 8, 0u);
    CellPoolGive(pool, c1);
    EXPECT_EQ(CellPoolTake(pool), c1);  // freed cells first
    // The first block holds three cells and c3 has one. The next two takes use it up, and the
    // third needs a new block of 2 * 18 words.
    CellPoolTake(pool);
    CellPoolTake(pool);
    CellPoolTake(pool);  // second block doubles
    EXPECT_EQ(pool->blocks->capacityWords, 36u);
    CellPoolDestroy(pool);
}

// Using the key itself as its hash spreads consecutive keys evenly over the buckets.
uint32_t hash_key(const int& k) { return static_cast<uint32_t>(k); }
// The table only asks whether two keys are equal, so any non-zero result will do for different
// ones.
int cmp_key(const int& a, const int& b) { return a == b ? 0 : 1; }

TEST(FsmFixedKeyHashTest, GrowthPoints)
{
    FixedKeyHash<int, int> m;
    FkhInit(&m, hash_key, cmp_key);
    // A new table has no buckets. Lookup, find and remove must notice this before they reduce a
    // hash by the size, which would divide by zero.
    EXPECT_EQ(m.size, 0u);
    int v = 0;
    EXPECT_FALSE(FkhLookup(&m, 1, &v));
    EXPECT_EQ(FkhFind(&m, 1), nullptr);
    EXPECT_FALSE(FkhRemove(&m, 1, &v));
    for (int i = 0; i < 45; ++i) {
        FkhInsert(&m, i, i * 10);
        EXPECT_EQ(m.size, 9u);
    }
    // The table grows when the count has reached five per bucket, and asks for three times its
    // size: 3 * 9 = 27 gives 37. The next step comes at 5 * 37 = 185.
    FkhInsert(&m, 45, 450);  // count 45 = 5 × 9 before this insertion
    EXPECT_EQ(m.size, 37u);
    for (int i = 46; i < 185; ++i)
        FkhInsert(&m, i, i * 10);
    EXPECT_EQ(m.size, 37u);
    FkhInsert(&m, 185, 1850);
    EXPECT_EQ(m.size, 157u);  // FsmHashSize(111)
    // Each growth refiles the entries, so the early keys are checked as well as the last ones.
    for (int i = 0; i <= 185; ++i) {
        ASSERT_TRUE(FkhLookup(&m, i, &v));
        ASSERT_EQ(v, i * 10);
    }
    EXPECT_TRUE(FkhRemove(&m, 7, &v));
    EXPECT_EQ(v, 70);
    EXPECT_FALSE(FkhLookup(&m, 7, &v));
    *FkhInsert(&m, 7, 0) = 77;
    // An insertion returns the address of the stored value, so writing through it changes what a
    // later find sees.
    EXPECT_EQ(*FkhFind(&m, 7), 77);
    FkhDestroy(&m);
    // After destruction the table is back in its empty state, and a lookup is still allowed.
    EXPECT_EQ(m.size, 0u);
    EXPECT_EQ(m.count, 0u);
    EXPECT_FALSE(FkhLookup(&m, 7, &v));
}

TEST(FsmStrArenaTest, StoreThenBlocks)
{
    StrArena a;
    StrArenaInit(&a);
    char* p = StrArenaAlloc(&a, 100);
    // The first requests come from the 244 bytes inside the record itself, without any block.
    EXPECT_EQ(p, a.store);
    char* q = StrArenaAlloc(&a, 100);
    EXPECT_EQ(q, a.store + 100);
    // 200 + 44 is not strictly below 244: a block.
    char* r = StrArenaAlloc(&a, 44);
    // The blocks form a ring that starts and ends at the head, so a next pointer to the head
    // itself means that there are none.
    ASSERT_NE(a.head.next, &a.head);
    // The 2048 bytes include the block's own header, so the usable capacity is smaller by that
    // much.
    EXPECT_EQ(a.head.next->capacity, 2048u - sizeof(StrArenaBlock));
    EXPECT_EQ(r, reinterpret_cast<char*>(a.head.next) + sizeof(StrArenaBlock));
    // The record's store is never used again, even for a request that would fit.
    char* s = StrArenaAlloc(&a, 1);
    EXPECT_EQ(s, r + 44);
    StrArenaRelease(&a);

    StrArenaInit(&a);
    char* big = StrArenaAlloc(&a, 300);
    EXPECT_NE(big, a.store);
    EXPECT_EQ(a.head.next->capacity, 2048u - sizeof(StrArenaBlock));
    // These 200 bytes would fit into the untouched store, but once a block exists requests go to
    // the blocks.
    char* next = StrArenaAlloc(&a, 200);
    EXPECT_EQ(next, big + 300);
    StrArenaAlloc(&a, 2000);  // no room: second block, 2048
    EXPECT_EQ(a.head.next->capacity, 2048u - sizeof(StrArenaBlock));
    StrArenaAlloc(&a, 2000);  // two blocks looked at: 4096
    EXPECT_EQ(a.head.next->capacity, 4096u - sizeof(StrArenaBlock));
    StrArenaAlloc(&a, 5000);  // three looked at: 8192
    EXPECT_EQ(a.head.next->capacity, 8192u - sizeof(StrArenaBlock));
    // Starting at 8192, doubling gives 16384, still too small, and then 32768.
    StrArenaAlloc(&a, 20000);  // beyond 8192: doubled until it fits
    EXPECT_EQ(a.head.next->capacity, 32768u - sizeof(StrArenaBlock));
    EXPECT_STREQ(StrArenaDup(&a, "name"), "name");
    EXPECT_EQ(StrArenaDup(&a, nullptr), nullptr);
    StrArenaRelease(&a);
}

TEST(FsmTxtBufTest, Growth)
{
    // The terminator counts too: 31 characters fill the 32 inline bytes and 32 need a block. The
    // smallest block is 112 bytes; beyond it the need is rounded up to a multiple of 16, so 113
    // becomes 128 and 201 becomes 208.
    struct Case {
        std::size_t length;
        int capacity;
    };
    const Case cases[] = {{0, 32},    {31, 32},   {32, 112},  {40, 112}, {99, 112},
                          {100, 112}, {111, 112}, {112, 128}, {200, 208}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // A fresh buffer for each row, since capacity kept from an earlier text would hide the
        // growth being tested.
        FsmTxtBuf b;
        const std::string text(c.length, 'x');
        FsmTxtBufSet(&b, text.c_str());
        EXPECT_EQ(b.capacity, c.capacity);
        EXPECT_EQ(FsmTxtBufLength(&b), static_cast<int>(c.length));
        EXPECT_EQ(std::string(FsmTxtBufText(&b)), text);
    }
}

TEST(FsmTxtBufTest, MoveCopyAndAccess)
{
    FsmTxtBuf a;
    FsmTxtBufSet(&a, "short");
    FsmTxtBuf b;
    FsmTxtBufMove(&b, &a);
    EXPECT_STREQ(FsmTxtBufText(&b), "short");
    // A short text lives inside the buffer object, so a move has to copy it and point to the
    // target's own store. Taking over the pointer would leave it aimed into the source.
    EXPECT_EQ(FsmTxtBufText(&b), b.inline_store);
    EXPECT_EQ(FsmTxtBufLength(&a), 0);
    const std::string longer(150, 'y');
    FsmTxtBufSet(&a, longer.c_str());
    // Remembers the block's address to show that a long text is moved by handing over the block,
    // after which the source returns to its inline store.
    const char* block = a.text;
    FsmTxtBufMove(&b, &a);
    EXPECT_EQ(b.text, block);
    EXPECT_EQ(a.text, a.inline_store);
    FsmTxtBuf c;
    FsmTxtBufInitCopy(&c, &b);
    EXPECT_NE(c.text, b.text);
    EXPECT_TRUE(FsmTxtBufEqual(&c, longer.c_str()));
    EXPECT_FALSE(FsmTxtBufEqual(&c, nullptr));
    EXPECT_TRUE(FsmTxtBufNotEqual(&c, nullptr));
    EXPECT_EQ(FsmTxtBufCharAt(&c, 0), 'y');
    // Index 150 is the terminator itself; an index below 0 also reads as the null character.
    EXPECT_EQ(FsmTxtBufCharAt(&c, 150), '\0');
    EXPECT_EQ(FsmTxtBufCharAt(&c, -1), '\0');
    FsmTxtBufSet(&c, nullptr);
    EXPECT_STREQ(FsmTxtBufText(&c), "");
}

TEST(FsmTxtBufTest, ElementsAndPrintf)
{
    FsmTxtBuf b;
    // The argument list has no count, so the closing nullptr is required. Elements are written as
    // a Tcl list: one with a space gets braces, and an empty one becomes {} so that it still
    // counts.
    FsmTxtBufAppendElement(&b, "a", "b c", "", nullptr);
    EXPECT_STREQ(FsmTxtBufText(&b), "a {b c} {}");
    // Writes a space and an opening brace; the element that follows the brace then gets no space
    // of its own. On an empty buffer, as further down, the brace stands alone.
    FsmTxtBufStartSublist(&b);
    FsmTxtBufAppendElement(&b, "x", nullptr);
    FsmTxtBufEndSublist(&b);
    EXPECT_STREQ(FsmTxtBufText(&b), "a {b c} {} {x}");
    // Unlike appending elements, this replaces the content and joins the pieces without separators
    // or braces.
    FsmTxtBufSetElements(&b, "p", "q", nullptr);
    EXPECT_STREQ(FsmTxtBufText(&b), "pq");
    FsmTxtBufAppend(&b, "-", "r", nullptr);
    EXPECT_STREQ(FsmTxtBufText(&b), "pq-r");
    FsmTxtBufSet(&b, "");
    FsmTxtBufStartSublist(&b);
    EXPECT_STREQ(FsmTxtBufText(&b), "{");
    // The limit counts characters without the terminator: "abcdefgh=12345" has 14 and is cut after
    // 10. The earlier "{" is replaced.
    FsmTxtBufPrintf(&b, 10, "%s=%d", "abcdefgh", 12345);
    EXPECT_STREQ(FsmTxtBufText(&b), "abcdefgh=1");
    EXPECT_EQ(FsmTxtBufLength(&b), 10);
    const char* texts[] = {"1", "two words"};
    // The text already ends in a space, so the first element must not add a second one.
    FsmTxtBufSet(&b, "x ");
    FsmTxtBufAppendElements(&b, 2, texts);
    EXPECT_STREQ(FsmTxtBufText(&b), "x 1 {two words}");
}

}  // namespace

namespace {

struct Pair {
    int id;
    short kind;
};

// Repeats the random comparison for a list that stores the records by value, so growth and gap
// moves have to carry whole records.
TEST(FsmGapListOfTest, RecordsMatchVector)
{
    GapListOf<Pair> g;
    GapListOfInit(&g, 0);
    std::vector<Pair> model;
    unsigned seed = 3;
    for (int step = 0; step < 600; ++step) {
        seed = seed * 1103515245u + 12345u;
        const int r = static_cast<int>((seed >> 8) % 1000);
        if (r < 650 || model.empty()) {
            const int i = r % (static_cast<int>(model.size()) + 1);
            // The step number is unique, so a record that ends up at a wrong position is noticed
            // by its id alone.
            const Pair p{step, static_cast<short>(r)};
            GapListOfInsert(&g, i, p);
            model.insert(model.begin() + i, p);
        } else {
            const int i = r % static_cast<int>(model.size());
            GapListOfRemove(&g, i);
            model.erase(model.begin() + i);
        }
        ASSERT_EQ(g.count, static_cast<int>(model.size()));
        ASSERT_LE(g.count, g.capacity);
        for (int i = 0; i < g.count; ++i)
            ASSERT_EQ(GapListOfGet(&g, i).id, model[static_cast<std::size_t>(i)].id);
    }
    GapListOfInsert(&g, g.count + 1, Pair{-1, 0});
    EXPECT_EQ(g.count, static_cast<int>(model.size()));
    // Moves the gap behind the last item. After that the records lie in one piece from 0 to count
    // - 1 and can be read straight from the array, as the loop below does.
    GapListOfClose(&g);
    EXPECT_EQ(g.gap, g.count);
    for (int i = 0; i < g.count; ++i)
        EXPECT_EQ(g.items[i].id, model[static_cast<std::size_t>(i)].id);
    GapListOfFree(&g);
}

}  // namespace
