// Compiler session directories and their env files.
#include "libstore/libinfo_session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "base/dir_ops.h"
#include "base/dstr.h"
#include "base/file_status.h"
#include "base/pool.h"
#include "base/rbtree.h"
#include "libstore/lib_access.h"
#include "libstore/lib_file.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_registry.h"
#include "platform/file_ops.h"

namespace {

// Open modes of the env file: read / write, both quiet.
constexpr int kReadQuiet = QZTLIB_READ | QZTLIB_QUIET;    // 0x101
constexpr int kWriteQuiet = QZTLIB_WRITE | QZTLIB_QUIET;  // 0x102

void* treeAlloc(size_t size) { return common_malloc(size); }
void treeFree(void* block) { common_free(block); }

RBtree*& envTree()
{
    static RBtree* tree = nullptr;
    return tree;
}

// A library may be cleaned and written when it was made in memory or its _info is
// writable, and nobody locked it.
bool mayChange(const LibInfo* lib)
{
    const bool fromFile = lib->state & LIBINFO_STATE_READ;
    const bool writable = lib->state & LIBINFO_STATE_WRITABLE;
    return (!fromFile || writable) && !libinfoLibraryProperty(lib, LIB_LOCKED);
}

int libraryType(const LibInfo* lib)
{
    int type = libinfoLibraryType(lib);
    return type == QZTLIB_TYPE_FLAT || type == QZTLIB_TYPE_ARCHIVE ? type : QZTLIB_TYPE_DIRECTORY;
}

// The first own session number of a unit, -1 for none.
int64_t unitSession(const LibUnit* unit)
{
    int64_t value = -1;
    if (!libinfoUnitGetIntProperty(unit, LIB_COMPILER_SESSION_CREATION_NUMBER, &value))
        return -1;
    return value;
}

// The session numbers of the "__session_<hex>" directories of a directory library.
int collectSessionDir(const char*, const char* name, int isDirectory, void* user)
{
    constexpr size_t prefix = sizeof "__session_" - 1;
    if (!isDirectory || std::strncmp(name, "__session_", prefix) != 0)
        return 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(name + prefix, &end, 16);
    char written[32];
    // Only the names this code writes ("%x"): no sign, case or leading zero variants.
    if (n <= 0x7fffffffULL &&
        std::snprintf(written, sizeof written, "__session_%x", static_cast<unsigned>(n)) > 0 &&
        std::strcmp(written, name) == 0)
        static_cast<std::set<int64_t>*>(user)->insert(static_cast<int64_t>(n));
    return 0;
}

// A flat library cannot be listed here, so its numbers are tried one by one; a corrupt
// number far beyond any real session count must not turn that into an endless walk.
constexpr int kFlatCleanupLimit = 65536;

void cleanUnused(LibInfo* lib, int session, const std::set<int64_t>& used)
{
    const int type = libraryType(lib);
    if (type == QZTLIB_TYPE_ARCHIVE)
        return;
    dstr path;
    dstrInit(&path);
    if (type == QZTLIB_TYPE_FLAT) {
        const int from = session > kFlatCleanupLimit ? session - kFlatCleanupLimit : 0;
        for (int n = from; n < session; ++n) {
            if (used.count(n))
                continue;
            libinfoSessionEnvPath(lib, n, &path);
            qztlibDeleteFilePath2(dstrValue(&path), QZTLIB_QUIET, QZTLIB_TYPE_FLAT, nullptr);
        }
    } else {
        // The directories present decide; the walk is bounded by what the library holds.
        std::set<int64_t> present;
        const char* dir = libinfoLibraryDirectory(lib);
        if (dir)
            dir_for_each(dir, collectSessionDir, &present);
        for (int64_t n : present) {
            if (n >= session || used.count(n))
                continue;
            libinfoSessionDirectory(lib, static_cast<int>(n), &path);
            dir_delete_tree(dstrValue(&path), 1, 0, nullptr);
        }
    }
    dstrFree(&path);
}

// Reads exactly length bytes into text; false on a short file. The length comes from the
// file, so nothing is reserved beyond the bytes the file still holds.
bool readCounted(LibFileHandle* h, uint32_t length, std::string& text)
{
    text.clear();
    QztlibStat st{};
    const int64_t at = qztlibFTell(h);
    if (at >= 0 && qztlibFStat(h, &st) == 0 && !st.isDirectory && static_cast<int64_t>(length) > st.size - at)
        return false;
    char chunk[4096];
    uint32_t left = length;
    while (left > 0) {
        const size_t want = left < sizeof chunk ? left : sizeof chunk;
        const int64_t got = qztlibRead(h, chunk, 1, want);
        if (got <= 0)
            return false;
        text.append(chunk, static_cast<size_t>(got));
        left -= static_cast<uint32_t>(got);
    }
    return true;
}

}  // namespace

