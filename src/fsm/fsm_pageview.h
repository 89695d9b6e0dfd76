// The view of one generated page: its layout page, zoom and centre, the per-net boxes
// and the marks to draw. This file holds the record and the life-cycle calls the
// database needs; viewing, centring and drawing belong to the page-view code
// (fsm_view.h, fsm_pagedraw.h, fsm_marktable.h, fsm_outboxdraw.h).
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

/// After generation; handle (may be null) supplies the settings and the text measuring.
void PageViewTakeGeometry(PageView* view, FsmHandle* handle = nullptr);
void PageViewShow(PageView* view, FsmHandle* handle, float zoom, Module* module);
PlacementHint* PageViewHintAtPoint(PageView* view, int32_t x, int32_t y);
PlacementHint* PageViewHintAtObject(PageView* view, const ID* id);
