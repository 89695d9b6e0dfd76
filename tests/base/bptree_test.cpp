// B+ tree: splits, capacities, borrow, merge, root collapse, key orders, range ends,
// copies, and a model test per key type against std::map.
#include "base/bptree.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Pairs a descriptor with one tree built on it. The descriptor lives inside the object and the
// tree keeps a pointer to it, so the destructor destroys the tree first and releases the
// descriptor second; the reverse order would leave the tree working with a released descriptor.
struct Tree {
    bptree_desc desc{};
    bptree* t = nullptr;
    explicit Tree(bptree_desc* (*make)(bptree_desc*, int32_t, bptree_copy_fn, bptree_release_fn, void*),
                  int32_t elem_size = 8)
    {
        make(&desc, elem_size, nullptr, nullptr, nullptr);
        t = bptree_create(&desc);
    }
    ~Tree()
    {
        bptree_destroy(t);
        bptree_desc_release(&desc);
    }
};

// Key counts of the leaves from left to right, read by following the next links. A tree with no
// keys still has a root leaf, so the result is then {0} and not an empty vector.
std::vector<int> leaf_counts(bptree* t)
{
    std::vector<int> v;
    bptree_cursor c;
    bptree_first(t, &c);
    bptree_node* n = c.node;
    while (n && !n->leaf)
        n = static_cast<bptree_node*>(n->child[0]);
    // When the cursor gives no node, the leftmost leaf is reached from the root through child 0
    // instead.
    if (!n) {
        bptree_node* r = t->root;
        while (!r->leaf)
            r = static_cast<bptree_node*>(r->child[0]);
        n = r;
    }
    for (; n; n = n->next)
        v.push_back(n->count);
    return v;
}

// Inserts k and writes the payload only on result 1, a new key. On 0 the key was already there and
// the element handed back is the stored one, so its contents are left alone.
int32_t ins32(bptree* t, int32_t k, int64_t payload = 0)
{
    void* e = nullptr;
    int r = bptree_insert(t, &k, 4, &e, 0);
    if (r == 1)
        std::memcpy(e, &payload, 8);
    return r;
}

// Returns what bptree_remove returns: the size of the removed key, 4 here, or 0 when the key is
// absent.
int32_t rm32(bptree* t, int32_t k) { return bptree_remove(t, &k); }

std::vector<int32_t> keys32(bptree* t)
{
    std::vector<int32_t> v;
    bptree_cursor c;
    for (int ok = bptree_first(t, &c); ok; ok = bptree_next(t, &c)) {
        int32_t k;
        // The key comes back as an untyped pointer into the tree, so it is copied out by bytes,
        // which asks nothing of its alignment.
        std::memcpy(&k, bptree_cursor_key(t, &c, nullptr), 4);
        v.push_back(k);
    }
    return v;
}

}  // namespace

// With ascending keys the 256th splits a full leaf into 127 and 129. The left part gets no more
// keys, while the right one takes 126 more and splits again on the next. For 10000 keys that makes
// 77 leaves of 127 (9779 keys) and a last leaf of 221.
TEST(BPTree, AscendingInsertLeavesHalfFullLeaves)
{
    Tree x(bptree_desc_int32);
    for (int32_t k = 1; k <= 10000; ++k)
        ASSERT_EQ(ins32(x.t, k), 1);
    std::vector<int> counts = leaf_counts(x.t);
    ASSERT_GT(counts.size(), 2u);
    // The last leaf is left out because it is still filling and its count depends on the total.
    for (size_t i = 0; i + 1 < counts.size(); ++i)
        EXPECT_EQ(counts[i], 127) << i;
    EXPECT_EQ(bptree_count(x.t), 10000);
    EXPECT_TRUE(bptree_verify(x.t));
    for (int32_t k = 1; k <= 10000; ++k) {
        void* e = nullptr;
        ASSERT_EQ(bptree_find(x.t, &k, &e), 1) << k;
    }
    int32_t absent[] = {0, 10001, INT32_MIN, INT32_MAX};
    for (int32_t k : absent)
        EXPECT_EQ(bptree_find(x.t, &k, nullptr), 0);
}

TEST(BPTree, FirstLeafGrowsThenSplits)
{
    Tree x(bptree_desc_int32);
    // The capacity grows by half, rounded down: 9 to 13, 13 to 19, 94 to 141. The last step breaks
    // the pattern and goes from 141 straight to the full 255, not to 211.
    const std::vector<int> want = {2, 3, 4, 6, 9, 13, 19, 28, 42, 63, 94, 141, 255};
    std::vector<int> seen = {x.t->root->capacity};
    for (int32_t k = 0; k < 255; ++k) {
        ins32(x.t, 1000 - k);  // descending: every insertion at the front
        // Capacities are noted only when they change, so the list starts with the capacity of the
        // empty leaf and holds one entry per growth step.
        if (x.t->root->capacity != seen.back())
            seen.push_back(x.t->root->capacity);
    }
    EXPECT_EQ(seen, want);
    EXPECT_EQ(x.t->depth, 1);
    ins32(x.t, 2000);  // the 256th key
    EXPECT_EQ(x.t->depth, 2);
    EXPECT_EQ(leaf_counts(x.t), (std::vector<int>{127, 129}));
    EXPECT_TRUE(bptree_verify(x.t));
}

