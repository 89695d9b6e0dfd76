// Text callbacks of reads, the comparison of value texts, element location in dynamic
// containers and expression values as text. Texts are shared (the value-text service's
// output, one slot string, one at-text string): the functions are not reentrant.
#include "zvx/reader/zvx_text_cb.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include <tcl.h>

#include "types/time_text.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_assert_state.h"
#include "zvx/reader/zvx_dynval.h"
#include "zvx/reader/zvx_load_helpers.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_at.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/reader/zvx_value_text.h"

namespace {

// Hooks into other layers, null until a caller fills them through zvxValueTextSeams(). Each use
// below tests its hook first and falls back to plain value text, a null result or no evaluation.
ZvxValueTextSeams g_seams{};
// The slot text of array-of-archives values of C types, and the texts that the callbacks
// build themselves (counts, times, error texts).
Tcl_DString g_slotText;
// A Tcl_DString must be initialised before its first use; this flag defers that to slotText() and
// tells the reset whether there is anything to free.
bool g_slotTextInit = false;
// Backs the pointers returned by own(), so such a text holds until the next own() call or the
// reset.
std::string g_ownText;
// The shared pack of expression reads at an instant.
ZvxPackId* g_exprPack = nullptr;

// Bits of a value handle's flags that select a branch in zvxListTextCallback; the first is also
// tested in zvxAtTextCallback.
constexpr uint32_t kArchiveArray = 0x2;
constexpr uint32_t kTrAttribute = 0x4;

Tcl_DString* slotText()
{
    if (!g_slotTextInit) {
        Tcl_DStringInit(&g_slotText);
        g_slotTextInit = true;
    }
    return &g_slotText;
}

// Moves the text into g_ownText, overwriting the previous one. Two results can't be held at once:
// deliver the first before building the second.
const char* own(std::string text)
{
    g_ownText = std::move(text);
    return g_ownText.c_str();
}

// A C or SystemC type of the primitive-channel form (flags 0x2100 on a C type).
bool isScSlotType(const type_desc* td) { return td && td_is_c_type(td) && (td->flags & 0x2100) == 0x2100; }

const type_desc* typeOf(const ZvxValueId* vid)
{
    return vid && vid->valueDesc ? vid->valueDesc->td : nullptr;
}

// Both outputs are zeroed first, so callers that ignore the result still get time 0 and delta 0
// for a null pack.
bool packNow(ZvxPackId* pack, int64_t* time, int32_t* delta)
{
    *time = 0;
    *delta = 0;
    if (!pack)
        return false;
    int d = 0;
    if (zvxPackGetTime(pack, time) != 0 || zvxPackGetDelta(pack, &d) != 0)
        return false;
    *delta = d;
    return true;
}

// Evaluates a virtual function or event (or the given expression) into the handle at the
// pack's position. Returns 0, or the error code; *silent tells whether errors show.
int evaluate(ZvxTextRecord* r, void* expr, bool* silent)
{
    *silent = false;
    if (!g_seams.evalExpr)
        return 0;  // no expression layer: nothing to evaluate
    int64_t t = 0;
    int32_t d = 0;
    packNow(r->pack, &t, &d);
    // The hook takes the time as two 32-bit words, low word first. Going through unsigned keeps
    // the bit pattern: 0x100000005 is passed as 5 and 1.
    const auto u = static_cast<uint64_t>(t);
    const int rc =
        g_seams.evalExpr(expr, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32), d, r->valueId);
    // Asked just for a failed evaluation, so on success *silent stays false.
    if (rc != 0 && g_seams.exprErrorsSilent)
        *silent = g_seams.exprErrorsSilent(expr) != 0;
    return rc;
}

// Kind and class must both match before the cast, because the expression pointer lies in the
// derived record.
void* virtualExpr(ZvxObj* sym)
{
    if (!sym || (sym->kind != 2002 && sym->kind != 2004) || sym->cls != ZVX_CLASS_VIRTUAL_EXPR)
        return nullptr;
    return static_cast<ZvxVExprObj*>(sym)->expr;
}

// Stores the text in the record even when there is no function to call. zvxExprValueTextAt depends
// on this: its record has no function and the text is read back from r->text. The text usually
// sits in a shared buffer, so a receiver that keeps it must copy it.
int deliver(ZvxTextRecord* r, void* key, const char* text)
{
    r->text = text;
    return r->fn ? r->fn(r->userData, key, text) : ZVX_CONTINUE_SCAN;
}

