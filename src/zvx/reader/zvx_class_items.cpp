// SystemVerilog class objects and their members, the kind a member takes, reference tests.
#include <cstdio>
#include <cstring>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_assert_state.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_list.h"
#include "zvx/format/zvx_pools.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_meta_links.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"

namespace {

bool isRef(const type_desc* td) { return td && (td->kind == TD_REF || td->kind == TD_IREF); }

// The class record type of a class item's type (a record, or a reference to one).
const type_desc* classRecord(const type_desc* td)
{
    if (isRef(td))
        return td->u.rec_td;
    return td;
}

// A class record's low.p points to its base class record, and its high.p, used further down, to
// the class declaration symbol.
const type_desc* superRecord(const type_desc* rec)
{
    return rec ? static_cast<const type_desc*>(rec->low.p) : nullptr;
}

// A record lists inherited members ahead of its own, so the base's member count is the index of
// the first own one. With 3 members in the base and 5 in the record the answer is 3, and loops
// visit 3 and 4. Without a record-like base the answer is 0.
uint32_t firstOwnMember(const type_desc* rec)
{
    const type_desc* base = superRecord(rec);
    return base && td_kind_is_record_like(base->kind) ? td_member_count(base) : 0;
}

const char* traceName(const ZvxObj* sym) { return sym && sym->name ? sym->name : "<NULL>"; }

// Nesting of BuildClassItemChildren as its trace lines show it.
int g_classItemDepth = 0;

// The class declaration, its parent and its visible children in the debug trace.
void traceClassDecl(ZvxObj* decl)
{
    if (!zvxDebugTraceEnabled() || !decl)
        return;
    zvxDebugTrace(0, "Completed building [%p(%s)];\n", static_cast<void*>(decl), traceName(decl));
    zvxDebugTrace(0, "ClassObj parent   = %p\n", static_cast<void*>(decl->parent));
    ZvxObj* raw = nullptr;
    if (auto* r = ObjAsRegion(decl))
        raw = r->firstChild;
    else if (auto* c = ObjAsCompound(decl))
        raw = c->firstChild;
    // The unexpanded marker is not a symbol, so this must return before the loop below would
    // follow its next pointer.
    if (raw == ZVX_UNEXPANDED) {
        zvxDebugTrace(0, "ClassObj children = { not completed }\n");
        return;
    }
    zvxDebugTrace(0, "ClassObj children = {\n");
    for (ZvxObj* c = raw; c; c = c->next)
        if (!(c->flags & ZVX_OBJ_HIDDEN))
            zvxDebugTrace(0, "   %s flags=%x\n", traceName(c), c->flags);
    zvxDebugTrace(0, "}\n");
}

ZvxObj* buildClassDeclQuiet(type_desc* type);
ZvxObj* buildClassItemChildrenQuiet(ZvxObj* classItem);

// Looks at own members only, so a static inherited from the base does not count. Answers the
// member count when there is no own static or no member table, which the caller tests with >= n.
uint32_t firstStaticIndex(const type_desc* rec)
{
    uint32_t n = td_member_count(rec);
    for (uint32_t i = firstOwnMember(rec); rec->u.members && i < n; ++i)
        if (rec->u.members[i].flags & TD_MEMBER_STATIC)
            return i;
    return n;
}

}  // namespace

