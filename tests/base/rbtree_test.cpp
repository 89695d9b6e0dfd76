// Red-black tree: shapes after inserts and deletes (as file bytes), lookups, walks,
// the iterator and the file form.
#include "base/rbtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<int>;
// Marks an empty subtree in the expected bytes. A node is a colour byte (0 black, 1 red), its item
// byte, then its left and right subtrees, so {0, 1, FF, FF} is one black node holding 1.
constexpr int FF = 255;

// Carries the number in the pointer value itself, so nothing is allocated or dereferenced. 0
// becomes a null pointer, which the tree functions return for "no item", so the trees here hold
// only keys from 1 upwards.
void* P(int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); }
// The reverse of P. A null result turns into 0, which lets the tests write 0 where no item is
// expected.
int I(const void* p) { return static_cast<int>(reinterpret_cast<intptr_t>(p)); }

// Owns a tree of small integer items (carried in the pointer values).
struct IntTree {
    // Null for both memory hooks selects the defaults. The member is initialised before the
    // constructor body runs, so insert can be used there.
    RBtree* t = RBcreate(&RBcompare_int, nullptr, nullptr);
    IntTree() = default;
    explicit IntTree(const std::vector<int>& keys)
    {
        for (int k : keys)
            insert(k);
    }
    ~IntTree() { RBdestroy(t); }
    // The destructor destroys the tree, so a copy would lead to the same tree being destroyed
    // twice.
    IntTree(const IntTree&) = delete;
    IntTree& operator=(const IntTree&) = delete;
    // The same pointer serves as key and as item. The result is null when the key was added,
    // otherwise the address of the item slot already holding that key.
    void** insert(int k) { return RBinsert(t, P(k), P(k)); }
};

// Turns the result of fputc into the 1 for success or 0 for failure that RBwrite acts on. Only the
// low byte of an item is written, so trees written this way must hold items below 255.
int write_byte(FILE* f, void* item, void*) { return std::fputc(I(item), f) != EOF; }

void* read_byte(FILE* f, void*)
{
    // End of file and an item byte of 0 both give null, which RBread takes as a failure. The 0
    // lets a test cause a read failure at a chosen node.
    int c = std::fgetc(f);
    return c == EOF || c == 0 ? nullptr : P(c);
}

// Writes the tree to a memory stream and returns the bytes, so a whole shape with its colours can
// be compared at once. The optional result receives the return value of RBwrite.
Bytes file_bytes(RBtree* t, int* result = nullptr)
{
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    int r = RBwrite(f, t, &write_byte, nullptr);
    // buf and len are only final once the stream is flushed or closed, so this must come before
    // they are read.
    std::fclose(f);
    if (result != nullptr)
        *result = r;
    // The cast to unsigned char keeps the end marker at 255; through a signed char it would arrive
    // as -1 and match no FF.
    Bytes out(reinterpret_cast<unsigned char*>(buf), reinterpret_cast<unsigned char*>(buf) + len);
    // The buffer of open_memstream belongs to the caller, and closing the stream does not release
    // it.
    std::free(buf);
    return out;
}

// Reads a tree from raw bytes through read_byte.
int read_from(RBtree* t, const std::vector<unsigned char>& bytes)
{
    std::vector<unsigned char> copy = bytes;
    copy.push_back(0);  // fmemopen needs a non-empty buffer
    // The length leaves out the added zero, so end of file comes right after the last byte of the
    // case.
    FILE* f = fmemopen(copy.data(), bytes.size(), "rb");
    int r = RBread(f, t, &read_byte, nullptr);
    std::fclose(f);
    return r;
}

// Checks the red-black rules; returns the black height or -1.
int black_height(const RBnode* n, bool parent_red = false)
{
    // The shared sentinel counts as one black level, so an empty tree has height 1 and any value
    // above 0 means the rules hold.
    if (n == &RBnil)
        return 1;
    if (n->red && parent_red)
        return -1;
    // Each child is told this node's colour, so a red child of a red node is found on the next
    // call down.
    int l = black_height(n->left, n->red);
    int r = black_height(n->right, n->red);
    // A failure below is passed up unchanged, and unequal heights on the two sides are a failure
    // of their own.
    if (l < 0 || r < 0 || l != r)
        return -1;
    // Only black nodes add a level. A black root with two red leaves gets 1 from each leaf and
    // returns 2.
    return l + (n->red ? 0 : 1);
}

