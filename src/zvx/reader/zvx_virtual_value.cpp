// Values of virtual functions and events: value handles, the event callbacks on their
// inputs (delays added up through nested virtuals), the constant source that lets a
// constant function be read like a one-channel signal, and value handles from text.
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/pool.h"
#include "types/strtoval.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_stream.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/reader/zvx_virtual.h"
#include "zvx/reader/zvx_virtual_internal.h"

namespace {

// The constant source of one constant expression: its "constant" file (channel 1 a stream
// channel), the stream and its one wave, and the constant's bytes the wave points at.
struct ConstSource {
    void* expr = nullptr;
    ZvxFile* file = nullptr;
    ZvxStream* stream = nullptr;
    ZvxWave* wave = nullptr;
    // Its size is fixed before data() goes to the wave and must not change after that, since a
    // reallocation would move the bytes away from the address the wave was given.
    std::vector<unsigned char> bytes;
};

struct ValueState {
    // Held by pointer so that a ConstSource stays at its address while the vector grows;
    // findSource hands out raw pointers to them.
    std::vector<std::unique_ptr<ConstSource>> sources;
    int sharedRefs = 0;  // constant sources made (the shared constant pack's count)
};

// One state for the whole process, built on the first call. A source made for one pack is found
// again by the next, until zvxVirtualValueStateReset empties it.
ValueState& vs()
{
    static ValueState s;
    return s;
}

// Matches by the address of the expression, not by its value, so two equal constants each get a
// source of their own.
ConstSource* findSource(void* expr)
{
    for (auto& s : vs().sources)
        if (s->expr == expr)
            return s.get();
    return nullptr;
}

// Both the class and one of the two kinds must match; a null symbol simply gives false, so callers
// can pass an unresolved link.
bool isVirtualExprSym(ZvxObj* s)
{
    return s && s->cls == ZVX_CLASS_VIRTUAL_EXPR && (s->kind == 2002 || s->kind == 2004);
}

// A handle on a symbol's own descriptor with a buffer of its value size.
ZvxValueId* handleOnDesc(ZvxObj* sym, ZvxValueDesc* vd)
{
    // Returns null without recording an error, which is why callers fall back to a code of their
    // own when zvxLastErrorCode() is 0.
    if (!vd || !vd->td)
        return nullptr;
    auto* vid = static_cast<ZvxValueId*>(zvxAlloc(sizeof(ZvxValueId)));
    const int size = zvxTdValueSize(vd->td);
    void* buffer = size > 0 ? zvxAlloc(static_cast<size_t>(size)) : nullptr;
    // A value size of 0 leaves the buffer null on purpose, so a null buffer counts as a failure
    // only when bytes were asked for.
    if (!vid || (size > 0 && !buffer)) {
        zvxFree(vid);
        zvxFree(buffer);
        zvxReportError(10, "Memory allocation of %d bytes failed", size);
        return nullptr;
    }
    std::memset(vid, 0, sizeof *vid);
    if (buffer)
        std::memset(buffer, 0, static_cast<size_t>(size));
    vid->symbol = sym;
    vid->valueDesc = vd;
    // The handle keeps its own reference on the descriptor, which it shares with the symbol.
    ObjValueDescRetain(vd);
    vid->buffer = buffer;
    // Set on this separately allocated handle but left 0 by watchHandle, whose memory belongs to
    // the pack's pool. Keep that difference when changing either.
    vid->flags = 1;
    vid->lastTime = -1;
    vid->pendingSlots = 1;
    return vid;
}

// The value handle an input reads through: logged signals get the reader's own handle,
// virtual signals and functions one on their descriptor.
ZvxValueId* inputHandle(ZvxObj* sym)
{
    if (isVirtualExprSym(sym))
        return zvxVirtualValueId(nullptr, sym);
    // Tested before ObjIsVirtual, so a delayed signal goes to zvxValueCreate even if it also
    // counts as virtual.
    if (zvxDelayedSignalOriginal(sym, nullptr))
        return zvxValueCreate(sym);
    if (ObjIsVirtual(sym))
        return handleOnDesc(sym, ObjGetValueDesc(sym));
    return zvxValueCreate(sym);
}

// Follows a delayed signal back to the signal it was made from, at most 64 steps, and judges the
// symbol it ends on. A plain signal needs logged data; a virtual one needs a descriptor whose
// first slot has a nonzero channel number. A link that resolves to nothing counts as not logged.
bool inputLogged(ZvxObj* sym)
{
    for (int depth = 0; depth < 64; ++depth) {
        ZvxObj* orig = zvxDelayedSignalOriginal(sym, nullptr);
        if (!orig)
            break;
        sym = ObjResolveLink(orig);
        if (!sym)
            return false;
    }
    if (!ObjIsVirtual(sym))
        return ObjHasLoggedData(sym);
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    return vd && vd->an && vd->slots > 0 && vd->an[0] != 0;
}

// The record a watched input's delayed callback writes its change time into.
struct WatchRecord {
    ZvxPackId* pack;
    int64_t* eventTime;
    int32_t* eventDelta;
    uint32_t* refFlags;
};

// Stores the pack's current time and delta through the record's pointers and sets bit 0x40 in the
// input's flags, leaving the other bits alone. It returns ZVX_CONTINUE_SCAN on both paths, so a
// watch does not end a scan.
int watchFn(void* data, int reason)
{
    auto* w = static_cast<WatchRecord*>(data);
    // A value that starts at the instant counts as a change, as an event does.
    if (reason != ZVX_EVENT && reason != ZVX_STARTLOG)
        return ZVX_CONTINUE_SCAN;
    int64_t t = 0;
    int d = 0;
    zvxPackGetTime(w->pack, &t);
    zvxPackGetDelta(w->pack, &d);
    *w->eventTime = t;
    *w->eventDelta = d;
    *w->refFlags |= 0x40;
    return ZVX_CONTINUE_SCAN;
}

// A handle in the pack's memory (freed with the pack) on the symbol's descriptor.
ZvxValueId* watchHandle(ZvxPackId* pack, ZvxObj* sym)
{
    // Fails silently like handleOnDesc; addInputCBs turns the null into error 10. No reference is
    // taken on the descriptor, because pool memory is dropped in one go with no release for each
    // handle.
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    if (!vd || !vd->td)
        return nullptr;
    const int size = zvxTdValueSize(vd->td);
    auto* vid = static_cast<ZvxValueId*>(PoolAlloc(pack->pool, sizeof(ZvxValueId)));
    void* buffer = size > 0 ? PoolAlloc(pack->pool, static_cast<size_t>(size)) : nullptr;
    // Nothing is freed here when one of the two allocations fails: what was obtained stays in the
    // pool and goes with the pack.
    if (!vid || (size > 0 && !buffer))
        return nullptr;
    std::memset(vid, 0, sizeof *vid);
    if (buffer)
        std::memset(buffer, 0, static_cast<size_t>(size));
    vid->symbol = sym;
    vid->valueDesc = vd;
    vid->buffer = buffer;
    vid->lastTime = -1;
    vid->pendingSlots = vd->slots;
    return vid;
}

// A constant has no input that could change, so the callback is put on the single wave of its
// source, which is built on first need. The handle must come from the caller.
int addConstCB(ZvxPackId* pack, void* expr, ZvxValueId* vid, int request, ZvxVirtEventFn fn, void* data,
               ZvxCallback** cb, int64_t delay)
{
    ConstSource* src = findSource(expr);
    if (!src) {
        // zvxConstSource returns only a code, so the source has to be looked up again once it is
        // made.
        if (zvxConstSource(expr, nullptr) != 0 || !(src = findSource(expr)))
            return zvxReportError(33, "Unable to create constant source channel");
    }
    if (!vid)
        return zvxReportError(3, "zvxAddVirtualEventCB: NULL argument: valueId");
    if (vid->buffer && !src->bytes.empty() && vid->valueDesc && vid->valueDesc->td) {
        // Copies the smaller of the two sizes, because the source holds at least 8 bytes whatever
        // its type. A 4-byte integer gives n = 4 against 8 stored bytes, so 4 are copied and the
        // buffer is not overrun.
        const size_t n = static_cast<size_t>(zvxTdValueSize(vid->valueDesc->td));
        std::memcpy(vid->buffer, src->bytes.data(), n < src->bytes.size() ? n : src->bytes.size());
    }
    return zvxAppendDelayedWaveEventCB(pack, src->wave, vid, request, fn, data, cb, delay);
}

// Registers callbacks on every input of expr (nested virtual functions expanded with the
// summed delay).
int addInputCBs(ZvxPackId* pack, void* expr, int request, ZvxVirtEventFn fn, void* data, ZvxCallback** cb,
                int64_t delay, int depth)
{
    // The top call passes depth 0, so levels 0 to 64 are walked. Functions that refer to each
    // other in a circle end here with error 14 instead of exhausting the stack.
    if (depth > 64)
        return zvxReportError(14, "Corrupted virtual function input list");
    ZvxExprInputView in{};
    for (int i = 0; zvxVirtExprInput(expr, i, &in); ++i) {
        // The handle and the flags are pointers into the expression's own input record; both are
        // written below, so neither may be null.
        if (!in.symbol || !in.valueHandle || !in.refFlags)
            return zvxReportError(14, "Corrupted virtual function input list");
        ZvxObj* sym = ObjResolveLink(in.symbol);
        // The input's delay shows its changes later; the engine's offset moves them
        // earlier, so the delays of nested inputs add up as a falling offset.
        const int64_t total = delay - in.delay;
        // The handle is made once and stays in the expression, so a later registration reuses it.
        // Logging is checked first so that an unlogged input leaves no handle behind. A nested
        // function is exempt, since it is judged through its own inputs.
        if (!*in.valueHandle) {
            if (!isVirtualExprSym(sym) && !inputLogged(sym))
                return zvxReportError(32, "Expression input symbol %s is not logged", ObjGetPath(sym, 1));
            *in.valueHandle = inputHandle(sym);
            // inputHandle can return null without recording an error; 14 then keeps the failure
            // from being returned as 0, which means success.
            if (!*in.valueHandle)
                return zvxLastErrorCode() ? zvxLastErrorCode() : 14;
            *in.refFlags &= ~0x400u;  // the expression owns the handle from here
        }
        if (isVirtualExprSym(sym)) {
            void* inner = zvxVirtExpr(sym);
            ZvxExprView v{};
            if (!zvxVirtExprView(inner, &v))
                return zvxReportError(14, "Corrupted virtual function input list");
            // A nested constant is served by its source; any other nested function is replaced by
            // its inputs. Starting from delay 0, a function behind an input delay of 5 is entered
            // with -5, and its own input with delay 3 is registered at -8.
            const int rc = v.kind == 1
                               ? addConstCB(pack, inner, *in.valueHandle, request, fn, data, cb, total)
                               : addInputCBs(pack, inner, request, fn, data, cb, total, depth + 1);
            // The first failure ends the walk; callbacks registered for earlier inputs stay in the
            // pack.
            if (rc != 0)
                return rc;
            continue;
        }
        // Not covered by the check above, which runs only while the input has no handle. An input
        // whose handle already exists is tested here.
        if (!inputLogged(sym))
            return zvxReportError(32, "Expression input symbol %s is not logged", ObjGetPath(sym, 1));
        int rc = zvxAppendDelayedSignalEventCB(pack, sym, *in.valueHandle, request, fn, data, cb, total);
        if (rc != 0)
            return rc;
        // Bit 0x10 in the flags asks for the time of the input's last change. watchFn answers with
        // the time, the delta and bit 0x40.
        if (*in.refFlags & 0x10) {
            // The watch reads through a handle of its own: two triggers on one buffer would
            // see one change only (the first takes it).
            auto* w = static_cast<WatchRecord*>(PoolAlloc(pack->pool, sizeof(WatchRecord)));
            ZvxValueId* own = watchHandle(pack, sym);
            if (!w || !own)
                return zvxReportError(10, "Memory allocation failed for an input watch");
            *w = WatchRecord{pack, in.eventTime, in.eventDelta, in.refFlags};
            // Registered as immediate whatever request the caller made, and with the same total as
            // the main callback, so both see the input under one offset.
            rc = zvxAddDelayedSignalEventCB(pack, sym, own, ZVX_REQUEST_IMMEDIATE, watchFn, w, total);
            if (rc != 0)
                return rc;
        }
    }
    return 0;
}

// Tells whether a based literal such as 0x1F can be given a width for this type. An array
// qualifies only if its element type is known and not composite.
bool vectorLike(const type_desc* td)
{
    if (!td)
        return false;
    if (td->kind == TD_REG || td->kind == TD_NET || td->kind == TD_BIT || td->kind == TD_VL_SPARSE_ARRAY)
        return true;
    if (td->kind == TD_ARRAY) {
        const type_desc* e = td_element_type(td);
        return e && !td_is_composite(e);
    }
    return false;
}

// Falls back to the type's width when the element count is not positive. The type must not be
// null; zvxValueIdFromText makes sure of that by asking vectorLike first.
int64_t vectorWidth(const type_desc* td)
{
    const int64_t n = td_vector_element_count(td);
    return n > 0 ? n : static_cast<int64_t>(td->width);
}

}  // namespace

