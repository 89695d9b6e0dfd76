// The evaluation order of a compiled expression: the tree's nodes listed once, operands
// before the node that uses them, each with the routine the evaluation pass would reach
// for it, so evaluating at a scan position walks a flat list instead of dispatching the
// tree node by node. The steps call the same value routines as the tree walk and visit
// the nodes in the same order, so results, flags and reports are the walk's.
#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_eval_internal.h"
#include "wavexpr/expr_tree.h"

namespace {

enum StepKind : uint8_t { STEP_WHOLE, STEP_SIGNAL, STEP_BINARY, STEP_CAST };

}  // namespace

struct ExprPlanStep {
    ExprNode* node;
    ExprValueFn value;  // STEP_BINARY
    uint8_t kind;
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
        if (steps) steps[at] = ExprPlanStep{node, nullptr, STEP_SIGNAL};
        return at + 1;
    case EN_BINARY:
        // The walk reports 26 for an operator out of range: left to it.
        if (node->left.node && node->right.node && node->op >= EOP_ADD && node->op <= EOP_ROL) {
            at = addSteps(node->left.node, steps, at);
            at = addSteps(node->right.node, steps, at);
            if (steps) steps[at] = ExprPlanStep{node, exprBinaryValueFn(node), STEP_BINARY};
            return at + 1;
        }
        break;
    case EN_CAST:
        if (node->right.node) {
            at = addSteps(node->right.node, steps, at);
            if (steps) steps[at] = ExprPlanStep{node, nullptr, STEP_CAST};
            return at + 1;
        }
        break;
    default: break;
    }
    if (steps) steps[at] = ExprPlanStep{node, nullptr, STEP_WHOLE};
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