std::vector<int> in_order(RBtree* t)
{
    std::vector<int> out;
    RBiter it;
    RBiter_init(&it, t);
    // A null item ends the loop, so this helper relies on the tree holding no item 0.
    while (void* item = RBiter_next(&it))
        out.push_back(I(item));
    return out;
}

TEST(RBtreeShape, InsertOrderGivesTheDocumentedShape)
{
    struct Case {
        const char* name;
        std::vector<int> keys;
        Bytes bytes;
    };
    // In the double rotation, 3 is the black root, 1 goes red to its left and 2 red to the right
    // of 1, so 2 is brought up black with 1 and 3 red below. With {1, 2, 3, 4}, the way down to 4
    // meets 2 with two red children, which turn black before 4 is hung red under 3.
    const Case cases[] = {
        {"empty", {}, {FF}},
        {"one black node", {1}, {0, 1, FF, FF}},
        {"red leaf under black root", {1, 2}, {0, 1, FF, 1, 2, FF, FF}},
        {"single rotation", {1, 2, 3}, {0, 2, 1, 1, FF, FF, 1, 3, FF, FF}},
        {"double rotation", {3, 1, 2}, {0, 2, 1, 1, FF, FF, 1, 3, FF, FF}},
        {"root children flipped black", {1, 2, 3, 4}, {0, 2, 0, 1, FF, FF, 0, 3, FF, 1, 4, FF, FF}},
        {"flip then single rotation at the root",
         {1, 2, 3, 4, 5, 6, 7, 8},
         {0, 4, 1, 2, 0, 1, FF, FF, 0, 3, FF, FF, 1, 6, 0, 5, FF, FF, 0, 7, FF, 1, 8, FF, FF}},
        {"flip then double rotation, walk goes on",
         {10, 5, 15, 3, 7, 6, 8, 9},
         {0, 7, 1, 5, 0, 3, FF, FF, 0, 6, FF, FF, 1, 10, 0, 8, FF, 1, 9, FF, FF, 0, 15, FF, FF}},
    };
    for (const Case& c : cases) {
        IntTree tree(c.keys);
        int result = 0;
        // file_bytes also fills result, so this check has to run before the next one reads it.
        EXPECT_EQ(file_bytes(tree.t, &result), c.bytes) << c.name;
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_EQ(RBcount(tree.t), static_cast<int32_t>(c.keys.size())) << c.name;
    }
}

TEST(RBtreeShape, DeleteMovesNodesWithoutRebalancing)
{
    // Start: 4B(2R(1B,3B), 6R(5B, 7B(-, 8R)))
    struct Case {
        const char* name;
        int key;
        Bytes bytes;
    };
    // The steps run in order on one tree, so each expected shape starts from the one before.
    // Deleting 4 puts 5 in the root's place with the root's black colour, and 6 is left with an
    // empty left side. The paths then differ in black nodes, which is why this test compares bytes
    // and does not call black_height.
    const Case steps[] = {
        {"successor is leftmost of right subtree, takes colour", 4, {0,  5, 1, 2,  0, 1, FF, FF, 0, 3,  FF,
                                                                     FF, 1, 6, FF, 0, 7, FF, 1,  8, FF, FF}},
        {"right child without left child, red child below",
         6,
         {0, 5, 1, 2, 0, 1, FF, FF, 0, 3, FF, FF, 0, 7, FF, 1, 8, FF, FF}},
        {"leaf without right child", 8, {0, 5, 1, 2, 0, 1, FF, FF, 0, 3, FF, FF, 0, 7, FF, FF}},
        {"right child stays red after red node", 2, {0, 5, 1, 3, 0, 1, FF, FF, FF, 0, 7, FF, FF}},
        {"left subtree moves up", 3, {0, 5, 0, 1, FF, FF, 0, 7, FF, FF}},
    };
    IntTree tree({1, 2, 3, 4, 5, 6, 7, 8});
    int expected_count = 8;
    for (const Case& c : steps) {
        EXPECT_EQ(I(RBdelete(tree.t, P(c.key))), c.key) << c.name;
        EXPECT_EQ(file_bytes(tree.t), c.bytes) << c.name;
        // The macro evaluates its arguments once, so the count drops by exactly one for each step.
        EXPECT_EQ(RBcount(tree.t), --expected_count) << c.name;
    }
    // A red top of a moved-up left subtree turns black.
    IntTree t2({10, 5, 15, 3});  // 10B(5B(3R,-),15B)
    // 5 has only the red left child 3. It takes the place of 5 and is expected as {0, 3}, black,
    // under the root 10.
    EXPECT_EQ(I(RBdelete(t2.t, P(5))), 5);
    EXPECT_EQ(file_bytes(t2.t), (Bytes{0, 10, 0, 3, FF, FF, 0, 15, FF, FF}));
}

