// Type equality, ordering, shape comparison, predicates, element access and lookups.
#include "base/dstr.h"
#include "base/nopool.h"
#include "types/td_ctypes.h"
#include "types/type_desc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds type descriptors by hand and checks how they are compared, classified and walked.
// Scalars, vectors and arrays come from the td_init functions, while records and enums go through
// two small builders, and the remaining kinds are filled in field by field. Descriptors point at
// their element types and members, so the pointed-to objects are locals that live as long as the
// test uses them. The last argument of td_equal selects a strict comparison (1) or a loose one
// (0), and many checks run the same pair through both.
struct Rec {
    type_desc td{};
    std::vector<td_member> members;
    Rec(std::initializer_list<std::pair<const char*, const type_desc*>> ms, uint32_t flags = 0)
    {
        for (auto& [n, t] : ms)
            members.push_back(td_member{n, 0, const_cast<type_desc*>(t), 0, 0});
        // An empty member closes the array; the count set below comes from the argument list and
        // leaves it out.
        members.push_back(td_member{});
        td.kind = TD_RECORD;
        td.flags = flags;
        td.dir = 1;
        td.left.w[0] = td.left.w[1] = static_cast<uint32_t>(ms.size());
        // Taken only after the last push_back, which may move the storage. A copied Rec would
        // still point at the members of the first one.
        td.u.members = members.data();
    }
};

// Makes an enum over positions 0 to right, so right is the literal count minus one: two literals
// need 1. A descending enum swaps the bounds but keeps the same literal array.
type_desc enum_of(const char** lits, int32_t right, int dir = 1, uint32_t flags = 0)
{
    type_desc t{};
    if (dir == 1)
        td_init_enum(&t, flags, 1, 0, right, 1, lits);
    else
        td_init_enum(&t, flags, 1, right, 0, -1, lits);
    return t;
}

TEST(TdEqual, EnumsAndScalars)
{
    const char* upper[] = {"A", "B"};
    const char* lower[] = {"a", "b"};
    // Literals of this enum kind that differ only in case are equal in both modes, unlike those of
    // TD_VL_ENUM below, which differ even in the loose one.
    type_desc a = enum_of(upper, 1), b = enum_of(lower, 1);
    EXPECT_TRUE(td_equal(&a, &b, 1));
    EXPECT_TRUE(td_equal(&a, &b, 0));

    // The literal lists end in a null entry that the count of 2 does not include.
    td_vl_literal la[] = {{"A", nullptr}, {"B", nullptr}, {nullptr, nullptr}};
    td_vl_literal lb[] = {{"a", nullptr}, {"b", nullptr}, {nullptr, nullptr}};
    td_vl_enum_info ia{la, nullptr, nullptr, 2}, ib{lb, nullptr, nullptr, 2};
    type_desc va{}, vb{};
    va.kind = vb.kind = TD_VL_ENUM;
    va.u.p = &ia;
    vb.u.p = &ib;
    EXPECT_FALSE(td_equal(&va, &vb, 0));

    type_desc s1{}, s2{};
    // Ranges 0 to 9 and 0 to 99 count only in the strict mode.
    td_init_scalar(&s1, 0, 4, 0, 9, 1);
    td_init_scalar(&s2, 0, 4, 0, 99, 1);
    EXPECT_TRUE(td_equal(&s1, &s2, 0));
    EXPECT_FALSE(td_equal(&s1, &s2, 1));
    // Makes the bounds equal again, so that the flags are the only difference left.
    s2.right.i = 9;
    s2.flags = 0x40;  // flags differ while both lack bit 0x1: not decisive
    EXPECT_TRUE(td_equal(&s1, &s2, 1));
    EXPECT_TRUE(td_equal(nullptr, nullptr, 1));
    EXPECT_FALSE(td_equal(&s1, nullptr, 0));
}

