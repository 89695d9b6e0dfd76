// The duplicate-suppressing device against a recording device, and the text estimate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsm/fsm_device.h"

namespace {

// slots has to stay the first member: the filter hands its inner DrawDevice pointer to the
// callbacks, and R casts that address back to the whole Recorder.
struct Recorder {
    DrawDevice slots;
    std::vector<std::string> calls;
};

Recorder* R(DrawDevice* d) { return reinterpret_cast<Recorder*>(d); }
void rec(DrawDevice* d, const std::string& s) { R(d)->calls.push_back(s); }
std::string n(int v) { return std::to_string(v); }

// The lambdas capture nothing, so they convert to plain function pointers and reach the log
// through the device argument. Slots without a lambda stay null, so a test that forwards another
// operation has to add one here.
DrawDevice recording_slots()
{
    DrawDevice s{};
    s.beginPage = [](DrawDevice* d, int32_t x, int32_t y, int r) {
        rec(d, "page " + n(x) + " " + n(y) + " " + n(r));
    };
    // Of the colour, the red component alone is logged, which is enough to tell black (0) from red
    // (65535).
    s.setLineStyle = [](DrawDevice* d, int32_t w, const FsmColor* c, int dash) {
        rec(d, "style " + n(w) + " " + n(c->red) + " " + n(dash));
    };
    s.setTextStyle = [](DrawDevice* d, float, const FsmColor* c) { rec(d, "text-style " + n(c->red)); };
    s.line = [](DrawDevice* d, int32_t a, int32_t b, int32_t c, int32_t e) {
        rec(d, "line " + n(a) + " " + n(b) + " " + n(c) + " " + n(e));
    };
    s.polyline = [](DrawDevice* d, int count, const int32_t* xs, const int32_t* ys) {
        std::string t = "poly";
        for (int i = 0; i < count; ++i)
            t += " " + n(xs[i]) + "," + n(ys[i]);
        rec(d, t);
    };
    s.dot = [](DrawDevice* d, int32_t, int32_t, int32_t) { rec(d, "dot"); };
    s.filledRect = [](DrawDevice* d, int32_t, int32_t, int32_t, int32_t) { rec(d, "rect"); };
    s.colorRect = [](DrawDevice* d, int32_t, int32_t, int32_t, int32_t, const FsmColor*) {
        rec(d, "color-rect");
    };
    return s;
}

// inner is declared before f because members are initialised in that order and f is built on the
// address of inner.slots. The destructor body frees f while inner still exists.
struct FilterFixture : ::testing::Test {
    Recorder inner{recording_slots(), {}};
    DrawDevice* f = FsmDeviceFilterNew(&inner.slots);
    FsmColor black{0, 0, 0, 0};
    FsmColor red{0xffff, 0, 0, 0};
    ~FilterFixture() override { FsmDeviceFilterFree(f); }
    // Empties the log as well, so an expectation covers just the calls since the previous take.
    std::vector<std::string> take()
    {
        auto out = inner.calls;
        inner.calls.clear();
        return out;
    }
};

using V = std::vector<std::string>;

TEST_F(FilterFixture, LevelsFollowTheScale)
{
    // Both limits belong to the lower level: 0.1 still gives 0 while 0.0999 gives 1, and 0.01
    // still gives 1 while 0.005 gives 2.
    const struct {
        double scale;
        int level;
    } cases[] = {{0.5, 0}, {0.1, 0}, {0.0999, 1}, {0.05, 1}, {0.01, 1}, {0.005, 2}};
    for (const auto& c : cases) {
        FsmDeviceFilterReset(f, c.scale);
        EXPECT_EQ(FsmDeviceFilterLevel(f), c.level) << c.scale;
    }
}

TEST_F(FilterFixture, LevelZeroForwardsEveryLineAndStyleOnce)
{
    FsmDeviceFilterReset(f, 0.5);
    f->setLineStyle(f, 1, &black, 0);
    f->line(f, 0, 0, 10, 10);
    f->line(f, 0, 0, 10, 10);
    f->setLineStyle(f, 1, &black, 0);
    f->line(f, 0, 0, 10, 10);
    EXPECT_EQ(take(), (V{"style 1 0 0", "line 0 0 10 10", "line 0 0 10 10", "line 0 0 10 10"}));
}

TEST_F(FilterFixture, LevelOneDropsRepeatsPerStyle)
{
    FsmDeviceFilterReset(f, 0.05);
    f->setLineStyle(f, 1, &black, 0);
    f->line(f, 0, 0, 10, 10);
    f->line(f, 0, 0, 10, 10);
    f->line(f, 10, 10, 0, 0);  // the opposite direction is another segment
    f->setLineStyle(f, 1, &red, 0);
    f->line(f, 0, 0, 10, 10);
    f->setLineStyle(f, 1, &black, 0);
    // The segment is already known for black, so the line is dropped, yet the style still reaches
    // the inner device as the last expected entry.
    f->line(f, 0, 0, 10, 10);
    EXPECT_EQ(take(), (V{"style 1 0 0", "line 0 0 10 10", "line 10 10 0 0", "style 1 65535 0",
                         "line 0 0 10 10", "style 1 0 0"}));
    // A reset forgets the segments and sends the style again.
    FsmDeviceFilterReset(f, 0.05);
    f->line(f, 0, 0, 10, 10);
    EXPECT_EQ(take(), (V{"style 1 0 0", "line 0 0 10 10"}));
}

TEST_F(FilterFixture, TextStyleChangesTheDeviceColour)
{
    FsmDeviceFilterReset(f, 0.5);
    f->setLineStyle(f, 2, &black, 1);
    f->line(f, 0, 0, 1, 1);
    f->setTextStyle(f, 10.0f, &red);
    f->line(f, 0, 0, 1, 1);  // the inner device's colour is red now: the style goes again
    EXPECT_EQ(take(), (V{"style 2 0 1", "line 0 0 1 1", "text-style 65535", "style 2 0 1", "line 0 0 1 1"}));
}

TEST_F(FilterFixture, LevelTwoMergesLowBitsAfterTenSegments)
{
    FsmDeviceFilterReset(f, 0.005);
    f->setLineStyle(f, 1, &black, 0);
    // Eleven distinct segments, 0-50 up to 1000-1050, take this style past the point where merging
    // starts; the take below discards their records.
    for (int i = 0; i < 11; ++i)
        f->line(f, 100 * i, 0, 100 * i + 50, 0);
    take();
    // The two lines differ in the lowest bit of their coordinates, and without it both read 10 10
    // 20 20, so the second counts as a repeat. The first is forwarded with its exact coordinates,
    // not rounded ones.
    f->line(f, 10, 10, 20, 21);
    f->line(f, 11, 11, 21, 20);
    EXPECT_EQ(take(), (V{"line 10 10 20 21"}));
}

TEST_F(FilterFixture, PolylineTrimsDrawnEnds)
{
    FsmDeviceFilterReset(f, 0.05);
    f->setLineStyle(f, 1, &black, 0);
    const int32_t x2[] = {0, 10};
    const int32_t y2[] = {0, 0};
    f->polyline(f, 2, x2, y2);
    f->polyline(f, 2, x2, y2);
    f->line(f, 30, 0, 40, 0);
    const int32_t xs[] = {0, 10, 20, 30, 40};
    const int32_t ys[] = {0, 0, 0, 0, 0};
    // Lines and polylines share one memory of segments: 0-10 is known from the first polyline and
    // 30-40 from the line, so the points 0 and 40 fall away and 10, 20, 30 remain.
    f->polyline(f, 5, xs, ys);
    EXPECT_EQ(take(), (V{"style 1 0 0", "poly 0,0 10,0", "line 30 0 40 0", "poly 10,0 20,0 30,0"}));
}

TEST_F(FilterFixture, PassThroughOperationsDoNotFlush)
{
    FsmDeviceFilterReset(f, 0.05);
    f->setLineStyle(f, 1, &black, 0);
    f->beginPage(f, 1, 2, 0);
    f->colorRect(f, 0, 0, 1, 1, &red);
    f->dot(f, 0, 0, 1);
    f->filledRect(f, 0, 0, 1, 1);
    // The style was requested first but is held back until something needs it: the page and the
    // coloured rectangle pass without it, and the dot brings it out.
    EXPECT_EQ(take(), (V{"page 1 2 0", "color-rect", "style 1 0 0", "dot", "rect"}));
}

TEST(TextEstimate, AnchorsAndVertical)
{
    struct Case {
        float size;
        int length;
        uint32_t flags;
        int32_t left, right, top, bottom;
    };
    // At size 10 a character is 6 wide, so five give a width of 30 and the height is 10. The
    // vertical flag 0x80 swaps the two extents. In the last case 3 characters of 4 give 12, and
    // the odd height 7 splits into 4 above the anchor and 3 below.
    const Case cases[] = {
        {10.0f, 5, 3, 0, 30, -5, 5},           // left, middle
        {10.0f, 5, 0, 0, 30, 0, 10},           // left, top
        {10.0f, 5, 4, -15, 15, -5, 5},         // centre, middle
        {10.0f, 5, 8, -30, 0, -10, 0},         // right, bottom
        {10.0f, 5, 12, 0, 30, -10, 0},         // other codes: left, bottom
        {10.0f, 5, 0x80 | 4, -5, 5, -15, 15},  // vertical, centre
        {7.4f, 3, 3, 0, 12, -4, 3},            // width trunc(4.94) = 4, height trunc(7.9) = 7
    };
    for (const auto& c : cases) {
        int32_t l, r, t, b;
        FsmTextBoxEstimate(c.size, c.length, c.flags, &l, &r, &t, &b);
        EXPECT_EQ((std::vector<int32_t>{l, r, t, b}),
                  (std::vector<int32_t>{c.left, c.right, c.top, c.bottom}))
            << c.size << " " << c.flags;
    }
    // Five characters of 6 units give 30; a null text counts as empty.
    EXPECT_EQ(FsmTextWidthEstimate("abcde", 10.0f), 30);
    EXPECT_EQ(FsmTextWidthEstimate(nullptr, 10.0f), 0);
}

}  // namespace
