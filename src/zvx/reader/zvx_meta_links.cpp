// Link records between symbols of a log file, the reader's debug trace and the property
// list accessors.
#include "zvx/reader/zvx_meta_links.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>

#include "base/dstr.h"
#include "types/td_text.h"
#include "types/tr_list.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_symbol.h"

// Maps keyed by symbol addresses taken as unsigned numbers (never by their difference).
struct ZvxMetaLookupMaps {
    // With the qualifier in the key, one source can have a different kind 1 target for each
    // qualifier, while kind 2 allows one target per source. The maps own their entries.
    std::map<std::pair<uintptr_t, uintptr_t>, ZvxMetaLinkEntry*> kind1;
    std::map<uintptr_t, ZvxMetaLinkEntry*> kind2;
};

namespace {

uintptr_t addr(const ZvxObj* sym) { return reinterpret_cast<uintptr_t>(sym); }

// Region, subprogram and class symbols map to nothing.
bool regionLike(const ZvxObj* sym) { return (sym->cls & ZVX_CLASSES_REGION) != 0; }

// Only children already loaded are searched: ZVX_UNEXPANDED is a marker, not a symbol, and must
// not be followed. Among children of equal name the first wins.
ZvxObj* childNamed(ZvxObj* parent, const char* name)
{
    for (ZvxObj* c = ObjFirstChild(parent); c && c != ZVX_UNEXPANDED; c = c->next) {
        const char* n = ObjGetName(c);
        if (n && name && std::strcmp(n, name) == 0)
            return c;
    }
    return nullptr;
}

// A symbol without its own entry inherits its parent's mapping and then steps down by name. If
// only a is linked, to x, then c in b in a gives c in b in x where those children exist. A region
// on the way up ends the search with null, and the depth limit bounds the recursion.
ZvxObj* mapInherited(ZvxMetaLookup* lookup, ZvxObj* sym, ZvxObj* qualifier, bool kind1, int depth)
{
    if (!lookup || !sym || regionLike(sym) || depth > 4096)
        return nullptr;
    ZvxMetaLinkEntry* e =
        kind1 ? zvxMetaLookupFind1(lookup, sym, qualifier) : zvxMetaLookupFind2(lookup, sym);
    if (e)
        return e->targetSym;
    ZvxObj* m = mapInherited(lookup, sym->parent, qualifier, kind1, depth + 1);
    if (!m)
        return nullptr;
    // A target without loaded children stands for everything below the source.
    ZvxObj* first = ObjFirstChild(m);
    if (!first || first == ZVX_UNEXPANDED)
        return m;
    ZvxObj* child = childNamed(m, ObjGetName(sym));
    // Without a child of the same name the answer is the parent's target, a coarser match rather
    // than none.
    return child ? child : m;
}

// The direct lookups go first. Only when both fail is the last path component split off, the rest
// resolved the same way, and the component sought among the parent's children.
ZvxObj* resolveFull(ZvxFile* file, const std::string& full, int depth)
{
    if (ZvxObj* sym = zvxFindByPath(full.c_str(), nullptr, file))
        return sym;
    const char* cursor = full.c_str();
    if (ZvxObj* sym = zvxLookupDatasetPath(static_cast<ZvxObj*>(file->topRegion), &cursor, nullptr))
        return sym;
    // Symbols below signals (fibers, attributes, elements): the parent's child by name.
    const size_t slash = full.find_last_of('/');
    // These cases leave no parent or no child name to split off, and the depth limit bounds the
    // recursion on long paths.
    if (slash == std::string::npos || slash + 1 >= full.size() || depth > 256)
        return nullptr;
    // A slash right after the dataset separator is the leading one, with no parent before it. If
    // the separator is ":", sim:/top/clk splits at the second slash, but sim:/top has its colon at
    // 3 and its slash at 4, so the search ends there.
    const size_t colon = full.find(zvxDatasetSeparator());
    if (colon != std::string::npos && slash <= colon + 1)
        return nullptr;
    ZvxObj* parent = resolveFull(file, full.substr(0, slash), depth + 1);
    return parent ? childNamed(parent, full.c_str() + slash + 1) : nullptr;
}

void freeEntryVisitor(void* data, void*) { zvxMetaLinkEntryFree(static_cast<ZvxMetaLinkEntry*>(data)); }

// ---- debug trace state ----
struct TraceState {
    bool enabled = false;
    bool pathSet = false;
    std::string path = "zvxdebug.out";
    bool hasPath = true;
    FILE* out = nullptr;
    bool ownsOut = false;
    int level = 0;
} g_trace;

std::string g_datasetPath;

}  // namespace

