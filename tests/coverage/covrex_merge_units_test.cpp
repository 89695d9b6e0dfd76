// The merge engine on design units and their neighbours: file tables that design units
// carry, instances picked by a design-unit selection, statements of streamed inputs, toggles,
// test summaries and result tables, cross expressions and expression scopes of old inputs.
#include "covrex_merge_support.h"

#include "coverage/covrex_figures_api.h"
#include "coverage/covrex_files.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_matrix.h"
#include "coverage/covrex_xbin_select.h"

namespace {

// Builds small coverage databases in memory, merges them and checks what the output holds. The
// usual path is to build an input, save it to a file, merge the files into a fresh output at a
// chosen level, and then compare items, flags, summaries or expressions with hand-worked values.
// Two tests also drive the engine's inner steps directly: the one-step toggle combine and the read
// callback fed from a database in memory. The merge engine keeps state between merges, so several
// tests that merge repeatedly call covrexi_merge_state_reset() before the next round.
class CovrexMergeUnits : public CovrexMerge {
protected:
    /// A database whose unit work.top owns a file table (files: name, replacement name)
    /// and names its own source with entry 0; the instance "top" holds one statement per
    /// element of stmtFiles, each in that entry of the unit's table, at line 10 + i.
    covrexT unitWithFiles(const std::vector<std::pair<const char*, const char*>>& files,
                          const std::vector<int>& stmtFiles, const char* test)
    {
        // The database is handed back open. The caller must pass at least one file, because the
        // first handle becomes the unit's own source further down.
        covrexT db = newDb();
        covrexSourceInfoT src = at(1);
        covrexScopeT du = covrex_CreateScope(db, nullptr, "work.top", &src, 1, 1, COVREX_DU_MODULE, 0);
        EXPECT_NE(du, nullptr);
        std::vector<covrexFileHandleT> fh;
        // Appending in list order makes the position in fh equal to the position in files, which
        // is what stmtFiles refers to. The unit is passed as owner, so the names go into its table
        // and not into the database's global one.
        for (auto [name, alt] : files) {
            covrexFileHandleT h{-1, 0};
            EXPECT_EQ(covrexi_file_append(db, &h, static_cast<covrexScope*>(du), name, nullptr, nullptr, alt),
                      0);
            fh.push_back(h);
        }
        // The unit was created with a placeholder source before it had a table. Now that its files
        // exist, its source is pointed at the first of them.
        static_cast<covrexFullScope*>(du)->fileIndex = fh.front().fileindex;
        covrexScopeT top = covrex_CreateInstance(db, nullptr, "top", &src, 1, 1, COVREX_INSTANCE, du, 0);
        for (size_t i = 0; i < stmtFiles.size(); ++i) {
            covrexCoverDataT d = countData(COVREX_STMTBIN, 1);
            covrexSourceInfoT s{fh[static_cast<size_t>(stmtFiles[i])], 10 + static_cast<int>(i), 0};
            EXPECT_GE(covrex_CreateNextCover(db, top, nullptr, &d, &s), 0);
        }
        // The test record gives this input a test of its own name, so that two inputs of one merge
        // do not carry the same test.
        covrex_AddTest(db, "f", test, 1, 1.0, "ns", 1.0, "1", "", "", "", 0, "", "");
        return db;
    }

