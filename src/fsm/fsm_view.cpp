// View operations of a page: scroll region, zoom bounds, fitting, showing, centring,
// the box text of bbox and the screen's draw entry.
#include "fsm/fsm_view.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fsm/fsm_attrtext.h"
#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_id.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_layout.h"
#include "fsm/fsm_marktable.h"
#include "fsm/fsm_outboxdraw.h"
#include "fsm/fsm_pagedraw.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_tcllist.h"
#include "fsm/fsm_trap.h"
#include "fsm/fsm_txtbuf.h"

namespace {

// The host callbacks take this widget as their first argument. It is reached through the module's
// core and the core's handle, so all three pointers must be set before the helpers below are
// called.
void* host_widget(const Module* m) { return m->core->handle->widget; }

void center_on(const Module* m, int x, int y)
{
    // The hook is optional: a host that leaves it null gets no scrolling, and callers need no test
    // of their own. The point is in view units, so model points are scaled by the zoom first.
    if (auto fn = ModuleHost(m)->centerOn)
        fn(host_widget(m), x, y);
}

void redraw_all_scroll(const Module* m)
{
    if (auto fn = ModuleHost(m)->redrawAllScroll)
        fn(host_widget(m));
}

void redraw_all(const Module* m)
{
    if (auto fn = ModuleHost(m)->redrawAll)
        fn(host_widget(m));
}

// Page subcommands receive a view and a core but no module, so they work on the core's current
// one. Having none is a fatal error, not a command error reported in the result.
Module* module_of(FsmCore* core)
{
    Module* m = FsmCoreCurrent(core);
    if (m == nullptr)
        FsmLog_fatal("module_of(cmd) is NULL");
    return m;
}

// Make the painter after view->zoom has its new value, as PageViewSetZoom and PageViewShowPage do.
// FsmCmd_zoom makes one before and one after the change to compare the two scales.
Painter painter_of(const PageView* view) { return Painter{view->zoom}; }

void grow_abs_box(BBox* box, const Comp* c, int widen)
{
    // A comp's bbox is relative to its position, so x and y are added to the edges before
    // widening. With x = 100, left = -20, right = 20 and widen = 4 the box runs from 76 to 124.
    BBox b{c->bbox.left + c->x - widen, c->bbox.top + c->y - widen, c->bbox.right + c->x + widen,
           c->bbox.bottom + c->y + widen};
    BboxAddBox(box, &b);
}

}  // namespace

void PageViewSetCentreFromViewport(PageView* view, const FsmHandle* handle)
{
    if (view == nullptr || handle == nullptr)
        return;
    const Painter p = painter_of(view);
    // Both edges are turned into model units before they are averaged, so the stored centre does
    // not depend on the zoom. A visible area starting at 100 and 400 wide gives, at zoom 2, the
    // edges 50 and 250 and the centre 150.
    view->centerX = (ViewScaleX(&p, handle->visX0) + ViewScaleX(&p, handle->visX0 + handle->visWidth)) / 2;
    view->centerY = (ViewScaleY(&p, handle->visY0) + ViewScaleY(&p, handle->visY0 + handle->visHeight)) / 2;
}

void PageViewTakeComps(PageView* view, FsmHandle* handle)
{
    if (view == nullptr || view->page == nullptr)
        return;
    // From here on gain holds the comp's list index, the key of the binary search in
    // PageViewFindComp. Whatever gain held before is lost.
    List list = view->page->compList;
    const int n = ListCount(list);
    for (int i = 0; i < n; ++i)
        ListComp(list, i)->gain = i;
    // Disabled comps go to the end in their order; the others keep theirs, so the
    // searched part stays sorted by list index.
    Comp** first = reinterpret_cast<Comp**>(ListPtrs(list));
    // The partition reorders the list's own pointers. Comps A, B (disabled), C, D get the gains 0,
    // 1, 2, 3 and end up as A, C, D, B with compCount 3: the counted part has gains 0, 2, 3,
    // ascending but with gaps.
    Comp** split = std::stable_partition(first, first + n,
                                         [](const Comp* c) { return (c->flags & comp_Disabled) == 0; });
    view->compCount = static_cast<int32_t>(split - first);
    if (handle != nullptr)
        for (Comp** c = first; c != split; ++c)
            CompTextBox(*c, handle, false);
}

