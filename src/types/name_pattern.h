// Wildcard patterns over object names of designs and waveform logs.
//
// One recursive matcher serves every name lookup: '*' and '?', bracket sets with ranges
// and negation, index ranges such as "mem[0:3]" against "mem[2]", a backslash that takes
// the next character literally, and optional exclusion of internal names (those that
// begin with '<'). The fixed-option wrappers are in types/cmd_tokens.h.
#pragma once

/// 1 when name matches pattern, else 0 (NULL pattern or name: 0). exact_case compares
/// characters as they are (else upper-case letters fold on both sides; a pattern that
/// begins with a backslash is always exact); bracket_sets enables "[a-c]" and "[^a-c]";
/// exclude_internal keeps names beginning with '<' from matching (except as the rest of
/// a name behind a '*'); index_ranges enables "[lo:hi]" and "[lo-hi]" against "[n]".
int glob_match_worker(const char* pattern, const char* name, int exact_case, int bracket_sets,
                      int exclude_internal, int index_ranges);
