// The EPS device: header, prolog, pages, cached style lines and the trailer.
#include "fsm/fsm_eps.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fsm/fsm_painter.h"
#include "fsm/fsm_text.h"
#include "platform/env.h"

namespace {

// Procedures, in the order and with the operand orders the writer relies on.
const char* const eps_prolog =
    "/rectpath { newpath 2 copy moveto 4 1 roll 1 index lineto 2 copy lineto pop exch lineto closepath } "
    "bind def\n"
    "/line { newpath moveto lineto stroke } bind def\n"
    "/rect { newpath rectpath stroke } bind def\n"
    "/filledrect { newpath rectpath fill } bind def\n"
    "/dot { newpath moveto dup dup rmoveto 2 mul 0 exch dup neg dup 0 exch 0 exch\n"
    "  rlineto rlineto rlineto closepath gsave fill grestore stroke } bind def\n"
    "/circle { newpath 2 div 0 360 arc stroke } bind def\n"
    "/filledcircle { newpath 2 div 0 360 arc fill } bind def\n"
    "/arcus { newpath arc stroke } bind def\n"
    "/filledtriangle { newpath moveto lineto lineto closepath gsave fill grestore stroke } bind def\n"
    "% x y rot jx jy (string): jx, jy are the anchor's indexes (0 left/top .. 2 right/bottom)\n"
    "/text { gsave /Ts exch def /Tjy exch def /Tjx exch def /Trot exch def moveto\n"
    "  /Tw Ts stringwidth pop def Trot rotate\n"
    "  Tjx 2 div Tw mul neg Fdescent Tjy 2 div Fascent Fdescent add mul sub rmoveto\n"
    "  Ts show grestore } bind def\n"
    "% size: the first call finds the factor that makes ascent plus half the descent\n"
    "% of XTgq equal to size\n"
    "/textsize { /Fsize exch def\n"
    "  currentdict /Ffac known not {\n"
    "    F Fsize scalefont setfont newpath 0 0 moveto (XTgq) false charpath flattenpath pathbbox\n"
    "    /Ftop exch def pop /Fbot exch def pop newpath\n"
    "    /Ffac Fsize Ftop Fbot 2 div sub div def\n"
    "  } if\n"
    "  F Fsize Ffac mul scalefont setfont\n"
    "  newpath 0 0 moveto (XTgq) false charpath flattenpath pathbbox\n"
    "  /Fascent exch def pop /Fdescent exch 2 div neg def pop newpath } bind def\n"
    "/ISOLatin1Encoding where { pop } {\n"
    "/ISOLatin1Encoding [\n"
    "/space /space /space /space /space /space /space /space\n"
    "/space /space /space /space /space /space /space /space\n"
    "/space /space /space /space /space /space /space /space\n"
    "/space /space /space /space /space /space /space /space\n"
    "/space /exclam /quotedbl /numbersign /dollar /percent /ampersand /quoteright\n"
    "/parenleft /parenright /asterisk /plus /comma /minus /period /slash\n"
    "/zero /one /two /three /four /five /six /seven\n"
    "/eight /nine /colon /semicolon /less /equal /greater /question\n"
    "/at /A /B /C /D /E /F /G /H /I /J /K /L /M /N /O\n"
    "/P /Q /R /S /T /U /V /W /X /Y /Z /bracketleft /backslash /bracketright /asciicircum /underscore\n"
    "/quoteleft /a /b /c /d /e /f /g /h /i /j /k /l /m /n /o\n"
    "/p /q /r /s /t /u /v /w /x /y /z /braceleft /bar /braceright /asciitilde /space\n"
    "/space /space /space /space /space /space /space /space\n"
    "/space /space /space /space /space /space /space /space\n"
    "/dotlessi /grave /acute /circumflex /tilde /macron /breve /dotaccent\n"
    "/dieresis /space /ring /cedilla /space /hungarumlaut /ogonek /caron\n"
    "/space /exclamdown /cent /sterling /currency /yen /brokenbar /section\n"
    "/dieresis /copyright /ordfeminine /guillemotleft /logicalnot /hyphen /registered /macron\n"
    "/degree /plusminus /twosuperior /threesuperior /acute /mu /paragraph /periodcentered\n"
    "/cedilla /onesuperior /ordmasculine /guillemotright /onequarter /onehalf /threequarters /questiondown\n"
    "/Agrave /Aacute /Acircumflex /Atilde /Adieresis /Aring /AE /Ccedilla\n"
    "/Egrave /Eacute /Ecircumflex /Edieresis /Igrave /Iacute /Icircumflex /Idieresis\n"
    "/Eth /Ntilde /Ograve /Oacute /Ocircumflex /Otilde /Odieresis /multiply\n"
    "/Oslash /Ugrave /Uacute /Ucircumflex /Udieresis /Yacute /Thorn /germandbls\n"
    "/agrave /aacute /acircumflex /atilde /adieresis /aring /ae /ccedilla\n"
    "/egrave /eacute /ecircumflex /edieresis /igrave /iacute /icircumflex /idieresis\n"
    "/eth /ntilde /ograve /oacute /ocircumflex /otilde /odieresis /divide\n"
    "/oslash /ugrave /uacute /ucircumflex /udieresis /yacute /thorn /ydieresis\n"
    "] def } ifelse\n"
    "% font -> font with the Latin-1 encoding, defined as /Fname\n"
    "/ISOEncode { dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
    "  /Encoding ISOLatin1Encoding def currentdict end /Fname exch definefont } bind def\n";

// The cast works because slots is the first member of EpsDevice, so the address of the slots is
// also the address of the device. Moving slots would break each function below that is handed a
// DrawDevice.
EpsDevice* E(DrawDevice* d) { return reinterpret_cast<EpsDevice*>(d); }

// Returns a malloc copy that the device owns and later releases with free. Aborts when memory runs
// out, so callers need no null check on the result.
char* dup_text(const char* s)
{
    const size_t n = std::strlen(s);
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (p == nullptr)
        std::abort();
    std::memcpy(p, s, n + 1);
    return p;
}

// Control characters would start a new PostScript line inside a header comment.
std::string comment_text(const char* s)
{
    std::string out;
    // Bytes are read as unsigned so that those from 128 up compare as large values and are kept.
    // With a signed char they would be negative and fail the test against 32.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p)
        if (*p >= 32 && *p != 127)
            out += static_cast<char>(*p);
    return out;
}

// Converts device units to points relative to the page origin: with originX 50, an x of 150
// becomes 10.0.
float X(const EpsDevice* e, int32_t x) { return static_cast<float>(x - e->originX) / 10.0f; }
// Device y grows downwards and PostScript y grows upwards, so the distance from the origin is
// taken off the page height. On an 842 point page, a y 100 units below originY becomes 832.0.
float Y(const EpsDevice* e, int32_t y) { return e->pageHeight - static_cast<float>(y - e->originY) / 10.0f; }

void set_color(EpsDevice* e, int32_t r, int32_t g, int32_t b)
{
    // In mode 'M' no colour command is written and the remembered colour is left alone, so drawing
    // stays in the PostScript default, black.
    if (e->colorMode == 'M')
        return;
    if (r == e->lastRed && g == e->lastGreen && b == e->lastBlue)
        return;
    // Components run from 0 to 65535 and are scaled to 0..1, so 65535 is written as 1.000.
    double fr = r / 65535.0, fg = g / 65535.0, fb = b / 65535.0;
    // Mode 'I' writes the complement of each component. The cache below keeps the values as given,
    // so a remembered colour can be passed in again without being inverted twice.
    if (e->colorMode == 'I') {
        fr = 1 - fr;
        fg = 1 - fg;
        fb = 1 - fb;
    }
    std::fprintf(e->file, "%.3f %.3f %.3f setrgbcolor\n", fr, fg, fb);
    e->lastRed = r;
    e->lastGreen = g;
    e->lastBlue = b;
}

void set_color(EpsDevice* e, const FsmColor* c) { set_color(e, c->red, c->green, c->blue); }

// Forgets what was last written, so that the next style call writes it again. The -1 values match
// no real colour, width or size. Dash is set to 0 instead because a fresh graphics state already
// draws solid lines, so a solid style needs no setdash.
void reset_caches(EpsDevice* e)
{
    e->lastRed = e->lastGreen = e->lastBlue = -1;
    e->lastWidth = -1;
    e->lastDash = 0;
    e->lastTextSize = -1.0f;
}

// Turns the -1 left by reset_caches into 0, so restoring a colour that was never set gives black,
// the PostScript default.
int32_t clamp16(int32_t v) { return v < 0 ? 0 : (v > 65535 ? 65535 : v); }

// Runs body between setting the given colour and restoring the remembered one.
template <typename Body>
void with_color(EpsDevice* e, const FsmColor* c, Body body)
{
    // The old colour has to be read before set_color overwrites the cache.
    const int32_t r = clamp16(e->lastRed), g = clamp16(e->lastGreen), b = clamp16(e->lastBlue);
    set_color(e, c);
    body();
    // Puts back the colour in both the file and the cache, so later lines and text keep the colour
    // of the last style call. Nothing is written when both colours are equal.
    set_color(e, r, g, b);
}

void eps_begin_page(DrawDevice* d, int32_t x0, int32_t y0, int rotate)
{
    EpsDevice* e = E(d);
    // On a rotated page x runs along the long way of the sheet. The origin moves back by the page
    // height in tenths, so with a height of 842 points the x0 passed in ends up at 842 on the
    // rotated axis.
    if (rotate)
        x0 -= FsmRoundAway(10.0 * e->pageHeight);
    e->originX = x0;
    e->originY = y0;
    e->rotated = rotate ? 1 : 0;
    e->pageCount++;
    std::fprintf(e->file, "%%%%Page: %d %d\n", e->pageCount, e->pageLabel);
    // Paired with the restore in EpsEndPage. The restore undoes the clip, the rotation and the
    // font definitions of this page, including the size factor Ffac, which the first textsize of
    // the next page works out again.
    std::fputs("save\n", e->file);
    if (rotate) {
        // After these two commands a point (u, v) lands on the sheet at (pageHeight - v, u). As Y
        // yields pageHeight minus the distance from originY, a point 100 units below the origin
        // prints 10 points from the left edge.
        std::fputs("90 rotate\n", e->file);
        std::fprintf(e->file, "%g %g translate\n", 0.0, static_cast<double>(-e->pageHeight));
    }
    // The painted and clipped area reaches one point beyond the margin on each side, so strokes
    // centred on the edge of the printable area are not cut in half.
    const float dm = e->margin - 1;
    // The sides are swapped on a rotated page because the rectangle is laid out in rotated
    // coordinates.
    const float side1 = rotate ? e->pageHeight : e->pageWidth;
    const float side2 = rotate ? e->pageWidth : e->pageHeight;
    const int32_t left = x0 + FsmRoundAway(10.0 * dm);
    const int32_t top = y0 + FsmRoundAway(10.0 * dm);
    const int32_t right = left + FsmRoundAway(10.0 * (side1 - 2 * dm));
    const int32_t bottom = top + FsmRoundAway(10.0 * (side2 - 2 * dm));
    // This path serves both the background fill and the clip below, so nothing that starts a new
    // path may come between them.
    std::fprintf(e->file, "%g %g %g %g rectpath\n", X(e, left - 1), Y(e, top - 1), X(e, right), Y(e, bottom));
    // The background colour must be written even if it equals the last colour of the previous
    // page, whose graphics state is gone.
    reset_caches(e);
    if (e->colorMode == 'C' || e->colorMode == 'I') {
        FsmColor bg;
        std::memcpy(&bg, e->background, sizeof bg);
        // fill consumes the current path. The gsave and grestore pair brings it back for clip.
        std::fputs("gsave\n", e->file);
        set_color(e, &bg);
        std::fputs("fill\n", e->file);
        std::fputs("grestore\n", e->file);
    }
    std::fputs("clip\n", e->file);
    // F is the unscaled Latin-1 font that textsize scales, so it must be defined before the first
    // text style of the page.
    std::fprintf(e->file, "/F /%s findfont ISOEncode def\n", e->fontName);
    std::fputs("1 setlinecap \t\t% round caps\n", e->file);
    std::fputs("1 setlinejoin\t\t% round joins\n", e->file);
    // grestore has dropped the background colour again, so the cache filled by set_color no longer
    // matches the file and is cleared a second time.
    reset_caches(e);
    // Zero marks the page as open, which is what EpsEndPage tests. The label was already used in
    // the page comment above.
    e->pageLabel = 0;
}

void eps_set_line_style(DrawDevice* d, int32_t width, const FsmColor* color, int dash)
{
    EpsDevice* e = E(d);
    if (dash != e->lastDash) {
        // Unknown dash values fall through to an empty pattern, which is a solid line.
        const char* text = dash == 0 ? "[] 0" : dash == 1 ? "[7 3] 3" : dash == 2 ? "[7 2 1 2] 3" : "[] 3";
        std::fprintf(e->file, "%s setdash\n", text);
        e->lastDash = dash;
    }
    if (width != e->lastWidth) {
        // Widths are in tenths of a point: 25 is written as 2.5.
        std::fprintf(e->file, "%g setlinewidth\n", static_cast<double>(static_cast<float>(width) / 10.0f));
        e->lastWidth = width;
    }
    set_color(e, color);
}

void eps_set_text_style(DrawDevice* d, float size, const FsmColor* color)
{
    EpsDevice* e = E(d);
    // Besides choosing the font, textsize sets Fascent and Fdescent, which the text procedure
    // needs. Each page therefore needs a text style before its first text, and the cleared cache
    // makes sure that it is written. A size of 120 becomes 12 points.
    if (size != e->lastTextSize) {
        std::fprintf(e->file, "%g textsize\n", static_cast<double>(size / 10.0f));
        e->lastTextSize = size;
    }
    set_color(e, color);
}

void eps_line(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    EpsDevice* e = E(d);
    // The procedure pops the last pair first, so the stroke runs from the second point to the
    // first and a dash pattern starts at (x2, y2).
    std::fprintf(e->file, "%g %g %g %g line\n", X(e, x1), Y(e, y1), X(e, x2), Y(e, y2));
}

// Needs at least one point, as the first is read without a check. It leaves the path open and
// unpainted; the caller adds stroke or fill.
void eps_path(EpsDevice* e, int n, const int32_t* xs, const int32_t* ys)
{
    std::fprintf(e->file, "%g %g newpath moveto\n", X(e, xs[0]), Y(e, ys[0]));
    for (int i = 1; i < n; ++i)
        std::fprintf(e->file, "%g %g lineto\n", X(e, xs[i]), Y(e, ys[i]));
}

void eps_polyline(DrawDevice* d, int n, const int32_t* xs, const int32_t* ys)
{
    EpsDevice* e = E(d);
    if (n < 2)
        return;
    eps_path(e, n, xs, ys);
    std::fputs("stroke\n", e->file);
}

void eps_dot(DrawDevice* d, int32_t x, int32_t y, int32_t size)
{
    EpsDevice* e = E(d);
    // The procedure draws a filled and stroked square centred on the point, with g as half its
    // side. Tiny dots are enlarged: size 4 gives 0.4, which becomes 0.6, while size 5 stays at
    // 0.5.
    float g = static_cast<float>(size) / 10.0f;
    if (g < 0.5f)
        g *= 1.5f;
    std::fprintf(e->file, "%g %g %g dot\n", static_cast<double>(g), X(e, x), Y(e, y));
}

void eps_circle(DrawDevice* d, int32_t x, int32_t y, int32_t diameter)
{
    EpsDevice* e = E(d);
    // Passes the diameter; the procedure halves it.
    std::fprintf(e->file, "%g %g %g circle\n", X(e, x), Y(e, y), static_cast<double>(diameter / 10.0f));
}

void eps_arcus(DrawDevice* d, float cx, float cy, float diameter, float start, float sweep)
{
    EpsDevice* e = E(d);
    // The centre is a float, so the conversion of X and Y is repeated here rather than rounding to
    // whole units first.
    const float x = (cx - static_cast<float>(e->originX)) / 10.0f;
    const float y = e->pageHeight - (cy - static_cast<float>(e->originY)) / 10.0f;
    // Unlike circle, arcus takes a radius, hence the factor 0.5. Angles turn from radians into
    // whole degrees and change sign because the y axis is flipped. PostScript arcs run
    // counterclockwise from the first angle to the second: start -0.5236 with sweep -1.0472 is
    // written as 30 and 90.
    std::fprintf(e->file, "%g %g %.3f %.0f %.0f arcus\n", static_cast<double>(x), static_cast<double>(y),
                 static_cast<double>(diameter / 10.0f * 0.5f), static_cast<double>(-start * 57.29578f),
                 static_cast<double>(-(start + sweep) * 57.29578f));
}

void eps_filled_circle(DrawDevice* d, int32_t x, int32_t y, int32_t diameter)
{
    EpsDevice* e = E(d);
    std::fprintf(e->file, "%g %g %g filledcircle\n", X(e, x), Y(e, y), static_cast<double>(diameter / 10.0f));
}

void eps_filled_rect(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    EpsDevice* e = E(d);
    std::fprintf(e->file, "%g %g %g %g filledrect\n", X(e, x1), Y(e, y1), X(e, x2), Y(e, y2));
}

void eps_triangle(EpsDevice* e, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    std::fprintf(e->file, "%g %g %g %g %g %g filledtriangle\n", X(e, x1), Y(e, y1), X(e, x2), Y(e, y2),
                 X(e, x3), Y(e, y3));
}

void eps_arrow_head(DrawDevice* d, int32_t bx, int32_t by, int32_t tx, int32_t ty)
{
    // (bx, by) is the middle of the base and (tx, ty) the tip. The base corners lie half the
    // length to each side at a right angle, so the head is as wide as it is long: from (0, 0) to
    // (40, 0) they are (0, 20) and (0, -20).
    eps_triangle(E(d), bx + (ty - by) / 2, by + (tx - bx) / 2, tx, ty, bx - (ty - by) / 2,
                 by - (tx - bx) / 2);
}

void eps_filled_triangle(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                         int32_t y3)
{
    eps_triangle(E(d), x1, y1, x2, y2, x3, y3);
}

void eps_color_rect(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const FsmColor* color)
{
    EpsDevice* e = E(d);
    // Without colours the area would be filled in the current colour, normally black, and hide
    // what lies under it, so mode 'M' leaves it out.
    if (e->colorMode == 'M')
        return;
    with_color(e, color, [&] { eps_filled_rect(d, x1, y1, x2, y2); });
}

void eps_color_circle(DrawDevice* d, int32_t x, int32_t y, int32_t diameter, const FsmColor* color)
{
    EpsDevice* e = E(d);
    if (e->colorMode == 'M')
        return;
    with_color(e, color, [&] { eps_filled_circle(d, x, y, diameter); });
}

void eps_color_polygon(DrawDevice* d, int n, const int32_t* xs, const int32_t* ys, const FsmColor* color)
{
    EpsDevice* e = E(d);
    if (n < 2 || e->colorMode == 'M')
        return;
    with_color(e, color, [&] {
        eps_path(e, n, xs, ys);
        std::fputs("fill\n", e->file);
    });
}

void eps_text(DrawDevice* d, const char* text, int length, int32_t x, int32_t y, uint32_t flags)
{
    EpsDevice* e = E(d);
    const uint32_t anchor = flags & fsm_text_anchor_mask;
    // Anchors 0 to 8 count three per row. The column gives h, and the row is reversed into v,
    // where 2 hangs the text below y and 0 stands it on y. Anchor 5 gives h 2 and v 1: the text
    // ends at x and is centred on y. Larger values give 0 and 0.
    const int h = anchor <= 8 ? static_cast<int>(anchor % 3) : 0;
    const int v = anchor <= 2 ? 2 : (anchor <= 5 ? 1 : 0);
    std::fprintf(e->file, "%g %g %g %d %d (", X(e, x), Y(e, y), (flags & fsm_text_vertical) ? 90.0 : 0.0, h,
                 v);
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes outside printable ASCII become octal escapes, which keeps text strings 7-bit: 0xE9
        // is written as \351. The three digits are fixed so that a digit following in the text is
        // not taken as part of the code.
        if (c < 32 || c >= 127)
            std::fprintf(e->file, "\\%03o", c);
        else if (c == '(' || c == ')' || c == '\\')
            std::fprintf(e->file, "\\%c", c);
        else
            std::fputc(c, e->file);
    }
    std::fputs(") text\n", e->file);
}

