// Composite library file operations: copy and move within or between libraries,
// temporary files with unique names, simple file tests, the ordinary file behind a
// library path, listings and a design unit's derived files.
//
// Copy and move never print their open, read, write or close problems: they return a
// code (0 done, 7 a file could not be opened, 8 reading failed, 9 writing failed, 10
// closing failed) and hand the text of that message to the caller through a message slot
// (filled only while it is empty; nopool_free).
#pragma once

#include "libstore/lib_access.h"

/// Copies a file: the result code above. Copying a file onto itself (the same path, or
/// the same file under another name) gives 7 with "write" and leaves it intact.
int qztlibCopyFilePath2(const char* destination, int destinationType, int flags, const char* source,
                        int sourceType, char** message, const char* kindWord);
int qztlibCopyPath(const char* destination, const char* source, char** message, const char* kindWord);
int qztlibCopy2(qztlibinfo* destinationLib, const char* destinationUnit, const char* destinationFile,
                int flags, qztlibinfo* sourceLib, const char* sourceUnit, const char* sourceFile,
                char** message, const char* kindWord);
/// Copies, then deletes the source quietly when the copy succeeded.
int qztlibMoveFilePath2(const char* destination, int destinationType, int flags, const char* source,
                        int sourceType, char** message, const char* kindWord);
int qztlibMovePath(const char* destination, const char* source, char** message, const char* kindWord);
int qztlibMove2(qztlibinfo* destinationLib, const char* destinationUnit, const char* destinationFile,
                int flags, qztlibinfo* sourceLib, const char* sourceUnit, const char* sourceFile,
                char** message, const char* kindWord);
/// Numbered forms: each side names its file by base, number and extension
/// (qztlibNumberedName).
int qztlibCopy2Numbered(qztlibinfo* destinationLib, const char* destinationUnit, const char* destinationBase,
                        int destinationNumber, const char* destinationExtension, int flags,
                        qztlibinfo* sourceLib, const char* sourceUnit, const char* sourceBase,
                        int sourceNumber, const char* sourceExtension, char** message, const char* kindWord);
int qztlibMove2Numbered(qztlibinfo* destinationLib, const char* destinationUnit, const char* destinationBase,
                        int destinationNumber, const char* destinationExtension, int flags,
                        qztlibinfo* sourceLib, const char* sourceUnit, const char* sourceBase,
                        int sourceNumber, const char* sourceExtension, char** message, const char* kindWord);

/// A new file from a template ending in "XXXXXX" (replaced in place by six characters of
/// "0123456789abcdefghijkmnqrstvwxyz"; up to 5,000 names tried), opened read-write. NULL
/// with errno EINVAL for a bad template, or the errno of a failure other than EEXIST.
LibFileHandle* qztlibMkstempFilePath2(char* pathTemplate, int type);
LibFileHandle* qztlibMkstemp2(qztlibinfo* lib, const char* unit, char* nameTemplate);
/// Makes directory (an existing one is fine) and a unique file in it from the template
/// (a full path ending in "XXXXXX", completed in place) with mode 0666 less the umask;
/// with out, the file stays open as a read-write stdio handle. A new copy of the path
/// (nopool_free), or NULL after message 1933, 1934 or 3 when report is set.
char* qztlibMakeTempFileIn(dstr* directory, dstr* pathTemplate, LibFileHandle** out, const char* prefix,
                           int report);
/// qztlibMakeTempFileIn beside the file that the temporary file will replace.
char* qztlibMakeTempFile(const char* path, LibFileHandle** out, const char* prefix);

/// 1 when the library-aware stat reports a directory (or a file that is not one).
int qztlibIsDirectoryPath(const char* path);
int qztlibIsFilePath(const char* path);
int qztlibIsFile2(qztlibinfo* lib, const char* unit, const char* file);
int qztlibIsFile2Numbered(qztlibinfo* lib, const char* unit, const char* base, int number,
                          const char* extension);
/// A new copy of the ordinary path behind a library file (nopool_free); for plain
/// libraries the path itself.
char* qztlibOSPathForRead(const char* path);
char* qztlibOSPathForWrite(const char* path);
char* qztlibOSPathForAppend(const char* path);
char* qztlibExemptPath(qztlibinfo* lib, const char* unit, const char* file);
char* qztlibExemptPathNumbered(qztlibinfo* lib, const char* unit, const char* base, int number,
                               const char* extension);

/// Writes "<size> <YYYY-mm-dd HH:MM> <path>\n" for the path, or for every file below it
/// when it is a directory.
void qztlibListFiles(const char* path, LibFileHandle* out);
/// Deletes the derived files "<base><ext>" of a design unit quietly.
void libdirDeleteUnitFiles(const char* base, int type);
/// "sv_std" for a built-in package name ("std", "qzt_cstdlib", ...), else NULL.
const char* libdirBuiltinPackageLibrary(const char* name, int caseInsensitive);
