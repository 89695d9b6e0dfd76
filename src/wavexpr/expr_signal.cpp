// Reading logged values at the scan position: signal references (whole values, elements
// and slices of a symbol's own value, Verilog values as std_logic codes), edge tests,
// and the collecting pass that lists a compiled expression's inputs.
#include <cstring>
#include <string>
#include <vector>

#include "hdlvalue/vreg.h"
#include "types/type_desc.h"
#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_eval_internal.h"
#include "wavexpr/expr_tree.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_values.h"

namespace {

// Logged bytes have no alignment guarantee here, so the wider sizes go through memcpy instead of a
// pointer cast. Each width is read as signed and widened: a single byte 0xFF gives -1. A size
// other than 1, 2, 4 or 8 gives 0 with no report.
int64_t readInt(const void* data, int32_t size)
{
    switch (size) {
    case 1: return *static_cast<const int8_t*>(data);
    case 2: {
        int16_t v;
        std::memcpy(&v, data, 2);
        return v;
    }
    case 4: {
        int32_t v;
        std::memcpy(&v, data, 4);
        return v;
    }
    case 8: {
        int64_t v;
        std::memcpy(&v, data, 8);
        return v;
    }
    default: break;
    }
    return 0;
}

// Enumeration positions are read as unsigned in one and two bytes, unlike readInt: a byte 0xFF is
// position 255 here and -1 there. Swapping the two readers would break enumerations with more than
// 128 values. Sizes other than 1, 2 and 4 give 0.
int32_t readPosition(const void* data, int32_t size)
{
    switch (size) {
    case 1: return *static_cast<const uint8_t*>(data);
    case 2: {
        uint16_t v;
        std::memcpy(&v, data, 2);
        return v;
    }
    case 4: {
        int32_t v;
        std::memcpy(&v, data, 4);
        return v;
    }
    default: break;
    }
    return 0;
}

// Every bit of a Verilog value as std_logic codes, leftmost first; false for other kinds.
bool verilogCodes(const type_desc* type, const void* value, uint32_t width, std::vector<uint8_t>& out)
{
    // The buffer gets its full size before the converters write through out.data(). At least one
    // code is kept, so data() points at real storage even for width 0.
    out.assign(width ? width : 1, LC_0);
    switch (type->kind) {
    case TD_REG:
        // A compact value is not stored as plain words, so it is first unpacked into an a/b pair
        // and handed on as a two-word array. Other values already have the word layout the
        // converter reads and are passed directly.
        if (vl_is_compact(type)) {
            vl_pair p{};
            vl_unpack_compact(value, type, &p);
            const uint32_t pair[2] = {p.a, p.b};
            zvxVregToCodes(pair, width, out.data());
        } else {
            zvxVregToCodes(static_cast<const uint32_t*>(value), width, out.data());
        }
        return true;
    case TD_BIT:
        if (vl_is_compact(type)) {
            vl_pair p{};
            vl_unpack_compact(value, type, &p);
            // A TD_BIT value goes through the words converter, which takes plain value words, so
            // only the a half of the unpacked pair is used.
            const uint32_t word = p.a;
            zvxWordsToCodes(&word, width, out.data());
        } else {
            zvxWordsToCodes(static_cast<const uint32_t*>(value), width, out.data());
        }
        return true;
    case TD_NET: zvxNetBytesToCodes(static_cast<const uint8_t*>(value), width, out.data()); return true;
    default: break;
    }
    return false;
}

// The std_logic codes of a Verilog value into the node (the whole value or the
// reference's selection).
int verilogToLogic(ExprNode* node, ExprSignalRef* ref, const void* value, const type_desc* type)
{
    // The whole value is converted first and the selection is cut out of the codes afterwards. As
    // the codes run leftmost first, the reference's offset counts from the left end of the vector
    // and not from bit 0.
    const uint32_t width = td_bit_width(type);
    std::vector<uint8_t> codes;
    if (!verilogCodes(type, value, width, codes)) {
        exprEvalError(9, "type error converting register or net to std_logic_vector");
        return 0;
    }
    int64_t offset = 0;
    int64_t count = width;
    if (node->op == SEL_SLICE || node->op == SEL_INDEX) {
        offset = ref->offset;
        count = node->op == SEL_INDEX ? 1 : ref->count;
        // The sum is formed in 64 bits, so it can't wrap before the comparison. With width 8,
        // offset 4 and count 4 end at 8 and pass, while offset 5 and count 4 end at 9 and are
        // refused.
        if (offset < 0 || count < 0 || offset + count > int64_t{width}) {
            exprEvalError(9, "range error in slice");
            return 0;
        }
    }
    if (node->resultType == ER_LOGIC) {
        // An empty selection reads no code at all and gives LC_U. This matters because an offset
        // equal to the width passes the range check when count is 0. A longer selection gives its
        // leftmost code.
        node->value.e.code = count > 0 ? codes[static_cast<size_t>(offset)] : LC_U;
        return 1;
    }
    if (!node->value.vec.bytes) {
        exprEvalError(9, "unallocated result value converting vlog to stdlogic");
        return 0;
    }
    // The copy is limited to the size of the node's result type, which is what
    // exprAllocResultBytes uses for the buffer. If the type is smaller than the selection, the
    // leftmost codes are kept; without a type nothing is copied.
    const int32_t room = node->type ? node->type->size : 0;
    if (count > room)
        count = room;
    if (count > 0)
        std::memcpy(node->value.vec.bytes, codes.data() + offset, static_cast<size_t>(count));
    return 1;
}

// A scalar element into the node's value slot.
int storeScalar(ExprNode* node, const type_desc* elem, const uint8_t* data)
{
    // The element's kind decides how the bytes are read, and the node's result type decides which
    // member of the value union receives them. A kind not listed ends in report 9.
    switch (elem->kind) {
    case TD_INTEGER:
    case TD_SCALAR:
    case TD_PHYS:
        if (node->resultType == ER_INT64)
            node->value.i64 = readInt(data, elem->size);
        else
            node->value.i = static_cast<int32_t>(readInt(data, elem->size));
        return 1;
    case TD_ENUM: {
        const int32_t pos = readPosition(data, elem->size);
        // The flag is tested before the result type, so a bit-like enumeration read as logic gives
        // LC_0 for position 0 and LC_1 for any other position, whatever the result type is.
        if (node->flags & EXPR_F_BIT_AS_LOGIC)
            node->value.e.code = pos ? LC_1 : LC_0;
        else if (node->resultType == ER_BOOL)
            node->value.i = pos;
        else
            node->value.e.code = pos;
        return 1;
    }
    case TD_FLOAT:
    case TD_REAL:
    case TD_TIME:
        // A four-byte float is widened to the double slot. Otherwise eight raw bytes go in through
        // i64, which shares its storage with r in the union, so the same copy serves reals and
        // times without converting the bits. TD_TIME takes the eight-byte path regardless of its
        // size.
        if (elem->size == 4 && elem->kind != TD_TIME) {
            float f;
            std::memcpy(&f, data, 4);
            node->value.r = f;
        } else {
            std::memcpy(&node->value.i64, data, 8);
        }
        return 1;
    default: break;
    }
    exprEvalError(9, "unsupported TD element kind in slice or index");
    return 0;
}

// Resolves an index or slice on a composite value in three steps: packed Verilog vectors go to
// verilogToLogic, an index into a record-like type picks a member, and arrays and strings are
// addressed by element size. A scalar result lands in the value slot; anything else is copied into
// the node's result buffer, which must already be allocated.
int copySelection(ExprNode* node, ExprSignalRef* ref, const uint8_t* data, const type_desc* type,
                  int32_t valueSize)
{
    if (VL_IS_PACKED_VREG(type))
        return verilogToLogic(node, ref, data, type);
    if (td_kind_is_record_like(type->kind) && node->op == SEL_INDEX) {
        // Member i of an unpacked record sits at its member-table offset.
        const int32_t i = ref->offset;
        if (i < 0 || static_cast<uint32_t>(i) >= td_member_count(type) || !type->u.members) {
            exprEvalError(9, "range error in slice or index operation");
            return 0;
        }
        const type_desc* mt = type->u.members[i].type;
        const int64_t from = type->u.members[i].offset;
        const int64_t len = mt ? td_value_size(mt) : 0;
        // The member must lie wholly inside the logged value: offset 8 with length 4 needs a
        // valueSize of at least 12. A member without a type is refused as well, since its length
        // is unknown.
        if (!mt || from < 0 || from + len > valueSize) {
            exprEvalError(9, "range error in slice or index operation");
            return 0;
        }
        // Only a plain member with a scalar result type is stored in the slot. Vector, record and
        // Verilog enumeration results own a byte buffer, so storing a scalar there would overwrite
        // the buffer pointer in the union.
        if (!td_is_composite(mt) && node->resultType != ER_UVEC && node->resultType != ER_SVEC &&
            node->resultType != ER_RECORD && node->resultType != ER_VL_ENUM)
            return storeScalar(node, mt, data + from);
        if (!node->value.vec.bytes || !node->type || node->type->size != len) {
            exprEvalError(9, "result does not match slice size");
            return 0;
        }
        std::memcpy(node->value.vec.bytes, data + from, static_cast<size_t>(len));
        return 1;
    }
    if (type->kind != TD_ARRAY && type->kind != TD_VL_SPARSE_ARRAY && type->kind != TD_STRING)
        return 0;
    const type_desc* elem = td_element_type(type);
    // Offsets are in elements and are scaled to bytes, in 64 bits because s is 64-bit; a type
    // without an element descriptor counts as bytes. With 4-byte elements, offset 3 and count 2
    // give from 12 and len 8, so valueSize must be at least 20.
    const int64_t s = elem ? elem->size : 1;
    const int64_t count = node->op == SEL_INDEX ? 1 : ref->count;
    const int64_t from = s * ref->offset;
    const int64_t len = s * count;
    if (ref->offset < 0 || count < 0 || from + len > valueSize) {
        exprEvalError(9, "range error in slice or index operation");
        return 0;
    }
    // A slice of exactly one element takes the same path as an index, unless the result type is a
    // vector; then even a single element has to go into the byte buffer.
    if (count == 1 && elem && !td_is_composite(elem) && node->resultType != ER_UVEC &&
        node->resultType != ER_SVEC)
        return storeScalar(node, elem, data + from);
    if (!node->value.vec.bytes) {
        exprEvalError(9, "unallocated result value in slice/index operation");
        return 0;
    }
    // The size must match exactly, because len bytes are copied next: a smaller result type would
    // be overrun and a larger one would keep stale bytes at its end.
    if (!node->type || node->type->size != len) {
        exprEvalError(9, "result does not match slice size");
        return 0;
    }
    std::memcpy(node->value.vec.bytes, data + from, static_cast<size_t>(len));
    // The bytes are recoded in place after the copy, so the logged value itself stays untouched.
    // Each nonzero byte becomes LC_1 and each zero byte LC_0.
    if (node->flags & EXPR_F_BIT_AS_LOGIC)
        for (int64_t i = 0; i < len; ++i)
            node->value.vec.bytes[i] = node->value.vec.bytes[i] ? LC_1 : LC_0;
    return 1;
}

// The value handle is made at the first use and kept in the reference for later evaluations. A
// link symbol is resolved first, falling back to the symbol itself when that gives nothing. The
// result can be null, and callers test for it.
ZvxValueId* handleOf(ExprSignalRef* ref)
{
    if (ref->valueHandle)
        return ref->valueHandle;
    ZvxObj* sym = ObjResolveLink(ref->symbol);
    if (!sym)
        sym = ref->symbol;
    ref->valueHandle = zvxValueCreate(sym);
    // The handle was created here, so the reference owns it. With the borrowed flag cleared,
    // freeSignalRef destroys it when symbols are freed too.
    ref->flags &= ~ESR_F_HANDLE_BORROWED;
    return ref->valueHandle;
}

// A virtual function or event defined by a compiled expression: evaluated into its handle.
int refreshVirtual(ZvxObj* sym, ZvxValueId* vid)
{
    // Symbols that are not virtual expressions of these two kinds, or that have no expression,
    // need no evaluation and count as success.
    if (!sym || sym->cls != ZVX_CLASS_VIRTUAL_EXPR || (sym->kind != 2002 && sym->kind != 2004))
        return 1;
    auto* expr = static_cast<ZvxExpr*>(static_cast<ZvxVExprObj*>(sym)->expr);
    if (!expr)
        return 1;
    // The evaluator returns 0 on success while the functions here return 1, so the result is
    // inverted.
    return zvxEvalExprRecursive(expr, vid) == 0;
}

}  // namespace

