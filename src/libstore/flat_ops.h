// Flat library files at the level of the file-access layer: deleting a file (its bytes
// zeroed, its rows dropped; in a read-only store only counted), and the flat branch of
// every path operation (open, access, stat, delete, time, touch, size, design-unit
// delete and rename).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "libstore/flat_db.h"
#include "libstore/lib_file.h"

/// Deletes one file: 0, or -1 (errno ENOENT when it has no row). The result is the
/// mainfiles deletion's.
int dbfile_delete_duname_name(dbinfo* main, const char* duname, const char* name);
int dbfile_delete_auxid_fileid(dbinfo* main, int auxid, int fileid);
int dbfile_delete(dbinfo* main, const char* duname, const char* name);
/// Overwrites the stored bytes of every block of a file with zeros: 1 when the last
/// write succeeded, else 0 (also for a file without blocks).
int clear_blocks(dbinfo* main, auxdbinfo* aux, int fileid, int pageSize);
/// Removes block rows by kind (0 all, 1 seq m, 2 the range m..n with -1 open): 1 on
/// success; 0 on failure, for an unknown kind, kind 2 with both ends open, and for a
/// read-only store.
int auxblock_delete_by_range(dbinfo* main, auxdbinfo* aux, int fileid, int kind, int m, int n);

/// The flat branch of the path operations (lib_access.h).
LibFileHandle* flatOpenPath(const char* path, int flags, int extraCount, va_list extra);
LibFileHandle* flatOpenIn(qztlibinfo* lib, const char* path, const char* unit, const char* file, int flags,
                          int extraCount, va_list extra);
int flatAccessPath(const char* path, int mode);
int flatStatPath(const char* path, QztlibStat* st);
int flatRemovePath(const char* path, int flags);
int64_t flatModifyTimePath(const char* path);
int flatTouchPath(const char* path);
int64_t flatSizePath(const char* path);
int flatDeleteUnit(const char* unitPath);
int flatRenameUnit(const char* oldPath, const char* newPath);
