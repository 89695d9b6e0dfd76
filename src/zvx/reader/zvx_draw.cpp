// Value drawing at one instant (see zvx_draw.h).
#include "zvx/reader/zvx_draw.h"

#include "base/pool.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_virtual.h"

#include <cstring>

namespace {

// Collects requests for symbol values as text at one instant and delivers them through a callback.
// zvxPrepareToDrawStringValues must come first: it fixes the instant and empties the lists in the
// pack's drawing record. zvxPrepareObjStringValue then sorts each symbol into one of four lists,
// and zvxDrawStringValues answers fixed texts and constants directly, registers the general
// requests with the pack and starts the read that serves them. Requests live in the pack's pool,
// while value handles are tracked in the record until zvxDrawRelease destroys them.
constexpr uint32_t kKeptMask = 0x20;
constexpr uint32_t kNoRegistration = 0x2000;
constexpr uint32_t kNoLogging = 0x800000;
constexpr int kVirtualFunctionKind = 2002;

constexpr int kDelayedSignalKind = 2005;
constexpr int kVirtualEventKind = 2004;

struct Request {
    Request* next;
    ZvxObj* sym;
    // Passed back to the text callback as it came, so the caller can tell which request a text
    // belongs to.
    void* word1;
    // This word and the next are cut to their low 32 bits before use, so they carry numbers and
    // not pointers.
    void* word2;
    void* word3;
    // Null, or the address of a const char* that receives a text when registering this request
    // fails.
    void* word4;
    const char* text;  // fixed texts
    ZvxValueId* vid;   // made once by the draw
};

struct RequestList {
    Request* head;
    Request* tail;
};

// The pack's drawing record (one zvxAlloc block, freed with the pack); the requests come
// from the pack's pool, so a pool made since the preparation means they are gone.
struct DrawRecord {
    int64_t time;
    int32_t delta;
    uint32_t flags;
    RequestList general;
    RequestList kept;
    RequestList constants;
    RequestList fixed;
    Pool pool;
    // Handles made for requests: their buffers take values while the pack's registrations
    // live, so they go when the pack is reset or destroyed (zvxDrawRelease).
    ZvxValueId** handles;
    int32_t handleCount;
    int32_t handleCapacity;
};

// Lists a handle for zvxDrawRelease. Capacity goes 16, 32, 64 and so on, and the record changes
// only after the allocation succeeded, so on failure the earlier handles stay listed and the
// caller still owns the new one.
bool keepHandle(DrawRecord* r, ZvxValueId* vid)
{
    if (r->handleCount == r->handleCapacity) {
        const int32_t cap = r->handleCapacity ? r->handleCapacity * 2 : 16;
        auto* grown =
            static_cast<ZvxValueId**>(zvxRealloc(r->handles, sizeof(ZvxValueId*) * static_cast<size_t>(cap)));
        if (!grown)
            return false;
        r->handles = grown;
        r->handleCapacity = cap;
    }
    r->handles[r->handleCount++] = vid;
    return true;
}

int checkPack(ZvxPackId* pack)
{
    if (!pack)
        return zvxReportError(3, "ZVXI Function: NULL argument: packId");
    if (pack->magic != ZVX_PACK_MAGIC)
        return zvxReportError(12, "ZvxPackId does not point to a valid ZVX Pack.");
    return 0;
}

// Returns the pack's record, or null before the first preparation. When the pack has another pool
// than the one noted, the list heads are dropped without being followed, because the requests went
// with the old pool; time, flags and handles stay.
DrawRecord* recordOf(ZvxPackId* pack)
{
    auto* r = static_cast<DrawRecord*>(pack->drawRecord);
    if (r && r->pool != pack->pool) {
        r->general = r->kept = r->constants = r->fixed = RequestList{};
        r->pool = pack->pool;
    }
    return r;
}

// Adds at the tail, so texts and registrations follow the order in which the caller prepared them.
// The request's next must already be null.
void append(RequestList& list, Request* r)
{
    if (list.tail)
        list.tail->next = r;
    else
        list.head = r;
    list.tail = r;
}

// Gives the text of a symbol that needs no read, or null when its value must be looked up. A type
// of size 0 is tested before the logging flag, so an empty array reads "NULL Array" even at the
// last time, where "Logging Unsupported" is withheld. Events are exempt from the size test.
const char* fixedText(ZvxObj* sym, uint32_t drawFlags)
{
    const type_desc* td = ObjGetTypeDesc(sym);
    if (td && td->size == 0 && td->kind != TD_EVENT) {
        if (td_kind_is_record_like(td->kind))
            return td_member_count(td) > 0 ? "NULL Value" : "";
        return "NULL Array";
    }
    if ((sym->flags & kNoLogging) && !(drawFlags & (ZVX_DRAW_LAST_TIME | ZVX_DRAW_SIM_END)))
        return "Logging Unsupported";
    return nullptr;
}

// Decides whether a request goes to the kept list, which zvxDrawStringValues does not walk: the
// callback gets no text for it. This happens only for a draw at the last time or at the
// simulation's end, and in the latter case only for symbols without logged values. Path
// expressions never qualify.
bool keptForCaller(ZvxObj* sym, uint32_t drawFlags)
{
    const bool when = (!(drawFlags & kKeptMask) && (drawFlags & ZVX_DRAW_LAST_TIME)) ||
                      ((drawFlags & ZVX_DRAW_SIM_END) && !ObjHasLoggedValues(sym));
    if (!when || ObjIsPathExpr(sym))
        return false;
    if (ObjIsVirtual(sym))
        return zvxVirtualInputsLogged(sym) == 1 && ObjGetKind(sym) != kDelayedSignalKind;
    return zvxSymIsMode1(sym) != 0;
}

// Picks the request type used at registration: virtual functions and packed, register, enumeration
// and string types are postponed, everything else, including a symbol without a type, is
// immediate.
bool postponed(ZvxObj* sym)
{
    if (ObjGetKind(sym) == kVirtualFunctionKind)
        return true;
    const type_desc* td = ObjGetTypeDesc(sym);
    if (!td)
        return false;
    if (td_is_packed(td) || td_is_packed_or_string(td))
        return true;
    switch (td->kind) {
    case TD_REG:
    case TD_VL_ENUM:
    case TD_STRING:
    case TD_STRING_LIT:
    case TD_C_STRING: return true;
    default: return false;
    }
}

// A path-expression element that is an element or bit of its parent's value (the parent
// an array or a packed vector, not a record).
bool indexedPathChild(ZvxObj* sym)
{
    ZvxObj* parent = sym->parent;
    if (!parent || !ObjIsPathExpr(parent))
        return false;
    const type_desc* td = ObjGetTypeDesc(parent);
    if (!td)
        return false;
    switch (td->kind) {
    case TD_ARRAY:
    case TD_REG:
    case TD_BIT:
    case TD_NET: return true;
    default: return false;
    }
}

// The parent's value is read at the instant as well (without a callback of its own): an
// indexed element's value is part of it.
int registerParentWave(ZvxPackId* pack, DrawRecord* r, ZvxObj* parent)
{
    if (auto refresh = zvxSymbolSeams()->pathExprRefresh)
        refresh(parent);
    ZvxValueId* vid = zvxuCreateValueId(pack, parent);
    if (!vid)
        return zvxLastErrorCode() ? zvxLastErrorCode() : zvxReportError(10, "zvxDrawStringValues");
    // A handle that could not be listed would be missed by zvxDrawRelease, so it is destroyed
    // here.
    if (!keepHandle(r, vid)) {
        zvxValueDestroy(vid);
        return zvxReportError(10, "zvxDrawStringValues");
    }
    return zvxAppendWaveEventCB(pack, parent, vid, ZVX_REQUEST_NONE, nullptr, nullptr);
}

// Registers one general request; 0 or the registration's code.
int registerRequest(ZvxPackId* pack, DrawRecord* r, Request* q, ZvxTextFn fn, void* data)
{
    ZvxObj* sym = ObjResolveLink(q->sym);
    if (!sym)
        return zvxReportError(3, "ZVXI Function: NULL argument: symbolId");
    // Such symbols are never registered: a compare object gets its text at once, any other is
    // passed over without a callback.
    if (sym->flags & kNoRegistration) {
        if (ObjClassIn(sym, ZVX_CLASS_COMPARE))
            return fn(data, q->word1, "") == 1 ? -1 : 0;
        return 0;
    }
    // The handle stays with the request, so drawing the same prepared list again reuses it.
    if (!q->vid) {
        const int kind = ObjGetKind(sym);
        q->vid = kind == kVirtualFunctionKind || kind == kVirtualEventKind ? zvxVirtualValueId(pack, sym)
                                                                           : zvxuCreateValueId(pack, sym);
        if (!q->vid)
            return zvxLastErrorCode() ? zvxLastErrorCode() : zvxReportError(10, "zvxDrawStringValues");
        if (!keepHandle(r, q->vid)) {
            zvxValueDestroy(q->vid);
            // Cleared so that a later draw of this request makes a new handle and does not use the
            // destroyed one.
            q->vid = nullptr;
            return zvxReportError(10, "zvxDrawStringValues");
        }
    }
    ZvxTextRecord* rec =
        zvxTextRecordCreate(pack, q->vid, sym, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(q->word2)),
                            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(q->word3)), fn, data, q->word1);
    if (!rec)
        return zvxLastErrorCode() ? zvxLastErrorCode() : zvxReportError(10, "zvxDrawStringValues");
    const int request = postponed(sym) ? ZVX_REQUEST_POSTPONED : ZVX_REQUEST_IMMEDIATE;
    if (ObjIsPathExpr(sym)) {
        if (auto refresh = zvxSymbolSeams()->pathExprRefresh)
            refresh(sym);
        const int rc = zvxAppendWaveEventCB(pack, sym, q->vid, request, zvxPathExprTextCallback, rec);
        // The parent is added only after the element itself was registered, and only when the
        // element's value is part of the parent's.
        if (rc || !indexedPathChild(sym))
            return rc;
        return registerParentWave(pack, r, sym->parent);
    }
    return zvxAddSignalEventCB(pack, sym, q->vid, request, zvxListTextCallback, rec);
}

}  // namespace

