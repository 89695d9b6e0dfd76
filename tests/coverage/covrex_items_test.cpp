// Cover-item records, bit vectors and the small shared utilities.
#include "covrex_fixture.h"

#include <cstring>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_util.h"

using namespace covtest;

namespace {

// Fixture for item records: an in-memory database with one instance scope "top". Items are added
// through the internal builder, so a test sets the raw type, flags and count itself instead of
// going through the public calls.
class CovrexItems : public CovrexTest {
protected:
    covrexT db = nullptr;
    covrexScope* top = nullptr;
    void SetUp() override
    {
        CovrexTest::SetUp();
        db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        top = build<covrexInstanceScope>(db, nullptr, COVREX_INSTANCE, "top");
    }
    void TearDown() override
    {
        // The database is closed before the base teardown runs, the reverse of the order in SetUp.
        covrex_Close(db);
        CovrexTest::TearDown();
    }

    // The builder takes its target from db->currentScope, so that is set again for each item. The
    // count goes into intValue as well: an integer toggle bin added with 6 reads back with count 6
    // and the name "6".
    void* add(covrexScope* scope, uint64_t type, uint64_t count, uint32_t flags = 0,
              const char* name = nullptr, int line = 0)
    {
        covrexItemTemplate t{};
        t.data.type = type;
        t.data.flags = flags;
        t.data.data.int64 = count;
        t.name = name;
        t.src.line = line;
        t.intValue = static_cast<int32_t>(count);
        db->currentScope = scope;
        return covrexi_build_cover_item(db, &t);
    }

