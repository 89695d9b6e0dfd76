// Path-expression waves, derived on demand: the head copies the reference's object ids;
// every child set is then filled interval by interval from the members of the object the
// reference held, or marked "does not exist" where it held none or one of another type.
#include <cinttypes>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "wavexpr/pathexpr_model.h"
#include "wavexpr/pathexpr_trace.h"
#include "wavexpr/pathexpr_wave_internal.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_stream.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"

namespace pathexpr_wave_detail {

constexpr uint32_t kStartLog = 0x2;
constexpr uint32_t kEndLog = 0x4;
constexpr uint32_t kDne = 0x10;
// kDne and kStartLog together (0x10 + 0x2): the event that opens a "does not exist" interval.
constexpr uint32_t kDneStart = 0x12;

// One pack serves every scan here. Each user resets it, registers its own callbacks and reads the
// range before the next user starts, so scans must not be nested; the callbacks also take the
// current instant from it.
ZvxPackId* g_pack = nullptr;
// Ranges read through scanRange since the last reset, failed reads included.
int64_t g_scans = 0;

ZvxPackId* scanPack()
{
    if (!g_pack)
        g_pack = zvxPackCreate();
    return g_pack;
}

// The text is copied out so that the dstr can be freed before returning; a NULL symbol gives a
// printable placeholder for traces and messages.
std::string pathOf(ZvxObj* sym)
{
    if (!sym)
        return "<NULL>";
    dstr d;
    dstrInit(&d);
    ObjPathToDString(sym, &d, 0);
    std::string out = dstrValue(&d) ? dstrValue(&d) : "";
    dstrFree(&d);
    return out;
}

// Strict order by time, then delta: (5,0) comes before (5,1), but not before (5,0). An interval
// whose ends are equal therefore counts as empty wherever this is the test.
bool before(int64_t t1, int32_t d1, int64_t t2, int32_t d2) { return t1 < t2 || (t1 == t2 && d1 < d2); }

// Tells the kinds that take one value in a wave of their own from those that are entered child by
// child. registerCallbacks and recordDne both split on it, so a kind added here must also have a
// case in deliverValue.
bool isValueKind(int kind, const type_desc* type)
{
    switch (kind) {
    case TD_SCALAR:
    case TD_ENUM:
    case TD_PHYS:
    case TD_FLOAT:
    case TD_ACCESS:
    case TD_TIME:
    case TD_REG:
    case TD_BIT:
    case TD_REAL:
    case TD_VL_ENUM:
    case TD_EVENT:
    case TD_REF:
    case TD_STRING: return true;
    // A net of more than one bit is no single value; it is handled through its children.
    case TD_NET: return type->width <= 1;
    default: return false;
    }
}

const char* nameOf(ZvxObj* sym) { return sym && sym->name ? sym->name : ""; }

// recordDne and registerClassMembers pass over a child of this name, so it gets no events of its
// own from them.
bool isSuper(ZvxObj* sym) { return sym && sym->name && std::strcmp(sym->name, "super") == 0; }

void printLibraryError()
{
    std::printf("%s", zvxErrorMessage());
    std::fflush(stdout);
}

// Reads 32 bits at a bit position of a packed value of `words` 32-bit words (4-state:
// value and control words interleaved per 32 bits); bits beyond the width read as 0.
uint32_t bitAt(const uint32_t* v, uint32_t width, uint32_t bit, bool fourState, bool control)
{
    if (bit >= width)
        return 0;
    // The result is a single bit. In the 4-state form bit 37 lies in word 1 at position 5, so its
    // value bit is read from v[2] and its control bit from v[3].
    const uint32_t word = bit / 32;
    const uint32_t index = fourState ? word * 2 + (control ? 1 : 0) : word;
    return (v[index] >> (bit % 32)) & 1u;
}

// Cuts `width` bits from bit `offset` (counted from the least significant bit) of a
// packed value of parentWidth bits into out (same 2/4-state form).
void cutBits(const uint32_t* v, uint32_t parentWidth, uint32_t offset, uint32_t width, bool fourState,
             uint32_t* out)
{
    // Rounded up to whole words: 33 bits take 2 words, which is 8 bytes in the 2-state form and 16
    // in the 4-state form. The caller's buffer must have that room. It is cleared first because
    // the loop only sets bits with OR.
    const uint32_t words = (width + 31) / 32;
    std::memset(out, 0, (fourState ? 8 : 4) * static_cast<size_t>(words));
    for (uint32_t i = 0; i < width; ++i) {
        const uint32_t src = offset + i;
        // Bits asked for beyond the parent's width keep the 0 from the memset.
        if (src >= parentWidth)
            break;
        const uint32_t w = i / 32;
        const uint32_t a = bitAt(v, parentWidth, src, fourState, false);
        if (fourState) {
            out[w * 2] |= a << (i % 32);
            out[w * 2 + 1] |= bitAt(v, parentWidth, src, true, true) << (i % 32);
        } else {
            out[w] |= a << (i % 32);
        }
    }
}

// Where td_bit_width gives 0 the type's own width is used; a NULL type has width 0.
uint32_t packedWidth(const type_desc* type)
{
    const uint32_t w = type ? td_bit_width(type) : 0;
    return w ? w : (type ? type->width : 0);
}

// ---- Appends with held-back end marks ----
// A single-pass derivation closes an object interval with an end mark (a hold) that the
// next interval's first value, at the same instant, takes away again. Taking a hold away
// searches the stream from its start, so while a pass runs a hold is kept aside per wave
// and only written when the wave's next append would keep it; the waves come out as if
// every hold had been appended and cancelled.
struct HeldHolds {
    // Holds are kept aside for the waves of this stream only. For a wave of another stream of()
    // gives NULL, and its holds are written at once.
    ZvxStream* stream = nullptr;
    struct Held {
        bool on = false;
        int64_t time = 0;
        int32_t delta = 0;
    };
    std::vector<Held> byWave;  // by wave number

    // The pointer is valid until byWave grows, which a call for a higher wave number can cause.
    // Whoever keeps such pointers must size byWave first, as deriveInOnePass does.
    Held* of(ZvxWave* w)
    {
        if (!w || w->stream != stream || w->number <= 0)
            return nullptr;
        if (static_cast<size_t>(w->number) >= byWave.size())
            byWave.resize(static_cast<size_t>(w->number) + 1);
        return &byWave[static_cast<size_t>(w->number)];
    }
};

// Set only while deriveInOnePass replays its recording. When it is NULL the put functions append
// directly and no hold is ever pending.
HeldHolds* g_held = nullptr;

bool holdPending(ZvxWave* w)
{
    HeldHolds::Held* h = g_held ? g_held->of(w) : nullptr;
    return h && h->on;
}

// A hold that is set aside returns 0 and leaves out untouched, because there is no event yet; an
// error in writing it can only show up later, when it is settled or flushed.
int putHold(ZvxWave* w, int64_t time, int32_t delta, ZvxStreamEvent** out)
{
    HeldHolds::Held* h = g_held ? g_held->of(w) : nullptr;
    if (!h)
        return zvxiWaveAppendHold(w, time, delta, out);
    if (h->on)
        return 0;  // a wave that holds already keeps its hold
    const ZvxStreamEvent* last = w->last;
    // A hold that would only mark the last event, or that the wave has, is appended.
    if (!last || (last->flags & ZVX_EV_HOLD) ||
        (last->time == time && last->delta == delta && !(last->flags & ZVX_EV_CANCEL)))
        return zvxiWaveAppendHold(w, time, delta, out);
    *h = {true, time, delta};
    return 0;
}

// Before a value append: a held hold the value cancels disappears (the value then carries
// no cancel flag, as after a cancelled hold); any other is written first.
uint32_t settleHold(ZvxWave* w, int64_t time, uint32_t flags)
{
    // With a hold kept at 100, a value at 100 or 101 whose flags include ZVX_EV_CANCEL drops the
    // hold and loses that flag. A value at 105, or one without the flag, has the hold written at
    // 100 first and keeps its flags.
    HeldHolds::Held* h = g_held ? g_held->of(w) : nullptr;
    if (!h || !h->on)
        return flags;
    h->on = false;
    if ((flags & ZVX_EV_CANCEL) && (time < h->time || time - h->time <= 1))
        return flags & ~ZVX_EV_CANCEL;
    zvxiWaveAppendHold(w, h->time, h->delta, nullptr);
    return flags;
}

void flushHolds()
{
    // After the last value of a wave nothing else would write its pending hold, so this has to run
    // before g_held is cleared.
    if (!g_held)
        return;
    for (ZvxWave* w = g_held->stream ? g_held->stream->waves : nullptr; w; w = w->next) {
        HeldHolds::Held* h = g_held->of(w);
        if (h && h->on) {
            h->on = false;
            zvxiWaveAppendHold(w, h->time, h->delta, nullptr);
        }
    }
}

// settleHold runs while the arguments are evaluated, so a pending hold reaches the wave before the
// value does. The other put functions rely on the same order; an append that bypassed them during
// a replay would land ahead of an older hold.
int putInt(ZvxWave* w, int64_t time, int32_t delta, int64_t v, uint32_t flags, ZvxStreamEvent** out)
{
    return zvxiWaveAppendInt(w, time, delta, v, settleHold(w, time, flags), out);
}

int putIntPair(ZvxWave* w, int64_t time, int32_t delta, int32_t a, int32_t b, uint32_t flags,
               ZvxStreamEvent** out)
{
    return zvxiWaveAppendIntPair(w, time, delta, a, b, settleHold(w, time, flags), out);
}

int putReal(ZvxWave* w, int64_t time, int32_t delta, double v, uint32_t flags, ZvxStreamEvent** out)
{
    return zvxiWaveAppendReal(w, time, delta, v, settleHold(w, time, flags), out);
}

int putBytes(ZvxWave* w, int64_t time, int32_t delta, const void* bytes, int32_t length, uint32_t flags,
             ZvxStreamEvent** out)
{
    return zvxiWaveAppendBytes(w, time, delta, bytes, length, settleHold(w, time, flags), out);
}

int putText(ZvxWave* w, int64_t time, int32_t delta, const char* text, uint32_t flags, ZvxStreamEvent** out)
{
    return zvxiWaveAppendText(w, time, delta, text, settleHold(w, time, flags), out);
}

}  // namespace pathexpr_wave_detail

