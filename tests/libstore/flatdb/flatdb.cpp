// Test driver of the flat library databases: one call of the store per run, so that
// tests can put real processes (foreground writers, background jobs) side by side.
//
//   flatdb create DIR [VERSION]
//   flatdb put DIR AUXID FILEID DUNAME NAME SIZE FLAGS
//   flatdb get DIR DUNAME NAME                  prints "auxid fileid size flags"
//   flatdb bg DIR AUXID del DUNAME NAME
//   flatdb bg DIR AUXID put FILEID DUNAME NAME SIZE FLAGS
//   flatdb exec DIR AUXID | flatdb forward DIR AUXID
//   flatdb reserve DIR                          prints the reserved aux id
//   flatdb hold DIR READY RELEASE               writes a row, creates READY, waits for
//                                               RELEASE (at most 60 s), then commits
//   flatdb files DIR PREFIX N [lock]            writes N files DIR/u/PREFIX<i> (content
//                                               derived from the name), closing the
//                                               library every 10 files; with "lock" the
//                                               library's write lock is held throughout
//
// Exit 0 when the call succeeded, 1 when it failed (the store's text on the transcript),
// 2 for a usage error. Every command ends with qztlibShutdown.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/aux_reservation.h"
#include "libstore/flat_db.h"
#include "libstore/flat_library.h"
#include "libstore/flat_lock.h"
#include "libstore/flat_sql.h"
#include "libstore/lib_access.h"
#include "libstore/lib_file.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_file.h"
#include "msg/msg_dispatch.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: flatdb create|put|get|bg|exec|forward|reserve|hold|files DIR ...\n");
    return 2;
}

bool toInt(const char* text, long long* out)
{
    char* end = nullptr;
    errno = 0;
    *out = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

dbinfo* openLibrary(const char* dir, bool write)
{
    qztlibinfo* lib = qztlibOpen(dir, write ? QZTLIB_WRITE : QZTLIB_READ);
    return qztlibFlatRecord(lib);
}

int create(int argc, char** argv)
{
    const char* dir = argv[2];
    ::mkdir(dir, 0777);
    LibInfo* info = libinfoNewLibrary(dir, 0);
    if (!info)
        return 1;
    libinfoSetLibraryType(info, QZTLIB_TYPE_FLAT);
    if (argc > 3)
        libinfoSetFlatVersion(info, argv[3]);
    if (libinfoWriteLibrary(info) != 0)
        return 1;
    libinfoFreeLibrary(info);
    return openLibrary(dir, true) ? 0 : 1;
}

int put(dbinfo* m, char** a)
{
    long long auxid, fileid, size, flags;
    if (!toInt(a[0], &auxid) || !toInt(a[1], &fileid) || !toInt(a[4], &size) || !toInt(a[5], &flags))
        return 2;
    return dbmainfiles_insert_or_replace(m, static_cast<int>(auxid), static_cast<int>(fileid), a[2], a[3],
                                         size, static_cast<int>(flags)) == 0
               ? 0
               : 1;
}

// The content of a test file: its name, repeated to a length that varies with the name
// (some files reach past one page).
std::string contentOf(const std::string& name, long long i)
{
    std::string text;
    const size_t want = static_cast<size_t>(40 + (i * 977) % 12000);
    while (text.size() < want)
        text += name + "\n";
    return text;
}

int files(const char* dir, const char* prefix, long long n, bool callerLock)
{
    if (callerLock && !flat_library_lock(dir))
        return 1;
    int rc = 0;
    for (long long i = 0; i < n && rc == 0; ++i) {
        const std::string name = std::string(prefix) + std::to_string(i);
        const std::string text = contentOf(name, i);
        LibFileHandle* h = qztlibFOpenPath((std::string(dir) + "/u/" + name).c_str(), QZTLIB_WRITE);
        if (!h || qztlibWrite(h, text.data(), 1, text.size()) != static_cast<int64_t>(text.size()))
            rc = 1;
        if (h && qztlibFClose(h) != 0)
            rc = 1;
        // Closing lets other writers in between, so that they take turns.
        if (i % 10 == 9)
            flat_close_all();
    }
    flat_close_all();
    if (callerLock)
        flat_library_unlock(dir);
    return rc;
}

int run(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string cmd = argv[1];
    const char* dir = argv[2];
    if (cmd == "create")
        return create(argc, argv);
    if (cmd == "put") {
        if (argc != 9)
            return usage();
        dbinfo* m = openLibrary(dir, true);
        return m ? put(m, argv + 3) : 1;
    }
    if (cmd == "get") {
        if (argc != 5)
            return usage();
        dbinfo* m = openLibrary(dir, false);
        int auxid = 0, fileid = 0, flags = 0;
        int64_t size = 0, time = 0;
        if (!m || !mainfiles_get(m, argv[3], argv[4], &auxid, &fileid, &size, &time, &flags))
            return 1;
        std::printf("%d %d %lld %d\n", auxid, fileid, static_cast<long long>(size), flags);
        return 0;
    }
    if (cmd == "bg") {
        long long auxid;
        if (argc < 6 || !toInt(argv[3], &auxid))
            return usage();
        aux_reservation_add(dir, static_cast<int>(auxid));
        const std::string what = argv[4];
        if (what == "del" && argc == 7) {
            dbinfo* m = openLibrary(dir, false);
            return m && dbmainfiles_delete_duname_name(m, argv[5], argv[6]) == 0 ? 0 : 1;
        }
        if (what == "put" && argc == 10) {
            dbinfo* m = openLibrary(dir, false);
            if (!m)
                return 1;
            char* a[6] = {argv[3], argv[5], argv[6], argv[7], argv[8], argv[9]};
            return put(m, a);
        }
        return usage();
    }
    if (cmd == "exec" || cmd == "forward") {
        long long auxid;
        if (argc != 4 || !toInt(argv[3], &auxid))
            return usage();
        dbinfo* m = openLibrary(dir, true);
        return m && qztlibDBExecuteSQLStream(&m->lib, static_cast<int>(auxid), cmd == "forward") == 0 ? 0 : 1;
    }
    if (cmd == "reserve") {
        dbinfo* m = openLibrary(dir, true);
        int id = m ? qztlibDBReserveAux(&m->lib, 0) : -1;
        if (id < 0)
            return 1;
        std::printf("%d\n", id);
        return 0;
    }
    if (cmd == "files") {
        long long n;
        if ((argc != 5 && argc != 6) || !toInt(argv[4], &n) ||
            (argc == 6 && std::strcmp(argv[5], "lock") != 0))
            return usage();
        return files(dir, argv[3], n, argc == 6);
    }
    if (cmd == "hold") {
        if (argc != 5)
            return usage();
        dbinfo* m = openLibrary(dir, true);
        if (!m || dbmainfiles_insert_or_replace(m, 1, 999999, "hold", "hold", 0, 0) != 0)
            return 1;
        FILE* ready = std::fopen(argv[3], "w");
        if (!ready)
            return 1;
        std::fclose(ready);
        for (int i = 0; i < 6000 && ::access(argv[4], F_OK) != 0; ++i)
            ::usleep(10000);
        return 0;
    }
    return usage();
}

}  // namespace

int main(int argc, char** argv)
{
    msgInitialize();
    int rc = run(argc, argv);
    qztlibShutdown();
    libinfoShutdown();
    aux_reservation_clear();
    return rc;
}
