// Attribute texts of states and connections on the device: measuring is done with the
// device the text goes to, so a label's frame fits the text in every output.
#include "fsm/fsm_attrdraw.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fsm/fsm_attrtext.h"
#include "fsm/fsm_core.h"
#include "fsm/fsm_marks.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_text.h"

namespace {

// Hiding "@name" hides the name and hiding "@cond" the condition: the label follows the
// bits hide_attr sets.
constexpr uint32_t label_NameHidden = net_NameHidden;
constexpr uint32_t label_CondHidden = net_CondHidden;
constexpr uint32_t label_CountHidden = net_CountHidden;
// The self-loop bit doubles as the centring bit: DrawLabel tests it, so the label of a self-loop
// is centred vertically on its point through centreVertically.
constexpr uint32_t net_LabelCentred = net_SelfLoop;
constexpr uint32_t comp_NoCount = comp_CountHidden;
constexpr uint8_t wpf_LabelAnchor = 0x10;

// Adds a half and cuts the fraction, which rounds to nearest for values from zero up: 2.6 gives 3
// and 2.4 gives 2. The callers pass small multiples of the zoom.
int32_t trunc_half(double v) { return static_cast<int32_t>(v + 0.5); }

// Asks the device for the box and falls back to an estimate when there is no device or it has no
// textBox hook, so measuring works without an output. The box comes back in the order left, right,
// top, bottom, not the order of a BBox.
void device_box(const DrawContext& dc, float size, const char* text, int length, uint32_t flags, int32_t* l,
                int32_t* r, int32_t* t, int32_t* b)
{
    if (dc.device != nullptr && dc.device->textBox != nullptr) {
        dc.device->textBox(dc.device, size, text, length, flags, l, r, t, b);
        return;
    }
    FsmTextBoxEstimate(size, length, flags, l, r, t, b);
}

// Offsets of the first line and the pitch of a multi-line text, measured on the device.
struct Block {
    // The offset lies along the direction in which lines advance: dx for vertical text, dy for
    // horizontal text. The other one stays zero.
    int32_t dx = 0, dy = 0, pitch = 0;
};

// Tells where the first line goes so that the whole block, not just its first line, sits on the
// anchor. measure and DrawTextLines both take their line positions from here and step by the
// pitch, so a change must suit both.
Block block_of(const DrawContext& dc, const char* text, uint32_t flags, float size)
{
    Block b;
    b.pitch = FsmRoundAway(size * 1.2);
    int extra = 0;
    // Counts the lines after the first. A newline at the very end adds none, which matches how
    // each_line walks the text; the two must agree or the shift no longer fits the lines drawn.
    for (const char* p = text; *p != 0; ++p)
        if (*p == '\n' && p[1] != 0)
            ++extra;
    if (extra == 0)
        return b;
    int32_t l = 0, r = 0, t = 0, bo = 0;
    // The pitch of a multi-line text is the extent of one letter on this device; the factor 1.2
    // above serves a single line only.
    device_box(dc, size, "X", 1, flags, &l, &r, &t, &bo);
    const bool vertical = (flags & fsm_text_vertical) != 0;
    b.pitch = vertical ? r - l : bo - t;
    const uint32_t anchor = flags & fsm_text_anchor_mask;
    int32_t shift = 0;
    // Anchors 3 to 5 move the block back by half of the extra lines and 6 to 8 by all of them;
    // others leave the first line on the point. With three lines and a pitch of 12 there are two
    // extra lines, so the shift is -12 or -24.
    if (anchor >= 3 && anchor <= 5)
        shift = -(extra * b.pitch) / 2;
    else if (anchor >= 6 && anchor <= 8)
        shift = -(extra * b.pitch);
    if (vertical)
        b.dx = shift;
    else
        b.dy = shift;
    return b;
}

// Walks the lines of a text (at most 256 characters each).
template <typename Fn>
void each_line(const char* text, Fn&& fn)
{
    const char* line = text;
    for (int i = 0; line != nullptr; ++i) {
        const char* end = std::strchr(line, '\n');
        const int len = static_cast<int>(end != nullptr ? end - line : std::strlen(line));
        char buffer[257];
        // A longer line is cut for the callback, but the walk goes on from the real newline, so
        // the rest of it does not turn up as a further line.
        const int n = len > 256 ? 256 : len;
        std::memcpy(buffer, line, static_cast<size_t>(n));
        buffer[n] = 0;
        fn(i, buffer, n);
        line = end != nullptr && end[1] != 0 ? end + 1 : nullptr;
    }
}

// The box of a text around its anchor point, in device units.
BBox measure(const DrawContext& dc, const char* text, uint32_t flags, float size)
{
    BBox box;
    BboxSetEmpty(&box);
    if (text == nullptr || *text == 0)
        return box;
    const Block b = block_of(dc, text, flags, size);
    const bool vertical = (flags & fsm_text_vertical) != 0;
    each_line(text, [&](int i, const char* line, int n) {
        int32_t l = 0, r = 0, t = 0, bo = 0;
        device_box(dc, size, line, n, flags, &l, &r, &t, &bo);
        int32_t ax = b.dx, ay = b.dy;
        if (vertical)
            ax += i * b.pitch;
        else
            ay += i * b.pitch;
        const BBox lb{ax + l, ay + t, ax + r, ay + bo};
        BboxAddBox(&box, &lb);
    });
    return box;
}

bool outside_clip(const BBox& b) { return ClipOutside(GetViewClip(), b.left, b.top, b.right, b.bottom); }

BBox moved(const BBox& b, int32_t x, int32_t y)
{
    return BBox{b.left + x, b.top + y, b.right + x, b.bottom + y};
}

void closed_box(const DrawContext& dc, const BBox& b)
{
    // The first corner is repeated as the fifth point so that the polyline closes.
    const int32_t xs[5] = {b.left, b.right, b.right, b.left, b.left};
    const int32_t ys[5] = {b.top, b.top, b.bottom, b.bottom, b.top};
    dc.device->polyline(dc.device, 5, xs, ys);
}

// Dashed rules of a framed label through the line before each separator line.
void separator_rules(const DrawContext& dc, const BBox& frame, const char* text)
{
    int lines = 1;
    for (const char* p = text; *p != 0; ++p)
        if (*p == '\n' && p[1] != 0)
            ++lines;
    if (lines < 2)
        return;
    const int32_t h = frame.bottom - frame.top;
    int k = 0;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\n') {
            ++k;
            continue;
        }
        // A marker counts only right after a newline. The test for the start of the text must come
        // before p[-1], which would otherwise read in front of the string.
        if ((*p != 0x14 && *p != 0x7f) || p == text || p[-1] != '\n')
            continue;
        const int32_t y = frame.top + (h / lines) * (k - 1) + (h / lines) / 2;
        dc.device->line(dc.device, frame.left, y, frame.right, y);
    }
}

