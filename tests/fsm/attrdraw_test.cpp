// Attribute texts against a recording device: state names with counts, the args prefix
// (colour, background, size factor), minimum sizes, long lines, framed connection
// labels with their rules, and a connection's name at the window edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fsm/fsm_attrdraw.h"
#include "fsm/fsm_list.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_text.h"
#include "record_device.h"

namespace {

using V = std::vector<std::string>;

// Pulls the drawn strings out of a recording. An entry starts with "text " and ends with two
// space-separated fields, so the cut runs from position 5 to the last space but one. That keeps
// spaces inside the string: "IDLE / 3" comes back whole.
V texts(const V& calls)
{
    V out;
    for (const std::string& c : calls)
        if (c.rfind("text ", 0) == 0)
            out.push_back(c.substr(5, c.rfind(' ', c.rfind(' ') - 1) - 5));
    return out;
}

int count_prefix(const V& calls, const std::string& p)
{
    // Searching backwards from position 0 can match only at the start, so this is a starts-with
    // test and not a search through the entry.
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(p, 0) == 0; }));
}

struct AttrDraw : ::testing::Test {
    RecordDevice rec;
    PropertyBlock settings{};
    Painter painter;
    // Holds pointers to the painter, settings and device of the fixture, so a test can change the
    // zoom or a setting and the next draw sees it without rebuilding the context.
    DrawContext dc{};
    Symbol sym{};
    // The fourth value is the text size before zoom: at zoom 1 the tests expect "font 12.000" for
    // this slot and "font 10.000" for the next one.
    AttrSlot nameSlot{"@name", 0, 20, 12, 5};
    AttrSlot attrSlot{"@attr", 0, -20, 10, 5};
    Comp comp{};

    void SetUp() override
    {
        // The defaults must come first, because each test then overrides single settings on top of
        // them.
        initProperties(&settings);
        painter.zoom = 1.0f;
        dc = {&painter, rec.device(), &settings, nullptr, nullptr};
        // The order of the slots is the order of drawing: the expected lists below have the name's
        // text and font before those of "@attr".
        ListAppend(&sym.attrSlots, &nameSlot);
        ListAppend(&sym.attrSlots, &attrSlot);
        comp.symbol = &sym;
        comp.name = "IDLE";
        comp.x = 100;
        comp.y = 100;
        // Clip and window rectangle are set through free functions and not through the context, so
        // they are set anew for each test. The window edge test narrows both, and its small values
        // must not carry over.
        SetViewClip(-10000, 10000, -10000, 10000);
        SetWindowRect(-10000, 10000, -10000, 10000);
    }
    void TearDown() override
    {
        ListFree(&sym.attrSlots);
        AttrListFree(&comp.attrs);
    }
    // Draws the state once and hands over what was recorded. Taking the record also empties it,
    // which lets a test call this repeatedly and compare one drawing at a time.
    V draw(DrawStyle style = {})
    {
        DrawStateAttributes(dc, &comp, style, nullptr, nullptr);
        return rec.take();
    }
};

TEST_F(AttrDraw, StateNameWithCount)
{
    EXPECT_EQ(texts(draw()), V{"IDLE"});
    AttrListSet(&comp.attrs, "@count", "3");
    EXPECT_EQ(texts(draw()), V{"IDLE / 3"});
    // An empty count acts like a missing one: the " / " separator disappears along with the
    // number.
    AttrListSet(&comp.attrs, "@count", "");
    EXPECT_EQ(texts(draw()), V{"IDLE"});
    // An "@name" attribute replaces the component's own name "IDLE". The count is still empty from
    // the step before, so nothing is added to it.
    AttrListSet(&comp.attrs, "@name", "Idle state");
    AttrListSet(&comp.attrs, "@attr", "x=1");
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(texts(draw()), (V{"Idle state", "x=1"}));
    settings.showstatename = 0;
    settings.showattribute = 0;
    EXPECT_TRUE(texts(draw()).empty());
}

