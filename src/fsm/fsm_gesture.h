// Mouse gestures: the direction of a stroke, the binding a finished gesture runs, the
// zoom factor of a stroke, the twelve actions, and the gesture machine that follows
// press, motion and release and draws the echoes (rubber lines, rectangles and labels
// through the widget's XOR drawing, so drawing twice erases).
//
// Points are window coordinates. The machine's state lives in the core's BindTable.
#pragma once

#include <cstdint>

#include "fsm/fsm_bind.h"

struct FsmCore;
struct FsmHandle;

/// 0 for a move under 5 pixels in both axes, else 1 N, 2 S, 3 W, 4 E, 5 NW, 6 SW, 7 NE,
/// 8 SE; shift moves the sector borders in sixteenths of a turn.
int StrokeDirection(int x0, int y0, int x1, int y1, double shift);
/// The stroke binding of a move: one without direction first, then the exact direction,
/// then the neighbouring direction near a sector border; null when none.
BindEntry* StrokeBinding(BindTable* table, int modifier, int button, int x0, int y0, int x1, int y1);
/// The zoom factor of a stroke: 0.5 .. 4 in steps of 0.5 by the share of the view it
/// crosses.
float StrokeZoomFactor(const FsmHandle* handle, int x0, int y0, int x1, int y1);
/// Runs the action of a finished gesture from (x0, y0) to (x1, y1).
void BindExecute(const BindEntry* entry, FsmCore* core, int x0, int y0, int x1, int y1);

/// The gesture machine (called inside the core's guard).
void GesturePress(FsmCore* core, int button, int modifier, int x, int y);
void GestureRelease(FsmCore* core, int button, int modifier, int x, int y);
void GestureDoubleClick(FsmCore* core, int button, int modifier, int x, int y);
void GestureDragMotion(FsmCore* core, int button, int modifier, int x, int y);
void GestureHoverMotion(FsmCore* core, int x, int y);
/// Forgets a pending press, erasing its echo and ending a pan.
void GestureCancel(FsmCore* core);