using namespace pathexpr_wave_detail;

int64_t pathexpr_scan_count() { return g_scans; }

// The next scan creates a new pack. Until then pathexpr_event_cb has no instant to read and
// returns 1.
void pathexpr_reset_scan_pack()
{
    if (g_pack)
        zvxPackDestroy(g_pack);
    g_pack = nullptr;
    g_scans = 0;
}

// ---- Appending values -----------------------------------------------------------------------------
namespace {

int refEvent(ZvxObj* element, ZvxWave* wave, int64_t time, int32_t delta, const void* buffer, uint32_t flags,
             int kind)
{
    // The object id arrives as two 32-bit words, low word first, so the buffer must hold 8 bytes;
    // memcpy does not need it to be aligned.
    uint32_t words[2] = {0, 0};
    std::memcpy(words, buffer, sizeof words);
    // The element learns the types of the objects it has referred to. This comes before the repeat
    // test below, so it also happens for an id that adds no event; id 0 is null and has no type.
    if (words[0] || words[1])
        pathexpr_add_type_id(element, pathexpr_type_id_of(words[0], words[1]));
    if (pathexpr_tracing()) {
        const uint64_t id = words[0] | (static_cast<uint64_t>(words[1]) << 32);
        ZvxSymbolSeams* seams = zvxSymbolSeams();
        ZvxFile* file = ObjReaderFile(element);
        // Looked up for the trace text only. The seam may be unset, in which case the name is left
        // empty.
        const char* cname = id == 0                         ? "null"
                            : seams->rdbClassNameOf && file ? seams->rdbClassNameOf(file, words[0], words[1])
                                                            : nullptr;
        pathexpr_trace("      %s : [%-8s] wave%-4d : %-12.12s : ", pathexpr_time_text(time, delta),
                       pathexpr_flags_text(flags), wave->number, nameOf(element));
        pathexpr_trace(
            kind == TD_ACCESS ? "0x%" PRIx64 " (TD_ACCESS,type=%s)\n" : "0x%" PRIx64 " (TD_REF,class=%s)\n",
            id, cname ? cname : "");
    }
    // A held-back hold is the wave's last event as far as repeats go.
    const ZvxStreamEvent* last = holdPending(wave) ? nullptr : wave->last;
    // The same id with the same ZVX_EV_KEPT flags adds no event, so a reference that is written
    // again without changing does not split the intervals of its child sets.
    if (last && static_cast<uint32_t>(last->value.pair[0]) == words[0] &&
        static_cast<uint32_t>(last->value.pair[1]) == words[1] &&
        (last->flags & ZVX_EV_KEPT) == (flags & ZVX_EV_KEPT))
        return 0;
    return putIntPair(wave, time, delta, static_cast<int32_t>(words[0]), static_cast<int32_t>(words[1]),
                      flags, nullptr);
}

}  // namespace

namespace {

// An element that receives values, with what appending to it needs.
struct Target {
    ZvxObj* element = nullptr;
    ZvxWave* wave = nullptr;
    const type_desc* type = nullptr;
    int kind = -1;
};

// Resolves the wave, type and kind of an element once. The replay keeps the result for all its
// values, while the event callback resolves it again for each event.
Target targetOf(ZvxObj* element)
{
    Target t;
    t.element = element;
    t.wave = pathexpr_wave(element);
    t.type = ObjGetTypeDesc(element);
    t.kind = pathexpr_effective_kind(t.type);
    return t;
}

// A scalar value of at most 4 bytes, read within the type's value size (an enumeration's
// value is a single byte).
int32_t smallInt(const void* buf, const type_desc* type)
{
    // v starts at 0 and only the type's own bytes are copied over it, so on a little-endian
    // machine the single byte 0x80 gives 128, not -128. A size of 0 or less, or of 4 and more,
    // copies four bytes.
    const int32_t size = zvxTdValueSize(type);
    int32_t v = 0;
    std::memcpy(&v, buf, size > 0 && size < 4 ? static_cast<size_t>(size) : sizeof v);
    return v;
}

// One value (or, for reason 2, the end of logging) of an element's actual at an instant;
// buf holds the actual's value in the element's type.
int deliverValue(const Target& to, int64_t time, int32_t delta, const void* buf, int reason)
{
    // Gives ZVX_CONTINUE_SCAN when the event was handled, and 1 when the element has no wave or
    // the append failed.
    ZvxObj* element = to.element;
    ZvxWave* wave = to.wave;
    if (!wave)
        return 1;
    const type_desc* type = to.type;
    const int kind = to.kind;
    auto when = [&]() { return pathexpr_time_text(time, delta); };
    // The end of logging becomes a hold. buf is not read on this path, so a caller may pass NULL
    // with reason 2.
    if (reason == 2) {
        if (pathexpr_tracing())
            pathexpr_trace("      %s : [%-8s] wave%-4d : %-12.12s :\n", when(), pathexpr_flags_text(kEndLog),
                           wave->number, nameOf(element));
        if (putHold(wave, time, delta, nullptr) != 0) {
            printLibraryError();
            return 1;
        }
        return ZVX_CONTINUE_SCAN;
    }
    // Reason 1 marks the event as a start of logging; any other reason that gets here leaves the
    // flags at 0.
    const uint32_t flags = reason == 1 ? kStartLog : 0;
    const bool tracing = pathexpr_tracing();
    auto head = [&]() {
        pathexpr_trace("      %s : [%-8s] wave%-4d : %-12.12s : ", when(), pathexpr_flags_text(flags),
                       wave->number, nameOf(element));
    };
    int rc = 0;
    switch (kind) {
    case TD_SCALAR:
    case TD_ENUM:
    case TD_PHYS: {
        const int32_t v = smallInt(buf, type);
        if (tracing) {
            head();
            pathexpr_trace("[%d] (%s)\n", v, td_kind_name(type));
        }
        rc = putInt(wave, time, delta, v, flags, nullptr);
        break;
    }
    case TD_FLOAT:
    case TD_REAL: {
        double v = 0;
        std::memcpy(&v, buf, sizeof v);
        if (tracing) {
            head();
            pathexpr_trace("%g (%s)\n", v, td_kind_name(type));
        }
        rc = putReal(wave, time, delta, v, flags, nullptr);
        break;
    }
    case TD_TIME:
    case TD_EVENT: {
        // A 64-bit value is moved as two 32-bit halves in memory order, the form in which the
        // append call takes it.
        int32_t w[2] = {0, 0};
        std::memcpy(w, buf, sizeof w);
        if (tracing) {
            head();
            int64_t v = 0;
            std::memcpy(&v, w, sizeof v);
            pathexpr_trace("[%" PRId64 "] (%s)\n", v, td_kind_name(type));
        }
        rc = putIntPair(wave, time, delta, w[0], w[1], flags, nullptr);
        break;
    }
    case TD_REG:
    case TD_BIT:
    case TD_VL_ENUM: {
        const int32_t size = zvxTdValueSize(type);
        if (tracing) {
            head();
            uint32_t w[2] = {0, 0};
            // The copy for the trace is held between 0 and 8 bytes, so a value shorter than the
            // two words is not read past its end.
            std::memcpy(w, buf, static_cast<size_t>(size < 8 ? (size < 0 ? 0 : size) : 8));
            if (td_is_two_state(type))
                pathexpr_trace("[%x] (%s,size=%d)\n", w[0], td_kind_name(type), size);
            else
                pathexpr_trace("[%x,%x] (%s,size=%d)\n", w[0], w[1], td_kind_name(type), size);
        }
        rc = putBytes(wave, time, delta, buf, size, flags, nullptr);
        // The element's children get this value through updatePackedOneEvent, but only once the
        // element's own event is in its wave.
        if (rc == 0 && ObjFirstChildRaw(element))
            updatePackedOneEvent(element, time, delta, buf, flags, 0);
        break;
    }
    case TD_NET:
        // A wider net appends nothing here, since registerCallbacks registers its children in its
        // place.
        if (type->width <= 1) {
            const auto v = *static_cast<const unsigned char*>(buf);
            if (tracing) {
                head();
                pathexpr_trace("[%x] (TD_NET,size=%d)\n", v, 1);
            }
            rc = putInt(wave, time, delta, v, flags, nullptr);
        }
        break;
    case TD_VINTERFACE:
    case TD_STRING: {
        // The text in the handle's buffer, bounded by the buffer.
        const int32_t size = zvxTdValueSize(type);
        const auto* text = static_cast<const char*>(buf);
        // strnlen stops at the end of the buffer even if it holds no terminator, and a size of 0
        // or less gives an empty text.
        const size_t room = size > 0 ? static_cast<size_t>(size) : 0;
        const std::string s(text, room ? strnlen(text, room) : 0);
        if (tracing) {
            head();
            pathexpr_trace("\"%s\" (%s,size=%d)\n", s.c_str(), td_kind_name(type),
                           static_cast<int>(s.size()));
        }
        rc = putText(wave, time, delta, s.c_str(), flags, nullptr);
        break;
    }
    case TD_REF:
    case TD_ACCESS: rc = refEvent(element, wave, time, delta, buf, flags, kind); break;
    // rc is still 0 here, so an unsupported kind is traced and the scan goes on for the other
    // elements.
    default:
        pathexpr_trace("Unsupported path expression type in callback: %d\n", type ? type->kind : -1);
        break;
    }
    if (rc != 0) {
        printLibraryError();
        return 1;
    }
    return ZVX_CONTINUE_SCAN;
}

}  // namespace

