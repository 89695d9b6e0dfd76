// Walking an in-memory coverage database with a caller's callback: the start of the walk,
// the history nodes of the asked kinds, the design units and the scope tree (entry, cover
// items, exit), and the end. The callback steers the walk with its answer: -2 stops at
// once (nothing more is reported, the walk still answers 0), -3 prunes (after a scope
// entry: its items and subscopes; after an item: the scope's remaining items; after a
// history node: the remaining nodes of that kind), anything else goes on.
//
// covrex_CallBack (declared in covrex.h) walks everything; the statistics engine, the file
// writer and the merge layers use the full form with their own selections.
#pragma once

#include <cstdint>

#include "coverage/covrex.h"
#include "coverage/covrex_token_records.h"  // COVREX_REASON_DB_START/_END, COVREX_SCAN_PRUNE

/// Reasons beyond those of covrex.h and the record reader.
inline constexpr int32_t COVREX_REASON_TESTPLAN = 7;
inline constexpr int32_t COVREX_REASON_MERGEHISTORY = 8;

/// Part flags of the full form.
inline constexpr uint32_t COVREX_WALK_TESTS = 0x1;
inline constexpr uint32_t COVREX_WALK_TESTPLANS = 0x2;
inline constexpr uint32_t COVREX_WALK_MERGEES = 0x4;
inline constexpr uint32_t COVREX_WALK_TOP_SCOPES = 0x8;
inline constexpr uint32_t COVREX_WALK_DUS = 0x10;
inline constexpr uint32_t COVREX_WALK_ALL = 0x1f;

/// The callback record with the fifth word of the extended form (the streaming readers'):
/// the callback receives &base and may cast it back to the whole record.
struct covrexCBDataExT {
    covrexCBDataT base;
    int64_t extra;
};

/// What a full walk reports.
struct covrexWalkSelection {
    uint32_t parts = COVREX_WALK_ALL;
    uint64_t scopeMask = ~0ull;    ///< ordinary walk: subscopes entered
    uint64_t coverMask = ~0ull;    ///< ordinary walk: cover items reported
    uint64_t duScopeMask = ~0ull;  ///< design-unit part
    uint64_t duCoverMask = ~0ull;
    bool startRecord = true;  ///< report reason 0 first
    bool endRecord = true;    ///< report reason 6 last
};

/// The full walk, without the handle and mode checks of covrex_CallBack (the writer runs it
/// in mode 4): 0 on completion or stop, -1 for a null callback (6825 with 3). start NULL
/// walks the database; a start scope walks its subtree only (no history nodes).
int covrexi_callback_full(covrexT db, covrexScopeT start, const covrexWalkSelection& sel, covrexCBFuncT cb,
                          void* userdata);
/// The wrapper that repeats one mask pair for both parts.
int covrexi_callback_masks(covrexT db, covrexScopeT start, uint32_t parts, uint64_t scopeMask,
                           uint64_t coverMask, covrexCBFuncT cb, void* userdata, bool startAndEnd);
/// One record for the streaming readers: adds one to *counter (when given), fills the
/// record (with extended set, the extra word follows the cover index) and returns the
/// callback's answer.
int covrexi_fire_callback(covrexT db, int32_t reason, covrexObjT obj, int32_t coverindex, covrexCBFuncT cb,
                          void* userdata, int64_t* counter, int extended, int64_t extra);
/// 1 when scope lies below a design unit (its ancestors include one).
int covrexi_scope_under_du(const covrexScope* scope);