// Reads one reference into its node and returns 1, or 0 on failure. It obtains the handle, brings
// a virtual symbol up to date, then looks at the handle's type and buffer and dispatches on the
// type's kind. Scalars go into the value slot, composites into the node's buffer.
int eval_expr_variable(ExprNode* node)
{
    ExprEvalState& st = exprState();
    ExprSignalRef* ref = node->left.ref;
    if (!ref) {
        exprEvalError(9, "corrupted object value record");
        return 0;
    }
    // The current time comes from the evaluation state, so this kind must be handled before any
    // symbol or handle is needed. Its value is always defined.
    if (ref->kind == ESR_NOW) {
        node->value.i64 = st.time;
        node->flags &= ~EXPR_F_UNDEFINED;
        return 1;
    }
    ZvxValueId* vid = handleOf(ref);
    if (!vid)
        return 0;
    ZvxObj* sym =
        ref->symbol && ref->symbol->cls != ZVX_CLASS_LINK ? ref->symbol : ObjResolveLink(ref->symbol);
    // This has to come before the type and buffer are fetched below, since the evaluation writes
    // its result into this same handle.
    if (!refreshVirtual(sym ? sym : ref->symbol, vid))
        return 0;
    const type_desc* type = vid->valueDesc ? vid->valueDesc->td : nullptr;
    const auto* data = static_cast<const uint8_t*>(vid->buffer);
    if (!type || !data || !node->type) {
        exprEvalError(9, "corrupted object value record");
        return 0;
    }
    // Pending slots mark the node as undefined, but reading goes on, so the value slot is still
    // filled. The flag is recomputed on each evaluation and does not stick from an earlier scan
    // position.
    if (vid->pendingSlots >= 1)
        node->flags |= EXPR_F_UNDEFINED;
    else
        node->flags &= ~EXPR_F_UNDEFINED;
    // One level of reference or subtype is replaced by the type it stands for. The size and the
    // kind used below must come from that type, so this step precedes both.
    if (type->kind == TD_REF || type->kind == TD_WHEN_SUBTYPE || type->kind == TD_IREF) {
        if (type->u.elem)
            type = type->u.elem;
    }
    const int32_t valueSize = type->size;  // the value size of the type
    switch (type->kind) {
    case TD_ENUM: {
        const int32_t pos = readPosition(data, type->size);
        if (node->flags & EXPR_F_BIT_AS_LOGIC)
            node->value.e.code = pos ? LC_1 : LC_0;
        else if (node->resultType == ER_BOOL)
            node->value.i = pos;
        else if (td_is_c_type(type) && td_is_logic_like_enum(type)) {
            // Positions of a C-side logic enumeration are ordered 0, 1, Z, X, unlike the std_logic
            // codes, so they are mapped through a table: position 2 gives LC_Z. Positions outside
            // 0 to 3 give LC_X.
            static const uint8_t kSc[4] = {LC_0, LC_1, LC_Z, LC_X};
            node->value.e.code = pos >= 0 && pos < 4 ? kSc[pos] : LC_X;
        } else
            node->value.e.code = pos;
        return 1;
    }
    case TD_INTEGER:
    case TD_SCALAR:
    case TD_PHYS:
        if (node->resultType == ER_INT64)
            node->value.i64 = readInt(data, type->size);
        else
            node->value.i = static_cast<int32_t>(readInt(data, type->size));
        return 1;
    case TD_FLOAT:
    case TD_TIME:
    case TD_REAL:
        if (type->size == 4 && type->kind != TD_TIME) {
            float f;
            std::memcpy(&f, data, 4);
            node->value.r = f;
        } else {
            std::memcpy(&node->value.i64, data, 8);
        }
        return 1;
    // An event carries no data to copy; it reads as 1 when no slots are pending and as 0
    // otherwise.
    case TD_EVENT: node->value.i = vid->pendingSlots == 0; return 1;
    case TD_REG:
    case TD_NET:
    case TD_BIT: {
        if (sym && (sym->extraFlags & ZVX_XOBJ_WORD_CHILD)) {
            const uint32_t* pair = reinterpret_cast<const uint32_t*>(data);
            // The offset counts from the left end of a 32-bit word: offset 0 is bit 31 and offset
            // 31 is bit 0. The value must hold both words of the pair, hence the minimum of 8
            // bytes.
            const int bit = 31 - ref->offset;
            if (bit < 0 || bit > 31 || valueSize < 8) {
                exprEvalError(9, "range error in slice");
                return 0;
            }
            const bool a = (pair[0] >> bit) & 1;
            const bool b = (pair[1] >> bit) & 1;
            // The two words together encode four states. For a and b, 0/0 gives LC_0, 1/0 gives
            // LC_1, 0/1 gives LC_Z and 1/1 gives LC_X.
            node->value.e.code = !b ? (a ? LC_1 : LC_0) : (a ? LC_X : LC_Z);
            return 1;
        }
        return verilogToLogic(node, ref, data, type);
    }
    case TD_RECORD:
    case TD_ARRAY:
    case TD_VL_ENUM:
    case TD_VL_SPARSE_ARRAY:
    case TD_STRING:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY: {
        // Selections leave before the checks below, because their result type describes the
        // selected part and would not match the size of the whole value.
        if (node->op == SEL_SLICE || node->op == SEL_INDEX)
            return copySelection(node, ref, data, type, valueSize);
        if (!node->value.vec.bytes) {
            exprEvalError(9, "Unallocated result value");
            return 0;
        }
        if (node->type->size != valueSize) {
            exprEvalError(9, "inconsistent TD sizes");
            return 0;
        }
        exprCopyBytes(node->value.vec.bytes, data, static_cast<size_t>(valueSize));
        if (node->flags & EXPR_F_BIT_AS_LOGIC)
            for (int32_t i = 0; i < valueSize; ++i)
                node->value.vec.bytes[i] = node->value.vec.bytes[i] ? LC_1 : LC_0;
        return 1;
    }
    default: break;
    }
    exprEvalError(9, "unrecognized TD kind");
    return 0;
}

