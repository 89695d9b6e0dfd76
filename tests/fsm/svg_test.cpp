// The SVG device: document start, elements and their styles, character data, colour
// modes, the pan/zoom variant, and xmllint as the judge of well-formedness.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsm/fsm_svg.h"
#include "fsm/fsm_txtbuf.h"

namespace {

// Streams the raw buffer, so the bytes come back unaltered. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// getline drops each newline, and a newline at the very end of the file adds no empty entry.
// Compared with slurp, this view cannot tell whether the last line was terminated.
std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream f(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(f, line))
        out.push_back(line);
    return out;
}

// The verdict comes from the exit status; the text goes through a side file beside the input and
// is copied to *report on success as well. The path is put between single quotes for the shell, so
// it must not contain one itself.
bool xmllint_ok(const std::string& file, std::string* report)
{
    const std::string out = file + ".lint";
    const std::string cmd = "xmllint --noout '" + file + "' > '" + out + "' 2>&1";
    // system returns a wait status, which is 0 only when the shell ran and xmllint exited with 0.
    // In the command, 2>&1 follows the redirection to the file, so diagnostics on stderr end up
    // there too.
    const int rc = system(cmd.c_str());
    *report = slurp(out);
    return rc == 0;
}

// Lets the shell look the tool up on PATH, so tests leave out the well-formedness check on a
// machine without xmllint instead of failing.
bool have_xmllint() { return system("command -v xmllint >/dev/null 2>&1") == 0; }

// Each test gets its own directory and message buffer, while the device behind svg is shared by
// the process and has to be dropped again at the end.
struct SvgFixture : ::testing::Test {
    std::string dir;
    std::string file;
    SvgDevice* svg = nullptr;
    FsmTxtBuf msg;
    FsmColor black{0, 0, 0, 0};
    // Channels are 16 bits wide: 65535 is printed as 100.00% in colour mode.
    FsmColor red{65535, 0, 0, 0};
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/fsm_svg_XXXXXX";
        // A fatal failure in SetUp makes gtest skip the test body, so no test draws without a
        // directory.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = dir + "/out.svg";
        FsmTxtBufInit(&msg);
        svg = SvgDeviceGet();
    }
    void TearDown() override
    {
        SvgDeviceDrop();
        FsmTxtBufFree(&msg);
        // Removes the drawing together with whatever else a test left beside it, such as the .lint
        // report or esc.txt.
        std::filesystem::remove_all(dir);
    }
    // Drawing calls go through this table of slots; page and file calls such as SvgEndPage take
    // svg itself.
    DrawDevice* d() { return svg->ops; }
    // Opens the fixture's file with a fixed 612 by 792 page, leaving mode, title and script to the
    // test. SvgOpen signals success with 1, which becomes true here.
    bool open(char mode, const char* title, bool script = false)
    {
        return SvgOpen(svg, &msg, mode, nullptr, title, file.c_str(), 0xFFFFFFFFu, 0x0000FFFFu, 612, 792,
                       nullptr, script) == 1;
    }
};

using V = std::vector<std::string>;

TEST_F(SvgFixture, OneDevicePerProcess)
{
    EXPECT_EQ(SvgDeviceGet(), svg);
    int32_t x, y, w, h;
    ASSERT_TRUE(open('C', "t"));
    // Device coordinates are tenths of the page unit. With a margin of 288 on both sides the width
    // is 612 * 10 - 2 * 288 = 5544 and the height 792 * 10 - 2 * 288 = 7344.
    SvgPrintableArea(svg, &x, &y, &w, &h);
    EXPECT_EQ(x, 288);
    EXPECT_EQ(y, 288);
    EXPECT_EQ(w, 5544);
    EXPECT_EQ(h, 7344);
    // The slots ignore the device they are given.
    SvgSetPageLabel(svg, 1);
    d()->beginPage(nullptr, 0, 0, 0);
    SvgEndPage(svg);
    // A repeated end of page must not close the group again: the first and the last match of the
    // closing tag, compared below, have to be the same one.
    SvgEndPage(svg);
    ASSERT_EQ(SvgClose(svg, &msg), 1);
    EXPECT_EQ(std::string(FsmTxtBufText(&msg)), "Printing 1 page(s) to file " + file);
    const std::string all = slurp(file);
    EXPECT_EQ(all.rfind("\t</g>\n"), all.find("\t</g>\n"));
}

