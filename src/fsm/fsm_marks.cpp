// Marks: filtering by the widget's marks mask, the row layout and the glyphs.
#include "fsm/fsm_marks.h"

#include <cstring>
#include <vector>

#include "fsm/fsm_attrtext.h"
#include "fsm/fsm_core.h"
#include "fsm/fsm_number.h"
#include "fsm/fsm_painter.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_tcllist.h"

namespace {

// Longer codes first, so that "ccm" is not read as "cc" nor "cim" as "ci".
constexpr MarkKindInfo kinds[] = {
    {"ccm", 0x2000, true, true},    {"cim", 0x3000, true, true},    {"rhm", 0x8000, true, true},
    {"pwr", 0x10000, false, false}, {"gnd", 0x20000, false, false}, {"tu", 0x1, false, true},
    {"td", 0x2, false, true},       {"ci", 0x4, false, true},       {"cr", 0x8, false, true},
    {"sq", 0x10, false, true},      {"er", 0x20, false, true},      {"ef", 0x40, false, true},
    {"cc", 0x80, false, true},      {"oc", 0x100, false, true},     {"qs", 0x200, false, true},
    {"xf", 0x400, false, true},     {"ct", 0x800, false, true},     {"cm", 0x1000, false, true},
    {"pr", 0x4000, false, true},    {"cn", 0x100000, true, true},   {"sc", 0x80000, true, true},
};
// Kept out of the table because MarkKindOf tries it last, on the first letter alone. It can pass
// the filter, but DrawMarks draws nothing for it.
constexpr MarkKindInfo kind_b{"b", 0x40000, false, false};

// FilterMarks and DrawMarks both ignore tokens shorter than this, which also makes reading
// token[2] valid.
constexpr std::size_t min_token = 7;

// Owns the array from FsmListSplit for one scope. Copying is disabled because two owners would
// free it twice. A null text is split as an empty list.
struct Tokens {
    char** items = nullptr;
    int count = 0;
    explicit Tokens(const char* text) { items = FsmListSplit(text != nullptr ? text : "", &count); }
    ~Tokens()
    {
        if (items != nullptr)
            FsmListSplitFree(items);
    }
    Tokens(const Tokens&) = delete;
    Tokens& operator=(const Tokens&) = delete;
};

// The kinds FilterMarks moves to the front. cn and sc are also placed in the middle by DrawMarks
// but keep their place in the list.
bool is_middle_first(const MarkKindInfo* k)
{
    return std::strcmp(k->code, "ccm") == 0 || std::strcmp(k->code, "cim") == 0 ||
           std::strcmp(k->code, "rhm") == 0;
}

// Halves with odd values rounded away from zero: 5 gives 3, -5 gives -3, 4 gives 2.
int32_t half_up(int32_t v) { return v >= 0 ? (v + 1) / 2 : -((-v + 1) / 2); }

// The anchor's horizontal (0 left, 1 centre, 2 right) and vertical (2 top, 1 middle,
// 0 bottom) indices.
void anchor_indices(uint32_t anchor, int* h, int* v)
{
    // Outside the nine anchors there is no row or column to derive, so the indices fall back to
    // left and bottom.
    if (anchor > 8) {
        *h = 0;
        *v = 0;
        return;
    }
    *h = static_cast<int>(anchor % 3);
    *v = anchor <= 2 ? 2 : anchor <= 5 ? 1 : 0;
}

void pen(const DrawContext& dc, const FsmColor& c, int width)
{
    dc.device->setLineStyle(dc.device, width, &c, 0);
}

// Draws the points as given and adds no closing edge, so callers repeat the first point at the
// end.
void closed(DrawDevice* d, std::initializer_list<std::pair<int32_t, int32_t>> pts)
{
    std::vector<int32_t> xs, ys;
    for (const auto& [x, y] : pts) {
        xs.push_back(x);
        ys.push_back(y);
    }
    d->polyline(d, static_cast<int>(xs.size()), xs.data(), ys.data());
}

void arc_through(DrawDevice* d, double x0, double y0, double x1, double y1, double x2, double y2)
{
    double cx = 0, cy = 0, dia = 0, start = 0, extent = 0;
    // With no circle through the three points there is no arc to draw, and the out values are not
    // used.
    if (!CircleThrough(x0, y0, x1, y1, x2, y2, &cx, &cy, &dia, &start, &extent))
        return;
    d->arcus(d, static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(dia),
             static_cast<float>(start), static_cast<float>(extent));
}

bool square_based(const char* code)
{
    return std::strcmp(code, "sq") == 0 || std::strcmp(code, "xf") == 0 || std::strcmp(code, "cm") == 0;
}

}  // namespace

