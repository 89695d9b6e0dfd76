// bbox and print on a generated page: boxes in page and window units, the option
// tables and usage texts of print, the printer target on a system without printers,
// and the files written through -prnfile, -postscript and -svg (judged by gs and
// xmllint).
#include <sys/wait.h>

#include <cstdio>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "fsm/fsm_print.h"
#include "random_machine.h"
#include "view_fixture.h"

namespace {

namespace fs = std::filesystem;

struct Shell {
    int status;
    std::string output;
};

// Runs a checking tool through the shell; its standard output comes back.
Shell sh(const std::string& command)
{
    Shell r{-1, {}};
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return r;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

struct Print : viewtest::View {
    std::string slurp_file(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    Net* connection(const char* a, const char* b)
    {
        ID id{};
        EXPECT_TRUE(
            IdParseText(module(), &id, "t", (std::string("connection ") + a + " " + b).c_str(), false));
        return static_cast<Net*>(id.obj);
    }
};

TEST_F(Print, BboxOfStates)
{
    machine();
    ASSERT_EQ(run("zoom 0.5"), "ok: 0.5");
    ASSERT_EQ(run("scrollpos 10 20"), "ok: ");
    Comp* b = state("B");
    const auto text = [](int x0, int y0, int x1, int y1) {
        return "ok: " + std::to_string(x0) + " " + std::to_string(y0) + " " + std::to_string(x1) + " " +
               std::to_string(y1);
    };
    const Painter p{0.5f};
    const int l = b->bbox.left + b->x, t = b->bbox.top + b->y, r = b->bbox.right + b->x,
              bo = b->bbox.bottom + b->y;
    EXPECT_EQ(run("bbox -db -spot {state B}"), text(b->x, b->y, b->x, b->y));
    EXPECT_EQ(run("bbox -db {state B}"), text(l, t, r, bo));
    EXPECT_EQ(run("bbox -noscroll {state B}"),
              text(ScaleToView(&p, l), ScaleToView(&p, t), ScaleToView(&p, r), ScaleToView(&p, bo)));
    EXPECT_EQ(run("bbox {state B}"), text(ScaleToView(&p, l) - 10, ScaleToView(&p, t) - 20,
                                          ScaleToView(&p, r) - 10, ScaleToView(&p, bo) - 20));
    EXPECT_EQ(run("bbox"), "err: wrong # args: must be \"bbox ?-db|-noscroll? ?-spot? <objid>\".");
    EXPECT_EQ(run("bbox {symbol x}").rfind("err: ", 0), 0u);
    // A state that is not drawn on the current page.
    b->flags |= comp_Disabled;
    PageViewTakeComps(page(), h);
    EXPECT_EQ(run("bbox {state B}"), "err: bbox: state B is not on current page");
}

TEST_F(Print, BboxOfConnections)
{
    machine();
    Net* n = connection("B", "C");
    ASSERT_NE(n, nullptr);
    ASSERT_NE(n->wires, nullptr);
    ASSERT_GE(n->wires->count, 2);
    BBox all;
    BboxSetEmpty(&all);
    for (int i = 0; i < n->wires->count; ++i)
        BboxAddPoint(&all, n->wires->points[i].x, n->wires->points[i].y);
    EXPECT_EQ(run("bbox -db {connection B C}"),
              "ok: " + std::to_string(all.left) + " " + std::to_string(all.top) + " " +
                  std::to_string(all.right) + " " + std::to_string(all.bottom));
    // The spot lies just off the first pin: a BegPin point is replaced by the one after it.
    const WirePoint* w = n->wires->points;
    const WirePoint& spot = w[0].type == wp_BegPin ? w[1] : w[0];
    EXPECT_EQ(run("bbox -db -spot {connection B C}"),
              "ok: " + std::to_string(spot.x) + " " + std::to_string(spot.y) + " " + std::to_string(spot.x) +
                  " " + std::to_string(spot.y));
}

TEST_F(Print, OptionTablesAndUsage)
{
    machine();
    const struct {
        const char* command;
        const char* expected;
    } cases[] = {
        {"print -job bogus", "bad option \"-job bogus\": must be page module"},
        {"print -scale 2", "bad option \"-scale 2\": must be full view"},
        {"print -orientation up",
         "bad option \"-orientation up\": must be auto landscape portrait rotate norotate"},
        {"print -colormode rgb", "bad option \"-colormode rgb\": must be mono color colorinv"},
        {"print -postscript x.eps 1",
         "wrong # args: must be \"print ?options?. Options for \"-postscript\" are: -job, -scale, "
         "-colormode, "
         "-sheetname, -font, -borderwidth, -orientation, -highlight\"."},
        {"print -postscript x.eps -scriptembed",
         "wrong # args: must be \"print ?options?. Options for \"-postscript\" are: -job, -scale, "
         "-colormode, "
         "-sheetname, -font, -borderwidth, -orientation, -highlight\"."},
        {"print -svg x.svg 1",
         "wrong # args: must be \"print ?options?. Options for \"-svg\" are: -job, -scale, -colormode, "
         "-sheetname, "
         "-font, -borderwidth, -orientation, -highlight -scriptembed\"."},
        {"print -windows 1",
         "wrong # args: must be \"print ?options?. Options for \"-windows\" are: -job, -scale, -colormode, "
         "-font, "
         "-orientation, -highlight, -dialog, -prnfile, -device, -hdc, -sheetname, -bin\"."},
        {"print -postscript x.eps -sheetname a4",
         "bad option \"-sheetname a4\": must be A AL B BL C CL D DL E EL F FL G GL A4 A4L A3 A3L A2 A2L A1 "
         "A1L"},
        {"print -postscript x.eps -borderwidth wide", "expected floating-point number but got \"wide\""},
        {"print -postscript x.eps -borderwidth 400", "print: -borderwidth 400 leaves no room on the sheet"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.command), std::string("err: ") + c.expected) << c.command;
    EXPECT_FALSE(fs::exists("x.eps"));
    EXPECT_FALSE(fs::exists("x.svg"));
}

TEST_F(Print, PrinterTargetWithoutPrinters)
{
    machine();
    const std::string none = "no printer support on this platform; use -prnfile, -postscript or -svg";
    const struct {
        const char* command;
        std::string expected;
    } cases[] = {
        {"print", "err: print: Can't use printer device '(unknown)'. " + none},
        {"print -windows -device lp0 -prnfile p.ps", "err: print: Can't use printer device 'lp0'. " + none},
        {"print -dialog -prnfile p.ps", "err: print: Can't use printer device '(unknown)'. " + none},
        {"print -hdc 0x10", "err: print: Can't use printer device '(unknown)'. " + none},
        {"print -hdc 0x10 -font Arial",
         "err: print: option \"-hdc\" does not work together with one of -font, -prnfile, -device, -dialog, "
         "-sheetname or -bin"},
        {"print -sheetname a4 -prnfile p.ps", "err: print: invalid -sheetname specified: a4"},
        {"print -bin drawer -prnfile p.ps", "err: print: invalid -bin specified: drawer"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.command), c.expected) << c.command;
    EXPECT_FALSE(fs::exists("p.ps"));
    // A print file gets PostScript on the sheet's paper.
    EXPECT_EQ(run("print -sheetname A5L -bin cassette -prnfile p.ps"), "ok: Printing 1 page to '?' [p.ps]");
    const std::string ps = slurp_file("p.ps");
    EXPECT_EQ(ps.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
    EXPECT_NE(ps.find("%%BoundingBox: 28 28 567 391"), std::string::npos) << ps.substr(0, 400);
    EXPECT_EQ(run("print -job module -prnfile p2.ps"), "ok: Printing 1 page to '?' [p2.ps]");
    EXPECT_EQ(sh("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox p.ps 2>&1 >/dev/null").status, 0);
}

TEST_F(Print, PostScriptAndSvgFiles)
{
    machine();
    EXPECT_EQ(run("print -postscript mono.eps"), "ok: Printing 1 page(s) to file mono.eps");
    EXPECT_EQ(run("print -postscript color.eps -colormode color -orientation landscape"),
              "ok: Printing 1 page(s) to file color.eps");
    const std::string mono = slurp_file("mono.eps"), color = slurp_file("color.eps");
    EXPECT_EQ(mono.find("setrgbcolor"), std::string::npos);
    EXPECT_NE(color.find("setrgbcolor"), std::string::npos);
    // The drawing reaches the file: four states, each an outline path.
    EXPECT_GE(std::count(mono.begin(), mono.end(), '\n'), 40);
    for (const char* f : {"mono.eps", "color.eps"}) {
        const auto r = sh(std::string("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox ") + f + " 2>&1");
        EXPECT_EQ(r.status, 0) << f << r.output;
        EXPECT_NE(r.output.find("%%BoundingBox"), std::string::npos) << r.output;
    }
    EXPECT_EQ(run("print -svg page.svg -colormode colorinv -sheetname A4L"),
              "ok: Printing 1 page(s) to file page.svg");
    EXPECT_EQ(run("print -svg script.svg -scriptembed -job module"),
              "ok: Printing 1 page(s) to file script.svg");
    for (const char* f : {"page.svg", "script.svg"})
        EXPECT_EQ(sh(std::string("xmllint --noout ") + f + " 2>&1").status, 0) << f;
    EXPECT_NE(slurp_file("script.svg").find("viewport"), std::string::npos);
    // A file that cannot be written.
    EXPECT_EQ(run("print -postscript nodir/x.eps"), "err: Can't open file nodir/x.eps");
}

TEST_F(Print, SvgTitleEscapedAndNoPageRefused)
{
    ASSERT_EQ(run("fsm new {a<b & \xc3\xa9}"), "ok: ");
    EXPECT_EQ(run("print -svg none.svg"), "err: print: no current page");
    EXPECT_FALSE(fs::exists("none.svg"));
    for (const char* c : {"load state a<b", "load state x&y", "load state \xc3\xa9t\xc3\xa9",
                          "load connection a<b x&y", "load connection x&y \xc3\xa9t\xc3\xa9", "show"})
        ASSERT_EQ(run(c), "ok: ") << c;
    ASSERT_EQ(run("print -svg t.svg -colormode color"), "ok: Printing 1 page(s) to file t.svg");
    const std::string svg = slurp_file("t.svg");
    EXPECT_NE(svg.find("a&lt;b &amp; &#233;"), std::string::npos);
    // The state names are drawn as text, escaped and as character references.
    for (const char* t : {">a&lt;b<", ">x&amp;y<", ">&#233;t&#233;<"})
        EXPECT_NE(svg.find(t), std::string::npos) << t;
    EXPECT_EQ(svg.find('\\'), std::string::npos);
    EXPECT_EQ(sh("xmllint --noout t.svg 2>&1").status, 0);
}

// What a viewer shows of an SVG file at its own size: the root's width and height, the
// smallest text drawn, and the picture rendered to PNG (its size and how many of its
// pixels are not background).
struct Shown {
    double width = 0, height = 0, smallestText = 1e9;
    int pngWidth = 0, pngHeight = 0;
    long ink = 0;
};

Shown shown(const std::string& svg, const std::string& file)
{
    Shown r;
    const std::regex root(R"re(<svg [^>]*width="([0-9.]+)" height="([0-9.]+)")re");
    std::smatch m;
    if (std::regex_search(svg, m, root)) {
        r.width = std::stod(m[1]);
        r.height = std::stod(m[2]);
    }
    const std::regex size(R"re(font-size="([0-9.]+)")re");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), size); it != std::sregex_iterator(); ++it)
        r.smallestText = std::min(r.smallestText, std::stod((*it)[1]));
    const Shell render = sh("rsvg-convert -b white -o '" + file + ".png' '" + file + "' 2>&1");
    EXPECT_EQ(render.status, 0) << render.output;
    const Shell count = sh("convert '" + file +
                           ".png' -colorspace gray -threshold 50% -format \"%w %h %[fx:mean]\" info: 2>&1");
    double white = 1;
    EXPECT_EQ(std::sscanf(count.output.c_str(), "%d %d %lf", &r.pngWidth, &r.pngHeight, &white), 3)
        << count.output;
    r.ink = std::lround((1 - white) * r.pngWidth * r.pngHeight);
    return r;
}

long states_on(const Page* p)
{
    long n = 0;
    for (int i = 0; i < ListCount(p->compList); ++i)
        n += !IsPageConnector(ListComp(p->compList, i));
    return n;
}

// A large page exported as SVG is legible at its own size: the page grows beyond the
// sheet until the state names are 8 units high, so that the rendered picture shows the
// states as boxes tens of pixels tall, joined by their connections. A small page keeps
// the sheet.
TEST_F(Print, SvgOfALargePageIsLegibleAtItsOwnSize)
{
    struct Case {
        const char* name;
        int states;
        const char* flags;
    };
    // One page of 120 states, and the first page of a machine split into pages.
    for (const Case& c : {Case{"one", 120, "dbg -nosplit"}, Case{"split", 300, "dbg -no-nosplit"}}) {
        SCOPED_TRACE(c.name);
        for (const std::string& w : {std::string("fsm new ") + c.name, std::string(c.flags)})
            ASSERT_EQ(run(w), "ok: ") << w;
        for (const std::string& l : random_machine(c.states, 3u))
            ASSERT_EQ(run(l), "ok: ") << l;
        ASSERT_EQ(run("show"), "ok: ");
        const std::string file = std::string(c.name) + " page.svg";
        ASSERT_EQ(run_words({"print", "-svg", file.c_str()}), "ok: Printing 1 page(s) to file " + file);
        const std::string svg = slurp_file(file);
        EXPECT_EQ(sh("xmllint --noout '" + file + "' 2>&1").status, 0);
        const Shown s = shown(svg, file);
        EXPECT_GE(s.smallestText, 8.0);
        EXPECT_GT(s.width * s.height, 2.0 * fsm_print_sheets[0].width * fsm_print_sheets[0].height);
        EXPECT_NEAR(s.pngWidth, s.width, 1.0);
        EXPECT_NEAR(s.pngHeight, s.height, 1.0);
        // A state box in pixels: its height in the model at the scale of the text.
        const Comp* state = ListComp(ModuleCurrentPage(module())->page->compList, 0);
        const double scale = s.smallestText / h->props.statefontsize;
        EXPECT_GE((state->bbox.bottom - state->bbox.top) * scale, 20.0);
        // Not a blank page: clearly dark pixels (outlines, names and wires) for every
        // state on it.
        EXPECT_GT(s.ink, 15L * states_on(ModuleCurrentPage(module())->page)) << s.ink;
    }
    // A small page grows to the legible size as well, and a sheet large enough for it is
    // kept as it is.
    machine();
    ASSERT_EQ(run("print -svg small.svg"), "ok: Printing 1 page(s) to file small.svg");
    const Shown small = shown(slurp_file("small.svg"), "small.svg");
    EXPECT_GE(small.smallestText, 8.0);
    EXPECT_GT(small.ink, 15L * states_on(page()->page));
    ASSERT_EQ(run("print -svg a2.svg -sheetname A2"), "ok: Printing 1 page(s) to file a2.svg");
    // (The drawing is wider than tall, so the sheet is turned.)
    const Shown a2 = shown(slurp_file("a2.svg"), "a2.svg");
    EXPECT_NEAR(a2.width, 1683.78, 3.0);
    EXPECT_NEAR(a2.height, 1190.55, 3.0);
}

}  // namespace
