// Anonymous and file-backed virtual memory through mmap, munmap and sysinfo.
#include "platform/vmem.h"

#include <cerrno>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace {

void* sys_reserve(size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Kernels before 4.17 ignore MAP_FIXED_NOREPLACE and treat the address as a hint; a
// mapping that lands elsewhere is given back and reported as a clash.
void* checked(void* p, void* addr, size_t size)
{
    if (p == MAP_FAILED)
        return nullptr;
    if (p != addr) {
        munmap(p, size);
        errno = EEXIST;
        return nullptr;
    }
    return p;
}

void* sys_reserve_at(void* addr, size_t size)
{
    void* p =
        mmap(addr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    return checked(p, addr, size);
}

void* sys_map_file_at(int fd, uint64_t offset, void* addr, size_t size)
{
    void* p = mmap(addr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED_NOREPLACE, fd,
                   static_cast<off_t>(offset));
    return checked(p, addr, size);
}

int sys_release(void* addr, size_t size) { return munmap(addr, size); }

uint64_t sys_physical_bytes()
{
    struct sysinfo info {};
    if (sysinfo(&info) != 0)
        return 0;
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

size_t sys_page_size()
{
    long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : 4096;
}

constexpr plat_vmem_ops kSystem = {sys_reserve, sys_reserve_at,     sys_map_file_at,
                                   sys_release, sys_physical_bytes, sys_page_size};

const plat_vmem_ops* g_ops = &kSystem;

}  // namespace

const plat_vmem_ops* plat_vmem() { return g_ops; }

const plat_vmem_ops* plat_vmem_set(const plat_vmem_ops* ops)
{
    const plat_vmem_ops* old = g_ops;
    g_ops = ops ? ops : &kSystem;
    return old;
}

const plat_vmem_ops* plat_vmem_system() { return &kSystem; }

void* plat_vmem_reserve_filled(size_t size)
{
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}
