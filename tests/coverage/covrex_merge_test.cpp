// The merge engine on small databases written to real files: the count rule of the
// combined level, test records, level acceptability, design-unit signatures, item and
// scope attribute rules, branch counts, toggle kinds, bad inputs.
#include "covrex_merge_support.h"

namespace {

// --- the count rule of the combined level ----------------------------------------------

TEST_F(CovrexMerge, CombineCoversKeepsTheMinimumAndRemembersTheMaximum)
{
    // Each row stores one count, combines the incoming ones into it in order, and then looks at
    // the item, its "#MAXCOUNT#" attribute and the number of 6864 messages.
    struct Case {
        const char* what;
        uint64_t type;
        int mode;
        int64_t stored;
        std::vector<int64_t> incoming;
        int64_t count;
        int64_t maxcount;  // -1: absent
        int reports6864;
    };
    // Mode 0 keeps the smaller count, and a toggle remembers the larger one: 3 with 5 and then 4
    // stays at 3, and the maximum stays at 5 because 4 does not exceed it. Mode 1 keeps the larger
    // count, so 3 with 4294967296 would be 2^32 and is cut to 2147483647. In modes 0 and 2 a
    // statement that drops from 5 to 3 is reported, while a toggle doing the same in mode 2 is
    // not.
    const Case cases[] = {
        {"statement, smaller comes in", COVREX_STMTBIN, 0, 5, {3}, 3, -1, 1},
        {"toggle, larger comes in", COVREX_TOGGLEBIN, 0, 3, {5}, 3, 5, 0},
        {"toggle, then something between", COVREX_TOGGLEBIN, 0, 3, {5, 4}, 3, 5, 0},
        {"maximum mode", COVREX_STMTBIN, 1, 3, {5}, 5, -1, 0},
        {"maximum mode caps at 2^31-1", COVREX_STMTBIN, 1, 3, {4294967296LL}, 2147483647, -1, 0},
        {"minimum mode reports", COVREX_STMTBIN, 2, 5, {3}, 3, -1, 1},
        {"minimum mode, toggles silent", COVREX_TOGGLEBIN, 2, 5, {3}, 3, -1, 0},
        {"equal counts", COVREX_STMTBIN, 0, 4, {4}, 4, -1, 0},
    };
    for (const Case& c : cases) {
        // The message count is compared per row, so messages of the row before must be gone.
        seen.clear();
        covrexT db = newDb();
        covrexSourceInfoT src = at(1);
        covrexScopeT blk = covrex_CreateScope(db, nullptr, "blk", &src, 1, 1, COVREX_BLOCK, 0);
        // A toggle bin needs a toggle scope to lie in; the other rows put their item straight into
        // the block.
        covrexScopeT scope =
            c.type == COVREX_TOGGLEBIN ? covrex_CreateToggle(db, blk, "t", nullptr, 0, 0, 0) : blk;
        ASSERT_NE(scope, nullptr) << c.what;
        covrexCoverDataT d = countData(c.type, c.stored);
        const int index = covrex_CreateNextCover(db, scope, "x", &d, &src);
        ASSERT_GE(index, 0) << c.what;
        for (int64_t in : c.incoming)
            EXPECT_EQ(covrexi_combine_covers(db, scope, index, in, c.mode), 0) << c.what;
        covrexCoverDataT got{};
        ASSERT_EQ(covrex_GetCoverData(db, scope, index, nullptr, &got, nullptr), 0);
        EXPECT_EQ(covrexi_merge_count(got), c.count) << c.what;
        // The value stays at -1 when the attribute does not exist, which is how the table marks
        // its absence.
        int64_t maxcount = -1;
        covrexi_mattr_int(db, scope, index, "#MAXCOUNT#", &maxcount);
        EXPECT_EQ(maxcount, c.maxcount) << c.what;
        EXPECT_EQ(count(6864), c.reports6864) << c.what;
        covrex_Close(db);
    }
}

TEST_F(CovrexMerge, CombineCoversRefusesBadArguments)
{
    covrexT db = newDb();
    covrexSourceInfoT src = at(1);
    covrexScopeT scope = covrex_CreateScope(db, nullptr, "blk", &src, 1, 1, COVREX_BLOCK, 0);
    EXPECT_EQ(covrexi_combine_covers(db, scope, -1, 1, 0), -1);
    EXPECT_EQ(covrexi_combine_covers(db, scope, 0, -5, 0), -1);
    EXPECT_EQ(count(6825), 2);
    // The first message belongs to the call with index -1, and the index is the third argument,
    // counted from 1 with the database as the first.
    EXPECT_NE(seen.front().text.find("Bad argument number 3 to COVREX API function covrexi_combine_covers."),
              std::string::npos);
    covrex_Close(db);
}

// --- test records -------------------------------------------------------------------

TEST_F(CovrexMerge, TestRecordsOfOneNameAreCountedAndConflictsMarked)
{
    // All inputs of a row use one test name, and design() fills the other fields with fixed
    // values, so the seed alone decides whether two records conflict.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> tests;  // name, seed
        int64_t merged;                                          // -1: no "MERGED"
        int status;
    };
    // "MERGED" counts the records that went into one: it is missing for a single record, 2 after
    // the second and 3 after the third. The status stays 1 while the data agree and becomes 5 once
    // the seeds "1" and "2" meet.
    const Case cases[] = {
        {"one record", {{"t0", "1"}}, -1, 1},
        {"same name, different seeds", {{"t0", "1"}, {"t0", "2"}}, 2, 5},
        {"same name, same data", {{"t0", "1"}, {"t0", "1"}}, 2, 1},
        {"merged three times", {{"t0", "1"}, {"t0", "1"}, {"t0", "1"}}, 3, 1},
    };
    for (const Case& c : cases) {
        // The engine's merge state outlives the output database, so each row starts from a clean
        // one.
        covrexi_merge_state_reset();
        std::vector<std::string> files;
        for (auto [name, seed] : c.tests)
            files.push_back(save(design(name, seed, "sig", 0, {1})));
        covrexT out = newDb();
        MergeLevel ml;
        for (int r : merge(out, ml, 1, files))
            EXPECT_EQ(r, 0) << c.what;
        ASSERT_EQ(covrex_NumTests(out), 1) << c.what;
        covrexObjT t = covrex_NextTest(out, nullptr);
        int64_t merged = -1, status = -1;
        covrexi_mattr_int(out, t, -1, "MERGED", &merged);
        covrexi_mattr_int(out, t, -1, "TESTSTATUS", &status);
        EXPECT_EQ(merged, c.merged) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        std::string recent;
        EXPECT_TRUE(covrexi_mattr_string(out, t, -1, "#RECENTFILEPATH#", &recent)) << c.what;
        // Despite its name the attribute holds the path of the first input, also after two or
        // three were merged.
        EXPECT_EQ(recent, files.front()) << c.what;
        int64_t level = -1;
        covrexi_mattr_int(out, nullptr, -1, "MERGELEVEL", &level);
        EXPECT_EQ(level, 1);
        // Conflicting records leave the generic note on the database.
        std::string note;
        EXPECT_EQ(covrexi_mattr_string(out, nullptr, -1, "GENERIC_MERGE_MSG_ATTRIBUTE", &note), c.status == 5)
            << c.what;
        covrex_Close(out);
    }
}

