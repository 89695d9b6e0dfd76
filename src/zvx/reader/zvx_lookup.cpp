// Child walks and lookup of a child by name.
#include "zvx/reader/zvx_lookup.h"

#include <cstring>
#include <strings.h>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_kind_class.h"
#include "zvx/reader/zvx_name_table.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_sym_seams.h"

namespace {

// Serves both as the caller's switch and as a recursion guard: ObjFindChildEx clears it while it
// searches again with the plain text, so one escaped name leads to at most one extra search.
int g_escapedRetry = 1;

constexpr uint32_t kAllLow = 0xffff9ffe;
constexpr uint32_t kAllHigh = 0x722dfff7;

bool isProcessKind(int kind) { return kind == 1070 || kind == 3004 || kind == 3005; }

bool inFilter(const ZvxObj* s, uint32_t low, uint32_t high) { return s && ObjKindInMask(low, high, s->kind); }

// Any of these mask bits makes ObjNextOfKind go on to the region's separate process list after its
// children. The masks of ObjNextScope have none of them (0xbe lacks 0x40 and 0x3c01 lacks 0x300),
// so that walk stays in the child list.
bool wantsProcesses(uint32_t low, uint32_t high) { return (low & 0x40) || (high & 0x300); }

// Tests s itself first, so a caller that wants to move on passes s->next. The not-expanded mark is
// compared before inFilter reads the kind, because the mark is a sentinel and not an object.
ZvxObj* firstInFilter(ZvxObj* s, uint32_t low, uint32_t high)
{
    while (s && s != ZVX_UNEXPANDED && !inFilter(s, low, high))
        s = s->next;
    return s == ZVX_UNEXPANDED ? nullptr : s;
}

ZvxObj* callExpansion(ZvxObj* region, ZvxObj* sym)
{
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    ZvxFile* ds = zvxGetActiveDataset();
    if (!ds || !seams->expandChildren)
        return nullptr;
    // A busy dataset gives the caller an empty list and starts no expansion. The region's own
    // child pointer is left alone, so a later call can try again.
    if (seams->expandBusy && seams->expandBusy(ds))
        return nullptr;
    seams->expandChildren(ds, region, sym);
    // The result of the callback is not used; the new children are expected on the region itself.
    // The raw read also keeps this from calling ObjFirstChild and expanding once more when nothing
    // was made.
    return ObjFirstChildRaw(region);
}

// The plain text of an escaped name: "\abc\" (VHDL extended) or "\abc " (Verilog).
void plainText(const char* name, dstr* out)
{
    // With "\abc\" n is 5, so three characters are copied from index 1. With "\abc " the end moves
    // back from 5 to 4 and "abc" is left as well. A lone backslash gives an empty text, since b
    // and e are then equal.
    dstrClear(out);
    size_t n = std::strlen(name);
    if (n >= 2 && name[n - 1] == '\\') {
        dstrAppendN(out, name + 1, n - 2);
        return;
    }
    const char* b = name + 1;
    const char* e = name + n;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t'))
        --e;
    dstrAppendN(out, b, static_cast<size_t>(e - b));
}

}  // namespace

void zvxSetEscapedNameRetry(int on) { g_escapedRetry = on; }
int zvxEscapedNameRetry() { return g_escapedRetry; }
void zvxLookupStateReset() { g_escapedRetry = 1; }

