// Library information records: the libinfo pool, the caches, library records, unit
// fields and property lists.
#include "libstore/libinfo.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/dstr.h"
#include "base/install_root.h"
#include "base/nopool.h"
#include "base/path_text.h"
#include "base/pool_named.h"
#include "base/rbtree.h"
#include "libstore/lib_access.h"
#include "libstore/libinfo_file.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_trie.h"
#include "libstore/libinfo_units.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"

namespace {

// Installed by a higher layer (libinfoSetRecordReadHooks); NULL means none.
void* (*g_readEnter)() = nullptr;
// Receives what g_readEnter returned, or NULL when only this hook is installed. libinfoLoadLibrary
// calls the pair around the header read, and calls this one on a failed read too.
void (*g_readLeave)(void*) = nullptr;

constexpr int kPoolKind = 36;
// Cells are taken from the pool this many at a time and then recycled through State::freeCells, so
// a property list does not cost one pool allocation per cell.
constexpr int kCellsPerBlock = 1022;

// Blocks are chained through previous and are not freed one by one: they are pool memory and go
// when the pool is destroyed.
struct CellBlock {
    CellBlock* previous;
    LibPropertyCell cells[kCellsPerBlock];
};

// The state shared by all libraries: the pool everything is allocated from, the caches, the free
// cells and the reporting switches. Because the trees and cells live in the pool, libinfoShutdown
// has to clear these pointers along with it.
struct State {
    Pool pool = nullptr;
    bool initialized = false;
    // Index 0 holds libraries read from "_info", 1 those read from "_quillet", and 2 scratch
    // libraries that were made in memory.
    RBtree* caches[3] = {};
    LibPropertyCell* freeCells = nullptr;
    CellBlock* blocks = nullptr;
    // Reused by each libinfoLookupLibrary call, so a path built in it lasts only until the next
    // lookup.
    dstr pathBuffer{};
    bool pathBufferReady = false;
    // Either of the two switches silences the load reports, so two callers can each use their own
    // without undoing the other's.
    int quiet1 = 0;
    int quiet2 = 0;
};

State& st()
{
    // A local static is built at first use, so the state is ready even when it is needed during
    // the start-up of other static objects.
    static State s;
    return s;
}

// The key is plain path text and the item a library record, so a record's infoPath must not change
// or be freed while the record is in a cache tree.
int32_t cacheCompare(const void* key, const void* item)
{
    return std::strcmp(static_cast<const char*>(key), static_cast<const LibInfo*>(item)->infoPath);
}

void* treeAlloc(size_t size) { return libinfoAlloc(size); }

void treeFree(void* block) { libinfoFree(block); }

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// An unknown kind falls back to the ordinary cache: 5 and -1 both become 0.
int kindOfCache(int kind) { return kind == 1 || kind == 2 ? kind : 0; }

// Files the library under its infoPath, which must be set by now. A record already there under the
// same path is replaced in its slot but not destroyed, as others may still hold it.
void enterCache(LibInfo* lib, int kind)
{
    kind = kindOfCache(kind);
    RBtree* tree = st().caches[kind];
    void** existing = RBinsert(tree, lib->infoPath, lib);
    if (existing) {
        auto* old = static_cast<LibInfo*>(*existing);
        *existing = lib;
        // The displaced record is marked as uncached, so freeing it later does not touch the entry
        // that now belongs to its successor.
        if (old != lib)
            old->cacheKind = -1;
    }
    lib->cacheKind = kind;
}

void freeTrieCell(LibTrieCell* cell) { libinfoFree(cell); }

void freeTrieItem(void* item) { libinfoFree(item); }

// A unit's name is either a block of its own or points into the raw text just past the key. In the
// second case it must not be freed, since it is not the start of an allocation.
void destroyUnit(LibUnit* unit)
{
    if (unit->name && !(unit->raw && unit->name == unit->raw->text + unit->raw->keyLength))
        libinfoFree(unit->name);
    libinfoFree(unit);
}

// Gives a property back to the trie of the library that interned it. Without a library nothing is
// released, though callers still unlink and recycle the cell.
void releaseIn(LibInfo* lib, LibProperty* p)
{
    if (lib)
        libinfoReleaseProperty(&lib->trie, p);
}

LibPropertyCell** headOf(LibUnit* unit) { return &unit->properties; }

// The first match wins, and new properties are put at the head, so the latest one added hides
// older ones of the same code.
const LibProperty* findIn(const LibPropertyCell* list, int code)
{
    for (const LibPropertyCell* c = list; c; c = c->next)
        if (c->property && c->property->code == code)
            return c->property;
    return nullptr;
}

// The codes a unit keeps across recompilation.
constexpr int kKeepSet[] = {LIB_SOURCE_SYSTEMC,
                            LIB_VLOG2VITAL,
                            LIB_LRM_1993,
                            LIB_SOURCE_HDL,
                            LIB_SOURCE_PSL,
                            LIB_DEPENDS,
                            LIB_SOURCE,
                            LIB_VERILOG_VER,
                            LIB_LINE,
                            LIB_OBJECT_VERSION,
                            LIB_PSL_VUNIT,
                            LIB_SYSTEM_VERILOG,
                            LIB_VERSION,
                            LIB_CONFIG_ARCH,
                            LIB_NEEDS_BODY,
                            LIB_SOURCE_DIR,
                            LIB_CONFIG_ENTITY,
                            LIB_LINE_BEGIN,
                            LIB_SHORT_NAME,
                            LIB_OPTIONS,
                            LIB_DEFAULTS,
                            LIB_SOURCE_MTIME,
                            LIB_VERILOG_UPPERCASE,
                            LIB_PROTECTED_DU,
                            LIB_LOCKED_DU,
                            LIB_LOCKED,
                            LIB_QUILLET_OPTIONS,
                            LIB_QUILLET_FILES,
                            LIB_EXT_OPTIONS,
                            LIB_VERILOG_OVM_CLOSED,
                            LIB_PROVIDER,
                            LIB_COV_SIG,
                            LIB_OPT_LEVEL,
                            LIB_COV_OPTIONS,
                            LIB_IS_UNIT_PKG,
                            LIB_SHOW_IMMEDS,
                            LIB_SV_UNIT_NAME,
                            LIB_ALL_FILES,
                            LIB_COMMAND_TIME,
                            LIB_VHDL_GENERIC_PKG,
                            LIB_VIRTUAL_MTIME,
                            LIB_DBGSYM_FILE,
                            LIB_DU_ASM_FLAGS,
                            LIB_VINTF_DEPENDS,
                            LIB_IS_PA_PKG,
                            LIB_PARTIALLY_PROTECTED_DU,
                            LIB_NEEDS_REFRESH,
                            LIB_IS_VAMS_DU,
                            FILE_SOURCE_SIGNATURE,
                            LIB_COMPILER_SESSION_CREATION_NUMBER};

bool kept(int code)
{
    for (int k : kKeepSet)
        if (k == code)
            return true;
    return false;
}

// Removes every cell whose property satisfies drop, releasing it.
template <typename Pred>
void removeWhere(LibInfo* lib, LibPropertyCell** head, Pred drop)
{
    // Walking the links rather than the cells lets the head and inner cells be removed the same
    // way. After a removal the link stays put, as it already leads to the next cell.
    for (LibPropertyCell** link = head; *link;) {
        LibPropertyCell* c = *link;
        if (drop(c->property)) {
            *link = c->next;
            // The property is released before its cell is freed, because libinfoFreeCell clears
            // the pointer to it.
            releaseIn(lib, c->property);
            libinfoFreeCell(c);
        } else {
            link = &c->next;
        }
    }
}

}  // namespace

