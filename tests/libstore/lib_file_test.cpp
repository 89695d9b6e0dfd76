// Library file handles and the plain-directory branch of the file-access layer.
#include "libstore/lib_access.h"
#include "libstore/lib_ops.h"
#include "libstore/lib_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "base/dstr.h"
#include "base/nopool.h"
#include "libstore/libinfo.h"
#include "libstore_test_support.h"

namespace {

using namespace ini_test;

// Drives file handles through their descriptor, stdio and gzip kinds, then path parsing and the
// operations on plain-directory libraries, all against real files in a scratch directory. SetUp
// and TearDown both shut down the library and information layers and reset the file layer, so
// state held there does not pass from one test to the next. A test prepares files, acts through a
// library call, and checks the result, errno, the recorded messages and the bytes on disk.
// Messages gather in captured(), which a test clears before a step whose numbers it compares
// exactly.
class LibFile : public StoreScratch {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the resets here and torn down after them in TearDown,
        // so the library calls run while the scratch state exists.
        StoreScratch::SetUp();
        qztlibShutdown();
        libinfoShutdown();
        qztlibFileResetForTests();
    }
    void TearDown() override
    {
        qztlibShutdown();
        libinfoShutdown();
        qztlibFileResetForTests();
        StoreScratch::TearDown();
    }
};

// Fixes the type to a plain directory and leaves the kind to the caller, so one test body can loop
// over the three kinds. A refused open comes back as null; a returned handle is the caller's to
// close.
LibFileHandle* openKind(const std::string& path, int flags, int kind)
{
    return qztlibFOpenFilePath3(path.c_str(), flags, QZTLIB_TYPE_DIRECTORY, 1, kind);
}

TEST_F(LibFile, EachKindWritesAndReadsBackTheSameBytes)
{
    std::string data;
    // Since 7 is odd, i * 7 modulo 256 passes through all 256 byte values before repeating, so
    // zero bytes, newlines and 0xff are in the data and any text translation would show up.
    for (int i = 0; i < 20000; ++i)
        data += static_cast<char>((i * 7) & 0xff);
    data += "last line\n";
    for (int kind : {QZTLIB_FD, QZTLIB_STDIO, QZTLIB_GZIP}) {
        // The kind's number becomes part of the file name. The zcat and compressed-open steps
        // after the loop use f2, so they rely on QZTLIB_GZIP being 2.
        std::string name = path("f" + std::to_string(kind));
        LibFileHandle* w = openKind(name, QZTLIB_WRITE, kind);
        ASSERT_NE(w, nullptr) << kind;
        EXPECT_EQ(w->handleKind, kind);
        // With an item size of 1 the returned item count equals the byte count, here 20010.
        EXPECT_EQ(qztlibWrite(w, data.data(), 1, data.size()), static_cast<int64_t>(data.size()));
        // The expected 1 is not printf's character count, which would be 8 for "tail 42\n".
        EXPECT_EQ(qztlibFPrintf(w, "%s %d\n", "tail", 42), 1);
        // The close must come before the read-back, because stdio and gzip handles may still hold
        // buffered bytes that reach the file at that point.
        EXPECT_EQ(qztlibFClose(w), 0);
        LibFileHandle* r = openKind(name, QZTLIB_READ, kind);
        ASSERT_NE(r, nullptr) << kind;
        std::string back(data.size() + 8, '\0');
        // Asks for the pattern bytes and leaves the 8-byte tail line unread, so the qztlibFGets
        // below also proves that block reads and line reads share one position.
        EXPECT_EQ(qztlibRead(r, back.data(), 1, data.size()), static_cast<int64_t>(data.size()));
        back.resize(data.size());
        EXPECT_EQ(back, data) << kind;
        char line[64];
        ASSERT_NE(qztlibFGets(line, sizeof line, r), nullptr);
        EXPECT_STREQ(line, "tail 42\n");
        EXPECT_EQ(qztlibFClose(r), 0);
    }
    EXPECT_EQ(qztlibOpenFileCount(), 0);
    // The compressed file is a real gzip file.
    std::string out = path("zcat.out");
    // An outside program judges the format: zcat exits with 0 only if the header and checksum are
    // good. The output must also contain the qztlibFPrintf text, so both kinds of write went into
    // the same compressed data.
    ASSERT_EQ(std::system(("zcat '" + path("f2") + "' > '" + out + "'").c_str()), 0);
    EXPECT_EQ(read_file(out), data + "tail 42\n");
    // The compressed flag chooses the gzip kind for a library open.
    LibFileHandle* z = qztlibFOpenFilePath2(path("f2").c_str(), QZTLIB_READ | QZTLIB_COMPRESSED, 0);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->handleKind, QZTLIB_GZIP);
    // The result buffer is null, so the call has to give its -1 before storing anything.
    EXPECT_EQ(qztlibFStat(z, nullptr), -1);
    qztlibFClose(z);
}

