// Library file handles: every file opened through the library store.
//
// A handle carries the file's name, its open flags, the library it belongs to and a table
// of 13 operations, so callers read, write, seek and close the same way whether the file
// is an ordinary file (an OS descriptor, a stdio stream or a gzip stream), a standard
// stream or, later, a file stored inside a flat library. The wrappers (qztlibRead ...)
// clear errno before calling a slot, so a failure leaves the operation's own errno.
// Process-wide state (the open-file count, the standard-stream handles, the print
// buffer) belongs to one thread.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct dstr;

/// Library-store flags: the open-flags word of every open, delete and stat call.
inline constexpr int QZTLIB_READ = 0x1;
inline constexpr int QZTLIB_WRITE = 0x2;  ///< the file is written anew
inline constexpr int QZTLIB_APPEND = 0x4;
inline constexpr int QZTLIB_EXCLUSIVE = 0x8;  ///< fail with EEXIST when the file exists
inline constexpr int QZTLIB_UNIT_DB = 0x10;
inline constexpr int QZTLIB_EXEMPT = 0x20;
inline constexpr int QZTLIB_DB_BY_FLAGS = 0x40;
inline constexpr int QZTLIB_QUIET = 0x100;  ///< no message when the call fails
inline constexpr int QZTLIB_COMPRESSED = 0x800;

/// Handle kinds of ordinary files.
inline constexpr int QZTLIB_FD = 0;
inline constexpr int QZTLIB_STDIO = 1;
inline constexpr int QZTLIB_GZIP = 2;

/// The library handle: its first word is the library type (0 directory, 1 archive,
/// 2 flat); a directory library opened by qztlibOpen2 also holds its directory.
struct qztlibinfo {
    int type;
    char* path;  ///< own copy, or NULL for the private handle of an ordinary file
};

/// The 64-bit status record of the stat calls.
struct QztlibStat {
    int64_t size;
    int64_t mtime;
    unsigned mode;
    bool isDirectory;
};

struct LibFileHandle;

/// The 13 operations, in slot order.
struct LibFileOps {
    int64_t (*read)(LibFileHandle* h, void* buffer, size_t size, size_t count);
    int64_t (*write)(LibFileHandle* h, const void* data, size_t size, size_t count);
    int (*truncate)(LibFileHandle* h, int32_t length);
    int (*flush)(LibFileHandle* h);
    int64_t (*tell)(LibFileHandle* h);
    int (*seek)(LibFileHandle* h, int64_t offset, int origin);
    int (*eof)(LibFileHandle* h);
    int (*error)(LibFileHandle* h);
    int (*getc)(LibFileHandle* h);
    int (*ungetc)(int c, LibFileHandle* h);
    char* (*gets)(char* buffer, int size, LibFileHandle* h);
    int (*fstat)(LibFileHandle* h, QztlibStat* st);
    int (*close)(LibFileHandle* h);
};

/// Every file opened through the library store.
struct LibFileHandle {
    char* name;       ///< own copy of the path it was opened by
    int fileKind;     ///< qztlibFileKind of the name
    int openFlags;    ///< library-store flags of the open
    int storedFlags;  ///< 0 for ordinary files
    qztlibinfo* lib;  ///< NULL once closed
    LibFileOps ops;
    int handleKind;   ///< QZTLIB_FD, QZTLIB_STDIO or QZTLIB_GZIP
    int fd;           ///< the descriptor (kind 0), else -1
    void* stream;     ///< the FILE* (kind 1) or gzFile (kind 2)
    bool ownsHandle;  ///< false for the kept standard-stream handles
};

/// The kind word of a file name: 0 ".asm", 1 ".asm64", 2 ".dat", 3 ".dbs", 4 ".dt2",
/// 5 ".rw", 6 ".vst", 7 "_deps", 8 "_info", 9 anything else.
int qztlibFileKind(const char* name);
/// The mode word of open flags: "read/write", "read", "write", "append" or "".
const char* qztlibModeWord(int flags);

/// Opens path as an ordinary-file handle of a kind: into h when given (else a new
/// handle). Extra arguments: kind 0 the OS open flags then the permissions; kinds 1 and
/// 2 a mode string. NULL (h unchanged) after message 7 unless quiet. A gzip stream
/// cannot be read and written at once: such an open fails with EINVAL.
LibFileHandle* qztlibOpenPlainHandle(LibFileHandle* h, const char* path, int flags, int kind, int extraCount,
                                     ...);
