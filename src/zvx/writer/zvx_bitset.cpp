// Bit sets (word arrays with a page directory, or an ordered tree) and paged arrays.
#include "zvx/writer/zvx_bitset.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>

#include "zvx/format/zvx_pools.h"

namespace {

using ClearStats = BitSetClearStats;

constexpr int32_t kPageWords = kBitSetPageWords;
// Also the number of array words one directory word covers, since it holds 32 page marks of 20
// words each; growTo divides by it in that sense.
constexpr int32_t kPageBits = kPageWords * 32;

// Incremented before use, so ids start at 1 and 0 stays free to mean every set in g_debugId.
int32_t g_nextId = 0;
int32_t g_debugId = 8;  // the filter of the debug statistics

// False leaves *out as it was (variable unset). A variable that is set but empty gives whenEmpty.
// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal; text that is no number reads as
// 0.
bool envNumber(const char* name, int64_t* out, int64_t whenEmpty)
{
    const char* v = std::getenv(name);
    if (!v)
        return false;
    *out = *v ? std::strtoll(v, nullptr, 0) : whenEmpty;
    return true;
}

}  // namespace

namespace {

// A null pool selects the archive allocator. A block must go back through poolGive with the same
// pool, because the pool alone decides which allocator frees it.
void* poolTake(Pool pool, size_t size)
{
    return pool ? PoolAlloc(pool, size) : zvxaMalloc(size, "src/zvx/writer/zvx_bitset", __LINE__);
}

void poolGive(Pool pool, void* block)
{
    if (!block)
        return;
    if (pool)
        PoolFree(pool, block);
    else
        zvxaFree(block, "src/zvx/writer/zvx_bitset", __LINE__);
}

void traceAlloc(const BitSet* s, size_t bytes)
{
    if (!zvxiTraceLevel())
        return;
    FILE* out = zvxiTraceStream() ? zvxiTraceStream() : stderr;
    // The line names the set's creator, so later growth is charged to whoever made the set and not
    // to the add that caused it.
    std::fprintf(out, "%s %8zd %35s %6d\n", s->pool ? PoolName(s->pool) : "zvxa pool",
                 static_cast<ssize_t>(bytes), s->file, s->line);
}

// A word array of the new capacity with the old words copied and the rest zero.
uint32_t* regrow(BitSet* s, uint32_t* old, int32_t oldCount, int32_t count)
{
    const size_t bytes = static_cast<size_t>(count) * sizeof(uint32_t);
    auto* fresh = static_cast<uint32_t*>(poolTake(s->pool, bytes));
    if (!fresh)
        return nullptr;
    // The pool hands out cleared blocks (clearing again would touch every page of a
    // block still as the system gave it).
    traceAlloc(s, bytes);
    if (old) {
        std::memcpy(fresh, old, static_cast<size_t>(oldCount) * sizeof(uint32_t));
        poolGive(s->pool, old);
    }
    return fresh;
}

bool growTo(BitSet* s, int32_t word);

// Room for `word`; the common case (already room) stays out of the growing code's way.
inline bool grow(BitSet* s, int32_t word) { return word < s->capacity || growTo(s, word); }

// Multiplies the capacity by growth until it exceeds word, so adding ever higher bits copies the
// array only a logarithmic number of times. In an empty set, word 20000 takes the capacity from
// 16384 to 29491 (16384 x 1.8, cut to a whole number). The product is kept in 64 bits so that the
// limit below is tested before it is narrowed.
__attribute__((noinline)) bool growTo(BitSet* s, int32_t word)
{
    int64_t cap = s->capacity ? s->capacity : s->initialCapacity;
    while (cap <= word)
        cap = static_cast<int64_t>(static_cast<float>(cap) * s->growth);
    if (cap > INT_MAX / 2)
        return false;
    auto newCap = static_cast<int32_t>(cap);
    uint32_t* w = regrow(s, s->words, s->capacity, newCap);
    if (!w)
        return false;
    if (s->pagesOn) {
        // One directory word per 640 array words, plus one for the remainder: 16384 words give
        // 16384 / 640 + 1 = 26. The last array word, 16383, lies in page 819, whose mark is in
        // directory word 25.
        const int32_t dirCap = newCap / kPageBits + 1;
        uint32_t* d = regrow(s, s->dir, s->dirCapacity, dirCap);
        if (!d) {
            poolGive(s->pool, w);
            return false;
        }
        s->dir = d;
        s->dirCapacity = dirCap;
    }
    s->words = w;
    // Capacity changes after the words and the directory both have room: bitSetMarkWord indexes
    // the directory without a check and relies on every word below capacity having its mark there.
    s->capacity = newCap;
    return true;
}

// The filter starts at 8, so switching debugging on by itself reports only the set with id 8; a
// filter of 0 reports every set whose debug level is not 0.
bool debugged(const BitSet* s) { return s->debugLevel && (g_debugId == 0 || g_debugId == s->id); }

void printStats(const BitSet* s, const ClearStats& st, bool totals)
{
    // The divisors fall back to 1 when there were no clears or there is no capacity (a tree set
    // has none), so the averages never divide by zero.
    const double clears = st.clears ? static_cast<double>(st.clears) : 1.0;
    const double capBits = static_cast<double>(s->capacity) * 32.0;
    const double capWords = s->capacity ? s->capacity : 1;
    // Words the whole directory could mark, which is a little more than the capacity: 26 directory
    // words stand for 26 * 32 * 20 = 16640 words.
    const double pageWords = s->dirCapacity ? static_cast<double>(s->dirCapacity) * 32 * kPageWords : 1;
    // minBits starts at INT64_MAX and means nothing until a clear has lowered it.
    const int minB = st.clears ? static_cast<int>(st.minBits) : 0;
    const int maxB = static_cast<int>(st.maxBits);
    if (!totals) {
        std::printf("Set %d stats: %d clears, avg %.2fK words/clear\n", s->id, static_cast<int>(st.clears),
                    st.wordsRead / clears / 1000.0);
        std::printf("    Avg %.1f bits set per %d (%.4f%%)", st.bits / clears, static_cast<int>(capBits),
                    capBits ? st.bits / clears * 100.0 / capBits : 0.0);
        std::printf(", min %d max %d (%.4f%%)\n", minB, maxB, capBits ? maxB * 100.0 / capBits : 0.0);
        std::printf("    Avg %.1f array words set per %d (%.4f%%)", st.nonZeroWords / clears,
                    static_cast<int>(capWords), st.nonZeroWords / clears * 100.0 / capWords);
        std::printf(", min %d max %d (%.4f%%)\n", minB, maxB, maxB * 100.0 / capWords);
        std::printf("    Avg %.2f page words set per %d (%.4f%%)", st.nonZeroPages * kPageWords / clears,
                    static_cast<int>(pageWords), st.nonZeroPages * kPageWords / clears * 100.0 / pageWords);
        std::printf(", min %d max %d (%.4f%%)\n", minB, maxB, maxB * 100.0 / pageWords);
    } else {
        // The total report spreads the words read over adds, removes and clears together, while
        // the period report above divides by clears alone.
        const double ops = st.adds + st.removes + static_cast<double>(st.clears);
        std::printf("Set %d total %d clears, avg %.2fK words per add/iterate/clear\n", s->id,
                    static_cast<int>(st.clears), ops ? st.wordsRead / ops / 1000.0 : 0.0);
        std::printf("    Avg %.1f set bits set per %d (%.4f%%)", st.bits / clears, static_cast<int>(capBits),
                    capBits ? st.bits / clears * 100.0 / capBits : 0.0);
        std::printf(", min %d max %d (%.4f%%)\n", minB, maxB, capBits ? maxB * 100.0 / capBits : 0.0);
        std::printf("    Avg %.1f page words set per %d (%.4f%%)", st.nonZeroPages * kPageWords / clears,
                    static_cast<int>(pageWords), st.nonZeroPages * kPageWords / clears * 100.0 / pageWords);
        std::printf(", min %d max %d (%.4f%%)\n", minB, maxB, maxB * 100.0 / pageWords);
    }
}

// Books one clear in the current period and prints whatever report is now due. Reports fold the
// period into total and start a new one, so a clear is counted in period or in total, never in
// both.
void afterClear(BitSet* s, int64_t bits, int64_t wordsRead, int64_t nonZeroWords, int64_t pages)
{
    ClearStats& p = s->period;
    ++p.clears;
    p.bits += static_cast<double>(bits);
    p.minBits = bits < p.minBits ? bits : p.minBits;
    p.maxBits = bits > p.maxBits ? bits : p.maxBits;
    p.wordsRead += static_cast<double>(wordsRead);
    p.nonZeroWords += static_cast<double>(nonZeroWords);
    p.nonZeroPages += static_cast<double>(pages);
    if (s->debugLevel > 1) {
        const double capBits = s->capacity ? s->capacity * 32.0 : 1.0;
        const double cap = s->capacity ? s->capacity : 1.0;
        std::printf("bitSetReset, set %d bit of %d, %.4f %%\n", static_cast<int>(bits),
                    static_cast<int>(capBits), bits * 100.0 / capBits);
        std::printf("bitSetReset, array %d non-zero words of %d, %.4f %%\n", static_cast<int>(nonZeroWords),
                    s->capacity, nonZeroWords * 100.0 / cap);
        std::printf("        array: read words %d of %d, %.4f%%\n", static_cast<int>(wordsRead), s->capacity,
                    wordsRead * 100.0 / cap);
        std::printf("        page: %d non-zero words of %d, %.4f%%\n", static_cast<int>(pages * kPageWords),
                    s->capacity, pages * kPageWords * 100.0 / cap);
        std::printf("        page: read words %.1g of %.1g, %.1f%%\n", static_cast<double>(wordsRead), cap,
                    wordsRead * 100.0 / cap);
    }
    // Taken before any fold below; afterwards the period is empty and this sum would need the new
    // total.
    const int64_t clears = s->total.clears + p.clears;
    // The first report comes once, after initCount clears. Zeroing initCount closes this branch
    // for good and opens the end-count check, and the return leaves the other reports to later
    // clears.
    if (s->initCount && p.clears >= s->initCount) {
        std::printf("Initial ");
        printStats(s, p, false);
        s->initCount = 0;
        s->total.fold(p);
        p = ClearStats{};
        return;
    }
    if (s->statCount && p.clears >= s->statCount) {
        printStats(s, p, false);
        s->total.fold(p);
        p = ClearStats{};
    }
    if (s->endCount && !s->initCount) {
        // Progress is printed at one percent and at the end: with an end count of 1000000, at
        // clears 10000 and 1000000. The fold brings total up to date for the final report.
        if (clears == s->endCount / 100 || clears == s->endCount) {
            s->total.fold(p);
            p = ClearStats{};
            std::printf("%.0f%% done\n", clears * 100.0 / static_cast<double>(s->endCount));
        }
        if (clears >= s->endCount) {
            std::printf("Debug exit\n");
            printStats(s, s->total, true);
            std::fflush(stdout);
            std::exit(0);
        }
    }
}

void readDebugSwitches(BitSet* s, int flags)
{
    int64_t v = 0;
    if (flags & BITSET_DEBUG)
        s->debugLevel = 1;
    // The environment is read after the flag and wins over it: a value of 0 switches off debugging
    // that the creator asked for.
    if (envNumber("QZT_BITSET_DEBUG", &v, 1))
        s->debugLevel = static_cast<int>(v);
    // The filter belongs to the process, not to this set, and has to be read before debugged() is
    // asked below. An empty variable gives 0, which selects every set.
    if (envNumber("QZT_BITSET_DEBUG_ID", &v, 0)) {
        g_debugId = static_cast<int32_t>(v);
        std::printf("bitSet: debug id %d\n", g_debugId);
    }
    if (!debugged(s))
        return;
    std::printf("bitSet %d: debug enabled\n", s->id);
    s->initCount = 2;
    if (envNumber("QZT_BITSET_INIT_COUNT", &v, 2)) {
        s->initCount = v;
        std::printf("bitSet %d: setting debug init at clear count %d\n", s->id, static_cast<int>(v));
    }
    if (envNumber("QZT_BITSET_END_COUNT", &v, 1000000)) {
        s->endCount = v;
        std::printf("bitSet %d: setting debug exit at clear count %d\n", s->id, static_cast<int>(v));
    }
    s->statCount = 10000;
    if (envNumber("QZT_BITSET_STAT_COUNT", &v, 10000)) {
        s->statCount = v;
        std::printf("bitSet %d: setting debug stat count at clear count %d\n", s->id, static_cast<int>(v));
    }
}

}  // namespace

