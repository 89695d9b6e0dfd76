// Flat library databases: records, caches, opening, closing, transactions and the
// open-file budget.
#include "libstore/flat_db.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/aux_reservation.h"
#include "base/dstr.h"
#include "base/env_access.h"
#include "base/file_status.h"
#include "base/install_root.h"
#include "base/nopool.h"
#include "base/transcript.h"
#include "libstore/flat_compact.h"
#include "libstore/flat_lock.h"
#include "libstore/flat_sql.h"
#include "libstore/libdir_units.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_registry.h"
#include "libstore/nolock_vfs.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/fd_io.h"
#include "platform/file_ops.h"
#include "platform/proc_limits.h"

namespace {

// A take of a library's write lock that is given back unless the opening succeeds.
struct LockTake {
    const char* library = nullptr;
    // The pointer itself is kept, not a copy of the text, so L must stay valid until keep() or the
    // destructor has run.
    bool take(const char* L)
    {
        if (!flat_library_lock(L))
            return false;
        library = L;
        return true;
    }
    // The record keeps the take: 1 when there was one.
    uint8_t keep()
    {
        // Clearing library turns the destructor into a no-op. The answer goes into the record's
        // writeLocked, and dbinfo_close or auxdbinfo_close then gives the take back.
        uint8_t had = library ? 1 : 0;
        library = nullptr;
        return had;
    }
    ~LockTake()
    {
        if (library)
            flat_library_unlock(library);
    }
};

// Run at each writable opening, so the tables are created with IF NOT EXISTS. page_size has an
// effect only while the file is still empty, and it is SQLite's own page size, not the "pagesize"
// meta key. With the journal off there is nothing to roll back to, so the code here commits its
// transactions and issues no ROLLBACK. One meta key may have several rows as long as value1
// differs.
const char kMainScript[] =
    "PRAGMA cache_size=4096; PRAGMA page_size=8192; PRAGMA journal_mode=OFF; PRAGMA "
    "synchronous=OFF; PRAGMA count_changes=OFF; CREATE TABLE IF NOT EXISTS meta (key TEXT, "
    "value1 INTEGER, value2 INTEGER, UNIQUE(key, value1)); CREATE TABLE IF NOT EXISTS mainfiles "
    "(auxid INTEGER, fileid INTEGER, duname TEXT, name TEXT, size INTEGER, time INTEGER, flags "
    "INTEGER, UNIQUE(auxid, fileid), UNIQUE(duname, name));";
// Used unless flat_is_page_format holds: a block is found by size and offset, and fileid with seq
// is unique, so a file's blocks have one order.
const char kAuxBlockScript[] =
    "PRAGMA cache_size=8192; PRAGMA page_size=8192; PRAGMA journal_mode=OFF; PRAGMA "
    "synchronous=OFF; PRAGMA count_changes=OFF; PRAGMA foreign_keys=ON; CREATE TABLE IF NOT "
    "EXISTS auxfile (fileid INTEGER PRIMARY KEY, exemptname TEXT); CREATE TABLE IF NOT EXISTS "
    "auxblock (fileid INTEGER, seq INTEGER, size INTEGER, offset INTEGER, UNIQUE(fileid, seq));";
// Used for version 0.1: a piece is identified by pageid instead of an offset, and there is no tail
// file beside it.
const char kAuxPageScript[] =
    "PRAGMA cache_size=8192; PRAGMA page_size=8192; PRAGMA journal_mode=OFF; PRAGMA "
    "synchronous=OFF; PRAGMA count_changes=OFF; CREATE TABLE IF NOT EXISTS auxfile (fileid "
    "INTEGER PRIMARY KEY, exemptname TEXT); CREATE TABLE IF NOT EXISTS auxpage (pageid INTEGER "
    "PRIMARY KEY, fileid INTEGER, seq INTEGER, size INTEGER, UNIQUE(fileid, seq));";
const char kVfsName[] = "nolockvfs";
const char kBaseVfs[] = "unix";

// State shared by the whole process. A record stands once in owned but may stand under several
// names in cache, so closing, syncing and freeing walk owned; walking cache could free a record
// twice.
struct FlatState {
    std::unordered_map<std::string, dbinfo*> cache;  // owned and alias entries
    std::vector<dbinfo*> owned;
    bool registeredHere = false;
    int percent = -1;  // QZT_FLAT_NOFILE_PERCENT, -1 until read
    // A positive value replaces the system limit; zero or less means the system limit counts.
    int injectedLimit = 0;
    int systemLimit = -1;
    int trace = -1;  // QZT_TRACE_SQL, -1 until read
    // The compaction steps are called through pointers so that flat_set_compact_seams can swap
    // them.
    FlatCompactSeams seams{flat_compact_check, flat_compact_remove_old};
};

FlatState& fs()
{
    // Never destroyed: the databases stay open until the process ends, as they always
    // have (closing them from a static destructor would end their transactions at an
    // arbitrary point of the exit); kept reachable, they are not lost memory either.
    static FlatState& s = *new FlatState;
    return s;
}

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// For L "work", auxid 3, generation 0 and suffix ".qdb" the name is "work/_lib3_0.qdb".
std::string auxName(const char* L, int auxid, int generation, const char* suffix)
{
    dstr d;
    dstrInit(&d);
    dstrPrintf(&d, "%s%c%s%d_%d%s", L, '/', "_lib", auxid, generation, suffix);
    std::string out = dstrValue(&d);
    dstrFree(&d);
    return out;
}

std::string mainPath(const char* L)
{
    dstr d;
    dstrInit(&d);
    main_db_path(L, &d);
    std::string out = dstrValue(&d);
    dstrFree(&d);
    return out;
}

// A file that cannot be examined gives 0, so a record holding that time looks older than a file
// with a positive time, and a read-only record is reopened at its next revalidation.
int64_t mtimeOf(const std::string& path)
{
    PlatFileInfo info;
    return plat_stat(path.c_str(), &info) == 0 ? info.mtime : 0;
}

bool existsAsFile(const std::string& path) { return path_is_nondir(path.c_str()) != 0; }

// May be called before each opening. registeredHere is set only when this call did the
// registration, so flat_shutdown leaves alone a layer that someone else registered.
void registerVfs()
{
    if (nolockIsRegistered())
        return;
    if (nolockRegister(kVfsName, kBaseVfs, 0) == SQLITE_OK)
        fs().registeredHere = true;
}

// The variable is read once and kept until flat_shutdown resets it; unset or "0" means no tracing.
bool traceSql()
{
    if (fs().trace < 0) {
        const char* v = env_get("QZT_TRACE_SQL");
        fs().trace = v && std::strcmp(v, "0") != 0 ? 1 : 0;
    }
    return fs().trace == 1;
}

// The mode of a new database file: 0666 less the process umask.
void setNewFileMode(const std::string& path)
{
    // With a umask of 022 this gives 0644. A failing chmod is only a warning, and the opening goes
    // on.
    unsigned mode = 0666u & ~plat_umask_get() & 0777u;
    if (plat_chmod(path.c_str(), mode) != 0)
        msgReport3(noOrigin(), MSG_F_WARNING | MSG_F_ERRNO, "chmod", "");
}

bool ensureDirectory(const char* op, const char* L)
{
    if (file_access(L, 4) == 0)
        return true;
    // Another process may create the directory between the test above and this call, so EEXIST
    // counts as success. Just the last path component is created; a missing parent is an error.
    if (plat_mkdir(L, 0777) != 0 && errno != EEXIST) {
        qztlib_report("%s(): INTERNAL ERROR: Cannot create directory %s\n", op, L);
        return false;
    }
    return true;
}

// sqlite3_open_v2 through the store's file layer, retried once after closing every
// cached database when the process ran out of descriptors.
int openDatabase(const std::string& path, int flags, sqlite3** db)
{
    // On failure *db may still hold a handle, because SQLite usually returns one to carry the
    // error text. The caller reads the message from it and must close it.
    for (int attempt = 0;; ++attempt) {
        *db = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), db, flags, kVfsName);
        if (rc == SQLITE_OK)
            return rc;
        // CANTOPEN alone has many causes, so the system error has to say that descriptors ran out
        // before everything is closed for a second attempt.
        bool emfile = *db && sqlite3_errcode(*db) == SQLITE_CANTOPEN && sqlite3_system_errno(*db) == EMFILE;
        if (emfile && attempt == 0) {
            // The failed handle must go first, since the next round overwrites *db and the handle
            // would be lost.
            sqlite3_close(*db);
            // This closes the records but does not free them, so pointers held by callers stay
            // valid and the records can be reopened on their next use.
            flat_close_all();
            continue;
        }
        return rc;
    }
}

