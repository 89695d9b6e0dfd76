// Scaling, clip rectangles, pens and point-array drawing of the painter.
#include "fsm/fsm_painter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

#include "fsm/fsm_props.h"

namespace {

// File-wide state, shared by whatever painter or device is drawing, so it must be set before each
// drawing. Runs test against this rectangle or window_rect, depending on their window argument.
ClipRect view_clip{0, 0, 0, 0};
ClipRect window_rect{0, 0, 0, 0};

constexpr double pi = std::numbers::pi;

}  // namespace

// Rounds to the nearest integer with halves going away from zero: half a unit is added on the side
// of the sign and the cast cuts the rest, so 2.5 gives 3, -2.5 gives -3 and 2.4 gives 2.
int32_t FsmRoundAway(double v)
{
    // A zoom of 0 (show -zoomfac 0) or a huge one must not turn into an undefined
    // conversion: results saturate at the 32-bit range, and a value that is not a
    // number gives 0.
    if (std::isnan(v))
        return 0;
    const double r = v > 0 ? v + 0.5 : v - 0.5;
    if (r >= 2147483647.0)
        return INT32_MAX;
    if (r <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(r);
}

// Scales only; the view origin is added by device_xy. The product is formed in double because a
// float cannot hold every 32-bit integer. At zoom 0.5, 15 becomes 7.5 and then 8.
int32_t ScaleToView(const Painter* painter, int32_t v)
{
    return FsmRoundAway(static_cast<double>(v) * static_cast<double>(painter->zoom));
}

// The way back from view to model units. It is not an exact inverse, because rounding has already
// happened: at zoom 0.5, 15 scales to 8 and comes back as 16.
int32_t ViewScaleX(const Painter* painter, int32_t v)
{
    return FsmRoundAway(static_cast<double>(v) / static_cast<double>(painter->zoom));
}

int32_t ViewScaleY(const Painter* painter, int32_t v)
{
    return FsmRoundAway(static_cast<double>(v) / static_cast<double>(painter->zoom));
}

// The arguments come as both x values and then both y values, while ClipRect holds corner pairs;
// the braces reorder them.
void SetViewClip(int32_t x0, int32_t x1, int32_t y0, int32_t y1) { view_clip = {x0, y0, x1, y1}; }
void SetWindowRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1) { window_rect = {x0, y0, x1, y1}; }
ClipRect GetViewClip() { return view_clip; }
ClipRect GetWindowRect() { return window_rect; }

// True only when both points lie past the same side, so true means certainly invisible but false
// does not mean visible. With a clip of 0 to 100 both ways, the segment (-20,10) to (10,-20)
// misses the corner yet gives false. A point on the edge counts as inside.
bool ClipOutside(const ClipRect& r, int32_t ax, int32_t ay, int32_t bx, int32_t by)
{
    return (ax > r.x1 && bx > r.x1) || (ax < r.x0 && bx < r.x0) || (ay > r.y1 && by > r.y1) ||
           (ay < r.y0 && by < r.y0);
}

// A colour byte of 0 means the highlight has no colour of its own, and a setting chooses between
// the select colour and the raised look. Flags set by an earlier call stay set, so a later colour
// does not undo a select.
void ApplyHighlight(DrawStyle* style, uint8_t colorByte, uint8_t widthByte, const PropertyBlock* settings)
{
    if (colorByte != 0) {
        style->colorNo = colorByte;
        style->extraWidth = widthByte;
    } else {
        style->flags |= settings->selectbycolor9 ? style_Select9 : style_Raised;
    }
    style->extra = 0;
}

// The order of the tests is the priority: select, then a numbered highlight, then grey, then the
// object's own colour, so a highlight still shows on a greyed page. Colour numbers run from 1 to
// 20 and index the table from 0. An extraWidth of 3 turns width 1 into 3, while 0 and 1 add
// nothing.
void ResolvePen(const PropertyBlock* settings, const DrawStyle& style, const FsmColor& color, int width,
                FsmColor* outColor, int* outWidth)
{
    if (style.flags & style_Select9) {
        *outColor = settings->objecthighlight[9];
        *outWidth = width + 2;
    } else if (style.colorNo >= 1 && style.colorNo <= 20) {
        *outColor = settings->objecthighlight[style.colorNo - 1];
        *outWidth = style.extraWidth >= 2 ? width + style.extraWidth - 1 : width;
    } else if (style.flags & style_Grey) {
        *outColor = settings->greyColor;
        *outWidth = width;
    } else {
        *outColor = color;
        *outWidth = width;
    }
}

// Width in device units, at least 1 however small the zoom. Width 1 at zoom 1 gives 1.4 and so 1;
// width 3 at zoom 2 gives 3 + 1.2 + 0.5 = 4.7 and so 4. A width of 0 or less counts as 1.
int LineWidth(const Painter* painter, int w)
{
    const double wp = w > 0 ? w : 1;
    const int v = static_cast<int>(painter->zoom * 0.5 * wp + 0.4 * wp + 0.5);
    return v > 1 ? v : 1;
}