// ---- Value handles ---------------------------------------------------------------------------

ZvxValueId* zvxVirtualValueId(ZvxPackId*, ZvxObj* sym)
{
    sym = ObjResolveLink(sym);
    if (!isVirtualExprSym(sym)) {
        zvxReportError(21, "Signal %s is not a valid virtual function",
                       sym && sym->name ? sym->name : "<unnamed>");
        return nullptr;
    }
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    if (!vd || !vd->td) {
        ZvxExprView v{};
        if (!zvxVirtExprView(zvxVirtExpr(sym), &v) || !v.resultType) {
            zvxReportError(21, "Signal %s is not a valid virtual function",
                           sym->name ? sym->name : "<unnamed>");
            return nullptr;
        }
        // The result type is known only from the expression here, so it is stored in the symbol's
        // descriptor and later calls find it there. An existing descriptor without a type is
        // completed, not replaced.
        auto* obj = static_cast<ZvxValueObj*>(sym);
        if (!obj->valueDesc)
            obj->valueDesc = ObjValueDescCreate();
        if (!obj->valueDesc)
            return nullptr;
        obj->valueDesc->td = v.resultType;
        vd = obj->valueDesc;
    }
    ZvxValueId* vid = handleOnDesc(sym, vd);
    if (vid && ObjIsConstVirtualFunction(sym)) {
        // Uses a source only if there already is one and does not build it. Without a source, the
        // handle keeps its zeroed buffer and its pendingSlots of 1, and addConstCB fills the
        // buffer at registration.
        if (ConstSource* src = findSource(zvxVirtExpr(sym))) {
            const size_t n = static_cast<size_t>(zvxTdValueSize(vd->td));
            std::memcpy(vid->buffer, src->bytes.data(), n < src->bytes.size() ? n : src->bytes.size());
            // Goes with a buffer that already holds its value, as in zvxValueIdFromText.
            vid->pendingSlots = 0;
        }
    }
    return vid;
}