// The two parts are made separately, and if either fails the half-built lookup goes through
// zvxMetaLookupDestroy, which tests each part before using it.
ZvxMetaLookup* zvxMetaLookupCreate()
{
    auto* lookup = new (std::nothrow) ZvxMetaLookup{};
    if (!lookup)
        return nullptr;
    lookup->pending = trListCreate(0, nullptr, nullptr, __FILE__, __LINE__);
    lookup->maps = new (std::nothrow) ZvxMetaLookupMaps;
    if (!lookup->pending || !lookup->maps) {
        zvxMetaLookupDestroy(lookup);
        return nullptr;
    }
    return lookup;
}

// An entry sits either in the pending list or in one of the maps, so walking both frees it once.
// Code that moves an entry must keep to that.
void zvxMetaLookupDestroy(ZvxMetaLookup* lookup)
{
    if (!lookup)
        return;
    if (lookup->pending) {
        trListForEach(lookup->pending, 0, freeEntryVisitor, nullptr);
        trListDestroy(lookup->pending);
    }
    if (lookup->maps) {
        for (auto& [key, e] : lookup->maps->kind1)
            zvxMetaLinkEntryFree(e);
        for (auto& [key, e] : lookup->maps->kind2)
            zvxMetaLinkEntryFree(e);
        delete lookup->maps;
    }
    delete lookup;
}

// This only looks, so it gives null for a file that has no links yet; zvxMetaLookupGet creates the
// lookup.
ZvxMetaLookup* zvxMetaLookupOf(ZvxFile* file)
{
    return file ? static_cast<ZvxMetaLookup*>(file->trHooks[0]) : nullptr;
}

ZvxMetaLookup* zvxMetaLookupGet(ZvxFile* file)
{
    if (!file)
        return nullptr;
    // A failed creation leaves the slot null, so the next call tries again.
    if (!file->trHooks[0])
        file->trHooks[0] = zvxMetaLookupCreate();
    return static_cast<ZvxMetaLookup*>(file->trHooks[0]);
}

// Clearing the slot lets a second release do nothing and a later zvxMetaLookupGet start afresh.
void zvxMetaLookupRelease(ZvxFile* file)
{
    if (!file)
        return;
    zvxMetaLookupDestroy(static_cast<ZvxMetaLookup*>(file->trHooks[0]));
    file->trHooks[0] = nullptr;
}

// The texts are copied, so the caller keeps its own. Kind 1 needs a qualifier, while one given for
// kind 2 is ignored. A missing name becomes an empty text.
ZvxMetaLinkEntry* zvxMetaLinkEntryCreate(int kind, const char* name, const char* source, const char* target,
                                         const char* qualifier)
{
    if (kind != 1 && kind != 2)
        return nullptr;
    if (!source || !target || (kind == 1 && !qualifier))
        return nullptr;
    auto* e = new (std::nothrow) ZvxMetaLinkEntry{};
    if (!e)
        return nullptr;
    e->kind = kind;
    e->pending = 1;
    e->name = zvxStrdup(name ? name : "");
    e->source = zvxStrdup(source);
    e->target = zvxStrdup(target);
    e->qualifier = kind == 1 ? zvxStrdup(qualifier) : nullptr;
    return e;
}

void zvxMetaLinkEntryFree(ZvxMetaLinkEntry* e)
{
    if (!e)
        return;
    zvxFree(e->name);
    zvxFree(e->source);
    zvxFree(e->target);
    zvxFree(e->qualifier);
    delete e;
}

