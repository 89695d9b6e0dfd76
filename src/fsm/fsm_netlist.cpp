// The layout netlist records and the operations that make, join, merge, release and
// free them.
#include "fsm/fsm_netlist.h"

#include <cstdio>
#include <cstring>

#include "fsm/fsm_arena.h"
#include "fsm/fsm_attrtext.h"
#include "fsm/fsm_core.h"
#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_outbox.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_text.h"
#include "fsm/fsm_trap.h"

namespace {

// A null or empty name becomes the literal "", so a record's name is never null and can go
// straight into the trace formats. That literal is not arena storage.
const char* arena_name(const char* name)
{
    if (name == nullptr || *name == 0)
        return "";
    return StrArenaDup(StrArenaCurrent(), name);
}

void pinref_append(List* list, Comp* comp, int pin)
{
    const PinRef ref{comp, pin};
    ListInsert(list, 0x7fffffff, &ref, sizeof ref);
}

// Removes the pin references of feedthrough comps (last entry moved into the gap),
// clearing the feedthrough pin's net first.
void drop_feed_refs(Net* net)
{
    List list = net->pinRefs;
    // The index stays put after a removal, because the entry moved into the gap has not been
    // tested yet. With feeds F and G around a state A, [F, A, G] becomes [G, A], then [A].
    for (int i = 0; i < ListCount(list);) {
        PinRef* ref = PinRefAt(list, i);
        if (ref->comp == nullptr || (ref->comp->flags & comp_Feed) == 0) {
            ++i;
            continue;
        }
        if (CompPin* pin = CompPinAt(ref->comp, ref->pin))
            pin->net = nullptr;
        const int last = list->count - 1;
        if (i != last)
            *ref = *PinRefAt(list, last);
        list->count = last;
    }
    // Feedthroughs join through NetJoin too; their entries must not outlive them in the
    // list of the connection's own ends.
    List orig = net->origPinRefs;
    // Entries are moved down in order, so a source at index 0 and a target at index 1 keep their
    // places.
    int kept = 0;
    for (int i = 0; i < ListCount(orig); ++i) {
        const PinRef ref = *PinRefAt(orig, i);
        if (ref.comp != nullptr && (ref.comp->flags & comp_Feed) != 0)
            continue;
        *PinRefAt(orig, kept++) = ref;
    }
    if (orig != nullptr)
        orig->count = kept;
}

}  // namespace

void BboxSetEmpty(BBox* box) { *box = BBox{0, 1, 0, -1}; }
// Only the vertical extent decides: a box with top equal to bottom is not empty, so a single point
// counts as content.
bool BboxIsEmpty(const BBox* box) { return box->bottom < box->top; }

void BboxAddPoint(BBox* box, int32_t x, int32_t y)
{
    // The first point replaces the empty marker completely. Widening the marker instead would pull
    // in its own coordinates: adding (5, 7) would give {0, 1, 5, 7} rather than {5, 7, 5, 7}.
    if (BboxIsEmpty(box)) {
        *box = BBox{x, y, x, y};
        return;
    }
    if (x < box->left)
        box->left = x;
    if (x > box->right)
        box->right = x;
    if (y < box->top)
        box->top = y;
    if (y > box->bottom)
        box->bottom = y;
}

void BboxAddBox(BBox* box, const BBox* other)
{
    // The corners of an empty box are marker values, and adding them would stretch the box towards
    // the origin.
    if (BboxIsEmpty(other))
        return;
    BboxAddPoint(box, other->left, other->top);
    BboxAddPoint(box, other->right, other->bottom);
}

const char* WirePointTypeName(int type)
{
    static const char* const names[] = {"?",       "BegPin",   "EndPin", "Corner", "MidT",    "BegT",
                                        "EndT",    "NoCorner", "BegJ",   "EndJ",   "BegWire", "MidArc",
                                        "EndWire", "Dot",      "RipL",   "RipR",   "?"};
    // The bounds match the 17 entries of the table, 0 to 16, so a new wire point type needs both
    // the table and this test changed.
    if (type < 0 || type > 16)
        return "?";
    return names[type];
}

