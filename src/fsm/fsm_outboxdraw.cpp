// Outbox measuring, placement and drawing.
#include "fsm/fsm_outboxdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "fsm/fsm_attrtext.h"
#include "fsm/fsm_core.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_pageview.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"

namespace {

// Measures outboxes with the zoomed font, stores the result in model units, and draws each box as
// frame, pointer, text and close button. DrawPageOutboxes measures boxes whose size is still zero,
// then passes those whose owner is on the page to DrawStateOutbox or DrawConnectionOutbox, which
// choose an offset for a box that has none. The size must be known before that, since the offset
// is derived from it. The pieces are painted in a fixed order because the pointer covers part of
// the frame's outline and the text lies on top. RemeasureOutboxes and OutboxFitBox work on the
// same records.
constexpr char sep_char = 0x7f;
constexpr int line_limit = 256;
constexpr uint32_t middle_left = 3;

int32_t trunc_half(double v) { return static_cast<int32_t>(v + 0.5); }

int32_t to_model(double v, float zoom) { return FsmRoundAway(v / static_cast<double>(zoom)); }

// The ten outbox colours; a number outside them reads as the first.
const FsmColor& outbox_color(const PropertyBlock* s, int n)
{
    return s->outboxcolor[n >= 0 && n <= 9 ? n : 0];
}

// Calls f(line, length) for every line of the text.
template <typename F>
void each_line(const char* text, F f)
{
    const char* p = text;
    while (true) {
        // A piece may run on into the next line, so f has to respect the length. An empty text
        // still yields one line of length 0, and a text ending in a newline yields an empty last
        // line.
        const char* nl = std::strchr(p, '\n');
        const int n = nl != nullptr ? static_cast<int>(nl - p) : static_cast<int>(std::strlen(p));
        f(p, n);
        if (nl == nullptr)
            break;
        p = nl + 1;
    }
}

int32_t box_width(const OutBox* b) { return b->box.right - b->box.left; }
int32_t box_height(const OutBox* b) { return b->box.bottom - b->box.top; }

void fill_pen(const DrawContext& dc, const FsmColor& c) { dc.device->setLineStyle(dc.device, 0, &c, 0); }

// The rounded box: two rectangles and four discs of diameter 2t at the corners.
void rounded(const DrawContext& dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t t)
{
    DrawDevice* d = dc.device;
    // The shape reaches t beyond x0 and x1 but stays within y0 and y1. For x 100..200, y 50..80
    // and t = 3 the second rectangle is 97..203 by 53..77, and a disc at (100, 53) rounds the top
    // left corner.
    d->filledRect(d, x0, y0, x1, y1);
    d->filledRect(d, x0 - t, y0 + t, x1 + t, y1 - t);
    d->filledCircle(d, x0, y0 + t, 2 * t);
    d->filledCircle(d, x1, y0 + t, 2 * t);
    d->filledCircle(d, x1, y1 - t, 2 * t);
    d->filledCircle(d, x0, y1 - t, 2 * t);
}

// The angle of the direction from t to p, y upwards.
double angle_to(double tx, double ty, double px, double py) { return std::atan2(ty - py, px - tx); }

// The two opening directions inside the span between the directions a1 and a2.
void opening(double a1, double a2, double* lo, double* hi)
{
    // Brings both directions onto the same turn. With 3.0 and -3.0 the difference is 6, so -3.0
    // becomes about 3.28 and the centre about 3.14; without this the centre would be 0, pointing
    // away from the box.
    if (std::fabs(a1 - a2) > std::numbers::pi)
        (a1 < a2 ? a1 : a2) += 2 * std::numbers::pi;
    const double span = std::fabs(a1 - a2);
    // The pointer takes a quarter of the visible angle, at most 30 degrees.
    const double open = std::min(span / 4, std::numbers::pi / 6);
    const double c = (a1 + a2) / 2;
    *lo = c - open / 2;
    *hi = c + open / 2;
}

double span_of(double a1, double a2)
{
    double d = std::fabs(a1 - a2);
    if (d > std::numbers::pi)
        d = 2 * std::numbers::pi - d;
    return d;
}

// Where the ray from (tx, ty) at angle a meets the vertical line at x. The tangent is subtracted
// because angles count y upwards while model y grows downwards.
ModelPoint on_vertical(double tx, double ty, double x, double a)
{
    return {FsmRoundAway(x), FsmRoundAway(ty - std::tan(a) * (x - tx))};
}

ModelPoint on_horizontal(double tx, double ty, double y, double a)
{
    return {FsmRoundAway(tx - (y - ty) / std::tan(a)), FsmRoundAway(y)};
}

// Null when no core is entered or no module holds the view; DrawPageOutboxes then draws nothing.
Module* module_of_view(const PageView* view)
{
    FsmCore* core = FsmCoreEntered();
    if (core == nullptr)
        return nullptr;
    for (int i = 0; i < FsmCoreModuleCount(core); ++i) {
        Module* m = FsmCoreModuleAt(core, i);
        for (int n = 1; n <= ModulePageCount(m); ++n)
            if (ModulePage(m, n) == view)
                return m;
    }
    return nullptr;
}

}  // namespace

