// Name resolution and static typing: identifiers, dataset prefixes, root paths and
// selected names become regions or signal references; indices, slices and generate
// elements; edge tests; directives; typing from a type descriptor.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <algorithm>

#include "base/dstr.h"
#include "base/strutil.h"
#include "hdlvalue/numstd/numstd_convert.h"
#include "types/obj_names.h"
#include "types/td_intern.h"
#include "types/td_text.h"
#include "types/type_desc.h"
#include "wavexpr/expr_eval.h"
#include "wavexpr/expr_eval_internal.h"
#include "wavexpr/expr_literal.h"
#include "wavexpr/expr_tree.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_virtual.h"

namespace {

// A null text gives just the pair of quotes, so callers can pass a node's text without testing it
// first.
std::string quoted(const char* text) { return std::string("\"") + (text ? text : "") + "\""; }

// The path is copied into a string of its own, so it no longer depends on the buffer ObjGetPath
// returned. A null symbol and a symbol without a path both give an empty string, which callers
// append to or print as it is.
std::string pathOf(ZvxObj* sym)
{
    if (!sym)
        return "";
    const char* p = ObjGetPath(sym, 0);
    return p ? p : "";
}

void setText(ExprNode* node, const char* text)
{
    // The copy is made before the old text is freed, so the argument may point into the node's
    // current text. A null text is stored as an empty string.
    char* copy = exprStrdup(text ? text : "");
    exprFree(node->text);
    node->text = copy;
}

ZvxFile* fileOf(ZvxObj* sym)
{
    // A null symbol, or one whose reader file is unknown, falls back to the active dataset, so the
    // result is null only when there is no active dataset either.
    ZvxFile* f = sym ? ObjReaderFile(sym) : nullptr;
    return f ? f : zvxGetActiveDataset();
}

// Where names of a dataset resolve from: its current context, or its top region when no
// context was ever set (never the active dataset's, which may be another file).
ZvxObj* contextOfFile(ZvxFile* file)
{
    // With a null file the reader's answer is returned as it stands, null included, because there
    // is no top region to fall back to.
    ZvxObj* ctx = zvxGetCurrentContext(file);
    if (ctx || !file)
        return ctx;
    return static_cast<ZvxObj*>(file->topRegion ? file->topRegion : file->symbolTable);
}

// The interned STD_ULOGIC array over left..right.
type_desc* logicArray(int32_t left, int32_t right)
{
    // The descriptor starts with a length of 1 and td_init_array then gives it the real bounds.
    // Direction follows from the bounds: 7..0 gives -1, 0..7 gives 1, and a single element such as
    // 3..3 counts as ascending. Callers must use the pointer td_intern returns, not the one built
    // here.
    type_desc* td = td_new_std_ulogic_vector(1);
    if (!td)
        return nullptr;
    td_init_array(td, 0, left, right, left <= right ? 1 : -1, td_builtin_std_ulogic());
    return td_intern(td);
}

// Types are compared by address, so the list holds a descriptor once however many nodes use it,
// and it keeps the order in which types were first seen. enumLiteral depends on that order when
// two types share a literal.
void addUnique(std::vector<type_desc*>& list, type_desc* type)
{
    for (type_desc* t : list)
        if (t == type)
            return;
    list.push_back(type);
}

// Makes node an EN_CONST std_logic.
void makeLogicConst(ExprNode* node, uint8_t code)
{
    // The undefined flag is cleared because the node may have carried it before it became a
    // constant, and a constant has a known value from the start.
    node->cls = EN_CONST;
    node->resultType = ER_LOGIC;
    node->type = td_builtin_std_ulogic();
    node->value.e.code = code;
    node->flags &= ~EXPR_F_UNDEFINED;
}

// A literal of an enumeration of the compile's list, then of the Verilog list.
bool enumLiteral(ExprNode* node, const char* name)
{
    // exprTypeResult adds enumerations to this list as it types nodes, so a literal can be matched
    // once its type has been seen. The first type holding the name wins, and case is ignored here,
    // whereas the Verilog list further down needs an exact match.
    for (type_desc* t : exprState().enums) {
        if (!t->u.literals)
            continue;
        // The literal's position in the table is also its code. The test on i keeps a negative low
        // bound from indexing the table: the loop then ends before its first pass.
        for (int32_t i = t->low.i; i <= t->high.i && i >= 0; ++i) {
            const char* lit = t->u.literals[i];
            if (lit && strcasecmp(lit, name) == 0) {
                node->cls = EN_CONST;
                node->resultType = ER_ENUM;
                node->type = t;
                node->value.e.code = i;
                node->flags &= ~EXPR_F_UNDEFINED;
                return true;
            }
        }
    }
    for (type_desc* t : exprVerilogEnums()) {
        const auto* info = static_cast<const td_vl_enum_info*>(t->u.p);
        if (!info || !info->literals)
            continue;
        for (const td_vl_literal* l = info->literals; l->name; ++l) {
            if (std::strcmp(l->name, name) != 0)
                continue;
            node->cls = EN_CONST;
            node->resultType = ER_VL_ENUM;
            node->type = t;
            // The class, result type and descriptor are set first because the buffer is allocated
            // for the node as typed. The literal's value is then copied in with the byte size of
            // the enumeration type.
            if (!exprAllocValue(node))
                return false;
            if (l->value && node->value.vec.bytes && t->size > 0)
                std::memcpy(node->value.vec.bytes, l->value, static_cast<size_t>(t->size));
            node->flags &= ~EXPR_F_UNDEFINED;
            return true;
        }
    }
    return false;
}

// Makes node a region or a signal reference for a found symbol.
int bindSymbol(ZvxObj* sym, ExprNode* node)
{
    // A scope gives a region node, which has no value and can only serve as a prefix or a context;
    // anything else must be able to become a signal reference, and that can fail with a report.
    if (ObjIsScopeOrForGenerate(sym)) {
        exprMakeRegion(sym, node);
        return 1;
    }
    return exprMakeSignalRef(sym, node);
}

// Looks one name up in the region (the whole text must be consumed).
ZvxObj* lookupIn(ZvxObj* context, const char* name)
{
    if (!context || !name || !*name)
        return nullptr;
    // The resolver advances the cursor over what it understood. A symbol found for only part of
    // the text is not accepted; instead the whole text is tried once more as a single component of
    // the region.
    const char* cursor = name;
    ZvxObj* sym = zvxResolvePath(context, &cursor, nullptr, 0, 0);
    if (sym && *cursor == '\0')
        return sym;
    return zvxResolvePathComponent(context, name, 0);
}

// A bound of a slice: a constant integer (vectors converted), else 0 with *ok cleared.
int32_t constInteger(ExprNode* n, bool* ok)
{
    *ok = true;
    // The node must have been evaluated already, since only its stored value is read. Booleans are
    // taken from the integer field, vectors are converted as signed or unsigned according to their
    // result type, and a 64-bit integer keeps its low 32 bits. A vector without a buffer, a real
    // or a record ends with *ok cleared.
    if (n->resultType == ER_INT || n->resultType == ER_BOOL)
        return n->value.i;
    if (exprIsVector(n->resultType) && n->value.vec.bytes) {
        numstd_vec v{n->type, n->value.vec.bytes};
        return n->resultType == ER_SVEC ? numstd_conv_integer(v) : numstd_conv_integer32(v);
    }
    if (n->resultType == ER_INT64)
        return static_cast<int32_t>(n->value.i64);
    *ok = false;
    return 0;
}

std::string rangeText(const type_desc* type, int32_t left, int32_t right, int dir)
{
    dstr d;
    dstrInit(&d);
    // Verilog types and the reg, net and bit kinds are printed in Verilog form with no direction
    // passed, while other types are printed with the direction given by the caller.
    const bool verilog =
        td_is_verilog_type(type) || type->kind == TD_REG || type->kind == TD_NET || type->kind == TD_BIT;
    td_format_range(&d, verilog ? 1 : 0, left, right, verilog ? 0 : dir);
    // The text is copied out before dstrFree releases the buffer it lives in.
    std::string out = dstrValue(&d);
    dstrFree(&d);
    return out;
}

bool isRegLike(const type_desc* t)
{
    return t && (t->kind == TD_REG || t->kind == TD_NET || t->kind == TD_BIT || t->kind == TD_UNSIZED_VECTOR);
}

// Region prefix of an index: a generate element.
int indexRegion(ExprNode* node, ExprNode* prefix)
{
    // Two kinds of prefix arrive here: a region that can itself be indexed, and a region
    // exprEvalSelected found by the start of its name, for which it left the pending fields in the
    // state. Either way the full path of the element is written out as text, looked up again, and
    // the index node becomes whatever that path names.
    ExprEvalState& st = exprState();
    ZvxObj* region = prefix->left.region;
    const int kind = region ? region->kind : 0;
    const bool pending = st.pendingGenerate;
    // Without a pending generate only these region kinds accept an index. Other regions make the
    // function fail without a report of its own.
    if (!pending && kind != 717 && kind != 1003 && kind != 1004 && kind != 1039)
        return 0;
    std::string text;
    if (pending) {
        // The pending state is used up by the first index that follows it, otherwise a later index
        // would pick up a stale name. With the instance u[0] found under /top for the written name
        // u, the text is built as /top, then /top/, then /top/u, and the index 0 completes it to
        // /top/u[0].
        st.pendingGenerate = false;
        text = pathOf(st.pendingInstance ? ObjParent(st.pendingInstance) : region);
        // The root's path is already a slash, so adding another would make a double slash that
        // names nothing.
        if (text != "/")
            text += "/";
        text += st.pendingSuffix && st.pendingSuffix->text ? st.pendingSuffix->text : "";
        exprNodeFree(st.pendingSuffix, 0);
        st.pendingSuffix = nullptr;
        st.pendingInstance = nullptr;
    } else {
        text = pathOf(region);
    }
    ExprList* list = node->right.list;
    if (!list || !list->item)
        return 0;
    if (list->next) {
        exprEvalError(57, nullptr);
        return 0;
    }
    ExprNode* item = list->item;
    if (item->cls == EN_RANGE) {
        exprEvalError(56, nullptr);
        return 0;
    }
    // The index is evaluated before its class is tested because names and constant subexpressions
    // become EN_CONST only through evaluation. A generate element is chosen while resolving names,
    // so a signal cannot serve as the index.
    if (!eval_expr(item))
        return 0;
    if (item->cls != EN_CONST) {
        exprEvalError(38, nullptr);
        return 0;
    }
    bool ok = false;
    const int32_t index = constInteger(item, &ok);
    if (!ok) {
        exprEvalError(39, nullptr);
        return 0;
    }
    char buf[32];
    // One region kind writes its elements with parentheses and the others with brackets; the text
    // must match the stored name for the lookup to find it.
    std::snprintf(buf, sizeof buf, kind == 1039 ? "(%d)" : "[%d]", index);
    text += buf;
    ZvxFile* file = fileOf(st.context);
    const char* cursor = text.c_str();
    ZvxObj* found = zvxLookupDatasetPath(contextOfFile(file), &cursor, nullptr);
    // A path that was only partly consumed names a parent of the wanted element, so it counts as
    // not found.
    if (!found || *cursor)
        return 0;
    // The index list and the prefix are released and their pointers cleared before bindSymbol,
    // which overwrites the same node with a region or a reference.
    exprListFree(node->right.list, 1, 1);
    node->right.list = nullptr;
    exprNodeFree(node->left.node, 1);
    node->left.node = nullptr;
    return bindSymbol(found, node);
}

// A select whose index (or the base of a +: / -: range) is not constant: the prefix becomes
// a sub-range reference whose offset each evaluation computes.
int makeDynSelect(ExprNode* node, ExprNode* prefix, ExprNode* item, bool isRange)
{
    // The function takes ownership of prefix and item. Both are first detached from node, so each
    // failure before they are attached again must free them by hand; once node->left and
    // node->right hold them, a plain return leaves them to whoever frees node.
    ExprSignalRef* ref = prefix->left.ref;
    ZvxObj* sym = ref->symbol;
    type_desc* type = ObjGetTypeDesc(sym);
    // The item's cell is emptied so that freeing the list does not free the item, which lives on
    // as the right operand of the select.
    for (ExprList* l = node->right.list; l; l = l->next)
        if (l->item == item)
            l->item = nullptr;
    exprListFree(node->right.list, 1, 1);
    node->right.list = nullptr;
    node->left.node = nullptr;
    int32_t d = 0;
    if (isRange) {
        ExprNode* width = item->right.node;
        if (!width || width->cls != EN_CONST) {
            exprNodeFree(item, 1);
            exprNodeFree(prefix, 1);
            exprEvalError(18, nullptr);
            return 0;
        }
        // Only the magnitude matters for the type and the element count; the sign is used by
        // exprEvalDynSelect when it orders the bounds. A width of 3 gives d = 3 and a reference of
        // d + 1 = 4 elements, the same rule exprEvalIndex applies to constant bounds.
        d = width->value.i < 0 ? -width->value.i : width->value.i;
    }
    ExprNode* index = isRange ? item->left.node : item;
    ExprNode* cond = nullptr;
    // exprEvalDynSelect reads the index from value.i, so any other result type is wrapped in a
    // conversion to int. For a single index the unconverted operand is also kept in cond, because
    // U and X can be recognised there but no longer in the converted integer.
    if (index->resultType != ER_INT) {
        ExprNode* cast = exprWrapCast(index, "int");
        if (!cast) {
            if (isRange)
                item->left.node = nullptr;
            exprNodeFree(item, 1);
            exprNodeFree(prefix, 1);
            return 0;
        }
        if (isRange) {
            item->left.node = cast;
        } else {
            cond = index;  // shared with the cast, which owns it
            item = cast;
        }
    }
    node->cls = EN_DYN_SELECT;
    node->left.node = prefix;
    node->right.node = item;
    node->cond = cond;
    const bool reg = isRegLike(type);
    // The reference changes from the whole symbol to a part of it. Its count is fixed here, while
    // offset, leftIndex and rightIndex are filled in at each evaluation.
    ref->kind = ESR_SUBRANGE;
    ref->flags |= ESR_F_SUBRANGE | (reg ? uint32_t{ESR_F_VERILOG_REG} : 0u);
    ref->count = d > 0 ? d + 1 : 1;
    type_desc* t = nullptr;
    if (d > 0) {
        // The part has d + 1 elements and must fit in the prefix at some position. On an 8-element
        // vector d = 7 still fits, while d = 8 would need 9 elements and is refused.
        if (td_range_count(type) < int64_t{d} + 1)
            return 0;
        prefix->op = SEL_SLICE;
        const type_desc* elem = type->kind == TD_ARRAY ? type->u.elem : nullptr;
        // The slice type is anchored at the prefix's left bound, since the real position is
        // unknown until evaluation. For 7 downto 0 and d = 3 the bounds become 7 downto 4; for 0
        // to 7 they become 0 to 3. Only length and direction carry over to the value.
        const int32_t l = type->left.i;
        const int32_t r = type->left.i <= type->right.i ? l + d : l - d;
        if (reg) {
            t = logicArray(l, r);
        } else {
            type_desc* made = (elem && td_is_composite(elem) && !td_is_array_composite(elem))
                                  ? td_new_std_ulogic_slice(type, l, r)
                                  : td_new_slice_type(type, l, r, 0);
            t = made ? td_intern(made) : nullptr;
        }
    } else {
        prefix->op = SEL_INDEX;
        t = reg ? td_builtin_std_ulogic() : td_expr_element_type(type);
    }
    if (!t) {
        exprEvalError(9, "dynamic select type");
        return 0;
    }
    // The prefix now stands for the selected part: the buffer of the whole value goes
    // (exprAllocValue makes the part's when the part is a vector too).
    if (exprIsVector(prefix->resultType) || prefix->resultType == ER_VL_ENUM) {
        // The pointer is cleared as well as freed, because the node is retyped and reallocated
        // just below and must not keep an address that is gone.
        exprFree(prefix->value.vec.bytes);
        prefix->value.vec.bytes = nullptr;
    }
    if (!exprTypeResult(prefix, t) || !exprAllocValue(prefix))
        return 0;
    // Typing an array descriptor gives ER_UVEC, so signedness has to be restored afterwards from
    // the symbol's own type. It must happen before the result type is copied to the select node,
    // which would otherwise be unsigned.
    if (reg && d > 0 && td_flag(type, TDF_SIGNED))
        prefix->resultType = ER_SVEC;
    node->resultType = prefix->resultType;
    node->type = prefix->type;
    // Whether bits are converted to logic codes is a property of the symbol read, so the select
    // node takes the flag over from its prefix.
    node->flags |= prefix->flags & EXPR_F_BIT_AS_LOGIC;
    return exprAllocValue(node);
}

}  // namespace

