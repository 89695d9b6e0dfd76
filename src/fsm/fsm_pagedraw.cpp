// Drawing of a generated page: states, connections, highlights in their order, and
// the print path.
#include "fsm/fsm_pagedraw.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "fsm/fsm_attrdraw.h"
#include "fsm/fsm_marktable.h"
#include "fsm/fsm_outboxdraw.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_text.h"

namespace {

// Draws a page's states and connections to a device, for the screen and for print, and prepares
// the boxes and path indexes that let DrawPage skip connections outside the redraw rectangle.
// DrawPage paints states, plain connections, recently highlighted connections, highlighted ones,
// labels, debug points and outboxes in that order, so later steps cover earlier ones. Each element
// gets its own copy of the base style, on which its highlight nodes are applied.
// PageViewComputeGeometry sorts the connection list and must run after that list changes, because
// boxes and indexes are matched by position. DrawPageForPrint runs the same drawing under a
// temporary zoom.
struct RecentEntry {
    const Net* net;
    NetBox box;
};

// A highlighted connection put aside by DrawPage to be drawn after the plain ones. The pointers
// are borrowed, so an entry is good for the current drawing only.
struct DeferredEntry {
    const HighlightNode* nodes;
    const Net* net;
    NetBox box;
    const PathIndex* path;
};

// Scratch of the connection drawing: emptied, not freed, between uses.
std::vector<DeferredEntry> deferred_scratch;

bool boxes_overlap(int32_t ax0, int32_t ay0, int32_t ax1, int32_t ay1, int32_t bx0, int32_t by0, int32_t bx1,
                   int32_t by1)
{
    return !(ax1 < bx0 || bx1 < ax0 || ay1 < by0 || by1 < ay0);
}

PathContext path_context(const DrawContext& dc, int32_t ox, int32_t oy)
{
    return {dc.painter, dc.device, dc.settings, ox, oy};
}

void closed_box(const DrawContext& dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const int32_t xs[5] = {x0, x1, x1, x0, x0};
    const int32_t ys[5] = {y0, y0, y1, y1, y0};
    dc.device->polyline(dc.device, 5, xs, ys);
}

FsmColor arrow_color(const DrawContext& dc, const DrawStyle& style, const FsmColor& line)
{
    if (style.flags & style_Select9)
        return dc.settings->objecthighlight[9];
    // Colour numbers run from 1 to 20 and the table from 0, so number 3 reads entry 2; 0 keeps the
    // line's colour.
    if (style.colorNo >= 1 && style.colorNo <= 20)
        return dc.settings->objecthighlight[style.colorNo - 1];
    return line;
}

void arrow_fill(const DrawContext& dc, const Net* net, const FsmColor& color, const DrawStyle& style)
{
    const int n = net->wires->count;
    if (n < 3)
        return;
    // The last three wire points are taken as the arrow head; they are already in page
    // coordinates, hence the offset 0, 0.
    FillShape(path_context(dc, 0, 0), net->wires->points + n - 3, 3, color, style);
}

bool same_piece(const HighlightNode* a, const HighlightNode* b)
{
    if (a->pieceCount != b->pieceCount)
        return false;
    for (int i = 0; i < a->pieceCount; ++i)
        if (a->piece[i].x != b->piece[i].x || a->piece[i].y != b->piece[i].y)
            return false;
    return true;
}

}  // namespace

void ApplyNamedAttrNodes(DrawStyle* style, const HighlightNode* nodes, const char* name,
                         const PropertyBlock* settings)
{
    if (name == nullptr)
        return;
    for (const HighlightNode* n = nodes; n != nullptr; n = n->next)
        if (n->kind == hl_Attribute && n->index < 0 && n->attrName != nullptr &&
            std::strcmp(n->attrName, name) == 0) {
            // Only the first matching node is used, unlike ApplyAttrNodes, which applies every
            // match.
            ApplyHighlight(style, n->color, n->width, settings);
            return;
        }
}

