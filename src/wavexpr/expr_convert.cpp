// Type conversions: explicit casts, the hasX attribute, the implicit conversions of the
// static pass and the conversion of constants, all through exprConvert.
#include <cmath>
#include <cstring>
#include <limits>

#include "hdlvalue/numstd/numstd.h"
#include "hdlvalue/numstd/numstd_convert.h"
#include "types/type_desc.h"
#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_eval_internal.h"
#include "wavexpr/expr_tree.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_values.h"

namespace {

// The casts below behave differently in the static pass, where operands are typed but signals may
// have no value yet.
bool isStatic() { return exprState().mode == EXPR_MODE_STATIC; }

// Real to integer without undefined behaviour: NaN gives 0, other values saturate.
template <typename T>
T saturate(double x)
{
    // NaN has to be caught first: both range comparisons below are false for it, so it would reach
    // the cast, where converting NaN is undefined.
    if (std::isnan(x))
        return 0;
    if (x <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    // For int64_t the maximum rounds up to 2^63 as a double, so a value of exactly 2^63, which no
    // longer fits, is caught by this >= as well.
    if (x >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    // In range now, so the cast just drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<T>(x);
}

// Shifts by a half away from zero and then truncates: 2.5 becomes 3.0 and gives 3, -2.5 becomes
// -3.0 and gives -3, 2.4 becomes 2.9 and gives 2. NaN stays NaN and gives 0.
int64_t roundHalfAway(double x) { return saturate<int64_t>(x < 0 ? x - 0.5 : x + 0.5); }

// Only 1 and 0 have a logic code; 2 or -1 gives LC_X.
uint8_t logicOfInt(int64_t v) { return v == 1 ? LC_1 : v == 0 ? LC_0 : LC_X; }

// A negative position from the lookup becomes 0, so callers cannot tell that case from a real
// position 0. The base type is an output the lookup wants and is not used here.
int32_t mapped(type_desc* mappedType, uint64_t v)
{
    type_desc* base = nullptr;
    const int32_t pos = td_mapped_enum_value(mappedType, v, &base);
    return pos < 0 ? 0 : pos;
}

// The view borrows the target's buffer, so a write through it lands in the node. Call it after
// needBuffer has succeeded.
numstd_vec targetVec(ExprNode* t) { return numstd_vec{t->type, t->value.vec.bytes}; }

// Makes sure a vector target has bytes to write to. An empty vector also passes, with no bytes at
// all, so callers test the length before they write.
bool needBuffer(ExprNode* t)
{
    if (!exprAllocValue(t))
        return false;
    // exprAllocValue reports success without allocating when the result type is not a buffered one
    // or the type's size is 0. A target that still claims elements must be stopped here, before a
    // write through NULL.
    if (!t->value.vec.bytes && exprVectorLength(t) > 0) {
        exprEvalError(9, "Unallocated result value");
        return false;
    }
    return true;
}

// An integer as a signed or unsigned vector of the target's length.
bool intToVector(ExprNode* t, int32_t code, int64_t v)
{
    if (!needBuffer(t))
        return false;
    const int32_t n = exprVectorLength(t);
    // An empty vector has nothing to write and counts as converted.
    if (n <= 0)
        return true;
    numstd_vec dst = targetVec(t);
    numstd_from_int64(v, dst, code == ECAST_SIGNED);
    return true;
}

// Asks the reader through the signal's value handle and does not look at the operand's value, so
// only a signal reference can answer. Other operands report 9.
bool hasX(ExprNode* t, const ExprNode* s)
{
    ExprSignalRef* ref = (s->cls == EN_SIGNAL) ? s->left.ref : nullptr;
    if (!ref || !ref->valueHandle) {
        // In the static pass there is no value yet.
        if (isStatic() && ref) {
            t->value.i = 0;
            return true;
        }
        exprEvalError(9, "eval_expr hasx: corrupted signal object");
        return false;
    }
    t->value.i = zvxValueIdHasX(ref->valueHandle) ? 1 : 0;
    return true;
}

// Converts integer and boolean operands, and also serves exprConvert for ECAST_VL_ENUM from every
// other accepted operand kind. The operand node s is used only for its type, when typeArg is NULL.
// A code without a case reports 35.
bool fromInt(ExprNode* t, int32_t code, int64_t v, type_desc* typeArg, const ExprNode* s)
{
    switch (code) {
    case ECAST_INTEGER: t->value.i = static_cast<int32_t>(v); return true;
    case ECAST_REAL: t->value.r = static_cast<double>(v); return true;
    case ECAST_INT64: t->value.i64 = v; return true;
    case ECAST_BOOLEAN: t->value.i = v != 0; return true;
    case ECAST_LOGIC: t->value.e.code = logicOfInt(v); return true;
    case ECAST_ENUM: t->value.e.code = static_cast<int32_t>(v); return true;
    case ECAST_VL_ENUM: {
        type_desc* et = typeArg ? typeArg : s->type;
        if (!et || et->size <= 0) {
            exprEvalError(9, "Unallocated result value");
            return false;
        }
        // The type must be set before exprAllocValue, which sizes the buffer by the node's type
        // and reuses an old buffer only if the type is the same.
        t->resultType = ER_VL_ENUM;
        t->type = et;
        if (!exprAllocValue(t))
            return false;
        const auto u = static_cast<uint64_t>(v);
        // Stores the value with the lowest byte first: 0x0102 in a type of size 4 gives 02 01 00
        // 00. Bytes from the ninth on are 0, because shifting a 64-bit value by 64 or more is
        // undefined.
        for (int32_t i = 0; i < et->size; ++i)
            t->value.vec.bytes[i] = i < 8 ? static_cast<uint8_t>(u >> (8 * i)) : 0;
        return true;
    }
    case ECAST_SIGNED:
    case ECAST_UNSIGNED: return intToVector(t, code, static_cast<int32_t>(v));
    case ECAST_MAPPED_ENUM: t->value.e.code = mapped(typeArg, static_cast<uint64_t>(v)); return true;
    case ECAST_HASX: return true;
    default: break;
    }
    exprEvalError(35, "");
    return false;
}

}  // namespace

// Picks first by the operand's result type, then by the cast code, and writes the member of the
// target's value that fits the code. The caller sets the target's result type and type beforehand;
// only ECAST_VL_ENUM and an operand without a result change them here. The operand must already be
// evaluated and is neither changed nor freed. Pairs without a case leave the inner switch and
// report 9 at the end.
int exprConvert(ExprNode* t, int32_t code, ExprNode* s, type_desc* typeArg)
{
    if (!t || !s)
        return 0;
    switch (s->resultType) {
    case ER_BOOL:
    case ER_INT: return fromInt(t, code, s->value.i, typeArg, s);
    case ER_ENUM:
        // An enum operand passes only if it is a signal of a C type that is logic-like; its code
        // is then read as a logic code by the next case. Other enums report 9.
        if (!(s->cls == EN_SIGNAL && s->type && td_is_c_type(s->type) && td_is_logic_like_enum(s->type))) {
            exprEvalError(9, "unrecognized type for type conversion operand");
            return 0;
        }
        [[fallthrough]];
    case ER_LOGIC: {
        const int32_t c = s->value.e.code;
        // Only LC_1 counts as one for the scalar casts, so LC_H gives 0 there, while the vector
        // casts below read LC_H as 1 and LC_L as 0.
        const int one = c == LC_1;
        switch (code) {
        case ECAST_INTEGER:
        case ECAST_BOOLEAN: t->value.i = one; return 1;
        case ECAST_REAL: t->value.r = one; return 1;
        case ECAST_INT64: t->value.i64 = one; return 1;
        case ECAST_LOGIC: t->value.e.code = c; return 1;
        // With EXPR_F_KEEP_ENUM on the target the logic code itself is the enum value; without it
        // the value is just 0 or 1.
        case ECAST_ENUM: t->value.e.code = (t->flags & EXPR_F_KEEP_ENUM) ? c : one; return 1;
        case ECAST_MAPPED_ENUM:
            t->value.e.code = mapped(typeArg, static_cast<uint64_t>((t->flags & EXPR_F_KEEP_ENUM) ? c : one));
            return 1;
        case ECAST_SIGNED:
        case ECAST_UNSIGNED: {
            if (!needBuffer(t))
                return 0;
            const int32_t n = exprVectorLength(t);
            if (n <= 0)
                return 1;
            const bool zero = c == LC_0 || c == LC_L;
            const bool isOne = c == LC_1 || c == LC_H;
            // A code that is neither 0 nor 1, weak or strong, has no number to extend, so every
            // element becomes LC_X. The length test above keeps memset away from an empty vector's
            // missing buffer.
            if (!zero && !isOne) {
                std::memset(t->value.vec.bytes, LC_X, static_cast<size_t>(n));
                return 1;
            }
            return intToVector(t, code, isOne ? 1 : 0);
        }
        case ECAST_HASX: return hasX(t, s);
        case ECAST_VL_ENUM: return fromInt(t, code, one, typeArg, s);
        default: break;
        }
        break;
    }
    case ER_REAL: {
        const double x = s->value.r;
        switch (code) {
        // Integer and int64 casts treat fractions differently: 2.7 gives 2 here, by truncation,
        // but 3 for ECAST_INT64, which rounds. A value beyond 32 bits, such as 3e9, stops at
        // 2147483647.
        case ECAST_INTEGER:
        case ECAST_ENUM: t->value.i = saturate<int32_t>(x); return 1;
        case ECAST_REAL: t->value.r = x; return 1;
        case ECAST_INT64: t->value.i64 = roundHalfAway(x); return 1;
        // Decided on the truncated integer, so 0.4 is false and 1.2 is true. The logic cast below
        // compares exactly instead and gives LC_X for both.
        case ECAST_BOOLEAN: t->value.i = saturate<int32_t>(x) != 0; return 1;
        case ECAST_LOGIC: t->value.e.code = x == 1.0 ? LC_1 : x == 0.0 ? LC_0 : LC_X; return 1;
        case ECAST_SIGNED:
        case ECAST_UNSIGNED: return intToVector(t, code, saturate<int32_t>(x));
        case ECAST_MAPPED_ENUM:
            t->value.e.code = mapped(typeArg, static_cast<uint64_t>(roundHalfAway(x)));
            return 1;
        case ECAST_HASX: return 1;
        case ECAST_VL_ENUM: return fromInt(t, code, saturate<int32_t>(x), typeArg, s);
        default: break;
        }
        break;
    }
    case ER_INT64: {
        const int64_t v = s->value.i64;
        // Keeps the low 32 bits, going through unsigned types: 4294967301 gives 5. The integer,
        // enum, boolean, logic and vector casts use this part; the real, int64, mapped and VL enum
        // casts take the whole value.
        const auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
        switch (code) {
        case ECAST_INTEGER:
        case ECAST_ENUM: t->value.i = low; return 1;
        case ECAST_REAL: t->value.r = static_cast<double>(v); return 1;
        case ECAST_INT64: t->value.i64 = v; return 1;
        case ECAST_BOOLEAN: t->value.i = low != 0; return 1;
        case ECAST_LOGIC: t->value.e.code = logicOfInt(low); return 1;
        case ECAST_SIGNED:
        case ECAST_UNSIGNED: return intToVector(t, code, low);
        case ECAST_MAPPED_ENUM: t->value.e.code = mapped(typeArg, static_cast<uint64_t>(v)); return 1;
        case ECAST_HASX: return 1;
        case ECAST_VL_ENUM: return fromInt(t, code, v, typeArg, s);
        default: break;
        }
        break;
    }
    case ER_UVEC:
    case ER_SVEC: {
        // The signedness of the operand, not that of the target, selects the functions that read
        // the vector as a number.
        const bool sign = s->resultType == ER_SVEC;
        numstd_vec v{s->type, s->value.vec.bytes};
        const int32_t n = exprVectorLength(s);
        auto int32Value = [&]() { return sign ? numstd_conv_integer(v) : numstd_conv_integer32(v); };
        auto int64Value = [&]() { return sign ? numstd_conv_integer64_s(v) : numstd_conv_integer64_u(v); };
        switch (code) {
        case ECAST_INTEGER:
        case ECAST_ENUM: t->value.i = int32Value(); return 1;
        case ECAST_REAL: t->value.r = static_cast<double>(int64Value()); return 1;
        case ECAST_INT64: t->value.i64 = int64Value(); return 1;
        case ECAST_BOOLEAN: t->value.i = int32Value() != 0; return 1;
        // The last element is the rightmost one; an empty vector has none and gives LC_U.
        case ECAST_LOGIC: t->value.e.code = n > 0 ? s->value.vec.bytes[n - 1] : LC_U; return 1;
        case ECAST_VL_ENUM: {
            // Reads from the left, so the last element ends up in bit 0. Every code but LC_1
            // counts as 0: the elements 1, 0, H, 1 give binary 1001, which is 9. Beyond 64
            // elements the leftmost ones are shifted out.
            uint64_t bits = 0;
            for (int32_t i = 0; i < n; ++i)
                bits = (bits << 1) | (s->value.vec.bytes[i] == LC_1 ? 1 : 0);
            return fromInt(t, code, static_cast<int64_t>(bits), typeArg, s);
        }
        case ECAST_SIGNED:
        case ECAST_UNSIGNED: {
            if (!needBuffer(t))
                return 0;
            const int32_t m = exprVectorLength(t);
            if (m <= 0)
                return 1;
            // Vector to vector copies element codes without reading a number, so X and the weak
            // codes survive. Four elements 1100 cast to two give 11.
            if (n >= m) {
                // Shrinking keeps the leftmost elements.
                std::memcpy(t->value.vec.bytes, s->value.vec.bytes, static_cast<size_t>(m));
            } else {
                // Widening puts the operand at the right end and fills the left: 101 to five
                // elements gives 11101 when signed and 00101 when unsigned. The fill is the first
                // element's code as it stands, so a leading X spreads too. An empty operand fills
                // with LC_0.
                const uint8_t fill = (code == ECAST_SIGNED && n > 0) ? s->value.vec.bytes[0] : LC_0;
                std::memset(t->value.vec.bytes, fill, static_cast<size_t>(m - n));
                if (n > 0)
                    std::memcpy(t->value.vec.bytes + (m - n), s->value.vec.bytes, static_cast<size_t>(n));
            }
            return 1;
        }
        case ECAST_MAPPED_ENUM:
            t->value.e.code = mapped(typeArg, static_cast<uint64_t>(int64Value()));
            return 1;
        case ECAST_HASX: return hasX(t, s);
        default: break;
        }
        break;
    }
    case ER_NONE:
        // An operand without a result turns the target into an empty node and still counts as
        // success, so callers must look at cls before they treat the target as a value.
        t->cls = EN_NONE;
        t->resultType = ER_NONE;
        return 1;
    case ER_RECORD: exprEvalError(34, "type conversion from record type"); return 0;
    default: break;
    }
    exprEvalError(9, "unrecognized type for type conversion operand");
    return 0;
}

// Converts a constant in place to the given result type, which may be any of those listed, not
// only integers. The result is built in a local node first, so a failed conversion leaves the
// constant as it was. Nodes that are not constants give 0.
int exprToIntegerConst(ExprNode* node, int32_t resultType, type_desc* type)
{
    if (!node || node->cls != EN_CONST)
        return 0;
    // Zeroed, because exprAllocValue frees whatever pointer the target holds before it allocates.
    ExprNode target{};
    target.cls = EN_CONST;
    target.resultType = resultType;
    target.flags = node->flags & EXPR_F_KEEP_ENUM;
    int32_t code = 0;
    switch (resultType) {
    case ER_BOOL:
        code = ECAST_BOOLEAN;
        target.type = td_builtin_boolean();
        break;
    case ER_LOGIC:
        code = ECAST_LOGIC;
        target.type = td_builtin_std_ulogic();
        break;
    case ER_INT:
        code = ECAST_INTEGER;
        target.type = td_builtin_integer();
        break;
    case ER_REAL:
        code = ECAST_REAL;
        target.type = td_builtin_real();
        break;
    case ER_INT64:
        code = ECAST_INT64;
        // A time type keeps the built-in time type, so the constant is still recognised as a time;
        // other types get the common 64-bit type.
        target.type = exprIsTimeType(type) ? td_builtin_time() : exprInt64Type();
        break;
    case ER_UVEC:
    case ER_SVEC:
        code = resultType == ER_SVEC ? ECAST_SIGNED : ECAST_UNSIGNED;
        target.type = type;
        break;
    case ER_VL_ENUM:
        code = ECAST_VL_ENUM;
        target.type = type;
        break;
    default: return 0;
    }
    if (!exprConvert(&target, code, node, type)) {
        // The target's buffer may have been allocated before the conversion failed, and nothing
        // else refers to it.
        exprFree(target.value.vec.bytes);
        return 0;
    }
    // The old bytes can go only now, since the conversion read from them. The test is needed
    // because other result types hold plain numbers, not an owned pointer. The node then takes
    // over the target's buffer.
    if (node->resultType == ER_UVEC || node->resultType == ER_SVEC || node->resultType == ER_VL_ENUM ||
        node->resultType == ER_RECORD)
        exprFree(node->value.vec.bytes);
    node->resultType = target.resultType;
    node->type = target.type;
    node->value = target.value;
    return 1;
}

// Handles the cast in all three passes, the operand first. Collecting needs nothing more than that
// visit, the static pass fixes the type and folds constants, and evaluation converts the value
// through exprCastValue.
int exprEvalCast(ExprNode* node)
{
    ExprNode* a = node->right.node;
    if (!a || !eval_expr(a))
        return 0;
    const ExprEvalState& st = exprState();
    if (st.mode == EXPR_MODE_COLLECT)
        return 1;
    a = node->right.node;
    if (isStatic()) {
        // These two casts name no width, so the vector type comes from the operand: one element
        // for boolean and logic, 32 for numbers, the same length for vectors.
        if (node->op == ECAST_SIGNED || node->op == ECAST_UNSIGNED) {
            int32_t width = 0;
            switch (a->resultType) {
            case ER_NONE: return 0;
            case ER_BOOL:
            case ER_LOGIC: width = 1; break;
            case ER_ENUM: width = (a->type && a->type->size == 1) ? 8 : 32; break;
            case ER_INT:
            case ER_REAL:
            case ER_INT64: width = 32; break;
            case ER_UVEC:
            case ER_SVEC:
            case ER_VL_ENUM:
                // Bounds are inclusive, so high 7 and low 0 give 8. A VL enum replaces this by the
                // bit width of its type.
                width = a->type ? static_cast<int32_t>(a->type->high.i - a->type->low.i + 1) : 0;
                if (a->resultType == ER_VL_ENUM && a->type)
                    width = static_cast<int32_t>(td_bit_width(a->type));
                break;
            default: exprEvalError(34, "type conversion from string or record type"); return 0;
            }
            node->resultType = node->op == ECAST_SIGNED ? ER_SVEC : ER_UVEC;
            node->type = exprVectorType(width);
            if (!node->type)
                return 0;
        }
        if (!exprAllocValue(node))
            return 0;
        // An operand that is not constant has no value yet; the node is now typed, and converting
        // is left to the evaluation pass.
        if (a->cls != EN_CONST)
            return 1;
        // A constant has no value handle to ask, so the answer is fixed here. Going on to
        // exprConvert would report 9 for a logic or vector constant.
        if (node->op == ECAST_HASX) {
            node->value.i = 0;
            exprFoldToConst(node);
            return 1;
        }
    }
    if (isStatic()) {
        if (!exprConvert(node, node->op, a, node->left.mapped))
            return 0;
        // Folding frees the operand, so it has to follow the conversion. An EN_NONE node is left
        // alone because folding would turn it into a constant.
        if (node->cls != EN_NONE)
            exprFoldToConst(node);
        return 1;
    }
    return exprCastValue(node);
}

// Converts an operand that has already been evaluated; it does not evaluate the operand itself.
int exprCastValue(ExprNode* node)
{
    ExprNode* a = node->right.node;
    const uint32_t keep = node->flags;
    if (!exprConvert(node, node->op, a, node->left.mapped))
        return 0;
    if (node->cls == EN_NONE)
        return 1;
    // The undefined mark is taken afresh from the operand each time, so a mark from an earlier
    // scan position does not stay. The other flags are kept.
    node->flags = (keep & ~EXPR_F_UNDEFINED) | (a->flags & EXPR_F_UNDEFINED);
    return 1;
}
