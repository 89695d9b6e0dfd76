// Property intern trie: sharing, node splits, collision lists, removal and statistics.
#include "libstore/libinfo_trie.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "libstore/libinfo.h"
#include "libstore/libinfo_registry.h"

namespace {

// Items with hashes chosen by the test.
struct Item {
    uint32_t hash;
    std::string name;
};

bool itemCompare(const void* item, const LibKey* key, uint32_t hash)
{
    const auto* i = static_cast<const Item*>(item);
    return i->hash == hash && i->name == std::string(key->code, key->codeLength);
}

uint32_t itemHash(const void* item) { return static_cast<const Item*>(item)->hash; }

void* testAlloc(size_t size) { return std::calloc(1, size); }

class LibinfoTrie : public ::testing::Test {
protected:
    void SetUp() override
    {
        libinfoShutdown();
        libinfoTrieInit(&trie_, itemCompare, itemHash, testAlloc, std::free);
    }
    void TearDown() override
    {
        libinfoTrieDestroy(
            &trie_, [](LibTrieCell* c) { std::free(c); }, nullptr);
        libinfoShutdown();
    }
    void** slot(Item& item)
    {
        LibKey key{item.name.c_str(), "", static_cast<uint32_t>(item.name.size()), 0};
        return libinfoTrieSlot(&trie_, &key, item.hash);
    }
    void put(Item& item)
    {
        void** s = slot(item);
        ASSERT_EQ(*s, nullptr) << item.name;
        *s = &item;
    }
    std::set<std::string> stored()
    {
        std::set<std::string> names;
        libinfoTrieWalk(
            &trie_,
            [](void* item, void* data) {
                static_cast<std::set<std::string>*>(data)->insert(static_cast<Item*>(item)->name);
            },
            &names);
        return names;
    }
    LibTrie trie_{};
};

TEST_F(LibinfoTrie, HashesDifferingInBit29SplitFiveLevelsDown)
{
    Item a{0x0123456u, "a"}, b{0x0123456u | (1u << 29), "b"};
    put(a);
    EXPECT_EQ(trie_.splits, 0u);
    put(b);
    // One-slot nodes on levels 1 to 4, then a node with both items on level 5.
    EXPECT_EQ(trie_.splits, 5u);
    EXPECT_EQ(trie_.slotWords, 20u);
    EXPECT_EQ(trie_.lists, 0u);
    EXPECT_EQ(*slot(a), &a);
    EXPECT_EQ(*slot(b), &b);
    EXPECT_EQ(stored(), (std::set<std::string>{"a", "b"}));
}

TEST_F(LibinfoTrie, EqualHashesShareACollisionList)
{
    Item a{0xdeadbeefu, "a"}, b{0xdeadbeefu, "b"};
    put(a);
    put(b);
    EXPECT_EQ(trie_.lists, 1u);
    EXPECT_EQ(trie_.cells, 2u);
    EXPECT_EQ(*slot(a), &a);
    EXPECT_EQ(*slot(b), &b);
    // Bits above the 30 used ones do not separate keys either.
    Item d{0xdeadbeefu ^ 0xc0000000u, "d"};
    put(d);
    EXPECT_EQ(trie_.cells, 3u);
    libinfoTrieRemove(&trie_, &a);
    EXPECT_EQ(stored(), (std::set<std::string>{"b", "d"}));
    // The removed cell is gone: looking a up again needs a new cell.
    EXPECT_EQ(*slot(a), nullptr);
    EXPECT_EQ(trie_.cells, 4u);
}

TEST_F(LibinfoTrie, NodesGrowInStepsOfFourSlots)
{
    // Six keys that meet at root slot 0 and differ in level 1.
    std::vector<Item> items;
    for (uint32_t d = 0; d < 6; ++d)
        items.push_back(Item{d << 5, "k" + std::to_string(d)});
    for (Item& i : items)
        put(i);
    // Node of 2 (room 4), then 3 and 4 in place, 5 moves to room 8, 6 in place.
    EXPECT_EQ(trie_.slotWords, 8u);
    EXPECT_EQ(stored().size(), 6u);
    for (Item& i : items)
        EXPECT_EQ(*slot(i), &i) << i.name;
    libinfoTrieRemove(&trie_, &items[2]);
    EXPECT_EQ(stored().size(), 5u);
    EXPECT_EQ(*slot(items[2]), nullptr);  // the emptied slot stays and is reused
    EXPECT_EQ(trie_.slotWords, 8u);
}

TEST_F(LibinfoTrie, InterningSharesAndCounts)
{
    LibInfo* lib = libinfoNewLibrary("/lib", 0);
    LibProperty* p1 = libinfoInternProperty(&lib->trie, LIB_SOURCE, "a.vhd");
    LibProperty* p2 = libinfoInternProperty(&lib->trie, LIB_SOURCE, "a.vhd");
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(p1->refCount, 2);
    EXPECT_EQ(lib->trie.lookups, 2u);
    EXPECT_EQ(lib->trie.unique, 1u);
    EXPECT_TRUE(libinfoHasProperty(&lib->trie, LIB_SOURCE, "a.vhd"));
    EXPECT_FALSE(libinfoHasProperty(&lib->trie, LIB_SOURCE, "b.vhd"));
    // The hash is that of the record line.
    EXPECT_EQ(p1->hash, libinfoHashBytes(0, "Fa.vhd", 6));
    uint32_t h = 0;
    for (char c : std::string("Fa.vhd"))
        h = h * 33u + static_cast<uint32_t>(static_cast<int>(static_cast<signed char>(c)));
    EXPECT_EQ(p1->hash, h);
    EXPECT_EQ(libinfoHashBytes(0, "\xe9", 1), 0xffffffe9u);  // bytes count as signed
    // The same text through its two spellings is one property.
    LibProperty* i1 = libinfoInternIntProperty(&lib->trie, LIB_PROTECTED_DU, 16);
    LibKey key{"!i8a 16", "", 7, 0};
    EXPECT_EQ(libinfoInternKey(&lib->trie, &key, libinfoHashBytes(0, "!i8a 16", 7)), i1);
    EXPECT_EQ(i1->refCount, 2);
    EXPECT_STREQ(libinfoPropertyValue(i1), "16");
    libinfoReleaseProperty(&lib->trie, p1);
    libinfoReleaseProperty(&lib->trie, p2);
    EXPECT_FALSE(libinfoHasProperty(&lib->trie, LIB_SOURCE, "a.vhd"));
    libinfoDestroyLibrary(lib);
}

TEST_F(LibinfoTrie, StatisticsOnlyWhenAsked)
{
    LibInfo* lib = libinfoNewLibrary("/lib", 0);
    unsetenv("HASHTRIE_DUMPSTATS");
    libinfoTrieStatsReset();
    testing::internal::CaptureStderr();
    libinfoTrieStats(&lib->trie, "/lib");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    setenv("HASHTRIE_DUMPSTATS", "", 1);
    libinfoTrieStatsReset();
    libinfoInternProperty(&lib->trie, LIB_SOURCE, "a");
    libinfoInternProperty(&lib->trie, LIB_SOURCE, "a");
    libinfoInternProperty(&lib->trie, LIB_SOURCE, "b");
    testing::internal::CaptureStderr();
    libinfoTrieStats(&lib->trie, "/lib");
    std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("Statistics for '/lib':\n    Number of unique properties: 2\n"
                        "    Percentage sharing:          33.33% (1/3)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("    Overflow percentage:         0.00% (0/2)\n"), std::string::npos);
    // An empty library divides by zero; the runtime prints what it prints, once per line.
    LibInfo* empty = libinfoNewLibrary("/e", 0);
    testing::internal::CaptureStderr();
    libinfoTrieStats(&empty->trie, "/e");
    text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("nan% (0/0)"), std::string::npos) << text;
    unsetenv("HASHTRIE_DUMPSTATS");
    libinfoTrieStatsReset();
    libinfoDestroyLibrary(lib);
    libinfoDestroyLibrary(empty);
}

}  // namespace