TEST_F(CovrexMerge, CombinedLevelReconcilesTestAttributes)
{
    auto withAttrs = [&](const char* name, const char* comment, int cost) {
        covrexT db = design(name, "1", "sig", 0, {1});
        covrexObjT t = covrex_NextTest(db, nullptr);
        covrexi_mattr_set_string(db, t, -1, "USERTEXT", comment);
        covrexi_mattr_set_int(db, t, -1, "USERNUM", cost);
        return save(db);
    };
    // The two inputs differ in the test name and in both user attributes, so every difference has
    // to be settled when level 0 folds them into a single record.
    std::vector<std::string> files = {withAttrs("a", "first", 1), withAttrs("b", "second", 2)};
    covrexT out = newDb();
    MergeLevel ml;
    for (int r : merge(out, ml, 0, files))
        EXPECT_EQ(r, 0);
    ASSERT_EQ(covrex_NumTests(out), 1);
    covrexObjT t = covrex_NextTest(out, nullptr);
    std::string text;
    EXPECT_TRUE(covrexi_mattr_string(out, t, -1, "USERTEXT", &text));
    // Texts that differ are replaced by a fixed marker, and the test name below gets the same one.
    EXPECT_EQ(text, "<combined>");
    int64_t num = 0;
    // For differing integers there is no such marker, so the attribute is dropped instead of
    // keeping 1 or 2.
    EXPECT_FALSE(covrexi_mattr_int(out, t, -1, "USERNUM", &num));
    EXPECT_STREQ(covrex_GetTestName(out, t), "<combined>");
    covrex_Close(out);
}

// --- levels -------------------------------------------------------------------------

TEST_F(CovrexMerge, TestAssociatedMergeRefusesTotalsOfSeveralTests)
{
    // A database of two tests merged at level 1 is no input of a level-2 merge.
    std::vector<std::string> ones = {save(design("a", "1", "sig", 0, {1})),
                                     save(design("b", "1", "sig", 0, {2}))};
    covrexT totals = newDb();
    MergeLevel ml1;
    // Level 1 adds the counts, 1 + 2 = 3, and keeps no record of which test hit what, which is the
    // reason the result is refused below.
    merge(totals, ml1, 1, ones);
    const std::string totalsPath = save(totals);
    // The second merge must not see what the engine remembers from building its input.
    covrexi_merge_state_reset();

    const std::string single = save(design("c", "1", "sig", 0, {4}));
    covrexT out = newDb();
    MergeLevel ml;
    std::vector<int> r = merge(out, ml, 2, {single, totalsPath});
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0) << "the read stops but the file was read";
    EXPECT_EQ(count(6833), 1);
    bool text = false;
    for (const Seen& s : seen)
        text |= s.text.find("is not an acceptable input for a test-associated merge.") != std::string::npos;
    EXPECT_TRUE(text);
    // Had the totals been taken in, their 3 would have made this 7.
    EXPECT_EQ(stmtCount(out, "top", 0), 4) << "nothing of the refused input";
    covrex_Close(out);
}

