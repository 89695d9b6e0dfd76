// Coverstore data merge: hits of bit-mode files merged by OR, a bit-mode file followed by
// a count-mode file, a data file of another design (message 6877 and its option notes),
// a data file whose number of counts does not fit, branch totals that saturate, and a
// merge without a data file path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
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
#include "coverage/covrex_mem.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_token.h"
#include "coverage/covrex_token_io.h"
#include "msg/msg_catalog.h"

namespace {

// Keeps its own copy of the text, so a test can examine a message long after the handler has
// returned.
struct Report {
    int msgno;
    std::string text;
};
// Global because the handler is a plain function registered with null user data. SetUp empties it,
// and tests that loop over cases and check messages empty it again per case.
std::vector<Report> gReports;

// A missing message text becomes an empty string, since building a std::string from null is
// undefined.
void recordReport(void*, covrexErrorT* err)
{
    gReports.push_back({err->msgno, err->msgstr ? err->msgstr : ""});
}

// Tests build small designs in memory, save them as a table of contents and data files, merge
// those files into a new handle and compare its counts. The merge state is shared by the whole
// process, so it is reset around each test and between merges where one test runs several.
class CovrexCstoreMerge : public ::testing::Test {
protected:
    std::string dir;
    // Every handle the helpers create or open goes in here and is freed by TearDown, so tests may
    // drop the handles they are given.
    std::vector<covrexT> handles;
    // Numbers the test records t0, t1 and so on, so each design built within one test has a record
    // of its own name.
    int tests = 0;

    void SetUp() override
    {
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        covrexi_merge_state_reset();
        covrex_RegisterErrorHandler(recordReport, nullptr);
        gReports.clear();
        // mkdtemp writes the final name into its argument, so this has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/covrex_csmerge_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
    }

    void TearDown() override
    {
        // Handles go first, while the merge state and the directory their files live in still
        // exist.
        for (covrexT h : handles)
            covrexi_free_handle(h);
        covrexi_merge_state_reset();
        covrexi_reset_handle_state();
        covrexi_reset_error_state();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // The count is stored through the 64-bit member although the bin is flagged as 32-bit; the
    // readers below cast it back to int32_t to match.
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
        // One test record per design means one test per data file, which is what the
        // test-associated merge attributes hits to.
        std::string name = "t" + std::to_string(tests++);
        EXPECT_NE(covrex_AddTest(db, name.c_str(), name.c_str(), 0, 0.0, nullptr, 0.0, nullptr, nullptr,
                                 nullptr, nullptr, 0, nullptr, nullptr),
                  nullptr);
        return db;
    }

    // Form 1 writes a table of contents and form 2 a data file. With bits set, the count types are
    // masked out for this save, so hits are kept as one bit each. Form and mask are put back
    // afterwards, which leaves the handle ready for another save.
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

    /// Merges the data files against the table of contents; the output handle. final:
    /// the output becomes a data file; inspect sees the state before it is released.
    covrexT merge(const std::vector<std::string>& files, const char* toc, int ignoredusig = 0,
                  int mergedesigndiffs = 0, int level = 1, int final = 0,
                  const std::function<void(covrexCoverstoreMerge*)>& inspect = {})
    {
        covrexT out = covrexi_create_handle(nullptr, COVREX_MODE_IN_MEMORY, 20200052, 0);
        handles.push_back(out);
        // The merge receives the address of this local, so it has to live until the merge state is
        // freed at the end of the function.
        MergeLevel ml;
        covrexi_set_merge_level(&ml, out, level, 0, &files);
        covrexCoverstoreMerge* st =
            covrexi_cs_merge_new(out, toc, ignoredusig, mergedesigndiffs, &ml, nullptr);
        EXPECT_NE(st, nullptr);
        // Files are fed in the order given, and that order counts: it decides which signature
        // comes first, which bit a test gets in the masks, and whether bits have to be turned into
        // counts.
        for (const std::string& f : files)
            EXPECT_EQ(covrexi_cs_merge_more(st, f.c_str()), 0) << f;
        EXPECT_EQ(covrexi_cs_merge_finish(st, final, 0), 0);
        if (inspect)
            inspect(st);
        // The merged tree belongs to out and outlives the merge state. Figures kept in the state
        // itself can be read through inspect up to this point.
        covrexi_cs_merge_free(st);
        return out;
    }

