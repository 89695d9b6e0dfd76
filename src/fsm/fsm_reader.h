// The state-machine description reader behind readfile.
#pragma once

#include <cstdint>

#include "fsm/fsm_txtbuf.h"

struct FsmCore;

struct ReaderState {
    FsmTxtBuf errors;  // accumulated messages
    int32_t errorCount = 0;
    FsmCore* core = nullptr;  // its current database receives the machine
};

/// Reads a description file into the core's current database: -1 when the file
/// cannot be opened, 0 when an error message was written, 1 otherwise. A failing read
/// raises an internal error through the error trap.
int readDescription(ReaderState* state, const char* fileName);
