// Transaction history: serial numbers, the event order, batched writing after 100
// releases, held-back parent events, blocked fibers and the fiber-free test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "txn/tr_history.h"
#include "txn/tr_log.h"
#include "txn/tr_typemake.h"
#include "txn_fixture.h"
#include "types/type_desc.h"

namespace {

// Records what the history writes, in order, and compares it with expected lists of begin (kind 1)
// and end (kind 0) events. Hist opens a log, creates the history on it and installs an observer
// that appends each written event to seen. Tests make fibers, put transactions on them through tx,
// and release them; writing then happens at the hundredth release or on an explicit flush. A
// transaction that is not released, or not ended, stays pending and can hold back others on its
// fiber.
struct Written {
    int kind;
    uint64_t serial;
    int64_t time;
    bool operator==(const Written& o) const { return kind == o.kind && serial == o.serial && time == o.time; }
};

// Lets gtest print readable failures: the begin of serial 2 at time 10 shows as "b2@10".
std::ostream& operator<<(std::ostream& os, const Written& w)
{
    return os << (w.kind ? "b" : "e") << w.serial << "@" << w.time;
}

struct Hist {
    txnfix::MadeTypes made;
    txnfix::WriterFile w;
    TrLog* log = nullptr;
    TrHistDb* db = nullptr;
    std::vector<Written> seen;
    Hist()
    {
        trLogOpen(w.fp, &log);
        db = trHistCreate(log);
        // The callback has no captures, so the object comes back through the user pointer; a Hist
        // must therefore stay at one address while its history lives.
        trHistSetObserver(
            db,
            [](void* u, int kind, uint64_t serial, int64_t time) {
                static_cast<Hist*>(u)->seen.push_back(Written{kind, serial, time});
            },
            this);
    }
    // The history was created on the log and goes first. The members, seen among them, outlive
    // both calls.
    ~Hist()
    {
        trHistDestroy(db);
        trLogClose(log);
    }
    // Gives the fiber a tag attribute whose enum has "T" at index 1, the value that tx sets.
    TrHistFiber* fiber()
    {
        TrHistFiber* f = trHistFiberCreate(db);
        const char* names[] = {"<Inactive>", "T"};
        type_desc* tag = made(trMakeAttrType(TD_TR_ATTR_PRV, made(trMakeEnum(names, 2)), 2));
        TrLogEntry* e = nullptr;
        trLogEntryCreate(log, tag, &e);
        trHistTagAttr(f, tag, e);
        return f;
    }
    // A negative e leaves the transaction open. The caller does the release, as several tests
    // depend on when it happens.
    TrHistTx* tx(TrHistFiber* f, int64_t b, int64_t e, TrHistTx* parent = nullptr)
    {
        TrHistTx* t = trHistTxCreate(f, parent);
        const int32_t one = 1;
        trHistTxSetBegin(t, TrTime{b, 0});
        trHistTxSetTag(t, &one);
        if (e >= 0)
            trHistTxSetEnd(t, TrTime{e, 0});
        return t;
    }
};

TEST(TrHistory, SerialsAndFiberNumbersCountFromOne)
{
    Hist h;
    TrHistFiber* f1 = h.fiber();
    TrHistFiber* f2 = h.fiber();
    EXPECT_EQ(trHistFiberNumber(f1), 1);
    EXPECT_EQ(trHistFiberNumber(f2), 2);
    EXPECT_EQ(trHistTxSerial(h.tx(f1, 50, 60)), 1u);
    EXPECT_EQ(trHistTxSerial(h.tx(f2, 10, 20)), 2u);
    // Serials follow creation across all fibers, not time: this one begins first, at 0, but is
    // created third.
    EXPECT_EQ(trHistTxSerial(h.tx(f1, 0, 5)), 3u);
}

TEST(TrHistory, EventOrderOnOneFiber)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int64_t, int64_t>> txs;  // in creation order
        std::vector<Written> expected;
    };
    const std::vector<Case> cases = {
        {"two zero-length at one time: by serial",
         {{10, 10}, {10, 10}},
         {{1, 1, 10}, {0, 1, 10}, {1, 2, 10}, {0, 2, 10}}},
        {"an end at t before a begin at t",
         {{10, 20}, {0, 10}},
         {{1, 2, 0}, {0, 2, 10}, {1, 1, 10}, {0, 1, 20}}},
        {"times decide before serials",
         {{30, 40}, {5, 6}, {7, 50}},
         {{1, 2, 5}, {0, 2, 6}, {1, 3, 7}, {1, 1, 30}, {0, 1, 40}, {0, 3, 50}}},
    };
    for (const Case& c : cases) {
        Hist h;
        TrHistFiber* f = h.fiber();
        for (auto [b, e] : c.txs)
            trHistTxRelease(h.tx(f, b, e));
        // Needed because these few releases are far below the hundred that trigger writing.
        trHistFlush(h.db);
        EXPECT_EQ(h.seen, c.expected) << c.what;
    }
}

