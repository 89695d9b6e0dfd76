// Reference tests, the leaf walk, slice types, transaction types, counted maps, colour
// schemes and subscript parsing.
#include "base/nopool.h"
#include "types/td_ctypes.h"
#include "types/tr_types.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A class declaration as the reader would hold it: the name in the first word.
struct ClassDecl {
    const char* name;
};

// Builds a record descriptor over a member array it owns. The members keep the pointers passed in,
// so those types must outlive the Rec. td.u.members points into this object's own vector, so a
// copied Rec would still refer to the storage of the original.
struct Rec {
    type_desc td{};
    std::vector<td_member> members;
    Rec(std::initializer_list<std::pair<const char*, const type_desc*>> ms, int kind = TD_RECORD)
    {
        // td_member takes a non-const type pointer, hence the cast; callers pass shared built-in
        // types here as well as locals.
        for (auto& [n, t] : ms)
            members.push_back(td_member{n, 0, const_cast<type_desc*>(t), 0, 0});
        // The blank member ends the list for a walker that looks for an end. It is left out of the
        // count below, which comes from ms.size().
        members.push_back(td_member{});
        td.kind = static_cast<int16_t>(kind);
        // Both halves of left carry the member count: a Rec built from six members holds 6 and 6.
        td.left.w[0] = td.left.w[1] = static_cast<uint32_t>(ms.size());
        // Taken after the last push_back, because growth of the vector moves its storage and would
        // leave an earlier pointer dangling.
        td.u.members = members.data();
    }
};

// Makes a class reference that borrows both pointers: the declaration goes in high.p and the
// optional class record in u.rec_td. With rec left null the declaration's name is all there is to
// judge the class by.
type_desc class_ref(ClassDecl* decl, type_desc* rec = nullptr)
{
    type_desc t{};
    t.kind = TD_REF;
    t.high.p = decl;
    t.u.rec_td = rec;
    return t;
}

// The environment is shared by the whole process, so the variable is cleared on both sides of a
// test; a test that sets it cannot change the next one.
class Refs : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("QZT_NO_CLASS_LOGGING");
        td_clear_index_types();
    }
    void TearDown() override { unsetenv("QZT_NO_CLASS_LOGGING"); }
};

// Both mailbox__ names have the same form, so the two references differ mainly in their records:
// six members including the queue fields against a single x. This shows that the prefix is not
// enough to be taken for a mailbox.
TEST_F(Refs, MailboxAndClasses)
{
    type_desc any{};
    Rec body({{"x", &any},
              {"items", &any},
              {"maxItems", &any},
              {"read_awaiting", &any},
              {"write_awaiting", &any},
              {"y", &any}});
    ClassDecl mb{"mailbox__3"}, plain{"mailbox__4"}, sem{"semaphore"}, other{"packet"};
    type_desc r1 = class_ref(&mb, &body.td);
    EXPECT_TRUE(td_is_mailbox_class(&r1));
    Rec empty({{"x", &any}});
    type_desc r2 = class_ref(&plain, &empty.td);
    EXPECT_FALSE(td_is_mailbox_class(&r2));
    type_desc s = class_ref(&sem);
    // Depth 0 is enough when the reference itself names the class. No record is attached, so the
    // match rests on the declaration's name.
    EXPECT_TRUE(td_refers_to_class(&s, "semaphore", 0));
    EXPECT_TRUE(td_refers_to_semaphore(&s, 0));
    // Nested deep inside arrays and records: only a negative depth reaches it.
    Rec inner({{"s", &s}});
    // The path from outer to the semaphore is record, array, record, reference. A depth of 1 runs
    // out on the way, while -1 sets no such limit.
    type_desc arr{};
    td_init_array(&arr, 0x1, 0, 1, 1, &inner.td);
    Rec outer({{"a", &arr}});
    EXPECT_FALSE(td_refers_to_class(&outer.td, "semaphore", 1));
    EXPECT_TRUE(td_refers_to_class(&outer.td, "semaphore", -1));
    // The same value 1 that failed as a depth in td_refers_to_class succeeds here, so the last
    // argument of this function must not be read as a level count.
    EXPECT_TRUE(td_refers_to_semaphore(&outer.td, 1));
    type_desc o = class_ref(&other);
    EXPECT_FALSE(td_refers_to_mailbox(&o, 1));
}

