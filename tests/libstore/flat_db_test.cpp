// Flat library databases: the file layer without locks and with the store's header, the
// layout and values of a new main database, version checks, caches, the open-file
// budget, aux ids, and the deferred command stream with its executor.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/program_run.h"
#include "base/aux_reservation.h"
#include "base/nopool.h"
#include "flat_test_support.h"
#include "libinfo_test_support.h"
#include "libstore/flat_library.h"
#include "libstore/flat_lock.h"
#include "libstore/flat_sql.h"
#include "libstore/libinfo_file.h"
#include "libstore/nolock_vfs.h"

namespace {

namespace fsys = std::filesystem;

// The shell's command -v exits with 0 when the program is on the PATH, and std::system passes that
// status on. A machine without the program skips the last part of one test instead of failing it.
bool haveSqlite3Program() { return std::system("command -v sqlite3 >/dev/null 2>&1") == 0; }

// Base of the tests here. The store keeps caches, aux reservations, the open-file limit and the
// compaction seams as process-wide state, so every test runs between two calls of resetFlat and
// gets its libraries from flatLibrary, inside the scratch directory of the base class.
class FlatDb : public libinfo_test::LibInfoScratch {
protected:
    void SetUp() override
    {
        // The base goes first here and last in TearDown, so that both resets run while the base's
        // own set-up is in force. In TearDown this also shuts the store down before the base class
        // does its own teardown.
        LibInfoScratch::SetUp();
        resetFlat();
    }
    void TearDown() override
    {
        resetFlat();
        LibInfoScratch::TearDown();
    }
    // Undoes whatever a test may have changed for the whole process. It is called from TearDown as
    // well because a failed ASSERT leaves the test body at once, and a line at the end of the test
    // would then not run.
    static void resetFlat()
    {
        // The shutdown comes before the reservations, limit and seams are reset, so databases left
        // open by a test are still closed under the settings they were used with.
        qztlibShutdown();
        libinfoShutdown();
        aux_reservation_clear();
        flat_set_open_file_limit(0);
        flat_set_compact_seams(nullptr);
        qztlibFileResetForTests();
        ::unsetenv("QZT_FLAT_NOFILE_PERCENT");
        ::unsetenv("QZT_TRACE_SQL");
    }
    // A flat library: an _info of flat type written by the library-info calls, with the
    // version and page size properties when given.
    std::string flatLibrary(const std::string& name, const char* version = nullptr,
                            int64_t pageSize = INT64_MIN)
    {
        std::string dir = path(name);
        ::mkdir(dir.c_str(), 0777);
        LibInfo* info = libinfoNewLibrary(dir.c_str(), 0);
        libinfoSetLibraryType(info, QZTLIB_TYPE_FLAT);
        if (version)
            libinfoSetFlatVersion(info, version);
        // INT64_MIN means that no page size was given. Zero or a negative number could not serve
        // for that, since the page size test has to write 0 and -5 into the library information.
        if (pageSize != INT64_MIN)
            libinfoSetFlatPageSize(info, pageSize);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a string does not allow.
        EXPECT_EQ(libinfoWriteLibrary(info), 0);
        libinfoFreeLibrary(info);
        // The store names a library by its full path.
        return fsys::canonical(dir).string();
    }
    static std::string transcript() { return ini_test::captured().transcript; }
    static void clearCaptured() { ini_test::captured() = ini_test::Captured{}; }
    // Numbers of the messages reported since the last clearCaptured. A refused version shows up
    // here as 176, while the wording goes to the errors text.
    static std::vector<int> reported() { return ini_test::captured().numbers; }
};

// --- the file layer --------------------------------------------------------------------------

TEST_F(FlatDb, NolockRegistryRefusesTwiceAndUnknownBase)
{
    // The rest of the test counts on starting unregistered, so a registration left over from
    // elsewhere stops it here.
    ASSERT_EQ(nolockIsRegistered(), 0);
    EXPECT_EQ(nolockUnregister(), SQLITE_MISUSE);
    EXPECT_EQ(nolockRegister("nolockvfs", "no-such-vfs", 0), SQLITE_ERROR);
    // A failed registration must leave nothing behind. Both the layer's own flag and SQLite's list
    // are checked, and the next call shows that a proper registration still succeeds after the
    // failure.
    EXPECT_EQ(nolockIsRegistered(), 0);
    EXPECT_EQ(sqlite3_vfs_find("nolockvfs"), nullptr);
    EXPECT_EQ(nolockRegister("nolockvfs", "unix", 0), SQLITE_OK);
    EXPECT_EQ(nolockRegister("nolockvfs", "unix", 0), SQLITE_MISUSE);
    EXPECT_NE(sqlite3_vfs_find("nolockvfs"), nullptr);
    // sqlite3_vfs_find with a null name returns the default file layer. It must stay a different
    // one, because connections opened without naming a layer are to keep SQLite's ordinary files
    // and locks.
    EXPECT_NE(sqlite3_vfs_find(nullptr), sqlite3_vfs_find("nolockvfs"));  // default unchanged
    EXPECT_EQ(nolockUnregister(), SQLITE_OK);
    EXPECT_EQ(nolockUnregister(), SQLITE_MISUSE);
    EXPECT_EQ(sqlite3_vfs_find("nolockvfs"), nullptr);
}

// Opens two databases through the layer and compares the method tables behind their files. One
// shared table is enough because the replaced functions are the same for each file and the others
// are taken over from the base table.
TEST_F(FlatDb, EveryFileSharesOneMethodTableWithoutLocksOrMappedReads)
{
    ASSERT_EQ(nolockRegister("nolockvfs", "unix", 0), SQLITE_OK);
    sqlite3* a = nullptr;
    sqlite3* b = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path("a.db").c_str(), &a, 6, "nolockvfs"), SQLITE_OK);
    // SQLite writes nothing to a new file until the first change, so the table is created to put
    // real bytes on disk. The header check at the end of the test needs them.
    ASSERT_EQ(sqlite3_exec(a, "CREATE TABLE t (x);", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_open_v2(path("b.db").c_str(), &b, 6, "nolockvfs"), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(b, "CREATE TABLE t (x);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_file* fa = nullptr;
    sqlite3_file* fb = nullptr;
    // This file control hands out the sqlite3_file that the connection itself uses for its main
    // database, so the check looks at the table SQLite really calls and not at a copy.
    sqlite3_file_control(a, "main", SQLITE_FCNTL_FILE_POINTER, &fa);
    sqlite3_file_control(b, "main", SQLITE_FCNTL_FILE_POINTER, &fb);
    ASSERT_TRUE(fa && fb);
    EXPECT_EQ(fa->pMethods, nolockMethods());
    EXPECT_EQ(fb->pMethods, nolockMethods());
    const sqlite3_io_methods* m = nolockMethods();
    const sqlite3_io_methods* base = nolockBaseMethods();
    EXPECT_EQ(m->xLock, nolockLock);
    EXPECT_EQ(m->xUnlock, nolockUnlock);
    EXPECT_EQ(m->xCheckReservedLock, nolockCheckReservedLock);
    // SQLite looks for the mapped-read methods xFetch and xUnfetch only in tables of version 3 and
    // up. Keeping the version at 2 or below makes it read through xRead, where the header can be
    // exchanged.
    EXPECT_LE(m->iVersion, 2);
    // Methods that need no change are the base layer's own function pointers, so closing, syncing
    // and asking for the size run without a wrapper in between.
    EXPECT_EQ(m->xClose, base->xClose);
    EXPECT_EQ(m->xSync, base->xSync);
    EXPECT_EQ(m->xFileSize, base->xFileSize);
    // An arbitrary start value that the function would hardly store by itself; finding it
    // unchanged shows that the out argument was left alone.
    int out = 12345;
    EXPECT_EQ(nolockCheckReservedLock(fa, &out), SQLITE_OK);
    EXPECT_EQ(out, 12345);  // the out argument is not written
    sqlite3_close(a);
    sqlite3_close(b);
    EXPECT_EQ(readBytes(path("a.db")).substr(0, 16), std::string(NOLOCK_FILE_HEADER, 16));
}

TEST_F(FlatDb, HeaderExchangeIsItsOwnInverseForWholeAndPartialSpans)
{
    // The length is given because the header ends in a zero byte. Built from the bare pointer, the
    // string would stop there and hold 15 characters.
    std::string sqliteHeader(NOLOCK_SQLITE_HEADER, 16);
    std::string storeHeader(NOLOCK_FILE_HEADER, 16);
    std::string buf = sqliteHeader + "tail";
    // The span is longer than the header: 20 bytes from offset 0. Bytes 0 to 15 are exchanged and
    // the four bytes of the tail have to come through unchanged.
    nolockExchangeHeader(buf.data(), static_cast<int>(buf.size()), 0);
    EXPECT_EQ(buf, storeHeader + "tail");
    nolockExchangeHeader(buf.data(), static_cast<int>(buf.size()), 0);
    EXPECT_EQ(buf, sqliteHeader + "tail");
    // A read of bytes 5..20 exchanges the same bytes a whole read would.
    std::string part = sqliteHeader.substr(5) + "xyzab";
    // The offset tells which header byte the buffer starts with. At offset 5 the first 11 buffer
    // bytes are header bytes 5 to 15, and the remaining five lie past the header and stay as they
    // are.
    nolockExchangeHeader(part.data(), static_cast<int>(part.size()), 5);
    EXPECT_EQ(part, storeHeader.substr(5) + "xyzab");
    // Past the header nothing changes.
    std::string later = sqliteHeader;
    // Offset 16 is the first one past the header, so this is the boundary case: a full 16-byte
    // buffer with the very bytes of the header, yet nothing to exchange.
    nolockExchangeHeader(later.data(), 16, 16);
    EXPECT_EQ(later, sqliteHeader);
}

// Shows that the store's file differs from a standard database in its first 16 bytes and nowhere
// else that matters to SQLite. With those bytes put back, the sqlite3 program must find the file
// sound and read the row.
TEST_F(FlatDb, MainDatabaseCarriesTheStoreHeaderAndIsSoundSqliteUnderneath)
{
    std::string lib = flatLibrary("lib");
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(dbmainfiles_insert_or_replace(m, 1, 1, "top", "_info", 10, 0), 0);
    // The store is shut down before the raw bytes are read, so that the file is looked at after
    // its connection has been closed.
    qztlibShutdown();
    std::string bytes = readBytes(lib + "/_lib.qdb");
    // A SQLite database begins with a header of 100 bytes, so a shorter file would not hold even
    // that.
    ASSERT_GE(bytes.size(), 100u);
    EXPECT_EQ(bytes.substr(0, 16), std::string("Tessarin dbg 1 \0", 16));
    EXPECT_EQ(bytes.find("SQLite format 3"), std::string::npos);
    if (!haveSqlite3Program())
        GTEST_SKIP() << "sqlite3 program missing";
    std::string copy = path("copy.db");
    // The exchange is done by hand here, without the layer's own function, so the check does not
    // depend on the code it is testing. Everything from byte 16 on is copied as it is.
    writeBytes(copy, std::string(NOLOCK_SQLITE_HEADER, 16) + bytes.substr(16));
    auto r = testsupport::runShell("sqlite3 " + testsupport::quote(copy) +
                                       " 'PRAGMA integrity_check; PRAGMA page_size; SELECT "
                                       "duname,name,size FROM mainfiles;'",
                                   path("o"), path("e"));
    EXPECT_EQ(r.rc, 0) << r.err;
    // One line for each of the three statements: the integrity result, SQLite's page size, and the
    // row with its columns joined by the program's default separator.
    EXPECT_EQ(r.out, "ok\n8192\ntop|_info|10\n");
    // The store file as it lies on disk is no database for a standard build.
    r = testsupport::runShell("sqlite3 " + testsupport::quote(lib + "/_lib.qdb") + " 'SELECT 1 FROM meta;'",
                              path("o"), path("e"));
    EXPECT_NE(r.rc, 0);
}

// The reverse case of the header test. The layer exchanges the first 16 bytes on reading, so a
// standard header reaches SQLite as the store's header, and SQLite answers that the file is not a
// database.
TEST_F(FlatDb, StandardSqliteFileIsRefusedAndLeftAsItWas)
{
    std::string lib = flatLibrary("lib");
    sqlite3* db = nullptr;
    // A null layer name selects SQLite's default one, which writes the standard header. The file
    // lies exactly where the store expects its main database, and the meta table makes it
    // plausible apart from the header.
    ASSERT_EQ(sqlite3_open_v2((lib + "/_lib.qdb").c_str(), &db, 6, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE meta (key TEXT, value1 INTEGER, value2 INTEGER);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    std::string before = readBytes(lib + "/_lib.qdb");
    ASSERT_EQ(before.substr(0, 15), "SQLite format 3");
    EXPECT_EQ(dbinfo_open(lib.c_str(), lib.c_str(), 0), nullptr);
    EXPECT_NE(transcript().find("init_dbinfo() DATABASE ERROR: (sqlite3_exec): file is not a database"),
              std::string::npos)
        << transcript();
    EXPECT_EQ(dbinfo_open(lib.c_str(), lib.c_str(), 1), nullptr);
    qztlibShutdown();
    // Neither the writing nor the reading open may have touched the file. Comparing the whole
    // content also catches a change that would leave the size the same.
    EXPECT_EQ(readBytes(lib + "/_lib.qdb"), before);
}

// --- opening ---------------------------------------------------------------------------------

TEST_F(FlatDb, NewMainDatabaseTakesItsValuesFromTheLibraryInformation)
{
    // Each case pairs what is put into the library information with what the new database has to
    // hold. A missing version gives 0.1 and a missing page size the default, while an explicit 0.0
    // must be kept and not be taken for missing.
    struct Case {
        const char* version;
        int64_t pageSize;
        int major, minor, page;
    } cases[] = {
        {nullptr, INT64_MIN, 0, 1, FLAT_DEFAULT_PAGE_SIZE},
        {"1.1", 4096, 1, 1, 4096},
        {"0.0", INT64_MIN, 0, 0, FLAT_DEFAULT_PAGE_SIZE},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string lib = flatLibrary("lib" + std::to_string(n++), c.version, c.pageSize);
        dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
        ASSERT_NE(m, nullptr) << lib;
        // Start values that no version holds, so a call that answers 0 without filling its
        // arguments is noticed.
        int a = -9, b = -9;
        EXPECT_EQ(meta_select_int_int(m, nullptr, "version", &a, &b), 0);
        EXPECT_EQ(a, c.major);
        EXPECT_EQ(b, c.minor);
        // Every value exists twice, as a row in the meta table and as a field of the open record.
        // Both are checked because later code may work from the record without reading the table
        // again.
        EXPECT_EQ(m->versionMajor, c.major);
        EXPECT_EQ(m->versionMinor, c.minor);
        EXPECT_EQ(meta_select_int(m, nullptr, "pagesize"), c.page);
        EXPECT_EQ(m->pageSize, c.page);
        EXPECT_EQ(meta_select_int(m, nullptr, "percent_page_deletes"), 0);
        EXPECT_EQ(meta_select_int(m, nullptr, "threshold_page_deletes"), 0);
        EXPECT_EQ(meta_select_int(m, nullptr, "generation"), 0);
        EXPECT_EQ(m->generation, 0);
        // A key without a row reads as -1. That keeps it apart from the keys just above, which a
        // new database holds with the value 0.
        EXPECT_EQ(meta_select_int(m, nullptr, "page_inserts"), -1);
        EXPECT_EQ(m->deferred, 0);
        EXPECT_EQ(m->lib.type, QZTLIB_TYPE_FLAT);
    }
    EXPECT_EQ(transcript(), "");
}

// Versions up to the current 1.1 are accepted, and a higher minor or major number is refused. Each
// case goes through both ways in: creating a database from the library information, and reading
// one that already carries the version in its meta table.
TEST_F(FlatDb, VersionsAreCheckedForWritingAndReadingOpens)
{
    struct Case {
        const char* version;
        bool accepted;
        int major, minor;
    } cases[] = {
        {"0.0", true, 0, 0}, {"0.1", true, 0, 1},  {"1.0", true, 1, 0},
        {"1.1", true, 1, 1}, {"1.2", false, 1, 2}, {"2.0", false, 2, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Writing open of a new database.
        std::string lib = flatLibrary("w" + std::to_string(n), c.version);
        clearCaptured();
        dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
        EXPECT_EQ(m != nullptr, c.accepted);
        if (!c.accepted) {
            // The comparison with a one-element vector also says that the refusal is reported
            // once, with no second message following from the first.
            ASSERT_EQ(reported(), std::vector<int>{176});
            std::string expected = "Library version check (write) for " + lib +
                                   "/_lib.qdb failed: database version (" + std::to_string(c.major) + "." +
                                   std::to_string(c.minor) +
                                   ") is not compatible with current version (1.1).";
            EXPECT_NE(ini_test::captured().errors.find(expected), std::string::npos)
                << ini_test::captured().errors;
        }
        // Reading open of a database that holds the version.
        std::string ro = flatLibrary("r" + std::to_string(n++), "1.1");
        dbinfo* w = dbinfo_open(ro.c_str(), ro.c_str(), 0);
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(meta_delete_key(w, nullptr, "version"), 0);
        ASSERT_EQ(meta_insert_int_int(w, nullptr, "version", c.major, c.minor), 0);
        // Without the shutdown the next open would get the cached writable record back, and the
        // version row would not be checked again.
        qztlibShutdown();
        clearCaptured();
        m = dbinfo_open(ro.c_str(), ro.c_str(), 1);
        EXPECT_EQ(m != nullptr, c.accepted);
        if (!c.accepted) {
            EXPECT_NE(ini_test::captured().errors.find("Library version check (read) for " + ro),
                      std::string::npos);
        }
        qztlibShutdown();
    }
}

// Two refusals that differ in how loud they are. A library without a database gives null without
// any message and without creating the file, while a database without its version row is reported.
TEST_F(FlatDb, ReadOnlyOpensRefuseMissingVersionRowAndTakeNoMissingDatabase)
{
    std::string none = flatLibrary("none");
    clearCaptured();
    EXPECT_EQ(dbinfo_open(none.c_str(), none.c_str(), 1), nullptr);
    EXPECT_EQ(transcript(), "");
    EXPECT_TRUE(reported().empty());
    EXPECT_FALSE(fsys::exists(none + "/_lib.qdb"));

    std::string lib = flatLibrary("lib");
    dbinfo* w = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(meta_delete_key(w, nullptr, "version"), 0);
    qztlibShutdown();
    clearCaptured();
    EXPECT_EQ(dbinfo_open(lib.c_str(), lib.c_str(), 1), nullptr);
    EXPECT_EQ(reported(), std::vector<int>{176});
    // An absent version row leaves both halves at -1, so the message shows -1.-1 and the ordinary
    // version comparison does the refusing.
    EXPECT_NE(ini_test::captured().errors.find("database version (-1.-1)"), std::string::npos);
}

TEST_F(FlatDb, UnreadableVersionTextIsReportedAndRefused)
{
    std::string lib = flatLibrary("lib", "abc");
    EXPECT_EQ(dbinfo_open(lib.c_str(), lib.c_str(), 0), nullptr);
    EXPECT_NE(transcript().find("init_dbinfo(): DATABASE ERROR: unrecognized database version \"abc\".  "
                                "Expecting version format similar to \"1.1\".\n"),
              std::string::npos)
        << transcript();
    EXPECT_EQ(reported(), std::vector<int>{176});
}

TEST_F(FlatDb, UnusablePageSizeRefusesTheOpen)
{
    for (int64_t size : {int64_t{0}, int64_t{-5}, int64_t{FLAT_MAX_PAGE_SIZE} + 1}) {
        // Adding 10 keeps a minus sign out of the directory name: -5 becomes p5 and 0 becomes p10.
        // The third size is one past the largest accepted, which tests the upper bound exactly.
        std::string lib = flatLibrary("p" + std::to_string(size + 10), nullptr, size);
        clearCaptured();
        EXPECT_EQ(dbinfo_open(lib.c_str(), lib.c_str(), 0), nullptr) << size;
        EXPECT_NE(transcript().find("init_dbinfo(): DATABASE ERROR: unusable page size"), std::string::npos);
    }
}

TEST_F(FlatDb, RelativeAndFullPathsShareOneRecordAndWritableAccessReopens)
{
    std::string lib = flatLibrary("lib");
    dbinfo* ro = nullptr;
    {
        // The database has to exist before the reading open below, because a read-only open does
        // not create one.
        dbinfo* w = dbinfo_open(lib.c_str(), lib.c_str(), 0);
        ASSERT_NE(w, nullptr);
        qztlibShutdown();
    }
    // The working directory belongs to the whole process. It is put back right after the open and
    // before the next ASSERT, since a failure there would leave the test with the directory still
    // changed.
    std::string saved = fsys::current_path();
    fsys::current_path(path(""));
    ro = dbinfo_open("lib", "lib", 1);
    fsys::current_path(saved);
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(ro->deferred, 1);
    dbinfo* full = dbinfo_open(lib.c_str(), lib.c_str(), 1);
    // Pointer equality is the point here: the record is found by the library's full path, so the
    // relative name "lib" and the absolute path must not lead to two records for one file.
    EXPECT_EQ(full, ro);
    // Asking for writing reopens the same record writable.
    dbinfo* w = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    // The pointer handed out earlier for reading stays valid and now refers to a writable record.
    // Deferred drops from 1 to 0, and the insert below goes straight into the database.
    EXPECT_EQ(w, ro);
    EXPECT_EQ(w->deferred, 0);
    EXPECT_EQ(w->closed, 0);
    EXPECT_EQ(dbmainfiles_insert_or_replace(w, 1, 1, "a", "b", 1, 0), 0);
}

// Closing gives up the connections but not the records. Ids, masks and the aux record have to
// survive, because callers may still hold pointers to them and the process must go on writing its
// own store.
TEST_F(FlatDb, ReopeningKeepsTheRecordWithItsIdsAndCaches)
{
    std::string lib = flatLibrary("lib");
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    auxdbinfo* a = auxdbinfo_get(m, 1, 0, 0);  // claims id 1
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->readOnly, 0);
    EXPECT_EQ(m->ownAuxId, 1);
    EXPECT_EQ(qztlibClose(&m->lib), 0);
    EXPECT_EQ(m->closed, 1);
    EXPECT_EQ(a->closed, 1);
    EXPECT_EQ(dbinfo_reopen(m), m);
    // Id n is bit n - 1 of the mask, so id 1 alone gives 1. Had the reopen cleared the mask, the
    // next reservation could hand out id 1 a second time.
    EXPECT_EQ(m->auxMask, 1u);
    EXPECT_EQ(m->ownAuxId, 1);
    EXPECT_EQ(m->auxCount, 1);
    EXPECT_EQ(auxdbinfo_get(m, 1, 0, 0), a);
    // Asking for the store again returns the old record and opens its connection on the way, so no
    // separate reopen call is needed for aux stores.
    EXPECT_EQ(a->closed, 0);
}

TEST_F(FlatDb, WriterClaimsFreeAuxIdsAndReadsReservedOnes)
{
    std::string lib = flatLibrary("lib");
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    // The reservation for a job skips id 1 although nothing is taken yet. That is why the writer
    // can still claim 1 for itself two lines below.
    int job = qztlibDBReserveAux(&m->lib, 0);
    EXPECT_EQ(job, 2);  // never 1
    auxdbinfo* own = auxdbinfo_get(m, 1, 0, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->readOnly, 0);
    EXPECT_EQ(m->ownAuxId, 1);
    // The job's id gives a store the writer only reads; its files must exist first.
    auxdbinfo* reserved = auxdbinfo_get(m, 2, 0, 0);
    // A store whose id is reserved for somebody else is opened read-only, and a read-only open
    // cannot create files. As the job has written nothing so far, the answer is null with a
    // message.
    EXPECT_EQ(reserved, nullptr);
    EXPECT_NE(transcript().find("Cannot open page file"), std::string::npos);
}

// The public handle is the lib member inside the store's record, which is why qztlibFlatRecord can
// lead from one to the other and the comparisons below use addresses. The second half checks how a
// file path and the flags choose between the library's database and a unit's own.
TEST_F(FlatDb, LibraryHandleIsTheCachedRecordOfTheChosenDatabase)
{
    std::string lib = flatLibrary("lib");
    qztlibinfo* h = qztlibOpen(lib.c_str(), QZTLIB_WRITE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->type, QZTLIB_TYPE_FLAT);
    EXPECT_EQ(std::string(h->path), lib);
    dbinfo* m = qztlibFlatRecord(h);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->deferred, 0);
    EXPECT_EQ(qztlibOpen(lib.c_str(), QZTLIB_READ), h);  // writable record kept
    EXPECT_EQ(dbmainfiles_insert_or_replace(m, 1, 1, "top", "x", 1, 0), 0);
    EXPECT_EQ(qztlibReset(h), 0);
    EXPECT_EQ(free_qztlibinfo(h), 0);
    EXPECT_EQ(qztlibClose(h), 0);
    EXPECT_EQ(m->closed, 1);
    // The record was closed just above, yet the lookup finds the row: reading functions reopen a
    // closed record by themselves.
    EXPECT_EQ(mainfiles_get(m, "top", "x", nullptr, nullptr, nullptr, nullptr, nullptr), 1);

    // A unit directory with a database of its own.
    ::mkdir((lib + "/top").c_str(), 0777);
    dbinfo* unit = dbinfo_open((lib + "/top").c_str(), lib.c_str(), 0);
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(unit, m);
    EXPECT_EQ(flat_db_exists(lib.c_str(), "top"), 1);
    EXPECT_EQ(flat_db_exists(lib.c_str(), "other"), 0);
    std::string file = lib + "/top/x";
    // With QZTLIB_WRITE alone, the path decides: the unit directory has its own database, so that
    // one is chosen. With QZTLIB_DB_BY_FLAGS in the next two calls the decision rests on the
    // flags, and the same path leads to the library's database as soon as QZTLIB_UNIT_DB is left
    // out.
    EXPECT_EQ(qztlibOpen2(file.c_str(), QZTLIB_WRITE, QZTLIB_TYPE_FLAT), &unit->lib);
    EXPECT_EQ(qztlibOpen2(file.c_str(), QZTLIB_DB_BY_FLAGS | QZTLIB_UNIT_DB, QZTLIB_TYPE_FLAT), &unit->lib);
    EXPECT_EQ(qztlibOpen2(file.c_str(), QZTLIB_DB_BY_FLAGS, QZTLIB_TYPE_FLAT), &m->lib);
    int joined = -1;
    // The flag joined says whether the subdirectory was appended to the library path. The returned
    // string belongs to the caller in either case and is released with nopool_free.
    char* p = flat_subdir_path(lib.c_str(), "top", &joined, 2);
    EXPECT_EQ(std::string(p), lib);
    EXPECT_EQ(joined, 0);
    nopool_free(p);
    p = flat_subdir_path(lib.c_str(), "other", &joined, 1);
    EXPECT_EQ(std::string(p), lib + "/other");
    EXPECT_EQ(joined, 1);
    nopool_free(p);
}

TEST_F(FlatDb, FilePathsResolveToTheirRecords)
{
    std::string lib = flatLibrary("lib", "1.1");
    std::string file = lib + "/top/a.dat";
    dbinfo* m = nullptr;
    auxdbinfo* a = nullptr;
    char* flat = nullptr;
    char* du = nullptr;
    char* name = nullptr;
    sqlite3* adb = nullptr;
    // The out arguments start at 9, so that the values checked after the successful calls must
    // have been written by them.
    int fileid = 0, flags = 9;
    int64_t size = 9, time = 9;
    // A new file, read-only: no store.
    EXPECT_FALSE(dbinfo_for_path(1, 0, file.c_str(), &m, &a, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &fileid, &size, &time, &flags));
    // A new file to write: the process's own store, reserved on first need.
    ASSERT_TRUE(dbinfo_for_path(0, 0, file.c_str(), &m, &a, &flat, nullptr, &du, &name, &adb, &fileid, &size,
                                &time, &flags));
    // A file without a row is answered with file id -1 and size 0, which lets the caller tell a
    // new file from an existing empty one.
    EXPECT_EQ(fileid, -1);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(m->ownAuxId, 1);
    EXPECT_EQ(a->auxid, 1);
    EXPECT_EQ(adb, a->db);
    EXPECT_EQ(std::string(flat), lib);
    EXPECT_STREQ(du, "top");
    EXPECT_STREQ(name, "a.dat");
    // The three strings are copies owned by the caller. Arguments that are not wanted may be null,
    // as the read-only calls show.
    nopool_free(flat);
    nopool_free(du);
    nopool_free(name);
    // The row is written without any page data. The reading call below then succeeds where the
    // first one failed, so what counts is the row and an existing store, not the content.
    ASSERT_EQ(dbmainfiles_insert_or_replace(m, 1, 5, "top", "a.dat", 12, 0x800), 0);
    ASSERT_TRUE(dbinfo_for_path(1, 0, file.c_str(), &m, &a, nullptr, nullptr, nullptr, nullptr, nullptr,
                                &fileid, &size, &time, &flags));
    EXPECT_EQ(fileid, 5);
    EXPECT_EQ(size, 12);
    EXPECT_EQ(flags, 0x800);
    EXPECT_FALSE(dbinfo_for_path(0, 0, path("nolib/x/y").c_str(), &m, &a, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, &fileid, &size, &time, &flags));
}

// Whether an aux store is writable depends on who holds its id. The test plays three processes in
// turn: one that creates the stores, a foreground writer that has given an id away, and a
// background job with a reservation of its own.
TEST_F(FlatDb, StoresReservedForOthersAreOpenedReadOnly)
{
    std::string lib = flatLibrary("lib", "1.1");
    {
        // A writer makes stores 2 and 3 (claiming their ids) and goes.
        dbinfo* w = dbinfo_open(lib.c_str(), lib.c_str(), 0);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(auxdbinfo_get(w, 2, 0, 0), nullptr);
        ASSERT_NE(auxdbinfo_get(w, 3, 0, 0), nullptr);
        // The shutdown drops the claimed ids but leaves the files of stores 2 and 3 on disk. The
        // next record therefore starts with free ids and finds stores it can open without creating
        // them.
        qztlibShutdown();
    }
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(qztlibDBReserveAux(&m->lib, 0), 2);  // for a background job
    auxdbinfo* a = auxdbinfo_get(m, 2, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->readOnly, 1);
    // Opening a store for reading is no claim: the process still has no aux id of its own.
    EXPECT_EQ(m->ownAuxId, -1);
    qztlibShutdown();

    // A background job holding id 3 reads store 2 and writes store 3.
    aux_reservation_add(lib.c_str(), 3);
    m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    auxdbinfo* other = auxdbinfo_get(m, 2, 0, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->readOnly, 1);
    auxdbinfo* mine = auxdbinfo_get(m, 3, 0, 0);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->readOnly, 0);
    EXPECT_GT(auxfile_insert(mine, 0, nullptr), 0);
    // The two inserts differ only in the store they go to. The one whose id is not reserved by
    // this process answers -1 instead of a file id.
    EXPECT_EQ(auxfile_insert(other, 0, nullptr), -1);
}

// --- aux ids ---------------------------------------------------------------------------------

TEST_F(FlatDb, AuxIdsAreTheLowestFreeAndAFullMaskIsRefused)
{
    std::string lib = flatLibrary("lib");
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(reserve_next_auxid(m, 0), 1);
    EXPECT_EQ(reserve_next_auxid(m, 0), 2);
    EXPECT_EQ(reserve_next_auxid(m, 0), 3);
    EXPECT_EQ(release_auxid(m, 1), 0);
    // Id 1 was just released while 2 and 3 are still taken, so the search starts from the bottom
    // again and does not continue with 4.
    EXPECT_EQ(reserve_next_auxid(m, 0), 1);
    m->auxMask = 0xBu;  // 1, 2 and 4
    // The mask 0xB is binary 1011, with bits 0, 1 and 3 set. The lowest clear bit is bit 2, which
    // is id 3, so a gap is filled before anything above it.
    EXPECT_EQ(reserve_next_auxid(m, 0), 3);
    m->auxMask = 0xFFFFFFFFu;
    EXPECT_EQ(reserve_next_auxid(m, 0), -1);
    // A refused reservation must leave the mask alone, or a later release would work on a wrong
    // picture of the taken ids.
    EXPECT_EQ(m->auxMask, 0xFFFFFFFFu);
    // The mask has 32 bits, so 33 is the first id above the range. Id 32 in the next line is the
    // last one inside it: releasing it clears bit 31 and turns 0xFFFFFFFF into 0x7FFFFFFF.
    EXPECT_EQ(release_auxid(m, 33), -1);
    EXPECT_EQ(qztlibDBReleaseAux(&m->lib, 32), 0);
    EXPECT_EQ(m->auxMask, 0x7FFFFFFFu);
}

TEST_F(FlatDb, LibraryReservationDeletesAStaleCommandFile)
{
    std::string lib = flatLibrary("lib");
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    // The file name carries the aux id, here 2, the one the next job will get. Lines left by an
    // earlier holder would otherwise stand in front of the new job's and be executed with them.
    writeBytes(lib + "/_lib2_0.qdx", "stale\n");
    EXPECT_EQ(qztlibDBReserveAux(&m->lib, 0), 2);
    EXPECT_FALSE(fsys::exists(lib + "/_lib2_0.qdx"));
    dbinfo* ro = nullptr;
    qztlibShutdown();
    ro = dbinfo_open(lib.c_str(), lib.c_str(), 1);
    ASSERT_NE(ro, nullptr);
    // Reserving and releasing change the state of a writer, so a record opened for reading answers
    // -1 to both.
    EXPECT_EQ(qztlibDBReserveAux(&ro->lib, 0), -1);
    EXPECT_EQ(qztlibDBReleaseAux(&ro->lib, 2), -1);
}

TEST_F(FlatDb, BackgroundProcessIsRefusedWritesOutsideItsReservation)
{
    std::string lib = flatLibrary("lib");
    std::string other = flatLibrary("other");
    {
        // Both databases are made while the process is still a foreground writer. Once the
        // reservation exists, a writing open no longer creates or changes a main database.
        dbinfo* w = dbinfo_open(lib.c_str(), lib.c_str(), 0);
        ASSERT_NE(w, nullptr);
        dbinfo* o = dbinfo_open(other.c_str(), other.c_str(), 0);
        ASSERT_NE(o, nullptr);
        qztlibShutdown();
    }
    aux_reservation_add(lib.c_str(), 3);
    // The lower-level init_dbinfo refuses a background write outright. The call of dbinfo_open
    // further down asks for the same and gets a read-only, deferred record instead, which is how a
    // job can keep using the ordinary calls.
    EXPECT_EQ(init_dbinfo(nullptr, lib.c_str(), lib.c_str(), 0, nullptr), nullptr);
    EXPECT_NE(transcript().find("init_dbinfo(): INTERNAL ERROR: Background process attempting write to "
                                "main database " +
                                lib + "\n"),
              std::string::npos);
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);  // read-only in the background
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->deferred, 1);
    EXPECT_EQ(reserve_next_auxid(m, 0), -1);
    auxdbinfo* mine = auxdbinfo_get(m, 3, m->generation, 0);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->readOnly, 0);
    dbinfo* o = dbinfo_open(other.c_str(), other.c_str(), 0);
    ASSERT_NE(o, nullptr);
    clearCaptured();
    // The reservation holds for one library, not for the number alone. Id 3 belongs to this
    // process in the first library, so using it in the second is refused with a message naming
    // that location.
    EXPECT_EQ(auxdbinfo_get(o, 3, 0, 0), nullptr);
    EXPECT_EQ(transcript(),
              "init_auxdbinfo(): INTERNAL ERROR: Background process attempting unreserved "
              "write to library location " +
                  other + "\n");
}

