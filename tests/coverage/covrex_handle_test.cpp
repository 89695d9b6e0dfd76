// The database handle and the error reports of the coverage interface.
#include "covrex_fixture.h"

#include <cstdlib>
#include <cstring>

#include "base/pool.h"
#include "coverage/covrex_attr.h"
#include "coverage/covrex_history_api.h"
#include "coverage/covrex_token_io.h"
#include "msg/msg_catalog.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_report.h"
#include "platform/fault.h"

using namespace covtest;

namespace {

// Drives the database handle from open to close: databases in memory, files whose tree is read on
// first need, streams in both directions, and saves that replace the target whole or leave it as
// it was. The fixtures build on each other: the base gives a scratch folder and a recording
// handler, CovrexOpenFile saves a sample file there through the API, and CovrexWrite adds helpers
// to fill a database and read a saved one back. The library keeps state between calls, such as the
// current database and the registered handler, so handles are closed and the base resets around
// each test. Failures are judged by return value and recorded message numbers.
class CovrexHandle : public CovrexTest {};

TEST_F(CovrexHandle, NullPathMakesAnEmptyLoadedDatabase)
{
    covrexT db = covrex_OpenV(nullptr, 10020046);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->mode, 0);
    // With no file behind it the database counts as loaded at once; a database opened from a file
    // starts at 0.
    EXPECT_EQ(db->loaded, 1);
    EXPECT_EQ(db->path, nullptr);
    // The version the caller passes is kept on the handle, apart from the library's own version,
    // which the queries below return.
    EXPECT_EQ(db->clientApiVersion, 10020046);
    EXPECT_EQ(covrex_DBVersion(db), 20200052);
    EXPECT_STREQ(covrexi_db_version_text(db), "20200052");
    EXPECT_EQ(covrex_GetPathSeparator(db), '/');
    EXPECT_EQ(covrex_Filename(db), nullptr);
    EXPECT_EQ(db->duplicateCheck, 1);
    EXPECT_EQ(PoolKind(db->pool), 19);
    EXPECT_STREQ(PoolName(db->pool), "COVREX pool");
    EXPECT_EQ(covrex_Close(db), 0);
    EXPECT_TRUE(reports().empty());
    EXPECT_STREQ(covrexi_api_version_text(), "20200052");
    EXPECT_EQ(covrexi_api_version(), 20200052);
}

TEST_F(CovrexHandle, InvalidHandleReportsOnlyWhileAHandlerIsRegistered)
{
    covrex_RegisterErrorHandler(nullptr, nullptr);
    EXPECT_EQ(covrex_GetPathSeparator(nullptr), 0);
    EXPECT_EQ(covrexi_error_handler_active(), 0);
    EXPECT_TRUE(reports().empty());

    covrex_RegisterErrorHandler(recordingHandler, nullptr);
    msgInitialize();
    // Reporting goes through a bridge on the message handler stack that serves one report. The
    // depth must be the same afterwards, or handlers would pile up with each error.
    int depth = msgHandlerDepth();
    EXPECT_EQ(covrex_GetPathSeparator(nullptr), 0);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].msgno, 6804);
    EXPECT_EQ(reports()[0].severity, 2);
    EXPECT_EQ(reports()[0].text, "Database handle is not valid.");
    EXPECT_EQ(msgHandlerDepth(), depth);  // the bridge was consumed
}

TEST_F(CovrexHandle, EveryCallRefusesABadHandleWithItsFailureValue)
{
    // This record lives on the stack and is zeroed but for its magic, so the check has to reject
    // it before any other field is used, and covrex_Close must not release it.
    covrexDb fake{};
    fake.magic = 654321;  // a record whose magic word is wrong
    covrexT bad[] = {nullptr, &fake};
    for (covrexT db : bad) {
        reports().clear();
        EXPECT_EQ(covrex_SetPathSeparator(db, '.'), -1);
        EXPECT_EQ(covrex_GetPathSeparator(db), 0);
        EXPECT_EQ(covrex_Close(db), -1);
        EXPECT_EQ(ucis_Write(db, "x", nullptr, 1, -1), -1);
        EXPECT_EQ(covrex_Filename(db), nullptr);
        EXPECT_EQ(covrex_IsModified(db), 0);
        // Six refused calls give six reports, one each, although the failure value varies by
        // return type: -1, 0 or null.
        EXPECT_EQ(numbers(), (std::vector<int>{6804, 6804, 6804, 6804, 6804, 6804}));
        reports().clear();
        // The version queries answer 0 / NULL without a message.
        EXPECT_EQ(covrex_DBVersion(db), 0);
        EXPECT_EQ(covrexi_db_version_text(db), nullptr);
        EXPECT_TRUE(reports().empty());
    }
    // NULL sets the default level; a bad handle is refused.
    EXPECT_EQ(covrex_SetCompressionLevel(&fake, 4), -1);
    EXPECT_EQ(numbers(), (std::vector<int>{6804}));
}

