// Writer calls that put values into symbols and log them at the current time: the
// per-kind setters with their three modes (0 log a change, 1 start logging with full
// records, 2 stop logging), trigger and whole-value logging, and array elements.
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "base/strformat.h"
#include "msg/msg_format.h"
#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_logvalue.h"
#include "zvx/writer/zvx_wbytes.h"
#include "zvx/writer/zvx_wcalls.h"
#include "zvx/writer/zvx_write.h"
#include "zvx/writer/zvx_wsignals.h"

namespace {

// What every setter needs; ok is false when the call must return 1.
struct Target {
    ZvxWrtFile* fp = nullptr;
    ZvxValueObj* v = nullptr;
    ZvxValueDesc* vd = nullptr;
    ZvxWrtChannel* ch = nullptr;
    const type_desc* td = nullptr;
    bool ok = false;
};

Target target(ZvxObj* sym, const char* call, bool typeRequired = true)
{
    Target t;
    if (!sym) {
        zvxReportError(3, "%s: NULL argument: symbol", call);
        return t;
    }
    t.v = ObjAsValue(sym);
    t.vd = t.v ? t.v->valueDesc : nullptr;
    t.fp = zvxiFileOfObj(sym);
    t.ch = t.fp ? t.fp->data : nullptr;
    t.td = t.vd ? t.vd->td : nullptr;
    t.ok = t.vd && t.fp && t.ch && (t.td || !typeRequired) && t.vd->an && t.vd->slots > 0;
    return t;
}

int pendingLow(const Target& t) { return static_cast<int>(static_cast<uint32_t>(t.ch->curTime)); }

uint32_t an0(const Target& t) { return t.vd->an[0]; }

void setMask(const Target& t, int64_t bit, bool on)
{
    auto* m = static_cast<unsigned char*>(t.v->logMask);
    if (!m || bit < 0 || bit >= (t.vd->slots > 0 ? t.vd->slots : 1))
        return;
    if (on)
        m[bit / 8] = static_cast<unsigned char>(m[bit / 8] | (1u << (bit % 8)));
    else
        m[bit / 8] = static_cast<unsigned char>(m[bit / 8] & ~(1u << (bit % 8)));
}

void stopLogging(ZvxWrtChannel* ch, int32_t an)
{
    zvxiWritePendingTime(ch);
    zvxiLogNoValueMark(ch, an);
}

// The value pair of a vector or array symbol (registered in the signal table at an0);
// NULL for symbols of other kinds, whose values are no pairs.
ZvxValuePair* pairOf(const Target& t)
{
    const int sk = td_storage_kind(t.td);
    if (sk != TD_REG && sk != TD_BIT && sk != TD_ARRAY && sk != TD_VL_SPARSE_ARRAY)
        return nullptr;
    ZvxSignalEntry* e = zvxiSignalAt(an0(t));
    return e ? static_cast<ZvxValuePair*>(e->value) : nullptr;
}

void copyToPrevious(const ZvxValuePair* pair, const type_desc* td)
{
    if (pair && pair->prev && pair->cur && td->size > 0)
        std::memcpy(pair->prev, pair->cur, static_cast<size_t>(td->size));
}

// Modes of the whole-value vector setters; 1 for a bad mode.
int vectorModes(const Target& t, ZvxValuePair* pair, int mode, int format, const char* call)
{
    switch (mode) {
    case 0: zvxiLogEvent(t.ch, static_cast<int32_t>(an0(t)), format, pair, t.td, 0, 1); return 0;
    case 1:
        setMask(t, 0, true);
        zvxiLogValue(t.ch, static_cast<int32_t>(an0(t)), format, pair, t.td);
        copyToPrevious(pair, t.td);
        return 0;
    case 2:
        setMask(t, 0, false);
        stopLogging(t.ch, static_cast<int32_t>(an0(t)));
        return 0;
    default: msg_fprintf(MSG_F_ERROR, stderr, "Illegal flag in %s: %d\n", call, mode); return 1;
    }
}

// Modes of the scalar setters (real, net bit, enumeration): log the change, log the full
// value and mark the slot logged, or stop logging it. `word` and `call` name a bad mode the
// way each call always has ("flag" for most, "mode" for enumerations).
int scalarModes(const Target& t, ZvxWrtChannel* ch, int64_t bit, int32_t an, int format, const void* v,
                const type_desc* td, int mode, const char* word, const char* call)
{
    switch (mode) {
    case 0: zvxiLogEvent(ch, an, format, v, td, 0, 1); return 0;
    case 1:
        setMask(t, bit, true);
        zvxiLogValue(ch, an, format, v, td);
        return 0;
    case 2:
        setMask(t, bit, false);
        stopLogging(ch, an);
        return 0;
    default: msg_fprintf(MSG_F_ERROR, stderr, "Illegal %s in %s: %d\n", word, call, mode); return 1;
    }
}

// One net bit of a checked target (zvxWrtNetSetValue and zvxWrtNetSetBits).
int netSet(const Target& t, ZvxObj* sym, int mode, int bit, uint8_t value)
{
    // A bit position outside the net would write outside its value.
    if (bit < 0 || bit >= t.vd->slots || static_cast<uint32_t>(bit) >= t.td->width)
        return 1;
    const auto an = static_cast<int32_t>(t.vd->an[bit]);
    zvxiTrace(t.fp, "(%d) zvxWrtNetSetValue(%s, %x, %x, %x) an=%d\n", pendingLow(t), sym->name, mode, bit,
              value, an);
    static_cast<unsigned char*>(t.v->valueBuffer)[bit] = value;
    ZvxSignalEntry* e = zvxiSignalAt(an);
    unsigned char* cell = e ? static_cast<unsigned char*>(e->value) : nullptr;
    if (cell)
        *cell = value;
    const unsigned char* src = cell ? cell : static_cast<unsigned char*>(t.v->valueBuffer) + bit;
    return scalarModes(t, t.ch, bit, an, 1, src, t.td, mode, "flag", "zvxWrtNetSetValue");
}

// Whether the change loop below gives what netSet gives bit by bit in mode 0: no call
// trace to write and a type that zvxiLogEvent logs as net bytes.
bool netChangesFast(const Target& t)
{
    return !((t.fp->flags & ZVXF_API_TRACE) && t.fp->apiTrace) && zvxiLogsAsNet(t.td);
}

// Bits a net's value holds: its slots and its type's width, the smaller.
int netInside(const Target& t, int count)
{
    int64_t limit = t.vd->slots;
    if (limit > int64_t{t.td->width})
        limit = t.td->width;
    return static_cast<int>(count < limit ? count : limit);
}

// The net record opcode of a value byte that is a net format (7 to 10) as the first
// record of a buffer, 0 for any other byte: the opcode of a record after another is 3
// more, and each wider number 1 more again (zvxNetOpcode).
struct NetOpcodeBase {
    unsigned char op[256];
    constexpr NetOpcodeBase() : op{}
    {
        for (int v = 0; v < 256; ++v) {
            const int fmt = zvxNetByteFormat(static_cast<uint8_t>(v));
            op[v] = fmt ? zvxNetOpcode(fmt, 0, true) : 0;
        }
    }
};
constexpr NetOpcodeBase g_netOpcodeBase;

// Where a net's bits keep their signal cells: the general look-up through the table's
// pages and value pointers, or, when every bit of the net has its own cell on one page,
// that page indexed by the archive number.
struct NetCellsAny {
    // Whether every bit's number is above 0 (so none is ZVX_AN_NONE).
    static constexpr bool positive = false;
    const ZvxNetCells& cells;
    void set(int32_t an, unsigned char value) const { zvxiNetCellSet(cells, an, value); }
};
struct NetCellsPage {
    static constexpr bool positive = true;  // ownCellPage's numbers are
    unsigned char* page;
    void set(int32_t an, unsigned char value) const { page[an & kNetCellPageMask] = value; }
    unsigned char* at(uint32_t an) const { return page + (an & kNetCellPageMask); }
};

// The page holding the own cells of every number from lo to hi, or NULL when any of them
// is outside the table or not a bit of its own (zvxiNetCellSet's cases for each).
unsigned char* ownCellPage(const ZvxNetCells& c, int64_t lo, int64_t hi)
{
    if (lo <= 0 || hi >= c.count || lo > hi || (lo >> kNetCellPageBits) != (hi >> kNetCellPageBits))
        return nullptr;
    for (int64_t w = lo >> 6; w <= hi >> 6; ++w) {
        uint64_t need = ~uint64_t{0};
        if (w == lo >> 6)
            need &= ~uint64_t{0} << (lo & 63);
        if (w == hi >> 6)
            need &= ~uint64_t{0} >> (63 - (hi & 63));
        if ((c.own[w] & need) != need)
            return nullptr;
    }
    return c.pages[lo >> kNetCellPageBits];
}

// A net's archive numbers: read from its array, or, while they form a run (bit k at
// first + Step * k), computed.
struct AnList {
    static constexpr bool run = false;
    const uint32_t* ans;
    uint32_t operator()(int bit) const { return ans[bit]; }
};
template <int Step>
struct AnRun {
    static constexpr bool run = true;
    static constexpr int step = Step;
    uint32_t first;
    uint32_t operator()(int bit) const { return first + static_cast<uint32_t>(Step * bit); }
};

// The first byte of a net change record after another (one-byte distance) for each value
// byte, with bit 16 set for a byte that has no net record of its own.
struct NetRecordAfter {
    uint32_t e[256];
    constexpr NetRecordAfter() : e{}
    {
        for (int v = 0; v < 256; ++v)
            e[v] = g_netOpcodeBase.op[v] ? g_netOpcodeBase.op[v] + 3u : 0x10000u;
    }
};
constexpr NetRecordAfter g_netRecordAfter;

#if defined(__SSE2__)
// The sixteen bytes of v in reverse order.
inline __m128i reverse16(__m128i v)
{
    v = _mm_shuffle_epi32(v, 0x1B);
    v = _mm_shufflelo_epi16(v, 0xB1);
    v = _mm_shufflehi_epi16(v, 0xB1);
    return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
#endif

// A net record whose opcode is op for a one-byte distance, at distance u from the
// previous number; the byte after it.
__attribute__((always_inline)) inline unsigned char* putNet(unsigned char* o, unsigned op, uint32_t u)
{
    const auto d = static_cast<int32_t>(u);
    if (d >= -128 && d <= 127) {
        o[0] = static_cast<unsigned char>(op);
        o[1] = static_cast<unsigned char>(u);
        return o + 2;
    }
    if (d >= -32768 && d <= 32767) {
        o[0] = static_cast<unsigned char>(op + 1);
        o[1] = static_cast<unsigned char>(u >> 8);
        o[2] = static_cast<unsigned char>(u);
        return o + 3;
    }
    o[0] = static_cast<unsigned char>(op + 2);
    o[1] = static_cast<unsigned char>(u >> 24);
    o[2] = static_cast<unsigned char>(u >> 16);
    o[3] = static_cast<unsigned char>(u >> 8);
    o[4] = static_cast<unsigned char>(u);
    return o + 5;
}

// The bits of a net whose bytes differ from its value buffer (every bit unless
// changesOnly), set and logged as changes in ascending bit order: the records, value
// buffer and signal cells of netSet in mode 0, with the symbol's checks made once and
// equal bytes skipped eight at a time. inside: the bits of count that the net holds.
// anAt(bit): the archive number of a bit; cellsOf: where its signal cell is.
//
// While the channel takes net records as they are, the channel's cursor and previous
// number stay in locals from one record to the next; they go back to the channel before
// anything else may read them (a flush, a record written the general way) and at the end.
template <typename AnAt, typename Cells>
int netChanges(ZvxWrtChannel* ch, unsigned char* current, AnAt anAt, Cells cellsOf, int inside,
               const uint8_t* bytes, int count, bool changesOnly)
{
    bool skipSet = false;
    bool direct = zvxiNetRecordsDirect(ch);
    // held: out and prevAn stand for the channel's cursor and previous number.
    bool held = false;
    unsigned char* out = nullptr;
    const unsigned char* limit = nullptr;
    int32_t prevAn = 0;
    auto release = [&] {
        if (!held)
            return;
        ch->flags |= ZVXC_DIRTY;
        ch->cursor = out;
        ch->prevArchive = prevAn;
        held = false;
    };
    // One changed bit: its value, cell and record.
    auto change = [&](int bit) __attribute__((always_inline))
    {
        const uint8_t value = bytes[bit];
        const auto an = static_cast<int32_t>(anAt(bit));
        current[bit] = value;
        cellsOf.set(an, value);
        // zvxiLogEvent's steps for a net: the pending time, the skip flag, the record. Only
        // records are written while the channel is held, so no time can be pending then.
        if (!held) {
            if (ch->flags & ZVXC_TIME_PENDING)
                zvxiWritePendingTime(ch);
            if (!skipSet) {
                zvxiSetSkipUnchanged(1);
                skipSet = true;
            }
        }
        const unsigned base = g_netOpcodeBase.op[value];
        if (direct && base && (Cells::positive || an != ZVX_AN_NONE)) {
            if (!held) {
                out = ch->cursor;
                limit = ch->limit;
                prevAn = ch->prevArchive;
                held = true;
            }
            // zvxiPutNetRecord.
            out = putNet(out, base + (prevAn == 0 ? 0u : 3u),
                         static_cast<uint32_t>(an) - static_cast<uint32_t>(prevAn));
            prevAn = an;
            if (out >= limit) {
                release();
                // A flush may change what the channel's file allows: ask again after one.
                if (ch->flush) {
                    ch->flush(ch);
                    direct = zvxiNetRecordsDirect(ch);
                }
            }
        } else {
            release();
            zvxiLogNetChange(ch, an, value);
        }
    };
    int bit = 0;
#if defined(__SSE2__)
    if constexpr (AnAt::run && Cells::positive) {
        // A run of numbers with its own cells on one page: the changed bits of sixteen
        // (or eight) bytes found at once (one mask bit each) and, while the channel is
        // held with room for all of them, their records written at once. The first change
        // of a call goes the single way (the pending time, the skip flag, taking the
        // channel); from there every record follows another of this net's, so its opcode
        // is 3 above the base, and within the group the distances are those of the bit
        // positions (one byte each). A group with a byte that has no net record of its
        // own drops what it wrote and goes the single way.
        auto atOnce = [&](int from, unsigned m, std::ptrdiff_t room) __attribute__((always_inline))
        {
            if (!held) {
                change(from + std::countr_zero(m));
                m &= m - 1;
            }
            if (!m || !held || limit - out <= room) {
                for (; m; m &= m - 1)
                    change(from + std::countr_zero(m));
                return false;
            }
            const uint8_t* src = bytes + from;
            unsigned char* o = out;
            int p = std::countr_zero(m);
            uint32_t e = g_netRecordAfter.e[src[p]];
            uint32_t seen = e;
            o = putNet(o, e & 0xFF, anAt(from + p) - static_cast<uint32_t>(prevAn));
            for (unsigned rest = m & (m - 1); rest; rest &= rest - 1) {
                const int q = std::countr_zero(rest);
                e = g_netRecordAfter.e[src[q]];
                seen |= e;
                const auto head = static_cast<uint16_t>(e | static_cast<uint32_t>(AnAt::step * (q - p)) << 8);
                std::memcpy(o, &head, 2);
                o += 2;
                p = q;
            }
            if (seen >> 16) {
                for (; m; m &= m - 1)
                    change(from + std::countr_zero(m));
                return false;
            }
            out = o;
            prevAn = static_cast<int32_t>(anAt(from + p));
            return true;
        };
        // A group's room (the third argument): its first record with the widest distance
        // (5 bytes), the others with one-byte distances (2 bytes each).
        for (; changesOnly && bit + 16 <= inside; bit += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + bit));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + bit));
            const __m128i same = _mm_cmpeq_epi8(x, y);
            const auto m = static_cast<unsigned>(_mm_movemask_epi8(same)) ^ 0xFFFFu;
            if (!m || !atOnce(bit, m, 5 + 15 * 2))
                continue;
            // Equal bytes stay equal: the value takes all sixteen; the cells only the
            // changed ones.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(current + bit), y);
            if constexpr (AnAt::step == 1) {
                auto* c = reinterpret_cast<__m128i*>(cellsOf.at(anAt(bit)));
                const __m128i old = _mm_loadu_si128(c);
                _mm_storeu_si128(c, _mm_or_si128(_mm_and_si128(same, old), _mm_andnot_si128(same, y)));
            } else {
                auto* c = reinterpret_cast<__m128i*>(cellsOf.at(anAt(bit + 15)));
                const __m128i old = _mm_loadu_si128(c);
                const __m128i keep = reverse16(same);
                _mm_storeu_si128(
                    c, _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, reverse16(y))));
            }
        }
        if (changesOnly && bit + 8 <= inside) {
            const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(current + bit));
            const __m128i y = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + bit));
            const __m128i same = _mm_cmpeq_epi8(x, y);
            const auto m = (static_cast<unsigned>(_mm_movemask_epi8(same)) & 0xFFu) ^ 0xFFu;
            if (m && atOnce(bit, m, 5 + 7 * 2)) {
                auto v = static_cast<uint64_t>(_mm_cvtsi128_si64(y));
                auto keep = static_cast<uint64_t>(_mm_cvtsi128_si64(same));
                std::memcpy(current + bit, &v, 8);
                if constexpr (AnAt::step != 1) {
                    v = __builtin_bswap64(v);
                    keep = __builtin_bswap64(keep);
                }
                unsigned char* c = cellsOf.at(anAt(AnAt::step == 1 ? bit : bit + 7));
                uint64_t old;
                std::memcpy(&old, c, 8);
                old = (old & keep) | (v & ~keep);
                std::memcpy(c, &old, 8);
            }
            bit += 8;
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bits at a time: the bytes that differ, one flag bit each (the top bit of
        // the byte), taken in ascending order.
        for (; changesOnly && bit + 8 <= inside; bit += 8) {
            uint64_t x, y;
            std::memcpy(&x, current + bit, 8);
            std::memcpy(&y, bytes + bit, 8);
            const uint64_t d = x ^ y;
            uint64_t m = (((d & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | d) & 0x8080808080808080ull;
            for (; m; m &= m - 1)
                change(bit + std::countr_zero(m) / 8);
        }
    }
    for (; bit < inside; ++bit) {
        if (changesOnly && current[bit] == bytes[bit])
            continue;
        change(bit);
    }
    release();
    // A bit beyond the net: netSet's answer for it.
    return count > inside ? 1 : 0;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZVX_NET_RUNS_SSSE3 1
// Byte shuffles that gather the two-byte records of the positions set in an 8-bit mask
// to the front, lowest position first (the rest of the sixteen bytes zero), and the bytes
// they gather.
struct RecordGather {
    alignas(16) unsigned char control[256][16];
    unsigned char length[256];
    constexpr RecordGather() : control{}, length{}
    {
        for (int m = 0; m < 256; ++m) {
            int k = 0;
            for (int b = 0; b < 8; ++b)
                if ((m >> b) & 1) {
                    control[m][2 * k] = static_cast<unsigned char>(2 * b);
                    control[m][2 * k + 1] = static_cast<unsigned char>(2 * b + 1);
                    ++k;
                }
            for (int i = 2 * k; i < 16; ++i)
                control[m][i] = 0x80;
            length[m] = static_cast<unsigned char>(2 * k);
        }
    }
};
constexpr RecordGather g_recordGather;

// Processors with the byte shuffle: the run loop below in place of netChanges' groups;
// those with the 32-byte instructions as well: the wider loop for nets of 32 bits and
// more whose numbers run up (zvxiNetRunsWide turns it off, for tests).
const bool kNetRunsSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();
bool g_netRunsWide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();

// Where the run loops read a change's new bytes: the bytes as given, or a net's binary
// digits (only 0 and 1, the highest bit first), each turned into its byte (216 or 217: the
// digit plus 0xA8) as it is loaded. Every digit's byte has a net record of its own.
struct NetBytesFrom {
    static constexpr bool digits = false;
    const uint8_t* bytes;
    [[gnu::target("ssse3")]] [[gnu::always_inline]] __m128i load16(int bit) const
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + bit));
    }
    [[gnu::target("avx2")]] [[gnu::always_inline]] __m256i load32(int bit) const
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + bit));
    }
    uint8_t at(int bit) const { return bytes[bit]; }
};
struct NetDigitsFrom {
    static constexpr bool digits = true;
    const char* last;  // bit 0's digit, the text's last
    [[gnu::target("ssse3")]] [[gnu::always_inline]] __m128i load16(int bit) const
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last - bit - 15));
        const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        return _mm_add_epi8(_mm_shuffle_epi8(v, reverse), _mm_set1_epi8(static_cast<char>(0xA8)));
    }
    [[gnu::target("avx2")]] [[gnu::always_inline]] __m256i load32(int bit) const
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last - bit - 31));
        const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14,
                                                 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        // Each half reversed in place, then the halves swapped.
        const __m256i r = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverse), _MM_SHUFFLE(1, 0, 3, 2));
        return _mm256_add_epi8(r, _mm256_set1_epi8(static_cast<char>(0xA8)));
    }
    uint8_t at(int bit) const { return static_cast<uint8_t>(last[-bit] + 0xA8); }
};