// The list takes the entry over. The flag makes the next zvxTrResolvePending walk the list;
// without it the new entry would stay unresolved.
void zvxMetaLookupAddPending(ZvxMetaLookup* lookup, ZvxMetaLinkEntry* entry)
{
    if (!lookup || !entry)
        return;
    trListAppend(lookup->pending, entry, nullptr, __FILE__, __LINE__);
    lookup->flags |= ZVX_META_DIRTY;
}

// Symbols found stay in the entry when another path fails, so a later try looks up only what is
// missing. After a result of 0 the map owns the entry: the caller must drop it from its list and
// not resolve it again.
int zvxMetaLinkEntryResolve(ZvxFile* file, ZvxMetaLinkEntry* e)
{
    if (!file || !e)
        return 1;
    if (!e->sourceSym && !(e->sourceSym = zvxLinkResolvePath(file, e->source)))
        return 1;
    if (!e->targetSym && !(e->targetSym = zvxLinkResolvePath(file, e->target)))
        return 1;
    if (e->kind == 1 && !e->qualifierSym && !(e->qualifierSym = zvxLinkResolvePath(file, e->qualifier)))
        return 1;
    ZvxMetaLookup* lookup = zvxMetaLookupGet(file);
    if (!lookup)
        return 1;
    // The marks are set only once every needed symbol is known, so a failed try leaves the symbols
    // unmarked.
    e->pending &= ~1;
    e->sourceSym->extraFlags |= ZVX_XOBJ_LINK_SOURCE;
    e->targetSym->flags |= ZVX_OBJ_LINK_TARGET;
    e->targetSym->extraFlags |= ZVX_XOBJ_LINK_TARGET;
    // A later entry for the same source replaces the earlier one, which is freed.
    if (e->kind == 1) {
        // try_emplace leaves an existing entry in place and reports it; the exchange then stores
        // the new one and hands the old one over to be freed.
        auto [it, fresh] = lookup->maps->kind1.try_emplace({addr(e->sourceSym), addr(e->qualifierSym)}, e);
        if (!fresh)
            zvxMetaLinkEntryFree(std::exchange(it->second, e));
    } else {
        auto [it, fresh] = lookup->maps->kind2.try_emplace(addr(e->sourceSym), e);
        if (!fresh)
            zvxMetaLinkEntryFree(std::exchange(it->second, e));
    }
    return 0;
}

int zvxMetaLinkEntryTryResolve(ZvxFile* file, ZvxMetaLinkEntry* e)
{
    if (!e || (e->kind != 1 && e->kind != 2))
        return 1;
    return zvxMetaLinkEntryResolve(file, e);
}

// This finds exact pairs only; inheritance from parents is added by zvxMetaLookupMap1.
ZvxMetaLinkEntry* zvxMetaLookupFind1(ZvxMetaLookup* lookup, ZvxObj* source, ZvxObj* qualifier)
{
    if (!lookup || !lookup->maps)
        return nullptr;
    auto it = lookup->maps->kind1.find({addr(source), addr(qualifier)});
    return it == lookup->maps->kind1.end() ? nullptr : it->second;
}

ZvxMetaLinkEntry* zvxMetaLookupFind2(ZvxMetaLookup* lookup, ZvxObj* source)
{
    if (!lookup || !lookup->maps)
        return nullptr;
    auto it = lookup->maps->kind2.find(addr(source));
    return it == lookup->maps->kind2.end() ? nullptr : it->second;
}

ZvxObj* zvxMetaLookupMap1(ZvxMetaLookup* lookup, ZvxObj* sym, ZvxObj* qualifier)
{
    return mapInherited(lookup, sym, qualifier, true, 0);
}

ZvxObj* zvxMetaLookupMap2(ZvxMetaLookup* lookup, ZvxObj* sym)
{
    return mapInherited(lookup, sym, nullptr, false, 0);
}

// A virtual expression is replaced by its nearest ancestor of another sort, or by the topmost one
// if there is none, and that symbol is asked for its file.
ZvxFile* zvxLinkFileOfSymbol(ZvxObj* sym)
{
    while (sym && sym->kind == 2002 && sym->cls == ZVX_CLASS_VIRTUAL_EXPR && sym->parent)
        sym = sym->parent;
    if (!sym)
        return nullptr;
    if (ZvxFile* f = zvxSymGetFile(sym))
        return f;
    return ObjReaderFile(sym);
}

