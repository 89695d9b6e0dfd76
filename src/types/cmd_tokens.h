// Command tokenizer: the one scanner for command texts, option values, design-unit
// references and hierarchical names, with the small name tests that stand around it.
//
// cmd_scan_token cuts the next token off a text position: a word, a number, an operator,
// a brace group, a quoted string, an escaped identifier or an object handle. Tokens live
// in one process-wide token buffer: each token stays valid while later tokens are added
// (growing the buffer never moves a finished token), until the buffer restarts at its
// beginning, which happens after a token leaves fewer than 512 bytes free. One thread;
// cmd_tokens_reset releases the buffers for tests.
#pragma once

#include <cstddef>

struct dstr;

// Scan options (bits).
inline constexpr int CMD_SCAN_VHDL_ESCAPED = 0x01;       // '\a b\' VHDL extended identifiers
inline constexpr int CMD_SCAN_EXT_WILDCARD = 0x02;       // '*', '-', '?', '[', ']', '^' in words
inline constexpr int CMD_SCAN_WILDCARD = 0x04;           // '*', '?' in words
inline constexpr int CMD_SCAN_RAW = 0x08;                // up to white space, ';', ')' or ','
inline constexpr int CMD_SCAN_CHAR_LITERAL = 0x10;       // 'x' and '\x' as character literals
inline constexpr int CMD_SCAN_KEEP_DOUBLED = 0x20;       // '\\' in escaped names stays doubled
inline constexpr int CMD_SCAN_RAW_COMMA = 0x40;          // with RAW: ',' does not end the word
inline constexpr int CMD_SCAN_NUMBER_UNDERSCORE = 0x80;  // '_' continues a number

/// Printer for the reading helpers' error texts (msgTranscriptPrintf fits).
using cmd_printer_fn = int (*)(const char* format, ...);
/// Allocator for the copies that the collectors store.
using cmd_alloc_fn = void* (*)(size_t size);

/// The next token at *pos (in the token buffer), with *pos moved past it and the white
/// space after it; NULL (position unchanged) at the end of the text, at ';' or for a
/// NULL position.
char* cmd_scan_token(const char** pos, int options);
/// cmd_scan_token with options 5 (vhdl) or 4; when there is none, prints
/// "Error: expected <what>\n" through printer (NULL: the transcript) and counts one
/// error in *errors (when given).
char* cmd_expect_token(const char** pos, const char* what, cmd_printer_fn printer, int vhdl, int* errors);
/// 1 when the next token is a whole integer (signed, decimal or based), stored in *out;
/// else 0 after "Error: expected number. Found <token>.\n" through printer (when given)
/// or, without a token, "Error: expected number\n" on the transcript, with one error
/// counted.
int cmd_expect_number(const char** pos, int* out, int vhdl, cmd_printer_fn printer, int* errors);
/// The first argument of a command text: a '{...}' or '"..."' group without its
/// delimiters (the position then moves to the next ';'), or a word up to white space or
/// ';'. NULL at the end or at ';'.
char* cmd_scan_argument(const char** pos);
/// Scans every token to the end and stores copies (from alloc) of those other than "/"
/// into out, at most capacity of them; returns the number stored.
int cmd_collect_tokens(const char** pos, char** out, int capacity, int vhdl, cmd_alloc_fn alloc);
/// As cmd_collect_tokens, with "/" put in front of every stored token but ".".
int cmd_collect_path(const char** pos, char** out, int capacity, int vhdl, cmd_alloc_fn alloc);
/// Splits [library.]primary[(secondary)]; each result may be NULL and lives in a shared
/// buffer that the next call overwrites (lib may be a NULL address). Text left over or a
/// malformed secondary part makes the primary the raw text after the library '.' (NULL
/// without a library) and the secondary NULL.
void cmd_parse_unit_spec(const char* text, const char** lib, const char** primary, const char** secondary);
/// The start of the last element of a hierarchical name ('/' separated, escaped names
/// and '@' handles respected); NULL when the name ends with a separator.
const char* path_last_element(const char* name);
/// 1 when the last element carries a selection ('[...]', '(' or '.') and is not a
/// wildcard pattern; *wildcard (when given) and *select (the selection's start or NULL)
/// are set. bracket_mode makes a closed '[...]' a wildcard pattern.
int name_select_info(const char* name, int* wildcard, const char** select, int bracket_mode);
/// A shared text: text without leading white space, cut at the first newline or after 70
/// characters, with "..." when more than white space was cut off.
const char* text_excerpt(const char* text);
/// 1 unless the text is an identifier (a letter or '_', then alphanumerics, '_', '$');
/// NULL gives 0.
int name_is_not_identifier(const char* text);
/// 1 when a character other than alphanumerics and '_' occurs; 0 for NULL or "".
int name_has_special_char(const char* text);
/// 1 when the text, after leading white space, begins with '#' or "--".
int line_is_comment(const char* text);
/// 1 when the name ends as an escaped VHDL name: with a backslash (one inside), with a
/// backslash and ')', or with a parenthesised part right after a backslash.
int name_ends_escaped(const char* text);
/// 1 when a wildcard character (extended set, or '*' and '?') occurs outside a backslash
/// pair.
int name_has_wildcard(const char* text, int extended);
/// Lower-cases the upper-case letters (Latin-1 included) in place; returns text.
char* str_lower_in_place(char* text);
/// The dstr's text.
char* dstr_text(dstr* s);
/// 1 for '*' and '?'.
int glob_simple_char(int c);
/// 1 for '*', '-', '?', '[', ']', '^'.
int glob_extended_char(int c);
/// The name pattern matcher with internal names ('<'...) excluded.
int hdl_glob_match(const char* pattern, const char* name, int exact_case, int bracket_sets);
/// The matcher without bracket sets, internal names allowed.
int hdl_glob_match_internal(const char* pattern, const char* name, int exact_case);
/// The matcher ignoring case, without bracket sets, internal names excluded.
int hdl_glob_match_nocase(const char* pattern, const char* name);
/// c + 32 for an upper-case letter (Latin-1 included), else c.
int char_to_lower(int c);
/// Tests only: releases the token and quoted-string buffers and the shared texts.
void cmd_tokens_reset();
