// Mouse gestures: stroke directions and their tolerance at sector borders, the stroke
// zoom factor, and the gesture machine driven through the handle's mouse entries.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fsm/fsm_bind.h"
#include "fsm/fsm_gesture.h"
#include "fsm/fsm_select.h"
#include "fsm/fsm_symbol.h"
#include "view_fixture.h"

namespace viewtest {
namespace {

// A stroke of length 100 at an angle (degrees, counter-clockwise, y up).
int dir_at(double degrees, double shift = 0)
{
    const double a = degrees * std::acos(-1.0) / 180;
    return StrokeDirection(0, 0, static_cast<int>(std::lround(100 * std::cos(a))),
                           static_cast<int>(std::lround(-100 * std::sin(a))), shift);
}

TEST(Stroke, DirectionsBySector)
{
    struct Case {
        double degrees;
        int want;
    };
    const Case cases[] = {{0, 4},    {30, 7},  {45, 7},  {60, 7},  {90, 1}, {135, 5}, {180, 3},
                          {-180, 3}, {225, 6}, {-90, 2}, {-45, 8}, {20, 4}, {-20, 4}, {70, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(dir_at(c.degrees), c.want) << c.degrees;
    // Under 5 pixels in both axes there is no direction; 5 in one axis is enough.
    EXPECT_EQ(StrokeDirection(10, 10, 14, 6, 0), 0);
    EXPECT_EQ(StrokeDirection(10, 10, 15, 10, 0), 4);
    EXPECT_EQ(StrokeDirection(10, 10, 10, 5, 0), 1);
    // The shifted sectors used near borders.
    EXPECT_EQ(dir_at(30, -0.85), 4);
    EXPECT_EQ(dir_at(30, 0.85), 7);
}

TEST(Stroke, BindingFallsBackToTheNeighbourNearABorder)
{
    FsmHandle* handle = FsmHandleNew(nullptr, nullptr, nullptr);
    BindTable* t = handle->core->bind;
    auto bind = [&](const std::string& text) { ASSERT_TRUE(FsmHandleRunText(handle, text.c_str())) << text; };
    bind("bind -delete_all");
    bind("bind stroke-e-1 -action zoom_out");
    // 30 degrees up: NE, within 19 degrees of the 22.5 border, so E answers.
    const int x1 = 87, y1 = -50;
    BindEntry* got = StrokeBinding(t, 0, 1, 0, 0, x1, y1);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->action, 8);
    // 60 degrees is too far from E.
    EXPECT_EQ(StrokeBinding(t, 0, 1, 0, 0, 50, -87), nullptr);
    bind("bind stroke-ne-1 -action zoom_in");
    EXPECT_EQ(StrokeBinding(t, 0, 1, 0, 0, x1, y1)->action, 6);
    // Another modifier or button has its own bindings.
    EXPECT_EQ(StrokeBinding(t, 1, 1, 0, 0, x1, y1), nullptr);
    EXPECT_EQ(StrokeBinding(t, 0, 2, 0, 0, x1, y1), nullptr);
    // A stroke binding without direction wins over all.
    bind("bind stroke-1 -action pan");
    EXPECT_EQ(StrokeBinding(t, 0, 1, 0, 0, x1, y1)->action, 10);
    EXPECT_EQ(StrokeBinding(t, 0, 1, 0, 0, 3, 3), nullptr);
    FsmHandleFree(handle);
}

struct Gesture : View {
    std::vector<std::string> echoes;
    static Gesture* self;
    void SetUp() override
    {
        View::SetUp();
        self = this;
        host.rubberLine = [](void*, int x0, int y0, int x1, int y1) {
            self->echoes.push_back("line " + std::to_string(x0) + " " + std::to_string(y0) + " " +
                                   std::to_string(x1) + " " + std::to_string(y1));
        };
        host.rubberRect = [](void*, int x, int y, int w, int hgt) {
            self->echoes.push_back("rect " + std::to_string(x) + " " + std::to_string(y) + " " +
                                   std::to_string(w) + " " + std::to_string(hgt));
        };
        host.infoLabel = [](void*, int show, const char* text, int, int, int right) {
            self->echoes.push_back(std::string(show ? "show " : "hide ") + text + (right ? " R" : " L"));
        };
        host.refreshWindow = [](void*) { self->echoes.push_back("refresh"); };
        host.ownSelection = [](void*) { self->echoes.push_back("ownSelection"); };
        host.panBegin = [](void*, int x, int y) {
            self->echoes.push_back("panBegin " + std::to_string(x) + " " + std::to_string(y));
        };
        host.panMove = [](void*, int x, int y) {
            self->echoes.push_back("panMove " + std::to_string(x) + " " + std::to_string(y));
        };
        host.panEnd = [](void*, int x, int y) {
            self->echoes.push_back("panEnd " + std::to_string(x) + " " + std::to_string(y));
        };
    }
    std::string window_left_edge(const char* name)
    {
        const Comp* c = state(name);
        const Painter p{page()->zoom};
        return std::to_string(ScaleToView(&p, c->x + c->symbol->bbox.left) - h->viewX) + " " +
               std::to_string(ScaleToView(&p, c->y) - h->viewY);
    }
    std::pair<int, int> window_point(const char* name)
    {
        int x = 0, y = 0;
        std::sscanf(window_left_edge(name).c_str(), "%d %d", &x, &y);
        return {x, y};
    }
    float zoom() const { return page()->zoom; }
};
Gesture* Gesture::self = nullptr;

TEST(Stroke, ZoomFactorSteps)
{
    FsmHandle* handle = FsmHandleNew(nullptr, nullptr, nullptr);
    handle->visWidth = 400;
    handle->visHeight = 300;
    struct Case {
        int dx, dy;
        float want;
    };
    const Case cases[] = {{40, 0, 0.5f},  {10, 0, 0.5f},   {80, 0, 1.0f},  {100, 0, 1.0f},
                          {400, 0, 4.0f}, {4000, 0, 4.0f}, {0, 150, 2.5f}, {120, 90, 1.5f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(StrokeZoomFactor(handle, 0, 0, c.dx, c.dy), c.want) << c.dx << "," << c.dy;
    handle->visWidth = 0;
    handle->visHeight = 0;
    EXPECT_FLOAT_EQ(StrokeZoomFactor(handle, 0, 0, 100, 100), 0.5f);
    FsmHandleFree(handle);
}

TEST_F(Gesture, ShortDragRunsClickAndSelects)
{
    machine();
    const auto [x, y] = window_point("B");
    ASSERT_TRUE(FsmHandlePress(h, 1, 0, x, y));
    ASSERT_TRUE(FsmHandleDragMotion(h, 1, 0, x + 4, y + 4));
    EXPECT_TRUE(echoes.empty());
    ASSERT_TRUE(FsmHandleRelease(h, 1, 0, x + 4, y + 4));
    EXPECT_EQ(run("selection"), "ok: {state B}");
    EXPECT_EQ(echoes, std::vector<std::string>{"ownSelection"});
    // shift-click-1 toggles.
    const auto [cx, cy] = window_point("C");
    FsmHandlePress(h, 1, 1, cx, cy);
    FsmHandleRelease(h, 1, 1, cx, cy);
    EXPECT_EQ(run("selection"), "ok: {state B} {state C}");
    FsmHandlePress(h, 1, 1, cx, cy);
    FsmHandleRelease(h, 1, 1, cx, cy);
    EXPECT_EQ(run("selection"), "ok: {state B}");
    // A click on empty space empties the selection.
    FsmHandlePress(h, 1, 0, 2000, 2000);
    FsmHandleRelease(h, 1, 0, 2000, 2000);
    EXPECT_EQ(run("selection_len"), "ok: 0");
}

TEST_F(Gesture, StrokeUpRightZoomsOutWithALineEcho)
{
    machine();
    const float before = zoom();
    FsmHandlePress(h, 1, 0, 100, 200);
    FsmHandleDragMotion(h, 1, 0, 130, 170);
    // A line echo and the label with the factor of a 30-pixel stroke in a 400 x 300 view.
    ASSERT_EQ(echoes.size(), 2u);
    EXPECT_EQ(echoes[0], "line 100 200 130 170");
    EXPECT_EQ(echoes[1], "show zoom -0.5 R");
    FsmHandleDragMotion(h, 1, 0, 260, 40);
    // The old echo is drawn again (erased), then the new one.
    ASSERT_EQ(echoes.size(), 6u);
    EXPECT_EQ(echoes[2], "line 100 200 130 170");
    EXPECT_EQ(echoes[3], "hide zoom -0.5 R");
    EXPECT_EQ(echoes[4], "line 100 200 260 40");
    EXPECT_EQ(echoes[5], "show zoom -2.5 R");  // 160 of a 300-pixel height
    FsmHandleRelease(h, 1, 0, 260, 40);
    EXPECT_EQ(echoes[6], "line 100 200 260 40");
    EXPECT_EQ(echoes[8], "refresh");
    // "-2.5" halves the zoom two and a half times.
    EXPECT_NEAR(zoom(), before * std::pow(2.0, -2.5), 1e-5);
}

TEST_F(Gesture, StrokeDownRightZoomsToTheRectangle)
{
    machine();
    FsmHandlePress(h, 1, 0, 50, 40);
    FsmHandleDragMotion(h, 1, 0, 150, 115);
    ASSERT_GE(echoes.size(), 2u);
    EXPECT_EQ(echoes[0], "rect 50 40 100 75");
    EXPECT_EQ(echoes[1], "show zoom in R");
    FsmHandleRelease(h, 1, 0, 150, 115);
    // A 100 x 75 rectangle of a 400 x 300 window: four times larger.
    EXPECT_NEAR(zoom(), 0.8f * 4, 0.01f);
}

TEST_F(Gesture, StrokeDownLeftFitsThePage)
{
    machine();
    ASSERT_EQ(run("zoom 3").rfind("ok: ", 0), 0u);
    FsmHandlePress(h, 1, 0, 200, 100);
    FsmHandleDragMotion(h, 1, 0, 150, 150);
    FsmHandleRelease(h, 1, 0, 150, 150);
    const float fitted = zoom();
    ASSERT_EQ(run("zoom 3").rfind("ok: ", 0), 0u);
    ASSERT_EQ(run("fullfit"), "ok: ");
    EXPECT_FLOAT_EQ(zoom(), fitted);
    EXPECT_NE(fitted, 3.0f);
}

TEST_F(Gesture, PanFollowsButtonTwo)
{
    machine();
    FsmHandlePress(h, 2, 0, 100, 100);
    FsmHandleDragMotion(h, 2, 0, 130, 100);
    FsmHandleDragMotion(h, 2, 0, 160, 110);
    FsmHandleRelease(h, 2, 0, 160, 110);
    const std::vector<std::string> want{"panBegin 100 100", "panMove 130 100", "panMove 130 100",
                                        "panMove 160 110",  "panEnd 160 110",  "panMove 160 110",
                                        "refresh"};
    EXPECT_EQ(echoes, want);
}

TEST_F(Gesture, DoubleClickAndCancelledPresses)
{
    machine();
    ASSERT_EQ(run("bind doubleclick-1 -action zoom_fit"), "ok: ");
    ASSERT_EQ(run("zoom 3").rfind("ok: ", 0), 0u);
    const auto [x, y] = window_point("B");
    FsmHandlePress(h, 1, 0, x, y);
    FsmHandleRelease(h, 1, 0, x, y);
    EXPECT_EQ(run("selection"), "ok: {state B}");
    FsmHandleDoubleClick(h, 1, 0, x, y);
    EXPECT_NE(zoom(), 3.0f);
    // The second release finds no pending press and does nothing.
    ASSERT_EQ(run("selection {}"), "ok: ");
    FsmHandleRelease(h, 1, 0, x, y);
    EXPECT_EQ(run("selection_len"), "ok: 0");
    // Another button while one is held cancels the gesture.
    FsmHandlePress(h, 1, 0, x, y);
    FsmHandleDragMotion(h, 3, 0, x + 50, y + 50);
    FsmHandleRelease(h, 1, 0, x, y);
    EXPECT_EQ(run("selection_len"), "ok: 0");
}

TEST_F(Gesture, CallbackActionReachesTheHost)
{
    machine();
    static std::string seen;
    host.bindCallback = [](void*, const char* text, int x, int y, int X, int Y) {
        seen = std::string(text) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
               std::to_string(X) + " " + std::to_string(Y);
    };
    ASSERT_EQ(run("bind ctrl-click-3 -action callback"), "ok: ");
    FsmHandlePress(h, 3, 3, 10, 20);
    FsmHandleRelease(h, 3, 3, 12, 21);
    EXPECT_EQ(seen, "ctrl-click-3 10 20 12 21");
}

TEST_F(Gesture, BusyCoreDropsThePress)
{
    machine();
    ASSERT_TRUE(enterCore(h->core, false));
    EXPECT_FALSE(FsmHandlePress(h, 1, 0, 10, 10));
    leaveCore(h->core);
    EXPECT_EQ(h->core->bind->pressButton, 0);
    // The release that follows finds nothing pending.
    EXPECT_TRUE(FsmHandleRelease(h, 1, 0, 10, 10));
    EXPECT_EQ(run("selection_len"), "ok: 0");
}

TEST_F(Gesture, HoverShowsTheConnectionAttr)
{
    machine();
    Net* n = ConnectionFind(module(), "A", "B", nullptr);
    AttrListSet(&n->attrs, "@attr", "go");
    // A wire point between A and B, outside both boxes.
    const Comp* a = state("A");
    const Comp* b = state("B");
    const Painter p{zoom()};
    int wx = 0, wy = 0;
    for (int i = 0; i < n->wires->count; ++i) {
        const WirePoint& w = n->wires->points[i];
        if (w.y > a->y + a->bbox.bottom + 6 && w.y < b->y + b->bbox.top - 6)
            wx = w.x, wy = w.y;
    }
    ASSERT_NE(wy, 0);
    FsmHandleHoverMotion(h, ScaleToView(&p, wx) - h->viewX, ScaleToView(&p, wy) - h->viewY);
    EXPECT_EQ(echoes, std::vector<std::string>{"show go R"});
    FsmHandleHoverMotion(h, 2000, 2000);
    EXPECT_EQ(echoes.back(), "hide go R");
}

TEST_F(Gesture, StateDragEchoesTheOutlineAndDrops)
{
    ASSERT_EQ(run("property lrview 1"), "ok: ");
    machine();
    h->props.pickMode = 1;
    const auto [x, y] = window_point("D");
    const Comp* a = state("A");
    const Painter p{zoom()};
    const int ax = ScaleToView(&p, a->x + 2) - h->viewX, ay = y;
    FsmHandlePress(h, 1, 1, x, y);
    FsmHandleDragMotion(h, 1, 1, ax, ay);
    // shift-stroke-1 is instdrag: the state's outline at the pointer and its diagonals
    // (an existing column), no label.
    ASSERT_EQ(echoes.size(), 4u);
    EXPECT_EQ(echoes[0], "line " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(ax) +
                             " " + std::to_string(ay));
    EXPECT_EQ(echoes[1].rfind("rect ", 0), 0u);
    EXPECT_EQ(echoes[2].rfind("line ", 0), 0u);
    EXPECT_EQ(echoes[3].rfind("line ", 0), 0u);
    echoes.clear();
    FsmHandleRelease(h, 1, 1, ax, ay);
    // Erased (the same four calls), the window refreshed, the drop laid the page out.
    ASSERT_GE(echoes.size(), 5u);
    EXPECT_EQ(echoes[4], "refresh");
    EXPECT_EQ(page()->stateDrag, nullptr);
    // With pick mode 0 there is no outline at all.
    h->props.pickMode = 0;
    echoes.clear();
    FsmHandlePress(h, 1, 1, x, y);
    FsmHandleDragMotion(h, 1, 1, ax, ay);
    EXPECT_EQ(echoes.size(), 1u);  // the rubber line only
    FsmHandleRelease(h, 1, 1, ax, ay);
}

}  // namespace
}  // namespace viewtest
