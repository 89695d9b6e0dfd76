// Wires: the drawn path of every net, from the outline of one state to the outline of
// the other: a short curve between neighbouring levels, a pair of bowed curves for two
// opposite connections, a sampled B-spline through the feedthroughs (moved away from
// states it would cross), arcs within one column, loops and feedback stubs, each with
// its arrow head when the machine is directed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_layout.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// In radians, about 15 degrees: the angle between the leg and each barb in ArrowHead.
constexpr double kBarb = 0.2616666666666667;
// The cf_ bits mark comps, the wf_ bits nets and the pf_ bits points of a path. The first two
// share their words with the comp_ and net_ bits, so a new value must not collide with those.
constexpr uint32_t cf_Crossed = 0x400000, cf_Detour = 0x800000;
constexpr uint32_t wf_Stub = 0x40, wf_Grouped = 0x8000;
constexpr uint32_t pf_Label = 0x10, pf_Fill = 0x40;

double deg(double d) { return d * kPi / 180.0; }

double norm(double a)
{
    // Whole turns are added or taken off until a lies in [0, 2 pi), the range that the comparisons
    // in clamp_angle and OutlinePoint expect. The second loop also catches a tiny negative angle
    // that rounding has lifted to exactly 2 pi.
    while (a < 0)
        a += 2 * kPi;
    while (a >= 2 * kPi)
        a -= 2 * kPi;
    return a;
}

// fold(a): a mapped into [0, pi/2] by symmetry.
double fold(double a)
{
    // Each quadrant is mirrored onto the first, so one right triangle serves all four: 150 degrees
    // gives 30, 200 gives 20 and 300 gives 60.
    a = norm(a);
    if (a <= kPi / 2)
        return a;
    if (a <= kPi)
        return kPi - a;
    if (a <= 3 * kPi / 2)
        return a - kPi;
    return 2 * kPi - a;
}

// The settings that shape the wires. The defaults here apply when the context has no settings
// block.
struct Props {
    int lrview = 0, shapetype = 1;
    bool directed = false, stub = false;
};

Props props_of(const GenContext* ctx)
{
    Props p;
    if (const PropertyBlock* s = ctx->settings) {
        p.lrview = s->lrview;
        p.shapetype = s->shapetype;
        p.directed = s->directed != 0;
        p.stub = s->showfeedbackstub != 0;
    }
    return p;
}

// Without lrview the result is at least t away from the horizontal, so a wire keeps to the top or
// bottom of a shape; with lrview it is at most t away and keeps to the ends. The quadrant does not
// change. For t = 60 degrees, 20 becomes 60 without lrview, and 100 becomes 120 with it.
double clamp_angle(double a, double t, bool lrview)
{
    a = norm(a);
    if (lrview) {
        if (a >= t && a < kPi / 2)
            return t;
        if (a >= kPi / 2 && a < kPi - t)
            return kPi - t;
        if (a >= kPi + t && a < 3 * kPi / 2)
            return kPi + t;
        if (a >= 3 * kPi / 2 && a < 2 * kPi - t)
            return 2 * kPi - t;
        return a;
    }
    if (a < t)
        return t;
    if (a >= kPi - t && a < kPi)
        return kPi - t;
    if (a >= kPi && a < kPi + t)
        return kPi + t;
    if (a >= 2 * kPi - t)
        return 2 * kPi - t;
    return a;
}

int32_t half_w(const Comp* c) { return (c->bbox.right - c->bbox.left) / 2; }
int32_t half_h(const Comp* c) { return (c->bbox.bottom - c->bbox.top) / 2; }

bool is_connector(const Comp* c) { return (c->flags & (comp_InConn | comp_OutConn)) != 0; }

int32_t ref_x(const Comp* c, int side)
{
    // A page connector's box holds its name as well; its arrow sits on its centre.
    if (is_connector(c))
        return c->x;
    // Sides 1 and 2 are the centres of the round right and left ends, half a height in from the
    // edge. At x = 100 with half width 50 and half height 20 they lie at 130 and 70.
    switch (side) {
    case 1: return c->x + half_w(c) - half_h(c);
    case 2: return c->x + half_h(c) - half_w(c);
    case 3: return c->x + 5;
    case 4: return c->x - 5;
    default: return c->x;
    }
}

int stype_of(const Comp* c)
{
    return c->symbol != nullptr ? static_cast<int>(c->symbol->stype) : static_cast<int>(st_RTL);
}

// Angle of the direction from (x0, y0) to (x1, y1), y downwards, in [0, 2 pi).
double angle_to(double x0, double y0, double x1, double y1)
{
    if (x0 == x1 && y0 == y1)
        return 0;
    // The y difference is negated so that angles run counterclockwise on the screen: a target
    // straight below gives 3 pi / 2, one straight above pi / 2. Code that turns such an angle back
    // into a point must subtract the sine from y.
    return norm(std::atan2(-(y1 - y0), x1 - x0));
}

// Collects the points of one wire and rounds them to whole units as they come in. release copies
// them into a new WireArray, which WirePhase stores in the net and frees when the net is wired
// again.
struct Path {
    std::vector<WirePoint> pts;
    void add(int type, double x, double y, uint32_t flags = 0)
    {
        WirePoint p{};
        p.type = static_cast<uint8_t>(type);
        p.flags = flags;
        p.x = static_cast<int32_t>(std::lround(x));
        p.y = static_cast<int32_t>(std::lround(y));
        pts.push_back(p);
    }
    WireArray* release() const
    {
        WireArray* w = WireArrayAlloc(static_cast<int>(pts.size()));
        for (size_t i = 0; i < pts.size(); ++i)
            w->points[i] = pts[i];
        return w;
    }
};

// The head at `to`, coming from `from`: barb, tip, barb with the fill flag; a vertical
// leg gives the four-point form with the flat side 10 units back.
void ArrowHead(const Props& pr, Path* path, const Net* net, const WirePoint& from, const WirePoint& to)
{
    const bool backward = (net->flags & net_Backward) != 0;
    // from and to can refer to points inside path->pts, which add may reallocate, so both are read
    // completely before the first point of the head is added.
    const double c = to.x, d = to.y;
    if (from.x == to.x) {
        // t is half the width of the flat side, about 2.7 units. A tip at y = 100 reached from
        // above has its flat side at 90, one reached from below at 110.
        const double t = std::tan(kBarb) * 10;
        const double e = from.y < to.y ? d - 10 : d + 10;
        path->add(wp_BegWire, c, d, pf_Fill);
        path->add(wp_Corner, c + t + 0.5, e, pf_Fill);
        path->add(wp_Corner, c - t, e, pf_Fill);
        path->add(wp_EndWire, c, d, pf_Fill);
        return;
    }
    (void)backward;
    (void)pr;
    // Barbs point back along the leg, 10 units long, each kBarb off it.
    const double back = std::atan2(static_cast<double>(from.y) - d, static_cast<double>(from.x) - c);
    // The angle back is measured with y downwards, unlike the result of angle_to, so its sine is
    // added to y here. Mixing the two conventions would mirror the head.
    path->add(wp_BegWire, c + 10 * std::cos(back - kBarb), d + 10 * std::sin(back - kBarb), pf_Fill);
    path->add(wp_Corner, c, d, pf_Fill);
    path->add(wp_EndWire, c + 10 * std::cos(back + kBarb), d + 10 * std::sin(back + kBarb), pf_Fill);
}

}  // namespace