// Called by the scans of registerCallbacks and updateExpressionHead, with the element as data. The
// value is taken from the buffer of the element's own handle, the one that was registered for it,
// and the instant from the pack.
int pathexpr_event_cb(void* data, int reason)
{
    auto* element = static_cast<ZvxObj*>(data);
    PathexprData* d = pathexpr_data(element);
    // g_pack is tested directly: scanPack would make a new pack here, with no scan behind it to
    // give a time.
    if (!g_pack || !d || !d->valueId || !d->valueId->buffer)
        return 1;
    int64_t time = 0;
    int delta = 0;
    zvxPackGetTime(g_pack, &time);
    zvxPackGetDelta(g_pack, &delta);
    return deliverValue(targetOf(element), time, delta, d->valueId->buffer, reason);
}

// ---- DNE and registration --------------------------------------------------------------------------
namespace {

// Marks an interval in which the element has no value. For 10 to 25 a leaf gets an event with
// flags 0x12 at 10 and a hold at 25; a compound element hands the interval on to its children. The
// depth limit of 64 bounds the recursion.
void recordDne(ZvxObj* element, int64_t from, int32_t fromDelta, int64_t to, int32_t toDelta, int depth = 0)
{
    if (!element || isSuper(element) || depth > 64)
        return;
    ZvxWave* wave = pathexpr_wave(element);
    if (pathexpr_tracing()) {
        if (wave)
            pathexpr_trace("      %s : wave%-4d : %-12.12s : DNE\n", pathOf(element).c_str(), wave->number,
                           nameOf(element));
        else
            pathexpr_trace("      %s : %s\n", pathOf(element).c_str(), "DNE");
    }
    const type_desc* type = ObjGetTypeDesc(element);
    const int kind = pathexpr_effective_kind(type);
    auto dneAndHold = [&](ZvxWave* w) {
        if (!w)
            return;
        // The hold is tried only if the opening event went in, so a failed append leaves no end
        // mark without a start.
        if (putIntPair(w, from, fromDelta, 0, 0, kDneStart, nullptr) != 0 ||
            putHold(w, to, toDelta, nullptr) != 0)
            printLibraryError();
    };
    if (kind >= 0 && type && isValueKind(kind, type)) {
        dneAndHold(wave);
        // The children of a packed value have waves of their own. They get an empty byte value at
        // each end of the interval, and the end is a kEndLog event instead of a hold.
        if (kind == TD_REG || kind == TD_BIT)
            for (ZvxObj* c = ObjFirstChildRaw(element); c; c = c->next) {
                ZvxWave* cw = pathexpr_wave(c);
                if (!cw)
                    continue;
                if (putBytes(cw, from, fromDelta, nullptr, 0, kDneStart, nullptr) != 0 ||
                    putBytes(cw, to, toDelta, nullptr, 0, kEndLog, nullptr) != 0)
                    printLibraryError();
            }
        return;
    }
    // A net that gets here is wider than one bit, since isValueKind took the narrow ones above.
    switch (kind) {
    case TD_ARRAY:
    case TD_RECORD:
    case TD_NET:
    case TD_VL_SPARSE_ARRAY:
        for (ZvxObj* c = ObjFirstChildRaw(element); c; c = c->next)
            recordDne(c, from, fromDelta, to, toDelta, depth + 1);
        return;
    // A virtual interface has a wave of its own as well as members, so both are marked.
    case TD_VINTERFACE:
        dneAndHold(wave);
        for (ZvxObj* c = ObjFirstChildRaw(element); c; c = c->next)
            recordDne(c, from, fromDelta, to, toDelta, depth + 1);
        return;
    case TD_INTERFACE: pathexpr_report_error("Unsupported DNE for TD_INTERFACE.\n"); return;
    default:
        pathexpr_report_error("Unsupported DNE for td kind: %d (%s)\n", type ? type->kind : -1,
                              td_kind_name(type));
    }
}

// (element, actual) pairs of value kinds, collected instead of registered.
using Leaves = std::vector<std::pair<ZvxObj*, ZvxObj*>>;

// Pairs each value below element with the matching value below actual and gives the number of
// pairs taken; callers skip the scan when it is 0. Without a sink the pairs are registered on the
// shared pack, which the caller must have reset. With a sink neither the pack nor a handle is
// touched.
int registerCallbacks(ZvxObj* element, ZvxObj* actual, int depth = 0, Leaves* sink = nullptr)
{
    if (!element || !actual || depth > 64)
        return 0;
    const type_desc* type = ObjGetTypeDesc(element);
    const int kind = pathexpr_effective_kind(type);
    if (kind >= 0 && type && isValueKind(kind, type)) {
        PathexprData* d = pathexpr_data(element);
        if (!d)
            return 0;
        // Counts as 0 instead of failing, so the element's siblings are still registered.
        if (!ObjGetValueDesc(actual)) {
            pathexpr_trace("    ERROR: actual obj does not have a value descriptor: %s\n",
                           pathOf(actual).c_str());
            return 0;
        }
        if (sink) {
            sink->push_back({element, actual});
            return 1;
        }
        // The handle is kept with the element and made anew only when the reference has moved to
        // another actual. valueIdFor is set only along with a valid handle, so a failed creation
        // is tried again next time.
        if (d->valueIdFor != actual) {
            if (d->valueId)
                zvxValueDestroy(d->valueId);
            d->valueId = zvxValueCreate(actual);
            d->valueIdFor = d->valueId ? actual : nullptr;
        }
        if (!d->valueId) {
            printLibraryError();
            return 0;
        }
        // The element travels as callback data; this is how pathexpr_event_cb knows whose wave
        // gets the actual's value.
        if (zvxAddSignalEventCB(scanPack(), actual, d->valueId, ZVX_REQUEST_POSTPONED, pathexpr_event_cb,
                                element) != 0) {
            printLibraryError();
            return 0;
        }
        return 1;
    }
    int count = 0;
    switch (kind) {
    case TD_ARRAY:
    case TD_NET:
    case TD_VL_SPARSE_ARRAY: {
        // Array elements are paired by position, not by name, and the shorter list ends the walk:
        // four elements against an actual with two children register the first two.
        ZvxObj* a = ObjFirstChild(actual);
        for (ZvxObj* c = ObjFirstChildRaw(element); c && a && a != ZVX_UNEXPANDED; c = c->next, a = a->next)
            count += registerCallbacks(c, a, depth + 1, sink);
        return count;
    }
    case TD_RECORD:
        // Record fields are paired by name, so their order may differ; a field that the actual
        // lacks is passed over without a message.
        for (ZvxObj* c = ObjFirstChildRaw(element); c; c = c->next) {
            ZvxObj* a = pathexpr_find_child(ObjFirstChild(actual), nameOf(c));
            if (a)
                count += registerCallbacks(c, a, depth + 1, sink);
        }
        return count;
    case TD_INTERFACE: pathexpr_report_error("Unsupported callback for TD_INTERFACE.\n"); return 0;
    default:
        pathexpr_report_error("Unsupported callback for td kind: %d\n", type ? type->kind : -1);
        return 0;
    }
}

// Reads the range with whatever callbacks are registered on the pack at the moment, and gives 1 on
// success, 0 on failure. The symbol passed is used for the trace only and does not limit what is
// read.
int scanRange(int64_t from, int32_t fromDelta, int64_t to, int32_t toDelta, ZvxObj* what)
{
    if (pathexpr_tracing())
        pathexpr_trace(
            "    zvxscan( %s ) %s\n", pathOf(what).c_str(),
            pathexpr_range_text(from, static_cast<uint32_t>(fromDelta), to, static_cast<uint32_t>(toDelta)));
    ++g_scans;
    if (zvxReadOverRange64(scanPack(), from, fromDelta, to, toDelta, nullptr, nullptr, nullptr) != 0) {
        printLibraryError();
        return 0;
    }
    return 1;
}

// Fills the members for one interval in which the virtual interface pointed at one instance. The
// path text is looked up in the file, and the instance's children are paired with the members by
// name and scanned.
void updateVifChildren(ZvxObj* element, const char* path, int64_t from, int32_t fromDelta, int64_t to,
                       int32_t toDelta)
{
    if (pathexpr_tracing())
        pathexpr_trace(
            "      pathexpr_update_vif_children ( %s ) of %s using actual iface: %s\n",
            pathexpr_range_text(from, static_cast<uint32_t>(fromDelta), to, static_cast<uint32_t>(toDelta)),
            pathOf(element).c_str(), path ? path : "null");
    ZvxObj* instance = nullptr;
    if (path && *path && std::strcmp(path, "null") != 0)
        instance = zvxLookupPath(ObjReaderFile(element), nullptr, path, nullptr);
    // No path, an empty one, the text "null" and a path that names nothing all end here, and the
    // members are marked as not existing for the interval.
    if (!instance) {
        for (ZvxObj* c = ObjFirstChildRaw(element); c; c = c->next)
            recordDne(c, from, fromDelta, to, toDelta);
        return;
    }
    // Drops the callbacks of the scan before, which would otherwise run again over this range.
    zvxPackReset(scanPack());
    int registered = 0;
    for (ZvxObj* c = ObjFirstChildRaw(element); c; c = c->next) {
        ZvxObj* a = pathexpr_find_child(ObjFirstChild(instance), nameOf(c));
        if (!a) {
            pathexpr_report_error("Actual not found for vif child: %s\n", nameOf(c));
            continue;
        }
        registered += registerCallbacks(c, a);
    }
    if (registered)
        scanRange(from, fromDelta, to, toDelta, element);
}

// Reads the events in the virtual interface's own wave, each of which names the instance it
// pointed at from then on, and fills the members piece by piece. That wave must already be filled
// for the range when this is called.
void updateVifRange(ZvxObj* element, int64_t from, int32_t fromDelta, int64_t to, int32_t toDelta)
{
    ZvxWave* wave = pathexpr_wave(element);
    if (!wave)
        return;
    if (pathexpr_tracing())
        pathexpr_trace(
            "    pathexpr_update_vif_range ( %s ) with values from viface: %s\n",
            pathexpr_range_text(from, static_cast<uint32_t>(fromDelta), to, static_cast<uint32_t>(toDelta)),
            pathOf(element).c_str());
    // Copy the intervals first: updating the children appends to the same stream.
    struct Span {
        int64_t t;
        int32_t d;
        std::string path;
        bool none;
    };
    std::vector<Span> spans;
    for (const ZvxStreamEvent* e = wave->stream->events; e; e = e->next) {
        if (e->wave != wave->number)
            continue;
        // A hold carries no text. It starts a new span that repeats the path before it; a hold
        // with nothing before it falls through and counts as no interface.
        const bool hold = (e->flags & kEndLog) && !(e->flags & ZVX_EV_OWNED) && !(e->flags & kDne);
        if (hold && !spans.empty()) {
            spans.push_back({e->time, e->delta, spans.back().path, spans.back().none});
            continue;
        }
        // The value is read as text only when the event owns a buffer; a "does not exist" event or
        // an empty value gives a span without an instance.
        const bool none = (e->flags & kDne) || !(e->flags & ZVX_EV_OWNED) || !e->value.p;
        spans.push_back({e->time, e->delta, none ? "" : static_cast<const char*>(e->value.p), none});
    }
    for (size_t i = 0; i < spans.size(); ++i) {
        int64_t s = spans[i].t;
        int32_t sd = spans[i].d;
        int64_t e = i + 1 < spans.size() ? spans[i + 1].t : to;
        int32_t ed = i + 1 < spans.size() ? spans[i + 1].d : toDelta;
        // Only what overlaps the range is kept. With spans from 0, 40 and 90 and a range of 50 to
        // 100, the first is dropped, the second is cut to 50..90 and the third runs from 90 to
        // 100.
        if (!before(s, sd, to, toDelta) || !before(from, fromDelta, e, ed))
            continue;
        if (before(s, sd, from, fromDelta)) {
            s = from;
            sd = fromDelta;
        }
        if (before(to, toDelta, e, ed)) {
            e = to;
            ed = toDelta;
        }
        updateVifChildren(element, spans[i].none ? nullptr : spans[i].path.c_str(), s, sd, e, ed);
    }
    if (pathexpr_tracing())
        pathexpr_trace("    pathexpr_update_vif_range ( %s ) : complete.\n", pathOf(element).c_str());
}

// Whether a class record or one of its bases is the child set's class.
bool chainHasClass(const type_desc* type, int32_t typeId)
{
    // For a reference type the walk starts at the class record it refers to, otherwise at the type
    // itself. In such a record high.p leads to the class symbol and low.p to the record of the
    // base class.
    const type_desc* rec = type && (type->kind == TD_REF || type->kind == TD_IREF) ? type->u.rec_td : type;
    // The count ends the walk if the base links of a log form a ring.
    for (int depth = 0; rec && depth < 1000; ++depth) {
        auto* decl = static_cast<ZvxObj*>(rec->high.p);
        if (decl && decl->cls == ZVX_CLASS_SV_CLASS && static_cast<ZvxClassObj*>(decl)->typeId == typeId)
            return true;
        rec = static_cast<const type_desc*>(rec->low.p);
    }
    return false;
}

// Whether the object (of the id's class) belongs to the child set: its class is the
// set's class or derives from it.
bool classItemMatches(const PathexprChildSet* set, ZvxObj* object, const type_desc* record, uint32_t low,
                      uint32_t high)
{
    // Comparing the type ids settles an exact match without a walk. Otherwise the base classes are
    // followed from the recorded type and then from the object's own type; one hit is enough.
    if (pathexpr_type_id_of(low, high) == set->typeId)
        return true;
    return chainHasClass(record, set->typeId) || chainHasClass(ObjGetTypeDesc(object), set->typeId);
}

void updateUnconstrained(PathexprChildSet* set, ZvxObj* object);

// What a child set shows while its reference holds an object id.
struct Held {
    bool dne = false;  // null, or an object of an unrelated class
    ZvxObj* classObject = nullptr;
    ZvxObj* accessObject = nullptr;
};

// There are three outcomes: dne is set, one of the two objects is found, or neither. The last
// means that the id is not null but the log holds no object for it, which callers must not treat
// as null.
Held objectHeld(PathexprChildSet* set, uint32_t low, uint32_t high)
{
    ZvxObj* owner = set->owner;
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    ZvxFile* file = ObjReaderFile(owner);
    // The low word fills the lower half: low 5 with high 1 gives 0x100000005.
    const uint64_t id = low | (static_cast<uint64_t>(high) << 32);
    Held h;
    const type_desc* rec = nullptr;
    if (id != 0 && file) {
        rec = seams->rdbFindObjectRecord ? seams->rdbFindObjectRecord(file, low, high) : nullptr;
        // The record found for the id decides whether an access object is looked up. If there is
        // none, or it is of another kind, the type of the reference decides. A seam that is not
        // set gives no object.
        if (rec && rec->kind == TD_ACCESS)
            h.accessObject = seams->rdbFindAccessObject ? seams->rdbFindAccessObject(file, id) : nullptr;
        else if (pathexpr_type_is_access(ObjGetTypeDesc(owner)))
            h.accessObject = seams->rdbFindAccessObject ? seams->rdbFindAccessObject(file, id) : nullptr;
        else
            h.classObject = seams->rdbGetClassObject ? seams->rdbGetClassObject(file, id) : nullptr;
    }
    // Only a class object can be unrelated to the set; an access object is taken as it is.
    h.dne = id == 0 || (h.classObject && !classItemMatches(set, h.classObject, rec, low, high));
    return h;
}

// The set's members (but "super") against the same-named children of a class object.
int registerClassMembers(PathexprChildSet* set, ZvxObj* classObject, Leaves* sink)
{
    int registered = 0;
    ZvxObj* c = set->children;
    // The child named "super" is looked for at the head of the list only.
    if (isSuper(c))
        c = c->next;
    ZvxObj* actuals = ObjFirstChild(classObject);
    if (actuals == ZVX_UNEXPANDED)
        actuals = nullptr;
    for (; c; c = c->next) {
        ZvxObj* a = pathexpr_find_child(actuals, nameOf(c));
        // A member without a counterpart is reported and left out, and the remaining members are
        // still paired.
        if (!a) {
            pathexpr_report_error("Actual not found for path expression obj: %s\n", nameOf(c));
            continue;
        }
        registered += registerCallbacks(c, a, 0, sink);
    }
    return registered;
}

// Fills the members for one interval in which the reference held a single object. The intervals
// must come in time order, because each one appends to the members' waves and moves the set's mark
// forward.
void updateChildsetRange(PathexprChildSet* set, uint32_t low, uint32_t high, int64_t from, int32_t fromDelta,
                         int64_t to, int32_t toDelta)
{
    ZvxObj* owner = set->owner;
    if (pathexpr_tracing())
        pathexpr_trace(
            "    pathexpr_update_childset_range ( %s ) with values from DOID: 0x%x\n",
            pathexpr_range_text(from, static_cast<uint32_t>(fromDelta), to, static_cast<uint32_t>(toDelta)),
            low);
    const Held held = objectHeld(set, low, high);
    ZvxObj* classObject = held.classObject;
    ZvxObj* accessObject = held.accessObject;
    if (held.dne) {
        pathexpr_trace("      * DOID is 0 or childset unrelated to reference - record 'DNE'\n");
        for (ZvxObj* c = set->children; c; c = c->next)
            recordDne(c, from, fromDelta, to, toDelta);
    } else if (!classObject && !accessObject) {
        // Nothing is appended, which keeps "not recorded" apart from the "does not exist" events
        // written for a null or unrelated object.
        pathexpr_trace("      * DOID but no recorded class item - record 'No Data' \n");
    } else if (classObject) {
        zvxPackReset(scanPack());
        const int registered = registerClassMembers(set, classObject, nullptr);
        if (registered)
            scanRange(from, fromDelta, to, toDelta, owner);
        // This comes after the scan above because updateVifRange reads the events of the
        // interface's own wave, and it resets the shared pack for scans of its own.
        for (ZvxObj* v = set->children; v; v = v->next) {
            const type_desc* vt = ObjGetTypeDesc(v);
            if (vt && vt->kind == TD_VINTERFACE)
                updateVifRange(v, from, fromDelta, to, toDelta);
        }
    } else {
        ZvxObj* all = set->children;
        // The children for the object's indexes have to exist before they can be paired with the
        // object's elements below.
        if (pathexpr_is_access_all(all, 0, 1)) {
            pathexpr_trace("      Updating unconstrained array children of : %s\n", pathOf(owner).c_str());
            updateUnconstrained(set, accessObject);
        }
        zvxPackReset(scanPack());
        int registered = 0;
        const type_desc* ot = ObjGetTypeDesc(accessObject);
        if (all && pathexpr_is_access_all(all, 1, 0) && ot &&
            (ot->kind == TD_ARRAY || ot->kind == TD_RECORD)) {
            ZvxObj* actuals = ObjFirstChild(accessObject);
            if (actuals == ZVX_UNEXPANDED)
                actuals = nullptr;
            for (ZvxObj* c = ObjFirstChildRaw(all); c; c = c->next) {
                ZvxObj* a = nullptr;
                // These children are paired by exact name, not by position: after several objects
                // the list under "all" can hold more indexes than this object has.
                for (ZvxObj* x = actuals; x && !a; x = x->next)
                    if (x->name && c->name && std::strcmp(x->name, c->name) == 0)
                        a = x;
                if (a)
                    registered += registerCallbacks(c, a);
            }
        } else if (all) {
            // In the other cases the whole "all" element is paired with the object, and
            // registerCallbacks goes down through both.
            registered += registerCallbacks(all, accessObject);
        }
        if (registered)
            scanRange(from, fromDelta, to, toDelta, owner);
    }
    // The mark moves even when nothing was found or the scan failed, so the same interval is not
    // filled a second time.
    set->updatedTime = to;
    set->updatedDelta = toDelta;
    if (pathexpr_tracing())
        pathexpr_trace(
            "    pathexpr_update_childset_range ( %s ) : complete.\n",
            pathexpr_range_text(from, static_cast<uint32_t>(fromDelta), to, static_cast<uint32_t>(toDelta)));
}

// Children "(i)" of an unconstrained "all" for the object's index range, in index order.
void updateUnconstrained(PathexprChildSet* set, ZvxObj* object)
{
    // The children under "all" grow into the union of the indexes of every object seen so far. The
    // bounds written at the end go into the type that "all" keeps for itself; the object's type is
    // only read.
    ZvxObj* all = set->children;
    PathexprData* ad = pathexpr_data(all);
    type_desc* own = ad ? ad->privateType : nullptr;
    const type_desc* objType = ObjGetTypeDesc(object);
    if (!own || !objType || objType->kind != TD_ARRAY)
        return;
    const int64_t lo = objType->low.i;
    const int64_t hi = objType->high.i;
    if (hi < lo)
        return;
    // A damaged or hostile log must not ask for more elements than the object's value
    // holds.
    const int64_t count = hi - lo + 1;
    const int32_t elemSize = own->u.elem ? td_value_size(own->u.elem) : 0;
    const int32_t valueSize = objType->size;
    // Dividing avoids the overflow that count times element size could give. A value of 16 bytes
    // with 4-byte elements allows 4 of them, so 0..3 passes and 0..4 is refused. The fixed limit
    // caps what even a very large value may ask for.
    if (elemSize <= 0 || valueSize < 0 || count > valueSize / elemSize || count > (1 << 24)) {
        pathexpr_report_error("Invalid index range for %s\n", pathOf(all).c_str());
        return;
    }
    ZvxCompoundObj* c = ObjAsCompound(all);
    if (!c)
        return;
    // Both ends of the old list are kept to see afterwards whether the index range has grown.
    ZvxObj* oldFirst = ObjFirstChildRaw(all);
    ZvxObj* oldLast = c->lastChild;
    // Existing children are kept; missing indexes are built and put in order.
    std::vector<std::pair<int64_t, ZvxObj*>> kids;
    // The merge below takes the children as they come, so it relies on the list being in index
    // order already, as an earlier merge leaves it.
    for (ZvxObj* k = oldFirst; k; k = k->next) {
        int64_t idx = 0;
        if (k->name && std::sscanf(k->name, "(%" SCNd64 ")", &idx) == 1)
            kids.push_back({idx, k});
    }
    c->firstChild = c->lastChild = nullptr;
    std::vector<std::pair<int64_t, ZvxObj*>> merged;
    size_t at = 0;
    // With children (0), (1) and (5) and an object of range 1..3, (0) is kept, (1) is used again,
    // (2) and (3) are built and (5) follows after the loop, which gives 0, 1, 2, 3, 5.
    for (int64_t i = lo; i <= hi; ++i) {
        while (at < kids.size() && kids[at].first < i)
            merged.push_back(kids[at++]);
        if (at < kids.size() && kids[at].first == i) {
            merged.push_back(kids[at++]);
            continue;
        }
        const std::string name = "(" + std::to_string(i) + ")";
        ZvxObj* k = pathexpr_build_child(all, nullptr, name.c_str(), own->u.elem, 0);
        c->firstChild = c->lastChild = nullptr;  // build_child linked it: order is set below
        if (k) {
            // The child hangs in the list of "all" but has the set's owner as its parent, so a
            // walk up the parents does not pass through "all".
            k->parent = set->owner;
            merged.push_back({i, k});
        }
    }
    while (at < kids.size())
        merged.push_back(kids[at++]);
    // Relinking in merged order rebuilds the list that was emptied above; a child missing from
    // merged would be lost from it.
    for (auto& [idx, k] : merged) {
        (void)idx;
        pathexpr_link_child(all, k);
    }
    if (ObjFirstChildRaw(all) != oldFirst || c->lastChild != oldLast) {
        const int64_t first = merged.empty() ? 0 : merged.front().first;
        const int64_t last = merged.empty() ? 0 : merged.back().first;
        // The first and last child give the bounds, which can therefore be wider than the range of
        // the object just handled.
        own->left.i = own->low.i = static_cast<int32_t>(first);
        own->right.i = own->high.i = static_cast<int32_t>(last);
        own->dir = 1;
        own->size = merged.empty() ? 0 : elemSize * static_cast<int32_t>(merged.size());
    }
}

// An interval of the reference with the two words of the object id it held; id 0 stands for null.
struct Span {
    int64_t from;
    int32_t fromD;
    int64_t to;
    int32_t toD;
    uint32_t low, high;
};

bool g_onePass = true;
// Counts the derivations that reached the replay, not those that were tried and refused.
int64_t g_onePassCount = 0;

// The values the one scan of a single-pass derivation saw, in time order.
// ---- The single-pass replay's appends ----
// The replay runs without tracing and appends to plain value waves only, so each of its
// values can go straight to the wave's append call, with the held-back hold settled as
// settleHold does, instead of through deliverValue. Elements with packed children and the
// kinds deliverValue treats specially (references, texts, interfaces) still go through it.
enum class Lean { None, Int, Real, Pair, Bytes, Net };

// Picks the append call for a value. None sends it through deliverValue, which is also the choice
// for a target without a wave or type.
Lean leanOf(const Target& t)
{
    if (!t.wave || !t.type)
        return Lean::None;
    switch (t.kind) {
    case TD_SCALAR:
    case TD_ENUM:
    case TD_PHYS: return Lean::Int;
    case TD_FLOAT:
    case TD_REAL: return Lean::Real;
    case TD_TIME:
    case TD_EVENT: return Lean::Pair;
    case TD_REG:
    case TD_BIT:
    // With children the value has to go through deliverValue, which is where updatePackedOneEvent
    // is called.
    case TD_VL_ENUM: return ObjFirstChildRaw(t.element) ? Lean::None : Lean::Bytes;
    case TD_NET: return t.type->width <= 1 ? Lean::Net : Lean::None;
    default: return Lean::None;
    }
}

struct LeanTarget {
    Target target;
    Lean lean = Lean::None;
    int32_t size = 0;  // bytes of a Bytes value
    // Not NULL whenever lean is other than None; leanValue and leanHold use it without a test. It
    // points into HeldHolds::byWave, which must not grow while it is in use.
    HeldHolds::Held* held = nullptr;
};

// A value of the replay at an instant (delta 0); flags kStartLog or 0.
void leanValue(const LeanTarget& t, int64_t time, const void* buf, uint32_t flags)
{
    // deliverValue takes a reason instead of flags, so a nonzero flag word is turned back into
    // reason 1.
    if (t.lean == Lean::None) {
        deliverValue(t.target, time, 0, buf, flags ? 1 : 0);
        return;
    }
    ZvxWave* w = t.target.wave;
    if (t.held->on) {
        t.held->on = false;
        if ((flags & ZVX_EV_CANCEL) && (time < t.held->time || time - t.held->time <= 1))
            flags &= ~ZVX_EV_CANCEL;
        else
            zvxiWaveAppendHold(w, t.held->time, t.held->delta, nullptr);
    }
    int rc = 0;
    switch (t.lean) {
    case Lean::Int: rc = zvxiWaveAppendInt(w, time, 0, smallInt(buf, t.target.type), flags, nullptr); break;
    case Lean::Real: {
        double v = 0;
        std::memcpy(&v, buf, sizeof v);
        rc = zvxiWaveAppendReal(w, time, 0, v, flags, nullptr);
        break;
    }
    case Lean::Pair: {
        int32_t v[2] = {0, 0};
        std::memcpy(v, buf, sizeof v);
        rc = zvxiWaveAppendIntPair(w, time, 0, v[0], v[1], flags, nullptr);
        break;
    }
    case Lean::Bytes: rc = zvxiWaveAppendBytes(w, time, 0, buf, t.size, flags, nullptr); break;
    case Lean::Net:
        rc = zvxiWaveAppendInt(w, time, 0, *static_cast<const unsigned char*>(buf), flags, nullptr);
        break;
    case Lean::None: break;
    }
    // A failed append is reported and the replay carries on, since values written before it cannot
    // be taken back.
    if (rc != 0)
        printLibraryError();
}

// The end of an object interval for a value wave: putHold with the wave's held hold known.
void leanHold(const LeanTarget& t, int64_t time)
{
    // Reason 2 does not read the buffer, so NULL will do.
    if (t.lean == Lean::None) {
        deliverValue(t.target, time, 0, nullptr, 2);
        return;
    }
    if (t.held->on)
        return;
    ZvxWave* w = t.target.wave;
    const ZvxStreamEvent* last = w->last;
    // Uses the same test as putHold: a hold that would only mark the last event, or that the wave
    // already has, is handed to the library at once; any other is set aside.
    if (!last || (last->flags & ZVX_EV_HOLD) ||
        (last->time == time && last->delta == 0 && !(last->flags & ZVX_EV_CANCEL))) {
        if (zvxiWaveAppendHold(w, time, 0, nullptr) != 0)
            printLibraryError();
        return;
    }
    *t.held = {true, time, 0};
}

// What a single scan over all intervals saw. Each distinct signal is one Actual and the callback
// data of its registration, and each change is one Event in the order of arrival. The replay then
// deals the changes out to the objects' members through the routes.
struct Recording {
    struct Actual {
        ZvxObj* symbol = nullptr;
        ZvxValueId* handle = nullptr;
        int32_t size = 0;                         // bytes of the handle's buffer
        int32_t room = 0;                         // bytes kept per value (at least what any element reads)
        std::vector<std::pair<int, int>> routes;  // (object, leaf) it feeds
        Recording* owner = nullptr;
        int32_t index = 0;
    };
    struct Event {
        int64_t time;
        int32_t actual;
        const unsigned char* value;
    };
    // A deque, so that an Actual keeps its address as more are added; the pack is given pointers
    // to them.
    std::deque<Actual> actuals;
    std::deque<Event> events;
    // The events point into these blocks. A block is never resized once made, and adding another
    // does not move the bytes of the earlier ones.
    std::deque<std::vector<unsigned char>> blocks;  // the values, block after block
    size_t used = 0;                                // of the last block

