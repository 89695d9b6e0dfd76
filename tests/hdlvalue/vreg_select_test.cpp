// Bit, part and indexed part selects over ascending, descending and unknown indices.
#include <gtest/gtest.h>

#include "hdlvalue/vreg_select.h"
#include "hv_test_support.h"

using namespace hvtest;

namespace {
// Drives the select calls with hand-built type descriptors and compares each result, as digit text
// or a number, with a worked value. An index travels as a pair of words, the value and then its
// unknown bits, so this helper builds a known index with a second word of 0, and the tests write
// pairs such as {1, 1} by hand for unknown ones. A negative index keeps its two's complement
// pattern in the first word. Where a select misses its object or gets an unknown index, four-state
// results expect X, while two-state and real ones expect 0.
std::vector<uint32_t> idx(int32_t i) { return {static_cast<uint32_t>(i), 0}; }
}  // namespace

TEST(Select, BitSelects)
{
    // The same eight bits carry two numberings: index 1 is bit 1 under [7:0], which holds 1, but
    // bit 6 under [0:7], which holds 0.
    type_desc down = vec(TD_REG, false, 7, 0), up = vec(TD_REG, false, 0, 7);
    auto v = four("10100110");
    struct Case {
        const type_desc* td;
        std::vector<uint32_t> index;
        const char* expect;
    } cases[] = {
        {&down, idx(1), "1"}, {&down, idx(8), "x"}, {&down, idx(-1), "x"}, {&down, {1, 1}, "x"},
        {&up, idx(1), "0"},   {&up, idx(0), "1"},   {&down, idx(7), "1"},
    };
    for (const Case& c : cases) {
        vl_pair r{};
        vl_bit_select_value(&r, v.data(), c.td, c.index.data());
        // The a bit counts 1 and the b bit counts 2, so a=1, b=1 gives 3 and picks x.
        EXPECT_EQ(std::string(1, "01zx"[r.a + 2 * r.b]), c.expect);
    }
    // Two-state: an unknown index gives 0.
    type_desc b8 = vec(TD_BIT, false, 7, 0);
    auto t = two("10100110");
    // Starts at a value that is neither answer, so the 0 checked below must have been written by
    // the call.
    uint32_t out = 7;
    vbit_bit_select(&out, t.data(), &b8, std::vector<uint32_t>{1, 1}.data());
    EXPECT_EQ(out, 0u);
    vbit_bit_select(&out, t.data(), &b8, idx(2).data());
    EXPECT_EQ(out, 1u);
    // Into a compact result.
    type_desc c1 = compact(TD_REG, 1), idx_td = reg(32);
    uint8_t res = 0;
    vl_bit_select_into(&res, &c1, v.data(), &down, std::vector<uint32_t>{0, 1}.data(), &idx_td);
    // The one-bit compact result keeps a in the high nibble and b in the low one, so 0x11 is a=1,
    // b=1: the X that a Z index bit produces.
    EXPECT_EQ(res, 0x11);
}

TEST(Select, PartSelects)
{
    type_desc down = vec(TD_REG, false, 7, 0);
    auto v = four("10100110");
    uint32_t d[2];
    vl_part_select(d, v.data(), &down, 2, 4);
    EXPECT_EQ(text4(d, 4), "1001");
    // Bits 9 to 6 are asked for. Bits 9 and 8 lie past the object and read X, while bits 7 and 6
    // give 10.
    vl_part_select(d, v.data(), &down, 6, 4);
    EXPECT_EQ(text4(d, 4), "xx10");
    type_desc neg = vec(TD_REG, false, -1, -8);  // [-1:-8]
    // The start is measured from the right bound: -6 - (-8) = 2, so these are bits 5 to 2 again.
    vl_part_select(d, v.data(), &neg, -6, 4);
    EXPECT_EQ(text4(d, 4), "1001");
    type_desc b8 = vec(TD_BIT, false, 7, 0);
    auto t = two("10100110");
    vl_part_select_value(d, t.data(), &b8, 6, 4);
    EXPECT_EQ(text2(d, 4), "0010");
}

