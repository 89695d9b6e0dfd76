// The coverage summary of a database: the database-wide computation, the copy of a
// statistics context into the summary record by client version, goals and weights, the
// summary options and counts, and total coverage (one weighted figure per database,
// scope or test plan section, cached per scope).
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct covrexScope;
struct covrexStatsCtx;

/// The last category a client of interface version v knows.
int covrexi_last_category(int64_t v);
/// Copies ctx into rec for client version v: the header and categories 0..last; the rest
/// of rec is not touched. scopeWeight: the weight of a covergroup-like scope whose empty
/// categories read 0.0 (when above 0); -1 otherwise (they read 100.0).
void covrexi_stats_to_summary(const covrexStatsCtx* ctx, covrexSummaryT* rec, int64_t v, int scopeWeight);
/// Adds every field of src into dst.
void covrexi_summary_add(covrexSummaryT* dst, const covrexSummaryT* src);
/// Adds the header counters and the counts; coverage = covered * 100 / items where the
/// items are not 0.
void covrexi_summary_add_counts(covrexSummaryT* dst, const covrexSummaryT* src);

/// Recomputes the database's own statistics (whole tree, all instances): 0, or -1.
int covrexi_compute_db_summary(covrexT db);
/// Brings the database summary up to date (in memory): 0, or -1.
int covrexi_ensure_summary(covrexT db);
/// The database summary for the handle's client version: 0, or -1.
int covrexi_get_db_coverage_summary(covrexT db, covrexSummaryT* out);
/// Covergroups, coverpoints and crosses, instances, design units (each when given).
int covrexi_get_summary_counts(covrexT db, int* covergroups, int* coverpoints, int* instances,
                               int* designUnits);
/// The testplan percentage (-1.0 for an invalid handle).
float covrexi_get_testplan_coverage(covrexT db);
/// Adds obj's testplan counts to *covered and *total.
void covrexi_testplan_counts(covrexT db, covrexObjT obj, int coverindex, int64_t* covered, int64_t* total);
int covrexi_summary_option(covrexT db, uint32_t mask);
uint32_t covrexi_get_summary_options(covrexT db);
void covrexi_set_summary_options(covrexT db, uint32_t mask);

/// The weighted figure of a summary record (scope NULL: the database): 1 with *out, 0 with
/// -1.0 when no category counts.
int covrexi_summary_total(covrexT db, covrexScope* scope, const covrexSummaryT* rec, double* out);
/// The per-scope computation of total coverage (every result cached unless a filter is
/// given or the object has no cache): 1, 0 or -1 as covrex_GetTotalCoverage.
int covrexi_scope_total_coverage(covrexT db, covrexObjT obj, double* out, const covrexTestMaskT* filter,
                                 int autoWeight);
/// covrex_GetTotalCoverage rounded to single precision.
int covrexi_get_total_coverage_float(covrexT db, covrexScopeT scope, float* out,
                                     const covrexTestMaskT* filter);
