// Anonymous memory and mapping advice (see anon_map.h).
#include "platform/anon_map.h"

#include "platform/fault.h"

#include <cerrno>
#include <cstdint>
#include <sys/mman.h>

namespace {

// Gets zero-filled private memory from mmap, with failure turned from MAP_FAILED into NULL, and
// passes usage advice to madvise. The public calls first ask the fault hooks whether to fail,
// before the system is touched. For an aligned address, a larger range is mapped and its unused
// ends are given back.
void* anon(size_t size)
{
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

void* plat_map_anon(size_t size)
{
    if (plat_fault_hit_size(PlatOp::mmap, size))
        return nullptr;
    return anon(size);
}

void* plat_map_anon_aligned(size_t size, size_t align)
{
    // A power of two shares no bit with itself minus one. The last test keeps size + align from
    // wrapping.
    if (align == 0 || (align & (align - 1)) != 0 || size > SIZE_MAX - align) {
        errno = EINVAL;
        return nullptr;
    }
    if (plat_fault_hit_size(PlatOp::mmap, size))
        return nullptr;
    // Twice what is needed, less the ends that fall outside the aligned stretch.
    void* raw = anon(size + align);
    if (!raw)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to the alignment: start 0x7000 with align 0x4000 gives 0xafff, masked to 0x8000.
    const uintptr_t base = (start + align - 1) & ~(static_cast<uintptr_t>(align) - 1);
    const uintptr_t end = start + size + align;
    const uintptr_t tail = base + size;
    if (base > start)
        ::munmap(raw, base - start);
    if (end > tail)
        ::munmap(reinterpret_cast<void*>(tail), end - tail);
    return reinterpret_cast<void*>(base);
}

int plat_madvise(void* address, size_t length, PlatAdvice advice)
{
    if (plat_fault_hit(PlatOp::madvise))
        return -1;
    int how = MADV_NORMAL;
    switch (advice) {
    case PlatAdvice::normal: how = MADV_NORMAL; break;
    case PlatAdvice::sequential: how = MADV_SEQUENTIAL; break;
    case PlatAdvice::random: how = MADV_RANDOM; break;
    case PlatAdvice::willneed: how = MADV_WILLNEED; break;
    case PlatAdvice::dontneed: how = MADV_DONTNEED; break;
    case PlatAdvice::hugepage:
#ifdef MADV_HUGEPAGE
        how = MADV_HUGEPAGE;
        break;
#else
        // Built without this advice, the call fails as an ordinary refused hint.
        errno = EINVAL;
        return -1;
#endif
    }
    return ::madvise(address, length, how);
}
