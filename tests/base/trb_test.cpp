// Threaded ordered map: threads through insertion, rotation and the three deletion
// cases, cached finds, strict neighbours, both iterators, and a model test.
#include "base/trb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks a threaded red-black map in two ways: by inspecting its nodes and by comparing its
// answers with expected lists or a std::map. Most tests cast small integers to pointers and use
// them as both key and item, so items need no storage. threads_ok walks the tree by child pointers
// and compares each link with the order found, while forward and backward read the tree through
// its iterators. Those iterators end on a null pointer, so a tree that is walked must not hold
// item 0.
int cmp_int(const void* key, const void* item)
{
    auto a = reinterpret_cast<intptr_t>(key), b = reinterpret_cast<intptr_t>(item);
    return a < b ? -1 : a > b ? 1 : 0;
}
// K(0) is the null pointer, which the map's functions also return for "nothing found".
void* K(intptr_t n) { return reinterpret_cast<void*>(n); }
intptr_t V(void* p) { return reinterpret_cast<intptr_t>(p); }

// Every node's link must be the sentinel under a right child, else the in-order
// successor; colours must never put red under red (insertion keeps that).
void walk(TRBnode* n, std::vector<TRBnode*>& order)
{
    // A missing child is the sentinel node, not a null pointer, so the recursion ends there.
    if (n == TRBnil())
        return;
    walk(n->left, order);
    order.push_back(n);
    walk(n->right, order);
}

int black_height(TRBnode* n, bool* ok)
{
    // The sentinel counts as one black level, so a single black node has height 2 and a single red
    // node 1.
    if (n == TRBnil())
        return 1;
    // The children's colours can be read without a null test, because a missing child is the
    // sentinel node. The flag is only ever cleared, so the caller must set it to true first.
    if (n->red && (n->left->red || n->right->red))
        *ok = false;
    int l = black_height(n->left, ok), r = black_height(n->right, ok);
    if (l != r)
        *ok = false;
    return l + (n->red ? 0 : 1);
}

::testing::AssertionResult threads_ok(TRBtree* t)
{
    std::vector<TRBnode*> order;
    walk(t->root, order);
    // A count that differs from the nodes reached means a lost subtree or a counter not kept in
    // step.
    if (static_cast<int32_t>(order.size()) != t->count)
        return ::testing::AssertionFailure() << "count";
    for (size_t i = 0; i < order.size(); ++i) {
        // With 2 at the root over 1 and 3, node 1 must link to 2, node 2 must hold the sentinel
        // because it has a right child, and node 3 holds it because nothing follows.
        TRBnode* want =
            order[i]->right != TRBnil() ? TRBnil() : (i + 1 < order.size() ? order[i + 1] : TRBnil());
        if (order[i]->succ != want)
            return ::testing::AssertionFailure() << "link of node " << i;
        // Equal neighbours fail as well, since keys must be unique.
        if (i > 0 && cmp_int(order[i - 1]->item, order[i]->item) >= 0)
            return ::testing::AssertionFailure() << "order";
    }
    if (!TRBcheck(t))
        return ::testing::AssertionFailure() << "TRBcheck";
    return ::testing::AssertionSuccess();
}

std::vector<intptr_t> forward(TRBtree* t)
{
    std::vector<intptr_t> v;
    TRBiter it;
    TRBiterInit(&it, t);
    // A null result ends the walk, whether it means the end or a null item.
    while (void* p = TRBiterNext(&it))
        v.push_back(V(p));
    return v;
}

std::vector<intptr_t> backward(TRBtree* t)
{
    std::vector<intptr_t> v;
    TRBiter it;
    // Unlike the forward iterator, which follows the links, this one keeps a stack of its own.
    // Reading to the end frees it; a caller that stops earlier must call TRBrevIterEnd.
    TRBrevIterInit(&it, t);
    while (void* p = TRBrevIterNext(&it))
        v.push_back(V(p));
    EXPECT_EQ(it.stack, nullptr);  // freed when the walk ended
    return v;
}

}  // namespace