// --- memory and reports ------------------------------------------------------------------

Pool libinfoPool() { return PoolGetOrCreate(&st().pool, "libinfo pool", kPoolKind); }

void* libinfoAlloc(size_t size) { return PoolAlloc(libinfoPool(), size); }

// Accepts NULL, so optional fields such as a missing infoPath can be passed without a test.
void libinfoFree(void* block)
{
    if (block)
        PoolFree(libinfoPool(), block);
}

// NULL stays NULL. The copy includes the terminating zero, is pool memory and has to be freed with
// libinfoFree.
char* libinfoStrdup(const char* text)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(libinfoAlloc(n + 1));
    std::memcpy(copy, text, n + 1);
    return copy;
}

void libinfoInternalError(int line) { msgReport191(noOrigin(), 0, "src/harnic/libinfo", line); }

// --- set-up and caches ---------------------------------------------------------------------

void libinfoInitialize()
{
    State& s = st();
    if (s.initialized)
        return;
    // The flag is set before the work, so a call that comes back here during the set-up returns at
    // once. The trees are made before the registry is initialised.
    s.initialized = true;
    for (RBtree*& tree : s.caches)
        tree = RBcreate(cacheCompare, treeAlloc, treeFree);
    libinfoRegistryInitialize();
}

// Takes everything down in dependency order: cached libraries first, then the registry and unit
// state, and the pool last, since all the others hold memory from it. Pointers to libraries, units
// and properties are invalid afterwards. A later libinfoInitialize starts afresh.
void libinfoShutdown()
{
    State& s = st();
    for (RBtree*& tree : s.caches) {
        if (!tree)
            continue;
        while (auto* lib = static_cast<LibInfo*>(RBfirst(tree))) {
            // The record leaves the tree before it is destroyed, because the tree compares by the
            // infoPath that the record owns.
            RBdelete(tree, lib->infoPath);
            libinfoDestroyLibrary(lib);
        }
        RBdestroy(tree);
        tree = nullptr;
    }
    libinfoRegistryFree();
    libinfoUnitsReset();
    libinfoTrieStatsReset();
    // The cells lie in pool blocks, so the free list must be forgotten with the pool; otherwise
    // libinfoNewCell would hand out cells of a pool that is gone.
    s.freeCells = nullptr;
    s.blocks = nullptr;
    if (s.pathBufferReady)
        dstrFree(&s.pathBuffer);
    s.pathBufferReady = false;
    s.quiet1 = s.quiet2 = 0;
    s.initialized = false;
    if (s.pool)
        PoolDestroy(&s.pool);
    s.pool = nullptr;
}

void libinfoFreeAll()
{
    State& s = st();
    // Only the "_info" and "_quillet" caches are emptied; scratch libraries in cache 2 stay.
    // Nothing is written here, so changes worth keeping need libinfoFlushAll first.
    for (int kind = 0; kind < 2; ++kind) {
        RBtree* tree = s.caches[kind];
        if (!tree)
            continue;
        while (auto* lib = static_cast<LibInfo*>(RBfirst(tree))) {
            RBdelete(tree, lib->infoPath);
            libinfoDestroyLibrary(lib);
        }
        RBdestroy(tree);
        // A new empty tree takes the slot, because libinfoInitialize will not run its set-up a
        // second time.
        s.caches[kind] = RBcreate(cacheCompare, treeAlloc, treeFree);
    }
}

void libinfoFlushAll()
{
    // Scratch libraries are left out, so one that should reach the disk has to be passed to
    // libinfoFlushLibrary itself.
    for (int kind = 0; kind < 2; ++kind) {
        RBtree* tree = st().caches[kind];
        if (!tree)
            continue;
        RBiter it;
        RBiter_init(&it, tree);
        while (auto* lib = static_cast<LibInfo*>(RBiter_next(&it)))
            libinfoFlushLibrary(lib);
    }
}

// Writes only a library marked as modified and then clears the mark, so a second flush without
// further changes does nothing. Code that changes a record has to set the mark through
// libinfoSetDirty or its change is skipped.
void libinfoFlushLibrary(LibInfo* lib)
{
    if (!lib || !(lib->state & LIBINFO_STATE_MODIFIED))
        return;
    libinfoWriteLibrary(lib);
    lib->state &= ~LIBINFO_STATE_MODIFIED;
}

// Answers -1, not 1, for a modified library, so callers should test for non-zero.
int libinfoIsDirty(const LibInfo* lib) { return lib && (lib->state & LIBINFO_STATE_MODIFIED) ? -1 : 0; }

