// The makefile generator's containers: ordered set, numbered-entry table, name table.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/htab.h"
#include "base/nopool.h"
#include "base/pool.h"
#include "utility/hash/crc32c.h"
#include "utility/name_table.h"
#include "utility/num_table.h"
#include "utility/ordered_set.h"

namespace {

// Exercises a set that keeps its items in order, a hash table with 32-bit keys, and a table that
// keeps one copy of each text. The set works through callbacks supplied here, and its copy
// callback goes through the name table, so copied sets share interned text. Besides results, the
// tests pin bucket counts, index size and node reuse, which makes them sensitive to changes in
// growth rules. The tables and counters are shared by the whole process, so the fixture resets
// them around each test.
int textCompare(const void* a, const void* b)
{
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

void* clearedAlloc(size_t n)
{
    return nopool_malloc(n);  // cleared
}

// Interning returns the same pointer for equal texts, so a copied item is a reference to the name
// table's storage, not a separate allocation.
void* internCopy(void* item) { return const_cast<char*>(nameIntern(static_cast<const char*>(item))->text); }

// The comparison and hash callbacks must agree: texts that compare equal must hash equally, or the
// indexed lookup would miss items that the list walk finds.
OrderedSet* textSet(int threshold = 100)
{
    return osetCreate(threshold, textCompare, htab_string_hash, clearedAlloc, internCopy, nopool_free,
                      nullptr);
}

std::vector<std::string> items(const OrderedSet* s)
{
    std::vector<std::string> out;
    for (OrderedSetNode* n = osetFirst(s); n; n = osetNext(s, n))
        out.push_back(static_cast<const char*>(osetNodeItem(s, n)));
    return out;
}

void freeSet(OrderedSet* s)
{
    // The set is emptied while its header still exists; the header is a separate allocation and is
    // freed last.
    osetClear(s, 0);
    nopool_free(s);
}

class Containers : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        nameTableReset();
        numtabReset();
        osetResetCounters();
        // The switch is set before crc32cReset, the same order the hash path test uses to change
        // paths.
        crc32cForceSoft(false);
        crc32cReset();
    }
};

TEST_F(Containers, OrderedSetKeepsOrderAndDistinctItems)
{
    OrderedSet* s = textSet();
    const char* a = nameIntern("a.vhd")->text;
    EXPECT_NE(osetAppend(s, const_cast<char*>(a)), nullptr);
    std::string again = "a.vhd";  // equal text, another pointer
    EXPECT_EQ(osetAppend(s, again.data()), nullptr);
    EXPECT_NE(osetPrepend(s, const_cast<char*>("z.v")), nullptr);
    EXPECT_NE(osetAppend(s, const_cast<char*>("b.sv")), nullptr);
    // A refused duplicate keeps its old place: b.sv stays last although this call asked for the
    // front.
    EXPECT_EQ(osetPrepend(s, const_cast<char*>("b.sv")), nullptr);
    EXPECT_EQ(items(s), (std::vector<std::string>{"z.v", "a.vhd", "b.sv"}));
    // This compares pointers, so it shows that append stored the caller's pointer itself and that
    // find returns it.
    EXPECT_EQ(osetFind(s, "a.vhd"), a);
    EXPECT_EQ(osetFind(s, "c"), nullptr);
    EXPECT_EQ(osetCount(s), 3);

    OrderedSet* c = osetCopy(s);
    EXPECT_EQ(items(c), items(s));
    EXPECT_EQ(osetFind(c, "a.vhd"), a);  // copied through interning: the same text
    EXPECT_EQ(osetCompare(s, c), 0);
    freeSet(c);

    // Null sets answer as empty.
    EXPECT_EQ(osetAppend(nullptr, const_cast<char*>("x")), nullptr);
    EXPECT_EQ(osetCount(nullptr), 0);
    EXPECT_TRUE(osetIsEmpty(nullptr));
    EXPECT_EQ(osetFirst(nullptr), nullptr);
    EXPECT_EQ(osetNodeItem(nullptr, osetFirst(s)), nullptr);
    EXPECT_EQ(osetCopy(nullptr), nullptr);
    freeSet(s);
}