TEST_F(CovrexHandle, PrintingHandlerPublishesTheRecord)
{
    // The printing handler takes the address of this pointer as its userdata and stores the error
    // record there, so the pointer must live as long as the handler may be called.
    covrexErrorT* seen = nullptr;
    covrex_RegisterErrorHandler(COVREX_ERROR_HANDLER_PRINT, &seen);
    testing::internal::CaptureStdout();
    EXPECT_EQ(covrex_SetPathSeparator(nullptr, '.'), -1);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->msgno, 6804);
    EXPECT_EQ(seen->severity, 2);
    EXPECT_STREQ(seen->msgstr, "Database handle is not valid.");
    EXPECT_NE(out.find("Database handle is not valid."), std::string::npos) << out;
    // Registering replaces the earlier handler and does not chain to it, so the recording one saw
    // nothing.
    EXPECT_TRUE(reports().empty());

    covrexErrorHandler handler = nullptr;
    void* userdata = nullptr;
    covrex_GetErrorHandler(&handler, &userdata);
    EXPECT_EQ(handler, COVREX_ERROR_HANDLER_PRINT);
    EXPECT_EQ(userdata, &seen);
    ucis_RegisterErrorHandler(recordingHandler, nullptr);
    // Either output can matter alone: a null userdata pointer is accepted here.
    covrex_GetErrorHandler(&handler, nullptr);
    EXPECT_EQ(handler, &recordingHandler);
}

TEST_F(CovrexHandle, XmlInterchangeCallsWarnAndFail)
{
    EXPECT_EQ(ucis_ReadXmlInterchange("a.xml", nullptr), nullptr);
    // The null database is not what gets reported: the answer is the warning about the missing
    // feature, not 6804.
    EXPECT_EQ(ucis_WriteXmlInterchange(nullptr, "a.xml", nullptr), -1);
    ASSERT_EQ(reports().size(), 2u);
    for (const Report& r : reports()) {
        EXPECT_EQ(r.msgno, 6875);
        EXPECT_EQ(r.severity, 1);
        EXPECT_EQ(r.text,
                  "The XML Interchange routines are not currently implemented.\n"
                  "Please contact Halvern support.");
    }
}

TEST_F(CovrexHandle, AReportNoHandlerSeesDoesNotSwallowTheNextMessage)
{
    msgInitialize();
    // The depth is taken before the handler check, so whatever that check or the report adds to
    // the stack must be gone at the end.
    int depth = msgHandlerDepth();
    ASSERT_EQ(covrexi_error_handler_active(), 1);
    msgReport(covrexi_origin(), 6806, 0);  // no catalog entry: nothing reaches the bridge
    // A bridge that got no message is not used up by delivery, so this call has to take it off;
    // left in place, it would catch the next, unrelated message.
    covrexi_error_report_done();
    EXPECT_EQ(msgHandlerDepth(), depth);
    EXPECT_TRUE(reports().empty());
    // The next report is its own.
    EXPECT_EQ(covrex_GetPathSeparator(nullptr), 0);
    EXPECT_EQ(numbers(), (std::vector<int>{6804}));
}

TEST_F(CovrexHandle, ObjectNamesOfMessages)
{
    covrexCBDataT ref;
    covrexi_init_src_info(&ref);
    EXPECT_STREQ(covrexi_object_name(&ref), "");
    covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
    covrexScope* top = build(db, nullptr, COVREX_INSTANCE, "top");
    covrexi_init_du_cbdata(&ref, db, top);
    EXPECT_STREQ(covrexi_object_name(&ref), "top");
    // The same scope gives a different name depending on how the reference was filled in: "top" as
    // a design unit, "<no name>" as a plain scope.
    covrexi_init_scope_cbdata(&ref, db, top, 0);
    EXPECT_STREQ(covrexi_object_name(&ref), "<no name>");
    // A reason the function does not know gives null, not an empty string, so callers have to
    // allow for both.
    ref.reason = 9;
    EXPECT_EQ(covrexi_object_name(&ref), nullptr);
    covrex_Close(db);
}

