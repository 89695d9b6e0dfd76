// Type constructors (one shared copy per file) and type queries of the writer calls.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "types/zvx_alloc.h"
#include "zvx/writer/zvx_write.h"
#include "zvx/writer/zvx_wstate.h"

namespace {

// Type calls use the file only as the owner of its type table.
struct TwoFiles : testing::Test {
    ZvxWrtFile a{};
    ZvxWrtFile b{};
    // Runs even after a failed ASSERT. The tests on this fixture never free a shared type
    // themselves; dropping the state of both files is their only cleanup.
    void TearDown() override
    {
        zvxiCallStateDrop(&a);
        zvxiCallStateDrop(&b);
    }
};

// Sharing is checked by pointer identity within a file, and by zvxTypesMatch across files, where
// the pointers must differ.
TEST_F(TwoFiles, EqualTypesAreSharedPerFile)
{
    type_desc* r1 = zvxWrtTypeReg(&a, 7, 0);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(zvxWrtTypeReg(&a, 7, 0), r1);
    // A plain register counts as unsigned, so both calls find the same entry; the signed one needs
    // its own.
    EXPECT_EQ(zvxWrtTypeUnsignedReg(&a, 7, 0), r1);
    EXPECT_NE(zvxWrtTypeSignedReg(&a, 7, 0), r1);
    EXPECT_NE(zvxWrtTypeReg(&a, 0, 7), r1) << "direction differs";
    type_desc* other = zvxWrtTypeReg(&b, 7, 0);
    EXPECT_NE(other, r1) << "each file has its own copy";
    EXPECT_TRUE(zvxTypesMatch(other, r1));

    type_desc* arr = zvxWrtTypeArray(&a, 3, 0, r1);
    ASSERT_NE(arr, nullptr);
    EXPECT_EQ(arr->kind, TD_ARRAY);
    EXPECT_EQ(arr->dir, -1);
    // Property 3 is the range length, 3 - 0 + 1 = 4 elements.
    EXPECT_EQ(zvxWrtTypeGetProperty(arr, 3), 4);
    EXPECT_EQ(zvxWrtTypeArray(&a, 3, 0, r1), arr);
    // Code 6 asks for the element type, and code 5 below for the element's kind. The Queries test
    // shows both failing on a plain vector.
    EXPECT_EQ(zvxWrtTypeElement(arr, 6), r1);
    EXPECT_EQ(zvxWrtTypeKindCode(arr, 5), TD_REG);

    type_desc* net = zvxWrtTypeNet(&a, 7, 0, 0);
    ASSERT_NE(net, nullptr);
    EXPECT_EQ(net->kind, TD_NET);
    EXPECT_EQ(zvxWrtTypeGetProperty(net, 9), 8) << "a net's value size is its range length";
    EXPECT_EQ(zvxWrtTypeNet(&a, 7, 0, 0), net);

    type_desc* real = zvxWrtTypeVerilogReal(&a);
    EXPECT_EQ(real->kind, TD_REAL);
    EXPECT_EQ(zvxWrtTypeVerilogReal(&a), real);
    EXPECT_EQ(zvxWrtTypeVerilogKind(real), 282);
    type_desc* vreal = zvxWrtTypeReal(&a);
    EXPECT_EQ(vreal->kind, TD_REAL);
    EXPECT_EQ(vreal->size, 8);
    EXPECT_EQ(vreal->flags, 0xC0A0001u);
    EXPECT_EQ(vreal->right.d, DBL_MAX);

    type_desc* i1 = zvxWrtTypeInteger(&a, -5, 5);
    EXPECT_EQ(i1->kind, TD_SCALAR);
    EXPECT_EQ(i1->size, 4);
    // Both constructors lead to the same entry when the bounds are equal.
    EXPECT_EQ(zvxWrtTypeScalar(&a, -5, 5), i1);
}

TEST_F(TwoFiles, EnumerationsAndRecords)
{
    std::vector<std::string> names;
    std::vector<const char*> ptrs;
    for (int i = 0; i < 300; ++i)
        names.push_back("L" + std::to_string(i));
    // A second loop, because growing the vector above may move its strings, and pointers taken too
    // early would then dangle.
    for (const auto& n : names)
        ptrs.push_back(n.c_str());
    // The edge lies at 256 literals, whose positions 0 to 255 still fit one byte. One more goes
    // straight to 4 bytes, not 2.
    struct Case {
        int count;
        int32_t size;
    } cases[] = {{2, 1}, {256, 1}, {257, 4}, {300, 4}};
    for (const Case& c : cases) {
        type_desc* e = zvxWrtTypeEnum(&a, c.count, ptrs.data());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->kind, TD_ENUM);
        EXPECT_EQ(e->size, c.size) << c.count;
        EXPECT_EQ(zvxWrtTypeEnum(&a, c.count, ptrs.data()), e);
        const char** lits = nullptr;
        int count = 0;
        EXPECT_EQ(zvxWrtTypeEnumLiterals(e, &lits, &count), 0);
        EXPECT_EQ(count, c.count);
        // Checking the last literal shows that the table reaches its full length.
        EXPECT_STREQ(lits[c.count - 1], ptrs[static_cast<size_t>(c.count - 1)]);
        EXPECT_NE(lits[0], ptrs[0]) << "names are copied";
    }
    EXPECT_EQ(zvxWrtTypeEnum(&a, 0, ptrs.data()), nullptr);
    // A register is no enumeration, so the query fails with -1 even though both outputs are null.
    EXPECT_EQ(zvxWrtTypeEnumLiterals(zvxWrtTypeReg(&a, 1, 0), nullptr, nullptr), -1);

