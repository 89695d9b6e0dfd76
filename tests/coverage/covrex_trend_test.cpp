// Trend samples and the trend question, clearing a scope, toggle information, path
// prefixes, type-class names and the handle settings.
#include "covrex_attr_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "coverage/covrex_changes.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_trend.h"

namespace covtest {
namespace {

// Drives the covrex calls on small databases and checks both the return value and what changed in
// the handle or scope. The database cases take db, top and du from the base fixture, build scopes
// and bins below top, make the call under test and then read fields, names or counts back.
// Messages collect in reports(), so a case that expects a failure clears the list first and then
// checks the entries. The path prefix and type class cases are plain tables that need no database.
class CovrexTrend : public CovrexParts {};

TEST_F(CovrexTrend, TrendBySamplesOrByAttribute)
{
    EXPECT_EQ(covrexi_is_trend_db(db), 0);
    // Asked twice so that an answer altered by the asking itself would show up.
    EXPECT_EQ(covrexi_is_trend_db(db), 0);
    covrexi_set_trend_sample_count(db, 2);
    EXPECT_EQ(covrexi_is_trend_db(db), 1);
    EXPECT_EQ(covrexi_is_trend_db(db), 1);

    // The second handle has no sample count, so here the attribute alone decides. Value 2 does not
    // make a trend database but value 1 does, while the count stays 0.
    covrexT other = open(COVREX_API_VERSION);
    ASSERT_EQ(addInt(nullptr, -1, "COVREXI_TREND_DB", 2, other), 0);
    EXPECT_EQ(covrexi_is_trend_db(other), 0);
    covrex_AttrRemove(other, nullptr, -1, "COVREXI_TREND_DB");
    ASSERT_EQ(addInt(nullptr, -1, "COVREXI_TREND_DB", 1, other), 0);
    EXPECT_EQ(covrexi_trend_sample_count(other), 0);
    EXPECT_EQ(covrexi_is_trend_db(other), 1);
    EXPECT_TRUE(reports().empty());
}

TEST_F(CovrexTrend, SampleNames)
{
    EXPECT_EQ(covrexi_set_trend_sample_name(db, 0, "a"), -1);  // no samples yet
    covrexi_set_trend_sample_count(db, 3);
    EXPECT_EQ(covrexi_trend_sample_name(db, 0), nullptr);  // no table yet
    char buf[8];
    // The name is passed in a local buffer that is overwritten straight after the call. Reading
    // "run_b" back later proves that the table holds its own copy.
    std::strcpy(buf, "run_b");
    EXPECT_EQ(covrexi_set_trend_sample_name(db, 0, buf), 0);
    std::strcpy(buf, "XXXXX");
    EXPECT_EQ(covrexi_set_trend_sample_name(db, 1, "Run_c"), 0);
    EXPECT_EQ(covrexi_set_trend_sample_name(db, 2, "run_a"), 0);
    // With a count of 3 the valid indexes are 0 to 2, so both 3 and -1 are refused.
    EXPECT_EQ(covrexi_set_trend_sample_name(db, 3, "past"), -1);
    EXPECT_EQ(covrexi_set_trend_sample_name(db, -1, "before"), -1);
    EXPECT_STREQ(covrexi_trend_sample_name(db, 0), "run_b");
    EXPECT_EQ(covrexi_trend_sample_name(db, 3), nullptr);

    // The order run_b, Run_c, run_a becomes Run_c, run_a, run_b, because 'R' is 0x52 and 'r' is
    // 0x72.
    covrexi_sort_trend_samples(db);  // byte-wise: capitals first
    EXPECT_STREQ(covrexi_trend_sample_name(db, 0), "Run_c");
    EXPECT_STREQ(covrexi_trend_sample_name(db, 1), "run_a");
    EXPECT_STREQ(covrexi_trend_sample_name(db, 2), "run_b");

    covrexi_set_trend_sample_count(db, 3);  // the names go, even for the same count
    EXPECT_EQ(covrexi_trend_sample_name(db, 0), nullptr);
    EXPECT_EQ(covrexi_trend_sample_count(db), 3);

    // Earlier calls may have left messages, so the list is emptied. Both calls on a null handle
    // report, including the count query, whose return value of 0 looks like an ordinary answer.
    reports().clear();
    EXPECT_EQ(covrexi_set_trend_sample_name(nullptr, 0, "x"), -1);
    EXPECT_EQ(covrexi_trend_sample_count(nullptr), 0);
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].text, "Database handle is not valid.");
}