// Gives the point where a ray at angle a leaves the comp's outline; side picks the starting point
// through ref_x. With limited set, clamp_angle may turn the ray first, so the wire can end at
// another angle than the one asked for. A shape without a case of its own yields the reference
// point.
void OutlinePoint(GenContext* ctx, const Comp* comp, double a, int side, bool limited, int32_t* px,
                  int32_t* py)
{
    const Props pr = props_of(ctx);
    a = norm(a);
    if (is_connector(comp) && comp->symbol != nullptr && comp->symbol->wires != nullptr &&
        comp->symbol->wires->count > 0) {
        // The connector's arrow is drawn as it is in either view and its box is grown
        // by its name: the wire ends where the ray from the centre leaves the arrow's
        // own box.
        const WireArray* o = comp->symbol->wires;
        double x0 = o->points[0].x, x1 = x0, y0 = o->points[0].y, y1 = y0;
        for (int i = 1; i < o->count; ++i) {
            x0 = std::min(x0, static_cast<double>(o->points[i].x));
            x1 = std::max(x1, static_cast<double>(o->points[i].x));
            y0 = std::min(y0, static_cast<double>(o->points[i].y));
            y1 = std::max(y1, static_cast<double>(o->points[i].y));
        }
        const double dx = std::cos(a), dy = -std::sin(a);
        // The distances along the ray to the vertical and to the horizontal edge it faces; the
        // nearer edge is where it leaves the box. For x from -20 to 30 and a ray straight to the
        // right tx is 30 and ty 1e300, so t is 30. The 1e-12 tests avoid dividing by 0.
        const double tx = dx > 1e-12 ? x1 / dx : dx < -1e-12 ? x0 / dx : 1e300;
        const double ty = dy > 1e-12 ? y1 / dy : dy < -1e-12 ? y0 / dy : 1e300;
        const double t = std::min(tx, ty);
        *px = static_cast<int32_t>(std::lround(comp->x + dx * t));
        *py = static_cast<int32_t>(std::lround(comp->y + dy * t));
        return;
    }
    const double c = ref_x(comp, side);
    const double y = comp->y;
    const double h = half_h(comp);
    const double w = comp->bbox.right - comp->bbox.left;
    double ox = c, oy = y, dist = 0;
    *px = static_cast<int32_t>(c);
    *py = comp->y;
    // For such a comp the angle does not matter: the wire ends at the bottom of the box, or at its
    // right edge with lrview.
    if (comp->diamond != 0) {
        const BBox& b = comp->symbol != nullptr ? comp->symbol->bbox : comp->bbox;
        if (pr.lrview != 0)
            *px = comp->x + b.right;
        else
            *py = comp->y + b.bottom;
        return;
    }
    const int st = stype_of(comp);
    if (pr.shapetype == 1 && pr.lrview == 0) {
        const double f = w / 2;
        // m is the height of the flat top or bottom above or below the centre and o half its
        // width. For a rounded state the caps take h off each end, so o is shorter than half the
        // width.
        double m = h, o = f;
        if (st == st_RTL || st == st_None)
            o = f - h;
        if (st == st_InvTriangle) {
            // The centre divides the triangle's height of 2h into 2h / 3 towards the flat side and
            // 4h / 3 towards the apex; h = 30 gives 20 and 40. The ray straight at the apex is
            // handled apart, because the formula below would divide by a cosine close to 0.
            if (std::fabs(a - 3 * kPi / 2) < 1e-12) {
                *px = static_cast<int32_t>(c);
                *py = static_cast<int32_t>(y + 4 * h / 3);
                return;
            }
            if (a <= kPi)
                m = 2 * h / 3;
            else {
                const double fa = fold(a);
                // The slanted side meets the horizontal through the centre at w / 3 and runs at 60
                // degrees. This is the ray's length up to it: w / 3 for a level ray, growing
                // towards the apex.
                dist = (w / 3) * std::sqrt(3.0) / (std::tan(fa) + std::sqrt(3.0)) / std::cos(fa);
                *px = static_cast<int32_t>(c + std::cos(a) * dist);
                *py = static_cast<int32_t>(y - std::sin(a) * dist);
                return;
            }
        } else if (st == st_Triangle) {
            // The same figure upside down: the apex is now at pi / 2, and the angles from pi
            // upwards meet the flat side.
            if (std::fabs(a - kPi / 2) < 1e-12) {
                *px = static_cast<int32_t>(c);
                *py = static_cast<int32_t>(y - 4 * h / 3);
                return;
            }
            if (a >= kPi)
                m = 2 * h / 3;
            else {
                const double fa = fold(a);
                dist = (w / 3) * std::sqrt(3.0) / (std::tan(fa) + std::sqrt(3.0)) / std::cos(fa);
                *px = static_cast<int32_t>(c + std::cos(a) * dist);
                *py = static_cast<int32_t>(y - std::sin(a) * dist);
                return;
            }
        } else if (st != st_RTL && st != st_None && st != st_Rectangle) {
            return;
        }
        // r is the angle to the corner where the flat side ends. With m = 20 and o = 30 it is
        // about 34 degrees, so a ray at 45 degrees crosses the flat side, 20 / sin 45 or about
        // 28.3 units away.
        const double r = o > 0 ? std::atan(m / o) : kPi / 2;
        if (fold(a) >= r) {
            dist = m / std::sin(fold(a));
        } else {
            // A ray flatter than the corner would meet the end of the shape; limited turns it up
            // to the corner, so that the wire still leaves by the top or bottom.
            if (limited)
                a = clamp_angle(a, r, false);
            const double fa = fold(a);
            ox = comp->x;
            if (st == st_RTL || st == st_None) {
                // Law of sines in the triangle of the comp's centre, the cap's centre at f - h and
                // the point sought on the cap of radius h; the asin is the angle at that point. A
                // level ray would divide by 0, and its length is simply half the width.
                dist = fa == 0 ? f
                               : std::sin(std::asin(std::sin(fa) * (f - h) / (h != 0 ? h : 1)) + fa) * h /
                                     std::sin(fa);
            } else if (st == st_Rectangle) {
                dist = fa == 0 ? f : std::min(h / std::sin(fa), f / std::cos(fa));
            } else {
                dist = w / std::sqrt(3.0);
            }
        }
        *px = static_cast<int32_t>(ox + std::cos(a) * dist);
        *py = static_cast<int32_t>(oy - std::sin(a) * dist);
        return;
    }
    switch (st) {
    case st_None:
    case st_RTL:
        if (limited && pr.shapetype == 1)
            a = clamp_angle(a, deg(75), pr.lrview != 0);
        // Shape types 2 and 3 keep within 60 degrees even when the caller did not ask for a limit.
        // The point then lies on a circle of radius h around the reference point.
        if (pr.shapetype == 2 || pr.shapetype == 3)
            a = clamp_angle(a, deg(60), pr.lrview != 0);
        *px = static_cast<int32_t>(c + std::cos(a) * h);
        *py = static_cast<int32_t>(y - std::sin(a) * h);
        return;
    case st_Rectangle: {
        if (limited)
            a = clamp_angle(a, deg(45), pr.lrview != 0);
        // The wire ends on the left or right edge, h away from the reference point, and y follows
        // the ray as h times the tangent. With h = 20 a ray at 45 degrees gives 20, the corner.
        const double fx = (a > kPi / 2 && a < 3 * kPi / 2) ? c - h : c + h;
        *px = static_cast<int32_t>(fx);
        *py = static_cast<int32_t>(y - std::sin(a) * h / std::cos(fold(a)));
        return;
    }
    case st_InvTriangle:
    case st_Triangle: {
        // Here the triangle lies on its side: first is true for rays towards the flat edge, w / 3
        // from the centre, and false for those towards the apex, 2w / 3 away on the other side.
        const bool first =
            st == st_InvTriangle ? (a >= kPi / 2 && a <= 3 * kPi / 2) : (a <= kPi / 2 || a >= 3 * kPi / 2);
        if (first) {
            const double m = std::atan(h / (w / 3 != 0 ? w / 3 : 1));
            if (fold(a) <= m) {
                dist = (w / 3) / std::cos(fold(a));
            } else {
                if (limited)
                    a = clamp_angle(a, m, pr.lrview != 0);
                dist = (w / 3) / std::cos(fold(a));
                ox = comp->x;
            }
        } else {
            const double fa = fold(a);
            dist = (2 * w / 3) / (std::tan(fa) * std::sqrt(3.0) + 1) / std::cos(fa);
        }
        *px = static_cast<int32_t>(ox + std::cos(a) * dist);
        *py = static_cast<int32_t>(oy - std::sin(a) * dist);
        return;
    }
    default: return;
    }
}