    // A caller's table: freed when an equal type exists already.
    auto** table = static_cast<const char**>(zvxAlloc(2 * sizeof(char*)));
    // The call below takes over the table and its strings, so they come from the log's allocator
    // and must not be used or freed here afterwards.
    table[0] = zvxStrdup("L0");
    table[1] = zvxStrdup("L1");
    // L0 and L1 were already registered by the first case of the loop, so this exercises the path
    // that drops the caller's table.
    EXPECT_EQ(zvxWrtTypeEnumTable(&a, 2, table), zvxWrtTypeEnum(&a, 2, ptrs.data()));

    type_desc* bit = zvxWrtTypeReg(&a, 0, 0);
    type_desc* word = zvxWrtTypeReg(&a, 31, 0);
    const char* mnames[2] = {"valid", "data"};
    type_desc* mtypes[2] = {bit, word};
    type_desc* rec = zvxWrtTypeRecord(&a, 2, mnames, mtypes);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->kind, TD_RECORD);
    EXPECT_EQ(td_member_count(rec), 2u);
    EXPECT_STREQ(rec->u.members[1].name, "data");
    // The member refers to the shared word type itself, not to a copy.
    EXPECT_EQ(rec->u.members[1].type, word);
    EXPECT_EQ(zvxWrtTypeRecord(&a, 2, mnames, mtypes), rec);
}

TEST_F(TwoFiles, CAndSystemCTypes)
{
    EXPECT_EQ(zvxWrtTypeCBasic(&a, 0), nullptr);
    EXPECT_EQ(zvxWrtTypeCBasic(&a, 15), nullptr);
    type_desc* boolean = zvxWrtTypeCBool(&a);
    ASSERT_NE(boolean, nullptr);
    const char** lits = nullptr;
    int count = 0;
    // The literals are compared only if the type answers as an enumeration; another representation
    // of bool passes too.
    if (zvxWrtTypeEnumLiterals(boolean, &lits, &count) == 0) {
        ASSERT_EQ(count, 2);
        EXPECT_STREQ(lits[0], "false");
        EXPECT_STREQ(lits[1], "true");
    }
    type_desc* i = zvxWrtTypeCInt(&a);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(zvxWrtTypeCInt(&a), i);
    EXPECT_TRUE(td_is_c_type(i));
    EXPECT_NE(zvxWrtTypeCDouble(&a), i);
    EXPECT_EQ(zvxWrtTypeScVector(&a, -1, 22), nullptr);
    EXPECT_EQ(zvxWrtTypeScVector(&a, 8, 21), nullptr);
    EXPECT_EQ(zvxWrtTypeScEnum(&a, 19), nullptr);
    EXPECT_NE(zvxWrtTypeScBit(&a), nullptr);
    EXPECT_NE(zvxWrtTypeCString(&a), nullptr);
    const char* en[2] = {"A", "B"};
    const int64_t ev[2] = {1, 5};
    // A count of 0 is refused even with usable arrays.
    EXPECT_EQ(zvxWrtTypeCEnum(&a, 0, en, ev), nullptr);
    type_desc* ce = zvxWrtTypeCEnum(&a, 2, en, ev);
    ASSERT_NE(ce, nullptr);
    EXPECT_EQ(ce->kind, TD_SC_ENUM);
}