// ---- ObjFirstChild --------------------------------------------------------------------------
ZvxObj* ObjFirstChild(ZvxObj* sym)
{
    if (!sym || sym->kind == 30 || sym->kind == 281)
        return nullptr;
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    if (sym->cls == ZVX_CLASS_LINK) {
        // A link has no children of its own and answers with those of its target. A link that
        // points at itself would recurse without end, so it counts as empty.
        ZvxObj* target = static_cast<ZvxLinkObj*>(sym)->target;
        return target && target != sym ? ObjFirstChild(target) : nullptr;
    }
    if (auto* r = ObjAsRegion(sym)) {
        if (r->firstChild == ZVX_UNEXPANDED)
            return nullptr;
        if (r->firstChild)
            return r->firstChild;
        // A null child pointer means that expansion has not been tried or made nothing, while the
        // mark above means do not expand here. Subprograms are left out, so a null pointer is
        // final for them.
        if (sym->cls != ZVX_CLASS_SUBPROGRAM)
            return callExpansion(sym, nullptr);
        return nullptr;
    }
    if (auto* p = ObjAsProcess(sym)) {
        if (ZvxFile* f = ObjReaderFile(sym); f && f->mode == 1)
            return nullptr;
        return p->firstChild == ZVX_UNEXPANDED ? nullptr : p->firstChild;
    }
    if (sym->cls == ZVX_CLASS_COMPOUND_SIGNAL || sym->cls == ZVX_CLASS_COMPOUND_VARIABLE) {
        auto* c = static_cast<ZvxCompoundObj*>(sym);
        type_desc* td = ObjGetTypeDesc(sym);
        // The cases below choose by type, and their order matters because the first one that fits
        // returns. Without a type, only children that are already attached can be reported.
        if (!td)
            return ObjFirstChildRaw(sym);
        ZvxFile* f = ObjReaderFile(sym);
        if (ObjIsPathExpr(sym))
            return seams->pathExprFirstChild ? seams->pathExprFirstChild(sym) : ObjFirstChildRaw(sym);
        if ((td->kind == TD_REF || td->kind == TD_IREF) && !(td->sub_flags & 0x5)) {
            if (!seams->buildRefChildren)
                return ObjFirstChildRaw(sym);
            return seams->buildRefChildren(sym, td, f ? f->endTime : 0, 0x7fffffff);
        }
        if (td->kind == TD_RECORD && td->high.p && ObjClassIn(sym, ZVX_CLASS_COMPOUND_SIGNAL) &&
            sym->kind == 83)
            return BuildClassItemChildren(sym, nullptr);
        if (sym->kind == 1110 && td->kind == TD_ACCESS && !td_is_c_type(td) && f && f->rdb) {
            if (!seams->makeAccessVariableChildren)
                return ObjFirstChildRaw(sym);
            return seams->makeAccessVariableChildren(sym, f->endTime, 0);
        }
        if (sym->kind == 1170 && f && f->rdb)
            return ObjFirstChildRaw(sym);
        if (c->firstChild && c->firstChild != ZVX_UNEXPANDED)
            return c->firstChild;
        // Only a null pointer asks for expansion; a list that still holds the mark goes on to the
        // type cases below. If the expansion attaches nothing, those cases get their turn too.
        if (!c->firstChild && seams->expandChildren) {
            ZvxFile* ds = zvxGetActiveDataset();
            if (ds) {
                if (seams->expandBusy && seams->expandBusy(ds))
                    return nullptr;
                seams->expandChildren(ds, sym, sym);
                if (ZvxObj* made = ObjFirstChildRaw(sym))
                    return made;
            }
        }
        bool packedLogic = td_flag(td, TDF_PACKED_RANGE) && (td->kind == TD_REG || td->kind == TD_BIT);
        bool twoStatePacked = td_flag(td, 0x20000 | TDF_PACKED) && !(td->flags & 0x80000);
        // Once one of these branches is chosen, the later ones are not tried. A packed type
        // without a bitChildren seam therefore ends in the null at the bottom and not in
        // elementChildren.
        if (packedLogic || twoStatePacked) {
            if (seams->bitChildren)
                return seams->bitChildren(sym);
        } else if (VL_IS_PACKED_VREG(td) && !td_flag(td, TDF_SCALARED) && sym->kind != 281) {
            if (seams->elementChildren)
                return seams->elementChildren(sym);
        } else if (f && (f->mode == 2 || f->mode == 8) && ObjHasLoggedValues(sym) &&
                   !td_is_dynamic_container(td) && td->kind != TD_ASSOC) {
            ZvxValueDesc* vd = ObjGetValueDesc(sym);
            // The address of this local copy is what ObjDefineChildren receives, so moving the
            // cursor there does not change the pointer kept in the value description.
            const uint32_t* cursor = vd ? vd->an : nullptr;
            // The mark must go before children are defined, or the list would start from a
            // sentinel instead of from empty.
            if (c->firstChild == ZVX_UNEXPANDED)
                c->firstChild = nullptr;
            ObjDefineChildren(f, 0, sym, cursor ? &cursor : nullptr, nullptr, nullptr);
            return ObjFirstChildRaw(sym);
        }
        return nullptr;
    }
    if (sym->cls == ZVX_CLASS_VIRTUAL_SIGNAL || sym->cls == ZVX_CLASS_VIRTUAL_EXPR) {
        if (ZvxObj* first = ObjFirstChildRaw(sym))
            return first;
        if (ObjIsVirtual(sym) && seams->virtualChildren)
            return seams->virtualChildren(sym);
        return nullptr;
    }
    return nullptr;
}

