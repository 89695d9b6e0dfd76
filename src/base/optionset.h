// Named option sets of the ini file (section DefineOptionset), used by "-optionset".
//
// A set's value is a list of command-line words; %NAME% inserts another set and $NAME,
// ${NAME}, $(NAME) an environment variable parsed as a small set of its own. Errors are
// Error-level free text, counted so that msgHadErrors sees them.
#pragma once

/// Expands the set name into a new word block (words back to back, each NUL-ended):
/// the word count, or -1 (no block) when an error was counted. With
/// PRINT_OPTIONSET_VALUE set to a non-zero number the expansion is printed.
int optionset_expand(const char* name, char** block_out);