    /// The data files merged into merged.mdata (at level), then an ordinary database made
    /// from d.toc and merged.mdata, read back whole; NULL when a step fails.
    covrexT throughMergedData(const std::vector<std::string>& files, int level)
    {
        covrexT mid = merge(files, path("d.toc").c_str(), 0, 0, level, 1);
        save(mid, 2, path("merged.mdata"));
        // Drops what the first merge left behind, so that the conversion to an ordinary database
        // starts afresh.
        covrexi_merge_state_reset();
        if (covrexi_coverstore_to_db(path("back.cdb").c_str(), path("merged.mdata").c_str(),
                                     path("d.toc").c_str()) != 0)
            return nullptr;
        covrexT back = covrex_OpenV(path("back.cdb").c_str(), 20200052);
        // Recorded before the load is tried, so a handle whose tree cannot be read is still freed.
        if (back)
            handles.push_back(back);
        return back && covrexi_ensure_loaded(back) ? back : nullptr;
    }

    /// design({1}) with a covergroup instance: coverpoints a (a[0]..a[3]) and b (lo, hi)
    /// and the sparse cross x of them whose bins <a[1],hi>, <a[3],lo> and <q,lo> (no
    /// such combination) have the counts given; sig, when given, is the cross's scope
    /// signature.
    void addCovergroup(covrexT db, const std::vector<int64_t>& crossCounts, const char* sig,
                       const std::vector<int64_t>& pointCounts, const char* pointSig)
    {
        covrexScope* top = child(db->firstTop, "top");
        covrexSourceInfoT at{{0, 0}, 7, 0};
        covrexScopeT cg = covrex_CreateScope(db, top, "cg", &at, 1, 2, COVREX_COVERGROUP, 0);
        covrexScopeT ci = covrex_CreateScope(db, cg, "ci", &at, 1, 2, COVREX_COVERINSTANCE, 0);
        covrexScopeT a = covrex_CreateScope(db, ci, "a", &at, 1, 2, COVREX_COVERPOINT, 0);
        for (int i = 0; i < 4; ++i) {
            // Without pointCounts the bin a[i] simply has the count i, so a[0] is unhit and a[3]
            // has 3.
            covrexCoverDataT d =
                data(COVREX_CVGBIN, pointCounts.empty() ? i : pointCounts[static_cast<size_t>(i)]);
            int index = covrex_CreateNextCover(db, a, ("a[" + std::to_string(i) + "]").c_str(), &d, &at);
            ASSERT_GE(index, 0);
            uint64_t type = 0;
            auto* b = static_cast<covrexCvgBin*>(covrexi_find_cover_item(db, a, index, &type));
            b->text2 = covrexi_strdup(db, std::to_string(i).c_str());  // a block, texts omitted
        }
        if (pointSig) {
            covrexAttrValueT v{};
            v.type = COVREX_ATTR_STRING;
            v.u.svalue = pointSig;
            EXPECT_EQ(covrex_AttrAdd(db, a, -1, "#ORVANE_DAT_SCOPE_SIG#", &v), 0);
        }
        covrexScopeT b = covrex_CreateScope(db, ci, "b", &at, 1, 2, COVREX_COVERPOINT, 0);
        for (const char* n : {"lo", "hi"}) {
            covrexCoverDataT d = data(COVREX_CVGBIN, 1);
            EXPECT_GE(covrex_CreateNextCover(db, b, n, &d, &at), 0);
        }
        // The cross is made from the names of its coverpoints, so a and b must already exist under
        // the same cover instance. The casts are there because the call takes non-const strings.
        char* names[] = {const_cast<char*>("a"), const_cast<char*>("b")};
        covrexScopeT x = covrex_CreateCrossByName(db, ci, "x", &at, 1, 2, 2, names);
        // Combinations are numbered by a first, then b, with lo as 0 and hi as 1. <a[1],hi> is
        // 1*2+1 = 3 and <a[3],lo> is 3*2+0 = 6. No bin of a is called q, so <q,lo> has no number
        // and has to travel by name.
        const char* bins[] = {"<a[1],hi>", "<a[3],lo>", "<q,lo>"};
        for (size_t i = 0; i < crossCounts.size(); ++i) {
            covrexCoverDataT d = data(COVREX_CVGBIN, crossCounts[i]);
            d.flags |= 0x40000;
            EXPECT_GE(covrex_CreateNextCover(db, x, bins[i], &d, &at), 0);
        }
        // Set after the bins are in, because bins are added to a cross that is still marked as
        // stored.
        static_cast<covrexScope*>(x)->flags |= COVREX_SCOPE_CROSS_UNSTORED;
        if (sig) {
            covrexAttrValueT v{};
            v.type = COVREX_ATTR_STRING;
            v.u.svalue = sig;
            EXPECT_EQ(covrex_AttrAdd(db, x, -1, "#ORVANE_DAT_SCOPE_SIG#", &v), 0);
        }
    }

