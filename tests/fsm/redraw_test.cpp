// A laid-out page drawn through the wire drawing indexes gives exactly the calls of the
// plain point walk, in windows all over the page, at several zooms, with labels and
// with raised selections.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fsm/fsm_layout.h"
#include "fsm/fsm_list.h"
#include "fsm/fsm_marktable.h"
#include "fsm/fsm_pagedraw.h"
#include "fsm/fsm_props.h"
#include "record_device.h"
#include "view_fixture.h"

namespace viewtest {
namespace {

using V = std::vector<std::string>;

struct Redraw : View {
    RecordDevice rec;

    // A spine of states with jumps forward and back, so that some wires run through
    // feedthroughs as long splines.
    void build(int states)
    {
        ASSERT_EQ(run("fsm new m"), "ok: ");
        std::mt19937 rng(7);
        for (int i = 0; i < states; ++i)
            ASSERT_EQ(run("load state s" + std::to_string(i)), "ok: ");
        for (int i = 0; i + 1 < states; ++i) {
            ASSERT_EQ(run("load connection s" + std::to_string(i) + " s" + std::to_string(i + 1)), "ok: ");
            if (rng() % 3 == 0)
                run("load connection s" + std::to_string(i) + " s" + std::to_string(rng() % states));
        }
        ASSERT_EQ(run("show"), "ok: ");
        ASSERT_NE(page(), nullptr);
        ASSERT_NE(page()->netPaths, nullptr);
    }

    V draw(float zoom, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool indexed)
    {
        PageView* v = page();
        PathIndex** saved = v->netPaths;
        if (!indexed)
            v->netPaths = nullptr;
        // Each drawing starts without remembered highlights, as both must see the same.
        ListFree(&v->recentHighlights);
        Painter p;
        p.zoom = zoom;
        SetViewClip(ScaleToView(&p, x0), ScaleToView(&p, x1), ScaleToView(&p, y0), ScaleToView(&p, y1));
        SetWindowRect(ScaleToView(&p, x0), ScaleToView(&p, x1), ScaleToView(&p, y0), ScaleToView(&p, y1));
        // As the screen and print drawing do: the feedthrough positions of the last layout.
        const DrawContext dc{&p, rec.device(), &h->props, nullptr, LayoutFeedPositions(&module()->genParams)};
        DrawPage(v, dc, BaseStyle(&h->props, 0, false), x0, y0, x1, y1);
        v->netPaths = saved;
        return rec.take();
    }
};

TEST_F(Redraw, IndexedPageDrawsWhatThePointWalkDraws)
{
    build(40);
    h->props.showconnname = 1;
    const Page* pg = page()->page;
    const int32_t w = pg->width > 0 ? pg->width : 2000, hgt = pg->height > 0 ? pg->height : 2000;
    // Everything selected, drawn raised, so the three passes run over every wire.
    h->props.selectbycolor9 = 0;
    const std::string ids = run("search connection *");
    ASSERT_EQ(ids.rfind("ok: ", 0), 0u) << ids;
    ASSERT_EQ(run("selection {" + ids.substr(4) + "}").rfind("ok", 0), 0u);
    ASSERT_GT(MarkTableCount(page(), MarkKind::Selection), 20);
    size_t drawnCalls = 0;
    for (const float zoom : {1.0f, 0.3f, 2.0f})
        for (int gx = 0; gx < 4; ++gx)
            for (int gy = 0; gy < 4; ++gy) {
                const int32_t x0 = gx * w / 4 - 50, y0 = gy * hgt / 4 - 50;
                const int32_t x1 = x0 + w / 3, y1 = y0 + hgt / 5;
                const V walked = draw(zoom, x0, y0, x1, y1, false);
                drawnCalls += walked.size();
                EXPECT_EQ(draw(zoom, x0, y0, x1, y1, true), walked)
                    << "zoom " << zoom << " at " << x0 << "," << y0;
            }
    EXPECT_GT(drawnCalls, 1000u);
}

// "-drawfeed" makes the generation keep the feedthrough positions and the screen and
// print drawing show each as a small grey square; without it (or after a layout made
// without it) nothing of the kind is drawn.
TEST_F(Redraw, DrawfeedShowsTheFeedthroughsOfTheLastLayout)
{
    build(12);
    ASSERT_EQ(run("dbg -drawfeed"), "ok: ");
    ASSERT_EQ(run("regenerate"), "ok: ");
    // The generator frees its feedthroughs after the layout; their positions stay.
    const std::vector<int32_t>* kept = LayoutFeedPositions(&module()->genParams);
    ASSERT_NE(kept, nullptr);
    const int feeds = static_cast<int>(kept->size() / 2);
    ASSERT_GT(feeds, 0);
    const V calls = draw(1.0f, -100000, -100000, 100000, 100000, true);
    auto squares = [](const V& v) {
        int n = 0;
        for (size_t i = 0; i + 1 < v.size(); ++i)
            if (v[i] == "pen 4 0/0/0 2" && v[i + 1].rfind("poly", 0) == 0 &&
                std::count(v[i + 1].begin(), v[i + 1].end(), ',') == 5)
                ++n;
        return n;
    };
    EXPECT_EQ(squares(calls), feeds);
    // The flag taken away after the layout: the style no longer asks for the points.
    ASSERT_EQ(run("dbg -no-drawfeed"), "ok: ");
    EXPECT_EQ(squares(draw(1.0f, -100000, -100000, 100000, 100000, true)), 0);
    // Set again without a new layout: the kept positions show again; a layout made
    // without the flag keeps none.
    ASSERT_EQ(run("dbg -drawfeed"), "ok: ");
    EXPECT_EQ(squares(draw(1.0f, -100000, -100000, 100000, 100000, true)), feeds);
    ASSERT_EQ(run("dbg -no-drawfeed"), "ok: ");
    ASSERT_EQ(run("regenerate"), "ok: ");
    ASSERT_EQ(run("dbg -drawfeed"), "ok: ");
    EXPECT_EQ(squares(draw(1.0f, -100000, -100000, 100000, 100000, true)), 0);
}

}  // namespace
}  // namespace viewtest
