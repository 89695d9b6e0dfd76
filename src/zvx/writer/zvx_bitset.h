// Bit sets and paged arrays: containers indexed by small non-negative integers (archive
// numbers, signal numbers) for the writer's archives, summaries and transaction log.
//
// A bit set keeps its bits in 32-bit words that grow on demand (16,384 words at first,
// then x1.8), and a page directory with one bit per 20 words (640 bits) that were ever
// touched since the last reset, so that iterating and clearing cost what was touched, not
// the capacity: summaries clear their sets at every strobe while few signals change.
// Environment switches (read when a set is made): QZT_BITSET_NO_PAGES, QZT_BITSET_USE_RBTREE
// (an ordered tree instead of words), QZT_BITSET_DEBUG, QZT_BITSET_DEBUG_ID,
// QZT_BITSET_INIT_COUNT, QZT_BITSET_END_COUNT and QZT_BITSET_STAT_COUNT (statistics of
// the clears, printed on standard output; the end count ends the program).
//
// A paged array holds fixed-size elements in power-of-two pages taken on first touch from
// the caller's allocation hook, which must return zeroed memory.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <set>

#include "base/pool.h"

/// Statistics of a set's clears over one period (or in total), kept in debug mode.
struct BitSetClearStats {
    int64_t clears = 0;
    double bits = 0;
    int64_t minBits = INT64_MAX;
    int64_t maxBits = 0;
    double wordsRead = 0;
    double nonZeroWords = 0;
    double nonZeroPages = 0;
    double adds = 0;
    double removes = 0;

    void fold(const BitSetClearStats& o)
    {
        clears += o.clears;
        bits += o.bits;
        minBits = o.minBits < minBits ? o.minBits : minBits;
        maxBits = o.maxBits > maxBits ? o.maxBits : maxBits;
        wordsRead += o.wordsRead;
        nonZeroWords += o.nonZeroWords;
        nonZeroPages += o.nonZeroPages;
        adds += o.adds;
        removes += o.removes;
    }
};

// The layouts are here only for the inline fast paths of bitSetAdd and pagedArrayAt
// below (the archives call them for every value change); everything else goes through
// the calls.
struct BitSet {
    int32_t id = 0;
    int arrayMode = 1;
    uint32_t* words = nullptr;
    int32_t lowest = INT_MAX;
    int32_t highest = -1;
    int32_t used = 0;
    int32_t capacity = 0;
    int32_t initialCapacity = 16384;
    float growth = 1.8f;
    int pagesOn = 1;
    uint32_t* dir = nullptr;
    int32_t dirUsed = 0;
    int32_t dirCapacity = 0;
    int treeMode = 0;
    std::set<int32_t> tree;
    Pool pool = nullptr;
    const char* file = "";
    int line = 0;
    int debugLevel = 0;
    int64_t initCount = 0;
    int64_t endCount = 0;
    int64_t statCount = 0;
    BitSetClearStats period;
    BitSetClearStats total;
};

/// Allocation hook of a paged array: a zeroed block of size bytes.
using PagedArrayAlloc = void* (*)(size_t size, const char* file, int line);
using PagedArrayFreeFn = void (*)(void* block, const char* file, int line);

struct PagedArray {
    int32_t elemSize;
    int32_t perPage;
    int32_t shift;
    int64_t mask;
    void** dir;
    int64_t dirCapacity;
    PagedArrayAlloc alloc;
    const char* file;
    int line;
    int64_t highIndex;
    int64_t highPage;
    void* retired;
};

/// Flags of bitSet.
inline constexpr int BITSET_DEBUG = 0x100;
inline constexpr int BITSET_NO_PAGES = 0x200;
inline constexpr int BITSET_TREE = 0x400;

