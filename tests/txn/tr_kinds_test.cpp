// Kind, relation and colour tables; typed value operations; value-cell addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hdlvalue/hdlvalue_ops.h"
#include "hdlvalue/svstring.h"
#include "txn/tr_kinds.h"
#include "txn/tr_typemake.h"
#include "txn/tr_values.h"
#include "txn_fixture.h"
#include "types/tr_types.h"
#include "types/type_desc.h"
#include "zvx/reader/zvx_dynval.h"

namespace {

// Pins the table lookups at their edges, where unknown, empty, null or out-of-range input gets a
// fixed fallback, then drives the value operations over raw memory. Those operations take the
// layout from a type_desc: a test builds the descriptor, hands over a buffer and checks bytes or
// addresses at the offsets it gives. Values that hold strings go through init, assign, copy and
// release in that order, because a copy takes hold of storage that release gives back.
TEST(TrKinds, NamesMarksColoursAndGroups)
{
    struct Case {
        const char* name;
        int32_t kind;
    };
    // Matching is exact: Wire lacks the prefix and accCywire differs in case, so both get 1800,
    // the number accCyUnknown has too. A caller cannot tell a failed lookup from the unknown kind.
    const Case cases[] = {{"accCyWire", 1810},
                          {"accCyUnknown", 1800},
                          {"accCySequence", 1828},
                          {"accCyDesign", 1801},
                          {"Wire", 1800},
                          {"accCywire", 1800},
                          {"", 1800},
                          {"accCyTimelessActivity", 1812}};
    for (const Case& c : cases)
        EXPECT_EQ(trKindOfName(c.name), c.kind) << c.name;
    EXPECT_EQ(trKindOfName(nullptr), 1800);

    EXPECT_STREQ(trKindColour(1816), "#FEFF85");
    EXPECT_STREQ(trKindColour(42), "#666666");
    EXPECT_STREQ(trKindColour(1829), "#666666");
    EXPECT_STREQ(trKindColour(1827), "#609900");
    EXPECT_EQ(trKindMark(1820), 2);
    EXPECT_EQ(trKindMark(1807), 1);
    EXPECT_EQ(trKindGroup(1801), 4);
    EXPECT_EQ(trKindGroup(1800), 0);
    // A row is the kind less 1800, so 1828 gives 28. Numbers outside the table, such as 1829 and
    // -5, share row 0 with the unknown kind.
    EXPECT_EQ(trKindRow(1800), 0);
    EXPECT_EQ(trKindRow(1828), 28);
    EXPECT_EQ(trKindRow(1829), 0);
    EXPECT_EQ(trKindRow(-5), 0);
    EXPECT_EQ(trKindIsPlain(1806), 1);
    EXPECT_EQ(trKindIsPlain(1807), 0);
}

TEST(TrKinds, CindleNamesDropThePrefix)
{
    EXPECT_EQ(std::string(trKindCindleName(1812)), "CINDLE_TimelessActivity");
    EXPECT_EQ(std::string(trKindCindleName(1807)), "CINDLE_Transaction");
    EXPECT_EQ(std::string(trKindCindleName(7)), "CINDLE_Unknown");
}

TEST(TrKinds, RelationTable)
{
    struct Case {
        const char* name;
        int32_t id;
    };
    const Case cases[] = {{"consumer", 19}, {"requested_by", 1}, {"called", 20}, {"user", 16},
                          {"<Invalid>", 0}, {"Consumer", 0},     {"nothing", 0}, {"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(trRelationOfName(c.name), c.id) << c.name;
    EXPECT_EQ(trRelationOfName(nullptr), 0);
    // Ids start at 1 and 20 is still valid. The neighbours 0 and 21 give a null name, so callers
    // must test the result before using it as text.
    EXPECT_EQ(trRelationName(21), nullptr);
    EXPECT_EQ(trRelationName(0), nullptr);
    EXPECT_STREQ(trRelationName(2), "creator");
    EXPECT_EQ(trRelationCategory(2), 5);
    EXPECT_EQ(trRelationCategory(20), 4);
    EXPECT_EQ(trRelationCategory(21), 0);
    EXPECT_EQ(trRelationIsValid(0), 0);
    EXPECT_EQ(trRelationIsValid(20), 1);
    // Every name maps back to its own id.
    for (int32_t id = 1; id <= TR_RELATION_COUNT; ++id)
        EXPECT_EQ(trRelationOfName(trRelationName(id)), id);
}

TEST(TrKinds, StateColoursAndPalette)
{
    EXPECT_STREQ(trStateColour(nullptr, 0), "#FEFF85");
    EXPECT_STREQ(trStateColour(nullptr, 5), "#666666");
    struct Spot {
        int column, row;
        const char* colour;
    };
    // The comparison is case-sensitive, so the mix of upper and lower case hex digits in these
    // colours must match the palette exactly.
    const Spot spots[] = {{0, 0, "#666666"},   {12, 14, "#666666"}, {1, 1, "#efd0df"},  {9, 2, "#e0e0e0"},
                          {1, 3, "#e7b7ce"},   {6, 8, "#b7bef4"},   {10, 9, "#fff966"}, {1, 10, "#C34B86"},
                          {11, 11, "#bce7ff"}, {12, 11, "#666666"}, {0, 12, "#FF0000"}, {5, 13, "#FFB34A"},
                          {12, 13, "#666666"}, {7, 14, "#666666"}};
    for (const Spot& s : spots)
        EXPECT_STREQ(trPaletteColour(nullptr, s.column, s.row), s.colour) << s.column << "," << s.row;
}

TEST(TrValues, CellSizesAndFieldAddresses)
{
    struct Case {
        int32_t size, a;
    };
    // The trailer offset a is the size plus two state bytes, rounded up to a multiple of 8. Size 6
    // gives 8 and stays there, while size 7 gives 9 and moves to 16. The trailer adds 20 bytes, so
    // the largest cell here is 24 + 20 = 44 bytes.
    const Case cases[] = {{4, 8}, {6, 8}, {7, 16}, {0, 8}, {14, 16}, {15, 24}};
    for (const Case& c : cases) {
        type_desc t{};
        t.kind = TD_INTEGER;
        t.size = c.size;
        EXPECT_EQ(trValueCellSize(&t), c.a + 20) << c.size;
        unsigned char cell[64];
        EXPECT_EQ(trValueCellTrailer(&t, cell), cell + c.a);
        void* out[2] = {nullptr, nullptr};
        // The index is the field number. Fields 0 and 1 are the state bytes in reverse order, at 5
        // and 4 for size 4. Fields 3 and 5 share an address, and -1 marks a number that has no
        // field.
        const int offsets[8] = {c.size + 1, c.size, c.a, c.a + 8, c.a + 12, c.a + 8, c.a + 16, -1};
        for (int f = 0; f < 8; ++f) {
            // Cleared each round, or the check for field 7 would find the address that field 6
            // left behind.
            out[0] = nullptr;
            const int32_t n = trValueFieldAddr(f, &t, cell, out);
            if (offsets[f] < 0) {
                EXPECT_EQ(n, 0);
                EXPECT_EQ(out[0], nullptr);
            } else {
                EXPECT_EQ(out[0], cell + offsets[f]) << "field " << f;
            }
        }
    }
}

TEST(TrValues, CellCopyCarriesTheTrailer)
{
    type_desc t{};
    t.kind = TD_INTEGER;
    t.size = 4;
    unsigned char src[28], dst[28];
    for (int i = 0; i < 28; ++i) {
        // The values 1 to 28 are distinct and nonzero, so a skipped or misplaced byte shows
        // against the zeroed dst, even in the padding at 6 and 7.
        src[i] = static_cast<unsigned char>(i + 1);
        dst[i] = 0;
    }
    trValueCellCopy(trValueCopy, &t, src, dst);
    EXPECT_EQ(std::memcmp(src, dst, 28), 0);
}

// Builds a fiber type with an enum attribute, tag, and a string attribute, data. Each attribute is
// itself an aggregate with its state as member 0 and its value as member 1, which is how the tests
// reach both.
struct StringFiber {
    txnfix::MadeTypes made;
    type_desc* str;
    type_desc* strAttr;
    type_desc* en;
    type_desc* enAttr;
    type_desc* fiber;
    StringFiber()
    {
        hdlvalue_register_ops();
        static type_desc s{};
        s.kind = TD_STRING;
        s.size = 4;
        str = &s;
        strAttr = made(trMakeAttrType(TD_TR_ATTR, str, 0));
        const char* names[] = {"<Inactive>", "READ"};
        en = made(trMakeEnum(names, 2));
        enAttr = made(trMakeAttrType(TD_TR_ATTR_PRV, en, 2));
        td_member m[2]{};
        m[0].name = "tag";
        m[0].type = enAttr;
        m[1].name = "data";
        m[1].type = strAttr;
        fiber = made(trMakeAggregate(TD_TR_FIBER, 2, m));
    }
};

TEST(TrValues, InitSetsStateAndEnumAndCopySharesStrings)
{
    StringFiber f;
    ASSERT_NE(f.fiber, nullptr);
    // The value member sits where its pointer is aligned.
    EXPECT_EQ(f.strAttr->u.members[1].offset % 8, 0);
    // The filler exposes memory that init leaves unset: a state of 2 or an enum of 0 cannot be
    // there by chance.
    std::string a(static_cast<size_t>(f.fiber->size), '\x55');
    std::string b(static_cast<size_t>(f.fiber->size), '\x55');
    zvxDynValueInit(f.fiber, a.data());
    zvxDynValueInit(f.fiber, b.data());
    const int32_t tagOff = f.fiber->u.members[0].offset;
    const int32_t dataOff = f.fiber->u.members[1].offset;
    EXPECT_EQ(a[tagOff + f.enAttr->u.members[0].offset], 2);
    int32_t e = -1;
    std::memcpy(&e, a.data() + tagOff + f.enAttr->u.members[1].offset, 4);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(a[dataOff], 2);

    auto* sa = reinterpret_cast<SvString*>(a.data() + dataOff + f.strAttr->u.members[1].offset);
    auto* sb = reinterpret_cast<SvString*>(b.data() + dataOff + f.strAttr->u.members[1].offset);
    svstring_assign(sa, "payload");
    // b still has state 2 from its init, so the 0 expected there later has to come from the copy.
    a[dataOff] = 0;
    trValueCopy(f.fiber, a.data(), b.data());
    ASSERT_NE(*sb, nullptr);
    EXPECT_EQ(*sa, *sb) << "shared buffer, not a second copy";
    EXPECT_EQ((*sa)->count, 2);
    EXPECT_EQ(b[dataOff], 0);
    EXPECT_EQ(std::string(svstring_chars(*sb)), "payload");

    int visits = 0;
    zvxDynValueVisit(
        f.fiber, b.data(), [](const type_desc*, void*, void* u) { ++*static_cast<int*>(u); }, &visits);
    EXPECT_EQ(visits, 1);

    // Releasing b nulls its pointer and lowers the count from 2 to 1, while the text stays alive
    // for a.
    zvxDynValueRelease(f.fiber, b.data());
    EXPECT_EQ(*sb, nullptr);
    EXPECT_EQ((*sa)->count, 1);
    zvxDynValueClear(f.fiber, a.data());
    EXPECT_EQ(svstring_length(sa), 0);
    zvxDynValueRelease(f.fiber, a.data());
}

TEST(TrValues, CStringsAndNullTypes)
{
    type_desc c{};
    c.kind = TD_C_STRING;
    c.size = 16;
    ZvxDynBuffer x{}, y{};
    zvxDynValueInit(&c, &x);
    zvxDynValueInit(&c, &y);
    zvxDynAssign(&x, "abc", 3);
    // Unlike the shared strings above, this copy gets a buffer of its own, so x can be released
    // before y.
    trValueCopy(&c, &x, &y);
    EXPECT_EQ(zvxDynLength(&y), 3);
    EXPECT_NE(x.data, y.data);
    zvxDynValueRelease(&c, &x);
    zvxDynValueRelease(&c, &y);
    EXPECT_EQ(y.data, nullptr);
    // A NULL type touches nothing.
    unsigned char v[4] = {9, 9, 9, 9};
    zvxDynValueInit(nullptr, v);
    trValueCopy(nullptr, v, v);
    EXPECT_EQ(v[0], 9);
}

TEST(TrValues, FiberFieldAddresses)
{
    StringFiber f;
    td_member m[3]{};
    m[0].name = "tag";
    m[0].type = f.enAttr;
    m[1].name = "serialNumber";
    m[1].type = f.made(trMakeAttrType(TD_TR_ATTR_PRV, td_builtin_time64(), 0));
    m[2].name = "_TQ_id";
    m[2].type = f.strAttr;
    type_desc* fiber = f.made(trMakeAggregate(TD_TR_FIBER, 3, m));
    unsigned char buf[256];
    void* out[1] = {nullptr};
    trAddrTagState(fiber, buf, out);
    EXPECT_EQ(out[0], buf);
    trAddrSerial(fiber, buf, out);
    // Two offsets add up here: the attribute within the fiber, then the value within the
    // attribute.
    EXPECT_EQ(out[0], buf + fiber->u.members[1].offset + m[1].type->u.members[1].offset);
    trAddrTqId(fiber, buf, out);
    EXPECT_EQ(out[0], buf + fiber->u.members[2].offset + 8);
    // A missing member leaves out untouched, so without this reset the address from trAddrTqId
    // would still be there.
    out[0] = nullptr;
    trAddrMainState(fiber, buf, out);
    EXPECT_EQ(out[0], nullptr) << "no such member: nothing written";
    EXPECT_EQ(trMemberIndex(fiber, "_TQ_id"), 2);
    EXPECT_EQ(trMemberIndex(fiber, "_tq_id"), -1);

    // A stream of two such fibers gives one address per fiber.
    td_member s[2]{};
    s[0].name = "m0";
    s[0].type = fiber;
    s[1].name = "m1";
    s[1].type = fiber;
    type_desc* stream = f.made(trMakeAggregate(TD_TR_STREAM, 2, s));
    // The array needs one slot per fiber in the stream; the returned 2 is the number of addresses.
    void* two[2] = {nullptr, nullptr};
    EXPECT_EQ(trAddrTagState(stream, buf, two), 2);
    EXPECT_EQ(two[0], buf);
    EXPECT_EQ(two[1], buf + stream->u.members[1].offset);
}

}  // namespace
