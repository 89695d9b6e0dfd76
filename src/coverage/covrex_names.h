// Lower-case names of object kinds, cover types and source languages; the probe that
// tells a coverage database file; design-unit names with their default library and name
// patterns; the scope types that can hold items of a cover-type mask; and the handle's
// switches and plain accessors.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

/// "test", "mergee", "instance", "du_module", ... "unknownscope" (never NULL).
const char* covrexi_obj_kind_name(covrexT db, covrexObjT obj);
/// "cvg bin", "stmt bin", ... "unknown bin" (any non-zero high word too).
const char* covrexi_cover_type_text(uint64_t coverType);
/// "vhdl", "vlog", ... "source_error" (-1), "unknownscope".
const char* covrexi_source_type_name(int64_t code);

/// 1 when the third line of the file is exactly "ORVANE_COVREX_FILE", else 0. Only the
/// first three lines are read, each up to 4 KiB: a longer line means it is not such a file.
int covrexi_is_covrex_file(const char* path);
/// The name with library "work" when it has none ("top" -> "work.top"); a buffer that
/// the next design-unit name composition overwrites.
const char* covrexi_du_name_default_lib(const char* name);
/// 1 when name matches the wildcard pattern (case-insensitive for languages 0, 4, 13);
/// with split set, library, primary and secondary unit are matched part by part (an absent
/// library or secondary in the pattern matches anything).
int covrexi_du_name_match(const char* pattern, const char* name, int split, int language);
/// The scope types that can hold items of the cover types in mask.
uint64_t covrexi_cover_mask_to_scope_mask(uint32_t coverMask);

/// Switches and accessors of the handle.
int covrexi_get_suppress_modified(covrexT db);
void covrexi_set_modified_since_sim(covrexT db);
covrexT covrexi_clear_modified(covrexT db);
int covrexi_get_open_mode(covrexT db);
int32_t covrexi_get_client_version(covrexT db);
bool covrexi_get_escaped_names(covrexT db);