TEST(Select, IndexedPartSelects)
{
    type_desc down = vec(TD_REG, false, 7, 0), up = vec(TD_REG, false, 0, 7);
    // The selector's own range gives both width and direction: [0:3] counts up from the index and
    // [3:0] counts down from it.
    type_desc asc4 = vec(TD_REG, false, 0, 3), desc4 = vec(TD_REG, false, 3, 0);
    auto v = four("10100110");
    struct Case {
        const type_desc* obj;
        int32_t index;
        const type_desc* sel;
        const char* expect;
    } cases[] = {
        {&down, 2, &asc4, "1001"},   // v[2 +: 4] = bits 5..2
        {&down, 5, &desc4, "1001"},  // v[5 -: 4] = bits 5..2
        {&up, 2, &asc4, "1001"},     // indices 2..5 of [0:7]
        {&up, 5, &desc4, "1001"},    // indices 2..5 again
        {&down, 6, &asc4, "xx10"},  {&down, -2, &asc4, "10xx"},
    };
    for (const Case& c : cases) {
        uint32_t d[2];
        vl_indexed_part_select(d, v.data(), c.obj, idx(c.index).data(), c.sel);
        EXPECT_EQ(text4(d, 4), c.expect) << c.index;
    }
    uint32_t d[2];
    // One unknown bit anywhere in the index leaves the position undefined, so the four result bits
    // are X, not only some of them.
    vl_indexed_part_select(d, v.data(), &down, std::vector<uint32_t>{0, 4}.data(), &asc4);
    EXPECT_EQ(text4(d, 4), "xxxx");
    type_desc b8 = vec(TD_BIT, false, 7, 0);
    auto t = two("10100110");
    vl_indexed_part_select_value(d, t.data(), &b8, std::vector<uint32_t>{0, 4}.data(), &asc4);
    EXPECT_EQ(text2(d, 4), "0000");
    vl_indexed_part_select_value(d, t.data(), &b8, idx(6).data(), &asc4);
    EXPECT_EQ(text2(d, 4), "0010");
}

TEST(Select, WithinALargerValue)
{
    // A 32-bit object at bit 40 of a 100-bit value; a select 32 bits below its start.
    auto big = four(std::string(28, '0') + std::string(32, '1') + std::string(40, '0'));
    type_desc src = reg(100), obj = vec(TD_REG, false, 31, 0);
    std::vector<uint32_t> d(4);
    // The range covers object indices 7 down to -32. The big value does have zeros below bit 40,
    // but they belong to a neighbour, so the 32 positions under the object must read X.
    vl_part_select_within(d.data(), big.data(), &src, &obj, 40, -32, 40);
    EXPECT_EQ(text4(d.data(), 40), std::string(8, '1') + std::string(32, 'x'));
    vl_part_select_within(d.data(), big.data(), &src, &obj, 40, 28, 8);
    EXPECT_EQ(text4(d.data(), 8), "xxxx1111");
    type_desc sel = vec(TD_REG, false, 0, 7);
    // Counting up 8 from -4 covers indices 3 to -4: four ones from the object, then four X below
    // it.
    vl_indexed_part_select_within(d.data(), big.data(), &src, &obj, 40, idx(-4).data(), &sel);
    EXPECT_EQ(text4(d.data(), 8), "1111xxxx");
}

TEST(Select, OffsetsOverDimensions)
{
    type_desc elem = reg(8);
    type_desc arr{};
    td_init_array(&arr, 0x1, 3, 0, -1, &elem);  // unpacked [3:0] of 8-bit elements
    ASSERT_TRUE(arr.sub_flags & 0x10);          // packed elements: numbered from the low bound
    const type_desc* t = &arr;
    int32_t one[1] = {1};
    int n1 = 1;
    EXPECT_EQ(vl_unpacked_offset(&t, one, &n1), 8);
    // With the flag cleared, index 1 of [3:0] is counted from the left bound: 3 - 1 = 2 elements
    // in, so 16 bits, where the low-bound numbering gave 8.
    arr.sub_flags = 0;  // numbered from the left end
    t = &arr;
    int32_t indices[1] = {1};
    int count = 1;
    EXPECT_EQ(vl_unpacked_offset(&t, indices, &count), 2 * 8);  // from the left end
    EXPECT_EQ(t, &elem);
    EXPECT_EQ(count, 0);
    // The walk moved t down to the element type and used up the count, so both are set again
    // before the next call.
    t = &arr;
    count = 1;
    indices[0] = 4;
    EXPECT_EQ(vl_unpacked_offset(&t, indices, &count), -1);
    // This offset is in bytes, not bits: index 0 is three elements from the left bound, and a step
    // is the element's storage size.
    EXPECT_EQ(vl_element_byte_offset(&arr, idx(0).data()), 3 * elem.size);
    EXPECT_EQ(vl_element_byte_offset(&arr, std::vector<uint32_t>{0, 1}.data()), -1);
}