// Matches by prefix, so whatever follows the code, such as a character or a colour, does not
// matter. The result points to static data and is null for an unknown code.
const MarkKindInfo* MarkKindOf(const char* token)
{
    for (const MarkKindInfo& k : kinds)
        if (std::strncmp(token, k.code, std::strlen(k.code)) == 0)
            return &k;
    if (token[0] == 'b')
        return &kind_b;
    return nullptr;
}

// Appends to out rather than replacing it, always starting with a blank. Kept tokens stay in their
// order, except that middleFirst pulls a ccm, cim or rhm mark to the front.
void FilterMarks(uint32_t mask, const char* value, bool middleFirst, std::string* out)
{
    Tokens t(value);
    std::string middle, row;
    for (int i = 0; i < t.count; ++i) {
        const char* token = t.items[i];
        if (std::strlen(token) < min_token)
            continue;
        const MarkKindInfo* k = MarkKindOf(token);
        // One shared bit is enough, so a kind whose value has two bits, as cim has, passes when
        // either is set in the mask.
        if (k == nullptr || (mask & k->bit) == 0)
            continue;
        if (middleFirst && is_middle_first(k)) {
            // Only one such mark survives; a later one replaces an earlier one.
            middle = token;
            continue;
        }
        if (!row.empty())
            row += ' ';
        row += token;
    }
    *out += ' ';
    *out += middle;
    if (!middle.empty() && !row.empty())
        *out += ' ';
    *out += row;
}

// Lays out n marks around the origin, with y growing downwards. For h = 10, scale 1 and n = 3, d
// is 10, g is 2 and len is 10 + 12 * 2 = 34. A centred horizontal row then runs from -17 to 17 and
// from -5 to 5, and its first mark is centred at (-12, 0).
MarkRow MarkRowBox(const AttrSlot* slot, int h, double scale, int n)
{
    const int32_t d = FsmRoundAway(h * scale);
    const int32_t g = FsmRoundAway(2 * scale);
    const int32_t len = n > 0 ? d + (d + g) * (n - 1) : 0;
    const uint32_t anchor = SlotDeviceAnchor(slot->flags);
    int hi = 0, vi = 0;
    anchor_indices(anchor & fsm_text_anchor_mask, &hi, &vi);
    MarkRow row{};
    if ((anchor & fsm_text_vertical) == 0) {
        row.box.left = -(len * hi / 2);
        row.box.right = row.box.left + len;
        row.box.bottom = d * vi / 2;
        row.box.top = row.box.bottom - d;
        row.firstX = row.box.left + half_up(d);
        row.firstY = (row.box.top + row.box.bottom) / 2;
    } else {
        // In a vertical row the two indices swap roles: vi places the row across and hi along its
        // length. The first mark sits at the bottom and the row grows upwards, which is why
        // DrawMarks subtracts the step from cy.
        row.box.right = d * vi / 2;
        row.box.left = row.box.right - d;
        row.box.bottom = len * hi / 2;
        row.box.top = row.box.bottom - len;
        row.firstX = (row.box.left + row.box.right) / 2;
        row.firstY = row.box.bottom - half_up(d);
    }
    return row;
}

// Grows box by the space the row needs. It counts the list elements of value without applying the
// mask. A negative limit means no cap; with no marks left the box is untouched.
void MarksExtent(BBox* box, const AttrSlot* slot, const char* value, int limit, double scale, int markSize)
{
    Tokens t(value);
    int n = t.count;
    if (limit >= 0 && n > limit)
        n = limit;
    if (n <= 0)
        return;
    MarkRow row = MarkRowBox(slot, markSize, scale, n);
    row.box.left += slot->x;
    row.box.right += slot->x;
    row.box.top += slot->y;
    row.box.bottom += slot->y;
    // An empty box has no meaningful edges to merge with, so the row's box replaces it.
    if (BboxIsEmpty(box))
        *box = row.box;
    else
        BboxAddBox(box, &row.box);
}

