// The evaluation order of a compiled expression: the tree's nodes listed once, operands
// before the node that uses them, each with the routine the evaluation pass would reach
// for it, so evaluating at a scan position walks a flat list instead of dispatching the
// tree node by node. The steps call the same value routines as the tree walk and visit
// the nodes in the same order, so results, flags and reports are the walk's.
#include <cstring>

#include "types/type_desc.h"
#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_eval_internal.h"
#include "wavexpr/expr_tree.h"
#include "zvx/reader/zvx_obj.h"

namespace {

enum StepKind : uint8_t {
    STEP_WHOLE,
    STEP_SIGNAL,
    STEP_VECTOR_SIGNAL,
    STEP_BINARY,
    STEP_CAST,
    STEP_GATE,         // a gate over two vectors of one length
    STEP_SHIFT_CONST,  // a shift or rotation of a vector by a constant amount
    STEP_ADD_SUB,      // a vector addition or subtraction of two vectors
};

// A reference reading a whole std_logic-like vector of a plain symbol as it is (no
// selection, no bit conversion, no link or expression behind it): at each evaluation its
// handle usually holds an array value of the node's size, which is then taken without the
// general reader's checks.
bool wholeVector(const ExprNode* node)
{
    const ExprSignalRef* ref = node->left.ref;
    const ZvxObj* sym = ref ? ref->symbol : nullptr;
    return ref && ref->kind != ESR_NOW && node->op != SEL_SLICE && node->op != SEL_INDEX &&
           !(node->flags & EXPR_F_BIT_AS_LOGIC) && exprIsVector(node->resultType) && node->type &&
           node->type->size > 0 && sym && sym->cls != ZVX_CLASS_LINK && sym->cls != ZVX_CLASS_VIRTUAL_EXPR;
}

// The value bytes of a whole-vector reference in its handle when the handle holds an array
// of the size (the node's undefined flag set from the handle), or NULL to leave the node to
// the general reader.
inline const uint8_t* wholeVectorData(ExprNode* node, int32_t size)
{
    const ZvxValueId* vid = node->left.ref->valueHandle;
    const type_desc* t = vid && vid->valueDesc ? vid->valueDesc->td : nullptr;
    if (!t || t->kind != TD_ARRAY || t->size != size || !vid->buffer || !node->value.vec.bytes)
        return nullptr;
    node->flags =
        (node->flags & ~EXPR_F_UNDEFINED) | (vid->pendingSlots >= 1 ? uint32_t{EXPR_F_UNDEFINED} : 0u);
    return static_cast<const uint8_t*>(vid->buffer);
}

// Vector operators on operands of one length, computed by a step of their own.
uint8_t vectorKernel(const ExprNode* node)
{
    const ExprNode* a = node->left.node;
    const ExprNode* b = node->right.node;
    if (!exprIsVector(node->resultType) || !exprIsVector(a->resultType))
        return 0;
    const int32_t n = exprVectorLength(node);
    if (n <= 0 || exprVectorLength(a) != n)
        return 0;
    if (node->op >= EOP_AND && node->op <= EOP_XNOR)
        return exprIsVector(b->resultType) && exprVectorLength(b) == n ? STEP_GATE : 0;
    if (node->op >= EOP_SLA && node->op <= EOP_ROL)
        return b->cls == EN_CONST && b->resultType == ER_INT ? STEP_SHIFT_CONST : 0;
    return 0;
}

// Vector additions and subtractions of two vectors (of any lengths).
bool vectorAddSub(const ExprNode* node)
{
    return (node->op == EOP_ADD || node->op == EOP_SUB) && exprIsVector(node->resultType) &&
           exprIsVector(node->left.node->resultType) && exprIsVector(node->right.node->resultType);
}

// An operand the kernel reads itself where it lies: a whole vector of one byte per element.
bool readInPlace(const ExprNode* operand)
{
    return operand->cls == EN_SIGNAL && wholeVector(operand) &&
           operand->type->size == exprVectorLength(operand);
}

}  // namespace

