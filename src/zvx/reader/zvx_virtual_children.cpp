// Children of virtual objects, made on demand and kept: delayed children of delayed
// signals, element functions of compound functions, one link per input otherwise; slice
// signals of logged vectors; and the registration of this module's entries in the symbol
// tree and the reader calls.
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "types/obj_names.h"
#include "types/td_intern.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_text_cb.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/reader/zvx_virtual.h"
#include "zvx/reader/zvx_virtual_internal.h"

namespace {

// Expands virtual symbols on demand, cuts slices out of signals and finds elements by index. A
// compound's firstChild carries the state: ZVX_UNEXPANDED means children are still to be made,
// null means there are none, and another pointer is the finished list. zvxVirtualExpandChildren
// picks an expander, which collects new objects in a vector; they are attached together on success
// or freed together on failure, so a symbol is not left half expanded. The slice builders and
// zvxElementSymbol rely on the same convention. zvxVirtualRegister has to run before the symbol
// tree can reach the entry functions here.
void attach(ZvxObj* parent, std::vector<ZvxObj*>& made)
{
    auto* c = ObjAsCompound(parent);
    if (c && c->firstChild == ZVX_UNEXPANDED)
        c->firstChild = nullptr;
    for (ZvxObj* ch : made) {
        ObjAppendChild(parent, ch);
        ch->refCount++;
    }
}

// Chooses between Verilog and VHDL index notation. The type has the first say; the symbol itself
// is asked only when its type is missing or belongs to neither language.
bool verilogStyle(ZvxObj* sym)
{
    const type_desc* td = ObjGetTypeDesc(ObjResolveLink(sym));
    if (td && td_is_verilog_type(td))
        return true;
    if (td && td_is_vhdl_type(td))
        return false;
    return ObjIsVerilog(ObjResolveLink(sym));
}

std::string indexText(bool verilog, int32_t i)
{
    dstr d;
    dstrInit(&d);
    td_format_index(&d, verilog ? 1 : 0, i);
    // The copy has to be taken before dstrFree gives up the buffer.
    std::string s = dstrValue(&d);
    dstrFree(&d);
    return s;
}

// The n-th child of a symbol (0-based), expanding it first.
ZvxObj* nthChild(ZvxObj* sym, int64_t n)
{
    ZvxObj* c = ObjFirstChild(sym);
    // Running out of siblings leaves c null, so an n past the end yields null and not the last
    // child.
    for (int64_t i = 0; c && i < n; ++i)
        c = c->next;
    return c;
}

// Element functions of a compound virtual function, one per element of its type.
bool expandElements(ZvxObj* sym, type_desc* td, std::vector<ZvxObj*>& made)
{
    ZvxVirtualExprSeams* seams = zvxVirtualExprSeams();
    if (!seams->elementExpr || !td)
        return false;
    const bool verilog = td_is_verilog_type(td);
    std::vector<std::pair<int32_t, std::string>> items;
    if (td_kind_is_record_like(td->kind)) {
        // For records the index is the member's position counted from 0, and zvxElementSymbol
        // later compares against this number.
        for (uint32_t i = 0; i < td_member_count(td); ++i)
            items.emplace_back(static_cast<int32_t>(i), td->u.members[i].name ? td->u.members[i].name : "");
    } else {
        const int64_t n = td_range_count(td);
        const int32_t step = td->dir < 0 ? -1 : 1;
        int32_t idx = td->left.i;
        // Indices follow the declared direction: left 7, dir below 0 and a count of 4 give 7, 6,
        // 5, 4. The cap of a million elements bounds the work for huge ranges.
        for (int64_t i = 0; i < n && i < 1000000; ++i, idx += step)
            items.emplace_back(idx, indexText(verilog, idx));
    }
    for (auto& [idx, name] : items) {
        void* e = seams->elementExpr(sym, idx);
        // An early return leaves the functions made so far in the vector; zvxVirtualExpandChildren
        // frees them.
        if (!e)
            return false;
        ZvxObj* f = zvxVirtMakeFunction(2002, name.c_str(), e, zvxVirtInfo(sym).env);
        if (!f) {
            // The function takes over the expression only if it was made; otherwise the expression
            // must be dropped here or it would leak.
            zvxVirtExprDrop(e);
            return false;
        }
        f->flags |= ZVX_VIRT_ELEMENT | (sym->flags & ZVX_VIRT_INHERITED) | (sym->flags & ZVX_VIRT_IMPLICIT);
        ZvxVirtInfo& info = zvxVirtInfo(f);
        info.index = idx;
        // A plain back pointer: no reference is taken on the parent, unlike the retained original
        // of a delayed child.
        info.elementParent = sym;
        ZvxExprView v{};
        // A composite element starts unexpanded, so deeper levels are made only when asked for. A
        // scalar gets null, which makes a later expansion stop at once.
        if (zvxVirtExprView(e, &v) && v.resultType && td_is_composite(v.resultType)) {
            static_cast<ZvxCompoundObj*>(f)->firstChild = ZVX_UNEXPANDED;
        } else {
            static_cast<ZvxCompoundObj*>(f)->firstChild = nullptr;
        }
        made.push_back(f);
    }
    return true;
}

// Makes one link per expression input, named by the input's path. The loop ends at the first index
// without an input, so an expression with no inputs succeeds with an empty list and the caller
// then reports no children.
bool expandInputs(ZvxObj* sym, std::vector<ZvxObj*>& made)
{
    void* expr = zvxVirtExpr(sym);
    ZvxExprInputView in{};
    for (int i = 0; zvxVirtExprInput(expr, i, &in); ++i) {
        ZvxObj* l = zvxVirtMakeLink(in.symbol, zvxVirtPath(in.symbol).c_str());
        if (!l)
            return false;
        made.push_back(l);
    }
    return true;
}

// Mirrors one level of the original's children: each new signal shares the child's type, delays
// the resolved child and takes over the same delay. One child without a value descriptor fails the
// whole expansion.
bool expandDelayed(ZvxObj* sym, ZvxVirtInfo& info, std::vector<ZvxObj*>& made)
{
    for (ZvxObj* c = ObjFirstChild(info.original); c; c = c->next) {
        ZvxValueDesc* cvd = ObjGetValueDesc(c);
        auto* v = static_cast<ZvxCompoundObj*>(ObjAlloc(ZVX_CLASS_VIRTUAL_SIGNAL, 0));
        ZvxValueDesc* vd = ObjValueDescCreate();
        if (!v || !vd || !cvd) {
            if (v)
                ObjFree(v);
            ObjValueDescRelease(&vd);
            return false;
        }
        vd->td = cvd->td;
        v->kind = v->subKind = 2001;
        v->valueDesc = vd;
        v->name = zvxStrdup(c->name ? c->name : "");
        v->file = sym->file;
        ZvxVirtInfo& ci = zvxVirtInfoNew(v);
        ci.original = ObjResolveLink(c);
        ci.delay = info.delay;
        // Balanced by virtualReleaseEntry in zvx_virtual_close.cpp, which releases the original
        // when this object is cleared.
        ObjRetain(ci.original);
        if (ObjClassIn(ci.original, ZVX_CLASSES_COMPOUND))
            v->firstChild = ZVX_UNEXPANDED;
        made.push_back(v);
    }
    return true;
}

// Register and bit vectors keep one archive number per word and have no per-bit
// children: a slice of one is a slice function over the vector, and its elements are bit
// functions of the vector, each made from the vector's path and the index.
std::string rangeText(int32_t a, int32_t b)
{
    dstr d;
    dstrInit(&d);
    td_format_range(&d, 1, a, b, 0);
    std::string s = dstrValue(&d);
    dstrFree(&d);
    return s;
}

// Turns the text into an expression and wraps it in a function whose environment is the vector's
// parent. Returns null when no expression creator is installed, or when the expression or the
// function cannot be made.
ZvxObj* bitFunction(ZvxObj* vector, const std::string& text, const char* name)
{
    ZvxVirtualExprSeams* seams = zvxVirtualExprSeams();
    void* e = seams->createExpr ? seams->createExpr(nullptr, text.c_str()) : nullptr;
    if (!e)
        return nullptr;
    ZvxObj* f = zvxVirtMakeFunction(2002, name, e, vector->parent);
    if (!f)
        zvxVirtExprDrop(e);
    return f;
}

// Makes one bit function per index from a to b, both included and in that direction: a = 5 and b =
// 2 give step -1 and four functions, for 5, 4, 3 and 2.
bool registerSliceChildren(ZvxObj* slice, ZvxObj* vector, int32_t a, int32_t b, std::vector<ZvxObj*>& made)
{
    const std::string path = zvxVirtPath(vector);
    const int32_t step = a > b ? -1 : 1;
    // Widened before subtracting, since the distance between two int32_t bounds may not fit that
    // type. idx is 64-bit too, so the step past the last index cannot overflow.
    const int64_t want = (a > b ? int64_t{a} - b : int64_t{b} - a) + 1;
    for (int64_t i = 0, idx = a; i < want; ++i, idx += step) {
        const std::string index = indexText(true, static_cast<int32_t>(idx));
        ZvxObj* f = bitFunction(vector, path + index, index.c_str());
        if (!f)
            return false;
        f->flags |= ZVX_VIRT_ELEMENT | (slice->flags & ZVX_VIRT_INHERITED);
        static_cast<ZvxCompoundObj*>(f)->firstChild = nullptr;
        f->file = slice->file;
        ZvxVirtInfo& info = zvxVirtInfo(f);
        info.index = static_cast<int32_t>(idx);
        info.elementParent = slice;
        made.push_back(f);
    }
    return true;
}

// Builds the slice as an expression over the vector's path followed by the range text. With
// noChildren it is handed back unexpanded, and its bits can still be made on a later request.
ZvxObj* registerSlice(ZvxObj* vector, int32_t a, int32_t b, int noChildren)
{
    const std::string range = rangeText(a, b);
    const std::string name = std::string(vector->name ? vector->name : "") + range;
    ZvxObj* slice = bitFunction(vector, zvxVirtPath(vector) + range, name.c_str());
    if (!slice)
        return nullptr;
    slice->flags |= ZVX_VIRT_SLICE_FN;
    slice->parent = vector->parent;
    slice->file = vector->file;
    ZvxVirtInfo& info = zvxVirtInfo(slice);
    info.sliceOf = vector;
    info.sliceLeft = a;
    info.sliceRight = b;
    // sliceOf is a counted reference: the vector must outlive the slice, and clearing the slice
    // gives the reference back.
    ObjRetain(vector);
    auto* c = static_cast<ZvxCompoundObj*>(slice);
    // Must come before the expansion below, because zvxVirtualExpandChildren refuses a null
    // firstChild.
    c->firstChild = ZVX_UNEXPANDED;
    if (noChildren)
        return slice;
    if (!zvxVirtualExpandChildren(slice)) {
        ObjClear(slice);
        ObjFree(slice);
        return nullptr;
    }
    return slice;
}

}  // namespace