TEST_F(AttrDraw, ArgsPrefix)
{
    // Rows cover each part being left out. An empty middle field gives no background, and factors
    // of 0 and -3 both come back as 1, so a text never shrinks to nothing or flips. A null or
    // unreadable prefix yields the plain defaults.
    const struct {
        const char* args;
        bool keep;
        bool color;
        bool bg;
        double factor;
    } cases[] = {
        {"(+#ff0000)", true, true, false, 1},    {"(#ff0000,#ffff00,2)", false, true, true, 2},
        {"(#ff0000,,0)", false, true, false, 1}, {"(,#ffff00,-3)", false, false, true, 1},
        {"(+)", true, false, false, 1},          {nullptr, false, false, false, 1},
        {"(bogus)", false, false, false, 1},
    };
    for (const auto& c : cases) {
        const AttrArgs a = ParseAttrArgs(c.args);
        const char* name = c.args != nullptr ? c.args : "null";
        EXPECT_EQ(a.keepColor, c.keep) << name;
        EXPECT_EQ(a.hasColor, c.color) << name;
        EXPECT_EQ(a.hasBackground, c.bg) << name;
        EXPECT_DOUBLE_EQ(a.factor, c.factor) << name;
    }
    const AttrArgs a = ParseAttrArgs("(#ff0000,#ffff00,2)");
    // A two-digit component lands in the high byte of a 16-bit one: ff becomes 0xff00, which is
    // the 65280 seen in the recorded font entries.
    EXPECT_EQ(a.color.red, 0xff00);
    EXPECT_EQ(a.background.green, 0xff00);
    EXPECT_EQ(a.background.blue, 0);
}

TEST_F(AttrDraw, HighlightedAttributeKeepsItsColourWithPlus)
{
    // With the state name off, "@attr" is the one text left, so exactly one font entry can be
    // expected.
    settings.showstatename = 0;
    AttrListSet(&comp.attrs, "@attr(+#ff0000)", "v");
    DrawStyle hl;
    hl.colorNo = 3;
    V calls = draw(hl);
    ASSERT_EQ(count_prefix(calls, "font "), 1);
    EXPECT_NE(std::find_if(calls.begin(), calls.end(),
                           [](const std::string& c) {
                               return c.rfind("font ", 0) == 0 && c.find(" 65280/0/0") != std::string::npos;
                           }),
              calls.end());
    // Without "+" the highlight colour wins.
    AttrListFree(&comp.attrs);
    AttrListSet(&comp.attrs, "@attr(#ff0000)", "v");
    calls = draw(hl);
    // Highlight numbers count from 1 while the array counts from 0: colour number 3 is entry 2.
    const FsmColor h = settings.objecthighlight[2];
    EXPECT_NE(std::find(calls.begin(), calls.end(), "font 10.000 " + RecordDevice::c(&h)), calls.end());
    // Background and size factor: a yellow box at twice the slot size.
    AttrListFree(&comp.attrs);
    AttrListSet(&comp.attrs, "@attr(#ff0000,#ffff00,2)", "v");
    calls = draw();
    EXPECT_EQ(count_prefix(calls, "crect "), 1);
    // The box has to be the first call recorded; drawn later it would cover the text.
    EXPECT_NE(calls[0].find(" 65280/65280/0"), std::string::npos) << calls[0];
    EXPECT_NE(std::find(calls.begin(), calls.end(), "font 20.000 65280/0/0"), calls.end());
}