    unsigned char* room(size_t n)
    {
        // A block has at least 65536 bytes. When what is left of the last one is too small for n,
        // a new one is begun and the remainder stays unused; a value larger than that gets a block
        // of its own size.
        if (blocks.empty() || blocks.back().size() - used < n) {
            blocks.emplace_back(std::max<size_t>(n, 1 << 16));
            used = 0;
        }
        unsigned char* at = blocks.back().data() + used;
        used += n;
        return at;
    }
    int64_t scanEnd = 0;
    bool usable = true;  // false: a change this replay does not model (deltas, ends of logging)
};

// Only takes notes and writes to no wave, which is what lets deriveInOnePass give up after the
// scan with the waves untouched.
int recordValue(void* data, int reason)
{
    auto* a = static_cast<Recording::Actual*>(data);
    Recording* r = a->owner;
    int64_t time = 0;
    int delta = 0;
    zvxPackGetTime(scanPack(), &time);
    zvxPackGetDelta(scanPack(), &delta);
    // Only values with reason 1 at delta 0, and an end of logging exactly at the end of the scan,
    // can be replayed. Anything else marks the recording unusable, and the scan still runs to its
    // end.
    if (delta != 0 || (reason != 1 && reason != 2) || (reason == 2 && time != r->scanEnd)) {
        r->usable = false;
        return ZVX_CONTINUE_SCAN;
    }
    // The end itself is not noted, because the replay closes every interval with a hold of its
    // own.
    if (reason == 2)
        return ZVX_CONTINUE_SCAN;
    // The value is copied because the handle's buffer serves for the next change too. The room can
    // exceed the signal's size, for instance 8 bytes for a 1-byte value, and the zeros fill what
    // an element may read beyond it.
    unsigned char* at = r->room(static_cast<size_t>(a->room));
    std::memset(at, 0, static_cast<size_t>(a->room));
    if (a->handle && a->handle->buffer && a->size > 0)
        std::memcpy(at, a->handle->buffer, static_cast<size_t>(a->size));
    r->events.push_back({time, a->index, at});
    return ZVX_CONTINUE_SCAN;
}

// Fills the set over all its intervals with one scan of every member signal of every
// object the reference held, giving the waves the interval-by-interval derivation gives:
// each object interval starts with the members' values at its start, carries their
// changes up to its end and ends with a hold there. Returns false, having written
// nothing, where that replay does not apply (the caller then derives interval by
// interval): tracing, access references, virtual-interface members, text values, deltas
// or members whose logging ends inside the range.
bool deriveInOnePass(PathexprChildSet* set, const std::vector<Span>& spans)
{
    ZvxObj* owner = set->owner;
    // Everything that can refuse is settled before the first append. The caller depends on it:
    // after false it derives all the intervals anew, and values already written would then appear
    // twice.
    if (!g_onePass || pathexpr_tracing() || spans.empty())
        return false;
    if (pathexpr_type_is_access(ObjGetTypeDesc(owner)))
        return false;
    ZvxStream* stream = pathexpr_stream_of(owner);
    if (!stream)
        return false;
    for (ZvxObj* c = set->children; c; c = c->next) {
        const type_desc* t = ObjGetTypeDesc(c);
        if (t && t->kind == TD_VINTERFACE)
            return false;
    }
    // What each interval shows; class objects by index.
    enum { kDneSpan = -1, kNothing = -2 };
    std::map<uint64_t, int> byId;
    std::map<ZvxObj*, int> byObject;
    std::vector<ZvxObj*> objects;
    std::vector<int> shows;
    int64_t scanFrom = -1;
    int64_t scanTo = 0;
    for (const Span& sp : spans) {
        // The replay appends everything at delta 0, so an interval that begins or ends at another
        // delta cannot be represented.
        if (sp.fromD != 0 || sp.toD != 0)
            return false;
        const uint64_t id = sp.low | (static_cast<uint64_t>(sp.high) << 32);
        // An id is resolved once however often the reference returns to it. With ids 7, 0, 7,
        // where 7 is a matching class object, shows becomes 0, -1, 0 and objects has one entry.
        auto it = byId.find(id);
        if (it == byId.end()) {
            const Held held = objectHeld(set, sp.low, sp.high);
            if (held.accessObject)
                return false;
            int what = kNothing;
            if (held.dne) {
                what = kDneSpan;
            } else if (held.classObject) {
                // Two ids that lead to the same class object share one index, and with it one set
                // of members.
                auto [o, added] = byObject.insert({held.classObject, static_cast<int>(objects.size())});
                if (added)
                    objects.push_back(held.classObject);
                what = o->second;
            }
            it = byId.insert({id, what}).first;
        }
        shows.push_back(it->second);
        if (it->second >= 0) {
            // The scan runs from the start of the first interval with an object to the end of the
            // last one, so null intervals before and after are not read. Without any object there
            // are no actuals either, and the scan is skipped.
            if (scanFrom < 0)
                scanFrom = sp.from;
            scanTo = sp.to;
        }
    }
    // Each object's members, and each distinct member signal once.
    Recording rec;
    rec.scanEnd = scanTo;
    std::vector<Leaves> leaves(objects.size());
    std::vector<std::vector<Target>> targets(objects.size());
    std::vector<std::vector<int32_t>> leafActual(objects.size());  // index into rec.actuals
    std::map<ZvxObj*, int> actualIndex;
    for (size_t o = 0; o < objects.size(); ++o) {
        // With the sink this only collects pairs, so the refusals below have neither handles nor
        // callbacks to undo.
        registerClassMembers(set, objects[o], &leaves[o]);
        for (size_t l = 0; l < leaves[o].size(); ++l) {
            ZvxObj* element = leaves[o][l].first;
            ZvxObj* actual = leaves[o][l].second;
            const type_desc* et = ObjGetTypeDesc(element);
            const int kind = pathexpr_effective_kind(et);
            if (kind == TD_STRING || kind == TD_VINTERFACE)
                return false;
            // A signal that feeds several leaves is recorded once and gets a route for each of
            // them.
            auto [it, added] = actualIndex.insert({actual, static_cast<int>(rec.actuals.size())});
            if (added) {
                rec.actuals.emplace_back();
                Recording::Actual& a = rec.actuals.back();
                a.symbol = actual;
                a.owner = &rec;
                a.index = it->second;
                a.size = zvxuValueBufferSize(actual, ObjGetTypeDesc(actual));
                a.room = std::max(a.size, 8);
            }
            Recording::Actual& a = rec.actuals[static_cast<size_t>(it->second)];
            // The room grows to the largest value size among the elements fed, since the replay
            // reads by the element's type and not by the signal's.
            a.room = std::max(a.room, zvxTdValueSize(et));
            a.routes.push_back({static_cast<int>(o), static_cast<int>(l)});
            leafActual[o].push_back(it->second);
            targets[o].push_back(targetOf(element));
        }
    }
    // The pack is reset first because its registrations still refer to the handles that are
    // destroyed after it.
    auto releaseHandles = [&]() {
        zvxPackReset(scanPack());
        for (Recording::Actual& a : rec.actuals)
            if (a.handle)
                zvxValueDestroy(a.handle);
    };
    if (!rec.actuals.empty()) {
        zvxPackReset(scanPack());
        for (Recording::Actual& a : rec.actuals) {
            a.handle = zvxValueCreate(a.symbol);
            if (!a.handle) {
                // The signal is left without values and the others are still recorded.
                printLibraryError();
                continue;
            }
            if (zvxAddSignalEventCB(scanPack(), a.symbol, a.handle, ZVX_REQUEST_POSTPONED, recordValue, &a) !=
                0)
                printLibraryError();
        }
        const bool scanned = scanRange(scanFrom, 0, scanTo, 0, owner);
        // This is the last way out with the waves untouched; from here on the replay writes and
        // has to finish.
        if (!scanned || !rec.usable) {
            releaseHandles();
            return false;
        }
    }
    ++g_onePassCount;
    // Replay interval by interval, in time order, holds kept aside.
    HeldHolds held;
    held.stream = stream;
    // From now on recordDne and deliverValue keep their holds aside as well, since both append
    // through the put functions.
    g_held = &held;
    zvxiStreamPlaceInOrder(stream, 1);
    // Whatever way the replay ends, the holds are written and the stream back to normal.
    struct Settle {
        ZvxStream* stream;
        // The holds need g_held, so they are flushed before it is cleared, and while the stream is
        // still in its in-order mode. settle is declared after held and is therefore destroyed
        // while held still exists.
        ~Settle()
        {
            flushHolds();
            zvxiStreamPlaceInOrder(stream, 0);
            g_held = nullptr;
        }
    } settle{stream};
    // Each wave's held hold by number; no wave is added while the replay runs.
    held.byWave.resize(static_cast<size_t>(stream->waveCount) + 1);
    std::vector<std::vector<LeanTarget>> leanTargets(targets.size());
    for (size_t o = 0; o < targets.size(); ++o)
        for (const Target& t : targets[o]) {
            LeanTarget lt;
            lt.target = t;
            lt.lean = leanOf(t);
            lt.held = lt.lean == Lean::None ? nullptr : held.of(t.wave);
            // A wave that has no slot, such as one of another stream, takes the general path,
            // where its holds are written at once.
            if (!lt.held)
                lt.lean = Lean::None;
            if (lt.lean == Lean::Bytes)
                lt.size = zvxTdValueSize(t.type);
            leanTargets[o].push_back(lt);
        }
    // The latest value of each signal (NULL: none yet).
    std::vector<const unsigned char*> current(rec.actuals.size(), nullptr);
    std::vector<char> started;
    size_t next = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        const Span& sp = spans[i];
        // Brings current up to the start of the interval without writing anything. This also
        // consumes the changes that fell into null or unrecorded intervals before it, and a change
        // exactly at the start counts as the starting value.
        while (next < rec.events.size() && rec.events[next].time <= sp.from) {
            current[static_cast<size_t>(rec.events[next].actual)] = rec.events[next].value;
            ++next;
        }
        const int what = shows[i];
        if (what == kDneSpan) {
            for (ZvxObj* c = set->children; c; c = c->next)
                recordDne(c, sp.from, 0, sp.to, 0);
            continue;
        }
        // Nothing is recorded for this object, so its interval stays empty; the changes it spans
        // are caught up by the next interval with an object or a null.
        if (what < 0)
            continue;
        const std::vector<LeanTarget>& ls = leanTargets[static_cast<size_t>(what)];
        const std::vector<int32_t>& la = leafActual[static_cast<size_t>(what)];
        started.assign(ls.size(), 0);
        for (size_t l = 0; l < ls.size(); ++l) {
            // A signal with no value yet gets no starting event; its leaf begins with the first
            // change inside the interval, if there is one.
            const unsigned char* v = current[static_cast<size_t>(la[l])];
            if (!v)
                continue;
            leanValue(ls[l], sp.from, v, kStartLog);
            started[l] = 1;
        }
        // With values 1 at 0, 5 at 30 and 9 at 70 and an object held from 20 to 50, the member
        // gets 1 at 20, 5 at 30 and a hold at 50, and the 9 waits for a later interval. current is
        // updated for every signal, also those of other objects, so that those objects start with
        // the right value.
        for (; next < rec.events.size() && rec.events[next].time <= sp.to; ++next) {
            const Recording::Event& ev = rec.events[next];
            current[static_cast<size_t>(ev.actual)] = ev.value;
            for (const auto& [o, l] : rec.actuals[static_cast<size_t>(ev.actual)].routes) {
                // The same signal can feed members of several objects, but only the object held in
                // this interval may receive the change.
                if (o != what)
                    continue;
                leanValue(ls[static_cast<size_t>(l)], ev.time, ev.value, kStartLog);
                started[static_cast<size_t>(l)] = 1;
            }
        }
        // A leaf without any value in this interval gets no hold either, so its wave shows nothing
        // there.
        for (size_t l = 0; l < ls.size(); ++l)
            if (started[l])
                leanHold(ls[l], sp.to);
    }
    releaseHandles();
    return true;
}

}  // namespace

