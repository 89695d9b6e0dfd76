// Marks: the filter by the marks mask, the row layout and the glyphs (the "@marks" row
// drawn by the fsmprobe driver is checked with the driver's other answers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsm/fsm_marks.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "record_device.h"

namespace {

TEST(Marks, FilterKeepsShownTokensInOrder)
{
    struct Case {
        uint32_t mask;
        const char* value;
        bool middleFirst;
        const char* out;
    };
    const Case cases[] = {
        {0x1fffff, "tu#ff0000 xx#ff0000 td#00ff00", false, " tu#ff0000 td#00ff00"},
        {0x1fffff & ~0x1u, "tu#ff0000 td#00ff00", false, " td#00ff00"},
        {0x1fffff, "tu#ff0000 ccm#00ff00 td#00ff00", false, " tu#ff0000 ccm#00ff00 td#00ff00"},
        // The last shown middle variant goes first; the row marks keep their order.
        {0x1fffff, "tu#ff0000 ccm#00ff00 rhm#0000ff td#00ff00", true, " rhm#0000ff tu#ff0000 td#00ff00"},
        {0x1000, "cim#0000ff", false, " cim#0000ff"},
        {0x2000, "cim#0000ff", false, " cim#0000ff"},
        {0x4, "cim#0000ff ci#ff0000", false, " ci#ff0000"},
        {0x40000, "bus#ff0000", false, " bus#ff0000"},
    };
    for (const Case& c : cases) {
        std::string out;
        FilterMarks(c.mask, c.value, c.middleFirst, &out);
        EXPECT_EQ(out, c.out) << c.value;
    }
}

TEST(Marks, RowBoxFollowsTheSlotAnchor)
{
    AttrSlot slot{};
    slot.name = "@marks";
    slot.flags = 4;  // middle-left
    MarkRow r = MarkRowBox(&slot, 10, 1.0, 3);
    EXPECT_EQ(r.box.left, 0);
    EXPECT_EQ(r.box.right, 34);  // 10 + 12 + 12
    EXPECT_EQ(r.box.top, -5);
    EXPECT_EQ(r.box.bottom, 5);
    EXPECT_EQ(r.firstX, 5);
    EXPECT_EQ(r.firstY, 0);
    // A vertical slot reads upwards: the first mark is at the bottom end.
    slot.flags = 4 | slot_Vertical;
    r = MarkRowBox(&slot, 10, 1.0, 3);
    EXPECT_EQ(r.box.bottom, 0);
    EXPECT_EQ(r.box.top, -34);
    EXPECT_EQ(r.firstY, -5);
    EXPECT_EQ(r.firstX, 0);
    // The extent counts every token, shown or not.
    BBox box{0, 1, 0, -1};
    slot.flags = 4;
    MarksExtent(&box, &slot, "tu#ff0000 gnd#000000", -1, 1.0, 10);
    EXPECT_EQ(box.right - box.left, 22);
}

TEST(Marks, GlyphsAndTheirPens)
{
    RecordDevice rec;
    PropertyBlock settings{};
    initProperties(&settings);
    Painter painter;
    painter.zoom = 2.0f;
    const DrawContext dc{&painter, rec.device(), &settings, nullptr, nullptr};
    SetViewClip(-1000, 1000, -1000, 1000);
    const FsmColor c{0xff00, 0, 0, 0};
    struct Case {
        const char* code;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"cr", {"pen 4 65280/0/0 0", "line -5,-5 5,5", "line -5,5 5,-5"}},
        {"er", {"pen 2 65280/0/0 0", "poly -5,5 -1,5 1,-5 5,-5"}},
        {"rhm", {"cpoly 0,0 5,5 10,0 5,-5 65280/0/0"}},
        {"ct", {"pen 2 65280/0/0 0", "circle 0,0 10", "line 0,0 3,0", "line 0,0 0,-3"}},
        {"cn",
         {"pen 0 65280/0/0 0", "circle 0,0 10",
          "font " + RecordDevice::f(settings.connfontsize / 2 * 2.0) + " 65280/0/0", "text Q 0,0 4"}},
    };
    for (const Case& k : cases) {
        DrawMarkGlyph(dc, k.code, 0, 0, c, 10, 'Q');
        EXPECT_EQ(rec.take(), k.calls) << k.code;
    }
    // Outside the view clip nothing is drawn.
    DrawMarkGlyph(dc, "ci", 5000, 0, c, 10, 0);
    EXPECT_TRUE(rec.take().empty());
}

}  // namespace
