// The SVG device: document start per page, elements with inline styles, the pan and
// zoom script, and character data that stays well-formed XML.
#include "fsm/fsm_svg.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "fsm/fsm_painter.h"

namespace {

// Writes drawing calls as SVG elements straight to an open file. SvgDeviceGet makes the single
// device and fills its slots with the svg_ functions, which all work on this pointer. SvgOpen must
// succeed before the first drawing call. The page start then writes the root element, title, group
// and background, the style setters only store pen state, and each shape writes that state into
// its own style. SvgEndPage closes the group and SvgClose the root element, so they must run in
// that order.
SvgDevice* the_device = nullptr;

// Written verbatim inside a CDATA section, so && and < need no escaping, but the text must never
// contain the CDATA end mark. getRoot looks up the id "viewport", which svg_begin_page puts on the
// group. Script engines in browsers take the <!-- lines as single-line comments.
const char* const svg_script =
    "\tvar enablePan = 1; // 1 or 0: enable or disable panning (default enabled)\n"
    "\tvar enableZoom = 1; // 1 or 0: enable or disable zooming (default enabled)\n"
    "\tvar enableDrag = 0; // 1 or 0: enable or disable dragging (default disabled)\n"
    "\n"
    "\tvar root = document.documentElement;\n"
    "\tvar state = 'none', svgRoot, stateTarget, stateOrigin, stateTf;\n"
    "\n"
    "\tsetupHandlers(root);\n"
    "\n"
    "\tfunction setupHandlers(root) {\n"
    "\t\tsetAttributes(root, {\n"
    "\t\t\t\"onmouseup\" : \"handleMouseUp(evt)\",\n"
    "\t\t\t\"onmousedown\" : \"handleMouseDown(evt)\",\n"
    "\t\t\t\"onmousemove\" : \"handleMouseMove(evt)\"\n"
    "\t\t});\n"
    "\t\tif (navigator.userAgent.toLowerCase().indexOf('webkit') >= 0)\n"
    "\t\t\twindow.addEventListener('mousewheel', handleMouseWheel, false);\n"
    "\t\telse\n"
    "\t\t\twindow.addEventListener('DOMMouseScroll', handleMouseWheel, false);\n"
    "\t}\n"
    "\n"
    "\tfunction getRoot(root) {\n"
    "\t\tif (typeof(svgRoot) == \"undefined\") {\n"
    "\t\t\tvar g = null;\n"
    "\t\t\tg = root.getElementById(\"viewport\");\n"
    "\t\t\tif (g == null)\n"
    "\t\t\t\tg = root.getElementsByTagName('g')[0];\n"
    "\t\t\tif (g == null)\n"
    "\t\t\t\talert('Unable to obtain SVG root element');\n"
    "\t\t\tsetCTM(g, g.getCTM());\n"
    "\t\t\tg.removeAttribute(\"viewBox\");\n"
    "\t\t\tsvgRoot = g;\n"
    "\t\t}\n"
    "\t\treturn svgRoot;\n"
    "\t}\n"
    "\n"
    "\t\t<!-- Instance an SVGPoint object with given event coordinates-->\n"
    "\n"
    "\tfunction getEventPoint(evt) {\n"
    "\t\tvar p = root.createSVGPoint();\n"
    "\t\tp.x = evt.clientX;\n"
    "\t\tp.y = evt.clientY;\n"
    "\t\treturn p;\n"
    "\t}\n"
    "\n"
    "\t\t<!-- Sets the current transform matrix of an element-->\n"
    "\n"
    "\tfunction setCTM(element, matrix) {\n"
    "\t\tvar s = \"matrix(\" + matrix.a + \",\" + matrix.b + \",\" + matrix.c + \",\" + matrix.d + \",\" + "
    "matrix.e "
    "+ \",\" + matrix.f + \")\";\n"
    "\t\telement.setAttribute(\"transform\", s);\n"
    "\t}\n"
    "\n"
    "\t\t<!-- Sets attributes of an element-->\n"
    "\n"
    "\tfunction setAttributes(element, attributes) {\n"
    "\t\tfor (var i in attributes)\n"
    "\t\t\telement.setAttributeNS(null, i, attributes[i]);\n"
    "\t}\n"
    "\n"
    "\t\t<!-- Handle mouse wheel event-->\n"
    "\n"
    "\tfunction handleMouseWheel(evt) {\n"
    "\t\tif (!enableZoom)\n"
    "\t\t\treturn;\n"
    "\t\tif (evt.preventDefault)\n"
    "\t\t\tevt.preventDefault();\n"
    "\t\tevt.returnValue = false;\n"
    "\t\tvar svgDoc = evt.target.ownerDocument;\n"
    "\t\tvar delta;\n"
    "\t\tif (evt.wheelDelta)\n"
    "\t\t\tdelta = evt.wheelDelta / 3600;\n"
    "\t\telse\n"
    "\t\t\tdelta = evt.detail / -90;\n"
    "\t\tvar z = 1 + delta;\n"
    "\t\tvar g = getRoot(svgDoc);\n"
    "\t\tvar p = getEventPoint(evt);\n"
    "\t\tp = p.matrixTransform(g.getCTM().inverse());\n"
    "\t\tvar k = root.createSVGMatrix().translate(p.x, p.y).scale(z).translate(-p.x, -p.y);\n"
    "\t\tsetCTM(g, g.getCTM().multiply(k));\n"
    "\t\tif (typeof(stateTf) == \"undefined\")\n"
    "\t\t\tstateTf = g.getCTM().inverse();\n"
    "\t\tstateTf = stateTf.multiply(k.inverse());\n"
    "\t}\n"
    "\n"
    "\t\t<!-- Handle mouse move event-->\n"
    "\n"
    "\tfunction handleMouseMove(evt) {\n"
    "\t\tif (evt.preventDefault)\n"
    "\t\t\tevt.preventDefault();\n"
    "\t\tevt.returnValue = false;\n"
    "\t\tvar svgDoc = evt.target.ownerDocument;\n"
    "\t\tvar g = getRoot(svgDoc);\n"
    "\t\tif (state == 'pan' && enablePan) {\n"
    "\t\t\tvar p = getEventPoint(evt).matrixTransform(stateTf);\n"
    "\t\t\tsetCTM(g, stateTf.inverse().translate(p.x - stateOrigin.x, p.y - stateOrigin.y));\n"
    "\t\t} else if (state == 'drag' && enableDrag) {\n"
    "\t\t\tvar p = getEventPoint(evt).matrixTransform(g.getCTM().inverse());\n"
    "\t\t\tsetCTM(stateTarget, root.createSVGMatrix().translate(p.x - stateOrigin.x, p.y - stateOrigin.y)"
    ".multiply(g.getCTM().inverse()).multiply(stateTarget.getCTM()));\n"
    "\t\t\tstateOrigin = p;\n"
    "\t\t}\n"
    "\t}\n"
    "\n"
    "\t\t<!-- Handle click event-->\n"
    "\n"
    "\tfunction handleMouseDown(evt) {\n"
    "\t\tif (evt.preventDefault)\n"
    "\t\t\tevt.preventDefault();\n"
    "\t\tevt.returnValue = false;\n"
    "\t\tvar svgDoc = evt.target.ownerDocument;\n"
    "\t\tvar g = getRoot(svgDoc);\n"
    "\t\tif (evt.target.tagName == \"svg\" || !enableDrag) {\n"
    "\t\t\tstate = 'pan';\n"
    "\t\t\tstateTf = g.getCTM().inverse();\n"
    "\t\t\tstateOrigin = getEventPoint(evt).matrixTransform(stateTf);\n"
    "\t\t} else {\n"
    "\t\t\tstate = 'drag';\n"
    "\t\t\tstateTarget = evt.target;\n"
    "\t\t\tstateTf = g.getCTM().inverse();\n"
    "\t\t\tstateOrigin = getEventPoint(evt).matrixTransform(stateTf);\n"
    "\t\t}\n"
    "\t}\n"
    "\n"
    "\t\t<!-- Handle mouse button release event-->\n"
    "\n"
    "\tfunction handleMouseUp(evt) {\n"
    "\t\tif (evt.preventDefault)\n"
    "\t\t\tevt.preventDefault();\n"
    "\t\tevt.returnValue = false;\n"
    "\t\tif (state == 'pan' || state == 'drag')\n"
    "\t\t\tstate = '';\n"
    "\t}\n";

// The copy includes the terminator and is released with std::free. Running out of memory aborts,
// so callers need no null check, but s itself must not be null.
char* dup_text(const char* s)
{
    const size_t n = std::strlen(s);
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (p == nullptr)
        std::abort();
    std::memcpy(p, s, n + 1);
    return p;
}

// Does not create the device: SvgDeviceGet must have run before any drawing slot is called.
SvgDevice* S() { return the_device; }

// Device units to SVG user units, relative to the page origin: with originX 100 and scale 10, x =
// 250 gives 15. Subtracting as integers first keeps precision when coordinates are large.
float X(const SvgDevice* s, int32_t x) { return static_cast<float>(x - s->originX) / s->scale; }
// The axis is not flipped: y grows downwards in the device as it does in SVG.
float Y(const SvgDevice* s, int32_t y) { return static_cast<float>(y - s->originY) / s->scale; }

// Besides limiting to 16 bits, this turns the -1 that reset_caches stores into 0, so an unset
// colour counts as black.
int32_t clamp16(int32_t v) { return v < 0 ? 0 : (v > 65535 ? 65535 : v); }

// Mode 'M' ignores the components and writes black, 'I' writes the complement, and other modes
// write the colour as it is. Red 65535,0,0 gives 100%,0%,0%, and under 'I' 0%,100%,100%. Clamping
// before the inversion keeps each percentage within 0 to 100.
void put_color(const SvgDevice* s, int32_t r, int32_t g, int32_t b)
{
    if (s->colorMode == 'M') {
        std::fputs("rgb(0,0,0)", s->file);
        return;
    }
    double fr = clamp16(r) / 65535.0, fg = clamp16(g) / 65535.0, fb = clamp16(b) / 65535.0;
    if (s->colorMode == 'I') {
        fr = 1 - fr;
        fg = 1 - fg;
        fb = 1 - fb;
    }
    std::fprintf(s->file, "rgb(%.2f%%,%.2f%%,%.2f%%)", fr * 100, fg * 100, fb * 100);
}

void put_current(const SvgDevice* s) { put_color(s, s->curRed, s->curGreen, s->curBlue); }

// Components are stored unclamped; put_color limits them when they are written.
void set_current(SvgDevice* s, const FsmColor* c)
{
    s->curRed = c->red;
    s->curGreen = c->green;
    s->curBlue = c->blue;
}

// The lengths are in SVG user units and do not scale with the line width. Codes without a case, 0
// among them, give a solid line.
const char* dash_text(int dash)
{
    switch (dash) {
    case 1: return "7,3";
    case 2: return "7,2,1,2";
    case 4: return "3,3";
    default: return "none";
    }
}

// Finishes a style attribute the caller has opened and also closes the element, so nothing more
// can be added to that element afterwards.
void put_stroke_tail(const SvgDevice* s)
{
    std::fputs(";stroke:", s->file);
    put_current(s);
    std::fprintf(s->file, ";stroke-dasharray:%s", dash_text(s->dashType));
    // The -1 left by reset_caches counts as 0 here; a width of 15 at scale 10 becomes 1.50.
    double w = (s->lastWidth > 0 ? s->lastWidth : 0) / static_cast<double>(s->scale);
    // SVG does not paint a stroke of width zero, so a thin visible line takes its place.
    if (w == 0)
        w = 0.2;
    std::fprintf(s->file, ";stroke-width:%.2f\"/>\n", w);
}

// The explicit fill:none matters because SVG fills shapes with black by default, open paths
// included.
void stroked(const SvgDevice* s)
{
    std::fputs(" style=\"fill:none", s->file);
    put_stroke_tail(s);
}

// Fill and outline share the current colour, so the painted shape extends beyond its geometry by
// half the line width.
void filled(const SvgDevice* s)
{
    std::fputs(" style=\"fill:", s->file);
    put_current(s);
    put_stroke_tail(s);
}

// Without an outline the shape keeps its exact size and ignores the current line width and dash.
// Like put_stroke_tail, it closes the element.
void color_filled(const SvgDevice* s)
{
    std::fputs(" style=\"fill:", s->file);
    put_current(s);
    std::fputs(";stroke:none;stroke-dasharray:none;stroke-width:none\"/>\n", s->file);
}

// Runs body with c as the current colour and then puts the previous one back, so a coloured shape
// does not disturb the style set for later lines and text.
template <typename Body>
void with_color(SvgDevice* s, const FsmColor* c, Body body)
{
    // An unset -1 comes back as 0 after the restore; put_color writes the same text for both.
    const int32_t r = clamp16(s->curRed), g = clamp16(s->curGreen), b = clamp16(s->curBlue);
    set_current(s, c);
    body();
    s->curRed = r;
    s->curGreen = g;
    s->curBlue = b;
}

// Puts the pen state back to "not set". It runs on creation, on SvgOpen and at the end of each
// page start, so line and text styles must be set again after a page begins.
void reset_caches(SvgDevice* s)
{
    s->curRed = s->curGreen = s->curBlue = -1;
    s->lastWidth = -1;
    s->dashType = 0;
    s->textSize = -1.0f;
}

// Sets the page origin that X and Y subtract, then writes the root element, title, group and
// background. It needs the file, title, page size and margin from SvgOpen.
void svg_begin_page(DrawDevice*, int32_t x0, int32_t y0, int rotate)
{
    SvgDevice* s = S();
    // Moving the origin left by the page height makes each x come out that much larger: a height
    // of 800 moves it by 8000 device units, or 800 user units at scale 10.
    if (rotate)
        x0 -= FsmRoundAway(10.0 * s->pageHeight);
    s->originX = x0;
    s->originY = y0;
    s->rotated = rotate ? 1 : 0;
    s->pageCount++;
    // The frame lies one unit outside the margin on each side, so strokes on the edge of the
    // printable area are not cut off.
    const float dm = s->margin - 1;
    // A rotated page swaps its sides: the horizontal extent is then the page height.
    const float side1 = rotate ? s->pageHeight : s->pageWidth;
    const float side2 = rotate ? s->pageWidth : s->pageHeight;
    // Corners are rounded to whole device units. With margin 31 and page width 600, dm is 30, left
    // is 300 from the origin and right is 300 + 5400 = 5700.
    const int32_t left = x0 + FsmRoundAway(10.0 * dm);
    const int32_t top = y0 + FsmRoundAway(10.0 * dm);
    const int32_t right = left + FsmRoundAway(10.0 * (side1 - 2 * dm));
    const int32_t bottom = top + FsmRoundAway(10.0 * (side2 - 2 * dm));
    // One more device unit is taken off at the left and top only: with those numbers x1 is 29.9
    // and x2 is 570.
    const double x1 = static_cast<float>(left - s->originX - 1) / 10.0f;
    const double y1 = static_cast<float>(top - s->originY - 1) / 10.0f;
    const double x2 = static_cast<float>(right - s->originX) / 10.0f;
    const double y2 = static_cast<float>(bottom - s->originY) / 10.0f;
    FILE* f = s->file;
    // The script form has neither a fixed size nor a clip path, since panning and zooming move the
    // whole group.
    if (s->scriptEmbed) {
        std::fputs("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" >\n", f);
        std::fputs("\t<title> ", f);
        // The title is caller text and may hold & or <, which would break the XML if written raw.
        SvgAppendEscaped(f, s->title, static_cast<int>(std::strlen(s->title)));
        std::fputs(" </title>\n", f);
        std::fputs("\t<!-- This code enables pan/zoom functionality-->\n\n", f);
        std::fputs("\t<script><![CDATA[\n", f);
        std::fputs(svg_script, f);
        std::fputs("\t]]></script>\n\n", f);
        // The id must stay the one getRoot in svg_script searches for.
        std::fputs("\t<g  id=\"viewport\" style=\"stroke-linecap:butt;stroke-linejoin:miter\">\n", f);
    } else {
        // The size is the frame plus a margin on both sides: with margin 31 and page width 600 the
        // width is 540.1 + 62 = 602.10.
        std::fprintf(
            f, "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"%.2f\" height=\"%.2f\">\n",
            std::fabs(x1 - x2) + 2 * s->margin, std::fabs(y1 - y2) + 2 * s->margin);
        std::fputs("\t<title> ", f);
        SvgAppendEscaped(f, s->title, static_cast<int>(std::strlen(s->title)));
        std::fputs(" </title>\n", f);
        std::fputs("\t<defs>\n", f);
        std::fputs(
            "\t\t<!--Clipping simply refers to cutting off the edges of an image that doesn't fit inside a "
            "given area.-->\n",
            f);
        // The group written below refers to this id, so both must change together.
        std::fputs("\t\t<clipPath id=\"clipPath1\">\n", f);
        std::fprintf(f, "\t\t\t<path d=\"M %.2f,%.2f %.2f,%.2f %.2f,%.2f %.2f,%.2f z\"/>\n", x1, y1, x1, y2,
                     x2, y2, x2, y1);
        std::fputs("\t\t</clipPath>\n", f);
        std::fputs("\t</defs>\n", f);
        std::fputs(
            "\t<g  clip-path=\"url(#clipPath1)\" style=\"stroke-linecap:butt;stroke-linejoin:miter\">\n", f);
    }
    // The background covers the same corners as the clip path. The element stays open because its
    // fill depends on the colour mode.
    std::fprintf(f, "\t\t<path d=\"M %.2f,%.2f %.2f,%.2f %.2f,%.2f %.2f,%.2f z\"", x1, y1, x1, y2, x2, y2, x2,
                 y1);
    if (s->colorMode == 'M') {
        std::fputs(" fill=\"none\"", f);
    } else {
        FsmColor bg;
        // The two background words hold the bytes of an FsmColor, which must therefore be no
        // larger than those 8 bytes.
        std::memcpy(&bg, s->background, sizeof bg);
        // Going through the current colour makes the background follow the colour mode, so 'I'
        // inverts it too.
        set_current(s, &bg);
        std::fputs(" fill=\"", f);
        put_current(s);
        std::fputs("\"", f);
    }
    std::fputs("/>\n", f);
    // Must follow the background, which has just overwritten the current colour.
    reset_caches(s);
    // Zero marks the group as open; SvgEndPage writes the closing tag only in this state.
    s->pageLabel = 0;
}

// Nothing is written here: the values show up in the next shape's style. The width is in device
// units.
void svg_set_line_style(DrawDevice*, int32_t width, const FsmColor* color, int dash)
{
    SvgDevice* s = S();
    s->lastWidth = width;
    s->dashType = dash;
    // The current colour is shared with the text style, so whichever of the two setters ran last
    // decides it. Mode 'M' can skip it because put_color ignores the components.
    if (s->colorMode != 'M')
        set_current(s, color);
}

// Changes size and colour only; line width and dash stay as svg_set_line_style left them.
void svg_set_text_style(DrawDevice*, float size, const FsmColor* color)
{
    SvgDevice* s = S();
    s->textSize = size;
    if (s->colorMode != 'M')
        set_current(s, color);
}

void svg_line(DrawDevice*, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    SvgDevice* s = S();
    std::fprintf(s->file, "\t\t<line x1=\"%.2f\" y1=\"%.2f\" x2=\"%.2f\" y2=\"%.2f\"", X(s, x1), Y(s, y1),
                 X(s, x2), Y(s, y2));
    stroked(s);
}

// Fewer than two points draw nothing. Coordinate pairs after the first need no command letter,
// since an SVG path reads pairs following M as line segments.
void svg_polyline(DrawDevice*, int n, const int32_t* xs, const int32_t* ys)
{
    SvgDevice* s = S();
    if (n < 2)
        return;
    std::fprintf(s->file, "\t\t<path d=\"M %.2f,%.2f", X(s, xs[0]), Y(s, ys[0]));
    for (int i = 1; i < n; ++i)
        std::fprintf(s->file, " %.2f,%.2f", X(s, xs[i]), Y(s, ys[i]));
    std::fputs("\"", s->file);
    stroked(s);
}

// Draws a square of side 3g centred on the point, where g is the size in user units. Below 0.5, g
// is enlarged by half to keep small dots visible: size 4 at scale 10 gives g = 0.6 and a side of
// 1.8.
void svg_dot(DrawDevice*, int32_t x, int32_t y, int32_t size)
{
    SvgDevice* s = S();
    float g = static_cast<float>(size) / s->scale;
    if (g < 0.5f)
        g *= 1.5f;
    std::fprintf(s->file, "\t\t<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"",
                 static_cast<double>(X(s, x) - 1.5f * g), static_cast<double>(Y(s, y) - 1.5f * g),
                 static_cast<double>(3 * g), static_cast<double>(3 * g));
    filled(s);
}

// Leaves the element open; the caller must finish it with stroked, filled or color_filled. Halving
// as a float keeps odd diameters exact: 25 at scale 10 gives a radius of 1.25.
void circle_element(SvgDevice* s, int32_t x, int32_t y, int32_t diameter)
{
    std::fprintf(s->file, "\t\t<circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\"", X(s, x), Y(s, y),
                 static_cast<double>(static_cast<float>(diameter) / 2.0f / s->scale));
}

void svg_circle(DrawDevice*, int32_t x, int32_t y, int32_t diameter)
{
    circle_element(S(), x, y, diameter);
    stroked(S());
}

// Angles are in radians. The fixed sweep flag 0 draws towards decreasing angles, which matches a
// negative sweep. With centre 0,0, radius 10, start 0 and a sweep of minus a quarter turn, the arc
// runs from 10,0 to 0,-10.
void svg_arcus(DrawDevice*, float cx, float cy, float diameter, float start, float sweep)
{
    SvgDevice* s = S();
    const double x = (cx - static_cast<float>(s->originX)) / s->scale;
    const double y = (cy - static_cast<float>(s->originY)) / s->scale;
    const double r = diameter / 2.0f / s->scale;
    // The large-arc flag picks the longer of the two possible arcs once the sweep reaches about
    // half a turn.
    std::fprintf(s->file, "\t\t<path d=\"M%.2f,%.2f A%.2f,%.2f,0,%d,0,%.2f,%.2f\"", x + r * std::cos(start),
                 y + r * std::sin(start), r, r, -sweep >= 3.14f ? 1 : 0, x + r * std::cos(start + sweep),
                 y + r * std::sin(start + sweep));
    stroked(s);
}

void svg_filled_circle(DrawDevice*, int32_t x, int32_t y, int32_t diameter)
{
    circle_element(S(), x, y, diameter);
    filled(S());
}

// The corners may come in any order: SVG wants the top left corner and sizes that are not
// negative, hence the minimum and the absolute difference. The element is left open for the caller
// to finish.
void rect_element(SvgDevice* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    const float ax = X(s, x1), bx = X(s, x2), ay = Y(s, y1), by = Y(s, y2);
    std::fprintf(s->file, "\t\t<rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\"",
                 static_cast<double>(ax < bx ? ax : bx), static_cast<double>(ay < by ? ay : by),
                 static_cast<double>(std::fabs(ax - bx)), static_cast<double>(std::fabs(ay - by)));
}

void svg_filled_rect(DrawDevice*, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    rect_element(S(), x1, y1, x2, y2);
    filled(S());
}

void triangle(SvgDevice* s, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    std::fprintf(s->file, "\t\t<path d=\"M %.2f,%.2f %.2f,%.2f %.2f,%.2f Z\"", X(s, x1), Y(s, y1), X(s, x2),
                 Y(s, y2), X(s, x3), Y(s, y3));
    filled(s);
}

void svg_arrow_head(DrawDevice*, int32_t bx, int32_t by, int32_t tx, int32_t ty)
{
    triangle(S(), bx + (ty - by) / 2, by + (tx - bx) / 2, tx, ty, bx - (ty - by) / 2, by - (tx - bx) / 2);
}

void svg_filled_triangle(DrawDevice*, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
{
    triangle(S(), x1, y1, x2, y2, x3, y3);
}

// Mode 'M' leaves the rectangle out, because put_color would turn any colour into solid black and
// hide what lies beneath.
void svg_color_rect(DrawDevice*, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const FsmColor* color)
{
    SvgDevice* s = S();
    if (s->colorMode == 'M')
        return;
    with_color(s, color, [&] {
        rect_element(s, x1, y1, x2, y2);
        color_filled(s);
    });
}

void svg_color_circle(DrawDevice*, int32_t x, int32_t y, int32_t diameter, const FsmColor* color)
{
    SvgDevice* s = S();
    if (s->colorMode == 'M')
        return;
    with_color(s, color, [&] {
        circle_element(s, x, y, diameter);
        color_filled(s);
    });
}

// SVG joins the last point of a polygon to the first, so the caller need not repeat it. As with
// the other coloured shapes, mode 'M' draws nothing.
void svg_color_polygon(DrawDevice*, int n, const int32_t* xs, const int32_t* ys, const FsmColor* color)
{
    SvgDevice* s = S();
    if (n < 2 || s->colorMode == 'M')
        return;
    with_color(s, color, [&] {
        std::fputs("\t\t<polygon points=\"", s->file);
        for (int i = 0; i < n; ++i)
            std::fprintf(s->file, " %.2f,%.2f", X(s, xs[i]), Y(s, ys[i]));
        std::fputs("\"", s->file);
        color_filled(s);
    });
}

// The anchor code combines a row (0-2, 3-5, 6 and up) with a column (start, middle, end). SVG
// places text by its baseline, so the row becomes a shift of the position and the column becomes
// text-anchor.
void svg_text(DrawDevice*, const char* text, int length, int32_t x, int32_t y, uint32_t flags)
{
    SvgDevice* s = S();
    const uint32_t anchor = flags & fsm_text_anchor_mask;
    const bool vertical = (flags & fsm_text_vertical) != 0;
    // v counts half text heights to move: with a size of 12, anchor 1 shifts by 12, anchor 4 by 6
    // and anchor 7 not at all.
    const int v = anchor <= 2 ? 2 : (anchor <= 5 ? 1 : 0);
    const float size = s->textSize / s->scale;
    const float m = static_cast<float>(v) * size * 0.5f;
    float px = X(s, x), py = Y(s, y);
    // After the turn by -90 degrees the text's own downward direction points to the right, so the
    // shift goes to x instead of y.
    if (vertical)
        px += m;
    else
        py += m;
    const double angle = vertical ? -90.0 : 0.0;
    // The rotation centre is the text position itself, so turning the text does not move its
    // anchor point.
    std::fprintf(
        s->file,
        "\t\t<text x=\"%.2f\" y=\"%.2f\" transform=\"rotate(%.2f,%.2f,%.2f)\" font-family=\"Helvetica\" "
        "font-size=\"%.2f\" fill=\"",
        static_cast<double>(px), static_cast<double>(py), angle, static_cast<double>(px),
        static_cast<double>(py), static_cast<double>(size));
    put_current(s);
    std::fputs("\"", s->file);
    const char* anchorText;
    // Codes 0 and 6 reach the default and start at the point, as 3 does.
    switch (anchor) {
    case 1:
    case 4:
    case 7: anchorText = " text-anchor=\"middle\" "; break;
    case 2:
    case 5:
    case 8: anchorText = " text-anchor=\"end\" "; break;
    case 3: anchorText = " text-anchor=\"start\""; break;
    default: anchorText = " text-anchor=\"start\" "; break;
    }
    std::fputs(anchorText, s->file);
    std::fputs(">", s->file);
    SvgAppendEscaped(s->file, text, length);
    std::fputs("</text>\n", s->file);
}

int32_t svg_text_width(DrawDevice*, const char* text, float size) { return FsmTextWidthEstimate(text, size); }

// Only the length and size enter the estimate; the characters themselves are not looked at.
void svg_text_box(DrawDevice*, float size, const char*, int length, uint32_t flags, int32_t* left,
                  int32_t* right, int32_t* top, int32_t* bottom)
{
    FsmTextBoxEstimate(size, length, flags, left, right, top, bottom);
}

// Length of the valid UTF-8 sequence at p (at most n bytes) and its code point; 0 when
// the byte starts no valid sequence.
int utf8_sequence(const unsigned char* p, int n, uint32_t* cp)
{
    const unsigned char c = p[0];
    int len;
    uint32_t v;
    uint32_t min;
    // The lead byte gives the length and the first bits. 80 to BF are continuation bytes, C0 and
    // C1 could only begin overlong forms, and F5 and above would pass 10FFFF, so none of them
    // starts a sequence.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2, v = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, v = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, v = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before any byte beyond it is read.
    if (len > n)
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC.
        v = (v << 6) | (p[i] & 0x3F);
    }
    // Rejects overlong forms, such as E0 80 80, whose value 0 is below 0x800, as well as
    // surrogates and values beyond the Unicode range.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return 0;
    *cp = v;
    return len;
}

}  // namespace

void SvgAppendEscaped(FILE* out, const char* text, int length)
{
    // Plain char may be signed; as unsigned bytes, values from 0x80 up do not compare as negative.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (int i = 0; i < length;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            switch (c) {
            case '"': std::fputs("&quot;", out); break;
            case '&': std::fputs("&amp;", out); break;
            case '\'': std::fputs("&apos;", out); break;
            case '<': std::fputs("&lt;", out); break;
            case '>': std::fputs("&gt;", out); break;
            case '\t':
            case '\n':
            // Written as references because an XML parser would turn a raw carriage return into a
            // line feed.
            case '\r': std::fprintf(out, "&#%d;", c); break;
            default:
                if (c >= 32 && c < 127)
                    std::fputc(c, out);
                else if (c == 127)
                    std::fputs("&#127;", out);
                // other control characters cannot be carried by XML: dropped
                break;
            }
            continue;
        }
        uint32_t cp;
        const int len = utf8_sequence(p + i, length - i, &cp);
        if (len == 0) {
            // The byte value serves as the code point: a lone E9 becomes &#233;. Moving on by one
            // byte lets decoding resume at the very next position.
            std::fprintf(out, "&#%u;", static_cast<unsigned>(c));
            ++i;
        } else {
            // XML does not allow these two code points even as references, so they are dropped,
            // yet their bytes are still skipped below.
            if (cp != 0xFFFE && cp != 0xFFFF)
                std::fprintf(out, "&#%u;", static_cast<unsigned>(cp));
            i += len;
        }
    }
}

