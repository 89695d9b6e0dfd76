// Roll-up, covergroup instance merging and cross completion through the real merge
// engine: a tainted design unit gets the union of its instances' statements,
// "MERGEINSTANCES" folds the instances' bins into the type-level coverpoint, and merging
// a file whose cross keeps its bins implicit adds the missing bins to the output's cross.
#include "covrex_attr_support.h"

#include <string>
#include <vector>

#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_rollup.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_summary.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_typecov.h"
#include "coverage/covrex_walk_write.h"

#include <cstdlib>
#include <unistd.h>

namespace covtest {
namespace {

// Each test builds a small coverage database, runs one merge operation on it and reads the bins or
// the cursor back. The merge state is reset around every test, so nothing from one merge reaches
// the next. The helpers work as a pair: one adds statement bins that differ by source line, the
// other returns a scope's counts in bin order, so expected vectors follow the order of creation.
// The first three tests work inside the fixture's own database. The last one saves two input files
// to a temporary directory, merges them in order into a new output database and inspects the
// resulting cross.
class CovrexRollupEngine : public CovrexParts {
protected:
    void SetUp() override
    {
        CovrexParts::SetUp();
        // The reset takes no database, so the state it clears is not tied to the fixture's handle
        // and could otherwise carry over from an earlier merge.
        covrexi_merge_state_reset();
    }
    void TearDown() override
    {
        covrexi_merge_state_reset();
        CovrexParts::TearDown();
    }
    // The bin gets no name, so within one scope the source line is what tells two statements
    // apart. Returns whatever the create call returns.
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
            // Only the low 32 bits are kept, to match the 32-bit flag that the statement bins are
            // created with.
            out.push_back(d.data.int64 & 0xffffffffu);
        }
        return out;
    }
};

TEST_F(CovrexRollupEngine, TaintedDesignUnitCoversWhatAnyInstanceCovers)
{
    // The unit starts without statement bins, so whatever is counted in it later comes from the
    // roll-up.
    covrexScope* unit = covrex_CreateScope(db, nullptr, "work.m", nullptr, 1, 1, COVREX_DU_MODULE, 0);
    covrexScope* a = covrex_CreateInstance(db, top, "a", nullptr, 1, 1, COVREX_INSTANCE, unit, 0);
    covrexScope* b = covrex_CreateInstance(db, top, "b", nullptr, 1, 1, COVREX_INSTANCE, unit, 0);
    stmt(a, 10, 1);
    stmt(a, 11, 0);
    stmt(b, 10, 0);
    stmt(b, 11, 4);
    covrexi_attr_set_int(db, unit, -1, "#TAINTED#", 1);
    // After the database come the tainted flag (on), the merge-only flag (off) and the switch that
    // holds back the tag replay (on).
    ASSERT_EQ(covrexi_rollup_and_replay_tags(db, 1, 0, 1, nullptr, 1), 0);
    EXPECT_EQ(counts(unit), (std::vector<uint64_t>{1, 4}));
    EXPECT_EQ(covrex_AttrMatch(db, unit, -1, "#TAINTED#"), nullptr);
    // The instances keep their own counts.
    EXPECT_EQ(counts(a), (std::vector<uint64_t>{1, 0}));
    EXPECT_EQ(counts(b), (std::vector<uint64_t>{0, 4}));

    // Rolled up again after a change: rebuilt, not added twice.
    covrex_SetCoverCount(db, a, 1, 2);
    // The first roll-up removed the mark, so it has to be set again before the unit counts as
    // tainted.
    covrexi_attr_set_int(db, unit, -1, "#TAINTED#", 1);
    ASSERT_EQ(covrexi_rollup_and_replay_tags(db, 1, 0, 1, nullptr, 1), 0);
    EXPECT_EQ(counts(unit), (std::vector<uint64_t>{1, 6}));
}

