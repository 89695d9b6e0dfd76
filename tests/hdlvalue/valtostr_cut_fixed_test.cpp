// Value text of records cut by the text budget (every member keeps its place), C
// fixed-point arrays in every radix, and wildcard keys of associative arrays as bit
// vectors of any width.
#include "types/valtostr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/nopool.h"
#include "base/trb.h"
#include "hdlvalue/hdlvalue_ops.h"
#include "types/assoc.h"
#include "types/td_ctypes.h"
#include "types/type_desc.h"

namespace {

class ValueTextMore : public ::testing::Test {
protected:
    void SetUp() override
    {
        hdlvalue_register_ops();
        valtostr_reset_state();
    }
    void TearDown() override { valtostr_reset_state(); }
};

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// ---------------------------------------------------------------------------------------
// A member cut by its budget stops alone: the members after it are still written
// ---------------------------------------------------------------------------------------
struct Record {
    std::vector<type_desc*> owned;
    type_desc* rec = nullptr;
    std::vector<uint8_t> value;
    /// Members: an array of n integers (n > 0), or an integer (n == 0) holding 5.
    explicit Record(const std::vector<int>& members, const std::vector<std::string>& names)
    {
        rec = td_new_record(static_cast<uint32_t>(members.size()));
        for (size_t i = 0; i < members.size(); ++i) {
            rec->u.members[i].name = nopool_strdup(names[i].c_str());
            if (members[i] > 0) {
                owned.push_back(td_new_array_of(td_builtin_integer(), 0, members[i] - 1));
                rec->u.members[i].type = owned.back();
            } else {
                rec->u.members[i].type = td_builtin_integer();
            }
        }
        td_layout_vhdl_record(rec);
        value.assign(static_cast<size_t>(rec->size), 0);
        for (size_t i = 0; i < members.size(); ++i) {
            const int n = members[i] > 0 ? members[i] : 1;
            const int32_t v = members[i] > 0 ? 7 : 5;
            for (int k = 0; k < n; ++k)
                std::memcpy(value.data() + rec->u.members[i].offset + 4 * k, &v, 4);
        }
    }
    ~Record()
    {
        td_free(rec);
        for (type_desc* t : owned)
            td_free(t);
    }
};

TEST_F(ValueTextMore, EveryMemberOfARecordCutByTheBudgetIsWritten)
{
    struct Case {
        std::vector<int> members;
        uint32_t radix;
        std::vector<std::string> present;  // texts each member must leave
        const char* tail;                  // how the whole text ends
        size_t cuts;                       // members cut, each with its own " ..."
    };
    const Case cases[] = {
        // Three 10,000-integer arrays: the first fits its budget, the two after it are
        // cut to theirs, and all three are there, each in braces.
        {{10000, 10000, 10000}, 1, {"{7 7", "7} {7", "...} {7"}, " ...}", 2},
        // An integer after a cut array is still there.
        {{20000, 0}, 1, {"{7 7"}, " ...} 5", 1},
        {{0, 20000, 0}, 1, {"5 {7"}, " ...} 5", 1},
        // Pattern notation names every member.
        {{10000, 10000, 0}, 99, {"'{a:'{7, 7", "b:'{7", "c:5"}, ", c:5}", 2},
    };
    for (const Case& c : cases) {
        Record r(c.members, {"a", "b", "c"});
        const std::string text = valtostr_default(r.rec, r.value.data(), c.radix, 0);
        SCOPED_TRACE(text.substr(text.size() > 200 ? text.size() - 200 : 0));
        for (const std::string& p : c.present)
            EXPECT_NE(text.find(p), std::string::npos) << p;
        const std::string tail = c.tail;
        ASSERT_GE(text.size(), tail.size());
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
        EXPECT_EQ(count(text, " ..."), c.cuts);
        EXPECT_LT(text.size(), 30000u + 64u);
    }
}

TEST_F(ValueTextMore, ANestedRecordCutByTheBudgetStopsAsOneMember)
{
    // outer {inner {x: 20,000 integers, y: 5}, z: 5}: the cut ends inner (y is not
    // written after it), and z still follows.
    Record inner({20000, 0}, {"x", "y"});
    type_desc* outer = td_new_record(2);
    outer->u.members[0].name = nopool_strdup("in");
    outer->u.members[0].type = inner.rec;
    outer->u.members[1].name = nopool_strdup("z");
    outer->u.members[1].type = td_builtin_integer();
    td_layout_vhdl_record(outer);
    std::vector<uint8_t> v(static_cast<size_t>(outer->size), 0);
    std::memcpy(v.data(), inner.value.data(), inner.value.size());
    const int32_t five = 5;
    std::memcpy(v.data() + outer->u.members[1].offset, &five, 4);
    const std::string text = valtostr_default(outer, v.data(), 1, 0);
    EXPECT_EQ(text.substr(text.size() - 9), "7 ...}} 5") << text.substr(text.size() - 40);
    EXPECT_EQ(count(text, " ..."), 1u);
    outer->u.members[0].type = nullptr;  // owned by inner
    td_free(outer);
}

// ---------------------------------------------------------------------------------------
// C fixed-point arrays: one byte per bit, the binary point below position 0
// ---------------------------------------------------------------------------------------
struct Fixed {
    type_desc elem{};
    type_desc t{};
    std::vector<uint8_t> bits;
    Fixed(bool is_signed, int32_t left, int32_t right, const char* pattern)
    {
        elem.kind = TD_INTEGER;
        elem.size = 1;
        elem.flags = TDF_VALID | TDF_C_TYPE | TDF_C_CHAR;
        t.kind = TD_ARRAY;
        t.flags = TDF_VALID | TDF_C_TYPE | TDF_C_CHAR | (is_signed ? TDF_C_SIGNED : TDF_C_UNSIGNED);
        t.left.i = left;
        t.right.i = right;
        t.high.i = left > right ? left : right;
        t.low.i = left > right ? right : left;
        t.size = static_cast<int32_t>(t.high.i - t.low.i + 1);
        t.u.elem = &elem;
        for (const char* p = pattern; *p; ++p)
            if (*p == '0' || *p == '1')
                bits.push_back(static_cast<uint8_t>(*p - '0'));
    }
};

TEST_F(ValueTextMore, CFixedPointInEveryRadix)
{
    struct Case {
        bool is_signed;
        int32_t left, right;
        const char* bits;
        uint32_t radix;
        const char* text;
    };
    const Case cases[] = {
        // sc_fixed<8,4> holding 1010.1100
        {true, 3, -4, "1010.1100", 16, "A.C"},
        {true, 3, -4, "1010.1100", 116, "A.C"},
        {true, 3, -4, "1010.1100", 10, "-5.25"},
        {true, 3, -4, "1010.1100", 2, "1010.1100"},
        {true, 3, -4, "1010.1100", 1, "1010.1100"},
        {true, 3, -4, "1010.1100", 8, "72.60"},    // digits above the top repeat the sign
        {true, 3, -4, "1010.1100", 110, "10.75"},  // unsigned decimal
        // sc_ufixed<8,4> holding the same bits
        {false, 3, -4, "1010.1100", 10, "10.75"},
        {false, 3, -4, "1010.1100", 8, "12.60"},
        {false, 3, -4, "1010.1100", 16, "A.C"},
        // only fraction bits: the units digit is the sign's
        {true, -1, -4, "1010", 16, "F.A"},
        {true, -1, -4, "1010", 10, "-0.375"},
        {true, -1, -4, "1010", 2, "1.1010"},
        {false, -1, -4, "1010", 2, "0.1010"},
        // no fraction bits and a range above the units: zeros below it, no point
        {true, 5, 2, "0110", 16, "18"},
        {true, 5, 2, "0110", 10, "24"},
        {true, 5, 2, "0110", 2, "011000"},
        // an integer-only value of whole hex digits
        {true, 7, 0, "11111111", 10, "-1"},
        {true, 7, 0, "11111111", 16, "FF"},
        {false, 7, 0, "11111111", 10, "255"},
    };
    for (const Case& c : cases) {
        Fixed f(c.is_signed, c.left, c.right, c.bits);
        EXPECT_STREQ(valtostr_default(&f.t, f.bits.data(), c.radix, 0), c.text)
            << (c.is_signed ? "signed " : "unsigned ") << c.left << ":" << c.right << " " << c.bits
            << " radix " << c.radix;
    }
}

// ---------------------------------------------------------------------------------------
// Wildcard keys of associative arrays: unsigned bit vectors in the current radix
// ---------------------------------------------------------------------------------------
int compareWild(const void* key, const void* item)
{
    const auto* a = static_cast<const uint32_t*>(key);
    const auto* b = static_cast<const uint32_t*>(item);
    if (a[0] != b[0])
        return a[0] < b[0] ? -1 : 1;
    for (uint32_t i = (a[0] + 31) / 32; i > 0; --i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

TEST_F(ValueTextMore, WildcardKeysAreBitVectorsInTheRadix)
{
    type_desc elem{};
    elem.kind = TD_INTEGER;
    elem.size = 4;
    elem.flags = TDF_VALID | TDF_C_TYPE | TDF_C_SIGNED;
    td_pair_rec pair{};
    pair.elem = &elem;
    pair.second = nullptr;  // no index type: wildcard keys
    type_desc assoc{};
    assoc.kind = TD_ASSOC;
    assoc.size = 8;
    assoc.u.p = &pair;
    // {bit count, words...} then the element: 3 bits 101, 64 bits all ones but bit 0,
    // 100 bits with bit 99 and bit 0 set.
    uint32_t small[3] = {3, 5, 1};
    uint32_t wide64[4] = {64, 0xFFFFFFFEu, 0xFFFFFFFFu, 2};
    uint32_t wide100[6] = {100, 1, 0, 0, 8, 3};
    TRBtree* tree = TRBcreate(compareWild, nullptr, nullptr);
    AssocContainer c{tree, 0, &assoc, &assoc_trb_ops};
    assocSetKeySize(&c, &assoc, 1);
    ASSERT_EQ(c.key_size, -2);
    for (uint32_t* e : {small, wide64, wide100})
        ASSERT_EQ(c.ops->insert(&c, e), nullptr);
    AssocContainer* handle = &c;
    struct Case {
        uint32_t radix;
        std::string text;
    };
    const Case cases[] = {
        {16, " {5:1} {fffffffffffffffe:2} {8000000000000000000000001:3} "},
        // Upper-case hexadecimal as the vector text gives it: a whole all-ones word stays
        // in lower case there.
        {116, " {5:1} {ffffffffFFFFFFFE:2} {8000000000000000000000001:3} "},
        {10, " {5:1} {18446744073709551614:2} {633825300114114700748351602689:3} "},
        {110, " {5:1} {18446744073709551614:2} {633825300114114700748351602689:3} "},
        {2, " {101:" + std::string(31, '0') + "1} {" + std::string(63, '1') + "0:" + std::string(30, '0') +
                "10} {1" + std::string(98, '0') + "1:" + std::string(30, '0') + "11} "},
        {8, " {5:1} {1777777777777777777776:2} {1" + std::string(32, '0') + "1:3} "},
    };
    for (const Case& k : cases)
        EXPECT_EQ(valtostr_default(&assoc, &handle, k.radix, 0), k.text) << k.radix;
    TRBdestroy(tree);
}

}  // namespace
