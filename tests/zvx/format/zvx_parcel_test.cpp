// Parcels and blocks: the follow rule, padding, open-size blocks, owners, size limits,
// corrupt blocks, looping chains, bad pieces, old layouts, texts and the block cache.
#include "types/time_text.h"
#include "types/zvx_alloc.h"
#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_compress.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_parcel.h"

#include "zvx_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

using namespace zvxfix;

namespace {

// A file record over an image, with channel 1 (data) and a cursor on it.
struct Rig {
    ZvxFile* f = nullptr;
    ZvxParcelCursor* c = nullptr;

    // Fills the file record field by field instead of opening the file in the usual way, so a test
    // can give a damaged image straight to the cursor. The image has to be on disk before the
    // descriptor is opened.
    Rig(const Image& img, const std::string& path, int32_t bufSize = 262024)
    {
        img.save(path);
        f = zvxiFileCreate("rig", 2);
        f->version = img.version;
        f->path = zvxStrdup(path.c_str());
        f->fd = ::open(path.c_str(), O_RDONLY);
        f->parcelCount = static_cast<int64_t>(img.parcels.size());
        f->blockBufSize = bufSize;
        // The gather buffer is allocated with the same size as blockBufSize, the limit that blocks
        // are checked against. A larger limit would let a block run past the buffer.
        f->gatherBuf = static_cast<unsigned char*>(zvxAlloc(static_cast<size_t>(bufSize)));
        f->decompressor = zvxDecompressCreate(1, nullptr, 0);
        // The channel begins at parcel 1, whose position equals the parcel size; parcel 0 belongs
        // to the header.
        zvxiChannelDeclare(f, 1, ZVX_DATA_CHANNEL, 1, 0, 0, kParcel);
        c = zvxiCursorCreate(zvxiFileChannel(f, 1));
    }
    ~Rig()
    {
        // The cursor was created on a channel of the file, so it goes first.
        zvxiCursorDestroy(c);
        zvxiFileDestroy(f);
    }
    std::vector<Bytes> readFrom(int64_t position)
    {
        zvxiCursorSetPosition(c, position);
        std::vector<Bytes> out;
        // The bound of 100 blocks keeps a looping chain from hanging the test. A reader that fails
        // to stop then shows up as a wrong count.
        for (unsigned char* b = zvxiNextBlock(c); b && out.size() < 100; b = zvxiNextBlock(c)) {
            out.emplace_back(c->blockPos, c->blockEnd);
            // Marks the block as used up, so that the next call moves on to the following block.
            c->blockPos = c->blockEnd;
        }
        return out;
    }
};

class ZvxParcel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // File records and the last error outlive a test, and many tests check for error code 0,
        // so both are cleared before each one.
        zvxiFileReset();
        zvxClearError();
    }
    void TearDown() override { zvxiFileReset(); }
    std::string path()
    {
        // The process number and test name keep parallel runs apart. Within one test each call
        // gives the same path, so a later Rig overwrites the earlier image, and expected error
        // texts can be built by calling this again.
        return made_.add(::testing::TempDir() + "zvxparcel_" + std::to_string(getpid()) + "_" +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".zvx");
    }
    TempFiles made_;
};

// A -1 piece of len bytes (value v) at a position, returning the position after it.
int64_t piece(Image& img, int64_t pos, int tag, int len, int32_t w1, int32_t w2, int32_t w3, uint8_t v = 0x5a,
              int dataLen = -1)
{
    uint8_t* p = img.at(pos);
    const int hdr = putPiece(p, tag, len, w1, w2, w3);
    // The length in the header and the bytes written can differ. A test can thus state 8170 bytes
    // but write 8160, which keeps the filler from running over the parcel's trailer.
    const int n = dataLen < 0 ? len : dataLen;
    std::memset(p + hdr, v, static_cast<size_t>(n));
    // The position counts the bytes written, not the stated length. A -1 header takes 16 bytes, so
    // 10 bytes of data at the parcel start return an offset of 26.
    return pos + hdr + n;
}

