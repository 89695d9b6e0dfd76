// Covergroup type coverage: the weighted average over instances and its four attributes,
// instances that contribute nothing, instance bins merged into the type level, the
// refresh after a change, and the cross completion pass that adds only missing bins.
#include "covrex_attr_support.h"

#include "coverage/covrex_ops.h"

#include <string>
#include <vector>

#include "coverage/covrex_bincount.h"
#include "coverage/covrex_changes.h"
#include "coverage/covrex_typecov.h"

namespace covtest {
namespace {

// Checks the type coverage that a covergroup's own coverpoint gets from the coverpoints of the
// same name in its cover instances. The helpers build instances with chosen counts below the
// shared cg, a call computes or refreshes the result, and real() and integer() read the attributes
// it stored. "MERGEINSTANCES" on the covergroup decides whether bins are merged or percentages
// averaged. Two cases walk an input database with a callback that adds missing cross bins to db.
class CovrexTypeCov : public CovrexParts {
protected:
    covrexScope* cg = nullptr;

    void SetUp() override
    {
        // The base setup must run first, because scope() and top depend on it.
        CovrexParts::SetUp();
        cg = scope(top, "cg", COVREX_COVERGROUP);
    }
    void TearDown() override
    {
        // Drops the covergroup names noted by a case, before the base fixture takes its databases
        // down.
        covrexi_clear_covergroup_names(nullptr);
        CovrexParts::TearDown();
    }
    // Adds a covergroup bin with goal 1, so one hit covers it. The database is a parameter because
    // the completion case also fills an input database, not just db.
    int item(covrexT d, covrexScope* s, const char* name, uint64_t count, uint32_t flags = 0x1)
    {
        covrexCoverDataT data{};
        data.type = COVREX_CVGBIN;
        data.flags = flags;
        data.data.int64 = count;
        data.goal = 1;
        data.weight = 1;
        return covrex_CreateNextCover(d, s, name, &data, nullptr);
    }
    /// A cover instance of cg whose coverpoint p has the given counts.
    covrexScope* instance(const char* name, std::vector<uint64_t> counts, int weight = 1)
    {
        covrexScope* i = scope(cg, name, COVREX_COVERINSTANCE);
        // The weight goes on the coverpoint p, not on the cover instance around it. Bins are named
        // b0, b1 and so on by position, so they match by name across instances.
        covrexScope* p = covrex_CreateScope(db, i, "p", nullptr, weight, 1, COVREX_COVERPOINT, 0);
        for (size_t k = 0; k < counts.size(); ++k)
            item(db, p, ("b" + std::to_string(k)).c_str(), counts[k]);
        return i;
    }
    // Returns -1.0 when the attribute is missing or is not a double. No coverage is negative, so a
    // missing value cannot pass for a result.
    double real(covrexObjT obj, const char* key)
    {
        const covrexAttrValueT* v = covrex_AttrMatch(db, obj, -1, key);
        return v && v->type == COVREX_ATTR_DOUBLE ? v->u.dvalue : -1.0;
    }
    int64_t integer(covrexObjT obj, const char* key)
    {
        // Stays at -1 if no value is delivered, which differs from every count the tests expect.
        int64_t v = -1;
        covrexi_attr_int(db, obj, -1, key, &v);
        return v;
    }
    void setInt(covrexT d, covrexObjT obj, const char* key, int64_t v)
    {
        covrexAttrValueT a{};
        a.type = COVREX_ATTR_INT;
        // The value is narrowed to 32 bits, so the helper suits small numbers only.
        a.u.ivalue = static_cast<int32_t>(v);
        covrex_AttrAdd(d, obj, -1, key, &a);
    }
};

TEST_F(CovrexTypeCov, WeightedAverageOverInstances)
{
    // This coverpoint has no bins of its own. It is where the result is stored.
    covrexScope* p = scope(cg, "p", COVREX_COVERPOINT);
    instance("i1", {1, 0});
    instance("i2", {3, 1});
    EXPECT_EQ(covrexi_set_type_coverage(db, cg), 0);
    // i1 covers 1 of 2 bins and i2 covers 2 of 2, so equal weights give (50 + 100) / 2 = 75. Over
    // both instances that is 4 bins with 1 missing.
    EXPECT_DOUBLE_EQ(real(p, "#TYPECOV#"), 75.0);
    EXPECT_EQ(integer(p, "#TYPEMISSBINS#"), 1);
    EXPECT_EQ(integer(p, "#TYPETOTALBINS#"), 4);
    EXPECT_EQ(integer(p, "#TYPEEXCLBINS#"), 0);
}

TEST_F(CovrexTypeCov, InstancesOfWeightZeroContributeNothing)
{
    covrexScope* p = scope(cg, "p", COVREX_COVERPOINT);
    instance("i1", {1, 1});
    covrexScope* quiet = instance("i2", {0, 0}, 0);
    // Even its excluded bins are not counted.
    covrexScope* qp = covrex_MatchScopeByName(db, quiet, "p");
    item(db, qp, "x", 0, 0x1 | 0x20);
    int64_t missing = -1, excluded = -1, total = -1;
    // Only i1 counts, with 2 of 2 bins. Had i2 taken part, the average would drop to 50 and the
    // total would rise above 2.
    EXPECT_DOUBLE_EQ(covrexi_type_coverage(db, cg, p, &missing, &excluded, &total), 100.0);
    EXPECT_EQ(total, 2);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(excluded, 0);
    // Without any instance the coverage is 0.
    covrexScope* lone = scope(top, "lone", COVREX_COVERGROUP);
    covrexScope* lp = scope(lone, "p", COVREX_COVERPOINT);
    // No instance means no weight to divide by, and the result is 0 rather than an error. The
    // three count outputs may be null.
    EXPECT_DOUBLE_EQ(covrexi_type_coverage(db, lone, lp, nullptr, nullptr, nullptr), 0.0);
}

TEST_F(CovrexTypeCov, MergeInstancesMergesBinsInsteadOfAveraging)
{
    covrexScope* p = scope(cg, "p", COVREX_COVERPOINT);
    item(db, p, "b0", 0);
    item(db, p, "b1", 0);
    instance("i1", {1, 0});
    instance("i2", {3, 2});
    setInt(db, cg, "MERGEINSTANCES", 1);
    // With "MERGEINSTANCES" set to 1 the averaging call declines with a nonzero result and the
    // merge call does the work: b0 becomes 1 + 3 = 4 and b1 becomes 0 + 2 = 2.
    EXPECT_NE(covrexi_set_type_coverage(db, cg), 0);
    covrexi_merge_cvg_instances(db, cg);
    EXPECT_EQ(covrex_AttrMatch(db, p, -1, "#TYPECOV#"), nullptr);
    const std::vector<uint64_t> expected = {4, 2};
    for (int k = 0; k < 2; ++k) {
        covrexCoverDataT d{};
        ASSERT_EQ(covrex_GetCoverData(db, p, k, nullptr, &d, nullptr), 0);
        // The low 32 bits alone are compared as the count.
        EXPECT_EQ(d.data.int64 & 0xffffffffu, expected[k]);
    }
    // With 0 the attributes are written; without the attribute nothing happens.
    setInt(db, cg, "MERGEINSTANCES", 0);
    covrexi_merge_cvg_instances(db, cg);
    EXPECT_DOUBLE_EQ(real(p, "#TYPECOV#"), 75.0);
}

TEST_F(CovrexTypeCov, RefreshAfterAChangeRecomputes)
{
    covrexScope* p = scope(cg, "p", COVREX_COVERPOINT);
    covrexScope* i1 = instance("i1", {1, 0});
    instance("i2", {1, 1});
    covrexScope* ip = covrex_MatchScopeByName(db, i1, "p");
    // These start in step with the counts {1, 0}: 2 bins, 1 covered. The refresh must raise the
    // covered number itself.
    setInt(db, ip, "#INSTTOTALBINS#", 2);
    setInt(db, ip, "#INSTCOVEREDBINS#", 1);
    covrexi_set_type_coverage(db, cg);
    EXPECT_DOUBLE_EQ(real(p, "#TYPECOV#"), 75.0);
    // Covering b1 takes i1 from 50 to 100, so the average moves from 75 to 100. The refresh is
    // given the instance's coverpoint and finds the type level from there.
    covrex_SetCoverCount(db, ip, 1, 5);
    covrexi_refresh_type_coverage(db, ip);
    EXPECT_EQ(integer(ip, "#INSTCOVEREDBINS#"), 2);
    EXPECT_DOUBLE_EQ(real(p, "#TYPECOV#"), 100.0);
}

TEST_F(CovrexTypeCov, CompletionPassAddsOnlyMissingCrossBins)
{
    // The input: a cross with implicit bins over a (2 bins) and b (2 bins).
    covrexT in = open(COVREX_API_VERSION);
    // Looked up by name in the input database, because the fixture's cg belongs to db.
    covrexScope* inTop = covrex_MatchScopeByName(in, nullptr, "top");
    covrexScope* inCg = covrex_CreateScope(in, inTop, "cg", nullptr, 1, 1, COVREX_COVERGROUP, 0);
    covrexScope* a = covrex_CreateScope(in, inCg, "a", nullptr, 1, 1, COVREX_COVERPOINT, 0);
    item(in, a, "a0", 1);
    item(in, a, "a1", 0);
    covrexScope* b = covrex_CreateScope(in, inCg, "b", nullptr, 1, 1, COVREX_COVERPOINT, 0);
    item(in, b, "b0", 0);
    item(in, b, "b1", 0);
    covrexScope* pts[] = {a, b};
    covrexScope* inX = covrex_CreateCross(in, inCg, "x", nullptr, 1, 0, 2, pts);
    // Marks the cross as one whose bins are implied by its coverpoints and not stored.
    inX->flags |= COVREX_SCOPE_CROSS_UNSTORED;
    // The two databases use different "ATLEAST" values, so the goal of an added bin shows which
    // side it came from.
    setInt(in, inX, "ATLEAST", 3);

    // The output: the same covergroup with one stored bin already counted.
    covrexScope* oa = scope(cg, "a", COVREX_COVERPOINT);
    covrexScope* ob = scope(cg, "b", COVREX_COVERPOINT);
    covrexScope* opts[] = {oa, ob};
    covrexScope* outX = covrex_CreateCross(db, cg, "x", nullptr, 1, 0, 2, opts);
    setInt(db, outX, "ATLEAST", 1);
    item(db, outX, "<a0,b0>", 5);

    covrexCrossPass pass;
    pass.outDb = db;
    covrex_CallBack(in, nullptr, covrexi_cross_pass_cb, &pass);
    EXPECT_EQ(pass.failed, 0);
    // Two bins times two bins make 4 combinations, and "<a0,b0>" is already stored, so 3 are
    // added. Coverpoint bins with count 0 take part as well.
    EXPECT_EQ(pass.added, 3);
    covrexi_cross_pass_free(&pass);

    ASSERT_EQ(covrex_GetScopeNumCovers(db, outX), 4);
    struct Row {
        const char* name;
        uint64_t count;
        int goal;
        uint32_t flags;
    };
    // The stored bin keeps its count 5 and goal 1. Added bins have count 0, the input's goal 3 and
    // the extra flag 0x40000.
    const std::vector<Row> rows = {{"<a0,b0>", 5, 1, 0x1},
                                   {"<a1,b0>", 0, 3, 0x40001},
                                   {"<a0,b1>", 0, 3, 0x40001},
                                   {"<a1,b1>", 0, 3, 0x40001}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Bins are found by name, so the order in which the pass adds them is not fixed by this
        // test.
        int idx = covrex_MatchCoverInScope(db, outX, r.name);
        ASSERT_GE(idx, 0);
        covrexCoverDataT d{};
        ASSERT_EQ(covrex_GetCoverData(db, outX, idx, nullptr, &d, nullptr), 0);
        EXPECT_EQ(d.data.int64 & 0xffffffffu, r.count);
        EXPECT_EQ(d.goal, r.goal);
        EXPECT_EQ(d.flags & 0x40001u, r.flags);
    }
}

TEST_F(CovrexTypeCov, CompletionPassFailsWithoutTheOutputScope)
{
    covrexT in = open(COVREX_API_VERSION);
    covrexScope* inTop = covrex_MatchScopeByName(in, nullptr, "top");
    // The output has no covergroup "other", so the pass has nowhere to add bins and sets failed.
    // It is still freed afterwards.
    covrex_CreateScope(in, inTop, "other", nullptr, 1, 1, COVREX_COVERGROUP, 0);
    covrexCrossPass pass;
    pass.outDb = db;
    covrex_CallBack(in, nullptr, covrexi_cross_pass_cb, &pass);
    EXPECT_EQ(pass.failed, 1);
    covrexi_cross_pass_free(&pass);
}

}  // namespace
}  // namespace covtest

