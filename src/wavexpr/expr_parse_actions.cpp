// The parser's node constructors. Each records the node it makes as the last node (the
// compile takes the last node as its root), gives NULL when an operand it needs is NULL
// (freeing the others), and refuses a tree deeper than EXPR_MAX_HEIGHT so that no walk
// over a user's text can exhaust the stack.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <strings.h>

#include "types/type_desc.h"
#include "wavexpr/expr_cast.h"
#include "wavexpr/expr_parse.h"
#include "wavexpr/expr_parse_internal.h"
#include "wavexpr/expr_scan.h"
#include "wavexpr/expr_tree.h"

namespace {

// Builds the expression tree from the bottom up, one call per construct the parser recognises. A
// constructor takes over the operands it is given: they end up attached to the new node or are
// released when it cannot be built, so the parser must not use them again. The usual path is to
// check the operands, get a node from newNode(), attach the children and pass it to finish(). More
// specific actions build on exprActWrap for one operand and exprActPair for two, then add a flag,
// direction or delay to the result. Failures travel upwards as null results.
uint32_t heightOf(const ExprNode* n) { return n ? n->height : 0; }

// Gives the greatest height among the items; an empty list and null items count as 0.
uint32_t listHeight(const ExprList* list)
{
    uint32_t h = 0;
    for (; list; list = list->next)
        h = std::max(h, heightOf(list->item));
    return h;
}

// Gives the node its height from its children; a tree too deep is refused and freed.
ExprNode* finish(ExprNode* node, uint32_t childHeight)
{
    node->height = childHeight + 1;
    if (node->height > EXPR_MAX_HEIGHT) {
        exprParseError(9, "expression nested too deeply");
        exprNodeFree(node, 0);
        return nullptr;
    }
    exprSetLastNode(node);
    return node;
}

// Reports a failed allocation itself, so callers just release their operands, which they still own
// at that point.
ExprNode* newNode(int32_t cls)
{
    ExprNode* node = exprNewNode(cls);
    if (!node)
        exprParseError(9, "exprAlloc");
    return node;
}

}  // namespace

ExprNode* exprActBinary(int32_t op, ExprNode* a, ExprNode* b)
{
    if (!a || !b) {
        exprNodeFree(a, 0);
        exprNodeFree(b, 0);
        return nullptr;
    }
    ExprNode* node = newNode(EN_BINARY);
    if (!node) {
        exprNodeFree(a, 0);
        exprNodeFree(b, 0);
        return nullptr;
    }
    node->op = op;
    node->left.node = a;
    node->right.node = b;
    return finish(node, std::max(a->height, b->height));
}

ExprNode* exprActConcat(ExprNode* a, ExprNode* b)
{
    if (!a || !b) {
        exprNodeFree(a, 0);
        exprNodeFree(b, 0);
        return nullptr;
    }
    // Joining onto an existing concatenation keeps the list flat: a, b, c becomes one node with
    // three items instead of two nested nodes.
    if (a->cls == EN_CONCAT) {
        a->right.list = exprListAppend(a->right.list, b);
        if (!a->right.list) {
            exprParseError(9, "exprAlloc");
            exprNodeFree(a, 0);
            return nullptr;
        }
        // The joined concatenation stays the tree's newest node.
        return finish(a, std::max(a->height - 1, b->height));
    }
    ExprNode* node = newNode(EN_CONCAT);
    if (!node) {
        exprNodeFree(a, 0);
        exprNodeFree(b, 0);
        return nullptr;
    }
    node->right.list = exprListAppend(exprListAppend(nullptr, a), b);
    if (!node->right.list) {
        exprParseError(9, "exprAlloc");
        exprNodeFree(node, 0);
        return nullptr;
    }
    return finish(node, std::max(a->height, b->height));
}

// Base for the one-operand nodes. A null operand returns null without a new report, so errors
// below are not reported again at each level above.
ExprNode* exprActWrap(int32_t cls, int32_t op, ExprNode* a)
{
    if (!a)
        return nullptr;
    ExprNode* node = newNode(cls);
    if (!node) {
        exprNodeFree(a, 0);
        return nullptr;
    }
    node->op = op;
    node->right.node = a;
    return finish(node, a->height);
}

