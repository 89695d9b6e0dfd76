// Hit testing of drawn objects: which state, connection, attribute text or outbox lies
// under a point, in model units and with the shapes the page drawing uses.
//
// Each test gets the point, the object and the best distance found so far; it succeeds
// only when it finds the object strictly closer, and then lowers the best distance and
// fills the pick result. The caller chooses the candidates and the starting distance.
#pragma once

#include <cstdint>

#include "fsm/fsm_id.h"
#include "fsm/fsm_netlist.h"
#include "fsm/fsm_outbox.h"
#include "fsm/fsm_painter.h"

struct PropertyBlock;
struct AttrSlot;

/// Pick result kinds beside the id types: an outbox (obj is the OutBox).
inline constexpr int32_t pick_Outbox = 9;

/// What the attribute tests read: the zoom (slot sizes on screen) and the settings
/// (shown texts, attribute-pick mode, marks and flagged-attribute switches).
struct HitContext {
    const Painter* painter;
    const PropertyBlock* settings;
};

float DistToSegment(ModelPoint p, ModelPoint a, ModelPoint b);
/// Distance to the circle whose diameter is ab (centre at the integer halves).
float DistToCircle(ModelPoint p, ModelPoint a, ModelPoint b);
/// True when some part of the path came closer than *best (then lowered); outIndex
/// (may be null) gets the index of the point that ends the closest segment.
bool DistToPath(ModelPoint p, const WirePoint* points, int count, float* best, int* outIndex);
/// P on or inside the box of the points (a full circle adds its box).
bool PointInPathBox(ModelPoint p, const WirePoint* points, int count);
/// True when the box of some wire segment overlaps the rectangle (touching counts).
bool PathHitsRect(const Net* net, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

/// Distance test of a one-line attribute text along its middle line.
bool TextLineDistance(ModelPoint p, const AttrSlot* slot, const char* text, float* best);
/// One attribute text of a slot; outToken receives a picked mark token (or null).
bool HitAttribute(const HitContext& hc, ModelPoint p, const AttrSlot* slot, const char* text, int minSize,
                  float* best, bool marks, const char** outToken);
/// Every shown attribute text of the comp; p relative to the comp origin. outName gets
/// the slot name (or the picked mark token) of the last hit.
bool PickStateAttribute(const HitContext& hc, ModelPoint p, const Comp* comp, float* best,
                        const char** outName);

/// The state under p (absolute model point). Without attributes only a result that asks
/// for a state is tested.
bool PickState(ID* result, const HitContext& hc, bool attributes, Comp* comp, ModelPoint p, float* best);
/// The connection under p; in segment mode the result becomes kind 6, otherwise a
/// result asking for a connection gets the net. outIndex may be null.
bool PickConnection(ID* result, bool segmentMode, Net* net, ModelPoint p, float* best, int* outIndex);
/// The arc of a connection with both ends on one state.
bool ArcDistance(Net* net, ID* result, ModelPoint p, float* best);

/// Inside the owner's outbox (never for a hidden owner, nor a connection whose "@cond"
/// is hidden, as the drawing leaves those out); the result becomes kind 9.
bool PickOutbox(ID* result, OutBox* box, ModelPoint p);
/// Inside the close button in the box's top-right corner.
bool PickOutboxClose(const OutBox* box, ModelPoint p);
