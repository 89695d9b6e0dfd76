// The database file layer of flat libraries.
#include "libstore/nolock_vfs.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// The method table of the files opened through one base table: a copy with the lock
// methods replaced and the header exchange around reads and writes. The base layer may
// give different kinds of file different tables (on Linux a journal is not locked the
// way a database is), so there is one copy per base table.
struct Shim {
    sqlite3_io_methods methods;  // first: a file's pMethods points here
    const sqlite3_io_methods* base;
};

struct NolockState {
    bool registered = false;
    sqlite3_vfs* base = nullptr;
    sqlite3_vfs vfs{};
    std::vector<char> name;
    std::vector<std::unique_ptr<Shim>> shims;
};

NolockState& st()
{
    static NolockState s;
    return s;
}

const sqlite3_io_methods* baseOf(sqlite3_file* file)
{
    return reinterpret_cast<const Shim*>(file->pMethods)->base;
}

int nolockRead(sqlite3_file* file, void* buf, int n, sqlite3_int64 offset)
{
    int rc = baseOf(file)->xRead(file, buf, n, offset);
    // A short read zero-fills the rest, which holds no header bytes worth exchanging.
    if (rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ)
        nolockExchangeHeader(buf, n, offset);
    return rc;
}

int nolockWrite(sqlite3_file* file, const void* buf, int n, sqlite3_int64 offset)
{
    if (offset >= NOLOCK_HEADER_SIZE || n <= 0)
        return baseOf(file)->xWrite(file, buf, n, offset);
    std::vector<char> copy(static_cast<const char*>(buf), static_cast<const char*>(buf) + n);
    nolockExchangeHeader(copy.data(), n, offset);
    return baseOf(file)->xWrite(file, copy.data(), n, offset);
}

}  // namespace

void nolockExchangeHeader(void* buf, int n, sqlite3_int64 offset)
{
    if (offset >= NOLOCK_HEADER_SIZE || n <= 0 || offset < 0)
        return;
    auto* bytes = static_cast<unsigned char*>(buf);
    // Byte by byte: a partial read of the header exchanges the same bytes as a whole one,
    // and only the complete store header turns into the complete SQLite header.
    for (sqlite3_int64 pos = offset; pos < NOLOCK_HEADER_SIZE && pos - offset < n; ++pos) {
        unsigned char& b = bytes[pos - offset];
        auto s = static_cast<unsigned char>(NOLOCK_SQLITE_HEADER[pos]);
        auto t = static_cast<unsigned char>(NOLOCK_FILE_HEADER[pos]);
        if (b == s)
            b = t;
        else if (b == t)
            b = s;
    }
}

int nolockLock(sqlite3_file*, int) { return SQLITE_OK; }

int nolockUnlock(sqlite3_file*, int) { return SQLITE_OK; }

int nolockCheckReservedLock(sqlite3_file*, int*) { return SQLITE_OK; }

int nolockOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    NolockState& s = st();
    int rc = s.base->xOpen(s.base, name, file, flags, outFlags);
    if (file->pMethods) {
        Shim* shim = nullptr;
        for (auto& known : s.shims)
            if (known->base == file->pMethods)
                shim = known.get();
        if (!shim) {
            auto made = std::make_unique<Shim>();
            made->base = file->pMethods;
            made->methods = *file->pMethods;
            made->methods.xLock = nolockLock;
            made->methods.xUnlock = nolockUnlock;
            made->methods.xCheckReservedLock = nolockCheckReservedLock;
            made->methods.xRead = nolockRead;
            made->methods.xWrite = nolockWrite;
            // Version 3 adds memory-mapped reads, which would bypass the header exchange.
            if (made->methods.iVersion > 2)
                made->methods.iVersion = 2;
            shim = made.get();
            s.shims.push_back(std::move(made));
        }
        file->pMethods = &shim->methods;
    }
    return rc;
}

int nolockRegister(const char* name, const char* base, int makeDefault)
{
    NolockState& s = st();
    if (s.registered)
        return SQLITE_MISUSE;
    sqlite3_vfs* found = sqlite3_vfs_find(base);
    if (!found)
        return SQLITE_ERROR;
    s.base = found;
    s.vfs = *found;
    s.name.assign(name, name + std::strlen(name) + 1);
    s.vfs.zName = s.name.data();
    s.vfs.xOpen = nolockOpen;
    s.vfs.pNext = nullptr;
    s.shims.clear();
    int rc = sqlite3_vfs_register(&s.vfs, makeDefault);
    if (rc != SQLITE_OK)
        return rc;
    s.registered = true;
    return SQLITE_OK;
}

int nolockUnregister()
{
    NolockState& s = st();
    if (!s.registered)
        return SQLITE_MISUSE;
    sqlite3_vfs_unregister(&s.vfs);
    s = NolockState{};
    return SQLITE_OK;
}

int nolockIsRegistered() { return st().registered ? 1 : 0; }

const sqlite3_io_methods* nolockMethods()
{
    return st().shims.empty() ? nullptr : &st().shims.front()->methods;
}

const sqlite3_io_methods* nolockBaseMethods()
{
    return st().shims.empty() ? nullptr : st().shims.front()->base;
}