namespace {

double segment_eval(double A, double B, double C, double u)
{
    // The small tolerance lets through a u that rounding has pushed just past 0 or 1.
    if (u < -0.00002 || u > 1.00002) {
        std::fprintf(stderr, "Error - attempt to evaluate u=%f outside [0,1] range\n", u);
        return 0;
    }
    // A piece of a quadratic B-spline: it starts midway between A and B and ends midway between B
    // and C, so neighbouring pieces join without a kink. A = 0, B = 10, C = 30 gives 5 at u = 0,
    // 11.25 at 0.5 and 20 at 1.
    return ((A - 2 * B + C) * u * u + (2 * B - 2 * A) * u + (A + B)) / 2;
}

}  // namespace

// The curve begins and ends exactly on the outer points but is only drawn towards the inner ones.
// Two points or fewer are copied as they are. The output vectors are cleared first, so they must
// not be the ones xs and ys point into.
void SplineThrough(const double* xs, const double* ys, int count, int steps, std::vector<double>* outX,
                   std::vector<double>* outY)
{
    outX->clear();
    outY->clear();
    if (count <= 2) {
        outX->assign(xs, xs + count);
        outY->assign(ys, ys + count);
        return;
    }
    if (steps <= 0)
        steps = 10;
    outX->push_back(xs[0]);
    outY->push_back(ys[0]);
    for (int i = 0; i + 1 < count; ++i) {
        // For the first piece the start point is taken twice, which makes the curve begin on it
        // and not midway along the first leg.
        const int a = i > 0 ? i - 1 : 0;
        // u includes both 0 and 1, so the joint between two pieces is put out twice; samplesOut
        // drops such repeats. Three points with 5 steps give 14 samples: two pieces of 6 and the
        // two outer points.
        for (int k = 0;; ++k) {
            const double u = static_cast<double>(k) / steps;
            if (u >= 1.00002)
                break;
            outX->push_back(segment_eval(xs[a], xs[i], xs[i + 1], u));
            outY->push_back(segment_eval(ys[a], ys[i], ys[i + 1], u));
        }
    }
    outX->push_back(xs[count - 1]);
    outY->push_back(ys[count - 1]);
}

namespace {

// The states of every column in their order along it, without the feedthroughs
// between them (thousands of them on a large page), and how far the column's boxes
// reach across the levels. A curve that runs a long way along a column inside its band
// passes states far from the feedthrough it was drawn through, and a box that stands
// out of its level's band (a connector with its name) is met before the band begins:
// both are found from where the curve is, not from the feedthrough.
class ColumnIndex {
public:
    struct Column {
        std::vector<const Comp*> states;
        std::vector<double> along;  // the states' centres along the column, ascending
        double lo = 0, hi = 0;      // the boxes' reach across the levels
        double reach = 0;           // the largest half box along the column
    };

    ColumnIndex(List comps, bool lrview) : lrview_(lrview)
    {
        for (int i = 0; i < ListCount(comps); ++i) {
            const Comp* head = ListComp(comps, i);
            // A column is a chain of fwdLink, entered at the comp without a backLink, so comps in
            // the middle of a chain are skipped here and reached from their head.
            if (head->backLink != nullptr)
                continue;
            const size_t at = columns_.size();
            columns_.emplace_back();
            Column& col = columns_.back();
            col.lo = 1e300;
            col.hi = -1e300;
            for (const Comp* q = head; q != nullptr; q = q->fwdLink) {
                // Feedthroughs are entered in the map and count for lo and hi, but do not go into
                // states. That way of() finds the column of a feedthrough, while the crossing test
                // looks only at states.
                where_[q] = at;
                const double l = lrview ? q->x : q->y;
                col.lo = std::min(col.lo, l + (lrview ? q->bbox.left : q->bbox.top));
                col.hi = std::max(col.hi, l + (lrview ? q->bbox.right : q->bbox.bottom));
                if ((q->flags & comp_Feed) == 0)
                    col.states.push_back(q);
            }
            // near does a binary search on these centres, so they must ascend whatever the order
            // of the chain.
            std::stable_sort(col.states.begin(), col.states.end(),
                             [this](const Comp* a, const Comp* b) { return centre(a) < centre(b); });
            for (const Comp* q : col.states) {
                col.along.push_back(centre(q));
                const double lo = lrview ? q->bbox.top : q->bbox.left,
                             hi = lrview ? q->bbox.bottom : q->bbox.right;
                // Boxes are relative to the centre, so -lo and hi are the distances to the two
                // edges. The largest of them in the column lets near search by centre alone
                // without missing a long state.
                col.reach = std::max({col.reach, -lo, hi});
            }
        }
    }
    const Column* of(const Comp* c) const
    {
        const auto it = where_.find(c);
        // The pointer stays valid as long as the index does, since columns_ is filled only in the
        // constructor.
        return it == where_.end() ? nullptr : &columns_[it->second];
    }
    // The states of a column whose centres lie within its reach of [a0, a1] along it.
    void near(const Column& col, double a0, double a1, std::vector<const Comp*>* out) const
    {
        out->clear();
        // A state that overlaps the range has its centre at most reach outside it. For the range
        // 100 to 120 and a reach of 30, centres from 70 to 150 are returned. Some of these may not
        // touch the range, so crosses still tests the boxes.
        size_t j = static_cast<size_t>(std::lower_bound(col.along.begin(), col.along.end(), a0 - col.reach) -
                                       col.along.begin());
        for (; j < col.states.size() && col.along[j] <= a1 + col.reach; ++j)
            out->push_back(col.states[j]);
    }

private:
    double centre(const Comp* c) const { return lrview_ ? c->y : c->x; }
    bool lrview_;
    std::vector<Column> columns_;
    std::unordered_map<const Comp*, size_t> where_;
};

// Draws one net. wire_net calls one of direct, paired, spline, sameLevel, selfLoop and stub, which
// fills the path and adds the head when the machine is directed. The first three fall back on
// channelRoute when their curve meets a state.
struct Wirer {
    GenContext* ctx;
    Props pr;
    LayoutWork* work;
    const ColumnIndex* columns;

