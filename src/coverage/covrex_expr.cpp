// Expression nodes: construction, access, operand walks, replacement and deep copy.
#include "coverage/covrex_expr.h"

#include <initializer_list>

#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_mem.h"

namespace {

// Sets nothing but the kind. newCell likewise sets only the element, yet the append and the walks
// follow next, tail and cursor until they meet NULL, so both depend on covrexi_alloc handing out
// zeroed memory.
covrexExprT newNode(covrexT db, int32_t kind)
{
    auto* node = static_cast<covrexExpr*>(covrexi_alloc(db, sizeof(covrexExpr)));
    if (node)
        node->kind = kind;
    return node;
}

covrexExprListCell* newCell(covrexT db, covrexExprT element)
{
    auto* cell = static_cast<covrexExprListCell*>(covrexi_alloc(db, sizeof(covrexExprListCell)));
    if (cell)
        cell->element = element;
    return cell;
}

// Mode 1 streams the node out before the caller's texts can change, so the copy is
// skipped there; everywhere else the node outlives the caller's buffer.
const char* keepText(covrexT db, const char* text)
{
    // db is dereferenced here without a check, so a caller must have passed covrexi_check_db
    // first. A NULL text stays NULL in every mode.
    if (db->mode == 1 || !text)
        return text;
    return covrexi_strdup(db, text);
}

// Handle and node check of the node calls.
bool nodeOk(covrexT db, covrexExprT node, const char* call)
{
    if (!covrexi_check_db(db))
        return false;
    // The handle is checked before the node, so this report is made with a db that passed its
    // check. call is the name that goes into the report.
    if (!node) {
        COVREX_REPORT(6825, 2, call);
        return false;
    }
    return true;
}

constexpr const char* kIdentifierCall = "covrex_GetExprIdentifier";

}  // namespace

covrexExprT covrex_NewExprName(covrexT db, const char* name)
{
    if (!covrexi_check_db(db))
        return nullptr;
    covrexExprT node = newNode(db, COVREX_EXPR_NAME);
    // Copied whatever the mode, unlike covrex_SetExprName, which goes through keepText and keeps
    // the caller's pointer in mode 1.
    if (node)
        node->payload.name = covrexi_strdup(db, name);
    return node;
}

covrexExprT covrex_NewExprEmpty(covrexT db)
{
    if (!covrexi_check_db(db))
        return nullptr;
    return newNode(db, COVREX_EXPR_EMPTY);
}

covrexExprT covrex_NewExprInt(covrexT db, int64_t value)
{
    if (!covrexi_check_db(db))
        return nullptr;
    covrexExprT node = newNode(db, COVREX_EXPR_INT);
    if (node)
        node->payload.value = value;
    return node;
}

covrexExprT covrex_NewExprIdentifier(covrexT db, const char* first, const char* second)
{
    if (!covrexi_check_db(db))
        return nullptr;
    covrexExprT node = newNode(db, COVREX_EXPR_IDENTIFIER);
    if (!node)
        return nullptr;
    auto* cell = static_cast<covrexExprIdentCell*>(covrexi_alloc(db, sizeof(covrexExprIdentCell)));
    // The node made above is simply left to the pool: nothing is freed one by one, and the caller
    // sees NULL instead of a node without its cell.
    if (!cell)
        return nullptr;
    cell->first = keepText(db, first);
    cell->second = keepText(db, second);
    node->payload.ident = cell;
    return node;
}

// The operand is linked, not copied, so a later change to it shows through this node, and one
// operand may hang under several parents. NULL is accepted.
covrexExprT covrex_NewExprUnary(covrexT db, int32_t op, covrexExprT operand)
{
    if (!covrexi_check_db(db))
        return nullptr;
    covrexExprT node = newNode(db, COVREX_EXPR_UNARY);
    if (!node)
        return nullptr;
    auto* cell = static_cast<covrexExprUnaryCell*>(covrexi_alloc(db, sizeof(covrexExprUnaryCell)));
    if (!cell)
        return nullptr;
    cell->op = op;
    cell->operand = operand;
    node->payload.unary = cell;
    return node;
}

