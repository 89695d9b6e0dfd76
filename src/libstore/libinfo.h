// Library information records: one record per library, one per design unit, and the
// reference-counted properties they share, loaded on demand from a library's "_info"
// (or "_quillet") file and kept in process-wide caches.
//
// Everything comes from the "libinfo pool" (kind 36), created on first use and
// destroyed by libinfoShutdown. Results that point into records stay valid until their
// library is freed; loading a library again replaces the cached record. All state
// belongs to one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/pool.h"
#include "libstore/libinfo_types.h"

struct dstr;
struct RBtree;

// --- memory and reports ------------------------------------------------------------------

/// The libinfo pool (created when missing).
Pool libinfoPool();
/// Cleared pool memory / release / copy.
void* libinfoAlloc(size_t size);
void libinfoFree(void* block);
char* libinfoStrdup(const char* text);
/// Internal error 191 naming the library-information source at line.
void libinfoInternalError(int line);

// --- set-up and caches ---------------------------------------------------------------------

/// Creates the caches and the registry (once).
void libinfoInitialize();
/// Frees every cached library, the caches and the registry, resets all switches and
/// destroys the libinfo pool.
void libinfoShutdown();
/// Frees every library of caches 0 and 1.
void libinfoFreeAll();
/// libinfoFlushLibrary on every library of caches 0 and 1.
void libinfoFlushAll();
/// Writes the library when it is marked modified and clears the mark.
void libinfoFlushLibrary(LibInfo* lib);
/// -1 when marked modified, else 0 / sets or clears the mark from bit 0 of flag.
int libinfoIsDirty(const LibInfo* lib);
void libinfoSetDirty(LibInfo* lib, int flag);
/// The cache tree of a kind: 1 _quillet records, 2 scratch records, else 0 (_info).
RBtree* libinfoCacheTree(int kind);
/// Cache 0; *holder (when given) gets the address of the variable holding it.
RBtree* libinfoFirstCache(RBtree*** holder);

// --- libraries -----------------------------------------------------------------------------

/// The cached kind-0 record of the directory, else a newly loaded one; NULL when both fail.
LibInfo* libinfoGetLibrary(const char* directory);
/// The cached record of the directory in a cache, or NULL; never reads a file.
LibInfo* libinfoLookupLibrary(const char* directory, int kind, int quillet);
LibInfo* libinfoLookupInfo(const char* directory);
LibInfo* libinfoLoadInfo(const char* directory);
/// Reads _info (or _quillet) into a new record that replaces a cached one; NULL on
/// failure (message 7 unless a quiet switch is on; message 42 for a too new format).
LibInfo* libinfoLoadLibrary(const char* directory, int quillet);
/// Hooks around every read of a library's records (NULL: none): leave gets what enter
/// returned. The one filler is utility's optimized-design module, when a design is made
/// current (optdesignSetCurrent): it keeps that design out of these reads.
void libinfoSetRecordReadHooks(void* (*enter)(), void (*leave)(void* saved));
LibInfo* libinfoLoadQuillet(const char* directory);
/// A new record with the defaults; NULL for no directory or "-". Kind 1 is a quillet record.
LibInfo* libinfoNewLibrary(const char* directory, int kind);
/// A new empty record of cache 2 for an absolute directory (191 for a relative one).
LibInfo* libinfoNewScratchLibrary(const char* directory);
LibInfo* libinfoLookupScratch(const char* directory);
/// Removes the record from its cache and frees it.
void libinfoFreeLibrary(LibInfo* lib);
/// Frees the record, its units, trees and properties, without touching the caches.
void libinfoDestroyLibrary(LibInfo* lib);
/// The absolute path of the directory's _info / _quillet in out; NULL when none.
const char* libinfoInfoFilePath(const char* directory, int quillet, dstr* out);
/// Access test of the directory's _info / _quillet: 0 or -1.
int libinfoAccessInfoFile(const char* directory, int mode);
int libinfoAccessQuilletFile(const char* directory, int mode);
/// True when the path was built into out and the file exists.
bool libinfoInfoFileExists(const char* directory, int quillet, dstr* out);
/// Suppress the message of a failed load while set.
void libinfoQuietLoad(int on);
void libinfoQuietLoad2(int on);

