// The archive's recording of net runs: net change records, the map of net stretches, and
// the lean loop that takes the usual records of a run.
#include "zvx/writer/zvx_warchive.h"

#include <cstring>

#include "zvx/format/zvx_archive.h"
#include "zvx/format/zvx_dyn.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_warchive_internal.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;
using namespace zvxarch;

namespace {

constexpr const char* kSrc = "src/zvx/writer/zvx_warchive_nets";

// Strength classes of the four net formats (7 to 10), and whether a net record passes the
// size check of the archive recording (its size is -1).
struct NetFormats {
    unsigned char cls[4];
    bool recorded;
    NetFormats()
    {
        for (int f = 7; f <= 10; ++f)
            cls[f - 7] = static_cast<unsigned char>(zvxNetStrengthClass(zvxNetFormatByte(f)));
        constexpr int k = ZVX_ARCH_KIND_NET;
        recorded = g_kindSizes.variable[k] || g_kindSizes.size[k] == -1 || g_kindSizes.plane[k] == -1;
    }
};
const NetFormats g_netFormats;

// A net cell's new strength class idx, added to the class mask of each of the L levels
// (level l's mask is the 16 bits at 2 + 2l; three levels in one go).
inline void setNetClass(unsigned char* c, int idx, int L)
{
    c[0] = static_cast<unsigned char>(idx);
    if (L == 3) {
        const uint64_t m = uint64_t{0x000100010001} << idx;
        uint32_t lo;
        uint16_t hi;
        std::memcpy(&lo, c + 2, 4);
        std::memcpy(&hi, c + 6, 2);
        lo |= static_cast<uint32_t>(m);
        hi = static_cast<uint16_t>(hi | (m >> 32));
        std::memcpy(c + 2, &lo, 4);
        std::memcpy(c + 6, &hi, 2);
        return;
    }
    for (int l = 0; l < L; ++l) {
        unsigned char* lv = c + 2 + 2 * l;
        store<uint16_t>(lv, static_cast<uint16_t>(load<uint16_t>(lv) | (1u << idx)));
    }
}

inline void recordNetChange(ZvxWrtChannel* data, ZvxArchChannel* a, ZvxArchFile* file, int32_t an, int format,
                            int bytes)
{
    const auto byte = static_cast<unsigned char>(format);
    // Debug targets and groups take the general path, which knows them.
    if (g_targets.archive >= 0 || a->nextGroup > 0 || an <= 0) {
        zvxiArchRecordBufEvent(data, an, &byte, -1, 0, bytes);
        return;
    }
    ZvxArchEntry* e = entryInTable(a->entries ? a->entries : file->entries, data, an);
    if (!e)
        return;
    if (e->kind != ZVX_ARCH_KIND_NET || ((e->flags & ZVX_ARCH_DEFERRED) && e->cell < 0)) {
        // Another kind, or a cell still to make: the general path (finding the entry
        // again changes nothing).
        zvxiArchRecordBufEvent(data, an, &byte, -1, 0, bytes);
        return;
    }
    constexpr int kNet = ZVX_ARCH_KIND_NET;
    if (!(g_netFormats.recorded || (e->flags & ZVX_ARCH_ANY_SIZE)))
        return;
    addStampedToSummaries(data, a, file, e, an);
    countEventIn(file, data, a, an, kNet, bytes);
    unsigned char* p = cellIn(a, e);
    if (!p)
        return;
    const int idx = format >= 7 && format <= 10 ? g_netFormats.cls[format - 7] : zvxNetStrengthClass(0);
    setNetClass(p, idx, a->levels);
}

// Per net opcode (89 to 112): format, whether the AN is relative, and its bytes.
struct NetOp {
    unsigned char format, relative, width;
};
struct NetOps {
    NetOp op[ZVX_OP_NET_LAST - ZVX_OP_NET + 1];
    constexpr NetOps() : op{}
    {
        for (int k = 0; k <= ZVX_OP_NET_LAST - ZVX_OP_NET; ++k)
            op[k] = {static_cast<unsigned char>(7 + k / 6), static_cast<unsigned char>((k % 6) >= 3),
                     static_cast<unsigned char>(zvxArchiveWidthBytes(k % 3))};
    }
};
constexpr NetOps g_netOps;

}  // namespace

void zvxiArchRecordNetChange(ZvxWrtChannel* data, ZvxArchChannel* a, ZvxArchFile* file, int32_t an,
                             int format, int bytes)
{
    recordNetChange(data, a, file, an, format, bytes);
}

