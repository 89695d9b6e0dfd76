// Scans of the log that answer questions about recorded transactions.
#include "txn/tr_scans.h"

#include <cstdlib>
#include <cstring>
#include <map>

#include "txn/tr_streams.h"
#include "txn/tr_views.h"
#include "txn/tr_values.h"
#include "types/tr_list.h"
#include "types/type_desc.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_meta_links.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"

namespace {

// Answers questions about recorded transactions, mostly by replaying stretches of the log. A scan
// takes the pack of its family, gets value handles on it, attaches a callback with trWatchStream
// and runs a read; the outcome is then in a context struct on the stack or in the handle's buffer,
// and finish resets the pack for the next call. Several callbacks compare the active state with
// that of their previous call, so begins and ends show up as transitions. Packs stay in g_packs
// between calls until trScansReset. trSerialsOfValue and trAttrValue64 instead start from a value
// the caller already holds.
enum Family { kActivity = 17, kEndTime = 19, kAttrValues = 18, kIdSearch = 20, kWindow = 21 };

std::map<int, ZvxPackId*> g_packs;
int64_t g_endTimeScans = 0;

// The family's pack, made on first use and reset (with the handles made for it) per call.
ZvxPackId* familyPack(int family)
{
    auto it = g_packs.find(family);
    if (it == g_packs.end()) {
        zvxTracePackCreate(__FILE__, family);
        ZvxPackId* p = zvxPackCreate();
        if (!p)
            return nullptr;
        g_packs[family] = p;
        return p;
    }
    // The reset hits whatever still uses this pack, so a scan must not start another of the same
    // family before it has finished. Separate family numbers let scans of different kinds overlap.
    zvxPackReset(it->second);
    trPackHandlesRelease(it->second);
    return it->second;
}

// Leaves the pack in g_packs but drops its handles, so results must be copied out of handle
// buffers before this runs.
void finish(ZvxPackId* pack)
{
    if (!pack)
        return;
    zvxPackReset(pack);
    trPackHandlesRelease(pack);
}

int kindOf(ZvxObj* sym)
{
    const type_desc* t = sym ? ObjGetTypeDesc(sym) : nullptr;
    return t ? t->kind : -1;
}

// 0 when there is no handle or buffer, which makes the bounds checks built on it treat every
// member as missing.
int bufferSize(ZvxValueId* h)
{
    return h && h->buffer ? zvxuValueBufferSize(h->symbol, h->valueDesc ? h->valueDesc->td : nullptr) : 0;
}

// The state sits in the first byte of the value and 0 means active. A missing or empty buffer
// counts as not active, so it cannot be mistaken for an open transaction.
bool activeNow(ZvxValueId* h)
{
    return h && h->buffer && bufferSize(h) > 0 && static_cast<const unsigned char*>(h->buffer)[0] == 0;
}

TrTimeRecord packTime(ZvxPackId* pack)
{
    int64_t t = 0;
    int d = 0;
    zvxPackGetTime(pack, &t);
    zvxPackGetDelta(pack, &d);
    return TrTimeRecord{t, d};
}

// A member's bytes inside a value of `size` bytes: NULL when the member lies outside it.
// Members flagged absolute carry an address rather than an offset; a value read from a
// file never points at such memory, so they count as missing.
const unsigned char* memberBytes(const type_desc* type, uint32_t index, const void* base, int64_t size,
                                 int64_t need, int64_t* avail = nullptr)
{
    // Returns NULL for anything that cannot be located inside the value; read64 turns that NULL
    // into 0, so callers need no check of their own.
    if (!type || !base || index >= td_member_count(type))
        return nullptr;
    const td_member& m = type->u.members[index];
    if (m.flags & TD_MEMBER_STATIC)
        return nullptr;
    if (m.offset < 0 || m.offset >= size)
        return nullptr;
    // With avail given, need is ignored: only the start must lie inside, and the caller limits its
    // copy to the bytes left. Without it the whole member must fit: in a 24-byte value, 8 bytes at
    // offset 16 pass (24 is not above 24), while at offset 20 they give NULL.
    if (avail)
        *avail = size - m.offset;
    else if (m.offset + need > size)
        return nullptr;
    return static_cast<const unsigned char*>(base) + m.offset;
}

int64_t read64(const unsigned char* p)
{
    int64_t v = 0;
    if (p)
        std::memcpy(&v, p, sizeof v);
    return v;
}

// The 64-bit value member of an attribute value of `size` bytes (0 when missing).
int64_t attrValue64(const type_desc* attrType, const void* value, int64_t size)
{
    // Member 0 of an attribute record is its state and member 1 its value, hence index 1.
    return read64(memberBytes(attrType, 1, value, size, 8));
}

TrTxKey* newKey(ZvxFile* file, int64_t serial)
{
    // Allocated with malloc because whoever ends up with the list frees each key with free.
    auto* k = static_cast<TrTxKey*>(std::malloc(sizeof(TrTxKey)));
    if (k)
        *k = TrTxKey{file, 0, serial};
    return k;
}

ZvxFile* fileOf(ZvxObj* sym) { return zvxLinkFileOfSymbol(sym); }

// ---- activity ----
struct ActivityContext {
    ZvxPackId* pack;
    ZvxValueId* handle;
    int64_t time;
    bool previous = false;
    bool marked = false;
};

int activityCallback(void* data, int reason)
{
    auto* c = static_cast<ActivityContext*>(data);
    const int64_t t = packTime(c->pack).time;
    const bool active = activeNow(c->handle);
    int r = ZVX_CONTINUE_SCAN;
    // Two cases settle the question: a record active exactly at the time, or an active stretch
    // that closes after it. For time 100, active at 80 and inactive at 130 matches at 130; a
    // stretch closing at exactly 100 does not, as the second test needs a later time.
    if ((active && t == c->time) || (c->previous && !active && t > c->time)) {
        c->marked = true;
        r = ZVX_STOP_SCAN;
    } else if (reason == ZVX_STARTLOG && t > c->time) {
        r = ZVX_STOP_SCAN;
    }
    c->previous = active;
    return r;
}

int fiberActiveAt(ZvxPackId* pack, ZvxObj* fiber, int64_t time, int32_t delta)
{
    ZvxValueId* h = trPackHandle(pack, fiber);
    if (!h)
        return 0;
    // The context lives on this stack frame and the callback keeps a pointer to it, so the read
    // has to complete before returning.
    ActivityContext c{pack, h, time};
    if (trWatchStream(pack, fiber, h, activityCallback, &c, 1) != 0)
        return 0;
    // The reader takes the time as two 32-bit halves, low first: 0x100000002 is passed as 2 and 1.
    const int r = zvxReadAtInstant(pack, static_cast<uint32_t>(time),
                                   static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32), delta);
    if (r != 0 || bufferSize(h) < 4)
        return 0;
    static const unsigned char zero[4] = {};
    // The answer comes from the buffer as the read left it: a state of four zero bytes means
    // active. Shorter values were turned away above, so the comparison stays inside the buffer.
    return std::memcmp(h->buffer, zero, 4) == 0 ? 1 : 0;
}

