// Picking on the current page and the drags of the mouse actions.
#include "fsm/fsm_pick.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fsm/fsm_core.h"
#include "fsm/fsm_gaplist.h"
#include "fsm/fsm_hit.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_list.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_outbox.h"
#include "fsm/fsm_painter.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_select.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_text.h"
#include "fsm/fsm_txtbuf.h"
#include "fsm/fsm_view.h"

namespace {

// Model-space bounds of the components on one level. Boxes grow as components are added, and a
// level without any stays all zero, so x0 == x1 marks it as empty for StateDragColumn.
struct LevelBox {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool used = false;
};

// The state of one drag, allocated by StateDragStart and kept behind the untyped view->stateDrag
// pointer until StateDragFree deletes it. It owns the boxes but only refers to comp, which belongs
// to the page, and the boxes are a snapshot from the start of the drag.
struct StateDrag {
    Comp* comp = nullptr;
    std::vector<LevelBox> levels;  // levelCount + 1 boxes
};

// Model rectangle of the pick tolerance around a view point, ordered.
struct Window {
    int32_t x0, y0, x1, y1;
};

Window tolerance(const Painter& p, int32_t x, int32_t y, int t)
{
    // The corners are offset in view units and then converted, so the tolerance stays constant on
    // screen and grows in the model as the zoom falls: t = 2 around x = 100 at zoom 0.5 gives 196
    // to 204, a width of 8.
    Window w{ViewScaleX(&p, x - t), ViewScaleY(&p, y - t), ViewScaleX(&p, x + t), ViewScaleY(&p, y + t)};
    if (w.x0 > w.x1)
        std::swap(w.x0, w.x1);
    if (w.y0 > w.y1)
        std::swap(w.y0, w.y1);
    return w;
}

// Closed intervals on both axes: boxes that merely touch overlap, and a degenerate box such as
// that of a straight wire can still match. Both rectangles must be ordered.
bool overlap(const Window& w, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return w.x0 <= x1 && x0 <= w.x1 && w.y0 <= y1 && y0 <= w.y1;
}

bool is_connector(const Comp* c) { return (c->flags & (comp_Power | comp_Ground)) != 0; }

// The connection a page connector stands for: the net of its first pin (on the far
// page that is the page net carrying the connection, which names it).
Net* connector_net(const Comp* c)
{
    const CompPin* pin = CompPinAt(c, 0);
    return pin != nullptr ? NetConnection(pin->net) : nullptr;
}

// Takes the smaller of the view's count and the list's length, so a list that has changed since
// the view was set up is not read past its end. For nets the view's count also bounds the index
// into netBoxes.
int comp_count(const PageView* view) { return std::min(view->compCount, ListCount(view->page->compList)); }
int net_count(const PageView* view) { return std::min(view->netCount, ListCount(view->page->netList)); }

StateDrag* drag_of(const PageView* view) { return static_cast<StateDrag*>(view->stateDrag); }

void redraw_all(FsmHandle* h)
{
    if (h != nullptr && h->host->redrawAll != nullptr)
        h->host->redrawAll(h->widget);
}

FsmHandle* handle_of(const Module* m) { return m->core->handle; }

// The index is not checked here; callers pass 0 to ListCount - 1.
OutBox* outbox_at(const Module* m, int i) { return static_cast<OutBox*>(ListPtrs(m->outboxes)[i]); }

// Moves entry i to the end; the entry that was last takes its place.
void outbox_to_end(Module* m, int i)
{
    // The pick loops run from the last entry down to the first, so an entry moved to the end is
    // the first one tested next time. Being a swap, this does not keep the order of the others:
    // moving A in A B C gives C B A.
    const int last = ListCount(m->outboxes) - 1;
    if (i < 0 || i >= last)
        return;
    void** p = ListPtrs(m->outboxes);
    std::swap(p[i], p[last]);
}

bool outbox_candidate(const OutBox* box, const PageView* view)
{
    return (box->flags & outbox_Visible) != 0 && box->pageNumber == view->page->pageNumber;
}

ModelPoint model_point(const PageView* view, int32_t x, int32_t y)
{
    const Painter p{view->zoom};
    return {ViewScaleX(&p, x), ViewScaleY(&p, y)};
}

}  // namespace

