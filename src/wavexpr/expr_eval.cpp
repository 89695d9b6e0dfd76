// The evaluator's driver: the module state, the node dispatch of the three passes, the end
// of a compile (classifying the typed root, collecting the inputs), evaluation at a scan
// position, freeing compiled expressions, and the result buffers.
#include "wavexpr/expr_eval.h"

#include <cstring>

#include "hdlvalue/numstd/numstd.h"
#include "types/td_ctypes.h"
#include "types/td_intern.h"
#include "types/type_desc.h"
#include "wavexpr/expr_cast.h"
#include "wavexpr/expr_eval_internal.h"
#include "wavexpr/expr_literal.h"
#include "wavexpr/expr_parse.h"
#include "wavexpr/expr_tree.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_symbol.h"

// One state object serves the compile, the collecting pass and evaluation: the mode that eval_expr
// dispatches on, the context region, the scan time and delta, the input list and the concatenation
// settings. Code that starts a nested run must save what it changes and put it back, as the outer
// run goes on with the same object.
ExprEvalState g_exprEvalState;

namespace {

ExprEvalState& g_state = g_exprEvalState;

// The vector service's expression modes: set around every node, restored after.
struct NumstdModes {
    int bit = numstd_bit_mode;
    int nowarn = numstd_arith_nowarn;
    // The member initialisers have already saved both globals when this body runs. Only the bit
    // mode is changed here; the warning switch is saved so that a change made while a node is
    // evaluated does not outlast it.
    NumstdModes() { numstd_bit_mode = 0; }
    ~NumstdModes()
    {
        numstd_bit_mode = bit;
        numstd_arith_nowarn = nowarn;
    }
    NumstdModes(const NumstdModes&) = delete;
    NumstdModes& operator=(const NumstdModes&) = delete;
};

int freeInputs(ExprInput* in)
{
    while (in) {
        // The link is read before its cell is freed. Only the cells go, not the references they
        // stand for.
        ExprInput* next = in->next;
        exprFree(in);
        in = next;
    }
    return 0;
}

// Result types whose value is a heap buffer of type->size bytes. allocVal, copyResultVal and
// exprCopyValue list the same four, so a new buffered type has to be added there too.
bool isTypedVectorLike(int32_t rt)
{
    return rt == ER_UVEC || rt == ER_SVEC || rt == ER_VL_ENUM || rt == ER_RECORD;
}

// The classification of compile step 8, and the inputs of kinds 4 to 6.
ZvxExpr* buildCompiled(ExprNode* root, const char* text)
{
    // Takes over the root: each failure below frees it, directly or through zvxDestroyExpr, so the
    // caller must not touch it after NULL.
    auto* expr = static_cast<ZvxExpr*>(exprAlloc(sizeof(ZvxExpr)));
    if (!expr) {
        exprEvalError(9, "exprBuildCompiled");
        exprNodeFree(root, 1);
        return nullptr;
    }
    if (!root->type) {
        exprParseError(9, "missing type descriptor");
        exprNodeFree(root, 1);
        exprFree(expr);
        return nullptr;
    }
    expr->resultType = root->type;
    ExprSignalRef* ref = (root->cls == EN_SIGNAL) ? root->left.ref : nullptr;
    if (ref && ref->kind == ESR_SYMBOL) {
        expr->kind = ZVX_EXPR_SIGNAL;
        expr->symbol = ref->symbol;
        // The expression now holds the symbol itself, so the ownership mark is cleared before the
        // tree is freed; otherwise the symbol would still count as the tree's.
        ref->flags &= ~ESR_F_SYMBOL_OWNED;
        exprNodeFree(root, 0);
        root = nullptr;
    } else if (ref && ref->kind == ESR_VIRTUAL) {
        expr->kind = ZVX_EXPR_VIRTUAL;
        expr->symbol = ref->symbol;
        // The tree is dropped for this kind, so the root's concatenation flags have to move to the
        // symbol or they would be lost.
        if (ZvxObj* s = ref->symbol) {
            if (root->flags & EXPR_F_FLATTEN)
                s->flags |= 0x4000;
            if (root->flags & EXPR_F_NOFLATTEN)
                s->flags |= 0x8000;
            if (root->flags & EXPR_F_REVERSE)
                s->flags |= 0x2000;
            if (root->flags & EXPR_F_ASCENDING)
                s->flags |= 0x10000;
        }
        // The symbol now stands for the expression; the tree no longer owns it.
        ref->flags &= ~ESR_F_SYMBOL_OWNED;
        exprNodeFree(root, 0);
        root = nullptr;
    } else if (root->cls == EN_CONST) {
        expr->kind = ZVX_EXPR_CONST;
    } else if (ref && ref->kind == ESR_SUBRANGE) {
        expr->kind = ZVX_EXPR_SUBRANGE;
    } else if (root->flags & EXPR_F_EVENT) {
        expr->kind = ZVX_EXPR_EVENT;
    } else if (root->type->kind == TD_VL_SPARSE_ARRAY && root->type->left.i != root->type->right.i &&
               td_is_array_composite(td_element_type(root->type))) {
        // A sparse array result over more than one index whose elements are themselves array
        // composites is refused with 58; with equal bounds it goes on as a computed expression.
        exprEvalError(58, "expression result");
        exprNodeFree(root, 1);
        exprFree(expr);
        return nullptr;
    } else {
        expr->kind = ZVX_EXPR_COMPUTED;
    }
    // From here on the expression owns the tree, and zvxDestroyExpr alone cleans up after a
    // failure. The root is NULL for the signal and virtual kinds.
    expr->root = root;
    // Relies on the order of the kind values: those below ZVX_EXPR_SUBRANGE are not computed and
    // have no inputs. zvxEvalExpr makes the same comparison.
    if (expr->kind >= ZVX_EXPR_SUBRANGE) {
        ExprInput* inputs = nullptr;
        if (!zvxExprCollectInputs(root, &inputs)) {
            zvxDestroyExpr(&expr, 1);
            return nullptr;
        }
        expr->inputs = inputs;
    }
    expr->text = exprStrdup(text ? text : "");
    if (!expr->text) {
        exprEvalError(9, "exprBuildCompiled");
        zvxDestroyExpr(&expr, 1);
        return nullptr;
    }
    return expr;
}

}  // namespace