// ---- id search ----
struct IdContext {
    ZvxValueId* handle;
    int64_t id;
    const unsigned char* serial;
    const unsigned char* tqId;
    int32_t found = 0;
    bool done = false;
};

int idCallback(void* data, int reason)
{
    auto* c = static_cast<IdContext*>(data);
    if (reason == ZVX_ENDLOG)
        return ZVX_STOP_SCAN;
    // Ids are compared only while the fiber is active. The serial is copied out at once, since the
    // buffer changes as the read goes on.
    if (activeNow(c->handle)) {
        int32_t tq = 0;
        std::memcpy(&tq, c->tqId, sizeof tq);
        // The stored id is read as 32 bits and widened for the comparison, so an id outside that
        // range matches nothing.
        if (tq == c->id) {
            std::memcpy(&c->found, c->serial, sizeof c->found);
            c->done = true;
            return ZVX_STOP_SCAN;
        }
    }
    return ZVX_CONTINUE_SCAN;
}

int fiberSerialOfId(ZvxPackId* pack, ZvxObj* fiber, int64_t id, int32_t* serial)
{
    ZvxValueId* h = trPackHandle(pack, fiber);
    const type_desc* t = ObjGetTypeDesc(fiber);
    if (!h || !h->buffer || !t || t->kind != TD_TR_FIBER)
        return 1;
    void* addr[2] = {};
    trAddrSerial(t, h->buffer, &addr[0]);
    trAddrTqId(t, h->buffer, &addr[1]);
    const auto* lo = static_cast<const unsigned char*>(h->buffer);
    const int64_t size = bufferSize(h);
    // idCallback copies through these two addresses without checking them, so both must lie in the
    // handle's buffer with 8 bytes to spare. They are taken once, before the read, and rely on the
    // buffer staying where it is.
    for (void* a : addr) {
        const auto* p = static_cast<const unsigned char*>(a);
        if (!p || p < lo || p + 8 > lo + size)
            return 1;  // a field the value does not hold
    }
    IdContext c{h, id, static_cast<const unsigned char*>(addr[0]),
                static_cast<const unsigned char*>(addr[1])};
    if (int r = trWatchStream(pack, fiber, h, idCallback, &c, 1))
        return r;
    const int r = zvxReadOverRange64(pack, 0, 0, INT64_MAX, INT32_MAX, nullptr, nullptr, nullptr);
    // A match counts whatever the read returned, because the callback stops it early. A read that
    // ends cleanly without a match still reports 1, keeping 0 for success.
    if (!c.done)
        return r ? r : 1;
    if (serial)
        *serial = c.found;
    return 0;
}