const char* libinfoSessionDirectory(const LibInfo* lib, int session, dstr* out)
{
    const char* dir = libinfoLibraryDirectory(lib);
    return dstrPrintf(out, "%s/__session_%x", dir ? dir : "", static_cast<unsigned>(session));
}

const char* libinfoSessionEnvPath(const LibInfo* lib, int session, dstr* out)
{
    const char* dir = libinfoLibraryDirectory(lib);
    return dstrPrintf(out, "%s/__session_%x/env", dir ? dir : "", static_cast<unsigned>(session));
}

int libinfoSessionScan(LibInfo* lib)
{
    if (!lib)
        return -1;
    if (lib->session != -2)
        return lib->session;
    std::set<int64_t> used;
    int64_t largest = -1;
    for (const LibUnit* u = lib->firstPrimary; u; u = u->next) {
        const int64_t n = unitSession(u);
        if (n == -1)
            continue;
        used.insert(n);
        if (n > largest)
            largest = n;
    }
    // Numbers beyond an int cannot name a directory this code makes; keep the largest
    // usable one rather than wrap.
    if (largest > 0x7ffffffe)
        largest = 0x7ffffffe;
    lib->session = static_cast<int32_t>(largest);
    if (lib->firstPrimary && mayChange(lib))
        cleanUnused(lib, lib->session, used);
    return lib->session;
}

void libinfoBeginSession(LibInfo* lib)
{
    if (!lib || (lib->state & LIBINFO_STATE_SESSION))
        return;
    // An unknown number is computed first, so that a session begun without a scan
    // still follows the library's highest one.
    if (lib->session == -2)
        libinfoSessionScan(lib);
    lib->session += 1;
    lib->state |= LIBINFO_STATE_SESSION;
}