// Same formula with one more added before the cut, so the halo is one unit wider than LineWidth
// gives. PassOffset relies on this to leave a thin rim beside the line.
int HaloWidth(const Painter* painter, int w)
{
    const double wp = w > 0 ? w : 1;
    const int v = static_cast<int>(painter->zoom * 0.5 * wp + 0.4 * wp + 1.5);
    return v > 2 ? v : 2;
}

// Below zoom 0.2 the radius is 0, which DrawDot takes as no dot at all. At zoom 1 it is 2.25, cut
// to 2.
int DotRadius(const Painter* painter)
{
    if (painter->zoom < 0.2f)
        return 0;
    return static_cast<int>(painter->zoom * 0.75 + 1.5);
}

// Works in int so that a component can pass either end of the 16-bit range before it is clamped.
// Components of 0 are not shifted, so black comes back as black for both shades of a raised line.
FsmColor ShiftColor(const FsmColor& c, int amount)
{
    int comp[3] = {c.red, c.green, c.blue};
    int excess = 0;
    int inRange = 0;
    for (int& v : comp) {
        if (v == 0) {
            ++inRange;
            continue;
        }
        v += amount;
        if (v < 0) {
            excess += v;
            v = 0;
        } else if (v > 65535) {
            excess += v - 65535;
            v = 65535;
        } else {
            ++inRange;
        }
    }
    if (excess != 0 && inRange > 0) {
        const int share = excess / inRange;
        for (int i = inRange; i < 3; ++i) {
            int v = comp[i] + share;
            comp[i] = v < 0 ? 0 : (v > 65535 ? 65535 : v);
        }
    }
    FsmColor out = c;
    out.red = static_cast<uint16_t>(comp[0]);
    out.green = static_cast<uint16_t>(comp[1]);
    out.blue = static_cast<uint16_t>(comp[2]);
    return out;
}

// Shift of the halo against the true line. For a line of 1 and a halo of 2 the offsets are 1 in
// pass 0 and 0 in pass 1; for 2 and 3 they are 0 and -1. The two halos thus lie one unit apart and
// show on opposite sides of the line.
int PassOffset(const Painter* painter, int w, int pass)
{
    if (pass == 2)
        return 0;
    const int n = LineWidth(painter, w);
    const int W = HaloWidth(painter, w);
    if (pass == 0)
        return (n > 0 ? (n - 1) / 2 : 0) + W - (W - 1) / 2 - n;
    return n + W / 2 - n / 2 - W;
}

// Pass 0 sets a darker and wider pen, pass 1 a lighter one, and pass 2 the true colour and width.
// A dash of -1 leaves the device's pen as it is, but the offset is still returned because the
// points need it.
int SetPenForPass(const Painter* painter, DrawDevice* device, int w, const FsmColor& color, int pass,
                  int dash)
{
    if (dash != -1) {
        if (pass == 2) {
            device->setLineStyle(device, LineWidth(painter, w), &color, dash);
        } else {
            const FsmColor shifted = ShiftColor(color, pass == 0 ? -9362 : 9362);
            device->setLineStyle(device, HaloWidth(painter, w), &shifted, dash);
        }
    }
    return PassOffset(painter, w, pass);
}

// Finds the circle from the directions between the points. After the subtraction, g is the angle
// at the middle point, and o and m lead from the two end points towards the centre. The angles are
// in radians. The points (10,0), (0,10), (-10,0) have a right angle in the middle, so the centre
// is (0,0), the diameter 20 and the extent -pi. The outputs are set only when the result is true.
bool CircleThrough(double p0x, double p0y, double p1x, double p1y, double p2x, double p2y, double* cx,
                   double* cy, double* diameter, double* start, double* extent)
{
    double g = (p0x == p1x && p0y == p1y) ? 0.0 : std::atan2(p1y - p0y, p0x - p1x);
    const double h = (p1x == p2x && p1y == p2y) ? 0.0 : std::atan2(p1y - p2y, p2x - p1x);
    const double l = (p0x == p2x && p0y == p2y) ? 0.0 : std::atan2(p2y - p0y, p0x - p2x);
    g = g - h;
    double m = l + pi / 2;
    double o = g + m;
    m = m - g;
    const double e = std::cos(m) * std::sin(o) - std::sin(m) * std::cos(o);
    // By the sine difference formula e is sin(o - m), that is sin(2g). It vanishes both when the
    // three points are in line and when the angle in the middle is a right one, and the branches
    // below tell these cases apart. Dividing by it would fail in either.
    if (std::fabs(e) < 0.001) {
        const double d02 = std::hypot(p0x - p2x, p0y - p2y);
        // The end points coincide, so the points stand for a full circle with the first and middle
        // point at opposite ends of a diameter.
        if (d02 < 0.001) {
            *cx = (p0x + p1x) / 2;
            *cy = (p0y + p1y) / 2;
            *diameter = std::hypot(p0x - p1x, p0y - p1y);
            *start = 0;
            *extent = 2 * pi;
            return true;
        }
        // A cosine away from zero means the points are in line and no circle exists; the caller
        // must draw something else. Otherwise the angle is a right one and the chord between the
        // ends is itself the diameter.
        if (std::fabs(std::cos(g)) > 0.001)
            return false;
        *cx = (p0x + p2x) / 2;
        *cy = (p0y + p2y) / 2;
        *diameter = d02;
    } else {
        // Signed distance from the first point to the centre along direction o. The sign tells on
        // which side the centre lies, and the diameter uses only its size.
        const double d = ((p0x - p2x) * std::sin(m) + (p0y - p2y) * std::cos(m)) / e;
        *cx = d * std::cos(o) + p0x;
        *cy = p0y - d * std::sin(o);
        *diameter = 2 * std::fabs(d);
        // With the centre on the other side, both directions turn by pi and change places. The arc
        // still runs through the middle point, but it now starts at the last point, so callers may
        // not assume that start belongs to p0.
        if (d < 0) {
            const double t = o;
            o = m - pi;
            m = t - pi;
        }
    }
    // Brings the start into -pi to pi and the sweep into 0 to 2 pi. Both are then negated, because
    // the angles were taken with y pointing up while y grows downwards in the coordinates.
    double s = o + pi;
    double x = (m + pi) - s;
    while (s > pi)
        s -= 2 * pi;
    while (s < -pi)
        s += 2 * pi;
    while (x < 0)
        x += 2 * pi;
    while (x > 2 * pi)
        x -= 2 * pi;
    *start = -s;
    *extent = -x;
    return true;
}