// The second argument is the enclosing type. Passing a type as its own enclosing type asks about
// it standing alone; the dynamic array below shows the answer changing with what surrounds it.
TEST_F(Refs, Recordable)
{
    ClassDecl sem{"semaphore"}, pkt{"packet"};
    type_desc s = class_ref(&sem), p = class_ref(&pkt);
    EXPECT_FALSE(td_is_recordable(&s, &s, 0));
    EXPECT_TRUE(td_is_recordable(td_builtin_sv_int(), td_builtin_sv_int(), 0));
    type_desc ch{};
    ch.kind = TD_CHANDLE;
    EXPECT_FALSE(td_is_recordable(&ch, &ch, 0));
    EXPECT_TRUE(td_is_recordable(&p, &p, 0));
    EXPECT_TRUE(td_is_handle_kind(&p));
    // The same descriptor is asked before and after the variable is set, and the answer flips. The
    // setting must therefore not be cached on first use.
    setenv("QZT_NO_CLASS_LOGGING", "1", 1);
    EXPECT_FALSE(td_is_handle_kind(&p));
    unsetenv("QZT_NO_CLASS_LOGGING");

    type_desc dyn{};
    td_init_array(&dyn, 0x5, 0, 0, 1, td_builtin_sv_int());
    Rec cls({{"d", &dyn}});
    cls.td.high.p = &pkt;  // a class record
    // The two enclosing records have the same member and differ in high.p. A class record, with
    // its declaration there, lets the dynamic array be recorded; a plain record does not.
    EXPECT_TRUE(td_is_recordable(&dyn, &cls.td, 0));
    Rec plain({{"d", &dyn}});
    EXPECT_FALSE(td_is_recordable(&dyn, &plain.td, 0));
    type_desc file{};
    td_init_file(&file, td_builtin_integer());
    EXPECT_FALSE(td_is_recordable(&file, &file, 0));
}

// A leaf is a unit of storage whose size depends on the kind: a 70-bit reg takes 70 / 32 rounded
// up, 3 leaves, while a scalared net of the same width takes one for each bit, 70.
TEST_F(Refs, LeafCounts)
{
    type_desc reg70{};
    td_init_vector(&reg70, TD_REG, 0, 69, 0);
    reg70.flags &= ~0x8u;  // not packed: counted in 32-bit words
    EXPECT_EQ(td_leaf_count(&reg70), 3);
    type_desc net70{};
    td_init_vector(&net70, TD_NET, 0, 69, 0);  // scalared net
    EXPECT_EQ(td_leaf_count(&net70), 70);
    // The packed flag is left as td_init_vector sets it. The result is 3 as for reg70, so clearing
    // the flag makes no difference to a reg of this width.
    type_desc packed70{};
    td_init_vector(&packed70, TD_REG, 0, 69, 0);
    EXPECT_EQ(td_leaf_count(&packed70), 3);
    type_desc arr{};
    td_init_array(&arr, 0, 0, 3, 1, td_builtin_integer());
    EXPECT_EQ(td_leaf_count(&arr), 4);
    // Bounds 1 to 0 with an ascending direction describe an empty range, so the count is 0 and not
    // 2.
    type_desc nul{};
    td_init_array(&nul, 0, 1, 0, 1, td_builtin_integer());
    EXPECT_EQ(td_leaf_count(&nul), 0);
    Rec r({{"a", &arr}, {"#hidden", td_builtin_integer()}, {"b", td_builtin_integer()}});
    // The array gives 4 and b gives 1. The member whose name starts with # adds nothing, otherwise
    // the sum would be 6.
    EXPECT_EQ(td_leaf_count(&r.td), 5);
    Rec u({{"a", &arr}, {"b", td_builtin_integer()}});
    u.td.sub_flags = 0x01;  // untagged union: the largest member
    // The members overlap, so the result is the larger of 4 and 1 and not their sum of 5.
    EXPECT_EQ(td_leaf_count(&u.td), 4);
    type_desc file{};
    td_init_file(&file, td_builtin_integer());
    EXPECT_EQ(td_leaf_count(&file), 0);
}

