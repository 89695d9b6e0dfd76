// Units of the reading engine: trigger registration, trees and filter, passes, source
// order and rotation, pack installation, wave streams, opcode tables and value stores.
#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_stream.h"
#include "zvx/reader/zvx_trigger.h"
#include "types/type_desc.h"
#include "platform/fault.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Shared by the tests that register record(). SetUp empties it before a test, and a test that
// checks several passes clears it between them, since entries would otherwise pile up.
std::vector<std::string> g_calls;

// Turns a call into one string, client text, colon, reason: client "a" with reason 5 becomes
// "a:5". The client pointer is read as a C string, so a test registering this callback must pass
// NUL-terminated text that outlives the pack's calls.
int record(void* client, int reason)
{
    g_calls.push_back(std::string(static_cast<const char*>(client)) + ":" + std::to_string(reason));
    return 0;
}

// A file record with data channels but no bytes behind them: enough to register on.
struct FakeFile {
    ZvxFile* f;
    // Owns f from here until the destructor, so the object is used in place and not copied. The
    // tests declare it ahead of their packs and destroy the packs first, which keeps the channels
    // alive while sources still point at them. numSigs is the highest archive number that
    // registration accepts.
    explicit FakeFile(int numSigs = 300, uint32_t flags1 = 0)
    {
        f = zvxiFileCreate("engine", 2);
        f->numSigs = numSigs;
        zvxiChannelDeclare(f, 1, ZVX_DATA_CHANNEL, 1, 0, flags1, -1);
    }
    ~FakeFile() { zvxiFileDestroy(f); }
    ZvxChannel* ch(int n) const { return zvxiFileChannel(f, n); }
};

class ZvxEngine : public ::testing::Test {
protected:
    // The engine keeps state outside the packs, such as the current pack and the nesting count, so
    // it is reset on both sides of a test. The last error is process-wide in the same way and has
    // to be cleared before a test reads it.
    void SetUp() override
    {
        zvxiReadEngineReset();
        zvxClearError();
        g_calls.clear();
    }
    void TearDown() override { zvxiReadEngineReset(); }
};

TEST_F(ZvxEngine, RegistrationRulesByArchiveNumber)
{
    FakeFile file;
    ZvxIPack* pack = zvxiPackCreate(nullptr);
    int32_t counter = 0;
    char client[] = "a";
    struct Row {
        int32_t an;
        int rc;
        const char* text;
    };
    // With numSigs at 300 the legal range runs from 0 to 300: 300 is accepted while 301 and -1
    // give code 11 and name the number. Zero is accepted too, but registers nothing.
    const Row rows[] = {
        {0, 0, ""},
        {-1, 11, "zvxiAddSignalEventCallback: illegal archiveNum: -1"},
        {301, 11, "zvxiAddSignalEventCallback: illegal archiveNum: 301"},
        {300, 0, ""},
        {1, 0, ""},
    };
    for (const Row& r : rows) {
        // Clears the text left by the row before, so that what is checked below belongs to this
        // registration.
        zvxClearError();
        EXPECT_EQ(zvxiAddSignalEventCallback(pack, file.ch(1), r.an, record, client, nullptr, &counter, 0,
                                             nullptr, nullptr, 0, 8),
                  r.rc)
            << r.an;
        EXPECT_NE(std::string(zvxLastErrorText()).find(r.text), std::string::npos) << r.an;
    }
    // Five registrations, two of them refused and one for number 0, leave the triggers on 300 and
    // 1. Those two share channel 1 and therefore one source.
    EXPECT_EQ(pack->triggerCount, 2);
    // Archive number 0 makes no source at all beyond the one of the others.
    int sources = 0;
    for (ZvxSource* s = pack->sources; s; s = s->next)
        ++sources;
    EXPECT_EQ(sources, 1);
    zvxiPackDestroy(pack);
}

TEST_F(ZvxEngine, DuplicatesSkipExistingAndAppendWithoutCheck)
{
    FakeFile file;
    char a[] = "a", b[] = "b";
    int32_t counter = 0;
    struct Row {
        int appendNoCheck, skipExisting;
        int expected;  // triggers on AN 5 after three registrations (a, a, b)
    };
    // The same three registrations, a, a, b on number 5, under three settings. By default the
    // second a is dropped as a duplicate and 2 remain; appendNoCheck keeps all 3; skipExisting
    // stops at 1, because once the number has a trigger even the different client b is not added.
    // A dropped registration still returns 0, so callers cannot tell it from an added one.
    for (const Row& r : {Row{0, 0, 2}, Row{1, 0, 3}, Row{0, 1, 1}}) {
        ZvxIPack* pack = zvxiPackCreate(nullptr);
        pack->appendNoCheck = r.appendNoCheck;
        pack->skipExisting = r.skipExisting;
        for (char* c : {a, a, b})
            ASSERT_EQ(zvxiAddSignalEventCallback(pack, file.ch(1), 5, record, c, nullptr, &counter, 0,
                                                 nullptr, nullptr, 0, 8),
                      0);
        // The pack has a single channel source here, so the first source's entry holds the tree
        // that contains number 5.
        ZvxTriggerHead* h = zvxiTriggerHeadFind(&pack->sources->entry->root, 5);
        ASSERT_NE(h, nullptr);
        int n = 0;
        for (ZvxTrigger* t = h->first; t; t = t->next)
            ++n;
        EXPECT_EQ(n, r.expected) << r.appendNoCheck << r.skipExisting;
        zvxiPackDestroy(pack);
    }
}