    int32_t W(const Comp* c) const
    {
        // A negative level reads the entry of level 0, and a level beyond the table gives 0.
        const size_t l = static_cast<size_t>(std::max(0, static_cast<int>(c->level)));
        return l < work->widest.size() ? work->widest[l] : 0;
    }
    // The level coordinate of a comp: x with "lrview", y without.
    double lc(double x, double y) const { return pr.lrview != 0 ? x : y; }

    void endSides(const std::vector<Comp*>& pts, int* s0, int* s1) const
    {
        *s0 = *s1 = 0;
        const Comp* a = pts.front();
        const Comp* b = pts.back();
        if (pr.shapetype == 1 && pr.lrview != 0) {
            if ((a->flags & comp_Feed) != 0 || (b->flags & comp_Feed) != 0)
                std::printf("Wrong computation of start and end state\n");
            // The wire leaves by the end that faces the other state: if a lies to the left, a uses
            // its right end and b its left. With equal x both use the right end.
            if (a->x < b->x) {
                *s0 = 1;
                *s1 = 2;
            } else if (a->x > b->x) {
                *s0 = 2;
                *s1 = 1;
            } else {
                *s0 = *s1 = 1;
            }
        }
        // Rhombuses and triangles have no round ends for ref_x to aim at, so their wires aim at
        // the centre.
        auto plain = [](const Comp* c) {
            const int st = stype_of(c);
            return st == st_Rhombus || st == st_InvTriangle || st == st_Triangle;
        };
        if (plain(a))
            *s0 = 0;
        if (plain(b))
            *s1 = 0;
    }

    void arrowAtEnd(Path* p, const Net* net, bool atFirst, int distance) const
    {
        if (!pr.directed || p->pts.size() < 2)
            return;
        const int n = static_cast<int>(p->pts.size());
        // The head's direction comes from a point distance places away from the tip. On sampled
        // curves callers pass 2, because the nearest sample can be so close that rounding to whole
        // units would turn the head. A shorter path uses its other end.
        const int d = std::min(distance, n - 1);
        if (atFirst)
            ArrowHead(pr, p, net, p->pts[static_cast<size_t>(d)], p->pts[0]);
        else
            ArrowHead(pr, p, net, p->pts[static_cast<size_t>(n - 1 - d)], p->pts[static_cast<size_t>(n - 1)]);
    }

    // The direction from a's reference point towards b's. Two points one above the
    // other give straight down or straight up by their order in y: taking "up" for both
    // would leave the upper state through its top and enter the lower one from below,
    // through both states.
    static double chord_angle(double ax, const Comp* a, double bx, const Comp* b)
    {
        if (ax == bx)
            return b->y < a->y ? kPi / 2 : 3 * kPi / 2;
        return angle_to(ax, a->y, bx, b->y);
    }

    void direct(Path* p, const Net* net, Comp* a, Comp* b, int s0, int s1)
    {
        const double ax = ref_x(a, s0), bx = ref_x(b, s1);
        const double ang = chord_angle(ax, a, bx, b);
        int32_t x0, y0, x1, y1;
        OutlinePoint(ctx, a, ang, s0, false, &x0, &y0);
        // At b the angle is turned by half a turn, because the ray there runs from b back towards
        // a.
        OutlinePoint(ctx, b, norm(ang + kPi), s1, false, &x1, &y1);
        const double mx = (x0 + x1) / 2.0, my = (y0 + y1) / 2.0;
        p->add(wp_None, x0, y0);
        p->add(wp_None, (x0 + mx) / 2, (y0 + my) / 2, pf_Label);
        p->add(wp_None, mx, my);
        p->add(wp_None, (mx + x1) / 2, (my + y1) / 2);
        p->add(wp_EndWire, x1, y1);
        int distance = 1;
        // The straight line is kept unless it meets another state of either column. channelRoute
        // throws the path away together with its label flag, so the flag is set again on the new
        // points, and the head is then taken from a sampled curve.
        if (pathCrosses(*p, a, b)) {
            channelRoute(p, net, {a, b}, s0, s1);
            p->pts[p->pts.size() / 4].flags |= pf_Label;
            distance = 2;
        }
        arrowAtEnd(p, net, (net->flags & net_Backward) != 0, distance);
    }

    void samplesOut(Path* p, const std::vector<double>& sx, const std::vector<double>& sy)
    {
        for (size_t i = 0; i < sx.size(); ++i) {
            const bool last = i + 1 == sx.size();
            // Samples that round to the same point as the one before are left out. The last one is
            // kept even then, since it carries wp_EndWire.
            if (!last && !p->pts.empty() && i > 0) {
                const int32_t xi = static_cast<int32_t>(std::lround(sx[i]));
                if (xi == p->pts.back().x && std::lround(sy[i]) == p->pts.back().y)
                    continue;
            }
            p->add(last ? wp_EndWire : wp_None, sx[i], sy[i]);
        }
    }

    void paired(Path* p, const Net* net, Comp* a, Comp* b, int s0, int s1)
    {
        const double ax = ref_x(a, s0), bx = ref_x(b, s1);
        const double o = ax == bx ? deg(15) : deg(10);
        const double ang = chord_angle(ax, a, bx, b);
        // The partner bows to the other side.
        const double off = (net->flags & net_Partner) != 0 ? -o : o;
        int32_t x0, y0, x1, y1;
        OutlinePoint(ctx, a, ang + off, s0, false, &x0, &y0);
        // The offset has the opposite sign at this end, which puts both ends on the same side of
        // the chord.
        OutlinePoint(ctx, b, ang - off + kPi, s1, false, &x1, &y1);
        const double chord = std::hypot(static_cast<double>(x1 - x0), static_cast<double>(y1 - y0));
        // The control point is the top of an isosceles triangle over the chord with the angle o at
        // both ends; reach is the length of its equal sides. A chord of 100 at 10 degrees gives
        // about 50.8.
        const double reach = chord / 2 / std::cos(o);
        const double cx = x0 + std::cos(ang + off) * reach, cy = y0 - std::sin(ang + off) * reach;
        const double xs[3] = {static_cast<double>(x0), cx, static_cast<double>(x1)};
        const double ys[3] = {static_cast<double>(y0), cy, static_cast<double>(y1)};
        std::vector<double> sx, sy;
        SplineThrough(xs, ys, 3, 5, &sx, &sy);
        samplesOut(p, sx, sy);
        if (pathCrosses(*p, a, b))
            channelRoute(p, net, {a, b}, s0, s1);
        // The label flag has to wait until here, because channelRoute may have replaced the
        // points.
        p->pts[p->pts.size() / 2].flags |= pf_Label;
        arrowAtEnd(p, net, (net->flags & net_Backward) != 0, 2);
    }

