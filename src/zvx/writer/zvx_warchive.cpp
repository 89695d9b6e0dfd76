// The writer's archives: the state of files and channels, entry set-up and level resets.
// Recording lives in zvx_warchive_values.cpp and zvx_warchive_nets.cpp, groups and
// summaries in zvx_warchive_summaries.cpp, checkpoint content in zvx_warchive_checkpoint.cpp;
// what they share in zvx_warchive_internal.h.
#include "zvx/writer/zvx_warchive.h"

#include <cstring>
#include <map>
#include <memory>

#include "zvx/format/zvx_archive.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_dyn.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_warchive_internal.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;
using namespace zvxarch;

namespace {

constexpr const char* kSrc = "src/zvx/writer/zvx_warchive";

void bumpEntryGeneration() { g_entryGeneration.fetch_add(1, std::memory_order_relaxed); }

void archGive(void* block, const char* file, int line) { zvxaFree(block, file, line); }

// The map owns each file's state through a unique_ptr, so the state keeps its address when other
// files are added and the raw pointers in the caches stay usable until release.
std::map<ZvxWrtFile*, std::unique_ptr<FileArchive>>& registry()
{
    static std::map<ZvxWrtFile*, std::unique_ptr<FileArchive>> r;
    return r;
}

// One-slot cache: the scan asks for the same channel's state at every record.
ZvxWrtChannel* g_lastCh = nullptr;
ZvxArchChannel* g_lastState = nullptr;

// Behind it a few recent channels: every time step of a scan also visits the summary
// channels, which would otherwise send each look-up back to the map. States live until
// their file is released, which empties both.
struct RecentChannel {
    ZvxWrtChannel* ch;
    ZvxWrtFile* file;  // the channel's file when it was entered
    ZvxArchChannel* state;
};
constexpr unsigned kRecentChannels = 8;
RecentChannel g_recent[kRecentChannels] = {};
// Runs on without a reset; the modulo makes the ninth entry overwrite the first, so the oldest
// entry is replaced, whether or not it was used since.
unsigned g_recentNext = 0;

// Internal element size of a kind's cells: dynamic values keep a pointer.
int32_t storedCellSize(int kind, int levels)
{
    // zvxArchCellSize gives 4 for these two kinds, which is too small for a 64-bit pointer, so the
    // cell arrays must be sized through this function.
    if (kind == ZVX_ARCH_KIND_STRING || kind == ZVX_ARCH_KIND_DYN)
        return static_cast<int32_t>(sizeof(void*));
    return zvxArchCellSize(kind, levels);
}

// Destroys the values that string and dynamic cells own. It covers all cells handed out so far,
// peeks so that absent pages are skipped, and nulls each pointer so that a second pass finds
// nothing to destroy.
void freeDynCells(ZvxArchChannel* a)
{
    for (int k : {static_cast<int>(ZVX_ARCH_KIND_STRING), static_cast<int>(ZVX_ARCH_KIND_DYN)}) {
        for (int32_t i = 0; i < a->nextCell[k]; ++i) {
            auto* p = static_cast<unsigned char*>(pagedArrayPeek(a->cells[k], i));
            if (!p)
                continue;
            void* v = load<void*>(p);
            if (!v)
                continue;
            if (k == ZVX_ARCH_KIND_STRING)
                zvxDynArrDestroy(static_cast<ZvxDynArr*>(v));
            else
                zvxDynMdaDestroy(static_cast<ZvxDynMda*>(v));
            store<void*>(p, nullptr);
        }
    }
}

void freeChannelState(ZvxArchChannel* a)
{
    // Must come first: the pointers to the dynamic values are stored in the cell arrays freed
    // below. The state struct itself belongs to the file's channel map and goes with it.
    freeDynCells(a);
    bitSetFree(a->archived);
    bitSetFree(a->pendingGroups);
    for (PagedArray*& c : a->cells) {
        pagedArrayFree(c, archGive);
        c = nullptr;
    }
    pagedArrayFree(a->entries, archGive);
    pagedArrayFree(a->stamps, archGive);
    zvxaFree(a->stretches, kSrc, __LINE__);
    pagedArrayFree(a->groupOf, archGive);
    zvxaFree(a->groups, kSrc, __LINE__);
}

}  // namespace

