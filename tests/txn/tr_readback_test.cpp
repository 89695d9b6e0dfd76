// Recorded attribute values read back through the reader calls: the value text of each
// attribute symbol of a fiber at instants inside and outside its transactions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/dstr.h"
#include "hdlvalue/svstring.h"
#include "txn/zvx_write_tx.h"
#include "txn_fixture.h"
#include "types/tool_utils.h"
#include "types/tr_types.h"
#include "types/valtostr.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_at.h"
#include "zvx/writer/zvx_write.h"

namespace {

// Returns the first direct child whose name matches exactly, or null. A null parent also gives
// null, so calls can be nested, as in child(busFiber(f), "who"), and one check of the last result
// covers the whole chain.
ZvxObj* child(ZvxObj* parent, const char* name)
{
    ZvxIterator* it = parent ? zvxSymChildren64(parent, 0xffffffffu, 0xffffffffu) : nullptr;
    ZvxObj* found = nullptr;
    // The step runs before found is tested, so one more object is fetched after a match. That is
    // why the match is kept in found and not read from c.
    for (ZvxObj* c = it ? zvxIterate(it) : nullptr; c && !found; c = zvxIterate(it))
        if (c->name && std::strcmp(c->name, name) == 0)
            found = c;
    // The iterator is destroyed here on both ways out of the loop, after a match and after the
    // last child.
    if (it)
        zvxIteratorDestroy(it);
    return found;
}

std::string textAt(ZvxObj* sym, int64_t t)
{
    dstr out;
    dstrInit(&out);
    const char* v = zvxiValueTextAt(sym, t, 0, RADIX_DECIMAL, 0, &out);
    // The text is copied before dstrFree, so the result stays valid even if v points into out. A
    // null result becomes "NULL", which no case expects, so a failed read shows up as a mismatch.
    std::string s = v ? v : "NULL";
    dstrFree(&out);
    return s;
}

// Closes the recording and the writer file and opens it for reading under the name.
ZvxFile* finishAndOpen(txnfix::WriterFile& w, ZvxTxApiDb* db, const char* logical)
{
    // The recording is closed before the file it writes into. The caller's WriterFile must outlive
    // the returned reader file, because its destructor deletes the folder that holds it.
    zvxWrtTxDatabaseClose(db);
    zvxWrtFileClose(w.fp, 100);
    // A null fp keeps the WriterFile destructor from closing the file a second time.
    w.fp = nullptr;
    zvxInit();
    return zvxFileOpen(w.path.c_str(), logical);
}

// The first fiber of the stream /top/bus.
ZvxObj* busFiber(ZvxFile* f)
{
    const char* cursor = "/top/bus";
    // The lookup takes the address of the path pointer, so a local variable is needed. If the path
    // is not found, child passes the null on.
    return child(zvxLookupDatasetPath(zvxFileGetTopRegion(f), &cursor, nullptr), "b0");
}

TEST(TrReadback, AttributeValuesOverTheirTransactions)
{
    txnfix::WriterFile w;
    ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(w.fp), 20, "top", "work", "top", nullptr);
    ZvxTxApiDb* db = zvxWrtTxDatabaseOpen(w.fp);
    ZvxObj* s = zvxWrtTxStreamCreate(db, top, "bus", "accCyTransaction", 0, 0);
    // The size of 4 does not limit the text: the next test records 34 characters under an equal
    // descriptor.
    type_desc str{};
    str.kind = TD_STRING;
    str.size = 4;
    str.flags = TDF_VALID;
    // The writer file already stands at time 100, so the times used here all lie in its past. A
    // begin or end later than that would be reported as being in the future.
    const int a = zvxWrtTxBegin(s, "READ", 10, 0);
    const int32_t v1 = 16;
    SvString who = nullptr;
    svstring_assign(&who, "alice");
    zvxWrtTxAddAttribute(db, a, td_builtin_integer32(), &v1, "addr", 0);
    // The value argument is the address of the string handle, just as it is the address of the
    // integer for "addr".
    zvxWrtTxAddAttribute(db, a, &str, &who, "who", 0);
    zvxWrtTxEnd(db, a, 40);
    const int b = zvxWrtTxBegin(s, "WRITE", 50, 0);
    const int32_t v2 = 99;
    zvxWrtTxAddAttribute(db, b, td_builtin_integer32(), &v2, "addr", 0);
    zvxWrtTxEnd(db, b, 60);
    zvxWrtTxFree(db, a);
    zvxWrtTxFree(db, b);
    // The handle is released only after the attribute has been recorded and its transaction freed.
    svstring_release(&who);
    ZvxFile* f = finishAndOpen(w, db, "rt");
    ASSERT_NE(f, nullptr);
    ZvxObj* fiber = busFiber(f);
    ASSERT_NE(fiber, nullptr);
    // The test never adds "tag" itself. Its "value" child reads back as the transaction name, READ
    // and then WRITE.
    ZvxObj* tag = child(fiber, "tag");
    ZvxObj* addr = child(fiber, "addr");
    ZvxObj* whoSym = child(fiber, "who");
    ASSERT_NE(tag, nullptr);
    ASSERT_NE(addr, nullptr);
    ASSERT_NE(whoSym, nullptr);
    ZvxObj* tagValue = child(tag, "value");
    ZvxObj* addrValue = child(addr, "value");
    ASSERT_NE(tagValue, nullptr);
    ASSERT_NE(addrValue, nullptr);
    struct Case {
        int64_t t;
        const char* tag;
        const char* type;
        const char* addr;
        const char* value;
    };
    // Before the first transaction nothing is written; afterwards the attribute is active
    // exactly while a transaction runs, and keeps its last value while inactive.
    const Case cases[] = {
        {5, "-N/A-", "-N/A-", "-N/A-", "-N/A-"},         {10, "<Active>", "READ", "<Active>", "16"},
        {39, "<Active>", "READ", "<Active>", "16"},      {40, "<Inactive>", "READ", "<Inactive>", "16"},
        {45, "<Inactive>", "READ", "<Inactive>", "16"},  {50, "<Active>", "WRITE", "<Active>", "99"},
        {60, "<Inactive>", "WRITE", "<Inactive>", "99"}, {70, "<Inactive>", "WRITE", "<Inactive>", "99"}};
    // The begin time belongs to the transaction and the end time does not: "addr" is active at 10
    // and 39 but inactive at 40. Its value stays 16 through 45 and changes to 99 at 50, where the
    // second transaction begins.
    for (const Case& c : cases) {
        EXPECT_EQ(textAt(tag, c.t), c.tag) << c.t;
        EXPECT_EQ(textAt(tagValue, c.t), c.type) << c.t;
        EXPECT_EQ(textAt(addr, c.t), c.addr) << c.t;
        EXPECT_EQ(textAt(addrValue, c.t), c.value) << c.t;
    }
    EXPECT_NE(whoSym, nullptr);
    // The value state is reset while the file is still open. The tests here keep this order.
    zvxValueAtStateReset();
    zvxFileClose(f);
}

