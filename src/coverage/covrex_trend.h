// Trend databases (a series of samples instead of one coverage result) and the small
// database utilities the file and merge layers switch around their work: clearing a
// scope's items, toggle information, path prefixes, type-class names and handle settings.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct CovrexPartHooks;

// --- trend samples ---
/// 1 when the database has samples, or its attribute "COVREXI_TREND_DB" is 1; else 0.
int covrexi_is_trend_db(covrexT db);
/// Sets the sample count; names set before are dropped.
void covrexi_set_trend_sample_count(covrexT db, int32_t count);
int32_t covrexi_trend_sample_count(covrexT db);
/// Pool copy of name as sample index: 0, or -1 (no samples, index out of range, bad handle).
int covrexi_set_trend_sample_name(covrexT db, int32_t index, const char* name);
/// The name of sample index, or NULL.
const char* covrexi_trend_sample_name(covrexT db, int32_t index);
/// Sorts the sample names byte-wise (unset names last).
void covrexi_sort_trend_samples(covrexT db);

// --- scope utilities ---
/// Removes every cover item of scope, keeping its child scopes: 0, or -1.
int covrex_ClearScope(covrexT db, covrexScopeT scope);
/// Copies the kind byte and the canonical name (record whose first word points at it)
/// into a toggle: 0, or -1 when scope is not a toggle.
int covrexi_set_toggle_info(covrexT db, covrexScopeT toggle, const void* nameRecord,
                            const uint8_t* kind);
/// The next cover index above index whose cover type meets mask (a negative mask also
/// takes any type with high bits), or -1 at the end.
int covrexi_next_cover_of_type(covrexT db, covrexScopeT scope, int index, int32_t mask);
/// Splits path at prefix ('/' and '\' equal): *rest is what follows the prefix and its
/// separator (the whole path when the prefix does not match); *outPrefix is prefix, or ""
/// when the rest is itself absolute (drive letter and ':', "//", "\\", or '\').
void covrexi_split_path_prefix(const char* prefix, const char* path, const char** outPrefix,
                               const char** rest);
/// Name of a type-class code, "UNKNOWN" for codes outside the table.
const char* covrexi_sv_type_class_name(int32_t typeClass);

// --- handle settings ---
void covrexi_allow_du_code_coverage(covrexT db, uint8_t allow);
void covrexi_set_element_tables(covrexT db);
void covrexi_set_text_form(covrexT db, int flag);
void covrexi_set_no_coverage_cache(covrexT db, uint8_t value);
/// Number of entries of the design-unit name index (0 when never made).
int covrexi_du_index_size(covrexT db);

/// Fills the trend-database question of the part hooks.
void covrexi_trend_install(CovrexPartHooks* hooks);
