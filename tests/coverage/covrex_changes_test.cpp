// Change tracking: tainting of design units, the lazy refresh of derived data and the
// per-scope cache, vector stores, and the conversions of the older encodings.
#include <gtest/gtest.h>

#include <cstring>

#include "coverage/covrex_attr.h"
#include "coverage/covrex_changes.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_stats.h"

namespace {

// Holds at most one handle per test. Tracking is installed before the handle exists and
// uninstalled after it is freed, so creation, edits and release all run with it in place.
class CovrexChanges : public ::testing::Test {
protected:
    covrexT db = nullptr;

    void SetUp() override
    {
        covrexi_change_tracking_install();
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
    }

    void TearDown() override
    {
        if (db)
            covrexi_free_handle(db);
        covrexi_change_tracking_uninstall();
        covrexi_reset_handle_state();
    }

    /// A design unit, an instance of it with one statement bin.
    covrexScopeT build(const char* path, covrexScopeT* du)
    {
        // Overwrites db without freeing it, so a test calls this once. The path is what the
        // tainting tests vary: a file name in one, null in the other.
        db = covrexi_create_handle(path, COVREX_MODE_IN_MEMORY, 20200052, 0);
        covrexSourceInfoT src{{0, 0}, 1, 0};
        *du = covrex_CreateScope(db, nullptr, "work.m", &src, 1, 1, COVREX_DU_MODULE, 0);
        covrexScopeT inst = covrex_CreateInstance(db, nullptr, "top", &src, 1, 1, COVREX_INSTANCE, *du, 0);
        covrexCoverDataT d{};
        d.type = COVREX_STMTBIN;
        d.flags = COVREX_FLAG_IS_32BIT;
        // The first bin of the instance, which the tests address as item 0. Its count starts at 0
        // because d is zeroed.
        covrex_CreateNextCover(db, inst, "s", &d, &src);
        // what building did is not under test
        if (auto* l = static_cast<covrexAttrListHeader*>(static_cast<covrexScope*>(*du)->attrs))
            l->first = nullptr;
        return inst;
    }