TEST(TRB, SmallInsertIterateBothWays)
{
    TRBtree* t = TRBcreate(cmp_int, nullptr, nullptr);
    // The order 3, 1, 2 puts 2 between its parent and grandparent, which takes a double rotation
    // and so tests the links through one.
    for (intptr_t k : {3, 1, 2})
        EXPECT_EQ(TRBinsert(t, K(k), K(k)), nullptr);
    EXPECT_EQ(forward(t), (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_EQ(backward(t), (std::vector<intptr_t>{3, 2, 1}));
    // A key already present gives the slot of the stored item instead of null. The item is not
    // replaced, so the slot still holds 2, not 99, and the count stays 3.
    void** slot = TRBinsert(t, K(2), K(99));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, K(2));
    EXPECT_EQ(TRBcount(t), 3);
    EXPECT_TRUE(threads_ok(t));
    TRBdestroy(t);
}

TEST(TRB, BadCallsPrintAndGiveNull)
{
    TRBtree rec;
    // The comparison function is required, and the allocator and free function must be given
    // together or both left out.
    const struct {
        TRBcompare_fn c;
        TRBalloc_fn a;
        TRBfree_fn f;
    } cases[] = {{nullptr, nullptr, nullptr}, {cmp_int, malloc, nullptr}, {cmp_int, nullptr, free}};
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(TRBcreate(c.c, c.a, c.f), nullptr);
        EXPECT_EQ(TRBinit(&rec, c.c, c.a, c.f), nullptr);
        // Two calls give two messages, and TRBinit reports under the name TRBcreate.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Fatal: invalid kernel call to TRBcreate\nFatal: invalid kernel call to TRBcreate\n");
    }
    TRBtree* t = TRBinit(&rec, cmp_int, malloc, free);  // caller storage: not freed by destroy
    ASSERT_EQ(t, &rec);
    TRBinsert(t, K(1), K(1));
    TRBdestroy(t);
}

TEST(TRB, InsertionKeepsThreadsAndBalance)
{
    for (int pattern = 0; pattern < 3; ++pattern) {
        TRBtree* t = TRBcreate(cmp_int, nullptr, nullptr);
        // A fixed seed for each pattern makes a failure repeatable.
        std::mt19937 rng(7 + pattern);
        for (int i = 0; i < 2000; ++i) {
            // Rising and falling keys load one side and force steady rotations. The random pattern
            // repeats keys, which are refused, so threads_ok compares the count with the nodes
            // found and not with 2000.
            intptr_t k = pattern == 0 ? i : pattern == 1 ? 2000 - i : static_cast<intptr_t>(rng() % 5000);
            TRBinsert(t, K(k), K(k));
        }
        ASSERT_TRUE(threads_ok(t));
        bool ok = true;
        black_height(t->root, &ok);
        EXPECT_TRUE(ok) << pattern;
        EXPECT_FALSE(t->root->red);
        TRBdestroy(t);
    }
}

TEST(TRB, DeleteEveryOtherOfAThousand)
{
    TRBtree* t = TRBcreate(cmp_int, nullptr, nullptr);
    for (intptr_t k = 0; k < 1000; ++k)
        TRBinsert(t, K(k), K(k));
    for (intptr_t k = 0; k < 1000; k += 2)
        EXPECT_EQ(TRBdelete(t, K(k)), K(k));
    EXPECT_EQ(TRBdelete(t, K(0)), nullptr);
    std::vector<intptr_t> want;
    for (intptr_t k = 1; k < 1000; k += 2)
        want.push_back(k);
    // The walk reaches the end because the null item of key 0 was among those deleted.
    EXPECT_EQ(forward(t), want);
    EXPECT_TRUE(TRBcheck(t));
    EXPECT_TRUE(threads_ok(t));
    TRBdestroy(t);
}

TEST(TRB, DeletionCasesKeepLinks)
{
    // Shapes built by insertion order so that the removed node has no right child, a
    // right child without a left child, or a deeper leftmost replacement.
    const std::vector<std::vector<intptr_t>> builds = {
        {50, 30, 70, 20, 40, 60, 80, 10, 25, 35, 45, 55, 65, 75, 85, 5, 1, 90, 95},
    };
    for (const auto& b : builds) {
        // Each victim gets a freshly built tree, so every key is removed from the same shape.
        // Removing 50, for example, needs 55 from deeper in the right subtree to take its place,
        // and the link of 45 must then lead to 55.
        for (intptr_t victim : b) {
            TRBtree* t = TRBcreate(cmp_int, nullptr, nullptr);
            for (intptr_t k : b)
                TRBinsert(t, K(k), K(k));
            EXPECT_EQ(TRBdelete(t, K(victim)), K(victim));
            EXPECT_TRUE(threads_ok(t)) << victim;
            EXPECT_EQ(TRBcount(t), static_cast<int32_t>(b.size() - 1));
            TRBdestroy(t);
        }
    }
}

