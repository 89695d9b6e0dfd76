// Transaction-channel records: location (54), stream property (55) and name-to-id (60),
// byte for byte; the channel is made on first use.
#include <gtest/gtest.h>

#include <string>

#include "../reader/zvx_scan_fixture.h"
#include "zvx/writer/zvx_trrec.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_write.h"

namespace {

// Writes one record of each of the three kinds to a real file's transaction channel and compares
// the bytes the channel's cursor moved over, as hex text. The calls share one channel, so each
// later record starts where the one before it ended.
std::string hexOf(const unsigned char* p, const unsigned char* end)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (; p < end; ++p) {
        s += d[*p >> 4];
        s += d[*p & 15];
    }
    return s;
}

TEST(ZvxTrRecords, BytesOfTheThreeRecords)
{
    scanfix::TempDir dir;
    const std::string path = dir.path + "/trrec.zvx";
    ZvxWrtFile* fp = zvxWrtFileCreate(path.c_str(), 9, 1);
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(fp->tr, nullptr);
    ASSERT_EQ(zvxiPutTimeRange(fp, 7, 41, 0x100000002LL, 3), 0);
    ASSERT_NE(fp->tr, nullptr) << "made on first use";
    ZvxWrtChannel* tr = fp->tr;
    // Counted back from the cursor because the channel did not exist before the call: 1 opcode
    // byte, then 8 + 4 + 8 + 4 bytes of operands, make 25.
    const unsigned char* start = tr->cursor - 25;
    EXPECT_EQ(hexOf(start, tr->cursor),
              "36"
              "0000000000000007"
              "00000029"
              "0000000100000002"
              "00000003");

    const unsigned char* before = tr->cursor;
    ASSERT_EQ(zvxiTrPutStreamProperty(fp->data, "/top/s", "k", ""), 0);
    EXPECT_EQ(hexOf(before, tr->cursor),
              "37"
              "06"
              "2f746f702f73"
              "01"
              "6b"
              "00");

    before = tr->cursor;
    ASSERT_EQ(zvxiTrPutNameId(fp->data, "ab", 258), 0);
    EXPECT_EQ(hexOf(before, tr->cursor),
              "3c"
              "02"
              "6162"
              "00000102");
    EXPECT_TRUE(tr->flags & ZVXC_DIRTY);

    // A null handle is refused with 1, where the successful calls above return 0.
    EXPECT_EQ(zvxiTrPutNameId(nullptr, "ab", 1), 1);
    EXPECT_EQ(zvxiPutTimeRange(nullptr, 0, 0, 0, 0), 1);
    zvxWrtFileClose(fp, 100);
}

}  // namespace