// ---- Kinds and references -------------------------------------------------------------------
int ObjKindForType(const type_desc* type)
{
    // Bounded walk: element chains of a loaded type are checked, but a loop must not hang.
    for (int depth = 0; type && depth < 1000; ++depth) {
        int k = type->kind;
        // These tests come before the switch because it would send both kinds to its default, 30.
        // The register form must be exactly 32 wide with a right bound of 0; the bit form needs
        // only the int-like flag.
        if (k == TD_REG && td_flag(type, TDF_INT_LIKE) && type->width == 32 && type->right.i == 0)
            return 281;
        if (k == TD_BIT && td_flag(type, TDF_INT_LIKE))
            return 281;
        if (zvxIsAssertStateEnum(type)) {
            if (k == TD_ENUM && type->u.literals) {
                int64_t n = td_range_count(type);
                const char* last = n > 0 ? type->u.literals[n - 1] : nullptr;
                // Compares pointers, not text: only a type whose last literal is one of the two
                // shared reserved strings gives 1601. An equal string stored elsewhere falls
                // through to 1600.
                if (last == td_reserved_func_cov_literal || last == td_reserved_sva_func_cov_literal)
                    return 1601;
            }
            return 1600;
        }
        switch (k) {
        case TD_SCALAR:
        case TD_ENUM:
        case TD_INTEGER:
        case TD_PHYS:
        case TD_FLOAT:
        case TD_FILE:
        case TD_TIME: return 1100;
        case TD_ARRAY: {
            const type_desc* elem = type->u.elem;
            // An unpacked array whose direct element is a packed vector is 38. Other arrays are
            // judged by their innermost element on the next pass of the loop, so an array of
            // TD_REAL gives 282; if the innermost element is still an array, the answer is 30.
            if (!VL_IS_PACKED_VREG(type) && elem && VL_IS_PACKED_VREG(elem))
                return 38;
            type = td_innermost_element(type);
            if (type && type->kind == TD_ARRAY)
                return 30;
            continue;
        }
        case TD_RECORD: return td_flag(type, TDF_SV_AGGREGATE) ? 30 : 1100;
        case TD_ACCESS: return 1110;
        case TD_NET: return 25;
        case TD_REAL: return 282;
        case TD_VINTERFACE: return 74;
        case 56: return 1182;
        case TD_REF:
        case TD_IREF:
            // Bit 0 is tested first and wins when both bits are set. With bit 2 alone the
            // referenced type decides the kind, through another pass of the loop.
            if (type->sub_flags & 0x1)
                return 64;
            if (type->sub_flags & 0x4) {
                type = type->u.rec_td;
                continue;
            }
            return 62;
        case TD_CHANDLE: return 62;
        default: return 30;
        }
    }
    // Reached for a null type, for a chain that ends in null, or after 1000 passes.
    return 0;
}

// depth counts how many array or record levels may still be opened; at 0 a container is not
// entered, but the type itself is still judged. With depth 1 an array of associative arrays gives
// true, while an array of arrays of them gives false, because the inner array is met at depth 0.
bool TdHoldsReference(const type_desc* type, int depth)
{
    if (!type)
        return false;
    // A dynamic type counts whatever its elements are and whatever depth is left. Strings and
    // virtual interfaces are exempt; a string goes on to the element test below.
    if (td_flag(type, TDF_DYNAMIC) && type->kind != TD_STRING && type->kind != TD_VINTERFACE)
        return true;
    switch (type->kind) {
    case TD_ARRAY:
    case TD_STRING: return depth > 0 && TdHoldsReference(type->u.elem, depth - 1);
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_FIBER:
    case TD_TR_STREAM:
    case TD_TR_STREAM_ARRAY:
        if (depth <= 0 || !type->u.members)
            return false;
        for (uint32_t i = 0; i < td_member_count(type); ++i)
            if (TdHoldsReference(type->u.members[i].type, depth - 1))
                return true;
        return false;
    case TD_ACCESS: return !td_is_c_type(type);
    case TD_ASSOC:
    case TD_SV_ACCESS: return true;
    default: return false;
    }
}

// Kind 62 counts without a look at its type. The first group of kinds opens one container level
// only and also needs a Verilog region as parent, so this can say no where the depth 8 test in
// ObjNewClassMember says yes.
bool ObjHoldsReferences(ZvxObj* sym)
{
    if (!sym)
        return false;
    type_desc* td = ObjGetTypeDesc(sym);
    switch (sym->kind) {
    case 25:
    case 30:
    case 38:
    case 58:
    case 1100:
    case 1612:
        return td && td->kind != TD_EVENT && TdHoldsReference(td, 1) && ObjIsVerilogRegion(sym->parent);
    case 1110:
    case 1170: return td && td->kind == TD_ACCESS && !td_is_c_type(td);
    case 62: return true;
    default: return false;
    }
}

const char* zvxObjectIdText(ZvxFile* file, dstr* out, uint32_t idLow, uint32_t idHigh, int)
{
    if (!out)
        return nullptr;
    dstrClear(out);
    if (!file)
        file = zvxiOpenFiles();
    auto fn = zvxSymbolSeams()->rdbDoidToString;
    // With no file or no converter installed the buffer stays cleared. The high word is widened
    // before the shift, since shifting a 32-bit value by 32 is undefined; high 1 and low 2 make
    // 0x100000002.
    if (file && fn)
        fn(file, (uint64_t{idHigh} << 32) | idLow, out);
    return dstrValue(out);
}