namespace {

// The AN of net record p (opcode op) after the AN `prev`.
inline int32_t netRecordAN(const NetOp& op, const unsigned char* p, int32_t prev)
{
    if (!op.relative) {
        uint32_t v = 0;
        for (int i = 1; i <= op.width; ++i)
            v = (v << 8) | p[i];
        return static_cast<int32_t>(v);
    }
    int32_t d;
    if (op.width == 1)
        d = static_cast<int8_t>(p[1]);
    else if (op.width == 2)
        d = static_cast<int16_t>((p[1] << 8) | p[2]);
    else
        d = static_cast<int32_t>((uint32_t{p[1]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 8) |
                                 p[4]);
    return static_cast<int32_t>(static_cast<uint32_t>(prev) + static_cast<uint32_t>(d));
}

__attribute__((noinline)) void addStampedSlow(ZvxWrtChannel* data, Stamp* stamp, int32_t an, uint32_t epoch,
                                              bool own)
{
    addStamped(data, stamp, an, epoch, own);
}

__attribute__((noinline)) void recordNetChangeSlow(ZvxWrtChannel* data, ZvxArchChannel* a, ZvxArchFile* file,
                                                   int32_t an, int format, int bytes)
{
    recordNetChange(data, a, file, an, format, bytes);
}

// The longest stretch of the entry page that starts at index `start` (its entries at
// base) of net entries first used by channel `own` whose cells go in step with their
// numbers; count 0: none.
ZvxArchStretch findStretch(const ZvxArchEntry* base, int64_t start, int64_t perPage, int32_t own,
                           uint32_t gen)
{
    ZvxArchStretch best{0, 0, 0, gen};
    auto fits = [&](int64_t i) {
        const ZvxArchEntry& e = base[i];
        return start + i > 0 && e.kind == ZVX_ARCH_KIND_NET && e.channel == own && e.cell >= 0;
    };
    for (int64_t i = 0; i < perPage;) {
        if (!fits(i)) {
            ++i;
            continue;
        }
        const int64_t offset = int64_t{base[i].cell} - (start + i);
        int64_t j = i + 1;
        while (j < perPage && fits(j) && int64_t{base[j].cell} - (start + j) == offset)
            ++j;
        if (j - i > best.count)
            best = {static_cast<int32_t>(start + i), static_cast<int32_t>(j - i),
                    static_cast<int32_t>(offset), gen};
        i = j;
    }
    return best;
}

}  // namespace

namespace zvxarch {

ZvxArchStretch pageStretch(ZvxArchChannel* a, const PagedArray* t, int64_t page, const ZvxArchEntry* base,
                           int32_t own)
{
    const uint32_t gen = g_entryGeneration.load(std::memory_order_relaxed);
    if (a->stretchTable != t) {
        zvxaFree(a->stretches, kSrc, __LINE__);
        a->stretches = nullptr;
        a->stretchPages = 0;
        a->stretchTable = t;
    }
    if (page >= a->stretchPages) {
        const int64_t pages = page + 1 > 2 * a->stretchPages ? page + 1 : 2 * a->stretchPages;
        auto* m = static_cast<ZvxArchStretch*>(
            zvxaMalloc(static_cast<size_t>(pages) * sizeof(ZvxArchStretch), kSrc, __LINE__));
        if (!m)
            return {0, 0, 0, 0};
        std::memset(m, 0, static_cast<size_t>(pages) * sizeof(ZvxArchStretch));
        if (a->stretches)
            std::memcpy(m, a->stretches, static_cast<size_t>(a->stretchPages) * sizeof(ZvxArchStretch));
        zvxaFree(a->stretches, kSrc, __LINE__);
        a->stretches = m;
        a->stretchPages = pages;
    }
    ZvxArchStretch& s = a->stretches[page];
    if (s.gen != gen)
        s = findStretch(base, page << t->shift, t->perPage, own, gen);
    return s;
}

}  // namespace zvxarch

namespace {

// What the lean loop of zvxiArchRecordNetRun holds: the pages at hand of the entry and
// cell tables (their masks and first indices; the stamps' page is the entries' one), the first summary's pending set, the
// run's constants, and what it moves on.
struct LeanRun {
    int64_t eMask, eStart;
    ZvxArchEntry* eBase;
    Stamp* sBase;            // the stamps of the entries' page
    ZvxArchStretch stretch;  // of the entries' page
    int64_t cMask, cStart;
    unsigned char* cBase;
    BitSet* first;
    uint32_t epoch;
    int32_t own;
    int32_t cur, highest;
    int64_t eHigh, cHigh;
    int64_t events, bytes;
    // Every summary's pending set (up to three of them; more: none taken).
    int32_t summaries;
    BitSet* sets[3];
};

// The first summary's pending set, or NULL without summaries.
inline BitSet* firstPending(const ZvxWrtChannel* data)
{
    const ZvxRecvPart* rp = data->recv;
    return rp && rp->summaryCount >= 1 ? static_cast<BitSet*>(rp->summaries[0]->pendingBits) : nullptr;
}

// The summaries' pending sets into r (none when there are more than it holds).
inline void summarySets(const ZvxWrtChannel* data, LeanRun& r)
{
    const ZvxRecvPart* rp = data->recv;
    const int n = rp ? rp->summaryCount : 0;
    r.summaries = n <= 3 ? n : 0;
    for (int i = 0; i < r.summaries; ++i)
        r.sets[i] = static_cast<BitSet*>(rp->summaries[i]->pendingBits);
}

// addStamped's case of an entry whose set was emptied in the first summary only (the
// usual case after a strobe of the finest summary): the one addition, inline, into
// first; false (nothing done) for anything else.
inline bool stampInFirst(BitSet* first, Stamp* stamp, uint32_t epoch, int32_t an)
{
    if (!sameHighEpoch(*stamp, epoch) || !bitSetAddPlain(first, an))
        return false;
    *stamp = static_cast<Stamp>(epoch);
    return true;
}

// Per opcode byte, what the lean loop needs of a net record: its bytes (0: no net record)
// with kShortRelative added when its number is a one-byte distance, and what setNetClass
// does to a cell of three levels for its format, on a little-endian machine: the cell's
// eight bytes read as one word take the class in their low byte and the class mask bits
// of the three levels (cellBits; its second byte is zero, as the cell's stays).
// usualBits is cellBits for the opcodes of the usual record (a one-byte distance) and 0
// for every other byte, so that one load both tells the usual record and holds what its
// cell takes (no cell's bits are 0: each sets a class bit); wideBits the same for a
// distance of two bytes.
constexpr unsigned char kShortRelative = 8;
struct LeanOps {
    unsigned char meta[256];
    unsigned char cls[256];
    uint64_t cellBits[256];
    uint64_t usualBits[256];
    uint64_t wideBits[256];
    LeanOps() : meta{}, cls{}, cellBits{}, usualBits{}, wideBits{}
    {
        for (int k = 0; k <= ZVX_OP_NET_LAST - ZVX_OP_NET; ++k) {
            const NetOp& n = g_netOps.op[k];
            const int code = ZVX_OP_NET + k;
            meta[code] =
                static_cast<unsigned char>((1 + n.width) | (n.relative && n.width == 1 ? kShortRelative : 0));
            cls[code] = g_netFormats.cls[n.format - 7];
            cellBits[code] = ((uint64_t{0x000100010001} << cls[code]) << 16) | cls[code];
            if (n.relative && n.width == 1)
                usualBits[code] = cellBits[code];
            if (n.relative && n.width == 2)
                wideBits[code] = cellBits[code];
        }
    }
};
const LeanOps g_leanOps;

// The first four bytes of an entry (kind, flags, channel) with the flags masked out, as
// the lean loop compares them: a net entry first used by channel `own`.
inline uint32_t entryHead(const ZvxArchEntry& e)
{
    uint32_t h;
    std::memcpy(&h, &e, sizeof h);
    ZvxArchEntry m{};
    m.kind = -1;
    m.channel = -1;
    uint32_t mask;
    std::memcpy(&mask, &m, sizeof mask);
    return h & mask;
}
inline uint32_t netEntryHead(int32_t own)
{
    ZvxArchEntry e{};
    e.kind = ZVX_ARCH_KIND_NET;
    e.channel = static_cast<int16_t>(own);
    return entryHead(e);
}

// bitSetMarkWord for a word of no bit yet, out of the lean loop's way.
__attribute__((noinline)) void markFirstBit(BitSet* s, int32_t w, uint32_t bit) { bitSetMarkWord(s, w, bit); }

// v with bit b & 31 set, in one instruction where the compiler would take three.
__attribute__((always_inline)) inline uint32_t setBit(uint32_t v, uint32_t b)
{
#if defined(__x86_64__) || defined(__i386__)
    asm("btsl %1, %0" : "+r"(v) : "r"(b) : "cc");
    return v;
#else
    return v | 1u << (b & 31);
#endif
}

// What the loop of usualRecords reads: the stamps and cells of the stretch's ANs from
// `base` on (a multiple of 32) and how many of them it takes, the words of the first
// summary's set from base's (so that an AN's distance from base tells its word and bit)
// and the set, the epoch, and every summary's set with the words all of them have (see
// leanNetRunOf).
struct UsualRun {
    Stamp* stamps;
    unsigned char* cells;
    uint64_t count;
    uint32_t* words;
    BitSet* first;
    int32_t base;
    uint32_t epoch;
    // The last AN, and the highest usualRecords took, as distances from base; the records
    // it took of two-byte distances.
    int64_t rel, maxRel;
    int64_t wide;
    const LeanRun* sets;
    int32_t allWords;
};

// usualRecords' step for the AN at distance `at` whose word of the first set has no bit
// yet: its bit, with the set's bookkeeping, unless its stamp says it is there (which it
// cannot be then; the test keeps the steps those of the loop in zvxiArchRecordNetRun).
__attribute__((noinline)) void firstBitOf(const UsualRun& u, uint32_t at)
{
    if (u.stamps[at] != u.epoch)
        markFirstBit(u.first, (u.base >> 5) + static_cast<int32_t>(at >> 5), 1u << (at & 31));
}

// usualRecords' step for the AN at distance `at` stamped before a reset of a coarser
// summary (addStamped's other case): every summary's set takes it, when all are plain
// words with room for it; false (nothing done) otherwise.
__attribute__((noinline)) bool everySetTakes(const UsualRun& u, uint32_t at)
{
    const int32_t w = (u.base >> 5) + static_cast<int32_t>(at >> 5);
    if (w >= u.allWords)
        return false;
    const uint32_t bit = 1u << (at & 31);
    for (int i = 0; i < u.sets->summaries; ++i)
        if (!(u.sets->sets[i]->words[w] & bit))
            bitSetMarkWord(u.sets->sets[i], w, bit);
    return true;
}

// Whether a stamp has the epoch's high half: on a little-endian machine with stamps of
// two bytes and halves of one, a compare of its second byte with epochHigh (the epoch's
// high half).
__attribute__((always_inline)) inline bool sameHighAs(const Stamp* stamp, uint32_t epoch,
                                                      unsigned char epochHigh)
{
    if constexpr (std::endian::native == std::endian::little && sizeof(Stamp) == 2 && kEpochLowBits == 8)
        return reinterpret_cast<const unsigned char*>(stamp)[1] == epochHigh;
    else
        return sameHighEpoch(*stamp, epoch);
}

// The cell of a net of three levels (eight bytes) taking the class and class mask bits
// of `bits` (a cellBits entry).
__attribute__((always_inline)) inline void putCellBits(unsigned char* c, uint64_t bits)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v;
        std::memcpy(&v, c, 8);
        v = (v & ~uint64_t{0xff}) | bits;
        std::memcpy(c, &v, 8);
    } else {
        setNetClass(c, static_cast<unsigned char>(bits), 3);
    }
}