ZvxValueId* zvxExprValueId(ZvxPackId*, void* expr)
{
    ZvxExprView v{};
    if (!zvxVirtExprView(expr, &v)) {
        zvxReportError(3, "zvxExprValueId: NULL argument: expr");
        return nullptr;
    }
    // Kind 1 is a constant and gets a typed handle filled from its source, kinds 2 and 3 read a
    // symbol directly, and the rest get an empty handle of the result type to receive a computed
    // value.
    switch (v.kind) {
    case 1: {
        // On failure zvxConstSource has already recorded the error, so null is enough.
        if (!findSource(expr) && zvxConstSource(expr, nullptr) != 0)
            return nullptr;
        ZvxValueId* vid = zvxValueTypedCreate(v.resultType);
        ConstSource* src = findSource(expr);
        if (vid && src && vid->buffer) {
            const size_t n = static_cast<size_t>(zvxTdValueSize(v.resultType));
            std::memcpy(vid->buffer, src->bytes.data(), n < src->bytes.size() ? n : src->bytes.size());
        }
        return vid;
    }
    case 2:
    case 3: return v.symbol ? inputHandle(ObjResolveLink(v.symbol)) : nullptr;
    default: return zvxValueTypedCreate(v.resultType);
    }
}

int zvxVirtualEval(ZvxObj* sym, int64_t time, int32_t delta, int, ZvxValueId* value)
{
    ZvxObj* s = ObjResolveLink(sym);
    if (!isVirtualExprSym(s) || !zvxVirtExpr(s))
        return zvxReportError(21, "Signal %s is not a valid virtual function",
                              s && s->name ? s->name : "<unnamed>");
    ZvxVirtualExprSeams* seams = zvxVirtualExprSeams();
    // The evaluator is a function pointer that may be unset; error 14 then replaces a call through
    // null.
    if (!seams->evalExpr)
        return zvxReportError(14, "zvxVirtualEval: waveform expressions are not available");
    // The evaluator takes the time as two 32-bit halves. Time 0x100000002 is passed as low 2 and
    // high 1. Converting to unsigned first makes the shift well defined for negative times: -1
    // becomes 0xFFFFFFFF twice.
    const auto t = static_cast<uint64_t>(time);
    return seams->evalExpr(zvxVirtExpr(s), static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32), delta,
                           value);
}

