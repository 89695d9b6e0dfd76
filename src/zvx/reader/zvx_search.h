// Searches over logged data: the next or previous event of a signal, the next time a
// signal takes a value or an expression becomes true, the next change of any signal of a
// group, and the next message.
//
// A search registers a match test as the event callback of what it watches and a count
// check as the time (or, per delta, the delta-end) callback of a pack read. Forward
// searches read from the start to the limit until the wanted number of matches is
// counted; backward searches read windows between the data's checkpoints, each ending
// just before the current position. The interrupt switch is process-wide: while it is set
// every callback of a search asks the read to stop and the found count is -1.
#pragma once

#include <cstdint>

struct ZvxPackId;
struct ZvxObj;
struct ZvxValueId;
struct ZvxSymbolList;
struct ZvxFile;
struct type_desc;

/// Public search flags.
inline constexpr int ZVX_SEARCH_RISING = 0x1;
inline constexpr int ZVX_SEARCH_FALLING = 0x2;
inline constexpr int ZVX_SEARCH_BACKWARD = 0x4;
inline constexpr int ZVX_SEARCH_DELTA = 0x8;
inline constexpr int ZVX_SEARCH_MESSAGES = 0x10;
inline constexpr int ZVX_SEARCH_START_COUNTS = 0x20;
inline constexpr int ZVX_SEARCH_RECORD_ONLY = 0x40;

extern "C" {

int zvxSearchForSignalEvent(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, int64_t start,
                            int startDelta, int wanted, int flags, int64_t* foundTime, int* foundDelta,
                            int* foundCount, int64_t* limit);
int zvxSearchForSignalValue(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, const char* valueText,
                            int64_t start, int startDelta, int wanted, int flags, int64_t* foundTime,
                            int* foundDelta, int* foundCount, int64_t* limit);
int zvxSearchForCondition(ZvxPackId* pack, const char* exprText, int64_t start, int startDelta, int wanted,
                          int flags, int64_t* foundTime, int* foundDelta, int* foundCount, int64_t* limit);
int zvxSearchForGroupEvents(ZvxPackId* pack, ZvxSymbolList* symbolList, int64_t start, int startDelta,
                            int wanted, int flags, int64_t* foundTime, int* foundDelta, int* foundCount,
                            int64_t* limit);
int zvxSearchForMessage(ZvxPackId* pack, int64_t start, int startDelta, int wanted, int flags,
                        int64_t* foundTime, int* foundDelta, int* foundCount, int64_t* limit);
/// The worker behind the five: 0 or the error code (3 NULL pack or missing symbol, 14 a
/// value text of the wrong type or an evaluation error, 21 a symbol without type, 32 a
/// symbol that is not logged, or the code of a registration or of the expression compile).
/// limit: NULL for none (forward: the pack's end; backward: 0).
int zvxiSearch(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, const char* valueText,
               ZvxSymbolList* symbolList, int64_t start, int startDelta, int wanted, int flags, int unused1,
               int unused2, int64_t* foundTime, int* foundDelta, int* foundCount, int64_t* limit);
/// The interrupt switch: set and clear; both return the previous state.
int zvxSearchInterrupt();
int zvxSearchResume();
/// Removes one enclosing pair of double quotes, braces or parentheses in place; the text.
char* zvxStripEnclosing(char* text);

}  // extern "C"

/// Forgets the interrupt switch and the event-service counter (tests).
void zvxSearchStateReset();
