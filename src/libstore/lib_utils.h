// Library-level utilities for directory and flat libraries alike: a library's type and
// flat settings, compaction, a new library made as a copy of another (its type may
// change), a call per file, and listings of files with size, time and path.
//
// A subdirectory of a flat library that holds its own "_lib.qdb" is a flat library
// nested in it and is visited with it.
#pragma once

#include "libstore/lib_file.h"

/// Prints "Library type: DIRECTORY|FLAT|UNKNOWN" and, for a flat library, its settings
/// and those of its nested flat libraries. The print result.
int libraryReportType(const char* path, LibFileHandle* out);
/// Prints the settings of a flat library's main database (nothing when it cannot be
/// opened), each line after prefix.
void flatLibrarySettings(const char* path, const char* infoPath, LibFileHandle* out, const char* prefix);
/// Compacts a flat library and its nested ones: 0, or -1 when a compaction of a library
/// holding files failed; -2 for a directory library, -1 for an archive.
int libraryCompact(const char* path);
/// Makes dst a new library holding copies of src's files, of type `type` (-1: the same)
/// and, when flat, the version text (NULL: "1.1"): 0, or -1 (messages 25, 34, 35; the
/// first failed copy stops the copying).
int libraryCreateCopy(const char* src, const char* dst, int type, const char* version);
/// Calls fn(library, file name, 0, user) for every file until fn answers non-zero: fn's
/// last answer, or negative (an archive; a flat library that cannot be opened).
int libraryForEachFile(const char* path, int (*fn)(const char* dir, const char* name, int isDir, void* user),
                       void* user);
/// Lists the files of a flat library's database whose path "<path>/<duname>/<name>"
/// matches the pattern (see glob_match; also a pattern that is a directory prefix).
void flatLibraryList(const char* path, const char* infoPath, const char* pattern, LibFileHandle* out);
/// The listing of a flat library: its ordinary files (not "_data", not "*_lib*"), the
/// files of its database, then those of its nested flat libraries.
void flatDirectoryList(const char* library, const char* pattern, LibFileHandle* out);
/// "<size> <YYYY-mm-dd HH:MM> <path>\n" of a file on disk (nothing when it cannot be
/// examined).
void listFileLine(LibFileHandle* out, const char* path);
/// Shell-pattern match of the whole text ('*', '?', classes with '!'/'^' and ranges,
/// '\' escapes; an unclosed '[' is itself): 0 for a match, else 1.
int glob_match(const char* pattern, const char* text);