const char* valueText(ZvxTextRecord* r) { return zvxiValueToString(r->valueId, r->radix, r->flags); }

// The text of an array-of-archives handle whose slots all hold a value: the selected
// slot's value for C types of the primitive-channel form, else "-Unused-" for a slot
// other than 1.
const char* archiveArrayText(ZvxTextRecord* r)
{
    ZvxValueId* vid = r->valueId;
    const type_desc* td = typeOf(vid);
    const int32_t slot = zvxValueSlotIndex(vid->valueDesc, vid->buffer);
    if (isScSlotType(td)) {
        zvxValueToDString(slotText(), 1, td, vid->buffer, r->radix | r->flags, 0);
        return Tcl_DStringValue(slotText());
    }
    return slot != 1 ? "-Unused-" : valueText(r);
}

// A borrowed look at a dynamic value's storage. The length is in bytes, not elements, and a null
// value gives an empty view.
struct DynView {
    const unsigned char* data;
    int32_t length;
};

DynView dynView(const void* value)
{
    DynView v{nullptr, 0};
    if (!value)
        return v;
    // The value of a dynamic array or queue is a ZvxDynBuffer; only its head is read
    // (the slot may be smaller than the whole record).
    std::memcpy(&v.data, static_cast<const unsigned char*>(value) + offsetof(ZvxDynBuffer, data),
                sizeof v.data);
    std::memcpy(&v.length, static_cast<const unsigned char*>(value) + offsetof(ZvxDynBuffer, length),
                sizeof v.length);
    return v;
}

// Gives 0 when the type has no element type; countText tests for a positive size before dividing
// by it.
int elementSizeOf(const type_desc* td)
{
    if (!td || !td->u.elem)
        return 0;
    return zvxTdValueSize(td->u.elem);
}

bool isDynContainer(const type_desc* td)
{
    return td && (td->kind == TD_QUEUE || td_is_queue_or_dynamic_array(td));
}

// The walk starts at the parent, so a record does not lie under itself, and a null element lies
// under nothing.
bool liesUnder(ZvxObj* element, ZvxObj* top)
{
    for (ZvxObj* p = element ? element->parent : nullptr; p; p = p->parent)
        if (p == top)
            return true;
    return false;
}

// The element count of a dynamic container's value, as text.
const char* countText(const type_desc* td, const void* value)
{
    const int esize = elementSizeOf(td);
    const DynView v = dynView(value);
    // Whole elements only: 12 bytes of 4-byte elements give 3, and 13 bytes also give 3. An
    // unknown element size or an empty value gives 0.
    const int count = esize > 0 && v.length > 0 ? v.length / esize : 0;
    return own(std::to_string(count));
}

// Null means the element can't be located in the current value, for instance an index past the
// end. The list callback then skips the element, while the at-text callback shows "-N/A-".
const char* elementText(ZvxTextRecord* e, const void* top)
{
    ZvxObj* el = e->element;
    void* at = zvxDynElementAddress(e->symbol, top, el);
    if (!at)
        return nullptr;
    const type_desc* td = ObjGetTypeDesc(el);
    if (!td) {
        // The element's type is the element type of the containers above it.
        td = ObjGetTypeDesc(e->symbol);
        // Goes one element type down for each level between the element and the container. An
        // element two levels below passes through the loop twice and gets the element type of the
        // element type.
        for (ZvxObj* p = el; td && p && p != e->symbol; p = p->parent)
            td = td->u.elem;
    }
    return td ? zvxValueTextOfType(td, at, e->radix, e->flags) : nullptr;
}

const char* eventText(const ZvxValueId* vid)
{
    // A negative last time means that no event has been seen, as does a missing buffer.
    if (!vid->buffer || vid->lastTime < 0)
        return "<no-events>";
    char buf[TIME_TEXT_SIZE];
    time_format_default(vid->lastTime, 0, buf, sizeof buf);
    return own(std::string("->@") + buf);
}

bool isAssertionKind(int kind)
{
    return kind == 1600 || kind == 1601 || kind == 1602 || kind == 1615 || kind == 1625;
}

}  // namespace

// Returns the live table, so a hook set here takes effect at the next use.
ZvxValueTextSeams* zvxValueTextSeams() { return &g_seams; }