// With 0 every child set is derived interval by interval.
void pathexpr_set_one_pass(int on) { g_onePass = on != 0; }

int64_t pathexpr_one_pass_count() { return g_onePassCount; }

// Brings the set from its mark up to the given end. The owner's wave must already reach that far,
// because its events cut the time into intervals; pathexpr_update_waveform sees to that order.
void pathexpr_update_childset(PathexprChildSet* set, int64_t end, int32_t endDelta)
{
    if (!set || !before(set->updatedTime, set->updatedDelta, end, endDelta))
        return;
    ZvxObj* owner = set->owner;
    if (pathexpr_tracing()) {
        pathexpr_trace("  pathexpr_update_childset (ref=%s type_id=0x%x)\n", pathOf(owner).c_str(),
                       static_cast<unsigned>(set->typeId));
        pathexpr_trace("    scanning events to update childset members of ref: %s\n", pathOf(owner).c_str());
    }
    ZvxWave* wave = pathexpr_wave(owner);
    struct Point {
        int64_t t;
        int32_t d;
        uint32_t low, high;
    };
    // The owner's events are copied first: filling the members appends to the same stream.
    // (Deques: growing never copies, nor touches fresh memory twice.)
    std::deque<Point> points;
    for (const ZvxStreamEvent* e = wave ? wave->stream->events : nullptr; e; e = e->next) {
        if (e->wave != wave->number)
            continue;
        // A hold has no id of its own. Read as a value, its 0 would look like null and mark the
        // members as not existing, so the id before it is carried on.
        const bool hold = (e->flags & kEndLog) && !(e->flags & kDne) && e->value.i == 0;
        Point p{e->time, e->delta, static_cast<uint32_t>(e->value.pair[0]),
                static_cast<uint32_t>(e->value.pair[1])};
        // A reference that does not exist itself is treated like null, and its members do not
        // exist either.
        if (e->flags & kDne)
            p.low = p.high = 0;
        if (hold && !points.empty()) {
            p.low = points.back().low;
            p.high = points.back().high;
        }
        points.push_back(p);
    }
    // The mark is left where it was, so a later call tries again.
    if (points.empty()) {
        pathexpr_report_error("No events in time range!\n");
        return;
    }
    // The intervals still to fill, each with the object id the reference held.
    std::vector<Span> spans;
    spans.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        int64_t from = points[i].t;
        int32_t fromD = points[i].d;
        int64_t to = i + 1 < points.size() ? points[i + 1].t : end;
        int32_t toD = i + 1 < points.size() ? points[i + 1].d : endDelta;
        // Of two events at the same instant the first gives an empty interval and is dropped; the
        // last id at that instant is the one that counts.
        if (!before(from, fromD, to, toD))
            continue;
        if (!before(set->updatedTime, set->updatedDelta, to, toD))
            continue;
        // With the mark at 40, events at 0, 30 and 60 and an end of 100, the interval 0..30 is
        // dropped, 30..60 is cut to 40..60 and 60..100 is taken whole.
        if (before(from, fromD, set->updatedTime, set->updatedDelta)) {
            from = set->updatedTime;
            fromD = set->updatedDelta;
        }
        spans.push_back({from, fromD, to, toD, points[i].low, points[i].high});
    }
    // On false the set is still as it was, so the interval-by-interval way can start from the
    // first span.
    if (!deriveInOnePass(set, spans))
        for (const Span& sp : spans)
            updateChildsetRange(set, sp.low, sp.high, sp.from, sp.fromD, sp.to, sp.toD);
    const bool any = !spans.empty();
    const int64_t lastT = any ? spans.back().to : end;
    const int32_t lastD = any ? spans.back().toD : endDelta;
    if (pathexpr_tracing())
        for (ZvxObj* c = set->children; c; c = c->next)
            pathexpr_trace_wave(c);
    // The mark goes to the end of the last interval filled, or to the requested end when there was
    // nothing to fill. The one-pass way does not move it itself, so this is needed after it.
    set->updatedTime = any ? lastT : end;
    set->updatedDelta = any ? lastD : endDelta;
    if (pathexpr_tracing())
        pathexpr_trace("  pathexpr_update_childset (type_id=0x%x) to %s : complete.\n",
                       static_cast<unsigned>(set->typeId),
                       pathexpr_time_text(set->updatedTime, set->updatedDelta));
}