// ---- Callbacks ------------------------------------------------------------------------------------

int zvxAddExprCB(ZvxPackId* pack, void* expr, ZvxValueId** slot, int request, ZvxVirtEventFn fn, void* data,
                 int64_t delay)
{
    if (!pack)
        return zvxReportError(3, "zvxAddExprCB: NULL argument: pack");
    ZvxExprView v{};
    if (!zvxVirtExprView(expr, &v))
        return zvxReportError(3, "zvxAddExprCB: NULL argument: expr");
    // With this request the function is dropped even if the caller passed one, so nothing further
    // down can call it.
    if (request == ZVX_REQUEST_NONE)
        fn = nullptr;
    // Starts null and is passed by address to each append call of this registration, so all inputs
    // of one expression share the same callback variable.
    ZvxCallback* cb = nullptr;
    switch (v.kind) {
    case 1: {
        ZvxValueId* vid = slot ? *slot : nullptr;
        if (!vid)
            vid = zvxExprValueId(pack, expr);
        if (!vid)
            return zvxLastErrorCode() ? zvxLastErrorCode() : 14;
        // Stored before the registration, so the caller still holds the handle if addConstCB
        // fails.
        if (slot)
            *slot = vid;
        return addConstCB(pack, expr, vid, request, fn, data, &cb, delay);
    }
    case 2:
    case 3: {
        ZvxObj* sym = ObjResolveLink(v.symbol);
        // The slot is passed on as it is and not filled. If the symbol is a constant function, the
        // slot must already hold a handle, or the call returns code 3.
        if (isVirtualExprSym(sym))
            return zvxAddVirtualDelayedEventCB(pack, sym, slot ? *slot : nullptr, request, fn, data, delay);
        ZvxValueId* vid = slot ? *slot : nullptr;
        if (!vid)
            vid = inputHandle(sym);
        if (!vid)
            return zvxLastErrorCode() ? zvxLastErrorCode() : 21;
        if (slot)
            *slot = vid;
        return zvxAppendDelayedSignalEventCB(pack, sym, vid, request, fn, data, &cb, delay);
    }
    default: {
        // The inputs are registered before the result handle is made, so a failed registration
        // leaves the slot untouched.
        const int rc = addInputCBs(pack, expr, request, fn, data, &cb, delay, 0);
        if (rc != 0)
            return rc;
        if (slot && !*slot)
            *slot = zvxExprValueId(pack, expr);
        return 0;
    }
    }
}