namespace {

// The three groups decide how walk_path treats a point. Arc, dot and wp_None points are in none of
// them and have their own branches.
bool is_begin(int t) { return t == wp_BegPin || t == wp_BegT || t == wp_BegWire; }
bool is_middle(int t) { return t == wp_Corner || t == wp_MidT || t == wp_NoCorner; }
bool is_end(int t) { return t == wp_EndPin || t == wp_EndT || t == wp_EndWire; }

struct DevPoint {
    int32_t x, y;
};

// The offset is added after scaling, so the raised passes shift by whole device units at any zoom,
// equally in x and y.
DevPoint device_xy(const PathContext& pc, int32_t x, int32_t y, int offset)
{
    return {pc.ox + ScaleToView(pc.painter, x) + offset, pc.oy + ScaleToView(pc.painter, y) + offset};
}

DevPoint device_point(const PathContext& pc, const WirePoint& p, int offset)
{
    return device_xy(pc, p.x, p.y, offset);
}

void draw_piece_points(const PathContext& pc, const WirePoint* points, int first, int n, int offset,
                       bool window);

// One piece of at most fsm_run_max points, all present in the array.
void draw_piece(const PathContext& pc, const WirePoint* points, int first, int n, int offset, bool window)
{
    const ClipRect clip = window ? window_rect : view_clip;
    // Scaling is monotonic, so the scaled corners of the piece's model box bound every
    // device point of it: a piece wholly past one side of the clip draws nothing, and
    // long wires that cross the page cost a box test per piece instead of a scaling
    // per point.
    int32_t mx0 = points[first].x, mx1 = mx0, my0 = points[first].y, my1 = my0;
    for (int i = first + 1; i < first + n; ++i) {
        mx0 = std::min(mx0, points[i].x), mx1 = std::max(mx1, points[i].x);
        my0 = std::min(my0, points[i].y), my1 = std::max(my1, points[i].y);
    }
    const DevPoint c0 = device_xy(pc, mx0, my0, offset);
    const DevPoint c1 = device_xy(pc, mx1, my1, offset);
    if (ClipOutside(clip, std::min(c0.x, c1.x), std::min(c0.y, c1.y), std::max(c0.x, c1.x),
                    std::max(c0.y, c1.y)))
        return;
    draw_piece_points(pc, points, first, n, offset, window);
}

// The points of a piece whose box reaches the clip: repeated and straight-through
// points dropped, then one line or polyline unless every segment lies outside.
void draw_piece_points(const PathContext& pc, const WirePoint* points, int first, int n, int offset,
                       bool window)
{
    const ClipRect clip = window ? window_rect : view_clip;
    // The arrays hold fsm_run_max points, so callers must cut longer runs first, as DrawRun and
    // PathIndexBuild do.
    int32_t xs[fsm_run_max];
    int32_t ys[fsm_run_max];
    int kept = 0;
    for (int i = first; i < first + n; ++i) {
        const DevPoint d = device_point(pc, points[i], offset);
        // Points that differ in the model can meet on the device: at zoom 0.1, 100 and 103 both
        // become 10.
        if (kept > 0 && xs[kept - 1] == d.x && ys[kept - 1] == d.y)
            continue;
        xs[kept] = d.x;
        ys[kept] = d.y;
        ++kept;
        // Folds a middle point into a straight horizontal or vertical stretch: (0,0), (5,0), (9,0)
        // becomes (0,0), (9,0). The direction must stay the same, so a line that turns back, such
        // as 0, 9, 5, keeps its far point.
        if (kept >= 3) {
            const int a = kept - 3, b = kept - 2, c = kept - 1;
            const bool vertical = xs[a] == xs[b] && xs[b] == xs[c] &&
                                  ((ys[a] < ys[b] && ys[b] < ys[c]) || (ys[a] > ys[b] && ys[b] > ys[c]));
            const bool horizontal = ys[a] == ys[b] && ys[b] == ys[c] &&
                                    ((xs[a] < xs[b] && xs[b] < xs[c]) || (xs[a] > xs[b] && xs[b] > xs[c]));
            if (vertical || horizontal) {
                xs[b] = xs[c];
                ys[b] = ys[c];
                --kept;
            }
        }
    }
    // Everything fell on a single device point, so there is no segment left to draw.
    if (kept < 2)
        return;
    // A piece can bend around a corner of the clip: its box overlaps the clip though no segment
    // does, so each segment is tested until one may be visible.
    bool outside = true;
    for (int i = 1; i < kept && outside; ++i)
        outside = ClipOutside(clip, xs[i - 1], ys[i - 1], xs[i], ys[i]);
    if (outside)
        return;
    if (kept == 2)
        pc.device->line(pc.device, xs[0], ys[0], xs[1], ys[1]);
    else
        pc.device->polyline(pc.device, kept, xs, ys);
}

}  // namespace