// Takes over the root, types it with the static pass, clears what the parser left in the state and
// builds the expression. NULL means the root is already freed.
ZvxExpr* exprFinishCompile(ExprNode* root, const char* text)
{
    ExprEvalState& st = g_state;
    st.context = exprCompileScope();
    const int ok = exprStaticPass(root);
    // The cleanup comes before the failure test, so a failed compile leaves no enums, pending
    // instance or suffix for the next one.
    st.enums.clear();
    st.pendingGenerate = false;
    st.pendingInstance = nullptr;
    if (st.pendingSuffix) {
        exprNodeFree(st.pendingSuffix, 0);
        st.pendingSuffix = nullptr;
    }
    // Counts every error since the count was last cleared, not only those of the static pass, so a
    // parse error also rejects a tree that typed without trouble.
    if (!ok || exprErrorCount() > 0) {
        exprNodeFree(root, 1);
        return nullptr;
    }
    return buildCompiled(root, text);
}

// Puts the shared state in its starting condition for a compile. The error count is not touched
// here.
void exprBeginCompile()
{
    g_state.mode = EXPR_MODE_EVAL;
    g_state.enums.clear();
    g_state.accDelay = 0;
    g_state.inHead = g_state.inTail = nullptr;
    exprResetConcatSettings();
}