TEST(TdEqual, ArraysRecordsMapped)
{
    type_desc a{}, b{};
    td_init_array(&a, 0x1, 0, 3, 1, td_builtin_integer());
    td_init_array(&b, 0x401, 0, 3, 1, td_builtin_integer());
    EXPECT_TRUE(td_equal(&a, &b, 0));
    EXPECT_TRUE(td_equal(&a, &b, 1));  // 0x400 is ignored in both modes
    // Puts the flags back to those of a, leaving the right bound, 3 against 7, as the one
    // difference.
    b.flags = 0x1;
    b.right.i = 7;
    EXPECT_FALSE(td_equal(&a, &b, 1));
    EXPECT_TRUE(td_equal(&a, &b, 0));

    Rec r1({{"x", td_builtin_integer()}, {"y", td_builtin_bit()}});
    Rec r2({{"x", td_builtin_integer()}, {"y", td_builtin_bit()}});
    // Member offsets play no part in equality, even in the strict mode. Member names do, with
    // their case, even in the loose one.
    r2.members[1].offset = 40;
    EXPECT_TRUE(td_equal(&r1.td, &r2.td, 1));
    r2.members[1].name = "Y";
    EXPECT_FALSE(td_equal(&r1.td, &r2.td, 0));

    const char* lits[] = {"A", "B"};
    type_desc base = enum_of(lits, 1);
    td_map_node n1{nullptr, 1, 0xF, 1}, m1{nullptr, 1, 0xFF, 1};
    td_map_table t1{&n1, &base, 0, 1}, t2{&m1, &base, 0, 1};
    type_desc e1{}, e2{};
    e1.kind = e2.kind = TD_MAPPED_ENUM;
    e1.u.p = &t1;
    e2.u.p = &t2;
    EXPECT_TRUE(td_equal(&e1, &e2, 1));  // masks are not compared
    // With the masks already shown not to matter, changing the literal from 1 to 0 is what breaks
    // the equality.
    m1.literal = 0;
    EXPECT_FALSE(td_equal(&e1, &e2, 1));
}

TEST(TdEqual, VectorsAccessAssoc)
{
    // Both vectors are 8 bits wide, 7:0 and 15:8, yet the strict mode tells them apart by their
    // bounds. The loose mode ignores even the width, as the match with a scalar reg shows.
    type_desc v1{}, v2{};
    td_init_vector(&v1, TD_REG, 0, 7, 0);
    td_init_vector(&v2, TD_REG, 0, 15, 8);
    EXPECT_TRUE(td_equal(&v1, &v2, 0));
    EXPECT_FALSE(td_equal(&v1, &v2, 1));
    EXPECT_TRUE(td_equal(&v1, td_builtin_reg_scalar(), 0));
    type_desc i1{};
    td_init_vector(&i1, TD_REG, 1, 31, 0);
    // Since the loose mode ignores bounds, it is the marks on i1, not its 32 bits, that set it
    // apart from v1.
    i1.flags |= 0x4000;
    EXPECT_FALSE(td_equal(&i1, &v1, 0));

    type_desc acc1{}, acc2{};
    // An access type is compared through its target in the same mode, so the result follows that
    // of v1 and v2. A missing target does not equal a present one.
    td_init_access(&acc1, &v1);
    td_init_access(&acc2, &v2);
    EXPECT_TRUE(td_equal(&acc1, &acc2, 0));
    EXPECT_FALSE(td_equal(&acc1, &acc2, 1));
    td_init_access(&acc2, nullptr);
    EXPECT_FALSE(td_equal(&acc1, &acc2, 1));

    // The first type of the pair is the element and the second the index. Only the index types
    // differ here, and they are compared in the mode passed in.
    td_pair_rec p1{td_builtin_integer(), &v1}, p2{td_builtin_integer(), &v2};
    type_desc as1{}, as2{};
    as1.kind = as2.kind = TD_ASSOC;
    as1.u.p = &p1;
    as2.u.p = &p2;
    EXPECT_TRUE(td_equal(&as1, &as2, 0));
    EXPECT_FALSE(td_equal(&as1, &as2, 1));
}

