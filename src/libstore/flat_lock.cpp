// The write lock of a flat library: an advisory lock on a file beside the main database.
//
// flock gives what exclusive-create lock files cannot here: the system releases the lock
// when its holder dies, so a crashed compiler never leaves a library locked for good, and
// a waiter sleeps in the kernel instead of polling. The lock file also carries the
// holder's line, for the waiting message.
#include "libstore/flat_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "libstore/flat_db.h"
#include "libstore/lib_file.h"
#include "libstore/lib_lock.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/fd_io.h"
#include "platform/file_map.h"
#include "platform/file_ops.h"

namespace {

struct Held {
    int fd = -1;
    int depth = 0;
};

std::unordered_map<std::string, Held>& held()
{
    static std::unordered_map<std::string, Held> table;
    return table;
}

// One name per library however it is spelled.
std::string keyOf(const char* L)
{
    std::string key = L ? L : "";
    std::string real;
    if (plat_realpath(key.c_str(), &real))
        key = std::move(real);
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

std::string holderOf(int fd)
{
    char buf[1024];
    const int64_t n = plat_pread_some(fd, buf, sizeof buf - 1, 0);
    std::string line(buf, n > 0 ? static_cast<size_t>(n) : 0);
    size_t end = line.find('\n');
    if (end != std::string::npos)
        line.resize(end);
    return line.empty() ? "unknown" : line;
}

int openLockFile(const std::string& path)
{
    int fd = plat_open(path.c_str(), PLAT_OPEN_RDWR | PLAT_OPEN_CREATE | PLAT_OPEN_EXCL | PLAT_OPEN_NOFOLLOW,
                       0666);
    if (fd >= 0) {
        // Every user who may write the library must be able to take its lock.
        plat_fchmod(fd, 0666);
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    fd = plat_open(path.c_str(), PLAT_OPEN_RDWR | PLAT_OPEN_NOFOLLOW);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = plat_open(path.c_str(), PLAT_OPEN_READ | PLAT_OPEN_NOFOLLOW);  // flock needs no write
    return fd;
}

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, 0);
    return origin;
}

}  // namespace

int flat_library_lock(const char* L)
{
    const std::string key = keyOf(L);
    auto& table = held();
    auto it = table.find(key);
    if (it != table.end() && it->second.depth > 0) {
        ++it->second.depth;
        return 1;
    }
    const std::string path = key + "/_lib.lck";
    int fd = openLockFile(path);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE)) {
        // As for the databases themselves: the cached ones give their descriptors back.
        flat_close_all();
        fd = openLockFile(path);
    }
    if (fd < 0) {
        qztlib_report("%s(): DATABASE ERROR: cannot open the library lock file %s: %s\n", "flat_library_lock",
                      path.c_str(), std::strerror(errno));
        return 0;
    }
    int rc = plat_flock(fd, true, false);
    if (rc != 0 && errno == EWOULDBLOCK) {
        msgReport6(noOrigin(), 0, holderOf(fd).c_str(), path.c_str());
        do
            rc = plat_flock(fd, true, true);
        while (rc != 0 && errno == EINTR);
    }
    if (rc != 0) {
        int err = errno;
        plat_close(fd);
        qztlib_report("%s(): DATABASE ERROR: cannot lock the library lock file %s: %s\n", "flat_library_lock",
                      path.c_str(), std::strerror(err));
        return 0;
    }
    const std::string line = libdirHolderLine();
    if (plat_ftruncate64(fd, 0) == 0 && plat_pwrite_some(fd, line.data(), line.size(), 0) < 0) {
        // The line only names the holder to waiters; the lock holds without it.
    }
    // Not counted in the open-file budget: one descriptor per library being written.
    table[key] = Held{fd, 1};
    return 1;
}

void flat_library_unlock(const char* L)
{
    auto& table = held();
    auto it = table.find(keyOf(L));
    if (it == table.end() || it->second.depth <= 0)
        return;
    if (--it->second.depth > 0)
        return;
    plat_close(it->second.fd);  // releases the lock
    table.erase(it);
}

int flat_library_lock_depth(const char* L)
{
    auto& table = held();
    auto it = table.find(keyOf(L));
    return it == table.end() ? 0 : it->second.depth;
}