ZvxObj* exprContextRegion(ExprNode* name)
{
    // The context directive's name, resolved at once against the compile's scope.
    ExprNode* copy = exprNodeCopy(name);
    // The static pass rewrites nodes in place, so it works on a copy and the caller's name stays
    // as parsed.
    if (!copy)
        return nullptr;
    ExprEvalState& st = g_state;
    const int savedMode = st.mode;
    ZvxObj* savedContext = st.context;
    // Names are resolved only in the static pass, so that mode is forced whatever the current one
    // is. A context already set wins over the compile's scope, and both are restored straight
    // after the evaluation.
    st.mode = EXPR_MODE_STATIC;
    if (!st.context)
        st.context = exprCompileScope();
    const int errors = exprErrorCount();
    const int ok = eval_expr(copy);
    st.mode = savedMode;
    st.context = savedContext;
    ZvxObj* region = (ok && copy->cls == EN_REGION) ? copy->left.region : nullptr;
    // A name that resolves to something other than a region reports 47, but only if nothing else
    // was reported, to avoid two messages for one mistake.
    if (ok && !region && exprErrorCount() == errors)
        exprEvalError(47, copy->text ? copy->text : (name->text ? name->text : ""));
    exprNodeFree(copy, 1);
    return region;
}

namespace {

inline void resetConcat(ExprEvalState& st)
{
    st.concatRange = nullptr;
    st.concatAscending = 0;
    // The one setting that is on by default.
    st.sortWild = 1;
    st.flatten = 0;
    st.noflatten = 0;
    st.reverse = 0;
}

// The evaluation pass over the whole tree, through its step list (made at the first
// evaluation) when there is one.
int evaluateTree(ZvxExpr* expr)
{
    // If no step list can be made, the tree is walked recursively, and the next evaluation tries
    // again to make the list.
    if (!expr->plan)
        expr->plan = exprPlanMake(expr->root);
    if (!expr->plan)
        return eval_expr(expr->root);
    // The recursive walk sets these modes in eval_expr around each node; the step list gets them
    // here, once for the whole run.
    NumstdModes modes;
    return exprPlanRun(expr->plan);
}

// Root-level evaluation shared by zvxEvalExpr and zvxEvalExprRecursive.
int evaluateRoot(ZvxExpr* expr, ZvxValueId* value)
{
    ExprNode* root = expr->root;
    const int ok = evaluateTree(expr);
    // Testing for zero works because zvxEvalExpr clears the count just before.
    // zvxEvalExprRecursive compares with an earlier count instead, since the outer evaluation may
    // have errors of its own.
    if (!ok || exprErrorCount() > 0)
        return 0;
    void* buffer = zvxValueGetBuffer(value);
    if (!buffer)
        return 0;
    // A vector result (the usual computed value) straight; every other kind by its type.
    if (exprIsVector(root->resultType) && root->type && root->type->size > 0 && root->value.vec.bytes)
        exprCopyBytes(buffer, root->value.vec.bytes, static_cast<size_t>(root->type->size));
    else if (!copyResultVal(buffer, root))
        return 0;
    // The undefined mark on the root is passed to the caller as pendingSlots 1.
    value->pendingSlots = (root->flags & EXPR_F_UNDEFINED) ? 1 : 0;
    return 1;
}

}  // namespace

// ---- state ---------------------------------------------------------------------------------

std::vector<type_desc*>& exprVerilogEnums()
{
    // One list for the whole process, created on first use. exprEvalStateReset does not empty it.
    static std::vector<type_desc*> list;
    return list;
}

void exprResetConcatSettings() { resetConcat(g_state); }

void exprEvalStateReset()
{
    g_state.enums.clear();
    g_state = ExprEvalState{};
}

// ---- passes ----------------------------------------------------------------------------------

int exprStaticPass(ExprNode* root)
{
    // Runs eval_expr in static mode and restores the previous mode. Errors reported during the
    // pass make it fail even if the root returned success.
    ExprEvalState& st = g_state;
    const int saved = st.mode;
    st.mode = EXPR_MODE_STATIC;
    const int errors = exprErrorCount();
    const int ok = eval_expr(root);
    st.mode = saved;
    return ok && exprErrorCount() == errors;
}