int32_t eps_text_width(DrawDevice*, const char* text, float size) { return FsmTextWidthEstimate(text, size); }

void eps_text_box(DrawDevice*, float size, const char*, int length, uint32_t flags, int32_t* left,
                  int32_t* right, int32_t* top, int32_t* bottom)
{
    FsmTextBoxEstimate(size, length, flags, left, right, top, bottom);
}

}  // namespace

const char* EpsUserName()
{
    const char* u = plat_env_get("USERNAME");
    // An empty variable counts as unset. The result may be a literal, so the caller must not free
    // it.
    if (u == nullptr || *u == 0)
        u = plat_env_get("LOGNAME");
    if (u == nullptr || *u == 0)
        u = "?";
    return u;
}

EpsDevice* EpsDeviceNew()
{
    // Zeroed memory leaves the file and the three owned strings null, which EpsOpen and
    // EpsDeviceFree rely on when they release old values.
    EpsDevice* e = static_cast<EpsDevice*>(std::calloc(1, sizeof(EpsDevice)));
    if (e == nullptr)
        std::abort();
    DrawDevice& s = e->slots;
    s.beginPage = eps_begin_page;
    s.setLineStyle = eps_set_line_style;
    s.setTextStyle = eps_set_text_style;
    s.line = eps_line;
    s.polyline = eps_polyline;
    s.dot = eps_dot;
    s.circle = eps_circle;
    s.arcus = eps_arcus;
    s.filledCircle = eps_filled_circle;
    s.filledRect = eps_filled_rect;
    s.arrowHead = eps_arrow_head;
    s.filledTriangle = eps_filled_triangle;
    s.colorRect = eps_color_rect;
    s.colorCircle = eps_color_circle;
    s.colorPolygon = eps_color_polygon;
    s.text = eps_text;
    s.textWidth = eps_text_width;
    s.textBox = eps_text_box;
    e->colorMode = 'C';
    e->pageLabel = -1;
    reset_caches(e);
    return e;
}