int libinfoEnvCompare(const void* key, const void* entry)
{
    const char* a = static_cast<const char*>(key);
    const char* b = static_cast<const LibEnvEntry*>(entry)->name;
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    const int c = std::strcmp(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void libinfoEnvFreeEntry(void* entry, void*)
{
    auto* e = static_cast<LibEnvEntry*>(entry);
    if (!e)
        return;
    common_free(e->name);
    common_free(e->value);
    common_free(e);
}

int libinfoEnvWriteEntry(void* entry, void* handle)
{
    const auto* e = static_cast<const LibEnvEntry*>(entry);
    auto* h = static_cast<LibFileHandle*>(handle);
    const char* name = e->name ? e->name : "";
    qztlibFPrintf(h, "%x %s\n", static_cast<unsigned>(std::strlen(name)), name);
    if (e->value)
        qztlibFPrintf(h, "%x %s\n", static_cast<unsigned>(std::strlen(e->value)), e->value);
    else
        qztlibFPrintf(h, "0\n");
    return 0;
}

void libinfoSessionSetEnv(const char* name, const char* value)
{
    if (!name)
        return;
    std::string key = name;
    if (!key.empty() && key[0] == '$') {
        key.erase(0, 1);
        // "(name)" or "{name}": the brackets go when they match.
        if (key.size() > 2 &&
            ((key.front() == '(' && key.back() == ')') || (key.front() == '{' && key.back() == '}')))
            key = key.substr(1, key.size() - 2);
    }
    RBtree*& tree = envTree();
    if (!tree)
        tree = RBcreate(libinfoEnvCompare, treeAlloc, treeFree);
    if (RBfind(tree, key.c_str()))
        return;
    auto* e = static_cast<LibEnvEntry*>(common_malloc(sizeof(LibEnvEntry)));
    if (!e)
        return;
    e->name = common_strdup(key.c_str());
    e->value = value ? common_strdup(value) : nullptr;
    RBinsert(tree, e->name, e);
}

void libinfoSessionClearEnv()
{
    RBtree*& tree = envTree();
    if (tree)
        RBdestroy_with(tree, libinfoEnvFreeEntry, nullptr);
    tree = nullptr;
}

int libinfoSessionEnvCount() { return envTree() ? RBcount(envTree()) : 0; }

int libinfoSessionWriteEnv(LibInfo* lib)
{
    if (!lib || !lib->directory || !mayChange(lib) || RBis_empty(envTree()))
        return -1;
    const int session = libinfoSessionScan(lib);
    if (session < 0)
        return -1;
    const int type = libraryType(lib);
    dstr path;
    dstrInit(&path);
    if (type == QZTLIB_TYPE_DIRECTORY) {
        libinfoSessionDirectory(lib, session, &path);
        // Quiet where the library directory exists (the usual case): a session that
        // cannot get its directory simply goes without its env file.
        if (plat_mkdir(dstrValue(&path)) != 0 && errno == ENOENT)
            mkdir_parents(dstrValue(&path));
        if (!path_is_dir(dstrValue(&path))) {
            dstrFree(&path);
            return -1;
        }
    }
    libinfoSessionEnvPath(lib, session, &path);
    LibFileHandle* h = qztlibFOpenFilePath2(dstrValue(&path), kWriteQuiet, type);
    dstrFree(&path);
    if (!h)
        return -1;
    qztlibFPrintf(h, "%x\n%x\n", 0u, 0u);
    RBiterate2(envTree(), libinfoEnvWriteEntry, h);
    const bool failed = qztlibFError(h) > 0;
    return qztlibFClose(h) == 0 && !failed ? 0 : -1;
}

bool libinfoReadHex(LibFileHandle* handle, unsigned* out)
{
    unsigned value = 0;
    int digits = 0;
    for (int i = 0; i < 8; ++i) {
        const int c = qztlibFGetc(handle);
        if (c < 0 || c == 0)
            break;
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0) {
            qztlibFUngetc(c, handle);
            break;
        }
        value = value * 16 + static_cast<unsigned>(d);
        ++digits;
    }
    if (out)
        *out = value;
    return digits > 0;
}

int libinfoSessionReadEnv(const LibUnit* unit, LibSessionEnvFn fn, void* data)
{
    const int64_t session = unit ? unitSession(unit) : -1;
    if (session < 0 || session > 0x7fffffff || !unit->library)
        return 0;
    const LibInfo* lib = unit->library;
    dstr path;
    dstrInit(&path);
    libinfoSessionEnvPath(lib, static_cast<int>(session), &path);
    LibFileHandle* h = qztlibFOpenFilePath2(dstrValue(&path), kReadQuiet, libraryType(lib));
    dstrFree(&path);
    if (!h)
        return 0;
    int calls = 0;
    unsigned header = 0;
    for (int i = 0; i < 2; ++i) {
        libinfoReadHex(h, &header);
        qztlibFGetc(h);
    }
    std::string name;
    std::string value;
    unsigned length = 0;
    while (!qztlibFEof(h) && libinfoReadHex(h, &length)) {
        qztlibFGetc(h);  // the blank
        if (!readCounted(h, length, name))
            break;
        qztlibFGetc(h);  // the line feed
        if (!libinfoReadHex(h, &length))
            break;
        const int next = qztlibFGetc(h);
        if (length == 0 && next == '\n') {
            value.clear();
        } else {
            // next was the blank before the value
            if (next < 0 || !readCounted(h, length, value))
                break;
            qztlibFGetc(h);  // the line feed
        }
        if (!name.empty()) {
            if (fn)
                fn(name.c_str(), value.c_str(), data);
            ++calls;
        }
    }
    qztlibFClose(h);
    return calls;
}