// The keys go in unsorted and must come out from highest to lowest. Passes depend on this order
// too: in the pass test number 9 is called before number 3.
TEST_F(ZvxEngine, TreeWalksInDescendingKeyOrder)
{
    FakeFile file;
    ZvxIPack* pack = zvxiPackCreate(nullptr);
    int32_t counter = 0;
    char c[] = "c";
    const int keys[] = {50, 3, 200, 7, 120, 1, 99, 64, 2, 180};
    for (int k : keys)
        zvxiAddSignalEventCallback(pack, file.ch(1), k, record, c, nullptr, &counter, 0, nullptr, nullptr, 0,
                                   8);
    // A static can be named inside the lambda without a capture, which lets the walk take a plain
    // function. It survives between runs of the test in one process, hence the clear.
    static std::vector<int> seen;
    seen.clear();
    zvxiTriggerRootWalk(&pack->sources->entry->root, [](ZvxTriggerHead* h) { seen.push_back(h->key); });
    EXPECT_EQ(seen, (std::vector<int>{200, 180, 120, 99, 64, 50, 7, 3, 2, 1}));
    zvxiPackDestroy(pack);
}

TEST_F(ZvxEngine, FilterBitsAndStatistics)
{
    struct Row {
        int32_t an;
        int bit;
    };
    // The rows fit (number / 128) mod 64. 8191 / 128 is 63, the last bit; 8192 / 128 is 64, which
    // wraps to bit 0; 8320 / 128 is 65, which gives bit 1. Numbers 128 apart within a block of
    // 8192 thus use different bits, while 0 and 8192 share one.
    for (const Row& r : {Row{0, 0}, Row{127, 0}, Row{128, 1}, Row{8191, 63}, Row{8192, 0}, Row{8320, 1}})
        EXPECT_EQ(wsfBit(r.an), r.bit) << r.an;

    struct Stat {
        int tests;
        bool printed;
    };
    // A reset prints its statistics, and zeroes the test count, once more than 1000 tests have
    // been made. At exactly 1000 nothing is printed and the count is kept for later.
    for (const Stat& s : {Stat{1000, false}, Stat{1001, true}}) {
        ZvxWatchFilter w{};
        w.statistics = 1;
        wsfSet(&w, 5);
        // Odd steps test 5, whose bit 0 is set, and even steps test 200, which falls on the unset
        // bit 1. Steps 0 to 1000 contain 500 odd ones, so 500 hits in 1001 tests give the 49.950%
        // expected below.
        for (int i = 0; i < s.tests; ++i)
            wsfTest(&w, i % 2 ? 5 : 200);
        testing::internal::CaptureStdout();
        wsfReset(&w);
        const std::string out = testing::internal::GetCapturedStdout();
        if (s.printed) {
            EXPECT_EQ(out, "wsfReset: hit rate 49.950% count 1.0e+03, hits 5.0e+02, numSet 1\n");
            EXPECT_EQ(w.tests, 0);
        } else {
            EXPECT_EQ(out, "");
            EXPECT_EQ(w.tests, 1000);
        }
        // Bits and set count are cleared in both cases, whether or not the statistics were
        // printed.
        EXPECT_EQ(w.bits, 0u);
        EXPECT_EQ(w.sets, 0);
    }
}