// Highlights that name an attribute: the text of that slot takes the node's colour;
// of two nodes of one name the first counts; nodes of other names or of one pin index
// leave the text alone. Nodes filed under an index apply in that index's chain order.
TEST_F(AttrDraw, AttributeHighlightsByName)
{
    AttrListSet(&comp.attrs, "@attr", "v");
    // Builds one node of an attribute highlight. Since the link is a plain pointer to a const
    // node, a chain has to be built from its tail, and each node must outlive the drawing that
    // walks it.
    auto node = [](const char* name, uint8_t color, int32_t index, const HighlightNode* next) {
        HighlightNode n{};
        n.next = next;
        n.kind = hl_Attribute;
        n.color = color;
        n.attrName = name;
        n.index = index;
        return n;
    };
    // Calls the drawing function directly because draw() passes no highlight nodes. The result has
    // one font entry for the name and one for the attribute, in that order.
    auto font_of = [&](const HighlightNode* nodes) {
        DrawStateAttributes(dc, &comp, DrawStyle{}, nullptr, nodes);
        V fonts;
        for (const std::string& c : rec.take())
            if (c.rfind("font ", 0) == 0)
                fonts.push_back(c);
        return fonts;
    };
    const std::string name = "font 12.000 " + RecordDevice::c(&settings.statecolor);
    const std::string plain = "font 10.000 " + RecordDevice::c(&settings.attrcolor);
    auto hl = [&](int n) { return "font 10.000 " + RecordDevice::c(&settings.objecthighlight[n - 1]); };
    const HighlightNode second = node("@attr", 7, -1, nullptr);
    const HighlightNode first = node("@attr", 4, -1, &second);
    const HighlightNode other = node("@count", 2, -1, &first);
    // The chain now runs pin node 9, "@count" 2, "@attr" 4, "@attr" 7. The pin node is passed over
    // for its index 0 and the next for its name, so 4 is the first that counts.
    const HighlightNode pinNode = node("@attr", 9, 0, &other);
    EXPECT_EQ(font_of(nullptr), (V{name, plain}));
    EXPECT_EQ(font_of(&second), (V{name, hl(7)}));
    EXPECT_EQ(font_of(&first), (V{name, hl(4)}));
    EXPECT_EQ(font_of(&pinNode), (V{name, hl(4)}));

    // Index chains: filed 5, 6, 8 under index 2 apply as 5, 8, 6 (the last one shows).
    const HighlightNode c8 = node("tok", 8, 2, nullptr);
    const HighlightNode c6 = node("tok", 6, 2, &c8);
    const HighlightNode c5 = node("tok", 5, 2, &c6);
    // Links run 3 (index 1), 5, 6, 8 (index 2). Applied in link order, index 2 would end on 8; the
    // expected 6 shows that the chain order decides.
    const HighlightNode elsewhere = node("tok", 3, 1, &c5);
    DrawStyle st;
    ApplyAttrNodes(&st, &elsewhere, 2, "tok", &settings);
    EXPECT_EQ(st.colorNo, 6);
    // The style must be reset, or the 6 from the previous call would hide whether the unknown name
    // changed anything.
    st = DrawStyle{};
    ApplyAttrNodes(&st, &elsewhere, 2, "other", &settings);
    EXPECT_EQ(st.colorNo, 0);
    ApplyAttrNodes(&st, &elsewhere, 1, "tok", &settings);
    EXPECT_EQ(st.colorNo, 3);
}

TEST_F(AttrDraw, MinimumSizesAndPrinting)
{
    painter.zoom = 0.2f;  // 12 -> 2.4 (name, minimum 3), 10 -> 2 (attribute, minimum 5)
    AttrListSet(&comp.attrs, "@attr", "v");
    EXPECT_TRUE(texts(draw()).empty());
    painter.zoom = 0.3f;  // name 4 >= 3; attribute 3 < 5
    EXPECT_EQ(texts(draw()), V{"IDLE"});
    DrawStyle print;
    print.flags = style_Print;
    painter.zoom = 0.2f;
    // Same zoom that hid both texts above: the print flag lifts the minimum sizes, so small text
    // still reaches paper.
    EXPECT_EQ(texts(draw(print)), (V{"IDLE", "v"}));
}

TEST_F(AttrDraw, LongLinesAreCut)
{
    // The component keeps just the pointer to these characters, so the string has to live until
    // the drawing is done.
    const std::string longName(300, 'n');
    comp.name = longName.c_str();
    const V t = texts(draw());
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0], std::string(256, 'n'));
}