TEST_F(CovrexHandle, CompressionLevelDefaultAndPerHandle)
{
    EXPECT_EQ(covrex_SetCompressionLevel(nullptr, -5), -1);
    // The refused -5 left the default untouched. Success returns the level itself, as the 6 below
    // shows.
    EXPECT_EQ(covrexi_default_compression_level(), -1);
    EXPECT_EQ(covrex_SetCompressionLevel(nullptr, 6), 6);
    covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
    // A handle takes over the default when it is opened; changing the level on the handle later
    // leaves the default at 6.
    EXPECT_EQ(db->compressionLevel, 6);
    EXPECT_EQ(covrex_SetCompressionLevel(db, 2), 2);
    EXPECT_EQ(db->compressionLevel, 2);
    EXPECT_EQ(covrexi_default_compression_level(), 6);
    covrex_Close(db);
}

TEST_F(CovrexHandle, ReadStreamNeedsAFileName)
{
    EXPECT_EQ(covrex_OpenReadStreamV(nullptr, nullptr, nullptr, COVREX_API_VERSION), -1);
    EXPECT_EQ(numbers(), (std::vector<int>{6809}));
    EXPECT_EQ(reports()[0].text, "Filename is not specified.");
}

// --- opening files ---

class CovrexOpenFile : public CovrexTest {
protected:
    std::string db1;

    /// A design unit, an instance with a statement and a branch child with one bin, and a
    /// test record, saved to path.
    static void saveSample(const std::string& path)
    {
        covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        ASSERT_NE(db, nullptr);
        // The design unit is made before the instance, which needs it as an argument.
        covrexScope* du = covrex_CreateScope(db, nullptr, "work.top", nullptr, 1, 0, COVREX_DU_MODULE, 0);
        covrexSourceInfoT at{};
        at.line = 3;
        covrexScope* top = covrex_CreateInstance(db, nullptr, "top", &at, 1, 1, COVREX_INSTANCE, du, 0);
        ASSERT_NE(top, nullptr);
        ASSERT_GE(addCover(db, top, "#stmt#4#0#", COVREX_STMTBIN, 5, 4), 0);
        at.line = 9;
        covrexScope* br = covrex_CreateScope(db, top, "branch#1", &at, 1, 1, COVREX_BRANCH, 0);
        ASSERT_NE(br, nullptr);
        ASSERT_GE(addCover(db, br, "true", COVREX_BRANCHBIN, 2, 9), 0);
        // Without a test record ucis_Write would refuse this tree with message 6807, since it
        // holds more than test plans.
        ASSERT_NE(ucis_CreateHistoryNode(db, nullptr, "t", "t", UCIS_HISTORYNODE_TEST), nullptr);
        ASSERT_EQ(ucis_Write(db, path.c_str(), nullptr, 1, -1), 0);
        covrex_Close(db);
    }

    void SetUp() override
    {
        CovrexTest::SetUp();
        db1 = path("one.cdb");
        saveSample(db1);
        reports().clear();
    }

    /// The copy of db1 at name with the segment header line of id changed to declare no
    /// data (its end moved back to its start).
    std::string withEmptySegment(const char* name, int id)
    {
        std::string bytes = readFile(db1);
        const std::string marker = "UFILE_SEGMENT_ENDS_AT: ";
        for (size_t at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1)) {
            const size_t start = at + marker.size();
            const std::string idText = " " + std::to_string(id) + " ";
            // After the marker come two ten-digit numbers, each followed by a space: the start at
            // offset 0, the end at 11, and the space before the id at 21. The spaces on both sides
            // of the id keep 3 from matching 13 or 30.
            if (bytes.compare(start + 21, idText.size(), idText) == 0) {
                // Ten digits replace ten digits, so nothing in the file moves and the other
                // segments' bounds stay right.
                bytes.replace(start + 11, 10, bytes.substr(start, 10));
                std::string p = path(name);
                writeFile(p, bytes);
                return p;
            }
        }
        // ADD_FAILURE is used because a fatal assertion cannot stand in a function that returns a
        // value; the caller goes on with an empty path.
        ADD_FAILURE() << "no segment " << id;
        return {};
    }
};

