// The page frame: outer and inner rectangles, zone letters and digits with their
// ticks, and the title box with the date and the page label.
#include <algorithm>
#include <cstring>

#include "fsm/fsm_pagedraw.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_text.h"

namespace {

// Width of the text as the device measures it, or an estimate when the device has no textWidth
// hook. A null or empty text gives 0 before either is asked, so the title box can be sized without
// a title.
int32_t text_width(const DrawContext& dc, const char* text, float size)
{
    if (text == nullptr || *text == 0)
        return 0;
    if (dc.device->textWidth != nullptr)
        return dc.device->textWidth(dc.device, text, size);
    return FsmTextWidthEstimate(text, size);
}

// Draws four separate lines with the pen that is current on the device, so the line style must be
// set before the call.
void rect_lines(const DrawContext& dc, int32_t l, int32_t t, int32_t r, int32_t b)
{
    dc.device->line(dc.device, l, t, r, t);
    dc.device->line(dc.device, r, t, r, b);
    dc.device->line(dc.device, r, b, l, b);
    dc.device->line(dc.device, l, b, l, t);
}

// A label centred on (x, y) unless its box is outside the view clip.
void centred_text(const DrawContext& dc, const char* text, int32_t x, int32_t y, float size)
{
    // strlen needs a real string here. The callers pass an empty label instead of null and test
    // the title first.
    const int len = static_cast<int>(std::strlen(text));
    int32_t l = 0, r = 0, t = 0, b = 0;
    // The box comes back relative to the anchor point, which is why x and y are added in the clip
    // test. The same anchor code 4 goes to the box call and to the text call, so the box tested is
    // the one of the text drawn.
    if (dc.device->textBox != nullptr)
        dc.device->textBox(dc.device, size, text, len, 4, &l, &r, &t, &b);
    else
        FsmTextBoxEstimate(size, len, 4, &l, &r, &t, &b);
    // Only a box wholly past one side of the clip is dropped. A label that is partly visible is
    // written whole.
    if (ClipOutside(GetViewClip(), x + l, y + t, x + r, y + b))
        return;
    dc.device->text(dc.device, text, len, x, y, 4);
}

}  // namespace