// Searches states first, then nets, handing the same best distance to each test so that later
// candidates compete with earlier ones. The cheap box overlap comes before the exact test. x and y
// are view coordinates with the scroll offset already added. With any set, the type in result does
// not restrict the search.
bool PickSearch(PageView* view, FsmHandle* handle, ID* result, bool any, int32_t x, int32_t y, bool conn,
                bool hier)
{
    if (view == nullptr || view->page == nullptr)
        return false;
    const Painter painter{view->zoom};
    const HitContext hc{&painter, &handle->props};
    const ModelPoint p{ViewScaleX(&painter, x), ViewScaleY(&painter, y)};
    const Window w = tolerance(painter, x, y, handle->props.closeenough);
    // The starting limit is the full width of the tolerance window in model units, not half of it:
    // a tolerance of 2 at zoom 0.5 starts at 8.
    float best = static_cast<float>(w.x1 - w.x0);
    // Saved now because result is also the output and may be overwritten before the fallback below
    // needs the type that was asked for.
    const int requested = result->type;
    bool hit = false;
    Comp* fallback = nullptr;
    const List comps = view->page->compList;
    for (int i = 0, n = comp_count(view); i < n; ++i) {
        Comp* c = ListComp(comps, i);
        const int32_t bx0 = c->x + c->bbox.left, by0 = c->y + c->bbox.top;
        const int32_t bx1 = c->x + c->bbox.right, by1 = c->y + c->bbox.bottom;
        // Remembers the component whose box contains the point itself, without tolerance. Where
        // several do, the one with the largest x wins, and equal x keeps the earlier one.
        // Connectors take part as well.
        if (p.x >= bx0 && p.x <= bx1 && p.y >= by0 && p.y <= by1 &&
            (fallback == nullptr || c->x > fallback->x))
            fallback = c;
        if (!overlap(w, bx0, by0, bx1, by1))
            continue;
        if (!is_connector(c)) {
            if (PickState(result, hc, any, c, p, &best))
                hit = true;
            if (best <= 0)
                return true;
        } else if (conn || any) {
            // A connector is tested with any type allowed, on a copy, because the hit may have to
            // be reported as something else. With conn the caller gets what was hit on the
            // connector; otherwise result becomes the connection it stands for, and stays
            // untouched if there is none.
            ID copy = *result;
            if (!PickState(&copy, hc, true, c, p, &best))
                continue;
            if (conn) {
                *result = copy;
                hit = true;
            } else if (Net* net = connector_net(c)) {
                *result = ID{};
                result->type = id_Connection;
                result->obj = net;
                hit = true;
            }
        }
    }
    const List nets = view->page->netList;
    for (int i = 0, n = net_count(view); i < n; ++i) {
        // netBoxes runs parallel to the page's net list: entry i is the box of net i, so the two
        // must be kept in the same order.
        const NetBox& b = view->netBoxes[i];
        if (!overlap(w, b.x0, b.y0, b.x1, b.y1))
            continue;
        if (PickConnection(result, any, ListNet(nets, i), p, &best, nullptr))
            hit = true;
        if (best <= 0)
            return true;
    }
    if (hit)
        return true;
    // Only reached when no exact test succeeded. With hier a point inside a component's box still
    // answers that component as a state, provided states were acceptable to the caller.
    if (hier && fallback != nullptr && (any || requested == id_State)) {
        *result = ID{};
        result->type = id_State;
        result->obj = fallback;
        return true;
    }
    return false;
}

