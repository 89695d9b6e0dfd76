// The record encoders: exact bytes of the value, four-state, net and tag records, the
// payloads and their splitting, checked byte by byte and through an independent decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zvx/format/zvx_dyn.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx_test_channel.h"

namespace {

using ztest::Bytes;
using ztest::hex;
using ztest::TestChannel;

// These tests call the record encoders on a TestChannel and compare the bytes left in its buffer,
// either as exact hex through pending() or as decoded text through records(). The encoders share
// state in the channel: prevArchive turns archive numbers into differences, lastEncTime does the
// same for times, and flags holds the dirty and pending-time marks. The order of calls on one
// channel therefore changes the bytes, so scenarios start from a fresh channel and set this state
// by hand. Later tests pass small buffer sizes to make payloads split, get cut, or run across
// blocks.
TEST(ZvxEncode, ValueRecordBytes)
{
    // Numbers and values are expected most significant byte first, so 1.5 appears as 3F F8
    // followed by six zero bytes.
    const uint32_t a = 0x11223344, b = 0x00000F0F;
    const double real = 1.5;
    const uint64_t dword = 0x0102030405060708ull;
    const unsigned char byte = 0x41;
    struct Case {
        const char* name;
        // A prev of 0 makes the record a first one that carries the number itself; otherwise it
        // carries an minus prev. The field is signed and takes 1, 2 or 4 bytes, which is why 200
        // needs 00 C8.
        int32_t prev;
        int32_t an;
        int format;
        const void* v;
        int full;
        // In the rows of formats 0 to 3 the leading byte is a sum: 31 for a later record, 12 for
        // full, 4 or 8 for a 2- or 4-byte number, plus the format. First, full, 2-byte, format 2
        // gives 12 + 4 + 2 = 0x12. Format 4 starts at 57 and adds 3 for full, 6 for later and 1 or
        // 2 for width: 57 + 3 + 6 + 2 = 0x44.
        const char* want;
    } cases[] = {
        {"first change f1", 0, 5, 1, &byte, 0, "01 05 41"},
        {"first full f1", 0, 5, 1, &byte, 12, "0D 05 41"},
        {"next full f1", 5, 6, 1, &byte, 12, "2C 01 41"},
        {"full flag other than 12 is a change", 5, 6, 1, &byte, 1, "20 01 41"},
        {"difference 200 takes 2 bytes", 100, 300, 1, &byte, 0, "24 00 C8 41"},
        {"difference -1", 100, 99, 1, &byte, 0, "20 FF 41"},
        {"difference -32769 takes 4 bytes", 40000, 7231, 0, nullptr, 0, "27 FF FF 7F FF"},
        {"first record states the number itself", 0, 200, 2, &a, 12, "12 00 C8 11 22 33 44"},
        {"f0 no value", 3, 4, 0, nullptr, 0, "1F 01"},
        {"f3 double as its bit pattern", 0, 1, 3, &real, 12, "0F 01 3F F8 00 00 00 00 00 00"},
        {"f3 dword", 1, 2, 3, &dword, 0, "22 01 01 02 03 04 05 06 07 08"},
        {"f4 first full", 0, 7, 4, &a, 12, "3C 07 11 22 33 44 00 00 0F 0F"},
        {"f4 first change", 0, 7, 4, &a, 0, "39 07 11 22 33 44 00 00 0F 0F"},
        {"f4 change, 2-byte field", 7, 1000, 4, &a, 0, "40 03 E1 11 22 33 44 00 00 0F 0F"},
        {"f4 full, 4-byte field", 1, 100000, 4, &a, 12, "44 00 01 86 9F 11 22 33 44 00 00 0F 0F"},
        {"net f8 first", 0, 10, 8, nullptr, 12, "5F 0A"},
        {"net f7 next", 10, 11, 7, nullptr, 0, "5C 01"},
        {"net f10 next 2 bytes", 10, 1000, 10, nullptr, 0, "6F 03 DE"},
        {"illegal format writes nothing", 0, 9, 5, &a, 0, ""},
    };
    for (const Case& c : cases) {
        TestChannel t;
        t.ch.prevArchive = c.prev;
        // Only format 4 takes the second word, so the other rows pass null for it.
        log_item_value(&t.ch, c.an, c.format, c.v, c.format == 4 ? &b : nullptr, c.full);
        EXPECT_EQ(t.pending(), hex(c.want)) << c.name;
        // This holds for the illegal format too: no byte is written, yet prevArchive moves from 0
        // to 9.
        EXPECT_EQ(t.ch.prevArchive, c.an) << c.name;
    }
}

TEST(ZvxEncode, NotLoggedAndNoOpLevelsWriteNothing)
{
    TestChannel t;
    // A nonzero start value makes an unwanted update of prevArchive visible after the five calls.
    t.ch.prevArchive = 100;
    unsigned char v = 1;
    log_item_value(&t.ch, ZVX_AN_NONE, 1, &v, nullptr, 12);
    zvxiWriteTag(&t.ch, ZVX_AN_NONE, 1);
    zvxiLogNetValue(&t.ch, ZVX_AN_NONE, 0xd8, 12);
    zvxiLogByteRange(&t.ch, ZVX_AN_NONE, 1, 0, 1, &v, 12, 1);
    zvxiLogNoValueMark(&t.ch, ZVX_AN_NONE);
    EXPECT_TRUE(t.pending().empty());
    EXPECT_EQ(t.ch.prevArchive, 100);
    // One channel serves both levels, because neither leaves anything in the buffer for the next
    // pass to trip over.
    for (int level : {1, 2}) {
        t.file.noOpLevel = level;
        log_item_value(&t.ch, 3, 1, &v, nullptr, 12);
        zvxiLogTagKind(&t.ch, 3, 6, 1);
        zvxiLogBytes(&t.ch, 3, 31, 1, &v, 1);
        zvxiPutRecordPrefix(&t.ch, 7);
        zvxiPutIndexEntry(&t.ch, 5, 5);
        EXPECT_TRUE(t.pending().empty()) << level;
    }
    // The same value call writes again at level 3, so suppression belongs to levels 1 and 2 and
    // not to every nonzero level.
    t.file.noOpLevel = 3;
    log_item_value(&t.ch, 3, 1, &v, nullptr, 12);
    EXPECT_FALSE(t.pending().empty());
}

TEST(ZvxEncode, NetValuesByEncodeEnable)
{
    struct Case {
        int enable;
        unsigned char value;
        int full;
        // The values D8, D9, DB and 02 have records of their own, formats 7 to 10, coded 89 + 6 *
        // (format - 7): D9 is format 8, hence 95 = 0x5F. That code has no variant for full, so a
        // start of logging is announced by the prefix 58 07 instead.
        const char* want;
    } cases[] =
        {
            {0xffff, 0xd9, 12, "58 07 5F 0A"},
            {0xffff, 0xd8, 12, "58 07 59 0A"},
            {0xffff, 0xdb, 0, "65 0A"},
            {0xffff, 0x02, 0, "6B 0A"},
            {0xffff, 0x36, 12, "58 07 0D 0A 36"},  // a weak value keeps its byte
            {0xffff, 0x36, 0, "01 0A 36"},
            {0xfffe, 0xd9, 12, "0D 0A D9"},  // bit 0 clear: plain bytes, no prefix
            {0xfffe, 0x02, 0, "01 0A 02"},
        };
    for (const Case& c : cases) {
        TestChannel t;
        t.file.encodeEnable = c.enable;
        zvxiLogNetValue(&t.ch, 10, c.value, c.full);
        EXPECT_EQ(t.pending(), hex(c.want)) << std::hex << int(c.value) << " " << c.enable;
    }
    // Read back: the prefix makes the next net record a start of logging.
    TestChannel t;
    zvxiLogNetValue(&t.ch, 10, 0xd9, 12);
    // The same archive number again gives a difference of 0, and without a prefix the decoder
    // reports a change (E), not a start (S).
    zvxiLogNetValue(&t.ch, 10, 0x02, 0);
    EXPECT_EQ(t.records(), (std::vector<std::string>{"prefix 7", "S 10 net d9", "E 10 net 02"}));
}

TEST(ZvxEncode, MarkersPrefixAndIndexEntries)
{
    TestChannel t;
    t.ch.prevArchive = 9;
    // The number is written whole in four bytes, 70000 = 0x00011170, not as its distance from 9.
    zvxiLogNoValueMark(&t.ch, 70000);
    EXPECT_EQ(t.pending(), hex("18 00 01 11 70"));
    EXPECT_EQ(t.ch.prevArchive, 9) << "record 24 leaves the previous number";
    EXPECT_TRUE(t.ch.flags & ZVXC_DIRTY);

    TestChannel u;
    // With 40 as the last time a difference could have been written; the entries below still carry
    // the full eight-byte time, so they can be read without what precedes them.
    u.ch.lastEncTime = 40;
    zvxiPutIndexEntry(&u.ch, 300, 3);
    // The delta picks its own width: 3 fits the one-byte form 1D, while 300 goes out in the
    // four-byte form 1E as 00 00 01 2C.
    zvxiPutIndexEntry(&u.ch, 301, 300);
    zvxiPutRecordPrefix(&u.ch, 9);
    EXPECT_EQ(u.pending(), hex("1C 00 00 00 00 00 00 01 2C 1D 03 "
                               "1C 00 00 00 00 00 00 01 2D 1E 00 00 01 2C 58 09"));
    EXPECT_EQ(u.ch.lastEncTime, 40) << "index entries leave the stream's time";
}

TEST(ZvxEncode, PendingTimeComesBeforeTheNextRecordOnly)
{
    TestChannel t;
    t.ch.flags |= ZVXC_TIME_PENDING;  // as a new data channel starts
    unsigned char v = 1;
    zvxiWritePendingTime(&t.ch);
    log_item_value(&t.ch, 1, 1, &v, nullptr, 12);
    EXPECT_EQ(t.pending(), hex("1C 00 00 00 00 00 00 00 00 0D 01 01"));

    // Time steps without records write nothing; the next record gets the latest time.
    TestChannel u;
    // Starting from 0 makes the later time record a difference: 356 - 0 = 0x0164, written in two
    // bytes after 0x56. The delta of 3 follows as 1D 03.
    u.ch.lastEncTime = 0;
    for (int64_t tm : {10, 20, 100}) {
        zvxiChannelSetTime(&u.ch, tm, 0);
    }
    zvxiChannelSetTime(&u.ch, 356, 3);
    EXPECT_TRUE(u.pending().empty());
    zvxiWritePendingTime(&u.ch);
    zvxiWritePendingTime(&u.ch);  // a second call finds nothing pending
    log_item_value(&u.ch, 1, 1, &v, nullptr, 0);
    EXPECT_EQ(u.pending(), hex("56 01 64 1D 03 01 01 01"));

    // Other channel kinds take no pending time.
    TestChannel w;
    // The pending flag is set here as well, so the channel kind alone is what keeps the buffer
    // empty.
    w.ch.kind = 3;
    w.ch.flags |= ZVXC_TIME_PENDING;
    zvxiWritePendingTime(&w.ch);
    EXPECT_TRUE(w.pending().empty());
}

TEST(ZvxEncode, TagPayloadBytes)
{
    Bytes ten(10);
    for (size_t i = 0; i < ten.size(); ++i)
        ten[i] = static_cast<unsigned char>('a' + i);
    TestChannel t;
    // The length byte counts the whole payload: 1 for the kind, 4 for the offset, 1 for the data
    // length and 10 data bytes make 16 = 0x10.
    zvxiLogByteRange(&t.ch, 3, 1, 0, 10, ten.data(), 0, 1);
    Bytes want = hex("46 03 10 01 00 00 00 00 0A");
    want.insert(want.end(), ten.begin(), ten.end());
    EXPECT_EQ(t.pending(), want);

    Bytes big(250, 0x5A);
    TestChannel u;
    u.ch.prevArchive = 3;
    // Here the payload is 1 + 4 + 1 + 250 = 256 bytes, so the length becomes FF followed by four
    // bytes. A full argument of 1 selects the full form for tags (0x4F), whereas value records
    // accept only 12.
    zvxiLogByteRange(&u.ch, 4, 1, 0, 250, big.data(), 1, 1);
    want = hex("4F 01 FF 00 00 01 00 01 00 00 00 00 FA");
    want.insert(want.end(), big.begin(), big.end());
    EXPECT_EQ(u.pending(), want);

    // 254 bytes of payload keep the one-byte length; the string's own field grows at 255.
    TestChannel v;
    Bytes b249(249, 1), b255(255, 2);
    zvxiLogBytes(&v.ch, 1, 31, 249, b249.data(), 0);
    // The payload is the kind, a one-byte length and 249 bytes, 251 in all.
    EXPECT_EQ(v.pending()[2], 251);
    TestChannel w;
    zvxiLogBytes(&w.ch, 1, 31, 255, b255.data(), 0);
    Bytes wp = w.pending();
    ASSERT_GE(wp.size(), 14u);
    EXPECT_EQ(Bytes(wp.begin(), wp.begin() + 14), hex("46 01 FF 00 00 01 05 1F FF 00 00 00 FF 02"));

    // Tag kinds, the missing data pointer, and records read back.
    TestChannel x;
    zvxiLogTagKind(&x.ch, 8, 6, 1);
    zvxiLogTagKind(&x.ch, 8, 200, 0);
    // With a null pointer the data length is written as 0 and not as the 4 passed in, leaving a
    // payload of 1 + 4 + 1 = 6 bytes.
    zvxiLogByteRange(&x.ch, 9, 3, 16, 4, nullptr, 1, 1);
    EXPECT_EQ(x.pending(), hex("49 08 01 06 4C 00 01 C8 4F 01 06 03 00 00 00 10 00"));
    EXPECT_EQ(x.records(), (std::vector<std::string>{"S 8 tag k6", "E 8 tag k200", "S 9 tag k3 off=16 "}));
}

// Splitting: every piece is a complete record whose offsets continue the previous
// piece; pieces end on element boundaries unless an element is larger than a piece.
TEST(ZvxEncode, LongPayloadsAreSplitIntoCompleteRecords)
{
    struct Case {
        int buffer;
        int32_t length;
        int32_t elem;
        bool bytesPayload;
    } cases[] = {
        {200, 1000, 4, false}, {200, 1000, 3, false},
        {300, 5000, 0, false}, {200, 1000, 400, false},  // an element larger than any piece is cut
        {200, 1000, 0, true},  {100, 2000, 0, true},
    };
    for (const Case& c : cases) {
        Bytes data(static_cast<size_t>(c.length));
        // Since 7 is odd, the pattern repeats only after 256 bytes, so a lost, doubled or swapped
        // piece changes the glued text.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<unsigned char>(i * 7 + 1);
        TestChannel t(c.buffer);
        // Something in the buffer first, so the first piece does not start a block.
        unsigned char v = 1;
        log_item_value(&t.ch, 2, 1, &v, nullptr, 0);
        if (c.bytesPayload)
            zvxiLogBytes(&t.ch, 3, 33, c.length, data.data(), 0);
        else
            zvxiLogByteRange(&t.ch, 3, 3, 100, c.length, data.data(), 12, c.elem);
        std::string glued;
        int32_t nextOff = 100;
        int pieces = 0;
        for (const std::string& r : t.records()) {
            ASSERT_EQ(r.find("error"), std::string::npos) << r;
            if (r.find(" tag ") == std::string::npos)
                continue;
            ++pieces;
            std::string hexPart;
            if (c.bytesPayload) {
                ASSERT_EQ(r.substr(0, 12), "E 3 tag k33 ") << r;
                hexPart = r.substr(12);
            } else {
                std::string head = "S 3 tag k3 off=" + std::to_string(nextOff) + " ";
                ASSERT_EQ(r.substr(0, head.size()), head) << r;
                hexPart = r.substr(head.size());
                int32_t n = static_cast<int32_t>(hexPart.size() / 2);
                // The last piece is exempt because the length need not be a multiple of the
                // element: 1000 bytes in elements of 3 leave one byte over. Elements of half the
                // buffer or more are exempt too, since they may be cut.
                if (c.elem > 0 && c.elem < c.buffer / 2 && nextOff - 100 + n < c.length) {
                    EXPECT_EQ(n % c.elem, 0) << "piece ends inside an element";
                }
                nextOff += n;
            }
            glued += hexPart;
        }
        EXPECT_GT(pieces, 1);
        EXPECT_EQ(glued, zvxdec::Decoder::hexBytes(data.data(), data.size())) << c.buffer << " " << c.length;
    }
}

TEST(ZvxEncode, ElementSets)
{
    const int32_t idx[2] = {2, 70000};
    // Indices are written most significant byte first, but elements are copied as they lie in
    // memory, so the bytes expected below belong to a little-endian host. The length 0x17 is 1 + 1
    // + 8 + 1 + 12.
    const int32_t elems[3] = {1, -1, 0x01020304};
    TestChannel t;
    zvxiLogElementSet(&t.ch, 4, 2, idx, 3, elems, 4, 1);
    Bytes want =
        hex("49 04 17 04 02 00 00 00 02 00 01 11 70 0C "
            "01 00 00 00 FF FF FF FF 04 03 02 01");
    EXPECT_EQ(t.pending(), want);
    EXPECT_EQ(t.records(), (std::vector<std::string>{"S 4 tag k4 idx=2,70000 01000000ffffffff04030201"}));

    // Larger than a fresh buffer: cut to the room left, reported, nothing past the end.
    TestChannel u(256);
    // 250 elements of 4 bytes need 1000 bytes, which a 256-byte buffer cannot hold even when
    // empty.
    Bytes big(1000, 0x33);
    testing::internal::CaptureStderr();
    zvxiLogElementSet(&u.ch, 4, 1, idx, 250, big.data(), 4, 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("1000 bytes"), std::string::npos) << err;
    EXPECT_NE(err.find("archive number 4"), std::string::npos) << err;
    auto recs = u.records();
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs.back().find("error"), std::string::npos) << recs.back();
    EXPECT_EQ(recs.back().substr(0, 19), "E 4 tag k4 idx=2 33");
}