void DrawPageFrame(const DrawContext& dc, const Page* page, uint16_t flags, const char* title,
                   const char* pageLabel)
{
    if (page == nullptr)
        return;
    const Painter* p = dc.painter;
    const PropertyBlock* s = dc.settings;
    // The text grows with the zoom: a frame text size of 10 gives 5 at zoom 0.5, which is below 7,
    // so the labels appear only when printing.
    const float size = static_cast<float>(s->frameTextSize * static_cast<double>(p->zoom));
    const bool labels = (flags & style_Print) != 0 || size >= 7;
    dc.device->setLineStyle(dc.device, 0, &s->frameColor, 0);
    dc.device->setTextStyle(dc.device, size, &s->frameColor);
    const BBox& f = page->frame;
    const int32_t band = page->format.band2;
    const int32_t L = ScaleToView(p, f.left), T = ScaleToView(p, f.top);
    const int32_t R = ScaleToView(p, f.right), B = ScaleToView(p, f.bottom);
    // The band is subtracted in model units and the result scaled once. The ticks below end on
    // these same values, so they meet the inner rectangle exactly.
    const int32_t il = ScaleToView(p, f.left + band), it = ScaleToView(p, f.top + band);
    const int32_t ir = ScaleToView(p, f.right - band), ib = ScaleToView(p, f.bottom - band);
    rect_lines(dc, L, T, R, B);
    rect_lines(dc, il, it, ir, ib);
    // Zones across: letters in the top and bottom bands, ticks at the zone ends.
    const int32_t dx = page->zoneStepX, dy = page->zoneStepY;
    // The step must be positive for x to advance. With a step of 0 the letters would pile up in
    // one place until the Z test stopped the loop.
    if (dx > 0) {
        // A zone is started only when more than half a step is left, and a smaller rest goes to
        // the last zone. With the inner right edge at 1000, a step of 300 and innerX 0, the limit
        // is 850: zones start at 0, 300 and 600, and ticks stand at 300 and 600 only.
        const int32_t limit = f.right - band - dx / 2;
        char letter[2] = {'A', 0};
        for (int32_t x = page->innerX; x < limit && letter[0] <= 'Z'; x += dx, ++letter[0]) {
            const int32_t mid = ScaleToView(p, x + dx / 2);
            if (labels) {
                centred_text(dc, letter, mid, (T + it) / 2, size);
                centred_text(dc, letter, mid, (ib + B) / 2, size);
            }
            if (x + dx < limit) {
                const int32_t xe = ScaleToView(p, x + dx);
                dc.device->line(dc.device, xe, T, xe, it);
                dc.device->line(dc.device, xe, ib, xe, B);
            }
        }
    }
    if (dy > 0) {
        const int32_t limit = f.bottom - band - dy / 2;
        // Room for two digits and the terminator, which is why the loop stops before n reaches
        // 100. Numbering starts at 0, and n = 12 is written as '1', '2'.
        char digit[3] = {'0', 0, 0};
        int n = 0;
        for (int32_t y = page->innerY; y < limit && n < 100; y += dy, ++n) {
            if (n < 10)
                digit[0] = static_cast<char>('0' + n), digit[1] = 0;
            else
                digit[0] = static_cast<char>('0' + n / 10), digit[1] = static_cast<char>('0' + n % 10);
            const int32_t mid = ScaleToView(p, y + dy / 2);
            if (labels) {
                centred_text(dc, digit, (L + il) / 2, mid, size);
                centred_text(dc, digit, (ir + R) / 2, mid, size);
            }
            if (y + dy < limit) {
                const int32_t ye = ScaleToView(p, y + dy);
                dc.device->line(dc.device, L, ye, il, ye);
                dc.device->line(dc.device, ir, ye, R, ye);
            }
        }
    }
    // Title box in the lower right inner corner: title above, date and page label below.
    const int32_t t1 = ScaleToView(p, page->format.title1), t2 = ScaleToView(p, page->format.title2);
    const int32_t t3 = ScaleToView(p, page->format.title3);
    const float big = size * 1.5f;
    const char* label = pageLabel != nullptr ? pageLabel : "";
    // The lower row is split into two equal cells, so the label's cell counts twice. A title of
    // 200 with t1 = 30 needs 260, a label of 50 with t2 = 20 needs 2 * 90 = 180, and with t3 = 220
    // the box becomes 260 wide.
    int32_t width =
        std::max({text_width(dc, title, big) + 2 * t1, 2 * (text_width(dc, label, size) + 2 * t2), t3});
    bool withDate = true;
    // A box wider than the inner frame is halved and loses its date cell. If it still does not fit
    // there is no title box, but the frame and zones are already drawn.
    if (ir - width < il) {
        width /= 2;
        withDate = false;
        if (ir - width < il)
            return;
    }
    const int32_t bl = ir - width, bt = ib - t2 - t1;
    if (ClipOutside(GetViewClip(), bl, bt, ir, ib))
        return;
    rect_lines(dc, bl, bt, ir, ib);
    dc.device->line(dc.device, bl, ib - t2, ir, ib - t2);
    const int32_t lowerY = ib - t2 / 2;
    if (withDate) {
        const int32_t mid = (bl + ir) / 2;
        dc.device->line(dc.device, mid, ib - t2, mid, ib);
        if (labels) {
            centred_text(dc, FsmDateText(), (bl + mid) / 2, lowerY, size);
            centred_text(dc, label, (mid + ir) / 2, lowerY, size);
        }
    } else if (labels) {
        centred_text(dc, label, (bl + ir) / 2, lowerY, size);
    }
    // The title comes last because it changes the device's text style and nothing sets it back to
    // the small size.
    if (labels && title != nullptr && *title != 0) {
        dc.device->setTextStyle(dc.device, big, &s->frameColor);
        centred_text(dc, title, (bl + ir) / 2, bt + t1 / 2, big);
    }
}