    // Gives -99 when the lookup fails, and d is read only after a success. The value is kept apart
    // from -1, which a fixed toggle record holds in a count place that was not created.
    int64_t countOf(covrexScope* scope, int index)
    {
        covrexCoverDataT d;
        if (covrexi_cover_item_data(db, scope, index, &d) != 0)
            return -99;
        return static_cast<int64_t>(d.data.int64);
    }
};

TEST(CovrexCoverCounts, StorageRule)
{
    // Flag 0x2 without 0x1 clamps the count at 2147483647; the other flag words here keep the low
    // 32 bits. So 5000000000 is stored as 2147483647 with 0x2, but as 5000000000 - 4294967296 =
    // 705032704 with 0x3.
    struct Case {
        uint64_t value;
        uint32_t flags;
        int32_t stored;
    } cases[] = {
        {5000000000ull, 0x2, 2147483647},
        {5000000000ull, 0x3, static_cast<int32_t>(5000000000ull & 0xffffffffu)},
        {2147483647ull, 0x2, 2147483647},
        {2147483646ull, 0x2, 2147483646},
        {7, 0x2, 7},
        {7, 0x1, 7},
        {0x1'0000'0005ull, 0x0, 5},
    };
    for (const Case& c : cases) {
        covrexCoverDataT d{};
        d.flags = c.flags;
        d.data.int64 = c.value;
        EXPECT_EQ(covrexi_store_count(&d), c.stored) << c.value << " flags " << c.flags;
    }
    // Addition saturates too: 2147483640 + 100 would pass the int32_t maximum by 93 and stops at
    // it, and a full counter stays full.
    EXPECT_EQ(covrexi_add_count(2147483640, 100), 2147483647);
    EXPECT_EQ(covrexi_add_count(2147483647, 1), 2147483647);
    EXPECT_EQ(covrexi_add_count(3, 4), 7);
}

TEST(CovrexCoverCounts, CovergroupKindCodes)
{
    // Each code bit maps to one type bit, but not in rising order: 2 gives 0x100000 while 4 gives
    // the smaller 0x80000, so a plain shift would not do. Code 15 is the OR of all four, 0x380001.
    struct Case {
        uint32_t code;
        uint64_t type;
    } cases[] = {{0, 0}, {1, 0x1}, {2, 0x100000}, {4, 0x80000}, {8, 0x200000}, {9, 0x200001}, {15, 0x380001}};
    for (const Case& c : cases) {
        EXPECT_EQ(covrexi_map_old_cover_flags(c.code), c.type) << c.code;
        EXPECT_EQ(covrexi_cvg_kind_code(c.type), c.code) << c.code;
    }
}

TEST(CovrexCoverCounts, ToggleBinCodes)
{
    EXPECT_EQ(covrexi_toggle_code(0x20), 0x1u);
    EXPECT_EQ(covrexi_toggle_code(0x100), 0x8u);
    // Codes combine by OR: 0x4000 gives 0x10 and 0x40 gives 0x2.
    EXPECT_EQ(covrexi_toggle_code(0x4000 | 0x40), 0x12u);
    EXPECT_EQ(covrexi_toggle_code(0x8000), 0u);  // no place in the code
    // All 32 five-bit codes survive the trip to flags and back. The opposite trip can lose bits,
    // as 0x8000 above does.
    for (uint32_t code = 0; code < 32; ++code)
        EXPECT_EQ(covrexi_toggle_code(covrexi_toggle_code_flags(code)), code);
}

TEST_F(CovrexItems, ListLookupsFollowTheCursor)
{
    covrexScope* br = build<covrexBranchScope>(db, top, COVREX_BRANCH, "if#1");
    // Counts of index * 10 show at once which item a lookup really reached.
    for (int i = 0; i < 50; ++i)
        ASSERT_NE(add(br, COVREX_BRANCHBIN, i * 10), nullptr);
    EXPECT_EQ(covrexi_scope_item_count(db, br), 50);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(countOf(br, i), i * 10);
    auto* b = static_cast<covrexBranchScope*>(br);
    // A lookup leaves its index in the scope record, so reading forward can go on from there.
    EXPECT_EQ(b->lastVisitedIndex, 49);
    // An earlier index restarts from the first item.
    EXPECT_EQ(countOf(br, 3), 30);
    EXPECT_EQ(b->lastVisitedIndex, 3);
    // The valid indexes are 0 to 49, so 50 is the first one past the end.
    EXPECT_EQ(countOf(br, 50), -99);
    uint64_t type = 0;
    EXPECT_NE(covrexi_find_cover_item(db, br, 0, &type), nullptr);
    EXPECT_EQ(type, COVREX_BRANCHBIN);
}

TEST_F(CovrexItems, StatementBinsSortedByPosition)
{
    // The count of each bin equals its line, so reading counts by index shows the order in which
    // the bins are kept.
    int lines[] = {10, 30, 20, 5, 40};
    for (int line : lines)
        ASSERT_NE(add(top, COVREX_STMTBIN, line, 0, nullptr, line), nullptr);
    for (int i = 0; i < 5; ++i) {
        static const int sorted[] = {5, 10, 20, 30, 40};
        EXPECT_EQ(countOf(top, i), sorted[i]);
    }
    EXPECT_STREQ(covrexi_cover_item_name(db, top, 2), "#stmt#20#0#");
    // A leaf scope keeps no statement bins.
    covrexScope* cover = build<covrexCoverScope>(db, top, COVREX_COVER, "c");
    EXPECT_NE(add(cover, COVREX_COVERBIN, 4), nullptr);
    EXPECT_EQ(covrexi_scope_item_count(db, cover), 1);
    covrexCoverDataT d;
    ASSERT_EQ(covrexi_cover_item_data(db, cover, 0, &d), 0);
    // add passed flags 0, so these bits were set while the item was built.
    EXPECT_EQ(d.flags & 0x418u, 0x418u);
    // With no name of its own, the item answers with the name of its scope.
    EXPECT_STREQ(covrexi_cover_item_name(db, cover, 0), "c");
    EXPECT_EQ(covrexi_find_cover_item(db, cover, 1, nullptr), nullptr);
}

TEST_F(CovrexItems, FixedToggleRecords)
{
    auto t2 = scopeTemplate<covrexToggleScope>(COVREX_TOGGLE, "s");
    t2->toggleKind = COVREX_TOGGLE_SCALAR;
    db->currentScope = top;
    covrexScope* tg = covrexi_build_scope_record(db, t2.get());
    ASSERT_NE(tg, nullptr);
    // The place in a fixed record does not follow the order of adding: the first bin added here
    // lands at index 1, and index 0 stays empty.
    ASSERT_NE(add(tg, COVREX_TOGGLEBIN, 3, 0x2 | 0x40, "toggle_high"), nullptr);
    EXPECT_EQ(countOf(tg, 0), -99);  // bin 0 not yet created
    EXPECT_EQ(countOf(tg, 1), 3);
    covrexCoverDataT d;
    ASSERT_EQ(covrexi_cover_item_data(db, tg, 1, &d), 0);
    EXPECT_EQ(d.flags, 0x40u | 0x2u);
    // The name of a place can be read even though its bin does not exist yet.
    EXPECT_STREQ(covrexi_cover_item_name(db, tg, 0), "toggle_low");
    EXPECT_EQ(static_cast<covrexToggleScope*>(tg)->countWidth, 2);

    auto t6 = scopeTemplate<covrexToggleScope>(COVREX_TOGGLE, "z");
    t6->toggleKind = COVREX_TOGGLE_SCALAR_EXT;
    db->currentScope = top;
    covrexScope* tz = covrexi_build_scope_record(db, t6.get());
    EXPECT_NE(add(tz, COVREX_TOGGLEBIN, 9, 0x4000, "toggle_z_h"), nullptr);
    // With flags 0 the bin is refused, although toggle_low is a valid name in the two-bin record
    // above. The checks below also show that the refused call changed no count.
    EXPECT_EQ(add(tz, COVREX_TOGGLEBIN, 9, 0, "toggle_low"), nullptr);
    auto* rec = static_cast<covrexToggle6*>(static_cast<covrexToggleScope*>(tz)->bins);
    // The record has six count places, and -1 marks those without a bin.
    EXPECT_EQ(rec->counts[5], 9);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rec->counts[i], -1);
    // Each place has five bits for its toggle code, so place 5 starts at bit 5 * 5 = 25. Flag
    // 0x4000 has the code 0x10.
    EXPECT_EQ(rec->codes, 0x10u << 25);
}

