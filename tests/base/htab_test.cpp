// Open-addressing hash table: sizes, growth, probe placement, deleted slots and the
// string hash.
#include "base/htab.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Items are numbers held in pointers and are not dereferenced. 0 would be null, which marks an
// empty slot.
void* P(uintptr_t n) { return reinterpret_cast<void*>(n); }
uintptr_t U(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Items are integers >= 2 carried in the pointer; the hash is the integer itself unless a
// test sets g_hash_div to fold several items onto one hash.
uintptr_t g_hash_div = 1;
// With g_hash_div at 10, items 20 to 29 all hash to 2.
uint32_t int_hash(const void* item) { return static_cast<uint32_t>(U(item) / g_hash_div); }
int int_equal(const void* a, const void* b) { return a == b; }

// Owns one table for the length of a test. Copying is deleted because two copies would share one
// slot array and both would destroy it.
struct IntTable {
    htab t{};
    explicit IntTable(int32_t wanted = 0, bool small = false)
    {
        // Undoes a divisor left by another test, so an item's hash is its own number again.
        g_hash_div = 1;
        if (small) {
            htab_init_small(&t, &int_hash, &int_equal, nullptr, nullptr, nullptr, nullptr, wanted);
        } else {
            htab_init(&t, &int_hash, &int_equal, nullptr, nullptr, nullptr, nullptr, wanted);
        }
    }
    ~IntTable() { htab_destroy(&t); }
    IntTable(const IntTable&) = delete;
    IntTable& operator=(const IntTable&) = delete;
    // Scans all slots without using the hash, so placement is checked independently of the table's
    // own search. Returns -1 when the item is absent.
    int32_t index_of(uintptr_t item) const
    {
        for (int32_t i = 0; i < t.size; ++i) {
            if (U(t.slots[i].item) == item)
                return i;
        }
        return -1;
    }
};

TEST(Htab, SizesFromTheList)
{
    struct Case {
        const char* name;
        bool small;
        int32_t wanted;
        int32_t size;
    };
    // The size chosen is the first list entry greater than the wanted number, so 430 gives 431 but
    // 431 gives 1733. The plain setup starts at 431 and the small one at 23.
    const Case cases[] = {
        {"default floor", false, 0, 431},
        {"below the floor", false, 430, 431},
        {"at the floor goes past it", false, 431, 1733},
        {"list top", false, 4999998, 4999999},
        {"beyond the list", false, 5000000, 9999999},
        {"small floor", true, 0, 23},
        {"small wanted 100", true, 100, 431},
        {"small wanted 23", true, 23, 47},
    };
    for (const Case& c : cases) {
        IntTable tab(c.wanted, c.small);
        EXPECT_EQ(tab.t.size, c.size) << c.name;
        EXPECT_EQ(tab.t.count, 0) << c.name;
        EXPECT_EQ(tab.t.with_user, 0) << c.name;
    }
    const int32_t list[] = {23,    47,     97,     431,    1733,   7151,    14303,   28607,
                            57221, 114451, 228911, 457817, 915634, 1831273, 3662537, 4999999};
    int32_t n = 0;
    // Each list entry is reached both from the entry before it and from one below itself, which
    // fixes the comparison as strictly greater.
    for (int32_t s : list) {
        EXPECT_EQ(htab_next_size(n), s);
        EXPECT_EQ(htab_next_size(s - 1), s);
        n = s;
    }
    // Past the list the size is twice the old one less one: 2 * 4999999 - 1 = 9999997. As 17 is
    // prime, a step of 17 reaches each slot unless the size is a multiple of 17.
    EXPECT_EQ(htab_next_size(4999999), 9999997);
    // Beyond the list, sizes stay off multiples of the probe step.
    EXPECT_NE(htab_next_size(9999999) % 17, 0);
    // Doubling here would overflow int32_t, so the result is held at INT32_MAX.
    EXPECT_EQ(htab_next_size(INT32_MAX - 5), INT32_MAX);
}

TEST(Htab, GrowsOnThe325thInsertOf431)
{
    IntTable tab;
    // Items 2 to 325, which makes 324 insertions and leaves the table at its first size.
    for (uintptr_t k = 2; k < 2 + 324; ++k)
        htab_insert(&tab.t, P(k));
    EXPECT_EQ(tab.t.size, 431);
    EXPECT_EQ(tab.t.count, 324);
    htab_insert(&tab.t, P(1000));
    EXPECT_EQ(tab.t.size, 1733);
    EXPECT_EQ(tab.t.count, 325);
    // In 431 slots item 1000 would start at 1000 - 2 * 431 = 138. Its place at 1000 shows that the
    // table grew first.
    EXPECT_EQ(tab.index_of(1000), 1000);  // placed after growing, by the new size
    for (uintptr_t k = 2; k < 2 + 324; ++k)
        ASSERT_EQ(htab_find(&tab.t, P(k)), P(k));
    EXPECT_EQ(htab_find(&tab.t, P(1000)), P(1000));

    // find_or_insert checks the count before adding.
    IntTable f;
    for (uintptr_t k = 2; k < 2 + 324; ++k)
        htab_find_or_insert(&f.t, P(k));
    EXPECT_EQ(f.t.size, 431);
    // htab_insert would have grown here. This call looks at the old count of 324, so growth waits
    // for the next new item, when the count is already 325.
    htab_find_or_insert(&f.t, P(1000));
    EXPECT_EQ(f.t.size, 431);
    EXPECT_EQ(f.t.count, 325);
    htab_find_or_insert(&f.t, P(1001));
    EXPECT_EQ(f.t.size, 1733);
}

TEST(Htab, ProbeStepIs17AndWraps)
{
    IntTable tab;  // 431 slots
    struct Case {
        uintptr_t item;
        int32_t slot;
    };
    // The order matters, as each collision needs the slots filled by earlier cases. Item 867
    // starts at 5, finds 5 and 22 taken, and ends at 39.
    const Case cases[] = {
        {5, 5},           // start slot
        {5 + 431, 22},    // same start: 17 further on
        {5 + 862, 39},    // and again
        {430, 430},       // last slot
        {430 + 431, 16},  // wraps: 430 + 17 - 431
    };
    for (const Case& c : cases) {
        htab_insert(&tab.t, P(c.item));
        EXPECT_EQ(tab.index_of(c.item), c.slot) << c.item;
        // The slot keeps the full hash, 436 for the second case, and not the reduced index.
        EXPECT_EQ(tab.t.slots[c.slot].hash, static_cast<uint32_t>(c.item));
    }
}

TEST(Htab, RemoveLeavesAMarkThatKeepsProbesGoing)
{
    IntTable tab;
    // All three start at slot 7, so they land in 7, 24 and 41.
    for (uintptr_t k : {7u, 7u + 431, 7u + 862})
        htab_insert(&tab.t, P(k));
    EXPECT_EQ(htab_remove(&tab.t, P(7 + 431)), P(7 + 431));
    EXPECT_EQ(tab.t.slots[24].item, HTAB_DELETED);
    EXPECT_EQ(tab.t.slots[24].hash, 7u + 431);  // the stored hash stays
    EXPECT_EQ(htab_find(&tab.t, P(7 + 431)), nullptr);
    // The search for 869 passes slot 24. Were that slot emptied instead of marked, the probe would
    // stop there and miss the item in 41.
    EXPECT_EQ(htab_find(&tab.t, P(7 + 862)), P(7 + 862));
    EXPECT_EQ(tab.t.count, 3);  // removal does not lower the count

    // Absent key: nothing changes.
    std::vector<htab_slot> before(tab.t.slots, tab.t.slots + tab.t.size);
    EXPECT_EQ(htab_remove(&tab.t, P(99)), nullptr);
    EXPECT_EQ(htab_remove(&tab.t, P(7 + 431)), nullptr);
    EXPECT_EQ(std::memcmp(before.data(), tab.t.slots, before.size() * sizeof(htab_slot)), 0);

    // find_or_insert passes the mark to the stored equal item and adds nothing ...
    EXPECT_EQ(htab_find_or_insert(&tab.t, P(7 + 862)), P(7 + 862));
    EXPECT_EQ(tab.t.count, 3);
    EXPECT_EQ(tab.t.slots[24].item, HTAB_DELETED);
    // ... and an absent item goes into the first marked slot passed.
    EXPECT_EQ(htab_find_or_insert(&tab.t, P(7 + 4 * 431)), P(7 + 4 * 431));
    // Item 1731 starts at 7, which is taken, and passes the mark in 24. The search must go on to
    // an empty slot before it can call the item absent, and then it returns to 24.
    EXPECT_EQ(tab.index_of(7 + 4 * 431), 24);
    // Filling a marked slot still raises the count, although the removal did not lower it.
    EXPECT_EQ(tab.t.count, 4);
    // Plain insert also reuses a marked slot.
    htab_remove(&tab.t, P(7));
    htab_insert(&tab.t, P(7 + 5 * 431));
    // Item 2162 also starts at 7, which the removal above has just marked.
    EXPECT_EQ(tab.index_of(7 + 5 * 431), 7);
}

TEST(Htab, GrowthDropsMarksAndKeepsItems)
{
    IntTable tab(0, true);  // 23 slots
    for (uintptr_t k = 2; k < 12; ++k)
        htab_insert(&tab.t, P(k));
    htab_remove(&tab.t, P(3));
    htab_grow(&tab.t);
    EXPECT_EQ(tab.t.size, 47);
    // Growing carries the count over unchanged, so it stays at 10 although 9 items are live.
    EXPECT_EQ(tab.t.count, 10);
    int marks = 0, live = 0;
    for (int32_t i = 0; i < tab.t.size; ++i) {
        // A slot is in one of three states: null for empty, HTAB_DELETED for removed, or an item.
        // Both sums rely on telling them apart.
        marks += tab.t.slots[i].item == HTAB_DELETED;
        live += tab.t.slots[i].item != nullptr && tab.t.slots[i].item != HTAB_DELETED;
    }
    EXPECT_EQ(marks, 0);
    EXPECT_EQ(live, 9);
    EXPECT_EQ(htab_find(&tab.t, P(3)), nullptr);
    for (uintptr_t k = 4; k < 12; ++k)
        EXPECT_EQ(htab_find(&tab.t, P(k)), P(k));
}

TEST(Htab, ReplaceOnlyBetweenEqualItems)
{
    // Items 20..29 share a hash and are equal to one another when their tens agree.
    g_hash_div = 10;
    htab t{};
    // Equality goes by tens, in step with the hash. Equal items must have equal hashes, or a
    // search would start in the wrong slot.
    htab_init(
        &t, &int_hash, [](const void* a, const void* b) { return U(a) / 10 == U(b) / 10 ? 1 : 0; }, nullptr,
        nullptr, nullptr, nullptr, 0);
    htab_insert(&t, P(21));
    struct Case {
        const char* name;
        uintptr_t old_item, new_item, result, stored;
    };
    // The cases build on one another. 25 finds the stored 21, and 26 takes its place. 31 is not
    // equal to 26, so it comes straight back. 40 is not in the table, so the result is null.
    const Case cases[] = {
        {"equal: swapped in, stored one returned", 25, 26, 21, 26},
        {"unequal: new returned, nothing changed", 26, 31, 31, 26},
        {"equal but absent", 40, 41, 0, 26},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U(htab_replace(&t, P(c.old_item), P(c.new_item))), c.result) << c.name;
        // Item 20 equals anything in the twenties, so this search returns whichever of them is
        // stored.
        EXPECT_EQ(U(htab_find(&t, P(20))), c.stored) << c.name;
    }
    htab_destroy(&t);
    g_hash_div = 1;
}

