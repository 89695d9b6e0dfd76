// Measuring and drawing outboxes: the text box with its rounded frame, the text (in
// several colours when asked), the close button and the pointer to the owner. The
// page drawing draws them last, on top of everything else.
#pragma once

#include <cstdint>

#include "fsm/fsm_outbox.h"
#include "fsm/fsm_pagedraw.h"

struct FsmHandle;
struct Module;
struct PageView;

/// Fills box, textTop and textBottom at the painter's zoom (texts measured for widget).
void MeasureOutbox(const Painter* painter, OutBox* box, FsmHandle* widget);
/// Places an unplaced outbox (offset 0, 0) and draws it with its pointer; nothing for a
/// hidden owner or an outbox without the visible flag.
void DrawStateOutbox(const DrawContext& dc, FsmHandle* widget, const Comp* comp, const DrawStyle& style);
void DrawConnectionOutbox(const DrawContext& dc, FsmHandle* widget, const Net* net, const DrawStyle& style);

/// The pieces, each at the owner's anchor (ox, oy) in model units.
void DrawOutboxFrame(const DrawContext& dc, const OutBox* box, int32_t ox, int32_t oy);
void DrawOutboxText(const DrawContext& dc, FsmHandle* widget, const OutBox* box, int32_t ox, int32_t oy);
void DrawOutboxClose(const DrawContext& dc, const OutBox* box, int32_t ox, int32_t oy);
void DrawOutboxPointer(const DrawContext& dc, const OutBox* box, int32_t ox, int32_t oy, int32_t tx,
                       int32_t ty);

/// The two base points of the pointer from the box at (ox + dx, oy + dy) to the tip
/// (model units); false when the tip lies inside the box.
bool PointerBase(const OutBox* box, int32_t ox, int32_t oy, int32_t tx, int32_t ty, ModelPoint* b1,
                 ModelPoint* b2);
/// The box's top-left corner as the fit of a page takes it: a state's position or a
/// connection's first wire point, plus the offset.
ModelPoint OutboxOrigin(const OutBox* box);

/// The page drawing's outbox step: every outbox of the database that owns the view, in
/// list order, measured when still unmeasured and drawn when its owner is on the page.
void DrawPageOutboxes(PageView* view, const DrawContext& dc, const DrawStyle& style);
/// Measures every outbox of the database again at a new zoom.
void RemeasureOutboxes(Module* module, float zoom);
/// Widens a fit box by the visible outboxes on the view's page.
void OutboxFitBox(Module* module, const PageView* view, BBox* box);
