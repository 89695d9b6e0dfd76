// Flat library files: the block layout on disk, round trips through the handle against
// a plain file, compressed files, 64-bit positions, the small operations (getc, ungetc,
// gets, scanf), exempt files, access/stat/size/time, deletion and its counting.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "flat_test_support.h"
#include "libinfo_test_support.h"
#include "libstore/flat_compact.h"
#include "libstore/flat_file.h"
#include "libstore/flat_library.h"
#include "libstore/flat_ops.h"
#include "libstore/flat_sql.h"
#include "libstore/lib_ops.h"
#include "libstore/libinfo_file.h"
#include "platform/fault.h"

namespace {

namespace fsys = std::filesystem;

// Fills n bytes from a generator seeded with the given number, so a test can call it again with
// the same arguments to get the expected content instead of keeping a copy. A shorter pattern with
// the same seed is a prefix of a longer one. Zero bytes can occur, which is why comparisons use
// std::string and not C strings.
std::string pattern(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xff);
    return s;
}

// Fixture for tests on flat libraries in a scratch directory. The library layer keeps process-wide
// state, so each test begins and ends with a reset. The put and get helpers go through the public
// file handle calls, while many tests also look at the stored databases and data files directly.
class FlatFile : public libinfo_test::LibInfoScratch {
protected:
    void SetUp() override
    {
        LibInfoScratch::SetUp();
        resetFlat();
    }
    void TearDown() override
    {
        // Reverse of SetUp: the flat state is released while the base fixture is still in place.
        resetFlat();
        LibInfoScratch::TearDown();
    }
    // Drops what one test could leave behind for the next: opened libraries, library information,
    // the reservations, the open file limit and the file layer's own state. It runs on both sides
    // of a test, so an earlier failure that returned halfway doesn't change the next test's start.
    static void resetFlat()
    {
        qztlibShutdown();
        libinfoShutdown();
        aux_reservation_clear();
        flat_set_open_file_limit(0);
        qztlibFileResetForTests();
    }
    // Creates a library directory and its information record, but no database; that appears with
    // the first write. Options left at their defaults aren't recorded. The percentage and the
    // threshold use -1 for "not given", so an explicit 0 can still be stored, while a page size of
    // 0 means not given.
    std::string flatLibrary(const std::string& name, const char* version = nullptr, int64_t pageSize = 0,
                            int64_t percent = -1, int64_t threshold = -1)
    {
        std::string dir = path(name);
        ::mkdir(dir.c_str(), 0777);
        LibInfo* info = libinfoNewLibrary(dir.c_str(), 0);
        libinfoSetLibraryType(info, QZTLIB_TYPE_FLAT);
        if (version)
            libinfoSetFlatVersion(info, version);
        if (pageSize)
            libinfoSetFlatPageSize(info, pageSize);
        if (percent >= 0)
            libinfoSetFlatPageDeletePercentage(info, percent);
        if (threshold >= 0)
            libinfoSetFlatPageDeleteThreshold(info, threshold);
        EXPECT_EQ(libinfoWriteLibrary(info), 0);
        libinfoFreeLibrary(info);
        // The canonical form matters because tests compare it with paths the library reports
        // itself, such as a handle's name or the path of an exempt file.
        return fsys::canonical(dir).string();
    }
    // Writes bytes to a library path in pieces of `chunk` bytes.
    static bool put(const std::string& file, const std::string& bytes, int flags = 0, size_t chunk = 0)
    {
        LibFileHandle* h = qztlibFOpenPath(file.c_str(), QZTLIB_WRITE | flags);
        if (!h)
            return false;
        // A chunk of 0 means one write for everything. With chunk 1000, 8193 bytes go out as eight
        // writes of 1000 and one of 193. For empty input the step is 1 and the loop doesn't run,
        // so the file is just opened and closed.
        size_t step = chunk ? chunk : (bytes.empty() ? 1 : bytes.size());
        for (size_t at = 0; at < bytes.size(); at += step) {
            size_t n = std::min(step, bytes.size() - at);
            if (qztlibWrite(h, bytes.data() + at, 1, n) != static_cast<int64_t>(n)) {
                qztlibFClose(h);
                return false;
            }
        }
        // The close result counts as part of the write: the last block is still in the handle's
        // buffer and is stored here, so a storage error can first show up at this point.
        return qztlibFClose(h) == 0;
    }
    // Reads until a read returns 0 or a negative count, and returns what arrived before that. An
    // error therefore shows as a shorter string, which the corruption tests measure. The default
    // chunk of 777 isn't a divisor of the page sizes used here, so reads start and end inside
    // blocks.
    static std::string get(const std::string& file, int flags = 0, size_t chunk = 777)
    {
        LibFileHandle* h = qztlibFOpenPath(file.c_str(), QZTLIB_READ | flags);
        // A failed open gives a marker text, so a comparison with the expected content fails
        // visibly instead of looking like an empty file.
        if (!h)
            return "<no handle>";
        std::string out;
        std::vector<char> buf(chunk);
        for (;;) {
            int64_t n = qztlibRead(h, buf.data(), 1, chunk);
            if (n <= 0)
                break;
            out.append(buf.data(), static_cast<size_t>(n));
        }
        qztlibFClose(h);
        return out;
    }
    static std::string transcript() { return ini_test::captured().transcript; }
    // Called right before the step under test, so that a message found afterwards must come from
    // that step.
    static void clearCaptured() { ini_test::captured() = ini_test::Captured{}; }
};

// Page size of the tests that create a library without giving one; their expected block numbers
// and file sizes are computed from it.
constexpr int64_t P = 8192;

// --- layout ---------------------------------------------------------------------------------

TEST_F(FlatFile, BlockFormatLayoutOfFullAndShortBlocks)
{
    std::string lib = flatLibrary("lib", "1.1");
    // File a is 16385 bytes: two full blocks and one of a single byte. File b is 16384 bytes, so
    // it ends exactly on a block boundary and must not get an extra empty block.
    ASSERT_TRUE(put(lib + "/top/a", pattern(2 * P + 1, 1)));
    ASSERT_TRUE(put(lib + "/top/b", pattern(2 * P, 2)));
    ASSERT_TRUE(put(lib + "/top/empty", ""));
    // The databases and data files are read directly below, so the library is shut down first and
    // nothing is left pending in its connections.
    qztlibShutdown();
    EXPECT_EQ(rowsOf(lib + "/_lib.qdb", "SELECT name,auxid,fileid,size FROM mainfiles ORDER BY name;"),
              (std::vector<std::string>{"a|1|1|16385", "b|1|2|16384", "empty|1|3|0"}));
    const std::string aux = lib + "/_lib1_0.qdb";
    // A full block has size 0 and its offset is a page number counted from 1. A short block has
    // its byte count as size, and its offset is a byte position in the tail file. So "2|1|0" is
    // block 2, one byte long, at byte 0 of the .qtl file.
    EXPECT_EQ(rowsOf(aux, "SELECT seq,size,offset FROM auxblock WHERE fileid=1 ORDER BY seq;"),
              (std::vector<std::string>{"0|0|1", "1|0|2", "2|1|0"}));
    EXPECT_EQ(rowsOf(aux, "SELECT seq,size,offset FROM auxblock WHERE fileid=2 ORDER BY seq;"),
              (std::vector<std::string>{"0|0|3", "1|0|4"}));
    // An empty file has a row in mainfiles but no block rows.
    EXPECT_TRUE(rowsOf(aux, "SELECT * FROM auxblock WHERE fileid=3;").empty());
    // Two full blocks each from a and b make four pages; the odd byte of a is the whole tail file.
    EXPECT_EQ(fsys::file_size(lib + "/_lib1_0.qpg"), static_cast<uintmax_t>(4 * P));
    EXPECT_EQ(fsys::file_size(lib + "/_lib1_0.qtl"), 1u);
    // The pages hold the file's bytes at (n-1)*P.
    std::string qpg = readBytes(lib + "/_lib1_0.qpg");
    EXPECT_EQ(qpg.substr(0, 2 * P), pattern(2 * P + 1, 1).substr(0, 2 * P));
    EXPECT_EQ(readBytes(lib + "/_lib1_0.qtl"), pattern(2 * P + 1, 1).substr(2 * P));
}

