// Exclusion comments, tag weights, unreachable marks and a few single-attribute queries.
//
// A comment text is kept once in the database's comment table (slots with reference
// counts; a freed slot is reused by the next new text); the object carries the slot
// index as its "EXCLCMT" attribute. Tag weights and unreachable marks are attributes
// with fixed keys, the marks also a scope or cover flag. The public calls are declared
// in coverage/covrex.h.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

int covrexi_comment_index(covrexT db, covrexObjT obj, int coverindex);
int covrexi_remove_comment(covrexT db, covrexObjT obj, int coverindex);
const char* covrexi_comment_text(covrexT db, int slot);
bool covrexi_has_comments(covrexT db);
int covrexi_intern_comment(covrexT db, const char* text);
int covrexi_release_comment(covrexT db, int slot);
/// Slots of the comment table (in use or empty) and the reference count of a slot
/// (0 for an empty one): what the file layer saves.
int covrexi_comment_slot_count(covrexT db);
int covrexi_comment_refs(covrexT db, int slot);
/// Restores one slot read from a file (NULL text: an empty slot).
void covrexi_restore_comment_slot(covrexT db, int slot, const char* text, int refs);

void covrexi_set_unreachable(covrexT db, covrexObjT obj, int coverindex, int value);
void covrexi_clear_unreachable(covrexT db, covrexObjT obj, int coverindex);
int covrexi_is_unreachable(covrexT db, covrexObjT obj, int coverindex, int* value);
bool covrexi_is_multibit(covrexT db, covrexObjT obj);
int covrexi_count_limit(covrexT db, covrexObjT obj, int coverindex, int defaultLimit);
bool covrexi_is_potential_test(covrexT db, covrexObjT node);