// The same single retry for plain descriptors. The caller adds a successful opening to the
// open-file count, which closeFd later takes off again.
int openFile(const std::string& path, unsigned flags)
{
    for (int attempt = 0;; ++attempt) {
        int fd = plat_open(path.c_str(), flags, 0666);
        if (fd >= 0 || errno != EMFILE || attempt > 0)
            return fd;
        flat_close_all();
    }
}

// Setting fd to -1 makes a second call harmless and keeps the count right: one is taken off for
// each descriptor that was counted when opened.
void closeFd(int& fd)
{
    if (fd >= 0) {
        plat_close(fd);
        qztlibOpenFileCountAdd(-1);
    }
    fd = -1;
}

// Cached statements have to be finalized before this, because sqlite3_close refuses a connection
// that still has some. It takes one off the open-file count, so it is meant for connections that
// were counted.
void closeDb(sqlite3*& db)
{
    if (db) {
        sqlite3_close(db);
        qztlibOpenFileCountAdd(-1);
    }
    db = nullptr;
}

// What the library information gives a new main database, read at most once per open.
struct InfoValues {
    // Kept apart from ok so that a failed load is remembered too and not tried again for each
    // missing key.
    bool loaded = false;
    bool ok = false;
    const LibInfo* info = nullptr;
    bool load(const char* infoPath)
    {
        if (!loaded) {
            loaded = true;
            info = qztlibLoadLibInfo(infoPath);
            ok = info != nullptr;
        }
        return ok;
    }
    bool has(int code) const { return info && libinfoListFind(info->properties, code); }
};

// Fills the missing meta keys of a writable main database. False when the library
// information cannot be read for a missing version.
bool fillMeta(sqlite3* db, const char* infoPath, int* major, int* minor)
{
    InfoValues iv;
    if (meta_select_int_int(nullptr, db, "version", major, minor) != 0) {
        if (!iv.load(infoPath))
            return false;
        const char* text = libinfoFlatVersion(iv.info);
        if (text) {
            int a = -1, b = -1;
            // Both numbers must parse. Text such as "1" leaves b at -1, so no row is written and
            // versionAccepted later refuses the version.
            if (std::sscanf(text, "%d.%d", &a, &b) == 2) {
                meta_insert_int_int(nullptr, db, "version", a, b);
            } else {
                qztlib_report(
                    "%s(): DATABASE ERROR: unrecognized database version \"%s\".  "
                    "Expecting version format similar to \"%d.%d\".\n",
                    "init_dbinfo", text, FLAT_VERSION_MAJOR, FLAT_VERSION_MINOR);
            }
            *major = a;
            *minor = b;
        } else {
            *major = 0;
            *minor = 1;
            // Library information without a version gives 0.1, the version that
            // flat_is_page_format treats as the page format.
            meta_insert_int_int(nullptr, db, "version", 0, 1);
        }
    }
    struct Key {
        const char* key;
        int code;
    };
    const Key keys[] = {{"pagesize", LIB_INFO_FLAT_PAGESIZE},
                        {"percent_page_deletes", LIB_INFO_FLAT_PAGEDELETEPERCENTAGE},
                        {"threshold_page_deletes", LIB_INFO_FLAT_PAGEDELETETHRESHOLD}};
    for (const Key& k : keys) {
        // An answer of -1 is taken to mean that the key has no row; values already stored are left
        // alone, so library information matters only for keys still missing.
        if (meta_select_int(nullptr, db, k.key) != -1)
            continue;
        // Unlike for the version, a failed load does not end the opening: without information the
        // page size becomes FLAT_DEFAULT_PAGE_SIZE.
        iv.load(infoPath);
        int64_t value = 0;
        if (k.code == LIB_INFO_FLAT_PAGESIZE)
            value = iv.has(k.code) ? libinfoFlatPageSize(iv.info) : FLAT_DEFAULT_PAGE_SIZE;
        else if (k.code == LIB_INFO_FLAT_PAGEDELETEPERCENTAGE)
            value = libinfoFlatPageDeletePercentage(iv.info);
        else
            value = libinfoFlatPageDeleteThreshold(iv.info);
        // The values are read as 64 bits but stored as int. One that does not fit, such as
        // 3000000000, becomes -1 instead of being cut off; as a page size, init_dbinfo then
        // refuses it.
        if (value > INT32_MAX || value < INT32_MIN)
            value = -1;
        meta_insert_int(nullptr, db, k.key, static_cast<int>(value));
    }
    if (meta_select_int(nullptr, db, "generation") == -1)
        meta_insert_int(nullptr, db, "generation", 0);
    return true;
}

