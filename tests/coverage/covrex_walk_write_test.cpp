// The write walk on real files (what a streaming read of the saved file hands out), and
// the closing of scopes in the two write-stream modes.
#include "covrex_attr_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "coverage/covrex_mem.h"
#include "coverage/covrex_ops.h"
#include "coverage/covrex_stats.h"
#include "coverage/covrex_summary.h"
#include "coverage/covrex_stream_write.h"
#include "coverage/covrex_walk_write.h"

namespace covtest {
namespace {

using Seen = std::vector<std::string>;

/// What a streaming read of a file hands out: "S name" for a scope or design unit,
/// "I name:index" for a cover item of the scope open last, "E name" for an end; the
/// records of the design units apart from those of the tree.
struct ReadBack {
    Seen tree;
    Seen units;
    std::vector<std::string> open;
    int unitDepth = 0;
};

int readBack(void* ud, covrexCBDataT* d)
{
    auto* r = static_cast<ReadBack*>(ud);
    const bool unit = d->reason == COVREX_REASON_DU || r->unitDepth > 0;
    Seen& out = unit ? r->units : r->tree;
    switch (d->reason) {
    case COVREX_REASON_DU:
    case COVREX_REASON_SCOPE: {
        auto* s = static_cast<covrexScope*>(d->obj);
        r->open.push_back(s && s->name ? s->name : "?");
        out.push_back("S " + r->open.back());
        if (unit)
            ++r->unitDepth;
        break;
    }
    case COVREX_REASON_CVBIN:
        out.push_back("I " + (r->open.empty() ? std::string("?") : r->open.back()) + ":" +
                      std::to_string(d->coverindex));
        break;
    case COVREX_REASON_ENDSCOPE:
        out.push_back("E " + (r->open.empty() ? std::string("?") : r->open.back()));
        if (!r->open.empty())
            r->open.pop_back();
        if (unit)
            --r->unitDepth;
        break;
    default: break;
    }
    return COVREX_SCAN_CONTINUE;
}

/// The read-back records of the file at path.
ReadBack readFileBack(const std::string& path)
{
    ReadBack r;
    EXPECT_EQ(covrex_OpenReadStream(path.c_str(), readBack, &r), 0) << path;
    return r;
}

class CovrexWalkWrite : public CovrexParts {
protected:
    Seen units;  ///< the design units' records of the last walk

    void SetUp() override
    {
        CovrexParts::SetUp();
        // A save needs test data.
        ASSERT_NE(ucis_CreateHistoryNode(db, nullptr, "t", "t", UCIS_HISTORYNODE_TEST), nullptr);
    }

    static std::string lastText() { return reports().empty() ? "" : reports().back().text; }

    void stmt(covrexScope* s, int line, uint64_t count)
    {
        covrexItemTemplate t{};
        t.data.type = COVREX_STMTBIN;
        t.data.flags = COVREX_FLAG_IS_64BIT;
        t.data.data.int64 = count;
        t.src = covrexSourceInfoT{{-1, 1}, line, 1};
        t.stmtNumber = 1;
        covrexScope* saved = db->currentScope;
        db->currentScope = s;
        covrexi_build_cover_item(db, &t);
        db->currentScope = saved;
    }