TEST_F(CovrexMerge, TestAssociatedMergeSetsOneBitPerHittingTest)
{
    std::vector<std::string> files = {save(design("a", "1", "sig", 0, {1, 0})),
                                      save(design("b", "1", "sig", 0, {0, 0})),
                                      save(design("c", "1", "sig", 0, {3, 2}))};
    covrexT out = newDb();
    MergeLevel ml;
    for (int r : merge(out, ml, 2, files))
        EXPECT_EQ(r, 0);
    covrexScopeT top = covrex_MatchScopeByPath(out, "top");
    ASSERT_NE(top, nullptr);
    // Tests get their bits in input order: a is bit 0, b bit 1 and c bit 2. Statement 0 was hit by
    // a and c, 0x1 + 0x4 = 0x5, and statement 1 by c alone, 0x4. Test b takes up a bit position
    // although it hit nothing.
    const uint8_t expect[] = {0x5, 0x4};
    for (int i = 0; i < 2; ++i) {
        covrexTestMaskT m{};
        ASSERT_EQ(covrex_GetCoverTestMask(out, top, i, &m), 0) << i;
        ASSERT_GE(m.bytecount, 1);
        EXPECT_EQ(m.bytes[0], expect[i]) << i;
    }
    covrex_Close(out);
}

// --- design units -------------------------------------------------------------------

TEST_F(CovrexMerge, SourceSignatureMismatchSkipsCodeCoverageButNotToggles)
{
    // flags is the design unit's record of its coverage kinds, mismatched the option to merge in
    // spite of different signatures, stmt the expected count of statement 0, and msg the message
    // expected, with 0 for none.
    struct Case {
        const char* what;
        uint32_t flags;
        int mismatched;
        int64_t stmt;
        int msg;
    };
    // The inputs bring 5 and 2 for the statement. A skipped merge leaves the 5 of the first input,
    // the other two rows add up to 7. The units differ in signature in every row; with flags 0
    // that alone raises no message.
    const Case cases[] = {
        {"statement coverage on both sides", 0x2, 0, 5, 6820},
        {"merged anyway on request", 0x2, 1, 7, 6889},
        {"no coverage kinds recorded: harmless", 0, 0, 7, 0},
    };
    for (const Case& c : cases) {
        seen.clear();
        covrexi_merge_state_reset();
        std::vector<std::string> files = {save(design("a", "1", "sig-a", c.flags, {5}, 1)),
                                          save(design("b", "1", "sig-b", c.flags, {2}, 4))};
        covrexT out = newDb();
        MergeLevel ml;
        for (int r :
             merge(out, ml, 1, files, [&](MergeFileOptions& o) { o.merge_mismatched_code = c.mismatched; }))
            EXPECT_EQ(r, 0) << c.what;
        EXPECT_EQ(stmtCount(out, "top", 0), c.stmt) << c.what;
        // The low bin gets 1 + 4 = 5 whether or not the statements were skipped.
        EXPECT_EQ(stmtCount(out, "top/clk", 0), 5) << c.what << ": toggles merge in every case";
        // Reported for the design unit and again for its instance.
        EXPECT_EQ(count(6820) + count(6889), c.msg ? 2 : 0) << c.what;
        if (c.msg) {
            EXPECT_EQ(count(c.msg), 2) << c.what;
            const std::string& first = seen[0].text;
            EXPECT_NE(first.find(c.msg == 6820
                                     ? "skipping code coverage merge for design unit work.top defined in file"
                                     : "Code coverage for design unit work.top defined in file"),
                      std::string::npos)
                << first;
            // Messages come in the order design unit, then instance, so the second one has to name
            // the instance.
            EXPECT_NE(seen[1].text.find(" instance top "), std::string::npos) << seen[1].text;
        }
        covrex_Close(out);
    }
}

TEST_F(CovrexMerge, SignatureMismatchRaisedToFatalStopsTheInput)
{
    std::vector<std::string> files = {save(design("a", "1", "sig-a", 0x2, {5})),
                                      save(design("b", "1", "sig-b", 0x2, {2}))};
    ASSERT_EQ(msgSetLevel(4, 6820, 1), 0);
    covrexT out = newDb();
    MergeLevel ml;
    std::vector<int> r = merge(out, ml, 1, files);
    // The level of a message is set outside the fixture and would carry over into later tests, so
    // it goes back right after the merge, before any check.
    msgSetLevel(2, 6820, 1);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0) << "a stop ends the input's read, which then counts as read";
    // The stop came before the statement of the second input was added; otherwise this would be 7.
    EXPECT_EQ(stmtCount(out, "top", 0), 5);
    covrex_Close(out);
}