/// A new empty set whose memory comes from pool (0: the archive pool); file and line name
/// the creator in the memory trace.
BitSet* bitSet(Pool pool, int flags, const char* file, int line);
/// Frees the set and its arrays (NULL: nothing).
void bitSetFree(BitSet* set);
/// Sets bit i (negative i: nothing).
void bitSetAddSlow(BitSet* set, int32_t i);
inline void bitSetAdd(BitSet* set, int32_t i)
{
    // Already a member (the usual case: a signal changes many times between two
    // summaries): its word's page mark and bounds were set when it was added.
    if (set && i >= 0 && !set->debugLevel && !set->treeMode && (i >> 5) < set->capacity &&
        ((set->words[i >> 5] >> (i & 31)) & 1u) != 0)
        return;
    bitSetAddSlow(set, i);
}
/// Words a bit of the page directory stands for.
inline constexpr int32_t kBitSetPageWords = 20;
/// Sets `bit` in word w of a plain-word set with room for it, marking the word's page
/// and widening the set's bounds: the one way a plain set gains a bit.
inline void bitSetMarkWord(BitSet* s, int32_t w, uint32_t bit)
{
    // A word with a bit set was marked and bounded when it gained its first one (a reset
    // clears the words it marked; a removal leaves the marks): only the bit is new.
    if (s->words[w]) {
        s->words[w] |= bit;
        return;
    }
    if (s->pagesOn) {
        const int32_t page = w / kBitSetPageWords;
        s->dir[page / 32] |= 1u << (page % 32);
        if (page / 32 + 1 > s->dirUsed)
            s->dirUsed = page / 32 + 1;
    }
    if (w < s->lowest)
        s->lowest = w;
    if (w > s->highest)
        s->highest = w;
    if (w + 1 > s->used)
        s->used = w + 1;
    s->words[w] |= bit;
}
/// bitSetAdd for a set kept as plain words (no tree, no debugging) that has room for bit
/// i: the same changes, made inline; true when it was such a set. Any other set is left
/// as it is (false), for bitSetAdd.
inline bool bitSetAddPlain(BitSet* s, int32_t i)
{
    if (!s || i < 0 || s->debugLevel || s->treeMode)
        return false;
    const int32_t w = i >> 5;
    if (w >= s->capacity)
        return false;
    const uint32_t bit = 1u << (i & 31);
    if (s->words[w] & bit)
        return true;
    bitSetMarkWord(s, w, bit);
    return true;
}
/// Clears bit i; its page stays marked until the next reset.
void bitSetRemove(BitSet* set, int32_t i);
/// 1 when bit i is set.
int bitSetTest(BitSet* set, int32_t i);
/// Calls fn(user, i) for every set bit in ascending order; the number of calls.
int bitSetIterate(BitSet* set, void* user, void (*fn)(void* user, int32_t i));
/// bitSetIterate with fn(i) inline: the same calls in the same order (a set in tree mode
/// walks a copy of its members, so fn may change the set; a set of words is read a word
/// at a time, each word as it was when its first bit is visited).
template <typename Fn>
inline int bitSetForEach(BitSet* s, Fn&& fn)
{
    if (!s)
        return 0;
    int calls = 0;
    if (s->treeMode) {
        const std::set<int32_t> members = s->tree;
        for (int32_t i : members) {
            fn(i);
            ++calls;
        }
        return calls;
    }
    auto walkWord = [&](int32_t w) __attribute__((always_inline))
    {
        for (uint32_t bits = s->words[w]; bits; bits &= bits - 1) {
            fn(w * 32 + __builtin_ctz(bits));
            ++calls;
        }
    };
    if (s->pagesOn) {
        for (int32_t dw = 0; dw < s->dirUsed; ++dw) {
            for (uint32_t marks = s->dir[dw]; marks; marks &= marks - 1) {
                const int32_t first = (dw * 32 + __builtin_ctz(marks)) * kBitSetPageWords;
                for (int32_t k = 0; k < kBitSetPageWords; ++k)
                    if (first + k < s->capacity)
                        walkWord(first + k);
            }
        }
    } else {
        for (int32_t w = s->lowest; w <= s->highest && w < s->capacity; ++w)
            walkWord(w);
    }
    return calls;
}
/// The words bitSetForEach reads, for a set kept as words: fn(w, bits) for every word w
/// with set bits, in ascending order, each word read once, as it is when reached (bit b
/// of bits is member w * 32 + b); true. A set in tree mode gets no call (false); a null
/// set has no words.
template <typename Fn>
inline bool bitSetForEachWord(BitSet* s, Fn&& fn)
{
    if (!s)
        return true;
    if (s->treeMode)
        return false;
    if (s->pagesOn) {
        for (int32_t dw = 0; dw < s->dirUsed; ++dw) {
            for (uint32_t marks = s->dir[dw]; marks; marks &= marks - 1) {
                const int32_t first = (dw * 32 + __builtin_ctz(marks)) * kBitSetPageWords;
                const int32_t end =
                    first + kBitSetPageWords < s->capacity ? first + kBitSetPageWords : s->capacity;
                for (int32_t w = first; w < end; ++w)
                    if (const uint32_t bits = s->words[w])
                        fn(w, bits);
            }
        }
    } else {
        for (int32_t w = s->lowest; w <= s->highest && w < s->capacity; ++w)
            if (const uint32_t bits = s->words[w])
                fn(w, bits);
    }
    return true;
}
/// Clears every bit (touched pages or words only); the arrays keep their capacity.
void bitSetReset(BitSet* set);
/// Set bits of one word.
int bitSetPopCount(uint32_t word);

/// Inspection for tests and statistics.
int32_t bitSetCapacity(const BitSet* set);  // words allocated
int bitSetPageMarked(const BitSet* set, int32_t page);
int bitSetPagesOn(const BitSet* set);
int bitSetTreeMode(const BitSet* set);
int32_t bitSetId(const BitSet* set);

/// A paged array of elemSize-byte elements; pages hold the smallest power of two not
/// below pageHint elements; the directory starts with dirCapacity page slots.
PagedArray* pagedArrayCreate(int32_t elemSize, int32_t pageHint, int32_t dirCapacity, PagedArrayAlloc alloc,
                             const char* file, int line);
/// Address of element i (its page is made on first touch); NULL when memory runs out.
void* pagedArrayAtSlow(PagedArray* array, int64_t i);
inline void* pagedArrayAt(PagedArray* a, int64_t i)
{
    if (a && i >= 0 && a->dir) {
        const int64_t page = i >> a->shift;
        if (page < a->dirCapacity && a->dir[page]) {
            if (page > a->highPage)
                a->highPage = page;
            if (i > a->highIndex)
                a->highIndex = i;
            return static_cast<unsigned char*>(a->dir[page]) + (i & a->mask) * a->elemSize;
        }
    }
    return pagedArrayAtSlow(a, i);
}
/// Address of element i when its page exists, else NULL (nothing is allocated).
void* pagedArrayPeek(const PagedArray* array, int64_t i);
/// The highest element index seen (-1 before any); its page through highPage.
int64_t pagedArrayMaxIndex(const PagedArray* array, int64_t* highPage);
/// Elements per page.
int32_t pagedArrayPageSize(const PagedArray* array);
/// Whether page p has been made.
int pagedArrayHasPage(const PagedArray* array, int64_t page);
/// Gives the pages, the directory and the array back through freeFn.
void pagedArrayFree(PagedArray* array, PagedArrayFreeFn freeFn);