covrexExprT covrex_NewExprBinary(covrexT db, int32_t op, covrexExprT left, covrexExprT right)
{
    if (!covrexi_check_db(db))
        return nullptr;
    covrexExprT node = newNode(db, COVREX_EXPR_BINARY);
    if (!node)
        return nullptr;
    auto* cell = static_cast<covrexExprBinaryCell*>(covrexi_alloc(db, sizeof(covrexExprBinaryCell)));
    if (!cell)
        return nullptr;
    cell->op = op;
    cell->left = left;
    cell->right = right;
    node->payload.binary = cell;
    return node;
}

// Works in place and may return either argument, so the caller must go on with the result. With x
// and y plain nodes, (NULL, x) gives a new list [x], ([x], y) gives [x, y], and (y, [x]) gives [x,
// y] too.
covrexExprT covrex_ExprAppend(covrexT db, covrexExprT a, covrexExprT b)
{
    if (!covrexi_check_db(db))
        return nullptr;
    bool aList = a && a->kind == COVREX_EXPR_LIST;
    bool bList = b && b->kind == COVREX_EXPR_LIST;
    if (!aList && !bList) {
        if (!a && !b)
            return nullptr;
        covrexExprT list = newNode(db, COVREX_EXPR_LIST);
        if (!list)
            return nullptr;
        // link is the slot that the next cell goes into: first the list's head, then the next
        // field of the cell just made. A NULL argument is skipped without leaving a gap.
        covrexExprListCell** link = &list->payload.first;
        for (covrexExprT element : {a, b}) {
            if (!element)
                continue;
            *link = newCell(db, element);
            if (!*link)
                return nullptr;
            link = &(*link)->next;
        }
        return list;
    }
    // From here a is a list. When both are lists nothing is swapped, so a's cells come before b's.
    if (!aList) {
        covrexExprT t = a;
        a = b;
        b = t;
    }
    if (!b)
        return a;
    // The first cell remembers where the end was last time, so that a list built one
    // append at a time costs one step per append.
    covrexExprListCell* first = a->payload.first;
    // An empty list keeps this slot, so whatever is appended becomes its first cell.
    covrexExprListCell** link = &a->payload.first;
    if (first) {
        // tail is a hint, not the true end: a chain shared with another list may have grown
        // through that one, hence the walk to the last cell.
        covrexExprListCell* c = first->tail ? first->tail : first;
        while (c->next)
            c = c->next;
        link = &c->next;
    }
    if (b->kind == COVREX_EXPR_LIST) {
        // Cells already in a's chain (b is a, or was appended to it before) would close
        // the chain into a ring that no walk leaves: a stays as it is.
        for (covrexExprListCell* c = a->payload.first; c; c = c->next)
            if (c == b->payload.first)
                return a;
        *link = b->payload.first;
    } else {
        *link = newCell(db, b);
        // The slot already held NULL as the end of the chain, so after a failure the list in a is
        // as it was, although the call returns NULL.
        if (!*link)
            return nullptr;
    }
    // Appending cells 3, 4, 5 to cells 1, 2 makes *link cell 3. If cell 3 has its own tail at 5,
    // the head takes 5 over; otherwise it gets 3, and the next append walks on through 4 to 5. A
    // list that was empty gets NULL, which means starting at the head. Appending an empty list
    // leaves *link NULL and the hint alone.
    if (covrexExprListCell* head = a->payload.first; head && *link)
        head->tail = *link == head ? nullptr : ((*link)->tail ? (*link)->tail : *link);
    return a;
}

