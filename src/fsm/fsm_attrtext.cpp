// Measuring the attribute texts a comp shows.
#include "fsm/fsm_attrtext.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fsm/fsm_device.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_marks.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_text.h"

namespace {

// Works out how far the texts shown with a comp enlarge its bounding box. CompTextBox takes values
// from the comp itself and passes them through AttrTextExtent, which picks up a size factor, while
// FeedTextBox takes them from the net on the comp's first pin. Both end in MeasureText, which adds
// one box per line to the given box, placed by the offsets and pitch from TextBlockMake. Sizes
// come from the widget's filter when it has the needed function, otherwise from the estimates.
int32_t round_half_away(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }

}  // namespace

int32_t FsmMeasureTextWidth(FsmHandle* widget, const char* text, float size)
{
    if (widget != nullptr && widget->filter != nullptr && widget->filter->textWidth != nullptr)
        return widget->filter->textWidth(widget->filter, text, size);
    return FsmTextWidthEstimate(text, size);
}

void FsmMeasureTextBox(FsmHandle* widget, float size, const char* text, int length, uint32_t flags,
                       int32_t* l, int32_t* r, int32_t* t, int32_t* b)
{
    if (widget != nullptr && widget->filter != nullptr && widget->filter->textBox != nullptr) {
        widget->filter->textBox(widget->filter, size, text, length, flags, l, r, t, b);
        return;
    }
    // The estimate gets only the length, so two texts of equal length measure the same here.
    FsmTextBoxEstimate(size, length, flags, l, r, t, b);
}

uint32_t SlotDeviceAnchor(uint16_t slotFlags)
{
    const uint32_t code = slotFlags & slot_AnchorMask;
    // Slot codes count from 1 and device anchors from 0, so code 5 becomes anchor 4. Code 0 must
    // not be decremented, because the unsigned value would wrap.
    uint32_t a = code <= 1 ? 0 : code - 1;
    if ((slotFlags & slot_Vertical) != 0)
        a |= fsm_text_vertical;
    return a;
}

TextBlock TextBlockMake(const char* text, uint32_t flags, float size, FsmHandle* widget)
{
    TextBlock tb{};
    tb.text = text;
    tb.flags = flags;
    // This pitch stands only for a single line (size 10 gives 12); a text with more lines gets a
    // measured one below.
    tb.pitch = round_half_away(size * 1.2);
    const char* nl = std::strchr(text, '\n');
    tb.firstEnd = nl != nullptr ? nl : text + std::strlen(text);
    int extra = 0;
    // A newline at the very end starts no line: "a\nb\n" has one extra line. MeasureText ends its
    // loop by the same rule, and the two must agree or the block shifts off its anchor.
    for (const char* p = text; *p != 0; ++p)
        if (*p == '\n' && p[1] != 0)
            ++extra;
    if (extra > 0) {
        int32_t l = 0, r = 0, t = 0, b = 0;
        FsmMeasureTextBox(widget, size, "X", 1, flags, &l, &r, &t, &b);
        const bool vertical = (flags & fsm_text_vertical) != 0;
        // Vertical text stacks its lines along x, so the width of the sample box is the pitch
        // there and its height otherwise.
        tb.pitch = vertical ? r - l : b - t;
        const uint32_t anchor = flags & fsm_text_anchor_mask;
        int32_t shift = 0;
        // Moves the first line back so that the whole block sits on the anchor. With three lines
        // and pitch 12, anchors 3 to 5 shift by -12 (half the extra height) and 6 to 8 by -24; the
        // others start at the anchor.
        if (anchor >= 3 && anchor <= 5)
            shift = -(extra * tb.pitch) / 2;
        else if (anchor >= 6 && anchor <= 8)
            shift = -(extra * tb.pitch);
        if (vertical)
            tb.dx = shift;
        else
            tb.dy = shift;
    }
    return tb;
}