BitSet* bitSet(Pool pool, int flags, const char* file, int line)
{
    void* mem = poolTake(pool, sizeof(BitSet));
    if (!mem)
        return nullptr;
    // Placement new runs the member initialisers and constructs the std::set, which a cleared
    // block alone would not do. The word arrays are not made here; growTo makes them when a bit
    // first needs room.
    auto* s = new (mem) BitSet;
    // The id must be set before readDebugSwitches, which compares it with the filter.
    s->id = ++g_nextId;
    s->pool = pool;
    // Only the pointer is kept, so the caller's text must outlive the set; a string literal such
    // as __FILE__ does.
    s->file = file ? file : "";
    s->line = line;
    readDebugSwitches(s, flags);
    if ((flags & BITSET_NO_PAGES) || std::getenv("QZT_BITSET_NO_PAGES")) {
        s->pagesOn = 0;
        if (std::getenv("QZT_BITSET_NO_PAGES"))
            std::printf("bitSet %d: pages disabled by env var\n", s->id);
    }
    if ((flags & BITSET_TREE) || std::getenv("QZT_BITSET_USE_RBTREE")) {
        if (std::getenv("QZT_BITSET_USE_RBTREE"))
            std::printf("bitSet %d: rbtree enabled by env var\n", s->id);
        // Tree mode is decided after the page switch and overrides it: the members live in the
        // ordered tree, and words and directory stay unallocated.
        s->treeMode = 1;
        s->arrayMode = 0;
        s->pagesOn = 0;
    }
    return s;
}