TEST_F(CovrexItems, IntegerToggleValuesUseTheHandleCache)
{
    auto t = scopeTemplate<covrexToggleScope>(COVREX_TOGGLE, "n");
    t->toggleKind = COVREX_TOGGLE_INT;
    db->currentScope = top;
    covrexScope* tg = covrexi_build_scope_record(db, t.get());
    for (int v = 0; v < 20; ++v)
        add(tg, COVREX_TOGGLEBIN, v * 3);
    EXPECT_EQ(countOf(tg, 7), 21);
    // For integer toggles the last position is kept in the database, not in the scope, so the
    // scope has to be stored with the index. The reads below go one step forward and then back
    // past the cached index.
    EXPECT_EQ(db->intToggleCacheScope, tg);
    EXPECT_EQ(db->intToggleCacheIndex, 7);
    EXPECT_EQ(countOf(tg, 8), 24);
    EXPECT_EQ(countOf(tg, 2), 6);
    EXPECT_STREQ(covrexi_cover_item_name(db, tg, 2), "6");
}

TEST_F(CovrexItems, CovergroupBinsAndCrossCounters)
{
    covrexScope* cg = build<covrexCovergroupScope>(db, top, COVREX_COVERGROUP, "cg");
    covrexScope* cr = build<covrexCrossScope>(db, cg, COVREX_CROSS, "x");
    add(cr, COVREX_CVGBIN, 1, 0, "a");
    add(cr, COVREX_CVGBIN, 2, 0x20, "b");  // excluded plain bin
    add(cr, COVREX_IGNOREBIN, 3, 0, "c");
    add(cr, COVREX_CVGBIN | COVREX_DEFAULTBIN, 4, 0, "d");
    auto* cross = static_cast<covrexCrossScope*>(cr);
    // Only "b" is both a plain bin and excluded. The special bins are "c" and "d", the latter
    // because of its default bit.
    EXPECT_EQ(cross->excludedPlainBins, 1);
    EXPECT_EQ(cross->specialBins, 2);
    uint64_t type = 0;
    ASSERT_NE(covrexi_find_cover_item(db, cr, 3, &type), nullptr);
    // The lookup returns the full type with both bits, so comparing it for equality with
    // COVREX_CVGBIN alone would miss this bin.
    EXPECT_EQ(type, COVREX_CVGBIN | COVREX_DEFAULTBIN);
    EXPECT_EQ(countOf(cr, 0), 1);
    EXPECT_EQ(countOf(cr, 1), 2);
    EXPECT_EQ(countOf(cr, 2), 3);
    EXPECT_STREQ(covrexi_cover_item_name(db, cr, 2), "c");
    EXPECT_EQ(covrexi_scope_item_count(db, cr), 4);
}