// ---- typing -------------------------------------------------------------------------------------

int exprTypeResult(ExprNode* node, type_desc* type)
{
    // The mapping from a type descriptor to the result type that evaluation works with. The node's
    // type may end up different from the one passed in: bits and small registers become
    // std_ulogic, wider registers become std_ulogic arrays. Code that needs the declared type must
    // ask the symbol again. A null argument fails without a report.
    if (!node || !type)
        return 0;
    node->type = type;
    switch (type->kind) {
    case TD_SCALAR:
    // Integers are held in 32 bits except for C types of 8 bytes, which need the 64-bit field.
    case TD_INTEGER: node->resultType = (td_is_c_type(type) && type->size == 8) ? ER_INT64 : ER_INT; return 1;
    case TD_PHYS:
    case TD_TIME: node->resultType = ER_INT64; return 1;
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY:
    case TD_QUEUE:
    case TD_VINTERFACE:
    case TD_STRING:
    // Array-like types start out unsigned. Callers that know the source is signed change the
    // result to ER_SVEC after this call.
    case TD_UNSIZED_VECTOR: node->resultType = ER_UVEC; return 1;
    case TD_RECORD:
    case TD_REF:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY:
    case TD_IREF: node->resultType = ER_RECORD; return 1;
    case TD_ENUM:
        // The order matters: boolean, std_ulogic and bit are enumerations too, and are picked out
        // before the general case would treat them as ordinary ones and enter them in the literal
        // list.
        if (td_is_boolean(type)) {
            node->resultType = ER_BOOL;
        } else if (td_is_std_ulogic(type)) {
            node->resultType = ER_LOGIC;
        } else if (td_is_c_type(type) && td_is_logic_like_enum(type)) {
            node->resultType = ER_LOGIC;
            node->type = td_builtin_std_ulogic();
        } else if (td_is_bit(type)) {
            node->resultType = ER_LOGIC;
            node->type = td_builtin_std_ulogic();
            // Bit values are presented as std_ulogic, and the flag records that the stored codes
            // must be converted when read. The plan's wholeVector test looks at the same flag to
            // avoid taking such bytes unconverted.
            node->flags |= EXPR_F_BIT_AS_LOGIC;
        } else {
            node->resultType = ER_ENUM;
            // Recording the type here is what lets enumLiteral recognise its literals in names
            // resolved later.
            addUnique(exprState().enums, type);
        }
        return 1;
    case TD_EVENT: node->resultType = ER_BOOL; return 1;
    case TD_FLOAT:
    case TD_REAL: node->resultType = ER_REAL; return 1;
    case TD_ACCESS: node->resultType = ER_ACCESS; return 1;
    case TD_REG:
    case TD_NET:
    case TD_BIT: {
        // A register one bit wide is treated as a scalar, so it can be combined with std_logic
        // operands; wider ones become a vector with the declared bounds, signed or not as flagged.
        const uint32_t width = td_bit_width(type);
        if (width <= 1) {
            node->resultType = ER_LOGIC;
            node->type = td_builtin_std_ulogic();
            return 1;
        }
        node->resultType = td_flag(type, TDF_SIGNED) ? ER_SVEC : ER_UVEC;
        node->type = logicArray(type->left.i, type->right.i);
        return node->type != nullptr;
    }
    case TD_VL_ENUM:
        node->resultType = ER_VL_ENUM;
        addUnique(exprVerilogEnums(), type);
        return 1;
    case TD_INTERFACE:
    // These kinds fail without a report, unlike the unknown kinds below, which are described in
    // error 59.
    case TD_ASSOC: return 0;
    default: break;
    }
    dstr d;
    dstrInit(&d);
    td_describe(type, &d);
    exprEvalError(59, dstrValue(&d));
    dstrFree(&d);
    return 0;
}

