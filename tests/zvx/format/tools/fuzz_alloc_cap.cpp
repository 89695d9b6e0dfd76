// The allocation cap of the fuzz drivers that stand in for libFuzzer: a single request
// above the cap ends the run with a report, as libFuzzer's -malloc_limit_mb does. A reader
// must size its memory by what the file holds, so an input of a few kilobytes that asks for
// more than this is a finding, not a refused allocation to shrug off.
//
// The C allocation calls are replaced for the whole program (the C++ allocation calls go
// through them). Under AddressSanitizer its own allocator must stay in place, so there the
// tests set ASAN_OPTIONS=max_allocation_size_mb instead and this file adds nothing.
#if !defined(__SANITIZE_ADDRESS__)

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

namespace {

constexpr size_t kCapBytes = size_t{64} << 20;

[[noreturn]] void overCap(size_t size)
{
    char text[128];
    const int n = std::snprintf(
        text, sizeof text, "fuzz: an allocation of %zu bytes is above the cap of %zu\n", size, kCapBytes);
    if (n > 0)
        (void)!::write(2, text, static_cast<size_t>(n));
    std::abort();
}

}  // namespace

extern "C" void* malloc(size_t size)
{
    if (size > kCapBytes)
        overCap(size);
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    if (size != 0 && count > kCapBytes / size)
        overCap(count * size);
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, size_t size)
{
    if (size > kCapBytes)
        overCap(size);
    return __libc_realloc(block, size);
}

#endif