// Accepts 0.0, 0.1, 1.0 and 1.1. The -1 left by a missing or unreadable version fails here.
bool versionAccepted(int major, int minor) { return (major == 0 || major == 1) && minor >= 0 && minor <= 1; }

// The array grows 8, 16, 32 and so on. Growing may move the array of pointers but not the records,
// so an auxdbinfo pointer held elsewhere stays good.
void addAux(dbinfo* m, auxdbinfo* a)
{
    if (m->auxCount == m->auxCapacity) {
        int capacity = m->auxCapacity ? m->auxCapacity * 2 : 8;
        m->aux = static_cast<auxdbinfo**>(
            nopool_realloc(m->aux, sizeof(auxdbinfo*) * static_cast<size_t>(capacity)));
        m->auxCapacity = capacity;
    }
    m->aux[m->auxCount++] = a;
}

// A generation of -1 on either side matches any other. Otherwise the numbers must be equal, so the
// stores of two generations can be listed side by side during a compaction. The first match wins.
auxdbinfo* findAux(dbinfo* m, int auxid, int generation)
{
    for (int i = 0; i < m->auxCount; ++i) {
        auxdbinfo* a = m->aux[i];
        if (a->auxid == auxid && (generation == -1 || a->generation == -1 || a->generation == generation))
            return a;
    }
    return nullptr;
}

// Hands the counts gathered since the last flush to the main database and zeroes them, so that a
// later flush does not add them again. It has to run before the main record's transaction ends for
// the counts to be part of that commit.
void flushCounters(auxdbinfo* a)
{
    if (a->pageInserts != 0) {
        dbmeta_insert_int_increment_int(a->main, "page_inserts", a->auxid, a->pageInserts);
        a->pageInserts = 0;
    }
    if (a->pageDeletes != 0) {
        dbmeta_insert_int_increment_int(a->main, "page_deletes", a->auxid, a->pageDeletes);
        a->pageDeletes = 0;
    }
}

// Closing first matters because it flushes counters and gives back the lock through a->main. The
// caller must already have taken the record out of the main record's list.
void freeAuxRecord(auxdbinfo* a)
{
    auxdbinfo_close(a);
    nopool_free(a);
}

}  // namespace

// --- names -------------------------------------------------------------------------------

const char* main_db_path(const char* libraryPath, dstr* out)
{
    dstrPrintf(out, "%s%c%s%s", libraryPath ? libraryPath : "", '/', "_lib", ".qdb");
    // A path over 4000 characters is reported, but it is still returned and used.
    if (dstrLength(out) > 4000)
        msgReport4312(noOrigin(), 0, dstrValue(out));
    return dstrValue(out);
}

void aux_file_names(const dbinfo* main, int auxid, int generation, dstr* qdb, dstr* qtl, dstr* qpg, dstr* qdx)
{
    const char* L = main && main->lib.path ? main->lib.path : "";
    // Each output may be null when the caller does not need that name.
    auto put = [&](dstr* out, const char* suffix) {
        if (out)
            dstrPrintf(out, "%s%c%s%d_%d%s", L, '/', "_lib", auxid, generation, suffix);
    };
    put(qdb, ".qdb");
    if (qtl) {
        // The page format has no tail file, so the name is emptied rather than left with whatever
        // the string held before.
        if (flat_is_page_format(main))
            dstrClear(qtl);
        else
            put(qtl, ".qtl");
    }
    put(qpg, ".qpg");
    put(qdx, ".qdx");
}

// Tests for the main database of a library b below directory a, as in "work/sub/_lib.qdb". Access
// mode 0 asks for existence, not for permission to read.
int flat_db_exists(const char* a, const char* b)
{
    dstr d;
    dstrInit(&d);
    dstrPrintf(&d, "%s%c%s%c%s%s", a ? a : "", '/', b ? b : "", '/', "_lib", ".qdb");
    int exists = file_access(dstrValue(&d), 0) == 0 ? 1 : 0;
    dstrFree(&d);
    return exists;
}

char* flat_subdir_path(const char* dir, const char* name, int* joined, int mode)
{
    // Mode 1 joins without looking, mode 2 does not join, and other modes join when the
    // subdirectory holds a main database. In mode 0, "work" and "sub" give "work/sub" if
    // work/sub/_lib.qdb exists and otherwise "work". The result is a new string that the caller
    // owns.
    if (mode == 1 || (mode != 2 && name && flat_db_exists(dir, name))) {
        dstr d;
        dstrInit(&d);
        dstrPrintf(&d, "%s%c%s", dir ? dir : "", '/', name ? name : "");
        char* out = nopool_strdup(dstrValue(&d));
        dstrFree(&d);
        if (joined)
            *joined = 1;
        return out;
    }
    if (joined)
        *joined = 0;
    return nopool_strdup(dir ? dir : "");
}

int flat_is_page_format(const dbinfo* main)
{
    return main && main->versionMajor == 0 && main->versionMinor == 1 ? 1 : 0;
}

const char* library_type_name(int type)
{
    switch (type) {
    case 0: return "DIRECTORY";
    case 2: return "FLAT";
    default: return "UNKNOWN";
    }
}

// --- the open-file budget ---------------------------------------------------------------------

void flat_set_open_file_limit(int limit)
{
    // Forgetting the cached percentage makes the next check read the environment again. The system
    // limit is fetched again too, but max_open_files keeps its first answer for the life of the
    // process.
    fs().injectedLimit = limit;
    fs().percent = -1;
    fs().systemLimit = -1;
}

int env_int(const char* name)
{
    const char* v = env_get(name);
    return v ? std::atoi(v) : 0;
}

int max_open_files()
{
    // Asked once: the soft limit of open descriptors (stdio streams have no lower limit
    // of their own here); no limit reads as the largest int.
    static const int limit = [] {
        const int64_t soft = plat_open_files_limit();
        return soft < INT32_MAX ? static_cast<int>(soft) : INT32_MAX;
    }();
    return limit;
}