// The zeroed memory matters: the strings and the file start as null, which lets the first SvgOpen
// and SvgDeviceDrop release them without special cases.
SvgDevice* SvgDeviceGet()
{
    if (the_device != nullptr)
        return the_device;
    SvgDevice* s = static_cast<SvgDevice*>(std::calloc(1, sizeof(SvgDevice)));
    DrawDevice* ops = static_cast<DrawDevice*>(std::calloc(1, sizeof(DrawDevice)));
    if (s == nullptr || ops == nullptr)
        std::abort();
    ops->beginPage = svg_begin_page;
    ops->setLineStyle = svg_set_line_style;
    ops->setTextStyle = svg_set_text_style;
    ops->line = svg_line;
    ops->polyline = svg_polyline;
    ops->dot = svg_dot;
    ops->circle = svg_circle;
    ops->arcus = svg_arcus;
    ops->filledCircle = svg_filled_circle;
    ops->filledRect = svg_filled_rect;
    ops->arrowHead = svg_arrow_head;
    ops->filledTriangle = svg_filled_triangle;
    ops->colorRect = svg_color_rect;
    ops->colorCircle = svg_color_circle;
    ops->colorPolygon = svg_color_polygon;
    ops->text = svg_text;
    ops->textWidth = svg_text_width;
    ops->textBox = svg_text_box;
    s->ops = ops;
    s->colorMode = 'C';
    // No group is open yet, so SvgEndPage writes nothing until a page begins.
    s->pageLabel = -1;
    s->scale = 10.0f;
    reset_caches(s);
    the_device = s;
    return s;
}

