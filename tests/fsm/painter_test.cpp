// The painter's scaling, pens and point-array drawing against a recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "fsm/fsm_painter.h"
#include "fsm/fsm_props.h"
#include "record_device.h"

namespace {

using V = std::vector<std::string>;
constexpr double pi = std::numbers::pi;

// Fields without an argument stay zero, so a point made without flags is in the plain pen class
// and is not part of a filled region.
WirePoint wp(int type, int32_t x, int32_t y, uint32_t flags = 0)
{
    WirePoint p{};
    p.type = static_cast<uint8_t>(type);
    p.flags = flags;
    p.x = x;
    p.y = y;
    return p;
}

// Draws through a PathContext into a RecordDevice and compares the recorded strings. Most expected
// lists start with a pen call, because DrawPath sets the pen even when every run is then clipped
// away.
struct PainterFixture : ::testing::Test {
    RecordDevice rec;
    PropertyBlock settings{};
    Painter painter;
    PathContext pc{};
    // 0x8000 is 32768, the value seen in the expected pen calls.
    FsmColor grey{0x8000, 0x8000, 0x8000, 0};
    void SetUp() override
    {
        initProperties(&settings);
        painter.zoom = 1.0f;
        // The two zeros are the offsets ox and oy, added to the points when they are drawn; some
        // tests set them to tell offset from unoffset output.
        pc = {&painter, rec.device(), &settings, 0, 0};
        SetViewClip(0, 1000, 0, 1000);
        SetWindowRect(0, 1000, 0, 1000);
    }
};

TEST(PainterScale, RoundsHalfAwayFromZero)
{
    const struct {
        float zoom;
        // view is v times the zoom and back is v divided by it. At 0.5, 3 gives 1.5, rounded to 2,
        // and 6 the other way. At 0.8f, 10 comes back as 12 and not 13, because 0.8f is stored
        // slightly above 0.8 and the exact quotient lies just under 12.5.
        int32_t v, view, back;
    } cases[] = {
        {0.5f, 3, 2, 6},      {0.5f, -3, -2, -6}, {0.5f, 0, 0, 0},     {0.8f, 10, 8, 12},
        {0.8f, -10, -8, -12}, {0.25f, 2, 1, 8},   {0.25f, -2, -1, -8}, {1.0f, 7, 7, 7},
    };
    for (const auto& c : cases) {
        Painter p;
        p.zoom = c.zoom;
        EXPECT_EQ(ScaleToView(&p, c.v), c.view) << c.zoom << " " << c.v;
        EXPECT_EQ(ViewScaleX(&p, c.v), c.back) << c.zoom << " " << c.v;
        EXPECT_EQ(ViewScaleY(&p, c.v), c.back);
    }
    // A new painter starts at 0.8 and not at 1, which is why the tests set the zoom before
    // comparing coordinates.
    EXPECT_FLOAT_EQ(Painter{}.zoom, 0.8f);
}

TEST(PainterPens, ShiftColorClampsAndSpreadsTheExcess)
{
    const struct {
        FsmColor in;
        int amount;
        // Black stays black for a shift either way. Otherwise the amount is added to each channel
        // and what is cut off at a limit can pass to a later one: 60000 + 9362 is 3827 too much,
        // green stays at 100 + 9362 = 9462, and blue gets half the excess, 9462 + 1913 = 11375.
        FsmColor out;
    } cases[] = {
        {{0, 0, 0, 0}, 9362, {0, 0, 0, 0}},
        {{0, 0, 0, 0}, -21845, {0, 0, 0, 0}},
        {{65535, 65535, 0, 0}, 9362, {65535, 65535, 18724, 0}},
        {{0x8000, 0x4000, 0x2000, 0},
         -9362,
         {23406, 7022, 0, 0}},  // blue short by 1170, no one in range after 2
        {{1000, 50000, 0, 0},
         -9362,
         {0, 40638, 0, 0}},  // red short by 8362, two in range: blue gets -4181 -> 0
        {{60000, 100, 100, 0}, 9362, {65535, 9462, 11375, 0}},  // two in range: blue takes 3827 / 2
    };
    for (const auto& c : cases) {
        const FsmColor r = ShiftColor(c.in, c.amount);
        EXPECT_EQ(r.red, c.out.red) << c.in.red << "," << c.in.green << "," << c.in.blue;
        EXPECT_EQ(r.green, c.out.green) << c.in.red << "," << c.in.green << "," << c.in.blue;
        EXPECT_EQ(r.blue, c.out.blue) << c.in.red << "," << c.in.green << "," << c.in.blue;
    }
}

TEST(PainterPens, WidthsFollowTheZoom)
{
    const struct {
        float zoom;
        // The halo is one wider than the line in each row. A line never gets thinner than 1 here,
        // whether the width is 0 or the zoom 0.1.
        int w, line, halo;
    } cases[] = {
        {1.0f, 1, 1, 2}, {1.0f, 0, 1, 2}, {1.0f, 3, 3, 4}, {0.1f, 1, 1, 2}, {4.0f, 1, 2, 3}, {4.0f, 3, 7, 8},
    };
    for (const auto& c : cases) {
        Painter p;
        p.zoom = c.zoom;
        EXPECT_EQ(LineWidth(&p, c.w), c.line) << c.zoom << " " << c.w;
        EXPECT_EQ(HaloWidth(&p, c.w), c.halo) << c.zoom << " " << c.w;
    }
    const struct {
        float zoom;
        int r;
    } dots[] = {{0.19f, 0}, {0.2f, 1}, {1.0f, 2}, {2.0f, 3}};
    for (const auto& c : dots) {
        Painter p;
        p.zoom = c.zoom;
        EXPECT_EQ(DotRadius(&p), c.r) << c.zoom;
    }
}

TEST_F(PainterFixture, ResolvePenOrder)
{
    DrawStyle s;
    FsmColor c;
    int w;
    ResolvePen(&settings, s, grey, 1, &c, &w);
    EXPECT_EQ(c.red, grey.red);
    EXPECT_EQ(w, 1);
    // Highlight numbers outside 1..20 fall through to grey mode.
    s.colorNo = 21;
    s.flags = style_Grey;
    settings.greyColor = {1, 2, 3, 0};
    ResolvePen(&settings, s, grey, 1, &c, &w);
    EXPECT_EQ(c.blue, 3);
    const struct {
        int16_t extra;
        int width;
    } widths[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
    for (const auto& x : widths) {
        // The grey flag is still set from above, so these rows also show that a valid highlight
        // number wins over grey mode. Number 20 is the last valid one and reads
        // objecthighlight[19].
        s.colorNo = 20;
        s.extraWidth = x.extra;
        ResolvePen(&settings, s, grey, 1, &c, &w);
        // An extra width of 0 or 1 leaves the base width of 1; 2 and 3 give exactly that width.
        EXPECT_EQ(w, x.width) << x.extra;
        EXPECT_EQ(c.red, settings.objecthighlight[19].red);
    }
    // Colour number 20 is still set, so the select flag ranks above a highlight number. It reads
    // index 9 directly, without the shift by one that the numbers have.
    s.flags |= style_Select9;
    ResolvePen(&settings, s, grey, 1, &c, &w);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(c.green, settings.objecthighlight[9].green);
}

TEST_F(PainterFixture, ApplyHighlightSelectsByColourOrRaised)
{
    DrawStyle s;
    s.extra = 7;
    settings.selectbycolor9 = 1;
    // Colour 0 means a plain selection: the setting decides between the select-by-colour flag,
    // which also clears extra, and the raised look. A nonzero colour is stored with its width and
    // sets no flag.
    ApplyHighlight(&s, 0, 5, &settings);
    EXPECT_EQ(s.flags, style_Select9);
    EXPECT_EQ(s.extra, 0);
    settings.selectbycolor9 = 0;
    DrawStyle r;
    ApplyHighlight(&r, 0, 0, &settings);
    EXPECT_EQ(r.flags, style_Raised);
    DrawStyle h;
    ApplyHighlight(&h, 4, 3, &settings);
    EXPECT_EQ(h.colorNo, 4);
    EXPECT_EQ(h.extraWidth, 3);
    EXPECT_EQ(h.flags, 0);
}

TEST_F(PainterFixture, RaisedSelectionDrawsThreePassesWithOffsets)
{
    const WirePoint line[] = {wp(wp_BegWire, 10, 10), wp(wp_EndWire, 20, 10)};
    DrawStyle s;
    s.flags = style_Raised;
    DrawPath(pc, line, 2, grey, 1, s, 0, false);
    // Two wider passes lie under the normal one: a darker line, 32768 - 9362 = 23406, shifted by
    // 1,1, then a lighter one, 32768 + 9362 = 42130, in place. Both use the halo width 2. The pen
    // of width 1 comes last so that the line itself ends up on top.
    EXPECT_EQ(rec.take(), (V{"pen 2 23406/23406/23406 0", "line 11,11 21,11", "pen 2 42130/42130/42130 0",
                             "line 10,10 20,10", "pen 1 32768/32768/32768 0", "line 10,10 20,10"}));
    // Selected by colour: one pass two widths thicker in objecthighlight9.
    settings.selectbycolor9 = 1;
    DrawStyle c;
    ApplyHighlight(&c, 0, 0, &settings);
    DrawPath(pc, line, 2, grey, 1, c, 0, false);
    const V calls = rec.take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "pen 3 " + RecordDevice::c(&settings.objecthighlight[9]) + " 0");
    // A dash of -1 keeps the pen of the previous pass.
    DrawPath(pc, line, 2, grey, 1, DrawStyle{}, -1, false);
    EXPECT_EQ(rec.take(), (V{"line 10,10 20,10"}));
}

TEST_F(PainterFixture, LongCollinearRunsAreSplitAndReduced)
{
    // Fifty points in a row make 49 segments, drawn as pieces of 9, 20 and 20. Each piece starts
    // at the point where the previous one ended, so the wire has no gaps, and the points inside a
    // piece drop out because they lie on a straight line.
    std::vector<WirePoint> pts;
    for (int i = 0; i < 50; ++i)
        pts.push_back(wp(i == 0 ? wp_BegWire : (i == 49 ? wp_EndWire : wp_Corner), i * 10, 5));
    DrawPath(pc, pts.data(), 50, grey, 1, DrawStyle{}, 0, false);
    EXPECT_EQ(rec.take(),
              (V{"pen 1 32768/32768/32768 0", "line 0,5 90,5", "line 90,5 290,5", "line 290,5 490,5"}));
    // Repeated and straight-through points go; a real corner stays.
    const WirePoint bend[] = {wp(wp_BegWire, 0, 0), wp(wp_Corner, 0, 0),   wp(wp_Corner, 0, 5),
                              wp(wp_Corner, 0, 10), wp(wp_Corner, 10, 10), wp(wp_Corner, 10, 10),
                              wp(wp_EndWire, 0, 10)};
    DrawPath(pc, bend, 7, grey, 1, DrawStyle{}, 0, false);
    // The last three points lie on one line too, but the wire turns back at 10,10. Only points
    // passed straight through may go, so that one stays.
    EXPECT_EQ(rec.take(), (V{"pen 1 32768/32768/32768 0", "poly 0,0 0,10 10,10 0,10"}));
}

TEST_F(PainterFixture, RunsOutsideTheClipAreSkipped)
{
    SetViewClip(0, 100, 0, 100);
    // All of this run lies to the right of x = 100. Only the pen is recorded.
    const WirePoint right[] = {wp(wp_BegWire, 150, 10), wp(wp_Corner, 150, 50), wp(wp_EndWire, 200, 50)};
    DrawPath(pc, right, 3, grey, 1, DrawStyle{}, 0, false);
    EXPECT_EQ(rec.take(), (V{"pen 1 32768/32768/32768 0"}));
    const WirePoint crossing[] = {wp(wp_BegWire, 150, 10), wp(wp_Corner, 150, 50), wp(wp_EndWire, 50, 50)};
    DrawPath(pc, crossing, 3, grey, 1, DrawStyle{}, 0, false);
    // A run is kept or dropped whole: only its last segment reaches the clip, yet the points
    // outside are sent to the device uncut.
    EXPECT_EQ(rec.take(), (V{"pen 1 32768/32768/32768 0", "poly 150,10 150,50 50,50"}));
    // The window flag tests against the window rectangle instead.
    SetWindowRect(300, 400, 0, 100);
    // The last argument picks the rectangle. The view clip still reaches this run, so the empty
    // result can only come from the window rectangle at x 300 to 400.
    DrawPath(pc, crossing, 3, grey, 1, DrawStyle{}, 0, true);
    EXPECT_EQ(rec.take(), (V{"pen 1 32768/32768/32768 0"}));
    // Touching the edge counts as inside.
    const WirePoint touch[] = {wp(wp_BegWire, 100, 10), wp(wp_EndWire, 120, 10)};
    DrawPath(pc, touch, 2, grey, 1, DrawStyle{}, 0, false);
    EXPECT_EQ(rec.take(), (V{"pen 1 32768/32768/32768 0", "line 100,10 120,10"}));
}

// A long wire that wanders in and out of a small clip: the pieces drawn are exactly
// those of the unclipped drawing that have a segment reaching into the clip, in the
// same order, whichever side of the clip the others lie on.
TEST_F(PainterFixture, LongRunsKeepEveryPieceThatReachesTheClip)
{
    std::vector<WirePoint> pts;
    const int count = 403;
    for (int i = 0; i < count; ++i) {
        const int type = i == 0 ? wp_BegWire : (i == count - 1 ? wp_EndWire : wp_Corner);
        // A staircase across x, with excursions above, below and left of the clip.
        const int32_t x = (i % 97 < 40) ? -200 + i * 7 : 100 + (i % 5) * 3;
        const int32_t y = (i % 2 == 0) ? (i % 31) * 40 - 300 : (i % 13) * 25;
        pts.push_back(wp(type, x, y));
    }
    for (const float zoom : {1.0f, 0.37f, 2.5f}) {
        painter.zoom = zoom;
        // A clip far larger than the wire gives the full list of pieces, from which the expected
        // calls are filtered.
        SetViewClip(-100000, 100000, -100000, 100000);
        DrawPath(pc, pts.data(), count, grey, 1, DrawStyle{}, 0, false);
        const V all = rec.take();
        ASSERT_GT(all.size(), 20u);
        // In view coordinates, after zooming, so it can be compared directly with the points in
        // the recorded calls.
        const ClipRect small{90, 40, 160, 120};
        V expected;
        for (const std::string& call : all) {
            // Recovers the points from a call's text. Tokens without a comma, such as the numbers
            // of a pen call, are skipped.
            std::vector<std::pair<int, int>> xy;
            std::istringstream in(call.substr(call.find(' ') + 1));
            for (std::string t; in >> t;) {
                const size_t comma = t.find(',');
                if (comma != std::string::npos)
                    xy.emplace_back(std::stoi(t.substr(0, comma)), std::stoi(t.substr(comma + 1)));
            }
            // Pen calls are always expected, since the pen is set before any piece is tested
            // against the clip.
            bool reaches = call.rfind("pen", 0) == 0;
            // One segment not outside the clip is enough to keep the whole piece; a piece is never
            // shortened to the part that is visible.
            for (size_t k = 1; k < xy.size() && !reaches; ++k)
                reaches = !ClipOutside(small, xy[k - 1].first, xy[k - 1].second, xy[k].first, xy[k].second);
            if (reaches)
                expected.push_back(call);
        }
        // Guards the comparison: if the small clip removed nothing, the check below would prove
        // nothing about clipping.
        ASSERT_LT(expected.size(), all.size());
        SetViewClip(small.x0, small.x1, small.y0, small.y1);
        DrawPath(pc, pts.data(), count, grey, 1, DrawStyle{}, 0, false);
        EXPECT_EQ(rec.take(), expected) << "zoom " << zoom;
    }
}

// The drawing index of a wire issues exactly the calls DrawPath does, for every clip
// and zoom and with the raised passes: runs of every length, pen class changes, arcs,
// a full circle, dots, points of no known type and a long spline that leaves and
// re-enters the clip.
TEST_F(PainterFixture, IndexedPathDrawsWhatThePointWalkDraws)
{
    std::vector<WirePoint> pts;
    pts.push_back(wp(wp_BegPin, 0, 0));
    // One long run whose flags change to 0x4 after the thirtieth step, so the pen class changes in
    // the middle of it and not at a run's end.
    for (int i = 1; i < 60; ++i)
        pts.push_back(wp(wp_None, i * 9, (i * i * 7) % 230 - 60, i > 30 ? 0x4 : 0));
    pts.push_back(wp(wp_EndWire, 560, 40, 0x4));
    pts.push_back(wp(wp_BegWire, 560, 40));
    pts.push_back(wp(wp_Corner, 600, 40, 0x8));
    pts.push_back(wp(wp_Corner, 600, 90, 0x8));
    pts.push_back(wp(wp_MidArc, 640, 120));
    pts.push_back(wp(wp_EndWire, 680, 90));
    pts.push_back(wp(wp_Dot, 300, 300));
    pts.push_back(wp(wp_BegWire, 100, 400));
    // Start and end are the same point with a different middle one, which makes a full circle
    // instead of an arc.
    pts.push_back(wp(wp_MidArc, 120, 400));
    pts.push_back(wp(wp_EndWire, 100, 400));
    pts.push_back(wp(wp_RipL, 10, 10));
    pts.push_back(wp(wp_BegT, 700, -50));
    for (int i = 1; i <= 45; ++i)
        pts.push_back(wp(i % 4 == 0 ? wp_MidT : wp_NoCorner, 700 - i * 15, -50 + i * 12));
    pts.push_back(wp(wp_EndT, 0, 500, 0x10));
    WireArray* w = WireArrayAlloc(static_cast<int>(pts.size()));
    std::copy(pts.begin(), pts.end(), w->points);
    // The index describes this array only. PathIndexFits must accept the pair before the index is
    // used, and the array must not change while it is.
    PathIndex* index = PathIndexBuild(w);
    ASSERT_TRUE(PathIndexFits(index, w));
    int anchors = 0;
    const int32_t* at = PathIndexLabelAnchors(index, &anchors);
    ASSERT_EQ(anchors, 1);
    // The single label anchor is the index of the last point, the only one here that carries 0x10.
    EXPECT_EQ(at[0], w->count - 1);

    // Corners are in the order x0, y0, x1, y1, while SetViewClip takes both x values first. At
    // zoom 1 the rectangles cover everything, parts of the wire, the arc, the dot and the circle,
    // and one of them touches nothing.
    const ClipRect clips[] = {{-5000, -5000, 5000, 5000}, {50, 0, 120, 60},         {590, 30, 700, 130},
                              {280, 280, 320, 320},       {-300, -300, -200, -200}, {0, 390, 130, 410},
                              {200, 100, 260, 240}};
    DrawStyle raised;
    raised.flags = style_Raised;
    // Four zooms, seven clips and two styles. Zoom 0.05 is low enough for the dot's radius to be
    // 0, so both ways of drawing must leave it out.
    for (const float zoom : {1.0f, 0.37f, 2.5f, 0.05f})
        for (const ClipRect& c : clips)
            for (const DrawStyle& style : {DrawStyle{}, raised}) {
                painter.zoom = zoom;
                pc.ox = 13;
                pc.oy = -7;
                SetViewClip(c.x0, c.x1, c.y0, c.y1);
                // The walk over the points is the reference. The indexed drawing must repeat its
                // calls exactly, in number and order, pens included.
                DrawPath(pc, w->points, w->count, grey, 1, style, 0, false);
                const V walked = rec.take();
                DrawPathIndexed(pc, index, w, grey, 1, style, 0, false);
                EXPECT_EQ(rec.take(), walked) << "zoom " << zoom << " clip " << c.x0 << "," << c.y0;
            }

    // An index of another array, or of this one after its end point moved, is not
    // used: the points are walked.
    SetViewClip(-5000, 5000, -5000, 5000);
    painter.zoom = 1;
    DrawPath(pc, w->points, w->count, grey, 1, DrawStyle{}, 0, false);
    const V before = rec.take();
    w->points[w->count - 1].x += 40;
    EXPECT_FALSE(PathIndexFits(index, w));
    DrawPath(pc, w->points, w->count, grey, 1, DrawStyle{}, 0, false);
    const V moved = rec.take();
    // Makes sure the moved point changes the drawing; otherwise output from the stale index could
    // not be told from the right one.
    ASSERT_NE(moved, before);
    DrawPathIndexed(pc, index, w, grey, 1, DrawStyle{}, 0, false);
    EXPECT_EQ(rec.take(), moved);
    // No index at all is allowed too and falls back to walking the points.
    DrawPathIndexed(pc, nullptr, w, grey, 1, DrawStyle{}, 0, false);
    EXPECT_EQ(rec.take(), moved);
    PathIndexFree(index);
    WireArrayFree(w);
    EXPECT_EQ(PathIndexBuild(nullptr), nullptr);
}

TEST_F(PainterFixture, PenClassChangeSplitsTheRun)
{
    const WirePoint pts[] = {wp(wp_BegWire, 0, 0), wp(wp_Corner, 10, 0), wp(wp_Corner, 10, 10, 0x4),
                             wp(wp_EndWire, 20, 10, 0x4)};
    DrawPath(pc, pts, 4, grey, 1, DrawStyle{}, 0, false);
    // The segment leading to the first 0x4 point still belongs to the old run, and the new run
    // starts from that same point, so the two join at 10,10. The pen is set again for the new run
    // even though its values are the same.
    EXPECT_EQ(rec.take(), (V{"pen 1 32768/32768/32768 0", "poly 0,0 10,0 10,10", "pen 1 32768/32768/32768 0",
                             "line 10,10 20,10"}));
}

TEST(PainterArcs, CircleThroughExamples)
{
    double cx, cy, d, s, e;
    // The results are the centre, the diameter, the start angle and the extent. Here the arc
    // starts at -pi, the third point, and runs by -pi through 0,10 back to the first point: the
    // ends are swapped where needed to make the extent negative.
    ASSERT_TRUE(CircleThrough(10, 0, 0, 10, -10, 0, &cx, &cy, &d, &s, &e));
    EXPECT_NEAR(cx, 0, 1e-9);
    EXPECT_NEAR(cy, 0, 1e-9);
    EXPECT_NEAR(d, 20, 1e-9);
    EXPECT_NEAR(s, -pi, 1e-9);
    EXPECT_NEAR(e, -pi, 1e-9);
    // 7.071 is a rounded coordinate, so the tolerance is 1e-3 here instead of 1e-9.
    ASSERT_TRUE(CircleThrough(10, 0, 7.071, 7.071, 0, 10, &cx, &cy, &d, &s, &e));
    EXPECT_NEAR(cx, 0, 1e-3);
    EXPECT_NEAR(cy, 0, 1e-3);
    EXPECT_NEAR(d, 20, 1e-3);
    EXPECT_NEAR(s, pi / 2, 1e-3);
    EXPECT_NEAR(e, -pi / 2, 1e-3);
    // Three points on one line have no circle, and the function reports that by returning false.
    EXPECT_FALSE(CircleThrough(0, 0, 5, 5, 10, 10, &cx, &cy, &d, &s, &e));
    // Back to the start: the full circle, start and extent as they are.
    ASSERT_TRUE(CircleThrough(0, 0, 20, 0, 0, 0, &cx, &cy, &d, &s, &e));
    EXPECT_NEAR(cx, 10, 1e-9);
    EXPECT_NEAR(d, 20, 1e-9);
    EXPECT_NEAR(s, 0, 1e-9);
    EXPECT_NEAR(e, 2 * pi, 1e-9);
    // The arc's points run from one end through the middle point to the other.
    const double p[3][2] = {{30, 5}, {12, 20}, {-4, 9}};
    ASSERT_TRUE(CircleThrough(p[0][0], p[0][1], p[1][0], p[1][1], p[2][0], p[2][1], &cx, &cy, &d, &s, &e));
    // The extent of an arc that is not closed lies between -2 pi and 0; only the full circle above
    // has a positive one.
    EXPECT_LE(e, 0);
    EXPECT_GE(e, -2 * pi);
    // Turns an angle into the point on the circle; d is the diameter, hence the halving.
    auto at = [&](double a) { return std::pair{cx + d / 2 * std::cos(a), cy + d / 2 * std::sin(a)}; };
    for (const auto& q : p)
        EXPECT_NEAR(std::hypot(q[0] - cx, q[1] - cy), d / 2, 1e-9);
    const auto [ex, ey] = at(s + e);
    const auto [sx, sy] = at(s);
    // Either end of the arc may be the one it starts from, so each outer point is compared with
    // both ends and the nearer one counts.
    EXPECT_NEAR(std::min(std::hypot(sx - 30, sy - 5), std::hypot(ex - 30, ey - 5)), 0, 1e-6);
    EXPECT_NEAR(std::min(std::hypot(sx + 4, sy - 9), std::hypot(ex + 4, ey - 9)), 0, 1e-6);
}

TEST_F(PainterFixture, ArcsCirclesAndShortArcs)
{
    pc.ox = 100;
    pc.oy = 100;
    const WirePoint half[] = {wp(wp_BegWire, 10, 0), wp(wp_MidArc, 0, 10), wp(wp_EndWire, -10, 0)};
    DrawPath(pc, half, 3, grey, 1, DrawStyle{}, 0, false);
    // The offset 100,100 moves only the centre; the diameter and angles are those of the unshifted
    // points.
    EXPECT_EQ(rec.take(), (V{"pen 1 32768/32768/32768 0", "arc 100.000,100.000 20.000 -3.142 -3.142"}));
    const WirePoint full[] = {wp(wp_BegWire, 0, 0), wp(wp_MidArc, 20, 0), wp(wp_EndWire, 0, 0)};
    DrawPath(pc, full, 3, grey, 1, DrawStyle{}, 0, false);
    // A closed arc goes out as its own circle call, with the centre 10 + 100,100 and the diameter
    // 20.
    EXPECT_EQ(rec.take(), (V{"pen 1 32768/32768/32768 0", "circle 110,100 20"}));
    // Too short for an arc, the three points are joined by two straight lines instead.
    const WirePoint small[] = {wp(wp_BegWire, 0, 0), wp(wp_MidArc, 2, 1), wp(wp_EndWire, 4, 0)};
    DrawPath(pc, small, 3, grey, 1, DrawStyle{}, 0, false);
    EXPECT_EQ(rec.take(), (V{"pen 1 32768/32768/32768 0", "line 100,100 102,101", "line 102,101 104,100"}));
    // A shaded copy needs twice the length before it becomes an arc.
    const WirePoint mid[] = {wp(wp_BegWire, 0, 0), wp(wp_MidArc, 4, 2), wp(wp_EndWire, 8, 0)};
    DrawStyle shade;
    shade.shade = 1;
    DrawPath(pc, mid, 3, grey, 1, shade, 0, false);
    // Three calls are the pen and two lines. Without the shade, the same points give two calls,
    // the pen and one arc.
    EXPECT_EQ(rec.take().size(), 3u);
    DrawPath(pc, mid, 3, grey, 1, DrawStyle{}, 0, false);
    EXPECT_EQ(rec.take().size(), 2u);
}

TEST_F(PainterFixture, DotsNeedARadiusAndTheClip)
{
    const WirePoint d[] = {wp(wp_Dot, 50, 50)};
    DrawPath(pc, d, 1, grey, 1, DrawStyle{}, 0, false);
    EXPECT_EQ(rec.take(), (V{"pen 1 32768/32768/32768 0", "dot 50,50 2"}));
    // The dot has a radius of 2, so it reaches left only to 1004 and stays beyond the clip edge at
    // 1000.
    const WirePoint far[] = {wp(wp_Dot, 1006, 50)};
    DrawPath(pc, far, 1, grey, 1, DrawStyle{}, 0, false);
    EXPECT_EQ(rec.take(), (V{"pen 1 32768/32768/32768 0"}));
    painter.zoom = 0.1f;
    DrawPath(pc, d, 1, grey, 1, DrawStyle{}, 0, false);
    EXPECT_EQ(rec.take(), (V{"pen 1 32768/32768/32768 0"}));
}

TEST_F(PainterFixture, FillShapeRegions)
{
    const FsmColor red{65535, 0, 0, 0};
    // Only points flagged 0x40 belong to the region. The unflagged 99,99 in the middle is left
    // out, and the points around it still form one polygon.
    const WirePoint arrow[] = {wp(wp_BegWire, 0, 0, 0x40), wp(wp_Corner, 10, 5, 0x40), wp(wp_Corner, 99, 99),
                               wp(wp_EndWire, 0, 10, 0x40)};
    FillShape(pc, arrow, 4, red, DrawStyle{});
    EXPECT_EQ(rec.take(), (V{"cpoly 0,0 10,5 0,10 65535/0/0"}));
    DrawStyle grey_mode;
    grey_mode.flags = style_Grey;
    // Neither grey mode nor a shaded copy fills; both calls are checked together by the empty list
    // below.
    FillShape(pc, arrow, 4, red, grey_mode);
    DrawStyle shaded;
    shaded.shade = 1;
    FillShape(pc, arrow, 4, red, shaded);
    EXPECT_TRUE(rec.take().empty());
    // A big half circle gets 20 arc points, a small one at least 2.
    const struct {
        int r;
        int minArc, maxArc;
    } arcs[] = {{100, 20, 20}, {3, 2, 3}};
    for (const auto& a : arcs) {
        const WirePoint shape[] = {wp(wp_BegWire, a.r, 0, 0x40), wp(wp_MidArc, 0, a.r, 0x40),
                                   wp(wp_Corner, -a.r, 0, 0x40), wp(wp_EndWire, a.r, 0, 0x40)};
        FillShape(pc, shape, 4, red, DrawStyle{});
        const V calls = rec.take();
        ASSERT_EQ(calls.size(), 1u) << a.r;
        // A call with n points has n + 1 spaces, one before each point and one before the colour.
        // Counting from -1 therefore gives n.
        int points = -1;  // "cpoly", the points, the colour
        for (char ch : calls[0])
            points += ch == ' ';
        const int arcPoints = points - 3;  // the run's P0, then the closing two points
        EXPECT_GE(arcPoints, a.minArc) << calls[0];
        EXPECT_LE(arcPoints, a.maxArc) << calls[0];
        // The arc starts at P0 and runs towards P2.
        EXPECT_EQ(calls[0].rfind("cpoly " + std::to_string(a.r) + ",0 " + std::to_string(a.r) + ",0", 0), 0u)
            << calls[0];
    }
    // A full circle is filled at once.
    const WirePoint circle[] = {wp(wp_BegWire, 0, 0, 0x40), wp(wp_MidArc, 20, 0, 0x40),
                                wp(wp_EndWire, 0, 0, 0x40)};
    // Closed like the circle in the drawing test, it becomes one ccircle call with centre 10,0 and
    // diameter 20 instead of a polygon.
    FillShape(pc, circle, 3, red, DrawStyle{});
    EXPECT_EQ(rec.take(), (V{"ccircle 10,0 20 65535/0/0"}));
}

TEST_F(PainterFixture, FillShapeRefusesRegionsPastTheLimit)
{
    std::vector<WirePoint> pts;
    pts.push_back(wp(wp_BegWire, 0, 0, 0x40));
    for (int i = 1; i < 520; ++i)
        pts.push_back(wp(wp_Corner, i, i % 7, 0x40));
    pts.push_back(wp(wp_EndWire, 0, 10, 0x40));
    FillShape(pc, pts.data(), static_cast<int>(pts.size()), grey, DrawStyle{});
    // 521 points are too many, and the region is left out altogether, not filled from a shortened
    // list of points.
    EXPECT_TRUE(rec.take().empty());
    // Cut back to 400 points plus a new end point, the same shape is filled with one call. The
    // limit therefore lies somewhere from 401 up to 520 points.
    pts.resize(400);
    pts.push_back(wp(wp_EndWire, 0, 10, 0x40));
    FillShape(pc, pts.data(), static_cast<int>(pts.size()), grey, DrawStyle{});
    EXPECT_EQ(rec.take().size(), 1u);
}

}  // namespace
