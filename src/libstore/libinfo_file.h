// The library information file format (_info and _quillet): the reader that turns a
// file into a LibInfo with its units and property lists, and the writer that turns a
// record back into a file that reads into the same records.
//
// One record per line ("\r\n" reads like "\n"); long shared strings are written once as
// numbered definitions ("Z<n> ") and then as references ("R<n>").
#pragma once

#include "libstore/lib_file.h"
#include "libstore/libinfo_types.h"

/// Highest format version this code reads.
inline constexpr int LIBINFO_FORMAT_MAX = 4;

/// Reads the whole file into lib: 0, or 1 on failure (the caller frees the record).
int libinfoReadHeader(LibFileHandle* handle, LibInfo* lib);
/// Writes the library's file (beside and renamed into place). 0, or -1 after message 7.
int libinfoWriteLibrary(LibInfo* lib);
/// The _quillet record of the directory, created (three lines) when missing and its
/// _info record is cached; NULL when neither works.
LibInfo* libinfoOpenQuillet(const char* directory);