int zvxAddExprEventCB(ZvxPackId* pack, void* expr, ZvxValueId** slot, int request, ZvxVirtEventFn fn,
                      void* data)
{
    return zvxAddExprCB(pack, expr, slot, request, fn, data, 0);
}

int zvxAddVirtualDelayedEventCB(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, int request,
                                ZvxVirtEventFn fn, void* data, int64_t delay)
{
    if (!pack)
        return zvxReportError(3, "zvxAddVirtualEventCB: NULL argument: pack");
    ZvxObj* sym = ObjResolveLink(symbol);
    if (!sym || (sym->kind != 2002 && sym->kind != 2004))
        return zvxReportError(21, "Signal \"%s\" is not a virtual function",
                              sym && sym->name ? sym->name : "");
    void* expr = zvxVirtExpr(sym);
    // The check above catches symbols of another kind; this one catches a symbol of the right kind
    // that has the wrong class or no expression, hence the different message.
    if (sym->cls != ZVX_CLASS_VIRTUAL_EXPR || !expr)
        return zvxReportError(21, "Signal \"%s\" is not a valid virtual function.",
                              sym->name ? sym->name : "");
    if (request == ZVX_REQUEST_NONE)
        fn = nullptr;
    ZvxCallback* cb = nullptr;
    ZvxExprView v{};
    if (!zvxVirtExprView(expr, &v))
        return zvxReportError(21, "Signal \"%s\" is not a valid virtual function.",
                              sym->name ? sym->name : "");
    // Only a constant needs valueId, because its bytes are copied into it. For other expressions
    // the argument is not used: their inputs are read through handles of their own.
    if (v.kind == 1) {
        ZvxValueId* vid = valueId ? valueId : nullptr;
        if (!vid)
            return zvxReportError(3, "zvxAddVirtualEventCB: NULL argument: valueId");
        return addConstCB(pack, expr, vid, request, fn, data, &cb, delay);
    }
    return addInputCBs(pack, expr, request, fn, data, &cb, delay, 0);
}

