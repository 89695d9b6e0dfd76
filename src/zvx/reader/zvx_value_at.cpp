// Values of symbols at one instant as text (read through a shared pack), the state name of
// an event symbol at the pack's time, and the children of class references and access
// variables, which follow the object their value points to at a time.
#include "zvx/reader/zvx_value_at.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include <tcl.h>

#include "types/type_desc.h"
#include "zvx/format/zvx_assert_state.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_text_cb.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/reader/zvx_value_text.h"

namespace {

// The shared pack of reads at an instant (made on first use, reset before each read).
ZvxPackId* g_atPack = nullptr;

// "Now" is the end of the simulation dataset (a request for its end time and delta, or
// for any delta at its end time).
bool isNow(int64_t time, int32_t delta)
{
    // The simulation dataset is asked for on each call through an optional seam. Without one, no
    // time counts as now.
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    ZvxFile* sim = seams->simDataset ? seams->simDataset() : nullptr;
    if (!sim)
        return false;
    const int64_t end = zvxiFileEndTime(sim);
    // With an end at time 500, delta 3, the requests (500, 3) and (500, 0x7fffffff) are now, while
    // (500, 2) is not.
    return time == end && (delta == sim->endDelta || delta == 0x7fffffff);
}

bool isSimMode(const ZvxObj* sym)
{
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    ZvxFile* sim = seams->simDataset ? seams->simDataset() : nullptr;
    return sim && sym && sym->file == sim;
}

const char* appendText(dstr* out, const char* text)
{
    dstrAppend(out, text);
    // The returned pointer belongs to out, so the caller must not use it after out is changed or
    // freed.
    return dstrValue(out);
}

// A null first text compares as different; the second must not be null.
bool equalsNoCase(const char* a, const char* b) { return a && strcasecmp(a, b) == 0; }

}  // namespace

const char* zvxiValueTextAt(ZvxObj* sym, int64_t time, int32_t delta, uint32_t radix, uint32_t flags,
                            dstr* out)
{
    if (!sym || !out)
        return nullptr;
    // Links are resolved first, so the type, flag and parent tests below all look at the target
    // symbol.
    sym = ObjResolveLink(sym);
    if (!sym)
        return nullptr;
    const type_desc* td = ObjGetTypeDesc(sym);
    // Event types are let through even when their size is zero; other types of size zero are
    // answered here without a read.
    if (td && td->kind != TD_EVENT && zvxTdValueSize(td) == 0) {
        if (td->kind == TD_RECORD)
            return appendText(out, td_member_count(td) ? "NULL Value" : "");
        return appendText(out, "NULL Array");
    }
    if ((sym->flags & ZVX_OBJ_NO_REFS) && !isNow(time, delta))
        return appendText(out, "Logging Unsupported");
    // A constant function is worked out from its expression, so neither the time nor the pack is
    // needed.
    if (ObjIsConstVirtualFunction(sym)) {
        void* expr = static_cast<ZvxVExprObj*>(sym)->expr;
        const char* text = zvxConstExprText(expr, radix, flags);
        return text ? appendText(out, text) : nullptr;
    }
    // The pack outlives the call and is shared by all reads here, so reads must not nest or
    // overlap: an inner one would reset the pack of the outer one.
    if (!g_atPack)
        g_atPack = zvxPackCreate();
    if (!g_atPack)
        return nullptr;
    zvxPackReset(g_atPack);
    // Inside a dynamic array or queue the outermost such container is read and the
    // symbol located in its value.
    ZvxObj* read = sym;
    // The walk goes on to the root and each match replaces the one before, so the outermost
    // container wins. For an element of a dynamic array that itself lies in a queue, read moves
    // from the array to the queue.
    for (ZvxObj* p = sym->parent; p; p = p->parent) {
        const type_desc* pt = ObjIsValueSymbol(p) ? ObjGetTypeDesc(p) : nullptr;
        if (pt && td_is_queue_or_dynamic_array(pt))
            read = p;
    }
    ZvxValueId* vid = zvxuCreateValueId(g_atPack, read);
    if (!vid)
        return nullptr;
    ZvxTextRecord* rec = zvxTextRecordCreate(g_atPack, vid, read, radix, flags, nullptr, nullptr, nullptr);
    const char* result = nullptr;
    if (rec) {
        // Set before the read, because the callback gets only the record and has to learn from it
        // which part of the container is wanted.
        if (read != sym)
            rec->element = sym;
        // Path expressions are registered as wave events and everything else as signal events.
        // Both use the same callback and record, so the steps after this do not depend on the
        // kind.
        const int rc =
            ObjIsPathExpr(read)
                ? zvxAppendWaveEventCB(g_atPack, read, vid, ZVX_REQUEST_IMMEDIATE, zvxAtTextCallback, rec)
                : zvxAddSignalEventCB(g_atPack, read, vid, ZVX_REQUEST_IMMEDIATE, zvxAtTextCallback, rec);
        if (rc == 0) {
            // This has to come before the read, so that old content of the buffer is not taken for
            // a delivered value.
            if ((vid->flags & 0x2000) && vid->buffer)
                static_cast<unsigned char*>(vid->buffer)[0] = 0;
            // The time goes to the pack as two 32-bit halves: 0x100000005 becomes low 5 and high
            // 1. The unsigned cast keeps the sign bit out of the shift.
            const auto u = static_cast<uint64_t>(time);
            zvxReadDataAtInstant(g_atPack, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32), delta);
            if (rec->text) {
                std::string text = rec->text;
                // For this kind the label also depends on whether the last change lies exactly at
                // the requested time, not merely before it.
                if (sym->kind == 1600)
                    text = zvxAssertStateLabel(vid->lastTime == time ? 1 : 0, text.c_str());
                result = appendText(out, text.c_str());
            }
        }
    }
    // The result already lies in out, so it survives the clean-up. The pack is reset while vid
    // still exists, because the request in it was made with vid.
    zvxPackReset(g_atPack);
    zvxValueDestroy(vid);
    return result;
}