// Null when no core has been entered; callers then skip the work that needs a module.
Module* drawing_module()
{
    FsmCore* core = FsmCoreEntered();
    return core != nullptr ? FsmCoreCurrent(core) : nullptr;
}

// The label record drawn last goes to the front of the module's list, so a pick finds
// the topmost label first.
void label_to_front(Net* net)
{
    Module* m = drawing_module();
    NetNode* node = net != nullptr ? net->node : nullptr;
    // A node already in front must be left alone: the relinking below would make it its own
    // successor and the list would never end.
    if (m == nullptr || node == nullptr || m->connectionNodes == node)
        return;
    // Only a connection of this module is on its list; its key says so without a walk
    // of the list, which would make drawing every label of a page quadratic.
    void* owner = nullptr;
    // The hash entry must be this very net, not just one with the same name; otherwise a node of
    // another list would be spliced into this module's list.
    if (net->name == nullptr || !StrHashLookup(&m->connections, net->name, &owner) || owner != net)
        return;
    if (node->prev != nullptr)
        node->prev->next = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    node->prev = nullptr;
    node->next = m->connectionNodes;
    if (m->connectionNodes != nullptr)
        m->connectionNodes->prev = node;
    m->connectionNodes = node;
}

// The low two bits of the shape flags choose one of four box colours, so the index stays within 0
// to 3.
FsmColor outline_color(const PropertyBlock* s, const Symbol* sym) { return s->boxcolor[sym->shapeFlags & 3]; }

