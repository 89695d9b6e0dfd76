// Operators: typing (with the implicit conversions of the static pass), folding, and the
// value rules of arithmetic, logical, bitwise, relational, shift and unary operators on
// booleans, std_logic codes, integers, reals, 64-bit values, enumerations and vectors;
// conditionals and delays.
#include <cstring>
#include <limits>
#include <vector>

#include "hdlvalue/numstd/numstd.h"
#include "hdlvalue/numstd/numstd_arith.h"
#include "hdlvalue/numstd/numstd_compare.h"
#include "hdlvalue/numstd/numstd_convert.h"
#include "hdlvalue/numstd/numstd_divide.h"
#include "types/type_desc.h"
#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_eval_internal.h"
#include "wavexpr/expr_tree.h"
#include "zvx/reader/zvx_values.h"

namespace {

// IEEE 1164 tables over the codes U X 0 1 Z W L H -.
constexpr uint8_t U = LC_U, X = LC_X, O = LC_0, I = LC_1;
const uint8_t kAnd[9][9] = {
    {U, U, O, U, U, U, O, U, U}, {U, X, O, X, X, X, O, X, X}, {O, O, O, O, O, O, O, O, O},
    {U, X, O, I, X, X, O, I, X}, {U, X, O, X, X, X, O, X, X}, {U, X, O, X, X, X, O, X, X},
    {O, O, O, O, O, O, O, O, O}, {U, X, O, I, X, X, O, I, X}, {U, X, O, X, X, X, O, X, X}};
const uint8_t kOr[9][9] = {
    {U, U, U, I, U, U, U, I, U}, {U, X, X, I, X, X, X, I, X}, {U, X, O, I, X, X, O, I, X},
    {I, I, I, I, I, I, I, I, I}, {U, X, X, I, X, X, X, I, X}, {U, X, X, I, X, X, X, I, X},
    {U, X, O, I, X, X, O, I, X}, {I, I, I, I, I, I, I, I, I}, {U, X, X, I, X, X, X, I, X}};
const uint8_t kXor[9][9] = {
    {U, U, U, U, U, U, U, U, U}, {U, X, X, X, X, X, X, X, X}, {U, X, O, I, X, X, O, I, X},
    {U, X, I, O, X, X, I, O, X}, {U, X, X, X, X, X, X, X, X}, {U, X, X, X, X, X, X, X, X},
    {U, X, O, I, X, X, O, I, X}, {U, X, I, O, X, X, I, O, X}, {U, X, X, X, X, X, X, X, X}};
const uint8_t kNot[9] = {U, X, I, O, X, X, I, O, X};

// Boolean tables over 0, 1, 2 (undetermined).
const int kBoolAnd[3][3] = {{0, 0, 0}, {0, 1, 2}, {0, 2, 2}};
const int kBoolOr[3][3] = {{0, 1, 2}, {1, 1, 1}, {2, 1, 2}};

// Wildcard equivalence: X, Z and '-' match everything; U also Z, X, '-'; W also X, Z, '-';
// '0' matches L and '1' H.
uint8_t wildTable[81];
uint8_t wildNet[16] = {1, 0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

const uint8_t* wildcardTable()
{
    static bool made = false;
    if (!made) {
        for (int a = 0; a < 9; ++a)
            for (int b = 0; b < 9; ++b) {
                auto anyOf = [](int c) { return c == LC_X || c == LC_Z || c == LC_DASH; };
                bool m = a == b || anyOf(a) || anyOf(b);
                if ((a == LC_U && (b == LC_Z || b == LC_X || b == LC_DASH)) ||
                    (b == LC_U && (a == LC_Z || a == LC_X || a == LC_DASH)))
                    m = true;
                if ((a == LC_W && (b == LC_X || b == LC_Z || b == LC_DASH)) ||
                    (b == LC_W && (a == LC_X || a == LC_Z || a == LC_DASH)))
                    m = true;
                if ((a == LC_0 && b == LC_L) || (a == LC_L && b == LC_0) || (a == LC_1 && b == LC_H) ||
                    (a == LC_H && b == LC_1))
                    m = true;
                wildTable[a * 9 + b] = m ? 1 : 0;
            }
        made = true;
    }
    return wildTable;
}

uint8_t gate(int op, uint8_t a, uint8_t b)
{
    a = a > 8 ? LC_X : a;
    b = b > 8 ? LC_X : b;
    switch (op) {
    case EOP_AND: return kAnd[a][b];
    case EOP_NAND: return kNot[kAnd[a][b]];
    case EOP_OR: return kOr[a][b];
    case EOP_NOR: return kNot[kOr[a][b]];
    case EOP_XOR: return kXor[a][b];
    case EOP_XNOR: return kNot[kXor[a][b]];
    default: break;
    }
    return LC_X;
}

bool isStatic() { return exprState().mode == EXPR_MODE_STATIC; }
bool isCollect() { return exprState().mode == EXPR_MODE_COLLECT; }

// 32-bit arithmetic with the wrap-around the language gives (no undefined behaviour).
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int64_t wrap64(uint64_t v) { return static_cast<int64_t>(v); }

template <typename T>
bool intArith(int op, T a, T b, T* out)
{
    using U = std::make_unsigned_t<T>;
    switch (op) {
    case EOP_ADD: *out = static_cast<T>(static_cast<U>(a) + static_cast<U>(b)); return true;
    case EOP_SUB: *out = static_cast<T>(static_cast<U>(a) - static_cast<U>(b)); return true;
    case EOP_MUL: *out = static_cast<T>(static_cast<U>(a) * static_cast<U>(b)); return true;
    default: break;
    }
    if (b == 0) {
        exprEvalError(32, nullptr);
        return false;
    }
    // MIN / -1 wraps to MIN; MIN mod -1 and MIN rem -1 are 0.
    const bool overflow = a == std::numeric_limits<T>::min() && b == -1;
    switch (op) {
    case EOP_DIV: *out = overflow ? a : static_cast<T>(a / b); return true;
    case EOP_REM: *out = overflow ? 0 : static_cast<T>(a % b); return true;
    case EOP_MOD: {
        T r = overflow ? 0 : static_cast<T>(a % b);
        if (r != 0 && ((r < 0) != (b < 0)))
            r = static_cast<T>(static_cast<U>(r) + static_cast<U>(b));
        *out = r;
        return true;
    }
    default: break;
    }
    return false;
}

numstd_vec vecOf(const ExprNode* n) { return numstd_vec{n->type, n->value.vec.bytes}; }

// The vector pair class: 1 uu, 2 ss, 3 us, 4 su, 5 ui, 6 iu, 7 si, 8 is; 0 otherwise.
int vecPair(const ExprNode* a, const ExprNode* b)
{
    const int ra = a->resultType;
    const int rb = b->resultType;
    if (ra == ER_UVEC && rb == ER_UVEC)
        return 1;
    if (ra == ER_SVEC && rb == ER_SVEC)
        return 2;
    if (ra == ER_UVEC && rb == ER_SVEC)
        return 3;
    if (ra == ER_SVEC && rb == ER_UVEC)
        return 4;
    if (ra == ER_UVEC && rb == ER_INT)
        return 5;
    if (ra == ER_INT && rb == ER_UVEC)
        return 6;
    if (ra == ER_SVEC && rb == ER_INT)
        return 7;
    if (ra == ER_INT && rb == ER_SVEC)
        return 8;
    return 0;
}

// Replaces *slot by an implicit cast of it.
bool wrap(ExprNode** slot, const char* name)
{
    ExprNode* cast = exprWrapCast(*slot, name);
    if (!cast) {
        *slot = nullptr;
        return false;
    }
    *slot = cast;
    return true;
}

bool intConst(const ExprNode* n) { return n && n->cls == EN_CONST && n->resultType == ER_INT; }

// The implicit conversions before a binary node is typed.
bool coerceOperands(ExprNode* node)
{
    ExprNode*& a = node->left.node;
    ExprNode*& b = node->right.node;
    const int op = node->op;
    if (op >= EOP_LAND && op <= 19) {
        for (ExprNode** s : {&a, &b}) {
            if ((*s)->resultType == ER_BOOL)
                continue;
            if (intConst(*s)) {
                (*s)->resultType = ER_BOOL;
                (*s)->value.i = (*s)->value.i != 0;
                (*s)->type = td_builtin_boolean();
            } else if (!wrap(s, "boolean")) {
                return false;
            }
        }
        return true;
    }
    if (op >= EOP_AND && op <= EOP_XNOR) {
        for (ExprNode* s : {a, b})
            if (intConst(s) && !exprToIntegerConst(s, ER_LOGIC, td_builtin_std_ulogic()))
                return false;
        return true;
    }
    if ((op >= EOP_ADD && op <= EOP_REM) || (op >= EOP_EQ && op <= EOP_WILD_NE)) {
        const bool ia = intConst(a);
        const bool ib = intConst(b);
        if (ia && !ib && b->resultType != ER_NONE && b->resultType != ER_INT)
            exprToIntegerConst(a, b->resultType, b->type);
        if (ib && !ia && a->resultType != ER_NONE && a->resultType != ER_INT)
            exprToIntegerConst(b, a->resultType, a->type);
    }
    return true;
}

bool setVectorResult(ExprNode* node, int32_t rt, int32_t length)
{
    node->resultType = rt;
    node->type = exprVectorType(length);
    return node->type && exprAllocValue(node);
}

// Stores a service result into the node (its length must be the node's).
bool takeVector(ExprNode* node, numstd_vec r, const char* what)
{
    if (r.buf && r.buf == node->value.vec.bytes) {
        // Written in place by the service.
        if (numstd_length(r) == exprVectorLength(node))
            return true;
        exprEvalError(9, what);
        return false;
    }
    if (!node->value.vec.bytes && exprVectorLength(node) > 0) {
        numstd_free_result(r);
        exprEvalError(9, "Unallocated result value");
        return false;
    }
    const int32_t n = exprVectorLength(node);
    if (numstd_length(r) != n || (n > 0 && !r.buf)) {
        numstd_free_result(r);
        exprEvalError(9, what);
        return false;
    }
    if (n > 0)
        std::memcpy(node->value.vec.bytes, r.buf, static_cast<size_t>(n));
    numstd_free_result(r);
    return true;
}

// ---- arithmetic --------------------------------------------------------------------------------

int typeScalarArith(ExprNode* node)
{
    ExprNode*& a = node->left.node;
    ExprNode*& b = node->right.node;
    const int ra = a->resultType;
    const int rb = b->resultType;
    if ((ra == ER_INT || ra == ER_LOGIC) && (rb == ER_INT || rb == ER_LOGIC)) {
        if (ra == ER_LOGIC && !wrap(&a, "integer"))
            return 0;
        if (rb == ER_LOGIC && !wrap(&b, "integer"))
            return 0;
        node->resultType = ER_INT;
        node->type = td_builtin_integer();
        return 1;
    }
    if ((ra == ER_REAL && (rb == ER_REAL || rb == ER_INT)) || (ra == ER_INT && rb == ER_REAL)) {
        node->resultType = ER_REAL;
        node->type = td_builtin_real();
        return 1;
    }
    if ((ra == ER_INT64 && (rb == ER_INT64 || rb == ER_INT)) || (ra == ER_INT && rb == ER_INT64)) {
        node->resultType = ER_INT64;
        node->type =
            (exprIsTimeType(a->type) || exprIsTimeType(b->type)) ? td_builtin_time() : exprInt64Type();
        return 1;
    }
    exprEvalError(23, "in infix numeric expr");
    return 0;
}

int valueScalarArith(ExprNode* node)
{
    const ExprNode* a = node->left.node;
    const ExprNode* b = node->right.node;
    const int op = node->op;
    const int ra = a->resultType;
    const int rb = b->resultType;
    if (ra == ER_INT && rb == ER_INT)
        return intArith<int32_t>(op, a->value.i, b->value.i, &node->value.i);
    if (ra == ER_REAL || rb == ER_REAL) {
        if (op == EOP_MOD || op == EOP_REM) {
            exprEvalError(22, nullptr);
            return 0;
        }
        const double x = ra == ER_REAL ? a->value.r : a->value.i;
        const double y = rb == ER_REAL ? b->value.r : b->value.i;
        switch (op) {
        case EOP_ADD: node->value.r = x + y; return 1;
        case EOP_SUB: node->value.r = x - y; return 1;
        case EOP_MUL: node->value.r = x * y; return 1;
        case EOP_DIV:
            if (y == 0.0) {
                exprEvalError(32, nullptr);
                return 0;
            }
            node->value.r = x / y;
            return 1;
        default: break;
        }
        return 0;
    }
    if (ra == ER_INT64 && rb == ER_INT64)
        return intArith<int64_t>(op, a->value.i64, b->value.i64, &node->value.i64);
    if (ra == ER_INT64 && rb == ER_INT && (op == EOP_MUL || op == EOP_DIV))
        return intArith<int64_t>(op, a->value.i64, b->value.i, &node->value.i64);
    if (ra == ER_INT && rb == ER_INT64 && op == EOP_MUL)
        return intArith<int64_t>(op, a->value.i, b->value.i64, &node->value.i64);
    exprEvalError(33, nullptr);
    return 0;
}

int typeVectorArith(ExprNode* node)
{
    const ExprNode* a = node->left.node;
    const ExprNode* b = node->right.node;
    const int pair = vecPair(a, b);
    if (!pair) {
        exprEvalError(23, "in array numeric expression");
        return 0;
    }
    const int32_t la = exprIsVector(a->resultType) ? exprVectorLength(a) : 0;
    const int32_t lb = exprIsVector(b->resultType) ? exprVectorLength(b) : 0;
    const int op = node->op;
    int32_t n = 0;
    if (pair == 1 || pair == 2) {
        n = op == EOP_MUL                      ? la + lb
            : op == EOP_DIV                    ? la
            : (op == EOP_MOD || op == EOP_REM) ? lb
                                               : (la > lb ? la : lb);
    } else if (pair == 3 || pair == 4) {
        const int32_t ls = pair == 3 ? lb : la;
        const int32_t lu = pair == 3 ? la : lb;
        n = op == EOP_MUL ? la + lb + 1 : (ls > lu + 1 ? ls : lu + 1);
    } else {
        const int32_t lv = la ? la : lb;
        n = op == EOP_MUL ? 2 * lv : lv;
    }
    return setVectorResult(node, (pair == 1 || pair == 5 || pair == 6) ? ER_UVEC : ER_SVEC, n);
}

int vectorArithOn(ExprNode* node, const uint8_t* aBytes, const uint8_t* bBytes)
{
    const ExprNode* a = node->left.node;
    const ExprNode* b = node->right.node;
    const int pair = vecPair(a, b);
    const numstd_vec va{a->type, const_cast<uint8_t*>(aBytes)};
    const numstd_vec vb{b->type, const_cast<uint8_t*>(bBytes)};
    const int32_t ia = a->value.i;
    const int32_t ib = b->value.i;
    numstd_vec r{nullptr, nullptr};
    const int op = node->op;
    auto zeroDivisor = [&]() {
        if (pair == 7)
            return ib == 0;
        const int32_t n = numstd_length(vb);
        for (int32_t i = 0; i < n; ++i)
            if (vb.buf[i] != LC_0 && vb.buf[i] != LC_L)
                return false;
        return true;
    };
    // Results go straight into the node's own buffer where the service offers that.
    const numstd_vec d = vecOf(node);
    switch (op) {
    case EOP_ADD:
    case EOP_SUB: {
        const bool add = op == EOP_ADD;
        switch (pair) {
        case 1: r = add ? numstd_add_uuA(va, vb, d) : numstd_sub_uuA(va, vb, d); break;
        case 2: r = add ? numstd_add_ssA(va, vb, d) : numstd_sub_ssA(va, vb, d); break;
        case 3: r = add ? numstd_add_usA(va, vb, d) : numstd_sub_usA(va, vb, d); break;
        case 4: r = add ? numstd_add_suA(va, vb, d) : numstd_sub_suA(va, vb, d); break;
        case 5: r = add ? numstd_add_uiA(va, ib, d) : numstd_sub_uiA(va, ib, d); break;
        case 6: r = add ? numstd_add_iuA(ia, vb, d) : numstd_sub_iuA(ia, vb, d); break;
        case 7: r = add ? numstd_add_siA(va, ib, d) : numstd_sub_siA(va, ib, d); break;
        case 8: r = add ? numstd_add_isA(ia, vb, d) : numstd_sub_isA(ia, vb, d); break;
        default: break;
        }
        break;
    }
    case EOP_MUL:
        switch (pair) {
        case 1: r = numstd_mul_uuA(va, vb, d); break;
        case 2: r = numstd_mul_ssA(va, vb, d); break;
        case 3: r = numstd_mul_usA(va, vb, d); break;
        case 4: r = numstd_mul_suA(va, vb, d); break;
        case 7: {
            numstd_vec c = numstd_conv_signed_i(ib, numstd_length(va));
            r = numstd_mul_ss(va, c);
            numstd_free_result(c);
            break;
        }
        case 8: {
            numstd_vec c = numstd_conv_signed_i(ia, numstd_length(vb));
            r = numstd_mul_ss(c, vb);
            numstd_free_result(c);
            break;
        }
        default: exprEvalError(23, "multiplying unsigned bit vector by integer"); return 0;
        }
        break;
    case EOP_DIV:
    case EOP_MOD:
    case EOP_REM: {
        if (pair != 1 && pair != 2 && pair != 7 && pair != 8) {
            exprEvalError(23, op == EOP_DIV   ? "division with unsigned bit vector and integer"
                              : op == EOP_MOD ? "modulo with unsigned bit vector and integer"
                                              : "remainder with unsigned bit vector and integer");
            return 0;
        }
        if (zeroDivisor()) {
            exprEvalError(32, nullptr);
            return 0;
        }
        if (op == EOP_DIV)
            r = pair == 1   ? numstd_div_uuuA(va, vb, d)
                : pair == 2 ? numstd_div_sssA(va, vb, d)
                : pair == 7 ? numstd_div_sisA(va, ib, d)
                            : numstd_div_issA(ia, vb, d);
        else if (op == EOP_MOD)
            r = pair == 1   ? numstd_mod_uuuA(va, vb, d)
                : pair == 2 ? numstd_mod_sssA(va, vb, d)
                : pair == 7 ? numstd_mod_sisA(va, ib, d)
                            : numstd_mod_issA(ia, vb, d);
        else
            r = pair == 1   ? numstd_rem_uuuA(va, vb, d)
                : pair == 2 ? numstd_rem_sssA(va, vb, d)
                : pair == 7 ? numstd_rem_sisA(va, ib, d)
                            : numstd_rem_issA(ia, vb, d);
        break;
    }
    default: break;
    }
    return takeVector(node, r, "result size error in evaluating infix array numeric expression");
}

int valueVectorArith(ExprNode* node)
{
    return vectorArithOn(node, node->left.node->value.vec.bytes, node->right.node->value.vec.bytes);
}

// ---- bitwise -----------------------------------------------------------------------------------

int typeBitwise(ExprNode* node)
{
    ExprNode*& a = node->left.node;
    ExprNode*& b = node->right.node;
    if (exprIsVector(a->resultType) && b->resultType == ER_LOGIC) {
        if (b->cls == EN_CONST) {
            if (!exprToIntegerConst(b, a->resultType, a->type))
                return 0;
        } else if (!wrap(&b, "std_logic_vector")) {
            return 0;
        }
    } else if (exprIsVector(b->resultType) && a->resultType == ER_LOGIC) {
        if (a->cls == EN_CONST) {
            if (!exprToIntegerConst(a, b->resultType, b->type))
                return 0;
        } else if (!wrap(&a, "std_logic_vector")) {
            return 0;
        }
    }
    const int ra = a->resultType;
    const int rb = b->resultType;
    if (exprIsVector(ra) && exprIsVector(rb)) {
        const int32_t la = exprVectorLength(a);
        const int32_t lb = exprVectorLength(b);
        return setVectorResult(node, (ra == ER_SVEC || rb == ER_SVEC) ? ER_SVEC : ER_UVEC, la > lb ? la : lb);
    }
    if ((ra == ER_BOOL || ra == ER_LOGIC) && (rb == ER_BOOL || rb == ER_LOGIC)) {
        if (ra == ER_BOOL && !wrap(&a, "std_logic"))
            return 0;
        if (rb == ER_BOOL && !wrap(&b, "std_logic"))
            return 0;
        node->resultType = ER_LOGIC;
        node->type = td_builtin_std_ulogic();
        return 1;
    }
    exprEvalError(25, nullptr);
    return 0;
}

int valueBitwise(ExprNode* node)
{
    const ExprNode* a = node->left.node;
    const ExprNode* b = node->right.node;
    if (node->resultType == ER_LOGIC) {
        node->value.e.code =
            gate(node->op, static_cast<uint8_t>(a->value.e.code), static_cast<uint8_t>(b->value.e.code));
        return 1;
    }
    const int32_t la = exprVectorLength(a);
    const int32_t lb = exprVectorLength(b);
    const int32_t n = la > lb ? la : lb;
    if (n != exprVectorLength(node)) {
        exprEvalError(9, "in eval_expr_infix_bitwise result size");
        return 0;
    }
    if (n == 0)
        return 1;
    const ExprNode* longer = la >= lb ? a : b;
    const ExprNode* shorter = la >= lb ? b : a;
    const int32_t ls = la >= lb ? lb : la;
    const uint8_t pad = (shorter->resultType == ER_SVEC && ls > 0) ? shorter->value.vec.bytes[0] : LC_0;
    exprBitwiseElements(node->op, node->value.vec.bytes, longer->value.vec.bytes, shorter->value.vec.bytes, n,
                        n - ls, pad, la >= lb);
    return 1;
}

// ---- shifts ----------------------------------------------------------------------------------------

int typeShift(ExprNode* node)
{
    ExprNode* a = node->left.node;
    ExprNode* b = node->right.node;
    if (b->cls == EN_CONST && b->resultType != ER_INT) {
        if (!exprToIntegerConst(b, ER_INT, td_builtin_integer())) {
            exprEvalError(24, nullptr);
            return 0;
        }
    }
    if (b->resultType != ER_INT || !exprIsVector(a->resultType)) {
        exprEvalError(24, nullptr);
        return 0;
    }
    node->resultType = a->resultType;
    node->type = a->type;
    return exprAllocValue(node);
}

int valueShift(ExprNode* node)
{
    const ExprNode* a = node->left.node;
    const int32_t n = exprVectorLength(a);
    int op = node->op;
    int64_t k = node->right.node->value.i;
    exprShiftNormalize(&op, &k);
    if (n <= 0)
        return 1;
    const uint8_t* in = a->value.vec.bytes;
    uint8_t* out = node->value.vec.bytes;
    if (!in || !out) {
        exprEvalError(9, "Unallocated result value");
        return 0;
    }
    exprShiftElements(op, out, in, n, k);
    return 1;
}

// ---- relational ---------------------------------------------------------------------------------

enum RelFamily { REL_SCALAR = 1, REL_LOGIC, REL_ENUM, REL_VL_ENUM, REL_VECTOR };

int relFamily(const ExprNode* a, const ExprNode* b)
{
    const int ra = a->resultType;
    const int rb = b->resultType;
    auto num = [](int r) { return r == ER_INT || r == ER_REAL || r == ER_INT64; };
    if (ra == ER_BOOL && (rb == ER_BOOL || rb == ER_INT || exprIsVector(rb))) {
        if (exprIsVector(rb))
            return 0;
        return REL_SCALAR;
    }
    if ((num(ra) || ra == ER_BOOL) && (num(rb) || rb == ER_BOOL) && !(exprIsVector(rb)))
        return REL_SCALAR;
    if (ra == ER_LOGIC && rb == ER_LOGIC)
        return REL_LOGIC;
    if (ra == ER_ENUM && rb == ER_ENUM)
        return REL_ENUM;
    if (ra == ER_VL_ENUM && (rb == ER_VL_ENUM || rb == ER_INT || exprIsVector(rb)))
        return REL_VL_ENUM;
    if (vecPair(a, b))
        return REL_VECTOR;
    return 0;
}

int typeRelational(ExprNode* node)
{
    ExprNode* a = node->left.node;
    ExprNode* b = node->right.node;
    // Constants meeting a std_logic operand become std_logic.
    if (a->resultType == ER_LOGIC && b->cls == EN_CONST && b->resultType != ER_LOGIC &&
        !exprToIntegerConst(b, ER_LOGIC, td_builtin_std_ulogic())) {
        exprEvalError(23, "in relational expression");
        return 0;
    }
    if (b->resultType == ER_LOGIC && a->cls == EN_CONST && a->resultType != ER_LOGIC &&
        !exprToIntegerConst(a, ER_LOGIC, td_builtin_std_ulogic())) {
        exprEvalError(23, "in relational expression");
        return 0;
    }
    if (!relFamily(a, b)) {
        exprEvalError(23, "in relational expr");
        return 0;
    }
    node->resultType = ER_BOOL;
    node->type = td_builtin_boolean();
    return 1;
}

int compareResult(int op, int c, bool eq)
{
    switch (op) {
    case EOP_EQ:
    case EOP_CASE_EQ:
    case EOP_WILD_EQ: return eq ? 1 : 0;
    case EOP_NE:
    case EOP_CASE_NE:
    case EOP_WILD_NE: return eq ? 0 : 1;
    case EOP_GT: return c > 0;
    case EOP_GE: return c >= 0;
    case EOP_LT: return c < 0;
    case EOP_LE: return c <= 0;
    default: break;
    }
    return 0;
}

const uint8_t* enumTableFor(int op)
{
    if (op == EOP_CASE_EQ || op == EOP_CASE_NE)
        return zvxDefaultEnumTable();
    if (op == EOP_WILD_EQ || op == EOP_WILD_NE)
        return wildcardTable();
    return zvxCompareEnumTable();
}

const uint8_t* netTableFor(int op)
{
    if (op == EOP_CASE_EQ || op == EOP_CASE_NE)
        return zvxDefaultNetTable();
    if (op == EOP_WILD_EQ || op == EOP_WILD_NE)
        return wildNet;
    return zvxCompareNetTable();
}

int valueRelational(ExprNode* node)
{
    const ExprNode* a = node->left.node;
    const ExprNode* b = node->right.node;
    const int op = node->op;
    int result = 0;
    switch (relFamily(a, b)) {
    case REL_SCALAR: {
        const int ra = a->resultType;
        const int rb = b->resultType;
        if (ra == ER_REAL || rb == ER_REAL) {
            const double x = ra == ER_REAL    ? a->value.r
                             : ra == ER_INT64 ? static_cast<double>(a->value.i64)
                                              : a->value.i;
            const double y = rb == ER_REAL    ? b->value.r
                             : rb == ER_INT64 ? static_cast<double>(b->value.i64)
                                              : b->value.i;
            const bool eq = (ra == ER_REAL && rb == ER_REAL) ? zvxRealsClose(x, y) : x == y;
            result = compareResult(op, x < y ? -1 : x > y ? 1 : 0, eq);
        } else if (ra == ER_INT64 || rb == ER_INT64) {
            const int64_t x = ra == ER_INT64 ? a->value.i64 : a->value.i;
            const int64_t y = rb == ER_INT64 ? b->value.i64 : b->value.i;
            result = compareResult(op, x < y ? -1 : x > y ? 1 : 0, x == y);
        } else {
            const int32_t x = a->value.i;
            const int32_t y = b->value.i;
            result = compareResult(op, x < y ? -1 : x > y ? 1 : 0, x == y);
        }
        break;
    }
    case REL_LOGIC: {
        const int x = a->value.e.code;
        const int y = b->value.e.code;
        bool eq = x == y;
        if (op == EOP_EQ || op == EOP_NE) {
            const uint8_t* t = zvxCompareEnumTable();
            eq = x >= 0 && x < 9 && y >= 0 && y < 9 ? t[x * 9 + y] != 0 : x == y;
        }
        result = compareResult(op, x < y ? -1 : x > y ? 1 : 0, eq);
        break;
    }
    case REL_ENUM: {
        const int x = a->value.e.code;
        const int y = b->value.e.code;
        result = compareResult(op, x < y ? -1 : x > y ? 1 : 0, x == y);
        break;
    }
    case REL_VL_ENUM: {
        const int32_t size = a->type ? a->type->size : 0;
        int c = 0;
        if (b->resultType == ER_VL_ENUM && a->value.vec.bytes && b->value.vec.bytes && size > 0)
            c = std::memcmp(a->value.vec.bytes, b->value.vec.bytes, static_cast<size_t>(size));
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
        result = compareResult(op, c, c == 0);
        break;
    }
    case REL_VECTOR: {
        const int pair = vecPair(a, b);
        const numstd_vec va = vecOf(a);
        const numstd_vec vb = vecOf(b);
        const int32_t ia = a->value.i;
        const int32_t ib = b->value.i;
        if (op == EOP_EQ || op == EOP_NE || op == EOP_CASE_EQ || op == EOP_CASE_NE || op == EOP_WILD_EQ ||
            op == EOP_WILD_NE) {
            bool eq = false;
            if (pair >= 5) {
                eq = pair == 5   ? numstd_equal_ui(va, ib)
                     : pair == 6 ? numstd_equal_iu(ia, vb)
                     : pair == 7 ? numstd_equal_si(va, ib)
                                 : numstd_equal_is(ia, vb);
            } else {
                eq = zvxValuesEqual(a->type, b->type, a->value.vec.bytes, b->value.vec.bytes,
                                    enumTableFor(op), netTableFor(op)) != 0;
            }
            result = compareResult(op, 0, eq);
        } else {
            auto lt = [&](numstd_vec l, int32_t il, numstd_vec r, int32_t ir, int p) {
                switch (p) {
                case 1: return numstd_less_uu(l, r);
                case 2: return numstd_less_ss(l, r);
                case 3: return numstd_less_us(l, r);
                case 4: return numstd_less_su(l, r);
                case 5: return numstd_less_ui(l, ir);
                case 6: return numstd_less_iu(il, r);
                case 7: return numstd_less_si(l, ir);
                default: return numstd_less_is(il, r);
                }
            };
            static const int swapped[] = {0, 1, 2, 4, 3, 6, 5, 8, 7};
            switch (op) {
            case EOP_LT: result = lt(va, ia, vb, ib, pair); break;
            case EOP_GT: result = lt(vb, ib, va, ia, swapped[pair]); break;
            case EOP_LE: result = !lt(vb, ib, va, ia, swapped[pair]); break;
            case EOP_GE: result = !lt(va, ia, vb, ib, pair); break;
            default: break;
            }
        }
        break;
    }
    default: exprEvalError(23, "in relational expression"); return 0;
    }
    node->value.i = result ? 1 : 0;
    return 1;
}

// ---- logical -------------------------------------------------------------------------------------

int valueLogical(ExprNode* node)
{
    const int x = node->left.node->value.i;
    const int y = node->right.node->value.i;
    if (x < 0 || x > 2 || y < 0 || y > 2)
        return 1;
    node->value.i = node->op == EOP_LAND ? kBoolAnd[x][y] : kBoolOr[x][y];
    return 1;
}

// The unary node becomes its operand (reductions of scalars).
void becomeOperand(ExprNode* node)
{
    ExprNode* operand = node->right.node;
    node->right.node = nullptr;
    exprFree(node->text);
    *node = *operand;
    operand->text = nullptr;
    std::memset(operand, 0, sizeof *operand);
    exprFree(operand);
}

}  // namespace

int exprEvalBinary(ExprNode* node)
{
    ExprNode* a = node->left.node;
    ExprNode* b = node->right.node;
    if (!a || !b || !eval_expr(a) || !eval_expr(b))
        return 0;
    if (isCollect())
        return 1;
    const int op = node->op;
    if (op < EOP_ADD || op > EOP_ROL) {
        exprEvalError(26, "for infix operands");
        return 0;
    }
    if (isStatic()) {
        if (!coerceOperands(node))
            return 0;
        a = node->left.node;
        b = node->right.node;
        int ok = 0;
        if (op <= EOP_REM)
            ok = (exprIsVector(a->resultType) || exprIsVector(b->resultType)) ? typeVectorArith(node)
                                                                              : typeScalarArith(node);
        else if (op <= 19) {
            node->resultType = ER_BOOL;
            node->type = td_builtin_boolean();
            if (op == EOP_LAND)
                node->flags |= (a->flags | b->flags) & EXPR_F_EVENT;
            ok = 1;
        } else if (op <= EOP_XNOR)
            ok = typeBitwise(node);
        else if (op <= EOP_WILD_NE)
            ok = typeRelational(node);
        else
            ok = typeShift(node);
        if (!ok)
            return 0;
        a = node->left.node;
        b = node->right.node;
        if (!(a->cls == EN_CONST && b->cls == EN_CONST))
            return 1;
    }
    if (!exprBinaryValueFn(node)(node))
        return 0;
    if (isStatic()) {
        exprFoldToConst(node);
        return 1;
    }
    node->flags = (node->flags & ~EXPR_F_UNDEFINED) | ((a->flags | b->flags) & EXPR_F_UNDEFINED);
    return 1;
}

void exprBitwiseElements(int op, uint8_t* out, const uint8_t* lp, const uint8_t* sp, int32_t n, int32_t diff,
                         uint8_t pad, bool longerIsLeft)
{
    // One table for the whole vector; the negated gates invert through kNot.
    const uint8_t(*table)[9] = (op == EOP_AND || op == EOP_NAND) ? kAnd
                               : (op == EOP_OR || op == EOP_NOR) ? kOr
                                                                 : kXor;
    const bool invert = op == EOP_NAND || op == EOP_NOR || op == EOP_XNOR;
    auto clamp = [](uint8_t c) { return c > 8 ? LC_X : c; };
    auto one = [&](int32_t i, uint8_t y) {
        const uint8_t x = clamp(lp[i]);
        const uint8_t g = longerIsLeft ? table[x][clamp(y)] : table[clamp(y)][x];
        out[i] = invert ? kNot[g] : g;
    };
    for (int32_t i = 0; i < diff; ++i)
        one(i, pad);
    // Where both operands hold only '0' and '1' (codes 2 and 3: bit 1 set, bit 0 the
    // value) eight elements go at once; the gates are symmetric, so the order does not
    // matter there.
    const uint64_t kBit0 = 0x0101010101010101ull, kCode = 0x0202020202020202ull;
    int32_t i = diff;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, lp + i, 8);
        std::memcpy(&y, sp + (i - diff), 8);
        if (((x & ~kBit0) | (y & ~kBit0)) != kCode || (x & y & kCode) != kCode) {
            for (int32_t j = i; j < i + 8; ++j)
                one(j, sp[j - diff]);
            continue;
        }
        const uint64_t r = exprBinaryGate(op, x, y, kBit0, kCode);
        std::memcpy(out + i, &r, 8);
    }
    for (; i < n; ++i)
        one(i, sp[i - diff]);
}