TEST_F(LibFile, DescriptorEdgeCases)
{
    // The layout behind the numbers below: digits at offsets 0 to 6, a newline at 7, 0xff at 8 and
    // a newline at 9.
    write_file(path("ten"), std::string("0123456\n\xff\n", 10));
    LibFileHandle* h = openKind(path("ten"), QZTLIB_READ, QZTLIB_FD);
    ASSERT_NE(h, nullptr);
    char buf[16];
    // Three items of 4 bytes would need 12, but 10 / 4 gives 2 whole items; the 2 left-over bytes
    // do not count. The file position has moved by then, hence the rewind before the line read.
    EXPECT_EQ(qztlibRead(h, buf, 4, 3), 2);  // 10 bytes: two whole items
    EXPECT_EQ(qztlibRead(h, buf, 4, 0), 0);
    EXPECT_EQ(qztlibRewind(h), 0);
    ASSERT_NE(qztlibFGets(buf, sizeof buf, h), nullptr);
    EXPECT_STREQ(buf, "0123456\n");
    EXPECT_EQ(qztlibFTell(h), 8);  // just after the newline
    // The byte 0xff must arrive as 255 and not as a sign-extended -1, which is the end-of-file
    // result checked further down.
    EXPECT_EQ(qztlibFGetc(h), 255);
    EXPECT_EQ(qztlibFGetc(h), '\n');
    // This differs from the C library's fgets: a loop over a descriptor handle has to stop on the
    // empty string or on qztlibFEof, since waiting for null would not end it.
    ASSERT_NE(qztlibFGets(buf, sizeof buf, h), nullptr);  // never NULL at the end
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(qztlibFGetc(h), -1);
    EXPECT_EQ(qztlibFEof(h), 1);
    // A descriptor handle takes no character back, so a reader that needs to look ahead must keep
    // the character itself.
    EXPECT_EQ(qztlibFUngetc('x', h), -1);
    EXPECT_EQ(qztlibFClose(h), 0);
    // A closed handle is never closed twice.
    LibFileHandle fake{};
    // This handle lives on the stack and came from no open, so the close must turn it down without
    // trying to free it.
    EXPECT_EQ(qztlibFClose(&fake), -1);
    EXPECT_EQ(qztlibFClose(nullptr), -1);
}