    // Whether the curve runs through a state of the column of one of its control comps.
    // The control comps follow the curve, so each one's samples are the next ones within
    // its column's band: one forward scan over the samples serves them all. Samples a
    // few units apart need no look at the pieces between them (pieces).
    bool crosses(const std::vector<Comp*>& ctl, const std::vector<double>& sx, const std::vector<double>& sy,
                 bool pieces = true)
    {
        bool any = false;
        const size_t n = sx.size();
        if (n == 0)
            return false;
        // The way the curve runs along the levels, to know when a band was passed over.
        const double way = lc(sx[n - 1], sy[n - 1]) - lc(sx[0], sy[0]);
        size_t from = 0;
        std::vector<const Comp*> near;
        for (Comp* c : ctl) {
            const ColumnIndex::Column* col = c != nullptr ? columns->of(c) : nullptr;
            if (col == nullptr)
                continue;
            auto inBand = [&](size_t i) {
                const double l = lc(sx[i], sy[i]);
                return l >= col->lo && l <= col->hi;
            };
            size_t i = from;
            for (; i < n; ++i) {
                if (inBand(i))
                    break;
                const double l = lc(sx[i], sy[i]);
                // The curve has gone past the band in its own direction without a sample inside
                // it, so this column is given up. from keeps its value, and the next comp searches
                // from the same place.
                if ((way > 0 && l > col->hi) || (way < 0 && l < col->lo)) {
                    i = n;
                    break;
                }
            }
            if (i == n)
                continue;
            // The next search starts at the first sample of this band, not behind its last one,
            // because the bands of neighbouring columns can overlap.
            from = i;
            for (; i < n && inBand(i); ++i) {
                const bool piece = pieces && i + 1 < n && sx[i] != sx[i + 1] && sy[i] != sy[i + 1];
                const double a0 = alongOf(sx[i], sy[i]), a1 = piece ? alongOf(sx[i + 1], sy[i + 1]) : a0;
                columns->near(*col, std::min(a0, a1), std::max(a0, a1), &near);
                for (const Comp* q : near) {
                    // The comp the curve belongs to may be touched; the other states of its column
                    // may not.
                    if (q == c)
                        continue;
                    const double l = q->x + q->bbox.left, r = q->x + q->bbox.right, t = q->y + q->bbox.top,
                                 b = q->y + q->bbox.bottom;
                    // The comparisons are strict, so a curve that only touches the border of a box
                    // does not count as crossing it.
                    bool hit = sx[i] > l && sx[i] < r && sy[i] > t && sy[i] < b;
                    if (!hit && piece) {
                        // The piece to the next sample against the box: sampled finely.
                        for (int s = 1; s < 8 && !hit; ++s) {
                            const double x = sx[i] + (sx[i + 1] - sx[i]) * s / 8,
                                         y = sy[i] + (sy[i + 1] - sy[i]) * s / 8;
                            hit = x > l && x < r && y > t && y < b;
                        }
                    }
                    if (hit) {
                        // The mark goes to the control comp whose column is being passed, not to
                        // the state that was hit, because spline moves the curve at marked
                        // feedthroughs. The scan goes on after a hit so that each such comp gets
                        // its mark.
                        c->flags |= cf_Crossed;
                        any = true;
                    }
                }
            }
        }
        return any;
    }

    // A point from its level coordinate and its coordinate along the column.
    std::pair<double, double> at(double level, double along) const
    {
        return pr.lrview != 0 ? std::pair<double, double>{level, along}
                              : std::pair<double, double>{along, level};
    }
    double along(const Comp* c) const { return alongOf(c->x, c->y); }
    double alongOf(double x, double y) const { return pr.lrview != 0 ? y : x; }

    // Whether the drawn path so far runs through a state near its two end comps: the
    // path's pieces resampled finely, so that a steep piece is caught wherever it
    // passes a state of either column.
    bool pathCrosses(const Path& p, Comp* a, Comp* b)
    {
        std::vector<double> xs, ys;
        for (const WirePoint& q : p.pts) {
            xs.push_back(q.x);
            ys.push_back(q.y);
        }
        return finelyCrosses({a, b}, xs, ys);
    }

    // The crossing test on the curve resampled every few units: the test on the
    // samples alone misses a steep piece that enters a column between two samples.
    bool finelyCrosses(const std::vector<Comp*>& ctl, const std::vector<double>& xs,
                       const std::vector<double>& ys)
    {
        std::vector<double> sx, sy;
        for (size_t i = 0; i < xs.size(); ++i) {
            if (i > 0) {
                const double dx = xs[i] - xs[i - 1], dy = ys[i] - ys[i - 1];
                // A leg is cut into steps of about 4 units: one of 40 units gets 10 steps and so 9
                // points in between. Its end point is added after the loop.
                const int steps = std::max(1, static_cast<int>(std::hypot(dx, dy) / 4));
                for (int k = 1; k < steps; ++k) {
                    sx.push_back(xs[i - 1] + dx * k / steps);
                    sy.push_back(ys[i - 1] + dy * k / steps);
                }
            }
            sx.push_back(xs[i]);
            sy.push_back(ys[i]);
        }
        const bool hit = crosses(ctl, sx, sy, false);
        // Only the answer is wanted here, so the marks that crosses set are taken off again.
        for (Comp* c : ctl)
            c->flags &= ~cf_Crossed;
        return hit;
    }