WireArray* WireArrayAlloc(int n)
{
    // The block holds the 4-byte count and 20 bytes a point, plus one more WireArray of slack. For
    // n = 3 that is 4 + 60 + 24 = 88 bytes. With n = 0 there is still room for one point, though
    // the stored count is 0.
    const std::size_t bytes = sizeof(int32_t) + static_cast<std::size_t>(n > 0 ? n : 1) * sizeof(WirePoint);
    auto* w = static_cast<WireArray*>(FsmMemCalloc(bytes + sizeof(WireArray)));
    w->count = n;
    return w;
}

void WireArrayFree(WireArray* wires) { FsmMemFree(wires); }

CompPin* CompPinAt(const Comp* comp, int i)
{
    if (comp == nullptr || i < 0 || i >= ListCount(comp->pins))
        return nullptr;
    return static_cast<CompPin*>(ListPtrs(comp->pins)[i]);
}

// The comp starts with its symbol's flags, which is how feedthroughs and connectors get their kind
// bits. A comp made from the symbol table's feed symbol also gets its single pin here, open to the
// left and right. FeedThruAlloc relies on that pin being index 0.
Comp* CompAlloc(GenContext* ctx, Symbol* symbol, const char* name)
{
    auto* c = static_cast<Comp*>(FsmObjAlloc(sizeof(Comp)));
    c->name = arena_name(name);
    c->symbol = symbol;
    c->flags = symbol != nullptr ? symbol->flags : 0;
    BboxSetEmpty(&c->bbox);
    if (symbol != nullptr && ctx != nullptr && ctx->symbols != nullptr && symbol == ctx->symbols->feed)
        CompAddPin(c, pin_Left | pin_Right);
    if (GenDebug(ctx, 1, dbg_trcompalloc))
        DumpComp(ctx, c, false, "CompAlloc");
    return c;
}

// The list holds pointers to separately allocated pins, so a CompPin address stays valid while
// pins are added. pinCount mirrors the list length and is refreshed here.
int CompAddPin(Comp* comp, uint32_t flags)
{
    auto* pin = static_cast<CompPin*>(FsmObjAlloc(sizeof(CompPin)));
    pin->flags = flags;
    ListAppend(&comp->pins, pin);
    comp->pinCount = ListCount(comp->pins);
    return comp->pinCount - 1;
}

void CompUpdate(GenContext* ctx, Comp* comp)
{
    // The box restarts from the symbol's box, so repeated calls do not build on an earlier result.
    // Without a symbol the present box is the starting point.
    if (comp->symbol != nullptr)
        comp->bbox = comp->symbol->bbox;
    CompTextBox(comp, ctx != nullptr ? ctx->widget : nullptr, false);
    if (GenDebug(ctx, 1, dbg_trcompupdate))
        DumpComp(ctx, comp, false, "CompUpdate");
}

// Nets are not told: a PinRef to this comp would be left dangling. Callers remove such entries
// first or discard the nets as well without following them.
void CompFree(Comp* comp)
{
    if (comp == nullptr)
        return;
    AttrListFree(&comp->attrs);
    for (int i = 0; i < ListCount(comp->pins); ++i)
        FsmMemFree(ListPtrs(comp->pins)[i]);
    ListFree(&comp->pins);
    OutboxFree(comp->outbox);
    FsmMemFree(comp);
}

// Only pinRefs gets its list here. origPinRefs stays null until the first NetJoin, which is why
// code that shortens it tests for null.
Net* NetAlloc(GenContext* ctx, const char* name)
{
    auto* n = static_cast<Net*>(FsmObjAlloc(sizeof(Net)));
    n->name = arena_name(name);
    ListAlloc(&n->pinRefs, 2, sizeof(PinRef));
    if (GenDebug(ctx, 1, dbg_trnetalloc))
        FsmLog_trace("NetAlloc: net=%s\n", n->name);
    return n;
}

// The pins joined to the net are not visited, so a pin that outlives the net must have its net
// pointer cleared beforehand.
void NetFree(Net* net)
{
    if (net == nullptr)
        return;
    AttrListFree(&net->attrs);
    ListFree(&net->pinRefs);
    ListFree(&net->origPinRefs);
    FsmMemFree(net->channels);
    WireArrayFree(net->wires);
    OutboxFree(net->outbox);
    FsmMemFree(net);
}

