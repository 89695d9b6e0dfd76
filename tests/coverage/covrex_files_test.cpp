// File tables: numbering, find-or-append, per-scope tables, removal, renaming and the
// resolution of recorded names against the directories a run may have used.
#include "covrex_attr_support.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "coverage/covrex_files.h"
#include "coverage/covrex_history_api.h"

using namespace covtest;

namespace {

class CovrexFiles : public CovrexParts {
protected:
    void SetUp() override
    {
        CovrexParts::SetUp();
        covrexi_reset_resolve_cache();
        ::unsetenv("ZNV_WD");
    }
    void TearDown() override
    {
        ::unsetenv("ZNV_WD");
        covrexi_reset_resolve_cache();
        CovrexParts::TearDown();
    }

    covrexFileHandleT append(const char* name, const char* wd, covrexScope* s = nullptr)
    {
        covrexFileHandleT fh{};
        EXPECT_EQ(covrexi_file_table_append(db, &fh, s, name, wd), 0);
        return fh;
    }
    /// A name no other test (or worktree) resolves, so the process-wide cache cannot mix.
    static std::string unique(const char* base)
    {
        return std::string(base) + "_" + std::to_string(::getpid()) + ".v";
    }
};

TEST_F(CovrexFiles, NumberingAndFindOrAppend)
{
    covrexFileHandleT null{};
    EXPECT_EQ(covrex_CreateNullFileHandle(&null), 0);
    EXPECT_EQ(null.tableid, -1);
    EXPECT_EQ(null.fileindex, 0);
    EXPECT_EQ(covrex_IsValidFileHandle(db, &null), 0);
    EXPECT_EQ(covrex_CreateNullFileHandle(nullptr), -1);

    EXPECT_EQ(covrex_FileTableSize(db, nullptr), 0);
    covrexFileHandleT a = append("src/a.v", "/proj");
    covrexFileHandleT b = append("src/a.v", "/proj");
    EXPECT_EQ(a.tableid, 0);
    EXPECT_EQ(a.fileindex, 0);
    EXPECT_EQ(b.fileindex, 1);
    EXPECT_EQ(covrex_IsValidFileHandle(db, &b), 1);
    // Found again rather than appended: the first call appends, the second finds it.
    covrexFileHandleT found{};
    EXPECT_EQ(covrexi_file_handle_by_name(db, &found, du, "src/a.v", "/proj"), 0);
    EXPECT_EQ(found.tableid, 1);
    EXPECT_EQ(found.fileindex, 0);
    EXPECT_EQ(covrexi_file_handle_by_name(db, &found, du, "/proj/src/a.v", "/proj"), 0);
    EXPECT_EQ(found.fileindex, 0);
    EXPECT_EQ(covrex_FileTableSize(db, du), 1);
    // Given absolute, reduced against its work directory.
    covrexFileHandleT c = append("/proj/src/c.v", "/proj");
    EXPECT_STREQ(covrexi_file_table_workdir(db, nullptr, c.fileindex), "/proj");
    EXPECT_STREQ(covrexi_file_table_time(db, nullptr, c.fileindex), "");
    // Nothing of it exists here: the recorded name comes back.
    EXPECT_STREQ(covrex_FileTableName(db, nullptr, c.fileindex), "src/c.v");
    EXPECT_EQ(covrexi_file_handle_by_name(db, &found, nullptr, "/proj/src/c.v", "/proj"), 0);
    EXPECT_EQ(found.fileindex, c.fileindex);
    EXPECT_EQ(covrex_FileTableSize(db, nullptr), 3);

    // Names of the other system's form: the joined texts decide.
    covrexFileHandleT w = append("a.v", "D:\\w");
    EXPECT_EQ(covrexi_file_handle_by_name(db, &found, nullptr, "a.v", "D:\\w"), 0);
    EXPECT_EQ(found.fileindex, w.fileindex);
    EXPECT_EQ(covrexi_file_handle_by_name(db, &found, nullptr, "b/a.v", "D:\\w"), 0);
    EXPECT_EQ(found.fileindex, 4);  // appended
    EXPECT_EQ(covrex_FileTableSize(db, nullptr), 5);

    EXPECT_EQ(covrex_GetFileNum(db, &w), w.fileindex);
    reports().clear();
    EXPECT_EQ(covrex_GetFileNum(db, nullptr), -1);
    EXPECT_EQ(covrex_FileInfoToString(db, nullptr), nullptr);
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].text, "Bad argument number 2 to COVREX API function covrex_GetFileNum.");
    EXPECT_EQ(reports()[1].text, "Bad argument number 2 to COVREX API function covrex_FileInfoToString.");
    EXPECT_EQ(covrex_GetFileName(db, &null), nullptr);
    covrexFileHandleT unknownTable{7, 0};
    EXPECT_EQ(covrex_GetFileName(db, &unknownTable), nullptr);

    // The UCIS form finds or appends in the database's table.
    covrexFileHandleT* u = ucis_CreateFileHandle(db, "src/a.v", "/proj");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->fileindex, 0);
}