// Gives the head of the process list, with the mark read as empty. For a file in mode 1 it does
// its work through side effects instead: each process goes into the region's name table and is
// flagged as declared, and the answer is null, so walks over such a file meet no processes.
ZvxObj* ObjFirstProcess(ZvxObj* region)
{
    auto* r = ObjAsRegion(region);
    if (!r || region->kind == 1000)
        return nullptr;
    ZvxObj* first = r->firstProcess == ZVX_UNEXPANDED ? nullptr : r->firstProcess;
    if (ZvxFile* f = ObjReaderFile(region); f && f->mode == 1) {
        if (!r->nameTable)
            r->nameTable = zvxNameTableCreate(region);
        for (ZvxObj* p = first; p; p = p->next) {
            zvxNameTableReplace(r->nameTable, p);
            p->flags |= ZVX_OBJ_DECLARED;
        }
        return nullptr;
    }
    return first;
}

// ---- Walks ------------------------------------------------------------------------------------
ZvxObj* ObjNextSiblingOfKind(ZvxObj* sym, uint32_t low, uint32_t high)
{
    return sym ? firstInFilter(sym->next, low, high) : nullptr;
}

// Walks two lists as one: children first, then processes if the masks ask for them. Pass null to
// start and the last result to go on. When the children run out, the walk moves to the first
// matching process.
ZvxObj* ObjNextOfKind(ZvxObj* parent, ZvxObj* current, uint32_t low, uint32_t high)
{
    ZvxObj* next =
        current ? firstInFilter(current->next, low, high) : firstInFilter(ObjFirstChild(parent), low, high);
    if (next)
        return next;
    if (!wantsProcesses(low, high))
        return nullptr;
    // A process as current means the second list is already being walked. Without this test the
    // end of that list would lead back to its first entry and the walk would never finish.
    if (current && isProcessKind(current->kind) && current->cls == ZVX_CLASS_PROCESS)
        return nullptr;
    return firstInFilter(ObjFirstProcess(parent), low, high);
}

ZvxObj* ObjNextOfKindAndPort(ZvxObj* parent, ZvxObj* current, uint32_t low, uint32_t high, uint32_t portMask)
{
    ZvxObj* s = current ? current->next : ObjFirstChild(parent);
    for (; s && s != ZVX_UNEXPANDED; s = s->next) {
        if (!inFilter(s, low, high))
            continue;
        if (portMask == 15)
            return s;
        // The port bits sit from bit 24 of the flags upwards. Flags of 0x02000000 give 2, which
        // passes a portMask of 3 but not one of 4. A portMask of 15 was accepted above without
        // this test, so it also lets through objects that carry no port bits.
        if (ObjClassIn(s, ZVX_CLASSES_VALUE) && ((s->flags >> 24) & portMask))
            return s;
    }
    return nullptr;
}

ZvxObj* ObjNextScope(ZvxObj* parent, ZvxObj* current)
{
    return ObjNextOfKind(parent, current, 0x1e80be, 0x622d3c01);
}

// Steps in pre-order: first child, then next sibling, then the next sibling of the nearest
// ancestor that has one. An object outside the masks is skipped together with everything below it.
// The climb goes up to the root, so a caller who wants one subtree must stop the walk itself.
ZvxObj* ObjNextInTree(ZvxObj* sym, uint32_t low, uint32_t high)
{
    if (!sym)
        return nullptr;
    if (ZvxObj* c = firstInFilter(ObjFirstChild(sym), low, high))
        return c;
    for (ZvxObj* s = sym; s; s = s->parent)
        if (ZvxObj* n = firstInFilter(s->next, low, high))
            return n;
    return nullptr;
}

ZvxObj* ObjNthChildOfKind(ZvxObj* sym, int n, uint32_t low, uint32_t high)
{
    if (!ObjClassIn(sym, ZVX_CLASSES_CHILDREN) || n <= 0)
        return nullptr;
    // Counting starts at 1: n of 1 gives the first match, and an n beyond the last match gives
    // null.
    for (ZvxObj* s = firstInFilter(ObjFirstChild(sym), low, high); s; s = firstInFilter(s->next, low, high))
        if (--n == 0)
            return s;
    return nullptr;
}

