// The archive's groups and summaries: group records, and the walks of a summary's pending
// set that write its records and clear its level.
#include "zvx/writer/zvx_warchive.h"

#include <bit>
#include <cstring>
#include <vector>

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

constexpr const char* kSrc = "src/zvx/writer/zvx_warchive_summaries";
constexpr size_t kLocalString = 65536;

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

}  // namespace

namespace zvxarch {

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

}  // namespace zvxarch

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