ExprNode* exprActUnary(int32_t op, ExprNode* a) { return exprActWrap(EN_UNARY, op, a); }

ExprNode* exprActDelay(int64_t delay, ExprNode* a)
{
    ExprNode* node = exprActWrap(EN_DELAY, 0, a);
    // The wrap may have failed, in which case the operand has already been released and there is
    // no node to hold the delay.
    if (node)
        exprNodeSetDelay(node, delay);
    return node;
}

// All three operands are required; if one is missing, the other two are freed, and the tallest of
// the three sets the height.
ExprNode* exprActCond(ExprNode* c, ExprNode* a, ExprNode* b)
{
    if (!c || !a || !b) {
        exprNodeFree(c, 0);
        exprNodeFree(a, 0);
        exprNodeFree(b, 0);
        return nullptr;
    }
    ExprNode* node = newNode(EN_COND);
    if (!node) {
        exprNodeFree(c, 0);
        exprNodeFree(a, 0);
        exprNodeFree(b, 0);
        return nullptr;
    }
    node->cond = c;
    node->left.node = a;
    node->right.node = b;
    return finish(node, std::max({c->height, a->height, b->height}));
}

ExprNode* exprActPair(int32_t cls, ExprNode* left, ExprNode* right)
{
    // A root path has only its left; every other pair needs both.
    const bool needsRight = cls != EN_ROOT_PATH;
    if (!left || (needsRight && !right)) {
        exprNodeFree(left, 0);
        exprNodeFree(right, 0);
        return nullptr;
    }
    ExprNode* node = newNode(cls);
    if (!node) {
        exprNodeFree(left, 0);
        exprNodeFree(right, 0);
        return nullptr;
    }
    node->left.node = left;
    node->right.node = right;
    // heightOf() is used for the right side because a root path may have none, which counts as 0.
    return finish(node, std::max(left->height, heightOf(right)));
}

// Unlike the other two-operand actions, a missing bound gets its own report here, before the
// surviving bound is freed.
ExprNode* exprActRange(int32_t direction, ExprNode* a, ExprNode* b)
{
    if (!a || !b) {
        exprParseError(18, "");
        exprNodeFree(a, 0);
        exprNodeFree(b, 0);
        return nullptr;
    }
    ExprNode* node = exprActPair(EN_RANGE, a, b);
    if (node)
        node->op = direction;
    return node;
}

// The second operand is a width, not a bound. It is wrapped in a unary node carrying op, and
// EXPR_F_WIDTH_RANGE marks the range so that later code can tell it from an ordinary pair of
// bounds. With a missing operand, exprActRange does the reporting and freeing.
ExprNode* exprActWidthRange(int32_t op, ExprNode* a, ExprNode* b)
{
    if (!a || !b)
        return exprActRange(0, a, b);
    ExprNode* node = exprActRange(0, a, exprActUnary(op, b));
    if (node)
        node->flags |= EXPR_F_WIDTH_RANGE;
    return node;
}

ExprNode* exprActIndex(int32_t cls, ExprNode* prefix, ExprList* list)
{
    // The list is searched for null items because exprActList keeps failed ones in place; a single
    // one rejects the whole index and frees the prefix too.
    bool complete = prefix && list;
    for (const ExprList* l = list; l && complete; l = l->next)
        if (!l->item)
            complete = false;
    if (!complete) {
        exprNodeFree(prefix, 0);
        exprListFree(list, 1, 0);
        return nullptr;
    }
    ExprNode* node = newNode(cls);
    if (!node) {
        exprNodeFree(prefix, 0);
        exprListFree(list, 1, 0);
        return nullptr;
    }
    node->left.node = prefix;
    node->right.list = list;
    return finish(node, std::max(prefix->height, listHeight(list)));
}

ExprList* exprActList(ExprList* list, ExprNode* item)
{
    // A NULL item keeps its place so that the list's owner sees the failure.
    ExprList* out = exprListAppend(list, item);
    if (!out)
        exprParseError(9, "exprAlloc");
    return out;
}

