// Files and directories by path: access tests, status, creation, removal and modes.
//
// Each call returns 0 on success or -1 with errno set, like the POSIX call beneath it,
// and can be made to fail on demand through platform/fault.h.
#pragma once

#include <cstdint>
#include <string>

/// What the status calls report about one path.
struct PlatFileInfo {
    bool is_dir = false;      // a directory (for plat_lstat: not through a link)
    bool is_link = false;     // a symbolic link (plat_lstat only)
    bool is_regular = false;  // a plain file
    int64_t size = 0;         // bytes
    int64_t mtime = 0;        // modification time, seconds since the epoch
    unsigned mode = 0;        // permission bits
    unsigned raw_mode = 0;    // the system's whole mode word: kind bits and permissions
    bool is_char = false;     // a character device (a terminal, /dev/null)
    bool is_fifo = false;     // a pipe
    bool is_socket = false;   // a socket
    uint64_t dev = 0;         // the device that holds it: with ino, the file's identity
    uint64_t ino = 0;         // the file's number on that device
    unsigned uid = 0;         // owner
    unsigned gid = 0;         // group
};

/// True when a and b are the same file (device and number alike).
inline bool plat_same_file(const PlatFileInfo& a, const PlatFileInfo& b)
{
    return a.dev == b.dev && a.ino == b.ino;
}

/// Access test of path for mode (0 existence, or a mix of 2 write and 4 read); 0 or -1.
/// A test that includes write access can be refused through PlatOp::access_write.
int plat_access(const char* path, int mode);

/// Status of path, following symbolic links; 0 or -1.
int plat_stat(const char* path, PlatFileInfo* info);

/// Status of path itself, not following a final symbolic link; 0 or -1.
int plat_lstat(const char* path, PlatFileInfo* info);

/// Status of an open descriptor; 0 or -1. PlatOp::fstat.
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
/// (tmp is left where it is on failure, for the caller to remove). A dst that is a
/// device, a named pipe or a socket is not replaced: tmp's bytes are written into it and
/// tmp is removed.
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

/// The absolute path of path with every link, "." and ".." resolved, into *out; false
/// with errno set (ENOENT when some part is missing). PlatOp::realpath.
bool plat_realpath(const char* path, std::string* out);

/// Fills a system status record (a struct stat, such as the one a Tcl file system's stat
/// procedure is handed) for a directory (info.is_dir) or a plain file: kind and permission
/// bits, size, inode number, link count, block size and info.mtime as all three times;
/// every other field zero.
void plat_stat_record_fill(void* record, const PlatFileInfo& info, unsigned nlink, unsigned blksize);

/// The access modes of plat_access: existence, and the bits for execute, write and read.
inline constexpr int PLAT_ACCESS_EXISTS = 0;
inline constexpr int PLAT_ACCESS_EXEC = 1;
inline constexpr int PLAT_ACCESS_WRITE = 2;
inline constexpr int PLAT_ACCESS_READ = 4;

/// Sets the access and modification times of path to now (following links); 0 or -1.
/// PlatOp::utime.
int plat_touch(const char* path);

/// Sets the owner and group of path (following links); 0 or -1. PlatOp::chmod.
int plat_chown(const char* path, unsigned uid, unsigned gid);
