// Writer file: the header and first parcel, channel numbers and definitions, the open
// places with the lock check, failed writes and the corrupt state, no-op levels.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "types/time_text.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx_wfixture.h"

using namespace wtest;

namespace {

// The helpers capture the console around one call and leave the text in a field for the test to
// check. Google Test allows one capture per stream at a time, so neither helper may be called
// while the test itself is capturing stdout.
struct File : WriterTest {
    // Stdout of the last create() or close(). Both replace it, so a test must check it before its
    // next call.
    std::string out;

    // The same flags go to the file and to its data channel. Passing data as false leaves that
    // channel out, for tests that count channel numbers or create channels themselves. Stderr is
    // not captured, so a test may capture it around the call. The result may be null, in which
    // case no channel is tried.
    ZvxWrtFile* create(const std::string& p, uint32_t flags, bool data = true)
    {
        testing::internal::CaptureStdout();
        ZvxWrtFile* f = zvxiWrtFileNew(p.c_str(), 6, flags);
        if (f && data)
            zvxiCreateDataChannel(f, flags);
        out = testing::internal::GetCapturedStdout();
        return f;
    }

    // Captures both streams, so it must run outside every capture of the test. The status is
    // returned unchecked because some tests expect the close to fail.
    int close(ZvxWrtFile* f)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int r = zvxiWrtFileClose(f);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return r;
    }

    // Stderr of the last close(); create() does not touch it.
    std::string err;
};

TEST_F(File, HeaderAndFirstParcel)
{
    // The resolution belongs to the process, not to the file, so the header must show this 9, and
    // the test sets it back to 6 at its end.
    time_set_resolution(9, 0);
    for (uint32_t flags : {0u, 0x1000u}) {
        SCOPED_TRACE(flags);
        ZvxWrtFile* f = create(path("h.zvx"), flags);
        ASSERT_NE(f, nullptr);
        if (flags == 0)
            EXPECT_NE(out.find("Note: ZVX file compression disabled.\n"), std::string::npos);
        else
            EXPECT_EQ(out.find("compression disabled"), std::string::npos);
        // The image is read once while the writer has the file open and again after the close. The
        // first two bytes tell the states apart: 0x13 0x64 when open, 0x10 0x76 when closed. One
        // whole 8192-byte parcel must already be on disk before any data is flushed.
        Bytes open = readFile(f->path);
        ASSERT_GE(open.size(), 8192u);
        EXPECT_EQ(open[0], 0x13);
        EXPECT_EQ(open[1], 0x64);
        EXPECT_EQ(close(f), 0);
        Bytes b = readFile(path("h.zvx"));
        const unsigned char head[] = {0x10, 0x76, 0x00, 0xAC, 0x00, 0x32};
        EXPECT_EQ(0, std::memcmp(b.data(), head, sizeof head));
        EXPECT_EQ(be32(b.data() + 6), 9);   // the process-wide resolution
        EXPECT_EQ(be32(b.data() + 26), 0);  // no declaration count
        EXPECT_EQ(be32(b.data() + 46), getpid());
        // From here the offsets depend on the texts, each stored as a length byte and its
        // characters. A user name of 4 characters puts the host name's length byte at 50 + 1 + 4 =
        // 55.
        size_t at = 50;
        at += 1 + b[at];  // user name
        EXPECT_LE(b[50], 31);
        at += 1 + b[at];                        // host name
        EXPECT_EQ(be64(b.data() + at), 0);      // time limit
        EXPECT_EQ(be32(b.data() + at + 8), 0);  // size limit
        // Skips three fields at once: 8 bytes of time limit, 4 of size limit and 4 of creation
        // time. The last one changes from run to run and is not compared.
        at += 16;                               // and the creation time
        ASSERT_EQ(b[at], 6);
        EXPECT_EQ(std::string(b.begin() + at + 1, b.begin() + at + 7), "2020.1");
        at += 7;
        EXPECT_EQ(b[at], 5);  // platform
        EXPECT_EQ(be32(b.data() + at + 1), 262024);
        at += 5;
        // This part varies in length: a single zero byte without compression, 14 bytes with it.
        // The offset must advance by the matching amount or the user text is looked for in the
        // wrong place.
        if (flags == 0) {
            EXPECT_EQ(b[at], 0);
            at += 1;
        } else {
            const unsigned char desc[] = {1, 3, 0, 3, 0xff, 0x88, 0, 0, 0x20, 0, 0, 0, 0, 3};
            EXPECT_EQ(0, std::memcmp(b.data() + at, desc, sizeof desc));
            at += sizeof desc;
        }
        EXPECT_EQ(b[at], 0);  // empty user text
        // The header fills the first parcel alone, so everything from the empty user text up to
        // byte 8191 must be zero.
        for (size_t i = at; i < 8192; ++i)
            ASSERT_EQ(b[i], 0) << i;
        EXPECT_EQ(b.size() % 8192, 0u);
    }
    time_set_resolution(6, 0);
}