void flat_limit_open_files()
{
    FlatState& s = fs();
    if (s.percent < 0) {
        // Unset, zero and text that is not a number all read as 0 here and select 90 percent.
        const int p = env_int("QZT_FLAT_NOFILE_PERCENT");
        s.percent = p == 0 ? 90 : p;
    }
    int limit = s.injectedLimit;
    if (limit <= 0) {
        if (s.systemLimit < 0)
            s.systemLimit = max_open_files();
        limit = s.systemLimit;
    }
    // Tested before an opening. With a limit of 1024 and 90 percent, 921 open files pass (92100
    // against 92160) and 922 close all the records. The products are 64 bits wide because an
    // unlimited system gives INT32_MAX as the limit.
    if (static_cast<int64_t>(qztlibOpenFileCount()) * 100 > static_cast<int64_t>(s.percent) * limit)
        flat_close_all();
}

// --- reports -----------------------------------------------------------------------------

void profile_sql(void*, const char* sql, sqlite3_uint64 nanoseconds)
{
    // Shifting by 10 divides by 1024, a cheap approximation of microseconds: 1000000 nanoseconds
    // print as 976.
    msgTranscriptPrintf(" TIME: %lld SQL: %s\n", static_cast<long long>(nanoseconds >> 10), sql ? sql : "");
}

void flat_set_compact_seams(const FlatCompactSeams* seams)
{
    // Null brings back the built-in compaction steps.
    fs().seams = seams ? *seams : FlatCompactSeams{flat_compact_check, flat_compact_remove_old};
}

// --- statements and transactions -------------------------------------------------------------

sqlite3_stmt* db_prepare_cached(sqlite3* db, sqlite3_stmt** slot, const char* sql)
{
    // A filled slot is reused without looking at sql, so each slot must be kept for one statement
    // text and one connection.
    if (*slot) {
        sqlite3_reset(*slot);
        // A reset keeps the old bindings; without this, a parameter the caller leaves out would
        // take its value from the previous use.
        sqlite3_clear_bindings(*slot);
        return *slot;
    }
    if (!db || sqlite3_prepare_v2(db, sql, -1, slot, nullptr) != SQLITE_OK) {
        // The slot is left null after a failure, so the next call tries to prepare again instead
        // of using a dead statement.
        sqlite3_finalize(*slot);
        *slot = nullptr;
        return nullptr;
    }
    return *slot;
}

// Drops the statement right after use for a deferred record in a background process. In other
// cases it stays in its slot for db_prepare_cached to reuse.
void dbinfo_release_stmt(dbinfo* m, sqlite3_stmt** slot)
{
    if (m && m->deferred && flat_background_process() && *slot) {
        sqlite3_finalize(*slot);
        *slot = nullptr;
    }
}

void auxdbinfo_release_stmt(auxdbinfo* a, sqlite3_stmt** slot)
{
    // The same for aux stores, decided by the store's own readOnly: a background job's writable
    // store keeps its statements cached.
    if (!a || !*slot || !flat_background_process())
        return;
    if (a->readOnly) {
        sqlite3_finalize(*slot);
        *slot = nullptr;
    }
}

void dbinfo_finalize(dbinfo* m)
{
    if (!m)
        return;
    // The loop variable is a reference so that the null reaches the record's slot. A later
    // db_prepare_cached then prepares anew instead of touching a finalized statement.
    for (sqlite3_stmt*& s : m->stmt) {
        if (s)
            sqlite3_finalize(s);
        s = nullptr;
    }
}

void auxdbinfo_finalize(auxdbinfo* a)
{
    if (!a)
        return;
    for (sqlite3_stmt*& s : a->stmt) {
        if (s)
            sqlite3_finalize(s);
        s = nullptr;
    }
}

namespace {

int execOrReport(sqlite3* db, const char* op, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The text from sqlite3_exec belongs to the caller and goes back through sqlite3_free;
        // when there is none, the connection's last error is reported instead.
        qztlib_report("%s(): DATABASE ERROR: %s\n", op, error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        return -1;
    }
    return 0;
}

}  // namespace

int dbbegin_transaction(sqlite3* db)
{
    if (!db)
        return 0;
    // SQLite does not nest transactions. Autocommit being off means one is already open, so it is
    // committed first; calling this in the middle of work therefore commits and starts over.
    if (!sqlite3_get_autocommit(db) && execOrReport(db, "dbbegin_transaction", "END TRANSACTION;") != 0)
        return -1;
    return execOrReport(db, "dbbegin_transaction", "BEGIN TRANSACTION;");
}

int dbend_transaction(sqlite3* db)
{
    if (!db)
        return 0;
    // END fails when no transaction is open, so an empty one is opened first. This lets the
    // closing code call it for read-only connections as well.
    if (sqlite3_get_autocommit(db) && execOrReport(db, "dbend_transaction", "BEGIN TRANSACTION;") != 0)
        return -1;
    return execOrReport(db, "dbend_transaction", "END TRANSACTION;");
}

void dbinfo_begin(dbinfo* m)
{
    if (m && !m->closed && !m->deferred)
        dbbegin_transaction(m->db);
}

void dbinfo_commit(dbinfo* m)
{
    if (m && !m->closed && !m->deferred) {
        // Statements go before the commit, since SQLite refuses to commit while a write statement
        // is still running. The emptied slots are filled again on next use.
        dbinfo_finalize(m);
        dbend_transaction(m->db);
    }
}

void auxdbinfo_begin(auxdbinfo* a)
{
    if (a && !a->closed && a->db)
        dbbegin_transaction(a->db);
}

void auxdbinfo_commit(auxdbinfo* a)
{
    if (a && !a->closed && a->db) {
        auxdbinfo_finalize(a);
        dbend_transaction(a->db);
    }
}

// --- opening -------------------------------------------------------------------------------

int flat_background_process() { return aux_reservation_active(); }

