// Page drawing against a recording device: states, connections, the drawing order with
// highlighted connections on top, the recent-highlight list, and the print path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fsm/fsm_gaplist.h"
#include "fsm/fsm_id.h"
#include "fsm/fsm_list.h"
#include "fsm/fsm_marktable.h"
#include "fsm/fsm_pagedraw.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "record_device.h"

namespace {

using V = std::vector<std::string>;

// Value-initialisation leaves every field the arguments don't set at zero. The type is narrowed to
// the uint8_t the wire point stores.
WirePoint wp(int type, int32_t x, int32_t y, uint32_t flags = 0)
{
    WirePoint p{};
    p.type = static_cast<uint8_t>(type);
    p.flags = flags;
    p.x = x;
    p.y = y;
    return p;
}

// Copies the points into a newly allocated WireArray. The caller owns it and must release it with
// WireArrayFree; TearDown does that for sym.wires and for the nets in the list.
WireArray* wires(const std::vector<WirePoint>& pts)
{
    WireArray* w = WireArrayAlloc(static_cast<int>(pts.size()));
    std::copy(pts.begin(), pts.end(), w->points);
    return w;
}

// A box outline of seven points (the shape the start-state copy moves point by point).
std::vector<WirePoint> box_outline()
{
    return {wp(wp_BegWire, -20, -10, 0x40), wp(wp_Corner, 20, -10, 0x40), wp(wp_Corner, 30, 0, 0x40),
            wp(wp_Corner, 20, 10, 0x40),    wp(wp_Corner, -20, 10, 0x40), wp(wp_Corner, -30, 0, 0x40),
            wp(wp_EndWire, -20, -10, 0x40)};
}

// True when some recorded call starts with the prefix; rfind with position 0 can only match at the
// start, so "poly" does not match a "cpoly" call.
bool has(const V& calls, const std::string& prefix)
{
    return std::any_of(calls.begin(), calls.end(),
                       [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
}

int count_of(const V& calls, const std::string& prefix)
{
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// One state and any number of connections, drawn into a RecordDevice whose take() returns the
// calls since the previous take() as strings. Tests set fields of comp, sym, settings or painter,
// draw, and compare the strings. Each drawing should be followed by a take(), or its calls run
// into the next comparison.
struct PageDrawFixture : ::testing::Test {
    RecordDevice rec;
    PropertyBlock settings{};
    Painter painter;
    DrawContext dc{};
    Symbol sym{};
    Comp comp{};
    std::vector<Net*> nets;
    void SetUp() override
    {
        initProperties(&settings);
        painter.zoom = 1.0f;
        // The context holds pointers to the painter and the settings, so a test that changes
        // painter.zoom or a setting needs no new context before the next draw.
        dc = {&painter, rec.device(), &settings, nullptr, nullptr};
        sym.wires = wires(box_outline());
        // Set by hand to enclose box_outline(): x from -30 to 30 and y from -10 to 10. Change both
        // together.
        sym.bbox = {-30, -10, 30, 10};
        sym.sflags = sym_HasOutline;
        comp.symbol = &sym;
        comp.bbox = sym.bbox;
        // With the state at 100,100 and zoom 1, the outline point -20,-10 is drawn at 80,90, which
        // is where the expected coordinates below come from.
        comp.x = 100;
        comp.y = 100;
        // The clip and the window rectangle are set through free functions, outside the fixture's
        // members, and printing moves the clip. Setting them here keeps one test's rectangle from
        // reaching the next.
        SetViewClip(-1000, 1000, -1000, 1000);
        SetWindowRect(-1000, 1000, -1000, 1000);
    }
    // Frees what the fixture owns: the outline, the state's attributes and every net in nets.
    // Lists that a test fills, such as page.compList or sym.attrSlots, are freed by that test.
    void TearDown() override
    {
        WireArrayFree(sym.wires);
        AttrListFree(&comp.attrs);
        for (Net* n : nets) {
            WireArrayFree(n->wires);
            AttrListFree(&n->attrs);
            delete n;
        }
    }
    // Backing store for the names of the nets; each Net keeps only a c_str() pointer into it.
    std::vector<std::string> names;
    // Makes a horizontal connection from 0,y to 50,y with an arrow head at its right end, owned by
    // nets and named after y.
    Net* net(int32_t y)
    {
        Net* n = new Net{};
        // Growing the vector would move short strings and leave the name pointers of earlier nets
        // dangling. Reserving before the first push keeps them valid for up to 64 nets in one
        // test.
        names.reserve(64);
        names.push_back("n" + std::to_string(1000 + y));
        n->name = names.back().c_str();
        // The first two points are the wire. The other three, flagged 0x40, outline the arrow head
        // and are also the ones that get filled: for y = 10 the triangle 45,7 50,10 45,13.
        n->wires = wires({wp(wp_BegPin, 0, y), wp(wp_EndPin, 50, y), wp(wp_BegWire, 45, y - 3, 0x40),
                          wp(wp_Corner, 50, y, 0x40), wp(wp_EndWire, 45, y + 3, 0x40)});
        nets.push_back(n);
        return n;
    }
};

TEST_F(PageDrawFixture, StateOutlineFillAndStyles)
{
    DrawState(dc, &comp, DrawStyle{}, nullptr);
    V calls = rec.take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], "poly 80,90 120,90 130,100 120,110 80,110 70,100 80,90");
    // Fill number 2 fills with fillcolor2 before the outline; grey mode does not fill.
    sym.shapeFlags = 2 << 2;
    DrawState(dc, &comp, DrawStyle{}, nullptr);
    calls = rec.take();
    ASSERT_GE(calls.size(), 3u);
    // The fill has to be the first call, so that the pen and the outline that follow lie on top of
    // it.
    EXPECT_EQ(calls[0], "cpoly 80,90 120,90 130,100 120,110 80,110 70,100 80,90 " +
                            RecordDevice::c(&settings.fillcolor[2]));
    DrawStyle grey;
    grey.flags = style_Grey;
    DrawState(dc, &comp, grey, nullptr);
    EXPECT_FALSE(has(rec.take(), "cpoly"));
    // "@style": only the exact words count, and only with the presence bit.
    const struct {
        const char* value;
        bool bit;
        std::string pen;
    } styles[] = {
        {"dashed", true, " 1"},
        {"dashed2", true, " 2"},
        {"DASHED", true, " 0"},
        {"dashed", false, " 0"},
    };
    // Without a fill the pen is the first call again, which the loop below relies on when it reads
    // calls[0].
    sym.shapeFlags = 0;
    for (const auto& s : styles) {
        AttrListSet(&comp.attrs, "@style", s.value);
        // The value sits on the state but the presence bit on its symbol. The last row sets
        // "dashed" without the bit and expects the solid pen.
        sym.sflags = static_cast<uint16_t>(sym_HasOutline | (s.bit ? sym_AttrStyle : 0));
        DrawState(dc, &comp, DrawStyle{}, nullptr);
        calls = rec.take();
        ASSERT_FALSE(calls.empty());
        // A pen call ends in a space and the dash number, so its last two characters are enough to
        // tell the styles apart.
        EXPECT_EQ(calls[0].substr(calls[0].size() - 2), s.pen) << s.value;
    }
    AttrListSet(&comp.attrs, "@style", "thick_solid");
    AttrListSet(&comp.attrs, "@color", "#ff0000");
    sym.sflags = sym_HasOutline | sym_AttrStyle | sym_AttrColor;
    DrawState(dc, &comp, DrawStyle{}, nullptr);
    EXPECT_EQ(rec.take()[0], "pen 3 65280/0/0 0");  // "#ff0000" reads as 0xff00
}

TEST_F(PageDrawFixture, HiddenAndTinyStatesDrawNothing)
{
    // The state's name is its one attribute text.
    AttrSlot nameSlot{"@name", 0, 20, 12, 5};
    // The list refers to a slot on this test's stack, and TearDown does not free attrSlots, so the
    // test frees the list itself at the end.
    ListAppend(&sym.attrSlots, &nameSlot);
    comp.name = "IDLE";
    comp.flags = comp_Hidden;
    DrawState(dc, &comp, DrawStyle{}, nullptr);
    comp.flags = 0;
    painter.zoom = 0.04f;  // 60 × 0.04 = 2.4 wide, 0.8 high
    DrawState(dc, &comp, DrawStyle{}, nullptr);
    // Covers both draws above: the hidden state at full size and the visible one at zoom 0.04. The
    // draw at zoom 1 that follows shows the same state does produce its name when neither applies.
    EXPECT_TRUE(rec.take().empty());
    painter.zoom = 1.0f;
    DrawState(dc, &comp, DrawStyle{}, nullptr);
    EXPECT_TRUE(has(rec.take(), "text IDLE "));
    DrawStyle shaded;
    shaded.shade = 1;
    DrawState(dc, &comp, shaded, nullptr);
    const V calls = rec.take();
    EXPECT_FALSE(calls.empty());  // the outline, without the texts
    EXPECT_FALSE(has(calls, "text "));
    ListFree(&sym.attrSlots);
}

TEST_F(PageDrawFixture, StartStateGetsAnInnerOutlineWithShapeType1)
{
    comp.flags = comp_Start;
    settings.shapetype = 1;
    DrawState(dc, &comp, DrawStyle{}, nullptr);
    V calls = rec.take();
    ASSERT_EQ(count_of(calls, "poly"), 2);
    // The inner outline is the outer one pulled in by 5. The upper and lower points move
    // vertically, 80,90 to 80,95, and the two side tips horizontally, 130,100 to 125,100.
    EXPECT_EQ(calls[1], "poly 80,95 120,95 125,100 120,105 80,105 75,100 80,95");
    // The state still carries comp_Start here, so the second outline depends on the setting as
    // well as on the flag.
    settings.shapetype = 0;
    DrawState(dc, &comp, DrawStyle{}, nullptr);
    EXPECT_EQ(count_of(rec.take(), "poly"), 1);
}

TEST_F(PageDrawFixture, ConnectionWireArrowAndHiddenBit)
{
    Net* n = net(10);
    settings.directed = 1;
    DrawConnection(dc, n, DrawStyle{}, nullptr, false);
    V calls = rec.take();
    EXPECT_TRUE(has(calls, "line 0,10 50,10"));
    EXPECT_TRUE(has(calls, "cpoly 45,7 50,10 45,13 " + RecordDevice::c(&settings.conncolor)));
    settings.directed = 0;
    DrawConnection(dc, n, DrawStyle{}, nullptr, false);
    EXPECT_FALSE(has(rec.take(), "cpoly"));
    n->flags = net_Hidden;
    DrawConnection(dc, n, DrawStyle{}, nullptr, false);
    EXPECT_TRUE(rec.take().empty());
    // A highlight colour reaches the line and the arrow head.
    n->flags = 0;
    settings.directed = 1;
    HighlightNode node{};
    node.kind = hl_Connection;
    // Highlight colours count from 1 and the settings array from 0, so colour 3 is
    // objecthighlight[2].
    node.color = 3;
    node.width = 3;
    DrawConnection(dc, n, DrawStyle{}, &node, false);
    calls = rec.take();
    EXPECT_EQ(calls[0], "pen 3 " + RecordDevice::c(&settings.objecthighlight[2]) + " 0");
    EXPECT_TRUE(has(calls, "cpoly 45,7 50,10 45,13 " + RecordDevice::c(&settings.objecthighlight[2])));
}

TEST_F(PageDrawFixture, HighlightedConnectionsComeLastAndAreRemembered)
{
    Page page{};
    ListAppend(&page.compList, &comp);
    std::vector<Net*> all;
    for (int i = 0; i < 25; ++i) {
        all.push_back(net(200 + i * 10));
        ListAppend(&page.netList, all.back());
    }
    PageView* view = PageViewCreate(&page, 1.0f, nullptr);
    PageViewComputeGeometry(view);
    // The box is the extent of the wire and its arrow head plus 4 on each side checked: 200 - 3 -
    // 4 = 193 at the top and 50 + 4 = 54 at the right.
    EXPECT_EQ(view->netBoxes[0].y0, 193);
    EXPECT_EQ(view->netBoxes[0].x1, 54);
    // The first connection highlighted in colour 1.
    IdNode mark{};
    mark.id.type = id_Connection;
    mark.id.obj = all[0];
    mark.color = 1;
    GapList marks{};
    GapListInit(&marks, 1);
    GapListInsert(&marks, 0, &mark);
    MarkUpdate(view, &marks, MarkKind::Highlight, nullptr);
    // The list is released before anything is drawn, so the highlight must by now be held by the
    // view.
    GapListFree(&marks);
    DrawPage(view, dc, DrawStyle{}, -1000, -1000, 1000, 1000);
    V calls = rec.take();
    // The state, then 24 plain connections, then the highlighted one.
    const std::string hl = "pen 1 " + RecordDevice::c(&settings.objecthighlight[0]) + " 0";
    ASSERT_TRUE(has(calls, hl));
    // The pen, the wire, the arrow head's outline and its fill.
    EXPECT_EQ(calls[calls.size() - 4], hl);
    EXPECT_EQ(calls[calls.size() - 3], "line 0,200 50,200");
    EXPECT_EQ(ListCount(view->recentHighlights), 1);
    // Later drawings redraw it from the recent list; the list never passes 20.
    for (int i = 0; i < 30; ++i)
        DrawPage(view, dc, DrawStyle{}, -1000, -1000, 1000, 1000);
    // Only one connection is highlighted, yet the list fills up: each drawing adds an entry for
    // it, duplicates included. After 31 drawings the count stands at the cap of 20.
    EXPECT_EQ(ListCount(view->recentHighlights), 20);
    // Objects outside the model rectangle are not drawn (the recent list is drawn
    // whatever the rectangle, so it is emptied first).
    ListFree(&view->recentHighlights);
    // Drops the highlight as well, leaving neither marks nor recent entries; the state and the
    // wires, all well below 2000, are then judged by the rectangle alone.
    MarkTableFree(view);
    rec.take();
    DrawPage(view, dc, DrawStyle{}, 2000, 2000, 3000, 3000);
    EXPECT_TRUE(rec.take().empty());
    ListFree(&view->recentHighlights);
    // The page is a local of this test, so the view is detached from it before being destroyed,
    // and the page's lists are freed separately.
    view->page = nullptr;
    PageViewDestroy(view);
    ListFree(&page.compList);
    ListFree(&page.netList);
}

TEST_F(PageDrawFixture, PrintPathSetsOriginClipAndRestoresZoom)
{
    Page page{};
    page.flags = page_Generated;
    ListAppend(&page.compList, &comp);
    PageView* view = PageViewCreate(&page, 0.5f, nullptr);
    PageViewComputeGeometry(view);
    painter.zoom = 0.5f;
    const BBox box{0, 0, 400, 200};
    // Prints at zoom 2 while both the painter and the view are at 0.5, so a zoom that was not put
    // back would show in the checks below.
    DrawPageForPrint(view, dc, 2.0f, false, box, 288, 288, 5544, 7344, 0);
    V calls = rec.take();
    ASSERT_FALSE(calls.empty());
    // The origin centres the box in the printable area. The box centre 200,100 doubles to 400,200;
    // half the area, 2772 by 3672, and the margin of 288 are subtracted, giving -2660,-3760.
    EXPECT_EQ(calls[0],
              "page " + std::to_string(400 - 2772 - 288) + " " + std::to_string(200 - 3672 - 288) + " 0");
    EXPECT_TRUE(has(calls, "poly 160,180 240,180 260,200 240,220 160,220 140,200 160,180"));
    EXPECT_FLOAT_EQ(painter.zoom, 0.5f);
    EXPECT_FLOAT_EQ(view->zoom, 0.5f);
    const ClipRect clip = GetViewClip();
    // The clip stays at the scaled box after printing: 400 × 2 = 800 and 200 × 2 = 400. Code that
    // draws on the screen afterwards has to set its own clip.
    EXPECT_EQ(clip.x1, 800);
    EXPECT_EQ(clip.y1, 400);
    // With the flag true the margins swap axes: the y margin goes into the first number, 100 +
    // 2772 + 400 = 3272, and the x margin into the second. Margins of 288 and 100 differ so that a
    // mix-up shows.
    DrawPageForPrint(view, dc, 2.0f, true, box, 288, 100, 5544, 7344, 0);
    EXPECT_EQ(rec.take()[0],
              "page " + std::to_string(100 + 2772 + 400) + " " + std::to_string(200 - 3672 - 288) + " 1");
    // Not generated: nothing.
    page.flags = 0;
    DrawPageForPrint(view, dc, 2.0f, false, box, 288, 288, 5544, 7344, 0);
    EXPECT_TRUE(rec.take().empty());
    view->page = nullptr;
    PageViewDestroy(view);
    ListFree(&page.compList);
}

}  // namespace

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fsm/fsm_eps.h"
#include "fsm/fsm_svg.h"

namespace {

// Returns the whole file, or an empty string when it cannot be opened, so a missing file fails the
// content checks that expect to find text.
std::string read_all(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A page of one state and two connections printed through the EPS and SVG devices;
// the interpreter and xmllint judge the files when they are installed.
TEST_F(PageDrawFixture, PrintedPagesAreValidFiles)
{
    // mkdtemp writes the directory's final name over the X characters, so this must be a writable
    // array and not a pointer to a literal.
    char tmpl[] = "/tmp/fsm_print_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    Page page{};
    page.flags = page_Generated;
    sym.shapeFlags = 1 << 2;
    ListAppend(&page.compList, &comp);
    ListAppend(&page.netList, net(150));
    Net* arc = new Net{};
    arc->name = "arc";
    arc->wires = wires({wp(wp_BegPin, 100, 110), wp(wp_MidArc, 140, 150), wp(wp_EndPin, 180, 110)});
    // Handing the net to nets lets TearDown free it and its wires; its name is a literal and needs
    // no storage.
    nets.push_back(arc);
    ListAppend(&page.netList, arc);
    PageView* view = PageViewCreate(&page, 1.0f, nullptr);
    PageViewComputeGeometry(view);
    const BBox box{-10, 0, 300, 300};
    FsmTxtBuf msg;
    FsmTxtBufInit(&msg);
    const FsmColor white{65535, 65535, 65535, 0};
    uint32_t bg[2];
    // The open calls take the background colour as two 32-bit words, so the colour's bytes are
    // copied across unchanged.
    std::memcpy(bg, &white, sizeof bg);
    for (char mode : {'C', 'M'}) {
        const std::string eps = dir + "/page_" + mode + ".eps";
        EpsDevice* e = EpsDeviceNew();
        ASSERT_EQ(EpsOpen(e, &msg, mode, nullptr, "page", eps.c_str(), bg[0], bg[1], 612, 792, nullptr), 1);
        int32_t x, y, w, h;
        EpsPrintableArea(e, &x, &y, &w, &h);
        EpsSetPageLabel(e, 1);
        // A copy of the context gets the device, leaving the fixture's own on the recorder; the
        // painter and settings are still shared.
        DrawContext pdc = dc;
        pdc.device = &e->slots;
        DrawPageForPrint(view, pdc, 4.0f, false, box, x, y, w, h, 0);
        EpsEndPage(e);
        // The file is read back only after the close has succeeded, so the checks see its complete
        // text.
        ASSERT_EQ(EpsClose(e, &msg), 1);
        EpsDeviceFree(e);
        const std::string text = read_all(eps);
        EXPECT_NE(text.find(" arcus\n"), std::string::npos);
        EXPECT_NE(text.find(" lineto\n"), std::string::npos);
        // One comparison for both modes: setrgbcolor must be missing with 'M' and present with
        // 'C'.
        EXPECT_EQ(text.find("setrgbcolor") == std::string::npos, mode == 'M');
        // The interpreter is optional. Where it is not installed, only the text checks above
        // apply.
        if (system("command -v gs >/dev/null 2>&1") == 0) {
            const std::string cmd =
                "gs -dSAFER -dBATCH -dNOPAUSE -q -sDEVICE=bbox '" + eps + "' > '" + eps + ".out' 2>&1";
            EXPECT_EQ(system(cmd.c_str()), 0) << read_all(eps + ".out");
            EXPECT_EQ(read_all(eps + ".out").find("Error"), std::string::npos) << read_all(eps + ".out");
        }
    }
    const std::string svgFile = dir + "/page.svg";
    SvgDevice* s = SvgDeviceGet();
    // The title holds characters that need escaping in XML. The two bytes C3 A9 are UTF-8 for code
    // point 233, so the file must contain &#233; next to &lt; and &amp;.
    ASSERT_EQ(SvgOpen(s, &msg, 'C', nullptr, "a<b & \xC3\xA9", svgFile.c_str(), bg[0], bg[1], 612, 792,
                      nullptr, false),
              1);
    int32_t x, y, w, h;
    SvgPrintableArea(s, &x, &y, &w, &h);
    SvgSetPageLabel(s, 1);
    DrawContext sdc = dc;
    sdc.device = s->ops;
    DrawPageForPrint(view, sdc, 4.0f, false, box, x, y, w, h, 0);
    SvgEndPage(s);
    ASSERT_EQ(SvgClose(s, &msg), 1);
    SvgDeviceDrop();
    const std::string svgText = read_all(svgFile);
    EXPECT_NE(svgText.find("<title> a&lt;b &amp; &#233; </title>"), std::string::npos);
    EXPECT_NE(svgText.find("<polygon"), std::string::npos);
    if (system("command -v xmllint >/dev/null 2>&1") == 0) {
        // With --noout xmllint only parses the file: this checks that it is well-formed, and any
        // message lands in the .out file shown on failure.
        const std::string cmd = "xmllint --noout '" + svgFile + "' > '" + svgFile + ".out' 2>&1";
        EXPECT_EQ(system(cmd.c_str()), 0) << read_all(svgFile + ".out");
    }
    FsmTxtBufFree(&msg);
    view->page = nullptr;
    PageViewDestroy(view);
    ListFree(&page.compList);
    ListFree(&page.netList);
    std::filesystem::remove_all(dir);
}

}  // namespace