// Takes the index of the run's last point and its point count. Runs of fewer than two points are
// normal, for instance between two arcs, and draw nothing.
void DrawRun(const PathContext& pc, const WirePoint* points, int last, int n, int offset, bool window)
{
    if (n < 2)
        return;
    // A long run goes out as a head of at most fsm_run_max points, then pieces of 21
    // points that share their first point with the end of the one before.
    int head = n;
    // Going down in steps of 20 leaves a remainder that the later pieces use up exactly, since
    // each adds 20 new points. Were fsm_run_max 50, a run of 95 points would get a head of 35 and
    // three pieces of 21. PathIndexBuild repeats this cut and must be changed with it.
    while (head > fsm_run_max)
        head -= 20;
    const int first = last - n + 1;
    draw_piece(pc, points, first, head, offset, window);
    for (int start = first + head - 1; start + 20 <= last; start += 20)
        draw_piece(pc, points, start, 21, offset, window);
}

// The arc goes through points after - 2, after - 1 and after, so after must be at least 2;
// walk_path emits the step only for an arc point that has a neighbour on both sides.
void DrawArc(const PathContext& pc, const WirePoint* points, int after, int offset, bool shade)
{
    const WirePoint& q0 = points[after - 2];
    const WirePoint& q1 = points[after - 1];
    const WirePoint& q2 = points[after];
    const DevPoint p0 = device_point(pc, q0, 0);
    const DevPoint p2 = device_point(pc, q2, 0);
    // Equal end points mean a full circle. Its centre is halfway to the middle point, and the size
    // passed is |dx| + |dy|, which is the distance between the two when they share an x or a y.
    if (q0.x == q2.x && q0.y == q2.y) {
        const DevPoint p1 = device_point(pc, q1, 0);
        pc.device->circle(pc.device, (p0.x + p1.x) / 2 + offset, (p0.y + p1.y) / 2 + offset,
                          std::abs(p1.x - p0.x) + std::abs(p1.y - p0.y));
        return;
    }
    // The end points stay rounded so that the arc meets the lines drawn to the same points, while
    // the middle one keeps its fraction for a better fit of the circle.
    const double z = pc.painter->zoom;
    const double p1x = pc.ox + q1.x * z;
    const double p1y = pc.oy + q1.y * z;
    const double manhattan =
        std::fabs(p0.x - p1x) + std::fabs(p1x - p2.x) + std::fabs(p0.y - p1y) + std::fabs(p1y - p2.y);
    double cx, cy, diameter, start, extent;
    // Tiny arcs, up to 6 units along the points or 12 when shaded, and points in line become two
    // straight lines. The length is tested first, and the circle's values are read only after
    // CircleThrough returned true.
    if (manhattan > (shade ? 12 : 6) &&
        CircleThrough(p0.x, p0.y, p1x, p1y, p2.x, p2.y, &cx, &cy, &diameter, &start, &extent)) {
        pc.device->arcus(pc.device, static_cast<float>(cx + offset), static_cast<float>(cy + offset),
                         static_cast<float>(diameter), static_cast<float>(start), static_cast<float>(extent));
        return;
    }
    const DevPoint p1 = device_point(pc, q1, 0);
    pc.device->line(pc.device, p0.x + offset, p0.y + offset, p1.x + offset, p1.y + offset);
    pc.device->line(pc.device, p1.x + offset, p1.y + offset, p2.x + offset, p2.y + offset);
}

void DrawDot(const PathContext& pc, const WirePoint& point, int offset)
{
    const int r = DotRadius(pc.painter);
    if (r <= 0)
        return;
    const DevPoint d = device_point(pc, point, 0);
    if (ClipOutside(view_clip, d.x - 5, d.y - 5, d.x + 5, d.y + 5))
        return;
    pc.device->dot(pc.device, d.x + offset, d.y + offset, r);
}