void libinfoSetDirty(LibInfo* lib, int flag)
{
    if (!lib)
        return;
    // Only the lowest bit counts: 1 and -1 set the mark, while 0 and 2 clear it.
    if (flag & 1)
        lib->state |= LIBINFO_STATE_MODIFIED;
    else
        lib->state &= ~LIBINFO_STATE_MODIFIED;
}

// The answer is NULL before libinfoInitialize has run and after libinfoShutdown.
RBtree* libinfoCacheTree(int kind) { return st().caches[kindOfCache(kind)]; }

// The holder gets the address of the slot rather than the tree. It therefore still leads to the
// current tree after libinfoFreeAll has replaced it, whereas the returned pointer does not.
RBtree* libinfoFirstCache(RBtree*** holder)
{
    if (holder)
        *holder = &st().caches[0];
    return st().caches[0];
}

// --- libraries -----------------------------------------------------------------------------

const char* libinfoInfoFilePath(const char* directory, int quillet, dstr* out)
{
    if (!directory || !out)
        return nullptr;
    const char* file = quillet ? "_quillet" : "_info";
    // An absolute directory is used as it stands: "/proj/work" gives "/proj/work/_info". A
    // relative one is resolved first, so that both spellings lead to the same cache key; if that
    // yields nothing, the text is used as given.
    if (path_is_absolute(directory)) {
        dstrPrintf(out, "%s/%s", directory, file);
        // The result points into out and lasts only until out is changed or freed.
        return dstrValue(out);
    }
    char* full = library_full_path_fn(directory, kLibPathQuiet, nopool_strdup);
    dstrPrintf(out, "%s/%s", full ? full : directory, file);
    nopool_free(full);
    return dstrValue(out);
}

// Looks only in the cache and never reads a file. The kind and the quillet flag have to agree, as
// one picks the tree and the other the file name in the key: 1 goes with 1, and kinds 0 and 2 go
// with 0.
LibInfo* libinfoLookupLibrary(const char* directory, int kind, int quillet)
{
    if (!directory || std::strcmp(directory, "-") == 0)
        return nullptr;
    libinfoInitialize();
    State& s = st();
    if (!s.pathBufferReady) {
        dstrInit(&s.pathBuffer);
        s.pathBufferReady = true;
    }
    const char* path = libinfoInfoFilePath(directory, quillet, &s.pathBuffer);
    if (!path)
        return nullptr;
    return static_cast<LibInfo*>(RBfind(libinfoCacheTree(kind), path));
}

LibInfo* libinfoLookupInfo(const char* directory) { return libinfoLookupLibrary(directory, 0, 0); }

// Always reads the file again and frees a cached record of the same path, unlike
// libinfoGetLibrary, which prefers the cached one.
LibInfo* libinfoLoadInfo(const char* directory) { return libinfoLoadLibrary(directory, 0); }

// A failed load leaves nothing in the cache, so the next call for the same directory tries the
// file again.
LibInfo* libinfoGetLibrary(const char* directory)
{
    LibInfo* lib = libinfoLookupLibrary(directory, 0, 0);
    return lib ? lib : libinfoLoadLibrary(directory, 0);
}

void libinfoQuietLoad(int on) { st().quiet1 = on; }

void libinfoQuietLoad2(int on) { st().quiet2 = on; }

// Reads a library's information file into a new cached record. The steps are: drop the old record,
// check and open the file, enter the new record in the cache, read the header, and take the record
// out again if that fails. The result belongs to the cache.
LibInfo* libinfoLoadLibrary(const char* directory, int quillet)
{
    if (!directory || std::strcmp(directory, "-") == 0)
        return nullptr;
    libinfoInitialize();
    const int kind = quillet ? 1 : 0;
    // The old record goes before the file is tried, so pointers to it and its units are invalid
    // after this call even when the load fails. Unwritten changes in it are lost unless flushed
    // before.
    if (LibInfo* cached = libinfoLookupLibrary(directory, kind, quillet))
        libinfoFreeLibrary(cached);
    dstr path;
    dstrInit(&path);
    const char* built = libinfoInfoFilePath(directory, quillet, &path);
    LibFileHandle* handle = nullptr;
    // The information file is accessed as a file in a directory whatever type the library itself
    // has.
    if (built && qztlibAccessFilePath2(built, 4, QZTLIB_TYPE_DIRECTORY) == 0)
        handle = qztlibFOpenFilePath2(built, QZTLIB_READ | QZTLIB_QUIET, QZTLIB_TYPE_DIRECTORY);
    if (!handle) {
        if (!st().quiet1 && !st().quiet2)
            msgReport7(noOrigin(), 0, quillet ? "quillet" : "info", built ? built : directory, "read");
        dstrFree(&path);
        return nullptr;
    }
    LibInfo* lib = libinfoNewLibrary(directory, kind);
    if (!path_is_absolute(built))
        libinfoInternalError(__LINE__);
    lib->infoPath = libinfoStrdup(built);
    dstrFree(&path);
    // The record is in the cache before its contents are read, so a lookup made during the read
    // finds this record. The failure path below has to remove it, which libinfoFreeLibrary does.
    enterCache(lib, kind);
    lib->state |= LIBINFO_STATE_READ | LIBINFO_STATE_LOADED;
    // Mode 2 asks for write access, where the check above used 4 for reading. A library that
    // cannot be written still loads, only without this bit.
    if (qztlibAccessFilePath2(lib->infoPath, 2, QZTLIB_TYPE_DIRECTORY) == 0)
        lib->state |= LIBINFO_STATE_WRITABLE;
    libinfoSetInsertionPoint(lib, nullptr, nullptr);
    void* saved = g_readEnter ? g_readEnter() : nullptr;
    int failed = libinfoReadHeader(handle, lib);
    if (g_readLeave)
        g_readLeave(saved);
    qztlibFClose(handle);
    if (failed) {
        // A damaged file would otherwise read as no library at all, without a word (a
        // format too new was reported by the read).
        if (!st().quiet1 && !st().quiet2 && lib->format <= LIBINFO_FORMAT_MAX)
            msgReport7(noOrigin(), 0, quillet ? "quillet" : "info", lib->infoPath, "read");
        libinfoFreeLibrary(lib);
        return nullptr;
    }
    libinfoTrieStats(&lib->trie, lib->directory);
    return lib;
}