// The ACTIVE mark decides what a pass does with a trigger. The marks are set by hand because the
// file has no data that could set them, and two separate counters show which trigger a pass has
// touched.
TEST_F(ZvxEngine, PassesFollowTheTable)
{
    FakeFile file;
    ZvxIPack* pack = zvxiPackCreate(nullptr);
    int32_t c1 = 1, c2 = 1;
    char a[] = "a", b[] = "b";
    zvxiAddSignalEventCallback(pack, file.ch(1), 3, record, a, nullptr, &c1, 0, nullptr, nullptr, 0, 8);
    zvxiAddSignalEventCallback(pack, file.ch(1), 9, record, b, nullptr, &c2, 0, nullptr, nullptr, 0, 8);
    ZvxTriggerHead* h3 = zvxiTriggerHeadFind(&pack->sources->entry->root, 3);
    h3->first->flags |= ZVX_TRIG_ACTIVE;  // 3 holds a value, 9 does not

    // Number 9 comes first because the walk descends. It has no value, so it gets reason 6 and its
    // counter stays at 1. Number 3 is active, gets reason 5, and its counter drops from 1 to 0.
    zvxiPackRunPass(pack, ZVX_PASS_START_INSTANT);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"b:6", "a:5"}));
    EXPECT_EQ(c1, 0);
    EXPECT_EQ(c2, 1);
    g_calls.clear();
    // The closing pass calls the active trigger alone, raises its counter back to 1 and removes
    // the mark. A further pass would need the mark set again, as done below.
    zvxiPackRunPass(pack, ZVX_PASS_END_INSTANT);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:7"}));
    EXPECT_EQ(c1, 1);
    EXPECT_FALSE(h3->first->flags & ZVX_TRIG_ACTIVE);

    g_calls.clear();
    h3->first->flags |= ZVX_TRIG_ACTIVE;
    // The log passes call the marked trigger with reason 1 and then 2 and skip the unmarked one.
    // The counter stands at 1 again after the pair.
    zvxiPackRunPass(pack, ZVX_PASS_START_LOG);
    zvxiPackRunPass(pack, ZVX_PASS_END_LOG);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:1", "a:2"}));
    EXPECT_EQ(c1, 1);

    // End of data of a source: without a datum only the mark goes; with one, the counter
    // and the ENDLOG call too.
    g_calls.clear();
    h3->first->flags |= ZVX_TRIG_ACTIVE;
    zvxiSourceFireEnd(pack->sources, nullptr);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(c1, 1);
    EXPECT_FALSE(h3->first->flags & ZVX_TRIG_ACTIVE);
    // The call without a datum has removed the mark, so it is set again before the call with one.
    // The counter then goes from 1 to 2, as no opening pass lowered it beforehand.
    h3->first->flags |= ZVX_TRIG_ACTIVE;
    zvxiSourceFireEnd(pack->sources, a);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"a:2"}));
    EXPECT_EQ(c1, 2);
    zvxiPackDestroy(pack);
}

TEST_F(ZvxEngine, MakingAPackCurrentReplacesAnothersTriggers)
{
    FakeFile file;
    ZvxIPack* p1 = zvxiPackCreate(nullptr);
    ZvxIPack* p2 = zvxiPackCreate(nullptr);
    int32_t counter = 0;
    char c[] = "c";
    zvxiAddSignalEventCallback(p1, file.ch(1), 5, record, c, nullptr, &counter, 0, nullptr, nullptr, 0, 8);
    zvxiAddSignalEventCallback(p2, file.ch(1), 300, record, c, nullptr, &counter, 0, nullptr, nullptr, 0, 8);
    ZvxIPack* previous = nullptr;
    // Making a pack current writes its triggers into the file's table, indexed by archive number,
    // and sets the matching filter bits. Number 5 gives bit 0, so the filter reads 1.
    zvxiPackSetCurrent(p1, &previous);
    EXPECT_EQ(previous, nullptr);
    EXPECT_NE(file.f->triggers[5], nullptr);
    EXPECT_EQ(file.f->watchFilter.bits, uint64_t{1});
    // Switching replaces and does not merge: slot 5 is emptied, slot 300 is filled, and the filter
    // holds just bit 2, as 300 / 128 is 2. The nesting count grows to 2 because p1 was current and
    // p2 came on top of it.
    zvxiPackSetCurrent(p2, &previous);
    EXPECT_EQ(previous, p1);
    EXPECT_EQ(zvxiPackNesting(), 2);
    EXPECT_EQ(file.f->triggers[5], nullptr);
    EXPECT_NE(file.f->triggers[300], nullptr);
    EXPECT_EQ(file.f->watchFilter.bits, uint64_t{1} << 2);
    // Going back to a pack that was already current earlier lowers the nesting to 1 and does not
    // stack a third level. The out parameter may be null.
    zvxiPackSetCurrent(p1, nullptr);
    EXPECT_EQ(zvxiPackNesting(), 1);
    EXPECT_NE(file.f->triggers[5], nullptr);
    // Destroying the current pack leaves no pack current. p2 does not take over, although it was
    // current before, and still has to be destroyed on its own.
    zvxiPackDestroy(p1);
    EXPECT_EQ(file.f->triggers[5], nullptr);  // nothing of a destroyed pack stays installed
    EXPECT_EQ(zvxiPackCurrent(), nullptr);
    zvxiPackDestroy(p2);
}

