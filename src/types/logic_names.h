// Which enumeration literal names stand for which logic value.
//
// Nine logic values ('0' '1' 'X' 'Z' 'U' 'W' 'H' 'L' '-', indexes 0 to 8) each have a name
// list kept by the value arithmetic (reached through types/hdl_value_ops.h); per
// enumeration type a logic-character map gives the logic character of each literal
// position. Process-wide state, single-threaded; maps live as long as the process.
#pragma once

#include <cstdint>

struct type_desc;

/// Literal classifier: a literal name -> 'U', 'X', '0', '1' or 'Z'.
using logic_classifier_fn = int (*)(const char* name);
/// Runs once before the first map is built.
using logic_first_use_fn = void (*)();

/// 1 when the name list of the value character holds name; 0 otherwise (also for any
/// character that is no value character, and for the empty name).
int logicNameIs(int value_char, const char* name);
/// Searches a name list (NUL-ended names, 0x01 after the last): names beginning with an
/// apostrophe compare exactly, others without case. 1 found, 0 not.
int logicNameInList(const char* list, const char* name);
/// The logic-character map of an enumeration type: one byte per position 0 to
/// max(left, right, high); NULL for a NULL type or one without literals.
const uint8_t* logicEnumMap(const type_desc* type);
/// Number of entries of the map of type (0 when none was built).
int logicEnumMapLength(const type_desc* type);
/// Installs the first-use hook (NULL removes it) and, when not NULL, a classifier for the
/// types mapped afterwards; returns classifier.
logic_classifier_fn logicSetEnumHooks(logic_first_use_fn first_use, logic_classifier_fn classifier);
/// Replaces the name list of a value character by the blank-separated names of text.
void logicSetNames(int value_char, const char* text);
/// The names of a value character, each followed by one blank; "" for other characters.
/// Valid until the next call.
const char* logicNamesText(int value_char);
/// The name list at index 0-8; NULL outside.
const char* logicNamesList(int index);
/// Index 0-8 of a value character, -1 for any other.
int logicValueIndex(int value_char);
/// Forgets the maps and hooks (the name lists belong to the value arithmetic). For tests.
void logic_names_reset();
