// The page view commands on a generated page with a fake window behind the host
// callbacks: zoom bounds and steps, fitting, scrolling, coordinate conversion, page
// sizes, frame zones, centring on objects and the placement hint of increment.
#include "view_fixture.h"

namespace {

using viewtest::View;

// Checks the bounds, the forms of the factor and the answers of zoom. The cases form one sequence:
// each starts from the zoom the one before it left, so moving or removing a row changes what later
// rows must expect.
TEST_F(View, ZoomBoundsFactorsAndSteps)
{
    machine();
    // The sizes are written over the generated layout so that the lower bound is a known number.
    // With 500 by 300 the larger side stays below 1000, and the bound is 10 / 1000 = 0.01.
    page()->page->width = 500;
    page()->page->height = 300;
    const struct {
        const char* command;
        const char* expected;
    } cases[] = {
        {"zoom 2", "ok: 2"},
        {"zoom 0.001", "ok: 0.01"},  // 10 / max(500, 1000)
        {"zoom 100", "ok: 6.4"},     // maxzoom
        {"zoom 1", "ok: 1"},
        {"zoom +1", "ok: 2"},
        {"zoom -1", "ok: 1"},
        {"zoom -2", "ok: 0.25"},
        {"zoom -circa 0.35", "ok: 0.3"},
        {"zoom -circa 0.09", "ok: 0.1"},
        {"zoom -circa 0.081", "ok: 0.1"},
        {"zoom -circa 0.8", "ok: 0.8"},
        {"zoom -circa 0.79", "ok: 0.6"},
        {"zoom -circa 1.5", "ok: 1.5"},
        {"zoom -circa 0.05", "ok: 0.05"},  // outside the stepped range
        {"zoom", "ok: 0.05"},              // no factor: only the answer
        {"zoom 1 2", "err: wrong # args: must be \"zoom ?-circa? ?factor?\"."},
        {"zoom abc", "err: expected floating-point number but got \"abc\""},
    };
    // A signed factor is a power of two applied to the current zoom: from 1, +1 gives 2, -1 goes
    // back to 1, and -2 gives 1 / 4 = 0.25. The steps of -circa are not a rounding to the nearest:
    // 0.79 answers 0.6 although 0.8 is a step and lies closer.
    for (const auto& c : cases)
        EXPECT_EQ(run(c.command), c.expected) << c.command;
    // The two failing commands at the end of the table must leave the zoom at 0.05.
    EXPECT_FLOAT_EQ(module()->zoom, 0.05f);
    // A wide page lowers the bound.
    page()->page->width = 5000;
    // Now the page width exceeds 1000 and sets the bound: 10 / 5000 = 0.002.
    EXPECT_EQ(run("zoom 0.0001"), "ok: 0.002");
    EXPECT_EQ(run("property maxzoom 3"), "ok: ");
    EXPECT_EQ(run("zoom 10"), "ok: 3");
}

TEST_F(View, SetZoomCentresOnTheMiddleOfTheView)
{
    machine();
    ASSERT_EQ(run("zoom 1"), "ok: 1");
    // The model point under the window's middle, 200 150, is taken before the change. The fake
    // centerOn moves the origin and publishes it, so the same question after the zoom is answered
    // from the new view.
    const auto before = model_at(win.width / 2, win.height / 2);
    win.calls.clear();
    ASSERT_EQ(run("zoom 2"), "ok: 2");
    // Scroll region from the frame, the centre, then a redraw.
    ASSERT_EQ(win.calls.size(), 3u);
    const BBox& f = page()->page->frame;
    // The region is in view units, so at zoom 2 each frame value doubles: a left edge of -25 would
    // give -50. The call between this one and the redraw is checked through its effect, by the
    // comparison of the two points below.
    EXPECT_EQ(win.calls[0], "region " + std::to_string(2 * f.left) + " " + std::to_string(2 * f.top) + " " +
                                std::to_string(2 * (f.right - f.left)) + " " +
                                std::to_string(2 * (f.bottom - f.top)));
    EXPECT_EQ(win.calls[2], "redrawAllScroll");
    const auto after = model_at(win.width / 2, win.height / 2);
    // One unit of slack covers the rounding to whole coordinates on the way to the view and back.
    EXPECT_NEAR(after.first, before.first, 1);
    EXPECT_NEAR(after.second, before.second, 1);
}

TEST_F(View, ZoomAtAWindowPointKeepsThatPoint)
{
    machine();
    ASSERT_EQ(run("zoom 1"), "ok: 1");
    // The zoom runs 1, 2, 0.5, and then +2 multiplies by four to 2. The point is measured anew
    // before every step, so rounding does not add up over the loop. At 0.5 one window pixel spans
    // two model units, hence the tolerance of 2.
    for (const char* z : {"2", "0.5", "+2"}) {
        const auto before = model_at(37, 81);
        ASSERT_EQ(run(std::string("zoom -x 37 -y 81 ") + z).rfind("ok: ", 0), 0u);
        const auto after = model_at(37, 81);
        EXPECT_NEAR(after.first, before.first, 2) << z;
        EXPECT_NEAR(after.second, before.second, 2) << z;
    }
}

TEST_F(View, ZoomRect)
{
    machine();
    ASSERT_EQ(run("zoom 1"), "ok: 1");
    // Half the window's width and a third of its height: the width decides.
    EXPECT_EQ(run("zoomrect 300 10 100 110"), "ok: 2");
    const auto centre = model_at(win.width / 2, win.height / 2);
    ASSERT_EQ(run("zoom 1"), "ok: 1");
    // A rectangle without size has no ratio to fit and ends at the upper bound.
    EXPECT_EQ(run("zoomrect 5 5 5 5"), "ok: 6.4");
    EXPECT_EQ(run("zoomrect 1 2 3"), "err: wrong # args: must be \"zoomrect x1 y1 x2 y2\".");
    EXPECT_EQ(run("zoomrect 1 2 3 x"), "err: expected integer but got \"x\"");
    (void)centre;
}

TEST_F(View, FitsAndTheirFailures)
{
    machine();
    const BBox f = page()->page->frame;
    ASSERT_EQ(run("fullscreen"), "ok: ");
    const float zx = 400.0f / static_cast<float>(f.right - f.left);
    const float zy = 300.0f / static_cast<float>(f.bottom - f.top);
    // The smaller ratio wins, as the frame must fit in both directions. The zoom is kept in the
    // page view and in the module, and the two have to agree after a fit.
    EXPECT_FLOAT_EQ(page()->zoom, std::min(zx, zy));
    EXPECT_FLOAT_EQ(module()->zoom, page()->zoom);
    ASSERT_EQ(run("fullfit"), "ok: ");
    const Page* pg = page()->page;
    // The fit to the page itself adds 80 to the width and nothing to the height.
    EXPECT_FLOAT_EQ(page()->zoom, std::min(400.0f / static_cast<float>(pg->width + 80), 300.0f / pg->height));
    EXPECT_EQ(run("fullfit 1"), "err: wrong # args: must be \"fullfit\".");
    // A window of no size.
    win.width = 0;
    // A changed size reaches the handle only through publish, so it is called both after clearing
    // the width and after restoring it.
    win.publish();
    EXPECT_EQ(run("fullscreen"), "err: fullscreen: zero window size");
    EXPECT_EQ(run("fullfit"), "err: fullfit: zero window size");
    win.width = 400;
    win.publish();
    // An empty box.
    FsmCore* core = h->core;
    // PageViewFitBox is called directly here and not through a command, so the test brackets the
    // call with enterCore and leaveCore itself. The result is read before leaving. The name passed
    // in becomes the prefix of the message.
    ASSERT_TRUE(enterCore(core, true));
    EXPECT_FALSE(PageViewFitBox(page(), module(), "NAME", BBox{7, 7, 7, 7}));
    EXPECT_STREQ(FsmCoreResult(core), "NAME: page is empty");
    leaveCore(core);
}

TEST_F(View, ScrollPosConvertAndPageSize)
{
    machine();
    ASSERT_EQ(run("scrollpos 30 -40"), "ok: ");
    EXPECT_EQ(run("scrollpos"), "ok: 30 -40");
    EXPECT_EQ(run("scrollpos 1"), "err: wrong # args: must be \"scrollpos xOrigin yOrigin\".");
    ASSERT_EQ(run("zoom 0.5"), "ok: 0.5");
    ASSERT_EQ(run("scrollpos 100 50"), "ok: ");
    // The scroll origin counts in view units: 100 / 0.5 = 200 and 50 / 0.5 = 100.
    EXPECT_EQ(run("convertcoords 0 0"), "ok: 200 100");
    // The window offset is added before the division: (100 + 3) / 0.5 = 206 and (50 - 151) / 0.5 =
    // -202. Points outside the window are converted too.
    EXPECT_EQ(run("convertcoords 3 -151"), "ok: 206 -202");
    EXPECT_EQ(run("convertcoords 1"), "err: wrong # args: must be \"convertcoords xCoord yCoord\".");
    Page* pg = page()->page;
    // The frame is 2200 by 1700, which at zoom 0.5 gives 1100 by 850. The odd page width shows the
    // rounding: 1001 * 0.5 = 500.5 answers 501.
    pg->frame = BBox{-25, -25, 2175, 1675};
    pg->width = 1001;
    pg->height = 600;
    EXPECT_EQ(run("pagesize -fullscreen"), "ok: 1100 850");
    EXPECT_EQ(run("pagesize"), "ok: 501 300");
    EXPECT_EQ(run("pagesize -full"), "err: wrong # args: must be \"pagesize ?-fullscreen?\".");
}

TEST_F(View, FrameCoords)
{
    machine();
    Page* pg = page()->page;
    // Without this flag the page counts as having no frame, whatever its frame box holds.
    pg->flags &= ~page_Fit;
    EXPECT_EQ(run("framecoords"), "err: page has no frame");
    pg->flags |= page_Fit;
    pg->frame = BBox{-100, -100, 1000, 700};
    // The two bands together inset the frame by 50, so the zones end at 1000 - 50 = 950 and 700 -
    // 50 = 650. They start at the inner origin, and a border is listed only while a full step
    // still fits before the end, so the last zone can be wider than a step.
    pg->format.band1 = 20;
    pg->format.band2 = 30;
    pg->innerX = -50;
    pg->innerY = -50;
    pg->zoneStepX = 300;
    pg->zoneStepY = 250;
    // x: -50 250 550 (850 > 950 - 300), then the end 950; y: -50 200 (450 > 650 - 250), end 650.
    EXPECT_EQ(run("framecoords"), "ok: {-50 250 550 950} {-50 200 650}");
    pg->zoneStepX = 0;  // no zones: only the end
    // A single value is a list element without braces, which is why x appears bare beside the
    // braced y list.
    EXPECT_EQ(run("framecoords"), "ok: 950 {-50 200 650}");
    EXPECT_EQ(run("framecoords x"), "err: wrong # args: must be \"framecoords\".");
}

TEST_F(View, ShowCentresOnTheFrameAndViewportMovesTheCentre)
{
    // The machine is loaded by hand because machine() runs show itself and then clears the calls,
    // and the calls made by show are what this test looks for.
    for (const char* c : {"fsm new m", "load state A", "load state B", "load connection A B"})
        ASSERT_EQ(run(c), "ok: ");
    win.calls.clear();
    ASSERT_EQ(run("show"), "ok: ");
    const BBox& f = page()->page->frame;
    const Painter p{page()->zoom};
    // The host gets view units, so the middle of the frame is computed in model units and then
    // scaled by the page's zoom.
    const std::string expect = "centerOn " + std::to_string(ScaleToView(&p, (f.left + f.right) / 2)) + " " +
                               std::to_string(ScaleToView(&p, (f.top + f.bottom) / 2));
    EXPECT_NE(std::find(win.calls.begin(), win.calls.end(), expect), win.calls.end());
    // The centre follows the viewport.
    win.originX += 80;
    win.publish();
    // Publishing alone moves the centre, with no command run. Both window edges are converted to
    // model units first and then averaged; averaging before converting could round differently.
    EXPECT_EQ(page()->centerX, (ViewScaleX(&p, win.originX) + ViewScaleX(&p, win.originX + win.width)) / 2);
}

TEST_F(View, CenterOnStatesAndConnections)
{
    machine();
    // At zoom 1 view and model units are equal, so the model centre of a state can be compared
    // directly with the numbers centerOn receives.
    ASSERT_EQ(run("zoom 1"), "ok: 1");
    Comp* c = state("C");
    ASSERT_NE(c, nullptr);
    win.calls.clear();
    ASSERT_EQ(run("center {state C}"), "ok: ");
    // The box of a comp is relative to its position, so the position is added after halving.
    const int cx = (c->bbox.left + c->bbox.right) / 2 + c->x, cy = (c->bbox.top + c->bbox.bottom) / 2 + c->y;
    ASSERT_GE(win.calls.size(), 2u);
    EXPECT_EQ(win.calls[0], "centerOn " + std::to_string(cx) + " " + std::to_string(cy));
    EXPECT_EQ(win.calls.back(), "redrawAll");
    // A window point: the state ends up under it.
    ASSERT_EQ(run("center -x 50 -y 60 -move_cursor {state C}"), "ok: ");
    // The option -move_cursor is seen here as a call of the reserved callback.
    EXPECT_NE(std::find(win.calls.begin(), win.calls.end(), "reserved"), win.calls.end());
    const auto under = model_at(50, 60);
    EXPECT_NEAR(under.first, cx, 1);
    EXPECT_NEAR(under.second, cy, 1);
    // Zooming to a state fits its box.
    ASSERT_EQ(run("center -zoom_to {state C}"), "ok: ");
    // The fit is cut at the upper zoom bound. A box of 40 by 40 would give min(10, 7.5) = 7.5 and
    // end at 6.4.
    EXPECT_FLOAT_EQ(
        page()->zoom,
        std::min(400.0f / (c->bbox.right - c->bbox.left), 300.0f / (c->bbox.bottom - c->bbox.top)) > 6.4f
            ? 6.4f
            : std::min(400.0f / (c->bbox.right - c->bbox.left), 300.0f / (c->bbox.bottom - c->bbox.top)));
    // A connection without zoom: the middle point of its wire sorted by x, then y, both descending.
    ASSERT_EQ(run("zoom 1"), "ok: 1");
    win.calls.clear();
    ASSERT_EQ(run("center {connection B C}"), "ok: ");
    EXPECT_EQ(win.calls[0].rfind("centerOn ", 0), 0u);
    EXPECT_EQ(
        run("center"),
        "err: wrong # args: must be \"center ?-x xCoord -y yCoord? ?-move_cursor? ?-zoom_to? object\".");
    EXPECT_EQ(run("center {state nosuch}").rfind("err: ", 0), 0u);
    // A state placed on no page.
    c->pageNumber = 0;
    EXPECT_EQ(run("center {state C}").rfind("err: cannot center at ", 0), 0u);
}

TEST_F(View, CenterObjects)
{
    machine();
    ASSERT_EQ(run("zoom 1"), "ok: 1");
    EXPECT_EQ(run("center_objects {}"), "ok: ");
    // The words go in unparsed, so that the unbalanced brace reaches the command and is rejected
    // as an object id.
    EXPECT_EQ(run_words({"center_objects", "{a"}), "err: bad object id: {a");
    EXPECT_EQ(run("center_objects"),
              "err: wrong # args: must be \"center_objects ?-zoom_to? {object ...}\".");
    EXPECT_EQ(run("center_objects -itemized"),
              "err: wrong # args: must be \"center_objects ?-zoom_to? -itemized object ...\".");
    Comp* a = state("A");
    Comp* d = state("D");
    win.calls.clear();
    ASSERT_EQ(run("center_objects {{state A} {state D}}"), "ok: ");
    // The box of both states, each widened by 4.
    const int x0 = std::min(a->bbox.left + a->x, d->bbox.left + d->x) - 4;
    const int x1 = std::max(a->bbox.right + a->x, d->bbox.right + d->x) + 4;
    const int y0 = std::min(a->bbox.top + a->y, d->bbox.top + d->y) - 4;
    const int y1 = std::max(a->bbox.bottom + a->y, d->bbox.bottom + d->y) + 4;
    EXPECT_EQ(win.calls.back(),
              "centerOn " + std::to_string((x0 + x1) / 2) + " " + std::to_string((y0 + y1) / 2));
    ASSERT_EQ(run("center_objects -zoom_to -itemized {state A} {state D}"), "ok: ");
    // The box computed above still holds, since zooming does not change model coordinates.
    EXPECT_FLOAT_EQ(page()->zoom, std::min({400.0f / (x1 - x0), 300.0f / (y1 - y0), 6.4f}));
    // A bad id after the first fails after the first centring.
    EXPECT_EQ(run("center_objects {{state A} {state nosuch}}").rfind("err: ", 0), 0u);
}

TEST_F(View, FindCompAndNetOnThePage)
{
    machine();
    PageView* v = page();
    for (const char* n : {"A", "B", "C", "D"})
        EXPECT_EQ(PageViewFindComp(v, state(n), nullptr), state(n)) << n;
    // A comp that was never put on the page must not be found.
    Comp stranger{};
    stranger.gain = 1;
    EXPECT_EQ(PageViewFindComp(v, &stranger, nullptr), nullptr);
    ASSERT_EQ(v->netCount, 3);
    for (int i = 0; i < v->netCount; ++i) {
        Net* n = ListNet(v->page->netList, i);
        BBox b;
        // The box starts empty, so what the lookup leaves in it is the extent of this net alone,
        // to compare with the stored box at the same index.
        BboxSetEmpty(&b);
        EXPECT_EQ(PageViewFindNet(v, n, &b), n);
        EXPECT_EQ(b.left, v->netBoxes[i].x0);
        EXPECT_EQ(b.bottom, v->netBoxes[i].y1);
    }
    // A disabled comp goes to the end and is no longer found.
    state("B")->flags |= comp_Disabled;
    // The flag takes effect when the comps are taken again. The count drops from 4 to 3 while the
    // list keeps all four, so B sits at index 3, just past the counted ones.
    PageViewTakeComps(v, h);
    EXPECT_EQ(v->compCount, 3);
    EXPECT_EQ(ListComp(v->page->compList, 3), state("B"));
    EXPECT_EQ(PageViewFindComp(v, state("B"), nullptr), nullptr);
    EXPECT_EQ(PageViewFindComp(v, state("C"), nullptr), state("C"));
}

TEST_F(View, IncrementHints)
{
    machine();
    Comp* b = state("B");
    ASSERT_EQ(run("increment -obj {state B}"), "ok: ");
    PlacementHint* hint = module()->incrHint;
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->comp, b);
    EXPECT_EQ(hint->hasComp, 1);
    // The hint records where the state stood, in model units, along with its page.
    EXPECT_EQ(hint->x, b->x);
    EXPECT_EQ(hint->pageNumber, 1);
    ASSERT_EQ(run("show"), "ok: ");
    EXPECT_EQ(run("increment -obj {connection A B}"),
              "err: increment connection A B: object id not supported");
    ASSERT_EQ(run("increment -dbx 5 -dby 7"), "ok: ");
    // INCRLOADING keeps the hint until a page exists again.
    ASSERT_EQ(run("show"), "ok: ");
    ASSERT_EQ(run("increment -dbx 5 -dby 7"), "ok: ");
    // The hint is fetched again from the module, as the pointer from the earlier increment may no
    // longer be the current one. A hint from plain coordinates names no comp.
    hint = module()->incrHint;
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->x, 5);
    EXPECT_EQ(hint->y, 7);
    EXPECT_EQ(hint->comp, nullptr);
    ASSERT_EQ(run("show"), "ok: ");
    // With only one of the two coordinates given, the hint falls back to the view centre for both,
    // and the 5 is not used. The centre is read before the command so that there is a value to
    // compare with.
    const int cx = page()->centerX, cy = page()->centerY;
    ASSERT_EQ(run("increment -dbx 5"), "ok: ");
    EXPECT_EQ(module()->incrHint->x, cx);
    EXPECT_EQ(module()->incrHint->y, cy);
}

TEST_F(View, PageCommandsNeedAPage)
{
    // No show follows, so the module has no page. Commands such as convertcoords and zoomrect are
    // run without the arguments they need and must still report the page, which means that the
    // page is checked before the argument count.
    ASSERT_EQ(run("fsm new m"), "ok: ");
    for (const char* c : {"zoom", "zoomrect", "fullfit", "fullscreen", "scrollpos", "pagesize",
                          "convertcoords", "framecoords"})
        EXPECT_EQ(run(c), std::string("err: ") + c + ": no current page");
}

}  // namespace
