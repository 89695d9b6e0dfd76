// Blocks and parcels: pieces around every threshold, block and piece sequences, the
// in-place extension of partial blocks, compression kept only when shorter.
#include <gtest/gtest.h>

#include <cstring>

#include "zvx/writer/zvx_wfile.h"
#include "zvx_wfixture.h"

using namespace wtest;

namespace {

// One writer file with its data channel, as make leaves it. The tests write through rd, the
// receiver side, and look at its recv part. A pointer stays null when its step failed. The file is
// closed once, by closeAndRead or by the test itself, and the tests touch no channel after that.
struct Made {
    ZvxWrtFile* f = nullptr;
    ZvxWrtChannel* ch = nullptr;  // sender data channel
    ZvxWrtChannel* rd = nullptr;  // its receiver peer
};

struct Parcels : WriterTest {
    // The same flags go to the file and to its data channel. Stdout is captured around both calls
    // and dropped, so whatever they print stays out of the test log.
    Made make(const char* name, uint32_t flags = 0)
    {
        Made m;
        testing::internal::CaptureStdout();
        m.f = zvxiWrtFileNew(path(name).c_str(), 6, flags);
        if (m.f)
            m.ch = zvxiCreateDataChannel(m.f, flags);
        testing::internal::GetCapturedStdout();
        if (m.ch)
            m.rd = m.ch->peer;
        return m;
    }

