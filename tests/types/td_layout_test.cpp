// Record layout, bit widths and counts.
#include "types/type_desc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A record built in a test: the descriptor plus its member table (one spare entry for a tag).
struct Rec {
    type_desc td{};
    std::vector<td_member> members;
    // Both count words get the number of types passed in, so the spare entry pushed at the end
    // stays outside the count. With two types there are three entries and a count of 2.
    Rec(std::initializer_list<const type_desc*> types, uint32_t flags = 0x1, uint8_t sub = 0)
    {
        for (const type_desc* t : types)
            members.push_back(td_member{"m", 0, const_cast<type_desc*>(t), 0, 0});
        // The layout of a tagged union writes its tag into the entry just past the counted
        // members, so without this zeroed spare it would write beyond the vector's storage.
        members.push_back(td_member{});
        td.kind = TD_RECORD;
        td.flags = flags;
        td.sub_flags = sub;
        td.left.w[0] = td.left.w[1] = static_cast<uint32_t>(types.size());
        // Taken after the last push_back, because a growing vector moves its storage and would
        // leave the descriptor pointing at freed memory. A copied Rec would still point at the
        // members of its source.
        td.u.members = members.data();
    }
};

// Leaves bounds, width and element pointer at zero; the layout tests that use it depend on the
// byte size alone.
type_desc sized(int32_t size, int kind = TD_INTEGER, uint32_t flags = 0)
{
    type_desc t{};
    t.kind = static_cast<int16_t>(kind);
    t.size = size;
    t.flags = flags;
    return t;
}

// The rows show alignment to the largest power of two, up to 8, that divides the size. A 6-byte
// member at offset 5 moves to 6, a 12-byte one at 9 moves to 12, and size 0 counts as divisible by
// 8. The in-out alignment is a running maximum: the 6-byte row needs 2 but keeps the 4 it came in
// with.
TEST(TdAlign, SizeClasses)
{
    struct Row {
        int32_t size, offset, align_in, offset_out, align_out;
    };
    const Row rows[] = {
        {1, 3, 1, 3, 1}, {3, 5, 1, 5, 1},   {2, 3, 1, 4, 2},  {6, 5, 4, 6, 4},
        {4, 5, 1, 8, 4}, {12, 9, 2, 12, 4}, {8, 9, 1, 16, 8}, {0, 1, 1, 8, 8},
    };
    for (const Row& r : rows) {
        int32_t align = r.align_in;
        EXPECT_EQ(td_align_offset(r.size, r.offset, &align), r.offset_out) << r.size << "@" << r.offset;
        EXPECT_EQ(align, r.align_out) << r.size;
    }
    // These results fit one 4-byte word per started 32 bits when the second argument is 1, and two
    // such words when it is 0. Thus 33 bits take two words, 8 bytes, and 12 bits take 4 or 8.
    EXPECT_EQ(td_packed_bytes(12, 0), 8);
    EXPECT_EQ(td_packed_bytes(12, 1), 4);
    EXPECT_EQ(td_packed_bytes(33, 1), 8);
    EXPECT_EQ(td_packed_bytes(0, 0), 0);
}

TEST(TdLayout, UnpackedStruct)
{
    type_desc c1 = sized(1), c4 = sized(4), c0 = sized(0), c2 = sized(2);
    {
        Rec r({&c1, &c4});
        td_layout_struct(&r.td);
        EXPECT_EQ(r.members[0].offset, 0);
        EXPECT_EQ(r.members[1].offset, 4);
        EXPECT_EQ(r.td.size, 8);
    }
    {
        // The empty member takes no room, so the third one shares offset 8 and the data ends at 9,
        // which rounds up to 16.
        Rec r({&c1, &c0, &c1});  // size 0 aligns to 8 and raises the record to 8
        td_layout_struct(&r.td);
        EXPECT_EQ(r.members[1].offset, 8);
        EXPECT_EQ(r.members[2].offset, 8);
        EXPECT_EQ(r.td.size, 16);
    }
    {
        Rec r({&c4});
        // The flag reserves a 4-byte word in front of the member, so the member starts at 4 and
        // the record ends at 8. It must be set before the layout runs, since offsets are computed
        // there.
        r.members[0].flags = TD_MEMBER_WORD_BEFORE;
        td_layout_struct(&r.td);
        EXPECT_EQ(r.members[0].offset, 4);
        EXPECT_EQ(r.td.size, 8);
    }
    {
        Rec r({&c2, &c1}, 0x1, 0x80);
        td_layout_struct(&r.td);
        EXPECT_EQ(r.td.size, 4);
        EXPECT_EQ(r.td.sub_flags & 0x80, 0);  // layout no longer pending
    }
}

