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

enum StepKind : uint8_t {
    STEP_WHOLE, STEP_SIGNAL, STEP_VECTOR_SIGNAL, STEP_BINARY, STEP_CAST,
    STEP_VECTOR_IN_PLACE,  // a whole vector read where its handle holds it, for the step using it
    STEP_GATE,             // a gate over two vectors of one length
    STEP_SHIFT_CONST,      // a shift or rotation of a vector by a constant amount
};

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

// The value bytes of a whole-vector reference in its handle when the handle and symbol are
// the plain kind (the node's undefined flag set from the handle), or NULL to leave the node
// to the general reader.
const uint8_t* wholeVectorData(ExprNode* node, int32_t size)
{
    const ExprSignalRef* ref = node->left.ref;
    const ZvxValueId* vid = ref->valueHandle;
    const ZvxObj* sym = ref->symbol;
    const type_desc* t = vid && vid->valueDesc ? vid->valueDesc->td : nullptr;
    if (!t || t->kind != TD_ARRAY || t->size != size || !vid->buffer || !node->value.vec.bytes || !sym ||
        sym->cls == ZVX_CLASS_LINK || sym->cls == ZVX_CLASS_VIRTUAL_EXPR)
        return nullptr;
    if (vid->pendingSlots >= 1)
        node->flags |= EXPR_F_UNDEFINED;
    else
        node->flags &= ~EXPR_F_UNDEFINED;
    return static_cast<const uint8_t*>(vid->buffer);
}

// Vector operators on operands of one length: the step reads whole-vector operands in
// their handles instead of copying them into the operand nodes first.
uint8_t vectorKernel(const ExprNode* node)
{
    const ExprNode* a = node->left.node;
    const ExprNode* b = node->right.node;
    if (!exprIsVector(node->resultType) || !exprIsVector(a->resultType)) return 0;
    const int32_t n = exprVectorLength(node);
    if (n <= 0 || exprVectorLength(a) != n) return 0;
    if (node->op >= EOP_AND && node->op <= EOP_XNOR)
        return exprIsVector(b->resultType) && exprVectorLength(b) == n ? STEP_GATE : 0;
    if (node->op >= EOP_SLA && node->op <= EOP_ROL)
        return b->cls == EN_CONST && b->resultType == ER_INT ? STEP_SHIFT_CONST : 0;
    return 0;
}

// An operand read where it lies: a whole vector of one byte per element.
bool readInPlace(const ExprNode* operand)
{
    return operand->cls == EN_SIGNAL && wholeVector(operand) && operand->type->size == exprVectorLength(operand);
}

}  // namespace

struct ExprPlanStep {
    ExprNode* node;
    ExprValueFn value;   // STEP_BINARY, and the general routine of the vector kernels
    const uint8_t* src;  // STEP_VECTOR_IN_PLACE: the bytes read at this evaluation
    int64_t amount;      // STEP_SHIFT_CONST: the amount after mirroring
    int32_t size;        // vector reads: the node's value size; kernels: the element count
    int32_t left;        // kernels: the steps of operands read in place, or -1
    int32_t right;
    uint8_t kind;
    uint8_t op;          // kernels: the operator (a shift's after mirroring)
};

struct ExprPlan {
    ExprPlanStep* steps;
    int32_t count;
};

