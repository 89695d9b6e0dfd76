// Design-unit roll-up: the contents of a design unit (other than one instantiated once)
// are the union of its instances' coverage, brought up to date inside the database by
// merging every instance into the design-unit scope after a read and before tagging.
//
// The roll-up drives the merge engine through the calls below; the recorded tag
// commands are replayed after a roll-up.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct MergeCtx;

/// Options of a merge inside one database.
inline constexpr uint32_t COVREX_LOCAL_SAME_DB = 0x1;           ///< roll-up mode
inline constexpr uint32_t COVREX_LOCAL_MERGE_TEST_MASKS = 0x2;  ///< per-test hit masks too
inline constexpr uint32_t COVREX_LOCAL_INTERSECT_EXCLUSIONS = 0x4;
inline constexpr uint32_t COVREX_LOCAL_DU_MERGED_ONLY = 0x8;
inline constexpr uint32_t COVREX_LOCAL_CVG_INSTANCE_MERGE = 0x10;

// What the merge engine (covrex_rollup_engine.cpp) offers merges inside one database
// (covergroup instance merging and design-unit roll-up).

/// A context whose output is db, with the options set and a level record of level 1
/// (combine mode 0) made with db's modification tracking suspended; NULL on failure.
MergeCtx* covrexi_local_merge_open(covrexT db, uint32_t options);
/// Frees the context, its level record and the design-unit signature index.
void covrexi_local_merge_close(MergeCtx* ctx);
/// The merge cursor (the output scope the input's current scope corresponds to).
covrexScopeT covrexi_local_merge_cursor(MergeCtx* ctx);
void covrexi_local_merge_set_cursor(MergeCtx* ctx, covrexScopeT scope);
/// One input cover item (reason 4) into the output item under the cursor.
int covrexi_local_merge_cover(MergeCtx* ctx, covrexCBDataT* data);
/// The streaming merge callback (-1 continue, -2 stop, -3 prune).
int covrexi_local_merge_read_cb(MergeCtx* ctx, covrexCBDataT* data);
/// Before walking instance into du: resets the code-coverage state, sets the code
/// parent and cursor to du, the roll-up instance, rollup_single = mergeOnly, runs the
/// design-unit merge for du and sets the merge state (1 for the first instance
/// without mergeOnly, else 0). 0, or -2 when the design-unit merge stopped.
int covrexi_local_merge_begin_instance(MergeCtx* ctx, covrexScopeT du, covrexScopeT instance, int first,
                                       int mergeOnly);
/// Marks the context design-unit-merge-only and, for an instance-like scope of db,
/// moves the cursor to the output design unit named like the scope's design unit:
/// 0, or -1 when scope is not instance-like or no such unit exists (cursor kept).
int covrexi_local_merge_cursor_to_du(MergeCtx* ctx, covrexT db, covrexScopeT scope);
/// Moves the cursor to the output counterpart of scope: the design unit of its
/// nearest instance-like ancestor (or itself), then each level below that ancestor
/// matched by name. 0, or -1 when a level is missing (cursor kept).
int covrexi_local_merge_cursor_to_counterpart(MergeCtx* ctx, covrexT db, covrexScopeT scope);

/// Rolls up one design unit (duOrFilter, all clear) or every design unit (all set;
/// duOrFilter then limits the instances to those of that design unit or under one of
/// it), then replays the tag commands unless skipReplay. tainted: only design units
/// marked "#TAINTED#" (and databases of any version); mergeOnly: merge into the existing
/// contents and skip design units with fewer than two instances. 0, or -1 when a merge
/// stopped.
int covrexi_rollup_and_replay_tags(covrexT db, int tainted, int mergeOnly, int skipReplay,
                                   covrexScopeT duOrFilter, int all);
/// Roll-up of one design unit with per-test hit masks, without replay.
int covrexi_rollup_du_tree(covrexT db, covrexScopeT du, int tainted);
/// 1 while a roll-up runs.
int covrexi_rollup_in_progress();
/// The design unit whose contents scope belongs to (a design unit is its own), or NULL.
covrexScopeT covrexi_owning_du(covrexT db, covrexScopeT scope);

/// After the whole tree of a database was read into memory: rolls tainted design units
/// up, replays the recorded tag commands and refreshes the stored type coverage.
void covrexi_rollup_after_read(covrexT db);
