// Tokens of symbol path texts: quoted operator names, bracketed index texts, flattened
// generate names and top-level region names that contain dots.
//
// These add three rules to the general command tokenizer (types/cmd_tokens.h) for the
// path parser of the reader and the object search. Tokens are heap texts of any length
// (release them with std::free); an unclosed quote or bracket runs to the end of the text.
#pragma once

struct ZvxObj;
struct ZvxFile;

/// The next token at *cursor as a heap copy, the cursor moved past it and the white space
/// after it; NULL (cursor unchanged) at the end of the text or at ';'. A double quote
/// followed by one of "=/<>+-*?&" or by an operator word starts a token that runs through
/// the next double quote; anything else is a command token (VHDL mode when vhdl is set).
char* pathexpr_scan_token(const char** cursor, int vhdl);
/// A token that starts with '[' or '(' runs through the first ']' or ')'; otherwise a
/// command token (no operator rule). Heap copy; NULL as pathexpr_scan_token.
char* pathexpr_bracket_token(const char** cursor, int vhdl);
/// 1 when text (what follows an opening double quote) is an operator word (abs, and, mod,
/// nand, nor, not, or, rem, rol, ror, sla, sll, sra, srl, xnor, xor; any case) followed by
/// a double quote, or by "__", digits and a double quote; else 0.
int pathexpr_is_operator_name(const char* text);
/// The element that a flattened generate name "N__i" denotes among the kind-1039 children
/// of scope: the first child named N decides; the element "N(<index text>)" when i lies
/// in its index bounds, else NULL. NULL when no such child fits.
ZvxObj* pathexpr_generate_element(ZvxObj* scope, const char* component);
/// The top-level region whose dotted name ("top.core") starts the text after the
/// cursor's first character (the separator); the cursor moves past the name and a
/// following "/" or "::". NULL (cursor unchanged) when none matches. The table of dotted
/// names is kept per file, built on first use from the file's top-level regions.
ZvxObj* pathexpr_match_dotted_region(ZvxObj* scope, const char** cursor);
/// Releases a file's dotted-name table (called when the file is destroyed).
void pathexpr_dotted_table_release(void* table);
