// Names of array elements and slices of logged objects, in the object's language: VHDL
// with parentheses and "to"/"downto", Verilog with square brackets and ":". A slice that
// is treated as an object of its own gets an escaped (Verilog) or extended (VHDL)
// identifier. Each call sets or extends a dstr and returns its text.
#pragma once

#include <cstdint>

#include "types/td_services.h"

struct dstr;

/// The string becomes "[n]" (brackets set) or "(n)".
const char* td_format_index(dstr* text, int brackets, int32_t n);
/// The string becomes "[text]" or "(text)".
const char* td_format_index_text(dstr* text, int brackets, const char* index);
/// The string becomes the range in brackets or parentheses; the separator follows dir:
/// 1 " to ", -1 (any non-zero) " downto ", 0 ":" with brackets, else " to "/" downto "
/// by the order of the bounds.
const char* td_format_range(dstr* text, int brackets, int32_t left, int32_t right, int dir);
/// Appends name with each of "()[]:./" turned into '_' and backslashes dropped;
/// *had_backslash (may be NULL) says whether one was dropped.
void td_name_sanitize(dstr* text, const char* name, int* had_backslash);
/// The string becomes "\" + sanitized name + indices + " " (Verilog) or "\" (VHDL).
const char* td_format_name_range(dstr* text, const char* name, const int32_t* indices, int count,
                                 int verilog);
/// Appends "[i]" per index (Verilog) or "(i, j)" (VHDL).
void td_format_indices(dstr* text, const int32_t* indices, int count, int verilog);
/// Appends the symbol's path and its indices in its language's form.
void td_format_obj_indices(dstr* text, td_symbol* symbol, const int32_t* indices, int count);
/// The escaped slice name of an array-composite symbol; nothing for other symbols.
const char* td_format_escaped_slice(dstr* text, td_symbol* symbol, int32_t left, int32_t right, int dir);
/// The symbol's path and the range (dir 0); nothing unless its type is array-composite.
const char* td_format_obj_range(dstr* text, td_symbol* symbol, int32_t left, int32_t right);
/// The symbol's path and "[text]"/"(text)"; nothing for a NULL symbol or text.
const char* td_format_obj_index_text(dstr* text, td_symbol* symbol, const char* index);