TEST(TdCompare, Orders)
{
    type_desc a{}, b{};
    // The ranges differ only in the right bound, 9 against 10, which decides the order. A null
    // descriptor sorts before a real one.
    td_init_scalar(&a, 0, 4, 0, 9, 1);
    td_init_scalar(&b, 0, 4, 0, 10, 1);
    EXPECT_LT(td_compare(&a, &b), 0);
    EXPECT_GT(td_compare(&b, &a), 0);
    EXPECT_EQ(td_compare(&a, &a), 0);
    EXPECT_LT(td_compare(nullptr, &a), 0);
    EXPECT_GT(td_compare(&a, nullptr), 0);
    EXPECT_EQ(td_compare_shape(&a, &b), 0);  // both non-null ranges
    type_desc n{};
    // Ascending from 5 to 0 holds no values. Shape comparison ignores the sizes of ranges that do
    // hold some, but places an empty one after them.
    td_init_scalar(&n, 0, 4, 5, 0, 1);  // null range
    EXPECT_GT(td_compare_shape(&n, &a), 0);
    EXPECT_LT(td_compare_shape(&a, &n), 0);
    type_desc t1{}, t2{};
    td_init_time(&t1, 0, 8, 0, 100, 1);
    td_init_time(&t2, 0, 8, 0, 200, 1);
    EXPECT_LT(td_compare(&t1, &t2), 0);
}

TEST(TdShape, VerilogVectorsAndShapes)
{
    type_desc v1{}, v2{};
    td_init_vector(&v1, TD_REG, 0, 7, 0);
    td_init_vector(&v2, TD_REG, 0, 7, 0);
    EXPECT_TRUE(td_same_verilog_vector(&v1, &v2));
    // One changed bound is enough: 8:0 against 7:0. The arrays below use v2 in this changed state.
    v2.left.i = 8;
    EXPECT_FALSE(td_same_verilog_vector(&v1, &v2));
    type_desc a1{}, a2{};
    td_init_array(&a1, 0, 0, 3, 1, &v1);
    td_init_array(&a2, 0, 0, 3, 1, &v1);
    EXPECT_TRUE(td_same_shape(&a1, &a2));
    // The outer bounds still agree, so the difference is found by going down into the element
    // type.
    a2.u.elem = &v2;
    EXPECT_FALSE(td_same_shape(&a1, &a2));
}

TEST(TdShape, FirstLengthMismatch)
{
    type_desc a{}, b{};
    td_init_array(&a, 0, 0, 7, 1, td_builtin_integer());
    td_init_array(&b, 0, 0, 3, 1, td_builtin_integer());
    dstr text;
    dstrInit(&text);
    int64_t lengths[2] = {};
    // The lengths are element counts: 0 to 7 gives 8 and 0 to 3 gives 4. A mismatch at the
    // outermost level leaves the text empty.
    EXPECT_TRUE(td_first_length_mismatch(&text, &a, &b, lengths));
    EXPECT_EQ(lengths[0], 8);
    EXPECT_EQ(lengths[1], 4);
    EXPECT_STREQ(dstrValue(&text), "");

    type_desc oa{}, ob{};
    // Both outer arrays have 2 elements, so the search goes one level down and the text names that
    // level, counted from 1.
    td_init_array(&oa, 0, 0, 1, 1, &a);
    td_init_array(&ob, 0, 0, 1, 1, &b);
    dstrClear(&text);
    EXPECT_TRUE(td_first_length_mismatch(&text, &oa, &ob, lengths));
    EXPECT_STREQ(dstrValue(&text), "depth 2");

    // Inside a record the place is given by the field's name instead of a depth.
    Rec r1({{"f", &a}}), r2({{"f", &b}});
    dstrClear(&text);
    EXPECT_TRUE(td_first_length_mismatch(&text, &r1.td, &r2.td, lengths));
    EXPECT_STREQ(dstrValue(&text), "element \"f\"");
    EXPECT_FALSE(td_first_length_mismatch(&text, &a, &a, lengths));
    dstrFree(&text);
}

TEST(TdCompat, Arrays)
{
    type_desc a{}, b{}, open{};
    // The bounds differ but the counts agree: 3 - 0 + 1 and 4 - 1 + 1 are both 4. The two array
    // checks answer differently for this pair.
    td_init_array(&a, 0, 0, 3, 1, td_builtin_integer());
    td_init_array(&b, 0, 1, 4, 1, td_builtin_integer());
    // Direction 0 leaves the array unconstrained, so it is refused although its stored bounds
    // equal those of a.
    td_init_array(&open, 0, 0, 3, 0, td_builtin_integer());
    EXPECT_FALSE(td_arrays_compatible(&a, &b));
    EXPECT_TRUE(td_arrays_fully_compatible(&a, &b));  // equal counts
    EXPECT_FALSE(td_arrays_fully_compatible(&a, &open));
    Rec r1({{"f", &a}}), r2({{"f", &b}});
    const type_desc* m = nullptr;
    const type_desc* o = nullptr;
    const char* name = nullptr;
    // On failure the outputs name the first clash: the field's type in the first record, its type
    // in the second, and the field name.
    EXPECT_FALSE(td_records_compatible(&r1.td, &r2.td, &m, &o, &name));
    EXPECT_EQ(m, &a);
    EXPECT_EQ(o, &b);
    EXPECT_STREQ(name, "f");
}