    // The last resort for a curve that still runs through a state: it leaves its
    // state straight into the channel, runs along the channel (on its routed track)
    // to the height of the next comp, crosses that comp's column at the comp's own
    // height (a feedthrough's place is free, a state is the end), and so on. Every
    // three consecutive control points then lie within one channel or on one comp's
    // row, and so does the B-spline through them: it meets no other state.
    void channelRoute(Path* p, const Net* net, const std::vector<Comp*>& comps, int s0, int s1)
    {
        const size_t m = comps.size();
        Comp* first = comps.front();
        Comp* last = comps.back();
        const bool up = lc(last->x, last->y) < lc(first->x, first->y);
        // Straight out of the state towards the next level, and straight in at the end.
        const double out = pr.lrview != 0 ? (up ? kPi : 0) : (up ? kPi / 2 : 3 * kPi / 2);
        int32_t x0, y0, x1, y1;
        OutlinePoint(ctx, first, out, s0, false, &x0, &y0);
        OutlinePoint(ctx, last, norm(out + kPi), s1, false, &x1, &y1);
        std::vector<double> xs, ys;
        auto add = [&](std::pair<double, double> q) {
            xs.push_back(q.first);
            ys.push_back(q.second);
        };
        add({static_cast<double>(x0), static_cast<double>(y0)});
        const double dir = up ? -1 : 1;
        for (size_t i = 0; i + 1 < m; ++i) {
            const Comp* u = comps[i];
            const Comp* v = comps[i + 1];
            // The two edges of the channel: half the widest box beyond the comp's level on one
            // side and before the next level on the other; dir makes this work upwards too. Levels
            // at 100 and 300 with widths 40 and 60 give 120 and 270.
            const double lu = lc(u->x, u->y) + dir * W(u) / 2.0, lv = lc(v->x, v->y) - dir * W(v) / 2.0;
            double mid = (lu + lv) / 2;
            // The net's channels are numbered from net->level, so the lower of the two levels
            // picks the entry. Without an entry or a valid track the wire runs in the middle of
            // the channel.
            const int ch = std::min(u->level, v->level) - net->level;
            if (net->channels != nullptr && ch >= 0 && ch < net->channelCount) {
                const int32_t t = net->channels[ch].track;
                if (t != INT32_MAX && t >= 0) {
                    const double lo = std::min(lu, lv), hi = std::max(lu, lv);
                    // Tracks are counted from the low edge: with compnetX = 20, netnet = 10 and
                    // track 3, an edge at 120 gives 170. The result is kept 1 unit inside the
                    // channel. Where that leaves no room the middle stays, as std::clamp needs its
                    // lower bound not above its upper one.
                    const double want = lo + ctx->compnetX + static_cast<double>(t) * ctx->netnet;
                    if (hi - lo > 2)
                        mid = std::clamp(want, lo + 1, hi - 1);
                }
            }
            // Four control points for each channel: to its edge on the row of u, to the track,
            // along the track to the row of v, and to the far edge on that row.
            add(at(lu, along(u)));
            add(at(mid, along(u)));
            add(at(mid, along(v)));
            add(at(lv, along(v)));
        }
        add({static_cast<double>(x1), static_cast<double>(y1)});
        std::vector<double> sx, sy;
        SplineThrough(xs.data(), ys.data(), static_cast<int>(xs.size()), 10, &sx, &sy);
        // The path drawn before is dropped with its flags, so callers set the label and add the
        // head only after this call.
        p->pts.clear();
        samplesOut(p, sx, sy);
    }

    void spline(Path* p, Net* net, const std::vector<Comp*>& comps, int s0, int s1)
    {
        // Control points (comp, x, y); detour points have no comp.
        struct Ctl {
            Comp* comp;
            double x, y;
        };
        std::vector<Ctl> base;
        for (Comp* c : comps)
            base.push_back({c, static_cast<double>(c->x), static_cast<double>(c->y)});
        auto ends = [&](std::vector<Ctl>& v) {
            const size_t n = v.size();
            int32_t x, y;
            // Each end aims at the control point next to it, so the ends must be computed anew
            // whenever detour points have been put in. The outermost entries keep their comps,
            // which this needs.
            const double a0 = angle_to(ref_x(v[0].comp, s0), v[0].comp->y, v[1].x, v[1].y);
            OutlinePoint(ctx, v[0].comp, a0, s0, true, &x, &y);
            v[0].x = x;
            v[0].y = y;
            const double a1 = angle_to(ref_x(v[n - 1].comp, s1), v[n - 1].comp->y, v[n - 2].x, v[n - 2].y);
            OutlinePoint(ctx, v[n - 1].comp, a1, s1, true, &x, &y);
            v[n - 1].x = x;
            v[n - 1].y = y;
        };
        auto sample = [&](const std::vector<Ctl>& v, std::vector<double>* sx, std::vector<double>* sy) {
            std::vector<double> xs, ys;
            for (const Ctl& c : v) {
                xs.push_back(c.x);
                ys.push_back(c.y);
            }
            SplineThrough(xs.data(), ys.data(), static_cast<int>(xs.size()), 10, sx, sy);
        };
        std::vector<Ctl> ctl = base;
        ends(ctl);
        std::vector<double> sx, sy;
        sample(ctl, &sx, &sy);
        for (Comp* c : comps)
            c->flags &= ~(cf_Crossed | cf_Detour);
        bool crossed = crosses(comps, sx, sy);
        // The first try moves the curve only at feedthroughs that crosses marked, the second at
        // every feedthrough. There is no quick test after the second; finelyCrosses below judges
        // the result.
        for (int heuristic = 1; heuristic <= 2 && crossed; ++heuristic) {
            for (Comp* c : comps)
                if ((c->flags & comp_Feed) != 0 && (heuristic == 2 || (c->flags & cf_Crossed) != 0))
                    c->flags |= cf_Detour;
            std::vector<Ctl> v;
            for (size_t i = 0; i < base.size(); ++i) {
                const Ctl& b = base[i];
                if (i == 0 || i + 1 == base.size() || (b.comp->flags & cf_Detour) == 0) {
                    v.push_back(b);
                    continue;
                }
                const Ctl& prev = base[i - 1];
                const Ctl& next = base[i + 1];
                if (pr.lrview != 0) {
                    // Three points on one row make the curve run level through the feedthrough. A
                    // width of 40 puts the outer two 30 units away, and the curve is then level
                    // for at least 15 units on both sides.
                    const double wv = W(b.comp) * 3.0 / 4;
                    v.push_back({nullptr, b.x - wv, b.y});
                    v.push_back(b);
                    v.push_back({nullptr, b.x + wv, b.y});
                } else if (heuristic == 1) {
                    // The feedthrough's own point is replaced by two at its x, in the middle of
                    // the gaps before and behind its level. With the previous comp at 0, this one
                    // at 100 and both widths 40, the first gap runs from 20 to 80 and y1 is 50.
                    const double y1 = ((prev.y + W(prev.comp) / 2) + (b.y - W(b.comp) / 2)) / 2;
                    const double y2 = ((b.y + W(b.comp) / 2) + (next.y - W(next.comp) / 2)) / 2;
                    v.push_back({b.comp, b.x, y1});
                    v.push_back({b.comp, b.x, y2});
                } else {
                    // The second try puts the two points 1 unit outside the neighbouring levels,
                    // so that the curve turns to the feedthrough's x as early and leaves it as
                    // late as possible.
                    v.push_back({b.comp, b.x, prev.y + W(prev.comp) / 2 + 1});
                    v.push_back({b.comp, b.x, next.y - W(next.comp) / 2 - 1});
                }
            }
            ends(v);
            sample(v, &sx, &sy);
            if (heuristic == 1) {
                if (GenDebug(ctx, dbg_group_spline, 0x1))
                    FsmLog_trace("Spline %s tried heuristic 1\n", net->name);
                for (Comp* c : comps)
                    c->flags &= ~cf_Crossed;
                crossed = crosses(comps, sx, sy);
            }
        }
        for (Comp* c : comps)
            c->flags &= ~(cf_Crossed | cf_Detour);
        // What the detours left (or the test above missed) goes along the channels.
        if (finelyCrosses(comps, sx, sy))
            channelRoute(p, net, comps, s0, s1);
        else
            samplesOut(p, sx, sy);
        const size_t n = p->pts.size();
        // The index is a share of the points that were kept: out of 20 the label goes to number 14
        // with lrview and to number 18 without. This is done before the head is appended, since
        // its points would shift the share.
        p->pts[pr.lrview != 0 ? n * 7 / 10 : n * 9 / 10].flags |= pf_Label;
        arrowAtEnd(p, net, (net->flags & net_Backward) != 0, 2);
    }

