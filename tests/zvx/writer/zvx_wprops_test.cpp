// File properties, the command line, the archive-map walk, copy-out, restore and the
// copy-generation step: the exact bytes in the sender's table of contents, and the
// properties as the reader's property list holds them after the file is closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/fault.h"
#include "zvx/format/zvx_archive_map.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_toc_tokens.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/writer/zvx_wprops.h"
#include "zvx/writer/zvx_write.h"

namespace {

using Bytes = std::string;

// Gives each test a writer file in a temporary directory of its own. f is the file TearDown still
// has to close, so a test that closes it early must clear f, as readBack does, or put a new file
// there, as RestoreRoundTrip does.
struct ZvxWProps : testing::Test {
    std::string dir, path;
    ZvxWrtFile* f = nullptr;

    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so the template has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/zvxwprops.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/p.zvx";
        // Cleared before the file is created, so that a value in the environment of the test run
        // cannot reach the writer.
        unsetenv("ZVX_TRACE");
        f = zvxWrtFileCreate(path.c_str(), 9, 1);
        ASSERT_NE(f, nullptr);
    }
    void TearDown() override
    {
        if (f)
            zvxWrtFileClose(f, 0);
        plat_fault_reset();
        // Removes the whole directory, and with it any second file a test has made there.
        const std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // The bytes a call adds to the sender TOC's buffer (the buffer is large enough that
    // nothing here is sent on).
    template <class F>
    Bytes written(F call)
    {
        const unsigned char* before = f->toc->cursor;
        call();
        EXPECT_GE(f->toc->cursor, before);
        return Bytes(reinterpret_cast<const char*>(before), static_cast<size_t>(f->toc->cursor - before));
    }
    // Closes the file and opens it with the reader (the caller closes it).
    ZvxFile* readBack()
    {
        // The close comes first so that the reader finds a finished file, and f is cleared so that
        // TearDown does not close it again.
        EXPECT_EQ(zvxWrtFileClose(f, 10), 0);
        f = nullptr;
        ZvxFile* r = zvxFileOpen(path.c_str(), "props");
        EXPECT_NE(r, nullptr) << zvxErrorMessage();
        return r;
    }
};

// Four bytes with the highest first: 0x01020304 gives 01 02 03 04.
Bytes be32(uint32_t v)
{
    return Bytes{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                 static_cast<char>(v)};
}

// One length byte and then the characters, without a terminator. This form is for short texts
// only; the long ones in CommandLineBytesAtTheLimit have 0xff and a four-byte length in its place.
Bytes text(const std::string& s) { return Bytes(1, static_cast<char>(s.size())) + s; }

TEST_F(ZvxWProps, EachWriterTakesOnlyItsKinds)
{
    // kind, which writer accepts it (t text, n number, f flag, s structure)
    const struct {
        int kind;
        char writer;
    } table[] = {{0, 't'}, {1, 'n'}, {2, 't'}, {3, 'f'}, {4, 'n'},
                 {5, 'n'}, {6, 's'}, {7, 't'}, {8, '-'}, {-1, '-'}};
    ZvxWrtCreationInfo info{};
    // All four writers are tried on each kind. Of the 40 calls 8 are accepted, one for each kind
    // from 0 to 7; the other 32 must return 0 and leave the buffer untouched. Kinds 8 and -1 carry
    // '-', which matches no writer.
    for (const auto& row : table) {
        SCOPED_TRACE(row.kind);
        for (char w : {'t', 'n', 'f', 's'}) {
            // Starts at -1, which is neither of the two results checked below.
            int result = -1;
            const Bytes b = written([&] {
                switch (w) {
                case 't': result = zvxiPutFileTextProperty(f, row.kind, "x"); break;
                case 'n': result = zvxiPutFileNumberProperty(f, row.kind, 5); break;
                case 'f': result = zvxiPutFileFlagProperty(f, row.kind); break;
                default: result = zvxiPutFileStructProperty(f, row.kind, &info); break;
                }
            });
            if (w == row.writer) {
                EXPECT_EQ(result, 1);
                ASSERT_GE(b.size(), 2u);
                EXPECT_EQ(b[0], 61);
                EXPECT_EQ(b[1], row.kind);
            } else {
                EXPECT_EQ(result, 0) << w;
                EXPECT_TRUE(b.empty()) << w;
            }
        }
    }
    // A missing file or structure is refused with 0, even though the kind fits the writer.
    EXPECT_EQ(zvxiPutFileTextProperty(nullptr, 0, "x"), 0);
    EXPECT_EQ(zvxiPutFileStructProperty(f, 6, nullptr), 0);
}

TEST_F(ZvxWProps, RecordBytes)
{
    // The explicit length keeps the zero byte, at which a plain literal would end. A null text is
    // written like an empty one, as a single length byte of 0.
    EXPECT_EQ(written([&] { zvxiPutFileTextProperty(f, 0, "zvxman"); }),
              Bytes("\x3d\x00", 2) + text("zvxman"));
    EXPECT_EQ(written([&] { zvxiPutFileTextProperty(f, 2, nullptr); }), Bytes("\x3d\x02\x00", 3));
    EXPECT_EQ(written([&] { zvxiPutFileNumberProperty(f, 4, -2); }),
              Bytes("\x3d\x04", 2) + be32(0xfffffffeu));
    EXPECT_EQ(written([&] { zvxiPutFileFlagProperty(f, 3); }), Bytes("\x3d\x03", 2));

    ZvxWrtCreationInfo info{};
    info.time = 0x0102030405060708LL;
    info.words1[0] = 1;
    info.words1[1] = 2;
    info.words1[2] = -1;
    std::memcpy(info.text1, "user", 4);
    // The fixed text fields end at the first zero byte or at the end of the field, whichever comes
    // first: text2 gives all 16 letters without reading on into the next field, and text3 gives
    // "os" without the bytes behind its zero.
    std::memset(info.text2, 'h', sizeof info.text2);  // a full field: no terminator
    std::memcpy(info.text3, "os\0junk", 7);
    info.number = 0x1122334455667788LL;
    info.text4 = "rel";
    info.text5 = nullptr;
    info.number2 = -1;
    info.words2[0] = 7;
    info.words2[1] = 8;
    // The 64-bit members go out as high word and low word. The high word of number is then
    // repeated, so 0x1122334455667788 takes three words: 11223344, 55667788, 11223344. The null
    // text5 becomes an empty text.
    const Bytes want = Bytes("\x3d\x06", 2) + be32(0x01020304) + be32(0x05060708) + be32(1) + be32(2) +
                       be32(0xffffffffu) + text("user") + text(std::string(16, 'h')) + text("os") +
                       be32(0x11223344) + be32(0x55667788) + be32(0x11223344) + text("rel") + text("") +
                       be32(0xffffffffu) + be32(0xffffffffu) + be32(7) + be32(8);
    EXPECT_EQ(written([&] { zvxiPutFileStructProperty(f, 6, &info); }), want);
}

TEST_F(ZvxWProps, CommandLineBytesAtTheLimit)
{
    // Joined length = sum of (argument + 1 blank).
    const std::string a1022(1022, 'a');
    const std::string a1023(1023, 'a');
    {
        // 1,022 letters and one blank make 1,023, the longest line still written as one kind 7
        // text. Its length is given as 0xff and four bytes.
        const char* argv[] = {a1022.c_str()};  // 1,023 joined characters: one text
        const Bytes b = written([&] { EXPECT_EQ(zvxiPutCommandLine(f, 1, argv), 1); });
        const Bytes want = Bytes("\x3d\x07\xff", 3) + be32(1023) + a1022 + " ";
        EXPECT_EQ(b, want);
    }
    {
        // One letter more reaches 1,024, and the line is split: a kind 1 number with the argument
        // count, then one kind 2 text for each argument, without the added blank.
        const char* argv[] = {a1023.c_str()};  // 1,024: count and the argument
        const Bytes b = written([&] { zvxiPutCommandLine(f, 1, argv); });
        const Bytes want = Bytes("\x3d\x01", 2) + be32(1) + Bytes("\x3d\x02\xff", 3) + be32(1023) + a1023;
        EXPECT_EQ(b, want);
    }
    {
        // An empty argument still adds its blank: 4 + 3 + 1 = 8 characters, ending in two blanks.
        const char* argv[] = {"run", "-c", ""};
        EXPECT_EQ(written([&] { zvxiPutCommandLine(f, 3, argv); }), Bytes("\x3d\x07", 2) + text("run -c  "));
    }
    // No arguments at all still give a kind 7 record, with an empty text, and the result 1.
    EXPECT_EQ(written([&] { EXPECT_EQ(zvxiPutCommandLine(f, 0, nullptr), 1); }), Bytes("\x3d\x07\x00", 3));
}

TEST_F(ZvxWProps, PropertiesReadBack)
{
    std::vector<std::string> argv1;
    for (int i = 0; i < 300; ++i)
        argv1.push_back("arg" + std::to_string(i));  // well over 1,024 joined
    // The pointers are collected only after argv1 is complete, because a growing vector may move
    // its strings.
    std::vector<const char*> argv;
    for (const auto& a : argv1)
        argv.push_back(a.c_str());
    zvxiPutFileTextProperty(f, 0, "zvxman");
    zvxiPutFileNumberProperty(f, 5, 123456);
    zvxiPutFileFlagProperty(f, 3);
    ZvxWrtCreationInfo info{};
    info.time = 99;
    std::memcpy(info.text1, "tester", 6);
    // The two halves differ so that they can be told apart after reading: the low one comes back
    // as lowWord 7, the high one as word2 5.
    info.number = 0x0000000500000007LL;
    info.text4 = "2026.1";
    info.words2[1] = 42;
    zvxiPutFileStructProperty(f, 6, &info);
    const char* shortLine[] = {"sim", "-do", "run.do"};
    zvxiPutCommandLine(f, 3, shortLine);
    zvxiPutCommandLine(f, static_cast<int>(argv.size()), argv.data());

    ZvxFile* r = readBack();
    ASSERT_NE(r, nullptr);
    const ZvxPropertyEntry* props = r->properties;
    // For text kinds value holds the address of the string, for number kinds the number itself and
    // for kind 6 the address of the record. All of it is read before r is closed.
    auto textOf = [&](int i) { return std::string(reinterpret_cast<const char*>(props[i].value)); };
    // Five single properties (text, number, flag, structure and the short command line), then the
    // count of the long line and its 300 arguments. The long line is split because its arguments
    // and blanks come to 1,990 characters.
    ASSERT_EQ(r->propertyCount, 5 + 1 + 300);
    EXPECT_EQ(props[0].kind, 0);
    EXPECT_EQ(textOf(0), "zvxman");
    EXPECT_EQ(props[1].kind, 5);
    EXPECT_EQ(props[1].value, 123456);
    EXPECT_EQ(props[2].kind, 3);
    ASSERT_EQ(props[3].kind, 6);
    const auto* rec = reinterpret_cast<const ZvxCreationRecord*>(props[3].value);
    EXPECT_EQ(rec->time, 99);
    EXPECT_STREQ(rec->text1, "tester");
    EXPECT_EQ(rec->lowWord, 7);
    EXPECT_EQ(rec->word2, 5);
    EXPECT_STREQ(rec->text4, "2026.1");
    EXPECT_EQ(rec->words2[1], 42);
    EXPECT_EQ(props[4].kind, 7);
    EXPECT_EQ(textOf(4), "sim -do run.do ");
    EXPECT_EQ(props[5].kind, 1);
    EXPECT_EQ(props[5].value, 300);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(props[6 + i].kind, 2);
        EXPECT_EQ(textOf(6 + i), argv1[i]);
    }
    zvxFileClose(r);
}

