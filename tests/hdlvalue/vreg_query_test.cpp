// Array queries, dimension counts, $clog2, bit counts, generated names, strength copies
// and the aggregate text of bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "hdlvalue/vreg_query.h"
#include "hdlvalue/vreg_strength.h"
#include "hv_test_support.h"

namespace {

using hvtest::four;
using hvtest::Recorder;

// Runs one query; "x" for the invalid result, else the number.
std::string query(const type_desc* type, const void* value, int dim, int code)
{
    // The dimension is passed as a signed 32-bit four-state value, so a negative number reaches
    // the query as negative.
    type_desc dt = hvtest::vec(TD_REG, true, 31, 0);
    uint32_t d[2] = {static_cast<uint32_t>(dim), 0};
    // The preset 0x1234 in both words shows up as a wrong number or a nonzero unknown word if the
    // query writes nothing.
    uint32_t r[2] = {0x1234, 0x1234};
    vl_array_query(r, 0, type, value, d, &dt, code);
    // An invalid query answers X in all 32 bits, which means ones in both words.
    if (r[1] == 0xFFFFFFFFu && r[0] == 0xFFFFFFFFu)
        return "x";
    EXPECT_EQ(r[1], 0u);
    return std::to_string(static_cast<int32_t>(r[0]));
}

// Joins the answers for codes 0 to 5, which come out in the order left, right, low, high,
// increment, size. For [3:10] that reads "3 10 3 10 -1 8".
std::string all(const type_desc* type, const void* value, int dim)
{
    std::string s;
    for (int code = 0; code < 6; ++code)
        s += (code ? " " : "") + query(type, value, dim, code);
    return s;
}

// logic [7:0] m [3:10]
struct Memory {
    type_desc elem = hvtest::reg(8);
    type_desc arr{};
    // arr.u.elem points at this object's own elem, so a copied Memory would still refer to the
    // elem of the original. The tests copy arr alone and keep the Memory alive.
    Memory()
    {
        elem.flags |= TDF_PACKED_RANGE;
        arr.kind = TD_ARRAY;
        arr.flags = TDF_VALID;
        arr.dir = 1;
        arr.left.i = 3;
        arr.right.i = 10;
        arr.low.i = 3;
        arr.high.i = 10;
        arr.size = 8 * elem.size;
        arr.u.elem = &elem;
    }
};

TEST(VlArrayQuery, FixedArrayDimensions)
{
    Recorder rec;
    Memory m;
    // Dimension 1 is the unpacked range, ascending and therefore with increment -1. Dimension 2 is
    // the packed [7:0] of the element with increment 1. There is no third dimension, so all six
    // queries are invalid.
    EXPECT_EQ(all(&m.arr, nullptr, 1), "3 10 3 10 -1 8");
    EXPECT_EQ(all(&m.arr, nullptr, 2), "7 0 0 7 1 8");
    EXPECT_EQ(all(&m.arr, nullptr, 3), "x x x x x x");
    // Dimension 0, a negative dimension and a code past 5 are invalid as well, and none of these
    // cases reports a message.
    EXPECT_EQ(query(&m.arr, nullptr, 0, 5), "x");
    EXPECT_EQ(query(&m.arr, nullptr, -1, 5), "x");
    EXPECT_EQ(query(&m.arr, nullptr, 1, 6), "x");
    EXPECT_TRUE(rec.vec_texts.empty());
    // A four-state dimension with an X bit is a bad dimension: silently invalid.
    type_desc dt = hvtest::reg(32);
    uint32_t d[2] = {1, 1};
    uint32_t r[2];
    vl_array_query(r, 0, &m.arr, nullptr, d, &dt, 5);
    EXPECT_EQ(r[0], 0xFFFFFFFFu);
    EXPECT_EQ(r[1], 0xFFFFFFFFu);
    // Two-state results: one word.
    uint32_t one[2] = {0, 0x5555};
    // Clears the unknown bit set for the previous check, so the dimension is a plain 1 again.
    d[1] = 0;
    vl_array_query(one, 1, &m.arr, nullptr, d, &dt, 5);
    EXPECT_EQ(one[0], 8u);
    EXPECT_EQ(one[1], 0x5555u);
}

TEST(VlArrayQuery, DynamicQueueAssociativeAndBadTypes)
{
    Recorder rec;
    Memory m;
    type_desc dyn = m.arr;
    dyn.flags = TDF_VALID | TDF_DYNAMIC;
    std::vector<uint8_t> data(5 * static_cast<size_t>(m.elem.size));
    // The bounds of a dynamic array come from the handle, not from the 3 and 10 copied with the
    // type: 5 elements give [0:4]. The second dimension still comes from the element type.
    vl_dyn_handle h{data.data(), 5};
    EXPECT_EQ(all(&dyn, &h, 1), "0 4 0 4 -1 5");
    EXPECT_EQ(all(&dyn, &h, 2), "7 0 0 7 1 8");
    // Without a handle the size is unknown, so it is invalid and reported. The left bound is 0
    // whatever the size, so it is answered without a second message.
    EXPECT_EQ(query(&dyn, nullptr, 1, 5), "x");
    EXPECT_EQ(query(&dyn, nullptr, 1, 0), "0");
    ASSERT_EQ(rec.vec_texts.size(), 1u);
    EXPECT_EQ(rec.vec_texts[0], "Illegal to use dynamically sized type in array query function.");
    EXPECT_EQ(rec.vec_severities[0], 4);

    // Empties the record so that the counts and positions below refer to the associative array
    // alone.
    rec.vec_texts.clear();
    rec.vec_severities.clear();
    type_desc assoc{};
    assoc.kind = TD_ASSOC;
    assoc.flags = TDF_VALID;
    // The size callback returns 3 without looking at its argument, so the storage needs no real
    // contents.
    sv_container_ops ops{[](const void*) -> int64_t { return 3; }};
    sv_container box{nullptr, &ops};
    int dummy = 0;
    box.storage = &dummy;
    // The size comes from the callback and the bounds are answered as 0. Three of the six queries
    // report a message, the last being the one for the high bound.
    EXPECT_EQ(all(&assoc, &box, 1), "0 0 0 0 -1 3");
    ASSERT_EQ(rec.vec_texts.size(), 3u);
    EXPECT_EQ(rec.vec_texts[2], "$high() is currently not supported with Associative arrays.");
    EXPECT_EQ(rec.vec_severities[2], 1);
    EXPECT_EQ(query(&assoc, nullptr, 1, 5), "x");
    EXPECT_EQ(rec.vec_texts.back(), "Illegal to use Associative array type in array query function.");

    type_desc record{};
    record.kind = TD_RECORD;
    record.flags = TDF_VALID;
    EXPECT_EQ(query(&record, nullptr, 1, 5), "x");
    EXPECT_EQ(rec.vec_texts.back(), "Invalid argument for array query function.");
    EXPECT_EQ(rec.vec_severities.back(), 4);
    // A vector is its own range; a packed reg without the packed-logic flag is no range:
    // invalid, without a message.
    type_desc plain = hvtest::reg(8);
    EXPECT_EQ(all(&plain, nullptr, 1), "7 0 0 7 1 8");
    plain.flags = TDF_VALID | TDF_PACKED;
    size_t before = rec.vec_texts.size();
    EXPECT_EQ(query(&plain, nullptr, 1, 5), "x");
    EXPECT_EQ(rec.vec_texts.size(), before);
    // A packed struct is numbered [width-1:0].
    type_desc ps{};
    ps.kind = TD_RECORD;
    ps.flags = TDF_VALID | TDF_PACKED;
    ps.width = 12;
    EXPECT_EQ(all(&ps, nullptr, 1), "11 0 0 11 1 12");
}

TEST(VlDimensions, Counts)
{
    Memory m;
    uint32_t r[2];
    EXPECT_EQ(vl_dimensions(r, 0, &m.arr)[0], 2u);
    EXPECT_EQ(vl_unpacked_dimensions(r, 0, &m.arr)[0], 1u);
    EXPECT_EQ(vl_dimensions(r, 0, &m.elem)[0], 1u);
    EXPECT_EQ(vl_unpacked_dimensions(r, 0, &m.elem)[0], 0u);
    // The wrapper copies the array type and takes the original as its element, which adds one
    // unpacked dimension to both counts.
    type_desc outer = m.arr;
    outer.u.elem = &m.arr;
    EXPECT_EQ(vl_dimensions(r, 0, &outer)[0], 3u);
    EXPECT_EQ(vl_unpacked_dimensions(r, 0, &outer)[0], 2u);
}

// The result is the smallest r with 2^r at least the value: 4 gives 2, 5 gives 3, and 0 and 1 both
// give 0. Unknown digits count by their value bit, so "0x0" is read as 010 and "1zz" as 100.
TEST(VlClog2, Values)
{
    struct Case {
        const char* digits;
        uint32_t want;
    };
    const Case cases[] = {
        {"000", 0}, {"001", 0}, {"010", 1}, {"011", 2}, {"100", 2}, {"101", 3}, {"0x0", 1},  // X counts 1
        {"0z0", 0},                                                                          // Z counts 0
        {"1zz", 2},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> v = four(k.digits);
        type_desc td = hvtest::reg(3);
        uint32_t r[2] = {9, 9};
        vl_clog2(r, 0, v.data(), &td);
        EXPECT_EQ(r[0], k.want) << k.digits;
        EXPECT_EQ(r[1], 0u);
    }
    // 2^40 gives exactly 40, and setting bit 0 as well raises it to 41. The two bits lie in
    // different words, so the rounding has to look at the low word too.
    std::vector<uint32_t> big = four("1" + std::string(40, '0'));
    type_desc td = hvtest::reg(41);
    uint32_t r[2];
    EXPECT_EQ(vl_clog2(r, 0, big.data(), &td)[0], 40u);
    big = four("1" + std::string(39, '0') + "1");
    EXPECT_EQ(vl_clog2(r, 0, big.data(), &td)[0], 41u);
    // Compact form.
    type_desc c = hvtest::compact(TD_REG, 4);
    uint32_t packed = 0;
    // Stores the known value 5 in the compact layout; its unknown bits are 0. The expected 3 is
    // the same as for "101" above.
    vl_store_compact(&packed, &c, vl_pair{5, 0});
    EXPECT_EQ(vl_clog2(r, 1, &packed, &c)[0], 3u);
}

TEST(VlCountBits, PackedAndArrays)
{
    int64_t ones = 0, zeros = 0, xs = 0, zs = 0;
    std::vector<uint32_t> v = four("10xz");
    type_desc td = hvtest::reg(4);
    EXPECT_EQ(vl_count_bits(v.data(), &td, &ones, &zeros, &xs, &zs, nullptr), 1);
    EXPECT_EQ(ones, 1);
    EXPECT_EQ(zeros, 1);
    EXPECT_EQ(xs, 1);
    EXPECT_EQ(zs, 1);
    // An unpacked array of two 4-bit elements counts both.
    Memory m;
    // Replacing the element type keeps the pointer inside arr valid, since it refers to this same
    // member. The new bounds 0 and 1 then make two elements.
    m.elem = hvtest::reg(4);
    m.arr.low.i = 0;
    m.arr.high.i = 1;
    std::vector<uint32_t> two = four("1111");
    std::vector<uint32_t> store(4);
    store[0] = two[0];
    // An element takes 8 bytes, two words, so the second one starts at store[2]. Value 0 with
    // unknown bits 0xF makes its four bits z.
    store[2] = 0;
    store[3] = 0xF;  // second element all Z
    // The counters start from zero again, so the expected sums come from this call alone.
    ones = zeros = xs = zs = 0;
    // The store above is laid out for this element size; if it changed, the positions of the
    // second element would be wrong, so the test stops here.
    ASSERT_EQ(m.elem.size, 8);
    EXPECT_EQ(vl_count_bits(store.data(), &m.arr, &ones, &zeros, &xs, &zs, nullptr), 1);
    EXPECT_EQ(ones, 4);
    EXPECT_EQ(zs, 4);
    type_desc dyn = m.arr;
    dyn.flags |= TDF_DYNAMIC;
    // A dynamic array and an unpacked record are not counted; the return value 0 tells the caller
    // so.
    EXPECT_EQ(vl_count_bits(store.data(), &dyn, &ones, &zeros, &xs, &zs, nullptr), 0);
    type_desc rec{};
    rec.kind = TD_RECORD;
    rec.flags = TDF_VALID;
    EXPECT_EQ(vl_count_bits(store.data(), &rec, &ones, &zeros, &xs, &zs, nullptr), 0);
}

TEST(VlInternalName, FormatAndCut)
{
    EXPECT_STREQ(vl_internal_name(3, 7, "sig"), "#3#7__sig");
    EXPECT_STREQ(vl_internal_name(-1, 0, nullptr), "#-1#0__");
    std::string long_name(300, 'n');
    // The cut applies to the whole text: the prefix "#1#2__" takes 6 characters, so 121 of the 300
    // letters remain.
    EXPECT_EQ(std::strlen(vl_internal_name(1, 2, long_name.c_str())), 127u);
}

// Makes a vector type and turns it into a net, the kind the strength copy expects for both of its
// types.
type_desc net(int32_t left, int32_t right)
{
    type_desc td = hvtest::vec(TD_REG, false, left, right);
    td.kind = TD_NET;
    return td;
}

TEST(VlCopyStrengths, RangesAndOutsidePositions)
{
    // Source net [7:0] with bytes 0..7 (byte 0 is bit 7).
    type_desc src = net(7, 0);
    // The low digit of a byte is its index in the array, so a copied value shows where it came
    // from.
    const uint8_t bytes[8] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    struct Case {
        int32_t dst_width;
        // `lsb` counts from the right end of a descending source, and `count` bits are taken from
        // there upwards. For lsb 6 and count 4 these are bits 9 to 6, of which 9 and 8 do not
        // exist.
        int64_t lsb, count;
        std::vector<uint8_t> want;
    };
    const Case cases[] = {
        {4, 0, 4, {0x14, 0x15, 0x16, 0x17}},   // bits 3:0
        {4, 4, 4, {0x10, 0x11, 0x12, 0x13}},   // bits 7:4
        {2, 0, 4, {0x16, 0x17}},               // narrower destination: aligned low
        {4, 6, 4, {0xDB, 0xDB, 0x10, 0x11}},   // reaches above the source: StX
        {4, -2, 4, {0x16, 0x17, 0xDB, 0xDB}},  // below the source: StX
        {4, 100, 4, {0xDB, 0xDB, 0xDB, 0xDB}},
    };
    for (const Case& k : cases) {
        type_desc dst = net(k.dst_width - 1, 0);
        // The filler 0xEE shows where the copy stopped; the byte just after the wanted ones must
        // still hold it.
        std::vector<uint8_t> out(16, 0xEE);
        vl_copy_strengths(out.data(), &dst, bytes, &src, k.lsb, k.count);
        std::vector<uint8_t> got(out.begin(), out.begin() + static_cast<long>(k.want.size()));
        EXPECT_EQ(got, k.want) << k.lsb;
        EXPECT_EQ(out[k.want.size()], 0xEE) << "wrote past min(width, count)";
    }
    // Ascending source [0:7]: bit i is byte i.
    type_desc asc = net(0, 7);
    type_desc dst = net(1, 0);
    std::vector<uint8_t> out(4, 0xEE);
    // The low end of the slice is bit 3 of the ascending range, and the second bit lies to its
    // left at index 2. The destination stores its left bit first, so the bytes come out as 0x12,
    // 0x13.
    vl_copy_strengths(out.data(), &dst, bytes, &asc, 3, 2);
    EXPECT_EQ(out[0], 0x12);
    EXPECT_EQ(out[1], 0x13);
    // Not nets: reported, the copy goes on.
    Recorder rec;
    type_desc reg = hvtest::reg(8);
    // With a plain reg as the source the call reports 191 but still copies bits 1 and 0, so the
    // second byte is 0x17.
    vl_copy_strengths(out.data(), &dst, bytes, &reg, 0, 2);
    EXPECT_EQ(rec.numbers, std::vector<int>{191});
    EXPECT_EQ(out[1], 0x17);
}

TEST(VlBitsAggregateText, Forms)
{
    struct Case {
        const char* digits;
        int show;
        const char* want;
    };
    const Case cases[] = {
        {"1x0", 1, "(Hi1, HiX, Hi0)"},
        {"1x0", 0, "(Hi1, Hi0, Hi0)"},
        {"z1", 1, "(HiZ, Hi1)"},
        {"1", 1, "(others => Hi1)"},
    };
    for (const Case& k : cases) {
        dstr text;
        dstrInit(&text);
        // The text is put in front of what the string already holds, so the tail must still follow
        // it.
        dstrAppend(&text, "|tail");
        std::vector<uint32_t> v = four(k.digits);
        // With `show` at 0 an x bit prints as Hi0 instead of HiX. A single bit uses the "others"
        // form in place of a list.
        vl_bits_aggregate_text(&text, v.data(), nullptr, static_cast<uint32_t>(std::strlen(k.digits)),
                               k.show);
        EXPECT_EQ(std::string(dstrValue(&text)), std::string(k.want) + "|tail");
        dstrFree(&text);
    }
}

}  // namespace
