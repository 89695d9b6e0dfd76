// Interning, the writer's type table and types read from Tcl lists (good and corrupt).
#include "types/td_intern.h"
#include "types/td_services.h"
#include "types/td_text.h"
#include "types/tr_types.h"
#include "types/zvx_alloc.h"

#include "base/dstr.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

class ListReader : public ::testing::Test {
protected:
    Tcl_Interp* interp_ = nullptr;
    void SetUp() override
    {
        interp_ = Tcl_CreateInterp();
        td_set_log_services(nullptr);
        td_list_reader_reset();
        td_text_reset();
    }
    void TearDown() override
    {
        td_intern_clear(td_free_list_type);
        td_set_log_services(nullptr);
        td_list_reader_reset();
        td_clear_index_types();
        Tcl_DeleteInterp(interp_);
    }
    type_desc* read(const std::string& list) { return td_from_tcl_list(interp_, list.c_str()); }
    std::string describe(const type_desc* td)
    {
        dstr d;
        dstrInit(&d);
        td_describe(td, &d);
        std::string s = dstrValue(&d);
        dstrFree(&d);
        return s;
    }
};

const char* kInt32 = "{0 4 -2147483648 2147483647 0 1}";

TEST_F(ListReader, ScalarsEnumsAndInterning)
{
    type_desc* a = read("0 4 1 10 0 1");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->kind, TD_SCALAR);
    EXPECT_EQ(a->low.i, 1);
    EXPECT_EQ(a->high.i, 10);
    EXPECT_EQ(read("0 4 1 10 0 1"), a);  // equal types share one descriptor
    type_desc* d = read("0 4 10 1 0 -1");
    EXPECT_EQ(d->high.i, 10);
    EXPECT_EQ(d->low.i, 1);
    EXPECT_NE(d, a);

    type_desc* e = read("3 1 {RED GREEN BLUE} 0 2 0 -1");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->high.i, 2);
    EXPECT_EQ(e->low.i, 0);
    EXPECT_STREQ(e->u.literals[1], "GREEN");
    EXPECT_EQ(describe(e),
              "Enumeration type (BLUE downto RED) [3 enumeration literals]\n  (BLUE,GREEN,RED)\n");

    // Placeholder literals become the shared texts, so identity tests recognise them.
    type_desc* p = read(
        "3 1 {A {Reserved for VHDL assert directives, don't use it} "
        "{Reserved for For-Replicators, don't use it}} 0 0 2 1");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->u.literals[2], td_reserved_replicator_literal);
    EXPECT_TRUE(td_is_placeholder_literal(p->u.literals[1]));
    EXPECT_FALSE(td_is_placeholder_literal(p->u.literals[0]));
}

TEST_F(ListReader, InternKeepsFirstAndReleasesSecond)
{
    auto make = [] {
        auto* t = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
        td_init_array(t, 0, 7, 0, -1, td_builtin_bit());
        return t;
    };
    type_desc* first = make();
    EXPECT_EQ(td_intern(first), first);
    EXPECT_EQ(td_intern(make()), first);  // the second is released (checked by the sanitizer)
    EXPECT_EQ(td_intern(nullptr), nullptr);
    // Class references pass through.
    auto* ref = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
    ref->kind = TD_REF;
    EXPECT_EQ(td_intern(ref), ref);
    zvxFree(ref);
}

TEST_F(ListReader, InternHash)
{
    type_desc t{};
    t.kind = 3;
    t.dir = -1;
    t.size = 2;
    t.width = 9;
    t.left.w[0] = 1;
    t.left.w[1] = 2;
    t.right.w[0] = 3;
    t.right.w[1] = 4;
    // 13*2 + 19*4 + 5*(-1) + 3*3 + 7*2 + 11*1 + 17*3 + 9 = 191; 191 % 151 = 40
    EXPECT_EQ(td_intern_hash(&t), 40u);
}

