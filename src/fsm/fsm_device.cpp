// The character-count text estimate and the duplicate-suppressing drawing device.
#include "fsm/fsm_device.h"

#include <new>

#include "fsm/fsm_fkh.h"
#include "fsm/fsm_list.h"

namespace {

// Direction is part of the key: (0,0)-(5,0) and (5,0)-(0,0) are two different segments, and
// drawing one does not suppress the other.
struct SegKey {
    int32_t x1, y1, x2, y2;
};

struct StyleKey {
    int32_t width;
    int32_t dash;
    FsmColor color;   // line colour: hashed and compared
    FsmColor device;  // colour last sent to the inner device: stored only
};

using SegSet = FixedKeyHash<SegKey, uint8_t>;
using StyleMap = FixedKeyHash<StyleKey, SegSet*>;

// Coordinates are cast to unsigned before multiplying, so large or negative values wrap with
// defined results. Every field that seg_compare tests is mixed in, and equal keys therefore hash
// alike.
uint32_t seg_hash(const SegKey& k)
{
    uint32_t h = static_cast<uint32_t>(k.x1) * 2654435761u;
    h ^= static_cast<uint32_t>(k.y1) * 40503u + (h >> 13);
    h ^= static_cast<uint32_t>(k.x2) * 2246822519u + (h >> 7);
    h ^= static_cast<uint32_t>(k.y2) * 3266489917u + (h >> 11);
    return h;
}

// Segments compare x1, then x2, then y1, then y2.
int seg_compare(const SegKey& a, const SegKey& b)
{
    if (a.x1 != b.x1)
        return a.x1 < b.x1 ? -1 : 1;
    if (a.x2 != b.x2)
        return a.x2 < b.x2 ? -1 : 1;
    if (a.y1 != b.y1)
        return a.y1 < b.y1 ? -1 : 1;
    if (a.y2 != b.y2)
        return a.y2 < b.y2 ? -1 : 1;
    return 0;
}

bool same_color(const FsmColor& a, const FsmColor& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Leaves out device, just as style_compare does; the two must cover the same fields, or equal
// styles could land in different buckets.
uint32_t style_hash(const StyleKey& k)
{
    return static_cast<uint32_t>(k.width) * 31u + static_cast<uint32_t>(k.dash) * 7u + k.color.red * 3u +
           k.color.green * 5u + k.color.blue * 11u;
}

// Tells equal (0) from different (1) only; unlike seg_compare it gives no order.
int style_compare(const StyleKey& a, const StyleKey& b)
{
    return a.width == b.width && a.dash == b.dash && same_color(a.color, b.color) ? 0 : 1;
}

struct Filter {
    // Must stay the first member: F() turns the DrawDevice pointer handed to callers straight back
    // into the Filter.
    DrawDevice slots;
    int level = 0;
    DrawDevice* inner = nullptr;
    // The pending fields hold the style last asked for, the applied fields the line style last
    // sent to inner.
    int32_t pendingWidth = -1;
    int32_t pendingDash = 0;
    FsmColor pendingColor{};
    int32_t appliedWidth = -1;
    int32_t appliedDash = 0;
    FsmColor appliedColor{};
    // Follows text styles as well as line styles, so it can differ from appliedColor.
    FsmColor deviceColor{};
    bool mustFlush = true;  // the first drawing operation after a reset sends its style
    StyleMap styles{};
    // Borrowed from styles, which owns the sets; null at level 0 and from a reset until the next
    // flush.
    SegSet* current = nullptr;
};

Filter* F(DrawDevice* d) { return reinterpret_cast<Filter*>(d); }

// Sends the pending line style just before something is drawn with it, so several style changes in
// a row cost one call to inner. At levels 1 and 2 it also selects the segment set of that style.
void flush(Filter* f)
{
    // The last test catches a text colour set in between: after a black line and red text, a
    // second black line has pending equal to applied, yet deviceColor is red and the style must go
    // out again.
    if (!f->mustFlush && f->pendingWidth == f->appliedWidth && f->pendingDash == f->appliedDash &&
        same_color(f->pendingColor, f->appliedColor) && same_color(f->pendingColor, f->deviceColor))
        return;
    f->mustFlush = false;
    f->appliedWidth = f->pendingWidth;
    f->appliedDash = f->pendingDash;
    f->appliedColor = f->pendingColor;
    f->deviceColor = f->pendingColor;
    f->inner->setLineStyle(f->inner, f->appliedWidth, &f->appliedColor, f->appliedDash);
    if (f->level == 0)
        return;
    const StyleKey key{f->appliedWidth, f->appliedDash, f->appliedColor, f->deviceColor};
    // Going back to an earlier style finds its old set, so segments drawn in it before the change
    // stay suppressed.
    SegSet** found = FkhFind(&f->styles, key);
    if (found != nullptr) {
        f->current = *found;
        return;
    }
    auto* set = static_cast<SegSet*>(FsmMemCalloc(sizeof(SegSet)));
    FkhInit(set, seg_hash, seg_compare);
    FkhInsert(&f->styles, key, set);
    f->current = set;
}

// Whether the segment was drawn before in the current style; records it when not.
bool drawn_before(Filter* f, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (f->current == nullptr)
        return false;
    SegKey key{x1, y1, x2, y2};
    // Once the set counts more than 10 segments, level 2 rounds starts down to even and ends up to
    // odd, so near neighbours share a key: (5,7)-(8,10) and (4,6)-(9,11) both become (4,6)-(9,11).
    // Only the key is rounded; the caller's coordinates are drawn unchanged.
    if (f->level == 2 && f->current->count > 10) {
        key.x1 &= ~1;
        key.y1 &= ~1;
        key.x2 |= 1;
        key.y2 |= 1;
    }
    if (FkhFind(f->current, key) != nullptr)
        return true;
    FkhInsert(f->current, key, uint8_t{0});
    return false;
}

// Frees each set's contents, then its block, and the map last, because the map's nodes hold the
// only pointers to the sets. The map needs FkhInit before it is used again.
void forget_styles(Filter* f)
{
    for (uint32_t b = 0; b < f->styles.size; ++b)
        for (auto* c = f->styles.buckets[b]; c != nullptr; c = c->next) {
            FkhDestroy(c->value);
            FsmMemFree(c->value);
        }
    FkhDestroy(&f->styles);
    f->current = nullptr;
}

void op_beginPage(DrawDevice* d, int32_t x0, int32_t y0, int rotate)
{
    F(d)->inner->beginPage(F(d)->inner, x0, y0, rotate);
}
// Only records the style, copying the colour; inner hears of it at the next flush.
void op_setLineStyle(DrawDevice* d, int32_t width, const FsmColor* color, int dash)
{
    Filter* f = F(d);
    f->pendingWidth = width;
    f->pendingDash = dash;
    f->pendingColor = *color;
}
void op_setTextStyle(DrawDevice* d, float size, const FsmColor* color)
{
    Filter* f = F(d);
    f->inner->setTextStyle(f->inner, size, color);
    f->deviceColor = *color;
}
void op_line(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Filter* f = F(d);
    // Has to come before drawn_before, which looks in the set that flush selects.
    flush(f);
    if (f->level != 0 && drawn_before(f, x1, y1, x2, y2))
        return;
    f->inner->line(f->inner, x1, y1, x2, y2);
}
// Trims segments already drawn from both ends and sends the rest as one polyline; segments between
// the two stopping points are neither looked up nor recorded. With 5 points whose first and last
// segments are known, first becomes 1 and last 3, and points 1 to 3 go out.
void op_polyline(DrawDevice* d, int n, const int32_t* xs, const int32_t* ys)
{
    Filter* f = F(d);
    flush(f);
    if (f->level == 0 || n < 2) {
        f->inner->polyline(f->inner, n, xs, ys);
        return;
    }
    int first = 0;
    while (first < n - 1 && drawn_before(f, xs[first], ys[first], xs[first + 1], ys[first + 1]))
        ++first;
    if (first == n - 1)
        return;
    int last = n - 1;
    // Stops short of the segment at first: the loop above has just recorded it, so a second lookup
    // would report it as drawn and drop it.
    while (last - 1 > first && drawn_before(f, xs[last - 1], ys[last - 1], xs[last], ys[last]))
        --last;
    f->inner->polyline(f->inner, last - first + 1, xs + first, ys + first);
}
void op_dot(DrawDevice* d, int32_t x, int32_t y, int32_t size)
{
    // Dots and the other shapes below use the line style and so flush, but repeats of them are
    // passed on; only lines and polylines are suppressed.
    flush(F(d));
    F(d)->inner->dot(F(d)->inner, x, y, size);
}
void op_circle(DrawDevice* d, int32_t x, int32_t y, int32_t diameter)
{
    flush(F(d));
    F(d)->inner->circle(F(d)->inner, x, y, diameter);
}
void op_arcus(DrawDevice* d, float cx, float cy, float diameter, float start, float sweep)
{
    flush(F(d));
    F(d)->inner->arcus(F(d)->inner, cx, cy, diameter, start, sweep);
}
void op_filledCircle(DrawDevice* d, int32_t x, int32_t y, int32_t diameter)
{
    flush(F(d));
    F(d)->inner->filledCircle(F(d)->inner, x, y, diameter);
}
void op_filledRect(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    flush(F(d));
    F(d)->inner->filledRect(F(d)->inner, x1, y1, x2, y2);
}
void op_arrowHead(DrawDevice* d, int32_t bx, int32_t by, int32_t tx, int32_t ty)
{
    flush(F(d));
    F(d)->inner->arrowHead(F(d)->inner, bx, by, tx, ty);
}
void op_filledTriangle(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    flush(F(d));
    F(d)->inner->filledTriangle(F(d)->inner, x1, y1, x2, y2, x3, y3);
}
void op_colorRect(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const FsmColor* c)
{
    // The colour comes with the call, so a pending line style is left waiting.
    F(d)->inner->colorRect(F(d)->inner, x1, y1, x2, y2, c);
}
void op_colorCircle(DrawDevice* d, int32_t x, int32_t y, int32_t diameter, const FsmColor* c)
{
    F(d)->inner->colorCircle(F(d)->inner, x, y, diameter, c);
}
void op_colorPolygon(DrawDevice* d, int n, const int32_t* xs, const int32_t* ys, const FsmColor* c)
{
    F(d)->inner->colorPolygon(F(d)->inner, n, xs, ys, c);
}
void op_text(DrawDevice* d, const char* text, int length, int32_t x, int32_t y, uint32_t flags)
{
    F(d)->inner->text(F(d)->inner, text, length, x, y, flags);
}
int32_t op_textWidth(DrawDevice* d, const char* text, float size)
{
    return F(d)->inner->textWidth(F(d)->inner, text, size);
}
void op_textBox(DrawDevice* d, float size, const char* text, int length, uint32_t flags, int32_t* left,
                int32_t* right, int32_t* top, int32_t* bottom)
{
    F(d)->inner->textBox(F(d)->inner, size, text, length, flags, left, right, top, bottom);
}

}  // namespace

void FsmTextBoxEstimate(float size, int length, uint32_t flags, int32_t* left, int32_t* right, int32_t* top,
                        int32_t* bottom)
{
    // Size 10, length 4 and anchor 4 give cw 6, H 10 and W 24, hence left -12, right 12, top -5,
    // bottom 5.
    const int32_t cw = static_cast<int32_t>(size * 0.6 + 0.5);
    const int32_t H = static_cast<int32_t>(size + 0.5);
    const int32_t W = length * cw;
    const uint32_t anchor = flags & fsm_text_anchor_mask;
    int32_t h = 0;
    int32_t v = 0;
    // The remainder picks the start, middle or end of the text, the row whether the box lies
    // below, around or above the anchor point. Codes 9 to 15 keep h and v at 0, like code 6.
    if (anchor <= 8) {
        h = static_cast<int32_t>(anchor % 3);
        v = anchor <= 2 ? 2 : anchor <= 5 ? 1 : 0;
    }
    // The second edge is derived from the first, so halving an odd size never changes the extent:
    // a centred W of 7 gives -3 and 4. Vertical text swaps the axes and runs upwards from the
    // anchor.
    if ((flags & fsm_text_vertical) == 0) {
        *left = -(W * h / 2);
        *right = *left + W;
        *bottom = H * v / 2;
        *top = *bottom - H;
    } else {
        *right = H * v / 2;
        *left = *right - H;
        *bottom = W * h / 2;
        *top = *bottom - W;
    }
}

int32_t FsmTextWidthEstimate(const char* text, float size)
{
    if (text == nullptr)
        return 0;
    int length = 0;
    while (text[length] != '\0')
        ++length;
    // Counts bytes, with the same character width as FsmTextBoxEstimate.
    return length * static_cast<int32_t>(size * 0.6 + 0.5);
}

DrawDevice* FsmDeviceFilterNew(DrawDevice* inner)
{
    void* block = FsmMemCalloc(sizeof(Filter));
    // Placement new runs the member initialisers, such as the widths of -1 and mustFlush, which
    // zeroed memory alone would not give.
    auto* f = new (block) Filter{};
    // Filled by position, in DrawDevice's order. Slots of equal signature, such as line,
    // filledRect and arrowHead, could be swapped without a compile error.
    f->slots = DrawDevice{op_beginPage, op_setLineStyle,   op_setTextStyle, op_line,         op_polyline,
                          op_dot,       op_circle,         op_arcus,        op_filledCircle, op_filledRect,
                          op_arrowHead, op_filledTriangle, op_colorRect,    op_colorCircle,  op_colorPolygon,
                          op_text,      op_textWidth,      op_textBox};
    f->inner = inner;
    FkhInit(&f->styles, style_hash, style_compare);
    return &f->slots;
}

void FsmDeviceFilterReset(DrawDevice* filter, double scale)
{
    Filter* f = F(filter);
    f->level = scale < 0.01 ? 2 : scale < 0.1 ? 1 : 0;
    f->appliedWidth = -1;
    // Forces a flush even if the pending style is unchanged; without it current could stay null
    // and nothing would be suppressed.
    f->mustFlush = true;
    // Must precede FkhInit, which would otherwise lose the old sets. The pending style survives
    // the reset.
    forget_styles(f);
    FkhInit(&f->styles, style_hash, style_compare);
}

void FsmDeviceFilterFree(DrawDevice* filter)
{
    if (filter == nullptr)
        return;
    Filter* f = F(filter);
    forget_styles(f);
    // Pairs with the placement new in FsmDeviceFilterNew: the block came from FsmMemCalloc, so it
    // is destroyed by hand and returned with FsmMemFree, not delete.
    f->~Filter();
    FsmMemFree(f);
}

int FsmDeviceFilterLevel(const DrawDevice* filter) { return reinterpret_cast<const Filter*>(filter)->level; }