// A run loop's hold on the channel: its cursor, limit and previous number in locals from
// the call's first change (out NULL until then).
struct RunOut {
    unsigned char* out = nullptr;
    const unsigned char* limit = nullptr;
    int32_t prevAn = 0;
};

// A group's first record (its distance from the record before, of any width), for a value
// byte at number an, when the buffer has `room` for the group's widest records; the channel
// taken at the call's first change, with zvxiLogEvent's skip flag (no time is pending).
// False, with nothing written, for too little room.
[[gnu::always_inline]] inline bool runFirstRecord(ZvxWrtChannel* ch, RunOut& o, std::ptrdiff_t room,
                                                  uint8_t byte, uint32_t an)
{
    if (!o.out) {
        zvxiSetSkipUnchanged(1);
        o.out = ch->cursor;
        o.limit = ch->limit;
        o.prevAn = ch->prevArchive;
    }
    if (o.limit - o.out < room)
        return false;
    o.out = putNet(o.out, g_netOpcodeBase.op[byte] + (o.prevAn == 0 ? 0u : 3u),
                   an - static_cast<uint32_t>(o.prevAn));
    return true;
}

// The bits of a digits change from `bit` on, through netChanges: their bytes a piece at a
// time, for which it writes, flushes and answers in turn what it would for all at once.
template <int Step>
[[gnu::noinline]] void netDigitsRest(const ZvxNetHandle* h, NetDigitsFrom src, int inside, int bit)
{
    uint8_t piece[256];
    while (bit < inside) {
        const int n = inside - bit < 256 ? inside - bit : 256;
        for (int k = 0; k < n; ++k)
            piece[k] = src.at(bit + k);
        netChanges(h->ch, h->current + bit, AnRun<Step>{h->firstAn + static_cast<uint32_t>(Step * bit)},
                   NetCellsPage{h->cellPage}, n, piece, n, true);
        bit += n;
    }
}

