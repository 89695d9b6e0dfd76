// The writer's archives: entries, value cells per kind, summaries and checkpoint content.
#include "zvx/writer/zvx_warchive.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zvx/format/zvx_archive.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_dyn.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;

namespace {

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

constexpr const char* kSrc = "src/zvx/writer/zvx_warchive";
constexpr int32_t kPage = 4096;
constexpr int32_t kDir = 256;
constexpr size_t kLocalString = 65536;

ZvxScanApplyDynOp g_applyDynOp = nullptr;

// Moves on whenever an entry that a stretch of a net run's map (ZvxArchStretch) may hold
// changes its kind or cell, so that every stretch found before is looked for again. Only
// a set-up does that: an entry's first use changes entries without a channel, and a
// deferred cell entries without a cell, neither of which a stretch holds. Process-wide
// (and atomic, as files may be written on several threads) since set-ups are few.
std::atomic<uint32_t> g_entryGeneration{1};

void bumpEntryGeneration() { g_entryGeneration.fetch_add(1, std::memory_order_relaxed); }

// The debug targets: one process-wide record whose address is taken once, so the
// recording of each change pays a load, not a call, to learn that no target is set.
const Targets& g_targets = targets();

void* archTake(size_t size, const char* file, int line) { return zvxaMalloc(size, file, line); }

void archGive(void* block, const char* file, int line) { zvxaFree(block, file, line); }

// The archive states of the open receiver files.
struct FileArchive {
    ZvxArchFile file{};
    std::map<ZvxWrtChannel*, std::unique_ptr<ZvxArchChannel>> channels;
};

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
unsigned g_recentNext = 0;

// The same for the file: every record of a scan asks for it several times.
ZvxWrtFile* g_lastFile = nullptr;
FileArchive* g_lastFileState = nullptr;

FileArchive* fileArchiveLookup(ZvxWrtFile* r);

inline FileArchive* fileArchive(ZvxWrtFile* r)
{
    if (r == g_lastFile && r)
        return g_lastFileState;
    return fileArchiveLookup(r);
}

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
    zvxiArchFileInit(&fa->file);
    FileArchive* raw = fa.get();
    reg.emplace(r, std::move(fa));
    return raw;
}

bool kindValid(int kind) { return kind >= 1 && kind <= ZVX_ARCH_KIND_COUNT; }

// kindValid for an entry a buffered event names, saying so when it is not.
bool eventKindValid(int kind)
{
    if (kindValid(kind))
        return true;
    std::fprintf(stderr, "Kind is out of range: %d\n", kind);
    return false;
}

// Internal element size of a kind's cells: dynamic values keep a pointer.
int32_t storedCellSize(int kind, int levels)
{
    if (kind == ZVX_ARCH_KIND_STRING || kind == ZVX_ARCH_KIND_DYN)
        return static_cast<int32_t>(sizeof(void*));
    return zvxArchCellSize(kind, levels);
}

bool isTarget(const ZvxWrtChannel* ch, int32_t an)
{
    const Targets& t = targets();
    return an > 0 && t.archive == an && (t.channel <= 0 || t.channel == static_cast<int32_t>(ch->number));
}

bool atTargetTime(const ZvxWrtChannel* ch)
{
    const Targets& t = targets();
    return t.time >= 0 && ch->curTime == t.time;
}

std::string timeText(int64_t t)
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

// The value of an event as a 64-bit number of its size (1, 4, 8 or -1).
uint64_t eventValue(const void* v, int size)
{
    if (!v)
        return 0;
    switch (size) {
    case 1:
    case -1: return *static_cast<const unsigned char*>(v);
    case 4: return load<uint32_t>(static_cast<const unsigned char*>(v));
    case 8: return load<uint64_t>(static_cast<const unsigned char*>(v));
    default: return 0;
    }
}

bool isMem(int k) { return k == ZVX_ARCH_KIND_MEM8 || k == ZVX_ARCH_KIND_MEM32 || k == ZVX_ARCH_KIND_MEM64; }

bool isMinMax(int k) { return (k >= ZVX_ARCH_KIND_INT8 && k <= ZVX_ARCH_KIND_FLOAT64); }

// Width in bytes of the current value of the plain-number kinds.
int widthOf(int k)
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

// Order of two values of a min/max kind: -1, 0, 1; 2 when unordered (a NaN).
int compare(int k, uint64_t a, uint64_t b)
{
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : (x == y ? 0 : 2)); };
    switch (k) {
    case ZVX_ARCH_KIND_INT8: return cmp(static_cast<int8_t>(a), static_cast<int8_t>(b));
    case ZVX_ARCH_KIND_INT32: return cmp(static_cast<int32_t>(a), static_cast<int32_t>(b));
    case ZVX_ARCH_KIND_INT64: return cmp(static_cast<int64_t>(a), static_cast<int64_t>(b));
    case ZVX_ARCH_KIND_UINT8: return cmp(static_cast<uint8_t>(a), static_cast<uint8_t>(b));
    case ZVX_ARCH_KIND_UINT32: return cmp(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
    case ZVX_ARCH_KIND_UINT64: return cmp(a, b);
    case ZVX_ARCH_KIND_FLOAT32: {
        float x, y;
        auto xa = static_cast<uint32_t>(a), yb = static_cast<uint32_t>(b);
        std::memcpy(&x, &xa, 4);
        std::memcpy(&y, &yb, 4);
        return cmp(x, y);
    }
    case ZVX_ARCH_KIND_FLOAT64: {
        double x, y;
        std::memcpy(&x, &a, 8);
        std::memcpy(&y, &b, 8);
        return cmp(x, y);
    }
    default: return 0;
    }
}

bool isNaN(int k, uint64_t v)
{
    if (k == ZVX_ARCH_KIND_FLOAT32) {
        float x;
        auto w = static_cast<uint32_t>(v);
        std::memcpy(&x, &w, 4);
        return std::isnan(x);
    }
    if (k == ZVX_ARCH_KIND_FLOAT64) {
        double x;
        std::memcpy(&x, &v, 8);
        return std::isnan(x);
    }
    return false;
}

uint64_t loadW(const unsigned char* p, int w)
{
    return w == 1 ? *p : w == 4 ? load<uint32_t>(p) : load<uint64_t>(p);
}

void storeW(unsigned char* p, int w, uint64_t v)
{
    if (w == 1)
        *p = static_cast<unsigned char>(v);
    else if (w == 4)
        store<uint32_t>(p, static_cast<uint32_t>(v));
    else
        store<uint64_t>(p, v);
}

// Offsets of a level's fields in a cell.
int levelBase(int k, int level)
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

// The kind's value format, for log_item_value.
int formatOf(int k) { return zvxArchKindValueFormat(k); }

void logNumber(ZvxWrtChannel* out, int32_t an, int k, uint64_t v, int full)
{
    const int w = widthOf(k);
    if (w == 1) {
        const auto b = static_cast<unsigned char>(v);
        log_item_value(out, an, ZVX_FMT_BYTE, &b, nullptr, full);
    } else if (w == 4) {
        const auto x = static_cast<uint32_t>(v);
        log_item_value(out, an, ZVX_FMT_WORD, &x, nullptr, full);
    } else {
        log_item_value(out, an, ZVX_FMT_DWORD, &v, nullptr, full);
    }
}

void logReg(ZvxWrtChannel* out, int32_t an, uint32_t a, uint32_t b, int full)
{
    log_item_value(out, an, ZVX_FMT_REG32, &a, &b, full);
}

// The whole string of a STRING cell as one tagged STARTLOG record, operation 1, offset 0.
void logString(ZvxWrtChannel* out, int32_t an, ZvxDynArr* s)
{
    const int32_t len = s ? zvxDynArrLength(s) : 0;
    if (len <= 0) {
        zvxiLogByteRange(out, an, ZVX_PAY_STRING, 0, 0, nullptr, ZVX_FULL, 1);
        return;
    }
    if (static_cast<size_t>(len) <= kLocalString) {
        std::vector<unsigned char> local(kLocalString);
        zvxDynArrCopyOut(local.data(), len, s, 0, len);
        zvxiLogByteRange(out, an, ZVX_PAY_STRING, 0, len, local.data(), ZVX_FULL, 1);
        return;
    }
    auto* block = static_cast<unsigned char*>(zvxrMalloc(static_cast<size_t>(len), kSrc, __LINE__));
    if (!block)
        return;
    zvxDynArrCopyOut(block, len, s, 0, len);
    zvxiLogByteRange(out, an, ZVX_PAY_STRING, 0, len, block, ZVX_FULL, 1);
    zvxrFree(block, kSrc, __LINE__);
}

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

// ---------------------------------------------------------------------------------------
// State.
// ---------------------------------------------------------------------------------------

int zvxArchCellSize(int kind, int L)
{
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
    case ZVX_ARCH_KIND_REG32: return 20 * L + 8;
    default: return 0;
    }
}

void zvxiArchFileInit(ZvxArchFile* s)
{
    if (!s)
        return;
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
        std::memset(a.get(), 0, sizeof(ZvxArchChannel));
        a->channel = ch;
        a->prevTime = -1;
        a->recording = 1;
        a->prefixOperand = -1;
        a->lastCkptTime = -1;
        a->targetLastTime = -1;
        a->pendingEpoch = kFirstEpoch;
        it = fa->channels.emplace(ch, std::move(a)).first;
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
    ZvxArchChannel* a = zvxiArchChannelOf(ch);
    if (!a)
        return;
    ZvxRecvPart* rp = ch->recv;
    if (ch->kind == ZVX_SUMMARY_CHANNEL) {
        a->level = rp ? rp->ordinal : 0;
        a->levels = 0;
    } else {
        a->levels = rp ? rp->summaryCount : 0;
    }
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
    g_lastCh = nullptr;
    g_lastState = nullptr;
    for (RecentChannel& r : g_recent)
        r = {};
    g_lastFile = nullptr;
    g_lastFileState = nullptr;
}

ZvxWrtChannel* zvxiArchDataChannel(ZvxWrtChannel* ch)
{
    if (ch && ch->kind == ZVX_SUMMARY_CHANNEL && ch->base)
        return ch->base;
    return ch;
}

int zvxiSummaryCount(ZvxWrtChannel* data) { return data && data->recv ? data->recv->summaryCount : 0; }

ZvxWrtChannel* zvxiSummaryAt(ZvxWrtChannel* data, int i) { return data->recv->summaries[i]; }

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
    PagedArray* t = a->entries ? a->stamps : zvxiArchFileOf(ch->file)->stamps;
    const auto* s = static_cast<const Stamp*>(pagedArrayPeek(t, an));
    return s ? *s : 0;
}

namespace {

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

}  // namespace

ZvxArchEntry* zvxiArchEntry(ZvxWrtChannel* ch, int32_t an)
{
    if (!ch || an <= 0)
        return nullptr;
    return entryIn(zvxiArchChannelOf(zvxiArchDataChannel(ch)), ch, an);
}

unsigned char* zvxiArchCell(ZvxWrtChannel* ch, const ZvxArchEntry* e)
{
    if (!e || e->cell < 0 || !kindValid(e->kind))
        return nullptr;
    return cellIn(zvxiArchChannelOf(zvxiArchDataChannel(ch)), e);
}

