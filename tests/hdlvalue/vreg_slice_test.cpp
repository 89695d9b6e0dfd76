// Slices, inserts and the temporaries stack.
#include <gtest/gtest.h>

#include <cstring>

#include "hdlvalue/vreg_slice.h"
#include "hv_test_support.h"

using namespace hvtest;

namespace {
// Checks slices and inserts at offsets that cross words or run off either end, then the range
// helpers and the stack of temporaries. This helper copies one slice in a chosen pair of forms and
// returns it as text, so a table can compare the four form combinations. A slice reads missing
// bits as X when source and destination are both four-state and as 0 otherwise. The insert tests
// also follow the change result, 0x40 or 0, and the temporaries test depends on the stack depth
// and slot sizes that earlier calls leave behind.
std::string slice4(const std::string& src, int64_t offset, uint32_t len, bool dst_two, bool src_two)
{
    uint32_t n = static_cast<uint32_t>(src.size());
    auto s = src_two ? two(src) : four(src);
    // The buffer starts as junk, so a word the slice fails to write shows up in the text or in the
    // check on the top bits.
    std::vector<uint32_t> d(2 * vl_words(len) + 2, 0xDEADBEEFu);
    vl_copy_slice(d.data(), dst_two, s.data(), n, src_two, offset, len);
    std::string out = dst_two ? text2(d.data(), len) : text4(d.data(), len);
    // Bits above len stay 0.
    if (len % 32) {
        // Four-state words lie in a/b pairs, so the top a word is second from the end of the used
        // part. In two-state form it is the last one.
        uint32_t top = dst_two ? d[vl_words(len) - 1] : d[2 * vl_words(len) - 2];
        EXPECT_EQ(top >> (len % 32), 0u);
    }
    return out;
}
}  // namespace