TEST_F(Containers, OrderedSetBuildsItsIndexOnlyAfterTheThreshold)
{
    OrderedSet* s = textSet(100);
    std::vector<std::string> texts;
    // All 300 strings are built before the first append. The set keeps pointers into them, and a
    // later push_back could reallocate the vector and leave those pointers dangling.
    for (int i = 0; i < 300; ++i)
        texts.push_back("file" + std::to_string(i));
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(osetAppend(s, texts[i].data()), nullptr);
    // The 101st addition (count 100, not above the threshold) still walks the list.
    ASSERT_NE(osetAppend(s, texts[100].data()), nullptr);
    EXPECT_EQ(s->index, nullptr);
    EXPECT_EQ(osetIndexBytes(), 0u);
    // The 102nd builds the index holding every node: 431 slots.
    ASSERT_NE(osetAppend(s, texts[101].data()), nullptr);
    ASSERT_NE(s->index, nullptr);
    EXPECT_EQ(s->index->size, 431);
    // The byte counter is global, so this exact match holds only while no other set has an index.
    EXPECT_EQ(osetIndexBytes(), 431u * sizeof(htab_slot));
    for (int i = 102; i < 300; ++i)
        ASSERT_NE(osetAppend(s, texts[i].data()), nullptr);
    for (int i = 0; i < 300; ++i) {
        // The probe has equal text at another address, so a hit proves lookup by content, and the
        // result must be the original pointer.
        std::string probe = texts[i];
        EXPECT_EQ(osetFind(s, probe.c_str()), texts[i].data()) << i;
        EXPECT_EQ(osetAppend(s, probe.data()), nullptr) << i;
    }
    EXPECT_EQ(osetCount(s), 300);
    OrderedSet* copy = osetCopy(s);
    EXPECT_NE(copy->index, nullptr);
    EXPECT_EQ(items(copy), items(s));
    freeSet(copy);
    osetRebuildIndex(s);
    EXPECT_EQ(osetFind(s, "file250"), texts[250].data());
    osetClear(s, 0);
    EXPECT_EQ(s->index, nullptr);
    EXPECT_TRUE(osetIsEmpty(s));
    nopool_free(s);
}

