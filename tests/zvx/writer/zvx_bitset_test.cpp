// Bit sets (pages, growth, iteration in every mode, reset) and paged arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zvx/writer/zvx_bitset.h"

namespace {

// Checks bit sets against vectors of the expected members, and paged arrays by touching elements
// and asking which pages exist. members walks a set with collect as the callback and is how the
// tests read a set back. The set tests cover page borders, growth and the storage modes, then
// compare the inline addition with the general one and a random run with a model. A SetHolder owns
// its set and frees it at the end of the scope, also when an ASSERT returns early; a copy would
// free the same set twice, so pass it by reference.
struct SetHolder {
    BitSet* set;
    explicit SetHolder(int flags = 0) : set(bitSet(nullptr, flags, "test", __LINE__)) {}
    ~SetHolder() { bitSetFree(set); }
};

void collect(void* user, int32_t i) { static_cast<std::vector<int32_t>*>(user)->push_back(i); }

// bitSetIterate returns how many times it called back; comparing that with the collected size
// checks the count in each test that reads a set this way.
std::vector<int32_t> members(BitSet* s)
{
    std::vector<int32_t> v;
    const int calls = bitSetIterate(s, &v, collect);
    EXPECT_EQ(calls, static_cast<int>(v.size()));
    return v;
}

// A page is 20 words of 32 bits, so 639 is the last bit of page 0 and 640 the first of page 1. The
// bits are added from high to low to show that the walk doesn't follow insertion order.
TEST(BitSet, PagesOf640BitsAreMarkedAndWalkedInOrder)
{
    SetHolder h;
    bitSetAdd(h.set, 640);
    bitSetAdd(h.set, 639);
    bitSetAdd(h.set, 0);
    EXPECT_TRUE(bitSetPageMarked(h.set, 0));
    EXPECT_TRUE(bitSetPageMarked(h.set, 1));
    EXPECT_FALSE(bitSetPageMarked(h.set, 2));
    EXPECT_EQ(members(h.set), (std::vector<int32_t>{0, 639, 640}));
    EXPECT_EQ(bitSetTest(h.set, 639), 1);
    EXPECT_EQ(bitSetTest(h.set, 638), 0);
}

TEST(BitSet, RemovedBitIsSkippedAndResetClearsItsPage)
{
    SetHolder h;
    bitSetAdd(h.set, 5);
    bitSetAdd(h.set, 6);
    bitSetRemove(h.set, 5);
    EXPECT_EQ(members(h.set), (std::vector<int32_t>{6}));
    EXPECT_TRUE(bitSetPageMarked(h.set, 0));  // the mark stays until the reset
    bitSetReset(h.set);
    EXPECT_FALSE(bitSetPageMarked(h.set, 0));
    EXPECT_TRUE(members(h.set).empty());
    // The arrays keep their capacity and take new members.
    EXPECT_EQ(bitSetCapacity(h.set), 16384);
    // Bit 70000 lies in word 2187, well inside the 16384 words kept, so this needs no growth.
    bitSetAdd(h.set, 70000);
    EXPECT_EQ(members(h.set), (std::vector<int32_t>{70000}));
}

TEST(BitSet, GrowthStartsAt16384WordsAndMultipliesBy1Point8)
{
    SetHolder a;
    EXPECT_EQ(bitSetCapacity(a.set), 0);
    bitSetAdd(a.set, 1);
    EXPECT_EQ(bitSetCapacity(a.set), 16384);
    SetHolder b;
    bitSetAdd(b.set, 524288);  // word 16384: one step past the first capacity
    // 16384 * 1.8 is 29491.2, cut to 29491. The very first addition already gets the grown size,
    // because the first capacity ends at word 16383.
    EXPECT_EQ(bitSetCapacity(b.set), 29491);
    EXPECT_EQ(members(b.set), (std::vector<int32_t>{524288}));
}

TEST(BitSet, EveryModeIteratesInAscendingOrder)
{
    const std::vector<int32_t> in{100000, 3, 64, 640, 639, 1, 20000};
    std::vector<int32_t> sorted = in;
    std::sort(sorted.begin(), sorted.end());
    struct Mode {
        int flags;
        const char* env;
    };
    for (const Mode& m : {Mode{0, nullptr}, Mode{BITSET_NO_PAGES, nullptr}, Mode{BITSET_TREE, nullptr},
                          Mode{0, "QZT_BITSET_NO_PAGES"}, Mode{0, "QZT_BITSET_USE_RBTREE"}}) {
        // The variable has to be in place before SetHolder creates the set, and the capture has to
        // be running by then too, so that the notice about the variable is caught.
        if (m.env)
            setenv(m.env, "1", 1);
        testing::internal::CaptureStdout();
        SetHolder h(m.flags);
        for (int32_t i : in)
            bitSetAdd(h.set, i);
        EXPECT_EQ(members(h.set), sorted) << m.flags << " " << (m.env ? m.env : "");
        // The word walk gives the same members, or declines a tree.
        std::vector<int32_t> byWords;
        const bool walked = bitSetForEachWord(h.set, [&](int32_t w, uint32_t bits) {
            EXPECT_NE(bits, 0u);
            // bits & (bits - 1) clears the lowest set bit, so the loop runs once per member in
            // ascending order: word 2 with bits 0x28 gives 2 * 32 + 3 = 67, then 69.
            for (; bits; bits &= bits - 1)
                byWords.push_back(w * 32 + __builtin_ctz(bits));
        });
        EXPECT_EQ(walked, !bitSetTreeMode(h.set)) << m.flags << " " << (m.env ? m.env : "");
        if (walked) {
            EXPECT_EQ(byWords, sorted) << m.flags << " " << (m.env ? m.env : "");
        }
        bitSetReset(h.set);
        EXPECT_TRUE(members(h.set).empty());
        std::fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        if (m.env) {
            unsetenv(m.env);
            EXPECT_NE(out.find("by env var"), std::string::npos) << out;
        }
    }
}

// The inline addition leaves a plain set exactly as the general one does (words, page
// marks, bounds), and leaves every set it does not take (none, tree, debugging, no room,
// negative bit) untouched for the general call.
TEST(BitSet, PlainAdditionMatchesTheGeneralOneOrDeclines)
{
    struct Case {
        int flags;
        int32_t first;  // added the general way first (capacity, pages); -1: nothing
        std::vector<int32_t> bits;
        bool taken;
    };
    // 524287 is the last bit of word 16383 and so the last that fits the first capacity; 524288 in
    // a later row is the first that doesn't. The repeated 640 and 7 cover adding a bit that is
    // already there.
    const Case cases[] = {
        {0, 1, {0, 31, 32, 639, 640, 641, 12800, 20000, 5, 640, 524287}, true},
        {BITSET_NO_PAGES, 1, {7, 100000, 3, 64, 7}, true},
        {0, 100000, {99999, 1, 640 * 40, 100000}, true},
        {0, -1, {1}, false},      // no words yet
        {0, 1, {524288}, false},  // past the capacity
        {0, 1, {-1}, false},
        {BITSET_TREE, 1, {5}, false},
        {BITSET_DEBUG, 1, {5}, false},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        SetHolder plain(c.flags), general(c.flags);
        if (c.first >= 0) {
            bitSetAdd(plain.set, c.first);
            bitSetAdd(general.set, c.first);
        }
        for (int32_t i : c.bits) {
            const BitSet before = *plain.set;
            const bool taken = bitSetAddPlain(plain.set, i);
            EXPECT_EQ(taken, c.taken) << c.flags << " bit " << i;
            if (!taken) {
                EXPECT_EQ(plain.set->lowest, before.lowest);
                EXPECT_EQ(plain.set->highest, before.highest);
                EXPECT_EQ(plain.set->used, before.used);
                EXPECT_EQ(plain.set->dirUsed, before.dirUsed);
                EXPECT_EQ(plain.set->capacity, before.capacity);
                // A declined bit still goes in through the general call, so both sets end with the
                // same members and the comparison below fits the declined rows too.
                bitSetAdd(plain.set, i);
            }
            bitSetAddSlow(general.set, i);
        }
        EXPECT_EQ(members(plain.set), members(general.set)) << c.flags;
        EXPECT_EQ(plain.set->lowest, general.set->lowest);
        EXPECT_EQ(plain.set->highest, general.set->highest);
        EXPECT_EQ(plain.set->used, general.set->used);
        EXPECT_EQ(plain.set->dirUsed, general.set->dirUsed);
        // An ASSERT, because the capacity of one set is used below as the length for comparing the
        // memory of both.
        ASSERT_EQ(plain.set->capacity, general.set->capacity);
        if (!plain.set->treeMode && plain.set->capacity > 0) {
            EXPECT_EQ(
                0, std::memcmp(plain.set->words, general.set->words, sizeof(uint32_t) * plain.set->capacity));
            if (plain.set->pagesOn) {
                EXPECT_EQ(0, std::memcmp(plain.set->dir, general.set->dir,
                                         sizeof(uint32_t) * plain.set->dirCapacity));
            }
            for (int32_t page = 0; page < plain.set->capacity / kBitSetPageWords; ++page)
                EXPECT_EQ(bitSetPageMarked(plain.set, page), bitSetPageMarked(general.set, page)) << page;
        }
        testing::internal::GetCapturedStdout();
    }
}

// A set's page marks and bounds are those of the words that gained a bit since the last
// reset, however many bits each word gained, whether some were removed again and whether
// the word held bits before the reset; in both plain-word modes, against a model of
// members and touched words.
TEST(BitSet, MarksAndBoundsFollowTheWordsAddedSinceTheLastReset)
{
    for (int flags : {0, BITSET_NO_PAGES}) {
        SCOPED_TRACE(flags);
        SetHolder h(flags);
        std::vector<bool> in(3 * 640, false);  // three pages of bits
        std::vector<bool> touched(in.size() / 32, false);
        uint64_t seed = 5;
        auto next = [&seed](uint32_t n) {
            // Unsigned overflow wraps and the seed is fixed, so each run takes the same steps and
            // a step number from a failure message can be reproduced. The upper bits are used
            // because the low bits of such a generator repeat quickly.
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<uint32_t>((seed >> 33) % n);
        };
        int32_t last = 0;
        for (int step = 0; step < 3000; ++step) {
            const uint32_t what = next(20);
            // Mostly neighbours of the last bit (words that already hold some), now and then anywhere.
            const int32_t bit =
                next(4) == 0 ? static_cast<int32_t>(next(static_cast<uint32_t>(in.size())))
                             : (last + static_cast<int32_t>(next(5))) % static_cast<int32_t>(in.size());
            last = bit;
            if (what == 0) {
                bitSetReset(h.set);
                in.assign(in.size(), false);
                touched.assign(touched.size(), false);
            } else if (what < 4) {
                bitSetRemove(h.set, bit);
                // touched stays as it is: a removal takes the member away, but its word still
                // counts for marks and bounds until the reset.
                in[static_cast<size_t>(bit)] = false;
            } else {
                if (!bitSetAddPlain(h.set, bit))
                    bitSetAdd(h.set, bit);
                in[static_cast<size_t>(bit)] = true;
                touched[static_cast<size_t>(bit / 32)] = true;
            }
            std::vector<int32_t> want;
            // INT_MAX and -1 are what a set without touched words must report. Bounds are word
            // numbers: after adding bits 70 and 1300 they are 2 and 40.
            int32_t low = INT_MAX, high = -1;
            for (size_t i = 0; i < in.size(); ++i)
                if (in[i])
                    want.push_back(static_cast<int32_t>(i));
            for (size_t w = 0; w < touched.size(); ++w)
                if (touched[w]) {
                    low = std::min(low, static_cast<int32_t>(w));
                    high = std::max(high, static_cast<int32_t>(w));
                }
            ASSERT_EQ(members(h.set), want) << "step " << step;
            ASSERT_EQ(h.set->lowest, low) << "step " << step;
            ASSERT_EQ(h.set->highest, high) << "step " << step;
            if (h.set->pagesOn) {
                // The model has 60 words, which is three pages; pages 3 to 95 have no word in it
                // and must stay unmarked.
                for (int32_t page = 0; page < 3 * 32; ++page) {
                    bool any = false;
                    for (int32_t k = 0; k < kBitSetPageWords; ++k) {
                        const auto w = static_cast<size_t>(page * kBitSetPageWords + k);
                        any = any || (w < touched.size() && touched[w]);
                    }
                    ASSERT_EQ(bitSetPageMarked(h.set, page) != 0, any) << "step " << step << " page " << page;
                }
            }
        }
    }
}

TEST(BitSet, DebugStatisticsPrintAtTheInitCount)
{
    setenv("QZT_BITSET_DEBUG", "", 1);
    setenv("QZT_BITSET_DEBUG_ID", "", 1);
    testing::internal::CaptureStdout();
    {
        SetHolder h;
        // Two rounds give the two clears the statistics must report. The set is destroyed before
        // the capture is read, so text printed on freeing is caught as well.
        for (int round = 0; round < 2; ++round) {
            bitSetAdd(h.set, 7);
            bitSetReset(h.set);
        }
    }
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("QZT_BITSET_DEBUG");
    unsetenv("QZT_BITSET_DEBUG_ID");
    EXPECT_NE(out.find("bitSet: debug id 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("debug enabled\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Initial Set "), std::string::npos) << out;
    EXPECT_NE(out.find(" stats: 2 clears"), std::string::npos) << out;
}

// calloc matters here: the test expects 0 from an element nobody has written yet.
void* zeroed(size_t size, const char*, int) { return std::calloc(1, size); }

void release(void* block, const char*, int) { std::free(block); }

// The requested 100 elements per page are rounded up to 128, so index 300 falls in page 2 (256 to
// 383) and index 5120 in page 40. The highest index reported is the touched 300, not the end of
// its page.
TEST(PagedArray, PagesArePowersOfTwoMadeOnFirstTouch)
{
    PagedArray* a = pagedArrayCreate(4, 100, 2, zeroed, "test", __LINE__);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pagedArrayPageSize(a), 128);
    auto* p = static_cast<int32_t*>(pagedArrayAt(a, 300));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 0);
    *p = 42;
    EXPECT_FALSE(pagedArrayHasPage(a, 0));
    EXPECT_FALSE(pagedArrayHasPage(a, 1));
    EXPECT_TRUE(pagedArrayHasPage(a, 2));
    int64_t highPage = 0;
    EXPECT_EQ(pagedArrayMaxIndex(a, &highPage), 300);
    EXPECT_EQ(highPage, 2);
    // The directory doubles past its first capacity and keeps what it held.
    auto* far = static_cast<int32_t*>(pagedArrayAt(a, 128 * 40));
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(pagedArrayAt(a, 300)), 42);
    // Index 1 is in page 0, which nothing has touched, so peeking gives null where pagedArrayAt
    // would make the page.
    EXPECT_EQ(pagedArrayPeek(a, 1), nullptr);
    pagedArrayFree(a, release);
}

}  // namespace