// Links both directions together: the pin points at the net, and both pin lists of the net name
// the pin. The order of calls matters, since the first comp joined is later read as the source and
// the second as the target.
int NetJoin(GenContext* ctx, Net* net, Comp* comp, int pin, char* errorText)
{
    if (net == nullptr) {
        if (errorText != nullptr)
            std::snprintf(errorText, 256, "NetJoin(): NULL net");
        return 0;
    }
    CompPin* p = CompPinAt(comp, pin);
    // A missing pin fails without writing a message, so callers that print errorText set it to an
    // empty string first.
    if (p == nullptr)
        return 0;
    if (p->net != nullptr) {
        // Joining a pin to its own net again succeeds without a second list entry. A pin belongs
        // to one net at a time, so any other net is refused.
        if (p->net == net)
            return 1;
        if (errorText != nullptr)
            std::snprintf(errorText, 256, "pinRef(%.50s,%d): %s %.50s %s %.50s", comp->name, pin,
                          "is already connected to net ", p->net->name, "cannot join with net ", net->name);
        return 0;
    }
    p->net = net;
    pinref_append(&net->pinRefs, comp, pin);
    pinref_append(&net->origPinRefs, comp, pin);
    if (GenDebug(ctx, 1, dbg_trjoin))
        FsmLog_trace("NetJoin: net=%s comp=%s pin=%d \n", net->name, comp->name, pin);
    return 1;
}

// Moves the pins and copies the wires of src to dst. Only the working list of dst grows. Its
// origPinRefs stay as they were, so its source and target do not change. src is not freed and
// keeps its own lists and wires, although its pins now belong to dst.
void NetMerge(Net* dst, Net* src)
{
    for (int i = 0; i < ListCount(src->pinRefs); ++i) {
        const PinRef ref = *PinRefAt(src->pinRefs, i);
        CompPin* p = CompPinAt(ref.comp, ref.pin);
        // Each entry must agree with its pin's net pointer. A mismatch means the two directions of
        // the link have diverged, and that is treated as fatal.
        if (p == nullptr || p->net != src)
            FsmLog_fatal("NetMerge(): %s PinRef(%s,%d) unexpected connection", src->name,
                         ref.comp != nullptr ? ref.comp->name : "NULL", ref.pin);
        p->net = dst;
        pinref_append(&dst->pinRefs, ref.comp, ref.pin);
    }
    if (src->wires != nullptr && src->wires->count > 0) {
        const int a = dst->wires != nullptr ? dst->wires->count : 0;
        const int b = src->wires->count;
        // The points of dst come first and those of src follow. With 4 and 3 points the new array
        // has 7, and the src points start at index 4.
        WireArray* w = WireArrayAlloc(a + b);
        if (a > 0)
            std::memcpy(w->points, dst->wires->points, sizeof(WirePoint) * a);
        std::memcpy(w->points + a, src->wires->points, sizeof(WirePoint) * b);
        WireArrayFree(dst->wires);
        dst->wires = w;
    }
}

Comp* FeedThruAlloc(GenContext* ctx, List* list, const char* name, Net* net, bool centre)
{
    Comp* c = CompAlloc(ctx, ctx->feedSymbol, name);
    if (ctx->page != nullptr)
        c->pageNumber = ctx->page->pageNumber;
    char msg[256] = "";
    // Pin 0 exists only when ctx->feedSymbol is the feed symbol of the symbol table, because
    // CompAlloc adds it for that symbol alone.
    if (NetJoin(ctx, net, c, 0, msg) == 0)
        FsmLog_fatal("Internal - FeedThruAlloc, %s", msg);
    if (ctx->feedSymbol != nullptr)
        c->bbox = ctx->feedSymbol->bbox;
    if (centre) {
        FeedTextBox(c, ctx->widget, false);
        // Centres the box on the origin. As top lies above bottom with the smaller value, h comes
        // out negative and serves as the new top: {0, -4, 10, 8} gives w = 5 and h = -6, so {-5,
        // -6, 5, 6}. Halving truncates, so an odd extent loses one unit.
        const int32_t w = (c->bbox.right - c->bbox.left) / 2;
        const int32_t h = (c->bbox.top - c->bbox.bottom) / 2;
        c->bbox = BBox{-w, h, w, -h};
    }
    ListAppend(list, c);
    return c;
}

