// The library file-access layer: which library a path lies in, what type that library
// is, and every file operation dispatched by type.
//
// A library is a directory holding an "_info" file. Its type comes from the library
// information (LIB_TYPE: 1 archive, 2 flat, anything else a plain directory) through a
// seam that the library-information code fills (libdir_units.h; tests may replace it).
// Plain directories go to the operating system; archive libraries are refused with
// message 7056; flat libraries go to the flat store (flat_ops.h).
// Process-wide state (the library-root cache) belongs to one thread.
#pragma once

#include <string>
#include <cstdarg>
#include <cstdint>

#include "libstore/lib_file.h"

struct dstr;

/// Library types.
inline constexpr int QZTLIB_TYPE_DIRECTORY = 0;
inline constexpr int QZTLIB_TYPE_ARCHIVE = 1;
inline constexpr int QZTLIB_TYPE_FLAT = 2;

// --- names ---------------------------------------------------------------------------

/// "%s__%d.%s", or "%s.%s" for number 0, into out.
void qztlibNumberedName(const char* base, int number, const char* extension, dstr* out);
/// The same name as a string, for the numbered forms of the file operations.
std::string qztlibNumberedString(const char* base, int number, const char* extension);
/// "<library directory>/<unit>/<file>" into out.
void qztlibFilePath(const qztlibinfo* lib, const char* unit, const char* file, dstr* out);
/// Removes every '/' and '\' at the end.
void path_strip_trailing_separators(dstr* path);
/// Removes the last component (up to, not including, its separator); empty without one.
void path_strip_last_component(dstr* path);
/// 1 when the directory holds an "_info" file.
int dir_has_info_file(dstr* directory);
/// The directory of a path and the template "<path>.vhdXXXXXX" of a file to replace it.
void temp_name_for_path(const char* path, dstr* directory, dstr* templ);

// --- paths and types -------------------------------------------------------------------

/// Splits a path into the library directory that holds it, the design-unit directory
/// name below it and the rest; each out (when given) gets a new copy (nopool_free) or
/// NULL. 1 when the path lies in a library, else 0.
int qztlibParsePath(const char* path, char** library, char** unit, char** rest);
/// The library type of the library holding path: 0 for NULL, "-", an existing
/// non-directory and a path in no library.
int qztlibLibTypeOfPath(const char* path);
/// The type of the library root found by the parser (no existence checks); 0 when none.
int qztlibPathLibraryType(const char* path);

// --- libraries ---------------------------------------------------------------------------

/// A library handle for the library holding path, or NULL (no library; an archive). A
/// flat library's handle is its cached main database record (flat_library.h), read-only
/// unless flags ask for write, append or 0x40; closing it closes that record, resetting
/// it makes its changes durable.
qztlibinfo* qztlibOpen2(const char* path, int flags, int type);
qztlibinfo* qztlibOpen(const char* path, int flags);
/// 0, or -1 for an unknown type; the handle is gone afterwards.
int qztlibClose(qztlibinfo* lib);
int qztlibReset(qztlibinfo* lib);

// --- files ---------------------------------------------------------------------------

/// Opens "<library>/<unit>/<file>": NULL for a NULL handle or unit, an empty path or a
/// directory. Extra arguments: the handle kind, then its own extras (lib_file.h).
LibFileHandle* qztlibFOpen3(qztlibinfo* lib, const char* unit, const char* file, int flags, int extraCount,
                            ...);
LibFileHandle* qztlibFOpen2(qztlibinfo* lib, const char* unit, const char* file, int flags);
LibFileHandle* qztlibFOpen2Numbered(qztlibinfo* lib, const char* unit, const char* base, int number,
                                    const char* extension, int flags);
/// Opens a path of a library type; "-" is standard input, or output when writing.
LibFileHandle* qztlibFOpenFilePath3(const char* path, int flags, int type, int extraCount, ...);
LibFileHandle* qztlibFOpenFilePath2(const char* path, int flags, int type);
LibFileHandle* qztlibFOpenPath(const char* path, int flags);
/// The plain-directory open: extra arguments start with the handle kind.
LibFileHandle* open_plain_library_file(const char* path, int flags, int extraCount, va_list extra);

/// Access tests (mode 0 exists, 2 write, 4 read, 6 both): 0 allowed, -1 otherwise.
int qztlibAccess2(qztlibinfo* lib, const char* unit, const char* file, int mode);
int qztlibAccess2Numbered(qztlibinfo* lib, const char* unit, const char* base, int number,
                          const char* extension, int mode);
int qztlibAccessFilePath2(const char* path, int mode, int type);
int qztlibAccessPath(const char* path, int mode);
/// Deletes a file: 0 or -1; message 31 unless quiet, ENOENT or ENOTDIR, and its text
/// into *message when that is empty (nopool_free).
int qztlibDelete2(qztlibinfo* lib, const char* unit, const char* file, int flags, char** message);
int qztlibDelete2Numbered(qztlibinfo* lib, const char* unit, const char* base, int number,
                          const char* extension, int flags, char** message);
int qztlibDeleteFilePath2(const char* path, int flags, int type, char** message);
int qztlibDeletePath(const char* path, int flags);
/// Status: 0 or -1.
int qztlibStat2(qztlibinfo* lib, const char* unit, const char* file, QztlibStat* st);
int qztlibStat2Numbered(qztlibinfo* lib, const char* unit, const char* base, int number,
                        const char* extension, QztlibStat* st);
int qztlibStatFilePath2(const char* path, QztlibStat* st, int type);
int qztlibStatPath(const char* path, QztlibStat* st);
/// Modification time in seconds, 0 when unknown.
int64_t qztlibGetModifyTime2(const char* path, int type);
int64_t qztlibGetModifyTime(const char* path);
/// Sets the modification time to now: 0 or -1.
int qztlibModifyTime2(const char* path, int type);
int qztlibModifyTime(const char* path);
/// Size in bytes, or -1.
int64_t qztlibGetFileSize2(const char* path, int type);
int64_t qztlibGetFileSize(const char* path);
/// Deletes a design-unit directory tree: 0 when it is gone, -1 otherwise.
int qztlibDeleteDU2(const char* unitPath, int type);
int qztlibDeleteDU(const char* unitPath);
/// Renames a design-unit directory: 0 (also when the old one does not exist) or -1
/// after message 41.
int qztlibRenameDU2(const char* oldPath, const char* newPath, int type);
int qztlibRenameDU(const char* oldPath, const char* newPath);

/// Frees the library-root cache, closes and frees every cached flat database and
/// unregisters the database file layer when the store registered it.
void qztlibShutdown();