    bool adjacent(const Comp* a, const Comp* b) const
    {
        auto clear_between = [](const Comp* from, const Comp* to) {
            // Feedthroughs in between do not matter, but another state does. Comps of different
            // columns are not adjacent, because the chain ends before the other one is met.
            for (const Comp* q = from->fwdLink; q != nullptr; q = q->fwdLink) {
                if (q == to)
                    return true;
                if ((q->flags & comp_Feed) == 0)
                    return false;
            }
            return false;
        };
        return clear_between(a, b) || clear_between(b, a);
    }

    void sameLevel(Path* p, const Net* net, Comp* a, Comp* b)
    {
        // Without a recorded source the first comp of the net serves as source, which settles the
        // direction of the head.
        Comp* src = NetSourceComp(net) != nullptr ? NetSourceComp(net) : a;
        Comp* dst = src == a ? b : a;
        // Along the column: y in the layout, x once the page is turned.
        const bool alongX = pr.lrview == 0;
        auto col = [&](const Comp* c) { return alongX ? c->x : c->y; };
        const Comp* upper = col(src) <= col(dst) ? src : dst;
        const Comp* lower = upper == src ? dst : src;
        double tipX = 0, tipY = 0;
        if (adjacent(a, b)) {
            // Neighbours are joined by a straight line between the edges that face each other. It
            // is split into two wires at the middle, where the head is placed.
            double x0, y0, x1, y1;
            if (alongX) {
                x0 = upper->x + upper->bbox.right;
                y0 = upper->y;
                x1 = lower->x + lower->bbox.left;
                y1 = lower->y;
            } else {
                x0 = upper->x;
                y0 = upper->y + upper->bbox.bottom;
                x1 = lower->x;
                y1 = lower->y + lower->bbox.top;
            }
            tipX = (x0 + x1) / 2;
            tipY = (y0 + y1) / 2;
            p->add(wp_None, x0, y0);
            p->add(wp_EndWire, tipX, tipY, pf_Label);
            p->add(wp_BegWire, tipX, tipY);
            p->add(wp_EndWire, x1, y1);
        } else {
            const ChannelSeg* s = net->channels != nullptr ? &net->channels[0] : nullptr;
            const int32_t track = s != nullptr && s->track != INT32_MAX && s->track < 1000 ? s->track : 0;
            // Each track bows 10 units further than the one before, which keeps arcs on different
            // tracks apart: track 2 gives 30. A missing track and numbers from 1000 up count as
            // track 0, which gives 10.
            const double bulge = track * 10 + 10;
            int32_t x0, y0, x1, y1;
            // With lrview the upper state is left 50 degrees below the horizontal and the lower
            // one entered 50 above it, both on the right. Otherwise both ends lie on top of the
            // states, at 50 and 130 degrees, and the arc rises above them.
            const double aUp = pr.lrview != 0 ? deg(-50) : deg(50);
            const double aLo = pr.lrview != 0 ? deg(50) : deg(130);
            // The arc bows out to the right of the column: with "lrview" it leaves a
            // state's outline around the right end of its shape, not its middle.
            auto side = [this](const Comp* c) {
                const int st = stype_of(c);
                return pr.shapetype == 1 && pr.lrview != 0 && st != st_Rhombus && st != st_InvTriangle &&
                               st != st_Triangle
                           ? 1
                           : 0;
            };
            OutlinePoint(ctx, upper, aUp, side(upper), false, &x0, &y0);
            OutlinePoint(ctx, lower, aLo, side(lower), false, &x1, &y1);
            tipX = (x0 + x1) / 2.0;
            tipY = (y0 + y1) / 2.0;
            if (alongX)
                tipY = std::min(y0, y1) - bulge;
            else
                tipX = std::max(x0, x1) + bulge;
            p->add(wp_None, x0, y0);
            p->add(wp_MidArc, tipX, tipY, pf_Label);
            p->add(wp_EndWire, x1, y1);
        }
        if (!pr.directed)
            return;
        // Filled head at the middle, pointing along the column towards the target.
        const double dir = col(dst) >= col(src) ? 1 : -1;
        // The barbs lie about 6.4 units behind the tip along the column and 7.7 to either side of
        // it. The sign of dir turns the head round when the target has the smaller coordinate.
        const double bx = 10 * std::cos(deg(50)) * dir, by = 10 * std::sin(deg(50));
        if (alongX) {
            p->add(wp_BegWire, tipX - bx, tipY - by, pf_Fill);
            p->add(wp_Corner, tipX, tipY, pf_Fill);
            p->add(wp_EndWire, tipX - bx, tipY + by, pf_Fill);
        } else {
            p->add(wp_BegWire, tipX - by, tipY - bx, pf_Fill);
            p->add(wp_Corner, tipX, tipY, pf_Fill);
            p->add(wp_EndWire, tipX + by, tipY - bx, pf_Fill);
        }
    }

    void selfLoop(Path* p, Comp* c)
    {
        const double x = c->x, y = c->y;
        const double t = half_h(c);
        const double m = c->symbol != nullptr ? c->symbol->halfSize : t;
        const double cc = ctx->compcomp;
        // The loop is an arc from (bx, by) through (mx, my) to (ex, ey). The tip of the head is
        // one of the two ends, and which one depends on the view and the shape.
        double bx, by, mx, my, ex, ey, tipX, tipY;
        if (pr.lrview != 0) {
            if (pr.shapetype != 1) {
                bx = x + t * std::cos(deg(65));
                by = y - t * std::sin(deg(65));
                ex = x + t * std::cos(deg(115));
                ey = y - t * std::sin(deg(115));
                mx = (bx + ex) / 2;
                my = ey - cc;
                tipX = bx;
                tipY = by;
            } else {
                // Both feet stand on the top edge, s to either side of the middle, with the arc
                // compcomp above it. A half height of 20 gives s of about 9.3.
                const double s = std::tan(deg(25)) * t;
                bx = x - s;
                by = y + c->bbox.top;
                mx = x;
                my = y + c->bbox.top - cc;
                ex = x + s;
                ey = y + c->bbox.top;
                tipX = ex;
                tipY = ey;
            }
        } else if (pr.shapetype != 1) {
            bx = x + m * 1.414 / 2;
            by = y - m * 1.414 / 2;
            mx = bx + m / 4;
            my = by - m / 4;
            ex = x + m;
            ey = y;
            tipX = ex;
            tipY = ey;
        } else {
            // The loop sits on the upper right corner: from the top edge, m in from the right, to
            // the middle of the right edge.
            bx = x + c->bbox.right - m;
            by = y + c->bbox.top;
            mx = bx + m / 2;
            my = by - m / 2;
            ex = x + c->bbox.right;
            ey = y;
            tipX = ex;
            tipY = ey;
        }
        p->add(wp_None, bx, by);
        p->add(wp_MidArc, mx, my, pf_Label);
        p->add(wp_None, ex, ey);
        if (!pr.directed)
            return;
        // The loop is stored as three points of an arc, whose chords do not show its direction at
        // the tip. The barbs therefore get fixed offsets for each view and shape instead of coming
        // from ArrowHead.
        double o1x, o1y, o2x, o2y;
        if (pr.lrview != 0) {
            o1x = 10 * std::sin(deg(10));
            o1y = -10 * std::cos(deg(10));
            o2x = 10 * std::sin(deg(40));
            o2y = -10 * std::sin(deg(40));
        } else if (pr.shapetype != 1) {
            o1x = 10 * std::cos(deg(20));
            o1y = 10 * std::sin(deg(20));
            o2x = 10 * std::cos(deg(10));
            o2y = -10 * std::sin(deg(10));
        } else {
            o1x = 10 * std::cos(deg(20));
            o1y = -10 * std::sin(deg(20));
            o2x = 10 * std::cos(deg(50));
            o2y = -10 * std::sin(deg(50));
        }
        p->add(wp_BegWire, tipX + o1x, tipY + o1y, pf_Fill);
        p->add(wp_Corner, tipX, tipY, pf_Fill);
        p->add(wp_EndWire, tipX + o2x, tipY + o2y, pf_Fill);
    }