// Drops the hooks, the shared texts and the shared pack. Text pointers obtained earlier from the
// slot string or own() are invalid afterwards; the string and the pack are made again on demand.
void zvxTextCallbackStateReset()
{
    g_seams = ZvxValueTextSeams{};
    if (g_slotTextInit)
        Tcl_DStringFree(&g_slotText);
    g_slotTextInit = false;
    g_ownText.clear();
    g_ownText.shrink_to_fit();
    if (g_exprPack)
        zvxPackDestroy(g_exprPack);
    g_exprPack = nullptr;
}

// The record comes from the pack's pool and is not freed on its own, so it must not be used once
// the pack's pool memory is gone. Null is returned without a pack or when allocation fails.
ZvxTextRecord* zvxTextRecordCreate(ZvxPackId* pack, ZvxValueId* vid, ZvxObj* sym, uint32_t radix,
                                   uint32_t flags, ZvxTextFn fn, void* userData, void* key)
{
    if (!pack)
        return nullptr;
    auto* r = static_cast<ZvxTextRecord*>(PoolAlloc(pack->pool, sizeof(ZvxTextRecord)));
    if (!r)
        return nullptr;
    // The optional fields must start as null: element, expr, sliceType and nextElement decide
    // which path the callbacks take.
    std::memset(r, 0, sizeof *r);
    r->pack = pack;
    r->valueId = vid;
    r->symbol = sym;
    r->radix = radix;
    r->flags = flags;
    r->fn = fn;
    r->userData = userData;
    r->key = key;
    return r;
}

// Makes a record that shares the container record's handle, symbol, radix, flags and function but
// has its own key. It is linked at the tail, so element texts are delivered in the order of
// adding.
ZvxTextRecord* zvxTextRecordAddElement(ZvxTextRecord* record, ZvxObj* element, void* key)
{
    if (!record || !element)
        return nullptr;
    ZvxTextRecord* e = zvxTextRecordCreate(record->pack, record->valueId, record->symbol, record->radix,
                                           record->flags, record->fn, record->userData, key);
    if (!e)
        return nullptr;
    e->element = element;
    ZvxTextRecord** tail = &record->nextElement;
    while (*tail)
        tail = &(*tail)->nextElement;
    *tail = e;
    return e;
}

// Returns 1 for an unusable record; otherwise it passes on the receiver's scan code.
int zvxTrAttrTextCallback(void* record, int)
{
    auto* r = static_cast<ZvxTextRecord*>(record);
    if (!r || !r->valueId || !r->fn)
        return 1;
    ZvxValueId* vid = r->valueId;
    const int slots = vid->valueDesc ? vid->valueDesc->slots : 1;
    // Null text is delivered only when all slots are pending. With 2 slots and 1 pending the value
    // is still shown, unlike the ordinary path of zvxListTextCallback, where a single pending slot
    // suffices for null.
    if (vid->pendingSlots >= slots)
        return deliver(r, r->key, nullptr);
    // The activity byte follows the value.
    const int size = zvxTdValueSize(typeOf(vid));
    // For a 4-byte value this reads byte 4. A negative size gives no position for the byte, so the
    // test is skipped.
    if (vid->buffer && size >= 0 && static_cast<const unsigned char*>(vid->buffer)[size] != 0)
        return deliver(r, r->key, "<Inactive>");
    return deliver(r, r->key, valueText(r));
}

int zvxTrTextCallback(void* record, int)
{
    auto* r = static_cast<ZvxTextRecord*>(record);
    if (!r || !r->valueId || !r->fn)
        return 1;
    ZvxValueId* vid = r->valueId;
    const int slots = vid->valueDesc ? vid->valueDesc->slots : 1;
    // The buffer is checked here as well because it is handed directly to the hook below.
    if (vid->pendingSlots >= slots || !vid->buffer)
        return deliver(r, r->key, nullptr);
    const type_desc* td = typeOf(vid);
    const char* text =
        g_seams.trValueText ? g_seams.trValueText(td, vid->buffer, r->radix, r->flags) : valueText(r);
    return deliver(r, r->key, text);
}