TEST_F(ZvxWProps, ArchiveMapWalkFlushesPastTheLimit)
{
    ZvxWrtChannel* ch = f->toc;
    EXPECT_EQ(written([&] { zvxiPutArchiveMap(f, ch); }), Bytes());  // no map yet
    zvxArchiveMapInsert(&f->archiveMap, 9, 2, nullptr, nullptr);
    zvxArchiveMapInsert(&f->archiveMap, 3, 1, nullptr, nullptr);
    // The map is walked in key order and not in the order of insertion: 9 went in first, yet 3
    // comes out first. Each record is 9 bytes, a tag byte and two 32-bit numbers.
    EXPECT_EQ(written([&] { zvxiPutArchiveMap(f, ch); }),
              Bytes("\x46", 1) + be32(3) + be32(1) + Bytes("\x46", 1) + be32(9) + be32(2));

    // Enough entries to pass the limit many times: the flush function runs, every record
    // reaches the file whole and the cursor never passes the slack.
    for (int an = 10; an < 120000; ++an)
        zvxArchiveMapInsert(&f->archiveMap, an, 1 + an % 3, nullptr, nullptr);
    int flushes = 0;
    // The replacement flush is a plain function pointer, so its lambda cannot capture anything;
    // the counter and the real flush reach it through static variables.
    static int* counter = nullptr;
    counter = &flushes;
    void (*saved)(ZvxWrtChannel*) = ch->flush;
    static void (*real)(ZvxWrtChannel*) = nullptr;
    real = saved;
    ch->flush = [](ZvxWrtChannel* c) {
        ++*counter;
        // A flush may come after the record that crossed the limit, so the cursor can be past it
        // by at most one record of 9 bytes.
        EXPECT_LE(c->cursor, c->limit + 9);
        real(c);
    };
    zvxiPutArchiveMap(f, ch);
    // The real flush has to be back before the test ends: TearDown closes the file, and counter
    // points to a local of this test.
    ch->flush = saved;
    EXPECT_GT(flushes, 2);
    EXPECT_TRUE(ch->flags & ZVXC_DIRTY);
    EXPECT_LE(ch->cursor, ch->limit);
}