TEST_F(File, NoCompressEnvironmentWins)
{
    // The flag 0x1000 printed no note in the header test. With the variable set the same flag must
    // give the note, which shows that the environment overrides the caller.
    setenv("ZVXNOCOMPRESS", "1", 1);
    ZvxWrtFile* f = create(path("n.zvx"), 0x1000);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(out.find("Note: ZVX file compression disabled.\n"), std::string::npos);
    EXPECT_EQ(close(f), 0);
    unsetenv("ZVXNOCOMPRESS");
}

TEST_F(File, ChannelNumbersAndNotes)
{
    // No data channel is made here, so the numbers below start from what the file itself takes
    // when it is opened.
    ZvxWrtFile* f = create(path("c.zvx"), 0x1000, false);
    ASSERT_NE(f, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ZvxWrtChannel* d = zvxiCreateDataChannel(f, 0x3000);
    ZvxWrtChannel* m = zvxiCreateMessageChannel(f, 0);
    ZvxWrtChannel* t = zvxiTransactionChannel(f);
    ZvxWrtChannel* d2 = zvxiCreateDataChannel(f, 0x8000);
    // The two streams are joined because the checks below ask whether a note was printed, not
    // where.
    std::string notes = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    ASSERT_TRUE(d && m && t && d2);
    // The numbers 0 to 3 are taken on the receiving side before the test adds a channel, and 4 is
    // held back for messages. The first data channel gets 5 and its three summaries 6, 7 and 8.
    // The message channel takes 4 although it is created second, so the transaction channel gets 9
    // and the next data channel 10.
    ZvxWrtFile* r = zvxiReceiver(f);
    EXPECT_EQ(r->toc->number, 0u);
    EXPECT_EQ(r->context->number, 1u);
    EXPECT_EQ(r->index->number, 2u);
    EXPECT_EQ(r->indexData->number, 3u);
    EXPECT_EQ(d->number, 5u);
    EXPECT_EQ(d->peer->recv->summaryCount, 3);
    EXPECT_EQ(d->peer->recv->summaries[0]->number, 6u);
    EXPECT_EQ(d->peer->recv->summaries[2]->number, 8u);
    EXPECT_EQ(m->number, 4u);  // the reserved number
    EXPECT_EQ(t->number, 9u);
    EXPECT_EQ(d2->number, 10u);
    EXPECT_EQ(zvxiTransactionChannel(f), t);  // made on first use only
    EXPECT_EQ(f->data, d);                    // 0x8000 is not the primary channel
    // Without the write scan no channel is indexed: note 5021 once; summaries were asked.
    EXPECT_NE(notes.find("ZVX indexing disabled."), std::string::npos);
    EXPECT_EQ(notes.find("summary optimizations disabled"), std::string::npos);
    EXPECT_EQ(d->peer->flags & 0x20000u, 0u);
    EXPECT_EQ(close(f), 0);
}

TEST_F(File, ChannelsNeedTheToc)
{
    ZvxWrtFile* f = create(path("t.zvx"), 0, false);
    ASSERT_NE(f, nullptr);
    ZvxWrtChannel* toc = f->toc;
    // Hides the TOC to provoke the refusal. The pointer is put back further down, so that the
    // close finds the file as it was created.
    f->toc = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(zvxiCreateDataChannel(f, 0), nullptr);
    EXPECT_EQ(zvxiCreateMapChannel(f, 0), nullptr);
    std::string s = testing::internal::GetCapturedStdout();
    // Two lines are expected for one refusal: the reason first, then the kind of channel that
    // could not be opened.
    EXPECT_NE(s.find("TOC channel must be created first.\nCannot open ZVX file data channel.\n"),
              std::string::npos);
    EXPECT_NE(s.find("Cannot open ZVX file map channel.\n"), std::string::npos);
    f->toc = toc;
    testing::internal::CaptureStdout();
    // These calls go straight to the receiver with its TOC in place, so the refusals come from the
    // type argument: one type is not legal, the other would make a second TOC.
    EXPECT_EQ(zvxrChannelOpen(zvxiReceiver(f), 3, 0, nullptr, 0), nullptr);
    EXPECT_EQ(zvxrChannelOpen(zvxiReceiver(f), 0, 0, nullptr, 0), nullptr);
    s = testing::internal::GetCapturedStdout();
    EXPECT_NE(s.find("Illegal channel type.\n"), std::string::npos);
    EXPECT_NE(s.find("TOC channel already exists.\n"), std::string::npos);
    EXPECT_EQ(close(f), 0);
}

TEST_F(File, TextLengthPrefix)
{
    ZvxWrtFile* f = create(path("s.zvx"), 0);
    ZvxWrtChannel* m = zvxiMapChannel(f);
    ASSERT_NE(m, nullptr);
    // The two lengths sit on either side of the limit. Up to 254 the length fits in one byte, so
    // 254 characters take 255 bytes. From 255 on, the byte 255 is a marker followed by the length
    // in four bytes, high byte first, so 255 characters take 5 + 255 = 260.
    std::string t254(254, 'a'), t255(255, 'b');
    unsigned char* at = m->cursor;
    zvxiPutString(m, t254.c_str());
    EXPECT_EQ(at[0], 254);
    EXPECT_EQ(m->cursor - at, 255);
    at = m->cursor;
    zvxiPutString(m, t255.c_str());
    const unsigned char prefix[] = {255, 0, 0, 0, 255};
    EXPECT_EQ(0, std::memcmp(at, prefix, 5));
    EXPECT_EQ(m->cursor - at, 260);
    at = m->cursor;
    // A null text is stored as a zero length byte, so a reader still finds a field there.
    zvxiPutString(m, nullptr);
    EXPECT_EQ(at[0], 0);
    EXPECT_EQ(m->cursor - at, 1);
    EXPECT_EQ(close(f), 0);
}

TEST_F(File, OpenPlacesAndTheLockCheck)
{
    // A file still open by a writer: without the lock check it is reused.
    ZvxWrtFile* first = create(path("lock.zvx"), 0);
    ASSERT_NE(first, nullptr);
    ZvxWrtFile* again = create(path("lock.zvx"), 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::string(again->path), path("lock.zvx"));
    EXPECT_EQ(close(again), 0);
    // Make it look open again, then ask with the lock check.
    ZvxWrtFile* holder = create(path("lock.zvx"), 0);
    ASSERT_NE(holder, nullptr);
    // Stderr can be captured here because create() takes stdout alone. The message about the
    // holder may come on either stream, while the line naming the alternate is looked for in
    // stdout.
    testing::internal::CaptureStderr();
    ZvxWrtFile* locked = create(path("lock.zvx"), 0x400000);
    std::string e = testing::internal::GetCapturedStderr();
    ASSERT_NE(locked, nullptr);
    std::string all = out + e;
    EXPECT_NE(all.find("ZVX file currently in use: " + path("lock.zvx")), std::string::npos) << all;
    EXPECT_NE(all.find("ProcessID: " + std::to_string(getpid())), std::string::npos) << all;
    std::string alt = locked->path;
    // A result of 0 from rfind with start 0 means "begins with": the alternate lies in the folder
    // of the requested path. The next check makes sure that the placeholder letters of the name
    // were replaced.
    EXPECT_EQ(alt.rfind(dir + "/zvxt", 0), 0u) << alt;
    EXPECT_EQ(alt.find("XXXXXX"), std::string::npos);
    EXPECT_NE(out.find("          Attempting to use alternate ZVX file \"" + alt + "\".\n"),
              std::string::npos);
    EXPECT_EQ(close(locked), 0);
    EXPECT_EQ(close(holder), 0);
    EXPECT_EQ(close(first), 0);
}

// An old file at the path is cut before the new one is written over it; a new (empty)
// file is left as it is, with no truncation asked of the system. Both come out the same.
TEST_F(File, AnOldFileIsCutAndAnEmptyOneLeftAsItIs)
{
    struct Case {
        const char* name;
        size_t oldBytes;  // what the path holds before (0: an empty file; -1: nothing)
        int truncations;
    };
    const Case cases[] = {{"new.zvx", size_t(-1), 0}, {"empty.zvx", 0, 0}, {"old.zvx", 300000, 1}};
    Bytes images[3];
    for (int k = 0; k < 3; ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        if (c.oldBytes != size_t(-1)) {
            FILE* o = std::fopen(path(c.name).c_str(), "w");
            ASSERT_NE(o, nullptr);
            for (size_t i = 0; i < c.oldBytes; ++i)
                std::fputc('x', o);
            std::fclose(o);
        }
        // The counter keeps running through the three cases, so the difference is compared and not
        // the total.
        const long before = plat_fault_calls(PlatOp::truncate);
        ZvxWrtFile* f = create(path(c.name), 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(plat_fault_calls(PlatOp::truncate) - before, c.truncations);
        EXPECT_EQ(std::string(f->path), path(c.name));
        EXPECT_EQ(close(f), 0);
        images[k] = readFile(path(c.name));
        ASSERT_GT(images[k].size(), 128u);
        // A few bytes of a new file may happen to equal 'x', so the test asks for fewer than 100
        // instead of none. Leftovers of the old 300000 would go far beyond that.
        EXPECT_EQ(std::count(images[k].begin(), images[k].end(), 'x') < 100, true);
    }
    for (int k = 1; k < 3; ++k) {
        ASSERT_EQ(images[k].size(), images[0].size()) << cases[k].name;
        // The first 128 bytes are left out because the header holds a creation time, which can
        // differ between the files. The sizes are asserted equal first, since std::equal reads as
        // many bytes from the second image as from the first.
        EXPECT_TRUE(std::equal(images[k].begin() + 128, images[k].end(), images[0].begin() + 128))
            << cases[k].name;
    }
}

TEST_F(File, UnwritableDirectoryGoesToZvxdirThenCurrent)
{
    std::string ro = path("ro");
    ASSERT_EQ(mkdir(ro.c_str(), 0500), 0);
    if (access((ro + "/x").c_str(), F_OK) == 0 || geteuid() == 0) {
        // Root writes anywhere; fake the refusal through the platform instead: the path
        // itself and the alternate beside it (the first temporary tried) are refused.
        plat_fault_set(PlatOp::open, EACCES, 2);
    }
    std::string zdir = path("z");
    ASSERT_EQ(mkdir(zdir.c_str(), 0700), 0);
    // The path and the alternate beside it are refused, so this folder is the third place tried
    // and the first to succeed. When the refusals are injected, exactly two are armed, and the
    // open here goes through.
    setenv("ZVXDIR", zdir.c_str(), 1);
    ZvxWrtFile* f = create(ro + "/a.zvx", 0);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(out.find("Cannot open ZVX file: \"" + ro + "/a.zvx\"\n          "), std::string::npos) << out;
    EXPECT_EQ(std::string(f->path).rfind(zdir + "/zvxt", 0), 0u) << f->path;
    EXPECT_EQ(close(f), 0);
    unsetenv("ZVXDIR");
}

TEST_F(File, AllPlacesFail)
{
    // A count of -1 means that the refusals never run out, so each fallback is tried and fails in
    // turn.
    plat_fault_set(PlatOp::open, EACCES, -1);
    ZvxWrtFile* f = create(path("none.zvx"), 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_NE(out.find("All attempts to open a ZVX file failed.\n          No data will be logged.\n"),
              std::string::npos);
    // The last place tried, by the name drawn for it.
    const std::string last = "Cannot open ZVX file: \"/tmp/zvxt";
    const size_t at = out.find(last);
    ASSERT_NE(at, std::string::npos) << out;
    // Takes the six drawn characters and the closing quote. The search for a character outside 0-9
    // and a-z must stop at index 6, the quote; an unreplaced capital X would stop it earlier.
    const std::string drawn = out.substr(at + last.size(), 7);
    EXPECT_EQ(drawn.size(), 7u);
    EXPECT_EQ(drawn.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), 6u) << drawn;
    EXPECT_EQ(drawn.back(), '"') << drawn;
}

// A caller that names its path gets that file or none: no alternate anywhere, nothing
// printed, errno as the system gave it. A device is written as it is (no truncation).
TEST_F(File, TheExactPathOrNothing)
{
    const std::string zdir = path("z"), tdir = path("t");
    ASSERT_EQ(mkdir(zdir.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(tdir.c_str(), 0700), 0);
    // Both variables point to empty folders of the test, so an alternate file created by way of
    // either would show up in the listings below.
    setenv("ZVXDIR", zdir.c_str(), 1);
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied before the setenv below, which may invalidate the text that getenv returned.
    // Afterwards oldTmp serves just to tell "was set" from "was not set".
    const std::string keepTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", tdir.c_str(), 1);
    // Lists the entries that begin with the prefix of alternate files. A folder that cannot be
    // opened gives an empty list.
    const auto names = [](const std::string& folder) {
        std::vector<std::string> found;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d))
                if (std::strncmp(e->d_name, "zvxt", 4) == 0)
                    found.push_back(e->d_name);
            closedir(d);
        }
        return found;
    };
    const std::vector<std::string> here = names(".");  // the current folder may hold others'
    const struct {
        std::string path;
        int err;
    } rows[] = {{path("missing/a.zvx"), ENOENT}, {dir, EISDIR}, {"", ENOENT}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path);
        testing::internal::CaptureStdout();
        // Cleared so that an older value cannot pass for the expected one. The writer is called
        // directly instead of through create(), because errno must be saved before the capture is
        // read back, and reading it does file work of its own.
        errno = 0;
        ZvxWrtFile* f = zvxiWrtFileNew(r.path.c_str(), 6, ZVXF_EXACT_PATH);
        const int err = errno;
        out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(f, nullptr);
        EXPECT_EQ(err, r.err);
        EXPECT_EQ(out, "");
        for (const std::string& folder : {dir, zdir, tdir})
            EXPECT_TRUE(names(folder).empty()) << folder;
        EXPECT_EQ(names("."), here);
    }
    for (const std::string& p : {path("ok.zvx"), std::string("/dev/null")}) {
        ZvxWrtFile* f = create(p, ZVXF_EXACT_PATH);
        ASSERT_NE(f, nullptr) << p << out;
        EXPECT_EQ(std::string(f->path), p);
        EXPECT_EQ(close(f), 0) << p << err;
    }
    unsetenv("ZVXDIR");
    // SetUp does not clear TMPDIR, so the test must restore it itself. An unset variable is unset
    // again, as an empty value would not be the same thing.
    if (oldTmp)
        setenv("TMPDIR", keepTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(File, FailedWritesMakeTheFileCorrupt)
{
    // ENOSPC and EFBIG are printed with number and name, any other error, here EIO, with its
    // number alone.
    struct Row {
        int err;
        const char* line;
    } rows[] = {
        {ENOSPC, "ERROR (28) ENOSPC when writing log file "},
        {EFBIG, "ERROR (27) EFBIG when writing log file "},
        {EIO, "ERROR (5) when writing log file "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.err);
        ZvxWrtFile* f = create(path("w.zvx"), 0);
        ASSERT_NE(f, nullptr);
        ZvxWrtChannel* d = f->data;
        // Armed after create(), so the header is written normally and the first failure falls on
        // channel data.
        plat_fault_set(PlatOp::write, r.err, -1);
        Bytes in = noise(100000, 3);
        std::memcpy(d->start, in.data(), in.size());
        // The block is filled by hand: bytes at the start of the buffer, the cursor just behind
        // them, and the dirty flag to mark that there is something to flush.
        d->cursor = d->start + in.size();
        d->flags |= ZVXC_DIRTY;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        zvxiFlushChannels(f);
        std::string so = testing::internal::GetCapturedStdout();
        std::string se = testing::internal::GetCapturedStderr();
        EXPECT_NE(so.find(std::string(r.line) + path("w.zvx") + ".\n"), std::string::npos) << so;
        EXPECT_NE(so.find("This file is now corrupt. No further attempts will be made to write to it.\n"),
                  std::string::npos);
        EXPECT_NE(se.find("zvxWriteFile/writeBufferToParcels(): "), std::string::npos) << se;
        EXPECT_EQ(zvxiReceiver(f)->ps->corrupt, 1);
        // Nothing more is tried; the close still writes the marker and reports the loss.
        const long before = writeCalls();
        // The fault is lifted before the second flush. An unchanged count then proves that the
        // corrupt state holds the writes back, not the injected error.
        plat_fault_set(PlatOp::write, 0, 0);
        zvxiFlushChannels(f);
        EXPECT_EQ(writeCalls(), before);
        EXPECT_NE(close(f), 0);
        EXPECT_EQ(writeCalls(), before + 1);  // the closed marker
        Bytes b = readFile(path("w.zvx"));
        EXPECT_EQ(b[0], 0x10);
        EXPECT_EQ(b[1], 0x76);
    }
}

TEST_F(File, ShortWritesAndInterruptionsAreContinued)
{
    const struct {
        const char* name;
        void (*arm)();
    } rows[] = {
        {"short", [] { plat_fault_set_short(PlatOp::write, 3000, -1, 1); }},
        {"a byte at a time", [] { plat_fault_set_short(PlatOp::write, 1, 400, 2); }},
        {"interrupted", [] { plat_fault_set(PlatOp::write, EINTR, 30, 1); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Removes the fault of the previous row. The new one is armed before create(), so the
        // writes made while opening meet it too.
        plat_fault_reset();
        r.arm();
        ZvxWrtFile* f = create(path("s.zvx"), 0);
        ASSERT_NE(f, nullptr);
        ZvxWrtChannel* d = f->data;
        Bytes in = noise(30000, 8);
        std::memcpy(d->start, in.data(), in.size());
        d->cursor = d->start + in.size();
        d->flags |= ZVXC_DIRTY;
        zvxiFlushChannels(f);
        // Position of the channel's first block, taken from the live structures before the close
        // and then used to find the block in the file image.
        int64_t first = d->peer->recv->chainHead->pos;
        EXPECT_EQ(close(f), 0);
        Bytes b = readFile(path("s.zvx"));
        auto blocks = readBlocks(b, first);
        ASSERT_EQ(blocks.size(), 1u);
        ASSERT_GE(blocks[0].bytes.size(), in.size());
        // A partial write continued from the wrong offset would lose, repeat or shift bytes, and
        // the block would no longer match what was put in.
        EXPECT_TRUE(std::equal(in.begin(), in.end(), blocks[0].bytes.begin()));
        EXPECT_EQ(blocks[0].bytes[in.size()], 85);  // the time mark
        EXPECT_EQ(blocks[0].bytes.back(), 26);
    }
}

TEST_F(File, FailingCloseIsReported)
{
    ZvxWrtFile* f = create(path("fc.zvx"), 0);
    ASSERT_NE(f, nullptr);
    plat_fault_set(PlatOp::close, EIO);
    // The data itself is written without trouble here. An error from the system's close alone must
    // reach the return value and be printed with the path.
    EXPECT_NE(close(f), 0);
    EXPECT_NE(err.find(path("fc.zvx") + ": "), std::string::npos);
}

TEST_F(File, NoOpLevels)
{
    for (int level : {6, 7}) {
        SCOPED_TRACE(level);
        setenv("QZT_ZVX_NO_OP_LEVEL", std::to_string(level).c_str(), 1);
        ZvxWrtFile* f = create(path("noop.zvx"), 0);
        ASSERT_NE(f, nullptr);
        ZvxWrtChannel* d = f->data;
        Bytes in = noise(300000, 2);
        // 300000 bytes in steps of 20 make 15000 pieces with no remainder. The cursor is read from
        // the channel each time because a flush may move it.
        for (size_t i = 0; i < in.size(); i += 20) {
            std::memcpy(d->cursor, in.data() + i, 20);
            d->cursor += 20;
            if (d->cursor >= d->limit)
                d->flush(d);
        }
        // Level 6 drops the pieces before they are placed; 7 places them (the block
        // sequence advances) and writes nothing. Neither touches the descriptor.
        EXPECT_EQ(d->peer->recv->bsq, level == 6 ? 0 : 1);
        EXPECT_EQ(writeCalls(), 0);
        EXPECT_EQ(close(f), 0);
        EXPECT_EQ(writeCalls(), 0);
        // readFile returns no bytes for a missing file as well as for an empty one, so either
        // outcome meets this check.
        EXPECT_TRUE(readFile(path("noop.zvx")).empty());
        plat_fault_reset();
    }
    unsetenv("QZT_ZVX_NO_OP_LEVEL");
}

TEST_F(File, DefinitionRewrittenInPlace)
{
    ZvxWrtFile* f = create(path("d.zvx"), 0);
    ASSERT_NE(f, nullptr);
    // The definition and the TOC live on the receiving side, so the test works with the receiver
    // and the peer of the data channel.
    ZvxWrtFile* r = zvxiReceiver(f);
    ZvxWrtChannel* rd = f->data->peer;
    long tocUsed = r->toc->cursor - r->toc->start;
    int32_t offset = rd->recv->tocOffset;
    Bytes in = noise(1000, 4);
    // Writing a block changes the channel's block sequence, so its definition in the TOC is out of
    // date until the next sync. That sync must overwrite the record at its old offset.
    writeBufferToParcels(rd, in.data(), 1000, 1, 0);
    zvxrChannelSync(r->toc);
    EXPECT_EQ(r->toc->cursor - r->toc->start, tocUsed);  // the TOC did not grow
    EXPECT_EQ(rd->recv->tocOffset, offset);
    const unsigned char* rec = r->toc->start + offset;
    EXPECT_EQ(rec[0], 27);
    EXPECT_EQ(be32(rec + 1), 5);
    EXPECT_EQ(be32(rec + 22), 1);  // block sequence
    // After a full TOC block the next definition goes to the cursor instead.
    ++r->ps->tocGeneration;
    rd->flags |= ZVXC_REDEFINE;
    zvxrChannelSync(r->toc);
    EXPECT_GT(r->toc->cursor - r->toc->start, tocUsed);
    EXPECT_EQ(rd->recv->tocOffset, tocUsed);
    EXPECT_EQ(close(f), 0);
}

}  // namespace
