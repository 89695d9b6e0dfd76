// What the scope and cover-item calls share: the creation templates each handle keeps for
// the streaming modes, the placement and bin-type checks, modification marking, the
// attribute hooks with their "nothing there" answers, and the old-layout conversions of
// scope types, scope flags and cover flags.
//
// The templates live in the handle (never in static storage): a streaming database hands
// its pending scope and item to the stream writer only when the next record begins, so a
// second database creating in between must not touch them.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"

struct dstr;

/// Scope templates, one per record shape that creation fills.
enum CovrexTemplateKind {
    COVREX_TMPL_DU,
    COVREX_TMPL_PLAIN,
    COVREX_TMPL_INSTANCE,
    COVREX_TMPL_BRANCH,
    COVREX_TMPL_EXPR,
    COVREX_TMPL_EXPR_TABLE,
    COVREX_TMPL_COVERGROUP,
    COVREX_TMPL_COVERINSTANCE,
    COVREX_TMPL_COVERPOINT,
    COVREX_TMPL_COVER,
    COVREX_TMPL_ASSERT,
    COVREX_TMPL_FSM,
    COVREX_TMPL_CROSS,
    COVREX_TMPL_CROSS_BY_NAME,
    COVREX_TMPL_TOGGLE,
    COVREX_TMPL_GROUP,
    COVREX_TMPL_TRANSITION,
    COVREX_TMPL_KINDS
};

/// Item templates, one per item shape of the streaming modes.
enum CovrexItemTemplateKind {
    COVREX_ITMPL_COVER,
    COVREX_ITMPL_ASSERT,
    COVREX_ITMPL_GENERIC,
    COVREX_ITMPL_STMT,
    COVREX_ITMPL_BRANCH,
    COVREX_ITMPL_ROW,
    COVREX_ITMPL_TOGGLE,
    COVREX_ITMPL_FSM,
    COVREX_ITMPL_CVG,
    COVREX_ITMPL_KINDS
};

/// The handle's creation state (db->templates), carved from the pool on first use.
struct covrexTemplates {
    covrexScope* scopes[COVREX_TMPL_KINDS];  ///< each large enough for any record shape
    covrexItemTemplate items[COVREX_ITMPL_KINDS];
    covrexCurrentItem descriptor;  ///< streaming: the item being described
    covrexCurrentItem lookup;      ///< in memory: the item last looked up
    covrexToggle6 toggleRecord;    ///< streaming: the fixed toggle record
    int32_t toggleBinCounter;      ///< streaming: items of the current toggle
    covrexSourceInfoT streamSrc;   ///< streaming: toggle and group position
    int32_t* streamRanges;         ///< mode 1: ranges of the pending group
    int32_t streamRangeCapacity;
    dstr* text;                        ///< names built for a result (one at a time)
    dstr* crossNames;                  ///< crossed coverpoint names joined by '\n'
    covrexScope* dummyDu;              ///< "dummy_sc_du", made on first need
    covrexFileHandleT ucisFileHandle;  ///< the file handle UCIS getters point at
};

/// The handle's creation state (made on first use).
covrexTemplates* covrexi_templates(covrexT db);
/// Releases what the creation state holds outside the pool (the handle's release).
void covrexi_templates_free(covrexT db);
/// The cleared template of a kind.
covrexScope* covrexi_scope_template(covrexT db, CovrexTemplateKind kind);

// --- checks ---
/// A name a child may have: not NULL, not empty, a backslash only as its first character.
bool covrexi_child_name_ok(const char* name);
/// 1 when a leaf coverage type (no child scopes).
inline bool covrexi_is_leaf_type(uint64_t type)
{
    return covrexi_type_high(type) == 0 && (covrexi_type_low(type) & COVREX_MASK_LEAF) != 0;
}
/// The placement rule of a new scope of type under parent (streaming: the writer's
/// current object instead). 1 accepted, 0 refused; with report set a refused type reports
/// 6817 (a bad name never reports).
int covrexi_placement_ok(covrexT db, covrexScope* parent, uint64_t type, const char* name, int report);
/// The parent the placement rule looks at (streaming: the writer's current object).
covrexScope* covrexi_effective_parent(covrexT db, covrexScope* parent);
/// 0 when items of coverType may be stored in scope, else -1 after 6814.
int covrexi_bin_type_check(covrexT db, covrexScope* scope, uint64_t coverType);
/// A scope handle the calls accept: not NULL, type not 0.
inline bool covrexi_scope_ok(const covrexScope* scope) { return scope && scope->type != 0; }
/// covrexi_check_db, then the scope (6800 when not valid): 1 when both pass.
int covrexi_check_db_scope(covrexT db, covrexScope* scope);

// --- modification ---
/// Marks the database modified (the file layer's marker when there is one, else the
/// handle's bytes).
void covrexi_mark_db_modified(covrexT db, covrexObjT obj, int exclusionOnly);

// --- attributes through the attribute part ---
/// 1 and *value when obj (item coverindex, -1 the object) has the integer attribute.
int covrexi_attr_int(covrexT db, covrexObjT obj, int coverindex, const char* key, int64_t* value);
void covrexi_attr_set_int(covrexT db, covrexObjT obj, int coverindex, const char* key, int64_t value);
void covrexi_attr_remove(covrexT db, covrexObjT obj, int coverindex, const char* key);