void bitSetFree(BitSet* s)
{
    if (!s)
        return;
    // The pool is saved first because the destructor ends the object that holds it. The destructor
    // frees the tree's nodes, which do not come from the pool.
    Pool pool = s->pool;
    poolGive(pool, s->words);
    poolGive(pool, s->dir);
    s->~BitSet();
    poolGive(pool, s);
}

void bitSetAddSlow(BitSet* s, int32_t i)
{
    if (!s || i < 0)
        return;
    if (!s->debugLevel && !s->treeMode && (i >> 5) < s->capacity &&
        ((s->words[i >> 5] >> (i & 31)) & 1u) != 0)
        return;
    // Repeated adds of a member are counted as well: the shortcut above and the one in bitSetAdd
    // both step aside while debugging is on.
    if (s->debugLevel)
        s->period.adds += 1;
    if (s->treeMode) {
        s->tree.insert(i);
        return;
    }
    // Bit 1000 is bit 8 of word 31 (31 * 32 = 992), and word 31 belongs to page 1.
    const int32_t w = i / 32;
    if (!grow(s, w))
        return;
    bitSetMarkWord(s, w, 1u << (i % 32));
}

void bitSetRemove(BitSet* s, int32_t i)
{
    if (!s || i < 0)
        return;
    if (s->debugLevel)
        s->period.removes += 1;
    if (s->treeMode) {
        s->tree.erase(i);
        return;
    }
    const int32_t w = i / 32;
    // A word past the capacity cannot hold a member, so nothing grows. Bounds and page mark may
    // stay too wide, which costs a later walk a few empty words but no wrong result.
    if (w < s->capacity)
        s->words[w] &= ~(1u << (i % 32));
}