void ApplyAttrNodes(DrawStyle* style, const HighlightNode* nodes, int index, const char* name,
                    const PropertyBlock* settings)
{
    if (name == nullptr || index < 0)
        return;
    std::vector<const HighlightNode*> filed;
    for (const HighlightNode* n = nodes; n != nullptr; n = n->next)
        if ((n->kind == hl_Attribute || n->kind == hl_Pin) && n->index == index)
            filed.push_back(n);
    if (filed.empty())
        return;
    // The slot keeps the first node; later ones go in front of the rest of its chain.
    std::vector<const HighlightNode*> chain{filed.front()};
    // Nodes filed as A, B, C are applied in the order A, C, B. A pin node can hold the first place
    // in this order, although the loop below passes over it.
    chain.insert(chain.end(), filed.rbegin(), filed.rend() - 1);
    for (const HighlightNode* n : chain)
        if (n->kind == hl_Attribute && n->attrName != nullptr && std::strcmp(n->attrName, name) == 0)
            ApplyHighlight(style, n->color, n->width, settings);
}

// 1 and 2 are dash numbers and 3 means a thicker pen, so callers sort them into dash and width; an
// absent or unknown value gives the plain style.
int StyleAttr(List attrs)
{
    const char* value = AttrListFind("@style", attrs, nullptr);
    if (value == nullptr)
        return 0;
    if (std::strcmp(value, "dashed") == 0)
        return 1;
    if (std::strcmp(value, "dashed2") == 0)
        return 2;
    if (std::strcmp(value, "thick_solid") == 0)
        return 3;
    return 0;
}

bool ColorAttr(List attrs, const char* name, FsmColor* out)
{
    const char* value = AttrListFind(name, attrs, nullptr);
    if (value == nullptr)
        return false;
    // Parsed into a local, so out keeps the caller's default when the attribute is missing or
    // malformed; DrawConnection relies on this and ignores the result.
    FsmColor c{};
    if (!FsmColorParse(&c, value, nullptr))
        return false;
    *out = c;
    return true;
}

DrawStyle BaseStyle(const PropertyBlock* settings, uint16_t connAttrBits, bool print)
{
    DrawStyle s;
    s.flags = static_cast<uint16_t>((settings->debugWords[0] & 0x1003u) | (connAttrBits & 0x18u) |
                                    (print ? style_Print : 0));
    return s;
}