TEST(RBtree, AscendingAndRandomInsertsKeepTheRules)
{
    // Ascending keys would turn a tree without rebalancing into a chain 1000 nodes deep.
    IntTree asc;
    for (int k = 1; k <= 1000; ++k)
        ASSERT_EQ(asc.insert(k), nullptr);
    // black_height gives -1 for a broken rule, so any positive result passes. The colour of the
    // root is not part of it and is checked separately below.
    EXPECT_GT(black_height(asc.t->root), 0);
    EXPECT_EQ(asc.t->root->red, 0);
    EXPECT_EQ(RBcount(asc.t), 1000);

    // A fixed seed makes both shuffles repeat from run to run, so a failure can be reproduced.
    std::mt19937 rng(7);
    IntTree rnd;
    std::vector<int> keys;
    for (int k = 1; k <= 5000; ++k)
        keys.push_back(k);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (int k : keys)
        ASSERT_EQ(rnd.insert(k), nullptr);
    EXPECT_GT(black_height(rnd.t->root), 0);
    std::vector<int> sorted(5000);
    for (int k = 0; k < 5000; ++k)
        sorted[k] = k + 1;
    EXPECT_EQ(in_order(rnd.t), sorted);

    // Deleting everything (in another random order) keeps the order and ends empty.
    std::shuffle(keys.begin(), keys.end(), rng);
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_EQ(I(RBdelete(rnd.t, P(keys[i]))), keys[i]);
        // A full walk after every delete would be slow, so only six of the 5000 deletes are
        // followed by one, at i = 0, 997 and so on up to 4985.
        if (i % 997 == 0) {
            std::vector<int> rest = in_order(rnd.t);
            ASSERT_TRUE(std::is_sorted(rest.begin(), rest.end()));
            // i + 1 keys are gone by now; at i = 997 that leaves 5000 - 998 = 4002.
            ASSERT_EQ(rest.size(), keys.size() - i - 1);
        }
    }
    EXPECT_EQ(RBcount(rnd.t), 0);
    EXPECT_EQ(RBis_empty(rnd.t), 1);
    // The root of an empty tree is the sentinel, not null.
    EXPECT_EQ(rnd.t->root, &RBnil);
}