void zvxEventStateName(Tcl_DString* out, ZvxPackId* pack, ZvxObj* sym, const int* state)
{
    if (!out || !pack || !sym || !state)
        return;
    int64_t now = 0;
    zvxPackGetTime(pack, &now);
    const auto u = static_cast<uint64_t>(now);
    // The stored state tells what happened last, not when. State 1 reads TRIGGER at the instant of
    // the change and INACTIVE afterwards; state 4 reads TRIGGER and then SCHEDULED.
    const bool changed =
        zvxuSymbolHasEventAt(sym, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32)) != 0;
    const char* name = nullptr;
    switch (*state) {
    case 0: name = "INACTIVE"; break;
    case 1:
    case 4: name = changed ? "TRIGGER" : (*state == 1 ? "INACTIVE" : "SCHEDULED"); break;
    case 2:
    case 5: name = changed ? "CANCEL" : (*state == 2 ? "INACTIVE" : "SCHEDULED"); break;
    case 3: name = "SCHEDULED"; break;
    default: break;
    }
    if (name)
        Tcl_DStringAppend(out, name, -1);
}

ZvxObj* BuildRefChildren(ZvxObj* sym, type_desc*, int64_t time, int32_t delta)
{
    // The class test guards the cast below, since only compound symbols have the child fields.
    if (!sym || !(sym->cls & ZVX_CLASSES_COMPOUND))
        return nullptr;
    auto* c = static_cast<ZvxCompoundObj*>(sym);
    // Simulation symbols are refused here at every time, while MakeAccessVariableChildren refuses
    // them only at now.
    if (isSimMode(sym)) {
        std::fputs("Illegal call to BuildRefChildren() in ZVX library with sim-mode symbol.\n", stderr);
        // ZVX_UNEXPANDED is a marker and not a node, so it must not reach a caller that would walk
        // the list.
        return c->firstChild == ZVX_UNEXPANDED ? nullptr : c->firstChild;
    }
    dstr text;
    dstrInit(&text);
    const char* value = zvxiValueTextAt(sym, time, delta, 0, 0, &text);
    ZvxObj* result = nullptr;
    // A value that names no object clears both ends of the list, which also replaces the
    // unexpanded marker.
    if (!value || equalsNoCase(value, "null") || equalsNoCase(value, "<unknown>")) {
        c->firstChild = c->lastChild = nullptr;
    } else {
        ZvxSymbolSeams* seams = zvxSymbolSeams();
        ZvxObj* object =
            seams->rdbFindClassObjectByText ? seams->rdbFindClassObjectByText(sym->file, value) : nullptr;
        // Only a region object has the child fields read through the cast below.
        if (object && (object->cls & ZVX_CLASSES_REGION)) {
            auto* r = static_cast<ZvxRegionObj*>(object);
            ZvxObj* first = r->firstChild == ZVX_UNEXPANDED ? nullptr : r->firstChild;
            // The symbol shows the object's children; they keep the object as parent.
            c->firstChild = first;
            c->lastChild = first ? r->lastChild : nullptr;
            result = first;
        }
    }
    // value points into text, so the buffer can be freed only after the lookup.
    dstrFree(&text);
    return result;
}