// Two linked parcels, both owned by channel 1: the first names the second as its successor, and a
// next position of 0 ends the chain. Tests overwrite a trailer afterwards to change the owner or
// the link.
Image twoParcels(int version = 172)
{
    Image img;
    img.version = version;
    img.add();
    img.add();
    img.trailer110(1, 1, 0, 2 * kParcel);
    img.trailer110(2, 1, 0, 0);
    return img;
}

TEST_F(ZvxParcel, FollowRuleAt8128AndPadding)
{
    {
        Image img = twoParcels();
        // 16 bytes of header and 8112 of data end at 8128, the first offset from which the reader
        // goes on to the next parcel. A negative size word means that the data is stored
        // uncompressed.
        piece(img, kParcel, -1, 8112, -8112, 1, 0);        // ends at 8128
        piece(img, kParcel + 8128, -1, 4, -4, 2, 0, 'w');  // must not be read
        piece(img, 2 * kParcel, -1, 3, -3, 3, 0, 'a');
        Rig rig(img, path());
        auto blocks = rig.readFrom(kParcel);
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0].size(), 8112u);
        EXPECT_EQ(blocks[1], Bytes(3, 'a'));
    }
    {
        Image img = twoParcels();
        // One byte less ends at 8127, so the reader still looks for a piece in the same parcel and
        // finds the block of g.
        piece(img, kParcel, -1, 8111, -8111, 1, 0);        // ends at 8127
        piece(img, kParcel + 8127, -1, 4, -4, 2, 0, 'g');  // followed in the same parcel
        piece(img, 2 * kParcel, -1, 3, -3, 3, 0, 'a');
        Rig rig(img, path());
        auto blocks = rig.readFrom(kParcel);
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ(blocks[1], Bytes(4, 'g'));
        EXPECT_EQ(blocks[2], Bytes(3, 'a'));
    }
    {
        Image img = twoParcels();
        int64_t at = piece(img, kParcel, -1, 10, -10, 1, 0);
        // The first piece ends at offset 26, so the padding has a length of 8146 after its 4-byte
        // header and reaches exactly 8176, where the trailer starts. The reader must skip it and
        // follow the link.
        piece(img, at, -6, static_cast<int>(8176 - (at - kParcel) - 4), 0, 0, 0, 0);
        piece(img, 2 * kParcel, -1, 3, -3, 3, 0, 'a');
        Rig rig(img, path());
        auto blocks = rig.readFrom(kParcel);
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[1], Bytes(3, 'a'));
    }
}

TEST_F(ZvxParcel, OpenSizeBlockTakesItsSizeFromTheLastPiece)
{
    struct Row {
        int32_t finalSize;
        size_t blocks;
    };
    // Only -5000 agrees with the 3000 and 2000 bytes gathered. One byte off in either direction
    // drops the block.
    for (Row r : {Row{-5000, 1}, Row{-4999, 0}, Row{-5001, 0}}) {
        Image img = twoParcels();
        // The size word -1 leaves the total open. The piece ends well short of 8128, yet its
        // continuation is taken from the start of the next parcel.
        piece(img, kParcel, -3, 3000, -1, 9, 0, 'x');
        piece(img, 2 * kParcel, -7, 2000, 9, 0, r.finalSize, 'y', 2000);
        // The -7 header has its size last: rewrite the three words in their order.
        uint8_t* p = img.at(2 * kParcel);
        put32(p + 4, 9);
        put32(p + 8, 0);
        put32(p + 12, static_cast<uint32_t>(r.finalSize));
        Rig rig(img, path());
        auto blocks = rig.readFrom(kParcel);
        ASSERT_EQ(blocks.size(), r.blocks) << r.finalSize;
        if (r.blocks) {
            EXPECT_EQ(blocks[0].size(), 5000u);
            EXPECT_EQ(blocks[0][2999], 'x');
            EXPECT_EQ(blocks[0][3000], 'y');
        }
        // A size that does not agree ends the stream silently and does not mark the file as
        // corrupt.
        EXPECT_EQ(zvxLastErrorCode(), 0);
    }
}