TEST_F(ZvxEngine, SourceOrderAndRotation)
{
    FakeFile file(10, ZVX_CHANNEL_MERGED);
    zvxiChannelDeclare(file.f, 2, ZVX_DATA_CHANNEL, 2, 0, ZVX_CHANNEL_MERGE_MEMBER, -1);
    zvxiChannelDeclare(file.f, 3, ZVX_DATA_CHANNEL, 3, 0, 0, -1);
    ZvxIPack* pack = zvxiPackCreate(nullptr);
    // Creates a source and then writes its times directly, so the order can be tested without
    // reading data. A channel source is created with 0 in place of the time; the two time fields
    // are set afterwards for both kinds.
    auto make = [&](int kind, int rank, void* what, int64_t t, int32_t d) {
        ZvxSource* s = zvxiSourceCreate(pack, kind, rank, what, kind == ZVX_SOURCE_CHANNEL ? 0 : t);
        s->packTime = s->srcTime = t;
        s->delta = d;
        return s;
    };
    ZvxSource* wake = make(ZVX_SOURCE_WAKEUP, ZVX_RANK_WAKEUP, nullptr, 10, 0);
    ZvxSource* ch2 = make(ZVX_SOURCE_CHANNEL, 0, file.ch(2), 10, 0);
    ZvxSource* ch1 = make(ZVX_SOURCE_CHANNEL, 0, file.ch(1), 10, 0);
    ZvxSource* ch3a = make(ZVX_SOURCE_CHANNEL, 0, file.ch(3), 10, 0);
    ZvxSource* early = make(ZVX_SOURCE_CHANNEL, 0, file.ch(3), 5, 7);
    ZvxSource* list = nullptr;
    // Inserted out of order on purpose. Time is compared before delta: early has time 5 and delta
    // 7 and still comes ahead of the sources at time 10 and delta 0.
    for (ZvxSource* s : {wake, ch2, ch1, ch3a, early})
        list = zvxiSourceListInsert(list, s);
    std::vector<ZvxSource*> order;
    for (ZvxSource* s = list; s; s = s->next)
        order.push_back(s);
    // Merged channels tie by channel number; an unmerged equal one goes after those that
    // do not sort after it; the wakeup's rank puts it behind the channels.
    EXPECT_EQ(order, (std::vector<ZvxSource*>{early, ch1, ch2, ch3a, wake}));

    // Rotation: the first of two equal rank-0 channel sources moves behind the second.
    pack->sources = list->next;  // ch1 first
    // Cuts early out of the chain that now belongs to the pack, leaving the four sources at time
    // 10. It is released by hand at the end for that reason.
    early->next = nullptr;
    // Returns 1 when the head was moved and 0 when a round is complete. The moved source takes the
    // rotated rank, which sorts it behind its equals still at rank 0, so ch1 lands behind ch3a and
    // ch2 meets ch3a next. Three calls therefore give ch1, ch2 and ch3a one turn each at the head.
    EXPECT_EQ(zvxiSourceRotateEqual(pack, &pack->sources), 1);
    EXPECT_EQ(ch1->rank, ZVX_RANK_ROTATED);
    EXPECT_EQ(pack->sources, ch2);
    // ch2 now meets ch3a (rank 0): it rotates too; then ch3a meets a rotated one and every
    // rotated source goes back to rank 0.
    EXPECT_EQ(zvxiSourceRotateEqual(pack, &pack->sources), 1);
    EXPECT_EQ(pack->sources, ch3a);
    EXPECT_EQ(zvxiSourceRotateEqual(pack, &pack->sources), 0);
    EXPECT_EQ(ch1->rank, 0);
    EXPECT_EQ(ch2->rank, 0);
    zvxiSourceRelease(early);
    zvxiPackDestroy(pack);
}

TEST_F(ZvxEngine, ChannelSourcesByOffsetAndEndTimeOfAPack)
{
    FakeFile a, b;
    ZvxIPack* pack = zvxiPackCreate(nullptr);
    // A source is identified by channel and offset: asking again for offset 0 returns the same
    // one, while offset 5 makes a second. Both hang on the entry of their file, and file b gets
    // its own entry.
    ZvxSource* s0 = zvxiPackGetChannelSource(pack, a.ch(1), 0);
    EXPECT_EQ(zvxiPackGetChannelSource(pack, a.ch(1), 0), s0);
    ZvxSource* s5 = zvxiPackGetChannelSource(pack, a.ch(1), 5);
    EXPECT_NE(s5, s0);
    EXPECT_EQ(s5->entry, s0->entry);  // one entry per file
    ZvxSource* sb = zvxiPackGetChannelSource(pack, b.ch(1), 0);
    EXPECT_NE(sb->entry, s0->entry);
    // Counts the two distinct sources on the channel. The repeated request for offset 0 added
    // nothing.
    EXPECT_EQ(a.ch(1)->readerCount, 2);
    struct Row {
        int64_t ta;
        int32_t da;
        int64_t tb;
        int32_t db;
        int64_t time;
        int32_t delta;
    };
    // The end of a pack is the latest end among its files, with time and delta compared as a pair.
    // Ends (300, 1) and (200, 9) give (300, 1), not (300, 9); delta decides only on equal times,
    // so (300, 1) and (300, 4) give (300, 4).
    for (const Row& r :
         {Row{100, 0, 200, 0, 200, 0}, Row{300, 1, 200, 9, 300, 1}, Row{300, 1, 300, 4, 300, 4}}) {
        a.f->endTime = r.ta;
        a.f->endDelta = r.da;
        b.f->endTime = r.tb;
        b.f->endDelta = r.db;
        int64_t t = -1;
        int32_t d = -1;
        EXPECT_EQ(zvxiPackGetEndTime(pack, &t, &d), 0);
        EXPECT_EQ(t, r.time);
        EXPECT_EQ(d, r.delta);
    }
    // Destroying the pack gives back its claims on the channel. The count can be read afterwards
    // because the file outlives the pack.
    zvxiPackDestroy(pack);
    EXPECT_EQ(a.ch(1)->readerCount, 0);
}