// Works around a minimum of 127 keys per leaf and a maximum of 255. A leaf that falls to 126 takes
// one key from its neighbour if the neighbour can spare it; otherwise the two are merged.
TEST(BPTree, BorrowMergeAndRootCollapse)
{
    Tree x(bptree_desc_int32);
    // The keys are 10 to 2560 in steps of 10. After the split the left leaf holds 10 to 1270 and
    // the right one 1280 to 2560.
    for (int32_t k = 1; k <= 256; ++k)
        ins32(x.t, k * 10);
    ASSERT_EQ(leaf_counts(x.t), (std::vector<int>{127, 129}));
    EXPECT_EQ(rm32(x.t, 10), 4);
    EXPECT_EQ(leaf_counts(x.t), (std::vector<int>{127, 128}));  // borrowed from the right
    // The left leaf drops to 126 again and borrows 1290, after 1280 went over in the first borrow.
    // The right leaf now starts at 1300 and is itself at the minimum, so it has nothing more to
    // give.
    rm32(x.t, 20);
    EXPECT_EQ(leaf_counts(x.t), (std::vector<int>{127, 127}));
    EXPECT_TRUE(bptree_verify(x.t));
    // The separator follows the right leaf's new first key.
    int32_t sep;
    std::memcpy(&sep, x.t->root->keys, 4);
    EXPECT_EQ(sep, 1300);
    rm32(x.t, 30);  // 126 + 127 fit one leaf: merged, and the root collapses
    EXPECT_EQ(x.t->depth, 1);
    EXPECT_EQ(leaf_counts(x.t), (std::vector<int>{253}));
    EXPECT_TRUE(bptree_verify(x.t));
    EXPECT_EQ(rm32(x.t, 30), 0);

    // Borrowing from the left.
    Tree y(bptree_desc_int32);
    for (int32_t k = 1; k <= 256; ++k)
        ins32(y.t, k * 10);
    // 11 and 21 sort into the left leaf and lift it from 127 to 129, which gives it keys to spare
    // for the borrow tested below.
    ins32(y.t, 11);
    ins32(y.t, 21);
    ASSERT_EQ(leaf_counts(y.t), (std::vector<int>{129, 129}));
    // Removes 2560, 2550 and 2540. The third removal takes the right leaf from 127 to 126, so it
    // borrows the left leaf's last key: 129 and 126 become 128 and 127.
    for (int32_t k = 256; k > 253; --k)
        rm32(y.t, k * 10);
    EXPECT_EQ(leaf_counts(y.t), (std::vector<int>{128, 127}));
    EXPECT_TRUE(bptree_verify(y.t));
    EXPECT_EQ(keys32(y.t).size(), 255u);
}

// Removing from the front drives the tree through repeated borrows and merges down to depth 1. The
// empty root leaf must remain, since the cursors, the minimum lookup and the next insertion all
// have to work on it.
TEST(BPTree, EmptyingKeepsOneLeaf)
{
    Tree x(bptree_desc_int32);
    for (int32_t k = 0; k < 5000; ++k)
        ins32(x.t, k);
    for (int32_t k = 0; k < 5000; ++k)
        ASSERT_EQ(rm32(x.t, k), 4) << k;
    EXPECT_EQ(x.t->depth, 1);
    EXPECT_TRUE(x.t->root->leaf);
    EXPECT_EQ(x.t->root->count, 0);
    EXPECT_TRUE(bptree_verify(x.t));
    bptree_cursor c;
    EXPECT_EQ(bptree_first(x.t, &c), 0);
    EXPECT_EQ(bptree_last(x.t, &c), 0);
    EXPECT_EQ(bptree_min_key(x.t), nullptr);
    ins32(x.t, 3);
    EXPECT_EQ(keys32(x.t), (std::vector<int32_t>{3}));
}

// String keys are passed with length 0, and the tree works out the length itself. The lengths it
// reports include the terminating zero byte, hence size() + 1 here and 4 as the result of removing
// "abc". Byte order puts the empty string first, capitals before small letters and "a" before its
// extension "abc".
TEST(BPTree, StringKeysInByteOrder)
{
    Tree x(bptree_desc_string);
    EXPECT_EQ(x.desc.key_size, -8);
    for (const char* s : {"b", "a", "Z", "abc", "", "A"}) {
        void* e;
        EXPECT_EQ(bptree_insert(x.t, s, 0, &e, 0), 1);
    }
    void* e;
    // A second insertion of the same text through another pointer must be recognised as a
    // duplicate, so the comparison has to go by content.
    EXPECT_EQ(bptree_insert(x.t, "abc", 0, &e, 0), 0);
    std::vector<std::string> order;
    bptree_cursor c;
    for (int ok = bptree_first(x.t, &c); ok; ok = bptree_next(x.t, &c)) {
        int32_t len;
        order.emplace_back(static_cast<const char*>(bptree_cursor_key(x.t, &c, &len)));
        EXPECT_EQ(len, static_cast<int32_t>(order.back().size() + 1));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"", "A", "Z", "a", "abc", "b"}));
    EXPECT_EQ(bptree_remove(x.t, "abc"), 4);
    EXPECT_STREQ(static_cast<const char*>(bptree_key_after(x.t, "Z")), "a");
    EXPECT_STREQ(static_cast<const char*>(bptree_key_before(x.t, "a")), "Z");
}