void DrawState(const DrawContext& dc, const Comp* comp, DrawStyle style, const HighlightNode* nodes,
               const HighlightNode* connNodes)
{
    if (comp->flags & comp_Hidden)
        return;
    const Symbol* s = comp->symbol;
    if (s == nullptr)
        return;
    const Painter* p = dc.painter;
    const int32_t ox = ScaleToView(p, comp->x), oy = ScaleToView(p, comp->y);
    // Skipped when it is both under 3 wide and under 5 high in view units; a thin but long shape
    // is still drawn.
    if (ScaleToView(p, s->bbox.right - s->bbox.left) < 3 && ScaleToView(p, s->bbox.bottom - s->bbox.top) < 5)
        return;
    if (style.flags & style_DebugBoxes) {
        dc.device->setLineStyle(dc.device, 0, &dc.settings->greyColor, 1);
        closed_box(dc, ox + ScaleToView(p, comp->bbox.left), oy + ScaleToView(p, comp->bbox.top),
                   ox + ScaleToView(p, comp->bbox.right), oy + ScaleToView(p, comp->bbox.bottom));
        dc.device->dot(dc.device, ox, oy, static_cast<int32_t>(p->zoom * 2 + 0.5));
    }
    for (const HighlightNode* n = nodes; n != nullptr; n = n->next)
        if (n->kind == hl_State)
            ApplyHighlight(&style, n->color, n->width, dc.settings);
    for (const HighlightNode* n = connNodes; n != nullptr; n = n->next)
        if (n->kind == hl_Connection)
            ApplyHighlight(&style, n->color, n->width, dc.settings);

    FsmColor line = dc.settings->boxcolor[s->shapeFlags & 3];
    bool lineFromAttr = false;
    if ((s->sflags & sym_AttrColor) && ColorAttr(comp->attrs, "@color", &line))
        lineFromAttr = true;

    FsmColor fill{};
    bool filled = false;
    // Bits 0-1 of shapeFlags choose the line colour and bits 2-3 the fill, where 0 means none: 0x6
    // gives boxcolor[2] and fillcolor[1].
    const unsigned fillNo = (s->shapeFlags >> 2) & 3;
    if ((s->sflags & sym_AttrFill) && ColorAttr(comp->attrs, "@fillcolor", &fill))
        filled = true;
    else if (fillNo >= 1) {
        fill = dc.settings->fillcolor[fillNo];
        filled = true;
    }
    int dash = 0, width = 1;
    if (s->sflags & sym_AttrStyle) {
        const int st = StyleAttr(comp->attrs);
        if (st == 1 || st == 2)
            dash = st;
        if (st == 3)
            width = 3;
    }
    const PathContext pc = path_context(dc, ox, oy);
    const int count = s->wires != nullptr ? s->wires->count : 0;
    // The fill goes first, or it would paint over the outline.
    if (filled && count > 0)
        FillShape(pc, s->wires->points, count, fill, style);
    if ((s->sflags & sym_HasOutline) && count > 0) {
        if (dc.settings->shapetype == 1 && (comp->flags & comp_Start) && count >= 7) {
            // A second outline 5 units inside the first marks the start state.
            std::vector<WirePoint> inner(s->wires->points, s->wires->points + count);
            // Corners 0 and 1 move down, 3 and 4 up, 2 left and 5 right; point 6 moves with 0
            // because it closes the path. Index 6 is why at least 7 points are required. The
            // points are changed in a copy, as the symbol's own are drawn next.
            inner[0].y += 5, inner[1].y += 5, inner[6].y += 5;
            inner[3].y -= 5, inner[4].y -= 5;
            inner[2].x -= 5;
            inner[5].x += 5;
            DrawPath(pc, inner.data(), count, line, width, style, dash, false);
        }
        DrawPath(pc, s->wires->points, count, line, width, style, dash, false);
    }
    // Text of 12 units must round to at least one view unit, which holds from a zoom of about
    // 0.042. A line colour that came from the attribute is handed on as well.
    if (static_cast<int>(p->zoom * 12 + 0.5) > 0 && style.shade == 0)
        DrawStateAttributes(dc, comp, style, lineFromAttr ? &line : nullptr, nodes);
}

