// Flat libraries at library level: the fast copy of stored blocks and its failures,
// moves, the gzip mark of general copies, listings and the pattern rule, the library
// utilities, a background process writing into its reserved store, and the libmaint
// driver end to end.
#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/program_run.h"
#include "base/aux_reservation.h"
#include "base/nopool.h"
#include "libinfo_test_support.h"
#include "libstore/flat_file.h"
#include "libstore/flat_library.h"
#include "libstore/flat_ops.h"
#include "libstore/flat_sql.h"
#include "libstore/lib_ops.h"
#include "libstore/lib_utils.h"
#include "libstore/libinfo_file.h"

namespace {

namespace fsys = std::filesystem;

// A file that cannot be opened reads as an empty string, so callers see a missing file as a
// difference in content.
std::string readBytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// The generator's sequence is fixed by the C++ standard for a given seed, so calling this again
// with the same arguments yields the same bytes. Tests use that to compare without keeping a copy.
std::string pattern(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xff);
    return s;
}

// Gives each test freshly reset library state plus helpers that write, read and copy through the
// library's path calls. The flat state belongs to the process and not to the fixture, so it is
// reset on both sides of a test. TearDown does so before the base class is torn down, the reverse
// of SetUp.
class FlatLib : public libinfo_test::LibInfoScratch {
protected:
    void SetUp() override
    {
        LibInfoScratch::SetUp();
        resetFlat();
    }
    void TearDown() override
    {
        resetFlat();
        LibInfoScratch::TearDown();
    }
    // Shuts down the open libraries and info records, then drops the aux reservations and the open
    // file limit, so that nothing set by one test reaches the next.
    static void resetFlat()
    {
        qztlibShutdown();
        libinfoShutdown();
        aux_reservation_clear();
        flat_set_open_file_limit(0);
        qztlibFileResetForTests();
    }
    // Creates the directory, writes the library's info into it and returns the canonical path,
    // since tests compare that text with paths in listings and reports. A null version or a page
    // size of 0 leaves that setting unwritten. The write is checked with EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    std::string flatLibrary(const std::string& name, const char* version = "1.1", int64_t pageSize = 512)
    {
        std::string dir = path(name);
        ::mkdir(dir.c_str(), 0777);
        LibInfo* info = libinfoNewLibrary(dir.c_str(), 0);
        libinfoSetLibraryType(info, QZTLIB_TYPE_FLAT);
        if (version)
            libinfoSetFlatVersion(info, version);
        if (pageSize)
            libinfoSetFlatPageSize(info, pageSize);
        EXPECT_EQ(libinfoWriteLibrary(info), 0);
        libinfoFreeLibrary(info);
        return fsys::canonical(dir).string();
    }
    std::string dirLibrary(const std::string& name)
    {
        std::string dir = path(name);
        ::mkdir(dir.c_str(), 0777);
        LibInfo* info = libinfoNewLibrary(dir.c_str(), 0);
        EXPECT_EQ(libinfoWriteLibrary(info), 0);
        libinfoFreeLibrary(info);
        return fsys::canonical(dir).string();
    }
    // True only if the open, the full write and the close all succeed; the close counts because it
    // can fail too. Empty content skips the write and still creates the file by opening and
    // closing it.
    static bool put(const std::string& file, const std::string& bytes, int flags = 0)
    {
        LibFileHandle* h = qztlibFOpenPath(file.c_str(), QZTLIB_WRITE | flags);
        if (!h)
            return false;
        if (!bytes.empty() &&
            qztlibWrite(h, bytes.data(), 1, bytes.size()) != static_cast<int64_t>(bytes.size())) {
            qztlibFClose(h);
            return false;
        }
        return qztlibFClose(h) == 0;
    }
    // The marker text keeps a failed open apart from an empty file. Reads of 1000 bytes do not
    // line up with 512-byte pages: the first takes one whole page and 488 bytes of the next, so
    // block boundaries are crossed in the middle of a read.
    static std::string get(const std::string& file, int flags = 0)
    {
        LibFileHandle* h = qztlibFOpenPath(file.c_str(), QZTLIB_READ | flags);
        if (!h)
            return "<no handle>";
        std::string out;
        char buf[1000];
        int64_t n;
        while ((n = qztlibRead(h, buf, 1, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        qztlibFClose(h);
        return out;
    }
    // Reads the flags from the main database's row for the file, not from the data. The answer is
    // -1 when there is no record or no such row.
    static int storedFlags(const std::string& lib, const char* unit, const char* name)
    {
        dbinfo* m = qztlibOpenFlatRecord(lib.c_str(), unit, QZTLIB_READ);
        int flags = -1;
        if (!m || !mainfiles_get(m, unit, name, nullptr, nullptr, nullptr, nullptr, &flags))
            return -1;
        return flags;
    }
    // Adds up the insert counters of all aux stores on the library's record, opened through unit
    // u. A test compares the sum before and after an operation to see whether blocks were written.
    static int pageInsertsOf(const std::string& lib)
    {
        dbinfo* m = qztlibOpenFlatRecord(lib.c_str(), "u", QZTLIB_READ);
        int sum = 0;
        for (int i = 0; m && i < m->auxCount; ++i)
            sum += m->aux[i]->pageInserts;
        return sum;
    }
    // Returns the message as text and the result through code. A null message becomes an empty
    // string, so a clean copy compares equal to "". The message belongs to the caller and is
    // released here, after it has been copied.
    static std::string copy(const std::string& to, const std::string& from, int* code)
    {
        char* message = nullptr;
        *code = qztlibCopyPath(to.c_str(), from.c_str(), &message, "");
        std::string text = message ? message : "";
        nopool_free(message);
        return text;
    }
};

// --- copy and move -------------------------------------------------------------------------

TEST_F(FlatLib, FastCopyMovesStoredBlocksStillCompressed)
{
    std::string a = flatLibrary("a");
    // The versions differ but both libraries use 512-byte pages, which the fast copy needs; a
    // later test uses different page sizes to rule it out.
    std::string b = flatLibrary("b", "0.1");
    // 1545 bytes fill three pages and leave 9 bytes for a fourth, so a short last block is copied
    // as well.
    std::string bytes = pattern(3 * 512 + 9, 1);
    ASSERT_TRUE(put(a + "/u/f", bytes));
    std::string text(4000, 'z');
    ASSERT_TRUE(put(a + "/u/z", text, QZTLIB_COMPRESSED));
    int code = -1;
    EXPECT_EQ(copy(b + "/v/f", a + "/u/f", &code), "");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(get(b + "/v/f"), bytes);
    EXPECT_EQ(copy(b + "/v/z", a + "/u/z", &code), "");
    // Reading with the compressed flag unpacks the data; without it the stored gzip bytes come
    // back. The next comparison uses the second way, so it would notice data that had been
    // unpacked and packed again differently.
    EXPECT_EQ(get(b + "/v/z", QZTLIB_COMPRESSED), text);
    EXPECT_EQ(get(b + "/v/z"), get(a + "/u/z"));  // the same gzip bytes
    EXPECT_TRUE(storedFlags(b, "v", "z") & QZTLIB_COMPRESSED);
    // Onto itself: 7 with "write", the file intact.
    std::string message = copy(a + "/u/f", a + "/u/f", &code);
    EXPECT_EQ(code, 7);
    EXPECT_NE(message.find("write"), std::string::npos) << message;
    EXPECT_EQ(get(a + "/u/f"), bytes);
    // A missing source: 7 with "read".
    message = copy(b + "/v/g", a + "/u/missing", &code);
    EXPECT_EQ(code, 7);
    EXPECT_NE(message.find("read"), std::string::npos) << message;
    // A copy over an existing file replaces it.
    ASSERT_TRUE(put(b + "/v/old", pattern(5000, 3)));
    EXPECT_EQ(copy(b + "/v/old", a + "/u/f", &code), "");
    EXPECT_EQ(get(b + "/v/old"), bytes);
}

TEST_F(FlatLib, AFastCopyThatCannotReadABlockLeavesNoDestination)
{
    std::string a = flatLibrary("a");
    std::string b = flatLibrary("b");
    ASSERT_TRUE(put(a + "/u/f", pattern(3 * 512 + 9, 1)));
    // The library is shut down before the store is cut behind its back, so that the copy below
    // opens the shortened file afresh.
    qztlibShutdown();
    ::truncate((a + "/_lib1_0.qpg").c_str(), 512);  // pages 2 and 3 are gone
    int code = -1;
    std::string message = copy(b + "/v/f", a + "/u/f", &code);
    // A block that cannot be read gives 8 and names the source; a block that cannot be written,
    // further down, gives 9 and names the destination.
    EXPECT_EQ(code, 8);
    EXPECT_NE(message.find(a + "/u/f"), std::string::npos) << message;
    EXPECT_EQ(qztlibAccessPath((b + "/v/f").c_str(), 0), -1);
    qztlibShutdown();
    // A destination store that cannot take blocks (a file size limit in a child): 9,
    // nothing left behind.
    ASSERT_TRUE(put(a + "/u/g", pattern(3 * 512, 2)));
    // Gives the destination a store and a file before the limit applies. Reading it back at the
    // end shows that the failed copy did not harm what was already there.
    ASSERT_TRUE(put(b + "/v/x", "x"));
    // SQLite connections must not be carried across a fork, so everything is closed first and each
    // process opens its own.
    qztlibShutdown();
    const std::string bpg = b + "/_lib1_0.qpg";
    pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
        // process. The source holds 1536 bytes, so its blocks cannot fit into a store file limited
        // to 1024.
        struct rlimit limit {
            1024, 1024
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        char* text = nullptr;
        // Test assertions in the child would not reach the parent, so the findings are folded into
        // the exit status: 0 if all hold, otherwise 10 plus the copy's result.
        int rc = qztlibCopyPath((b + "/v/g").c_str(), (a + "/u/g").c_str(), &text, "");
        bool gone = qztlibAccessPath((b + "/v/g").c_str(), 0) == -1;
        bool named = text && std::string(text).find(b + "/v/g") != std::string::npos;
        // The child shuts the library down itself, because _exit runs no exit handlers. Those
        // handlers, and any buffered output copied by the fork, belong to the parent.
        qztlibShutdown();
        ::_exit(rc == 9 && gone && named ? 0 : 10 + rc);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The size limit was set in the child only, so the parent sees the real state of the
    // destination.
    EXPECT_EQ(qztlibAccessPath((b + "/v/g").c_str(), 0), -1);
    EXPECT_EQ(get(b + "/v/x"), "x");
}

TEST_F(FlatLib, MovesInOneDatabaseRenameTheRow)
{
    std::string a = flatLibrary("a");
    std::string b = flatLibrary("b");
    std::string bytes = pattern(2000, 4);
    ASSERT_TRUE(put(a + "/u/f", bytes));
    ASSERT_TRUE(put(a + "/u/other", "other"));
    qztlibShutdown();
    // The 2000 bytes take four pages of 512, so a move done by copying would raise this count. An
    // unchanged count means that only the row was renamed.
    const int before = pageInsertsOf(a);
    char* message = nullptr;
    EXPECT_EQ(qztlibMovePath((a + "/u/g").c_str(), (a + "/u/f").c_str(), &message, ""), 0);
    EXPECT_EQ(pageInsertsOf(a), before);  // no block copied
    EXPECT_EQ(get(a + "/u/g"), bytes);
    EXPECT_EQ(qztlibAccessPath((a + "/u/f").c_str(), 0), -1);
    // Over an existing file, and onto itself.
    EXPECT_EQ(qztlibMovePath((a + "/u/other").c_str(), (a + "/u/g").c_str(), &message, ""), 0);
    EXPECT_EQ(get(a + "/u/other"), bytes);
    EXPECT_EQ(qztlibMovePath((a + "/u/other").c_str(), (a + "/u/other").c_str(), &message, ""), 7);
    // The same variable receives the next message, so the old one is released and the pointer
    // cleared first.
    nopool_free(message);
    message = nullptr;
    // Between databases: copy and delete.
    EXPECT_EQ(qztlibMovePath((b + "/v/f").c_str(), (a + "/u/other").c_str(), &message, ""), 0);
    EXPECT_EQ(get(b + "/v/f"), bytes);
    EXPECT_EQ(qztlibAccessPath((a + "/u/other").c_str(), 0), -1);
    EXPECT_EQ(qztlibMovePath((b + "/v/g").c_str(), (a + "/u/none").c_str(), &message, ""), 7);
    nopool_free(message);
}

TEST_F(FlatLib, GeneralCopiesMarkGzipDataCompressed)
{
    std::string d = dirLibrary("d");
    std::string f = flatLibrary("f", "1.1", 8192);
    std::string g = flatLibrary("g", "1.1", 1024);  // another page size: no fast copy
    ::mkdir((d + "/u").c_str(), 0777);
    std::string gz = path("data.gz");
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "gzip line " + std::to_string(i) + "\n";
    writeBytes(path("data.txt"), text);
    // The data is packed by the gzip program and placed in the directory library as an ordinary
    // file, so no library flag exists for it. The copy below is given none either, yet the stored
    // file must come out marked.
    ASSERT_EQ(std::system(("gzip -c " + testsupport::quote(path("data.txt")) + " > " +
                           testsupport::quote(d + "/u/z.gz"))
                              .c_str()),
              0);
    int code = -1;
    EXPECT_EQ(copy(f + "/u/z", d + "/u/z.gz", &code), "");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(storedFlags(f, "u", "z") & QZTLIB_COMPRESSED);
    EXPECT_EQ(get(f + "/u/z", QZTLIB_COMPRESSED), text);
    // Page sizes 8192 and 1024 differ, so this copy goes through the general path and has to
    // establish the mark anew.
    EXPECT_EQ(copy(g + "/u/z", f + "/u/z", &code), "");
    EXPECT_EQ(get(g + "/u/z", QZTLIB_COMPRESSED), text);
    // A plain file is not marked.
    EXPECT_EQ(copy(f + "/u/t", path("data.txt"), &code), "");
    EXPECT_FALSE(storedFlags(f, "u", "t") & QZTLIB_COMPRESSED);
    // Back out to an ordinary file: the stored gzip bytes.
    EXPECT_EQ(copy(path("back.gz"), f + "/u/z", &code), "");
    EXPECT_EQ(readBytes(path("back.gz")), readBytes(d + "/u/z.gz"));
}

// --- listings ------------------------------------------------------------------------------

TEST_F(FlatLib, GlobMatchAgreesWithFnmatch)
{
    // Bracket ranges in fnmatch depend on the locale; the C locale fixes them to byte order.
    std::setlocale(LC_ALL, "C");
    const char* patterns[] = {"*",       "a*",    "*c",    "a?c",     "a[bc]c", "a[!b]c", "a[^b]c",
                              "a[a-c]d", "[z-a]", "a\\*c", "a[\\]]c", "a[",     "a[b",    "*/x",
                              "w*/_*",   "**a",   "?",     "a[*]c",   "[!a-y]", "a*b*c"};
    const char* texts[] = {"",    "abc", "a*c", "a]c", "acc", "a[",    "a[b",  "work/top/x", "w/_i",
                           "aab", "z",   "a",   "abd", "a\\", "axbyc", "abcd", "/x"};
    // Each pattern meets each text, including a reversed range, unclosed brackets and escapes.
    // With flags 0 a star also matches a slash. Any nonzero answer of fnmatch is turned into 1,
    // the value glob_match gives for no match.
    for (const char* p : patterns)
        for (const char* t : texts)
            EXPECT_EQ(glob_match(p, t), fnmatch(p, t, 0) == 0 ? 0 : 1) << p << " ~ " << t;
}

TEST_F(FlatLib, ListingsFollowThePatternRule)
{
    std::string work = flatLibrary("work");
    ASSERT_TRUE(put(work + "/top/_info", "info"));
    ASSERT_TRUE(put(work + "/top2/x", "xx"));
    ASSERT_TRUE(put(work + "/other/y", "yyy"));
    ASSERT_TRUE(put(work + "/other/ex", "exempt", QZTLIB_EXEMPT));
    // Written straight to the file system, so it has no row in the database; the listing of the
    // whole library must still include it.
    writeBytes(work + "/loose.txt", "loose");
    // Runs a listing into an ordinary file and closes it before reading, so the output is
    // complete. Day and time vary between runs and are dropped, leaving size and path. Fields are
    // split at white space, so paths must not contain any.
    auto list = [&](const std::string& pattern) {
        std::string out = path("list.txt");
        LibFileHandle* h = qztlibFOpenFilePath2(out.c_str(), QZTLIB_WRITE, QZTLIB_TYPE_DIRECTORY);
        qztlibListFiles(pattern.c_str(), h);
        qztlibFClose(h);
        std::vector<std::string> paths;
        std::istringstream in(readBytes(out));
        std::string size, day, time, p;
        while (in >> size >> day >> time >> p)
            paths.push_back(size + " " + p);
        return paths;
    };
    EXPECT_EQ(list(work + "/top*"),
              (std::vector<std::string>{"4 " + work + "/top/_info", "2 " + work + "/top2/x"}));
    // The size of the library's own info file is taken at run time, because its content is not
    // fixed by this test.
    const std::string info = std::to_string(fsys::file_size(work + "/_info")) + " " + work + "/_info";
    // A trailing slash lists everything in order of path: ex comes before y although it was stored
    // later.
    EXPECT_EQ(list(work + "/"),
              (std::vector<std::string>{info, "5 " + work + "/loose.txt", "6 " + work + "/other/ex",
                                        "3 " + work + "/other/y", "4 " + work + "/top/_info",
                                        "2 " + work + "/top2/x"}));
    EXPECT_EQ(list(work + "/other"),
              (std::vector<std::string>{"6 " + work + "/other/ex", "3 " + work + "/other/y"}));
}

// --- utilities -------------------------------------------------------------------------------

TEST_F(FlatLib, ReportCompactAndCopyLibraries)
{
    std::string d = dirLibrary("d");
    std::string out = path("report.txt");
    // Rewrites the same output file on each call and closes the handle before reading, so the
    // returned text is that of the latest report alone.
    auto report = [&](const std::string& lib) {
        LibFileHandle* h = qztlibFOpenFilePath2(out.c_str(), QZTLIB_WRITE, QZTLIB_TYPE_DIRECTORY);
        libraryReportType(lib.c_str(), h);
        qztlibFClose(h);
        return readBytes(out);
    };
    EXPECT_EQ(report(d), "Library type: DIRECTORY\n");
    ::mkdir((d + "/u1").c_str(), 0777);
    ::mkdir((d + "/u2").c_str(), 0777);
    writeBytes(d + "/u1/a.dat", pattern(1500, 1));
    writeBytes(d + "/u2/b", "bee");
    // Directory to flat: version 1.1 and 8192 / 25 / 100.
    std::string f = path("f");
    ASSERT_EQ(libraryCreateCopy(d.c_str(), f.c_str(), QZTLIB_TYPE_FLAT, nullptr), 0);
    EXPECT_EQ(get(f + "/u1/a.dat"), pattern(1500, 1));
    EXPECT_EQ(get(f + "/u2/b"), "bee");
    EXPECT_EQ(report(f),
              "Library type: FLAT\n"
              "Settings for flat database: " +
                  f +
                  "\n"
                  "\tversion: 1.1\n"
                  "\tgeneration: 0\n"
                  "\tpage size: 8192\n"
                  "\tcompact page delete percentage: 25\n"
                  "\tcompact page delete threshold: 100\n"
                  "\tnumber of page inserts: 0\n"
                  "\tnumber of page deletes: 0\n");
    // Flat back to a directory library: one directory per unit.
    std::string back = path("back");
    ASSERT_EQ(libraryCreateCopy(f.c_str(), back.c_str(), QZTLIB_TYPE_DIRECTORY, nullptr), 0);
    EXPECT_EQ(readBytes(back + "/u1/a.dat"), pattern(1500, 1));
    EXPECT_EQ(readBytes(back + "/u2/b"), "bee");
    // An existing library is not overwritten: message 34.
    ini_test::captured() = ini_test::Captured{};
    EXPECT_EQ(libraryCreateCopy(f.c_str(), back.c_str(), QZTLIB_TYPE_DIRECTORY, nullptr), -1);
    EXPECT_EQ(ini_test::captured().numbers, std::vector<int>{34});
    // Compaction of a flat library, and the other types' answers.
    ASSERT_EQ(qztlibDeletePath((f + "/u2/b").c_str(), 0), 0);
    EXPECT_EQ(libraryCompact(f.c_str()), 0);
    // Compaction moves the library to the next generation: the database with suffix 0 is gone and
    // the one with suffix 1 takes its place. Closing first means that the read after these checks
    // has to open the new files.
    qztlibShutdown();
    EXPECT_TRUE(fsys::exists(f + "/_lib1_1.qdb"));
    EXPECT_FALSE(fsys::exists(f + "/_lib1_0.qdb"));
    EXPECT_EQ(get(f + "/u1/a.dat"), pattern(1500, 1));
    EXPECT_EQ(libraryCompact(d.c_str()), -2);
    // Each file once.
    std::vector<std::string> names;
    // The vector reaches the callback through the user pointer. Only a.dat is left, since b was
    // deleted before the compaction.
    EXPECT_EQ(libraryForEachFile(
                  f.c_str(),
                  [](const char*, const char* name, int, void* user) {
                      static_cast<std::vector<std::string>*>(user)->push_back(name);
                      return 0;
                  },
                  &names),
              0);
    EXPECT_EQ(names, std::vector<std::string>{"a.dat"});
}

// --- processes ------------------------------------------------------------------------------

TEST_F(FlatLib, ABackgroundProcessWritesIntoItsReservedStore)
{
    std::string lib = flatLibrary("lib");
    ASSERT_TRUE(put(lib + "/u/fg", "foreground"));
    qztlibinfo* h = qztlibOpen((lib + "/u").c_str(), QZTLIB_WRITE);
    ASSERT_NE(h, nullptr);
    // The foreground file already uses store 1, so the first reserved id is 2.
    const int id = qztlibDBReserveAux(h, 0);
    ASSERT_EQ(id, 2);
    // Done before the fork for the sake of the SQLite connections. The handle h stays in use
    // afterwards, for running the child's SQL.
    qztlibResetAllDBs();
    std::string bytes = pattern(3 * 512 + 1, 8);
    pid_t child = ::fork();
    if (child == 0) {
        // The child drops the state inherited from the parent and then registers id 2 for this
        // library as its own reservation. The clearing must come first, or it would remove the new
        // entry too.
        aux_reservation_clear();
        flat_shutdown();
        aux_reservation_add(lib.c_str(), 2);
        int ok = put(lib + "/u/bg", bytes) ? 0 : 1;
        qztlibShutdown();
        ::_exit(ok);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fsys::exists(lib + "/_lib2_0.qdx"));
    EXPECT_EQ(qztlibAccessPath((lib + "/u/bg").c_str(), 0), -1);  // not executed yet
    // The child wrote its data into store 2 but its entry is not yet in the main database, which
    // is why the access above fails. Running the recorded SQL for id 2 makes the file visible.
    EXPECT_EQ(qztlibDBExecuteSQLStream(h, 2, 0), 0);
    EXPECT_EQ(get(lib + "/u/bg"), bytes);
    // Deleted while id 2 stays reserved: its store is read-only here, the rows stay and
    // the page deletes are counted.
    dbinfo* m = qztlibFlatRecord(h);
    EXPECT_EQ(qztlibDeletePath((lib + "/u/bg").c_str(), 0), 0);
    EXPECT_EQ(qztlibAccessPath((lib + "/u/bg").c_str(), 0), -1);
    auxdbinfo* a = auxdbinfo_get(m, 2, 0, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->readOnly, 1);
    // 3 * 512 + 1 = 1537 bytes take four pages. All four count as deleted, while the query below
    // still finds four rows in the store.
    EXPECT_EQ(a->pageDeletes, 4);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(a->db, "SELECT COUNT(*) FROM auxblock;", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 4);
    // An unfinalised statement would keep SQLite from closing the connection at shutdown.
    sqlite3_finalize(s);
    EXPECT_EQ(get(lib + "/u/fg"), "foreground");
}

// --- the driver -----------------------------------------------------------------------------

class Libmaint : public FlatLib {
protected:
    // The arguments go to the shell unquoted, which lets a test add a redirection of its own. Each
    // run is a separate process, so anything one command leaves for the next has to be on disk.
    testsupport::RunResult run(const std::string& args)
    {
        return testsupport::runShell(
            testsupport::quote(std::string(SUITE_BINARY_DIR) + "/tests/libstore/libmaint") + " " + args,
            path("out.txt"), path("err.txt"));
    }
};

TEST_F(Libmaint, ANewUserCopiesListsCompactsAndRemoves)
{
    // Neither version nor page size is written here, so the driver works with the library's
    // defaults.
    std::string lib = flatLibrary("work", nullptr, 0);
    using testsupport::quote;
    writeBytes(path("hello.txt"), "hello, library\n");
    auto r = run("cp " + quote(path("hello.txt")) + " " + quote(lib + "/top/hello"));
    EXPECT_EQ(r.rc, 0) << r.err;
    // A dash stands for standard output as the destination and for standard input as the source.
    r = run("cp " + quote(lib + "/top/hello") + " -");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "hello, library\n");
    r = run("cp - " + quote(lib + "/top/stdin") + " < " + quote(path("hello.txt")));
    EXPECT_EQ(r.rc, 0) << r.err;
    r = run("list " + quote(lib + "/top*"));
    EXPECT_EQ(r.rc, 0);
    // The text "hello, library" and its newline make 15 bytes, the size expected in the listing.
    EXPECT_NE(r.out.find("15 "), std::string::npos);
    EXPECT_NE(r.out.find(lib + "/top/hello\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(lib + "/top/stdin\n"), std::string::npos) << r.out;
    r = run("type " + quote(lib));
    EXPECT_EQ(r.rc, 0);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the settings after it open.
    EXPECT_EQ(r.out.rfind("Library type: FLAT\nSettings for flat database: " + lib + "\n", 0), 0u) << r.out;
    r = run("copylib " + quote(lib) + " " + quote(path("copy")) + " -dir");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(readBytes(path("copy/top/hello")), "hello, library\n");
    r = run("type " + quote(path("copy")));
    EXPECT_EQ(r.out, "Library type: DIRECTORY\n");
    r = run("rm " + quote(lib + "/top/hello"));
    EXPECT_EQ(r.rc, 0);
    r = run("compact " + quote(lib));
    EXPECT_EQ(r.rc, 0) << r.err;
    // The removed file must stay gone after compaction while its neighbour stays readable. A copy
    // that fails ends with 2; wrong usage, as in the last two commands, ends with 1.
    r = run("cp " + quote(lib + "/top/hello") + " -");
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("hello"), std::string::npos) << r.err;
    r = run("cp " + quote(lib + "/top/stdin") + " -");
    EXPECT_EQ(r.out, "hello, library\n");
    r = run("bogus");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("usage"), std::string::npos);
    r = run("copylib a b -nope");
    EXPECT_EQ(r.rc, 1);
}

}  // namespace