TEST_F(CovrexOpenFile, DelayedReadBuildsTheTreeOnFirstNeed)
{
    covrexT db = covrex_Open(db1.c_str());
    ASSERT_NE(db, nullptr);
    // Opening has read only the header part: no scope exists until a call needs the tree.
    EXPECT_EQ(db->loaded, 0);
    EXPECT_EQ(db->firstTop, nullptr);
    EXPECT_EQ(covrexi_current_db(), db);
    EXPECT_STREQ(covrex_Filename(db), db1.c_str());

    covrex_ModifiedSinceSim(db);  // needs the whole tree
    EXPECT_EQ(db->loaded, 1);
    ASSERT_NE(db->firstDu, nullptr);
    EXPECT_STREQ(db->firstDu->name, "work.top");
    covrexScope* top = db->firstTop;
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top->name, "top");
    EXPECT_EQ(top->next, nullptr);
    EXPECT_EQ(covrexi_scope_item_count(db, top), 1);
    covrexCoverDataT data;
    ASSERT_EQ(covrexi_cover_item_data(db, top, 0, &data), 0);
    EXPECT_EQ(data.data.int64, 5u);
    EXPECT_STREQ(covrexi_cover_item_name(db, top, 0), "#stmt#4#0#");
    covrexScope* br = covrexi_lookup_child(db, top, "branch#1", COVREX_BRANCH);
    ASSERT_NE(br, nullptr);
    EXPECT_EQ(covrexi_scope_item_count(db, br), 1);
    // The current scope serves as the parent for newly built scopes, so the read must not leave
    // one set.
    EXPECT_EQ(db->currentScope, nullptr);
    // A second need does not read again.
    covrex_ModifiedSinceSim(db);
    // The same pointer and still no sibling: a second read would have added another top.
    EXPECT_EQ(db->firstTop, top);
    EXPECT_EQ(top->next, nullptr);
    EXPECT_EQ(covrex_Close(db), 0);
    // The open had made this database current, so closing it has to undo that.
    EXPECT_EQ(covrexi_current_db(), nullptr);
}

TEST_F(CovrexOpenFile, SwitchReadsTheBodyAtOnce)
{
    ::setenv("QZT_DISABLE_DELAYED_COVREX_READ", "", 1);
    covrexT db = covrex_Open(db1.c_str());
    ::unsetenv("QZT_DISABLE_DELAYED_COVREX_READ");
    ASSERT_NE(db, nullptr);
    // With the variable set, the tree is there right after the open, without a call that asks for
    // it.
    EXPECT_EQ(db->loaded, 1);
    EXPECT_NE(db->firstTop, nullptr);
    covrex_Close(db);
}

TEST_F(CovrexOpenFile, CallersSeparatorSurvivesTheDelayedRead)
{
    // The file keeps the separator of the database that was saved.
    covrexT made = covrex_Open(db1.c_str());
    ASSERT_NE(made, nullptr);
    covrex_SetPathSeparator(made, '.');
    covrexi_attr_store_int(made, nullptr, -1, "MERGELEVEL", 1);  // a change to save
    ASSERT_EQ(ucis_Write(made, db1.c_str(), nullptr, 1, -1), 0);
    covrex_Close(made);
    // The file holds '.'. A separator the caller sets before the tree is read must survive that
    // read; if none was set, the file's own comes in with it.
    for (bool setFirst : {true, false}) {
        covrexT db = covrex_Open(db1.c_str());
        ASSERT_NE(db, nullptr);
        if (setFirst)
            covrex_SetPathSeparator(db, ':');
        covrex_ModifiedSinceSim(db);
        EXPECT_EQ(covrex_GetPathSeparator(db), setFirst ? ':' : '.');
        covrex_Close(db);
    }
}

TEST_F(CovrexOpenFile, HeaderFailuresAndWarnings)
{
    const std::string notADatabase = path("text.cdb");
    writeFile(notADatabase, "\nbody\n");
    EXPECT_EQ(covrex_Open(notADatabase.c_str()), nullptr);
    EXPECT_FALSE(reports().empty());
    // A failed open must not leave its handle behind as the current database.
    EXPECT_EQ(covrexi_current_db(), nullptr);

    // A file whose database section declares no data: the open goes on after the warning.
    reports().clear();
    // Segment 3 holds the database section; its header line now says that it ends where it starts.
    const std::string cut = withEmptySegment("cut.cdb", 3);
    covrexT db = covrex_Open(cut.c_str());
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].msgno, 6836);
    EXPECT_NE(reports()[0].text.find(cut), std::string::npos) << reports()[0].text;
    covrex_Close(db);

    // A text-form file whose summary lines are damaged: the open goes on after the warning.
    reports().clear();
    covrexT text = covrex_Open(db1.c_str());
    ASSERT_NE(text, nullptr);
    covrex_ModifiedSinceSim(text);
    // Makes the save write the section as text, so that a summary line can be found and damaged
    // below.
    text->textForm = 1;
    const std::string damaged = path("summary.cdb");
    ASSERT_EQ(ucis_Write(text, damaged.c_str(), nullptr, 1, -1), 0);
    covrex_Close(text);
    SegmentedFile f(readFile(damaged));
    std::string section = f.data(3);
    const size_t line = section.find("\n0 0 0.000000 ");
    ASSERT_NE(line, std::string::npos);
    // The match begins with a newline, so line + 1 is the first digit. "0 0" becomes "x y",
    // equally long but no longer numbers.
    section.replace(line + 1, 3, "x y");
    // Deflating the changed text can give another size, so replace also moves the later segments
    // and rewrites the header lines.
    f.replace(3, section);
    writeFile(damaged, f.bytes);
    reports().clear();
    db = covrex_Open(damaged.c_str());
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].msgno, 6861);
    EXPECT_EQ(reports()[0].severity, 1);
    EXPECT_EQ(reports()[0].text,
              "Truncated or corrupted COVREX detected, couldn't retrieve summary segment from "
              "file '" +
                  damaged + "'.\nSystem may be unreliable, attempting to continue ...");
    covrex_Close(db);
}

