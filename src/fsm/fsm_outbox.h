// The outbox record: a text box a script attaches to a state or a connection, with
// the anchor points its placement, picking and dragging are measured from.
//
// Measuring and drawing the box belong to the outbox drawing; this header holds only
// what picking and dragging need as well.
#pragma once

#include <cstdint>

#include "fsm/fsm_netlist.h"

inline constexpr uint8_t outbox_Visible = 0x1;
inline constexpr uint8_t outbox_Multi = 0x4;

struct OutBox {
    char* text;        // lines separated by "\n"; owned
    int32_t dx, dy;    // top-left corner from the owner's anchor; 0, 0 until placed
    BBox box;          // measured size with margins; all 0 until measured
    int16_t fontSize;  // default 10
    int16_t bgColor;   // outbox colour numbers 0..9
    int16_t textColor;
    int16_t sepColor;
    void* owner;  // Comp* or Net*
    int32_t textBottom, textTop;
    int16_t ownerKind;   // 5 state, 6 connection
    uint8_t flags;       // outbox_Visible, outbox_Multi
    int16_t pageNumber;  // copied from the owner before each drawing
};

struct ModelPoint {
    int32_t x, y;
};

/// (x + symbol right + symbol top, y + symbol top) of the state.
ModelPoint OutboxAnchorOfState(const Comp* comp);
/// The first wire point flagged 0x10, else the last flagged 0x20, else the middle of a
/// two-point wire, else (0, 0).
ModelPoint OutboxAnchorOfConnection(const Net* net);
/// The point the box offset counts from: a state's outbox anchor, a connection's first
/// wire point ((0, 0) without wires).
ModelPoint OutboxOwnerOrigin(const OutBox* box);

struct Module;

/// A new outbox with the creation values (offset 0, 0, font size 10, colours 0, 1, 1,
/// visible) for the owner of kind 5 (state) or 6 (connection), with a copy of the text.
OutBox* OutboxNew(const char* text, void* owner, int kind);
/// Gives an existing outbox a new text (the old one is freed) and the creation values
/// again; the offset stays.
void OutboxReset(OutBox* box, const char* text);
/// Takes the outbox out of the database's list (the last one moves into its place),
/// clears its owner's field and frees it.
void OutboxRemove(Module* module, OutBox* box);
/// Frees the outbox and its text (its owner frees it this way).
void OutboxFree(OutBox* box);
