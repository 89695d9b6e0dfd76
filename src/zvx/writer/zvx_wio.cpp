// The writer's descriptor layer.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/temp_file.h"
#include "zvx/writer/zvx_wfile.h"

namespace {

// O_CLOEXEC is added to whatever flags are passed, so a program started through exec does not
// inherit the descriptor.
int sysOpen(const char* path, int flags, unsigned mode)
{
    return ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
}

long sysPwrite(int fd, const void* bytes, size_t size, int64_t offset)
{
    return ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
}

long sysPread(int fd, void* bytes, size_t size, int64_t offset)
{
    return ::pread(fd, bytes, size, static_cast<off_t>(offset));
}

int sysFsync(int fd) { return ::fsync(fd); }

int sysFtruncate(int fd, int64_t length) { return ::ftruncate(fd, static_cast<off_t>(length)); }

int sysClose(int fd) { return ::close(fd); }

const ZvxWrtIo kSystemIo{sysOpen, sysPwrite, sysPread, sysFsync, sysFtruncate, sysClose, make_temp_fd};

// This is a mutable copy of the system table, so zvxWrtIoReset can undo replaced entries by
// copying the constant back.
ZvxWrtIo g_io = kSystemIo;

}  // namespace

ZvxWrtIo* zvxWrtIo() { return &g_io; }

void zvxWrtIoReset() { g_io = kSystemIo; }

// Short writes are continued: if 8192 bytes at offset 100 first yield 4096, the next call writes
// 4096 at 4196. On -1 errno holds the cause, and an earlier part may already be in the file.
int zvxiWriteAllVia(long (*pwrite)(int, const void*, size_t, int64_t), int fd, const void* bytes, size_t size,
                    int64_t offset)
{
    auto* p = static_cast<const unsigned char*>(bytes);
    while (size > 0) {
        long n = pwrite(fd, p, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0) {
            // A write that takes nothing would loop for ever; the disk is full.
            errno = ENOSPC;
            return -1;
        }
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return 0;
}

int zvxiWriteAll(int fd, const void* bytes, size_t size, int64_t offset)
{
    return zvxiWriteAllVia(g_io.pwrite, fd, bytes, size, offset);
}

// Bypasses g_io, so the result stays the system call even while the table's entry is replaced.
long (*zvxiSystemPwrite())(int, const void*, size_t, int64_t) { return sysPwrite; }

// Returns fewer bytes than asked at end of file, 0 if nothing was there.
long zvxiReadAll(int fd, void* bytes, size_t size, int64_t offset)
{
    auto* p = static_cast<unsigned char*>(bytes);
    size_t done = 0;
    while (done < size) {
        long n = g_io.pread(fd, p + done, size - done, offset + static_cast<int64_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Bytes already read win over the error, so a short count alone does not prove end of
            // file.
            return done ? static_cast<long>(done) : -1;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}