void MeasureOutbox(const Painter* painter, OutBox* box, FsmHandle* widget)
{
    const float zoom = painter->zoom;
    const float size = static_cast<float>(box->fontSize) * zoom;
    box->box = BBox{0, 0, 0, 0};
    box->textTop = 0;
    box->textBottom = 0;
    if (box->text == nullptr)
        return;
    const bool multi = (box->flags & outbox_Multi) != 0;
    int32_t left = 0, right = 0, top = 0, bottom = 0, textTop = 0, textBottom = 0;
    bool first = true;
    each_line(box->text, [&](const char* line, int n) {
        int length = n;
        if (multi && std::memchr(line, sep_char, static_cast<std::size_t>(n)) != nullptr) {
            const int k = static_cast<int>(std::count(line, line + n, sep_char));
            // Takes off the k separators and one colour digit for each of the k + 1 pieces. A line
            // of "1ab", separator, "2cd" has n = 7 and k = 1, so 4 characters count. A lone
            // separator would give -2, hence the lower bound.
            length = std::max(0, n - (2 * k + 1));
        }
        int32_t l = 0, r = 0, t = 0, b = 0;
        FsmMeasureTextBox(widget, size, line, length, middle_left, &l, &r, &t, &b);
        left = first ? l : std::min(left, l);
        right = first ? r : std::max(right, r);
        first = false;
        // Adding up tops and bottoms separately makes bottom - top the sum of the line heights.
        top += t;
        bottom += b;
        textTop += t;
        textBottom += b;
        // A line that ends in the separator gets half its height more for the rule below it.
        // textBottom leaves this out, so the two text fields describe the lines alone.
        if (n > 0 && line[n - 1] == sep_char)
            bottom += (b - t) / 2;
    });
    // Room for the 6 view units by which DrawOutboxText insets the text.
    right += 6;
    box->box.left = to_model(left, zoom) - 3;
    box->box.top = to_model(top, zoom) - 3;
    box->box.right = to_model(right, zoom) + 3;
    box->box.bottom = to_model(bottom, zoom) + 3;
    box->textTop = to_model(textTop, zoom) - 3;
    box->textBottom = to_model(textBottom, zoom) + 3;
}

bool PointerBase(const OutBox* box, int32_t ox, int32_t oy, int32_t tx, int32_t ty, ModelPoint* b1,
                 ModelPoint* b2)
{
    const double L = static_cast<double>(ox) + box->dx, Tp = static_cast<double>(oy) + box->dy;
    const double R = L + box_width(box), Bt = Tp + box_height(box);
    const double x = tx, y = ty;
    const bool besideY = y >= Tp && y <= Bt;
    const bool besideX = x >= L && x <= R;
    // A tip on the border counts as inside, and b1 and b2 are then left unwritten.
    if (besideY && besideX)
        return false;
    double lo = 0, hi = 0;
    bool vertical = false;  // the base lies on a vertical line
    double line = 0;
    if (besideY) {
        vertical = true;
        const double edge = x > R ? R : L;
        line = x > R ? R + 2 : L - 2;
        opening(angle_to(x, y, edge, Tp), angle_to(x, y, edge, Bt), &lo, &hi);
    } else if (besideX) {
        const double edge = y < Tp ? Tp : Bt;
        line = y < Tp ? Tp + 1 : Bt - 1;
        // For a box of x 0..100, y 0..40 and a tip at (50, 100) the bottom edge spans about 79.6
        // degrees, so the opening is about 19.9 degrees around straight up. On the line y = 39
        // this puts the base points about 10.7 to either side of x = 50.
        opening(angle_to(x, y, L, edge), angle_to(x, y, R, edge), &lo, &hi);
    } else {
        const double hEdge = y > Bt ? Bt : Tp;
        const double vEdge = x < L ? L : R;
        const double h1 = angle_to(x, y, L, hEdge), h2 = angle_to(x, y, R, hEdge);
        const double v1 = angle_to(x, y, vEdge, Tp), v2 = angle_to(x, y, vEdge, Bt);
        // A tip beyond a corner sees two sides; the pointer starts from the one that fills the
        // wider angle, and from the vertical one on a tie.
        if (span_of(h1, h2) > span_of(v1, v2)) {
            line = y > Bt ? Bt - 1 : Tp + 1;
            opening(h1, h2, &lo, &hi);
        } else {
            vertical = true;
            line = x < L ? L - 2 : R + 2;
            opening(v1, v2, &lo, &hi);
        }
    }
    *b1 = vertical ? on_vertical(x, y, line, lo) : on_horizontal(x, y, line, lo);
    *b2 = vertical ? on_vertical(x, y, line, hi) : on_horizontal(x, y, line, hi);
    const double dx = static_cast<double>(b2->x) - b1->x, dy = static_cast<double>(b2->y) - b1->y;
    const double len = std::hypot(dx, dy);
    // Caps the base at 10 model units by pulling b2 towards b1, which stays put: (0, 39) and (30,
    // 39) become (0, 39) and (10, 39).
    if (len > 10)
        *b2 = {FsmRoundAway(b1->x + dx * 10 / len), FsmRoundAway(b1->y + dy * 10 / len)};
    return true;
}