    covrexT crossDesign(const std::vector<int64_t>& crossCounts, const char* sig,
                        const std::vector<int64_t>& pointCounts = {}, const char* pointSig = nullptr)
    {
        covrexT db = design({1});
        addCovergroup(db, crossCounts, sig, pointCounts, pointSig);
        return db;
    }

    /// "name=count" of every bin of the output cross, in item order.
    std::vector<std::string> crossBins(covrexT out)
    {
        std::vector<std::string> got;
        covrexScopeT x = covrex_MatchScopeByPath(out, "top/cg/ci/x");
        // A merge that produced no cross gives an empty list, so the comparison in the test fails
        // with a readable difference.
        if (!x)
            return got;
        int n = covrexi_scope_item_count(out, x);
        for (int i = 0; i < n; ++i) {
            covrexCoverDataT d{};
            const char* name = covrexi_cover_item_name(out, x, i);
            if (covrexi_cover_item_data(out, x, i, &d) == 0 && name)
                got.push_back(std::string(name) + "=" + std::to_string(static_cast<int32_t>(d.data.int64)));
        }
        return got;
    }

    /// The test mask of each statement of top, as bytes.
    std::vector<int> masks(covrexT db)
    {
        std::vector<int> out;
        covrexScope* top = child(db->firstTop, "top");
        int n = top ? covrexi_scope_item_count(db, top) : 0;
        for (int i = 0; i < n; ++i) {
            covrexTestMaskT m{};
            // Takes the first mask byte, enough for eight tests; a statement without a mask gives
            // 0. The first merged test is bit 0 and the second bit 1, so 3 means both hit it.
            out.push_back(
                covrex_GetCoverTestMask(db, top, i, &m) == 0 && m.bytes && m.bytecount > 0 ? m.bytes[0] : 0);
        }
        return out;
    }

    // Looks along one sibling list and does not descend. Scopes without a name are skipped, and
    // null means no match.
    static covrexScope* child(covrexScope* first, const char* name)
    {
        for (covrexScope* s = first; s; s = s->next)
            if (s->name && std::string(s->name) == name)
                return s;
        return nullptr;
    }

