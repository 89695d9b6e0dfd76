// The token form of a cross's expression tree: node by node, depth first, each node as
// its kind byte and payload (operator byte and operands, a compact integer, a string, a
// pair of strings, or a compact count and that many nodes).
#pragma once

#include "coverage/covrex.h"
#include "coverage/covrex_expr.h"

/// Writes the tree at node (a NULL operand is written as an empty node).
void covrexi_put_expr(covrexT db, covrexExprT node);
/// Reads a tree into the database pool: 0 with *out, or -1 for a damaged tree (nested
/// deeper than the list depth bound, a bad count or string, a short stream).
int covrexi_get_expr(covrexT db, covrexExprT* out);
/// Nodes on the longest path from node down (0 for NULL).
int covrexi_expr_depth(covrexExprT node);
/// true when the reader takes the tree back (not nested beyond its bound); a writer keeps
/// no tree rather than one no reader takes.
bool covrexi_expr_writable(covrexExprT node);