ZvxObj* ObjChildIf(ZvxObj* parent, ZvxObj* current, bool (*predicate)(ZvxObj*))
{
    ZvxObj* s = current ? current->next : ObjFirstChild(parent);
    for (; s && s != ZVX_UNEXPANDED; s = s->next)
        if (!predicate || predicate(s))
            return s;
    return nullptr;
}

ZvxObj* ObjNextChild(ZvxObj* process, ZvxObj* current)
{
    if (current)
        return current->next == ZVX_UNEXPANDED ? nullptr : current->next;
    return ObjFirstChild(process);
}

int ObjDeclaredWidth(ZvxObj* sym)
{
    if (!ObjIsValueSymbol(sym))
        return 0;
    // Kinds with this bit take their width from the type, and from a packed range only. Other
    // kinds are measured by counting matching children, which may expand the symbol through
    // ObjFirstChild.
    if (ObjKindBit(sym->kind) & 0x200000) {
        type_desc* td = ObjGetTypeDesc(sym);
        if (td && td_flag(td, TDF_PACKED_RANGE))
            return static_cast<int>(td_bit_width(td));
        return 0;
    }
    int n = 0;
    for (ZvxObj* s = firstInFilter(ObjFirstChild(sym), 0xffe01f00, 0x1010c0f6); s;
         s = firstInFilter(s->next, 0xffe01f00, 0x1010c0f6))
        ++n;
    return n;
}

ZvxObj* ObjIndexPath(ZvxObj* sym, const int32_t* indices, int count)
{
    ZvxObj* cur = sym;
    for (int i = 0; i < count && cur; ++i) {
        type_desc* td = ObjGetTypeDesc(cur);
        int32_t pos = 0;
        if (!td || !indices || !exprIndexToOffset(td, indices[i], indices[i], &pos))
            return nullptr;
        // An access type has one more child in front of its elements, so offset 0 selects the
        // second child.
        if (td->kind == TD_ACCESS)
            ++pos;
        // pos counts steps from the first matching child: 2 selects the third. Too few children
        // leave cur null, which ends the loop and makes the whole path fail. A count of 0 returns
        // sym itself.
        ZvxObj* c = firstInFilter(ObjFirstChild(cur), kAllLow, kAllHigh);
        for (int32_t k = 0; c && k < pos; ++k)
            c = firstInFilter(c->next, kAllLow, kAllHigh);
        cur = c;
    }
    return cur;
}

ZvxObj* ObjFindDesignUnitScope(ZvxObj* sym)
{
    ZvxFile* ds = zvxGetActiveDataset();
    // In mode 4 the answer does not depend on sym at all: it is the first child of the top region.
    if (ds && ds->mode == 4)
        return ObjFirstChild(static_cast<ZvxObj*>(ds->topRegion));
    static const int16_t kinds[] = {20, 56, 720, 1010, 1040, 1090, 1181, 1184, 1608, 2003, 2100, 3000, 3061};
    for (ZvxObj* s = sym; s; s = s->parent) {
        // The starting symbol is compared with the kinds even when it is no scope; ancestors must
        // be scopes to count.
        if (s != sym && !ObjIsScope(s))
            continue;
        for (int16_t k : kinds)
            if (s->kind == k)
                return s;
    }
    return nullptr;
}

ZvxObj* zvxDesignUnitMatches(const char* name, ZvxObj* scope)
{
    if (!name || !scope)
        return nullptr;
    // This list is shorter than the one in ObjFindDesignUnitScope, so a scope found there, for
    // example of kind 56 or 3000, can still be refused here whatever its name.
    switch (scope->kind) {
    case 20:
    case 1010:
    case 1090:
    case 1181:
    case 1608:
    case 2100:
    case 3061: break;
    default: return nullptr;
    }
    ZvxRegionInfo* info = ObjGetRegionInfo(scope);
    if (info && info->primary && std::strcmp(info->primary, name) == 0)
        return scope;
    return nullptr;
}

