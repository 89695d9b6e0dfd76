/* The Covrex and UCIS calls of walks with callbacks, closing scopes of a write stream,
 * per-category goals and weights, coverage summaries and total coverage.
 *
 * Plain C, included by coverage/covrex.h.
 */
#ifndef COVERAGE_COVREX_FIGURES_API_H
#define COVERAGE_COVREX_FIGURES_API_H

#include <stdint.h>

#include "coverage/covrex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Walks the database (scope NULL) or one scope's subtree: start record (reason 0), test
 * records (2), testplan nodes (7), mergee nodes (8), design units (1 ... 5) and top-level
 * scopes (3, items 4, exits 5), end record (6). 0 on completion or stop, -1 on error. */
int covrex_CallBack(covrexT db, covrexScopeT scope, covrexCBFuncT cb, void* userdata);

/* ---- write streams ---- */

/* Modes 1 and 4: finishes the pending scope or cover item (0); else 6811 and -1. */
int covrex_WriteStream(covrexT db);
int ucis_WriteStream(covrexT db);
/* Modes 1 and 4: closes the current scope of the stream (0), -1 on failure. */
int covrex_WriteStreamScope(covrexT db);
int ucis_WriteStreamScope(covrexT db);

/* ---- the coverage summary ---- */

#define COVREX_SUMMARY_CATEGORIES 44

/* One category of a summary record (24 bytes). */
typedef struct covrexSummaryCat {
    double coverage; /* percentage 0..100 (category 39: the testplan figure) */
    double goal;
    int32_t numItems;   /* total count, low 32 bits */
    int32_t numCovered; /* covered count, low 32 bits */
} covrexSummaryCatT;

/* The summary record: 1080 bytes, little-endian. The reserved word is never written;
 * categories after the last one a client version knows are left as the caller had them. */
typedef struct covrexSummary {
    int32_t instances;
    int32_t coverpoints;
    int32_t covergroups;
    int32_t designUnits;
    int32_t options;
    int32_t reserved;
    covrexSummaryCatT cat[COVREX_SUMMARY_CATEGORIES];
} covrexSummaryT;

/* Per-category goals (0..100, default 100.0) and weights (>= 0, default 1); a category
 * above 43 is refused (argument 2), a bad goal or weight too (argument 3). */
int covrex_SetGoal(covrexT db, uint32_t category, float goal);
float covrex_GetGoal(covrexT db, uint32_t category);
int covrex_SetWeightPerType(covrexT db, uint32_t category, int weight);
int covrex_GetWeightPerType(covrexT db, uint32_t category);
/* The category's percentage; -1.0 without items, -2.0 on error. */
float covrex_GetCoverage(covrexT db, uint32_t category, int* numCovered, int* numItems);
/* Computes the summary of the database (scope NULL) or of one scope: 0 or the walk's
 * result, -1 on error. out and testMask may be NULL. */
int covrex_CalcCoverageSummary(covrexT db, covrexScopeT scope, int allInstances, covrexSummaryT* out,
                               const covrexTestMaskT* testMask);
/* The summary of a database file: 0, or -1. */
int covrex_GetCoverageSummary(const char* path, covrexSummaryT* out, int32_t clientApiVersion);
/* 1 when a non-zero goal is found in *goal, else 0. */
int covrex_GetScopeGoal(covrexT db, covrexScopeT scope, float* goal);

/* ---- total coverage ---- */

/* One percentage for the database (scope NULL) or one scope, optionally for a set of
 * tests: 1 with *coverage, 0 when there is nothing to measure, -1 on error. */
int covrex_GetTotalCoverage(covrexT db, covrexScopeT scope, double* coverage,
                            const covrexTestMaskT* testMask);

#ifdef __cplusplus
}
#endif

#endif /* COVERAGE_COVREX_FIGURES_API_H */
