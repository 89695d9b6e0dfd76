// Compiling an expression text: the front end (trim, copy, scan, parse into a tree with
// the parse-time context walk), which hands the tree to the static pass and the evaluator
// (expr_eval.h) to complete a compile.
#pragma once

#include <string>

struct ExprNode;
struct ZvxExpr;
struct ZvxObj;

/// Compiles text from refScope (NULL: the active dataset's current context): the compiled
/// expression, or NULL after a report.
ZvxExpr* zvxCreateExpr(ZvxObj* refScope, const char* text);

/// Compile steps 1 to 6: the parsed tree (owned by the caller), or NULL after a report.
ExprNode* exprCompileTree(ZvxObj* refScope, const char* text);

/// The scope the current (or last) compile resolves names from: the reference scope or
/// the active dataset's current context; NULL before a compile found one.
ZvxObj* exprCompileScope();

/// Runs the parser over the text the scanner points at: 0 accepted, 1 syntax error (the
/// compile judges success by the error count).
int exprParse();

/// The tree in the test drivers' one-line form.
std::string exprTreeText(const ExprNode* node);

/// Forgets the parse-time context (tests).
void exprParseStateReset();
