// Blocks read ahead by the file's worker against the sequential read of the same chains:
// every block, the cursor and file state after it, the end of the stream, corrupt blocks
// (reported when the cursor reaches them, not before), repositioning, and cursors or files
// ended while the worker is busy.
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_compress.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_parcel.h"
#include "zvx/format/zvx_readahead.h"

#include "zvx_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace zvxfix;

namespace {

constexpr int32_t kBuf = 262024;

// What one read of a block leaves: the block and every cursor and file field it sets.
struct Seen {
    bool ok;
    Bytes bytes;
    int64_t blockPosition, curBlockPos, nextPos, parcelPos, links, rawOff, rawEndOff;
    int32_t curBlockSize, blockId, blockId2, sequence;
    bool operator==(const Seen&) const = default;
};

// A viewing file record over an image with data channel 1, as the parcel tests make it.
struct Rig {
    ZvxFile* f = nullptr;
    ZvxParcelCursor* c = nullptr;

    Rig(const Image& img, const std::string& path)
    {
        img.save(path);
        f = zvxiFileCreate("rig", ZVX_FILEMODE_VIEW);
        f->version = img.version;
        f->marker = ZVX_MARKER_CLOSED;
        f->path = zvxStrdup(path.c_str());
        f->fd = ::open(path.c_str(), O_RDONLY);
        f->parcelCount = static_cast<int64_t>(img.parcels.size());
        f->blockBufSize = kBuf;
        f->gatherBuf = static_cast<unsigned char*>(zvxAlloc(kBuf));
        f->decompressor = zvxDecompressCreate(1, nullptr, 0);
        zvxiChannelDeclare(f, 1, ZVX_DATA_CHANNEL, 1, 0, 0, kParcel);
        c = zvxiCursorCreate(zvxiFileChannel(f, 1));
    }
    ~Rig()
    {
        zvxiCursorDestroy(c);
        zvxiFileDestroy(f);
    }
    Seen next()
    {
        Seen s{};
        s.ok = zvxiNextBlock(c) != nullptr;
        if (s.ok)
            s.bytes.assign(c->blockPos, c->blockEnd);
        s.blockPosition = c->blockPosition;
        s.curBlockPos = f->curBlockPos;
        s.nextPos = c->nextPos;
        s.parcelPos = c->parcelPos;
        s.links = c->links;
        s.rawOff = c->rawPos ? c->rawPos - c->parcel : -1;
        s.rawEndOff = c->rawEnd ? c->rawEnd - c->parcel : -1;
        s.curBlockSize = f->curBlockSize;
        s.blockId = c->blockId;
        s.blockId2 = c->blockId2;
        s.sequence = c->sequence;
        if (s.ok)
            c->blockPos = c->blockEnd;
        return s;
    }
    // Every block from a position to the end of the stream (the failed read included).
    std::vector<Seen> readFrom(int64_t position, size_t limit = 1000)
    {
        zvxiCursorSetPosition(c, position);
        std::vector<Seen> out;
        do
            out.push_back(next());
        while (out.back().ok && out.size() < limit);
        return out;
    }
};

// Blocks of many sizes, compressible and not, some spanning several parcels and some
// ending in the follow range of a parcel.
std::vector<Bytes> mixedBlocks(int count, uint32_t seed)
{
    std::vector<Bytes> blocks;
    uint32_t x = seed;
    for (int i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        const size_t sizes[] = {1, 40, 8100, 8111, 20000, 70000, 200000, 3};
        const size_t n = sizes[(x >> 8) % 8] + (x >> 20) % 17;
        blocks.push_back(pattern(n, x, (x >> 4) % 3 != 0));
    }
    return blocks;
}

struct Made {
    Image img;
    int64_t start;
};

Made chainOf(int version, const std::vector<Bytes>& blocks)
{
    Made m;
    m.img.version = version;
    Chain ch(m.img, 1);
    m.start = ch.start;
    for (const Bytes& b : blocks)
        ch.block(b, true);
    return m;
}

class ZvxReadAhead : public ::testing::Test {
protected:
    void SetUp() override
    {
        zvxiFileReset();
        zvxiReadAheadReset();
        zvxClearError();
    }
    void TearDown() override
    {
        zvxiFileReset();
        zvxiReadAheadReset();
    }
    std::string path(const std::string& tag = "")
    {
        return made_.add(::testing::TempDir() + "zvxreadahead_" + std::to_string(getpid()) + "_" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + tag + ".zvx");
    }
    TempFiles made_;
    // The same reads with the worker off and on for every file.
    template <typename Read>
    void compare(const Image& img, Read read, bool expectHanded = true)
    {
        zvxiReadAheadSetMode(ZVX_READAHEAD_OFF);
        zvxClearError();
        std::string seqError;
        std::vector<Seen> seq;
        {
            Rig rig(img, path());
            seq = read(rig);
            seqError = zvxLastErrorText();
            EXPECT_EQ(rig.f->readAhead, nullptr);
        }
        const int seqCode = zvxLastErrorCode();
        zvxiReadAheadSetMode(ZVX_READAHEAD_ALWAYS);
        zvxClearError();
        Rig rig(img, path());
        const std::vector<Seen> thr = read(rig);
        EXPECT_EQ(std::string(zvxLastErrorText()), seqError);
        EXPECT_EQ(zvxLastErrorCode(), seqCode);
        ASSERT_EQ(thr.size(), seq.size());
        for (size_t i = 0; i < seq.size(); ++i)
            EXPECT_TRUE(thr[i] == seq[i]) << "block " << i;
        if (expectHanded) {
            EXPECT_GT(zvxiReadAheadHanded(rig.f), 0);
        }
    }
};

TEST_F(ZvxReadAhead, WholeChainsGiveTheSequentialBlocksAndState)
{
    for (int version : {172, 110, 100, 32}) {
        SCOPED_TRACE(version);
        const Made m = chainOf(version, mixedBlocks(40, static_cast<uint32_t>(version)));
        compare(m.img, [&](Rig& r) { return r.readFrom(m.start); });
    }
}

TEST_F(ZvxReadAhead, RepositionedReadsDropWhatWasReadAhead)
{
    const Made m = chainOf(172, mixedBlocks(30, 5));
    // Block positions from a first pass.
    std::vector<int64_t> at;
    {
        zvxiReadAheadSetMode(ZVX_READAHEAD_OFF);
        Rig r(m.img, path("_pos"));
        zvxiCursorSetPosition(r.c, m.start);
        for (Seen s = r.next(); s.ok; s = r.next())
            at.push_back(s.blockPosition);
    }
    ASSERT_GE(at.size(), 30u);
    compare(m.img, [&](Rig& r) {
        std::vector<Seen> out;
        auto take = [&](int n) {
            for (int i = 0; i < n; ++i)
                out.push_back(r.next());
        };
        zvxiCursorSetPosition(r.c, m.start);
        take(6);
        zvxiCursorSetPosition(r.c, at[20]);  // forward past what was read ahead
        take(4);
        zvxiCursorSetPosition(r.c, at[2]);  // back
        take(5);
        // Moved by hand without a new position: the next block follows the new state.
        r.c->nextPos = at[12];
        r.c->parcelPos = -1;
        take(4);
        zvxiCursorSetPosition(r.c, at[27]);  // single reads at instants
        take(1);
        zvxiCursorSetPosition(r.c, at[9]);
        take(1);
        take(30);  // on to the end
        return out;
    });
}

TEST_F(ZvxReadAhead, CorruptBlockIsReportedWhenTheCursorReachesIt)
{
    struct Row {
        const char* what;
        bool oversize;  // an illegal size instead of an undecodable stream
    };
    for (Row row : {Row{"undecodable", false}, Row{"oversized", true}}) {
        SCOPED_TRACE(row.what);
        Image img;
        img.version = 172;
        Chain ch(img, 1);
        const int64_t start = ch.start;
        const std::vector<Bytes> blocks = mixedBlocks(12, 9);
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (i != 8) {
                ch.block(blocks[i], true);
                continue;
            }
            if (row.oversize) {
                // The first piece announces more than the block buffer holds.
                ch.block110(Bytes(100, 'z'), -(kBuf + 1));
            } else {
                Bytes garbage(300, 0xff);  // a "compressed" stream the decoder refuses
                ch.block110(garbage, static_cast<int32_t>(garbage.size()));
            }
        }
        compare(img, [&](Rig& r) {
            zvxiCursorSetPosition(r.c, start);
            std::vector<Seen> out;
            for (int i = 0; i < 8; ++i) {
                out.push_back(r.next());
                // Nothing is reported, and the file stays readable, before block 8.
                EXPECT_EQ(zvxLastErrorCode(), 0) << i;
                EXPECT_FALSE(r.f->flags & ZVX_FILE_CORRUPT) << i;
            }
            out.push_back(r.next());
            EXPECT_TRUE(r.f->flags & ZVX_FILE_CORRUPT);
            out.push_back(r.next());
            return out;
        });
        const std::string text = zvxLastErrorText();
        EXPECT_NE(text.find("ZVX file is corrupt and will no longer be read: "), std::string::npos) << text;
    }
}