// With m null this builds and registers a new record; otherwise it reopens a closed one in place,
// keeping its address, aux list and reserved ids. A record's fields are first touched after all
// checks have passed, so a failed reopening leaves it closed as it was.
dbinfo* init_dbinfo(dbinfo* m, const char* libraryPath, const char* infoPath, int readOnly,
                    const char* cacheName)
{
    const bool background = flat_background_process() != 0;
    if (!readOnly && background) {
        qztlib_report("%s(): INTERNAL ERROR: Background process attempting write to main database %s\n",
                      "init_dbinfo", libraryPath);
        return nullptr;
    }
    // A record's own path comes first, then the full path from the cache lookup, then the name as
    // given.
    const char* L = m ? m->lib.path : (cacheName ? cacheName : libraryPath);
    std::string path = mainPath(L);
    bool existed = existsAsFile(path);
    // A missing library is an ordinary answer for a reader, so nothing is reported.
    if (readOnly && !existed)
        return nullptr;
    if (!ensureDirectory("init_dbinfo", L))
        return nullptr;
    // The connection writes inside one long transaction, from here until it closes: no
    // other process may write the library meanwhile.
    LockTake lock;
    if (!readOnly) {
        if (!lock.take(L))
            return nullptr;
        // Asked again under the lock, because another process may have created the file while this
        // one was waiting. The answer decides below whether the file's mode is set.
        existed = existsAsFile(path);
    }
    registerVfs();
    flat_limit_open_files();
    sqlite3* db = nullptr;
    int flags = readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (openDatabase(path, flags, &db) != SQLITE_OK) {
        // Reporting may change errno, so it is saved here and put back for perror.
        int error = errno;
        qztlib_report("%s() DATABASE ERROR: (sqlite3_open %s): %s\n", "init_dbinfo", path.c_str(),
                      db ? sqlite3_errmsg(db) : "out of memory");
        errno = error;
        std::perror("sqlite3_open_v2");
        // Closed directly and not through closeDb, since this handle has not yet been added to the
        // open-file count.
        sqlite3_close(db);
        return nullptr;
    }
    qztlibOpenFileCountAdd(1);
    if (!existed && !readOnly)
        setNewFileMode(path);

    int major = -1, minor = -1, pageSize = -1, percent = -1, threshold = -1, generation = -1;
    // From here on the connection is counted, so failures leave through closeDb. The lock goes
    // back by itself when LockTake is destroyed.
    auto fail = [&]() -> dbinfo* {
        closeDb(db);
        return nullptr;
    };
    if (!readOnly) {
        char* error = nullptr;
        if (sqlite3_exec(db, kMainScript, nullptr, nullptr, &error) != SQLITE_OK) {
            qztlib_report("%s() DATABASE ERROR: (sqlite3_exec): %s\n", "init_dbinfo",
                          error ? error : sqlite3_errmsg(db));
            sqlite3_free(error);
            return fail();
        }
        if (!fillMeta(db, m ? m->infoPath : infoPath, &major, &minor))
            return fail();
    } else if (meta_select_int_int(nullptr, db, "version", &major, &minor) != 0) {
        // A reader cannot add a missing version, so the database is refused just below.
        major = minor = -1;
    }
    pageSize = meta_select_int(nullptr, db, "pagesize");
    percent = meta_select_int(nullptr, db, "percent_page_deletes");
    threshold = meta_select_int(nullptr, db, "threshold_page_deletes");
    generation = meta_select_int(nullptr, db, "generation");
    if (!versionAccepted(major, minor)) {
        msgReport176(noOrigin(), 0, readOnly ? "(read)" : "(write)", path.c_str(), major, minor,
                     FLAT_VERSION_MAJOR, FLAT_VERSION_MINOR);
        return fail();
    }
    if (pageSize <= 0 || pageSize > FLAT_MAX_PAGE_SIZE) {
        qztlib_report("%s(): DATABASE ERROR: unusable page size %d in %s\n", "init_dbinfo", pageSize,
                      path.c_str());
        return fail();
    }
    if (traceSql())
        sqlite3_profile(db, profile_sql, nullptr);
    // Begun after the script and the meta keys, since SQLite does not allow the synchronous
    // setting to change inside a transaction. It stays open until the record is synced, committed
    // or closed.
    if (!readOnly && dbbegin_transaction(db) != 0)
        return fail();

    const bool fresh = m == nullptr;
    if (fresh) {
        m = static_cast<dbinfo*>(nopool_malloc(sizeof(dbinfo)));
        std::memset(m, 0, sizeof(dbinfo));
        m->lib.type = QZTLIB_TYPE_FLAT;
        m->lib.path = nopool_strdup(L);
        // Information read from the library itself follows it to its full path.
        const bool sameAsLibrary = !infoPath || (libraryPath && std::strcmp(infoPath, libraryPath) == 0);
        m->infoPath = nopool_strdup(sameAsLibrary ? L : infoPath);
        m->auxMask = 0;
        // No aux id is claimed yet; the first successful reservation in init_auxdbinfo sets it. It
        // is kept over a close and reopen, so the process goes on writing to the same aux store.
        m->ownAuxId = -1;
        m->reservation = aux_reservation_find(L);
    }
    m->closed = 0;
    m->db = db;
    m->versionMajor = major;
    m->versionMinor = minor;
    m->pageSize = pageSize;
    m->percentPageDeletes = percent;
    m->generation = generation;
    m->thresholdPageDeletes = threshold;
    m->mtime = mtimeOf(path);
    // A deferred record has no open transaction, cannot reserve aux ids and is skipped by
    // dbinfo_sync.
    m->deferred = readOnly || background ? 1 : 0;
    m->writeLocked = lock.keep();
    m->forwardStream = nullptr;
    nopool_free(m->forwardPath);
    m->forwardPath = nullptr;
    // The slots belong to the previous connection, if there was one; the new connection starts
    // without prepared statements.
    for (sqlite3_stmt*& s : m->stmt)
        s = nullptr;
    if (fresh) {
        FlatState& s = fs();
        // Registered before the check below, so that if compaction runs into the open-file budget
        // this record is closed along with the others. Reopening skips this block, so the check
        // runs once per record.
        s.owned.push_back(m);
        s.cache[L] = m;
        // The name as given is cached beside the full path, so the next lookup by it need not
        // resolve the path again.
        if (libraryPath && std::strcmp(libraryPath, L) != 0)
            s.cache[libraryPath] = m;
        if (!m->deferred && s.seams.check)
            s.seams.check(m);
    }
    return m;
}