// Holds the net by pointer but the point and style by copy, so the net must outlive the time
// between collecting and drawing.
struct LabelPiece {
    const Net* net;
    WirePoint point;
    DrawStyle style;
};
// Shared between CollectLabelPieces, which appends, and DrawConnectionLabels, which takes the
// whole list. Labels thus wait here until the connections have been collected.
std::vector<LabelPiece> label_pieces;

}  // namespace

// Reads "(colour,background,factor)" with an optional "+" in front; each part may be empty. For
// "(+,,1.5)" keepColor is set, both colours stay unset and the factor is 1.5. Text that does not
// start with "(" gives the defaults.
AttrArgs ParseAttrArgs(const char* args)
{
    AttrArgs a;
    if (args == nullptr || args[0] != '(')
        return a;
    char inner[65];
    int n = 0;
    // Stops at the closing bracket, the end of the text or 64 characters, which leaves room for
    // the terminator in the 65 byte buffer.
    for (const char* p = args + 1; *p != 0 && *p != ')' && n < 64; ++p)
        inner[n++] = *p;
    inner[n] = 0;
    char* p = inner;
    if (*p == '+') {
        a.keepColor = true;
        ++p;
    }
    char* parts[3] = {p, nullptr, nullptr};
    for (int i = 1; i < 3; ++i) {
        // Each search starts in the part found before it, so at most two commas split the text. A
        // missing comma leaves the later parts null.
        char* comma = std::strchr(parts[i - 1], ',');
        if (comma == nullptr)
            break;
        *comma = 0;
        parts[i] = comma + 1;
    }
    if (*parts[0] != 0)
        a.hasColor = FsmColorParse(&a.color, parts[0], nullptr);
    if (parts[1] != nullptr && *parts[1] != 0)
        a.hasBackground = FsmColorParse(&a.background, parts[1], nullptr);
    if (parts[2] != nullptr) {
        // atof gives 0 for text that is no number, so a bad, zero or negative factor leaves the
        // default in place.
        const double f = std::atof(parts[2]);
        if (f > 0)
            a.factor = f;
    }
    return a;
}

// Draws the lines at the positions block_of gives. With useAnchor the slot's anchor decides how
// the text lies on the point; without it the slot is not read and x is the left edge worked out by
// the caller. A non-zero shade darkens the resolved pen colour for the raised pass.
void DrawTextLines(const DrawContext& dc, int32_t x, int32_t y, const AttrSlot* slot, const DrawStyle& style,
                   float size, const FsmColor& color, const char* text, int shade, bool useAnchor)
{
    FsmColor c{};
    int width = 0;
    ResolvePen(dc.settings, style, color, 1, &c, &width);
    if (shade != 0)
        c = ShiftColor(c, -shade);
    dc.device->setTextStyle(dc.device, size, &c);
    uint32_t flags = 3;
    if (useAnchor)
        flags = SlotDeviceAnchor(slot->flags);
    const Block b = block_of(dc, text, flags, size);
    const bool vertical = (flags & fsm_text_vertical) != 0;
    int32_t dx = b.dx, dy = b.dy;
    each_line(text, [&](int, const char* line, int n) {
        // The separator byte is a mark for separator_rules, not a glyph, so it is dropped before
        // the text goes to the device.
        if (n > 0 && (line[0] == 0x14 || line[0] == 0x7f)) {
            ++line;
            --n;
        }
        dc.device->text(dc.device, line, n, x + dx, y + dy, flags);
        if (vertical)
            dx += b.pitch;
        else
            dy += b.pitch;
    });
}