std::vector<uintptr_t> g_items;
// This callback form has no data argument, so the items are gathered in a global, which must be
// cleared before a walk.
void collect(void* item) { g_items.push_back(U(item)); }

TEST(Htab, WalksVisitEveryLiveItemOnceInSlotOrder)
{
    IntTable tab;
    // 434 shares slot 3 with item 3 and moves on to 20. Item 9 is removed below, so its mark must
    // be skipped by the walks.
    for (uintptr_t k : {400u, 3u, 50u, 3u + 431, 9u})
        htab_insert(&tab.t, P(k));
    htab_remove(&tab.t, P(9));
    const std::vector<uintptr_t> expected{3, 3 + 431, 50, 400};  // slots 3, 20, 50, 400

    g_items.clear();
    htab_iterate(&tab.t, &collect);
    EXPECT_EQ(g_items, expected);

    std::vector<uintptr_t> seen;
    htab_iterate2(
        &tab.t,
        [](void* item, void* data) { static_cast<std::vector<uintptr_t>*>(data)->push_back(U(item)); },
        &seen);
    EXPECT_EQ(seen, expected);

    seen.clear();
    // This walk hands over the slot itself, and htab_slot_item gets the item out of it. The second
    // argument is 1 on each call.
    htab_iterate_slots(
        &tab.t,
        [](htab_slot* slot, int one, void* data) {
            EXPECT_EQ(one, 1);
            static_cast<std::vector<uintptr_t>*>(data)->push_back(U(htab_slot_item(slot)));
        },
        &seen);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(htab_slot_item(nullptr), nullptr);

    seen.clear();
    // The cursor must start at 0. It holds the index at which the next search begins, and once the
    // end is reached further calls keep returning null.
    int32_t pos = 0;
    while (void* item = htab_next(&tab.t, &pos))
        seen.push_back(U(item));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(htab_next(&tab.t, &pos), nullptr);
    EXPECT_EQ(htab_next(nullptr, &pos), nullptr);
    EXPECT_EQ(htab_next(&tab.t, nullptr), nullptr);
    pos = 0;
    htab_next(&tab.t, &pos);
    EXPECT_EQ(pos, 4);  // index of the first live slot, plus one
}

