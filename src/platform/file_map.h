// Descriptors with 64-bit positions, and file mappings.
//
// The library store was written against handle, mapping-object and view services; here
// a handle is a descriptor, a mapping object is a descriptor kept open beside the view,
// and a view is an mmap. Calls return 0 (or the documented value) on success, -1 with
// errno set on failure, like the POSIX calls beneath them. The seek, truncate, flush, map
// and unmap calls can be made to fail through platform/fault.h.
#pragma once

#include <cstddef>
#include <cstdint>

/// 1 when fd is an open descriptor; else 0 with errno EBADF.
int plat_fd_is_open(int fd);
/// 1 when fd is seekable; 0 with errno ESPIPE for a pipe, socket or character device;
/// -1 when its status cannot be read.
int plat_fd_is_seekable(int fd);
/// Moves fd's position by distance from origin (0 start, 1 current, 2 end); the new
/// position or -1. PlatOp::seek.
int64_t plat_seek64(int fd, int64_t distance, int origin);
/// Sets the length of the file open on fd; 0 or -1. PlatOp::truncate.
int plat_ftruncate64(int fd, int64_t size);
/// The length of the file open on fd, or -1.
int64_t plat_fd_size(int fd);
/// Flushes the file's data and metadata to the device; 0 or -1. PlatOp::sync.
int plat_fsync(int fd);
/// The system page size.
size_t plat_page_size();

/// Opens path for a mapping: read and write opens or creates it, read alone opens an
/// existing file, write alone creates or truncates it (opened read-write, as a mapping
/// needs); neither fails with EINVAL. The descriptor (close-on-exec) or -1.
int plat_open_for_mapping(const char* path, bool read, bool write);

/// Maps length bytes of fd (-1: anonymous memory) from a page-aligned offset with protection
/// bits 1 read, 2 write, 4 execute and MAP_SHARED/MAP_PRIVATE; hint is a preference only. The address, or
/// NULL with errno set. PlatOp::mmap.
void* plat_mmap(void* hint, size_t length, int protection, bool shared, int fd, int64_t offset);
/// Writes back length bytes of a mapping from the page holding address; 0 or -1.
int plat_msync(void* address, size_t length);
/// Removes a mapping (part of one, or several, page-aligned); 0 or -1. PlatOp::munmap.
int plat_munmap(void* address, size_t length);
