// 64-bit file positions, file mapping, the file-timer report and reserved locations.
//
// The library store reads and writes large library files through descriptors and
// streams with 64-bit positions and maps files into memory. A handle here is the
// descriptor itself; a mapping handle is an opaque record that keeps the mapped file's
// descriptor open beside the view (NULL after a failure). Results are -1, 0 or NULL
// with errno set; nothing is printed except by the timer report. One thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

/// The platform handle of a descriptor (the descriptor).
using os_handle = intptr_t;

/// Opaque record of one mapping: descriptor, mapped range.
struct file_mapping;

// Protection and mapping flags, with POSIX mmap's values.
inline constexpr int FILE_MAP_PROT_READ = 1;
inline constexpr int FILE_MAP_PROT_WRITE = 2;
inline constexpr int FILE_MAP_PROT_EXEC = 4;
inline constexpr int FILE_MAP_SHARED = 1;
inline constexpr int FILE_MAP_PRIVATE = 2;
inline constexpr int FILE_MAP_ANONYMOUS = 0x20;

/// errno for a platform error code: 1 and 131 EINVAL, 5 EACCES, 6 EBADF, else EIO.
int os_error_to_errno(unsigned long code);

/// Stores fd's handle: 1, or 0 with errno EBADF when fd is not open.
int fd_to_os_handle(int fd, os_handle* handle_out);
/// 1 unless the handle is a character device or a pipe (then errno ESPIPE and 0).
int handle_is_seekable(os_handle handle);
/// Moves by distance from origin 0 (start), 1 (current) or 2 (end); the new position
/// or -1.
int64_t handle_seek64(os_handle handle, int64_t distance, int origin);
/// Sets the length of the file open on fd, keeping its position; 0, or -1 (EBADF for a
/// closed descriptor, ESPIPE for a pipe or character device).
int file_truncate64(int fd, int64_t size);
/// Positions stream at offset from origin 0, 1 or 2 (flushing first for 2); 0, or -1
/// (EINVAL for another origin).
int file_seek64(FILE* stream, int64_t offset, int origin);
/// The stream's 64-bit position, or -1.
int64_t file_tell64(FILE* stream);
/// The broken-down local time of time (valid until the next call).
struct tm* time_to_local(int64_t time);

/// Maps size bytes (size 0: to the end of the file) of path from the 64-bit offset, or
/// anonymous memory (flag 0x20, path and offset ignored), preferably at address_hint.
/// A writable file mapping past the end extends the file first; a read-only one is
/// refused (ENXIO). Stores the mapping handle and returns the view; NULL for both on
/// failure.
void* file_map(const char* path, void* address_hint, uint64_t size, int protection, int flags, int64_t offset,
               file_mapping** mapping_out);
/// Flushes and unmaps the view and releases the mapping handle; 0, or -1.
int file_unmap(void* view, file_mapping* mapping);
/// Writes back length bytes of the view (0: all) and, with flags bit 1, the file's
/// buffers; 0.
int file_map_sync(void* view, file_mapping* mapping, uint64_t length, int flags);

// File timers: seconds spent per operation (row) and kind of library file (column).
inline constexpr int FILE_TIMER_ROWS = 7;
inline constexpr int FILE_TIMER_COLUMNS = 10;

/// The switch: 1 when ORVANE_FILE_TIMERS is set, read on the first query.
int file_timers_enabled();
/// The row-major table of nanosecond counts that the file-access layer adds to.
uint64_t* file_timers_table();
/// Adds nanoseconds to a cell (ignored outside the table).
void file_timers_add(int row, int column, uint64_t nanoseconds);
/// The column of a library file's name: its ending or name, else "other".
int file_timers_column(const char* path);
/// With the switch on, prints the table to the transcript and returns the last print's
/// result; otherwise returns the switch.
int file_timers_report();
/// Clears the table and forgets the switch, for tests.
void file_timers_reset();

/// One library location reserved by this process.
struct reserved_location {
    reserved_location* next;  ///< next node in order of addition
    char* location;           ///< copy of the location's path
    int value;                ///< the caller's number of the store reserved there
    intptr_t reserved;        ///< always 0
};

/// Appends a node for path with value.
void reserved_location_add(const char* path, int value);
/// The first node whose location equals path byte for byte, or NULL.
reserved_location* reserved_location_find(const char* path);
/// Releases the list, for tests.
void reserved_location_reset();
