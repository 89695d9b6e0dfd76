// The parser's actions: node constructors that record the last node, refuse trees that
// grow too deep and give NULL when an operand is NULL, plus the parse-time context walk.
// Used only by the grammar and the compile driver.
#pragma once

#include <cstdint>

struct ExprNode;
struct ExprList;

ExprNode* exprActBinary(int32_t op, ExprNode* a, ExprNode* b);
ExprNode* exprActConcat(ExprNode* a, ExprNode* b);
ExprNode* exprActUnary(int32_t op, ExprNode* a);
/// A node of class cls with op over the operand in right.
ExprNode* exprActWrap(int32_t cls, int32_t op, ExprNode* a);
ExprNode* exprActDelay(int64_t delay, ExprNode* a);
ExprNode* exprActCond(ExprNode* c, ExprNode* a, ExprNode* b);
ExprNode* exprActPair(int32_t cls, ExprNode* left, ExprNode* right);
ExprNode* exprActRange(int32_t direction, ExprNode* a, ExprNode* b);
ExprNode* exprActWidthRange(int32_t op, ExprNode* a, ExprNode* b);
ExprNode* exprActIndex(int32_t cls, ExprNode* prefix, ExprList* list);
ExprNode* exprActConcatItems(ExprList* items);
ExprNode* exprActRepeat(int32_t count, ExprNode* item);
ExprNode* exprActRepeatList(int32_t count, ExprList* items);
ExprList* exprActList(ExprList* list, ExprNode* item);
ExprNode* exprActDirective(int token, ExprNode* a);
ExprNode* exprActCast(char* name, ExprNode* a);
ExprNode* exprActAttribute(int token, ExprNode* name);
ExprNode* exprActEdgeWord(char* word, ExprNode* name);
ExprNode* exprActDelayed(ExprNode* name, ExprNode* literal);
ExprNode* exprActContext(ExprNode* name, int pushed, ExprNode* a);

// literals
ExprNode* exprActInteger(int32_t value);
ExprNode* exprActReal(double value);
ExprNode* exprActBool(int value);

// names and the parse-time context
ExprNode* exprActName(char* text, int32_t kind);
ExprNode* exprActPlainName(char* text);
ExprNode* exprActEscaped(char* text);
ExprNode* exprActDataset(char* text);
ExprNode* exprActEndName(ExprNode* path);
ExprNode* exprActEndDatasetName(ExprNode* prefix, ExprNode* path);
void exprActRootMark();
/// The context directive's mark: 1 when a region was pushed.
int exprActContextMark(ExprNode* name);
/// Pops the pair the context directive pushed.
void exprActPopContext();

/// The accepted tree (the start rule's action).
void exprActAccept(ExprNode* root);

/// A syntax error: the reports for the shiftable tokens (codes in increasing order).
void exprActSyntaxError(const int* tokens, int count);
/// The parse stack grew past its bound.
void exprActTooDeep();