TEST_F(CovrexMerge, DesignTagsMustAgree)
{
    auto tagged = [&](const char* tag) {
        covrexT db = design("a", "1", "sig", 0, {1});
        // Without a tag the attribute is not written, and the message then shows the missing tag
        // as an empty one.
        if (tag)
            covrexi_mattr_set_string(db, nullptr, -1, "#QZTDESIGNTAG#", tag);
        return save(db);
    };
    std::vector<std::string> files = {tagged(nullptr), tagged("tag-1")};
    covrexT out = newDb();
    MergeLevel ml;
    merge(out, ml, 1, files);
    EXPECT_EQ(count(19022), 1);
    bool text = false;
    for (const Seen& s : seen)
        text |= s.text.find("Design tags '' and 'tag-1' don't match.") != std::string::npos;
    EXPECT_TRUE(text);
    covrex_Close(out);
}

// --- attributes -------------------------------------------------------------------------

TEST_F(CovrexMerge, StatementExclusionReasonsCombine)
{
    struct Case {
        int out, in, expect;
    };
    // Two different reasons become 255, as with 3 and 5. A reason of 0 gives way to the other
    // side, whichever input it comes from, and equal reasons stay as they are.
    const Case cases[] = {{3, 5, 255}, {0, 5, 5}, {4, 4, 4}, {5, 0, 5}};
    for (const Case& c : cases) {
        covrexi_merge_state_reset();
        auto withReason = [&](int reason) {
            covrexT db = design("a", "1", "sig", 0, {1});
            // Index 0 is the single statement of "top", so the reason sits on the item and not on
            // the scope.
            covrexi_mattr_set_int(db, covrex_MatchScopeByPath(db, "top"), 0, "EXCL_REASON", reason);
            return save(db);
        };
        std::vector<std::string> files = {withReason(c.out), withReason(c.in)};
        covrexT out = newDb();
        MergeLevel ml;
        merge(out, ml, 1, files);
        int64_t got = -1;
        covrexi_mattr_int(out, covrex_MatchScopeByPath(out, "top"), 0, "EXCL_REASON", &got);
        EXPECT_EQ(got, c.expect) << c.out << " and " << c.in;
        covrex_Close(out);
    }
}

TEST_F(CovrexMerge, CovergroupAttributesFollowTheirRules)
{
    // One input's values; mergeInstances and samples go to the covergroup, the rest to the
    // coverinstance inside it.
    struct Attrs {
        int atleast;
        const char* comment;
        int64_t persist;
        int peak, peakTime;
        int samples;
        int mergeInstances;
    };
    auto cgDb = [&](const Attrs& a) {
        return save(design("a", "1", "sig", 0, {1}, 0, [&](covrexT db, covrexScopeT top) {
            covrexSourceInfoT src = at(40);
            covrexScopeT cg = covrex_CreateScope(db, top, "cg", &src, 1, 2, COVREX_COVERGROUP, 0);
            covrexScopeT ci = covrex_CreateScope(db, cg, "ci", &src, 1, 2, COVREX_COVERINSTANCE, 0);
            ASSERT_NE(ci, nullptr);
            covrexi_mattr_set_int(db, cg, -1, "MERGEINSTANCES", a.mergeInstances);
            covrexi_mattr_set_int(db, cg, -1, "NUMSAMPLED", a.samples);
            covrexi_mattr_set_int(db, ci, -1, "ATLEAST", a.atleast);
            covrexi_mattr_set_string(db, ci, -1, "COMMENT", a.comment);
            covrexi_mattr_set_int64(db, ci, -1, "PERSISTMEM_CVG", a.persist);
            covrexi_mattr_set_int(db, ci, -1, "TRANSPEAK_CVG", a.peak);
            covrexi_mattr_set_int(db, ci, -1, "TIME_PEAKMEM", a.peakTime);
        }));
    };
    // Each attribute has a rule of its own, and the numbers are picked to tell the rules apart.
    // The larger value stays for "ATLEAST" (5), "PERSISTMEM_CVG" and "TRANSPEAK_CVG" (20), the
    // first text for "COMMENT", and the sample counts add up, 3 + 4 = 7. 4294967296 against 5
    // needs a 64-bit comparison, since its lower 32 bits are 0.
    std::vector<std::string> files = {cgDb({2, "first", 4294967296LL, 10, 100, 3, 0}),
                                      cgDb({5, "second", 5, 20, 50, 4, 1})};
    covrexT out = newDb();
    MergeLevel ml;
    merge(out, ml, 1, files);
    covrexScopeT cg = covrex_MatchScopeByPath(out, "top/cg");
    covrexScopeT ci = covrex_MatchScopeByPath(out, "top/cg/ci");
    ASSERT_NE(cg, nullptr);
    ASSERT_NE(ci, nullptr);
    int64_t v = 0;
    std::string text;
    EXPECT_TRUE(covrexi_mattr_int(out, ci, -1, "ATLEAST", &v));
    EXPECT_EQ(v, 5);
    EXPECT_TRUE(covrexi_mattr_string(out, ci, -1, "COMMENT", &text));
    EXPECT_EQ(text, "first");
    EXPECT_TRUE(covrexi_mattr_int(out, ci, -1, "PERSISTMEM_CVG", &v));
    EXPECT_EQ(v, 4294967296LL);
    EXPECT_TRUE(covrexi_mattr_int(out, ci, -1, "TRANSPEAK_CVG", &v));
    EXPECT_EQ(v, 20);
    EXPECT_TRUE(covrexi_mattr_int(out, ci, -1, "TIME_PEAKMEM", &v));
    // 50 is the time of the input that had the higher peak of 20; the larger time, 100, belongs to
    // the lower peak.
    EXPECT_EQ(v, 50);
    EXPECT_TRUE(covrexi_mattr_int(out, cg, -1, "NUMSAMPLED", &v));
    EXPECT_EQ(v, 7);
    EXPECT_TRUE(covrexi_mattr_int(out, cg, -1, "MERGEINSTANCES", &v));
    EXPECT_EQ(v, 1);
    // The inputs disagree on "MERGEINSTANCES", 0 against 1, which is reported once.
    EXPECT_EQ(count(6856), 1);
    covrex_Close(out);
}