int exprMakeSignalRef(ZvxObj* symbol, ExprNode* node)
{
    // Error 29 covers a null symbol, a symbol without a type and file objects. Nothing in the node
    // has been changed at that point. After the reference is attached, a failure leaves it in
    // node->left, so freeing the node is the caller's task.
    type_desc* type = symbol ? ObjGetTypeDesc(symbol) : nullptr;
    if (!symbol || !type || type->kind == TD_FILE) {
        exprEvalError(29, symbol ? quoted(ObjGetName(symbol)).c_str() : "bad arg");
        return 0;
    }
    auto* ref = static_cast<ExprSignalRef*>(exprAlloc(sizeof(ExprSignalRef)));
    if (!ref) {
        exprEvalError(9, "exprMakeSignalRef");
        return 0;
    }
    ref->kind = ESR_SYMBOL;
    ref->symbol = symbol;
    ref->count = 1;
    node->cls = EN_SIGNAL;
    node->left.ref = ref;
    node->right.node = nullptr;
    setText(node, pathOf(symbol).c_str());
    // An array of bits is replaced by a std_ulogic array over the same bounds, so operators see
    // one kind of vector; the flag tells the reader to convert the elements.
    if (type->kind == TD_ARRAY && td_is_bit(type->u.elem)) {
        node->flags |= EXPR_F_BIT_AS_LOGIC;
        type = logicArray(type->left.i, type->right.i);
    }
    if (!exprTypeResult(node, type))
        return 0;
    if (!exprAllocValue(node))
        return 0;
    // No value has been read yet, so the reference counts as undefined until an evaluation sets
    // the flag anew.
    node->flags |= EXPR_F_UNDEFINED;
    return 1;
}

void exprMakeRegion(ZvxObj* symbol, ExprNode* node)
{
    // A region has no type or value buffer; its result type ER_NONE keeps it from being used as an
    // operand, and the path is kept as text for messages.
    node->cls = EN_REGION;
    node->left.region = symbol;
    node->right.node = nullptr;
    node->resultType = ER_NONE;
    setText(node, pathOf(symbol).c_str());
}

// The returned node belongs to the caller. On failure the half-made node is freed here and null is
// returned, after exprMakeSignalRef has reported the reason.
ExprNode* exprSignalNode(ZvxObj* symbol)
{
    ExprNode* node = static_cast<ExprNode*>(exprAlloc(sizeof(ExprNode)));
    if (!node)
        return nullptr;
    node->cls = EN_NAME;
    if (!exprMakeSignalRef(symbol, node)) {
        exprNodeFree(node, 0);
        return nullptr;
    }
    return node;
}

// The check works on bounds only: left and right are compared with the type's own bounds, and
// equal ones are treated as a single index. full may be null; when given, it tells whether the
// selection covers the entire type. Failures are reported here, so callers simply return.
int exprCheckRange(const type_desc* type, int32_t left, int32_t right, int* full)
{
    if (full)
        *full = 0;
    if (!type)
        return 0;
    // The bounds of a dynamic array can change while the design runs, so every index is accepted
    // here and full stays 0.
    if (td_is_dynamic_array(type))
        return 1;
    int32_t tl = type->left.i;
    int32_t tr = type->right.i;
    // For this kind the bounds come from the size instead of the descriptor's left and right, and
    // run from 0 to size - 1.
    if (type->kind == TD_TR_STREAM_ARRAY) {
        tl = 0;
        tr = type->size > 0 ? type->size - 1 : 0;
    }
    const int tdir = tl <= tr ? 1 : -1;
    const int32_t lo = tl < tr ? tl : tr;
    const int32_t hi = tl < tr ? tr : tl;
    const std::string whole = rangeText(type, tl, tr, tdir);
    // Bounds equal to the type's own need no further test. For 7 downto 0 the pair 7, 0 is full,
    // but 0, 7 goes on to the direction test and is reported. Index 3 on a 3 to 3 type also sets
    // full, which is why exprEvalIndex tests for a range as well before it drops the selection.
    if (left == tl && right == tr) {
        if (full && left != right)
            *full = 1;
        if (full && tl == tr)
            *full = 1;
        return 1;
    }
    // Direction is tested before limits, so a slice that is wrong in both ways gets the direction
    // message. On 7 downto 0 the pair 2, 5 gives error 19 and the pair 9, 4 gives error 41.
    if (left != right) {
        const int sdir = left <= right ? 1 : -1;
        if (sdir != tdir) {
            exprEvalErrorf(19, "Slice range %s has different direction than the prefix index range %s",
                           rangeText(type, left, right, sdir).c_str(), whole.c_str());
            return 0;
        }
        if (left < lo || left > hi || right < lo || right > hi) {
            exprEvalErrorf(41, "Slice range %s is outside the prefix index range %s",
                           rangeText(type, left, right, sdir).c_str(), whole.c_str());
            return 0;
        }
        return 1;
    }
    if (left < lo || left > hi) {
        exprEvalErrorf(40, "Index %d is outside the prefix index range %s", left, whole.c_str());
        return 0;
    }
    return 1;
}

// ---- names ---------------------------------------------------------------------------------------

