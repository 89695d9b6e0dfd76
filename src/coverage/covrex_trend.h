// Trend databases (a series of samples instead of one coverage result) and the small
// database utilities the file and merge layers switch around their work: clearing a
// scope's items, toggle information, path prefixes, type-class names and handle settings.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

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
// covrex_ClearScope, the C call of this group, is declared with the other scope calls in
// coverage/covrex.h.
/// Copies the kind byte and the canonical name (record whose first word points at it)
/// into a toggle: 0, or -1 when scope is not a toggle.
int covrexi_set_toggle_info(covrexT db, covrexScopeT toggle, const void* nameRecord, const uint8_t* kind);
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

// --- objects ---
/// Replaces the type word of obj and marks the database modified: 0, or -1 (6800 for a
/// null or typeless object).
int covrexi_set_object_type(covrexT db, covrexObjT obj, uint64_t type);
/// The design unit that governs scope: scope itself when it is one, else the design unit
/// of the nearest enclosing instance, program, package or interface; NULL when there is
/// none, and in the write-streaming modes.
covrexScopeT covrexi_scope_du(covrexT db, covrexScopeT scope);
/// A printable text of obj (a scope's path, a test record's name) in a buffer valid until
/// the next call; NULL with 6800 for a null or typeless object.
const char* covrexi_object_text(covrexT db, covrexObjT obj);
/// Merges one compact toggle (kinds 4 to 7) into another of the same kind: counts added,
/// bin codes ANDed (andFlag) or ORed, attributes, comments and tags of the scope and of
/// each bin copied. 0, or 1 (nothing changed) when the kinds differ or are not 4 to 7.
int covrexi_merge_toggle_scope(covrexT target, covrexScopeT targetToggle, covrexT source,
                               covrexScopeT sourceToggle, int andFlag);

// --- more handle settings and queries ---
void covrexi_set_tag_replay(covrexT db, int32_t value);
void covrexi_clear_tag_replay(covrexT db);
int32_t covrexi_tag_replay(covrexT db);
/// Stores the 64-bit cover-type selection of the file layer, and whether its low word
/// takes none of the code-coverage bin types (0xbe0).
void covrexi_set_cover_type_selection(covrexT db, uint32_t low, uint32_t high);
/// The three merge-option bytes: the first set, the second set and read (test-hit vectors
/// may then be derived from per-test counts), the third read.
void covrexi_set_merge_option_a(covrexT db, uint8_t value);
void covrexi_set_derive_test_vectors(covrexT db, uint8_t value);
int covrexi_derive_test_vectors(covrexT db);
int covrexi_merge_option_c(covrexT db);
/// The merge layer's mode word compared with 2 / with 1.
int covrexi_merge_mode_is_2(covrexT db);
int covrexi_merge_mode_is_1(covrexT db);
/// The per-test data byte (the database carries per-test counts).
int covrexi_per_test_data_flag(covrexT db);
int32_t covrexi_merge_word(covrexT db);
void covrexi_set_merge_word(covrexT db, int32_t value);
/// 1 when a covergroup of that name was changed (covrexi_mark_modified files them).
int covrexi_is_changed_covergroup(covrexT db, const char* name);
/// The interned copy of text in the canonical-name table, or NULL.
const char* covrexi_find_interned_name(covrexT db, const char* text);
/// Brings the database summary up to date: 0.
int covrexi_refresh_summary_now(covrexT db);
/// Opens a database file in memory for its summary (client version 20200052); files of
/// version 0 or below or above 6049999 are taken as loaded (no delayed full read).
/// NULL (6809 for a NULL path) when it cannot be opened.
covrexT covrexi_open_for_summary(const char* path);
/// The header value of a database file: the format word that files of versions above
/// 10040046 in the token form carry before their summary settings; 4 for older files, the
/// text form and files that cannot be opened or read (nothing is reported).
int32_t covrexi_file_header_value(const char* path, int32_t clientApiVersion);
/// 1 when the file's header reads and its segment 3 holds data and, from version 10040047
/// on, its segment 5 holds a string table that reads; else 0 (nothing is reported).
int covrexi_file_is_complete(const char* path, int32_t clientApiVersion);