TEST_F(LibFile, ExclusiveCreateAndRefusedOpens)
{
    write_file(path("x"), "keep");
    for (int kind : {QZTLIB_FD, QZTLIB_STDIO, QZTLIB_GZIP}) {
        // errno is cleared in each round so that an EEXIST left by the previous kind cannot
        // satisfy the check.
        errno = 0;
        EXPECT_EQ(openKind(path("x"), QZTLIB_WRITE | QZTLIB_EXCLUSIVE | QZTLIB_QUIET, kind), nullptr);
        EXPECT_EQ(errno, EEXIST) << kind;
        // The old content must survive, which means the existence check takes effect before the
        // write mode can truncate the file.
        EXPECT_EQ(read_file(path("x")), "keep");
    }
    LibFileHandle* h = openKind(path("new"), QZTLIB_WRITE | QZTLIB_EXCLUSIVE, QZTLIB_STDIO);
    ASSERT_NE(h, nullptr);
    qztlibFClose(h);
    // Read-write compressed opens would empty the file: refused with EINVAL and message 7.
    captured() = Captured{};
    errno = 0;
    EXPECT_EQ(openKind(path("x"), QZTLIB_READ | QZTLIB_WRITE, QZTLIB_GZIP), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(read_file(path("x")), "keep");
    EXPECT_EQ(captured().numbers, std::vector<int>{7});
    EXPECT_NE(
        captured().errors.find("Failed to open compressed file \"" + path("x") + "\" in read/write mode."),
        std::string::npos);
    // A missing file: message 7 with the mode word; an explicit mode string is quiet.
    captured() = Captured{};
    EXPECT_EQ(openKind(path("none"), QZTLIB_READ, QZTLIB_STDIO), nullptr);
    EXPECT_EQ(captured().numbers, std::vector<int>{7});
    // captured() is not cleared before this open, so a count that stays at 1 shows that the second
    // failure added no message.
    EXPECT_EQ(qztlibFOpenFilePath3(path("none").c_str(), 0, 0, 2, QZTLIB_STDIO, "r"), nullptr);
    EXPECT_EQ(captured().numbers.size(), 1u);
    // Directories and "-" with other kinds give no handle.
    EXPECT_EQ(qztlibFOpenFilePath2(path("").c_str(), QZTLIB_READ, 0), nullptr);
    // StandardStreams opens "-" through qztlibFOpenFilePath2 and gets a handle; asking for it as a
    // descriptor or gzip file gives null instead.
    EXPECT_EQ(openKind("-", QZTLIB_READ, QZTLIB_FD), nullptr);
    EXPECT_EQ(openKind("-", QZTLIB_READ, QZTLIB_GZIP), nullptr);
}

TEST_F(LibFile, StandardStreams)
{
    LibFileHandle* out = qztlibFOpenFilePath2("-", QZTLIB_WRITE, 0);
    ASSERT_NE(out, nullptr);
    // Pointer equality matters here: a standard stream has one shared handle, whether it is
    // reached by opening "-" or through qztlibStdStream.
    EXPECT_EQ(out, qztlibStdStream(stdout));
    EXPECT_STREQ(out->name, "stdout");
    EXPECT_TRUE(qztlibIsStdioHandle(out, stdout));
    EXPECT_EQ(qztlibFClose(out), 0);
    // F_GETFD fails with -1 on a closed descriptor, so this proves that closing the shared handle
    // left the real stdout alone. The test program itself still prints there.
    EXPECT_NE(fcntl(fileno(stdout), F_GETFD), -1);  // standard output stays open
    EXPECT_EQ(qztlibFOpenFilePath2("-", QZTLIB_READ, 0), qztlibStdStream(stdin));
    EXPECT_EQ(qztlibStdStream(nullptr), nullptr);
}

TEST_F(LibFile, LinesScanAndCopy)
{
    write_file(path("in"), "a b\r\n12 x\nlast");
    LibFileHandle* h = openKind(path("in"), QZTLIB_READ, QZTLIB_STDIO);
    ASSERT_NE(h, nullptr);
    dstr line;
    dstrInit(&line);
    // Both characters of the "\r\n" ending are dropped from the line.
    EXPECT_EQ(qztlibReadLine(h, &line), 1);
    EXPECT_STREQ(dstrValue(&line), "a b");
    int n = 0;
    char word[8];
    // Scanning goes on where the line read stopped, at "12 x". The width 7 leaves room for the
    // terminator in the 8-byte buffer.
    EXPECT_EQ(qztlibFScanf(h, "%d %7s", &n, word), 2);
    EXPECT_EQ(n, 12);
    // Without the rewind the copy would start after "12 x" and miss the beginning of the file.
    qztlibRewind(h);
    LibFileHandle* out = openKind(path("copy"), QZTLIB_WRITE, QZTLIB_FD);
    char* message = nullptr;
    EXPECT_EQ(qztlibCopyStream(out, path("copy").c_str(), h, path("in").c_str(), &message, "test"), 0);
    EXPECT_EQ(message, nullptr);
    qztlibFClose(out);
    qztlibFClose(h);
    // The copy is byte for byte: the carriage return stays, and no newline is added after "last".
    EXPECT_EQ(read_file(path("copy")), "a b\r\n12 x\nlast");
    dstrFree(&line);
    // A write that fails gives 9 and the text of message 9.
    h = openKind(path("in"), QZTLIB_READ, QZTLIB_STDIO);
    // Source and destination are the same file here, but the destination cannot be written to, so
    // the input stays intact while the copy fails.
    out = openKind(path("in"), QZTLIB_READ, QZTLIB_FD);  // read-only descriptor
    EXPECT_EQ(qztlibCopyStream(out, "dst", h, "src", &message, "test"), 9);
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message).find("Problem while writing test file \"dst\"."), std::string::npos);
    // On failure the message text belongs to the caller, who releases it with nopool_free; on
    // success the pointer was left null.
    nopool_free(message);
    qztlibFClose(out);
    qztlibFClose(h);
}

