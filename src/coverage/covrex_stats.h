// The coverage statistics engine: a walk callback that sorts every cover item into one of
// 44 categories and grades covergroup-like scopes by weighted averages, the database's own
// statistics context (goals and weights per category, the database-wide figures), and the
// copy of a context into the 1080-byte summary record.
//
// The database's context lives in db->stats (pool block, made on first use with goals
// 100.0 and weights 1); a summary of one scope uses a context of its own that copies the
// goals and weights of the database's.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "coverage/covrex.h"

struct covrexScope;

inline constexpr int COVREX_NUM_CATEGORIES = 44;

/// Statistics of one category, or of one open covergroup-like scope.
struct covrexCatStat {
    double coveredWeight = 0.0;
    double totalWeight = 0.0;
    uint64_t coveredCount = 0;
    uint64_t totalCount = 0;
    int32_t weight = 1;             ///< weight with which it is graded into its parent
    covrexCatStat* next = nullptr;  ///< the record below it on its category's stack
};

/// What the engine keeps for one scope entered.
struct covrexStatsFrame {
    covrexScope* scope;
    uint64_t type;
    int pushedCategory;  ///< category whose stack got a record, -1: none
    bool excluded;
    bool mergeInstancesSaved;  ///< the setting before a covergroup changed it
    int32_t crossBins;         ///< from "#CROSSNUMBINS#", -1: none
    bool countsToggle;         ///< kind-1/8 toggle counted as one point at its exit
    bool toggleHit;
    int32_t groupToggles;  ///< toggles seen in a GROUP
    int32_t failResult, passResult;
    uint8_t streamedHit, streamedExcl;  ///< fixed toggle bins of a streamed read, one bit each
};

struct covrexStatsCtx {
    covrexT db = nullptr;
    // test filter: the bytes and the positions with set bits (empty: all tests)
    bool hasFilter = false;
    std::vector<uint8_t> filter;
    std::vector<int32_t> filterBytes;
    bool failed = false;
    bool allInstances = true;
    bool instanceGuard = false;
    bool useToggleNames = false;
    std::unordered_set<std::string> toggleNames;  ///< canonical names met
    // walk state
    int underDu = 0;
    bool inCoverInstance = false;
    bool startTestplan = false;
    bool startUnderDu = false;
    bool startInCvg = false;
    bool startAtInstCoverInstance = false;
    covrexScope* start = nullptr;
    covrexCatStat* head[COVREX_NUM_CATEGORIES] = {};
    covrexCatStat bottom[COVREX_NUM_CATEGORIES];
    float goal[COVREX_NUM_CATEGORIES];
    int32_t weight[COVREX_NUM_CATEGORIES];
    int32_t instances = 0, coverpoints = 0, covergroups = 0, designUnits = 0;
    uint32_t options = 0;
    bool mergeInstances = true;
    std::vector<covrexStatsFrame> frames;
    int64_t visited = 0;

    covrexStatsCtx();
    covrexStatsCtx(const covrexStatsCtx&) = delete;
    covrexStatsCtx& operator=(const covrexStatsCtx&) = delete;
};

/// Modes of covrexi_stats_init.
inline constexpr int COVREX_STATS_DEFAULTS = 0;  ///< goals 100.0, weights 1
inline constexpr int COVREX_STATS_CLEAR = 1;     ///< clear the figures, keep goals and weights
inline constexpr int COVREX_STATS_COPY = 2;      ///< goals and weights from a source context

/// The database's own context (made on first use, mode 0).
covrexStatsCtx* covrexi_db_stats(covrexT db);
/// Releases the database's own context (the core's covrexi_stats_free slot; filled on the
/// first use of a context when empty).
void covrexi_release_db_stats(covrexT db);
/// (Re)initialises ctx. testFilter NULL: all tests.
void covrexi_stats_init(covrexStatsCtx* ctx, int allInstances, covrexScope* start, covrexT db, int mode,
                        const covrexStatsCtx* source, const covrexTestMaskT* testFilter);
/// Releases what ctx holds beyond itself (the toggle-name set, the filter).
void covrexi_stats_free(covrexStatsCtx* ctx);

/// The walk callback (userdata: the context).
int covrexi_stats_callback(void* ctx, covrexCBDataT* data);
void covrexi_stats_push_scope(covrexStatsCtx* ctx, covrexScope* scope);
/// -1 go on, -3 prune.
int covrexi_stats_scope_enter(covrexStatsCtx* ctx, covrexScope* scope);
/// -1 go on, -2 stop (the walk failed), -3 prune (a kind-1 toggle already hit).
int covrexi_stats_cover(covrexStatsCtx* ctx, covrexScope* scope, int coverindex);
void covrexi_stats_scope_exit(covrexStatsCtx* ctx, covrexScope* scope);

/// Adds the figures (and counters) of src into dst.
void covrexi_stats_add(covrexStatsCtx* dst, const covrexStatsCtx* src);
/// Runs the item rules on one item with a scratch context: its covered and total points.
void covrexi_cover_stats(covrexT db, covrexScope* scope, int coverindex, int64_t* covered, int64_t* total);

/// One entry of the per-kind report (32 bytes).
struct covrexKindCoverage {
    int32_t numItems;       ///< total count, low 32 bits
    int32_t numCovered;     ///< covered count, low 32 bits
    double coverage;        ///< covered weight * 100 / total weight; 100.0 without items
    int64_t coveredWeight;  ///< truncated
    int64_t totalWeight;
};
static_assert(sizeof(covrexKindCoverage) == 32);
/// The caller's list of the per-kind report.
struct covrexKindCoverageList {
    int32_t capacity;  ///< entries the caller provides
    covrexKindCoverage* entries;
};
/// Per-kind figures of the database (scope NULL) or of one scope: one entry per set bit of
/// mask that names a category (in bit order), and the total over the named kinds; 0.0
/// without a list, when the list is too short, or when the walk fails; -1.0 without a
/// figure.
double covrexi_coverage_by_kind(covrexT db, covrexScope* scope, int allInstances, uint64_t mask,
                                covrexKindCoverageList* list);
float covrexi_coverage_by_kind_float(covrexT db, covrexScope* scope, int allInstances, uint64_t mask,
                                     covrexKindCoverageList* list);

/// The design-unit variant of a summary category (the category itself when it has none).
int covrexi_stats_du_category(int category);
/// Points and covered points of a six-bin toggle (bins h_l, l_h, l_z, z_l, h_z, z_h) by
/// the z-state rank of the toggle scope's flags: the toggle coverage rule.
void covrexi_six_bin_toggle_points(uint32_t flags, const bool hit[6], const bool excl[6], uint64_t* points,
                                   uint64_t* covered);