// The difference between INT32_MIN and INT32_MAX does not fit a signed 32-bit integer, so a search
// that computes key distances has to do it in a wider or unsigned type. The uint32 half also
// crosses 0x80000000, where a signed comparison would reverse the order.
TEST(BPTree, Int32AndUint32AtTheEndsOfTheRange)
{
    // Dense runs at both ends make the interpolation guess span the whole range.
    Tree x(bptree_desc_int32);
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < 3000; ++i) {
        keys.push_back(INT32_MIN + i);
        keys.push_back(INT32_MAX - i);
        keys.push_back(i * 7 - 9000);
    }
    for (int32_t k : keys)
        ASSERT_EQ(ins32(x.t, k), 1) << k;
    EXPECT_TRUE(bptree_verify(x.t));
    for (int32_t k : keys)
        ASSERT_EQ(bptree_find(x.t, &k, nullptr), 1) << k;
    // The first two probes lie one step past the dense runs. The last two fall between multiples
    // in the middle run, whose keys are -9000, -8993 and so on in steps of 7.
    for (int32_t k : {INT32_MIN + 3000, INT32_MAX - 3000, 1, -8999})
        EXPECT_EQ(bptree_find(x.t, &k, nullptr), 0) << k;

    Tree u(bptree_desc_uint32);
    for (uint32_t i = 0; i < 3000; ++i) {
        uint32_t a = i, b = UINT32_MAX - i, c = 0x80000000u + i * 3;
        for (uint32_t k : {a, b, c}) {
            void* e;
            ASSERT_EQ(bptree_insert(u.t, &k, 4, &e, 0), 1);
        }
    }
    EXPECT_TRUE(bptree_verify(u.t));
    for (uint32_t k : {0u, UINT32_MAX, 0x80000000u, UINT32_MAX - 2999})
        EXPECT_EQ(bptree_find(u.t, &k, nullptr), 1) << k;
    // The middle run goes up in steps of 3 from 0x80000000, so the next value is a gap right
    // beside a stored key.
    uint32_t mid = 0x80000001u;
    EXPECT_EQ(bptree_find(u.t, &mid, nullptr), 0);
}

TEST(BPTree, CopyWithOwnedDescriptor)
{
    // Passing null for the descriptor makes the function allocate one and mark it owned. The
    // copied tree gets its own descriptor and its own chunk list, which is why it can be destroyed
    // while the source goes on being used.
    bptree_desc* d = bptree_desc_int32(nullptr, 16, nullptr, nullptr, nullptr);
    ASSERT_EQ(d->owned, 1);
    bptree* t = bptree_create(d);
    for (int32_t k = 0; k < 1000; ++k)
        ins32(t, k * 3, k);
    bptree* c = bptree_copy(t);
    ASSERT_NE(c->desc, t->desc);
    EXPECT_NE(c->desc->chunk_list, t->desc->chunk_list);
    EXPECT_TRUE(bptree_verify(c));
    EXPECT_EQ(keys32(c), keys32(t));
    // Elements are new records with the same contents; new insertions never share one.
    int32_t k = 300;
    void *a = nullptr, *b = nullptr;
    bptree_find(t, &k, &a);
    bptree_find(c, &k, &b);
    EXPECT_NE(a, b);
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
    // 1 is not a multiple of 3, so it is new to both trees. If they still drew on common storage,
    // the two insertions could be handed the same record.
    int32_t fresh = 1;
    bptree_insert(t, &fresh, 4, &a, 0);
    bptree_insert(c, &fresh, 4, &b, 0);
    EXPECT_NE(a, b);
    // The level chains of the copy are whole.
    bptree_cursor lc;
    // Counts the nodes reached through the level walk in both trees; a link lost in copying would
    // cut the walk short and lower the count.
    int nodes = 0;
    for (int ok = bptree_level_first(c, &lc); ok; ok = bptree_level_next(c, &lc))
        ++nodes;
    int orig = 0;
    for (int ok = bptree_level_first(t, &lc); ok; ok = bptree_level_next(t, &lc))
        ++orig;
    EXPECT_EQ(nodes, orig);
    bptree_destroy(c);
    EXPECT_EQ(keys32(t).size(), 1001u);  // the source is untouched
    bptree_destroy(t);
}

namespace {
// Counters shared by the hooks below. They are global because the hooks here ignore their context
// argument, so a test that uses them has to zero them first.
int g_key_copies, g_key_releases, g_elem_releases;
void count_key_copy(void* dst, const void* src, void*)
{
    ++g_key_copies;
    std::memcpy(dst, src, 4);
}
void count_key_release(void*, void*) { ++g_key_releases; }
void count_elem_release(void*, void*) { ++g_elem_releases; }
// Three-way comparison without subtraction, which would overflow for keys far apart, such as
// INT32_MIN and 1.
int cmp_i32(const void* a, const void* b)
{
    int32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x < y ? -1 : x > y;
}
}  // namespace