TEST_F(SvgFixture, PageElementsAndStyles)
{
    ASSERT_TRUE(open('C', "a<b&\xC3\xA9"));
    SvgSetPageLabel(svg, 1);
    d()->beginPage(d(), 0, 0, 0);
    // Width 0 does not vanish but comes out as stroke-width 0.20, and style 1 as dashes 7,3.
    d()->setLineStyle(d(), 0, &red, 1);
    d()->line(d(), 100, 200, 300, 400);
    // The colour is shared between text and strokes. The arcs below are drawn in black although
    // the line style was set with red, while the dashes 7,3 and the width 0.20 stay in force.
    d()->setTextStyle(d(), 100.0f, &black);
    d()->text(d(), "a<b&c", 5, 100, 100, 3);
    // Eight bytes: three letters, a UTF-8 pair, a lone 0xE9, a tab and 0x01. The pair and the lone
    // byte both become &#233;, the tab becomes &#9; and 0x01 disappears.
    d()->text(d(), "caf\xC3\xA9\xE9\t\x01", 8, 100, 100, 0);
    // Here the text is turned by -90 degrees and centred, and the offset of 5.00 moves from y to
    // x: the anchor is 15.00,10.00, where the first text has 10.00,15.00.
    d()->text(d(), "v", 1, 100, 100, 0x80 | 4);
    // The third number is a diameter: 200 gives radius 10.00. The end point is 10 + 10 * cos(-3.2)
    // = 0.02 and 10 + 10 * sin(-3.2) = 10.58. A sweep of 3.2 exceeds pi, so the large-arc flag is
    // 1; the next arc sweeps only 1.0 and has 0.
    d()->arcus(d(), 100.0f, 100.0f, 200.0f, 0.0f, -3.2f);
    d()->arcus(d(), 100.0f, 100.0f, 200.0f, 0.0f, -1.0f);
    // Brings its own fill and writes stroke:none, so the current line style does not show in it.
    d()->colorRect(d(), 0, 0, 10, 10, &red);
    d()->setLineStyle(d(), 15, &black, 4);
    const int32_t xs[] = {0, 10, 20};
    const int32_t ys[] = {0, 10, 0};
    d()->polyline(d(), 3, xs, ys);
    // A dot is a filled square centred on its point: 10.00 - 1.35 / 2 = 9.325, printed as 9.32.
    d()->dot(d(), 100, 100, 3);
    // The larger coordinates come first, yet the result starts at 0.00,0.00 and measures 2.00 by
    // 2.00, since SVG does not accept a negative width or height.
    d()->filledRect(d(), 20, 20, 0, 0);
    d()->arrowHead(d(), 0, 0, 100, 0);
    d()->colorPolygon(d(), 3, xs, ys, &red);
    // As with the arc, the size is a diameter: 40 becomes r 2.00.
    d()->circle(d(), 100, 100, 40);
    SvgEndPage(svg);
    ASSERT_EQ(SvgClose(svg, &msg), 1);
    // Slightly larger than the printable area, which runs from 28.80 to 583.20 across and to
    // 763.20 down: 1.10 is added on the low sides and 1.00 on the high ones. The same path serves
    // as clip and as background.
    const std::string frame = "M 27.70,27.70 27.70,764.20 584.20,764.20 584.20,27.70 z";
    // Common ending of the shapes drawn with the second line style: 15 tenths give width 1.50 and
    // style 4 gives dashes 3,3.
    const std::string solid = "stroke:rgb(0.00%,0.00%,0.00%);stroke-dasharray:3,3;stroke-width:1.50\"/>";
    // The whole file, line by line, so number formats, attribute order and blanks are all fixed.
    // Note the blank before the closing bracket of the second and third text elements, which the
    // first one, drawn with anchor 3, does not have.
    const V expected = {
        "<!-- Creater                 : duzazeTK -->",
        "<!-- DocumentNeededResources : font  Helvetica -->",
        "",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"614.10\" height=\"794.10\">",
        "\t<title> a&lt;b&amp;&#233; </title>",
        "\t<defs>",
        "\t\t<!--Clipping simply refers to cutting off the edges of an image that doesn't fit inside a given "
        "area.-->",
        "\t\t<clipPath id=\"clipPath1\">",
        "\t\t\t<path d=\"" + frame + "\"/>",
        "\t\t</clipPath>",
        "\t</defs>",
        "\t<g  clip-path=\"url(#clipPath1)\" style=\"stroke-linecap:butt;stroke-linejoin:miter\">",
        "\t\t<path d=\"" + frame + "\" fill=\"rgb(100.00%,100.00%,100.00%)\"/>",
        "\t\t<line x1=\"10.00\" y1=\"20.00\" x2=\"30.00\" y2=\"40.00\" "
        "style=\"fill:none;stroke:rgb(100.00%,0.00%,0.00%);"
        "stroke-dasharray:7,3;stroke-width:0.20\"/>",
        "\t\t<text x=\"10.00\" y=\"15.00\" transform=\"rotate(0.00,10.00,15.00)\" font-family=\"Helvetica\" "
        "font-size=\"10.00\" fill=\"rgb(0.00%,0.00%,0.00%)\" text-anchor=\"start\">a&lt;b&amp;c</text>",
        "\t\t<text x=\"10.00\" y=\"20.00\" transform=\"rotate(0.00,10.00,20.00)\" font-family=\"Helvetica\" "
        "font-size=\"10.00\" fill=\"rgb(0.00%,0.00%,0.00%)\" text-anchor=\"start\" "
        ">caf&#233;&#233;&#9;</text>",
        "\t\t<text x=\"15.00\" y=\"10.00\" transform=\"rotate(-90.00,15.00,10.00)\" "
        "font-family=\"Helvetica\" "
        "font-size=\"10.00\" fill=\"rgb(0.00%,0.00%,0.00%)\" text-anchor=\"middle\" >v</text>",
        "\t\t<path d=\"M20.00,10.00 A10.00,10.00,0,1,0,0.02,10.58\" "
        "style=\"fill:none;stroke:rgb(0.00%,0.00%,0.00%);"
        "stroke-dasharray:7,3;stroke-width:0.20\"/>",
        "\t\t<path d=\"M20.00,10.00 A10.00,10.00,0,0,0,15.40,1.59\" "
        "style=\"fill:none;stroke:rgb(0.00%,0.00%,0.00%);"
        "stroke-dasharray:7,3;stroke-width:0.20\"/>",
        "\t\t<rect x=\"0.00\" y=\"0.00\" width=\"1.00\" height=\"1.00\" "
        "style=\"fill:rgb(100.00%,0.00%,0.00%);"
        "stroke:none;stroke-dasharray:none;stroke-width:none\"/>",
        "\t\t<path d=\"M 0.00,0.00 1.00,1.00 2.00,0.00\" style=\"fill:none;" + solid,
        "\t\t<rect x=\"9.32\" y=\"9.32\" width=\"1.35\" height=\"1.35\" "
        "style=\"fill:rgb(0.00%,0.00%,0.00%);" +
            solid,
        "\t\t<rect x=\"0.00\" y=\"0.00\" width=\"2.00\" height=\"2.00\" "
        "style=\"fill:rgb(0.00%,0.00%,0.00%);" +
            solid,
        "\t\t<path d=\"M 0.00,5.00 10.00,0.00 0.00,-5.00 Z\" style=\"fill:rgb(0.00%,0.00%,0.00%);" + solid,
        "\t\t<polygon points=\" 0.00,0.00 1.00,1.00 2.00,0.00\" "
        "style=\"fill:rgb(100.00%,0.00%,0.00%);stroke:none;"
        "stroke-dasharray:none;stroke-width:none\"/>",
        "\t\t<circle cx=\"10.00\" cy=\"10.00\" r=\"2.00\" style=\"fill:none;" + solid,
        "\t</g>",
        "</svg>",
    };
    EXPECT_EQ(lines_of(file), expected);
    const std::string all = slurp(file);
    EXPECT_EQ(all.find('\\'), std::string::npos);  // no backslash sequences
    if (have_xmllint()) {
        std::string report;
        EXPECT_TRUE(xmllint_ok(file, &report)) << report;
    }
}

