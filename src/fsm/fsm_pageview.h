// The view of one generated page: its layout page, zoom and centre, the per-net boxes
// and the marks to draw. This file holds the record and the life-cycle calls the
// database needs; viewing, centring and drawing belong to the page-view code, which
// fills fsm_view_seams.
#pragma once

#include <cstdint>

#include "fsm/fsm_list.h"
#include "fsm/fsm_netlist.h"

struct FsmHandle;
struct FsmCore;
struct Module;
struct ID;

struct NetBox {
    int32_t x0, y0, x1, y1;
};

struct PathIndex;

struct PageView {
    char* outboxPickText;  // owned; null when none
    Page* page;            // owned by the database's page list
    float zoom;            // the painter's zoom
    int32_t compCount;
    int32_t netCount;
    NetBox* netBoxes;      // netCount boxes, owned
    PathIndex** netPaths;  // netCount drawing indexes of the wires (entries may be null), owned
    int32_t centerX, centerY;
    void* markTable;  // page highlight table (page-view code)
    OutBox* dragOutbox;
    List recentHighlights;
    void* stateDrag;
};

/// Placement hint of increment.
struct PlacementHint {
    int32_t x, y;
    int32_t centerX, centerY;
    int32_t pageNumber;
    Comp* comp;
    int32_t pin;
    int32_t placedX, placedY;
    uint8_t hasComp;
};

PageView* PageViewCreate(Page* page, float zoom, FsmHandle* handle);
void PageViewDestroy(PageView* view);
bool PageViewGenerated(const PageView* view);
bool PageViewTooHigh(const PageView* view);
bool PageViewTooWide(const PageView* view);

/// Calls the page-view code makes available; null slots do the minimal thing noted.
struct FsmViewSeams {
    /// After generation (null: counts taken from the page lists, each net box from its wire).
    void (*takeGeometry)(PageView* view);
    /// Show page (null: the zoom is stored).
    void (*showPage)(PageView* view, FsmHandle* handle, float zoom, Module* module);
    /// The hint of increment at a point (null: a hint with the point and the centre).
    PlacementHint* (*hintAtPoint)(PageView* view, int32_t x, int32_t y);
    /// The hint at an object; null answer: the object kind cannot carry one (null slot:
    /// a state gives a hint at its position).
    PlacementHint* (*hintAtObject)(PageView* view, const ID* id);
    /// Centring of center and center_objects (null: the commands are not available).
    bool (*centerOnObject)(PageView* view, FsmHandle* handle, const ID* id, int dx, int dy, bool cursor,
                           bool zoom);
    /// Rebuilds the view's page highlight table from the module's selection (as
    /// selected) and highlight lists; redraw asks for a redraw of what changed (null:
    /// no marks are kept).
    void (*markUpdate)(PageView* view, Module* module, bool redraw);
    /// Measures every outbox of the module again at a new zoom (null: nothing to measure).
    void (*remeasureOutboxes)(Module* module, float zoom);
    /// Widens the fullfit box by the module's visible outboxes on this page (null: none).
    void (*outboxFitBox)(Module* module, const PageView* view, BBox* box);
};
extern FsmViewSeams fsm_view_seams;

/// After generation; handle (may be null) supplies the settings and the text measuring.
void PageViewTakeGeometry(PageView* view, FsmHandle* handle = nullptr);
void PageViewShow(PageView* view, FsmHandle* handle, float zoom, Module* module);
PlacementHint* PageViewHintAtPoint(PageView* view, int32_t x, int32_t y);
PlacementHint* PageViewHintAtObject(PageView* view, const ID* id);
