// Lock files of the library store: exclusive create, holder line, stale markers.
#include "libstore/lib_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/store_services.h"
#include "base/sys_identity.h"
#include "libstore/lib_access.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/fd_io.h"
#include "platform/file_ops.h"
#include "platform/identity.h"

namespace {

LibLockAccess g_access{};

// Warning level with the system's text for errno appended.
constexpr uint32_t kWarningWithSystemText = 0x20002;
// Names in the holder line are cut to this many bytes.
constexpr size_t kHolderNameMax = 64;
// Longest holder line read back.
constexpr size_t kHolderLineMax = 1024;

MsgOrigin no_origin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, 0);
    return origin;
}

int type_of(const char* path)
{
    return g_access.type_of_path != nullptr ? g_access.type_of_path(path) : qztlibLibTypeOfPath(path);
}

}  // namespace

std::string libdirHolderLine()
{
    std::string user = user_name();
    std::string host = host_name();
    if (user.size() > kHolderNameMax)
        user.resize(kHolderNameMax);
    if (host.size() > kHolderNameMax)
        host.resize(kHolderNameMax);
    return user + "@" + host + ", pid = " + std::to_string(plat_pid()) + "\n";
}

namespace {

// Deletes path quietly through the file-access layer: 0, or -1 with errno set.
int delete_by_type(const char* path, int type)
{
    return qztlibDeleteFilePath2(path, QZTLIB_QUIET, type, nullptr);
}

// Reads the first line of the lock file: true with the line (at most 1023 bytes).
bool read_holder(const char* path, int type, std::string* line)
{
    LibFileHandle* h = qztlibFOpenFilePath2(path, QZTLIB_READ | QZTLIB_QUIET, type);
    if (h == nullptr)
        return false;
    char buffer[kHolderLineMax];
    const bool got = qztlibFGets(buffer, sizeof buffer, h) != nullptr;
    qztlibFClose(h);
    if (got)
        *line = buffer;
    return got;
}

}  // namespace

void libstore_set_lock_access(const LibLockAccess* access)
{
    g_access = access != nullptr ? *access : LibLockAccess{};
}

int libdirWriteLockOwner(LibFileHandle* handle, const char* lock_path, bool* closed)
{
    *closed = false;
    const std::string line = libdirHolderLine();
    if (qztlibWrite(handle, line.data(), 1, line.size()) != static_cast<int64_t>(line.size())) {
        msgReport9(no_origin(), kWarningWithSystemText, "lock", lock_path);
        return 0;
    }
    *closed = true;
    if (qztlibFClose(handle) != 0) {
        msgReport10(no_origin(), kWarningWithSystemText, "lock", lock_path);
        return 0;
    }
    return 1;
}

int libdirCreateLockFile(const char* lock_path, int lib_type)
{
    LibFileHandle* handle = nullptr;
    switch (lib_type) {
    case LIB_TYPE_DIRECTORY:
        do {
            handle = qztlibFOpenFilePath3(
                lock_path, QZTLIB_QUIET, lib_type, 3, QZTLIB_FD,
                plat_open_flags_to_os(PLAT_OPEN_WRITE | PLAT_OPEN_CREATE | PLAT_OPEN_EXCL), 0666);
        } while (handle == nullptr && errno == EAGAIN);
        break;
    case LIB_TYPE_FLAT:
        do {
            handle =
                qztlibFOpenFilePath2(lock_path, QZTLIB_WRITE | QZTLIB_EXCLUSIVE | QZTLIB_QUIET, lib_type);
        } while (handle == nullptr && errno == EAGAIN);
        break;
    case LIB_TYPE_ARCHIVE: msgReport7056(no_origin(), 0, lock_path); return 2;
    default: return 2;
    }
    if (handle == nullptr) {
        if (errno == EEXIST)
            return 0;
        msgReport7(no_origin(), kWarningWithSystemText, "lock", lock_path, "create");
        return 2;
    }
    // Exactly 0666 whatever the umask, so that users sharing the library can all take the
    // lock over; set on the new file rather than by clearing the process-wide umask.
    if (lib_type == LIB_TYPE_DIRECTORY)
        plat_chmod(lock_path, 0666);
    // The handle is closed by a successful write of the holder line; after a failure it
    // is closed here, exactly once, and the new lock file removed again.
    bool closed = false;
    if (libdirWriteLockOwner(handle, lock_path, &closed) == 1)
        return 1;
    if (!closed)
        qztlibFClose(handle);
    delete_by_type(lock_path, lib_type);
    return 2;
}

void libdirReportLockHolder(const char* lock_path)
{
    const int type = type_of(lock_path);
    std::string line;
    if (!read_holder(lock_path, type, &line)) {
        msgReport6(no_origin(), 0, "unknown", lock_path);
        return;
    }
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    // A stale marker: "lock" alone, with or without its line end. A live holder line
    // always carries "@host, pid", so no held lock is ever taken for one.
    if (line == "lock") {
        if (delete_by_type(lock_path, type) != 0 && errno != ENOENT)
            msgReport31(no_origin(), kWarningWithSystemText, lock_path);
        return;
    }
    msgReport6(no_origin(), 0, line.empty() ? "unknown" : line.c_str(), lock_path);
}

int libdirCreateLock(const char* lock_path, const char* /*locked_path*/, int /*kind*/, int report_holder,
                     int plain_file)
{
    if (lock_path == nullptr)
        return 2;
    const int type = plain_file ? LIB_TYPE_DIRECTORY : type_of(lock_path);
    const int result = libdirCreateLockFile(lock_path, type);
    if (result == 0 && report_holder)
        libdirReportLockHolder(lock_path);
    return result;
}

void libdirRemoveLock(const char* lock_path)
{
    if (lock_path == nullptr)
        return;
    if (delete_by_type(lock_path, type_of(lock_path)) != 0 && errno != ENOENT)
        msgReport31(no_origin(), kWarningWithSystemText, lock_path);
}

void libstore_install_base_services()
{
    StoreServices services{};
    services.create_lock = libdirCreateLock;
    services.remove_lock = libdirRemoveLock;
    store_services_install(&services);
}