void zvxiSetScanApplyDynOp(ZvxScanApplyDynOp fn) { g_applyDynOp = fn; }

void* zvxArchAlloc(size_t size) { return zvxaMalloc(size, kSrc, __LINE__); }

void zvxArchFree(void* block) { zvxaFree(block, kSrc, __LINE__); }

namespace {

const ZvxAllocator* archAllocator()
{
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
    bumpEntryGeneration();
    e->kind = static_cast<int8_t>(kind);
    e->flags = static_cast<int8_t>(flags);
    if (flags & ZVX_ARCH_DEFERRED)
        return;
    e->cell = archInitData(ch, an, kind, value, flags);
    ZvxArchChannel* a = zvxiArchChannelOf(zvxiArchDataChannel(ch));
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
    const int32_t cell = a->nextCell[kind]++;
    if (!(flags & ZVX_ARCH_NO_CHECKPOINT))
        bitSetAdd(a->archived, an);
    if (kind == ZVX_ARCH_KIND_EVENT)
        return cell;
    auto* p = static_cast<unsigned char*>(pagedArrayAt(a->cells[kind], cell));
    if (!p)
        return -1;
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
    case ZVX_ARCH_KIND_FLOAT32: {
        const auto d = load<double>(v);
        const auto x = static_cast<float>(d);
        store<float>(p, x);
        break;
    }
    case ZVX_ARCH_KIND_NET: p[0] = static_cast<unsigned char>(zvxNetStrengthClass(v[0])); break;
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
    if (kind < ZVX_ARCH_KIND_ENUM4 || kind > ZVX_ARCH_KIND_REG32 || cell < 0)
        return;
    ZvxArchChannel* a = zvxiArchChannelOf(zvxiArchDataChannel(ch));
    auto* p = static_cast<unsigned char*>(pagedArrayAt(a->cells[kind], cell));
    if (!p)
        return;
    const int from = level < 0 ? 0 : level;
    const int to = level < 0 ? -level : level + 1;
    for (int l = from; l < to && l < a->levels; ++l) {
        unsigned char* lv = p + levelBase(kind, l);
        switch (kind) {
        case ZVX_ARCH_KIND_ENUM4:
        case ZVX_ARCH_KIND_NET: store<uint16_t>(lv, 0); break;
        case ZVX_ARCH_KIND_ENUM8: std::memset(lv, 0, 32); break;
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

// ---------------------------------------------------------------------------------------
// Recording.
// ---------------------------------------------------------------------------------------

namespace {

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

__attribute__((noinline)) void addToSummary(ZvxWrtChannel* s, int32_t an)
{
    if (!s->pendingBits)
        s->pendingBits = bitSet(nullptr, 0, kSrc, __LINE__);
    bitSetAddSlow(static_cast<BitSet*>(s->pendingBits), an);
}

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

// Zeroes every stamp of a table (the epochs start again).
void clearStamps(PagedArray* stamps)
{
    if (!stamps || !stamps->dir)
        return;
    for (int64_t page = 0; page < stamps->dirCapacity; ++page)
        if (stamps->dir[page])
            std::memset(stamps->dir[page], 0, static_cast<size_t>(stamps->perPage) * sizeof(Stamp));
}

// Moves a data channel's pending epoch on: the high half for every summary (the low half
// starts again), or the low half for the first summary only. When the high half has
// run through its range, every stamp of the channel's table is cleared and the epochs
// start again.
void bumpPendingEpoch(ZvxArchChannel* a, bool firstSummaryOnly = false)
{
    if (a->pendingEpoch == 0)
        return;
    const uint32_t low = a->pendingEpoch & kEpochLowMask;
    if (firstSummaryOnly && low < kEpochLowMask) {
        ++a->pendingEpoch;
        return;
    }
    const uint32_t high = a->pendingEpoch >> kEpochLowBits;
    if (high < kEpochHighLast) {
        a->pendingEpoch = ((high + 1) << kEpochLowBits) | 1u;
        return;
    }
    PagedArray* stamps = a->entries ? a->stamps : nullptr;
    if (!a->entries && a->channel && a->channel->file)
        stamps = zvxiArchFileOf(a->channel->file)->stamps;
    clearStamps(stamps);
    a->pendingEpoch = kFirstEpoch;
}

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

void countEvent(ZvxWrtChannel* data, ZvxArchChannel* a, int32_t an, int kind, int bytes)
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

const KindSizes g_kindSizes;

const KindSizes& kindSizes() { return g_kindSizes; }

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

}  // namespace

namespace {

// A value change's cell p (of kind `kind`, L levels): the new value, and what each
// level's interval keeps of it. value and q as zvxiArchRecordBufEvent takes them.
inline void updateCell(unsigned char* p, int kind, int L, const void* value, int q, int summarised)
{
    const uint64_t v = eventValue(value, q);
    switch (kind) {
    case ZVX_ARCH_KIND_VAL8:
    case ZVX_ARCH_KIND_CLASS: p[0] = static_cast<unsigned char>(v); break;
    case ZVX_ARCH_KIND_VAL32: store<uint32_t>(p, static_cast<uint32_t>(v)); break;
    case ZVX_ARCH_KIND_VAL64: store<uint64_t>(p, q == 8 ? v : static_cast<uint32_t>(v)); break;
    case ZVX_ARCH_KIND_ENUM4:
    case ZVX_ARCH_KIND_NET: {
        int idx;
        if (kind == ZVX_ARCH_KIND_NET) {
            uint8_t byte = 0;
            if (q == -1)
                byte = (v >= 7 && v <= 10) ? zvxNetFormatByte(static_cast<int>(v)) : 0;
            else
                byte = v <= 255 ? static_cast<uint8_t>(v) : 0;
            idx = zvxNetStrengthClass(byte);
        } else {
            idx = v < 16 ? static_cast<int>(v) : 0;
        }
        p[0] = static_cast<unsigned char>(idx);
        // Level l's class mask is the 16 bits at 2 + 2l (levelBase of both kinds).
        for (int l = 0; l < L; ++l) {
            unsigned char* lv = p + 2 + 2 * l;
            store<uint16_t>(lv, static_cast<uint16_t>(load<uint16_t>(lv) | (1u << idx)));
        }
        break;
    }
    case ZVX_ARCH_KIND_ENUM8: {
        const int idx = v < 256 ? static_cast<int>(v) : 0;
        p[0] = static_cast<unsigned char>(idx);
        for (int l = 0; l < L; ++l)
            p[levelBase(kind, l) + idx / 8] |= static_cast<unsigned char>(1u << (idx % 8));
        break;
    }
    case ZVX_ARCH_KIND_REG32: {
        uint32_t aw, bw;
        if (q == 8) {
            const auto* w = static_cast<const unsigned char*>(value);
            aw = load<uint32_t>(w);
            bw = load<uint32_t>(w + 4);
            store<uint32_t>(p, aw);
            store<uint32_t>(p + 4, bw);
        } else {
            aw = static_cast<uint32_t>(v);
            bw = 0;
            store<uint32_t>(p, aw);
        }
        for (int l = 0; l < L; ++l) {
            unsigned char* lv = p + levelBase(kind, l);
            store<uint32_t>(lv, load<uint32_t>(lv) | (~aw & ~bw));
            store<uint32_t>(lv + 4, load<uint32_t>(lv + 4) | (aw & ~bw));
            store<uint32_t>(lv + 8, load<uint32_t>(lv + 8) | (~aw & bw));
            store<uint32_t>(lv + 12, load<uint32_t>(lv + 12) | (aw & bw));
            if (q == 8 && summarised)
                store<uint32_t>(lv + 16, bw);
        }
        break;
    }
    case ZVX_ARCH_KIND_STRING:
    case ZVX_ARCH_KIND_DYN: break;
    default: {
        if (kind == ZVX_ARCH_KIND_EVENT)
            break;
        const int w = widthOf(kind);
        uint64_t nv = v;
        if (w == 1)
            nv &= 0xff;
        else if (w == 4)
            nv &= 0xffffffffu;
        storeW(p, w, nv);
        for (int l = 0; l < L; ++l) {
            unsigned char* lv = p + levelBase(kind, l);
            if (isMem(kind)) {
                if (loadW(lv, w) != nv)
                    storeW(lv + w, w, nv);
            } else if (isMinMax(kind) && !isNaN(kind, nv)) {
                if (compare(kind, nv, loadW(lv, w)) == -1)
                    storeW(lv, w, nv);
                if (compare(kind, nv, loadW(lv + w, w)) == 1)
                    storeW(lv + w, w, nv);
            }
        }
        break;
    }
    }
}

}  // namespace

void zvxiArchRecordBufEvent(ZvxWrtChannel* ch, int32_t an, const void* value, int q, int summarised,
                            int bytes)
{
    ZvxWrtChannel* data = dataChannelOf(ch);
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    if (g_targets.archive >= 0 && isTarget(ch, an)) {
        double ival = 0;
        if (zvxiSummaryCount(data) > 0) {
            const int64_t I = zvxiSummaryAt(data, 0)->recv->interval;
            ival = I > 0 ? static_cast<double>(ch->curTime) / static_cast<double>(I) : 0.0;
        }
        zvxiLogMessage("zvxiArchRecordBufEvent: CH %d event for AN %d at time %s (ival %.3f)\n",
                       static_cast<int>(ch->number), an, timeText(ch->curTime).c_str(), ival);
        if (atTargetTime(ch))
            zvxiLogMessage("zvxiArchRecordBufEvent: hit target time\n");
    }
    ZvxArchEntry* e = a && an > 0 ? entryIn(a, ch, an) : nullptr;
    if (!e)
        return;
    const int kind = e->kind;
    if (!eventKindValid(kind))
        return;
    const KindSizes& ks = kindSizes();
    const int ksize = ks.size[kind];
    const int alt = ks.plane[kind];
    if (!(ks.variable[kind] || q == ksize || (alt != 0 && q == alt) || (e->flags & ZVX_ARCH_ANY_SIZE)))
        return;
    if ((e->flags & ZVX_ARCH_DEFERRED) && e->cell < 0) {
        static const unsigned char zero[8] = {};
        e->cell = archInitData(ch, an, kind, zero, 0);
        if (a->levels > 0 && e->cell >= 0)
            zvxiArchResetLevels(ch, -a->levels, kind, e->cell);
    }
    if (a->nextGroup > 0) {
        const int32_t g = zvxiArchGroupOf(data, an);
        if (g > 0) {
            ZvxArchGroup* gr = zvxiArchGroupRecord(data, g);
            if (gr) {
                gr->time = data->curTime;
                gr->delta = data->curDelta;
                bitSetAdd(a->pendingGroups, g);
            }
        }
    }
    if (!summarised)
        addToSummaries(data, an);
    countEvent(data, a, an, kind, bytes);

    unsigned char* p = cellIn(a, e);
    if (!p)
        return;
    updateCell(p, kind, a->levels, value, q, summarised);
}

namespace {

// A REG32 cell on three levels: the a word (and with q 8 the b word) and, per level, the
// bit classes seen in the interval (updateCell's steps for a change that is not summarised).
inline void reg32Levels3(unsigned char* p, const void* value, int q)
{
    uint32_t aw, bw = 0;
    std::memcpy(&aw, value, 4);
    store<uint32_t>(p, aw);
    if (q == 8) {
        std::memcpy(&bw, static_cast<const unsigned char*>(value) + 4, 4);
        store<uint32_t>(p + 4, bw);
    }
    for (int l = 0; l < 3; ++l) {
        unsigned char* lv = p + 8 + 20 * l;
        store<uint32_t>(lv, load<uint32_t>(lv) | (~aw & ~bw));
        store<uint32_t>(lv + 4, load<uint32_t>(lv + 4) | (aw & ~bw));
        if (q == 8) {
            store<uint32_t>(lv + 8, load<uint32_t>(lv + 8) | (~aw & bw));
            store<uint32_t>(lv + 12, load<uint32_t>(lv + 12) | (aw & bw));
        }
    }
}

// A FLOAT64 cell on three levels: the value, and each level's least and greatest (every
// comparison with a NaN is false, so a NaN changes neither and a NaN kept stays).
inline void float64Levels3(unsigned char* p, const void* value)
{
    double x;
    std::memcpy(&x, value, 8);
    std::memcpy(p, &x, 8);
    for (int l = 0; l < 3; ++l) {
        unsigned char* lv = p + 8 + 16 * l;
        if (x < load<double>(lv))
            store<double>(lv, x);
        if (load<double>(lv + 8) < x)
            store<double>(lv + 8, x);
    }
}

}  // namespace

namespace {

// Per kind, bit q set when an event of size q (1, 4 or 8) passes the recording's size
// check without the any-size flag.
struct ValueSizes {
    uint16_t fits[ZVX_ARCH_KIND_COUNT + 1];
    ValueSizes()
    {
        fits[0] = 0;
        for (int k = 1; k <= ZVX_ARCH_KIND_COUNT; ++k) {
            fits[k] = 0;
            for (int q : {1, 4, 8})
                if (g_kindSizes.variable[k] || q == g_kindSizes.size[k] ||
                    (g_kindSizes.plane[k] != 0 && q == g_kindSizes.plane[k]))
                    fits[k] = static_cast<uint16_t>(fits[k] | (1u << q));
        }
    }
};
const ValueSizes g_valueSizes;

inline void valueCell(unsigned char* p, int kind, int L, const void* value, int q)
{
    if (L == 3 && kind == ZVX_ARCH_KIND_REG32 && (q == 4 || q == 8))
        reg32Levels3(p, value, q);
    else if (L == 3 && kind == ZVX_ARCH_KIND_FLOAT64 && q == 8)
        float64Levels3(p, value);
    else
        updateCell(p, kind, L, value, q, 0);
}

// A change record of zvxiArchRecordValueRun that is not its usual one: what the write scan
// gave zvxiArchRecordBufEvent for it, the entry stamped as net changes stamp theirs.
__attribute__((noinline)) void recordValueChangeSlow(ZvxWrtChannel* data, ZvxArchChannel* a,
                                                     ZvxArchFile* file, int32_t an, const void* value, int q,
                                                     int bytes)
{
    // Debug targets and groups take the general path, which knows them.
    if (g_targets.archive >= 0 || a->nextGroup > 0 || an <= 0) {
        zvxiArchRecordBufEvent(data, an, value, q, 0, bytes);
        return;
    }
    ZvxArchEntry* e = entryInTable(a->entries ? a->entries : file->entries, data, an);
    if (!e)
        return;
    const int kind = e->kind;
    if (!kindValid(kind) || ((e->flags & ZVX_ARCH_DEFERRED) && e->cell < 0)) {
        // A kind out of range (the general path says so), or a cell still to make: finding
        // the entry again there changes nothing.
        zvxiArchRecordBufEvent(data, an, value, q, 0, bytes);
        return;
    }
    const KindSizes& ks = g_kindSizes;
    const int alt = ks.plane[kind];
    if (!(ks.variable[kind] || q == ks.size[kind] || (alt != 0 && q == alt) ||
          (e->flags & ZVX_ARCH_ANY_SIZE)))
        return;
    addStampedToSummaries(data, a, file, e, an);
    countEventIn(file, data, a, an, kind, bytes);
    unsigned char* p = cellIn(a, e);
    if (!p)
        return;
    valueCell(p, kind, a->levels, value, q);
}

}  // namespace

namespace {

// Per opcode, for the change records of formats 1 to 4 that are not full (0 to 11 and 31
// to 42 of formats 1 to 3, 57 to 59 and 63 to 65 of format 4): the format, the AN's bytes,
// whether it is relative, the record's length; format 0 for every other opcode.
struct ValueOp {
    unsigned char format, width, relative, length;
};
struct ValueOps {
    ValueOp op[256];
    constexpr ValueOps() : op{}
    {
        constexpr int valueBytes[] = {0, 1, 4, 8, 8};
        for (int c = 0; c < 256; ++c) {
            int format = 0, w = 0, relative = 0;
            if (c <= 11 || (c >= 31 && c <= 42)) {
                const int b = c <= 11 ? 0 : 31;
                format = (c - b) % 4;
                w = (c - b) / 4;
                relative = c >= 31;
            } else if ((c >= 57 && c <= 59) || (c >= 63 && c <= 65)) {
                format = 4;
                w = (c - 57) % 3;
                relative = c >= 63;
            }
            const int width = zvxArchiveWidthBytes(w);
            op[c] = {static_cast<unsigned char>(format), static_cast<unsigned char>(width),
                     static_cast<unsigned char>(relative),
                     static_cast<unsigned char>(1 + width + valueBytes[format])};
        }
    }
};
constexpr ValueOps g_valueOps;

inline uint32_t bigEndian32(const unsigned char* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The AN of change record p after the AN `prev`.
inline int32_t valueRecordAN(const ValueOp& op, const unsigned char* p, int32_t prev)
{
    uint32_t v;
    if (op.width == 1)
        v = op.relative ? static_cast<uint32_t>(static_cast<int8_t>(p[1])) : p[1];
    else if (op.width == 2)
        v = op.relative ? static_cast<uint32_t>(static_cast<int16_t>((p[1] << 8) | p[2]))
                        : (uint32_t{p[1]} << 8) | p[2];
    else
        v = bigEndian32(p + 1);
    return op.relative ? static_cast<int32_t>(static_cast<uint32_t>(prev) + v) : static_cast<int32_t>(v);
}

// The record's value in host order, as the write scan hands it to the archive (format 1
// one byte, 2 one word, 3 a 64-bit number, 4 the a word then the b word); its size.
inline int valueOfRecord(int format, const unsigned char* vp, unsigned char* buf)
{
    if (format == 1) {
        buf[0] = vp[0];
        return 1;
    }
    if (format == 2) {
        const uint32_t w = bigEndian32(vp);
        std::memcpy(buf, &w, 4);
        return 4;
    }
    if (format == 3) {
        const uint64_t w = (uint64_t{bigEndian32(vp)} << 32) | bigEndian32(vp + 4);
        std::memcpy(buf, &w, 8);
        return 8;
    }
    const uint32_t aw = bigEndian32(vp), bw = bigEndian32(vp + 4);
    std::memcpy(buf, &aw, 4);
    std::memcpy(buf + 4, &bw, 4);
    return 8;
}

}  // namespace

namespace {

// pagedArrayAt for the look-ups of a run that stay on the page last found (pages stay
// where they are while the array lives); the highest index taken on it goes to the array
// before anything else may read it (finish).
struct PageMemo {
    PagedArray* array = nullptr;
    int64_t page = -1;
    unsigned char* base = nullptr;
    int64_t high = -1;

    unsigned char* at(int64_t i)
    {
        if (page >= 0 && i >= 0 && (i >> array->shift) == page) {
            high = i > high ? i : high;
            return base + (i & array->mask) * array->elemSize;
        }
        finish();
        auto* r = static_cast<unsigned char*>(pagedArrayAt(array, i));
        page = r ? i >> array->shift : -1;
        base = r ? r - (i & array->mask) * array->elemSize : nullptr;
        return r;
    }

    void finish()
    {
        if (page >= 0 && high > array->highIndex)
            array->highIndex = high;
        high = -1;
    }
};

inline bool timeOpcode(unsigned c)
{
    return c == ZVX_OP_TIME_STEP8 || c == ZVX_OP_TIME_STEP16 || c == ZVX_OP_TIME_STEP32 ||
           c == ZVX_OP_TIME_ABS;
}

}  // namespace

const unsigned char* zvxiArchRecordValueRun(ZvxWrtChannel* data, ZvxArchChannel* a, ZvxArchFile* file,
                                            const unsigned char* p, const unsigned char* end,
                                            const ZvxArchRunTimes* times)
{
    // The usual record: no debug target, group or per-AN count; an entry of this very
    // channel with its cell, of a size its kind takes, stamped as pending in every summary
    // with the epoch in force (what the slow path's steps come to for it). What it needs
    // and no record of the run changes (until one takes the slow path or a net run, which
    // may move the epoch or make a group) is checked once, with the tables and whether
    // events count towards the checkpoint (again after each time record).
    const ZvxRecvPart* rp = data->recv;
    auto usualOn = [&] {
        return g_targets.archive < 0 && a->nextGroup == 0 && a->pendingEpoch != 0 && file->statLevel <= 1 &&
               rp && rp->summaryCount == a->epochSummaries;
    };
    bool usual = usualOn();
    uint32_t epoch = a->pendingEpoch;
    PageMemo entries, stamps;
    entries.array = a->entries ? a->entries : file->entries;
    stamps.array = stampTable(a, file);
    PageMemo cells[ZVX_ARCH_KIND_COUNT + 1];
    bool sinceCkpt = data->curTime > a->lastCkptTime;
    const int L = a->levels;
    const uint32_t own = data->number;
    int32_t cur = a->curAN;
    int32_t highest = file->highestAN;
    // Before anything that reads or moves what the loop holds.
    auto sync = [&] {
        a->curAN = cur;
        file->highestAN = highest;
        entries.finish();
        stamps.finish();
        for (PageMemo& m : cells)
            m.finish();
    };
    auto resume = [&] {
        cur = a->curAN;
        highest = file->highestAN;
        usual = usualOn();
        epoch = a->pendingEpoch;
        entries.array = a->entries ? a->entries : file->entries;
        entries.page = -1;
        stamps.array = stampTable(a, file);
        stamps.page = -1;
    };
    while (p < end) {
        const unsigned c = *p;
        const ValueOp op = g_valueOps.op[c];
        if (op.format == 0) {
            if (c >= ZVX_OP_NET && c <= ZVX_OP_NET_LAST) {
                // The write scan's net run (for a channel in the state this run asks for).
                sync();
                const unsigned char* q = zvxiArchRecordNetRun(data, a, file, p, end);
                if (q == p)
                    break;
                p = q;
                resume();
                continue;
            }
            if (!times || !timeOpcode(c))
                break;
            // A time record as the write scan takes it while no summary is due: the
            // channel's time moves on, its previous time and delta kept.
            const int len = c == ZVX_OP_TIME_STEP8    ? 2
                            : c == ZVX_OP_TIME_STEP16 ? 3
                            : c == ZVX_OP_TIME_STEP32 ? 5
                                                      : 9;
            if (end - p < len)
                break;
            int64_t now;
            if (c == ZVX_OP_TIME_ABS)
                now = static_cast<int64_t>((uint64_t{bigEndian32(p + 1)} << 32) | bigEndian32(p + 5));
            else
                now = data->curTime + static_cast<int64_t>(c == ZVX_OP_TIME_STEP8 ? p[1]
                                                           : c == ZVX_OP_TIME_STEP16
                                                               ? (uint32_t{p[1]} << 8) | p[2]
                                                               : bigEndian32(p + 1));
            if (now >= times->nextStrobe)
                break;
            a->prevTime = data->curTime;
            a->prevDelta = data->curDelta;
            a->hasTime = 1;
            data->curTime = now;
            data->curDelta = 0;
            sinceCkpt = data->curTime > a->lastCkptTime;
            p += len;
            continue;
        }
        if (end - p < op.length)
            break;
        const int32_t an = valueRecordAN(op, p, cur);
        alignas(8) unsigned char v[8];
        const int q = valueOfRecord(op.format, p + 1 + op.width, v);
        const int bytes = op.length;
        p += bytes;
        cur = an;
        if (an > highest)
            highest = an;
        if (usual && an > 0) {
            auto* e = reinterpret_cast<ZvxArchEntry*>(entries.at(an));
            const auto* s = e ? reinterpret_cast<const Stamp*>(stamps.at(an)) : nullptr;
            if (s && *s == epoch && e->channel > 0 && static_cast<uint32_t>(e->channel) == own &&
                e->cell >= 0 && kindValid(e->kind) && ((g_valueSizes.fits[e->kind] >> q) & 1u)) {
                const int kind = e->kind;
                ++file->kindEvents[kind];
                file->kindBytes[kind] += bytes;
                if (sinceCkpt) {
                    ++a->counters[0];
                    a->counters[1] += static_cast<uint32_t>(bytes);
                }
                PageMemo& m = cells[kind];
                m.array = a->cells[kind];
                if (unsigned char* cell = m.array ? m.at(e->cell) : nullptr)
                    valueCell(cell, kind, L, v, q);
                continue;
            }
        }
        // Anything else the slow way, with the scan's state brought up to date first.
        sync();
        recordValueChangeSlow(data, a, file, an, v, q, bytes);
        resume();
    }
    sync();
    return p;
}

namespace {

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

// The stretch of channel state a's map for entry page `page` of table t (entries at
// base), found again when entries were set up since; count 0 when there is none or the
// map cannot be had.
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
constexpr unsigned char kShortRelative = 8;
struct LeanOps {
    unsigned char meta[256];
    unsigned char cls[256];
    uint64_t cellBits[256];
    LeanOps() : meta{}, cls{}, cellBits{}
    {
        for (int k = 0; k <= ZVX_OP_NET_LAST - ZVX_OP_NET; ++k) {
            const NetOp& n = g_netOps.op[k];
            const int code = ZVX_OP_NET + k;
            meta[code] =
                static_cast<unsigned char>((1 + n.width) | (n.relative && n.width == 1 ? kShortRelative : 0));
            cls[code] = g_netFormats.cls[n.format - 7];
            cellBits[code] = ((uint64_t{0x000100010001} << cls[code]) << 16) | cls[code];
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

// The net run's usual records, while their entries and cells are on the pages at hand: a
// net entry of this channel with its cell, pending in every summary already, missing from
// the first summary's set only, or stamped before a reset of another summary (the sets
// that lack it take it inline when they are plain words with room for it: the first one,
// or all of them). Their steps are those of the loop in zvxiArchRecordNetRun; the first
// record that is anything else is left, untouched, to that loop, and so are the last few
// records of the buffer (the loop reads the widest record's bytes without asking). A
// function of its own, so that what it needs stays in registers (the usual record, with
// a one-byte distance, tested first: its length is then a constant). kFirst: r's first
// summary's set is one that bitSetAddPlain takes a new member into.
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
    // The last AN as a distance from the stretch's first (lo), and the highest such
    // distance the first branch below took: that branch, the one most records take (a
    // one-byte distance to an AN of the stretch), then needs no more than those, the
    // stretch's tables, the first set's words and the epoch in registers.
    int64_t rel = int64_t{cur} - lo;
    int64_t maxRel = INT64_MIN;
    // The first branch's test of whether a record's AN is pending in every summary, and
    // its steps when the AN is missing from the first summary's set only.
    auto pendingStep = [&](int64_t next) __attribute__((always_inline))
    {
        const uint32_t stamp = stepStamps[next];
        if constexpr (kFirst) {
            // About one record in four is a net's first change since a strobe of the
            // finest summary, in no pattern a branch could learn: that case takes no
            // branch of its own. Every record whose stamp has the epoch's high half
            // (stampInFirst's case) puts its bit into its word of the first set, as
            // nothing when its stamp is the epoch, and the epoch into its stamp.
            const auto an = static_cast<uint32_t>(lo + next);
            uint32_t* const word = firstWords + (an >> 5);
            const uint32_t had = *word;
            if (__builtin_expect(((stamp ^ epoch) >> kEpochLowBits) != 0, 0))
                return false;
            const uint32_t bit = static_cast<uint32_t>(stamp != epoch) << (an & 31);
            // A word's first bit takes the set's bookkeeping (on a branch on the word
            // alone, which waits for no stamp).
            if (__builtin_expect(had == 0, 0)) {
                if (bit)
                    markFirstBit(first, static_cast<int32_t>(an >> 5), bit);
            } else {
                *word = had | bit;
            }
            stepStamps[next] = static_cast<Stamp>(epoch);
            return true;
        } else {
            return stamp == epoch;
        }
    };
    do {
        const unsigned code = *p;
        const unsigned meta = g_leanOps.meta[code];
        if (__builtin_expect(meta == kShortRecord, 1)) {
            const int64_t next = rel + static_cast<int8_t>(p[1]);
            if (__builtin_expect(static_cast<uint64_t>(next) < inStep && pendingStep(next), 1)) {
                rel = next;
                maxRel = next > maxRel ? next : maxRel;
                p += 2;
                unsigned char* const c = stepCells + next * 8;
                if constexpr (std::endian::native == std::endian::little) {
                    uint64_t v;
                    std::memcpy(&v, c, 8);
                    v = (v & ~uint64_t{0xff}) | g_leanOps.cellBits[code];
                    std::memcpy(c, &v, 8);
                } else {
                    setNetClass(c, g_leanOps.cls[code], 3);
                }
                continue;
            }
        }
        cur = static_cast<int32_t>(lo + rel);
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
        rel = int64_t{an} - lo;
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
    cur = static_cast<int32_t>(lo + rel);
    if (maxRel != INT64_MIN) {
        const auto an = static_cast<int32_t>(lo + maxRel);
        const auto cell = static_cast<int32_t>(stepCell + maxRel);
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

void zvxiArchPendingReset(ZvxWrtChannel* summary)
{
    if (ZvxArchChannel* a = summary ? zvxiArchChannelOf(dataChannelOf(summary)) : nullptr)
        bumpPendingEpoch(a, isFirstSummary(summary));
}

void zvxiArchFuncRecordBufEvent(ZvxWrtChannel* ch, int32_t an, const unsigned char* op, int32_t opSize,
                                int bytes)
{
    ZvxWrtChannel* data = zvxiArchDataChannel(ch);
    if (isTarget(ch, an)) {
        zvxiLogMessage("zvxiArchFuncRecordBufEvent: CH %d event for AN %d at time %s\n",
                       static_cast<int>(ch->number), an, timeText(ch->curTime).c_str());
        if (atTargetTime(ch))
            zvxiLogMessage("zvxiArchFuncRecordBufEvent: hit target time\n");
    }
    ZvxArchEntry* e = zvxiArchEntry(ch, an);
    if (!e)
        return;
    const int kind = e->kind;
    if (!eventKindValid(kind))
        return;
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    countEvent(data, a, an, kind, bytes);
    unsigned char* p = zvxiArchCell(ch, e);
    if (p && op && opSize > 0) {
        if (kind == ZVX_ARCH_KIND_STRING || kind == ZVX_ARCH_KIND_DYN) {
            void* v = load<void*>(p);
            if (g_applyDynOp && v)
                g_applyDynOp(v, kind, op, opSize);
        } else if (kind == ZVX_ARCH_KIND_CLASS) {
            p[0] = op[0];
        }
    }
    addToSummaries(data, an);
}

void zvxiArchClearPending(ZvxWrtChannel* ch, int32_t an)
{
    ZvxArchChannel* a = zvxiArchChannelOf(zvxiArchDataChannel(ch));
    if (a && a->archived)
        bitSetRemove(a->archived, an);
}

void zvxiArchClearPending2(ZvxWrtChannel* ch, int32_t an) { zvxiArchClearPending(ch, an); }

void zvxiArchAddPending(ZvxWrtChannel* summary, int32_t an)
{
    if (!summary)
        return;
    if (!summary->pendingBits)
        summary->pendingBits = bitSet(nullptr, 0, kSrc, __LINE__);
    bitSetAdd(static_cast<BitSet*>(summary->pendingBits), an);
}

// ---------------------------------------------------------------------------------------
// Groups.
// ---------------------------------------------------------------------------------------

int32_t zvxiArchGroupCreate(ZvxWrtChannel* ch, int32_t first, int32_t count, int64_t value)
{
    ZvxWrtChannel* data = zvxiArchDataChannel(ch);
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    if (!a)
        return 0;
    if (a->nextGroup == 0) {
        a->nextGroup = 1;
        a->groupOf = pagedArrayCreate(sizeof(int32_t), kPage, kDir, archTake, kSrc, __LINE__);
        a->pendingGroups = bitSet(zvxiPoolReceiver(), 0, kSrc, __LINE__);
        if (!a->pendingGroups)
            a->pendingGroups = bitSet(nullptr, 0, kSrc, __LINE__);
    }
    const int32_t g = a->nextGroup;
    if (g >= a->groupCapacity) {
        const int32_t cap = a->groupCapacity ? a->groupCapacity * 2 : 64;
        auto* grown = static_cast<ZvxArchGroup*>(
            zvxaRealloc(a->groups, static_cast<size_t>(cap) * sizeof(ZvxArchGroup)));
        if (!grown)
            return 0;
        std::memset(grown + a->groupCapacity, 0,
                    static_cast<size_t>(cap - a->groupCapacity) * sizeof(ZvxArchGroup));
        a->groups = grown;
        a->groupCapacity = cap;
    }
    ++a->nextGroup;
    ZvxArchGroup& gr = a->groups[g];
    gr.value = value;
    gr.time = -1;
    gr.delta = 0;
    gr.first = first;
    gr.count = count;
    for (int32_t i = 0; i < count; ++i)
        zvxiArchSetGroupOf(data, first + i, g);
    return g;
}

int32_t zvxiArchGroupOf(ZvxWrtChannel* ch, int32_t an)
{
    ZvxArchChannel* a = zvxiArchChannelOf(zvxiArchDataChannel(ch));
    if (!a || a->nextGroup == 0)
        return 0;
    auto* p = static_cast<int32_t*>(pagedArrayPeek(a->groupOf, an));
    return p ? *p : 0;
}

void zvxiArchSetGroupOf(ZvxWrtChannel* ch, int32_t an, int32_t group)
{
    ZvxArchChannel* a = zvxiArchChannelOf(zvxiArchDataChannel(ch));
    if (!a || !a->groupOf)
        return;
    auto* p = static_cast<int32_t*>(pagedArrayAt(a->groupOf, an));
    if (p)
        *p = group;
}

ZvxArchGroup* zvxiArchGroupRecord(ZvxWrtChannel* ch, int32_t group)
{
    ZvxArchChannel* a = zvxiArchChannelOf(zvxiArchDataChannel(ch));
    if (!a || group <= 0 || group >= a->nextGroup)
        return nullptr;
    return &a->groups[group];
}

// ---------------------------------------------------------------------------------------
// Summaries.
// ---------------------------------------------------------------------------------------

void summaryLog(ZvxWrtChannel* s, int32_t an, int kind, int32_t cell)
{
    ZvxWrtChannel* data = zvxiArchDataChannel(s);
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    const int level = s->recv ? s->recv->ordinal : 0;
    if (isTarget(s, an)) {
        const int64_t I = s->recv ? s->recv->interval : 0;
        zvxiLogMessage("summaryLog: ch %d, data on signal %d time %s ival %.3f\n",
                       static_cast<int>(s->number), an, timeText(s->curTime).c_str(),
                       I > 0 ? static_cast<double>(s->curTime) / static_cast<double>(I) : 0.0);
        if (atTargetTime(s))
            zvxiLogMessage("summaryLog: hit target time\n");
    }
    if (!kindValid(kind))
        return;
    if (kind == ZVX_ARCH_KIND_EVENT || kind == ZVX_ARCH_KIND_DYN) {
        log_item_value(s, an, ZVX_FMT_NONE, nullptr, nullptr, 0);
        return;
    }
    auto* p = cell >= 0 ? static_cast<unsigned char*>(pagedArrayAt(a->cells[kind], cell)) : nullptr;
    if (!p || level >= a->levels)
        return;
    unsigned char* lv = p + levelBase(kind, level);
    switch (kind) {
    case ZVX_ARCH_KIND_ENUM4:
    case ZVX_ARCH_KIND_NET: {
        const int cur = p[0];
        const uint16_t mask = load<uint16_t>(lv);
        auto put = [&](int i) {
            const unsigned char b =
                kind == ZVX_ARCH_KIND_NET ? zvxNetClassByte(i) : static_cast<unsigned char>(i);
            log_item_value(s, an, ZVX_FMT_BYTE, &b, nullptr, 0);
        };
        for (int i = 0; i < 16; ++i)
            if (i != cur && (mask & (1u << i)))
                put(i);
        put(cur);
        break;
    }
    case ZVX_ARCH_KIND_ENUM8: {
        const int cur = p[0];
        for (int i = 0; i < 256; ++i) {
            if (i != cur && (lv[i / 8] & (1u << (i % 8)))) {
                const auto b = static_cast<unsigned char>(i);
                log_item_value(s, an, ZVX_FMT_BYTE, &b, nullptr, 0);
            }
        }
        const auto b = static_cast<unsigned char>(cur);
        log_item_value(s, an, ZVX_FMT_BYTE, &b, nullptr, 0);
        break;
    }
    case ZVX_ARCH_KIND_REG32: {
        const auto A = load<uint32_t>(p);
        const auto B = load<uint32_t>(p + 4);
        const auto Z0 = load<uint32_t>(lv);
        const auto Z1 = load<uint32_t>(lv + 4);
        const auto ZZ = load<uint32_t>(lv + 8);
        const auto ZX = load<uint32_t>(lv + 12);
        auto put = [&](uint32_t av, uint32_t bv) {
            if (bv == load<uint32_t>(lv + 16)) {
                log_item_value(s, an, ZVX_FMT_WORD, &av, nullptr, 0);
            } else {
                logReg(s, an, av, bv, 0);
                store<uint32_t>(lv + 16, bv);
            }
        };
        if (const uint32_t w = (A | B) & Z0)
            put(A & ~w, B & ~w);
        if (const uint32_t d = ~(A & ~B) & Z1)
            put(A | d, B & ~d);
        if (const uint32_t e = ~(B & ~A) & ZZ)
            put(A & ~e, B | e);
        if (const uint32_t f = ~(A & B) & ZX)
            put(A | f, B | f);
        put(A, B);
        break;
    }
    case ZVX_ARCH_KIND_STRING: logString(s, an, static_cast<ZvxDynArr*>(load<void*>(p))); break;
    case ZVX_ARCH_KIND_VAL8:
    case ZVX_ARCH_KIND_VAL32:
    case ZVX_ARCH_KIND_VAL64:
    case ZVX_ARCH_KIND_CLASS: break;
    default: {
        const int w = widthOf(kind);
        const uint64_t cur = loadW(p, w);
        if (isMem(kind)) {
            const uint64_t last = loadW(lv + w, w);
            if (last != cur)
                logNumber(s, an, kind, last, 0);
            logNumber(s, an, kind, cur, 0);
        } else {
            logNumber(s, an, kind, loadW(lv, w), 0);
            logNumber(s, an, kind, loadW(lv + w, w), 0);
            logNumber(s, an, kind, cur, 0);
        }
        break;
    }
    }
}

namespace {

struct SummaryWalk {
    ZvxWrtChannel* summary;
    bool write;
    bool reset;
    int count;
    ZvxArchChannel* a;
    PagedArray* entries;
    int level;
};

// summaryLog and zvxiArchResetLevels of one pending AN, each through the general calls.
inline void summaryVisit(void* user, int32_t an)
{
    auto* w = static_cast<SummaryWalk*>(user);
    ++w->count;
    ZvxArchEntry* e = an > 0 ? static_cast<ZvxArchEntry*>(pagedArrayPeek(w->entries, an)) : nullptr;
    if (!e)
        return;
    if (w->write)
        summaryLog(w->summary, an, e->kind, e->cell);
    if (w->reset)
        zvxiArchResetLevels(w->summary, w->level, e->kind, e->cell);
}

// The class byte of each strength class (zvxNetClassByte), by a cell's byte.
struct NetClassBytes {
    unsigned char b[256];
    constexpr NetClassBytes() : b{}
    {
        for (int i = 0; i < 256; ++i)
            b[i] = zvxNetClassByte(i);
    }
};
constexpr NetClassBytes g_netClassBytes;

// A byte change record at out of opcode op (the one-byte distance form; the wider ones
// follow it by 4 and 8), from number prev to an, value b; the end of the record.
__attribute__((always_inline)) inline unsigned char* putByteRecord(unsigned char* out, unsigned op,
                                                                   int32_t prev, int32_t an, unsigned char b)
{
    const auto u = static_cast<uint32_t>(an) - static_cast<uint32_t>(prev);
    const auto d = static_cast<int32_t>(u);
    if (d >= -128 && d <= 127) [[likely]] {
        out[0] = static_cast<unsigned char>(op);
        out[1] = static_cast<unsigned char>(u);
        out[2] = b;
        return out + 3;
    }
    if (d >= -32768 && d <= 32767) {
        out[0] = static_cast<unsigned char>(op + 4);
        out[1] = static_cast<unsigned char>(u >> 8);
        out[2] = static_cast<unsigned char>(u);
        out[3] = b;
        return out + 4;
    }
    out[0] = static_cast<unsigned char>(op + 8);
    out[1] = static_cast<unsigned char>(u >> 24);
    out[2] = static_cast<unsigned char>(u >> 16);
    out[3] = static_cast<unsigned char>(u >> 8);
    out[4] = static_cast<unsigned char>(u);
    out[5] = b;
    return out + 6;
}

// The byte change records of a summary channel, log_item_value(s, an, ZVX_FMT_BYTE, &b,
// nullptr, 0) each: while the channel takes them as zvxiPutByteChange writes them, its
// cursor and previous number stay here from one record to the next, and go back to the
// channel before anything else may read them (a flush, a record written another way)
// and at the end (release).
struct SummaryBytes {
    ZvxWrtChannel* s;
    bool direct;
    bool held = false;
    unsigned char* out = nullptr;
    const unsigned char* limit = nullptr;
    int32_t prev = 0;

    explicit SummaryBytes(ZvxWrtChannel* ch) : s(ch), direct(zvxiNetRecordsDirect(ch)) {}

    void release()
    {
        if (!held)
            return;
        s->flags |= ZVXC_DIRTY;
        s->cursor = out;
        s->prevArchive = prev;
        held = false;
    }

    __attribute__((always_inline)) void put(int32_t an, unsigned char b)
    {
        if (!direct) {
            log_item_value(s, an, ZVX_FMT_BYTE, &b, nullptr, 0);
            return;
        }
        if (!held) {
            out = s->cursor;
            limit = s->limit;
            prev = s->prevArchive;
            held = true;
        }
        out = putByteRecord(out, zvxValueOpcode(ZVX_FMT_BYTE, 0, prev == 0, false), prev, an, b);
        prev = an;
        if (out >= limit) {
            release();
            // A flush may change what the channel's file allows: ask again after one.
            if (s->flush) {
                s->flush(s);
                direct = zvxiNetRecordsDirect(s);
            }
        }
    }
};

// The most a net's summary takes: a record of the widest distance, then one of distance 0
// for each of up to 16 more classes.
constexpr ptrdiff_t kNetSummaryRoom = 6 + 16 * 3;

// The bytes of a summary's byte change record of distance 0 by a cell's byte, as a
// little-endian word: the opcode, the distance, the class byte (and a byte of 0).
struct NetSummaryRecords {
    uint32_t w[256];
    constexpr NetSummaryRecords() : w{}
    {
        for (int i = 0; i < 256; ++i)
            w[i] = zvxValueOpcode(ZVX_FMT_BYTE, 0, false, false) | uint32_t{zvxNetClassByte(i)} << 16;
    }
};
constexpr NetSummaryRecords g_netSummaryRecords;

// The classes of a level mask other than a cell's current one, by its byte: one load and
// no shift in the loops over a word's nets.
struct OtherClasses {
    uint16_t m[256];
    constexpr OtherClasses() : m{}
    {
        for (int i = 0; i < 256; ++i)
            m[i] = static_cast<uint16_t>(i < 16 ? ~(1u << i) : 0xffffu);
    }
};
constexpr OtherClasses g_otherClasses;

// putNetSummary's records for a one-byte distance u (its low byte), on a little-endian
// host: each record as one four-byte store, the byte past it in the room, written over by
// the next record or past the cursor.
__attribute__((always_inline)) inline unsigned char* putNearNetSummary(unsigned char* out, uint32_t u,
                                                                       uint32_t others, unsigned cur)
{
    auto put = [&out](uint32_t record) __attribute__((always_inline))
    {
        store<uint32_t>(out, record);
        out += 3;
    };
    put(g_netSummaryRecords.w[others ? std::countr_zero(others) : cur] | u << 8);
    if (others) {
        for (others &= others - 1; others; others &= others - 1)
            put(g_netSummaryRecords.w[std::countr_zero(others)]);
        put(g_netSummaryRecords.w[cur]);
    }
    return out;
}

// SummaryBytes' records of a net's summary at out, previous number prev (not 0; an positive):
// a byte change record per class in others (lowest first), then one for cur; only the
// first is at a distance. For a buffer with more than kNetSummaryRoom bytes before its
// limit, where none of them can reach it; the end of the records.
__attribute__((always_inline)) inline unsigned char* putNetSummary(unsigned char* out, int32_t prev,
                                                                   int32_t an, uint32_t others, unsigned cur)
{
    // A previous number of 0 (other opcodes) is left to SummaryBytes: see summaryWord.
    // The branch on other classes stays: both records as one store with no branch on
    // whether the second is there took more cycles on a dump of many one- and two-class
    // nets, not fewer.
    constexpr unsigned op = zvxValueOpcode(ZVX_FMT_BYTE, 0, false, false);
    if constexpr (std::endian::native == std::endian::little) {
        const auto u = static_cast<uint32_t>(an) - static_cast<uint32_t>(prev);
        if (u + 128 < 256) [[likely]]
            return putNearNetSummary(out, u & 0xff, others, cur);
    }
    out = putByteRecord(out, op, prev, an, g_netClassBytes.b[others ? std::countr_zero(others) : cur]);
    if (others) {
        for (others &= others - 1; others; others &= others - 1) {
            out[0] = static_cast<unsigned char>(op);
            out[1] = 0;
            out[2] = g_netClassBytes.b[std::countr_zero(others)];
            out += 3;
        }
        out[0] = static_cast<unsigned char>(op);
        out[1] = 0;
        out[2] = g_netClassBytes.b[cur];
        out += 3;
    }
    return out;
}

// What the net walk of summaryWalk keeps from one word of the pending set to the next:
// the records' state, the tables, what the walk does, and the cells' page at hand as a
// range of indices.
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

struct SummaryNets {
    ZvxWrtChannel* s;
    SummaryBytes bytes;
    PeekCache entryPages;
    PageCache cellPages;
    int level;
    bool write, reset;
    int count = 0;
    int64_t cLo = 0;
    uint64_t cLen = 0;
    unsigned char* cBase = nullptr;
    WalkStretch stretch{};
};

// An AN of another kind than a net: the general calls.
__attribute__((noinline)) void summaryOther(SummaryNets& r, int32_t an, const ZvxArchEntry* e)
{
    r.bytes.release();
    if (r.write)
        summaryLog(r.s, an, e->kind, e->cell);
    if (r.reset)
        zvxiArchResetLevels(r.s, r.level, e->kind, e->cell);
}

// A net cell off the range at hand: its page becomes the range (NULL: no cell).
__attribute__((noinline)) unsigned char* summaryCell(SummaryNets& r, int32_t cell)
{
    if (cell < 0)
        return nullptr;
    unsigned char* p = r.cellPages.at(cell);
    if (p) {
        r.cLo = r.cellPages.page << r.cellPages.shift;
        r.cLen = static_cast<uint64_t>(r.cellPages.mask) + 1;
        r.cBase = r.cellPages.base;
    }
    return p;
}

// The channel number a data channel's stretches are found for, as zvxiArchRecordNetRun
// takes it (INT32_MIN: one no entry can have, so no stretch).
inline int32_t stretchOwner(const ZvxWrtChannel* data)
{
    return data && data->number > 0 && data->number <= INT16_MAX ? static_cast<int32_t>(data->number)
                                                                 : INT32_MIN;
}

// The set bits of a word, without the library call a plain x86-64 build makes of
// std::popcount.
inline int wordBits(uint32_t v)
{
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0f0f0f0fu;
    return static_cast<int>((v * 0x01010101u) >> 24);
}

// A net's records one at a time, through SummaryBytes (first records, a buffer near its
// limit, a channel that takes the general calls).
__attribute__((noinline)) void summaryPut(SummaryNets& r, int32_t an, uint32_t others, unsigned cur)
{
    for (; others; others &= others - 1)
        r.bytes.put(an, g_netClassBytes.b[std::countr_zero(others)]);
    r.bytes.put(an, g_netClassBytes.b[cur]);
}

// The cells' element size the word walks take: three levels.
constexpr int64_t kNetCellSize = 8;

// A net's summary records (Write: the classes seen in the interval other than the current
// one, then the current, inline while the buffer has room, else through summaryPut) and
// the clearing of its level (Reset), from its cell's class byte and level mask. `keep` and
// `fetch` hand the walk's locals to r and back around the call.
template <bool Write, bool Reset, typename Keep, typename Fetch>
__attribute__((always_inline)) inline void netSummary(SummaryNets& r, unsigned char*& out,
                                                      const unsigned char* stop, int32_t& prev, int32_t an,
                                                      unsigned cur, unsigned char* lv, Keep& keep,
                                                      Fetch& fetch)
{
    if constexpr (Write) {
        const uint32_t others = load<uint16_t>(lv) & ~(1u << cur);
        if (out < stop) [[likely]] {
            out = putNetSummary(out, prev, an, others, cur);
            prev = an;
        } else {
            keep();
            summaryPut(r, an, others, cur);
            fetch();
        }
    }
    if constexpr (Reset)
        store<uint16_t>(lv, 0);
}

// summaryWord's loop for a word whose numbers (base + each bit of bits) all lie in the
// stretch at hand, with their cells on the cells' page at hand: a net cell per number at
// its number's distance, no entry read.
template <bool Write, bool Reset>
__attribute__((always_inline)) inline void summaryStretchWord(SummaryNets& r, int32_t base, uint32_t bits)
{
    // The word's cells, and their levels of this summary, from bit 0 on.
    unsigned char* const cWord = r.cBase + (base + r.stretch.off - r.cLo) * kNetCellSize;
    unsigned char* const lvWord = cWord + 2 + 2 * r.level;
    unsigned char* out;
    const unsigned char* stop;
    int32_t prev;
    auto fetch = [&] {
        out = r.bytes.out;
        prev = r.bytes.prev;
        stop = r.bytes.direct && r.bytes.held && prev != 0 ? r.bytes.limit - kNetSummaryRoom : nullptr;
    };
    auto keep = [&] {
        r.bytes.out = out;
        r.bytes.prev = prev;
    };
    fetch();
    if constexpr (Write && std::endian::native == std::endian::little) {
        // With room for the most every number of the word can take, once its first number
        // is written the rest are at distances under 32 with no limit to test.
        if (stop && r.bytes.limit - out > 32 * kNetSummaryRoom) [[likely]] {
            const int32_t high = base + 31 - std::countl_zero(bits);
            int b = std::countr_zero(bits);
            int64_t at = int64_t{b} * kNetCellSize;
            unsigned cur = cWord[at];
            out = putNetSummary(out, prev, base + b, load<uint16_t>(lvWord + at) & ~(1u << cur), cur);
            if constexpr (Reset)
                store<uint16_t>(lvWord + at, 0);
            for (int last = b; bits &= bits - 1; last = b) {
                b = std::countr_zero(bits);
                at = int64_t{b} * kNetCellSize;
                cur = cWord[at];
                const uint32_t others = load<uint16_t>(lvWord + at) & g_otherClasses.m[cur];
                out = putNearNetSummary(out, static_cast<uint32_t>(b - last), others, cur);
                if constexpr (Reset)
                    store<uint16_t>(lvWord + at, 0);
            }
            prev = high;
            keep();
            return;
        }
    }
    for (; bits; bits &= bits - 1) {
        const int b = std::countr_zero(bits);
        const int64_t at = int64_t{b} * kNetCellSize;
        netSummary<Write, Reset>(r, out, stop, prev, base + b, cWord[at], lvWord + at, keep, fetch);
    }
    keep();
}

// One word of the pending set (bit b: AN w * 32 + b), for a summary level the cells keep:
// per net the records of summaryLog (Write) and the clearing of zvxiArchResetLevels
// (Reset), other kinds through the general calls. A word lies on one page of the entries
// (pages hold a multiple of 32), found once. A word whose numbers all lie in the page's
// stretch of nets with cells in step (the data channel's map, as the recording of net runs
// keeps it) takes its cells from their numbers, with no entry read: summaryStretchWord.
// Otherwise, what the loop changes stays in locals (the records' byte stores could alias
// any field read through a pointer) and goes back to r around every call and at the end.
// Records go out inline while the channel takes them directly, is held, has a previous
// number (the first record of a buffer takes other opcodes) and has room before its
// limit (stop: 0 when any of that fails). A cell an entry names was made through
// pagedArrayAt, which raised the array's highest index to it: the range at hand needs no
// highest index of its own.
template <bool Write, bool Reset>
__attribute__((noinline)) void summaryWord(SummaryNets& r, int32_t w, uint32_t bits)
{
    r.count += wordBits(bits);
    if (w == 0)
        bits &= ~1u;  // AN 0 has no entry
    if (!bits)
        return;
    const int32_t base = w * 32;
    // Every number of the word in the page's stretch: nets whose cells need no entry.
    if (wordInStretch(r, r.entryPages, base, bits, [&r](int32_t cell) { summaryCell(r, cell); })) [[likely]] {
        summaryStretchWord<Write, Reset>(r, base, bits);
        return;
    }
    const auto* eWord = reinterpret_cast<const ZvxArchEntry*>(r.entryPages.peek(base));
    if (!eWord)
        return;
    const int lvOff = 2 + 2 * r.level;
    unsigned char* out;
    const unsigned char* stop;
    int32_t prev;
    int64_t cLo;
    uint64_t cLen;
    unsigned char* cBase;
    auto fetch = [&] {
        out = r.bytes.out;
        prev = r.bytes.prev;
        stop = r.bytes.direct && r.bytes.held && prev != 0 ? r.bytes.limit - kNetSummaryRoom : nullptr;
        cLo = r.cLo;
        cLen = r.cLen;
        cBase = r.cBase;
    };
    auto keep = [&] {
        r.bytes.out = out;
        r.bytes.prev = prev;
    };
    fetch();
    for (; bits; bits &= bits - 1) {
        const int b = std::countr_zero(bits);
        const int32_t an = base + b;
        const ZvxArchEntry* e = eWord + b;
        if (e->kind != ZVX_ARCH_KIND_NET) [[unlikely]] {
            keep();
            summaryOther(r, an, e);
            fetch();
            continue;
        }
        const int32_t cell = e->cell;
        unsigned char* p;
        if (const auto ci = static_cast<uint64_t>(int64_t{cell} - cLo); ci < cLen) [[likely]] {
            p = cBase + static_cast<int64_t>(ci) * kNetCellSize;
        } else {
            keep();
            p = summaryCell(r, cell);
            fetch();
            if (!p)
                continue;
        }
        netSummary<Write, Reset>(r, out, stop, prev, an, p[0], p + lvOff, keep, fetch);
    }
    keep();
}

int summaryWalk(ZvxWrtChannel* s, bool write, bool reset, bool empty)
{
    if (!s || !s->pendingBits)
        return 0;
    auto* set = static_cast<BitSet*>(s->pendingBits);
    ZvxArchChannel* a = zvxiArchChannelOf(dataChannelOf(s));
    PagedArray* entries = a->entries ? a->entries : zvxiArchFileOf(s->file)->entries;
    const int level = s->recv ? s->recv->ordinal : 0;
    int count = 0;
    // The word walk takes a set of words, entries of their own type on pages of whole
    // words, and net cells of three levels that keep this one.
    const bool words = entries && entries->elemSize == static_cast<int32_t>(sizeof(ZvxArchEntry)) &&
                       entries->perPage % 32 == 0 && !bitSetTreeMode(set) && level < a->levels &&
                       a->cells[ZVX_ARCH_KIND_NET] && a->cells[ZVX_ARCH_KIND_NET]->elemSize == kNetCellSize;
    if (g_targets.archive >= 0 || level < 0 || !words) {
        // A debug target may want any of it traced, and the word walk does not take the
        // rest: the general calls for every AN.
        SummaryWalk w{s, write, reset, 0, a, entries, level};
        bitSetForEach(set, [&w](int32_t an) { summaryVisit(&w, an); });
        count = w.count;
    } else {
        // Nets here, with the tables' pages at hand: summaryLog's records of a net cell
        // (the classes seen in the interval other than the current one, then the
        // current) and zvxiArchResetLevels' clearing of its level; other kinds through
        // the general calls.
        SummaryNets r{
            s,    SummaryBytes(s), PeekCache(entries), PageCache(a->cells[ZVX_ARCH_KIND_NET]), level, write,
            reset};
        r.stretch.a = a;
        r.stretch.own = stretchOwner(dataChannelOf(s));
        auto walk = [&](auto word) {
            bitSetForEachWord(set, [&r, word](int32_t w, uint32_t bits) { word(r, w, bits); });
        };
        if (write && reset)
            walk(summaryWord<true, true>);
        else if (write)
            walk(summaryWord<true, false>);
        else if (reset)
            walk(summaryWord<false, true>);
        else
            walk(summaryWord<false, false>);
        r.bytes.release();
        r.cellPages.finish();
        count = r.count;
    }
    if (empty) {
        bitSetReset(set);
        bumpPendingEpoch(a, isFirstSummary(s));
    }
    return count;
}

}  // namespace

int zvxiArchSummaryWrite(ZvxWrtChannel* s) { return summaryWalk(s, true, false, false); }

int zvxiArchSummaryStrobe(ZvxWrtChannel* s) { return summaryWalk(s, true, true, true); }

int zvxiArchSummaryClear(ZvxWrtChannel* s) { return summaryWalk(s, false, true, true); }

// ---------------------------------------------------------------------------------------
// Checkpoint content.
// ---------------------------------------------------------------------------------------

void checkpointLog(ZvxWrtChannel* ch, int32_t an)
{
    ZvxWrtChannel* out = ch->file->indexData;
    if (!out)
        return;
    if (isTarget(ch, an)) {
        zvxiLogMessage("checkpointLog: CH %d get data on archNum %d\n", static_cast<int>(ch->number), an);
        if (atTargetTime(ch))
            zvxiLogMessage("checkpointLog: hit target time\n");
    }
    ZvxArchEntry* e = zvxiArchEntryPeek(ch, an);
    if (!e || !kindValid(e->kind))
        return;
    const int kind = e->kind;
    if (kind == ZVX_ARCH_KIND_EVENT) {
        log_item_value(out, an, ZVX_FMT_NONE, nullptr, nullptr, ZVX_FULL);
        return;
    }
    unsigned char* p = zvxiArchCell(ch, e);
    if (!p)
        return;
    switch (kind) {
    case ZVX_ARCH_KIND_REG32: logReg(out, an, load<uint32_t>(p), load<uint32_t>(p + 4), ZVX_FULL); break;
    case ZVX_ARCH_KIND_NET: zvxiLogNetValue(out, an, zvxNetClassByte(p[0]), ZVX_FULL); break;
    case ZVX_ARCH_KIND_STRING: logString(out, an, static_cast<ZvxDynArr*>(load<void*>(p))); break;
    case ZVX_ARCH_KIND_DYN: {
        auto* mda = static_cast<ZvxDynMda*>(load<void*>(p));
        if (mda)
            zvxiLogDynMda(out, an, mda, ZVX_FULL);
        else
            zvxiLogByteRange(out, an, ZVX_PAY_ARRAY, 0, 0, nullptr, ZVX_FULL, 1);
        break;
    }
    case ZVX_ARCH_KIND_CLASS: zvxiLogTagKind(out, an, p[0], ZVX_FULL); break;
    default: {
        const int fmt = formatOf(kind);
        if (fmt == ZVX_FMT_BYTE) {
            log_item_value(out, an, ZVX_FMT_BYTE, p, nullptr, ZVX_FULL);
        } else if (fmt == ZVX_FMT_WORD) {
            const auto w = load<uint32_t>(p);
            log_item_value(out, an, ZVX_FMT_WORD, &w, nullptr, ZVX_FULL);
        } else {
            const auto w = load<uint64_t>(p);
            log_item_value(out, an, ZVX_FMT_DWORD, &w, nullptr, ZVX_FULL);
        }
        break;
    }
    }
}

namespace {

struct CkptWalk {
    ZvxWrtChannel* ch;
    ZvxArchFile* f;
    int count;
    // Net cells written straight into the index channel (see ckptNet); null: every AN
    // through checkpointLog.
    ZvxWrtChannel* netsOut = nullptr;
    PeekCache* entries = nullptr;
    PageCache* cells = nullptr;
};

// checkpointLog of a net AN whose cell is p, for an index channel that takes net records
// as zvxiPutNetRecord writes them; false when that no longer holds after a flush.
bool ckptNet(ZvxWrtChannel* out, int32_t an, const unsigned char* p)
{
    // zvxiLogNetValue(out, an, byte, ZVX_FULL): the prefix record, then the value.
    unsigned char* q = out->cursor;
    q[0] = ZVX_OP_PREFIX;
    q[1] = ZVX_SCAN_KIND_NET;
    out->cursor = q + 2;
    out->flags |= ZVXC_DIRTY;
    bool flushed = false;
    if (out->cursor >= out->limit && out->flush) {
        out->flush(out);
        flushed = true;
    }
    const uint8_t value = zvxNetClassByte(p[0]);
    const int fmt = zvxNetByteFormat(value);
    if (fmt && !flushed) {
        flushed = zvxiPutNetRecord(out, an, fmt);
    } else {
        log_item_value(out, an, fmt ? fmt : ZVX_FMT_BYTE, &value, nullptr, ZVX_FULL);
        flushed = true;
    }
    return !flushed || zvxiNetRecordsDirect(out);
}

inline void ckptVisit(void* user, int32_t an)
{
    auto* w = static_cast<CkptWalk*>(user);
    ZvxArchEntry* e = w->netsOut && an > 0 ? reinterpret_cast<ZvxArchEntry*>(w->entries->peek(an)) : nullptr;
    if (e && e->kind == ZVX_ARCH_KIND_NET) {
        if (unsigned char* p = e->cell >= 0 ? w->cells->at(e->cell) : nullptr)
            if (!ckptNet(w->netsOut, an, p))
                w->netsOut = nullptr;
    } else {
        checkpointLog(w->ch, an);
    }
    ++w->count;
    if (w->f->statLevel >= 2 && w->f->anCounts) {
        auto* c = static_cast<ZvxArchAnCount*>(pagedArrayPeek(w->f->anCounts, an));
        if (c && c->count > 0) {
            if (w->f->statLevel > 3)
                zvxiLogMessage("%5d %6lld %8lld\n", an, static_cast<long long>(c->count),
                               static_cast<long long>(c->bytes));
            c->totalCount += c->count;
            c->totalBytes += c->bytes;
            c->count = 0;
            c->bytes = 0;
        }
    }
}

// The first opcode of a checkpoint's net record by a cell's byte: zvxNetOpcode(format, 0,
// true) for the format of its class byte, 0 when that byte has none (a byte record).
struct CkptNetOps {
    unsigned char op[256];
    constexpr CkptNetOps() : op{}
    {
        for (int i = 0; i < 256; ++i) {
            const int fmt = zvxNetByteFormat(zvxNetClassByte(i));
            op[i] = fmt ? zvxNetOpcode(fmt, 0, true) : 0;
        }
    }
};
constexpr CkptNetOps g_ckptNetOps;

// The first three bytes of a checkpoint's prefix and net record of a one-byte distance by
// a cell's byte, as a little-endian word whose top byte takes the distance (0 when the
// class byte has no net format). Read from the finished opcode table: building that table
// again for every entry costs 256 times the work and exceeds some compilers' limit on
// constant evaluation.
struct CkptNetWords {
    uint32_t w[256];
    constexpr CkptNetWords() : w{}
    {
        for (int i = 0; i < 256; ++i) {
            const unsigned op = g_ckptNetOps.op[i];
            w[i] =
                op ? uint32_t{ZVX_OP_PREFIX} | uint32_t{ZVX_SCAN_KIND_NET} << 8 | ((op + 3) & 0xff) << 16 : 0;
        }
    }
};
constexpr CkptNetWords g_ckptNetWords;

// What the checkpoint's net walk keeps from one word of the archived set to the next: the
// index channel's cursor and previous number while held, and the cells' page at hand as
// a range of indices (see summaryWord).
struct CkptNets {
    CkptWalk* w;
    ZvxWrtChannel* out;
    bool held = false;
    unsigned char* q = nullptr;
    int32_t prev = 0;
    int count = 0;
    int64_t cLo = 0;
    uint64_t cLen = 0;
    const unsigned char* cBase = nullptr;
    WalkStretch stretch{};

    void hold()
    {
        if (held)
            return;
        q = out->cursor;
        prev = out->prevArchive;
        held = true;
    }
    // The cursor and previous number go back to the channel before anything else may
    // read them.
    void release()
    {
        if (!held)
            return;
        if (q != out->cursor) {
            out->flags |= ZVXC_DIRTY;
            out->cursor = q;
            out->prevArchive = prev;
        }
        held = false;
    }
};

// ckptVisit of one AN, through the calls: other kinds, a missing entry, a class byte of
// no net format, a buffer near its limit, a walk that writes no nets itself.
__attribute__((noinline)) void ckptSlow(CkptNets& r, int32_t an, const ZvxArchEntry* e,
                                        const unsigned char* p)
{
    r.release();
    if (!r.w->netsOut) {
        ckptVisit(r.w, an);
        return;
    }
    ++r.count;
    if (!e || e->kind != ZVX_ARCH_KIND_NET)
        checkpointLog(r.w->ch, an);
    else if (p && !ckptNet(r.out, an, p))
        r.w->netsOut = nullptr;
    if (r.w->netsOut)
        r.hold();
}

// A net cell off the range at hand: its page becomes the range (NULL: no cell).
__attribute__((noinline)) const unsigned char* ckptCell(CkptNets& r, int32_t cell)
{
    if (cell < 0)
        return nullptr;
    const unsigned char* p = r.w->cells->at(cell);
    if (p) {
        r.cLo = r.w->cells->page << r.w->cells->shift;
        r.cLen = static_cast<uint64_t>(r.w->cells->mask) + 1;
        r.cBase = r.w->cells->base;
    }
    return p;
}

// ckptWord's loop over the word's numbers (base + each bit of bits): with their entries
// at eWord, or (Stretch) all in the stretch at hand with their cells on the cells' page
// at hand, each a net cell at its number's distance, whose entry is read only for the
// calls.
template <bool Stretch>
__attribute__((always_inline)) inline void ckptNetsOf(CkptNets& r, int32_t base, uint32_t bits,
                                                      const ZvxArchEntry* eWord)
{
    // The prefix record and the longest net record.
    constexpr ptrdiff_t kRoom = 2 + 5;
    r.hold();
    unsigned char* q;
    const unsigned char* stop;
    int32_t prev;
    int count = 0;
    int64_t cLo;
    uint64_t cLen;
    const unsigned char* cBase;
    const unsigned char* const cWord =
        Stretch ? r.cBase + (base + r.stretch.off - r.cLo) * kNetCellSize : nullptr;
    auto fetch = [&] {
        q = r.q;
        prev = r.prev;
        stop = r.held && prev != 0 ? r.out->limit - kRoom : nullptr;
        if constexpr (!Stretch) {
            cLo = r.cLo;
            cLen = r.cLen;
            cBase = r.cBase;
        }
    };
    auto keep = [&] {
        r.q = q;
        r.prev = prev;
        r.count += count;
        count = 0;
    };
    fetch();
    if constexpr (Stretch && std::endian::native == std::endian::little) {
        // With room for the most every number of the word can take and the first number at
        // a one-byte distance, all of them are: four bytes each, no limit or distance
        // test, up to a class byte of no net format (the loop below from there).
        const int32_t lo = base + std::countr_zero(bits);
        if (stop && r.out->limit - q > 32 * kRoom && static_cast<uint32_t>(lo - prev) + 128 < 256)
            [[likely]] {
            for (; bits; bits &= bits - 1) {
                const int b = std::countr_zero(bits);
                const uint32_t head = g_ckptNetWords.w[cWord[b * kNetCellSize]];
                if (!head) [[unlikely]]
                    break;
                const int32_t an = base + b;
                store<uint32_t>(q, head | (static_cast<uint32_t>(an) - static_cast<uint32_t>(prev)) << 24);
                q += 4;
                prev = an;
                ++count;
            }
        }
    }
    for (; bits; bits &= bits - 1) {
        const int b = std::countr_zero(bits);
        const int32_t an = base + b;
        const ZvxArchEntry* e = Stretch ? nullptr : eWord + b;
        const unsigned char* p = nullptr;
        if (Stretch || e->kind == ZVX_ARCH_KIND_NET) [[likely]] {
            if constexpr (Stretch) {
                p = cWord + b * kNetCellSize;
            } else {
                const int32_t cell = e->cell;
                if (const auto ci = static_cast<uint64_t>(int64_t{cell} - cLo); ci < cLen) [[likely]] {
                    p = cBase + static_cast<int64_t>(ci) * kNetCellSize;
                } else {
                    keep();
                    p = ckptCell(r, cell);
                    fetch();
                }
            }
            const unsigned op = p ? g_ckptNetOps.op[p[0]] : 0;
            if (op && q < stop) [[likely]] {
                // zvxiLogNetValue(out, an, byte, ZVX_FULL): the prefix record, then the net
                // record (zvxiPutRecordHead's bytes; a previous number that is not 0).
                const auto u = static_cast<uint32_t>(an) - static_cast<uint32_t>(prev);
                if constexpr (std::endian::native == std::endian::little) {
                    if (u + 128 < 256) [[likely]] {
                        // The four bytes of a one-byte distance in one store.
                        store<uint32_t>(q, uint32_t{ZVX_OP_PREFIX} | uint32_t{ZVX_SCAN_KIND_NET} << 8 |
                                               ((op + 3) & 0xff) << 16 | u << 24);
                        q += 4;
                        prev = an;
                        ++count;
                        continue;
                    }
                }
                q[0] = ZVX_OP_PREFIX;
                q[1] = ZVX_SCAN_KIND_NET;
                const int wd = zvxArchiveWidth(static_cast<int32_t>(u));
                q[2] = static_cast<unsigned char>(op + 3 + wd);
                if (wd == 0) {
                    q[3] = static_cast<unsigned char>(u);
                    q += 4;
                } else if (wd == 1) {
                    q[3] = static_cast<unsigned char>(u >> 8);
                    q[4] = static_cast<unsigned char>(u);
                    q += 5;
                } else {
                    q[3] = static_cast<unsigned char>(u >> 24);
                    q[4] = static_cast<unsigned char>(u >> 16);
                    q[5] = static_cast<unsigned char>(u >> 8);
                    q[6] = static_cast<unsigned char>(u);
                    q += 7;
                }
                prev = an;
                ++count;
                continue;
            }
        }
        keep();
        if constexpr (Stretch)
            e = reinterpret_cast<const ZvxArchEntry*>(r.w->entries->peek(an));
        ckptSlow(r, an, e, p);
        fetch();
    }
    keep();
}

// ckptVisit of one word of the archived set (bit b: AN w * 32 + b) for a walk that writes
// net cells itself and keeps no statistics per AN: while the index channel's buffer has
// room for a net's prefix and record, neither can reach the limit, so both go out with
// no test between them, at the cursor and previous number held in locals (stop: 0 while
// the channel is not held or has no previous number). The word's entries are found once,
// as in summaryWord, and a word in the page's stretch reads none (ckptNetsOf<true>).
__attribute__((noinline)) void ckptWord(CkptNets& r, int32_t w, uint32_t bits)
{
    const int32_t base = w * 32;
    const bool inStretch =
        r.w->netsOut && base > 0 &&
        wordInStretch(r, *r.w->entries, base, bits, [&r](int32_t cell) { ckptCell(r, cell); });
    const ZvxArchEntry* eWord = !inStretch && r.w->netsOut && base > 0
                                    ? reinterpret_cast<const ZvxArchEntry*>(r.w->entries->peek(base))
                                    : nullptr;
    if (inStretch) {
        ckptNetsOf<true>(r, base, bits, nullptr);
    } else if (eWord) {
        ckptNetsOf<false>(r, base, bits, eWord);
    } else {
        // AN 0, a page of no entries, or the calls only.
        for (; bits; bits &= bits - 1) {
            const int32_t an = base + std::countr_zero(bits);
            const ZvxArchEntry* e = r.w->netsOut && an > 0
                                        ? reinterpret_cast<const ZvxArchEntry*>(r.w->entries->peek(an))
                                        : nullptr;
            const unsigned char* p = e && e->kind == ZVX_ARCH_KIND_NET ? ckptCell(r, e->cell) : nullptr;
            ckptSlow(r, an, e, p);
        }
    }
}

struct GroupWalk {
    ZvxWrtChannel* data;
    ZvxArchChannel* a;
    bool zeroValues;
    int count;
};

void groupVisit(void* user, int32_t g)
{
    auto* w = static_cast<GroupWalk*>(user);
    ZvxArchGroup& gr = w->a->groups[g];
    if ((gr.value == 0) != w->zeroValues)
        return;
    ZvxWrtChannel* out = w->data->file->indexData;
    zvxiPutIndexEntry(out, gr.time, static_cast<int32_t>(gr.delta));
    for (int32_t i = 1; i < gr.count; ++i)
        checkpointLog(w->data, gr.first + i);
    if (gr.count > 0)
        checkpointLog(w->data, gr.first);
    w->count += gr.count;
}

}  // namespace

int zvxiArchLogCheckpoint(ZvxWrtChannel* ch)
{
    ZvxWrtChannel* data = zvxiArchDataChannel(ch);
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    ZvxArchChannel* own = zvxiArchChannelOf(ch);
    ZvxArchFile* f = zvxiArchFileOf(ch->file);
    const bool isData = ch->kind == ZVX_DATA_CHANNEL;
    if (f->statLevel && isData) {
        if (f->statLevel > 2) {
            zvxiLogMessage("#Event Stats: Checkpoint\n");
            zvxiLogMessage(
                "# Channel %4d Time %14s EvCnt %9d EvSz %9d TmCnt %7d TmSz %7d DlCnt %7d DlSz %7d\n",
                static_cast<int>(ch->number), timeText(ch->curTime).c_str(),
                static_cast<int>(own->counters[0]), static_cast<int>(own->counters[1]),
                static_cast<int>(own->counters[2]), static_cast<int>(own->counters[3]),
                static_cast<int>(own->counters[4]), static_cast<int>(own->counters[5]));
        }
        own->lastCkptTime = ch->curTime;
        for (int i = 0; i < 6; ++i) {
            own->totals[i] += own->counters[i];
            own->counters[i] = 0;
        }
        if (f->statLevel > 3) {
            zvxiLogMessage("# Archive\n");
            zvxiLogMessage("# Arch   EvCnt   EvtSize\n");
        }
    }
    CkptWalk w{data, f, 0};
    // Without debug targets, checkpointLog's net cells are written here with the table
    // pages at hand, while the index channel takes net records as they are.
    ZvxWrtChannel* out = data->file->indexData;
    PeekCache entries(a->entries ? a->entries : f->entries);
    PageCache cells(a->cells[ZVX_ARCH_KIND_NET]);
    if (g_targets.archive < 0 && out && zvxiNetRecordsDirect(out)) {
        w.netsOut = out;
        w.entries = &entries;
        w.cells = &cells;
    }
    const PagedArray* table = entries.array;
    const bool words = w.netsOut && !(f->statLevel >= 2 && f->anCounts) && table &&
                       table->elemSize == static_cast<int32_t>(sizeof(ZvxArchEntry)) &&
                       table->perPage % 32 == 0 && cells.array && cells.elemSize == kNetCellSize &&
                       !bitSetTreeMode(a->archived);
    if (words) {
        CkptNets r{&w, out};
        r.stretch.a = a;
        r.stretch.own = stretchOwner(data);
        bitSetForEachWord(a->archived, [&r](int32_t wd, uint32_t bits) { ckptWord(r, wd, bits); });
        r.release();
        w.count += r.count;
    } else {
        bitSetForEach(a->archived, [&w](int32_t an) { ckptVisit(&w, an); });
    }
    cells.finish();
    int total = w.count;
    if (a->nextGroup > 0 && a->pendingGroups) {
        GroupWalk g0{data, a, true, 0};
        bitSetIterate(a->pendingGroups, &g0, groupVisit);
        GroupWalk g1{data, a, false, 0};
        bitSetIterate(a->pendingGroups, &g1, groupVisit);
        total += g0.count + g1.count;
        // Groups are written when they changed since the last checkpoint.
        bitSetReset(a->pendingGroups);
    }
    if (f->statLevel > 2 && isData)
        zvxiLogMessage("# End Event Stats\n");
    return total;
}