TEST_F(Containers, OrderedSetCompare)
{
    OrderedSet* e1 = textSet();
    OrderedSet* e2 = textSet();
    OrderedSet* one = textSet();
    osetAppend(one, const_cast<char*>("b"));
    OrderedSet* other = textSet();
    osetAppend(other, const_cast<char*>("a"));
    const struct {
        const OrderedSet* a;
        const OrderedSet* b;
        int sign;
    } cases[] = {
        {e1, e2, 0},      {e1, one, -1},          {one, e1, 1},     {one, other, 1},
        {other, one, -1}, {nullptr, nullptr, -1}, {e1, nullptr, 1}, {nullptr, e1, -1},
    };
    for (auto c : cases) {
        int r = osetCompare(c.a, c.b);
        // Only the sign of the result is pinned. A null on the left gives -1 even against another
        // null.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    for (OrderedSet* s : {e1, e2, one, other})
        freeSet(s);
}

uint32_t identity(uint32_t k) { return k; }
uint32_t byTen(uint32_t k) { return k / 10; }

TEST_F(Containers, NumTableSizesAndGrowth)
{
    const struct {
        uint32_t wanted;
        // The chosen size is the first one above the request, so 60 gives 61 but 61 gives 251.
        // Requests too large for the last size get 16777331.
        uint32_t buckets;
    } sizes[] = {{0, 61},
                 {60, 61},
                 {61, 251},
                 {500, 1049},
                 {16777330, 16777331},
                 {16777331, 16777331},
                 {0xFFFFFFFF, 16777331}};
    for (auto s : sizes) {
        NumTable* t = numtabCreate(identity, nullptr, nullptr, nullptr, s.wanted);
        EXPECT_EQ(numtabBucketCount(t), s.buckets) << s.wanted;
        EXPECT_EQ(numtabIsTableSize(s.buckets), 1);
        numtabDestroy(t);
    }
    EXPECT_EQ(numtabIsTableSize(60), 0);

    NumTable* t = numtabCreate(identity, nullptr, nullptr, nullptr, 0);
    static int vals[200];
    // With 61 buckets the table holds 123 entries, one more than twice the buckets, before the
    // next insert makes it grow.
    for (int i = 0; i < 123; ++i)
        ASSERT_EQ(numtabInsert(t, i, &vals[i]), nullptr);
    EXPECT_EQ(numtabBucketCount(t), 61u);
    ASSERT_EQ(numtabInsert(t, 123, &vals[123]), nullptr);  // the 124th grows first
    EXPECT_EQ(numtabBucketCount(t), 251u);
    EXPECT_EQ(numtabCount(t), 124);
    for (int i = 0; i < 124; ++i)
        EXPECT_EQ(numtabFind(t, i), &vals[i]);
    // Walk order after growth: buckets in order, so keys 0..123 ascending under the
    // identity hash.
    std::vector<int> order;
    // The stored values are addresses inside vals, so subtracting vals turns each one back into
    // its key.
    numtabForEachUser(
        t,
        [](void* v, void* u) { static_cast<std::vector<int>*>(u)->push_back(static_cast<int*>(v) - vals); },
        &order);
    std::vector<int> ascending(124);
    for (int i = 0; i < 124; ++i)
        ascending[i] = i;
    EXPECT_EQ(order, ascending);
    numtabDestroy(t);
}

TEST_F(Containers, NumTableEntriesAndNodeReuse)
{
    static int a, b, c;
    NumTable* t = numtabCreate(identity, nullptr, nullptr, nullptr, 10);
    EXPECT_EQ(numtabInsert(t, 7, &a), nullptr);
    // Inserting an existing key returns the value already stored and keeps it, as the later
    // removal returning &a confirms.
    EXPECT_EQ(numtabInsert(t, 7, &b), &a);
    EXPECT_EQ(numtabCount(t), 1);
    EXPECT_EQ(numtabRemove(t, 8), nullptr);
    NumTableNode* firstFree = t->freeNodes;
    EXPECT_EQ(numtabRemove(t, 7), &a);
    EXPECT_EQ(numtabCount(t), 0);
    EXPECT_EQ(numtabFind(t, 7), nullptr);
    NumTableNode* removed = t->freeNodes;
    EXPECT_NE(removed, firstFree);
    EXPECT_EQ(numtabInsert(t, 9, &c), nullptr);
    EXPECT_EQ(t->buckets[9], removed);  // the removed node is reused first
    // Blocks of 10, 20, 40 ... 500.
    for (uint32_t k = 100; k < 100 + 10 + 20 + 40 + 80 + 160 + 320 + 500 + 1; ++k)
        numtabInsert(t, k, &a);
    EXPECT_EQ(t->blockSize, 500);
    numtabDestroy(t);

    // Without a match callback equal hashes are one entry.
    NumTable* coarse = numtabCreate(byTen, nullptr, nullptr, nullptr, 10);
    EXPECT_EQ(numtabInsert(coarse, 11, &a), nullptr);
    // 11, 12 and 19 all hash to 1 under byTen, so they count as the same entry.
    EXPECT_EQ(numtabInsert(coarse, 12, &b), &a);
    EXPECT_EQ(numtabFind(coarse, 19), &a);
    numtabDestroy(coarse);
    // A null table also returns null, the same answer as a successful new insert, so callers
    // cannot tell the two apart.
    EXPECT_EQ(numtabInsert(nullptr, 1, &a), nullptr);
    EXPECT_EQ(numtabFind(nullptr, 1), nullptr);
}

TEST_F(Containers, OptdesignTable)
{
    NumTable* t = optdesignNewNumTable();
    EXPECT_EQ(numtabBucketCount(t), 1049u);
    Pool p = PoolFind("optdesign pool");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PoolKind(p), 37);
    static int v;
    numtabInsert(t, 42, &v);
    EXPECT_EQ(numtabFind(t, 42), &v);
    numtabDestroy(t);
}