namespace zvxarch {

// The map look-up (and the state's creation) behind the cache.
__attribute__((noinline)) FileArchive* fileArchiveLookup(ZvxWrtFile* r)
{
    auto& reg = registry();
    auto it = reg.find(r);
    if (it != reg.end()) {
        g_lastFile = r;
        g_lastFileState = it->second.get();
        return g_lastFileState;
    }
    auto fa = std::make_unique<FileArchive>();
    fa->file.levels = ZVX_SUMMARY_LEVELS;
    // Event statistics are kept only for a report that can be seen: the receiver's
    // statistics dump is on and a debug stream is open; their level is the event-stats one.
    if (r && r->ps && r->ps->dumpStats && zvxiDebugStream())
        fa->file.statLevel = r->ps->eventStats;
    // The statistics level has to be set before this call, because the per-AN count table is
    // created only for a level above 1.
    zvxiArchFileInit(&fa->file);
    FileArchive* raw = fa.get();
    reg.emplace(r, std::move(fa));
    return raw;
}

}  // namespace zvxarch

// ---------------------------------------------------------------------------------------
// State.
// ---------------------------------------------------------------------------------------

int zvxArchCellSize(int kind, int L)
{
    // A cell is the current value followed by L equal blocks, one per summary level. INT32 with 3
    // levels takes 8 * 3 + 4 = 28 bytes: 4 for the value and two 4-byte words per level. These
    // sizes must agree with what zvxiArchResetLevels writes.
    switch (kind) {
    case ZVX_ARCH_KIND_VAL8:
    case ZVX_ARCH_KIND_CLASS: return 1;
    case ZVX_ARCH_KIND_VAL32:
    case ZVX_ARCH_KIND_STRING:
    case ZVX_ARCH_KIND_DYN: return 4;
    case ZVX_ARCH_KIND_VAL64: return 8;
    case ZVX_ARCH_KIND_ENUM4:
    case ZVX_ARCH_KIND_NET: return 2 * L + 2;
    case ZVX_ARCH_KIND_ENUM8: return 32 * L + 1;
    case ZVX_ARCH_KIND_MEM8:
    case ZVX_ARCH_KIND_INT8:
    case ZVX_ARCH_KIND_UINT8: return 2 * L + 1;
    case ZVX_ARCH_KIND_MEM32:
    case ZVX_ARCH_KIND_INT32:
    case ZVX_ARCH_KIND_UINT32:
    case ZVX_ARCH_KIND_FLOAT32: return 8 * L + 4;
    case ZVX_ARCH_KIND_MEM64:
    case ZVX_ARCH_KIND_INT64:
    case ZVX_ARCH_KIND_UINT64:
    case ZVX_ARCH_KIND_FLOAT64: return 16 * L + 8;
    // The value is two 32-bit words, and each level holds five more, so 2 levels need 20 * 2 + 8 =
    // 48 bytes.
    case ZVX_ARCH_KIND_REG32: return 20 * L + 8;
    // Size 0 means no storage: zvxiArchChannelInit creates no cell array for such a kind.
    default: return 0;
    }
}

void zvxiArchFileInit(ZvxArchFile* s)
{
    if (!s)
        return;
    // A repeated call restarts the counters but keeps tables that already exist, so entries and
    // stamps survive it.
    std::memset(s->kindCount, 0, sizeof s->kindCount);
    std::memset(s->kindEvents, 0, sizeof s->kindEvents);
    std::memset(s->kindBytes, 0, sizeof s->kindBytes);
    if (!s->entries)
        s->entries = pagedArrayCreate(sizeof(ZvxArchEntry), kPage, kDir, archTake, kSrc, __LINE__);
    if (!s->stamps)
        s->stamps = pagedArrayCreate(sizeof(Stamp), kPage, kDir, archTake, kSrc, __LINE__);
    if (s->statLevel > 1 && !s->anCounts)
        s->anCounts = pagedArrayCreate(sizeof(ZvxArchAnCount), kPage, kDir, archTake, kSrc, __LINE__);
}