int bitSetTest(BitSet* s, int32_t i)
{
    if (!s || i < 0)
        return 0;
    if (s->treeMode)
        return s->tree.count(i) ? 1 : 0;
    const int32_t w = i / 32;
    // Testing past the capacity makes room for the word and then reads its zero. No page is marked
    // and no bound moves, so a later walk does not visit it.
    if (!grow(s, w))
        return 0;
    return (s->words[w] >> (i % 32)) & 1u;
}

int bitSetIterate(BitSet* s, void* user, void (*fn)(void*, int32_t))
{
    if (!s || !fn)
        return 0;
    return bitSetForEach(s, [user, fn](int32_t i) { fn(user, i); });
}

void bitSetReset(BitSet* s)
{
    if (!s)
        return;
    if (s->treeMode) {
        const auto n = static_cast<int64_t>(s->tree.size());
        s->tree.clear();
        if (debugged(s))
            afterClear(s, n, 0, 0, 0);
        return;
    }
    // The counting below runs only for a reported set; otherwise a clear does nothing but store
    // zeros.
    const bool dbg = debugged(s);
    int64_t bits = 0, read = 0, nonZero = 0, pages = 0;
    if (s->pagesOn) {
        for (int32_t dw = 0; dw < s->dirUsed; ++dw) {
            uint32_t marks = s->dir[dw];
            while (marks) {
                const int b = __builtin_ctz(marks);
                marks &= marks - 1;
                // Directory word 1, bit 3 is page 35, which starts at array word 700.
                const int32_t first = (dw * 32 + b) * kPageWords;
                ++pages;
                // The last page can reach past the array: with 16384 words, page 819 starts at
                // 16380 and only its first four words exist.
                for (int32_t k = 0; k < kPageWords && first + k < s->capacity; ++k) {
                    uint32_t& w = s->words[first + k];
                    if (dbg) {
                        ++read;
                        if (w) {
                            ++nonZero;
                            bits += bitSetPopCount(w);
                        }
                    }
                    w = 0;
                }
            }
            // Marks may go only together with the words they cover: bitSetMarkWord takes a
            // non-zero word as already marked, so a word left non-zero here would escape later
            // walks and clears.
            s->dir[dw] = 0;
        }
        s->dirUsed = 0;
    } else {
        // Without a directory the bounds are the only record of what was touched, so everything
        // between the lowest and highest word is cleared, gaps included.
        for (int32_t w = s->lowest; w <= s->highest && w < s->capacity; ++w) {
            if (dbg) {
                ++read;
                if (s->words[w]) {
                    ++nonZero;
                    bits += bitSetPopCount(s->words[w]);
                }
            }
            s->words[w] = 0;
        }
    }
    // An empty range, lowest above highest: the walk without pages then visits nothing, and the
    // next add sets both bounds.
    s->lowest = INT_MAX;
    s->highest = -1;
    if (dbg)
        afterClear(s, bits, read, nonZero, pages);
}