TEST_F(Containers, NameTableInterns)
{
    NameEntry* e = nameIntern("work");
    EXPECT_EQ(nameIntern("work"), e);
    EXPECT_EQ(nameCount(), 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % 16, 0u);
    EXPECT_EQ(e->hash, crc32cString("work", nullptr));
    EXPECT_EQ(e->user, nullptr);
    NameEntry* empty = nameIntern("");
    EXPECT_NE(empty, e);
    EXPECT_STREQ(empty->text, "");
    EXPECT_EQ(nameLookup("work"), e->text);
    EXPECT_EQ(nameLookup("absent"), nullptr);
    // The count is still 2, which shows that the failed lookup of "absent" added nothing.
    EXPECT_EQ(nameCount(), 2u);
    EXPECT_EQ(nameBucketCount(), 4096u);

    EXPECT_STREQ(nameInternUpper("ieee.Std"), "IEEE.STD");
    const char* found = nameLookupUpper("ieee.std");
    EXPECT_EQ(found, nameLookup("IEEE.STD"));
    EXPECT_STREQ(nameInternLower("Work.Top"), "work.top");
    // Text enclosed in backslashes keeps its case, as VHDL extended identifiers require, while
    // Work.Top is folded.
    EXPECT_STREQ(nameInternLower("\\Work\\"), "\\Work\\");
    const char* formatted = nameInternFormat("%s/%d", "lib", 7);
    EXPECT_EQ(formatted, nameLookup("lib/7"));

    // A long text gets its own chunk and stays reachable.
    std::string big(200000, 'q');
    EXPECT_STREQ(nameIntern(big.c_str())->text, big.c_str());
    const char* bigText = nameIntern(big.c_str())->text;
    EXPECT_EQ(nameLookup(big.c_str()), bigText);

    void* a = nameAlignedAlloc(10, 64);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
    void* b = nameArenaAlloc(1);
    void* c = nameArenaAlloc(1);
    // One-byte requests are 16 bytes apart, so nothing else may allocate from the arena between
    // these two calls.
    EXPECT_EQ(static_cast<char*>(c) - static_cast<char*>(b), 16);
}

TEST_F(Containers, NameTableGrowsAtTwiceTheBuckets)
{
    std::vector<const char*> texts;
    // The temporary string dies after each call, so the saved pointer must refer to the table's
    // own copy.
    for (int i = 0; i < 8192; ++i)
        texts.push_back(nameIntern(("n" + std::to_string(i)).c_str())->text);
    EXPECT_EQ(nameBucketCount(), 4096u);
    EXPECT_EQ(nameIntern("n0")->text, texts[0]);  // a repeat does not grow
    EXPECT_EQ(nameBucketCount(), 4096u);
    // The table holds 8192 names, exactly twice 4096, so the next new name makes it grow to four
    // times the buckets.
    nameIntern("n8192");
    EXPECT_EQ(nameBucketCount(), 16384u);
    // Growth must leave the texts where they are, because callers hold these pointers.
    for (int i = 0; i < 8192; ++i)
        ASSERT_EQ(nameLookup(("n" + std::to_string(i)).c_str()), texts[i]);
    EXPECT_EQ(nameCount(), 8193u);
}

TEST_F(Containers, NameTableOnBothHashPaths)
{
    crc32cForceSoft(true);
    crc32cReset();
    const char* soft = nameIntern("unit_name")->text;
    const uint32_t softHash = nameIntern("unit_name")->hash;
    // Without this reset the second intern would find the old entry and return its stored hash, so
    // the other path would go untested. The earlier hash was saved by value for this reason.
    nameTableReset();
    crc32cForceSoft(false);
    crc32cReset();
    NameEntry* e = nameIntern("unit_name");
    EXPECT_EQ(e->hash, softHash);
    EXPECT_STREQ(e->text, soft == nullptr ? "" : "unit_name");
}

TEST_F(Containers, PredefinedNames)
{
    EXPECT_EQ(namePredefined(0), nullptr);
    // Interning one predefined name beforehand checks that the predefined set adopts the existing
    // entry: the pointer stays the same and the total is 56, not 57.
    const char* mine = nameIntern("$display")->text;
    nameInternPredefined();
    EXPECT_STREQ(namePredefined(0), ".*");
    EXPECT_STREQ(namePredefined(1), ";");
    EXPECT_STREQ(namePredefined(55), "$unsigned");
    EXPECT_EQ(namePredefined(56), nullptr);
    std::set<std::string> distinct;
    for (int i = 0; i < kNamePredefinedCount; ++i) {
        // Building a std::string from null is undefined, so every index in this loop must already
        // be interned.
        distinct.insert(namePredefined(i));
        EXPECT_EQ(namePredefined(i), nameLookup(namePredefined(i)));
    }
    EXPECT_EQ(distinct.size(), 56u);
    EXPECT_EQ(nameLookup("$display"), mine);
    EXPECT_EQ(nameCount(), 56u);
    // A second call finds all names present and must add none.
    nameInternPredefined();
    EXPECT_EQ(nameCount(), 56u);
}

}  // namespace
