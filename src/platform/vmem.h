// Anonymous and file-backed virtual memory for the pool layer.
//
// The pool layer reserves large stretches of address space and may re-create them at
// the same addresses later, either as fresh memory or as a copy-on-write view of a file.
// Memory is readable and writable, never executable. Each failure leaves errno set;
// ENOMEM means lack of memory. Tests refuse sizes (as a machine out of memory does) and
// fake the amount of physical memory through the platform's fault table (fault.h):
// PlatOp::reserve for the reservations and views, PlatOp::release for the release,
// PlatOp::memory for the physical memory figure.
#pragma once

#include <cstddef>
#include <cstdint>

/// Reserves size bytes anywhere, zero-filled (the pool layer relies on it); the address,
/// or NULL.
void* plat_vmem_reserve(size_t size);
/// Reserves size bytes exactly at addr without replacing any mapping; the address, or
/// NULL (a clash with an existing mapping: errno EEXIST).
void* plat_vmem_reserve_at(void* addr, size_t size);
/// Maps size bytes of fd from a page-aligned offset copy-on-write at addr, without
/// replacing any mapping; the address, or NULL.
void* plat_vmem_map_file_at(int fd, uint64_t offset, void* addr, size_t size);
/// Gives a stretch (reserved or mapped) back; 0 or -1.
int plat_vmem_release(void* addr, size_t size);
/// Total physical memory in bytes; 0 when unknown.
uint64_t plat_vmem_physical_bytes();
/// The memory page size.
size_t plat_vmem_page_size();

/// plat_vmem_reserve with every page made present at once: one call instead of a page
/// fault per page, for a stretch that is about to be filled. Given back with
/// plat_vmem_release. The address, or NULL.
void* plat_vmem_reserve_filled(size_t size);