void DrawConnection(const DrawContext& dc, const Net* net, DrawStyle style, const HighlightNode* nodes,
                    bool labels, const PathIndex* path)
{
    if ((net->flags & net_Hidden) || net->wires == nullptr || net->wires->count <= 0)
        return;
    bool pieces = false;
    for (const HighlightNode* n = nodes; n != nullptr; n = n->next) {
        // A highlight of the whole connection changes the style that the pieces below start from;
        // kinds 2 to 4 belong to parts of it and are only noted here.
        if (n->kind == hl_Connection)
            ApplyHighlight(&style, n->color, n->width, dc.settings);
        if (n->kind >= 2 && n->kind <= 4)
            pieces = true;
    }
    const PropertyBlock* st = dc.settings;
    if ((style.flags & style_DebugBoxes) && (style.flags & style_Raised)) {
        BBox b;
        BboxSetEmpty(&b);
        for (int i = 0; i < net->wires->count; ++i)
            BboxAddPoint(&b, net->wires->points[i].x, net->wires->points[i].y);
        dc.device->setLineStyle(dc.device, 4, &st->greyColor, 2);
        closed_box(dc, ScaleToView(dc.painter, b.left), ScaleToView(dc.painter, b.top),
                   ScaleToView(dc.painter, b.right), ScaleToView(dc.painter, b.bottom));
    }
    int dash = 0, width = 1;
    // On a page that carries the connection through a page net, the connection's own
    // attributes give the pen.
    const List attrs = NetConnection(net)->attrs;
    if (style.flags & style_ConnStyle) {
        const int s = StyleAttr(attrs);
        if (s == 1 || s == 2)
            dash = s;
        if (s == 3)
            width = 3;
    }
    FsmColor line = st->conncolor;
    if (style.flags & style_ConnColor)
        ColorAttr(attrs, "@color", &line);
    if (st->showconnname)
        DrawConnectionName(dc, net, style);
    const PathContext pc = path_context(dc, 0, 0);
    DrawPathIndexed(pc, path, net->wires, line, width, style, dash, false);
    if (st->directed)
        arrow_fill(dc, net, arrow_color(dc, style, line), style);
    if (pieces) {
        struct Piece {
            DrawStyle style;
            const HighlightNode* node;
            bool skip;
        };
        std::vector<Piece> list;
        for (const HighlightNode* n = nodes; n != nullptr; n = n->next) {
            if (n->kind < 2 || n->kind > 4 || n->piece == nullptr || n->pieceCount <= 0)
                continue;
            // Each piece starts from the connection's style and adds its own highlight, so the
            // pieces do not affect one another.
            DrawStyle ps = style;
            ApplyHighlight(&ps, n->color, n->width, st);
            list.push_back({ps, n, false});
        }
        // A selection over a coloured piece shows as the coloured piece, raised or in
        // the selection colour, instead of being drawn twice.
        for (Piece& sel : list) {
            // Colour 0 marks a selection. If a selection and a piece of colour 3 cover the same
            // points, the coloured one gets the extra flag and the selection is skipped, leaving
            // one drawing; a selection with no coloured match is drawn itself.
            if (sel.node->color != 0)
                continue;
            for (Piece& col : list) {
                if (col.node->color == 0 || !same_piece(sel.node, col.node))
                    continue;
                col.style.flags |= st->selectbycolor9 ? style_Select9 : style_Raised;
                sel.skip = true;
            }
        }
        for (const Piece& e : list) {
            if (e.skip)
                continue;
            DrawPath(pc, e.node->piece, e.node->pieceCount, line, width, e.style, dash, true);
            // Each drawn piece also refills the connection's arrow head in its own style, so the
            // last piece decides how the head looks.
            arrow_fill(dc, net, arrow_color(dc, e.style, line), e.style);
        }
    }
    // Labels are gathered here and drawn by DrawConnectionLabels after all connections, so no
    // later connection crosses them.
    if (labels)
        CollectLabelPieces(dc, net, style, path);
}

void DrawDebugPoints(const DrawContext& dc, const DrawStyle& style)
{
    if (!(style.flags & style_DebugPoints) || dc.feedPoints == nullptr)
        return;
    // The points are stored flat as x, y pairs, so 5 numbers give 2 points and the odd one is
    // ignored.
    const int n = static_cast<int>(dc.feedPoints->size() / 2);
    const int32_t* v = dc.feedPoints->data();
    for (int i = 0; i < n; ++i) {
        const int32_t x = v[2 * i], y = v[2 * i + 1];
        dc.device->setLineStyle(dc.device, 4, &dc.settings->greyColor, 2);
        closed_box(dc, ScaleToView(dc.painter, x - 2), ScaleToView(dc.painter, y - 2),
                   ScaleToView(dc.painter, x + 2), ScaleToView(dc.painter, y + 2));
    }
}