TEST_F(FlatFile, PageFormatRewritesABlockInPlace)
{
    std::string lib = flatLibrary("lib", "0.1");
    ASSERT_TRUE(put(lib + "/top/a", pattern(P + 10, 3)));
    // Rewriting the first block keeps its page.
    LibFileHandle* h = qztlibFOpenPath((lib + "/top/a").c_str(), QZTLIB_READ | QZTLIB_APPEND);
    // Opened with read and append together, the handle may seek back into existing data, and the
    // write at byte 5 replaces bytes there instead of adding them at the end.
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qztlibFSeek(h, 5, 0), 0);
    ASSERT_EQ(qztlibWrite(h, "XYZ", 1, 3), 3);
    ASSERT_EQ(qztlibFClose(h), 0);
    qztlibShutdown();
    // This format has no tail file: the 10-byte last block takes a page of its own, and the size
    // column holds the real count for full blocks too.
    EXPECT_FALSE(fsys::exists(lib + "/_lib1_0.qtl"));
    // The first block is still on page 1 after the rewrite. Had it been stored anew, another page
    // number would appear here.
    EXPECT_EQ(rowsOf(lib + "/_lib1_0.qdb", "SELECT pageid,seq,size FROM auxpage ORDER BY seq;"),
              (std::vector<std::string>{"1|0|8192", "2|1|10"}));
    std::string want = pattern(P + 10, 3);
    want.replace(5, 3, "XYZ");
    EXPECT_EQ(get(lib + "/top/a"), want);
}

// --- round trips ------------------------------------------------------------------------------

TEST_F(FlatFile, RoundTripsMatchAPlainFile)
{
    std::string lib = flatLibrary("lib", "1.1");
    std::string plain = path("plain.bin");
    // Sizes sit around the block boundary: nothing, one byte, one below, exactly on and one above
    // a block, then files of several blocks with a short end.
    const size_t sizes[] = {0, 1, P - 1, P, P + 1, 3 * P + 7, 9 * P + 4097};
    // Written in one call, in pieces that straddle blocks, and in pieces that match a block
    // exactly.
    const size_t chunks[] = {0, 1000, static_cast<size_t>(P)};
    int n = 0;
    for (size_t size : sizes) {
        for (size_t chunk : chunks) {
            // The seed depends on size and chunk, so neighbouring files differ and a read from the
            // wrong file's blocks would be noticed.
            std::string bytes = pattern(size, static_cast<unsigned>(size + chunk));
            writeBytes(plain, bytes);
            std::string file = lib + "/u/f" + std::to_string(n++);
            ASSERT_TRUE(put(file, bytes, 0, chunk)) << size << " " << chunk;
            EXPECT_EQ(get(file), readBytes(plain)) << size << " " << chunk;
            EXPECT_EQ(qztlibGetFileSize(file.c_str()), static_cast<int64_t>(size));
            // Compressed: the same bytes back, and the stored bytes are one gzip stream.
            ASSERT_TRUE(put(file + ".gz", bytes, QZTLIB_COMPRESSED, chunk));
            EXPECT_EQ(get(file + ".gz", QZTLIB_COMPRESSED), bytes) << size << " " << chunk;
        }
    }
}

TEST_F(FlatFile, SeeksReadWhatAPlainFileHolds)
{
    std::string lib = flatLibrary("lib", nullptr, 512);
    // 10317 bytes: twenty full blocks of 512 and a last one of 77.
    std::string bytes = pattern(20 * 512 + 77, 9);
    ASSERT_TRUE(put(lib + "/u/f", bytes));
    ASSERT_TRUE(put(lib + "/u/z", bytes, QZTLIB_COMPRESSED));
    std::mt19937 gen(4);
    for (const char* name : {"f", "z"}) {
        const int flags = QZTLIB_READ | (name[0] == 'z' ? QZTLIB_COMPRESSED : 0);
        LibFileHandle* h = qztlibFOpenPath((lib + "/u/" + name).c_str(), flags);
        ASSERT_NE(h, nullptr);
        for (int i = 0; i < 60; ++i) {
            // Positions fall inside the file, but the length may be 0 or run past the end. For the
            // compressed file they count decompressed bytes, and the random order forces seeks
            // backwards as well as forwards.
            int64_t at = gen() % bytes.size();
            size_t len = gen() % 1500;
            ASSERT_EQ(qztlibFSeek(h, at, 0), 0) << name << " " << at;
            EXPECT_EQ(qztlibFTell(h), at);
            std::string got(len, '\0');
            int64_t r = qztlibRead(h, got.data(), 1, len);
            got.resize(static_cast<size_t>(r));
            // substr cuts at the end of the string just as the read must cut at the end of the
            // file, so short reads are checked by the same comparison.
            EXPECT_EQ(got, bytes.substr(static_cast<size_t>(at), len)) << name << " " << at;
        }
        // From the end and from the current position.
        ASSERT_EQ(qztlibFSeek(h, -10, 2), name[0] == 'f' ? 0 : -1);
        if (name[0] == 'f') {
            char tail[10];
            EXPECT_EQ(qztlibRead(h, tail, 1, 10), 10);
            EXPECT_EQ(std::string(tail, 10), bytes.substr(bytes.size() - 10));
            // End of file is reported as soon as the last byte has been read, with no further read
            // needed, unlike feof in stdio.
            EXPECT_EQ(qztlibFEof(h), 1);
            // Relative to the current position, which is the end: 10317 - 600 = 9717.
            ASSERT_EQ(qztlibFSeek(h, -600, 1), 0);
            EXPECT_EQ(qztlibFTell(h), static_cast<int64_t>(bytes.size()) - 600);
        }
        // A target before the start fails with ESPIPE, and so does an origin other than 0, 1 or 2
        // with -1.
        EXPECT_EQ(qztlibFSeek(h, -1, 0), -1);
        EXPECT_EQ(errno, ESPIPE);
        EXPECT_EQ(qztlibFSeek(h, 0, 7), -1);
        qztlibFClose(h);
    }
}

// A reader fetches the positions of many blocks at once; blocks that another handle
// rewrites meanwhile must still be read as they are now, in both storage formats and on
// both sides of a batch boundary.
TEST_F(FlatFile, AReaderSeesBlocksRewrittenByAnotherHandle)
{
    for (const char* version : {"1.1", "0.1"}) {
        // The version is part of the directory name, so the second pass doesn't meet the first
        // pass's files.
        std::string lib = flatLibrary(std::string("lib") + version, version, 512);
        const std::string file = lib + "/u/f";
        // 151 blocks, the last of 33 bytes; long enough that the reader needs more than one batch
        // of positions.
        std::string bytes = pattern(150 * 512 + 33, 5);
        ASSERT_TRUE(put(file, bytes));
        LibFileHandle* r = qztlibFOpenPath(file.c_str(), QZTLIB_READ);
        ASSERT_NE(r, nullptr);
        std::string got(700, '\0');
        // Brings the reader into block 1 before the writer starts, so it already holds positions
        // that the writes below can make outdated.
        ASSERT_EQ(qztlibRead(r, got.data(), 1, got.size()), 700);
        LibFileHandle* w = qztlibFOpenPath(file.c_str(), QZTLIB_READ | QZTLIB_APPEND);
        ASSERT_NE(w, nullptr);
        // One byte into block 3, nine bytes into block 100, and the start of block 149, the last
        // full one. They lie near the reader's position and far ahead of it.
        for (int64_t at : {int64_t{3 * 512 + 1}, int64_t{100 * 512 + 9}, int64_t{149 * 512}}) {
            ASSERT_EQ(qztlibFSeek(w, at, 0), 0);
            ASSERT_EQ(qztlibWrite(w, "XYZ", 1, 3), 3);
            bytes.replace(static_cast<size_t>(at), 3, "XYZ");
        }
        // The close stores the writer's last changed block; the reader can't see it before that.
        ASSERT_EQ(qztlibFClose(w), 0);
        // The buffer is 700 bytes larger than what is left, so the returned count, 76833 - 700 =
        // 76133, also shows that the reader stops at the end.
        std::string rest(bytes.size(), '\0');
        int64_t n = qztlibRead(r, rest.data(), 1, rest.size());
        ASSERT_EQ(n, static_cast<int64_t>(bytes.size()) - 700) << version;
        rest.resize(static_cast<size_t>(n));
        EXPECT_EQ(rest, bytes.substr(700)) << version;
        qztlibFClose(r);
        // A fresh handle reading exactly one block at a time must find the same content.
        EXPECT_EQ(get(file, 0, 512), bytes) << version;
    }
}

