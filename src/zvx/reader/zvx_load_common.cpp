// The symbol loader's shared parts: operand reads and checks, archive-number arrays, the
// per-file records and the registration in the table-of-contents loader.
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "types/type_desc.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_assert_state.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file_format.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_serial.h"
#include "zvx/reader/zvx_load_internal.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_name_table.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"

namespace zvxload {

namespace {
// One state serves the whole process, not one per file. Because hookBegin empties its lists,
// starting a second load while one is running would lose the first one's pending work.
LoaderState g_state;
}

LoaderState& state() { return g_state; }

// Callers read 0 as success, so a failure that recorded no code is given ZVX_ERR_FILE.
int failed()
{
    const int code = zvxLastErrorCode();
    return code ? code : ZVX_ERR_FILE;
}

// The line number in the text is the caller's __LINE__, so adding or removing lines above a check
// changes the message it produces.
int assertFail(ZvxFile* f, int line, const char* condition)
{
    return zvxiTocFail(f,
                       "%s: Corrupt ZVX File:\n../../src/tkgui/zvxLdSyms(%d) Internal "
                       "assertion: %s",
                       f && f->path ? f->path : "", line, condition);
}

int corrupt(ZvxFile* f) { return zvxiTocCorrupt(f); }

int tooLarge(ZvxFile* f, uint64_t bytes)
{
    // The first error stands: on a stream that is already corrupt, the recorded code is returned
    // and no allocation message replaces it.
    if (zvxiTocIsCorrupt(f))
        return failed();
    const int code = zvxReportError(ZVX_ERR_ALLOC, "Memory allocation of %lu bytes failed",
                                    static_cast<unsigned long>(bytes));
    // Marking the cursor makes the failure sticky, as for corrupt data, so that loading stops here
    // instead of going on with the next token.
    if (f && f->curCursor)
        f->curCursor->tokenCorrupt = 1;
    return code;
}

bool readChannelHeader(ZvxFile* f, int32_t& channel, int32_t& first)
{
    // The oldest versions store no channel, and 1 is assumed.
    if (f->version < ZVX_V_BLOCKS) {
        channel = 1;
        return rd32(f, first);
    }
    if (f->version <= ZVX_V_PACKED_WORDS_LAST) {
        int32_t word = 0;
        if (!rd32(f, word))
            return false;
        const ZvxLoaderMarks* m = zvxiLoaderMarks();
        // The word is handled unsigned so that the shift brings in zeros when the channel uses the
        // top bit. With a channel mask of 0xFF000000, a shift of 24 and a number mask of
        // 0x00FFFFFF, the word 0x0200000A means channel 2, number 10.
        const uint32_t w = static_cast<uint32_t>(word);
        channel = static_cast<int32_t>((w & m->channelMask) >> m->channelShift);
        first = static_cast<int32_t>(w & m->anMask);
        return true;
    }
    return rd32(f, channel) && rd32(f, first);
}

bool readPosition(ZvxFile* f, int32_t& first, int32_t& second) { return rd32(f, first) && rd32(f, second); }

bool readExtraList(ZvxFile* f, std::vector<int32_t>& values)
{
    int32_t k = 0;
    if (!rd32(f, k))
        return false;
    // A negative count is corruption; a count of 0 is legal and gives an empty list, which
    // applyExtraList ignores.
    if (k < 0) {
        corrupt(f);
        return false;
    }
    // The entries are read before anything is sized by the count.
    values.clear();
    for (int32_t i = 0; i < k; ++i) {
        int32_t v = 0;
        if (!rd32(f, v))
            return false;
        values.push_back(v);
    }
    return true;
}

void applyExtraList(ZvxObj* sym, const std::vector<int32_t>& values)
{
    auto* v = ObjAsValue(sym);
    if (!v || values.empty())
        return;
    // The table counts from 1: the values 7 and 9 go to entries 1 and 2 with aliasCount 2. The old
    // table is freed only once the new one exists, so running out of memory keeps the old list.
    auto* table = static_cast<int32_t*>(zvxAlloc(sizeof(int32_t) * (values.size() + 1)));
    if (!table)
        return;
    for (size_t i = 0; i < values.size(); ++i)
        table[i + 1] = values[i];
    zvxFree(v->aliasNumbers);
    v->aliasNumbers = table;
    v->aliasCount = static_cast<int32_t>(values.size());
}

TypeCheck checkType(ZvxFile* f, int32_t number, int line, type_desc** type)
{
    *type = nullptr;
    // With 10 types, 9 is accepted, 10 is bad and -1 is negative. A file without a type table is
    // bad for a negative number too. The pointer handed back is into the file's table, not a copy.
    if (number >= f->typeArraySize || !f->types) {
        assertFail(f, line, "tdnum < fp->type_array_size");
        return TypeCheck::bad;
    }
    if (number < 0)
        return TypeCheck::negative;
    *type = &f->types[number];
    return TypeCheck::ok;
}

bool leafCountOf(ZvxFile* f, const type_desc* type, int64_t* count)
{
    // A missing type or a negative count becomes 0, so callers can rely on a count of 0 or more
    // that fits in 32 bits and whose array stays under the memory ceiling.
    int64_t n = type ? td_leaf_count(type) : 0;
    if (n < 0)
        n = 0;
    const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(uint32_t);
    if (n > INT32_MAX || bytes > zvxiMemoryCeiling()) {
        tooLarge(f, bytes);
        return false;
    }
    *count = n;
    return true;
}

bool checkRun(ZvxFile* f, int64_t first, int64_t count, int line, const char* condition)
{
    // A first number of 0 or less means that the object has no archive numbers, so there is
    // nothing to check.
    if (first <= 0 || count <= 0)
        return true;
    // The last number may equal numSigs but must stay below itemArraySize, which is an array
    // length. With first 8 and count 3 the last is 10, which needs numSigs of at least 10 and
    // itemArraySize of at least 11. The 64-bit arguments keep the sum from overflowing.
    if (first + count - 1 > f->numSigs || first + count - 1 >= f->itemArraySize) {
        assertFail(f, line, condition);
        return false;
    }
    return true;
}

bool checkNumber(ZvxFile* f, int64_t number, int line, const char* condition)
{
    // There is no lower bound: 0 and negative numbers pass, and it is left to the caller to store
    // them as 0.
    if (number > f->numSigs || number >= f->itemArraySize) {
        assertFail(f, line, condition);
        return false;
    }
    return true;
}

bool padTo(ZvxFile* f, std::vector<uint32_t>& an, int64_t length)
{
    // The array is only ever lengthened, and the ceiling is tested before the resize so that a
    // huge length from the file is reported instead of allocated.
    if (length <= static_cast<int64_t>(an.size()))
        return true;
    const uint64_t bytes = static_cast<uint64_t>(length) * sizeof(uint32_t);
    if (bytes > zvxiMemoryCeiling()) {
        tooLarge(f, bytes);
        return false;
    }
    an.resize(static_cast<size_t>(length), 0);
    return true;
}

bool consecutive(ZvxFile* f, int64_t first, int64_t count, int64_t length, std::vector<uint32_t>& out)
{
    out.clear();
    // Sizing by the larger of the two lengths keeps the loop below within the array even when
    // count exceeds length.
    if (!padTo(f, out, count > length ? count : length))
        return false;
    // With a first number of 0 or less the entries keep the zeros from padTo: first 0 and count 3
    // give 0, 0, 0, not 0, 1, 2.
    if (first > 0)
        for (int64_t i = 0; i < count; ++i)
            out[static_cast<size_t>(i)] = static_cast<uint32_t>(first + i);
    return true;
}

void markNumber(ZvxFile* f, int64_t number)
{
    if (number <= 0 || !f->anFlags || number >= f->itemArraySize)
        return;
    // A number that is already flagged is not counted again, so anReferenced is the number of
    // distinct archive numbers in use, however many objects share one.
    if (f->anFlags[number])
        return;
    f->anFlags[number] = 1;
    ++f->anReferenced;
}

void markNumbers(ZvxFile* f, const uint32_t* an, int64_t count)
{
    for (int64_t i = 0; an && i < count; ++i)
        markNumber(f, static_cast<int32_t>(an[i]));
}

void applyObjectFlags(ZvxObj* sym, uint8_t objectFlags)
{
    if (!sym)
        return;
    // The bits only add flags: a clear bit leaves what the symbol already had. A value of 3 sets
    // both flags, and higher bits are ignored.
    if (objectFlags & 0x1)
        sym->flags |= ZVX_OBJ_DECLARED;
    if (objectFlags & 0x2)
        sym->flags |= ZVX_OBJ_STATIC;
}

void applyPosition(ZvxObj* sym, int32_t first, int32_t second)
{
    if (!sym)
        return;
    sym->fileIndex = first;
    sym->line = second;
}

void keepOrphan(ZvxFile* f, ZvxObj* sym)
{
    if (!sym)
        return;
    // The file's record takes over the symbol, and releaseFileData releases it later. A symbol
    // must therefore be added only once.
    if (FileData* d = fileData(f))
        d->orphans.push_back(sym);
}

void registerSerial(ZvxFile* f, ZvxObj* sym, int32_t serial)
{
    // Serial 0 means none. Without a meta channel in the file the serial is not registered.
    if (!sym || serial == 0 || !zvxiFileHasMetaChannel(f))
        return;
    zvxSerialRegister(f, sym, serial);
}

void attach(ZvxFile* f, ZvxObj* parent, ZvxObj* sym, int32_t serial)
{
    if (!sym)
        return;
    // Only a parent whose class can hold children is asked to take the symbol. On either path the
    // symbol ends up with an owner, the parent or the file, and its serial is registered the same
    // way.
    if (parent && (parent->cls & ZVX_CLASSES_CHILDREN)) {
        ObjAppendChild(parent, sym);
        // A parent that took no child of this class leaves the symbol to the file.
        if (sym->parent != parent)
            keepOrphan(f, sym);
    } else {
        keepOrphan(f, sym);
    }
    registerSerial(f, sym, serial);
}

void makeNullArray(type_desc* type)
{
    // The size test makes a second call do nothing. Without it, another empty object of the same
    // type would swap the bounds back.
    if (!type || type->kind != TD_ARRAY || type->size == 0)
        return;
    // Bounds 0 to 7 with direction 1 become low 7, high 0, direction -1 and size 0.
    const td_slot high = type->high;
    type->high = type->low;
    type->low = high;
    type->size = 0;
    type->dir = static_cast<int8_t>(-type->dir);
}

bool isSystemCType(const type_desc* type)
{
    auto sc = [](const type_desc* t) { return t && (t->kind == TD_SC_ENUM || td_is_c_type(t)); };
    if (sc(type))
        return true;
    // Only one array level is looked through: the element type itself has to pass the test.
    return type && type->kind == TD_ARRAY && sc(type->u.elem);
}

bool isThreadMonitorName(const char* name)
{
    static const char kSuffix[] = "_THREAD_MONITOR";
    if (!name)
        return false;
    const char* p = std::strstr(name, kSuffix);
    if (!p)
        return false;
    // sizeof counts the closing zero byte, hence the 1 taken off. The suffix must end the name,
    // except that a single backslash may follow, as in an escaped name.
    const char* rest = p + sizeof kSuffix - 1;
    return *rest == '\0' || (rest[0] == '\\' && rest[1] == '\0');
}

void markThreadMonitor(ZvxObj* sym)
{
    if (!sym)
        return;
    // Only the top symbol is marked declared; the new kind goes to it and to the children already
    // made below it.
    sym->flags |= ZVX_OBJ_DECLARED;
    // Iterative walk over the children made at load (compound values nest by type depth).
    std::vector<ZvxObj*> todo{sym};
    while (!todo.empty()) {
        ZvxObj* s = todo.back();
        todo.pop_back();
        s->kind = 1612;
        for (ZvxObj* c = ObjFirstChildRaw(s); c && c != ZVX_UNEXPANDED; c = c->next)
            todo.push_back(c);
    }
}

int assertionKind(const type_desc* type)
{
    if (!type)
        return 0;
    if (zvxIsAssertStateEnum(type)) {
        if (type->kind != TD_ENUM || !type->u.literals)
            return 1600;
        // The type's right bound picks the literal that tells the kinds apart. It is file data, so
        // it is checked against the high bound before it is used as an index, and a value outside
        // gives the plain kind 1600.
        const int32_t right = type->right.i;
        if (right < 0 || right > type->high.i)
            return 1600;
        const char* lit = type->u.literals[right];
        // The literals are compared by address, not by text. A literal with the same spelling in
        // another string would fall through to 1600.
        if (lit == td_reserved_func_cov_literal || lit == td_reserved_sva_func_cov_literal)
            return 1601;
        if (lit == td_reserved_immed_assert_literal)
            return 1615;
        if (lit == td_reserved_immed_cover_literal)
            return 1625;
        return 1600;
    }
    if (zvxIsEndpointEnum(type))
        return 1602;
    return 0;
}

void reportObject(const char* name, const uint32_t* an, int64_t count, int kind, type_desc* type, int mode)
{
    elab_cb* cb = zvxiLoaderElab();
    if (!cb || !cb->object)
        return;
    // The record lives on the stack for this call only, so a callback that needs it later must
    // copy it. With no numbers the array pointer is NULL even if an was given.
    ZvxElabValue value{count > 0 ? an : nullptr, static_cast<int32_t>(count)};
    cb->object(cb->userData, name, &value, kind, type, mode);
}

FileData* fileData(ZvxFile* f)
{
    if (!f)
        return nullptr;
    // The record is made at first use and lasts until releaseFileData. The result is NULL only for
    // a NULL file.
    if (!f->loaderData)
        f->loaderData = new FileData();
    return static_cast<FileData*>(f->loaderData);
}

void releaseFileData(ZvxFile* f)
{
    if (!f || !f->loaderData)
        return;
    auto* d = static_cast<FileData*>(f->loaderData);
    // The pointer is cleared before anything is released, so a repeated call finds nothing left to
    // do.
    f->loaderData = nullptr;
    for (ZvxDriver* drv : d->drivers) {
        if (drv->symbol) {
            drv->symbol->parent = nullptr;  // the region held no reference
            ObjRelease(drv->symbol);
        }
        zvxFree(drv->name);
        zvxFree(drv);
    }
    // Symbols no region holds (regions of unhandled kinds, replaced top regions, objects
    // made with no parent) go in reverse order of making.
    for (auto it = d->orphans.rbegin(); it != d->orphans.rend(); ++it)
        ObjRelease(*it);
    delete d;
}

void releaseImportLinks(ZvxFile* f)
{
    if (!f || !f->loaderData)
        return;
    auto* d = static_cast<FileData*>(f->loaderData);
    for (ZvxObj* region : d->importRegions) {
        auto* r = ObjAsRegion(region);
        if (!r)
            continue;
        // The region lets go of its children and its name table before they are freed, so neither
        // is left pointing at them. An unexpanded region counts as having none.
        ZvxObj* c = r->firstChild == ZVX_UNEXPANDED ? nullptr : r->firstChild;
        r->firstChild = r->lastChild = nullptr;
        zvxNameTableDestroy(r->nameTable);
        r->nameTable = nullptr;
        while (c) {
            // The next pointer is saved because the child is freed below. The link's target is
            // cleared first, since the link only refers to a symbol that belongs elsewhere.
            ZvxObj* next = c->next;
            if (auto* l = ObjAsLink(c))
                l->target = nullptr;
            ObjClear(c);
            ObjFree(c);
            c = next;
        }
    }
    // An emptied list turns a later call into a no-op; both destroyTree and hookRelease call this
    // function.
    d->importRegions.clear();
}

}  // namespace zvxload