// Takes a finished list as it stands, whereas exprActConcat grows one operand by operand. An empty
// list or a null item frees everything and gives null.
ExprNode* exprActConcatItems(ExprList* items)
{
    bool complete = items != nullptr;
    for (const ExprList* l = items; l && complete; l = l->next)
        if (!l->item)
            complete = false;
    if (!complete) {
        exprListFree(items, 1, 0);
        return nullptr;
    }
    ExprNode* node = newNode(EN_CONCAT);
    if (!node) {
        exprListFree(items, 1, 0);
        return nullptr;
    }
    node->right.list = items;
    return finish(node, listHeight(items));
}

ExprNode* exprActRepeat(int32_t count, ExprNode* item)
{
    // A repeat count must be at least 1: a count of 0 or -2 is reported with its value, and the
    // item is released.
    if (count < 1) {
        exprParseErrorf(45, "%d", count);
        exprNodeFree(item, 0);
        return nullptr;
    }
    ExprNode* node = exprActWrap(EN_REPEAT, count, item);
    return node;
}

ExprNode* exprActRepeatList(int32_t count, ExprList* items)
{
    if (count < 1) {
        exprParseErrorf(45, "%d", count);
        exprListFree(items, 1, 0);
        return nullptr;
    }
    ExprNode* node = exprActConcatItems(items);
    if (!node)
        return nullptr;
    // The concatenation is relabelled in place. Its height and its standing as the last node
    // remain valid because it is still the same node over the same items.
    node->cls = EN_REPEAT_LIST;
    node->op = count;
    return node;
}

ExprNode* exprActDirective(int token, ExprNode* a)
{
    // A token that the switch does not know keeps this ascending class.
    int32_t cls = EN_CONCAT_ASCENDING;
    switch (token) {
    case EXPR_TOK_ASCENDING: cls = EN_CONCAT_ASCENDING; break;
    case EXPR_TOK_FLATTEN: cls = EN_CONCAT_FLATTEN; break;
    case EXPR_TOK_NOFLATTEN: cls = EN_CONCAT_NOFLATTEN; break;
    case EXPR_TOK_SORTWILDASCENDING: cls = EN_CONCAT_SORT_WILD; break;
    case EXPR_TOK_REVERSE: cls = EN_CONCAT_REVERSE; break;
    case EXPR_TOK_CAST_ENUM: cls = EN_CAST_ENUM; break;
    default: break;
    }
    // The flag goes on the operand, not on the cast node, and is set before wrapping because a
    // failed wrap frees the operand.
    if (cls == EN_CAST_ENUM && a)
        a->flags |= EXPR_F_KEEP_ENUM;
    return exprActWrap(cls, 0, a);
}

ExprNode* exprActCast(char* name, ExprNode* a)
{
    ExprNode* node = a ? exprCastByName(name, a) : nullptr;
    // The name is released whether or not the cast succeeded, and after the lookup that reads it.
    // With a null operand, no cast is attempted.
    exprFree(name);
    if (!node)
        return nullptr;
    return finish(node, a->height);
}

ExprNode* exprActAttribute(int token, ExprNode* name)
{
    switch (token) {
    case EXPR_TOK_TICK_EVENT: return exprActWrap(EN_EDGE, EXPR_EDGE_ANY, name);
    case EXPR_TOK_TICK_RISING: return exprActWrap(EN_EDGE, EXPR_EDGE_RISING, name);
    case EXPR_TOK_TICK_FALLING: return exprActWrap(EN_EDGE, EXPR_EDGE_FALLING, name);
    // Tokens other than the three edge attributes become a cast to "hasX" instead of an edge node.
    default: {
        if (!name)
            return nullptr;
        ExprNode* node = exprCastByName("hasX", name);
        return node ? finish(node, name->height) : nullptr;
    }
    }
}

ExprNode* exprActEdgeWord(char* word, ExprNode* name)
{
    // Zero stands for no match, so a null or unknown word reaches the report below. Case is
    // ignored: "PosEdge" gives the rising edge, and "anyedge" and "bothedge" give the same value.
    int32_t edge = 0;
    if (word && strcasecmp(word, "posedge") == 0)
        edge = EXPR_EDGE_RISING;
    else if (word && strcasecmp(word, "negedge") == 0)
        edge = EXPR_EDGE_FALLING;
    else if (word && (strcasecmp(word, "anyedge") == 0 || strcasecmp(word, "bothedge") == 0))
        edge = EXPR_EDGE_ANY;
    exprFree(word);
    if (!edge) {
        exprParseError(44, "unrecognized edge type");
        exprNodeFree(name, 0);
        return nullptr;
    }
    return exprActWrap(EN_EDGE, edge, name);
}