TEST(Select, ElementsThroughIndexLists)
{
    // logic [2:0][7:0] p: packed elements of 8 bits, element 0 in the low bits.
    type_desc elem = reg(8);
    type_desc packed{};
    td_init_packed_vector(&packed, 0x9, 2, 0, -1, &elem, 0);
    ASSERT_EQ(td_bit_width(&packed), 24u);
    auto v = four(
        "10100110"
        "0x1z0011"
        "11110000");
    type_desc i32 = reg(32, true);
    auto one = idx(1), three = idx(4), nine = idx(9), unk = std::vector<uint32_t>{0, 1};
    std::vector<uint32_t> d(4);
    vl_index_ref l1[] = {{one.data(), &i32}};
    vl_select_element(d.data(), v.data(), &packed, l1, 1);
    EXPECT_EQ(text4(d.data(), 8), "0x1z0011");
    // The first index picks element 1, 0x1z0011, and the second, whose value is 4, picks bit 4
    // inside it, the Z. The result is then one bit wide.
    vl_index_ref l2[] = {{one.data(), &i32}, {three.data(), &i32}};
    vl_select_element(d.data(), v.data(), &packed, l2, 2);
    EXPECT_EQ(text4(d.data(), 1), "z");
    vl_index_ref bad[] = {{nine.data(), &i32}};
    vl_select_element(d.data(), v.data(), &packed, bad, 1);
    EXPECT_EQ(text4(d.data(), 8), "xxxxxxxx");
    vl_index_ref unknown[] = {{unk.data(), &i32}};
    vl_select_element(d.data(), v.data(), &packed, unknown, 1);
    EXPECT_EQ(text4(d.data(), 8), "xxxxxxxx");
    // Arrays of reals: the 8-byte element, 0.0 for an invalid index.
    type_desc r = real();
    type_desc reals{};
    td_init_array(&reals, 0x1, 0, 2, 1, &r);
    double vals[3] = {1.5, 2.5, 3.5}, out = -1;
    // The index list built for the packed vector serves here too, since index 1 is also valid in
    // [0:2].
    vl_select_real_element(&out, vals, &reals, l1, 1);
    EXPECT_EQ(out, 2.5);
    vl_select_real_element(&out, vals, &reals, bad, 1);
    EXPECT_EQ(out, 0.0);
}

namespace {

// A dynamic array descriptor over elem: flags 0x4, its value a 16-byte handle.
type_desc dynamic_of(type_desc* elem)
{
    type_desc td{};
    td_init_array(&td, 0x1, 0, 0, 1, elem);
    // The flag and the handle size go in after td_init_array has described a fixed array. The
    // select then takes its value argument as a handle to the elements rather than as the
    // elements. The descriptor keeps the elem pointer, so elem must outlive it.
    td.flags |= TDF_DYNAMIC;
    td.size = 16;
    return td;
}

}  // namespace