TEST(Slice, FormsAndRanges)
{
    // The ones sit at both ends, so a slice running off the top at 28 or off the bottom at -2 has
    // known digits next to the filled ones.
    std::string s32 = "1010" + std::string(24, '0') + "0110";
    struct Case {
        std::string src;
        int64_t offset;
        uint32_t len;
        bool dst_two, src_two;
        std::string expect;
    } cases[] = {
        {s32, 28, 8, false, false, "xxxx1010"},
        {s32, 28, 8, true, false, "00001010"},
        {s32, 28, 8, false, true, "00001010"},
        {s32, 28, 8, true, true, "00001010"},
        {s32, -2, 4, false, false, "10xx"},
        {s32, -2, 4, true, true, "1000"},
        {"10" + std::string(36, 'z') + "x1", 0, 40, false, false, "10" + std::string(36, 'z') + "x1"},
        {std::string(40, '1'), 8, 40, false, false, std::string(8, 'x') + std::string(32, '1')},
        {std::string(40, '1'), -40, 32, false, false, std::string(32, 'x')},
        {std::string(40, '1'), 100, 8, true, false, "00000000"},
        {"1x" + std::string(62, '0') + "z1", 1, 65, false, false, "1x" + std::string(62, '0') + "z"},
        {std::string(70, '1'), 13, 40, true, true, std::string(40, '1')},
        {"0x1z", 1, 2, true, false, "01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src + " @" + std::to_string(c.offset));
        EXPECT_EQ(slice4(c.src, c.offset, c.len, c.dst_two, c.src_two), c.expect);
    }
}

TEST(Slice, BitsAboveTheWidthReadAsX)
{
    // A buffer with junk above its 4-bit width.
    uint32_t src[2] = {0xFFFFFFF5u, 0xFFFFFFF0u};
    uint32_t d[2];
    vl_slice_four_to_four(d, src, 4, 2, 4);
    EXPECT_EQ(text4(d, 4), "xx01");
    uint32_t w[1] = {0xFFFFFFF5u};
    // The junk at bits 5 and 4 is ones, so the two leading zeros show that the width of 4 bounds
    // the read, not the word.
    vbit_slice(d, w, 4, 2, 4);
    EXPECT_EQ(text2(d, 4), "0001");
}

TEST(Slice, ValueSliceUnpacksCompactAndUnsized)
{
    type_desc r8 = compact(TD_REG, 8);
    uint8_t bytes[2] = {0xA5, 0x0F};  // a = 1010_0101, b = 0000_1111
    uint32_t d[2];
    // Taking bits 7 to 2 gives 1010 from a alone, then a=0, b=1 at bit 3 is z and a=1, b=1 at bit
    // 2 is x.
    vl_copy_value_slice(d, 0, bytes, &r8, 2, 6);
    EXPECT_EQ(text4(d, 6), "1010zx");
    type_desc b8 = compact(TD_BIT, 8);
    // A TD_BIT source uses only the first byte, and its missing bits 11 to 8 fill with 0 even
    // though the destination is four-state.
    vl_copy_value_slice(d, 0, bytes, &b8, 4, 8);
    EXPECT_EQ(text4(d, 8), "00001010");
    auto bits = four("1x01");
    vl_unsized u{bits.data(), 4};
    type_desc uv{};
    td_init_vector(&uv, TD_UNSIZED_VECTOR, 0, 3, 0);
    // The value here is a small struct that points at the bits, so the slice has to follow that
    // pointer. Bit 4 is past the width and reads X.
    vl_copy_value_slice(d, 0, &u, &uv, 1, 4);
    EXPECT_EQ(text4(d, 4), "x1x0");
}

TEST(Insert, FourStateDestination)
{
    auto dst = four(std::string(64, '0'));
    auto src = four("1x1z0110");
    // Bits 37 to 30 straddle the boundary at 32, so both word pairs are changed.
    EXPECT_EQ(vl_insert_bits(dst.data(), src.data(), 0, 30, 8, 0), 0x40);
    EXPECT_EQ(text4(dst.data(), 64), std::string(26, '0') + "1x1z0110" + std::string(30, '0'));
    // Same bits again: no change, and changed_in 0 gives 0.
    EXPECT_EQ(vl_insert_bits(dst.data(), src.data(), 0, 30, 8, 0), 0);
    // The bits are already in place, yet this call returns 0x40 where vl_insert_bits gave 0.
    EXPECT_EQ(vl_insert_field(dst.data(), src.data(), 0, 30, 8), 0x40);
    auto t = two("11");
    // The two-state source sets bits 33 and 32 as known ones. Bit 32 was already 1, so bit 33
    // alone makes the change.
    EXPECT_EQ(vl_insert_bits(dst.data(), t.data(), 1, 32, 2, 0), 0x40);
    EXPECT_EQ(text4(dst.data(), 64).substr(26, 8), "1x1z1110");
    // A wide unaligned insert keeps the neighbours.
    auto d2 = four(std::string(100, 'z'));
    auto s2 = four(std::string(70, '1'));
    vl_insert_field(d2.data(), s2.data(), 0, 13, 70);
    EXPECT_EQ(text4(d2.data(), 100), std::string(17, 'z') + std::string(70, '1') + std::string(13, 'z'));
}

TEST(Insert, TwoStateDestinationDropsBitsBelowZero)
{
    auto dst = two(std::string(16, '0'));
    auto src = two("10110000");
    // Source bit i lands at i - 4, so the low four bits fall away and 1011 arrives at bits 3 to 0.
    EXPECT_EQ(vbit_insert_bits(dst.data(), src.data(), 1, -4, 8, 0), 0x40);
    EXPECT_EQ(text2(dst.data(), 16), std::string(12, '0') + "1011");
    auto s4 = four("1xz1");
    // Two-state storage has no place for x or z, so both become 0 and 1xz1 is stored as 1001.
    EXPECT_EQ(vbit_insert_bits(dst.data(), s4.data(), 0, 8, 4, 0), 0x40);
    EXPECT_EQ(text2(dst.data(), 16), "0000100100001011");
}

TEST(Insert, CompactDestinations)
{
    Recorder rec;
    // Two-state byte: offset -1 keeps 3 bits at 0 to 2 from source bits 0 to 2.
    uint8_t byte = 0;
    auto src = two("1111");
    EXPECT_EQ(vbit_insert_compact(&byte, 1, src.data(), 1, -1, 4, 0), 0x40);
    EXPECT_EQ(byte, 0x07);
    // Only bits 6 and 7 fit in the byte: 0x07 | 0xC0 = 0xC7.
    EXPECT_EQ(vbit_insert_compact(&byte, 1, src.data(), 1, 6, 4, 0), 0x40);
    EXPECT_EQ(byte, 0xC7);
    EXPECT_EQ(vbit_insert_compact(&byte, 1, src.data(), 1, 8, 4, 0), 0);
    // Nothing lands in the byte, so the result just passes on the change flag given as the last
    // argument.
    EXPECT_EQ(vbit_insert_compact(&byte, 1, src.data(), 1, 8, 4, 1), 0x40);
    // Four-state compact: X into TD_BIT stores 0; TD_REG keeps it.
    type_desc b8 = compact(TD_BIT, 8), r4 = compact(TD_REG, 4);
    uint8_t b = 0xFF;
    auto x = four("x");
    EXPECT_EQ(vl_insert_compact(&b, &b8, x.data(), 0, 3, 1, 0), 0x40);
    EXPECT_EQ(b, 0xF7);
    uint8_t r = 0x00;
    EXPECT_EQ(vl_insert_compact(&r, &r4, x.data(), 0, 1, 1, 0), 0x40);
    // Bit 1 is set in both nibbles, 0x20 for a and 0x02 for b, which together store an X.
    EXPECT_EQ(r, 0x22);
    EXPECT_EQ(vl_insert_compact(&r, &r4, x.data(), 0, 1, 1, 0), 0);
    // Storage-aware insert into compact and full destinations.
    type_desc r40 = reg(40), s8 = compact(TD_REG, 8);
    uint8_t sv[2] = {0x0E, 0x01};  // 0000_111z
    auto full = four(std::string(40, '0'));
    EXPECT_EQ(vl_insert_value_field(full.data(), &r40, sv, &s8, 30, 8), 0x40);
    EXPECT_EQ(text4(full.data(), 40), "000000111z" + std::string(30, '0'));
    EXPECT_TRUE(rec.numbers.empty());
    type_desc bad = s8;
    // A size of 3 is not a compact storage size, so the insert reports message 191, returns the
    // incoming flag and leaves the bytes alone.
    bad.size = 3;
    uint8_t keep[4] = {1, 2, 3, 4};
    EXPECT_EQ(vl_insert_compact(keep, &bad, x.data(), 0, 0, 1, 0), 0);
    EXPECT_EQ(keep[0], 1);
    EXPECT_EQ(rec.numbers, (std::vector<int>{191}));
}

TEST(Companions, FillRangeShiftAndShiftedCopy)
{
    Recorder rec;
    auto v = four(std::string(70, '0'));
    // The upper bound is exclusive: 40 and 30 cover bits 39 to 30. Equal bounds, as in the next
    // call, are an empty range.
    vl_fill_range(v.data(), 40, 30, 1, 1);
    EXPECT_EQ(text4(v.data(), 70), std::string(30, '0') + std::string(10, 'x') + std::string(30, '0'));
    vl_fill_range(v.data(), 30, 30, 0, 1);
    EXPECT_EQ(text4(v.data(), 70), std::string(30, '0') + std::string(10, 'x') + std::string(30, '0'));
    auto s = four("1z" + std::string(32, '0') + "x1");
    vl_shift_right_small(s.data(), 36, 1);
    EXPECT_EQ(text4(s.data(), 36), "01z" + std::string(32, '0') + "x");
    // The shifted copy lives on the temporaries stack, so the depth is saved here and restored
    // once the view is no longer read.
    int depth = vl_temp_depth();
    auto src = four("11" + std::string(40, '0'));
    uint32_t* view = vl_push_shifted_copy(src.data(), 42, 0, 40);
    EXPECT_EQ(vl_temp_depth(), depth + 1);
    EXPECT_EQ(text4(view, 2), "11");
    vl_temp_restore(depth);
}

TEST(Temporaries, StackAndScratch)
{
    Recorder rec;
    // Slot sizes survive between tests, so the stack is emptied first to make the capacities below
    // predictable.
    vl_release_scratch();
    EXPECT_NE(vl_push_reg_temp(0), nullptr);
    EXPECT_EQ(vl_temp_slot_capacity(0), 8u);
    vl_pop_reg_temp();
    uint32_t* a = vl_push_reg_temp(40);
    vl_push_reg_temp(300);
    vl_push_reg_temp(40);
    vl_pop_reg_temp(3);
    EXPECT_EQ(vl_push_reg_temp(40), a);  // slot 0 reused without reallocation
    // Popping keeps a slot's storage: slot 1 still has the room it got for 300 bits, although its
    // last use was 40 bits.
    EXPECT_EQ(vl_temp_slot_capacity(1), 16u);
    vl_pop_reg_temp();
    for (int i = 0; i < 101; ++i)
        vl_push_reg_temp(32);
    EXPECT_TRUE(rec.vec_texts.empty());
    // The depth is tested before the push: the 101st sees 100 and passes, the 102nd sees 101 and
    // reports, but still returns a usable slot.
    EXPECT_NE(vl_push_reg_temp(32), nullptr);  // the 102nd push
    ASSERT_EQ(rec.vec_texts.size(), 1u);
    EXPECT_EQ(rec.vec_texts[0], "vl_push_reg_temp: Stack size > 100!");
    // The restore takes a negative depth as given. The next push finds it, reports it and starts
    // again from the bottom, so the depth becomes 1.
    vl_temp_restore(-3);
    EXPECT_NE(vl_push_reg_temp(32), nullptr);
    EXPECT_EQ(rec.vec_texts.back(), "vl_push_reg_temp: Stack is corrupted!");
    EXPECT_EQ(vl_temp_depth(), 1);
    vl_temp_restore(0);

    char* end = vl_text_buffer(10);
    EXPECT_EQ(vl_text_buffer_size(), 2048u);
    EXPECT_EQ(end[1], '\0');
    // The request is rounded up to a multiple of 1024, so 3000 gives 3072. The end pointer is
    // taken again because the buffer may have moved.
    end = vl_text_buffer(3000);
    EXPECT_EQ(vl_text_buffer_size(), 3072u);
    EXPECT_EQ(end[1], '\0');
    char* s = vl_string_buffer(10);
    for (int i = 0; i < 42; ++i)
        EXPECT_EQ(s[i], 0);
    type_desc r40 = reg(40);
    auto* z = static_cast<uint8_t*>(vl_scratch_zeroed(&r40));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(z[i], 0);
    EXPECT_NE(vl_scratch_words(0), nullptr);
    vl_release_scratch();
    EXPECT_EQ(vl_temp_slot_capacity(0), 0u);
    EXPECT_EQ(vl_temp_depth(), 0);
}