// Appends one new IdNode for each object found and returns how many were added. The nodes come
// from FsmMemCalloc and become the caller's to free, as FsmCmd_pickrect does. Corners may come in
// either order, and type 0 stands for both states and connections. No check for duplicates is
// made.
int RectSearch(PageView* view, GapList* ids, int type, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               bool conn)
{
    if (view == nullptr || view->page == nullptr)
        return 0;
    const Painter painter{view->zoom};
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    const Window r{ViewScaleX(&painter, x0), ViewScaleY(&painter, y0), ViewScaleX(&painter, x1),
                   ViewScaleY(&painter, y1)};
    int taken = 0;
    auto take = [&](int32_t t, void* obj) {
        auto* e = static_cast<IdNode*>(FsmMemCalloc(sizeof(IdNode)));
        e->id.type = t;
        e->id.obj = obj;
        GapListInsert(ids, ids->count, e);
        ++taken;
    };
    // With conn the component loop runs even if only connections were asked for; the test at its
    // end then lets connectors through and drops ordinary states.
    if (type == 0 || type == id_State || conn) {
        const List comps = view->page->compList;
        for (int i = 0, n = comp_count(view); i < n; ++i) {
            Comp* c = ListComp(comps, i);
            if (!overlap(r, c->x + c->bbox.left, c->y + c->bbox.top, c->x + c->bbox.right,
                         c->y + c->bbox.bottom))
                continue;
            if (c->symbol == nullptr)
                continue;
            // Components must lie wholly inside the rectangle, measured by the symbol's box rather
            // than the component's own, which served only as a quick filter. Edges that coincide
            // count as inside. Nets below need only be hit by the rectangle.
            const BBox& s = c->symbol->bbox;
            if (c->x + s.left < r.x0 || c->x + s.right > r.x1 || c->y + s.top < r.y0 ||
                c->y + s.bottom > r.y1)
                continue;
            if (!is_connector(c) ? (type == 0 || type == id_State) : conn)
                take(id_State, c);
        }
    }
    if (type == 0 || type == id_Connection) {
        const List nets = view->page->netList;
        for (int i = 0, n = net_count(view); i < n; ++i) {
            const NetBox& b = view->netBoxes[i];
            if (!overlap(r, b.x0, b.y0, b.x1, b.y1))
                continue;
            Net* net = ListNet(nets, i);
            if (PathHitsRect(net, r.x0, r.y0, r.x1, r.y1))
                take(id_Connection, NetConnection(net));
        }
    }
    return taken;
}

// A click on an outbox, with its side effects: a hit on the close area hides the box unless
// keepOnClose is set, and a hit elsewhere brings it to the end of the list. Either way the owner's
// text is posted with flag 1 for close and 0 otherwise. Only visible boxes of the current page are
// considered.
bool OutboxPick(PageView* view, Module* m, ID* result, bool any, int32_t x, int32_t y, bool keepOnClose)
{
    if (view == nullptr || view->page == nullptr || ListCount(m->outboxes) == 0)
        return false;
    if (!any && result->type != pick_Outbox)
        return false;
    const ModelPoint p = model_point(view, x, y);
    for (int i = ListCount(m->outboxes) - 1; i >= 0; --i) {
        OutBox* box = outbox_at(m, i);
        if (!outbox_candidate(box, view))
            continue;
        int flag = 0;
        if (PickOutboxClose(box, p)) {
            if (!keepOnClose) {
                box->flags &= static_cast<uint8_t>(~outbox_Visible);
                redraw_all(handle_of(m));
            }
            flag = 1;
            *result = ID{};
            result->type = pick_Outbox;
            result->obj = box;
        } else if (PickOutbox(result, box, p)) {
            // Reordering the list inside the loop does no harm, because this branch always leaves
            // the function before another index is read.
            outbox_to_end(m, i);
            redraw_all(handle_of(m));
        } else {
            continue;
        }
        ID owner{};
        owner.type = box->ownerKind;
        owner.obj = box->owner;
        FsmTxtBuf text;
        IdText(m, &owner, false, false, &text);
        FsmTxtBuf braced;
        FsmTxtBufAppend(&braced, "{", FsmTxtBufText(&text), "}", nullptr);
        FsmMemFree(view->outboxPickText);
        const int len = FsmTxtBufLength(&braced);
        // The posted text lives in a buffer held by the view, since the local text buffers end
        // with this function. It stays until the next pick replaces it; the extra byte is for the
        // terminator.
        view->outboxPickText = static_cast<char*>(FsmMemAlloc(static_cast<size_t>(len) + 1));
        FsmTxtCpy(view->outboxPickText, FsmTxtBufText(&braced));
        FsmCorePostOutbox(m->core, view->outboxPickText, flag);
        return true;
    }
    return false;
}