void libinfoSetRecordReadHooks(void* (*enter)(), void (*leave)(void* saved))
{
    g_readEnter = enter;
    g_readLeave = leave;
}

LibInfo* libinfoLoadQuillet(const char* directory) { return libinfoLoadLibrary(directory, 1); }

// Makes an empty record that is in no cache yet and has no infoPath from here. The caller sets
// infoPath and enters it, as libinfoLoadLibrary does, or keeps it and frees it with
// libinfoFreeLibrary. The kind only decides the quillet flag.
LibInfo* libinfoNewLibrary(const char* directory, int kind)
{
    if (!directory || std::strcmp(directory, "-") == 0)
        return nullptr;
    libinfoInitialize();
    auto* lib = static_cast<LibInfo*>(libinfoAlloc(sizeof(LibInfo)));
    lib->directory = libinfoStrdup(directory);
    libinfoTrieInit(&lib->trie, libinfoKeyCompare, libinfoPropertyHash, treeAlloc, treeFree);
    lib->unitTree = RBcreate(libinfoUnitNameCompare, treeAlloc, treeFree);
    lib->spiceTree = RBcreate(libinfoUnitNameCompare, treeAlloc, treeFree);
    lib->maxNameLength = 255;
    lib->format = 4;
    lib->quillet = kind == 1;
    lib->session = -2;
    // -1 means that no cache holds the record; 0 would be taken for the ordinary cache.
    lib->cacheKind = -1;
    return lib;
}

// Makes a record in memory without reading a file and puts it in cache 2. It can exist beside a
// loaded library of the same directory, which sits in cache 0 under the same path.
LibInfo* libinfoNewScratchLibrary(const char* directory)
{
    if (!directory)
        return nullptr;
    if (!path_is_absolute(directory))
        libinfoInternalError(__LINE__);
    LibInfo* lib = libinfoNewLibrary(directory, 2);
    if (!lib)
        return nullptr;
    // The size of the literal counts its terminating zero, so "/tmp/w" needs 6 + 7 = 13 bytes for
    // "/tmp/w/_info".
    size_t n = std::strlen(directory) + sizeof "/_info";
    lib->infoPath = static_cast<char*>(libinfoAlloc(n));
    std::snprintf(lib->infoPath, n, "%s/_info", directory);
    enterCache(lib, 2);
    return lib;
}

LibInfo* libinfoLookupScratch(const char* directory) { return libinfoLookupLibrary(directory, 2, 0); }

// The way to free a library that may be cached: it removes the cache entry and then destroys the
// record. libinfoDestroyLibrary alone would leave a dangling entry in the tree.
void libinfoFreeLibrary(LibInfo* lib)
{
    if (!lib)
        return;
    if (lib->cacheKind >= 0 && lib->infoPath) {
        RBtree* tree = st().caches[lib->cacheKind];
        // The entry is deleted only if it is this very record, since another one may have taken
        // its place under the same path.
        if (tree && RBfind(tree, lib->infoPath) == lib)
            RBdelete(tree, lib->infoPath);
    }
    libinfoDestroyLibrary(lib);
}

// Frees the record with its units, trees and trie, but does not touch the caches; the caller must
// have removed it from them. Changes are not written.
void libinfoDestroyLibrary(LibInfo* lib)
{
    if (!lib)
        return;
    // This comes first, while the units still exist, so that the unit code can drop what it
    // remembers of them.
    libinfoUnitsForget(lib);
    for (LibUnit* p = lib->firstPrimary; p;) {
        // The successor is read before the unit is freed, here and for the secondaries below.
        LibUnit* nextPrimary = p->next;
        for (LibUnit* s = p->firstSecondary; s;) {
            LibUnit* nextSecondary = s->next;
            // A secondary linked under this primary may belong to another library, and then it is
            // left for that library to free.
            if (s->library == lib || !s->library)
                destroyUnit(s);
            s = nextSecondary;
        }
        destroyUnit(p);
        p = nextPrimary;
    }
    RBdestroy(lib->unitTree);
    RBdestroy(lib->spiceTree);
    // The trie goes after the units, because destroyUnit still reads a unit's raw text to decide
    // whether the name is its own block.
    libinfoTrieDestroy(&lib->trie, freeTrieCell, freeTrieItem);
    libinfoFree(lib->directory);
    libinfoFree(lib->infoPath);
    libinfoFree(lib);
}

// The mode works as for access(): 4 asks for reading, 2 for writing and 0 for existence. The
// answer is 0 when access is granted, and -1 when no path can be built.
int libinfoAccessInfoFile(const char* directory, int mode)
{
    dstr path;
    dstrInit(&path);
    const char* built = libinfoInfoFilePath(directory, 0, &path);
    int r = built ? qztlibAccessFilePath2(built, mode, QZTLIB_TYPE_DIRECTORY) : -1;
    dstrFree(&path);
    return r;
}

int libinfoAccessQuilletFile(const char* directory, int mode)
{
    dstr path;
    dstrInit(&path);
    const char* built = libinfoInfoFilePath(directory, 1, &path);
    int r = built ? qztlibAccessFilePath2(built, mode, QZTLIB_TYPE_DIRECTORY) : -1;
    dstrFree(&path);
    return r;
}

// The path is left in out whether or not the file exists, so a caller can go on to create it.
bool libinfoInfoFileExists(const char* directory, int quillet, dstr* out)
{
    const char* built = libinfoInfoFilePath(directory, quillet, out);
    return built && qztlibAccessFilePath2(built, 0, QZTLIB_TYPE_DIRECTORY) == 0;
}

const char* libinfoLibraryPath(const LibInfo* lib) { return lib ? lib->directory : nullptr; }

