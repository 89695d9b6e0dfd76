// HDL name forms: Verilog escaped and VHDL extended names, cross-language comparison,
// when a name must be escaped, the generated "equivalent" names, and the keyword tables.
//
// A Verilog escaped identifier is '\' + characters + one terminating blank that belongs
// to the name ('\a+b '); a VHDL extended identifier is '\' + characters + '\', with an
// inner backslash written twice ('\a\\b\'). Results of the converters that take no dstr
// live in one shared text per converter, overwritten by its next call. One thread.
#pragma once

#include <cstdint>

struct dstr;

/// The SystemVerilog package suffix of a VHDL package's equivalent (30 characters).
inline constexpr const char* HDL_SV_EQUIV_SUFFIX = "__qzt__sv__equiv__implct__pack";
/// The ending of generated VHDL-form equivalent names.
inline constexpr const char* HDL_VHDL_EQUIV_SUFFIX = "__vhdl";

// --- converting between the escaped forms ---
/// NULL or "": name itself. Otherwise (shared text) the part before the first backslash,
/// then the Verilog escaped identifier as a VHDL extended one ('\a+b ' -> '\a+b\'); a
/// name without backslash comes back as a copy.
const char* verilog_escaped_name_text(const char* name);
/// NULL or "": name itself. A name beginning with '\' (shared text): the VHDL extended
/// identifier as a Verilog escaped one ('\a\\b\' -> '\a\b '); any other name: "".
const char* vhdl_extended_name_text(const char* name);
/// When the text is a VHDL extended name, doubles in place every backslash after the
/// first but a final one; returns the text.
char* dstr_escape_extended_name(dstr* s);
/// "<NULL>" for NULL; a name that begins and ends with '\' copied into s and escaped
/// (dstr_escape_extended_name); any other name as it is.
const char* vhdl_extended_name_quoted(const char* name, dstr* s);
/// 0 when the names are equal: natural order (digit runs as numbers), ignoring case
/// unless both are escaped or exact is set, and an escaped a equal to b in the other
/// escaped form. Nonzero otherwise.
int hdl_name_equal(const char* a, const char* b, int exact);
/// Appends to s the name without a leading '\' and without a final blank (kind 1), a
/// final '\' (kind 2) or either (other kinds); returns s's text.
const char* escaped_name_plain(const char* name, dstr* s, int kind);

// --- identifier tests ---
/// 1 for a Verilog identifier, or an escaped name whose inside is one (or empty).
int verilog_is_identifier(const char* name);
/// 1 for a VHDL basic identifier, or an escaped name whose inside is one.
int vhdl_is_identifier_text(const char* name);
/// 1 for a VHDL basic identifier that is not a VHDL reserved word.
int vhdl_is_basic_identifier(const char* name);
/// 1 when found in the SystemVerilog reserved words (208), ignoring case.
int sv_is_keyword(const char* name);
/// 1 when found in the SystemVerilog type names (24, e.g. "int unsigned"), ignoring case.
int sv_is_type_name(const char* name);
/// 1 when found in the VHDL type names (28), ignoring case.
int vhdl_is_type_name(const char* name);
/// 1 when found in the VHDL-93 reserved words (97), ignoring case.
int vhdl_is_reserved_word(const char* name);
/// The sorted words of a keyword table (0 SystemVerilog reserved words, 1 SystemVerilog
/// type names, 2 VHDL type names, 3 VHDL reserved words); *count gets their number. NULL
/// (count 0) for another table.
const char* const* hdl_keyword_table(int table, int* count);
/// 1 when an upper-case letter (Latin-1 included) occurs.
int name_has_upper(const char* name);
/// 1 when the name is escaped, not a VHDL basic identifier, a reserved word, or (with
/// case_flag) holds an upper-case letter.
int vhdl_needs_extended(const char* name, int case_flag);
/// 1 when the name ends in the SV package suffix (escaped: followed by one character).
int name_is_sv_equivalent(const char* name);
/// 1 when the name ends in "__vhdl" (escaped: followed by one character).
int name_is_vhdl_equivalent(const char* name);
/// 1 when at least 8 characters long and ending in "_v_unit" or "_sv_unit".
int name_is_unit_package(const char* name);

// --- name forms (each sets s and returns its text) ---
/// The Verilog form; flags 1: never escape keywords, 2: keep the case.
const char* verilog_name_form(const char* name, dstr* s, int flags);
/// The VHDL form; case_flag escapes names with upper-case letters.
const char* vhdl_name_form(const char* name, dstr* s, int case_flag);
/// The SV package name that stands for a VHDL package name.
const char* sv_equivalent_name(const char* name, dstr* s, int flag);
/// The VHDL form with "__vhdl" added (inside the escape when there is one).
const char* vhdl_equivalent_name(const char* name, dstr* s, int case_flag);
/// The Verilog form of the name without its "__vhdl" ending.
const char* strip_vhdl_equivalent(const char* name, dstr* s);
/// The name without its SV package suffix (an escaped one closed by a backslash).
const char* strip_sv_equivalent(const char* name, dstr* s);

// --- small text and file helpers ---
/// Doubles every double quote of s's text in place; returns the text.
char* vhdl_string_quote(dstr* s);
/// 1 when the text contains a double quote.
int text_has_double_quote(const char* text);
/// 1 when the text is exactly '[' digits ']'.
int index_suffix_only(const char* text);
/// Backslashes after the first character, not counting a final one.
int count_inner_backslashes(const char* name);
/// The '=' at which name=value splits: the only one; else the first after which the rest
/// names a readable file; else the first. NULL without '='.
const char* name_assign_split(const char* text);
/// Bits that hold value: unsigned, the highest set bit + 1 (0 for 0); signed, the bits
/// of the magnitude plus a sign bit, none extra for a negative power of two.
int int_bit_width(int64_t value, int is_signed);
/// Removes everything under path and the directory itself, never following symbolic
/// links; 1 on success (entries already gone count as removed), 0 when something stays.
int hdl_tree_remove(const char* path);
/// Deletes a file; 1 when it was deleted or did not exist, else 0.
int file_remove(const char* path);
