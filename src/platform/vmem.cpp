// Anonymous and file-backed virtual memory through mmap, munmap and sysinfo.
#include "platform/vmem.h"

#include "platform/fault.h"

#include <cerrno>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
// Hands out and takes back private, writable mappings, either anywhere or exactly at a given
// address. Reservations and file views ask the fault table first, so a test can refuse them before
// mmap runs. The calls for a fixed address pass their result through checked, which accepts
// nothing but the requested address. MAP_FIXED_NOREPLACE keeps such a mapping from overwriting one
// that is already there.
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace {

// Kernels before 4.17 ignore MAP_FIXED_NOREPLACE and treat the address as a hint; a
// mapping that lands elsewhere is given back and reported as a clash.
void* checked(void* p, void* addr, size_t size)
{
    if (p == MAP_FAILED)
        return nullptr;
    if (p != addr) {
        munmap(p, size);
        // Set after munmap, so that errno reports the clash whatever munmap left in it.
        errno = EEXIST;
        return nullptr;
    }
    return p;
}

void* anonymous(size_t size, int extraFlags)
{
    if (plat_fault_hit_size(PlatOp::reserve, size))
        return nullptr;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | extraFlags, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

void* plat_vmem_reserve(size_t size) { return anonymous(size, 0); }

void* plat_vmem_reserve_filled(size_t size) { return anonymous(size, MAP_POPULATE); }

void* plat_vmem_reserve_at(void* addr, size_t size)
{
    if (plat_fault_hit_size(PlatOp::reserve, size))
        return nullptr;
    void* p =
        mmap(addr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    return checked(p, addr, size);
}

void* plat_vmem_map_file_at(int fd, uint64_t offset, void* addr, size_t size)
{
    if (plat_fault_hit_size(PlatOp::reserve, size))
        return nullptr;
    void* p = mmap(addr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED_NOREPLACE, fd,
                   static_cast<off_t>(offset));
    return checked(p, addr, size);
}

int plat_vmem_release(void* addr, size_t size)
{
    if (plat_fault_hit(PlatOp::release))
        return -1;
    return munmap(addr, size);
}

uint64_t plat_vmem_physical_bytes()
{
    uint64_t faked = 0;
    if (plat_fault_value(PlatOp::memory, &faked))
        return faked;
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    // totalram counts units of mem_unit bytes; widening it before the multiplication keeps the
    // product in 64 bits.
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

size_t plat_vmem_page_size()
{
    long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : 4096;
}