// Only the stored directory changes; infoPath and the cache entry stay as they were. The old text
// is freed before the new one is copied, so the argument must not be the library's own current
// path.
void libinfoSetLibraryPath(LibInfo* lib, const char* directory)
{
    if (!lib)
        return;
    libinfoFree(lib->directory);
    lib->directory = libinfoStrdup(directory);
}

const char* libinfoLibraryDirectory(const LibInfo* lib)
{
    if (!lib)
        return nullptr;
    // A library may have been loaded by a relative name. Then the directory part of infoPath is
    // used: "work" with "/proj/work/_info" gives "/proj/work".
    if (lib->directory && path_is_absolute(lib->directory))
        return lib->directory;
    return lib->infoPath ? path_dir(lib->infoPath) : lib->directory;
}

int libinfoLibraryType(const LibInfo* lib) { return lib ? lib->libType : 0; }

void libinfoSetLibraryType(LibInfo* lib, int type)
{
    if (lib)
        lib->libType = type;
}

int libinfoMaxNameLength(const LibInfo* lib) { return lib ? lib->maxNameLength : 0; }

void libinfoSetFormat(LibInfo* lib, int format)
{
    if (lib)
        lib->format = format;
}

int libinfoIsBuiltinLibrary(const LibInfo* lib) { return lib ? lib->builtin : 0; }

// Having the property is enough and its value is not examined. A library that cannot be loaded
// counts as not locked. The call may load the library as a side effect.
bool libinfoIsLocked(const char* directory)
{
    LibInfo* lib = libinfoGetLibrary(directory);
    return lib && findIn(lib->properties, LIB_LOCKED);
}

LibUnit* libinfoFirstPrimary(const LibInfo* lib) { return lib ? lib->firstPrimary : nullptr; }

RBtree* libinfoUnitTree(const LibInfo* lib) { return lib ? lib->unitTree : nullptr; }

bool libinfoIsEmpty(const LibInfo* lib) { return !lib || !lib->firstPrimary; }

// Passing NULL as the unit starts the walk, and passing the last result continues it until NULL
// comes back.
LibUnit* libinfoNextPrimary(const LibInfo* lib, const LibUnit* unit)
{
    if (!lib)
        return nullptr;
    return unit ? unit->next : lib->firstPrimary;
}

// Relinks the primaries so that packages precede all others. Each unit is pushed at the front of
// its group, which reverses the order within the groups: A, P1, B, P2 with packages P1 and P2
// becomes P2, P1, B, A. A second call turns the groups round again.
LibUnit* libinfoPackagesFirst(LibInfo* lib)
{
    if (!lib)
        return nullptr;
    LibUnit* packages = nullptr;
    LibUnit* others = nullptr;
    for (LibUnit* u = lib->firstPrimary; u;) {
        LibUnit* next = u->next;
        LibUnit*& group = u->kind == LIB_VL_PACKAGE ? packages : others;
        u->next = group;
        group = u;
        u = next;
    }
    // The tail search starts at the group's head variable, so with no packages the others simply
    // become the whole list.
    LibUnit** tail = &packages;
    while (*tail)
        tail = &(*tail)->next;
    *tail = others;
    lib->firstPrimary = packages;
    return packages;
}

const char* libinfoLibraryProperty(const LibInfo* lib, int code)
{
    return lib ? libinfoListValue(lib->properties, code, nullptr) : nullptr;
}

const char* libinfoFlatVersion(const LibInfo* lib)
{
    return libinfoLibraryProperty(lib, LIB_INFO_FLAT_VERSION);
}

// Gives 0 both when the setting is absent and when it is stored as 0; the two percentage and
// threshold getters below behave alike.
int64_t libinfoFlatPageSize(const LibInfo* lib)
{
    return lib ? libinfoListIntValue(lib->properties, LIB_INFO_FLAT_PAGESIZE, 0) : 0;
}

int64_t libinfoFlatPageDeletePercentage(const LibInfo* lib)
{
    return lib ? libinfoListIntValue(lib->properties, LIB_INFO_FLAT_PAGEDELETEPERCENTAGE, 0) : 0;
}

int64_t libinfoFlatPageDeleteThreshold(const LibInfo* lib)
{
    return lib ? libinfoListIntValue(lib->properties, LIB_INFO_FLAT_PAGEDELETETHRESHOLD, 0) : 0;
}

// Replaces the stored value or adds it when absent. Like the other setters of flat settings it
// does not mark the library as modified, so libinfoSetDirty is needed before a flush will write
// it.
void libinfoSetFlatVersion(LibInfo* lib, const char* version)
{
    if (lib)
        libinfoSetProperty(lib, &lib->properties, LIB_INFO_FLAT_VERSION, version);
}

void libinfoSetFlatPageSize(LibInfo* lib, int64_t value)
{
    if (lib)
        libinfoSetIntProperty(lib, &lib->properties, LIB_INFO_FLAT_PAGESIZE, value);
}

void libinfoSetFlatPageDeletePercentage(LibInfo* lib, int64_t value)
{
    if (lib)
        libinfoSetIntProperty(lib, &lib->properties, LIB_INFO_FLAT_PAGEDELETEPERCENTAGE, value);
}

void libinfoSetFlatPageDeleteThreshold(LibInfo* lib, int64_t value)
{
    if (lib)
        libinfoSetIntProperty(lib, &lib->properties, LIB_INFO_FLAT_PAGEDELETETHRESHOLD, value);
}

// Adds a further property even when the code is already present. Lookups by code then find the new
// one first.
void libinfoLibraryPrependString(LibInfo* lib, int code, const char* value)
{
    if (lib)
        libinfoListPrependString(lib, &lib->properties, code, value);
}

void libinfoLibraryRemoveProperties(LibInfo* lib, int code)
{
    if (lib)
        removeWhere(lib, &lib->properties, [code](const LibProperty* p) { return p->code == code; });
}

// Covers only cache 0, so quillets and scratch libraries are not dumped.
void libinfoDumpAll()
{
    RBtree* tree = st().caches[0];
    if (!tree)
        return;
    RBiter it;
    RBiter_init(&it, tree);
    while (auto* lib = static_cast<LibInfo*>(RBiter_next(&it)))
        libinfoDumpLibrary(lib);
}