// Picks the text by a chain of tests in which the first match delivers, so their order matters.
// The link is resolved first, so that the kind tests see the target symbol and not the link.
int zvxListTextCallback(void* record, int reason)
{
    auto* r = static_cast<ZvxTextRecord*>(record);
    if (!r)
        return 1;
    ZvxObj* sym = ObjResolveLink(r->symbol);
    ZvxValueId* vid = r->valueId;
    if (!sym || !vid || !r->fn)
        return 1;
    // End notices and the end of an instant carry no new value.
    if (reason == 2 || reason == 7)
        return ZVX_CONTINUE_SCAN;
    // Must run before the other branches: evaluation writes the result into r->valueId, which they
    // then read. On success control falls through to them.
    if (void* expr = virtualExpr(sym)) {
        bool silent = false;
        if (const int rc = evaluate(r, expr, &silent)) {
            char buf[32];
            // The error text is built in a local buffer, so own() copies it. A silent error still
            // notifies the receiver, with null text.
            return deliver(r, r->key, silent ? nullptr : own(zvxEvalErrorText(buf, rc)));
        }
    }
    const type_desc* td = typeOf(vid);
    if (vid->flags & kArchiveArray)
        return deliver(r, r->key, vid->pendingSlots == 0 ? archiveArrayText(r) : nullptr);
    // This branch and the next one come before the general pending test because their callbacks
    // judge partly pending slots by their own rule.
    if (vid->flags & kTrAttribute)
        return zvxTrAttrTextCallback(r, reason);
    if (td && (td->kind == TD_TR_FIBER || td->kind == TD_TR_STREAM || td->kind == 45))
        return zvxTrTextCallback(r, reason);
    if (vid->pendingSlots != 0)
        return deliver(r, r->key, nullptr);
    if (isAssertionKind(sym->kind)) {
        int64_t now = 0;
        int32_t delta = 0;
        packNow(r->pack, &now, &delta);
        // The assertion has news only if its last change falls on the current instant. With
        // lastTime 50, kind 1602 gives "TRUE" at time 50 and "FALSE" at time 60; the other kinds
        // pass the same mark to the label function.
        const bool atLast = now == vid->lastTime;
        if (sym->kind == 1602)
            return deliver(r, r->key, atLast ? "TRUE" : "FALSE");
        return deliver(r, r->key, zvxAssertStateLabel(atLast ? 1 : 0, valueText(r)));
    }
    if (td && td->kind == TD_SC_EVENT) {
        const char* text =
            g_seams.scEventText ? g_seams.scEventText(slotText(), r->pack, sym, vid->buffer) : valueText(r);
        return deliver(r, r->key, text);
    }
    if (isDynContainer(td)) {
        // The count goes out before any element text is built, since later texts may reuse the
        // shared buffers. A stop or abort code from the receiver ends the element loop.
        int rc = deliver(r, r->key, countText(td, vid->buffer));
        for (ZvxTextRecord* e = r->nextElement; e && rc != ZVX_STOP_SCAN && rc != ZVX_ABORT_SCAN;
             e = e->nextElement) {
            // The first element that is not below this symbol ends the walk, so records linked
            // after it get no text.
            if (!liesUnder(e->element, sym))
                break;
            const char* text = elementText(e, vid->buffer);
            if (text)
                rc = deliver(e, e->key, text);
        }
        return rc;
    }
    // Without the counting hook the receiver gets null text and not a wrong count.
    if (td && td->kind == TD_ASSOC) {
        if (!g_seams.assocEntryCount)
            return deliver(r, r->key, nullptr);
        return deliver(r, r->key, own(std::to_string(g_seams.assocEntryCount(td, vid->buffer))));
    }
    if (td && td->kind == TD_EVENT)
        return deliver(r, r->key, eventText(vid));
    const char* text = valueText(r);
    int first = 0;
    int second = 0;
    // A result of 0 means the two marks were filled in. They override the value text: first
    // nonzero or second 2 shows "<Inactive>", and first 0 with second 1 shows "<Undefined>".
    if (g_seams.trVirtualStreamBytes && g_seams.trVirtualStreamBytes(sym, &first, &second) == 0) {
        if (first != 0 || second == 2)
            text = "<Inactive>";
        else if (second == 1)
            text = "<Undefined>";
    }
    return deliver(r, r->key, text);
}

