// The SVG device: every drawing operation becomes one SVG element with a complete inline
// style, inside a group that clips the drawing to the printable area or, on request,
// carries an embedded pan and zoom script. There is one device per process; its
// operations ignore the device argument and work on that one device.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fsm/fsm_device.h"
#include "fsm/fsm_txtbuf.h"

struct SvgDevice {
    DrawDevice* ops;  // the operation slots (a separate block)
    int32_t curRed, curGreen, curBlue;
    int32_t lastWidth;
    int32_t dashType;
    float textSize;
    char colorMode;  // 'C', 'I' or 'M'
    float pageWidth, pageHeight;
    float margin;
    char* fontName;  // owned
    char* title;     // owned
    char* fileName;  // owned
    FILE* file;
    uint32_t background[2];
    uint8_t scriptEmbed;
    int32_t originX, originY;
    int32_t pageCount;
    int32_t pageLabel;
    uint8_t rotated;
    float scale;  // device units per SVG user unit (10: one unit is one point)
};

/// The process's device, made on first use.
SvgDevice* SvgDeviceGet();
/// Frees the device and its slot block (a file still open is closed as it is).
void SvgDeviceDrop();
int SvgOpen(SvgDevice* device, FsmTxtBuf* errorText, char colorMode, const char* fontName, const char* title,
            const char* fileName, uint32_t background0, uint32_t background1, float pageWidth,
            float pageHeight, const char* marginText, bool scriptEmbed);
void SvgPrintableArea(const SvgDevice* device, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
void SvgSetPageLabel(SvgDevice* device, int32_t n);
void SvgEndPage(SvgDevice* device);
int SvgClose(SvgDevice* device, FsmTxtBuf* errorText);

/// Text as XML character data: the five entity escapes, characters outside ASCII as
/// numeric references of their code point (UTF-8 decoded; a byte that starts no valid
/// sequence stands for itself), tab, line feed and carriage return as references, other
/// control characters dropped.
void SvgAppendEscaped(FILE* out, const char* text, int length);