using namespace zvxload;

bool zvxiFileHasMetaChannel(ZvxFile* f)
{
    if (!f)
        return false;
    // One bit says that the question was asked, the other holds the answer. The first answer
    // stays, so a first call made before the channels are known would fix a wrong one.
    constexpr uint32_t kKnown = 0x20, kHas = 0x40;
    if (!(f->flags & kKnown)) {
        f->flags |= kKnown;
        if (zvxiChannelFindByType(f, ZVX_META_CHANNEL))
            f->flags |= kHas;
        else
            f->flags &= ~kHas;
    }
    return (f->flags & kHas) != 0;
}

ZvxDriver* zvxiFileDriver(ZvxFile* f, int32_t number)
{
    // Declaration numbers start at 1 and index the table directly; a slot without a driver gives
    // NULL.
    if (!f || !f->decls || number < 1 || number >= f->declCapacity)
        return nullptr;
    return static_cast<ZvxDriver*>(f->decls[number]);
}

void zvxiLanguageSeenReset() { state().languageSeen = false; }

void zvxSymbolLoaderReset()
{
    // These are the fields that hookBegin clears for each load, plus languageSeen, which hookBegin
    // leaves alone so that it lasts from one file to the next.
    LoaderState& s = state();
    s.pendingAliases.clear();
    s.imports.clear();
    s.depth = 0;
    s.languageSeen = false;
}