TEST_F(ZvxReadAhead, ChainEndsAndBadLinksEndAtTheSameBlock)
{
    struct Row {
        const char* what;
        int cut;  // 0: chain into itself, 1: trailer to a parcel past the file, 2: other owner
    };
    for (Row row : {Row{"loop", 0}, Row{"past the end", 1}, Row{"foreign owner", 2}}) {
        SCOPED_TRACE(row.what);
        // One block a parcel, so every parcel link is a block boundary.
        std::vector<Bytes> blocks;
        for (uint32_t i = 0; i < 16; ++i)
            blocks.push_back(pattern(8150, i, false));
        Made m = chainOf(172, blocks);
        const int last = static_cast<int>(m.img.parcels.size()) - 1;
        const int mid = last / 2;
        if (row.cut == 0)
            m.img.trailer110(mid, 1, 0, m.start & ~int64_t{kParcel - 1});
        if (row.cut == 1)
            m.img.trailer110(mid, 1, 0, int64_t{last + 40} * kParcel);
        if (row.cut == 2)
            m.img.trailer110(mid + 1, 7, 0, int64_t{mid + 2} * kParcel);
        compare(m.img, [&](Rig& r) {
            if (row.cut == 2)
                zvxiChannelDeclare(r.f, 7, ZVX_DATA_CHANNEL, 7, 0, 0, 0);
            return r.readFrom(m.start, 200);
        });
    }
}