int exprEvalName(ExprNode* node)
{
    // Names are tried in a fixed order: keywords, symbols of the context, single-character logic
    // values, enumeration literals. A signal called x therefore hides the literal x, while a
    // signal called now is hidden by the keyword unless it is written as an escaped name.
    ExprEvalState& st = exprState();
    const char* text = node->text ? node->text : "";
    switch (node->op) {
    case EXPR_NAME_IDENT:
        if (strcasecmp(text, "now") == 0) {
            auto* ref = static_cast<ExprSignalRef*>(exprAlloc(sizeof(ExprSignalRef)));
            if (!ref) {
                exprEvalError(9, "exprMakeSignalRef");
                return 0;
            }
            // The simulation time has a reference but no symbol behind it, so code that needs a
            // symbol must test for this kind or for a null symbol, as exprEvalEdge does.
            ref->kind = ESR_NOW;
            node->cls = EN_SIGNAL;
            node->left.ref = ref;
            node->resultType = ER_INT64;
            node->type = td_builtin_time();
            return 1;
        }
        if (strcasecmp(text, "ascending") == 0 || strcasecmp(text, "descending") == 0) {
            node->cls = EN_CONST;
            node->resultType = ER_INT;
            node->type = td_builtin_integer();
            // The two words become the direction numbers 1 and -1, the same encoding this code
            // uses when it compares range directions.
            node->value.i = strcasecmp(text, "ascending") == 0 ? 1 : -1;
            return 1;
        }
        [[fallthrough]];
    case EXPR_NAME_ESCAPED: {
        // Once a symbol matches, its result is final: if it cannot become a reference, the name is
        // not tried again as a literal.
        if (ZvxObj* sym = lookupIn(st.context, text))
            return bindSymbol(sym, node);
        // The length test is needed besides the search, because strchr also finds the terminating
        // null and would accept an empty name.
        if (std::strlen(text) == 1 && std::strchr("xXzZuUwWhHlL", text[0])) {
            // Lower-case h, l, w and u name the same codes as their capitals.
            makeLogicConst(node, exprCharCode(std::toupper(static_cast<unsigned char>(text[0]))));
            return 1;
        }
        if (enumLiteral(node, text))
            return 1;
        exprEvalError(28, quoted(text).c_str());
        return 0;
    }
    case EXPR_NAME_HANDLE:
        // Handle names need the class-object registry of the transaction side.
        exprEvalError(28, (quoted(text) + " in context " + quoted(pathOf(st.context).c_str())).c_str());
        return 0;
    default: break;
    }
    exprEvalError(9, "unrecognized identifier type");
    return 0;
}

// A dataset prefix only changes where the path after it is resolved. The path is evaluated with
// the context of the named file, and the prefix node then turns into the result, so the parent's
// pointer to it stays valid.
int exprEvalDataset(ExprNode* node)
{
    ExprEvalState& st = exprState();
    ZvxFile* file = zvxFileFindByName(node->text ? node->text : "");
    if (!file) {
        exprEvalError(28, ("dataset name " + quoted(node->text)).c_str());
        return 0;
    }
    ExprNode* path = node->right.node;
    if (!path) {
        exprEvalError(9, "dataset path");
        return 0;
    }
    ZvxObj* saved = st.context;
    st.context = contextOfFile(file);
    const int ok = eval_expr(path);
    // The context is put back before the result is tested, so a path that fails does not leave
    // later names resolving in the other dataset.
    st.context = saved;
    if (!ok)
        return 0;
    // The prefix node takes the resolved path's place.
    ExprNode tmp = *path;
    *path = *node;
    // After the exchange of contents, path holds the old prefix node, whose right operand points
    // at path itself. Without clearing it, the freed node would still refer to itself.
    path->right.node = nullptr;
    *node = tmp;
    exprNodeFree(path, 0);
    return 1;
}

// The name is looked up from the top of the context's file with a leading slash. When that fails,
// it is tried as a direct child of the design unit enclosing the current context.
int exprEvalRootPath(ExprNode* node)
{
    ExprEvalState& st = exprState();
    ExprNode* name = node->left.node;
    const char* text = name && name->text ? name->text : "";
    ZvxFile* file = fileOf(st.context);
    std::string path = std::string("/") + text;
    const char* cursor = path.c_str();
    ZvxObj* found = zvxLookupDatasetPath(contextOfFile(file), &cursor, nullptr);
    // A match that leaves text over is discarded, so that the design unit fallback still gets its
    // chance.
    if (found && *cursor)
        found = nullptr;
    if (!found) {
        if (ZvxObj* du = ObjFindDesignUnitScope(st.context))
            found = ObjFindChild(du, text);
    }
    if (!found) {
        exprEvalError(28, (quoted(text) + " in context " + quoted(pathOf(st.context).c_str())).c_str());
        return 0;
    }
    // The name node is freed only now because text points into it and was needed for the fallback
    // and for the error message.
    exprNodeFree(name, 0);
    node->left.node = nullptr;
    return bindSymbol(found, node);
}

// Only the prefix is evaluated. The suffix must stay an unresolved name, since its text has
// meaning only inside the prefix and would otherwise be looked up in the current context.
int exprEvalSelected(ExprNode* node)
{
    ExprNode* prefix = node->left.node;
    ExprNode* suffix = node->right.node;
    if (!prefix || !eval_expr(prefix))
        return 0;
    if (!suffix || suffix->cls != EN_NAME || !suffix->text) {
        exprEvalError(55, suffix && suffix->text ? suffix->text : "");
        return 0;
    }
    const char* name = suffix->text;
    ZvxObj* found = nullptr;
    if (prefix->cls == EN_REGION) {
        ZvxObj* region = prefix->left.region;
        if (!region) {
            exprEvalError(9, "Bad selected name left arg");
            return 0;
        }
        found = lookupIn(region, name);
        if (!found) {
            // Found by prefix only: an element of an instance array (u finds u[0]); the
            // index that follows names the element.
            const size_t len = std::strlen(name);
            ZvxObj* hit = nullptr;
            // The comparison takes a child whose name begins with the written one and goes on
            // after it, and the first such child ends the search. ZVX_UNEXPANDED is a marker in
            // the sibling chain, not a symbol, and must stop the walk before it is dereferenced.
            for (ZvxObj* c = ObjFirstChild(region); c && c != ZVX_UNEXPANDED && !hit; c = c->next)
                if (c->name && std::strncmp(c->name, name, len) == 0 && c->name[len] != '\0')
                    hit = c;
            if (!hit || (hit->kind != 20 && hit->kind != 56)) {
                exprEvalError(28, (quoted(name) + " in context " + quoted(pathOf(region).c_str())).c_str());
                return 0;
            }
            ExprEvalState& st = exprState();
            // A suffix left from an earlier selection is released before being replaced. Ownership
            // of the current suffix then passes to the state, and the local pointer is cleared so
            // that the cleanup at the end does not free it; indexRegion does so after reading its
            // text.
            exprNodeFree(st.pendingSuffix, 0);
            st.pendingGenerate = true;
            st.pendingInstance = hit;
            st.pendingSuffix = suffix;
            suffix = nullptr;
            found = hit;
        }
    } else if (prefix->cls == EN_SIGNAL) {
        ZvxObj* sym = prefix->left.ref ? prefix->left.ref->symbol : nullptr;
        if (!sym) {
            exprEvalError(9, "Bad selected name left arg");
            return 0;
        }
        const type_desc* type = ObjGetTypeDesc(sym);
        const int k = type ? type->kind : -1;
        const bool fieldType = k == TD_RECORD || k == TD_ACCESS || k == TD_INTERFACE || k == TD_REF ||
                               k == TD_IREF || (k >= TD_TR_ATTR && k <= TD_TR_STREAM);
        // Fields are found among the symbol's children instead of through the path resolver. A
        // leading dot in a child's name is skipped and case is ignored, so .Data matches data.
        if (fieldType) {
            for (ZvxObj* c = ObjFirstChild(sym); c && c != ZVX_UNEXPANDED; c = c->next) {
                const char* cn = c->name ? c->name : "";
                if (*cn == '.')
                    ++cn;
                if (strcasecmp(cn, name) == 0) {
                    found = c;
                    break;
                }
            }
        }
        if (!found) {
            const std::string path = quoted(pathOf(sym).c_str());
            // The report depends on the prefix: an access value gets error 62, a record or
            // non-VHDL type without that field gets 53, and a VHDL type that has no fields gets
            // 64.
            if (k == TD_ACCESS)
                exprEvalError(62, path.c_str());
            else if (k == TD_RECORD || !td_is_vhdl_type(type))
                exprEvalError(53, (quoted(name) + " in signal " + path).c_str());
            else
                exprEvalError(64, path.c_str());
            return 0;
        }
    } else {
        exprEvalError(54, prefix->text ? prefix->text : "");
        return 0;
    }
    // name points into the suffix, so both operands are freed only after the search and its
    // messages. Clearing the operand pointers then leaves node ready for bindSymbol.
    exprNodeFree(prefix, 1);
    exprNodeFree(suffix, 0);
    node->left.node = nullptr;
    node->right.node = nullptr;
    return bindSymbol(found, node);
}

// ---- indices and slices ------------------------------------------------------------------------

