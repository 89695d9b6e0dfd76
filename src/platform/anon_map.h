// Anonymous memory straight from the system, and advice on how mapped memory is used.
//
// For stretches that live outside the allocator (a slab of fixed-size records, a buffer
// the size of a file). Memory is readable and writable, zero-filled, never executable.
// Give it back with plat_munmap (file_map.h). Both calls can be made to fail through
// platform/fault.h.
#pragma once

#include <cstddef>

/// How a mapped range is going to be used (plat_madvise).
enum class PlatAdvice {
    normal,      // no particular pattern
    sequential,  // read once from start to end: read ahead, drop pages behind
    random,      // read in no order: no read-ahead
    willneed,    // about to be used: start reading it in
    dontneed,    // not needed now: its pages may go (anonymous memory reads back as zeros)
    hugepage,    // back it with huge pages where the system can (fewer page faults)
};

/// Maps size bytes of fresh anonymous memory; the page-aligned address, or NULL with
/// errno set (ENOMEM when memory runs out). PlatOp::mmap.
void* plat_map_anon(size_t size);

/// Maps size bytes of anonymous memory whose address is a multiple of align (a power of
/// two, at least the page size); the address or NULL with errno set (EINVAL for a bad
/// align). The whole range goes back with one plat_munmap(address, size). PlatOp::mmap.
void* plat_map_anon_aligned(size_t size, size_t align);

/// Tells the system how the range from address (page-aligned) of length bytes is going
/// to be used; 0 or -1 with errno set (EINVAL where the system has no such advice: a
/// hint, so callers may ignore the failure). PlatOp::madvise.
int plat_madvise(void* address, size_t length, PlatAdvice advice);