// Recognises a function that yields a sub-range of one register or bit vector and switches its
// expansion from a link to the vector to single bits. Functions that miss one of the conditions
// are left untouched.
void zvxVirtMarkRegisterSlice(ZvxObj* fn)
{
    void* expr = zvxVirtExpr(fn);
    ZvxExprView v{};
    ZvxExprInputView in{}, second{};
    // Exactly one undelayed input is required, so the probe for a second input has to fail.
    if (!zvxVirtExprView(expr, &v) || !v.resultType || !zvxVirtExprInput(expr, 0, &in) ||
        zvxVirtExprInput(expr, 1, &second) || in.delay != 0)
        return;
    ZvxObj* vector = ObjResolveLink(in.symbol);
    const type_desc* vt = ObjGetTypeDesc(vector);
    const type_desc* rt = v.resultType;
    if (!vector || ObjIsVirtual(vector) || !vt || (vt->kind != TD_REG && vt->kind != TD_BIT))
        return;
    // The sub-range's type (a logic array, or a vector) keeps the range's own bounds.
    if ((rt->kind != TD_ARRAY && rt->kind != TD_REG && rt->kind != TD_BIT) || rt->left.i == rt->right.i)
        return;
    fn->flags |= ZVX_VIRT_SLICE_FN;
    ZvxVirtInfo& info = zvxVirtInfo(fn);
    info.sliceOf = vector;
    // Result bounds 7 and 4 are kept as sliceLeft 7 and sliceRight 4, from which expansion makes
    // bits 7, 6, 5 and 4.
    info.sliceLeft = rt->left.i;
    info.sliceRight = rt->right.i;
    ObjRetain(vector);
    static_cast<ZvxCompoundObj*>(fn)->firstChild = ZVX_UNEXPANDED;
}