TEST(TRB, CachedFindsNeighboursAndRanges)
{
    TRBtree* t = TRBcreate(cmp_int, nullptr, nullptr);
    for (intptr_t k = 10; k <= 100; k += 10)
        TRBinsert(t, K(k), K(k));
    // A successful find remembers its node in last_found, and a miss sets it back to the sentinel,
    // as the search for 35 shows.
    EXPECT_EQ(TRBfind(t, K(30)), K(30));
    EXPECT_EQ(V(t->last_found->item), 30);
    EXPECT_EQ(TRBfind(t, K(40)), K(40));  // the cached node's successor
    EXPECT_EQ(V(t->last_found->item), 40);
    EXPECT_EQ(TRBfind(t, K(35)), nullptr);
    EXPECT_EQ(t->last_found, TRBnil());
    EXPECT_EQ(TRBnext(t, K(40)), K(50));
    // The key need not be present: the next key after 45 is 50, the same as after 40. A key that
    // is present is never its own neighbour.
    EXPECT_EQ(TRBnext(t, K(45)), K(50));
    EXPECT_EQ(TRBnext(t, K(100)), nullptr);
    EXPECT_EQ(TRBnext(t, K(0)), K(10));
    EXPECT_EQ(TRBprev(t, K(40)), K(30));
    EXPECT_EQ(TRBprev(t, K(10)), nullptr);
    EXPECT_EQ(TRBprev(t, K(1000)), K(100));
    EXPECT_EQ(TRBfirst(t), K(10));
    EXPECT_EQ(TRBlast(t), K(100));
    TRBnode* n30 = TRBfindNode(t, K(30));
    // The node found before can be passed along with its key; with a null node the key alone must
    // do.
    EXPECT_EQ(V(TRBnextNode(t, K(30), n30)->item), 40);
    EXPECT_EQ(TRBnextNode(t, K(100), nullptr), nullptr);
    TRBdestroy(t);
    // These calls accept a null tree and treat it as empty.
    EXPECT_EQ(TRBfind(nullptr, K(1)), nullptr);
    EXPECT_EQ(TRBcount(nullptr), 0);
    EXPECT_TRUE(TRBisEmpty(nullptr));
    EXPECT_TRUE(TRBcheck(nullptr));
}

namespace {
// The key must stay first: it takes eight bytes, which puts payload at offset 8, where the
// pointers from TRBfetchRange lead.
struct Rec64 {
    uint64_t key;
    int payload;
};
int cmp_rec64(const void* key, const void* item)
{
    // The key argument is a pointer to the 64-bit value, whereas cmp_addr below takes the pointer
    // word itself as the key.
    uint64_t a = *static_cast<const uint64_t*>(key), b = static_cast<const Rec64*>(item)->key;
    return a < b ? -1 : a > b ? 1 : 0;
}
int cmp_addr(const void* key, const void* item)
{
    auto a = reinterpret_cast<uintptr_t>(key), b = *static_cast<const uintptr_t*>(item);
    return a < b ? -1 : a > b ? 1 : 0;
}
}  // namespace