namespace {

// The steps of DrawPath for one pass, independent of the zoom and the clip.
enum class StepKind : uint8_t { Pen, Run, Arc, Dot };
// Steps carry indexes and counts instead of coordinates, so a list recorded once can be replayed
// at any zoom while the points stay in place.
struct PathStep {
    StepKind kind;
    int32_t a, b;  // Run: last point and count; Arc: the point after; Dot: the point
};

// Walks the points as DrawPath does and hands each step to sink. The pen class of the
// current run is part of the walk, so the steps are the same for every pass.
template <class Sink>
void walk_path(const WirePoint* points, int count, Sink&& sink)
{
    uint32_t current = 0xFFFFFFFFu;  // no point has this pen class
    auto set_pen = [&](const WirePoint& p) {
        const uint32_t cls = p.flags & 0xC;
        if (cls == current)
            return;
        sink(PathStep{StepKind::Pen, 0, 0});
        current = cls;
    };
    // Number of points gathered for the current run before point i. A branch that ends a run at i
    // therefore passes n + 1.
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const WirePoint& p = points[i];
        const int t = p.type;
        if (is_begin(t)) {
            set_pen(p);
            n = 1;
        } else if (t == wp_None) {
            set_pen(p);
            n = n + 1;
        } else if (is_middle(t)) {
            // Where the pen class changes, the point closes the old run and also opens the new
            // one, so the line has no gap. For begin, corner with another class, end, the steps
            // are a run of 2 ending at point 1 and a run of 2 ending at point 2.
            if ((p.flags & 0xC) == current) {
                ++n;
            } else {
                sink(PathStep{StepKind::Run, i, n + 1});
                set_pen(p);
                n = 1;
            }
        } else if (is_end(t)) {
            sink(PathStep{StepKind::Run, i, n + 1});
            n = 0;
        } else if (t == wp_MidArc) {
            if (i > 0)
                sink(PathStep{StepKind::Run, i - 1, n});
            if (i > 0 && i + 1 < count)
                sink(PathStep{StepKind::Arc, i + 1, 0});
            n = 0;
        } else if (t == wp_Dot) {
            set_pen(p);
            sink(PathStep{StepKind::Dot, i, 0});
            n = 0;
        }
    }
}

// Runs one step of a pass; pen changes update the pass offset d.
struct StepRunner {
    const PathContext& pc;
    const WirePoint* points;
    const FsmColor& color;
    int width;
    const DrawStyle& style;
    int dash;
    bool window;
    int pass;
    int d;
    void pen()
    {
        FsmColor penColor;
        int penWidth;
        ResolvePen(pc.settings, style, color, width, &penColor, &penWidth);
        d = SetPenForPass(pc.painter, pc.device, penWidth, penColor, pass, dash);
    }
    void operator()(const PathStep& s)
    {
        switch (s.kind) {
        case StepKind::Pen: pen(); break;
        case StepKind::Run: DrawRun(pc, points, s.a, s.b, d, window); break;
        case StepKind::Arc: DrawArc(pc, points, s.a, d, style.shade != 0); break;
        case StepKind::Dot: DrawDot(pc, points[s.a], d); break;
        }
    }
};

// A raised path is drawn in passes 0, 1 and 2; any other path only in pass 2.
int first_pass(const DrawStyle& style) { return (style.flags & style_Raised) != 0 ? 0 : 2; }

// The offset that pen() would return, worked out without touching the device. The runner needs it
// before its first pen step, and DrawPathIndexed sets up its clip shortcut from it.
int initial_offset(const PathContext& pc, const DrawStyle& style, const FsmColor& color, int width, int pass)
{
    FsmColor penColor;
    int penWidth;
    ResolvePen(pc.settings, style, color, width, &penColor, &penWidth);
    return PassOffset(pc.painter, penWidth, pass);
}

}  // namespace

void DrawPath(const PathContext& pc, const WirePoint* points, int count, const FsmColor& color, int width,
              const DrawStyle& style, int dash, bool window)
{
    if (count <= 0 || points == nullptr)
        return;
    // Each pass covers the whole path before the next begins, so the true colour of pass 2 lies
    // over both halos, also where the path crosses itself.
    for (int pass = first_pass(style); pass <= 2; ++pass) {
        StepRunner run{pc,     points, color,
                       width,  style,  dash,
                       window, pass,   initial_offset(pc, style, color, width, pass)};
        walk_path(points, count, run);
    }
}

// A path's steps and piece boxes worked out once in model units, so that redrawing at another zoom
// or position need not walk the points. runPieces, runPieceEnd and runBoxes have one entry per
// step and must stay as long as steps.
struct PathIndex {
    // One piece of a run: its first point, its point count and its model box.
    struct Piece {
        int32_t first, count;
        int32_t x0, y0, x1, y1;
    };
    // Borrowed and compared by address in PathIndexFits; the index reads the points through the
    // caller's array when drawing.
    const WireArray* wires;
    int32_t count;
    WirePoint head, tail;              // the end points the index was built with
    std::vector<PathStep> steps;       // a Run step's b is its point count, a its last point
    std::vector<int32_t> runPieces;    // per step: first piece of a Run (or -1)
    std::vector<int32_t> runPieceEnd;  // per step: one past the last piece of a Run
    std::vector<Piece> pieces;
    std::vector<Piece> runBoxes;   // per step: the union of a Run's pieces
    std::vector<int32_t> anchors;  // label-anchor points
};