int zvxAddVirtualEventCB(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, int request, ZvxVirtEventFn fn,
                         void* data)
{
    return zvxAddVirtualDelayedEventCB(pack, symbol, valueId, request, fn, data, 0);
}

// ---- Constant sources --------------------------------------------------------------------------------

int zvxConstSource(void* expr, ZvxValueDesc* valueDesc)
{
    ZvxExprView v{};
    if (!zvxVirtExprView(expr, &v) || v.kind != 1 || !v.resultType)
        return zvxReportError(33, "Unable to create constant source channel");
    // Asking again for the same expression is cheap and succeeds; only the caller's descriptor
    // still gets its type.
    if (findSource(expr)) {
        if (valueDesc)
            valueDesc->td = v.resultType;
        return 0;
    }
    ZvxVirtualExprSeams* seams = zvxVirtualExprSeams();
    // ConstSource has no destructor that releases its stream and file, so until it is stored at
    // the end, each failing path has to destroy by hand what exists by then.
    auto src = std::make_unique<ConstSource>();
    src->expr = expr;
    const int size = zvxTdValueSize(v.resultType);
    // At least 8 zeroed bytes, because the real and time cases below read 8. A 1-byte type gets 8
    // bytes, a 16-byte one gets 16.
    src->bytes.assign(static_cast<size_t>(size > 8 ? size : 8), 0);
    if (!seams->constValue || !seams->constValue(expr, src->bytes.data()))
        return zvxReportError(33, "Unable to create constant source channel");
    src->file = zvxiFileCreate("constant", 3);
    if (!src->file)
        return zvxReportError(33, "Unable to create constant source channel");
    src->file->path = zvxStrdup("const");
    zvxiChannelDeclare(src->file, 1, 3, 1, 0, 0, -1);
    src->stream = zvxiStreamCreate();
    src->wave = src->stream ? zvxiStreamAddWave(src->stream, v.resultType) : nullptr;
    if (!src->wave) {
        if (src->stream)
            zvxiStreamDestroy(src->stream);
        zvxiFileDestroy(src->file);
        return zvxReportError(33, "Unable to create constant source channel");
    }
    const type_desc* td = v.resultType;
    int rc = 0;
    // The append call has to match how the type's value is held. Each case adds a single event at
    // time 0, delta 0, so the constant has its value from the start.
    switch (td->kind) {
    case TD_FLOAT:
    case TD_REAL: {
        double d = 0;
        // A 4-byte value has to be read as float and then widened; reading 8 bytes would mix in
        // the zero padding behind it.
        if (td->size == 4) {
            float f;
            std::memcpy(&f, src->bytes.data(), 4);
            d = f;
        } else {
            std::memcpy(&d, src->bytes.data(), 8);
        }
        rc = zvxiWaveAppendReal(src->wave, 0, 0, d, 0, nullptr);
        break;
    }
    case TD_TIME: {
        int64_t t;
        std::memcpy(&t, src->bytes.data(), 8);
        rc = zvxiWaveAppendInt(src->wave, 0, 0, t, 0, nullptr);
        break;
    }
    case TD_ENUM:
    case TD_INTEGER:
    case TD_SCALAR:
    case TD_PHYS: {
        // Zeroed first, since a type smaller than 4 bytes fills only part of it. A size of 0 or
        // less is read as 1 byte.
        int32_t w = 0;
        std::memcpy(&w, src->bytes.data(),
                    td->size >= 4 ? 4 : static_cast<size_t>(td->size > 0 ? td->size : 1));
        // A 1-byte value is sign-extended: on a little-endian machine the byte 0xFF gives w = 255,
        // and the cast turns it into -1.
        rc = zvxiWaveAppendInt(src->wave, 0, 0, td->size == 1 ? static_cast<int8_t>(w) : w, 0, nullptr);
        break;
    }
    // Passes the address of the stored bytes, so the source must live as long as its wave.
    default: rc = zvxiWaveAppendPointerHint(src->wave, 0, 0, src->bytes.data(), 0, nullptr, nullptr); break;
    }
    if (rc != 0) {
        zvxiStreamDestroy(src->stream);
        zvxiFileDestroy(src->file);
        return zvxReportError(33, "Unable to create constant source channel");
    }
    if (valueDesc)
        valueDesc->td = v.resultType;
    // Counted only when a source is really made, so it rises in step with the list.
    ++vs().sharedRefs;
    vs().sources.push_back(std::move(src));
    return 0;
}