TEST_F(SvgFixture, EscapesCoverEveryByte)
{
    // Input is held as std::string with an explicit length where needed, so that a zero byte can
    // sit in the middle. Valid UTF-8 turns into one reference, as E2 82 AC into 8192 + 128 + 44 =
    // 8364; bytes that do not form a valid sequence are written one by one by their own value.
    // Control characters that XML 1.0 forbids are dropped, while 0x7F is kept.
    const struct {
        std::string in, out;
    } cases[] = {
        {"\"&'<>", "&quot;&amp;&apos;&lt;&gt;"},
        {"\xC3\xA9", "&#233;"},
        {"\xE9", "&#233;"},
        {"\xE2\x82\xAC", "&#8364;"},
        {"\xF0\x9F\x98\x80", "&#128512;"},
        {"\xE2\x82", "&#226;&#130;"},            // cut short
        {"\xC0\xAF", "&#192;&#175;"},            // overlong
        {"\xED\xA0\x80", "&#237;&#160;&#128;"},  // a surrogate
        {"\t\n\r", "&#9;&#10;&#13;"},
        {std::string("a\x01\x1f"
                     "b",
                     4),
         "ab"},
        {std::string("x\0y", 3), "xy"},
        {"\x7f", "&#127;"},
    };
    const std::string path = dir + "/esc.txt";
    for (const auto& c : cases) {
        // Mode "w" empties the file, so each case sees only its own output.
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        SvgAppendEscaped(f, c.in.data(), static_cast<int>(c.in.size()));
        // Closing flushes the stdio buffer; read any earlier, the file could still be empty.
        fclose(f);
        EXPECT_EQ(slurp(path), c.out) << c.out;
    }
}