// These constructors take no file, so nothing is shared or kept for the caller: each type made
// here has to be freed here.
TEST(ZvxWrtTypes, SystemVerilogTypes)
{
    struct Case {
        int code;
        int kind;
        uint32_t width;
    } atoms[] = {{0, TD_BIT, 8}, {1, TD_BIT, 16}, {2, TD_BIT, 32}, {3, TD_BIT, 64}, {4, TD_REG, 32}};
    for (const Case& c : atoms) {
        type_desc* t = zvxWrtTypeSVAtom(c.code);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->kind, c.kind);
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(zvxWrtTypeGetProperty(t, 10), 1) << "atoms are signed";
        // Only these two bits are required; others may be set.
        EXPECT_EQ(t->flags & 0x4001u, 0x4001u);
        zvxFree(t);
    }
    // Code 5 is valid but no vector: a scalar with both bounds 0. With 6 and -1 refused, the
    // accepted codes are 0 to 5.
    type_desc* five = zvxWrtTypeSVAtom(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->kind, TD_SCALAR);
    EXPECT_EQ(five->left.i, 0);
    EXPECT_EQ(five->right.i, 0);
    EXPECT_EQ(five->flags, 0x4001u);
    zvxFree(five);
    EXPECT_EQ(zvxWrtTypeSVAtom(6), nullptr);
    EXPECT_EQ(zvxWrtTypeSVAtom(-1), nullptr);
    EXPECT_EQ(zvxWrtTypeSVVector(3, 1, 0), nullptr);

    type_desc* bits = zvxWrtTypeSVVector(0, 3, 0);
    type_desc* logic = zvxWrtTypeSVVector(1, 3, 0);
    EXPECT_EQ(bits->kind, TD_BIT);
    EXPECT_EQ(logic->kind, TD_REG);
    const char* names[2] = {"a", "b"};
    type_desc* types[2] = {bits, logic};
    type_desc* st = zvxWrtTypeSVStruct(2, names, types, 1);
    EXPECT_EQ(st->flags, 0x409u);
    // Two members of range 3..0 add up to 4 + 4 = 8 bits.
    EXPECT_EQ(st->width, 8u);
    type_desc* un = zvxWrtTypeSVUnion(2, names, types, 0);
    EXPECT_EQ(un->flags, 0x401u);
    EXPECT_EQ(un->sub_flags & 1, 1);
    // Literal values of the base's value size each: a/b word pairs of a four-state base.
    const uint32_t vals[4] = {0, 0, 3, 0};
    type_desc* en = zvxWrtTypeSVEnum(logic, 2, names, vals);
    EXPECT_EQ(en->kind, TD_VL_ENUM);
    EXPECT_EQ(en->flags, 0x40009u);
    auto* info = static_cast<td_vl_enum_info*>(en->u.p);
    EXPECT_EQ(info->count, 2);
    EXPECT_EQ(info->base, logic);
    EXPECT_STREQ(info->literals[1].name, "b");
    // An entry with a null name follows the last literal, so the table is one longer than the
    // count.
    EXPECT_EQ(info->literals[2].name, nullptr);
    // Literal 1 starts at word 2, since each value of the base takes two words.
    EXPECT_EQ(0, std::memcmp(info->literals[1].value, &vals[2], static_cast<size_t>(logic->size)));
    // Ownership stays with the caller: released through the log allocator here.
    for (int i = 0; i < 2; ++i) {
        zvxFree(const_cast<char*>(info->literals[i].name));
        zvxFree(const_cast<void*>(info->literals[i].value));
    }
    zvxFree(info->literals);
    zvxFree(info);
    zvxFree(en);
    // Only the copied member names and the member arrays go here. The member types are bits and
    // logic, which both aggregates refer to, so those two are freed last and once.
    for (type_desc* t : {st, un}) {
        for (uint32_t i = 0; i < td_member_count(t); ++i)
            zvxFree(const_cast<char*>(t->u.members[i].name));
        zvxFree(t->u.members);
        zvxFree(t);
    }
    zvxFree(bits);
    zvxFree(logic);
}

TEST(ZvxWrtTypes, Queries)
{
    type_desc v{};
    // Bounds 3 down to -4 give 3 - (-4) + 1 = 8 bits and show that a negative bound comes through
    // unchanged.
    td_init_vector(&v, TD_REG, 1, 3, -4);
    struct Case {
        int code;
        int64_t want;
    } cases[] = {{1, -4}, {2, 3}, {3, 8}, {8, 8}, {4, -1}, {7, 8}, {9, 8}, {10, 1}, {5, -1}, {99, -1}};
    // An unknown code such as 99 gives -1, but a valid bound can be negative as well (-4 for code
    // 1), so the sign alone does not tell a failure.
    for (const Case& c : cases)
        EXPECT_EQ(zvxWrtTypeGetProperty(&v, c.code), c.want) << c.code;
    EXPECT_EQ(zvxWrtTypeGetProperty(nullptr, 1), -1);
    EXPECT_EQ(zvxWrtTypeKindCode(&v, 0), TD_REG);
    EXPECT_EQ(zvxWrtTypeKindCode(&v, 5), -1);
    EXPECT_EQ(zvxWrtTypeKindCode(nullptr, 0), -1);
    EXPECT_EQ(zvxWrtTypeElement(&v, 6), nullptr);
    type_desc s{};
    td_init_vector(&s, TD_REG, 1, 31, 0);
    // Both vectors are registers built with the same third argument; only the range differs, and
    // with it the code: 281 for 31..0, 30 for 3..-4.
    EXPECT_EQ(zvxWrtTypeVerilogKind(&s), 281);
    EXPECT_EQ(zvxWrtTypeVerilogKind(&v), 30);
    EXPECT_EQ(zvxTypesEqual(&v, &v), 1);
    EXPECT_EQ(zvxTypesMatch(&v, &s), 0);
    EXPECT_EQ(zvxWrtTypePhysUnit(&v, nullptr, nullptr), -1);
}

}  // namespace