TEST(BPTree, HooksSeeEveryKeyAndElement)
{
    g_key_copies = g_key_releases = g_elem_releases = 0;
    bptree_desc d;
    bptree_desc_generic(&d, 4, 4, cmp_i32, count_key_copy, nullptr, count_key_release, count_elem_release,
                        nullptr);
    bptree* t = bptree_create(&d);
    for (int32_t k = 0; k < 600; ++k)
        ins32(t, k);
    // One copy per inserted key accounts for 600; what is left over are the copies placed in inner
    // nodes as separators.
    int separators = g_key_copies - 600;
    EXPECT_GT(separators, 0);
    for (int32_t k = 0; k < 10; ++k)
        rm32(t, k);
    EXPECT_EQ(g_elem_releases, 10);
    bptree_destroy(t);
    // 10 elements were released by the removals and the remaining 590 by the destruction, so none
    // is released twice or missed.
    EXPECT_EQ(g_elem_releases, 600);
    EXPECT_EQ(g_key_releases, g_key_copies);  // separators included
    bptree_desc_release(&d);
}

TEST(BPTree, CursorsSeeksAndNeighbours)
{
    Tree x(bptree_desc_uint64);
    for (uint64_t k = 0; k < 2000; ++k) {
        // The low 32 bits are 5 in every key, so code that cut keys to 32 bits would take them all
        // for equal. The gaps between keys leave room for probes that are absent.
        uint64_t key = (k << 33) | 5;
        void* e;
        bptree_insert(x.t, &key, 8, &e, 0);
        // The element holds a copy of its key, so the records returned by bptree_collect can be
        // checked without a key lookup.
        std::memcpy(e, &key, 8);
    }
    bptree_cursor c;
    uint64_t probe = (uint64_t{700} << 33) | 5;
    ASSERT_EQ(bptree_seek(x.t, &probe, &c), 1);
    EXPECT_EQ(*static_cast<const uint64_t*>(bptree_cursor_key(x.t, &c, nullptr)), probe);
    // Seeking next is strict: starting from a stored key, it lands on the following one, 701, and
    // not on 700 itself.
    ASSERT_EQ(bptree_seek_next(x.t, &probe, &c), 1);
    EXPECT_EQ(*static_cast<const uint64_t*>(bptree_cursor_key(x.t, &c, nullptr)), (uint64_t{701} << 33) | 5);
    uint64_t between = (uint64_t{700} << 33) | 9;
    EXPECT_EQ(*static_cast<const uint64_t*>(bptree_key_after(x.t, &between)), (uint64_t{701} << 33) | 5);
    EXPECT_EQ(*static_cast<const uint64_t*>(bptree_key_before(x.t, &between)), probe);
    EXPECT_EQ(*static_cast<const uint64_t*>(bptree_min_key(x.t)), uint64_t{5});
    EXPECT_EQ(*static_cast<const uint64_t*>(bptree_max_key(x.t)), (uint64_t{1999} << 33) | 5);
    uint64_t low = 0;
    // The smallest key is 5, so nothing lies before 0 and the answer is null.
    EXPECT_EQ(bptree_key_before(x.t, &low), nullptr);
    void* out[5];
    // Collecting starts with the probe itself: 700 to 704 fill the five places. From 1998 only two
    // keys are left, so the result is 2. An absent start key gives 0, although larger keys exist.
    EXPECT_EQ(bptree_collect(x.t, &probe, out, 5), 5);
    EXPECT_EQ(*static_cast<uint64_t*>(out[4]), (uint64_t{704} << 33) | 5);
    uint64_t top = (uint64_t{1998} << 33) | 5;
    EXPECT_EQ(bptree_collect(x.t, &top, out, 5), 2);
    EXPECT_EQ(bptree_collect(x.t, &between, out, 5), 0);
    // 8 bytes of key and 8 of element for each of 2000 entries, 32000 in all. The memory figure
    // has to be larger because it also covers the nodes.
    EXPECT_EQ(bptree_data_bytes(x.t), 2000 * (8 + 8));
    EXPECT_GT(bptree_memory(x.t, 0), bptree_data_bytes(x.t));
    // Backwards over leaf boundaries.
    int n = 0;
    for (int ok = bptree_last(x.t, &c); ok; ok = bptree_prev(x.t, &c))
        ++n;
    EXPECT_EQ(n, 2000);
    bptree_clear(x.t);
    EXPECT_EQ(bptree_count(x.t), 0);
    EXPECT_EQ(x.t->depth, 1);
    EXPECT_TRUE(bptree_verify(x.t));
}