TEST_F(CovrexMerge, BranchCountsAddOrKeepTheMinimum)
{
    auto withBranch = [&](int bcount) {
        return save(design("a", "1", "sig", 0, {1}, 0, [&](covrexT db, covrexScopeT top) {
            covrexSourceInfoT src = at(30);
            covrexScopeT br = covrex_CreateScope(db, top, "branch#1", &src, 1, 1, COVREX_BRANCH, 0);
            ASSERT_NE(br, nullptr);
            covrexCoverDataT d = countData(COVREX_BRANCHBIN, 1);
            covrex_CreateNextCover(db, br, "true_branch", &d, &src);
            covrexi_mattr_set_int(db, br, -1, "#BCOUNT#", bcount);
        }));
    };
    // Level 1 adds the branch counts, 3 + 5 = 8, while level 0 keeps the smaller one, 3.
    for (auto [level, expect] : {std::pair{1, 8}, std::pair{0, 3}}) {
        covrexi_merge_state_reset();
        std::vector<std::string> files = {withBranch(3), withBranch(5)};
        covrexT out = newDb();
        MergeLevel ml;
        merge(out, ml, level, files);
        int64_t v = 0;
        EXPECT_TRUE(covrexi_mattr_int(out, covrex_MatchScopeByPath(out, "top/branch#1"), -1, "#BCOUNT#", &v));
        EXPECT_EQ(v, expect) << "level " << level;
        covrex_Close(out);
    }
}

TEST_F(CovrexMerge, TagCommandSeparatorRewrite)
{
    // chosen is the separator wanted in the result, input the one the text was written with; 0 as
    // chosen means that none was asked for.
    struct Case {
        char chosen, input;
        const char* in;
        const char* out;
    };
    // With '.' chosen each '/' of a path is replaced. A dot that was already part of a name would
    // then read as a separator, so "a.b" gets a backslash before the dot and a space after it. In
    // the last row the name that starts with backslashes runs up to the space and keeps its '/',
    // and just the one in "x/y" changes. The literals double every backslash.
    const Case cases[] = {
        {'.', '/', "coverage tag -path top/a/b t1", "coverage tag -path top.a.b t1"},
        {'/', '/', "coverage tag -path top/a/b t1", "coverage tag -path top/a/b t1"},
        {0, '/', "top/a", "top/a"},
        {'.', '/', "top/a.b", "top.a\\. b"},
        {'.', '/', "\\\\esc/aped x/y", "\\\\esc/aped x.y"},
    };
    for (const Case& c : cases) {
        std::string v = c.in;
        // The text is rewritten in place, hence the copy of the row's input.
        covrexi_rewrite_tagcmd_separator(c.chosen, c.input, v);
        EXPECT_EQ(v, c.out) << c.in;
    }
}

TEST_F(CovrexMerge, ClassSpecialisationNames)
{
    // The number after the given one is taken: 1 leads to 2. In the next line that 2 is the name's
    // own, so the result moves on to 3.
    EXPECT_EQ(covrexi_class_spec_next_name("cls__1", 1), "cls__2");
    EXPECT_EQ(covrexi_class_spec_next_name("cls__2", 1), "cls__3") << "its own number is taken";
    EXPECT_EQ(covrexi_class_spec_next_name("cls__9", 9), "cls__10") << "grows by a digit";
}