const char* libinfoLibraryPath(const LibInfo* lib);
void libinfoSetLibraryPath(LibInfo* lib, const char* directory);
/// The directory when absolute, else the directory of the information file path.
const char* libinfoLibraryDirectory(const LibInfo* lib);
int libinfoLibraryType(const LibInfo* lib);
void libinfoSetLibraryType(LibInfo* lib, int type);
int libinfoMaxNameLength(const LibInfo* lib);
void libinfoSetFormat(LibInfo* lib, int format);
int libinfoIsBuiltinLibrary(const LibInfo* lib);
/// True when the library has LIB_LOCKED.
bool libinfoIsLocked(const char* directory);
LibUnit* libinfoFirstPrimary(const LibInfo* lib);
RBtree* libinfoUnitTree(const LibInfo* lib);
bool libinfoIsEmpty(const LibInfo* lib);
/// The unit's next, or the first primary for NULL.
LibUnit* libinfoNextPrimary(const LibInfo* lib, const LibUnit* unit);
/// Regroups the primary list: packages ('X') first, then the others, each group reversed.
LibUnit* libinfoPackagesFirst(LibInfo* lib);
/// Value of the first library property with the code, or NULL.
const char* libinfoLibraryProperty(const LibInfo* lib, int code);
const char* libinfoFlatVersion(const LibInfo* lib);
int64_t libinfoFlatPageSize(const LibInfo* lib);
int64_t libinfoFlatPageDeletePercentage(const LibInfo* lib);
int64_t libinfoFlatPageDeleteThreshold(const LibInfo* lib);
void libinfoSetFlatVersion(LibInfo* lib, const char* version);
void libinfoSetFlatPageSize(LibInfo* lib, int64_t value);
void libinfoSetFlatPageDeletePercentage(LibInfo* lib, int64_t value);
void libinfoSetFlatPageDeleteThreshold(LibInfo* lib, int64_t value);
void libinfoLibraryPrependString(LibInfo* lib, int code, const char* value);
void libinfoLibraryRemoveProperties(LibInfo* lib, int code);
/// Prints the intern statistics of the library when asked.
void libinfoDumpAll();

// --- unit fields ---------------------------------------------------------------------------

const char* libinfoUnitName(const LibUnit* unit);
const char* libinfoUnitNameOrNull(const LibUnit* unit);
int libinfoUnitKind(const LibUnit* unit);
int libinfoUnitKindOrZero(const LibUnit* unit);
void libinfoUnitSetKind(LibUnit* unit, int kind);
LibUnit* libinfoUnitPrimary(const LibUnit* unit);
LibUnit* libinfoUnitFirstSecondary(const LibUnit* unit);
void libinfoUnitClearSecondaries(LibUnit* unit);
LibUnit* libinfoUnitNext(const LibUnit* unit);
void libinfoUnitSetNext(LibUnit* unit, LibUnit* next);
/// The unit's next, or the primary's first secondary for NULL.
LibUnit* libinfoNextSecondary(const LibUnit* primary, const LibUnit* unit);
LibInfo* libinfoUnitLibrary(const LibUnit* unit);
LibInfo* libinfoUnitLibrary2(const LibUnit* unit);
void libinfoUnitSetLibrary(LibUnit* unit, LibInfo* lib);
LibPropertyCell* libinfoUnitProperties(const LibUnit* unit);
void libinfoUnitSetProperties(LibUnit* unit, LibPropertyCell* list);
int libinfoUnitInstance(const LibUnit* unit);
int libinfoUnitInstanceOrZero(const LibUnit* unit);
intptr_t libinfoUnitWord1(const LibUnit* unit);
intptr_t libinfoUnitWord2(const LibUnit* unit);
intptr_t libinfoUnitWord3(const LibUnit* unit);
void libinfoUnitSetWord1(LibUnit* unit, intptr_t value);
void libinfoUnitSetWord2(LibUnit* unit, intptr_t value);
void libinfoUnitSetWord3(LibUnit* unit, intptr_t value);
int libinfoUnitByte1(const LibUnit* unit);
int libinfoUnitByte2(const LibUnit* unit);
int libinfoUnitByte3(const LibUnit* unit);
void libinfoUnitSetByte1(LibUnit* unit, int value);
void libinfoUnitSetByte2(LibUnit* unit, int value);
void libinfoUnitSetByte3(LibUnit* unit, int value);
/// Set the first / second client flag, each only when neither is set.
void libinfoUnitMarkFirst(LibUnit* unit);
void libinfoUnitMarkSecond(LibUnit* unit);
int libinfoUnitFirstMark(const LibUnit* unit);
int libinfoUnitSecondMark(const LibUnit* unit);

