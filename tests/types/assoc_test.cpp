// Associative containers: key sizes, entry parts, wildcard records, the operation
// tables and the iterators of every back end.
#include "types/assoc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

type_desc sized(int kind, int32_t size)
{
    type_desc t{};
    t.kind = static_cast<int16_t>(kind);
    t.size = size;
    return t;
}

// The descriptors point into the object itself: assoc to pair, and pair to elem and index. A copy
// would still point at the members of the source, so use it where it was built. The index
// descriptor is copied in, so the caller's need not outlive it.
struct AssocType {
    type_desc elem, index, assoc;
    td_pair_rec pair{};
    AssocType(int32_t elem_size, const type_desc* idx)
    {
        elem = sized(TD_INTEGER, elem_size);
        if (idx)
            index = *idx;
        pair.elem = &elem;
        // Without an index type the second pointer is null, which marks a wildcard index.
        pair.second = idx ? &index : nullptr;
        assoc = sized(TD_ASSOC, 8);
        assoc.u.p = &pair;
    }
};

}  // namespace

TEST(Assoc, KeySizeAndPadding)
{
    struct Case {
        int32_t elem_size;
        int index_kind;  // -1: no index type
        int32_t index_size;
        int pad;
        int32_t expected;
    };
    // The rows fit rounding the index size up to the lowest set bit of the element size, at most
    // 8. A 3-byte index with a 6-byte element rounds to a multiple of 2 and gives 4, while a
    // 2-byte index with a 3-byte element stays 2. Without padding the size is kept. A string index
    // gives -1 and a missing one -2.
    const Case cases[] = {
        {4, TD_INTEGER, 2, 1, 4},  {4, TD_INTEGER, 2, 0, 2}, {3, TD_INTEGER, 2, 1, 2},
        {2, TD_INTEGER, 3, 1, 4},  {6, TD_INTEGER, 3, 1, 4}, {8, TD_INTEGER, 3, 1, 8},
        {16, TD_INTEGER, 4, 1, 8}, {4, TD_STRING, 4, 1, -1}, {4, -1, 0, 1, -2},
    };
    for (const Case& c : cases) {
        type_desc idx = sized(c.index_kind < 0 ? 0 : c.index_kind, c.index_size);
        AssocType t(c.elem_size, c.index_kind < 0 ? nullptr : &idx);
        AssocContainer con{};
        assocSetKeySize(&con, &t.assoc, c.pad);
        EXPECT_EQ(con.key_size, c.expected) << c.elem_size << " " << c.index_size;
    }
}

TEST(Assoc, EntryKeySizes)
{
    type_desc str = sized(TD_STRING, 4);
    AssocType s(8, &str);
    EXPECT_EQ(assocEntryKeySize(&s.assoc, "abc"), 8);  // 4, padded for an 8-byte element
    AssocType s1(1, &str);
    EXPECT_EQ(assocEntryKeySize(&s1.assoc, "abc"), 4);
    AssocType w(4, nullptr);
    // A wildcard key is a bit count followed by as many 32-bit words as the bits need.
    struct {
        uint32_t bits;
        uint32_t words[3];
    } key{};
    // The size is 4 bytes for the count plus 4 for each word begun: 32 bits give 8 and 33 give 12.
    // 65 bits need the three words, 16 bytes in total.
    for (uint32_t b : {1u, 32u, 33u, 64u, 65u}) {
        key.bits = b;
        EXPECT_EQ(assocEntryKeySize(&w.assoc, &key), static_cast<int32_t>(4 + 4 * ((b + 31) / 32))) << b;
    }
    type_desc packed = sized(TD_REG, 2);
    packed.flags = TDF_VALID | TDF_PACKED;
    AssocType p(4, &packed);
    // The 2-byte packed index is padded to 4 for the 4-byte element.
    EXPECT_EQ(assocEntryKeySize(&p.assoc, "whatever"), 4);
}

