// Scanner for HDL literals and escaped identifiers, with identifier case folding.
//
// VHDL abstract literals (decimal and based, integer and real) are read from a counted
// input and converted to a 32-bit int or a double with the language's checks; VHDL
// extended and Verilog escaped identifiers are read whole. The caller passes the
// addresses of its count of remaining characters and of its cursor; a scan consumes
// from there and writes both back. Diagnostics are catalog messages routed by their
// effective level to the note slot, the warning printer or the plain-error printer
// (base/report.h). The base services sit below the message system, so the formatter
// and the level lookup come through a seam that the message system fills at start-up;
// without it the scanner formats its own messages at their default levels.
//
// The token text and the three message slots are process-wide; every scan empties them,
// and the token text returned by a scan stays valid until the next scan. One thread.
#pragma once

#include <cstdarg>
#include <cstdint>

struct dstr;

// ---------------------------------------------------------------------------------------
// Literal kinds: 0 to 2 accept the based form; 1 and 4 accept no point (integers only).
// ---------------------------------------------------------------------------------------
inline constexpr unsigned LEX_KIND_ANY = 0;          ///< based or decimal, real or integer
inline constexpr unsigned LEX_KIND_INTEGER = 1;      ///< based or decimal integer
inline constexpr unsigned LEX_KIND_BASED = 2;        ///< as 0
inline constexpr unsigned LEX_KIND_DECIMAL = 3;      ///< decimal only, real or integer
inline constexpr unsigned LEX_KIND_DECIMAL_INT = 4;  ///< decimal integer only

// ---------------------------------------------------------------------------------------
// Scanning. count_io and cursor_io are the caller's count and cursor; both are updated.
// ---------------------------------------------------------------------------------------

/// Scans an optionally signed abstract literal; 1 when it is real (value in
/// *double_out), 0 when it is an integer (*int_out). *ok_out is 1 only when no check
/// failed; quiet keeps Error-level messages from being printed.
int lex_scan_abstract_literal(double* double_out, int* int_out, int* count_io, const char** cursor_io,
                              int* ok_out, int quiet, unsigned kind);
/// Scans an extended identifier whose opening backslash was consumed, up to `closer`;
/// a doubled backslash after the closer stays doubled with keep_doubled, else merges.
/// Returns the token text (opening backslash included); *ok_out is set to 1.
char* lex_scan_escaped_identifier(int* count_io, const char** cursor_io, int* ok_out, int keep_doubled,
                                  int closer);
/// Scans a Verilog escaped identifier (opening backslash consumed) up to white space,
/// which is consumed; the token gets a closing backslash. *ok_out is 0 after message
/// 106 (empty) or 107 (a byte outside the character classes, left out of the token).
char* lex_scan_verilog_escaped_identifier(int* count_io, const char** cursor_io, int* ok_out);
/// Scans a run of digits (hexadecimal with extended) with underscores and, when
/// allowed, one point, from the input a literal scan has set up; underscores are
/// dropped. Returns 1 when a point was taken; ANDs its checks into *ok_io. With what
/// NULL the run may be empty or end badly without a message.
int lex_scan_digits(int extended, int allow_point, int* ok_io, int quiet, const char* what);

// ---------------------------------------------------------------------------------------
// Conversions of token texts; each stops quietly at '#', '+', '-', '.' or ':'.
// ---------------------------------------------------------------------------------------

/// Digits in base (below 0: decimal, which also stops at 'E'/'e') to an int; bases 2,
/// 8 and 16 take up to 32 bits (message 135 above INTEGER'high). Clears *ok_io on an
/// empty text or a failed check.
int lex_digits_to_int(const char* text, int base, int* ok_io, int quiet);
/// The integer literal of the parts; base_text and exponent may be NULL.
int lex_int_value(const char* base_text, const char* digits, const char* exponent, int* ok_io, int quiet);
/// The real literal of the parts; base_text and exponent may be NULL.
double lex_real_value(const char* base_text, const char* digits, const char* exponent, int* ok_io, int quiet);
/// digits (exactly one point) in base (below 0: decimal) times base^exponent (10^ in
/// decimal) as a double, from at most the per-base number of significant digits.
double ostrel_lex_string_to_double(const char* digits, int base, int exponent, int* ok_out, int quiet);

// ---------------------------------------------------------------------------------------
// Message routing and slots
// ---------------------------------------------------------------------------------------

/// Reports catalog message number with the Warning override (Note: note slot; Warning
/// or unknown: warning printer with kind; otherwise the error path).
void lex_report_warning(int kind, int quiet, int number, ...);
/// Reports catalog message number with the Error override; the error path (Error,
/// Fatal, unknown) prints only when quiet is 0.
void lex_report_error(int quiet, int number, ...);
/// Appends text to the note slot, after a newline when the slot holds text.
void lex_note_collect(const char* text);
/// Lowers the plain warning count by one and prints the formatted message as a warning.
void lex_report_printer_warning(int kind, int number, ...);
/// Prints the formatted message through the plain-error printer unless the current
/// tool is the design optimiser.
void lex_report_printer_error(int number, ...);

/// A slot's text, or NULL when it is empty.
const char* lex_note_text();
const char* lex_second_text();
const char* lex_third_text();
/// Append formatted text to the second or third slot (after a newline when it holds
/// text); spare is not used.
void lex_collect_second(int spare, const char* format, ...) __attribute__((format(printf, 2, 3)));
void lex_collect_third(const char* format, int spare, ...) __attribute__((format(printf, 1, 3)));
/// -1 when all slots are empty; 0 with out set to the note text; 1 or 2 when the
/// second or third slot's text was appended to out (the highest filled slot wins).
int lex_gather_messages(dstr* out);

// ---------------------------------------------------------------------------------------
// Identifiers
// ---------------------------------------------------------------------------------------

/// Lower-cases text in place unless it is empty or starts with '\' or '\''; returns the
/// address of the terminator (the start for those exceptions).
char* lex_identifier_to_lower(char* text);
/// Lower-cases every upper-case letter in place; returns the address of the terminator.
char* str_to_lower(char* text);
/// Case-insensitive ELF hash for plain identifiers, the case-sensitive string hash for
/// texts starting with '\' or '\''; 0 for the empty text.
uint32_t lex_identifier_hash(const char* text);
/// 0-9 for '0'-'9', 10-15 for 'a'-'f' and 'A'-'F', -1 otherwise.
int lex_digit_value(int c);

// ---------------------------------------------------------------------------------------
// The message-system seam and test support
// ---------------------------------------------------------------------------------------

/// The message-system calls the scanner needs, filled by the message system.
struct lex_message_hooks {
    /// Formats catalog message number (call flags, no forced level); the text (valid
    /// until the next call) or NULL when there is none.
    char* (*format_text)(int number, uint32_t flags, va_list args);
    /// The effective level (1 Note ... 4 Fatal) under the call flags; nonzero result
    /// when the catalog does not hold the number.
    int (*effective_level)(int number, uint32_t flags, int* level);
    /// The current tool's name.
    const char* (*tool_name)();
};

/// Installs the seam (NULL: the scanner's own texts at their default levels).
void lex_set_message_hooks(const lex_message_hooks* hooks);
/// Empties the slots, clears the sign flag and removes the seam, for tests.
void lex_reset();