// Writes no closing tags, so a document to be kept needs SvgClose first. Pointers from earlier
// SvgDeviceGet calls become invalid, and the next such call makes a fresh device.
void SvgDeviceDrop()
{
    SvgDevice* s = the_device;
    if (s == nullptr)
        return;
    if (s->file != nullptr)
        std::fclose(s->file);
    std::free(s->fontName);
    std::free(s->title);
    std::free(s->fileName);
    std::free(s->ops);
    std::free(s);
    the_device = nullptr;
}

// Returns 1 when the file is open and its header comments are written, 0 when it cannot be opened.
// The old strings are freed before the new ones are copied, so the arguments must not be the
// device's own strings. On failure the new settings stay in place and the file is null.
int SvgOpen(SvgDevice* s, FsmTxtBuf* errorText, char colorMode, const char* fontName, const char* title,
            const char* fileName, uint32_t background0, uint32_t background1, float pageWidth,
            float pageHeight, const char* marginText, bool scriptEmbed)
{
    std::free(s->fontName);
    std::free(s->title);
    std::free(s->fileName);
    s->fontName = dup_text(fontName ? fontName : "Helvetica");
    s->title = dup_text(title ? title : "");
    s->fileName = dup_text(fileName ? fileName : "");
    s->colorMode = colorMode;
    s->background[0] = background0;
    s->background[1] = background1;
    s->pageWidth = pageWidth;
    s->pageHeight = pageHeight;
    // Only a leading number is read, and text without one gives a margin of 0; a null pointer
    // gives 28.8 points, or 0.4 inch.
    s->margin = marginText ? std::strtof(marginText, nullptr) : 28.8f;
    s->scriptEmbed = scriptEmbed ? 1 : 0;
    s->scale = 10.0f;
    reset_caches(s);
    s->pageCount = 0;
    s->pageLabel = -1;
    s->originX = s->originY = 0;
    s->rotated = 0;
    // A file left open by an earlier job is closed here, as the next line overwrites its handle.
    if (s->file != nullptr)
        std::fclose(s->file);
    s->file = std::fopen(s->fileName, "w");
    if (s->file == nullptr) {
        if (errorText)
            FsmTxtBufPrintf(errorText, 250, "Can't open file %.200s", s->fileName);
        return 0;
    }
    std::fputs("<!-- Creater                 : duzazeTK -->\n", s->file);
    std::fprintf(s->file, "<!-- DocumentNeededResources : font  %s -->\n\n", s->fontName);
    return 1;
}