namespace {

ZvxObj* virtualChildrenEntry(ZvxObj* sym)
{
    if (!zvxVirtualExpandChildren(sym))
        return nullptr;
    // The raw pointer is enough, since the expansion has just been done.
    return ObjFirstChildRaw(sym);
}

// Describes a virtual by its expression's result type alone. A new descriptor is created on each
// call, and no archive numbers are gathered for it.
ZvxValueDesc* virtualValueDescEntry(ZvxObj* sym)
{
    ZvxExprView v{};
    if (!zvxVirtExprView(zvxVirtExpr(sym), &v) || !v.resultType)
        return nullptr;
    ZvxValueDesc* vd = ObjValueDescCreate();
    if (vd)
        vd->td = v.resultType;
    return vd;
}

int addExprEventEntry(ZvxPackId* pack, void* expr, ZvxValueId** valueId, int request,
                      int (*fn)(void* data, int reason), void* data)
{
    return zvxAddExprEventCB(pack, expr, valueId, request, fn, data);
}

int virtualEventEntry(ZvxPackId* pack, ZvxObj* sym, ZvxValueId* valueId, int request,
                      int (*fn)(void* data, int reason), void* data, int64_t delay)
{
    return zvxAddVirtualDelayedEventCB(pack, sym, valueId, request, fn, data, delay);
}

}  // namespace