namespace {

PathIndex::Piece piece_box(const WirePoint* points, int first, int n)
{
    PathIndex::Piece pc{first, n, points[first].x, points[first].y, points[first].x, points[first].y};
    for (int i = first + 1; i < first + n; ++i) {
        pc.x0 = std::min(pc.x0, points[i].x), pc.x1 = std::max(pc.x1, points[i].x);
        pc.y0 = std::min(pc.y0, points[i].y), pc.y1 = std::max(pc.y1, points[i].y);
    }
    return pc;
}

bool same_point(const WirePoint& a, const WirePoint& b)
{
    return a.type == b.type && a.flags == b.flags && a.x == b.x && a.y == b.y;
}

// The model box scaled to the device with a pass offset lies wholly outside the clip.
bool box_outside(const PathContext& pc, const PathIndex::Piece& b, int offset, bool window)
{
    const ClipRect clip = window ? window_rect : view_clip;
    const DevPoint c0 = device_xy(pc, b.x0, b.y0, offset);
    const DevPoint c1 = device_xy(pc, b.x1, b.y1, offset);
    return ClipOutside(clip, std::min(c0.x, c1.x), std::min(c0.y, c1.y), std::max(c0.x, c1.x),
                       std::max(c0.y, c1.y));
}

// A model-unit rectangle that holds every point whose device point (origin, scaling
// and pass offset) may reach the clip. A box wholly past one of its sides is outside the
// clip for certain, so most far pieces are dropped without scaling anything; what it
// keeps still goes through the exact device test. Scaling rounds by at most half a
// unit, and the bounds are widened by one more.
struct ModelClip {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int offset = 0;
    bool usable = false;
    void set(const PathContext& pc, int d, bool window)
    {
        // Must pick the same rectangle as box_outside, or the shortcut could drop a piece that the
        // exact test keeps.
        const ClipRect c = window ? window_rect : view_clip;
        const double z = pc.painter->zoom;
        // Stored even when the shortcut is unusable, because piece_outside passes it on to the
        // exact test.
        offset = d;
        // Near the ends of the 32-bit range the scaling saturates: no shortcut there.
        usable = z > 0 && std::isfinite(z) && std::abs(static_cast<double>(c.x0)) < 1e9 &&
                 std::abs(static_cast<double>(c.x1)) < 1e9 && std::abs(static_cast<double>(c.y0)) < 1e9 &&
                 std::abs(static_cast<double>(c.y1)) < 1e9;
        if (!usable)
            return;
        // Undoes origin, offset and scaling. With origin 10, offset 0, zoom 2 and a clip side at
        // 100, x1 is (100 - 10 + 1) / 2 = 45.5: a box starting at 46 would be drawn at 102 and is
        // dropped, while one starting at 45 reaches 100 and is kept.
        x0 = (static_cast<double>(c.x0) - pc.ox - d - 1) / z;
        x1 = (static_cast<double>(c.x1) - pc.ox - d + 1) / z;
        y0 = (static_cast<double>(c.y0) - pc.oy - d - 1) / z;
        y1 = (static_cast<double>(c.y1) - pc.oy - d + 1) / z;
    }
    bool surely_outside(const PathIndex::Piece& b) const
    {
        return usable && (b.x0 > x1 || b.x1 < x0 || b.y0 > y1 || b.y1 < y0);
    }
};

bool piece_outside(const PathContext& pc, const ModelClip& mc, const PathIndex::Piece& b, bool window)
{
    return mc.surely_outside(b) || box_outside(pc, b, mc.offset, window);
}

}  // namespace