ZvxArchFile* zvxiArchFileOf(ZvxWrtFile* r) { return r ? &fileArchive(r)->file : nullptr; }

namespace {

ZvxArchChannel* channelLookup(ZvxWrtChannel* ch);

}  // namespace

ZvxArchChannel* zvxiArchChannelOf(ZvxWrtChannel* ch)
{
    if (ch == g_lastCh && ch)
        return g_lastState;
    return ch ? channelLookup(ch) : nullptr;
}

namespace {

// The map look-up (and the state's creation) behind the one-slot cache.
__attribute__((noinline)) ZvxArchChannel* channelLookup(ZvxWrtChannel* ch)
{
    // The file is compared as well as the pointer, so an entry made while the channel belonged to
    // another file does not match. Empty slots cannot match either, as a null channel is turned
    // away by the caller.
    for (const RecentChannel& r : g_recent)
        if (r.ch == ch && r.file == ch->file) {
            g_lastCh = ch;
            g_lastState = r.state;
            return r.state;
        }
    FileArchive* fa = fileArchive(ch->file);
    auto it = fa->channels.find(ch);
    if (it == fa->channels.end()) {
        auto a = std::make_unique<ZvxArchChannel>();
        // The state is zeroed as raw bytes, so its type must stay plain data: a member with its
        // own constructor would be wiped here. The fields set below are those whose start value is
        // not zero.
        std::memset(a.get(), 0, sizeof(ZvxArchChannel));
        a->channel = ch;
        a->prevTime = -1;
        a->recording = 1;
        a->prefixOperand = -1;
        a->lastCkptTime = -1;
        a->targetLastTime = -1;
        a->pendingEpoch = kFirstEpoch;
        it = fa->channels.emplace(ch, std::move(a)).first;
        // Set before the init call, which asks zvxiArchChannelOf for this same channel and is then
        // answered from the slot instead of entering this function again.
        g_lastCh = ch;
        g_lastState = it->second.get();
        zvxiArchChannelInit(ch);
    }
    g_lastCh = ch;
    g_lastState = it->second.get();
    g_recent[g_recentNext++ % kRecentChannels] = {ch, ch->file, g_lastState};
    return g_lastState;
}

}  // namespace

void zvxiArchChannelInit(ZvxWrtChannel* ch)
{
    // May be called again: tables, cell arrays and the archived set are created only where they
    // are still absent.
    ZvxArchChannel* a = zvxiArchChannelOf(ch);
    if (!a)
        return;
    ZvxRecvPart* rp = ch->recv;
    if (ch->kind == ZVX_SUMMARY_CHANNEL) {
        a->level = rp ? rp->ordinal : 0;
        a->levels = 0;
    } else {
        // This count fixes the cell size when the arrays are created below. Existing arrays are
        // not resized, so the receiver's summary count must be settled before the channel's state
        // is first asked for.
        a->levels = rp ? rp->summaryCount : 0;
    }
    // Such channels get private entry and stamp tables, so their ANs do not mix with those of
    // other channels; the rest share the file's tables. A non-null entries pointer is what later
    // look-ups use to tell the two cases apart.
    if ((ch->flags & (ZVXC_SECONDARY | ZVXC_NOT_PRIMARY)) && !a->entries) {
        a->entries = pagedArrayCreate(sizeof(ZvxArchEntry), kPage, kDir, archTake, kSrc, __LINE__);
        a->stamps = pagedArrayCreate(sizeof(Stamp), kPage, kDir, archTake, kSrc, __LINE__);
    }
    for (int k = 1; k <= ZVX_ARCH_KIND_COUNT; ++k) {
        const int32_t size = storedCellSize(k, a->levels);
        if (size > 0 && !a->cells[k])
            a->cells[k] = pagedArrayCreate(size, kPage, kDir, archTake, kSrc, __LINE__);
    }
    if (!a->archived)
        a->archived = bitSet(nullptr, 0, kSrc, __LINE__);
}

