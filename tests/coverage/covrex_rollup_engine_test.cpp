// Roll-up and covergroup instance merging through the real merge engine: a tainted design
// unit gets the union of its instances' statements, and "MERGEINSTANCES" folds the
// instances' bins into the type-level coverpoint.
#include "covrex_attr_support.h"

#include <string>
#include <vector>

#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_rollup.h"
#include "coverage/covrex_typecov.h"

namespace covtest {
namespace {

class CovrexRollupEngine : public CovrexParts {
protected:
    void SetUp() override
    {
        CovrexParts::SetUp();
        covrexi_merge_state_reset();
        covrexi_merge_parts_register();
    }
    void TearDown() override
    {
        *covrexi_local_merge() = CovrexLocalMerge{};
        covrexi_merge_hooks() = CovrexMergeHooks{};
        covrexi_merge_state_reset();
        CovrexParts::TearDown();
    }
    int stmt(covrexScope* s, int line, uint64_t count)
    {
        covrexCoverDataT d{};
        d.type = COVREX_STMTBIN;
        d.flags = COVREX_FLAG_IS_32BIT;
        d.data.int64 = count;
        d.goal = 1;
        d.weight = 1;
        covrexSourceInfoT src{{-1, 0}, line, 0};
        return covrex_CreateNextCover(db, s, nullptr, &d, &src);
    }
    std::vector<uint64_t> counts(covrexScope* s)
    {
        std::vector<uint64_t> out;
        for (int i = 0; i < covrex_GetScopeNumCovers(db, s); ++i) {
            covrexCoverDataT d{};
            covrex_GetCoverData(db, s, i, nullptr, &d, nullptr);
            out.push_back(d.data.int64 & 0xffffffffu);
        }
        return out;
    }
};

TEST_F(CovrexRollupEngine, TaintedDesignUnitCoversWhatAnyInstanceCovers)
{
    covrexScope* unit = covrex_CreateScope(db, nullptr, "work.m", nullptr, 1, 1, COVREX_DU_MODULE, 0);
    covrexScope* a = covrex_CreateInstance(db, top, "a", nullptr, 1, 1, COVREX_INSTANCE, unit, 0);
    covrexScope* b = covrex_CreateInstance(db, top, "b", nullptr, 1, 1, COVREX_INSTANCE, unit, 0);
    stmt(a, 10, 1);
    stmt(a, 11, 0);
    stmt(b, 10, 0);
    stmt(b, 11, 4);
    covrexi_attr_set_int(db, unit, -1, "#TAINTED#", 1);
    ASSERT_EQ(covrexi_rollup_and_replay_tags(db, 1, 0, 1, nullptr, 1), 0);
    EXPECT_EQ(counts(unit), (std::vector<uint64_t>{1, 4}));
    EXPECT_EQ(covrex_AttrMatch(db, unit, -1, "#TAINTED#"), nullptr);
    // The instances keep their own counts.
    EXPECT_EQ(counts(a), (std::vector<uint64_t>{1, 0}));
    EXPECT_EQ(counts(b), (std::vector<uint64_t>{0, 4}));

    // Rolled up again after a change: rebuilt, not added twice.
    covrex_SetCoverCount(db, a, 1, 2);
    covrexi_attr_set_int(db, unit, -1, "#TAINTED#", 1);
    ASSERT_EQ(covrexi_rollup_and_replay_tags(db, 1, 0, 1, nullptr, 1), 0);
    EXPECT_EQ(counts(unit), (std::vector<uint64_t>{1, 6}));
}

TEST_F(CovrexRollupEngine, MergeInstancesFoldsInstanceBinsIntoTheTypeLevel)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* p = scope(cg, "p", COVREX_COVERPOINT);
    bin(p, "b0", COVREX_CVGBIN, 0);
    bin(p, "b1", COVREX_CVGBIN, 0);
    const std::vector<std::vector<uint64_t>> inst = {{1, 0}, {3, 2}};
    for (size_t i = 0; i < inst.size(); ++i) {
        covrexScope* ci = scope(cg, ("i" + std::to_string(i)).c_str(), COVREX_COVERINSTANCE);
        covrexScope* ip = scope(ci, "p", COVREX_COVERPOINT);
        bin(ip, "b0", COVREX_CVGBIN, inst[i][0]);
        bin(ip, "b1", COVREX_CVGBIN, inst[i][1]);
    }
    covrexi_attr_set_int(db, cg, -1, "MERGEINSTANCES", 1);
    covrexi_merge_cvg_instances(db, cg);
    EXPECT_EQ(counts(p), (std::vector<uint64_t>{4, 2}));
    EXPECT_EQ(covrex_AttrMatch(db, p, -1, "#TYPECOV#"), nullptr);
}

} // namespace
} // namespace covtest
