// Drawing attribute texts: the texts beside a state (name, count, free attributes,
// fixed texts), the labels of connections (name, condition, count, optionally framed
// with separator rules) and a connection's name where its wire leaves the window.
//
// The page drawing calls these; the "@marks" rows are drawn by the marks code
// (fsm_marks.h).
#pragma once

#include <cstdint>

#include "fsm/fsm_pagedraw.h"
#include "fsm/fsm_symbol.h"

/// One attribute text to draw.
struct AttrTextRecord {
    int32_t x = 0, y = 0;  // origin in device units
    const AttrSlot* slot = nullptr;
    const char* text = nullptr;
    FsmColor color{};
    DrawStyle style{};
    int minSize = 0;
    const char* args = nullptr;  // "(...)" text of the attribute, or null
    const FsmColor* background = nullptr;
    bool stateMode = false;
    bool centreVertically = false;
    Net* net = nullptr;  // whose label record takes a framed box
    const HighlightNode* nodes = nullptr;
    int attrIndex = -1;
};

/// The args prefix: "(" ["+"] text colour ["," background ["," size factor]] ")".
struct AttrArgs {
    bool keepColor = false;  // "+": a highlight does not recolour the text
    bool hasColor = false;
    FsmColor color{};
    bool hasBackground = false;
    FsmColor background{};
    double factor = 1;  // a factor that is not positive counts as 1
};
AttrArgs ParseAttrArgs(const char* args);

void DrawAttributeText(const DrawContext& dc, const AttrTextRecord& rec);
void DrawTextLines(const DrawContext& dc, int32_t x, int32_t y, const AttrSlot* slot, const DrawStyle& style,
                   float size, const FsmColor& color, const char* text, int shade, bool useAnchor);
void DrawStateAttributes(const DrawContext& dc, const Comp* comp, const DrawStyle& style,
                         const FsmColor* lineColor, const HighlightNode* nodes);
/// Label text of a connection from its name, condition and count (framed: with rules).
void ComposeConnectionLabel(const char* name, const char* cond, const char* count, bool framed, char* out,
                            int size);
/// path: the drawing index of the net's wire, which lists its label anchors (null or
/// stale: the points are walked).
void CollectLabelPieces(const DrawContext& dc, const Net* net, const DrawStyle& style,
                        const PathIndex* path = nullptr);
void DrawConnectionLabels(const DrawContext& dc, const DrawStyle& style);
/// False when the label lies wholly outside the window rectangle.
bool DrawLabel(const DrawContext& dc, Net* net, int32_t x, int32_t y, const AttrSlot* slot, const char* text,
               const FsmColor& color, const DrawStyle& style, int minSize);
void DrawConnectionName(const DrawContext& dc, const Net* net, const DrawStyle& style);
/// Label pieces collected and not drawn yet (tests).
int LabelPieceCount();
