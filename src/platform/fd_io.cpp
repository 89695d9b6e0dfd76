// Opening, reading and writing descriptors (see fd_io.h).
#include "platform/fd_io.h"

#include "platform/fault.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The header gives these as plain numbers; a platform whose unistd.h disagrees fails to build
// here.
static_assert(PLAT_STDIN_FD == STDIN_FILENO && PLAT_STDOUT_FD == STDOUT_FILENO &&
              PLAT_STDERR_FD == STDERR_FILENO);

namespace {

// One system read or write, retried while interrupted; the table may cut it short or
// fail it first. offset < 0: at the descriptor's position.
int64_t transfer(PlatOp op, int fd, void* buf, size_t n, int64_t offset)
{
    for (;;) {
        // Reset on each try, because plat_fault_take_io may have cut the length for a try that was
        // then interrupted; the retry asks for all n bytes again.
        size_t len = n;
        if (int err = plat_fault_take_io(op, &len)) {
            errno = err;
            // An armed EINTR takes the same path as a real one: armed for two calls, it goes round
            // twice and the third try reaches the system.
            if (err == EINTR)
                continue;
            return -1;
        }
        ssize_t r;
        if (op == PlatOp::read)
            r = offset < 0 ? ::read(fd, buf, len) : ::pread(fd, buf, len, static_cast<off_t>(offset));
        else
            r = offset < 0 ? ::write(fd, buf, len) : ::pwrite(fd, buf, len, static_cast<off_t>(offset));
        if (r < 0 && errno == EINTR)
            continue;
        return r;
    }
}

// Loops over transfer until n bytes have come or a read returns 0. The offset moves with the
// count: with n 10 at offset 100 and a first read of 4, the next asks for 6 bytes at 104. A
// negative offset is passed on as -1, and the descriptor's own position advances instead.
int64_t readFull(int fd, void* buf, size_t n, int64_t offset, size_t* done)
{
    auto* p = static_cast<unsigned char*>(buf);
    size_t got = 0;
    while (got < n) {
        const int64_t r = transfer(PlatOp::read, fd, p + got, n - got,
                                   offset < 0 ? -1 : offset + static_cast<int64_t>(got));
        if (r < 0) {
            if (done)
                *done = got;
            return -1;
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    if (done)
        *done = got;
    return static_cast<int64_t>(got);
}

// Advances buffer and offset as readFull does, but a transfer of 0 bytes is a failure here, not an
// end. With n 0 no write is made and the result is 0 with *done 0.
int writeAll(int fd, const void* buf, size_t n, int64_t offset, size_t* done, int stall_errno)
{
    auto* p = static_cast<unsigned char*>(const_cast<void*>(buf));
    size_t put = 0;
    int rc = 0;
    while (put < n) {
        const int64_t r = transfer(PlatOp::write, fd, p + put, n - put,
                                   offset < 0 ? -1 : offset + static_cast<int64_t>(put));
        if (r <= 0) {
            // A write that returns 0 sets no errno, so the caller's chosen value is stored for it
            // to find.
            if (r == 0)
                errno = stall_errno;
            rc = -1;
            break;
        }
        put += static_cast<size_t>(r);
    }
    if (done)
        *done = put;
    return rc;
}

int osFlags(unsigned flags)
{
    int f;
    // PLAT_OPEN_RDWR is READ and WRITE together (0x3), so it doubles as the mask; PLAT_OPEN_CREATE
    // alone (0x4) leaves 0 and is refused.
    switch (flags & PLAT_OPEN_RDWR) {
    case PLAT_OPEN_READ: f = O_RDONLY; break;
    case PLAT_OPEN_WRITE: f = O_WRONLY; break;
    case PLAT_OPEN_RDWR: f = O_RDWR; break;
    default: return -1;
    }
    if (flags & PLAT_OPEN_CREATE)
        f |= O_CREAT;
    if (flags & PLAT_OPEN_EXCL)
        f |= O_EXCL;
    if (flags & PLAT_OPEN_TRUNC)
        f |= O_TRUNC;
    if (flags & PLAT_OPEN_APPEND)
        f |= O_APPEND;
    if (flags & PLAT_OPEN_NOFOLLOW)
        f |= O_NOFOLLOW;
    if (flags & PLAT_OPEN_NONBLOCK)
        f |= O_NONBLOCK;
    if (flags & PLAT_OPEN_DIRECTORY)
        f |= O_DIRECTORY;
    return f | O_CLOEXEC;
}

}  // namespace

int plat_open(const char* path, unsigned flags, unsigned mode)
{
    const int f = osFlags(flags);
    // Checked before the fault table, so a call with bad flags uses up no armed failure and is not
    // counted.
    if (f < 0) {
        errno = EINVAL;
        return -1;
    }
    if (plat_fault_hit(PlatOp::open))
        return -1;
    int fd;
    do {
        fd = ::open(path, f, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int plat_open_read(const char* path) { return plat_open(path, PLAT_OPEN_READ); }

int plat_open_rdwr(const char* path) { return plat_open(path, PLAT_OPEN_RDWR); }

unsigned plat_open_flags_from_os(int os_flags)
{
    unsigned f;
    // O_RDONLY is 0 on Linux and cannot be tested as a bit, so the access mode is compared as a
    // whole under O_ACCMODE. O_WRONLY | O_CREAT | O_SYNC gives 0x6, with O_SYNC dropped.
    switch (os_flags & O_ACCMODE) {
    case O_WRONLY: f = PLAT_OPEN_WRITE; break;
    case O_RDWR: f = PLAT_OPEN_RDWR; break;
    default: f = PLAT_OPEN_READ; break;
    }
    if (os_flags & O_CREAT)
        f |= PLAT_OPEN_CREATE;
    if (os_flags & O_EXCL)
        f |= PLAT_OPEN_EXCL;
    if (os_flags & O_TRUNC)
        f |= PLAT_OPEN_TRUNC;
    if (os_flags & O_APPEND)
        f |= PLAT_OPEN_APPEND;
    if (os_flags & O_NOFOLLOW)
        f |= PLAT_OPEN_NOFOLLOW;
    if (os_flags & O_NONBLOCK)
        f |= PLAT_OPEN_NONBLOCK;
    if (os_flags & O_DIRECTORY)
        f |= PLAT_OPEN_DIRECTORY;
    return f;
}

int plat_open_flags_to_os(unsigned flags) { return osFlags(flags); }

int64_t plat_read_some(int fd, void* buf, size_t n) { return transfer(PlatOp::read, fd, buf, n, -1); }

int64_t plat_read_full(int fd, void* buf, size_t n, size_t* done) { return readFull(fd, buf, n, -1, done); }

int64_t plat_pread_some(int fd, void* buf, size_t n, int64_t offset)
{
    // In transfer a negative offset means the descriptor's position, so without this check a bad
    // offset would read there and move the position.
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return transfer(PlatOp::read, fd, buf, n, offset);
}

int64_t plat_pread_full(int fd, void* buf, size_t n, int64_t offset, size_t* done)
{
    if (offset < 0) {
        if (done)
            *done = 0;
        errno = EINVAL;
        return -1;
    }
    return readFull(fd, buf, n, offset, done);
}

int64_t plat_write_some(int fd, const void* buf, size_t n)
{
    return transfer(PlatOp::write, fd, const_cast<void*>(buf), n, -1);
}

int plat_write_all(int fd, const void* buf, size_t n, size_t* done, int stall_errno)
{
    return writeAll(fd, buf, n, -1, done, stall_errno);
}

int64_t plat_pwrite_some(int fd, const void* buf, size_t n, int64_t offset)
{
    if (offset < 0) {
        errno = EINVAL;
        return -1;
    }
    return transfer(PlatOp::write, fd, const_cast<void*>(buf), n, offset);
}

int plat_pwrite_all(int fd, const void* buf, size_t n, int64_t offset, size_t* done, int stall_errno)
{
    if (offset < 0) {
        if (done)
            *done = 0;
        errno = EINVAL;
        return -1;
    }
    return writeAll(fd, buf, n, offset, done, stall_errno);
}

int plat_fdatasync(int fd)
{
    if (plat_fault_hit(PlatOp::sync))
        return -1;
    return ::fdatasync(fd);
}

int plat_start_writeback(int fd, int64_t offset, int64_t length)
{
    // Only SYNC_FILE_RANGE_WRITE is given; the WAIT flags would make the call block until pages
    // are written.
    return ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                             SYNC_FILE_RANGE_WRITE);
}

int plat_fchmod(int fd, unsigned mode)
{
    if (plat_fault_hit(PlatOp::fchmod))
        return -1;
    return ::fchmod(fd, static_cast<mode_t>(mode));
}

int plat_flock(int fd, bool exclusive, bool wait)
{
    if (plat_fault_hit(PlatOp::lock))
        return -1;
    // An interrupted wait is the caller's to judge (a stop requested from the console).
    return ::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB));
}

int plat_funlock(int fd) { return ::flock(fd, LOCK_UN); }

int plat_dup(int fd)
{
    if (plat_fault_hit(PlatOp::dup))
        return -1;
    // Plain dup would leave close-on-exec off on the copy; the 0 asks for the lowest free
    // descriptor.
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

int plat_isatty(int fd) { return ::isatty(fd); }

int plat_mkstemp(char* path)
{
    if (plat_fault_hit(PlatOp::temp))
        return -1;
    // mkostemp writes the chosen name into path, so path must be writable memory, not a string
    // literal.
    return ::mkostemp(path, O_CLOEXEC);
}

int plat_temp_beside(const char* target, const char* tag, std::string* tmp_path)
{
    // Target "/d/a.db" with tag ".new" gives "/d/a.db.newXXXXXX"; staying in the target's
    // directory keeps a later rename within one file system.
    std::string name = std::string(target ? target : "") + (tag ? tag : "") + "XXXXXX";
    const int fd = plat_mkstemp(name.data());
    if (fd >= 0 && tmp_path)
        *tmp_path = std::move(name);
    return fd;
}