// Removes the first cell that holds data and leaves later duplicates in place. The data itself is
// not freed. Cells must come from the default allocator, because they are given back to it.
void zvxListRemoveData(ZvxListCell** head, void* data)
{
    if (!head)
        return;
    // at points to the link that leads to the current cell, so taking out the first cell updates
    // *head with no special case.
    for (ZvxListCell** at = head; *at; at = &(*at)->next) {
        if ((*at)->data != data)
            continue;
        ZvxListCell* dead = *at;
        *at = dead->next;
        zvxDynDefaultAllocator()->free(dead);
        return;
    }
}

// ---- Class objects ------------------------------------------------------------------------------
ZvxObj* ObjNewClassMember(ZvxObj* classItem, const char* name, type_desc* type, int32_t cookie1,
                          int32_t cookie2, int32_t bitOffset, int32_t aux32, int32_t index)
{
    // The new symbol knows its parent but is not in the parent's child list; the caller appends
    // it.
    if (!classItem)
        return nullptr;
    bool compound = type && td_is_composite(type);
    int cls;
    // The member stays in its owner's family: signal owners get signal members, all other owners
    // get variables. The type only picks compound or scalar, and a null type counts as scalar.
    if (classItem->cls == ZVX_CLASS_COMPOUND_SIGNAL)
        cls = compound ? ZVX_CLASS_COMPOUND_SIGNAL : ZVX_CLASS_SCALAR_SIGNAL;
    else
        cls = compound ? ZVX_CLASS_COMPOUND_VARIABLE : ZVX_CLASS_SCALAR_VARIABLE;
    // A member takes its owner's kind unless one of these cases applies. Under an owner of kind 62
    // its own type decides, so a TD_REAL member becomes 282.
    int kind = classItem->kind;
    if (kind == 62)
        kind = ObjKindForType(type);
    else if (kind == 1616 && type && type->kind == TD_TR_STREAM)
        kind = 1605;
    else if (kind == 1170)
        kind = 1110;
    ZvxObj* sym = ObjCreate(nullptr, const_cast<char*>(name), kind, 0, cls);
    if (!sym)
        return nullptr;
    sym->parent = classItem;
    sym->file = classItem->file;
    if (kind == 1110 && type && type->kind == TD_ACCESS && !td_is_c_type(type))
        sym->subKind = 1116;
    auto* v = ObjAsValue(sym);
    if (v && !v->valueDesc)
        v->valueDesc = ObjValueDescCreate();
    if (ZvxValueDesc* vd = v ? v->valueDesc : nullptr) {
        vd->td = type;
        vd->cookie1 = cookie1;
        vd->cookie2 = cookie2;
        vd->bitOffset = bitOffset;
        vd->aux32 = aux32;
        vd->index = index;
    }
    ObjSetPortMode(sym, ObjGetPortMode(classItem) & 0xff);
    // The mark is handed down: below an owner marked as free of references every member is marked
    // too, whatever its type. Otherwise up to 8 container levels are searched, and a null type is
    // marked.
    if ((classItem->flags & ZVX_OBJ_NO_REFS) || !TdHoldsReference(type, 8))
        sym->flags |= ZVX_OBJ_NO_REFS;
    // Only symbols of the file that simDataset names are pushed. This comes after the file and
    // type are set, as the tests depend on them.
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    if (ObjHoldsReferences(sym) && seams->simDataset && seams->refHolderPush &&
        sym->file == seams->simDataset())
        seams->refHolderPush(sym);
    return sym;
}

ZvxObj* ObjCreateClassItem(ZvxFile* file, uint64_t objectId, type_desc* type, int32_t cookie1,
                           int32_t cookie2)
{
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    // Both the lookup and the registration call must be present, since an item that could not be
    // registered would be created anew for the same id on each call.
    if (!zvxIsReaderFile(file) || !file->rdb || !seams->rdbGetClassObject || !seams->rdbAddClassObject)
        return nullptr;
    // An object id has one symbol per file. A repeated call replaces cookie2, fills cookie1 only
    // while it is 0, and ignores the type passed. Stored cookies (0, 5) become (7, 9) after a call
    // with 7 and 9, then (7, 10) after one with 8 and 10.
    if (ZvxObj* existing = seams->rdbGetClassObject(file, objectId)) {
        if (ZvxValueDesc* vd = ObjGetValueDesc(existing)) {
            vd->cookie2 = cookie2;
            if (!vd->cookie1)
                vd->cookie1 = cookie1;
        }
        return existing;
    }
    dstr name;
    dstrInit(&name);
    if (seams->rdbDoidToString)
        seams->rdbDoidToString(file, objectId, &name);
    ZvxObj* sym = ObjCreate(nullptr, dstrValue(&name), 83, 0, ZVX_CLASS_COMPOUND_SIGNAL);
    dstrFree(&name);
    if (!sym)
        return nullptr;
    sym->file = file;
    ObjSetPortMode(sym, 8);
    if (ZvxValueDesc* vd = static_cast<ZvxValueObj*>(sym)->valueDesc) {
        vd->td = type;
        vd->objectId = objectId;
        vd->cookie1 = cookie1;
        vd->cookie2 = cookie2;
    }
    seams->rdbAddClassObject(file, objectId, sym);
    return sym;
}