TEST_F(LibFile, NamesAndKinds)
{
    dstr d;
    dstrInit(&d);
    qztlibNumberedName("unit", 0, "dat", &d);
    EXPECT_STREQ(dstrValue(&d), "unit.dat");
    qztlibNumberedName("unit", 2, "dat", &d);
    EXPECT_STREQ(dstrValue(&d), "unit__2.dat");
    dstrPrintf(&d, "a/b///");
    path_strip_trailing_separators(&d);
    EXPECT_STREQ(dstrValue(&d), "a/b");
    // The C literal is two slashes and one backslash. Both characters count as separators, and a
    // path made of nothing else becomes empty rather than "/".
    dstrPrintf(&d, "//\\");
    path_strip_trailing_separators(&d);
    EXPECT_STREQ(dstrValue(&d), "");
    dstrPrintf(&d, "a/b/c");
    path_strip_last_component(&d);
    // The separator before the removed component stays, so a file name can be appended directly. A
    // path without a separator becomes empty.
    EXPECT_STREQ(dstrValue(&d), "a/b/");
    dstrPrintf(&d, "abc");
    path_strip_last_component(&d);
    EXPECT_STREQ(dstrValue(&d), "");
    dstr t;
    dstrInit(&t);
    // The directory comes back without its trailing separator. The template ends in the six X
    // characters that mkstemp requires and stays beside the target file.
    temp_name_for_path("/lib/work/_info", &d, &t);
    EXPECT_STREQ(dstrValue(&d), "/lib/work");
    EXPECT_STREQ(dstrValue(&t), "/lib/work/_info.vhdXXXXXX");
    dstrFree(&t);
    dstrFree(&d);
    // The extension is compared as a whole, so x.asm64 is 1 and not the 0 of x.asm. A name that
    // matches nothing, has no extension or is empty falls to 9.
    const std::pair<const char*, int> kinds[] = {
        {"x.asm", 0}, {"d/x.asm64", 1}, {"x.dat", 2},     {"x.dbs", 3}, {"x.dt2", 4}, {"x.rw", 5},
        {"x.vst", 6}, {"lib/_deps", 7}, {"lib/_info", 8}, {"x.txt", 9}, {"plain", 9}, {"", 9},
    };
    for (const auto& [name, kind] : kinds)
        EXPECT_EQ(qztlibFileKind(name), kind) << name;
    EXPECT_STREQ(qztlibModeWord(QZTLIB_READ | QZTLIB_WRITE), "read/write");
    EXPECT_STREQ(qztlibModeWord(QZTLIB_APPEND), "append");
    const char* cursor = "  42x";
    long value = 0;
    // Leading blanks are skipped and the cursor stops at the first character that is not a digit.
    // The second call finds no number at "x" and leaves both cursor and value as they were.
    EXPECT_EQ(scan_int(&cursor, &value), 1);
    EXPECT_EQ(value, 42);
    EXPECT_STREQ(cursor, "x");
    EXPECT_EQ(scan_int(&cursor, &value), 0);
    EXPECT_STREQ(cursor, "x");
    EXPECT_EQ(value, 42);
}

