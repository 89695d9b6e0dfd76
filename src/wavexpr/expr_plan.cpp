// The evaluation order of a compiled expression: the tree's nodes listed once, operands
// before the node that uses them, each with the routine the evaluation pass would reach
// for it, so evaluating at a scan position walks a flat list instead of dispatching the
// tree node by node. The steps call the same value routines as the tree walk and visit
// the nodes in the same order, so results, flags and reports are the walk's.
#include "types/type_desc.h"
#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_eval_internal.h"
#include "wavexpr/expr_tree.h"
#include "zvx/reader/zvx_obj.h"

namespace {

enum StepKind : uint8_t { STEP_WHOLE, STEP_SIGNAL, STEP_VECTOR_SIGNAL, STEP_BINARY, STEP_CAST };

// A reference reading a whole std_logic-like vector as it is (no selection, no bit
// conversion): at each evaluation its handle usually holds an array value of the node's
// size, which is then copied without the general reader's checks.
bool wholeVector(const ExprNode* node)
{
    const ExprSignalRef* ref = node->left.ref;
    return ref && ref->kind != ESR_NOW && node->op != SEL_SLICE && node->op != SEL_INDEX &&
           !(node->flags & EXPR_F_BIT_AS_LOGIC) && exprIsVector(node->resultType) && node->type &&
           node->type->size > 0;
}

// The whole-vector read when the handle and symbol are the plain kind; false to leave the
// node to the general reader.
bool readWholeVector(ExprNode* node, int32_t size)
{
    const ExprSignalRef* ref = node->left.ref;
    const ZvxValueId* vid = ref->valueHandle;
    const ZvxObj* sym = ref->symbol;
    const type_desc* t = vid && vid->valueDesc ? vid->valueDesc->td : nullptr;
    if (!t || t->kind != TD_ARRAY || t->size != size || !vid->buffer || !node->value.vec.bytes || !sym ||
        sym->cls == ZVX_CLASS_LINK || sym->cls == ZVX_CLASS_VIRTUAL_EXPR)
        return false;
    if (vid->pendingSlots >= 1)
        node->flags |= EXPR_F_UNDEFINED;
    else
        node->flags &= ~EXPR_F_UNDEFINED;
    exprCopyBytes(node->value.vec.bytes, vid->buffer, static_cast<size_t>(t->size));
    return true;
}

}  // namespace

struct ExprPlanStep {
    ExprNode* node;
    ExprValueFn value;  // STEP_BINARY
    uint8_t kind;
    int32_t size;       // STEP_VECTOR_SIGNAL: the node's value size
};

struct ExprPlan {
    ExprPlanStep* steps;
    int32_t count;
};

namespace {

// Counts (steps == NULL) or fills the steps of the subtree; a node the walk visits without
// computing anything (constants, regions) has none.
int32_t addSteps(ExprNode* node, ExprPlanStep* steps, int32_t at)
{
    switch (node->cls) {
    case EN_NONE:
    case EN_CONST:
    case EN_REGION: return at;
    case EN_SIGNAL:
        if (steps)
            steps[at] = wholeVector(node) ? ExprPlanStep{node, nullptr, STEP_VECTOR_SIGNAL, node->type->size}
                                          : ExprPlanStep{node, nullptr, STEP_SIGNAL, 0};
        return at + 1;
    case EN_BINARY:
        // The walk reports 26 for an operator out of range: left to it.
        if (node->left.node && node->right.node && node->op >= EOP_ADD && node->op <= EOP_ROL) {
            at = addSteps(node->left.node, steps, at);
            at = addSteps(node->right.node, steps, at);
            if (steps) steps[at] = ExprPlanStep{node, exprBinaryValueFn(node), STEP_BINARY, 0};
            return at + 1;
        }
        break;
    case EN_CAST:
        if (node->right.node) {
            at = addSteps(node->right.node, steps, at);
            if (steps) steps[at] = ExprPlanStep{node, nullptr, STEP_CAST, 0};
            return at + 1;
        }
        break;
    default: break;
    }
    if (steps) steps[at] = ExprPlanStep{node, nullptr, STEP_WHOLE, 0};
    return at + 1;
}

}  // namespace

ExprPlan* exprPlanMake(ExprNode* root)
{
    if (!root) return nullptr;
    const int32_t count = addSteps(root, nullptr, 0);
    auto* plan = static_cast<ExprPlan*>(exprAlloc(sizeof(ExprPlan)));
    auto* steps = count > 0 ? static_cast<ExprPlanStep*>(exprAlloc(sizeof(ExprPlanStep) * static_cast<size_t>(count)))
                            : nullptr;
    if (!plan || (count > 0 && !steps)) {
        exprFree(plan);
        exprFree(steps);
        return nullptr;
    }
    plan->steps = steps;
    plan->count = count > 0 ? addSteps(root, steps, 0) : 0;
    return plan;
}

int exprPlanRun(const ExprPlan* plan)
{
    const ExprPlanStep* step = plan->steps;
    const ExprPlanStep* end = step + plan->count;
    for (; step != end; ++step) {
        ExprNode* node = step->node;
        switch (step->kind) {
        case STEP_VECTOR_SIGNAL:
            if (readWholeVector(node, step->size)) break;
            [[fallthrough]];
        case STEP_SIGNAL:
            if (!eval_expr_variable(node)) return 0;
            break;
        case STEP_BINARY:
            if (!step->value(node)) return 0;
            node->flags = (node->flags & ~EXPR_F_UNDEFINED) |
                          ((node->left.node->flags | node->right.node->flags) & EXPR_F_UNDEFINED);
            break;
        case STEP_CAST:
            if (!exprCastValue(node)) return 0;
            break;
        default:
            if (!eval_expr(node)) return 0;
            break;
        }
    }
    return 1;
}

void exprPlanFree(ExprPlan* plan)
{
    if (!plan) return;
    exprFree(plan->steps);
    exprFree(plan);
}