int eval_expr(ExprNode* node)
{
    if (!node) {
        exprEvalError(9, "eval_expr: NULL node");
        return 0;
    }
    // Each nested call has its own guard, so the modes are put back in reverse order, on early
    // returns too.
    NumstdModes modes;
    const int mode = g_state.mode;
    if (mode == EXPR_MODE_STATIC) {
        switch (node->cls) {
        // The static pass changes nodes in place: names, selections and literals become the
        // classes that the later passes know. Constants, regions and signals are already in final
        // form, so visiting them again is harmless.
        case EN_NONE: node->resultType = ER_NONE; return 1;
        case EN_CONST:
        case EN_REGION:
        case EN_SIGNAL: return 1;
        case EN_NAME: return exprEvalName(node);
        case EN_DATASET: return exprEvalDataset(node);
        case EN_BINARY: return exprEvalBinary(node);
        case EN_UNARY: return exprEvalUnary(node);
        case EN_EDGE: return exprEvalEdge(node);
        case EN_EVENT: return 0;
        case EN_DELAY: return exprEvalDelay(node);
        case EN_INT_LITERAL:
            // Only the class and type change; the number stays in the node's value.
            node->cls = EN_CONST;
            node->resultType = ER_INT;
            node->type = td_builtin_integer();
            return 1;
        case EN_RANGE: return exprEvalRange(node);
        case EN_ROOT_PATH: return exprEvalRootPath(node);
        case EN_SELECTED: return exprEvalSelected(node);
        case EN_INDEX:
        case EN_INDEX_BRACKET: return exprEvalIndex(node);
        case EN_CAST: return exprEvalCast(node);
        case EN_CONCAT: return exprEvalConcat(node);
        case EN_CONCAT_RANGE:
        case EN_CONCAT_ASCENDING:
        case EN_CONCAT_FLATTEN:
        case EN_CONCAT_NOFLATTEN:
        case EN_CONCAT_SORT_WILD:
        case EN_CONCAT_REVERSE:
        case EN_CAST_ENUM:
        case EN_CONTEXT: return exprEvalDirective(node);
        case EN_COND: return exprEvalCond(node);
        case EN_DYN_SELECT: return exprEvalDynSelect(node);
        default: break;
        }
        exprEvalError(9, "eval_expr: Unexpected expr type");
        return 0;
    }
    // Collecting and evaluation passes.
    switch (node->cls) {
    // There are no cases here for names, indexes, ranges, edges or directives. One that reaches a
    // later pass was not replaced by the static pass and reports 9.
    case EN_NONE:
    case EN_CONST:
    case EN_REGION: return 1;
    // The same node is recorded as an input when collecting and read when evaluating.
    case EN_SIGNAL: return mode == EXPR_MODE_COLLECT ? exprCollectReference(node) : eval_expr_variable(node);
    case EN_EVENT: return mode == EXPR_MODE_COLLECT ? exprCollectReference(node) : eval_expr_event(node);
    case EN_BINARY: return exprEvalBinary(node);
    case EN_UNARY: return exprEvalUnary(node);
    case EN_DELAY: return exprEvalDelay(node);
    case EN_CAST: return exprEvalCast(node);
    case EN_CONCAT: return exprEvalConcat(node);
    case EN_COND: return exprEvalCond(node);
    case EN_DYN_SELECT: return exprEvalDynSelect(node);
    default: break;
    }
    exprEvalError(9, "eval_expr: Unexpected expr type");
    return 0;
}

// Runs eval_expr in collecting mode with an empty list and a zero delay, and restores the state so
// that it can be called in the middle of other work. On success the caller owns the list; on
// failure *inputs is left untouched.
int zvxExprCollectInputs(ExprNode* node, ExprInput** inputs)
{
    if (!node || !inputs)
        return 0;
    ExprEvalState& st = g_state;
    const int savedMode = st.mode;
    const uint64_t savedDelay = st.accDelay;
    ExprInput* savedHead = st.inHead;
    ExprInput* savedTail = st.inTail;
    st.mode = EXPR_MODE_COLLECT;
    st.accDelay = 0;
    st.inHead = st.inTail = nullptr;
    const int ok = eval_expr(node);
    // The new list has to be picked up before the saved head overwrites it.
    ExprInput* collected = st.inHead;
    st.inHead = savedHead;
    st.inTail = savedTail;
    if (!ok) {
        // A failed walk may have recorded some inputs already, and nobody else would free them.
        freeInputs(collected);
        st.mode = savedMode;
        st.accDelay = savedDelay;
        return 0;
    }
    st.mode = savedMode;
    st.accDelay = savedDelay;
    *inputs = collected;
    return 1;
}