// Destroys the handles but leaves the record itself allocated and attached to the pack. Count and
// capacity return to 0, so the pack can be prepared again and the handle array starts afresh.
void zvxDrawRelease(ZvxPackId* pack)
{
    auto* r = pack ? static_cast<DrawRecord*>(pack->drawRecord) : nullptr;
    if (!r)
        return;
    for (int32_t i = 0; i < r->handleCount; ++i)
        zvxValueDestroy(r->handles[i]);
    zvxFree(r->handles);
    r->handles = nullptr;
    r->handleCount = r->handleCapacity = 0;
    r->general = r->kept = r->constants = r->fixed = RequestList{};
}

extern "C" {

int zvxPrepareToDrawStringValues(ZvxPackId* pack, uint32_t timeLow, uint32_t timeHigh, int32_t delta)
{
    if (const int rc = checkPack(pack))
        return rc;
    // Moving each head up to its insert position discards entries still queued from earlier work;
    // the pending count has to go to 0 with them.
    for (ZvxQueue& q : pack->queues)
        q.head = q.insert;
    pack->pending = 0;
    auto* r = recordOf(pack);
    if (!r) {
        r = static_cast<DrawRecord*>(zvxAlloc(sizeof(DrawRecord)));
        if (!r)
            return zvxReportError(10, "zvxPrepareToDrawStringValues");
        pack->drawRecord = r;
    }
    // The halves join to high * 2^32 + low: high 1 and low 5 give 4294967301.
    r->time = static_cast<int64_t>((uint64_t{timeHigh} << 32) | timeLow);
    r->delta = delta;
    // The largest signed 64-bit time stands for "last time"; the draw replaces it with the pack's
    // own end time.
    r->flags = (timeLow == 0xffffffffu && timeHigh == 0x7fffffffu) ? ZVX_DRAW_LAST_TIME : 0;
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    // Without a simulation dataset the end flag stays unset. Time and delta must both match, so
    // the right time with another delta is not the end.
    if (ZvxFile* sim = seams->simDataset ? seams->simDataset() : nullptr) {
        int64_t end = 0;
        int endDelta = 0;
        zvxFileEndTime(sim, &end);
        zvxFileEndDelta(sim, &endDelta);
        if (zvxTimeCompare(end, endDelta, timeLow, timeHigh, delta) == 0)
            r->flags |= ZVX_DRAW_SIM_END;
    }
    // Requests of an earlier preparation are forgotten here, but their handles remain listed until
    // zvxDrawRelease.
    r->general = r->kept = r->constants = r->fixed = RequestList{};
    r->pool = pack->pool;
    return 0;
}

int zvxPrepareObjStringValue(ZvxPackId* pack, ZvxObj* symbol, void* word1, void* word2, void* word3,
                             void* word4)
{
    if (const int rc = checkPack(pack))
        return rc;
    DrawRecord* r = recordOf(pack);
    if (!r)
        return zvxReportError(2, "zvxPrepareObjStringValue");
    if (!symbol)
        return zvxReportError(3, "ZVXI Function: NULL argument: symbolId");
    auto* q = static_cast<Request*>(PoolAlloc(pack->pool, sizeof(Request)));
    if (!q)
        return zvxReportError(10, "zvxPrepareObjStringValue");
    // Zeroing also sets next to null, which ends the list, and vid to null, which makes the draw
    // create a handle.
    std::memset(q, 0, sizeof *q);
    q->sym = symbol;
    q->word1 = word1;
    q->word2 = word2;
    q->word3 = word3;
    q->word4 = word4;
    ZvxObj* sym = ObjResolveLink(symbol);
    // The resolved symbol serves only for sorting; the request keeps the original and the draw
    // resolves it again. An unresolvable link is sorted by itself, and if it lands in the general
    // list the draw reports code 3.
    if (!sym)
        sym = symbol;
    // The order of these tests matters: a fixed text wins over a constant, and both win over the
    // kept list. The flags come from the preparation, so the instant must be set before symbols
    // are added.
    if ((q->text = fixedText(sym, r->flags)))
        append(r->fixed, q);
    else if (ObjIsConstVirtualFunction(sym))
        append(r->constants, q);
    else if (keptForCaller(sym, r->flags))
        append(r->kept, q);
    else
        append(r->general, q);
    return 0;
}

int zvxDrawStringValues(ZvxPackId* pack, ZvxTextFn fn, void* data)
{
    if (const int rc = checkPack(pack))
        return rc;
    if (!fn)
        return zvxReportError(3, "ZVXI Function: NULL argument: func");
    DrawRecord* r = recordOf(pack);
    if (!r)
        return zvxReportError(2, "zvxDrawStringValues");
    // A callback result of 1 stops the whole draw with success. At this point and in the constants
    // loop nothing has been registered yet, so no read takes place.
    for (Request* q = r->fixed.head; q; q = q->next)
        if (fn(data, q->word1, q->text) == 1)
            return 0;
    for (Request* q = r->constants.head; q; q = q->next) {
        ZvxObj* sym = ObjResolveLink(q->sym);
        void* expr = ObjClassIn(sym, ZVX_CLASS_VIRTUAL_EXPR) ? static_cast<ZvxVExprObj*>(sym)->expr : nullptr;
        // A constant without an expression or text is skipped silently.
        const char* text =
            expr ? zvxConstExprText(expr, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(q->word2)),
                                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(q->word3)))
                 : nullptr;
        if (text && fn(data, q->word1, text) == 1)
            return 0;
    }
    for (Request* q = r->general.head; q; q = q->next) {
        const int rc = registerRequest(pack, r, q, fn, data);
        if (rc == -1)
            return 0;
        // The first failure ends the draw: later requests are not registered and no data is read.
        if (rc) {
            if (q->word4)
                *static_cast<const char**>(q->word4) = "No_Data";
            return rc;
        }
    }
    int64_t t = r->time;
    int32_t d = r->delta;
    // The record keeps the "last time" mark, so the end is looked up anew at each draw.
    if (r->flags & ZVX_DRAW_LAST_TIME) {
        zvxPackGetEndTime(pack, &t);
        int endDelta = 0;
        zvxPackGetEndDelta(pack, &endDelta);
        d = endDelta;
    }
    // Splits the time again into unsigned halves, the form in which the preparation received it.
    const auto u = static_cast<uint64_t>(t);
    return zvxReadDataAtInstant(pack, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32), d);
}

}  // extern "C"