void MeasureText(BBox* box, const AttrSlot* slot, bool shownAnyway, const char* text, double scale,
                 FsmHandle* widget, int limit)
{
    if ((slot->flags & slot_Flagged) != 0 && !shownAnyway)
        return;
    // Marks rows are measured by their own code, and only when the widget switches them on. This
    // comes before the empty-text test, so MarksExtent has to cope with whatever text arrives.
    if (std::strcmp(slot->name, "@marks") == 0) {
        if (widget != nullptr && widget->props.marksSwitch != 0)
            MarksExtent(box, slot, text, limit, scale, widget->props.markSize);
        return;
    }
    if (text == nullptr || *text == 0)
        return;
    const float size = static_cast<float>(slot->size * scale);
    const uint32_t flags = SlotDeviceAnchor(slot->flags);
    const TextBlock tb = TextBlockMake(text, flags, size, widget);
    const bool vertical = (flags & fsm_text_vertical) != 0;
    const char* line = text;
    for (int i = 0; line != nullptr; ++i) {
        const char* end = std::strchr(line, '\n');
        int len = static_cast<int>(end != nullptr ? end - line : std::strlen(line));
        // The limit counts bytes of each line, not of the whole text. A negative limit means none,
        // and 0 leaves every line empty.
        if (limit >= 0 && limit < len)
            len = limit;
        // Copies the line so that it ends in a zero byte; anything past 256 bytes is not measured.
        char buffer[257];
        const int n = len > 256 ? 256 : len;
        std::memcpy(buffer, line, n);
        buffer[n] = 0;
        int32_t l = 0, r = 0, t = 0, b = 0;
        FsmMeasureTextBox(widget, size, buffer, n, flags, &l, &r, &t, &b);
        // With y 100, dy -12 and pitch 12, three lines land at 88, 100 and 112.
        int32_t ax = slot->x + tb.dx, ay = slot->y + tb.dy;
        if (vertical)
            ax += i * tb.pitch;
        else
            ay += i * tb.pitch;
        const BBox lb{ax + l, ay + t, ax + r, ay + b};
        BboxAddBox(box, &lb);
        line = end != nullptr && end[1] != 0 ? end + 1 : nullptr;
    }
}

void AttrTextExtent(BBox* box, const AttrSlot* slot, const char* text, FsmHandle* widget, bool shownAnyway,
                    int limit)
{
    // Splits at the first '=', so later ones belong to the value. A text without '=' adds nothing.
    const char* eq = std::strchr(text, '=');
    if (eq == nullptr)
        return;
    double scale = 1;
    if (eq > text && eq[-1] == ')') {
        const char* open = std::strchr(text, '(');
        const char* comma = nullptr;
        for (const char* p = open != nullptr ? open : text; p < eq; ++p)
            if (*p == ',')
                comma = p;
        // The factor follows the last comma: "(red,blue,1.5)" gives 1.5. In "(red,blue)" atof
        // finds no number and returns 0, so the scale stays 1.
        if (comma != nullptr) {
            const double v = std::atof(comma + 1);
            if (v > 0)
                scale = v;
        }
    }
    MeasureText(box, slot, shownAnyway, eq + 1, scale, widget, limit);
}

void CompTextBox(Comp* comp, FsmHandle* widget, bool limited)
{
    if (widget == nullptr || comp->symbol == nullptr)
        return;
    const PropertyBlock& s = widget->props;
    const int limit = limited ? s.lineTextLimit : -1;
    for (int i = 0; i < ListCount(comp->symbol->attrSlots); ++i) {
        const auto* slot = static_cast<const AttrSlot*>(ListPtrs(comp->symbol->attrSlots)[i]);
        const char* value = nullptr;
        if (std::strcmp(slot->name, "@name") == 0) {
            if (s.showstatename == 0)
                continue;
            value = AttrListFind("@name", comp->attrs, nullptr);
            if (value == nullptr)
                value = comp->name;
        } else {
            if (s.showattribute == 0)
                continue;
            value = AttrListFind(slot->name, comp->attrs, nullptr);
            if (value == nullptr)
                continue;
        }
        char text[210];
        // Name and value are cut to 100 bytes each, which with '=' and the terminator needs 202 of
        // the 210 bytes.
        std::snprintf(text, sizeof text, "%.100s=%.100s", slot->name, value);
        // A limit of 0 means no limit here.
        AttrTextExtent(&comp->bbox, slot, text, widget, false, limit > 0 ? limit : -1);
    }
}

void FeedTextBox(Comp* comp, FsmHandle* widget, bool limited)
{
    if (widget == nullptr || comp->symbol == nullptr)
        return;
    const PropertyBlock& s = widget->props;
    if (s.showconnname == 0)
        return;
    const CompPin* pin = CompPinAt(comp, 0);
    const Net* net = pin != nullptr ? pin->net : nullptr;
    if (net == nullptr)
        return;
    for (int i = 0; i < ListCount(comp->symbol->attrSlots); ++i) {
        auto* slot = static_cast<AttrSlot*>(ListPtrs(comp->symbol->attrSlots)[i]);
        const char* value = AttrListFind(slot->name, net->attrs, nullptr);
        if (value == nullptr)
            continue;
        // Writes the size into the symbol's slot itself, so it stays there after this call.
        slot->size = s.attrfontsize;
        const int32_t bottom = comp->bbox.bottom;
        MeasureText(&comp->bbox, slot, false, value, 1, widget, limited ? s.connattrmax : -1);
        // Undoes small growth at the bottom: with size 10, a bottom moving from 50 to 54 goes back
        // to 50, while 55 stays.
        if (comp->bbox.bottom > bottom && comp->bbox.bottom - bottom < slot->size / 2)
            comp->bbox.bottom = bottom;
    }
}
