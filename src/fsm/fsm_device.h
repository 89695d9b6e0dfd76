// The drawing device: the eighteen operation slots every output kind fills, the
// character-count text estimate of the file devices, and the duplicate-suppressing
// device that drops segments already drawn in the same style when a picture is small.
//
// Slot order is fixed: the painter calls slots by position, and every device record
// starts with this table so that the record's address is the table's.
#pragma once

#include <cstdint>

#include "fsm/fsm_number.h"

struct DrawDevice;

struct DrawDevice {
    void (*beginPage)(DrawDevice* d, int32_t x0, int32_t y0, int rotate);
    void (*setLineStyle)(DrawDevice* d, int32_t width, const FsmColor* color, int dash);
    void (*setTextStyle)(DrawDevice* d, float size, const FsmColor* color);
    void (*line)(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void (*polyline)(DrawDevice* d, int n, const int32_t* xs, const int32_t* ys);
    void (*dot)(DrawDevice* d, int32_t x, int32_t y, int32_t size);
    void (*circle)(DrawDevice* d, int32_t x, int32_t y, int32_t diameter);
    void (*arcus)(DrawDevice* d, float cx, float cy, float diameter, float start, float sweep);
    void (*filledCircle)(DrawDevice* d, int32_t x, int32_t y, int32_t diameter);
    void (*filledRect)(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void (*arrowHead)(DrawDevice* d, int32_t bx, int32_t by, int32_t tx, int32_t ty);
    void (*filledTriangle)(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                           int32_t y3);
    void (*colorRect)(DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const FsmColor* color);
    void (*colorCircle)(DrawDevice* d, int32_t x, int32_t y, int32_t diameter, const FsmColor* color);
    void (*colorPolygon)(DrawDevice* d, int n, const int32_t* xs, const int32_t* ys, const FsmColor* color);
    void (*text)(DrawDevice* d, const char* text, int length, int32_t x, int32_t y, uint32_t flags);
    int32_t (*textWidth)(DrawDevice* d, const char* text, float size);
    void (*textBox)(DrawDevice* d, float size, const char* text, int length, uint32_t flags, int32_t* left,
                    int32_t* right, int32_t* top, int32_t* bottom);
};

/// Text flag bits: the anchor code and vertical text.
inline constexpr uint32_t fsm_text_anchor_mask = 0x0F;
inline constexpr uint32_t fsm_text_vertical = 0x80;

/// The box a text of length characters covers around its anchor, estimated from the
/// character count (character width trunc(size × 0.6 + 0.5), height trunc(size + 0.5)).
void FsmTextBoxEstimate(float size, int length, uint32_t flags, int32_t* left, int32_t* right, int32_t* top,
                        int32_t* bottom);
/// The estimated width of a zero-terminated text; 0 for null.
int32_t FsmTextWidthEstimate(const char* text, float size);

/// Builds the duplicate-suppressing device around inner (which it does not own).
DrawDevice* FsmDeviceFilterNew(DrawDevice* inner);
/// Prepares one drawing pass: level 2 below scale 0.01, 1 below 0.1, else 0; forgets
/// every segment and makes the next drawing operation send its style again.
void FsmDeviceFilterReset(DrawDevice* filter, double scale);
/// Resets and frees the filter; the inner device stays.
void FsmDeviceFilterFree(DrawDevice* filter);
/// The filter's level of detail (0, 1, 2).
int FsmDeviceFilterLevel(const DrawDevice* filter);
