// The widget's 66 named properties (colours, font sizes, switches, limits) and the
// further settings that live beside them, with the text forms the `property` command
// reads and writes.
//
// Properties are looked up by name, case-insensitively, by binary search over a table
// kept in ascending case-insensitive order; -reset and -print walk that order.
#pragma once

#include <cstdint>

#include "fsm/fsm_number.h"

/// Settings of one widget. Other code reads the fields by name.
struct PropertyBlock {
    FsmColor attrcolor;
    int16_t attrfontsize;
    FsmColor backgroundcolor;
    uint8_t bevelattr;
    FsmColor boxcolor[4];
    int16_t boxfontsize;
    int16_t closeenough;
    FsmColor connattrbgcolor;
    int16_t connattrmax;
    FsmColor conncolor;
    int16_t connfontsize;
    uint8_t directed;
    uint8_t enableduplicateconnection;
    uint8_t enablesort;
    FsmColor fillcolor[4];  // fillcolor1..fillcolor3 at 1..3; 0 unused
    uint8_t fitpage;
    uint8_t hiattrvalue;
    int16_t lrview;
    float maxzoom;
    FsmColor objecthighlight[20];
    FsmColor outboxcolor[10];
    uint8_t selectbycolor9;
    int16_t shapetype;
    uint8_t showattribute;
    int16_t showconnattr;
    uint8_t showconnattrbg;
    uint8_t showconnname;
    int16_t showfeedbackstub;
    uint8_t showperipherycomponents;
    uint8_t showstatename;
    FsmColor statecolor;
    int16_t statefontsize;
    int32_t timelimit;

    // Debug-flag words of the nine groups and the value settings of the layout (in
    // the order of fsm_dbg.h); bit 2 of the first word is grey mode.
    uint32_t debugWords[9];
    int32_t debugValues[16];

    // Settings no property names; 0 until something sets them.
    int32_t layoutMode;  // 0 tree, 1 general, 2 centred
    int32_t branching;
    int32_t incrementalMode;
    int32_t pickMode;
    int32_t caseInsensitive;
    int32_t levelBoundB, levelBoundT;
    int32_t gridStep;
    int32_t largeNetPins;
    FsmColor greyColor;
    int32_t frameTextSize;
    FsmColor frameColor;
    int32_t marksSwitch, flaggedAttrSwitch, markSize, attrPickMode, lineTextLimit;
    int32_t searchPrint;
};

/// Grey mode lives in the first debug word.
inline constexpr uint32_t fsm_greymode_bit = 2;

enum class FsmPropType : uint8_t { Flag, Int16, Int32, Real, Color };

struct FsmProperty {
    const char* name;
    FsmPropType type;
    const char* def;  // default text
    int offset;       // byte offset of the value in PropertyBlock
};

/// Rows in ascending case-insensitive name order.
int FsmPropertyCount();
const FsmProperty* FsmPropertyAt(int i);
/// Case-insensitive binary search; null when no property has that name.
const FsmProperty* FsmPropertyFind(const char* name);

/// Clears the block and sets every property to its default (no notifications).
void initProperties(PropertyBlock* block);
/// The read form of the value: "%d", "%g" or "#rrggbb" (out holds 32 bytes).
void FsmPropertyText(const PropertyBlock* block, const FsmProperty* p, char* out);
/// The read form a text would have once set (defaults compare normalised); false when
/// the text does not parse.
bool FsmPropertyNormal(const FsmProperty* p, const char* text, char* out);
/// Parses and stores; *changed says whether the value differs. Answers null, or the
/// error ("bad bool value", "bad color value") leaving the old value.
const char* FsmPropertySet(PropertyBlock* block, const FsmProperty* p, const char* text, bool* changed);
/// Boolean texts: 1 for "1/on/true", 0 for "0/off/false" (case-insensitive), else -1.
int FsmPropertyBool(const char* text);
