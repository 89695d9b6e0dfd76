// The screen device against a recording window-system layer: segments joined into
// polylines, long polylines in chunks, clamping, rotation, colour modes, pen and font
// caches, arcs and text anchoring.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsm/fsm_screen.h"

namespace {

using V = std::vector<std::string>;

// Stands behind the backend table as its context pointer: a callback gets it as void* and of()
// casts it back, then the call is written to calls as one line of text. Fonts are also counted,
// because freeing one writes no line, and the counts let a test tell a reused font from a new one.
struct Recorder {
    V calls;
    int fontsMade = 0, fontsFreed = 0;
    static Recorder* of(void* c) { return static_cast<Recorder*>(c); }
    static std::string pts(int n, const int32_t* xs, const int32_t* ys)
    {
        std::string t;
        for (int i = 0; i < n; ++i)
            t += " " + std::to_string(xs[i]) + "," + std::to_string(ys[i]);
        return t;
    }
    static std::string hex(uint32_t rgb)
    {
        char b[16];
        std::snprintf(b, sizeof b, "%06x", rgb);
        return b;
    }
};

// The entries are positional, so they must keep the order of the function pointers in
// ScreenBackend. The two measuring callbacks, for font metrics and text width, record nothing, so
// the expected lists hold only pens, shapes, fonts and texts.
const ScreenBackend recorder_backend{
    [](void* c, int32_t w, int style, uint32_t rgb, bool wide) {
        Recorder::of(c)->calls.push_back("pen " + std::to_string(w) + " " + std::to_string(style) + " " +
                                         Recorder::hex(rgb) + (wide ? " wide" : ""));
    },
    [](void* c, int n, const int32_t* xs, const int32_t* ys) {
        Recorder::of(c)->calls.push_back("lines" + Recorder::pts(n, xs, ys));
    },
    [](void* c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
        Recorder::of(c)->calls.push_back("rect " + std::to_string(x) + "," + std::to_string(y) + " " +
                                         std::to_string(w) + "x" + std::to_string(h) + " " +
                                         Recorder::hex(rgb));
    },
    [](void* c, int n, const int32_t* xs, const int32_t* ys, uint32_t rgb) {
        Recorder::of(c)->calls.push_back("poly" + Recorder::pts(n, xs, ys) + " " + Recorder::hex(rgb));
    },
    [](void* c, int32_t x, int32_t y, int32_t w, int32_t h) {
        Recorder::of(c)->calls.push_back("ellipse " + std::to_string(x) + "," + std::to_string(y) + " " +
                                         std::to_string(w) + "x" + std::to_string(h));
    },
    [](void* c, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
        Recorder::of(c)->calls.push_back("disc " + std::to_string(x) + "," + std::to_string(y) + " " +
                                         std::to_string(w) + "x" + std::to_string(h) + " " +
                                         Recorder::hex(rgb));
    },
    [](void* c, int32_t px, int e) -> void* {
        Recorder::of(c)->fontsMade++;
        Recorder::of(c)->calls.push_back("font " + std::to_string(px) + " " + std::to_string(e));
        // The font handle is a heap int holding the pixel height. The metrics callback reads it
        // back and the free callback deletes it, so a handle must be freed exactly once and not
        // used afterwards.
        return new int(px);
    },
    [](void* c, void* f) {
        Recorder::of(c)->fontsFreed++;
        delete static_cast<int*>(f);
    },
    [](void*, void* f) {
        const int px = *static_cast<int*>(f);
        // A cell of 1.25 times the pixel height, a quarter of it below the baseline.
        const int h = px * 5 / 4, d = h / 4;
        // For pixel height 11, h is 55 / 4 = 13 and d is 3, so the last two values are 13 - 3 - 2
        // = 8 and 2. The positions expected in the text test rest on these numbers.
        return ScreenFontMetrics{h, d, h - d - (h - px), h - px};
    },
    [](void*, void*, const char*, int length) -> int32_t { return length * 7; },
    [](void* c, void*, const char* t, int n, int32_t x, int32_t y, int e, uint32_t rgb) {
        Recorder::of(c)->calls.push_back("text " + std::string(t, static_cast<size_t>(n)) + " " +
                                         std::to_string(x) + "," + std::to_string(y) + " " +
                                         std::to_string(e) + " " + Recorder::hex(rgb));
    },
};

struct Screen : ::testing::Test {
    Recorder rec;
    ScreenDevice* s = nullptr;
    DrawDevice* d = nullptr;
    const FsmColor white{65535, 65535, 65535, 0};
    const FsmColor red{65535, 0, 0, 0};
    // The device gets rec as its context, and d points into the device itself, so d is valid only
    // until TearDown. The final clear drops whatever attaching and beginning the page recorded, so
    // a test starts with an empty list.
    void SetUp() override
    {
        s = ScreenDeviceNew(&recorder_backend, &rec);
        d = &s->slots;
        ScreenAttach(s);
        d->beginPage(d, 0, 0, 0);
        rec.calls.clear();
    }
    // rec is a member of the fixture and still alive here, so a callback made while the device is
    // being freed can record into it.
    void TearDown() override { ScreenDeviceFree(s); }
    // Swapping leaves calls empty, so an expectation sees only what was recorded since the
    // previous take().
    V take()
    {
        V out;
        out.swap(rec.calls);
        return out;
    }
};

TEST_F(Screen, SegmentsJoinIntoPolylines)
{
    for (int i = 0; i < 10; ++i)
        d->line(d, i * 10, 0, (i + 1) * 10, 0);
    EXPECT_TRUE(take().empty());     // still pending
    d->line(d, 500, 500, 600, 600);  // shares no end point
    V c = take();
    ASSERT_EQ(c.size(), 1u);
    // Ten joined segments give eleven points, as a shared end is kept once.
    EXPECT_EQ(c[0], "lines 0,0 10,0 20,0 30,0 40,0 50,0 60,0 70,0 80,0 90,0 100,0");
    // A segment given backwards joins by its other end.
    d->line(d, 700, 700, 600, 600);
    ScreenFlush(s);
    // The segment from 500,500 was still pending. The new one matches its tail with its second
    // end, 600,600, so only 700,700 is added.
    EXPECT_EQ(take(), V{"lines 500,500 600,600 700,700"});
    // At 30 points the pending line is drawn and a new one starts.
    for (int i = 0; i < 30; ++i)
        d->line(d, i, 0, i + 1, 0);
    // Detaching draws the pending line without a ScreenFlush. Segments 0 to 28 fill the 30 points
    // 0 to 29, and the last segment then stands alone as 29,0 30,0.
    ScreenDetach(s);
    c = take();
    ASSERT_EQ(c.size(), 3u);  // 30 points in two chunks, then the restarted pair
    EXPECT_EQ(c.back(), "lines 29,0 30,0");
}

TEST_F(Screen, LongPolylinesInChunks)
{
    std::vector<int32_t> xs(50), ys(50);
    for (int i = 0; i < 50; ++i)
        xs[static_cast<size_t>(i)] = i, ys[static_cast<size_t>(i)] = 2 * i;
    d->polyline(d, 50, xs.data(), ys.data());
    const V c = take();
    ASSERT_EQ(c.size(), 3u);
    // Reduces a recorded line to its first and last point. It relies on pts() putting one space
    // before each point and on nothing following the last one.
    const auto first_last = [](const std::string& l) {
        const size_t a = l.find(' ') + 1;
        const size_t b = l.rfind(' ') + 1;
        return l.substr(a, l.find(' ', a) - a) + " " + l.substr(b);
    };
    // The chunks run from the end of the polyline to its start: points 40 to 49, then 20 to 40,
    // then 0 to 20. Neighbours share a point, so the drawn line has no gap.
    EXPECT_EQ(first_last(c[0]), "40,80 49,98");
    EXPECT_EQ(first_last(c[1]), "20,40 40,80");
    EXPECT_EQ(first_last(c[2]), "0,0 20,40");
    d->polyline(d, 1, xs.data(), ys.data());
    EXPECT_TRUE(take().empty());
}

TEST_F(Screen, ClampingAndRotation)
{
    d->beginPage(d, 100, 50, 0);
    d->line(d, 100, 50, 100000, -100000);
    ScreenFlush(s);
    // The page origin is subtracted before clamping: 100000 - 100 = 99900 is cut to 32767 and
    // -100000 - 50 to -32768. Clamping first would have given 32667 for x.
    EXPECT_EQ(take(), V{"lines 0,0 32767,-32768"});
    d->beginPage(d, 100, 50, 1);
    d->filledRect(d, 110, 55, 110, 55);
    // Relative to the origin the point is (10, 5). The rotated page swaps the axes and negates the
    // old x, giving (5, -10).
    EXPECT_EQ(take(), V{"rect 5,-10 0x0 000000"});
    d->line(d, 110, 55, 120, 55);
    ScreenFlush(s);
    EXPECT_EQ(take(), V{"lines 5,-10 5,-20"});
}

TEST_F(Screen, ColourModesAndPenCache)
{
    d->setLineStyle(d, 1, &red, 0);
    d->setLineStyle(d, 1, &red, 0);  // cached
    d->setLineStyle(d, 3, &red, 0);
    d->setLineStyle(d, 1, &red, 1);
    d->setLineStyle(d, 1, &red, 2);
    d->setLineStyle(d, 1, &white, 7);
    // Six calls make five pens, as the repeated one adds nothing. Width 3 and the styles 1 and 2
    // come with the wide flag, solid width 1 without it, and style 7 is drawn as style 0.
    EXPECT_EQ(take(), (V{"pen 1 0 ff0000", "pen 3 0 ff0000 wide", "pen 1 1 ff0000 wide",
                         "pen 1 2 ff0000 wide", "pen 1 0 ffffff"}));
    d->colorRect(d, 0, 0, 10, 10, &red);
    EXPECT_EQ(take(), V{"rect 0,0 10x10 ff0000"});
    ScreenAttachForPrint(s, 'M');
    // Drops anything recorded by attaching for print, so that only the drawing calls below are
    // compared.
    rec.calls.clear();
    d->setLineStyle(d, 2, &red, 0);
    d->colorRect(d, 0, 0, 10, 10, &red);
    d->colorCircle(d, 0, 0, 10, &red);
    const int32_t xs[3] = {0, 5, 9}, ys[3] = {0, 5, 0};
    d->colorPolygon(d, 3, xs, ys, &red);
    EXPECT_EQ(take(), V{"pen 2 0 000000 wide"});  // black, and no coloured fills
    ScreenAttachForPrint(s, 'I');
    rec.calls.clear();
    d->colorRect(d, 0, 0, 1, 1, &white);
    // Unlike mode 'M', mode 'I' does fill the rectangle, but in black even for white.
    EXPECT_EQ(take(), V{"rect 0,0 1x1 000000"});
}

TEST_F(Screen, ArcsDotsAndArrowHeads)
{
    d->arcus(d, 0, 0, 100, 0, 0);
    V c = take();
    ASSERT_EQ(c.size(), 1u);
    // The size passed is a diameter: 100 puts the start of the arc 50 to the right of the centre.
    EXPECT_EQ(c[0], "lines 50,0 50,0 50,0");  // extent 0: three points at one spot
    d->arcus(d, 0, 0, 1000, 0, static_cast<float>(std::numbers::pi));
    c = take();
    ASSERT_EQ(c.size(), 1u);
    // Each point is written with one comma, so 21 commas are 21 points.
    EXPECT_EQ(std::count(c[0].begin(), c[0].end(), ','), 21);  // 20 segments
    d->setLineStyle(d, 2, &red, 0);
    take();
    d->dot(d, 10, 10, 1);  // side = pen width + 2 x size
    d->arrowHead(d, 0, 0, 10, 0);
    // With pen width 2 and size 1 the dot's side is 2 + 2 = 4, so its corner lies 2 before 10,10.
    // Both shapes are filled in the colour of the current line style.
    EXPECT_EQ(take(), (V{"rect 8,8 4x4 ff0000", "poly 10,0 -1,5 -1,-5 ff0000"}));
    d->circle(d, 50, 50, 20);
    // Diameter 20 around 50,50 starts at 40,40, and the box is passed one larger than the
    // diameter.
    EXPECT_EQ(take(), V{"ellipse 40,40 21x21"});
}

TEST_F(Screen, TextAnchorsAndFontCache)
{
    d->setTextStyle(d, 10, &red);
    // Pixel height round(10 x 1.1) = 11; cell 13, descent 3, A = 8.
    d->text(d, "ab", 2, 100, 100, 4);  // centre: width 14 -> 7; middle: D + A / 2 = 7
    V c = take();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0], "font 11 0");
    EXPECT_EQ(c[1], "text ab 93,107 0 ff0000");
    d->text(d, "ab", 2, 100, 100, 0x80 | 6);  // vertical, bottom-left: (x + D x 2/3, y + 0)
    d->text(d, "ab", 2, 100, 100, 0);         // top-left: H - (H - D - A) x 2 / 3 = 12
    EXPECT_EQ(take(), (V{"font 11 900", "text ab 102,100 900 ff0000", "text ab 100,112 0 ff0000"}));
    EXPECT_EQ(rec.fontsMade, 2);  // the previous font came back without a new one
    int32_t l = 0, r = 0, t = 0, b = 0;
    d->textBox(d, 10, "abc", 3, 3, &l, &r, &t, &b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 21);
    // The baseline offset for middle anchoring is descent 3 + 8 / 2 = 7. The top leaves out the 2
    // units of the cell above the pixel height: 7 + 2 - 13 = -4, a box 11 high.
    EXPECT_EQ(b, 7);
    EXPECT_EQ(t, 7 + 2 - 13);
    EXPECT_EQ(d->textWidth(d, "abcd", 10), 28);
    EXPECT_EQ(d->textWidth(d, nullptr, 10), 0);
    d->setTextStyle(d, 20, &red);
    d->text(d, "x", 1, 0, 0, 0);
    // The measuring calls at size 10 made no font, as the count goes from 2 to 3 only with the new
    // size. Two fonts are kept, so the third pushes one out.
    EXPECT_EQ(rec.fontsMade, 3);
    EXPECT_EQ(rec.fontsFreed, 1);  // the oldest of three
}

}  // namespace
