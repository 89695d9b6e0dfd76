// Geometric hit tests: distances to segments, circles, paths and arcs, rectangle tests
// of wires, attribute text lines, outboxes and their close buttons, and the state test
// with its attribute-pick modes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fsm/fsm_hit.h"
#include "fsm/fsm_list.h"
#include "fsm/fsm_outbox.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"

namespace {

WirePoint wp(int type, int32_t x, int32_t y)
{
    WirePoint p{};
    p.type = static_cast<uint8_t>(type);
    p.x = x;
    p.y = y;
    return p;
}

struct Wire {
    WireArray* w = nullptr;
    explicit Wire(const std::vector<WirePoint>& pts)
    {
        w = WireArrayAlloc(static_cast<int>(pts.size()));
        for (size_t i = 0; i < pts.size(); ++i)
            w->points[i] = pts[i];
    }
    ~Wire() { WireArrayFree(w); }
    Wire(const Wire&) = delete;
    Wire& operator=(const Wire&) = delete;
};

TEST(Hit, DistToSegmentTable)
{
    struct Case {
        ModelPoint p, a, b;
        float want;
    };
    const Case cases[] = {
        {{5, 3}, {0, 0}, {10, 0}, 3},    // over the middle: to the projection
        {{13, 4}, {0, 0}, {10, 0}, 5},   // beyond the end: to the nearer end point
        {{-3, -4}, {0, 0}, {10, 0}, 5},  // before the start
        {{3, 4}, {0, 0}, {0, 0}, 5},     // a point segment
        {{5, 5}, {0, 0}, {10, 10}, 0},   // on a diagonal
        {{0, 10}, {0, 0}, {10, 10}, 7.0710678f},
        {{7, 0}, {0, 0}, {10, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DistToSegment(c.p, c.a, c.b), c.want, 1e-4) << c.p.x << "," << c.p.y;
}

TEST(Hit, DistToCircleUsesIntegerCentre)
{
    // Diameter (0,0)-(10,0): centre (5,0), radius 5.
    EXPECT_FLOAT_EQ(DistToCircle({5, 0}, {0, 0}, {10, 0}), 5);
    EXPECT_FLOAT_EQ(DistToCircle({5, 5}, {0, 0}, {10, 0}), 0);
    EXPECT_FLOAT_EQ(DistToCircle({5, 12}, {0, 0}, {10, 0}), 7);
    // Odd diameter: the centre is the integer half (1, 0), the radius 1.5.
    EXPECT_FLOAT_EQ(DistToCircle({1, 0}, {0, 0}, {3, 0}), 1.5f);
}

TEST(Hit, DistToPathWalksThePointTypes)
{
    // BegPin - Corner - EndPin, then a Dot that breaks, then a lone EndPin that starts
    // nothing (no open segment after the Dot).
    const Wire w({wp(wp_BegPin, 0, 0), wp(wp_Corner, 100, 0), wp(wp_EndPin, 100, 100), wp(wp_Dot, 300, 300),
                  wp(wp_EndPin, 400, 400)});
    float best = 10;
    int index = -1;
    EXPECT_TRUE(DistToPath({50, 2}, w.w->points, w.w->count, &best, &index));
    EXPECT_FLOAT_EQ(best, 2);
    EXPECT_EQ(index, 1);
    best = 10;
    EXPECT_TRUE(DistToPath({103, 50}, w.w->points, w.w->count, &best, &index));
    EXPECT_EQ(index, 2);
    // The Dot clears the run: the stretch from (100,100) to (400,400) is not a segment.
    best = 10;
    EXPECT_FALSE(DistToPath({350, 350}, w.w->points, w.w->count, &best, nullptr));
    EXPECT_FLOAT_EQ(best, 10);
    // A strict test: equal distance does not count.
    best = 2;
    EXPECT_FALSE(DistToPath({50, 2}, w.w->points, w.w->count, &best, nullptr));
}

TEST(Hit, DistToPathRunsAcrossMidTAndTestsFullCircles)
{
    const Wire t({wp(wp_BegT, 0, 0), wp(wp_MidT, 50, 0), wp(wp_NoCorner, 60, 0), wp(wp_EndT, 100, 0)});
    float best = 5;
    int index = -1;
    EXPECT_TRUE(DistToPath({80, 1}, t.w->points, t.w->count, &best, &index));
    EXPECT_EQ(index, 3);  // one segment from the BegT to the EndT
    // A MidArc between two equal points is a full circle with diameter prev-this.
    const Wire c({wp(wp_BegWire, 0, 0), wp(wp_MidArc, 20, 0), wp(wp_EndWire, 0, 0)});
    best = 5;
    EXPECT_TRUE(DistToPath({10, 11}, c.w->points, c.w->count, &best, nullptr));
    EXPECT_FLOAT_EQ(best, 1);
    EXPECT_TRUE(PointInPathBox({10, -9}, c.w->points, c.w->count));  // the circle's box
    EXPECT_FALSE(PointInPathBox({10, -11}, c.w->points, c.w->count));
}

TEST(Hit, PathHitsRectBySegmentBoxes)
{
    Net net{};
    const Wire w({wp(wp_BegPin, 0, 0), wp(wp_Corner, 100, 0), wp(wp_EndPin, 100, 100),
                  wp(wp_BegWire, 200, 200), wp(wp_Dot, 210, 210), wp(wp_EndWire, 300, 300)});
    net.wires = w.w;
    struct Case {
        int32_t x0, y0, x1, y1;
        bool want;
    };
    const Case cases[] = {
        {40, -5, 60, 5, true},                                 // across the first segment
        {100, 50, 120, 60, true},                              // touching the vertical segment counts
        {101, 50, 120, 60, false},   {20, 20, 80, 80, false},  // inside the bend but on no segment box
        {240, 240, 260, 260, false},                           // after the Dot the run is closed
        {205, 205, 206, 206, false},                           // BegWire to Dot gives no segment
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathHitsRect(&net, c.x0, c.y0, c.x1, c.y1), c.want) << c.x0;
    // The router's smooth runs are untyped points ended by an EndWire; they are drawn,
    // so a rectangle over them takes the connection.
    const Wire smooth({wp(wp_None, 0, 0), wp(wp_None, 0, 50), wp(wp_None, 0, 100), wp(wp_EndWire, 0, 150)});
    net.wires = smooth.w;
    EXPECT_TRUE(PathHitsRect(&net, -2, 70, 2, 80));
    EXPECT_TRUE(PathHitsRect(&net, -2, 120, 2, 130));
    EXPECT_FALSE(PathHitsRect(&net, 3, 70, 5, 80));
    net.wires = nullptr;
}

TEST(Hit, TextLineDistanceByAnchor)
{
    // Ten characters at size 12: width 72. Anchor 1 puts the line 6 below the slot point.
    AttrSlot slot{"@attr", 100, 50, 12, 1};
    float best = 1;
    EXPECT_TRUE(TextLineDistance({100, 56}, &slot, "0123456789", &best));
    EXPECT_FLOAT_EQ(best, 0);
    best = 1;
    EXPECT_TRUE(TextLineDistance({172, 56}, &slot, "0123456789", &best));
    best = 1;
    EXPECT_FALSE(TextLineDistance({174, 56}, &slot, "0123456789", &best));
    struct Case {
        uint16_t flags;
        ModelPoint a, b;  // the line's ends
    };
    const Case cases[] = {
        {5, {64, 50}, {136, 50}},  // centred
        {9, {28, 44}, {100, 44}},  // right end, line above
        {0, {100, 50}, {172, 50}},
        {1 | slot_Vertical, {106, 50}, {106, -22}},
        {6 | slot_Vertical, {100, 122}, {100, 50}},
    };
    for (const Case& c : cases) {
        slot.flags = c.flags;
        for (ModelPoint p : {c.a, c.b}) {
            best = 0.5f;
            EXPECT_TRUE(TextLineDistance(p, &slot, "0123456789", &best))
                << c.flags << " " << p.x << "," << p.y;
        }
    }
}

TEST(Hit, ArcDistanceFollowsTheSelfLoop)
{
    // Three points on a circle of radius 50 round (0, 0): the arc runs through the top.
    Net net{};
    const Wire w({wp(wp_BegPin, -50, 0), wp(wp_MidArc, 0, -50), wp(wp_EndPin, 50, 0), wp(wp_EndPin, 50, 0)});
    net.wires = w.w;
    net.flags = net_SelfLoop;
    ID r{};
    float best = 4;
    EXPECT_TRUE(ArcDistance(&net, &r, {0, -51}, &best));
    EXPECT_EQ(r.type, id_Connection);
    EXPECT_EQ(r.obj, &net);
    best = 4;
    EXPECT_FALSE(ArcDistance(&net, &r, {0, 0}, &best));
    // PickConnection turns to the arc only for a self loop with more than three points.
    r = ID{};
    best = 4;
    EXPECT_TRUE(PickConnection(&r, true, &net, {-35, -36}, &best, nullptr));
    net.flags = 0;
    best = 4;
    EXPECT_FALSE(PickConnection(&r, true, &net, {-35, -36}, &best, nullptr));
    net.wires = nullptr;
}

TEST(Hit, PickConnectionOutsideSegmentModeAnswersOnlyConnectionRequests)
{
    Net net{};
    const Wire w({wp(wp_BegPin, 0, 0), wp(wp_EndPin, 100, 0)});
    net.wires = w.w;
    ID r{};
    r.type = id_State;
    float best = 4;
    EXPECT_FALSE(PickConnection(&r, false, &net, {50, 0}, &best, nullptr));
    EXPECT_EQ(r.obj, nullptr);
    r.type = id_Connection;
    EXPECT_TRUE(PickConnection(&r, false, &net, {50, 0}, &best, nullptr));
    EXPECT_EQ(r.obj, &net);
    net.wires = nullptr;
}

struct HitState : ::testing::Test {
    Symbol sym{};
    Comp comp{};
    PropertyBlock props{};
    Painter painter{1.0f};
    WireArray* outline = nullptr;
    void SetUp() override
    {
        initProperties(&props);
        // A 40 x 20 rectangle round the origin.
        outline = WireArrayAlloc(5);
        const WirePoint pts[] = {wp(wp_BegWire, -20, -10), wp(wp_Corner, 20, -10), wp(wp_Corner, 20, 10),
                                 wp(wp_Corner, -20, 10), wp(wp_EndWire, -20, -10)};
        for (int i = 0; i < 5; ++i)
            outline->points[i] = pts[i];
        sym.wires = outline;
        sym.bbox = {-20, -10, 20, 10};
        AttrSlotAppend(&sym.attrSlots, "@name", -20, 20, 12, 1);
        AttrSlotAppend(&sym.attrSlots, "@attr", -20, 40, 12, 1);
        comp.name = "Idle";
        comp.symbol = &sym;
        comp.x = 1000;
        comp.y = 500;
        AttrListSet(&comp.attrs, "@attr", "x");
    }
    void TearDown() override
    {
        WireArrayFree(outline);
        AttrSlotsFree(&sym.attrSlots);
        AttrListFree(&comp.attrs);
    }
};

TEST_F(HitState, StateTestWithoutAttributesNeedsAStateRequest)
{
    const HitContext hc{&painter, &props};
    ID r{};
    float best = 4;
    r.type = id_Connection;
    EXPECT_FALSE(PickState(&r, hc, false, &comp, {1000, 500}, &best));
    r.type = id_State;
    EXPECT_TRUE(PickState(&r, hc, false, &comp, {1000, 500}, &best));  // inside the box
    EXPECT_EQ(r.obj, &comp);
    EXPECT_FLOAT_EQ(best, 4);  // inside counts without lowering the distance
    best = 4;
    EXPECT_TRUE(PickState(&r, hc, false, &comp, {1021, 500}, &best));
    EXPECT_FLOAT_EQ(best, 1);
}

TEST_F(HitState, AttributePickModes)
{
    const HitContext hc{&painter, &props};
    // The name text "Idle" (4 characters, width 28) runs at y = 500 + 20 + 6.
    const ModelPoint onName{990, 526};
    struct Case {
        int mode;
        int32_t type;
    };
    for (const Case c : {Case{0, 0}, Case{1, id_State}, Case{2, id_Attr}}) {
        props.attrPickMode = c.mode;
        ID r{};
        float best = 4;
        EXPECT_EQ(PickState(&r, hc, true, &comp, onName, &best), c.mode != 0) << c.mode;
        EXPECT_EQ(r.type, c.type) << c.mode;
        if (c.type == id_Attr) {
            EXPECT_STREQ(r.attrName, "@name");
        }
        if (c.type != 0) {
            EXPECT_EQ(r.obj, &comp);
        }
    }
    // A state hit wins over an attribute hit in every mode.
    props.attrPickMode = 2;
    ID r{};
    float best = 4;
    EXPECT_TRUE(PickState(&r, hc, true, &comp, {1000, 500}, &best));
    EXPECT_EQ(r.type, id_State);
}

TEST_F(HitState, AttributeTextsFollowTheSwitches)
{
    const HitContext hc{&painter, &props};
    const char* name = nullptr;
    float best = 4;
    // "@attr" value "x" at y = 546.
    EXPECT_TRUE(PickStateAttribute(hc, {-20, 46}, &comp, &best, &name));
    EXPECT_STREQ(name, "@attr");
    props.showattribute = 0;
    best = 4;
    EXPECT_FALSE(PickStateAttribute(hc, {-20, 46}, &comp, &best, &name));
    // "@name" stays pickable with showstatename.
    best = 4;
    EXPECT_TRUE(PickStateAttribute(hc, {-10, 26}, &comp, &best, &name));
    props.showstatename = 0;
    best = 4;
    EXPECT_FALSE(PickStateAttribute(hc, {-10, 26}, &comp, &best, &name));
    // Too small on screen: size 12 at zoom 0.2 is 2 units, below the name's minimum 3.
    props.showstatename = 1;
    Painter small{0.2f};
    const HitContext tiny{&small, &props};
    best = 4;
    EXPECT_FALSE(PickStateAttribute(tiny, {-10, 26}, &comp, &best, &name));
}

// A marks row is hit inside its box; the position along the row picks the token
// (marks of size 10 with a gap of 2, so one every 12 units), a middle variant gives the
// token before it, a lone middle variant is never hit. A plain multi-line text keeps no
// token and is never hit.
TEST_F(HitState, MarksRowsAndMultiLineTexts)
{
    const HitContext hc{&painter, &props};
    props.marksSwitch = 1;
    props.markSize = 10;
    AttrSlot row{"@marks", -20, 60, 12, 1};                     // x -20..26, y 60..70
    AttrSlot column{"@marks", -20, 60, 12, 1 | slot_Vertical};  // x -20..-10, y 14..60
    const char* four = "tu#ff0000 ci#00ff00 ccm#0000ff sq#000000";
    struct Case {
        const AttrSlot* slot;
        const char* value;
        ModelPoint p;
        const char* token;  // null: no hit
    };
    const Case cases[] = {
        {&row, four, {-20, 65}, "tu#ff0000"},     {&row, four, {-7, 60}, "ci#00ff00"},
        {&row, four, {5, 70}, "ci#00ff00"},       {&row, four, {17, 65}, "sq#000000"},
        {&row, four, {26, 65}, "sq#000000"},      {&row, four, {27, 65}, nullptr},
        {&row, four, {0, 59}, nullptr},           {&row, "tu#ff0000", {-12, 65}, "tu#ff0000"},
        {&row, "ccm#0000ff", {-15, 65}, nullptr}, {&row, "xx#ff0000 qq", {-15, 65}, nullptr},
        {&column, four, {-15, 60}, "tu#ff0000"},  {&column, four, {-15, 47}, "ci#00ff00"},
        {&column, four, {-15, 14}, "sq#000000"},  {&column, four, {-9, 40}, nullptr},
    };
    for (const Case& c : cases) {
        float best = 4;
        const char* token = nullptr;
        const bool hit = HitAttribute(hc, c.p, c.slot, c.value, 5, &best, true, &token);
        EXPECT_EQ(hit, c.token != nullptr) << c.value << " at " << c.p.x << "," << c.p.y;
        if (hit && c.token != nullptr) {
            EXPECT_STREQ(token, c.token) << c.p.x << "," << c.p.y;
        }
    }
    // Marks switched off: nothing to hit.
    props.marksSwitch = 0;
    float best = 4;
    EXPECT_FALSE(HitAttribute(hc, {-20, 65}, &row, four, 5, &best, true, nullptr));
    props.marksSwitch = 1;

    // Through the state test: the mark token becomes the picked attribute name.
    AttrSlotAppend(&sym.attrSlots, "@marks", -20, 60, 12, 1);
    AttrListSet(&comp.attrs, "@marks", four);
    props.attrPickMode = 2;
    ID r{};
    best = 4;
    EXPECT_TRUE(PickState(&r, hc, true, &comp, {1000 + 17, 500 + 65}, &best));
    EXPECT_EQ(r.type, id_Attr);
    EXPECT_STREQ(r.attrName, "sq#000000");

    // A two-line attribute text is drawn but cannot be picked, on either line.
    props.showattribute = 1;
    const auto* attr = static_cast<const AttrSlot*>(ListPtrs(sym.attrSlots)[1]);
    for (const ModelPoint p : {ModelPoint{-10, 46}, ModelPoint{-10, 60}}) {
        best = 4;
        EXPECT_FALSE(HitAttribute(hc, p, attr, "first\nsecond", 5, &best, false, nullptr));
    }
}

TEST(Hit, OutboxAndCloseButton)
{
    Symbol sym{};
    sym.bbox = {-20, -10, 20, 10};
    Comp comp{};
    comp.symbol = &sym;
    comp.x = 100;
    comp.y = 100;
    OutBox box{};
    box.owner = &comp;
    box.ownerKind = 5;
    box.box = {0, 0, 50, 30};
    box.dx = -25;
    box.dy = -40;
    // Anchor (100 + 20 - 10, 90) = (110, 90); the box's corner is (85, 50).
    const ModelPoint a = OutboxAnchorOfState(&comp);
    EXPECT_EQ(a.x, 110);
    EXPECT_EQ(a.y, 90);
    ID r{};
    EXPECT_TRUE(PickOutbox(&r, &box, {85, 50}));
    EXPECT_EQ(r.type, pick_Outbox);
    EXPECT_EQ(r.obj, &box);
    EXPECT_TRUE(PickOutbox(&r, &box, {135, 80}));
    EXPECT_FALSE(PickOutbox(&r, &box, {136, 80}));
    EXPECT_FALSE(PickOutbox(&r, &box, {84, 50}));
    // Close button: u in 44..48, v in 2..6 from the corner; inside the box as well.
    EXPECT_TRUE(PickOutboxClose(&box, {85 + 44, 52}));
    EXPECT_TRUE(PickOutboxClose(&box, {85 + 48, 56}));
    EXPECT_FALSE(PickOutboxClose(&box, {85 + 49, 56}));
    EXPECT_FALSE(PickOutboxClose(&box, {85 + 46, 57}));
    EXPECT_TRUE(PickOutbox(&r, &box, {85 + 46, 54}));
    comp.flags = comp_Hidden;
    EXPECT_FALSE(PickOutbox(&r, &box, {100, 60}));
    // A connection's box counts from its first wire point; "@cond" hidden: no hit.
    Net net{};
    const Wire w({wp(wp_BegPin, 10, 20), wp(wp_EndPin, 200, 20)});
    net.wires = w.w;
    OutBox nb{};
    nb.owner = &net;
    nb.ownerKind = 6;
    nb.box = {0, 0, 10, 10};
    EXPECT_TRUE(PickOutbox(&r, &nb, {15, 25}));
    net.flags = net_CondHidden;
    EXPECT_FALSE(PickOutbox(&r, &nb, {15, 25}));
    net.wires = nullptr;
}

}  // namespace