// The end of a run loop's call: the channel given back, and the bits from `bit` on (where
// a group had a byte without a record of its own or too little room) handed to netChanges.
template <int Step, typename Src>
[[gnu::always_inline]] inline int netRunRest(const ZvxNetHandle* h, Src src, int count, int inside, int bit,
                                             const RunOut& o)
{
    ZvxWrtChannel* const ch = h->ch;
    if (o.out) {
        ch->flags |= ZVXC_DIRTY;
        ch->cursor = o.out;
        ch->prevArchive = o.prevAn;
    }
    if (bit < inside) {
        if constexpr (Src::digits) {
            netDigitsRest<Step>(h, src, inside, bit);
        } else {
            return netChanges(ch, h->current + bit,
                              AnRun<Step>{h->firstAn + static_cast<uint32_t>(Step * bit)},
                              NetCellsPage{h->cellPage}, inside - bit, src.bytes + bit, count - bit, true);
        }
    }
    return count > inside ? 1 : 0;
}

// netChanges for a run of numbers (step Step) with its own cells on one page, on a
// channel that takes net records directly and has no time pending, for a net of at least
// sixteen bits: the same records, values and cells, found sixteen bytes at a time and
// written without a step per bit. A group's first record (its distance from the record
// before it, of any width) is written alone; the others follow at one-byte distances
// within the group, so the records of every changed position are made at once (opcode
// from the value's low four bits, checked against the one byte of those four bits that
// has a net record; distance from the nearest changed position below, by a running
// maximum) and the changed ones gathered by the mask's two halves. The last group ends at
// the net's last bit and may overlap the one before: what that one took compares equal.
// The run loops' lookups by a value byte's low four bits: the net value bytes that have a
// record of their own (0x01 stands for none at 0: its low bits differ, so no byte matches
// it), and their opcodes after a record.
[[gnu::always_inline]] inline __m128i netBytesWithRecord()
{
    return _mm_setr_epi8(1, 0, 0x02, 0, 0, 0, 0, 0, static_cast<char>(0xd8), static_cast<char>(0xd9), 0,
                         static_cast<char>(0xdb), 0, 0, 0, 0);
}
[[gnu::always_inline]] inline __m128i netOpsAfterRecord()
{
    constexpr auto after = [](uint8_t v) { return static_cast<char>(g_netRecordAfter.e[v] & 0xFF); };
    return _mm_setr_epi8(0, 0, after(0x02), 0, 0, 0, 0, 0, after(0xd8), after(0xd9), 0, after(0xdb), 0, 0, 0,
                         0);
}

