// Kind classes: the class of a kind, names, groups and masks from names.
#include <string>

#include "base/dstr.h"
#include "zvx/reader/zvx_kind_class.h"
#include <gtest/gtest.h>

namespace {

// Checks the conversions between object kinds, 64-bit class masks and their names. A mask travels
// either as one 64-bit number or as a low and a high 32-bit half, and the name builders write into
// a dstr that the caller initialises and frees. groupNames wraps that cycle and copies the text
// into a std::string before the dstr is freed. The tests are tables of inputs with expected
// results and need no open file.
std::string groupNames(uint32_t low, uint32_t high)
{
    dstr d;
    dstrInit(&d);
    zvxKindMaskGroupNames(low, high, &d);
    std::string s = dstrValue(&d);
    dstrFree(&d);
    return s;
}

TEST(ZvxKindClass, KindBits)
{
    struct Case {
        int kind;
        uint64_t bit;
    } cases[] = {
        {1000, 0x1},
        {1181, 0x2},
        {565, 0x4},
        {1070, 0x40},
        {731, 0x80},
        {3069, 0x100},
        {1170, 0x200},
        {22, 0x8000},
        {2003, 0x100000},
        {216, 0x200000},
        {58, 0x10000000},
        {2005, 0x40000000},
        {2004, 0x80000000},
        {3000, 0x100000000ull},
        {1714, 0x100000000000ull},
        {1629, 0x1000000000000000ull},
        {1150, 0x8000000000000000ull},
        {0, 0},
        {2020, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ObjKindBit(c.kind), c.bit) << c.kind;
    // Kind 1150 has bit 63, which is bit 31 of the high half. A full low half therefore must not
    // match it, which also pins the argument order as low, then high.
    EXPECT_TRUE(ObjKindInMask(0, 0x80000000u, 1150));
    EXPECT_FALSE(ObjKindInMask(0xffffffffu, 0, 1150));
}

TEST(ZvxKindClass, GroupNamesNeedAllTheirBits)
{
    struct Case {
        uint32_t low, high;
        const char* names;
    } cases[] = {
        {0x3e, 0x40000000, "AllVHDLScopes"},
        {0x3f, 0x40000000, "AllVHDLScopes Root"},
        // Without the subprogram bit only the one-bit groups and single classes remain.
        {0x3e, 0, "AMSArchitecture AMSPackage Block Generate Foreign"},
        {0x300, 0, "Signal Variable"},
        {0, 0, ""},
        {0x40, 0x300, "AllProcesses"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(groupNames(c.low, c.high), c.names);
}

// Names match without regard to case and their bits are combined, so "signal Variable" gives 0x100
// | 0x200 = 0x300. Known names such as Quantity succeed but add no bit.
TEST(ZvxKindClass, MaskFromList)
{
    struct Case {
        const char* list;
        int ok;
        uint64_t mask;
        const char* error;
    } cases[] = {
        {"signal Variable", 1, 0x300, ""},
        {"none", 1, 0, ""},
        {"NONE", 1, 0, ""},
        {"Quantity", 1, 0, ""},
        {"Terminal branch implicitbranch Signal", 1, 0x100, ""},
        {"Signal bogus", 0, 0, "bogus"},
        {"AllProcesses", 1, 0x30000000040ull, ""},
        {"x", 0, 0, "x"},
    };
    for (const auto& c : cases) {
        dstr err;
        dstrInit(&err);
        uint64_t mask = 0;
        EXPECT_EQ(zvxKindMaskFromList(c.list, &mask, &err, 0), c.ok) << c.list;
        // The mask is compared on success alone; a failing list is judged by its return value and
        // the word left in err.
        if (c.ok) {
            EXPECT_EQ(mask, c.mask) << c.list;
        }
        EXPECT_STREQ(dstrValue(&err), c.error) << c.list;
        dstrFree(&err);
    }
    // With the value filter a group keeps only its value classes.
    EXPECT_EQ(zvxKindMaskFromName("AllVHDL", 1), 0x80000000'00001f00ull);
    EXPECT_EQ(zvxKindMaskFromName("AllVHDLScopes", 1), 0u);
    EXPECT_EQ(zvxKindMaskFromName("R", 0), 0u);
}

TEST(ZvxKindClass, ClassNamesAndCategories)
{
    EXPECT_EQ(zvxKindClassIndex(0, 0), -1);
    // The index counts through both halves, so bit 0 of the high half is 32, and -1 stands for an
    // empty mask.
    EXPECT_EQ(zvxKindClassIndex(0, 1), 32);
    EXPECT_STREQ(zvxKindClassName(0, 0), "None");
    EXPECT_STREQ(zvxKindClassName(0x100, 0), "Signal");
    EXPECT_STREQ(zvxKindClassAccName(0, 0x80000000u), "ACC_VHDLFILE");
    EXPECT_EQ(zvxKindClassKind(0x2000, 0), 35);
    dstr d;
    dstrInit(&d);
    zvxKindMaskNames(0, 0, &d);
    EXPECT_STREQ(dstrValue(&d), "None");
    dstrClear(&d);
    zvxKindMaskNames(0x41, 0, &d);
    EXPECT_STREQ(dstrValue(&d), "Root Process");
    dstrFree(&d);

    // Kinds 194 and 195 are neighbours on either side of a category boundary.
    struct Case {
        int kind, category;
    } cats[] = {{20, 5}, {194, 5}, {195, 0}, {22, 2}, {83, 4}, {1040, 3}, {1500, 0}, {1802, 5}};
    for (const auto& c : cats)
        EXPECT_EQ(zvxKindCategory(c.kind), c.category) << c.kind;
    int order[6] = {};
    const char* names[] = {"DU Instance", "package", "Statistics"};
    zvxCategoryOrderParse(order, 3, names);
    EXPECT_EQ(zvxCategoryPosition(order, 5), 5);
    EXPECT_EQ(zvxCategoryCompare(order, "Package", "du instance"), -1);
    EXPECT_EQ(zvxCategoryCompare(order, "Package", "PACKAGE"), 0);
}

}  // namespace
