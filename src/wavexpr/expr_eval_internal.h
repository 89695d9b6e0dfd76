// What the typing and evaluation files of the expressions share: the evaluator's module
// state, the passes' modes, and the routines each node class is handed to.
//
// One compile or evaluation runs at a time (the state is process-wide); the three passes
// (static, collecting, evaluation) run the same routines, which look at the mode.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "types/type_desc.h"
#include "wavexpr/expr_tree.h"

struct ZvxObj;
struct ZvxValueId;
struct type_desc;

/// The passes.
enum : int { EXPR_MODE_EVAL = 0, EXPR_MODE_STATIC = 1, EXPR_MODE_COLLECT = 2 };

/// The evaluator's module state.
struct ExprEvalState {
    int mode = EXPR_MODE_EVAL;
    ZvxObj* context = nullptr;  // the region names are resolved from
    int64_t time = 0;           // the evaluation's scan position
    int32_t delta = 0;
    bool deltaIsMinus1 = false;
    // Concatenation settings.
    ExprNode* concatRange = nullptr;
    int concatAscending = 0;
    int sortWild = 1;
    int flatten = 0;
    int noflatten = 0;
    int reverse = 0;
    // The collecting pass.
    uint64_t accDelay = 0;
    ExprInput* inHead = nullptr;
    ExprInput* inTail = nullptr;
    // Ordinary enumeration types met while typing this compile.
    std::vector<type_desc*> enums;
    // Pending generate element of a selected name found by prefix.
    bool pendingGenerate = false;
    ZvxObj* pendingInstance = nullptr;
    ExprNode* pendingSuffix = nullptr;
};
/// The one evaluator state (owned by expr_eval.cpp; exprEvalStateReset() resets it).
extern ExprEvalState g_exprEvalState;
inline ExprEvalState& exprState() { return g_exprEvalState; }
/// The Verilog enumeration types met since the program started (never cleared).
std::vector<type_desc*>& exprVerilogEnums();
/// Resets the concatenation settings to their defaults (compile step 1, every evaluation).
void exprResetConcatSettings();

/// Builds a concatenation's type and (unless all items are constant) its virtual symbol
/// through the reader's virtual objects: 1 or 0; sets the node flags 0x2, 0x4, 0x8, 0x10
/// (wavexpr_virtual.cpp).
int exprBuildConcat(ExprNode* node, int ascending, int32_t lowIndex, int flatten, int noflatten, int reverse,
                    int* isRecord, int* allConstant, ZvxObj** symbol, type_desc** type);

// ---- typing (expr_resolve.cpp) ----------------------------------------------------------
int exprTypeResult(ExprNode* node, type_desc* type);
int exprMakeSignalRef(ZvxObj* symbol, ExprNode* node);
void exprMakeRegion(ZvxObj* symbol, ExprNode* node);
int exprCheckRange(const type_desc* type, int32_t left, int32_t right, int* full);
int exprEvalName(ExprNode* node);
int exprEvalDataset(ExprNode* node);
int exprEvalRootPath(ExprNode* node);
int exprEvalSelected(ExprNode* node);
int exprEvalIndex(ExprNode* node);
int exprEvalEdge(ExprNode* node);
int exprEvalDirective(ExprNode* node);
int exprEvalConcat(ExprNode* node);
/// Fills a concatenation's value from its items (static folding and evaluation).
int exprConcatFill(ExprNode* node);
int exprEvalRange(ExprNode* node);
int exprEvalDynSelect(ExprNode* node);
/// An EN_SIGNAL node reading the whole symbol (typed, value allocated), or NULL.
ExprNode* exprSignalNode(ZvxObj* symbol);

// ---- operators (expr_ops.cpp) ------------------------------------------------------------
int exprEvalBinary(ExprNode* node);
/// The value routine of a typed binary node (its operands evaluated): 1, or 0 after a report.
using ExprValueFn = int (*)(ExprNode*);
ExprValueFn exprBinaryValueFn(const ExprNode* node);
/// The value routine of a vector arithmetic node over the operands' value bytes given (the
/// operand nodes' own bytes, or where they lie): 1, or 0 after a report.
int exprVectorArithOn(ExprNode* node, const uint8_t* a, const uint8_t* b);
/// The gate op (EOP_AND to EOP_XNOR) over n elements: the longer operand lp against the
/// shorter sp aligned at the right, the first diff elements of the shorter one being pad;
/// longerIsLeft tells which operand stands left of the operator.
void exprBitwiseElements(int op, uint8_t* out, const uint8_t* lp, const uint8_t* sp, int32_t n, int32_t diff,
                         uint8_t pad, bool longerIsLeft);