// ---- evaluation -------------------------------------------------------------------------------

int zvxEvalExpr(ZvxExpr* expr, uint32_t timeLow, uint32_t timeHigh, int32_t delta, ZvxValueId* value)
{
    // The return value is 0 for success and 14 for each failure; the reason goes out as a message.
    if (!expr) {
        exprEvalError(1, nullptr);
        return 14;
    }
    if (!value) {
        exprEvalError(2, "zvxEvalExpr: NULL resultValueId arg");
        return 14;
    }
    // These kinds have nothing to compute, so the call succeeds and leaves the value's buffer
    // alone.
    if (expr->kind < ZVX_EXPR_SUBRANGE) {
        value->pendingSlots = 0;
        return 0;
    }
    if (!expr->root) {
        exprEvalError(2, "zvxEvalExpr: corrupted expression arg");
        return 14;
    }
    ExprEvalState& st = g_state;
    st.context = zvxCurrentContextOfActive();
    // The high word is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    st.time = static_cast<int64_t>((static_cast<uint64_t>(timeHigh) << 32) | timeLow);
    st.delta = delta;
    st.deltaIsMinus1 = delta == -1;
    // Drops concatenation settings that another expression may have left in the shared state.
    resetConcat(st);
    st.mode = EXPR_MODE_EVAL;
    // Must come before evaluateRoot, which takes any counted error as its own.
    exprClearErrorCount();
    exprSetMessageText(expr->text);
    const int ok = evaluateRoot(expr, value);
    exprSetMessageText(nullptr);
    if (ok)
        return 0;
    return 14;
}

// For an expression evaluated inside another one. It neither sets the time nor clears the error
// count, and judges success by whether the count grew.
int zvxEvalExprRecursive(ZvxExpr* expr, ZvxValueId* value)
{
    if (!expr || (expr->kind >= ZVX_EXPR_SUBRANGE && !expr->root)) {
        exprEvalError(2, "zvxEvalExprRecursive: corrupted expression arg");
        return 14;
    }
    if (!value) {
        exprEvalError(2, "zvxEvalExprRecursive: NULL resultValueId arg");
        return 14;
    }
    if (expr->kind < ZVX_EXPR_SUBRANGE) {
        value->pendingSlots = 0;
        return 0;
    }
    // Only the text for messages changes; the time and mode stay the outer evaluation's.
    const char* saved = exprMessageText();
    // Messages name the inner expression while it runs; the outer text is put back on success and
    // failure alike.
    exprSetMessageText(expr->text);
    const int errors = exprErrorCount();
    ExprNode* root = expr->root;
    int ok = evaluateTree(expr) && exprErrorCount() == errors;
    if (ok) {
        void* buffer = zvxValueGetBuffer(value);
        ok = buffer && copyResultVal(buffer, root);
        if (ok)
            value->pendingSlots = (root->flags & EXPR_F_UNDEFINED) ? 1 : 0;
    }
    exprSetMessageText(saved);
    return ok ? 0 : 14;
}

// Takes the address of the caller's pointer and sets it to NULL, so a second call does nothing.
// freeSymbols is passed on to the freeing of the tree.
void zvxDestroyExpr(ZvxExpr** holder, int freeSymbols)
{
    if (!holder || !*holder)
        return;
    ZvxExpr* expr = *holder;
    exprFree(expr->text);
    // The expression owns its input cells whatever its kind (the reader owns the value
    // handles it keeps in the references and releases them itself).
    freeInputs(expr->inputs);
    // The step list was made from the tree, so it goes before the tree does.
    exprPlanFree(expr->plan);
    if (expr->kind == ZVX_EXPR_CONST)
        exprFree(expr->constValue);
    exprNodeFree(expr->root, freeSymbols);
    exprFree(expr);
    *holder = nullptr;
}

// ---- result buffers ---------------------------------------------------------------------------