// The caller owns the result and releases it with PathIndexFree. An empty or null wire has no
// index, and DrawPathIndexed then falls back to walking the points.
PathIndex* PathIndexBuild(const WireArray* wires)
{
    if (wires == nullptr || wires->count <= 0)
        return nullptr;
    auto index = std::make_unique<PathIndex>();
    const WirePoint* points = wires->points;
    const int count = wires->count;
    index->wires = wires;
    index->count = count;
    index->head = points[0];
    index->tail = points[count - 1];
    // Uses the same walk as DrawPath, so the recorded steps come in the order in which the direct
    // drawing would run them.
    walk_path(points, count, [&](const PathStep& s) {
        index->steps.push_back(s);
        PathIndex::Piece all{0, 0, 0, 0, -1, -1};
        int32_t firstPiece = -1;
        // Runs that DrawRun would ignore get no pieces and keep -1 as their first piece, which the
        // drawing loop skips.
        if (s.kind == StepKind::Run && s.b >= 2) {
            // The pieces DrawRun cuts the run into: a head of at most fsm_run_max
            // points, then pieces of 21 sharing their first point with the one before.
            const int n = s.b, last = s.a;
            int head = n;
            while (head > fsm_run_max)
                head -= 20;
            const int first = last - n + 1;
            firstPiece = static_cast<int32_t>(index->pieces.size());
            index->pieces.push_back(piece_box(points, first, head));
            for (int start = first + head - 1; start + 20 <= last; start += 20)
                index->pieces.push_back(piece_box(points, start, 21));
            all = index->pieces[firstPiece];
            for (size_t k = firstPiece + 1; k < index->pieces.size(); ++k) {
                const PathIndex::Piece& p = index->pieces[k];
                all.x0 = std::min(all.x0, p.x0), all.y0 = std::min(all.y0, p.y0);
                all.x1 = std::max(all.x1, p.x1), all.y1 = std::max(all.y1, p.y1);
            }
        }
        // Done for every step, also pens, arcs and dots, so that one step number indexes all the
        // parallel vectors.
        index->runPieces.push_back(firstPiece);
        index->runPieceEnd.push_back(static_cast<int32_t>(index->pieces.size()));
        index->runBoxes.push_back(all);
    });
    for (int i = 0; i < count; ++i)
        if (points[i].flags & 0x10)
            index->anchors.push_back(i);  // label anchor
    return index.release();
}

// The temporary owner deletes the index when the function returns; null is accepted.
void PathIndexFree(PathIndex* index) { std::unique_ptr<PathIndex> owned(index); }

// Compares the array's address, the count and the two end points, which is cheap enough for every
// drawing. Code that changes inner points in place must therefore build a new index. The count is
// checked before the points are read.
bool PathIndexFits(const PathIndex* index, const WireArray* wires)
{
    return index != nullptr && wires != nullptr && index->wires == wires && index->count == wires->count &&
           wires->count > 0 && same_point(index->head, wires->points[0]) &&
           same_point(index->tail, wires->points[wires->count - 1]);
}

// The returned array belongs to the index and ends with it. With no index or no anchors the result
// is null and the count 0.
const int32_t* PathIndexLabelAnchors(const PathIndex* index, int* count)
{
    *count = index != nullptr ? static_cast<int>(index->anchors.size()) : 0;
    return index != nullptr && !index->anchors.empty() ? index->anchors.data() : nullptr;
}

// Draws what DrawPath would, but skips runs and pieces that lie outside the clip before scaling
// their points.
void DrawPathIndexed(const PathContext& pc, const PathIndex* index, const WireArray* wires,
                     const FsmColor& color, int width, const DrawStyle& style, int dash, bool window)
{
    // A missing or outdated index costs only time: the points are walked directly.
    if (!PathIndexFits(index, wires)) {
        if (wires != nullptr)
            DrawPath(pc, wires->points, wires->count, color, width, style, dash, window);
        return;
    }
    const WirePoint* points = wires->points;
    const size_t steps = index->steps.size();
    for (int pass = first_pass(style); pass <= 2; ++pass) {
        StepRunner run{pc,     points, color,
                       width,  style,  dash,
                       window, pass,   initial_offset(pc, style, color, width, pass)};
        ModelClip mc;
        mc.set(pc, run.d, window);
        for (size_t k = 0; k < steps; ++k) {
            const PathStep& s = index->steps[k];
            // Pen steps run even when the runs around them are skipped, so the device has the
            // right pen for the next visible piece.
            if (s.kind != StepKind::Run) {
                run(s);
                // A pen step can change the pass offset, and the model clip holds only for the
                // offset it was computed with.
                if (run.d != mc.offset)
                    mc.set(pc, run.d, window);
                continue;
            }
            const int32_t firstPiece = index->runPieces[k];
            // The box of the whole run is tried first, so a distant wire of many pieces costs a
            // single test.
            if (firstPiece < 0 || piece_outside(pc, mc, index->runBoxes[k], window))
                continue;
            for (int32_t q = firstPiece; q < index->runPieceEnd[k]; ++q) {
                const PathIndex::Piece& p = index->pieces[q];
                if (piece_outside(pc, mc, p, window))
                    continue;
                // Goes past draw_piece, whose box test has just been done with the stored box.
                draw_piece_points(pc, points, p.first, p.count, run.d, window);
            }
        }
    }
}