TEST_F(CovrexOpenFile, AFileThatCannotBeOpenedFailsWithMessage7)
{
    const std::string missing = path("missing.cdb");
    EXPECT_EQ(covrex_Open(missing.c_str()), nullptr);
    ASSERT_EQ(numbers(), (std::vector<int>{7}));
    EXPECT_EQ(reports()[0].text, "Failed to open COVREX file \"" + missing + "\" in read mode.");
}

TEST_F(CovrexOpenFile, StreamingReadHandsRecordsToTheCaller)
{
    struct Seen {
        std::vector<int> reasons;
        // 100 is more than the eleven records of the sample, so by default the callback never
        // stops the read.
        int stopAfter = 100;
    } seen;
    // A lambda without captures converts to a plain function pointer, so its state has to travel
    // through the user data.
    auto cb = [](void* ud, covrexCBDataT* data) -> int {
        auto* s = static_cast<Seen*>(ud);
        s->reasons.push_back(data->reason);
        EXPECT_GE(data->db->mode, 2);
        // The record was added first, so with stopAfter 2 the second call is the one that asks to
        // stop.
        return static_cast<int>(s->reasons.size()) >= s->stopAfter ? COVREX_SCAN_STOP : COVREX_SCAN_CONTINUE;
    };
    EXPECT_EQ(covrex_OpenReadStream(db1.c_str(), cb, &seen), 0);
    const std::vector<int> all = seen.reasons;
    // The database and its test, the design unit, top with its statement, the branch with
    // its bin, their ends, the end of the database.
    EXPECT_EQ(all, (std::vector<int>{0, 2, 1, 5, 3, 4, 3, 4, 5, 5, 6}));
    seen.reasons.clear();
    seen.stopAfter = 2;  // a stop counts as success
    EXPECT_EQ(covrex_OpenReadStream(db1.c_str(), cb, &seen), 0);
    EXPECT_EQ(seen.reasons.size(), 2u);
    // A body cut short fails the read.
    const std::string bytes = readFile(db1);
    const std::string cut = path("cut.cdb");
    // The inner search finds the first marker and the outer one, starting a character later, the
    // second. The copy ends just before it, so one header line is left and no segment data.
    writeFile(cut, bytes.substr(
                       0, bytes.find("UFILE_SEGMENT_ENDS_AT: ", bytes.find("UFILE_SEGMENT_ENDS_AT: ") + 1)));
    // With the limit still at 2, an early stop would count as success and could hide the failure.
    seen.stopAfter = 100;
    EXPECT_EQ(covrexi_open_read_stream_alt(cut.c_str(), cb, &seen, COVREX_API_VERSION), -1);
    EXPECT_EQ(covrexi_current_db(), nullptr);
}

TEST_F(CovrexOpenFile, ClosingOutOfOrderLeavesNoReleasedHandleCurrent)
{
    std::string db2 = path("two.cdb");
    saveSample(db2);
    covrexT a = covrex_Open(db1.c_str());
    covrexT b = covrex_Open(db2.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->previousCurrent, a);
    EXPECT_EQ(covrex_Close(a), 0);
    // b held a as the database to return to. Closing a must clear that link, or closing b would
    // make a released handle current.
    EXPECT_EQ(b->previousCurrent, nullptr);
    EXPECT_EQ(covrexi_current_db(), b);
    EXPECT_EQ(covrex_Close(b), 0);
    EXPECT_EQ(covrexi_current_db(), nullptr);

    // Three deep: closing the middle one hands its link on.
    covrexT x = covrex_OpenV(nullptr, COVREX_API_VERSION);
    // Making x current by hand puts it at the bottom of the chain x, a, b.
    covrexi_make_current(x);
    a = covrex_Open(db1.c_str());
    b = covrex_Open(db2.c_str());
    EXPECT_EQ(a->previousCurrent, x);
    EXPECT_EQ(covrex_Close(a), 0);
    // b now skips the closed a and points to x, which becomes current again when b closes.
    EXPECT_EQ(b->previousCurrent, x);
    EXPECT_EQ(covrex_Close(b), 0);
    EXPECT_EQ(covrexi_current_db(), x);
    EXPECT_EQ(covrex_Close(x), 0);
    EXPECT_EQ(covrexi_current_db(), nullptr);
}