// Recurses once per level of the tree. A node reachable by two paths is copied twice, so the copy
// shares no nodes or cells with the source. A NULL node returns before the handle check.
covrexExprT covrexi_clone_expr(covrexT db, covrexExprT node)
{
    if (!node)
        return nullptr;
    if (!covrexi_check_db(db))
        return nullptr;
    switch (node->kind) {
    case COVREX_EXPR_UNARY:
        return covrex_NewExprUnary(db, node->payload.unary->op,
                                   covrexi_clone_expr(db, node->payload.unary->operand));
    case COVREX_EXPR_BINARY:
        return covrex_NewExprBinary(db, node->payload.binary->op,
                                    covrexi_clone_expr(db, node->payload.binary->left),
                                    covrexi_clone_expr(db, node->payload.binary->right));
    case COVREX_EXPR_INT: return covrex_NewExprInt(db, node->payload.value);
    case COVREX_EXPR_NAME: return covrex_NewExprName(db, node->payload.name);
    case COVREX_EXPR_IDENTIFIER: {
        // Built by hand because covrex_NewExprIdentifier goes through keepText, which in mode 1
        // would keep the source's own pointers.
        covrexExprT copy = newNode(db, COVREX_EXPR_IDENTIFIER);
        if (!copy)
            return nullptr;
        auto* cell = static_cast<covrexExprIdentCell*>(covrexi_alloc(db, sizeof(covrexExprIdentCell)));
        if (!cell)
            return nullptr;
        // The copy must not point into the source database, whatever the mode.
        if (node->payload.ident) {
            cell->first = covrexi_strdup(db, node->payload.ident->first);
            cell->second = covrexi_strdup(db, node->payload.ident->second);
        }
        copy->payload.ident = cell;
        return copy;
    }
    case COVREX_EXPR_LIST: {
        covrexExprT copy = newNode(db, COVREX_EXPR_LIST);
        if (!copy)
            return nullptr;
        // Each element gets a fresh cell, a NULL one included, so positions are kept. cursor and
        // tail are not carried over, as they would point into the source's chain.
        covrexExprListCell** link = &copy->payload.first;
        for (covrexExprListCell* c = node->payload.first; c; c = c->next) {
            *link = newCell(db, covrexi_clone_expr(db, c->element));
            if (!*link)
                return nullptr;
            link = &(*link)->next;
        }
        return copy;
    }
    // Empty nodes and unknown kinds keep their kind but lose any payload.
    default: return newNode(db, node->kind);
    }
}

int covrex_GetExprType(covrexT db, covrexExprT node)
{
    if (!nodeOk(db, node, "covrex_GetExprType"))
        return 0;
    // 0 is also COVREX_EXPR_UNARY, so the result alone does not tell a unary node from a refused
    // call.
    return node->kind;
}

int covrex_GetExprOperator(covrexT db, covrexExprT node)
{
    if (!nodeOk(db, node, "covrex_GetExprOperator"))
        return 0;
    if (node->kind == COVREX_EXPR_UNARY)
        return node->payload.unary ? node->payload.unary->op : 0;
    if (node->kind == COVREX_EXPR_BINARY)
        return node->payload.binary ? node->payload.binary->op : 0;
    return 0;
}

int64_t covrex_GetExprIntValue(covrexT db, covrexExprT node)
{
    if (!nodeOk(db, node, "covrex_GetExprIntValue"))
        return 0;
    // The kind is not checked: for a kind that stores a pointer this yields the pointer's bits, so
    // callers should look at covrex_GetExprType first.
    return node->payload.value;
}

const char* covrex_GetExprName(covrexT db, covrexExprT node)
{
    if (!nodeOk(db, node, kIdentifierCall))
        return nullptr;
    return node->payload.name;
}

// Overwrites the payload without looking at the kind and leaves the kind unchanged. On a list node
// this would drop the link to its cells.
int covrex_SetExprName(covrexT db, covrexExprT node, const char* name)
{
    if (!nodeOk(db, node, kIdentifierCall))
        return -1;
    node->payload.name = keepText(db, name);
    return 0;
}

int covrex_GetExprIdentifier(covrexT db, covrexExprT node, const char** first, const char** second)
{
    if (!nodeOk(db, node, kIdentifierCall))
        return -1;
    // A node without a cell still succeeds and hands out NULL texts. Either out pointer may be
    // NULL, and on -1 neither is written.
    const covrexExprIdentCell* cell = node->payload.ident;
    if (first)
        *first = cell ? cell->first : nullptr;
    if (second)
        *second = cell ? cell->second : nullptr;
    return 0;
}