namespace {

// The polygon being collected. add drops points beyond the limit without notice, so FillShape
// checks the room before it adds.
struct FillRegion {
    int32_t xs[fsm_fill_max];
    int32_t ys[fsm_fill_max];
    int count = 0;
    void add(int32_t x, int32_t y)
    {
        if (count < fsm_fill_max) {
            xs[count] = x;
            ys[count] = y;
            ++count;
        }
    }
};

void append_arc(const PathContext& pc, FillRegion& region, const WirePoint& q0, const WirePoint& q1,
                const WirePoint& q2)
{
    const DevPoint p0 = device_point(pc, q0, 0);
    const DevPoint p1 = device_point(pc, q1, 0);
    const DevPoint p2 = device_point(pc, q2, 0);
    const int manhattan =
        std::abs(p0.x - p1.x) + std::abs(p1.x - p2.x) + std::abs(p0.y - p1.y) + std::abs(p1.y - p2.y);
    double cx, cy, diameter, start, extent;
    if (manhattan > 6 &&
        CircleThrough(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, &cx, &cy, &diameter, &start, &extent)) {
        // The number of steps grows with the root of the diameter and with the sweep: a half
        // circle of diameter 50 gives sqrt(100) * 1 = 10. The upper bound of 20 matches the room
        // FillShape reserves for an arc.
        int k = FsmRoundAway(std::sqrt(2 * diameter) * std::fabs(extent) / pi);
        k = k < 2 ? 2 : (k > 20 ? 20 : k);
        const int32_t r = FsmRoundAway(diameter / 2);
        auto at = [&](double a, int32_t* x, int32_t* y) {
            *x = FsmRoundAway(cx + r * std::cos(a));
            *y = FsmRoundAway(cy + r * std::sin(a));
        };
        int32_t fx, fy;
        at(start, &fx, &fy);
        // The outline must go on from p0, but CircleThrough may start at the other end. If the
        // computed start is more than one unit from p0, the arc is walked backwards from its far
        // end.
        if (std::abs(fx - p0.x) + std::abs(fy - p0.y) > 1) {
            start += extent;
            extent = -extent;
        }
        // Stops one step short of the arc's end, because the end point opens the next run and is
        // added with it.
        for (int i = 0; i < k; ++i) {
            int32_t x, y;
            at(start + i * extent / k, &x, &y);
            region.add(x, y);
        }
        return;
    }
    region.add(p0.x, p0.y);
    region.add(p1.x, p1.y);
    region.add(p2.x, p2.y);
}

}  // namespace

// Collects the outline from a begin to an end wire point into one polygon, with arcs turned into
// short lines. Shaded and grey drawings are not filled.
void FillShape(const PathContext& pc, const WirePoint* points, int count, const FsmColor& color,
               const DrawStyle& style)
{
    if (style.shade || (style.flags & style_Grey) || count <= 0 || points == nullptr)
        return;
    FillRegion region;
    // One entry more than a polygon may hold: push reports an overflow only when this array is
    // full, and the sum test at the end point rejects an outline that is one point too long.
    int run[fsm_fill_max + 1];  // indices of the current run's points
    int n = 0;
    bool overflow = false;
    int previous = -1;  // the last point that took part
    auto append_run = [&](int upto) {
        for (int j = 0; j < upto; ++j) {
            const DevPoint d = device_point(pc, points[run[j]], 0);
            region.add(d.x, d.y);
        }
    };
    auto push = [&](int i) {
        if (n <= fsm_fill_max)
            run[n++] = i;
        else
            overflow = true;
    };
    for (int i = 0; i < count; ++i) {
        const WirePoint& p = points[i];
        // Only points with this flag shape the filled area. The others are passed over here, in
        // the search for the arc's next point and in previous.
        if (!(p.flags & 0x40))
            continue;
        const int t = p.type;
        if (t == wp_BegWire) {
            region.count = 0;
            overflow = false;
            n = 0;
            push(i);
        } else if (is_middle(t)) {
            push(i);
        } else if (t == wp_MidArc) {
            // Room for the 20 points an arc may add is checked beforehand. An outline that is too
            // large is not filled at all, since a cut-off polygon would have the wrong shape.
            if (region.count + n + 20 > fsm_fill_max || overflow) {
                overflow = true;
                n = 0;
            } else {
                append_run(n);
                n = 0;
                // The following point that takes part, if any.
                int next = -1;
                for (int j = i + 1; j < count; ++j)
                    if (points[j].flags & 0x40) {
                        next = j;
                        break;
                    }
                if (next >= 0 && previous >= 0) {
                    const WirePoint& q2 = points[next];
                    const WirePoint& q0 = points[previous];
                    // Equal neighbours mean a full circle, sized as in DrawArc and filled at once;
                    // it adds no points to the polygon.
                    if (q2.x == q0.x && q2.y == q0.y) {
                        const DevPoint a = device_point(pc, p, 0);
                        const DevPoint b = device_point(pc, q2, 0);
                        pc.device->colorCircle(pc.device, (a.x + b.x) / 2, (a.y + b.y) / 2,
                                               std::abs(b.x - a.x) + std::abs(b.y - a.y), &color);
                    } else {
                        append_arc(pc, region, q0, p, q2);
                    }
                }
            }
        } else if (t == wp_EndWire) {
            push(i);
            if (!overflow && region.count + n <= fsm_fill_max) {
                append_run(n);
                // Fewer than three points enclose no area. A begin, a full circle and an end leave
                // just two, so only the circle is filled.
                if (region.count > 2)
                    pc.device->colorPolygon(pc.device, region.count, region.xs, region.ys, &color);
            }
            region.count = 0;
            overflow = false;
            n = 0;
        }
        // Updated for each flagged point of whatever type, so that an arc finds its start even
        // when unflagged points lie between.
        previous = i;
    }
}