// A group with a byte that has no net record of its own, or too little room in the buffer
// for its widest records, hands the rest of the call to netChanges (which writes, flushes
// and answers as always).
template <int Step, typename Src>
[[gnu::target("ssse3")]] int netRunChanges(const ZvxNetHandle* h, Src src, int count)
{
    ZvxWrtChannel* const ch = h->ch;
    unsigned char* const current = h->current;
    const uint32_t first = h->firstAn;
    unsigned char* const page = h->cellPage;
    const int inside = count < h->inside ? count : h->inside;
    const __m128i withRecord = netBytesWithRecord();
    const __m128i opAfter = netOpsAfterRecord();
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i place = _mm_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    RunOut o;
    int bit = 0;
    for (;;) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + bit));
        const __m128i y = src.load16(bit);
        const __m128i same = _mm_cmpeq_epi8(x, y);
        const auto m = static_cast<unsigned>(_mm_movemask_epi8(same)) ^ 0xFFFFu;
        if (m) {
            const __m128i nibble = _mm_and_si128(y, low4);
            if constexpr (!Src::digits) {
                const auto recorded = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(y, _mm_shuffle_epi8(withRecord, nibble))));
                if (m & ~recorded)
                    break;
            }
            // The first record at its widest (5 bytes), then two gathers of 16 bytes.
            const int p = std::countr_zero(m);
            if (!runFirstRecord(ch, o, 5 + 2 * 16, src.at(bit + p),
                                first + static_cast<uint32_t>(Step * (bit + p))))
                break;
            if (const unsigned rest = m & (m - 1)) {
                // Each position's distance from the nearest changed one below it: one
                // more than the positions, the changed ones kept, carried upwards.
                __m128i below = _mm_andnot_si128(same, place);
                below = _mm_max_epu8(below, _mm_slli_si128(below, 1));
                below = _mm_max_epu8(below, _mm_slli_si128(below, 2));
                below = _mm_max_epu8(below, _mm_slli_si128(below, 4));
                below = _mm_max_epu8(below, _mm_slli_si128(below, 8));
                __m128i distance = _mm_sub_epi8(place, _mm_slli_si128(below, 1));
                if constexpr (Step < 0)
                    distance = _mm_sub_epi8(_mm_setzero_si128(), distance);
                const __m128i ops = _mm_shuffle_epi8(opAfter, nibble);
                const unsigned lo = rest & 0xFFu, hi = rest >> 8;
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(o.out),
                    _mm_shuffle_epi8(
                        _mm_unpacklo_epi8(ops, distance),
                        _mm_load_si128(reinterpret_cast<const __m128i*>(g_recordGather.control[lo]))));
                o.out += g_recordGather.length[lo];
                _mm_storeu_si128(
                    reinterpret_cast<__m128i*>(o.out),
                    _mm_shuffle_epi8(
                        _mm_unpackhi_epi8(ops, distance),
                        _mm_load_si128(reinterpret_cast<const __m128i*>(g_recordGather.control[hi]))));
                o.out += g_recordGather.length[hi];
            }
            o.prevAn =
                static_cast<int32_t>(first + static_cast<uint32_t>(Step * (bit + 31 - std::countl_zero(m))));
            // Equal bytes stay equal: the value takes all sixteen; the cells only the
            // changed ones.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(current + bit), y);
            if constexpr (Step == 1) {
                auto* c = reinterpret_cast<__m128i*>(
                    page + ((first + static_cast<uint32_t>(bit)) & kNetCellPageMask));
                const __m128i old = _mm_loadu_si128(c);
                _mm_storeu_si128(c, _mm_or_si128(_mm_and_si128(same, old), _mm_andnot_si128(same, y)));
            } else {
                auto* c = reinterpret_cast<__m128i*>(
                    page + ((first - static_cast<uint32_t>(bit + 15)) & kNetCellPageMask));
                const __m128i old = _mm_loadu_si128(c);
                const __m128i keep = reverse16(same);
                _mm_storeu_si128(
                    c, _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, reverse16(y))));
            }
        }
        if (bit + 16 == inside) {
            bit = inside;
            break;
        }
        bit = bit + 32 <= inside ? bit + 16 : inside - 16;
    }
    return netRunRest<Step>(h, src, count, inside, bit, o);
}