void DrawPage(PageView* view, const DrawContext& dc, const DrawStyle& base, int32_t x0, int32_t y0,
              int32_t x1, int32_t y1)
{
    if (view == nullptr || view->page == nullptr)
        return;
    if (dc.filter != nullptr)
        FsmDeviceFilterReset(dc.filter, dc.painter->zoom);
    const Page* page = view->page;
    const Painter* p = dc.painter;
    for (int i = 0; i < ListCount(page->compList); ++i) {
        const Comp* c = ListComp(page->compList, i);
        // A state's box is relative to its position, while the connection boxes below are already
        // in page coordinates.
        const int32_t bx0 = c->x + c->bbox.left, by0 = c->y + c->bbox.top;
        const int32_t bx1 = c->x + c->bbox.right, by1 = c->y + c->bbox.bottom;
        if (!boxes_overlap(x0, y0, x1, y1, bx0, by0, bx1, by1))
            continue;
        const HighlightNode* nodes = MarkNodesOfComp(view, c);
        // A page connector also shows the highlights of the connection it stands for.
        const HighlightNode* connNodes = (c->flags & (comp_Power | comp_Ground)) != 0 && c->connNet != nullptr
                                             ? MarkNodesOfNet(view, c->connNet)
                                             : nullptr;
        const Symbol* s = c->symbol;
        if (s != nullptr && ((s->sflags & sym_AttrFill) || ((s->shapeFlags >> 2) & 3) != 0)) {
            // A filled shape is never cut: the rectangle grows to hold it.
            if (bx0 < x0)
                x0 = bx0;
            if (by0 < y0)
                y0 = by0;
            if (bx1 > x1)
                x1 = bx1;
            if (by1 > y1)
                y1 = by1;
            // The clip is in view units, the overlap tests in model units. The grown rectangle
            // stays in force for the states and connections after this one, so those that meet the
            // filled shape are repainted too.
            SetViewClip(ScaleToView(p, x0), ScaleToView(p, x1), ScaleToView(p, y0), ScaleToView(p, y1));
        }
        DrawState(dc, c, base, nodes, connNodes);
    }
    deferred_scratch.clear();
    const bool labels = dc.settings->showconnname != 0;
    for (int i = 0; i < ListCount(page->netList); ++i) {
        const Net* n = ListNet(page->netList, i);
        // Index i addresses the list and both arrays alike; the count check guards against
        // connections added since the geometry was computed.
        const bool kept = view->netBoxes != nullptr && i < view->netCount;
        const NetBox box = kept ? view->netBoxes[i] : NetBox{0, 0, 0, 0};
        const PathIndex* path = kept && view->netPaths != nullptr ? view->netPaths[i] : nullptr;
        if (!boxes_overlap(x0, y0, x1, y1, box.x0, box.y0, box.x1, box.y1))
            continue;
        const HighlightNode* nodes = MarkNodesOfNet(view, n);
        if (nodes != nullptr) {
            deferred_scratch.push_back({nodes, n, box, path});
            continue;
        }
        DrawConnection(dc, n, base, nullptr, labels, path);
    }
    // Connections highlighted in earlier drawings are repainted in the base style first, which
    // restores those that have lost their highlight; those still highlighted are drawn over by the
    // next loop. Labels are left to the other loops.
    for (int i = 0; i < ListCount(view->recentHighlights); ++i) {
        const auto* e =
            static_cast<const RecentEntry*>(ListItem(view->recentHighlights, i, sizeof(RecentEntry)));
        DrawConnection(dc, e->net, base, nullptr, false);
    }
    for (const DeferredEntry& e : deferred_scratch) {
        DrawConnection(dc, e.net, base, e.nodes, labels, e.path);
        // Keeps the list at 20 entries by dropping the oldest at index 0; INT_MAX puts the new one
        // at the end. A connection highlighted in several drawings is listed several times, and
        // the entries borrow the net, so it must outlive them.
        if (ListCount(view->recentHighlights) >= 20)
            ListDelete(view->recentHighlights, 0, sizeof(RecentEntry));
        const RecentEntry r{e.net, e.box};
        ListInsert(&view->recentHighlights, INT_MAX, &r, sizeof(RecentEntry));
    }
    if (labels)
        DrawConnectionLabels(dc, base);
    DrawDebugPoints(dc, base);
    DrawPageOutboxes(view, dc, base);
}