// zvxTrDatasetPath returns a shared buffer; the conversion to std::string copies it before the
// search begins.
ZvxObj* zvxLinkResolvePath(ZvxFile* file, const char* path)
{
    if (!file || !path)
        return nullptr;
    return resolveFull(file, zvxTrDatasetPath(file, path), 0);
}

// The paths are only queued here, so a link may name symbols that cannot be found yet. They are
// looked up when a mapping is next asked for.
int zvxTrAddPendingLink(ZvxFile* file, int kind, const char* name, const char* source, const char* target,
                        const char* qualifier)
{
    ZvxMetaLookup* lookup = zvxMetaLookupGet(file);
    if (!lookup)
        return 1;
    ZvxMetaLinkEntry* e = zvxMetaLinkEntryCreate(kind, name, source, target, qualifier);
    if (!e)
        return 1;
    zvxMetaLookupAddPending(lookup, e);
    return 0;
}

// The list's own cursor drives the loop. No step follows a removal, so the loop relies on the
// removal making the next entry current.
void zvxTrResolvePending(ZvxFile* file)
{
    ZvxMetaLookup* lookup = zvxMetaLookupOf(file);
    if (!lookup || !(lookup->flags & ZVX_META_DIRTY))
        return;
    trListRewind(lookup->pending);
    while (auto* e = static_cast<ZvxMetaLinkEntry*>(trListCurrent(lookup->pending))) {
        if ((e->kind == 1 || e->kind == 2) && zvxMetaLinkEntryResolve(file, e) == 0)
            trListRemoveCurrent(lookup->pending);  // the map owns it now
        else
            trListNext(lookup->pending);
    }
    // Entries that failed stay listed and get another try after zvxMetaLookupAddPending sets the
    // flag again. Until then, mappings do not walk the list.
    lookup->flags &= ~ZVX_META_DIRTY;
}

// Queued links are resolved before the lookup so that they count in this answer.
ZvxObj* zvxTrMapSymbol(ZvxObj* sym, ZvxObj* qualifier)
{
    ZvxFile* file = zvxLinkFileOfSymbol(sym);
    if (!file)
        return nullptr;
    zvxTrResolvePending(file);
    return zvxMetaLookupMap1(zvxMetaLookupGet(file), sym, qualifier);
}

ZvxObj* zvxTrMapSymbol2(ZvxObj* sym)
{
    ZvxFile* file = zvxLinkFileOfSymbol(sym);
    if (!file)
        return nullptr;
    zvxTrResolvePending(file);
    return zvxMetaLookupMap2(zvxMetaLookupGet(file), sym);
}

namespace {

// The hook has no result, so a link that cannot be queued is dropped without notice to the hook's
// caller.
void addPendingHook(ZvxFile* file, int kind, const char* a, const char* b, const char* c, const char* d)
{
    zvxTrAddPendingLink(file, kind, a, b, c, d);
}

}  // namespace

void zvxMetaLinksRegister()
{
    zvxiReaderHooks()->trAddPendingLink = addPendingHook;
    zvxiReaderHooks()->linksRelease = zvxMetaLookupRelease;
}

// A logical name sim, a separator ":" and the path /top/clk give sim:/top/clk. The result lasts
// until the next call, and an earlier result must not be passed as the path, since the buffer is
// cleared first.
const char* zvxTrDatasetPath(ZvxFile* file, const char* path)
{
    g_datasetPath.clear();
    g_datasetPath.reserve(200);
    const char* logical = zvxFileGetLogicalName(file);
    g_datasetPath += logical ? logical : "";
    g_datasetPath += zvxDatasetSeparator();
    g_datasetPath += path ? path : "";
    return g_datasetPath.c_str();
}

// ---- debug trace ----------------------------------------------------------------------------

void zvxDebugTraceSetEnabled(int on) { g_trace.enabled = on != 0; }
int zvxDebugTraceEnabled() { return g_trace.enabled ? 1 : 0; }