void zvxiArchFileRelease(ZvxWrtFile* r)
{
    auto& reg = registry();
    auto it = reg.find(r);
    if (it == reg.end())
        return;
    for (auto& [ch, a] : it->second->channels)
        freeChannelState(a.get());
    pagedArrayFree(it->second->file.entries, archGive);
    pagedArrayFree(it->second->file.stamps, archGive);
    pagedArrayFree(it->second->file.anCounts, archGive);
    reg.erase(it);
    // The caches hold raw pointers into the state just erased. They are emptied even if they refer
    // to another file, which costs that file one more look-up.
    g_lastCh = nullptr;
    g_lastState = nullptr;
    for (RecentChannel& r : g_recent)
        r = {};
    g_lastFile = nullptr;
    g_lastFileState = nullptr;
}

// Archive state is kept on the data channel, so a summary channel is mapped to its base before
// entries or cells are looked up. A summary without a base stands for itself.
ZvxWrtChannel* zvxiArchDataChannel(ZvxWrtChannel* ch)
{
    if (ch && ch->kind == ZVX_SUMMARY_CHANNEL && ch->base)
        return ch->base;
    return ch;
}

int zvxiSummaryCount(ZvxWrtChannel* data) { return data && data->recv ? data->recv->summaryCount : 0; }

// Has no checks of its own: i must lie from 0 to below zvxiSummaryCount, which is 0 for a channel
// without a receiver part.
ZvxWrtChannel* zvxiSummaryAt(ZvxWrtChannel* data, int i) { return data->recv->summaries[i]; }

// ANs start at 1, and zero or a negative number has no entry. This look-up uses a peek, so asking
// about an AN that was not set up can return null.
ZvxArchEntry* zvxiArchEntryPeek(ZvxWrtChannel* ch, int32_t an)
{
    if (!ch || an <= 0)
        return nullptr;
    ZvxArchChannel* a = zvxiArchChannelOf(zvxiArchDataChannel(ch));
    PagedArray* t = a->entries ? a->entries : zvxiArchFileOf(ch->file)->entries;
    return static_cast<ZvxArchEntry*>(pagedArrayPeek(t, an));
}

uint32_t zvxiArchStamp(ZvxWrtChannel* ch, int32_t an)
{
    if (!ch || an <= 0)
        return 0;
    ZvxArchChannel* a = zvxiArchChannelOf(zvxiArchDataChannel(ch));
    // Tests entries rather than stamps; that works because zvxiArchChannelInit creates both tables
    // together.
    PagedArray* t = a->entries ? a->stamps : zvxiArchFileOf(ch->file)->stamps;
    const auto* s = static_cast<const Stamp*>(pagedArrayPeek(t, an));
    return s ? *s : 0;
}

ZvxArchEntry* zvxiArchEntry(ZvxWrtChannel* ch, int32_t an)
{
    if (!ch || an <= 0)
        return nullptr;
    return entryIn(zvxiArchChannelOf(zvxiArchDataChannel(ch)), ch, an);
}

// A cell index counts within one kind of one channel, so the entry must come from the same data
// channel as ch. A failed set-up leaves cell at -1 and gives null here.
unsigned char* zvxiArchCell(ZvxWrtChannel* ch, const ZvxArchEntry* e)
{
    if (!e || e->cell < 0 || !kindValid(e->kind))
        return nullptr;
    return cellIn(zvxiArchChannelOf(zvxiArchDataChannel(ch)), e);
}

void zvxiSetScanApplyDynOps(bool on) { g_applyDynOps = on; }

