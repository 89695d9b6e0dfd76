// 64-bit file positions, file mapping, the file-timer report and reserved locations
// (see file_handles.h).
#include "base/file_handles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/nopool.h"
#include "base/store_services.h"
#include "base/transcript.h"
#include "platform/file_map.h"
#include "platform/file_ops.h"

// Large-file work goes through plain descriptors with 64-bit positions, and a mapping keeps its
// descriptor open beside the view until file_unmap releases both. file_map builds the record
// below, and file_map_sync and file_unmap check the caller's pointer against it before acting.
// Timer counts gather in one static table, which the report prints under the two name lists.
// Reserved locations form a singly linked list with a head and a tail pointer. None of this state
// is locked.
struct file_mapping {
    int fd;         // the mapped file, kept open; -1 for anonymous memory
    void* base;     // page-aligned start of the mmap
    size_t length;  // bytes mapped from base
    void* view;     // what the caller was given (base plus the offset's page remainder)
};

namespace {

constexpr const char* kTimerRows[FILE_TIMER_ROWS] = {"close", "flush", "fstat", "getc",
                                                     "gets",  "read",  "write"};
// Position in this list is the table's column number. The last entry is the fallback of
// file_timers_column and is never compared with a path.
constexpr const char* kTimerColumns[FILE_TIMER_COLUMNS] = {".asm", ".asm64", ".dat",  ".dbs",  ".dt2",
                                                           ".rw",  ".vst",   "_deps", "_info", "other"};

struct TimerState {
    // -1 means the environment has not been asked yet; file_timers_enabled replaces it with 0 or
    // 1.
    int enabled = -1;
    uint64_t table[FILE_TIMER_ROWS * FILE_TIMER_COLUMNS] = {};
};

TimerState& timers()
{
    static TimerState t;
    return t;
}

// Both pointers are NULL for an empty list; otherwise the second is the node whose next is NULL,
// so adding needs no walk.
reserved_location* g_reservedFirst = nullptr;
reserved_location* g_reservedLast = nullptr;

}  // namespace

int os_error_to_errno(unsigned long code)
{
    switch (code) {
    case 1:
    case 131: return EINVAL;
    case 5: return EACCES;
    case 6: return EBADF;
    default: return EIO;
    }
}

int fd_to_os_handle(int fd, os_handle* handle_out)
{
    if (!plat_fd_is_open(fd))
        return 0;
    *handle_out = fd;
    return 1;
}

int handle_is_seekable(os_handle handle)
{
    return plat_fd_is_seekable(static_cast<int>(handle)) == 1 ? 1 : 0;
}

int64_t handle_seek64(os_handle handle, int64_t distance, int origin)
{
    return plat_seek64(static_cast<int>(handle), distance, origin);
}

int file_truncate64(int fd, int64_t size)
{
    os_handle h;
    if (!fd_to_os_handle(fd, &h))
        return -1;
    if (!handle_is_seekable(h)) {
        errno = ESPIPE;
        return -1;
    }
    // Both seeks come before the length changes, so a descriptor that refuses either one leaves
    // the file as it was. The saved offset is restored even when it lies past the new end: at 5000
    // in a file cut to 1000, the position is 5000 again.
    const int64_t saved = handle_seek64(h, 0, 1);
    if (saved < 0 || handle_seek64(h, size, 0) < 0)
        return -1;
    if (plat_ftruncate64(static_cast<int>(h), size) != 0)
        return -1;
    return handle_seek64(h, saved, 0) < 0 ? -1 : 0;
}

// Every origin is first turned into an absolute target, so a single fseeko does the move. At
// position 100, offset -30 from origin 1 gives target 70.
int file_seek64(FILE* stream, int64_t offset, int origin)
{
    int64_t target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: {
        const off_t here = ftello(stream);
        if (here < 0)
            return -1;
        target = here + offset;
        break;
    }
    case 2: {
        // Bytes still in the stream's buffer are not yet part of the file, and without the flush
        // the end found below would be too low.
        if (std::fflush(stream) != 0)
            return -1;
        const int64_t end = plat_seek64(fileno(stream), 0, 2);
        if (end < 0)
            return -1;
        target = end + offset;
        break;
    }
    default: errno = EINVAL; return -1;
    }
    return fseeko(stream, static_cast<off_t>(target), SEEK_SET) == 0 ? 0 : -1;
}

int64_t file_tell64(FILE* stream) { return ftello(stream); }

struct tm* time_to_local(int64_t time)
{
    static struct tm result;
    const time_t t = static_cast<time_t>(time);
    return localtime_r(&t, &result);
}