// Binary search by gain in the first compCount comps, so PageViewTakeComps must have run and gain
// must not have changed since. Disabled comps lie behind that part and are not found. A hit needs
// the same pointer, because comps of other pages carry the same indexes.
Comp* PageViewFindComp(const PageView* view, const Comp* comp, BBox* box)
{
    if (view == nullptr || view->page == nullptr || comp == nullptr)
        return nullptr;
    const List list = view->page->compList;
    // The list may have become shorter than compCount, so the smaller number bounds the search.
    // With nothing to search hi is -1 and the loop does not run.
    int lo = 0, hi = std::min(view->compCount, ListCount(list)) - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        Comp* c = ListComp(list, mid);
        if (c == comp) {
            if (box != nullptr)
                grow_abs_box(box, c, 4);
            return c;
        }
        if (c->gain < comp->gain)
            lo = mid + 1;
        else if (c->gain > comp->gain)
            hi = mid - 1;
        else
            break;  // same index, other comp: not on this page
    }
    return nullptr;
}

// The same kind of search with the name as key: the first netCount nets must be in strcmp order.
// The argument may come from another page; what is returned is this page's own net, possibly a
// different pointer.
Net* PageViewFindNet(const PageView* view, const Net* net, BBox* box)
{
    if (view == nullptr || view->page == nullptr || net == nullptr || net->name == nullptr)
        return nullptr;
    const List list = view->page->netList;
    int lo = 0, hi = std::min(view->netCount, ListCount(list)) - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        Net* n = ListNet(list, mid);
        const int d = std::strcmp(n->name != nullptr ? n->name : "", net->name);
        if (d == 0) {
            // A connection is found on a page that carries it through a page net too.
            if (NetConnection(n) != NetConnection(net))
                return nullptr;
            // netBoxes runs parallel to the net list, so the two must be reordered together.
            // Without boxes the net is still found, but the caller's box stays as it was.
            if (box != nullptr && view->netBoxes != nullptr) {
                const NetBox& nb = view->netBoxes[mid];
                BBox b{nb.x0, nb.y0, nb.x1, nb.y1};
                BboxAddBox(box, &b);
            }
            return n;
        }
        if (d < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

void PageViewSetScrollRegion(const PageView* view, Module* m)
{
    const HostCallbacks* h = ModuleHost(m);
    if (view == nullptr || view->page == nullptr) {
        if (h->fitScrollRegion != nullptr)
            h->fitScrollRegion(host_widget(m));
        return;
    }
    const Painter p = painter_of(view);
    const BBox& f = view->page->frame;
    // The last two arguments are a width and a height, scaled from model differences, not the
    // right and bottom edges.
    if (h->setScrollRegion != nullptr)
        h->setScrollRegion(host_widget(m), ScaleToView(&p, f.left), ScaleToView(&p, f.top),
                           ScaleToView(&p, f.right - f.left), ScaleToView(&p, f.bottom - f.top));
}

void PageViewSetZoom(PageView* view, Module* m, float z, int32_t cx, int32_t cy)
{
    if (m == nullptr)
        FsmLog_fatal("module_of(cmd) is NULL");
    if (view->page != nullptr) {
        const float extent = static_cast<float>(std::max(view->page->width, view->page->height));
        // The lower bound shrinks with the page's longer side but does not rise above 0.01: a side
        // of 500 counts as 1000 and gives 0.01, a side of 4000 gives 0.0025. Without a page there
        // is no lower bound.
        const float lower = 10.0f / std::max(extent, 1000.0f);
        if (z < lower)
            z = lower;
    }
    // The upper bound is applied last, so maxzoom wins if it lies below the lower one. Comparisons
    // with a NaN are false, so neither bound catches it and it needs the test of its own below.
    const float upper = ModuleSettings(m)->maxzoom;
    if (z > upper)
        z = upper;
    // A zoom that is not a number (0/0 from a window without size) would poison every
    // later scale; the upper bound is what an unbounded request gets.
    if (std::isnan(z))
        z = upper;
    // Both copies of the zoom must be set before the calls below, since the scroll region and the
    // painter read view->zoom. The scroll region and the centre are then given to the host in the
    // same new scale.
    m->zoom = z;
    view->zoom = z;
    RemeasureOutboxes(m, z);
    PageViewSetScrollRegion(view, m);
    const Painter p = painter_of(view);
    center_on(m, ScaleToView(&p, cx), ScaleToView(&p, cy));
    redraw_all_scroll(m);
}

bool PageViewFitBox(PageView* view, Module* m, const char* name, BBox box)
{
    const FsmHandle* h = m->core->handle;
    FsmTxtBuf* result = ModuleResult(m);
    // A window without size would make a ratio of 0 below, so the fit is refused with a message in
    // the module's result.
    if (h->visWidth == 0 || h->visHeight == 0) {
        FsmTxtBufSetElements(result, name, ": zero window size", nullptr);
        return false;
    }
    // Only a box that is a single point counts as empty. A horizontal or vertical line goes on,
    // and the 1e10 below keeps its flat side from deciding the minimum.
    if (box.left == box.right && box.top == box.bottom) {
        FsmTxtBufSetElements(result, name, ": page is empty", nullptr);
        return false;
    }
    const float w = static_cast<float>(box.right - box.left);
    const float hgt = static_cast<float>(box.bottom - box.top);
    // The smaller ratio is used so that the whole box fits. A window of 800 x 600 and a box of 400
    // x 200 give 2 and 3, so 2 is asked for, and PageViewSetZoom then bounds it.
    const float zx = w < 1 ? 1e10f : static_cast<float>(h->visWidth) / w;
    const float zy = hgt < 1 ? 1e10f : static_cast<float>(h->visHeight) / hgt;
    PageViewSetZoom(view, m, std::min(zx, zy), (box.left + box.right) / 2, (box.top + box.bottom) / 2);
    return true;
}

void PageViewShowPage(PageView* view, FsmHandle* /*handle*/, float zoom, Module* m)
{
    // The zoom is stored as given, without the bounds of PageViewSetZoom, and the module's own
    // zoom is left alone.
    view->zoom = zoom;
    PageViewSetScrollRegion(view, m);
    if (view->centerX == 0 && view->centerY == 0 && view->page != nullptr) {
        const BBox& f = view->page->frame;
        view->centerX = (f.left + f.right) / 2;
        view->centerY = (f.top + f.bottom) / 2;
    }
    const Painter p = painter_of(view);
    center_on(m, ScaleToView(&p, view->centerX), ScaleToView(&p, view->centerY));
    redraw_all_scroll(m);
    MarkUpdateModule(view, m, false);
}

// dx and dy place the object that many view units right of and below the window's middle, because
// the centred point is moved the other way. With zoom set, a successful PageViewFitBox centres
// once more on the object's box, without this offset.
void PageViewCentreOnObject(PageView* view, Module* m, const ID* id, int dx, int dy, bool cursor, bool zoom)
{
    if (m == nullptr)
        FsmLog_fatal("module_of(cmd) is NULL");
    int32_t cx = 0, cy = 0;
    BBox fit;
    BboxSetEmpty(&fit);
    if (id->type == id_State) {
        const auto* c = static_cast<const Comp*>(id->obj);
        cx = (c->bbox.left + c->bbox.right) / 2 + c->x;
        cy = (c->bbox.top + c->bbox.bottom) / 2 + c->y;
        fit = BBox{c->bbox.left + c->x, c->bbox.top + c->y, c->bbox.right + c->x, c->bbox.bottom + c->y};
    } else if (id->type == id_Connection) {
        const auto* n = static_cast<const Net*>(id->obj);
        if (n->wires == nullptr || n->wires->count <= 0)
            return;
        const int count = n->wires->count;
        if (zoom) {
            for (int i = 0; i < count; ++i)
                BboxAddPoint(&fit, n->wires->points[i].x, n->wires->points[i].y);
            cx = (fit.left + fit.right) / 2;
            cy = (fit.top + fit.bottom) / 2;
        } else {
            // Without zoom the target is a point of the wire itself, as the middle of its box can
            // lie well away from a bent path. A copy is sorted because the order in wires is the
            // drawn path. The x values 10, 50, 90, 200 sort to 200, 90, 50, 10, and index 2 picks
            // 50.
            std::vector<WirePoint> pts(n->wires->points, n->wires->points + count);
            std::stable_sort(pts.begin(), pts.end(), [](const WirePoint& a, const WirePoint& b) {
                return a.x != b.x ? a.x > b.x : a.y > b.y;
            });
            cx = pts[count / 2].x;
            cy = pts[count / 2].y;
        }
    } else {
        return;
    }
    const Painter p = painter_of(view);
    const int sx = ScaleToView(&p, cx), sy = ScaleToView(&p, cy);
    center_on(m, sx - dx, sy - dy);
    if (cursor) {
        // The host's cursor hook takes no position and does nothing; it is called for
        // hosts that want to know the cursor was asked to follow.
        if (auto fn = ModuleHost(m)->reserved)
            fn(host_widget(m));
    }
    if (zoom)
        PageViewFitBox(view, m, "center", fit);
}

void PageViewCentreOnObjects(PageView* view, Module* m, const ID* ids, int count, bool zoom, const char* name)
{
    if (m == nullptr)
        FsmLog_fatal("module_of(cmd) is NULL");
    // The find functions only extend the box, so it must start empty. Objects that are not on this
    // page add nothing, and if the box is still empty after the loop the view is not moved.
    BBox box;
    BboxSetEmpty(&box);
    for (int i = 0; i < count; ++i) {
        if (ids[i].type == id_State)
            PageViewFindComp(view, static_cast<const Comp*>(ids[i].obj), &box);
        else if (ids[i].type == id_Connection)
            PageViewFindNet(view, static_cast<const Net*>(ids[i].obj), &box);
    }
    if (BboxIsEmpty(&box))
        return;
    const Painter p = painter_of(view);
    center_on(m, ScaleToView(&p, (box.left + box.right) / 2), ScaleToView(&p, (box.top + box.bottom) / 2));
    if (zoom)
        PageViewFitBox(view, m, name, box);
}

void PageViewBoxText(const PageView* view, FsmCore* core, const BBox& box, bool scaled, bool noscroll)
{
    int32_t v[4] = {box.left, box.top, box.right, box.bottom};
    if (scaled) {
        const Painter p = painter_of(view);
        // The view origin is in view units, so it comes off only after scaling. An edge at 100
        // with zoom 2 and viewX 50 prints as 150, or as 200 with noscroll.
        for (int32_t& x : v)
            x = ScaleToView(&p, x);
        if (!noscroll) {
            const FsmHandle* h = core->handle;
            v[0] -= h->viewX, v[2] -= h->viewX;
            v[1] -= h->viewY, v[3] -= h->viewY;
        }
    }
    FsmTxtBuf* r = &core->result;
    FsmTxtBufReset(r);
    FsmTxtBufPrintf(r, 64, "%d %d %d %d", v[0], v[1], v[2], v[3]);
}

void PageViewRedrawIfOnPage(const PageView* view, Module* m, const ID* id)
{
    bool found = false;
    if (id->type == id_State)
        found = PageViewFindComp(view, static_cast<const Comp*>(id->obj), nullptr) != nullptr;
    else if (id->type == id_Connection)
        found = PageViewFindNet(view, static_cast<const Net*>(id->obj), nullptr) != nullptr;
    if (found)
        redraw_all(m);
}

void PageViewDrawArea(PageView* view, Module* m, FsmHandle* handle, int32_t x, int32_t y, int32_t width,
                      int32_t height, bool quick)
{
    if (!PageViewGenerated(view) || handle->filter == nullptr)
        return;
    // Both calls take the two x edges first and then the two y edges, unlike a BBox, which goes
    // left, top, right, bottom.
    SetViewClip(x, x + width, y, y + height);
    SetWindowRect(handle->visX0, handle->visX0 + handle->visWidth, handle->visY0,
                  handle->visY0 + handle->visHeight);
    Painter p = painter_of(view);
    // The exposed rectangle is widened by 1 model unit on each side, so that rounding to whole
    // units does not leave out what touches its border.
    const int32_t x0 = ViewScaleX(&p, x) - 1, y0 = ViewScaleY(&p, y) - 1;
    const int32_t x1 = ViewScaleX(&p, x + width) + 1, y1 = ViewScaleY(&p, y + height) + 1;
    DrawStyle base = BaseStyle(&handle->props, m->drawAttrBits, false);
    base.shade = quick ? 1 : 0;
    DrawContext dc{&p, handle->filter, &handle->props, handle->filter, LayoutFeedPositions(&m->genParams)};
    DrawPage(view, dc, base, x0, y0, x1, y1);
}

bool FsmViewInt(FsmCore* core, const char* word, int32_t* out)
{
    // strtol reports overflow through errno and does not clear it, so it has to be 0 beforehand.
    // Base 0 also accepts hexadecimal and octal words: "0x10" is 16 and "010" is 8.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(word, &end, 0);
    // An empty word or "abc" leaves end at the start, and "12px" stops at the p. The range test
    // matters where long is wider than 32 bits. On failure *out is not written.
    if (end == word || *end != 0 || errno != 0 || v < INT32_MIN || v > INT32_MAX) {
        FsmTxtBufSetElements(&core->result, "expected integer but got \"", word, "\"", nullptr);
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

bool FsmViewReal(FsmCore* core, const char* word, double* out)
{
    char* end = nullptr;
    const double v = std::strtod(word, &end);
    // strtod accepts "inf" and "nan" and returns infinity for a word like 1e999; isfinite turns
    // them all down, so callers can calculate with the result.
    if (end == word || *end != 0 || !std::isfinite(v)) {
        FsmTxtBufSetElements(&core->result, "expected floating-point number but got \"", word, "\"", nullptr);
        return false;
    }
    *out = v;
    return true;
}

// ---- page subcommands ---------------------------------------------------------------

bool FsmCmd_zoom(PageView* view, FsmCore* core, int argc, const char** argv)
{
    const bool circa = takeFlag("-circa", &argc, argv, 1);
    const char* xw = takeOption("-x", &argc, argv, 1);
    const char* yw = takeOption("-y", &argc, argv, 1);
    if (!checkArgCount(core, argc, argv, 0, 1, "?-circa? ?factor?"))
        return false;
    Module* m = module_of(core);
    if (argc == 2) {
        FsmHandle* h = core->handle;
        const Painter p0 = painter_of(view);
        // The model point in the window's middle at the old zoom. PageViewSetZoom centres on it
        // again, which keeps the middle in place when no -x and -y are given.
        const int32_t cx = ViewScaleX(&p0, h->visX0 + h->visWidth / 2);
        const int32_t cy = ViewScaleY(&p0, h->visY0 + h->visHeight / 2);
        double d = 0;
        if (!FsmViewReal(core, argv[1], &d))
            return false;
        float f = static_cast<float>(d);
        // A leading sign makes the factor relative in powers of two: at zoom 0.8, "+1" gives 1.6
        // and "-1" gives 0.4. A word without a sign is the new zoom itself.
        if (argv[1][0] == '+' || argv[1][0] == '-')
            f = static_cast<float>(std::pow(2.0, d) * view->zoom);
        // The factor is rounded down to a step: 0.55 becomes 0.5, while 0.09 lies below the first
        // step and becomes 0.1. Factors up to 0.08 and from 1 upwards stay as they are.
        if (circa && f > 0.08f && f < 1.0f) {
            static const float steps[] = {0.1f, 0.13f, 0.15f, 0.2f, 0.27f, 0.3f, 0.4f, 0.5f, 0.6f, 0.8f};
            float pick = 0.1f;
            for (float s : steps)
                if (s <= f)
                    pick = s;
            f = pick;
        }
        int32_t wx = 0, wy = 0;
        const bool at = xw != nullptr && yw != nullptr;
        if (at && (!FsmViewInt(core, xw, &wx) || !FsmViewInt(core, yw, &wy)))
            return false;
        int32_t gx = 0, gy = 0;
        if (at) {
            // The model point under the given window point must be taken before PageViewSetZoom,
            // which changes the scale and asks the host to scroll.
            gx = ViewScaleX(&p0, wx + h->viewX);
            gy = ViewScaleY(&p0, wy + h->viewY);
        }
        PageViewSetZoom(view, m, f, cx, cy);
        if (at) {
            const Painter p1 = painter_of(view);
            // The same window point now lies over another model point, and the handle is read
            // again since the host may have moved the origin. The difference times the new zoom is
            // how far the middle must move: 300 before and 250 now at zoom 2 is 100.
            const int32_t vx = ViewScaleX(&p1, wx + h->viewX);
            const int32_t vy = ViewScaleY(&p1, wy + h->viewY);
            const double z = view->zoom;
            center_on(
                m, h->visX0 + h->visWidth / 2 + static_cast<int32_t>((gx - vx) * z + h->viewX) - h->viewX,
                h->visY0 + h->visHeight / 2 + static_cast<int32_t>((gy - vy) * z + h->viewY) - h->viewY);
        }
    }
    FsmTxtBufReset(&core->result);
    FsmTxtBufPrintf(&core->result, 64, "%g", static_cast<double>(view->zoom));
    return true;
}

bool FsmCmd_zoomrect(PageView* view, FsmCore* core, int argc, const char** argv)
{
    if (!checkArgCount(core, argc, argv, 4, 4, "x1 y1 x2 y2"))
        return false;
    int32_t v[4];
    for (int i = 0; i < 4; ++i)
        if (!FsmViewInt(core, argv[i + 1], &v[i]))
            return false;
    Module* m = module_of(core);
    // The corners may be given in either order; sorting them keeps both sizes from being negative.
    const int32_t x1 = std::min(v[0], v[2]), x2 = std::max(v[0], v[2]);
    const int32_t y1 = std::min(v[1], v[3]), y2 = std::max(v[1], v[3]);
    const FsmHandle* h = core->handle;
    const Painter p = painter_of(view);
    const int32_t cx = ViewScaleX(&p, (x1 + x2) / 2 + h->viewX);
    const int32_t cy = ViewScaleY(&p, (y1 + y2) / 2 + h->viewY);
    const float fx = static_cast<float>(x2 - x1) / static_cast<float>(h->visWidth);
    const float fy = static_cast<float>(y2 - y1) / static_cast<float>(h->visHeight);
    // fx and fy are the shares of the window the rectangle takes, and the larger one decides so
    // that all of it fits. In a window of 800 x 800 a rectangle of 200 x 100 gives 0.25 and 0.125,
    // so the zoom becomes four times as large.
    const float f = std::max(fx, fy);
    // A rectangle of no size asks for an unbounded zoom, which the bound turns into maxzoom.
    const float z = f > 0 ? view->zoom / f : ModuleSettings(m)->maxzoom;
    PageViewSetZoom(view, m, z, cx, cy);
    FsmTxtBufReset(&core->result);
    FsmTxtBufPrintf(&core->result, 64, "%g", static_cast<double>(view->zoom));
    return true;
}

bool FsmCmd_fullfit(PageView* view, FsmCore* core, int argc, const char** argv)
{
    if (!checkArgCount(core, argc, argv, 0, 0, nullptr))
        return false;
    Module* m = module_of(core);
    if (view->page == nullptr) {
        FsmTxtBufReset(&core->result);
        return false;
    }
    // The page gets 40 model units of room at the left and the right, and OutboxFitBox can adjust
    // the box before it is fitted. FsmCmd_fullscreen fits the bare frame instead.
    BBox box{-40, 0, view->page->width + 40, view->page->height};
    OutboxFitBox(m, view, &box);
    return PageViewFitBox(view, m, "fullfit", box);
}

bool FsmCmd_fullscreen(PageView* view, FsmCore* core, int argc, const char** argv)
{
    if (!checkArgCount(core, argc, argv, 0, 0, nullptr))
        return false;
    Module* m = module_of(core);
    if (view->page == nullptr) {
        FsmTxtBufReset(&core->result);
        return false;
    }
    return PageViewFitBox(view, m, "fullscreen", view->page->frame);
}

bool FsmCmd_scrollpos(PageView* /*view*/, FsmCore* core, int argc, const char** argv)
{
    FsmHandle* h = core->handle;
    if (argc == 1) {
        FsmTxtBufReset(&core->result);
        FsmTxtBufPrintf(&core->result, 64, "%d %d", h->viewX, h->viewY);
        return true;
    }
    if (!checkArgCount(core, argc, argv, 2, 2, "xOrigin yOrigin"))
        return false;
    int32_t x = 0, y = 0;
    if (!FsmViewInt(core, argv[1], &x) || !FsmViewInt(core, argv[2], &y))
        return false;
    Module* m = module_of(core);
    // The host takes a centre, not an origin, so the visible middle is moved by the difference
    // between the wanted and the present origin. From viewX 100 to a wanted 150 it moves by 50.
    center_on(m, h->visX0 + h->visWidth / 2 + x - h->viewX, h->visY0 + h->visHeight / 2 + y - h->viewY);
    FsmTxtBufReset(&core->result);
    return true;
}

bool FsmCmd_pagesize(PageView* view, FsmCore* core, int argc, const char** argv)
{
    const bool full = takeFlag("-fullscreen", &argc, argv, 1);
    if (!checkArgCount(core, argc, argv, 0, 0, "?-fullscreen?"))
        return false;
    if (view->page == nullptr) {
        FsmTxtBufSet(&core->result, "internal: unexpected pageInfo == 0");
        return false;
    }
    const Page* pg = view->page;
    // Sizes are reported in view units: a width of 2000 prints as 1000 at zoom 0.5.
    const int32_t w = full ? pg->frame.right - pg->frame.left : pg->width;
    const int32_t hgt = full ? pg->frame.bottom - pg->frame.top : pg->height;
    const Painter p = painter_of(view);
    FsmTxtBufReset(&core->result);
    FsmTxtBufPrintf(&core->result, 64, "%d %d", ScaleToView(&p, w), ScaleToView(&p, hgt));
    return true;
}

bool FsmCmd_convertcoords(PageView* view, FsmCore* core, int argc, const char** argv)
{
    if (!checkArgCount(core, argc, argv, 2, 2, "xCoord yCoord"))
        return false;
    int32_t x = 0, y = 0;
    if (!FsmViewInt(core, argv[1], &x) || !FsmViewInt(core, argv[2], &y))
        return false;
    const FsmHandle* h = core->handle;
    const Painter p = painter_of(view);
    FsmTxtBufReset(&core->result);
    // The view origin is added before the zoom is taken out, because it is in view units: x = 100
    // with viewX 60 at zoom 2 gives 80.
    FsmTxtBufPrintf(&core->result, 64, "%ld %ld", static_cast<long>(ViewScaleX(&p, x + h->viewX)),
                    static_cast<long>(ViewScaleY(&p, y + h->viewY)));
    return true;
}

namespace {

// One axis of framecoords: the zone boundaries from the inner origin, then the end.
void zone_list(FsmTxtBuf* out, int32_t start, int32_t step, int32_t end)
{
    FsmTxtBuf t;
    char number[32];
    // A step of 0 or less would keep the loop from ending, so such an axis lists only its end.
    if (step > 0) {
        // A boundary is listed while at least one whole step remains before the end. Start 20,
        // step 100, end 250 give "20 120 250"; with end 220 the list is "20 120 220", the end not
        // repeated. The 64-bit counter cannot overflow near the 32-bit limits.
        for (int64_t v = start; v <= static_cast<int64_t>(end) - step; v += step) {
            std::snprintf(number, sizeof number, "%ld ", static_cast<long>(v));
            FsmTxtBufAppend(&t, number, nullptr);
        }
    }
    std::snprintf(number, sizeof number, "%ld", static_cast<long>(end));
    FsmTxtBufAppend(&t, number, nullptr);
    FsmTxtBufAppendElement(out, FsmTxtBufText(&t), nullptr);
}

}  // namespace

bool FsmCmd_framecoords(PageView* view, FsmCore* core, int argc, const char** argv)
{
    if (!checkArgCount(core, argc, argv, 0, 0, nullptr))
        return false;
    FsmTxtBufReset(&core->result);
    if (view->page == nullptr)
        return false;
    const Page* pg = view->page;
    if ((pg->flags & page_Fit) == 0) {
        FsmTxtBufSet(&core->result, "page has no frame");
        return false;
    }
    const int32_t b = pg->format.band1 + pg->format.band2;
    zone_list(&core->result, pg->innerX, pg->zoneStepX, pg->frame.right - b);
    zone_list(&core->result, pg->innerY, pg->zoneStepY, pg->frame.bottom - b);
    return true;
}

// ---- center and center_objects ----------------------------------------------------------

namespace {

// The comp that carries an object: the state's comp, or a connection's first end that
// is not a feedthrough.
Comp* carrier(const ID& id)
{
    if (id.type == id_State)
        return static_cast<Comp*>(id.obj);
    if (id.type != id_Connection)
        return nullptr;
    const auto* n = static_cast<const Net*>(id.obj);
    // The source end is tried first. When neither end qualifies the result is null, which
    // centre_module_on reports as an object it cannot centre at.
    for (Comp* c : {ConnSourceState(n), ConnTargetState(n)})
        if (c != nullptr && (c->flags & comp_Feed) == 0)
            return c;
    return nullptr;
}

void fail_with_id(Module* m, const char* prefix, const ID& id)
{
    FsmTxtBuf text;
    IdText(m, &id, false, false, &text);
    FsmTxtBufSetElements(ModuleResult(m), prefix, FsmTxtBufText(&text), nullptr);
}

void centre_view(PageView* v, Module* m, const ID& id, int dx, int dy, bool cursor, bool zoom)
{
    // The handle's current module does the centring (the one whose view is shown).
    PageViewCentreOnObject(v, FsmCoreCurrent(m->core->handle->core), &id, dx, dy, cursor, zoom);
}

bool centre_module_on(Module* m, const ID& id, int dx, int dy, bool cursor, bool zoom)
{
    if (!ModuleSplitPages(m))
        return false;
    const Comp* c = carrier(id);
    if (c == nullptr || c->pageNumber == 0) {
        fail_with_id(m, "cannot center at ", id);
        return false;
    }
    FsmHandle* handle = m->core->handle;
    if (c->pageNumber == m->currentPage && ModuleCurrentPage(m) != nullptr) {
        centre_view(ModuleCurrentPage(m), m, id, dx, dy, cursor, zoom);
        redraw_all(m);
        return true;
    }
    PageView* v = ModulePage(m, c->pageNumber);
    if (v == nullptr) {
        fail_with_id(m, "invalid page for ", id);
        return false;
    }
    m->currentPage = c->pageNumber;
    // Generation comes before centring, because PageViewCentreOnObject returns without moving the
    // view when a connection has no wire points.
    if (!ModuleGeneratePage(m, c->pageNumber, false))
        return false;
    PageViewShow(v, handle, m->zoom, m);
    centre_view(v, m, id, dx, dy, cursor, zoom);
    FsmCorePostView(m->core);
    redraw_all(m);
    return true;
}

}  // namespace

bool FsmCmd_center(Module* m, FsmCore* core, int argc, const char** argv)
{
    const char* xw = takeOption("-x", &argc, argv, 1);
    const char* yw = takeOption("-y", &argc, argv, 1);
    const bool cursor = takeFlag("-move_cursor", &argc, argv, 1);
    const bool zoom = takeFlag("-zoom_to", &argc, argv, 1);
    if (!checkArgCount(core, argc, argv, 1, 1, "?-x xCoord -y yCoord? ?-move_cursor? ?-zoom_to? object"))
        return false;
    ID id{};
    if (!IdParseText(m, &id, argv[0], argv[1], true))
        return false;
    int dx = 0, dy = 0;
    if (xw != nullptr && yw != nullptr && ModuleCurrentPage(m) != nullptr) {
        int32_t x = 0, y = 0;
        if (!FsmViewInt(core, xw, &x) || !FsmViewInt(core, yw, &y))
            return false;
        const FsmHandle* h = core->handle;
        // The window point becomes its distance from the visible middle, the offset
        // PageViewCentreOnObject expects. x = 100 in a window 800 wide, with viewX equal to visX0,
        // gives -300, so the object lands 300 left of the middle.
        dx = x + h->viewX - h->visWidth / 2 - h->visX0;
        dy = y + h->viewY - h->visHeight / 2 - h->visY0;
    }
    FsmTxtBufReset(&core->result);
    return centre_module_on(m, id, dx, dy, cursor, zoom);
}

bool FsmCmd_center_objects(Module* m, FsmCore* core, int argc, const char** argv)
{
    const bool itemized = takeFlag("-itemized", &argc, argv, 1);
    const bool zoom = takeFlag("-zoom_to", &argc, argv, 1);
    char** split = nullptr;
    int count = 0;
    const char* const* words = nullptr;
    if (itemized) {
        if (!checkArgCount(core, argc, argv, 1, -1, "?-zoom_to? -itemized object ..."))
            return false;
        words = argv + 1;
        count = argc - 1;
    } else {
        if (!checkArgCount(core, argc, argv, 1, 1, "?-zoom_to? {object ...}"))
            return false;
        split = FsmListSplit(argv[1], &count);
        if (split == nullptr) {
            FsmTxtBufSetElements(&core->result, "bad object id: ", argv[1], nullptr);
            return false;
        }
        words = split;
    }
    // Frees the split list on every return below. With -itemized split is null and nothing is
    // freed, since words then points into argv.
    struct Release {
        char** s;
        ~Release()
        {
            if (s != nullptr)
                FsmListSplitFree(s);
        }
    } release{split};
    FsmTxtBufReset(&core->result);
    if (count == 0)
        return true;
    ID first{};
    if (!IdParseText(m, &first, argv[0], words[0], true))
        return false;
    // The first object chooses the page. The others take part in the common box only if they are
    // found on that same page.
    if (!centre_module_on(m, first, 0, 0, false, false))
        return false;
    PageView* v = ModuleCurrentPage(m);
    if (v == nullptr)
        return true;
    std::vector<ID> ids(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        if (!IdParseText(m, &ids[static_cast<size_t>(i)], argv[0], words[i], true))
            return false;
    PageViewCentreOnObjects(v, m, ids.data(), count, zoom, argv[0]);
    return true;
}