// --- toggles ------------------------------------------------------------------------

TEST_F(CovrexMerge, ToggleKindsChooseThePairing)
{
    // Builds an input whose toggle "sig_t" has the given kind and bins; the bins keep the order of
    // the list, which the index checks below depend on.
    auto withToggle = [&](int kind, std::vector<std::pair<const char*, int>> bins) {
        return save(design("a", "1", "sig", 0, {1}, 0, [&](covrexT db, covrexScopeT top) {
            covrexScopeT tg = covrex_CreateToggle(db, top, "sig_t", nullptr, 0, kind, 0);
            ASSERT_NE(tg, nullptr);
            for (auto [name, n] : bins) {
                covrexCoverDataT d = countData(COVREX_TOGGLEBIN, n);
                covrex_CreateNextCover(db, tg, name, &d, nullptr);
            }
        }));
    };
    {
        // Extended input into a plain output: the two shared bins combine, the rest append.
        std::vector<std::string> files = {withToggle(6, {{"toggle_low", 1}, {"toggle_high", 1}}),
                                          withToggle(7, {{"toggle_h_l", 2},
                                                         {"toggle_l_h", 3},
                                                         {"toggle_l_z", 1},
                                                         {"toggle_z_l", 1},
                                                         {"toggle_h_z", 1},
                                                         {"toggle_z_h", 1}})};
        covrexT out = newDb();
        MergeLevel ml;
        merge(out, ml, 1, files);
        EXPECT_EQ(count(6821), 0);
        // The bins pair up although their names differ: "toggle_h_l" goes into "toggle_low", 1 + 2
        // = 3, and "toggle_l_h" into "toggle_high", 1 + 3 = 4.
        EXPECT_EQ(stmtCount(out, "top/sig_t", 0), 3);
        EXPECT_EQ(stmtCount(out, "top/sig_t", 1), 4);
        covrex_Close(out);
    }
    // Both blocks run in one test, so the state and the messages of the first must not reach the
    // second.
    covrexi_merge_state_reset();
    seen.clear();
    {
        // An integer toggle merged into a real one: reported, none of its bins merged.
        std::vector<std::string> files = {withToggle(8, {}), withToggle(1, {{"7", 2}})};
        covrexT out = newDb();
        MergeLevel ml;
        merge(out, ml, 1, files);
        EXPECT_EQ(count(6821), 1);
        // The output's toggle came without bins, so 0 shows that the input's "7" was not appended
        // either.
        EXPECT_EQ(covrex_GetScopeNumCovers(out, covrex_MatchScopeByPath(out, "top/sig_t")), 0);
        covrex_Close(out);
    }
}

// --- bad inputs ---------------------------------------------------------------------

TEST_F(CovrexMerge, UnreadableInputsFailTheirMergeOnly)
{
    const std::string good = save(design("a", "1", "sig", 0, {3}));
    // A damaged copy: the file cut in its middle.
    const std::string cut = dir + "/cut.cdb";
    {
        FILE* in = std::fopen(good.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        std::vector<char> bytes(1 << 20);
        size_t n = std::fread(bytes.data(), 1, bytes.size(), in);
        std::fclose(in);
        FILE* out = std::fopen(cut.c_str(), "wb");
        // n is the number of bytes really read, so the copy starts like the good file and breaks
        // off halfway.
        std::fwrite(bytes.data(), 1, n / 2, out);
        std::fclose(out);
    }
    covrexT out = newDb();
    MergeLevel ml;
    // The two bad inputs stand between good ones, so the last result shows that a failure does not
    // spoil the inputs after it.
    std::vector<int> r = merge(out, ml, 1, {good, dir + "/missing.cdb", cut, good});
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], -1);
    EXPECT_EQ(r[2], -1);
    EXPECT_EQ(r[3], 0);
    // The good file holds 3 and was merged twice, 3 + 3 = 6; the cut copy of the same data added
    // nothing.
    EXPECT_EQ(stmtCount(out, "top", 0), 6) << "what was merged stays";
    covrex_Close(out);
}

}  // namespace