// --- writing ---

class CovrexWrite : public CovrexOpenFile {
protected:
    /// Gives db n test records.
    static void addTests(covrexT db, int n)
    {
        for (int i = 0; i < n; ++i) {
            // Names start at t0 on each call; the sample's own test is called t, so the two do not
            // collide.
            const std::string name = "t" + std::to_string(i);
            ASSERT_NE(ucis_CreateHistoryNode(db, nullptr, name.c_str(), name.c_str(), UCIS_HISTORYNODE_TEST),
                      nullptr);
        }
    }

    /// The names of the top-level scopes and the number of tests of the database in path.
    static std::string contents(const std::string& path)
    {
        // Opens the file anew, so the answer comes from what was saved and not from the handle
        // that saved it.
        covrexT db = covrex_Open(path.c_str());
        if (!db)
            return "<unreadable>";
        covrex_ModifiedSinceSim(db);  // reads the whole tree
        std::string out;
        for (covrexScope* s = db->firstTop; s; s = s->next)
            out += std::string(s->name) + " ";
        int tests = 0;
        for (covrexObjT n = covrex_NextHistoryNode(db, nullptr, COVREX_HISTORYNODE_TEST); n;
             n = covrex_NextHistoryNode(db, n, COVREX_HISTORYNODE_TEST))
            ++tests;
        out += std::to_string(tests) + " tests";
        covrex_Close(db);
        return out;
    }
};

TEST_F(CovrexWrite, NeedsTestDataUnlessOnlyTestplans)
{
    std::string out = path("out.cdb");
    covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
    // A database with nothing in it is refused as well: the exception for test plans needs at
    // least one plan.
    EXPECT_EQ(ucis_Write(db, out.c_str(), nullptr, 1, -1), -1);
    EXPECT_EQ(numbers(), (std::vector<int>{6807}));
    EXPECT_EQ(reports()[0].text, "No test data in the database, close failed.");

    covrexScope* plan = build(db, nullptr, COVREX_TESTPLAN, "plan");
    // The section lies below the plan, so contents, which lists only top-level scopes, names just
    // the plan.
    build(db, plan, COVREX_TESTPLAN, "section");
    reports().clear();
    EXPECT_EQ(ucis_Write(db, out.c_str(), nullptr, 1, -1), 0);
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(contents(out), "plan 0 tests");
    // Saving gives the in-memory database its path but leaves the mode at 0, so it can be changed
    // and saved again.
    EXPECT_STREQ(db->path, out.c_str());
    EXPECT_EQ(db->mode, 0);

    // One instance beside the plan ends the exception, and test data is required again.
    build(db, nullptr, COVREX_INSTANCE, "top");
    EXPECT_EQ(ucis_Write(db, out.c_str(), nullptr, 1, -1), -1);
    EXPECT_EQ(numbers(), (std::vector<int>{6807}));
    addTests(db, 1);
    EXPECT_EQ(ucis_Write(db, out.c_str(), nullptr, 1, -1), 0);
    covrex_Close(db);
    EXPECT_EQ(contents(out), "plan top 1 tests");
}

