// The EPS device: header, pages, cached style lines, escapes, colour modes and the
// trailer, read back line by line; the PostScript interpreter checks a whole file when
// it is installed.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fsm/fsm_eps.h"
#include "fsm/fsm_painter.h"
#include "fsm/fsm_txtbuf.h"

namespace {

// Line ends are stripped, and a file that cannot be opened gives an empty vector.
std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream f(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(f, line))
        out.push_back(line);
    return out;
}

// Keeps the newlines, so a search can span several output lines and check their order.
std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Each test gets its own directory, device and message buffer, so no output file is shared between
// tests. TearDown releases them all, including extra files a test puts into the directory.
struct EpsFixture : ::testing::Test {
    std::string dir;
    std::string file;
    EpsDevice* eps = EpsDeviceNew();
    FsmTxtBuf msg;
    // Colour components run from 0 to 65535 and appear in the output as 0.000 to 1.000.
    FsmColor black{0, 0, 0, 0};
    FsmColor red{65535, 0, 0, 0};
    void SetUp() override
    {
        // mkdtemp writes the unique suffix over the X characters, so it needs a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/fsm_eps_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        file = dir + "/out.eps";
        FsmTxtBufInit(&msg);
    }
    void TearDown() override
    {
        EpsDeviceFree(eps);
        FsmTxtBufFree(&msg);
        std::filesystem::remove_all(dir);
    }
    // The null font name selects Helvetica and the final null selects the default margin. The page
    // is 612 by 792 points.
    bool open(char mode, const char* title = "machine")
    {
        // White background: the two words of the colour record.
        return EpsOpen(eps, &msg, mode, nullptr, title, file.c_str(), 0xFFFFFFFFu, 0x0000FFFFu, 612, 792,
                       nullptr) == 1;
    }
    DrawDevice* d() { return &eps->slots; }
    // The lines from the first page comment to the end.
    std::vector<std::string> body()
    {
        // Skips the header, whose user name and creation date vary between runs. Without a page
        // comment the result is empty.
        const auto all = lines_of(file);
        size_t i = 0;
        // rfind with position 0 can match at the start of the line alone, so it acts as a prefix
        // test.
        while (i < all.size() && all[i].rfind("%%Page:", 0) != 0)
            ++i;
        return {all.begin() + static_cast<long>(i), all.end()};
    }
};

using V = std::vector<std::string>;

TEST_F(EpsFixture, HeaderBoundingBoxAndPrintableArea)
{
    ASSERT_TRUE(open('C', "a\nb"));
    int32_t x, y, w, h;
    // The area is in tenths of a point: the margin is 288, so the width is 6120 - 2 * 288 = 5544
    // and the height 7920 - 2 * 288 = 7344.
    EpsPrintableArea(eps, &x, &y, &w, &h);
    EXPECT_EQ(x, 288);
    EXPECT_EQ(y, 288);
    EXPECT_EQ(w, 5544);
    EXPECT_EQ(h, 7344);
    ASSERT_EQ(EpsClose(eps, &msg), 1);
    EXPECT_EQ(std::string(FsmTxtBufText(&msg)), "Printing 0 page(s) to file " + file);
    const auto l = lines_of(file);
    ASSERT_GT(l.size(), 12u);
    EXPECT_EQ(l[0], "%!PS-Adobe-3.0 EPSF-3.0");
    EXPECT_EQ(l[1], "%%Creator: duzazeTK");
    EXPECT_EQ(l[2].rfind("%%For: ", 0), 0u);
    EXPECT_EQ(l[3], "%%Title: ab");  // a control character would start a new line
    EXPECT_EQ(l[4], "%%BoundingBox: 28 28 584 764");
    EXPECT_EQ(l[5].rfind("%%CreationDate: ", 0), 0u);
    // The header is written before the number of pages is known, so the count is deferred to the
    // trailer, which says 0 here.
    EXPECT_EQ(l[6], "%%Pages: (atend)");
    EXPECT_EQ(l[7], "%%DocumentData: Clean7Bit");
    EXPECT_EQ(l[8], "%%DocumentNeededResources: font Helvetica");
    EXPECT_EQ(l[9], "%%EndComments");
    const std::string all = slurp(file);
    EXPECT_NE(all.find("%%BeginProlog\n50 dict begin\n/rectpath"), std::string::npos);
    EXPECT_NE(all.find("%%EndProlog\n\n%%BeginSetup\n%%IncludeResource: font Helvetica\n"
                       "<< /PageSize [612 792] /Policies << /PageSize 3 >> >> setpagedevice\n%%EndSetup\n\n"),
              std::string::npos);
    const std::string end = "%%EndSetup\n\n%%Trailer\nend\n%%Pages: 0\n%%EOF\n";
    // The sizes are unsigned, so a shorter file would make the subtraction below wrap around; the
    // assertion stops the test before that.
    ASSERT_GT(all.size(), end.size());
    EXPECT_EQ(all.substr(all.size() - end.size()), end);
}