// Works from cheap tests to drawing: switches, size, measured box and clip first, then background,
// frame and finally text or marks. The order matters, since the background goes under the frame
// and both go under the text, and the box and y are adjusted on the way for the steps after them.
void DrawAttributeText(const DrawContext& dc, const AttrTextRecord& rec)
{
    const PropertyBlock* s = dc.settings;
    const AttrSlot* slot = rec.slot;
    if (rec.text == nullptr || rec.text[0] == 0)
        return;
    if ((slot->flags & slot_Flagged) != 0 && s->flaggedAttrSwitch == 0)
        return;
    const bool marks = std::strcmp(slot->name, "@marks") == 0;
    DrawStyle style = rec.style;
    FsmColor color = rec.color;
    const FsmColor* background = rec.background;
    const AttrArgs args = ParseAttrArgs(rec.args);
    // The attribute's own arguments win over the colour and background the caller put in the
    // record.
    if (args.hasColor)
        color = args.color;
    if (args.keepColor)
        style.colorNo = 0;
    if (args.hasBackground)
        background = &args.background;
    const double zoom = dc.painter->zoom;
    const double sz = slot->size * args.factor;
    // On screen, text below the minimum size is left out; a print keeps it. The factor is already
    // included, so an enlarged attribute stays visible longer when zooming out.
    if ((style.flags & style_Print) == 0 && ScaleToView(dc.painter, static_cast<int32_t>(sz)) < rec.minSize)
        return;
    const float size = static_cast<float>(sz * zoom);
    // Also holds for prints, which skip the test above: a size of zero or less never reaches the
    // device.
    if (size < 0.001f)
        return;
    const uint32_t anchor = SlotDeviceAnchor(slot->flags);
    BBox box = measure(dc, rec.text, anchor, size);
    if (BboxIsEmpty(&box))
        return;
    int32_t x = 0, y = 0;
    // A state text is placed by both slot offsets. A connection label uses only the slot's x and
    // sits a fixed distance, scaled by the zoom, right of and above its point.
    if (rec.stateMode) {
        x = rec.x + ScaleToView(dc.painter, slot->x) - trunc_half(zoom * 4);
        y = rec.y + ScaleToView(dc.painter, slot->y);
    } else {
        x = rec.x + ScaleToView(dc.painter, slot->x) + trunc_half(zoom * 4);
        y = rec.y - trunc_half(zoom * 10);
    }
    if (outside_clip(moved(box, x, y)))
        return;
    if (!rec.stateMode && rec.centreVertically)
        y -= (box.bottom - box.top) / 2;
    // Grey style gets no background. The margin added here stays in the box, so the frame and the
    // left edge of the text below follow it.
    if (background != nullptr && (style.flags & style_Grey) == 0) {
        box.left -= 1;
        box.top -= 1;
        if ((slot->flags & slot_Vertical) != 0)
            box.bottom += 1;
        else
            box.right += 1;
        // A label that is not centred moves down by half its height. This changes y itself, so
        // background, frame and text move together.
        if (!marks && !rec.stateMode && !rec.centreVertically)
            y += (box.bottom - box.top) / 2;
        const BBox b = moved(box, x, y);
        dc.device->colorRect(dc.device, b.left, b.top, b.right, b.bottom, background);
    }
    if (s->showconnattrbg && !rec.stateMode) {
        const BBox t = moved(box, x, y);
        const BBox frame{t.left - 5, t.top, t.right, t.bottom + 5};
        dc.device->colorRect(dc.device, frame.left, frame.top, frame.right, frame.bottom,
                             &s->connattrbgcolor);
        // Stores the frame in the connection's node as its label area, in device coordinates. It
        // is written only while frames are shown; DrawConnectionLabels has emptied the area
        // beforehand.
        if (rec.net != nullptr && rec.net->node != nullptr) {
            NetNode* node = rec.net->node;
            node->x0 = frame.left, node->y0 = frame.top, node->x1 = frame.right, node->y1 = frame.bottom;
        }
        FsmColor pen{};
        int w = 1;
        ResolvePen(s, style, color, 1, &pen, &w);
        dc.device->setLineStyle(dc.device, LineWidth(dc.painter, w), &pen, 0);
        closed_box(dc, frame);
        if (std::strchr(rec.text, 0x14) != nullptr || std::strchr(rec.text, 0x7f) != nullptr) {
            dc.device->setLineStyle(dc.device, LineWidth(dc.painter, w), &pen, 1);
            separator_rules(dc, frame, rec.text);
        }
    }
    // A connection label is drawn from its left edge, so x moves from the anchor to the box: with
    // x 100 and box.left -20 the text starts at 80. State texts keep x, as the device applies
    // their anchor.
    if (!rec.stateMode)
        x += box.left;
    // The raised style draws only the shifted, darkened copy and returns; the normal text needs a
    // call without that flag. For marks the highlight nodes are removed from the copy.
    const bool raised = (style.flags & style_Raised) != 0;
    if (marks) {
        if (raised) {
            AttrTextRecord plain = rec;
            plain.nodes = nullptr;
            DrawMarksRow(dc, plain, x + 1, y + 1, 21845);
        } else {
            DrawMarksRow(dc, rec, x, y, 0);
        }
        return;
    }
    if (raised) {
        if (s->bevelattr)
            DrawTextLines(dc, x + 1, y + 1, slot, style, size, color, rec.text, 21845, rec.stateMode);
        return;
    }
    DrawTextLines(dc, x, y, slot, style, size, color, rec.text, 0, rec.stateMode);
}