int g_freed = 0;
// Counts the blocks in use through the user pointer, and user_free counts them down. The total
// shows leaks and double frees of the table's memory.
void* user_alloc(void* user, size_t n)
{
    ++*static_cast<int*>(user);
    return std::calloc(1, n);
}
void user_free(void* user, void* block)
{
    --*static_cast<int*>(user);
    std::free(block);
}
// Counts the items and frees nothing, because they are numbers and not allocated memory.
void item_free(void*, void*) { ++g_freed; }

TEST(Htab, DestroyHandsItemsOverAndCanBeSetUpAgain)
{
    int blocks = 0;
    htab t{};
    htab_init_small(&t, &int_hash, &int_equal, &user_alloc, &user_free, &item_free, &blocks, 0);
    EXPECT_EQ(blocks, 1);
    for (uintptr_t k = 2; k < 40; ++k)
        htab_insert(&t, P(k));  // grows twice
    // 38 items take the table from 23 slots to 47 and then to 97.
    EXPECT_EQ(t.size, 97);
    // The old array is released at each growth, so one block remains.
    EXPECT_EQ(blocks, 1);
    htab_remove(&t, P(5));
    g_freed = 0;
    htab_destroy(&t);
    // 38 items less the removed one. The counter was cleared after the removal, and the mark left
    // in the slot is not handed over.
    EXPECT_EQ(g_freed, 37);
    EXPECT_EQ(blocks, 0);
    EXPECT_EQ(t.size, 0);
    EXPECT_EQ(t.slots, nullptr);
    // The count is left as it was, while size and slots are cleared. Searches and removals must
    // therefore cope with a table that has no slots.
    EXPECT_EQ(t.count, 38);
    EXPECT_EQ(htab_find(&t, P(2)), nullptr);
    EXPECT_EQ(htab_remove(&t, P(2)), nullptr);
    htab_destroy(nullptr);

    // A destroyed table grows back on the next insertion.
    htab_insert(&t, P(2));
    EXPECT_EQ(t.size, 23);
    EXPECT_EQ(htab_find(&t, P(2)), P(2));
    htab_destroy(&t);
    // Destroying does not clear the count, so it is set to zero by hand before the table is used
    // again.
    t.count = 0;
    EXPECT_EQ(htab_find_or_insert(&t, P(3)), P(3));
    EXPECT_EQ(t.size, 23);
    htab_destroy(&t);

    // htab_init_keep_size takes the slot number from this field, so it must be set before the
    // call.
    t.size = 97;
    htab_init_keep_size(&t, &int_hash, &int_equal, &user_alloc, &user_free, nullptr, &blocks);
    EXPECT_EQ(t.size, 97);
    EXPECT_EQ(t.count, 0);
    htab_destroy(&t);
    EXPECT_EQ(blocks, 0);
}

