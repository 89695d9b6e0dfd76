// Design units seen from the library directories: where a unit's directory and its
// compiled files lie, finding a unit by library and names, and what the file-access
// layer asks of the library information (a library's type, whether a unit is known).
#pragma once

#include "libstore/lib_access.h"
#include "libstore/libinfo_types.h"

struct dstr;

/// The unit's directory name: its LIB_SHORT_NAME, else its name.
const char* libdirUnitDirName(const LibUnit* unit);
/// 1; out holds the directory of the unit's primary unit.
int libdirPrimaryDir(const LibUnit* unit, dstr* out);
/// 0 for no unit, else 1 with the unit's own directory in out.
int libdirUnitDir(const LibUnit* unit, dstr* out);
/// The unit of a library directory by primary and secondary name ("_default", in any
/// case, is the primary's first secondary); NULL when not found.
LibUnit* libdirFindUnit(const char* library, const char* primary, const char* secondary);
/// libdirUnitDir of libdirFindUnit; 0 when not found.
int libdirUnitPath(const char* library, const char* primary, const char* secondary, dstr* out);
/// Appends the unit's file name (by its kind) to out, which holds the unit's directory;
/// 1 when that file can be read, else 0. *type and *lib get the unit's library type and
/// record.
int libdirUnitFilePath(const LibUnit* unit, dstr* out, int* type, const char* suffix, LibInfo** lib);

/// The library information of a library directory (cached or loaded), or NULL when its
/// _info cannot be read.
LibInfo* qztlibLoadLibInfo(const char* directory);
/// 1 for LIB_TYPE 1, 2 for 2, else 0 (also for NULL).
int qztlibLibInfoType(const LibInfo* lib);
/// qztlibFOpenPath with the library type taken from lib when given.
LibFileHandle* qztlibFOpenPathIn(const char* path, int flags, const LibInfo* lib);
/// 1 when the information of the library directory lists a primary unit of that
/// directory name (0 also when it has no information).
int qztlibLibraryListsUnit(const char* directory, const char* unit);