int exprEvalIndex(ExprNode* node)
{
    // An index or slice ends in one of five ways: a generate element for a region, a dynamic
    // select when an index is not constant, the plain symbol for a full range, a reference to an
    // element or slice symbol, or a sub-range reference into the symbol's own value. The node is
    // rewritten in place in each case.
    ExprNode* prefix = node->left.node;
    if (!prefix || !eval_expr(prefix))
        return 0;
    if (prefix->cls == EN_REGION)
        return indexRegion(node, prefix);
    if (prefix->cls != EN_SIGNAL || !prefix->left.ref) {
        exprEvalError(42, quoted(prefix->text).c_str());
        return 0;
    }
    ExprSignalRef* pref = prefix->left.ref;
    ZvxObj* sym = pref->symbol;
    type_desc* type = sym ? ObjGetTypeDesc(sym) : nullptr;
    const std::string path = quoted(prefix->text);
    // The declared type is taken from the symbol, because node typing replaces registers and bit
    // arrays by std_ulogic ones. Records are composite too, but they are selected by field name
    // and are refused here.
    if (!type || !(td_is_composite(type) || isRegLike(type)) || td_kind_is_record_like(type->kind)) {
        exprEvalError(42, path.c_str());
        return 0;
    }
    // The items: constant indices or one range.
    int32_t indices[32];
    int count = 0;
    ExprNode* range = nullptr;
    for (ExprList* l = node->right.list; l; l = l->next) {
        ExprNode* item = l->item;
        if (item->cls == EN_RANGE) {
            // A range must be the only item: this test catches a range after an index or another
            // range, and the one below catches an index after a range.
            if (range || count) {
                exprEvalError(17, nullptr);
                return 0;
            }
            range = item;
            continue;
        }
        if (range) {
            exprEvalError(17, nullptr);
            return 0;
        }
        if (!eval_expr(item))
            return 0;
        if (item->cls != EN_CONST) {
            if (count > 0) {
                exprEvalError(38, nullptr);
                return 0;
            }
            return makeDynSelect(node, prefix, item, false);
        }
        bool ok = false;
        const int32_t v = constInteger(item, &ok);
        if (!ok) {
            exprEvalError(39, nullptr);
            return 0;
        }
        // The limit is the size of the local array, and the test comes before the write.
        if (count == 32) {
            exprEvalError(21, nullptr);
            return 0;
        }
        indices[count++] = v;
    }
    int32_t left = 0;
    int32_t right = 0;
    if (range) {
        const bool width = (range->flags & EXPR_F_WIDTH_RANGE) != 0;
        if (!eval_expr(range->left.node) || !eval_expr(range->right.node))
            return 0;
        ExprNode* a = range->left.node;
        ExprNode* b = range->right.node;
        // A width range with a signal as its base can move at run time and becomes a dynamic
        // select. Every other range needs two constant bounds.
        if (a->cls == EN_SIGNAL && width)
            return makeDynSelect(node, prefix, range, true);
        if (a->cls != EN_CONST || b->cls != EN_CONST) {
            exprEvalError(18, nullptr);
            return 0;
        }
        bool oka = false;
        bool okb = false;
        const int32_t va = constInteger(a, &oka);
        const int32_t vb = constInteger(b, &okb);
        if (!oka || !okb) {
            exprEvalError(37, nullptr);
            return 0;
        }
        if (width) {
            // Deliberately w + 1 elements: the bounds are b and b + w.
            const int64_t end = int64_t{va} + vb;
            // The bounds are put in the direction of the type, whatever the sign of the width. On
            // 7 downto 0, base 2 with width 3 gives x = 2 and y = 5, so left = 5 and right = 2; on
            // 0 to 7 the same input gives 2 and 5.
            const int32_t x = va;
            const auto y = static_cast<int32_t>(end);
            const bool ascending = type->left.i <= type->right.i;
            left = ascending ? (x < y ? x : y) : (x > y ? x : y);
            right = ascending ? (x < y ? y : x) : (x > y ? y : x);
        } else {
            left = va;
            right = vb;
            // The written direction needs its own test because exprCheckRange sees only the
            // bounds. On 7 downto 0, writing 5 to 2 has bounds that look descending and would pass
            // there, but its op says ascending and is reported here.
            if (range->op != 0 && td_is_vhdl_type(type) && left != right) {
                const int tdir = type->left.i <= type->right.i ? 1 : -1;
                if (range->op != tdir) {
                    exprEvalErrorf(19,
                                   "Slice range (%d %s %d) has different direction than the prefix index "
                                   "range (%d %s %d)",
                                   left, range->op > 0 ? "to" : "downto", right, type->left.i,
                                   tdir > 0 ? "to" : "downto", type->right.i);
                    return 0;
                }
            }
        }
    } else {
        if (count == 0) {
            exprEvalError(9, "empty index list");
            return 0;
        }
        // With several indices only the first takes part in the range check below; the whole list
        // goes to zvxElementSymbol.
        left = right = indices[0];
    }
    int full = 0;
    if (!exprCheckRange(type, left, right, &full))
        return 0;
    // Registers and virtual functions are not given element or slice symbols here; their parts are
    // read out of the full value. A virtual function whose parent has a composite type does not
    // count as one for this purpose and takes the symbol route.
    const bool verilogReg = isRegLike(type);
    const bool virtualFn = ObjIsVirtualFunction(sym) && !(ObjParent(sym) && ObjGetTypeDesc(ObjParent(sym)) &&
                                                          td_is_composite(ObjGetTypeDesc(ObjParent(sym))));
    if (range && full) {
        // The whole range: the plain symbol.
        exprListFree(node->right.list, 1, 1);
        node->right.list = nullptr;
        node->left.node = nullptr;
        // The prefix's contents move into node and the emptied index node is freed in their place,
        // so the reference and its buffer are kept and the selection costs nothing at evaluation.
        ExprNode tmp = *prefix;
        *prefix = *node;
        *node = tmp;
        exprNodeFree(prefix, 1);
        return 1;
    }
    if (!verilogReg && !virtualFn) {
        ZvxObj* made = range ? zvxVirtualSlice(sym, left, right, 0) : zvxElementSymbol(sym, indices, count);
        if (!made) {
            exprEvalError(9, range ? "zvxMakeSliceSymbol" : "zvxElementSymbol");
            return 0;
        }
        // The list owns the range node, so from here on range may only be tested for null, not
        // dereferenced. The prefix goes after the new symbol has been made from its symbol.
        exprListFree(node->right.list, 1, 1);
        node->right.list = nullptr;
        exprNodeFree(prefix, 1);
        node->left.node = nullptr;
        if (!exprMakeSignalRef(made, node))
            return 0;
        // exprMakeSignalRef sets the kind to ESR_SYMBOL, so the kind of a slice has to be set
        // afterwards. The ownership flag records that the symbol was obtained for this reference.
        node->left.ref->kind = range ? ESR_VIRTUAL : ESR_SYMBOL;
        node->left.ref->flags |= ESR_F_SYMBOL_OWNED;
        return 1;
    }
    if (!range && count > 1) {
        exprEvalError(21, "indexing into a virtual function");
        return 0;
    }
    // A sub-range of the symbol's own value.
    int32_t offset = 0;
    // The offset is relative to the symbol's whole value, and the bounds have already passed
    // exprCheckRange.
    if (!exprIndexToOffset(type, left, right, &offset)) {
        exprEvalError(9, "range error in slice or index operation");
        return 0;
    }
    // The subtraction is done in 64 bits so that bounds far apart do not overflow. Bounds 5 and 2
    // give 4 elements.
    const int64_t n = (left > right ? int64_t{left} - right : int64_t{right} - left) + 1;
    auto* ref = static_cast<ExprSignalRef*>(exprAlloc(sizeof(ExprSignalRef)));
    if (!ref) {
        exprEvalError(9, "exprMakeSignalRef");
        return 0;
    }
    ref->kind = ESR_SUBRANGE;
    ref->symbol = sym;
    ref->offset = offset;
    ref->count = range ? static_cast<int32_t>(n) : 1;
    ref->leftIndex = left;
    ref->rightIndex = right;
    ref->flags = ESR_F_SUBRANGE | (verilogReg ? uint32_t{ESR_F_VERILOG_REG} : 0u);
    // The path shown to the user is built by hand because no symbol exists for the part. A single
    // index appears as (3) for a VHDL type and as [3] for others.
    std::string display = pathOf(sym);
    if (range)
        display += rangeText(type, left, right, left <= right ? 1 : -1);
    else
        display +=
            (td_is_vhdl_type(type) ? "(" : "[") + std::to_string(left) + (td_is_vhdl_type(type) ? ")" : "]");
    ref->displayPath = exprStrdup(display.c_str());
    // The flag must be read before the prefix is freed two steps later.
    const uint32_t inherited = prefix->flags & EXPR_F_BIT_AS_LOGIC;
    exprListFree(node->right.list, 1, 1);
    node->right.list = nullptr;
    exprNodeFree(prefix, 1);
    node->cls = EN_SIGNAL;
    node->left.ref = ref;
    node->op = range ? SEL_SLICE : SEL_INDEX;
    node->flags |= inherited | EXPR_F_UNDEFINED;
    setText(node, display.c_str());
    type_desc* elemType = nullptr;
    if (range) {
        type_desc* t = nullptr;
        const type_desc* elem = type->kind == TD_ARRAY ? type->u.elem : nullptr;
        // Arrays whose elements are arrays keep their element type in the slice; other sources
        // give a std_ulogic slice.
        if (elem && td_is_array_composite(elem))
            t = td_new_slice_type(type, left, right, 0);
        else
            t = td_new_std_ulogic_slice(type, left, right);
        elemType = t ? td_intern(t) : nullptr;
        if (!elemType) {
            exprEvalError(9, "slice type");
            return 0;
        }
        if (!exprTypeResult(node, elemType))
            return 0;
        // As with dynamic selects, typing gives an unsigned vector, and signedness is restored
        // from the declared type.
        if (verilogReg && td_flag(type, TDF_SIGNED))
            node->resultType = ER_SVEC;
    } else {
        elemType = verilogReg ? td_builtin_std_ulogic() : td_expr_element_type(type);
        if (!elemType || !exprTypeResult(node, elemType)) {
            if (!elemType)
                exprEvalError(9, "element type");
            return 0;
        }
    }
    return exprAllocValue(node);
}