TEST(TRB, InlineNodes64BitKeysAndFetchRange)
{
    TRBtree* t = TRBcreate(cmp_rec64, nullptr, nullptr);
    // Cut to 32 bits, the second key would become 0, and a signed comparison would put the third
    // one first. In order they are 5, 6, 7, 1 << 40 and the maximum.
    const uint64_t keys[] = {5, 1ull << 40, 0xffffffffffffffffull, 7, 6};
    for (uint64_t k : keys) {
        // The call returns room for the record inside the node. The key must be written at once,
        // because the next insertion compares against it.
        auto* r = static_cast<Rec64*>(TRBinsertInline(t, &k, sizeof(Rec64)));
        ASSERT_NE(r, nullptr);
        r->key = k;
        r->payload = static_cast<int>(k & 0xff);
    }
    uint64_t dup = 7;
    // Here null means the key exists, the reverse of TRBinsert, where null means a new entry.
    EXPECT_EQ(TRBinsertInline(t, &dup, sizeof(Rec64)), nullptr);
    EXPECT_EQ(static_cast<Rec64*>(TRBfindBy64(t, 1ull << 40))->key, 1ull << 40);
    EXPECT_EQ(TRBfindBy64(t, 8), nullptr);
    EXPECT_NE(TRBfindBy64(t, 0xffffffffffffffffull), nullptr);
    void* out[4];
    EXPECT_EQ(TRBfetchRange(t, out, 6, 4), 4);
    EXPECT_EQ(*static_cast<int*>(out[0]), 6);  // item + 8: the payload
    EXPECT_EQ(*static_cast<int*>(out[1]), 7);
    // Only 1 << 40 and the maximum lie above 1000, so two slots are filled and the other two set
    // to null.
    EXPECT_EQ(TRBfetchRange(t, out, 1000, 4), 2);  // starts where 1000 would be
    EXPECT_EQ(out[2], nullptr);
    EXPECT_EQ(out[3], nullptr);
    TRBdestroy(t);

    // Pointer-word keys compare the full unsigned word.
    TRBtree* a = TRBcreate(cmp_addr, nullptr, nullptr);
    // The items are the addresses of these words, so the array must outlive the tree. A signed
    // comparison would sort the two values with the top bit set before 1.
    static uintptr_t words[] = {1, UINTPTR_MAX, uintptr_t{1} << 63, 12};
    for (uintptr_t& w : words)
        TRBinsert(a, reinterpret_cast<void*>(w), &w);
    EXPECT_EQ(TRBfindByAddress(a, reinterpret_cast<void*>(uintptr_t{1} << 63)), &words[2]);
    EXPECT_EQ(TRBfindByAddress(a, reinterpret_cast<void*>(UINTPTR_MAX)), &words[1]);
    EXPECT_EQ(TRBfindByAddress(a, reinterpret_cast<void*>(uintptr_t{13})), nullptr);
    TRBdestroy(a);
}

TEST(TRB, IterateUntilAndCallbacks)
{
    TRBtree* t = TRBcreate(cmp_int, nullptr, nullptr);
    for (intptr_t k = 1; k <= 5; ++k)
        TRBinsert(t, K(k), K(k));
    // The lambdas must convert to plain function pointers and so cannot capture; a static can be
    // used without capturing.
    static int calls;
    calls = 0;
    // A nonzero result stops the walk and is passed back, here after three of the five items.
    EXPECT_EQ(TRBiterateUntil(t, [](void*) { return ++calls == 3 ? 1 : 0; }), 1);
    EXPECT_EQ(calls, 3);
    calls = 0;
    EXPECT_EQ(TRBiterateUntil(t,
                              [](void*) {
                                  ++calls;
                                  return 0;
                              }),
              0);
    EXPECT_EQ(calls, 5);
    std::vector<intptr_t> seen;
    EXPECT_EQ(TRBiterateUntilReverse(t, [](void* p) { return V(p) == 2 ? 1 : 0; }), 1);
    TRBiterate2(
        t, [](void* p, void* d) { static_cast<std::vector<intptr_t>*>(d)->push_back(V(p)); }, &seen);
    EXPECT_EQ(seen, (std::vector<intptr_t>{1, 2, 3, 4, 5}));
    // The callback would return 1, so the 0 shows that it was not called.
    EXPECT_EQ(TRBiterateUntil(nullptr, [](void*) { return 1; }), 0);
    seen.clear();
    TRBdeleteWith(
        t, K(3), [](TRBtree*, void* p, void* d) { static_cast<std::vector<intptr_t>*>(d)->push_back(V(p)); },
        &seen);
    TRBclearWith(
        t, [](TRBtree*, void* p, void* d) { static_cast<std::vector<intptr_t>*>(d)->push_back(V(p)); },
        &seen);
    // First comes the deleted item 3, then the rest in ascending order from the clear.
    EXPECT_EQ(seen, (std::vector<intptr_t>{3, 1, 2, 4, 5}));
    EXPECT_TRUE(TRBisEmpty(t));
    TRBinsert(t, K(9), K(9));  // usable after clear
    EXPECT_EQ(TRBfirst(t), K(9));
    TRBdestroy(t);
}

