// Lock files: a file whose existence means "held" and whose one line names the holder.
//
// Taking a lock is one exclusive create; releasing it one deletion. Retrying, nesting
// and giving up are the caller's business. A lock inside a flat library is an entry of
// that library rather than a plain file: every lock file goes through the library
// file-access layer.
#pragma once

#include <cstddef>
#include <string>

/// Library types of a path.
enum LibType { LIB_TYPE_DIRECTORY = 0, LIB_TYPE_ARCHIVE = 1, LIB_TYPE_FLAT = 2 };

struct LibFileHandle;

/// Overrides of the lock code, for tests. A NULL entry uses the library file-access layer
/// (libstore/lib_access.h), through which every lock file is created, read and deleted.
struct LibLockAccess {
    /// Library type of the library that holds path.
    int (*type_of_path)(const char* path);
};

/// Installs the overrides (copied; NULL clears them).
void libstore_set_lock_access(const LibLockAccess* access);

/// Takes the lock at lock_path: 1 taken (holder line written), 0 held by another
/// (message 6 naming the holder when report_holder is set; a stale "lock" marker is
/// removed instead), 2 failed (reported; nothing left behind). locked_path and kind are
/// not used. plain_file skips the library-type probe. The file gets mode 0666.
int libdirCreateLock(const char* lock_path, const char* locked_path, int kind, int report_holder,
                     int plain_file);
/// Creates the lock file of a library type: 1, 0 or 2 as libdirCreateLock.
int libdirCreateLockFile(const char* lock_path, int lib_type);
/// Writes the holder line "user@host, pid = N\n" through the handle and closes it: 1, or
/// 0 after a Warning (message 9 with the handle still open, or 10 after a failed close;
/// *closed tells which).
int libdirWriteLockOwner(LibFileHandle* handle, const char* lock_path, bool* closed);
/// The holder line of this process: "user@host, pid = N\n" (names cut to 64 bytes).
std::string libdirHolderLine();
/// Names the holder of lock_path (message 6), or removes a stale "lock" marker.
void libdirReportLockHolder(const char* lock_path);
/// Removes the lock file (NULL: nothing); a missing file is no error, any other failure
/// gives message 31.
void libdirRemoveLock(const char* lock_path);

/// Fills the base services' table (base/store_services.h) with the lock calls; every
/// program that edits the ini file calls it before its first edit.
void libstore_install_base_services();
