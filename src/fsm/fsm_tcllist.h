// Tcl list texts: quoting elements, merging words into a list and splitting it back.
#pragma once

#include <cstddef>

/// Scan flags: the element wants braces; braces cannot be used; braces are unbalanced.
inline constexpr int fsm_list_use_braces = 1;
inline constexpr int fsm_list_dont_use_braces = 2;
inline constexpr int fsm_list_braces_unmatched = 4;

/// Upper bound of the quoted size (2 × length + 2) and the quoting flags of text.
int FsmListScan(const char* text, int* flags);
/// Writes the quoted element (no terminating zero); returns its length.
int FsmListConvert(const char* text, char* out, int flags);
/// Whether a space must separate a further element appended at end.
bool FsmListNeedSpace(const char* start, const char* end);
/// The quoted elements separated by single spaces, in a new block ("" for n = 0).
char* FsmListMerge(int n, const char* const* texts);
void FsmListMergeFree(char* merged);
/// Splits a list text: a new block with a null-terminated element array followed by
/// the element texts (backslash sequences of unbraced elements replaced); null for a
/// malformed list.
char** FsmListSplit(const char* text, int* n);
/// As FsmListSplit, elements copied as they stand.
char** FsmListSplitRaw(const char* text, int* n);
void FsmListSplitFree(char** elements);
/// The character a backslash sequence at p stands for; its length to *length.
char FsmBackslash(const char* p, int* length);