    // Reads the statements of top, or its branch arms when branch is not null. The text of branch
    // is not compared: any non-null string selects the branch scope. A missing scope gives an
    // empty list.
    std::vector<int64_t> counts(covrexT db, const char* branch = nullptr)
    {
        std::vector<int64_t> out;
        covrexScope* top = child(db->firstTop, "top");
        if (!top)
            return out;
        covrexScope* s = top;
        if (branch) {
            s = nullptr;
            // Leaves s at the last branch scope below top. design makes at most one, so this is
            // the one it made.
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
    // The files hold the bits 1 0 0 and 0 0 1, whose OR is 1 0 1. The 9 of the second design comes
    // out as 1 because a bit cannot carry a count.
    EXPECT_EQ(counts(out), (std::vector<int64_t>{1, 0, 1}));
}

TEST_F(CovrexCstoreMerge, BitsBecomeCountsWhenACountFileFollows)
{
    save(design({0, 0, 0}), 1, path("d.toc"));
    save(design({5, 0, 7}), 2, path("a.data"), true);  // bits: 1 0 1
    save(design({70, 2, 0}), 2, path("b.data"));       // counts
    covrexT out = merge({path("a.data"), path("b.data")}, path("d.toc").c_str());
    // Each bit of the first file counts as one hit once real counts arrive: 1+70 = 71, 0+2 = 2 and
    // 1+0 = 1. The original 5 and 7 are gone since the file was written in bit mode.
    EXPECT_EQ(counts(out), (std::vector<int64_t>{71, 2, 1}));
}

TEST_F(CovrexCstoreMerge, OtherDesignKeepsNoCodeCoverage)
{
    save(design({0, 0}), 1, path("d.toc"));
    save(design({3, 4}), 2, path("t1.data"));
    save(design({8, 8}, {}, 50), 2, path("x.data"));  // other lines: other signature
    // The tail is the sentence added to the message for the options given. When both are set, as
    // in the last row, -mergedesigndiffs is the one it names.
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
        // The counts are those of t1.data alone. Had the second file's 8 and 8 been merged, they
        // would be 11 and 12.
        EXPECT_EQ(counts(out), (std::vector<int64_t>{3, 4}));
        std::string expected = "Design hierarchy mismatch detected while merging test '" + dir + ":x' [" +
                               path("x.data") + "], skipping code coverage merge for this test." + c.tail;
        // Searched by number, so any other message reported during the merge does not upset the
        // check.
        auto it =
            std::find_if(gReports.begin(), gReports.end(), [](const Report& r) { return r.msgno == 6877; });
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
    // Exactly one report: a.data sets the signature and cannot disagree with it, while b.data has
    // a third statement.
    EXPECT_EQ(
        std::count_if(gReports.begin(), gReports.end(), [](const Report& r) { return r.msgno == 6877; }), 1);
}

TEST_F(CovrexCstoreMerge, BranchTotalsSaturate)
{
    save(design({}, {0, 0}), 1, path("d.toc"));
    save(design({}, {2000000000, 2000000000}), 2, path("a.data"));
    save(design({}, {2000000000, 1}), 2, path("b.data"));
    covrexT out = merge({path("a.data"), path("b.data")}, path("d.toc").c_str());
    // 2000000000 twice is 4000000000, above the 32-bit limit, so the first arm stops at
    // 2147483647. The second arm, 2000000000+1, still fits and is exact.
    EXPECT_EQ(counts(out, "branch"), (std::vector<int64_t>{2147483647, 2000000001}));
    covrexScope* top = child(out->firstTop, "top");
    ASSERT_NE(top, nullptr);
    covrexScope* br = covrexi_next_child(out, top, nullptr, COVREX_BRANCH);
    ASSERT_NE(br, nullptr);
    // The scope's own total is clipped too: 2147483647 plus 2000000001 would otherwise wrap
    // around.
    EXPECT_EQ(static_cast<covrexBranchScope*>(br)->branchCount, 2147483647);
}

TEST_F(CovrexCstoreMerge, MissingPathIsReported)
{
    EXPECT_EQ(covrexi_cs_read_file(nullptr, nullptr, nullptr), -1);
    ASSERT_FALSE(gReports.empty());
    EXPECT_EQ(gReports.back().msgno, 6809);
    EXPECT_EQ(gReports.back().text, "Filename is not specified.");
    // The conversion refuses a null data file as well, instead of producing an empty database.
    EXPECT_EQ(covrexi_coverstore_to_db(path("o.cdb").c_str(), nullptr, nullptr), -1);
}

TEST_F(CovrexCstoreMerge, MergedDataFileCarriesTheMergedHits)
{
    save(design({0, 0, 0}), 1, path("d.toc"));
    save(design({1, 0, 2}), 2, path("a.data"));
    save(design({1, 5, 0}), 2, path("b.data"));
    covrexT back = throughMergedData({path("a.data"), path("b.data")}, 1);
    ASSERT_NE(back, nullptr);
    // The sums 1+1, 0+5 and 2+0 must survive being written to merged.mdata and expanded back
    // against the table of contents.
    EXPECT_EQ(counts(back), (std::vector<int64_t>{2, 5, 2}));
}

}  // namespace

namespace {

TEST_F(CovrexCstoreMerge, CrossBinsByCombinationNumberAccumulateAcrossFiles)
{
    // Equal scope signatures: the numbered bins of both files add up per combination and
    // become bins at the end (after the bin that went by name); otherwise the first
    // file's sums are completed when the second file breaks the run and its bins merge
    // by name. The totals are the same either way.
    struct Case {
        const char* sig1;
        const char* sig2;
        // The order matters as well as the sums: 2+4 = 6 for the bin that went by name, then 5+2 =
        // 7 for combination 3 and 1+3 = 4 for combination 6.
        std::vector<std::string> bins;
    } cases[] = {
        {"S1", "S1", {"<q,lo>=6", "<a[1],hi>=7", "<a[3],lo>=4"}},
        {"S1", "S2", {"<q,lo>=6", "<a[1],hi>=7", "<a[3],lo>=4"}},
        {nullptr, nullptr, {"<q,lo>=6", "<a[1],hi>=7", "<a[3],lo>=4"}},
    };
    for (const Case& c : cases) {
        covrexi_merge_state_reset();
        gReports.clear();
        save(design({0}), 1, path("d.toc"));
        save(crossDesign({5, 1, 2}, c.sig1), 2, path("a.data"));
        save(crossDesign({2, 3, 4}, c.sig2), 2, path("b.data"));
        covrexT out = merge({path("a.data"), path("b.data")}, path("d.toc").c_str());
        EXPECT_EQ(crossBins(out), c.bins) << (c.sig2 ? c.sig2 : "none");
        covrexScopeT x = covrex_MatchScopeByPath(out, "top/cg/ci/x");
        ASSERT_NE(x, nullptr);
        covrexAttrValueT v{};
        // The signature on the output follows the first file: it stays when the second file's
        // differs and is absent when the first file had none.
        EXPECT_EQ(covrex_AttrGet(out, x, -1, "#ORVANE_DAT_SCOPE_SIG#", &v) == 1, c.sig1 != nullptr);
        // The streamed gReports[0] is evaluated just when the check fails, and the list then has
        // an element.
        EXPECT_TRUE(gReports.empty()) << gReports[0].text;
    }
}

TEST_F(CovrexCstoreMerge, TestAssociatedMergeKeepsWhichTestsHitEachCount)
{
    // Level 2: each statement keeps the tests that hit it, through the merge and through
    // a merged data file merged again.
    save(design({0, 0, 0}), 1, path("d.toc"));
    save(design({1, 0, 2}), 2, path("a.data"));
    save(design({0, 3, 4}), 2, path("b.data"), true);
    covrexT out = merge({path("a.data"), path("b.data")}, path("d.toc").c_str(), 0, 0, 2);
    // b.data is in bit mode, so its 0, 3, 4 count as 0, 1, 1. Added to 1, 0, 2 they give 1, 1, 3.
    EXPECT_EQ(counts(out), (std::vector<int64_t>{1, 1, 3}));
    // Statement 1 was hit by the first test (bit 0), statement 2 by the second (bit 1), and
    // statement 3 by both, 1|2 = 3.
    EXPECT_EQ(masks(out), (std::vector<int>{1, 2, 3}));

    covrexi_merge_state_reset();
    covrexT back = throughMergedData({path("a.data"), path("b.data")}, 2);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(counts(back), (std::vector<int64_t>{1, 1, 3}));
    EXPECT_EQ(masks(back), (std::vector<int>{1, 2, 3}));
    // The tests hang below the database's merge history node.
    covrexObjT node = covrex_NextHistoryNode(back, nullptr, COVREX_HISTORYNODE_MERGE);
    ASSERT_NE(node, nullptr);
    int children = 0;
    // The merge node has one child per data file, so the two test records are neither lost nor
    // folded together on the way through merged.mdata.
    for (covrexObjT c = covrex_GetNextHistoryNodeChild(back, node, nullptr); c;
         c = covrex_GetNextHistoryNodeChild(back, node, c))
        ++children;
    EXPECT_EQ(children, 2);
}

TEST_F(CovrexCstoreMerge, MessageCatalogEntriesAreCopied)
{
    const MsgCatalogEntry* e = covrexi_msg_entry(6877);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->id, 6877);
    ASSERT_NE(e->src, nullptr);
    EXPECT_NE(std::string(e->src).find("Design hierarchy mismatch"), std::string::npos) << e->src;
    // An unknown number gives null and no placeholder entry, so callers have to test the result.
    EXPECT_EQ(covrexi_msg_entry(987654), nullptr);
}

TEST_F(CovrexCstoreMerge, CoverpointBlocksWithEqualSignaturesTakeTheFastPath)
{
    // Equal coverpoint signatures: the second file's plain entries go straight to the
    // output's bins; a different signature merges every entry through the merge engine.
    // The counts come out the same.
    struct Case {
        const char* sig2;
        // The number of entries that took the direct way. With equal signatures it is 3, matching
        // the non-zero counts 4, 5 and 6 of the second file, whose a[2] is 0.
        int64_t fast;
    } cases[] = {{"P", 3}, {"Q", 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        covrexi_merge_state_reset();
        save(design({0}), 1, path("d.toc"));
        save(crossDesign({}, nullptr, {1, 0, 2, 3}, "P"), 2, path("a.data"));
        save(crossDesign({}, nullptr, {4, 5, 0, 6}, c.sig2), 2, path("b.data"));
        // Starts at -1, a value no case expects, so a callback that is not run fails the check.
        int64_t fast = -1;
        covrexT out = merge({path("a.data"), path("b.data")}, path("d.toc").c_str(), 0, 0, 1, 0,
                            [&](covrexCoverstoreMerge* st) { fast = covrexi_cs_merge_fast_entries(st); });
        EXPECT_EQ(fast, c.fast) << (c.sig2 ? c.sig2 : "none");
        covrexScopeT a = covrex_MatchScopeByPath(out, "top/cg/ci/a");
        ASSERT_NE(a, nullptr);
        std::vector<std::string> bins;
        for (int i = 0; i < covrexi_scope_item_count(out, a); ++i) {
            covrexCoverDataT d{};
            ASSERT_EQ(covrexi_cover_item_data(out, a, i, &d), 0);
            bins.push_back(std::string(covrexi_cover_item_name(out, a, i)) + "=" +
                           std::to_string(static_cast<int32_t>(d.data.int64)));
        }
        // 1+4, 0+5, 2+0 and 3+6, whichever way the entries were merged.
        EXPECT_EQ(bins, (std::vector<std::string>{"a[0]=5", "a[1]=5", "a[2]=2", "a[3]=9"}));
    }
}

TEST_F(CovrexCstoreMerge, CombinationNumbersBeyondTheAccumulationAreRefused)
{
    // The second file claims the first file's cross signature but its coverpoint a has
    // two more bins: its combination 11 (<a[5],hi>) lies beyond the 8 slots the cross
    // accumulates in. It is reported and left out; the bins that fit still add up.
    save(design({0}), 1, path("d.toc"));
    save(crossDesign({5, 1, 2}, "S"), 2, path("a.data"));
    // Starts with the same four bins of a as the first file. Adding a[4] and a[5] at the end
    // leaves the numbers 3 and 6 of the existing combinations unchanged, since a is the leading
    // factor.
    covrexT wide = crossDesign({2, 3, 4}, "S");
    covrexSourceInfoT at{{0, 0}, 7, 0};
    covrexScopeT a = covrex_MatchScopeByPath(wide, "top/cg/ci/a");
    covrexScopeT x = covrex_MatchScopeByPath(wide, "top/cg/ci/x");
    ASSERT_NE(x, nullptr);
    for (const char* n : {"a[4]", "a[5]"}) {
        covrexCoverDataT d = data(COVREX_CVGBIN, 1);
        ASSERT_GE(covrex_CreateNextCover(wide, a, n, &d, &at), 0);
    }
    covrexCoverDataT d = data(COVREX_CVGBIN, 9);
    d.flags |= 0x40000;
    x->flags &= ~COVREX_SCOPE_CROSS_UNSTORED;  // bins are added to a stored cross
    ASSERT_GE(covrex_CreateNextCover(wide, x, "<a[5],hi>", &d, &at), 0);
    // Put back before saving, so this cross is written in the same form as the one in a.data.
    x->flags |= COVREX_SCOPE_CROSS_UNSTORED;
    save(wide, 2, path("b.data"));
    covrexT out = merge({path("a.data"), path("b.data")}, path("d.toc").c_str());
    // The merge completes the cross with the other bins of its expression, all at 0.
    std::vector<std::string> hit;
    // Drops names that end in exactly "=0". A count such as 10 ends in "10" and is kept.
    for (const std::string& b : crossBins(out))
        if (b.size() < 2 || b.compare(b.size() - 2, 2, "=0") != 0)
            hit.push_back(b);
    // The sums are 2+4, 1+3 and 5+2, and the 9 of the refused combination appears nowhere. The
    // numbered bins come in another order here than in a merge where every number fits.
    EXPECT_EQ(hit, (std::vector<std::string>{"<q,lo>=6", "<a[3],lo>=4", "<a[1],hi>=7"}));
    auto it = std::find_if(gReports.begin(), gReports.end(), [](const Report& r) { return r.msgno == 6827; });
    ASSERT_NE(it, gReports.end());
    // The report names the file that held the bad number, so a user can tell which of several
    // inputs to look at.
    EXPECT_NE(it->text.find(path("b.data")), std::string::npos) << it->text;
}

}  // namespace