int covrex_SetExprIdentifier(covrexT db, covrexExprT node, const char* first, const char* second)
{
    if (!nodeOk(db, node, "covrex_SetExprIdentifier"))
        return -1;
    // An existing cell is refilled in place. The payload is taken for an identifier cell whatever
    // the kind, so the node must be an identifier.
    covrexExprIdentCell* cell = node->payload.ident;
    if (!cell) {
        cell = static_cast<covrexExprIdentCell*>(covrexi_alloc(db, sizeof(covrexExprIdentCell)));
        if (!cell)
            return -1;
        node->payload.ident = cell;
    }
    cell->first = keepText(db, first);
    cell->second = keepText(db, second);
    return 0;
}

namespace {

// From start on, the cell holding previous; its successor becomes the cursor and its
// element is the answer. A NULL element ends the search.
bool stepFrom(covrexExprListCell* head, covrexExprListCell* start, covrexExprT previous, covrexExprT* result)
{
    for (covrexExprListCell* c = start; c; c = c->next) {
        if (c->element == previous) {
            if (!c->next)
                return false;
            // The cursor is kept in the head cell, even when the search started further on,
            // because covrex_NextSubExpr looks for it there.
            head->cursor = c->next;
            *result = c->next->element;
            return true;
        }
        if (!c->element)
            return false;
    }
    return false;
}

}  // namespace

// Start with NULL, then pass back each result until NULL comes. A NULL operand or element looks
// the same as the end, so a walk stops there.
covrexExprT covrex_NextSubExpr(covrexT db, covrexExprT node, covrexExprT previous)
{
    if (!nodeOk(db, node, "covrex_NextSubExpr"))
        return nullptr;
    switch (node->kind) {
    case COVREX_EXPR_UNARY: return previous ? nullptr : node->payload.unary->operand;
    case COVREX_EXPR_BINARY:
        if (!previous)
            return node->payload.binary->left;
        return previous == node->payload.binary->left ? node->payload.binary->right : nullptr;
    case COVREX_EXPR_LIST: {
        covrexExprListCell* head = node->payload.first;
        if (!head)
            return nullptr;
        if (!previous) {
            // A new walk forgets the old position. The cursor belongs to the list, not to the
            // caller, so two interleaved walks of one list move the same cursor.
            head->cursor = nullptr;
            return head->element;
        }
        covrexExprT result = nullptr;
        // In [A, B, C, D], once C was returned the cursor is on C, and asking for the one after C
        // matches at once and gives D. Asking again for the one after A finds nothing from the
        // cursor on, so the second search starts at the head and gives B.
        if (stepFrom(head, head->cursor ? head->cursor : head, previous, &result))
            return result;
        if (head->cursor && stepFrom(head, head, previous, &result))
            return result;
        return nullptr;
    }
    default: return nullptr;
    }
}

int covrexi_replace_sub_expr(covrexT db, covrexExprT node, covrexExprT old, covrexExprT replacement)
{
    if (!nodeOk(db, node, "covrexi_replace_sub_expr"))
        return -1;
    switch (node->kind) {
    case COVREX_EXPR_UNARY: node->payload.unary->operand = replacement; return 0;
    case COVREX_EXPR_BINARY:
        // left is tested first and the search stops at the first match, so if old is on both
        // sides, right keeps it.
        if (node->payload.binary->left == old) {
            node->payload.binary->left = replacement;
            return 0;
        }
        if (node->payload.binary->right == old) {
            node->payload.binary->right = replacement;
            return 0;
        }
        return -1;
    case COVREX_EXPR_LIST:
        for (covrexExprListCell* c = node->payload.first; c; c = c->next) {
            if (c->element == old) {
                // Only the element changes, so the chain, cursor and tail stay valid. Another list
                // sharing this cell sees the replacement too, and a later occurrence of old is
                // left alone.
                c->element = replacement;
                return 0;
            }
        }
        return -1;
    default: return -1;
    }
}