TEST_F(CovrexTrend, ClearScopeRemovesItemsAndKeepsChildren)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* cp = scope(cg, "cp", COVREX_COVERPOINT);
    bin(cp, "b0", COVREX_CVGBIN, 1);
    bin(cp, "b1", COVREX_CVGBIN, 2);
    bin(cp, "b2", COVREX_CVGBIN, 0);
    // The block holds two statement items and a child scope, so the clear has to tell items from
    // children.
    covrexScope* blk = scope(top, "blk", COVREX_BLOCK);
    bin(blk, "s1", COVREX_STMTBIN, 1, 10);
    bin(blk, "s2", COVREX_STMTBIN, 1, 11);
    covrexScope* inner = scope(blk, "inner", COVREX_BLOCK);
    ASSERT_EQ(covrex_GetScopeNumCovers(db, cp), 3);
    ASSERT_EQ(covrex_GetScopeNumCovers(db, blk), 2);

    EXPECT_EQ(covrex_ClearScope(db, cp), 0);
    EXPECT_EQ(covrex_ClearScope(db, blk), 0);
    EXPECT_EQ(covrex_GetScopeNumCovers(db, cp), 0);
    EXPECT_EQ(covrex_GetScopeNumCovers(db, blk), 0);
    EXPECT_EQ(inner->parent, blk);
    bool found = false;
    // The lambda captures nothing and gets the address of found through the void pointer. The walk
    // shows that inner is still linked below blk, which its parent pointer alone would not prove.
    covrexi_for_each_child(
        blk,
        [](covrexScope* c, void* d) {
            if (std::strcmp(c->name, "inner") == 0)
                *static_cast<bool*>(d) = true;
        },
        &found);
    EXPECT_TRUE(found);
    // Items can be built again after the clear.
    EXPECT_EQ(bin(cp, "again", COVREX_CVGBIN, 5), 0);
    EXPECT_TRUE(reports().empty());

    // A null scope gives -1 and a single message with number 6800.
    EXPECT_EQ(covrex_ClearScope(db, nullptr), -1);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].msgno, 6800);
}

TEST_F(CovrexTrend, ClearScopeIsRefusedWhileStreaming)
{
    covrexT w = covrex_OpenWriteStream(path("w.cov").c_str());
    ASSERT_NE(w, nullptr);
    opened.push_back(w);
    covrexScope* s = covrex_CreateScope(w, nullptr, "work.m", nullptr, 1, 0, COVREX_DU_MODULE, 0);
    // Messages from opening the stream or creating the scope must not count, since exactly one is
    // expected from the refused clear.
    reports().clear();
    EXPECT_EQ(covrex_ClearScope(w, s), -1);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text, "API covrex_ClearScope is not supported for STREAMING mode.");
}

TEST_F(CovrexTrend, ToggleInfo)
{
    covrexScope* tg = covrex_CreateToggle(db, top, "sig", "top.sig", 0, COVREX_TOGGLE_SCALAR, 0);
    ASSERT_NE(tg, nullptr);
    // The cast is valid because tg came from covrex_CreateToggle. It gives access to the stored
    // name and kind.
    auto* t = static_cast<covrexToggleScope*>(tg);
    char name[16];
    std::strcpy(name, "top.other");
    const char* record[1] = {name};
    uint8_t kind = 6;
    EXPECT_EQ(covrexi_set_toggle_info(db, tg, record, &kind), 0);
    // Overwriting the caller's buffer shows that canonName is a copy and does not point into name.
    std::strcpy(name, "garbage!");
    EXPECT_STREQ(t->canonName, "top.other");
    EXPECT_EQ(t->toggleKind, 6);
    const char* before = t->canonName;
    const char* same[1] = {"top.other"};
    EXPECT_EQ(covrexi_set_toggle_info(db, tg, same, nullptr), 0);
    EXPECT_EQ(t->canonName, before);  // an equal name is not copied again
    // Both the name record and the kind may be null, and the call still succeeds.
    EXPECT_EQ(covrexi_set_toggle_info(db, tg, nullptr, nullptr), 0);

    reports().clear();
    // top is no toggle scope, so the call fails and names the second argument, the scope, as the
    // bad one.
    EXPECT_EQ(covrexi_set_toggle_info(db, top, nullptr, &kind), -1);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].text, "Bad argument number 2 to COVREX API function covrexi_set_toggle_info.");
}