namespace {

// Copies the reference's values into the head's own wave, from the head's last event to the end
// time of the file. Gives 1 when the wave is filled or was already up to date, 0 on failure.
int updateExpressionHead(ZvxObj* head)
{
    PathexprData* d = pathexpr_data(head);
    ZvxWave* wave = pathexpr_wave(head);
    ZvxObj* reference = d ? d->reference : nullptr;
    if (!wave || !reference)
        return 0;
    // Resuming at the last event can meet the same id again, and refEvent drops such a repeat, so
    // calling this again as a log grows adds only what is new.
    const int64_t startT = wave->last ? wave->last->time : 0;
    const int32_t startD = wave->last ? wave->last->delta : 0;
    const int64_t end = zvxiFileEndTime(ObjReaderFile(reference));
    if (!before(startT, startD, end, 0))
        return 1;
    if (pathexpr_tracing()) {
        pathexpr_trace("pathexpr_update_expression_head( obj=%s )\n", pathOf(head).c_str());
        pathexpr_trace("    Calculated start/end: %d+%d, %d+%d\n", static_cast<int>(startT), startD,
                       static_cast<int>(end), 0);
    }
    ZvxPackId* pack = scanPack();
    zvxPackReset(pack);
    ZvxValueDesc* vd = ObjGetValueDesc(reference);
    if (!vd) {
        pathexpr_report_error("The vd and/or symbolId is NULL for %s: vd=%p symbolId=%p\n",
                              pathOf(reference).c_str(), static_cast<void*>(vd),
                              static_cast<void*>(reference));
        return 0;
    }
    // As in registerCallbacks, the handle is made anew only for a different reference, and
    // valueIdFor names one only while the handle is valid.
    if (d->valueIdFor != reference) {
        if (d->valueId)
            zvxValueDestroy(d->valueId);
        d->valueId = zvxValueCreate(reference);
        d->valueIdFor = d->valueId ? reference : nullptr;
    }
    // The values of the reference are delivered to the head, which is passed as the callback data.
    if (!d->valueId || zvxAddSignalEventCB(pack, reference, d->valueId, ZVX_REQUEST_IMMEDIATE,
                                           pathexpr_event_cb, head) != 0) {
        printLibraryError();
        return 0;
    }
    if (!scanRange(startT, startD, end, 0, reference))
        return 0;
    pathexpr_trace_wave(head);
    pathexpr_trace("pathexpr_update_expression_head( obj=%s ) : complete\n\n", pathOf(head).c_str());
    return 1;
}

// The child set an element's values come from: its own, or the nearest ancestor's.
PathexprChildSet* setAbove(ZvxObj* element)
{
    // Climbs the parents until one carries a child set. A symbol without path-expression data ends
    // the search, and so does a head without a set; the guard ends it if the parent links form a
    // ring.
    for (int guard = 0; element && guard < 10000; ++guard) {
        PathexprData* d = pathexpr_data(element);
        if (!d)
            return nullptr;
        if (d->childSet)
            return d->childSet;
        if (ObjIsPathExprHead(element))
            return nullptr;
        element = element->parent;
    }
    return nullptr;
}

}  // namespace