TEST(TdLayout, PackedStruct)
{
    type_desc a4 = {}, b4 = {}, a2 = {}, b2 = {};
    td_init_vector(&a4, TD_REG, 0, 7, 0);
    td_init_vector(&b4, TD_REG, 0, 3, 0);
    td_init_vector(&a2, TD_BIT, 0, 7, 0);
    td_init_vector(&b2, TD_BIT, 0, 3, 0);
    // Offsets of packed members are bit positions, and the member declared last takes the lowest
    // bits: b fills bits 0 to 3 and a starts at 4, giving 8 + 4 = 12 bits.
    Rec four({&a4, &b4}, 0x9);
    td_layout_struct(&four.td);
    EXPECT_EQ(four.members[1].offset, 0);
    EXPECT_EQ(four.members[0].offset, 4);
    EXPECT_EQ(four.td.size, 8);
    EXPECT_EQ(four.td.width, 12u);
    Rec two({&a2, &b2}, 0x29);
    td_layout_struct(&two.td);
    EXPECT_EQ(two.td.size, 4);
    EXPECT_EQ(two.td.flags & 0x21, 0x21u);
    // The flags go in with 0x20 set, exactly as for the struct before, and the layout clears it
    // after looking at the members. The same 12 bits then need 8 bytes instead of 4.
    Rec mixed({&a2, &b4}, 0x29);  // one 4-state member: the struct is 4-state
    td_layout_struct(&mixed.td);
    EXPECT_EQ(mixed.td.size, 8);
    EXPECT_EQ(mixed.td.flags & 0x20, 0u);
}

TEST(TdLayout, Unions)
{
    type_desc s2 = sized(2), s8 = sized(8), s4 = sized(4);
    {
        // Two 2-byte members overlap at offset 0, yet the union takes 4 bytes, so its size is not
        // simply that of the largest member.
        Rec u({&s2, &s2}, 0x1, 0x01);
        td_layout_union(&u.td);
        EXPECT_EQ(u.td.size, 4);
        EXPECT_EQ(u.members[0].offset, 0);
        EXPECT_EQ(u.members[1].offset, 0);
    }
    {
        Rec u({&s2, &s8, &s4}, 0x1, 0x03);  // tagged, unpacked: tag after the largest member
        td_layout_union(&u.td);
        EXPECT_STREQ(u.members[3].name, "_TAG_");
        EXPECT_EQ(u.members[3].type, td_builtin_sv_int());
        EXPECT_EQ(u.members[3].offset, 8);
        EXPECT_EQ(u.td.size, 16);  // 8 + 4 rounded up to alignment 8
    }
    {
        type_desc v8 = {}, v4 = {}, v2 = {};
        td_init_vector(&v8, TD_REG, 0, 7, 0);
        td_init_vector(&v4, TD_REG, 0, 3, 0);
        td_init_vector(&v2, TD_REG, 0, 1, 0);
        // The tag follows the widest member at bit 8, and 8 + 2 bits make the width of 10. It has
        // no type of its own, so code that walks the members must accept a null type in this
        // entry.
        Rec u({&v8, &v4, &v2}, 0x9, 0x03);  // packed tagged union of 3: 2 tag bits
        td_layout_union(&u.td);
        EXPECT_EQ(u.members[3].offset, 8);
        EXPECT_EQ(u.members[3].type, nullptr);
        EXPECT_EQ(u.td.size, 8);
        EXPECT_EQ(td_record_bit_width(&u.td), 10u);
    }
}

TEST(TdLayout, VhdlRecordScalarsFirst)
{
    type_desc arr{};
    td_init_array(&arr, 0, 0, 3, 1, td_builtin_character());
    // The array is declared first but placed second: the integer takes bytes 0 to 3 and the four
    // characters take 4 to 7.
    Rec r({&arr, td_builtin_integer()}, 0);
    td_layout_vhdl_record(&r.td);
    EXPECT_EQ(r.members[1].offset, 0);
    EXPECT_EQ(r.members[0].offset, 4);
    EXPECT_EQ(r.td.size, 8);

    type_desc open{};
    td_init_array(&open, 0, 0, 3, 0, td_builtin_character());  // unconstrained
    Rec u({&open, td_builtin_integer()}, 0);
    // A recognisable value that no layout of this record would produce, so the later check proves
    // that the offset was left alone.
    u.members[0].offset = 77;
    td_layout_vhdl_record(&u.td);
    EXPECT_EQ(u.td.size, 0);
    EXPECT_EQ(u.members[0].offset, 77);  // no offsets set
}

TEST(TdWidth, ByKind)
{
    type_desc nullarr{};
    // Running upward from 1 to 0 gives no elements, so the width is 0 and not a negative product.
    td_init_array(&nullarr, 0, 1, 0, 1, td_builtin_sv_int());
    EXPECT_EQ(td_bit_width(&nullarr), 0u);
    type_desc arr{};
    td_init_array(&arr, 0, 0, 3, 1, td_builtin_sv_int());
    EXPECT_EQ(td_bit_width(&arr), 128u);
    type_desc ref{}, iref{}, nature{}, unknown{}, real{};
    ref.kind = TD_REF;
    iref.kind = TD_IREF;
    nature.kind = TD_NATURE;
    // A kind without a rule of its own falls back on the stored width field.
    unknown.kind = 290;
    unknown.width = 77;
    td_init_vector(&real, TD_REAL, 0, 0, 0);
    EXPECT_EQ(td_bit_width(&ref), 32u);
    EXPECT_EQ(td_bit_width(&iref), 64u);
    EXPECT_EQ(td_bit_width(&nature), 1u);
    EXPECT_EQ(td_bit_width(&unknown), 77u);
    EXPECT_EQ(td_bit_width(td_builtin_integer()), 0u);
    EXPECT_EQ(td_field_bit_width(&real), 64u);
    // With this flag value the same real counts as 32 bits, the form that the declaration text
    // calls shortreal.
    real.flags = 0x4001;
    EXPECT_EQ(td_field_bit_width(&real), 32u);
    type_desc nested{};
    td_init_array(&nested, 0, 0, 1, 1, &arr);
    EXPECT_EQ(td_field_bit_width(&nested), 256u);
}