// ---- Expansion ----------------------------------------------------------------------------------

int zvxVirtualExpandChildren(ZvxObj* sym)
{
    if (!sym || !ObjIsVirtual(sym))
        return 0;
    if (!(sym->cls & (ZVX_CLASS_VIRTUAL_SIGNAL | ZVX_CLASS_VIRTUAL_EXPR | ZVX_CLASS_COMPARE)))
        return 0;
    auto* c = ObjAsCompound(sym);
    if (!c || !ObjGetValueDesc(sym))
        return 0;
    if (c->firstChild && c->firstChild != ZVX_UNEXPANDED)
        return 1;  // made before: kept
    // Null means no children or an earlier failed attempt; neither is tried again.
    if (c->firstChild != ZVX_UNEXPANDED)
        return 0;
    std::vector<ZvxObj*> made;
    bool ok = false;
    if (sym->cls == ZVX_CLASS_VIRTUAL_SIGNAL) {
        ZvxVirtInfo* info = zvxVirtInfoFind(sym);
        ok = info && info->original && expandDelayed(sym, *info, made);
    } else if (sym->cls == ZVX_CLASS_VIRTUAL_EXPR) {
        ZvxExprView v{};
        zvxVirtExprView(zvxVirtExpr(sym), &v);
        type_desc* td = ObjGetTypeDesc(sym);
        ZvxVirtInfo* info = zvxVirtInfoFind(sym);
        // The order of these tests matters: a register slice can have a composite type as well,
        // and must be expanded from its vector before the element test claims it.
        if ((sym->flags & ZVX_VIRT_SLICE_FN) && info && info->sliceOf)
            ok = registerSliceChildren(sym, info->sliceOf, info->sliceLeft, info->sliceRight, made);
        else if ((sym->flags & (ZVX_VIRT_ELEMENT | ZVX_VIRT_SLICE_FN)) && td && td_is_composite(td))
            ok = expandElements(sym, td, made);
        else if ((sym->flags & ZVX_VIRT_CONCAT) && td && td_is_composite(td))
            ok = expandElements(sym, td, made);
        else
            ok = expandInputs(sym, made);
    }
    if (!ok) {
        // Nothing has been attached yet, so the partial list is freed on its own. The null
        // firstChild then keeps later calls from retrying.
        zvxVirtFreeUnattached(made);
        c->firstChild = nullptr;
        return 0;
    }
    attach(sym, made);
    return ObjFirstChildRaw(sym) ? 1 : 0;
}