TEST_F(FlatFile, CompressedBlocksAreOneGzipStream)
{
    std::string lib = flatLibrary("lib", nullptr, 1024);
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the compressed file\n";
    // Pieces of 333 bytes with pages of 1024: neither the write boundaries nor the block
    // boundaries may break the compressed stream.
    ASSERT_TRUE(put(lib + "/u/c", text, QZTLIB_COMPRESSED, 333));
    // Read without asking for decompression: the stored gzip bytes, which zcat takes.
    std::string raw = get(lib + "/u/c");
    ASSERT_GT(raw.size(), 2u);
    // The two bytes every gzip stream starts with.
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8b);
    EXPECT_LT(raw.size(), text.size());
    writeBytes(path("raw.gz"), raw);
    testsupport::RunResult r = testsupport::runShell("zcat " + testsupport::quote(path("raw.gz")),
                                                     path("zcat.out"), path("zcat.err"));
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, text);
    // Marked compressed in its row.
    QztlibStat st{};
    ASSERT_EQ(qztlibStatPath((lib + "/u/c").c_str(), &st), 0);
    // For a compressed file the reported size is that of the stored bytes, not of the text.
    EXPECT_EQ(st.size, static_cast<int64_t>(raw.size()));
    dbinfo* m = qztlibOpenFlatRecord(lib.c_str(), "u", QZTLIB_READ);
    int flags = 0;
    // Returns 1 when the row was found. The caller passes null for the columns it doesn't want and
    // gets just the flags.
    ASSERT_EQ(mainfiles_get(m, "u", "c", nullptr, nullptr, nullptr, nullptr, &flags), 1);
    EXPECT_TRUE(flags & QZTLIB_COMPRESSED);
    // Appending to a compressed file is refused.
    EXPECT_EQ(qztlibFOpenPath((lib + "/u/c").c_str(), QZTLIB_APPEND), nullptr);
}

TEST_F(FlatFile, CorruptCompressedDataIsAShortRead)
{
    std::string lib = flatLibrary("lib", "1.1", 512);
    std::string text;
    std::mt19937 gen(3);
    // Words picked at random from 5000 keep the text from compressing too well, since the stored
    // stream has to span more than eight pages for the damage below.
    for (int i = 0; i < 20000; ++i)
        text += "word" + std::to_string(gen() % 5000) + (i % 9 ? " " : "\n");
    ASSERT_TRUE(put(lib + "/u/c", text, QZTLIB_COMPRESSED));
    qztlibShutdown();
    // Damage the deflate data well inside the stored stream (page 6 of many).
    std::string qpg = readBytes(lib + "/_lib1_0.qpg");
    ASSERT_GT(qpg.size(), 8u * 512);
    // Overwrites bytes 2660 to 2759, which lie in page 6 (bytes 2560 to 3071). The pages before it
    // stay intact, so decompression gets going before it meets the damage.
    for (size_t i = 5 * 512 + 100; i < 5 * 512 + 200; ++i)
        qpg[i] = static_cast<char>(i * 37);
    writeBytes(lib + "/_lib1_0.qpg", qpg);
    clearCaptured();
    std::string got = get(lib + "/u/c", QZTLIB_COMPRESSED);
    // What was decompressed before the damage is still delivered: more than the first block's
    // worth, less than the whole text.
    EXPECT_LT(got.size(), text.size());
    EXPECT_GE(got.size(), 512u);
    EXPECT_EQ(got.substr(0, 512), text.substr(0, 512));
    EXPECT_NE(transcript().find("BLOCKFILE ERROR (inflate)"), std::string::npos) << transcript();
    // getc ends with -1 too.
    LibFileHandle* h = qztlibFOpenPath((lib + "/u/c").c_str(), QZTLIB_READ | QZTLIB_COMPRESSED);
    ASSERT_NE(h, nullptr);
    size_t n = 0;
    while (qztlibFGetc(h) >= 0)
        ++n;
    // Reading byte by byte must stop at the same place as reading in blocks, although it reaches
    // the buffer by another call.
    EXPECT_EQ(n, got.size());
    qztlibFClose(h);
}