    /// top: two statements, a branch with one bin, a covergroup cg/cp (two bins), a
    /// child instance sub, a block b, a kind-5 toggle t5 (six bins).
    void buildDesign()
    {
        stmt(top, 10, 1);
        stmt(top, 11, 0);
        covrexScope* br = scopeAt(top, "br", COVREX_BRANCH, 12);
        ASSERT_NE(br, nullptr) << lastText();
        bin(br, "true", COVREX_BRANCHBIN, 1);
        covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
        ASSERT_NE(cg, nullptr) << lastText();
        covrexScope* cp = scope(cg, "cp", COVREX_COVERPOINT);
        ASSERT_NE(cp, nullptr) << lastText();
        bin(cp, "b0", COVREX_CVGBIN, 1);
        bin(cp, "b1", COVREX_CVGBIN, 0);
        ASSERT_NE(covrex_CreateInstance(db, top, "sub", nullptr, 1, 0, COVREX_INSTANCE, du, 0), nullptr);
        ASSERT_NE(scope(top, "b", COVREX_BLOCK), nullptr);
        covrexScope* t5 = covrex_CreateToggle(db, top, "t5", nullptr, 0, 5, 0);
        ASSERT_NE(t5, nullptr) << lastText();
        for (const char* n :
             {"toggle_low", "toggle_high", "toggle_l_z", "toggle_h_z", "toggle_z_l", "toggle_z_h"})
            ASSERT_GE(bin(t5, n, COVREX_TOGGLEBIN, 1), 0) << n << " " << lastText();
    }

    /// Saves the subtree of s (recurse, selection) and reads the file back.
    Seen walk(covrexScope* s, int recurse, int64_t selection)
    {
        const std::string out = path("walk.cdb");
        EXPECT_EQ(ucis_Write(db, out.c_str(), s, recurse, selection), 0) << lastText();
        ReadBack r = readFileBack(out);
        units = r.units;
        return r.tree;
    }
};

TEST_F(CovrexWalkWrite, SelectionBitsChooseWhatIsWritten)
{
    buildDesign();
    struct Case {
        int64_t selection;
        Seen expected;
    };
    std::vector<Case> cases{
        {0x1,
         {"S top", "S cg", "S cp", "I cp:0", "I cp:1", "E cp", "E cg", "S sub", "E sub", "S b", "E b",
          "E top"}},
        {0x20, {"S top", "I top:0", "I top:1", "S sub", "E sub", "S b", "E b", "E top"}},
        {0x40, {"S top", "S br", "I br:0", "E br", "S sub", "E sub", "S b", "E b", "E top"}},
        // a six-bin toggle: its bins, and one end record (the binary form's record carries
        // the bins and the end; the text form writes them apart)
        {0x200,
         {"S top", "S t5", "I t5:0", "I t5:1", "I t5:2", "I t5:3", "I t5:4", "I t5:5", "E t5", "S sub",
          "E sub", "S b", "E b", "E top"}},
    };
    for (int textForm : {0, 1}) {
        db->textForm = textForm;
        for (const Case& c : cases)
            EXPECT_EQ(walk(top, 1, c.selection), c.expected) << std::hex << c.selection << " " << textForm;
    }
    db->textForm = 0;
}

TEST_F(CovrexWalkWrite, RecursionOffKeepsOtherChildren)
{
    buildDesign();
    EXPECT_EQ(walk(top, 0, 0x1),
              (Seen{"S top", "S cg", "S cp", "I cp:0", "I cp:1", "E cp", "E cg", "S b", "E b", "E top"}));
}

TEST_F(CovrexWalkWrite, CoverScopesNeedTheirCountItem)
{
    covrexScope* without = scope(top, "c0", COVREX_COVER);
    covrexScope* with = scope(top, "c1", COVREX_COVER);
    ASSERT_NE(without, nullptr);
    ASSERT_NE(with, nullptr);
    ASSERT_EQ(bin(with, "count", COVREX_COVERBIN, 4), 0) << lastText();
    EXPECT_EQ(walk(top, 1, 0x2), (Seen{"S top", "S c1", "I c1:0", "E c1", "E top"}));
    EXPECT_EQ(walk(top, 1, 0x1), (Seen{"S top", "E top"}));
}

TEST_F(CovrexWalkWrite, GenericItemsByTheirOwnType)
{
    covrexScope* g = scope(top, "g", COVREX_GENERIC);
    ASSERT_NE(g, nullptr);
    bin(g, "u", COVREX_USERBIN, 1);
    bin(g, "z", COVREX_ZINBIN, 1);
    EXPECT_EQ(walk(top, 1, static_cast<int64_t>(COVREX_USERBIN)),
              (Seen{"S top", "S g", "I g:0", "E g", "E top"}));
    // -1 as a 32-bit word selects every item type.
    EXPECT_EQ(walk(top, 1, 0xffffffff), (Seen{"S top", "S g", "I g:0", "I g:1", "E g", "E top"}));
}

TEST_F(CovrexWalkWrite, DesignUnitsWrittenFirstWithTheirData)
{
    covrexScope* blk = build(db, du, COVREX_BLOCK, "blk");
    ASSERT_NE(blk, nullptr);
    db->currentScope = nullptr;
    EXPECT_EQ(walk(top, 1, -1), (Seen{"S top", "E top"}));
    EXPECT_EQ(units, (Seen{"S work.top", "S blk", "E blk", "E work.top"}));
}

TEST_F(CovrexWalkWrite, TheWalkAccumulatesTheSummary)
{
    buildDesign();
    covrexStatsCtx* ctx = covrexi_db_stats(db);
    covrexi_stats_init(ctx, 1, nullptr, db, COVREX_STATS_CLEAR, nullptr, nullptr);
    walk(top, 1, -1);
    EXPECT_EQ(ctx->bottom[5].totalCount, 2u);
    EXPECT_EQ(ctx->bottom[5].coveredCount, 1u);
    EXPECT_EQ(ctx->bottom[7].totalCount, 1u);
    EXPECT_EQ(ctx->bottom[0].totalCount, 2u);
    EXPECT_DOUBLE_EQ(ctx->bottom[0].coveredWeight / ctx->bottom[0].totalWeight, 0.5);
    EXPECT_EQ(ctx->bottom[13].totalCount, 6u);  // six bins, every one hit: six points
    EXPECT_EQ(ctx->bottom[13].coveredCount, 6u);
    EXPECT_EQ(ctx->instances, 2);
}

// --- closing scopes of a write stream ---

class CovrexWriteStreamScope : public CovrexWalkWrite {
protected:
    std::vector<std::string> callbacks;

