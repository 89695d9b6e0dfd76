// Descriptors with 64-bit positions, and file mappings (see file_map.h).
#include "platform/file_map.h"

#include "platform/fault.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Wraps the descriptor and mapping system calls, so callers work with plain ints, 64-bit offsets
// and a null pointer instead of MAP_FAILED. Seek, truncate, sync, map and unmap ask the fault
// switch first and return before the system call when it fires, so a forced failure leaves file
// and mapping as they were. A mapping's life runs from plat_open_for_mapping through plat_mmap to
// plat_msync and plat_munmap.
int plat_fd_is_open(int fd)
{
    // F_GETFD only reads the descriptor's flags, so the probe changes nothing.
    if (fd < 0 || fcntl(fd, F_GETFD) == -1) {
        errno = EBADF;
        return 0;
    }
    return 1;
}

int plat_fd_is_seekable(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        errno = ESPIPE;
        return 0;
    }
    return 1;
}

int64_t plat_seek64(int fd, int64_t distance, int origin)
{
    int whence;
    switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: errno = EINVAL; return -1;
    }
    if (plat_fault_hit(PlatOp::seek))
        return -1;
    return lseek(fd, static_cast<off_t>(distance), whence);
}

int plat_ftruncate64(int fd, int64_t size)
{
    if (plat_fault_hit(PlatOp::truncate))
        return -1;
    return ftruncate(fd, static_cast<off_t>(size));
}

int64_t plat_fd_size(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    return st.st_size;
}

int plat_fsync(int fd)
{
    if (plat_fault_hit(PlatOp::sync))
        return -1;
    return fsync(fd);
}

size_t plat_page_size()
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

int plat_open_for_mapping(const char* path, bool read, bool write)
{
    if (read && write)
        return open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (read)
        return open(path, O_RDONLY | O_CLOEXEC);
    if (write)
        return open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    errno = EINVAL;
    return -1;
}

void* plat_mmap(void* hint, size_t length, int protection, bool shared, int fd, int64_t offset)
{
    if (plat_fault_hit_size(PlatOp::mmap, length))
        return nullptr;
    int flags = shared ? MAP_SHARED : MAP_PRIVATE;
    // Anonymous memory has no file behind it, so whatever offset the caller gave is dropped.
    if (fd < 0) {
        flags |= MAP_ANONYMOUS;
        offset = 0;
    }
    int prot = 0;
    if (protection & 1)
        prot |= PROT_READ;
    if (protection & 2)
        prot |= PROT_WRITE;
    if (protection & 4)
        prot |= PROT_EXEC;
    void* p = mmap(hint, length, prot, flags, fd, static_cast<off_t>(offset));
    return p == MAP_FAILED ? nullptr : p;
}

int plat_msync(void* address, size_t length)
{
    // msync accepts only a page-aligned start, so the address is rounded down and the length grows
    // by the same amount: with 4096-byte pages, address 0x5010 and length 0x20 become 0x5000 and
    // 0x30. The mask relies on the page size being a power of two.
    const uintptr_t page = plat_page_size();
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    const uintptr_t start = a & ~(page - 1);
    return msync(reinterpret_cast<void*>(start), length + (a - start), MS_SYNC);
}

int plat_munmap(void* address, size_t length)
{
    if (plat_fault_hit(PlatOp::munmap))
        return -1;
    return munmap(address, length);
}
