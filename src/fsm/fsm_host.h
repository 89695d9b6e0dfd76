// The widget record's view from the core: the 27 host callbacks through which a command
// core reaches its widget, and the handle that ties a widget to its core.
//
// The Tk widget fills every slot; a slot left null does nothing, so tests and headless
// users can run a core with an empty table.
#pragma once

#include <cstdint>

#include "fsm/fsm_props.h"

struct DrawDevice;
struct FsmCore;

/// Entries in the order the widget fills them; host is the widget record.
struct HostCallbacks {
    void (*setScrollRegion)(void* host, int x, int y, int width, int height);
    void (*fitScrollRegion)(void* host);
    void (*redrawAll)(void* host);
    void (*redrawArea)(void* host, int x, int y, int width, int height);
    void (*redrawAllScroll)(void* host);
    void (*centerOn)(void* host, int x, int y);
    void (*reserved)(void* host);
    void (*ownSelection)(void* host);
    void (*refreshWindow)(void* host);
    void (*notifyView)(void* host);
    void (*notifySelection)(void* host);
    void (*notifyObject)(void* host, const char* text);
    void (*notifyOther)(void* host);
    void (*bindCallback)(void* host, const char* text, int x, int y, int X, int Y);
    void (*messageOutput)(void* host, const char* id, const char* text);
    void (*progressNotify)(void* host, int step, double percent, const char* path);
    void (*propertyChanged)(void* host, const char* name, const char* value);
    void (*commandNotify)(void* host, const char* command);
    void (*outboxNotify)(void* host, const char* id, int flag);
    void (*busyCursor)(void* host);
    void (*normalCursor)(void* host);
    void (*panBegin)(void* host, int x, int y);
    void (*panMove)(void* host, int x, int y);
    void (*panEnd)(void* host, int x, int y);
    void (*rubberLine)(void* host, int x0, int y0, int x1, int y1);
    void (*rubberRect)(void* host, int x, int y, int width, int height);
    void (*infoLabel)(void* host, int show, const char* text, int x, int y, int right);
};

/// A widget's handle on its core.
struct FsmHandle {
    FsmCore* core;                              // owned
    void* widget;                               // the host record (callbacks' first argument)
    const HostCallbacks* host;                  // the widget's table; never null
    DrawDevice* filter;                         // duplicate-suppressing device around the widget's device
    int32_t viewX, viewY;                       // view origin
    int32_t visX0, visY0, visWidth, visHeight;  // visible area
    PropertyBlock props;                        // the widget's settings
};

/// A handle with a fresh core and default properties; device may be null (no drawing).
FsmHandle* FsmHandleNew(void* widget, const HostCallbacks* host, DrawDevice* device);
/// Destroys the core and the filter device (not the inner device), then the handle.
void FsmHandleFree(FsmHandle* handle);
/// Runs one subcommand with timing and the recursion guard; extra ends the
/// unknown-command message (may be null). The text is in FsmHandleResult.
bool FsmHandleRunCommand(FsmHandle* handle, int argc, const char** argv, const char* extra);
/// As FsmHandleRunCommand for a command text.
bool FsmHandleRunText(FsmHandle* handle, const char* text);
const char* FsmHandleResult(const FsmHandle* handle);
/// Stores the viewport (and passes it to the current page once pages exist).
void FsmHandleSetViewport(FsmHandle* handle, int x, int y, int x0, int y0, int width, int height);
/// While a command runs: its progress step and percent (and the interrupt request).
int FsmHandleProgress(FsmHandle* handle, int interrupt, double* percent);
/// Mouse entries; each answers false (and does nothing) while the core is busy.
bool FsmHandlePress(FsmHandle* handle, int button, int modifier, int x, int y);
bool FsmHandleRelease(FsmHandle* handle, int button, int modifier, int x, int y);
bool FsmHandleDoubleClick(FsmHandle* handle, int button, int modifier, int x, int y);
bool FsmHandleDragMotion(FsmHandle* handle, int button, int modifier, int x, int y);
bool FsmHandleHoverMotion(FsmHandle* handle, int x, int y);
/// Draws an area through the painter once pages exist; false while the core is busy
/// or when nothing could be drawn.
bool FsmHandleDrawArea(FsmHandle* handle, int x0, int y0, int width, int height, bool quick);
/// The unmap and lost-selection hooks (nothing to do yet beyond the guard).
void FsmHandleUnmap(FsmHandle* handle);
void FsmHandleLostSelection(FsmHandle* handle);