// Draws one glyph of size w around (x, y), except rhm, which starts at x. Coordinates and w are
// already in view units; zoom only sets line widths and the font size. An unknown code draws
// nothing.
void DrawMarkGlyph(const DrawContext& dc, const char* code, int32_t x, int32_t y, const FsmColor& c,
                   int32_t w, char character)
{
    // The clip test needs the reach from (x, y). The full w covers glyphs that go beyond half
    // their size, such as rhm, which extends to x + w.
    const int32_t r = square_based(code) ? w / 2 : w;
    if (ClipOutside(GetViewClip(), x - r, y - r, x + r, y + r))
        return;
    DrawDevice* d = dc.device;
    const double zoom = dc.painter->zoom;
    const int thin = static_cast<int>(zoom + 0.5);
    const std::string k = code;
    if (k == "tu") {
        pen(dc, c, 0);
        d->arrowHead(d, x, y + w / 2, x, y - w / 2 - 1);
    } else if (k == "td") {
        pen(dc, c, 0);
        d->arrowHead(d, x, y - w / 2, x, y + w / 2);
    } else if (k == "ci") {
        pen(dc, c, 0);
        d->filledCircle(d, x, y, w);
    } else if (k == "cim") {
        pen(dc, c, 0);
        d->circle(d, x, y, w);
    } else if (k == "cr") {
        pen(dc, c, static_cast<int>(zoom * 2 + 0.5));
        d->line(d, x - w / 2, y - w / 2, x + w / 2, y + w / 2);
        d->line(d, x - w / 2, y + w / 2, x + w / 2, y - w / 2);
    } else if (k == "sq") {
        pen(dc, c, 0);
        d->filledRect(d, x - w / 2, y - w / 2, x + w / 2, y + w / 2);
    } else if (k == "er" || k == "ef") {
        pen(dc, c, thin);
        // The sign flips the step upside down. With w = 8, er runs from (x - 4, y + 4) up to (x +
        // 4, y - 4), and ef runs downwards instead.
        const int32_t s = k == "er" ? 1 : -1;
        const int32_t xs[4] = {x - w / 2, x - w / 8, x + w / 8, x + w / 2};
        const int32_t ys[4] = {y + s * (w / 2), y + s * (w / 2), y - s * (w / 2), y - s * (w / 2)};
        d->polyline(d, 4, xs, ys);
    } else if (k == "cc" || k == "ccm") {
        pen(dc, c, 0);
        d->circle(d, x, y, w);
        // 0.707 is about the cosine of 45 degrees, so the diagonals end on the circle: w = 20
        // gives q = 14 and ends 7 units away on both axes, about 9.9 from the centre.
        const int32_t q = static_cast<int32_t>(0.707 * w);
        d->line(d, x - q / 2, y - q / 2, x + q / 2, y + q / 2);
        d->line(d, x - q / 2, y + q / 2, x + q / 2, y - q / 2);
    } else if (k == "oc") {
        pen(dc, c, thin);
        const int32_t b = x - w / 2, rr = y + w / 2;
        closed(d, {{b, rr},
                   {b + w / 4, rr + w / 4},
                   {b + 3 * w / 4, rr + w / 4},
                   {b + w, rr},
                   {b + w, rr - w / 2},
                   {b + 3 * w / 4, rr - 3 * w / 4},
                   {b + w / 4, rr - 3 * w / 4},
                   {b, rr - w / 2},
                   {b, rr}});
    } else if (k == "qs") {
        pen(dc, c, thin);
        closed(d, {{x + 3 * w / 4, y - w / 4},
                   {x - 3 * w / 4, y - w / 4},
                   {x, y + w / 2},
                   {x + 3 * w / 4, y - w / 4}});
        d->circle(d, x, y, w / 2);
        d->line(d, x, y, x + w / 4, y + w / 4);
    } else if (k == "xf" || k == "cm") {
        pen(dc, c, thin);
        const int32_t l = x - w / 2, t = y - w / 2, rt = x + w / 2, b = y + w / 2;
        closed(d, {{l, t}, {rt, t}, {rt, b}, {l, b}, {l, t}});
        if (k == "xf") {
            d->line(d, l, t, rt, b);
            d->line(d, l, b, rt, t);
        } else {
            const int32_t q = w / 4;
            struct Tick {
                int32_t cx, cy, sx1, sy1, sx2, sy2;
            };
            // Two strokes per corner, given as direction signs for a length of w / 4. They form
            // arrowheads with the tip on the corner, pointing up, right, down and left in turn, so
            // they run clockwise round the square.
            const Tick ticks[4] = {
                {l, t, -1, 1, 1, 1}, {rt, t, -1, -1, -1, 1}, {rt, b, 1, -1, -1, -1}, {l, b, 1, -1, 1, 1}};
            for (const Tick& tk : ticks) {
                d->line(d, tk.cx, tk.cy, tk.cx + tk.sx1 * q, tk.cy + tk.sy1 * q);
                d->line(d, tk.cx, tk.cy, tk.cx + tk.sx2 * q, tk.cy + tk.sy2 * q);
            }
        }
    } else if (k == "ct") {
        pen(dc, c, thin);
        d->circle(d, x, y, w);
        d->line(d, x, y, x + w / 3, y);
        d->line(d, x, y, x, y - w / 3);
    } else if (k == "pr") {
        pen(dc, c, thin);
        d->circle(d, x, y, 5 * w / 6);
        d->circle(d, x, y, w / 4);
        // Doubles keep the fractions that integer division would drop before the circle is
        // computed.
        const double fx = x, fy = y, fw = w;
        // Four arcs form an outline 2 * w wide that touches the outer circle above and below: with
        // w = 24 the circle is 20 across and the arcs start 10 units from the centre.
        arc_through(d, fx, fy + 5 * fw / 12, fx - fw / 2, fy + fw / 3, fx - fw, fy);
        arc_through(d, fx - fw, fy, fx - fw / 2, fy - fw / 3, fx, fy - 5 * fw / 12);
        arc_through(d, fx, fy + 5 * fw / 12, fx + fw / 2, fy + fw / 3, fx + fw, fy);
        arc_through(d, fx + fw, fy, fx + fw / 2, fy - fw / 3, fx, fy - 5 * fw / 12);
    } else if (k == "rhm") {
        // x is the left corner here, not the centre; the case offsets for rhm in DrawMarks depend
        // on that.
        const int32_t xs[4] = {x, x + w / 2, x + w, x + w / 2};
        const int32_t ys[4] = {y, y + w / 2, y, y - w / 2};
        d->colorPolygon(d, 4, xs, ys, &c);
    } else if (k == "cn") {
        pen(dc, c, 0);
        d->circle(d, x, y, w);
        const float size = static_cast<float>(dc.settings->connfontsize / 2) * static_cast<float>(zoom);
        d->setTextStyle(d, size, &c);
        d->text(d, &character, 1, x, y, 4);
    } else if (k == "sc") {
        pen(dc, c, 0);
        const int32_t b = x - w / 2, cc = y - w / 2;
        d->circle(d, b, cc + w / 8, w / 4);
        d->circle(d, b, cc + w - w / 8, w / 4);
        d->line(d, b, cc + w / 4, b + w, cc + w);
        d->line(d, b, cc + w - w / 4, b + w, cc);
    }
}

