// Moving and scaling the view of a page: scroll region, zoom, fitting a box, showing a
// page, centring on objects, box texts, the screen's draw entry and the page
// subcommands (zoom, zoomrect, fullfit, fullscreen, scrollpos, pagesize,
// convertcoords, framecoords) with the module subcommands center and center_objects.
//
// Coordinates: model units are the layout's; view units are model units times the
// zoom; window units are view units minus the handle's view origin. The handle's
// visible area (visX0, visY0, visWidth, visHeight) is in view units.
#pragma once

#include <cstdint>

#include "fsm/fsm_netlist.h"
#include "fsm/fsm_pageview.h"

struct FsmCore;
struct FsmHandle;
struct Module;
struct ID;

/// The model point in the middle of the visible area becomes the view's centre.
void PageViewSetCentreFromViewport(PageView* view, const FsmHandle* handle);
/// The comp or net when it lies on the page (box, when given, grows by its extent).
Comp* PageViewFindComp(const PageView* view, const Comp* comp, BBox* box);
Net* PageViewFindNet(const PageView* view, const Net* net, BBox* box);

/// The comp half of taking the geometry: list indexes into gain, disabled comps moved
/// to the end, text boxes taken, compCount set (handle may be null: no text boxes).
void PageViewTakeComps(PageView* view, FsmHandle* handle);
/// Show page: zoom, scroll region, centre (the frame's middle when still 0, 0), marks.
void PageViewShowPage(PageView* view, FsmHandle* handle, float zoom, Module* module);
void PageViewSetScrollRegion(const PageView* view, Module* module);
/// Bounds the zoom, stores it in the module and the view, centres on (cx, cy).
void PageViewSetZoom(PageView* view, Module* module, float z, int32_t cx, int32_t cy);
/// Zooms so that the model box fills the visible area; false with "NAME: ..." in the result.
bool PageViewFitBox(PageView* view, Module* module, const char* name, BBox box);
/// Centres the view on one object (states and connections only).
void PageViewCentreOnObject(PageView* view, Module* module, const ID* id, int dx, int dy, bool cursor,
                            bool zoom);
/// Centres on the box of every listed object found on the page.
void PageViewCentreOnObjects(PageView* view, Module* module, const ID* ids, int count, bool zoom,
                             const char* name);
/// "%d %d %d %d" of the box into the core's result: unscaled, or scaled and (unless
/// noscroll) relative to the view origin.
void PageViewBoxText(const PageView* view, FsmCore* core, const BBox& box, bool scaled, bool noscroll);
/// Redraws the whole window when the id's state or connection is on this page.
void PageViewRedrawIfOnPage(const PageView* view, Module* module, const ID* id);
/// Draws the exposed view rectangle of the current page onto the handle's device.
void PageViewDrawArea(PageView* view, Module* module, FsmHandle* handle, int32_t x, int32_t y, int32_t width,
                      int32_t height, bool quick);

/// Page subcommands.
bool FsmCmd_zoom(PageView* view, FsmCore* core, int argc, const char** argv);
bool FsmCmd_zoomrect(PageView* view, FsmCore* core, int argc, const char** argv);
bool FsmCmd_fullfit(PageView* view, FsmCore* core, int argc, const char** argv);
bool FsmCmd_fullscreen(PageView* view, FsmCore* core, int argc, const char** argv);
bool FsmCmd_scrollpos(PageView* view, FsmCore* core, int argc, const char** argv);
bool FsmCmd_pagesize(PageView* view, FsmCore* core, int argc, const char** argv);
bool FsmCmd_convertcoords(PageView* view, FsmCore* core, int argc, const char** argv);
bool FsmCmd_framecoords(PageView* view, FsmCore* core, int argc, const char** argv);
/// Module subcommands.
bool FsmCmd_center(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_center_objects(Module* module, FsmCore* core, int argc, const char** argv);

/// Strict number words for the view commands ("expected integer but got ..." otherwise).
bool FsmViewInt(FsmCore* core, const char* word, int32_t* out);
bool FsmViewReal(FsmCore* core, const char* word, double* out);