// netRunChanges' loop for numbers that run up, 32 bytes at a time, for a net of at least
// 32 bits: the same steps on groups twice as wide. The running maximum is carried across
// the halves, and the records are gathered by the mask's four bytes.
template <typename Src>
[[gnu::target("avx2")]] int netRunChangesWide(const ZvxNetHandle* h, Src src, int count)
{
    ZvxWrtChannel* const ch = h->ch;
    unsigned char* const current = h->current;
    const uint32_t first = h->firstAn;
    unsigned char* const page = h->cellPage;
    const int inside = count < h->inside ? count : h->inside;
    const __m256i withRecord = _mm256_broadcastsi128_si256(netBytesWithRecord());
    const __m256i opAfter = _mm256_broadcastsi128_si256(netOpsAfterRecord());
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i place = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                           20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32);
    const __m256i lastOfHalf = _mm256_set1_epi8(15);
    RunOut o;
    int bit = 0;
    for (;;) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(current + bit));
        const __m256i y = src.load32(bit);
        const __m256i same = _mm256_cmpeq_epi8(x, y);
        const auto m = ~static_cast<uint32_t>(_mm256_movemask_epi8(same));
        if (m) {
            const __m256i nibble = _mm256_and_si256(y, low4);
            if constexpr (!Src::digits) {
                const auto recorded = static_cast<uint32_t>(
                    _mm256_movemask_epi8(_mm256_cmpeq_epi8(y, _mm256_shuffle_epi8(withRecord, nibble))));
                if (m & ~recorded)
                    break;
            }
            // The first record at its widest (5 bytes), then four gathers of 16 bytes.
            const int p = std::countr_zero(m);
            if (!runFirstRecord(ch, o, 5 + 4 * 16, src.at(bit + p), first + static_cast<uint32_t>(bit + p)))
                break;
            if (const uint32_t rest = m & (m - 1)) {
                __m256i below = _mm256_andnot_si256(same, place);
                below = _mm256_max_epu8(below, _mm256_slli_si256(below, 1));
                below = _mm256_max_epu8(below, _mm256_slli_si256(below, 2));
                below = _mm256_max_epu8(below, _mm256_slli_si256(below, 4));
                below = _mm256_max_epu8(below, _mm256_slli_si256(below, 8));
                // The low half's maximum carried into the high half (the shifts stay in
                // their halves), then everything one byte up.
                const __m256i lowUp = _mm256_permute2x128_si256(below, below, 0x08);
                below = _mm256_max_epu8(below, _mm256_shuffle_epi8(lowUp, lastOfHalf));
                const __m256i distance = _mm256_sub_epi8(
                    place, _mm256_alignr_epi8(below, _mm256_permute2x128_si256(below, below, 0x08), 15));
                const __m256i ops = _mm256_shuffle_epi8(opAfter, nibble);
                // Positions 0-7 and 16-23, and 8-15 and 24-31.
                const __m256i pairsLo = _mm256_unpacklo_epi8(ops, distance);
                const __m256i pairsHi = _mm256_unpackhi_epi8(ops, distance);
                const unsigned b0 = rest & 0xFFu, b1 = (rest >> 8) & 0xFFu, b2 = (rest >> 16) & 0xFFu,
                               b3 = rest >> 24;
                const auto control = [](unsigned b) {
                    return _mm_load_si128(reinterpret_cast<const __m128i*>(g_recordGather.control[b]));
                };
                const __m256i gatheredLo =
                    _mm256_shuffle_epi8(pairsLo, _mm256_set_m128i(control(b2), control(b0)));
                const __m256i gatheredHi =
                    _mm256_shuffle_epi8(pairsHi, _mm256_set_m128i(control(b3), control(b1)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o.out), _mm256_castsi256_si128(gatheredLo));
                o.out += g_recordGather.length[b0];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o.out), _mm256_castsi256_si128(gatheredHi));
                o.out += g_recordGather.length[b1];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o.out), _mm256_extracti128_si256(gatheredLo, 1));
                o.out += g_recordGather.length[b2];
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o.out), _mm256_extracti128_si256(gatheredHi, 1));
                o.out += g_recordGather.length[b3];
            }
            o.prevAn = static_cast<int32_t>(first + static_cast<uint32_t>(bit + 31 - std::countl_zero(m)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(current + bit), y);
            auto* c =
                reinterpret_cast<__m256i*>(page + ((first + static_cast<uint32_t>(bit)) & kNetCellPageMask));
            _mm256_storeu_si256(c, _mm256_blendv_epi8(y, _mm256_loadu_si256(c), same));
        }
        if (bit + 32 == inside) {
            bit = inside;
            break;
        }
        bit = bit + 64 <= inside ? bit + 32 : inside - 32;
    }
    return netRunRest<1>(h, src, count, inside, bit, o);
}

// Whether a made handle's change goes to the run loops: a run of at least sixteen bits with
// its own cells (a page is found only for a run), the numbers and the table as they were,
// the channel taking net records directly with no time pending.
inline bool netRunsHold(const ZvxNetHandle* h)
{
    if (!kNetRunsSsse3 || h->inside < 16 || !h->cellPage || h->generation != g_zvxArchiveNumberGeneration ||
        h->tableEpoch != g_zvxiSignalTableEpoch)
        return false;
    const ZvxWrtChannel* ch = h->ch;
    return zvxiNetRecordsDirect(ch) && !(ch->flags & ZVXC_TIME_PENDING);
}

// The run loop for a handle where netRunsHold holds (so that its numbers run up or down)
// and a change of at least sixteen bits (inside: the bits of them the net holds).
template <typename Src>
[[gnu::always_inline]] inline int netRuns(const ZvxNetHandle* h, Src src, int count, int inside)
{
    if (h->step == 1)
        return inside >= 32 && g_netRunsWide ? netRunChangesWide(h, src, count)
                                             : netRunChanges<1>(h, src, count);
    return netRunChanges<-1>(h, src, count);
}
#endif

// A value record of format 2 (the a-word alone) or 4 (a and b) as a change, as
// log_item_value writes it on a channel where zvxiValueRecordsDirect holds; true when
// the flush ran.
[[gnu::always_inline]] inline bool putRegChange(ZvxWrtChannel* ch, int32_t an, bool fourState, uint32_t a,
                                                uint32_t b)
{
    unsigned char* p = zvxiPutRecordHead(ch, an, [fourState](int w, bool first) {
        return fourState ? zvxReg32Opcode(w, first, false) : zvxValueOpcode(2, w, first, false);
    });
    p = zvxw::put32(p, a);
    if (fourState)
        p = zvxw::put32(p, b);
    return zvxiEndRecord(ch, an, p);
}

// zvxWrtNetSetChanges past its usual change.
[[gnu::noinline]] int netSetChanges(const ZvxNetHandle* h, const uint8_t* bytes, int count)
{
    if (!h || !h->sym)
        return 1;
    if (count > 0 && !bytes)
        return 1;
    const int inside = count < h->inside ? count : h->inside;
    if (h->step != 0 && h->generation == g_zvxArchiveNumberGeneration) {
        const uint32_t first = h->firstAn;
        const auto runs = [&](auto anAt) {
            // The bits taken are some of the run's, so its page holds their cells too.
            if (h->cellPage && h->tableEpoch == g_zvxiSignalTableEpoch)
                return netChanges(h->ch, h->current, anAt, NetCellsPage{h->cellPage}, inside, bytes, count,
                                  true);
            const ZvxNetCells cells = zvxiNetCells();
            if (inside > 0) {
                // The numbers of the bits taken (a run, so its two ends bound them).
                const auto a0 = static_cast<int32_t>(anAt(0)), a1 = static_cast<int32_t>(anAt(inside - 1));
                if (unsigned char* page = ownCellPage(cells, a0 < a1 ? a0 : a1, a0 < a1 ? a1 : a0))
                    return netChanges(h->ch, h->current, anAt, NetCellsPage{page}, inside, bytes, count,
                                      true);
            }
            return netChanges(h->ch, h->current, anAt, NetCellsAny{cells}, inside, bytes, count, true);
        };
        return h->step == 1 ? runs(AnRun<1>{first}) : runs(AnRun<-1>{first});
    }
    const uint32_t* ans = h->ans;
    const ZvxNetCells cells = zvxiNetCells();
    return netChanges(h->ch, h->current, AnList{ans}, NetCellsAny{cells}, inside, bytes, count, true);
}