namespace {

// --- levels 2 and 3 with several tests -----------------------------------------------

TEST_F(CovrexMerge, TestAssociatedInputsAreRenumberedIntoTheOutput)
{
    // M = a + b at level 2 (tests a, b); then c + M: the output's tests are c, a, b and
    // M's bits move to a's and b's new places.
    std::vector<std::string> ab = {save(design("a", "1", "sig", 0, {1, 0})),
                                   save(design("b", "1", "sig", 0, {1, 1}))};
    covrexT m = newDb();
    MergeLevel ml1;
    for (int r : merge(m, ml1, 2, ab))
        ASSERT_EQ(r, 0);
    // Saving closes m, so from here on the merged data exist in the file alone.
    const std::string mPath = save(m);
    covrexi_merge_state_reset();
    const std::string c = save(design("c", "1", "sig", 0, {0, 1}));
    covrexT out = newDb();
    MergeLevel ml;
    for (int r : merge(out, ml, 2, {c, mPath}))
        EXPECT_EQ(r, 0);
    ASSERT_EQ(covrex_NumTests(out), 3);
    EXPECT_STREQ(covrex_GetTestName(out, covrex_GetIthTest(out, 0)), "c");
    EXPECT_STREQ(covrex_GetTestName(out, covrex_GetIthTest(out, 1)), "a");
    EXPECT_STREQ(covrex_GetTestName(out, covrex_GetIthTest(out, 2)), "b");
    covrexScopeT top = covrex_MatchScopeByPath(out, "top");
    // In M test a is bit 0 and b bit 1, which makes its masks 0x3 and 0x2. In the output c holds
    // bit 0, so a moves to bit 1 and b to bit 2: 0x3 becomes 0x6, and 0x2 becomes 0x4, to which c
    // adds 0x1 for 0x5. Bits copied without the move would credit c with the hits of a.
    const uint8_t expect[] = {0x6, 0x5};  // statement 0: a, b; statement 1: c, b
    for (int i = 0; i < 2; ++i) {
        covrexTestMaskT mask{};
        ASSERT_EQ(covrex_GetCoverTestMask(out, top, i, &mask), 0);
        EXPECT_EQ(mask.bytes[0], expect[i]) << i;
    }
    // The count is still a sum at this level: 0 from c and 2 from M.
    EXPECT_EQ(stmtCount(out, "top", 0), 2);
    covrex_Close(out);
}

TEST_F(CovrexMerge, NonLossyMergeKeepsEachTestsCount)
{
    // The third input carries the test name "a" again, so it joins the first record and the output
    // ends with two tests.
    std::vector<std::string> files = {save(design("a", "1", "sig", 0, {4})),
                                      save(design("b", "1", "sig", 0, {6})),
                                      save(design("a", "1", "sig", 0, {2147483646}))};
    covrexT out = newDb();
    MergeLevel ml;
    for (int r : merge(out, ml, 3, files))
        EXPECT_EQ(r, 0);
    ASSERT_EQ(covrex_NumTests(out), 2);
    covrexScopeT top = covrex_MatchScopeByPath(out, "top");
    covrexCoverDataT d{};
    ASSERT_NE(covrex_GetCoverDataTest(out, covrexi_find_test(out, "b", 0), top, 0, &d), nullptr);
    EXPECT_EQ(covrexi_merge_count(d), 6);
    ASSERT_NE(covrex_GetCoverDataTest(out, covrexi_find_test(out, "a", 0), top, 0, &d), nullptr);
    // 4 + 2147483646 is 2147483650, which is above 2^31-1 and therefore held at that limit.
    EXPECT_EQ(covrexi_merge_count(d), 2147483647) << "a's two runs, capped";
    covrex_Close(out);
}

// --- design units and selections ------------------------------------------------------

TEST_F(CovrexMerge, DesignUnitOfAnotherLibraryIsFoundBySignature)
{
    // design() has a fixed unit name, so this builds its own small database in which the library
    // and the signature vary while the instance is "top" each time.
    auto inLibrary = [&](const char* du, const char* sig, int64_t n) {
        covrexT db = newDb();
        covrexSourceInfoT src = at(1);
        covrexScopeT d = covrex_CreateScope(db, nullptr, du, &src, 1, 1, COVREX_DU_MODULE, 0);
        covrexi_mattr_set_string(db, d, -1, "#DUSIGNATURE#", sig);
        covrexScopeT top = covrex_CreateInstance(db, nullptr, "top", &src, 1, 1, COVREX_INSTANCE, d, 0);
        covrexCoverDataT c = countData(COVREX_STMTBIN, n);
        covrex_CreateNextCover(db, top, nullptr, &c, &src);
        covrex_AddTest(db, "f", "t", 1, 1.0, "ns", 1.0, "1", "", "", "", 0, "", "");
        return save(db);
    };
    // The second unit shares "top" and the signature "S" with the first and joins it across the
    // libraries. The third shares the name but has "T", so it stays a unit of its own.
    std::vector<std::string> files = {inLibrary("work.top", "S", 1), inLibrary("lib2.top", "S", 2),
                                      inLibrary("lib3.top", "T", 4)};
    covrexT out = newDb();
    MergeLevel ml;
    merge(out, ml, 1, files);
    EXPECT_NE(covrex_MatchDU(out, "work.top"), nullptr);
    EXPECT_EQ(covrex_MatchDU(out, "lib2.top"), nullptr) << "merged into work.top";
    EXPECT_NE(covrex_MatchDU(out, "lib3.top"), nullptr) << "another signature";
    covrex_Close(out);
}

TEST_F(CovrexMerge, PlaceholderInstancesTakeTheRealDesignUnit)
{
    covrexT out = newDb();
    covrexScopeT made = covrexi_merge_find_or_create_path(out, "top", COVREX_INSTANCE, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(covrexi_is_placeholder_instance(out, made), 1);
    int64_t installed = 0;
    EXPECT_TRUE(covrexi_mattr_int(out, covrex_GetInstanceDU(out, made), -1, "#INSTALLEDDU#", &installed));
    EXPECT_EQ(installed, 1);
    const std::string in = save(design("a", "1", "sig", 0, {3}));
    MergeLevel ml;
    // This merge handles a single input by hand, so there is no list of files to pass.
    covrexi_set_merge_level(&ml, out, 1, 0, nullptr);
    MergeFileOptions o;
    o.out_db = out;
    o.input_path = in.c_str();
    o.level = &ml;
    EXPECT_EQ(covrexi_merge_file(o), 0);
    covrexScopeT top = covrex_MatchScopeByPath(out, "top");
    // The handle is the same as before the merge: the instance is given its real unit in place,
    // and pointers to it stay valid.
    ASSERT_EQ(top, made);
    EXPECT_EQ(covrexi_is_placeholder_instance(out, top), 0);
    EXPECT_STREQ(covrex_GetScopeName(out, covrex_GetInstanceDU(out, top)), "work.top");
    EXPECT_EQ(stmtCount(out, "top", 0), 3);
    covrex_Close(out);
}

TEST_F(CovrexMerge, DesignUnitAndPathSelections)
{
    covrexT db = newDb();
    covrexSourceInfoT src = at(1);
    struct Unit {
        const char* name;
        int language;
    };
    // Two pairs, each a plain name and one with a secondary part; the pairs differ in language, 1
    // and 0, because the selection treats the secondary part differently for the two.
    const Unit units[] = {{"lib.top", 1}, {"lib.top(rtl)", 1}, {"lib.vtop", 0}, {"lib.vtop(rtl)", 0}};
    std::vector<covrexScopeT> du;
    for (const Unit& u : units)
        du.push_back(covrex_CreateScope(db, nullptr, u.name, &src, 1, u.language, COVREX_DU_MODULE, 0));
    struct Case {
        const char* select;
        std::vector<int> selected;  // per unit above
    };
    // For language 1 a selection without a secondary part takes in "lib.top(rtl)" as well. For
    // language 0 it has to match exactly, so "lib.vtop" leaves out "lib.vtop(rtl)" and the other
    // way round. A library that is named must agree, and one that is left out, as in "top",
    // matches "lib".
    const Case cases[] = {
        {"lib.top", {1, 1, 0, 0}},   {"lib.vtop", {0, 0, 1, 0}}, {"lib.vtop(rtl)", {0, 0, 0, 1}},
        {"other.top", {0, 0, 0, 0}}, {"top", {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        // A new context per row keeps earlier selections from adding to the result.
        MergeCtx ctx;
        ctx.du_selection = true;
        MergeDuSelect e;
        char *lib = nullptr, *prim = nullptr, *sec = nullptr;
        covrex_ParseDUName(c.select, &lib, &prim, &sec);
        e.full = c.select;
        // A part the name lacks comes back as null; the flag records that, since the empty text
        // stored below could not be told from a real one.
        e.hasLibrary = lib != nullptr;
        e.library = lib ? lib : "";
        e.primary = prim ? prim : "";
        e.hasSecondary = sec != nullptr;
        e.secondary = sec ? sec : "";
        ctx.du_select.push_back(e);
        for (size_t i = 0; i < du.size(); ++i)
            EXPECT_EQ(covrexi_du_selected(&ctx, db, du[i]), c.selected[i])
                << c.select << " / " << units[i].name;
    }
    struct PathCase {
        const char* selected;
        const char* path;
        bool recursive;
        int expect;
    };
    // A selection covers what lies below it when recursive is set. "top/ab" starts with the same
    // characters as "top/a" but is a sibling, so comparing prefixes without looking for the
    // separator would be wrong.
    const PathCase paths[] = {
        {"top/a", "top/a", false, 1},
        {"top/a", "top/a/b", true, 1},
        {"top/a", "top/a/b", false, 0},
        {"top/a", "top/ab", true, 0},
    };
    for (const PathCase& p : paths)
        EXPECT_EQ(covrexi_path_selected(db, p.selected, p.path, p.recursive), p.expect)
            << p.selected << " " << p.path;
    MergeCtx ctx;
    // The last argument picks the way of escaping: 0 encloses the name in backslashes and turns
    // its space into an underscore, 1 puts a backslash in front and a space at the end.
    EXPECT_STREQ(covrexi_du_instance_name(&ctx, "my lib.top(rtl)", 0), "\\my_lib.top(rtl)\\");
    EXPECT_STREQ(covrexi_du_instance_name(&ctx, "work.top", 1), "\\work.top ");
    covrex_Close(db);
}

}  // namespace