// ---- end time ----
struct EndContext {
    ZvxPackId* pack;
    ZvxValueId* handle;
    const type_desc* type;
    int64_t serial;
    bool previous = false;
    TrTimeRecord result = TR_TIME_UNKNOWN;
};

int endCallback(void* data, int reason)
{
    auto* c = static_cast<EndContext*>(data);
    if (reason != ZVX_STARTLOG && reason != ZVX_ENDLOG && reason != ZVX_EVENT)
        return ZVX_CONTINUE_SCAN;
    const bool active = activeNow(c->handle);
    int r = ZVX_CONTINUE_SCAN;
    // The end is the step from active to inactive while the record still carries the wanted
    // serial; other transactions on the same fiber close with a different one. If no such step is
    // seen, result stays the unknown time.
    if (c->previous && !active &&
        attrValue64(c->type, c->handle->buffer, bufferSize(c->handle)) == c->serial) {
        c->result = packTime(c->pack);
        r = ZVX_STOP_SCAN;
    }
    c->previous = active;
    return r;
}

// ---- window ----
struct WindowContext {
    ZvxPackId* pack;
    ZvxValueId* handle;
    const type_desc* type;
    ZvxFile* file;
    TrTimeRecord start;
    TrTimeRecord end;
    int runOn;
    TrList* list;
    bool previous = false;
    bool stopped = false;
};

int windowCallback(void* data, int reason)
{
    auto* c = static_cast<WindowContext*>(data);
    // The reader still closes a read the callback stopped with an end-of-log call; only
    // the real end of the log lists a transaction that is still open.
    if (c->stopped)
        return ZVX_STOP_SCAN;
    const TrTimeRecord t = packTime(c->pack);
    const bool active = activeNow(c->handle);
    const int64_t serial = attrValue64(c->type, c->handle->buffer, bufferSize(c->handle));
    int r = ZVX_CONTINUE_SCAN;
    if (reason == ZVX_STARTLOG || reason == ZVX_EVENT) {
        // Listed when it closes, and before the stop test below, so a close that falls on or past
        // the window's end is not lost. With start 100, a transaction from 50 to 120 is listed at
        // 120; one that closes at exactly 100 is left out.
        if (c->previous && !active && trTimeRecordCompare(&t, &c->start) > 0)
            trListAppend(c->list, newKey(c->file, serial), nullptr, __FILE__, __LINE__);
        const int toEnd = trTimeRecordCompare(&t, &c->end);
        // Without runOn the first event at or past the end stops the read. With it, reading goes
        // on past the end only while the same stretch stays active: for end 200, a transaction
        // open from 180 to 260 is listed at 260, and the read stops there.
        if ((toEnd >= 0 && !c->runOn) || (toEnd > 0 && (!c->previous || !active))) {
            r = ZVX_STOP_SCAN;
            c->stopped = true;
        }
    } else if (reason == ZVX_ENDLOG) {
        // A transaction that never closes produces no closing step, so it is picked up here when
        // the log runs out.
        if (c->previous && active && trTimeRecordCompare(&t, &c->start) >= 0)
            trListAppend(c->list, newKey(c->file, serial), nullptr, __FILE__, __LINE__);
    }
    c->previous = active;
    return r;
}