void ObjSetValueSlots(ZvxObj* sym, int channelIndex, int32_t slots, const uint32_t* an)
{
    ZvxValueDesc* vd = ObjGetValueDesc(sym);
    if (!vd)
        return;
    // The old array is freed before the new one is copied, so an must not point into the
    // descriptor's own array.
    zvxFreeAnArray(vd->an);
    vd->an = slots > 0 ? zvxCopyAnArray(an, slots) : nullptr;
    // The count follows the array: if slots is not positive or the copy yields null, it is 0, so
    // no reader indexes a null array.
    vd->slots = vd->an ? slots : 0;
    vd->kind = SINGLE_LOG;
    ZvxFile* f = ObjReaderFile(sym);
    vd->u.zvx_channel = f ? zvxiFileChannel(f, channelIndex) : nullptr;
}

void ObjSetClassItemData(ZvxObj* sym, int channelIndex, int32_t slots, const uint32_t* an)
{
    if (!sym) {
        zvxReportError(36, "Internal problem handling class object. Ignoring class.");
        return;
    }
    ObjSetValueSlots(sym, channelIndex, slots, an);
}

// Only the returned child is known to be static. Its next links lead through all later siblings,
// so callers that walk on must test ZVX_OBJ_STATIC again.
ZvxObj* ObjFirstStaticMember(ZvxObj* classDecl)
{
    type_desc* td = ObjGetTypeDesc(classDecl);
    if (!td) {
        zvxReportError(4, "%s(%d) Internal assertion: td", __FILE__, __LINE__);
        return nullptr;
    }
    const type_desc* rec = classRecord(td);
    if (!rec) {
        zvxReportError(4, "%s(%d) Internal assertion: rec_td", __FILE__, __LINE__);
        return nullptr;
    }
    if (rec->kind != TD_RECORD) {
        zvxReportError(4, "%s(%d) Internal assertion: rec_td->kind == TD_RECORD", __FILE__, __LINE__);
        return nullptr;
    }
    for (ZvxObj* c = ObjFirstChildRaw(classDecl); c; c = c->next)
        if (c->flags & ZVX_OBJ_STATIC)
            return c;
    return nullptr;
}

// Answers the last sibling only if its kind is 83, else null. The walk stops in front of the
// unexpanded marker, which must not be dereferenced.
ZvxObj* ObjLastIfClassItem(ZvxObj* first)
{
    ZvxObj* last = first;
    while (last && last->next && last->next != ZVX_UNEXPANDED)
        last = last->next;
    return last && last->kind == 83 ? last : nullptr;
}

ZvxObj* BuildClassDecl(type_desc* type)
{
    zvxDebugTrace(1, "BuildClassDecl( td=%p );\n", static_cast<void*>(type));
    ZvxObj* decl = buildClassDeclQuiet(type);
    traceClassDecl(decl);
    zvxDebugTrace(2, "BuildClassDecl() return [classObj=%p(%s)]\n", static_cast<void*>(decl),
                  traceName(decl));
    return decl;
}

namespace {
// Nothing is created here: the declaration is the symbol already held in the referenced record's
// high.p, and null when none is set. A bare record is refused, though classRecord accepts one.
ZvxObj* buildClassDeclQuiet(type_desc* type)
{
    if (!type) {
        zvxReportError(4, "%s(%d) Internal assertion: td", __FILE__, __LINE__);
        return nullptr;
    }
    if (!isRef(type)) {
        zvxReportError(4, "%s(%d) Internal assertion: TD_IS_SV_REF(td)", __FILE__, __LINE__);
        return nullptr;
    }
    if (!type->u.rec_td) {
        zvxReportError(4, "%s(%d) Internal assertion: td->u.rec_td", __FILE__, __LINE__);
        return nullptr;
    }
    return static_cast<ZvxObj*>(type->u.rec_td->high.p);
}
}  // namespace

