/* Expression nodes: small trees that sparse crosses carry to say which bin combinations
 * they imply, read, written, compared and evaluated by the file and merge layers. Nodes
 * and list cells are carved from the database pool and live until the database closes.
 * The library stores operator codes as given; their meaning belongs to the evaluator.
 *
 * The node calls are C calls that libtarnel exports: C programs include this header too
 * and see the handle, the codes and the calls; the records and the library's own helpers
 * are C++ only.
 */
#pragma once

#include <stdint.h>

#include "coverage/covrex.h"

/* Node kinds. */
#define COVREX_EXPR_UNARY 0
#define COVREX_EXPR_BINARY 1
#define COVREX_EXPR_INT 2
#define COVREX_EXPR_NAME 3
#define COVREX_EXPR_IDENTIFIER 4
#define COVREX_EXPR_LIST 5
#define COVREX_EXPR_EMPTY 6

/* Operator codes as the cross evaluator reads them. */
#define COVREX_EXPR_OP_AND 1
#define COVREX_EXPR_OP_OR 2
#define COVREX_EXPR_OP_NOT 3
#define COVREX_EXPR_OP_IN 5
#define COVREX_EXPR_OP_NOT_IN 6
#define COVREX_EXPR_OP_RANGE 7

/* A node (the record is below, for the library). */
typedef struct covrexExpr* covrexExprT;

#ifdef __cplusplus
struct covrexExpr;

struct covrexExprUnaryCell {
    int32_t op;
    covrexExpr* operand;
};
struct covrexExprBinaryCell {
    int32_t op;
    covrexExpr* left;
    covrexExpr* right;
};
struct covrexExprIdentCell {
    const char* first;
    const char* second;  ///< may be NULL
};
struct covrexExprListCell {
    covrexExpr* element;
    covrexExprListCell* next;
    covrexExprListCell* cursor;  ///< first cell only: the cell whose element was returned last
    covrexExprListCell* tail;    ///< first cell only: a cell no later than the last (appends
                                 ///< walk on from it; shared cells may have grown since)
};

/// A node: the kind and 8 bytes of payload whose meaning the kind gives.
struct covrexExpr {
    int32_t kind;
    union {
        covrexExprUnaryCell* unary;
        covrexExprBinaryCell* binary;
        int64_t value;
        const char* name;
        covrexExprIdentCell* ident;
        covrexExprListCell* first;
    } payload;
};
#endif

#ifdef __cplusplus
extern "C" {
#endif

covrexExprT covrex_NewExprName(covrexT db, const char* name);
covrexExprT covrex_NewExprEmpty(covrexT db);
covrexExprT covrex_NewExprInt(covrexT db, int64_t value);
/// In write-streaming mode 1 the caller's texts are kept as given; else pool copies.
covrexExprT covrex_NewExprIdentifier(covrexT db, const char* first, const char* second);
covrexExprT covrex_NewExprUnary(covrexT db, int32_t op, covrexExprT operand);
covrexExprT covrex_NewExprBinary(covrexT db, int32_t op, covrexExprT left, covrexExprT right);
/// Makes or extends an operand list: a node appended to a list, in either argument
/// order, ends up last; two lists share the second one's cells. NULL when both are NULL.
covrexExprT covrex_ExprAppend(covrexT db, covrexExprT a, covrexExprT b);

/// Kind (0 for a NULL node).
int covrex_GetExprType(covrexT db, covrexExprT node);
/// Operator of a unary or binary node, else 0.
int covrex_GetExprOperator(covrexT db, covrexExprT node);
/// The payload read as an integer / as a text, whatever the kind.
int64_t covrex_GetExprIntValue(covrexT db, covrexExprT node);
const char* covrex_GetExprName(covrexT db, covrexExprT node);
/// 0; -1 for a NULL node. The text is copied into the pool (kept as given in mode 1).
int covrex_SetExprName(covrexT db, covrexExprT node, const char* name);
/// 0; -1 for a NULL node.
int covrex_GetExprIdentifier(covrexT db, covrexExprT node, const char** first, const char** second);
/// 0; -1 for a NULL node. Texts copied as in covrex_SetExprName.
int covrex_SetExprIdentifier(covrexT db, covrexExprT node, const char* first, const char* second);
/// The operand after previous (NULL: the first), or NULL. Lists keep a cursor so that
/// walking with the element returned last costs one step per call.
covrexExprT covrex_NextSubExpr(covrexT db, covrexExprT node, covrexExprT previous);

#ifdef __cplusplus
}

/// Deep copy into db's pool (a NULL operand or element is copied as NULL).
covrexExprT covrexi_clone_expr(covrexT db, covrexExprT node);
/// Replaces operand old with replacement: 0, or -1 when old is not an operand.
int covrexi_replace_sub_expr(covrexT db, covrexExprT node, covrexExprT old, covrexExprT replacement);
#endif
