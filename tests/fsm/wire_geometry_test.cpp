// The drawn wires of generated machines in both views: each wire leaves and enters its
// states on the sides that face each other, no wire runs through a state, arrow heads
// point into their targets, labels stay off the states, and a click on the middle of a
// state picks the state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "fsm/fsm_netlist.h"
#include "fsm/fsm_symbol.h"
#include "random_machine.h"
#include "view_fixture.h"

namespace viewtest {
namespace {

constexpr uint32_t kFill = 0x40, kLabel = 0x10;
constexpr double kTol = 3;  // model units: rounding of outline points and samples

struct P {
    double x, y;
};

std::string name_of(const Comp* c) { return c->name != nullptr ? c->name : "?"; }

std::string where(const Net* n)
{
    std::ostringstream s;
    s << name_of(NetSourceComp(n)) << "->" << name_of(NetTargetComp(n)) << " ["
      << (n->name != nullptr ? n->name : "") << "]";
    return s.str();
}

bool is_connector(const Comp* c) { return c->connNet != nullptr; }

// The box of what is drawn for a comp: a state's box, or a page connector's arrow (its
// box holds its name as well).
BBox shape_box(const Comp* c)
{
    if (!is_connector(c) || c->symbol == nullptr || c->symbol->wires == nullptr)
        return c->bbox;
    const WireArray* o = c->symbol->wires;
    BBox b{o->points[0].x, o->points[0].y, o->points[0].x, o->points[0].y};
    for (int i = 1; i < o->count; ++i) {
        b.left = std::min(b.left, o->points[i].x);
        b.right = std::max(b.right, o->points[i].x);
        b.top = std::min(b.top, o->points[i].y);
        b.bottom = std::max(b.bottom, o->points[i].y);
    }
    return b;
}

// The middle part of a comp's shape where no wire belongs: the capsule inscribed in the
// box (a circle for a square box), shrunk by the tolerance. The shapes drawn in a box
// all contain it.
double core_distance(const Comp* c, const BBox& b, P p)
{
    const double cx = c->x + (b.left + b.right) / 2.0, cy = c->y + (b.top + b.bottom) / 2.0;
    const double hw = (b.right - b.left) / 2.0, hh = (b.bottom - b.top) / 2.0;
    const double r = std::min(hw, hh);
    // The capsule's spine runs along the longer side.
    const double sx = hw - r, sy = hh - r;
    const double dx = std::max(0.0, std::fabs(p.x - cx) - sx), dy = std::max(0.0, std::fabs(p.y - cy) - sy);
    return std::hypot(dx, dy) - (r - kTol);
}
bool in_core(const Comp* c, P p) { return core_distance(c, shape_box(c), p) < 0; }

bool in_box(const Comp* c, P p, double grow)
{
    const BBox b = shape_box(c);
    return p.x >= c->x + b.left - grow && p.x <= c->x + b.right + grow && p.y >= c->y + b.top - grow &&
           p.y <= c->y + b.bottom + grow;
}

// Whether the segment a-b enters the core of c (sampled finely against the capsule of
// its shape's box).
bool segment_in_core(const Comp* c, const BBox& box, P a, P b)
{
    // A segment that stays off the shape's box stays off its core: most of them, on a
    // page of a hundred states.
    if (std::max(a.x, b.x) < c->x + box.left || std::min(a.x, b.x) > c->x + box.right ||
        std::max(a.y, b.y) < c->y + box.top || std::min(a.y, b.y) > c->y + box.bottom)
        return false;
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const int steps = std::max(1, static_cast<int>(len / 2));
    for (int s = 0; s <= steps; ++s) {
        const double t = static_cast<double>(s) / steps;
        if (core_distance(c, box, {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}) < 0)
            return true;
    }
    return false;
}

// The drawn pieces of a wire as polylines: arcs through three points become samples of
// their circle; the arrow head is left out.
std::vector<std::vector<P>> pieces(const WireArray* w)
{
    std::vector<std::vector<P>> out;
    std::vector<P> cur;
    auto flush = [&]() {
        if (cur.size() >= 2)
            out.push_back(cur);
        cur.clear();
    };
    for (int i = 0; i < w->count; ++i) {
        const WirePoint& q = w->points[i];
        if ((q.flags & kFill) != 0)
            continue;
        if (q.type == wp_BegWire)
            flush();
        if (q.type == wp_MidArc && !cur.empty() && i + 1 < w->count) {
            // The circle through the previous point, this one and the next.
            const P a = cur.back(), m{static_cast<double>(q.x), static_cast<double>(q.y)};
            const P e{static_cast<double>(w->points[i + 1].x), static_cast<double>(w->points[i + 1].y)};
            const double d = 2 * (a.x * (m.y - e.y) + m.x * (e.y - a.y) + e.x * (a.y - m.y));
            if (std::fabs(d) > 1e-9) {
                const double a2 = a.x * a.x + a.y * a.y, m2 = m.x * m.x + m.y * m.y,
                             e2 = e.x * e.x + e.y * e.y;
                const double ux = (a2 * (m.y - e.y) + m2 * (e.y - a.y) + e2 * (a.y - m.y)) / d;
                const double uy = (a2 * (e.x - m.x) + m2 * (a.x - e.x) + e2 * (m.x - a.x)) / d;
                const double r = std::hypot(a.x - ux, a.y - uy);
                const double ta = std::atan2(a.y - uy, a.x - ux), tm = std::atan2(m.y - uy, m.x - ux),
                             te = std::atan2(e.y - uy, e.x - ux);
                // Walk from a to e the way that passes m.
                auto ccw = [](double from, double to) {
                    double d2 = to - from;
                    while (d2 < 0)
                        d2 += 2 * M_PI;
                    return d2;
                };
                double span = ccw(ta, te);
                if (ccw(ta, tm) > span)
                    span -= 2 * M_PI;
                for (int s = 1; s < 32; ++s) {
                    const double t = ta + span * s / 32;
                    cur.push_back({ux + r * std::cos(t), uy + r * std::sin(t)});
                }
            } else {
                cur.push_back(m);  // three points on a line
            }
            continue;
        }
        cur.push_back({static_cast<double>(q.x), static_cast<double>(q.y)});
        if (q.type == wp_EndWire)
            flush();
    }
    flush();
    return out;
}

struct WireGeometry : View {
    // Lays the machine out in one view and shows it: on one page, or split into pages
    // of at most 60 states (the first page shown).
    void show(int lrview, const std::vector<std::string>& loads, bool split = false)
    {
        for (const std::string& c :
             {std::string("fsm new m"), "property lrview " + std::to_string(lrview),
              std::string("property directed 1"), std::string(split ? "dbg -pagestates 60" : "dbg -nosplit")})
            ASSERT_EQ(run(c), "ok: ") << c;
        for (const std::string& c : loads)
            ASSERT_EQ(run(c), "ok: ") << c;
        ASSERT_EQ(run("show"), "ok: ");
        ASSERT_NE(page(), nullptr);
    }
    // The states of the page, with its page connectors or without.
    std::vector<const Comp*> states(bool connectors = false) const
    {
        std::vector<const Comp*> out;
        List comps = page()->page->compList;
        for (int i = 0; i < ListCount(comps); ++i) {
            const Comp* c = ListComp(comps, i);
            if ((c->flags & comp_Feed) == 0 && c->symbol != nullptr && (connectors || !is_connector(c)))
                out.push_back(c);
        }
        return out;
    }
    std::string at(double mx, double my)
    {
        const Painter p{page()->zoom};
        return std::to_string(ScaleToView(&p, static_cast<int32_t>(std::lround(mx))) - h->viewX) + " " +
               std::to_string(ScaleToView(&p, static_cast<int32_t>(std::lround(my))) - h->viewY);
    }