// --- the open-file budget -------------------------------------------------------------------

TEST_F(FlatDb, BudgetClosesEveryCachedDatabaseOncePastThePercentage)
{
    ::setenv("QZT_FLAT_NOFILE_PERCENT", "50", 1);
    // A set limit keeps the sums independent of the machine. Half of 512 is 256, which is the
    // largest count still allowed.
    flat_set_open_file_limit(512);
    std::string lib = flatLibrary("lib");
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(qztlibOpenFileCount(), 1);
    // The counter is raised without opening anything, so the threshold is reached without 256 real
    // descriptors.
    qztlibOpenFileCountAdd(255);  // 256 open: 256 * 100 is not above 50 * 512
    flat_limit_open_files();
    EXPECT_EQ(m->closed, 0);
    qztlibOpenFileCountAdd(1);  // 257
    flat_limit_open_files();
    EXPECT_EQ(m->closed, 1);
    // One real database was closed, and 257 less 1 leaves the 256 that were only counted. The last
    // line of the test takes those out again.
    EXPECT_EQ(qztlibOpenFileCount(), 256);
    // The next use reopens it.
    EXPECT_EQ(dbmainfiles_insert_or_replace(m, 1, 1, "u", "f", 0, 0), 0);
    EXPECT_EQ(m->closed, 0);
    qztlibOpenFileCountAdd(-256);
}

