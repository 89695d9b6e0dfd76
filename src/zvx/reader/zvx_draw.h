// Value drawing: the value texts of many symbols at one time and delta, handed to one
// function of the caller with the caller's first request word.
//
// A display prepares a pack for an instant, files one request per symbol, then draws:
// texts that need no data (types without values, unsupported logging, constant virtual
// functions) are delivered at once, every other request registers a text callback, and
// the data are read at the instant. Requests kept for the caller are filed but not
// delivered.
#pragma once

#include <cstdint>

#include "zvx/reader/zvx_text_cb.h"  // ZvxTextFn

struct ZvxPackId;
struct ZvxObj;

/// Releases the value handles the drawing calls made for the pack and forgets its
/// requests (the pack's registrations are going: reset or destroy).
void zvxDrawRelease(ZvxPackId* pack);

/// The drawing flags of a prepared instant.
inline constexpr uint32_t ZVX_DRAW_LAST_TIME = 0x1;  // the last representable time
inline constexpr uint32_t ZVX_DRAW_SIM_END = 0x80;   // the simulation dataset's end

extern "C" {

/// Prepares the pack for the instant: 0; 3 for a NULL pack, 12 for a bad one, 10 when the
/// drawing record cannot be made.
int zvxPrepareToDrawStringValues(ZvxPackId* pack, uint32_t timeLow, uint32_t timeHigh, int32_t delta);
/// Files a request: word1 is handed back with the text, word2 and word3 are the radix and
/// the text flags, word4 a text slot (const char**) that gets "No_Data" when the
/// registration fails, or NULL. 0; 3, 12, or 2 without a prepared instant.
int zvxPrepareObjStringValue(ZvxPackId* pack, ZvxObj* symbol, void* word1, void* word2, void* word3,
                             void* word4);
/// Delivers and reads: 0 (also when fn ended the delivery by answering 1); 3 for a NULL
/// pack or function, 12, 2 without a prepared instant; a registration's error code.
int zvxDrawStringValues(ZvxPackId* pack, ZvxTextFn fn, void* data);

}  // extern "C"
