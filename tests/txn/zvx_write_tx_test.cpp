// Transaction write calls: stream symbols and arrays, handles, time checks, end, free and
// delete chains, attribute names, name ids, and the exact texts of their messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "txn/tr_engine.h"
#include "txn/zvx_write_tx.h"
#include "txn_fixture.h"
#include "types/hdl_value_ops.h"
#include "types/tr_debug.h"
#include "types/tr_types.h"
#include "types/type_desc.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/writer/zvx_wfile.h"

namespace {

// A database on a writer file at time 100 with a top module; messages go to a file.
struct Recorder {
    // Declared first and so destroyed last: the folder and the writer file are still there while
    // the destructor body closes the database.
    txnfix::WriterFile w;
    std::string messages;
    ZvxObj* top = nullptr;
    ZvxTxApiDb* db = nullptr;
    Recorder()
    {
        messages = w.dir.path + "/messages.txt";
        // The path can be set only now, because the folder exists once w is built. The reset that
        // follows lets the log start afresh with this path.
        setenv("QZT_TR_DBG_FILE", messages.c_str(), 1);
        tr_debug_reset();
        top = zvxWrtCreateRegion(zvxWrtGetRoot(w.fp), 20, "top", "work", "top", nullptr);
        db = zvxWrtTxDatabaseOpen(w.fp);
    }
    ~Recorder()
    {
        // The database is closed before w closes the file beneath it. The reset then closes the
        // message file before its folder is deleted, and the variable is removed so that later
        // tests do not log there.
        zvxWrtTxDatabaseClose(db);
        tr_debug_reset();
        unsetenv("QZT_TR_DBG_FILE");
    }
    // The messages printed since the last call, without the indent that the debug log
    // puts before every line at the outer level.
    std::string said()
    {
        tr_debug_reset();  // closes (and so flushes) the file
        std::ifstream in(messages);
        std::stringstream s;
        s << in.rdbuf();
        // Removing the file makes each call return new messages only. If nothing was logged since,
        // there is no file to open and the result is the empty string, which tests use to check
        // for silence.
        std::remove(messages.c_str());
        std::string text = s.str(), out;
        for (size_t i = 0; i < text.size(); ++i) {
            // One prefix is dropped per line, so deeper indents survive: "-- }" becomes "}", but
            // "---- }" stays, since its third character is not a space.
            if ((i == 0 || text[i - 1] == '\n') && text.compare(i, 3, "-- ") == 0)
                i += 3;
            // A prefix at the very end of the text moves i to the size, and this test then
            // prevents a read past the end.
            if (i < text.size())
                out += text[i];
        }
        return out;
    }
    // The default concurrency of 0 suits zvxWrtTxBegin. Streams meant for zvxWrtTxBeginAndEnd need
    // a nonzero one.
    ZvxObj* stream(const char* name, int conc = 0, const char* kind = "accCyTransaction")
    {
        return zvxWrtTxStreamCreate(db, top, name, kind, conc, 0);
    }
    // Gives "-" for a handle without a fiber, so that a comparison fails with readable text
    // instead of using a null object.
    std::string fiberOf(int h)
    {
        TrEngObj* f = zvxWrtTxHandleFiber(db, h);
        return f ? trEngObjName(f) : "-";
    }
};

TEST(ZvxWriteTx, StreamArraysAndTheirElements)
{
    Recorder r;
    ASSERT_NE(r.db, nullptr);
    // Two subscripts build two levels below the stream: 2 arrays of kind 1616, each holding 3
    // leaves of kind 1605, 6 leaves in total.
    ZvxObj* s = r.stream("s[2][3]");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kind, 1616);
    EXPECT_EQ(s->subKind, 1807) << "the stream's kind number";
    int arrays = 0, leaves = 0;
    for (ZvxObj* e = ObjFirstChild(s); e; e = e->next) {
        ++arrays;
        EXPECT_EQ(e->kind, 1616);
        for (ZvxObj* l = ObjFirstChild(e); l; l = l->next) {
            ++leaves;
            EXPECT_EQ(l->kind, 1605);
        }
    }
    EXPECT_EQ(arrays, 2);
    EXPECT_EQ(leaves, 6);
    // Asking for the same array again returns the existing object and builds no second one.
    EXPECT_EQ(r.stream("s[2][3]"), s);
    // Subscripts count from 0, so [1][2] is the last leaf. An element is named by its own
    // subscript, and its parent by the one before.
    ZvxObj* el = r.stream("s[1][2]");
    ASSERT_NE(el, nullptr);
    EXPECT_EQ(el->kind, 1605);
    EXPECT_STREQ(el->name, "[2]");
    EXPECT_STREQ(el->parent->name, "[1]");
    // Both are refused: "s[1]" stops at an array and not at a leaf, and in "s[2][0]" the first
    // subscript is outside 0 to 1.
    EXPECT_EQ(r.stream("s[1]"), nullptr);
    EXPECT_EQ(r.stream("s[2][0]"), nullptr);
    // The presence check accepts an element as well as the bare base name, which creation has
    // stored with its subscripts.
    EXPECT_EQ(zvxWriteIsStreamPresent(r.db, r.top, "s[1][2]"), 1);
    EXPECT_EQ(zvxWriteIsStreamPresent(r.db, r.top, "s"), 1);
    EXPECT_EQ(zvxWriteIsStreamPresent(r.db, r.top, "t"), 0);
    // Text after the subscripts: one plain stream of that name.
    ZvxObj* plain = r.stream("u[1]x");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->kind, 1605);
    EXPECT_STREQ(plain->name, "u[1]x");
    EXPECT_EQ(plain->subKind, 1807) << "second kind word";
    // Leaf fibers are named after the base name.
    int h = zvxWrtTxBegin(el, "RD", 100, 0);
    EXPECT_EQ(r.fiberOf(h), "s0");
    // The root of an array cannot carry transactions, so the call returns handle 0 and reports
    // why.
    EXPECT_EQ(zvxWrtTxBeginAndEnd(s, "RD", 10, 20, 0), 0);
    EXPECT_EQ(r.said(), "ERROR - The stream object appears to be an array and not a leaf stream.\n");
}

