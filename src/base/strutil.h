// Small text services shared by the base services: white space, natural and HDL-name
// comparison, joins, bounded copies and path spellings.
//
// White space means a format effector or a space character of the character tables
// (tab, line feed, vertical tab, form feed, carriage return, space, no-break space).
#pragma once

#include <cstddef>
#include <cstdint>

/// Address of the first character of str that is not white space (NULL for NULL).
const char* skip_blanks(const char* str);
/// Trims str in place: mode 0 both ends, 1 leading, 2 trailing. Returns the address of the
/// first kept character (trailing space is cut with a NUL; the leading part is skipped,
/// not moved). NULL, an empty string or another mode returns str unchanged.
char* str_trim(char* str, int mode);
/// Length of a NUL-terminated string (0 for NULL).
size_t str_length(const char* str);
/// Copies src up to and including its terminator, but at most n characters: no padding,
/// and no terminator when n characters came first. Returns dst.
char* str_copy_n(char* dst, const char* src, size_t n);

/// Turns every backslash into a slash, in place, up to the first blank (space or tab) or
/// the end; returns the address where it stopped. (The whole-string form is
/// path_forward_slashes in base/path_text.h; this one converts only the first word of a
/// command-like text.)
char* path_forward_slashes_to_blank(char* str);
/// The permission bits with those of the process's file-creation mask cleared (the mask
/// is read once and kept).
unsigned apply_umask(unsigned mode);

/// The strings (up to a NULL one) joined with sep between neighbours (NULL sep: none), in
/// a new block from malloc that the caller frees; an empty join is an empty string.
char* str_join(const char* sep, ...);
/// The same for the first count strings of argv; count 0 or less gives the empty string.
char* str_join_argv(const char* sep, int count, const char* const* argv);

/// Natural order: digit runs compare by value (a2 < a10, x[-3] < x[-1]); case matters.
int natural_compare(const char* a, const char* b);
/// Natural order ignoring case.
int natural_compare_nocase(const char* a, const char* b);
/// Natural order with characters mapped through table (char_same or char_lower).
int natural_compare_with(const char* a, const char* b, const uint32_t* table);
/// Compares HDL identifiers: case-insensitive, except that a name beginning with a
/// backslash (extended identifier) or an apostrophe (character literal) keeps its case.
int hdl_name_compare(const char* a, const char* b);
/// As hdl_name_compare on at most the first n characters; n 0 gives 0.
int hdl_name_compare_n(const char* a, const char* b, size_t n);
