// Hierarchical paths over an in-memory coverage database: the path walk behind the match
// calls, unique IDs (components that carry their scope type), and the pattern walks that
// report every matching scope and cover item to a callback.
#pragma once

#include <string>

#include "coverage/covrex.h"

struct covrexScope;

/// The path of a scope as users read it and the path walk takes it back (handle buffer;
/// "" for NULL): the separator before each name from the top, "name::" for a design unit
/// with its children joined directly, ".name" under record-like groups, "[name]" (VHDL
/// "(name)") under vector-like groups, escaped names of VHDL scopes in their plain text.
/// A toggle flagged for its exclusion text gives that text instead, once.
const char* covrexi_object_path(covrexT db, covrexScope* scope);
/// In an ordered GROUP, the toggle of the bit the text numbers when it lies within one
/// of the group's ranges (either bound the larger); NULL otherwise.
covrexScope* covrexi_toggle_by_bit(covrexT db, covrexScope* group, const char* bitText);
/// The same range test on the group's first range: the bit's offset from its lower
/// bound, or -1.
int64_t covrexi_bit_offset(covrexT db, covrexScope* group, const char* bitText);

/// The deepest scope a path reaches from the top level (NULL: none); *cursor is left
/// after what the walk consumed. Absolute paths start with the separator; "lib.du::"
/// prefixes start at a design unit; leaf coverage scopes end the walk.
covrexScope* covrexi_walk_path(covrexT db, const char* path, const char** cursor);
/// The next component of a path (brackets joined, escaped names with their blank unless
/// retry is set); false at the end.
bool covrexi_path_token(const char** pos, bool retry, std::string& out);
/// The unique-ID match behind the four UCIS forms; coverindex NULL for the scope forms.
covrexScope* covrexi_match_unique_id(covrexT db, covrexScope* scope, const char* id, int* coverindex);
/// The testplan whose tagged objects a pattern walk is following, or NULL.
covrexScope* covrexi_current_testplan(covrexT db);