    // Returns the file as it stood before the close, so a test finds only the blocks it wrote.
    // Anything wanted from m.rd has to be copied out before this call.
    Bytes closeAndRead(Made& m)
    {
        // Read before the close: its flush adds the data channel's time mark.
        Bytes file = readFile(m.f->path);
        EXPECT_EQ(zvxiWrtFileClose(m.f), 0);
        return file;
    }
};

TEST_F(Parcels, FirstBlockAroundEveryThreshold)
{
    // A 16-byte piece header in a data area of 8,176 bytes leaves room for 8,160. Up to 8,159
    // bytes stay one -1 piece; longer blocks split into -3 and -5, with -4 pieces between. When
    // the last piece would get under 16 bytes, the piece before it gives up 16: 8,161 would leave
    // 1, so it becomes 8,144 + 17, while 8,176 leaves 16 and stays 8,160 + 16. A -4 piece holds
    // 8,164, so a remainder of 5 turns 8,164 + 5 into 8,148 + 21.
    struct Row {
        int size;
        std::vector<int> tags;
        std::vector<int> lens;  // piece lengths
        // With 64 bytes or more left the parcel stays open behind a 0 tag. Below that it is given
        // up, and a -6 piece covers the rest: a block of 8,097 bytes ends at 8,113, and 8,113 + 4
        // + 59 = 8,176. With fewer than 4 bytes left not even the padding's own header fits, so
        // nothing is written.
        int after;              // first parcel: 0 end tag, -6 padding, 1 nothing
        int padLen;
        bool stays;  // the channel keeps the parcel for its next block
    } rows[] = {
        {8096, {-1}, {8096}, 0, 0, true},          // 64 bytes left
        {8097, {-1}, {8097}, -6, 59, false},       // 63 left
        {8156, {-1}, {8156}, -6, 0, false},        // 4 left
        {8157, {-1}, {8157}, 1, 0, false},         // 3 left
        {8159, {-1}, {8159}, 1, 0, false},         // 1 left
        {8160, {-3, -5}, {8144, 16}, 1, 0, true},  // exactly the free space
        {8161, {-3, -5}, {8144, 17}, 1, 0, true},  // 1 over
        {8175, {-3, -5}, {8144, 31}, 1, 0, true},  // 15 over
        {8176, {-3, -5}, {8160, 16}, 1, 0, true},  // 16 over
        {8160 + 8164 + 5, {-3, -4, -5}, {8160, 8148, 21}, 1, 0, true},
        {8160 + 8164 + 16, {-3, -4, -5}, {8160, 8164, 16}, 1, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.size);
        Made m = make("t.zvx");
        ASSERT_NE(m.rd, nullptr);
        int64_t first = m.rd->recv->chainHead->pos;
        Bytes in = noise(static_cast<size_t>(r.size), static_cast<uint32_t>(r.size));
        writeBufferToParcels(m.rd, in.data(), r.size, 1, 0);
        // The current parcel and partialLen are taken before closeAndRead, because the close
        // flushes the channel. A position other than first means the writer has already moved on
        // to a new parcel.
        ZvxParcelNode* cur = m.rd->recv->current;
        bool sameParcel = cur->pos == first;
        int32_t partialLen = m.rd->recv->partialLen;
        Bytes file = closeAndRead(m);
        const unsigned char* p = file.data() + first;
        auto blocks = readBlocks(file, first, 1);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].tags, r.tags);
        EXPECT_EQ(blocks[0].bytes, in);
        // A negative size is the length of a block stored uncompressed. A complete block has psq
        // 0, while partial blocks count from 1.
        EXPECT_EQ(blocks[0].size, -r.size);
        EXPECT_EQ(blocks[0].bsq, 1);
        EXPECT_EQ(blocks[0].psq, 0);
        // Piece lengths, parcel by parcel.
        int64_t parcel = first;
        // Each piece sits in its own parcel here, so the trailer's next position leads from piece
        // to piece. The length is at offset 2 of the piece; the owner and the highest sequence
        // follow the data area, at 8,176 and 8,180.
        for (size_t i = 0; i < r.lens.size(); ++i) {
            const unsigned char* q = file.data() + parcel;
            EXPECT_EQ(be16(q + 2), r.lens[i]) << "piece " << i;
            EXPECT_EQ(be32(q + 8176), 5) << "owner of piece " << i;
            parcel = trailerNext(file, parcel);
        }
        if (r.tags.size() == 1) {
            int end = 16 + r.size;
            if (r.after == 0) {
                EXPECT_EQ(be16(p + end), 0);
            } else if (r.after == -6) {
                EXPECT_EQ(be16(p + end), -6);
                EXPECT_EQ(be16(p + end + 2), r.padLen);
                EXPECT_EQ(end + 4 + r.padLen, 8176);  // the padding fills the data area
            }
            EXPECT_EQ(sameParcel, r.stays);
            // partialLen is the offset at which the next block goes: 16 + 8,096 = 8,112 for the
            // first row, and 0 once the parcel is given up.
            if (r.stays)
                EXPECT_EQ(partialLen, end);
            else
                EXPECT_EQ(partialLen, 0);
        }
        EXPECT_EQ(be32(file.data() + first + 8180), 1);  // highest sequence
    }
}

// The first two blocks take 16 + 100 and 16 + 200 bytes, so the third starts at offset 332. Its
// header leaves 7,828 bytes of the data area, and the other 72 of its 7,900 go into a -5 piece in
// the next parcel.
TEST_F(Parcels, BlocksShareAParcelWhileSixtyFourBytesRemain)
{
    Made m = make("share.zvx");
    int64_t first = m.rd->recv->chainHead->pos;
    Bytes a = noise(100, 1), b = noise(200, 2), c = noise(7900, 3);
    writeBufferToParcels(m.rd, a.data(), 100, 1, 0);
    writeBufferToParcels(m.rd, b.data(), 200, 1, 0);
    writeBufferToParcels(m.rd, c.data(), 7900, 1, 0);  // continues into the next parcel
    Bytes file = closeAndRead(m);
    auto blocks = readBlocks(file, first);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].bytes, a);
    EXPECT_EQ(blocks[1].bytes, b);
    EXPECT_EQ(blocks[2].bytes, c);
    EXPECT_EQ(blocks[2].bsq, 3);
    EXPECT_EQ((std::vector<int>{-3, -5}), blocks[2].tags);
    EXPECT_EQ(be32(file.data() + first + 8180), 3);  // highest sequence in the parcel
}