// The same search order as OutboxPick but without side effects: nothing is hidden, reordered,
// redrawn or posted, and the close area gets no separate test. OutboxDragStart relies on this.
bool OutboxAtPoint(PageView* view, Module* m, ID* result, bool any, int32_t x, int32_t y)
{
    if (view == nullptr || view->page == nullptr || ListCount(m->outboxes) == 0)
        return false;
    if (!any && result->type != pick_Outbox)
        return false;
    const ModelPoint p = model_point(view, x, y);
    for (int i = ListCount(m->outboxes) - 1; i >= 0; --i) {
        OutBox* box = outbox_at(m, i);
        if (outbox_candidate(box, view) && PickOutbox(result, box, p))
            return true;
    }
    return false;
}

// Puts the "@attr" value of the net under the pointer into the core's result. Here x and y are
// window coordinates, so the scroll offset is added first. True means that a net was found, even
// when it has no such attribute and the result is left empty.
bool PointerText(PageView* view, FsmHandle* handle, int32_t x, int32_t y)
{
    if (view == nullptr || view->page == nullptr)
        return false;
    x += handle->viewX;
    y += handle->viewY;
    const Painter painter{view->zoom};
    const ModelPoint p{ViewScaleX(&painter, x), ViewScaleY(&painter, y)};
    const Window w = tolerance(painter, x, y, handle->props.closeenough);
    float best = static_cast<float>(w.x1 - w.x0);
    const Net* found = nullptr;
    const List nets = view->page->netList;
    // DistToPath receives the current best each time, so found ends as the last net it accepted.
    // The loop stops once the distance is 0.
    for (int i = 0, n = net_count(view); i < n && best > 0; ++i) {
        const NetBox& b = view->netBoxes[i];
        if (!overlap(w, b.x0, b.y0, b.x1, b.y1))
            continue;
        const Net* net = ListNet(nets, i);
        if (net->wires != nullptr && DistToPath(p, net->wires->points, net->wires->count, &best, nullptr))
            found = net;
    }
    FsmTxtBuf* result = &handle->core->result;
    FsmTxtBufReset(result);
    if (found == nullptr)
        return false;
    if (const char* v = AttrListFind("@attr", found->attrs, nullptr))
        FsmTxtBufAppend(result, v, nullptr);
    return true;
}

// Begins dragging the state at a view point and fills outline with left, right, top and bottom
// offsets from the symbol's centre in device units. A pickMode of 0 turns dragging off.
bool StateDragStart(PageView* view, FsmHandle* handle, int32_t x, int32_t y, int32_t outline[4])
{
    if (view == nullptr || view->page == nullptr || handle->props.pickMode == 0)
        return false;
    ID r{};
    r.type = id_State;
    // conn is passed so that a connector under the pointer is reported as itself and can be
    // refused below, instead of being turned into its connection.
    if (!PickSearch(view, handle, &r, false, x, y, true, false) || r.type != id_State)
        return false;
    auto* comp = static_cast<Comp*>(r.obj);
    if (comp == nullptr || is_connector(comp) || comp->symbol == nullptr)
        return false;
    const BBox& s = comp->symbol->bbox;
    // Dividing by 2.0 keeps the half unit until the final rounding: a symbol 50 wide at zoom 0.5
    // gives 12.5, hence 13, and the outline runs from -13 to 13.
    const int32_t w = FsmRoundAway((s.right - s.left) / 2.0 * view->zoom);
    const int32_t h = FsmRoundAway((s.bottom - s.top) / 2.0 * view->zoom);
    outline[0] = -w;
    outline[1] = w;
    outline[2] = -h;
    outline[3] = h;
    // A drag left over from before is deleted first; overwriting the pointer would leak it.
    StateDragFree(view);
    auto drag = std::make_unique<StateDrag>();
    drag->comp = comp;
    const int levels = std::max(view->page->levelCount, 0);
    // One more box than levelCount, because levels run from 0 to levelCount inclusive. Components
    // outside that range are skipped in the loop so the index stays valid.
    drag->levels.resize(static_cast<size_t>(levels) + 1);
    const List comps = view->page->compList;
    for (int i = 0; i < ListCount(comps); ++i) {
        const Comp* c = ListComp(comps, i);
        if (is_connector(c) || c->level < 0 || c->level > levels)
            continue;
        LevelBox& b = drag->levels[static_cast<size_t>(c->level)];
        const int32_t x0 = c->x + c->bbox.left, y0 = c->y + c->bbox.top;
        const int32_t x1 = c->x + c->bbox.right, y1 = c->y + c->bbox.bottom;
        if (!b.used)
            b = {x0, y0, x1, y1, true};
        b.x0 = std::min(b.x0, x0);
        b.y0 = std::min(b.y0, y0);
        b.x1 = std::max(b.x1, x1);
        b.y1 = std::max(b.y1, y1);
    }
    view->stateDrag = drag.release();
    return true;
}