TEST_F(ZvxEngine, WakeupDuplicatesAreRefused)
{
    ZvxIPack* pack = zvxiPackCreate(nullptr);
    // The unary plus turns the lambda into a plain function pointer, so each registration passes
    // the same address.
    auto fn = +[](void*) { return 0; };
    char a[] = "a";
    EXPECT_EQ(zvxiAddWakeupCallback(pack, 100, fn, a), 0);
    // A duplicate has the same time, function and client, and is refused with code 7. Time 101
    // with the same function and client is accepted, so time is part of the identity.
    EXPECT_EQ(zvxiAddWakeupCallback(pack, 100, fn, a), 7);
    EXPECT_STREQ(zvxLastErrorText(), "zvxAddWakeupCallback: Duplicate callback");
    EXPECT_EQ(zvxiAddWakeupCallback(pack, 101, fn, a), 0);
    EXPECT_EQ(zvxiPackRemoveWakeups(pack), 0);
    // Wakeups sit in the source list like channel sources, so a pack that had nothing else is left
    // with an empty list.
    EXPECT_EQ(pack->sources, nullptr);
    zvxiPackDestroy(pack);
}

TEST_F(ZvxEngine, OpcodeTablesAndSeekKind)
{
    // Fills the lookup tables and therefore has to run before the queries below.
    zvxiScanInitTables();
    struct Row {
        int op;
        int code, w0, w1, w2;
    };
    // A row gives an opcode, its type code and its three width marks. Opcodes 88 and 113 lie just
    // outside the coded ones listed and must read 0 in every column.
    const Row rows[] = {{89, 216, 0, 0, 0}, {92, 216, 1, 0, 0},  {95, 217, 0, 0, 0},
                        {99, 217, 0, 1, 0}, {106, 219, 0, 0, 1}, {110, 2, 1, 0, 0},
                        {112, 2, 0, 0, 1},  {88, 0, 0, 0, 0},    {113, 0, 0, 0, 0}};
    for (const Row& r : rows) {
        EXPECT_EQ(zvxiScanOpcodeTypeCode(r.op), r.code) << r.op;
        EXPECT_EQ(zvxiScanOpcodeWidthMark(r.op, 0), r.w0) << r.op;
        EXPECT_EQ(zvxiScanOpcodeWidthMark(r.op, 1), r.w1) << r.op;
        EXPECT_EQ(zvxiScanOpcodeWidthMark(r.op, 2), r.w2) << r.op;
    }
    uint8_t out = 0;
    // The result is both returned and stored through the first argument. A 3 in the second
    // argument comes back as 3, and so does 0 combined with 2 in the third.
    EXPECT_EQ(zvxiScanSeekKind(&out, 3, 0), 3);
    EXPECT_EQ(zvxiScanSeekKind(&out, 0, 2), 3);
    EXPECT_EQ(out, 3);
    EXPECT_EQ(zvxiScanFormatCode(7), 216);
    EXPECT_EQ(zvxiScanFormatCode(10), 2);
    EXPECT_EQ(zvxiScanFormatCode(3), 2);
}

TEST_F(ZvxEngine, ValueStoresKeepToTheirRoom)
{
    unsigned char buf[10];
    const uint32_t word = 0x11223344, hi = 0x55667788;
    struct Row {
        uint32_t flags;
        int32_t room;
        int which;  // 0 word, 1 pair
        int written;
    };
    // A word takes 4 bytes, or 2 with flag 0x2, and a pair takes 8. A smaller room cuts the store
    // short: room 1 leaves 1 byte of a word and room 3 leaves 3 bytes of a pair.
    for (const Row& r :
         {Row{0, 8, 0, 4}, Row{0x2, 8, 0, 2}, Row{0, 1, 0, 1}, Row{0, 8, 1, 8}, Row{0, 3, 1, 3}}) {
        // The filler 0xee does not occur in either value, so the first filler byte marks the end
        // of what was written. The buffer is 2 bytes longer than the largest store, so writing too
        // far would show in the count.
        std::memset(buf, 0xee, sizeof buf);
        ZvxValueTarget t{buf, r.flags, r.room};
        if (r.which == 0)
            zvxiScanStoreWord(&t, &word);
        else
            zvxiScanStorePair(&t, &word, &hi);
        int n = 0;
        while (n < 10 && buf[n] != 0xee)
            ++n;
        EXPECT_EQ(n, r.written) << r.flags << " " << r.room;
    }
    ZvxValueTarget none{nullptr, 0, 8};
    zvxiScanStoreWord(&none, &word);  // no value pointer: nothing happens
}