namespace {

// A literal evaluated at once, as the static pass would: integer literals become integer
// constants, constants stay; anything else is not a value here.
bool staticLiteral(ExprNode* literal)
{
    if (literal->cls == EN_INT_LITERAL) {
        literal->cls = EN_CONST;
        literal->resultType = ER_INT;
        literal->type = td_builtin_integer();
        return true;
    }
    if (literal->cls == EN_CONST)
        return true;
    exprEvalError(9, "eval_expr: Unexpected expr type");
    return false;
}

}  // namespace

// Consumes the literal and keeps just its number. A literal 10 turns into an integer constant,
// yields delay 10 and is freed before the name is wrapped. A real constant passes staticLiteral
// but is refused by its result type, and the name is then freed as well.
ExprNode* exprActDelayed(ExprNode* name, ExprNode* literal)
{
    const char* detail = nullptr;
    bool ok = false;
    int64_t delay = 0;
    if (literal && staticLiteral(literal)) {
        if (literal->cls != EN_CONST) {
            detail = "Value must be static";
        } else if (literal->resultType == ER_INT) {
            // The result type decides which value field holds the number, so it has to be checked
            // before either is read.
            delay = literal->value.i;
            ok = true;
        } else if (literal->resultType == ER_INT64) {
            delay = literal->value.i64;
            ok = true;
        } else {
            detail = "Value must be integer or integer with time unit";
        }
    }
    exprNodeFree(literal, 0);
    if (!ok) {
        exprParseError(15, detail);
        exprNodeFree(name, 0);
        return nullptr;
    }
    return exprActDelay(delay, name);
}

ExprNode* exprActContext(ExprNode* name, int pushed, ExprNode* a)
{
    ExprNode* node = exprActPair(EN_CONTEXT, name, a);
    // The pop happens even when the node could not be built; otherwise later names would start
    // from the wrong stack level. Without a push it must be skipped, as it would remove the
    // enclosing pair.
    if (pushed)
        exprActPopContext();
    return node;
}

ExprNode* exprActInteger(int32_t value)
{
    // Integers start as a class of their own rather than as EN_CONST, unlike reals and booleans;
    // staticLiteral converts them where a value is needed at once.
    ExprNode* node = newNode(EN_INT_LITERAL);
    if (!node)
        return nullptr;
    node->resultType = ER_INT;
    node->type = td_builtin_integer();
    node->value.i = value;
    return finish(node, 0);
}

ExprNode* exprActReal(double value)
{
    ExprNode* node = newNode(EN_CONST);
    if (!node)
        return nullptr;
    node->resultType = ER_REAL;
    node->type = td_builtin_real();
    node->value.r = value;
    return finish(node, 0);
}

ExprNode* exprActBool(int value)
{
    ExprNode* node = newNode(EN_CONST);
    if (!node)
        return nullptr;
    node->resultType = ER_BOOL;
    node->type = td_builtin_boolean();
    // A boolean shares the integer field, so ER_BOOL is what sets it apart from an integer
    // constant.
    node->value.i = value;
    return finish(node, 0);
}

// Makes one report per expected token, so three tokens give three reports. With no tokens, a
// general report is made just when nothing has been reported yet, which keeps an earlier, more
// specific message from being followed by a vague one.
void exprActSyntaxError(const int* tokens, int count)
{
    if (count == 0) {
        if (exprErrorCount() == 0)
            exprParseError(3, nullptr);
        return;
    }
    for (int i = 0; i < count; ++i) {
        std::string detail = "EXPECTING: ";
        detail += exprTokenName(tokens[i]);
        exprParseError(3, detail.c_str());
    }
}

// Uses the same code and wording as finish(), so both depth limits look alike to the user; it
// frees nothing.
void exprActTooDeep() { exprParseError(9, "expression nested too deeply"); }