namespace {

int32_t addSteps(ExprNode* node, ExprPlanStep* steps, int32_t at);

ExprPlanStep makeStep(ExprNode* node, uint8_t kind)
{
    ExprPlanStep s{};
    s.node = node;
    s.kind = kind;
    s.left = s.right = -1;
    return s;
}

// The steps of a kernel's operand; *index is the step that reads it in place, or -1.
int32_t addOperand(ExprNode* operand, ExprPlanStep* steps, int32_t at, int32_t* index)
{
    *index = -1;
    if (!readInPlace(operand)) return addSteps(operand, steps, at);
    if (steps) {
        steps[at] = makeStep(operand, STEP_VECTOR_IN_PLACE);
        steps[at].size = operand->type->size;
    }
    *index = at;
    return at + 1;
}

// Counts (steps == NULL) or fills the steps of the subtree; a node the walk visits without
// computing anything (constants, regions) has none.
int32_t addSteps(ExprNode* node, ExprPlanStep* steps, int32_t at)
{
    switch (node->cls) {
    case EN_NONE:
    case EN_CONST:
    case EN_REGION: return at;
    case EN_SIGNAL:
        if (steps) {
            steps[at] = makeStep(node, wholeVector(node) ? STEP_VECTOR_SIGNAL : STEP_SIGNAL);
            if (steps[at].kind == STEP_VECTOR_SIGNAL) steps[at].size = node->type->size;
        }
        return at + 1;
    case EN_BINARY:
        // The walk reports 26 for an operator out of range: left to it.
        if (node->left.node && node->right.node && node->op >= EOP_ADD && node->op <= EOP_ROL) {
            if (const uint8_t kernel = vectorKernel(node)) {
                int32_t left = -1, right = -1;
                at = addOperand(node->left.node, steps, at, &left);
                if (kernel == STEP_GATE) at = addOperand(node->right.node, steps, at, &right);
                if (steps) {
                    ExprPlanStep& s = steps[at];
                    s = makeStep(node, kernel);
                    s.value = exprBinaryValueFn(node);
                    s.size = exprVectorLength(node);
                    s.left = left;
                    s.right = right;
                    int op = node->op;
                    int64_t k = node->right.node->value.i;
                    if (kernel == STEP_SHIFT_CONST) exprShiftNormalize(&op, &k);
                    s.op = static_cast<uint8_t>(op);
                    s.amount = k;
                }
                return at + 1;
            }
            at = addSteps(node->left.node, steps, at);
            at = addSteps(node->right.node, steps, at);
            if (steps) {
                steps[at] = makeStep(node, STEP_BINARY);
                steps[at].value = exprBinaryValueFn(node);
            }
            return at + 1;
        }
        break;
    case EN_CAST:
        if (node->right.node) {
            at = addSteps(node->right.node, steps, at);
            if (steps) steps[at] = makeStep(node, STEP_CAST);
            return at + 1;
        }
        break;
    default: break;
    }
    if (steps) steps[at] = makeStep(node, STEP_WHOLE);
    return at + 1;
}

// The bytes a kernel reads for an operand.
inline const uint8_t* operandBytes(const ExprPlanStep* steps, int32_t index, const ExprNode* operand)
{
    return index >= 0 ? steps[index].src : operand->value.vec.bytes;
}

// The undefined flag of a binary node from its operands (as the walk sets it).
inline void binaryUndefined(ExprNode* node)
{
    node->flags = (node->flags & ~EXPR_F_UNDEFINED) |
                  ((node->left.node->flags | node->right.node->flags) & EXPR_F_UNDEFINED);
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
    ExprPlanStep* const steps = plan->steps;
    ExprPlanStep* step = steps;
    const ExprPlanStep* end = step + plan->count;
    for (; step != end; ++step) {
        ExprNode* node = step->node;
        switch (step->kind) {
        case STEP_VECTOR_IN_PLACE:
            if ((step->src = wholeVectorData(node, step->size))) break;
            if (!eval_expr_variable(node)) return 0;
            step->src = node->value.vec.bytes;
            break;
        case STEP_VECTOR_SIGNAL:
            if (const uint8_t* data = wholeVectorData(node, step->size)) {
                exprCopyBytes(node->value.vec.bytes, data, static_cast<size_t>(step->size));
                break;
            }
            [[fallthrough]];
        case STEP_SIGNAL:
            if (!eval_expr_variable(node)) return 0;
            break;
        case STEP_GATE: {
            const uint8_t* a = operandBytes(steps, step->left, node->left.node);
            const uint8_t* b = operandBytes(steps, step->right, node->right.node);
            if (a && b && node->value.vec.bytes)
                exprBitwiseElements(step->op, node->value.vec.bytes, a, b, step->size, 0, LC_0, true);
            else if (!step->value(node))
                return 0;
            binaryUndefined(node);
            break;
        }
        case STEP_SHIFT_CONST: {
            const uint8_t* a = operandBytes(steps, step->left, node->left.node);
            if (a && node->value.vec.bytes)
                exprShiftElements(step->op, node->value.vec.bytes, a, step->size, step->amount);
            else if (!step->value(node))
                return 0;
            binaryUndefined(node);
            break;
        }
        case STEP_BINARY:
            if (!step->value(node)) return 0;
            binaryUndefined(node);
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