TEST(TdPredicates, StandardTypes)
{
    const char* ul[] = {"'U'", "'X'", "'0'", "'1'", "'Z'", "'W'", "'L'", "'H'", "'-'"};
    type_desc asc = enum_of(ul, 8);
    EXPECT_TRUE(td_is_std_ulogic(&asc));
    // The same nine literals counted down from 8 to 0 are not accepted; the direction matters as
    // well as the names.
    type_desc desc = enum_of(ul, 8, -1);
    EXPECT_FALSE(td_is_std_ulogic(&desc));
    // Mixed case on purpose: the literal names are matched without regard to it.
    const char* b1[] = {"false", "TRUE"};
    type_desc boo = enum_of(b1, 1);
    EXPECT_TRUE(td_is_boolean(&boo));
    const char* bits[] = {"'0'", "'1'"};
    type_desc bit = enum_of(bits, 1);
    EXPECT_TRUE(td_is_bit(&bit));
    EXPECT_TRUE(td_is_logic_like_enum(&bit));
    // The number of literals fits a bit type, but the names do not. Both occur in the nine-value
    // list above, yet not at its start, so the enum is not logic-like either.
    const char* lh[] = {"'L'", "'H'"};
    type_desc other = enum_of(lh, 1);
    EXPECT_FALSE(td_is_bit(&other));
    EXPECT_FALSE(td_is_logic_like_enum(&other));
    // The first three of the nine literals are enough to count as logic-like.
    const char* ux[] = {"'U'", "'X'", "'0'"};
    type_desc prefix = enum_of(ux, 2);
    EXPECT_TRUE(td_is_logic_like_enum(&prefix));
    EXPECT_TRUE(td_is_character(td_builtin_character()));
    EXPECT_FALSE(td_is_character(td_builtin_character7()));
    EXPECT_TRUE(td_is_character7(td_builtin_character7()));
}

TEST(TdPredicates, Lookups)
{
    Rec r({{"a", td_builtin_integer()}, {"b", td_builtin_bit()}, {"a", td_builtin_bit()}});
    EXPECT_EQ(td_find_member(&r.td, "a"), 2);  // the later of two
    EXPECT_EQ(td_find_member(&r.td, "A"), -1);
    EXPECT_EQ(td_find_member_nocase(&r.td, "B"), 1);
    EXPECT_EQ(td_enum_literal_index(td_builtin_boolean(), "true"), 1);
    EXPECT_EQ(td_enum_literal_index(td_builtin_boolean(), "maybe"), -1);
    EXPECT_EQ(td_enum_literal_index(nullptr, "x"), -1);
    // Two separate things hide a member: flag 0x1000, or a name that begins with '#'. Flag 0x2000
    // does not hide it.
    td_member hidden{"x", 0, nullptr, 0x1000, 0};
    td_member internal{"#x", 0, nullptr, 0, 0};
    td_member visible{"x", 0, nullptr, 0x2000, 0};
    EXPECT_FALSE(td_member_is_visible(&hidden));
    EXPECT_FALSE(td_member_is_visible(&internal));
    EXPECT_TRUE(td_member_is_visible(&visible));
    // A leading '<' marks a name as hidden, and a null name counts as hidden too.
    EXPECT_FALSE(td_name_is_visible("<anon>"));
    EXPECT_FALSE(td_name_is_visible(nullptr));
}