// --- unit fields ---------------------------------------------------------------------------

const char* libinfoUnitName(const LibUnit* unit) { return unit->name; }
const char* libinfoUnitNameOrNull(const LibUnit* unit) { return unit ? unit->name : nullptr; }
// The cast makes kinds above 127 come back negative: a kind set as 200 reads as -56. Compare
// against values converted the same way.
int libinfoUnitKind(const LibUnit* unit) { return static_cast<int8_t>(unit->kind); }
int libinfoUnitKindOrZero(const LibUnit* unit) { return unit ? static_cast<int8_t>(unit->kind) : 0; }
void libinfoUnitSetKind(LibUnit* unit, int kind) { unit->kind = kind & 0xff; }
LibUnit* libinfoUnitPrimary(const LibUnit* unit) { return unit ? unit->primary : nullptr; }
LibUnit* libinfoUnitFirstSecondary(const LibUnit* unit) { return unit ? unit->firstSecondary : nullptr; }
// Only cuts the link. The secondaries are neither freed nor changed, so the caller must still hold
// them, or they are out of reach of libinfoDestroyLibrary.
void libinfoUnitClearSecondaries(LibUnit* unit)
{
    if (unit)
        unit->firstSecondary = nullptr;
}
LibUnit* libinfoUnitNext(const LibUnit* unit) { return unit ? unit->next : nullptr; }
void libinfoUnitSetNext(LibUnit* unit, LibUnit* next)
{
    if (unit)
        unit->next = next;
}
LibUnit* libinfoNextSecondary(const LibUnit* primary, const LibUnit* unit)
{
    if (unit)
        return unit->next;
    return primary ? primary->firstSecondary : nullptr;
}
LibInfo* libinfoUnitLibrary(const LibUnit* unit) { return unit ? unit->library : nullptr; }
LibInfo* libinfoUnitLibrary2(const LibUnit* unit) { return unit ? unit->library : nullptr; }
// Does not move the properties. They were interned in the old library's trie, while later releases
// go to the new one's, so the list has to be cleared before or rebuilt with libinfoCopyProperties.
void libinfoUnitSetLibrary(LibUnit* unit, LibInfo* lib)
{
    if (unit)
        unit->library = lib;
}
LibPropertyCell* libinfoUnitProperties(const LibUnit* unit) { return unit ? unit->properties : nullptr; }
// The old list is dropped without being released, so take or release it first. The unit takes over
// the new list, whose properties must come from its library's trie.
void libinfoUnitSetProperties(LibUnit* unit, LibPropertyCell* list)
{
    if (unit)
        unit->properties = list;
}
int libinfoUnitInstance(const LibUnit* unit) { return unit->instance; }
int libinfoUnitInstanceOrZero(const LibUnit* unit) { return unit ? unit->instance : 0; }
intptr_t libinfoUnitWord1(const LibUnit* unit) { return unit->word1; }
intptr_t libinfoUnitWord2(const LibUnit* unit) { return unit->word2; }
intptr_t libinfoUnitWord3(const LibUnit* unit) { return unit->word3; }
void libinfoUnitSetWord1(LibUnit* unit, intptr_t value) { unit->word1 = value; }
void libinfoUnitSetWord2(LibUnit* unit, intptr_t value) { unit->word2 = value; }
void libinfoUnitSetWord3(LibUnit* unit, intptr_t value) { unit->word3 = value; }
int libinfoUnitByte1(const LibUnit* unit) { return unit->byte1; }
int libinfoUnitByte2(const LibUnit* unit) { return unit->byte2; }
int libinfoUnitByte3(const LibUnit* unit) { return unit->byte3; }
void libinfoUnitSetByte1(LibUnit* unit, int value) { unit->byte1 = static_cast<uint8_t>(value); }
void libinfoUnitSetByte2(LibUnit* unit, int value) { unit->byte2 = static_cast<uint8_t>(value); }
void libinfoUnitSetByte3(LibUnit* unit, int value) { unit->byte3 = static_cast<uint8_t>(value); }
// The first mark wins: once either flag is set, neither this nor libinfoUnitMarkSecond changes
// anything, so these two calls never leave both set.
void libinfoUnitMarkFirst(LibUnit* unit)
{
    if (!unit->flag1 && !unit->flag2)
        unit->flag1 = 1;
}
void libinfoUnitMarkSecond(LibUnit* unit)
{
    if (!unit->flag1 && !unit->flag2)
        unit->flag2 = 1;
}
int libinfoUnitFirstMark(const LibUnit* unit) { return unit->flag1 != 0; }
int libinfoUnitSecondMark(const LibUnit* unit) { return unit->flag2 != 0; }

// --- properties ------------------------------------------------------------------------------

int libinfoPropertyCode(const LibProperty* p) { return p ? p->code : 0; }

const char* libinfoPropertyValue(const LibProperty* p)
{
    if (!p)
        return nullptr;
    // The text holds the key followed directly by the value. With a key length of 2 and a length
    // of 7 the value is the 5 characters from offset 2. A key length beyond the length is cut to
    // it, which gives the end of the text.
    return p->text + (p->keyLength <= p->length ? p->keyLength : p->length);
}

int64_t libinfoPropertyIntValue(const LibProperty* p)
{
    const char* v = libinfoPropertyValue(p);
    // Values are kept as decimal text; one that does not start with a number reads as 0.
    return v ? std::strtoll(v, nullptr, 10) : 0;
}

LibPropertyCell* libinfoCellNext(const LibPropertyCell* cell) { return cell ? cell->next : nullptr; }
LibProperty* libinfoCellProperty(const LibPropertyCell* cell) { return cell ? cell->property : nullptr; }

