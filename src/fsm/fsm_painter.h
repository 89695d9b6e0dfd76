// The painter: turns model coordinates of a generated page into device calls. This
// header holds the scaling, the two clip rectangles every drawing routine tests
// against, the per-object drawing style, the pens (colours, widths, the raised look)
// and the drawing of point arrays (wires, outlines, arcs, dots and filled regions).
//
// The clip rectangles are process-wide: one page is drawn at a time, on the thread of
// the widget's interpreter.
#pragma once

#include <cstdint>

#include "fsm/fsm_device.h"
#include "fsm/fsm_netlist.h"
#include "fsm/fsm_number.h"

struct PropertyBlock;

struct Painter {
    float zoom = 0.8f;
};

/// Model to device: v × zoom in double precision, rounded half away from zero (a zero
/// value rounds like a negative one).
int32_t ScaleToView(const Painter* painter, int32_t v);
/// Device to model with the same rounding.
int32_t ViewScaleX(const Painter* painter, int32_t v);
int32_t ViewScaleY(const Painter* painter, int32_t v);
/// Half away from zero for a double (positive: + 0.5, else - 0.5, then truncate).
int32_t FsmRoundAway(double v);

struct ClipRect {
    int32_t x0, y0, x1, y1;
};
/// Both x values come first.
void SetViewClip(int32_t x0, int32_t x1, int32_t y0, int32_t y1);
void SetWindowRect(int32_t x0, int32_t x1, int32_t y0, int32_t y1);
ClipRect GetViewClip();
ClipRect GetWindowRect();
/// The box or segment (ax, ay)-(bx, by) lies wholly on one side of r; touching is inside.
bool ClipOutside(const ClipRect& r, int32_t ax, int32_t ay, int32_t bx, int32_t by);

/// Style bits of one drawn object.
inline constexpr uint16_t style_DebugBoxes = 0x0001;
inline constexpr uint16_t style_Grey = 0x0002;
inline constexpr uint16_t style_Print = 0x0004;
inline constexpr uint16_t style_ConnColor = 0x0008;
inline constexpr uint16_t style_ConnStyle = 0x0010;
inline constexpr uint16_t style_Raised = 0x0100;
inline constexpr uint16_t style_Select9 = 0x0200;
inline constexpr uint16_t style_DebugPoints = 0x1000;

struct DrawStyle {
    int16_t colorNo = 0;  // 1..20 a highlight colour
    int16_t extraWidth = 0;
    uint16_t flags = 0;
    uint8_t shade = 0;
    int32_t extra = 0;
};

/// Highlight node kinds.
inline constexpr int hl_Pin = 1;
inline constexpr int hl_State = 5;
inline constexpr int hl_Connection = 6;
inline constexpr int hl_Attribute = 8;

/// A highlight colour byte of 0 selects the object; else colour and extra width.
void ApplyHighlight(DrawStyle* style, uint8_t colorByte, uint8_t widthByte, const PropertyBlock* settings);

/// Pen colour and logical width for a line of the given default colour and width.
void ResolvePen(const PropertyBlock* settings, const DrawStyle& style, const FsmColor& color, int width,
                FsmColor* outColor, int* outWidth);
int LineWidth(const Painter* painter, int w);
int HaloWidth(const Painter* painter, int w);
int DotRadius(const Painter* painter);
/// Shifts every nonzero component, spreading what the clamping cut off over the
/// components after the in-range count.
FsmColor ShiftColor(const FsmColor& c, int amount);
/// The device-unit offset of a pass (0 dark halo, 1 light halo, 2 the line) for a line
/// of logical width w.
int PassOffset(const Painter* painter, int w, int pass);
/// Sets the pen of a pass (dash -1: the pen is left as it is) and answers its offset.
int SetPenForPass(const Painter* painter, DrawDevice* device, int w, const FsmColor& color, int pass,
                  int dash);

/// The circle through three device points; false when they lie on one line. Angles are
/// measured from +x towards +y (downwards); the arc runs from start over extent (≤ 0).
bool CircleThrough(double p0x, double p0y, double p1x, double p1y, double p2x, double p2y, double* cx,
                   double* cy, double* diameter, double* start, double* extent);

/// Everything the path drawing needs besides the points.
struct PathContext {
    const Painter* painter;
    DrawDevice* device;
    const PropertyBlock* settings;
    int32_t ox, oy;  // device origin
};

inline constexpr int fsm_run_max = 22;
inline constexpr int fsm_fill_max = 500;

/// Draws a point array with one pass, or three for a raised selection.
void DrawPath(const PathContext& pc, const WirePoint* points, int count, const FsmColor& color, int width,
              const DrawStyle& style, int dash, bool window);
/// The n points ending at points[last] as one line or polyline (in pieces of at most 22
/// points), dropping repeated and straight-through points; nothing when outside.
void DrawRun(const PathContext& pc, const WirePoint* points, int last, int n, int offset, bool window);
/// The arc through points[after - 2], points[after - 1] and points[after].
void DrawArc(const PathContext& pc, const WirePoint* points, int after, int offset, bool shade);
void DrawDot(const PathContext& pc, const WirePoint& point, int offset);
/// The drawing steps of a wire worked out once: the pen changes, runs, arcs and dots
/// that DrawPath issues for its points, with the model box of every piece of at most
/// fsm_run_max points that a run is cut into. A page view keeps one per connection, so
/// a redraw tests each piece (and each run) by its box instead of walking every point
/// of a long wire that crosses the window.
struct PathIndex;
/// Null for an empty wire.
PathIndex* PathIndexBuild(const WireArray* wires);
void PathIndexFree(PathIndex* index);
/// True when the index was built for exactly this wire array (same array, same count,
/// same end points).
bool PathIndexFits(const PathIndex* index, const WireArray* wires);
/// DrawPath over the indexed wire: the same device calls, without walking the points
/// of runs that lie wholly outside the clip.
void DrawPathIndexed(const PathContext& pc, const PathIndex* index, const WireArray* wires,
                     const FsmColor& color, int width, const DrawStyle& style, int dash, bool window);
/// The indices of the wire's label-anchor points (flag 0x10), in wire order.
const int32_t* PathIndexLabelAnchors(const PathIndex* index, int* count);

/// Fills the closed regions of the points flagged 0x40.
void FillShape(const PathContext& pc, const WirePoint* points, int count, const FsmColor& color,
               const DrawStyle& style);