    /// A fixed toggle under a top instance, with bins, then closed.
    void toggleWithBins(covrexT s, int kind, int bins)
    {
        covrexScope* t = covrex_CreateScope(s, nullptr, "top", nullptr, 1, 0, COVREX_BLOCK, 0);
        ASSERT_NE(t, nullptr) << lastText();
        covrexi_stream_flush_scope(s);
        covrexScope* tg = covrex_CreateToggle(s, t, "t", nullptr, 0, kind, 0);
        ASSERT_NE(tg, nullptr) << lastText();
        covrexi_stream_flush_scope(s);
        static const char* const names[] = {"toggle_low", "toggle_high", "toggle_l_z",
                                            "toggle_h_z", "toggle_z_l",  "toggle_z_h"};
        for (int i = 0; i < bins; ++i) {
            covrexCoverDataT d{};
            d.type = COVREX_TOGGLEBIN;
            d.data.int64 = 1;
            covrex_CreateNextCover(s, tg, names[i], &d, nullptr);
        }
        // A bin beyond the kind's number, as a faulty client would stream it.
        if (bins > covrexi_toggle_fixed_bins(static_cast<uint8_t>(kind)))
            s->currentItem->coverindex = bins - 1;
    }
};

int streamCallback(void* ud, covrexCBDataT* d)
{
    auto* v = static_cast<std::vector<std::string>*>(ud);
    auto* s = static_cast<covrexScope*>(d->obj);
    v->push_back(std::to_string(d->reason) + ":" + (s && s->name ? s->name : "-"));
    return -1;
}

TEST_F(CovrexWriteStreamScope, ToggleBinCountsAndEndRecords)
{
    struct Case {
        int kind, bins;
        const char* message;  // "" none
        bool textForm;
        Seen tree;  // what the closed file reads back as
    };
    const Seen two{"S top", "S t", "I t:0", "I t:1", "E t", "E top"};
    const Seen six{"S top", "S t", "I t:0", "I t:1", "I t:2", "I t:3", "I t:4", "I t:5", "E t", "E top"};
    // A toggle keeps the number of bins of its kind whatever number was streamed.
    std::vector<Case> cases{
        {6, 2, "", false, two},
        {6, 3, "Incorrect number of bins in toggle node 't' of kind COVREX_TOGGLE_SCALAR, it must be 2",
         false, two},
        {7, 6, "", false, six},
        {7, 6, "", true, six},
        {5, 2,
         "Incorrect number of bins in toggle node 't' of kind COVREX_TOGGLE_REG_SCALAR_EXT, it must be 6",
         false, six},
    };
    int n = 0;
    for (const Case& c : cases) {
        reports().clear();
        const std::string out = path(("s" + std::to_string(n++) + ".cov").c_str());
        covrexT s = covrex_OpenWriteStream(out.c_str());
        ASSERT_NE(s, nullptr);
        s->textForm = c.textForm ? 1 : 0;
        toggleWithBins(s, c.kind, c.bins);
        EXPECT_EQ(covrex_WriteStreamScope(s), 0) << c.kind << "/" << c.bins;
        if (*c.message) {
            ASSERT_FALSE(reports().empty());
            EXPECT_EQ(reports().front().text, c.message);
            EXPECT_EQ(reports().front().msgno, 6852);
        } else {
            EXPECT_TRUE(reports().empty()) << lastText();
        }
        // The toggle is closed: the instance is the open object again, and marked.
        ASSERT_NE(s->writerObject, nullptr);
        EXPECT_STREQ(s->writerObject->name, "top");
        EXPECT_NE(s->writerObject->flags & 0x40000000u, 0u);
        EXPECT_EQ(covrex_WriteStreamScope(s), 0);
        EXPECT_EQ(s->writerObject, nullptr);
        EXPECT_EQ(covrex_Close(s), 0);
        // One end record each for the toggle and the instance: the file reads back whole.
        EXPECT_EQ(readFileBack(out).tree, c.tree) << c.kind << "/" << c.bins;
    }
}

TEST_F(CovrexWriteStreamScope, CallbackModeReportsEveryClose)
{
    covrexT s = covrexi_open_write_stream_cb(streamCallback, &callbacks, COVREX_API_VERSION);
    ASSERT_NE(s, nullptr);
    covrexScope* t = covrex_CreateScope(s, nullptr, "top", nullptr, 1, 0, COVREX_BLOCK, 0);
    ASSERT_NE(t, nullptr) << lastText();
    covrexi_stream_flush_scope(s);
    ASSERT_NE(covrex_CreateScope(s, t, "blk", nullptr, 1, 0, COVREX_BLOCK, 0), nullptr);
    EXPECT_EQ(covrex_WriteStreamScope(s), 0);
    EXPECT_EQ(covrex_WriteStreamScope(s), 0);
    // The database record, each scope as it is announced, then each close.
    EXPECT_EQ(callbacks, (std::vector<std::string>{"0:-", "3:top", "3:blk", "5:blk", "5:top"}));
    // A close without an open scope.
    EXPECT_EQ(covrex_WriteStreamScope(s), -1);
    EXPECT_EQ(lastText(),
              "Mismatch in 'ucis_WriteStreamScope' function call in write streaming "
              "mode, the generated COVREX file could be unreadable");
    covrex_Close(s);
}

TEST_F(CovrexWriteStreamScope, RefusedOutsideWriteStreams)
{
    EXPECT_EQ(covrex_WriteStream(db), -1);
    EXPECT_EQ(lastText(), "API is valid for only COVREX_WRITESTREAMING mode.");
    EXPECT_EQ(ucis_WriteStreamScope(db), -1);
    EXPECT_EQ(reports().back().msgno, 6811);
    EXPECT_EQ(covrex_WriteStream(nullptr), -1);
    EXPECT_EQ(reports().back().msgno, 6804);
}

}  // namespace
}  // namespace covtest
