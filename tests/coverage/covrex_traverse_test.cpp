// Walks with callbacks: the order of records, stop and prune answers, instance skipping
// below design units, history nodes, the refusals, and the records of the streaming readers.
#include "covrex_attr_support.h"

#include <string>
#include <vector>

#include "coverage/covrex_history.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_traverse.h"

namespace covtest {
namespace {

/// Records "reason:name[:index]" and answers from a table keyed by the call number or by
/// the reason.
struct Walk {
    std::vector<std::string> seen;
    int stopAt = -1;       ///< answer -2 on this call (0-based)
    int pruneReason = -1;  ///< answer -3 to every record of this reason
    int stopReason = -1;   ///< answer -2 to the first record of this reason

    static std::string nameOf(covrexCBDataT* d)
    {
        if (!d->obj)
            return "-";
        int32_t kind = 0;
        if (covrexi_history_kind_of(d->obj, &kind))
            return static_cast<covrexHistoryNode*>(d->obj)->logicalName;
        return static_cast<covrexScope*>(d->obj)->name;
    }

    static int callback(void* ud, covrexCBDataT* d)
    {
        auto* w = static_cast<Walk*>(ud);
        std::string text = std::to_string(d->reason) + ":" + nameOf(d);
        if (d->reason == COVREX_REASON_CVBIN || (d->reason == COVREX_REASON_ENDSCOPE && d->coverindex >= 0))
            text += ":" + std::to_string(d->coverindex);
        w->seen.push_back(text);
        if (w->stopAt >= 0 && static_cast<int>(w->seen.size()) == w->stopAt + 1)
            return COVREX_SCAN_STOP;
        if (d->reason == w->stopReason)
            return COVREX_SCAN_STOP;
        if (d->reason == w->pruneReason)
            return COVREX_SCAN_PRUNE;
        return COVREX_SCAN_CONTINUE;
    }
};

using Seen = std::vector<std::string>;

class CovrexTraverse : public CovrexParts {
protected:
    covrexScope* blk = nullptr;
    covrexScope* sub = nullptr;

    /// work.top (DU) with one statement bin and a block holding an instance of work.leaf;
    /// instance top with a block b (two user items in a generic scope g) and instance sub.
    void buildTree()
    {
        covrexScope* leafDu =
            covrex_CreateScope(db, nullptr, "work.leaf", nullptr, 1, 0, COVREX_DU_MODULE, 0);
        covrexScope* g = scope(top, "g", COVREX_GENERIC);
        ASSERT_NE(g, nullptr);
        bin(g, "u0", COVREX_USERBIN, 3);
        bin(g, "u1", COVREX_USERBIN, 0);
        sub = covrex_CreateInstance(db, top, "sub", nullptr, 1, 0, COVREX_INSTANCE, leafDu, 0);
        ASSERT_NE(sub, nullptr);
        covrexScope* cg = scope(sub, "cg", COVREX_COVERGROUP);
        ASSERT_NE(cg, nullptr);
        // Below the design unit: a block that holds an instance (built directly, as a
        // reader would).
        blk = build(db, du, COVREX_BLOCK, "blk");
        ASSERT_NE(blk, nullptr);
        ASSERT_NE(build<covrexInstanceScope>(db, blk, COVREX_INSTANCE, "inner"), nullptr);
        ASSERT_NE(build(db, blk, COVREX_PROCESS, "p"), nullptr);
        db->currentScope = nullptr;
    }

    static std::string lastText() { return reports().empty() ? "" : reports().back().text; }