// The records from p (below limit) on while each is the usual one of leanNetRunOf's first
// branch: a distance from the last AN (u.rel, from u.base) to an AN of the range that is
// pending in every summary already, missing from the first summary's set only, or stamped
// before a reset of another summary that every set takes inline (kFirst; without it,
// pending in every summary). u.rel, u.maxRel (the highest taken) and u.wide move on; the
// first record that is anything else is left, untouched. A function of its own, so that
// the few values the loop reads stay in registers, with the one-byte distance first.
template <bool kFirst>
__attribute__((noinline)) const unsigned char* usualRecords(UsualRun& u, const unsigned char* p,
                                                            const unsigned char* limit)
{
    Stamp* const stamps = u.stamps;
    unsigned char* const cells = u.cells;
    uint32_t* const words = u.words;
    const uint32_t epoch = u.epoch;
    const auto epochHigh = static_cast<unsigned char>(epoch >> kEpochLowBits);
    int64_t rel = u.rel, maxRel = u.maxRel;
    // The steps of a record to the AN at distance rel whose cell takes `bits`; false
    // (nothing done) when the record is not one this loop takes.
    auto take = [&](uint64_t bits) __attribute__((always_inline))
    {
        // (The count read where it lies: a compare's operand, not one more register.)
        if (__builtin_expect(static_cast<uint64_t>(rel) >= u.count, 0))
            return false;
        const auto at = static_cast<uint32_t>(rel);
        if constexpr (kFirst) {
            // Every record whose stamp has the epoch's high half (stampInFirst's case) puts
            // its bit into its word of the first set and the epoch into its stamp. A stamp
            // of the epoch itself says that the bit is there already (every reset of a
            // pending set moves the epoch on), so or-ing it in changes nothing: about one
            // record in four is a net's first change since a strobe of the finest summary,
            // in no pattern a branch could learn, and that case takes no branch or test of
            // its own.
            if (__builtin_expect(sameHighAs(stamps + rel, epoch, epochHigh), 1)) {
                uint32_t* const word = words + (at >> 5);
                const uint32_t had = *word;
                // A word's first bit takes the set's bookkeeping (on a branch on the word
                // alone, which waits for no stamp).
                if (__builtin_expect(had == 0, 0))
                    firstBitOf(u, at);
                else
                    *word = setBit(had, at);
            } else if (!everySetTakes(u, at)) {
                return false;
            }
            stamps[rel] = static_cast<Stamp>(epoch);
        } else {
            if (__builtin_expect(stamps[rel] != epoch, 0))
                return false;
        }
        maxRel = rel > maxRel ? rel : maxRel;
        putCellBits(cells + rel * 8, bits);
        return true;
    };
    do {
        // The opcode's one load tells the usual record and holds what its cell takes. A
        // record left has its distance taken back (read again: not kept in a register).
        if (const uint64_t usual = g_leanOps.usualBits[*p]; __builtin_expect(usual != 0, 1)) {
            rel += static_cast<int8_t>(p[1]);
            if (__builtin_expect(!take(usual), 0)) {
                rel -= static_cast<int8_t>(p[1]);
                break;
            }
            p += 2;
        } else {
            // The record of a two-byte distance (about one in forty of an all-wire dump).
            const uint64_t wide = g_leanOps.wideBits[*p];
            if (!wide)
                break;
            rel += static_cast<int16_t>((p[1] << 8) | p[2]);
            if (!take(wide)) {
                rel -= static_cast<int16_t>((p[1] << 8) | p[2]);
                break;
            }
            ++u.wide;
            p += 3;
        }
    } while (p < limit);
    u.rel = rel;
    u.maxRel = maxRel;
    return p;
}