// The pending test precedes the test for reason 10, so a read that is both shows "-No Data-".
// Reasons 2 and 7 deliver nothing.
int zvxSliceTextCallback(void* record, int reason)
{
    auto* r = static_cast<ZvxTextRecord*>(record);
    if (!r || !r->valueId || !r->fn)
        return 1;
    if (reason == 2 || reason == 7)
        return ZVX_CONTINUE_SCAN;
    ZvxValueId* vid = r->valueId;
    if (vid->pendingSlots != 0)
        return deliver(r, r->key, "-No Data-");
    if (reason == 10)
        return deliver(r, r->key, "Does Not Exist");
    // Both the slice type and a nonzero slice object are needed; otherwise the whole value is
    // shown.
    if (r->sliceType && r->sliceObject != 0)
        return deliver(
            r, r->key,
            zvxArraySliceText(ObjResolveLink(r->symbol), vid->buffer, r->sliceType, r->radix, r->flags));
    return deliver(r, r->key, valueText(r));
}

// Follows the same order of tests as zvxSliceTextCallback but has no slice form.
int zvxPathExprTextCallback(void* record, int reason)
{
    auto* r = static_cast<ZvxTextRecord*>(record);
    if (!r || !r->valueId || !r->fn)
        return 1;
    if (reason == 2 || reason == 7)
        return ZVX_CONTINUE_SCAN;
    if (r->valueId->pendingSlots != 0)
        return deliver(r, r->key, "-No Data-");
    if (reason == 10)
        return deliver(r, r->key, "Does Not Exist");
    return deliver(r, r->key, valueText(r));
}

// Works without a receiver function, leaving the text in r->text. Every early return leaves
// r->text as it was, so a caller that reads it must clear it beforehand.
int zvxAtTextCallback(void* record, int reason)
{
    auto* r = static_cast<ZvxTextRecord*>(record);
    if (!r || !r->valueId)
        return 1;
    // Only these reasons lead to a text; for the rest the scan simply goes on.
    if (reason != 1 && reason != 3 && reason != 5 && reason != 6 && reason != 10)
        return ZVX_CONTINUE_SCAN;
    ZvxObj* sym = ObjResolveLink(r->symbol);
    ZvxValueId* vid = r->valueId;
    void* expr = virtualExpr(sym);
    // The symbol's own expression takes precedence; r->expr serves records made for a bare
    // expression.
    if (!expr)
        expr = r->expr;
    if (expr) {
        bool silent = false;
        // A failed evaluation returns 1 without delivering, so no error text appears here, unlike
        // in zvxListTextCallback.
        if (evaluate(r, expr, &silent) != 0)
            return 1;
    }
    const type_desc* td = typeOf(vid);
    if (vid->flags & kArchiveArray) {
        if (vid->pendingSlots != 0)
            return deliver(r, r->key, "-N/A-");
        return deliver(r, r->key, archiveArrayText(r));
    }
    // Tested before the container branch because the record's handle holds the container's value;
    // the other way round an element would show the container's count.
    if (r->element) {
        const char* text = elementText(r, vid->buffer);
        return deliver(r, r->key, text ? text : "-N/A-");
    }
    if (isDynContainer(td))
        return deliver(r, r->key, countText(td, vid->buffer));
    if (vid->pendingSlots != 0)
        return deliver(r, r->key, "-N/A-");
    const char* text = valueText(r);
    return deliver(r, r->key, text ? text : "-N/A-");
}

// Returns a pointer into the container's own storage, not a copy, so it is good only while that
// storage stays unchanged. Null is returned for an element equal to top, a foreign record in the
// chain, an empty container or an offset out of range.
void* zvxDynElementAddress(ZvxObj* top, const void* value, ZvxObj* element)
{
    if (!top || !value || !element)
        return nullptr;
    // The chain of element records from the container down to the element.
    std::vector<ZvxDynElementObj*> chain;
    for (ZvxObj* p = element; p && p != top; p = p->parent) {
        if (p->cls != ZVX_CLASS_DYN_ELEMENT)
            return nullptr;
        chain.push_back(static_cast<ZvxDynElementObj*>(p));
    }
    // Element sizes come from the containers' types, from the top down.
    const type_desc* ctype = ObjGetTypeDesc(top);
    const void* container = value;
    void* at = nullptr;
    // The chain was gathered from the element upwards, so it is read in reverse. The address found
    // at each level is the head of the container for the next one.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!ctype || !ctype->u.elem)
            return nullptr;
        const DynView v = dynView(container);
        const int esize = zvxTdValueSize(ctype->u.elem);
        // The size test also protects the division below.
        if (!v.data || v.length <= 0 || esize <= 0)
            return nullptr;
        int64_t offset = (*it)->byteOffset;
        // Offsets counted from the end are relative to the last element. With 20 bytes of 4-byte
        // elements, byteOffset 0 becomes 4 * (5 - 1) = 16, the start of the fifth element;
        // byteOffset 4 would become 20 and be rejected.
        if ((*it)->fromEnd)
            offset += int64_t{esize} * (v.length / esize - 1);
        if (offset < 0 || offset >= v.length)
            return nullptr;
        at = const_cast<unsigned char*>(v.data) + offset;
        container = at;
        ctype = ctype->u.elem;
    }
    return at;
}

