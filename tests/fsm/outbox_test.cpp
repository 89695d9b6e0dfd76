// Outboxes: measuring, default placement, and the device calls of the frame, pointer,
// text (plain and multi-colour) and close button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsm/fsm_outboxdraw.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "record_device.h"

namespace {

using V = std::vector<std::string>;

// Colours of the default outbox colours as the record device prints them.
const std::string blue = "0/0/65280";           // outboxcolor4, the border
const std::string brown = "35584/17664/4864";   // outboxcolor0, the default background
const std::string white = "65280/65280/65280";  // outboxcolor1, the default text
const std::string cyan = "0/53504/53504";       // outboxcolor2, 3, 5-9

struct Outbox : ::testing::Test {
    RecordDevice rec;
    PropertyBlock settings{};
    Painter painter;
    DrawContext dc{};
    Symbol sym{};
    Comp comp{};
    OutBox* box = nullptr;

    void SetUp() override
    {
        initProperties(&settings);
        painter.zoom = 1.0f;
        dc = {&painter, rec.device(), &settings, nullptr, nullptr};
        sym.bbox = {-20, -20, 20, 20};  // square
        comp.symbol = &sym;
        comp.x = 100;
        comp.y = 100;
        SetViewClip(-1000, 1000, -1000, 1000);
        SetWindowRect(-1000, 1000, -1000, 1000);
    }
    void TearDown() override { OutboxFree(box); }
    void make(const char* text, uint8_t extraFlags = 0)
    {
        box = OutboxNew(text, &comp, 5);
        box->flags |= extraFlags;
        comp.outbox = box;
        MeasureOutbox(&painter, box, nullptr);
    }
    // The calls between the first one starting with from and the next starting with to.
    static V between(const V& calls, const std::string& from, const std::string& to)
    {
        V out;
        bool on = false;
        for (const std::string& c : calls) {
            if (!on && c.rfind(from, 0) == 0)
                on = true;
            else if (on && c.rfind(to, 0) == 0)
                break;
            if (on)
                out.push_back(c);
        }
        return out;
    }
};

TEST_F(Outbox, MeasuredBoxWithMargins)
{
    make("hello");
    // Estimate: 5 characters of width 6 and height 10, middle-left; 6 more to the right,
    // then 3 units of margin all round.
    EXPECT_EQ(box->box.left, -3);
    EXPECT_EQ(box->box.right, 39);
    EXPECT_EQ(box->box.top, -8);
    EXPECT_EQ(box->box.bottom, 8);
    EXPECT_EQ(box->textTop, -8);
    EXPECT_EQ(box->textBottom, 8);
    // Two lines stack their heights; a separator line adds half a line more below.
    OutboxFree(box);
    make("ab\ncd\x7f");
    EXPECT_EQ(box->box.top, -13);
    EXPECT_EQ(box->box.bottom, 18);
}

TEST_F(Outbox, NewStateOutboxSitsCentredEightUnitsAboveTheSymbol)
{
    make("hello");
    DrawStateOutbox(dc, nullptr, &comp, DrawStyle{});
    // Anchor (100, 80): the top of the square; the box is 42 x 16.
    EXPECT_EQ(box->dx, -21);
    EXPECT_EQ(box->dy, -24);
    const V calls = rec.take();
    const V want{// frame in outboxcolor4, then the background inset by one unit
                 "pen 0 " + blue + " 0", "frect 79,56 121,72", "frect 76,59 124,69", "fcircle 79,59 6",
                 "fcircle 121,59 6", "fcircle 121,69 6", "fcircle 79,69 6", "pen 0 " + brown + " 0",
                 "frect 80,57 120,71", "frect 77,60 123,68", "fcircle 80,60 6", "fcircle 120,60 6",
                 "fcircle 120,68 6", "fcircle 80,68 6",
                 // pointer from the bottom edge down to the anchor: a quarter of the span, at most 30 degrees
                 "cpoly 102,71 98,71 100,80 102,71 " + brown, "pen 2 " + blue + " 0", "line 102,71 100,80",
                 "line 98,71 100,80",
                 // text
                 "font 10.000 " + white, "text hello 85,64 3",
                 // close button
                 "pen 0 " + blue + " 0", "poly 115,58 119,58 119,62 115,62 115,58", "line 115,58 119,62",
                 "line 115,62 119,58"};
    EXPECT_EQ(calls, want);
    // Hidden owners and hidden outboxes draw nothing.
    comp.flags |= comp_Hidden;
    DrawStateOutbox(dc, nullptr, &comp, DrawStyle{});
    comp.flags &= ~comp_Hidden;
    box->flags &= static_cast<uint8_t>(~outbox_Visible);
    DrawStateOutbox(dc, nullptr, &comp, DrawStyle{});
    EXPECT_TRUE(rec.take().empty());
}

TEST_F(Outbox, SmallTextIsLeftOutAtLowZoom)
{
    make("hello");
    painter.zoom = 0.3f;  // 10 x 0.3 is below 4
    DrawStateOutbox(dc, nullptr, &comp, DrawStyle{});
    const V calls = rec.take();
    bool text = false, close = false;
    for (const std::string& c : calls) {
        text = text || c.rfind("text", 0) == 0;
        close = close || c.rfind("poly", 0) == 0;
    }
    EXPECT_FALSE(text);
    EXPECT_TRUE(close);
}

TEST_F(Outbox, TextColours)
{
    struct Case {
        const char* text;
        bool multi;
        V calls;
    };
    const Case cases[] = {
        // A leading digit picks an outbox colour only in a multi-colour box.
        {"3word", true, {"font 10.000 " + cyan, "text word 85,64 3"}},
        {"3word", false, {"font 10.000 " + white, "text 3word 85,64 3"}},
        // Tokens split at 0x7f; each moves right by its width.
        {"4ab\x7f"
         "cd",
         true,
         {"font 10.000 " + blue, "text ab 85,64 3", "font 10.000 " + white, "text cd 97,64 3"}},
        // A digit alone is no colour.
        {"3", true, {"font 10.000 " + white, "text 3 85,64 3"}},
    };
    for (const Case& c : cases) {
        OutboxFree(box);
        make(c.text, c.multi ? outbox_Multi : 0);
        box->dx = -21;
        box->dy = -24;
        box->textTop = -8;
        box->textBottom = 8;
        DrawOutboxText(dc, nullptr, box, 100, 80);
        EXPECT_EQ(rec.take(), c.calls) << c.text;
    }
}

TEST_F(Outbox, SeparatorLineGetsADashedRule)
{
    make("ab\x7f\ncd");
    box->dx = 0;
    box->dy = 0;
    DrawOutboxText(dc, nullptr, box, 0, 0);
    const V calls = rec.take();
    // The rule in the separator colour, dash type 1, from 2 left to 2 right of the line.
    const V rule = between(calls, "pen 1", "text");
    ASSERT_EQ(rule.size(), 2u);
    EXPECT_EQ(rule[0], "pen 1 " + white + " 1");
    EXPECT_EQ(rule[1].rfind("line 4,", 0), 0u) << rule[1];
    // The closing 0x7f is drawn as a blank.
    bool blank = false;
    for (const std::string& c : calls)
        blank = blank || c.rfind("text ab  ", 0) == 0;
    EXPECT_TRUE(blank);
}

TEST_F(Outbox, PointerBaseGeometry)
{
    OutBox b{};
    b.box = BBox{0, 0, 40, 20};
    b.dx = 10;
    b.dy = -50;  // the box spans x 10..50, y -50..-30
    struct Case {
        int32_t tx, ty;
        bool found;
        ModelPoint b1, b2;
    };
    const Case cases[] = {
        {30, -40, false, {}, {}},                // inside: no pointer
        {100, -40, true, {52, -42}, {52, -38}},  // right: on x = R + 2
        {-50, -40, true, {8, -38}, {8, -42}},    // left: on x = L - 2
        {30, 10, true, {35, -31}, {25, -31}},    // below: on y = Bt - 1
        {0, 0, true, {30, -31}, {21, -31}},      // below left: the bottom edge spans more
        {0, -100, true, {23, -49}, {32, -49}},   // above left: the top edge spans more
    };
    for (const Case& c : cases) {
        ModelPoint p1{}, p2{};
        const bool found = PointerBase(&b, 0, 0, c.tx, c.ty, &p1, &p2);
        EXPECT_EQ(found, c.found) << c.tx << "," << c.ty;
        if (!found || !c.found)
            continue;
        EXPECT_EQ(p1.x, c.b1.x) << c.tx << "," << c.ty;
        EXPECT_EQ(p1.y, c.b1.y) << c.tx << "," << c.ty;
        EXPECT_EQ(p2.x, c.b2.x) << c.tx << "," << c.ty;
        EXPECT_EQ(p2.y, c.b2.y) << c.tx << "," << c.ty;
    }
    // A far tip beside a tall edge: the opening is 30 degrees and the base stops at 10 units.
    b.box = BBox{0, 0, 40, 400};
    b.dy = -200;
    ModelPoint p1{}, p2{};
    ASSERT_TRUE(PointerBase(&b, 0, 0, 300, 0, &p1, &p2));
    EXPECT_EQ(p1.x, 52);
    EXPECT_EQ(p2.x, 52);
    EXPECT_EQ(std::abs(p2.y - p1.y), 10);
}

}  // namespace