// Walks the slots of the state's symbol, not its attributes, so an attribute without a slot is not
// drawn. The record is built anew for each slot, which keeps the colour and highlights of one from
// reaching the next.
void DrawStateAttributes(const DrawContext& dc, const Comp* comp, const DrawStyle& style,
                         const FsmColor* lineColor, const HighlightNode* nodes)
{
    const Symbol* sym = comp->symbol;
    if (sym == nullptr)
        return;
    const PropertyBlock* s = dc.settings;
    const int32_t ox = ScaleToView(dc.painter, comp->x), oy = ScaleToView(dc.painter, comp->y);
    std::string composed;
    for (int i = 0; i < ListCount(sym->attrSlots); ++i) {
        const auto* slot = static_cast<const AttrSlot*>(ListPtrs(sym->attrSlots)[i]);
        AttrTextRecord rec;
        rec.x = ox;
        rec.y = oy;
        rec.slot = slot;
        rec.style = style;
        rec.stateMode = true;
        rec.nodes = nodes;
        // A fixed slot shows its own name as the text and needs no attribute on the state.
        if ((slot->flags & slot_Fixed) != 0) {
            rec.text = slot->name;
            rec.color = lineColor != nullptr ? *lineColor : outline_color(s, sym);
            rec.minSize = 5;
            DrawAttributeText(dc, rec);
            continue;
        }
        const char* args = nullptr;
        const char* value = nullptr;
        if (std::strcmp(slot->name, "@name") == 0) {
            if (!s->showstatename)
                continue;
            rec.color = s->statecolor;
            // The "@name" attribute takes precedence over the state's own name. A visible,
            // non-empty count is added behind it, so "idle" with count 3 reads "idle / 3".
            value = AttrListFind("@name", comp->attrs, &args);
            if (value == nullptr)
                value = comp->name;
            if ((comp->flags & comp_NoCount) == 0) {
                const char* count = AttrListFind("@count", comp->attrs, nullptr);
                if (count != nullptr && *count != 0) {
                    // composed is declared outside the loop because value and then rec.text point
                    // into it until DrawAttributeText returns.
                    composed = std::string(value != nullptr ? value : "") + " / " + count;
                    value = composed.c_str();
                }
            }
            rec.minSize = 3;
        } else if (std::strcmp(slot->name, "@marks") == 0) {
            if (s->marksSwitch == 0)
                continue;
            value = AttrListFind("@marks", comp->attrs, &args);
            rec.minSize = 5;
        } else {
            if (!s->showattribute)
                continue;
            value = AttrListFind(slot->name, comp->attrs, &args);
            if (value == nullptr)
                continue;
            rec.color = std::strcmp(slot->name, "@attr") == 0 ? s->attrcolor : outline_color(s, sym);
            rec.minSize = 5;
        }
        // A given line colour replaces the colour chosen for the slot, but a colour in the
        // attribute's arguments still wins later in DrawAttributeText.
        if (lineColor != nullptr)
            rec.color = *lineColor;
        // Highlights given to this attribute by name.
        ApplyNamedAttrNodes(&rec.style, nodes, slot->name, s);
        rec.text = value;
        rec.args = args;
        DrawAttributeText(dc, rec);
    }
}

