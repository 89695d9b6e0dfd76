// The trace dump of parcel pieces, over hand-built parcel data areas.
#include "zvx/format/zvx_piece_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

void put16(Bytes& b, int v)
{
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
    b.push_back(static_cast<unsigned char>(v & 0xff));
}

void put32(Bytes& b, int32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<unsigned char>((static_cast<uint32_t>(v) >> s) & 0xff));
}

// A piece with header words and `len` data bytes.
void piece(Bytes& b, int tag, int len, std::vector<int32_t> words)
{
    put16(b, tag);
    put16(b, len);
    for (int32_t w : words)
        put32(b, w);
    b.insert(b.end(), static_cast<size_t>(len), 0xAB);
}

std::string dump(const Bytes& b, int count, int indent = 12, int width = 80)
{
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    zvxiDumpPieces(f, b.data(), count, indent, width);
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

TEST(PieceDump, DumpTexts)
{
    Bytes b;
    piece(b, -1, 20, {-20, 3, 0});
    piece(b, -3, 30, {-1, 4, 2});
    piece(b, -4, 8, {4, 3});
    piece(b, -5, 9, {4, 4});
    piece(b, -7, 10, {5, 6, 777});
    piece(b, -6, 12, {});
    EXPECT_EQ(dump(b, static_cast<int>(b.size()), 0, 1000),
              "{BUF -20 3:0 (20)} {STRT -1 4:2 (30)} {CONT 4:3 (8)} {END 4:4 (9)} "
              "{VAREND 777 5:6 (10)} PAD (12)\n");
}

TEST(PieceDump, DumpWrapsAndIndents)
{
    Bytes b;
    for (int i = 0; i < 4; ++i)
        piece(b, -1, 0, {1000 + i, i, 0});
    // Each text is 19 characters; width 50 takes two per line after the indent of 5.
    EXPECT_EQ(dump(b, static_cast<int>(b.size()), 5, 50),
              "{BUF 1000 0:0 (0)} {BUF 1001 1:0 (0)} \n"
              "     {BUF 1002 2:0 (0)} {BUF 1003 3:0 (0)} \n");
}

TEST(PieceDump, DumpEmptyAreaUnknownTagAndEnd)
{
    Bytes area(ZVX_PARCEL_DATA_SIZE, 0);
    EXPECT_EQ(dump(area, ZVX_PARCEL_DATA_SIZE), "EMPTY BUFFER STREAM\n");
    EXPECT_EQ(dump(area, 100), "\n");

    Bytes bad;
    put16(bad, -2);
    put16(bad, 0);
    piece(bad, -6, 0, {});
    EXPECT_EQ(dump(bad, static_cast<int>(bad.size()), 0, 80), "unknown opcode -2 at offset 4\nPAD (0)\n");

    Bytes stop;
    piece(stop, -1, 4, {4, 1, 0});
    put16(stop, 0);
    piece(stop, -1, 4, {4, 2, 0});  // after the end tag: not shown
    EXPECT_EQ(dump(stop, static_cast<int>(stop.size()), 0, 80), "{BUF 4 1:0 (4)} \n");
}

TEST(PieceDump, DumpNeverReadsPastTheBytesGiven)
{
    // A -1 header announcing more bytes than given: the dump shows it and stops.
    Bytes b;
    piece(b, -1, 500, {500, 1, 0});
    std::string s = dump(b, 10, 0, 80);
    EXPECT_NE(s.find("BUF"), std::string::npos);
}

}  // namespace