LibPropertyCell* libinfoNewCell()
{
    State& s = st();
    if (!s.freeCells) {
        auto* block = static_cast<CellBlock*>(libinfoAlloc(sizeof(CellBlock)));
        block->previous = s.blocks;
        s.blocks = block;
        // Filling from the last cell down leaves cell 0 at the head of the free list, so cells are
        // handed out in the order they lie in memory.
        for (int i = kCellsPerBlock - 1; i >= 0; --i) {
            block->cells[i].next = s.freeCells;
            s.freeCells = &block->cells[i];
        }
    }
    LibPropertyCell* cell = s.freeCells;
    s.freeCells = cell->next;
    cell->next = nullptr;
    cell->property = nullptr;
    return cell;
}

// Puts the cell on the shared free list for any library to reuse. It does not release the
// property, so that must be done or handed over before, and the cell must already be unlinked.
void libinfoFreeCell(LibPropertyCell* cell)
{
    if (!cell)
        return;
    cell->property = nullptr;
    cell->next = st().freeCells;
    st().freeCells = cell;
}

LibProperty* libinfoListFind(const LibPropertyCell* list, int code)
{
    return const_cast<LibProperty*>(findIn(list, code));
}

const char* libinfoListValue(const LibPropertyCell* list, int code, const char* fallback)
{
    const LibProperty* p = findIn(list, code);
    return p ? libinfoPropertyValue(p) : fallback;
}

int64_t libinfoListIntValue(const LibPropertyCell* list, int code, int64_t fallback)
{
    const LibProperty* p = findIn(list, code);
    return p ? libinfoPropertyIntValue(p) : fallback;
}

const char* libinfoUnitProperty(const LibUnit* unit, int code)
{
    return unit ? libinfoListValue(unit->properties, code, nullptr) : nullptr;
}

// n counts from 0 and only among properties of this code: n = 1 gives the second one. Since
// additions go to the head, 0 is usually the most recent.
const char* libinfoNthProperty(const LibUnit* unit, int code, int n)
{
    for (const LibPropertyCell* c = unit ? unit->properties : nullptr; c; c = c->next)
        if (c->property->code == code && n-- == 0)
            return libinfoPropertyValue(c->property);
    return nullptr;
}

int64_t libinfoUnitIntProperty(const LibUnit* unit, int code)
{
    return unit ? libinfoListIntValue(unit->properties, code, 0) : 0;
}

// Tells a missing property from one whose value is 0, which libinfoUnitIntProperty cannot. On
// false, *value is left untouched.
bool libinfoUnitGetIntProperty(const LibUnit* unit, int code, int64_t* value)
{
    const LibProperty* p = unit ? findIn(unit->properties, code) : nullptr;
    if (!p)
        return false;
    if (value)
        *value = libinfoPropertyIntValue(p);
    return true;
}

LibProperty* libinfoUnitFindProperty(const LibUnit* unit, int code)
{
    return unit ? libinfoListFind(unit->properties, code) : nullptr;
}

// Walks the properties of one code: start with a NULL cell and pass each result back. The cell's
// successor is read on the next call, so a cell must not be freed before the walk has moved past
// it.
LibPropertyCell* libinfoUnitNextPropertyCell(const LibUnit* unit, const LibPropertyCell* cell, int code)
{
    const LibPropertyCell* c = cell ? cell->next : (unit ? unit->properties : nullptr);
    for (; c; c = c->next)
        if (c->property->code == code)
            return const_cast<LibPropertyCell*>(c);
    return nullptr;
}

int libinfoUnitCountProperty(const LibUnit* unit, int code)
{
    int n = 0;
    for (const LibPropertyCell* c = unit ? unit->properties : nullptr; c; c = c->next)
        n += c->property->code == code;
    return n;
}

// This is a substring test, so "top" is also found in "desktop", and an empty text matches
// whenever the unit has a property of this code.
bool libinfoUnitPropertyContains(const char* text, const LibUnit* unit, int code)
{
    if (!text)
        return false;
    for (const LibPropertyCell* c = unit ? unit->properties : nullptr; c; c = c->next)
        if (c->property->code == code && std::strstr(libinfoPropertyValue(c->property), text))
            return true;
    return false;
}

// The index counts only properties of this code, so it can be passed to libinfoNthProperty. With
// values "b", "a" under the code, "a" gives 1; a NULL or unknown text gives -1.
int libinfoUnitPropertyIndex(const LibUnit* unit, int code, const char* text)
{
    int index = 0;
    for (const LibPropertyCell* c = unit ? unit->properties : nullptr; c; c = c->next) {
        if (c->property->code != code)
            continue;
        if (text && std::strcmp(libinfoPropertyValue(c->property), text) == 0)
            return index;
        ++index;
    }
    return -1;
}

// The list takes over the caller's reference to the property and does not retain it again.
void libinfoListPrepend(LibPropertyCell** head, LibProperty* property)
{
    LibPropertyCell* cell = libinfoNewCell();
    cell->property = property;
    cell->next = *head;
    *head = cell;
}

void libinfoListPrependString(LibInfo* lib, LibPropertyCell** head, int code, const char* value)
{
    if (lib)
        libinfoListPrepend(head, libinfoInternProperty(&lib->trie, code, value));
}

void libinfoListPrependInt(LibInfo* lib, LibPropertyCell** head, int code, int64_t value)
{
    if (lib)
        libinfoListPrepend(head, libinfoInternIntProperty(&lib->trie, code, value));
}

void libinfoUnitPrependString(LibUnit* unit, int code, const char* value)
{
    if (unit)
        libinfoListPrependString(unit->library, headOf(unit), code, value);
}

void libinfoUnitPrependInt(LibUnit* unit, int code, int64_t value)
{
    if (unit)
        libinfoListPrependInt(unit->library, headOf(unit), code, value);
}

// For formats up to 1, a value the unit or its library already has is not stored again. From
// format 2 on every call adds a property, even an equal one.
void libinfoUnitAddString(LibUnit* unit, int code, const char* value)
{
    if (!unit)
        return;
    LibInfo* lib = unit->library;
    if (!lib) {
        libinfoInternalError(__LINE__);
        return;
    }
    if (lib->format <= 1) {
        const LibProperty* p = findIn(unit->properties, code);
        // The library's value counts only when the unit has none of its own. A different value on
        // the unit hides it, so an equal library value does not suppress the addition then.
        if (!p)
            p = findIn(lib->properties, code);
        if (p && value && std::strcmp(libinfoPropertyValue(p), value) == 0)
            return;
    }
    libinfoUnitPrependString(unit, code, value);
}

