// Type names that casts accept: the built-in table and the types known to the log file.
#pragma once

struct ExprNode;
struct type_desc;

/// An EN_CAST node over operand for a type name (compared without case); a name neither in
/// the table nor known to the log reader (zvxFindNamedType) reports 35 with the name, frees the operand and
/// gives NULL. A NULL operand gives NULL. The node becomes the last node built.
ExprNode* exprCastByName(const char* name, ExprNode* operand);