// Finds where a drop would land: 0 for nowhere, with level left untouched, 1 for inside the
// existing level, and 2 for a new level to be inserted at the number stored. The point must lie
// within the frame's height, while its x is tested against the level boxes only.
int StateDragColumn(const PageView* view, const FsmHandle* handle, int32_t x, int32_t y, int32_t* level)
{
    const StateDrag* d = view != nullptr ? drag_of(view) : nullptr;
    if (d == nullptr || view->page == nullptr)
        return 0;
    const ModelPoint p = model_point(view, x, y);
    const BBox& f = view->page->frame;
    if (p.y < std::min(f.top, f.bottom) || p.y > std::max(f.top, f.bottom))
        return 0;
    int nearest = -1;
    int64_t nearestDist = 0;
    for (size_t k = 0; k < d->levels.size(); ++k) {
        const LevelBox& b = d->levels[k];
        // Empty levels are passed over, except level 0, which stays a candidate for the nearest
        // search even when its box is all zero.
        if (k != 0 && b.x0 == b.x1)
            continue;
        if (b.x0 < p.x && p.x < b.x1) {
            *level = static_cast<int32_t>(k);
            return 1;
        }
        // Distance is taken to the right edge, since a new level goes after the nearest one. With
        // levels spanning 0 to 100 and 200 to 300, x = 150 is 50 and 150 away, so level 0 is
        // nearest and the new level is 1. Ties keep the lower level. The 64-bit subtraction cannot
        // overflow.
        const int64_t dist = std::llabs(static_cast<int64_t>(b.x1) - p.x);
        if (nearest < 0 || dist < nearestDist) {
            nearest = static_cast<int>(k);
            nearestDist = dist;
        }
    }
    if (handle->props.pickMode == 3 && nearest >= 0) {
        *level = nearest + 1;
        return 2;
    }
    return 0;
}