// Filters the marks, lays out the row in model units and draws it glyph by glyph. (x, y) is the
// origin of the row and (tx, ty) the point that middle marks are placed against. An attrIndex of 0
// or more both moves a middle mark to the front and selects ApplyAttrNodes for the highlights.
void DrawMarks(const DrawContext& dc, uint32_t mask, int32_t x, int32_t y, int32_t tx, int32_t ty,
               const AttrSlot* slot, const char* value, const DrawStyle& style, int shade,
               const HighlightNode* nodes, int attrIndex)
{
    const PropertyBlock* s = dc.settings;
    if (s->marksSwitch == 0 || value == nullptr)
        return;
    const int h = s->markSize;
    std::string filtered;
    FilterMarks(mask, value, attrIndex >= 0, &filtered);
    Tokens t(filtered.c_str());
    const int n = t.count;
    if (n == 0)
        return;
    const Painter* p = dc.painter;
    // The row is laid out in model units; the gap between marks follows from its length.
    const MarkRow row = MarkRowBox(slot, h, 1.0, n);
    const bool vertical = (SlotDeviceAnchor(slot->flags) & fsm_text_vertical) != 0;
    const int32_t rowLength = vertical ? row.box.bottom - row.box.top : row.box.right - row.box.left;
    // Takes the gap back out of the row length: 34 units for three marks of 10 leave (34 - 30) / 2
    // = 2. A single mark has no gap, and the test avoids dividing by zero.
    const int32_t gap = n >= 2 ? (rowLength - h * n) / (n - 1) : 0;
    const int32_t w = ScaleToView(p, h);
    const int32_t step = ScaleToView(p, h + gap);
    int32_t cx = x + ScaleToView(p, row.firstX);
    int32_t cy = y + ScaleToView(p, row.firstY);
    const uint16_t where = slot->flags & (slot_AnchorMask | slot_Vertical);
    for (int i = 0; i < n; ++i) {
        const char* token = t.items[i];
        if (std::strlen(token) < min_token)
            continue;
        const MarkKindInfo* k = MarkKindOf(token);
        if (k == nullptr || !k->drawable)
            continue;
        const char* hash = std::strchr(token, '#');
        FsmColor colour{};
        unsigned long suffix = 0;
        // The colour starts at the '#'. A token without a readable one is skipped without moving
        // cx or cy, so the next glyph takes its place.
        if (hash == nullptr || !FsmColorParse(&colour, hash, &suffix))
            continue;
        // A fresh copy for each mark, so highlights applied to one do not carry over to the next.
        DrawStyle own = style;
        if (attrIndex >= 0)
            ApplyAttrNodes(&own, nodes, attrIndex, token, s);
        else
            ApplyNamedAttrNodes(&own, nodes, token, s);
        // Hides the pen() helper for the rest of the loop body.
        FsmColor pen{};
        int width = 0;
        ResolvePen(s, own, colour, 0, &pen, &width);
        // Applied after ResolvePen, so the shade shifts highlighted colours as well.
        if (shade != 0)
            pen = ShiftColor(pen, shade);
        const std::string code = k->code;
        if (!k->middle) {
            DrawMarkGlyph(dc, k->code, cx, cy, pen, w, token[2]);
            if (vertical)
                cy -= step;
            else
                cx += step;
            continue;
        }
        // Middle marks are placed from tx and ty and do not advance cx or cy, so the row keeps its
        // spacing. Where no case below applies, the mark stays at the row's x and at ty.
        int32_t mx = cx, my = ty;
        if (code == "ccm") {
            // Half a width to the right puts the left edge of the circle on tx.
            mx = tx + w / 2;
        } else if (code == "sc") {
            mx = tx;
        } else if (code == "rhm") {
            // The glyph spans mx to mx + w and w / 2 above and below my. Case 9 therefore ends it
            // at tx, while case 135 centres it on tx with its lowest corner on ty.
            switch (where) {
            case 135: mx = tx - w / 2, my = ty - w / 2; break;
            case 137: mx = tx - w / 2, my = ty + w / 2; break;
            case 9: mx = tx - w; break;
            case 7: mx = tx - w / 2; break;
            default: break;
            }
        } else {  // cim, cn
            // These glyphs are centred on their point, so half a width brings an edge onto it:
            // case 9 puts the right edge on tx and case 135 the lower edge on ty.
            switch (where) {
            case 135: mx = tx, my = ty - w / 2; break;
            case 137: mx = tx, my = ty + w / 2; break;
            case 9: mx = tx - w / 2; break;
            case 7: mx = tx + w / 2; break;
            default: break;
            }
        }
        DrawMarkGlyph(dc, k->code, mx, my, pen, w, token[2]);
    }
}

void DrawMarksRow(const DrawContext& dc, const AttrTextRecord& rec, int32_t x, int32_t y, int shade)
{
    const FsmCore* core = FsmCoreEntered();
    // With no core entered there is no mask to read, and 0x1fffff has the bits of all the kinds
    // set, so none is filtered out by kind.
    const uint32_t mask = core != nullptr ? core->marks : 0x1fffffu;
    // The row and the middle marks share the same origin here.
    DrawMarks(dc, mask, x, y, x, y, rec.slot, rec.text, rec.style, shade, rec.nodes, rec.attrIndex);
}
