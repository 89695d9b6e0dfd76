// Marks: the filter by the marks mask, the row layout, the glyphs, and the "@marks" row
// drawn by the fsmprobe driver as a program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fsm/fsm_marks.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "record_device.h"

namespace fs = std::filesystem;

namespace {

std::string probe() { return std::string(SUITE_BINARY_DIR) + "/fsmprobe"; }

std::string run(const std::string& args) {
    const std::string cmd = probe() + " " + args;
    std::FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return "<popen failed>";
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Every code but the named ones, as probe arguments that hide them.
std::string hide_all_but(std::initializer_list<std::string> keep) {
    const char* all[] = {"tu", "td", "ci", "cr", "sq", "er", "ef", "cc", "ccm", "oc", "qs",
                         "xf", "ct", "cm", "pr", "rhm", "pwr", "gnd", "b",  "cn", "sc"};
    std::string out;
    for (const char* c : all) {
        bool kept = false;
        for (const std::string& k : keep) kept = kept || k == c;
        if (!kept) out += std::string(" ") + c;
    }
    return out;
}

TEST(MarksProbe, RowsDrawnByTheDriver) {
    if (!fs::exists(probe())) GTEST_SKIP() << "fsmprobe not built";
    struct Case {
        std::string args;
        std::string out;
    };
    const std::string red = "65280/0/0", green = "0/65280/0", blue = "0/0/65280";
    const Case cases[] = {
        // Two marks one step (mark size 10 and gap 2) apart, the first half a mark in.
        {"marks 'tu#ff0000 td#00ff00'",
         "pen 0 " + red + " 0\narrow 105,105 105,94\npen 0 " + green + " 0\narrow 117,95 117,105\n"},
        // A hidden kind leaves the next mark at the first place.
        {"marks 'tu#ff0000 td#00ff00' tu", "pen 0 " + green + " 0\narrow 105,95 105,105\n"},
        // A token of six characters is ignored.
        {"marks 'tu#f00 td#00ff00'", "pen 0 " + green + " 0\narrow 105,95 105,105\n"},
        // "cim" shares its bit with "cm" and "ccm": showing "cm" alone lets it through.
        {"marks 'cim#0000ff'" + hide_all_but({"cm"}), "pen 0 " + blue + " 0\ncircle 105,100 10\n"},
        {"marks 'cim#0000ff'" + hide_all_but({"tu"}), ""},
        // Kinds that are never drawn, and a token without a colour.
        {"marks 'gnd#ff0000 pwr#ff0000 bus#ff0000 tu.ff0000'", ""},
        // Undrawn tokens take no place in the row.
        {"marks 'gnd#ff0000 sq#ff0000'", "pen 0 " + red + " 0\nfrect 100,95 110,105\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.args), c.out) << c.args;
}

TEST(MarksProbe, PointerOfAnOutbox) {
    if (!fs::exists(probe())) GTEST_SKIP() << "fsmprobe not built";
    EXPECT_EQ(run("pointer 10 -50 40 20 0 0"),
              "base 30,-31 21,-31\ncpoly 30,-31 21,-31 0,0 30,-31 35584/17664/4864\npen 2 0/0/65280 0\n"
              "line 30,-31 0,0\nline 21,-31 0,0\n");
    EXPECT_EQ(run("pointer 0 0 40 20 10 10"), "base none\n");
}

TEST(Marks, FilterKeepsShownTokensInOrder) {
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

TEST(Marks, RowBoxFollowsTheSlotAnchor) {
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

TEST(Marks, GlyphsAndTheirPens) {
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
        {"cn", {"pen 0 65280/0/0 0", "circle 0,0 10", "font " + RecordDevice::f(settings.connfontsize / 2 * 2.0) + " 65280/0/0",
                "text Q 0,0 4"}},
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
