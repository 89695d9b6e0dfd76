// The scoreboard's import of coverage database files: which records count (a plain
// database's first test, a merged database, sweep mode), the columns their attributes
// and summaries give, the two-decimal cut, and a file that cannot be read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_summary.h"
#include "coverage/covrex_token_io.h"
#include "runmgr/tarnel_covrex.h"

namespace {

// Writes small coverage databases to a scratch folder, reads them back through
// tarnel_covrex_read() and compares the rows with expected texts. A test builds its database in
// memory with design(), adds tests and attributes, and hands it to save(), which writes and closes
// it; read() then works from the path alone. Whatever a test wants in the file must therefore be
// set before save(). The number and status texts are checked directly, without a file.
class TarnelCovrex : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        // mkdtemp writes the chosen name into its argument, so the template must be a writable
        // array.
        char tmpl[] = "/tmp/tarnel_covrex_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    /// A database with one instance and two statements (one hit).
    static covrexT design()
    {
        covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        covrexSourceInfoT src{};
        src.filehandle = {-1, 0};
        src.line = 1;
        covrexScopeT du = covrex_CreateScope(db, nullptr, "work.top", &src, 1, 1, COVREX_DU_MODULE, 0);
        covrexScopeT top = covrex_CreateInstance(db, nullptr, "top", &src, 1, 1, COVREX_INSTANCE, du, 0);
        for (int i = 0; i < 2; ++i) {
            covrexCoverDataT d{};
            d.type = COVREX_STMTBIN;
            // The loop index doubles as the hit count: the first statement has 0 hits and the
            // second 1, which makes the design's coverage 50 percent.
            d.data.int64 = i;
            d.goal = 1;
            d.weight = 1;
            src.line = 10 + i;
            covrex_CreateNextCover(db, top, nullptr, &d, &src);
        }
        return db;
    }

    // The cpu time, seed and user are the same for each test and come back as columns; 1.999 is
    // there to show a cut to 1.99 instead of rounding to 2.00.
    static covrexObjT test(covrexT db, const char* name, int status, double simTime)
    {
        return covrex_AddTest(db, (std::string(name) + ".cdb").c_str(), name, status, simTime, "ns", 1.999,
                              "42", "run", "", "", 0, "2026-12-18", "me");
    }

    // A null obj puts the attribute on the database itself. A failed ASSERT leaves just this
    // helper, so the calling test goes on without the attribute.
    static void text(covrexT db, covrexObjT obj, const char* key, const char* value)
    {
        covrexAttrValueT v{};
        v.type = COVREX_ATTR_STRING;
        v.u.svalue = value;
        ASSERT_EQ(covrex_AttrAdd(db, obj, -1, key, &v), 0) << key;
    }

    static void integer(covrexT db, covrexObjT obj, const char* key, int value)
    {
        covrexAttrValueT v{};
        v.type = COVREX_ATTR_INT;
        v.u.ivalue = value;
        ASSERT_EQ(covrex_AttrAdd(db, obj, -1, key, &v), 0) << key;
    }

    std::string save(covrexT db, const char* name)
    {
        std::string path = dir + "/" + name;
        // ASSERT returns without a value, so it does not compile in a function that returns one;
        // EXPECT does.
        EXPECT_EQ(covrexi_token_save(db, path.c_str()), 0);
        // The caller's handle is dead from here on.
        covrex_Close(db);
        return path;
    }

    static std::vector<TarnelCovrexValues> read(const std::string& path, int* rc = nullptr)
    {
        std::vector<TarnelCovrexValues> rows;
        int r = tarnel_covrex_read(path.c_str(), rows);
        if (rc)
            *rc = r;
        return rows;
    }
};

std::string show(const std::optional<std::string>& v) { return v ? *v : "<none>"; }

TEST_F(TarnelCovrex, PlainDatabaseGivesItsFirstTest)
{
    covrexT db = design();
    covrexObjT t = test(db, "first", 2, 12.345);
    // These attributes feed runid, reason and tstime. The last is separate from simtime, which
    // comes from the test record: 0.29 against 12.34.
    text(db, t, "ULMARK_RUN_ID", "run-7");
    text(db, t, "TSTAT_REASON", "timeout");
    text(db, t, "TSTAT_SIMTIME", "0.29");
    text(db, t, "#PRIVATE#", "x");
    covrexSummaryT summary{};
    for (auto& c : summary.cat)
        c.coverage = -1.0;
    summary.cat[39].coverage = 57.0 / 100.0 * 100.0;  // 57.00000000000001
    // Entry 39 supplies tplancov. Its 4 items do not count towards coverage, which is still
    // expected to be absent.
    summary.cat[39].numItems = 4;
    ASSERT_EQ(covrex_SetTestSummary(db, t, &summary), 0);
    test(db, "second", 0, 1.0);
    std::vector<TarnelCovrexValues> rows = read(save(db, "plain.cdb"));
    ASSERT_EQ(rows.size(), 1u);
    const TarnelCovrexValues& v = rows[0];
    EXPECT_EQ(show(v.testname), "first");
    EXPECT_EQ(show(v.teststatus), "error");
    EXPECT_EQ(show(v.simtime), "12.34");
    EXPECT_EQ(show(v.cputime), "1.99");
    EXPECT_EQ(show(v.seed), "42");
    EXPECT_EQ(show(v.timeunit), "ns");
    EXPECT_EQ(show(v.username), "me");
    EXPECT_EQ(show(v.runid), "run-7");
    EXPECT_EQ(show(v.reason), "timeout");
    EXPECT_EQ(show(v.tstime), "0.29");
    EXPECT_EQ(show(v.tplancov), "57.00");
    // No category of the test's summary has items to measure.
    EXPECT_EQ(show(v.coverage), "<none>");
}