// Results are in device units and ignore rotation: margin 30 on a 600 by 800 page gives x and y
// 300, width 5400 and height 7400.
void SvgPrintableArea(const SvgDevice* s, int32_t* x, int32_t* y, int32_t* width, int32_t* height)
{
    *x = FsmRoundAway(static_cast<double>(s->scale) * s->margin);
    *y = FsmRoundAway(static_cast<double>(s->scale) * s->margin);
    *width = FsmRoundAway((s->pageWidth - 2 * static_cast<double>(s->margin)) * s->scale);
    *height = FsmRoundAway((s->pageHeight - 2 * static_cast<double>(s->margin)) * s->scale);
}

// SvgEndPage closes the group only while the label is 0, so any other n makes it write nothing.
void SvgSetPageLabel(SvgDevice* s, int32_t n) { s->pageLabel = n; }

// The label goes to -1 afterwards, so a second call is harmless. The root element stays open for
// SvgClose.
void SvgEndPage(SvgDevice* s)
{
    if (s->pageLabel != 0 || s->file == nullptr)
        return;
    std::fputs("\t</g>\n", s->file);
    s->pageLabel = -1;
}

// Writes only the root's closing tag, so SvgEndPage has to come first. Returns 1 only if
// everything reached the file; a message goes to errorText, when given, in either case.
int SvgClose(SvgDevice* s, FsmTxtBuf* errorText)
{
    if (s->file == nullptr) {
        // Before the first SvgOpen the file name is still null, hence the empty fallback.
        if (errorText)
            FsmTxtBufPrintf(errorText, 256, "Error while writing to file %.200s",
                            s->fileName ? s->fileName : "");
        return 0;
    }
    std::fputs("</svg>\n", s->file);
    int result;
    // The drawing functions do not check their writes. ferror reports a failure from any of them,
    // and the flush brings out errors still held back by buffering.
    if (std::fflush(s->file) != 0 || std::ferror(s->file)) {
        if (errorText)
            FsmTxtBufPrintf(errorText, 256, "Error while writing to file %.200s", s->fileName);
        std::fclose(s->file);
        result = 0;
    } else if (std::fclose(s->file) == 0) {
        if (errorText)
            FsmTxtBufPrintf(errorText, 256, "Printing %d page(s) to file %.170s", s->pageCount, s->fileName);
        result = 1;
    } else {
        // Saved at once, because formatting the message may change errno.
        const int err = errno;
        if (errorText)
            FsmTxtBufPrintf(errorText, 256, "%.150s:%.50s", s->fileName, std::strerror(err));
        result = 0;
    }
    // The file has been closed on each path above; a stale handle would be closed again by SvgOpen
    // or SvgDeviceDrop.
    s->file = nullptr;
    return result;
}