TEST_F(ListReader, ArraysRecordsAndVectors)
{
    type_desc* arr = read(std::string("1 16 3 0 -1 0 0 ") + kInt32);
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr->size, 16);  // a VHDL array keeps its size
    EXPECT_EQ(arr->u.elem->kind, TD_SCALAR);
    // An unpacked Verilog array gets its size from its elements: four 8-byte registers.
    type_desc* unpacked = read("1 0 3 0 -1 1 0 {10 8 7 0 262153}");
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(unpacked->size, 32);
    EXPECT_EQ(read("1 0 3 0 -1 1 0 {10 8 7 0 262153}"), unpacked);
    type_desc* ulv =
        read("1 0 7 0 -1 0 0 {3 1 {U X 0 1 Z W L H -} 0 0 8 1} {3 1 {a b c d e f g h i j} 0 0 9 1}");
    ASSERT_NE(ulv, nullptr);
    ASSERT_NE(td_index_type(ulv), nullptr);

    type_desc* rec = read(std::string("2 0 3 2 0 0 0 {#vtbl# 0 ") + kInt32 + " 0} {a 0 " + kInt32 +
                          " 0} {#b 4 " + kInt32 + " 0}");
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(td_member_count(rec), 2u);
    EXPECT_EQ(td_owned_count(rec), 3u);
    EXPECT_EQ(rec->u.members[0].flags & TD_MEMBER_WORD_BEFORE, 0u);
    EXPECT_EQ(rec->u.members[1].flags & TD_MEMBER_WORD_BEFORE, TD_MEMBER_WORD_BEFORE);
    EXPECT_EQ(rec->u.members[2].flags & TD_MEMBER_WORD_BEFORE, 0u);
    EXPECT_EQ(rec->dir, 1);
    td_free_list_type(rec);  // records are never interned

    // A 2-state bit member of a packed 4-state struct reads as a register.
    type_desc* packed = read("2 0 1 1 9 0 0 {m 0 {12 4 31 0 278571} 0}");
    ASSERT_NE(packed, nullptr);
    const type_desc* m = packed->u.members[0].type;
    EXPECT_EQ(m->kind, TD_REG);
    EXPECT_EQ(m->size, 8);
    EXPECT_EQ(m->flags & TDF_TWO_STATE, 0u);
    td_free_list_type(packed);
    // Outside that mode the same list stays a 2-state bit vector.
    type_desc* bit = read("12 4 31 0 278571");
    EXPECT_EQ(bit->kind, TD_BIT);
    EXPECT_EQ(bit->width, 32u);
    EXPECT_EQ(bit->dir, -1);
}

TEST_F(ListReader, TimeRealPhysicalAndPairs)
{
    type_desc* t = read("9 8 {0 0} {{1 5}} 1");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->right.i64, (int64_t{1} << 32) + 5);
    type_desc* big = read("9 8 {-1 4294967295} {0 0} -1");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->left.i64, -1);
    type_desc* f = read("6 8 -1.5 2.25 1");
    ASSERT_NE(f, nullptr);
    EXPECT_DOUBLE_EQ(f->high.d, 2.25);
    type_desc* ph = read("5 8 0 1000 1 fs 1 ps 1000");
    ASSERT_NE(ph, nullptr);
    EXPECT_STREQ(value_to_type_string(7, ph), "7 fs");
    type_desc* sc = read("264 4 0 2 257 {RED 0} {GREEN 5}");
    ASSERT_NE(sc, nullptr);
    dstr d;
    dstrInit(&d);
    td_describe_c_enum(sc, &d, 0);
    EXPECT_STREQ(dstrValue(&d), "C/C++ Enum: (RED to GREEN) [2 enumeration values]{RED=0,GREEN=5}");
    dstrFree(&d);
    type_desc* vl = read("19 8 3 0 9 {} {A 1 0} {B 2 0}");
    ASSERT_NE(vl, nullptr);
    const auto* info = static_cast<const td_vl_enum_info*>(vl->u.p);
    EXPECT_EQ(info->count, 2);
    EXPECT_EQ(static_cast<const uint32_t*>(info->literals[1].value)[0], 2u);
    EXPECT_STREQ(info->literals[2].name, "");
}

// Class references resolve their ids only through the writer's table.
TEST_F(ListReader, ClassReferencesThroughTheIdTable)
{
    static int class_obj = 0, type_obj = 0;
    static type_desc* built_for = nullptr;
    static int decl = 0;
    td_log_services s{};
    s.id_to_ptr = [](const char* text, char letter) -> void* {
        if (letter == 'C' && std::strcmp(text, "C7") == 0)
            return &class_obj;
        if (letter == 'T' && std::strcmp(text, "T3") == 0)
            return &type_obj;
        return nullptr;
    };
    s.build_class_decl = [](const type_desc* ref) -> td_symbol* {
        built_for = const_cast<type_desc*>(ref);
        return &decl;
    };
    td_set_log_services(&s);
    type_desc* ref = read(std::string("24 8 0 C7 T3 {2 0 1 1 0 0 0 {x 0 ") + kInt32 + " 0}}");
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->left.p, &class_obj);
    EXPECT_EQ(ref->right.p, &type_obj);
    EXPECT_EQ(built_for, ref);
    EXPECT_EQ(ref->high.p, &decl);
    ASSERT_NE(ref->u.rec_td, nullptr);
    EXPECT_EQ(ref->u.rec_td->high.p, &decl);
    // Types read inside a class reference are not interned.
    EXPECT_NE(ref->u.rec_td->u.members[0].type, read(kInt32));
    td_free_list_type(ref);

    // Unknown ids (and a number that was never issued) leave the references empty.
    type_desc* unknown = read("24 8 0 C99 12345678");
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(unknown->left.p, nullptr);
    EXPECT_EQ(unknown->right.p, nullptr);
    td_free_list_type(unknown);
}