// The net run's usual records, while their entries and cells are on the pages at hand: a
// net entry of this channel with its cell, pending in every summary already, missing from
// the first summary's set only, or stamped before a reset of another summary (the sets
// that lack it take it inline when they are plain words with room for it: the first one,
// or all of them). Their steps are those of the loop in zvxiArchRecordNetRun; the first
// record that is anything else is left, untouched, to that loop, and so are the last few
// records of the buffer (the loop reads the widest record's bytes without asking). A
// function of its own, so that what it needs stays in registers; the usual record of a
// one-byte distance to an AN of the page's stretch goes to usualRecords first, whose loop
// needs even less. kFirst: r's first summary's set is one that bitSetAddPlain takes a new
// member into.
template <bool kFirst>
__attribute__((noinline)) const unsigned char* leanNetRunOf(LeanRun& r, const unsigned char* p,
                                                            const unsigned char* end)
{
    // The entries' page from its first positive index (an entry is found through a
    // positive number only), so that one unsigned compare tells both.
    int64_t eStart = r.eStart;
    auto eMask = static_cast<uint64_t>(r.eMask);
    ZvxArchEntry* eBase = r.eBase;
    Stamp* sBase = r.sBase;
    if (eStart <= 0) {
        const int64_t skip = 1 - eStart;
        if (static_cast<uint64_t>(skip) > eMask) {
            r.events = r.bytes = 0;
            return p;
        }
        eStart += skip;
        eMask -= static_cast<uint64_t>(skip);
        eBase += skip;
        sBase += skip;
    }
    const auto cMask = static_cast<uint64_t>(r.cMask);
    const int64_t cStart = r.cStart;
    unsigned char* const cBase = r.cBase;
    // ANs of the page's stretch need no entry: they are net entries of this channel, their
    // cells in step. Those of them whose cells are on the cells' page at hand find their
    // stamp and cell from their number alone.
    const int64_t offset = r.stretch.offset;
    int64_t lo = r.stretch.first, hi = lo + r.stretch.count;
    lo = lo > eStart ? lo : eStart;
    lo = lo > cStart - offset ? lo : cStart - offset;
    hi = hi < eStart + static_cast<int64_t>(eMask) + 1 ? hi : eStart + static_cast<int64_t>(eMask) + 1;
    hi = hi < cStart + static_cast<int64_t>(cMask) + 1 - offset
             ? hi
             : cStart + static_cast<int64_t>(cMask) + 1 - offset;
    // The first summary's set (a plain one, with kFirst), its words and how many it has:
    // the ANs of the stretch that the loop's first branch takes are those it has a word
    // for.
    BitSet* const first = kFirst ? r.first : nullptr;
    uint32_t* const firstWords = kFirst ? first->words : nullptr;
    if constexpr (kFirst) {
        const int64_t words = first->capacity > 0 ? first->capacity : 0;
        hi = hi < words * 32 ? hi : words * 32;
    }
    const uint64_t inStep = hi > lo ? static_cast<uint64_t>(hi - lo) : 0;
    Stamp* const stepStamps = inStep ? sBase + (lo - eStart) : sBase;
    unsigned char* const stepCells = inStep ? cBase + (lo + offset - cStart) * 8 : cBase;
    const auto stepCell = static_cast<int32_t>(lo + offset);
    const uint32_t epoch = r.epoch;
    const uint32_t head = netEntryHead(r.own);
    // The words every summary's set has, when each is plain (0 otherwise: addToSummaries
    // then goes its own way).
    int32_t allWords = r.summaries > 0 ? INT32_MAX : 0;
    for (int i = 0; i < r.summaries; ++i) {
        const BitSet* set = r.sets[i];
        const int32_t words = set && !set->debugLevel && !set->treeMode ? set->capacity : 0;
        allWords = words < allWords ? words : allWords;
    }
    const unsigned char* const from = p;
    int32_t cur = r.cur;
    // The highest archive number and cell taken here (the records are contiguous, so
    // their bytes are the distance covered). Records of two bytes are counted through
    // those bytes: `longer` sums what the others have beyond two.
    int32_t maxAn = INT32_MIN, maxCell = INT32_MIN;
    int64_t longer = 0;
    constexpr int kWidest = 5;
    if (end - p < kWidest) {
        r.events = r.bytes = 0;
        return p;
    }
    // While p is below it, the widest record's bytes are there.
    const unsigned char* const limit = end - (kWidest - 1);
    // The usual record: a one-byte distance, two bytes in all.
    constexpr unsigned kShortRecord = kShortRelative | 2;
    // usualRecords, which the records most take, finds its ANs from the stretch's first
    // multiple of 32 on (`base`; the ones before it come to the branches below) by their
    // distance from it: rel is the last AN as such a distance, maxRel the highest one
    // usualRecords took.
    const int64_t base = (lo + 31) & ~int64_t{31};
    const int64_t skip = base - lo < static_cast<int64_t>(inStep) ? base - lo : static_cast<int64_t>(inStep);
    UsualRun usual{stepStamps + skip,
                   stepCells + skip * 8,
                   inStep - static_cast<uint64_t>(skip),
                   kFirst ? firstWords + (base >> 5) : nullptr,
                   first,
                   static_cast<int32_t>(base),
                   epoch,
                   int64_t{cur} - base,
                   INT64_MIN,
                   0,
                   &r,
                   allWords};
    int64_t& rel = usual.rel;
    const int64_t& maxRel = usual.maxRel;
    do {
        p = usualRecords<kFirst>(usual, p, limit);
        if (p >= limit)
            break;
        const unsigned code = *p;
        const unsigned meta = g_leanOps.meta[code];
        cur = static_cast<int32_t>(base + rel);
        int32_t an;
        unsigned len;
        if (meta == kShortRecord) {
            an = static_cast<int32_t>(static_cast<uint32_t>(cur) +
                                      static_cast<uint32_t>(static_cast<int8_t>(p[1])));
            len = 2;
        } else {
            if (meta == 0)
                break;
            an = netRecordAN(g_netOps.op[code - ZVX_OP_NET], p, cur);
            len = meta;
        }
        int32_t cell;
        Stamp* s;
        unsigned char* c;
        const auto si = static_cast<uint64_t>(int64_t{an} - lo);
        if (si < inStep) {
            cell = stepCell + static_cast<int32_t>(si);
            s = stepStamps + si;
            c = stepCells + si * 8;
        } else {
            // On the entries' page (which also makes it positive).
            const auto ei = static_cast<uint64_t>(int64_t{an} - eStart);
            if (ei > eMask)
                break;
            const ZvxArchEntry* e = eBase + ei;
            if (entryHead(*e) != head)
                break;
            cell = e->cell;
            // A cell of -1 (none) is off the page as well.
            const auto ci = static_cast<uint64_t>(int64_t{cell} - cStart);
            if (ci > cMask)
                break;
            s = sBase + ei;
            c = cBase + ci * 8;
        }
        if (*s != epoch) {
            const int32_t w = an >> 5;
            const uint32_t bit = 1u << (an & 31);
            if (sameHighEpoch(*s, epoch)) {
                // stampInFirst, inline.
                if (!first || w >= first->capacity)
                    break;
                if (!(first->words[w] & bit))
                    bitSetMarkWord(first, w, bit);
            } else {
                // addStamped's other case (a reset of a coarser summary since): every
                // summary's set takes it, when all are plain words with room for it.
                if (w >= allWords)
                    break;
                for (int i = 0; i < r.summaries; ++i)
                    if (!(r.sets[i]->words[w] & bit))
                        bitSetMarkWord(r.sets[i], w, bit);
            }
            *s = static_cast<Stamp>(epoch);
        }
        rel = int64_t{an} - base;
        maxAn = an > maxAn ? an : maxAn;
        maxCell = cell > maxCell ? cell : maxCell;
        p += len;
        longer += len - 2;
        // Three levels, on a cell of eight bytes: setNetClass(c, cls, 3).
        if constexpr (std::endian::native == std::endian::little) {
            uint64_t v;
            std::memcpy(&v, c, 8);
            v = (v & ~uint64_t{0xff}) | g_leanOps.cellBits[code];
            std::memcpy(c, &v, 8);
        } else {
            setNetClass(c, g_leanOps.cls[code], 3);
        }
    } while (p < limit);
    cur = static_cast<int32_t>(base + rel);
    if (maxRel != INT64_MIN) {
        const auto an = static_cast<int32_t>(base + maxRel);
        const auto cell = static_cast<int32_t>(base + maxRel + offset);
        maxAn = an > maxAn ? an : maxAn;
        maxCell = cell > maxCell ? cell : maxCell;
    }
    r.cur = cur;
    if (maxAn != INT32_MIN) {
        if (maxAn > r.highest)
            r.highest = maxAn;
        if (maxAn > r.eHigh)
            r.eHigh = maxAn;
        if (maxCell > r.cHigh)
            r.cHigh = maxCell;
    }
    longer += usual.wide;
    r.bytes = p - from;
    r.events = (r.bytes - longer) / 2;
    return p;
}

