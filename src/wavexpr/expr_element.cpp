// Element expressions: a signal reference to one element or member of a composite symbol,
// typed like the element, for callers that walk a composite's children.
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

// Checks the symbol's type, finds the element's type and offset, then builds a signal node around
// a one-element reference and types it. The caller owns the node, while the symbol is only
// referred to. A missing symbol, a type that is not composite, an interface or a bad index gives
// NULL.
ExprNode* exprForElement(ZvxObj* symbol, int32_t index)
{
    if (!symbol)
        return nullptr;
    ZvxValueDesc* vd = ObjGetValueDesc(symbol);
    type_desc* type = vd ? vd->td : nullptr;
    if (!type || !td_is_composite(type))
        return nullptr;
    if (type->kind == TD_INTERFACE)
        return nullptr;
    // A TD_REF keeps its record type behind u.rec_td, so members are looked up there.
    const type_desc* records = type->kind == TD_REF ? type->u.rec_td : type;
    const bool recordLike = records && td_kind_is_record_like(records->kind);
    type_desc* elem = nullptr;
    const char* memberName = nullptr;
    if (recordLike) {
        // Members are addressed by position from 0; with two members, index 2 is refused.
        if (index < 0 || static_cast<uint32_t>(index) >= td_member_count(records) || !records->u.members)
            return nullptr;
        elem = records->u.members[index].type;
        memberName = records->u.members[index].name;
    } else {
        elem = td_element_type(type);
    }
    int32_t offset = index;
    // An array index follows the declared range and must be turned into an offset, while a member
    // position already is one.
    if (!recordLike && !exprIndexToOffset(type, index, index, &offset))
        return nullptr;
    auto* node = static_cast<ExprNode*>(exprAlloc(sizeof(ExprNode)));
    auto* ref = static_cast<ExprSignalRef*>(exprAlloc(sizeof(ExprSignalRef)));
    if (!node || !ref) {
        // Either allocation may have succeeded alone, so both are released.
        exprFree(node);
        exprFree(ref);
        exprEvalError(9, "exprForElement");
        return nullptr;
    }
    ref->kind = ESR_SYMBOL;
    ref->symbol = symbol;
    ref->count = 1;
    ref->offset = offset;
    ref->leftIndex = ref->rightIndex = index;
    node->cls = EN_SIGNAL;
    node->left.ref = ref;
    node->op = SEL_INDEX;
    std::string text;
    if (recordLike) {
        // Member names go between backslashes: symbol rec with member data gives \rec.data\.
        text = std::string("\\") + ObjGetName(symbol) + "." + (memberName ? memberName : "") + "\\";
    } else {
        dstr d;
        dstrInit(&d);
        td_format_index(&d, td_is_vhdl_type(type) ? 0 : 1, index);
        text = std::string(ObjGetName(symbol)) + dstrValue(&d);
        dstrFree(&d);
    }
    node->text = exprStrdup(text.c_str());
    // Compared below, so an error that is only reported, with no failing return, still rejects the
    // node.
    const int errors = exprErrorCount();
    if (!elem) {
        // Without an element type the node is treated as a single std_ulogic.
        node->resultType = ER_LOGIC;
        node->type = td_builtin_std_ulogic();
    } else if (elem->kind == TD_ENUM && td_is_bit(elem)) {
        node->resultType = ER_LOGIC;
        node->type = td_builtin_std_ulogic();
        // Remembers that the element was a bit, since the type no longer shows it.
        node->flags |= EXPR_F_BIT_AS_LOGIC;
    } else if (!exprTypeResult(node, elem) || !exprAllocValue(node) || exprErrorCount() != errors) {
        // The 0 leaves the symbol alone, as it belongs to the caller.
        exprNodeFree(node, 0);
        return nullptr;
    }
    // Typed, but no value has been read yet.
    node->flags |= EXPR_F_UNDEFINED;
    return node;
}
