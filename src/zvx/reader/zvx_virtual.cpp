// Virtual objects: making them from compiled expressions, installing them under unique
// names (merging equal definitions), explicit links, destroying them, the common region
// of their operands, the logged-inputs test and named types.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <unordered_map>
#include <vector>

#include <tcl.h>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/reader/zvx_virtual.h"
#include "zvx/reader/zvx_virtual_internal.h"

namespace {

// Side table keyed by object address, for data the symbol structs do not carry. An entry has to be
// erased before its object is freed, otherwise a later object at the same address would find it.
std::unordered_map<ZvxObj*, ZvxVirtInfo>& infos()
{
    static std::unordered_map<ZvxObj*, ZvxVirtInfo> m;
    return m;
}

// A cast name and the type it stands for. The table stores the pointer only; clearing or replacing
// an entry does not free the type.
struct NamedType {
    std::string name;
    type_desc* type;
};
std::vector<NamedType>& namedTypes()
{
    static std::vector<NamedType> v;
    return v;
}

// Set by zvxCreateVirtual and then kept, so a direct call of zvxInstallExpr works with the value
// of the last zvxCreateVirtual, or 0 after a reset.
int g_wrap = 0;
// Backs the pointer returned by zvxVirtualUniqueName; each call overwrites it, so callers
// duplicate the text before keeping it.
std::string g_uniqueName;

// A NULL or empty name passes because the installer makes one up later, and a name starting with a
// backslash is an escaped identifier whose characters are not checked. Otherwise "bus_3" passes
// and "bus[3]" is refused.
bool nameIsLegal(const char* name)
{
    if (!name || name[0] == '\\')
        return true;
    for (const char* p = name; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_')
            return false;
    return true;
}

// The search starts at the parent, so a region passed in answers the region around it, not itself.
// NULL when no ancestor is a region.
ZvxObj* regionOf(ZvxObj* sym)
{
    ZvxObj* p = sym ? sym->parent : nullptr;
    while (p && !(p->cls & ZVX_CLASSES_REGION))
        p = p->parent;
    return p;
}

ZvxObj* linkTarget(ZvxObj* sym)
{
    auto* l = ObjAsLink(sym);
    return l ? l->target : nullptr;
}

// Two virtuals count as equal when their nameless save texts match, ignoring letter case. The
// names stay out of it because the installer compares a new "sum" with an existing "sum001".
bool sameText(ZvxObj* a, ZvxObj* b)
{
    dstr ta, tb;
    dstrInit(&ta);
    dstrInit(&tb);
    zvxVirtualSaveText(a, &ta, 1, 0);
    zvxVirtualSaveText(b, &tb, 1, 0);
    const bool same = strcasecmp(dstrValue(&ta), dstrValue(&tb)) == 0;
    dstrFree(&ta);
    dstrFree(&tb);
    return same;
}

// A symbol without a record answers NULL, so two such symbols count as having the same scope when
// the installer compares them.
ZvxObj* envOf(ZvxObj* sym)
{
    ZvxVirtInfo* i = zvxVirtInfoFind(sym);
    return i ? i->env : nullptr;
}

// Frees a virtual that was never linked.
void freeUnlinked(ZvxObj* sym)
{
    if (!sym)
        return;
    // The object owns its expression, so that goes first. A delayed signal's original is not
    // released here; zvxCreateDelayedSignal does that itself.
    if (sym->cls == ZVX_CLASS_VIRTUAL_EXPR) {
        auto* e = static_cast<ZvxVExprObj*>(sym);
        zvxVirtExprDrop(e->expr);
        e->expr = nullptr;
    }
    if (auto* l = ObjAsLink(sym)) {
        if (l->target && l->target->refCount > 0)
            --l->target->refCount;
        l->target = nullptr;
    }
    infos().erase(sym);
    ObjClear(sym);
    ObjFree(sym);
}

}  // namespace

// ---- Shared helpers -------------------------------------------------------------------------

ZvxObj* zvxVirtMakeLink(ZvxObj* target, const char* name)
{
    auto* l = static_cast<ZvxLinkObj*>(ObjAlloc(ZVX_CLASS_LINK, 0));
    if (!l)
        return nullptr;
    l->kind = l->subKind = 2001;
    l->name = zvxStrdup(name ? name : "");
    l->target = target;
    // The link holds a reference on its target. Whoever frees a link that was never attached has
    // to give that reference back, as freeUnlinked and zvxVirtFreeUnattached do.
    ObjRetain(target);
    return l;
}

// Undoes a half-built list of children that have no parent yet. The vector is emptied at the end
// so that the caller is not left with dangling pointers.
void zvxVirtFreeUnattached(std::vector<ZvxObj*>& made)
{
    for (ZvxObj* c : made) {
        if (auto* l = ObjAsLink(c)) {
            if (l->target && l->target->refCount > 0)
                --l->target->refCount;
            l->target = nullptr;
        }
        ObjClear(c);
        ObjFree(c);
    }
    made.clear();
}

// Creates an empty record when there is none; use zvxVirtInfoFind to ask whether a symbol has one.
// The reference stays valid while other records come and go, until this one is erased.
ZvxVirtInfo& zvxVirtInfo(ZvxObj* sym) { return infos()[sym]; }
void zvxVirtInfoErase(ZvxObj* sym) { infos().erase(sym); }

ZvxVirtInfo* zvxVirtInfoFind(ZvxObj* sym)
{
    auto it = infos().find(sym);
    return it == infos().end() ? nullptr : &it->second;
}
// Starts from a blank record even if one is already stored under this address, so no scope,
// original or delay carries over from it.
ZvxVirtInfo& zvxVirtInfoNew(ZvxObj* sym)
{
    ZvxVirtInfo& i = infos()[sym];
    i = ZvxVirtInfo{};
    return i;
}
void zvxVirtInfoReset()
{
    infos().clear();
    namedTypes().clear();
    g_wrap = 0;
}

void zvxAppendElement(dstr* out, const char* text)
{
    // Tcl quotes the text as one list element: "a b" becomes "{a b}" and an empty or NULL text
    // becomes "{}". The scratch string starts empty, so Tcl puts no separating space in front;
    // separators are up to the caller.
    Tcl_DString d;
    Tcl_DStringInit(&d);
    Tcl_DStringAppendElement(&d, text ? text : "");
    dstrAppend(out, Tcl_DStringValue(&d));
    Tcl_DStringFree(&d);
}

std::string zvxVirtPath(ZvxObj* sym) { return ObjGetPath(sym, zvxMultipleDatasetsOpen()); }

int zvxConcatWrapFlag() { return g_wrap; }

// On success the new object owns expr. On NULL the caller still owns it and must drop it, as
// zvxInstallExpr does.
ZvxObj* zvxVirtMakeFunction(int kind, const char* name, void* expr, ZvxObj* env)
{
    ZvxExprView view{};
    if (!zvxVirtExprView(expr, &view))
        return nullptr;
    ZvxFile* vds = zvxVirtualDataset();
    if (!vds)
        return nullptr;
    auto* e = static_cast<ZvxVExprObj*>(ObjAlloc(ZVX_CLASS_VIRTUAL_EXPR, 0));
    ZvxValueDesc* vd = ObjValueDescCreate();
    if (!e || !vd) {
        if (e)
            ObjFree(e);
        ObjValueDescRelease(&vd);
        zvxReportError(10, "Memory allocation failed making virtual function");
        return nullptr;
    }
    e->kind = e->subKind = static_cast<int16_t>(kind);
    if (name)
        e->name = zvxStrdup(name);
    e->file = vds;
    e->expr = expr;
    vd->td = view.resultType;
    e->valueDesc = vd;
    // The scope is kept because the same text can mean different signals in different scopes; the
    // installer merges two virtuals only when their scopes match too.
    zvxVirtInfoNew(e).env = env;
    if (view.topKind == 19)
        e->flags |= ZVX_VIRT_CONCAT;
    // Children are made on demand unless the expression is its one input read plainly.
    const bool plainReference = view.inputCount == 1 && view.topKind == 5;
    // The marker is not a real child, only a sign that expansion is still to come. A concatenation
    // gets it even without inputs, for example one of constants only; another expression without
    // inputs has no children.
    if (view.topKind == 19 || (view.inputCount > 0 && !plainReference))
        e->firstChild = ZVX_UNEXPANDED;
    return e;
}

// ---- Making virtuals -----------------------------------------------------------------------------

ZvxObj* zvxCreateVirtual(const char* name, ZvxObj* scope, ZvxObj* region, const char* text, int wrap,
                         int options)
{
    // Clearing first lets the check after compiling tell whether the compiler recorded an error of
    // its own. If it did, that error is kept instead of the general "Cannot compile" one.
    zvxClearError();
    if (!text) {
        zvxReportError(3, "zvxCreateVirtual: NULL argument: exprString");
        return nullptr;
    }
    if (!nameIsLegal(name)) {
        zvxReportError(3, "Error: virtual signal name \"%s\" contains illegal characters", name);
        return nullptr;
    }
    ZvxVirtualExprSeams* seams = zvxVirtualExprSeams();
    if (!seams->createExpr) {
        zvxReportError(14, "zvxCreateVirtual: waveform expressions are not available");
        return nullptr;
    }
    // Must be set before compiling, since zvxConcatWrapFlag hands it out to code building
    // concatenations, and zvxInstallExpr reads it again afterwards.
    g_wrap = wrap;
    void* expr = seams->createExpr(scope, text);
    if (!expr) {
        if (!zvxLastErrorCode())
            zvxReportError(14, "Cannot compile expression \"%s\"", text);
        return nullptr;
    }
    return zvxInstallExpr(name, scope, region, expr, options);
}

// Picks the kind of object from the kind of expression, then names, flags and installs it. A
// signal reference or a new signal needs only its symbol, so the expression is dropped; the other
// kinds become function objects that own it.
ZvxObj* zvxInstallExpr(const char* name, ZvxObj* scope, ZvxObj* region, void* expr, int options)
{
    ZvxExprView view{};
    if (!zvxVirtExprView(expr, &view)) {
        zvxReportError(14, "zvxInstallExpr: NULL argument: expr");
        return nullptr;
    }
    const bool implicit = (options & 0x100) != 0;
    ZvxObj* virt = nullptr;
    switch (view.kind) {
    case 2: {
        ZvxObj* target = view.symbol;
        if (!target) {
            zvxVirtExprDrop(expr);
            zvxReportError(14, "Corrupted virtual expression: signal reference without symbol");
            return nullptr;
        }
        if (!zvxVirtualDataset()) {
            zvxVirtExprDrop(expr);
            return nullptr;
        }
        // With the wrap flag a lone signal becomes a compound with one link child; without it, a
        // bare link marked as an alias.
        if (g_wrap) {
            auto* c = static_cast<ZvxCompoundObj*>(ObjAlloc(ZVX_CLASS_VIRTUAL_SIGNAL, 0));
            ZvxValueDesc* src = ObjGetValueDesc(target);
            ZvxValueDesc* vd = ObjValueDescCreate();
            // The slot array is taken through zvxCopyAnArray, while a single channel pointer is
            // shared with the source. A per-slot source has no one channel to share, so the new
            // descriptor becomes SINGLE_LOG with a null channel. If the target has no descriptor,
            // the new one stays as created and the virtual is still made.
            if (c && vd && src) {
                vd->td = src->td;
                vd->slots = src->slots;
                vd->an = zvxCopyAnArray(src->an, src->slots);
                vd->kind = src->kind == ZVX_VD_PER_SLOT ? SINGLE_LOG : src->kind;
                vd->u.zvx_channel = src->kind == ZVX_VD_PER_SLOT ? nullptr : src->u.zvx_channel;
            }
            if (!c || !vd) {
                if (c)
                    ObjFree(c);
                ObjValueDescRelease(&vd);
                zvxVirtExprDrop(expr);
                zvxReportError(10, "Memory allocation failed making virtual signal");
                return nullptr;
            }
            c->kind = c->subKind = 2001;
            c->valueDesc = vd;
            c->file = zvxVirtualDataset();
            zvxVirtInfoNew(c);
            if (ZvxObj* l = zvxVirtMakeLink(target, ObjGetName(target)))
                ObjAppendChild(c, l);
            virt = c;
        } else {
            // The link's name is empty for now: the caller's name replaces it below, or the
            // installer generates one.
            virt = zvxVirtMakeLink(target, nullptr);
            if (!virt) {
                zvxVirtExprDrop(expr);
                return nullptr;
            }
            zvxVirtInfoNew(virt);
            virt->flags |= ZVX_VIRT_ALIAS;
            virt->file = zvxVirtualDataset();
        }
        // By now the new object refers to the target through a link with its own reference, so the
        // expression is no longer needed.
        zvxVirtExprDrop(expr);
        break;
    }
    // Compiling has already built the symbol, so the expression is only its carrier and is dropped
    // even when the symbol turns out to be missing.
    case 3:
        virt = view.symbol;
        zvxVirtExprDrop(expr);
        if (!virt) {
            zvxReportError(14, "Corrupted virtual expression: new signal without symbol");
            return nullptr;
        }
        break;
    case 5: virt = zvxVirtMakeFunction(2004, nullptr, expr, scope); break;
    default:
        virt = zvxVirtMakeFunction(2002, nullptr, expr, scope);
        if (virt && view.kind == 4)
            zvxVirtMarkRegisterSlice(virt);
        // A constant has no logged input, so its value source is set up here. On failure
        // freeUnlinked drops the expression along with the object, which is why this returns at
        // once: the shared failure path below would drop it a second time.
        if (virt && view.kind == 1) {
            if (zvxConstSource(expr, ObjGetValueDesc(virt)) != 0) {
                freeUnlinked(virt);
                return nullptr;
            }
        }
        break;
    }
    // Kinds 2 and 3 have already dropped their expression. For the others, a failed
    // zvxVirtMakeFunction has left it with this function.
    if (!virt) {
        if (view.kind != 2 && view.kind != 3)
            zvxVirtExprDrop(expr);
        return nullptr;
    }
    if (name) {
        zvxFree(virt->name);
        virt->name = zvxStrdup(name);
    }
    // The flags have to be settled before installing, because the installer picks the region and
    // decides on the explicit link from the implicit bit. A symbol built by the compiler may
    // arrive with some of these bits set, hence the clearing.
    if (implicit)
        virt->flags |= ZVX_VIRT_IMPLICIT;
    else
        virt->flags &= ~(ZVX_VIRT_IMPLICIT | 0x4u | ZVX_VIRT_VARIABLE);
    int merged = 0;
    // After a merge virt is already freed and the result is a different, older object, so only the
    // returned pointer may be used. After NULL virt is still ours to free.
    ZvxObj* installed = zvxeInstallVirtualSignal(region, virt, &merged);
    if (!installed) {
        freeUnlinked(virt);
        return nullptr;
    }
    return installed;
}

// Builds a signal object that carries only the type of its source; the source itself and the delay
// live in the side record, where zvxDelayedSignalOriginal finds them.
ZvxObj* zvxCreateDelayedSignal(const char* name, ZvxObj* signal, uint32_t delayLow, uint32_t delayHigh,
                               ZvxObj* region)
{
    zvxClearError();
    if (!signal) {
        zvxReportError(3, "zvxCreateDelayedSignal: NULL argument: signal");
        return nullptr;
    }
    if (!nameIsLegal(name)) {
        zvxReportError(3, "Error: virtual signal name \"%s\" contains illegal characters", name);
        return nullptr;
    }
    ZvxValueDesc* src = ObjGetValueDesc(signal);
    if (!src || !src->td) {
        zvxReportError(21, "zvxCreateDelayedSignal: signal %s has no value", ObjGetName(signal));
        return nullptr;
    }
    ZvxFile* vds = zvxVirtualDataset();
    if (!vds)
        return nullptr;
    auto* c = static_cast<ZvxCompoundObj*>(ObjAlloc(ZVX_CLASS_VIRTUAL_SIGNAL, 0));
    ZvxValueDesc* vd = ObjValueDescCreate();
    if (!c || !vd) {
        if (c)
            ObjFree(c);
        ObjValueDescRelease(&vd);
        zvxReportError(10, "Memory allocation failed making delayed signal");
        return nullptr;
    }
    vd->td = src->td;
    c->kind = c->subKind = 2001;
    c->valueDesc = vd;
    c->file = vds;
    if (name)
        c->name = zvxStrdup(name);
    // The record may go with a merged virtual: keep what is needed after installing.
    ZvxObj* original = ObjResolveLink(signal);
    ZvxVirtInfo& info = zvxVirtInfoNew(c);
    info.original = original;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301; both halves 0xFFFFFFFF give -1, so negative delays
    // survive.
    info.delay = static_cast<int64_t>((static_cast<uint64_t>(delayHigh) << 32) | delayLow);
    ObjRetain(original);
    if (ObjClassIn(original, ZVX_CLASSES_COMPOUND))
        c->firstChild = ZVX_UNEXPANDED;
    int merged = 0;
    ZvxObj* installed = zvxeInstallVirtualSignal(region, c, &merged);
    if (!installed) {
        ObjReleaseCheck(original);
        infos().erase(c);
        ObjClear(c);
        ObjFree(c);
        return nullptr;
    }
    // Merging erased the new record without releasing its original, so the reference taken above
    // is given back here. The surviving virtual keeps its own.
    if (merged)
        ObjReleaseCheck(original);
    return installed;
}

// Aliases and plain concatenations answer NULL because their records have no original. In that
// case *delay is left untouched.
ZvxObj* zvxDelayedSignalOriginal(ZvxObj* symbol, int64_t* delay)
{
    if (!symbol || symbol->cls != ZVX_CLASS_VIRTUAL_SIGNAL || symbol->kind != 2001)
        return nullptr;
    ZvxVirtInfo* info = zvxVirtInfoFind(symbol);
    if (!info || !info->original)
        return nullptr;
    if (delay)
        *delay = info->delay;
    return info->original;
}

// ---- Installing -----------------------------------------------------------------------------------

ZvxObj* zvxeInstallVirtualSignal(ZvxObj* region, ZvxObj* sym, int* merged)
{
    if (merged)
        *merged = 0;
    if (!sym || !ObjIsVirtual(sym)) {
        zvxReportError(21, "Corrupted arg to zvxeInstallVirtualSignal");
        return nullptr;
    }
    if (!zvxVirtualDataset())
        return nullptr;
    ZvxObj* r = nullptr;
    // An implicit virtual ignores the region passed in. An explicit one uses it, except that a
    // region of kind 1000 from another dataset is replaced by its design unit scope if one is
    // found. Without a region, the common region of the operands is used.
    if (sym->flags & ZVX_VIRT_IMPLICIT) {
        r = zvxVirtualImplicitsRegion();
    } else if (region) {
        r = region;
        if (region->kind == 1000 && region->file != zvxVirtualDatasetIfMade())
            if (ZvxObj* du = ObjFindDesignUnitScope(region))
                r = du;
    } else {
        r = zvxVirtualCommonRegion(sym);
    }
    // Reached, for example, when the operands share no region. Kind 2001 then goes to the signals
    // region, kinds 2002 and 2004 to the functions region.
    if (!r || !(r->cls & ZVX_CLASSES_REGION)) {
        r = (sym->kind == 2000 || sym->kind == 2001 || sym->kind == 2003) ? zvxVirtualSignalsRegion()
                                                                          : zvxVirtualFunctionsRegion();
    }
    if (!r)
        return nullptr;
    bool wasMerged = false;
    if (!sym->name || !*sym->name) {
        const char* unique = zvxVirtualUniqueName(r, nullptr);
        zvxFree(sym->name);
        sym->name = zvxStrdup(unique);
    } else {
        bool clash = false;
        // The scan goes on after finding a virtual of the name, because a real signal of that name
        // further along must still make the call fail. Nothing has been changed by then, so the
        // symbol stays intact for the caller.
        for (ZvxObj* c = ObjFirstChild(r); c; c = c->next) {
            if (!c->name || std::strcmp(c->name, sym->name) != 0)
                continue;
            if (!ObjIsVirtual(c)) {
                zvxReportError(27, "Error: Signal of name \"%s\" in region \"%s\" already exists", sym->name,
                               ObjGetPath(r, 0));
                return nullptr;
            }
            clash = true;
        }
        if (clash) {
            // Every virtual of that name or of a numbered form of it is a candidate.
            const std::string base = sym->name;
            // For the name "sum", both "sum" and "sum001" are candidates, while "sum01" and
            // "sum_a" are not. Looking at numbered forms keeps repeated creation of one definition
            // from adding a new number each time.
            for (ZvxObj* c = ObjFirstChild(r); c; c = c->next) {
                if (!ObjIsVirtual(c) || !c->name || std::strncmp(c->name, base.c_str(), base.size()) != 0)
                    continue;
                const char* rest = c->name + base.size();
                const bool numbered = std::strlen(rest) == 3 &&
                                      std::isdigit(static_cast<unsigned char>(rest[0])) &&
                                      std::isdigit(static_cast<unsigned char>(rest[1])) &&
                                      std::isdigit(static_cast<unsigned char>(rest[2]));
                if (*rest && !numbered)
                    continue;
                if (envOf(c) == envOf(sym) && sameText(c, sym)) {
                    if (merged)
                        *merged = 1;
                    wasMerged = true;
                    if (sym->flags & ZVX_VIRT_IMPLICIT) {}
                    // The new symbol is gone after this, and the existing one is returned as it
                    // is: no extra reference, no second explicit link.
                    freeUnlinked(sym);
                    return c;
                }
            }
            // The name must be read before it is freed, as it is the input here. With "sum" and
            // "sum001" present, the result is "sum002".
            const char* unique = zvxVirtualUniqueName(r, sym->name);
            zvxFree(sym->name);
            sym->name = zvxStrdup(unique);
        }
    }
    ObjAppendChild(r, sym);
    // This is the region's reference. An explicit virtual gets a further one from the link made
    // below.
    sym->refCount++;
    if (!(sym->flags & ZVX_VIRT_IMPLICIT) && !wasMerged) {
        zvxeInstallExplicitLink(sym, sym->name);
        zvxMarkVirtualsStale();
    }
    return sym;
}

// Adds a link of the same name to the explicits region, so explicit virtuals can be found in one
// place whichever region they live in. The link's own count of one belongs to that region.
int zvxeInstallExplicitLink(ZvxObj* virt, const char* name)
{
    ZvxObj* explicits = zvxVirtualExplicitsRegion();
    if (!explicits || !virt)
        return zvxReportError(21, "Corrupted arg to zvxeInstallExplicitLink");
    ZvxObj* l = zvxVirtMakeLink(virt, name);
    if (!l)
        return zvxReportError(10, "Memory allocation failed making explicit link");
    ObjAppendChild(explicits, l);
    l->refCount++;
    return 0;
}

int zvxDestroyVirtualSignal(ZvxObj* sym)
{
    if (!sym)
        return zvxReportError(3, "zvxDestroyVirtualSignal: NULL argument: signal");
    const bool virtualKind = sym->kind == 2001 || sym->kind == 2002 || sym->kind == 2004;
    if (!virtualKind && sym->cls != ZVX_CLASS_LINK)
        return zvxReportError(21, "zvxVirtualSignalDestroy: signal is not virtual");
    // Read now because the symbol is already freed when the answer is needed at the end.
    const bool explicitOne = !(sym->flags & ZVX_VIRT_IMPLICIT);
    // Explicit links standing for it go first.
    if (ZvxObj* explicits = zvxVirtualDatasetIfMade() ? zvxVirtualExplicitsRegion() : nullptr) {
        for (ZvxObj* c = ObjFirstChildRaw(explicits); c;) {
            // Detaching may free the link, so its successor is fetched first.
            ZvxObj* next = c->next;
            if (c != sym && linkTarget(c) == sym)
                ObjDetachChild(c);
            c = next;
        }
    }
    if (sym->cls == ZVX_CLASS_VIRTUAL_EXPR) {
        auto* e = static_cast<ZvxVExprObj*>(sym);
        zvxVirtExprDrop(e->expr);
        e->expr = nullptr;
    }
    // The record holds the only pointers to these two retained symbols, so they are released
    // before it is erased.
    if (ZvxVirtInfo* i = zvxVirtInfoFind(sym)) {
        if (i->original)
            ObjReleaseCheck(i->original);
        if (i->sliceOf)
            ObjReleaseCheck(i->sliceOf);
        i->original = i->sliceOf = nullptr;
    }
    infos().erase(sym);
    // A slice made for a caller names its signal's parent without being one of its
    // children: it is freed here like one that never had a parent.
    bool linked = false;
    for (ZvxObj* c = sym->parent ? ObjFirstChildRaw(sym->parent) : nullptr; c && !linked; c = c->next)
        linked = c == sym;
    if (linked) {
        // The count is forced to one so that the detach below gives up the last reference.
        sym->refCount = 1;
        ObjDetachChild(sym);
    } else {
        ObjClear(sym);
        ObjFree(sym);
    }
    if (explicitOne)
        zvxMarkVirtualsStale();
    return 0;
}

// ---- Names ------------------------------------------------------------------------------------------

const char* zvxVirtualUniqueName(ZvxObj* region, const char* wanted)
{
    // Finds the next number for a name, by one of three ways: no usable region gives a fixed first
    // number, an empty region gives the wanted name unchanged, and otherwise the highest number in
    // use plus one is taken. A number is added in that last case even if the wanted name is free,
    // so callers check for a clash first.
    const bool none = !wanted || !*wanted;
    const bool escaped = !none && wanted[0] == '\\';
    char buf[64];
    if (!region || !(region->cls & ZVX_CLASSES_REGION)) {
        if (none) {
            g_uniqueName = "virtual_000001";
        } else if (escaped) {
            std::string base = wanted;
            if (base.size() > 1 && base.back() == '\\')
                base.pop_back();
            std::snprintf(buf, sizeof buf, "%03d%c", 1, '\\');
            g_uniqueName = base + buf;
        } else {
            g_uniqueName = std::string(wanted) + "001";
        }
        return g_uniqueName.c_str();
    }
    ZvxObj* first = ObjFirstChild(region);
    if (!first) {
        g_uniqueName = none ? "virtual_000001" : wanted;
        return g_uniqueName.c_str();
    }
    std::string base;
    int digits = 3;
    char closing = 0;
    if (none) {
        base = "virtual_";
        digits = 6;
    } else {
        base = wanted;
        if (escaped) {
            if (base.size() > 1 && base.back() == '\\')
                base.pop_back();
            // A Verilog escaped identifier ends at white space, whereas a VHDL extended one needs
            // its closing backslash, so the number goes in front of whichever terminator applies.
            closing = ObjIsVerilogRegion(region) ? ' ' : '\\';
        }
        // An existing three-digit ending is cut off so that counting continues: "sum005" leads to
        // "sum006", not to "sum005001".
        const size_t n = base.size();
        if (n >= 3 && std::isdigit(static_cast<unsigned char>(base[n - 1])) &&
            std::isdigit(static_cast<unsigned char>(base[n - 2])) &&
            std::isdigit(static_cast<unsigned char>(base[n - 3])))
            base.resize(n - 3);
    }
    // Only names of exactly this length are looked at, which also keeps the digit reads below
    // inside the string. For "sum" the length is 6, so "sum001" counts and "sum0010" does not.
    const size_t want = base.size() + static_cast<size_t>(digits) + (closing ? 1 : 0);
    long highest = 0;
    for (ZvxObj* c = first; c; c = c->next) {
        if (!c->name || std::strlen(c->name) != want || std::strncmp(c->name, base.c_str(), base.size()) != 0)
            continue;
        long v = 0;
        bool ok = true;
        for (int i = 0; i < digits; ++i) {
            const char d = c->name[base.size() + static_cast<size_t>(i)];
            if (!std::isdigit(static_cast<unsigned char>(d))) {
                ok = false;
                break;
            }
            v = v * 10 + (d - '0');
        }
        // Gaps are not filled: with "sum001" and "sum007" present, the next name is "sum008".
        if (ok && v > highest)
            highest = v;
    }
    if (none)
        std::snprintf(buf, sizeof buf, "%06ld", highest + 1);
    else if (closing)
        std::snprintf(buf, sizeof buf, "%03ld%c", highest + 1, closing);
    else
        std::snprintf(buf, sizeof buf, "%03ld", highest + 1);
    g_uniqueName = base + buf;
    return g_uniqueName.c_str();
}

// ---- Regions and inputs -----------------------------------------------------------------------------

ZvxObj* zvxVirtualCommonRegion(ZvxObj* virt)
{
    if (!virt)
        return nullptr;
    // An alias belongs where its target lives, and a delayed signal where its original lives;
    // other kinds are worked out from all their operands.
    if (virt->cls == ZVX_CLASS_LINK)
        return regionOf(ObjResolveLink(virt));
    if (virt->cls == ZVX_CLASS_VIRTUAL_SIGNAL) {
        if (ZvxVirtInfo* i = zvxVirtInfoFind(virt); i && i->original)
            return regionOf(i->original);
        ZvxObj* common = nullptr;
        // The flag tells "no operand seen yet" from "no common region", which are both NULL in
        // common. Once the common region is lost no later operand can restore it, so the loop
        // stops.
        bool first = true;
        for (ZvxObj* c = ObjFirstChildRaw(virt); c; c = c->next) {
            ZvxObj* r = regionOf(ObjResolveLink(c));
            common = first ? r : ObjCommonAncestor(common, r);
            first = false;
            if (!common)
                break;
        }
        return common;
    }
    if (virt->cls == ZVX_CLASS_VIRTUAL_EXPR) {
        void* expr = zvxVirtExpr(virt);
        ZvxExprInputView in{};
        // An expression without inputs, such as a constant, has no operands to place it, so the
        // current context is used.
        if (!zvxVirtExprInput(expr, 0, &in))
            return zvxCurrentContextOfActive();
        ZvxObj* common = nullptr;
        for (int i = 0; zvxVirtExprInput(expr, i, &in); ++i) {
            ZvxObj* r = regionOf(ObjResolveLink(in.symbol));
            common = i == 0 ? r : ObjCommonAncestor(common, r);
            if (!common)
                break;
        }
        return common;
    }
    return nullptr;
}

// Walks down through links, originals, children and expression inputs until it reaches real
// signals, and stops at the first one without logged values. A NULL symbol counts as logged, so a
// missing operand does not spoil the answer.
int zvxVirtualInputsLogged(ZvxObj* sym)
{
    if (!sym)
        return 1;
    if (!ObjIsVirtual(sym))
        return ObjHasLoggedValues(sym) ? 1 : 0;
    if (sym->cls == ZVX_CLASS_LINK) {
        ZvxObj* t = ObjResolveLink(sym);
        // A link that resolves to nothing or to itself counts as not logged; following it would
        // never end.
        return t && t != sym ? zvxVirtualInputsLogged(t) : 0;
    }
    if (sym->kind == 2001) {
        if (ZvxVirtInfo* i = zvxVirtInfoFind(sym); i && i->original)
            return zvxVirtualInputsLogged(i->original);
        for (ZvxObj* c = ObjFirstChild(sym); c; c = c->next)
            if (!zvxVirtualInputsLogged(ObjResolveLink(c)))
                return 0;
        return 1;
    }
    if (sym->kind == 2002 || sym->kind == 2004) {
        void* expr = zvxVirtExpr(sym);
        ZvxExprInputView in{};
        // An input that is the function itself would recurse forever, so it counts as not logged.
        // A function without inputs passes.
        for (int i = 0; zvxVirtExprInput(expr, i, &in); ++i)
            if (in.symbol == sym || !zvxVirtualInputsLogged(in.symbol))
                return 0;
        return 1;
    }
    return 0;
}

type_desc* zvxCompareGoldType(ZvxObj* sym)
{
    if (!sym || sym->kind != 2005 || sym->cls != ZVX_CLASS_COMPARE)
        return nullptr;
    auto* c = static_cast<ZvxCompareObj*>(sym);
    // The operands are read as an array of symbol pointers whose first entry is the gold one.
    ZvxObj* gold = c->operands ? *static_cast<ZvxObj**>(c->operands) : nullptr;
    if (!gold) {
        // Callers can hand such a record in: a failed check, not the end of the process.
        zvxReportError(14, "../../src/tkgui/zvxVirtual(%d) Internal assertion: %s", __LINE__,
                       "gold && gold->signal");
        return nullptr;
    }
    return ObjGetTypeDesc(gold);
}

// Returns the stored pointer or NULL, and an unknown name records no error; reporting it is up to
// the caller.
type_desc* zvxFindNamedType(const char* name)
{
    if (!name)
        return nullptr;
    for (const NamedType& n : namedTypes())
        if (strcasecmp(n.name.c_str(), name) == 0)
            return n.type;
    return nullptr;
}

int zvxAddNamedType(const char* name, type_desc* type)
{
    if (!name || !*name)
        return zvxReportError(3, "zvxAddNamedType: NULL argument: name");
    if (!type)
        return zvxReportError(3, "zvxAddNamedType: NULL argument: td");
    // Adding a known name again replaces its type in place, so each name has one entry whatever
    // its letter case. Pointers handed out by earlier lookups still refer to the old type.
    for (NamedType& n : namedTypes())
        if (strcasecmp(n.name.c_str(), name) == 0) {
            n.type = type;
            return 0;
        }
    namedTypes().push_back({name, type});
    return 0;
}