int dbmark_auxid_reserved(dbinfo* main, int auxid)
{
    // A closed main record is reopened first. A deferred one is refused, since reserving is for
    // writers.
    if (!main || (main->closed && !dbinfo_reopen(main)) || main->deferred)
        return -1;
    if (auxid < 1 || auxid > 32)
        return -1;
    // Ids 1 to 32 map to the 32 bits of auxMask: id 3 uses bit 2, value 4. An id whose bit is
    // already set is refused. The mask lives in this process's record, so it says nothing about
    // other processes.
    uint32_t bit = 1u << (auxid - 1);
    if (main->auxMask & bit)
        return -1;
    main->auxMask |= bit;
    return 0;
}

// Settles whether the store can be written, then opens the page file, the tail file and the
// database, and fills in the record last. Asking for write access does not guarantee it: the store
// may come back read-only, so callers must look at a->readOnly. With a given, a closed record is
// reopened in place.
auxdbinfo* init_auxdbinfo(auxdbinfo* a, dbinfo* main, int auxid, int generation, int readOnly)
{
    if (!main)
        return nullptr;
    const char* L = main->lib.path;
    bool writable = false;
    if (readOnly) {
        writable = false;
    } else if (flat_background_process()) {
        if (!main->reservation) {
            qztlib_report(
                "%s(): INTERNAL ERROR: Background process attempting unreserved write to "
                "library location %s\n",
                "init_auxdbinfo", L);
            return nullptr;
        }
        // A background job writes to its one reserved id; other ids open read-only without a
        // report.
        writable = auxid == main->reservation->auxid;
    } else if (main->deferred) {
        writable = false;
    } else {
        // The process's own id needs no second reservation. A generation above the current one is
        // being built by a compaction and is writable under any id.
        if (auxid == main->ownAuxId || generation > main->generation) {
            writable = true;
        } else if (dbmark_auxid_reserved(main, auxid) == 0) {
            main->ownAuxId = auxid;
            writable = true;
        }
        // An older request is lifted to the current generation: with the main record at 3, asking
        // for 1 or -1 opens 3. This is how a store reopened after a compaction moves to the new
        // files.
        if (main->generation > generation)
            generation = main->generation;
    }
    const bool pageFormat = flat_is_page_format(main) != 0;
    std::string qdb = auxName(L, auxid, generation, ".qdb");
    std::string qpg = auxName(L, auxid, generation, ".qpg");
    std::string qtl = pageFormat ? std::string() : auxName(L, auxid, generation, ".qtl");
    bool existed = existsAsFile(qdb);
    if (!ensureDirectory("init_auxdbinfo", L))
        return nullptr;
    if (writable) {
        for (const std::string* p : {&qdb, &qpg, &qtl}) {
            // A file that exists but cannot be written turns the request into a read-only opening.
            // A missing one is fine, since it will be created.
            if (!p->empty() && file_access(p->c_str(), 2) != 0 && errno != ENOENT) {
                writable = false;
                break;
            }
        }
    }
    // Aux ids of foreground processes are not reserved across processes: the store of
    // one may be another's too, and is written under the library's lock. A background
    // job's reserved store has no other writer.
    LockTake lock;
    if (writable && !flat_background_process()) {
        // The main record may already hold a take on the same library. Each record remembers its
        // own take and gives back just that one when it closes.
        if (!lock.take(L))
            return nullptr;
        existed = existsAsFile(qdb);
    }
    int pageFd = -1, tailFd = -1;
    sqlite3* db = nullptr;
    // Usable at any stage, because the helpers skip descriptors still at -1 and a null connection.
    auto closeAll = [&]() -> auxdbinfo* {
        closeDb(db);
        closeFd(tailFd);
        closeFd(pageFd);
        return nullptr;
    };
    const unsigned fileFlags = writable ? (PLAT_OPEN_RDWR | PLAT_OPEN_CREATE) : PLAT_OPEN_READ;
    const char* modeWord = writable ? "readwrite" : "read";
    flat_limit_open_files();
    pageFd = openFile(qpg, fileFlags);
    if (pageFd < 0) {
        qztlib_report("%s(): INTERNAL ERROR: Cannot open page file \"%s\" in %s mode\n", "init_auxdbinfo",
                      qpg.c_str(), modeWord);
        return nullptr;
    }
    qztlibOpenFileCountAdd(1);
    if (!pageFormat) {
        tailFd = openFile(qtl, fileFlags);
        if (tailFd < 0) {
            qztlib_report("%s(): INTERNAL ERROR: Cannot open tail file \"%s\" in %s mode\n", "init_auxdbinfo",
                          qtl.c_str(), modeWord);
            return closeAll();
        }
        qztlibOpenFileCountAdd(1);
    }
    registerVfs();
    // Checked again because two more files may have been opened since. If this closes all records,
    // pageFd and tailFd survive, as they are not yet part of a record.
    flat_limit_open_files();
    int flags = writable ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
    if (openDatabase(qdb, flags, &db) != SQLITE_OK) {
        int error = errno;
        qztlib_report("%s(): DATABASE ERROR: (sqlite3_open_v2): %s\n", "init_auxdbinfo",
                      db ? sqlite3_errmsg(db) : "out of memory");
        errno = error;
        std::perror("sqlite3_open_v2");
        sqlite3_close(db);
        // Nulled because the handle was just closed and had not been counted; closeAll would
        // otherwise close it twice and lower the count.
        db = nullptr;
        return closeAll();
    }
    qztlibOpenFileCountAdd(1);
    if (!existed && writable)
        setNewFileMode(qdb);
    if (writable) {
        char* error = nullptr;
        if (sqlite3_exec(db, pageFormat ? kAuxPageScript : kAuxBlockScript, nullptr, nullptr, &error) !=
            SQLITE_OK) {
            qztlib_report("%s(): DATABASE ERROR: (sqlite3_exec): %s\n", "init_auxdbinfo",
                          error ? error : sqlite3_errmsg(db));
            sqlite3_free(error);
            return closeAll();
        }
        // Like the main database, a writable store works inside one long transaction. A read-only
        // store gets none here.
        if (dbbegin_transaction(db) != 0)
            return closeAll();
    }
    if (traceSql())
        sqlite3_profile(db, profile_sql, nullptr);
    const bool fresh = a == nullptr;
    if (fresh) {
        a = static_cast<auxdbinfo*>(nopool_malloc(sizeof(auxdbinfo)));
        std::memset(a, 0, sizeof(auxdbinfo));
        a->type = QZTLIB_TYPE_FLAT;
    }
    a->auxid = auxid;
    a->generation = generation;
    a->closed = 0;
    a->readOnly = writable ? 0 : 1;
    a->tailFd = tailFd;
    a->pageFd = pageFd;
    a->db = db;
    a->tailPosition = 0;
    a->nextTailOffset = 0;
    a->pagePosition = 0;
    a->nextPageId = 0;
    // Nothing is lost by zeroing on a reopening: auxdbinfo_close has already flushed both counters
    // to the main database.
    a->pageInserts = 0;
    a->pageDeletes = 0;
    a->mtime = mtimeOf(qdb);
    a->main = main;
    a->writeLocked = lock.keep();
    for (sqlite3_stmt*& s : a->stmt)
        s = nullptr;
    // A reopened record is still in the main record's list, and adding it again would lead to a
    // double free.
    if (fresh)
        addAux(main, a);
    return a;
}