// With the whole read side, as every program has it: each value then also waits
// for its attribute's state, which must therefore be written whole the first time.
TEST(TrReadback, StringAttributeValuesReadBack)
{
    txnfix::WriterFile w;
    ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(w.fp), 20, "top", "work", "top", nullptr);
    ZvxTxApiDb* db = zvxWrtTxDatabaseOpen(w.fp);
    ZvxObj* s = zvxWrtTxStreamCreate(db, top, "bus", "accCyTransaction", 0, 0);
    type_desc str{};
    str.kind = TD_STRING;
    str.size = 4;
    str.flags = TDF_VALID;
    struct Tx {
        int64_t begin, end;
        const char* who;
    };
    const Tx txs[] = {
        {10, 20, "alice"}, {30, 40, "a much longer name than four bytes"}, {50, 60, ""}, {70, 80, "bob"}};
    // The transactions do not overlap, and each is freed before the next begins, so they share
    // fiber b0, the one busFiber looks up.
    for (const Tx& t : txs) {
        const int h = zvxWrtTxBegin(s, "READ", t.begin, 0);
        SvString who = nullptr;
        svstring_assign(&who, t.who);
        zvxWrtTxAddAttribute(db, h, &str, &who, "who", 0);
        zvxWrtTxEnd(db, h, t.end);
        zvxWrtTxFree(db, h);
        svstring_release(&who);
    }
    ZvxFile* f = finishAndOpen(w, db, "rs");
    ASSERT_NE(f, nullptr);
    ZvxObj* who = child(busFiber(f), "who");
    ZvxObj* whoValue = child(who, "value");
    // This check also covers a missing fiber or a missing "who", since child hands null through.
    ASSERT_NE(whoValue, nullptr);
    const struct {
        int64_t t;
        const char* text;
        const char* state;
    } cases[] = {{5, "-N/A-", "-N/A-"},
                 {15, "alice", "<Active>"},
                 {25, "alice", "<Inactive>"},
                 {35, "a much longer name than four bytes", "<Active>"},
                 {45, "a much longer name than four bytes", "<Inactive>"},
                 {55, "", "<Active>"},
                 {75, "bob", "<Active>"}};
    // The row at 55 tells a recorded empty string from no value: it reads as "" with an active
    // state, not as "-N/A-" and not as the long text before it.
    for (const auto& c : cases) {
        EXPECT_EQ(textAt(whoValue, c.t), c.text) << c.t;
        EXPECT_EQ(textAt(who, c.t), c.state) << c.t;
    }
    zvxValueAtStateReset();
    zvxFileClose(f);
}

