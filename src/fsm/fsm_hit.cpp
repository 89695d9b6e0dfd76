// Hit testing of drawn objects.
#include "fsm/fsm_hit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "fsm/fsm_attrtext.h"
#include "fsm/fsm_core.h"
#include "fsm/fsm_marks.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_tcllist.h"
#include "fsm/fsm_text.h"

namespace {

// Measures how far a point lies from segments, circles, paths and text lines, and turns a match
// into a pick result. Control runs from PickState and PickConnection down to DistToPath and
// segment_distance. Every write to *best goes through lower, so one value can be carried across
// many candidates and each success by distance narrows the next test. Tests against a box (text
// blocks, state interiors, outboxes) succeed without touching *best, so there the order of calls
// decides which hit stands. State outlines and attribute texts are measured relative to the
// state's origin, connections with the point as given.
double dist(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

// The projection rule shared by segments and arc chords.
double segment_distance(double px, double py, double ax, double ay, double bx, double by)
{
    // Equal ends would make the divisor below zero, so a segment without length is measured as a
    // point.
    if (ax == bx && ay == by)
        return dist(px, py, ax, ay);
    const double dx = bx - ax, dy = by - ay;
    // The position of p's foot on the endless line, not clamped to the segment. With a (0,0) and b
    // (10,0), p (5,3) gives t 0.5, a foot at (5,0) and distance 3; p (13,4) gives t 1.3, a foot
    // outside the box of a and b, so the nearer end b answers with 5.
    const double t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
    const double qx = ax + t * dx, qy = ay + t * dy;
    if (qx >= std::min(ax, bx) && qx <= std::max(ax, bx) && qy >= std::min(ay, by) && qy <= std::max(ay, by))
        return dist(px, py, qx, qy);
    return std::min(dist(px, py, ax, ay), dist(px, py, bx, by));
}

// Only a strictly smaller distance counts: an equal one leaves *best alone, so among equally near
// candidates the one tested first stays.
bool lower(float d, float* best)
{
    if (!(d < *best))
        return false;
    *best = d;
    return true;
}

ModelPoint at(const WirePoint& w) { return {w.x, w.y}; }

bool same_point(const WirePoint& a, const WirePoint& b) { return a.x == b.x && a.y == b.y; }

// A MidArc (or untyped) point between two equal points closes a full circle.
bool full_circle(const WirePoint* points, int count, int i)
{
    return i > 0 && i + 1 < count && same_point(points[i - 1], points[i + 1]);
}

// The picked mark token outlives the pick: it goes into the core's string arena (or,
// outside a command, into one process-wide text that the next pick replaces).
const char* hold_token(FsmCore* core, const char* token)
{
    if (token == nullptr || *token == 0)
        return "";
    if (core != nullptr)
        return StrArenaDup(&core->arena, token);
    static std::string last;
    last = token;
    return last.c_str();
}

// Both boxes must come with the smaller corner first. The edges belong to the boxes, so sharing a
// border or a corner is enough.
bool boxes_touch(int32_t ax0, int32_t ay0, int32_t ax1, int32_t ay1, int32_t bx0, int32_t by0, int32_t bx1,
                 int32_t by1)
{
    return ax0 <= bx1 && bx0 <= ax1 && ay0 <= by1 && by0 <= ay1;
}

}  // namespace

float DistToSegment(ModelPoint p, ModelPoint a, ModelPoint b)
{
    return static_cast<float>(segment_distance(p.x, p.y, a.x, a.y, b.x, b.y));
}

// Measures to the line of the circle, not to its disc, so a point deep inside is far away. For a
// (0,0) and b (10,0) the radius is 5, and p (5,2) and p (5,8) both give 3.
float DistToCircle(ModelPoint p, ModelPoint a, ModelPoint b)
{
    const int32_t cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
    return static_cast<float>(std::fabs(dist(p.x, p.y, cx, cy) - dist(a.x, a.y, b.x, b.y) / 2));
}

// s is the start of the open piece, or -1 when there is none. A closing point is measured against
// s and then becomes the new s whether it was closer or not, so a chain of corners gives one test
// per segment. An arc that is not a full circle is measured as its two chords.
bool DistToPath(ModelPoint p, const WirePoint* points, int count, float* best, int* outIndex)
{
    bool hit = false;
    int s = -1;
    auto corner = [&](int i) {
        if (s >= 0 && lower(DistToSegment(p, at(points[s]), at(points[i])), best)) {
            hit = true;
            if (outIndex != nullptr)
                *outIndex = i;
        }
        s = i;
    };
    for (int i = 0; i < count; ++i) {
        switch (points[i].type) {
        case wp_BegPin:
        case wp_BegT:
        case wp_BegWire: s = i; break;
        case wp_EndPin:
        case wp_Corner:
        case wp_EndT:
        case wp_EndWire: corner(i); break;
        case wp_MidArc:
        case wp_None:
            // The point before and the arc point are the ends of a diameter. s is dropped
            // afterwards, or the closing point, which equals the starting one, would be measured
            // as a chord across the circle. A circle hit returns true without writing outIndex.
            if (full_circle(points, count, i)) {
                if (lower(DistToCircle(p, at(points[i - 1]), at(points[i])), best))
                    hit = true;
                s = -1;
            } else {
                corner(i);
            }
            break;
        case wp_Dot:
        case wp_RipL:
        case wp_RipR: s = -1; break;
        default: break;  // MidT, NoCorner, BegJ, EndJ: a segment runs across them
        }
    }
    return hit;
}

bool PointInPathBox(ModelPoint p, const WirePoint* points, int count)
{
    if (count <= 0)
        return false;
    BBox b;
    BboxSetEmpty(&b);
    for (int i = 0; i < count; ++i) {
        BboxAddPoint(&b, points[i].x, points[i].y);
        // The points of a full circle span just its diameter, so its extent is added separately.
        // (0,0), (10,0), (0,0) alone give a flat box; centre (5,0) and radius 5 widen it to
        // (0,-5)-(10,5). The radius is rounded up so that the box does not cut into the circle.
        if (points[i].type == wp_MidArc && full_circle(points, count, i)) {
            const int32_t cx = (points[i - 1].x + points[i].x) / 2, cy = (points[i - 1].y + points[i].y) / 2;
            const auto r = static_cast<int32_t>(
                std::ceil(dist(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y) / 2));
            BboxAddPoint(&b, cx - r, cy - r);
            BboxAddPoint(&b, cx + r, cy + r);
        }
    }
    return p.x >= b.left && p.x <= b.right && p.y >= b.top && p.y <= b.bottom;
}

// Compares boxes, not lines, so a slanted segment can be caught although its line misses:
// (0,0)-(10,10) is caught by the rectangle (8,0)-(9,1). The rectangle must have x0 <= x1 and y0 <=
// y1.
bool PathHitsRect(const Net* net, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const WireArray* w = net->wires;
    if (w == nullptr)
        return false;
    // True while a piece is running; without it the jump from the end of one piece to the start of
    // the next would be tested as a segment.
    bool open = false;
    for (int i = 0; i < w->count; ++i) {
        const WirePoint& q = w->points[i];
        auto segment = [&]() {
            const WirePoint& a = w->points[i - 1];
            return boxes_touch(std::min(a.x, q.x), std::min(a.y, q.y), std::max(a.x, q.x), std::max(a.y, q.y),
                               x0, y0, x1, y1);
        };
        switch (q.type) {
        case wp_BegPin:
        case wp_BegT:
        case wp_BegWire: open = true; break;
        case wp_Corner:
        case wp_MidT:
        case wp_NoCorner:
        case wp_MidArc:
        case wp_None:  // the router's smooth runs: drawn, so they must be caught as well
            if (open && i > 0 && segment())
                return true;
            open = true;
            break;
        case wp_EndPin:
        case wp_EndT:
        case wp_EndWire:
            if (open && i > 0 && segment())
                return true;
            open = false;
            break;
        case wp_Dot: open = false; break;
        default: break;  // BegJ, EndJ, RipL and RipR are passed over
        }
    }
    return false;
}

bool TextLineDistance(ModelPoint p, const AttrSlot* slot, const char* text, float* best)
{
    const int32_t s = slot->size;
    const auto n = static_cast<int32_t>(std::strlen(text));
    // An estimate of 0.6 of the size per byte, not a font measurement: size 10 and five bytes give
    // 30.
    const int32_t w = s * n * 6 / 10;
    // Codes 1 to 9 form a grid of three by three: the column moves the line back by nothing, half
    // or all of the width, the row moves it across by half the size or leaves it.
    const int code = slot->flags & slot_AnchorMask;
    int32_t gx = 0, gy = 0;
    if (code == 2 || code == 5 || code == 8)
        gx = -w / 2;
    if (code == 3 || code == 6 || code == 9)
        gx = -w;
    if (code >= 1 && code <= 3)
        gy = s / 2;
    if (code >= 7 && code <= 9)
        gy = -s / 2;
    ModelPoint a{}, b{};
    // Vertical text runs towards smaller y, so the two shifts swap axes. For a slot at (100,50)
    // with code 2, size 10 and width 30 (gx -15, gy 5), the horizontal line is (85,55)-(115,55)
    // and the vertical one (105,65)-(105,35).
    if ((slot->flags & slot_Vertical) != 0) {
        a = {slot->x + gy, slot->y - gx};
        b = {slot->x + gy, slot->y - gx - w};
    } else {
        a = {slot->x + gx, slot->y + gy};
        b = {slot->x + gx + w, slot->y + gy};
    }
    return lower(DistToSegment(p, a, b), best);
}

// A plain one-line text is tested by distance and may lower *best; marks and multi-line texts are
// hit anywhere inside their measured box and leave *best unchanged. A true result therefore does
// not prove that the text was closer than an earlier find.
bool HitAttribute(const HitContext& hc, ModelPoint p, const AttrSlot* slot, const char* text, int minSize,
                  float* best, bool marks, const char** outToken)
{
    if (outToken != nullptr)
        *outToken = nullptr;
    if (text == nullptr || *text == 0)
        return false;
    if ((slot->flags & slot_Flagged) != 0 && hc.settings->flaggedAttrSwitch == 0)
        return false;
    if (ScaleToView(hc.painter, slot->size) < minSize)
        return false;
    if (!marks && std::strchr(text, '\n') == nullptr)
        return TextLineDistance(p, slot, text, best);
    // Only shown mark tokens are hit: a plain multi-line text keeps nothing once they
    // are filtered out, so it cannot be hit.
    FsmCore* core = FsmCoreEntered();
    std::string filtered;
    FilterMarks(core != nullptr ? core->marks : 0x1fffffu, text, false, &filtered);
    BBox box;
    BboxSetEmpty(&box);
    const bool marksSlot = std::strcmp(slot->name, "@marks") == 0;
    if (marksSlot) {
        if (hc.settings->marksSwitch != 0)
            MarksExtent(&box, slot, filtered.c_str(), -1, 1.0, hc.settings->markSize);
    } else {
        MeasureText(&box, slot, true, filtered.c_str(), 1.0, nullptr, -1);
    }
    // The box is still empty when the marks switch is off, so that case ends here too.
    if (BboxIsEmpty(&box) || p.x < box.left || p.x > box.right || p.y < box.top || p.y > box.bottom)
        return false;
    const char* token = nullptr;
    if (marks) {
        int n = 0;
        char** tokens = FsmListSplit(filtered.c_str(), &n);
        if (tokens == nullptr || n == 0) {
            FsmListSplitFree(tokens);
            return false;
        }
        int i = 0;
        if (n > 1) {
            // Each mark takes its rounded size plus a gap of 2, counted from the left edge, or
            // upwards from the bottom for vertical rows. With size 10 the step is 12, so a point
            // 30 along falls on index 2; if there are just two marks, it is held at index 1. The
            // step is kept at 1 or more because it divides.
            const int32_t h = FsmRoundAway(hc.settings->markSize), g = FsmRoundAway(2.0);
            const bool vertical = (SlotDeviceAnchor(slot->flags) & fsm_text_vertical) != 0;
            const int64_t along =
                vertical ? static_cast<int64_t>(p.y) - box.bottom : static_cast<int64_t>(p.x) - box.left;
            const int64_t step = h + g > 0 ? h + g : 1;
            const int64_t at = (along < 0 ? -along : along) / step;
            i = at >= n ? n - 1 : static_cast<int>(at);
        }
        // Middle variants sit at the target point, not in the row: the token before
        // takes their place, and a lone one is never hit.
        const MarkKindInfo* kind = MarkKindOf(tokens[i]);
        if (kind != nullptr && kind->middle) {
            if (i == 0) {
                FsmListSplitFree(tokens);
                return false;
            }
            --i;
        }
        // The tokens belong to the split list, so the picked one is copied before that list is
        // freed.
        token = hold_token(core, tokens[i]);
        FsmListSplitFree(tokens);
    }
    // Inside the box is a hit without a distance, as for a state's own box.
    if (outToken != nullptr)
        *outToken = token;
    return true;
}

// There is no early return: every eligible slot is tried and each hit overwrites outName. A later
// one-line text must be closer to take over, while a later box hit takes over regardless of
// distance.
bool PickStateAttribute(const HitContext& hc, ModelPoint p, const Comp* comp, float* best,
                        const char** outName)
{
    const Symbol* sym = comp->symbol;
    if (sym == nullptr)
        return false;
    const PropertyBlock* s = hc.settings;
    bool hit = false;
    for (int i = 0; i < ListCount(sym->attrSlots); ++i) {
        const auto* slot = static_cast<const AttrSlot*>(ListPtrs(sym->attrSlots)[i]);
        if ((slot->flags & slot_Fixed) != 0)
            continue;
        const char* value = nullptr;
        int minSize = 5;
        bool marks = false;
        if (std::strcmp(slot->name, "@name") == 0) {
            if (!s->showstatename)
                continue;
            // The name slot falls back to the state's own name; the other slots are skipped when
            // the attribute is absent.
            value = AttrListFind("@name", comp->attrs, nullptr);
            if (value == nullptr)
                value = comp->name;
            minSize = 3;
        } else if (std::strcmp(slot->name, "@marks") == 0) {
            if (s->marksSwitch == 0)
                continue;
            value = AttrListFind("@marks", comp->attrs, nullptr);
            if (value == nullptr)
                continue;
            marks = true;
        } else {
            if (!s->showattribute)
                continue;
            value = AttrListFind(slot->name, comp->attrs, nullptr);
            if (value == nullptr)
                continue;
        }
        const char* token = nullptr;
        if (HitAttribute(hc, p, slot, value, minSize, best, marks, &token)) {
            hit = true;
            if (outName != nullptr)
                *outName = token != nullptr ? token : slot->name;
        }
    }
    return hit;
}

bool PickState(ID* result, const HitContext& hc, bool attributes, Comp* comp, ModelPoint p, float* best)
{
    const ModelPoint rel{p.x - comp->x, p.y - comp->y};
    const WireArray* w = comp->symbol != nullptr ? comp->symbol->wires : nullptr;
    auto state_hit = [&]() {
        if (w == nullptr || w->count <= 0)
            return false;
        // The outline is measured first so that *best drops when it is closer. A point inside the
        // box counts as a hit even when it is not.
        const bool near = DistToPath(rel, w->points, w->count, best, nullptr);
        return near || PointInPathBox(rel, w->points, w->count);
    };
    if (!attributes) {
        if (result->type != id_State || !state_hit())
            return false;
        result->obj = comp;
        return true;
    }
    // With mode 0 texts are not tried. With mode 1 a hit text reports the state itself. With
    // higher modes the attribute result stands only if the state is not hit as well, since the
    // state test below overwrites it.
    const int mode = hc.settings->attrPickMode;
    bool attrHit = false;
    if (mode >= 1) {
        const char* name = nullptr;
        attrHit = PickStateAttribute(hc, rel, comp, best, &name);
        if (attrHit) {
            *result = ID{};
            result->type = id_Attr;
            result->innerType = id_State;
            result->obj = comp;
            result->attrName = name;
        }
    }
    const bool stateHit = state_hit();
    if (stateHit || (attrHit && mode == 1)) {
        *result = ID{};
        result->type = id_State;
        result->obj = comp;
    }
    return stateHit || attrHit;
}

bool PickConnection(ID* result, bool segmentMode, Net* net, ModelPoint p, float* best, int* outIndex)
{
    const WireArray* w = net->wires;
    if (w == nullptr || w->count <= 0)
        return false;
    // Outside segment mode only a result that asks for a connection takes a net, so a
    // state request can never come back naming a connection.
    if (!segmentMode && result->type != id_Connection)
        return false;
    int index = -1;
    if (DistToPath(p, w->points, w->count, best, &index)) {
        if (segmentMode) {
            *result = ID{};
            result->type = id_Connection;
        }
        // A page net that carries a connection on another page names the connection.
        result->obj = NetConnection(net);
        if (outIndex != nullptr)
            *outIndex = index;
        return true;
    }
    // The path test sees a loop's arc only as chords, so when that fails the curve itself is
    // tried. outIndex is not written on this route.
    if (w->count > 3 && (net->flags & net_SelfLoop) != 0)
        return ArcDistance(net, result, p, best);
    return false;
}

bool ArcDistance(Net* net, ID* result, ModelPoint p, float* best)
{
    const WireArray* w = net->wires;
    if (w == nullptr || w->count < 3)
        return false;
    const WirePoint* q = w->points;
    double cx = 0, cy = 0, d = 0, start = 0, extent = 0;
    if (!CircleThrough(q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, &cx, &cy, &d, &start, &extent))
        return false;
    // The number of chords grows with the diameter d and the swept angle. A half turn with d 50
    // gives sqrt(100) * 1 = 10; a full turn with d 200 gives 40, which is held at 20.
    int k = FsmRoundAway(std::sqrt(2 * d) * std::fabs(extent) / std::numbers::pi);
    k = std::clamp(k, 2, 20);
    int32_t px = 0, py = 0;
    for (int i = 0; i <= k; ++i) {
        const double a = start + i * extent / k;
        const int32_t x = FsmRoundAway(cx + std::cos(a) * d / 2);
        const int32_t y = FsmRoundAway(cy + std::sin(a) * d / 2);
        // The walk ends at the first chord closer than *best, and that chord's distance is what
        // the caller gets back. The first round only sets the starting point.
        if (i > 0 && lower(static_cast<float>(segment_distance(p.x, p.y, px, py, x, y)), best)) {
            *result = ID{};
            result->type = id_Connection;
            result->obj = NetConnection(net);
            return true;
        }
        px = x;
        py = y;
    }
    return false;
}

bool PickOutbox(ID* result, OutBox* box, ModelPoint p)
{
    if (box->owner == nullptr)
        return false;
    // ownerKind decides what owner is cast to, 5 for a Comp and 6 for a Net, so the two must be
    // set together.
    if (box->ownerKind == 5 && (static_cast<const Comp*>(box->owner)->flags & comp_Hidden) != 0)
        return false;
    if (box->ownerKind == 6 &&
        (static_cast<const Net*>(box->owner)->flags & (net_Hidden | net_CondHidden)) != 0)
        return false;
    const ModelPoint o = OutboxOwnerOrigin(box);
    // Offsets from the top-left corner, which lies at the owner's origin plus dx and dy; box
    // itself supplies just the width and height. The 64-bit type keeps far apart coordinates from
    // wrapping.
    const int64_t u = static_cast<int64_t>(p.x) - o.x - box->dx,
                  v = static_cast<int64_t>(p.y) - o.y - box->dy;
    if (u < 0 || u > static_cast<int64_t>(box->box.right) - box->box.left)
        return false;
    if (v < 0 || v > static_cast<int64_t>(box->box.bottom) - box->box.top)
        return false;
    *result = ID{};
    result->type = pick_Outbox;
    result->obj = box;
    return true;
}

bool PickOutboxClose(const OutBox* box, ModelPoint p)
{
    if (box->owner == nullptr)
        return false;
    const ModelPoint o = OutboxOwnerOrigin(box);
    const int64_t u = static_cast<int64_t>(p.x) - o.x - box->dx,
                  v = static_cast<int64_t>(p.y) - o.y - box->dy;
    const int64_t w = static_cast<int64_t>(box->box.right) - box->box.left;
    // A square of 4 units, set 2 units in from the right and top edges: for a width of 100, u runs
    // from 94 to 98 and v from 2 to 6.
    return u >= w - 6 && u <= w - 2 && v >= 2 && v <= 6;
}
