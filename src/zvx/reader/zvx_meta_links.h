// Link records of a log file between symbols named by path, kept until every path
// resolves; then mapped by their source (and qualifier) symbol. Also the reader's debug
// trace, the accessors of a file's property list and the reader's empty notification
// hooks.
//
// A file's lookup record lives in the file record (ZvxFile::trHooks[0]), made on first
// use and released with zvxMetaLookupRelease. Resolved entries mark their symbols: the
// source gets ZVX_XOBJ_LINK_SOURCE in its extra flags, the target ZVX_OBJ_LINK_TARGET in
// its flags and ZVX_XOBJ_LINK_TARGET in its extra flags. Single-threaded.
#pragma once

#include <cstdint>

struct ZvxFile;
struct ZvxObj;
struct TrList;
struct type_desc;

/// Flag-word mark of a link target (its extra flags get ZVX_XOBJ_LINK_TARGET).
inline constexpr uint32_t ZVX_OBJ_LINK_TARGET = 0x40;

struct ZvxMetaLinkEntry {
    int32_t kind;     // 1 or 2
    int32_t pending;  // bit 0 set until every path resolved
    char* name;
    char* source;
    char* target;
    char* qualifier;  // kind 1 only
    ZvxObj* sourceSym;
    ZvxObj* targetSym;
    ZvxObj* qualifierSym;
};

struct ZvxMetaLookupMaps;

struct ZvxMetaLookup {
    int32_t flags;  // bit 0: the pending list holds entries not tried since added
    TrList* pending;
    ZvxMetaLookupMaps* maps;
};

/// Dirty bit of ZvxMetaLookup::flags.
inline constexpr int32_t ZVX_META_DIRTY = 0x1;

/// An empty lookup record (NULL without memory); its release.
ZvxMetaLookup* zvxMetaLookupCreate();
void zvxMetaLookupDestroy(ZvxMetaLookup* lookup);
/// The file's lookup record, NULL when none / made and stored on first use (NULL only
/// without a file or memory).
ZvxMetaLookup* zvxMetaLookupOf(ZvxFile* file);
ZvxMetaLookup* zvxMetaLookupGet(ZvxFile* file);
/// Frees the file's lookup record and its entries (file destruction).
void zvxMetaLookupRelease(ZvxFile* file);

/// A link entry: NULL unless kind is 1 or 2, source and target are given and, for kind
/// 1, the qualifier. The texts are copied.
ZvxMetaLinkEntry* zvxMetaLinkEntryCreate(int kind, const char* name, const char* source, const char* target,
                                         const char* qualifier);
void zvxMetaLinkEntryFree(ZvxMetaLinkEntry* entry);
/// Appends to the pending list and sets the dirty bit.
void zvxMetaLookupAddPending(ZvxMetaLookup* lookup, ZvxMetaLinkEntry* entry);
/// Resolves the paths not resolved yet (dataset-qualified, zvxFindByPath): 1 at the first
/// that does not resolve (those resolved so far are kept); 0 when all did: the entry is
/// marked resolved, its symbols marked and the entry entered into its map.
int zvxMetaLinkEntryResolve(ZvxFile* file, ZvxMetaLinkEntry* entry);
/// 1 for NULL or a kind other than 1 and 2, else zvxMetaLinkEntryResolve.
int zvxMetaLinkEntryTryResolve(ZvxFile* file, ZvxMetaLinkEntry* entry);
/// Exact lookups of resolved entries.
ZvxMetaLinkEntry* zvxMetaLookupFind1(ZvxMetaLookup* lookup, ZvxObj* source, ZvxObj* qualifier);
ZvxMetaLinkEntry* zvxMetaLookupFind2(ZvxMetaLookup* lookup, ZvxObj* source);
/// Inherited mapping: NULL for NULL and region-like symbols; the entry's target; else the
/// mapping M of the parent, then M's first child of the symbol's name, else M.
ZvxObj* zvxMetaLookupMap1(ZvxMetaLookup* lookup, ZvxObj* sym, ZvxObj* qualifier);
ZvxObj* zvxMetaLookupMap2(ZvxMetaLookup* lookup, ZvxObj* sym);
/// The file of a symbol, passing virtual functions up to their parents.
ZvxFile* zvxLinkFileOfSymbol(ZvxObj* sym);

/// The symbol of a path of the file (dataset-qualified first): the pattern search when a
/// program installed it, else the path walk, else the named child of the parent's symbol
/// (symbols below signals). NULL when none.
ZvxObj* zvxLinkResolvePath(ZvxFile* file, const char* path);
/// Makes a link entry and appends it to the file's pending list (the lookup record made
/// on first use): 0, or 1 when refused (kind, missing path) or out of memory.
int zvxTrAddPendingLink(ZvxFile* file, int kind, const char* name, const char* source, const char* target,
                        const char* qualifier);
/// With the dirty bit set: tries every pending entry once, drops those that resolve and
/// clears the bit; nothing otherwise.
void zvxTrResolvePending(ZvxFile* file);
/// The symbol a link maps the symbol to (inherited mapping), after resolving the pending
/// links of its file; NULL when none.
ZvxObj* zvxTrMapSymbol(ZvxObj* sym, ZvxObj* qualifier);
ZvxObj* zvxTrMapSymbol2(ZvxObj* sym);
/// Fills the link hook of the format layer's table-of-contents loader and the release of
/// the lookup record with the file (zvxSymbolRegisterServices calls it).
void zvxMetaLinksRegister();

/// "%s%s%s" of the file's logical name, the dataset separator and the path, in a shared
/// buffer that grows (valid until the next call).
const char* zvxTrDatasetPath(ZvxFile* file, const char* path);

// ---- debug trace ----------------------------------------------------------------------------

/// The trace switch (off at start; nothing but this call turns it on) and the trace file
/// path ("zvxdebug.out" by default; NULL: standard error). Reset closes the file.
void zvxDebugTraceSetEnabled(int on);
int zvxDebugTraceEnabled();
void zvxDebugTraceSetPath(const char* path);
void zvxDebugTraceReset();
/// Writes a trace line when the switch is on: level change 2 lowers the level first, 3
/// prints unindented, else three blanks per level and 1 raises the level afterwards.
/// Characters written (0 when off).
int zvxDebugTrace(int levelChange, const char* format, ...) __attribute__((format(printf, 2, 3)));
/// "===> TD [%0lx] (size=%ld)" and the long description of the type.
void zvxDebugTraceType(const type_desc* type);

// ---- property list of a file ---------------------------------------------------------------

int32_t zvxFileEntryCount(ZvxFile* file);
int32_t zvxFileEntryKind(ZvxFile* file, int32_t index);
/// The value of an entry of kind 0, 2 or 7, else 0 (also for a bad index).
intptr_t zvxFileEntryValue(ZvxFile* file, int32_t index);

// ---- notification hooks (no effect) --------------------------------------------------------

void zvxTracePackCreate(const char* sourceFile, int line);
void zvxTracePackReset(void* pack);
void zvxTraceReadStart(void* pack);
void zvxTraceScan(void* pack);
void zvxTraceResolve(void* pack);
void zvxTraceFileCreated(ZvxFile* file);
void zvxTraceFileDestroyed(ZvxFile* file);
