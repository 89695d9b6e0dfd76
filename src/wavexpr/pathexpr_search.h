// Object search by pattern: the symbols whose names match a wildcard pattern below a
// context, for the reader's pattern iterators and path lookups, and the child walks of
// the element iterators.
//
// The pattern's fixed leading part is resolved as a path; its rest is matched against the
// names of the children of the scope reached (HDL wildcards, kind filter, port modes),
// down through sub-scopes to a depth and up through enclosing subprogram and block scopes
// when asked. Patterns are user text: no pattern reads past its end or ends the program.
#pragma once

#include <cstdint>

#include "zvx/reader/zvx_api.h"  // ZvxSearchList, ZVX_SEARCH_*

struct ZvxObj;

/// Search flag: a relative pattern whose fixed part names nothing may be looked for in
/// the enclosing subprogram, block and process scopes (depth 0 only).
inline constexpr int ZVX_SEARCH_UPWARD = 0x4;

/// Port-mode bits of the port mask.
inline constexpr uint32_t PATHEXPR_PORT_IN = 1;
inline constexpr uint32_t PATHEXPR_PORT_OUT = 2;
inline constexpr uint32_t PATHEXPR_PORT_INOUT = 4;
inline constexpr uint32_t PATHEXPR_PORT_INTERNAL = 8;
inline constexpr uint32_t PATHEXPR_PORT_ANY = 15;

/// Appends the symbols that the pattern at *cursor names below context (NULL: the current
/// context) to list: flags ZVX_SEARCH_PATTERN (wildcards), ZVX_SEARCH_ROOT_ALLOWED,
/// ZVX_SEARCH_UPWARD; depth 0 the scope only, n levels, negative all; caseFlag 1 compares
/// every name with its case. 1 when at least one symbol was added, else 0 (an unknown
/// dataset prefix records code 19 "Dataset not found: %s"). The cursor is left after the
/// text consumed.
int pathexpr_find_objects(ZvxSearchList* list, ZvxObj* context, const char** cursor, const char* designUnit,
                          int depth, int flags, uint32_t portMask, uint32_t kindLow, uint32_t kindHigh,
                          int caseFlag);
/// A new search list with the matches (pattern search on), or NULL when none; free it
/// with pathexpr_search_list_free.
ZvxSearchList* pathexpr_find_objects_list(ZvxObj* context, const char** cursor, const char* designUnit,
                                          int depth, uint32_t portMask, uint32_t kindLow, uint32_t kindHigh);
/// Releases the cells of a list and clears it (the record itself stays).
void pathexpr_search_list_clear(ZvxSearchList* list);
/// Releases a list made by pathexpr_find_objects_list.
void pathexpr_search_list_free(ZvxSearchList* list);

/// 1 when sym lies directly under (recursive: anywhere under) the scope that the
/// pattern's fixed part names, passes the kind and port filters and its name matches the
/// pattern's last part; else 0.
int pathexpr_object_matches(ZvxObj* sym, const char* pattern, ZvxObj* context, uint32_t kindLow,
                            uint32_t portMask, int recursive);

/// With previous, its next sibling of a passing kind; else the first child if it passes,
/// or the next passing sibling. Compound-class symbols (0x6e0) only; none for an
/// enumeration-typed virtual expression flagged 0x1000 (except kind 2002 flagged 0x400).
ZvxObj* pathexpr_first_child(ZvxObj* sym, ZvxObj* previous, uint32_t kindLow, uint32_t kindHigh);
/// pathexpr_first_child with the element filter 0xFFE01F00 / 134267106.
ZvxObj* pathexpr_next_child(ZvxObj* sym, ZvxObj* previous);
/// The number of children of passing kinds (portSelector 15: all; otherwise only those
/// whose port mode passes it).
int pathexpr_count_children(ZvxObj* sym, uint32_t kindLow, uint32_t kindHigh, uint32_t portSelector);
/// The first child (or the first sibling after `after`) whose kind is exactly kind.
ZvxObj* pathexpr_child_of_kind(ZvxObj* sym, ZvxObj* after, int kind);