// zvxWrtNetSetDigitChanges past its usual change: the digits' bytes the general way.
[[gnu::noinline]] int netDigitsGeneral(const ZvxNetHandle* h, const char* digits, int count)
{
    if (!h || !h->sym || count < 0 || (count > 0 && !digits))
        return netSetChanges(h, nullptr, count > 0 ? count : 0);
    uint8_t local[1024];
    std::unique_ptr<uint8_t[]> large;
    uint8_t* bytes = local;
    if (static_cast<size_t>(count) > sizeof local) {
        large = std::make_unique<uint8_t[]>(static_cast<size_t>(count));
        bytes = large.get();
    }
    const NetDigitsFrom src{digits + count - 1};
    for (int k = 0; k < count; ++k)
        bytes[k] = src.at(k);
    return netSetChanges(h, bytes, count);
}

}  // namespace

extern "C" {

int zvxWrtRegSetValue(ZvxObj* sym, int mode, int index, uint32_t a, uint32_t b)
{
    Target t = target(sym, "zvxWrtRegSetValue");
    if (!t.ok)
        return 1;
    // A word index outside the vector would write outside its value.
    if (index < 0 || int64_t{index} * 8 + 8 > t.td->size)
        return 1;
    zvxiTrace(t.fp, "(%d) zvxWrtRegSetValue(%s, %x, %x, %x, %x) an=%d\n", pendingLow(t), sym->name, mode,
              index, a, b, static_cast<int>(an0(t) + static_cast<uint32_t>(index)));
    ZvxValuePair* pair = pairOf(t);
    if (!pair || !pair->cur)
        return 1;
    auto* w = static_cast<uint32_t*>(pair->cur);
    w[2 * index] = a;
    w[2 * index + 1] = b;
    return vectorModes(t, pair, mode, 2, "zvxWrtRegSetValue");
}

int zvxWrtRegLogValue(ZvxObj* sym, int mode, const uint32_t* words)
{
    Target t = target(sym, "zvxWrtRegLogValue");
    if (!t.ok)
        return 1;
    zvxiTrace(t.fp, "(%d) zvxWrtRegLogValue(%s, %x) an=%d\n", pendingLow(t), sym->name, mode,
              static_cast<int>(an0(t)));
    ZvxValuePair* pair = pairOf(t);
    if (!pair || !pair->cur)
        return 1;
    if (words && t.td->size > 0)
        std::memcpy(pair->cur, words, static_cast<size_t>(t.td->size));
    return vectorModes(t, pair, mode, 2, "zvxWrtRegLogValue");
}

int zvxWrtMemSetValue(ZvxObj* sym, int mode, int index, uint32_t a, uint32_t b)
{
    Target t = target(sym, "zvxWrtMemSetValue");
    if (!t.ok)
        return 1;
    if (index < 0 || int64_t{index} * 4 + 8 > t.td->size)
        return 1;
    zvxiTrace(t.fp, "(%d) zvxWrtMemSetValue(%s, %x, %x, %x, %x) an=%d\n", pendingLow(t), sym->name, mode,
              index, a, b, static_cast<int>(an0(t)));
    ZvxValuePair* pair = pairOf(t);
    if (!pair || !pair->cur)
        return 1;
    auto* w = static_cast<uint32_t*>(pair->cur);
    w[index] = a;
    w[index + 1] = b;
    return vectorModes(t, pair, mode, 1, "zvxWrtMemSetValue");
}

int zvxWrtMemLogValue(ZvxObj* sym, int mode)
{
    Target t = target(sym, "zvxWrtMemLogValue");
    if (!t.ok)
        return 1;
    zvxiTrace(t.fp, "(%d) zvxWrtMemLogValue(%s, %x) an=%d\n", pendingLow(t), sym->name, mode,
              static_cast<int>(an0(t)));
    ZvxValuePair* pair = pairOf(t);
    if (!pair)
        return 1;
    return vectorModes(t, pair, mode, 1, "zvxWrtMemLogValue");
}

void* zvxWrtGetValueBuffer(ZvxObj* sym)
{
    Target t = target(sym, "zvxWrtGetValueBuffer");
    if (!t.ok)
        return nullptr;
    if (ZvxValuePair* pair = pairOf(t))
        return pair->cur;
    return t.v->valueBuffer;
}

int zvxWrtGetFirstValueMark(ZvxObj* sym)
{
    Target t = target(sym, "zvxWrtGetFirstValueMark", false);
    if (!t.ok || !t.v->logMask)
        return 0;
    return (*static_cast<const unsigned char*>(t.v->logMask) & 1u) ? 1 : 0;
}

int zvxWrtRealSetValue(ZvxObj* sym, int mode, int traceValue, double value)
{
    Target t = target(sym, "zvxWrtRealSetValue");
    if (!t.ok || !t.v->valueBuffer)
        return 1;
    zvxiTrace(t.fp, "(%d) zvxWrtRealSetValue(%s, %x, %x, %f) an=%d\n", pendingLow(t), sym->name, mode,
              traceValue, value, static_cast<int>(an0(t)));
    std::memcpy(t.v->valueBuffer, &value, sizeof value);
    const auto an = static_cast<int32_t>(an0(t));
    return scalarModes(t, t.ch, 0, an, 3, t.v->valueBuffer, t.td, mode, "flag", "zvxWrtRealSetValue");
}

int zvxWrtNetSetValue(ZvxObj* sym, int mode, int bit, uint8_t value)
{
    Target t = target(sym, "zvxWrtNetSetValue");
    if (!t.ok || !t.v->valueBuffer)
        return 1;
    return netSet(t, sym, mode, bit, value);
}

int zvxWrtNetSetBits(ZvxObj* sym, int mode, const uint8_t* bytes, int count, int changesOnly)
{
    Target t = target(sym, "zvxWrtNetSetValue");
    if (!t.ok || !t.v->valueBuffer || (count > 0 && !bytes))
        return 1;
    if (mode == 0 && netChangesFast(t)) {
        const uint32_t* ans = t.vd->an;
        const ZvxNetCells cells = zvxiNetCells();
        return netChanges(t.ch, static_cast<unsigned char*>(t.v->valueBuffer), AnList{ans},
                          NetCellsAny{cells}, netInside(t, count), bytes, count, changesOnly != 0);
    }
    const auto* current = static_cast<const unsigned char*>(t.v->valueBuffer);
    const bool skipSame = changesOnly && mode == 0;
    for (int bit = 0; bit < count; ++bit) {
        if (skipSame && bit < t.vd->slots && static_cast<uint32_t>(bit) < t.td->width &&
            current[bit] == bytes[bit])
            continue;
        if (const int rc = netSet(t, sym, mode, bit, bytes[bit]); rc != 0)
            return rc;
    }
    return 0;
}

int zvxWrtNetHandleMake(ZvxObj* sym, ZvxNetHandle* h)
{
    if (!h)
        return 1;
    *h = ZvxNetHandle{};
    Target t = target(sym, "zvxWrtNetSetValue");
    if (!t.ok || !t.v->valueBuffer || !netChangesFast(t))
        return 1;
    h->sym = sym;
    h->ch = t.ch;
    h->current = static_cast<unsigned char*>(t.v->valueBuffer);
    h->ans = t.vd->an;
    h->inside = netInside(t, INT32_MAX);
    // Numbers in a run (as a net's are made) need not be read bit by bit.
    const uint32_t* ans = t.vd->an;
    h->step = 0;
    if (h->inside >= 2 && (ans[1] == ans[0] + 1 || ans[1] == ans[0] - 1)) {
        const auto step = static_cast<int32_t>(ans[1] - ans[0]);
        bool run = true;
        for (int32_t k = 2; k < h->inside && run; ++k)
            run = ans[k] == ans[0] + static_cast<uint32_t>(step * k);
        if (run)
            h->step = step;
    }
    h->firstAn = ans[0];
    h->generation = g_zvxArchiveNumberGeneration;
    if (h->step != 0) {
        const auto a0 = static_cast<int64_t>(ans[0]), a1 = static_cast<int64_t>(ans[h->inside - 1]);
        h->cellPage = ownCellPage(zvxiNetCells(), a0 < a1 ? a0 : a1, a0 < a1 ? a1 : a0);
        h->tableEpoch = g_zvxiSignalTableEpoch;
    }
    return 0;
}

int zvxWrtNetSetChanges(const ZvxNetHandle* h, const uint8_t* bytes, int count)
{
#if defined(ZVX_NET_RUNS_SSSE3)
    // The usual change goes straight to the run loops, with no frame here; anything else,
    // and every answer to a bad argument, the general way.
    if (h && h->sym && bytes && count >= 16 && netRunsHold(h))
        return netRuns(h, NetBytesFrom{bytes}, count, count < h->inside ? count : h->inside);
#endif
    return netSetChanges(h, bytes, count);
}

int zvxWrtNetSetDigitChanges(const ZvxNetHandle* h, const char* digits, int count)
{
#if defined(ZVX_NET_RUNS_SSSE3)
    if (h && h->sym && digits && count >= 16 && count <= h->inside && netRunsHold(h))
        return netRuns(h, NetDigitsFrom{digits + count - 1}, count, count);
#endif
    return netDigitsGeneral(h, digits, count);
}

int zvxWrtRegHandleMake(ZvxObj* sym, ZvxRegHandle* h)
{
    if (!h)
        return 1;
    *h = ZvxRegHandle{};
    Target t = target(sym, "zvxWrtRegLogValue");
    // Plain vectors only: other kinds that log as vectors keep the general call.
    if (!t.ok || ((t.fp->flags & ZVXF_API_TRACE) && t.fp->apiTrace) || t.td->kind != TD_REG ||
        t.td->size <= 0)
        return 1;
    ZvxValuePair* pair = pairOf(t);
    if (!pair || !pair->cur)
        return 1;
    const auto an = static_cast<int32_t>(an0(t));
    int32_t slices = 0;
    if (zvxiIsSmallVector(t.td)) {
        if (t.td->size != 1 && t.td->size != 2 && t.td->size != 4)
            return 1;  // the general call's internal-error report
    } else {
        slices = static_cast<int32_t>((uint64_t{t.td->width} + 31) / 32);
        if (slices == 0)
            return 1;
    }
    // Numbers that reach ZVX_AN_NONE write nothing there: the general call knows.
    if (an < 0 || an > INT32_MAX - slices)
        return 1;
    h->sym = sym;
    h->ch = t.ch;
    h->cur = static_cast<uint32_t*>(pair->cur);
    h->prev = static_cast<uint32_t*>(pair->prev);
    h->an = an;
    h->size = static_cast<int32_t>(t.td->size);
    h->slices = slices;
    h->generation = g_zvxArchiveNumberGeneration;
    return 0;
}

int zvxWrtRegSetChanges(const ZvxRegHandle* h, const uint32_t* words)
{
    if (!h || !h->sym)
        return 1;
    ZvxWrtChannel* ch = h->ch;
    if (h->generation != g_zvxArchiveNumberGeneration || !zvxiValueRecordsDirect(ch))
        return zvxWrtRegLogValue(h->sym, 0, words);
    uint32_t* cur = h->cur;
    uint32_t* prev = h->prev;
    if (words) {
        // One or two word pairs (vectors of up to 64 bits) copied without a call.
        if (h->size == 16)
            std::memcpy(cur, words, 16);
        else if (h->size == 8)
            std::memcpy(cur, words, 8);
        else
            std::memcpy(cur, words, static_cast<size_t>(h->size));
    }
    // zvxiLogEvent's steps for a vector: the pending time, the skip flag, the records of
    // the changed slices (the previous image taking the current one).
    if (ch->flags & ZVXC_TIME_PENDING)
        zvxiWritePendingTime(ch);
    zvxiSetSkipUnchanged(1);
    if (h->slices == 0) {
        const auto n = static_cast<size_t>(h->size);
        if (prev && std::memcmp(cur, prev, n) == 0)
            return 0;
        if (prev)
            std::memcpy(prev, cur, n);
        uint32_t w = 0;
        std::memcpy(&w, cur, n);
        putRegChange(ch, h->an, false, w, 0);
        return 0;
    }
    bool direct = true;
    for (int32_t i = 0; i < h->slices; ++i) {
        uint32_t* c = cur + 2 * i;
        uint32_t* p = prev ? prev + 2 * i : nullptr;
        if (p && c[0] == p[0] && c[1] == p[1])
            continue;
        const bool bChanged = !p || c[1] != p[1];
        if (p) {
            p[0] = c[0];
            p[1] = c[1];
        }
        const int32_t an = h->an + i;
        if (direct) {
            // A flush may change what the channel's file allows: ask again after one.
            if (putRegChange(ch, an, bChanged, c[0], c[1]))
                direct = zvxiValueRecordsDirect(ch);
        } else {
            log_item_value(ch, an, bChanged ? 4 : 2, &c[0], bChanged ? &c[1] : nullptr, 0);
        }
    }
    return 0;
}

int zvxWrtRealHandleMake(ZvxObj* sym, ZvxRealHandle* h)
{
    if (!h)
        return 1;
    *h = ZvxRealHandle{};
    Target t = target(sym, "zvxWrtRealSetValue");
    if (!t.ok || !t.v->valueBuffer || ((t.fp->flags & ZVXF_API_TRACE) && t.fp->apiTrace) ||
        !zvxiLogsAsOneRecord(t.td) || pairOf(t))
        return 1;
    const auto an = static_cast<int32_t>(an0(t));
    if (an < 0)
        return 1;
    h->sym = sym;
    h->ch = t.ch;
    h->value = t.v->valueBuffer;
    h->an = an;
    h->generation = g_zvxArchiveNumberGeneration;
    return 0;
}

int zvxWrtRealSetChange(const ZvxRealHandle* h, double value)
{
    if (!h || !h->sym)
        return 1;
    ZvxWrtChannel* ch = h->ch;
    if (h->generation != g_zvxArchiveNumberGeneration || !zvxiValueRecordsDirect(ch))
        return zvxWrtRealSetValue(h->sym, 0, 0, value);
    std::memcpy(h->value, &value, sizeof value);
    if (ch->flags & ZVXC_TIME_PENDING)
        zvxiWritePendingTime(ch);
    zvxiSetSkipUnchanged(1);
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    unsigned char* p =
        zvxiPutRecordHead(ch, h->an, [](int w, bool first) { return zvxValueOpcode(3, w, first, false); });
    p = zvxw::put64(p, bits);
    zvxiEndRecord(ch, h->an, p);
    return 0;
}

int zvxWrtEnumSetValue(ZvxObj* sym, int mode, uint8_t value)
{
    Target t = target(sym, "zvxWrtEnumSetValue");
    if (!t.ok || !t.v->valueBuffer)
        return 1;
    zvxiTrace(t.fp, "(%d) zvxWrtEnumSetValue(%s, %x, %x) an=%d\n", pendingLow(t), sym->name, mode, value,
              static_cast<int>(an0(t)));
    *static_cast<unsigned char*>(t.v->valueBuffer) = value;
    ZvxSignalEntry* e = zvxiSignalAt(an0(t));
    ZvxWrtChannel* ch = e ? e->channel : t.ch;
    const int32_t first = e ? e->first : static_cast<int32_t>(an0(t));
    const int format = e ? e->format : 1;
    const void* v = e ? e->value : t.v->valueBuffer;
    const type_desc* td = e ? e->type : t.td;
    return scalarModes(t, ch, 0, first, format, v, td, mode, "mode", "zvxWrtEnumSetValue");
}

int zvxWrtArraySetValue(ZvxObj* sym, int mode, uint8_t value, int pos)
{
    Target t = target(sym, "zvxWrtArraySetValue");
    if (!t.ok || t.td->kind != TD_ARRAY || !t.td->u.elem)
        return 1;
    if (pos < 0 || pos >= t.vd->slots)
        return 1;
    const type_desc* elem = t.td->u.elem;
    const int format = zvxiFormatBySize(elem->size);
    const auto an = static_cast<int32_t>(t.vd->an[pos]);
    zvxiTrace(t.fp, "(%d) zvxWrtArraySetValue(%s, %x, %x, %d) an=%d\n", pendingLow(t), sym->name, mode, value,
              pos, an);
    zvxiWritePendingTime(t.ch);
    int full = 0;
    switch (mode) {
    case 0: break;
    case 1:
        setMask(t, pos, true);
        full = ZVX_FULL;
        break;
    case 2:
        setMask(t, pos, false);
        zvxiLogNoValueMark(t.ch, an);
        return 0;
    default: msg_fprintf(MSG_F_ERROR, stderr, "Illegal flag in zvxWrtArraySetValue.\n"); return 1;
    }
    if (elem->kind != TD_ENUM || !t.v->valueBuffer || int64_t{pos} >= t.td->size) {
        msg_fprintf(MSG_F_ERROR, stderr, "Unsupported type for %s.\n", sym->name ? sym->name : "");
        return 1;
    }
    auto* bytes = static_cast<unsigned char*>(t.v->valueBuffer);
    bytes[pos] = value;
    uint32_t w = value;
    log_item_value(t.ch, an, format, format == 1 ? static_cast<const void*>(&bytes[pos]) : &w, nullptr, full);
    return 0;
}

int zvxWrtTriggerEvent(ZvxObj* sym)
{
    Target t = target(sym, "zvxWrtTriggerEvent", false);
    if (!t.ok)
        return 1;
    zvxiTrace(t.fp, "(%d) zvxWrtTriggerEvent(%s) an=%d\n", pendingLow(t), sym->name,
              static_cast<int>(an0(t)));
    int format = 3;
    if (t.td)
        format = (t.td->kind == TD_REG || t.td->kind == TD_NET) ? 2 : zvxiFormatBySize(t.td->size);
    const void* value = t.v->valueBuffer;
    if (t.td &&
        (t.td->kind == TD_REG || t.td->kind == TD_BIT || t.td->kind == TD_ARRAY || t.td->kind == TD_RECORD)) {
        if (ZvxSignalEntry* e = zvxiSignalAt(an0(t)))
            value = e->value;
    }
    if (!value)
        return 1;
    zvxiLogEvent(t.ch, static_cast<int32_t>(an0(t)), format, value, t.td, 0, 1);
    return 0;
}

int zvxWrtLogValue(ZvxObj* sym)
{
    Target t = target(sym, "zvxWrtLogValue", false);
    if (!t.ok)
        return 1;
    zvxiTrace(t.fp, "(%d) zvxWrtLogValue(%s) an=%d\n", pendingLow(t), sym->name, static_cast<int>(an0(t)));
    int format = 0;
    const void* value = nullptr;
    if (t.td) {
        format = (t.td->kind == TD_REG || t.td->kind == TD_NET) ? 2 : zvxiFormatBySize(t.td->size);
        value = t.v->valueBuffer;
        if (ZvxSignalEntry* e = zvxiSignalAt(an0(t)))
            if (t.td->kind != TD_NET)
                value = e->value;
        if (!value)
            return 1;
    }
    if (t.td && t.td->kind == TD_NET) {
        // One net value per bit, each at its own archive number.
        auto* bytes = static_cast<const unsigned char*>(value);
        zvxiWritePendingTime(t.ch);
        for (int32_t i = 0; i < t.vd->slots && static_cast<uint32_t>(i) < t.td->width; ++i)
            zvxiLogNetValue(t.ch, static_cast<int32_t>(t.vd->an[i]), bytes[i], ZVX_FULL);
        return 0;
    }
    zvxiLogValue(t.ch, static_cast<int32_t>(an0(t)), format, value, t.td);
    return 0;
}

void zvxWrtLogAllValues(ZvxWrtChannel* ch) { zvxiSignalTableLogAll(ch); }

}  // extern "C"