namespace {

// Applies the same random operations to the tree and to a std::map and compares every answer.
// Draws 0 to 2 insert, 3 removes, 4 finds, 5 asks for the next key and 6 for the previous one. K
// has to be named by the caller, because it cannot be deduced from a lambda passed as a function
// pointer.
template <class K>
void model_run(bptree_desc* (*make)(bptree_desc*, int32_t, bptree_copy_fn, bptree_release_fn, void*),
               K (*gen)(std::mt19937&), int steps)
{
    Tree x(make);
    std::map<K, int64_t> m;
    // The fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 rng(99);
    int64_t serial = 0;
    for (int step = 0; step < steps; ++step) {
        K k = gen(rng);
        switch (rng() % 7) {
        case 0:
        case 1:
        case 2: {
            void* e = nullptr;
            int r = bptree_insert(x.t, &k, sizeof k, &e, 0);
            // emplace leaves an existing entry alone, so the map keeps the serial of the first
            // insertion. The serial advances on duplicates too, which makes a wrongly overwritten
            // element show up as a mismatch.
            auto [it, fresh] = m.emplace(k, ++serial);
            ASSERT_EQ(r, fresh ? 1 : 0);
            if (fresh)
                std::memcpy(e, &serial, 8);
            int64_t stored;
            std::memcpy(&stored, e, 8);
            ASSERT_EQ(stored, it->second);
            break;
        }
        case 3: {
            bool had = m.erase(k) > 0;
            ASSERT_EQ(bptree_remove(x.t, &k), had ? static_cast<int32_t>(sizeof k) : 0);
            break;
        }
        case 4: {
            void* e = nullptr;
            ASSERT_EQ(bptree_find(x.t, &k, &e), m.count(k) ? 1 : 0);
            break;
        }
        case 5: {
            // upper_bound gives the first key strictly greater than k, whether or not k is
            // present. The assertion on null comes first, so the iterator is dereferenced only
            // when it is not the end.
            auto it = m.upper_bound(k);
            const void* got = bptree_key_after(x.t, &k);
            ASSERT_EQ(got == nullptr, it == m.end());
            if (got) {
                ASSERT_EQ(std::memcmp(got, &it->first, sizeof k), 0);
            }
            break;
        }
        default: {
            // lower_bound gives the first key not less than k, so the entry before it is the
            // strict predecessor. If it is already the beginning there is none, which also covers
            // an empty map.
            auto it = m.lower_bound(k);
            const void* got = bptree_key_before(x.t, &k);
            ASSERT_EQ(got == nullptr, it == m.begin());
            if (got) {
                ASSERT_EQ(std::memcmp(got, &std::prev(it)->first, sizeof k), 0);
            }
            break;
        }
        }
        if (step % 5000 == 0) {
            ASSERT_TRUE(bptree_verify(x.t)) << step;
        }
    }
    ASSERT_TRUE(bptree_verify(x.t));
    ASSERT_EQ(bptree_count(x.t), static_cast<int64_t>(m.size()));
    bptree_cursor c;
    auto it = m.begin();
    for (int ok = bptree_first(x.t, &c); ok; ok = bptree_next(x.t, &c), ++it) {
        // Stops a tree that yields more keys than the map before the end iterator is read; the
        // check after the loop catches one that yields fewer.
        ASSERT_NE(it, m.end());
        ASSERT_EQ(std::memcmp(bptree_cursor_key(x.t, &c, nullptr), &it->first, sizeof(K)), 0);
    }
    ASSERT_EQ(it, m.end());
    auto rit = m.rbegin();
    for (int ok = bptree_last(x.t, &c); ok; ok = bptree_prev(x.t, &c), ++rit) {
        ASSERT_NE(rit, m.rend());
        ASSERT_EQ(std::memcmp(bptree_cursor_key(x.t, &c, nullptr), &rit->first, sizeof(K)), 0);
    }
    ASSERT_EQ(rit, m.rend());
}

}  // namespace

// 20000 possible keys over 120000 steps, so keys are hit repeatedly. With three insertions to one
// removal, the tree tends towards about three quarters of the range.
TEST(BPTreeModel, Int32Dense)
{
    model_run<int32_t>(
        bptree_desc_int32, [](std::mt19937& r) { return static_cast<int32_t>(r() % 20000) - 10000; }, 120000);
}
// Keys from the whole 32-bit range seldom repeat, so nearly all insertions are new and removals
// rarely find their key. This mainly tests growth and searches among sparse keys.
TEST(BPTreeModel, Int32Wide)
{
    model_run<int32_t>(
        bptree_desc_int32, [](std::mt19937& r) { return static_cast<int32_t>(r()); }, 60000);
}
TEST(BPTreeModel, Uint32Plain)
{
    model_run<uint32_t>(
        bptree_desc_uint32_plain, [](std::mt19937& r) { return static_cast<uint32_t>(r() % 30000); }, 60000);
}
TEST(BPTreeModel, Uint64Random)
{
    model_run<uint64_t>(
        bptree_desc_uint64,
        [](std::mt19937& r) {
            uint64_t v = (uint64_t{r()} << 32) | r();
            // About half of the keys fall below 40000 and the rest spread over 64 bits, which puts
            // a dense cluster next to very wide gaps in one tree.
            return r() % 2 ? v : v % 40000;
        },
        80000);
}

// The same kind of model for keys of varying length. std::string compares its characters as
// unsigned bytes, so the map has the order the tree must keep. For example, "12x" comes after
// "129", since 'x' is greater than '9'.
TEST(BPTreeModel, Strings)
{
    Tree x(bptree_desc_string);
    std::map<std::string, int> m;
    std::mt19937 rng(5);
    for (int step = 0; step < 40000; ++step) {
        std::string k = std::to_string(rng() % 6000);
        if (rng() % 3 == 0)
            k += std::string(rng() % 40, 'x');
        int op = static_cast<int>(rng() % 4);
        if (op < 2) {
            void* e;
            ASSERT_EQ(bptree_insert(x.t, k.c_str(), 0, &e, 0), m.emplace(k, 1).second ? 1 : 0);
        } else if (op == 2) {
            bool had = m.erase(k) > 0;
            ASSERT_EQ(bptree_remove(x.t, k.c_str()), had ? static_cast<int32_t>(k.size() + 1) : 0);
        } else {
            ASSERT_EQ(bptree_find(x.t, k.c_str(), nullptr), m.count(k) ? 1 : 0);
        }
    }
    ASSERT_TRUE(bptree_verify(x.t));
    bptree_cursor c;
    auto it = m.begin();
    for (int ok = bptree_first(x.t, &c); ok; ok = bptree_next(x.t, &c), ++it)
        ASSERT_STREQ(static_cast<const char*>(bptree_cursor_key(x.t, &c, nullptr)), it->first.c_str());
    EXPECT_EQ(it, m.end());
    bptree* copy = bptree_copy(x.t);
    EXPECT_TRUE(bptree_verify(copy));
    bptree_destroy(copy);
}