TEST_F(CovrexRollupEngine, CursorMovesToTheDesignUnitAndToCounterparts)
{
    // work.m holds blk/inner (its rolled-up contents); instance top/a of work.m holds the
    // same levels, plus "extra" that the unit lacks.
    covrexScope* unit = covrex_CreateScope(db, nullptr, "work.m", nullptr, 1, 1, COVREX_DU_MODULE, 0);
    covrexScope* ublk = covrex_CreateScope(db, unit, "blk", nullptr, 1, 1, COVREX_BLOCK, 0);
    covrexScope* uinner = covrex_CreateScope(db, ublk, "inner", nullptr, 1, 1, COVREX_BLOCK, 0);
    covrexScope* a = covrex_CreateInstance(db, top, "a", nullptr, 1, 1, COVREX_INSTANCE, unit, 0);
    covrexScope* ablk = covrex_CreateScope(db, a, "blk", nullptr, 1, 1, COVREX_BLOCK, 0);
    covrexScope* ainner = covrex_CreateScope(db, ablk, "inner", nullptr, 1, 1, COVREX_BLOCK, 0);
    covrexScope* extra = covrex_CreateScope(db, ablk, "extra", nullptr, 1, 1, COVREX_BLOCK, 0);
    covrexScope* loose = covrex_CreateScope(db, nullptr, "loose", nullptr, 1, 1, COVREX_BLOCK, 0);
    // Source and destination are the same database here: the scopes passed to the cursor calls
    // below belong to the database the context is opened on.
    MergeCtx* ctx = covrexi_local_merge_open(db, COVREX_LOCAL_SAME_DB);
    ASSERT_NE(ctx, nullptr);
    // The cursor starts on a scope that no case expects, so the first case can pass only if the
    // cursor really moves.
    covrexi_local_merge_set_cursor(ctx, top);

    struct Case {
        const char* what;
        bool toDu;  // which operation
        covrexScope* scope;
        int rc;
        covrexScope* cursor;  // the cursor afterwards
    };
    // The order of the rows matters. The second row expects the unit because the first row left
    // the cursor there, and the counterpart rows begin from that same position.
    const Case cases[] = {
        {"an instance: its design unit", true, a, 0, unit},
        {"not an instance: refused, cursor kept", true, ablk, -1, unit},
        {"a level below the instance", false, ablk, 0, ublk},
        {"two levels below", false, ainner, 0, uinner},
        {"the instance itself", false, a, 0, unit},
        {"a level the unit lacks: cursor kept", false, extra, -1, unit},
        {"no instance above: cursor kept", false, loose, -1, unit},
    };
    for (const Case& c : cases) {
        const int rc = c.toDu ? covrexi_local_merge_cursor_to_du(ctx, db, c.scope)
                              : covrexi_local_merge_cursor_to_counterpart(ctx, db, c.scope);
        EXPECT_EQ(rc, c.rc) << c.what;
        EXPECT_EQ(covrexi_local_merge_cursor(ctx), c.cursor) << c.what;
        // Each counterpart case starts with the cursor on the unit. A refused move must then leave
        // exactly the unit behind, not the result of an earlier row.
        if (!c.toDu)
            covrexi_local_merge_set_cursor(ctx, unit);
    }
    EXPECT_TRUE(ctx->du_merged_only);
    covrexi_local_merge_close(ctx);
}

TEST_F(CovrexRollupEngine, MergeInstancesFoldsInstanceBinsIntoTheTypeLevel)
{
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    covrexScope* p = scope(cg, "p", COVREX_COVERPOINT);
    // The type-level bins start at zero, so the sums checked below come from the instances alone.
    bin(p, "b0", COVREX_CVGBIN, 0);
    bin(p, "b1", COVREX_CVGBIN, 0);
    const std::vector<std::vector<uint64_t>> inst = {{1, 0}, {3, 2}};
    for (size_t i = 0; i < inst.size(); ++i) {
        // Every cover instance gets its own coverpoint with the same name and bin names as the
        // type-level one, which gives the fold its matching bins.
        covrexScope* ci = scope(cg, ("i" + std::to_string(i)).c_str(), COVREX_COVERINSTANCE);
        covrexScope* ip = scope(ci, "p", COVREX_COVERPOINT);
        bin(ip, "b0", COVREX_CVGBIN, inst[i][0]);
        bin(ip, "b1", COVREX_CVGBIN, inst[i][1]);
    }
    covrexi_attr_set_int(db, cg, -1, "MERGEINSTANCES", 1);
    covrexi_merge_cvg_instances(db, cg);
    // b0 is 1 + 3 = 4 and b1 is 0 + 2 = 2.
    EXPECT_EQ(counts(p), (std::vector<uint64_t>{4, 2}));
    EXPECT_EQ(covrex_AttrMatch(db, p, -1, "#TYPECOV#"), nullptr);
}