// Accepts two integer-like bounds whose left one is constant, or a signal followed by a constant.
// The second form is only a candidate for a moving width range; whether it is allowed is decided
// by exprEvalIndex.
int exprEvalRange(ExprNode* node)
{
    if (!eval_expr(node->left.node) || !eval_expr(node->right.node))
        return 0;
    ExprNode* a = node->left.node;
    ExprNode* b = node->right.node;
    const bool intLike = (a->resultType & 0x8) || a->resultType == ER_INT64;
    if (a->cls == EN_CONST && intLike && ((b->resultType & 0x8) || b->resultType == ER_INT64))
        return 1;
    if (a->cls == EN_SIGNAL && b->cls == EN_CONST)
        return 1;
    exprEvalError(37, nullptr);
    return 0;
}

int exprEvalDynSelect(ExprNode* node)
{
    const int mode = exprState().mode;
    // makeDynSelect has already settled the types and buffers, so there is nothing to do until
    // values are read.
    if (mode == EXPR_MODE_STATIC)
        return 1;
    ExprNode* sel = node->left.node;
    ExprNode* r = node->right.node;
    if (!sel || !r || sel->cls != EN_SIGNAL || !sel->left.ref) {
        exprEvalError(9, "corrupted dynamic select");
        return 0;
    }
    const bool isRange = r->cls == EN_RANGE;
    ExprNode* index = isRange ? r->left.node : r;
    if (!eval_expr(index))
        return 0;
    // While collecting, the index and the selected reference are only visited; no position is
    // computed, since the index holds no usable value yet.
    if (mode == EXPR_MODE_COLLECT)
        return eval_expr(sel);
    // An index holding U or X selects nothing known: every element is X.
    if (const ExprNode* c = node->cond; c && exprIsVector(c->resultType) && c->value.vec.bytes) {
        // cond is the index before its conversion to int, and evaluating the cast has just brought
        // its value up to date. Only U and X are looked for. The result is filled with X without a
        // range check or a read, as the converted number would be meaningless.
        const int32_t n = exprVectorLength(c);
        bool meta = false;
        for (int32_t i = 0; i < n && !meta; ++i)
            meta = c->value.vec.bytes[i] == LC_U || c->value.vec.bytes[i] == LC_X;
        if (meta) {
            if (node->resultType == ER_LOGIC)
                node->value.e.code = LC_X;
            else if (exprIsVector(node->resultType) && node->value.vec.bytes)
                std::memset(node->value.vec.bytes, LC_X, static_cast<size_t>(exprVectorLength(node)));
            node->flags = (node->flags & ~EXPR_F_UNDEFINED) | (c->flags & EXPR_F_UNDEFINED);
            return 1;
        }
    }
    ExprSignalRef* ref = sel->left.ref;
    const type_desc* type = ref->symbol ? ObjGetTypeDesc(ref->symbol) : nullptr;
    if (!type) {
        exprEvalError(9, "corrupted dynamic select");
        return 0;
    }
    int32_t a = index->value.i;
    const int32_t w = isRange && r->right.node ? r->right.node->value.i : 0;
    // The addition is done on unsigned values because signed overflow is undefined in C++.
    auto b = static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(w));
    const bool ascending = type->left.i <= type->right.i;
    // The swap makes b the left bound and a the right one in the type's direction. On 7 downto 0
    // with index 2 and width 3, b is 5 and nothing is swapped: the part is 5 downto 2. On 0 to 7
    // the same values are swapped to 2 to 5. With width -3 and index 5, the first type swaps and
    // the second does not, giving the same two parts.
    if ((ascending && w > 0) || (!ascending && w <= 0))
        std::swap(a, b);
    // The index may change between evaluations, so the limits are checked at each one, and an
    // index outside them fails the evaluation with a report.
    if (!exprCheckRange(type, b, a, nullptr))
        return 0;
    int32_t offset = 0;
    if (!exprIndexToOffset(type, b, a, &offset)) {
        exprEvalError(9, "range error in slice or index operation");
        return 0;
    }
    // The reference is updated before sel is evaluated, because that read takes the elements at
    // this offset.
    ref->offset = offset;
    ref->leftIndex = b;
    ref->rightIndex = a;
    if (!eval_expr(sel))
        return 0;
    if (!exprCopyValue(node, sel))
        return 0;
    // The result is undefined when either the part read or the index that chose it is undefined.
    node->flags = (node->flags & ~EXPR_F_UNDEFINED) | ((sel->flags | index->flags) & EXPR_F_UNDEFINED);
    return 1;
}

// ---- edges and directives -----------------------------------------------------------------------

int exprEvalEdge(ExprNode* node)
{
    // An edge test takes over its operand's reference: the operand is resolved, the reference is
    // moved to this node with the edge as its kind, and the empty operand is freed. It must refer
    // to a whole symbol with a value, so sub-ranges and now are refused.
    ExprNode* operand = node->right.node;
    if (!operand || !eval_expr(operand))
        return 0;
    ExprSignalRef* ref = operand->cls == EN_SIGNAL ? operand->left.ref : nullptr;
    if (!ref || ref->kind == ESR_SUBRANGE || ref->kind == ESR_NOW || !ref->symbol ||
        !ObjGetValueDesc(ref->symbol)) {
        exprEvalError(14, "in event expression");
        return 0;
    }
    type_desc* stype = ObjGetTypeDesc(ref->symbol);
    const int32_t size = stype ? td_value_size(stype) : 0;
    // Rising and falling need a single element. A size above one byte normally means more, except
    // for registers, nets and bits, whose single bit may take several bytes, so their bit width
    // decides instead.
    if (node->op != EXPR_EDGE_ANY && size > 1 &&
        !(stype->kind == TD_REG || stype->kind == TD_BIT || stype->kind == TD_NET ? td_bit_width(stype) <= 1
                                                                                  : false)) {
        exprEvalError(50, "in rising or falling event expression");
        return 0;
    }
    ref->kind = node->op;
    ref->flags |= ESR_F_EDGE_TRACKED;
    // The buffer holds the value to compare with at the next evaluation. At least one byte is
    // allocated, so that null can only mean a failed allocation.
    ref->previousValue = exprAlloc(static_cast<size_t>(size > 0 ? size : 1));
    if (!ref->previousValue) {
        exprEvalError(9, "exprAlloc");
        return 0;
    }
    node->cls = EN_EVENT;
    node->left.ref = ref;
    node->right.node = nullptr;
    node->resultType = ER_BOOL;
    node->type = td_builtin_boolean();
    node->flags |= EXPR_F_EVENT;
    setText(node, operand->text);
    // The reference now belongs to node. Clearing it and the class keeps exprNodeFree from
    // releasing it along with the operand.
    operand->left.ref = nullptr;
    operand->cls = EN_NONE;
    exprNodeFree(operand, 0);
    return 1;
}