TEST(ZvxEncode, MultiDimensionalArrays)
{
    ZvxDynMda* m = zvxDynMdaCreate(2, nullptr, 2, nullptr);
    ASSERT_NE(m, nullptr);
    const int16_t v1[2] = {0x0102, 0x0304};
    const int16_t v2[1] = {0x0506};
    int32_t i1[2] = {0, 1}, i2[2] = {1, 0};
    // The two-dimensional array is logged as a k6 tag, a k5 tag with the number of element runs,
    // then one k4 tag per run with its indices. The one-dimensional array below needs just a
    // single k3 payload.
    zvxDynMdaWriteAt(m, 2, i1, 0, v1, 2);
    zvxDynMdaWriteAt(m, 2, i2, 0, v2, 1);
    TestChannel t;
    zvxiLogDynMda(&t.ch, 6, m, 1);
    EXPECT_EQ(t.records(),
              (std::vector<std::string>{"S 6 tag k6", "S 6 tag k5 n=2", "S 6 tag k4 idx=0,1 02010403",
                                        "S 6 tag k4 idx=1,0 0605"}));
    zvxDynMdaDestroy(m);

    ZvxDynMda* flat = zvxDynMdaCreate(0, nullptr, 1, nullptr);
    zvxDynArrWrite(&flat->top, 0, "xyz", 3);
    TestChannel u;
    zvxiLogDynMda(&u.ch, 6, flat, 0);
    EXPECT_EQ(u.records(), (std::vector<std::string>{"E 6 tag k3 off=0 78797a"}));
    zvxDynMdaDestroy(flat);

    // A plain dynamic array: one kind-3 payload.
    TestChannel w;
    zvxiLogDynArray(&w.ch, 2, 0, 3, "abc", 0, nullptr);
    EXPECT_EQ(w.records(), (std::vector<std::string>{"E 2 tag k3 off=0 616263"}));
}

