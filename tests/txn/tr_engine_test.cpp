// Transaction engine: fibers and their choice, type ids, attributes, relations, the
// time-check modes, end times and delete.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "txn/tr_engine.h"
#include "txn/tr_log.h"
#include "txn_fixture.h"
#include "types/hdl_value_ops.h"
#include "types/tr_types.h"
#include "types/type_desc.h"

namespace {

// Drives the transaction engine on a scratch writer file and checks the result codes, fiber names
// and type descriptors it hands back. Each test builds an Engine, which opens a log on the writer
// file and creates the database on that log. Streams come from the database and transactions from
// a stream; asking a transaction for its fiber shows where the engine placed it. Tests free or
// delete their transactions first, then the destructor destroys the database while the writer
// file, a member, is still alive.
struct Engine {
    txnfix::WriterFile w;
    TrLog* log = nullptr;
    TrEngObj* db = nullptr;
    // The time-check mode travels through the environment, so it has to be set before the log and
    // database are created. A null adjust removes an inherited value, which keeps the other tests
    // in the default mode.
    explicit Engine(const char* adjust = nullptr)
    {
        if (adjust)
            setenv("QZT_TR_ADJUST_TIMES", adjust, 1);
        else
            unsetenv("QZT_TR_ADJUST_TIMES");
        trLogOpen(w.fp, &log);
        trEngDatabaseCreate(log, &db);
        // Cleared so that one engine's mode cannot leak into the next. AdjustTimesModes still sees
        // its modes after this point, so the variable is needed during creation only.
        unsetenv("QZT_TR_ADJUST_TIMES");
    }
    ~Engine() { trEngDatabaseDestroy(db); }
    // The first letter of the name becomes the fiber prefix: "mem" gives m0. EXPECT is used
    // because a gtest ASSERT cannot stand in a function that returns a value.
    TrEngObj* stream(const char* name, int conc, int builtin = 0)
    {
        TrEngObj* s = nullptr;
        EXPECT_EQ(trEngStreamCreate(db, &s, name, name[0], conc, builtin), 0);
        return s;
    }
    static std::string fibers(TrEngObj* s)
    {
        std::string out;
        for (TrEngObj* f = trEngFirstFiber(s); f; f = trEngNextFiber(f))
            out += std::string(out.empty() ? "" : " ") + trEngObjName(f);
        return out;
    }
};

TEST(TrEngine, NewStreamHasOneFiberWithTagAndSerial)
{
    Engine e;
    TrEngObj* s = e.stream("mem", 0);
    EXPECT_EQ(Engine::fibers(s), "m0");
    type_desc* t = nullptr;
    ASSERT_EQ(trEngStreamGetTD(s, &t), 0);
    ASSERT_EQ(t->kind, TD_TR_STREAM);
    // The stream's type has one member per top-level fiber, and each fiber's type has one member
    // per attribute.
    ASSERT_EQ(td_member_count(t), 1u);
    const type_desc* f = t->u.members[0].type;
    ASSERT_EQ(f->kind, TD_TR_FIBER);
    ASSERT_EQ(td_member_count(f), 2u);
    EXPECT_STREQ(f->u.members[0].name, "tag");
    EXPECT_STREQ(f->u.members[1].name, "serialNumber");
    int32_t n = 0;
    ASSERT_EQ(trEngStreamGetNumANs(s, &n), 0);
    EXPECT_EQ(n, 4) << "tag: state and value; serial number: state and value";
    const int32_t* ans = nullptr;
    ASSERT_EQ(trEngStreamGetANs(s, &ans), 0);
    EXPECT_EQ(ans[1], ans[0] + 1);
    EXPECT_EQ(trEngStreamGetTD(nullptr, &t), TR_ENG_NULL_HANDLE);
    EXPECT_EQ(trEngStreamGetTD(s, nullptr), TR_ENG_NULL_OUTPUT);
}

TEST(TrEngine, FiberChoiceWithoutConcurrency)
{
    Engine e;
    TrEngObj* s = e.stream("m", 0);
    TrEngTx *a = nullptr, *b = nullptr, *c = nullptr;
    // Both stay open at first: a takes m0, so b at 20 finds it busy and makes the engine add m1.
    ASSERT_EQ(trEngTxBegin(s, "RD", 10, nullptr, &a), 0);
    ASSERT_EQ(trEngTxBegin(s, "RD", 20, nullptr, &b), 0);
    EXPECT_STREQ(trEngObjName(trEngTxFiber(a)), "m0");
    EXPECT_STREQ(trEngObjName(trEngTxFiber(b)), "m1");
    int64_t end = 0;
    ASSERT_EQ(trEngTxGetEndTime(a, &end), 0);
    EXPECT_EQ(end, -1);
    int32_t active = 0;
    trEngTxIsActive(a, &active);
    EXPECT_EQ(active, 1);
    ASSERT_EQ(trEngTxEnd(a, 30), 0);
    // m0 has been idle since 30 and is reused for time 100, although m1 is still held by b.
    ASSERT_EQ(trEngTxBegin(s, "RD", 100, nullptr, &c), 0);
    EXPECT_STREQ(trEngObjName(trEngTxFiber(c)), "m0");
    // Begun before the log's time (100): m0's last time (100) is after 40, m1 is busy.
    TrEngTx* d = nullptr;
    // Ending c makes m0 idle again, so only its last time, 100, can rule it out for the begin at
    // 40.
    trEngTxEnd(c, 100);
    ASSERT_EQ(trEngTxBegin(s, "RD", 40, nullptr, &d), 0);
    EXPECT_STREQ(trEngObjName(trEngTxFiber(d)), "m2");
    EXPECT_EQ(Engine::fibers(s), "m0 m1 m2");
    for (TrEngTx* t : {a, b, c, d})
        trEngTxFree(t);
}

TEST(TrEngine, WholeTransactionsWithConcurrency)
{
    Engine e;
    TrEngObj* s = e.stream("q", 2);
    TrEngTx *open = nullptr, *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(trEngTxBegin(s, "OPEN", 5, nullptr, &open), 0);
    ASSERT_EQ(trEngTxBeginAndEnd(s, "W", 10, 20, nullptr, &a), 0);
    EXPECT_STREQ(trEngObjName(trEngTxFiber(a)), "q0") << "free over 10..20 although q0 is busy";
    // 15..25 overlaps a's 10..20 on q0 and moves to q1; 30..40 below overlaps neither and returns
    // to q0.
    ASSERT_EQ(trEngTxBeginAndEnd(s, "W", 15, 25, nullptr, &b), 0);
    EXPECT_STREQ(trEngObjName(trEngTxFiber(b)), "q1");
    ASSERT_EQ(trEngTxBeginAndEnd(s, "W", 30, 40, nullptr, &c), 0);
    EXPECT_STREQ(trEngObjName(trEngTxFiber(c)), "q0");
    for (TrEngTx* t : {open, a, b, c})
        trEngTxFree(t);
}

TEST(TrEngine, ChildrenShareOneNestedFiber)
{
    Engine e;
    TrEngObj* s = e.stream("m", 0);
    TrEngTx *p = nullptr, *c1 = nullptr, *c2 = nullptr, *c3 = nullptr;
    ASSERT_EQ(trEngTxBegin(s, "P", 10, nullptr, &p), 0);
    ASSERT_EQ(trEngTxBegin(s, "C", 11, p, &c1), 0);
    TrEngObj* nested = trEngTxFiber(c1);
    // The nested fiber has the same name as its parent's fiber, so the tests below compare
    // pointers, not names.
    EXPECT_STREQ(trEngObjName(nested), "m0");
    EXPECT_EQ(trEngNestedFiber(trEngTxFiber(p)), nested);
    // c1 is still open on the single nested fiber. A second child is refused rather than given
    // another fiber, and the output stays null; once c1 ends at 13, the begin at 14 succeeds.
    EXPECT_EQ(trEngTxBegin(s, "C", 12, p, &c2), TR_ENG_NESTED_BUSY);
    EXPECT_EQ(c2, nullptr);
    ASSERT_EQ(trEngTxEnd(c1, 13), 0);
    ASSERT_EQ(trEngTxBegin(s, "C", 14, p, &c3), 0);
    EXPECT_EQ(trEngTxFiber(c3), nested);
    EXPECT_EQ(Engine::fibers(s), "m0") << "nested fibers are not top-level fibers";
    // A parent from another stream.
    TrEngObj* other = e.stream("x", 0);
    TrEngTx* bad = nullptr;
    EXPECT_EQ(trEngTxBegin(other, "C", 15, p, &bad), TR_ENG_OTHER_STREAM);
    for (TrEngTx* t : {c3, c1, p})
        trEngTxFree(t);
}

TEST(TrEngine, TypeIdsAndAttributeTypes)
{
    Engine e;
    TrEngObj* s = e.stream("m", 0);
    TrEngTx *a = nullptr, *b = nullptr, *c = nullptr;
    trEngTxBegin(s, "READ", 10, nullptr, &a);
    trEngTxEnd(a, 11);
    trEngTxBegin(s, "WRITE", 12, nullptr, &b);
    trEngTxEnd(b, 13);
    trEngTxBegin(s, "READ", 14, nullptr, &c);
    // Type ids follow the first use of each name within the stream, so the second READ gets 1
    // again, while serial numbers go up with each transaction.
    EXPECT_EQ(trEngTxTypeId(a), 1);
    EXPECT_EQ(trEngTxTypeId(b), 2);
    EXPECT_EQ(trEngTxTypeId(c), 1);
    EXPECT_EQ(trEngTxSerial(a), 1u);
    EXPECT_EQ(trEngTxSerial(c), 3u);

    const int32_t v = 7;
    // Repeating an attribute with the same type is accepted; the same name with a string type is a
    // clash, and the member count below stays at 3: tag, serialNumber and one data.
    EXPECT_EQ(trEngTxAddAttribute(c, "data", td_builtin_integer32(), &v, 0, 0, 0), 0);
    EXPECT_EQ(trEngTxAddAttribute(c, "data", td_builtin_integer32(), &v, 0, 0, 0), 0);
    type_desc str{};
    str.kind = TD_STRING;
    str.size = 4;
    SvString text = nullptr;
    EXPECT_EQ(trEngTxAddAttribute(c, "data", &str, &text, 0, 0, 0), TR_ENG_TYPE_CLASH);
    // The stream's type grew by the attribute.
    type_desc* t = nullptr;
    trEngStreamGetTD(s, &t);
    const type_desc* f = t->u.members[0].type;
    ASSERT_EQ(td_member_count(f), 3u);
    EXPECT_STREQ(f->u.members[2].name, "data");
    EXPECT_EQ(f->u.members[2].type->kind, TD_TR_ATTR);
    for (TrEngTx* x : {a, b, c})
        trEngTxFree(x);
}

TEST(TrEngine, RelationsByKindOfNaming)
{
    Engine e;
    TrEngObj* builtin = e.stream("b", 0, 1);
    TrEngObj* plain = e.stream("p", 0, 0);
    TrEngTx *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    trEngTxBegin(builtin, "T", 10, nullptr, &a);
    trEngTxBegin(builtin, "T", 10, nullptr, &b);
    // On a built-in stream an unknown relation name is not an error. The two accepted calls still
    // leave a single relation member on a's fiber.
    EXPECT_EQ(trEngTxRecordRelation(a, b, "no_such_relation"), 0);
    EXPECT_EQ(trEngTxRecordRelation(a, b, "consumer"), 0);
    EXPECT_EQ(trEngTxRecordRelation(a, b, nullptr), TR_ENG_NULL_HANDLE);
    EXPECT_EQ(trEngTxRecordRelation(nullptr, b, "consumer"), TR_ENG_NULL_HANDLE);
    // The relation attribute appears on the source fiber only.
    type_desc* t = nullptr;
    trEngStreamGetTD(builtin, &t);
    EXPECT_EQ(td_member_count(t->u.members[0].type), 3u);
    EXPECT_STREQ(t->u.members[0].type->u.members[2].name, "relation");
    // b runs on the second fiber because a is open on the first; as the target it keeps just tag
    // and serialNumber.
    EXPECT_EQ(td_member_count(t->u.members[1].type), 2u);
    // Registered names are recorded in both directions.
    trEngTxBegin(plain, "T", 10, nullptr, &c);
    trEngTxBegin(plain, "T", 10, nullptr, &d);
    EXPECT_EQ(trEngTxRecordRelation(c, d, "mine"), 0);
    trEngStreamGetTD(plain, &t);
    EXPECT_EQ(td_member_count(t->u.members[0].type), 3u);
    EXPECT_EQ(td_member_count(t->u.members[1].type), 3u);
    // Steps from the first fiber's third attribute to its value type, whose first member is the
    // enum of relation names; "mine" is entry 1 there.
    const type_desc* rel = t->u.members[0].type->u.members[2].type->u.members[1].type;
    const type_desc* ids = rel->u.members[0].type;
    ASSERT_EQ(ids->kind, TD_TR_ENUM);
    ASSERT_EQ(ids->right.i, 2);
    EXPECT_STREQ(static_cast<const td_pair*>(ids->u.p)[1].name, "mine");
    for (TrEngTx* x : {a, b, c, d})
        trEngTxFree(x);
}

TEST(TrEngine, AdjustTimesModes)
{
    struct Case {
        const char* mode;
        int32_t result;
        int64_t begin;
    };
    // The results fit two bits: 1 moves the begin up to the fiber's last time, 2 reports the
    // conflict. So 3 and 7 move and report, 2 reports but keeps 15, 1 moves silently to 20, and
    // unset does neither.
    const Case cases[] = {{"3", TR_ENG_BEGIN_ADJUSTED, 20},
                          {"2", TR_ENG_BEGIN_LATE, 15},
                          {nullptr, 0, 15},
                          {"7", TR_ENG_BEGIN_ADJUSTED, 20},
                          {"1", 0, 20}};
    for (const Case& c : cases) {
        Engine e(c.mode);
        TrEngObj* s = e.stream("m", 0);
        TrEngTx *p = nullptr, *c1 = nullptr, *c2 = nullptr;
        trEngTxBegin(s, "P", 10, nullptr, &p);
        trEngTxBegin(s, "C", 12, p, &c1);
        trEngTxEnd(c1, 20);
        // c1 left the nested fiber's last time at 20, so asking for 15 is too early. Even a
        // nonzero result here comes with a usable transaction, which the next check demands before
        // its begin time is read.
        EXPECT_EQ(trEngTxBegin(s, "C", 15, p, &c2), c.result) << (c.mode ? c.mode : "unset");
        ASSERT_NE(c2, nullptr);
        int64_t b = 0;
        trEngTxGetBeginTime(c2, &b);
        EXPECT_EQ(b, c.begin) << (c.mode ? c.mode : "unset");
        for (TrEngTx* x : {c2, c1, p})
            trEngTxFree(x);
    }
}

TEST(TrEngine, DeleteRestoresTheFibersLastTime)
{
    Engine e;
    TrEngObj* s = e.stream("m", 0);
    TrEngTx *a = nullptr, *b = nullptr;
    trEngTxBegin(s, "T", 10, nullptr, &a);
    trEngTxEnd(a, 20);
    trEngTxBegin(s, "T", 30, nullptr, &b);
    trEngTxEnd(b, 40);
    // Fetched while b still exists, since the fiber is examined after b is deleted.
    TrEngObj* f = trEngTxFiber(b);
    EXPECT_EQ(trEngFiberLastTime(f), 40);
    EXPECT_EQ(trEngTxDelete(b), 0);
    // Only one step is undone: the value is b's own begin, 30, not a's end, 20.
    EXPECT_EQ(trEngFiberLastTime(f), 30) << "the time before the last update";
    EXPECT_EQ(trEngTxDelete(nullptr), TR_ENG_NULL_HANDLE);
    trEngTxFree(a);
}

}  // namespace
