// Navigation through recorded transaction streams, watches on their fibers and the state
// text of a stream at a time.
#include "txn/tr_streams.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "txn/tr_values.h"
#include "types/tr_debug.h"
#include "types/tr_list.h"
#include "types/type_desc.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_meta_links.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/reader/zvx_value_text.h"

namespace {

// Finds fibers and attributes around recorded transaction symbols, puts event watches on their
// state signals and renders a stream's value text at one instant. trFiberOf moves down from
// streams and up from other typed symbols to a fiber, whose children are then searched by name.
// trPackHandle files each new handle under its pack so that trPackHandlesRelease can free them
// together. trStreamStateText makes the symbol's own handle first, then the tag watches, reads one
// instant and lets stateCallback decide the text. The globals are unguarded, so calls must not
// overlap.
TrList* g_fibers = nullptr;
ZvxCallback* g_flagWord = nullptr;
ZvxPackId* g_statePack = nullptr;
std::string g_stateText;
// Handles per pack in creation order. trStreamStateText depends on that order: entry 0 is the
// symbol's own handle, the rest are tag states.
std::map<ZvxPackId*, std::vector<ZvxValueId*>> g_handles;

int kindOf(ZvxObj* sym)
{
    const type_desc* t = sym ? ObjGetTypeDesc(sym) : nullptr;
    return t ? t->kind : -1;
}

ZvxObj* firstChild(ZvxObj* sym)
{
    ZvxObj* c = sym ? ObjFirstChild(sym) : nullptr;
    return c == ZVX_UNEXPANDED ? nullptr : c;
}

const char* nameOf(const ZvxObj* sym)
{
    const char* n = ObjGetName(sym);
    return n ? n : "<NULL>";
}

void addFiberRun(ZvxObj* stream)
{
    for (ZvxObj* f = trFiberOf(stream); f && f != ZVX_UNEXPANDED; f = f->next)
        trListAppend(g_fibers, f, nullptr, __FILE__, __LINE__);
}

// Flattens nested arrays depth first in child order: 2 streams with 3 fibers each put 6 fibers on
// the list. Below 64 nested levels a branch is silently left out.
void addStreamArray(ZvxObj* array, int depth)
{
    if (depth > 64)
        return;
    for (ZvxObj* c = firstChild(array); c; c = c->next) {
        const int k = kindOf(c);
        if (k == TD_TR_STREAM)
            addFiberRun(c);
        else if (k == TD_TR_STREAM_ARRAY)
            addStreamArray(c, depth + 1);
    }
}

// Descends through attributes, nested fibers and streams and puts the callback on each TD_TR_STATE
// signal it meets. Unlike the list builders it reports too much depth, or a symbol kind other than
// 1605, as an error. The first error ends the whole descent, and watches registered before it are
// not undone here.
int watchFiberTree(ZvxPackId* pack, ZvxObj* sym, TrEventFn fn, void* user, int request, ZvxCallback** flag,
                   int depth)
{
    if (!sym || sym->kind != 1605 || depth > 64)
        return 1;
    for (ZvxObj* c = firstChild(sym); c; c = c->next) {
        const int k = kindOf(c);
        int r = 0;
        if (k == TD_TR_STATE) {
            ZvxValueId* h = trPackHandle(pack, c);
            r = h ? zvxAppendSignalEventCB(pack, c, h, request, fn, user, flag) : 1;
        } else if (k == TD_TR_ATTR || k == TD_TR_ATTR_PRV || k == TD_TR_FIBER || k == TD_TR_STREAM ||
                   k == TD_TR_STREAM_ARRAY) {
            r = watchFiberTree(pack, c, fn, user, request, flag, depth + 1);
        }
        if (r)
            return r;
    }
    return 0;
}

int watchFiber(ZvxPackId* pack, ZvxObj* fiber, TrEventFn fn, void* user, int mode, ZvxCallback** flag,
               int request)
{
    if (!fiber)
        return 1;
    // Mode 1 needs the private attribute "tag" and its "state" child; if either is missing, h
    // stays NULL and the result is 1.
    if (mode == 1) {
        ZvxObj* state = trFiberTagState(fiber);
        ZvxValueId* h = state ? trPackHandle(pack, state) : nullptr;
        return h ? zvxAddSignalEventCB(pack, state, h, request, fn, user) : 1;
    }
    if (mode == 3)
        return watchFiberTree(pack, fiber, fn, user, request, flag, 0);
    return 1;
}

struct StateContext {
    ZvxPackId* pack;
    ZvxValueId* handle;
    ZvxObj* sym;
    int64_t time;
    int32_t delta;
    int radix;
    int flags;
    std::string result;
    std::vector<ZvxValueId*> tags;  // the watched fibers' tag states
    // Set at the first end notice, so that end notices from further watched fibers leave the
    // result alone.
    bool decided;
    // Counts of slots without a value, as they stood at the last notice before the end
    // notices (which count every slot out again).
    std::vector<int32_t> tagPending;
    // Starts at 1, so a read that ends without a start or event notice counts the value as
    // incomplete.
    int32_t pending;
};

// The state at the asked instant, once every watched value stands there: the symbol's
// value text while one of its fibers' tags reads active (state byte 0) and the value is
// whole, else "<Inactive>".
void decideState(StateContext* c)
{
    bool active = false;
    for (size_t i = 0; i < c->tags.size() && i < c->tagPending.size(); ++i) {
        const ZvxValueId* t = c->tags[i];
        if (t && t->buffer && c->tagPending[i] <= 0 && static_cast<const unsigned char*>(t->buffer)[0] == 0)
            active = true;
    }
    if (!active || c->pending > 0) {
        c->result = "<Inactive>";
        return;
    }
    const char* text =
        zvxiValueToString(c->handle, static_cast<uint32_t>(c->radix), static_cast<uint32_t>(c->flags));
    c->result = text ? text : "";
}

int stateCallback(void* data, int reason)
{
    auto* c = static_cast<StateContext*>(data);
    // The read covers the asked instant alone: its first end notice comes once every
    // change of the instant is in the buffers, and decides.
    if (reason == ZVX_STARTLOG || reason == ZVX_EVENT) {
        // Rebuilt at each notice to match the newest buffers; a missing handle is entered as 1,
        // which decideState takes as not whole.
        c->tagPending.clear();
        for (const ZvxValueId* t : c->tags)
            c->tagPending.push_back(t ? t->pendingSlots : 1);
        c->pending = c->handle->pendingSlots;
        return ZVX_CONTINUE_SCAN;
    }
    if (reason != ZVX_ENDLOG)
        return ZVX_CONTINUE_SCAN;
    if (!c->decided)
        decideState(c);
    c->decided = true;
    return ZVX_STOP_SCAN;
}

}  // namespace