TEST(ZvxWriteTx, StreamCreationRefusals)
{
    Recorder r;
    EXPECT_EQ(zvxWrtTxStreamCreate(r.db, r.top, nullptr, "k", 0, 0), nullptr);
    EXPECT_EQ(zvxWrtTxStreamCreate(r.db, r.top, "", "k", 0, 0), nullptr);
    EXPECT_EQ(zvxWrtTxStreamCreate(nullptr, r.top, "a", "k", 0, 0), nullptr);
    // Messages pile up until said() is called, so one comparison checks the three refusals and
    // their order.
    EXPECT_EQ(r.said(),
              "FATAL - invalid stream name '<NULL>'.\n"
              "FATAL - invalid stream name ''.\n"
              "ERROR - apiDatabaseIsValid(): NULL pointer.\n");
    // Negative numbers only draw warnings, and the stream is still created.
    ZvxObj* s = zvxWrtTxStreamCreate(r.db, r.top, "n", "k", -1, -2);
    ASSERT_NE(s, nullptr);
    // The texts are compared character for character, including whether a message ends with a line
    // break.
    EXPECT_EQ(r.said(),
              "WARNING - zvxWrtTxCreateStream(): negative concurrency specified.\n"
              "WARNING - zvxWrtTxCreateStream(): illegal interest level specified.");
    EXPECT_EQ(zvxWrtTxStreamCreate(r.db, s, "x", "k", 0, 0), nullptr) << "parent is no scope";
    // A stream given as the parent is refused without a message, so the null result is the only
    // sign.
    EXPECT_EQ(r.said(), "");
}