void DrawOutboxFrame(const DrawContext& dc, const OutBox* box, int32_t ox, int32_t oy)
{
    const Painter* p = dc.painter;
    const int32_t t = trunc_half(p->zoom * 3.0);
    const int32_t x = ScaleToView(p, ox + box->dx), y = ScaleToView(p, oy + box->dy);
    const int32_t w = ScaleToView(p, box_width(box)), h = ScaleToView(p, box_height(box));
    // The whole shape is painted in the frame colour first and again, smaller by e on each side,
    // in the background colour; the uncovered rim is the outline. Below zoom 0.5 e is 0 and the
    // rim vanishes.
    fill_pen(dc, dc.settings->outboxcolor[4]);
    rounded(dc, x, y, x + w, y + h, t);
    const int32_t e = trunc_half(p->zoom);
    fill_pen(dc, outbox_color(dc.settings, box->bgColor));
    rounded(dc, x + e, y + e, x + w - e, y + h - e, t);
}

void DrawOutboxText(const DrawContext& dc, FsmHandle* widget, const OutBox* box, int32_t ox, int32_t oy)
{
    const Painter* p = dc.painter;
    const float size = static_cast<float>(box->fontSize) * p->zoom;
    // Text below size 4 is left out while its frame is still drawn.
    if (size < 4 || box->text == nullptr)
        return;
    DrawDevice* d = dc.device;
    const PropertyBlock* s = dc.settings;
    const int32_t x0 = ScaleToView(p, ox + box->dx) + 6;
    const int32_t y0 = ScaleToView(p, oy + box->dy) + ScaleToView(p, box->textBottom - box->textTop) / 2;
    const TextBlock tb = TextBlockMake(box->text, middle_left, size, widget);
    const bool multi = (box->flags & outbox_Multi) != 0;
    const FsmColor& textColor = outbox_color(s, box->textColor);
    if (!multi)
        d->setTextStyle(d, size, &textColor);
    int32_t y = y0 + tb.dy;
    const int32_t x = x0 + tb.dx;
    each_line(box->text, [&](const char* text, int n) {
        std::string line(text, static_cast<std::size_t>(std::min(n, line_limit)));
        int32_t lineY = y;
        // Advanced ahead of the early returns below, so each line moves the next one down.
        y += tb.pitch;
        if (!line.empty() && line.back() == sep_char) {
            // The closing separator becomes a space, so it asks for a rule and is not taken as a
            // colour break further down.
            line.back() = ' ';
            int32_t l = 0, r = 0, t = 0, b = 0;
            d->textBox(d, size, line.c_str(), static_cast<int>(line.size()), middle_left, &l, &r, &t, &b);
            y += (b - t) / 2;
            d->setLineStyle(d, 1, &outbox_color(s, box->sepColor), 1);
            // The rule runs in the middle of the extra gap: with t = -8 and b = 8 the next line
            // moves down 8 more and the rule lies 4 below the text.
            const int32_t ruleY = lineY + b + (b - t) / 4;
            d->line(d, x + l - ScaleToView(p, 2), ruleY, x + r + ScaleToView(p, 2), ruleY);
        }
        if (!multi) {
            d->text(d, line.c_str(), static_cast<int>(line.size()), x, lineY, middle_left);
            return;
        }
        auto colour_of = [&](const std::string& token, std::size_t* skip) -> const FsmColor& {
            *skip = 0;
            // A digit is a colour number only with text after it; a lone "7" is shown as text in
            // the default colour.
            if (token.size() >= 2 && token[0] >= '0' && token[0] <= '9') {
                *skip = 1;
                return outbox_color(s, token[0] - '0');
            }
            return textColor;
        };
        if (line.find(sep_char) == std::string::npos) {
            std::size_t skip = 0;
            const FsmColor& c = colour_of(line, &skip);
            d->setTextStyle(d, size, &c);
            d->text(d, line.c_str() + skip, static_cast<int>(line.size() - skip), x, lineY, middle_left);
            return;
        }
        int32_t tx = x;
        std::size_t start = 0;
        while (start <= line.size()) {
            std::size_t end = line.find(sep_char, start);
            if (end == std::string::npos)
                end = line.size();
            const std::string token = line.substr(start, end - start);
            std::size_t skip = 0;
            const FsmColor& c = colour_of(token, &skip);
            const std::string shown = token.substr(skip);
            if (!shown.empty()) {
                d->setTextStyle(d, size, &c);
                d->text(d, shown.c_str(), static_cast<int>(shown.size()), tx, lineY, middle_left);
                tx += d->textWidth(d, shown.c_str(), size);
            }
            start = end + 1;
        }
    });
}