TEST(Htab, UserArgumentReachesTheCallbacksWhenAsked)
{
    struct Ctx {
        int hashes = 0, equals = 0;
    } ctx;
    htab t{};
    // Setup leaves with_user at 0 and gets no plain callbacks here. The two user callbacks and the
    // flag must be in place before the first insertion.
    htab_init(&t, nullptr, nullptr, nullptr, nullptr, nullptr, &ctx, 0);
    t.hash_user = [](void* user, const void* item) {
        ++static_cast<Ctx*>(user)->hashes;
        return static_cast<uint32_t>(U(item));
    };
    t.equal_user = [](void* user, const void* a, const void* b) {
        ++static_cast<Ctx*>(user)->equals;
        return a == b ? 1 : 0;
    };
    t.with_user = 1;
    htab_insert(&t, P(10));
    EXPECT_EQ(htab_find(&t, P(10)), P(10));
    // One hash each for the insertion and the search. The insertion met an empty slot and compared
    // nothing, so the single comparison belongs to the search.
    EXPECT_EQ(ctx.hashes, 2);
    EXPECT_EQ(ctx.equals, 1);
    htab_destroy(&t);
}

TEST(HtabString, PjwHash)
{
    struct Case {
        const char* text;
        uint32_t hash;
    };
    // Each step is the old hash times 16 plus the byte: "AB" is 65 * 16 + 66 = 1106. Byte E9 read
    // as signed is -23, which gives 1017.
    const Case cases[] = {
        {"", 0},
        {"A", 65},
        {"AB", 1106},
        {"A\xE9", 65 * 16 - 23},  // bytes count as signed
        {"abcdefgh", 144358056},  // top bits folded back in
        {"The quick brown fox", 62553624},
        {"\xFF\xFE\x80zz", 251763178},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(htab_string_hash(c.text), c.hash) << c.text;
        uint32_t h = 0;
        for (const char* p = c.text; *p; ++p)
            h = pjw_hash_step(h, *p);
        EXPECT_EQ(h, c.hash) << c.text;
    }
    // The hash so far is all the state there is, so a text hashed in two parts gives the same
    // value as the whole.
    EXPECT_EQ(pjw_hash_continue(htab_string_hash("The quick"), " brown fox"), 62553624u);
    EXPECT_EQ(str_equal("abc", "abc"), 1);
    EXPECT_EQ(str_equal("abc", "abd"), 0);
    EXPECT_EQ(str_equal("", ""), 1);
}