// Ends the drag: moves the state to the drop point, renumbers the levels, has the module lay the
// page out again and scrolls to the result. The target is worked out from the boxes saved at the
// start, so it must be asked for before any coordinate or level changes.
bool StateDragDrop(PageView* view, Module* m, int32_t x, int32_t y)
{
    if (view == nullptr || view->page == nullptr)
        return false;
    FsmHandle* handle = handle_of(m);
    const StateDrag* d = drag_of(view);
    int32_t k = 0;
    const int answer = d != nullptr ? StateDragColumn(view, handle, x, y, &k) : 0;
    if (answer == 0) {
        StateDragFree(view);
        return false;
    }
    Comp* comp = d->comp;
    Page* page = view->page;
    const ModelPoint p = model_point(view, x, y);
    const BBox& s = comp->symbol->bbox;
    // Places the symbol's centre, not its origin, on the drop point: a box from 0 to 50 dropped at
    // 200 gives x = 175.
    comp->x = p.x - (s.left + s.right) / 2;
    comp->y = p.y - (s.top + s.bottom) / 2;
    const List comps = page->compList;
    auto each = [&](auto&& fn) {
        for (int i = 0; i < ListCount(comps); ++i)
            if (Comp* c = ListComp(comps, i); !is_connector(c))
                fn(c);
    };
    if (answer == 1) {
        comp->level = static_cast<int16_t>(k);
        // A drop on level 0 opens a new level behind it: components with comp_InConn keep their
        // level and all other non-connectors move up by one. The dragged state has just been set
        // to 0, so without that flag it ends on level 1.
        if (k == 0) {
            each([](Comp* c) {
                if ((c->flags & comp_InConn) == 0)
                    c->level = static_cast<int16_t>(c->level + 1);
            });
            page->levelCount += 1;
        } else if (k == page->levelCount) {
            // A drop on the last level pushes only the comp_OutConn components further out. With
            // levelCount 5 they go from 5 to 6, a dragged state without the flag stays on 5, and
            // levelCount becomes 6.
            each([](Comp* c) {
                if ((c->flags & comp_OutConn) != 0)
                    c->level = static_cast<int16_t>(c->level + 1);
            });
            page->levelCount += 1;
        }
    } else {
        // The shift must come before the dragged state gets its level, or it would be moved along
        // with the rest. For k = 2, levels 2 and 3 become 3 and 4, and the state then takes the
        // free 2.
        each([k](Comp* c) {
            if (c->level >= k)
                c->level = static_cast<int16_t>(c->level + 1);
        });
        comp->level = static_cast<int16_t>(k);
        page->levelCount += 1;
    }
    const bool ok = ModuleRelayoutAfterDrag(m, view, comp);
    if (ok) {
        PageViewSetScrollRegion(view, m);
        const Painter painter{view->zoom};
        // The position is read again from comp, after the relayout, instead of reusing the drop
        // point.
        const int32_t sx = ScaleToView(&painter, comp->x + (s.left + s.right) / 2);
        const int32_t sy = ScaleToView(&painter, comp->y + (s.top + s.bottom) / 2);
        const HostCallbacks* h = handle->host;
        // Chooses the centre that puts the state back under the pointer. With visX0 = 100,
        // visWidth = 400, x = 250 and sx = 600 the centre is 650, so the window starts at 450 and
        // the state sits 150 from its left edge, just as the pointer did.
        if (h->centerOn != nullptr)
            h->centerOn(handle->widget, sx + handle->visWidth / 2 + handle->visX0 - x,
                        sy + handle->visHeight / 2 + handle->visY0 - y);
        if (h->reserved != nullptr)
            h->reserved(handle->widget);
    }
    StateDragFree(view);
    return ok;
}

void StateDragFree(PageView* view)
{
    if (view == nullptr)
        return;
    // The smart pointer takes the drag back and deletes it on return. Calling this without a drag
    // in progress is harmless, and clearing the field keeps later calls from seeing a deleted
    // drag.
    std::unique_ptr<StateDrag> d(drag_of(view));
    view->stateDrag = nullptr;
}

bool OutboxDragStart(PageView* view, Module* m, int32_t x, int32_t y)
{
    ID r{};
    r.type = pick_Outbox;
    if (!OutboxAtPoint(view, m, &r, false, x, y))
        return false;
    // Only the pointer is kept; the box remains in the module's list, and OutboxDragDrop clears
    // the field again.
    view->dragOutbox = static_cast<OutBox*>(r.obj);
    return true;
}

bool OutboxDragDrop(PageView* view, Module* m, int32_t x, int32_t y)
{
    if (view == nullptr || view->dragOutbox == nullptr)
        return false;
    OutBox* box = view->dragOutbox;
    // The index is looked up at the drop because the list may have been reordered since the drag
    // began. The box is then swapped to the end, where the pick loops find it first.
    const int i = ListIndexOf(m->outboxes, box);
    if (i >= 0) {
        const int last = ListCount(m->outboxes) - 1;
        ListPtrs(m->outboxes)[i] = ListPtrs(m->outboxes)[last];
        ListPtrs(m->outboxes)[last] = box;
    }
    const ModelPoint p = model_point(view, x, y);
    ModelPoint a{0, 0};
    if (box->ownerKind == 5)
        a = OutboxAnchorOfState(static_cast<const Comp*>(box->owner));
    else
        a = OutboxOwnerOrigin(box);
    // Stored as an offset from the owner's anchor, so that anchor plus offset gives the drop
    // point: an anchor at 100 and a drop at 130 store 30.
    box->dx = p.x - a.x;
    box->dy = p.y - a.y;
    view->dragOutbox = nullptr;
    redraw_all(handle_of(m));
    return true;
}