TEST(TdWidth, ValueWidthsFromValues)
{
    type_desc dyn{};
    td_init_array(&dyn, 0x5, 0, 0, 1, td_builtin_sv_int());
    // The width follows the count stored in the value, 5 elements of 32 bits = 160, and not the
    // type's range of one element.
    int32_t value[4] = {0, 5, 0, 0};  // count word second
    EXPECT_EQ(td_value_bit_width(&dyn, value), 160u);
    EXPECT_EQ(td_value_field_bit_width(&dyn, value), 160u);
    type_desc str{};
    str.kind = TD_STRING;
    int32_t obj[2] = {3, 0};
    // A string value is a pointer to its object, so the address of the handle is passed and not
    // the object itself. The length 3 in the object's first word gives 3 * 8 = 24 bits.
    const void* handle = obj;
    EXPECT_EQ(td_value_bit_width(&str, &handle), 24u);
    const void* none = nullptr;
    EXPECT_EQ(td_value_bit_width(&str, &none), 0u);
}

TEST(TdCounts, UnitScalarAccess)
{
    type_desc arr{};
    td_init_array(&arr, 0, 0, 3, 1, td_builtin_integer());
    type_desc arr2{};
    td_init_array(&arr2, 0, 0, 1, 1, &arr);
    EXPECT_EQ(td_unit_count(&arr2), 8);
    EXPECT_EQ(td_scalar_count(&arr2), 8);
    EXPECT_EQ(td_flat_element_count(&arr2), 8);
    type_desc acc{};
    td_init_access(&acc, td_builtin_integer());
    type_desc accarr{};
    td_init_array(&accarr, 0, 0, 2, 1, &acc);
    // The access member counts 1 and the array of accesses 3, which makes 4; the integer is left
    // as the single scalar.
    Rec r({&acc, &accarr, td_builtin_integer()}, 0);
    EXPECT_EQ(td_access_count(&r.td), 4);
    EXPECT_EQ(td_scalar_count(&r.td), 1);
    type_desc vec{};
    td_init_vector(&vec, TD_REG, 0, 69, 0);
    EXPECT_EQ(td_unit_count(&vec), 70);
    EXPECT_EQ(td_vector_element_count(&vec), 1);
}

TEST(TdCounts, MemberAtOffset)
{
    type_desc c1 = sized(1), c4 = sized(4);
    Rec r({&c1, &c4, &c4});
    td_layout_struct(&r.td);  // offsets 0, 4, 8
    struct Row {
        int32_t offset;
        int index;
    };
    // The result is the member with the greatest offset not above the one asked for. Offset 3 lies
    // in the padding after the first member and still gives 0, and 100, past the end, gives the
    // last.
    for (const Row& row : {Row{0, 0}, Row{3, 0}, Row{4, 1}, Row{8, 2}, Row{100, 2}})
        EXPECT_EQ(td_member_at_offset(&r.td, row.offset, 0), row.index) << row.offset;
    EXPECT_EQ(td_member_at_offset(&r.td, 0, 1), -1);
    type_desc v8{}, v4{};
    td_init_vector(&v8, TD_REG, 0, 7, 0);
    td_init_vector(&v4, TD_REG, 0, 3, 0);
    Rec p({&v8, &v4}, 0x9);
    td_layout_struct(&p.td);  // b at bit 0, a at bit 4
    // Declaration order and offset order differ in a packed struct, so bit 40, beyond the 12 bits,
    // yields index 0: that member has the highest offset.
    EXPECT_EQ(td_member_at_offset(&p.td, 2, 0), 1);
    EXPECT_EQ(td_member_at_offset(&p.td, 4, 0), 0);
    EXPECT_EQ(td_member_at_offset(&p.td, 40, 0), 0);
}

TEST(TdCounts, CContainers)
{
    type_desc inner{}, outer{};
    td_init_array(&inner, 0x10101, 0, 0, 1, td_builtin_integer());
    td_init_array(&outer, 0x10101, 0, 0, 1, &inner);
    EXPECT_EQ(inner.size, 16);
    EXPECT_EQ(td_c_container_depth(&outer), 2);
    EXPECT_EQ(td_c_container_base(&outer), td_builtin_integer());
}

}  // namespace