struct ExprPlanStep {
    ExprNode* node;
    ExprValueFn value;  // STEP_BINARY, and the general routine of the vector kernels
    int64_t amount;     // STEP_SHIFT_CONST: the amount after mirroring
    int32_t size;       // vector reads: the node's value size; kernels: the element count
    uint8_t kind;
    uint8_t op;       // kernels: the operator (a shift's after mirroring)
    uint8_t inPlace;  // kernels: bit 0 the left operand, bit 1 the right one read by the step
};

struct ExprPlan {
    ExprPlanStep* steps;
    int32_t count;
};

namespace {

ExprPlanStep makeStep(ExprNode* node, uint8_t kind)
{
    ExprPlanStep s{};
    s.node = node;
    s.kind = kind;
    return s;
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
            if (steps[at].kind == STEP_VECTOR_SIGNAL)
                steps[at].size = node->type->size;
        }
        return at + 1;
    case EN_BINARY:
        // The walk reports 26 for an operator out of range: left to it.
        if (node->left.node && node->right.node && node->op >= EOP_ADD && node->op <= EOP_ROL) {
            ExprNode* a = node->left.node;
            ExprNode* b = node->right.node;
            if (vectorAddSub(node) && readInPlace(b)) {
                // As a gate: the right operand read just before computing, the left one too
                // when it is read in place as well.
                const bool left = readInPlace(a);
                if (!left)
                    at = addSteps(a, steps, at);
                if (steps) {
                    steps[at] = makeStep(node, STEP_ADD_SUB);
                    steps[at].inPlace = static_cast<uint8_t>((left ? 1 : 0) | 2);
                }
                return at + 1;
            }
            if (const uint8_t kernel = vectorKernel(node)) {
                // The step reads the right operand just before computing, and the left one
                // too when nothing is evaluated between them: the walk's order.
                const bool right = kernel == STEP_GATE && readInPlace(b);
                const bool left = readInPlace(a) && (right || kernel == STEP_SHIFT_CONST);
                if (!left)
                    at = addSteps(a, steps, at);
                if (!right && kernel == STEP_GATE)
                    at = addSteps(b, steps, at);
                if (steps) {
                    ExprPlanStep& s = steps[at];
                    s = makeStep(node, kernel);
                    s.value = exprBinaryValueFn(node);
                    s.size = exprVectorLength(node);
                    s.inPlace = static_cast<uint8_t>((left ? 1 : 0) | (right ? 2 : 0));
                    int op = node->op;
                    int64_t k = b->value.i;
                    if (kernel == STEP_SHIFT_CONST)
                        exprShiftNormalize(&op, &k);
                    s.op = static_cast<uint8_t>(op);
                    s.amount = k;
                }
                return at + 1;
            }
            at = addSteps(a, steps, at);
            at = addSteps(b, steps, at);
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
            if (steps)
                steps[at] = makeStep(node, STEP_CAST);
            return at + 1;
        }
        break;
    default: break;
    }
    if (steps)
        steps[at] = makeStep(node, STEP_WHOLE);
    return at + 1;
}

// The bytes of a kernel's operand: read by the step itself (from the handle, or through
// the general reader into the node), or the node's value computed by an earlier step.
// NULL after the reader's report.
inline const uint8_t* operandBytes(ExprNode* operand, bool inPlace, int32_t size, bool* failed)
{
    if (!inPlace)
        return operand->value.vec.bytes;
    if (const uint8_t* data = wholeVectorData(operand, size))
        return data;
    if (eval_expr_variable(operand))
        return operand->value.vec.bytes;
    *failed = true;
    return nullptr;
}

