// Library file handles over OS descriptors, stdio streams and gzip streams: opening by
// kind and mode, the per-kind operations, closing, and the caller-side wrappers.
#include "libstore/lib_file.h"

#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/dstr.h"
#include "base/file_handles.h"
#include "base/msg_counters.h"
#include "base/nopool.h"
#include "base/transcript.h"
#include "libstore/flat_db.h"
#include "libstore/flat_file.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/fd_io.h"
#include "platform/file_map.h"
#include "platform/file_ops.h"

namespace {

// Gives plain files one handle type over three kinds of stream: an OS descriptor, a stdio stream
// or a gzip stream. qztlibVOpenPlainHandle has openOs open the file by kind, then fillHandle
// stores the result and the kPlainOps table in the handle. The wrappers from qztlibRead on call
// through that table, and its functions switch on handleKind. g_openFiles is the shared count of
// open files: a successful open raises it, close_os_handle lowers it, and qztlibOpenFileCountAdd
// adjusts it from outside. Closing an owned handle frees it, so that call has to come last.
int g_openFiles = 0;
LibFileHandle* g_std[3] = {};

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

void unknownKind(const char* op, int kind)
{
    qztlib_report("%s(): INTERNAL ERROR: handle type %d not recognized\n", op, kind);
}

// --- opening ------------------------------------------------------------------------

struct OsHandle {
    int fd = -1;
    void* stream = nullptr;
    bool ok = false;
};

// The stdio or gzip mode of library-store flags.
std::string defaultMode(int flags, int kind)
{
    // Append outranks write, and without either flag the file is opened for reading. The 3 in the
    // gzip modes is zlib's compression level. Read with write gives "rwb3" for gzip, which openOs
    // turns down with EINVAL; for stdio it gives "w+b", which empties an existing file.
    bool r = flags & QZTLIB_READ, w = flags & QZTLIB_WRITE;
    if (kind == QZTLIB_STDIO) {
        if (flags & QZTLIB_APPEND)
            return r && w ? "a+b" : "ab";
        if (r && w)
            return "w+b";
        return w ? "wb" : "rb";
    }
    if (flags & QZTLIB_APPEND)
        return r && w ? "a+b" : "ab3";
    if (r && w)
        return "rwb3";
    return w ? "wb3" : "rb3";
}

// Flags that a mode string stands for; an explicit mode string opens quietly.
int flagsOfMode(const char* mode)
{
    int flags = QZTLIB_QUIET;
    for (const char* p = mode; *p; ++p) {
        if (*p == 'r')
            flags |= QZTLIB_READ;
        else if (*p == 'w')
            flags |= QZTLIB_WRITE;
        else if (*p == 'a')
            flags |= QZTLIB_APPEND;
        else if (*p == '+')
            flags |= QZTLIB_READ | QZTLIB_WRITE;
    }
    return flags;
}

// A descriptor for an exclusive create under a stdio or gzip mode.
int exclusiveFd(const char* path, const std::string& mode)
{
    unsigned access = mode.find('+') != std::string::npos ? PLAT_OPEN_RDWR : PLAT_OPEN_WRITE;
    unsigned extra = mode[0] == 'a' ? PLAT_OPEN_APPEND : 0;
    // PLAT_OPEN_EXCL makes the open fail when the path already exists, so the test and the
    // creation are one step.
    return plat_open(path, access | extra | PLAT_OPEN_CREATE | PLAT_OPEN_EXCL, 0666);
}

// The flags go both ways: what the extra arguments say about access is added to them, and the
// caller uses the result for reports and for the handle. A descriptor takes up to two extras, the
// system's open flags and the permissions; a stream takes one, the mode string.
OsHandle openOs(const char* path, int* flags, int kind, int extraCount, va_list extra)
{
    OsHandle h;
    if (kind == QZTLIB_FD) {
        // The caller's flags word holds the system's open flags.
        unsigned openFlags = PLAT_OPEN_READ;
        unsigned perms = 0;
        if (extraCount >= 1) {
            openFlags = plat_open_flags_from_os(va_arg(extra, int));
            unsigned access = openFlags & PLAT_OPEN_RDWR;
            if (access == PLAT_OPEN_READ) {
                *flags |= QZTLIB_READ;
                perms = 0444;
            } else if (access == PLAT_OPEN_WRITE) {
                *flags |= QZTLIB_WRITE;
                perms = 0666;
            } else {
                *flags |= QZTLIB_READ | QZTLIB_WRITE;
                perms = 0666;
            }
            if (openFlags & PLAT_OPEN_APPEND)
                *flags |= QZTLIB_APPEND;
            if (extraCount >= 2)
                perms = static_cast<unsigned>(va_arg(extra, int));
        } else {
            // Without extras the library-store flags decide. Write alone empties the file, while
            // read with write keeps its content, unlike the stdio mode "w+b". Append rules out
            // emptying.
            bool r = *flags & QZTLIB_READ, w = *flags & QZTLIB_WRITE;
            if (r && w) {
                openFlags = PLAT_OPEN_CREATE | PLAT_OPEN_RDWR;
                perms = 0666;
            } else if (w) {
                openFlags = PLAT_OPEN_CREATE | PLAT_OPEN_WRITE;
                perms = 0666;
            } else if (r) {
                openFlags = PLAT_OPEN_READ;
                perms = 0444;
            }
            if (*flags & QZTLIB_APPEND)
                openFlags |= PLAT_OPEN_APPEND;
            else if (w && !r)
                openFlags |= PLAT_OPEN_TRUNC;
            if (*flags & QZTLIB_EXCLUSIVE)
                openFlags |= PLAT_OPEN_CREATE | PLAT_OPEN_EXCL;
        }
        h.fd = plat_open(path, openFlags, perms);
        h.ok = h.fd >= 0;
        return h;
    }
    std::string mode;
    if (extraCount >= 1) {
        const char* given = va_arg(extra, const char*);
        mode = given ? given : "";
        *flags |= flagsOfMode(mode.c_str());
    } else {
        mode = defaultMode(*flags, kind);
    }
    if (kind == QZTLIB_GZIP) {
        // zlib streams go one way: "rw" would open for writing and empty the file, and
        // "a+" is refused. A read-write compressed open would destroy the file.
        bool r = mode.find('r') != std::string::npos || mode.find('+') != std::string::npos;
        bool w = mode.find_first_of("wa") != std::string::npos;
        if (r && w) {
            errno = EINVAL;
            return h;
        }
    }
    if (*flags & QZTLIB_EXCLUSIVE) {
        int fd = exclusiveFd(path, mode[0] == 'r' ? "w" : mode);
        if (fd < 0)
            return h;
        h.stream = kind == QZTLIB_STDIO
                       ? static_cast<void*>(::fdopen(fd, mode[0] == 'r' ? "w+b" : mode.c_str()))
                       : static_cast<void*>(gzdopen(fd, mode[0] == 'r' ? "wb3" : mode.c_str()));
        // A failed wrap does not take over the descriptor, so it is closed here or it would leak.
        if (!h.stream)
            plat_close(fd);
    } else if (kind == QZTLIB_STDIO) {
        h.stream = std::fopen(path, mode.c_str());
    } else {
        h.stream = gzopen(path, mode.c_str());
    }
    h.ok = h.stream != nullptr;
    return h;
}

// --- per-kind operations ------------------------------------------------------------

int64_t readFile(LibFileHandle* h, void* buffer, size_t size, size_t count)
{
    // The division tests for overflow before size * count is formed. Zero sizes do not get here
    // from qztlibRead, which answers them with 0.
    if (size == 0 || count == 0 || count > SIZE_MAX / size)
        return -1;
    size_t want = size * count;
    switch (h->handleKind) {
    case QZTLIB_FD: {
        const int64_t got = plat_read_full(h->fd, buffer, want);
        // Whole items are counted: 10 bytes read with size 4 give 2.
        return got < 0 ? -1 : got / static_cast<int64_t>(size);
    }
    case QZTLIB_GZIP: {
        size_t got = 0;
        char* p = static_cast<char*>(buffer);
        while (got < want) {
            // gzread returns an int, so a request is cut into pieces of at most 1 GiB; 2.5 GiB
            // takes pieces of 1, 1 and 0.5 GiB.
            unsigned chunk = want - got > (1u << 30) ? (1u << 30) : static_cast<unsigned>(want - got);
            int n = gzread(static_cast<gzFile>(h->stream), p + got, chunk);
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        return static_cast<int64_t>(got / size);
    }
    case QZTLIB_STDIO: {
        FILE* f = static_cast<FILE*>(h->stream);
        size_t n = std::fread(buffer, size, count, f);
        // A short count without an error is the end of the file and is passed on as it is; with an
        // error the items already read are not reported.
        return n == count || !std::ferror(f) ? static_cast<int64_t>(n) : -1;
    }
    default: unknownKind("readFile", h->handleKind); return -1;
    }
}

int64_t writeFile(LibFileHandle* h, const void* data, size_t size, size_t count)
{
    if (size == 0 || count == 0)
        return 0;
    if (count > SIZE_MAX / size)
        return -1;
    size_t want = size * count;
    switch (h->handleKind) {
    case QZTLIB_FD:
        // A write that stores nothing would loop for ever: it fails as a full disk would.
        if (plat_write_all(h->fd, data, want, nullptr, ENOSPC) != 0)
            return -1;
        return static_cast<int64_t>(count);
    case QZTLIB_GZIP: {
        size_t put = 0;
        const char* p = static_cast<const char*>(data);
        while (put < want) {
            unsigned chunk = want - put > (1u << 30) ? (1u << 30) : static_cast<unsigned>(want - put);
            int n = gzwrite(static_cast<gzFile>(h->stream), p + put, chunk);
            // gzwrite returns 0 on error, so 0 has to count as a failure; left alone it would also
            // keep this loop running for ever.
            if (n == 0)
                n = -1;
            if (n < 0)
                return -1;
            put += static_cast<size_t>(n);
        }
        return static_cast<int64_t>(put / size);
    }
    case QZTLIB_STDIO: {
        FILE* f = static_cast<FILE*>(h->stream);
        size_t n = std::fwrite(data, size, count, f);
        return n == count || !std::ferror(f) ? static_cast<int64_t>(n) : -1;
    }
    default: unknownKind("writeFile", h->handleKind); return -1;
    }
}

int truncateFile(LibFileHandle* h, int32_t length)
{
    switch (h->handleKind) {
    case QZTLIB_FD: return file_truncate64(h->fd, length);
    case QZTLIB_STDIO:
        // Text still in the stdio buffer has to reach the file before the cut; written later, it
        // could make the file longer again.
        std::fflush(static_cast<FILE*>(h->stream));
        return file_truncate64(fileno(static_cast<FILE*>(h->stream)), length);
    case QZTLIB_GZIP: return -1;
    default: unknownKind("truncateFile", h->handleKind); return -1;
    }
}

int flushFile(LibFileHandle* h)
{
    switch (h->handleKind) {
    // The kinds promise different things: a descriptor is synced to disk, a stdio stream hands its
    // buffer to the system, and for gzip nothing is done, so data may stay in zlib's buffer
    // although the call returns 0.
    case QZTLIB_FD: return plat_fsync(h->fd) == 0 ? 0 : -1;
    case QZTLIB_STDIO: return std::fflush(static_cast<FILE*>(h->stream)) == 0 ? 0 : -1;
    case QZTLIB_GZIP: return 0;
    default: unknownKind("flushFile", h->handleKind); return -1;
    }
}

int64_t tellFile(LibFileHandle* h)
{
    switch (h->handleKind) {
    case QZTLIB_FD: return plat_seek64(h->fd, 0, 1);
    case QZTLIB_STDIO: return file_tell64(static_cast<FILE*>(h->stream));
    case QZTLIB_GZIP: return gztell(static_cast<gzFile>(h->stream));
    default: unknownKind("tellFile", h->handleKind); return 0;
    }
}

int seekFile(LibFileHandle* h, int64_t offset, int origin)
{
    int64_t r = -1;
    switch (h->handleKind) {
    case QZTLIB_FD: r = plat_seek64(h->fd, offset, origin); break;
    case QZTLIB_STDIO: r = file_seek64(static_cast<FILE*>(h->stream), offset, origin); break;
    case QZTLIB_GZIP: r = gzseek(static_cast<gzFile>(h->stream), offset, origin); break;
    default: unknownKind("seekFile", h->handleKind); break;
    }
    // Any failure ends with errno ESPIPE, so callers see one error number for a bad offset and for
    // a stream that cannot seek.
    if (r < 0) {
        errno = ESPIPE;
        return -1;
    }
    return 0;
}

int eofFile(LibFileHandle* h)
{
    switch (h->handleKind) {
    // A descriptor keeps no end-of-file mark, so the answer is a fixed 1. It says nothing about
    // the position; callers have to go by the count that a read returns.
    case QZTLIB_FD: return 1;
    case QZTLIB_STDIO: return std::feof(static_cast<FILE*>(h->stream));
    case QZTLIB_GZIP: return gzeof(static_cast<gzFile>(h->stream));
    default: unknownKind("eofFile", h->handleKind); return 0;
    }
}

int errorFile(LibFileHandle* h)
{
    switch (h->handleKind) {
    case QZTLIB_FD: return 0;
    case QZTLIB_STDIO: return std::ferror(static_cast<FILE*>(h->stream));
    case QZTLIB_GZIP: {
        int code = Z_OK;
        gzerror(static_cast<gzFile>(h->stream), &code);
        // Z_ERRNO marks an error from the file system; zlib's own errors, such as damaged data,
        // give 0 here and show up as a failed read.
        return code == Z_ERRNO ? 1 : 0;
    }
    default: unknownKind("errorFile", h->handleKind); return 0;
    }
}

int getcFile(LibFileHandle* h)
{
    switch (h->handleKind) {
    case QZTLIB_FD: {
        // An unsigned char keeps the byte 0xFF as 255, distinct from the -1 for end or error.
        unsigned char c;
        return plat_read_some(h->fd, &c, 1) == 1 ? c : -1;
    }
    case QZTLIB_STDIO: return std::getc(static_cast<FILE*>(h->stream));
    case QZTLIB_GZIP: return gzgetc(static_cast<gzFile>(h->stream));
    default: return -1;
    }
}

int ungetcFile(int c, LibFileHandle* h)
{
    switch (h->handleKind) {
    case QZTLIB_FD: return -1;
    case QZTLIB_STDIO: return std::ungetc(c, static_cast<FILE*>(h->stream));
    case QZTLIB_GZIP: return gzungetc(c, static_cast<gzFile>(h->stream));
    default: unknownKind("ungetcFile", h->handleKind); return -1;
    }
}

char* getsFile(char* buffer, int size, LibFileHandle* h)
{
    if (size <= 0)
        return nullptr;
    switch (h->handleKind) {
    case QZTLIB_FD: {
        // A descriptor has no line buffer, so a block is read and what follows the newline is
        // given back by seeking. With size 10 and "ab\ncdefgh" read, n is 9, keep is 3 and the
        // seek is by -6. This needs a seekable descriptor.
        int64_t n = plat_read_some(h->fd, buffer, static_cast<size_t>(size - 1));
        if (n < 0)
            n = 0;
        int64_t keep = n;
        if (void* nl = std::memchr(buffer, '\n', static_cast<size_t>(n)))
            keep = static_cast<char*>(nl) - buffer + 1;
        // At the end of the file or after an error this gives an empty string and not NULL, unlike
        // the two stream kinds.
        buffer[keep] = '\0';
        if (keep < n)
            plat_seek64(h->fd, keep - n, 1);
        return buffer;
    }
    case QZTLIB_STDIO: return std::fgets(buffer, size, static_cast<FILE*>(h->stream));
    case QZTLIB_GZIP: return gzgets(static_cast<gzFile>(h->stream), buffer, size);
    default: unknownKind("getsFile", h->handleKind); return nullptr;
    }
}

int fstatFile(LibFileHandle* h, QztlibStat* st)
{
    int fd = -1;
    switch (h->handleKind) {
    case QZTLIB_FD: fd = h->fd; break;
    case QZTLIB_STDIO: fd = fileno(static_cast<FILE*>(h->stream)); break;
    case QZTLIB_GZIP: return -1;
    default: unknownKind("fstatFile", h->handleKind); return -1;
    }
    PlatFileInfo sb;
    if (plat_fstat(fd, &sb) != 0)
        return -1;
    st->size = sb.size;
    st->mtime = sb.mtime;
    st->mode = sb.mode;
    st->isDirectory = sb.is_dir;
    return 0;
}

int closePlain(LibFileHandle* h)
{
    if (!h->ownsHandle) {
        // The kept standard-stream handles stay for the process.
        if (h->handleKind == QZTLIB_STDIO && h->stream)
            std::fflush(static_cast<FILE*>(h->stream));
        return 0;
    }
    int result = qztlibCloseHandle(h);
    nopool_free(h->name);
    nopool_free(h);
    return result;
}

// The entries are matched by position, so their order has to follow the members of LibFileOps.
constexpr LibFileOps kPlainOps = {readFile, writeFile, truncateFile, flushFile, tellFile,
                                  seekFile, eofFile,   errorFile,    getcFile,  ungetcFile,
                                  getsFile, fstatFile, closePlain};

LibFileHandle* newHandle()
{
    auto* h = static_cast<LibFileHandle*>(nopool_malloc(sizeof(LibFileHandle)));
    // Zeroed memory gives a null lib and name, which fillHandle looks at when it allocates and
    // frees. fd is then set to -1 because 0 is a real descriptor.
    std::memset(h, 0, sizeof *h);
    h->fd = -1;
    h->ownsHandle = true;
    return h;
}

void fillHandle(LibFileHandle* h, const char* name, int flags, int kind, int fd, void* stream)
{
    // A handle that is used again may have lost its lib in qztlibCloseHandle, so one is made when
    // absent. The old descriptor or stream is overwritten without being closed, so it must be
    // closed beforehand.
    if (!h->lib) {
        h->lib = static_cast<qztlibinfo*>(nopool_malloc(sizeof(qztlibinfo)));
        h->lib->path = nullptr;
    }
    h->lib->type = 0;
    nopool_free(h->name);
    h->name = nopool_strdup(name ? name : "");
    h->fileKind = qztlibFileKind(name);
    h->openFlags = flags;
    h->handleKind = kind;
    h->fd = kind == QZTLIB_FD ? fd : -1;
    h->stream = kind == QZTLIB_FD ? nullptr : stream;
    h->ops = kPlainOps;
}

}  // namespace

// --- names and reports -------------------------------------------------------------------

int qztlibFileKind(const char* name)
{
    // The position in this table is the number returned, so the order must not change; 9, one past
    // the end, means no match.
    static const char* const kKeys[] = {".asm", ".asm64", ".dat",  ".dbs", ".dt2",
                                        ".rw",  ".vst",   "_deps", "_info"};
    if (!name || !*name)
        return 9;
    const char* base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    // The last dot wins, then the last underscore: "/w/u/x.dat" gives ".dat" and 2, "_info" gives
    // itself and 8, "my_deps" gives "_deps" and 7. A name with neither cannot match, as each key
    // starts with one of them.
    const char* key = std::strrchr(base, '.');
    if (!key)
        key = std::strrchr(base, '_');
    if (!key)
        key = *base ? base + 1 : base;
    for (int i = 0; i < 9; ++i)
        if (std::strcmp(key, kKeys[i]) == 0)
            return i;
    return 9;
}

const char* qztlibModeWord(int flags)
{
    if ((flags & QZTLIB_READ) && (flags & QZTLIB_WRITE))
        return "read/write";
    if (flags & QZTLIB_READ)
        return "read";
    if (flags & QZTLIB_WRITE)
        return "write";
    if (flags & QZTLIB_APPEND)
        return "append";
    return "";
}

void qztlib_report(const char* format, ...)
{
    int previous = 0;
    msgSetCounterMask(0, &previous);
    va_list args;
    va_start(args, format);
    msgTranscriptVPrintf(format, args);
    va_end(args);
    msgRestoreCounterMask(previous);
}

// --- opening and closing ---------------------------------------------------------------

LibFileHandle* qztlibVOpenPlainHandle(LibFileHandle* h, const char* path, int flags, int kind, int extraCount,
                                      va_list extra)
{
    // A null path or an unknown kind returns h untouched, so a non-null result does not prove that
    // a file was opened when h was passed in. A failed open returns NULL and leaves h to the
    // caller.
    if (!path)
        return h;
    if (kind < QZTLIB_FD || kind > QZTLIB_GZIP) {
        qztlib_report("%s(): INTERNAL ERROR: handle type %d not recognized\n", "qztlibVOpenFileHandle", kind);
        return h;
    }
    int usedFlags = flags;
    flat_limit_open_files();
    OsHandle os = openOs(path, &usedFlags, kind, extraCount, extra);
    if (!os.ok) {
        // Kept because the reports may change errno, and the caller should see the reason for the
        // failed open.
        int error = errno;
        if (kind == QZTLIB_GZIP && error == EACCES)
            msgReport20(noOrigin(), MSG_F_WARNING, "access for reading (Permission denied)", path);
        if (!(usedFlags & QZTLIB_QUIET))
            msgReport7(noOrigin(), MSG_F_ERROR | MSG_F_ERRNO, kind == QZTLIB_GZIP ? "compressed" : "", path,
                       qztlibModeWord(usedFlags));
        errno = error;
        return nullptr;
    }
    ++g_openFiles;
    if (!h)
        h = newHandle();
    fillHandle(h, path, usedFlags, kind, os.fd, os.stream);
    return h;
}

LibFileHandle* qztlibOpenPlainHandle(LibFileHandle* h, const char* path, int flags, int kind, int extraCount,
                                     ...)
{
    va_list extra;
    va_start(extra, extraCount);
    LibFileHandle* r = qztlibVOpenPlainHandle(h, path, flags, kind, extraCount, extra);
    va_end(extra);
    return r;
}

LibFileHandle* qztlibFdOpenPlainFile(LibFileHandle* h, const char* name, int flags, int kind, int make,
                                     int fd, void* stream)
{
    // Takes over a descriptor or stream that is already open: a new handle owns it from here on
    // and qztlibFClose closes it. Without make, or with nothing valid to wrap, h comes back
    // unchanged.
    if (!make || (kind == QZTLIB_FD ? fd < 0 : stream == nullptr))
        return h;
    if (kind < QZTLIB_FD || kind > QZTLIB_GZIP) {
        qztlib_report("%s(): INTERNAL ERROR: handle type %d not recognized\n", "qztlibFdOpenPlainFile", kind);
        return h;
    }
    if (!h)
        h = newHandle();
    fillHandle(h, name, flags, kind, fd, stream);
    return h;
}

LibFileHandle* qztlibStdStream(FILE* stream)
{
    int index = stream == stdin ? 0 : stream == stdout ? 1 : stream == stderr ? 2 : -1;
    if (index < 0)
        return nullptr;
    if (!g_std[index]) {
        static const char* const kNames[] = {"stdin", "stdout", "stderr"};
        LibFileHandle* h = newHandle();
        fillHandle(h, kNames[index], 0, QZTLIB_STDIO, -1, stream);
        // Makes closePlain flush and keep the handle, so a caller may close it like any other
        // without ending the process's stream.
        h->ownsHandle = false;
        g_std[index] = h;
    }
    return g_std[index];
}

int qztlibIsStdioHandle(const LibFileHandle* h, FILE* stream)
{
    return h && h->lib && h->lib->type == 0 && h->handleKind == QZTLIB_STDIO && h->stream == stream;
}

int close_os_handle(int kind, int fd, void* stream)
{
    int result = 0;
    switch (kind) {
    case QZTLIB_FD:
        if (fd < 0)
            return 0;
        result = plat_close(fd);
        break;
    case QZTLIB_STDIO: {
        FILE* f = static_cast<FILE*>(stream);
        // The standard streams stay open for the process, so they return before the close and
        // before the count is lowered.
        if (!f || f == stdin || f == stdout || f == stderr)
            return 0;
        result = std::fclose(f);
        break;
    }
    case QZTLIB_GZIP:
        if (!stream)
            return 0;
        gzflush(static_cast<gzFile>(stream), Z_FINISH);
        result = gzclose(static_cast<gzFile>(stream));
        break;
    default: return 1;
    }
    // Lowered even when the close failed, since the descriptor or stream is not used again.
    --g_openFiles;
    return result;
}

int qztlibCloseHandle(LibFileHandle* h)
{
    // A handle without lib has been closed already, so a second call does nothing. The shell with
    // its name stays and can be filled again by qztlibVOpenPlainHandle.
    if (!h || !h->lib)
        return 0;
    int result = close_os_handle(h->handleKind, h->fd, h->stream);
    h->fd = -1;
    h->stream = nullptr;
    if (h->lib->type == 0) {
        // For a plain file lib belongs to the handle. For type 2 it is part of a flat database
        // record, so the handle just lets go of it.
        nopool_free(h->lib->path);
        nopool_free(h->lib);
    } else if (h->lib->type != 2) {
        qztlib_report("%s(): INTERNAL ERROR: library type %d not recognized\n", "free_qztlibinfo",
                      h->lib->type);
    }
    h->lib = nullptr;
    return result;
}

int qztlibOpenFileCount() { return g_openFiles; }

void qztlibOpenFileCountAdd(int delta) { g_openFiles += delta; }

// --- wrappers ----------------------------------------------------------------------------

int64_t qztlibRead(LibFileHandle* h, void* buffer, size_t size, size_t count)
{
    if (size == 0 || count == 0)
        return 0;
    if (!h || !buffer) {
        qztlib_report("%s(): INTERNAL ERROR: Unexpected null object encountered\n", "qztlibRead");
        return -1;
    }
    if (!h->ops.read)
        return -1;
    errno = 0;
    return h->ops.read(h, buffer, size, count);
}

int64_t qztlibWrite(LibFileHandle* h, const void* data, size_t size, size_t count)
{
    if (size == 0 || count == 0)
        return 0;
    if (!h || !data) {
        qztlib_report("%s(): INTERNAL ERROR: Unexpected null object encountered\n", "qztlibWrite");
        return -1;
    }
    if (!h->ops.write)
        return -1;
    errno = 0;
    return h->ops.write(h, data, size, count);
}

// The macro returns from the function it is used in and needs a parameter named h there. A null
// handle or an empty slot gives the fail value without touching errno.
#define QZTLIB_WRAP(slot, fail, ...)     \
    do {                                 \
        if (!h || !h->ops.slot)          \
            return fail;                 \
        errno = 0;                       \
        return h->ops.slot(__VA_ARGS__); \
    } while (0)

int qztlibFTruncate(LibFileHandle* h, int32_t length) { QZTLIB_WRAP(truncate, -1, h, length); }
int qztlibFFlush(LibFileHandle* h) { QZTLIB_WRAP(flush, -1, h); }
int64_t qztlibFTell(LibFileHandle* h) { QZTLIB_WRAP(tell, -1, h); }
int qztlibFSeek(LibFileHandle* h, int64_t offset, int origin) { QZTLIB_WRAP(seek, -1, h, offset, origin); }
int qztlibFEof(LibFileHandle* h) { QZTLIB_WRAP(eof, -1, h); }
int qztlibFGetc(LibFileHandle* h) { QZTLIB_WRAP(getc, -1, h); }
int qztlibFUngetc(int c, LibFileHandle* h) { QZTLIB_WRAP(ungetc, -1, c, h); }
char* qztlibFGets(char* buffer, int size, LibFileHandle* h) { QZTLIB_WRAP(gets, nullptr, buffer, size, h); }
int qztlibFStat(LibFileHandle* h, QztlibStat* st) { QZTLIB_WRAP(fstat, -1, h, st); }

#undef QZTLIB_WRAP

int qztlibFError(LibFileHandle* h)
{
    // errno is left alone here, so that the reason for an earlier failure can still be read.
    if (!h || !h->ops.error)
        return 0;
    return h->ops.error(h);
}

int qztlibRewind(LibFileHandle* h) { return qztlibFSeek(h, 0, SEEK_SET); }

int qztlibFSeekBack(LibFileHandle* h, int64_t count) { return qztlibFSeek(h, -count, SEEK_CUR); }

int qztlibFClose(LibFileHandle* h)
{
    if (!h || !h->lib || !h->ops.close)
        return -1;
    errno = 0;
    return h->ops.close(h);
}

int64_t qztlibVFPrintf(LibFileHandle* h, const char* format, va_list args)
{
    va_list copy;
    // The first vsnprintf measures the text and uses up its list, so it works on a copy and args
    // stays fresh for the second.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return 0;
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    if (!h) {
        qztlib_report("%s(): INTERNAL ERROR: Unexpected null object encountered\n", "qztlibWrite");
        return -1;
    }
    // The text goes out as one item of n bytes, so a plain handle returns 1 on success and not the
    // number of characters. The closing zero is not written.
    return qztlibWrite(h, text.data(), static_cast<size_t>(n), 1);
}

int64_t qztlibFPrintf(LibFileHandle* h, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int64_t r = qztlibVFPrintf(h, format, args);
    va_end(args);
    return r;
}

int qztlibVScanf(LibFileHandle* h, const char* format, va_list args)
{
    if (h && h->lib && h->lib->type == 2)
        return flat_vscanf(h, format, args);
    if (!h || !h->lib || h->lib->type != 0)
        return -1;
    // Of the plain kinds stdio alone can scan; descriptors and gzip streams give -1 quietly, and
    // an unknown kind is reported as well.
    if (h->handleKind == QZTLIB_STDIO)
        return std::vfscanf(static_cast<FILE*>(h->stream), format, args);
    if (h->handleKind != QZTLIB_FD && h->handleKind != QZTLIB_GZIP)
        qztlib_report("%s(): INTERNAL ERROR: handle type %d not recognized\n", "qztlibVScanf", h->handleKind);
    return -1;
}

int qztlibFScanf(LibFileHandle* h, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int r = qztlibVScanf(h, format, args);
    va_end(args);
    return r;
}

int qztlibReadLine(LibFileHandle* h, dstr* line)
{
    int c = qztlibFGetc(h);
    // 0 means that nothing was left to read; a blank line gives 1 with nothing added. For
    // "ab\r\ncd" the calls add "ab", then "cd", then return 0. The text is appended, so what line
    // held before stays in front.
    if (c < 0)
        return 0;
    for (; c >= 0 && c != '\n'; c = qztlibFGetc(h))
        if (c != '\r')
            dstrAppendChar(line, static_cast<char>(c));
    return 1;
}

int qztlibFIsDirectory(LibFileHandle* h)
{
    QztlibStat st{};
    return qztlibFStat(h, &st) == 0 && st.isDirectory ? 1 : 0;
}

int qztlibCopyStream(LibFileHandle* destination, const char* destinationPath, LibFileHandle* source,
                     const char* sourcePath, char** message, const char* kindWord)
{
    auto keep = [message](int number, const char* path, const char* kind) {
        if (message && !*message) {
            const char* text = msgFormatText(number, 0, kind ? kind : "", path ? path : "");
            *message = nopool_strdup(text ? text : "");
        }
    };
    char buffer[8192];
    for (;;) {
        int64_t n = qztlibRead(source, buffer, 1, sizeof buffer);
        // A failed read is a failure even where the eof slot always says "end" (descriptors).
        if (n < 0 || (n < static_cast<int64_t>(sizeof buffer) && !qztlibFEof(source))) {
            keep(8, sourcePath, kindWord);
            return 8;
        }
        if (n > 0 && qztlibWrite(destination, buffer, 1, static_cast<size_t>(n)) != n) {
            keep(9, destinationPath, kindWord);
            return 9;
        }
        // A short block ends the copy: 20000 bytes go as 8192, 8192 and 3616. A source of exactly
        // 16384 bytes takes a third read that returns 0.
        if (n < static_cast<int64_t>(sizeof buffer))
            return 0;
    }
}

int scan_int(const char** cursor, long* value)
{
    if (!cursor || !*cursor)
        return 0;
    char* end = nullptr;
    errno = 0;
    // strtol skips leading blanks and reports overflow in errno, hence the reset before it. From
    // "12 7" the first call gives 12 and leaves the cursor at " 7"; on failure cursor and value
    // stay as they were.
    long v = std::strtol(*cursor, &end, 10);
    if (end == *cursor || errno != 0)
        return 0;
    *cursor = end;
    *value = v;
    return 1;
}

void qztlibFileResetForTests()
{
    // The streams are not closed, just the handles made for them, so pointers from qztlibStdStream
    // are invalid afterwards.
    for (LibFileHandle*& h : g_std) {
        if (h) {
            nopool_free(h->lib);
            nopool_free(h->name);
            nopool_free(h);
            h = nullptr;
        }
    }
    g_openFiles = 0;
}
