// Bin counting and the small shared routines of merging: counts of coverable and covered
// bins under an object (test-plan and total coverage, the test-set calculator), focused
// expression rows and their hints, covergroup instance bin totals, resetting a subtree
// that leaves a merged result, the merge of a formal summary table, back-link tags, and
// the numeric predicates the merge steps share.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct dstr;
struct covrexCrossBinCtx;

/// Scope flag that marks a scope (a test record: its flag 1) for a marked count.
inline constexpr uint32_t COVREX_SCOPE_COUNT_MARK = 0x8000000;

// --- counting ---
/// Adds the bins under obj (a test record, a scope, or item coverindex of a scope) to
/// *total and *covered. With markFilter and markSwitch both set, objects linked to a test
/// plan without the count mark are skipped. tag (may be NULL) weighs objects by their
/// weight for that tag. *linked (may be NULL) is set when a test plan linked something.
void covrexi_count_bins(covrexT db, covrexObjT obj, int coverindex, int markFilter, int markSwitch,
                        const char* tag, int64_t* total, int64_t* covered, int* linked);
/// The counting entry of the core's file layer (test-plan coverage): covrexi_count_bins
/// of the whole object without mark and tag. 0.
int covrexi_compute_testplan_coverage(covrexT db, covrexObjT obj, int64_t* total, int64_t* covered);
/// Rows of a focused expression table: items of a type in itemTypeMask form rows of four
/// (first item flag 0x1000000) or two; adds to *rows, *excludedRows (may be NULL) and
/// *coveredRows.
void covrexi_count_fec_rows(covrexT db, covrexScopeT scope, uint64_t itemTypeMask, int64_t* rows,
                            int64_t* excludedRows, int64_t* coveredRows);
/// Description and hint of a focused expression entry from its exclusion switches x[4]
/// (rows 00, 01, 10, 11) and hit switches h[4]: 0 with the texts written (when the dstr is
/// not NULL), 1 when no hint applies, -1 when all four x are set.
int covrexi_fec_row_hint(const int x[4], const int h[4], dstr* description, dstr* hint);

// --- covergroup bins ---
/// Replaces "#INSTTOTALBINS#" and "#INSTCOVEREDBINS#" of a coverpoint or cross under a
/// cover instance that has both, by counting its CVGBIN items.
void covrexi_cvg_inst_recount(covrexT db, covrexScopeT point);
/// Percentage of a coverpoint or cross (totals from the instance attributes when
/// present); *total, *covered, *excluded receive the counts (each may be NULL).
double covrexi_cvg_point_coverage(covrexT db, covrexScopeT point, int64_t* total, int64_t* covered,
                                  int64_t* excluded);
/// Excludes and zeroes every item of a subtree that leaves the merged result.
void covrexi_reset_scope_counts(covrexT db, covrexScopeT scope);

// --- merge helpers without callers inside the library ---
/// Receives each back-link tag when given to covrexi_add_backlink_tags.
using covrexBacklinkTagFn = void (*)(void* userdata, covrexScopeT scope, const char* tag);
/// Adds the back-link tags listed in value (a string) to scope: 0, or -1 when the value
/// is no non-empty string.
int covrexi_add_backlink_tags(covrexT db, const char* prefix, covrexScopeT scope,
                              const covrexAttrValueT* value, int verbose, covrexBacklinkTagFn tagFn,
                              void* userdata);
/// 1 when some object carrying tag is a test-plan scope, else 0.
int covrexi_tag_on_testplan(covrexT db, const char* tag);

// --- predicates and small routines ---
/// value / total when total > 0; else 100 when flag is set or second <= 0; else 0.
double covrexi_coverage_percent(double value, double total, int64_t second, int flag);
/// 1 for flag 0x100000, else 2 for 0x200000, else 3.
int covrexi_zstate_rank(uint32_t flags);
/// a when b is 0, b when a is 0, a when equal, else 255.
int covrexi_combine_marker(int a, int b);
/// 1 for scope types 0x2, 0x4, 0x8, 0x400000, 0x20000000, 0x40000000.
int covrexi_is_code_scope_type_without_toggle(uint64_t type);
/// 1 when the cover type has any bit of 0x3C0290.
int covrexi_is_special_bin_type(uint64_t type);
/// n + capacity, or 2147483647 when that overflows or is negative.
int32_t covrexi_capacity_plus(int64_t n, int32_t capacity);
/// Stores a 32-bit count; clears the high word of a 64-bit marked (flag 0x2) record.
void covrexi_set_count32(covrexCoverDataT* data, int32_t value);
/// 1 when the map is active and lastOutputIndex is not below map[i]; entries outside the
/// map count as beyond.
int covrexi_map_beyond_last(const int32_t* map, int32_t mapSize, int32_t lastOutputIndex, int i);
/// The count mark of a scope (a test record: its flag 1).
void covrexi_set_mark(covrexT db, covrexObjT obj, int on);
int covrexi_get_mark(covrexT db, covrexObjT obj);
/// 1 for a toggle of kind 6 or 7 without scope flag 0x10000.
int covrexi_is_two_state_toggle(covrexT db, covrexScopeT scope);
/// 1 for a toggle whose kind is neither 1 (integer) nor 8 (real).
int covrexi_is_multi_kind_toggle(covrexT db, covrexScopeT scope);
/// Sets the flags of mask on the item when the input data or the item has them.
void covrexi_merge_or_cover_flag(covrexT db, covrexScopeT scope, int coverindex,
                                 const covrexCoverDataT* input, uint32_t mask);
/// Adds a string attribute (coverindex -1: the object itself): 0 or -1.
int covrexi_merge_set_string_attr(covrexT db, covrexObjT obj, int coverindex, const char* key,
                                  const char* text);

/// A growable stack of words (merge contexts keep enclosing states on it). Capacity
/// doubles when full; popping an empty stack gives 0 and stays at the bottom.
struct covrexIntStack {
    int32_t* data = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
};
/// 0, or -1 when the stack cannot grow (left as it was).
int covrexi_ctx_push_int(covrexIntStack* stack, int32_t value);
int32_t covrexi_ctx_pop_int(covrexIntStack* stack);
void covrexi_int_stack_free(covrexIntStack* stack);