TEST_F(CovrexWrite, RefusedInStreamingModes)
{
    std::string out = path("stream.cdb");
    covrexT db = covrex_OpenWriteStream(out.c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(ucis_Write(db, path("x.cdb").c_str(), nullptr, 1, -1), -1);
    ASSERT_EQ(numbers(), (std::vector<int>{6810}));
    EXPECT_EQ(reports()[0].text, "API ucis_Write is not supported for STREAMING mode.");
    // The refused save does not harm the stream: it still closes into a file that opens, and needs
    // no test record for that.
    EXPECT_EQ(covrex_Close(db), 0);
    EXPECT_EQ(contents(out), "0 tests");
}

TEST_F(CovrexWrite, MergeLevelFromTheAttribute)
{
    struct Case {
        int nodes;
        bool hasAttr;
        int64_t attr;
        uint32_t level;
    } cases[] = {
        {2, true, 3, 3}, {2, true, 2, 2}, {2, true, 7, 0}, {2, false, 0, 1}, {2, true, 1, 1}, {1, true, 3, 0},
    };
    // With two tests the attribute values 1 to 3 are taken as they are, 7 is out of range and
    // gives 0, and a missing attribute gives 1. With a single test the level is 0 even when the
    // attribute says 3.
    for (const Case& c : cases) {
        covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        addTests(db, c.nodes);
        if (c.hasAttr) {
            ASSERT_EQ(covrexi_attr_store_int(db, nullptr, -1, "MERGELEVEL", c.attr), 0);
        }
        EXPECT_EQ(ucis_Write(db, path("m.cdb").c_str(), nullptr, 1, -1), 0);
        // The merge level occupies the low two bits, so the mask drops the other options.
        EXPECT_EQ(db->summaryOptions & 3, c.level) << c.nodes << " " << c.attr;
        covrex_Close(db);
    }
}

TEST_F(CovrexWrite, WritingOverTheSourceFileReplacesItWhole)
{
    covrexT db = covrex_Open(db1.c_str());
    ASSERT_NE(db, nullptr);
    addTests(db, 1);
    // The target is also the file this handle was opened from, so the sample's tree and test must
    // survive beside the added test: two in all.
    EXPECT_EQ(ucis_Write(db, db1.c_str(), nullptr, 1, -1), 0);
    covrex_Close(db);
    EXPECT_EQ(contents(db1), "top 2 tests");
    // Any temporary used for the save must be gone, leaving the target alone in the folder.
    EXPECT_EQ(listDir(), (std::vector<std::string>{"one.cdb"}));
}

TEST_F(CovrexWrite, WriteStreamLeavesAnExistingFileUntilClose)
{
    std::string out = path("s.cdb");
    writeFile(out, "previous\n");
    covrexT db = covrex_OpenWriteStreamV(out.c_str(), COVREX_API_VERSION);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->mode, 1);
    EXPECT_EQ(covrexi_stream_written(), 1);
    EXPECT_EQ(readFile(out), "previous\n");
    EXPECT_EQ(covrex_Close(db), 0);
    const std::string written = readFile(out);
    EXPECT_EQ(contents(out), "0 tests");

    // A close whose finish fails reports and keeps the old file.
    db = covrex_OpenWriteStreamV(out.c_str(), COVREX_API_VERSION);
    ASSERT_NE(db, nullptr);
    // Armed only after the open has succeeded, so it is the finishing write in the close that
    // fails.
    plat_fault_set(PlatOp::write, ENOSPC);
    EXPECT_EQ(covrex_Close(db), -1);
    EXPECT_EQ(readFile(out), written);
    // The two are the sample one.cdb from SetUp and s.cdb; a leftover temporary would make three.
    EXPECT_EQ(listDir().size(), 2u);
}

TEST_F(CovrexWrite, WriteStreamOpenFailuresNameTheFileKind)
{
    // The parent folders do not exist, so creating a file there fails for each of the three open
    // functions.
    std::string out = dir + "/missing/dir/x.cdb";
    struct Case {
        covrexT (*open)(const char*, int32_t);
        const char* kind;
    } cases[] = {{covrex_OpenWriteStreamV, "COVREX"},
                 {covrexi_open_write_toc, "coverstore TOC"},
                 {covrexi_open_write_data, "coverstore data"}};
    for (const Case& c : cases) {
        reports().clear();
        EXPECT_EQ(c.open(out.c_str(), COVREX_API_VERSION), nullptr);
        ASSERT_EQ(numbers(), (std::vector<int>{7}));
        EXPECT_EQ(reports()[0].text,
                  std::string("Failed to open ") + c.kind + " file \"" + out + "\" in write mode.");
    }
}

TEST_F(CovrexWrite, CallbackStreamAndOutputForms)
{
    covrexT db =
        covrexi_open_write_stream_cb([](void*, covrexCBDataT*) { return -1; }, nullptr, COVREX_API_VERSION);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->mode, 4);
    // This stream has a callback in place of a file, hence mode 4 and no file pointer.
    EXPECT_EQ(db->file, nullptr);
    EXPECT_EQ(covrex_Close(db), 0);
    covrexT toc = covrexi_open_write_toc(path("t.cdb").c_str(), COVREX_API_VERSION);
    ASSERT_NE(toc, nullptr);
    EXPECT_EQ(toc->outputForm, 1);
    covrex_Close(toc);
}

// --- a full disk under a real save ---

class CovrexSaveFailure : public CovrexTest {};