// Many records across block boundaries: every block starts with absolute numbers, and
// the decoder reads back every value in order.
TEST(ZvxEncode, BlocksRestartTheArchiveDifference)
{
    TestChannel t(128);
    std::vector<std::string> want;
    for (int32_t i = 0; i < 200; ++i) {
        // The numbers climb by 37 and wrap at 5000, so i = 136 goes from 4996 to 33 and exercises
        // a negative difference of -4963.
        int32_t an = (i * 37) % 5000 + 1;
        uint32_t w = static_cast<uint32_t>(i) * 0x01010101u;
        log_item_value(&t.ch, an, 2, &w, nullptr, i % 3 == 0 ? 12 : 0);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s %d f2 %08x", i % 3 == 0 ? "S" : "E", an, w);
        want.push_back(buf);
    }
    std::vector<std::string> got;
    // The decoder also reports "end" entries, which depend on where blocks break and are left out
    // of the comparison.
    for (const std::string& r : t.records())
        if (r != "end")
            got.push_back(r);
    // A record takes at least 1 + 1 + 4 = 6 bytes, so 200 of them need 1200 bytes or more and
    // cannot stay within a few 128-byte blocks.
    EXPECT_GT(t.flushes, 5);
    EXPECT_EQ(got, want);
}

}  // namespace