    Seen walk(covrexScope* start, Walk w = Walk())
    {
        EXPECT_EQ(covrex_CallBack(db, start, Walk::callback, &w), 0);
        return w.seen;
    }
};

TEST_F(CovrexTraverse, EmptyDatabaseReportsStartAndEndOnly)
{
    covrexT empty = covrex_OpenV(nullptr, COVREX_API_VERSION);
    Walk w;
    EXPECT_EQ(covrex_CallBack(empty, nullptr, Walk::callback, &w), 0);
    EXPECT_EQ(w.seen, (Seen{"0:-", "6:-"}));
    covrex_Close(empty);
}

TEST_F(CovrexTraverse, WholeDatabaseOrderDesignUnitsFirst)
{
    buildTree();
    Seen expected{"0:-",
                  // design units skip instances below them
                  "1:work.top", "3:blk", "3:p", "5:p", "5:blk", "5:work.top", "1:work.leaf", "5:work.leaf",
                  // then the top-level scopes, instances included
                  "3:top", "3:g", "4:g:0", "4:g:1", "5:g:1", "3:sub", "3:cg", "5:cg", "5:sub", "5:top",
                  "6:-"};
    EXPECT_EQ(walk(nullptr), expected);
}

TEST_F(CovrexTraverse, StopAndPruneAnswers)
{
    buildTree();
    struct Case {
        const char* what;
        Walk w;
        Seen expected;
    };
    Walk pruneScopes;
    pruneScopes.pruneReason = COVREX_REASON_SCOPE;
    Walk pruneUnits;
    pruneUnits.pruneReason = COVREX_REASON_DU;
    Walk stopItem;
    stopItem.stopReason = COVREX_REASON_CVBIN;
    Walk pruneItem;
    pruneItem.pruneReason = COVREX_REASON_CVBIN;
    Walk stopStart;
    stopStart.stopAt = 0;
    std::vector<Case> cases{
        {"prune every scope entry: entries and exits of the top level only",
         pruneScopes,
         {"0:-", "1:work.top", "3:blk", "5:blk", "5:work.top", "1:work.leaf", "5:work.leaf", "3:top", "5:top",
          "6:-"}},
        {"prune design units",
         pruneUnits,
         {"0:-", "1:work.top", "5:work.top", "1:work.leaf", "5:work.leaf", "3:top", "3:g", "4:g:0", "4:g:1",
          "5:g:1", "3:sub", "3:cg", "5:cg", "5:sub", "5:top", "6:-"}},
        {"stop at the first item: nothing after it, no exits",
         stopItem,
         {"0:-", "1:work.top", "3:blk", "3:p", "5:p", "5:blk", "5:work.top", "1:work.leaf", "5:work.leaf",
          "3:top", "3:g", "4:g:0"}},
        {"prune at an item: later items skipped, subscopes walked",
         pruneItem,
         {"0:-", "1:work.top", "3:blk", "3:p", "5:p", "5:blk", "5:work.top", "1:work.leaf", "5:work.leaf",
          "3:top", "3:g", "4:g:0", "5:g:0", "3:sub", "3:cg", "5:cg", "5:sub", "5:top", "6:-"}},
        {"stop at the start record", stopStart, {"0:-"}},
    };
    for (Case& c : cases)
        EXPECT_EQ(walk(nullptr, c.w), c.expected) << c.what;
}

TEST_F(CovrexTraverse, StartScopeBelowDesignUnitSkipsInstances)
{
    buildTree();
    EXPECT_EQ(walk(blk), (Seen{"0:-", "3:blk", "3:p", "5:p", "5:blk", "6:-"}));
    // An ordinary instance keeps its instances.
    EXPECT_EQ(walk(top), (Seen{"0:-", "3:top", "3:g", "4:g:0", "4:g:1", "5:g:1", "3:sub", "3:cg", "5:cg",
                               "5:sub", "5:top", "6:-"}));
    // A design unit as the start is reported as one.
    EXPECT_EQ(walk(du)[1], "1:work.top");
}

TEST_F(CovrexTraverse, HistoryNodesOnlyFromTheDatabase)
{
    covrexT h = covrex_OpenV(nullptr, COVREX_API_VERSION);
    ASSERT_NE(covrex_AddTest(h, "f.cdb", "t1", 0, 1.0, "ns", 1.0, "1", "c", "a", "", 1, "d", "u"), nullptr);
    ASSERT_NE(covrex_AddTest(h, "f.cdb", "t2", 2, 1.0, "ns", 1.0, "1", "c", "a", "", 1, "d", "u"), nullptr);
    ASSERT_NE(ucis_CreateHistoryNode(h, nullptr, "plan", nullptr, UCIS_HISTORYNODE_TESTPLAN), nullptr);
    ASSERT_NE(ucis_CreateHistoryNode(h, nullptr, "m1", nullptr, UCIS_HISTORYNODE_MERGE), nullptr);
    covrexScope* s = covrex_CreateScope(h, nullptr, "top", nullptr, 1, 0, COVREX_BLOCK, 0);
    ASSERT_NE(s, nullptr);

    Walk all;
    EXPECT_EQ(covrex_CallBack(h, nullptr, Walk::callback, &all), 0);
    EXPECT_EQ(all.seen, (Seen{"0:-", "2:t1", "2:t2", "7:plan", "8:m1", "3:top", "5:top", "6:-"}));

    // A prune on the first test ends the tests only.
    Walk prune;
    prune.pruneReason = COVREX_REASON_TEST;
    EXPECT_EQ(covrex_CallBack(h, nullptr, Walk::callback, &prune), 0);
    EXPECT_EQ(prune.seen, (Seen{"0:-", "2:t1", "7:plan", "8:m1", "3:top", "5:top", "6:-"}));

    Walk below;
    EXPECT_EQ(covrex_CallBack(h, s, Walk::callback, &below), 0);
    EXPECT_EQ(below.seen, (Seen{"0:-", "3:top", "5:top", "6:-"}));

    // The full form: only design units and testplan nodes, no start or end records.
    covrexWalkSelection sel;
    sel.parts = COVREX_WALK_TESTPLANS | COVREX_WALK_DUS;
    sel.startRecord = sel.endRecord = false;
    Walk part;
    EXPECT_EQ(covrexi_callback_full(h, nullptr, sel, Walk::callback, &part), 0);
    EXPECT_EQ(part.seen, (Seen{"7:plan"}));
    covrex_Close(h);
}

TEST_F(CovrexTraverse, MasksSelectScopesAndItems)
{
    buildTree();
    Walk w;
    // Top-level scopes only, generic scopes entered, no user items.
    EXPECT_EQ(covrexi_callback_masks(db, nullptr, COVREX_WALK_TOP_SCOPES, COVREX_GENERIC, COVREX_STMTBIN,
                                     Walk::callback, &w, false),
              0);
    EXPECT_EQ(w.seen, (Seen{"3:top", "3:g", "5:g", "5:top"}));
}

TEST_F(CovrexTraverse, Refusals)
{
    Walk w;
    EXPECT_EQ(covrex_CallBack(nullptr, nullptr, Walk::callback, &w), -1);
    EXPECT_EQ(lastText(), "Database handle is not valid.");
    EXPECT_EQ(covrex_CallBack(db, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_CallBack.");
    covrexT stream = covrex_OpenWriteStream(path("w.cov").c_str());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(covrex_CallBack(stream, nullptr, Walk::callback, &w), -1);
    EXPECT_EQ(lastText(), "API covrex_CallBack is not supported for STREAMING mode.");
    covrex_Close(stream);
    EXPECT_TRUE(w.seen.empty());
}

TEST_F(CovrexTraverse, FiredRecordsCountAndCarryTheExtraWord)
{
    struct Got {
        int32_t reason = -9;
        int32_t index = -9;
        int64_t extra = -9;
    } got;
    auto cb = [](void* ud, covrexCBDataT* d) {
        auto* g = static_cast<Got*>(ud);
        g->reason = d->reason;
        g->index = d->coverindex;
        g->extra = reinterpret_cast<covrexCBDataExT*>(d)->extra;
        return -7;
    };
    int64_t counter = 5;
    EXPECT_EQ(covrexi_fire_callback(db, 4, top, 3, cb, &got, &counter, 1, 0x123456789ll), -7);
    EXPECT_EQ(counter, 6);
    EXPECT_EQ(got.reason, 4);
    EXPECT_EQ(got.index, 3);
    EXPECT_EQ(got.extra, 0x123456789ll);
    EXPECT_EQ(covrexi_fire_callback(db, 5, top, -1, cb, &got, nullptr, 0, 77), -7);
    EXPECT_EQ(got.extra, 0);
}

}  // namespace
}  // namespace covtest