TEST_F(CovrexFiles, ScopeTablesAndRemoval)
{
    covrexScope* tg = covrex_CreateToggle(db, top, "t", nullptr, 0, COVREX_TOGGLE_SCALAR, 0);
    covrexFileHandleT fh{};
    reports().clear();
    EXPECT_EQ(covrexi_file_table_append(db, &fh, tg, "x.v", nullptr), -1);
    EXPECT_EQ(reportNumbers(), (std::vector<int>{6800}));
    EXPECT_EQ(covrex_FileTableUpdateName(db, tg, 0, "alt"), -1);

    append("db.v", "/d");  // the database's table is table 0
    covrexFileHandleT f0 = append("/w/one.v", nullptr, du);
    covrexFileHandleT f1 = append("/w/two.v", nullptr, du);
    covrexFileHandleT f2 = append("/w/three.v", nullptr, du);
    EXPECT_EQ(f0.tableid, 1);
    EXPECT_EQ(f2.fileindex, 2);
    EXPECT_EQ(covrex_GetFileTableScope(db, &f1), du);
    covrexFileHandleT dbEntry{0, 0};
    EXPECT_EQ(covrex_GetFileTableScope(db, &dbEntry), nullptr);
    EXPECT_STREQ(covrex_GetFileName(db, &f1), "/w/two.v");
    EXPECT_STREQ(covrex_GetFileName(db, &f1), "/w/two.v");  // the handle's cache

    EXPECT_EQ(covrex_FileTableRemove(db, du, "/w/two.v"), 0);
    EXPECT_EQ(covrex_FileTableSize(db, du), 3);
    EXPECT_EQ(covrex_FileTableName(db, du, 1), nullptr);
    EXPECT_EQ(covrex_GetFileName(db, &f1), nullptr);
    EXPECT_STREQ(covrex_FileTableName(db, du, 2), "/w/three.v");
    // Another design unit without a table of its own sees the database's in the size
    // and name calls only; an instance has none.
    covrexScope* du2 = covrex_CreateScope(db, nullptr, "work.other", nullptr, 1, 0, COVREX_DU_MODULE, 0);
    EXPECT_EQ(covrex_FileTableSize(db, du2), 1);
    EXPECT_STREQ(covrex_FileTableName(db, du2, 0), "db.v");
    EXPECT_EQ(covrexi_file_table_workdir(db, du2, 0), nullptr);
    EXPECT_EQ(covrex_FileTableSize(db, top), 0);
    EXPECT_EQ(covrexi_scope_file_table_size(db, nullptr), -1);
    EXPECT_EQ(covrex_FileTableRemove(db, du2, nullptr), -1);

    // Without a name the table leaves the registry but stays with its scope.
    EXPECT_EQ(covrex_FileTableRemove(db, du, nullptr), 0);
    EXPECT_EQ(covrexi_file_table_lookup(db, 1), nullptr);
    EXPECT_STREQ(covrex_FileTableName(db, du, 0), "/w/one.v");

    // Giving the scope's table another id.
    covrexFileHandleT newId{5, 0};
    EXPECT_EQ(covrexi_set_scope_file_table_id(db, du, &newId), 0);
    EXPECT_EQ(covrexi_file_table_lookup(db, 5),
              static_cast<covrexFileTable*>(covrexi_full(du)->ownFileTable));
    EXPECT_EQ(covrexi_set_scope_file_table_id(db, du2, &newId), -1);
}

