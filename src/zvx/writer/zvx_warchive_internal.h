// What the parts of the writer's archive (zvx_warchive*.cpp) share: the file states and
// their look-up cache, the debug targets, the cells' layout, the entry and cell look-ups,
// the pending sets with their stamps and epochs, and the page caches and net stretches
// that the recording, summary and checkpoint walks keep at hand. Not for the writer's
// other files.
#pragma once

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "zvx/format/zvx_archive.h"
#include "zvx/format/zvx_dyn.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_warchive.h"
#include "zvx/writer/zvx_winternal.h"

namespace zvxarch {

using namespace zvxw;

// The pending epoch in two halves: the high half moves on when the pending set of any
// summary but the first (the shortest interval, reset most often) may lose members or
// the number of summaries changes; the low half when the first summary's set is reset.
// An entry whose stamp has the current high half is still in every other summary's set,
// so only the first summary's set needs testing again. Neither half is ever 0 in an
// epoch in use, so a zero stamp never matches.
using Stamp = ZvxArchStamp;
constexpr uint32_t kEpochLowBits = ZVX_ARCH_EPOCH_LOW_BITS;
constexpr uint32_t kEpochLowMask = (1u << kEpochLowBits) - 1;
constexpr uint32_t kEpochHighLast = ZVX_ARCH_EPOCH_LAST >> kEpochLowBits;
constexpr uint32_t kFirstEpoch = (1u << kEpochLowBits) | 1u;

constexpr int32_t kPage = 4096;
constexpr int32_t kDir = 256;

inline bool g_applyDynOps = false;  // zvxiSetScanApplyDynOps

// Moves on whenever an entry that a stretch of a net run's map (ZvxArchStretch) may hold
// changes its kind or cell, so that every stretch found before is looked for again. Only
// a set-up does that: an entry's first use changes entries without a channel, and a
// deferred cell entries without a cell, neither of which a stretch holds. Process-wide
// (and atomic, as files may be written on several threads) since set-ups are few.
inline std::atomic<uint32_t> g_entryGeneration{1};

// The debug targets: one process-wide record whose address is taken once, so the
// recording of each change pays a load, not a call, to learn that no target is set.
inline const Targets& g_targets = targets();

inline void* archTake(size_t size, const char* file, int line) { return zvxaMalloc(size, file, line); }

// The archive states of the open receiver files.
struct FileArchive {
    ZvxArchFile file{};
    std::map<ZvxWrtChannel*, std::unique_ptr<ZvxArchChannel>> channels;
};

// The one-slot cache of fileArchive, as zvxiArchChannelOf keeps one for the channel:
// every record of a scan asks for the file's state several times.
inline ZvxWrtFile* g_lastFile = nullptr;
inline FileArchive* g_lastFileState = nullptr;

FileArchive* fileArchiveLookup(ZvxWrtFile* r);

inline FileArchive* fileArchive(ZvxWrtFile* r)
{
    if (r == g_lastFile && r)
        return g_lastFileState;
    return fileArchiveLookup(r);
}

inline bool kindValid(int kind) { return kind >= 1 && kind <= ZVX_ARCH_KIND_COUNT; }

// kindValid for an entry a buffered event names, saying so when it is not.
inline bool eventKindValid(int kind)
{
    if (kindValid(kind))
        return true;
    std::fprintf(stderr, "Kind is out of range: %d\n", kind);
    return false;
}

inline bool isTarget(const ZvxWrtChannel* ch, int32_t an)
{
    const Targets& t = targets();
    return an > 0 && t.archive == an && (t.channel <= 0 || t.channel == static_cast<int32_t>(ch->number));
}

inline bool atTargetTime(const ZvxWrtChannel* ch)
{
    const Targets& t = targets();
    return t.time >= 0 && ch->curTime == t.time;
}

inline std::string timeText(int64_t t)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(t));
    return buf;
}