void ComposeConnectionLabel(const char* name, const char* cond, const char* count, bool framed, char* out,
                            int size)
{
    const bool hasName = name != nullptr && *name != 0;
    const bool hasCond = cond != nullptr && *cond != 0;
    const bool hasCount = count != nullptr && *count != 0;
    std::string t;
    if (hasName)
        t = std::string(name) + (hasCond || hasCount ? "\n" : "");
    if (hasCond && hasCount) {
        if (framed && hasName)
            t += "\n\x14";
        t += std::string(cond) + "\n";
        if (framed)
            t += "\n\x7f";
        // The count text must stay a separate literal from the marker: joined to \x7f, the C of
        // "Count" would be read as one more hex digit.
        t += std::string("Count :") + count;
    } else if (hasCount) {
        if (framed && hasName)
            t += "\n\x7f";
        t += std::string("Count :") + count;
    } else if (hasCond) {
        if (framed && hasName)
            t += "\n\x14";
        t += cond;
    }
    // A text that does not fit is cut to size - 1 characters and still terminated.
    std::snprintf(out, static_cast<size_t>(size), "%s", t.c_str());
}

// Queues at most two anchor points of the connection that lie in the window. Nothing is drawn
// here; DrawConnectionLabels does that later.
void CollectLabelPieces(const DrawContext& dc, const Net* net, const DrawStyle& style, const PathIndex* path)
{
    if (net->wires == nullptr)
        return;
    const ClipRect w = GetWindowRect();
    // The window is converted to the coordinates of the wire points once, so the points can be
    // compared without scaling each of them.
    const int32_t x0 = ViewScaleX(dc.painter, w.x0), x1 = ViewScaleX(dc.painter, w.x1);
    const int32_t y0 = ViewScaleY(dc.painter, w.y0), y1 = ViewScaleY(dc.painter, w.y1);
    // The index lists the anchors in wire order, so only those points are looked at.
    const bool indexed = PathIndexFits(path, net->wires);
    int anchors = 0;
    const int32_t* anchorAt = indexed ? PathIndexLabelAnchors(path, &anchors) : nullptr;
    const int count = indexed ? anchors : net->wires->count;
    int taken = 0;
    for (int k = 0; k < count && taken < 2; ++k) {
        const int i = indexed ? anchorAt[k] : k;
        const WirePoint& p = net->wires->points[i];
        if ((p.flags & wpf_LabelAnchor) == 0)
            continue;
        if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1)
            continue;
        label_pieces.push_back({net, p, style});
        ++taken;
    }
}

int LabelPieceCount() { return static_cast<int>(label_pieces.size()); }