// ---------------------------------------------------------------------------------------
// Compact containers
// ---------------------------------------------------------------------------------------
TEST(BPSmall, LimitsAndOrder)
{
    bptree_desc d;
    bptree_desc_int32(&d, 8, nullptr, nullptr, nullptr);
    bpsmall* s = bpsmall_create(&d);
    void* e[3];
    int32_t keys[] = {30, 10, 20};
    void* unused = nullptr;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(bpsmall_insert(s, &keys[i], 4, &e[i]), 1);
        // After 30 and 10 the repeated 30 is found and gives 0. After 20 the list holds its three
        // entries, and being full is reported before the duplicate is looked for, so the same call
        // gives -1.
        EXPECT_EQ(bpsmall_insert(s, &keys[0], 4, &unused), i < 2 ? 0 : -1);  // a full list refuses first
    }
    EXPECT_EQ(unused, nullptr);  // not set when present
    int32_t more = 5;
    EXPECT_EQ(bpsmall_insert(s, &more, 4, &unused), -1);
    int32_t k0;
    std::memcpy(&k0, bpsmall_key_at(s, 0, nullptr), 4);
    EXPECT_EQ(k0, 10);
    void* found;
    // 30 was inserted first and has since moved to the last place, yet it must still lead to the
    // element handed out for it.
    EXPECT_EQ(bpsmall_find(s, &keys[0], &found), 1);
    EXPECT_EQ(found, e[0]);
    int32_t q = 25;
    std::memcpy(&k0, bpsmall_key_before(s, &q), 4);
    EXPECT_EQ(k0, 20);
    bptree_cursor c;
    EXPECT_EQ(bpsmall_seek_after(s, &q, &c), 1);
    // The list is 10, 20, 30, so the first key after 25 is at index 2.
    EXPECT_EQ(c.index, 2);
    EXPECT_EQ(bpsmall_remove(s, &keys[1]), 4);
    EXPECT_EQ(s->count, 2);
    // The conversion hands the element records over to the tree, so the list is not destroyed
    // separately afterwards.
    bptree* t = bpsmall_to_tree(s);
    EXPECT_EQ(keys32(t), (std::vector<int32_t>{20, 30}));
    void* te;
    bptree_find(t, &keys[0], &te);
    EXPECT_EQ(te, e[0]);  // the same element record
    bptree_destroy(t);
    bptree_desc_release(&d);

    bptree_desc sd;
    bptree_desc_string(&sd, 8, nullptr, nullptr, nullptr);
    bpsmall* ss = bpsmall_create(&sd);
    std::string big(300, 'k');
    // The list is empty, so the refusal comes from the key's length and not from the number of
    // entries.
    EXPECT_EQ(bpsmall_insert(ss, big.c_str(), 0, &unused), -1);
    EXPECT_EQ(bpsmall_insert(ss, "b", 0, &unused), 1);
    EXPECT_EQ(bpsmall_insert(ss, "a", 0, &unused), 1);
    EXPECT_STREQ(static_cast<const char*>(bpsmall_max_key(ss)), "b");
    EXPECT_EQ(bpsmall_remove(ss, "b"), 2);
    bpsmall_destroy(ss);
    bptree_desc_release(&sd);
}

namespace {
std::vector<int32_t> window_keys(bpwindow* w)
{
    std::vector<int32_t> v;
    bptree_cursor c;
    for (int ok = bpwindow_first(w, &c); ok; ok = bpwindow_next(w, &c))
        v.push_back(*bpwindow_cursor_key(w, &c));
    return v;
}
}  // namespace

// The cases fix the reach of a window at 12 consecutive values. 5 to 16 spans exactly 12 and is
// accepted; adding 17 would make 13 and is refused with the contents unchanged. A key below the
// base is accepted if the span still fits: 0 joins 3 to 10 as a span of 11 and the base moves to
// 0.
TEST(BPWindow, InsertCases)
{
    struct Case {
        std::vector<int32_t> start;
        int32_t key;
        int expected;
        std::vector<int32_t> after;
        int32_t base;
    };
    const Case cases[] = {
        {{5, 16}, 10, 1, {5, 10, 16}, 5},
        {{5, 16}, 17, -1, {5, 16}, 5},
        {{5, 16}, -1, -1, {5, 16}, 5},
        {{3, 14}, 0, -1, {3, 14}, 3},
        {{3, 4, 5, 6, 7, 8, 9, 10}, 0, 1, {0, 3, 4, 5, 6, 7, 8, 9, 10}, 0},
        {{7}, 7, 0, {7}, 7},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 12, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0},
    };
    bptree_desc d;
    bptree_desc_int32(&d, 4, nullptr, nullptr, nullptr);
    for (const Case& c : cases) {
        bpwindow* w = bpwindow_create(&d);
        // The insertion takes the address of the window pointer and may replace it, so w has to be
        // read again after the call.
        for (int32_t k : c.start)
            ASSERT_EQ(bpwindow_insert(&w, k, nullptr), 1) << k;
        EXPECT_EQ(bpwindow_insert(&w, c.key, nullptr), c.expected) << c.key;
        EXPECT_EQ(window_keys(w), c.after) << c.key;
        EXPECT_EQ(w->base, c.base) << c.key;
        bpwindow_destroy(w);
    }
    bptree_desc_release(&d);
}