TEST_F(FlatFile, CorruptRowsAndTruncatedFilesFailReads)
{
    std::string lib = flatLibrary("lib", "1.1", 512);
    // Blocks 0 to 2 are full and on pages 1 to 3; block 3 is 100 bytes in the tail file.
    ASSERT_TRUE(put(lib + "/u/f", pattern(3 * 512 + 100, 5)));
    qztlibShutdown();
    // One damaged block row and the number of bytes a reader must still get before it.
    struct Case {
        const char* sql;
        size_t readable;  // bytes read before the bad block
    };
    // Sizes larger than a block or negative, a negative tail position, page 0 (numbering starts at
    // 1) and page 99 of a file with three pages. Damage to block 1 leaves 512 readable bytes,
    // damage to block 3 leaves 1536.
    const Case cases[] = {
        {"UPDATE auxblock SET size=100000 WHERE seq=3;", 3 * 512},
        {"UPDATE auxblock SET size=-4 WHERE seq=3;", 3 * 512},
        {"UPDATE auxblock SET offset=-1 WHERE seq=3;", 3 * 512},
        {"UPDATE auxblock SET offset=0 WHERE seq=1;", 512},
        {"UPDATE auxblock SET offset=99 WHERE seq=1;", 512},  // past the page file
    };
    std::string db = lib + "/_lib1_0.qdb";
    // Each case starts from this copy of the undamaged database, so the changes don't add up.
    std::string original = readBytes(db);
    for (const Case& c : cases) {
        writeBytes(db, original);
        qztlibShutdown();
        dbinfo* m = qztlibOpenFlatRecord(lib.c_str(), "u", QZTLIB_WRITE);
        ASSERT_NE(m, nullptr);
        auxdbinfo* a = auxdbinfo_get(m, 1, 0, 0);
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(sqlite3_exec(a->db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        // The library works inside an open transaction on this database. The commit makes the
        // damage permanent, and the begin puts back the transaction the library expects to find.
        auxdbinfo_commit(a);
        auxdbinfo_begin(a);
        clearCaptured();
        std::string got = get(lib + "/u/f");
        EXPECT_EQ(got.size(), c.readable) << c.sql;
        EXPECT_NE(transcript().find("ERROR"), std::string::npos) << c.sql;
    }
    // A truncated tail file: the last block cannot be read.
    writeBytes(db, original);
    qztlibShutdown();
    ::truncate((lib + "/_lib1_0.qtl").c_str(), 10);
    clearCaptured();
    // 10 of the tail block's 100 bytes are still there, but a block is delivered whole or not at
    // all: the result is 1536 bytes, not 1546.
    EXPECT_EQ(get(lib + "/u/f").size(), 3u * 512);
    EXPECT_NE(transcript().find("do_read(): BLOCKFILE ERROR (read): unexpected end-of-file"),
              std::string::npos);
}

// Blocks go to and come from their files through the platform's loops: transfers cut
// short or interrupted still move every byte; a failed or stalled one fails the
// operation with the block file's message and the errno.
TEST_F(FlatFile, BlockTransfersCutShortOrFailing)
{
    std::string lib = flatLibrary("lib", "1.1", 512);
    const std::string body = pattern(3 * 512 + 100, 11);
    // One fault to arm and the outcome expected from it. Either err or limit describes the fault,
    // depending on whether err is 0.
    struct Case {
        const char* name;
        PlatOp op;
        int err;       // errno armed (0: a short count)
        size_t limit;  // bytes per call when err is 0
        // True where the transfer loop has to recover and move every byte in spite of the fault.
        bool ok;
        const char* message;  // expected in the transcript when the transfer fails
    };
    // A write that stores nothing arms no errno, yet its message must show 5 (EIO): a stalled
    // transfer is turned into an I/O error instead of being retried forever.
    const Case cases[] = {
        {"short writes", PlatOp::write, 0, 7, true, nullptr},
        {"interrupted writes", PlatOp::write, EINTR, 0, true, nullptr},
        {"short reads", PlatOp::read, 0, 5, true, nullptr},
        {"interrupted reads", PlatOp::read, EINTR, 0, true, nullptr},
        {"a full disk", PlatOp::write, ENOSPC, 0, false,
         "do_write(): BLOCKFILE ERROR (write): unexpected error (errno = 28)"},
        {"a write that stores nothing", PlatOp::write, 0, 0, false,
         "do_write(): BLOCKFILE ERROR (write): unexpected error (errno = 5)"},
        {"a failing read", PlatOp::read, EIO, 0, false,
         "do_read(): BLOCKFILE ERROR (read): unexpected error (errno = 5)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = lib + "/u/f" + std::to_string(n++);
        // Read cases need an intact file, so it is written before any fault is armed.
        if (c.op == PlatOp::read) {
            ASSERT_TRUE(put(file, body));
        }
        // Starts each case with nothing open, so the transfer under test works on newly opened
        // files.
        qztlibShutdown();
        clearCaptured();
        // An interruption is armed with a count of 3, since the loop retries it and must be able
        // to get through in the end. The other errors pass -1 instead of a count.
        if (c.err)
            plat_fault_set(c.op, c.err, c.err == EINTR ? 3 : -1);
        else
            plat_fault_set_short(c.op, c.limit);
        bool wrote = true;
        std::string got;
        if (c.op == PlatOp::write)
            wrote = put(file, body);
        else
            got = get(file);
        // Has to come before the checks: the write cases read the file back, and that read must
        // run without faults.
        plat_fault_reset();
        if (c.ok) {
            EXPECT_TRUE(wrote);
            EXPECT_EQ(c.op == PlatOp::write ? get(file) : got, body);
        } else {
            EXPECT_TRUE(c.op == PlatOp::write ? !wrote : got.size() < body.size());
            EXPECT_NE(transcript().find(c.message), std::string::npos) << transcript();
        }
    }
}

TEST_F(FlatFile, PositionsBeyondFourGigabytes)
{
    std::string lib = flatLibrary("lib", "1.1");
    ASSERT_TRUE(put(lib + "/u/big", pattern(P, 11)));
    dbinfo* m = qztlibOpenFlatRecord(lib.c_str(), "u", QZTLIB_WRITE);
    auxdbinfo* a = auxdbinfo_get(m, 1, 0, 0);
    ASSERT_NE(a, nullptr);
    // 393216 * 8192 = 3221225472, which is above 2147483647, so a position kept in a signed 32-bit
    // integer would turn negative.
    const int64_t far = 393216;  // block of 3 GiB
    ASSERT_EQ(far * P, int64_t{3} << 30);
    // Adds a second row for the same file that points at page 1 again, with size 0 for a full
    // block. The file now seems to reach past 3 GiB while a single page is stored on disk.
    ASSERT_EQ(auxblock_insert(a, 1, static_cast<int>(far), 1, 0), 0);
    // The file's recorded size must cover the new block, because end of file and seeks from the
    // end are worked out from it.
    ASSERT_EQ(dbmainfiles_update_auxid_fileid(m, (int64_t{3} << 30) + P, 0, 1, 1), 0);
    LibFileHandle* h = qztlibFOpenPath((lib + "/u/big").c_str(), QZTLIB_READ);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qztlibFSeek(h, int64_t{3} << 30, 0), 0);
    EXPECT_EQ(qztlibFTell(h), int64_t{3} << 30);
    std::string page(P, '\0');
    EXPECT_EQ(qztlibRead(h, page.data(), 1, P), P);
    // The far block shares page 1 with block 0, so it holds the same pattern.
    EXPECT_EQ(page, pattern(P, 11));
    EXPECT_EQ(qztlibFTell(h), (int64_t{3} << 30) + P);
    EXPECT_EQ(qztlibFEof(h), 1);
    // One byte back from the end, a position that again needs more than 31 bits.
    ASSERT_EQ(qztlibFSeek(h, -1, 2), 0);
    EXPECT_EQ(qztlibFTell(h), (int64_t{3} << 30) + P - 1);
    QztlibStat st{};
    EXPECT_EQ(qztlibFStat(h, &st), 0);
    EXPECT_EQ(st.size, (int64_t{3} << 30) + P);
    qztlibFClose(h);
}

// --- small operations -----------------------------------------------------------------------

TEST_F(FlatFile, CharactersLinesAndScanf)
{
    std::string lib = flatLibrary("lib", nullptr, 512);
    std::string bytes = "ab\r\ncd";
    bytes += '\xff';
    ASSERT_TRUE(put(lib + "/u/t", bytes));
    LibFileHandle* h = qztlibFOpenPath((lib + "/u/t").c_str(), QZTLIB_READ);
    ASSERT_NE(h, nullptr);
    char buf[16];
    ASSERT_NE(qztlibFGets(buf, sizeof buf, h), nullptr);
    // A line ends at a carriage return as well as at a newline, so "\r\n" comes back as two lines,
    // the second being just "\n".
    EXPECT_STREQ(buf, "ab\r");
    ASSERT_NE(qztlibFGets(buf, sizeof buf, h), nullptr);
    EXPECT_STREQ(buf, "\n");
    // With a buffer of 3 at most two characters are read, leaving room for the terminating zero.
    ASSERT_NE(qztlibFGets(buf, 3, h), nullptr);
    EXPECT_STREQ(buf, "cd");
    // getc returns bytes as 0 to 255, so the byte 0xff can be told apart from -1 at the end of the
    // file.
    EXPECT_EQ(qztlibFGetc(h), 0xff);
    EXPECT_EQ(qztlibFGetc(h), -1);
    EXPECT_EQ(qztlibFGets(buf, sizeof buf, h), nullptr);
    // ungetc returns the byte as a signed value, so a successful push of 0xff gives -1, the same
    // as a failure. That it worked shows in the getc that follows.
    EXPECT_EQ(qztlibFUngetc(0xff, h), -1);  // a signed byte
    EXPECT_EQ(qztlibFGetc(h), 0xff);
    // The byte put back may differ from the one read; it takes that byte's place in the handle's
    // buffer.
    EXPECT_EQ(qztlibFUngetc('Z', h), 'Z');
    EXPECT_EQ(qztlibFGetc(h), 'Z');
    qztlibFClose(h);

    // ungetc at a block start steps back into the previous block.
    std::string two = pattern(1024, 7);
    ASSERT_TRUE(put(lib + "/u/two", two));
    h = qztlibFOpenPath((lib + "/u/two").c_str(), QZTLIB_READ);
    ASSERT_EQ(qztlibFSeek(h, 512, 0), 0);
    // Position 512 is the first byte of block 1, so the handle has to load block 0 and place the
    // byte at 511.
    EXPECT_EQ(qztlibFUngetc('Q', h), 'Q');
    EXPECT_EQ(qztlibFTell(h), 511);
    EXPECT_EQ(qztlibFGetc(h), 'Q');
    qztlibFClose(h);

    // scanf reads the buffered bytes, at most ten conversions.
    ASSERT_TRUE(put(lib + "/u/n", "1 2 3 4 5 6 7 8 9 10 11 12"));
    h = qztlibFOpenPath((lib + "/u/n").c_str(), QZTLIB_READ);
    int v[12] = {};
    // Twelve conversions are asked for and ten are made. The last two variables keep their 0.
    EXPECT_EQ(qztlibFScanf(h, "%d %d %d %d %d %d %d %d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                           &v[6], &v[7], &v[8], &v[9], &v[10], &v[11]),
              10);
    EXPECT_EQ(v[9], 10);
    EXPECT_EQ(v[10], 0);
    qztlibFClose(h);
}

// Reads that take whole blocks go straight into the caller's buffer, past the handle's
// block buffer; whatever comes next (a seek inside that block, ungetc at its end or at a
// block start, getc, scanf of the buffered block, tell, end of file) must behave as if the
// block had been buffered, in both storage formats.
TEST_F(FlatFile, WholeBlockReadsKeepEveryOtherCallRight)
{
    const int64_t B = 512;
    // Block b starts with the number 1000 * b + 1, so scanf shows which block is buffered.
    std::string bytes;
    for (int b = 0; b < 7; ++b) {
        // The space ends the number for scanf, because the random bytes after it could happen to
        // be digits. The block is then cut back to 512 bytes.
        std::string block =
            std::to_string(1000 * b + 1) + " " + pattern(static_cast<size_t>(B), static_cast<unsigned>(b));
        bytes += block.substr(0, static_cast<size_t>(B));
    }
    bytes += pattern(100, 99);
    for (const char* version : {"1.1", "0.1"}) {
        SCOPED_TRACE(version);
        std::string lib = flatLibrary(std::string("lib") + version, version, B);
        const std::string file = lib + "/u/f";
        ASSERT_TRUE(put(file, bytes));
        LibFileHandle* h = qztlibFOpenPath(file.c_str(), QZTLIB_READ);
        ASSERT_NE(h, nullptr);
        std::string got(static_cast<size_t>(3 * B), '\0');
        // Block 0 from the buffer loaded at open, blocks 1 and 2 straight.
        ASSERT_EQ(qztlibRead(h, got.data(), 1, got.size()), 3 * B);
        EXPECT_EQ(got, bytes.substr(0, static_cast<size_t>(3 * B)));
        EXPECT_EQ(qztlibFTell(h), 3 * B);
        // Back inside the block read straight: its bytes, not the buffer's old ones.
        ASSERT_EQ(qztlibFSeek(h, -10, 1), 0);
        std::string ten(10, '\0');
        ASSERT_EQ(qztlibRead(h, ten.data(), 1, 10), 10);
        EXPECT_EQ(ten, bytes.substr(static_cast<size_t>(3 * B - 10), 10));
        // Straight again after the last byte of a block; scanf reads the block read straight.
        ASSERT_EQ(qztlibFSeek(h, 4 * B - 1, 0), 0);
        EXPECT_EQ(qztlibFGetc(h), static_cast<unsigned char>(bytes[static_cast<size_t>(4 * B - 1)]));
        ASSERT_EQ(qztlibRead(h, got.data(), 1, static_cast<size_t>(B)), B);
        EXPECT_EQ(got.substr(0, static_cast<size_t>(B)),
                  bytes.substr(static_cast<size_t>(4 * B), static_cast<size_t>(B)));
        int v = 0;
        EXPECT_EQ(qztlibFScanf(h, "%d", &v), 1);
        // The position is already 2560, the end of block 4, yet scanf finds 4 * 1000 + 1: it
        // parses the buffered block from its start and not from the position.
        EXPECT_EQ(v, 4001);
        // ungetc at the end of a block read straight, and getc across.
        ASSERT_EQ(qztlibFSeek(h, 3 * B, 0), 0);
        ASSERT_EQ(qztlibRead(h, got.data(), 1, static_cast<size_t>(2 * B)), 2 * B);
        EXPECT_EQ(got.substr(0, static_cast<size_t>(2 * B)),
                  bytes.substr(static_cast<size_t>(3 * B), static_cast<size_t>(2 * B)));
        // The position is 2560, just behind block 4, which is not in the buffer. It has to be
        // loaded before its last byte, 2559, can be replaced.
        EXPECT_EQ(qztlibFUngetc('Q', h), 'Q');
        EXPECT_EQ(qztlibFTell(h), 5 * B - 1);
        EXPECT_EQ(qztlibFGetc(h), 'Q');
        // The getc after Q crosses into block 5 and must return that block's first byte.
        EXPECT_EQ(qztlibFGetc(h), static_cast<unsigned char>(bytes[static_cast<size_t>(5 * B)]));
        // Byte 2558, next to the replaced one, must still be as stored.
        ASSERT_EQ(qztlibFSeek(h, 5 * B - 2, 0), 0);
        EXPECT_EQ(qztlibFGetc(h), static_cast<unsigned char>(bytes[static_cast<size_t>(5 * B - 2)]));
        // The rest: one block straight, the short last block through the buffer.
        ASSERT_EQ(qztlibFSeek(h, 6 * B, 0), 0);
        std::string rest(static_cast<size_t>(2 * B), '\0');
        // 1024 bytes are asked for at 3072, but the file ends at 3684, so 612 arrive.
        ASSERT_EQ(qztlibRead(h, rest.data(), 1, rest.size()), B + 100);
        EXPECT_EQ(rest.substr(0, static_cast<size_t>(B + 100)), bytes.substr(static_cast<size_t>(6 * B)));
        EXPECT_EQ(qztlibFEof(h), 1);
        EXPECT_EQ(qztlibFGetc(h), -1);
        // ungetc also works at the end of the file. The cast mirrors its signed return value for
        // bytes above 127.
        EXPECT_EQ(qztlibFUngetc(bytes.back(), h), static_cast<int>(static_cast<signed char>(bytes.back())));

        // Random mixes against the bytes (ungetc puts back the byte just read).
        std::mt19937 gen(11);
        ASSERT_EQ(qztlibFSeek(h, 0, 0), 0);
        // Model of the handle: the position it must have. Each operation is checked against bytes
        // at this position.
        int64_t at = 0;
        // The byte the latest getc returned, or -1 if there is none to put back. Just that same
        // byte is pushed, as another one would change the buffer and the reference bytes would no
        // longer match.
        int lastRead = -1;
        for (int i = 0; i < 400; ++i) {
            switch (gen() % 5) {
            case 0: {
                // Up to 1535 bytes, so a read may stay within a block, span whole blocks or be
                // empty.
                const size_t len = gen() % (3 * B);
                std::string buf(len, '\0');
                const int64_t r = qztlibRead(h, buf.data(), 1, len);
                const auto want =
                    std::min<int64_t>(static_cast<int64_t>(len), static_cast<int64_t>(bytes.size()) - at);
                ASSERT_EQ(r, want) << i;
                ASSERT_EQ(buf.substr(0, static_cast<size_t>(r)),
                          bytes.substr(static_cast<size_t>(at), static_cast<size_t>(r)))
                    << i;
                at += r;
                lastRead = -1;
                break;
            }
            case 1:
                // Half of the targets are block starts, where the straight path begins. Block 7 is
                // the short one of 100 bytes, so an offset inside it can exceed the file and is
                // cut to 3684 below.
                at = static_cast<int64_t>(gen() % 8) * B + (gen() % 2 ? 0 : static_cast<int64_t>(gen() % B));
                at = std::min<int64_t>(at, static_cast<int64_t>(bytes.size()));
                ASSERT_EQ(qztlibFSeek(h, at, 0), 0) << i;
                lastRead = -1;
                break;
            case 2: {
                const int c = qztlibFGetc(h);
                ASSERT_EQ(c, at < static_cast<int64_t>(bytes.size())
                                 ? static_cast<unsigned char>(bytes[static_cast<size_t>(at)])
                                 : -1)
                    << i;
                // At the end getc returns -1 and the position stays. lastRead becomes -1 as well,
                // which keeps the next ungetc from being tried.
                if (c >= 0)
                    ++at;
                lastRead = c;
                break;
            }
            case 3:
                if (lastRead >= 0) {
                    ASSERT_EQ(qztlibFUngetc(lastRead, h),
                              static_cast<int>(static_cast<signed char>(lastRead)))
                        << i;
                    --at;
                    // One push per byte read: a second one would need the byte before it, which
                    // the model doesn't remember.
                    lastRead = -1;
                }
                break;
            default: ASSERT_EQ(qztlibFTell(h), at) << i; break;
            }
        }
        qztlibFClose(h);
    }
}

TEST_F(FlatFile, WritingRulesOfTheBuffer)
{
    std::string lib = flatLibrary("lib", nullptr, 512);
    // A full buffer is not stored by the flush slot, only by the next byte or the close.
    LibFileHandle* h = qztlibFOpenPath((lib + "/u/f").c_str(), QZTLIB_WRITE);
    ASSERT_NE(h, nullptr);
    std::string block = pattern(512, 1);
    // Fills the buffer exactly. A block is stored when the next byte needs its room, so up to here
    // nothing has been written.
    ASSERT_EQ(qztlibWrite(h, block.data(), 1, 512), 512);
    EXPECT_EQ(qztlibFFlush(h), 0);
    EXPECT_EQ(qztlibAccessPath((lib + "/u/f").c_str(), 0), -1);  // no row before the first store
    // Byte 513 forces block 0 out, and with this first store the file gets its row.
    ASSERT_EQ(qztlibWrite(h, "x", 1, 1), 1);
    QztlibStat st{};
    EXPECT_EQ(qztlibFStat(h, &st), 0);
    EXPECT_EQ(st.size, 512);  // the stored size, without the buffered byte
    // Truncate to a larger length appends zeros; to a smaller one cuts.
    EXPECT_EQ(qztlibFTruncate(h, 1500), 0);
    ASSERT_EQ(qztlibFClose(h), 0);
    std::string want = block + "x" + std::string(1500 - 513, '\0');
    EXPECT_EQ(get(lib + "/u/f"), want);
    h = qztlibFOpenPath((lib + "/u/f").c_str(), QZTLIB_READ | QZTLIB_APPEND);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(qztlibFTruncate(h, 600), -1);  // needs write
    qztlibFClose(h);

    // Append to exactly 2P: block 1 is loaded and writing continues behind it.
    std::string two = pattern(1024, 2);
    ASSERT_TRUE(put(lib + "/u/g", two));
    h = qztlibFOpenPath((lib + "/u/g").c_str(), QZTLIB_APPEND);
    ASSERT_NE(h, nullptr);
    // Append starts at the end. The file's last block is full, so the position is 1024 and the
    // next byte opens block 2.
    EXPECT_EQ(qztlibFTell(h), 1024);
    ASSERT_EQ(qztlibWrite(h, "tail", 1, 4), 4);
    ASSERT_EQ(qztlibFClose(h), 0);
    EXPECT_EQ(get(lib + "/u/g"), two + "tail");
    // Append to an empty file starts at block 0.
    ASSERT_TRUE(put(lib + "/u/e", ""));
    h = qztlibFOpenPath((lib + "/u/e").c_str(), QZTLIB_APPEND);
    EXPECT_EQ(qztlibFTell(h), 0);
    ASSERT_EQ(qztlibWrite(h, "abc", 1, 3), 3);
    qztlibFClose(h);
    EXPECT_EQ(get(lib + "/u/e"), "abc");

    // A truncate of a file never stored registers it first.
    h = qztlibFOpenPath((lib + "/u/t").c_str(), QZTLIB_WRITE);
    ASSERT_EQ(qztlibFTruncate(h, 700), 0);
    ASSERT_EQ(qztlibFClose(h), 0);
    EXPECT_EQ(get(lib + "/u/t"), std::string(700, '\0'));
    // Opening for write starts the file over, so the 700 zeros from before must not show up again.
    h = qztlibFOpenPath((lib + "/u/t").c_str(), QZTLIB_WRITE | QZTLIB_READ);
    ASSERT_EQ(qztlibWrite(h, two.data(), 1, 1024), 1024);
    // At this point block 0 is stored, while block 1 is full but still in the buffer. The cut at
    // 600 leaves 88 bytes of block 1.
    ASSERT_EQ(qztlibFTruncate(h, 600), 0);
    ASSERT_EQ(qztlibFClose(h), 0);
    EXPECT_EQ(get(lib + "/u/t"), two.substr(0, 600));
    EXPECT_EQ(qztlibGetFileSize((lib + "/u/t").c_str()), 600);
}

TEST_F(FlatFile, OpenRefusalsAndMessages)
{
    std::string lib = flatLibrary("lib", nullptr, 512);
    ASSERT_TRUE(put(lib + "/u/f", "x"));
    // Cleared first, so the EEXIST checked below must come from this open.
    errno = 0;
    EXPECT_EQ(qztlibFOpenPath((lib + "/u/f").c_str(), QZTLIB_WRITE | QZTLIB_EXCLUSIVE), nullptr);
    EXPECT_EQ(errno, EEXIST);
    // The refused open must not have emptied the existing file.
    EXPECT_EQ(get(lib + "/u/f"), "x");
    clearCaptured();
    // With the quiet flag errno is still set but no message is issued; the same open without it
    // reports message 7.
    EXPECT_EQ(qztlibFOpenPath((lib + "/u/missing").c_str(), QZTLIB_READ | QZTLIB_QUIET), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(ini_test::captured().numbers.empty());
    EXPECT_EQ(qztlibFOpenPath((lib + "/u/missing").c_str(), QZTLIB_READ), nullptr);
    EXPECT_EQ(ini_test::captured().numbers, std::vector<int>{7});
    // A library without a database yet, read: message 7 with the mode word.
    std::string empty = flatLibrary("empty");
    clearCaptured();
    EXPECT_EQ(qztlibFOpenPath((empty + "/u/f").c_str(), QZTLIB_READ), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(ini_test::captured().errors.find("in read mode"), std::string::npos)
        << ini_test::captured().errors;
    // Opening for read must not create the database as a side effect.
    EXPECT_FALSE(fsys::exists(empty + "/_lib.qdb"));
    // A unit is not a file.
    EXPECT_EQ(qztlibFOpenFilePath2((lib + "/u").c_str(), QZTLIB_WRITE, QZTLIB_TYPE_FLAT), nullptr);
}

// --- exempt files, access, stat, time --------------------------------------------------------

TEST_F(FlatFile, ExemptFilesLiveUnderData)
{
    std::string lib = flatLibrary("lib", nullptr, 512);
    const std::string file = lib + "/u/ex";
    LibFileHandle* h = qztlibFOpenPath(file.c_str(), QZTLIB_WRITE | QZTLIB_EXEMPT);
    ASSERT_NE(h, nullptr);
    // The return value is 1 for success, not the 10 characters written.
    EXPECT_EQ(qztlibFPrintf(h, "exempt %d\n", 42), 1);
    ASSERT_EQ(qztlibFClose(h), 0);
    std::vector<std::string> names;
    for (const auto& e : fsys::directory_iterator(lib + "/_data"))
        names.push_back(e.path().filename().string());
    // The content is an ordinary file under _data whose name the library makes up: "exempt" and
    // six more characters, 12 in all.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].rfind("exempt", 0), 0u);
    EXPECT_EQ(names[0].size(), 12u);
    EXPECT_EQ(readBytes(lib + "/_data/" + names[0]), "exempt 42\n");
    // Reopened under its recorded name, without asking for exempt.
    EXPECT_EQ(get(file), "exempt 42\n");
    QztlibStat st{};
    ASSERT_EQ(qztlibStatPath(file.c_str(), &st), 0);
    EXPECT_EQ(st.size, 10);
    EXPECT_EQ(qztlibGetFileSize(file.c_str()), 10);
    EXPECT_GT(qztlibGetModifyTime(file.c_str()), 0);
    char* os = exempt_file_path(file.c_str(), QZTLIB_READ | QZTLIB_QUIET);
    ASSERT_NE(os, nullptr);
    EXPECT_EQ(std::string(os), lib + "/_data/" + names[0]);
    // The path belongs to the caller and is released with nopool_free.
    nopool_free(os);
    // Deleting removes the ordinary file too.
    EXPECT_EQ(qztlibDeletePath(file.c_str(), 0), 0);
    EXPECT_FALSE(fsys::exists(lib + "/_data/" + names[0]));
    EXPECT_EQ(qztlibAccessPath(file.c_str(), 0), -1);
}

TEST_F(FlatFile, AccessStatSizeTimeAndTouch)
{
    std::string lib = flatLibrary("lib", nullptr, 512);
    ASSERT_TRUE(put(lib + "/u/f", pattern(700, 1)));
    EXPECT_EQ(qztlibAccessPath((lib + "/u/f").c_str(), 6), 0);
    // A successful access call also sets errno to 0.
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(qztlibAccessPath((lib + "/u/g").c_str(), 0), -1);
    EXPECT_EQ(errno, ENOENT);
    QztlibStat st{};
    ASSERT_EQ(qztlibStatPath((lib + "/u/f").c_str(), &st), 0);
    EXPECT_EQ(st.size, 700);
    // The mode carries just the file type, regular file here and directory for a unit below, with
    // no permission bits.
    EXPECT_EQ(st.mode, 0x8000u);
    EXPECT_FALSE(st.isDirectory);
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    // The time is taken from the clock while the file is written, so a few seconds of difference
    // are allowed.
    EXPECT_LE(std::llabs(st.mtime - now), 5);
    EXPECT_EQ(qztlibGetModifyTime((lib + "/u/f").c_str()), st.mtime);
    // A unit with files is a directory; an unknown one is missing.
    st = QztlibStat{};
    ASSERT_EQ(qztlibStatFilePath2((lib + "/u").c_str(), &st, QZTLIB_TYPE_FLAT), 0);
    EXPECT_TRUE(st.isDirectory);
    EXPECT_EQ(st.mode, 0x4000u);
    EXPECT_EQ(qztlibStatFilePath2((lib + "/nope").c_str(), &st, QZTLIB_TYPE_FLAT), -1);
    EXPECT_EQ(errno, ENOENT);
    // Missing flat files: size 0, time 0, touch -1.
    EXPECT_EQ(qztlibGetFileSize2((lib + "/u/g").c_str(), QZTLIB_TYPE_FLAT), 0);
    EXPECT_EQ(qztlibGetModifyTime2((lib + "/u/g").c_str(), QZTLIB_TYPE_FLAT), 0);
    EXPECT_EQ(qztlibModifyTime2((lib + "/u/g").c_str(), QZTLIB_TYPE_FLAT), -1);
    EXPECT_EQ(qztlibModifyTime((lib + "/u/f").c_str()), 0);
    // Through a library handle.
    qztlibinfo* h = qztlibOpen((lib + "/u").c_str(), QZTLIB_READ);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(qztlibAccess2(h, "u", "f", 0), 0);
    LibFileHandle* f = qztlibFOpen2(h, "u", "f", QZTLIB_READ);
    ASSERT_NE(f, nullptr);
    // The handle's name is the full path, although the file was opened by unit and name through a
    // library handle.
    EXPECT_EQ(std::string(f->name), lib + "/u/f");
    qztlibFClose(f);
    EXPECT_EQ(qztlibIsFilePath((lib + "/u/f").c_str()), 1);
}

TEST_F(FlatFile, DeletionZeroesBytesAndDropsRows)
{
    std::string lib = flatLibrary("lib", "1.1", 512);
    // 1034 bytes: two pages and 10 bytes at the start of the tail file. The 4 bytes of "keep"
    // follow them there.
    std::string bytes = pattern(2 * 512 + 10, 3);
    ASSERT_TRUE(put(lib + "/u/f", bytes));
    ASSERT_TRUE(put(lib + "/u/keep", "keep"));
    const auto qpg = fsys::file_size(lib + "/_lib1_0.qpg");
    const auto qtl = fsys::file_size(lib + "/_lib1_0.qtl");
    errno = 0;
    EXPECT_EQ(qztlibDeletePath((lib + "/u/missing").c_str(), 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(qztlibDeletePath((lib + "/u/f").c_str(), 0), 0);
    EXPECT_EQ(qztlibAccessPath((lib + "/u/f").c_str(), 0), -1);
    EXPECT_EQ(get(lib + "/u/keep"), "keep");
    qztlibShutdown();
    // Deletion overwrites the content with zeros but doesn't shrink the files; the space comes
    // back with compaction.
    EXPECT_EQ(fsys::file_size(lib + "/_lib1_0.qpg"), qpg);
    EXPECT_EQ(fsys::file_size(lib + "/_lib1_0.qtl"), qtl);
    // Both pages belonged to the deleted file, so the whole page file must be zero. In the tail
    // file just its first 10 bytes may be, since "keep" is stored behind them.
    EXPECT_EQ(readBytes(lib + "/_lib1_0.qpg"), std::string(qpg, '\0'));
    EXPECT_EQ(readBytes(lib + "/_lib1_0.qtl").substr(0, 10), std::string(10, '\0'));
    EXPECT_TRUE(rowsOf(lib + "/_lib1_0.qdb", "SELECT * FROM auxblock WHERE fileid=1;").empty());
    EXPECT_TRUE(rowsOf(lib + "/_lib1_0.qdb", "SELECT * FROM auxfile WHERE fileid=1;").empty());
    // Each removed block counts as one, the short one included: 2 + 1 = 3. Compaction is decided
    // on this counter.
    EXPECT_EQ(rowsOf(lib + "/_lib.qdb", "SELECT value2 FROM meta WHERE key='page_deletes';"),
              std::vector<std::string>{"3"});
}

TEST_F(FlatFile, BlockRangeRemoval)
{
    std::string lib = flatLibrary("lib", "1.1", 512);
    ASSERT_TRUE(put(lib + "/u/f", pattern(6 * 512, 3)));
    dbinfo* m = qztlibOpenFlatRecord(lib.c_str(), "u", QZTLIB_WRITE);
    auxdbinfo* a = auxdbinfo_get(m, 1, 0, 0);
    ASSERT_NE(a, nullptr);
    // Lists the remaining block numbers as one string of digits, which is unambiguous because they
    // are below 10. It queries through the store's own connection, so deletions not yet committed
    // are visible.
    auto seqs = [&]() {
        std::string out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(a->db, "SELECT seq FROM auxblock WHERE fileid=1 ORDER BY seq;", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            out += std::to_string(sqlite3_column_int(s, 0));
        sqlite3_finalize(s);
        return out;
    };
    ASSERT_EQ(seqs(), "012345");
    // The number after the file id selects the kind of removal. Kind 2 takes a range where -1
    // leaves that side open; open on both sides is refused, and so is an unknown kind such as 9.
    // Both return 0 and delete nothing.
    EXPECT_EQ(auxblock_delete_by_range(m, a, 1, 2, -1, -1), 0);
    EXPECT_EQ(auxblock_delete_by_range(m, a, 1, 9, 0, 0), 0);
    EXPECT_EQ(seqs(), "012345");
    // Kind 1 removes the single block given, here 2.
    EXPECT_EQ(auxblock_delete_by_range(m, a, 1, 1, 2, 0), 1);
    EXPECT_EQ(seqs(), "01345");
    // Open below, up to and including block 0; the next call is open above, from block 5 on.
    EXPECT_EQ(auxblock_delete_by_range(m, a, 1, 2, -1, 0), 1);
    EXPECT_EQ(seqs(), "1345");
    EXPECT_EQ(auxblock_delete_by_range(m, a, 1, 2, 5, -1), 1);
    EXPECT_EQ(seqs(), "134");
    // Both ends are included, so blocks 3 and 4 go. The result is 1 and not 2: it says that the
    // removal was done, not how many rows it took.
    EXPECT_EQ(auxblock_delete_by_range(m, a, 1, 2, 3, 4), 1);
    EXPECT_EQ(seqs(), "1");
    // Kind 0 removes all blocks of the file.
    EXPECT_EQ(auxblock_delete_by_range(m, a, 1, 0, 0, 0), 1);
    EXPECT_EQ(seqs(), "");
}

TEST_F(FlatFile, GzipContentTestKeepsThePosition)
{
    std::string lib = flatLibrary("lib", nullptr, 512);
    std::string gz = "\x1f\x8b" + pattern(1000, 1);
    ASSERT_TRUE(put(lib + "/u/g", gz));
    ASSERT_TRUE(put(lib + "/u/p", "plain"));
    ASSERT_TRUE(put(lib + "/u/c", "compressed", QZTLIB_COMPRESSED));
    LibFileHandle* h = qztlibFOpenPath((lib + "/u/g").c_str(), QZTLIB_READ);
    // Position 700 is in block 1 while the gzip mark is in block 0, so the test has to load
    // another block and then return.
    ASSERT_EQ(qztlibFSeek(h, 700, 0), 0);
    EXPECT_TRUE(file_is_gzip(h));
    EXPECT_EQ(qztlibFTell(h), 700);
    qztlibFClose(h);
    h = qztlibFOpenPath((lib + "/u/p").c_str(), QZTLIB_READ);
    EXPECT_FALSE(file_is_gzip(h));
    qztlibFClose(h);
    // Marked compressed: never tested.
    h = qztlibFOpenPath((lib + "/u/c").c_str(), QZTLIB_READ);
    EXPECT_FALSE(file_is_gzip(h));
    qztlibFClose(h);
    writeBytes(path("plain.gz"), gz);
    // The same check on an ordinary file outside the library, opened through the same handle type.
    h = qztlibFOpenFilePath2(path("plain.gz").c_str(), QZTLIB_READ, QZTLIB_TYPE_DIRECTORY);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(file_is_gzip(h));
    qztlibFClose(h);
}

}  // namespace

// --- compaction ------------------------------------------------------------------------------

namespace {

// Fixture for compaction, which an open for write starts when the counters of page inserts and
// deletes call for it. Tests fill a library, set the counters by hand, and then see from the
// generation number whether the open compacted.
class FlatCompact : public FlatFile {
protected:
    // Sets the counters of aux store 1 (and, when given, the percentage) and closes.
    void setCounters(const std::string& lib, int inserts, int deletes, int percent = -1)
    {
        dbinfo* m = qztlibOpenFlatRecord(lib.c_str(), "u", QZTLIB_WRITE);
        ASSERT_NE(m, nullptr);
        // The old counts are removed first, because the insert calls below add to an existing
        // value and the test needs exact numbers.
        meta_delete_key(m, nullptr, "page_inserts");
        meta_delete_key(m, nullptr, "page_deletes");
        ASSERT_EQ(dbmeta_insert_int_increment_int(m, "page_inserts", 1, inserts), 0);
        ASSERT_EQ(dbmeta_insert_int_increment_int(m, "page_deletes", 1, deletes), 0);
        if (percent >= 0) {
            meta_delete_key(m, nullptr, "percent_page_deletes");
            ASSERT_EQ(meta_insert_int(m, nullptr, "percent_page_deletes", percent), 0);
        }
        // Closed here so that the next open reads the new counters and decides by them.
        qztlibShutdown();
    }
    // The open for write is what makes the decision; the generation goes up by one when it
    // compacted. A failed open gives -1.
    int generationAfterOpen(const std::string& lib)
    {
        dbinfo* m = qztlibOpenFlatRecord(lib.c_str(), "u", QZTLIB_WRITE);
        return m ? m->generation : -1;
    }
    // Files of the library: a few blocks each, one deleted, one rewritten.
    std::vector<std::pair<std::string, std::string>> fill(const std::string& lib)
    {
        // Leaves four full blocks in the end (three of a, one of the rewritten b) and three short
        // ones (5, 188 and 100 bytes). The returned list holds the content expected after the
        // rewrite.
        std::vector<std::pair<std::string, std::string>> files = {
            {"a", pattern(3 * 512 + 5, 1)}, {"b", pattern(512, 2)}, {"c", pattern(100, 3)}};
        for (auto& [name, bytes] : files)
            EXPECT_TRUE(put(lib + "/u/" + name, bytes));
        EXPECT_TRUE(put(lib + "/u/gone", pattern(2048, 4)));
        EXPECT_EQ(qztlibDeletePath((lib + "/u/gone").c_str(), 0), 0);
        files[1].second = pattern(700, 5);
        EXPECT_TRUE(put(lib + "/u/b", files[1].second));
        EXPECT_TRUE(put(lib + "/u/ex", "exempt bytes", QZTLIB_EXEMPT));
        // The exempt file's content lies under _data and has no blocks, so it must survive
        // compaction without being counted.
        files.push_back({"ex", "exempt bytes"});
        qztlibShutdown();
        return files;
    }
};

TEST_F(FlatCompact, CountersDecideAndLivePagesMoveToTheNextGeneration)
{
    // Compaction at more than 25 percent deletes, with a threshold of 100 that the counters set
    // below all exceed, so the percentage decides.
    std::string lib = flatLibrary("lib", "1.1", 512, 25, 100);
    auto files = fill(lib);
    // 900 inserts, 200 deletes: 200 * 100 is not above 900 * 25.
    setCounters(lib, 900, 200);
    EXPECT_EQ(generationAfterOpen(lib), 0);
    qztlibShutdown();
    // p = 101 never compacts.
    setCounters(lib, 1000, 900, 101);
    EXPECT_EQ(generationAfterOpen(lib), 0);
    qztlibShutdown();
    // 300 * 100 = 30000 is above 1000 * 25 = 25000, so this open compacts.
    setCounters(lib, 1000, 300, 25);
    EXPECT_EQ(generationAfterOpen(lib), 1);
    // Kept until shutdown: the old generation's files.
    EXPECT_TRUE(fsys::exists(lib + "/_lib1_0.qpg"));
    // Read once while the old generation's files still exist and again after the shutdown removed
    // them, to show that nothing depends on them any more.
    for (auto& [name, bytes] : files)
        EXPECT_EQ(get(lib + "/u/" + name), bytes) << name;
    qztlibShutdown();
    EXPECT_FALSE(fsys::exists(lib + "/_lib1_0.qpg"));
    EXPECT_FALSE(fsys::exists(lib + "/_lib1_0.qdb"));
    EXPECT_FALSE(fsys::exists(lib + "/_lib1_0.qtl"));
    EXPECT_TRUE(fsys::exists(lib + "/_lib.qdb"));
    for (auto& [name, bytes] : files)
        EXPECT_EQ(get(lib + "/u/" + name), bytes) << name;
    // Only live pages, numbered from 1 in (file id, seq) order.
    EXPECT_EQ(rowsOf(lib + "/_lib1_1.qdb", "SELECT offset FROM auxblock WHERE size=0 ORDER BY fileid,seq;"),
              (std::vector<std::string>{"1", "2", "3", "4"}));
    // Three pages of a and one of b. The four pages of the deleted file and the old page of b are
    // gone.
    EXPECT_EQ(fsys::file_size(lib + "/_lib1_1.qpg"), 4u * 512);
    EXPECT_EQ(rowsOf(lib + "/_lib.qdb", "SELECT value1 FROM meta WHERE key='generation';"),
              std::vector<std::string>{"1"});
    // The copy's inserts are the new counts.
    EXPECT_EQ(rowsOf(lib + "/_lib.qdb", "SELECT value2 FROM meta WHERE key='page_inserts';"),
              std::vector<std::string>{"7"});
    EXPECT_TRUE(rowsOf(lib + "/_lib.qdb", "SELECT value2 FROM meta WHERE key='page_deletes';").empty());
}

TEST_F(FlatCompact, AnUnopenableDestinationChangesNothing)
{
    std::string lib = flatLibrary("lib", "1.1", 512, 25, 100);
    auto files = fill(lib);
    // A directory with the name of the next generation's page file makes opening that file fail.
    ASSERT_EQ(::mkdir((lib + "/_lib1_1.qpg").c_str(), 0777), 0);
    setCounters(lib, 1000, 300);
    clearCaptured();
    // The counters call for compaction, but the library stays on generation 0 and opens all the
    // same; the failure shows as a message.
    EXPECT_EQ(generationAfterOpen(lib), 0);
    EXPECT_NE(transcript().find("cannot open auxiliary database for write"), std::string::npos)
        << transcript();
    for (auto& [name, bytes] : files)
        EXPECT_EQ(get(lib + "/u/" + name), bytes) << name;
    qztlibShutdown();
    EXPECT_TRUE(fsys::exists(lib + "/_lib1_0.qpg"));
    // Once the way is clear the next compaction succeeds.
    ASSERT_EQ(::rmdir((lib + "/_lib1_1.qpg").c_str()), 0);
    dbinfo* m = qztlibOpenFlatRecord(lib.c_str(), "u", QZTLIB_WRITE);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(flat_compact(m, 0), 0);
    EXPECT_EQ(m->generation, 1);
    // Gone without a shutdown in between, unlike after the compaction done by an open, which keeps
    // the old files until then.
    EXPECT_FALSE(fsys::exists(lib + "/_lib1_0.qpg"));
    for (auto& [name, bytes] : files)
        EXPECT_EQ(get(lib + "/u/" + name), bytes) << name;
}

TEST_F(FlatCompact, RemovalMatchesTheGenerationOnly)
{
    std::string lib = flatLibrary("lib", "1.1", 512);
    ASSERT_TRUE(put(lib + "/u/a", "x"));
    dbinfo* m = qztlibOpenFlatRecord(lib.c_str(), "u", QZTLIB_WRITE);
    // Names that differ from a generation 7 file in one respect each: generation 17 also ends in
    // 7, 6 is another generation, other7_7 has another prefix, and _lib.qdx has no generation.
    // These four must stay.
    for (const char* name : {"_lib3_7.qpg", "_lib3_7.qdb", "_lib3_7.qtl", "_lib2_7.qdx", "_lib3_17.qpg",
                             "_lib3_6.qpg", "other7_7.qpg", "_lib.qdx"})
        writeBytes(lib + "/" + name, "x");
    flat_compact_remove_old(m, 7);
    std::vector<std::string> left;
    for (const auto& e : fsys::directory_iterator(lib))
        left.push_back(e.path().filename().string());
    // The order of a directory listing isn't defined, so it is sorted before comparing.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"_info", "_lib.lck", "_lib.qdb", "_lib.qdx", "_lib1_0.qdb",
                                              "_lib1_0.qpg", "_lib1_0.qtl", "_lib3_17.qpg", "_lib3_6.qpg",
                                              "other7_7.qpg"}));
}

}  // namespace