// Gives 1 when the wanted edge happened at the current scan time, else 0. It compares the handle's
// buffer with the copy saved at the previous evaluation and then replaces that copy, so
// previousValue must have room for a value of the type before the first call.
int eval_expr_event(ExprNode* node)
{
    ExprEvalState& st = exprState();
    ExprSignalRef* ref = node->left.ref;
    ZvxValueId* vid = ref && ref->symbol ? handleOf(ref) : nullptr;
    const type_desc* type = vid && vid->valueDesc ? vid->valueDesc->td : nullptr;
    if (!ref || !ref->symbol || !ref->previousValue || !vid || !vid->buffer || !type) {
        exprEvalError(9, "eval_expr_event: corrupted signal object");
        return 0;
    }
    ZvxObj* sym = ObjResolveLink(ref->symbol);
    if (!sym)
        sym = ref->symbol;
    const bool virtualExpr = sym->cls == ZVX_CLASS_VIRTUAL_EXPR && (sym->kind == 2002 || sym->kind == 2004);
    // Having seen an event is not enough; it must belong to this scan time. An event recorded at
    // time 100 fires while st.time is 100 and not when the scan stands at 120.
    const bool fired = (ref->flags & ESR_F_EVENT_SEEN) && ref->eventTime == st.time;
    int value = 0;
    if (fired) {
        if (virtualExpr && !refreshVirtual(sym, vid))
            return 0;
        // For a logged signal the event itself answers an any-edge test, so no values are
        // compared. A virtual expression may be re-evaluated to the same value, so there an event
        // counts only if the value really differs.
        if (!virtualExpr && ref->kind == EXPR_EDGE_ANY) {
            value = 1;
        } else if (vid->pendingSlots == 0) {
            ref->flags |= ESR_F_EDGE_DONE;
            if (ref->kind == EXPR_EDGE_ANY)
                value = !zvxValuesEqual(type, type, ref->previousValue, vid->buffer, nullptr, nullptr);
            else
                value = static_cast<uint32_t>(zvxValueEdge(type, ref->previousValue, vid->buffer,
                                                           ref->kind == EXPR_EDGE_FALLING)) != 0;
        } else {
            ref->flags &= ~ESR_F_EDGE_DONE;
        }
    }
    node->value.i = value;
    // exprCollectReference marks event nodes undefined when inputs are gathered; the first
    // completed evaluation lifts that mark.
    node->flags &= ~EXPR_F_UNDEFINED;
    // The event is consumed, so evaluating again at the same time without a new one gives 0. The
    // current value is saved even when nothing fired, and only after the comparison above; saving
    // it earlier would compare the value with itself.
    ref->flags &= ~ESR_F_EVENT_SEEN;
    const int32_t size = td_value_size(type);
    if (size > 0)
        std::memcpy(ref->previousValue, vid->buffer, static_cast<size_t>(size));
    return 1;
}