TEST_F(SvgFixture, MonoWritesBlackAndNoFills)
{
    ASSERT_TRUE(open('M', "m"));
    SvgSetPageLabel(svg, 1);
    d()->beginPage(d(), 0, 0, 0);
    // Red is passed on purpose: in this mode it must come out as rgb(0,0,0), with width 10 as 1.00
    // and style 2 as dashes 7,2,1,2.
    d()->setLineStyle(d(), 10, &red, 2);
    d()->line(d(), 0, 0, 10, 10);
    // The three colour-filled shapes must leave no trace. In colour mode they would show up as
    // stroke:none or as a polygon element, which the searches below look for.
    d()->colorRect(d(), 0, 0, 10, 10, &red);
    d()->colorCircle(d(), 0, 0, 10, &red);
    const int32_t xs[] = {0, 10, 20};
    d()->colorPolygon(d(), 3, xs, xs, &red);
    d()->setTextStyle(d(), 100.0f, &red);
    d()->text(d(), "t", 1, 0, 0, 3);
    SvgEndPage(svg);
    ASSERT_EQ(SvgClose(svg, &msg), 1);
    const std::string all = slurp(file);
    EXPECT_NE(all.find("z\" fill=\"none\"/>\n"), std::string::npos);
    EXPECT_NE(all.find("stroke:rgb(0,0,0);stroke-dasharray:7,2,1,2;stroke-width:1.00"), std::string::npos);
    EXPECT_NE(all.find("fill=\"rgb(0,0,0)\" text-anchor=\"start\">t</text>"), std::string::npos);
    // Colour mode writes its channels as percentages, so a single percent sign would mean that a
    // colour got through.
    EXPECT_EQ(all.find("%"), std::string::npos);
    EXPECT_EQ(all.find("polygon"), std::string::npos);
    EXPECT_EQ(all.find("stroke:none"), std::string::npos);
}