TEST_F(EpsFixture, UserNameFallsBack)
{
    const char* oldUser = getenv("USERNAME");
    const char* oldLog = getenv("LOGNAME");
    // The values are copied because changing the environment may invalidate the pointers from
    // getenv. Afterwards those pointers serve just to tell a variable that was unset from one that
    // was empty.
    const std::string keepUser = oldUser ? oldUser : "", keepLog = oldLog ? oldLog : "";
    unsetenv("USERNAME");
    unsetenv("LOGNAME");
    EXPECT_STREQ(EpsUserName(), "?");
    setenv("LOGNAME", "lg", 1);
    EXPECT_STREQ(EpsUserName(), "lg");
    // LOGNAME is still set at this point, so this shows that USERNAME takes precedence.
    setenv("USERNAME", "un", 1);
    EXPECT_STREQ(EpsUserName(), "un");
    ASSERT_TRUE(open('C'));
    EpsClose(eps, nullptr);
    EXPECT_EQ(lines_of(file)[2], "%%For: un");
    if (oldUser)
        setenv("USERNAME", keepUser.c_str(), 1);
    else
        unsetenv("USERNAME");
    if (oldLog)
        setenv("LOGNAME", keepLog.c_str(), 1);
    else
        unsetenv("LOGNAME");
}