void EpsDeviceFree(EpsDevice* e)
{
    if (e == nullptr)
        return;
    if (e->file != nullptr)
        std::fclose(e->file);
    std::free(e->fontName);
    std::free(e->title);
    std::free(e->fileName);
    std::free(e);
}

int EpsOpen(EpsDevice* e, FsmTxtBuf* errorText, char colorMode, const char* fontName, const char* title,
            const char* fileName, uint32_t background0, uint32_t background1, float pageWidth,
            float pageHeight, const char* marginText)
{
    // A device can be opened again, so the strings of the last run are released first. The
    // arguments must therefore not point to the device's own strings.
    std::free(e->fontName);
    std::free(e->title);
    std::free(e->fileName);
    e->fontName = dup_text(fontName ? fontName : "Helvetica");
    e->title = dup_text(title ? title : "");
    e->fileName = dup_text(fileName ? fileName : "");
    e->colorMode = colorMode;
    e->background[0] = background0;
    e->background[1] = background1;
    e->pageWidth = pageWidth;
    e->pageHeight = pageHeight;
    // The margin is in points. Text that is no number makes strtof return 0, which means no
    // margin.
    e->margin = marginText ? std::strtof(marginText, nullptr) : 28.8f;
    reset_caches(e);
    e->pageCount = 0;
    e->pageLabel = -1;
    e->originX = e->originY = 0;
    e->rotated = 0;
    // A file left open by an earlier run is closed here without its trailer.
    if (e->file != nullptr)
        std::fclose(e->file);
    e->file = std::fopen(e->fileName, "w");
    if (e->file == nullptr) {
        if (errorText)
            FsmTxtBufPrintf(errorText, 250, "Can't open file %.200s", e->fileName);
        return 0;
    }
    // The box is cut down at the lower left and nearly rounded up at the upper right: margin 28.8
    // on a width of 595 gives 28 and 567. The page count is not known yet, so the header defers it
    // to the trailer that EpsClose writes.
    std::fprintf(e->file,
                 "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%Creator: duzazeTK\n%%%%For: %s\n%%%%Title: %s\n"
                 "%%%%BoundingBox: %d %d %d %d\n%%%%CreationDate: %s\n%%%%Pages: (atend)\n"
                 "%%%%DocumentData: Clean7Bit\n%%%%DocumentNeededResources: font %s\n%%%%EndComments\n\n",
                 comment_text(EpsUserName()).c_str(), comment_text(e->title).c_str(),
                 static_cast<int>(e->margin), static_cast<int>(e->margin),
                 static_cast<int>(pageWidth - e->margin + 0.9f),
                 static_cast<int>(pageHeight - e->margin + 0.9f), FsmDateText(), e->fontName);
    // The dictionary opened here holds the procedures and their variables until the end in the
    // trailer. The prolog goes in as an argument, not as the format, so its own percent signs stay
    // intact.
    std::fprintf(e->file, "%%%%BeginProlog\n50 dict begin\n%s%%%%EndProlog\n\n", eps_prolog);
    std::fprintf(
        e->file,
        "%%%%BeginSetup\n%%%%IncludeResource: font %s\n<< /PageSize [%d %d] /Policies << /PageSize 3 >> >> "
        "setpagedevice\n%%%%EndSetup\n\n",
        e->fontName, static_cast<int>(pageWidth), static_cast<int>(pageHeight));
    return 1;
}