TEST(TdPredicates, Languages)
{
    type_desc reg{};
    td_init_vector(&reg, TD_REG, 0, 7, 0);
    EXPECT_TRUE(td_is_verilog_type(&reg));
    EXPECT_FALSE(td_is_vhdl_type(&reg));
    EXPECT_TRUE(td_is_vhdl_type(td_builtin_integer()));
    type_desc arr{};
    // The array itself carries no language mark; it is Verilog because its element is.
    td_init_array(&arr, 0, 0, 3, 1, &reg);
    EXPECT_TRUE(td_is_verilog_type(&arr));
    EXPECT_TRUE(td_is_verilog_type(td_builtin_verilog_bit()));
    EXPECT_FALSE(td_is_sv_variable_type(td_builtin_verilog_bit()));
    EXPECT_FALSE(td_is_sv_integer_type(td_builtin_sv_int()));  // no integer-like mark
    type_desc integer{};
    td_init_vector(&integer, TD_REG, 1, 31, 0);
    integer.flags |= 0x4000;
    EXPECT_TRUE(td_is_sv_integer_type(&integer));
    // The range is now 31:1, which is 31 bits, so the integer mark alone is not enough.
    integer.right.i = 1;
    EXPECT_FALSE(td_is_sv_integer_type(&integer));
    // This record is built with flags 0x401, while the one below has none and a VHDL integer as
    // its member.
    Rec sv({{"a", &reg}}, 0x401);
    EXPECT_TRUE(td_is_verilog_type(&sv.td));
    Rec vh({{"a", td_builtin_integer()}});
    EXPECT_TRUE(td_is_vhdl_type(&vh.td));
}

TEST(TdPredicates, ConstraintsAndDynamic)
{
    type_desc open{}, closed{};
    td_init_array(&open, 0, 0, 3, 0, td_builtin_integer());
    td_init_array(&closed, 0, 0, 3, 1, td_builtin_integer());
    // With one open and one closed field both predicates are false, so neither can be used as the
    // negation of the other.
    Rec mixed({{"o", &open}, {"c", &closed}});
    EXPECT_FALSE(td_is_fully_constrained(&mixed.td));
    EXPECT_FALSE(td_is_fully_unconstrained(&mixed.td));
    // The integer field has no range to leave open and does not count against the record. With no
    // array field at all, as in the next record, the answer is false.
    Rec opens({{"o", &open}, {"i", td_builtin_integer()}});
    EXPECT_TRUE(td_record_fully_unconstrained(&opens.td));
    Rec none({{"i", td_builtin_integer()}});
    EXPECT_FALSE(td_record_fully_unconstrained(&none.td));

    td_clear_index_types();
    type_desc cls{};
    cls.kind = TD_REF;
    type_desc arr{};
    td_init_array(&arr, 0x1, 0, 3, 1, &cls);
    // The TD_REF element counts as dynamic only when the second argument is not 0; both 1 and -1
    // find it.
    EXPECT_EQ(td_contains_dynamic(&arr, 0), 0);
    EXPECT_EQ(td_contains_dynamic(&arr, 1), 1);
    EXPECT_EQ(td_contains_dynamic(&arr, -1), 1);
    EXPECT_EQ(td_contains_dynamic_any(&arr, 0), 0);
    EXPECT_EQ(td_contains_dynamic_any(&arr, 1), 1);
}

// A descriptor released and a new one built in the same storage must not get the old
// memoised answer: every release path drops the memo entry of its descriptor.
TEST(TdPredicates, DynamicMemoForgetsReleasedDescriptor)
{
    // Static so that the lambda can use it without a capture, which a plain function pointer would
    // not allow.
    static int released = 0;
    auto no_release = [](void*) { ++released; };  // keeps the storage for reuse
    type_desc slot{};
    const char* lits[] = {"A", "B"};
    td_init_enum(&slot, 0, 1, 0, 1, 1, lits);
    // This first query puts the answer 0 in the memo under the address of slot.
    EXPECT_EQ(td_contains_dynamic(&slot, -1), 0);
    released = 0;
    td_free_enum_literals(&slot, 1, no_release);
    EXPECT_GT(released, 0);

    slot = type_desc{};
    slot.kind = TD_ASSOC;  // a new descriptor at the same address
    // A stale entry for this address would still answer 0 here.
    EXPECT_EQ(td_contains_dynamic(&slot, -1), 1);

    type_desc* rec = td_new_record(1);
    // Reaches the reused address a second way, as the type of a record's member.
    rec->u.members[0] = td_member{nopool_strdup("r"), 0, &slot, 0, 0};
    EXPECT_EQ(td_contains_dynamic(rec, -1), 1);
    td_free(rec);
    td_clear_index_types();
}