TEST_F(ZvxParcel, ContinuationIdsAndOwners)
{
    struct Row {
        const char* what;
        int32_t contId;
        int32_t owner;  // owner of the second parcel
        int ownerKind;  // kind declared for that owner, -1 none
        size_t blocks;
    };
    // A continuation must carry the id of the first piece, here 5. Its parcel may belong to the
    // same channel, to an index-data channel or to an undeclared number, but not to another
    // declared data channel.
    const Row rows[] = {
        {"same id", 5, 1, -1, 1},
        {"other id", 6, 1, -1, 0},
        {"index-data owner", 5, 8, ZVX_INDEX_DATA_CHANNEL, 1},
        {"undeclared owner", 5, 77, -1, 1},
        {"other data channel", 5, 2, ZVX_DATA_CHANNEL, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Image img = twoParcels();
        // The first piece fills its parcel up to 8176 and supplies 8160 of the 9000 bytes, which
        // leaves exactly 840 for the second.
        piece(img, kParcel, -3, 8160, -9000, 5, 0);
        piece(img, 2 * kParcel, -5, 840, r.contId, 0, 0);
        img.trailer110(2, r.owner, 0, 0);
        Rig rig(img, path());
        // Rows with kind -1 skip the declaration. Channel 1 is already declared by Rig, and 77 has
        // to stay unknown.
        if (r.ownerKind >= 0)
            zvxiChannelDeclare(rig.f, r.owner, r.ownerKind, r.owner, 0, 0, 0);
        auto blocks = rig.readFrom(kParcel);
        ASSERT_EQ(blocks.size(), r.blocks);
        if (r.blocks) {
            EXPECT_EQ(blocks[0].size(), 9000u);
        }
    }
}

TEST_F(ZvxParcel, OversizedAndUndecodableBlocksMarkTheFileCorrupt)
{
    {
        Image img = twoParcels();
        piece(img, kParcel, -1, 2000, -2000, 1, 0);
        Rig rig(img, path(), 2000);
        EXPECT_EQ(rig.readFrom(kParcel).size(), 1u);  // exactly the buffer size
    }
    {
        Image img = twoParcels();
        piece(img, kParcel, -1, 2001, -2001, 1, 0);
        // 2001 bytes against a limit of 2000: the size is refused from the header, and the refusal
        // marks the whole file as corrupt, not just this stream.
        Rig rig(img, path(), 2000);
        EXPECT_EQ(rig.readFrom(kParcel).size(), 0u);
        EXPECT_EQ(static_cast<uint32_t>(zvxLastErrorCode()), ZVX_ERR_CORRUPT);
        EXPECT_EQ(std::string(zvxLastErrorText()),
                  "Illegal ZVX block size requested: 2001\nZVX file is corrupt and will no "
                  "longer be read: " +
                      path() + "\n");
        EXPECT_TRUE(rig.f->flags & ZVX_FILE_CORRUPT);
        unsigned char buf[kParcel];
        // Once the flag is set, even a read of an intact parcel returns 0 bytes.
        EXPECT_EQ(zvxiReadParcelBytes(rig.f, buf, kParcel), 0);
    }
    {
        // The case above left its code and text behind, and the text compared below has to start
        // from empty.
        zvxClearError();
        Image img = twoParcels();
        // A positive size word means compressed data, so these bytes go to the decompressor and
        // fail there. The message gives the block's position, 8192, the start of parcel 1.
        piece(img, kParcel, -1, 20, 20, 1, 0, 0xff);  // "compressed" garbage
        Rig rig(img, path());
        EXPECT_EQ(rig.readFrom(kParcel).size(), 0u);
        EXPECT_EQ(
            std::string(zvxLastErrorText()),
            "Corrupt ZVX block at 8192\nZVX file is corrupt and will no longer be read: " + path() + "\n");
    }
}

TEST_F(ZvxParcel, BadPiecesEndTheStream)
{
    // Each row builds one damaged image and names the position to start reading from. The builders
    // capture nothing, which lets them be stored as plain function pointers.
    struct Row {
        const char* what;
        void (*build)(Image&);
        int64_t start;
    };
    const Row rows[] = {
        {"negative first length", [](Image& img) { piece(img, kParcel, -1, -20, -5, 1, 0, 0, 0); }, kParcel},
        {"first piece past the data area",
         [](Image& img) { piece(img, kParcel, -1, 8170, -8170, 1, 0, 0, 8160); }, kParcel},
        {"continuation of length 0",
         [](Image& img) {
             // 8160 of 9000 bytes are present, so 840 are still wanted when a piece of length 0
             // arrives. Accepting it would bring the block no nearer to its end.
             piece(img, kParcel, -3, 8160, -9000, 5, 0);
             piece(img, 2 * kParcel, -4, 0, 5, 0, 0);
         },
         kParcel},
        {"continuation longer than expected",
         [](Image& img) {
             // Only 40 of the 8200 bytes are left after the first piece, so a continuation of 100
             // would overrun the block.
             piece(img, kParcel, -3, 8160, -8200, 5, 0);
             piece(img, 2 * kParcel, -5, 100, 5, 0, 0);
         },
         kParcel},
        {"unknown tag", [](Image& img) { piece(img, kParcel, -2, 10, 0, 0, 0); }, kParcel},
        {"size 0", [](Image& img) { piece(img, kParcel, -1, 0, 0, 1, 0); }, kParcel},
        {"entry offset not a record start", [](Image& img) { piece(img, kParcel, -1, 10, -10, 1, 0); },
         kParcel + 5},
        {"entry offset in the trailer", [](Image& img) { piece(img, kParcel, -1, 10, -10, 1, 0); },
         kParcel + 8180},
        {"walk with a zero-size piece",
         [](Image& img) {
             // A 4-byte header with length -4 makes a piece of total size 0. To check the entry at
             // offset 40 the reader walks the pieces from the parcel start, and it would stay on
             // this one forever if it did not give up.
             piece(img, kParcel, -6, -4, 0, 0, 0, 0, 0);
             piece(img, kParcel + 40, -1, 10, -10, 1, 0);
         },
         kParcel + 40},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Image img = twoParcels();
        r.build(img);
        Rig rig(img, path());
        EXPECT_EQ(rig.readFrom(r.start).size(), 0u);
        // These faults only end the stream. Unlike an oversized or undecodable block, they record
        // no error.
        EXPECT_EQ(zvxLastErrorCode(), 0);
    }
}

TEST_F(ZvxParcel, LoopingChainsEnd)
{
    {
        Image img = twoParcels();
        piece(img, kParcel, -1, 8150, -8150, 1, 0);
        piece(img, 2 * kParcel, -1, 8150, -8150, 2, 0);
        img.trailer110(2, 1, 0, kParcel);  // back to the first parcel
        Rig rig(img, path());
        const auto blocks = rig.readFrom(kParcel);
        // The check leaves open after how many repeats the reader notices the loop. It must return
        // both real blocks and stop by itself long before the limit of 100 in readFrom.
        EXPECT_GE(blocks.size(), 2u);
        EXPECT_LE(blocks.size(), 4u);
    }
    {
        Image img = twoParcels();
        // The block asks for 30000 bytes, but its parcel links back to itself and begins with a
        // first piece, not a continuation, so the block can never be completed.
        piece(img, kParcel, -3, 8160, -30000, 1, 0);
        img.trailer110(1, 1, 0, kParcel);  // a continuation chain into itself
        Rig rig(img, path());
        EXPECT_EQ(rig.readFrom(kParcel).size(), 0u);
    }
    {
        // A block that ends early and a trailer pointing into the same parcel's start.
        Image img = twoParcels();
        piece(img, kParcel, -1, 8150, -8150, 1, 0);
        img.trailer110(1, 1, 0, kParcel);
        Rig rig(img, path());
        EXPECT_LE(rig.readFrom(kParcel).size(), 4u);
    }
}

TEST_F(ZvxParcel, OldLayouts)
{
    for (int version : {32, 100}) {
        SCOPED_TRACE(version);
        // A block over three parcels, then a second one.
        Image img;
        img.version = version;
        Chain ch(img, 1);
        // The second, short block follows in the last parcel of the first one, so reading it shows
        // that the cursor stops at the right place inside a parcel.
        ch.block(pattern(20000, 1, false));
        ch.block(pattern(10, 2, false));
        {
            Rig rig(img, path());
            auto blocks = rig.readFrom(kParcel);
            ASSERT_EQ(blocks.size(), 2u);
            EXPECT_EQ(blocks[0], pattern(20000, 1, false));
        }
        // A continuation parcel with another block id ends the stream.
        put32(img.at(2 * kParcel), 99);
        {
            Rig rig(img, path());
            // The damage is in the first block, and nothing after it is returned either, although
            // the second block is intact.
            EXPECT_EQ(rig.readFrom(kParcel).size(), 0u);
        }
        // A sequence number lower than the one seen before ends the stream.
        Image seq;
        seq.version = version;
        Chain s(seq, 1);
        s.block(pattern(20000, 1, false));
        // Parcel 1 gets sequence number 5, while its successor keeps the lower number that Chain
        // gave it.
        seq.trailerOld(1, 5, 2 * kParcel);
        {
            Rig rig(seq, path());
            EXPECT_EQ(rig.readFrom(kParcel).size(), 0u);
        }
    }
    {
        Image img;
        img.version = 20;
        Chain ch(img, 1);
        ch.block(pattern(9000, 3, true));
        ch.block(pattern(100, 4, true), true);
        Rig rig(img, path());
        auto blocks = rig.readFrom(kParcel);
        ASSERT_EQ(blocks.size(), 2u);
        EXPECT_EQ(blocks[0], pattern(9000, 3, true));
        EXPECT_EQ(blocks[1], pattern(100, 4, true));
    }
    {
        Image img;
        img.version = 20;
        Chain ch(img, 1);
        // Only the size word is written. 300000 is above Rig's default limit of 262024, so the
        // reader refuses the block before it needs any data.
        put32(ch.here(), static_cast<uint32_t>(-300000));
        Rig rig(img, path());
        EXPECT_EQ(rig.readFrom(kParcel).size(), 0u);
        // The old layout has its own wording: no ZVX in the first line and no line break at the
        // end, unlike the message checked for version 172.
        EXPECT_EQ(std::string(zvxLastErrorText()),
                  "Illegal block size requested: 300000\nZVX file is corrupt and will no "
                  "longer be read: " +
                      path());
    }
}

TEST_F(ZvxParcel, TextsAcrossBlocksAndLengthForms)
{
    Image img;
    Chain ch(img, 1);
    Stream first;
    // A text of 254 bytes is the longest with a one-byte length; 255 announces a 32-bit length
    // instead. The second text states 300 bytes, of which 100 are in this block and 200 fill the
    // next one.
    first.u8(254).raw(Bytes(254, 'a')).u8(255).i32(300).raw(Bytes(100, 'b'));
    ch.block(first.b);
    ch.block(Bytes(200, 'c'));
    Stream last;
    last.u8(255).i32(1000000);  // announces more than the stream holds
    last.raw(Bytes(10, 'd'));
    ch.block(last.b);
    Rig rig(img, path());
    zvxiCursorSetPosition(rig.c, kParcel);
    // The first block has to be loaded by hand; after that the text reader fetches further blocks
    // when it needs them.
    ASSERT_NE(zvxiNextBlock(rig.c), nullptr);
    char* t1 = zvxiReadBlockText(rig.c, zvxAlloc);
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(std::string(t1), std::string(254, 'a'));
    char* t2 = zvxiReadBlockText(rig.c, zvxAlloc);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(std::string(t2), std::string(100, 'b') + std::string(200, 'c'));
    // The stream ends 10 bytes into a text of 1000000, and the result is null rather than a
    // shortened text.
    EXPECT_EQ(zvxiReadBlockText(rig.c, zvxAlloc), nullptr);
    zvxFree(t1);
    zvxFree(t2);
    uint8_t b = 0;
    // The failed read used up the remaining bytes, so not even a single byte can be read
    // afterwards.
    EXPECT_FALSE(zvxiBlockReadU8(rig.c, &b));
}

TEST_F(ZvxParcel, ParcelTextAcrossParcelBoundary)
{
    // The raw stream of the old layout: a long-form text whose bytes continue at the start
    // of the next parcel's data area.
    for (int64_t maximum : {64, 19}) {
        Image img;
        img.version = 100;
        img.add();
        img.add();
        img.trailerOld(1, 1, 2 * kParcel);
        img.trailerOld(2, 2, 0);
        // The length mark, the 4-byte length and five letters take offsets 8170 to 8179, the end
        // of the old layout's data area. The other 15 of the 20 bytes have to come from parcel 2.
        uint8_t* p = img.at(kParcel + 8170);
        p[0] = 255;
        put32(p + 1, 20);
        std::memcpy(p + 5, "abcde", 5);
        std::memcpy(img.at(2 * kParcel), "fghijklmnopqrst", 15);
        Rig rig(img, path());
        zvxiCursorSetPosition(rig.c, kParcel + 8170);
        ASSERT_NE(zvxiReadParcel(rig.c), nullptr);
        char* text = zvxiReadParcelText(rig.c, zvxAlloc, maximum);
        if (maximum == 64) {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, "abcdefghijklmnopqrst");
        } else {
            EXPECT_EQ(text, nullptr);  // longer than the maximum reads as absent
        }
        zvxFree(text);
    }
}