TEST_F(CovrexItems, GenericAndAssertionItems)
{
    covrexScope* as = build<covrexAssertScope>(db, top, COVREX_ASSERT, "a1");
    add(as, COVREX_ASSERTBIN, 1, 0);
    add(as, COVREX_PASSBIN, 2, 0);
    // No name was given, so it comes from the type of the bin. The scope also collects the types
    // of its bins by OR.
    EXPECT_STREQ(covrexi_cover_item_name(db, as, 1), "passbin");
    EXPECT_EQ(static_cast<covrexAssertScope*>(as)->binTypes, COVREX_ASSERTBIN | COVREX_PASSBIN);

    covrexScope* gen = build<covrexGenericScope>(db, top, COVREX_GENERIC, "g");
    uint8_t vec[3] = {0xa5, 0x01, 0x00};
    covrexItemTemplate t{};
    t.data.type = COVREX_USERBIN;
    t.data.flags = COVREX_FLAG_IS_VECTOR;
    // Nine bits take (9 + 7) / 8 = 2 bytes, which is why the final comparison covers two of the
    // three bytes.
    t.data.bitlen = 9;
    t.data.data.bytevector = vec;
    t.name = "v";
    db->currentScope = gen;
    ASSERT_NE(covrexi_build_cover_item(db, &t), nullptr);
    covrexCoverDataT d;
    ASSERT_EQ(covrexi_cover_item_data(db, gen, 0, &d), 0);
    EXPECT_EQ(d.bitlen, 9);
    EXPECT_EQ(std::memcmp(d.data.bytevector, vec, 2), 0);
}

// --- bit vectors and utilities ---

TEST(CovrexBitVectors, SingleBitIndex)
{
    // The result is the index of the only set bit, -1 for several and -2 for none. Bits count from
    // the low end of each byte: 0x04 in byte 1 is 8 + 2 = 10. The two -1 cases have their bits in
    // different bytes and within one byte.
    struct Case {
        std::vector<uint8_t> bytes;
        int64_t index;
    } cases[] = {{{0x00, 0x04, 0x00}, 10},
                 {{0x01, 0x01}, -1},
                 {{0x00, 0x00}, -2},
                 {{0x06}, -1},
                 {{0x80}, 7},
                 {{}, -2}};
    for (Case& c : cases) {
        covrexBitVector v{c.bytes.empty() ? nullptr : c.bytes.data(),
                          static_cast<int32_t>(c.bytes.size() * 8), static_cast<int32_t>(c.bytes.size())};
        EXPECT_EQ(covrexi_single_bit_index(&v), c.index);
    }
}

TEST(CovrexBitVectors, TestBitStaysInsideTheBytes)
{
    uint8_t bytes[3] = {0, 0, 0};
    EXPECT_EQ(covrexi_bit_bytes(20), 3);
    // Bit 19 is bit 3 of byte 2. Bit 24 would be in byte 3, just past the length given, and reads
    // as clear.
    covrexi_set_bit(bytes, 19);
    EXPECT_NE(covrexi_test_bit(bytes, 3, 19), 0);
    EXPECT_EQ(covrexi_test_bit(bytes, 3, 24), 0);
    covrexi_clear_bit(bytes, 19);
    EXPECT_EQ(covrexi_test_bit(bytes, 3, 19), 0);
}