TEST_F(LibFile, PathsTypesAndLibraries)
{
    ASSERT_EQ(std::system(("mkdir -p '" + path("lib/unit/sub") + "'").c_str()), 0);
    // The _info file, even an empty one, is what makes lib a library for the path split below.
    write_file(path("lib/_info"), "");
    write_file(path("lib/unit/file.dat"), "12345");
    char *library = nullptr, *unit = nullptr, *rest = nullptr;
    // The split needs only the library to be there, as deep.x does not exist: the part up to the
    // _info directory is the library, the next component is the unit, and the remainder stays in
    // one piece.
    ASSERT_EQ(qztlibParsePath(path("lib/unit/sub/deep.x").c_str(), &library, &unit, &rest), 1);
    EXPECT_EQ(std::string(library), path("lib"));
    EXPECT_STREQ(unit, "unit");
    EXPECT_STREQ(rest, "sub/deep.x");
    nopool_free(library);
    nopool_free(unit);
    nopool_free(rest);
    ASSERT_EQ(qztlibParsePath((path("lib") + "//").c_str(), &library, &unit, &rest), 1);
    EXPECT_EQ(unit, nullptr);
    nopool_free(library);
    // Outputs that are not wanted may be null. A path below no library gives 0 and sets the
    // library pointer to null, so no old pointer is left to be freed twice.
    EXPECT_EQ(qztlibParsePath(path("elsewhere/x").c_str(), &library, nullptr, nullptr), 0);
    EXPECT_EQ(library, nullptr);

    EXPECT_EQ(qztlibLibTypeOfPath("-"), 0);
    // The library type comes from the library's information.
    ASSERT_EQ(std::system(("mkdir -p '" + path("flat/unit") + "' '" + path("arch/unit") + "'").c_str()), 0);
    // The content of _info decides the type in the checks below: "z2" leads to type 2, "z1" to the
    // archive refusal, and an empty file to type 0.
    write_file(path("flat/_info"), "z2\n");
    write_file(path("flat/unit/file.dat"), "12345");
    write_file(path("arch/_info"), "z1\n");
    EXPECT_EQ(qztlibLibTypeOfPath(path("lib/unit/new.dat").c_str()), 0);
    // An existing plain file is accessed directly whatever library holds it; a unit
    // directory of a flat library that its information does not list is plain too.
    EXPECT_EQ(qztlibLibTypeOfPath(path("flat/unit/file.dat").c_str()), 0);
    EXPECT_EQ(qztlibLibTypeOfPath(path("flat/unit").c_str()), 0);
    EXPECT_EQ(qztlibLibTypeOfPath(path("flat/unit/new.dat").c_str()), 2);
    // A flat library without a database yet: nothing to read, message 7 and ENOENT.
    errno = 0;
    EXPECT_EQ(qztlibFOpenPath(path("flat/unit/new.dat").c_str(), QZTLIB_READ), nullptr);
    EXPECT_EQ(errno, ENOENT);
    // Opening for reading must not create the database file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(path("flat/_lib.qdb")));
    // Archive libraries are refused with message 7056.
    captured() = Captured{};
    EXPECT_EQ(qztlibOpen(path("arch/unit").c_str(), 0), nullptr);
    EXPECT_EQ(captured().numbers, std::vector<int>{7056});

    qztlibinfo* lib = qztlibOpen(path("lib/unit").c_str(), 0);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(std::string(lib->path), path("lib"));
    EXPECT_EQ(qztlibAccess2(lib, "unit", "file.dat", 4), 0);
    QztlibStat st{};
    EXPECT_EQ(qztlibStat2(lib, "unit", "file.dat", &st), 0);
    EXPECT_EQ(st.size, 5);
    EXPECT_EQ(qztlibGetFileSize(path("lib/unit/file.dat").c_str()), 5);
    // The result for a missing file differs by call: -1 for the size, 0 for qztlibGetModifyTime,
    // and -1 for qztlibModifyTime, where 0 means success.
    EXPECT_EQ(qztlibGetFileSize(path("lib/unit/none").c_str()), -1);
    EXPECT_EQ(qztlibGetModifyTime(path("lib/unit/none").c_str()), 0);
    EXPECT_EQ(qztlibModifyTime(path("lib/unit/file.dat").c_str()), 0);
    EXPECT_EQ(qztlibModifyTime(path("lib/unit/none").c_str()), -1);
    EXPECT_EQ(qztlibFOpen2(lib, "unit", "sub", QZTLIB_READ), nullptr);  // a directory
    LibFileHandle* h = qztlibFOpen2Numbered(lib, "unit", "file", 0, "dat", QZTLIB_READ);
    ASSERT_NE(h, nullptr);
    qztlibFClose(h);
    // Deleting a missing file reports nothing; a failure that is not ENOENT does.
    captured() = Captured{};
    EXPECT_EQ(qztlibDelete2(lib, "unit", "none", 0, nullptr), -1);
    EXPECT_TRUE(captured().numbers.empty());
    char* message = nullptr;
    EXPECT_EQ(qztlibDelete2(lib, "unit", "sub", 0, &message), -1);  // a directory: EISDIR
    EXPECT_EQ(captured().numbers, std::vector<int>{31});
    ASSERT_NE(message, nullptr);
    EXPECT_NE(std::string(message).find("Unable to unlink file"), std::string::npos);
    nopool_free(message);
    EXPECT_EQ(qztlibDelete2(lib, "unit", "file.dat", 0, nullptr), 0);
    // Unit directories: renaming a missing one is fine; deleting returns its result.
    EXPECT_EQ(qztlibRenameDU(path("lib/nothing").c_str(), path("lib/other").c_str()), 0);
    EXPECT_EQ(qztlibRenameDU(path("lib/unit").c_str(), path("lib/moved").c_str()), 0);
    // The directory still holds sub, whose unlinking failed above, so deleting a unit directory
    // has to remove its contents as well.
    EXPECT_EQ(qztlibDeleteDU(path("lib/moved").c_str()), 0);
    EXPECT_FALSE(exists(path("lib/moved")));
    EXPECT_EQ(qztlibClose(lib), 0);
}