TEST(Assoc, WildcardRecords)
{
    struct Case {
        uint64_t v;
        uint32_t bits;
    };
    const Case cases[] = {
        {5, 3}, {0, 1}, {1, 1}, {uint64_t{1} << 32, 33}, {0xffffffffu, 32}, {~uint64_t{0}, 64}};
    // The record holds the number of significant bits, then the low and the high word. Zero counts
    // as one bit, and 2 to the power 32 gives 33 bits with a low word of 0 and a high word of 1.
    for (const Case& c : cases) {
        const uint32_t* r = assocWildKey(c.v);
        EXPECT_EQ(r[0], c.bits) << c.v;
        EXPECT_EQ(r[1], static_cast<uint32_t>(c.v));
        EXPECT_EQ(r[2], static_cast<uint32_t>(c.v >> 32));
    }
}

namespace {
// The key is the first 4 bytes of an entry, so either argument may be a bare key or a whole entry.
// Comparing instead of subtracting avoids overflow for keys far apart.
int cmp_entry_i32(const void* key, const void* item)
{
    int32_t a, b;
    std::memcpy(&a, key, 4);
    std::memcpy(&b, item, 4);
    return a < b ? -1 : a > b;
}

// Runs the iterator to its end and writes each entry as key=payload/key length. Wildcard keys
// appear as bits:low word, with the high word left out, and an entry without an element shows
// payload 0.
std::vector<std::string> walk(AssocIter* it, bool wild)
{
    std::vector<std::string> v;
    void *entry, *elem;
    int32_t len;
    while (assocIterNext(it, &entry, &len, &elem)) {
        uint32_t first;
        std::memcpy(&first, entry, 4);
        std::string s;
        if (wild) {
            const auto* w = static_cast<const uint32_t*>(entry);
            s = std::to_string(w[0]) + ":" + std::to_string(w[1]);
        } else {
            s = std::to_string(static_cast<int32_t>(first));
        }
        int32_t payload = 0;
        if (elem)
            std::memcpy(&payload, elem, 4);
        v.push_back(s + "=" + std::to_string(payload) + "/" + std::to_string(len));
    }
    return v;
}
}  // namespace

TEST(Assoc, OrderedMapBackEnd)
{
    type_desc idx = sized(TD_INTEGER, 4);
    AssocType t(4, &idx);
    TRBtree* tree = TRBcreate(cmp_entry_i32, nullptr, nullptr);
    AssocContainer c{tree, 0, &t.assoc, &assoc_trb_ops};
    assocSetKeySize(&c, &t.assoc, 1);
    ASSERT_EQ(c.key_size, 4);
    // Each row is a key with its payload. The lookups below return the addresses of these rows, so
    // the array must outlive the tree.
    int32_t entries[3][2] = {{3, 30}, {1, 10}, {2, 20}};
    for (auto& e : entries)
        EXPECT_EQ(c.ops->insert(&c, e), nullptr);
    // Insert returns null for a new key and something else for one already present.
    EXPECT_NE(c.ops->insert(&c, entries[0]), nullptr);
    EXPECT_EQ(c.ops->key_size(&c), 4);
    EXPECT_EQ(c.ops->predicate(&c), 0);
    int32_t two = 2;
    EXPECT_EQ(c.ops->find(&c, &two), entries[2]);
    EXPECT_EQ(c.ops->first(&c), entries[1]);
    EXPECT_EQ(c.ops->last(&c), entries[0]);
    // Neighbours follow key order and not insertion order: after 2 comes 3, the first row, and
    // before it 1, the second.
    EXPECT_EQ(c.ops->next(&c, &two), entries[0]);
    EXPECT_EQ(c.ops->prev(&c, &two), entries[1]);
    AssocIter it;
    assocIterBegin(&it, &c, &t.assoc);
    EXPECT_EQ(walk(&it, false), (std::vector<std::string>{"1=10/4", "2=20/4", "3=30/4"}));
    assocIterBeginReverse(&it, &c, &t.assoc);
    EXPECT_EQ(walk(&it, false), (std::vector<std::string>{"3=30/4", "2=20/4", "1=10/4"}));
    // A walk that reaches the end leaves no stack behind, so assocIterEnd is needed only for one
    // left early, as below.
    EXPECT_EQ(it.trb.stack, nullptr);
    assocIterBeginReverse(&it, &c, &t.assoc);
    void* e;
    assocIterNext(&it, &e, nullptr, nullptr);
    assocIterEnd(&it);  // left early
    void *pe, *pel;
    int32_t plen;
    assocEntryParts(entries[0], &c, &pe, &plen, &pel);
    EXPECT_EQ(plen, 4);
    EXPECT_EQ(pel, &entries[0][1]);
    TRBdestroy(tree);

    AssocContainer none{};
    assocIterBegin(&it, &none, &t.assoc);
    // A container without a back end iterates as an empty one.
    EXPECT_EQ(assocIterNext(&it, &e, nullptr, nullptr), 0);
}

