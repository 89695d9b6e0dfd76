// The statistics engine, the summary record, goals and weights, and total coverage.
#include "covrex_attr_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "coverage/covrex_changes.h"
#include "coverage/covrex_stats.h"
#include "coverage/covrex_summary.h"

namespace covtest {
namespace {

// Builds small coverage trees with known counts and compares the computed percentages, item counts
// and totals with figures worked out by hand. Helpers create weighted scopes, coverpoint bins and
// statements, then ask for a summary record whose categories are read by number. Total coverage is
// checked both from hand-filled records and from real scopes, including the figure cached in a
// scope. Refused calls are checked through their return value and through the last report, which
// has to be read before another call adds one.
class CovrexStats : public CovrexParts {
protected:
    void SetUp() override { CovrexParts::SetUp(); }

    // Serves two purposes: the expected text of a refusal, and the explanation printed when a
    // setup step fails. With no report it gives an empty string.
    static std::string lastText() { return reports().empty() ? "" : reports().back().text; }

    // Without d the scope is created in the fixture's own database. The weight sets how much the
    // scope counts in its parent's average.
    covrexScope* weighted(covrexScope* parent, const char* name, uint64_t type, int weight,
                          covrexT d = nullptr)
    {
        return covrex_CreateScope(d ? d : db, parent, name, nullptr, weight, 1, type, 0);
    }

    /// count bins of a coverpoint, the first `hit` of them with count 1.
    void bins(covrexScope* cp, int count, int hit, covrexT d = nullptr)
    {
        // The names b0, b1 and so on are unique within a coverpoint. A failed ASSERT leaves only
        // this helper, so the calling test goes on.
        for (int i = 0; i < count; ++i) {
            std::string n = "b" + std::to_string(i);
            ASSERT_GE(bin(cp, n.c_str(), COVREX_CVGBIN, i < hit ? 1 : 0, 0, d), 0) << lastText();
        }
    }

    // A null scope asks for the whole database. A failed call is recorded but doesn't stop the
    // test.
    covrexSummaryT summary(covrexScope* s = nullptr, int allInstances = 1)
    {
        covrexSummaryT rec{};
        EXPECT_EQ(covrex_CalcCoverageSummary(db, s, allInstances, &rec, nullptr), 0) << lastText();
        return rec;
    }