// --- caches ---------------------------------------------------------------------------------

dbinfo* dbinfo_cache_find(const char* libraryPath, char** fullPath)
{
    // On a hit *fullPath stays null. On a miss it receives the resolved path, which the caller
    // passes on to init_dbinfo and then frees.
    if (fullPath)
        *fullPath = nullptr;
    if (!libraryPath)
        return nullptr;
    FlatState& s = fs();
    auto it = s.cache.find(libraryPath);
    if (it != s.cache.end())
        return it->second;
    // Without fullPath this is a plain lookup by the exact name, with no directory created and no
    // path resolved.
    if (!fullPath)
        return nullptr;
    // A miss creates the library directory even if the opening that follows is read-only.
    if (file_access(libraryPath, 0) != 0 && plat_mkdir(libraryPath, 0777) != 0 && errno != EEXIST) {
        qztlib_report("%s(): INTERNAL ERROR: Cannot create directory %s\n", "dbinfo_cache_find", libraryPath);
        return nullptr;
    }
    char* full = aux_reservation_key(libraryPath);
    if (std::strcmp(full, libraryPath) != 0) {
        auto hit = s.cache.find(full);
        if (hit != s.cache.end()) {
            // The pointer is taken out before the insertion, since adding a name may rehash the
            // map and invalidate the iterator.
            dbinfo* m = hit->second;
            s.cache[libraryPath] = m;
            nopool_free(full);
            return m;
        }
    }
    *fullPath = full;
    return nullptr;
}

dbinfo* dbinfo_reopen(dbinfo* m)
{
    if (!m)
        return nullptr;
    if (!m->closed)
        return m;
    // The mode comes from m->deferred, so a caller that wants another mode sets that field first,
    // as dbinfo_revalidate does.
    return init_dbinfo(m, m->lib.path, m->infoPath, m->deferred, nullptr) ? m : nullptr;
}

auxdbinfo* auxdbinfo_reopen(auxdbinfo* a)
{
    if (!a)
        return nullptr;
    if (!a->closed)
        return a;
    // The old generation and mode are only a request: init_auxdbinfo may raise the generation or
    // open the store read-only.
    return init_auxdbinfo(a, a->main, a->auxid, a->generation, a->readOnly) ? a : nullptr;
}

dbinfo* dbinfo_revalidate(dbinfo* m, int readOnly)
{
    if (!m)
        return nullptr;
    PlatFileInfo info;
    std::string path = mainPath(m->lib.path);
    // The file has gone, so the open connection refers to a deleted one. The record is closed and
    // takes the requested mode, and the reopening below creates a new database if that mode is
    // writing.
    if (plat_stat(path.c_str(), &info) != 0) {
        dbinfo_close(m);
        m->deferred = readOnly ? 1 : 0;
    } else if (m->deferred) {
        // A reader that is now needed for writing is closed and reopened. Clearing deferred first
        // makes dbinfo_close end a transaction that was not begun, which dbend_transaction copes
        // with.
        if (!readOnly && !flat_background_process()) {
            m->deferred = 0;
            dbinfo_close(m);
        } else if (info.mtime > m->mtime) {
            dbinfo_close(m);
        }
    }
    if (m->closed)
        return dbinfo_reopen(m);
    return m;
}

auxdbinfo* auxdbinfo_revalidate(auxdbinfo* a, int readOnly)
{
    if (!a)
        return nullptr;
    PlatFileInfo info;
    std::string path = auxName(a->main->lib.path, a->auxid, a->generation, ".qdb");
    if (plat_stat(path.c_str(), &info) != 0) {
        auxdbinfo_close(a);
        a->readOnly = readOnly ? 1 : 0;
    } else if (a->readOnly) {
        // The change to writing is only requested here; the reopening below may still yield a
        // read-only store, for instance when the id is already reserved.
        if (!readOnly) {
            a->readOnly = 0;
            auxdbinfo_close(a);
        } else if (info.mtime > a->mtime) {
            auxdbinfo_close(a);
        }
    }
    if (a->closed)
        return auxdbinfo_reopen(a);
    return a;
}

dbinfo* dbinfo_open(const char* libraryPath, const char* infoPath, int readOnly)
{
    if (!libraryPath)
        return nullptr;
    // A background process must not write the main database, and init_dbinfo would refuse, so the
    // request is lowered to reading here.
    if (flat_background_process())
        readOnly = 1;
    char* full = nullptr;
    dbinfo* m = dbinfo_cache_find(libraryPath, &full);
    if (m) {
        nopool_free(full);
        return dbinfo_revalidate(m, readOnly);
    }
    m = init_dbinfo(nullptr, libraryPath, infoPath, readOnly, full);
    nopool_free(full);
    return m;
}

auxdbinfo* auxdbinfo_get(dbinfo* main, int auxid, int generation, int readOnly)
{
    if (!main)
        return nullptr;
    // With a reservation only the reserved store may be written, so requests for other ids become
    // read-only before the cache is searched.
    if (main->reservation && auxid != main->reservation->auxid)
        readOnly = 1;
    if (auxdbinfo* a = findAux(main, auxid, generation))
        return auxdbinfo_revalidate(a, readOnly);
    return init_auxdbinfo(nullptr, main, auxid, generation, readOnly);
}

// --- closing -----------------------------------------------------------------------------------