// Copy-out collects the bytes; restore hands them back in pieces.
struct Sink {
    std::string bytes;
    std::vector<int> lengths;
    // Starts at a value that no check expects, so the 0 found later must have come from the final
    // callback.
    int64_t posAtEnd = -2;
    ZvxWrtFile* f = nullptr;
};

TEST_F(ZvxWProps, CopyOutHandsEveryByteThenZero)
{
    ZvxObj* s = zvxWrtCreateVerilogSignal(zvxWrtGetRoot(f), "s", zvxWrtTypeReg(f, 31, 0), nullptr);
    for (int t = 0; t < 2000; ++t) {
        zvxTimeAdvance(f, t, 0);
        // The multiplication wraps in 32 bits and scatters the values, so that they compress badly
        // and the file grows beyond one copy block.
        const uint32_t v[2] = {static_cast<uint32_t>(t * 2654435761u), 0};
        zvxWrtRegLogValue(s, t == 0 ? 1 : 0, v);
    }
    zvxWrtFileFlush(f);
    ZvxWrtFile* r = zvxiReceiver(f);
    // A recognizable position to follow: the copy sets it to 0 while it runs, the final callback
    // with length 0 still sees that 0, and 12345 is back when the call returns.
    r->ps->knownPos = 12345;
    Sink sink;
    sink.f = f;
    const int ok = zvxiCopyLogOut(
        f,
        [](void* d, const unsigned char* bytes, int length) {
            auto* k = static_cast<Sink*>(d);
            k->bytes.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
            k->lengths.push_back(length);
            if (length == 0)
                k->posAtEnd = zvxiReceiver(k->f)->ps->knownPos;  // not restored yet
        },
        &sink);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(r->ps->knownPos, 12345);
    EXPECT_EQ(sink.posAtEnd, 0);
    ASSERT_GE(sink.lengths.size(), 3u);
    EXPECT_EQ(sink.lengths.back(), 0);
    // The last entry, the 0 that ends the copy, is left out. The others may not exceed the block
    // size, and the first must fill a block.
    for (size_t i = 0; i + 1 < sink.lengths.size(); ++i)
        EXPECT_LE(sink.lengths[i], ZVX_COPY_BLOCK);
    EXPECT_EQ(sink.lengths.front(), ZVX_COPY_BLOCK);
    std::ifstream in(path, std::ios::binary);
    const std::string disk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(sink.bytes, disk);
}