void DrawConnectionLabels(const DrawContext& dc, const DrawStyle& style)
{
    std::vector<LabelPiece> pieces;
    // The swap empties the shared list before any return, so a shaded pass discards its pieces and
    // no net pointer stays behind for the next drawing.
    pieces.swap(label_pieces);
    if (style.shade != 0 || pieces.empty())
        return;
    const PropertyBlock* s = dc.settings;
    // The label slot is the "@name" slot of the feedthrough symbol, centred.
    AttrSlot slot{"@name", 0, 0, s->connfontsize, 5};
    if (Module* m = drawing_module()) {
        if (const Symbol* feed = FeedSymbol(&m->symbols, nullptr)) {
            for (int i = 0; i < ListCount(feed->attrSlots); ++i) {
                const auto* a = static_cast<const AttrSlot*>(ListPtrs(feed->attrSlots)[i]);
                // The slot name may carry a "(" or "=" part, so only the text in front of it is
                // compared, and its length must be exactly 5.
                const size_t n = std::strcspn(a->name, "(=");
                if (n == 5 && std::strncmp(a->name, "@name", 5) == 0) {
                    slot = *a;
                    break;
                }
            }
        }
    }
    // Anchor 5 is forced even on a slot copied from the symbol; size, offsets and the other flags
    // are kept.
    slot.flags = static_cast<uint16_t>((slot.flags & ~slot_AnchorMask) | 5);
    for (const LabelPiece& p : pieces) {
        Net* net = const_cast<Net*>(p.net);
        DrawStyle st = style;
        // Colour number, extra width and the raised and select bits come from the collected piece;
        // the rest of the style is the one passed in.
        st.colorNo = p.style.colorNo;
        st.extraWidth = p.style.extraWidth;
        st.flags = static_cast<uint16_t>(st.flags | (p.style.flags & (style_Raised | style_Select9)));
        FsmColor color = s->conncolor;
        if (st.flags & style_ConnColor)
            ColorAttr(net->attrs, "@color", &color);
        // Bottom above top marks the label area as empty, so an area from an earlier drawing does
        // not survive when this label gets no frame.
        if (net->node != nullptr)
            net->node->x0 = 0, net->node->y0 = 1, net->node->x1 = 0, net->node->y1 = -1;
        // Hidden parts become empty strings and missing ones are null; ComposeConnectionLabel
        // treats both as absent.
        const char* name =
            (net->flags & label_NameHidden) != 0 ? "" : AttrListFind("@name", net->attrs, nullptr);
        const char* count =
            (net->flags & label_CountHidden) != 0 ? "" : AttrListFind("@count", net->attrs, nullptr);
        const char* cond =
            (net->flags & label_CondHidden) != 0 ? "" : AttrListFind("@cond", net->attrs, nullptr);
        char text[1024];
        ComposeConnectionLabel(name, cond, count, s->showconnattrbg != 0, text, sizeof text);
        DrawLabel(dc, net, ScaleToView(dc.painter, p.point.x), ScaleToView(dc.painter, p.point.y), &slot,
                  text, color, st, 5);
        label_to_front(net);
    }
}

// Drawing depends on the view clip, but the result tells whether the label touches the window
// rectangle. A label too small to show, or with no extent, also returns true.
bool DrawLabel(const DrawContext& dc, Net* net, int32_t x, int32_t y, const AttrSlot* slot, const char* text,
               const FsmColor& color, const DrawStyle& style, int minSize)
{
    if ((style.flags & style_Print) == 0 && ScaleToView(dc.painter, slot->size) < minSize)
        return true;
    const float size = static_cast<float>(slot->size * static_cast<double>(dc.painter->zoom));
    const BBox rel = measure(dc, text, SlotDeviceAnchor(slot->flags), size);
    if (BboxIsEmpty(&rel))
        return true;
    const BBox box = moved(rel, x + ScaleToView(dc.painter, slot->x), y + ScaleToView(dc.painter, slot->y));
    if (!outside_clip(box)) {
        AttrTextRecord rec;
        rec.x = x;
        rec.y = y;
        rec.slot = slot;
        rec.text = text;
        rec.color = color;
        rec.style = style;
        rec.minSize = minSize;
        rec.background = &dc.settings->backgroundcolor;
        rec.centreVertically = (net->flags & net_LabelCentred) != 0;
        rec.net = net;
        DrawAttributeText(dc, rec);
    }
    return !ClipOutside(GetWindowRect(), box.left, box.top, box.right, box.bottom);
}

