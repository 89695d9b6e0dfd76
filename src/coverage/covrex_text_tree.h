// Record codes of the text form's scope tree (segment 2 of a text-form database file),
// shared by its writer (covrex_text_tree_write.cpp) and its reader (covrex_text_tree_read.cpp).
//
// Records start with a code line (0 design unit, -2 scope, -3 cover item, -4 attribute of
// the next object, -5 per-cover attribute block, -6 one tag of the next object, -7
// database header, -8 end of scope, -9 end of tree, -10 file entry, -11 database
// attribute).
#pragma once

#include <cstdint>

#include "coverage/covrex_scope.h"

namespace covrex_text_tree {

inline constexpr int REC_DU = 0;
inline constexpr int REC_TEST = -1;
inline constexpr int REC_SCOPE = -2;
inline constexpr int REC_COVER = -3;
inline constexpr int REC_ATTR = -4;
inline constexpr int REC_COVER_ATTRS = -5;
inline constexpr int REC_NOTE = -6;
inline constexpr int REC_DATABASE = -7;
inline constexpr int REC_SCOPE_END = -8;
inline constexpr int REC_TREE_END = -9;
inline constexpr int REC_FILE_ENTRY = -10;
inline constexpr int REC_DB_ATTR = -11;
/// Attribute key that never goes into a file.
inline constexpr const char* TAINT_KEY = "#TAINTED#";
/// Toggle flag: the canonical name is derived from the toggle's own path.
inline constexpr uint32_t TOGGLE_DERIVED = 0x10000;

/// Every scope kind but the bin groups has a text record.
inline bool hasTextRecord(uint64_t type)
{
    return covrexi_is_scope_type(type) && covrexi_type_high(type) != 8;
}

}  // namespace covrex_text_tree