// ---- ObjFindChild ---------------------------------------------------------------------------
ZvxObj* ObjFindChildEx(ZvxObj* parent, const char* name, int fallback)
{
    if (!parent || !name)
        return nullptr;
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    // Names with a leading '@' denote run-time objects, not children. They are looked up by text
    // in the parent's file, class objects first, and a miss ends the search here.
    if (name[0] == '@') {
        ZvxObj* found = nullptr;
        if (seams->rdbFindClassObjectByText)
            found = seams->rdbFindClassObjectByText(parent->file, name);
        if (!found && seams->rdbFindAccessObjectByText)
            found = seams->rdbFindAccessObjectByText(parent->file, name);
        return found;
    }
    auto* r = ObjAsRegion(parent);
    if (!r || !r->nameTable) {
        // The first lookup in a region fills the table while it searches, so the loop below runs
        // to the end even after a match. Later lookups go straight to zvxNameTableFind. A parent
        // that is no region has no table and is scanned each time.
        if (r)
            r->nameTable = zvxNameTableCreate(parent);
        bool nocase = ObjIsVhdlRegion(parent) && name[0] != '\\';
        bool plainProcess = parent->kind == 1070 && parent->subKind == 0;
        ZvxObj* result = nullptr;
        for (ZvxObj* c = ObjFirstChild(parent); c && c != ZVX_UNEXPANDED; c = c->next) {
            if (r)
                zvxNameTableEnter(r->nameTable, c);
            if (!c->name)
                continue;
            bool match = nocase ? strcasecmp(c->name, name) == 0 : std::strcmp(c->name, name) == 0;
            if (!match)
                continue;
            // The first match wins, except that one of kind 20 with subKind 83 gives way to a
            // later child of the same name.
            if (result && !(result->kind == 20 && result->subKind == 83))
                continue;
            if (plainProcess && c->cls == ZVX_CLASS_SCALAR_VARIABLE) {
                int k = c->kind;
                // In a plain process, a scalar variable whose kind equals its subKind is passed
                // over unless it is one of the four listed kinds. It has already been entered in
                // the table by then.
                if (!(k == 1110 || k == 1130 || k == 1131 || k == 1136 || k != c->subKind))
                    continue;
            }
            result = c;
        }
        if (result)
            return result;
    }
    ZvxObj* found = r ? zvxNameTableFind(r->nameTable, name) : nullptr;
    if (!found && fallback && r) {
        // Processes hang on their own list, so the child scan does not see them. This comparison
        // ignores case whatever the language of the region.
        for (ZvxObj* p = r->firstProcess == ZVX_UNEXPANDED ? nullptr : r->firstProcess; p; p = p->next)
            if (p->name && strcasecmp(p->name, name) == 0) {
                found = p;
                break;
            }
    }
    // The name as written comes first; only after a miss is "\abc " tried as "abc". The switch is
    // off during the nested call, because the plain text could itself begin with a backslash.
    if (!found && name[0] == '\\' && g_escapedRetry) {
        dstr plain;
        dstrInit(&plain);
        plainText(name, &plain);
        g_escapedRetry = 0;
        found = ObjFindChildEx(parent, dstrValue(&plain), fallback);
        g_escapedRetry = 1;
        dstrFree(&plain);
    }
    return found;
}

ZvxObj* ObjFindChild(ZvxObj* parent, const char* name) { return ObjFindChildEx(parent, name, 1); }

ZvxObj* ObjFindScopeChildByName(ZvxObj* region, const char* name)
{
    auto* r = ObjAsRegion(region);
    if (!r || !name)
        return nullptr;
    if (!r->nameTable)
        r->nameTable = zvxNameTableCreate(region);
    ZvxObj* found = nullptr;
    for (ZvxObj* c = ObjFirstChild(region); c && c != ZVX_UNEXPANDED; c = c->next) {
        zvxNameTableEnter(r->nameTable, c);
        // There is no break, so every child reaches the table and the last scope of that name
        // wins, unlike in ObjFindChildEx.
        if ((ObjIsScope(c) || c->kind == 56) && c->name && strcasecmp(c->name, name) == 0)
            found = c;
    }
    return found;
}

ZvxObj* zvxClassObjectById(ZvxFile* file, uint32_t low, uint32_t high)
{
    if (!file || !zvxSymbolSeams()->rdbGetClassObject)
        return nullptr;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 0x100000002.
    return zvxSymbolSeams()->rdbGetClassObject(file, (uint64_t{high} << 32) | low);
}

ZvxObj* zvxAccessObjectById(ZvxFile* file, uint32_t low, uint32_t high)
{
    if (!file || !zvxSymbolSeams()->rdbFindAccessObject)
        return nullptr;
    return zvxSymbolSeams()->rdbFindAccessObject(file, (uint64_t{high} << 32) | low);
}
