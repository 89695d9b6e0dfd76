// Write streaming: a database described through a write stream (to a file, in both record
// forms, or to a callback) is the database the same calls build in memory: the file reads
// back to the same dump as a save of the in-memory one, and the callbacks of mode 4 are
// those of a streaming read of that save.
#include "covrex_attr_support.h"

#include <string>
#include <vector>

#include "covrex_dump_support.h"
#include "coverage/covrex_file.h"
#include "coverage/covrex_history.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_text_io.h"
#include "coverage/covrex_token_io.h"
#include "coverage/covrex_walk_write.h"

namespace covtest {
namespace {

class CovrexStreamWrite : public CovrexParts {
protected:
    // The newest report, put into failure messages; empty when nothing has been reported, since
    // back() needs an element.
    std::string lastText() const { return reports().empty() ? std::string() : reports().back().text; }

    void SetUp() override { CovrexParts::SetUp(); }

    /// The same calls for every handle; scopes are closed only while streaming.
    static void describe(covrexT d)
    {
        bool streaming = d->mode == COVREX_MODE_WRITE_STREAM || d->mode == COVREX_MODE_WRITE_STREAM_CB;
        // Closes the innermost scope still open. With an in-memory database it does nothing, so
        // both ways run through the same sequence of calls.
        auto close = [&] {
            if (streaming) {
                EXPECT_EQ(covrex_WriteStreamScope(d), 0);
            }
        };
        // The line feed inside "two\nlines" has to survive both record forms, in which it must not
        // end a record early.
        ASSERT_NE(covrex_AddTest(d, "/runs/a.cdb", "t1", 1, 5.0, "ns", 0.5, "7", "run", "-a", "two\nlines", 0,
                                 "today", "me"),
                  nullptr);
        covrexAttrValueT v{};
        v.type = COVREX_ATTR_INT;
        v.u.ivalue = 11;
        ASSERT_EQ(covrex_AttrAdd(d, nullptr, -1, "RUNS", &v), 0);
        covrexSourceInfoT src{{-1, 0}, 3, -1};
        covrexScopeT du = covrex_CreateScope(d, nullptr, "work.top", &src, 1, 1, COVREX_DU_MODULE, 0);
        ASSERT_NE(du, nullptr);
        close();
        covrexScopeT top =
            covrex_CreateInstanceByName(d, nullptr, "top", &src, 1, 1, COVREX_INSTANCE, "work.top", 0);
        ASSERT_NE(top, nullptr);
        covrexAttrValueT note{};
        note.type = COVREX_ATTR_STRING;
        note.u.svalue = "kept";
        // This has to come before the first child of top. Once a child has been started, a write
        // stream refuses attributes for the parent, as the last test shows.
        ASSERT_EQ(covrex_AttrAdd(d, top, -1, "NOTE", &note), 0);
        covrexCoverDataT stmt{};
        stmt.type = COVREX_STMTBIN;
        stmt.flags = COVREX_FLAG_IS_32BIT;
        for (int i = 0; i < 3; ++i) {
            stmt.data.int64 = static_cast<uint64_t>(i * 2);
            covrexSourceInfoT at{{-1, 0}, 10 + i, -1};
            ASSERT_GE(covrex_CreateNextCover(d, top, "s", &stmt, &at), 0);
        }
        covrexScopeT br = covrex_CreateScope(d, top, "branch#1", &src, 1, 1, COVREX_BRANCH, 0);
        ASSERT_NE(br, nullptr);
        covrexCoverDataT arm{};
        arm.type = COVREX_BRANCHBIN;
        arm.flags = COVREX_FLAG_IS_32BIT;
        arm.data.int64 = 4;
        ASSERT_GE(covrex_CreateNextCover(d, br, "true_branch", &arm, &src), 0);
        // Ends the branch scope, so that the toggles that follow are made under top again.
        close();
        // Kind 6 has two bins and kind 7 has six, each created under the names that belong to its
        // kind.
        for (int kind : {6, 7}) {
            covrexScopeT tg = covrex_CreateToggle(d, top, kind == 6 ? "clk" : "bus", nullptr, 0, kind, 0);
            ASSERT_NE(tg, nullptr);
            int bins = kind == 6 ? 2 : 6;
            static const char* const six[] = {"toggle_h_l", "toggle_l_h", "toggle_l_z",
                                              "toggle_z_l", "toggle_h_z", "toggle_z_h"};
            static const char* const two[] = {"toggle_low", "toggle_high"};
            for (int b = 0; b < bins; ++b) {
                covrexCoverDataT t{};
                t.type = COVREX_TOGGLEBIN;
                t.flags = COVREX_FLAG_IS_32BIT;
                // The counts differ within a toggle, 6 and 7 for "clk" and 7 to 12 for "bus", so
                // bins that change places change the dump.
                t.data.int64 = static_cast<uint64_t>(b + kind);
                ASSERT_GE(covrex_CreateNextCover(d, tg, kind == 6 ? two[b] : six[b], &t, nullptr), 0);
            }
            close();
        }
        // Kind 0 takes bins with names of its own, here the values of an enumeration, in place of
        // the fixed toggle names.
        covrexScopeT en = covrex_CreateToggle(d, top, "state", nullptr, 0, 0, 0);
        ASSERT_NE(en, nullptr);
        for (const char* value : {"IDLE", "RUN"}) {
            covrexCoverDataT t{};
            t.type = COVREX_TOGGLEBIN;
            t.flags = COVREX_FLAG_IS_32BIT;
            t.data.int64 = 3;
            ASSERT_GE(covrex_CreateNextCover(d, en, value, &t, nullptr), 0);
        }
        close();
        // Child scopes after the code coverage of their parent, in the order of a saved file.
        covrexScopeT blk = covrex_CreateScope(d, top, "blk", &src, 1, 1, COVREX_BLOCK, 0);
        ASSERT_NE(blk, nullptr);
        covrexScopeT inner = covrex_CreateScope(d, blk, "inner", &src, 1, 1, COVREX_FUNCTION, 0);
        ASSERT_NE(inner, nullptr);
        // Type and flags are still those of the statement bins above; only the count is new.
        stmt.data.int64 = 9;
        ASSERT_GE(covrex_CreateNextCover(d, inner, "s", &stmt, &src), 0);
        // The three calls end inner, blk and top in this order. Each scope opened while streaming
        // needs its own close, the innermost first.
        close();
        close();
        close();  // top
    }

