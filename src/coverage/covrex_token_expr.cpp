// Cross expression trees in the token form.
#include "coverage/covrex_token_expr.h"

#include "coverage/covrex_mem.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_side.h"

namespace {

/// Reads one node; depth bounds the nesting so that a file cannot make the reader recurse
/// without end.
int getNode(covrexT db, int depth, covrexExprT* out)
{
    *out = nullptr;
    // The root comes in at depth 0, so a tree may have COVREX_LIST_DEPTH_MAX + 1 levels.
    // covrexi_expr_writable applies the same limit on the writing side, and the two must change
    // together.
    if (depth > COVREX_LIST_DEPTH_MAX)
        return -1;
    const int kind = covrexi_get_byte(db);
    if (kind < 0)
        return -1;
    switch (kind) {
    case COVREX_EXPR_UNARY: {
        const int op = covrexi_get_byte(db);
        covrexExprT operand = nullptr;
        // The operands of a unary or binary node follow its operator byte in the stream, so the
        // operator is checked before any operand is read.
        if (op < 0 || getNode(db, depth + 1, &operand) != 0)
            return -1;
        *out = covrex_NewExprUnary(db, op, operand);
        break;
    }
    case COVREX_EXPR_BINARY: {
        const int op = covrexi_get_byte(db);
        covrexExprT left = nullptr, right = nullptr;
        // The || chain fixes the order: left is read before right, as covrexi_put_expr writes
        // them, and a failure on the left stops before the right is tried.
        if (op < 0 || getNode(db, depth + 1, &left) != 0 || getNode(db, depth + 1, &right) != 0)
            return -1;
        *out = covrex_NewExprBinary(db, op, left, right);
        break;
    }
    case COVREX_EXPR_INT: *out = covrex_NewExprInt(db, covrexi_get_int64(db)); break;
    case COVREX_EXPR_NAME: {
        const char* name = covrexi_get_string(db);
        if (!name)
            return -1;
        *out = covrex_NewExprName(db, name);
        break;
    }
    case COVREX_EXPR_IDENTIFIER: {
        const char* first = covrexi_get_string(db);
        const char* second = first ? covrexi_get_string(db) : nullptr;
        // An empty second string is valid and becomes NULL in the node. It is what the writer puts
        // for a missing second part, so that case survives a save and a load.
        if (!first || !second)
            return -1;
        *out = covrex_NewExprIdentifier(db, first, *second ? second : nullptr);
        break;
    }
    case COVREX_EXPR_LIST: {
        const int32_t n = covrexi_get_int(db);
        if (n < 0)
            return -1;
        covrexExprT list = covrex_NewExprEmpty(db);
        if (!list)
            return -1;
        // An empty node is turned into a list by hand. first is cleared because a count of 0 runs
        // no loop and must leave a list without cells.
        list->kind = COVREX_EXPR_LIST;
        list->payload.first = nullptr;
        // Cells are linked here rather than appended: an element that is itself a list
        // stays one element.
        covrexExprListCell** link = &list->payload.first;
        // link points at the pointer the next cell goes into: first the list head, then the next
        // field of the last cell. Elements keep their file order without walking the chain.
        for (int32_t i = 0; i < n; ++i) {
            covrexExprT element = nullptr;
            if (getNode(db, depth + 1, &element) != 0)
                return -1;
            auto* cell = static_cast<covrexExprListCell*>(covrexi_alloc(db, sizeof(covrexExprListCell)));
            if (!cell)
                return -1;
            *cell = covrexExprListCell{element, nullptr, nullptr, nullptr};
            *link = cell;
            link = &cell->next;
        }
        *out = list;
        break;
    }
    // Kinds without a case here have no payload, so the kind byte is the whole node. This matches
    // the default branch of covrexi_put_expr, and COVREX_EXPR_EMPTY is read this way.
    default: {
        covrexExprT node = covrex_NewExprEmpty(db);
        if (node)
            node->kind = kind;
        *out = node;
        break;
    }
    }
    // This one test covers a failed node creation in the branches above, which store the result
    // without checking it.
    return *out ? 0 : -1;
}

}  // namespace

// Recurses into the children and adds one for the node itself. A binary node with a name on the
// left and a unary over an integer on the right has 1 below left and 2 below right, giving 3.
int covrexi_expr_depth(covrexExprT node)
{
    if (!node)
        return 0;
    int below = 0;
    switch (node->kind) {
    case COVREX_EXPR_UNARY:
        below = node->payload.unary ? covrexi_expr_depth(node->payload.unary->operand) : 0;
        break;
    case COVREX_EXPR_BINARY:
        if (node->payload.binary) {
            const int l = covrexi_expr_depth(node->payload.binary->left);
            const int r = covrexi_expr_depth(node->payload.binary->right);
            below = l > r ? l : r;
        }
        break;
    case COVREX_EXPR_LIST:
        // Cells add no level of their own; only the deepest element counts. An empty list has
        // depth 1.
        for (const covrexExprListCell* c = node->payload.first; c; c = c->next) {
            const int d = covrexi_expr_depth(c->element);
            below = d > below ? d : below;
        }
        break;
    default: break;
    }
    return below + 1;
}

bool covrexi_expr_writable(covrexExprT node)
{
    // The reader refuses trees nested deeper than its bound (root at depth 0).
    return node && covrexi_expr_depth(node) <= COVREX_LIST_DEPTH_MAX + 1;
}

// Writes the node before its children and makes no depth check itself, so the caller has to ask
// covrexi_expr_writable first.
void covrexi_put_expr(covrexT db, covrexExprT node)
{
    if (!node) {
        covrexi_put_byte(db, COVREX_EXPR_EMPTY);
        return;
    }
    const int kind = node->kind;
    covrexi_put_byte(db, kind);
    switch (kind) {
    case COVREX_EXPR_UNARY:
        // With no payload, operator 0 and an empty operand still go out, because getNode expects
        // both after the kind byte.
        covrexi_put_byte(db, node->payload.unary ? node->payload.unary->op : 0);
        covrexi_put_expr(db, node->payload.unary ? node->payload.unary->operand : nullptr);
        break;
    case COVREX_EXPR_BINARY:
        covrexi_put_byte(db, node->payload.binary ? node->payload.binary->op : 0);
        covrexi_put_expr(db, node->payload.binary ? node->payload.binary->left : nullptr);
        covrexi_put_expr(db, node->payload.binary ? node->payload.binary->right : nullptr);
        break;
    case COVREX_EXPR_INT: covrexi_put_int64(db, node->payload.value); break;
    case COVREX_EXPR_NAME: covrexi_put_string(db, node->payload.name ? node->payload.name : ""); break;
    case COVREX_EXPR_IDENTIFIER: {
        const covrexExprIdentCell* c = node->payload.ident;
        covrexi_put_string(db, c && c->first ? c->first : "");
        covrexi_put_string(db, c && c->second ? c->second : "");
        break;
    }
    case COVREX_EXPR_LIST: {
        // The count precedes the elements in the stream and the list stores no length, so the
        // cells are walked twice.
        int32_t n = 0;
        for (const covrexExprListCell* c = node->payload.first; c; c = c->next)
            ++n;
        covrexi_put_int(db, n);
        for (const covrexExprListCell* c = node->payload.first; c; c = c->next)
            covrexi_put_expr(db, c->element);
        break;
    }
    default: break;
    }
}

int covrexi_get_expr(covrexT db, covrexExprT* out)
{
    covrexExprT node = nullptr;
    const int rc = getNode(db, 0, &node);
    if (out)
        *out = rc == 0 ? node : nullptr;
    return rc;
}