TEST_F(SvgFixture, ScriptEmbedHasNoSizeAndNoClip)
{
    ASSERT_TRUE(open('I', "s", true));
    SvgSetPageLabel(svg, 1);
    // The last argument selects landscape, which swaps the frame's limits: 764.20 is now the x
    // limit and 584.20 the y limit.
    d()->beginPage(d(), 0, 0, 1);
    d()->setLineStyle(d(), 10, &red, 0);
    d()->line(d(), 0, 0, 10, 10);
    SvgEndPage(svg);
    ASSERT_EQ(SvgClose(svg, &msg), 1);
    const auto l = lines_of(file);
    // Must stop the test here, because the fixed indexes below would otherwise read past the end
    // of a short file.
    ASSERT_GT(l.size(), 8u);
    EXPECT_EQ(l[3], "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" >");
    EXPECT_EQ(l[4], "\t<title> s </title>");
    EXPECT_EQ(l[5], "\t<!-- This code enables pan/zoom functionality-->");
    const std::string all = slurp(file);
    EXPECT_EQ(all.find("clipPath"), std::string::npos);
    // The line's stroke-width does not match, as it stands inside a style attribute with a colon
    // and not with an equals sign and a quote.
    EXPECT_EQ(all.find("width=\""), std::string::npos);
    // Fragments of the embedded script, checked one at a time so that a failure names the missing
    // piece. The last one also fixes that the CDATA section is closed before the viewport group
    // begins; within CDATA, script operators such as < need no escaping.
    for (const char* name :
         {"enablePan = 1", "enableZoom = 1", "enableDrag = 0", "function setupHandlers(root)",
          "function getRoot(root)", "function getEventPoint(evt)", "function setCTM(element, matrix)",
          "function setAttributes(element, attributes)", "function handleMouseWheel(evt)",
          "function handleMouseMove(evt)", "function handleMouseDown(evt)", "function handleMouseUp(evt)",
          "'Unable to obtain SVG root element'", "'DOMMouseScroll'", "\t\t<!-- Handle click event-->\n",
          "\t]]></script>\n\n\t<g  id=\"viewport\""})
        EXPECT_NE(all.find(name), std::string::npos) << name;
    // Inverse colours; the landscape frame is wide.
    EXPECT_NE(all.find("stroke:rgb(0.00%,100.00%,100.00%)"), std::string::npos);
    EXPECT_NE(all.find("<path d=\"M 27.70,27.70 27.70,584.20 764.20,584.20 764.20,27.70 z\" "
                       "fill=\"rgb(0.00%,0.00%,0.00%)\"/>"),
              std::string::npos);
    if (have_xmllint()) {
        std::string report;
        EXPECT_TRUE(xmllint_ok(file, &report)) << report;
    }
}

TEST_F(SvgFixture, FailuresAreReported)
{
    const std::string missing = dir + "/none/x.svg";
    // The parent directory does not exist, so the open itself fails with 0. The device is not
    // closed after that, and the next SvgOpen on it must still work.
    EXPECT_EQ(SvgOpen(svg, &msg, 'C', nullptr, nullptr, missing.c_str(), 0, 0, 612, 792, nullptr, false), 0);
    EXPECT_EQ(std::string(FsmTxtBufText(&msg)), "Can't open file " + missing);
    // On Linux /dev/full can be opened, but writing to it fails for lack of space. Output is
    // buffered, so the error may surface only when the buffer is flushed, and SvgClose has to
    // report it.
    if (access("/dev/full", W_OK) == 0) {
        ASSERT_EQ(SvgOpen(svg, &msg, 'C', nullptr, nullptr, "/dev/full", 0, 0, 612, 792, nullptr, false), 1);
        EXPECT_EQ(SvgClose(svg, &msg), 0);
        EXPECT_EQ(std::string(FsmTxtBufText(&msg)), "Error while writing to file /dev/full");
    }
}

}  // namespace