void EpsPrintableArea(const EpsDevice* e, int32_t* x, int32_t* y, int32_t* width, int32_t* height)
{
    *x = FsmRoundAway(10.0 * e->margin);
    *y = FsmRoundAway(10.0 * e->margin);
    *width = FsmRoundAway(10.0 * (e->pageWidth - 2 * e->margin));
    *height = FsmRoundAway(10.0 * (e->pageHeight - 2 * e->margin));
}

// Call it before beginPage, which prints the label. A nonzero label set while a page is open would
// make EpsEndPage skip the restore and showpage.
void EpsSetPageLabel(EpsDevice* e, int32_t n) { e->pageLabel = n; }

void EpsEndPage(EpsDevice* e)
{
    // Does nothing unless a page is open, so a second call is harmless.
    if (e->pageLabel != 0 || e->file == nullptr)
        return;
    std::fputs("restore\nshowpage\n", e->file);
    e->pageLabel = -1;
}

// An open page must be ended with EpsEndPage first, as the trailer does not do it.
int EpsClose(EpsDevice* e, FsmTxtBuf* errorText)
{
    if (e->file == nullptr) {
        if (errorText)
            FsmTxtBufPrintf(errorText, 256, "Error while writing to file %.200s",
                            e->fileName ? e->fileName : "");
        return 0;
    }
    std::fprintf(e->file, "%%%%Trailer\nend\n%%%%Pages: %d\n%%%%EOF\n", e->pageCount);
    int result;
    // Output is buffered, so a full disk may show up only at the flush; ferror also reports
    // failures of earlier writes. The file is closed on this path too.
    if (std::fflush(e->file) != 0 || std::ferror(e->file)) {
        if (errorText)
            FsmTxtBufPrintf(errorText, 256, "Error while writing to file %.200s", e->fileName);
        std::fclose(e->file);
        result = 0;
    } else if (std::fclose(e->file) == 0) {
        if (errorText)
            FsmTxtBufPrintf(errorText, 256, "Printing %d page(s) to file %.170s", e->pageCount, e->fileName);
        result = 1;
    } else {
        // errno is saved at once because the calls that build the message may change it.
        const int err = errno;
        if (errorText)
            FsmTxtBufPrintf(errorText, 256, "%.150s:%.50s", e->fileName, std::strerror(err));
        result = 0;
    }
    // The stream is gone on each path above, so clearing the pointer keeps EpsDeviceFree or
    // another EpsOpen from closing it twice.
    e->file = nullptr;
    return result;
}