TEST_F(CovrexTrend, NextCoverOfType)
{
    covrexScope* a = scope(top, "a1", COVREX_ASSERT);
    bin(a, "failbin", COVREX_ASSERTBIN, 0);
    bin(a, "passbin", COVREX_PASSBIN, 1);
    bin(a, "vacuousbin", COVREX_VACUOUSBIN, 1);
    struct Case {
        int index;
        int32_t mask;
        int next;
    };
    // The search begins after the given index, so -1 starts at the first bin. The assert bin sits
    // at 0 and is found from -1 but not from 0. The pass and vacuous mask finds 1, then 2 when
    // continued from 1. From 2 nothing is left even with all mask bits set, and a mask of 0
    // matches no bin.
    const Case cases[] = {
        {-1, static_cast<int32_t>(COVREX_ASSERTBIN), 0},
        {0, static_cast<int32_t>(COVREX_ASSERTBIN), -1},
        {-1, static_cast<int32_t>(COVREX_PASSBIN | COVREX_VACUOUSBIN), 1},
        {1, static_cast<int32_t>(COVREX_PASSBIN | COVREX_VACUOUSBIN), 2},
        {2, -1, -1},
        {-1, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(covrexi_next_cover_of_type(db, a, c.index, c.mask), c.next) << c.index << " " << c.mask;
    EXPECT_TRUE(reports().empty());
}

TEST(CovrexPathPrefix, SplitTable)
{
    struct Case {
        const char* prefix;
        const char* path;
        const char* outPrefix;
        const char* rest;
    };
    // Slash and backslash compare equal, and one separator after the prefix is dropped, so
    // "C:/work/src//top.v" leaves "/top.v". If the remainder starts with a backslash, a drive or
    // two slashes, the prefix comes out empty: "C:/work/src///x.v" leaves "//x.v" with no prefix.
    // A path that does not match keeps the prefix and returns whole, unless it starts with two
    // slashes itself, as "//net/a.v" does.
    const Case cases[] = {
        {"C:/work/src", "C:\\work\\src\\top.v", "C:/work/src", "top.v"},
        {"C:/work/src", "C:/work/src//top.v", "C:/work/src", "/top.v"},
        {"C:/work/src", "C:/work/src/\\top.v", "", "\\top.v"},
        {"C:/work/src", "C:/work/src/D:/x.v", "", "D:/x.v"},
        {"C:/work/src", "C:/work/src///x.v", "", "//x.v"},
        {"/proj", "/proj/rtl/a.v", "/proj", "rtl/a.v"},
        {"/proj", "/other/a.v", "/proj", "/other/a.v"},
        {"/proj", "//net/a.v", "", "//net/a.v"},
        {"/proj", "/proj", "/proj", ""},  // never past the end
        {"/proj", "/pro", "/proj", "/pro"},
        {"/Proj", "/proj/a.v", "/Proj", "/proj/a.v"},  // letters compare exactly
        {"", "a.v", "", ".v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + " | " + c.path);
        // Both start as null, which EXPECT_STREQ treats as unequal to any string, so an output the
        // call did not set fails the row.
        const char* p = nullptr;
        const char* r = nullptr;
        covrexi_split_path_prefix(c.prefix, c.path, &p, &r);
        EXPECT_STREQ(p, c.outPrefix);
        EXPECT_STREQ(r, c.rest);
    }
}

TEST(CovrexTypeClass, Names)
{
    // The whole code counts, not just its low digit. Adding 0x1000 to 2 or 3 turns the unpacked
    // name into the packed one, but 4 needs 0x2000 or 0x3000 to become an array. Plain 4 and
    // 0x1004 give "UNKNOWN", as do 0 and -1.
    const std::pair<int32_t, const char*> cases[] = {
        {1, "BASIC"},
        {2, "UNPACKED_STRUCT"},
        {3, "UNPACKED_UNION"},
        {4, "UNKNOWN"},
        {5, "ASSOC_ARRAY"},
        {0x1002, "PACKED_STRUCT"},
        {0x1003, "PACKED_UNION"},
        {0x2004, "UNPACKED_ARRAY"},
        {0x3004, "PACKED_ARRAY"},
        {0, "UNKNOWN"},
        {-1, "UNKNOWN"},
        {0x1004, "UNKNOWN"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(covrexi_sv_type_class_name(code), name) << code;
}

TEST_F(CovrexTrend, HandleSettings)
{
    covrexi_allow_du_code_coverage(db, 1);
    EXPECT_EQ(db->codeUnderDu, 1);
    covrexi_set_element_tables(db);
    EXPECT_EQ(db->elementTables, 1);
    // A nonzero value is stored as 1, so 7 reads back as 1.
    covrexi_set_text_form(db, 7);
    EXPECT_EQ(db->textForm, 1);
    covrexi_set_text_form(db, 0);
    EXPECT_EQ(db->textForm, 0);
    covrexi_set_no_coverage_cache(db, 1);
    EXPECT_EQ(db->noCoverageCache, 1);
    // The expected size follows the handle: 1 if it has a design unit index, otherwise 0.
    EXPECT_EQ(covrexi_du_index_size(db), db->duIndex ? 1 : 0);
    EXPECT_TRUE(reports().empty());
}

/// A compact toggle of kind with the counts given (one per bin).
covrexScope* compactToggle(covrexT d, covrexScope* parent, const char* name, uint8_t kind,
                           const std::vector<int>& counts)
{
    covrexScope* tg = covrex_CreateToggle(d, parent, name, nullptr, 0, kind, 0);
    // EXPECT is used because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_NE(tg, nullptr);
    for (size_t b = 0; b < counts.size(); ++b) {
        covrexCoverDataT data{};
        data.type = COVREX_TOGGLEBIN;
        data.flags = 0x1;
        data.data.int64 = static_cast<uint64_t>(counts[b]);
        // The bin name is derived from the kind and the position, so two toggles of one kind get
        // the same names in the same order.
        EXPECT_GE(
            covrex_CreateNextCover(d, tg, covrexi_toggle_bin_name(kind, static_cast<int>(b)), &data, nullptr),
            0);
    }
    return tg;
}

// Reads the counts of the first bins of tg. A bin that cannot be read yields -1, so the result has
// one entry per requested bin and a missing bin shows up as a mismatch.
std::vector<int64_t> toggleCounts(covrexT d, covrexScope* tg, int bins)
{
    std::vector<int64_t> out;
    for (int b = 0; b < bins; ++b) {
        covrexCoverDataT data{};
        out.push_back(covrex_GetCoverData(d, tg, b, nullptr, &data, nullptr) == 0
                          ? static_cast<int64_t>(data.data.int64)
                          : -1);
    }
    return out;
}

TEST_F(CovrexTrend, MergingCompactTogglesByKind)
{
    covrexT src = open(COVREX_API_VERSION);
    // top is read after each open() so that each database is paired with its own top scope.
    covrexScope* srcTop = top;
    covrexT dst = open(COVREX_API_VERSION);
    covrexScope* dstTop = top;
    struct Case {
        const char* what;
        uint8_t targetKind, sourceKind;
        int result;
    };
    // The kinds differ in both rows. The merge answers 1 and leaves the target as it was.
    const Case refused[] = {
        {"kind 4 into kind 6", COVREX_TOGGLE_SCALAR, COVREX_TOGGLE_REG_SCALAR, 1},
        {"kind 7 into kind 5", COVREX_TOGGLE_REG_SCALAR_EXT, COVREX_TOGGLE_SCALAR_EXT, 1},
    };
    int n = 0;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // Target and source share a name within a row, and the counter keeps the rows apart as
        // "r0" and "r1".
        const std::string name = "r" + std::to_string(n++);
        const int tb = covrexi_toggle_fixed_bins(c.targetKind), sb = covrexi_toggle_fixed_bins(c.sourceKind);
        // The target bins hold 1 and the source bins 5, so a merge that went ahead by mistake
        // would show up as 6.
        covrexScope* t = compactToggle(dst, dstTop, name.c_str(), c.targetKind, std::vector<int>(tb, 1));
        covrexScope* f = compactToggle(src, srcTop, name.c_str(), c.sourceKind, std::vector<int>(sb, 5));
        EXPECT_EQ(covrexi_merge_toggle_scope(dst, t, src, f, 0), c.result);
        EXPECT_EQ(toggleCounts(dst, t, tb), std::vector<int64_t>(tb, 1));  // unchanged
    }
    // A list toggle (enumeration) is no compact toggle.
    covrexScope* e1 = covrex_CreateToggle(dst, dstTop, "e", nullptr, 0, COVREX_TOGGLE_ENUM, 0);
    covrexScope* e2 = covrex_CreateToggle(src, srcTop, "e", nullptr, 0, COVREX_TOGGLE_ENUM, 0);
    // The kinds agree here, yet the result is again 1, because the merge handles toggles with a
    // fixed set of bins.
    EXPECT_EQ(covrexi_merge_toggle_scope(dst, e1, src, e2, 0), 1);

    // Two bins: counts added, codes ORed (or ANDed), the bin's attribute and comment and
    // the scope's tag copied.
    covrexScope* t2 = compactToggle(dst, dstTop, "s2", COVREX_TOGGLE_SCALAR, {1, 2});
    covrexScope* f2 = compactToggle(src, srcTop, "s2", COVREX_TOGGLE_SCALAR, {10, 20});
    // Code 0x20 is set on bin 1 of the source alone, so finding it in the target afterwards proves
    // the OR. The last argument of the merge selects the rule: 0 for OR, 1 for AND.
    covrex_SetCoverFlag(src, f2, 1, 0x20, 1);
    covrex_AddObjTag(src, f2, "fromSource");
    covrex_SetComment(src, f2, 0, "why");
    ASSERT_EQ(covrexi_merge_toggle_scope(dst, t2, src, f2, 0), 0);
    EXPECT_EQ(toggleCounts(dst, t2, 2), (std::vector<int64_t>{11, 22}));
    EXPECT_EQ(covrex_GetCoverFlag(dst, t2, 1, 0x20), 1);
    EXPECT_STREQ(covrex_GetComment(dst, t2, 0), "why");
    EXPECT_EQ(covrex_GetObjNumTags(dst, t2), 1);
    // ANDed: bin 1 excluded in the target only stays excluded only when the source agrees.
    covrexScope* t3 = compactToggle(dst, dstTop, "s3", COVREX_TOGGLE_SCALAR, {0, 0});
    covrexScope* f3 = compactToggle(src, srcTop, "s3", COVREX_TOGGLE_SCALAR, {0, 0});
    // Each side has 0x20 on a different bin. Bin 0 gives 0 AND 1 and bin 1 gives 1 AND 0, so both
    // end up clear.
    covrex_SetCoverFlag(dst, t3, 1, 0x20, 1);
    covrex_SetCoverFlag(src, f3, 0, 0x20, 1);
    ASSERT_EQ(covrexi_merge_toggle_scope(dst, t3, src, f3, 1), 0);
    EXPECT_EQ(covrex_GetCoverFlag(dst, t3, 0, 0x20), 0);
    EXPECT_EQ(covrex_GetCoverFlag(dst, t3, 1, 0x20), 0);

    // Six bins: the source's choice between 0x100000 and 0x200000 wins.
    covrexScope* t6 = compactToggle(dst, dstTop, "s6", COVREX_TOGGLE_SCALAR_EXT, {1, 1, 1, 1, 1, 1});
    covrexScope* f6 = compactToggle(src, srcTop, "s6", COVREX_TOGGLE_SCALAR_EXT, {1, 2, 3, 4, 5, 6});
    // A plain OR of the scope flags would leave both bits, 0x300000. The check under that mask
    // expects 0x200000 alone, so the target's own bit must be cleared.
    t6->flags |= 0x100000;
    f6->flags |= 0x200000;
    ASSERT_EQ(covrexi_merge_toggle_scope(dst, t6, src, f6, 0), 0);
    EXPECT_EQ(toggleCounts(dst, t6, 6), (std::vector<int64_t>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(t6->flags & 0x300000u, 0x200000u);
}

TEST_F(CovrexTrend, DetachKeepsTheSubtreeAndTheDesignUnitsInstances)
{
    covrexScope* inst = covrex_CreateInstance(db, top, "u1", nullptr, 1, 0, COVREX_INSTANCE, du, 0);
    covrexScope* blk = scope(inst, "b", COVREX_BLOCK);
    covrex_AddObjTag(db, blk, "keep");
    // The count is taken before the detach and must be the same after it, because the detached
    // instance still exists and still belongs to du.
    const int before = covrexi_du_instance_count(du);
    ASSERT_EQ(covrexi_detach_scope(db, inst), 0);
    EXPECT_EQ(inst->parent, nullptr);
    EXPECT_EQ(covrex_MatchScopeByName(db, top, "u1"), nullptr);
    EXPECT_EQ(blk->type, COVREX_BLOCK);
    EXPECT_EQ(covrex_GetObjNumTags(db, blk), 1);
    EXPECT_EQ(covrexi_du_instance_count(du), before);
    // It can go elsewhere.
    covrexScope* other = scope(top, "other", COVREX_BLOCK);
    // The detach left parent null, so it is set by hand before the attach. The path lookup then
    // reaches b through the new place, which shows that the subtree moved along.
    inst->parent = other;
    EXPECT_EQ(covrexi_attach_child(db, other, inst), 0);
    EXPECT_EQ(covrex_MatchScopeByPath(db, "/top/other/u1/b"), blk);
    // Removing instead zeroes the subtree.
    covrexScope* gone = covrex_CreateInstance(db, top, "u2", nullptr, 1, 0, COVREX_INSTANCE, du, 0);
    covrexScope* gblk = scope(gone, "b", COVREX_BLOCK);
    ASSERT_EQ(covrex_RemoveScope(db, gone), 0);
    EXPECT_EQ(gblk->type, 0u);
}

TEST_F(CovrexTrend, ObjectTypeDesignUnitAndText)
{
    covrexScope* blk = scope(top, "b", COVREX_BLOCK);
    covrexScope* inner = scope(blk, "c", COVREX_BLOCK);
    // A block two levels below top yields du, and a design unit yields itself.
    EXPECT_EQ(covrexi_scope_du(db, inner), du);
    EXPECT_EQ(covrexi_scope_du(db, du), du);
    // The text form has no leading slash, unlike the path given to covrex_MatchScopeByPath.
    EXPECT_STREQ(covrexi_object_text(db, inner), "top/b/c");
    EXPECT_EQ(covrexi_set_object_type(db, inner, COVREX_FUNCTION), 0);
    EXPECT_EQ(inner->type, COVREX_FUNCTION);
    reports().clear();
    EXPECT_EQ(covrexi_set_object_type(db, nullptr, COVREX_BLOCK), -1);
    EXPECT_EQ(covrexi_object_text(db, nullptr), nullptr);
    // Type 0 is what a removed scope shows, so the call refuses it just as it refuses null.
    // Together with the two null calls above, this makes three messages, each numbered 6800.
    inner->type = 0;
    EXPECT_EQ(covrexi_set_object_type(db, inner, COVREX_BLOCK), -1);
    ASSERT_EQ(reports().size(), 3u);
    for (const auto& r : reports())
        EXPECT_EQ(r.msgno, 6800);
}

TEST_F(CovrexTrend, CovergroupBinTypesAndChangedCovergroups)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* a = scope(cg, "a", COVREX_COVERPOINT);
    bin(a, "a0", COVREX_CVGBIN, 0);
    covrexScope* points[] = {a};
    covrexScope* x = covrex_CreateCross(db, cg, "x", nullptr, 1, 0, 1, points);
    ASSERT_NE(x, nullptr);
    bin(x, "<a0>", COVREX_CVGBIN, 1);
    auto* cx = static_cast<covrexCrossScope*>(x);
    // The starting value is saved so that the checks measure the change by one rather than an
    // absolute number.
    const int special = cx->specialBins;
    // Tracking is installed before the type changes. Right after it "cg" counts as unchanged,
    // although its scopes and bins were just built.
    covrexi_change_tracking_install();
    EXPECT_EQ(covrexi_is_changed_covergroup(db, "cg"), 0);
    ASSERT_EQ(covrexi_set_cvg_bin_type(db, x, 0, COVREX_IGNOREBIN, 0), 0);
    EXPECT_EQ(covrex_GetCoverType(db, x, 0), COVREX_IGNOREBIN);
    EXPECT_EQ(cx->specialBins, special + 1);
    ASSERT_EQ(covrexi_set_cvg_bin_type(db, x, 0, COVREX_CVGBIN, 0), 0);
    EXPECT_EQ(cx->specialBins, special);
    // A statement type does not belong on a covergroup bin, and index 5 is past the single bin of
    // the cross, so both calls fail.
    EXPECT_EQ(covrexi_set_cvg_bin_type(db, x, 0, COVREX_STMTBIN, 0), -1);
    EXPECT_EQ(covrexi_set_cvg_bin_type(db, x, 5, COVREX_CVGBIN, 0), -1);
    // The bin has its first type back, yet the covergroup still counts as changed: changes are
    // recorded, not compared.
    EXPECT_EQ(covrexi_is_changed_covergroup(db, "cg"), 1);
    EXPECT_EQ(covrexi_is_changed_covergroup(db, "other"), 0);

    const char* name = nullptr;
    // Starting at -1 makes the later 0 proof that the call wrote the value.
    int32_t bits = -1;
    EXPECT_EQ(covrexi_get_cover_data(db, x, 0, &name, nullptr, nullptr, &bits), 0);
    EXPECT_STREQ(name, "<a0>");
    EXPECT_EQ(bits, 0);
    // Each of the outputs may be null.
    EXPECT_EQ(covrexi_get_cover_data(db, x, 0, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST_F(CovrexTrend, MoreHandleSettings)
{
    covrexi_set_cover_type_selection(db, 0x1, 0);
    EXPECT_EQ(db->coverTypeSelection, 1);
    EXPECT_EQ(db->selectionHasNoCode, 1);
    // The second argument lands in the upper 32 bits and the first in the lower ones. The 1 is
    // widened to int64_t before the shift, because shifting a 32-bit int by 32 is undefined. A
    // statement type in the selection also resets selectionHasNoCode.
    covrexi_set_cover_type_selection(db, COVREX_STMTBIN, 1);
    EXPECT_EQ(db->coverTypeSelection, (int64_t{1} << 32) | COVREX_STMTBIN);
    EXPECT_EQ(db->selectionHasNoCode, 0);
    covrexi_set_tag_replay(db, 3);
    EXPECT_EQ(covrexi_tag_replay(db), 3);
    covrexi_clear_tag_replay(db);
    EXPECT_EQ(covrexi_tag_replay(db), 0);
    covrexi_set_derive_test_vectors(db, 1);
    EXPECT_EQ(covrexi_derive_test_vectors(db), 1);
    covrexi_set_merge_word(db, 42);
    EXPECT_EQ(covrexi_merge_word(db), 42);
    // The field is set directly. Each query compares it with one exact value, so mode 2 does not
    // also answer as mode 1.
    db->mergeMode = 2;
    EXPECT_EQ(covrexi_merge_mode_is_2(db), 1);
    EXPECT_EQ(covrexi_merge_mode_is_1(db), 0);
    const char* interned = covrexi_intern_canon_name(db, "top.sig");
    // Pointers are compared, not text: a lookup returns the very string that interning returned,
    // and null for a name that was not interned.
    EXPECT_EQ(covrexi_find_interned_name(db, "top.sig"), interned);
    EXPECT_EQ(covrexi_find_interned_name(db, "top.none"), nullptr);
    EXPECT_EQ(covrexi_refresh_summary_now(db), 0);
    reports().clear();
    EXPECT_EQ(covrexi_open_for_summary(nullptr), nullptr);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].msgno, 6809);
}

}  // namespace
}  // namespace covtest