namespace covtest {
namespace {

// Uses the same fixture unchanged and groups the cases on tracked changes, rebuilding and
// refreshing whole databases.
class CovrexTypeCovHooks : public CovrexTypeCov {};

TEST_F(CovrexTypeCovHooks, RefreshAfterCountChangesThroughTheCoreSlots)
{
    // Installed before the count change and the removal, which have to be noticed without a direct
    // call to recompute cg.
    covrexi_change_tracking_install();
    covrexScope* p = scope(cg, "p", COVREX_COVERPOINT);
    instance("i1", {1, 0});
    covrexScope* i2 = instance("i2", {1, 1});
    covrexi_set_type_coverage(db, cg);
    EXPECT_DOUBLE_EQ(real(p, "#TYPECOV#"), 75.0);

    // A count changes: the next refresh recomputes the stored type coverage.
    covrexScope* ip = covrex_MatchScopeByName(db, i2, "p");
    // i2 falls from 100 to 50, so the average goes from 75 to (50 + 50) / 2 = 50 once the summary
    // is refreshed.
    covrex_SetCoverCount(db, ip, 1, 0);
    covrexi_refresh_summary(db, nullptr, 2);
    EXPECT_DOUBLE_EQ(real(p, "#TYPECOV#"), 50.0);

    // Removing an instance drops it from the average at once.
    covrex_RemoveScope(db, i2);
    EXPECT_DOUBLE_EQ(real(p, "#TYPECOV#"), 50.0);
    // i1 alone also averages 50, so the percentage cannot show that i2 is gone. The total dropping
    // from 4 bins to 2 does.
    EXPECT_EQ(integer(p, "#TYPETOTALBINS#"), 2);
}

TEST_F(CovrexTypeCovHooks, RebuildingAndDerivingCovergroupData)
{
    covrexScope* p = scope(cg, "p", COVREX_COVERPOINT);
    instance("i1", {1, 0});
    covrexi_set_type_coverage(db, cg);
    EXPECT_DOUBLE_EQ(real(p, "#TYPECOV#"), 50.0);
    // Rebuilding without "MERGEINSTANCES" leaves the data as it is.
    covrexi_attr_remove(db, p, -1, "#TYPECOV#");
    covrexi_merge_cvg_instances(db, cg);
    EXPECT_EQ(covrex_AttrMatch(db, p, -1, "#TYPECOV#"), nullptr);
    setInt(db, cg, "MERGEINSTANCES", 0);
    covrexi_merge_cvg_instances(db, cg);
    EXPECT_DOUBLE_EQ(real(p, "#TYPECOV#"), 50.0);
}

TEST_F(CovrexTypeCovHooks, RefreshAllOverDesignUnits)
{
    covrexScope* unit = covrex_CreateScope(db, nullptr, "work.m", nullptr, 1, 0, COVREX_DU_MODULE, 0);
    struct Row {
        const char* name;
        bool listed;
    };
    std::vector<covrexScope*> points;
    // Both covergroups get the same fully covered instance, but only "a" is noted by name. points
    // keeps their order, a at 0 and b at 1.
    for (Row r : {Row{"a", true}, Row{"b", false}}) {
        covrexScope* g = covrex_CreateScope(db, unit, r.name, nullptr, 1, 1, COVREX_COVERGROUP, 0);
        points.push_back(covrex_CreateScope(db, g, "p", nullptr, 1, 1, COVREX_COVERPOINT, 0));
        covrexScope* i = covrex_CreateScope(db, g, "i", nullptr, 1, 1, COVREX_COVERINSTANCE, 0);
        covrexScope* ip = covrex_CreateScope(db, i, "p", nullptr, 1, 1, COVREX_COVERPOINT, 0);
        item(db, ip, "x", 1);
        if (r.listed)
            covrexi_note_covergroup_name(db, r.name);
    }
    // With 1 the refresh is limited to noted names, so b gets no attribute. With 0 it covers b
    // too.
    covrexi_refresh_all_type_coverage(db, 1);
    EXPECT_DOUBLE_EQ(real(points[0], "#TYPECOV#"), 100.0);
    EXPECT_EQ(covrex_AttrMatch(db, points[1], -1, "#TYPECOV#"), nullptr);
    covrexi_refresh_all_type_coverage(db, 0);
    EXPECT_DOUBLE_EQ(real(points[1], "#TYPECOV#"), 100.0);
}

}  // namespace
}  // namespace covtest