TEST(RBtree, PresentKeyIsNotReplacedAndAbsentDeleteChangesNothing)
{
    IntTree tree({5, 3, 8});
    EXPECT_EQ(file_bytes(tree.t), (Bytes{0, 5, 1, 3, FF, FF, 1, 8, FF, FF}));
    // The key is present, so the address of the existing slot comes back. The search still passes
    // the root, whose two red children are turned black on the way.
    void** slot = tree.insert(3);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(I(*slot), 3);
    EXPECT_EQ(RBcount(tree.t), 3);
    // The colour flip on the way down stays although nothing was added.
    const Bytes flipped{0, 5, 0, 3, FF, FF, 0, 8, FF, FF};
    EXPECT_EQ(file_bytes(tree.t), flipped);
    EXPECT_EQ(RBdelete(tree.t, P(4)), nullptr);
    EXPECT_EQ(file_bytes(tree.t), flipped);
    EXPECT_EQ(RBcount(tree.t), 3);

    // Items are the caller's: a new item may be stored through the returned address.
    struct Rec {
        int key;
        int value;
    };
    // The first argument is the search key and the second a stored item, and here their types
    // differ: an int against a Rec. The lambda captures nothing, so it converts to the plain
    // function pointer RBcreate takes.
    auto cmp = [](const void* key, const void* item) -> int32_t {
        int k = *static_cast<const int*>(key);
        int i = static_cast<const Rec*>(item)->key;
        return k < i ? -1 : k > i;
    };
    RBtree* t = RBcreate(cmp, nullptr, nullptr);
    Rec a{1, 10}, b{1, 20};
    EXPECT_EQ(RBinsert(t, &a.key, &a), nullptr);
    // b has the same key as a, so it is not stored; the returned slot still holds &a. Writing &b
    // there is allowed because the equal key leaves the order intact.
    void** found = RBinsert(t, &b.key, &b);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, &a);
    *found = &b;
    EXPECT_EQ(RBfind(t, &a.key), &b);
    RBdestroy(t);
}

