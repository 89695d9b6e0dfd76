// Coverstore data merge: hits of bit-mode files merged by OR, a bit-mode file followed by
// a count-mode file, a data file of another design (message 6877 and its option notes),
// a data file whose number of counts does not fit, branch totals that saturate, and a
// merge without a data file path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "coverage/covrex_cstore.h"
#include "coverage/covrex_cstore_merge.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_nav.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_seams.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_io.h"

namespace {

struct Report {
    int msgno;
    std::string text;
};
std::vector<Report> gReports;

void recordReport(void*, covrexErrorT* err)
{
    gReports.push_back({err->msgno, err->msgstr ? err->msgstr : ""});
}

class CovrexCstoreMerge : public ::testing::Test {
protected:
    std::string dir;
    std::vector<covrexT> handles;
    int tests = 0;

    void SetUp() override
    {
        covrexi_reset_seams();
        covrexi_install_core_parts(covrexi_part_hooks());
        covrexi_file_stream_register();
        covrexi_token_register_drivers();
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        covrexi_merge_state_reset();
        covrex_RegisterErrorHandler(recordReport, nullptr);
        gReports.clear();
        char tmpl[] = "/tmp/covrex_csmerge_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
    }

    void TearDown() override
    {
        for (covrexT h : handles)
            covrexi_free_handle(h);
        covrexi_merge_state_reset();
        covrexi_reset_seams();
        covrexi_reset_handle_state();
        covrexi_reset_error_state();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    covrexCoverDataT data(uint64_t type, int64_t count)
    {
        covrexCoverDataT d{};
        d.type = type;
        d.flags = COVREX_FLAG_IS_32BIT;
        d.data.int64 = static_cast<uint64_t>(count);
        d.goal = 1;
        d.weight = 1;
        return d;
    }

    /// "top" with one statement per count (lines from firstLine) and, with arms, a branch
    /// scope with those arm counts; one test record.
    covrexT design(const std::vector<int64_t>& counts, const std::vector<int64_t>& arms = {},
                   int firstLine = 10)
    {
        covrexT db = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        handles.push_back(db);
        covrexSourceInfoT src{{0, 0}, 1, 0};
        covrexScopeT du = covrex_CreateScope(db, nullptr, "work.top", &src, 1, 1, COVREX_DU_MODULE, 0);
        covrexScopeT top = covrex_CreateInstance(db, nullptr, "top", &src, 1, 1, COVREX_INSTANCE, du, 0);
        for (size_t i = 0; i < counts.size(); ++i) {
            covrexCoverDataT d = data(COVREX_STMTBIN, counts[i]);
            covrexSourceInfoT at{{0, 0}, firstLine + static_cast<int>(i), 0};
            EXPECT_GE(covrex_CreateNextCover(db, top, "s", &d, &at), 0);
        }
        if (!arms.empty()) {
            covrexSourceInfoT at{{0, 0}, 5, 0};
            covrexScopeT br = covrex_CreateScope(db, top, "branch#1", &at, 1, 1, COVREX_BRANCH, 0);
            for (int64_t a : arms) {
                covrexCoverDataT d = data(COVREX_BRANCHBIN, a);
                EXPECT_GE(covrex_CreateNextCover(db, br, "arm", &d, &at), 0);
            }
        }
        std::string name = "t" + std::to_string(tests++);
        EXPECT_NE(covrex_AddTest(db, name.c_str(), name.c_str(), 0, 0.0, nullptr, 0.0, nullptr, nullptr,
                                 nullptr, nullptr, 0, nullptr, nullptr),
                  nullptr);
        return db;
    }

    void save(covrexT db, int form, const std::string& file, bool bits = false)
    {
        uint64_t mask = db->countTypeMask;
        if (bits)
            db->countTypeMask &= ~COVREX_CSTORE_COUNT_TYPES;
        db->outputForm = form;
        ASSERT_EQ(covrexi_token_save(db, file.c_str()), 0) << file;
        db->outputForm = 0;
        db->countTypeMask = mask;
    }

    /// Merges the data files against the table of contents; the output handle.
    covrexT merge(const std::vector<std::string>& files, const char* toc, int ignoredusig = 0,
                  int mergedesigndiffs = 0)
    {
        covrexT out = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        handles.push_back(out);
        MergeLevel ml;
        covrexi_set_merge_level(&ml, out, 1, 0, &files);
        covrexCoverstoreMerge* st = covrexi_cs_merge_new(out, toc, ignoredusig, mergedesigndiffs, &ml, nullptr);
        EXPECT_NE(st, nullptr);
        for (const std::string& f : files)
            EXPECT_EQ(covrexi_cs_merge_more(st, f.c_str()), 0) << f;
        EXPECT_EQ(covrexi_cs_merge_finish(st, 0, 0), 0);
        covrexi_cs_merge_free(st);
        return out;
    }

    static covrexScope* child(covrexScope* first, const char* name)
    {
        for (covrexScope* s = first; s; s = s->next)
            if (s->name && std::string(s->name) == name)
                return s;
        return nullptr;
    }

    std::vector<int64_t> counts(covrexT db, const char* branch = nullptr)
    {
        std::vector<int64_t> out;
        covrexScope* top = child(db->firstTop, "top");
        if (!top)
            return out;
        covrexScope* s = top;
        if (branch) {
            s = nullptr;
            for (covrexScope* c = covrexi_next_child(db, top, nullptr, COVREX_BRANCH); c;
                 c = covrexi_next_child(db, top, c, COVREX_BRANCH))
                s = c;
            if (!s)
                return out;
        }
        int n = covrexi_scope_item_count(db, s);
        for (int i = 0; i < n; ++i) {
            covrexCoverDataT d{};
            if (covrexi_cover_item_data(db, s, i, &d) == 0)
                out.push_back(static_cast<int32_t>(d.data.int64));
        }
        return out;
    }
};

TEST_F(CovrexCstoreMerge, BitModeFilesMergeByOr)
{
    save(design({0, 0, 0}), 1, path("d.toc"));
    save(design({1, 0, 0}), 2, path("a.data"), true);
    save(design({0, 0, 9}), 2, path("b.data"), true);
    covrexT out = merge({path("a.data"), path("b.data")}, path("d.toc").c_str());
    EXPECT_EQ(counts(out), (std::vector<int64_t>{1, 0, 1}));
}

TEST_F(CovrexCstoreMerge, BitsBecomeCountsWhenACountFileFollows)
{
    save(design({0, 0, 0}), 1, path("d.toc"));
    save(design({5, 0, 7}), 2, path("a.data"), true);   // bits: 1 0 1
    save(design({70, 2, 0}), 2, path("b.data"));        // counts
    covrexT out = merge({path("a.data"), path("b.data")}, path("d.toc").c_str());
    EXPECT_EQ(counts(out), (std::vector<int64_t>{71, 2, 1}));
}

TEST_F(CovrexCstoreMerge, OtherDesignKeepsNoCodeCoverage)
{
    save(design({0, 0}), 1, path("d.toc"));
    save(design({3, 4}), 2, path("t1.data"));
    save(design({8, 8}, {}, 50), 2, path("x.data"));   // other lines: other signature
    struct Case {
        int ignoredusig, mergedesigndiffs;
        std::string tail;
    } cases[] = {
        {0, 0, ""},
        {1, 0, " The specified '-ignoredusig' option has no effect in this case."},
        {0, 1, " The specified '-mergedesigndiffs' option has no effect in this case."},
        {1, 1, " The specified '-mergedesigndiffs' option has no effect in this case."},
    };
    for (const Case& c : cases) {
        gReports.clear();
        covrexi_merge_state_reset();
        covrexT out = merge({path("t1.data"), path("x.data")}, path("d.toc").c_str(), c.ignoredusig,
                            c.mergedesigndiffs);
        EXPECT_EQ(counts(out), (std::vector<int64_t>{3, 4}));
        std::string expected = "Design hierarchy mismatch detected while merging test '" + dir + ":x' [" +
                               path("x.data") + "], skipping code coverage merge for this test." + c.tail;
        auto it = std::find_if(gReports.begin(), gReports.end(), [](const Report& r) { return r.msgno == 6877; });
        ASSERT_NE(it, gReports.end());
        EXPECT_EQ(it->text, expected);
    }
}

TEST_F(CovrexCstoreMerge, WithoutTableOfContentsTheFirstSignatureDecides)
{
    // No table of contents: the first file's signature decides, and a file of another
    // structure keeps no code coverage.
    save(design({1, 2}), 2, path("a.data"));
    save(design({1, 2, 3}), 2, path("b.data"));
    covrexT out = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
    handles.push_back(out);
    MergeLevel ml;
    std::vector<std::string> files{path("a.data"), path("b.data")};
    covrexi_set_merge_level(&ml, out, 1, 0, &files);
    covrexCoverstoreMerge* st = covrexi_cs_merge_new(out, nullptr, 0, 0, &ml, nullptr);
    ASSERT_NE(st, nullptr);
    for (const std::string& f : files)
        EXPECT_EQ(covrexi_cs_merge_more(st, f.c_str()), 0);
    EXPECT_EQ(covrexi_cs_merge_finish(st, 0, 0), 0);
    covrexi_cs_merge_free(st);
    EXPECT_EQ(std::count_if(gReports.begin(), gReports.end(), [](const Report& r) { return r.msgno == 6877; }), 1);
}

TEST_F(CovrexCstoreMerge, BranchTotalsSaturate)
{
    save(design({}, {0, 0}), 1, path("d.toc"));
    save(design({}, {2000000000, 2000000000}), 2, path("a.data"));
    save(design({}, {2000000000, 1}), 2, path("b.data"));
    covrexT out = merge({path("a.data"), path("b.data")}, path("d.toc").c_str());
    EXPECT_EQ(counts(out, "branch"), (std::vector<int64_t>{2147483647, 2000000001}));
    covrexScope* top = child(out->firstTop, "top");
    ASSERT_NE(top, nullptr);
    covrexScope* br = covrexi_next_child(out, top, nullptr, COVREX_BRANCH);
    ASSERT_NE(br, nullptr);
    EXPECT_EQ(static_cast<covrexBranchScope*>(br)->branchCount, 2147483647);
}

TEST_F(CovrexCstoreMerge, MissingPathIsReported)
{
    EXPECT_EQ(covrexi_cs_read_file(nullptr, nullptr, nullptr), -1);
    ASSERT_FALSE(gReports.empty());
    EXPECT_EQ(gReports.back().msgno, 6809);
    EXPECT_EQ(gReports.back().text, "Filename is not specified.");
    EXPECT_EQ(covrexi_coverstore_to_db(path("o.cdb").c_str(), nullptr, nullptr), -1);
}

TEST_F(CovrexCstoreMerge, MergedDataFileCarriesTheMergedHits)
{
    save(design({0, 0, 0}), 1, path("d.toc"));
    save(design({1, 0, 2}), 2, path("a.data"));
    save(design({1, 5, 0}), 2, path("b.data"));
    covrexT out = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
    handles.push_back(out);
    MergeLevel ml;
    std::vector<std::string> files{path("a.data"), path("b.data")};
    covrexi_set_merge_level(&ml, out, 1, 0, &files);
    covrexCoverstoreMerge* st = covrexi_cs_merge_new(out, path("d.toc").c_str(), 0, 0, &ml, nullptr);
    for (const std::string& f : files)
        ASSERT_EQ(covrexi_cs_merge_more(st, f.c_str()), 0);
    ASSERT_EQ(covrexi_cs_merge_finish(st, 1, 0), 0);
    covrexi_cs_merge_free(st);
    save(out, 2, path("merged.mdata"));
    covrexi_merge_state_reset();
    // an ordinary database from the table of contents and the merged data file
    ASSERT_EQ(covrexi_coverstore_to_db(path("back.cdb").c_str(), path("merged.mdata").c_str(),
                                       path("d.toc").c_str()),
              0);
    covrexT back = covrex_OpenV(path("back.cdb").c_str(), 20200052);
    ASSERT_NE(back, nullptr);
    handles.push_back(back);
    ASSERT_TRUE(covrexi_ensure_loaded(back));
    EXPECT_EQ(counts(back), (std::vector<int64_t>{2, 5, 2}));
}

} // namespace