// A directive changes the state, evaluates its operand under it, restores the state and then gives
// its place to the operand. Because evaluation is recursive, nested directives each undo only
// their own change.
int exprEvalDirective(ExprNode* node)
{
    ExprEvalState& st = exprState();
    ExprNode* operand = node->right.node;
    if (!operand) {
        exprEvalError(9, "No expression for CONTEXT!");
        return 0;
    }
    // Only the fields a directive can change are saved. Copying the whole state back would also
    // undo what the operand's evaluation added, such as enumeration types entered in the list.
    const ExprEvalState saved = [&] {
        ExprEvalState s;
        s.context = st.context;
        s.concatRange = st.concatRange;
        s.concatAscending = st.concatAscending;
        s.sortWild = st.sortWild;
        s.flatten = st.flatten;
        s.noflatten = st.noflatten;
        s.reverse = st.reverse;
        return s;
    }();
    switch (node->cls) {
    case EN_CONCAT_RANGE: {
        ExprNode* r = node->left.node;
        // Failures inside the switch return before the state is changed, which is why they need no
        // restoring. A new case has to keep to that order.
        if (!r || !eval_expr(r->left.node) || !eval_expr(r->right.node))
            return 0;
        if (r->left.node->cls != EN_CONST || r->right.node->cls != EN_CONST) {
            exprEvalError(18, nullptr);
            return 0;
        }
        if (r->left.node->resultType != ER_INT || r->right.node->resultType != ER_INT) {
            exprEvalError(37, nullptr);
            return 0;
        }
        // The state only borrows this node; it stays owned by the directive and is freed at the
        // end, after the previous value has been put back.
        st.concatRange = r;
        break;
    }
    case EN_CONCAT_ASCENDING: st.concatAscending = 1; break;
    case EN_CONCAT_FLATTEN: st.flatten = 1; break;
    case EN_CONCAT_NOFLATTEN: st.noflatten = 1; break;
    case EN_CONCAT_SORT_WILD: st.sortWild = 1; break;
    case EN_CONCAT_REVERSE: st.reverse = 1; break;
    // This directive marks the operand itself instead of the state, so it has no effect on nodes
    // deeper in the tree.
    case EN_CAST_ENUM: operand->flags |= EXPR_F_KEEP_ENUM; break;
    case EN_CONTEXT: {
        ExprNode* name = node->left.node;
        if (!name || !eval_expr(name))
            return 0;
        if (name->cls != EN_REGION) {
            exprEvalError(47, name->text ? name->text : "");
            return 0;
        }
        st.context = name->left.region;
        break;
    }
    default: break;
    }
    const int ok = eval_expr(operand);
    // Restoring comes before the test of ok, so that a failed operand does not leave its settings
    // or context behind for the next expression.
    st.context = saved.context;
    st.concatRange = saved.concatRange;
    st.concatAscending = saved.concatAscending;
    st.sortWild = saved.sortWild;
    st.flatten = saved.flatten;
    st.noflatten = saved.noflatten;
    st.reverse = saved.reverse;
    if (!ok)
        return 0;
    // The directive gives way to its typed operand.
    ExprNode* name = (node->cls == EN_CONTEXT || node->cls == EN_CONCAT_RANGE) ? node->left.node : nullptr;
    // The left operand was noted first, because the exchange overwrites node. After it, operand
    // holds the directive with its right pointer aimed at itself, so both pointers are cleared,
    // and the context name or range is freed separately.
    ExprNode tmp = *operand;
    *operand = *node;
    operand->right.node = nullptr;
    operand->left.node = nullptr;
    *node = tmp;
    exprNodeFree(operand, 0);
    exprNodeFree(name, 1);
    return 1;
}

namespace {

// The symbols a quoted pattern names under the resolution context, as signal references,
// sorted by leaf name when the sort value asks for it.
bool expandPattern(ExprNode* pattern, std::vector<ExprNode*>& out)
{
    ExprEvalState& st = exprState();
    // The evaluated text is preferred over the source text, and one pair of surrounding quotes is
    // removed: "data*" is searched as data*.
    std::string text = pattern->value.text ? pattern->value.text : (pattern->text ? pattern->text : "");
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    std::vector<ZvxObj*> found;
    if (ZvxIterator* it =
            zvxIteratorCreateByPattern(text.c_str(), st.context, 0xFFE01F00u, 0x1010C0F6u, 15, 0)) {
        while (ZvxObj* sym = zvxIterate(it))
            found.push_back(sym);
        zvxIteratorDestroy(it);
    }
    // A pattern without matches is an error, so a misspelt one does not silently shorten the
    // concatenation.
    if (found.empty()) {
        exprEvalError(28,
                      (quoted(text.c_str()) + " in context " + quoted(pathOf(st.context).c_str())).c_str());
        return false;
    }
    // Only 1 and -1 ask for sorting, ascending and descending; any other value keeps the order of
    // the iterator. The sort is stable, so symbols with equal leaf names also keep that order.
    if (found.size() > 1 && (st.sortWild == 1 || st.sortWild == -1)) {
        const int dir = st.sortWild;
        std::stable_sort(found.begin(), found.end(), [dir](ZvxObj* x, ZvxObj* y) {
            const int c = hdl_name_compare(ObjGetLeafName(x), ObjGetLeafName(y));
            return dir > 0 ? c < 0 : c > 0;
        });
    }
    // If a symbol cannot be referenced, the nodes made so far remain in out, and exprEvalConcat
    // frees them.
    for (ZvxObj* sym : found) {
        ExprNode* n = exprSignalNode(sym);
        if (!n)
            return false;
        out.push_back(n);
    }
    return true;
}

// Step 1: patterns, nested concatenations and repetitions expanded in place; every other
// item typed. Takes the cells (freed here) and their items.
bool expandItems(ExprList* list, std::vector<ExprNode*>& out)
{
    // After a failure the loop goes on, but only to free the remaining items, since this function
    // owns the entire list. Items already moved to out belong to the caller.
    bool ok = true;
    for (ExprList* l = list; l; l = l->next) {
        ExprNode* item = l->item;
        l->item = nullptr;
        if (!item)
            continue;
        if (!ok) {
            exprNodeFree(item, 1);
            continue;
        }
        switch (item->cls) {
        case EN_PATTERN:
            ok = expandPattern(item, out);
            exprNodeFree(item, 1);
            break;
        case EN_CONCAT: {
            // The inner list is detached before its node is freed, then expanded into the same
            // output, so {a, {b, c}} becomes a, b, c.
            ExprList* inner = item->right.list;
            item->right.list = nullptr;
            exprNodeFree(item, 1);
            ok = expandItems(inner, out);
            break;
        }
        case EN_REPEAT: {
            ExprNode* expr = item->right.node;
            item->right.node = nullptr;
            const int32_t count = item->op;
            exprNodeFree(item, 1);
            ExprList* copies = nullptr;
            // The original serves as the first occurrence, so a count of 3 needs two copies. They
            // are made before expandItems evaluates anything, because evaluation rewrites nodes in
            // place.
            for (int32_t c = 1; c < count && ok; ++c) {
                ExprNode* copy = exprNodeCopy(expr);
                ok = copy && (copies = exprListAppend(copies, copy)) != nullptr;
                if (!copy)
                    exprEvalError(9, "exprNodeCopy");
            }
            ExprList* first = exprListAppend(nullptr, expr);
            if (first)
                first->next = copies;
            ok = ok && first && expandItems(first, out);
            if (!ok && !first)
                exprListFree(copies, 1, 1);
            break;
        }
        case EN_REPEAT_LIST: {
            ExprList* items = item->right.list;
            item->right.list = nullptr;
            const int32_t count = item->op;
            exprNodeFree(item, 1);
            ExprList* all = nullptr;
            for (int32_t c = 0; c < count && ok; ++c)
                for (ExprList* i = items; i && ok; i = i->next) {
                    // The first round passes on the items themselves and later rounds copy them,
                    // so a count of 2 over a, b gives a, b, a, b. The cells must keep their
                    // pointers until all rounds are done, since they are the source of the copies.
                    ExprNode* n = c == 0 ? i->item : exprNodeCopy(i->item);
                    ok = n && (all = exprListAppend(all, n)) != nullptr;
                }
            // The first round took the items themselves.
            for (ExprList* i = items; i; i = i->next)
                i->item = nullptr;
            exprListFree(items, 0, 0);
            ok = ok && expandItems(all, out);
            break;
        }
        default:
            ok = eval_expr(item);
            // A concatenation is built from symbols, so a reference without one cannot be an item
            // even though it evaluated well.
            if (ok && item->cls == EN_SIGNAL && (!item->left.ref || !item->left.ref->symbol))
                ok = false;
            if (ok)
                out.push_back(item);
            else
                exprNodeFree(item, 1);
            break;
        }
    }
    // Only the cells are left to free here; each item was detached at the start of its turn.
    while (list) {
        ExprList* next = list->next;
        exprFree(list);
        list = next;
    }
    return ok;
}

// Step 2: vector references replaced by their element symbols, last element first.
bool reverseItems(std::vector<ExprNode*>& items)
{
    // Reversal works inside each vector; the items keep their own order. For a scalar a and a
    // vector with the children v0, v1, v2 the result is a, v2, v1, v0. Items that are not vector
    // references pass through unchanged.
    std::vector<ExprNode*> out;
    bool ok = true;
    for (ExprNode* item : items) {
        ExprSignalRef* ref = item->cls == EN_SIGNAL ? item->left.ref : nullptr;
        if (!ok || !ref || !ref->symbol || !exprIsVector(item->resultType)) {
            out.push_back(item);
            continue;
        }
        std::vector<ZvxObj*> elems;
        for (ZvxObj* c = ObjFirstChild(ref->symbol); c && c != ZVX_UNEXPANDED; c = c->next)
            elems.push_back(c);
        int32_t from = 0;
        auto to = static_cast<int32_t>(elems.size());
        // For a slice only its own elements are taken. With offset 2 and count 3 the loop visits
        // the children 4, 3 and 2. When the children do not cover the slice, the reference is kept
        // whole.
        if (item->op == SEL_SLICE) {
            from = ref->offset;
            to = ref->offset + ref->count;
            if (from < 0 || to > static_cast<int32_t>(elems.size())) {
                out.push_back(item);
                continue;
            }
        }
        if (elems.empty()) {
            out.push_back(item);
            continue;
        }
        for (int32_t i = to - 1; i >= from && ok; --i) {
            ExprNode* n = exprSignalNode(elems[static_cast<size_t>(i)]);
            if (n)
                out.push_back(n);
            else
                ok = false;
        }
        exprNodeFree(item, 1);
    }
    // The lists are exchanged even after a failure. Replaced items have been freed and all others
    // are in out, so the caller can free each surviving node exactly once.
    items.swap(out);
    return ok;
}

// An empty vector gives null just as a failed allocation does, and exprEvalConcat treats both as a
// failure.
ExprList* toList(const std::vector<ExprNode*>& items)
{
    ExprList* list = nullptr;
    for (ExprNode* n : items) {
        ExprList* grown = exprListAppend(list, n);
        if (!grown)
            return nullptr;
        list = grown;
    }
    return list;
}

}  // namespace

