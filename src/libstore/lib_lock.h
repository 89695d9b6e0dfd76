// Lock files: a file whose existence means "held" and whose one line names the holder.
//
// Taking a lock is one exclusive create; releasing it one deletion. Retrying, nesting
// and giving up are the caller's business. A lock inside a flat library is an entry of
// that library rather than a plain file: the library file-access layer fills
// `LibLockAccess` for that (until then every path is a plain file).
#pragma once

#include <cstddef>

/// Library types of a path.
enum LibType { LIB_TYPE_DIRECTORY = 0, LIB_TYPE_ARCHIVE = 1, LIB_TYPE_FLAT = 2 };

/// What the lock code needs of the library file-access layer. NULL entries: every path
/// is a plain file, and the flat branch fails (result 2).
struct LibLockAccess {
    /// Library type of the library that holds path.
    int (*type_of_path)(const char* path);
    /// Creates path exclusively in its flat library with the given content: 1 created,
    /// 0 exists, -1 failed with errno set (nothing left behind).
    int (*flat_create)(const char* path, const char* content, size_t length);
    /// Reads the first line of path (at most size-1 bytes): 1 read, 0 none.
    int (*flat_read_line)(const char* path, char* buffer, size_t size);
    /// Deletes path in its flat library: 0, or -1 with errno set.
    int (*flat_delete)(const char* path);
};

/// Installs the access table (copied; NULL clears it).
void libstore_set_lock_access(const LibLockAccess* access);

/// Takes the lock at lock_path: 1 taken (holder line written), 0 held by another
/// (message 6 naming the holder when report_holder is set; a stale "lock" marker is
/// removed instead), 2 failed (reported; nothing left behind). locked_path and kind are
/// not used. plain_file skips the library-type probe. The file gets mode 0666.
int libdirCreateLock(const char* lock_path, const char* locked_path, int kind,
                     int report_holder, int plain_file);
/// Creates the lock file of a library type: 1, 0 or 2 as libdirCreateLock.
int libdirCreateLockFile(const char* lock_path, int lib_type);
/// Writes the holder line "user@host, pid = N\n" to fd and closes it: 1, or 0 after a
/// Warning (message 9 with fd still open, or 10 after a failed close; *closed tells).
int libdirWriteLockOwner(int fd, const char* lock_path, bool* closed);
/// Names the holder of lock_path (message 6), or removes a stale "lock" marker.
void libdirReportLockHolder(const char* lock_path);
/// Removes the lock file (NULL: nothing); a missing file is no error, any other failure
/// gives message 31.
void libdirRemoveLock(const char* lock_path);

/// Fills the base services' table (base/store_services.h) with the lock calls and the
/// ini search; every program that edits or searches the ini file calls it at start-up.
void libstore_install_base_services();