// Slice bounds are given left then right, and the direction follows from them: 3 and 0 give a
// descending slice of 3 - 0 + 1 = 4 elements with high 3.
TEST(Slices, SliceTypes)
{
    type_desc* vec = td_new_std_ulogic_vector(8);
    type_desc* s = td_new_slice_type(vec, 3, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->size, 4);
    EXPECT_EQ(s->dir, -1);
    EXPECT_EQ(s->high.i, 3);
    EXPECT_EQ(s->u.elem, td_builtin_std_ulogic());
    // With the last argument set, the same bounds give size 0, so size alone does not tell how
    // many elements lie between the bounds.
    type_desc* u = td_new_slice_type(vec, 3, 0, 1);
    EXPECT_EQ(u->size, 0);
    type_desc sv{};
    // This vector is signed, which makes the check two lines down meaningful: the flag must be
    // dropped by the slice and not just happen to be clear.
    td_init_vector(&sv, TD_REG, 1, 7, 0);
    type_desc* rs = td_new_slice_type(&sv, 3, 0, 0);
    EXPECT_FALSE(rs->flags & 0x2);  // a slice is not signed
    // A type without elements and a null type both answer null, so a caller has to check the
    // result before using it.
    EXPECT_EQ(td_new_slice_type(td_builtin_integer(), 0, 1, 0), nullptr);
    EXPECT_EQ(td_new_slice_type(nullptr, 0, 1, 0), nullptr);
    type_desc* ul = td_new_std_ulogic_slice(&sv, 5, 2);
    EXPECT_EQ(ul->size, 4);
    EXPECT_EQ(ul->left.i, 5);
    EXPECT_EQ(ul->right.i, 2);
    // The element of s is the shared std_ulogic descriptor, checked above by address. Releasing a
    // slice must free its own block and leave the element alone.
    zvxFree(s);
    zvxFree(u);
    zvxFree(rs);
    td_free(ul);
    td_free(vec);
}

TEST(Slices, DisplayPredicates)
{
    type_desc nul{}, open{};
    // An ascending range from 1 to 0 is empty and has nothing to expand. The next array has
    // direction 0 and is composite whatever its bounds say.
    td_init_array(&nul, 0, 1, 0, 1, td_builtin_integer());
    td_init_array(&open, 0, 0, 3, 0, td_builtin_integer());
    EXPECT_FALSE(td_is_composite(&nul));
    EXPECT_TRUE(td_is_composite(&open));
    EXPECT_FALSE(td_is_composite(nullptr));
    type_desc v{};
    td_init_vector(&v, TD_REG, 0, 7, 0);
    EXPECT_TRUE(td_is_composite(&v));
    EXPECT_TRUE(td_is_array_composite(&v));
    const char* lits[] = {"a", td_reserved_assertion_literal};
    type_desc e{};
    // The enum keeps the address of lits and does not copy the array: replacing lits[1] further
    // down changes the answer for e. The array must live as long as the type is used.
    td_init_enum(&e, 0, 1, 0, 1, 1, lits);
    EXPECT_TRUE(td_is_composite(&e));
    std::string same_text = td_reserved_assertion_literal;
    lits[1] = same_text.c_str();  // the same text at another address: not the marker
    EXPECT_FALSE(td_is_composite(&e));
    Rec r({{"a", &v}});
    EXPECT_TRUE(td_is_composite(&r.td));
    EXPECT_FALSE(td_is_array_composite(&r.td));

    // The two flag words differ in bit 0x20 alone, and that bit moves the storage kind from TD_REG
    // to TD_BIT.
    type_desc p4{}, p2{};
    p4.kind = p2.kind = TD_RECORD;
    p4.flags = 0x9;
    p2.flags = 0x29;
    EXPECT_EQ(td_storage_kind(&p4), TD_REG);
    EXPECT_EQ(td_storage_kind(&p2), TD_BIT);
    // A null type also answers TD_EVENT, so this result by itself does not prove that there is an
    // event type.
    EXPECT_EQ(td_storage_kind(nullptr), TD_EVENT);
    EXPECT_EQ(td_storage_kind(td_builtin_integer()), TD_SCALAR);

    EXPECT_TRUE(td_is_compare_enum(td_builtin_compare_enum()));
    // The std::string on the right makes this a comparison of text; two plain char pointers would
    // be compared by address.
    EXPECT_EQ(td_builtin_compare_enum()->u.literals[4], std::string("diff-instant"));
    EXPECT_EQ(td_builtin_event()->kind, TD_EVENT);
    EXPECT_EQ(td_builtin_event()->size, 8);
    // Repeated calls hand out one descriptor, so a caller must not treat it as its own copy.
    EXPECT_EQ(td_builtin_event(), td_builtin_event());
}

