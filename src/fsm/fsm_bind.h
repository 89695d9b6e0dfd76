// Mouse bindings: the table from gestures (click, double click, stroke in a direction,
// with a button and a modifier) to actions, the `bind` subcommand, and the gesture
// state that the interaction code drives.
#pragma once

#include <cstdint>

#include "fsm/fsm_fkh.h"

struct FsmCore;

struct BindKey {
    int32_t modifier;   // 0 none, 1 shift, 3 ctrl
    int32_t button;     // 1, 2, 3
    int32_t kind;       // 1 click, 2 doubleclick, 3 stroke
    int32_t direction;  // 0 none, 1 N, 2 S, 3 W, 4 E, 5 NW, 6 SW, 7 NE, 8 SE
};

struct BindEntry {
    BindKey key;
    int32_t action;      // 1..12, names in fsm_bind_action_names
    int32_t echoType;    // 0 none, 1 line, 2 rectangle
    char echoText[32];   // at most 31 characters
    char eventText[32];  // the type text as first given, at most 31 characters
};

struct BindTable {
    FixedKeyHash<BindKey, BindEntry> map;
    // Gesture state; points are window coordinates.
    int32_t pressButton;  // 0 when no press is pending
    int32_t pressModifier;
    int32_t pressX, pressY;
    int32_t lastX, lastY;
    bool echoShown;
    bool panning;
};

/// Action names by code (index 0 unused).
extern const char* const fsm_bind_action_names[13];

/// A table with the default bindings.
BindTable* BindTableNew();
void BindTableFree(BindTable* table);
/// Removes every binding; with defaults, makes the default bindings again.
void BindTableReset(BindTable* table, bool defaults);
/// Parses an event-type text; false for an invalid type.
bool BindParseEventType(const char* text, BindKey* key);
/// The entry bound to key, or null.
BindEntry* BindTableFind(BindTable* table, const BindKey& key);
/// The "TYPE -action NAME ..." text of an entry (appended to out, 200 bytes suffice
/// for the fixed parts; the echo text is list-quoted).
void BindEntryText(const BindEntry* entry, struct FsmTxtBuf* out);