TEST_F(AttrDraw, LabelComposition)
{
    char out[256];
    // Separators appear only between parts that are present, and an empty part counts as absent.
    // The framed form puts an empty line and a mark byte before the condition or the count. The
    // literals are split after the mark because "a" and "C" are hex digits and would be read into
    // the escape.
    const struct {
        const char* name;
        const char* cond;
        const char* count;
        bool framed;
        const char* text;
    } cases[] = {
        {"go", "a&b", "3", true,
         "go\n\n\x14"
         "a&b\n\n\x7f"
         "Count :3"},
        {"go", "a&b", "3", false, "go\na&b\nCount :3"},
        {"go", nullptr, "3", true,
         "go\n\n\x7f"
         "Count :3"},
        {"go", "a&b", nullptr, true,
         "go\n\n\x14"
         "a&b"},
        {"", "a&b", "3", true,
         "a&b\n\n\x7f"
         "Count :3"},
        {nullptr, "a&b", nullptr, true, "a&b"},
        {"go", "", "", true, "go"},
    };
    for (const auto& c : cases) {
        ComposeConnectionLabel(c.name, c.cond, c.count, c.framed, out, sizeof out);
        EXPECT_STREQ(out, c.text) << (c.name ? c.name : "-") << (c.cond ? c.cond : "-") << c.framed;
    }
}

TEST_F(AttrDraw, FramedLabelWithRules)
{
    Net net{};
    NetNode node{};
    // DrawLabel writes the label's box into this node, so it must be attached before the call; the
    // checks on x0 to y1 below read it back.
    net.node = &node;
    net.name = "7";
    AttrSlot slot{"@name", 0, 0, 12, 5};
    char text[256];
    ComposeConnectionLabel("go", "a&b", "3", true, text, sizeof text);
    ASSERT_TRUE(DrawLabel(dc, &net, 500, 500, &slot, text, settings.conncolor, DrawStyle{}, 5));
    V calls = rec.take();
    // Background, frame fill, frame outline, two dashed rules, five lines of text.
    EXPECT_EQ(count_prefix(calls, "crect "), 2);
    EXPECT_EQ(count_prefix(calls, "poly "), 1);
    EXPECT_EQ(count_prefix(calls, "line "), 2);
    // The empty lines are recorded as texts of their own, and the mark bytes are gone: they select
    // the rule and are not drawn.
    EXPECT_EQ(texts(calls), (V{"go", "", "a&b", "", "Count :3"}));
    EXPECT_LT(node.x0, node.x1);
    EXPECT_LT(node.y0, node.y1);
    // The rules lie through the empty lines, between the texts.
    std::vector<int> ys;
    // The vertical position follows the last comma of an entry, and the conversion stops at the
    // first character that is no digit. Indices 0, 2 and 4 are the lines with content.
    for (const std::string& c : calls)
        if (c.rfind("text ", 0) == 0)
            ys.push_back(std::stoi(c.substr(c.rfind(',') + 1)));
    int r1 = 0, x = 0, x2 = 0, r2 = 0;
    std::vector<int> rules;
    for (const std::string& c : calls)
        if (c.rfind("line ", 0) == 0 && std::sscanf(c.c_str(), "line %d,%d %d,%d", &x, &r1, &x2, &r2) == 4)
            rules.push_back(r1);
    ASSERT_EQ(rules.size(), 2u);
    // Vertical positions grow downwards here, so a rule below a text has the larger number.
    EXPECT_GT(rules[0], ys[0]);
    EXPECT_LT(rules[0], ys[2]);
    EXPECT_GT(rules[1], ys[2]);
    EXPECT_LT(rules[1], ys[4]);
    // Without the frame: three lines, no frame.
    settings.showconnattrbg = 0;
    ComposeConnectionLabel("go", "a&b", "3", false, text, sizeof text);
    DrawLabel(dc, &net, 500, 500, &slot, text, settings.conncolor, DrawStyle{}, 5);
    calls = rec.take();
    EXPECT_EQ(count_prefix(calls, "poly "), 0);
    EXPECT_EQ(count_prefix(calls, "line "), 0);
    EXPECT_EQ(texts(calls), (V{"go", "a&b", "Count :3"}));
    // A label far outside the window reports so.
    EXPECT_FALSE(DrawLabel(dc, &net, 50000, 50000, &slot, "x", settings.conncolor, DrawStyle{}, 5));
}