TEST_F(EpsFixture, PagesCacheStylesAndEscapeTexts)
{
    ASSERT_TRUE(open('C'));
    EpsSetPageLabel(eps, 1);
    d()->beginPage(d(), 0, 0, 0);
    d()->setLineStyle(d(), 10, &black, 0);
    d()->setLineStyle(d(), 10, &black, 0);
    // Coordinates are divided by ten and y is flipped, since PostScript counts upwards from the
    // bottom: y 200 becomes 792 - 20 = 772 and y 400 becomes 752.
    d()->line(d(), 100, 200, 300, 400);
    d()->setLineStyle(d(), 5, &red, 2);
    const int32_t xs[] = {0, 10, 20};
    const int32_t ys[] = {0, 10, 0};
    d()->polyline(d(), 3, xs, ys);
    // A single point makes no segment, so nothing is written for this call.
    d()->polyline(d(), 1, xs, ys);
    d()->setTextStyle(d(), 100.0f, &black);
    // The length counts bytes, seven here. Parentheses and the backslash get a backslash in front,
    // because they delimit or escape PostScript strings; bytes outside printable ASCII become
    // octal, 0xE9 as \351 and the tab as \011. This keeps the file 7-bit.
    d()->text(d(), "a(b)\xE9\t\\", 7, 100, 100, 3);
    // The vertical flag turns the text by 90 degrees, and code 8 gives the alignment pair 2 0,
    // right and bottom.
    d()->text(d(), "v", 1, 100, 100, 0x80 | 8);
    // A small dot is drawn larger than plain scaling would make it: 3 gives 0.45 and not 0.3,
    // while 20 gives 2.
    d()->dot(d(), 100, 100, 3);
    d()->dot(d(), 100, 100, 20);
    d()->circle(d(), 100, 100, 40);
    // The last two arguments are a start angle and a sweep in radians. Flipping y negates angles,
    // so the start of -180 becomes 180 and the end, -180 - 180 = -360, becomes 360. The size 200
    // is a diameter, hence the radius 10.000.
    d()->arcus(d(), 100.0f, 100.0f, 200.0f, -3.14159265f, -3.14159265f);
    // The tip lands on the second point, 10 792, and the base corners lie 5 points to either side
    // of the first.
    d()->arrowHead(d(), 0, 0, 100, 0);
    // Fill colours go through the same cache as line and text colours: black has been current
    // since the text style, so red is written here and black again for the polygon.
    d()->colorRect(d(), 0, 0, 10, 10, &red);
    d()->colorPolygon(d(), 3, xs, ys, &black);
    EpsEndPage(eps);
    // Ending a page that is already ended writes nothing; the expected lines hold one restore and
    // showpage pair per page.
    EpsEndPage(eps);
    EpsSetPageLabel(eps, 2);
    d()->beginPage(d(), 0, 0, 0);
    // Black was the last colour of page 1, yet it is written again: the restore at the end of a
    // page discards the graphics state, so the cached style must not outlive the page.
    d()->setLineStyle(d(), 10, &black, 0);
    EpsEndPage(eps);
    ASSERT_EQ(EpsClose(eps, &msg), 1);
    EXPECT_EQ(std::string(FsmTxtBufText(&msg)), "Printing 2 page(s) to file " + file);
    // The background fill sits between gsave and grestore because fill consumes the current path;
    // grestore brings the rectangle back for clip and also undoes the background colour.
    const V page_head = {"save",
                         "27.7 764.3 584.2 27.8 rectpath",
                         "gsave",
                         "1.000 1.000 1.000 setrgbcolor",
                         "fill",
                         "grestore",
                         "clip",
                         "/F /Helvetica findfont ISOEncode def",
                         "1 setlinecap \t\t% round caps",
                         "1 setlinejoin\t\t% round joins"};
    V expected = {"%%Page: 1 1"};
    expected.insert(expected.end(), page_head.begin(), page_head.end());
    const V page1 = {"1 setlinewidth",
                     "0.000 0.000 0.000 setrgbcolor",
                     "10 772 30 752 line",
                     "[7 2 1 2] 3 setdash",
                     "0.5 setlinewidth",
                     "1.000 0.000 0.000 setrgbcolor",
                     "0 792 newpath moveto",
                     "1 791 lineto",
                     "2 792 lineto",
                     "stroke",
                     "10 textsize",
                     "0.000 0.000 0.000 setrgbcolor",
                     "10 782 0 0 1 (a\\(b\\)\\351\\011\\\\) text",
                     "10 782 90 2 0 (v) text",
                     "0.45 10 782 dot",
                     "2 10 782 dot",
                     "10 782 4 circle",
                     "10 782 10.000 180 360 arcus",
                     "0 787 10 792 0 797 filledtriangle",
                     "1.000 0.000 0.000 setrgbcolor",
                     "0 792 1 791 filledrect",
                     "0.000 0.000 0.000 setrgbcolor",
                     "0 792 newpath moveto",
                     "1 791 lineto",
                     "2 792 lineto",
                     "fill",
                     "restore",
                     "showpage",
                     "%%Page: 2 2"};
    expected.insert(expected.end(), page1.begin(), page1.end());
    expected.insert(expected.end(), page_head.begin(), page_head.end());
    const V tail = {"1 setlinewidth", "0.000 0.000 0.000 setrgbcolor",
                    "restore",        "showpage",
                    "%%Trailer",      "end",
                    "%%Pages: 2",     "%%EOF"};
    expected.insert(expected.end(), tail.begin(), tail.end());
    // Comparing the whole body also catches surplus lines, such as a style that should have come
    // from the cache.
    EXPECT_EQ(body(), expected);
}

