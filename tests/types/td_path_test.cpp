// Leaf layouts, paths to leaf ranges and leaf ranges to paths.
#include "types/td_path.h"

#include "base/dstr.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>

namespace {

// The descriptors point at one another and live in the fixture, so they stay valid for the whole
// test. The leaf table is cleared before and after, which keeps records made for them from
// reaching the next test.
class TypePath : public ::testing::Test {
protected:
    Tcl_Interp* interp_ = nullptr;
    type_desc elem_{}, vec_{}, rec_{}, up_{}, empty_{};
    td_member members_[2]{};
    void SetUp() override
    {
        interp_ = Tcl_CreateInterp();
        td_leaf_table_clear();
        // elem_: a 4-bit unsigned register [3:0] (4 leaves, one per bit).
        td_init_vector(&elem_, TD_REG, 0, 3, 0);
        // The arrays are initialised with a pointer to elem_, so elem_ has to be filled in before
        // them.
        td_init_array(&vec_, 0, 7, 0, -1, &elem_);  // 8 elements [7:0]
        td_init_array(&up_, 0, 0, 3, 1, &elem_);    // 4 elements [0:3]
        // Both byte offsets stay 0 because no layout is run. The leaf numbers do not need it: a
        // takes leaves 0 to 31 and b 32 to 35, from the order and leaf counts of the members.
        members_[0] = {"a", 0, &vec_, 0, 0};
        members_[1] = {"b", 0, &elem_, 0, 0};
        rec_.kind = TD_RECORD;
        rec_.dir = 1;
        rec_.left.w[0] = rec_.left.w[1] = 2;
        rec_.u.members = members_;
        td_init_array(&empty_, 0, 5, 3, -1, &elem_);  // a range with elements ...
        empty_.size = 0;                              // ... but no element storage
    }
    void TearDown() override
    {
        td_leaf_table_clear();
        Tcl_DeleteInterp(interp_);
    }
    std::string result() { return Tcl_GetStringResult(interp_); }
    // Hands back the path as a copy, made before the Tcl string is freed, and the return code
    // through rc. An error message stays in the interpreter, where result() reads it.
    std::string to_path(const type_desc* td, int64_t first, int64_t last, int exact, int* rc)
    {
        Tcl_DString ds;
        Tcl_DStringInit(&ds);
        *rc = td_leaf_range_to_path(interp_, td, first, last, &ds, exact);
        std::string s = Tcl_DStringValue(&ds);
        Tcl_DStringFree(&ds);
        return s;
    }
};

TEST_F(TypePath, LayoutCountsFromTheRight)
{
    const td_leaf_record* r = td_leaf_layout_of(&vec_, 1);
    ASSERT_NE(r, nullptr);
    // 8 elements of 4 leaves each.
    EXPECT_EQ(r->count, 32);
    struct Case {
        const char* path;
        int want;
        int64_t offset;
    } cases[] = {
        {"[0]", TD_PATH_OK, 0},           {"[7]", TD_PATH_OK, 28},       {"[7][2]", TD_PATH_OK, 28 + 2},
        {"[8]", TD_PATH_OUT_OF_RANGE, 0}, {"[7:0]", TD_PATH_STOPPED, 0}, {"[3:0]", TD_PATH_STOPPED, 0},
        {"x", TD_PATH_STOPPED, 0},
    };
    for (const Case& c : cases) {
        // Starting from 0 lets the failing cases show that no partial offset is left behind. For a
        // good path the offset is the distance from the right bound times the leaves per element:
        // [7][2] gives 7 * 4 + 2 = 30.
        int64_t offset = 0;
        EXPECT_EQ(td_path_resolve(interp_, &vec_, c.path, &offset, nullptr, 1, nullptr), c.want) << c.path;
        EXPECT_EQ(offset, c.offset) << c.path;
    }
    int64_t offset = 0;
    EXPECT_EQ(td_path_resolve(interp_, &up_, "[0]", &offset, nullptr, 1, nullptr), TD_PATH_OK);
    EXPECT_EQ(offset, 12);  // ascending: the element at right (3) comes first
}

TEST_F(TypePath, LeafRanges)
{
    // A range is accepted with its bounds in either order, so [3:0] and [0:3] both cover leaves 0
    // to 15. Nothing may be selected inside a slice: [3:0][1] would mean leaves 1, 5, 9 and 13,
    // which no first and last pair can express. Errors quote the path from the part that failed.
    struct Case {
        const type_desc* td;
        const char* path;
        int rc;
        int64_t first, last;
        const char* message;
    } cases[] = {
        {&vec_, "", 0, 0, 31, ""},
        {&vec_, "[7]", 0, 28, 31, ""},
        {&vec_, "[3:0]", 0, 0, 15, ""},
        {&vec_, "[0:3]", 0, 0, 15, ""},
        {&vec_, "[7][1]", 0, 29, 29, ""},
        {&vec_, "[9]", 1, 0, 0, "portion of array reference starting at '[9]' is out of range"},
        {&vec_, "[3:0][1:0]", 1, 0, 0,
         "portion of array reference starting at '[1:0]' specifies disjoint range"},
        {&vec_, "[3:0][1]", 1, 0, 0, "portion of array reference starting at '[1]' specifies disjoint range"},
        {&vec_, "[3:x]", 1, 0, 0, "bad syntax in array reference starting at '[3:x]'"},
        {&rec_, ".b", 0, 32, 35, ""},
        {&rec_, ".a[1]", 0, 4, 7, ""},
        {&rec_, ".c.d", 1, 0, 0, "field reference '.c.d' is not found"},
        {&rec_, "", 0, 0, 35, ""},
        {&empty_, "[3]", 1, 0, 0, "portion of array reference starting at '[3]' is out of range"},
    };
    for (const Case& c : cases) {
        int64_t first = 0, last = 0;
        // Clears the message of the previous case, so that a failing path must set its own.
        Tcl_ResetResult(interp_);
        EXPECT_EQ(td_path_leaf_range(interp_, c.td, c.path, &first, &last), c.rc) << c.path;
        if (c.rc == 0) {
            EXPECT_EQ(first, c.first) << c.path;
            EXPECT_EQ(last, c.last) << c.path;
        } else {
            EXPECT_EQ(result(), c.message) << c.path;
        }
    }
}

TEST_F(TypePath, SplitSlicePaths)
{
    // low receives the bound written first and high the second, whatever their values: a[3:0]
    // gives a[3] and a[0]. On bad syntax both hold the part before the bracket, and rest is filled
    // just when a second range follows the first.
    struct Case {
        const char* path;
        int rc;
        const char* low;
        const char* high;
        const char* rest;
    } cases[] = {
        {"a[3:0]", TD_SLICE_OK, "a[3]", "a[0]", ""},
        {"a[1][3:0]", TD_SLICE_OK, "a[1][3]", "a[1][0]", ""},
        {"a[2]", TD_SLICE_NONE, "", "", ""},
        {"a.b", TD_SLICE_NONE, "", "", ""},
        {"a[3:0][1:0]", TD_SLICE_TWO_RANGES, "a[3]", "a[0]", "[1:0]"},
        {"a[3:0][1]", TD_SLICE_DISJOINT, "a[3]", "a[0]", ""},
        {"a[3:q]", TD_SLICE_BAD_SYNTAX, "a", "a", ""},
    };
    for (const Case& c : cases) {
        dstr lo, hi, rest;
        dstrInit(&lo);
        dstrInit(&hi);
        dstrInit(&rest);
        EXPECT_EQ(td_split_slice_path(c.path, &lo, &hi, &rest), c.rc) << c.path;
        EXPECT_STREQ(dstrValue(&lo), c.low) << c.path;
        EXPECT_STREQ(dstrValue(&hi), c.high) << c.path;
        EXPECT_STREQ(dstrValue(&rest), c.rest) << c.path;
        dstrFree(&lo);
        dstrFree(&hi);
        dstrFree(&rest);
    }
}

TEST_F(TypePath, LeavesToPaths)
{
    int rc = 0;
    EXPECT_EQ(to_path(&vec_, 28, 31, 0, &rc), "[7]");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(to_path(&vec_, 29, 29, 0, &rc), "[7][1]");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(to_path(&vec_, 0, 15, 0, &rc), "[3:0]");
    EXPECT_EQ(rc, 0);
    // Leaves 0 to 3 belong to element 3 and leaves 4 to 7 to element 2, since counting starts at
    // the right bound. The path is still written in the ascending direction of the type.
    EXPECT_EQ(to_path(&up_, 0, 7, 0, &rc), "[2:3]");
    EXPECT_EQ(rc, 0);
    // Starting at leaf 1 cuts into element 0 while the range runs on to element 3, so neither one
    // element nor whole elements describe it.
    to_path(&vec_, 1, 15, 0, &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(result(), "offset range spans irregular slice");
    to_path(&vec_, 0, 40, 0, &rc);
    EXPECT_EQ(rc, 1);  // beyond the last element
    // Leaf 33 is 33 - 32 = 1 within b. A range that covers the whole record, as below, needs no
    // selector and gives an empty path with return code 0.
    EXPECT_EQ(to_path(&rec_, 33, 33, 0, &rc), ".b[1]");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(to_path(&rec_, 4, 7, 0, &rc), ".a[1]");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(to_path(&rec_, 0, 35, 0, &rc), "");
    EXPECT_EQ(rc, 0);
    to_path(&empty_, 0, 0, 0, &rc);
    EXPECT_EQ(rc, 1);  // an array without elements names no leaf
}

}  // namespace