void libinfoUnitPrependProperty(LibUnit* unit, LibProperty* property)
{
    if (unit)
        libinfoListPrepend(headOf(unit), property);
}

void libinfoUnitRemoveProperties(LibUnit* unit, int code)
{
    if (unit)
        removeWhere(unit->library, headOf(unit), [code](const LibProperty* p) { return p->code == code; });
}

void libinfoUnitClearProperties(LibUnit* unit)
{
    if (!unit)
        return;
    libinfoReleaseList(unit->library, unit->properties);
    unit->properties = nullptr;
}

// The cells and references of the whole list are given back, so the caller must drop its own
// pointer, as libinfoUnitClearProperties does. The next pointer is saved first because freeing a
// cell reuses that field.
void libinfoReleaseList(LibInfo* lib, LibPropertyCell* list)
{
    while (list) {
        LibPropertyCell* next = list->next;
        releaseIn(lib, list->property);
        libinfoFreeCell(list);
        list = next;
    }
}

void libinfoUnitStripProperties(LibUnit* unit)
{
    if (unit)
        removeWhere(unit->library, headOf(unit), [](const LibProperty* p) { return !kept(p->code); });
}

// Moves the dependency cells out of the unit without releasing them, and the caller becomes their
// owner. Pushing at the front reverses them: D1, X, D2 leaves X on the unit and returns D2, D1.
// Release them with the same library.
LibPropertyCell* libinfoUnitTakeDependencies(LibUnit* unit)
{
    LibPropertyCell* taken = nullptr;
    if (!unit)
        return nullptr;
    for (LibPropertyCell** link = headOf(unit); *link;) {
        LibPropertyCell* c = *link;
        if (c->property->code == LIB_DEPENDS) {
            *link = c->next;
            c->next = taken;
            taken = c;
        } else {
            link = &c->next;
        }
    }
    return taken;
}

// The copy has its own cells but shares the properties, each retained once more. It is therefore
// good only within the same library, and has to be released there; the order is kept.
LibPropertyCell* libinfoCopyPropertyList(const LibPropertyCell* list)
{
    LibPropertyCell* head = nullptr;
    LibPropertyCell** tail = &head;
    for (const LibPropertyCell* c = list; c; c = c->next) {
        LibPropertyCell* cell = libinfoNewCell();
        cell->property = c->property;
        libinfoRetainProperty(c->property);
        *tail = cell;
        tail = &cell->next;
    }
    return head;
}

// Copies a list into another library by interning each text in that library's trie, so the copy
// does not depend on the source library. The order is kept.
LibPropertyCell* libinfoCopyProperties(LibInfo* lib, const LibPropertyCell* list)
{
    LibPropertyCell* head = nullptr;
    LibPropertyCell** tail = &head;
    if (!lib)
        return nullptr;
    for (const LibPropertyCell* c = list; c; c = c->next) {
        const LibProperty* p = c->property;
        // Properties of other kinds are left out, so the copy can be shorter than the source.
        if (p->kind != LIBINFO_KIND_INT && p->kind != LIBINFO_KIND_STRING)
            continue;
        LibKey key{p->text, "", p->length, 0};
        LibPropertyCell* cell = libinfoNewCell();
        // The key is the whole stored text, name and value together, so the hash kept with the
        // property still fits and is passed on.
        cell->property = libinfoInternKey(&lib->trie, &key, p->hash);
        *tail = cell;
        tail = &cell->next;
    }
    return head;
}

namespace {

// Takes over the caller's reference to fresh. Only the first property of the code is replaced, in
// its place in the list; later ones of the same code stay. With none present, fresh goes to the
// head.
void setProperty(LibInfo* lib, LibPropertyCell** head, int code, LibProperty* fresh)
{
    for (LibPropertyCell* c = *head; c; c = c->next) {
        if (c->property->code == code) {
            releaseIn(lib, c->property);
            c->property = fresh;
            return;
        }
    }
    libinfoListPrepend(head, fresh);
}

}  // namespace

void libinfoSetProperty(LibInfo* lib, LibPropertyCell** head, int code, const char* value)
{
    // The new value is interned before setProperty releases the old one, so a value that points
    // into the old property's text is still readable when it is copied.
    if (lib && head)
        setProperty(lib, head, code, libinfoInternProperty(&lib->trie, code, value));
}

void libinfoSetIntProperty(LibInfo* lib, LibPropertyCell** head, int code, int64_t value)
{
    if (lib && head)
        setProperty(lib, head, code, libinfoInternIntProperty(&lib->trie, code, value));
}

// The cell is matched by address, not by code or value, so exactly this one goes. A cell that is
// not in the list is left alone.
void libinfoListRemoveCell(LibInfo* lib, LibPropertyCell** head, LibPropertyCell* cell)
{
    for (LibPropertyCell** link = head; *link; link = &(*link)->next) {
        if (*link == cell) {
            *link = cell->next;
            releaseIn(lib, cell->property);
            libinfoFreeCell(cell);
            return;
        }
    }
}

// Removes every property of the code and returns the one nearest the end of the list, releasing
// the others: values "c", "b", "a" return "a". Its reference passes to the caller, who gives it
// back with libinfoRelease. NULL means there was none.
LibProperty* libinfoListTake(LibInfo* lib, LibPropertyCell** head, int code)
{
    LibProperty* last = nullptr;
    for (LibPropertyCell** link = head; *link;) {
        LibPropertyCell* c = *link;
        if (c->property->code != code) {
            link = &c->next;
            continue;
        }
        *link = c->next;
        if (last)
            releaseIn(lib, last);
        last = c->property;
        libinfoFreeCell(c);
    }
    return last;
}

void libinfoRelease(LibInfo* lib, LibProperty* property) { releaseIn(lib, property); }