// A vector of 1 to EXPR_WORD_ELEMENTS elements as a word (element i in byte i), and back.
inline uint64_t loadWord(const uint8_t* p, int32_t n)
{
    uint64_t w = 0;
    if (n >= 8) {
        std::memcpy(&w, p, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        w = head | (uint64_t{tail} << (8 * (n - 4)));
    } else {
        for (int32_t i = 0; i < n; ++i)
            w |= uint64_t{p[i]} << (8 * i);
    }
    return w;
}
inline void storeWord(uint8_t* p, uint64_t w, int32_t n)
{
    if (n >= 8) {
        std::memcpy(p, &w, 8);
    } else if (n >= 4) {
        const auto head = static_cast<uint32_t>(w);
        const auto tail = static_cast<uint32_t>(w >> (8 * (n - 4)));
        std::memcpy(p, &head, 4);
        std::memcpy(p + n - 4, &tail, 4);
    } else {
        for (int32_t i = 0; i < n; ++i)
            p[i] = static_cast<uint8_t>(w >> (8 * i));
    }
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
    if (!root)
        return nullptr;
    const int32_t count = addSteps(root, nullptr, 0);
    auto* plan = static_cast<ExprPlan*>(exprAlloc(sizeof(ExprPlan)));
    auto* steps =
        count > 0 ? static_cast<ExprPlanStep*>(exprAlloc(sizeof(ExprPlanStep) * static_cast<size_t>(count)))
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
            if (const uint8_t* data = wholeVectorData(node, step->size)) {
                exprCopyBytes(node->value.vec.bytes, data, static_cast<size_t>(step->size));
                break;
            }
            [[fallthrough]];
        case STEP_SIGNAL:
            if (!eval_expr_variable(node))
                return 0;
            break;
        case STEP_GATE: {
            bool failed = false;
            const int32_t n = step->size;
            const uint8_t* a = operandBytes(node->left.node, step->inPlace & 1, n, &failed);
            if (failed)
                return 0;
            const uint8_t* b = operandBytes(node->right.node, step->inPlace & 2, n, &failed);
            if (failed)
                return 0;
            uint8_t* out = node->value.vec.bytes;
            if (!a || !b || !out) {
                if (!step->value(node))
                    return 0;
            } else if (n <= EXPR_WORD_ELEMENTS) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                storeWord(out, exprGateWord(step->op, loadWord(a, n), loadWord(b, n), n), n);
#endif
            } else {
                exprBitwiseElements(step->op, out, a, b, n, 0, LC_0, true);
            }
            binaryUndefined(node);
            break;
        }
        case STEP_SHIFT_CONST: {
            bool failed = false;
            const int32_t n = step->size;
            const uint8_t* a = operandBytes(node->left.node, step->inPlace & 1, n, &failed);
            if (failed)
                return 0;
            uint8_t* out = node->value.vec.bytes;
            if (!a || !out) {
                if (!step->value(node))
                    return 0;
            } else if (n <= EXPR_WORD_ELEMENTS) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                storeWord(out, exprShiftWord(step->op, loadWord(a, n), n, step->amount), n);
#endif
            } else {
                exprShiftElements(step->op, out, a, n, step->amount);
            }
            binaryUndefined(node);
            break;
        }
        case STEP_ADD_SUB: {
            bool failed = false;
            ExprNode* a = node->left.node;
            ExprNode* b = node->right.node;
            const uint8_t* x = operandBytes(a, step->inPlace & 1, a->type->size, &failed);
            if (failed)
                return 0;
            const uint8_t* y = operandBytes(b, true, b->type->size, &failed);
            if (failed || !exprVectorArithOn(node, x, y))
                return 0;
            binaryUndefined(node);
            break;
        }
        case STEP_BINARY:
            if (!step->value(node))
                return 0;
            binaryUndefined(node);
            break;
        case STEP_CAST:
            if (!exprCastValue(node))
                return 0;
            break;
        default:
            if (!eval_expr(node))
                return 0;
            break;
        }
    }
    return 1;
}

void exprPlanFree(ExprPlan* plan)
{
    if (!plan)
        return;
    exprFree(plan->steps);
    exprFree(plan);
}
