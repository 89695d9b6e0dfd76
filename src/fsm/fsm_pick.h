// Picking on the current page: the object under a point (pick), the objects inside a
// rectangle (pickrect), outboxes under the mouse, the pointer text shown while the
// mouse hovers, and the two drags of the mouse actions (a state to another column, an
// outbox to another place).
//
// View points are window points plus the handle's view origin; the searches turn them
// into model points with the view's zoom. The pick tolerance is "closeenough".
#pragma once

#include <cstdint>

#include "fsm/fsm_id.h"
#include "fsm/fsm_pageview.h"

struct FsmCore;
struct FsmHandle;
struct Module;

/// The candidate search. result->type is the requested type (ignored with any).
bool PickSearch(PageView* view, FsmHandle* handle, ID* result, bool any, int32_t x, int32_t y, bool conn,
                bool hier);
/// Appends the objects inside the rectangle to ids (type 0 any, 5 state, 6 connection);
/// answers how many were appended. Coordinates are view units.
int RectSearch(PageView* view, GapList* ids, int type, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               bool conn);
/// The outbox of a click: the close button hides it (unless keepOnClose), a hit moves it
/// to the top; both raise the outbox notification.
bool OutboxPick(PageView* view, Module* module, ID* result, bool any, int32_t x, int32_t y, bool keepOnClose);
/// The topmost visible outbox of the page under the view point.
bool OutboxAtPoint(PageView* view, Module* module, ID* result, bool any, int32_t x, int32_t y);
/// The "@attr" value of the connection nearest the window point becomes the result text;
/// false when no connection is near.
bool PointerText(PageView* view, FsmHandle* handle, int32_t x, int32_t y);

/// State drag. Start answers the outline around the cursor (-w, +w, -h, +h).
bool StateDragStart(PageView* view, FsmHandle* handle, int32_t x, int32_t y, int32_t outline[4]);
/// 0 no column, 1 an existing column, 2 a new column at level (between two others).
int StateDragColumn(const PageView* view, const FsmHandle* handle, int32_t x, int32_t y, int32_t* level);
bool StateDragDrop(PageView* view, Module* module, int32_t x, int32_t y);
/// Forgets a started drag (also done when the view goes away).
void StateDragFree(PageView* view);
/// Outbox drag.
bool OutboxDragStart(PageView* view, Module* module, int32_t x, int32_t y);
bool OutboxDragDrop(PageView* view, Module* module, int32_t x, int32_t y);

/// Page subcommands.
bool FsmCmd_pick(PageView* view, FsmCore* core, int argc, const char** argv);
bool FsmCmd_pickrect(PageView* view, FsmCore* core, int argc, const char** argv);