// A marked attribute (flag bit 0) is recorded like a plain one: its "state" and "value"
// take their own archive numbers, so each reads back on its own.
TEST(TrReadback, MarkedAttributesKeepTheirStateApartFromTheirValue)
{
    // The same recording is made and checked for both flag values, so the mark must not change any
    // text read back.
    for (int flags : {0, 1}) {
        txnfix::WriterFile w;
        ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(w.fp), 20, "top", "work", "top", nullptr);
        ZvxTxApiDb* db = zvxWrtTxDatabaseOpen(w.fp);
        ZvxObj* s = zvxWrtTxStreamCreate(db, top, "bus", "accCyTransaction", 0, 0);
        const int32_t values[] = {7, 300};
        for (int i = 0; i < 2; ++i) {
            // The two transactions run from 10 to 20 and from 40 to 50, so the instants 15, 25, 45
            // and 55 fall inside and after each one in turn.
            const int h = zvxWrtTxBegin(s, "READ", 10 + 30 * i, 0);
            ASSERT_EQ(zvxWrtTxAddAttribute(db, h, td_builtin_integer32(), &values[i], "mk", flags), 0);
            zvxWrtTxEnd(db, h, 20 + 30 * i);
            zvxWrtTxFree(db, h);
        }
        ZvxFile* f = finishAndOpen(w, db, "rm");
        ASSERT_NE(f, nullptr);
        ZvxObj* mk = child(busFiber(f), "mk");
        ASSERT_NE(mk, nullptr) << flags;
        const type_desc* mt = ObjGetTypeDesc(mk);
        ASSERT_NE(mt, nullptr);
        // flags is 0 or 1, so the masked bit can be compared with it directly.
        EXPECT_EQ(mt->sub_flags & 0x1, flags);  // the mark survives the file
        // The state is read here from the "state" child, while the tests above read it from the
        // attribute symbol itself.
        ZvxObj* state = child(mk, "state");
        ZvxObj* value = child(mk, "value");
        ASSERT_TRUE(state && value);
        const struct {
            int64_t t;
            const char* state;
            const char* value;
        } cases[] = {{15, "<Active>", "7"},
                     {25, "<Inactive>", "7"},
                     {45, "<Active>", "300"},
                     {55, "<Inactive>", "300"}};
        for (const auto& c : cases) {
            EXPECT_EQ(textAt(state, c.t), c.state) << flags << " at " << c.t;
            EXPECT_EQ(textAt(value, c.t), c.value) << flags << " at " << c.t;
        }
        zvxValueAtStateReset();
        zvxFileClose(f);
    }
}

}  // namespace