void* allocVal(ExprNode* node)
{
    // Allocates a buffer big enough for what copyResultVal writes for the same node. The caller
    // owns it. NULL is not always an error: a node without a result or a type of size 0 gives it
    // with no message.
    if (!node)
        return nullptr;
    switch (node->resultType) {
    case ER_NONE: return nullptr;
    case ER_BOOL:
    case ER_INT: return exprAlloc(4);
    case ER_LOGIC:
    case ER_ENUM:
        if (!node->type)
            return exprAlloc(1);
        return node->type->size > 0 ? exprAlloc(static_cast<size_t>(node->type->size)) : nullptr;
    case ER_REAL:
    case ER_INT64:
    case ER_ACCESS: return exprAlloc(8);
    case ER_UVEC:
    case ER_SVEC:
    case ER_VL_ENUM:
    case ER_RECORD:
        if (!node->type) {
            exprEvalError(9, "corrupted subexpression result ");
            return nullptr;
        }
        return node->type->size > 0 ? exprAlloc(static_cast<size_t>(node->type->size)) : nullptr;
    default: break;
    }
    exprEvalError(9, "allocVal: unexpected result type");
    return nullptr;
}

// Writes the node's value in its plain memory form. The destination's size is not checked, so the
// caller must provide enough room. A node without a result writes nothing and succeeds.
int copyResultVal(void* destination, ExprNode* node)
{
    if (!node || !destination)
        return 0;
    if (node->resultType == ER_NONE)
        return 1;
    if (!node->type)
        return 0;
    auto* out = static_cast<uint8_t*>(destination);
    switch (node->resultType) {
    case ER_BOOL: *out = static_cast<uint8_t>(node->value.i); return 1;
    case ER_LOGIC:
    case ER_ENUM:
        // Enums of size 4 get the whole code; every other size gets one byte, so only codes up to
        // 255 come through unchanged there.
        if (node->type->size == 4) {
            const int32_t code = node->value.e.code;
            std::memcpy(out, &code, 4);
        } else {
            *out = static_cast<uint8_t>(node->value.e.code);
        }
        return 1;
    case ER_INT: std::memcpy(out, &node->value.i, 4); return 1;
    case ER_REAL:
    case ER_INT64:
    // Copies eight bytes through i64 for all three types, which relies on the members of value
    // sharing their storage.
    case ER_ACCESS: std::memcpy(out, &node->value.i64, 8); return 1;
    case ER_UVEC:
    case ER_SVEC:
    case ER_VL_ENUM:
    case ER_RECORD:
        if (!node->value.vec.bytes) {
            exprEvalError(9, "Unallocated result value");
            return 0;
        }
        if (node->type->size > 0)
            exprCopyBytes(out, node->value.vec.bytes, static_cast<size_t>(node->type->size));
        return 1;
    case ER_STRING:
        // Copies the terminator too. A NULL text leaves the destination as it was and still
        // succeeds.
        if (node->value.text)
            std::memcpy(out, node->value.text, std::strlen(node->value.text) + 1);
        return 1;
    default: break;
    }
    return 0;
}

// ---- helpers -------------------------------------------------------------------------------

int exprAllocValue(ExprNode* node)
{
    // Scalar results live in the node itself and need no buffer.
    if (!isTypedVectorLike(node->resultType))
        return 1;
    if (!node->type) {
        exprEvalError(9, "corrupted subexpression result ");
        return 0;
    }
    // The buffer is reused while the type pointer stays the same, so repeated evaluations do not
    // allocate again.
    if (node->value.vec.bytes && node->value.vec.type == node->type)
        return 1;
    // For these result types the pointer must be NULL or owned by the node, since it is freed
    // here. The old contents are not carried over.
    exprFree(node->value.vec.bytes);
    node->value.vec.bytes = nullptr;
    node->value.vec.type = node->type;
    // A type of size 0 succeeds with NULL bytes, so success alone does not mean there is a buffer.
    if (node->type->size <= 0)
        return 1;
    node->value.vec.bytes = static_cast<uint8_t*>(exprAlloc(static_cast<size_t>(node->type->size)));
    if (!node->value.vec.bytes) {
        exprEvalError(9, "Unallocated result value");
        return 0;
    }
    return 1;
}