void DrawPageForPrint(PageView* view, const DrawContext& dc, float zoom, bool rotate, const BBox& box,
                      int32_t m1, int32_t m2, int32_t w, int32_t h, uint16_t connAttrBits)
{
    if (!PageViewGenerated(view))
        return;
    // The copy shares the painter, so the zoom set below reaches both contexts; device and filter
    // are replaced in the copy alone.
    DrawContext pdc = dc;
    const float oldZoom = dc.painter->zoom;
    const float oldViewZoom = view->zoom;
    DrawDevice* filter = nullptr;
    if (dc.filter != nullptr) {
        filter = FsmDeviceFilterNew(dc.device);
        pdc.device = filter;
        pdc.filter = filter;
    }
    // Set before the box is scaled, and put back at the end, because painter and view belong to
    // the caller.
    dc.painter->zoom = zoom;
    view->zoom = zoom;
    const Painter* p = dc.painter;
    const int32_t l = ScaleToView(p, box.left), r = ScaleToView(p, box.right);
    const int32_t t = ScaleToView(p, box.top), b = ScaleToView(p, box.bottom);
    SetViewClip(l, r, t, b);
    SetWindowRect(l, r, t, b);
    const float cx = (static_cast<float>(l) + static_cast<float>(r)) / 2.0f;
    const float cy = (static_cast<float>(t) + static_cast<float>(b)) / 2.0f;
    // The origin is counted from the middle of the scaled box: with cx = 500, w = 800 and m1 = 50
    // the first value is 500 - 400 - 50 = 50. When rotated, half the width is added instead and m1
    // and m2 change places.
    if (!rotate)
        pdc.device->beginPage(pdc.device, static_cast<int32_t>(cx) - w / 2 - m1,
                              static_cast<int32_t>(cy) - h / 2 - m2, 0);
    else
        pdc.device->beginPage(pdc.device, m2 + w / 2 + static_cast<int32_t>(cx),
                              static_cast<int32_t>(cy) - h / 2 - m1, 1);
    const DrawStyle base = BaseStyle(dc.settings, connAttrBits, true);
    DrawPage(view, pdc, base, box.left, box.top, box.right, box.bottom);
    dc.painter->zoom = oldZoom;
    view->zoom = oldViewZoom;
    if (filter != nullptr)
        FsmDeviceFilterFree(filter);
}

void PageViewFreeGeometry(PageView* view)
{
    // netCount must still be the count the array was made with. Afterwards the null pointers tell
    // DrawPage that no geometry is kept.
    if (view->netPaths != nullptr)
        for (int i = 0; i < view->netCount; ++i)
            PathIndexFree(view->netPaths[i]);
    FsmMemFree(view->netPaths);
    view->netPaths = nullptr;
    FsmMemFree(view->netBoxes);
    view->netBoxes = nullptr;
    view->compCount = 0;
    view->netCount = 0;
}

void PageViewComputeGeometry(PageView* view, const PropertyBlock* settings)
{
    PageViewFreeGeometry(view);
    if (view->page == nullptr)
        return;
    Page* page = view->page;
    const int nets = ListCount(page->netList);
    if (nets > 1) {
        Net** first = reinterpret_cast<Net**>(ListPtrs(page->netList));
        // Sorts the page's own list in place, before the arrays are filled, so that positions
        // agree. Equal names keep their order, and a missing name sorts as an empty one.
        std::stable_sort(first, first + nets, [](const Net* a, const Net* b) {
            return std::strcmp(a->name ? a->name : "", b->name ? b->name : "") < 0;
        });
    }
    view->compCount = ListCount(page->compList);
    view->netCount = nets;
    // One element is allocated even for no connections. The zeroed memory leaves a connection
    // without wires with an empty box and a null path.
    view->netBoxes = static_cast<NetBox*>(FsmMemCalloc(sizeof(NetBox) * (nets > 0 ? nets : 1)));
    view->netPaths = static_cast<PathIndex**>(FsmMemCalloc(sizeof(PathIndex*) * (nets > 0 ? nets : 1)));
    for (int i = 0; i < nets; ++i) {
        const Net* n = ListNet(page->netList, i);
        if (n->wires == nullptr || n->wires->count <= 0)
            continue;
        view->netPaths[i] = PathIndexBuild(n->wires);
        BBox b;
        BboxSetEmpty(&b);
        for (int k = 0; k < n->wires->count; ++k) {
            const WirePoint& q = n->wires->points[k];
            if (q.type == wp_RipL || q.type == wp_RipR) {
                // These points reach 4 units around their position: at (50, 50) they add 46..54,
                // and the common margin below makes it 42..58.
                BboxAddPoint(&b, q.x - 4, q.y - 4);
                BboxAddPoint(&b, q.x + 4, q.y + 4);
            } else {
                BboxAddPoint(&b, q.x, q.y);
            }
        }
        b.left -= 4, b.top -= 4, b.right += 4, b.bottom += 4;
        // Room for the names above and below the line. The boxes depend on this setting, so they
        // must be computed again when it changes.
        if (settings != nullptr && settings->showconnname)
            b.top -= 100, b.bottom += 100;
        view->netBoxes[i] = {b.left, b.top, b.right, b.bottom};
    }
}
