// The merge tests' fixture: a fresh engine and error handler per test, small databases
// of one design unit written to real token-form files, and merges of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_attr_text.h"
#include "coverage/covrex_db.h"
#include "coverage/covrex_error.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_items.h"
#include "coverage/covrex_merge.h"
#include "coverage/covrex_merge_state.h"
#include "coverage/covrex_merge_util.h"
#include "coverage/covrex_scope.h"
#include "coverage/covrex_summary.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_token_records.h"
#include "coverage/covrex_walk_write.h"
#include "msg/msg_severity.h"

namespace {

// Gives the merge tests their common ground: databases are built in memory, written to files in a
// directory of the test's own, closed, and then merged from those files into an output database,
// so every input passes through the real writer and reader. The usual path is design(), save(),
// merge() and then stmtCount() on the output. Messages raised on the way are collected in seen,
// where count() finds them by number. The engine keeps state outside the databases, which is why
// SetUp and TearDown both reset it.
struct Seen {
    int msgno;
    std::string text;
};

// The file part is the same for every position, so two positions made here differ by their line
// alone.
covrexSourceInfoT at(int line) { return covrexSourceInfoT{{-1, 0}, line, 0}; }

covrexCoverDataT countData(uint64_t type, int64_t count)
{
    covrexCoverDataT d{};
    d.type = type;
    d.flags = COVREX_FLAG_IS_32BIT;
    d.data.int64 = static_cast<uint64_t>(count);
    d.goal = 1;
    d.weight = 1;
    return d;
}

class CovrexMerge : public ::testing::Test {
protected:
    std::string dir;
    std::vector<Seen> seen;
    int serial = 0;

    void SetUp() override
    {
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        covrexi_merge_state_reset();
        covrex_RegisterErrorHandler(
            [](void* ud, covrexErrorT* e) {
                // The text is copied into the record, and a null text becomes an empty one because
                // a std::string must not be built from null.
                static_cast<std::vector<Seen>*>(ud)->push_back({e->msgno, e->msgstr ? e->msgstr : ""});
            },
            &seen);
        char tmpl[] = "/tmp/covrex_merge_XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
    }

    void TearDown() override
    {
        // The handler holds a pointer to seen, which goes away with the fixture, so it is
        // unregistered before anything else.
        covrex_RegisterErrorHandler(nullptr, nullptr);
        covrexi_merge_state_reset();
        covrexi_reset_error_state();
        covrexi_reset_handle_state();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)std::system(cmd.c_str());
    }

    int count(int msgno) const
    {
        int n = 0;
        for (const Seen& s : seen)
            n += s.msgno == msgno;
        return n;
    }

    static covrexT newDb() { return covrex_OpenV(nullptr, COVREX_API_VERSION); }

    /// Saves db in the token form and closes it; the file's path.
    std::string save(covrexT db)
    {
        // The serial number keeps the names apart, as a test needs several inputs on disk at the
        // same time.
        std::string path = dir + "/in" + std::to_string(serial++) + ".cdb";
        EXPECT_EQ(covrexi_token_save(db, path.c_str()), 0);
        covrex_Close(db);
        return path;
    }

    /// Saves db in the token (0) or the text (1) form and closes it; the file's path.
    std::string saveAs(covrexT db, int textForm)
    {
        std::string path = dir + "/f" + std::to_string(serial++) + (textForm ? ".txt" : ".cdb");
        EXPECT_EQ(textForm ? covrexi_text_save(db, path.c_str()) : covrexi_token_save(db, path.c_str()), 0);
        covrex_Close(db);
        return path;
    }

    /// A database with one test and a design unit "work.top" (signature sig, flags) with
    /// its instance "top" holding statements and a scalar toggle; build adds more.
    covrexT design(const char* testName, const char* seed, const char* sig, uint32_t duFlags,
                   std::vector<int64_t> stmts, int64_t toggleLow = 0,
                   const std::function<void(covrexT, covrexScopeT)>& build = {})
    {
        covrexT db = newDb();
        covrexSourceInfoT src = at(1);
        covrexScopeT du = covrex_CreateScope(db, nullptr, "work.top", &src, 1, 1, COVREX_DU_MODULE, duFlags);
        EXPECT_NE(du, nullptr);
        // Without a signature the attribute is left out altogether, which is a different input
        // from one with an empty text.
        if (sig) {
            EXPECT_EQ(covrexi_mattr_set_string(db, du, -1, "#DUSIGNATURE#", sig), 0);
        }
        covrexScopeT top = covrex_CreateInstance(db, nullptr, "top", &src, 1, 1, COVREX_INSTANCE, du, 0);
        EXPECT_NE(top, nullptr);
        for (size_t i = 0; i < stmts.size(); ++i) {
            covrexCoverDataT d = countData(COVREX_STMTBIN, stmts[i]);
            covrexSourceInfoT s = at(10 + static_cast<int>(i));
            EXPECT_GE(covrex_CreateNextCover(db, top, nullptr, &d, &s), 0);
        }
        covrexScopeT tg = covrex_CreateToggle(db, top, "clk", nullptr, 0, 4, 0);
        covrexCoverDataT lo = countData(COVREX_TOGGLEBIN, toggleLow);
        covrexCoverDataT hi = countData(COVREX_TOGGLEBIN, 1);
        EXPECT_GE(covrex_CreateNextCover(db, tg, "toggle_low", &lo, nullptr), 0);
        EXPECT_GE(covrex_CreateNextCover(db, tg, "toggle_high", &hi, nullptr), 0);
        // The additions come after the statements and "clk", so the item indexes of those stay the
        // same whatever build does.
        if (build)
            build(db, top);
        // A null name gives a database without a test record.
        if (testName) {
            EXPECT_NE(covrex_AddTest(db, "f", testName, 1, 10.0, "ns", 1.0, seed, "cmd", "args", "", 0,
                                     "date", "user"),
                      nullptr);
        }
        return db;
    }

    /// Merges the files into out at level (combine mode 0), first input flagged.
    std::vector<int> merge(covrexT out, MergeLevel& ml, int level, const std::vector<std::string>& files,
                           const std::function<void(MergeFileOptions&)>& tweak = {})
    {
        // The level is set once for the whole run, with the full list of inputs, and ml is then
        // shared by every file of the loop.
        covrexi_set_merge_level(&ml, out, level, 0, &files);
        std::vector<int> results;
        for (size_t i = 0; i < files.size(); ++i) {
            MergeFileOptions o;
            o.out_db = out;
            o.input_path = files[i].c_str();
            o.level = &ml;
            o.first_input = i == 0;
            // The tweak runs last, so it can override any option set above, for each input in
            // turn.
            if (tweak)
                tweak(o);
            // A failed input does not end the loop; results[i] belongs to files[i].
            results.push_back(covrexi_merge_file(o));
        }
        return results;
    }

    static int64_t stmtCount(covrexT db, const char* path, int index)
    {
        covrexScopeT s = covrex_MatchScopeByPath(db, path);
        covrexCoverDataT d{};
        // -1 stands for a missing scope or item, so a test can tell it from an item with count 0.
        // Nothing here is tied to statements: a toggle's path reads its bins.
        if (!s || covrex_GetCoverData(db, s, index, nullptr, &d, nullptr) != 0)
            return -1;
        return covrexi_merge_count(d);
    }
};

}  // namespace