// Returns 1 when the value was copied and 0 otherwise, the reverse of the 0-for-success codes used
// by evaluate(). The caller provides room for the whole result.
int zvxConstExprValue(void* expr, void* out)
{
    if (!expr || !out || !g_seams.copyResultVal)
        return 0;
    return g_seams.copyResultVal(out, expr) ? 1 : 0;
}

const char* zvxConstExprText(void* expr, uint32_t radix, uint32_t flags)
{
    if (!expr || !g_seams.copyResultVal || !g_seams.exprResultType)
        return nullptr;
    const type_desc* td = g_seams.exprResultType(expr);
    if (!td)
        return nullptr;
    // Room for the result type's value (at least the 8 bytes of the scalar results),
    // whatever its size.
    const int size = zvxTdValueSize(td);
    // A 3-byte result gets 8 bytes and a 16-byte result gets 16. A negative size also ends up as
    // 8, because the comparison is made before the cast to size_t.
    std::vector<unsigned char> value(static_cast<size_t>(size > 8 ? size : 8), 0);
    if (!g_seams.copyResultVal(value.data(), expr))
        return nullptr;
    return zvxValueTextOfType(td, value.data(), radix, flags);
}

// Appends the text to out and returns the content of out, including what it held before. Null
// means that no text was found. The route depends on the expression's kind: constants ignore the
// time, kinds 2 and 3 read their symbol, and the rest are evaluated through a callback on the
// shared pack.
const char* zvxExprValueTextAt(void* expr, int64_t time, int32_t delta, uint32_t radix, uint32_t flags,
                               dstr* out)
{
    if (!expr || !out)
        return nullptr;
    int32_t kind = 0;
    // The kind is the first four bytes of the expression, which is opaque here.
    std::memcpy(&kind, expr, sizeof kind);
    if (kind == 1) {
        const char* text = zvxConstExprText(expr, radix, flags);
        if (!text)
            return nullptr;
        dstrAppend(out, text);
        return dstrValue(out);
    }
    if (kind == 2 || kind == 3) {
        ZvxObj* sym = g_seams.exprSymbol ? g_seams.exprSymbol(expr) : nullptr;
        return sym ? zvxiValueTextAt(sym, time, delta, radix, flags, out) : nullptr;
    }
    if (!g_seams.addExprEventCB)
        return nullptr;
    // Created once and kept for later calls; zvxTextCallbackStateReset destroys it.
    if (!g_exprPack)
        g_exprPack = zvxPackCreate();
    if (!g_exprPack)
        return nullptr;
    zvxPackReset(g_exprPack);
    ZvxValueId* vid = nullptr;
    // Made after the pack reset, since its memory comes from the pack's pool. The handle is still
    // unknown, and no function is given because the text is picked up from r->text.
    ZvxTextRecord* r =
        zvxTextRecordCreate(g_exprPack, nullptr, nullptr, radix, flags, nullptr, nullptr, nullptr);
    const char* result = nullptr;
    std::string text;
    bool have = false;
    if (r) {
        r->expr = expr;
        struct Ctx {
            ZvxTextRecord* r;
            ZvxValueId** vid;
            std::string* text;
            bool* have;
        } ctx{r, &vid, &text, &have};
        // The lambda captures nothing and reaches its state through data. That state points at
        // locals of this call, so it must not run after the function returns.
        auto onValue = [](void* data, int reason) -> int {
            auto* c = static_cast<Ctx*>(data);
            // The handle is filled in through the address given at registration, so it is fetched
            // again on each call.
            c->r->valueId = *c->vid;
            // Without this, a call that delivers nothing would leave the previous text to be taken
            // as new. If several calls deliver, the last text wins.
            c->r->text = nullptr;
            const int rc = zvxAtTextCallback(c->r, reason);
            if (c->r->text) {
                *c->text = c->r->text;
                *c->have = true;
            }
            // A 1 from the text callback means no usable result; it is turned into a continue code
            // so that the read goes on.
            return rc == 1 ? ZVX_CONTINUE_SCAN : rc;
        };
        if (g_seams.addExprEventCB(g_exprPack, expr, &vid, ZVX_REQUEST_IMMEDIATE, onValue, &ctx) == 0) {
            const auto u = static_cast<uint64_t>(time);
            zvxReadDataAtInstant(g_exprPack, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32), delta);
        }
    }
    // The text has already been copied to a local string, so it does not depend on the record or
    // the pack's pool at this point.
    zvxPackReset(g_exprPack);
    if (have) {
        dstrAppend(out, text.c_str());
        result = dstrValue(out);
    }
    return result;
}