void* file_map(const char* path, void* address_hint, uint64_t size, int protection, int flags, int64_t offset,
               file_mapping** mapping_out)
{
    *mapping_out = nullptr;
    const bool anonymous = flags & FILE_MAP_ANONYMOUS;
    const bool write = protection & FILE_MAP_PROT_WRITE;
    // Copy-on-write only when asked; otherwise writes reach the file.
    const bool shared = !(flags & FILE_MAP_PRIVATE);
    // A writable view is readable too, as the view access of a read-write mapping is.
    int viewProt = protection & (FILE_MAP_PROT_READ | FILE_MAP_PROT_WRITE | FILE_MAP_PROT_EXEC);
    if (write)
        viewProt |= FILE_MAP_PROT_READ;

    int fd = -1;
    uint64_t skip = 0;  // bytes between the page boundary and the offset
    if (anonymous) {
        // Anonymous memory has no file length to stand in for size 0, and execute access alone is
        // refused.
        if (size == 0 || (protection & (FILE_MAP_PROT_READ | FILE_MAP_PROT_WRITE)) == 0) {
            errno = EINVAL;
            return nullptr;
        }
        offset = 0;
    } else {
        if (offset < 0) {
            errno = EINVAL;
            return nullptr;
        }
        if (path == nullptr) {
            errno = EINVAL;
            return nullptr;
        }
        fd = plat_open_for_mapping(path, protection & FILE_MAP_PROT_READ, write);
        if (fd < 0)
            return nullptr;
        const int64_t fileSize = plat_fd_size(fd);
        bool fail = fileSize < 0;
        // With a file of 10000 bytes and offset 4096, size 0 becomes 5904. An offset at or past
        // the end leaves nothing to map and fails.
        if (!fail && size == 0) {
            // The whole file from the offset.
            if (fileSize <= offset) {
                errno = ENXIO;
                fail = true;
            } else {
                size = static_cast<uint64_t>(fileSize - offset);
            }
        }
        // For the same file and offset, size 8192 ends at 12288, so a writable file is lengthened
        // to that before mapping.
        if (!fail && static_cast<uint64_t>(offset) + size > static_cast<uint64_t>(fileSize)) {
            // Access past the end of a mapped file faults: extend a writable file first.
            if (!write) {
                errno = ENXIO;
                fail = true;
            } else if (plat_ftruncate64(fd, offset + static_cast<int64_t>(size)) != 0) {
                fail = true;
            }
        }
        if (fail) {
            // Closing may change errno, so the cause of the failure is kept across it.
            const int saved = errno;
            plat_close(fd);
            errno = saved;
            return nullptr;
        }
        // A mapping must start on a page boundary. With 4096-byte pages, offset 5000 gives skip
        // 904: the map starts at file offset 4096, is 904 bytes longer than asked, and the view is
        // base + 904.
        skip = static_cast<uint64_t>(offset) % plat_page_size();
    }
    // Refuses a total that wraps around 64 bits or does not fit size_t.
    if (size + skip > SIZE_MAX || size + skip < size) {
        if (fd >= 0)
            plat_close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    const size_t length = static_cast<size_t>(size + skip);
    void* base = plat_mmap(address_hint, length, viewProt, shared, fd, offset - static_cast<int64_t>(skip));
    // A NULL record stands for either failure, the mapping or the allocation; base tells them
    // apart when errno is chosen and the mapping undone.
    auto* record = static_cast<file_mapping*>(base ? std::malloc(sizeof(file_mapping)) : nullptr);
    if (record == nullptr) {
        const int saved = base ? ENOMEM : errno;
        if (base)
            plat_munmap(base, length);
        if (fd >= 0)
            plat_close(fd);
        errno = saved;
        return nullptr;
    }
    void* view = static_cast<char*>(base) + skip;
    *record = file_mapping{fd, base, length, view};
    *mapping_out = record;
    return view;
}

int file_unmap(void* view, file_mapping* mapping)
{
    // Only the exact pointer file_map returned is accepted; on a mismatch nothing is released and
    // the mapping stays usable.
    if (mapping == nullptr || view != mapping->view) {
        errno = EINVAL;
        return -1;
    }
    int result = 0;
    if (mapping->fd >= 0) {
        plat_msync(mapping->base, mapping->length);
        plat_fsync(mapping->fd);  // as the flush request, its result does not count
    }
    // A failure here or at the close does not stop the cleanup: the record is freed either way, so
    // the handle is dead even after -1.
    if (plat_munmap(mapping->base, mapping->length) != 0)
        result = -1;
    if (mapping->fd >= 0 && plat_close(mapping->fd) != 0)
        result = -1;
    std::free(mapping);
    return result;
}

int file_map_sync(void* view, file_mapping* mapping, uint64_t length, int flags)
{
    if (mapping == nullptr || mapping->fd < 0)
        return 0;
    const char* start = static_cast<const char*>(view);
    const char* end = static_cast<const char*>(mapping->base) + mapping->length;
    if (start < static_cast<const char*>(mapping->base) || start > end)
        return 0;
    // The length is cut to what remains of the mapping. In a mapping of 8192 bytes, a view pointer
    // 1000 bytes in leaves 7192, which replaces both 0 and 9000.
    const uint64_t room = static_cast<uint64_t>(end - start);
    if (length == 0 || length > room)
        length = room;
    plat_msync(view, static_cast<size_t>(length));
    if (flags & 1)
        plat_fsync(mapping->fd);
    return 0;
}

int file_timers_enabled()
{
    TimerState& t = timers();
    // Only the variable's presence counts, so an empty value also switches the timers on. Later
    // changes go unseen until file_timers_reset.
    if (t.enabled < 0)
        t.enabled = std::getenv("ORVANE_FILE_TIMERS") != nullptr ? 1 : 0;
    return t.enabled;
}

uint64_t* file_timers_table() { return timers().table; }

void file_timers_add(int row, int column, uint64_t nanoseconds)
{
    if (row < 0 || row >= FILE_TIMER_ROWS || column < 0 || column >= FILE_TIMER_COLUMNS)
        return;
    // Cells lie row by row: row 2, column 3 is index 23. The switch is not consulted here.
    timers().table[row * FILE_TIMER_COLUMNS + column] += nanoseconds;
}

int file_timers_column(const char* path)
{
    const size_t n = std::strlen(path);
    for (int c = 0; c < FILE_TIMER_COLUMNS - 1; ++c) {
        const size_t k = std::strlen(kTimerColumns[c]);
        // Compares the tail of the path, so "x.asm64" does not match ".asm" and gets column 1,
        // while "lib/_info" gets column 8.
        if (n >= k && std::strcmp(path + n - k, kTimerColumns[c]) == 0)
            return c;
    }
    return FILE_TIMER_COLUMNS - 1;
}

int file_timers_report()
{
    const int on = file_timers_enabled();
    if (on != 1)
        return on;
    const uint64_t* table = timers().table;
    int result = msgTranscriptPrintf("%14s", " ");
    for (const char* column : kTimerColumns)
        result = msgTranscriptPrintf("%10s", column);
    result = msgTranscriptPrintf("\n");
    for (int r = 0; r < FILE_TIMER_ROWS; ++r) {
        result = msgTranscriptPrintf("%6s Times: ", kTimerRows[r]);
        // Counts are nanoseconds and print as seconds: 1500000000 appears as 1.500000.
        for (int c = 0; c < FILE_TIMER_COLUMNS; ++c)
            result =
                msgTranscriptPrintf("%10f", static_cast<double>(table[r * FILE_TIMER_COLUMNS + c]) / 1e9);
        result = msgTranscriptPrintf("\n");
    }
    return result;
}

void file_timers_reset()
{
    TimerState& t = timers();
    t.enabled = -1;
    std::memset(t.table, 0, sizeof t.table);
}

void reserved_location_add(const char* path, int value)
{
    auto* node = static_cast<reserved_location*>(nopool_malloc(sizeof(reserved_location)));
    node->next = nullptr;
    node->location = db_strdup(path);
    node->value = value;
    node->reserved = 0;
    // Paths are not checked for duplicates; a second node for the same path stays hidden behind
    // the first in reserved_location_find.
    if (g_reservedLast)
        g_reservedLast->next = node;
    else
        g_reservedFirst = node;
    g_reservedLast = node;
}

reserved_location* reserved_location_find(const char* path)
{
    for (reserved_location* node = g_reservedFirst; node; node = node->next)
        if (node->location && std::strcmp(node->location, path) == 0)
            return node;
    return nullptr;
}

void reserved_location_reset()
{
    while (g_reservedFirst) {
        reserved_location* next = g_reservedFirst->next;
        nopool_free(g_reservedFirst->location);
        nopool_free(g_reservedFirst);
        g_reservedFirst = next;
    }
    // Without this, the next reserved_location_add would write through a pointer to a freed node.
    g_reservedLast = nullptr;
}