template <typename T>
T load(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
void store(unsigned char* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

inline bool isMem(int k)
{
    return k == ZVX_ARCH_KIND_MEM8 || k == ZVX_ARCH_KIND_MEM32 || k == ZVX_ARCH_KIND_MEM64;
}

// Width in bytes of the current value of the plain-number kinds.
inline int widthOf(int k)
{
    switch (k) {
    case ZVX_ARCH_KIND_MEM8:
    case ZVX_ARCH_KIND_INT8:
    case ZVX_ARCH_KIND_UINT8: return 1;
    case ZVX_ARCH_KIND_MEM32:
    case ZVX_ARCH_KIND_INT32:
    case ZVX_ARCH_KIND_UINT32:
    case ZVX_ARCH_KIND_FLOAT32: return 4;
    default: return 8;
    }
}

inline uint64_t loadW(const unsigned char* p, int w)
{
    return w == 1 ? *p : w == 4 ? load<uint32_t>(p) : load<uint64_t>(p);
}

inline void storeW(unsigned char* p, int w, uint64_t v)
{
    if (w == 1)
        *p = static_cast<unsigned char>(v);
    else if (w == 4)
        store<uint32_t>(p, static_cast<uint32_t>(v));
    else
        store<uint64_t>(p, v);
}

// Offsets of a level's fields in a cell.
inline int levelBase(int k, int level)
{
    switch (k) {
    case ZVX_ARCH_KIND_ENUM4:
    case ZVX_ARCH_KIND_NET: return 2 + 2 * level;
    case ZVX_ARCH_KIND_ENUM8: return 1 + 32 * level;
    case ZVX_ARCH_KIND_REG32: return 8 + 20 * level;
    default: {
        const int w = widthOf(k);
        return w + 2 * w * level;
    }
    }
}

inline void logReg(ZvxWrtChannel* out, int32_t an, uint32_t a, uint32_t b, int full)
{
    log_item_value(out, an, ZVX_FMT_REG32, &a, &b, full);
}

// The whole string of a STRING cell as one tagged STARTLOG record, operation 1, offset 0.
void logString(ZvxWrtChannel* out, int32_t an, ZvxDynArr* s);

// zvxiArchEntry and zvxiArchCell with the data channel's state `a` already at hand.
// The entry in table t (the channel's own or the file's), its channel stamped.
inline ZvxArchEntry* entryInTable(PagedArray* t, ZvxWrtChannel* ch, int32_t an)
{
    auto* e = static_cast<ZvxArchEntry*>(pagedArrayAt(t, an));
    if (!e)
        return nullptr;
    if (e->channel == 0 && e->kind == 0 && e->cell == 0)
        e->cell = -1;
    if (e->channel == 0)
        e->channel = static_cast<int16_t>(ch->number);
    return e;
}

inline ZvxArchEntry* entryIn(ZvxArchChannel* a, ZvxWrtChannel* ch, int32_t an)
{
    return entryInTable(a->entries ? a->entries : zvxiArchFileOf(ch->file)->entries, ch, an);
}

inline unsigned char* cellIn(ZvxArchChannel* a, const ZvxArchEntry* e)
{
    if (!e || e->cell < 0 || !kindValid(e->kind))
        return nullptr;
    return static_cast<unsigned char*>(pagedArrayAt(a->cells[e->kind], e->cell));
}

// The data channel of a data or summary channel (zvxiArchDataChannel, here inline).
inline ZvxWrtChannel* dataChannelOf(ZvxWrtChannel* ch)
{
    return ch->kind == ZVX_SUMMARY_CHANNEL && ch->base ? ch->base : ch;
}

// Whether a summary channel is the first of its data channel's summaries.
inline bool isFirstSummary(const ZvxWrtChannel* s)
{
    const ZvxWrtChannel* data = s->kind == ZVX_SUMMARY_CHANNEL ? s->base : nullptr;
    return data && data->recv && data->recv->summaryCount > 0 && data->recv->summaries[0] == s;
}

// Adds the AN to summary s's pending set, made on first use (the slow side of addToSummaries).
__attribute__((noinline)) void addToSummary(ZvxWrtChannel* s, int32_t an);

// Whether the AN is a member of a plain (word array) pending set: the test bitSetAdd
// makes before anything else.
inline bool plainMember(const BitSet* set, int32_t an)
{
    return set && an >= 0 && !set->debugLevel && !set->treeMode && (an >> 5) < set->capacity &&
           (set->words[an >> 5] & (1u << (an & 31)));
}

// Adds the AN to every summary's pending set; an AN already pending (the usual case)
// costs a word test per summary. True when the AN is now a member of every set and every
// set is plain, so that adding it again would change nothing until a set is reset.
inline bool addToSummaries(ZvxWrtChannel* data, int32_t an)
{
    ZvxRecvPart* rp = data->recv;
    const int n = rp ? rp->summaryCount : 0;
    bool all = true;
    for (int i = 0; i < n; ++i) {
        ZvxWrtChannel* s = rp->summaries[i];
        if (bitSetAddPlain(static_cast<BitSet*>(s->pendingBits), an))
            continue;
        addToSummary(s, an);
        all = all && plainMember(static_cast<const BitSet*>(s->pendingBits), an);
    }
    return all;
}

inline bool sameHighEpoch(uint32_t stamp, uint32_t epoch)
{
    return (stamp >> kEpochLowBits) == (epoch >> kEpochLowBits);
}

// The stamp table beside the entry table that channel state a uses.
inline PagedArray* stampTable(const ZvxArchChannel* a, const ZvxArchFile* file)
{
    return a->entries ? a->stamps : file->stamps;
}

// The stamp of AN an in the table beside a's entries (NULL when memory runs out).
inline Stamp* stampIn(const ZvxArchChannel* a, const ZvxArchFile* file, int32_t an)
{
    return static_cast<Stamp*>(pagedArrayAt(stampTable(a, file), an));
}

// Moves a data channel's pending epoch on: the high half for every summary (the low half
// starts again), or the low half for the first summary only. When the high half has
// run through its range, every stamp of the channel's table is cleared and the epochs
// start again.
void bumpPendingEpoch(ZvxArchChannel* a, bool firstSummaryOnly = false);

// The AN into the first summary's pending set only (every other set holds it); true when
// it is now a member of a plain set.
inline bool addToFirstSummary(ZvxWrtChannel* data, int32_t an)
{
    if (!data->recv || data->recv->summaryCount < 1)
        return true;
    ZvxWrtChannel* s = data->recv->summaries[0];
    if (bitSetAddPlain(static_cast<BitSet*>(s->pendingBits), an))
        return true;
    addToSummary(s, an);
    return plainMember(static_cast<const BitSet*>(s->pendingBits), an);
}

// addToSummaries for an AN whose entry (of the data channel's table) carries the stamp
// of its last addition (`own`: the entry belongs to this channel, so its stamp counts;
// a stamp of NULL, which only running out of memory gives, counts as none).
inline void addStamped(ZvxWrtChannel* data, Stamp* stamp, int32_t an, uint32_t epoch, bool own)
{
    own = own && stamp;
    if (epoch != 0 && own && sameHighEpoch(*stamp, epoch)) {
        if (addToFirstSummary(data, an))
            *stamp = static_cast<Stamp>(epoch);
        return;
    }
    if (addToSummaries(data, an) && own)
        *stamp = static_cast<Stamp>(epoch);
}

// addToSummaries for an AN whose entry e belongs to data channel `data` (state a): skipped
// while the entry's stamp says that nothing left a pending set since it was added.
inline void addStampedToSummaries(ZvxWrtChannel* data, ZvxArchChannel* a, ZvxArchFile* file, ZvxArchEntry* e,
                                  int32_t an)
{
    const int n = data->recv ? data->recv->summaryCount : 0;
    if (n != a->epochSummaries) {
        a->epochSummaries = n;
        bumpPendingEpoch(a);
    }
    const uint32_t epoch = a->pendingEpoch;
    // Entries stamped are those first used by this very channel.
    const bool own = e->channel > 0 && static_cast<uint32_t>(e->channel) == data->number;
    Stamp* stamp = own ? stampIn(a, file, an) : nullptr;
    if (epoch != 0 && stamp && *stamp == epoch)
        return;
    addStamped(data, stamp, an, epoch, own);
}

inline void countEventIn(ZvxArchFile* f, ZvxWrtChannel* data, ZvxArchChannel* a, int32_t an, int kind,
                         int bytes)
{
    ++f->kindEvents[kind];
    f->kindBytes[kind] += bytes;
    if (data->curTime > a->lastCkptTime) {
        ++a->counters[0];
        a->counters[1] += static_cast<uint32_t>(bytes);
        if (f->statLevel > 1 && f->anCounts) {
            auto* c = static_cast<ZvxArchAnCount*>(pagedArrayAt(f->anCounts, an));
            if (c) {
                ++c->count;
                c->bytes += bytes;
            }
        }
    }
}

inline void countEvent(ZvxWrtChannel* data, ZvxArchChannel* a, int32_t an, int kind, int bytes)
{
    countEventIn(&fileArchive(data->file)->file, data, a, an, kind, bytes);
}

// Per kind: whether an event of size q fits it (a variable kind, the kind's size or its
// plane size); the table of zvxArchKindSize and its neighbours, read once.
struct KindSizes {
    bool variable[ZVX_ARCH_KIND_COUNT + 1];
    int size[ZVX_ARCH_KIND_COUNT + 1];
    int plane[ZVX_ARCH_KIND_COUNT + 1];
    KindSizes()
    {
        variable[0] = false;
        size[0] = plane[0] = 0;
        for (int k = 1; k <= ZVX_ARCH_KIND_COUNT; ++k) {
            variable[k] = zvxArchKindIsVariable(k) != 0;
            size[k] = zvxArchKindSize(k);
            plane[k] = zvxArchKindPlaneSize(k);
        }
    }
};

inline const KindSizes g_kindSizes;

inline const KindSizes& kindSizes() { return g_kindSizes; }

// pagedArrayAt for a run of look-ups that mostly stay on one page: the page last found
// is kept (pages stay where they are while the array lives), and the highest index seen
// on it goes to the array at the end of the run (finish).
struct PageCache {
    PagedArray* array;
    int64_t page = -1;
    unsigned char* base = nullptr;
    int shift = 0;
    int64_t mask = 0;
    int64_t elemSize = 0;
    int64_t high = -1;

    explicit PageCache(PagedArray* a) : array(a)
    {
        if (a) {
            shift = a->shift;
            mask = a->mask;
            elemSize = a->elemSize;
        }
    }

    unsigned char* at(int64_t i)
    {
        if (page >= 0 && i >= 0 && (i >> shift) == page) {
            if (i > high)
                high = i;
            return base + (i & mask) * elemSize;
        }
        auto* r = static_cast<unsigned char*>(pagedArrayAt(array, i));
        if (r) {
            page = i >> shift;
            base = r - (i & mask) * elemSize;
        }
        return r;
    }

    void finish()
    {
        if (page >= 0 && high > array->highIndex)
            array->highIndex = high;
    }
};

// pagedArrayPeek with the page last found kept.
struct PeekCache {
    const PagedArray* array;
    int64_t page = -1;
    unsigned char* base = nullptr;

    explicit PeekCache(const PagedArray* a) : array(a) {}

    unsigned char* peek(int64_t i)
    {
        if (page >= 0 && i >= 0 && (i >> array->shift) == page)
            return base + (i & array->mask) * array->elemSize;
        auto* r = static_cast<unsigned char*>(pagedArrayPeek(array, i));
        if (r) {
            page = i >> array->shift;
            base = r - (i & array->mask) * array->elemSize;
        }
        return r;
    }
};

// The stretch of channel state a's map for entry page `page` of table t (entries at
// base), found again when entries were set up since; count 0 when there is none or the
// map cannot be had.
ZvxArchStretch pageStretch(ZvxArchChannel* a, const PagedArray* t, int64_t page, const ZvxArchEntry* base,
                           int32_t own);

// A walk's stretch at hand: the data channel's map of net stretches (see pageStretch) for
// one entries' page; its ANs lo to hi (none when lo > hi) have net entries with cell
// AN + off. The strobe and checkpoint walks test each word of their sets against it.
struct WalkStretch {
    ZvxArchChannel* a = nullptr;
    int32_t own = INT32_MIN;
    int64_t page = -1;
    int64_t lo = 1, hi = 0, off = 0;

    // The stretch of the page of AN `base` in `entries` becomes the one at hand (none
    // without the page).
    __attribute__((noinline)) void find(PeekCache& entries, int32_t base)
    {
        const PagedArray* t = entries.array;
        page = base >> t->shift;
        lo = 1;
        hi = 0;
        const unsigned char* e = entries.peek(page << t->shift);
        if (!e)
            return;
        const ZvxArchStretch st = pageStretch(a, t, page, reinterpret_cast<const ZvxArchEntry*>(e), own);
        if (st.count > 0) {
            lo = st.first;
            hi = int64_t{st.first} + st.count - 1;
            off = st.offset;
        }
    }
};

// Whether every number from the word's lowest bit to its highest (AN base + bit) lies in
// the stretch of its entries' page with its cell on walk r's cells' page at hand; toCell
// moves that page to the stretch's first cell of the word when those cells leave it.
template <typename Walk, typename ToCell>
__attribute__((always_inline)) inline bool wordInStretch(Walk& r, PeekCache& entries, int32_t base,
                                                         uint32_t bits, ToCell toCell)
{
    WalkStretch& st = r.stretch;
    if (base >> entries.array->shift != st.page)
        st.find(entries, base);
    const int64_t lo = base + std::countr_zero(bits);
    const int64_t hi = base + 31 - std::countl_zero(bits);
    if (lo < st.lo || hi > st.hi) [[unlikely]]
        return false;
    auto onPage = [&r](int64_t cell) { return static_cast<uint64_t>(cell - r.cLo) < r.cLen; };
    if (!onPage(lo + st.off) || !onPage(hi + st.off))
        toCell(static_cast<int32_t>(lo + st.off));
    return onPage(lo + st.off) && onPage(hi + st.off);
}

// The channel number a data channel's stretches are found for, as zvxiArchRecordNetRun
// takes it (INT32_MIN: one no entry can have, so no stretch).
inline int32_t stretchOwner(const ZvxWrtChannel* data)
{
    return data && data->number > 0 && data->number <= INT16_MAX ? static_cast<int32_t>(data->number)
                                                                 : INT32_MIN;
}

// The cells' element size the word walks take: three levels.
constexpr int64_t kNetCellSize = 8;

}  // namespace zvxarch
