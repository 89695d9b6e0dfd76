// Processors, memory and random bytes (see sys_info.h).
#include "platform/sys_info.h"

#include "platform/fault.h"

#include <cerrno>
#include <sys/random.h>
#include <unistd.h>

// Asks sysconf for processors and memory and getrandom for random bytes, turning a missing answer
// into 1 processor or 0 bytes of memory.
int plat_cpu_count()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

uint64_t plat_physical_memory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for an unknown figure, which the unsigned casts would turn into a huge one.
    if (pages <= 0 || size <= 0)
        return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

int64_t plat_random_bytes(void* buf, size_t n)
{
    if (plat_fault_hit(PlatOp::random))
        return -1;
    return getrandom(buf, n, 0);
}