// ---- wave streams ----

class ZvxStreams : public ZvxEngine {
protected:
    // Every wave in these tests is described by this one type, which lives in the fixture and so
    // outlasts the streams that are given its address. TearDown destroys the fixture's stream
    // before the engine is reset; a test that creates further streams destroys them itself.
    type_desc td{};
    ZvxStream* s = nullptr;
    void SetUp() override
    {
        ZvxEngine::SetUp();
        td.kind = TD_INTEGER;
        td.size = 4;
        s = zvxiStreamCreate();
    }
    void TearDown() override
    {
        zvxiStreamDestroy(s);
        ZvxEngine::TearDown();
    }
    std::vector<std::string> events() const
    {
        std::vector<std::string> out;
        for (ZvxStreamEvent* e = s->events; e; e = e->next)
            out.push_back(std::to_string(e->wave) + "@" + std::to_string(e->time) + "." +
                          std::to_string(e->delta) + "/" + std::to_string(e->flags & 0xff));
        return out;
    }
};

TEST_F(ZvxStreams, RepeatsAreSuppressed)
{
    ZvxWave* w = zvxiStreamAddWave(s, &td);
    ZvxStreamEvent* ev = nullptr;
    EXPECT_EQ(zvxiWaveAppendInt(w, 10, 0, 5, 0, &ev), 0);
    ZvxStreamEvent* first = ev;
    // Same value and same flags as the wave's last event: nothing is added, the call still
    // succeeds, and ev receives the earlier event at time 10. A caller must not assume that the
    // event it gets carries the time it passed.
    EXPECT_EQ(zvxiWaveAppendInt(w, 20, 0, 5, 0, &ev), 0);
    EXPECT_EQ(ev, first);
    EXPECT_EQ(zvxiWaveAppendInt(w, 30, 0, 5, ZVX_EV_ABSENT, &ev), 0);  // other flags: new event
    EXPECT_EQ(zvxiWaveAppendReal(zvxiStreamAddWave(s, &td), 30, 1, 0.5, 0, &ev), 0);
    const unsigned char bytes[3] = {1, 2, 3};
    ZvxWave* wb = zvxiStreamAddWave(s, &td);
    EXPECT_EQ(zvxiWaveAppendBytes(wb, 40, 0, bytes, 3, 0, &ev), 0);
    EXPECT_EQ(zvxiWaveAppendBytes(wb, 41, 0, bytes, 3, 0, &ev), 0);
    ZvxWave* wt = zvxiStreamAddWave(s, &td);
    EXPECT_EQ(zvxiWaveAppendText(wt, 50, 0, "x", 0, &ev), 0);
    EXPECT_EQ(zvxiWaveAppendText(wt, 51, 0, "x", 0, &ev), 0);
    EXPECT_EQ(zvxiWaveAppendText(wt, 52, 0, "y", 0x8 | 0x1, &ev), 0);  // only 0x2/0x4/0x10 kept
    EXPECT_EQ(ev->flags & 0xff, 0u);
    EXPECT_EQ(events(), (std::vector<std::string>{"1@10.0/0", "1@30.0/16", "2@30.1/0", "3@40.0/0", "4@50.0/0",
                                                  "4@52.0/0"}));
    EXPECT_EQ(s->lastTime, 52);
}

TEST_F(ZvxStreams, HoldsAndCancels)
{
    struct Row {
        int64_t cancelAt;
        bool removed;
    };
    // The hold stands at 100. A cancel at 101 or earlier removes it, even at 50, and the delta of
    // 9 makes no difference; at 102 the hold is more than one time unit back and stays. After a
    // removal the event before the hold is the wave's last one again.
    for (const Row& r : {Row{101, true}, Row{102, false}, Row{50, true}}) {
        ZvxWave* w = zvxiStreamAddWave(s, &td);
        ZvxStreamEvent* ev = nullptr;
        zvxiWaveAppendInt(w, 10, 0, 1, 0, &ev);
        ZvxStreamEvent* value = ev;
        zvxiWaveAppendHold(w, 100, 0, &ev);
        ZvxStreamEvent* previous = nullptr;
        EXPECT_EQ(zvxiWaveCancelHold(w, r.cancelAt, 9, &previous), r.removed ? 1 : 0) << r.cancelAt;
        if (r.removed) {
            EXPECT_EQ(previous, value);
            EXPECT_EQ(w->last, value);
        }
    }
}