    // Opens a file and loads its contents at once, so that a damaged file fails here under its own
    // name. The handle goes into opened, as the in-memory databases do; write streams stay out of
    // it because the tests close them and check the result.
    covrexT reopen(const std::string& file)
    {
        covrexT d = covrex_OpenV(file.c_str(), COVREX_API_VERSION);
        if (d) {
            opened.push_back(d);
            EXPECT_TRUE(covrexi_ensure_loaded(d)) << file;
        }
        return d;
    }
};

struct Log {
    std::vector<std::string> lines;
};

// Turns each callback into one line of reason, name and cover index, with the count added for a
// bin. Two runs are then compared as lists of strings. Attribute values are not part of a line.
int record(void* ud, covrexCBDataT* cb)
{
    auto* log = static_cast<Log*>(ud);
    std::string name;
    if (cb->reason == COVREX_REASON_TEST)
        name = static_cast<covrexHistoryNode*>(cb->obj)->logicalName;
    else if (cb->obj && cb->reason != 0 && cb->reason != 6)
        name = static_cast<covrexScope*>(cb->obj)->name ? static_cast<covrexScope*>(cb->obj)->name : "";
    std::string line = std::to_string(cb->reason) + " " + name + " " + std::to_string(cb->coverindex);
    if (cb->reason == COVREX_REASON_CVBIN) {
        covrexCoverDataT data{};
        // The count is fetched during the callback, through the database it hands over. If that
        // fails, the line lacks its count and the comparison shows it.
        if (covrex_GetCoverData(cb->db, static_cast<covrexScopeT>(cb->obj), cb->coverindex, nullptr, &data,
                                nullptr) == 0)
            line += " count " + std::to_string(data.data.int64);
    }
    log->lines.push_back(line);
    return COVREX_SCAN_CONTINUE;
}

TEST_F(CovrexStreamWrite, AFileWrittenByStreamingReadsBackAsTheSavedDatabase)
{
    covrexT mem = covrex_OpenV(nullptr, COVREX_API_VERSION);
    opened.push_back(mem);
    describe(mem);
    // A failed ASSERT inside describe leaves only describe, so the test has to ask for failures
    // itself before it goes on.
    ASSERT_FALSE(HasFailure());
    std::string saved = path("mem.cdb");
    // The run directory is given to tests made in memory only.
    ASSERT_EQ(covrex_AttrRemove(mem, covrexi_find_test(mem, "t1", 0), -1, "RUNCWD"), 0);
    ASSERT_EQ(covrex_Write(mem, saved.c_str(), nullptr, 1, -1), 0) << lastText();
    covrexT expected = reopen(saved);
    ASSERT_NE(expected, nullptr);
    std::string want = covrexDumpDatabase(expected);
    EXPECT_EQ(covrexDumpDatabase(mem), want);
    // Two dumps that both stopped early could still be equal. The innermost scope being present
    // shows that the whole tree was dumped.
    ASSERT_NE(want.find("S top/blk/inner "), std::string::npos) << want;

    for (int textForm : {0, 1}) {
        std::string out = path(textForm ? "stream.txt" : "stream.tok");
        covrexT w = covrex_OpenWriteStream(out.c_str());
        ASSERT_NE(w, nullptr);
        // The form is chosen after opening and before describe makes its first call, so the whole
        // description is written in one form.
        w->textForm = static_cast<uint8_t>(textForm);
        describe(w);
        ASSERT_FALSE(HasFailure()) << textForm << " " << lastText();
        // Cleared so that the check after closing sees only what covrex_Close reports.
        reports().clear();
        // The file is reopened only after this close has succeeded, because the stream is still
        // being written until then.
        ASSERT_EQ(covrex_Close(w), 0) << lastText();
        EXPECT_TRUE(reports().empty()) << lastText();
        covrexT back = reopen(out);
        ASSERT_NE(back, nullptr) << textForm << " " << lastText();
        EXPECT_EQ(covrexDumpDatabase(back), want) << textForm;
    }
}

TEST_F(CovrexStreamWrite, CallbackModeGivesTheCallbacksOfAStreamingRead)
{
    covrexT mem = covrex_OpenV(nullptr, COVREX_API_VERSION);
    opened.push_back(mem);
    describe(mem);
    ASSERT_FALSE(HasFailure());
    std::string saved = path("mem.cdb");
    // RUNCWD can stay in this database, unlike in the test above, because the recorded lines carry
    // no attributes.
    ASSERT_EQ(covrex_Write(mem, saved.c_str(), nullptr, 1, -1), 0) << lastText();
    Log read;
    ASSERT_EQ(covrex_OpenReadStreamV(saved.c_str(), record, &read, COVREX_API_VERSION), 0);

    Log written;
    // The same callback as for the read, with a log of its own, so the two lists differ only if
    // the callbacks do.
    covrexT w = covrexi_open_write_stream_cb(record, &written, COVREX_API_VERSION);
    ASSERT_NE(w, nullptr);
    describe(w);
    ASSERT_FALSE(HasFailure()) << lastText();
    ASSERT_EQ(covrex_Close(w), 0);
    // The read ends with the end of the tree, which a write stream has no record for.
    ASSERT_FALSE(read.lines.empty());
    EXPECT_EQ(read.lines.back().substr(0, 2), "6 ");
    // Only this last line is dropped. Everything before it must match in content, number and
    // order.
    read.lines.pop_back();
    EXPECT_EQ(written.lines, read.lines);
}

TEST_F(CovrexStreamWrite, AttributesOfAWrittenScopeAreRefusedAndNothingIsLost)
{
    std::string out = path("late.cdb");
    covrexT w = covrex_OpenWriteStream(out.c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_NE(covrex_AddTest(w, "/r.cdb", "t1", 1, 1.0, "ns", 0.1, "1", "run", "", "", 0, "", ""), nullptr);
    ASSERT_NE(covrex_CreateScope(w, nullptr, "work.m", nullptr, 1, 1, COVREX_DU_MODULE, 0), nullptr);
    ASSERT_EQ(covrex_WriteStreamScope(w), 0);
    covrexScopeT top =
        covrex_CreateInstanceByName(w, nullptr, "top", nullptr, 1, 1, COVREX_INSTANCE, "work.m", 0);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(covrex_CreateScope(w, top, "child", nullptr, 1, 1, COVREX_BLOCK, 0), nullptr);
    // Closes the child and leaves top open. The attribute below is therefore refused because top
    // has already been written, not because it is closed.
    ASSERT_EQ(covrex_WriteStreamScope(w), 0);
    covrexAttrValueT v{};
    v.type = COVREX_ATTR_INT;
    v.u.ivalue = 1;
    // Leaves the refused call as the only possible source of the report number checked next.
    reports().clear();
    EXPECT_EQ(covrex_AttrAdd(w, top, -1, "LATE", &v), -1);
    EXPECT_EQ(reportNumbers(), (std::vector<int>{6851}));
    // Closes top. The refusal must not have disturbed the stream, so this call and the closing of
    // the file still succeed.
    ASSERT_EQ(covrex_WriteStreamScope(w), 0);
    ASSERT_EQ(covrex_Close(w), 0);
    covrexT back = reopen(out);
    ASSERT_NE(back, nullptr);
    std::string dump = covrexDumpDatabase(back);
    // The child written before the refused call is still there, and the attribute has left no
    // trace in the file.
    EXPECT_NE(dump.find("S top/child "), std::string::npos) << dump;
    EXPECT_EQ(dump.find("LATE"), std::string::npos) << dump;
}

}  // namespace
}  // namespace covtest
