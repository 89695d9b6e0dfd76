// Files and directories by path: access tests, status, creation, removal and modes.
#include "platform/file_ops.h"

#include "platform/fault.h"
#include "platform/fd_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns path-based file operations into calls that can be made to fail on demand, and builds
// durable file replacement on top of them. The three status calls differ only in the system call
// they use and share one conversion into PlatFileInfo. The durable calls flush the temporary
// file's data, then rename it, then flush the folder; that order is what keeps a crash from
// exposing a name whose content never reached the disk. Where cleanup follows a failure, errno is
// saved first, because close may overwrite it.
void fill(const struct stat& st, PlatFileInfo* info)
{
    if (!info)
        return;
    info->is_dir = S_ISDIR(st.st_mode);
    info->is_link = S_ISLNK(st.st_mode);
    info->is_regular = S_ISREG(st.st_mode);
    info->size = static_cast<int64_t>(st.st_size);
    info->mtime = static_cast<int64_t>(st.st_mtime);
    info->mode = static_cast<unsigned>(st.st_mode & 07777);
    info->raw_mode = static_cast<unsigned>(st.st_mode);
    info->is_char = S_ISCHR(st.st_mode);
    info->is_fifo = S_ISFIFO(st.st_mode);
    info->is_socket = S_ISSOCK(st.st_mode);
    info->dev = static_cast<uint64_t>(st.st_dev);
    info->ino = static_cast<uint64_t>(st.st_ino);
    info->uid = static_cast<unsigned>(st.st_uid);
    info->gid = static_cast<unsigned>(st.st_gid);
}

}  // namespace

int plat_access(const char* path, int mode)
{
    if ((mode & 2) && plat_fault_hit(PlatOp::access_write))
        return -1;
    // F_OK is 0, so mode 0 leaves a pure existence test, while mode 6 asks for write and read
    // together.
    int amode = F_OK;
    if (mode & 2)
        amode |= W_OK;
    if (mode & 4)
        amode |= R_OK;
    if (mode & 1)
        amode |= X_OK;
    // AT_EACCESS tests with the effective user and group, the ones a later open is judged by;
    // plain access() would use the real ones.
    return faccessat(AT_FDCWD, path, amode, AT_EACCESS);
}

int plat_stat(const char* path, PlatFileInfo* info)
{
    if (plat_fault_hit(PlatOp::stat))
        return -1;
    struct stat st {};
    if (stat(path, &st) != 0)
        return -1;
    fill(st, info);
    return 0;
}

int plat_lstat(const char* path, PlatFileInfo* info)
{
    if (plat_fault_hit(PlatOp::stat))
        return -1;
    struct stat st {};
    if (lstat(path, &st) != 0)
        return -1;
    fill(st, info);
    return 0;
}

int plat_fstat(int fd, PlatFileInfo* info)
{
    if (plat_fault_hit(PlatOp::fstat))
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return -1;
    fill(st, info);
    return 0;
}

int plat_mkdir(const char* path, unsigned mode)
{
    if (plat_fault_hit(PlatOp::mkdir))
        return -1;
    return mkdir(path, static_cast<mode_t>(mode));
}

int plat_rmdir(const char* path)
{
    if (plat_fault_hit(PlatOp::rmdir))
        return -1;
    return rmdir(path);
}

int plat_unlink(const char* path)
{
    if (plat_fault_hit(PlatOp::unlink))
        return -1;
    return unlink(path);
}

int plat_rename(const char* from, const char* to)
{
    if (plat_fault_hit(PlatOp::rename))
        return -1;
    return rename(from, to);
}

int plat_sync_parent_dir(const char* path)
{
    // Derives the folder from the text alone: "a/b.txt" gives "a", "/b.txt" gives "/", and "b.txt"
    // gives ".". A null path also ends up as ".".
    std::string dir(path ? path : "");
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos)
        dir = ".";
    else if (slash == 0)
        dir = "/";
    else
        dir.resize(slash);
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return -1;
    // Some file systems refuse to flush a folder (EINVAL): the rename stands regardless.
    int rc = fsync(dfd);
    if (rc != 0 && (errno == EINVAL || errno == EROFS))
        rc = 0;
    int saved = errno;
    close(dfd);
    errno = saved;
    return rc;
}

