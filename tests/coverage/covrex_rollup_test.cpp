// Design-unit roll-up: which design units are brought up to date (tainted ones, never
// those instantiated once, merge-only needing two instances, the old-version gate), the
// records the merge engine receives (each instance as its design unit, other instances
// pruned), the taint mark removed, and the tag replay afterwards. A small stand-in engine
// folds statement counts by name so that the union of the instances can be checked.
#include "covrex_attr_support.h"

#include "coverage/covrex_ops.h"

#include <memory>
#include <string>
#include <vector>

#include "coverage/covrex_changes.h"
#include "coverage/covrex_rollup.h"
#include "coverage/covrex_tag_cmd.h"
#include "coverage/covrex_tags.h"

namespace covtest {
namespace {

/// The stand-in engine's context (handed out as the engine's opaque context).
struct Engine {
    covrexT db = nullptr;
    uint32_t options = 0;
    covrexScope* cursor = nullptr;
    std::vector<std::string> log;
    int stopOnBegin = 0;
};
Engine* gEngine = nullptr;

Engine* of(MergeCtx* ctx) { return reinterpret_cast<Engine*>(ctx); }

MergeCtx* engineOpen(covrexT db, uint32_t options)
{
    gEngine->db = db;
    gEngine->options = options;
    return reinterpret_cast<MergeCtx*>(gEngine);
}
void engineClose(MergeCtx* ctx) { of(ctx)->log.push_back("close"); }
covrexScopeT engineGetCursor(MergeCtx* ctx) { return of(ctx)->cursor; }
void engineSetCursor(MergeCtx* ctx, covrexScopeT s) { of(ctx)->cursor = s; }
int engineBegin(MergeCtx* ctx, covrexScopeT du, covrexScopeT inst, int first, int)
{
    Engine* e = of(ctx);
    e->cursor = du;
    e->log.push_back(std::string("begin ") + inst->name + (first ? " first" : ""));
    return e->stopOnBegin ? COVREX_SCAN_STOP : 0;
}
int engineRecord(MergeCtx* ctx, covrexCBDataT* data)
{
    Engine* e = of(ctx);
    auto* s = static_cast<covrexScope*>(data->obj);
    switch (data->reason) {
    case COVREX_REASON_DU:
        e->log.push_back(std::string("du ") + s->name);
        e->cursor = s;
        break;
    case COVREX_REASON_SCOPE: {
        e->log.push_back(std::string("scope ") + s->name);
        covrexScope* out = covrex_MatchScopeByName(e->db, e->cursor, s->name);
        if (!out)
            out = covrex_CreateScope(e->db, e->cursor, s->name, nullptr, 1, 1, s->type, 0);
        e->cursor = out;
        break;
    }
    case COVREX_REASON_CVBIN: {
        char* name = nullptr;
        covrexCoverDataT d{};
        covrex_GetCoverData(data->db, s, data->coverindex, &name, &d, nullptr);
        std::string n = name ? name : "";
        int at = covrex_MatchCoverInScope(e->db, e->cursor, n.c_str());
        if (at < 0) {
            covrexCoverDataT fresh = d;
            fresh.data.int64 = 0;
            at = covrex_CreateNextCover(e->db, e->cursor, n.c_str(), &fresh, nullptr);
        }
        covrex_IncrementCover(e->db, e->cursor, at, static_cast<int64_t>(d.data.int64 & 0xffffffffu));
        break;
    }
    case COVREX_REASON_ENDSCOPE:
        e->log.push_back(std::string("end ") + s->name);
        e->cursor = e->cursor->parent;
        break;
    default: break;
    }
    return COVREX_SCAN_CONTINUE;
}

class CovrexRollup : public CovrexParts {
protected:
    std::unique_ptr<Engine> engine;
    covrexScope* top2 = nullptr;

    void SetUp() override
    {
        CovrexParts::SetUp();
        engine = std::make_unique<Engine>();
        gEngine = engine.get();
        CovrexLocalMerge* lm = covrexi_local_merge();
        *lm = CovrexLocalMerge{engineOpen,   engineClose, engineGetCursor, engineSetCursor, nullptr,
                               engineRecord, engineBegin, nullptr,         nullptr};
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
        *covrexi_local_merge() = CovrexLocalMerge{};
        gEngine = nullptr;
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
    const std::vector<std::string> expected = {
        "begin top first", "du work.top", "scope c1", "end c1",   "scope c2", "end c2", "begin top2",
        "du work.top",     "scope c1",    "end c1",   "scope c2", "end c2",   "close"};  // sub is pruned
    EXPECT_EQ(engine->log, expected);
    EXPECT_TRUE(engine->options & COVREX_LOCAL_SAME_DB);
    EXPECT_TRUE(engine->options & COVREX_LOCAL_DU_MERGED_ONLY);
    EXPECT_TRUE(engine->options & COVREX_LOCAL_INTERSECT_EXCLUSIONS);
    EXPECT_EQ(covrexi_rollup_in_progress(), 0);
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
        engine->log.clear();
        db->dbVersion = c.version;
        if (c.taintIt)
            taint(du);
        du->flags = c.onceFlag ? (du->flags | COVREX_SCOPE_DU_ONE_INSTANCE)
                               : (du->flags & ~COVREX_SCOPE_DU_ONE_INSTANCE);
        if (c.singleInstance)
            covrex_RemoveScope(db, top2);
        covrexi_rollup_and_replay_tags(db, c.tainted, c.mergeOnly, 0, nullptr, 1);
        for (const std::string& entry : engine->log)
            EXPECT_EQ(entry.rfind("begin", 0), std::string::npos) << entry;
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

TEST_F(CovrexRollup, StopEndsTheDesignUnitAndSkipReplayHoldsBack)
{
    taint(du);
    recordTagCommand();
    engine->stopOnBegin = 1;
    EXPECT_EQ(covrexi_rollup_and_replay_tags(db, 1, 0, 1, nullptr, 1), -1);
    EXPECT_FALSE(replayed());
    EXPECT_EQ(engine->log, (std::vector<std::string>{"begin top first", "close"}));
}

TEST_F(CovrexRollup, WithoutAnEngineNothingIsMergedButTagsAreReplayed)
{
    *covrexi_local_merge() = CovrexLocalMerge{};
    taint(du);
    recordTagCommand();
    EXPECT_EQ(covrexi_rollup_and_replay_tags(db, 1, 0, 0, nullptr, 1), 0);
    EXPECT_TRUE(replayed());
    EXPECT_NE(covrex_AttrMatch(db, du, -1, "#TAINTED#"), nullptr);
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
