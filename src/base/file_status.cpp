// Access and status tests of paths and streams.
#include "base/file_status.h"

#include "platform/file_ops.h"

#include <cerrno>

// Answers questions about a path or stream through the platform's access and stat calls, keeping
// no state between calls. The stat-based tests treat a NULL argument like a failed lookup and
// return 0, so that result alone does not tell a missing file from a negative answer.
int file_access(const char* path, int mode)
{
    if (!path) {
        errno = ENOENT;
        return -1;
    }
    if (plat_access(path, mode) == 0)
        return 0;
    // Folds related causes together, so callers need to tell only ENOENT, EACCES and 0 apart.
    switch (errno) {
    case ENOENT:
    case ENOTDIR: errno = ENOENT; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: errno = EACCES; break;
    default: errno = 0;
    }
    return -1;
}

int path_is_dir(const char* path)
{
    PlatFileInfo i;
    return path && plat_stat(path, &i) == 0 && i.is_dir ? 1 : 0;
}

int path_is_nondir(const char* path)
{
    PlatFileInfo i;
    return path && plat_stat(path, &i) == 0 && !i.is_dir ? 1 : 0;
}

int dir_exists(const char* path) { return path_is_dir(path); }

int stream_is_dir(FILE* stream)
{
    PlatFileInfo i;
    return stream && plat_fstat(fileno(stream), &i) == 0 && i.is_dir ? 1 : 0;
}

uint32_t path_mtime(const char* path)
{
    PlatFileInfo i;
    if (!path || plat_stat(path, &i) != 0)
        return 0;
    // Keeps the time modulo 2^32: 4294967301 becomes 5, so later times wrap and do not compare in
    // order.
    return static_cast<uint32_t>(static_cast<uint64_t>(i.mtime));
}

int64_t path_size(const char* path)
{
    PlatFileInfo i;
    if (!path || plat_stat(path, &i) != 0)
        return 0;
    return i.size;
}

int path_size_mtime(const char* path, int64_t* size_out, int64_t* mtime_out)
{
    PlatFileInfo i;
    if (!path || plat_stat(path, &i) != 0)
        return 0;
    if (size_out)
        *size_out = i.size;
    if (mtime_out)
        *mtime_out = i.mtime;
    return 1;
}