// The fourth argument picks the kind of write: 1 completes a block, 2 writes a partial one and 3
// extends the partial one before it. Partial writes raise psq and keep bsq; the complete block
// takes over that bsq with psq 0, and the next write after it starts bsq 2.
TEST_F(Parcels, SequencesOfPartialAndFullBlocks)
{
    Made m = make("seq.zvx");
    int64_t first = m.rd->recv->chainHead->pos;
    ZvxRecvPart* rp = m.rd->recv;
    Bytes buf = noise(3000, 9);
    writeBufferToParcels(m.rd, buf.data(), 1000, 2, 0);
    EXPECT_EQ(rp->bsq, 1);
    EXPECT_EQ(rp->psq, 1);
    writeBufferToParcels(m.rd, buf.data(), 2000, 2, 0);
    EXPECT_EQ(rp->bsq, 1);
    EXPECT_EQ(rp->psq, 2);
    EXPECT_EQ(rp->partialLen, 0);  // partial blocks leave the parcel as it was
    writeBufferToParcels(m.rd, buf.data(), 3000, 1, 0);
    EXPECT_EQ(rp->bsq, 1);
    EXPECT_EQ(rp->psq, 0);
    writeBufferToParcels(m.rd, buf.data(), 500, 2, 0);
    EXPECT_EQ(rp->bsq, 2);
    EXPECT_EQ(rp->psq, 1);
    Bytes file = closeAndRead(m);
    auto blocks = readBlocks(file, first);
    // Four writes leave two blocks. The partial ones of 1,000 and 2,000 bytes were written at the
    // same place and then replaced by the complete block of 3,000, since partialLen had stayed 0.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].bsq, 1);
    EXPECT_EQ(blocks[0].psq, 0);
    EXPECT_EQ(blocks[0].bytes, buf);
    EXPECT_EQ(blocks[1].bsq, 2);
    EXPECT_EQ(blocks[1].psq, 1);
    EXPECT_EQ(blocks[1].bytes, Bytes(buf.begin(), buf.begin() + 500));
}

TEST_F(Parcels, ExtendableStartPieceCarriesUnknownSize)
{
    Made m = make("ext.zvx");
    int64_t first = m.rd->recv->chainHead->pos;
    Bytes buf = noise(20000, 4);
    writeBufferToParcels(m.rd, buf.data(), 10000, 2, 0);  // extendable, over two parcels
    Bytes file = readFile(m.f->path);
    const unsigned char* p = file.data() + first;
    EXPECT_EQ(be16(p), -3);
    // The start piece stores -1 because the block may still grow. readBlocks reports -10,000 all
    // the same, so the length has to come from something other than this field.
    EXPECT_EQ(be32(p + 4), -1);
    auto blocks = readBlocks(file, first);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ((std::vector<int>{-3, -7}), blocks[0].tags);
    EXPECT_EQ(blocks[0].size, -10000);
    EXPECT_EQ(blocks[0].bytes, Bytes(buf.begin(), buf.begin() + 10000));
    zvxiWrtFileClose(m.f);
}