// --- the item locator of the item calls ---
/// Item coverindex of scope (streaming: the item last described), with its cover type
/// and the scope that really holds it (a design unit with one instance hands over to the
/// instance). NULL when there is none.
void* covrexi_locate_item(covrexT db, covrexScope* scope, int coverindex, uint64_t* coverType,
                          covrexScope** holder);

/// The number of items of a scope as the item calls count them (0 in the streaming
/// modes and for groups; unstored crosses count their plain bins from "#CROSSNUMBINS#").
int covrexi_item_count(covrexT db, covrexScope* scope);

// --- old layouts (clients below API version 10020046) ---
inline bool covrexi_old_client(covrexT db)
{
    return db->clientApiVersion > 0 && db->clientApiVersion < COVREX_CLIENT_OLD_LAYOUT;
}
uint64_t covrexi_scope_type_from_old(uint64_t type);
uint64_t covrexi_scope_type_to_old(uint64_t type);
/// Scope flags of a scope of (current) type.
uint32_t covrexi_scope_flags_from_old(uint64_t type, uint32_t flags);
uint32_t covrexi_scope_flags_to_old(uint64_t type, uint32_t flags);
/// Cover flags of an item of coverType.
uint32_t covrexi_cover_flags_from_old(uint64_t coverType, uint32_t flags);
uint32_t covrexi_cover_flags_to_old(uint64_t coverType, uint32_t flags);

// --- design units and instances ---
/// Appends inst to du's instance list (created when absent) and makes du its design unit.
void covrexi_bind_instance(covrexT db, covrexScope* inst, covrexScope* du);
/// Unlinks inst from its design unit's instance list (a list left empty is dropped).
void covrexi_unbind_instance(covrexT db, covrexScope* inst);
/// Number of instances bound to du.
int covrexi_du_instance_count(const covrexScope* du);
/// The instance after previous (NULL: the first) in du's list, or NULL.
covrexScope* covrexi_next_instance(covrexScope* du, covrexScope* previous);
/// The "dummy_sc_du" design unit (made on first need).
covrexScope* covrexi_dummy_du(covrexT db);
/// Sets the alternative design unit of an instance by name (file layer): 0 or -1.
int covrexi_set_alt_du(covrexT db, covrexScope* inst, const char* duName);
/// The alternative design unit's name when flag bit 31 is set, else NULL.
const char* covrexi_alt_du_name(covrexT db, covrexScope* inst);

/// Splits a design-unit name "library.primary(secondary)" into parts that point into one
/// reusable buffer (valid until the next call); absent parts are NULL. Text after the
/// closing parenthesis gives no secondary part.
void covrexi_split_du_name(const char* name, char** library, char** primary, char** secondary);
/// Builds an ordered group's range list from its children named by decimal numbers, once
/// (in memory, while it has none; a build running already makes this do nothing).
void covrexi_build_group_ranges(covrexT db, covrexScope* group);
/// The two / six counts of a fixed toggle item (six in the order of bins 0, 1, 4, 5, 2, 3):
/// 0, or -1 for another kind or a missing item.
int covrexi_toggle2_counts(covrexT db, covrexScope* toggle, int coverindex, int* c0, int* c1);
int covrexi_toggle6_counts(covrexT db, covrexScope* toggle, int coverindex, int counts[6]);
/// Sets or clears code bit 1 (exclusion flag 0x40) in every bin of a fixed toggle item when
/// mask has 0x40: 1, or 0 when nothing was there to clear (or no fixed item).
int covrexi_toggle_set_flag_all_bins(covrexT db, covrexScope* toggle, uint32_t mask, int set);
/// The item's data unpacked into out-parameters (each may be NULL); the getter's result.
int covrexi_get_cover_info(covrexT db, covrexScope* scope, int coverindex, const char** name,
                           uint64_t* coverType, uint32_t* flags, int64_t* count, int* file, int* line,
                           int* token, void* passThrough, int* goal);
/// The common core of the cover-data getters; every out-parameter may be NULL. *bitLength
/// gets the bit length of a vector count (0 for other items). 0, or -1.
int covrexi_get_cover_data(covrexT db, covrexScope* scope, int coverindex, const char** name,
                           covrexCoverDataT* data, covrexSourceInfoT* src, int32_t* bitLength);
/// Gives a covergroup bin another covergroup-bin cover type (any mix of CVGBIN, IGNOREBIN,
/// ILLEGALBIN, DEFAULTBIN; the value argument adds nothing to the 4-bit kind kept here);
/// the cross's bin counters follow. 0, or -1 for a missing item or another type.
int covrexi_set_cvg_bin_type(covrexT db, covrexScope* scope, int coverindex, uint64_t coverType,
                             int32_t value);
/// Interns a canonical toggle name in the handle's table (pool copy, one per text).
const char* covrexi_intern_canon_name(covrexT db, const char* text);
/// The scope itself or its nearest ancestor of exactly type; NULL when none (6804 / 6800
/// for an invalid handle or scope).
covrexScope* covrexi_enclosing_scope(covrexT db, covrexScope* scope, uint64_t type);