TEST(TdElements, Access)
{
    type_desc v{};
    td_init_vector(&v, TD_REG, 0, 7, 0);
    type_desc inner{}, outer{};
    td_init_array(&inner, 0, 0, 3, 1, &v);
    td_init_array(&outer, 0, 0, 1, 1, &inner);
    EXPECT_EQ(td_element_type(&outer), &inner);
    EXPECT_EQ(td_innermost_element(&outer), &v);
    EXPECT_EQ(td_base_element(&outer), &v);
    // A type without elements is returned as its own element type, not as null.
    EXPECT_EQ(td_element_type(td_builtin_verilog_bit()), td_builtin_verilog_bit());
    // The container is the last array before the element: inner, while the innermost element is v.
    EXPECT_EQ(td_innermost_container(&outer), &inner);
    int depth = 1;
    EXPECT_EQ(td_element_at_depth(&outer, &depth), &inner);
    depth = 5;  // the chain ends at a packed vector: one more step, no type
    EXPECT_EQ(td_element_at_depth(&outer, &depth), nullptr);
    // The depth is also an output: the 5 asked for is cut down to the 2 steps that the chain
    // offers.
    EXPECT_EQ(depth, 2);
    type_desc ints{};
    td_init_array(&ints, 0, 0, 3, 1, td_builtin_integer());
    depth = 3;  // ends at an unpacked type: that type
    EXPECT_EQ(td_element_at_depth(&ints, &depth), td_builtin_integer());
    type_desc packed{};
    // The bits in 0x9 make this array packed. td_element_base stops there and treats it as one
    // element, without going on to v.
    td_init_array(&packed, 0x9, 0, 3, 1, &v);
    type_desc holder{};
    td_init_array(&holder, 0, 0, 1, 1, &packed);
    EXPECT_EQ(td_element_base(&holder), &packed);
    EXPECT_TRUE(td_base_is_packed(&holder));
    td_pair_rec pr{&v, td_builtin_integer()};
    type_desc assoc{};
    assoc.kind = TD_ASSOC;
    assoc.u.p = &pr;
    EXPECT_EQ(td_element_type(&assoc), &v);
    EXPECT_EQ(td_innermost_element(&assoc), &v);
}

TEST(TdPredicates, SimpleAndFixed)
{
    type_desc v{};
    td_init_vector(&v, TD_REG, 0, 7, 0);
    type_desc dyn{};
    // Flags 0x5 make the array dynamic, so it has no fixed size even though it carries the bounds
    // 0 to 0.
    td_init_array(&dyn, 0x5, 0, 0, 1, &v);
    EXPECT_TRUE(td_is_dynamic_array(&dyn));
    EXPECT_FALSE(td_is_fixed_size(&dyn));
    EXPECT_TRUE(td_is_fixed_size(&v));
    EXPECT_TRUE(td_is_simple_value(&v, 0));
    type_desc slv{};
    // An 8-element std_ulogic array, 7 down to 0, passes as a simple value here but not as a
    // simple container further down.
    td_init_array(&slv, 0, 7, 0, -1, td_builtin_std_ulogic());
    EXPECT_TRUE(td_is_simple_value(&slv, 0));
    const char* chars[] = {"'a'", "'b'"};
    type_desc char_enum = enum_of(chars, 1);
    EXPECT_FALSE(td_is_simple_value(&char_enum, 0));             // made of character literals
    EXPECT_TRUE(td_is_simple_value(td_builtin_character(), 0));  // NUL ... are not
    EXPECT_TRUE(td_is_simple_value(td_builtin_boolean(), 0));
    EXPECT_FALSE(td_is_simple_container(&slv, 0));  // its element is a character enum
    type_desc regs{};
    td_init_array(&regs, 0, 0, 3, 1, &v);
    EXPECT_TRUE(td_is_simple_container(&regs, 0));
    EXPECT_TRUE(td_is_handle_type(&dyn));
}

}  // namespace
