// The test-set coverage calculator: the per-test hit masks of every gradable item of a
// scope (or of the whole database) collected once, then a coverage summary for any set of
// tests given as a bit vector, by intersecting masks, without reading or changing the
// database again.
#pragma once

#include "coverage/covrex.h"

struct TestSetCalc;

/// Collects the masks of db (scope NULL: the whole database, instance figures) or of one
/// scope (design-unit figures when it is a design unit or lies under one). NULL for an
/// invalid handle.
TestSetCalc* covrexi_testset_new(covrexT db, covrexScopeT scope);
/// Fills *out for the tests whose bits are set in *tests: the base summary of the
/// collection, with coverage, total and covered of every collected category replaced. 0;
/// -1 for a null argument.
int covrexi_testset_summary(TestSetCalc* calc, const covrexTestMaskT* tests, covrexSummaryT* out);
/// Releases the calculator (NULL is allowed).
void covrexi_testset_free(TestSetCalc* calc);