TEST_F(ZvxParcel, BlockCacheEvictsOldestFirst)
{
    Image img;
    Chain ch(img, 1);
    for (uint32_t i = 0; i < 6; ++i)
        ch.block(pattern(262024, i, false));
    // The default buffer size equals the size of these blocks, so each one just passes the size
    // check.
    Rig rig(img, path());
    ASSERT_EQ(zvxiFileSetBlockCache(rig.f, 1), 0);
    // readAll starts from the oldest checkpoint of the channel, so one has to exist at the first
    // parcel.
    ASSERT_EQ(zvxiChannelAddCheckpoint(rig.f, 1, 0, 0, 0, kParcel, 0), 0);
    ZvxChannel* data = zvxiFileChannel(rig.f, 1);
    auto readAll = [&] {
        std::vector<Bytes> out;
        for (unsigned char* b = zvxiCursorSetCheckpoint(rig.c, data->oldest); b; b = zvxiNextBlock(rig.c)) {
            out.emplace_back(rig.c->blockPos, rig.c->blockEnd);
            rig.c->blockPos = rig.c->blockEnd;
        }
        return out;
    };
    const auto first = readAll();
    ASSERT_EQ(first.size(), 6u);
    // This is a reference to the live cache, so the counters below change with every pass.
    const ZvxBlockCache& cache = rig.f->cache;
    EXPECT_EQ(cache.insertions, 6);
    EXPECT_EQ(cache.evictions, 1);
    EXPECT_EQ(cache.entries, 5);
    EXPECT_EQ(cache.largest, 262024);
    // A sequential pass longer than the cache finds each block just evicted.
    EXPECT_EQ(readAll(), first);
    // Five of the six blocks fit. The second pass asks first for block 1, which was evicted;
    // reading it in again evicts block 2, the next one wanted, and so on to the end.
    EXPECT_EQ(cache.hits, 0);
    EXPECT_EQ(cache.misses, 14);  // seven lookups a pass: six blocks and the end
    // With room for every block a second pass is served from the cache.
    ASSERT_EQ(zvxiFileSetBlockCache(rig.f, 2), 0);
    // This pass only fills the larger cache, so the hits are counted from after it.
    readAll();
    const int64_t hits = cache.hits;
    EXPECT_EQ(readAll(), first);
    // Six hits and not seven: the lookup at the end of the stream finds no block.
    EXPECT_EQ(cache.hits - hits, 6);
    // Files of other modes do not cache.
    rig.f->mode = 7;
    // In mode 7 the call reports success but leaves the existing cache in place, so the size 0 has
    // no effect.
    EXPECT_EQ(zvxiFileSetBlockCache(rig.f, 0), 0);
    EXPECT_NE(rig.f->cache.buckets, nullptr);
    rig.f->mode = 2;
    zvxiFileFreeBlockCache(rig.f);
    EXPECT_EQ(rig.f->cache.buckets, nullptr);
    // An empty cache has -1 as its smallest size, not 0.
    EXPECT_EQ(rig.f->cache.smallest, -1);
}

}  // namespace
