// The archive's recording of value changes: buffered events, value runs of the write scan,
// the general calls, and the pending sets of the summaries that both kinds of run fill.
#include "zvx/writer/zvx_warchive.h"

#include <cmath>
#include <cstring>

#include "zvx/format/zvx_archive.h"
#include "zvx/format/zvx_debug_log.h"
#include "zvx/format/zvx_dyn.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/reader/zvx_dynreplay.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_warchive_internal.h"
#include "zvx/writer/zvx_winternal.h"

using namespace zvxw;
using namespace zvxarch;

namespace {

constexpr const char* kSrc = "src/zvx/writer/zvx_warchive_values";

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

bool isMinMax(int k) { return (k >= ZVX_ARCH_KIND_INT8 && k <= ZVX_ARCH_KIND_FLOAT64); }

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

// Zeroes every stamp of a table (the epochs start again).
void clearStamps(PagedArray* stamps)
{
    if (!stamps || !stamps->dir)
        return;
    for (int64_t page = 0; page < stamps->dirCapacity; ++page)
        if (stamps->dir[page])
            std::memset(stamps->dir[page], 0, static_cast<size_t>(stamps->perPage) * sizeof(Stamp));
}

}  // namespace

namespace zvxarch {

__attribute__((noinline)) void addToSummary(ZvxWrtChannel* s, int32_t an)
{
    if (!s->pendingBits)
        s->pendingBits = bitSet(nullptr, 0, kSrc, __LINE__);
    bitSetAddSlow(static_cast<BitSet*>(s->pendingBits), an);
}

void bumpPendingEpoch(ZvxArchChannel* a, bool firstSummaryOnly)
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

}  // namespace zvxarch

// ---------------------------------------------------------------------------------------
// Recording.
// ---------------------------------------------------------------------------------------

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
// before anything else may read it (finish). The page's shape is kept beside it, so that a
// look-up on it reads nothing of the array.
struct PageMemo {
    PagedArray* array = nullptr;
    int64_t page = -1;
    unsigned char* base = nullptr;
    int64_t high = -1;
    int shift = 0;
    int64_t mask = 0, elemSize = 0;

    unsigned char* at(int64_t i)
    {
        // (A page of -1 is none: the shift of a number that is not negative is not -1.)
        if ((i >> shift) == page && i >= 0) {
            high = i > high ? i : high;
            return base + (i & mask) * elemSize;
        }
        finish();
        auto* r = static_cast<unsigned char*>(pagedArrayAt(array, i));
        page = r ? i >> array->shift : -1;
        base = r ? r - (i & array->mask) * array->elemSize : nullptr;
        shift = array->shift;
        mask = array->mask;
        elemSize = array->elemSize;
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
            if (g_applyDynOps && v)
                zvxDynArchApplyOp(v, kind, op, opSize);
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
