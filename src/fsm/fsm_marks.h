// Marks: the small coloured glyphs of a "@marks" value ("tu#ff0000 ct#0000ff ..."),
// which kinds the widget shows, the row they take beside their attribute slot, and the
// drawing of each glyph.
#pragma once

#include <cstdint>
#include <string>

#include "fsm/fsm_attrdraw.h"

struct FsmHandle;
struct AttrSlot;

/// Mark kinds: their code, their bit in the marks mask, and whether they sit at the
/// attribute's target point instead of in the row.
struct MarkKindInfo {
    const char* code;
    uint32_t bit;
    bool middle;    // drawn at the target point
    bool drawable;  // pwr, gnd and b... draw nothing
};
/// The kind of a token, or null for an unknown code.
const MarkKindInfo* MarkKindOf(const char* token);

/// Appends " " and the shown tokens of value (in order, blank-separated) to out. With
/// middleFirst, a shown ccm, cim or rhm token goes to the front, replacing an earlier one.
void FilterMarks(uint32_t mask, const char* value, bool middleFirst, std::string* out);

/// The row of n marks of size h at scale: the first centre relative to the slot's
/// anchor point and the row's box, in model units.
struct MarkRow {
    int32_t firstX, firstY;
    BBox box;
};
MarkRow MarkRowBox(const AttrSlot* slot, int h, double scale, int n);
/// Grows box by the row of value's tokens (all of them, at most limit when limit >= 0),
/// placed at the slot's point.
void MarksExtent(BBox* box, const AttrSlot* slot, const char* value, int limit, double scale, int markSize);

/// Draws the marks of one value with its row anchored at (x, y) (device units) and the
/// middle variants at the target point (tx, ty). attrIndex < 0: no attribute index.
void DrawMarks(const DrawContext& dc, uint32_t mask, int32_t x, int32_t y, int32_t tx, int32_t ty,
               const AttrSlot* slot, const char* value, const DrawStyle& style, int shade,
               const HighlightNode* nodes, int attrIndex);
/// One glyph of size w at (x, y) in colour c; skipped when outside the view clip.
void DrawMarkGlyph(const DrawContext& dc, const char* code, int32_t x, int32_t y, const FsmColor& c,
                   int32_t w, char character);

/// The marks row seam of the attribute drawing: the row at (x, y), middle variants at
/// the slot's point (x, y) as well.
void DrawMarksRow(const DrawContext& dc, const AttrTextRecord& rec, int32_t x, int32_t y, int shade);