// Without -inmouse this is a query whose answer is the text of the object found, empty on a miss.
// With it, the selection is changed and the result stays empty. Switches are removed from argv
// first, so the type and coordinates are then at fixed positions.
bool FsmCmd_pick(PageView* view, FsmCore* core, int argc, const char** argv)
{
    const bool conn = takeFlag("-conn", &argc, argv, 1);
    const bool hier = takeFlag("-hier", &argc, argv, 1);
    const bool inmouse = takeFlag("-inmouse", &argc, argv, 1);
    const bool intoggle = takeFlag("-intoggle", &argc, argv, 1);
    const bool cobpick = takeFlag("-enablecobpick", &argc, argv, 1);
    if (!checkArgCount(core, argc, argv, 3, 3, "type xCoord yCoord"))
        return false;
    Module* m = FsmCoreCurrent(core);
    FsmHandle* handle = core->handle;
    ID result{};
    // A type that IdSetType does not accept is no error but widens the search to everything.
    const bool any = !IdSetType(&result, argv[1], false, nullptr);
    FsmTxtBufReset(&core->result);
    int32_t wx = 0, wy = 0;
    if (!FsmViewInt(core, argv[2], &wx) || !FsmViewInt(core, argv[3], &wy))
        return false;
    const int32_t x = wx + handle->viewX, y = wy + handle->viewY;
    bool picked = false;
    // These node boxes are compared in view coordinates, not model ones. The first that contains
    // the point takes the place of the page search.
    for (const NetNode* n = m->connectionNodes; n != nullptr; n = n->next) {
        if (x >= n->x0 && x <= n->x1 && y >= n->y0 && y <= n->y1) {
            result = ID{};
            result.type = id_Connection;
            result.obj = n->net;
            picked = true;
            break;
        }
    }
    // Outboxes go before everything else, including a node found above: a hit ends the command
    // without touching the selection. Under -enablecobpick a hit on the close area leaves the box
    // visible.
    if ((inmouse || cobpick) && ListCount(m->outboxes) > 0) {
        ID box{};
        if (OutboxPick(view, m, &box, true, x, y, cobpick)) {
            FsmTxtBufReset(&core->result);
            return true;
        }
    }
    if (!picked)
        picked = PickSearch(view, handle, &result, any, x, y, conn, hier);
    if (picked && !inmouse)
        return IdText(m, &result, false, false, &core->result);
    if (picked && (result.type == id_State || result.type == id_Attr || result.type == id_Pin) &&
        IsPageConnector(static_cast<const Comp*>(result.obj))) {
        // A page connector belongs to the split pages, not to the database: the selection
        // takes the connection it stands for.
        Net* net = static_cast<const Comp*>(result.obj)->connNet;
        result = ID{};
        result.type = id_Connection;
        result.obj = net;
    }
    if (inmouse) {
        // A plain click always starts from an empty selection. A toggle click keeps it when
        // something was hit, but clears it on a miss.
        if (!intoggle || !picked)
            SelectionClear(m);
        if (picked)
            SelectOne(m, &result, intoggle ? select_Toggle : select_Replace, nullptr);
        SelectionShown(m, true);
        FsmTxtBufReset(&core->result);
    }
    return true;
}

bool FsmCmd_pickrect(PageView* view, FsmCore* core, int argc, const char** argv)
{
    const bool conn = takeFlag("-conn", &argc, argv, 1);
    if (!checkArgCount(core, argc, argv, 5, 5, "type x1 y1 x2 y2"))
        return false;
    Module* m = FsmCoreCurrent(core);
    FsmHandle* handle = core->handle;
    ID t{};
    // Type 0 tells RectSearch to collect both states and connections, so an unrecognised type word
    // selects everything.
    const int type = IdSetType(&t, argv[1], false, nullptr) ? t.type : 0;
    FsmTxtBufReset(&core->result);
    int32_t v[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        if (!FsmViewInt(core, argv[2 + i], &v[i]))
            return false;
    GapList ids{};
    GapListInit(&ids, 0);
    RectSearch(view, &ids, type, v[0] + handle->viewX, v[1] + handle->viewY, v[2] + handle->viewX,
               v[3] + handle->viewY, conn);
    // The text has to be made while the nodes are still alive. They are then freed one by one, and
    // the list last, since it is needed to reach them.
    IdListText(m, &ids, false);
    for (int i = 0; i < ids.count; ++i)
        FsmMemFree(GapListGet(&ids, i));
    GapListFree(&ids);
    return true;
}
