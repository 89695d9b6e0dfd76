// The piece walk over a parcel's data area.
#include "zvx/format/zvx_pieces.h"

#include "zvx/format/zvx_file_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Area {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(ZVX_PARCEL_DATA_SIZE, 0);
    size_t at = 0;
    // Appends a piece header with the given tag and length (and zero words), then skips the
    // piece's data.
    Area& piece(int16_t tag, int16_t length)
    {
        bytes[at] = static_cast<unsigned char>(static_cast<uint16_t>(tag) >> 8);
        bytes[at + 1] = static_cast<unsigned char>(tag);
        bytes[at + 2] = static_cast<unsigned char>(static_cast<uint16_t>(length) >> 8);
        bytes[at + 3] = static_cast<unsigned char>(length);
        int hdr = (tag == -1 || tag == -3 || tag == -7) ? 16 : (tag == -4 || tag == -5) ? 12 : 4;
        at += static_cast<size_t>(hdr + (length > 0 ? length : 0));
        return *this;
    }
};

TEST(ZvxPieces, SizeByTag)
{
    struct Row {
        int16_t tag;
        int16_t length;
        int size;
    };
    const Row rows[] = {{-1, 100, 116}, {-3, 0, 16}, {-7, 5, 21}, {-4, 10, 22},
                        {-5, 1, 13},    {-6, 0, 4},  {-2, 7, 11}, {-1, -20, -4}};
    for (const Row& r : rows) {
        Area a;
        a.piece(r.tag, r.length);
        EXPECT_EQ(zvxiPieceSize(a.bytes.data()), r.size) << r.tag << " " << r.length;
    }
}

TEST(ZvxPieces, WalkReachesOffsets)
{
    Area a;
    a.piece(-1, 100).piece(-3, 50).piece(-6, 0);
    EXPECT_TRUE(zvxiPiecesFit(a.bytes.data(), 0));
    EXPECT_TRUE(zvxiPiecesFit(a.bytes.data(), 116));
    EXPECT_TRUE(zvxiPiecesFit(a.bytes.data(), 182));
    EXPECT_TRUE(zvxiPiecesFit(a.bytes.data(), 186));
    EXPECT_FALSE(zvxiPiecesFit(a.bytes.data(), 117));
    EXPECT_FALSE(zvxiPiecesFit(a.bytes.data(), 16));
    EXPECT_EQ(zvxiParcelOffsetIsRecordStart(a.bytes.data(), 116), 1);
    EXPECT_EQ(zvxiParcelOffsetIsRecordStart(a.bytes.data(), 115), 0);

    Area pad;
    pad.piece(-6, 0);
    EXPECT_TRUE(zvxiPiecesFit(pad.bytes.data(), 4));
}

TEST(ZvxPieces, BadWalksStopFalse)
{
    Area zero;  // a piece of total size 0: -6 with length -4
    zero.piece(-6, -4);
    EXPECT_FALSE(zvxiPiecesFit(zero.bytes.data(), 8));
    Area back;  // negative total size would walk backwards
    back.piece(-1, -100);
    EXPECT_FALSE(zvxiPiecesFit(back.bytes.data(), 40));
    Area big;  // one piece running past the data area
    big.piece(-1, 8170);
    EXPECT_FALSE(zvxiPiecesFit(big.bytes.data(), 8175));
    Area fill;  // pieces that end exactly at 8,175 fit; the area end is no record start
    fill.piece(-1, 8159);
    EXPECT_TRUE(zvxiPiecesFit(fill.bytes.data(), 8175));
    EXPECT_FALSE(zvxiPiecesFit(fill.bytes.data(), 8176));
    EXPECT_FALSE(zvxiPiecesFit(fill.bytes.data(), -1));
    Area tiny;  // a walk of 4-byte pieces up to the area's end never reads past it
    for (int i = 0; i < ZVX_PARCEL_DATA_SIZE / 4; ++i)
        tiny.piece(-2, 0);
    EXPECT_FALSE(zvxiPiecesFit(tiny.bytes.data(), 8175));
    EXPECT_TRUE(zvxiPiecesFit(tiny.bytes.data(), 8172));
}

}  // namespace
