// Files and directories by path: access tests, status, creation, removal and modes.
//
// Each call returns 0 on success or -1 with errno set, like the POSIX call beneath it,
// and can be made to fail on demand through platform/fault.h.
#pragma once

#include <cstdint>

/// What the status calls report about one path.
struct PlatFileInfo {
    bool is_dir = false;      // a directory (for plat_lstat: not through a link)
    bool is_link = false;     // a symbolic link (plat_lstat only)
    bool is_regular = false;  // a plain file
    int64_t size = 0;         // bytes
    int64_t mtime = 0;        // modification time, seconds since the epoch
    unsigned mode = 0;        // permission bits
};

/// Access test of path for mode (0 existence, or a mix of 2 write and 4 read); 0 or -1.
/// A test that includes write access can be refused through PlatOp::access_write.
int plat_access(const char* path, int mode);

/// Status of path, following symbolic links; 0 or -1.
int plat_stat(const char* path, PlatFileInfo* info);

/// Status of path itself, not following a final symbolic link; 0 or -1.
int plat_lstat(const char* path, PlatFileInfo* info);

/// Status of an open descriptor; 0 or -1.
int plat_fstat(int fd, PlatFileInfo* info);

/// Creates directory path with mode (before the umask); 0 or -1.
int plat_mkdir(const char* path, unsigned mode = 0777);

/// Removes the empty directory path; 0 or -1.
int plat_rmdir(const char* path);

/// Deletes a file or symbolic link (never a directory); 0 or -1.
int plat_unlink(const char* path);

/// Renames from to to, replacing an existing to; 0 or -1.
int plat_rename(const char* from, const char* to);

/// Puts a finished temporary file in place of dst so that neither a crash of the program
/// nor of the machine leaves less than the old dst whole: flushes tmp's data (through fd
/// when fd >= 0, else by opening tmp), renames tmp to dst, then flushes dst's folder.
/// Every rewrite of a file the suite keeps ends with this call; 0 or -1 with errno set
/// (tmp is left where it is on failure, for the caller to remove).
int plat_replace_durably(const char* tmp, const char* dst, int fd = -1);

/// Flushes the folder that holds path (its entries: a rename or a creation); 0 or -1.
int plat_sync_parent_dir(const char* path);

/// plat_replace_durably for a file that must not exist yet: flushes tmp's data, renames
/// it to dst unless dst exists (then -1 with EEXIST) and flushes the folder; 0 or -1.
int plat_place_new_durably(const char* tmp, const char* dst, int fd = -1);

/// Renames from to to unless to exists (then -1 with EEXIST); 0 or -1.
int plat_rename_noreplace(const char* from, const char* to);

/// Sets the permission bits of path; 0 or -1.
int plat_chmod(const char* path, unsigned mode);

/// Creates path exclusively for reading and writing with mode; the descriptor or -1
/// (EEXIST when it exists).
int plat_create_exclusive(const char* path, unsigned mode);

/// Opens path write-only, created with mode (before the umask) or truncated; the
/// descriptor or -1. Can be refused through PlatOp::create.
int plat_open_write(const char* path, unsigned mode);

/// Closes a descriptor; 0 or -1.
int plat_close(int fd);

/// The process umask, read without changing it for longer than the call.
unsigned plat_umask_get();