void* zvxArchAlloc(size_t size) { return zvxaMalloc(size, kSrc, __LINE__); }

void zvxArchFree(void* block) { zvxaFree(block, kSrc, __LINE__); }

namespace {

const ZvxAllocator* archAllocator()
{
    // Static, so the address handed to zvxDynArrCreate stays good for as long as a string cell may
    // refer to it.
    static const ZvxAllocator a{1, zvxArchAlloc, zvxArchFree};
    return &a;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Set-up.
// ---------------------------------------------------------------------------------------

void zvxArchSetupAN(ZvxWrtChannel* ch, int32_t an, int kind, const void* value, int flags)
{
    zvxiArchSetupAN(ch, an, kind, value, flags);
}

void zvxiArchSetupAN(ZvxWrtChannel* ch, int32_t an, int kind, const void* value, int flags)
{
    ZvxArchEntry* e = zvxiArchEntry(ch, an);
    if (!e)
        return;
    // Raised on each set-up that reaches an entry, deferred ones included. The relaxed order makes
    // only the count itself atomic and orders no other memory.
    bumpEntryGeneration();
    e->kind = static_cast<int8_t>(kind);
    e->flags = static_cast<int8_t>(flags);
    // A deferred entry records kind and flags and stops: no cell is taken, nothing is counted, and
    // the AN is not added to the archived set.
    if (flags & ZVX_ARCH_DEFERRED)
        return;
    e->cell = archInitData(ch, an, kind, value, flags);
    ZvxArchChannel* a = zvxiArchChannelOf(zvxiArchDataChannel(ch));
    // A negative level means all levels below its magnitude, so 3 levels pass -3 and reset 0, 1
    // and 2. This has to follow archInitData, because the numeric and register levels start from
    // the value it stored.
    if (a->levels > 0 && e->cell >= 0)
        zvxiArchResetLevels(ch, -a->levels, kind, e->cell);
}

int32_t archInitData(ZvxWrtChannel* ch, int32_t an, int kind, const void* value, int flags)
{
    ZvxWrtChannel* data = zvxiArchDataChannel(ch);
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    ZvxArchFile* f = zvxiArchFileOf(ch->file);
    if (isTarget(ch, an))
        zvxiLogMessage("archInitData: CH %d archNum %d, kind %s time %s\n", static_cast<int>(ch->number), an,
                       zvxArchKindName(kind), timeText(ch->curTime).c_str());
    if (!kindValid(kind))
        return -1;
    if (an > f->highestAN)
        f->highestAN = an;
    ++f->kindCount[kind];
    ++a->anCount;
    // Cells are handed out in rising order and not reused, so setting up the same AN twice takes
    // two cells. The number is used up even if the storage request below fails.
    const int32_t cell = a->nextCell[kind]++;
    if (!(flags & ZVX_ARCH_NO_CHECKPOINT))
        bitSetAdd(a->archived, an);
    // Events have no cell array, so the running number is returned before any storage is touched.
    if (kind == ZVX_ARCH_KIND_EVENT)
        return cell;
    auto* p = static_cast<unsigned char*>(pagedArrayAt(a->cells[kind], cell));
    if (!p)
        return -1;
    // Stands in for a missing value. Eight bytes cover the widest read in the switch, a 64-bit
    // value or a double.
    static const unsigned char zero[8] = {};
    const auto* v = value ? static_cast<const unsigned char*>(value) : zero;
    switch (kind) {
    case ZVX_ARCH_KIND_VAL32:
    case ZVX_ARCH_KIND_MEM32:
    case ZVX_ARCH_KIND_INT32:
    case ZVX_ARCH_KIND_UINT32: std::memcpy(p, v, 4); break;
    case ZVX_ARCH_KIND_VAL64:
    case ZVX_ARCH_KIND_MEM64:
    case ZVX_ARCH_KIND_INT64:
    case ZVX_ARCH_KIND_UINT64:
    case ZVX_ARCH_KIND_FLOAT64:
    case ZVX_ARCH_KIND_REG32: std::memcpy(p, v, 8); break;
    // The caller passes a double for this kind too: eight bytes are read and then narrowed, so a
    // pointer to a 4-byte float would be read past its end.
    case ZVX_ARCH_KIND_FLOAT32: {
        const auto d = load<double>(v);
        const auto x = static_cast<float>(d);
        store<float>(p, x);
        break;
    }
    case ZVX_ARCH_KIND_NET: p[0] = static_cast<unsigned char>(zvxNetStrengthClass(v[0])); break;
    // The passed value is not used: the cell starts with a newly created array, which it owns
    // until freeDynCells destroys it.
    case ZVX_ARCH_KIND_STRING: {
        ZvxDynArr* s = zvxDynArrCreate(nullptr, 1, archAllocator());
        store<void*>(p, s);
        break;
    }
    case ZVX_ARCH_KIND_DYN: {
        // The cell takes the dynamic value over; the caller's pointer is cleared.
        void** src = value ? static_cast<void**>(const_cast<void*>(value)) : nullptr;
        store<void*>(p, src ? *src : nullptr);
        if (src)
            *src = nullptr;
        break;
    }
    case ZVX_ARCH_KIND_ENUM4:
    case ZVX_ARCH_KIND_ENUM8: p[0] = v[0]; break;
    default: p[0] = v[0]; break;
    }
    return cell;
}

// ---------------------------------------------------------------------------------------
// Intervals.
// ---------------------------------------------------------------------------------------

void zvxiArchResetLevels(ZvxWrtChannel* ch, int level, int kind, int32_t cell)
{
    // The test relies on the numeric order of the kinds, so a new kind with level data has to be
    // numbered between these two. Others return untouched.
    if (kind < ZVX_ARCH_KIND_ENUM4 || kind > ZVX_ARCH_KIND_REG32 || cell < 0)
        return;
    ZvxArchChannel* a = zvxiArchChannelOf(zvxiArchDataChannel(ch));
    auto* p = static_cast<unsigned char*>(pagedArrayAt(a->cells[kind], cell));
    if (!p)
        return;
    // Level 2 gives the range 2 to 3, a single level, while -3 gives 0 to 3. Zero means level 0
    // alone. The loop also stops at the channel's level count, so a larger level cannot write past
    // the cell.
    const int from = level < 0 ? 0 : level;
    const int to = level < 0 ? -level : level + 1;
    for (int l = from; l < to && l < a->levels; ++l) {
        unsigned char* lv = p + levelBase(kind, l);
        switch (kind) {
        case ZVX_ARCH_KIND_ENUM4:
        case ZVX_ARCH_KIND_NET: store<uint16_t>(lv, 0); break;
        case ZVX_ARCH_KIND_ENUM8: std::memset(lv, 0, 32); break;
        // Each bit position falls into exactly one of the first four words, by its pair of aw and
        // bw bits. With low bits aw = 0101 and bw = 0011 they get 1000, 0100, 0010 and 0001; the
        // fifth word starts as a copy of bw.
        case ZVX_ARCH_KIND_REG32: {
            const auto aw = load<uint32_t>(p);
            const auto bw = load<uint32_t>(p + 4);
            store<uint32_t>(lv, ~bw & ~aw);
            store<uint32_t>(lv + 4, ~bw & aw);
            store<uint32_t>(lv + 8, ~aw & bw);
            store<uint32_t>(lv + 12, aw & bw);
            store<uint32_t>(lv + 16, bw);
            break;
        }
        // Both words of the level start at the current value, not at zero: an INT32 cell holding 7
        // gets 7 and 7, so nothing from the previous interval remains.
        default: {
            const int w = widthOf(kind);
            const uint64_t cur = loadW(p, w);
            storeW(lv, w, cur);
            storeW(lv + w, w, cur);
            break;
        }
        }
    }
}