TEST(Select, DynamicArrayElements)
{
    type_desc elem = reg(8);
    type_desc dyn = dynamic_of(&elem);
    auto e0 = four("00000001"), e1 = four("1x0z0110"), e2 = four("11111111");
    // An 8-bit four-state element fills one a/b pair, so two words are copied per element to give
    // the 8-byte stride the select steps by.
    std::vector<uint32_t> data;
    for (auto* e : {&e0, &e1, &e2})
        data.insert(data.end(), e->begin(), e->begin() + 2);
    // The handle borrows the vector's buffer, so data must not grow after this point. Its count of
    // 3 is the bound for indices, not the range in the descriptor.
    vl_dyn_handle h{data.data(), 3};
    std::vector<uint32_t> d(4);
    struct Case {
        int32_t index;
        const char* expect;
    } cases[] = {{1, "1x0z0110"}, {2, "11111111"}, {0, "00000001"}, {3, "xxxxxxxx"}, {-1, "xxxxxxxx"}};
    for (const Case& c : cases) {
        vl_select_element_dynamic(d.data(), &h, &dyn, &c.index, 1);
        EXPECT_EQ(text4(d.data(), 8), c.expect) << c.index;
    }
    // A queue carries the dynamic flag and reads the same way.
    type_desc queue{};
    td_init_queue(&queue, &elem, 10);
    int32_t one = 1;
    vl_select_element_dynamic(d.data(), &h, &queue, &one, 1);
    EXPECT_EQ(text4(d.data(), 8), "1x0z0110");
    // An empty handle, and indices left over for the packed element, read X.
    vl_dyn_handle empty{nullptr, 5};
    int32_t zero = 0;
    vl_select_element_dynamic(d.data(), &empty, &dyn, &zero, 1);
    EXPECT_EQ(text4(d.data(), 8), "xxxxxxxx");
    int32_t two_indices[2] = {1, 3};
    vl_select_element_dynamic(d.data(), &h, &dyn, two_indices, 2);
    EXPECT_EQ(text4(d.data(), 8), "xxxxxxxx");

    // Reals: the element, 0.0 past the count.
    type_desc r = real();
    type_desc dreal = dynamic_of(&r);
    double vals[3] = {1.5, -2.5, 3.5}, out = -1;
    vl_dyn_handle hr{vals, 3};
    int32_t i1 = 1, i3 = 3;
    vl_select_element_dynamic(&out, &hr, &dreal, &i1, 1);
    EXPECT_EQ(out, -2.5);
    vl_select_element_dynamic(&out, &hr, &dreal, &i3, 1);
    EXPECT_EQ(out, 0.0);

    // Compact four-bit elements (one byte each) and two-state elements (0 when invalid).
    type_desc c4 = compact(TD_REG, 4);
    type_desc dc = dynamic_of(&c4);
    uint8_t bytes[3] = {0x00, 0x93, 0x50};  // a nibble high (1001), b nibble low (0011)
    vl_dyn_handle hc{bytes, 3};
    vl_select_element_dynamic(d.data(), &hc, &dc, &i1, 1);
    EXPECT_EQ(text4(d.data(), 4), "10zx");
    type_desc b8 = bit(8);
    type_desc db = dynamic_of(&b8);
    uint32_t words[2] = {0xA5, 0x3C};
    vl_dyn_handle hb{words, 2};
    vl_select_element_dynamic(d.data(), &hb, &db, &i1, 1);
    EXPECT_EQ(text2(d.data(), 8), "00111100");
    // Ones are planted first so that the zeros below show the invalid index cleared the result.
    d[0] = 0xFF;
    vl_select_element_dynamic(d.data(), &hb, &db, &i3, 1);
    EXPECT_EQ(text2(d.data(), 8), "00000000");

    // Elements that are fixed arrays: the second index walks the element (whose elements
    // lie at bit offsets, as in every unpacked walk).
    type_desc inner{};
    td_init_array(&inner, 0x1, 0, 1, 1, &elem);  // [0:1] of 8-bit
    type_desc dnest = dynamic_of(&inner);
    ASSERT_EQ(inner.size, 16);
    // An inner array takes 16 bytes, or four words, so outer index 1 starts at 0x4433. Inner index
    // 0 reads 0x33 and inner index 1, 8 bits further up, reads 0x44.
    std::vector<uint32_t> nested = {0x2211, 0, 0, 0, 0x4433, 0, 0, 0};
    vl_dyn_handle hn{nested.data(), 2};
    int32_t ij[2] = {1, 0}, ij2[2] = {1, 1};
    vl_select_element_dynamic(d.data(), &hn, &dnest, ij, 2);
    EXPECT_EQ(text4(d.data(), 8), "00110011");
    vl_select_element_dynamic(d.data(), &hn, &dnest, ij2, 2);
    EXPECT_EQ(text4(d.data(), 8), "01000100");
    // The outer index is valid but 2 lies outside the inner [0:1], and one bad level is enough to
    // give X.
    int32_t bad[2] = {1, 2};
    vl_select_element_dynamic(d.data(), &hn, &dnest, bad, 2);
    EXPECT_EQ(text4(d.data(), 8), "xxxxxxxx");

    // A fixed array is walked in place.
    type_desc fixed{};
    td_init_array(&fixed, 0x1, 0, 2, 1, &elem);
    auto packed = four(
        "11111111"
        "1x0z0110"
        "00000001");
    int32_t i2 = 2;
    // Without the dynamic flag the value pointer is the packed data itself. Element 0 sits in the
    // low bits, so index 2 reads the top group.
    vl_select_element_dynamic(d.data(), packed.data(), &fixed, &i2, 1);
    EXPECT_EQ(text4(d.data(), 8), "11111111");
}