int zvxVirtualFullyLoggedChildren(ZvxObj* sym, int)
{
    if (!sym)
        return 0;
    if (sym->kind == 2002 || sym->kind == 2004)
        return 1;
    if (sym->cls == ZVX_CLASS_LINK)
        return ObjHasLoggedValues(ObjResolveLink(sym)) ? 1 : 0;
    if (sym->cls != ZVX_CLASS_VIRTUAL_SIGNAL)
        return 0;
    ZvxObj* previous = nullptr;
    for (ZvxObj* c = ObjFirstChild(sym); c; c = c->next) {
        ZvxObj* real = ObjResolveLink(c);
        // Neighbouring links to one target, as a repeated operand produces, need only one check.
        if (real == previous)
            continue;
        previous = real;
        if (ObjIsVirtual(real) ? !zvxVirtualFullyLoggedChildren(real, 0) : !ObjHasLoggedValues(real))
            return 0;
    }
    return zvxValueDescGather(sym, 1);
}

// ---- Slices ---------------------------------------------------------------------------------------

ZvxObj* zvxVirtualSlice(ZvxObj* signal, int32_t a, int32_t b, int noChildren)
{
    ZvxObj* s = ObjResolveLink(signal);
    type_desc* td = ObjGetTypeDesc(s);
    if (!s || !td)
        return nullptr;
    type_desc* arrayType = td;
    // An access value is sliced through the array it designates; C types are excluded from this
    // step.
    if (td->kind == TD_ACCESS && !td_is_c_type(td) && td->u.elem && td->u.elem->kind == TD_ARRAY)
        arrayType = td->u.elem;
    const int k = arrayType->kind;
    if (k != TD_ARRAY && k != TD_NET && k != TD_REG && k != TD_BIT && k != TD_VL_SPARSE_ARRAY)
        return nullptr;
    int32_t offA = 0, offB = 0;
    // The offsets are not used further; the calls serve to reject a bound that has no offset in
    // the type.
    if (!exprIndexToOffset(arrayType, a, a, &offA) || !exprIndexToOffset(arrayType, b, b, &offB))
        return nullptr;
    // A vector without per-bit children offers nothing to link to, so its slice is built from
    // expressions.
    if ((k == TD_REG || k == TD_BIT) && arrayType == td && !ObjFirstChild(s))
        return registerSlice(s, a, b, noChildren);
    const bool verilog = verilogStyle(s);
    // A single index has no direction of its own and takes the array's. Otherwise 5 to 2 gives -1
    // and 2 to 5 gives 1.
    const int dir = a == b ? arrayType->dir : (a > b ? -1 : 1);
    type_desc* sliceType = nullptr;
    {
        const type_desc* elem = arrayType->kind == TD_ARRAY ? arrayType->u.elem : nullptr;
        type_desc* t = (elem && td_is_array_composite(elem)) || !td_is_logic_vector(arrayType)
                           ? td_new_slice_type(arrayType, a, b, 0)
                           : td_new_std_ulogic_slice(arrayType, a, b);
        if (!t)
            t = td_new_slice_type(arrayType, a, b, 0);
        // Vectors count their bits in the width (a slice of a net came without one, so its
        // descriptor gathered no archive numbers and could not be read).
        if (t && (t->kind == TD_NET || t->kind == TD_REG || t->kind == TD_BIT) && t->width == 0)
            t->width = static_cast<uint32_t>((a > b ? int64_t{a} - b : int64_t{b} - a) + 1);
        sliceType = t ? td_intern(t) : nullptr;
    }
    if (!sliceType)
        return nullptr;
    // The slice itself is filed under the signal's file, yet the dataset must exist:
    // virtualsReleaseEntry does nothing on a file close while there is no virtual dataset.
    ZvxFile* vds = zvxVirtualDataset();
    if (!vds)
        return nullptr;
    dstr name;
    dstrInit(&name);
    dstrAppend(&name, s->name ? s->name : "");
    dstr range;
    dstrInit(&range);
    td_format_range(&range, verilog ? 1 : 0, a, b, verilog ? 0 : dir);
    dstrAppend(&name, dstrValue(&range));
    dstrFree(&range);
    auto* v = static_cast<ZvxCompoundObj*>(ObjAlloc(ZVX_CLASS_VIRTUAL_SIGNAL, 0));
    ZvxValueDesc* vd = ObjValueDescCreate();
    if (!v || !vd) {
        if (v)
            ObjFree(v);
        ObjValueDescRelease(&vd);
        dstrFree(&name);
        return nullptr;
    }
    v->kind = v->subKind = 2001;
    v->name = zvxStrdup(dstrValue(&name));
    dstrFree(&name);
    v->parent = s->parent;
    v->file = s->file;
    vd->td = sliceType;
    v->valueDesc = vd;
    zvxVirtInfoNew(v);
    // The bare signal has a name and a type, but no links and no gathered archive numbers.
    if (noChildren)
        return v;
    std::vector<ZvxObj*> made;
    const int32_t step = a > b ? -1 : 1;
    const int64_t want = (a > b ? int64_t{a} - b : int64_t{b} - a) + 1;
    for (int64_t i = 0, idx = a; i < want; ++i, idx += step) {
        int32_t off = 0;
        if (!exprIndexToOffset(arrayType, static_cast<int32_t>(idx), static_cast<int32_t>(idx), &off))
            break;
        ZvxObj* child = nthChild(s, off);
        if (!child)
            break;
        ZvxObj* l = zvxVirtMakeLink(child, indexText(verilog, static_cast<int32_t>(idx)).c_str());
        if (!l)
            break;
        made.push_back(l);
    }
    // Each break above leaves the list short. Fewer links than the slice type has positions would
    // not match its range, so the slice is dropped whole.
    if (static_cast<int64_t>(made.size()) != want) {
        zvxVirtFreeUnattached(made);
        ObjClear(v);
        ObjFree(v);
        return nullptr;
    }
    attach(v, made);
    v->parent = s->parent;
    // Gathering follows the attachment because it works from the children. Its failure discards
    // the slice, except for register and bit types, which are returned all the same.
    if (!zvxValueDescGather(v, 1) && sliceType->kind != TD_REG && sliceType->kind != TD_BIT) {
        ObjClear(v);
        ObjFree(v);
        return nullptr;
    }
    return v;
}