// ---------------------------------------------------------------------------------------
// Transaction types
// ---------------------------------------------------------------------------------------
TEST(TrTypes, StateAndNames)
{
    struct Row {
        int index;
        const char* name;
    };
    // Index 3 is the last value of the state type, whose right bound is checked below, while -1
    // lies outside it. Both read as corrupt, so a bad index still yields printable text.
    for (const Row& r : {Row{0, "<Active>"}, Row{1, "<Undefined>"}, Row{2, "<Inactive>"}, Row{3, "<Corrupt>"},
                         Row{-1, "<Corrupt>"}})
        EXPECT_STREQ(tr_state_name(r.index), r.name);
    EXPECT_EQ(td_builtin_tr_state()->size, 1);
    EXPECT_EQ(td_builtin_tr_state()->right.i, 3);
    // Copying the shared state type returns the same pointer, and td_free leaves it in place. Code
    // can therefore pair a copy with a free without knowing whether the type is shared.
    EXPECT_EQ(td_copy_tr_type(td_builtin_tr_state(), nullptr, nullptr), td_builtin_tr_state());
    td_free(td_builtin_tr_state());  // shared: kept
    EXPECT_EQ(td_builtin_tr_state()->kind, TD_TR_STATE);
    EXPECT_EQ(td_builtin_time64()->width, 64u);
    EXPECT_EQ(td_builtin_integer32()->width, 32u);
    EXPECT_EQ(td_builtin_integer32()->left.i, INT32_MIN);
    // The minimum is written as a subtraction because 9223372036854775808 does not fit a signed
    // 64-bit literal.
    EXPECT_STREQ(int64_text(-9223372036854775807LL - 1), "-9223372036854775808");
}