TEST(HtabString, ManyStringsStayFindable)
{
    htab t{};
    htab_init(&t, &htab_string_hash, &str_equal, nullptr, nullptr, nullptr, nullptr, 0);
    std::vector<std::string> keys;
    // The table stores the pointers from c_str(), so all keys are added before the first
    // insertion. A vector that grew later could move the strings and leave those pointers
    // dangling.
    for (int i = 0; i < 50000; ++i)
        keys.push_back("sig_" + std::to_string(i * 7919));
    for (const std::string& k : keys) {
        ASSERT_EQ(htab_find_or_insert(&t, const_cast<char*>(k.c_str())), k.c_str());
    }
    EXPECT_EQ(t.size, 114451);
    for (const std::string& k : keys) {
        std::string probe = k;  // a different pointer with equal text
        // Returns the pointer that was stored, not the one passed in, although both have the same
        // text.
        ASSERT_EQ(htab_find(&t, probe.c_str()), k.c_str());
        ASSERT_EQ(htab_find_or_insert(&t, probe.data()), k.c_str());
    }
    EXPECT_EQ(t.count, 50000);
    // The numbers in the keys are multiples of 7919, so 1 is not among them.
    EXPECT_EQ(htab_find(&t, "sig_1"), nullptr);
    htab_destroy(&t);
}

}  // namespace

namespace {

// The textbook form of the hash, one branchy step per byte, as the reference.
uint32_t reference_pjw(uint32_t h, const std::string& s)
{
    for (unsigned char u : s) {
        // The byte goes through signed char and is widened with its sign, so E9 adds -23 modulo
        // 2^32.
        h = (h << 4) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(u)));
        uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            // Moves the top four bits down to bits 4 to 7 and then clears them. 0x12345678 has g =
            // 0x10000000, becomes 0x12345668 and ends as 0x02345668.
            h ^= g >> 24;
            h &= ~g;
        }
    }
    return h;
}

TEST(HtabString, MatchesTheReferenceOnRandomBytes)
{
    // The fixed seed gives the same strings on each run, so a failing index can be reproduced.
    std::mt19937 rng(3);
    for (int i = 0; i < 20000; ++i) {
        std::string s(rng() % 40, 'x');
        // Bytes run from 1 to 255. A zero would end the C string early, while the reference would
        // go on to the full length.
        for (char& c : s)
            c = static_cast<char>(1 + rng() % 255);
        // Every third round starts from 0. The others start from any 32-bit value, so top bits
        // that are already set are covered as well.
        const uint32_t start = i % 3 == 0 ? 0 : static_cast<uint32_t>(rng());
        ASSERT_EQ(pjw_hash_continue(start, s.c_str()), reference_pjw(start, s)) << i;
        ASSERT_EQ(htab_string_hash(s.c_str()), reference_pjw(0, s)) << i;
    }
}

}  // namespace