Comp* PageConnAlloc(GenContext* ctx, List* list, Net* net, Symbol* symbol)
{
    Comp* c = CompAlloc(ctx, symbol, net->name);
    // A connector has one pin: an output connector receives the connection on its left
    // side, an input connector sends it on from its right side.
    if (ListCount(c->pins) == 0)
        CompAddPin(c, (c->flags & comp_OutConn) != 0 ? pin_Left | pin_Target : pin_Right | pin_Source);
    // Setting connNet is what makes IsPageConnector true for this comp. NetConnection steps from a
    // page net to the connection it carries. farComp stays null here, and until it is set
    // ConnEndState answers null for the connector.
    c->connNet = NetConnection(net);
    char msg[256] = "";
    if (NetJoin(ctx, net, c, 0, msg) == 0)
        FsmLog_fatal("Internal - PageConnAlloc, %s", msg);
    if (symbol != nullptr)
        c->bbox = symbol->bbox;
    CompTextBox(c, ctx->widget, false);
    if (GenDebug(ctx, 1, dbg_trcompupdate))
        DumpComp(ctx, c, false, "CompUpdate");
    ListAppend(list, c);
    return c;
}

// Strips what a generation added but keeps the wires, unlike Ungenerate. Nets are handled first,
// because drop_feed_refs still reads the feedthrough comps that are freed or set aside further
// down.
void ReleaseGenerated(List* compList, List* netList, List* keepList, int incrementalMode, int levelCount)
{
    for (int i = 0; i < ListCount(*netList); ++i) {
        Net* n = ListNet(*netList, i);
        drop_feed_refs(n);
        FsmMemFree(n->channels);
        n->channels = nullptr;
    }
    // Feedthroughs kept by an earlier round go before this round refills the list. Those marked
    // comp_IncrPre are taken off the list without being freed.
    if (keepList != nullptr) {
        for (int i = 0; i < ListCount(*keepList); ++i) {
            Comp* c = ListComp(*keepList, i);
            if ((c->flags & comp_IncrPre) == 0)
                CompFree(c);
        }
        if (*keepList != nullptr)
            (*keepList)->count = 0;
    }
    List list = *compList;
    int out = 0;
    for (int i = 0; i < ListCount(list); ++i) {
        Comp* c = ListComp(list, i);
        // The mask keeps the Feed, Latch, Disabled, Preplaced, Start, Center, Hidden,
        // CollapsedRoot, CollapseStop and CountHidden bits. Working bits such as Visit, LevelSet
        // and IncrPre are cleared, and so is Selected. The mask also drops the connector bits, so
        // PageConnBits puts them back from the symbol.
        c->flags = (c->flags & 0x1d0f0810) | PageConnBits(c);
        if ((c->flags & comp_Feed) == 0) {
            ListPtrs(list)[out++] = c;
            continue;
        }
        // In mode 2 feedthroughs are kept for the next incremental run, except on level 1 and on
        // the last level. With levelCount 6, those on levels 2 to 4 are kept and those on 1 and 5
        // are freed.
        if (incrementalMode == 2 && keepList != nullptr && c->level != 1 && c->level != levelCount - 1)
            ListAppend(keepList, c);
        else
            CompFree(c);
    }
    if (list != nullptr)
        list->count = out;
}

// The working list decides, not origPinRefs. Both lists keep the original order, and the nets
// moved out are no longer reachable through netList, so the caller has to hold on to the result.
List SplitUnconnectedNets(List* netList)
{
    List out = nullptr;
    List list = *netList;
    int kept = 0;
    for (int i = 0; i < ListCount(list); ++i) {
        Net* n = ListNet(list, i);
        if (ListCount(n->pinRefs) == 0)
            ListAppend(&out, n);
        else
            ListPtrs(list)[kept++] = n;
    }
    if (list != nullptr)
        list->count = kept;
    return out;
}

// Only the pointers are copied and other is left unchanged. Both lists then name the same records,
// so only one of them may free the members.
void AppendList(List* list, List other)
{
    for (int i = 0; i < ListCount(other); ++i)
        ListAppend(list, ListPtrs(other)[i]);
}

Comp* NetSourceComp(const Net* net)
{
    // origPinRefs is read because pinRefs gets reordered by drop_feed_refs and extended by
    // NetMerge.
    return ListCount(net->origPinRefs) > 0 ? PinRefAt(net->origPinRefs, 0)->comp : nullptr;
}

Comp* NetTargetComp(const Net* net)
{
    return ListCount(net->origPinRefs) > 1 ? PinRefAt(net->origPinRefs, 1)->comp : nullptr;
}