TEST_F(EpsFixture, MonoAndInverseModes)
{
    ASSERT_TRUE(open('M'));
    EpsSetPageLabel(eps, 1);
    d()->beginPage(d(), 0, 0, 0);
    d()->setLineStyle(d(), 10, &red, 1);
    d()->colorRect(d(), 0, 0, 10, 10, &red);
    d()->colorCircle(d(), 0, 0, 10, &red);
    const int32_t xs[] = {0, 10, 20};
    d()->colorPolygon(d(), 3, xs, xs, &red);
    EpsEndPage(eps);
    ASSERT_EQ(EpsClose(eps, &msg), 1);
    const std::string all = slurp(file);
    EXPECT_EQ(all.find("setrgbcolor"), std::string::npos);
    // The search starts at the first page because the prolog defines the fill procedures under
    // these names. In mono mode neither the coloured shapes nor the page background may be filled.
    const std::string pages = all.substr(all.find("%%Page:"));
    EXPECT_EQ(pages.find("filled"), std::string::npos);
    EXPECT_EQ(pages.find("fill\n"), std::string::npos);
    EXPECT_NE(all.find("[7 3] 3 setdash\n1 setlinewidth\n"), std::string::npos);

    EpsDevice* inv = EpsDeviceNew();
    const std::string f2 = dir + "/inv.eps";
    ASSERT_EQ(EpsOpen(inv, &msg, 'I', "Courier", "t", f2.c_str(), 0, 0, 612, 792, "10"), 1);
    EpsSetPageLabel(inv, 1);
    inv->slots.beginPage(&inv->slots, 0, 0, 1);
    // Dash code 7 has no pattern of its own and gives the empty array, a solid line. Red 1 0 0 is
    // inverted to 0 1 1.
    inv->slots.setLineStyle(&inv->slots, 1, &red, 7);
    EpsEndPage(inv);
    ASSERT_EQ(EpsClose(inv, &msg), 1);
    EpsDeviceFree(inv);
    const auto l = lines_of(f2);
    EXPECT_EQ(l[4], "%%BoundingBox: 10 10 602 782");
    const std::string text = slurp(f2);
    EXPECT_NE(text.find("save\n90 rotate\n0 -792 translate\n"), std::string::npos);
    EXPECT_NE(text.find("gsave\n1.000 1.000 1.000 setrgbcolor\nfill\n"),
              std::string::npos);  // black inverted
    EXPECT_NE(text.find("[] 3 setdash\n0.1 setlinewidth\n0.000 1.000 1.000 setrgbcolor\n"),
              std::string::npos);
    EXPECT_NE(text.find("/F /Courier findfont ISOEncode def\n"), std::string::npos);
}

TEST_F(EpsFixture, FailuresAreReported)
{
    const std::string missing = dir + "/no/such/dir/x.eps";
    // Opening does not create missing directories, so it returns 0 and puts the reason into the
    // message buffer. The same device is opened again below, so a failed open must leave it
    // usable.
    EXPECT_EQ(EpsOpen(eps, &msg, 'C', nullptr, nullptr, missing.c_str(), 0, 0, 612, 792, nullptr), 0);
    EXPECT_EQ(std::string(FsmTxtBufText(&msg)), "Can't open file " + missing);
    // Opening /dev/full succeeds but writing to it fails for lack of space, so the error surfaces
    // at EpsClose. Systems without this device skip the check. The new message replaces the
    // previous one.
    if (access("/dev/full", W_OK) == 0) {
        ASSERT_EQ(EpsOpen(eps, &msg, 'C', nullptr, nullptr, "/dev/full", 0, 0, 612, 792, nullptr), 1);
        EXPECT_EQ(EpsClose(eps, &msg), 0);
        EXPECT_EQ(std::string(FsmTxtBufText(&msg)), "Error while writing to file /dev/full");
    }
}

TEST_F(EpsFixture, InterpreterAcceptsTheFile)
{
    if (system("command -v gs >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ghostscript is not installed";
    ASSERT_TRUE(open('C'));
    EpsSetPageLabel(eps, 1);
    d()->beginPage(d(), 0, 0, 0);
    d()->setLineStyle(d(), 10, &red, 1);
    d()->line(d(), 1000, 1000, 2000, 2000);
    d()->setTextStyle(d(), 120.0f, &black);
    // The accented letter is one Latin-1 byte, so the length is 8; a UTF-8 literal would need 9.
    d()->text(d(), "caf\xE9 (x)", 8, 1500, 1500, 4);
    d()->arcus(d(), 1500.0f, 1500.0f, 400.0f, 0.0f, -3.0f);
    d()->dot(d(), 1200, 1200, 3);
    d()->colorRect(d(), 3000, 3000, 4000, 4000, &red);
    EpsEndPage(eps);
    ASSERT_EQ(EpsClose(eps, &msg), 1);
    const std::string out = dir + "/gs.txt";
    // The bbox device runs the whole file and reports the marked area instead of drawing it. It
    // prints to standard error, hence the redirection into the file read below.
    const std::string cmd =
        "gs -dSAFER -dBATCH -dNOPAUSE -q -sDEVICE=bbox '" + file + "' > '" + out + "' 2>&1";
    EXPECT_EQ(system(cmd.c_str()), 0) << slurp(out);
    const std::string result = slurp(out);
    EXPECT_NE(result.find("%%BoundingBox:"), std::string::npos) << result;
    EXPECT_EQ(result.find("Error"), std::string::npos) << result;
}

}  // namespace