// Sizes 4, 8 and 1 add up to 13, but alignment puts the members at 0, 8 and 16. The end at 17 is
// then rounded up to a multiple of 8, which gives 24.
TEST(TrTypes, AggregateSizes)
{
    type_desc i4{}, r8{}, c1{};
    td_init_scalar(&i4, 0, 4, 0, 1, 1);
    td_init_float(&r8, 0, 8, 0, 1, 1);
    td_init_enum(&c1, 0, 1, 0, 1, 1, nullptr);
    td_member ms[] = {{"a", 0, &i4, 0, 0}, {"b", 0, &r8, 0, 0}, {"c", 0, &c1, 0, 0}};
    type_desc agg{};
    // The offsets are written into the caller's own array: ms starts with zeros and is read back
    // just below. It must be writable and outlive agg.
    td_init_tr_aggregate(&agg, TD_TR_ATTR, 3, ms);
    EXPECT_EQ(agg.size, 24);  // the layout's size, not the 13 summed first
    EXPECT_EQ(ms[1].offset, 8);
    EXPECT_EQ(ms[2].offset, 16);
    type_desc* copy = td_copy_tr_type(&agg, nullptr, nullptr);
    EXPECT_NE(copy->u.members, agg.u.members);
    EXPECT_STREQ(copy->u.members[1].name, "b");
    EXPECT_EQ(copy->u.members[1].offset, 8);
    // The copy owns its member names as separate blocks. They go first, since the array that holds
    // their addresses is freed next and the descriptor last.
    for (int i = 0; i < 3; ++i)
        zvxFree(const_cast<char*>(copy->u.members[i].name));
    zvxFree(copy->u.members);
    zvxFree(copy);

    td_pair pairs[] = {{"IDLE", 0}, {"BUSY", 7}};
    type_desc en{};
    // The right bound is the number of pairs, 2, and not the largest value, 7.
    td_init_tr_enum(&en, pairs, 2);
    EXPECT_EQ(en.size, 4);
    EXPECT_EQ(en.right.i, 2);
    type_desc* ec = td_copy_tr_type(&en, nullptr, nullptr);
    // Equality looks at the contents of the pair lists: the copy has its own list at another
    // address and still compares equal.
    EXPECT_TRUE(td_equal(ec, &en, 1));
    EXPECT_NE(ec->u.p, en.u.p);
    auto* cp = static_cast<td_pair*>(ec->u.p);
    zvxFree(const_cast<char*>(cp[0].name));
    zvxFree(const_cast<char*>(cp[1].name));
    zvxFree(cp);
    zvxFree(ec);
}

// The two arguments have different forms: the key is an integer stored in the pointer itself,
// while the item points to an integer. Swapping them would dereference a small number. Comparing
// instead of subtracting avoids overflow for keys far apart.
int32_t compare_ints(const void* key, const void* item)
{
    auto a = reinterpret_cast<intptr_t>(key), b = *static_cast<const intptr_t*>(item);
    return a < b ? -1 : a > b ? 1 : 0;
}

// The map keeps item pointers and no copies, so items must outlive its use. A new key makes insert
// return null; a null result is success here, not failure.
TEST(TrTypes, CountedMap)
{
    counted_map* map = counted_map_create(compare_ints, nullptr, nullptr);
    ASSERT_NE(map, nullptr);
    intptr_t items[] = {5, 1, 9};
    for (intptr_t& v : items)
        EXPECT_EQ(counted_map_insert(map, reinterpret_cast<void*>(v), &v), nullptr);
    EXPECT_EQ(counted_map_count(map), 3);
    intptr_t dup = 5;
    // On a duplicate key the map returns the address of the slot that holds the earlier item and
    // stores nothing, so the slot still shows &items[0] and not &dup.
    void** slot = counted_map_insert(map, reinterpret_cast<void*>(dup), &dup);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, &items[0]);
    EXPECT_EQ(counted_map_count(map), 3);
    // Removing an absent key answers null and must not lower the count, which is kept beside the
    // entries.
    EXPECT_EQ(counted_map_remove(map, reinterpret_cast<void*>(intptr_t{7})), nullptr);
    EXPECT_EQ(counted_map_count(map), 3);
    EXPECT_EQ(counted_map_first(map), &items[1]);
    // There is no 6, so the search yields the next larger key, 9.
    EXPECT_EQ(counted_map_find_ge(map, reinterpret_cast<void*>(intptr_t{6})), &items[2]);
    EXPECT_EQ(counted_map_remove(map, reinterpret_cast<void*>(intptr_t{1})), &items[1]);
    EXPECT_EQ(counted_map_count(map), 2);
    std::vector<intptr_t> seen;
    // Items are visited in key order, hence 5 before 9. The callback is a plain function pointer
    // and cannot capture, so the vector travels through the data argument.
    counted_map_foreach(
        map,
        [](void* item, void* data) {
            static_cast<std::vector<intptr_t>*>(data)->push_back(*static_cast<intptr_t*>(item));
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<intptr_t>{5, 9}));
    // The items live in a local array, so clear gets no callback to free them. The map itself
    // stays allocated until destroy.
    counted_map_clear(map, nullptr, nullptr);
    EXPECT_EQ(counted_map_count(map), 0);
    counted_map_destroy(map);
    counted_map_destroy(nullptr);
}