/// A negative shift amount turns into the mirrored operator and the amount's size.
void exprShiftNormalize(int* op, int64_t* k);
/// Shifts or rotates n (> 0) elements by k >= 0 (after exprShiftNormalize); out may be in.
void exprShiftElements(int op, uint8_t* out, const uint8_t* in, int32_t n, int64_t k);
/// The gate op over elements that are all '0' or '1' (codes 2 and 3: the kCode bits set,
/// the value in the kBit0 bits), one per byte of the words.
inline uint64_t exprBinaryGate(int op, uint64_t x, uint64_t y, uint64_t kBit0, uint64_t kCode)
{
    switch (op) {
    case EOP_AND: return x & y;
    case EOP_NAND: return (x & y) ^ kBit0;
    case EOP_OR: return x | y;
    case EOP_NOR: return (x | y) ^ kBit0;
    case EOP_XOR: return (x ^ y) | kCode;
    default: return (x ^ y) ^ (kCode | kBit0);
    }
}
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
/// Vectors of at most 8 elements held in a word, element i in byte i (the bytes above the
/// vector 0): the gate op over two of them, and a shift or rotation by k >= 0 (after
/// exprShiftNormalize); the same elements as exprBitwiseElements and exprShiftElements.
inline constexpr int32_t EXPR_WORD_ELEMENTS = 8;
/// The low n bytes of a word (n from 0 to 8).
inline uint64_t exprLowBytes(int32_t n) { return n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1; }
/// exprGateWord through the element tables (operands holding other codes than '0' and '1').
uint64_t exprGateWordByTable(int op, uint64_t x, uint64_t y, int32_t n);
inline uint64_t exprGateWord(int op, uint64_t x, uint64_t y, int32_t n)
{
    const uint64_t mask = exprLowBytes(n);
    const uint64_t kBit0 = 0x0101010101010101ull & mask, kCode = 0x0202020202020202ull & mask;
    if (((x & ~kBit0) | (y & ~kBit0)) == kCode && (x & y & kCode) == kCode)
        return exprBinaryGate(op, x, y, kBit0, kCode);
    return exprGateWordByTable(op, x, y, n);
}
inline uint64_t exprShiftWord(int op, uint64_t x, int32_t n, int64_t k)
{
    const auto kk = static_cast<int32_t>(k < n ? k : n);
    const uint64_t ones = 0x0101010101010101ull;
    switch (op) {
    case EOP_SLL:
    case EOP_SLA:
        // Element i is byte i: the elements move to lower bytes, '0' comes in above.
        if (kk == 0)
            return x;
        return (kk >= 8 ? 0 : x >> (8 * kk)) | ((ones * EL_0 & exprLowBytes(kk)) << (8 * (n - kk)));
    case EOP_SRL:
    case EOP_SRA: {
        if (kk == 0)
            return x;
        const uint8_t fill = op == EOP_SRA ? static_cast<uint8_t>(x) : static_cast<uint8_t>(EL_0);
        return (kk >= 8 ? 0 : (x << (8 * kk)) & exprLowBytes(n)) | (ones * fill & exprLowBytes(kk));
    }
    case EOP_ROL:
    case EOP_ROR: {
        const auto m = static_cast<int32_t>(k % n);
        const int32_t start = op == EOP_ROL ? m : (n - m) % n;
        if (start == 0)
            return x;
        return ((x >> (8 * start)) | (x << (8 * (n - start)))) & exprLowBytes(n);
    }
    default: break;
    }
    return x;
}
#else
inline constexpr int32_t EXPR_WORD_ELEMENTS = 0;
#endif
int exprEvalUnary(ExprNode* node);
int exprEvalCond(ExprNode* node);
int exprEvalDelay(ExprNode* node);
/// Converts an integer (or other) constant in place to the result type and type given.
int exprToIntegerConst(ExprNode* node, int32_t resultType, type_desc* type);

// ---- signal values (expr_signal.cpp) -------------------------------------------------------
int eval_expr_variable(ExprNode* node);
int eval_expr_event(ExprNode* node);
/// The collecting pass over a reference node (EN_SIGNAL or EN_EVENT).
int exprCollectReference(ExprNode* node);