ZvxObj* MakeAccessVariableChildren(ZvxObj* sym, int64_t time, int32_t delta)
{
    if (!sym || !(sym->cls & ZVX_CLASSES_COMPOUND))
        return nullptr;
    auto* c = static_cast<ZvxCompoundObj*>(sym);
    // Both ends are cleared together so that the list never has a last child without a first.
    auto dropChildren = [&] { c->firstChild = c->lastChild = nullptr; };
    if (isSimMode(sym) && isNow(time, delta)) {
        std::fputs(
            " MakeAccessVariableChildren() in ZVX library with sim-mode symbol at Now is "
            "illegal.",
            stderr);
        dropChildren();
        return nullptr;
    }
    dstr text;
    dstrInit(&text);
    const char* value = zvxiValueTextAt(sym, time, delta, 0, 0, &text);
    ZvxObj* object = nullptr;
    if (value && !equalsNoCase(value, "NULL") && !equalsNoCase(value, "-N/A-")) {
        ZvxSymbolSeams* seams = zvxSymbolSeams();
        object =
            seams->rdbFindAccessObjectByText ? seams->rdbFindAccessObjectByText(sym->file, value) : nullptr;
        // An object that is not found is reported for simulation symbols only; for others the
        // symbol just shows no children.
        if (!object && isSimMode(sym))
            std::fprintf(stderr, "ZVX Error: Access object not found: %s\n", value);
    }
    dstrFree(&text);
    if (!object) {
        // Nothing is pointed to at that time: the symbol shows no children. Children that an
        // earlier time made stay owned by the tree and are released with it.
        dropChildren();
        return nullptr;
    }
    ZvxObj* objFirst = nullptr;
    ZvxObj* objLast = nullptr;
    // An object that is not compound leaves both pointers null, so the symbol ends up with an
    // empty child list.
    if (object->cls & ZVX_CLASSES_COMPOUND) {
        auto* oc = static_cast<ZvxCompoundObj*>(object);
        objFirst = oc->firstChild == ZVX_UNEXPANDED ? nullptr : oc->firstChild;
        objLast = objFirst ? oc->lastChild : nullptr;
    }
    // The list is borrowed from the object, not copied, so both symbols then lead to the same
    // child nodes.
    c->firstChild = objFirst;
    c->lastChild = objLast;
    return c->firstChild;
}

void zvxValueAtRegisterServices()
{
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    // Plain assignments, so calling this again for another file changes nothing.
    seams->buildRefChildren = BuildRefChildren;
    seams->makeAccessVariableChildren = MakeAccessVariableChildren;
}

void zvxValueAtStateReset()
{
    if (g_atPack)
        zvxPackDestroy(g_atPack);
    // Cleared so that the next read makes a new pack.
    g_atPack = nullptr;
}