int auxdbinfo_close(auxdbinfo* a)
{
    if (!a || a->closed)
        return 0;
    // Must come first, while the main record can still take the counts; dbinfo_close therefore
    // closes the aux stores before its own connection.
    flushCounters(a);
    closeFd(a->pageFd);
    closeFd(a->tailFd);
    if (a->db) {
        auxdbinfo_finalize(a);
        dbend_transaction(a->db);
        closeDb(a->db);
    }
    // The record stays in the main record's list with its id and generation, which is what
    // auxdbinfo_reopen needs to bring it back.
    a->closed = 1;
    if (a->writeLocked) {
        // Released after the commit, so the next writer finds complete data. The flag is cleared
        // so that the take cannot be given back twice.
        a->writeLocked = 0;
        flat_library_unlock(a->main->lib.path);
    }
    a->nextPageId = 0;
    a->nextTailOffset = 0;
    a->pagePosition = 0;
    a->tailPosition = 0;
    return 0;
}

int dbinfo_close(dbinfo* m)
{
    if (!m || m->closed)
        return 0;
    // Replayed while the connections are still open, since the forwarded commands have to reach
    // the database before its last commit.
    if (m->forwardStream)
        dbinfo_replay_forwarded(m);
    for (int i = 0; i < m->auxCount; ++i)
        auxdbinfo_close(m->aux[i]);
    // After the aux stores: a background job's store hands its counters to the main
    // database as deferred lines, which go to this file.
    if (m->reservation && m->reservation->commandFile) {
        std::fclose(m->reservation->commandFile);
        m->reservation->commandFile = nullptr;
        qztlibOpenFileCountAdd(-1);
    }
    if (m->db) {
        dbinfo_finalize(m);
        // Deferred records have no transaction to end. For the others this commit includes the
        // counters just handed over by the aux stores.
        if (!m->deferred)
            dbend_transaction(m->db);
        closeDb(m->db);
    }
    m->closed = 1;
    // Everything written is committed and the connections are gone: another writer may
    // come in.
    if (m->writeLocked) {
        m->writeLocked = 0;
        flat_library_unlock(m->lib.path);
    }
    return 0;
}

void auxdbinfo_free(auxdbinfo* a)
{
    if (!a)
        return;
    dbinfo* m = a->main;
    // Gives the id back so that it can be reserved again; freeing id 3 clears bit 2. Deferred
    // records and background processes set no bit in the mask, so they clear none.
    if (m && !m->deferred && !flat_background_process() && a->auxid >= 1 && a->auxid <= 32)
        m->auxMask &= ~(1u << (a->auxid - 1));
    if (m) {
        for (int i = 0; i < m->auxCount; ++i) {
            if (m->aux[i] == a) {
                // The last entry fills the gap: freeing a from a, b, c leaves c, b. The order of
                // the list therefore carries no meaning, and a loop that frees records must not
                // count upwards.
                m->aux[i] = m->aux[--m->auxCount];
                break;
            }
        }
    }
    freeAuxRecord(a);
}

void dbinfo_free(dbinfo* m)
{
    if (!m)
        return;
    // Each call shortens the list by one, and taking the last entry moves no other. The main
    // record must outlive its aux records, because closing them uses its path and counters.
    while (m->auxCount > 0)
        auxdbinfo_free(m->aux[m->auxCount - 1]);
    // The record is not taken out of the owned list or the cache. The caller has to do that, as
    // flat_shutdown does by clearing both.
    dbinfo_close(m);
    nopool_free(m->aux);
    nopool_free(m->lib.path);
    nopool_free(m->infoPath);
    nopool_free(m->forwardPath);
    nopool_free(m);
}

void dbinfo_sync(dbinfo* m)
{
    if (!m || m->closed || m->deferred)
        return;
    if (m->forwardStream)
        dbinfo_replay_forwarded(m);
    for (int i = 0; i < m->auxCount; ++i) {
        auxdbinfo* a = m->aux[i];
        if (a->closed)
            continue;
        // Counters go over before the main database is committed below, so the aux data and their
        // counts are saved by the same sync.
        flushCounters(a);
        auxdbinfo_finalize(a);
        dbend_transaction(a->db);
        // Writable stores go straight back into a transaction; read-only ones had none that needs
        // to continue.
        if (!a->readOnly)
            dbbegin_transaction(a->db);
    }
    dbinfo_finalize(m);
    // Commits and starts again at once. The lock is kept throughout, so no other writer gets in
    // between.
    dbend_transaction(m->db);
    dbbegin_transaction(m->db);
}

// --- the whole store ---------------------------------------------------------------------------

void flat_close_all()
{
    // A copy: closing replays forwarded commands, which may open files and so reach the
    // budget again.
    std::vector<dbinfo*> records = fs().owned;
    // The records stay registered, so the pointers remain valid and the next lookup or
    // revalidation reopens them.
    for (dbinfo* m : records)
        dbinfo_close(m);
}

void flat_sync_all()
{
    // A copy for the same reason as in flat_close_all: replaying forwarded commands may change the
    // list.
    std::vector<dbinfo*> records = fs().owned;
    for (dbinfo* m : records)
        dbinfo_sync(m);
}

void flat_begin_all()
{
    for (dbinfo* m : fs().owned) {
        for (int i = 0; i < m->auxCount; ++i)
            auxdbinfo_begin(m->aux[i]);
        dbinfo_begin(m);
    }
}

void flat_commit_all()
{
    for (dbinfo* m : fs().owned) {
        for (int i = 0; i < m->auxCount; ++i) {
            // Before dbinfo_commit, so that the counts are part of the main database's commit.
            // After this function the connections are in autocommit mode until flat_begin_all is
            // called.
            flushCounters(m->aux[i]);
            auxdbinfo_commit(m->aux[i]);
        }
        dbinfo_commit(m);
    }
}

void flat_shutdown()
{
    FlatState& s = fs();
    std::vector<dbinfo*> records = s.owned;
    for (dbinfo* m : records) {
        // Only the generation just before the current one is removed: at generation 4 the files of
        // 3 go, and generation 0 has no predecessor. This runs before the records are freed
        // because it needs their library path.
        if (!m->deferred && m->generation > 0 && s.seams.removeOld)
            s.seams.removeOld(m, m->generation - 1);
    }
    for (dbinfo* m : records)
        dbinfo_free(m);
    s.owned.clear();
    s.cache.clear();
    // After the records are freed, since open connections still work through this file layer.
    if (s.registeredHere)
        nolockUnregister();
    s.registeredHere = false;
    // Cleared so that a later use in the same process reads its settings again. The injected limit
    // and the compaction hooks are kept.
    s.percent = -1;
    s.systemLimit = -1;
    s.trace = -1;
}