// Extends the item's archive numbers with those of the class's own static members, which belong to
// the declaration's symbols. Leaves the descriptor alone if it is marked complete, the class has
// no own static, or it already has a slot for every leaf.
void fixupClassItemValueDesc(ZvxObj* classItem)
{
    ZvxValueDesc* vd = ObjGetValueDesc(classItem);
    if (!vd || !vd->td || (vd->vdFlags & UI_VALUE_CLASS_COMPLETE))
        return;
    const type_desc* rec = classRecord(vd->td);
    if (!rec || rec->kind != TD_RECORD)
        return;
    uint32_t n = td_member_count(rec);
    uint32_t firstStatic = firstStaticIndex(rec);
    if (firstStatic >= n)
        return;
    int64_t leaves = td_leaf_count(rec);
    if (vd->slots >= leaves)
        return;
    auto* decl = static_cast<ZvxObj*>(rec->high.p);
    int64_t sum = 0;
    for (ZvxObj* s = decl ? ObjFirstStaticMember(decl) : nullptr; s; s = s->next)
        if (s->flags & ZVX_OBJ_STATIC)
            sum += ObjGetSlotCount(ObjResolveLink(s));
    // A slot count without an array has no numbers to keep, so it counts as 0 here. With 3 old
    // slots, 2 static ones and 5 leaves the size is 5: the old numbers take 0 to 2 and the static
    // ones 3 and 4.
    int64_t old = vd->an ? vd->slots : 0;
    // The descriptor keeps one number per slot: entries without a static number stay 0.
    int64_t size = old + sum > leaves ? old + sum : leaves;
    auto* an = static_cast<uint32_t*>(zvxAlloc(sizeof(uint32_t) * static_cast<size_t>(size)));
    if (!an)
        return;
    if (vd->an && old > 0)
        std::memcpy(an, vd->an, sizeof(uint32_t) * static_cast<size_t>(old));
    int64_t at = old;
    // Goes by the record's member order and finds each declaration child by name, so the numbers
    // land in record order even if the declaration lists its children differently.
    for (uint32_t i = firstStatic; sum > 0 && rec->u.members && i < n; ++i) {
        const char* mname = rec->u.members[i].name;
        if (!mname || mname[0] == '#')
            continue;
        for (ZvxObj* s = decl ? ObjFirstStaticMember(decl) : nullptr; s; s = s->next) {
            if (!(s->flags & ZVX_OBJ_STATIC) || !s->name || std::strcmp(s->name, mname) != 0)
                continue;
            // The declaration's child may be a link; the numbers and the slot count must both come
            // from the symbol it resolves to.
            ZvxObj* real = ObjResolveLink(s);
            uint32_t* san = ObjGetArchiveNumbers(real);
            int32_t cnt = ObjGetSlotCount(real);
            for (int32_t k = 0; san && k < cnt && at < size; ++k)
                an[at++] = san[k];
        }
    }
    // The old array can go only now, after its numbers were copied.
    zvxFreeAnArray(vd->an);
    vd->an = an;
    // The count is the leaf count even when the array is longer, which also makes a second call
    // return at the slot test above.
    vd->slots = static_cast<int32_t>(leaves);
}

ZvxObj* BuildClassItemChildren(ZvxObj* classItem, const char* ref)
{
    // The local copy keeps the same number in both trace lines when calls nest. All early returns
    // of the inner function come back here, so the counter is lowered exactly once per call.
    const int depth = ++g_classItemDepth;
    zvxDebugTrace(1, "BuildClassItemChildren(%d) class_item=%p(%s), ref=%s )\n", depth,
                  static_cast<void*>(classItem), classItem ? traceName(classItem) : "<NULLOBJ>",
                  ref ? ref : "<NULL>");
    ZvxObj* first = buildClassItemChildrenQuiet(classItem);
    zvxDebugTrace(2, "BuildClassItemChildren(%d) return first_child=%p(%s)\n", depth,
                  static_cast<void*>(first), first ? traceName(first) : "<NULLOBJ>");
    --g_classItemDepth;
    return first;
}