TEST_F(ZvxStreams, OrderedInsertionAndRefusal)
{
    ZvxWave* a = zvxiStreamAddWave(s, &td);
    ZvxWave* b = zvxiStreamAddWave(s, &td);
    ZvxStreamEvent* ev = nullptr;
    zvxiWaveAppendInt(a, 10, 0, 1, 0, &ev);
    zvxiWaveAppendInt(b, 15, 0, 2, 0, &ev);
    zvxiWaveAppendInt(a, 20, 0, 3, 0, &ev);
    ZvxStreamEvent* aLast = ev;
    zvxiWaveAppendInt(b, 25, 0, 4, 0, &ev);
    EXPECT_EQ(events(), (std::vector<std::string>{"1@10.0/0", "2@15.0/0", "1@20.0/0", "2@25.0/0"}));
    // Same instant as the hint: directly after it.
    EXPECT_EQ(zvxiWaveAppendCharHint(b, 20, 0, -3, 0, aLast, &ev), 0);
    EXPECT_EQ(ev->value.i, -3);
    EXPECT_EQ(events()[3], "2@20.0/8");
    // Earlier than the hint: refused, the wave keeps its last event.
    ZvxStreamEvent* before = b->last;
    // Time 19 lies before the hint's time 20, and iteration 5 cannot make up for that. The refused
    // call returns 24 and leaves the wave as it was.
    EXPECT_EQ(zvxiWaveAppendCharHint(b, 19, 5, 1, 0, aLast, &ev), 24);
    EXPECT_EQ(b->last, before);
    EXPECT_EQ(zvxLastErrorCode(), 24);
    const std::string text = zvxLastErrorText();
    // A result of 0 from rfind with position 0 means that the text starts with this string. The
    // times themselves are not compared, just the iterations: 0 for the hint and 5 for the refused
    // event.
    EXPECT_EQ(
        text.rfind(
            "addStreamEvent: Stream wave events not monotonic in time and iteration.\nPrevious event at ", 0),
        0u)
        << text;
    EXPECT_NE(text.find(" iter 0; Current event at "), std::string::npos) << text;
    EXPECT_NE(text.find(" iter 5."), std::string::npos) << text;
}

// Filling in time order places from the latest placed event: each wave's events and the
// list's time order are those of ordinary appends, also after the latest event (a hold)
// is cancelled and when an append is earlier than the latest one.
TEST_F(ZvxStreams, InOrderPlacementKeepsEachWavesEvents)
{
    // Builds the same content with or without in-order placement and returns one string per wave.
    // The head wave is filled first, so the events of a and b have to be placed between existing
    // ones and not simply at the end.
    auto fill = [&](ZvxStream* st, bool inOrder) {
        ZvxWave* head = zvxiStreamAddWave(st, &td);
        ZvxWave* a = zvxiStreamAddWave(st, &td);
        ZvxWave* b = zvxiStreamAddWave(st, &td);
        for (int t = 0; t <= 100; t += 20)
            zvxiWaveAppendInt(head, t, 0, t, 0, nullptr);  // ahead
        zvxiStreamPlaceInOrder(st, inOrder ? 1 : 0);
        for (int t = 0; t < 60; t += 20) {
            zvxiWaveAppendInt(a, t, 0, t + 1, ZVX_EV_CANCEL, nullptr);
            zvxiWaveAppendInt(b, t, 0, t + 2, ZVX_EV_CANCEL, nullptr);
            zvxiWaveAppendInt(a, t + 5, 0, t + 3, 0, nullptr);
            zvxiWaveAppendHold(a, t + 20, 0, nullptr);
            zvxiWaveAppendHold(b, t + 20, 0, nullptr);  // the latest placed: cancelled next
        }
        zvxiWaveAppendInt(b, 60, 0, 7, ZVX_EV_CANCEL, nullptr);
        zvxiWaveAppendInt(a, 59, 0, 8, 0, nullptr);  // earlier than the latest placed
        zvxiWaveAppendInt(b, 60, 1, 9, 0, nullptr);
        zvxiStreamPlaceInOrder(st, 0);
        // Index 0 stays unused because waves count from 1. Comparing wave by wave leaves open how
        // events of different waves are ordered at the same instant; the loop checks the time
        // order itself.
        std::vector<std::string> waves(4);
        int64_t t = -1;
        int32_t d = 0;
        for (ZvxStreamEvent* e = st->events; e; e = e->next) {
            EXPECT_TRUE(e->time > t || (e->time == t && e->delta >= d)) << e->time;
            t = e->time;
            d = e->delta;
            waves[static_cast<size_t>(e->wave)] += std::to_string(e->time) + "." + std::to_string(e->delta) +
                                                   "/" + std::to_string(e->flags & 0xff) + "=" +
                                                   std::to_string(e->value.i) + " ";
        }
        return waves;
    };
    ZvxStream* other = zvxiStreamCreate();
    const std::vector<std::string> inOrder = fill(s, true);
    EXPECT_EQ(inOrder, fill(other, false));
    // Traces wave b: the holds at 20, 40 and 60 have each been replaced by the value that came at
    // that instant. The first value keeps the cancel flag, seen as 2, since it had no hold to
    // remove; the values that removed one show 0.
    EXPECT_EQ(inOrder[3], "0.0/2=2 20.0/0=22 40.0/0=42 60.0/0=7 60.1/0=9 ");
    zvxiStreamDestroy(other);
}