// ---- attribute values at the begin ----
struct ValuesContext {
    ZvxValueId* tag;
    ZvxValueId* attr;
    const type_desc* attrType;
    int32_t size;
    TrList* list;
    bool tagPrevious = false;
    bool attrPrevious = false;
};

int tagCallback(void* data, int reason)
{
    auto* c = static_cast<ValuesContext*>(data);
    const bool active = activeNow(c->tag);
    if (reason == ZVX_STARTLOG) {
        // Clears the attribute's flag as well, so that an attribute already active where the read
        // starts counts as newly active in attrCallback.
        c->tagPrevious = c->attrPrevious = false;
        return ZVX_CONTINUE_SCAN;
    }
    if (reason == ZVX_ENDLOG)
        return ZVX_STOP_SCAN;
    int r = ZVX_CONTINUE_SCAN;
    // Once the fiber's transaction closes, later attribute values belong to something else, so the
    // read ends.
    if (reason == ZVX_EVENT && c->tagPrevious && !active)
        r = ZVX_STOP_SCAN;
    c->tagPrevious = active;
    return r;
}

int attrCallback(void* data, int reason)
{
    auto* c = static_cast<ValuesContext*>(data);
    const bool active = activeNow(c->attr);
    // One block per step from inactive to active; a repeated call with the attribute still active
    // adds nothing.
    if ((reason == ZVX_STARTLOG || reason == ZVX_EVENT) && active && !c->attrPrevious) {
        auto* block =
            static_cast<unsigned char*>(std::calloc(1, c->size > 0 ? static_cast<size_t>(c->size) : 1));
        if (block) {
            // Only the bytes the value holds after the member's offset; the rest stay 0.
            int64_t avail = 0;
            const unsigned char* p =
                memberBytes(c->attrType, 1, c->attr->buffer, bufferSize(c->attr), 0, &avail);
            // Copies the smaller of the two sizes: with size 8 and 4 bytes available, the first 4
            // are copied and the last 4 stay 0. Without a usable member the block is listed all
            // zero.
            if (p && c->size > 0)
                std::memcpy(block, p, static_cast<size_t>(avail < c->size ? avail : c->size));
            trListAppend(c->list, block, nullptr, __FILE__, __LINE__);
        }
    }
    c->attrPrevious = active;
    return ZVX_CONTINUE_SCAN;
}

int64_t fiberSerial(const type_desc* fiberType, const unsigned char* value, int64_t size)
{
    if (!fiberType || td_member_count(fiberType) < 2)
        return 0;
    // Two nested lookups: member 1 of the fiber value is the serial attribute's record, and member
    // 1 of that record the number. avail carries the bound inwards: with a 40-byte fiber value and
    // the record at offset 8, the inner lookup may use 32 bytes.
    int64_t avail = 0;
    const unsigned char* attr = memberBytes(fiberType, 1, value, size, 0, &avail);
    return attr ? attrValue64(fiberType->u.members[1].type, attr, avail) : 0;
}

}  // namespace