extern "C" {

int zvxWrtCompositeListSetValue(ZvxObj* sym, int mode, uint8_t value, int count, const int* indices)
{
    Target t = target(sym, "zvxWrtCompositeListSetValue");
    if (!t.ok)
        return 1;
    zvxiTrace(t.fp, "(%d) zvxWrtCompositeSetValue(%s, %x, %x)\n", pendingLow(t), sym->name, mode, value);
    const char* name = sym->name ? sym->name : "";
    auto problem = [&] {
        msg_fprintf(MSG_F_ERROR, stderr, "Problem indexing into %s.\n", name);
        return 1;
    };
    if (count < 0 || (count > 0 && !indices))
        return problem();
    const type_desc* td = t.td;
    int64_t leaf = 0, offset = 0;
    for (int i = 0; i < count; ++i) {
        if (td && (td->kind == TD_REF || td->kind == TD_IREF))
            td = td->u.rec_td;
        const int index = indices[i];
        if (!td || index < 0)
            return problem();
        if (td->kind == TD_ARRAY) {
            const type_desc* e = td->u.elem;
            if (!e || int64_t{index} > int64_t{td->high.i} - td->low.i)
                return problem();
            leaf += index * td_leaf_count(e);
            offset += int64_t{index} * e->size;
            td = e;
        } else if (td->kind == TD_RECORD) {
            if (static_cast<uint32_t>(index) >= td_member_count(td))
                return problem();
            for (int k = 0; k < index; ++k)
                if (td->u.members[k].type)
                    leaf += td_leaf_count(td->u.members[k].type);
            offset += td->u.members[index].offset;
            td = td->u.members[index].type;
        } else {
            return problem();
        }
    }
    if (!td || leaf >= t.vd->slots)
        return problem();
    const auto an = static_cast<int32_t>(t.vd->an[leaf]);
    zvxiWritePendingTime(t.ch);
    int full = 0;
    switch (mode) {
    case 0: break;
    case 1:
        setMask(t, leaf, true);
        full = ZVX_FULL;
        break;
    case 2:
        setMask(t, leaf, false);
        zvxiLogNoValueMark(t.ch, an);
        return 0;
    default: msg_fprintf(MSG_F_ERROR, stderr, "Illegal flag in zvxWrtCompositeSetValue.\n"); return 1;
    }
    unsigned char* base = static_cast<unsigned char*>(t.v->valueBuffer);
    if (td->kind != TD_ENUM || !base || offset < 0 || offset + td->size > t.td->size) {
        msg_fprintf(MSG_F_ERROR, stderr, "Unsupported type for %s.\n", name);
        return 1;
    }
    base[offset] = value;
    const int format = zvxiFormatBySize(td->size);
    uint32_t w = value;
    log_item_value(t.ch, an, format, format == 1 ? static_cast<const void*>(base + offset) : &w, nullptr,
                   full);
    zvxiWritePendingTime(t.ch);
    return 0;
}

int zvxWrtCompositeSetValue(ZvxObj* sym, int mode, uint8_t value, int count, ...)
{
    std::vector<int> indices(static_cast<size_t>(count > 0 ? count : 0));
    va_list ap;
    va_start(ap, count);
    for (int i = 0; i < count; ++i)
        indices[static_cast<size_t>(i)] = va_arg(ap, int);
    va_end(ap);
    return zvxWrtCompositeListSetValue(sym, mode, value, count, indices.data());
}

}  // extern "C"

bool zvxiNetRunsWide(int on)
{
#if defined(ZVX_NET_RUNS_SSSE3)
    static const bool available = g_netRunsWide;
    if (on >= 0)
        g_netRunsWide = on != 0 && available;
    return g_netRunsWide;
#else
    (void)on;
    return false;
#endif
}