// Goes down one level per index: {3, 1} finds element 3 of the symbol, then element 1 of that.
// Returns null as soon as a level has no such element.
ZvxObj* zvxElementSymbol(ZvxObj* sym, const int32_t* indices, int count)
{
    if (!sym || !indices || count < 1)
        return nullptr;
    ZvxObj* cur = ObjResolveLink(sym);
    for (int i = 0; i < count && cur; ++i) {
        ZvxObj* found = nullptr;
        if (ObjIsVirtual(cur) && !zvxVirtualExpandChildren(cur))
            return nullptr;
        for (ZvxObj* c = ObjFirstChild(cur); c; c = c->next) {
            ZvxVirtInfo* info = zvxVirtInfoFind(c);
            // Element functions carry their own index and are matched by number. Links and logged
            // children lack the flag and fall through to the lookup by position.
            if (info && (c->flags & ZVX_VIRT_ELEMENT) && info->index == indices[i]) {
                found = c;
                break;
            }
        }
        if (!found) {
            // Logged compound children: by position in the type's range.
            type_desc* td = ObjGetTypeDesc(cur);
            int32_t off = 0;
            if (td && exprIndexToOffset(td, indices[i], indices[i], &off))
                found = nthChild(cur, off);
        }
        cur = found;
    }
    return cur;
}

// ---- Registration ----------------------------------------------------------------------------------

void zvxVirtualRegister()
{
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    seams->virtualValueDesc = virtualValueDescEntry;
    seams->virtualChildren = virtualChildrenEntry;
    seams->simDataset = zvxSimDataset;
    zvxValueTextSeams()->addExprEventCB = addExprEventEntry;
    zvxValueTextSeams()->virtualEventCB = virtualEventEntry;
    // The release hooks are installed along with the makers, so that references taken during
    // expansion are given back when symbols are cleared.
    zvxVirtualCloseRegister();
}