// Writes the name at the window's edge on straight segments that run out of the window, so a
// connection can be recognised when its ends are out of sight. Bit 8 of showconnattr enables this
// for the shaded pass and bit 16 for the normal one.
void DrawConnectionName(const DrawContext& dc, const Net* net, const DrawStyle& style)
{
    const PropertyBlock* s = dc.settings;
    const int bit = style.shade != 0 ? 8 : 16;
    if ((s->showconnattr & bit) == 0 || net->wires == nullptr)
        return;
    if ((net->flags & label_NameHidden) != 0)
        return;
    const char* args = nullptr;
    const char* value = AttrListFind("@name", net->attrs, &args);
    if (value == nullptr || *value == 0)
        return;
    const ClipRect w = GetWindowRect();
    const int32_t x0 = ViewScaleX(dc.painter, w.x0), x1 = ViewScaleX(dc.painter, w.x1);
    const int32_t y0 = ViewScaleY(dc.painter, w.y0), y1 = ViewScaleY(dc.painter, w.y1);
    FsmColor color = s->conncolor;
    if (style.flags & style_ConnColor)
        ColorAttr(net->attrs, "@color", &color);
    const auto place = [&](int32_t px, int32_t py, int code, bool vertical) {
        // The slot lives only for this call; the record's pointer to it must not be kept after
        // DrawAttributeText returns.
        AttrSlot slot{"@name", 0, 0, s->connfontsize,
                      static_cast<uint16_t>(code | (vertical ? slot_Vertical : 0))};
        AttrTextRecord rec;
        rec.x = ScaleToView(dc.painter, px);
        rec.y = ScaleToView(dc.painter, py);
        rec.slot = &slot;
        rec.text = value;
        rec.args = args;
        rec.color = color;
        rec.style = style;
        rec.minSize = 5;
        rec.background = &s->backgroundcolor;
        DrawAttributeText(dc, rec);
    };
    const WirePoint* pts = net->wires->points;
    int start = -1;
    for (int i = 0; i < net->wires->count; ++i) {
        const int t = pts[i].type;
        const bool begins = t == wp_BegPin || t == wp_BegT || t == wp_BegWire;
        const bool ends = t == wp_EndPin || t == wp_Corner || t == wp_EndT || t == wp_EndWire;
        // A corner both ends one segment and begins the next, so the end is handled here before
        // start is moved below.
        if (ends && start >= 0) {
            const WirePoint& a = pts[start];
            const WirePoint& b = pts[i];
            if (a.y == b.y && a.y >= y0 && a.y <= y1) {
                const int32_t xa = std::min(a.x, b.x), xb = std::max(a.x, b.x);
                // The segment must cross the edge and reach more than 10 units inside. With a
                // window from 0 to 100, a segment from -50 to 60 is named at x 1 and one from 40
                // to 150 at x 99. One crossing both edges is named at the left only, and one
                // wholly inside not at all.
                if (xa < x0 && x0 + 10 < xb)
                    place(x0 + 1, a.y - 1, 7, false);
                else if (xa < x1 - 10 && x1 < xb)
                    place(x1 - 1, a.y - 1, 9, false);
            } else if (a.x == b.x && a.x >= x0 && a.x <= x1) {
                const int32_t ya = std::min(a.y, b.y), yb = std::max(a.y, b.y);
                // Same rule for vertical segments, with the top edge tried before the bottom one
                // and the text turned vertical.
                if (ya < y0 && y0 + 10 < yb)
                    place(a.x - 1, y0 + 1, 9, true);
                else if (ya < y1 - 10 && y1 < yb)
                    place(a.x - 1, y1 - 1, 7, true);
            }
        }
        if (begins || t == wp_Corner)
            start = i;
    }
}