TEST(RBtree, NeighbourLookups)
{
    IntTree tree({10, 20, 30});
    struct Case {
        int key;
        // ge and le accept the key itself, while next and prev are strictly beyond it; 0 stands
        // for no result. Key 20 gives 20, 20, 30, 10, while the absent key 15 gives 20, 10, 20,
        // 10.
        int ge, le, next, prev;
    };
    const Case cases[] = {
        {5, 10, 0, 10, 0},    {10, 10, 10, 20, 0}, {15, 20, 10, 20, 10}, {20, 20, 20, 30, 10},
        {25, 30, 20, 30, 20}, {30, 30, 30, 0, 20}, {35, 0, 30, 0, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(I(RBfind_ge(tree.t, P(c.key))), c.ge) << c.key;
        EXPECT_EQ(I(RBfind_le(tree.t, P(c.key))), c.le) << c.key;
        EXPECT_EQ(I(RBfind_next(tree.t, P(c.key))), c.next) << c.key;
        EXPECT_EQ(I(RBfind_prev(tree.t, P(c.key))), c.prev) << c.key;
        // Of the seven keys only 10, 20 and 30 are stored, and they are the only multiples of ten;
        // the others must give null, read as 0.
        EXPECT_EQ(I(RBfind(tree.t, P(c.key))), c.key % 10 == 0 && c.key <= 30 ? c.key : 0);
    }
    EXPECT_EQ(I(RBfirst(tree.t)), 10);
    EXPECT_EQ(I(RBlast(tree.t)), 30);
    RBnode* n = RBfind_node(tree.t, P(10));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(I(n->item), 10);
    EXPECT_EQ(n->left, RBnil_node());  // a leaf under the root 20
    EXPECT_EQ(RBfind_node(tree.t, P(21)), nullptr);

    IntTree empty;
    EXPECT_EQ(RBfirst(empty.t), nullptr);
    EXPECT_EQ(RBlast(empty.t), nullptr);
    // A null tree is accepted by the lookups and counts as empty.
    EXPECT_EQ(RBfind(nullptr, P(1)), nullptr);
    EXPECT_EQ(RBfind_ge(nullptr, P(1)), nullptr);
    EXPECT_EQ(RBcount(nullptr), 0);
    EXPECT_EQ(RBis_empty(nullptr), 1);
    EXPECT_EQ(RBis_empty(empty.t), 1);
    EXPECT_EQ(RBis_empty(tree.t), 0);
}

TEST(RBtree, CompareInt)
{
    EXPECT_EQ(RBcompare_int(P(3), P(3)), 0);
    EXPECT_EQ(RBcompare_int(P(4), P(3)), 1);
    EXPECT_EQ(RBcompare_int(P(-4), P(3)), -1);
    // The two extremes catch a comparison done by 32-bit subtraction, which would wrap to 1 and
    // report the wrong order.
    EXPECT_EQ(RBcompare_int(P(INT32_MIN), P(INT32_MAX)), -1);
}

// Filled by the callbacks below, which are plain functions and have no place of their own to keep
// results. It must be cleared before each walk whose order is checked.
std::vector<int> g_seen;
int record(void* item)
{
    g_seen.push_back(I(item));
    // The result depends on the item, so the value a walk returns shows which call it came from:
    // 30 means the last one, for item 3.
    return I(item) * 10;
}
int record2(void* item, void* data)
{
    g_seen.push_back(I(item));
    return I(item) + I(data);
}
// 0x100 is not zero as an int, but its low byte is, so the walk must go on. At item 3 the result
// is 0x101, whose low byte 1 stops the walk and becomes its result.
int stop_at_3(void* item)
{
    g_seen.push_back(I(item));
    return I(item) == 3 ? 0x100 | 1 : 0x100;  // only the low byte counts
}
// The zero product uses data without changing the result, so both forms of the walk can be held to
// the same expectation.
int stop_at_3_with(void* item, void* data) { return stop_at_3(item) + 0 * I(data); }
int all_below(void* item, void* a, void*) { return I(item) < I(a) ? 1 : 0; }
// With 10, 100 and 1000 as extra arguments, each one shows in its own decimal place: item 1 gives
// 1111. A lost or repeated argument would change the sum.
void record3(void* item, void* a, void* b, void* c) { g_seen.push_back(I(item) + I(a) + I(b) + I(c)); }

TEST(RBtree, WalksInKeyOrder)
{
    IntTree tree({2, 3, 1});
    g_seen.clear();
    EXPECT_EQ(RBiterate(tree.t, &record), 30);
    EXPECT_EQ(g_seen, (std::vector<int>{1, 2, 3}));
    g_seen.clear();
    // The last call adds 100 to item 3, and its 103 is what the walk returns.
    EXPECT_EQ(RBiterate2(tree.t, &record2, P(100)), 103);
    EXPECT_EQ(g_seen, (std::vector<int>{1, 2, 3}));
    g_seen.clear();
    RBiterate3(tree.t, &record3, P(10), P(100), P(1000));
    EXPECT_EQ(g_seen, (std::vector<int>{1111, 1112, 1113}));

    IntTree five({1, 2, 3, 4, 5});
    g_seen.clear();
    // Items 4 and 5 must not be seen, because the walk ends with the call that asked for the stop.
    EXPECT_EQ(RBiterate_until(five.t, &stop_at_3), 1);
    EXPECT_EQ(g_seen, (std::vector<int>{1, 2, 3}));
    g_seen.clear();
    EXPECT_EQ(RBiterate2_until(five.t, &stop_at_3_with, nullptr), 1);
    EXPECT_EQ(g_seen, (std::vector<int>{1, 2, 3}));
    g_seen.clear();
    EXPECT_EQ(RBiterate_reverse_until(five.t, &stop_at_3), 1);
    EXPECT_EQ(g_seen, (std::vector<int>{5, 4, 3}));
    g_seen.clear();
    // This tree holds only 1 to 3, so nothing matches 9 and the walk runs to its end with 0.
    EXPECT_EQ(RBiterate_until(tree.t, [](void* item) { return I(item) == 9 ? 1 : 0; }), 0);

    EXPECT_EQ(RBiterate_all(five.t, &all_below, P(6), nullptr), 1);
    // Item 5 is not below 5, so one failing item makes the whole answer 0; with the limit 6 above,
    // all five pass.
    EXPECT_EQ(RBiterate_all(five.t, &all_below, P(5), nullptr), 0);

    IntTree empty;
    EXPECT_EQ(RBiterate(empty.t, &record), 0);
    EXPECT_EQ(RBiterate(nullptr, &record), 0);
    // With no item to fail the test, "all" is true for an empty tree, while the "until" walk below
    // finds nothing and gives 0.
    EXPECT_EQ(RBiterate_all(empty.t, &all_below, P(0), nullptr), 1);
    EXPECT_EQ(RBiterate_until(empty.t, &stop_at_3), 0);
}

TEST(RBtree, IteratorWalksInOrderThenStaysAtEnd)
{
    IntTree empty;
    RBiter it;
    RBiter_init(&it, empty.t);
    EXPECT_EQ(RBiter_next(&it), nullptr);
    // An iterator set up on a null tree is already at its end.
    RBiter_init(&it, nullptr);
    EXPECT_EQ(RBiter_next(&it), nullptr);

    IntTree five({3, 1, 5, 2, 4});
    RBiter_init(&it, five.t);
    for (int k = 1; k <= 5; ++k)
        EXPECT_EQ(I(RBiter_next(&it)), k);
    // Calls after the end keep giving null and do not start over.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(RBiter_next(&it), nullptr);

    IntTree big;
    std::vector<int> keys;
    for (int k = 1; k <= 20000; ++k) {
        // 7 and 20011 have no common factor, so the 20000 keys are distinct and none is 0; k =
        // 2859, for example, gives 20013 % 20011 = 2. A 0 would end in_order early, and a
        // duplicate would appear in keys but not in the tree.
        big.insert(k * 7 % 20011);
        keys.push_back(k * 7 % 20011);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(in_order(big.t), keys);
}

TEST(RBtree, IteratorEndsInsteadOfOverrunningOnADeepTree)
{
    // A stored file may describe any shape: here a left chain deeper than the stack.
    std::vector<unsigned char> bytes;
    // Staying below 255 keeps each key within one byte and distinct from the end marker.
    const int depth = 200;
    // Each black node is followed directly by its left child, so the keys run down from 200 at the
    // root to 1 at the bottom.
    for (int k = depth; k >= 1; --k)
        bytes.insert(bytes.end(), {0, static_cast<unsigned char>(k)});
    // 201 markers are needed: one for the left side of the lowest node and one for the right side
    // of each of the 200 nodes. A chain of two would be {0, 2, 0, 1, FF, FF, FF}.
    for (int k = 0; k <= depth; ++k)
        bytes.push_back(FF);
    IntTree tree;
    ASSERT_EQ(read_from(tree.t, bytes), 1);
    EXPECT_EQ(RBcount(tree.t), depth);
    RBiter it;
    RBiter_init(&it, tree.t);
    int n = 0;
    // Only the upper limit is checked, since the iterator may stop before it has given all items.
    // The limit also ends the test if the iterator were to loop.
    while (RBiter_next(&it) != nullptr)
        ASSERT_LE(++n, depth);
    // Walks have no depth limit.
    g_seen.clear();
    RBiterate(tree.t, &record);
    EXPECT_EQ(g_seen.size(), static_cast<size_t>(depth));
    EXPECT_TRUE(std::is_sorted(g_seen.begin(), g_seen.end()));
}

TEST(RBtreeFile, ReadBackGivesTheSameShape)
{
    IntTree src({10, 5, 15, 3, 7, 6, 8, 9, 1, 2});
    // The delete leaves a shape that need not follow from inserts alone, so reading must restore
    // the stored shape and not build one by inserting. Nine of the ten keys remain.
    RBdelete(src.t, P(7));
    const Bytes written = file_bytes(src.t);
    std::vector<unsigned char> raw(written.begin(), written.end());

    IntTree dst({100, 101});  // reading clears what was there
    ASSERT_EQ(read_from(dst.t, raw), 1);
    EXPECT_EQ(RBcount(dst.t), 9);
    EXPECT_EQ(file_bytes(dst.t), written);
    EXPECT_EQ(in_order(dst.t), in_order(src.t));

    IntTree empty({4});
    // A lone end marker is a valid file for an empty tree, so the read succeeds and the old item 4
    // is gone.
    EXPECT_EQ(read_from(empty.t, {FF}), 1);
    EXPECT_EQ(RBcount(empty.t), 0);
    EXPECT_EQ(RBis_empty(empty.t), 1);
    EXPECT_EQ(file_bytes(nullptr), Bytes{FF});
}

TEST(RBtreeFile, FailuresStopAndKeepWhatWasRead)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int count;
    };
    // In the first case the root 2 and its left leaf 1 are complete when the right child's item
    // fails, so 2 nodes stay. In the last case a colour byte is read but no item follows, so no
    // node is counted.
    const Case cases[] = {
        // The item byte 0 makes the reader return NULL.
        {"reader fails on the right child", {0, 2, 1, 1, FF, FF, 1, 0}, 2},
        {"file ends where a subtree is due", {0, 2, 1, 1, FF, FF}, 2},
        {"file ends at once", {}, 0},
        {"file ends inside an item", {0}, 0},
    };
    for (const Case& c : cases) {
        IntTree tree;
        EXPECT_EQ(read_from(tree.t, c.bytes), 0) << c.name;
        EXPECT_EQ(RBcount(tree.t), c.count) << c.name;
        // The walk runs over the partly read tree, so the missing subtrees must already be valid
        // empty ends.
        std::vector<int> items = in_order(tree.t);
        EXPECT_EQ(static_cast<int>(items.size()), c.count) << c.name;
    }

    // The writer's failure stops the writing.
    IntTree tree({1, 2, 3});
    int calls = 0;
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    // The writer counts its calls through data and succeeds only on the first. The second gives 0,
    // so RBwrite returns 0 without asking for the third item.
    EXPECT_EQ(RBwrite(
                  f, tree.t, [](FILE*, void*, void* data) { return ++*static_cast<int*>(data) < 2 ? 1 : 0; },
                  &calls),
              0);
    std::fclose(f);
    std::free(buf);
    EXPECT_EQ(calls, 2);
}