TEST_F(Parcels, ExtensionOfASavedStartPiece)
{
    // After a start piece of 8,160 bytes the last row has 8,181 left, more than the 8,160 that fit
    // into a -7 piece, so a -4 piece comes between.
    struct Row {
        int first, grown;
        std::vector<int> tags;
    } rows[] = {
        {100, 5000, {-1}},      // stays a -1 piece
        {100, 8159, {-1}},      // fills the parcel but one byte
        {100, 9000, {-3, -7}},  // becomes -3 with size -1 and continues
        {100, 8160 + 8161 + 20, {-3, -4, -7}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.grown);
        Made m = make("x.zvx");
        int64_t first = m.rd->recv->chainHead->pos;
        Bytes buf = noise(static_cast<size_t>(r.grown), 7);
        writeBufferToParcels(m.rd, buf.data(), r.first, 2, 0);
        EXPECT_EQ(m.rd->recv->extTag, -1);
        // An extension passes the whole block from its start with the new total length, not just
        // the added bytes. It relies on the partial write before it, which left the tag of its
        // last piece in extTag.
        writeBufferToParcels(m.rd, buf.data(), r.grown, 3, 0);
        EXPECT_EQ(m.rd->recv->psq, 1);  // the extension keeps the sequences
        Bytes file = readFile(m.f->path);
        auto blocks = readBlocks(file, first, 1);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].tags, r.tags);
        EXPECT_EQ(blocks[0].size, -r.grown);
        EXPECT_EQ(blocks[0].bytes, buf);
        EXPECT_EQ(blocks[0].psq, 1);
        zvxiWrtFileClose(m.f);
    }
}

TEST_F(Parcels, ExtensionOfASavedVarEndPiece)
{
    // A -7 piece has a 16-byte header like a start piece, so it holds 8,160 bytes, 4 fewer than a
    // -4 piece. In the last row 16,164 bytes follow the start piece: 8,164 in the -4 piece and
    // 8,000 in the new -7.
    struct Row {
        int first, grown;
        std::vector<int> tags;
    } rows[] = {
        {9000, 12000, {-3, -7}},            // the -7 piece stays and grows
        {9000, 8160 + 8160, {-3, -7}},      // fills its parcel exactly
        {9000, 8160 + 8161, {-3, -4, -7}},  // one byte more: -4 and a new -7
        {9000, 8160 + 8164 + 8000, {-3, -4, -7}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.grown);
        Made m = make("y.zvx");
        int64_t first = m.rd->recv->chainHead->pos;
        Bytes buf = noise(static_cast<size_t>(r.grown), 11);
        writeBufferToParcels(m.rd, buf.data(), r.first, 2, 0);
        EXPECT_EQ(m.rd->recv->extTag, -7);
        writeBufferToParcels(m.rd, buf.data(), r.grown, 3, 0);
        Bytes file = readFile(m.f->path);
        auto blocks = readBlocks(file, first, 1);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].tags, r.tags);
        EXPECT_EQ(blocks[0].size, -r.grown);
        EXPECT_EQ(blocks[0].bytes, buf);
        // A second extension continues from the saved last piece.
        Bytes more = noise(static_cast<size_t>(r.grown + 300), 11);
        // The copy makes the longer buffer begin with the bytes already written, whatever noise
        // returns for another length. In the second row this extension starts from a -7 piece with
        // no room left.
        std::memcpy(more.data(), buf.data(), buf.size());
        writeBufferToParcels(m.rd, more.data(), r.grown + 300, 3, 0);
        file = readFile(m.f->path);
        blocks = readBlocks(file, first, 1);
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].bytes, more);
        zvxiWrtFileClose(m.f);
    }
}

TEST_F(Parcels, CompressedOnlyWhenShorter)
{
    Made m = make("c.zvx", 0x1000);
    int64_t first = m.rd->recv->chainHead->pos;
    Bytes rough = noise(5000, 5);
    Bytes smooth(5000, 'a');
    // Noise does not get shorter, so it is stored as it is with size -5,000. The run of one letter
    // shrinks below 100 bytes, and its positive size is the compressed length; both must read back
    // unchanged.
    writeBufferCompress(m.rd, rough.data(), 5000, 1);
    writeBufferCompress(m.rd, smooth.data(), 5000, 1);
    Bytes file = closeAndRead(m);
    auto blocks = readBlocks(file, first);
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].size, -5000);
    EXPECT_GT(blocks[1].size, 0);
    EXPECT_LT(blocks[1].size, 100);
    EXPECT_EQ(blocks[0].bytes, rough);
    EXPECT_EQ(blocks[1].bytes, smooth);
}

}  // namespace