int bitSetPopCount(uint32_t word) { return __builtin_popcount(word); }

int32_t bitSetCapacity(const BitSet* s) { return s ? s->capacity : 0; }

int bitSetPageMarked(const BitSet* s, int32_t page)
{
    if (!s || !s->pagesOn || page < 0 || page / 32 >= s->dirCapacity)
        return 0;
    return (s->dir[page / 32] >> (page % 32)) & 1u;
}

int bitSetPagesOn(const BitSet* s) { return s ? s->pagesOn : 0; }

int bitSetTreeMode(const BitSet* s) { return s ? s->treeMode : 0; }

int32_t bitSetId(const BitSet* s) { return s ? s->id : 0; }

// ---------------------------------------------------------------------------------------
// Paged arrays.
// ---------------------------------------------------------------------------------------

PagedArray* pagedArrayCreate(int32_t elemSize, int32_t pageHint, int32_t dirCapacity, PagedArrayAlloc alloc,
                             const char* file, int line)
{
    if (!alloc || elemSize <= 0)
        return nullptr;
    auto* a = static_cast<PagedArray*>(alloc(sizeof(PagedArray), file, line));
    if (!a)
        return nullptr;
    int32_t shift = 0;
    // A hint of 100 gives shift 7 and 128 elements per page; a hint of 1 or less gives one element
    // per page. The stop at 30 keeps 1 << shift within int32_t.
    while ((int64_t{1} << shift) < pageHint && shift < 30)
        ++shift;
    a->elemSize = elemSize;
    a->shift = shift;
    a->perPage = 1 << shift;
    a->mask = a->perPage - 1;
    a->dir = nullptr;
    a->dirCapacity = dirCapacity > 0 ? dirCapacity : 1;
    a->alloc = alloc;
    a->file = file;
    a->line = line;
    a->highIndex = -1;
    a->highPage = -1;
    a->retired = nullptr;
    return a;
}