TEST_F(CovrexSaveFailure, AWriteOrCloseThatFailsFailsTheSaveAndKeepsTheOldFile)
{
    struct Case {
        const char* what;
        PlatOp op;
        int skip;  // calls of op that run for real first
    };
    // The first close of a save is that of the temporary's creation beside the target.
    const Case cases[] = {{"first write", PlatOp::write, 0},
                          {"second write", PlatOp::write, 1},
                          {"close of the written file", PlatOp::close, 1}};
    const std::string out = path("keep.cdb");
    // The interface's save, a write stream's close, and the token-form save a merge makes.
    const char* const modes[] = {" (save)", " (write stream)", " (token save)"};
    for (int mode = 0; mode < 3; ++mode) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + modes[mode]);
            // The old file is put back in each round, so the check at the end of the round speaks
            // only of that save.
            writeFile(out, "old contents\n");
            reports().clear();
            covrexT db = nullptr;
            int rc = 0;
            if (mode == 1) {
                // The header goes out at the open; the failure is armed for the rest.
                db = covrex_OpenWriteStream(out.c_str());
                ASSERT_NE(db, nullptr);
                // A stream creates its temporary at the open, before the fault is armed, so the
                // first close seen here is already that of the written file and nothing is
                // skipped.
                plat_fault_set(c.op, ENOSPC, 1, c.op == PlatOp::close ? 0 : c.skip);
                rc = covrex_Close(db);
            } else {
                db = covrex_OpenV(nullptr, COVREX_API_VERSION);
                ASSERT_NE(ucis_CreateHistoryNode(db, nullptr, "t", "t", UCIS_HISTORYNODE_TEST), nullptr);
                build(db, nullptr, COVREX_INSTANCE, "top");
                // The token save opens its temporary itself: its first close is the file's.
                plat_fault_set(c.op, ENOSPC, 1, mode == 2 && c.op == PlatOp::close ? 0 : c.skip);
                rc = mode == 0 ? ucis_Write(db, out.c_str(), nullptr, 1, -1)
                               : covrexi_token_save(db, out.c_str());
                covrex_Close(db);
            }
            EXPECT_EQ(rc, -1);
            // The fault is removed before the folder is checked and the next case armed, since it
            // would otherwise reach into later calls.
            plat_fault_reset();
            ASSERT_FALSE(reports().empty());
            const std::string& text = reports().back().text;
            // The token save names the temporary it was writing, beside the target.
            EXPECT_EQ(text.rfind("File I/O error with COVREX file " + out, 0), 0u) << text;
            const std::string reason = ": No space left on device.";
            EXPECT_EQ(text.substr(text.size() - reason.size()), reason) << text;
            EXPECT_EQ(readFile(out), "old contents\n");
            EXPECT_EQ(listDir(), (std::vector<std::string>{"keep.cdb"}));  // no temporary left
        }
    }
    // Without a failure the same save replaces the file with one that opens.
    covrexT db = covrex_OpenV(nullptr, COVREX_API_VERSION);
    ASSERT_NE(ucis_CreateHistoryNode(db, nullptr, "t", "t", UCIS_HISTORYNODE_TEST), nullptr);
    build(db, nullptr, COVREX_INSTANCE, "top");
    EXPECT_EQ(ucis_Write(db, out.c_str(), nullptr, 1, -1), 0);
    covrex_Close(db);
    covrexT back = covrex_Open(out.c_str());
    ASSERT_NE(back, nullptr);
    covrex_ModifiedSinceSim(back);  // reads the whole tree
    EXPECT_NE(covrexi_lookup_child(back, nullptr, "top", COVREX_INSTANCE), nullptr);
    covrex_Close(back);
}

}  // namespace

namespace {

// Every number of the coverage family is in the catalog at its level (3 Error, 2 Warning).
TEST(CovrexCoverageCatalog, FamilyLevels)
{
    // These levels are one higher than the severity a handler receives: 6804 is at 3 here and
    // reaches the handler as 2, while the warning 6875 is at 2 and arrives as 1.
    const int errors[] = {6800, 6801, 6802, 6803, 6804, 6807, 6808, 6809, 6810,  6811,  6813,  6814, 6816,
                          6817, 6818, 6819, 6821, 6822, 6823, 6824, 6825, 6827,  6828,  6829,  6830, 6831,
                          6832, 6833, 6834, 6837, 6838, 6842, 6844, 6847, 6848,  6850,  6851,  6852, 6853,
                          6854, 6855, 6860, 6873, 6882, 6883, 6884, 6891, 17330, 19021, 19022, 19023};
    const int warnings[] = {6820, 6835, 6840, 6846, 6856, 6857, 6859, 6861, 6864,  6866,
                            6867, 6868, 6869, 6872, 6875, 6877, 6889, 6893, 17209, 19073};
    msgInitialize();
    for (int n : errors) {
        MsgCatalogEntry* e = msgCatalogGet(n);
        // Stops at the first missing number, since the next line reads through the entry.
        ASSERT_NE(e, nullptr) << n;
        EXPECT_EQ(e->defaultLevel, 3) << n;
    }
    for (int n : warnings) {
        MsgCatalogEntry* e = msgCatalogGet(n);
        ASSERT_NE(e, nullptr) << n;
        EXPECT_EQ(e->defaultLevel, 2) << n;
    }
}

}  // namespace
