// Design-unit roll-up through the merge engine: which design units are brought up to date
// (tainted ones, never those instantiated once, merge-only needing two instances, the
// old-version gate), what they receive (the union of their instances, not the instances
// of other design units nested in them), the taint mark removed, and the tag replay
// afterwards.
#include "covrex_attr_support.h"

#include "coverage/covrex_ops.h"

#include <memory>
#include <string>
#include <vector>

#include "coverage/covrex_changes.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_rollup.h"
#include "coverage/covrex_tag_cmd.h"
#include "coverage/covrex_tags.h"

namespace covtest {
namespace {

class CovrexRollup : public CovrexParts {
protected:
    covrexScope* top2 = nullptr;

    void SetUp() override
    {
        CovrexParts::SetUp();
        covrexi_merge_state_reset();
        top2 = covrex_CreateInstance(db, nullptr, "top2", nullptr, 1, 0, COVREX_INSTANCE, du, 0);
        // Each instance covers a different cover directive; a nested instance of another
        // design unit must not reach this one.
        struct Cov {
            covrexScope* inst;
            uint64_t first, second;
        };
        for (Cov c : {Cov{top, 1, 0}, Cov{top2, 0, 2}}) {
            bin(scope(c.inst, "c1", COVREX_COVER), "h", COVREX_COVERBIN, c.first);
            bin(scope(c.inst, "c2", COVREX_COVER), "h", COVREX_COVERBIN, c.second);
        }
        covrexScope* other = covrex_CreateScope(db, nullptr, "work.sub", nullptr, 1, 0, COVREX_DU_MODULE, 0);
        covrexScope* sub = covrex_CreateInstance(db, top, "sub", nullptr, 1, 0, COVREX_INSTANCE, other, 0);
        bin(scope(sub, "c1", COVREX_COVER), "h", COVREX_COVERBIN, 9);
    }
    void TearDown() override
    {
        covrexi_merge_state_reset();
        CovrexParts::TearDown();
    }
    /// A recorded tag command on the design unit whose tag is not there: a replay puts
    /// it back.
    void recordTagCommand()
    {
        covrex_RemoveObjTag(db, du, "R");
        ASSERT_EQ(covrexi_tag_record_command(db, du, "R", " -tagn R -duname work.top"), 0);
    }
    bool replayed() { return covrexi_obj_num_tags(db, du, -1) > 0; }
    void taint(covrexScope* s) { covrexi_attr_set_int(db, s, -1, "#TAINTED#", 1); }
    std::vector<uint64_t> duCounts()
    {
        std::vector<uint64_t> out;
        for (const char* name : {"c1", "c2"}) {
            covrexScope* c = covrex_MatchScopeByName(db, du, name);
            covrexCoverDataT d{};
            if (c && covrex_GetCoverData(db, c, 0, nullptr, &d, nullptr) == 0)
                out.push_back(d.data.int64 & 0xffffffffu);
        }
        return out;
    }
};

TEST_F(CovrexRollup, TaintedDesignUnitGetsTheUnionOfItsInstances)
{
    // A stale copy in the design unit is replaced.
    bin(scope(du, "c1", COVREX_COVER), "h", COVREX_COVERBIN, 40);
    taint(du);
    recordTagCommand();
    ASSERT_EQ(covrexi_rollup_and_replay_tags(db, 1, 0, 0, nullptr, 1), 0);
    EXPECT_EQ(duCounts(), (std::vector<uint64_t>{1, 2}));
    EXPECT_EQ(covrex_AttrMatch(db, du, -1, "#TAINTED#"), nullptr);
    EXPECT_TRUE(replayed());
    EXPECT_EQ(covrexi_rollup_in_progress(), 0);
    // The instances are left as they were.
    covrexCoverDataT d{};
    ASSERT_EQ(covrex_GetCoverData(db, covrex_MatchScopeByName(db, top2, "c2"), 0, nullptr, &d, nullptr), 0);
    EXPECT_EQ(d.data.int64 & 0xffffffffu, 2u);
}

TEST_F(CovrexRollup, DesignUnitsThatAreNotRolledUp)
{
    struct Case {
        const char* what;
        int tainted, mergeOnly;
        int32_t version;
        bool taintIt, onceFlag, singleInstance;
    };
    const std::vector<Case> cases = {
        {"untainted with the tainted flag", 1, 0, 20200052, false, false, false},
        {"instantiated once", 1, 0, 20200052, true, true, false},
        {"merge-only with one instance", 1, 1, 20200052, true, false, true},
        {"old database without the tainted flag", 0, 0, 6049999, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db->dbVersion = c.version;
        if (c.taintIt)
            taint(du);
        du->flags = c.onceFlag ? (du->flags | COVREX_SCOPE_DU_ONE_INSTANCE)
                               : (du->flags & ~COVREX_SCOPE_DU_ONE_INSTANCE);
        if (c.singleInstance)
            covrex_RemoveScope(db, top2);
        covrexi_rollup_and_replay_tags(db, c.tainted, c.mergeOnly, 0, nullptr, 1);
        EXPECT_TRUE(duCounts().empty());
        covrexi_attr_remove(db, du, -1, "#TAINTED#");
    }
    // With the tainted flag an old database's tainted design units are rolled up.
    du->flags &= ~COVREX_SCOPE_DU_ONE_INSTANCE;
    db->dbVersion = 6049999;
    taint(du);
    covrexi_rollup_and_replay_tags(db, 1, 0, 1, nullptr, 1);
    EXPECT_FALSE(duCounts().empty());
}

TEST_F(CovrexRollup, SkipReplayHoldsTheTagsBack)
{
    taint(du);
    recordTagCommand();
    EXPECT_EQ(covrexi_rollup_and_replay_tags(db, 1, 0, 1, nullptr, 1), 0);
    EXPECT_EQ(duCounts(), (std::vector<uint64_t>{1, 2}));
    EXPECT_FALSE(replayed());
}

TEST_F(CovrexRollup, OwningDesignUnit)
{
    covrexScope* b = covrex_MatchScopeByName(db, top2, "c1");
    EXPECT_EQ(covrexi_owning_du(db, du), du);
    EXPECT_EQ(covrexi_owning_du(db, top2), du);
    EXPECT_EQ(covrexi_owning_du(db, b), du);
    EXPECT_EQ(covrexi_owning_du(db, nullptr), nullptr);
}

}  // namespace
}  // namespace covtest