LibFileHandle* qztlibVOpenPlainHandle(LibFileHandle* h, const char* path, int flags, int kind, int extraCount,
                                      va_list extra);
/// Wraps an open OS handle (a descriptor in fd for kind 0, else stream) in a handle.
LibFileHandle* qztlibFdOpenPlainFile(LibFileHandle* h, const char* name, int flags, int kind, int make,
                                     int fd, void* stream);
/// The kept handle of stdin, stdout or stderr (closing it leaves the stream open); NULL
/// for any other stream.
LibFileHandle* qztlibStdStream(FILE* stream);
/// 1 when h is an ordinary stdio handle wrapping exactly that stream.
int qztlibIsStdioHandle(const LibFileHandle* h, FILE* stream);
/// Closes the OS handle and releases the library handle; the close result.
int qztlibCloseHandle(LibFileHandle* h);
/// Closes an OS handle by kind: 0 when there was nothing to close (and for the standard
/// streams), 1 for an unknown kind, else the close result.
int close_os_handle(int kind, int fd, void* stream);
/// Files and databases opened by the library store and not closed yet (plain handles
/// and the flat store share the count, which the flat store's budget reads).
int qztlibOpenFileCount();
/// Adds delta to the count (the flat store's descriptors, streams and connections).
void qztlibOpenFileCountAdd(int delta);

// --- wrappers -----------------------------------------------------------------------

/// Whole items read or written; 0 when size or count is 0; -1 on failure.
int64_t qztlibRead(LibFileHandle* h, void* buffer, size_t size, size_t count);
int64_t qztlibWrite(LibFileHandle* h, const void* data, size_t size, size_t count);
int qztlibFTruncate(LibFileHandle* h, int32_t length);
int qztlibFFlush(LibFileHandle* h);
int64_t qztlibFTell(LibFileHandle* h);
int qztlibFSeek(LibFileHandle* h, int64_t offset, int origin);
int qztlibFEof(LibFileHandle* h);
int qztlibFError(LibFileHandle* h);
int qztlibFGetc(LibFileHandle* h);
int qztlibFUngetc(int c, LibFileHandle* h);
char* qztlibFGets(char* buffer, int size, LibFileHandle* h);
int qztlibFStat(LibFileHandle* h, QztlibStat* st);
int qztlibRewind(LibFileHandle* h);
int qztlibFSeekBack(LibFileHandle* h, int64_t count);
/// The close slot's result (the handle is freed); -1 for NULL or a closed handle.
int qztlibFClose(LibFileHandle* h);
/// The formatted text written as one item: its write result, 0 for empty text.
int64_t qztlibFPrintf(LibFileHandle* h, const char* format, ...) __attribute__((format(printf, 2, 3)));
int64_t qztlibVFPrintf(LibFileHandle* h, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
/// fscanf on a stdio handle with at most ten conversions; -1 for other kinds.
int qztlibFScanf(LibFileHandle* h, const char* format, ...);
int qztlibVScanf(LibFileHandle* h, const char* format, va_list args);
/// Appends one line without its end ('\r' dropped) to line: 0 at end of file before any
/// character, else 1.
int qztlibReadLine(LibFileHandle* h, dstr* line);
/// 1 when the handle's file is a directory.
int qztlibFIsDirectory(LibFileHandle* h);
/// Copies source to destination in 8192-byte chunks: 0, 8 (read failed) or 9 (write
/// failed), with the text of message 8 or 9 put into *message when it is empty.
int qztlibCopyStream(LibFileHandle* destination, const char* destinationPath, LibFileHandle* source,
                     const char* sourcePath, char** message, const char* kindWord);

/// Reads a decimal number at *cursor (leading blanks skipped) and advances the cursor:
/// 1 with *value set, 0 (cursor and value unchanged) when there is no number.
int scan_int(const char** cursor, long* value);

/// Prints an internal-error text of the store ("<op>(): INTERNAL ERROR: ...") to the
/// transcript with the message counters stopped.
void qztlib_report(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Frees the standard-stream handles and the print buffer, zeroes the count (tests).
void qztlibFileResetForTests();