// --- properties ------------------------------------------------------------------------------

int libinfoPropertyCode(const LibProperty* p);
/// The text after the key.
const char* libinfoPropertyValue(const LibProperty* p);
/// The value text read as a signed decimal.
int64_t libinfoPropertyIntValue(const LibProperty* p);
LibPropertyCell* libinfoCellNext(const LibPropertyCell* cell);
LibProperty* libinfoCellProperty(const LibPropertyCell* cell);
/// A cleared cell from the free list / back to it.
LibPropertyCell* libinfoNewCell();
void libinfoFreeCell(LibPropertyCell* cell);

const char* libinfoUnitProperty(const LibUnit* unit, int code);
const char* libinfoNthProperty(const LibUnit* unit, int code, int n);
int64_t libinfoUnitIntProperty(const LibUnit* unit, int code);
bool libinfoUnitGetIntProperty(const LibUnit* unit, int code, int64_t* value);
LibProperty* libinfoUnitFindProperty(const LibUnit* unit, int code);
LibPropertyCell* libinfoUnitNextPropertyCell(const LibUnit* unit, const LibPropertyCell* cell, int code);
int libinfoUnitCountProperty(const LibUnit* unit, int code);
bool libinfoUnitPropertyContains(const char* text, const LibUnit* unit, int code);
int libinfoUnitPropertyIndex(const LibUnit* unit, int code, const char* text);
LibProperty* libinfoListFind(const LibPropertyCell* list, int code);
const char* libinfoListValue(const LibPropertyCell* list, int code, const char* fallback);
int64_t libinfoListIntValue(const LibPropertyCell* list, int code, int64_t fallback);
void libinfoUnitPrependString(LibUnit* unit, int code, const char* value);
void libinfoUnitPrependInt(LibUnit* unit, int code, int64_t value);
/// As libinfoUnitPrependString, except that a library of format 1 or lower adds
/// nothing when the unit's (or else the library's) first value of the code is equal.
void libinfoUnitAddString(LibUnit* unit, int code, const char* value);
/// A new head cell holding property (the caller gives the reference).
void libinfoUnitPrependProperty(LibUnit* unit, LibProperty* property);
void libinfoUnitRemoveProperties(LibUnit* unit, int code);
void libinfoUnitClearProperties(LibUnit* unit);
void libinfoReleaseList(LibInfo* lib, LibPropertyCell* list);
/// Removes every property outside the set kept across recompilation.
void libinfoUnitStripProperties(LibUnit* unit);
/// Unlinks every LIB_DEPENDS cell and returns them (last found first).
LibPropertyCell* libinfoUnitTakeDependencies(LibUnit* unit);
LibPropertyCell* libinfoCopyPropertyList(const LibPropertyCell* list);
/// The string and integer properties re-interned in lib, order kept.
LibPropertyCell* libinfoCopyProperties(LibInfo* lib, const LibPropertyCell* list);
/// Interns the value and puts it in place of the first property of the code (or prepends).
void libinfoSetProperty(LibInfo* lib, LibPropertyCell** head, int code, const char* value);
void libinfoSetIntProperty(LibInfo* lib, LibPropertyCell** head, int code, int64_t value);
void libinfoListPrependString(LibInfo* lib, LibPropertyCell** head, int code, const char* value);
void libinfoListPrependInt(LibInfo* lib, LibPropertyCell** head, int code, int64_t value);
void libinfoListPrepend(LibPropertyCell** head, LibProperty* property);
/// Removes the cell (releasing its property).
void libinfoListRemoveCell(LibInfo* lib, LibPropertyCell** head, LibPropertyCell* cell);
/// Takes every property of the code out of the list; all but the last found are
/// released, the last is returned with its reference.
LibProperty* libinfoListTake(LibInfo* lib, LibPropertyCell** head, int code);
/// Release one reference of a property of lib.
void libinfoRelease(LibInfo* lib, LibProperty* property);