    /// "file:line=count" of every item of scope, in item order.
    static std::vector<std::string> itemsOf(covrexT db, covrexScopeT scope)
    {
        std::vector<std::string> out;
        covrexSourceInfoT s{};
        covrexCoverDataT d{};
        // Items are numbered from 0 without gaps, so the first index that cannot be read ends the
        // list. An empty scope gives an empty vector.
        for (int i = 0; covrex_GetCoverData(db, scope, i, nullptr, &d, &s) == 0; ++i) {
            // A source without a file name prints as an empty string, which is why expected values
            // elsewhere look like ":20=8".
            const char* n = covrex_GetFileName(db, &s.filehandle);
            out.push_back(std::string(n ? n : "") + ":" + std::to_string(s.line) + "=" +
                          std::to_string(covrexi_merge_count(d)));
        }
        return out;
    }
};

// --- file tables of design units ---------------------------------------------------------

TEST_F(CovrexMergeUnits, DesignUnitFileTablesTravelWithTheUnit)
{
    // One round for each setting of keep_alt_names. The inputs are the same in both, so just the
    // replacement name of top.v may differ in the result.
    struct Case {
        bool keepAltNames;
        const char* topAlt;  // replacement name of "top.v" in the merged unit's table
    };
    // The second input names top.v with another replacement name: kept names leave the
    // first one in place, otherwise the incoming one is recorded.
    const Case cases[] = {{false, "/b/top.v"}, {true, "/a/top.v"}};
    for (const Case& c : cases) {
        covrexi_merge_state_reset();
        // inc.v is entry 1 in the first input and entry 2 in the second, so statements can pair
        // correctly only if files are matched by name and not by number. Both inputs have inc.v:10
        // and top.v:11; the second alone has other.v:12.
        const std::vector<std::string> files = {
            save(unitWithFiles({{"top.v", "/a/top.v"}, {"inc.v", nullptr}}, {1, 0}, "a")),
            save(unitWithFiles({{"top.v", "/b/top.v"}, {"other.v", nullptr}, {"inc.v", nullptr}}, {2, 0, 1},
                               "b")),
        };
        // The output starts empty, so the unit and its file table come wholly from the inputs.
        covrexT out = newDb();
        MergeLevel ml;
        for (int r :
             merge(out, ml, 1, files, [&](MergeFileOptions& o) { o.keep_alt_names = c.keepAltNames; }))
            EXPECT_EQ(r, 0);
        // Checked on the merged database and again after a save and a read.
        const std::string saved = dir + "/merged" + std::to_string(c.keepAltNames) + ".cdb";
        ASSERT_EQ(covrexi_token_save(out, saved.c_str()), 0);
        covrexT again = covrex_OpenV(saved.c_str(), COVREX_API_VERSION);
        ASSERT_NE(again, nullptr);
        for (covrexT db : {out, again}) {
            covrexScopeT du = covrex_MatchDU(db, "work.top");
            ASSERT_NE(du, nullptr);
            auto* duScope = static_cast<covrexScope*>(du);
            // Five entries come in, two from the first input and three from the second. top.v and
            // inc.v are shared, which leaves three; a different replacement name does not make
            // top.v a second file.
            EXPECT_EQ(covrexi_scope_file_table_size(db, duScope), 3) << "top.v, inc.v, other.v";
            covrexSourceInfoT s{};
            covrex_GetScopeSourceInfo(db, du, &s);
            EXPECT_STREQ(covrex_GetFileName(db, &s.filehandle), "top.v");
            // The index comes from the unit's own source, just shown to be top.v, so this looks up
            // the replacement name of that very entry.
            const char* alt = covrexi_file_table_alt_name(db, duScope, s.filehandle.fileindex);
            EXPECT_STREQ(alt ? alt : "", c.topAlt) << "keep " << c.keepAltNames;
            covrexScopeT top = covrex_MatchScopeByPath(db, "top");
            ASSERT_NE(top, nullptr);
            // Statements are kept in source order (file number, then line).
            const std::vector<std::string> want = {"top.v:11=2", "inc.v:10=2", "other.v:12=1"};
            EXPECT_EQ(itemsOf(db, top), want) << "keep " << c.keepAltNames;
            // Having no global table and having an empty one are both accepted. A file entered
            // there would mean the unit's names had been moved out of its own table.
            auto* global = static_cast<covrexFileTable*>(db->fileTable);
            EXPECT_TRUE(!global || !global->first) << "the unit's files stay in its table";
        }
        covrex_Close(again);
        covrex_Close(out);
    }
}

// --- instances picked by a design-unit selection ---------------------------------------

TEST_F(CovrexMergeUnits, SelectedDesignUnitsGatherTheirInstancesUnderTheUnitsName)
{
    // top (work.top) holds u1 and u2, both of work.sub, and u1 holds leaf (work.leaf).
    auto build = [&](int64_t a, int64_t b) {
        covrexT db = newDb();
        covrexSourceInfoT src = at(1);
        covrexScopeT top = covrex_CreateScope(db, nullptr, "work.top", &src, 1, 1, COVREX_DU_MODULE, 0);
        // The 0x2 flag is there to be found again in the output, next to the 0x1 that the merge
        // adds to a selected unit.
        covrexScopeT sub = covrex_CreateScope(db, nullptr, "work.sub", &src, 1, 1, COVREX_DU_MODULE, 0x2);
        covrexScopeT leaf = covrex_CreateScope(db, nullptr, "work.leaf", &src, 1, 1, COVREX_DU_MODULE, 0);
        covrexScopeT t = covrex_CreateInstance(db, nullptr, "top", &src, 1, 1, COVREX_INSTANCE, top, 0);
        // This statement lies in the unselected parent. Its count of 7 would upset the sums below
        // if the parent were folded in by mistake.
        covrexCoverDataT d = countData(COVREX_STMTBIN, 7);
        covrexSourceInfoT s0 = at(5);
        covrex_CreateNextCover(db, t, nullptr, &d, &s0);
        for (const char* name : {"u1", "u2"}) {
            covrexScopeT u = covrex_CreateInstance(db, t, name, &src, 1, 1, COVREX_INSTANCE, sub, 0);
            for (int i = 0; i < 2; ++i) {
                covrexCoverDataT c = countData(COVREX_STMTBIN, (i == 0) == (name[1] == '1') ? a : b);
                covrexSourceInfoT s = at(20 + i);
                covrex_CreateNextCover(db, u, nullptr, &c, &s);
            }
            // Only u1 has a leaf below it, so the folded instance takes its child from one of the
            // two instances. Over two inputs the leaf's statement adds up to 3 + 3 = 6.
            if (name[1] == '1') {
                covrexScopeT l = covrex_CreateInstance(db, u, "leaf", &src, 1, 1, COVREX_INSTANCE, leaf, 0);
                covrexCoverDataT c = countData(COVREX_STMTBIN, 3);
                covrexSourceInfoT s = at(30);
                covrex_CreateNextCover(db, l, nullptr, &c, &s);
            }
        }
        // The value of a tells the inputs apart: build(1, 0) records test "ta" and build(2, 5)
        // records "tb".
        covrex_AddTest(db, "f", a == 1 ? "ta" : "tb", 1, 1.0, "ns", 1.0, "1", "", "", "", 0, "", "");
        return save(db);
    };
    const std::vector<std::string> files = {build(1, 0), build(2, 5)};
    struct Case {
        bool recursive;
        bool leafMerged;
    };
    // Without the recursive switch the selected instances come alone; with it the leaf below u1
    // comes too.
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        covrexi_merge_state_reset();
        // The selection is a list of names closed by a null pointer. The options hold just the
        // pointer, so the array has to live until the merge is done.
        const char* const names[] = {"work.sub", nullptr};
        covrexT out = newDb();
        MergeLevel ml;
        for (int r : merge(out, ml, 1, files, [&](MergeFileOptions& o) {
                 o.du_names = names;
                 o.path_recursive = c.recursive;
             }))
            EXPECT_EQ(r, 0);
        covrexScopeT du = covrex_MatchDU(out, "work.sub");
        ASSERT_NE(du, nullptr);
        // The mask looks at two bits: 0x2 was set when the input was built, and 0x1 is not in any
        // input.
        EXPECT_EQ(covrex_GetScopeFlags(out, du) & 0x3, 0x3u) << "the input's flags and the selected mark";
        EXPECT_EQ(covrex_MatchDU(out, "work.top") != nullptr, c.recursive)
            << "unselected units are merged only with the recursive switch";
        EXPECT_EQ(covrex_MatchScopeByPath(out, "top"), nullptr) << "only selected subtrees are merged";
        // The name is written as a Verilog escaped identifier, with a leading backslash and a
        // closing space, so the dot is part of one name. It sits at the top level, since the
        // parent "top" is not merged.
        covrexScopeT inst = covrex_MatchScopeByName(out, nullptr, "\\work.sub ");
        ASSERT_NE(inst, nullptr) << "both instances of work.sub fold into one named after it";
        EXPECT_EQ(covrex_GetScopeFlags(out, inst) & 1, 1u);
        // The folded instance must refer to the output's own copy of the unit, not merely to one
        // with the same name.
        EXPECT_EQ(covrex_GetInstanceDU(out, inst), du);
        EXPECT_EQ(itemsOf(out, inst), (std::vector<std::string>{":20=8", ":21=8"}))
            << "u1 and u2 of both inputs: 1+0+2+5 each";
        // The leaf is looked up below the folded instance, as its old path through top and u1 no
        // longer exists.
        covrexScopeT leaf = covrex_MatchScopeByName(out, inst, "leaf");
        EXPECT_EQ(leaf != nullptr, c.leafMerged) << "recursive " << c.recursive;
        if (leaf) {
            EXPECT_EQ(itemsOf(out, leaf), (std::vector<std::string>{":30=6"}));
        }
        covrex_Close(out);
    }
}

