// Whether a symbol shows children, and the small helpers of the symbol module.
#include <ctime>

#include "types/td_ctypes.h"
#include "types/type_desc.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// Decides whether a symbol can be opened to show children, without building those children. Both
// public forms go through hasChildren, which first asks typedAnswer for a verdict from the type
// and, when that gives -1, turns to the children already present, the kind and whether the type is
// composite. The nested form lets more type kinds decide. The remaining functions wrap the C clock
// calls and supply empty callbacks.
bool isAttrType(const type_desc* td) { return td && (td->kind == TD_TR_ATTR || td->kind == TD_TR_ATTR_PRV); }

const type_desc* firstNonStateChildType(ZvxObj* sym)
{
    for (ZvxObj* c = ObjFirstChildRaw(sym); c; c = c->next) {
        const type_desc* ct = ObjGetTypeDesc(c);
        if (ct && ct->kind != TD_TR_STATE)
            return ct;
    }
    return nullptr;
}

// -1: no answer yet (go on with the general rule).
int typedAnswer(ZvxObj* sym, const type_desc* td, bool nested, int depth)
{
    if (depth > 1000)
        return 0;
    if (!nested) {
        if (isAttrType(td)) {
            if (const type_desc* ct = firstNonStateChildType(sym))
                return td_is_composite(ct) ? 1 : 0;
        }
        return -1;
    }
    // With at most one member, a stream takes the answer of its first child: a stream over a fiber
    // that has an attribute child gives 1 at depth 1. An inner -1 is passed up unchanged.
    if (td->kind == TD_TR_STREAM) {
        if (td_member_count(td) > 1)
            return 1;
        ZvxObj* first = ObjFirstChildRaw(sym);
        if (!first)
            return 0;
        const type_desc* ft = ObjGetTypeDesc(first);
        return ft ? typedAnswer(first, ft, true, depth + 1) : 0;
    }
    if (td->kind == TD_TR_FIBER) {
        for (ZvxObj* c = ObjFirstChildRaw(sym); c; c = c->next) {
            const type_desc* ct = ObjGetTypeDesc(c);
            if (ct && (ct->kind == TD_TR_ATTR || ct->kind == TD_TR_FIBER))
                return 1;
        }
        return 0;
    }
    if (isAttrType(td)) {
        const type_desc* ct = firstNonStateChildType(sym);
        return ct && td_is_composite(ct) ? 1 : 0;
    }
    if ((td->flags & 0x1101) == 0x1101 && td_is_c_type(td))
        return 0;
    return -1;
}

bool hasChildren(ZvxObj* sym, bool nested)
{
    if (!sym)
        return false;
    if (sym->cls == ZVX_CLASS_LINK && sym->parent && ObjIsVirtualExpr(sym->parent))
        sym = ObjResolveLink(sym);
    type_desc* td = ObjGetTypeDesc(sym);
    if (td) {
        int answer = typedAnswer(sym, td, nested, 0);
        if (answer >= 0)
            return answer != 0;
        if (td->kind == TD_REF && td_refers_to_class(td, "process", 0))
            return false;
    }
    // The raw list hides unexpanded children, so a symbol still waiting for expansion fails this
    // test and is judged by its type below.
    if (ObjAsCompound(sym) && ObjFirstChildRaw(sym) && !ObjIsPathExpr(sym))
        return true;
    if (sym->kind == 2005)
        return true;
    if (!td || !td_is_composite(td))
        return false;
    if (sym->kind == 220 || sym->kind == 222 || sym->kind == 283)
        return false;
    if (ObjIsConstVirtualFunction(sym))
        return false;
    return true;
}

}  // namespace

bool ObjHasChildren(ZvxObj* sym) { return hasChildren(sym, false); }
bool ObjHasChildrenNested(ZvxObj* sym) { return hasChildren(sym, true); }

// The text lies in the static buffer of ctime, which the next call overwrites, and ends with a
// newline.
char* zvxCtime(int64_t t)
{
    time_t v = static_cast<time_t>(t);
    return std::ctime(&v);
}

int64_t zvxTime(int64_t* t)
{
    time_t now = std::time(nullptr);
    if (t)
        *t = now;
    return now;
}

// The three placeholders of the library's call table.
void* zvxStubNull(ZvxObj*) { return nullptr; }
int zvxStubZero() { return 0; }
void zvxStubNothing() {}