TEST(TRB, ReverseStackGrowsPastSixteen)
{
    // Items are the keys themselves: 0 (a NULL item) would end the walks early.
    TRBtree* t = TRBcreate(cmp_int, nullptr, nullptr);
    std::vector<intptr_t> want;
    // Rising keys make the right-hand side the deepest, and that is where a reverse walk starts.
    for (intptr_t k = 1; k <= 5000; ++k)
        TRBinsert(t, K(k), K(k));
    for (intptr_t k = 5000; k >= 1; --k)
        want.push_back(k);
    EXPECT_EQ(backward(t), want);
    TRBdestroy(t);
    TRBtree* small = TRBcreate(cmp_int, nullptr, nullptr);
    for (intptr_t k = 1; k <= 20; ++k)
        TRBinsert(small, K(k), K(k));
    TRBiter it;
    TRBrevIterInit(&it, small);
    EXPECT_EQ(it.capacity, 16);
    EXPECT_EQ(TRBrevIterNext(&it), K(20));
    TRBrevIterEnd(&it);  // left early
    EXPECT_EQ(it.stack, nullptr);
    TRBdestroy(small);
}

TEST(TRB, PlainTreeAllocatesNothing)
{
    TRBtree t;
    TRBinitPlain(&t, cmp_int);
    // Null normally means a new entry, but without an allocator nothing is stored, and only the
    // count tells the two apart.
    EXPECT_EQ(TRBinsert(&t, K(1), K(1)), nullptr);
    EXPECT_EQ(TRBcount(&t), 0);
    EXPECT_TRUE(TRBisEmpty(&t));
    TRBclear(&t);
}

TEST(TRB, ModelAgainstStdMap)
{
    // Every operation goes to both maps and the answers must agree; the fixed seed makes a failure
    // repeatable.
    std::mt19937 rng(12345);
    for (int round = 0; round < 4; ++round) {
        TRBtree* t = TRBcreate(cmp_int, nullptr, nullptr);
        std::map<intptr_t, intptr_t> m;
        // The narrow range makes repeated keys and hits common, while the wide one builds larger
        // trees.
        const int range = round == 0 ? 50 : 3000;
        for (int step = 0; step < 20000; ++step) {
            // The shift brings in negative keys: a range of 50 gives -16 to 33. A drawn 0 becomes
            // 50, which no other draw can give.
            intptr_t k = static_cast<intptr_t>(rng() % range) - range / 3;
            if (k == 0)
                k = range;  // a NULL item would end the walks
            switch (rng() % 6) {
            // Two of the six values insert and one deletes, so the tree fills up but keeps losing
            // nodes.
            case 0:
            case 1: {
                bool fresh = m.emplace(k, k).second;
                // A null result must go with a key that std::map also took as new.
                EXPECT_EQ(TRBinsert(t, K(k), K(k)) == nullptr, fresh);
                break;
            }
            case 2: {
                bool had = m.erase(k) > 0;
                EXPECT_EQ(TRBdelete(t, K(k)), had ? K(k) : nullptr);
                break;
            }
            case 3: EXPECT_EQ(TRBfind(t, K(k)), m.count(k) ? K(k) : nullptr); break;
            case 4: {
                // upper_bound gives the first key strictly greater, which is what TRBnext
                // promises.
                auto it = m.upper_bound(k);
                EXPECT_EQ(TRBnext(t, K(k)), it == m.end() ? nullptr : K(it->first));
                break;
            }
            default: {
                // lower_bound gives the first key not less than k, so the one before it is
                // strictly less; at begin there is none.
                auto it = m.lower_bound(k);
                EXPECT_EQ(TRBprev(t, K(k)), it == m.begin() ? nullptr : K(std::prev(it)->first));
                break;
            }
            }
            // The check walks the whole tree, so it runs only at steps 0, 997, 1994 and so on, 21
            // times a round. The assertion leaves the test at the first broken tree.
            if (step % 997 == 0) {
                ASSERT_TRUE(threads_ok(t)) << step;
            }
        }
        std::vector<intptr_t> keys;
        for (auto& kv : m)
            keys.push_back(kv.first);
        EXPECT_EQ(forward(t), keys);
        // std::map lists its keys in ascending order, so the reversed copy is what the backward
        // walk must give.
        std::vector<intptr_t> rkeys(keys.rbegin(), keys.rend());
        EXPECT_EQ(backward(t), rkeys);
        EXPECT_TRUE(threads_ok(t));
        TRBdestroy(t);
    }
}