// The numbered forms name "<base>__<n>.<ext>" (or "<base>.<ext>" for 0) and otherwise do
// what the named forms do.
TEST_F(LibFile, NumberedFormsNameTheNumberedFile)
{
    ASSERT_EQ(std::system(("mkdir -p '" + path("lib/unit") + "'").c_str()), 0);
    write_file(path("lib/_info"), "");
    write_file(path("lib/unit/body__2.dat"), "abc");
    qztlibinfo* lib = qztlibOpen(path("lib/unit").c_str(), 0);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(qztlibAccess2Numbered(lib, "unit", "body", 2, "dat", 4), 0);
    // Number 0 names body.dat, which does not exist until the copy below creates it.
    EXPECT_EQ(qztlibAccess2Numbered(lib, "unit", "body", 0, "dat", 0), -1);
    QztlibStat st{};
    ASSERT_EQ(qztlibStat2Numbered(lib, "unit", "body", 2, "dat", &st), 0);
    EXPECT_EQ(st.size, 3);
    EXPECT_EQ(qztlibIsFile2Numbered(lib, "unit", "body", 2, "dat"), 1);
    EXPECT_EQ(qztlibIsFile2Numbered(lib, "unit", "body", 7, "dat"), 0);
    char* exempt = qztlibExemptPathNumbered(lib, "unit", "body", 2, "dat");
    ASSERT_NE(exempt, nullptr);
    EXPECT_EQ(std::string(exempt), path("lib/unit/body__2.dat"));
    nopool_free(exempt);
    // The destination comes first in the argument list and the source second, so this copies
    // body__2.dat to body.dat.
    EXPECT_EQ(
        qztlibCopy2Numbered(lib, "unit", "body", 0, "dat", 0, lib, "unit", "body", 2, "dat", nullptr, "file"),
        0);
    EXPECT_EQ(read_file(path("lib/unit/body.dat")), "abc");
    // The same order again: body.dat moves to body__3.dat, and the source must be gone afterwards.
    EXPECT_EQ(
        qztlibMove2Numbered(lib, "unit", "body", 3, "dat", 0, lib, "unit", "body", 0, "dat", nullptr, "file"),
        0);
    EXPECT_FALSE(exists(path("lib/unit/body.dat")));
    EXPECT_EQ(read_file(path("lib/unit/body__3.dat")), "abc");
    EXPECT_EQ(qztlibDelete2Numbered(lib, "unit", "body", 3, "dat", 0, nullptr), 0);
    EXPECT_FALSE(exists(path("lib/unit/body__3.dat")));
    EXPECT_EQ(qztlibClose(lib), 0);
}

}  // namespace