// A stream cuts its events from blocks that grow and, past the heap sizes, come straight
// from the system (or, where that is refused, from the heap again). Many events across
// several blocks, with holds cancelled (their events reused) and owned byte copies, come
// out as appended.
TEST_F(ZvxStreams, ManyEventsAcrossBlocks)
{
    for (bool refusing : {false, true}) {
        // The second round makes every system reservation fail, so the events must come from the
        // heap. The fault is in place before the stream is created and lifted after it is
        // destroyed.
        if (refusing)
            plat_fault_set_above(PlatOp::reserve, 0, ENOMEM);
        ZvxStream* st = zvxiStreamCreate();
        ZvxWave* a = zvxiStreamAddWave(st, &td);
        ZvxWave* b = zvxiStreamAddWave(st, &td);
        std::vector<std::string> want(3);
        constexpr int kSteps = 150000;  // beyond the heap blocks, into several more
        for (int t = 0; t < kSteps; ++t) {
            ASSERT_EQ(zvxiWaveAppendInt(a, 2 * t, 0, t, ZVX_EV_CANCEL, nullptr), 0);
            want[1] += std::to_string(2 * t) + "=" + std::to_string(t) + " ";
            // The low 16 bits of the step, low byte first: step 300 gives 44 and 1, read back as
            // 44 + 256. Neighbouring steps always differ, so no event is dropped as a repeat. The
            // array ends with the loop pass, so the stream has to keep its own copy.
            const unsigned char bytes[2] = {static_cast<unsigned char>(t),
                                            static_cast<unsigned char>(t >> 8)};
            ASSERT_EQ(zvxiWaveAppendBytes(b, 2 * t, 0, bytes, 2, ZVX_EV_CANCEL, nullptr), 0);
            want[2] += std::to_string(2 * t) + "=" + std::to_string(bytes[0] | bytes[1] << 8) + " ";
            // Happens at steps 7, 30007 and so on. The hold at 2t + 1 is one unit before the next
            // value at 2t + 2, close enough to be cancelled, so it is left out of the expected
            // text.
            if (t % 30000 == 7) {  // a hold taken away again by the next value
                zvxiWaveAppendHold(a, 2 * t + 1, 0, nullptr);
                zvxiWaveAppendHold(b, 2 * t + 1, 0, nullptr);
            }
        }
        zvxiWaveAppendHold(a, 2 * kSteps, 0, nullptr);
        want[1] += std::to_string(2 * kSteps) + "=hold ";
        std::vector<std::string> got(3);
        int64_t count = 0;
        for (const ZvxStreamEvent* e = st->events; e; e = e->next, ++count) {
            // The flags decide which member of the value is valid: a hold is tested first because
            // it carries none, an owned event points at its byte copy, and the rest hold an
            // integer.
            std::string v = e->flags & ZVX_EV_HOLD ? "hold"
                            : e->flags & ZVX_EV_OWNED
                                ? std::to_string(static_cast<const unsigned char*>(e->value.p)[0] |
                                                 static_cast<const unsigned char*>(e->value.p)[1] << 8)
                                : std::to_string(e->value.i);
            got[static_cast<size_t>(e->wave)] += std::to_string(e->time) + "=" + v + " ";
        }
        // Two events per step and the final hold on wave a make 300001. A cancelled hold left in
        // the list would raise the count.
        EXPECT_EQ(count, 2 * kSteps + 1);
        // Compared as a bool, so a mismatch prints the short label and not the very long strings.
        EXPECT_TRUE(got == want) << (refusing ? "heap only" : "system blocks");
        // An event made on its own and put in the list is freed with the stream.
        ZvxStreamEvent* own = zvxiStreamEventCreate(2 * kSteps + 1, 0, 1, 0);
        // The hint is wave a's final hold at 2 * kSteps, and the new event lies one unit later,
        // which keeps the list in time order.
        ASSERT_EQ(zvxiStreamInsertEvent(st, a->last, own), 0);
        zvxiStreamDestroy(st);
        plat_fault_reset();
    }
}

TEST_F(ZvxStreams, ReferencesKeepTheStream)
{
    ZvxIPack* p = zvxiPackCreate(nullptr);
    ZvxSource* s1 = zvxiPackGetWaveSource(p, s, 0);
    ZvxSource* s2 = zvxiPackGetWaveSource(p, s, 5);
    EXPECT_NE(s1, s2);
    EXPECT_EQ(zvxiPackGetWaveSource(p, s, 0), s1);
    // Each wave source holds one reference to the stream, and the repeated request for offset 0
    // reuses the first source without taking another.
    EXPECT_EQ(s->refCount, 2);
    zvxiPackRemoveWaveSources(p);
    // Dropping to 0 does not free the stream: the count is still read here, and TearDown destroys
    // the stream.
    EXPECT_EQ(s->refCount, 0);
    zvxiPackDestroy(p);
}

}  // namespace