TEST_F(ZvxReadAhead, EndingCursorsAndFilesWhileTheWorkerReads)
{
    const Made m = chainOf(172, mixedBlocks(24, 77));
    zvxiReadAheadSetMode(ZVX_READAHEAD_ALWAYS);
    for (int stopAfter : {2, 3, 5}) {
        // The cursor goes first, with blocks read ahead or in progress.
        {
            Rig r(m.img, path());
            zvxiCursorSetPosition(r.c, m.start);
            for (int i = 0; i < stopAfter; ++i)
                ASSERT_TRUE(r.next().ok);
        }
        // The file goes first; its cursor reads on sequentially, then goes.
        {
            Rig r(m.img, path());
            zvxiCursorSetPosition(r.c, m.start);
            for (int i = 0; i < stopAfter; ++i)
                ASSERT_TRUE(r.next().ok);
            zvxiReadAheadStop(r.f);
            EXPECT_EQ(r.f->readAhead, nullptr);
            const Seen after = r.next();
            EXPECT_TRUE(after.ok);
            zvxiFileDestroy(r.f);
            r.f = nullptr;
        }
    }
}

TEST_F(ZvxReadAhead, OnlyPlainViewingReadsUseTheWorker)
{
    const Made m = chainOf(172, mixedBlocks(10, 3));
    struct Row {
        const char* what;
        int mode;  // process-wide switch
        void (*setUp)(ZvxFile*);
        bool worker;
    };
    const Row rows[] = {
        {"small file, default", ZVX_READAHEAD_ON, nullptr, false},
        {"switched off", ZVX_READAHEAD_OFF, nullptr, false},
        {"any file", ZVX_READAHEAD_ALWAYS, nullptr, true},
        {"monitor mode", ZVX_READAHEAD_ALWAYS, [](ZvxFile* f) { f->mode = ZVX_FILEMODE_MONITOR; }, false},
        {"reopen mode", ZVX_READAHEAD_ALWAYS, [](ZvxFile* f) { f->mode = ZVX_FILEMODE_REOPEN; }, false},
        {"block cache", ZVX_READAHEAD_ALWAYS, [](ZvxFile* f) { zvxiFileSetBlockCache(f, 4); }, false},
        {"traces", ZVX_READAHEAD_ALWAYS, [](ZvxFile* f) { f->traceFlags = 1; }, false},
        {"still open by a writer", ZVX_READAHEAD_ALWAYS, [](ZvxFile* f) { f->marker = ZVX_MARKER_OPEN; },
         false},
    };
    std::vector<Seen> expected;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        zvxiReadAheadSetMode(row.mode);
        Rig r(m.img, path());
        if (row.setUp)
            row.setUp(r.f);
        const std::vector<Seen> got = r.readFrom(m.start);
        EXPECT_EQ(r.f->readAhead != nullptr, row.worker);
        EXPECT_EQ(zvxiReadAheadHanded(r.f) > 0, row.worker);
        if (expected.empty())
            expected = got;
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i].bytes, expected[i].bytes) << i;
    }
}

}  // namespace