// ---- conversions (expr_convert.cpp) --------------------------------------------------------
int exprEvalCast(ExprNode* node);
/// The evaluation pass's conversion of a cast whose operand is evaluated.
int exprCastValue(ExprNode* node);

// ---- evaluation order (expr_plan.cpp) ------------------------------------------------------
/// The nodes of a typed tree in the order the evaluation pass visits them, each with the
/// routine that computes it; subtrees without a step of their own are one step that
/// evaluates them whole. NULL when out of memory (the caller then walks the tree).
ExprPlan* exprPlanMake(ExprNode* root);
/// Runs the steps in order: 1, or 0 at the first that fails (after its report).
int exprPlanRun(const ExprPlan* plan);
void exprPlanFree(ExprPlan* plan);

// ---- helpers (expr_eval.cpp) ------------------------------------------------------------------
/// The value bytes a vector, Verilog-enumeration or record node needs (allocated when
/// missing): 1, or 0 after report 9.
int exprAllocValue(ExprNode* node);
/// Makes the node a constant, freeing its operands (its value stays).
void exprFoldToConst(ExprNode* node);
/// An implicit cast of the operand by name, typed and (for constants) folded; NULL after a
/// report. The node made is not the parser's last node.
ExprNode* exprWrapCast(ExprNode* operand, const char* name);
/// The interned STD_ULOGIC vector n-1 downto 0.
type_desc* exprVectorType(int32_t n);
/// The element count of a vector node's type (the type's index range; 0 for no type or a
/// zero-size type).
inline int32_t exprVectorLength(const ExprNode* node)
{
    const type_desc* t = node ? node->type : nullptr;
    if (!t || t->size == 0)
        return 0;
    const int64_t n = int64_t{t->high.i} - t->low.i + 1;
    return n > 0 ? static_cast<int32_t>(n) : 0;
}
/// Copies n bytes between buffers that do not overlap; short values (most vectors and
/// scalars) without a library call.
inline void exprCopyBytes(void* to, const void* from, size_t n)
{
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    if (n > 16) {
        std::memcpy(d, s, n);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, s, 8);
        std::memcpy(&tail, s + n - 8, 8);
        std::memcpy(d, &head, 8);
        std::memcpy(d + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, s, 4);
        std::memcpy(&tail, s + n - 4, 4);
        std::memcpy(d, &head, 4);
        std::memcpy(d + n - 4, &tail, 4);
    } else {
        for (size_t i = 0; i < n; ++i)
            d[i] = s[i];
    }
}
/// Sets n bytes to c; short runs (shift fills) without a library call.
inline void exprFillBytes(void* to, uint8_t c, size_t n)
{
    auto* d = static_cast<uint8_t*>(to);
    if (n > 16) {
        std::memset(d, c, n);
    } else if (n >= 8) {
        const uint64_t w = 0x0101010101010101ull * c;
        std::memcpy(d, &w, 8);
        std::memcpy(d + n - 8, &w, 8);
    } else if (n >= 4) {
        const uint32_t w = 0x01010101u * c;
        std::memcpy(d, &w, 4);
        std::memcpy(d + n - 4, &w, 4);
    } else {
        if (n > 0)
            d[0] = c;
        if (n > 1)
            d[1] = c;
        if (n > 2)
            d[2] = c;
    }
}
/// 1 when the result type is a vector.
inline bool exprIsVector(int32_t rt) { return rt == ER_UVEC || rt == ER_SVEC; }
/// 1 for a constant node.
inline bool exprIsConst(const ExprNode* n) { return n && n->cls == EN_CONST; }
/// The 8-byte C integer type used for 64-bit values that are not times.
type_desc* exprInt64Type();
/// 1 when the type is TIME or a physical type.
bool exprIsTimeType(const type_desc* type);
/// Copies the value (scalars by value, owned bytes duplicated) of from into to, by to's
/// result type: 1 or 0 after report 9.
int exprCopyValue(ExprNode* to, const ExprNode* from);

/// The std_logic codes as plain bytes (for arithmetic and tables).
inline constexpr uint8_t LC_U = 0, LC_X = 1, LC_0 = 2, LC_1 = 3, LC_Z = 4, LC_W = 5, LC_L = 6, LC_H = 7,
                         LC_DASH = 8;