namespace {

// Flushes tmp's data (through fd when fd >= 0, else by opening tmp); 0 or -1.
int syncData(const char* tmp, int fd)
{
    if (plat_fault_hit(PlatOp::fsync))
        return -1;
    // Holds only a descriptor opened here; one passed in by the caller is flushed but stays open.
    // Flushing through a fresh read-only descriptor works because fsync acts on the file, not on
    // the writes of one descriptor.
    int own = -1;
    if (fd < 0) {
        own = open(tmp, O_RDONLY | O_CLOEXEC);
        if (own < 0)
            return -1;
        fd = own;
    }
    int rc = fsync(fd);
    if (rc != 0 && (errno == EINVAL || errno == EROFS))
        rc = 0;  // nothing to flush there
    int saved = errno;
    if (own >= 0)
        close(own);
    if (rc != 0) {
        errno = saved;
        return -1;
    }
    return 0;
}

// Copies tmp's bytes into dst, which is opened as it is (not created, not replaced);
// removes tmp once every byte was taken. 0 or -1 with errno set.
int copyIntoExisting(const char* tmp, const char* dst)
{
    int in = open(tmp, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -1;
    // Neither O_CREAT nor O_TRUNC: the target must already exist and stays the same object.
    // Opening a named pipe this way waits until a reader has it open.
    int out = open(dst, O_WRONLY | O_CLOEXEC);
    if (out < 0) {
        int saved = errno;
        close(in);
        errno = saved;
        return -1;
    }
    int rc = 0;
    char block[65536];
    for (;;) {
        int64_t n = plat_read_some(in, block, sizeof block);
        if (n <= 0) {
            rc = n < 0 ? -1 : 0;
            break;
        }
        if (plat_write_all(out, block, static_cast<size_t>(n)) != 0) {
            rc = -1;
            break;
        }
    }
    int saved = errno;
    close(in);
    // A delayed write error may surface only at close, so it counts as a failure of the copy. If
    // the copy had already failed, the earlier errno is kept as the real cause.
    if (close(out) != 0 && rc == 0) {
        rc = -1;
        saved = errno;
    }
    if (rc != 0) {
        errno = saved;
        return -1;
    }
    // Reached only after the whole copy and the close succeeded, so on an earlier failure the
    // temporary file still holds all the data.
    return unlink(tmp);
}

}  // namespace

int plat_replace_durably(const char* tmp, const char* dst, int fd)
{
    if (plat_fault_hit(PlatOp::rename))
        return -1;
    // A device, a named pipe or a socket is written into: a rename would put a plain file
    // in its place (for every user of the machine, were it the null device) and the
    // reader waiting on a pipe would get nothing.
    struct stat st;
    // stat follows links, so a symbolic link to a device is written through as well. A missing dst
    // makes stat fail and goes on to the rename; a directory also goes on, and rename refuses to
    // put a plain file over it.
    if (stat(dst, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
        return copyIntoExisting(tmp, dst);
    // Must come before the rename: otherwise a machine crash could leave dst naming a file whose
    // blocks were never written, with the old content already gone.
    if (syncData(tmp, fd) != 0)
        return -1;
    if (rename(tmp, dst) != 0)
        return -1;
    return plat_sync_parent_dir(dst);
}

int plat_place_new_durably(const char* tmp, const char* dst, int fd)
{
    if (syncData(tmp, fd) != 0)
        return -1;
    // The existence check and the rename are one step in here; testing for dst beforehand would
    // let another process create it in between.
    if (plat_rename_noreplace(tmp, dst) != 0)
        return -1;
    return plat_sync_parent_dir(dst);
}

int plat_rename_noreplace(const char* from, const char* to)
{
    if (plat_fault_hit(PlatOp::rename))
        return -1;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Only these two codes mean that the flag or the call is unsupported. Others, EEXIST among
    // them, are real answers and go straight to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // File systems without the flag: a hard link refuses an existing name just the same.
    if (link(from, to) != 0)
        return -1;
    // After the link both names refer to the same file; dropping the old one completes the move.
    return unlink(from);
}

int plat_chmod(const char* path, unsigned mode)
{
    if (plat_fault_hit(PlatOp::chmod))
        return -1;
    return chmod(path, static_cast<mode_t>(mode));
}

int plat_create_exclusive(const char* path, unsigned mode)
{
    if (plat_fault_hit(PlatOp::open))
        return -1;
    // O_EXCL together with O_CREAT makes check and creation one step, and it also refuses a
    // symbolic link at path, even a dangling one.
    return open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
}

int plat_open_write(const char* path, unsigned mode)
{
    if (plat_fault_hit(PlatOp::create))
        return -1;
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
}

int plat_close(int fd)
{
    if (plat_fault_hit(PlatOp::close)) {
        int saved = errno;
        close(fd);  // the descriptor must not leak even when the test wants a failure
        errno = saved;
        return -1;
    }
    return close(fd);
}

unsigned plat_umask_get()
{
    // umask can be read only by setting it, so it is set to 0 and put back at once.
    mode_t old = umask(0);
    umask(old);
    return static_cast<unsigned>(old);
}

bool plat_realpath(const char* path, std::string* out)
{
    if (plat_fault_hit(PlatOp::realpath))
        return false;
    // With a null buffer realpath allocates the result itself, which is why it is freed below. A
    // null out turns the call into a mere test that path resolves.
    char* real = ::realpath(path, nullptr);
    if (!real)
        return false;
    if (out)
        *out = real;
    std::free(real);
    return true;
}

int plat_chown(const char* path, unsigned uid, unsigned gid)
{
    if (plat_fault_hit(PlatOp::chmod))
        return -1;
    // An id of all one bits, (uid_t)-1 or (gid_t)-1, tells chown to leave that owner or group
    // unchanged.
    return chown(path, static_cast<uid_t>(uid), static_cast<gid_t>(gid));
}

// plat_access tests the literal bits 1, 2 and 4; this stops the build should the public constants
// and the system's values ever differ.
static_assert(PLAT_ACCESS_EXISTS == F_OK && PLAT_ACCESS_EXEC == X_OK && PLAT_ACCESS_WRITE == W_OK &&
              PLAT_ACCESS_READ == R_OK);

void plat_stat_record_fill(void* record, const PlatFileInfo& info, unsigned nlink, unsigned blksize)
{
    // The record must be suitably aligned and have room for a whole struct stat, since all of it
    // is overwritten.
    struct stat* st = static_cast<struct stat*>(record);
    std::memset(st, 0, sizeof *st);
    // Kind and permissions are joined into one word: a directory with mode 0755 becomes 040755, a
    // plain file with 0644 becomes 0100644. Whatever is not a directory is recorded as a plain
    // file.
    st->st_mode = static_cast<mode_t>((info.is_dir ? S_IFDIR : S_IFREG) | (info.mode & 07777));
    st->st_nlink = nlink;
    st->st_size = static_cast<off_t>(info.size);
    st->st_ino = static_cast<ino_t>(info.ino);
    st->st_mtime = static_cast<time_t>(info.mtime);
    st->st_atime = st->st_mtime;
    st->st_ctime = st->st_mtime;
    st->st_blksize = static_cast<blksize_t>(blksize);
}

int plat_touch(const char* path)
{
    if (plat_fault_hit(PlatOp::utime))
        return -1;
    // A null times argument stands for the current time in both stamps.
    return utimensat(AT_FDCWD, path, nullptr, 0);
}
