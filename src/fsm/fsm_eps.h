// The Encapsulated PostScript device: every drawing operation becomes one line of
// PostScript calling a small procedure set carried in the file's prolog. Device units
// are tenths of a point; style lines are written only when they change on a page.
#pragma once

#include <cstdint>
#include <cstdio>

#include "fsm/fsm_device.h"
#include "fsm/fsm_txtbuf.h"

struct EpsDevice {
    DrawDevice slots;
    int32_t lastRed, lastGreen, lastBlue;
    int32_t lastWidth;
    int32_t lastDash;
    float lastTextSize;
    char colorMode;  // 'C', 'I' or 'M'
    float pageWidth, pageHeight;
    float margin;
    char* fontName;  // owned
    char* title;     // owned
    char* fileName;  // owned
    FILE* file;
    uint32_t background[2];  // the two words of an FsmColor
    int32_t originX, originY;
    int32_t pageCount;
    int32_t pageLabel;  // next page's number; 0 while a page is open; -1 after its end
    uint8_t rotated;
};

/// A cleared device with its slots filled.
EpsDevice* EpsDeviceNew();
/// Frees the device (a file still open is closed without a trailer).
void EpsDeviceFree(EpsDevice* device);
/// Opens fileName and writes the header; 1, or 0 with the reason in errorText.
int EpsOpen(EpsDevice* device, FsmTxtBuf* errorText, char colorMode, const char* fontName, const char* title,
            const char* fileName, uint32_t background0, uint32_t background1, float pageWidth,
            float pageHeight, const char* marginText);
/// The rectangle inside the margins, in device units.
void EpsPrintableArea(const EpsDevice* device, int32_t* x, int32_t* y, int32_t* width, int32_t* height);
void EpsSetPageLabel(EpsDevice* device, int32_t n);
void EpsEndPage(EpsDevice* device);
/// Writes the trailer, closes the file and reports; 1 on success.
int EpsClose(EpsDevice* device, FsmTxtBuf* errorText);

/// The user named in the header: USERNAME, else LOGNAME, else "?".
const char* EpsUserName();
