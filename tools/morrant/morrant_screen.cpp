// Xlib and Tk calls behind the screen device. Tk reports no internal leading, so the
// leading is taken as the cell height (ascent + descent) less the pixel height asked
// for, never below 0; every use of the metrics goes through font_metrics below.
#include "morrant_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "fsm/fsm_screen.h"

namespace {

// Implements the drawing callbacks of a screen device with Xlib and Tk. MorrantScreenNew ties an
// XScreen to the device as its context, and the callbacks get their window, graphics context and
// caches from it. Drawing takes effect only between MorrantScreenAttach, which supplies the
// drawable, and MorrantScreenDetach; outside that span the drawing calls return early, while font
// calls still work. Fonts travel through the device as XFont pointers made by create_font and
// released by free_font. The colour and font caches last across attachments until
// MorrantScreenFree.
struct XFont {
    Tk_Font font;
    int pixelHeight;
};

struct XScreen {
    Tk_Window tkwin;
    Display* display;
    // Zero while detached; ready tests it before anything is drawn.
    Drawable drawable = 0;
    GC gc = nullptr;
    // Kept here rather than in the GC because fills change the GC's foreground; outlines put it
    // back before drawing.
    uint32_t penRgb = 0;
    // The pixel last set in gc, used to skip needless requests. Code that sets the foreground of
    // gc in another way must update this as well.
    unsigned long foreground = ~0ul;
    // Holds one Tk reference per distinct colour, given back in MorrantScreenFree.
    std::unordered_map<uint32_t, XColor*> colors;
    // One extra reference per pixel size used: the device keeps only two fonts, and a
    // Tk font whose last reference goes is closed and must be opened again next redraw.
    std::unordered_map<int, Tk_Font> keptFonts;
    ScreenDevice* device = nullptr;
};

XScreen* X(void* ctx) { return static_cast<XScreen*>(ctx); }

unsigned long pixel_of(XScreen* x, uint32_t rgb)
{
    auto it = x->colors.find(rgb);
    if (it != x->colors.end())
        return it->second->pixel;
    XColor want{};
    // Multiplying by 257 spreads 8 bits over the 16 that X uses: 0xff becomes 65535 and 0x80
    // becomes 0x8080.
    want.red = static_cast<unsigned short>(((rgb >> 16) & 0xff) * 257);
    want.green = static_cast<unsigned short>(((rgb >> 8) & 0xff) * 257);
    want.blue = static_cast<unsigned short>((rgb & 0xff) * 257);
    XColor* c = Tk_GetColorByValue(x->tkwin, &want);
    x->colors.emplace(rgb, c);
    return c != nullptr ? c->pixel : 0;
}

bool ready(XScreen* x) { return x->drawable != 0 && x->gc != nullptr; }

void foreground(XScreen* x, uint32_t rgb)
{
    const unsigned long p = pixel_of(x, rgb);
    if (p == x->foreground)
        return;
    XSetForeground(x->display, x->gc, p);
    x->foreground = p;
}

// X sends coordinates as 16-bit values. A bare cast would wrap 40000 to -25536, on the opposite
// side of the window; clamping gives 32767.
short s16(int32_t v) { return static_cast<short>(std::clamp<int32_t>(v, -32768, 32767)); }

// Expects n not to be negative, as it becomes the vector's size; the callers check n first.
std::vector<XPoint> points(int n, const int32_t* xs, const int32_t* ys)
{
    std::vector<XPoint> p(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        p[static_cast<size_t>(i)] = XPoint{s16(xs[i]), s16(ys[i])};
    return p;
}

// The colour is remembered even while detached, but width and dashes go straight into the GC, so
// set the pen after attaching. Width 0 is valid and gives X's thin line.
void set_pen(void* ctx, int32_t width, int style, uint32_t rgb, bool /*wide*/)
{
    XScreen* x = X(ctx);
    x->penRgb = rgb;
    if (!ready(x))
        return;
    XSetLineAttributes(x->display, x->gc, static_cast<unsigned>(std::max(width, 0)),
                       style == 0 ? LineSolid : LineOnOffDash, CapButt, JoinMiter);
    if (style == 1) {
        static const char dash[] = {6, 3};
        XSetDashes(x->display, x->gc, 0, dash, 2);
    } else if (style == 2) {
        // Lengths of on and off runs in turn: 6 drawn, 3 skipped, 1 drawn, 3 skipped, repeating
        // every 13 pixels. The count passed below must match the array.
        static const char dashdot[] = {6, 3, 1, 3};
        XSetDashes(x->display, x->gc, 0, dashdot, 4);
    }
}

void draw_lines(void* ctx, int n, const int32_t* xs, const int32_t* ys)
{
    XScreen* x = X(ctx);
    if (!ready(x) || n < 2)
        return;
    foreground(x, x->penRgb);
    std::vector<XPoint> p = points(n, xs, ys);
    XDrawLines(x->display, x->drawable, x->gc, p.data(), n, CoordModeOrigin);
}

void fill_rect(void* ctx, int32_t l, int32_t t, int32_t w, int32_t h, uint32_t rgb)
{
    XScreen* x = X(ctx);
    if (!ready(x) || w <= 0 || h <= 0)
        return;
    foreground(x, rgb);
    // Sizes are unsigned 16-bit in the X protocol, so 70000 would otherwise wrap to 4464.
    XFillRectangle(x->display, x->drawable, x->gc, s16(l), s16(t), static_cast<unsigned>(std::min(w, 65535)),
                   static_cast<unsigned>(std::min(h, 65535)));
}

void fill_polygon(void* ctx, int n, const int32_t* xs, const int32_t* ys, uint32_t rgb)
{
    XScreen* x = X(ctx);
    if (!ready(x) || n < 2)
        return;
    foreground(x, rgb);
    std::vector<XPoint> p = points(n, xs, ys);
    // Complex lets the outline be concave or cross itself; X closes the path if the last point
    // differs from the first.
    XFillPolygon(x->display, x->drawable, x->gc, p.data(), n, Complex, CoordModeOrigin);
}

void draw_ellipse(void* ctx, int32_t l, int32_t t, int32_t w, int32_t h)
{
    XScreen* x = X(ctx);
    if (!ready(x) || w <= 0 || h <= 0)
        return;
    foreground(x, x->penRgb);
    // X measures arcs in 64ths of a degree, so 360 * 64 is the full ellipse.
    XDrawArc(x->display, x->drawable, x->gc, s16(l), s16(t), static_cast<unsigned>(std::min(w, 65535)),
             static_cast<unsigned>(std::min(h, 65535)), 0, 360 * 64);
}

void fill_ellipse(void* ctx, int32_t l, int32_t t, int32_t w, int32_t h, uint32_t rgb)
{
    XScreen* x = X(ctx);
    if (!ready(x) || w <= 0 || h <= 0)
        return;
    foreground(x, rgb);
    XFillArc(x->display, x->drawable, x->gc, s16(l), s16(t), static_cast<unsigned>(std::min(w, 65535)),
             static_cast<unsigned>(std::min(h, 65535)), 0, 360 * 64);
}

// Returns an XFont even if neither font could be had; its font is then null and the other
// callbacks check for that. The angle is not used here, since draw_text receives it with each
// call.
void* create_font(void* ctx, int32_t pixelHeight, int /*escapement*/)
{
    XScreen* x = X(ctx);
    const int px = std::clamp(pixelHeight, 1, 2000);
    char spec[64];
    // The minus sign makes Tk read the size as pixels rather than points. The clamp keeps it from
    // becoming 0, which Tk takes as a default size.
    std::snprintf(spec, sizeof spec, "Arial -%d", px);
    Tk_Font f = Tk_GetFont(nullptr, x->tkwin, spec);
    if (f == nullptr)
        f = Tk_GetFont(nullptr, x->tkwin, "TkDefaultFont");
    else if (x->keptFonts.size() < 64 && x->keptFonts.count(px) == 0)
        x->keptFonts[px] = Tk_GetFont(nullptr, x->tkwin, spec);
    return new XFont{f, px};
}

void free_font(void* /*ctx*/, void* font)
{
    auto* f = static_cast<XFont*>(font);
    if (f == nullptr)
        return;
    if (f->font != nullptr)
        Tk_FreeFont(f->font);
    delete f;
}

ScreenFontMetrics font_metrics(void* /*ctx*/, void* font)
{
    const auto* f = static_cast<const XFont*>(font);
    ScreenFontMetrics m{};
    if (f == nullptr || f->font == nullptr)
        return m;
    Tk_FontMetrics fm{};
    Tk_GetFontMetrics(f->font, &fm);
    m.height = fm.ascent + fm.descent;
    m.descent = fm.descent;
    // With ascent 15, descent 4 and 16 pixels asked for, the height is 19, the leading 3 and the
    // ascent less leading 12. The last three parts, 3 + 12 + 4, add up to the height again.
    m.internalLeading = std::max(0, m.height - f->pixelHeight);
    m.ascentLessLeading = std::max(0, fm.ascent - m.internalLeading);
    return m;
}

// The length counts bytes, as in Tk, not characters. Without a font the result is -1, which
// callers must tell apart from a width of 0.
int32_t text_width(void* /*ctx*/, void* font, const char* text, int length)
{
    const auto* f = static_cast<const XFont*>(font);
    if (f == nullptr || f->font == nullptr)
        return -1;
    return Tk_TextWidth(f->font, text, length);
}

// Text reading upwards: drawn level into a scratch pixmap, then every inked pixel is
// put at its place turned a quarter turn, the bottom of the cell through (px, py).
void draw_turned(XScreen* x, const XFont* f, const char* text, int length, int32_t px, int32_t py,
                 const Tk_FontMetrics& fm)
{
    const int w = Tk_TextWidth(f->font, text, length);
    const int h = fm.ascent + fm.descent;
    if (w <= 0 || h <= 0 || w > 4000 || h > 4000)
        return;
    const int depth = Tk_Depth(x->tkwin);
    const int screen = Tk_ScreenNumber(x->tkwin);
    // The two pixels only need to differ: they mark ink and background in the scratch pixmap and
    // never reach the screen.
    const unsigned long off = BlackPixel(x->display, screen), on = WhitePixel(x->display, screen);
    Pixmap pm = XCreatePixmap(x->display, x->drawable, static_cast<unsigned>(w), static_cast<unsigned>(h),
                              static_cast<unsigned>(depth));
    XGCValues v{};
    v.foreground = off;
    v.graphics_exposures = False;
    v.font = Tk_FontId(f->font);
    GC scratch = XCreateGC(x->display, pm, GCForeground | GCGraphicsExposures | GCFont, &v);
    // A new pixmap has undefined contents, so it must be cleared before the text is drawn or
    // leftovers would count as ink.
    XFillRectangle(x->display, pm, scratch, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h));
    XSetForeground(x->display, scratch, on);
    Tk_DrawChars(x->display, pm, scratch, f->font, text, length, 0, fm.ascent);
    XImage* img = XGetImage(x->display, pm, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                            AllPlanes, ZPixmap);
    if (img != nullptr) {
        std::vector<XPoint> dots;
        for (int v2 = 0; v2 < h; ++v2)
            for (int u = 0; u < w; ++u)
                if (XGetPixel(img, u, v2) != off)
                    dots.push_back(XPoint{s16(px - (h - v2)), s16(py - u)});
        if (!dots.empty())
            XDrawPoints(x->display, x->drawable, x->gc, dots.data(), static_cast<int>(dots.size()),
                        CoordModeOrigin);
        XDestroyImage(img);
    }
    XFreeGC(x->display, scratch);
    XFreePixmap(x->display, pm);
}

void draw_text(void* ctx, void* font, const char* text, int length, int32_t px, int32_t py, int escapement,
               uint32_t rgb)
{
    XScreen* x = X(ctx);
    const auto* f = static_cast<const XFont*>(font);
    if (!ready(x) || f == nullptr || f->font == nullptr)
        return;
    foreground(x, rgb);
    // Tk_DrawChars expects the GC to hold the font it is given, so it is set on each call.
    XSetFont(x->display, x->gc, Tk_FontId(f->font));
    Tk_FontMetrics fm{};
    Tk_GetFontMetrics(f->font, &fm);
    // From the bottom of the cell to the baseline: the descent, towards the letters' tops.
    const double a = escapement / 10.0 * 3.14159265358979323846 / 180.0;
    const double bx = px - fm.descent * std::sin(a);
    const double by = py - fm.descent * std::cos(a);
    // Only a quarter turn is drawn turned; whole extra turns are dropped, so 4500 counts as 900.
    if (escapement % 3600 != 900) {
        // Turned pages are printed, not shown: other angles are drawn level on screen.
        Tk_DrawChars(x->display, x->drawable, x->gc, f->font, text, length, static_cast<int>(bx),
                     static_cast<int>(by));
        return;
    }
    draw_turned(x, f, text, length, px, py, fm);
}

// The order must follow the members of ScreenBackend. fill_rect and fill_ellipse have the same
// signature, so swapping them would still compile.
const ScreenBackend x_backend{set_pen,     draw_lines, fill_rect,    fill_polygon, draw_ellipse, fill_ellipse,
                              create_font, free_font,  font_metrics, text_width,   draw_text};

}  // namespace