// Counts blocks taken and not yet given back, so 0 means that both hooks were called equally
// often.
int g_allocs = 0;
void* counting_alloc(size_t n)
{
    ++g_allocs;
    return std::malloc(n);
}
void counting_free(void* p)
{
    --g_allocs;
    std::free(p);
}

TEST(RBtree, HooksAndCreateChecks)
{
    g_allocs = 0;
    RBtree* t = RBcreate(&RBcompare_int, &counting_alloc, &counting_free);
    for (int k = 1; k <= 10; ++k)
        RBinsert(t, P(k), P(k));
    // Ten nodes and the tree record itself. Clearing gives back the nodes only, which leaves 1.
    EXPECT_EQ(g_allocs, 11);
    RBclear(t);
    EXPECT_EQ(g_allocs, 1);
    EXPECT_EQ(RBcount(t), 0);
    RBinsert(t, P(1), P(1));  // still usable after clearing
    RBdestroy(t);
    EXPECT_EQ(g_allocs, 0);

    // Defaults replaced, then restored.
    RBsetMemFuncs(&counting_alloc, &counting_free);
    RBtree* d = RBcreate(&RBcompare_int, nullptr, nullptr);
    EXPECT_EQ(g_allocs, 1);
    RBdestroy(d);
    EXPECT_EQ(g_allocs, 0);
    // The default hooks are shared by all trees created without their own, so they must be put
    // back for the tests that follow.
    RBsetMemFuncs(&std::malloc, &std::free);

    struct Case {
        const char* name;
        RBcompare_fn cmp;
        RBalloc_fn alloc;
        RBfree_fn free;
        bool message;
    };
    const Case cases[] = {
        {"all given", &RBcompare_int, &counting_alloc, &counting_free, false},
        {"defaults", &RBcompare_int, nullptr, nullptr, false},
        {"alloc without free", &RBcompare_int, &counting_alloc, nullptr, true},
        {"free without alloc", &RBcompare_int, nullptr, &counting_free, true},
        {"no compare", nullptr, nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        RBtree* tree = RBcreate(c.cmp, c.alloc, c.free);
        std::string err = testing::internal::GetCapturedStderr();
        // Even a call that prints the message returns a tree, which is why each case has to
        // release one.
        ASSERT_NE(tree, nullptr) << c.name;
        EXPECT_EQ(err, c.message ? "Fatal: invalid kernel call to RBcreate\n" : "") << c.name;
        EXPECT_EQ(RBcount(tree), 0);
        if (tree->free != nullptr) {
            tree->free(tree);
        } else {
            counting_free(tree);  // alloc without free: the record came from the given alloc
        }
    }
    EXPECT_EQ(g_allocs, 0);
}

void collect(void* item, void* data) { static_cast<std::vector<int>*>(data)->push_back(I(item)); }

TEST(RBtree, ClearAndDestroyHandItemsOverInKeyOrder)
{
    std::vector<int> seen;
    RBtree* t = RBcreate(&RBcompare_int, nullptr, nullptr);
    for (int k : {4, 2, 6, 1, 3, 5, 7})
        RBinsert(t, P(k), P(k));
    // The callback receives each item in key order, whatever the insert order was, and the tree
    // can be filled again afterwards.
    RBclear_with(t, &collect, &seen);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(RBis_empty(t), 1);
    for (int k : {9, 8})
        RBinsert(t, P(k), P(k));
    seen.clear();
    RBdestroy_with(t, &collect, &seen);
    EXPECT_EQ(seen, (std::vector<int>{8, 9}));
    RBclear(nullptr);
    RBdestroy(nullptr);

    std::vector<int> removed;
    IntTree tree({1, 2, 3});
    // The callback is given the item and the item is also returned, so one delete is seen in both
    // places.
    EXPECT_EQ(I(RBdelete_with(
                  tree.t, P(2), [](RBtree*, void* item, void* data) { collect(item, data); }, &removed)),
              2);
    EXPECT_EQ(removed, std::vector<int>{2});
    EXPECT_EQ(RBdelete_with(tree.t, P(2), nullptr, nullptr), nullptr);

    RBtree inplace;
    // RBinit sets up a record the caller owns, here on the stack. It is emptied with RBclear,
    // because RBdestroy would also try to free the record.
    RBinit(&inplace, &RBcompare_int, &std::malloc, &std::free);
    EXPECT_EQ(inplace.root, &RBnil);
    RBinsert(&inplace, P(1), P(1));
    RBclear(&inplace);
    EXPECT_EQ(inplace.count, 0);
}

TEST(RBtree, InlinePayloadsLiveInTheNode)
{
    struct Entry {
        int key;
        char name[12];
    };
    auto cmp = [](const void* key, const void* item) -> int32_t {
        int k = *static_cast<const int*>(key);
        int i = static_cast<const Entry*>(item)->key;
        return k < i ? -1 : k > i;
    };
    RBtree* t = RBcreate(cmp, nullptr, nullptr);
    for (int k : {5, 1, 9, 3}) {
        auto* e = static_cast<Entry*>(RBinsert_inline(t, &k, sizeof(Entry)));
        // The compare function reads the key from the payload, so it must be stored before the
        // next insert or lookup.
        e->key = k;
        std::snprintf(e->name, sizeof e->name, "n%d", k);
    }
    int k = 9;
    // For a present key the existing payload comes back untouched, so the name is still "n9" and
    // the count stays 4.
    auto* again = static_cast<Entry*>(RBinsert_inline(t, &k, sizeof(Entry)));
    EXPECT_EQ(again->key, 9);
    EXPECT_STREQ(again->name, "n9");
    EXPECT_EQ(RBcount(t), 4);
    EXPECT_EQ(RBfind(t, &k), again);
    EXPECT_EQ(RBfind_node(t, &k)->item, again);

    void* payload = nullptr;
    // The new node is counted at once but not linked into the tree, so the test has to free it and
    // take the count back itself.
    RBnode* n = RBnew_node_inline(t, 1, &payload, 16);
    EXPECT_EQ(n->item, payload);
    EXPECT_EQ(n->red, 1);
    EXPECT_EQ(n->left, &RBnil);
    EXPECT_EQ(RBcount(t), 5);
    // The payload lies in the same block as the node, so one free releases both.
    std::free(n);
    t->count--;
    RBdestroy(t);
}

}  // namespace
