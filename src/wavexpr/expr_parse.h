// Compiling an expression text: the front end (trim, copy, scan, parse into a tree with
// the parse-time context walk) and the seams through which the static pass and the
// evaluator complete a compile.
#pragma once

#include <string>

struct ExprNode;
struct ZvxExpr;
struct ZvxObj;

/// What the typing and evaluation side fills in (empty entries: the feature is absent).
struct ExprCompileSeams {
    /// Compile step 1's reset of the evaluator's state (concatenation settings, enumeration
    /// list, mode flags).
    void (*beginCompile)();
    /// Steps 7 to 9 over the parsed root (owned from then on) and the trimmed text: the
    /// compiled expression, or NULL after a report. Unset: the root is freed, NULL returned.
    ZvxExpr* (*finishCompile)(ExprNode* root, const char* text);
    /// The context directive's name evaluated at once: the region it names, or NULL when it
    /// names none (report 9 "bad name" follows). Unset: every name is a bad one.
    ZvxObj* (*contextRegion)(ExprNode* name);
};
/// The process-wide seams (fill by explicit calls at start-up).
ExprCompileSeams& exprCompileSeams();
void exprCompileSeamsReset();

/// Compiles text from refScope (NULL: the active dataset's current context). NULL after a
/// report, and for now after a successful parse when finishCompile is unset.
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