TEST_F(CovrexRollupEngine, MergingAnImplicitCrossCompletesTheOutputCross)
{
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/covrex_xpass_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;

    // Two inputs with the same cover instance: the first stores one cross bin, the second
    // keeps its cross implicit (4 combinations, "ATLEAST" 2).
    auto make = [&](bool implicit, const std::string& path) {
        // Each input is built in a database of its own, so the bin helper is handed this handle
        // explicitly.
        covrexT d = covrex_OpenV(nullptr, COVREX_API_VERSION);
        covrexScope* u = covrex_CreateScope(d, nullptr, "work.top", nullptr, 1, 0, COVREX_DU_MODULE, 0);
        covrexScope* t = covrex_CreateInstance(d, nullptr, "top", nullptr, 1, 0, COVREX_INSTANCE, u, 0);
        covrexScope* g = covrex_CreateScope(d, t, "cg", nullptr, 1, 1, COVREX_COVERGROUP, 0);
        covrexScope* i = covrex_CreateScope(d, g, "ci", nullptr, 1, 1, COVREX_COVERINSTANCE, 0);
        // The points are collected in the order a, b, which is also the order of the parts in a
        // cross bin name such as <a0,b0>.
        std::vector<covrexScope*> pts;
        for (const char* n : {"a", "b"}) {
            covrexScope* p = covrex_CreateScope(d, i, n, nullptr, 1, 1, COVREX_COVERPOINT, 0);
            bin(p, (std::string(n) + "0").c_str(), COVREX_CVGBIN, 1, 0, d);
            bin(p, (std::string(n) + "1").c_str(), COVREX_CVGBIN, 0, 0, d);
            pts.push_back(p);
        }
        covrexScope* x = covrex_CreateCross(d, i, "x", nullptr, 1, 0, 2, pts.data());
        covrexAttrValueT v{};
        v.type = COVREX_ATTR_INT;
        v.u.ivalue = implicit ? 2 : 1;
        covrex_AttrAdd(d, x, -1, "ATLEAST", &v);
        if (implicit) {
            covrex_SetScopeFlag(d, x, COVREX_SCOPE_CROSS_UNSTORED, 1);
            // Two coverpoints with two bins each give 2 * 2 = 4 combinations. The attribute
            // carries that number because this file stores no bin in the cross.
            v.u.ivalue = 4;
            covrex_AttrAdd(d, x, -1, "#CROSSNUMBINS#", &v);
        } else {
            bin(x, "<a0,b0>", COVREX_CVGBIN, 7, 0, d);
        }
        covrex_AddTest(d, path.c_str(), implicit ? "t1" : "t0", 0, 0, "ns", 0, "1", "", "", "", 0, "", "");
        // ASSERT_EQ needs a function that returns void, which is why the lambda returns nothing.
        ASSERT_EQ(covrexi_token_save(d, path.c_str()), 0);
        covrex_Close(d);
    };
    const std::string first = dir + "/first.cdb", second = dir + "/second.cdb";
    make(false, first);
    make(true, second);

    covrexT out = covrex_OpenV(nullptr, COVREX_API_VERSION);
    MergeLevel level;
    std::vector<std::string> inputs = {first, second};
    // The level is set up once with the complete input list and then shared by both file merges.
    covrexi_set_merge_level(&level, out, 1, 0, &inputs);
    for (size_t k = 0; k < inputs.size(); ++k) {
        MergeFileOptions opts;
        opts.out_db = out;
        opts.input_path = inputs[k].c_str();
        opts.level = &level;
        // True for k = 0 only. The stored cross bin therefore reaches the output before the
        // implicit cross is merged into it.
        opts.first_input = k == 0;
        EXPECT_EQ(covrexi_merge_file(opts), 0) << inputs[k];
    }
    // Stays null if any level of the path top/cg/ci/x is absent, and the assertion after the
    // search reports that.
    covrexScope* x = nullptr;
    if (covrexScope* t = covrex_MatchScopeByName(out, nullptr, "top"))
        if (covrexScope* g = covrex_MatchScopeByName(out, t, "cg"))
            if (covrexScope* i = covrex_MatchScopeByName(out, g, "ci"))
                x = covrex_MatchScopeByName(out, i, "x");
    ASSERT_NE(x, nullptr);
    // One bin comes from the first file and three are added for the combinations it did not store.
    ASSERT_EQ(covrex_GetScopeNumCovers(out, x), 4);
    struct Row {
        const char* name;
        uint64_t count;
        int goal;
    };
    // The stored bin keeps its count 7 and goal 1. The added bins have count 0 and goal 2, the
    // value of the second file's ATLEAST.
    for (Row r : {Row{"<a0,b0>", 7, 1}, Row{"<a1,b0>", 0, 2}, Row{"<a0,b1>", 0, 2}, Row{"<a1,b1>", 0, 2}}) {
        SCOPED_TRACE(r.name);
        // Bins are looked up by name, so the test does not depend on where the added bins are
        // placed in the cross.
        int idx = covrex_MatchCoverInScope(out, x, r.name);
        ASSERT_GE(idx, 0);
        covrexCoverDataT d{};
        ASSERT_EQ(covrex_GetCoverData(out, x, idx, nullptr, &d, nullptr), 0);
        EXPECT_EQ(d.data.int64 & 0xffffffffu, r.count);
        EXPECT_EQ(d.goal, r.goal);
    }
    covrex_Close(out);
    std::string cmd = "rm -rf '" + dir + "'";
    (void)std::system(cmd.c_str());
}

}  // namespace
}  // namespace covtest