    // covrexi_build_cover_item takes no scope argument, so the target is set as the database's
    // current scope for the call and the old one is put back afterwards. Without that, later calls
    // would find a changed current scope.
    void stmt(covrexScope* s, int line, uint64_t count, uint32_t flags = 0)
    {
        covrexItemTemplate t{};
        t.data.type = COVREX_STMTBIN;
        // The count is stored through the int64 member, so the 64-bit flag goes with it. The
        // caller's flags are added, such as 0x20 for an excluded statement.
        t.data.flags = COVREX_FLAG_IS_64BIT | flags;
        t.data.data.int64 = count;
        t.src = covrexSourceInfoT{{-1, 1}, line, 1};
        t.stmtNumber = 1;
        covrexScope* saved = db->currentScope;
        db->currentScope = s;
        covrexi_build_cover_item(db, &t);
        db->currentScope = saved;
    }
};

TEST_F(CovrexStats, CovergroupGradingByWeights)
{
    covrexScope* cg = weighted(top, "cg", COVREX_COVERGROUP, 1);
    ASSERT_NE(cg, nullptr) << lastText();
    covrexScope* cp1 = weighted(cg, "cp1", COVREX_COVERPOINT, 1);
    covrexScope* cp3 = weighted(cg, "cp3", COVREX_COVERPOINT, 3);
    ASSERT_NE(cp1, nullptr);
    ASSERT_NE(cp3, nullptr);
    bins(cp1, 2, 2);
    bins(cp3, 4, 2);
    covrexSummaryT rec = summary();
    // cp1 has 2 of 2 bins hit and weight 1, cp3 has 2 of 4 and weight 3: (1 * 100 + 3 * 50) / 4 =
    // 62.5.
    EXPECT_DOUBLE_EQ(rec.cat[0].coverage, 62.5);
    // Item counts are plain sums, 2 + 4 bins and 2 + 2 hit. The weights act on the percentage
    // only, so it isn't 4 / 6.
    EXPECT_EQ(rec.cat[0].numItems, 6);
    EXPECT_EQ(rec.cat[0].numCovered, 4);
    EXPECT_EQ(rec.covergroups, 1);
    EXPECT_EQ(rec.coverpoints, 2);
    // The covergroup's own summary and total.
    covrexSummaryT own = summary(cg);
    EXPECT_DOUBLE_EQ(own.cat[0].coverage, 62.5);
    EXPECT_DOUBLE_EQ(own.cat[5].coverage, 0.0);  // empty category of a weighted covergroup
    double total = 0.0;
    // The return value 1 means that a figure was found. It is 0 when nothing counts and -1 when
    // the call is refused.
    EXPECT_EQ(covrex_GetTotalCoverage(db, cg, &total, nullptr), 1);
    EXPECT_DOUBLE_EQ(total, 62.5);

    // "CVGUNGRADABLE" 1 drops the coverpoint; 0 keeps it.
    covrexi_attr_store_int(db, cp3, -1, "CVGUNGRADABLE", 1);
    EXPECT_DOUBLE_EQ(summary().cat[0].coverage, 100.0);
    covrexi_attr_store_int(db, cp3, -1, "CVGUNGRADABLE", 0);
    EXPECT_DOUBLE_EQ(summary().cat[0].coverage, 62.5);
}

TEST_F(CovrexStats, MergeInstancesOffGradesInstancesNotTypeCoverpoints)
{
    covrexScope* cg = weighted(top, "cg", COVREX_COVERGROUP, 1);
    ASSERT_NE(cg, nullptr);
    covrexScope* cp = weighted(cg, "cp", COVREX_COVERPOINT, 1);
    bins(cp, 2, 2);  // type level: 100 %
    covrexScope* ci = weighted(cg, "ci", COVREX_COVERINSTANCE, 1);
    ASSERT_NE(ci, nullptr) << lastText();
    covrexScope* icp = weighted(ci, "cp", COVREX_COVERPOINT, 1);
    ASSERT_NE(icp, nullptr) << lastText();
    bins(icp, 4, 1);  // instance: 25 %
    // Category 0 is graded from the type-level coverpoint and category 1 from the one in the
    // instance, so the two differ while instances are merged.
    EXPECT_DOUBLE_EQ(summary().cat[0].coverage, 100.0);
    EXPECT_DOUBLE_EQ(summary().cat[1].coverage, 25.0);
    // With this attribute at 0, category 0 is graded from the instances: 1 of 4 bins hit gives 25.
    covrexi_attr_store_int(db, cg, -1, "MERGEINSTANCES", 0);
    covrexSummaryT rec = summary();
    EXPECT_DOUBLE_EQ(rec.cat[0].coverage, 25.0);
    // Four items are the instance's bins alone. The two type-level bins are left out, not added.
    EXPECT_EQ(rec.cat[0].numItems, 4);
}

TEST_F(CovrexStats, ExclusionsPairsAndToggles)
{
    // statements: one excluded bin is not counted
    stmt(top, 1, 1);
    // Flag 0x20 excludes the bin. If it counted, category 5 would have two items and read 50 %.
    stmt(top, 2, 0, 0x20);
    // a kind-4 toggle with its low bin excluded: 2 points become 1
    covrexScope* t4 = covrex_CreateToggle(db, top, "t4", nullptr, 0, 4, 0);
    ASSERT_NE(t4, nullptr) << lastText();
    covrexCoverDataT d{};
    d.type = COVREX_TOGGLEBIN;
    d.flags = 0x20;
    d.data.int64 = 0;
    // The call returns the index of the new bin, 0 for the low bin and 1 for the high bin, so
    // these checks also fix their order.
    ASSERT_EQ(covrex_CreateNextCover(db, t4, "toggle_low", &d, nullptr), 0) << lastText();
    d.flags = 0;
    d.data.int64 = 3;
    ASSERT_EQ(covrex_CreateNextCover(db, t4, "toggle_high", &d, nullptr), 1) << lastText();
    covrexSummaryT rec = summary();
    EXPECT_EQ(rec.cat[5].numItems, 1);
    EXPECT_EQ(rec.cat[5].numCovered, 1);
    EXPECT_EQ(rec.cat[13].numItems, 1);
    EXPECT_EQ(rec.cat[13].numCovered, 1);
    // A database without FSMs reads 100.0 in the record, -1.0 through GetCoverage.
    EXPECT_DOUBLE_EQ(rec.cat[15].coverage, 100.0);
    EXPECT_FLOAT_EQ(covrex_GetCoverage(db, 15, nullptr, nullptr), -1.0f);
    // Both start at -1, a value no count can have, so the checks below show that they were
    // written.
    int covered = -1, items = -1;
    EXPECT_FLOAT_EQ(covrex_GetCoverage(db, 5, &covered, &items), 100.0f);
    EXPECT_EQ(covered, 1);
    EXPECT_EQ(items, 1);
}

TEST_F(CovrexStats, FecPairsAndQuads)
{
    covrexScope* e = scopeAt(top, "e", COVREX_EXPR, 5);
    ASSERT_NE(e, nullptr) << lastText();
    covrexScope* fec = scope(e, "FEC", COVREX_EXPR);
    ASSERT_NE(fec, nullptr) << lastText();
    struct Row {
        // One bin of the expression: its flags, with 0x20 for excluded, and its count.
        uint32_t flags;
        uint64_t count;
    };
    // pair 1: one excluded, the other covered -> covered; pair 2: both excluded -> nothing;
    // pair 3: one covered, one not -> not covered.
    std::vector<Row> rows{{0x20, 0}, {0, 2}, {0x20, 0}, {0x20, 0}, {0, 1}, {0, 0}};
    int n = 0;
    // The rows are added in order, and each two neighbours form a pair: r0 with r1, r2 with r3, r4
    // with r5.
    for (const Row& r : rows) {
        covrexCoverDataT d{};
        d.type = COVREX_EXPRBIN;
        d.flags = r.flags;
        d.data.int64 = r.count;
        std::string name = "r" + std::to_string(n++);
        ASSERT_GE(covrex_CreateNextCover(db, fec, name.c_str(), &d, nullptr), 0) << lastText();
    }
    covrexSummaryT rec = summary();
    // Items are pairs here, not bins: six bins make three pairs, and the fully excluded one drops
    // out. Of the two left, only the first is covered.
    EXPECT_EQ(rec.cat[28].numItems, 2);
    EXPECT_EQ(rec.cat[28].numCovered, 1);
}

TEST_F(CovrexStats, AssertionPoints)
{
    struct Case {
        const char* name;
        int fail, pass;  // -1: no such bin
        int items, covered;
    };
    // A failure outweighs passes, so "failed" isn't covered despite 5 passes. "quiet" has both
    // bins at 0 and counts as not covered. Without a fail bin there is no item at all, and with a
    // fail bin at 0 but no pass bin the assertion is covered.
    std::vector<Case> cases{
        {"failed", 2, 5, 1, 0},  {"passed", 0, 3, 1, 1},    {"quiet", 0, 0, 1, 0},
        {"nofail", -1, 0, 0, 0}, {"onlyfail", 0, -1, 1, 1},
    };
    for (const Case& c : cases) {
        // A new database for each case keeps the assertions of earlier cases out of the counts.
        covrexT d = open(COVREX_API_VERSION);
        covrexScope* a = covrex_CreateScope(d, top, c.name, nullptr, 1, 1, COVREX_ASSERT, 0);
        ASSERT_NE(a, nullptr) << lastText();
        if (c.fail >= 0) {
            ASSERT_GE(bin(a, "fail", COVREX_ASSERTBIN, c.fail, 0, d), 0) << lastText();
        }
        if (c.pass >= 0) {
            ASSERT_GE(bin(a, "pass", COVREX_PASSBIN, c.pass, 0, d), 0) << lastText();
        }
        covrexSummaryT rec{};
        ASSERT_EQ(covrex_CalcCoverageSummary(d, nullptr, 1, &rec, nullptr), 0);
        EXPECT_EQ(rec.cat[32].numItems, c.items) << c.name;
        EXPECT_EQ(rec.cat[32].numCovered, c.covered) << c.name;
    }
}

TEST_F(CovrexStats, SummaryRecordBytesByClientVersion)
{
    stmt(top, 1, 1);
    stmt(top, 2, 0);
    covrexScope* br = scopeAt(top, "br", COVREX_BRANCH, 3);
    ASSERT_NE(br, nullptr);
    bin(br, "true", COVREX_BRANCHBIN, 4);
    ASSERT_EQ(covrex_SetGoal(db, 5, 90.0f), 0);
    // A client version and the last category the call writes for it. Older clients get a shorter
    // record, so the bytes behind it must stay untouched.
    struct Case {
        int32_t version;
        int last;
    };
    for (const Case& c : {Case{20200052, 43}, Case{10020046, 39}, Case{10000005, 21}}) {
        db->clientApiVersion = c.version;
        // The full record is a 24-byte head plus 44 categories of 24 bytes: 24 + 44 * 24 = 1080.
        // With 21 as the last category only 24 + 22 * 24 = 552 bytes belong to the record.
        uint8_t got[1080];
        // Both buffers start with the same filler, so a byte the call doesn't write has to match
        // as filler, and a write past the client's record shows up as a difference.
        std::memset(got, 0xab, sizeof got);
        ASSERT_EQ(covrex_CalcCoverageSummary(db, nullptr, 1, reinterpret_cast<covrexSummaryT*>(got), nullptr),
                  0);
        uint8_t want[1080];
        std::memset(want, 0xab, sizeof want);
        // Writes the value low byte first at a fixed offset, so the expected layout doesn't depend
        // on the struct declaration.
        auto put32 = [&](size_t at, int32_t v) {
            for (int i = 0; i < 4; ++i)
                want[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        };
        // The double is copied into an integer to get at its bits, which are then written low byte
        // first as well.
        auto putDouble = [&](size_t at, double v) {
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            for (int i = 0; i < 8; ++i)
                want[at + i] = static_cast<uint8_t>(bits >> (8 * i));
        };
        // Five 32-bit counters fill bytes 0 to 19. Bytes 20 to 23 before the first category are
        // never set here, so the call must leave them alone too.
        put32(0, 1);  // instances
        put32(4, 0);
        put32(8, 0);
        put32(12, 0);  // design units: none walked by reason 1 in this tree? see below
        put32(16, 0);
        for (int cat = 0; cat <= c.last; ++cat) {
            // Category 5, for example, starts at 24 + 24 * 5 = 144, with coverage at 144, goal at
            // 152, items at 160 and covered at 164.
            size_t at = 24 + 24 * static_cast<size_t>(cat);
            // An empty category reads 100.0 with no items. The branches below replace this for the
            // categories that differ.
            double coverage = 100.0;
            int items = 0, covered = 0;
            if (cat == 5) {
                // One of the two statements was hit, so 1 / 2 gives 50.0.
                coverage = 50.0;
                items = 2;
                covered = 1;
            } else if (cat == 7) {
                items = covered = 1;
            } else if (cat == 39) {
                // No testplan figure was set, and this category then reads -1.0 instead of 100.0.
                coverage = -1.0;
            }
            putDouble(at, coverage);
            // Only category 5 was given a goal above. The others read 100.0.
            putDouble(at + 8, cat == 5 ? 90.0 : 100.0);
            put32(at + 16, items);
            put32(at + 20, covered);
        }
        // The design-unit counter: work.top is walked as a design unit.
        put32(12, reinterpret_cast<covrexSummaryT*>(got)->designUnits);
        EXPECT_EQ(reinterpret_cast<covrexSummaryT*>(got)->designUnits, 1);
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << c.version;
        // Finds where the buffers first part. The offset leads back to the counter or category
        // through the layout above.
        for (size_t i = 0; i < sizeof got; ++i)
            if (got[i] != want[i]) {
                ADD_FAILURE() << c.version << ": first difference at byte " << i;
                break;
            }
    }
}

TEST_F(CovrexStats, GoalsAndWeightsRefusals)
{
    // Categories run from 0 to 43, so 44 is the first one refused.
    EXPECT_EQ(covrex_SetGoal(db, 44, 50.0f), -1);
    EXPECT_EQ(lastText(), "Bad argument number 2 to COVREX API function covrex_SetGoal.");
    // Goals of 0 and 100 are both accepted, as the next calls show, and 100.5 is just beyond the
    // range.
    EXPECT_EQ(covrex_SetGoal(db, 3, 100.5f), -1);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_SetGoal.");
    EXPECT_EQ(covrex_SetGoal(db, 3, 100.0f), 0);
    EXPECT_FLOAT_EQ(covrex_GetGoal(db, 3), 100.0f);
    EXPECT_EQ(covrex_SetGoal(db, 3, 0.0f), 0);
    EXPECT_FLOAT_EQ(covrex_GetGoal(db, 3), 0.0f);
    EXPECT_FLOAT_EQ(covrex_GetGoal(db, 44), -1.0f);
    // A negative weight is refused, but 0 is valid and is stored as it is.
    EXPECT_EQ(covrex_SetWeightPerType(db, 9, -1), -1);
    EXPECT_EQ(lastText(), "Bad argument number 3 to COVREX API function covrex_SetWeightPerType.");
    EXPECT_EQ(covrex_SetWeightPerType(db, 9, 0), 0);
    EXPECT_EQ(covrex_GetWeightPerType(db, 9), 0);
    // Setting one category leaves the others alone: this one still has weight 1.
    EXPECT_EQ(covrex_GetWeightPerType(db, 10), 1);
    EXPECT_EQ(covrex_GetWeightPerType(db, 100), -1);
    // An unknown category gives -2.0, so it can be told from -1.0, which means a known category
    // without items.
    EXPECT_FLOAT_EQ(covrex_GetCoverage(db, 44, nullptr, nullptr), -2.0f);
    // refusals of the summary call
    covrexSummaryT rec{};
    // The mask has a null pointer together with positive numbers, and it is refused as argument 5
    // before any summary is made.
    covrexTestMaskT bad{nullptr, 3, 1};
    EXPECT_EQ(covrex_CalcCoverageSummary(db, nullptr, 1, &rec, &bad), -1);
    EXPECT_EQ(lastText(), "Bad argument number 5 to COVREX API function covrex_CalcCoverageSummary.");
    // A write stream keeps no tree to compute from, so both the summary and the total are refused.
    // The handle is opened here and has to be closed here.
    covrexT stream = covrex_OpenWriteStream(path("w.cov").c_str());
    EXPECT_EQ(covrex_CalcCoverageSummary(stream, nullptr, 1, &rec, nullptr), -1);
    EXPECT_EQ(lastText(), "API covrex_CalcCoverageSummary is not supported for STREAMING mode.");
    double v = 0.0;
    EXPECT_EQ(covrex_GetTotalCoverage(stream, nullptr, &v, nullptr), -1);
    EXPECT_EQ(reports().back().msgno, 6810);
    covrex_Close(stream);
}

TEST_F(CovrexStats, TotalCoverageTerms)
{
    // Expressions: 80 % in category 9, 40 % in category 28, W(9)=1, W(28)=3, W(33)=1:
    // one term of 50 %.
    covrexSummaryT rec{};
    // The records are filled by hand, so this part tests the combining step alone. 4 of 5 is 80 %
    // and 2 of 5 is 40 %, which gives (1 * 80 + 3 * 40) / 4 = 50.
    rec.cat[9] = covrexSummaryCatT{80.0, 100.0, 5, 4};
    rec.cat[28] = covrexSummaryCatT{40.0, 100.0, 5, 2};
    ASSERT_EQ(covrex_SetWeightPerType(db, 28, 3), 0);
    double v = 0.0;
    EXPECT_EQ(covrexi_summary_total(db, nullptr, &rec, &v), 1);
    EXPECT_DOUBLE_EQ(v, 50.0);
    // Plus statements at 100 % with W(5) = 2: (1*50 + 2*100) / 3.
    rec.cat[5] = covrexSummaryCatT{100.0, 100.0, 3, 3};
    ASSERT_EQ(covrex_SetWeightPerType(db, 5, 2), 0);
    EXPECT_EQ(covrexi_summary_total(db, nullptr, &rec, &v), 1);
    EXPECT_NEAR(v, 250.0 / 3.0, 1e-9);
    // Categories never used, and nothing counted at all.
    covrexSummaryT none{};
    // Category 20 has items but takes no part in the total, so the call answers 0 and sets the
    // figure to -1.0.
    none.cat[20] = covrexSummaryCatT{10.0, 100.0, 5, 1};
    EXPECT_EQ(covrexi_summary_total(db, nullptr, &none, &v), 0);
    EXPECT_DOUBLE_EQ(v, -1.0);
    // An empty database.
    covrexT empty = covrex_OpenV(nullptr, COVREX_API_VERSION);
    EXPECT_EQ(covrex_GetTotalCoverage(empty, nullptr, &v, nullptr), 0);
    EXPECT_DOUBLE_EQ(v, -1.0);
    covrex_Close(empty);
}

TEST_F(CovrexStats, TotalCoverageOfScopesAndTheirCache)
{
    // Installed before the scope is built, because a later step relies on a change making the
    // cached figure stale.
    covrexi_change_tracking_install();
    covrexScope* b = scope(top, "b", COVREX_BLOCK);
    ASSERT_NE(b, nullptr);
    stmt(b, 1, 1);
    stmt(b, 2, 0);
    double v = 0.0;
    EXPECT_EQ(covrex_GetTotalCoverage(db, b, &v, nullptr), 1);
    EXPECT_DOUBLE_EQ(v, 50.0);
    // The computed total is also kept in the scope itself, where the next call can find it.
    EXPECT_DOUBLE_EQ(static_cast<covrexFullScope*>(b)->cachedCoverage, 50.0);
    // A cached value is answered as it is.
    static_cast<covrexFullScope*>(b)->cachedCoverage = 42.0;
    EXPECT_EQ(covrex_GetTotalCoverage(db, b, &v, nullptr), 1);
    EXPECT_DOUBLE_EQ(v, 42.0);
    // A change marks it stale.
    ASSERT_EQ(covrex_IncrementCover(db, b, 1, 1), 0) << lastText();
    EXPECT_EQ(covrex_GetTotalCoverage(db, b, &v, nullptr), 1);
    EXPECT_DOUBLE_EQ(v, 100.0);
    // A filter always recomputes and caches nothing.
    uint8_t bits = 1;
    covrexTestMaskT filter{&bits, 1, 1};
    // 42.0 is planted again, so both reading the cache and writing to it would show under the
    // filter.
    static_cast<covrexFullScope*>(b)->cachedCoverage = 42.0;
    EXPECT_EQ(covrex_GetTotalCoverage(db, b, &v, &filter), 1);
    EXPECT_DOUBLE_EQ(v, 0.0);  // no item carries a test vector
    EXPECT_DOUBLE_EQ(static_cast<covrexFullScope*>(b)->cachedCoverage, 42.0);
    // Weight 0: 100.0.
    ASSERT_EQ(covrex_SetScopeWeight(db, b, 0), 0);
    EXPECT_EQ(covrex_GetTotalCoverage(db, b, &v, nullptr), 1);
    EXPECT_DOUBLE_EQ(v, 100.0);
    // Refusals.
    covrexTestMaskT bad{nullptr, -1, -1};
    EXPECT_EQ(covrex_GetTotalCoverage(db, b, &v, &bad), -1);
    EXPECT_EQ(lastText(), "Bad argument number 4 to COVREX API function corvex_GetTotalCoverage.");
}

TEST_F(CovrexStats, TestplanAveragesLinkedTests)
{
    // The two tests differ only in name and in the status argument: 0 counts as 100 % and 2 as 0
    // %.
    covrexObjT passed = covrex_AddTest(db, "f.cdb", "t1", 0, 1.0, "ns", 1.0, "1", "c", "a", "", 1, "d", "u");
    covrexObjT failed = covrex_AddTest(db, "f.cdb", "t2", 2, 1.0, "ns", 1.0, "1", "c", "a", "", 1, "d", "u");
    ASSERT_NE(passed, nullptr);
    ASSERT_NE(failed, nullptr);
    // The plan has no parent scope. It is linked to the tests only through the tag P1 that all
    // three carry.
    covrexScope* plan = covrex_CreateScope(db, nullptr, "plan", nullptr, 1, 1, COVREX_TESTPLAN, 0);
    ASSERT_NE(plan, nullptr) << lastText();
    ASSERT_EQ(covrex_AddObjTag(db, plan, "P1"), 0) << lastText();
    ASSERT_EQ(covrex_AddObjTag(db, passed, "P1"), 0) << lastText();
    ASSERT_EQ(covrex_AddObjTag(db, failed, "P1"), 0) << lastText();
    double v = 0.0;
    EXPECT_EQ(covrex_GetTotalCoverage(db, plan, &v, nullptr), 1) << lastText();
    // Both links have the same weight, so the result is (100 + 0) / 2.
    EXPECT_DOUBLE_EQ(v, 50.0);
    // A tag weight of 3 on the passed test: (3*100 + 0) / 4.
    ASSERT_EQ(covrex_SetObjTagWeight(db, passed, -1, "P1", 3), 0);
    EXPECT_EQ(covrex_GetTotalCoverage(db, plan, &v, nullptr), 1);
    EXPECT_DOUBLE_EQ(v, 75.0);
}

TEST_F(CovrexStats, TestplanFigureInCategory39)
{
    // The figure is handed in, not computed from bins. Category 39 repeats it as it stands.
    ASSERT_EQ(covrex_SetTestplanCoverage(db, 75.0), 0);
    covrexSummaryT rec = summary();
    EXPECT_DOUBLE_EQ(rec.cat[39].coverage, 75.0);
}

}  // namespace
}  // namespace covtest

namespace covtest {
namespace {

TEST_F(CovrexStats, PerKindFigures)
{
    stmt(top, 1, 1);
    stmt(top, 2, 0);
    covrexScope* br = scopeAt(top, "br", COVREX_BRANCH, 3);
    ASSERT_NE(br, nullptr);
    bin(br, "true", COVREX_BRANCHBIN, 4);
    // Room for three kinds while at most two bits are asked for, so the last entry shows whether
    // the call writes too far.
    covrexKindCoverage entries[3];
    std::memset(entries, 0x5a, sizeof entries);
    covrexKindCoverageList list{3, entries};
    // Statements have 1 of 2 hit and branches 1 of 1. Both kinds weigh the same, so the total is
    // (50 + 100) / 2 = 75. Entries are filled from the lowest mask bit up, with statements first.
    EXPECT_DOUBLE_EQ(covrexi_coverage_by_kind(db, nullptr, 1, 0x10 | 0x40, &list), 75.0);
    EXPECT_EQ(entries[0].numItems, 2);
    EXPECT_EQ(entries[0].numCovered, 1);
    EXPECT_DOUBLE_EQ(entries[0].coverage, 50.0);
    // Each statement counts with weight 1, so the weights equal the item counts here.
    EXPECT_EQ(entries[0].coveredWeight, 1);
    EXPECT_EQ(entries[0].totalWeight, 2);
    EXPECT_EQ(entries[1].numItems, 1);
    EXPECT_DOUBLE_EQ(entries[1].coverage, 100.0);
    EXPECT_EQ(entries[2].numItems, 0x5a5a5a5a);  // nothing written past the set bits
    // Branches left out of the mask drop out of the total.
    EXPECT_DOUBLE_EQ(covrexi_coverage_by_kind(db, nullptr, 1, 0x10, &list), 50.0);
    // A kind without items reads 100.0; bits naming no category still need room.
    EXPECT_DOUBLE_EQ(covrexi_coverage_by_kind(db, nullptr, 1, 0x4000 | 0x4, &list), -1.0);
    EXPECT_DOUBLE_EQ(entries[0].coverage, 100.0);
    std::memset(entries, 0x5a, sizeof entries);
    // Two bits need two entries, but there is room for one. The call then answers 0.0 and fills
    // nothing, not even the first entry.
    covrexKindCoverageList small{1, entries};
    EXPECT_DOUBLE_EQ(covrexi_coverage_by_kind(db, nullptr, 1, 0x10 | 0x40, &small), 0.0);
    EXPECT_EQ(entries[0].numItems, 0x5a5a5a5a);
    EXPECT_DOUBLE_EQ(covrexi_coverage_by_kind(db, nullptr, 1, 0x10, nullptr), 0.0);
}

}  // namespace
}  // namespace covtest

namespace covtest {
namespace {

TEST_F(CovrexStats, ScalarTogglesCountOncePerCanonicalName)
{
    // Two toggles of one net seen from two places: the derived one counts, the alias not.
    covrexScope* own = covrex_CreateToggle(db, top, "n", nullptr, 0, 6, 0);
    ASSERT_NE(own, nullptr) << lastText();
    covrexScope* sub = scope(top, "blk", COVREX_BLOCK);
    ASSERT_NE(sub, nullptr);
    covrexScope* alias = covrex_CreateToggle(db, sub, "n_alias", "top/n", 0, 6, 0);
    ASSERT_NE(alias, nullptr) << lastText();
    // Both toggles get the same bins, low hit and high not. If the alias counted too, the figures
    // would be 4 items and 2 covered.
    for (covrexScope* t : {own, alias}) {
        covrexCoverDataT d{};
        d.type = COVREX_TOGGLEBIN;
        d.data.int64 = 1;
        ASSERT_EQ(covrex_CreateNextCover(db, t, "toggle_low", &d, nullptr), 0) << lastText();
        d.data.int64 = 0;
        ASSERT_EQ(covrex_CreateNextCover(db, t, "toggle_high", &d, nullptr), 1) << lastText();
    }
    covrexSummaryT rec = summary();
    EXPECT_EQ(rec.cat[13].numItems, 2) << "flags " << std::hex << own->flags << " " << alias->flags;
    EXPECT_EQ(rec.cat[13].numCovered, 1);
    // The summary of the instance meets both and counts the net once.
    covrexSummaryT own2 = summary(top);
    EXPECT_EQ(own2.cat[13].numItems, 2);
    EXPECT_EQ(own2.cat[13].numCovered, 1);
}

TEST_F(CovrexStats, ScopeGoals)
{
    covrexScope* b = scope(top, "b", COVREX_BLOCK);
    covrexScope* cg = scope(top, "cg", COVREX_COVERGROUP);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(cg, nullptr);
    // Starts at a value that is no goal, so the 0.0 below must have been written by the call.
    float goal = -1.0f;
    // A scope without a goal answers 0 and sets the figure to 0.0. With a goal it answers 1.
    EXPECT_EQ(covrex_GetScopeGoal(db, b, &goal), 0);
    EXPECT_FLOAT_EQ(goal, 0.0f);
    ASSERT_EQ(covrex_SetScopeGoal(db, b, 87.5f), 0);
    EXPECT_EQ(covrex_GetScopeGoal(db, b, &goal), 1);
    EXPECT_FLOAT_EQ(goal, 87.5f);
    // A covergroup keeps the integer part.
    ASSERT_EQ(covrex_SetScopeGoal(db, cg, 90.7f), 0);
    // The fraction is cut off, not rounded: 90.7 comes back as 90.
    EXPECT_EQ(covrex_GetScopeGoal(db, cg, &goal), 1);
    EXPECT_FLOAT_EQ(goal, 90.0f);
    // A null scope also answers 0, like a scope without a goal, so only the report with number
    // 6800 tells the two apart.
    EXPECT_EQ(covrex_GetScopeGoal(db, nullptr, &goal), 0);
    EXPECT_EQ(reports().back().msgno, 6800);
}

}  // namespace
}  // namespace covtest