void DrawOutboxClose(const DrawContext& dc, const OutBox* box, int32_t ox, int32_t oy)
{
    const Painter* p = dc.painter;
    DrawDevice* d = dc.device;
    const int32_t xr = ox + box->dx + box_width(box), yt = oy + box->dy;
    // A button 4 units square, 2 units in from the box's right and top edges.
    const int32_t x0 = ScaleToView(p, xr - 6), x1 = ScaleToView(p, xr - 2);
    const int32_t y0 = ScaleToView(p, yt + 2), y1 = y0 + trunc_half(p->zoom * 4.0);
    d->setLineStyle(d, 0, &dc.settings->outboxcolor[4], 0);
    const int32_t xs[5] = {x0, x1, x1, x0, x0};
    const int32_t ys[5] = {y0, y0, y1, y1, y0};
    d->polyline(d, 5, xs, ys);
    d->line(d, x0, y0, x1, y1);
    d->line(d, x0, y1, x1, y0);
}

void DrawOutboxPointer(const DrawContext& dc, const OutBox* box, int32_t ox, int32_t oy, int32_t tx,
                       int32_t ty)
{
    ModelPoint b1{}, b2{};
    if (!PointerBase(box, ox, oy, tx, ty, &b1, &b2))
        return;
    const Painter* p = dc.painter;
    DrawDevice* d = dc.device;
    const int32_t x1 = ScaleToView(p, b1.x), y1 = ScaleToView(p, b1.y);
    const int32_t x2 = ScaleToView(p, b2.x), y2 = ScaleToView(p, b2.y);
    const int32_t xt = ScaleToView(p, tx), yt = ScaleToView(p, ty);
    const int32_t xs[4] = {x1, x2, xt, x1};
    const int32_t ys[4] = {y1, y2, yt, y1};
    // The filled triangle covers the frame's outline along its base, so only the two sides to the
    // tip are stroked and box and pointer read as one shape. This needs the frame to be painted
    // already.
    d->colorPolygon(d, 4, xs, ys, &outbox_color(dc.settings, box->bgColor));
    d->setLineStyle(d, 2, &dc.settings->outboxcolor[4], 0);
    d->line(d, x1, y1, xt, yt);
    d->line(d, x2, y2, xt, yt);
}

void DrawStateOutbox(const DrawContext& dc, FsmHandle* widget, const Comp* comp, const DrawStyle& /*style*/)
{
    OutBox* box = comp->outbox;
    if (box == nullptr || (comp->flags & comp_Hidden) != 0 || (box->flags & outbox_Visible) == 0)
        return;
    const ModelPoint a = OutboxAnchorOfState(comp);
    // Offset 0, 0 means not placed yet. The result is stored in the record, so later drawings keep
    // it. A measured box of 60 by 20 gets dx = -30 and dy = -28, centred over the anchor with its
    // lower edge 8 above.
    if (box->dx == 0 && box->dy == 0) {
        box->dx = -box_width(box) / 2;
        box->dy = -8 - box_height(box);
    }
    DrawOutboxFrame(dc, box, a.x, a.y);
    DrawOutboxPointer(dc, box, a.x, a.y, a.x, a.y);
    DrawOutboxText(dc, widget, box, a.x, a.y);
    DrawOutboxClose(dc, box, a.x, a.y);
}