// leanNetRunOf for the first summary's set that r holds.
const unsigned char* leanNetRun(LeanRun& r, const unsigned char* p, const unsigned char* end)
{
    if (r.first && !r.first->debugLevel && !r.first->treeMode)
        return leanNetRunOf<true>(r, p, end);
    return leanNetRunOf<false>(r, p, end);
}

}  // namespace

const unsigned char* zvxiArchRecordNetRun(ZvxWrtChannel* data, ZvxArchChannel* a, ZvxArchFile* file,
                                          const unsigned char* p, const unsigned char* end)
{
    constexpr int kNet = ZVX_ARCH_KIND_NET;
    // What recordNetChange reads for every record and no record of the run changes: the
    // tables, the summaries' epoch, whether events count towards the checkpoint, the
    // levels, the strength classes. Event counts are summed here and added before
    // anything else runs.
    const bool targetsOn = g_targets.archive >= 0 || file->statLevel > 1;
    bool general = targetsOn || a->nextGroup > 0;
    PageCache entries(a->entries ? a->entries : file->entries);
    PageCache stamps(stampTable(a, file));
    PageCache cells(a->cells[kNet]);
    const int n = data->recv ? data->recv->summaryCount : 0;
    if (n != a->epochSummaries) {
        a->epochSummaries = n;
        bumpPendingEpoch(a);
    }
    const uint32_t epoch = a->pendingEpoch;
    // Stamps are used for entries first used by this very channel.
    const int32_t own =
        data->number > 0 && data->number <= INT16_MAX ? static_cast<int32_t>(data->number) : INT32_MIN;
    // The same, for the test of a stamp that is in use (INT32_MIN: none is).
    const int32_t stampOwn = epoch != 0 ? own : INT32_MIN;
    const bool sinceCkpt = data->curTime > a->lastCkptTime;
    const int L = a->levels;
    const bool anySize = g_netFormats.recorded;
    unsigned char cls[4];
    std::memcpy(cls, g_netFormats.cls, sizeof cls);
    int64_t events = 0, eventBytes = 0;
    auto addCounts = [&] {
        if (events == 0)
            return;
        file->kindEvents[kNet] += events;
        file->kindBytes[kNet] += eventBytes;
        if (sinceCkpt) {
            a->counters[0] += static_cast<uint32_t>(events);
            a->counters[1] += static_cast<uint32_t>(eventBytes);
        }
        events = eventBytes = 0;
    };
    int32_t cur = a->curAN;
    int32_t highest = file->highestAN;
    // Whether the usual record can be taken by the lean loop below at all.
    const bool leanOn = anySize && stampOwn != INT32_MIN && entries.array && cells.array &&
                        entries.elemSize == static_cast<int64_t>(sizeof(ZvxArchEntry)) && L == 3 &&
                        cells.elemSize == 8 && stamps.array && stamps.shift == entries.shift;
    while (p < end && *p >= ZVX_OP_NET && *p <= ZVX_OP_NET_LAST) {
        Stamp* sPage = leanOn && !general && entries.page >= 0 && cells.page >= 0
                           ? reinterpret_cast<Stamp*>(stamps.at(entries.page << entries.shift))
                           : nullptr;
        if (sPage) {
            const ZvxArchStretch st = pageStretch(a, entries.array, entries.page,
                                                  reinterpret_cast<const ZvxArchEntry*>(entries.base), own);
            LeanRun r{entries.mask,
                      entries.page << entries.shift,
                      reinterpret_cast<ZvxArchEntry*>(entries.base),
                      sPage,
                      st,
                      cells.mask,
                      cells.page << cells.shift,
                      cells.base,
                      firstPending(data),
                      epoch,
                      stampOwn,
                      cur,
                      highest,
                      entries.high,
                      cells.high,
                      0,
                      0,
                      0,
                      {}};
            summarySets(data, r);
            p = leanNetRun(r, p, end);
            cur = r.cur;
            highest = r.highest;
            entries.high = r.eHigh;
            cells.high = r.cHigh;
            events += r.events;
            eventBytes += r.bytes;
            if (!(p < end && *p >= ZVX_OP_NET && *p <= ZVX_OP_NET_LAST))
                break;
        }
        const NetOp op = g_netOps.op[*p - ZVX_OP_NET];
        const int len = 1 + op.width;
        if (end - p < len)
            break;
        const int32_t an = netRecordAN(op, p, cur);
        cur = an;
        if (an > highest)
            highest = an;
        p += len;
        ZvxArchEntry* e = !general && an > 0 ? reinterpret_cast<ZvxArchEntry*>(entries.at(an)) : nullptr;
        Stamp* s = e ? reinterpret_cast<Stamp*>(stamps.at(an)) : nullptr;
        if (s && e->kind == kNet && e->channel == stampOwn && *s == epoch && e->cell >= 0 && anySize) {
            // The usual record: a net entry of this channel with its cell, pending in every
            // summary already (what the steps below come to for it).
            ++events;
            eventBytes += len;
            if (unsigned char* c = cells.at(e->cell))
                setNetClass(c, cls[op.format - 7], L);
            continue;
        }
        if (e) {
            // entryInTable's first use of an entry.
            if (e->channel == 0) {
                if (e->kind == 0 && e->cell == 0)
                    e->cell = -1;
                e->channel = static_cast<int16_t>(data->number);
            }
        }
        if (!e || e->kind != kNet || ((e->flags & ZVX_ARCH_DEFERRED) && e->cell < 0)) {
            // Everything but a net entry with its cell: one record the usual way, with the
            // scan's state brought up to date first.
            if (e || general || an <= 0) {
                addCounts();
                a->curAN = cur;
                file->highestAN = highest;
                recordNetChangeSlow(data, a, file, an, op.format, len);
                highest = file->highestAN;
                general = targetsOn || a->nextGroup > 0;
            }
            continue;
        }
        if (!(anySize || (e->flags & ZVX_ARCH_ANY_SIZE)))
            continue;
        const bool mine = e->channel == own;
        if (!(epoch != 0 && mine && s && (*s == epoch || stampInFirst(firstPending(data), s, epoch, an))))
            addStampedSlow(data, s, an, epoch, mine);
        ++events;
        eventBytes += len;
        unsigned char* c = e->cell >= 0 ? cells.at(e->cell) : nullptr;
        if (!c)
            continue;
        setNetClass(c, cls[op.format - 7], L);
    }
    addCounts();
    a->curAN = cur;
    file->highestAN = highest;
    entries.finish();
    stamps.finish();
    cells.finish();
    return p;
}