TEST(ZvxWriteTx, ConcurrencySelectsTheBeginCall)
{
    Recorder r;
    ZvxObj* whole = r.stream("w", 1);
    ZvxObj* open = r.stream("o", 0);
    // A stream with nonzero concurrency refuses zvxWrtTxBegin, and one with zero refuses
    // zvxWrtTxBeginAndEnd. Both return handle 0 without a message, so callers must check the
    // handle.
    EXPECT_EQ(zvxWrtTxBegin(whole, "T", 10, 0), 0);
    EXPECT_EQ(zvxWrtTxBeginAndEnd(open, "T", 10, 20, 0), 0);
    EXPECT_EQ(r.said(), "");
    // The handles are 1 and 2, so the refused calls above used up no number. The spans 10 to 20
    // and 15 to 30 overlap, which puts the second transaction on a new fiber, w1.
    const int a = zvxWrtTxBeginAndEnd(whole, "T", 10, 20, 0);
    const int b = zvxWrtTxBeginAndEnd(whole, "T", 15, 30, 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(r.fiberOf(a), "w0");
    EXPECT_EQ(r.fiberOf(b), "w1");
    struct Case {
        int64_t b, e;
        const char* said;
    };
    const Case cases[] = {{10, 200, "ERROR - end tx in the future.\n"},
                          {10, -5, "ERROR - end tx before time zero.\n"},
                          {50, 40, "ERROR - end tx before it has begin.\n"},
                          {200, 150, "ERROR - start tx in the future.\nERROR - end tx in the future.\n"}};
    // A bad time is reported, but the transaction still gets a handle. The file stands at time
    // 100, so 200 lies in the future. A time out of range hides the order check: 200 to 150 gives
    // two future errors and no "before it has begin" error.
    for (const Case& c : cases) {
        EXPECT_GT(zvxWrtTxBeginAndEnd(whole, "T", c.b, c.e, 0), 0);
        EXPECT_EQ(r.said(), c.said) << c.b << ".." << c.e;
    }
}

TEST(ZvxWriteTx, BeginChecksNamesAndTimes)
{
    Recorder r;
    ZvxObj* s = r.stream("m");
    // A missing name is fatal and gives no handle, while the name with a space below gives a
    // warning and a usable handle.
    EXPECT_EQ(zvxWrtTxBegin(s, nullptr, 10, 0), 0);
    EXPECT_EQ(zvxWrtTxBegin(s, "", 10, 0), 0);
    EXPECT_EQ(r.said(), "FATAL - NULL transaction name.\nFATAL - NULL transaction name.\n");
    const int a = zvxWrtTxBegin(s, "a b", 10, 0);
    EXPECT_GT(a, 0);
    EXPECT_EQ(r.said(), "WARNING - invalid name for tx: a b\n");
    // Times outside 0 to 100 are reported, yet the transaction is opened. The one from "a b" is
    // still open on m0, so these two go to m1 and m2.
    const int b = zvxWrtTxBegin(s, "T", 500, 0);
    EXPECT_EQ(r.said(), "ERROR - start tx in the future.\n");
    const int c = zvxWrtTxBegin(s, "T", -3, 0);
    EXPECT_EQ(r.said(), "ERROR - start tx before time zero.\n");
    EXPECT_EQ(r.fiberOf(b), "m1");
    EXPECT_EQ(r.fiberOf(c), "m2");
    // A null stream and an object that is no stream are both refused, each with its own text.
    EXPECT_EQ(zvxWrtTxBegin(nullptr, "T", 1, 0), 0);
    EXPECT_EQ(zvxWrtTxBegin(r.top, "T", 1, 0), 0);
    EXPECT_EQ(r.said(), "FATAL - invalid stream object.\nFATAL - invalid stream API object.\n");
}

TEST(ZvxWriteTx, EndFreeAndDeleteChains)
{
    Recorder r;
    ZvxObj* s = r.stream("m");
    const int p = zvxWrtTxBegin(s, "P", 10, 0);
    // The last argument is the parent handle. Children stay on the fiber of their parent, so G is
    // on m0 although P and C are still open there.
    const int c = zvxWrtTxBegin(s, "C", 20, p);
    const int g = zvxWrtTxBegin(s, "G", 30, c);
    EXPECT_EQ(r.fiberOf(g), "m0");
    zvxWrtTxEnd(r.db, p, 50);
    EXPECT_EQ(r.said(), "");
    // The whole chain ended at 50: ending the child again only warns.
    zvxWrtTxEnd(r.db, g, 60);
    EXPECT_EQ(r.said(), "WARNING - This TX has already been ended.");
    // 99 was never given out, and an unknown handle is reported as a NULL one.
    zvxWrtTxEnd(r.db, 99, 60);
    EXPECT_EQ(r.said(), "FATAL - a NULL transaction handle in zvxWrtTxEnd().\n");

    const int q = zvxWrtTxBegin(s, "Q", 60, 0);
    zvxWrtTxEnd(r.db, q, 55);
    EXPECT_EQ(r.said(), "ERROR - trying to end a transaction before it has begun.\n");
    const int f = zvxWrtTxBegin(s, "F", 70, 0);
    // Freeing a transaction that is still open warns, but the handle is gone afterwards all the
    // same.
    zvxWrtTxFree(r.db, f);
    EXPECT_EQ(r.said(), "WARNING - This TX has NOT been ended.\n");
    // A freed handle is gone for good and never given out again.
    zvxWrtTxEnd(r.db, f, 80);
    zvxWrtTxFree(r.db, f);
    zvxWrtTxDelete(r.db, f);
    EXPECT_EQ(r.said(),
              "FATAL - a NULL transaction handle in zvxWrtTxEnd().\n"
              "FATAL - a NULL transaction handle in zvxWrtTxFree().\n"
              "FATAL - a NULL transaction handle in zvxWrtTxDelete().\n");
    const int next = zvxWrtTxBegin(s, "N", 80, 0);
    // Numbers keep counting up after a free, so an old handle cannot come to mean a newer
    // transaction.
    EXPECT_EQ(next, f + 1);

    // Delete takes the open children along.
    const int dp = zvxWrtTxBegin(s, "DP", 90, 0);
    const int dc = zvxWrtTxBegin(s, "DC", 91, dp);
    // Unlike free, delete accepts an open transaction without a warning. The child's handle goes
    // with it, as the next call shows.
    zvxWrtTxDelete(r.db, dp);
    EXPECT_EQ(r.said(), "");
    zvxWrtTxEnd(r.db, dc, 95);
    EXPECT_EQ(r.said(), "FATAL - a NULL transaction handle in zvxWrtTxEnd().\n");
    // Ending P also ended C and G but did not free them, so each needs its own free. The handles
    // f, dp and dc are already gone and are left out.
    for (int h : {p, c, g, q, next})
        zvxWrtTxFree(r.db, h);
}

TEST(ZvxWriteTx, AttributeNames)
{
    Recorder r;
    ZvxObj* s = r.stream("m");
    const int h = zvxWrtTxBegin(s, "T", 10, 0);
    const int32_t v = 3;
    type_desc* i32 = td_builtin_integer32();
    struct Case {
        const char* name;
        bool ok;
        const char* said;
    };
    // A leading backslash permits a space in the name. A null name is reported like an empty one,
    // and "<anonymous>" is refused as a prefix too, as the row ending in 42 shows.
    const Case cases[] = {{"data", true, ""},
                          {"\\odd name", true, ""},
                          {"odd name", false, "WARNING - an invalid name: 'odd name'.\n"},
                          {"", false, "WARNING - an invalid name: ''.\n"},
                          {nullptr, false, "WARNING - an invalid name: ''.\n"},
                          {"<anonymous>", false, "WARNING - an anonymous name.\n"},
                          {"<anonymous>42", false, "WARNING - an anonymous name.\n"}};
    for (const Case& c : cases) {
        // Zero means that the attribute was added.
        const int res = zvxWrtTxAddAttribute(r.db, h, i32, &v, c.name, 0);
        EXPECT_EQ(res == 0, c.ok) << (c.name ? c.name : "NULL");
        EXPECT_EQ(r.said(), c.said) << (c.name ? c.name : "NULL");
    }
    type_desc str{};
    str.kind = TD_STRING;
    str.size = 4;
    str.flags = TDF_VALID;
    SvString text = nullptr;
    // "data" was added above as an integer. The same name with a string type on the same
    // transaction is refused.
    EXPECT_NE(zvxWrtTxAddAttribute(r.db, h, &str, &text, "data", 0), 0);
    EXPECT_EQ(r.said(), "ERROR - an overloaded name: 'data'.\n");
    // Each call has one bad argument, and the message names that parameter. 77 is a handle that
    // was never given out.
    EXPECT_NE(zvxWrtTxAddAttribute(r.db, 77, i32, &v, "x", 0), 0);
    EXPECT_NE(zvxWrtTxAddAttribute(r.db, h, nullptr, &v, "x", 0), 0);
    EXPECT_NE(zvxWrtTxAddAttribute(r.db, h, i32, nullptr, "x", 0), 0);
    EXPECT_EQ(r.said(),
              "FATAL - a NULL transaction 'txID' parameter.\n"
              "FATAL - a NULL transaction 'type' parameter.\n"
              "FATAL - a NULL transaction 'value' parameter.\n");
    EXPECT_NE(zvxWrtTxRecordRelation(r.db, h, 77, "user"), 0);
    EXPECT_NE(zvxWrtTxRecordRelation(r.db, 77, h, "user"), 0);
    // A transaction may be related to itself: the check is only that both handles exist.
    EXPECT_EQ(zvxWrtTxRecordRelation(r.db, h, h, "user"), 0);
    EXPECT_EQ(r.said(),
              "FATAL - a NULL transaction 'tgtTxId' parameter.\n"
              "FATAL - a NULL transaction 'srcTxId' parameter.\n");
    zvxWrtTxFree(r.db, h);
}

TEST(ZvxWriteTx, NameIdsAreRecordedOnce)
{
    Recorder r;
    // Ids start at 1, which leaves 0 to mean that no id was given.
    EXPECT_EQ(zvxWrtTxNameId(r.db, "alpha"), 1);
    EXPECT_EQ(zvxWrtTxNameId(r.db, "beta"), 2);
    ZvxWrtChannel* tr = r.w.fp->tr;
    ASSERT_NE(tr, nullptr);
    // The write position of the channel shows whether a record was added: asking again for a known
    // name must leave it where it is.
    const unsigned char* before = tr->cursor;
    EXPECT_EQ(zvxWrtTxNameId(r.db, "alpha"), 1);
    EXPECT_EQ(tr->cursor, before) << "no second record for a known name";
    // An empty or null name gives 0 silently, while a null database also reports an error. That is
    // why one message is expected for three calls.
    EXPECT_EQ(zvxWrtTxNameId(r.db, ""), 0);
    EXPECT_EQ(zvxWrtTxNameId(r.db, nullptr), 0);
    EXPECT_EQ(zvxWrtTxNameId(nullptr, "x"), 0);
    EXPECT_EQ(r.said(), "ERROR - apiDatabaseIsValid(): NULL pointer.\n");
}

TEST(ZvxWriteTx, TraceLinesFollowTheSwitches)
{
    // The switch is set before the Recorder is built, because its constructor resets the debug
    // state. The inner block then ends the Recorder before the switch is removed.
    setenv("QZT_TR_DBG_TRACE_API", "1", 1);
    {
        Recorder r;
        ZvxObj* s = r.stream("m");
        (void)r.said();
        zvxWrtTxBegin(s, "T", 10, 0);
        const std::string said = r.said();
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // text begins with the outer call.
        EXPECT_EQ(said.rfind("zvxWrtTxBegin for \"\" {\n", 0), 0u) << said;
        // The inner call is looked for with its indent, since said() strips the outer level only.
        EXPECT_NE(said.find("\n---- trEngTxBegin for \"\" {\n---- }\n"), std::string::npos) << said;
        EXPECT_EQ(said.substr(said.size() - 3), "\n}\n") << said;
    }
    unsetenv("QZT_TR_DBG_TRACE_API");
    // A last reset, after the variable is gone, keeps tracing out of later tests.
    tr_debug_reset();
}

}  // namespace