TEST_F(FlatDb, RunningOutOfDescriptorsClosesTheCacheAndRetriesOnce)
{
    std::string a = flatLibrary("a");
    std::string b = flatLibrary("b");
    std::string c = flatLibrary("c");
    // The descriptor limit is lowered in a child so that the test process keeps its own.
    // Assertions made in the child would not reach the parent's report, so each way to fail has
    // its own exit code from 10 to 14, and _exit skips the cleanup inherited from the parent.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // No connection crosses the fork: the child opens its own.
        flat_set_open_file_limit(1 << 30);  // the budget stays out of the way
        dbinfo* ma = dbinfo_open(a.c_str(), a.c_str(), 0);
        dbinfo* mb = dbinfo_open(b.c_str(), b.c_str(), 0);
        if (!ma || !mb)
            ::_exit(10);
        // The lowest free descriptor becomes the limit: the next open fails with EMFILE
        // until the cached databases (on lower descriptors) are closed.
        int lowest = ::open("/dev/null", O_RDONLY);
        if (lowest < 0)
            ::_exit(11);
        ::close(lowest);
        struct rlimit rl {};
        ::getrlimit(RLIMIT_NOFILE, &rl);
        // The soft limit is one more than the highest descriptor allowed. If the lowest free one
        // is 7, descriptors 0 to 6 stay usable and a request for 7 fails, although nothing already
        // open is affected.
        rl.rlim_cur = static_cast<rlim_t>(lowest);
        if (::setrlimit(RLIMIT_NOFILE, &rl) != 0)
            ::_exit(11);
        dbinfo* mc = dbinfo_open(c.c_str(), c.c_str(), 0);
        if (!mc)
            ::_exit(12);
        // The third database can only be open if descriptors were given back, so both earlier
        // records must be marked closed and the new one not.
        if (!ma->closed || !mb->closed || mc->closed)
            ::_exit(13);
        ::_exit(dbmainfiles_insert_or_replace(mc, 1, 1, "u", "f", 0, 0) == 0 ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Checked before the exit code is read, because a child ended by a signal has no exit code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FlatDb, SqlTraceFollowsTheSwitch)
{
    std::string lib = flatLibrary("lib");
    ::setenv("QZT_TRACE_SQL", "0", 1);
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    dbmainfiles_insert_or_replace(m, 1, 1, "u", "f", 0, 0);
    EXPECT_EQ(transcript().find(" SQL: "), std::string::npos);
    qztlibShutdown();
    ::setenv("QZT_TRACE_SQL", "1", 1);
    // The store was shut down before the switch changed, so this is a fresh open under the new
    // setting and not the cached record from above.
    m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    clearCaptured();
    dbmainfiles_insert_or_replace(m, 1, 2, "u", "g", 0, 0);
    std::string t = transcript();
    // rfind with position 0 can match only at the start, which makes it a prefix test. The trace
    // line has to begin with the time and name the statement after it.
    EXPECT_EQ(t.rfind(" TIME: ", 0), 0u) << t;
    EXPECT_NE(t.find(" SQL: INSERT OR REPLACE INTO mainfiles"), std::string::npos) << t;
}

// --- main database operations -------------------------------------------------------------

TEST_F(FlatDb, MainfilesRowsAreWrittenReadRenamedAndDeleted)
{
    std::string lib = flatLibrary("lib");
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    // The size is above 2147483647, so it would not survive on a path that went through a 32-bit
    // integer.
    ASSERT_EQ(dbmainfiles_insert_or_replace(m, 1, 7, "top", "a.dat", 3000000000LL, 0x800), 0);
    int auxid = 0, fileid = 0, flags = 0;
    int64_t size = 0, time = 0;
    ASSERT_EQ(mainfiles_get(m, "top", "a.dat", &auxid, &fileid, &size, &time, &flags), 1);
    EXPECT_EQ(auxid, 1);
    EXPECT_EQ(fileid, 7);
    EXPECT_EQ(size, 3000000000LL);
    EXPECT_EQ(flags, 0x800);
    EXPECT_GT(time, 0);
    // Same (duname, name): the row is replaced whatever its ids were.
    ASSERT_EQ(dbmainfiles_insert_or_replace(m, 2, 9, "top", "a.dat", 5, 0), 0);
    ASSERT_EQ(mainfiles_get(m, "top", "a.dat", &auxid, &fileid, &size, nullptr, nullptr), 1);
    EXPECT_EQ(auxid, 2);
    EXPECT_EQ(fileid, 9);
    // A null name is answered like a missing row and not as an error.
    EXPECT_EQ(mainfiles_get(m, "top", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    char* du = nullptr;
    char* name = nullptr;
    // The lookup in the other direction, from the pair of ids to the names. The names come back as
    // copies that the caller frees.
    ASSERT_EQ(mainfiles_get2(m, 2, 9, &du, &name, &size, nullptr, nullptr), 1);
    EXPECT_STREQ(du, "top");
    EXPECT_STREQ(name, "a.dat");
    nopool_free(du);
    nopool_free(name);
    EXPECT_EQ(dbmainfiles_update_auxid_fileid(m, 77, 1, 2, 9), 0);
    ASSERT_EQ(mainfiles_get(m, "top", "a.dat", nullptr, nullptr, &size, nullptr, &flags), 1);
    EXPECT_EQ(size, 77);
    EXPECT_EQ(flags, 1);
    // The new pair of names comes first and the old pair last. Swapping them would look for a row
    // that does not exist.
    EXPECT_EQ(dbmainfiles_rename(m, "top2", "b.dat", "top", "a.dat"), 0);
    EXPECT_EQ(mainfiles_get(m, "top2", "b.dat", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // An update that matches no row still counts as success. The two deletions at the end of the
    // test answer -1 in the same situation, so callers cannot treat the results alike.
    EXPECT_EQ(dbmainfiles_update_duname(m, "top3", "nothing"), 0);
    EXPECT_EQ(dbmainfiles_update_duname(m, "top3", "top2"), 0);
    EXPECT_EQ(dbmainfiles_update_time(m, "top3", "b.dat"), 0);
    EXPECT_EQ(mainfiles_get(m, "top3", "b.dat", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // A file without a row cannot be deleted; the row of a file whose store has no
    // files (aux 2 was never written here) neither.
    EXPECT_EQ(dbmainfiles_delete_duname_name(m, "top3", "missing"), -1);
    EXPECT_EQ(dbdeletepages_duname(m, "nothing"), -1);
}

// Follows the block counters through two processes' worth of work. Inserts and deletes are first
// counted in the aux record and then added to the main database, and the deletion of a file goes
// on working when its store may only be read.
TEST_F(FlatDb, DeletingAFileDeletesItsBlocksOrCountsThemInAReadOnlyStore)
{
    std::string lib = flatLibrary("lib", "1.1");
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    auxdbinfo* a = auxdbinfo_get(m, 1, 0, 0);
    ASSERT_NE(a, nullptr);
    int fileid = auxfile_get_fileid(a, nullptr);
    ASSERT_GT(fileid, 0);
    for (int seq = 0; seq < 3; ++seq)
        ASSERT_EQ(auxblock_insert(a, fileid, seq, seq + 1, 0), 0);
    EXPECT_EQ(a->pageInserts, 3);
    ASSERT_EQ(dbmainfiles_insert_or_replace(m, 1, fileid, "u", "f", 3 * 8192, 0), 0);
    int other = auxfile_get_fileid(a, nullptr);
    for (int seq = 0; seq < 2; ++seq)
        ASSERT_EQ(auxblock_insert(a, other, seq, seq + 10, 0), 0);
    ASSERT_EQ(dbmainfiles_insert_or_replace(m, 1, other, "u", "g", 2 * 8192, 0), 0);
    dbinfo_sync(m);
    // The sync adds the 3 and 2 inserted blocks to the meta table and sets the counter in the
    // record back to 0, so that a later sync does not add the same five again.
    EXPECT_EQ(meta_select_int2(m, nullptr, "page_inserts"), 5);
    EXPECT_EQ(a->pageInserts, 0);
    ASSERT_EQ(dbmainfiles_delete_duname_name(m, "u", "f"), 0);
    EXPECT_EQ(a->pageDeletes, 3);
    EXPECT_EQ(mainfiles_get(m, "u", "f", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    qztlibShutdown();

    // Another writer process sees aux store 1 as someone else's: the row goes, the
    // blocks are only counted. (No compaction at the opens: the counters are the subject.)
    FlatCompactSeams none{};
    flat_set_compact_seams(&none);
    m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    // The bit is set by hand while ownAuxId stays unset. To this record id 1 is therefore taken,
    // but not by itself, which is what makes the next call open the store read-only.
    m->auxMask = 1u;  // id 1 is taken in this process
    auxdbinfo* ro = auxdbinfo_get(m, 1, 0, 0);
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(ro->readOnly, 1);
    EXPECT_EQ(auxfile_insert(ro, 0, nullptr), -1);
    EXPECT_EQ(auxblock_insert(ro, other, 5, 1, 0), -1);
    ASSERT_EQ(dbmainfiles_delete_duname(m, "u"), 0);
    // The blocks of the second file cannot be removed from here, but they are counted so that the
    // total of deleted blocks stays right.
    EXPECT_EQ(ro->pageDeletes, 2);
    EXPECT_EQ(mainfiles_get(m, "u", "g", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    qztlibShutdown();
    m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    // The first shutdown stored 3 deleted blocks and the second added 2. The total lives in the
    // database, so it is read through a new open.
    EXPECT_EQ(meta_select_int2(m, nullptr, "page_deletes"), 5);
}

TEST_F(FlatDb, AuxFilesAndPagesFollowTheirFormats)
{
    std::string lib = flatLibrary("lib");  // 0.1: page format
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    auxdbinfo* a = auxdbinfo_get(m, 1, 0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->tailFd, -1);
    // In this format the blocks lie in the page file. There is no tail file, which is why the
    // descriptor for it is -1.
    EXPECT_FALSE(fsys::exists(lib + "/_lib1_0.qtl"));
    EXPECT_TRUE(fsys::exists(lib + "/_lib1_0.qpg"));
    int f = auxfile_insert(a, 0, nullptr);
    int p1 = auxpage_insert0_1(a, f, 0, 100);
    int p2 = auxpage_insert0_1(a, f, 1, 50);
    // Pages are numbered one after the other. A second write of block 0 below returns the old
    // number, so it takes no new page and the insert counter stays at 2.
    EXPECT_EQ(p2, p1 + 1);
    EXPECT_EQ(auxpage_insert0_1(a, f, 0, 8192), p1);  // rewritten block keeps its page
    EXPECT_EQ(a->pageInserts, 2);
    // Deletes the blocks from sequence number 1 on. Of the two blocks of the file that is one,
    // hence a delete count of 1.
    EXPECT_EQ(auxblock_delete_fileid_seq_ge(m, a, f, 1), 0);
    EXPECT_EQ(a->pageDeletes, 1);
    // With a name given, the caller chooses the file id, and the file's content is kept as a
    // separate file under _data. An ordinary file has "0" in place of such a name, as the check
    // further down shows.
    EXPECT_EQ(auxfile_insert(a, 42, "exemptABCDEF"), 42);
    EXPECT_EQ(auxfile_get_fileid(a, "exemptABCDEF"), 42);
    char* name = auxfile_get_exemptname__fileid(a, 42);
    EXPECT_STREQ(name, "exemptABCDEF");
    nopool_free(name);
    name = auxfile_get_exemptname__fileid(a, f);
    EXPECT_STREQ(name, "0");
    nopool_free(name);
    EXPECT_EQ(auxfile_get_exemptname__fileid(a, 999), nullptr);
    ::mkdir((lib + "/_data").c_str(), 0777);
    writeBytes(lib + "/_data/exemptABCDEF", "x");
    EXPECT_EQ(auxfile_delete_fileid(m, a, 42), 0);
    // Deleting the record also removes the file under _data; otherwise it would stay on disk with
    // nothing pointing to it any more.
    EXPECT_FALSE(fsys::exists(lib + "/_data/exemptABCDEF"));
    EXPECT_EQ(auxfile_get_exemptname__fileid(a, 42), nullptr);
}

TEST_F(FlatDb, MetaWritersAndReadersWorkOnRecordOrBareConnection)
{
    std::string lib = flatLibrary("lib");
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    // Each row is found by its key and first value, and the last argument is added to what is
    // there. The row for 3 grows from 5 to 7 and the one for 4 holds 1; meta_select_int2 adds the
    // rows of a key together and gives 8.
    EXPECT_EQ(dbmeta_insert_int_increment_int(m, "page_inserts", 3, 5), 0);
    EXPECT_EQ(dbmeta_insert_int_increment_int(m, "page_inserts", 3, 2), 0);
    EXPECT_EQ(dbmeta_insert_int_increment_int(m, "page_inserts", 4, 1), 0);
    EXPECT_EQ(meta_select_int2(m, nullptr, "page_inserts"), 8);
    EXPECT_EQ(meta_select_int2(nullptr, m->db, "page_inserts"), 8);
    EXPECT_EQ(meta_delete_key(m, nullptr, "page_inserts"), 0);
    // With no rows left the sum is -1 and not 0, so a counter that was never written can be told
    // from one that stands at zero.
    EXPECT_EQ(meta_select_int2(m, nullptr, "page_inserts"), -1);
    clearCaptured();
    EXPECT_EQ(meta_select_int(nullptr, nullptr, "generation"), -1);
    EXPECT_EQ(meta_insert_int(nullptr, nullptr, "generation", 1), -1);
    EXPECT_EQ(transcript(),
              "meta_select_int(): DATABASE ERROR: No database specified\n"
              "meta_insert_int(): DATABASE ERROR: No database specified\n");
}

// --- the deferred command stream ----------------------------------------------------------

const char kSlot2[] = "2 48 DELETE FROM mainfiles WHERE duname=? AND name=?; 2 2 8 work.top 2 5 _info";
// A line holds the statement's number, the length of its text, the text, the number of arguments,
// and then each argument after its type. Type 0 is a 32-bit integer, 1 a 64-bit one, and 2 a text
// preceded by its length. This prefix stops after the argument count 6, so a test appends auxid,
// fileid, duname, name, size and flags; the time is computed when the statement runs.
const char kSlot3Prefix[] =
    "3 118 INSERT OR REPLACE INTO mainfiles (auxid,fileid,duname,name,size,time,flags) VALUES "
    "(?,?,?,?,?,strftime('%s','now'),?); 6 ";

// A read-only record sends its writes to a command file named after the process's aux id. A
// foreground process has no reservation and thus no such id, so the write must fail openly instead
// of being lost.
TEST_F(FlatDb, ForegroundWriterOnAReadOnlyRecordHasNoCommandStream)
{
    std::string lib = flatLibrary("lib");
    ASSERT_NE(dbinfo_open(lib.c_str(), lib.c_str(), 0), nullptr);
    qztlibShutdown();
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 1);
    ASSERT_NE(m, nullptr);
    clearCaptured();
    EXPECT_EQ(dbmainfiles_insert_or_replace(m, 1, 1, "u", "f", 0, 0), -1);
    EXPECT_EQ(transcript(),
              "dbget_SQLstream(): INTERNAL ERROR: No auxid specified for mainfiles update\n"
              "dbmainfiles_insert_or_replace(): DATABASE ERROR: Cannot write to deferred "
              "command file\n");
    EXPECT_EQ(dbexecute_SQLstream(m, 5, 0), -1);  // no such file: silent
}

TEST_F(FlatDb, ExecutorRunsOnlyWellFormedLinesOfItsOwnStatements)
{
    std::string lib = flatLibrary("lib");
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    // The row that each refused line would have to leave alone. It is checked after every case and
    // is finally deleted by the one correct line.
    ASSERT_EQ(dbmainfiles_insert_or_replace(m, 1, 1, "work.top", "_info", 1, 0), 0);
    // The cases go from broken framing to lines that are well formed but not allowed. DROP TABLE
    // meta comes with its right length, 15, and the variant with OR has a second space to keep the
    // length at 48, so in both only the comparison with the store's own statements can refuse the
    // line.
    struct Case {
        std::string line;
        const char* message;  // expected in the transcript
    } refused[] = {
        {"x", "format error executing passed SQL command (x)"},
        {"2 480 DELETE", "format error executing passed SQL command"},
        {"2 48 DELETE FROM mainfiles WHERE duname=? AND name=?;", "format error executing passed SQL"},
        {"2 15 DROP TABLE meta 0", "not a statement of the library store"},
        {"4 36 SELECT value1 FROM meta WHERE key=?; 1 2 1 x", "not a statement of the library store"},
        {"2 48 DELETE FROM mainfiles WHERE duname=? OR  name=?; 2 2 8 work.top 2 5 _info",
         "not a statement of the library store"},
        {"2 48 DELETE FROM mainfiles WHERE duname=? AND name=?; 1 2 8 work.top",
         "parameters do not match the statement"},
        {"2 48 DELETE FROM mainfiles WHERE duname=? AND name=?; 2 0 1 2 5 _info",
         "parameters do not match the statement"},
        {"2 48 DELETE FROM mainfiles WHERE duname=? AND name=?; 2 7 8 work.top 2 5 _info",
         "format error (unknown argument type 7)"},
        {"2 48 DELETE FROM mainfiles WHERE duname=? AND name=?; 2 2 80 work.top 2 5 _info",
         "format error (near  2 80 work.top 2 5 _info)"},
        {"2 48 DELETE FROM mainfiles WHERE duname=? AND name=?; 2 2 8 work.top", "format error (near )"},
        {std::string(kSlot2) + " junk", "unexpected extra characters encountered ( junk)"},
        {"0 49 DELETE FROM mainfiles WHERE auxid=? AND fileid=?; 2 0 1 0 99999999999",
         "format error (near  0 99999999999)"},
    };
    for (const Case& c : refused) {
        clearCaptured();
        EXPECT_EQ(dbexecute_SQLcommand(m, c.line.c_str()), -1) << c.line;
        EXPECT_NE(transcript().find(c.message), std::string::npos) << c.line << "\n" << transcript();
        // Every refusal has to start with the same prefix, whichever check found the fault, so the
        // message names the function first.
        EXPECT_EQ(transcript().rfind("dbexecute_SQLcommand(): DATABASE ERROR", 0), 0u);
        EXPECT_EQ(mainfiles_get(m, "work.top", "_info", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    }
    clearCaptured();
    EXPECT_EQ(dbexecute_SQLcommand(m, kSlot2), 0);
    EXPECT_EQ(transcript(), "");
    EXPECT_EQ(mainfiles_get(m, "work.top", "_info", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // Texts are cut by their stated length and not at blanks: "a b  c  d" is 9 bytes with its
    // double spaces and the next name is 6 bytes with a tab. The size needs type 1 because it does
    // not fit 32 bits, and the flags show that a negative number is read.
    std::string insert = std::string(kSlot3Prefix) + "0 2 0 5 2 9 a b  c  d 2 6 x\ty  z 1 3000000000 0 -3";
    EXPECT_EQ(dbexecute_SQLcommand(m, insert.c_str()), 0) << transcript();
    int auxid = 0, fileid = 0, flags = 0;
    int64_t size = 0;
    ASSERT_EQ(mainfiles_get(m, "a b  c  d", "x\ty  z", &auxid, &fileid, &size, nullptr, &flags), 1);
    EXPECT_EQ(auxid, 2);
    EXPECT_EQ(fileid, 5);
    EXPECT_EQ(size, 3000000000LL);
    EXPECT_EQ(flags, -3);
}

TEST_F(FlatDb, CommandFilesKeepRefusedLinesAndWaitForUnfinishedOnes)
{
    std::string lib = flatLibrary("lib");
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    std::string del = "1 37 DELETE FROM mainfiles WHERE duname=?; 1 2 1 ";
    std::string put = std::string(kSlot3Prefix);
    // The file id is the character code of the unit's first letter, so a gives 97 and b gives 98.
    // That way the rows differ in their ids as well as in their names.
    auto row = [&](const char* du) {
        return put + "0 1 0 " + std::to_string(du[0]) + " 2 " + std::to_string(std::strlen(du)) + " " + du +
               " 2 1 f 1 0 0 0";
    };
    const std::string qdx = lib + "/_lib2_0.qdx";
    const std::string rejected = lib + "/_rejected.qdx";

    // An unfinished last line: nothing runs, the file stays as it is.
    std::string unfinished = row("a") + "\n" + row("b");
    writeBytes(qdx, unfinished);
    clearCaptured();
    EXPECT_EQ(dbexecute_SQLstream(m, 2, 0), -1);
    EXPECT_EQ(readBytes(qdx), unfinished);
    // The first line was complete and correct, and still it must not have run. Otherwise it would
    // be executed a second time once the file is finished and read again.
    EXPECT_EQ(mainfiles_get(m, "a", "f", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(transcript(), "dbexecute_SQLstream(): DATABASE ERROR: last line of SQL command file " + qdx +
                                " is incomplete; nothing executed\n");

    // The third line is refused: two lines ran, the third and fourth are kept, the file
    // is gone.
    std::string third = "3 9 DROP meta 0";
    writeBytes(qdx, row("a") + "\n" + row("b") + "\n" + third + "\n" + row("d") + "\n");
    clearCaptured();
    EXPECT_EQ(dbexecute_SQLstream(m, 2, 0), -1);
    EXPECT_FALSE(fsys::exists(qdx));
    EXPECT_EQ(mainfiles_get(m, "a", "f", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(mainfiles_get(m, "b", "f", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // Execution stops at the refused line. The fourth line is correct but might depend on the
    // third, so it is kept beside it in the same order.
    EXPECT_EQ(mainfiles_get(m, "d", "f", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(readBytes(rejected), third + "\n" + row("d") + "\n");
    EXPECT_NE(transcript().find("dbexecute_SQLstream(): DATABASE ERROR: 2 line(s) of SQL command file " +
                                qdx + " not executed; kept in " + rejected + "\n"),
              std::string::npos)
        << transcript();

    // An empty file answers -1 and goes.
    writeBytes(qdx, "");
    // There is no last line whose result could be returned, so an empty file answers -1 even
    // though nothing was refused.
    EXPECT_EQ(dbexecute_SQLstream(m, 2, 0), -1);
    EXPECT_FALSE(fsys::exists(qdx));

    // A good file: the last line's result.
    writeBytes(qdx, del + "a\n" + del + "b\n");
    EXPECT_EQ(dbexecute_SQLstream(m, 2, 0), 0);
    EXPECT_EQ(mainfiles_get(m, "a", "f", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(fsys::exists(qdx));
}

// With 1 as the last argument the lines are not executed but moved to the library's own command
// file, which is worked off at the next sync or close. Lines from several jobs collect there in
// the order of the calls.
TEST_F(FlatDb, ForwardedLinesReplayAtSyncAndAtCloseAndFailuresAreKept)
{
    std::string lib = flatLibrary("lib");
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    auto row = [&](const char* du) {
        return std::string(kSlot3Prefix) + "0 1 0 " + std::to_string(du[0]) + " 2 " +
               std::to_string(std::strlen(du)) + " " + du + " 2 1 f 1 0 0 0";
    };
    writeBytes(lib + "/_lib2_0.qdx", row("a") + "\n");
    writeBytes(lib + "/_lib3_0.qdx", row("b") + "\n" + "2 1 x 0\n" + row("c") + "\n");
    EXPECT_EQ(dbexecute_SQLstream(m, 2, 1), 0);
    EXPECT_EQ(dbexecute_SQLstream(m, 3, 1), 0);
    EXPECT_FALSE(fsys::exists(lib + "/_lib2_0.qdx"));
    // The malformed line is carried along as it is: forwarding copies text and leaves checking to
    // the replay.
    EXPECT_EQ(readBytes(lib + "/_lib.qdx"),
              row("a") + "\n" + row("b") + "\n" + "2 1 x 0\n" + row("c") + "\n");
    EXPECT_EQ(mainfiles_get(m, "a", "f", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    dbinfo_sync(m);
    EXPECT_FALSE(fsys::exists(lib + "/_lib.qdx"));
    EXPECT_EQ(mainfiles_get(m, "a", "f", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // Unlike the direct run of a job's file, the replay goes on after a refused line. The row that
    // follows it is there, and only the refused line itself lands among the rejected ones.
    EXPECT_EQ(mainfiles_get(m, "c", "f", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(readBytes(lib + "/_rejected.qdx"), "2 1 x 0\n");

    writeBytes(lib + "/_lib2_0.qdx", row("e") + "\n");
    EXPECT_EQ(dbexecute_SQLstream(m, 2, 1), 0);
    EXPECT_EQ(qztlibClose(&m->lib), 0);
    EXPECT_FALSE(fsys::exists(lib + "/_lib.qdx"));
    EXPECT_EQ(mainfiles_get(m, "e", "f", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(qztlibOpenFileCount(), 1);  // only the reopened main database
}

TEST_F(FlatDb, DeferredWritesOfABackgroundProcessFormTheirLines)
{
    std::string lib = flatLibrary("lib");
    {
        dbinfo* w = dbinfo_open(lib.c_str(), lib.c_str(), 0);
        ASSERT_NE(w, nullptr);
        auxdbinfo* a = auxdbinfo_get(w, 2, 0, 0);
        ASSERT_NE(a, nullptr);
        // Gives file 8 one real block in store 2. The deferred deletion below needs it, because
        // the number of deleted blocks goes into the last expected line.
        ASSERT_EQ(auxfile_insert(a, 8, nullptr), 8);
        ASSERT_GT(auxpage_insert0_1(a, 8, 0, 1), 0);
        ASSERT_EQ(dbmainfiles_insert_or_replace(w, 2, 8, "work.top", "_info", 1, 0), 0);
        qztlibShutdown();
    }
    aux_reservation_add(lib.c_str(), 2);
    dbinfo* m = dbinfo_open(lib.c_str(), lib.c_str(), 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->deferred, 1);
    EXPECT_EQ(dbmainfiles_delete_duname_name(m, "work.top", "_info"), 0);
    EXPECT_EQ(dbmainfiles_update_auxid_fileid(m, -4000000000LL, 3, 2, 8), 0);
    EXPECT_EQ(dbmeta_insert_int_increment_int(m, "page_inserts", 2, 4), 0);
    qztlibShutdown();
    // Arguments stand in the order of the question marks, so the update has size, flags, aux id
    // and file id, with the size as a 64-bit value. The fourth line was not asked for directly: it
    // carries the count for the one block of the deleted file.
    EXPECT_EQ(readBytes(lib + "/_lib2_0.qdx"),
              std::string(kSlot2) + "\n" +
                  "21 89 UPDATE mainfiles SET time=strftime('%s','now'),size=?,flags=? WHERE auxid=? AND "
                  "fileid=?; 4 1 -4000000000 0 3 0 2 0 8\n"
                  "25 125 INSERT OR REPLACE INTO meta (key,value1,value2) VALUES (?,?,IFNULL((SELECT "
                  "value2 FROM meta WHERE key=? AND value1=?), 0)+?); 5 2 12 page_inserts 0 2 2 12 "
                  "page_inserts 0 2 0 4\n"
                  "25 125 INSERT OR REPLACE INTO meta (key,value1,value2) VALUES (?,?,IFNULL((SELECT "
                  "value2 FROM meta WHERE key=? AND value1=?), 0)+?); 5 2 12 page_deletes 0 2 2 12 "
                  "page_deletes 0 2 0 1\n");
    // Neither the databases nor the command file may still be counted as open, or the budget would
    // shrink with every shutdown.
    EXPECT_EQ(qztlibOpenFileCount(), 0);
}

// --- real processes -------------------------------------------------------------------------

class FlatDbPrograms : public FlatDb {
protected:
    // The helper program is built along with the tests. It makes each command a process of its
    // own, which reservations, locks and caches held in one process could not show.
    static std::string flatdb() { return std::string(SUITE_BINARY_DIR) + "/tests/libstore/flatdb"; }
    // Each run writes to the same two files, so a run has to end before the next one begins. The
    // tests that put programs in the background therefore redirect them to files of their own.
    testsupport::RunResult run(const std::string& args)
    {
        return testsupport::runShell(testsupport::quote(flatdb()) + " " + args, path("out"), path("err"));
    }
};

TEST_F(FlatDbPrograms, BackgroundJobDefersAndTheForegroundExecutes)
{
    std::string lib = path("lib");
    std::string q = testsupport::quote(lib);
    ASSERT_EQ(run("create " + q).rc, 0);
    ASSERT_EQ(run("put " + q + " 2 8 work.top _info 10 0").rc, 0);
    auto r = run("bg " + q + " 2 del work.top _info");
    ASSERT_EQ(r.rc, 0) << r.out;
    r = run("bg " + q + " 2 put 8 'work top' 'big file' 3000000000 2");
    ASSERT_EQ(r.rc, 0) << r.out;
    // Two separate processes held the same id one after the other. The second added its line to
    // the file of the first, and the executor will see them in that order.
    EXPECT_EQ(readBytes(lib + "/_lib2_0.qdx"), std::string(kSlot2) + "\n" + kSlot3Prefix +
                                                   "0 2 0 8 2 8 work top 2 8 big file 1 3000000000 0 2\n");
    // Nothing reached the main database yet.
    EXPECT_EQ(run("get " + q + " work.top _info").out, "2 8 10 0\n");
    r = run("exec " + q + " 2");
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_FALSE(fsys::exists(lib + "/_lib2_0.qdx"));
    // Exit code 1 is how the program reports a missing row, so this shows that the deferred
    // deletion was carried out.
    EXPECT_EQ(run("get " + q + " work.top _info").rc, 1);
    EXPECT_EQ(run("get " + q + " 'work top' 'big file'").out, "2 8 3000000000 2\n");
}

TEST_F(FlatDbPrograms, ForwardedFileIsReplayedWhenTheStoreShutsDown)
{
    std::string lib = path("lib");
    std::string q = testsupport::quote(lib);
    ASSERT_EQ(run("create " + q + " 1.1").rc, 0);
    auto r = run("reserve " + q);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "2\n");
    ASSERT_EQ(run("bg " + q + " 2 put 4 u f 7 0").rc, 0);
    r = run("forward " + q + " 2");
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_FALSE(fsys::exists(lib + "/_lib2_0.qdx"));
    // The forwarding process replayed the library's command file while it shut down. Both files
    // are gone and the row can be read by the next process.
    EXPECT_FALSE(fsys::exists(lib + "/_lib.qdx"));
    EXPECT_EQ(run("get " + q + " u f").out, "2 4 7 0\n");
    EXPECT_EQ(run("exec " + q + " 2").rc, 1);  // nothing left
}

TEST_F(FlatDbPrograms, ReaderSeesAWritersRowsOnceTheFileChanged)
{
    std::string lib = path("lib");
    std::string q = testsupport::quote(lib);
    ASSERT_EQ(run("create " + q).rc, 0);
    dbinfo* ro = dbinfo_open(lib.c_str(), lib.c_str(), 1);
    ASSERT_NE(ro, nullptr);
    // This lookup comes before the writer runs, so the reader already has an open connection and
    // has seen the table without the row.
    EXPECT_EQ(mainfiles_get(ro, "u", "f", nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(run("put " + q + " 1 1 u f 3 0").rc, 0);
    // The stale check compares whole seconds: move the file's time on.
    std::filesystem::last_write_time(
        lib + "/_lib.qdb", std::filesystem::last_write_time(lib + "/_lib.qdb") + std::chrono::seconds(5));
    // The second open is where the reader notices that the file is newer. It gets its old record
    // back, and the connection behind it now shows the other process's row.
    dbinfo* again = dbinfo_open(lib.c_str(), lib.c_str(), 1);
    EXPECT_EQ(again, ro);
    EXPECT_EQ(mainfiles_get(ro, "u", "f", nullptr, nullptr, nullptr, nullptr, nullptr), 1);
}

// The first program opens the library, signals through one file and holds on until another
// appears. Meanwhile the second must wait and say so, and afterwards both rows must be there.
TEST_F(FlatDbPrograms, SecondWriterWaitsForTheFirstAndBothRowsStay)
{
    std::string lib = path("lib");
    std::string q = testsupport::quote(lib);
    ASSERT_EQ(run("create " + q).rc, 0);
    std::string ready = path("ready"), release = path("release");
    std::string done = path("done"), putDone = path("put.done"), putOut = path("put.out");
    std::string cmd = "(" + testsupport::quote(flatdb()) + " hold " + q + " " + testsupport::quote(ready) +
                      " " + testsupport::quote(release) + " >" + testsupport::quote(path("hold.out")) +
                      " 2>&1; touch " + testsupport::quote(done) + ") &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Polls every 10 milliseconds, 3000 times at most, which gives up after about 30 seconds
    // instead of hanging the test run.
    for (int i = 0; i < 3000 && !fsys::exists(ready); ++i)
        ::usleep(10000);
    ASSERT_TRUE(fsys::exists(ready));
    cmd = "(" + testsupport::quote(flatdb()) + " put " + q + " 1 2 u f 1 0 >" + testsupport::quote(putOut) +
          " 2>&1; echo $? >" + testsupport::quote(putDone) + ") &";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The second writer waits for the first, naming it, instead of writing beside it.
    std::string waiting;
    // The output is read while the second program is still running, since its message has to
    // appear during the wait.
    for (int i = 0; i < 3000 && waiting.find("Waiting for lock") == std::string::npos; ++i) {
        ::usleep(10000);
        waiting = readBytes(putOut);
    }
    EXPECT_NE(waiting.find("-- Waiting for lock by \""), std::string::npos) << waiting;
    EXPECT_NE(waiting.find(", pid = "), std::string::npos) << waiting;
    EXPECT_NE(waiting.find("Lockfile is \"" + lib + "/_lib.lck\""), std::string::npos) << waiting;
    // The second program writes this file when it ends. As long as the first holds the library it
    // must not exist, which proves real waiting and not just a message.
    EXPECT_FALSE(fsys::exists(putDone));
    writeBytes(release, "");
    for (int i = 0; i < 3000 && !(fsys::exists(done) && fsys::exists(putDone)); ++i)
        ::usleep(10000);
    ASSERT_TRUE(fsys::exists(done));
    ASSERT_TRUE(fsys::exists(putDone));
    EXPECT_EQ(readBytes(putDone), "0\n");
    EXPECT_EQ(run("get " + q + " hold hold").out, "1 999999 0 0\n");
    EXPECT_EQ(run("get " + q + " u f").out, "1 2 1 0\n");
}

// Several processes writing files into one library at once, some holding the library's
// lock around their whole run and some leaving it to the store: every file is there
// with its own content, and both databases are sound.
TEST_F(FlatDbPrograms, ConcurrentWritersLoseNothing)
{
    std::string lib = path("lib");
    std::string q = testsupport::quote(lib);
    ASSERT_EQ(run("create " + q).rc, 0);
    struct Writer {
        const char* prefix;
        bool lock;
    };
    // Three writers leave the locking to the store and two hold the lock around their whole run,
    // so both ways of locking compete with each other as well as among themselves. With 150 files
    // each, 750 rows are expected.
    const Writer writers[] = {{"a", false}, {"b", false}, {"c", true}, {"d", false}, {"e", true}};
    constexpr int kFiles = 150;
    std::string cmd;
    for (const Writer& w : writers)
        cmd += testsupport::quote(flatdb()) + " files " + q + " " + w.prefix + " " + std::to_string(kFiles) +
               (w.lock ? " lock" : "") + " >" + testsupport::quote(path(std::string(w.prefix) + ".out")) +
               " 2>&1 || echo " + w.prefix + " failed & ";
    // A plain wait returns 0 whatever the background programs did. A failing writer is therefore
    // noticed by the line it echoes, and the empty output checked below is the real test of
    // success.
    cmd += "wait";
    auto r = testsupport::runShell(cmd, path("out"), path("err"));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(readBytes(path("out")), "");
    std::vector<std::string> want;
    for (const Writer& w : writers)
        for (int i = 0; i < kFiles; ++i)
            want.push_back(w.prefix + std::to_string(i));
    // Sorted by bytes, as SQLite does by default for text, so a10 comes before a2 in both lists
    // and they can be compared directly.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(rowsOf(lib + "/_lib.qdb", "SELECT name FROM mainfiles WHERE duname='u' ORDER BY name;"), want);
    EXPECT_EQ(rowsOf(lib + "/_lib.qdb", "PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
    for (const auto& entry : fsys::directory_iterator(lib)) {
        const std::string name = entry.path().filename().string();
        // Picks the aux databases by their ending. The length is tested first because compare
        // would throw for a name shorter than four characters.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".qdb") == 0 && name != "_lib.qdb") {
            EXPECT_EQ(rowsOf(entry.path().string(), "PRAGMA integrity_check;"),
                      std::vector<std::string>{"ok"})
                << name;
        }
    }
    // Every file reads back as its own name, line after line.
    int bad = 0;
    for (const std::string& name : want) {
        std::string text;
        if (LibFileHandle* h = qztlibFOpenPath((lib + "/u/" + name).c_str(), QZTLIB_READ)) {
            char buf[4096];
            int64_t n;
            while ((n = qztlibRead(h, buf, 1, sizeof buf)) > 0)
                text.append(buf, static_cast<size_t>(n));
            qztlibFClose(h);
        }
        std::string line = name + "\n";
        // The file must be a whole number of lines. For the name a7 a line is 3 bytes, so any size
        // not divisible by 3 is already wrong; the lower bound of 40 keeps an empty file from
        // passing.
        bool ok = text.size() >= 40 && text.size() % line.size() == 0;
        for (size_t at = 0; ok && at < text.size(); at += line.size())
            ok = text.compare(at, line.size(), line) == 0;
        // Counts every bad file but describes the first five only, so a general failure does not
        // flood the report. The total is checked after the loop.
        if (!ok && ++bad <= 5)
            ADD_FAILURE() << name << ": " << text.size() << " bytes";
    }
    EXPECT_EQ(bad, 0);
}

TEST_F(FlatDbPrograms, StockSqliteRefusesASecondWriterThatTheStoreLetsWait)
{
    // The same pair through the stock file layer: the second writer is refused.
    std::string plain = path("plain.db");
    // Two pipes keep the processes in step: the child reports that its transaction is open, and
    // the parent tells it when to commit.
    int toChild[2], toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(plain.c_str(), &db, 6, nullptr);
        // The table is created before the transaction begins and is thus already committed, so the
        // parent's insert fails for the lock and not for a missing table. BEGIN IMMEDIATE takes
        // the write lock at once.
        sqlite3_exec(db, "CREATE TABLE t (x); BEGIN IMMEDIATE; INSERT INTO t VALUES (1);", nullptr, nullptr,
                     nullptr);
        char c = 'r';
        (void)!::write(toParent[1], &c, 1);
        (void)!::read(toChild[0], &c, 1);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(plain.c_str(), &db, 6, nullptr), SQLITE_OK);
    // No busy timeout is set on this connection, so SQLite gives its answer immediately instead of
    // trying again.
    int rc = sqlite3_exec(db, "INSERT INTO t VALUES (2);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The child may commit only now. Had it been released earlier, the lock could have been gone
    // before the insert was tried.
    c = 'g';
    (void)!::write(toChild[1], &c, 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(rc, SQLITE_BUSY);
}

}  // namespace

TEST_F(FlatDb, EnvironmentIntegersAndTheOpenFileLimit)
{
    unsetenv("QZT_FLATDB_TEST_INT");
    EXPECT_EQ(env_int("QZT_FLATDB_TEST_INT"), 0);
    setenv("QZT_FLATDB_TEST_INT", "42", 1);
    // An unset variable reads as 0, so the function alone cannot tell it from one set to 0. The
    // next value shows that a minus sign is understood.
    EXPECT_EQ(env_int("QZT_FLATDB_TEST_INT"), 42);
    setenv("QZT_FLATDB_TEST_INT", "-7", 1);
    EXPECT_EQ(env_int("QZT_FLATDB_TEST_INT"), -7);
    unsetenv("QZT_FLATDB_TEST_INT");
    struct rlimit rl {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
    // The system's limit can be unlimited or larger than an int can hold. Both cases must give
    // INT32_MAX, since a plain cast could turn out negative and upset the open-file budget.
    if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < static_cast<rlim_t>(INT32_MAX))
        EXPECT_EQ(max_open_files(), static_cast<int>(rl.rlim_cur));
    else
        EXPECT_EQ(max_open_files(), INT32_MAX);
}