TEST_F(CovrexFiles, EditingEntries)
{
    covrexFileHandleT fh = append("rtl/core.v", "/home/u/proj");
    EXPECT_EQ(covrex_FileTableUpdateName(db, nullptr, fh.fileindex, "core_alt"), 1);
    EXPECT_STREQ(covrexi_file_table_alt_name(db, nullptr, fh.fileindex), "core_alt");
    EXPECT_EQ(covrex_FileTableUpdateName(db, nullptr, 9, "x"), 0);

    struct Case {
        const char* from;
        const char* to;
        int result;
        const char* name;
        const char* workDir;
    } cases[] = {
        {"core", "top", 0, "rtl/top.v", "/home/u/proj"},       // in the name
        {"/home/u", "/data", 0, "rtl/top.v", "/data/proj"},    // in the work directory
        {"proj/rtl", "new/src", 0, "top.v", "/data/new/src"},  // across both: split again
        {"nowhere", "x", -1, "top.v", "/data/new/src"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(covrexi_file_table_substitute(db, nullptr, fh.fileindex, c.from, c.to), c.result);
        covrexFileEntry* e = static_cast<covrexFileTable*>(db->fileTable)->first;
        EXPECT_STREQ(e->name, c.name);
        EXPECT_STREQ(e->workDir, c.workDir);
    }
    EXPECT_EQ(covrexi_file_table_set_entry(db, nullptr, 0, "b.v", nullptr), 0);
    EXPECT_EQ(covrexi_file_table_workdir(db, nullptr, 0), nullptr);
    EXPECT_EQ(covrexi_file_table_set_entry(db, nullptr, 3, "b.v", nullptr), -1);

    // Find by alternative name: same base name and same alternative name.
    covrexFileHandleT alt{};
    EXPECT_EQ(covrexi_file_handle_by_name_alt(db, &alt, nullptr, "/elsewhere/b.v", "/x", "bee"), 0);
    EXPECT_EQ(alt.fileindex, 1);
    EXPECT_STREQ(covrexi_file_table_alt_name(db, nullptr, 1), "bee");
    covrexFileHandleT again{};
    EXPECT_EQ(covrexi_file_handle_by_name_alt(db, &again, nullptr, "/other/b.v", "/y", "bee"), 0);
    EXPECT_EQ(again.fileindex, 1);

    covrexFileHandleT entry{};
    EXPECT_EQ(covrexi_file_handle_of_entry(db, &entry, nullptr, 1), 0);
    EXPECT_EQ(entry.fileindex, 1);
    EXPECT_EQ(covrexi_file_handle_of_entry(db, &entry, nullptr, 7), 0);
    EXPECT_EQ(entry.tableid, -1);
    covrexFileHandleT renumbered{};
    EXPECT_EQ(covrexi_file_handle_renumber(db, &renumbered, &alt, 2), 0);
    EXPECT_EQ(renumbered.fileindex, 2);
    EXPECT_EQ(covrexi_file_handle_renumber(db, &renumbered, &alt, 3), -1);
}

TEST_F(CovrexFiles, ResolutionOrder)
{
    // dir/wd/<n1> exists, dir/env/<n1> and dir/env/<n2> exist, dir/run/<n3> exists.
    const std::string n1 = unique("first"), n2 = unique("second"), n3 = unique("third"),
                      n4 = unique("nowhere");
    for (const char* sub : {"wd", "env", "run", "db"})
        ASSERT_EQ(::mkdir(path(sub).c_str(), 0700), 0);
    writeFile(path("wd/") + n1, "");
    writeFile(path("env/") + n1, "");
    writeFile(path("env/") + n2, "");
    writeFile(path("run/") + n3, "");
    ::setenv("ZNV_WD", path("env").c_str(), 1);

    const std::string wd = path("wd");
    EXPECT_EQ(covrexi_resolve_file_path(wd.c_str(), n1.c_str(), db, 0), path("wd/") + n1);
    EXPECT_EQ(covrexi_resolve_file_path(wd.c_str(), n2.c_str(), db, 0), path("env/") + n2);

    // The first test record's run directory, through the history part.
    covrexObjT first = ucis_CreateHistoryNode(db, nullptr, "t", "t", UCIS_HISTORYNODE_TEST);
    ASSERT_NE(first, nullptr);
    addText(first, -1, "RUNCWD", path("run").c_str());
    EXPECT_EQ(covrexi_resolve_file_path(wd.c_str(), n3.c_str(), db, 0), path("run/") + n3);
    // Nothing exists: the name itself; absolute names and backslash names as they are.
    EXPECT_EQ(covrexi_resolve_file_path(wd.c_str(), n4.c_str(), db, 0), n4);
    EXPECT_STREQ(covrexi_resolve_file_path(nullptr, "/abs/x.v", db, 0), "/abs/x.v");
    EXPECT_STREQ(covrexi_resolve_file_path(nullptr, "\\\\srv\\x.v", db, 0), "\\\\srv\\x.v");
    EXPECT_EQ(covrexi_resolve_file_path(nullptr, "", db, 0), nullptr);

    // Results are kept per name: a later file does not change an earlier answer...
    writeFile(path("wd/") + n4, "");
    EXPECT_EQ(covrexi_resolve_file_path(wd.c_str(), n4.c_str(), db, 0), n4);
    covrexi_reset_resolve_cache();
    EXPECT_EQ(covrexi_resolve_file_path(wd.c_str(), n4.c_str(), db, 0), path("wd/") + n4);

    // ... and a file table entry resolves the same way.
    covrexFileHandleT fh = append(n2.c_str(), "/no/such/dir");
    EXPECT_EQ(covrex_GetFileName(db, &fh), path("env/") + n2);

    // A stored name of the other system's form is probed with '/'.
    ASSERT_EQ(::mkdir(path("wd/sub").c_str(), 0700), 0);
    const std::string n5 = unique("fifth");
    writeFile(path("wd/sub/") + n5, "");
    const std::string stored = "sub\\" + n5;
    EXPECT_EQ(covrexi_resolve_file_path(wd.c_str(), stored.c_str(), db, 0), wd + "/" + stored);
}

// The search asks the disk once per answer: the environment's folder is read once, and a
// folder found missing makes every path below it missing without another look.
TEST_F(CovrexFiles, WhatTheSearchFoundIsRemembered)
{
    const std::string n1 = unique("envfirst"), n2 = unique("envsecond"), n3 = unique("under"),
                      n4 = unique("later");
    for (const char* sub : {"envA", "envB"})
        ASSERT_EQ(::mkdir(path(sub).c_str(), 0700), 0);
    writeFile(path("envA/") + n1, "");
    writeFile(path("envB/") + n2, "");
    ::setenv("ZNV_WD", path("envA").c_str(), 1);
    EXPECT_EQ(covrexi_resolve_file_path(nullptr, n1.c_str(), db, 0), path("envA/") + n1);
    ::setenv("ZNV_WD", path("envB").c_str(), 1);
    EXPECT_EQ(covrexi_resolve_file_path(nullptr, n2.c_str(), db, 0), n2);  // read once

    const std::string gone = path("gone");
    EXPECT_EQ(covrexi_resolve_file_path((gone + "/sub").c_str(), n3.c_str(), db, 0), n3);
    ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((gone + "/other").c_str(), 0700), 0);
    writeFile(gone + "/other/" + n4, "");
    // The folder was missing when first looked at: what lies below it is not looked for.
    EXPECT_EQ(covrexi_resolve_file_path((gone + "/other").c_str(), n4.c_str(), db, 0), n4);
    covrexi_reset_resolve_cache();
    EXPECT_EQ(covrexi_resolve_file_path((gone + "/other").c_str(), n4.c_str(), db, 0), gone + "/other/" + n4);
    EXPECT_EQ(covrexi_resolve_file_path(nullptr, n2.c_str(), db, 0), path("envB/") + n2);
}