    // Every rule of the drawing, counted per rule so that a failure names the kind and
    // the first few cases.
    void check(int lrview, const std::string& label)
    {
        const std::vector<const Comp*> all = states(), shapes = states(true);
        ASSERT_FALSE(all.empty());
        std::vector<BBox> boxes;
        for (const Comp* c : shapes)
            boxes.push_back(shape_box(c));
        // Along the levels: y in the top-to-bottom view, x in the left-to-right one.
        auto lc = [lrview](P p) { return lrview != 0 ? p.x : p.y; };
        auto centre = [](const Comp* c) { return P{static_cast<double>(c->x), static_cast<double>(c->y)}; };
        int reported = 0;
        auto fail = [&](const std::string& what) {
            if (++reported <= 12)
                ADD_FAILURE() << label << ": " << what;
        };
        List nets = page()->page->netList;
        for (int i = 0; i < ListCount(nets); ++i) {
            const Net* n = ListNet(nets, i);
            const Comp* src = NetSourceComp(n);
            const Comp* dst = NetTargetComp(n);
            if (n->wires == nullptr || src == nullptr || dst == nullptr)
                continue;
            const bool loop = src == dst, same = (n->flags & net_SameLevel) != 0;
            const auto ps = pieces(n->wires);
            if (ps.empty()) {
                fail("no wire for " + where(n));
                continue;
            }
            // Ends: the first and last drawn points touch the two states, each on the
            // side that faces the other state.
            if (!loop) {
                const P first = ps.front().front(), last = ps.back().back();
                // Wires run from the state of the lower level, either way round.
                const Comp* lo = (n->flags & net_Backward) != 0 ? dst : src;
                const Comp* hi = lo == src ? dst : src;
                const bool order = in_box(lo, first, kTol) && in_box(hi, last, kTol);
                const bool swapped = in_box(hi, first, kTol) && in_box(lo, last, kTol);
                if (!order && !swapped) {
                    fail("wire ends off their states: " + where(n));
                } else if (!same) {
                    const P atLo = order ? first : last, atHi = order ? last : first;
                    const double l0 = lc(centre(lo)), l1 = lc(centre(hi));
                    if (l0 < l1 ? lc(atLo) < l0 - kTol || lc(atHi) > l1 + kTol
                                : lc(atLo) > l0 + kTol || lc(atHi) < l1 - kTol)
                        fail("wire end on the far side of its state: " + where(n));
                }
            }
            // No drawn piece runs through the middle of any state or connector, its own
            // included.
            bool crossed = false;
            for (const auto& piece : ps)
                for (size_t k = 0; k + 1 < piece.size() && !crossed; ++k)
                    for (size_t j = 0; j < shapes.size(); ++j)
                        if (segment_in_core(shapes[j], boxes[j], piece[k], piece[k + 1])) {
                            fail("wire " + where(n) + " runs through state " + name_of(shapes[j]));
                            crossed = true;
                            break;
                        }
            // The label anchor lies outside every state.
            for (int k = 0; k < n->wires->count; ++k) {
                const WirePoint& q = n->wires->points[k];
                if ((q.flags & kLabel) == 0)
                    continue;
                for (const Comp* c : all)
                    if (in_core(c, {static_cast<double>(q.x), static_cast<double>(q.y)}))
                        fail("label of " + where(n) + " on state " + name_of(c));
            }
            // The arrow head: its tip on the target, pointing from its barbs into it.
            std::vector<P> head;
            for (int k = 0; k < n->wires->count; ++k)
                if ((n->wires->points[k].flags & kFill) != 0)
                    head.push_back({static_cast<double>(n->wires->points[k].x),
                                    static_cast<double>(n->wires->points[k].y)});
            if (head.size() != 3 && head.size() != 4) {
                fail("arrow head of " + std::to_string(head.size()) + " points: " + where(n));
                continue;
            }
            const P tip = head.size() == 3 ? head[1] : head[0];
            // Barb, tip, barb; or tip, barb, barb, tip for a head on a straight leg.
            const P b0 = head.size() == 3 ? head[0] : head[1], b1 = head[2];
            const P back{(b0.x + b1.x) / 2, (b0.y + b1.y) / 2};
            const P dir{tip.x - back.x, tip.y - back.y};
            if (same) {
                // In the middle of the arc, along the column towards the target.
                const P along{static_cast<double>(dst->x - src->x), static_cast<double>(dst->y - src->y)};
                if (dir.x * along.x + dir.y * along.y <= 0)
                    fail("arrow of " + where(n) + " points back");
            } else if (!loop) {
                const P into{dst->x - tip.x, dst->y - tip.y};
                if (!in_box(dst, tip, kTol))
                    fail("arrow tip off the target: " + where(n));
                else if (dir.x * into.x + dir.y * into.y <= 0)
                    fail("arrow of " + where(n) + " points away from its target");
                if (in_core(dst, back))
                    fail("arrow barbs inside the target: " + where(n));
            }
        }
        // A click on the middle of a state answers the state.
        for (const Comp* c : all) {
            const std::string r = run("pick * " + at(c->x, c->y));
            if (r != "ok: state " + name_of(c))
                fail("pick at the middle of " + name_of(c) + " gave \"" + r + "\"");
        }
        if (reported > 12)
            ADD_FAILURE() << label << ": " << reported - 12 << " more";
    }
};

// Hand-made cases that put states of neighbouring levels straight above each other
// (a chain), two opposite connections between them (pairs), a state with a long
// connection past others, loops and connections within one level.
const std::vector<std::pair<const char*, std::vector<std::string>>>& hand_machines()
{
    static const std::vector<std::pair<const char*, std::vector<std::string>>> m = {
        {"chain",
         {"load state A -start", "load state B", "load state C", "load connection A B -attr @cond go",
          "load connection B C -attr @cond on"}},
        {"pairs",
         {"load state A -start", "load state B", "load state C", "load connection A B -attr @cond ab",
          "load connection B A -attr @cond ba", "load connection B C", "load connection C B"}},
        {"long",
         {"load state A -start", "load state B", "load state C", "load state D", "load connection A B",
          "load connection B C", "load connection C D", "load connection A D", "load connection D A"}},
        {"fan",
         {"load state R -start", "load state X", "load state Y", "load state Z", "load connection R X",
          "load connection R Y", "load connection R Z", "load connection X Y", "load connection Y Z",
          "load connection Z Z", "load connection Z R"}},
    };
    return m;
}

TEST_F(WireGeometry, HandMadeMachinesInBothViews)
{
    for (const auto& [label, loads] : hand_machines())
        for (int lr = 0; lr <= 1; ++lr) {
            SCOPED_TRACE(std::string(label) + " lrview " + std::to_string(lr));
            show(lr, loads);
            check(lr, label);
        }
}

TEST_F(WireGeometry, GeneratedMachinesInBothViews)
{
    for (int n : {20, 60, 200}) {
        std::vector<std::string> loads = random_machine(n, 29u + static_cast<uint32_t>(n));
        for (int lr = 0; lr <= 1; ++lr) {
            const std::string label = std::to_string(n) + " states lrview " + std::to_string(lr);
            SCOPED_TRACE(label);
            show(lr, loads);
            check(lr, label);
        }
    }
}

// Split machines: wires that end at page connectors meet the connector's arrow, and
// long curves across a page of many columns keep off the states, on every page.
TEST_F(WireGeometry, SplitMachinesOnEveryPage)
{
#if defined(__SANITIZE_ADDRESS__)
    // Under the sanitizers every third page of the largest machine, for time.
    constexpr int kStride = 3;
#else
    constexpr int kStride = 1;
#endif
    for (int n : {200, 2000}) {
        std::vector<std::string> loads = random_machine(n, 29u + static_cast<uint32_t>(n));
        for (int lr = 0; lr <= 1; ++lr) {
            show(lr, loads, true);
            const int pages = ModulePageCount(module());
            ASSERT_GT(pages, 1);
            for (int pg = 1; pg <= pages; pg += n > 200 ? kStride : 1) {
                const std::string label = std::to_string(n) + " states lrview " + std::to_string(lr) +
                                          " page " + std::to_string(pg);
                SCOPED_TRACE(label);
                ASSERT_EQ(run("show " + std::to_string(pg)), "ok: ");
                check(lr, label);
            }
        }
    }
}

// Crossings of the drawn wires of different connections, outside every state.
int crossings(const Page* page, const std::vector<const Comp*>& states)
{
    std::vector<std::pair<const Net*, std::pair<P, P>>> segs;
    List nets = page->netList;
    for (int i = 0; i < ListCount(nets); ++i) {
        const Net* w = ListNet(nets, i);
        if (w->wires != nullptr)
            for (const auto& piece : pieces(w->wires))
                for (size_t k = 0; k + 1 < piece.size(); ++k)
                    segs.push_back({w, {piece[k], piece[k + 1]}});
    }
    int count = 0;
    for (size_t i = 0; i < segs.size(); ++i)
        for (size_t j = i + 1; j < segs.size(); ++j) {
            if (segs[i].first == segs[j].first)
                continue;
            const P a = segs[i].second.first, b = segs[i].second.second;
            const P c = segs[j].second.first, d = segs[j].second.second;
            const double r = (b.x - a.x) * (d.y - c.y) - (b.y - a.y) * (d.x - c.x);
            if (std::fabs(r) < 1e-9)
                continue;
            const double t = ((c.x - a.x) * (d.y - c.y) - (c.y - a.y) * (d.x - c.x)) / r;
            const double u = ((c.x - a.x) * (b.y - a.y) - (c.y - a.y) * (b.x - a.x)) / r;
            if (t <= 0 || t >= 1 || u <= 0 || u >= 1)
                continue;
            const P at{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            if (std::none_of(states.begin(), states.end(),
                             [&](const Comp* s) { return in_box(s, at, kTol); }))
                ++count;
        }
    return count;
}

// A chain with every state also connected to the one after next: the skipping wires
// all run on one side of the chain, so that no two connections cross.
TEST_F(WireGeometry, SkipsOverAChainDoNotCross)
{
    std::vector<std::string> loads;
    const int n = 8;
    for (int i = 0; i < n; ++i)
        loads.push_back("load state S" + std::to_string(i) + (i == 0 ? " -start" : ""));
    for (int i = 0; i + 1 < n; ++i)
        loads.push_back("load connection S" + std::to_string(i) + " S" + std::to_string(i + 1));
    for (int i = 0; i + 2 < n; ++i)
        loads.push_back("load connection S" + std::to_string(i) + " S" + std::to_string(i + 2));
    for (int lr = 0; lr <= 1; ++lr) {
        SCOPED_TRACE("lrview " + std::to_string(lr));
        show(lr, loads);
        check(lr, "skips");
        EXPECT_EQ(crossings(page()->page, states()), 0);
    }
}

// Small machines that can be drawn without a crossing, where the order of the states
// and feedthroughs in the columns decides it: a long connection that must pass a
// column on the right side of a state, and two long backward connections that must
// not swap sides on the way.
TEST_F(WireGeometry, SmallMachinesWithoutAvoidableCrossings)
{
    const std::vector<std::pair<const char*, std::vector<std::pair<int, int>>>> machines = {
        {"long past a column",
         {{0, 1}, {0, 2}, {1, 4}, {1, 5}, {2, 3}, {2, 6}, {3, 1}, {3, 4}, {3, 7}, {4, 5}}},
        {"two back", {{0, 1}, {0, 2}, {0, 5}, {2, 3}, {3, 4}, {4, 0}, {4, 6}, {6, 2}, {6, 3}}},
    };
    for (const auto& [label, edges] : machines) {
        // States in the order the connections first name them.
        std::vector<std::string> loads;
        std::vector<int> seen;
        for (const auto& [from, to] : edges)
            for (int s : {from, to})
                if (std::find(seen.begin(), seen.end(), s) == seen.end()) {
                    seen.push_back(s);
                    loads.push_back("load state S" + std::to_string(s) + (s == 0 ? " -start" : ""));
                }
        for (const auto& [from, to] : edges)
            loads.push_back("load connection S" + std::to_string(from) + " S" + std::to_string(to));
        for (int lr = 0; lr <= 1; ++lr) {
            SCOPED_TRACE(std::string(label) + " lrview " + std::to_string(lr));
            show(lr, loads);
            check(lr, label);
            EXPECT_EQ(crossings(page()->page, states()), 0);
        }
    }
}

}  // namespace
}  // namespace viewtest