extern "C" {

// Time decides first and delta only breaks ties, so {100, 5} comes before {101, 0}. Both pointers
// must be valid.
int trTimeRecordCompare(const TrTimeRecord* a, const TrTimeRecord* b)
{
    if (a->time != b->time)
        return a->time < b->time ? -1 : 1;
    if (a->delta != b->delta)
        return a->delta < b->delta ? -1 : 1;
    return 0;
}

int trScanFiberActiveAt(ZvxObj* fiber, int64_t time, int32_t delta)
{
    if (kindOf(fiber) != TD_TR_FIBER)
        return 0;
    ZvxPackId* pack = familyPack(kActivity);
    if (!pack)
        return 0;
    const int r = fiberActiveAt(pack, fiber, time, delta);
    finish(pack);
    return r;
}

int trScanStreamActiveAt(ZvxObj* stream, int64_t time, int32_t delta)
{
    int found = 0;
    // Passing NULL continues the walk begun with the stream, so nothing in the loop body may begin
    // another walk. The first active fiber ends it.
    for (ZvxObj* f = trFiberWalk(stream); f && !found; f = trFiberWalk(nullptr)) {
        if (f->kind != 1605 && f->kind != 1616)
            continue;
        ZvxPackId* pack = familyPack(kActivity);
        if (!pack)
            return 0;
        found = fiberActiveAt(pack, f, time, delta);
        finish(pack);
    }
    return found;
}

int trScanFiberSerialOfId(ZvxObj* fiber, int64_t id, int32_t* serial)
{
    ZvxPackId* pack = familyPack(kIdSearch);
    if (!pack)
        return 1;
    const int r = fiberSerialOfId(pack, fiber, id, serial);
    finish(pack);
    return r;
}

// Gives the serial from the first fiber in walk order that holds the id, or 0 when none does; a
// fiber whose search fails is passed over like one without a match.
int32_t trScanSerialOfId(ZvxObj* stream, int64_t id)
{
    for (ZvxObj* f = trFiberWalk(stream); f; f = trFiberWalk(nullptr)) {
        int32_t serial = 0;
        if (trScanFiberSerialOfId(f, id, &serial) == 0)
            return serial;
    }
    return 0;
}

TrTimeRecord trScanTxEndTime(int64_t serial, ZvxObj* fiber, TrTimeRecord begin)
{
    // Counted before the checks below, so calls that return early without reading the log are
    // included.
    ++g_endTimeScans;
    ZvxObj* attr = trFindAttr(fiber, "serialNumber", 1);
    if (!attr)
        return TR_TIME_UNKNOWN;
    ZvxPackId* pack = familyPack(kEndTime);
    if (!pack)
        return TR_TIME_UNKNOWN;
    ZvxValueId* h = trPackHandle(pack, attr);
    EndContext c{pack, h, ObjGetTypeDesc(attr), serial};
    // Reading from the begin time lets the callback see the transaction active before it closes,
    // which its transition test depends on. If the handle or the watch fails, the unknown time is
    // returned.
    if (h && trWatchStream(pack, attr, h, endCallback, &c, 2) == 0)
        zvxReadOverRange64(pack, begin.time, begin.delta, INT64_MAX, INT32_MAX, nullptr, nullptr, nullptr);
    finish(pack);
    return c.result;
}

TrList* trScanFiberTransactions(ZvxObj* fiber, TrTimeRecord start, TrTimeRecord end, int runOn)
{
    if (kindOf(fiber) != TD_TR_FIBER)
        return nullptr;
    ZvxObj* attr = trFindAttr(fiber, "serialNumber", 1);
    if (!attr)
        return nullptr;
    ZvxPackId* pack = familyPack(kWindow);
    if (!pack)
        return nullptr;
    ZvxValueId* h = trPackHandle(pack, attr);
    TrList* list = trListCreate(0, nullptr, nullptr, __FILE__, __LINE__);
    WindowContext c{pack, h, ObjGetTypeDesc(attr), fileOf(fiber), start, end, runOn, list};
    // A missing handle or list becomes an ordinary failure code, so the clean-up below serves
    // every case.
    int r = !h || !list ? 1 : trWatchStream(pack, attr, h, windowCallback, &c, 2);
    // Read on to the end of the log: the callback stops at the window's end unless a
    // transaction open there is to be followed to its end.
    if (r == 0)
        r = zvxReadOverRange64(pack, start.time, start.delta, INT64_MAX, INT32_MAX, nullptr, nullptr,
                               nullptr);
    finish(pack);
    // After a failed read the keys gathered so far are freed before their list, and the caller
    // gets NULL rather than a partial answer. On success the list and its keys pass to the caller.
    if (r != 0 && list) {
        trListForEach(
            list, 1, [](void* d, void*) { std::free(d); }, nullptr);
        trListDestroy(list);
        return nullptr;
    }
    return list;
}

TrList* trScanTxAttrValues(ZvxFile* file, int32_t word, int64_t serial, const char* name, int32_t size)
{
    TrLocation loc{};
    // This lookup may itself run an end-time scan, which uses another family's pack; it also
    // supplies the begin time read below.
    if (trLocationFind(file, word, serial, &loc) != 0)
        return nullptr;
    ZvxObj* fiber = loc.fiber;
    if (!fiber || fiber->kind != 1605)
        return nullptr;
    ZvxObj* attr = trFindAttr(fiber, name, 1);
    if (!attr)
        return nullptr;
    TrList* list = trListCreate(0, nullptr, nullptr, __FILE__, __LINE__);
    ZvxPackId* pack = list ? familyPack(kAttrValues) : nullptr;
    if (!pack) {
        trListDestroy(list);
        return nullptr;
    }
    ZvxValueId* hf = trPackHandle(pack, fiber);
    ZvxValueId* ha = trPackHandle(pack, attr);
    // One context serves both callbacks: the fiber's bounds the read and the attribute's collects
    // values. The range starts and ends at the begin record, so only values present at that
    // instant are gathered.
    ValuesContext c{hf, ha, ObjGetTypeDesc(attr), size, list};
    if (hf && ha && trWatchStream(pack, fiber, hf, tagCallback, &c, 1) == 0 &&
        trWatchStream(pack, attr, ha, attrCallback, &c, 2) == 0)
        zvxReadOverRange64(pack, loc.begin.time, loc.begin.delta, loc.begin.time, loc.begin.delta, nullptr,
                           nullptr, nullptr);
    // The read's result is not examined: once the pack exists a list is returned, empty if nothing
    // was collected. NULL means the transaction, fiber, attribute, list or pack could not be had.
    finish(pack);
    return list;
}

TrList* trSerialsOfValue(ZvxObj* sym, void* value)
{
    // The walk is used here purely as a test: a symbol with no fiber to walk has no serials to
    // give.
    if (!sym || !value || !trFiberWalk(sym))
        return nullptr;
    ZvxFile* file = fileOf(sym);
    const type_desc* t = ObjGetTypeDesc(sym);
    if (!file || !t || t->kind == TD_TR_STREAM_ARRAY)
        return nullptr;
    TrList* list = trListCreate(0, nullptr, nullptr, __FILE__, __LINE__);
    if (!list)
        return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(value);
    const int64_t size = zvxuValueBufferSize(sym, t);
    if (t->kind == TD_TR_FIBER) {
        // A key is added even when the value holds no serial; its serial is then 0.
        trListAppend(list, newKey(file, fiberSerial(t, bytes, size)), nullptr, __FILE__, __LINE__);
    } else if (t->kind == TD_TR_STREAM) {
        for (uint32_t i = 0; i < td_member_count(t); ++i) {
            const type_desc* ft = t->u.members[i].type;
            int64_t avail = 0;
            const unsigned char* fv = memberBytes(t, i, bytes, size, 0, &avail);
            // Skipped members leave no gap, so a position in the list need not equal the member
            // index.
            if (!ft || ft->kind != TD_TR_FIBER || !fv)
                continue;
            trListAppend(list, newKey(file, fiberSerial(ft, fv, avail)), nullptr, __FILE__, __LINE__);
        }
    } else if (ZvxObj* src = trVirtualFunctionSource(sym); src != sym) {
        // A view: the serial its source's cell holds, in the source's file.
        int64_t serial = 0;
        ZvxFile* source = fileOf(src);
        // On failure serial is set back to 0, so a partly written result cannot reach the key.
        if (trVirtualStreamTime(sym, &serial) != 0)
            serial = 0;
        trListAppend(list, newKey(source ? source : file, serial), nullptr, __FILE__, __LINE__);
    } else {
        const int64_t trailer = static_cast<const unsigned char*>(trValueCellTrailer(t, value)) - bytes;
        // The trailer must lie wholly inside the value: in a 32-byte value one at offset 24 is
        // read, while at 28 it would run past the end and the serial becomes 0.
        const int64_t serial = trailer >= 0 && trailer + 8 <= size ? read64(bytes + trailer) : 0;
        trListAppend(list, newKey(file, serial), nullptr, __FILE__, __LINE__);
    }
    return list;
}

int64_t trAttrValue64(const type_desc* attributeType, const void* value)
{
    // No size is passed in, so the caller must supply a value that really holds 8 bytes at the
    // member's offset; attrValue64 is the variant that checks bounds.
    if (!attributeType || !value || td_member_count(attributeType) < 2)
        return 0;
    const td_member& m = attributeType->u.members[1];
    if (m.flags & TD_MEMBER_STATIC)
        return 0;
    return read64(static_cast<const unsigned char*>(value) + m.offset);
}

int64_t trScanEndTimeCount() { return g_endTimeScans; }

// Ends the reuse of packs: the next scan of each family creates a new one, and the end-time
// counter starts again from 0. It must not run while a scan is in progress.
void trScansReset()
{
    for (auto& [family, pack] : g_packs) {
        zvxPackDestroy(pack);
        trPackHandlesRelease(pack);
    }
    g_packs.clear();
    g_endTimeScans = 0;
}

}  // extern "C"
