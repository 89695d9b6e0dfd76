// Page drawing: the states and connections of a generated page in their fixed order
// (states, connections, recent highlights, deferred highlighted connections, labels,
// debug points, outboxes), the drawing of one state and one connection, and the print
// path that puts one page on a print or export device.
//
// Highlights, attribute texts, labels and outboxes come from the marks, attribute-text
// and outbox code (fsm_marktable.h, fsm_attrdraw.h, fsm_outboxdraw.h).
#pragma once

#include <cstdint>
#include <vector>

#include "fsm/fsm_device.h"
#include "fsm/fsm_netlist.h"
#include "fsm/fsm_painter.h"
#include "fsm/fsm_pageview.h"

struct PropertyBlock;

/// Presence bits of "@color", "@fillcolor" and "@style" in a symbol's sflags (the
/// attribute code sets them; they are never cleared).
inline constexpr uint16_t sym_AttrColor = 0x2000;
inline constexpr uint16_t sym_AttrFill = 0x4000;
inline constexpr uint16_t sym_AttrStyle = 0x8000;

/// One highlight of an object (pin 1, wire segment 2-4, state 5, connection 6,
/// attribute 8) with its colour and width bytes; segment nodes carry their piece.
struct HighlightNode {
    const HighlightNode* next;
    uint8_t kind;
    uint8_t color;
    uint8_t width;
    int32_t index;           // pin number or attribute index; -1 when it names several objects
    const char* attrName;    // attribute nodes
    const WirePoint* piece;  // segment nodes: the highlighted piece
    int32_t pieceCount;
};

/// Highlights of a state's attribute texts and marks. Nodes that name an attribute by
/// name (index < 0) form one list in which a node equal to one already there (same
/// name) is dropped, so of two highlights of one name the first shows. Nodes of one
/// pin or attribute index are applied in the order of that index's chain: the first
/// filed, then the others newest first; the last one applied shows.
void ApplyNamedAttrNodes(DrawStyle* style, const HighlightNode* nodes, const char* name,
                         const PropertyBlock* settings);
void ApplyAttrNodes(DrawStyle* style, const HighlightNode* nodes, int index, const char* name,
                    const PropertyBlock* settings);

/// What one drawing needs: the painter, the device, the settings and the recent
/// highlights of the page view.
struct DrawContext {
    Painter* painter;
    DrawDevice* device;
    const PropertyBlock* settings;
    DrawDevice* filter;                      // the duplicate-suppressing device when the widget uses one
    const std::vector<int32_t>* feedPoints;  // x, y pairs of the generator's feedthroughs, or null
};

/// Attribute style lookups: 0 solid, 1 "dashed", 2 "dashed2", 3 "thick_solid".
int StyleAttr(List attrs);
bool ColorAttr(List attrs, const char* name, FsmColor* out);

/// connNodes: for a page connector, the highlight nodes of the connection it stands for;
/// a connection node highlights the connector as it highlights the connection.
void DrawState(const DrawContext& dc, const Comp* comp, DrawStyle style, const HighlightNode* nodes,
               const HighlightNode* connNodes = nullptr);
/// path: the page view's drawing index of the net's wire (null or stale: the points
/// are walked).
void DrawConnection(const DrawContext& dc, const Net* net, DrawStyle style, const HighlightNode* nodes,
                    bool labels, const PathIndex* path = nullptr);
void DrawDebugPoints(const DrawContext& dc, const DrawStyle& style);
/// Draws the part of the page inside the model rectangle.
void DrawPage(PageView* view, const DrawContext& dc, const DrawStyle& base, int32_t x0, int32_t y0,
              int32_t x1, int32_t y1);
/// The base style of a drawing: debug boxes, grey mode and debug points from the first
/// debug word, the connection attribute bits, and the print bit.
DrawStyle BaseStyle(const PropertyBlock* settings, uint16_t connAttrBits, bool print);

/// The page frame: outer and inner rectangles, zone letters (across) and digits (down)
/// with ticks, and the title box with the date and the page label. Labels are written
/// when printing (style_Print in flags) or when the frame text is at least 7 units.
void DrawPageFrame(const DrawContext& dc, const Page* page, uint16_t flags, const char* title,
                   const char* pageLabel);

/// Puts one generated page on a print or export device: origin from the box centre and
/// the printable size, the page box as both clip rectangles, no highlights unless asked.
void DrawPageForPrint(PageView* view, const DrawContext& dc, float zoom, bool rotate, const BBox& box,
                      int32_t m1, int32_t m2, int32_t w, int32_t h, uint16_t connAttrBits);

/// The page view's counts and net boxes: nets sorted by name, each box the wire points
/// widened by 4 (and by 100 up and down for connection names when settings say so).
/// Each net also gets the drawing index of its wire.
void PageViewComputeGeometry(PageView* view, const PropertyBlock* settings = nullptr);
/// Frees the net boxes and drawing indexes (counts become 0).
void PageViewFreeGeometry(PageView* view);