    // True for an integer attribute #TAINTED# of value 1. A missing attribute counts as untainted,
    // which is why build empties the design unit's attribute list before handing it out.
    bool tainted(covrexScopeT du)
    {
        covrexAttrValueT* v = covrexi_attr_match(db, du, -1, "#TAINTED#");
        return v && v->type == COVREX_ATTR_INT && v->u.ivalue == 1;
    }
};

TEST_F(CovrexChanges, ChangesTaintTheDesignUnitOfADatabaseWithAFile)
{
    covrexScopeT du = nullptr;
    covrexScopeT inst = build("from_file.cdb", &du);
    ASSERT_NE(inst, nullptr);
    EXPECT_FALSE(tainted(du));
    // the design unit's own attributes leave it untainted
    covrexAttrValueT one{};
    one.type = COVREX_ATTR_INT;
    one.u.ivalue = 1;
    ASSERT_EQ(covrex_AttrAdd(db, du, -1, "OWN", &one), 0);
    EXPECT_FALSE(tainted(du));
    // tracking suppressed: no modified marks, but the taint still comes
    db->isModified = 0;
    // Both marks start at zero here, so the zeros checked after the suppressed change show that
    // this change left them alone.
    db->summaryOutOfDate = 0;
    db->suppressModified = 1;
    ASSERT_EQ(covrex_SetCoverCount(db, inst, 0, 5), 0);
    EXPECT_TRUE(tainted(du));
    EXPECT_EQ(db->isModified, 0);
    EXPECT_EQ(db->summaryOutOfDate, 0);
    db->suppressModified = 0;
    // Another value, 6 after 5, with suppression lifted: the same call now sets the modified and
    // out-of-date marks as well.
    ASSERT_EQ(covrex_SetCoverCount(db, inst, 0, 6), 0);
    EXPECT_EQ(db->isModified, 1);
    EXPECT_EQ(db->summaryOutOfDate, 1);
    EXPECT_EQ(covrexi_change_state(db)->typeCoverageDirty, 2);
}

TEST_F(CovrexChanges, ADatabaseWithoutAFileIsNeverTainted)
{
    covrexScopeT du = nullptr;
    covrexScopeT inst = build(nullptr, &du);
    ASSERT_EQ(covrex_SetCoverCount(db, inst, 0, 5), 0);
    EXPECT_FALSE(tainted(du));
    // The modified mark is still set, so a null path holds back the taint and not the tracking as
    // a whole.
    EXPECT_EQ(db->isModified, 1);
}

TEST_F(CovrexChanges, RefreshRunsWhatIsDueOnce)
{
    covrexScopeT du = nullptr;
    covrexScopeT inst = build(nullptr, &du);
    covrexi_mark_modified(db, nullptr, 1);
    ASSERT_EQ(covrexi_refresh_summary(db, nullptr, 1), 0);
    EXPECT_EQ(db->summaryOutOfDate, 0);
    EXPECT_EQ(covrexi_change_state(db)->typeCoverageDirty, 0);
    // Nothing is due the second time: the figures stay as they were left.
    covrexi_db_stats(db)->instances = 12345;
    // 12345 is a planted figure that a recount of this one-instance tree would overwrite. Finding
    // it again shows that the cleared marks kept the summary from running.
    ASSERT_EQ(covrexi_refresh_summary(db, nullptr, 1 | 2), 0);
    EXPECT_EQ(covrexi_db_stats(db)->instances, 12345);
    // a failing summary (no tree to count in a read stream) stays due
    covrexi_mark_modified(db, nullptr, 0);
    db->mode = COVREX_MODE_READ_STREAM;
    EXPECT_EQ(covrexi_refresh_summary(db, nullptr, 1), -1);
    db->mode = COVREX_MODE_IN_MEMORY;
    EXPECT_EQ(db->summaryOutOfDate, 1);
    ASSERT_EQ(covrexi_refresh_summary(db, nullptr, 1), 0);
    // The planted figure is gone at last: the failed attempt left the mark set, and the retry in a
    // workable mode did the count.
    EXPECT_NE(covrexi_db_stats(db)->instances, 12345);

    // the per-scope cache: the same mask twice invalidates once
    auto* full = static_cast<covrexFullScope*>(static_cast<covrexScope*>(inst));
    uint8_t bits[] = {0x5};
    covrexTestMask mask{bits, 3, 1};
    // Cleared so that the mask alone can cause the invalidation. The cached 50.0 turns into -2.0
    // when the mask is new and stays 50.0 when the same mask comes again.
    covrexi_change_state(db)->scopeCacheDirty = 0;
    full->cachedCoverage = 50.0;
    ASSERT_EQ(covrexi_refresh_summary(db, &mask, 4), 0);
    EXPECT_EQ(full->cachedCoverage, -2.0);
    EXPECT_EQ(covrexi_change_state(db)->indexReset, -1);
    full->cachedCoverage = 50.0;
    ASSERT_EQ(covrexi_refresh_summary(db, &mask, 4), 0);
    EXPECT_EQ(full->cachedCoverage, 50.0);
    uint8_t other[] = {0x4};
    covrexTestMask changed{other, -1, 1};  // the byte count governs: 8 bits
    ASSERT_EQ(covrexi_refresh_summary(db, &changed, 4), 0);
    EXPECT_EQ(full->cachedCoverage, -2.0);
}

TEST_F(CovrexChanges, VectorStoresGrowAndKeepTheirBytes)
{
    db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
    void* slot = nullptr;
    covrexi_ensure_vector(db, &slot, 2);
    ASSERT_NE(slot, nullptr);
    // The block starts with a four-byte length, so offset 4 is the first byte of the vector
    // itself. It must survive the later growth.
    static_cast<uint8_t*>(slot)[4] = 0xAB;
    void* first = slot;
    // One byte fits in the two already there, so the block stays where it is; nine do not, and the
    // slot then points to a new block.
    covrexi_ensure_vector(db, &slot, 1);
    EXPECT_EQ(slot, first);
    covrexi_ensure_vector(db, &slot, 9);
    ASSERT_NE(slot, first);
    int32_t length = 0;
    std::memcpy(&length, slot, sizeof length);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(static_cast<uint8_t*>(slot)[4], 0xAB);
    db->hasPerTestData = 1;  // the slot holds a key: left alone
    void* keyed = reinterpret_cast<void*>(uintptr_t{42});
    // 42 is no usable address: reading a length through it would crash, so the flag has to be
    // tested before the slot is followed.
    covrexi_ensure_vector(db, &keyed, 100);
    EXPECT_EQ(keyed, reinterpret_cast<void*>(uintptr_t{42}));
}

TEST(CovrexOldEncodings, Tables)
{
    // The same old bit 0x8000 gives three different results for an assertion, a block and a
    // toggle, so the mapping needs the scope type along with the flags.
    EXPECT_EQ(covrexi_map_old_scope_flags(COVREX_ASSERT, 0x8000), 0x20000000u);
    EXPECT_EQ(covrexi_map_old_scope_flags(COVREX_BLOCK, 0x8000 | 0x1000), 0x8000u | 0x400000u);
    EXPECT_EQ(covrexi_map_old_scope_flags(COVREX_TOGGLE, 0x8000), 0x10000u);
    EXPECT_EQ(covrexi_map_old_scope_type(0x80000000u), COVREX_GROUP);
    EXPECT_EQ(covrexi_map_old_scope_type(uint64_t{1} << 32), uint64_t{32} << 32);
    EXPECT_EQ(covrexi_map_old_scope_type(COVREX_BLOCK), COVREX_BLOCK);
    EXPECT_EQ(covrexi_cvg_bin_kind_to_type(5), 0x80001u);
    EXPECT_EQ(covrexi_cvg_bin_kind_to_type(0xA), 0x300000u);
    // The way back from kind 5 to 0x80001 and to 5 again, with an extra bit 0x20 that must not
    // disturb the lookup.
    EXPECT_EQ(covrexi_cover_type_to_cvg_bin_kind(0x80001 | 0x20), 5u);
    uint32_t flags = 0x400 | 0x100;
    covrexi_convert_old_cover_flags(&flags, static_cast<uint32_t>(COVREX_ASSERTBIN), 0);
    EXPECT_EQ(flags, 0x10000u | 0x200u);
}

}  // namespace
