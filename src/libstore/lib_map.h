// Library mapping: logical library names to library directories.
//
// A name is looked up in the ini file's "library" section (following "others" references
// into further ini files, at most 51 files per lookup), '$' references are expanded, and
// every resolved mapping is remembered in two process-wide caches: by logical name
// (without regard to case) and by directory (with '\' read as '/'), so that later lookups
// in either direction need no file access. Texts returned by lookups belong to the caches
// or to a shared buffer; callers copy what they keep. One thread.
#pragma once

/// One remembered mapping. Records live until libdirFreeMappings.
struct LibMapping {
    char* logical;          ///< the logical name as given (own copy)
    char* physical;         ///< the directory (own text, common allocator)
    LibMapping* canonical;  ///< the mapping whose name names this directory
};

// --- resolution ---------------------------------------------------------------------

/// The directory of a logical name or path (cache-owned), or NULL after message 19
/// (unless quiet) or 21. keepFullPath records the absolute path instead of the text as
/// written. The integer is not used.
const char* libdirResolveLibrary(const char* name, int unused, int keepFullPath, int quiet);
/// libdirResolveLibrary with keepFullPath set.
const char* libdirFindLibrary(const char* name, int quiet);
const char* libdirResolveLibrary3(const char* name, int unused, int quiet);
/// libdirResolveLibrary with keepFullPath clear, not quiet.
const char* libdirFindLibraryAsWritten(const char* name);
/// A new copy (common allocator) of the absolute directory, or NULL (reported).
char* libdirLibraryFullPath(const char* name);
/// The same, quietly.
char* libdirLibraryFullPathQuiet(const char* name);
/// A new copy of the absolute directory or NULL; quiet; the caches are neither read nor
/// filled.
char* libdirResolveUncached(const char* name);

// --- mappings -----------------------------------------------------------------------

/// Maps a logical name to path (ownership of path passes; common allocator), replacing an
/// existing mapping of that name.
LibMapping* libdirSetMapping(const char* logical, char* path, int unused);
LibMapping* libdirSetMapping2(const char* logical, char* path);
/// As libdirSetMapping, but NULL (path freed) when the name is mapped to another
/// directory already.
LibMapping* libdirSetMappingKeep(const char* logical, char* path, int unused);
/// The worker of the three above.
LibMapping* libdirStoreMapping(const char* logical, char* path, int unused, int keep);
/// The logical name first recorded for a directory, else the argument.
const char* libdirLogicalName(const char* path);
/// The logical name of the directory's canonical mapping ("work" when "work" was mapped
/// to it after another name), else the argument.
const char* libdirCanonicalName(const char* path);
const char* libdirMappedName(const char* path, int canonical);
/// The mapping of a logical name (case-insensitive), or NULL; for tests and tools.
const LibMapping* libdirFindMapping(const char* logical);
/// Number of remembered mappings.
int libdirMappingCount();
/// Creates the caches unless they exist.
void libdirInitMappings();
/// Frees every mapping and both caches; the next lookup reads the ini files anew.
void libdirFreeMappings();

// --- the ini file -------------------------------------------------------------------

/// The mapping of a logical name in the ini file (following "others"), in a shared
/// buffer valid until the next call; NULL when unmapped (a name mapped to itself counts
/// as unmapped) or after message 7, 16 or 17 (not when quiet). A bare name other than
/// the looked-up one gets "./" in front.
const char* libdirGetIniMapping(const char* name, const char* iniFile, int quiet);
const char* libdirReadIniMapping(const char* name, const char* iniFile, int quiet);
/// Reports the user mappings of the ini file in force (message 10013), quietly.
void libdirReportIniMappings();
/// Reports the user mappings of a file and of the files its "others" chain reaches.
void libdirListIniMappings(const char* iniFile, int quiet);

// --- small tests --------------------------------------------------------------------

/// 1 when QZT_IMPLICIT_LIBRARY_MAPPING was "1" at the first query, else 0.
int libdirImplicitMappingEnabled();
/// 1 when the name is written as a path ('/', '\', or a drive letter and ':').
int libdirIsPath(const char* name);
/// Turns every '\' into '/', in place.
void libdirForwardSlashes(char* path);
/// Warns about a value of the old form "$KESTROW/<library>".
void libdirCheckOldStyleMapping(const char* value);

/// Frees the caches and forgets the implicit-mapping switch, for tests.
void libdirMappingResetForTests();