TEST(CovrexBitVectors, OrBitsInGroupsAndSingles)
{
    uint8_t src[9];
    std::memset(src, 0xff, sizeof src);
    // Seventy bits are eight whole bytes and six single bits, tried at a byte boundary and off it.
    // The source has 72 bits set, so copying whole bytes only would show as stray bits after the
    // range.
    for (int64_t offset : {0, 3}) {
        uint8_t dest[12] = {};
        covrexi_or_bits(dest, offset, src, 70);
        for (int64_t i = 0; i < 96; ++i)
            EXPECT_EQ(covrexi_test_bit(dest, 12, i) != 0, i >= offset && i < offset + 70)
                << "offset " << offset << " bit " << i;
    }
    uint8_t a[2] = {0x10, 0x00}, b[1] = {0x10}, c[1] = {0x01};
    covrexBitVector va{a, 16, 2}, vb{b, 8, 1}, vc{c, 8, 1};
    EXPECT_EQ(covrexi_bits_intersect(&va, &vb), 1);
    EXPECT_EQ(covrexi_bits_intersect(&va, &vc), 0);
}

TEST(CovrexUtilities, FormatAttributeSafety)
{
    // Accepted are texts without a conversion, one bare %s, or %s followed by one %d, with %%
    // allowed anywhere. The order matters because the arguments are a file name and then a number:
    // "%d %s" would read each as the other type.
    struct Case {
        const char* format;
        int safe;
    } cases[] = {{"plain", 1}, {"%s", 1},       {"%s line %d", 1}, {"100%% %s", 1}, {"%d", 0},   {"%n", 0},
                 {"%s%s", 0},  {"%s %d %d", 0}, {"%d %s", 0},      {"%x", 0},       {"%-5s", 0}, {"%", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(covrexi_format_is_safe(c.format), c.safe) << c.format;
    EXPECT_STREQ(covrexi_skip_dot(".x"), "x");
    EXPECT_STREQ(covrexi_skip_dot("x"), "x");
    EXPECT_EQ(covrexi_skip_dot(nullptr), nullptr);
    char buf[6];
    // The fill with 'Z' makes missing zero padding visible after the three copied characters.
    std::memset(buf, 'Z', sizeof buf);
    covrexi_copy_padded(buf, sizeof buf, "abcdef", 3);
    EXPECT_EQ(std::memcmp(buf, "abc\0\0\0", 6), 0);
}

class CovrexAttributes : public CovrexTest {
protected:
    /// Sets the database's string attribute K (NULL: removes it).
    static void setFormat(covrexT db, const char* text)
    {
        // A null scope with index -1 addresses the database itself. A failed assertion here ends
        // only this helper, not the test that called it.
        if (!text) {
            covrexi_attr_remove_key(db, nullptr, -1, "K");
            return;
        }
        covrexAttrValueT v{};
        v.type = COVREX_ATTR_STRING;
        v.u.svalue = text;
        ASSERT_EQ(covrexi_attr_add(db, nullptr, -1, "K", &v), 0);
    }
};

TEST_F(CovrexAttributes, DatabaseAttributeIsAFormatOnlyWhenSafe)
{
    std::string file = path("a.cdb");
    // The database is written and opened again so that it has a file name for %s to print.
    covrexT made = covrex_OpenV(nullptr, COVREX_API_VERSION);
    ASSERT_NE(ucis_CreateHistoryNode(made, nullptr, "t", "t", UCIS_HISTORYNODE_TEST), nullptr);
    ASSERT_EQ(ucis_Write(made, file.c_str(), nullptr, 1, -1), 0);
    covrex_Close(made);
    covrexT db = covrex_Open(file.c_str());
    ASSERT_NE(db, nullptr);
    setFormat(db, nullptr);
    EXPECT_EQ(covrexi_format_db_attribute(db, "K", 3, 0), nullptr);
    EXPECT_EQ(covrexi_format_db_attribute(nullptr, "K", 3, 0), nullptr);
    setFormat(db, "file %s test %d");
    EXPECT_EQ(std::string(covrexi_format_db_attribute(db, "K", 3, 0)), "file " + file + " test 3");
    // A refused format is returned as plain text, with its percent signs untouched.
    setFormat(db, "bad %n here %s");
    EXPECT_STREQ(covrexi_format_db_attribute(db, "K", 3, 0), "bad %n here %s");
    // This text has no argument to print but still goes through formatting, which turns %% into a
    // single percent sign.
    setFormat(db, "100%%");
    EXPECT_STREQ(covrexi_format_db_attribute(db, "K", 3, 0), "100%");
    covrex_Close(db);
}

}  // namespace