TEST_F(AttrDraw, ConnectionNameAtTheWindowEdge)
{
    Net net{};
    net.name = "1";
    WireArray* w = WireArrayAlloc(2);
    w->points[0] = WirePoint{};
    w->points[0].type = wp_BegPin;
    w->points[0].x = -500;
    w->points[0].y = 50;
    // Copying the first point keeps y at 50 for both, giving a horizontal wire from -500 to 500.
    // With a window of 0 to 200 both ends lie outside, so the name can appear only at the edge.
    w->points[1] = w->points[0];
    w->points[1].type = wp_EndPin;
    w->points[1].x = 500;
    net.wires = w;
    AttrListSet(&net.attrs, "@name", "req");
    SetWindowRect(0, 200, 0, 100);
    SetViewClip(0, 200, 0, 100);
    settings.showconnattr = 3;  // the edge name is off
    DrawConnectionName(dc, &net, DrawStyle{});
    EXPECT_TRUE(texts(rec.take()).empty());
    // 16 is a separate bit that the 3 above lacks; it switches on the name at the window edge.
    settings.showconnattr = 16;
    DrawConnectionName(dc, &net, DrawStyle{});
    const V calls = rec.take();
    EXPECT_EQ(texts(calls), V{"req"});
    // Hiding "@name" (bit 0x100000) hides it.
    net.flags |= net_NameHidden;
    DrawConnectionName(dc, &net, DrawStyle{});
    EXPECT_TRUE(texts(rec.take()).empty());
    WireArrayFree(w);
    AttrListFree(&net.attrs);
}

}  // namespace

namespace {

TEST_F(AttrDraw, PageFrameZonesAndTitle)
{
    Page page{};
    // The frame is 2200 by 1700. Taking off margin 20 and band 25 on both sides leaves 2110 by
    // 1610, the figures used for the zone steps below.
    page.frame = BBox{-25, -25, 2175, 1675};
    page.format.band1 = 20;
    page.format.band2 = 25;
    page.format.title1 = 40;
    page.format.title2 = 25;
    page.format.title3 = 400;
    page.innerX = 20;
    page.innerY = 20;
    // Ten zones of 211 across and, by integer division, eight of 201 down. They have 9 and 7 inner
    // boundaries, which is where the tick counts below come from.
    page.zoneStepX = 2110 / 10;
    page.zoneStepY = 1610 / 8;
    settings.frameTextSize = 10;
    painter.zoom = 0.5f;  // text 5 < 7: no labels on the screen
    DrawPageFrame(dc, &page, 0, "machine", "1");
    V calls = rec.take();
    EXPECT_TRUE(texts(calls).empty());
    const int lines = count_prefix(calls, "line ");
    // Two rectangles, 9 + 7 tick pairs, the title box (4 + row line + cell line).
    EXPECT_EQ(lines, 8 + 2 * 9 + 2 * 7 + 6);
    // The print flag brings the labels back although the zoom is still 0.5.
    DrawPageFrame(dc, &page, style_Print, "machine", "1");
    const V t = texts(rec.take());
    // Ten letters and eight digits, each twice; the date, the label and the title.
    EXPECT_EQ(std::count(t.begin(), t.end(), "A"), 2);
    EXPECT_EQ(std::count(t.begin(), t.end(), "J"), 2);
    EXPECT_EQ(std::count(t.begin(), t.end(), "K"), 0);
    EXPECT_EQ(std::count(t.begin(), t.end(), "7"), 2);
    // Digits start at 0, so eight zones end at "7"; the ten letters end at "J".
    EXPECT_EQ(std::count(t.begin(), t.end(), "8"), 0);
    EXPECT_NE(std::find(t.begin(), t.end(), "machine"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "1"), t.end());
    EXPECT_EQ(static_cast<int>(t.size()), 2 * 10 + 2 * 8 + 3);
    // A title too wide for the inner width: no title box at all.
    const std::string wide(900, 'W');
    DrawPageFrame(dc, &page, style_Print, wide.c_str(), "1");
    const V t2 = texts(rec.take());
    EXPECT_EQ(std::find(t2.begin(), t2.end(), wide), t2.end());
}

}  // namespace
