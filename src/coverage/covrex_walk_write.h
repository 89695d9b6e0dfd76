// Writing an in-memory database: the walk over the design units and the scope tree that
// hands every object to the file layer's record writers (design unit, scope start, cover
// item, scope end), selected by the cover-type argument of the write, while the
// statistics engine accumulates the summary the file stores.
//
// Selection bits: 0x1 covergroups, 0x2 COVER scopes with their count item, 0x4 ASSERT
// scopes, 0x20 statement bins, 0x40 branches, 0x80 expressions, 0x100 conditions, 0x200
// toggles and groups, 0x800 FSMs; items of GENERIC scopes by their own cover type against
// the sign-widened argument (-1 writes everything).
#pragma once

#include <cstdint>

#include "coverage/covrex.h"

struct covrexScope;

/// Writes the design units (each with its items and children, the same selection).
int covrexi_write_design_units(covrexT db);
/// Writes one scope (and its subtree; code-coverage containers below it only with
/// recurse): 0, or -1 when a record writer is missing.
int covrexi_write_scope_tree(covrexT db, covrexScope* scope, int recurse, int64_t selection);

/// After a write to path: reports (once per handle) the code-coverage data (statement
/// bins, branch, expression, condition, FSM and toggle scopes) the walks left out because
/// the records of their scopes keep none, and forgets them; NULL path: forgets them
/// without a report (a write that failed).
void covrexi_report_dropped_statements(covrexT db, const char* path);