TEST_F(ZvxWProps, CopyOutAndRestoreFailures)
{
    auto none = [](void*, const unsigned char*, int) {};
    auto empty = [](void*, unsigned char*, int) -> int { return 0; };
    // first commit, last commit
    const struct {
        int failAt;
        bool restore;
        const char* message;
    } table[] = {{1, false, "ERROR copying log file\n"},
                 {2, false, "ERROR copying log file\n"},
                 {1, true, "ERROR restoring log file\n"},
                 {2, true, "ERROR copying log file\n"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.failAt);
        plat_fault_set(PlatOp::sync, EIO, 1, row.failAt - 1);
        // The receiver's position has to be back at its old value on the failing paths too.
        const int64_t before = zvxiReceiver(f)->ps->knownPos;
        testing::internal::CaptureStdout();
        const int r = row.restore ? zvxiRestoreLog(f, empty, nullptr) : zvxiCopyLogOut(f, none, nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, 0);
        EXPECT_NE(out.find(row.message), std::string::npos) << out;
        EXPECT_EQ(zvxiReceiver(f)->ps->knownPos, before);
    }
    plat_fault_reset();
    // A read that fails.
    plat_fault_set(PlatOp::read, EIO, -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(zvxiCopyLogOut(f, none, nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR copying log file\n"), std::string::npos);
    plat_fault_reset();
    // A write that fails, and a count above the buffer (never written).
    plat_fault_set(PlatOp::write, ENOSPC, -1);
    // This source does not return 0, so the restore ends only because the failed write is noticed.
    auto one = [](void*, unsigned char* b, int) -> int {
        b[0] = 'x';
        return 1;
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(zvxiRestoreLog(f, one, nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR restoring log file\n"), std::string::npos);
    // The reset also clears the call counts, so the 0 writes expected below show that the
    // oversized count was refused before anything was written.
    plat_fault_reset();
    auto tooMany = [](void*, unsigned char*, int size) -> int { return size + 1; };
    testing::internal::CaptureStdout();
    EXPECT_EQ(zvxiRestoreLog(f, tooMany, nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR restoring log file\n"), std::string::npos);
    EXPECT_EQ(plat_fault_calls(PlatOp::write), 0);
    // The last write of a restore fails (with the write-out thread on, as by default): the
    // restore reports it, and its commit never comes before it.
    zvxiWriteOutReset();
    static int pieces = 0;
    // Set again here because a static keeps its value when the test is repeated in the same
    // process.
    pieces = 0;
    auto two = [](void*, unsigned char* b, int size) -> int {
        if (++pieces > 2)
            return 0;
        std::memset(b, 'y', static_cast<size_t>(size));
        return size;
    };
    // Lets the first write pass and fails the second. The source gives two full pieces and then 0,
    // so the failure hits the last piece, and the count of 2 shows that no write followed.
    plat_fault_set(PlatOp::write, ENOSPC, 1, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(zvxiRestoreLog(f, two, nullptr), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR restoring log file\n"), std::string::npos);
    EXPECT_EQ(plat_fault_calls(PlatOp::write), 2);
    plat_fault_reset();
}

TEST_F(ZvxWProps, RestoreRoundTrip)
{
    // The bytes of an earlier, finished file written over a new one, in uneven pieces.
    ZvxObj* s = zvxWrtCreateVerilogSignal(zvxWrtGetRoot(f), "s", zvxWrtTypeReg(f, 7, 0), nullptr);
    const uint32_t v[2] = {3, 0};
    zvxWrtRegLogValue(s, 1, v);
    zvxTimeAdvance(f, 5, 0);
    EXPECT_EQ(zvxWrtFileClose(f, 5), 0);
    std::ifstream in(path, std::ios::binary);
    struct Source {
        std::string bytes;
        size_t pos = 0;
        int calls = 0;
    } src;
    src.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_GT(src.bytes.size(), 8192u);

    const std::string path2 = dir + "/q.zvx";
    f = zvxWrtFileCreate(path2.c_str(), 9, 1);
    ASSERT_NE(f, nullptr);
    const int ok = zvxiRestoreLog(
        f,
        [](void* d, unsigned char* buf, int size) -> int {
            auto* k = static_cast<Source*>(d);
            // The lengths vary between 1 and size, beginning with 1, 978 and 1,955 while size is
            // larger than that. They are 0 only when the source is used up, which ends the
            // restore.
            const size_t want = static_cast<size_t>(1 + (k->calls++ * 977) % size);
            const size_t n = std::min(want, k->bytes.size() - k->pos);
            std::memcpy(buf, k->bytes.data() + k->pos, n);
            k->pos += n;
            return static_cast<int>(n);
        },
        &src);
    EXPECT_EQ(ok, 1);
    EXPECT_GT(src.calls, 4);
    Sink sink;
    EXPECT_EQ(zvxiCopyLogOut(
                  f,
                  [](void* d, const unsigned char* b, int n) {
                      static_cast<Sink*>(d)->bytes.append(reinterpret_cast<const char*>(b),
                                                          static_cast<size_t>(n));
                  },
                  &sink),
              1);
    // The second file is still open and may hold more bytes than were restored, so only its
    // beginning is compared.
    ASSERT_GE(sink.bytes.size(), src.bytes.size());
    EXPECT_EQ(sink.bytes.substr(0, src.bytes.size()), src.bytes);
}

TEST_F(ZvxWProps, CopyGenerationStep)
{
    zvxWrtCreateVerilogSignal(zvxWrtGetRoot(f), "s", zvxWrtTypeReg(f, 7, 0), nullptr);
    EXPECT_EQ(f->copyCount, 0);
    // copyCount goes up by one with each step, while copyRename is reduced to 0 or 1, so 5 is
    // stored as 1. The last call checks that a null file is accepted.
    zvxiCopyGenerationStep(f);
    EXPECT_EQ(f->copyMark, 1);
    EXPECT_EQ(f->copyCount, 1);
    zvxiCopyGenerationStep(f);
    EXPECT_EQ(f->copyCount, 2);
    zvxiSetCopyRename(f, 5);
    EXPECT_EQ(f->copyRename, 1);
    zvxiSetCopyRename(f, 0);
    EXPECT_EQ(f->copyRename, 0);
    zvxiCopyGenerationStep(nullptr);
}

}  // namespace