// Appends one input record for a signal or event node. Nothing is merged: a symbol read by two
// nodes gets two records, since each has its own node and delay.
int exprCollectReference(ExprNode* node)
{
    ExprEvalState& st = exprState();
    ExprSignalRef* ref = node->left.ref;
    if (!ref) {
        exprEvalError(9, "in eval_expr_variable");
        return 0;
    }
    // The current time depends on no symbol, so it adds no input. This test must precede the null
    // check on the symbol.
    if (node->cls == EN_SIGNAL && ref->kind == ESR_NOW)
        return 1;
    if (!ref->symbol) {
        exprEvalError(9, "in eval_expr_variable");
        return 0;
    }
    if (node->cls == EN_SIGNAL && ref->kind == ESR_SYMBOL) {
        const type_desc* t = ObjGetTypeDesc(ref->symbol);
        // A sparse array spanning more than one index whose elements are themselves arrays is
        // refused with report 58, naming the node's text. With equal bounds it holds a single
        // index and passes.
        if (t && t->kind == TD_VL_SPARSE_ARRAY && t->left.i != t->right.i &&
            td_is_array_composite(td_element_type(t))) {
            exprEvalError(58, (std::string("\"") + (node->text ? node->text : "") + "\"").c_str());
            return 0;
        }
    }
    auto* in = static_cast<ExprInput*>(exprAlloc(sizeof(ExprInput)));
    if (!in) {
        exprEvalError(9, "exprAlloc");
        return 0;
    }
    // The record keeps its own reference to the symbol, which whoever frees the inputs has to
    // release. The node pointer is only borrowed, so the tree must outlive the list.
    ObjRetain(ref->symbol);
    in->symbol = ref->symbol;
    in->node = node;
    // The accumulated delay is split into two words: 4294967301 is stored as low 5 and high 1.
    in->delayLow = static_cast<uint32_t>(st.accDelay);
    in->delayHigh = static_cast<int32_t>(st.accDelay >> 32);
    // Appending at the tail keeps the inputs in the order the references are visited; an empty
    // list starts with this record.
    if (st.inTail)
        st.inTail->next = in;
    else
        st.inHead = in;
    st.inTail = in;
    if (node->cls == EN_EVENT)
        node->flags |= EXPR_F_UNDEFINED;
    return 1;
}