TEST_F(CovrexFiles, TimeStampsAndFileIdentity)
{
    const std::string file = path("f.v");
    writeFile(file, "x");
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    const long long now = st.st_mtime;
    // Recorded 10 seconds before the file's time: changed; 2 seconds: not (the slack).
    covrexFileHandleT fh{};
    ASSERT_EQ(
        covrexi_file_append(db, &fh, nullptr, "f.v", dir.c_str(), std::to_string(now - 10).c_str(), nullptr),
        0);
    // Another spelling of the same file is recognized by identity.
    const std::string other = dir + "/./f.v";
    EXPECT_STREQ(covrexi_file_time_of_path(db, other.c_str()), std::to_string(now - 10).c_str());
    EXPECT_EQ(covrexi_file_changed(db, other.c_str()), 1);
    EXPECT_EQ(covrexi_file_entry_changed(db, file.c_str(), fh.fileindex), 1);
    covrexi_file_table_set_entry(db, nullptr, fh.fileindex, "gone.v", nullptr);
    covrexFileHandleT fresh{};
    ASSERT_EQ(covrexi_file_append(db, &fresh, nullptr, file.c_str(), nullptr, std::to_string(now - 2).c_str(),
                                  nullptr),
              0);
    EXPECT_EQ(covrexi_file_changed(db, file.c_str()), 0);
    EXPECT_EQ(covrexi_file_time_of_path(db, path("missing.v").c_str()), nullptr);
    reports().clear();
    EXPECT_EQ(covrexi_file_time_of_path(db, nullptr), nullptr);
    EXPECT_EQ(reportNumbers(), (std::vector<int>{6809}));
}

TEST_F(CovrexFiles, SourcePositionsCarryTheHandle)
{
    covrexFileHandleT fh = append("x.v", "/w");
    covrexSourceInfoT src{fh, 12, 3};
    covrexScope* blk = covrex_CreateScope(db, top, "blk", &src, 1, 1, COVREX_BLOCK, 0);
    covrexSourceInfoT back{};
    ASSERT_EQ(covrex_GetScopeSourceInfo(db, blk, &back), 0);
    EXPECT_EQ(back.filehandle.tableid, fh.tableid);
    EXPECT_EQ(back.filehandle.fileindex, fh.fileindex);
    EXPECT_STREQ(covrex_GetFileName(db, &back.filehandle), "x.v");
}

}  // namespace