// Evaluates the items in order and copies their bytes into the result buffer. It serves both the
// folding of constant concatenations and the evaluation pass, so the node must already have its
// type and buffer.
int exprConcatFill(ExprNode* node)
{
    if (!node->type || !node->value.vec.bytes) {
        exprEvalError(9, "Corrupted concat result structure");
        return 0;
    }
    const type_desc* t = node->type;
    const bool arrayLike = t->kind == TD_ARRAY || t->kind == TD_VL_SPARSE_ARRAY || t->kind == TD_STRING;
    const type_desc* elem = arrayLike ? td_element_type(t) : nullptr;
    const int64_t elemSize = elem && elem->size > 0 ? elem->size : 1;
    const int64_t room = t->size;
    uint32_t undefined = 0;
    // p counts elements or members, not bytes. With 4-byte elements, a vector of 3 elements
    // followed by a scalar puts the scalar at p = 3, byte 12. Record members have no common size,
    // so their offset is looked up instead.
    int32_t p = 0;
    for (ExprList* l = node->right.list; l; l = l->next) {
        ExprNode* item = l->item;
        if (!item || !eval_expr(item))
            return 0;
        // While collecting, evaluating the items is all that is needed; there are no values to
        // copy yet.
        if (exprState().mode == EXPR_MODE_COLLECT)
            continue;
        if (!item->type) {
            exprEvalError(9, "Missing type desc in concatenation item");
            return 0;
        }
        undefined |= item->flags & EXPR_F_UNDEFINED;
        const int64_t at = arrayLike ? p * elemSize : td_member_offset(t, p);
        const uint8_t* from = nullptr;
        int64_t size = 0;
        int32_t advance = 1;
        // Scalars are first placed in this buffer, which is large enough for the widest of them,
        // so that one copy further down serves all result types.
        uint8_t scalar[8] = {};
        switch (item->resultType) {
        case ER_BOOL:
            scalar[0] = static_cast<uint8_t>(item->value.i);
            from = scalar;
            size = 1;
            break;
        case ER_LOGIC:
        case ER_ENUM: {
            // Codes take the width of their type: 1, 2 or 4 bytes.
            const int32_t code = item->value.e.code;
            size = item->type->size == 4 ? 4 : item->type->size == 2 ? 2 : 1;
            std::memcpy(scalar, &code, static_cast<size_t>(size));
            from = scalar;
            break;
        }
        case ER_INT:
            std::memcpy(scalar, &item->value.i, 4);
            from = scalar;
            size = 4;
            break;
        case ER_REAL:
        case ER_INT64:
            // Reals and 64-bit integers both fill eight bytes of the value, so they are copied
            // alike, without conversion.
            std::memcpy(scalar, &item->value.i64, 8);
            from = scalar;
            size = 8;
            break;
        case ER_VL_ENUM:
        case ER_UVEC:
        case ER_SVEC:
        case ER_RECORD:
            if (!item->value.vec.bytes) {
                exprEvalError(9, "Unallocated result value");
                return 0;
            }
            from = item->value.vec.bytes;
            size = item->type->size;
            // A vector normally fills as many places as it has elements, but with the noflatten
            // flag it is one element of the result. A record fills one place unless flattening
            // spreads its members over the result.
            if (exprIsVector(item->resultType))
                advance = (node->flags & EXPR_F_NOFLATTEN) ? 1 : exprVectorLength(item);
            else if (item->resultType == ER_RECORD && (node->flags & EXPR_F_FLATTEN))
                advance = static_cast<int32_t>(td_member_count(item->type));
            break;
        case ER_STRING:
            from = reinterpret_cast<const uint8_t*>(item->value.text);
            size = item->type->size;
            break;
        default: advance = 0; break;
        }
        if (!from) {
            p += advance;
            continue;
        }
        // The test comes before the copy and also catches a negative member offset, so nothing is
        // written outside the buffer even when the items and the result type disagree.
        if (at < 0 || at + size > room) {
            exprEvalError(9, "Result size overflow in concatenation");
            return 0;
        }
        if (size > 0)
            std::memcpy(node->value.vec.bytes + at, from, static_cast<size_t>(size));
        p += advance;
    }
    // A single undefined item makes the whole result undefined. The old flag is dropped first, so
    // that the node recovers once all items have values.
    node->flags = (node->flags & ~EXPR_F_UNDEFINED) | undefined;
    return 1;
}

// In the static pass the items are expanded, optionally reversed, and given a common type. The
// outcome is a constant, a reference to a symbol made for the concatenation, or a node that keeps
// its items. The last kind is refilled by exprConcatFill at each evaluation.
int exprEvalConcat(ExprNode* node)
{
    ExprEvalState& st = exprState();
    if (st.mode != EXPR_MODE_STATIC) {
        if (st.mode == EXPR_MODE_COLLECT) {
            for (ExprList* l = node->right.list; l; l = l->next)
                if (!eval_expr(l->item))
                    return 0;
            return 1;
        }
        return exprConcatFill(node);
    }
    std::vector<ExprNode*> items;
    // expandItems frees the cells it is given, so the node must let go of the list first.
    ExprList* list = node->right.list;
    node->right.list = nullptr;
    bool ok = expandItems(list, items);
    if (ok && st.reverse)
        ok = reverseItems(items);
    ExprList* rebuilt = ok ? toList(items) : nullptr;
    if (!rebuilt) {
        if (ok)
            exprEvalError(9, "exprAlloc");
        for (ExprNode* n : items)
            exprNodeFree(n, 1);
        return 0;
    }
    node->right.list = rebuilt;
    int ascending = st.concatAscending;
    int32_t low = 0;
    // The range was evaluated by exprEvalDirective before it was put in the state, so its bounds
    // can be read directly. 7 downto 0 gives ascending 0 and low 0; 2 to 5 gives ascending 1 and
    // low 2. An explicit range overrides the ascending directive.
    if (ExprNode* r = st.concatRange) {
        const int32_t a = r->left.node ? r->left.node->value.i : 0;
        const int32_t b = r->right.node ? r->right.node->value.i : 0;
        ascending = b >= a;
        low = a < b ? a : b;
    }
    int isRecord = 0;
    int allConstant = 0;
    ZvxObj* symbol = nullptr;
    type_desc* type = nullptr;
    if (!exprBuildConcat(node, ascending, low, st.flatten, st.noflatten, st.reverse, &isRecord, &allConstant,
                         &symbol, &type))
        return 0;
    if (!type || !exprTypeResult(node, type) || !exprAllocValue(node))
        return 0;
    // With constant items only, the value is computed once here and the node becomes a constant,
    // which the evaluation plan gives no step.
    if (allConstant) {
        if (!exprConcatFill(node))
            return 0;
        exprFoldToConst(node);
        return 1;
    }
    // Only the cells are freed, not the items. The node then becomes an ordinary signal reference
    // and is read like any other signal.
    if (symbol) {
        // The items now belong to the symbol's children.
        exprListFree(node->right.list, 0, 0);
        node->right.list = nullptr;
        const uint32_t flags =
            node->flags & (EXPR_F_FLATTEN | EXPR_F_NOFLATTEN | EXPR_F_REVERSE | EXPR_F_ASCENDING);
        if (!exprMakeSignalRef(symbol, node))
            return 0;
        node->flags |= flags;
        // A virtual symbol was made for this expression, so the reference is marked as its owner.
        if (ObjIsVirtual(symbol)) {
            node->left.ref->kind = ESR_VIRTUAL;
            node->left.ref->flags |= ESR_F_SYMBOL_OWNED;
        }
    }
    return 1;
}
