// The widget's Tk option table: 105 options in configure order, families expanded in
// place, each with how it reaches the command core.
#pragma once

#include <tk.h>

#include <vector>

/// How an option reaches the core.
enum class OptionRole { Plain, Property, Logfile };

/// One value slot per option; Tk writes the typed value at the slot's address.
union OptionValue {
    int i;
    double d;
    char* s;
    XColor* color;
    Tk_Cursor cursor;
    Tk_Font font;
};

struct OptionInfo {
    const char* name;  // "-attrcolor"
    int type;          // TK_CONFIG_* type
    const char* def;   // default text; null when none
    OptionRole role;
    int slot;  // index into the value slots; -1 for synonyms
};

inline constexpr int morrant_option_count = 105;

/// The Tk spec table (ending with TK_CONFIG_END); offsets are relative to base, the
/// offset of the value slots in the widget record.
const Tk_ConfigSpec* MorrantConfigSpecs(int base);
/// Option metadata, in table order (synonyms included).
const std::vector<OptionInfo>& MorrantOptions();
/// The option of a property name (option name without its dash), or null.
const OptionInfo* MorrantOptionForProperty(const char* property);
/// The option an argument names (exact, or a unique prefix; synonyms resolved), or null.
const OptionInfo* MorrantResolveOption(const char* arg);