// Returns 0 for equal and -1 or 1 for the order. A 1 is also the answer for a missing type or
// types that can't be compared, so it does not prove that the first text is greater. Null texts
// count as empty.
extern "C" int zvxValueTextsCompare(const type_desc* a, const type_desc* b, const char* ta, const char* tb)
{
    if (!a || !b)
        return 1;
    if (!ta)
        ta = "";
    if (!tb)
        tb = "";
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    // Equal types are compared by case; the reg and net comparisons below ignore case.
    if (a == b || td_equal(a, b, 1))
        return sign(std::strcmp(ta, tb));
    const bool regA = a->kind == TD_REG;
    const bool regB = b->kind == TD_REG;
    // A reg against a one-bit net: the net's text carries two leading characters (its
    // strength) before the value.
    auto skip2 = [](const char* t) { return std::strlen(t) >= 2 ? t + 2 : t + std::strlen(t); };
    // A net text "St1" is compared as "1" and so equals a reg text "1". Texts shorter than two
    // characters become empty.
    if (regA && b->kind == TD_NET && b->width == 1)
        return sign(strcasecmp(ta, skip2(tb)));
    if (regB && a->kind == TD_NET && a->width == 1)
        return sign(strcasecmp(skip2(ta), tb));
    // From here on both are regs of the same width; anything else can't be compared.
    if (!(regA && regB && a->width == b->width))
        return 1;
    auto numeric = [](const char* t) {
        if (!*t)
            return false;
        for (; *t; ++t)
            if (!((*t >= '0' && *t <= '9') || *t == '-'))
                return false;
        return true;
    };
    const size_t la = std::strlen(ta);
    const size_t lb = std::strlen(tb);
    if (numeric(ta) && numeric(tb)) {
        // Two's complement: extend the shorter text by its sign (a leading "1") and
        // compare the "1" digits.
        const size_t n = la > lb ? la : lb;
        // Pads the shorter text on the left with its sign. For "101" and "11101" n is 5, the first
        // two positions of "101" read as 1, and the texts are equal.
        auto bitAt = [n](const char* t, size_t len, size_t i) {  // i from the left of n
            if (i < n - len)
                return t[0] == '1';
            return t[i - (n - len)] == '1';
        };
        bool equal = true;
        for (size_t i = 0; i < n && equal; ++i)
            equal = bitAt(ta, la, i) == bitAt(tb, lb, i);
        // A mismatch is not final here: the character comparisons below decide the sign.
        if (equal)
            return 0;
    }
    if (la == lb)
        return sign(std::strcmp(ta, tb));
    // Different lengths: compared from the right end, the shorter text's first character
    // standing for its missing ones.
    const size_t n = la > lb ? la : lb;
    for (size_t i = 0; i < n; ++i) {
        // Once a text is used up its first character is repeated, so "x1" equals "xx1". For an
        // empty text that character is the terminating zero, which sorts before the others.
        const char ca = i < la ? ta[la - 1 - i] : ta[0];
        const char cb = i < lb ? tb[lb - 1 - i] : tb[0];
        // The difference nearest the right end decides the sign. The casts keep characters above
        // 127 from comparing as negative.
        if (ca != cb)
            return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb) ? -1 : 1;
    }
    return 0;
}