void* pagedArrayAtSlow(PagedArray* a, int64_t i)
{
    if (!a || i < 0)
        return nullptr;
    // With 128 elements per page, index 300 is page 2, slot 44.
    const int64_t page = i >> a->shift;
    if (page > a->highPage)
        a->highPage = page;
    if (i > a->highIndex)
        a->highIndex = i;
    if (!a->dir || page >= a->dirCapacity) {
        int64_t cap = a->dirCapacity;
        // Doubling from the present size: a directory of 1 slot asked for page 5 grows to 8. The
        // added slots read as pages not yet made because the hook returns zeroed memory.
        while (cap <= page)
            cap *= 2;
        auto** d = static_cast<void**>(a->alloc(static_cast<size_t>(cap) * sizeof(void*), a->file, a->line));
        if (!d)
            return nullptr;
        if (a->dir) {
            std::memcpy(d, a->dir, static_cast<size_t>(a->dirCapacity) * sizeof(void*));
            // A paged array frees nothing while it lives: the old directory joins the
            // retired list (linked through its first slot) until pagedArrayFree.
            a->dir[0] = a->retired;
            a->retired = a->dir;
        }
        a->dir = d;
        a->dirCapacity = cap;
    }
    // A page is made once and never moved, so element addresses stay valid until pagedArrayFree,
    // even when the directory is replaced.
    if (!a->dir[page]) {
        a->dir[page] =
            a->alloc(static_cast<size_t>(a->perPage) * static_cast<size_t>(a->elemSize), a->file, a->line);
        if (!a->dir[page])
            return nullptr;
    }
    return static_cast<unsigned char*>(a->dir[page]) + (i & a->mask) * a->elemSize;
}

void* pagedArrayPeek(const PagedArray* a, int64_t i)
{
    // Peeking leaves the high marks alone, unlike pagedArrayAt, so looking for an element does not
    // count it as seen.
    if (!a || i < 0 || !a->dir)
        return nullptr;
    const int64_t page = i >> a->shift;
    if (page >= a->dirCapacity || !a->dir[page])
        return nullptr;
    return static_cast<unsigned char*>(a->dir[page]) + (i & a->mask) * a->elemSize;
}

int64_t pagedArrayMaxIndex(const PagedArray* a, int64_t* highPage)
{
    if (!a)
        return -1;
    if (highPage)
        *highPage = a->highPage;
    return a->highIndex;
}

int32_t pagedArrayPageSize(const PagedArray* a) { return a ? a->perPage : 0; }

int pagedArrayHasPage(const PagedArray* a, int64_t page)
{
    return a && a->dir && page >= 0 && page < a->dirCapacity && a->dir[page] ? 1 : 0;
}

void pagedArrayFree(PagedArray* a, PagedArrayFreeFn freeFn)
{
    if (!a || !freeFn)
        return;
    if (a->dir) {
        // Pages are freed through the current directory alone. The retired directories hold older
        // copies of the same page addresses, so below only their own blocks are freed.
        for (int64_t p = 0; p < a->dirCapacity; ++p)
            if (a->dir[p])
                freeFn(a->dir[p], a->file, a->line);
        freeFn(a->dir, a->file, a->line);
    }
    for (void* r = a->retired; r;) {
        // The link sits in the block itself and must be read before the block is freed.
        void* next = static_cast<void**>(r)[0];
        freeFn(r, a->file, a->line);
        r = next;
    }
    freeFn(a, a->file, a->line);
}