TEST_F(TarnelCovrex, MergedDatabaseGivesItsOwnFiguresAndStopsWithoutSweep)
{
    covrexT db = design();
    // MERGELEVEL on the database marks it as merged: the one row then describes the database
    // itself, and t1 gives no row because no sweep is set.
    integer(db, nullptr, "MERGELEVEL", 1);
    text(db, nullptr, "USERNAME", "merger");
    // Text that is no number leaves the column absent instead of giving 0.
    text(db, nullptr, "SIMTIME", "not a number");
    test(db, "t1", 1, 5.0);
    std::vector<TarnelCovrexValues> rows = read(save(db, "merged.cdb"));
    ASSERT_EQ(rows.size(), 1u);
    // One statement of two is hit.
    EXPECT_EQ(show(rows[0].coverage), "50.00");
    EXPECT_EQ(show(rows[0].tplancov), "<none>");
    EXPECT_EQ(show(rows[0].username), "merger");
    EXPECT_EQ(show(rows[0].simtime), "<none>");
    EXPECT_EQ(show(rows[0].testname), "<none>");
}

TEST_F(TarnelCovrex, SweepTakesTestsOfRisingStatusOnly)
{
    covrexT db = design();
    integer(db, nullptr, "MERGELEVEL", 1);
    covrexObjT root = covrex_CreateHistoryNode(db, "merged.cdb", COVREX_HISTORYNODE_MERGE);
    ASSERT_NE(root, nullptr);
    integer(db, root, "SWEEP", 1);
    // A test is taken when its status exceeds the highest so far: a (1) is taken, b (0) dropped, c
    // (2) taken, d (2) dropped as a tie, e (4) taken, f (3) dropped. The merged database's own row
    // comes first, without name or status.
    const struct {
        const char* name;
        int status;
    } tests[] = {{"a", 1}, {"b", 0}, {"c", 2}, {"d", 2}, {"e", 4}, {"f", 3}};
    for (const auto& t : tests)
        ASSERT_EQ(covrex_AddHistoryNodeChild(db, root, test(db, t.name, t.status, 1.0)), 1);
    ASSERT_EQ(covrex_HistoryRoot(db), root);
    std::vector<TarnelCovrexValues> rows = read(save(db, "sweep.cdb"));
    std::vector<std::string> got;
    for (const TarnelCovrexValues& v : rows)
        got.push_back(show(v.testname) + ":" + show(v.teststatus));
    EXPECT_EQ(got, (std::vector<std::string>{"<none>:<none>", "a:warning", "c:error", "e:missing"}));
}

TEST_F(TarnelCovrex, UnreadableFileSaysSoOnStandardOutput)
{
    const std::string bad = dir + "/garbage.cdb";
    FILE* f = std::fopen(bad.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("\nthis is no coverage database\n", f);
    std::fclose(f);
    for (const std::string& path : {dir + "/absent.cdb", bad}) {
        testing::internal::CaptureStdout();
        // Starts at a value other than -1, so the check below passes only if the read stored its
        // result.
        int rc = 0;
        std::vector<TarnelCovrexValues> rows = read(path, &rc);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, -1) << path;
        EXPECT_TRUE(rows.empty()) << path;
        EXPECT_EQ(out, "ERROR: Opening '" + path + "' for streaming read\n");
    }
}

TEST(TarnelCovrexText, TwoDecimalsCutAndStatusWords)
{
    // Digits past the second are dropped, yet binary error must not cost a hundredth: 0.29 * 100
    // comes out as 28.999999999999996, which a bare cut would turn into 0.28.
    const struct {
        double value;
        const char* text;
    } cuts[] = {{0.29, "0.29"}, {0.57, "0.57"},     {1.999, "1.99"},   {100.0, "100.00"},
                {0.0, "0.00"},  {33.3333, "33.33"}, {12.345, "12.34"}, {0.005, "0.00"}};
    for (const auto& c : cuts)
        EXPECT_EQ(tarnel_two_decimals(c.value), c.text) << c.value;
    const char* words[] = {"ok", "warning", "error", "fatal", "missing", "merge", "covrex"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(tarnel_test_status_word(i), words[i]);
    // 7 and -1, just outside the table, fall back to the word of 6.
    EXPECT_STREQ(tarnel_test_status_word(7), "covrex");
    EXPECT_STREQ(tarnel_test_status_word(-1), "covrex");
}

}  // namespace
