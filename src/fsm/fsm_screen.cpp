// The screen device's bookkeeping: mapping, clamping, pen and font caches, polyline
// joining and chunking, and text anchoring; the pixels come from the backend.
#include "fsm/fsm_screen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "fsm/fsm_painter.h"

namespace {

// The cast holds only while `slots` sits at the very start of ScreenDevice, because callers pass
// the address of `slots` as the DrawDevice.
ScreenDevice* dev(DrawDevice* d) { return reinterpret_cast<ScreenDevice*>(d); }

int32_t clamp16(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// Origin subtracted, clamped, turned for a rotated page.
void map_point(const ScreenDevice* s, int32_t x, int32_t y, int32_t* ox, int32_t* oy, bool clamp = true)
{
    // The subtraction runs in 64 bits so that a far coordinate minus the origin cannot overflow
    // before it is clamped.
    int64_t px = static_cast<int64_t>(x) - s->originX;
    int64_t py = static_cast<int64_t>(y) - s->originY;
    if (clamp) {
        px = clamp16(px);
        py = clamp16(py);
    }
    // With origin (100, 50), the point (130, 70) becomes (30, 20) and on a rotated page (20, -30).
    // The closing clamp applies even when `clamp` is false, since negating -32768 gives 32768, one
    // past the range.
    if (s->rotated) {
        // (x, y) is drawn at (y - origin y, origin x - x).
        const int64_t t = px;
        px = py;
        py = -t;
    }
    *ox = clamp16(px);
    *oy = clamp16(py);
}

// A polyline of mapped points; more than 22 points go out in chunks sharing one point.
void draw_mapped(ScreenDevice* s, int n, const int32_t* xs, const int32_t* ys)
{
    if (n < 2)
        return;
    // The tail goes out first and starts at index 20, which is also the last point of the 21-point
    // head, so no segment is lost. For 50 points the backend gets points 40 to 49, then 20 to 40,
    // then 0 to 20. The tail has at least 3 points here, so the short-input test never drops it.
    if (n > 22) {
        draw_mapped(s, n - 20, xs + 20, ys + 20);
        draw_mapped(s, 21, xs, ys);
        return;
    }
    s->backend->drawLines(s->ctx, n, xs, ys);
}

// Fills share the line pen's colour, and black stands in until a colour has been set.
uint32_t pen_rgb(const ScreenDevice* s) { return s->penColorSet ? s->penColor : 0; }

// Keeps two fonts, so text that alternates between two sizes or directions swaps handles instead
// of creating fonts. A third font frees `previous`, moves `current` there and creates the new one.
// Afterwards `current` and `metrics` describe the requested font, which measuring and drawing rely
// on.
void select_font(ScreenDevice* s, float size, int escapement)
{
    if (s->previous.handle != nullptr && s->previous.size == size && s->previous.escapement == escapement) {
        std::swap(s->current, s->previous);
    } else if (s->current.handle == nullptr || s->current.size != size ||
               s->current.escapement != escapement) {
        if (s->previous.handle != nullptr)
            s->backend->freeFont(s->ctx, s->previous.handle);
        s->previous = s->current;
        s->current.size = size;
        s->current.escapement = escapement;
        s->current.handle = s->backend->createFont(s->ctx, FsmRoundAway(size * 1.1), escapement);
    }
    // Fetched on every call, because after a swap the stored metrics would still belong to the
    // other font.
    s->metrics = s->backend->metrics(s->ctx, s->current.handle);
}

// Each quarter turn counts 900, so vertical text on a rotated page gets 1800.
int escapement_of(const ScreenDevice* s, uint32_t flags)
{
    int e = (flags & fsm_text_vertical) != 0 ? 900 : 0;
    if (s->rotated)
        e += 900;
    return e;
}

// Needs select_font to have run first, as it measures with the current handle. A negative backend
// result falls back to six tenths of the size per character: 5 characters at size 10 give 30.
int32_t measure(ScreenDevice* s, const char* text, int length, float size)
{
    const int32_t w = s->backend->textWidth(s->ctx, s->current.handle, text, length);
    if (w >= 0)
        return w;
    return static_cast<int32_t>(length * size * 6 / 10);
}

// Horizontal and vertical anchor offsets for the text's width.
void anchor_offsets(const ScreenFontMetrics& m, uint32_t code, int32_t width, int32_t* h, int32_t* v)
{
    const int32_t H = m.height, D = m.descent, A = m.ascentLessLeading;
    *h = 0;
    *v = 0;
    // Codes 0 to 8 form a grid of three columns and three rows; a larger code leaves both offsets
    // at zero.
    if (code > 8)
        return;
    const uint32_t col = code % 3, row = code / 3;
    *h = col == 0 ? 0 : col == 1 ? width / 2 : width;
    // With height 20, descent 4 and ascentLessLeading 12, the three rows give 18, 10 and 2. The
    // value is added to y, so row 0 pushes the text furthest down, below its anchor point.
    if (row == 0)
        *v = H - (H - D - A) * 2 / 3;
    else if (row == 1)
        *v = D + A / 2;
    else
        *v = D * 2 / 3;
}

// Pending line points are stored already mapped, so a new origin or rotation does not move them.
void op_beginPage(DrawDevice* d, int32_t x, int32_t y, int rotate)
{
    ScreenDevice* s = dev(d);
    s->originX = x;
    s->originY = y;
    s->rotated = rotate != 0;
}

void op_setLineStyle(DrawDevice* d, int32_t width, const FsmColor* color, int dash)
{
    ScreenDevice* s = dev(d);
    // Pending lines were issued under the old pen and must be drawn before it changes.
    ScreenFlush(s);
    const uint32_t rgb = ScreenColor(s->colorMode, *color);
    bool changed = false;
    if (!s->penColorSet || rgb != s->penColor) {
        s->penColor = rgb;
        s->penColorSet = true;
        changed = true;
    }
    // Skips the backend call when width, dash and mapped colour all match the last pen. A cached
    // width of -1 matches no ordinary width and so forces the call.
    if (width == s->penWidth && dash == s->penDash && !changed)
        return;
    const int style = dash == 1 ? 1 : dash == 2 ? 2 : 0;
    // A dashed pen counts as wide even when thin, and its width is raised to at least 1: width 0
    // with dash 1 is sent as width 1, style 1. A solid pen of width 0 or 1 keeps its width and is
    // not wide.
    const bool wide = width > 1 || style != 0;
    s->backend->setPen(s->ctx, wide ? std::max(width, 1) : width, style, rgb, wide);
    s->penWidth = width;
    s->penDash = dash;
}

// Only records the colour and size; the font itself is selected when text is drawn.
void op_setTextStyle(DrawDevice* d, float size, const FsmColor* color)
{
    ScreenDevice* s = dev(d);
    const uint32_t rgb = ScreenColor(s->colorMode, *color);
    if (!s->textColorSet || rgb != s->textColor) {
        s->textColor = rgb;
        s->textColorSet = true;
    }
    s->textSize = size;
}

// Collects connected segments into one polyline that is drawn later by ScreenFlush. Points are
// compared after mapping, and only with the last pending point, so a line touching the start of
// the run begins a new one.
void op_line(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ScreenDevice* s = dev(d);
    int32_t ax = 0, ay = 0, bx = 0, by = 0;
    map_point(s, x1, y1, &ax, &ay);
    map_point(s, x2, y2, &bx, &by);
    const int n = s->pendCount;
    // The new point is written at index n, so the limit of 29 keeps the run within 30 points. A
    // full run falls through to the flush below.
    if (n >= 1 && n <= 29) {
        if (s->pendX[n - 1] == ax && s->pendY[n - 1] == ay) {
            s->pendX[n] = bx, s->pendY[n] = by, s->pendCount = n + 1;
            return;
        }
        // The line may also touch the run with its far end, in which case it is appended reversed:
        // (0,0)-(10,0) followed by (20,0)-(10,0) gives three points ending at (20,0).
        if (s->pendX[n - 1] == bx && s->pendY[n - 1] == by) {
            s->pendX[n] = ax, s->pendY[n] = ay, s->pendCount = n + 1;
            return;
        }
    }
    ScreenFlush(s);
    s->pendX[0] = ax, s->pendY[0] = ay;
    s->pendX[1] = bx, s->pendY[1] = by;
    s->pendCount = 2;
}

void op_polyline(DrawDevice* d, int n, const int32_t* xs, const int32_t* ys)
{
    ScreenDevice* s = dev(d);
    // Earlier pending lines go out first to keep the drawing order, even if this polyline turns
    // out too short to draw.
    ScreenFlush(s);
    if (n < 2)
        return;
    std::unique_ptr<int32_t[]> mx(new int32_t[static_cast<size_t>(n)]),
        my(new int32_t[static_cast<size_t>(n)]);
    for (int i = 0; i < n; ++i)
        map_point(s, xs[i], ys[i], &mx[static_cast<size_t>(i)], &my[static_cast<size_t>(i)]);
    draw_mapped(s, n, mx.get(), my.get());
}

void op_dot(DrawDevice* d, int32_t x, int32_t y, int32_t size)
{
    ScreenDevice* s = dev(d);
    int32_t px = 0, py = 0;
    map_point(s, x, y, &px, &py);
    // The pen width can be -1 while the cache is empty, hence the floor at zero. Pen width 1 and
    // size 2 give a square of side 5 that starts 2 before the centre.
    const int32_t side = std::max(s->penWidth, 0) + 2 * size;
    s->backend->fillRect(s->ctx, px - side / 2, py - side / 2, side, side, pen_rgb(s));
}

void op_circle(DrawDevice* d, int32_t x, int32_t y, int32_t diameter)
{
    ScreenDevice* s = dev(d);
    int32_t px = 0, py = 0;
    map_point(s, x, y, &px, &py);
    s->backend->drawEllipse(s->ctx, px - diameter / 2, py - diameter / 2, diameter + 1, diameter + 1);
}

// Approximates the arc with straight chords; the angles are in radians and a negative sweep runs
// the other way.
void op_arcus(DrawDevice* d, float cx, float cy, float diameter, float start, float sweep)
{
    ScreenDevice* s = dev(d);
    // The arc is sweep * diameter / 2 long, so dividing by 6 makes each chord cover about 3 units.
    // A quarter circle of diameter 20 gets 5 chords.
    int n = FsmRoundAway(std::fabs(static_cast<double>(sweep)) * diameter / 6);
    // At most 20 chords means 21 points, which fits the arrays and stays under the chunk limit of
    // draw_mapped.
    n = std::clamp(n, 2, 20);
    int32_t xs[21], ys[21];
    for (int i = 0; i <= n; ++i) {
        const double a = static_cast<double>(start) + i * static_cast<double>(sweep) / n;
        const int32_t x = FsmRoundAway(cx + std::cos(a) * diameter / 2);
        const int32_t y = FsmRoundAway(cy + std::sin(a) * diameter / 2);
        map_point(s, x, y, &xs[i], &ys[i]);
    }
    draw_mapped(s, n + 1, xs, ys);
}

void op_filledCircle(DrawDevice* d, int32_t x, int32_t y, int32_t diameter)
{
    ScreenDevice* s = dev(d);
    ScreenFlush(s);
    int32_t px = 0, py = 0;
    map_point(s, x, y, &px, &py);
    s->backend->fillEllipse(s->ctx, px - diameter / 2, py - diameter / 2, diameter, diameter, pen_rgb(s));
}

void fill_rect_mapped(ScreenDevice* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t rgb)
{
    int32_t ax = 0, ay = 0, bx = 0, by = 0;
    map_point(s, x1, y1, &ax, &ay);
    map_point(s, x2, y2, &bx, &by);
    // The corners may come in any order and rotation swaps them as well, so the edges are sorted
    // after mapping. On a rotated page with origin zero, (10,20)-(30,50) becomes left 20, top -30,
    // width 30, height 20.
    const int32_t l = std::min(ax, bx), t = std::min(ay, by);
    s->backend->fillRect(s->ctx, l, t, std::max(ax, bx) - l, std::max(ay, by) - t, rgb);
}

void op_filledRect(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    ScreenDevice* s = dev(d);
    ScreenFlush(s);
    fill_rect_mapped(s, x1, y1, x2, y2, pen_rgb(s));
}

// Fills a triangle whose tip is (tx, ty) and whose base is centred on (bx, by), at right angles to
// the shaft and about as wide as the head is long.
void op_arrowHead(DrawDevice* d, int32_t bx, int32_t by, int32_t tx, int32_t ty)
{
    ScreenDevice* s = dev(d);
    ScreenFlush(s);
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    map_point(s, bx, by, &x0, &y0);
    map_point(s, tx, ty, &x1, &y1);
    const int32_t w = std::max(s->penWidth, 0);
    // The base is moved away from the tip by half the pen width on each axis where the two differ,
    // so the head grows with the line.
    if (x0 < x1)
        x0 -= w / 2;
    else if (x0 > x1)
        x0 += (w + 1) / 2;
    if (y0 < y1)
        y0 -= w / 2;
    else if (y0 > y1)
        y0 += (w + 1) / 2;
    // Swapping the x and y differences gives the perpendicular. Base (0,0) and tip (10,0) with pen
    // width 1 yield (10,0), (0,5) and (0,-5).
    const int32_t xs[3] = {x1, x0 + (y1 - y0) / 2, x0 - (y1 - y0) / 2};
    const int32_t ys[3] = {y1, y0 + (x1 - x0) / 2, y0 - (x1 - x0) / 2};
    s->backend->fillPolygon(s->ctx, 3, xs, ys, pen_rgb(s));
}

void op_filledTriangle(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    ScreenDevice* s = dev(d);
    ScreenFlush(s);
    int32_t xs[3], ys[3];
    map_point(s, x1, y1, &xs[0], &ys[0]);
    map_point(s, x2, y2, &xs[1], &ys[1]);
    map_point(s, x3, y3, &xs[2], &ys[2]);
    s->backend->fillPolygon(s->ctx, 3, xs, ys, pen_rgb(s));
}

void op_colorRect(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const FsmColor* color)
{
    ScreenDevice* s = dev(d);
    // In mode 'M' ScreenColor turns every colour into black, so a coloured area would become a
    // solid black one; it is left out instead.
    if (s->colorMode == 'M')
        return;
    ScreenFlush(s);
    fill_rect_mapped(s, x1, y1, x2, y2, ScreenColor(s->colorMode, *color));
}

void op_colorCircle(DrawDevice* d, int32_t x, int32_t y, int32_t diameter, const FsmColor* color)
{
    ScreenDevice* s = dev(d);
    if (s->colorMode == 'M')
        return;
    ScreenFlush(s);
    int32_t px = 0, py = 0;
    map_point(s, x, y, &px, &py);
    s->backend->fillEllipse(s->ctx, px - diameter / 2, py - diameter / 2, diameter, diameter,
                            ScreenColor(s->colorMode, *color));
}

void op_colorPolygon(DrawDevice* d, int n, const int32_t* xs, const int32_t* ys, const FsmColor* color)
{
    ScreenDevice* s = dev(d);
    if (s->colorMode == 'M' || n < 2)
        return;
    ScreenFlush(s);
    std::unique_ptr<int32_t[]> mx(new int32_t[static_cast<size_t>(n)]),
        my(new int32_t[static_cast<size_t>(n)]);
    for (int i = 0; i < n; ++i)
        map_point(s, xs[i], ys[i], &mx[static_cast<size_t>(i)], &my[static_cast<size_t>(i)], false);
    s->backend->fillPolygon(s->ctx, n, mx.get(), my.get(), ScreenColor(s->colorMode, *color));
}

void op_text(DrawDevice* d, const char* text, int length, int32_t x, int32_t y, uint32_t flags)
{
    ScreenDevice* s = dev(d);
    if (text == nullptr || length <= 0)
        return;
    const int e = escapement_of(s, flags);
    select_font(s, s->textSize, e);
    const int32_t width = measure(s, text, static_cast<int>(std::strlen(text)), s->textSize);
    int32_t h = 0, v = 0;
    anchor_offsets(s->metrics, flags & fsm_text_anchor_mask, width, &h, &v);
    int64_t px = 0, py = 0;
    // Offsets are applied in page coordinates, before the rotation, so they turn with the page.
    // For vertical text the roles swap: the row offset shifts x and the width offset shifts y.
    if ((flags & fsm_text_vertical) == 0) {
        px = static_cast<int64_t>(x) - s->originX - h;
        py = static_cast<int64_t>(y) - s->originY + v;
    } else {
        px = static_cast<int64_t>(x) - s->originX + v;
        py = static_cast<int64_t>(y) - s->originY + h;
    }
    if (s->rotated) {
        const int64_t t = px;
        px = py;
        py = -t;
    }
    s->backend->drawText(s->ctx, s->current.handle, text, length, clamp16(px), clamp16(py), e,
                         s->textColorSet ? s->textColor : 0);
}

// Gives the box relative to the anchor point, with y growing downwards and page rotation not
// applied. It selects the measured font as a side effect; op_text selects its own again before
// drawing.
void text_box(ScreenDevice* s, float size, const char* text, int length, uint32_t flags, int32_t* l,
              int32_t* r, int32_t* t, int32_t* b)
{
    select_font(s, size, escapement_of(s, flags));
    const int32_t width = length > 0 ? measure(s, text, length, size) : 0;
    int32_t h = 0, v = 0;
    anchor_offsets(s->metrics, flags & fsm_text_anchor_mask, width, &h, &v);
    const int32_t H = s->metrics.height, IL = s->metrics.internalLeading;
    // With width 30, height 20, internal leading 3, h 0 and v 2, horizontal text gets left 0,
    // right 30, bottom 2 and top -15. Internal leading is left out of the box.
    if ((flags & fsm_text_vertical) == 0) {
        *l = -h;
        *r = *l + width;
        *b = v;
        *t = *b + IL - H;
    } else {
        *r = v;
        *b = h;
        *l = *r + IL - H;
        *t = *b - width;
    }
}

int32_t op_textWidth(DrawDevice* d, const char* text, float size)
{
    if (text == nullptr || *text == 0)
        return 0;
    int32_t l = 0, r = 0, t = 0, b = 0;
    // The anchor code only shifts the box, so r - l is the text width whichever column is chosen.
    text_box(dev(d), size, text, static_cast<int>(std::strlen(text)), 6, &l, &r, &t, &b);
    return r - l;
}

void op_textBox(DrawDevice* d, float size, const char* text, int length, uint32_t flags, int32_t* l,
                int32_t* r, int32_t* t, int32_t* b)
{
    // A null text is passed with length 0, so it is never measured, but the box still gets the
    // font's height.
    text_box(dev(d), size, text, text != nullptr ? length : 0, flags, l, r, t, b);
}

}  // namespace

// Keeps the high byte of each channel and packs them as 0xRRGGBB. Mode 'I' inverts each channel,
// so full red becomes 0x00FFFF; modes other than 'M' and 'I' leave the colour as it is.
uint32_t ScreenColor(char mode, const FsmColor& c)
{
    if (mode == 'M')
        return 0;
    uint32_t r = c.red >> 8, g = c.green >> 8, b = c.blue >> 8;
    if (mode == 'I')
        r = 255 - r, g = 255 - g, b = 255 - b;
    return (r << 16) | (g << 8) | b;
}

// The backend and ctx pointers are kept, not copied, and must outlive the device, since
// ScreenDeviceFree still uses them to release fonts. The caller owns the result.
ScreenDevice* ScreenDeviceNew(const ScreenBackend* backend, void* ctx)
{
    auto* s = new ScreenDevice{};
    DrawDevice& o = s->slots;
    o.beginPage = op_beginPage;
    o.setLineStyle = op_setLineStyle;
    o.setTextStyle = op_setTextStyle;
    o.line = op_line;
    o.polyline = op_polyline;
    o.dot = op_dot;
    o.circle = op_circle;
    o.arcus = op_arcus;
    o.filledCircle = op_filledCircle;
    o.filledRect = op_filledRect;
    o.arrowHead = op_arrowHead;
    o.filledTriangle = op_filledTriangle;
    o.colorRect = op_colorRect;
    o.colorCircle = op_colorCircle;
    o.colorPolygon = op_colorPolygon;
    o.text = op_text;
    o.textWidth = op_textWidth;
    o.textBox = op_textBox;
    s->backend = backend;
    s->ctx = ctx;
    s->colorMode = 'C';
    s->penWidth = -1;
    s->penDash = -1;
    s->textSize = 10;
    return s;
}

// Accepts null. Pending lines are not drawn here; ScreenDetach does that.
void ScreenDeviceFree(ScreenDevice* s)
{
    if (s == nullptr)
        return;
    for (ScreenFont* f : {&s->current, &s->previous})
        if (f->handle != nullptr)
            s->backend->freeFont(s->ctx, f->handle);
    delete s;
}

void ScreenAttach(ScreenDevice* s)
{
    s->attached = true;
    // Leftover points are discarded before the style call below, which would otherwise flush them
    // into the new drawing. Cached fonts are kept.
    s->pendCount = 0;
    s->penWidth = -1;
    s->penDash = -1;
    s->penColorSet = false;
    s->textColorSet = false;
    s->colorMode = 'C';
    s->originX = s->originY = 0;
    s->rotated = false;
    // The black pen and black text are selected; the pen cache stays empty so that the
    // first style of the drawing is always applied.
    const FsmColor black{};
    op_setLineStyle(&s->slots, 0, &black, 0);
    op_setTextStyle(&s->slots, s->textSize, &black);
    s->penWidth = -1;
    s->penDash = -1;
}

void ScreenAttachForPrint(ScreenDevice* s, char colorMode)
{
    ScreenAttach(s);
    // Must follow ScreenAttach, which resets the mode to 'C'.
    s->colorMode = colorMode;
}

// Draws the pending run and empties it. Operations that change the pen or must appear above
// earlier lines call this first.
void ScreenFlush(ScreenDevice* s)
{
    if (s->pendCount >= 2)
        draw_mapped(s, s->pendCount, s->pendX, s->pendY);
    s->pendCount = 0;
}

void ScreenDetach(ScreenDevice* s)
{
    // Lines still waiting would otherwise be lost, as the next ScreenAttach clears them.
    ScreenFlush(s);
    s->attached = false;
}
