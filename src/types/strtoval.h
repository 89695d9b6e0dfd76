// Value text parsing: user text (a force value, a search value, a value on a command
// line) read into a new value of a type.
//
// The parser reads one value's worth of text at a cursor and moves the cursor past it on
// success. Errors are printed to standard error ("%s\n") and counted; a failed parse
// returns NULL and leaves the cursor. Results come from zvxAlloc and are released by the
// caller with zvxFree.
#pragma once

#include <cstdint>

struct type_desc;

/// NULL for a NULL cursor, text or type; else strtoval_parse.
void* strtoval(const char** cursor, const type_desc* type);
void* strtoval_parse(const char** cursor, const type_desc* type);
/// Reads a Verilog vector token into value (the type's storage form); 1 or 0.
int vector_from_text(const char* token, void* value, const type_desc* type, int base, int quoted);
/// A new n-bit four-state vector (malloc; free) from a literal or digits; NULL on failure.
uint32_t* vreg_from_literal(const char* text, int32_t bits, int base, int quoted, const type_desc* element);
/// Enumeration literal (or its character, or a number literal) into value; 1 or 0.
int enum_from_text(const char* token, void* value, const type_desc* type, int depth);
int enum_array_from_text(const char* text, void* value, int64_t length, const type_desc* element, int depth);
int enum_array_from_vreg(const uint32_t* vreg, void* value, int64_t n, const type_desc* element);
/// Transaction and SystemC enumerations: radix 1 looks the token up among the type's
/// (name, value) pairs; another radix (2-36) reads it as a 64-bit integer and looks for a
/// pair of that value (low 32 bits compared). Found: the value is stored in the type's
/// size and 1 returned; else 0 and value is left alone.
int tr_enum_from_text(const char* token, void* value, const type_desc* type, int radix);
/// 1 when the texts are equal ignoring case.
int str_equal_nocase(const char* a, const char* b);
/// 1 for '?', 'X', 'Z', 'x', 'z'.
int is_unknown_digit(int c);
/// Errors reported by the parses so far (a nested parse adds its own to its caller's).
int strtoval_error_count();
void strtoval_reset_error_count();
