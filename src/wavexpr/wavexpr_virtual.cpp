// Glue between compiled expressions and the reader's virtual objects: the reader reads
// expressions through plain views, and builds slices, element symbols and concatenations
// for the expressions from plain operand lists.
#include "wavexpr/wavexpr_virtual.h"

#include <vector>

#include "types/type_desc.h"
#include "wavexpr/expr_cast.h"
#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_eval_internal.h"
#include "wavexpr/expr_parse.h"
#include "wavexpr/expr_tree.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_virtual.h"

namespace {

// Lets the reader's virtual objects use compiled expressions without knowing their structs. In one
// direction, wavexprVirtualRegister fills a seam table with entries that take void*, cast it to
// ZvxExpr and forward the call or fill a plain view. In the other, exprBuildConcat turns a
// concatenation node's item list into plain operands for the reader's builder. Input views hold
// addresses inside the expression's signal records, so they are good only while the expression
// lives.
void* createExprEntry(ZvxObj* scope, const char* text) { return zvxCreateExpr(scope, text); }

void destroyExprEntry(void* expr)
{
    auto* e = static_cast<ZvxExpr*>(expr);
    zvxDestroyExpr(&e, 1);
}

int viewEntry(void* expr, ZvxExprView* out)
{
    auto* e = static_cast<ZvxExpr*>(expr);
    if (!e || !out)
        return 0;
    out->kind = e->kind;
    out->text = e->text;
    out->symbol = e->symbol;
    // An expression without a tree still reports a kind: EN_SIGNAL when it has a symbol, EN_NONE
    // when it has neither.
    out->topKind = e->root ? e->root->cls : (e->symbol ? EN_SIGNAL : EN_NONE);
    out->topFlags = e->root ? e->root->flags : 0;
    out->resultType = e->resultType;
    int n = 0;
    // The list stores no count, so it is walked. Its order is the one inputEntry indexes: with
    // three inputs, 0 to 2 are valid and 3 returns 0.
    for (ExprInput* in = e->inputs; in; in = in->next)
        ++n;
    out->inputCount = n;
    return 1;
}

int inputEntry(void* expr, int index, ZvxExprInputView* out)
{
    auto* e = static_cast<ZvxExpr*>(expr);
    if (!e || !out || index < 0)
        return 0;
    ExprInput* in = e->inputs;
    for (int i = 0; in && i < index; ++i)
        in = in->next;
    if (!in)
        return 0;
    // An input without a node or signal record still succeeds: symbol and delay are filled and the
    // four pointers are null.
    ExprSignalRef* ref = in->node ? in->node->left.ref : nullptr;
    out->symbol = in->symbol;
    // These are addresses of the record's own fields, so a write through them changes the
    // expression's state.
    out->valueHandle = ref ? &ref->valueHandle : nullptr;
    out->refFlags = ref ? &ref->flags : nullptr;
    out->eventTime = ref ? &ref->eventTime : nullptr;
    out->eventDelta = ref ? &ref->eventDelta : nullptr;
    // Joins the two halves as unsigned words, so a negative high half is not shifted as a signed
    // value. High 1 and low 5 give 4294967301.
    out->delay = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(in->delayHigh)) << 32) |
                                      in->delayLow);
    return 1;
}

void* elementExprEntry(ZvxObj* symbol, int32_t index)
{
    ExprNode* node = exprForElement(symbol, index);
    if (!node)
        return nullptr;
    auto* e = static_cast<ZvxExpr*>(exprAlloc(sizeof(ZvxExpr)));
    if (!e) {
        // The node has no owner yet and is freed on its own; once root is set, the later failure
        // path destroys the whole expression instead.
        exprNodeFree(node, 0);
        return nullptr;
    }
    e->kind = ZVX_EXPR_COMPUTED;
    e->root = node;
    e->resultType = node->type;
    e->text = exprStrdup(node->text ? node->text : "");
    ExprInput* inputs = nullptr;
    if (!zvxExprCollectInputs(node, &inputs)) {
        zvxDestroyExpr(&e, 0);
        return nullptr;
    }
    e->inputs = inputs;
    return e;
}

int evalExprEntry(void* expr, uint32_t timeLow, uint32_t timeHigh, int32_t delta, ZvxValueId* result)
{
    return zvxEvalExpr(static_cast<ZvxExpr*>(expr), timeLow, timeHigh, delta, result);
}

int constValueEntry(void* expr, void* out)
{
    auto* e = static_cast<ZvxExpr*>(expr);
    // Answers for constant expressions only; for others it returns 0 without writing out.
    return e && e->kind == ZVX_EXPR_CONST && e->root ? copyResultVal(out, e->root) : 0;
}

}  // namespace

int exprBuildConcat(ExprNode* node, int ascending, int32_t lowIndex, int flatten, int noflatten, int reverse,
                    int* isRecord, int* allConstant, ZvxObj** symbol, type_desc** type)
{
    std::vector<ZvxConcatOperand> ops;
    for (ExprList* l = node ? node->right.list : nullptr; l; l = l->next) {
        ExprNode* it = l->item;
        // Empty items are dropped, so there can be fewer operands than list entries.
        if (!it)
            continue;
        ZvxConcatOperand op{};
        op.type = it->type;
        op.constant = it->cls == EN_CONST;
        ExprSignalRef* ref = it->cls == EN_SIGNAL ? it->left.ref : nullptr;
        // Only a whole object is passed by symbol and name. A slice or index counts as computed
        // although its record has a symbol, because the symbol alone would not tell which part is
        // meant. In a concatenation of a, b[3] and a constant, a is plain, b[3] is computed, and
        // the constant is both constant and computed.
        const bool plain = ref && (ref->kind == ESR_SYMBOL || ref->kind == ESR_VIRTUAL) && ref->symbol &&
                           it->op != SEL_SLICE && it->op != SEL_INDEX;
        op.computed = !plain;
        op.symbol = plain ? ref->symbol : nullptr;
        op.name = plain ? ObjGetName(ref->symbol) : nullptr;
        op.repeat = 1;
        ops.push_back(op);
    }
    // One word serves two users: the builder gets it whole and the node gets it masked with the
    // EXPR_F_ constants, so these bits must agree with them. Flatten with ascending gives 0x12.
    uint32_t flags = 0;
    if (flatten)
        flags |= 0x2;
    if (noflatten)
        flags |= 0x4;
    if (reverse)
        flags |= 0x8;
    if (ascending)
        flags |= 0x10;
    if (node)
        node->flags |= flags & (EXPR_F_FLATTEN | EXPR_F_NOFLATTEN | EXPR_F_REVERSE | EXPR_F_ASCENDING);
    ZvxConcatResult r{};
    // On failure the four outputs keep their old values, but the node's flags have already been
    // changed.
    if (!zvxBuildConcat(ops.data(), static_cast<int>(ops.size()), flags, lowIndex, zvxConcatWrapFlag(), &r))
        return 0;
    *isRecord = r.isRecord;
    *allConstant = r.allConstant;
    *symbol = r.symbol;
    *type = r.type;
    return 1;
}

void wavexprVirtualRegister()
{
    ZvxVirtualExprSeams* s = zvxVirtualExprSeams();
    s->createExpr = createExprEntry;
    s->destroyExpr = destroyExprEntry;
    s->view = viewEntry;
    s->input = inputEntry;
    s->elementExpr = elementExprEntry;
    s->evalExpr = evalExprEntry;
    s->constValue = constValueEntry;
    zvxVirtualRegister();
}