TEST(Assoc, BPTreeAndCompactBackEndsPresentWildcardKeys)
{
    type_desc idx = sized(TD_INTEGER, 4);
    AssocType t(4, &idx);
    // One descriptor serves the tree, the window and the small form, so it is released only after
    // the three are destroyed.
    bptree_desc d;
    bptree_desc_int32(&d, 4, nullptr, nullptr, nullptr);

    bptree* tree = bptree_create(&d);
    for (int32_t k : {7, -2, 40}) {
        void* e;
        // Insert hands back the place of the payload through e, and the caller fills it.
        bptree_insert(tree, &k, 4, &e, 0);
        std::memcpy(e, &k, 4);
    }
    AssocContainer c{tree, 4, &t.assoc, &assoc_bptree_ops};
    AssocIter it;
    assocIterBegin(&it, &c, &t.assoc);
    // Integer keys are presented as wildcard records of 12 bytes: the count and two words. -2 is
    // widened with its sign to 64 bits, giving a low word of 4294967294, yet it sorts before 7
    // because the tree orders keys as signed.
    EXPECT_EQ(walk(&it, true), (std::vector<std::string>{"64:4294967294=-2/12", "3:7=7/12", "6:40=40/12"}));
    assocIterBeginReverse(&it, &c, &t.assoc);
    EXPECT_EQ(walk(&it, true).front(), "6:40=40/12");
    assocIterBeginAlt(&it, &c, &t.assoc);
    EXPECT_EQ(walk(&it, true).size(), 1u);  // a single leaf: one node
    bptree_destroy(tree);

    bpwindow* w = bpwindow_create(&d);
    for (int32_t k : {9, 7}) {
        void* e;
        // The window is passed by address, so insert can change the pointer. The container is
        // therefore built after the last insert.
        bpwindow_insert(&w, k, &e);
        std::memcpy(e, &k, 4);
    }
    AssocContainer cw{w, 4, &t.assoc, &assoc_bpwindow_ops};
    assocIterBegin(&it, &cw, &t.assoc);
    EXPECT_EQ(walk(&it, true), (std::vector<std::string>{"3:7=7/12", "4:9=9/12"}));
    assocIterBeginReverse(&it, &cw, &t.assoc);
    EXPECT_EQ(walk(&it, true), (std::vector<std::string>{"4:9=9/12", "3:7=7/12"}));
    bpwindow_destroy(w);

    bpsmall* s = bpsmall_create(&d);
    for (int32_t k : {5, 1}) {
        void* e;
        bpsmall_insert(s, &k, 4, &e);
        std::memcpy(e, &k, 4);
    }
    AssocContainer cs{s, 4, &t.assoc, &assoc_bpsmall_ops};
    assocIterBeginReverse(&it, &cs, &t.assoc);
    EXPECT_EQ(walk(&it, true), (std::vector<std::string>{"3:5=5/12", "1:1=1/12"}));
    bpsmall_destroy(s);
    bptree_desc_release(&d);

    bptree_desc d64;
    bptree_desc_uint64(&d64, 4, nullptr, nullptr, nullptr);
    bpsegarray* a = bpsegarray_create(&d64);
    for (uint64_t k : {uint64_t{1} << 32, uint64_t{3}}) {
        void* e;
        bpsegarray_insert(a, k, &e);
        // The payload is the low byte of the key plus 1: 3 gives 4, and 2 to the power 32 gives 1.
        int32_t v = static_cast<int32_t>(k & 0xff) + 1;
        std::memcpy(e, &v, 4);
    }
    AssocContainer ca{a, 8, &t.assoc, &assoc_bpsegarray_ops};
    assocIterBegin(&it, &ca, &t.assoc);
    // The large key shows as 33:0 because its set bit lies in the high word, which walk leaves
    // out. It was inserted first but comes second in key order.
    EXPECT_EQ(walk(&it, true), (std::vector<std::string>{"2:3=4/12", "33:0=1/12"}));
    bpsegarray_destroy(a);
    bptree_desc_release(&d64);
}