TEST_F(ListReader, CorruptListsGiveNull)
{
    const char* bad[] = {
        "",       // empty
        "{",      // cannot be split
        "296 4",  // kind outside 0-295
        "-1 4",
        "x 4",                    // kind not a number
        "0 4 1 2",                // too few elements
        "0 4 1 x 0 1",            // non-numeric
        "0 4 1 2.5 0 1",          // not a whole number
        "0 4 1 99999999999 0 1",  // outside 32 bits
        "0 4 1 2 0 7",            // direction out of range
        "1 0 3 0 -1 0 0",         // array without element list
        "3 1 {} 0 0 0 1",         // no literals
        "3 1 {A B} 0 0 2 1",      // bound outside the literals
        "3 1 {A B} 0 -1 1 1",
        "3 1 \"{A\" 0 0 0 1",                   // literal list cannot be split
        "2 0 1 2 0 0 0 {a 0 {0 4 0 1 0 1} 0}",  // member count above owned count
        "2 0 3 3 0 0 0 {a 0 {0 4 0 1 0 1} 0}",  // fewer member lists than owned
        "2 0 1 1 0 0 0 {a x {0 4 0 1 0 1} 0}",  // member offset not a number
        "2 0 1 1 0 0 0 {a 0}",                  // short member list
        "5 8 0 10 1 fs",                        // unit without scale
        "5 8 0 10 1 fs x",
        "6 8 a 1 1",              // real that is not a number
        "9 8 {0 x} {0 0} 1",      // time word not a number
        "9 8 {0 -1} {0 0} 1",     // low word is unsigned
        "7 8 1 2 3 4",            // access with 6 elements
        "19 8 3 0 9 {} {A 1}",    // Verilog enum literal without its x/z word
        "264 4 0 5 257 {RED 0}",  // pair bounds beyond the pairs
        "264 4 0 1 257 {RED}",    // pair without value
        "24 8 x C1 T1",           // class sub-flags not a number
        "29 4 5",                 // virtual interface without name
    };
    for (const char* list : bad)
        EXPECT_EQ(read(list), nullptr) << list;
    // A split failure leaves its message; a good read leaves the result alone.
    Tcl_SetResult(interp_, const_cast<char*>("kept"), TCL_STATIC);
    EXPECT_NE(read("0 4 1 2 0 1"), nullptr);
    EXPECT_STREQ(Tcl_GetStringResult(interp_), "kept");
    EXPECT_EQ(read("{"), nullptr);
    EXPECT_STRNE(Tcl_GetStringResult(interp_), "kept");
    // A nested list that cannot be read leaves the reference empty.
    type_desc* file = read("8 4 {{}");
    EXPECT_EQ(file, nullptr);  // the outer list itself is broken
    type_desc* file2 = read("8 4 {296 0}");
    ASSERT_NE(file2, nullptr);
    EXPECT_EQ(file2->u.elem, nullptr);
}

TEST(TypeTable, EnumsRecordsAndTimeRanges)
{
    td_type_table* table = nullptr;
    td_table_create(&table);
    ASSERT_NE(table, nullptr);
    auto names = [](int n, const char* prefix) {
        auto** t = static_cast<const char**>(zvxAlloc(sizeof(char*) * static_cast<size_t>(n)));
        for (int i = 0; i < n; ++i)
            t[i] = zvxStrdup((std::string(prefix) + std::to_string(i)).c_str());
        return t;
    };
    type_desc* e256 = td_table_enum(table, 256, names(256, "L"));
    type_desc* e257 = td_table_enum(table, 257, names(257, "L"));
    EXPECT_EQ(e256->size, 1);
    EXPECT_EQ(e257->size, 4);
    EXPECT_EQ(e257->right.i, 256);
    EXPECT_EQ(td_table_enum(table, 256, names(256, "L")), e256);  // the new names are released
    EXPECT_EQ(td_table_count(table), 2);

    auto members = [](const type_desc* t) {
        auto* m = static_cast<td_member*>(zvxAlloc(sizeof(td_member) * 2));
        m[0] = {zvxStrdup("a"), 0, const_cast<type_desc*>(t), 0, 0};
        m[1] = {zvxStrdup("b"), 0, const_cast<type_desc*>(t), 0, 0};
        return m;
    };
    type_desc* r1 = td_table_record(table, 2, members(td_builtin_integer()));
    type_desc* r2 = td_table_record(table, 2, members(td_builtin_integer()));
    EXPECT_EQ(r1, r2);
    EXPECT_EQ(r1->u.members[1].offset, 4);
    type_desc* t1 = td_table_time_range(table, 5, 1);
    EXPECT_EQ(t1->dir, -1);
    EXPECT_EQ(td_table_time_range(table, 5, 1), t1);
    EXPECT_NE(td_table_time_range(table, 1, 5), t1);
    td_table_create(&table);  // a second create releases the first table
    EXPECT_EQ(td_table_count(table), 0);
    td_table_destroy(&table);
    EXPECT_EQ(table, nullptr);
}

}  // namespace