Comp* ConnEndState(Comp* comp) { return IsPageConnector(comp) ? comp->farComp : comp; }
// Going to the connection first gives the same answer for a page net as for the connection itself.
// A missing end passes through as null.
Comp* ConnSourceState(const Net* net) { return ConnEndState(NetSourceComp(NetConnection(net))); }
Comp* ConnTargetState(const Net* net) { return ConnEndState(NetTargetComp(NetConnection(net))); }

uint32_t PageConnBits(const Comp* comp)
{
    if (!IsPageConnector(comp) || comp->symbol == nullptr)
        return 0;
    return comp->symbol->flags & (comp_OutConn | comp_InConn | comp_Power | comp_Ground);
}

// Returns a page to its state before generation: wires, channels and feedthroughs go, while states
// and page connectors stay. The context is left pointing at this page and its lists.
void Ungenerate(GenContext* ctx, Page* page, bool resetLevels)
{
    ctx->page = page;
    ctx->compList = page->compList;
    ctx->netList = page->netList;
    if (resetLevels) {
        page->levelCount = 0;
        ctx->levelCount = 0;
    }
    for (int i = 0; i < ListCount(page->netList); ++i) {
        Net* n = ListNet(page->netList, i);
        // Must come before the comp loop below, which frees the feedthroughs these entries refer
        // to.
        drop_feed_refs(n);
        WireArrayFree(n->wires);
        n->wires = nullptr;
        FsmMemFree(n->channels);
        n->channels = nullptr;
    }
    List list = page->compList;
    for (int i = 0; i < ListCount(list);) {
        Comp* c = ListComp(list, i);
        if ((c->flags & comp_Feed) != 0) {
            CompFree(c);
            // The last comp fills the gap and is examined next, so i does not advance. The order
            // of the comp list is therefore not preserved here.
            ListPtrs(list)[i] = ListPtrs(list)[list->count - 1];
            list->count -= 1;
            continue;
        }
        CompUpdate(ctx, c);
        ++i;
    }
    if (GenDebug(ctx, 1, dbg_validate)) {
        CheckLists(ctx, page->compList, page->netList, "Ungenerate()");
        CheckPage(page, "Ungenerate()");
    }
    page->flags &= ~page_Generated;
}

namespace {

// Removes every entry of the comp from both pin lists of the net, keeping the order.
void drop_comp_refs(Net* net, const Comp* comp)
{
    // The loop copies only the list pointers, so the shortened counts take effect in the net
    // itself.
    for (List list : {net->pinRefs, net->origPinRefs}) {
        int kept = 0;
        for (int i = 0; i < ListCount(list); ++i) {
            const PinRef ref = *PinRefAt(list, i);
            if (ref.comp != comp)
                *PinRefAt(list, kept++) = ref;
        }
        if (list != nullptr)
            list->count = kept;
    }
}

// Undoes what splitting did to the connections that cross pages: the output connectors
// leave their connection, the far pins join it again (behind its source, as loaded), and
// the page nets that carried it on the other pages are freed. The connector comps
// themselves are freed with the pages.
void rejoin_split_connections(GenContext* ctx, int count, Page** pages)
{
    // This pass finishes for all pages before any pin is rejoined, since a connection and the nets
    // carrying it lie on different pages. For A to B, the connection's ends shrink from [A,
    // connector] to [A], so B, joined next, lands at index 1 as the target.
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < ListCount(pages[i]->compList); ++j) {
            Comp* c = ListComp(pages[i]->compList, j);
            if (!IsPageConnector(c))
                continue;
            CompPin* pin = CompPinAt(c, 0);
            if (pin == nullptr || pin->net == nullptr)
                continue;
            // Only the connection itself needs its entries removed. A page net is freed whole in
            // the next pass.
            if (pin->net->splitOf == nullptr)
                drop_comp_refs(pin->net, c);
            pin->net = nullptr;
        }
    for (int i = 0; i < count; ++i) {
        List nets = pages[i]->netList;
        int kept = 0;
        for (int j = 0; j < ListCount(nets); ++j) {
            Net* n = ListNet(nets, j);
            if (n->splitOf == nullptr) {
                ListPtrs(nets)[kept++] = n;
                continue;
            }
            for (int k = 0; k < ListCount(n->origPinRefs); ++k) {
                const PinRef ref = *PinRefAt(n->origPinRefs, k);
                // Only real states go back to the connection. Connectors and feedthroughs are
                // freed with the pages.
                if (ref.comp == nullptr || IsPageConnector(ref.comp) || (ref.comp->flags & comp_Feed) != 0)
                    continue;
                CompPin* pin = CompPinAt(ref.comp, ref.pin);
                if (pin == nullptr || pin->net != n)
                    continue;
                // The pin has to be detached first, or NetJoin would refuse it as connected to
                // another net.
                pin->net = nullptr;
                char msg[256] = "";
                if (NetJoin(ctx, n->splitOf, ref.comp, ref.pin, msg) == 0)
                    FsmLog_fatal("Internal - UnsplitAll, %s", msg);
            }
            // Pins that still point at the page net, such as those of feedthroughs, are cleared
            // before the net is freed.
            for (int k = 0; k < ListCount(n->pinRefs); ++k) {
                const PinRef ref = *PinRefAt(n->pinRefs, k);
                CompPin* pin = CompPinAt(ref.comp, ref.pin);
                if (pin != nullptr && pin->net == n)
                    pin->net = nullptr;
            }
            NetFree(n);
        }
        if (nets != nullptr)
            nets->count = kept;
    }
}

}  // namespace