// --- statements of streamed inputs ---------------------------------------------------------

TEST_F(CovrexMergeUnits, StreamedStatementsPairInOrderAndFallBackWhenTheyDoNot)
{
    using Stmts = std::vector<std::pair<int, int64_t>>;  // line, count
    // Each element of inputs becomes one saved file with one test, so the position in inputs is
    // also the bit number in the test mask.
    struct Case {
        const char* what;
        int level;
        std::vector<Stmts> inputs;
        std::vector<std::string> want;  // the output's items, in order
        std::vector<uint8_t> bits;      // level 2: first test-mask byte of each output item
    };
    const Case cases[] = {
        {"same statements add up",
         1,
         {{{10, 1}, {11, 0}, {12, 2}}, {{10, 3}, {11, 0}, {12, 5}}},
         {":10=4", ":11=0", ":12=7"},
         {}},
        {"counts saturate", 1, {{{10, 2147483000}}, {{10, 1000}}, {{10, 5}}}, {":10=2147483647"}, {}},
        {"statements out of place",
         1,
         {{{10, 1}, {11, 1}, {12, 1}}, {{10, 1}, {20, 4}, {12, 1}, {11, 2}}},
         {":10=2", ":11=3", ":12=2", ":20=4"},
         {}},
        {"a statement missing",
         1,
         {{{10, 1}, {11, 1}, {12, 1}}, {{10, 1}, {12, 6}}, {{10, 1}, {11, 1}, {12, 1}}},
         {":10=3", ":11=2", ":12=8"},
         {}},
        {"test bits of the inputs that hit",
         2,
         {{{10, 1}, {11, 0}}, {{10, 0}, {11, 0}}, {{10, 2}, {11, 3}}},
         {":10=3", ":11=3"},
         {0x5, 0x4}},
        {"test bits after a fallback",
         2,
         {{{10, 1}, {11, 1}}, {{11, 1}, {10, 1}}, {{10, 1}, {11, 0}}},
         {":10=3", ":11=2"},
         {0x7, 0x3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> files;
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            const Stmts& stmts = c.inputs[i];
            const std::string test = "t" + std::to_string(i);
            files.push_back(
                save(design(test.c_str(), "1", "sig", 0, {}, 0, [&](covrexT db, covrexScopeT top) {
                    // Statements are created in the listed order, not sorted by line, because that
                    // order is what decides whether pairing by position works.
                    for (auto [line, n] : stmts) {
                        covrexCoverDataT d = countData(COVREX_STMTBIN, n);
                        covrexSourceInfoT s = at(line);
                        EXPECT_GE(covrex_CreateNextCover(db, top, nullptr, &d, &s), 0);
                    }
                })));
        }
        covrexT out = newDb();
        MergeLevel ml;
        for (int r : merge(out, ml, c.level, files))
            EXPECT_EQ(r, 0);
        covrexScopeT top = covrex_MatchScopeByPath(out, "top");
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(itemsOf(out, top), c.want);
        // The bits list is empty for the level 1 cases, so no mask is asked for there. Three
        // inputs need three bits, so the first byte holds them all.
        for (size_t i = 0; i < c.bits.size(); ++i) {
            covrexTestMaskT m{};
            ASSERT_EQ(covrex_GetCoverTestMask(out, top, static_cast<int>(i), &m), 0) << i;
            // This has to hold before bytes[0] is read.
            ASSERT_GE(m.bytecount, 1) << i;
            EXPECT_EQ(m.bytes[0], c.bits[i]) << i;
        }
        covrex_Close(out);
    }
}

// --- toggles combined in one step ---------------------------------------------------------

TEST_F(CovrexMergeUnits, CompactTogglesCombineInOneStep)
{
    // A toggle of kind k with bins {counts}, bin 1 excluded (0x20) when asked.
    auto toggle = [&](covrexT db, int kind, std::vector<int64_t> counts, bool excluded) {
        covrexSourceInfoT src = at(1);
        covrexScopeT blk = covrex_CreateScope(db, nullptr, "blk", &src, 1, 1, COVREX_BLOCK, 0);
        // The kind is set when the toggle is created. It is the property whose mismatch makes the
        // combine refuse.
        covrexScopeT tg = covrex_CreateToggle(db, blk, "t", nullptr, 0, kind, 0);
        // Bin 0 is named toggle_low and later ones toggle_high, so a toggle here should be given
        // two counts.
        for (size_t i = 0; i < counts.size(); ++i) {
            covrexCoverDataT d = countData(COVREX_TOGGLEBIN, counts[i]);
            EXPECT_GE(covrex_CreateNextCover(db, tg, i ? "toggle_high" : "toggle_low", &d, nullptr), 0);
        }
        if (excluded)
            covrex_SetCoverFlag(db, tg, 1, 0x20, 1);
        return tg;
    };
    // The counts are fixed for all rows: the output starts as {3, 0} and the input as {2, 5}. The
    // rows vary the kinds, the exclusions and how exclusions are joined.
    struct Case {
        const char* what;
        int outKind, inKind;
        bool outExcl, inExcl, intersect;
        int rc;
        int64_t low, high;
        uint32_t highExcl;
    };
    // A combine gives 3 + 2 = 5 and 0 + 5 = 5. United exclusions stay when either side has them,
    // intersected ones only when both do. The refused row keeps 3 and 0 and does not take over the
    // input's exclusion, so a refusal must happen before anything is written.
    const Case cases[] = {
        {"counts added", 4, 4, false, false, false, 0, 5, 5, 0},
        {"exclusions united", 4, 4, false, true, false, 0, 5, 5, 0x20},
        {"exclusions intersected", 4, 4, false, true, true, 0, 5, 5, 0},
        {"both excluded, intersected", 4, 4, true, true, true, 0, 5, 5, 0x20},
        {"other kind: refused, unchanged", 6, 4, false, true, false, -1, 3, 0, 0},
    };
    for (const Case& c : cases) {
        covrexT out = newDb();
        covrexT in = newDb();
        covrexScopeT o = toggle(out, c.outKind, {3, 0}, c.outExcl);
        covrexScopeT i = toggle(in, c.inKind, {2, 5}, c.inExcl);
        EXPECT_EQ(covrexi_combine_compact_toggle(out, o, in, i, c.intersect), c.rc) << c.what;
        covrexCoverDataT d{};
        ASSERT_EQ(covrex_GetCoverData(out, o, 0, nullptr, &d, nullptr), 0);
        EXPECT_EQ(covrexi_merge_count(d), c.low) << c.what;
        ASSERT_EQ(covrex_GetCoverData(out, o, 1, nullptr, &d, nullptr), 0);
        EXPECT_EQ(covrexi_merge_count(d), c.high) << c.what;
        // The mask covers the four bits 0x20 to 0x100, so the check also fails if another of these
        // flags appears beside the expected 0x20.
        EXPECT_EQ(d.flags & 0x1E0, c.highExcl) << c.what;
        covrex_Close(in);
        covrex_Close(out);
    }
    // A streamed input never combines in one step: its bins come after the toggle.
    covrexT made = newDb();
    toggle(made, 4, {1, 1}, false);
    const std::string path = save(made);
    covrexT out = newDb();
    covrexScopeT o = toggle(out, 4, {3, 0}, false);
    // Carries the output toggle into the read callback through its untyped user pointer and brings
    // the two counters back out.
    struct Probe {
        covrexT out;
        covrexScopeT o;
        int tried = 0, combined = 0;
    } probe{out, o};
    const int read = covrex_OpenReadStreamV(
        path.c_str(),
        [](void* ud, covrexCBDataT* cb) {
            auto* p = static_cast<Probe*>(ud);
            // The scope is reported before its bins have been read, which is the moment the
            // combine is tried on it.
            if (cb->reason == COVREX_REASON_SCOPE &&
                covrex_GetScopeType(cb->db, static_cast<covrexScopeT>(cb->obj)) == COVREX_TOGGLE) {
                ++p->tried;
                // A return of 0 means the combine was done, so the comparison adds 1 for each
                // success and 0 for each refusal.
                p->combined += covrexi_combine_compact_toggle(p->out, p->o, cb->db,
                                                              static_cast<covrexScopeT>(cb->obj), false) == 0;
            }
            // Returning -1 from this callback does not make the read fail: the test expects 0 from
            // the read itself.
            return -1;
        },
        &probe, COVREX_API_VERSION);
    EXPECT_EQ(read, 0);
    // Without this check the next one could pass simply because no toggle was ever reported.
    EXPECT_EQ(probe.tried, 1);
    EXPECT_EQ(probe.combined, 0);
    covrex_Close(out);
}

// --- test summaries and result tables -----------------------------------------------

TEST_F(CovrexMergeUnits, TestAssociatedMergesGiveEachTestItsSummaryAndResultTable)
{
    // Two one-test inputs whose databases carry a result-table cell of their own.
    auto withCell = [&](const char* test, int64_t hits, int64_t cell) {
        covrexT db = design(test, "1", "sig", 0, {hits, 0, 1}, hits);
        covrexAttrValueT v{};
        v.type = COVREX_ATTR_INT64;
        v.u.i64value = cell;
        // The cell belongs to the input database as a whole. After the merge the same position, 2
        // and 3, is looked up in the table of the single test that came from this input.
        EXPECT_EQ(covrexi_set_matrix_cell(db, 2, 3, &v), 0);
        return save(db);
    };
    // The cells are 70 and 71 in input order, so the value expected for test number i is 70 + i.
    // The hit counts differ too, which lets a summary given to the wrong test be noticed.
    const std::vector<std::string> files = {withCell("ta", 1, 70), withCell("tb", 0, 71)};
    struct Case {
        int level;
        bool summaries;
    };
    for (const Case c : {Case{1, false}, Case{2, true}, Case{3, true}}) {
        covrexi_merge_state_reset();
        covrexT out = newDb();
        MergeLevel ml;
        for (int r : merge(out, ml, c.level, files))
            EXPECT_EQ(r, 0) << c.level;
        ASSERT_EQ(covrex_NumTests(out), 2);
        int i = 0;
        // The output's tests are expected in input order, because i also selects the file to
        // compare with. The loop header advances i, so the early continue at level 1 keeps the two
        // in step.
        for (covrexObjT t = covrex_NextTest(out, nullptr); t; t = covrex_NextTest(out, t), ++i) {
            const auto* got = static_cast<const covrexSummaryT*>(covrexi_get_test_summary(out, t));
            ASSERT_EQ(got != nullptr, c.summaries) << "level " << c.level;
            covrexAttrValueT* cell = nullptr;
            // The lookup is made at every level, as its failure is the expected result at level 1
            // and its success at levels 2 and 3.
            const int rc = covrexi_test_matrix_cell(out, t, 2, 3, &cell);
            if (!c.summaries) {
                EXPECT_NE(rc, 0) << "no table below level 2";
                continue;
            }
            // The summary the input's own database gives when read whole, flags cleared.
            covrexSummaryT want{};
            ASSERT_EQ(
                covrex_GetCoverageSummary(files[static_cast<size_t>(i)].c_str(), &want, COVREX_API_VERSION),
                0);
            // The comparison covers the whole structure byte by byte, so the options must be zero
            // on this side as well.
            want.options = 0;
            EXPECT_EQ(std::memcmp(got, &want, sizeof want), 0) << "level " << c.level << " test " << i;
            EXPECT_EQ(got->designUnits, 1);
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(cell->u.i64value, 70 + i);
        }
        // Merged again at level 2, the tests of an input of several keep their own
        // summaries (compared with what the saved file holds: the file keeps its reals
        // to a few digits).
        if (c.level == 2) {
            // The two-test output of the first merge becomes a single input here. A summary
            // computed for that input as a whole would mix both tests, so each must bring its own
            // along.
            const std::string merged = dir + "/m2.cdb";
            ASSERT_EQ(covrexi_token_save(out, merged.c_str()), 0);
            // The second merge writes to another output, so what the engine remembers of the first
            // one has to be dropped.
            covrexi_merge_state_reset();
            covrexT again = newDb();
            MergeLevel ml2;
            for (int r : merge(again, ml2, 2, {merged}))
                EXPECT_EQ(r, 0);
            covrexT read = covrex_OpenV(merged.c_str(), COVREX_API_VERSION);
            covrexObjT a = covrex_NextTest(read, nullptr);
            covrexObjT b = covrex_NextTest(again, nullptr);
            ASSERT_NE(covrexi_get_test_summary(again, b), nullptr);
            EXPECT_EQ(std::memcmp(covrexi_get_test_summary(again, b), covrexi_get_test_summary(out, a),
                                  sizeof(covrexSummaryT)),
                      0);
            covrexAttrValueT* cell = nullptr;
            ASSERT_EQ(covrexi_test_matrix_cell(again, b, 2, 3, &cell), 0);
            // The first test still has the cell of the first original input, 70, after two merges.
            EXPECT_EQ(cell->u.i64value, 70);
            covrex_Close(read);
            covrex_Close(again);
        }
        covrex_Close(out);
    }
}

// --- cross expressions -------------------------------------------------------------------

/// Node by node equality of two trees (of any two databases).
bool sameTree(covrexT da, covrexExprT a, covrexT db, covrexExprT b)
{
    // Two missing trees are equal; a tree and a missing one are not. After this both pointers may
    // be used.
    if (!a || !b)
        return !a && !b;
    const int kind = covrex_GetExprType(da, a);
    // Kind and operator are settled first, so the switch below can read both nodes with the
    // accessor for one kind.
    if (kind != covrex_GetExprType(db, b) || covrex_GetExprOperator(da, a) != covrex_GetExprOperator(db, b))
        return false;
    // Integers, names and identifiers are leaves compared by value. The other kinds carry nothing
    // beyond their operator here and are compared through their children.
    switch (kind) {
    case COVREX_EXPR_INT: return covrex_GetExprIntValue(da, a) == covrex_GetExprIntValue(db, b);
    case COVREX_EXPR_NAME: return std::string(covrex_GetExprName(da, a)) == covrex_GetExprName(db, b);
    case COVREX_EXPR_IDENTIFIER: {
        const char *a1 = nullptr, *a2 = nullptr, *b1 = nullptr, *b2 = nullptr;
        covrex_GetExprIdentifier(da, a, &a1, &a2);
        covrex_GetExprIdentifier(db, b, &b1, &b2);
        // A missing second part differs from an empty one, since the null checks must agree before
        // the texts are compared. For the first part, null and empty count as the same.
        return std::string(a1 ? a1 : "") == (b1 ? b1 : "") && (a2 == nullptr) == (b2 == nullptr) &&
               std::string(a2 ? a2 : "") == (b2 ? b2 : "");
    }
    default: {
        // Children are walked in step, so their order matters: "x or y" is not the same tree as "y
        // or x".
        covrexExprT x = covrex_NextSubExpr(da, a, nullptr), y = covrex_NextSubExpr(db, b, nullptr);
        for (; x && y; x = covrex_NextSubExpr(da, a, x), y = covrex_NextSubExpr(db, b, y))
            if (!sameTree(da, x, db, y))
                return false;
        // The loop ends when either list runs out. If one side still has a child, the lists differ
        // in length and the trees are unequal.
        return !x && !y;
    }
    }
}

// Each case builds one input per expression, merges them at level 1 and compares the cross's tree
// with the expected one by meaning, because a combined tree need not have the same shape as one
// written by hand.
TEST_F(CovrexMergeUnits, CrossExpressionsTravelAndMerge)
{
    // "x in [lo:hi]" in db.
    auto within = [](covrexT db, int64_t lo, int64_t hi) {
        return covrex_NewExprBinary(db, COVREX_EXPR_OP_IN, covrex_NewExprName(db, "x"),
                                    covrex_NewExprBinary(db, COVREX_EXPR_OP_RANGE, covrex_NewExprInt(db, lo),
                                                         covrex_NewExprInt(db, hi)));
    };
    // A covergroup with coverpoints x and y and their cross "xy" carrying expr.
    auto withCross = [&](const char* test, const std::function<covrexExprT(covrexT)>& expr) {
        return design(test, "1", "sig", 0, {1}, 0, [&](covrexT db, covrexScopeT top) {
            covrexScopeT cg = covrex_CreateScope(db, top, "cg", nullptr, 1, 1, COVREX_COVERGROUP, 0);
            covrexScopeT x = covrex_CreateScope(db, cg, "x", nullptr, 1, 1, COVREX_COVERPOINT, 0);
            covrexScopeT y = covrex_CreateScope(db, cg, "y", nullptr, 1, 1, COVREX_COVERPOINT, 0);
            covrexScopeT pts[] = {x, y};
            covrexScopeT xy = covrex_CreateCross(db, cg, "xy", nullptr, 1, 0, 2, pts);
            ASSERT_NE(xy, nullptr);
            // The expression is built in the same database as the cross and stored straight into
            // its field. A null result leaves the cross without a tree.
            static_cast<covrexCrossScope*>(xy)->expr = expr(db);
        });
    };
    auto exprOf = [](covrexT db) {
        // A missing cross and a cross without a tree both give null here.
        covrexScopeT xy = covrex_MatchScopeByPath(db, "top/cg/xy");
        return xy ? static_cast<covrexExprT>(static_cast<covrexCrossScope*>(xy)->expr) : nullptr;
    };
    // Expected expressions are built in a scratch database and compared by meaning.
    covrexT want = newDb();
    struct Case {
        const char* what;
        std::vector<std::function<covrexExprT(covrexT)>> inputs;
        covrexExprT expect;
        bool firstHasTree = true;
    };
    auto none = [](covrexT) -> covrexExprT { return nullptr; };
    // For the ranges [0:10] and [2:5], the values excluded by both inputs are 2 to 5, so the
    // narrower range remains. When the first input has no tree, the cross already exists in the
    // output by the time the second arrives, and the second input's tree is not taken over.
    const Case cases[] = {
        {"the first input's tree is copied",
         {[&](covrexT db) { return within(db, 0, 10); }},
         within(want, 0, 10)},
        {"the union keeps what both exclude",
         {[&](covrexT db) { return within(db, 0, 10); }, [&](covrexT db) { return within(db, 2, 5); }},
         within(want, 2, 5)},
        {"equal trees stay",
         {[&](covrexT db) { return within(db, 2, 5); }, [&](covrexT db) { return within(db, 2, 5); }},
         within(want, 2, 5)},
        {"an input without a tree leaves the output's",
         {[&](covrexT db) { return within(db, 0, 10); }, none},
         within(want, 0, 10)},
        {"an existing cross without a tree gets none",
         {none, [&](covrexT db) { return within(db, 0, 3); }},
         nullptr,
         false},
    };
    for (const Case& c : cases) {
        covrexi_merge_state_reset();
        std::vector<std::string> files;
        // The list is still empty for the first input, which makes its test "ta"; a second one
        // becomes "tb".
        for (const auto& e : c.inputs)
            files.push_back(save(withCross(files.empty() ? "ta" : "tb", e)));
        // The writer keeps the tree and the reader gives it back.
        {
            covrexT first = covrex_OpenV(files.front().c_str(), COVREX_API_VERSION);
            ASSERT_NE(first, nullptr);
            // Checking the saved input first separates a tree lost in saving or reading from one
            // lost in the merge.
            EXPECT_EQ(exprOf(first) != nullptr, c.firstHasTree) << c.what;
            covrex_Close(first);
        }
        covrexT out = newDb();
        MergeLevel ml;
        for (int r : merge(out, ml, 1, files))
            EXPECT_EQ(r, 0) << c.what;
        covrexExprT got = exprOf(out);
        // A null expectation must be handled apart, as there is no tree to compare or to save
        // again.
        if (!c.expect) {
            EXPECT_EQ(got, nullptr) << c.what;
        } else {
            ASSERT_NE(got, nullptr) << c.what;
            EXPECT_EQ(covrexi_xsel_compare(out, got, want, c.expect), 1) << c.what;
            // And the merged tree survives a save and a read.
            const std::string saved = dir + "/x.cdb";
            ASSERT_EQ(covrexi_token_save(out, saved.c_str()), 0);
            covrexT back = covrex_OpenV(saved.c_str(), COVREX_API_VERSION);
            ASSERT_NE(back, nullptr);
            ASSERT_NE(exprOf(back), nullptr) << c.what;
            EXPECT_EQ(covrexi_xsel_compare(back, exprOf(back), want, c.expect), 1) << c.what;
            covrex_Close(back);
        }
        covrex_Close(out);
    }
    covrex_Close(want);
}

// Compares node by node with sameTree() rather than by meaning, since a file must give back
// exactly the tree it was given. Two crosses share the same coverpoints: "all" mixes the node
// kinds and "deep" goes beyond the nesting bound.
TEST_F(CovrexMergeUnits, CrossExpressionTreesOnFile)
{
    // Every node kind round trips; a tree nested past the reader's bound is not written
    // (the file stays readable, the cross has no tree).
    covrexT db = design("t", "1", "sig", 0, {1}, 0, [&](covrexT d, covrexScopeT top) {
        covrexScopeT cg = covrex_CreateScope(d, top, "cg", nullptr, 1, 1, COVREX_COVERGROUP, 0);
        covrexScopeT x = covrex_CreateScope(d, cg, "x", nullptr, 1, 1, COVREX_COVERPOINT, 0);
        covrexScopeT y = covrex_CreateScope(d, cg, "y", nullptr, 1, 1, COVREX_COVERPOINT, 0);
        covrexScopeT pts[] = {x, y};
        covrexScopeT all = covrex_CreateCross(d, cg, "all", nullptr, 1, 0, 2, pts);
        // Appending to a single node turns the two into a list, and the next append extends it.
        // The result is the list of -7, the identifier pair a, b, and the identifier c without a
        // second part.
        covrexExprT list =
            covrex_ExprAppend(d, covrex_NewExprInt(d, -7), covrex_NewExprIdentifier(d, "a", "b"));
        list = covrex_ExprAppend(d, list, covrex_NewExprIdentifier(d, "c", nullptr));
        // The whole tree reads "not x, or y in the list", which puts unary, binary, name, list,
        // integer and identifier nodes into one expression.
        static_cast<covrexCrossScope*>(all)->expr = covrex_NewExprBinary(
            d, COVREX_EXPR_OP_OR, covrex_NewExprUnary(d, COVREX_EXPR_OP_NOT, covrex_NewExprName(d, "x")),
            covrex_NewExprBinary(d, COVREX_EXPR_OP_IN, covrex_NewExprName(d, "y"), list));
        covrexScopeT deep = covrex_CreateCross(d, cg, "deep", nullptr, 1, 0, 2, pts);
        // One hundred nested negations around a single name make the tree deep while each level
        // stays trivial.
        covrexExprT e = covrex_NewExprName(d, "x");
        for (int i = 0; i < 100; ++i)
            e = covrex_NewExprUnary(d, COVREX_EXPR_OP_NOT, e);
        static_cast<covrexCrossScope*>(deep)->expr = e;
    });
    covrexScopeT all = covrex_MatchScopeByPath(db, "top/cg/all");
    covrexT keep = newDb();
    // The copy lives in a database of its own and is made before the save, so the later comparison
    // does not depend on the input database.
    covrexExprT original =
        covrexi_clone_expr(keep, static_cast<covrexExprT>(static_cast<covrexCrossScope*>(all)->expr));
    const std::string path = save(db);
    covrexT back = covrex_OpenV(path.c_str(), COVREX_API_VERSION);
    ASSERT_NE(back, nullptr);
    auto* got = static_cast<covrexExprT>(
        static_cast<covrexCrossScope*>(covrex_MatchScopeByPath(back, "top/cg/all"))->expr);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(sameTree(back, got, keep, original));
    // The identifier pair and the list came back as written.
    covrexExprT in = covrex_NextSubExpr(back, got, covrex_NextSubExpr(back, got, nullptr));
    covrexExprT items = covrex_NextSubExpr(back, in, covrex_NextSubExpr(back, in, nullptr));
    // The walk below relies on this node being the list, so any other kind stops the test here.
    ASSERT_EQ(covrex_GetExprType(back, items), COVREX_EXPR_LIST);
    covrexExprT first = covrex_NextSubExpr(back, items, nullptr);
    EXPECT_EQ(covrex_GetExprIntValue(back, first), -7);
    covrexExprT pair = covrex_NextSubExpr(back, items, first);
    const char *a = nullptr, *b = nullptr;
    ASSERT_EQ(covrex_GetExprIdentifier(back, pair, &a, &b), 0);
    EXPECT_STREQ(a, "a");
    EXPECT_STREQ(b, "b");
    covrexExprT single = covrex_NextSubExpr(back, items, pair);
    // b still points to the pair's second part from the call before, so the null expected below
    // shows that the call clears it for an identifier with one part.
    ASSERT_EQ(covrex_GetExprIdentifier(back, single, &a, &b), 0);
    EXPECT_STREQ(a, "c");
    EXPECT_EQ(b, nullptr);
    // No fourth element may follow, which shows that the list has not grown on its way through the
    // file.
    EXPECT_EQ(covrex_NextSubExpr(back, items, single), nullptr);
    // The cross itself must still be found, as its path is looked up and used directly; just its
    // expression is gone.
    EXPECT_EQ(static_cast<covrexCrossScope*>(covrex_MatchScopeByPath(back, "top/cg/deep"))->expr, nullptr);
    covrex_Close(back);
    covrex_Close(keep);
}

// --- expressions of old inputs -----------------------------------------------------------

TEST_F(CovrexMergeUnits, ExpressionsOfOldInputsGainTheirUdpLevel)
{
    // An input of version 6040019 has no "UDP" level under its expressions; the merge
    // makes one in the output, finds it again for the next input, and comes back up over
    // both levels at the expression's end (the block after the expression stays its
    // sibling). Such inputs are only read, never written by this library, so the input is
    // walked in memory.
    auto oldInput = [&]() {
        covrexT db = design("t", "1", "sig", 0, {1}, 0, [&](covrexT d, covrexScopeT top) {
            covrexSourceInfoT src = at(5);
            // The expression scope is created directly under top with nothing below it, which is
            // the layout of the old version.
            EXPECT_NE(covrex_CreateScope(d, top, "e", &src, 1, 1, COVREX_EXPR, 0), nullptr);
            covrexSourceInfoT later = at(9);
            // The block follows the expression under the same parent. It would end up inside the
            // expression if the merge came back up by one level instead of two.
            covrexScopeT after = covrex_CreateScope(d, top, "after", &later, 1, 1, COVREX_BLOCK, 0);
            covrexCoverDataT c = countData(COVREX_STMTBIN, 4);
            covrex_CreateNextCover(d, after, nullptr, &c, &later);
        });
        // The version is overwritten once the database is complete, and it is what the merge
        // context is given as inputVersion below.
        db->dbVersion = 6040019;
        return db;
    };
    covrexT out = newDb();
    MergeLevel ml;
    // The level object and the output serve both inputs, so this is done once, before the loop.
    covrexi_set_merge_level(&ml, out, 1, 0, nullptr);
    for (int i = 0; i < 2; ++i) {
        covrexT in = oldInput();
        // Each input gets a fresh context with its own version and first_input mark. The callback
        // receives it as user data, so it has to outlive the walk.
        auto ctx = covrexi_merge_ctx_new(out, false, false);
        ctx->level = &ml;
        ctx->first_input = i == 0;
        ctx->input_path = "old.cdb";
        ctx->inputVersion = covrex_DBVersion(in);
        // The engine is told of a new input before its first scope arrives, so that positions from
        // the previous input do not carry over.
        covrexi_merge_state_begin_input(out, nullptr);
        EXPECT_EQ(covrex_CallBack(in, nullptr, covrexi_merge_read_cb, ctx.get()), 0);
        // The context has a failure mark of its own, so a walk that returned 0 is not taken as
        // proof that the merge succeeded.
        EXPECT_FALSE(ctx->failed);
        covrex_Close(in);
    }
    covrexScopeT top = covrex_MatchScopeByPath(out, "top");
    ASSERT_NE(top, nullptr);
    std::vector<std::string> exprs;
    // The added level has the same scope type as the expression, so the outer loop sees "e" and
    // the inner loop uses the same type to find "UDP" beneath it.
    for (covrexScopeT c = covrex_NextSubScope(out, top, nullptr, COVREX_EXPR); c;
         c = covrex_NextSubScope(out, top, c, COVREX_EXPR)) {
        exprs.push_back(covrex_GetScopeName(out, c));
        std::vector<std::string> below;
        for (covrexScopeT u = covrex_NextSubScope(out, c, nullptr, COVREX_EXPR); u;
             u = covrex_NextSubScope(out, c, u, COVREX_EXPR))
            below.push_back(covrex_GetScopeName(out, u));
        // The comparison is with the exact list: a second input that did not find the level again
        // would leave two entries, and a missing level would leave none.
        EXPECT_EQ(below, std::vector<std::string>{"UDP"})
            << "one level below, found again for the second input";
    }
    EXPECT_EQ(exprs, std::vector<std::string>{"e"});
    // These two paths are where the block would land if the merge came back up by no level or by
    // just one.
    EXPECT_EQ(covrex_MatchScopeByPath(out, "top/e/UDP/after"), nullptr);
    EXPECT_EQ(covrex_MatchScopeByPath(out, "top/e/after"), nullptr);
    covrexScopeT after = covrex_MatchScopeByPath(out, "top/after");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(itemsOf(out, after), (std::vector<std::string>{":9=8"}));
    covrex_Close(out);
}

}  // namespace
