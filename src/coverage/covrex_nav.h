// Navigation over an in-memory coverage database: the order of a scope's children, the
// depth-first order of the whole tree, design units and their instances, the items of a
// scope or of the whole database, object kinds and types, hierarchical names, and the
// UCIS iterator records and handle properties built on these steps.
//
// Child order of a container: the branch, expression, condition and FSM chains (each
// only when the mask selects its type), the toggle and group index in key order (only
// under COVREX_TOGGLE), then the general child list. Removed scopes (type 0) are skipped.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct covrexScope;

/// 1 for a history node or test record (first word 7, then a history kind), with the
/// kind in *kind (when given).
bool covrexi_history_kind_of(const void* obj, int32_t* kind);
/// 1 when a 64-bit type mask selects type (either word's AND non-zero).
inline bool covrexi_mask_has(uint64_t mask, uint64_t type)
{
    return (static_cast<uint32_t>(mask) & static_cast<uint32_t>(type)) != 0 ||
           (static_cast<uint32_t>(mask >> 32) & static_cast<uint32_t>(type >> 32)) != 0;
}
/// 1 when a cover-type mask selects coverType (bit 31 selects any high-word type).
inline bool covrexi_cover_mask_has(int64_t mask, uint64_t coverType)
{
    return (static_cast<uint32_t>(mask) & static_cast<uint32_t>(coverType)) != 0 ||
           ((static_cast<uint32_t>(mask) & 0x80000000u) && (coverType >> 32) != 0);
}

/// The child after previous (NULL: the first) in child order under mask; the caller
/// filters by type. NULL at the end or for a parent without children.
covrexScope* covrexi_next_child(covrexT db, covrexScope* parent, covrexScope* previous, uint64_t mask);
/// The scope after scope (NULL: the first top-level scope) in depth-first pre-order.
covrexScope* covrexi_next_in_db_order(covrexT db, covrexScope* scope);
/// The top-level scope after previous (NULL: the first); NULL when previous is not one.
covrexScope* covrexi_next_top_scope(covrexT db, covrexScope* previous);
/// The instance that stands for a design unit with a single instance, else NULL.
covrexScope* covrexi_single_instance(covrexScope* du);
/// The next item index after index (negative: from the start) of scope whose cover type
/// is in mask, loading the current-item slot: the index, or -1.
int covrexi_next_cover_index(covrexT db, covrexScope* scope, int index, int64_t mask);
/// Loads the handle's current-item slot with item index of scope; its item, or NULL.
void* covrexi_load_current_item(covrexT db, covrexScope* scope, int index);

/// The 64-bit type as stored: 6804 / 6800 and 0 for an invalid handle or object.
uint64_t covrexi_get_scope_type(covrexT db, covrexObjT obj);
/// The history kind of a history node, else covrex_GetObjType.
uint64_t covrexi_get_object_type(covrexT db, covrexObjT obj);
/// Design unit: its name; test record: its logical name; other scopes: the full path
/// with the database separator (a handle buffer that the next call overwrites).
const char* covrexi_get_obj_name(covrexT db, covrexObjT obj);
/// 0 with the handle's current scope and the current-item index (-1 without a slot);
/// -1 for an invalid handle.
int covrexi_get_current_cover(covrexT db, covrexScopeT* scope, int* coverindex);

/// Argument checks of the property families: 1 allowed, 0 not (after the messages).
int covrexi_check_handle_property(covrexT db, covrexObjT obj, int property);
int covrexi_check_int_property(covrexT db, covrexObjT obj, int coverindex, int code);
int covrexi_check_string_property(covrexT db, covrexObjT obj, int code);
int covrexi_check_real_property(covrexT db, covrexObjT obj, int coverindex, int code);