int pathexpr_update_waveform(ZvxObj* element)
{
    if (!pathexpr_data(element))
        return 0;
    // Ends the recursion below: a head takes its values from its reference and not from a child
    // set.
    if (ObjIsPathExprHead(element))
        return updateExpressionHead(element);
    PathexprChildSet* set = setAbove(element);
    if (!set)
        return 0;
    const int64_t end = zvxiFileEndTime(ObjReaderFile(element));
    // The common case of a wave that is already filled returns here without a scan.
    if (!before(set->updatedTime, set->updatedDelta, end, 0))
        return 1;
    if (pathexpr_tracing())
        pathexpr_trace("pathexpr_update_waveform( obj=%s ) : requires update...\n", pathOf(element).c_str());
    ZvxObj* owner = set->owner;
    // The owner comes first, because its events tell which object the members belong to at each
    // instant. For nested references the call climbs to the head and fills the levels on the way
    // back down.
    const int ok = pathexpr_update_waveform(owner);
    if (!ok) {
        pathexpr_trace("ERROR: Failure generating ref waveform: ref=%s obj=%s\n", pathOf(owner).c_str(),
                       pathOf(element).c_str());
        return 0;
    }
    // All child sets of the owner are brought to the same end, not just the one asked for, so that
    // a later request for a member of a sibling set can return at the time test above.
    for (PathexprChildSet* s = pathexpr_data(owner)->childSets; s; s = s->next)
        pathexpr_update_childset(s, end, 0);
    if (pathexpr_tracing())
        pathexpr_trace("pathexpr_update_waveform( obj=%s ) : complete.\n\n", pathOf(element).c_str());
    return ok;
}

// Accepts NULL, and like pathexpr_update_waveform gives 0 for a symbol without path-expression
// data.
int pathexpr_refresh_waveform(ZvxObj* sym)
{
    if (!sym)
        return 0;
    return pathexpr_update_waveform(sym);
}