void zvxVirtualValueStateReset()
{
    // Streams and files are destroyed by hand before the list is cleared, so each wave goes before
    // the bytes it was given. Pointers obtained from findSource are invalid afterwards.
    for (auto& s : vs().sources) {
        if (s->stream)
            zvxiStreamDestroy(s->stream);
        if (s->file)
            zvxiFileDestroy(s->file);
    }
    vs().sources.clear();
    vs().sharedRefs = 0;
}

// ---- Values from text -----------------------------------------------------------------------------------

ZvxValueId* zvxValueIdFromText(ZvxPackId*, type_desc* type, const char* text)
{
    if (!text) {
        zvxReportError(3, "zvxValueIdFromText: NULL argument: valueString");
        return nullptr;
    }
    if (!type) {
        zvxReportError(3, "zvxValueIdFromText: NULL argument: td");
        return nullptr;
    }
    std::string scan = text;
    // Rewrites a prefixed number as a sized literal. For a vector of width 8, "0x1F" becomes
    // "8'h1F"; "0b101" at width 4 becomes "4'b101". text[1] is tested first because strchr also
    // finds the terminating zero, so a plain "0" would otherwise match.
    if (text[0] == '0' && text[1] && std::strchr("xXoObB", text[1]) && vectorLike(type)) {
        const char base = static_cast<char>(std::tolower(static_cast<unsigned char>(text[1])));
        scan = std::to_string(vectorWidth(type)) + "'" + (base == 'x' ? 'h' : base) + std::string(text + 2);
    }
    // Points into scan, which therefore must stay unchanged until parsing is over.
    const char* cursor = scan.c_str();
    void* value = strtoval(&cursor, type);
    // Spaces after the value are accepted; anything else left over rejects the whole text, and the
    // message quotes what the caller wrote, not the rewritten form.
    while (value && *cursor && std::isspace(static_cast<unsigned char>(*cursor)))
        ++cursor;
    if (!value || *cursor) {
        zvxFree(value);
        zvxReportError(24, "Error scanning string value: \"%s\"", text);
        return nullptr;
    }
    ZvxValueId* vid = zvxValueTypedCreate(type);
    if (!vid) {
        zvxFree(value);
        return nullptr;
    }
    const int size = zvxTdValueSize(type);
    // The parsed value is an allocation of its own, so it is copied into the handle's buffer and
    // freed below.
    if (size > 0 && vid->buffer)
        std::memcpy(vid->buffer, value, static_cast<size_t>(size));
    vid->pendingSlots = 0;
    zvxFree(value);
    return vid;
}