namespace {

int tokenRegion(ZvxFile* f, int)
{
    ZvxObj* region = nullptr;
    ZvxObj* old = static_cast<ZvxObj*>(f->topRegion);
    const int rc = zvxiDefineRegion(f, nullptr, &region);
    // A second top-level region is merged into the first; one that is not (its kind builds
    // a new symbol all the same) takes the first's place, which the file keeps for release.
    if (region && region != old) {
        if (old)
            keepOrphan(f, old);
        // Both fields change together and whatever rc says, so a region handed back along with an
        // error still belongs to the file.
        f->topRegion = region;
        f->symbolTable = region;
    }
    return rc;
}

void hookBegin(ZvxFile*)
{
    zvxiLoaderMarks()->capacityRegionSeen = 0;
    LoaderState& s = state();
    // An interrupted load can leave entries in these process-wide lists, and they would point at
    // another file's symbols.
    s.pendingAliases.clear();
    s.imports.clear();
    s.depth = 0;
}

int hookChannelDone(ZvxFile* f) { return zvxiResolveSignalAliases(f); }

void hookComplete(ZvxFile* f)
{
    // Aliases that cannot be resolved are printed and do not fail the load. Import regions are
    // linked only after this last attempt.
    if (zvxiResolveSignalAliases(f) != 0 && *zvxLastErrorText())
        std::fputs(zvxLastErrorText(), stdout);
    zvxiResolveImportRegions(f);
}

void hookLoadError(ZvxFile*)
{
    // The pending aliases keep archive numbers where a resolved alias keeps its source:
    // they are cleared so that nothing reads them as symbols.
    for (ZvxObj* sym : state().pendingAliases)
        if (auto* v = ObjAsValue(sym))
            v->aliasSource = 0;
    state().pendingAliases.clear();
}

void hookReleaseImports(ZvxFile*) { state().imports.clear(); }

void hookRelease(ZvxFile* f)
{
    // The links go first because their list is kept in the record that releaseFileData deletes.
    releaseImportLinks(f);
    releaseFileData(f);
}

void hookDesignUnitScope(ZvxFile* f)
{
    auto* top = static_cast<ZvxObj*>(f->topRegion);
    f->designUnitScope = top ? ObjFindDesignUnitScope(top) : nullptr;
    // A file with a top region but no language mark is taken as Verilog when it has no design unit
    // scope, or when a capacity region was seen.
    if ((!f->designUnitScope || zvxiLoaderMarks()->capacityRegionSeen) && top && !f->langVhdl &&
        !f->langVerilog && !f->langSystemC)
        f->langVerilog = 1;
}

int destroyTree(void* root)
{
    auto* top = static_cast<ZvxObj*>(root);
    // The queued import regions lie in the tree about to be destroyed, so their links must be
    // undone while those regions still exist. The file is looked up through the root for the same
    // reason.
    if (ZvxFile* f = top ? ObjReaderFile(top) : nullptr)
        releaseImportLinks(f);
    return ObjDestroyTree(top);
}

}  // namespace

void zvxSymbolLoaderRegister()
{
    zvxSymbolRegisterServices();
    // Destruction is routed through destroyTree instead of ObjDestroyTree so that the import links
    // are undone first.
    zvxiReaderHooks()->symbolTableDestroy = destroyTree;
    zvxiTocSetHandler(ZVX_TOK_REGION, tokenRegion);
    zvxiTocSetHandler(ZVX_TOK_CLASS_ITEM, [](ZvxFile* f, int) { return zvxiDefineClassItem(f); });
    zvxiTocSetHandler(77, [](ZvxFile* f, int) { return zvxiDefineAccessObject(f); });
    // The remaining entries tie the loader to the stages of a load. Registering again stores the
    // same functions, so a repeated call changes nothing here.
    ZvxLoaderHooks* h = zvxiLoaderHooks();
    h->begin = hookBegin;
    h->symbolChannelDone = hookChannelDone;
    h->complete = hookComplete;
    h->loadErrorRelease = hookLoadError;
    h->releaseImports = hookReleaseImports;
    h->release = hookRelease;
    h->designUnitScope = hookDesignUnitScope;
    h->metaTokens = zvxiReadMetaTokens;
}
