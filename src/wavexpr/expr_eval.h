// The typing and evaluation side of the expressions: the static pass, the evaluation of a
// compiled expression at a scan position, conversions and result buffers. Declared here
// for the front end and the log reader; the evaluation side defines them, and the front
// end's zvxCreateExpr (expr_parse.h) calls the compile steps below.
#pragma once

#include <cstdint>

struct ExprNode;
struct ExprInput;
struct ZvxExpr;
struct ZvxObj;
struct ZvxValueId;
struct type_desc;

/// The static pass over a parsed root: 1 when it succeeded and no error was reported.
int exprStaticPass(ExprNode* root);
/// One node by the current mode (static, collecting or evaluation): 1 or 0.
int eval_expr(ExprNode* node);
/// Evaluates a compiled expression at a scan position into the value handle: 0, or the
/// ZVX error code of the last report.
int zvxEvalExpr(ZvxExpr* expr, uint32_t timeLow, uint32_t timeHigh, int32_t delta, ZvxValueId* value);
/// Evaluates the expression of a virtual signal read inside another evaluation.
int zvxEvalExprRecursive(ZvxExpr* expr, ZvxValueId* value);
/// The collecting pass over a typed tree: 1 and the input list, or 0.
int zvxExprCollectInputs(ExprNode* node, ExprInput** inputs);
/// Frees a compiled expression and sets the caller's pointer to NULL (NULL ignored).
void zvxDestroyExpr(ZvxExpr** expr, int freeSymbols);
/// The EN_SIGNAL node reading element i of a composite symbol, or NULL.
ExprNode* exprForElement(ZvxObj* symbol, int32_t index);
/// A new value buffer for the node's result type, or NULL.
void* allocVal(ExprNode* node);
/// Copies the node's value into a destination buffer: 1 or 0.
int copyResultVal(void* destination, ExprNode* node);
/// Converts the source node's value into the target by cast code: 1 or 0.
int exprConvert(ExprNode* target, int32_t code, ExprNode* source, type_desc* typeArgument);

/// Compile step 1: resets the evaluator's state (concatenation settings, enumeration list,
/// mode flags).
void exprBeginCompile();
/// Compile steps 7 to 9 over the parsed root (owned from then on) and the trimmed text:
/// the compiled expression, or NULL after a report.
ZvxExpr* exprFinishCompile(ExprNode* root, const char* text);
/// The context directive's name evaluated at once: the region it names, or NULL when it
/// names none (after a report of its own, or with report 9 "bad name" to follow).
ZvxObj* exprContextRegion(ExprNode* name);
/// Puts the evaluator's module state back to its start (tests).
void exprEvalStateReset();