TEST(TrHistory, EndBeforeBeginLosesBothTimes)
{
    Hist h;
    TrHistFiber* f = h.fiber();
    TrHistTx* t = h.tx(f, 10, 5);
    // The end at 5 precedes the begin at 10, and the begin event is dropped along with the end.
    EXPECT_EQ(trHistEventCount(h.db), 0);
    trHistTxRelease(t);
    trHistFlush(h.db);
    EXPECT_TRUE(h.seen.empty());
}

TEST(TrHistory, NinetyNineReleasesWriteNothingTheHundredthWritesTheSettled)
{
    Hist h;
    TrHistFiber* f = h.fiber();
    TrHistFiber* busy = h.fiber();
    // An open transaction blocks its fiber's later events.
    TrHistTx* open = h.tx(busy, 5, -1);
    TrHistTx* waiting = h.tx(busy, 10, 20);
    trHistTxRelease(waiting);
    for (int i = 0; i < 98; ++i)
        trHistTxRelease(h.tx(f, 100 + i, 100 + i));
    EXPECT_TRUE(h.seen.empty());
    // 100 transactions exist, open, waiting and the 98 above, and each counts as two events, even
    // the open one.
    EXPECT_EQ(trHistEventCount(h.db), 200);
    trHistTxRelease(h.tx(f, 300, 301));  // the 100th release
    // The 98 loop transactions and the last one give 99 pairs. The four events left over belong to
    // open and waiting.
    ASSERT_EQ(h.seen.size(), 198u);
    for (const Written& w : h.seen)
        EXPECT_NE(w.serial, trHistTxSerial(waiting)) << "blocked behind the open transaction";
    EXPECT_EQ(h.seen.front(), (Written{1, 3, 100}));
    EXPECT_EQ(h.seen.back(), (Written{0, 101, 301}));
    EXPECT_EQ(trHistEventCount(h.db), 4);
    trHistTxSetEnd(open, TrTime{8, 0});
    trHistTxRelease(open);
}

TEST(TrHistory, ParentEndWaitsForItsChild)
{
    Hist h;
    TrHistFiber* top = h.fiber();
    TrHistFiber* nested = h.fiber();
    TrHistFiber* other = h.fiber();
    TrHistTx* p = h.tx(top, 0, 50);
    TrHistTx* c = h.tx(nested, 10, 60, p);
    trHistTxRelease(p);
    trHistTxRelease(c);
    // With p and c these make exactly 100 releases, so writing starts without a flush.
    for (int i = 0; i < 98; ++i)
        trHistTxRelease(h.tx(other, 1000 + i, 1000 + i));
    std::vector<Written> family;
    for (const Written& w : h.seen)
        if (w.serial <= 2)
            family.push_back(w);
    // The child outlasts its parent, so the parent's end at 50 is written after the child's end at
    // 60, against time order.
    const std::vector<Written> expected = {{1, 1, 0}, {1, 2, 10}, {0, 2, 60}, {0, 1, 50}};
    EXPECT_EQ(family, expected);
    EXPECT_EQ(trHistEventCount(h.db), 0);
}

TEST(TrHistory, FiberFreeOverAnInterval)
{
    Hist h;
    TrHistFiber* f = h.fiber();
    TrHistFiber* g = h.fiber();
    h.tx(f, 10, 20);
    struct Case {
        int64_t b, e;
        int free;
    };
    // Against the transaction at 10..20: before it, after it, over its end, over its begin, inside
    // it, and around it. It counts although it was never released.
    const Case cases[] = {{0, 5, 1}, {25, 30, 1}, {15, 25, 0}, {5, 12, 0}, {12, 14, 0}, {0, 30, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(trHistFiberFree(f, TrTime{c.b, 0}, TrTime{c.e, 0}), c.free) << c.b << ".." << c.e;
    EXPECT_EQ(trHistFiberFree(g, TrTime{15, 0}, TrTime{25, 0}), 1);
    EXPECT_EQ(trHistEventCount(h.db), 2) << "the probe leaves nothing behind";
    EXPECT_EQ(trHistTxSerial(h.tx(g, 1, 2)), 2u) << "the probe takes no serial number";
}

}  // namespace