TEST(TrTypes, RegistriesAndTheLoggableCheck)
{
    TrRegistry* reg = tr_registry_create(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->current, nullptr);
    EXPECT_EQ(reg->next_id, 1);
    EXPECT_NE(reg->by_name, nullptr);
    EXPECT_NE(reg->by_id, nullptr);
    // The registry is taken apart by hand: both maps go before the structure that holds their
    // addresses.
    counted_map_destroy(reg->by_name);
    counted_map_destroy(reg->by_id);
    zvxFree(reg);
    // Odd starting values show whether a refusal really writes the reason and the text.
    int reason = 9;
    const char* text = "x";
    EXPECT_EQ(tr_type_check_loggable(td_builtin_integer(), &reason, &text), 1);
    type_desc chandle{};
    chandle.kind = TD_CHANDLE;
    chandle.flags = TDF_VALID;
    EXPECT_EQ(tr_type_check_loggable(&chandle, &reason, &text), 0);
    EXPECT_EQ(reason, 2);
    EXPECT_STREQ(text, "C handle");
}

TEST(TrTypes, ColourSchemes)
{
    tr_color_scheme* d = tr_color_scheme_default();
    EXPECT_STREQ(tr_color_scheme_get(d, 3), "#DDD");
    EXPECT_STREQ(tr_color_scheme_get(d, 0), "");
    // The default scheme is one shared object, so freeing it must leave the colours readable, as
    // the next check confirms.
    tr_color_scheme_free(d);  // shared: kept
    EXPECT_STREQ(tr_color_scheme_get(d, 4), "#333");
    // Colours are compared without regard to case. The index matters too: #DDD is the default at 3
    // but not at 4, where it is #333.
    EXPECT_TRUE(tr_color_is_default(3, "#ddd"));
    EXPECT_TRUE(tr_color_is_default(1, "WHITE"));
    EXPECT_FALSE(tr_color_is_default(4, "#DDD"));
    EXPECT_FALSE(tr_color_is_default(7, "white"));
    tr_color_scheme* s = tr_color_scheme_new(nullptr);
    tr_color_scheme_set(s, 2, "red");
    EXPECT_STREQ(tr_color_scheme_get(s, 2), "red");
    // An index that was not set on the new scheme still answers with a colour and not with empty
    // text.
    EXPECT_STREQ(tr_color_scheme_get(s, 6), "#DDD");
    tr_color_scheme_free(s);
    tr_color_scheme_free(nullptr);
}