// A null path selects stderr. A stream that is already open stays in use until zvxDebugTraceReset,
// so the path has to be set before the first trace.
void zvxDebugTraceSetPath(const char* path)
{
    g_trace.hasPath = path != nullptr;
    g_trace.path = path ? path : "";
}

void zvxDebugTraceReset()
{
    // ownsOut is set only for a file opened here, which keeps stderr from being closed.
    if (g_trace.ownsOut && g_trace.out)
        std::fclose(g_trace.out);
    g_trace = TraceState{};
}

namespace {

// The stream is opened at the first trace, so enabling alone creates no file. Opening with "w"
// discards what the file held before.
bool traceOpen()
{
    if (!g_trace.enabled)
        return false;
    if (g_trace.out)
        return true;
    if (!g_trace.hasPath) {
        g_trace.out = stderr;
        return true;
    }
    g_trace.out = std::fopen(g_trace.path.c_str(), "w");
    if (!g_trace.out) {
        std::fprintf(stderr, "Cannot open ZVX debug file: %s\n", g_trace.path.c_str());
        // Turning tracing off keeps the message from being repeated at every later trace.
        g_trace.enabled = false;
        return false;
    }
    g_trace.ownsOut = true;
    return true;
}

}  // namespace

// Change 1 indents what follows, 2 steps back before printing, and 3 prints without indentation to
// continue a line. From level 0, calls with 1, 0 and 2 start at columns 0, 3 and 0. The result is
// the number of characters written, 0 when tracing is off.
int zvxDebugTrace(int levelChange, const char* format, ...)
{
    if (!traceOpen())
        return 0;
    if (levelChange == 2 && g_trace.level > 0)
        --g_trace.level;
    int written = 0;
    if (levelChange != 3)
        written += std::fprintf(g_trace.out, "%*s", 3 * g_trace.level, "");
    va_list ap;
    va_start(ap, format);
    written += std::vfprintf(g_trace.out, format, ap);
    va_end(ap);
    // Flushing after each call keeps the trace up to date even if the program ends abnormally.
    std::fflush(g_trace.out);
    if (levelChange == 1)
        ++g_trace.level;
    return written;
}

// This does not open the stream itself, so it prints nothing until zvxDebugTrace has opened it.
void zvxDebugTraceType(const type_desc* type)
{
    if (!g_trace.enabled || !g_trace.out)
        return;
    if (!type) {
        std::fputs("\n(NULL td)\n", g_trace.out);
    } else {
        std::fprintf(g_trace.out, "===> TD [%0lx] (size=%ld)",
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(type)),
                     static_cast<long>(type->size));
        dstr text;
        dstrInit(&text);
        td_describe(type, &text);
        std::fprintf(g_trace.out, "\n%s\n", dstrValue(&text));
        dstrFree(&text);
    }
    std::fflush(g_trace.out);
}

// ---- property list ----------------------------------------------------------------------------

int32_t zvxFileEntryCount(ZvxFile* file) { return file ? file->propertyCount : 0; }

// An index out of range gives 0, which a caller cannot tell from an entry of kind 0; check against
// zvxFileEntryCount first.
int32_t zvxFileEntryKind(ZvxFile* file, int32_t index)
{
    if (!file || index < 0 || index >= file->propertyCount || !file->properties)
        return 0;
    return file->properties[index].kind;
}

intptr_t zvxFileEntryValue(ZvxFile* file, int32_t index)
{
    if (!file || index < 0 || index >= file->propertyCount || !file->properties)
        return 0;
    const ZvxPropertyEntry& e = file->properties[index];
    // The value is handed out for kinds 0, 2 and 7 alone; a valid entry of kind 3, for instance,
    // gives 0.
    return e.kind == 0 || e.kind == 2 || e.kind == 7 ? e.value : 0;
}

// ---- notification hooks ------------------------------------------------------------------------

void zvxTracePackCreate(const char*, int) {}
// These bodies are empty, so calling them changes nothing and their arguments may be anything.
void zvxTracePackReset(void*) {}
void zvxTraceReadStart(void*) {}
void zvxTraceScan(void*) {}
void zvxTraceResolve(void*) {}
void zvxTraceFileCreated(ZvxFile*) {}
void zvxTraceFileDestroyed(ZvxFile*) {}
