// Anonymous and file-backed virtual memory for the pool layer.
//
// The pool layer reserves large stretches of address space and may re-create them at
// the same addresses later, either as fresh memory or as a copy-on-write view of a file.
// The calls go through a table so that tests can refuse sizes (as a machine out of
// memory does) and fake the amount of physical memory. Memory is readable and writable,
// never executable.
#pragma once

#include <cstddef>
#include <cstdint>

/// The system calls behind the pool layer's memory. Each failure leaves errno set;
/// ENOMEM means lack of memory.
struct plat_vmem_ops {
    /// Reserves size bytes anywhere, zero-filled (the pool layer relies on it); the
    /// address, or NULL.
    void* (*reserve)(size_t size);
    /// Reserves size bytes exactly at addr without replacing any mapping; the address
    /// (which may differ from addr on old kernels), or NULL.
    void* (*reserve_at)(void* addr, size_t size);
    /// Maps size bytes of fd from a page-aligned offset copy-on-write at addr, without
    /// replacing any mapping; the address, or NULL.
    void* (*map_file_at)(int fd, uint64_t offset, void* addr, size_t size);
    /// Gives a stretch (reserved or mapped) back; 0 or -1.
    int (*release)(void* addr, size_t size);
    /// Total physical memory in bytes; 0 when unknown.
    uint64_t (*physical_bytes)();
    /// The memory page size.
    size_t (*page_size)();
};

/// The table in force (never NULL).
const plat_vmem_ops* plat_vmem();
/// Installs a table (NULL: the system's); returns the previous one.
const plat_vmem_ops* plat_vmem_set(const plat_vmem_ops* ops);
/// The system's table, for fakes that pass some calls through.
const plat_vmem_ops* plat_vmem_system();

/// Reserves size bytes anywhere from the system (not through the table) with every page
/// made present at once: one call instead of a page fault per page, for a stretch that is
/// about to be filled. Given back with the system table's `release`. The address, or NULL.
void* plat_vmem_reserve_filled(size_t size);
