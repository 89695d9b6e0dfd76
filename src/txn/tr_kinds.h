// The fixed vocabulary of transaction recording: the verification-component object kinds
// 1800 to 1828 (name, mark, colour, group), the 20 built-in relation names with their
// categories, the state colours and the drawing palette.
//
// Everything here is a pure lookup in static tables, except trKindCindleName, which
// builds its text in one process-wide buffer that the next call overwrites.
#pragma once

#include <cstdint>

/// The first and last kind numbers of the table; 1800 to 1806 are the plain kinds.
inline constexpr int32_t TR_KIND_FIRST = 1800;
inline constexpr int32_t TR_KIND_LAST = 1828;
inline constexpr int32_t TR_KIND_PLAIN_LAST = 1806;
/// Number of built-in relation names (ids 1 to 20; id 0 is "<Invalid>").
inline constexpr int32_t TR_RELATION_COUNT = 20;

extern "C" {
/// The kind whose name equals the text exactly (last match wins); 1800 for NULL or unknown.
int32_t trKindOfName(const char* text);
/// kind - 1800 for 1801 to 1828; 0 otherwise.
int32_t trKindRow(int32_t kind);
int32_t trKindMark(int32_t kind);
const char* trKindColour(int32_t kind);
int32_t trKindGroup(int32_t kind);
/// The kind's name ("accCy..."), the name of 1800 outside the table.
const char* trKindName(int32_t kind);
/// "CINDLE_" and the kind's name without its first five characters (shared buffer).
const char* trKindCindleName(int32_t kind);
/// 1 for kinds 1800 to 1806.
int trKindIsPlain(int32_t kind);

int trRelationIsValid(int32_t id);
int32_t trRelationCategory(int32_t id);
/// The name for ids 1 to 20, else NULL.
const char* trRelationName(int32_t id);
/// The id whose name equals the text exactly (rows 0 to 20, last match wins); 0 for NULL
/// or unknown names.
int32_t trRelationOfName(const char* name);

/// State colour 0 to 5 and palette entry (column 0 to 12, row 0 to 14); the first
/// argument is not used and the indices are not checked.
const char* trStateColour(void* unused, int index);
const char* trPaletteColour(void* unused, int column, int row);
}