void exprShiftNormalize(int* op, int64_t* k)
{
    if (*k >= 0)
        return;
    static const int mirror[] = {EOP_SRA, EOP_SRL, EOP_SLA, EOP_SLL, EOP_ROL, EOP_ROR};
    *op = mirror[*op - EOP_SLA];
    *k = *k == std::numeric_limits<int32_t>::min() ? 0 : -*k;
}

void exprShiftElements(int op, uint8_t* out, const uint8_t* in, int32_t n, int64_t k)
{
    const auto kk = static_cast<int32_t>(k < n ? k : n);
    // Separate buffers (the usual case) copy in one go; a shift in place moves the
    // elements in the safe direction.
    const auto from = reinterpret_cast<uintptr_t>(in), to = reinterpret_cast<uintptr_t>(out);
    const bool apart = from + static_cast<uintptr_t>(n) <= to || to + static_cast<uintptr_t>(n) <= from;
    switch (op) {
    case EOP_SLL:
    case EOP_SLA:
        // Both fill with '0'.
        if (apart)
            exprCopyBytes(out, in + kk, static_cast<size_t>(n - kk));
        else if (n > kk)
            std::memmove(out, in + kk, static_cast<size_t>(n - kk));
        exprFillBytes(out + (n - kk), LC_0, static_cast<size_t>(kk));
        break;
    case EOP_SRL:
    case EOP_SRA: {
        const uint8_t fill = op == EOP_SRA ? in[0] : LC_0;
        if (apart)
            exprCopyBytes(out + kk, in, static_cast<size_t>(n - kk));
        else if (n > kk)
            std::memmove(out + kk, in, static_cast<size_t>(n - kk));
        exprFillBytes(out, fill, static_cast<size_t>(kk));
        break;
    }
    case EOP_ROL:
    case EOP_ROR: {
        const auto m = static_cast<int32_t>(k % n);
        const int32_t start = op == EOP_ROL ? m : (n - m) % n;
        if (apart) {
            exprCopyBytes(out, in + start, static_cast<size_t>(n - start));
            exprCopyBytes(out + (n - start), in, static_cast<size_t>(start));
            break;
        }
        std::vector<uint8_t> tmp(in, in + n);
        std::memcpy(out, tmp.data() + start, static_cast<size_t>(n - start));
        std::memcpy(out + (n - start), tmp.data(), static_cast<size_t>(start));
        break;
    }
    default: break;
    }
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
uint64_t exprGateWordByTable(int op, uint64_t x, uint64_t y, int32_t n)
{
    uint8_t a[8], b[8], r[8] = {};
    std::memcpy(a, &x, 8);
    std::memcpy(b, &y, 8);
    exprBitwiseElements(op, r, a, b, n, 0, LC_0, true);
    uint64_t w;
    std::memcpy(&w, r, 8);
    return w;
}
#endif

int exprVectorArithOn(ExprNode* node, const uint8_t* a, const uint8_t* b)
{
    return vectorArithOn(node, a, b);
}

ExprValueFn exprBinaryValueFn(const ExprNode* node)
{
    const int op = node->op;
    if (op <= EOP_REM)
        return exprIsVector(node->resultType) ? valueVectorArith : valueScalarArith;
    if (op <= 19)
        return valueLogical;
    if (op <= EOP_XNOR)
        return valueBitwise;
    if (op <= EOP_WILD_NE)
        return valueRelational;
    return valueShift;
}

int exprEvalUnary(ExprNode* node)
{
    ExprNode* a = node->right.node;
    if (!a || !eval_expr(a))
        return 0;
    if (isCollect())
        return 1;
    const int op = node->op;
    if (isStatic()) {
        if (intConst(a) && (op == EOP_NOT || op == EOP_OR_REDUCE || op == EOP_AND_REDUCE || op == EOP_LNOT)) {
            if (!exprToIntegerConst(a, op == EOP_LNOT ? ER_BOOL : ER_LOGIC,
                                    op == EOP_LNOT ? td_builtin_boolean() : td_builtin_std_ulogic())) {
                exprEvalError(27, "for prefix operator");
                return 0;
            }
        }
        const int rt = a->resultType;
        const bool reduce = op >= EOP_OR_REDUCE && op <= EOP_AND_REDUCE;
        switch (rt) {
        case ER_NONE:
            exprNodeFree(a, 1);
            node->right.node = nullptr;
            node->cls = EN_NONE;
            node->resultType = ER_NONE;
            return 1;
        case ER_BOOL:
            if (reduce) {
                becomeOperand(node);
                return 1;
            }
            if (op == EOP_PLUS) {
                exprEvalError(26, "bitwise or arithmetic operator on boolean type");
                return 0;
            }
            node->resultType = ER_BOOL;
            node->type = a->type;
            break;
        case ER_LOGIC:
            if (reduce) {
                becomeOperand(node);
                return 1;
            }
            if (op == EOP_PLUS) {
                exprEvalError(26, "for single bit operand");
                return 0;
            }
            node->resultType = ER_LOGIC;
            node->type = a->type;
            break;
        case ER_INT:
            node->resultType = (reduce || op == EOP_LNOT) ? (reduce ? ER_LOGIC : ER_BOOL) : ER_INT;
            node->type = reduce ? td_builtin_std_ulogic() : op == EOP_LNOT ? td_builtin_boolean() : a->type;
            break;
        case ER_UVEC:
        case ER_SVEC:
            if (op == EOP_LNOT) {
                exprEvalError(26, "boolean operator on array type");
                return 0;
            }
            if (reduce) {
                node->resultType = ER_LOGIC;
                node->type = td_builtin_std_ulogic();
            } else {
                node->resultType = (op == EOP_NOT) ? rt : ER_SVEC;
                node->type = a->type;
                if (!exprAllocValue(node))
                    return 0;
            }
            break;
        case ER_REAL:
            if (reduce) {
                becomeOperand(node);
                return 1;
            }
            if (op == EOP_NOT || op == EOP_LNOT) {
                exprEvalError(26, "bitwise or boolean operator on real type");
                return 0;
            }
            node->resultType = ER_REAL;
            node->type = a->type;
            break;
        case ER_INT64:
            if (exprIsTimeType(a->type)) {
                if (reduce) {
                    becomeOperand(node);
                    return 1;
                }
                if (op == EOP_NOT || op == EOP_LNOT) {
                    exprEvalError(26, "bitwise or boolean operator on 64-bit integer type");
                    return 0;
                }
                node->resultType = ER_INT64;
                node->type = td_builtin_time();
            } else {
                node->resultType = ER_INT64;
                node->type = exprInt64Type();
            }
            break;
        case ER_RECORD: exprEvalError(27, "record type not supported for prefix operator"); return 0;
        default: exprEvalError(9, "unrecognized type for prefix op"); return 0;
        }
        if (a->cls != EN_CONST)
            return 1;
    }
    // Values.
    switch (a->resultType) {
    case ER_BOOL: node->value.i = a->value.i == 0 ? 1 : a->value.i == 1 ? 0 : 2; break;
    case ER_LOGIC: node->value.e.code = kNot[a->value.e.code > 8 ? LC_X : a->value.e.code]; break;
    case ER_INT: {
        const int32_t v = a->value.i;
        switch (op) {
        case EOP_NOT: node->value.i = static_cast<int32_t>(~static_cast<uint32_t>(v)); break;
        case EOP_OR_REDUCE: node->value.e.code = v != 0 ? LC_1 : LC_0; break;
        case EOP_XOR_REDUCE:
            node->value.e.code = (__builtin_popcount(static_cast<uint32_t>(v)) & 1) ? LC_1 : LC_0;
            break;
        case EOP_AND_REDUCE: node->value.e.code = v == -1 ? LC_1 : LC_0; break;
        case EOP_LNOT: node->value.i = v == 0; break;
        case EOP_NEG: node->value.i = wrap32(-int64_t{v}); break;
        default: node->value.i = v; break;
        }
        break;
    }
    case ER_UVEC:
    case ER_SVEC: {
        const int32_t n = exprVectorLength(a);
        const uint8_t* in = a->value.vec.bytes;
        if (op >= EOP_OR_REDUCE && op <= EOP_AND_REDUCE) {
            // A null vector reduces to the operator's identity.
            uint8_t acc = op == EOP_AND_REDUCE ? LC_1 : LC_0;
            const int g = op == EOP_OR_REDUCE ? EOP_OR : op == EOP_XOR_REDUCE ? EOP_XOR : EOP_AND;
            for (int32_t i = 0; i < n; ++i)
                acc = i == 0 ? in[0] : gate(g, acc, in[i]);
            node->value.e.code = acc;
        } else if (op == EOP_NOT) {
            for (int32_t i = 0; i < n; ++i)
                node->value.vec.bytes[i] = kNot[in[i] > 8 ? LC_X : in[i]];
        } else if (op == EOP_NEG) {
            if (!takeVector(node, numstd_negA(vecOf(a), vecOf(node)), "result size error in negation"))
                return 0;
        } else if (n > 0) {
            std::memcpy(node->value.vec.bytes, in, static_cast<size_t>(n));
        }
        break;
    }
    case ER_REAL: node->value.r = op == EOP_NEG ? -a->value.r : a->value.r; break;
    case ER_INT64: {
        const int64_t v = a->value.i64;
        switch (op) {
        case EOP_NEG: node->value.i64 = wrap64(0 - static_cast<uint64_t>(v)); break;
        case EOP_PLUS: node->value.i64 = v; break;
        // Like the 32-bit rules, over 64 bits.
        case EOP_NOT: node->value.i64 = static_cast<int64_t>(~static_cast<uint64_t>(v)); break;
        case EOP_LNOT: node->value.i64 = v == 0; break;
        case EOP_OR_REDUCE: node->value.i64 = v != 0; break;
        case EOP_XOR_REDUCE: node->value.i64 = __builtin_popcountll(static_cast<uint64_t>(v)) & 1; break;
        case EOP_AND_REDUCE: node->value.i64 = v == -1; break;
        default: break;
        }
        break;
    }
    default: break;
    }
    if (isStatic()) {
        exprFoldToConst(node);
        return 1;
    }
    node->flags = (node->flags & ~EXPR_F_UNDEFINED) | (a->flags & EXPR_F_UNDEFINED);
    return 1;
}

int exprEvalCond(ExprNode* node)
{
    if (!node->cond || !node->left.node || !node->right.node) {
        exprEvalError(9, "corrupted conditional");
        return 0;
    }
    if (isStatic()) {
        if (!eval_expr(node->cond) || !eval_expr(node->left.node) || !eval_expr(node->right.node))
            return 0;
        if (node->cond->resultType != ER_BOOL && !wrap(&node->cond, "boolean"))
            return 0;
        ExprNode*& t = node->left.node;
        ExprNode*& e = node->right.node;
        auto castSide = [&](int from, int to, const char* name) -> bool {
            if (t->resultType == from && e->resultType == to)
                return wrap(&t, name);
            if (e->resultType == from && t->resultType == to)
                return wrap(&e, name);
            return true;
        };
        if (!castSide(ER_BOOL, ER_LOGIC, "std_logic"))
            return 0;
        if (!castSide(ER_LOGIC, ER_INT, "integer"))
            return 0;
        if (!castSide(ER_INT, ER_UVEC, "unsigned"))
            return 0;
        if (t->resultType == ER_UVEC && e->resultType == ER_UVEC && t->type != e->type) {
            if (t->type && td_element_type(t->type) && !td_is_std_ulogic(td_element_type(t->type)) &&
                !wrap(&t, "unsigned"))
                return 0;
            if (e->type && td_element_type(e->type) && !td_is_std_ulogic(td_element_type(e->type)) &&
                !wrap(&e, "unsigned"))
                return 0;
        }
        const bool sameVec =
            exprIsVector(t->resultType) ? exprVectorLength(t) == exprVectorLength(e) : t->type == e->type;
        if (t->resultType != e->resultType || !sameVec) {
            node->resultType = ER_NONE;
            return 1;
        }
        node->resultType = t->resultType;
        node->type = t->type;
        node->flags |= t->flags & ~EXPR_F_UNDEFINED;
        return exprAllocValue(node);
    }
    if (!eval_expr(node->cond))
        return 0;
    if (isCollect())
        return eval_expr(node->left.node) && eval_expr(node->right.node);
    ExprNode* branch = node->cond->value.i ? node->left.node : node->right.node;
    if (!eval_expr(branch))
        return 0;
    if (node->resultType == ER_NONE)
        return 1;
    if (!exprCopyValue(node, branch))
        return 0;
    node->flags = (node->flags & ~EXPR_F_UNDEFINED) | (branch->flags & EXPR_F_UNDEFINED);
    return 1;
}

int exprEvalDelay(ExprNode* node)
{
    ExprEvalState& st = exprState();
    ExprNode* a = node->right.node;
    if (!a) {
        exprEvalError(9, "delay operand");
        return 0;
    }
    if (isCollect()) {
        const auto delay = static_cast<uint64_t>(exprNodeDelay(node));
        st.accDelay += delay;
        const int ok = eval_expr(a);
        st.accDelay -= delay;
        return ok;
    }
    if (!eval_expr(a))
        return 0;
    if (isStatic()) {
        node->resultType = a->resultType;
        node->type = a->type;
        node->flags |= a->flags;
        return exprAllocValue(node);
    }
    if (!exprCopyValue(node, a))
        return 0;
    node->flags = (node->flags & ~EXPR_F_UNDEFINED) | (a->flags & EXPR_F_UNDEFINED);
    return 1;
}