void DrawConnectionOutbox(const DrawContext& dc, FsmHandle* widget, const Net* net,
                          const DrawStyle& /*style*/)
{
    OutBox* box = net->outbox;
    if (box == nullptr || (net->flags & (net_Hidden | net_CondHidden)) != 0 ||
        (box->flags & outbox_Visible) == 0)
        return;
    if (net->wires == nullptr || net->wires->count <= 0)
        return;
    const ModelPoint o{net->wires->points[0].x, net->wires->points[0].y};
    const ModelPoint t = OutboxAnchorOfConnection(net);
    // The offset counts from the first wire point, though the box is set by the anchor t. With o =
    // (100, 100), t = (140, 160) and height 20 both offsets are 35, so the lower left corner lands
    // at (135, 155), 5 left of and 5 above the anchor.
    if (box->dx == 0 && box->dy == 0) {
        box->dx = t.x - o.x - 5;
        box->dy = t.y + box->box.top - box->box.bottom - o.y - 5;
    }
    DrawOutboxFrame(dc, box, o.x, o.y);
    DrawOutboxPointer(dc, box, o.x, o.y, t.x, t.y);
    DrawOutboxText(dc, widget, box, o.x, o.y);
    DrawOutboxClose(dc, box, o.x, o.y);
}

ModelPoint OutboxOrigin(const OutBox* box)
{
    if (box->owner == nullptr)
        return {box->dx, box->dy};
    if (box->ownerKind == 5) {
        const auto* c = static_cast<const Comp*>(box->owner);
        return {c->x + box->dx, c->y + box->dy};
    }
    const auto* n = static_cast<const Net*>(box->owner);
    if (n->wires == nullptr || n->wires->count <= 0)
        return {box->dx, box->dy};
    return {n->wires->points[0].x + box->dx, n->wires->points[0].y + box->dy};
}

void DrawPageOutboxes(PageView* view, const DrawContext& dc, const DrawStyle& style)
{
    Module* m = module_of_view(view);
    if (m == nullptr || view->page == nullptr)
        return;
    FsmHandle* widget = m->core != nullptr ? m->core->handle : nullptr;
    const int16_t page = view->page->pageNumber;
    for (int i = 0; i < ListCount(m->outboxes); ++i) {
        auto* box = static_cast<OutBox*>(ListPtrs(m->outboxes)[i]);
        // Done before the owner is looked at, so boxes on other pages get measured here too.
        if (box->box.right == box->box.left || box->box.bottom == box->box.top)
            MeasureOutbox(dc.painter, box, widget);
        if (box->ownerKind == 5) {
            const auto* c = static_cast<const Comp*>(box->owner);
            // Copied whether or not the box is drawn, because OutboxFitBox filters by this number.
            box->pageNumber = c->pageNumber;
            if (c->pageNumber == page && (c->flags & comp_CollapsedRoot) == 0)
                DrawStateOutbox(dc, widget, c, style);
        } else if (box->ownerKind == 6) {
            const auto* n = static_cast<const Net*>(box->owner);
            box->pageNumber = n->pageNumber;
            if (n->pageNumber == page && (n->flags & net_CondHidden) == 0)
                DrawConnectionOutbox(dc, widget, n, style);
        }
    }
}

void RemeasureOutboxes(Module* m, float zoom)
{
    // A temporary painter carries the new zoom, so no view's painter is changed.
    const Painter p{zoom};
    FsmHandle* widget = m->core != nullptr ? m->core->handle : nullptr;
    for (int i = 0; i < ListCount(m->outboxes); ++i)
        MeasureOutbox(&p, static_cast<OutBox*>(ListPtrs(m->outboxes)[i]), widget);
}

void OutboxFitBox(Module* m, const PageView* view, BBox* fit)
{
    if (view->page == nullptr)
        return;
    for (int i = 0; i < ListCount(m->outboxes); ++i) {
        const auto* box = static_cast<const OutBox*>(ListPtrs(m->outboxes)[i]);
        if ((box->flags & outbox_Visible) == 0 || box->pageNumber != view->page->pageNumber)
            continue;
        const ModelPoint o = OutboxOrigin(box);
        // A side moves only when the box sticks out past it, and then takes 40 units of margin:
        // with left at 0, a box at -5 gives -45 and one at 5 changes nothing.
        if (o.x < fit->left)
            fit->left = o.x - 40;
        if (o.x + box_width(box) > fit->right)
            fit->right = o.x + box_width(box) + 40;
        if (o.y < fit->top)
            fit->top = o.y - 40;
        if (o.y + box_height(box) > fit->bottom)
            fit->bottom = o.y + box_height(box) + 40;
    }
}