// Turns a node whose value is already computed into a constant. The class says which links hold
// children, so they are freed before cls is overwritten.
void exprFoldToConst(ExprNode* node)
{
    switch (node->cls) {
    case EN_BINARY:
        exprNodeFree(node->left.node, 1);
        exprNodeFree(node->right.node, 1);
        break;
    case EN_UNARY:
    case EN_CAST:
    case EN_DELAY: exprNodeFree(node->right.node, 1); break;
    case EN_CONCAT: exprListFree(node->right.list, 1, 1); break;
    case EN_COND:
        exprNodeFree(node->cond, 1);
        exprNodeFree(node->left.node, 1);
        exprNodeFree(node->right.node, 1);
        break;
    default: break;
    }
    // Clears the whole of left, whichever member was in use; a cast's mapped type is dropped here
    // without being freed.
    std::memset(&node->left, 0, sizeof node->left);
    node->leftHigh = 0;
    node->right.node = nullptr;
    node->cond = nullptr;
    node->cls = EN_CONST;
    node->flags &= ~EXPR_F_UNDEFINED;
}

ExprNode* exprWrapCast(ExprNode* operand, const char* name)
{
    // exprCastByName makes the cast the last node built. The earlier one is put back, on failure
    // as well, so that inserting a cast does not show. The operand belongs to the cast from here
    // on.
    ExprNode* last = exprLastNode();
    ExprNode* cast = exprCastByName(name, operand);
    exprSetLastNode(last);
    if (!cast)
        return nullptr;
    // A cast added during the static pass must be typed at once, because the pass may already be
    // beyond this place in the tree.
    if (g_state.mode == EXPR_MODE_STATIC && !exprEvalCast(cast)) {
        exprNodeFree(cast, 1);
        return nullptr;
    }
    return cast;
}

// A negative length counts as 0, so -3 asks for the empty vector type.
type_desc* exprVectorType(int32_t n) { return exprLiteralVectorType(n < 0 ? 0 : n); }

type_desc* exprInt64Type()
{
    // Made on first use and interned, so later calls give the same pointer. If making it fails,
    // the next call tries again.
    static type_desc* type = nullptr;
    if (!type) {
        type_desc* made = td_new_c_basic_type(21);
        type = made ? td_intern(made) : nullptr;
    }
    return type;
}

bool exprIsTimeType(const type_desc* type)
{
    // Any physical type counts as time here.
    return type && (type->kind == TD_TIME || type->kind == TD_PHYS);
}

// Copies by the target's result type and trusts the source to hold the same kind of value.
// Buffered values are copied into the target's own buffer, so the two nodes never share one.
int exprCopyValue(ExprNode* to, const ExprNode* from)
{
    switch (to->resultType) {
    case ER_NONE: return 1;
    case ER_UVEC:
    case ER_SVEC:
    case ER_VL_ENUM:
    case ER_RECORD: {
        if (!exprAllocValue(to))
            return 0;
        if (!from->value.vec.bytes || !to->value.vec.bytes) {
            exprEvalError(9, "Unallocated result value");
            return 0;
        }
        const int32_t n = to->type ? to->type->size : 0;
        const int32_t m = from->type ? from->type->size : 0;
        // Copies the smaller of the two sizes: with 8 bytes in the target and 4 in the source, the
        // last 4 bytes of the target keep what they held.
        if (n > 0)
            std::memcpy(to->value.vec.bytes, from->value.vec.bytes, static_cast<size_t>(n < m ? n : m));
        return 1;
    }
    case ER_STRING:
        // The old text is freed before the new one is read, so both nodes must not hold the same
        // string. A NULL text becomes an empty string.
        exprFree(to->value.text);
        to->value.text = exprStrdup(from->value.text ? from->value.text : "");
        return 1;
    case ER_BOOL:
    case ER_LOGIC:
    case ER_ENUM:
    case ER_INT:
    case ER_REAL:
    case ER_INT64:
    case ER_ACCESS: to->value = from->value; return 1;
    default: break;
    }
    exprEvalError(9, "Unrecognized result type");
    return 0;
}