    void stub(Path* p, const Net* net, const std::vector<Comp*>& pts)
    {
        Comp* src = NetSourceComp(net) != nullptr ? NetSourceComp(net) : pts.front();
        const Comp* toward = pts.size() > 1 ? pts[1] : pts.front();
        // toward must be the comp next to the source. If the first comp is not on the source's
        // level, the source is at the other end of the list and the last but one is taken.
        if (pts.size() > 1 && lc(pts[0]->x, pts[0]->y) != lc(src->x, src->y))
            toward = pts[pts.size() - 2];
        const double g = angle_to(src->x, src->y, toward->x, toward->y);
        const double h = half_h(src);
        // The stub starts h from the centre, on a circle as high as the state, and is 20 units
        // long.
        const double bx = src->x + std::cos(g) * h, by = src->y - std::sin(g) * h;
        const double ex = src->x + std::cos(g) * (h + 20), ey = src->y - std::sin(g) * (h + 20);
        p->add(wp_BegWire, bx, by, pf_Label);
        p->add(wp_EndWire, ex, ey);
        if (!pr.directed)
            return;
        WirePoint from{}, to{};
        to.x = static_cast<int32_t>(std::lround(ex));
        to.y = static_cast<int32_t>(std::lround(ey));
        // ArrowHead needs only a direction. For a stub to the right that is the stub itself, and
        // the head points away from the state; otherwise the leg starts 1 unit beyond the far end,
        // which turns the head towards the state.
        if (ex > bx) {
            from = p->pts[0];
        } else {
            from.x = static_cast<int32_t>(std::lround(src->x + std::cos(g) * (h + 21)));
            from.y = static_cast<int32_t>(std::lround(src->y - std::sin(g) * (h + 21)));
        }
        ArrowHead(pr, p, net, from, to);
    }
};

}  // namespace

namespace {

WireArray* wire_net(GenContext* ctx, const ColumnIndex& columns, Net* net, const std::vector<Comp*>& points)
{
    if (points.empty())
        return nullptr;
    Wirer w{ctx, props_of(ctx), &LayoutWorkOf(ctx), &columns};
    Path path;
    path.pts.reserve(2049);
    int s0 = 0, s1 = 0;
    w.endSides(points, &s0, &s1);
    Comp* a = points.front();
    Comp* b = points.size() > 1 ? points[1] : points.front();
    // The first test that holds decides, so the order matters: a net marked as a stub gets its
    // stub whatever its other flags say, and a net on one level is handled before the test for
    // loops.
    if ((net->flags & wf_Stub) != 0)
        w.stub(&path, net, points);
    else if ((net->flags & net_SameLevel) != 0)
        w.sameLevel(&path, net, a, points.back());
    else if ((net->flags & net_SelfLoop) != 0 || points.size() < 2 || a == points.back())
        w.selfLoop(&path, a);
    else if (net->channelCount <= 1 || points.size() == 2) {
        // Two opposite connections between the same states would lie on top of each other as
        // straight lines, so paired nets are bowed.
        if ((net->flags & net_Paired) != 0)
            w.paired(&path, net, a, points.back(), s0, s1);
        else
            w.direct(&path, net, a, points.back(), s0, s1);
    } else {
        w.spline(&path, net, points, s0, s1);
    }
    return path.release();
}

}  // namespace

WireArray* WireNet(GenContext* ctx, Net* net, const std::vector<Comp*>& points)
{
    // The index covers all comps of the context and is built anew for this single net. WirePhase
    // builds it once and shares it among all nets.
    const ColumnIndex columns(ctx->compList, props_of(ctx).lrview != 0);
    return wire_net(ctx, columns, net, points);
}

void WirePhase(GenContext* ctx)
{
    const Props pr = props_of(ctx);
    LayoutWork& work = LayoutWorkOf(ctx);
    List comps = ctx->compList;
    // Up to here the levels run along x. Without lrview the page is turned by swapping x and y of
    // the comps, their boxes and the page size. This must happen once for a layout, as a second
    // pass would turn it back.
    if (pr.lrview == 0) {
        for (int i = 0; i < ListCount(comps); ++i) {
            Comp* c = ListComp(comps, i);
            std::swap(c->x, c->y);
            c->bbox = BBox{c->bbox.top, c->bbox.left, c->bbox.bottom, c->bbox.right};
        }
        if (ctx->page != nullptr)
            std::swap(ctx->page->width, ctx->page->height);
    }
    // A new list each generation: without the flag it stays empty, so the drawing
    // never shows the feedthroughs of an earlier layout.
    work.feedPositions.clear();
    if (GenDebug(ctx, dbg_group_draw, dbg_drawfeed)) {
        for (int i = 0; i < ListCount(comps); ++i) {
            const Comp* c = ListComp(comps, i);
            if ((c->flags & comp_Feed) == 0)
                continue;
            // A flat list of x, y pairs, taken after the swap and so in the coordinates of the
            // drawing.
            work.feedPositions.push_back(c->x);
            work.feedPositions.push_back(c->y);
        }
    }
    // The index stores positions and reaches, so it has to be built after the swap above, and the
    // comps must not move while the nets are wired.
    const ColumnIndex columns(comps, pr.lrview != 0);
    std::vector<Comp*> points;
    for (int i = 0; i < ListCount(ctx->netList); ++i) {
        Net* n = ListNet(ctx->netList, i);
        points.clear();
        for (int j = 0; j < ListCount(n->pinRefs); ++j)
            points.push_back(PinRefAt(n->pinRefs, j)->comp);
        // The mark of an earlier run is removed first, since the setting or the direction of the
        // net may have changed. Only a backward net that leads to a start state becomes a stub.
        n->flags &= ~wf_Stub;
        if (pr.stub && (n->flags & net_Backward) != 0) {
            const Comp* t = NetTargetComp(n);
            if (t != nullptr && (t->flags & comp_Start) != 0)
                n->flags |= wf_Stub;
        }
        // The old wire belongs to the net and is freed before it is replaced. A net without pins
        // gets null here, so code that reads wires has to test for it, as PageViewCentreOnObject
        // does.
        WireArrayFree(n->wires);
        n->wires = wire_net(ctx, columns, n, points);
    }
    for (int i = 0; i < ListCount(ctx->netList); ++i)
        ListNet(ctx->netList, i)->flags &= ~wf_Grouped;
}