void UnsplitAll(GenContext* ctx, int count, Page** pages)
{
    if (GenDebug(ctx, 1, dbg_validate))
        for (int i = 0; i < count; ++i)
            CheckLists(ctx, pages[i]->compList, pages[i]->netList, "UnsplitAll()");
    // Runs while all comps still exist, because it follows pin entries across pages. Only then can
    // the connectors be freed.
    rejoin_split_connections(ctx, count, pages);
    for (int i = 0; i < count; ++i) {
        Page* p = pages[i];
        for (int j = 0; j < ListCount(p->compList); ++j) {
            Comp* c = ListComp(p->compList, j);
            if (IsPageConnector(c)) {
                CompFree(c);
                continue;
            }
            // Surviving comps go back to page number 0, belonging to no page. The page lists are
            // freed without their remaining members, so the caller must hold those comps and nets
            // elsewhere.
            c->pageNumber = 0;
            if ((c->flags & comp_Feed) != 0)
                CompFree(c);
        }
        ListFree(&p->compList);
        ListFree(&p->netList);
        FsmMemFree(p);
    }
}

void FreeCompList(List* list)
{
    for (int i = 0; i < ListCount(*list); ++i)
        CompFree(ListComp(*list, i));
    ListFree(list);
}

void FreeNetList(List* list)
{
    for (int i = 0; i < ListCount(*list); ++i)
        NetFree(ListNet(*list, i));
    ListFree(list);
}

void FreePageLists(GenContext* /*ctx*/, int count, List* pairs)
{
    if (pairs == nullptr)
        return;
    // Pair i sits at indexes 2i and 2i + 1, so three pairs fill six entries and the last uses 4
    // and 5. Comps may go before nets because NetFree does not follow its pin entries.
    for (int i = 0; i < count; ++i) {
        FreeCompList(&pairs[2 * i]);
        FreeNetList(&pairs[2 * i + 1]);
    }
    FsmMemFree(pairs);
}

void AttrListSet(List* list, const char* name, const char* value)
{
    const std::size_t nl = std::strlen(name);
    const std::size_t vl = value != nullptr ? std::strlen(value) : 0;
    // The two extra bytes are for "=" and the terminator: "color" and "red" need 5 + 3 + 2 = 10. A
    // null value is stored as "color=".
    auto* text = static_cast<char*>(FsmMemAlloc(nl + vl + 2));
    std::memcpy(text, name, nl);
    text[nl] = '=';
    if (vl > 0)
        std::memcpy(text + nl + 1, value, vl);
    text[nl + 1 + vl] = 0;
    const int i = AttrListIndex(name, *list, nullptr);
    // The old text is freed only after the new one is built, so name and value may point into the
    // entry being replaced. The replacement keeps its position in the list.
    if (i >= 0 && i < ListCount(*list)) {
        FsmMemFree(ListPtrs(*list)[i]);
        ListPtrs(*list)[i] = text;
        return;
    }
    ListAppend(list, text);
}

// Frees the texts as well as the list, so every entry must be a heap block of its own, as
// AttrListSet makes them.
void AttrListFree(List* list)
{
    for (int i = 0; i < ListCount(*list); ++i)
        FsmMemFree(ListPtrs(*list)[i]);
    ListFree(list);
}