TEST(BPWindow, ConversionKeepsElementRecords)
{
    bptree_desc d;
    bptree_desc_int32(&d, 4, nullptr, nullptr, nullptr);
    bpwindow* w = bpwindow_create(&d);
    void *e7, *e9;
    bpwindow_insert(&w, 7, &e7);
    bpwindow_insert(&w, 9, &e9);
    EXPECT_EQ(*bpwindow_min_key(w), 7);
    EXPECT_EQ(*bpwindow_max_key(w), 9);
    EXPECT_EQ(*bpwindow_key_after(w, 7), 9);
    EXPECT_EQ(*bpwindow_key_before(w, 9), 7);
    EXPECT_EQ(bpwindow_key_after(w, 9), nullptr);
    bpwindow* copy = bpwindow_copy(w);
    EXPECT_EQ(window_keys(copy), (std::vector<int32_t>{7, 9}));
    bpwindow_destroy(copy);
    // The tree takes over the element records, as the pointer comparisons with e7 and e9 show, and
    // the window is not destroyed afterwards. The copy made above was destroyed first without harm
    // to the source.
    bptree* t = bpwindow_to_tree(w);
    bptree_cursor c;
    ASSERT_EQ(bptree_first(t, &c), 1);
    EXPECT_EQ(*static_cast<const int32_t*>(bptree_cursor_key(t, &c, nullptr)), 7);
    EXPECT_EQ(bptree_cursor_element(t, &c), e7);
    ASSERT_EQ(bptree_next(t, &c), 1);
    EXPECT_EQ(*static_cast<const int32_t*>(bptree_cursor_key(t, &c, nullptr)), 9);
    EXPECT_EQ(bptree_cursor_element(t, &c), e9);
    EXPECT_EQ(bptree_next(t, &c), 0);
    bptree_destroy(t);
    bptree_desc_release(&d);
}

namespace {
// Writes the segments as "base+count", separated by spaces. The count is the number of slots
// spanned, holes included: keys 12 to 18 without 15 still read "12+7".
std::string segs_text(const bpsegarray* a)
{
    std::string s;
    for (int p = 0; p < a->nsegs; ++p) {
        if (p)
            s += ' ';
        s += std::to_string(a->segs[p]->base) + "+" + std::to_string(a->segs[p]->count);
    }
    return s;
}
}  // namespace

TEST(BPSegArray, RunsGrowAndMerge)
{
    struct Case {
        std::vector<uint64_t> keys;
        std::string segs;
    };
    // In the second case 8, 10 and 12 start apart; 9 then closes the gap between 8 and 10 and
    // joins them into "8+3", while 12 stays alone because 11 is missing. The last case ends at the
    // largest 64-bit value, where base plus count wraps to 0, so a neighbour test on that sum has
    // to allow for it.
    const Case cases[] = {
        {{1, 3, 2}, "1+3"},        {{10, 12, 8, 9}, "8+3 12+1"},
        {{10, 12, 11}, "10+3"},    {{5, 4, 3}, "3+3"},
        {{3, 7, 5, 6}, "3+1 5+3"}, {{~uint64_t{0}, ~uint64_t{0} - 1}, "18446744073709551614+2"},
    };
    bptree_desc d;
    bptree_desc_uint64(&d, 8, nullptr, nullptr, nullptr);
    for (const Case& c : cases) {
        bpsegarray* a = bpsegarray_create(&d);
        for (uint64_t k : c.keys)
            ASSERT_EQ(bpsegarray_insert(a, k, nullptr), 1) << k;
        EXPECT_EQ(segs_text(a), c.segs);
        for (uint64_t k : c.keys)
            EXPECT_EQ(bpsegarray_find(a, k, nullptr), 1) << k;
        bpsegarray_destroy(a);
    }
    bpsegarray* a = bpsegarray_create(&d);
    for (uint64_t k = 10; k < 20; ++k)
        bpsegarray_insert(a, k, nullptr);
    // Removing 10 and 11 trims the front of the segment and removing 19 trims its end. 15 lies
    // inside, so it leaves an empty slot that lookups treat as absent and neighbour searches skip.
    bpsegarray_remove(a, 10);
    bpsegarray_remove(a, 11);
    bpsegarray_remove(a, 15);
    bpsegarray_remove(a, 19);
    EXPECT_EQ(segs_text(a), "12+7");
    EXPECT_EQ(bpsegarray_find(a, 15, nullptr), 0);
    EXPECT_EQ(bpsegarray_remove(a, 15), 0);
    EXPECT_EQ(*bpsegarray_key_after(a, 14), 16u);
    EXPECT_EQ(*bpsegarray_key_before(a, 16), 14u);
    EXPECT_EQ(*bpsegarray_min_key(a), 12u);
    EXPECT_EQ(*bpsegarray_max_key(a), 18u);
    bpsegarray_destroy(a);
    bptree_desc_release(&d);
}