// Subscripts may have spaces inside and between the brackets, but a sign, an empty pair or a wrong
// closing bracket is refused. At most four are read: a fifth stays in the rest, so the plain call
// succeeds and the exact one fails.
TEST(TrTypes, Subscripts)
{
    struct Row {
        const char* name;
        int ok;
        std::vector<int32_t> indices;
        // Text after the last subscript read. Null marks the rows that fail, where it is not
        // compared.
        const char* rest;
        int exact;
    };
    const Row rows[] = {
        {"s[3] [ 4 ]", 1, {3, 4}, "", 1},
        {"s[3].x", 1, {3}, ".x", 0},
        {"s[-1]", 0, {}, nullptr, 0},
        {"s", 0, {}, nullptr, 0},
        {"s[1][2][3][4][5]", 1, {1, 2, 3, 4}, "[5]", 0},
        {"s[2)", 0, {}, nullptr, 0},
        {"s[]", 0, {}, nullptr, 0},
    };
    for (const Row& r : rows) {
        int count = -1;
        int32_t* idx = nullptr;
        const char* rest = nullptr;
        EXPECT_EQ(name_parse_indices(r.name, &count, &idx, &rest), r.ok) << r.name;
        if (r.ok) {
            // A wrong count has to stop the test here, because the loop uses it to index both
            // arrays.
            ASSERT_EQ(count, static_cast<int>(r.indices.size())) << r.name;
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(idx[i], r.indices[static_cast<size_t>(i)]);
            EXPECT_STREQ(rest, r.rest) << r.name;
        }
        zvxFree(idx);
        // The block was just freed. Without the reset, a call that left idx alone would pass the
        // stale pointer on to the second free.
        idx = nullptr;
        EXPECT_EQ(name_parse_indices_exact(r.name, &count, &idx), r.exact) << r.name;
        if (!r.exact) {
            EXPECT_EQ(count, 0);
            EXPECT_EQ(idx, nullptr);
        }
        zvxFree(idx);
    }
    // The result is a new string that the caller frees. Null stands for two cases, no subscript
    // and nothing before the bracket.
    char* base = name_base_before_index("bus[3]");
    EXPECT_STREQ(base, "bus");
    zvxFree(base);
    EXPECT_EQ(name_base_before_index("bus"), nullptr);
    EXPECT_EQ(name_base_before_index("[3]"), nullptr);
}

// Dimensions come from the member counts, outermost first: three inner arrays of two streams give
// [3][2]. A plain stream has no dimension, so its name comes back as it went in.
TEST(TrTypes, StreamArrayName)
{
    type_desc stream{};
    stream.kind = TD_TR_STREAM;
    td_member leaf[2] = {{"s0", 0, &stream, 0, 0}, {"s1", 0, &stream, 0, 0}};
    type_desc inner{};
    inner.kind = TD_TR_STREAM_ARRAY;
    inner.left.w[0] = inner.left.w[1] = 2;
    inner.u.members = leaf;
    td_member mid[3] = {{"a", 0, &inner, 0, 0}, {"b", 0, &inner, 0, 0}, {"c", 0, &inner, 0, 0}};
    type_desc outer{};
    outer.kind = TD_TR_STREAM_ARRAY;
    outer.left.w[0] = outer.left.w[1] = 3;
    outer.u.members = mid;
    EXPECT_STREQ(tr_stream_array_name("top.s", &outer), "top.s[3][2]");
    EXPECT_STREQ(tr_stream_array_name("top.s", &stream), "top.s");
}

TEST(AllocHooks, DefaultsAndInstalled)
{
    EXPECT_EQ(zvxAlloc(0), nullptr);
    auto* p = static_cast<unsigned char*>(zvxAlloc(16));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], 0);
    zvxFree(p);
    zvxFree(nullptr);
    EXPECT_EQ(zvxStrdup(nullptr), nullptr);
    // Static, because a lambda that converts to a plain function pointer cannot capture a local.
    static int allocs = 0;
    zvxSetAllocHooks(
        [](size_t n) -> void* {
            ++allocs;
            void* b = std::malloc(n);
            std::memset(b, 0x5A, n);  // a hook that does not clear
            return b;
        },
        nullptr, [](void* b) { std::free(b); });
    auto* q = static_cast<unsigned char*>(zvxAlloc(8));
    EXPECT_EQ(allocs, 1);
    // The hook hands back bytes of 0x5A, so zeros here prove that zvxAlloc clears the block itself
    // and callers may rely on that with a hook installed.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(q[i], 0);
    // Freed while the hooks are still in place, so that the block goes back through the release
    // function that matches its allocation.
    zvxFree(q);
    // The hooks are global to the process; null arguments restore the defaults for the tests that
    // follow.
    zvxSetAllocHooks(nullptr, nullptr, nullptr);
}

}  // namespace