namespace {
ZvxObj* buildClassItemChildrenQuiet(ZvxObj* classItem)
{
    if (!classItem)
        return nullptr;
    if (ZvxFile* f = ObjReaderFile(classItem); f && f->mode == 3) {
        // Only the debug trace hears of it: the caller simply gets no children.
        zvxDebugTrace(0, "Illegal call to BuildClassItemChildren() in ZVX library with sim-mode symbol.\n");
        return nullptr;
    }
    // Children are built once; later calls get the existing list.
    if (ZvxObj* first = ObjFirstChildRaw(classItem))
        return first;
    ZvxValueDesc* vd = ObjGetValueDesc(classItem);
    const type_desc* rec = vd ? classRecord(vd->td) : nullptr;
    if (!rec || rec->kind != TD_RECORD)
        return nullptr;
    // Both checks on the base come before anything is appended, so a failure leaves the item
    // without children and a later call starts afresh.
    if (const type_desc* super = superRecord(rec)) {
        if (super->kind != TD_RECORD) {
            zvxReportError(4, "%s(%d) Internal assertion: super_td->kind == TD_RECORD", __FILE__, __LINE__);
            return nullptr;
        }
        if (!super->high.p) {
            zvxReportError(4, "%s(%d) Internal assertion: TD_SV_CLASS_OBJ(super_td)", __FILE__, __LINE__);
            return nullptr;
        }
        // Inherited members are not repeated in this item; they are reached through this first
        // child, whose type is the base record itself rather than a reference. Its kind is forced
        // to 83 so that it can be expanded as a class item in turn.
        ZvxObj* s = ObjNewClassMember(classItem, "super", const_cast<type_desc*>(super), 0, 0, 0, 0, 0);
        if (s) {
            s->kind = s->subKind = 83;
            ObjAppendChild(classItem, s);
        }
    }
    auto* decl = static_cast<ZvxObj*>(rec->high.p);
    ZvxObj* nextStatic = nullptr;
    bool staticStarted = false;
    uint32_t n = td_member_count(rec);
    for (uint32_t i = firstOwnMember(rec); rec->u.members && i < n; ++i) {
        const td_member& m = rec->u.members[i];
        if (m.name && m.name[0] == '#')
            continue;
        ZvxObj* child = nullptr;
        if (m.flags & TD_MEMBER_STATIC) {
            // Static members are paired with the declaration's static children by position, not by
            // name. For members a, s1, b, s2 the link for s1 gets the first static child and s2
            // the next; a and b do not move the cursor. The declaration must therefore keep its
            // static children in record order.
            if (!staticStarted) {
                nextStatic = decl ? ObjFirstStaticMember(decl) : nullptr;
                staticStarted = true;
            } else if (nextStatic) {
                nextStatic = nextStatic->next;
                while (nextStatic && !(nextStatic->flags & ZVX_OBJ_STATIC))
                    nextStatic = nextStatic->next;
            }
            child = ObjAlloc(ZVX_CLASS_LINK, 0);
            if (child) {
                child->name = zvxStrdup(m.name);
                child->kind = child->subKind = classItem->kind;
                child->file = classItem->file;
                child->flags |= ZVX_OBJ_STATIC;
                // Clearing a link gives its reference back: take it here.
                static_cast<ZvxLinkObj*>(child)->target = nextStatic;
                ObjRetain(nextStatic);
            }
        } else {
            child = ObjNewClassMember(classItem, m.name, m.type, 0, 0, 0, 0, 0);
            // ObjNewClassMember hands down the owner's kind, so a plain member of a kind 83 item
            // would itself pass for a class item; 30 marks it as an ordinary member.
            if (child && child->kind != 30 && classItem->kind == 83)
                child->kind = child->subKind = 30;
        }
        if (child)
            ObjAppendChild(classItem, child);
    }
    // Runs once all children are appended. The fixup of the super child comes afterwards, because
    // it starts from the slots that child has by then and adds the base class's own statics.
    distributeValueDesc(classItem);
    for (ZvxObj* c = ObjFirstChildRaw(classItem); c; c = c->next)
        if (c->name && std::strcmp(c->name, "super") == 0)
            fixupClassItemValueDesc(c);
    return ObjFirstChildRaw(classItem);
}
}  // namespace

ZvxObj* MakeAccessObjectChildren(ZvxObj* sym) { return ObjFirstChildRaw(sym); }

// A stub that builds nothing: it writes the message to standard error, records no library error
// and answers 0.
int MakeAccessObject()
{
    fputs("Illegal call to MakeAccessObject() in ZVX library with sim-mode symbol.\n", stderr);
    return 0;
}