TEST(BPSegArray, RefusesSparseGrowthAndConverts)
{
    bptree_desc d;
    bptree_desc_uint64(&d, 8, nullptr, nullptr, nullptr);
    bpsegarray* a = bpsegarray_create(&d);
    // 1025 elements over 200 segments.
    int n = 0;
    // 25 segments of 6 and 175 of 5 make 150 + 875 = 1025. The bases are 100 apart, so no two runs
    // touch and merge.
    for (uint64_t s = 0; s < 200; ++s)
        for (uint64_t i = 0; i < (s < 25 ? 6u : 5u) && n < 1025; ++i, ++n)
            ASSERT_EQ(bpsegarray_insert(a, s * 100 + i, nullptr), 1);
    ASSERT_EQ(a->count, 1025);
    ASSERT_EQ(a->nsegs, 200);
    // 99999 touches no run and would need a segment of its own, which is refused at this size and
    // spread. Key 100 exists, so it is answered with its element instead of the refusal.
    EXPECT_EQ(bpsegarray_insert(a, 99999, nullptr), -1);
    void* e = nullptr;
    EXPECT_EQ(bpsegarray_insert(a, 100, &e), 0);  // present: still answered
    EXPECT_NE(e, nullptr);
    // The records are gathered before the conversion because the array is given up to the tree.
    // The tree must then return the same pointers in the same order.
    std::vector<void*> elems;
    bptree_cursor c;
    for (int ok = bpsegarray_first(a, &c); ok; ok = bpsegarray_next(a, &c))
        elems.push_back(bpsegarray_cursor_element(a, &c));
    bptree* t = bpsegarray_to_tree(a);
    EXPECT_EQ(bptree_count(t), 1025);
    EXPECT_TRUE(bptree_verify(t));
    size_t i = 0;
    for (int ok = bptree_first(t, &c); ok; ok = bptree_next(t, &c), ++i)
        ASSERT_EQ(bptree_cursor_element(t, &c), elems[i]);
    bptree_destroy(t);
    bptree_desc_release(&d);
}

TEST(BPSegArray, ModelAgainstStdMap)
{
    bptree_desc d;
    bptree_desc_uint64(&d, 8, nullptr, nullptr, nullptr);
    bpsegarray* a = bpsegarray_create(&d);
    // The map stores the element pointer of each key, so a repeated insertion must return the very
    // record that the first one created.
    std::map<uint64_t, void*> m;
    std::mt19937 rng(3);
    for (int step = 0; step < 60000; ++step) {
        uint64_t k = rng() % 3000;
        int op = static_cast<int>(rng() % 5);
        if (op < 2) {
            void* e = nullptr;
            int r = bpsegarray_insert(a, k, &e);
            // A refusal concerns a new key and changes nothing in the array, so the map is left as
            // it is too.
            if (r == -1)
                continue;
            auto [it, fresh] = m.emplace(k, e);
            ASSERT_EQ(r, fresh ? 1 : 0);
            ASSERT_EQ(e, it->second);
        } else if (op == 2) {
            bool had = m.erase(k) > 0;
            ASSERT_EQ(bpsegarray_remove(a, k), had ? 8 : 0);
        } else if (op == 3) {
            ASSERT_EQ(bpsegarray_find(a, k, nullptr), m.count(k) ? 1 : 0);
        } else {
            auto it = m.upper_bound(k);
            const uint64_t* got = bpsegarray_key_after(a, k);
            ASSERT_EQ(got == nullptr, it == m.end());
            if (got) {
                ASSERT_EQ(*got, it->first);
            }
            auto lo = m.lower_bound(k);
            got = bpsegarray_key_before(a, k);
            ASSERT_EQ(got == nullptr, lo == m.begin());
            if (got) {
                ASSERT_EQ(*got, std::prev(lo)->first);
            }
        }
        // Segments stay ordered, apart and trimmed.
        if (step % 1000 == 0) {
            for (int p = 0; p < a->nsegs; ++p) {
                ASSERT_GT(a->segs[p]->count, 0u);
                ASSERT_NE(a->segs[p]->slots[0], nullptr);
                ASSERT_NE(a->segs[p]->slots[a->segs[p]->count - 1], nullptr);
                if (p) {
                    // Strictly greater means at least one missing key between neighbours. After
                    // "8+3" the sum is 11, so the next base must be 12 or more; a segment at 11
                    // would touch and should have been merged.
                    ASSERT_GT(a->segs[p]->base, a->segs[p - 1]->base + a->segs[p - 1]->count);
                }
            }
        }
    }
    // The array's own count covers stored elements only, unlike the segment counts, which include
    // empty slots.
    EXPECT_EQ(a->count, static_cast<int64_t>(m.size()));
    bptree_cursor c;
    auto rit = m.rbegin();
    for (int ok = bpsegarray_last(a, &c); ok; ok = bpsegarray_prev(a, &c), ++rit)
        ASSERT_EQ(*bpsegarray_cursor_key(a, &c), rit->first);
    EXPECT_EQ(rit, m.rend());
    bpsegarray* copy = bpsegarray_copy(a);
    EXPECT_EQ(segs_text(copy), segs_text(a));
    bpsegarray_destroy(copy);
    bpsegarray_destroy(a);
    bptree_desc_release(&d);
}
