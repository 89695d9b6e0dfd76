// The merge engine on design units and their neighbours: file tables that design units
// carry, instances picked by a design-unit selection, toggles, test summaries and
// result tables, cross expressions and expression scopes of old inputs.
#include "covrex_merge_support.h"

#include "coverage/covrex_files.h"

namespace {

class CovrexMergeUnits : public CovrexMerge {
protected:
    /// A database whose unit work.top owns a file table (files: name, replacement name)
    /// and names its own source with entry 0; the instance "top" holds one statement per
    /// element of stmtFiles, each in that entry of the unit's table, at line 10 + i.
    covrexT unitWithFiles(const std::vector<std::pair<const char*, const char*>>& files,
                          const std::vector<int>& stmtFiles, const char* test)
    {
        covrexT db = newDb();
        covrexSourceInfoT src = at(1);
        covrexScopeT du = covrex_CreateScope(db, nullptr, "work.top", &src, 1, 1, COVREX_DU_MODULE, 0);
        EXPECT_NE(du, nullptr);
        std::vector<covrexFileHandleT> fh;
        for (auto [name, alt] : files) {
            covrexFileHandleT h{-1, 0};
            EXPECT_EQ(covrexi_file_append(db, &h, static_cast<covrexScope*>(du), name, nullptr, nullptr, alt), 0);
            fh.push_back(h);
        }
        static_cast<covrexFullScope*>(du)->fileIndex = fh.front().fileindex;
        covrexScopeT top = covrex_CreateInstance(db, nullptr, "top", &src, 1, 1, COVREX_INSTANCE, du, 0);
        for (size_t i = 0; i < stmtFiles.size(); ++i) {
            covrexCoverDataT d = countData(COVREX_STMTBIN, 1);
            covrexSourceInfoT s{fh[static_cast<size_t>(stmtFiles[i])], 10 + static_cast<int>(i), 0};
            EXPECT_GE(covrex_CreateNextCover(db, top, nullptr, &d, &s), 0);
        }
        covrex_AddTest(db, "f", test, 1, 1.0, "ns", 1.0, "1", "", "", "", 0, "", "");
        return db;
    }

    /// "file:line=count" of every item of scope, in item order.
    static std::vector<std::string> itemsOf(covrexT db, covrexScopeT scope)
    {
        std::vector<std::string> out;
        covrexSourceInfoT s{};
        covrexCoverDataT d{};
        for (int i = 0; covrex_GetCoverData(db, scope, i, nullptr, &d, &s) == 0; ++i) {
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
    struct Case {
        bool keepAltNames;
        const char* topAlt;   // replacement name of "top.v" in the merged unit's table
    };
    // The second input names top.v with another replacement name: kept names leave the
    // first one in place, otherwise the incoming one is recorded.
    const Case cases[] = {{false, "/b/top.v"}, {true, "/a/top.v"}};
    for (const Case& c : cases) {
        covrexi_merge_state_reset();
        const std::vector<std::string> files = {
            save(unitWithFiles({{"top.v", "/a/top.v"}, {"inc.v", nullptr}}, {1, 0}, "a")),
            save(unitWithFiles({{"top.v", "/b/top.v"}, {"other.v", nullptr}, {"inc.v", nullptr}}, {2, 0, 1}, "b")),
        };
        covrexT out = newDb();
        MergeLevel ml;
        for (int r : merge(out, ml, 1, files, [&](MergeFileOptions& o) { o.keep_alt_names = c.keepAltNames; }))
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
            EXPECT_EQ(covrexi_scope_file_table_size(db, duScope), 3) << "top.v, inc.v, other.v";
            covrexSourceInfoT s{};
            covrex_GetScopeSourceInfo(db, du, &s);
            EXPECT_STREQ(covrex_GetFileName(db, &s.filehandle), "top.v");
            const char* alt = covrexi_file_table_alt_name(db, duScope, s.filehandle.fileindex);
            EXPECT_STREQ(alt ? alt : "", c.topAlt) << "keep " << c.keepAltNames;
            covrexScopeT top = covrex_MatchScopeByPath(db, "top");
            ASSERT_NE(top, nullptr);
            // Statements are kept in source order (file number, then line).
            const std::vector<std::string> want = {"top.v:11=2", "inc.v:10=2", "other.v:12=1"};
            EXPECT_EQ(itemsOf(db, top), want) << "keep " << c.keepAltNames;
            auto* global = static_cast<covrexFileTable*>(db->fileTable);
            EXPECT_TRUE(!global || !global->first) << "the unit's files stay in its table";
        }
        covrex_Close(again);
        covrex_Close(out);
    }
}

} // namespace
