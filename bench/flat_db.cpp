// The flat library's main database through the store's file layer (no locks, header
// exchanged on every read and write of the first 16 bytes) against the same statements
// through SQLite's stock "unix" layer, in one run: 100,000 mainfiles rows written in one
// transaction, then 100,000 lookups. The ratio is the store's time over the stock one;
// against the stock layer without locks ("unix-none") it shows what the header exchange
// and the store's calls add.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "libstore/flat_sql.h"
#include "libstore/lib_access.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_file.h"

namespace {

// Fileid values run from 1 to 100,000 and unitName spreads the rows over unit00000 to unit09999,
// ten names each, so the five-digit unit number has room to spare.
constexpr int kRows = 100'000;

// The main database's creation script, as a stock database gets it.
const char kScript[] =
    "PRAGMA cache_size=4096; PRAGMA page_size=8192; PRAGMA journal_mode=OFF; PRAGMA "
    "synchronous=OFF; PRAGMA count_changes=OFF; CREATE TABLE IF NOT EXISTS meta (key TEXT, "
    "value1 INTEGER, value2 INTEGER, UNIQUE(key, value1)); CREATE TABLE IF NOT EXISTS mainfiles "
    "(auxid INTEGER, fileid INTEGER, duname TEXT, name TEXT, size INTEGER, time INTEGER, flags "
    "INTEGER, UNIQUE(auxid, fileid), UNIQUE(duname, name));";

// Empty until makeLibrary fills it. The library and plain.db paths are built from it on each call,
// so no path may be used before makeLibrary has run.
std::string& root()
{
    static std::string dir;
    return dir;
}

std::string library() { return root() + "/lib"; }

// Sits beside the library directory and not inside it, yet under the same root, so the single
// removal in main takes both.
std::string plainFile() { return root() + "/plain.db"; }

void makeLibrary()
{
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/bench_flatdb.XXXXXX";
    if (!mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    root() = tmpl;
    ::mkdir(library().c_str(), 0777);
    LibInfo* info = libinfoNewLibrary(library().c_str(), 0);
    libinfoSetLibraryType(info, QZTLIB_TYPE_FLAT);
    libinfoSetFlatVersion(info, "1.1");
    libinfoWriteLibrary(info);
    libinfoFreeLibrary(info);
}

// Both buffers must hold 32 bytes. Splitting i by ten keeps each pair distinct, as UNIQUE(duname,
// name) demands: 12345 gives "unit01234" and "file5.dat".
void unitName(int i, char* du, char* name)
{
    std::snprintf(du, 32, "unit%05d", i / 10);
    std::snprintf(name, 32, "file%d.dat", i % 10);
}

// The clock covers the open, the inserts and the sync, while the shutdown and removal of the old
// database are paused. The database from the last pass stays on disk, and BM_store_get reads it.
void BM_store_insert(benchmark::State& state)
{
    char du[32], name[32];
    for (auto _ : state) {
        state.PauseTiming();
        qztlibShutdown();
        ::unlink((library() + "/_lib.qdb").c_str());
        state.ResumeTiming();
        dbinfo* m = dbinfo_open(library().c_str(), library().c_str(), 0);
        for (int i = 0; i < kRows && m; ++i) {
            unitName(i, du, name);
            // The LL suffix makes the size a 64-bit product; in 32-bit int it would overflow from
            // i = 262,144 on, should kRows grow that far.
            dbmainfiles_insert_or_replace(m, 1, i + 1, du, name, 8192LL * i, 0);
        }
        dbinfo_sync(m);
    }
}

// Leaves plain.db behind after the last pass for stockGet. Both stock variants write the same rows
// to the same path, so the lookups see equal contents whichever ran last.
void stockInsert(benchmark::State& state, const char* vfs)
{
    char du[32], name[32];
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(plainFile().c_str());
        state.ResumeTiming();
        sqlite3* db = nullptr;
        sqlite3_open_v2(plainFile().c_str(), &db, 6, vfs);
        // Has to run before BEGIN and before the prepare: page_size takes effect while the
        // database is still empty, and the insert cannot be prepared until mainfiles exists.
        sqlite3_exec(db, kScript, nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        // The SQL text comes from the store itself. The six values bound below follow the argument
        // order of dbmainfiles_insert_or_replace in BM_store_insert.
        sqlite3_prepare_v2(db, dbinfo_slot_sql(3), -1, &s, nullptr);
        for (int i = 0; i < kRows; ++i) {
            unitName(i, du, name);
            // SQLite refuses new bindings on a statement that has been stepped and not reset. On
            // the first pass the reset has nothing to do.
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            sqlite3_bind_int(s, 1, 1);
            sqlite3_bind_int(s, 2, i + 1);
            // SQLITE_TRANSIENT makes SQLite take its own copy, since du and name are overwritten
            // for the next row.
            sqlite3_bind_text(s, 3, du, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 4, name, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(s, 5, 8192LL * i);
            sqlite3_bind_int(s, 6, 0);
            sqlite3_step(s);
        }
        // Finalized before the close, because sqlite3_close returns SQLITE_BUSY and keeps the
        // connection open while a statement remains.
        sqlite3_finalize(s);
        sqlite3_exec(db, "END TRANSACTION;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}

// Depends on the rows left by BM_store_insert. The shutdown and the open happen once, before the
// loop, and so are not timed.
void BM_store_get(benchmark::State& state)
{
    qztlibShutdown();
    dbinfo* m = dbinfo_open(library().c_str(), library().c_str(), 1);
    if (!m) {
        state.SkipWithError("no library database");
        return;
    }
    char du[32], name[32];
    int64_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRows; ++i) {
            unitName(i, du, name);
            // Cleared for each row, so a lookup that leaves it unset adds nothing instead of the
            // previous row's size.
            int64_t size = 0;
            mainfiles_get(m, du, name, nullptr, nullptr, &size, nullptr, nullptr);
            total += size;
        }
    }
    benchmark::DoNotOptimize(total);
}

void stockGet(benchmark::State& state, const char* vfs)
{
    sqlite3* db = nullptr;
    // Read-only, so a missing plain.db is not created as an empty one.
    sqlite3_open_v2(plainFile().c_str(), &db, SQLITE_OPEN_READONLY, vfs);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, dbinfo_slot_sql(7), -1, &s, nullptr);
    char du[32], name[32];
    int64_t total = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRows; ++i) {
            unitName(i, du, name);
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            sqlite3_bind_text(s, 1, du, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, name, -1, SQLITE_TRANSIENT);
            // One step settles a lookup, as a name pair is unique in mainfiles. Column indexes
            // count from 0, unlike the bind indexes above, which count from 1.
            if (sqlite3_step(s) == SQLITE_ROW)
                total += sqlite3_column_int64(s, 2);
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    benchmark::DoNotOptimize(total);
}

// The stock layer with its locks, and its lock-free variant "unix-none", which isolates
// what the header exchange costs.
void BM_stock_insert(benchmark::State& state) { stockInsert(state, "unix"); }

void BM_stock_nolock_insert(benchmark::State& state) { stockInsert(state, "unix-none"); }

void BM_stock_get(benchmark::State& state) { stockGet(state, "unix"); }

void BM_stock_nolock_get(benchmark::State& state) { stockGet(state, "unix-none"); }

// Benchmarks run in registration order by default, so the inserts must stay ahead of the lookups
// that read their files.
BENCHMARK(BM_store_insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stock_insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stock_nolock_insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_store_get)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stock_get)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stock_nolock_get)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    makeLibrary();
    // The strings must match the registered benchmark names exactly; BM_store_insert and
    // BM_store_get each serve in two ratios.
    int r = RunWithRatios(argc, argv, "flat main database / stock SQLite layer, 100,000 rows",
                          {{"insert in one transaction", "BM_store_insert", "BM_stock_insert"},
                           {"lookup", "BM_store_get", "BM_stock_get"},
                           {"insert, stock without locks", "BM_store_insert", "BM_stock_nolock_insert"},
                           {"lookup, stock without locks", "BM_store_get", "BM_stock_nolock_get"}});
    // The library is shut down before its directory is deleted, and r is kept so that the cleanup
    // does not replace the exit status.
    qztlibShutdown();
    libinfoShutdown();
    std::system(("rm -rf '" + root() + "'").c_str());
    return r;
}
