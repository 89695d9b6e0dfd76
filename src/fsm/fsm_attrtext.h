// Measuring attribute texts: the multi-line text block, and how far the texts a comp
// shows grow its box. The drawing of the texts lives with the painter.
//
// Texts are measured through the widget's drawing device (its textWidth and textBox), or
// by the character-count estimate when the widget has no device: a core without a display
// (tests, benches) lays out the same whatever fonts the machine has.
#pragma once

#include <cstdint>

#include "fsm/fsm_netlist.h"

struct FsmHandle;
struct AttrSlot;

/// The width of text at size.
int32_t FsmMeasureTextWidth(FsmHandle* widget, const char* text, float size);
/// The box of the first length bytes of text at size, anchored by flags.
void FsmMeasureTextBox(FsmHandle* widget, float size, const char* text, int length, uint32_t flags,
                       int32_t* left, int32_t* right, int32_t* top, int32_t* bottom);

/// Metrics of a multi-line text.
struct TextBlock {
    const char* text;
    const char* firstEnd;  // end of the first line
    uint32_t flags;
    int32_t dx, dy;  // offset of the first line
    int32_t pitch;
};
TextBlock TextBlockMake(const char* text, uint32_t flags, float size, FsmHandle* widget);

void MeasureText(BBox* box, const AttrSlot* slot, bool shownAnyway, const char* text, double scale,
                 FsmHandle* widget, int limit);
void AttrTextExtent(BBox* box, const AttrSlot* slot, const char* text, FsmHandle* widget, bool shownAnyway,
                    int limit);
void CompTextBox(Comp* comp, FsmHandle* widget, bool limited);
void FeedTextBox(Comp* comp, FsmHandle* widget, bool limited);
/// The device anchor of a slot's anchor code (codes 0 and 1 both give 0).
uint32_t SlotDeviceAnchor(uint16_t slotFlags);
