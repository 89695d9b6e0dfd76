// Logic-value literal spellings: which enumeration literal images stand for which logic
// value, and the user-replaceable lists of alias spellings of the nine logic values.
//
// The alias table is process-wide: it starts as a built-in constant table and becomes a
// private copy in the session pool at the first replacement (logic_alias_reset returns
// to the built-in one, for tests).
#pragma once

#include <cstdint>

struct type_desc;

/// Index order of the alias table: '0' '1' 'X' 'Z' 'U' 'W' 'H' 'L' '-'.
inline constexpr int LOGIC_ALIAS_COUNT = 9;
extern const char logic_alias_values[LOGIC_ALIAS_COUNT + 1];

/// The logic character ('0' '1' 'U' 'X' 'Z') an enumeration literal image stands for;
/// NULL reads as "".
int logic_char_from_literal(const char* image);

/// Per-enumeration map from literal position to logic character (common_malloc).
struct logic_char_map {
    const type_desc* type;  ///< the enumeration
    uint8_t* table;         ///< one character per literal (last index + 1 bytes)
    int32_t size;           ///< bytes in table
};
/// A new map with an unfilled table; NULL for a descriptor that is no enumeration.
logic_char_map* logic_char_map_new(const type_desc* enum_type);
/// table[i] = convert(image of literal i) for every literal (NULL images read as "").
void logic_char_map_fill(logic_char_map* map, int (*convert)(const char* image));
/// Frees a map and its table (NULL ignored).
void logic_char_map_free(logic_char_map* map);

/// Bytes of an alias list before its 0x01 terminator; 0 for NULL.
int32_t logic_alias_length(const char* list);
/// A new alias list (session pool) from the words of text (NULL reads as ""): the text,
/// a blank, 0x01 and a NUL, every white-space byte (also 0xA0) made a NUL.
char* logic_alias_parse(const char* text);
/// Replaces the list of index 0-8 with logic_alias_parse(text); the new list, or NULL
/// (nothing changed) outside 0-8.
char* logic_alias_set(const char* text, int index);
/// The current list of index 0-8; NULL outside.
const char* logic_alias_list(int index);
/// Back to the built-in table, freeing the private copy.
void logic_alias_reset();
