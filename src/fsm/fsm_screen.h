// The screen device: the drawing operations on a window's pixmap, with the origin and
// rotation mapping, colour modes, cached pens and fonts, consecutive segments joined
// into polylines, long polylines drawn in chunks, and text anchored by its font's
// metrics.
//
// The device does its bookkeeping itself and draws through a backend table: the widget
// fills it with window-system calls, tests with a recorder. Coordinates reaching the
// backend are device pixels after the mapping, clamped to -32768 ... 32767.
#pragma once

#include <cstdint>

#include "fsm/fsm_device.h"

/// Font metrics in pixels: the cell height H, descent D, and A (ascent less the
/// internal leading).
struct ScreenFontMetrics {
    int32_t height, descent, ascentLessLeading, internalLeading;
};

/// Drawing calls of the window system; colours are 0xRRGGBB after the colour mode.
struct ScreenBackend {
    void (*setPen)(void* ctx, int32_t width, int style, uint32_t rgb,
                   bool wide);  // style 0 solid, 1 dashed, 2 dash-dot
    void (*drawLines)(void* ctx, int n, const int32_t* xs, const int32_t* ys);
    void (*fillRect)(void* ctx, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rgb);
    void (*fillPolygon)(void* ctx, int n, const int32_t* xs, const int32_t* ys, uint32_t rgb);
    void (*drawEllipse)(void* ctx, int32_t x, int32_t y, int32_t width, int32_t height);
    void (*fillEllipse)(void* ctx, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rgb);
    /// A font of that pixel height, turned by escapement tenths of a degree.
    void* (*createFont)(void* ctx, int32_t pixelHeight, int escapement);
    void (*freeFont)(void* ctx, void* font);
    ScreenFontMetrics (*metrics)(void* ctx, void* font);
    /// Width of the text in pixels; negative when it cannot be measured.
    int32_t (*textWidth)(void* ctx, void* font, const char* text, int length);
    /// Draws the text with the bottom of its cell at (x, y) (for turned text: the bottom
    /// side of the turned cell passes through the point).
    void (*drawText)(void* ctx, void* font, const char* text, int length, int32_t x, int32_t y,
                     int escapement, uint32_t rgb);
};

struct ScreenFont {
    float size = -1;
    int escapement = -1;
    void* handle = nullptr;
};

struct ScreenDevice {
    DrawDevice slots;  // first: the device is its slot table
    const ScreenBackend* backend;
    void* ctx;
    bool attached;
    int32_t originX, originY;
    bool rotated;
    char colorMode;             // 'C', 'I' or 'M'
    int32_t penWidth, penDash;  // cached; -1 after attach
    uint32_t penColor;
    bool penColorSet;
    uint32_t textColor;
    bool textColorSet;
    float textSize;
    ScreenFont current, previous;
    ScreenFontMetrics metrics;
    int32_t pendX[30], pendY[30];
    int pendCount;
};

/// A detached device drawing through backend (ctx is handed back on every call).
ScreenDevice* ScreenDeviceNew(const ScreenBackend* backend, void* ctx);
/// Frees the cached fonts and the device.
void ScreenDeviceFree(ScreenDevice* device);
/// Starts a drawing: empty pending polyline, pen caches reset, colour mode "C".
void ScreenAttach(ScreenDevice* device);
void ScreenAttachForPrint(ScreenDevice* device, char colorMode);
/// Draws what is pending and ends the drawing.
void ScreenDetach(ScreenDevice* device);
/// The colour a device colour becomes in a colour mode.
uint32_t ScreenColor(char mode, const FsmColor& color);
/// Draws the pending polyline (the page end and detach do this too).
void ScreenFlush(ScreenDevice* device);