// No GC is made yet, because X needs a drawable for that; the first attach makes it. Release the
// device with MorrantScreenFree.
ScreenDevice* MorrantScreenNew(Tk_Window tkwin)
{
    auto* x = new XScreen{};
    x->tkwin = tkwin;
    x->display = Tk_Display(tkwin);
    x->device = ScreenDeviceNew(&x_backend, x);
    return x->device;
}

void MorrantScreenFree(ScreenDevice* device)
{
    if (device == nullptr)
        return;
    // The context is read before the device is freed and deleted only at the end, so callbacks
    // made while the device is being freed still find it.
    XScreen* x = X(device->ctx);
    ScreenDeviceFree(device);
    if (x->gc != nullptr)
        XFreeGC(x->display, x->gc);
    for (auto& [rgb, c] : x->colors)
        if (c != nullptr)
            Tk_FreeColor(c);
    for (auto& [px, f] : x->keptFonts)
        if (f != nullptr)
            Tk_FreeFont(f);
    delete x;
}

void MorrantScreenAttach(ScreenDevice* device, Drawable drawable)
{
    XScreen* x = X(device->ctx);
    // The GC is made for the first drawable and reused, so later drawables must share its screen
    // and depth, as X requires.
    if (x->gc == nullptr) {
        XGCValues v{};
        v.graphics_exposures = False;
        x->gc = XCreateGC(x->display, drawable, GCGraphicsExposures, &v);
        x->foreground = ~0ul;
    }
    // Set before ScreenAttach so that drawing callbacks made from there would find a target;
    // detaching goes in the reverse order.
    x->drawable = drawable;
    ScreenAttach(device);
}

void MorrantScreenDetach(ScreenDevice* device)
{
    ScreenDetach(device);
    X(device->ctx)->drawable = 0;
}