extern "C" {

ZvxObj* trFiberOf(ZvxObj* sym)
{
    // The direction can flip: a stream whose first child is an attribute sends the walk down and
    // straight back up. The guard ends such a loop with NULL after 4096 steps.
    for (int guard = 0; sym && sym != ZVX_UNEXPANDED && guard < 4096; ++guard) {
        const type_desc* t = ObjGetTypeDesc(sym);
        if (!t)
            return nullptr;
        if (t->kind == TD_TR_FIBER)
            return sym;
        sym = t->kind == TD_TR_STREAM || t->kind == TD_TR_STREAM_ARRAY ? firstChild(sym) : sym->parent;
    }
    return nullptr;
}

ZvxObj* trFindAttr(ZvxObj* fiber, const char* name, int isPrivate)
{
    if (!name)
        return nullptr;
    const int want = isPrivate ? TD_TR_ATTR_PRV : TD_TR_ATTR;
    for (ZvxObj* c = firstChild(fiber); c; c = c->next) {
        if (kindOf(c) != want)
            continue;
        const char* n = nameOf(c);
        // A child "_addr" answers to both "_addr" and "addr". Between two candidates child order
        // decides, not the closer match. The n[0] test keeps n + 1 inside an empty string.
        if (std::strcmp(n, name) == 0 || (n[0] && std::strcmp(n + 1, name) == 0))
            return c;
    }
    return nullptr;
}

ZvxObj* trFiberTag(ZvxObj* fiber)
{
    for (ZvxObj* c = firstChild(fiber); c; c = c->next)
        if (kindOf(c) == TD_TR_ATTR_PRV && std::strcmp(nameOf(c), "tag") == 0)
            return c;
    return nullptr;
}

ZvxObj* trFindChild(ZvxObj* sym, const char* name)
{
    if (!name)
        return nullptr;
    for (ZvxObj* c = firstChild(sym); c; c = c->next)
        if (ObjGetTypeDesc(c) && std::strcmp(nameOf(c), name) == 0)
            return c;
    return nullptr;
}

ZvxObj* trAttrValue(ZvxObj* attribute) { return trFindChild(attribute, "value"); }
ZvxObj* trAttrState(ZvxObj* attribute) { return trFindChild(attribute, "state"); }
ZvxObj* trFiberTagState(ZvxObj* fiber) { return trAttrState(trFiberTag(fiber)); }

// The walk consumes its list. For fibers A and B, the call with the symbol returns A and the next
// calls with NULL return B, then NULL. Starting a walk discards what is left of the previous one,
// so walks cannot be nested.
ZvxObj* trFiberWalk(ZvxObj* sym)
{
    if (sym) {
        trListDestroy(g_fibers);
        g_fibers = trListCreate(0, nullptr, nullptr, __FILE__, __LINE__);
        if (!g_fibers)
            return nullptr;
        const int k = kindOf(sym);
        if (k == TD_TR_STREAM_ARRAY) {
            addStreamArray(sym, 0);
        } else if (k == TD_TR_STREAM) {
            addFiberRun(sym);
        } else if (ZvxObj* f = trFiberOf(sym)) {
            trListAppend(g_fibers, f, nullptr, __FILE__, __LINE__);
        }
    }
    return static_cast<ZvxObj*>(trListPopFront(g_fibers));
}

int32_t trAttrArchiveNumber(ZvxObj* sym, const char* name, int isPrivate)
{
    ZvxObj* value = trAttrValue(trFindAttr(trFiberOf(sym), name, isPrivate));
    ZvxValueDesc* vd = value ? ObjGetValueDesc(value) : nullptr;
    if (!vd || !vd->an || vd->slots < 1)
        return -1;
    return static_cast<int32_t>(vd->an[0]);
}

int32_t trAncestorArchiveOfKind(ZvxObj* sym, int kind)
{
    for (ZvxObj* s = sym; s && (s->cls & ZVX_CLASSES_PORT); s = s->parent) {
        ZvxValueDesc* vd = ObjGetValueDesc(s);
        // The nearest match ends the search even without archive numbers; the answer is then 0 and
        // outer symbols are not tried.
        if (vd && vd->td && vd->td->kind == kind)
            return vd->an && vd->slots > 0 ? static_cast<int32_t>(vd->an[0]) : 0;
    }
    return 0;
}

int trHasLinkedAncestor(ZvxObj* sym)
{
    tr_dbg_indent_push();
    int found = 0;
    for (ZvxObj* s = sym; s && (s->cls & ZVX_CLASSES_PORT);) {
        if (s->extraFlags & ZVX_XOBJ_LINK_SOURCE) {
            found = 1;
            break;
        }
        ZvxObj* p = s->parent;
        if (!p || !(p->cls & ZVX_CLASSES_PORT))
            break;
        s = p;
    }
    tr_dbg_indent_pop();
    return found;
}

ZvxValueId* trPackHandle(ZvxPackId* pack, ZvxObj* sym)
{
    ZvxValueId* h = zvxuCreateValueId(pack, sym);
    if (h)
        g_handles[pack].push_back(h);
    return h;
}

void trPackHandlesRelease(ZvxPackId* pack)
{
    auto it = g_handles.find(pack);
    if (it == g_handles.end())
        return;
    for (ZvxValueId* h : it->second)
        zvxValueDestroy(h);
    // Dropping the entry prevents a second release and keeps a later pack at the same address from
    // inheriting freed handles.
    g_handles.erase(it);
}

int trWatchValue(ZvxPackId* pack, ZvxObj* sym, ZvxValueId* handle)
{
    if (!handle || !handle->buffer)
        return 1;
    const type_desc* td =
        handle->valueDesc && handle->valueDesc->td ? handle->valueDesc->td : ObjGetTypeDesc(sym);
    if (!td)
        return 1;
    const int r = zvxAddSignalEventCB(pack, sym, handle, ZVX_REQUEST_NONE, nullptr, nullptr);
    zvxDynValueClear(td, handle->buffer);
    return r;
}

int trWatchStream(ZvxPackId* pack, ZvxObj* sym, ZvxValueId* handle, TrEventFn fn, void* user, int mode)
{
    if (const int r = trWatchValue(pack, sym, handle))
        return r;
    if (mode == 2)
        return trWatchState(pack, sym, fn, user, ZVX_REQUEST_IMMEDIATE);
    g_flagWord = nullptr;
    return trWatchStreams(pack, sym, fn, user, mode, &g_flagWord);
}

// Arrays recurse into their streams, and the first failure stops the rest. A stream type with two
// or more members registers each fiber with ZVX_REQUEST_DELTA. A stream with one member, or a
// symbol inside a fiber, registers the single fiber trFiberOf finds with ZVX_REQUEST_IMMEDIATE.
int trWatchStreams(ZvxPackId* pack, ZvxObj* sym, TrEventFn fn, void* user, int mode, ZvxCallback** flag)
{
    if (!sym)
        return 1;
    const type_desc* t = ObjGetTypeDesc(sym);
    if (t && t->kind == TD_TR_STREAM_ARRAY) {
        for (ZvxObj* c = firstChild(sym); c; c = c->next)
            if (const int r = trWatchStreams(pack, c, fn, user, mode, flag))
                return r;
        return 0;
    }
    if (t && t->kind == TD_TR_STREAM && td_member_count(t) > 1) {
        for (ZvxObj* f = trFiberOf(sym); f; f = f->next)
            if (const int r = watchFiber(pack, f, fn, user, mode, flag, ZVX_REQUEST_DELTA))
                return r;
        return 0;
    }
    return watchFiber(pack, trFiberOf(sym), fn, user, mode, flag, ZVX_REQUEST_IMMEDIATE);
}

int trWatchState(ZvxPackId* pack, ZvxObj* sym, TrEventFn fn, void* user, int request)
{
    ZvxObj* state = trFindChild(sym, "state");
    ZvxValueId* h = state ? trPackHandle(pack, state) : nullptr;
    if (!h)
        return 1;
    return zvxAddSignalEventCB(pack, state, h, request, fn, user);
}

const char* trStreamStateText(ZvxObj* sym, int64_t time, int32_t delta, int radix, int flags)
{
    if (!sym)
        return nullptr;
    if (!g_statePack) {
        zvxTracePackCreate(__FILE__, 15);
        g_statePack = zvxPackCreate();
        if (!g_statePack)
            return nullptr;
    } else {
        // The pack is reset before its handles are freed, because its registrations were made with
        // them; the end of the call keeps the same order.
        zvxPackReset(g_statePack);
        trPackHandlesRelease(g_statePack);
    }
    ZvxValueId* h = trPackHandle(g_statePack, sym);
    if (!h)
        return nullptr;
    // The preset "<Inactive>" is also the answer when a watch fails and the read is skipped.
    StateContext c{g_statePack, h, sym, time, delta, radix, flags, "<Inactive>", {}, false, {}, 1};
    int status = trWatchValue(g_statePack, sym, h);
    if (status == 0) {
        g_flagWord = nullptr;
        status = trWatchStreams(g_statePack, sym, stateCallback, &c, 1, &g_flagWord);
        // Every handle made after the symbol's own is a watched tag state.
        const std::vector<ZvxValueId*>& made = g_handles[g_statePack];
        // The tags must be in place before the read, as stateCallback takes its counts from them.
        // With 3 fibers there are 4 handles, and entries 1 to 3 go here.
        if (made.size() > 1)
            c.tags.assign(made.begin() + 1, made.end());
    }
    if (status == 0)
        zvxReadOverRange64(g_statePack, time, delta, time, delta, nullptr, nullptr, nullptr);
    g_stateText = c.result;
    // The callbacks were registered with the address of c, so the pack is reset before c goes out
    // of scope.
    zvxPackReset(g_statePack);
    trPackHandlesRelease(g_statePack);
    return g_stateText.c_str();
}

void trStreamsReset()
{
    trListDestroy(g_fibers);
    g_fibers = nullptr;
    g_flagWord = nullptr;
    if (g_statePack) {
        zvxPackDestroy(g_statePack);
        trPackHandlesRelease(g_statePack);
        g_statePack = nullptr;
    }
    // Also frees handles recorded for packs that callers have not released yet; those callers must
    // not use them afterwards.
    for (auto& [pack, handles] : g_handles)
        for (ZvxValueId* h : handles)
            zvxValueDestroy(h);
    g_handles.clear();
    g_stateText.clear();
}

}  // extern "C"
