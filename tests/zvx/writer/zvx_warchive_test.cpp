// The writer's archives: cell sizes, recording and summaries per kind, deferred cells,
// refused events, and the checkpoint content (archived set, then pending groups).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "zvx/format/zvx_opcodes.h"
#include "zvx/format/zvx_value_class.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_tdarch.h"
#include "zvx_windex_fixture.h"

namespace {

using itest::IndexTest;
using itest::Lines;

// Appends v as four bytes, most significant first (a record's number or value).
void put32(std::vector<unsigned char>& b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

TEST(ZvxArchive, CellSizesFollowTheSummaryLevels)
{
    struct Case {
        int kind;
        int size0, size3;
    };
    const Case cases[] = {
        {ZVX_ARCH_KIND_EVENT, 0, 0},   {ZVX_ARCH_KIND_VAL8, 1, 1},   {ZVX_ARCH_KIND_CLASS, 1, 1},
        {ZVX_ARCH_KIND_VAL32, 4, 4},   {ZVX_ARCH_KIND_STRING, 4, 4}, {ZVX_ARCH_KIND_VAL64, 8, 8},
        {ZVX_ARCH_KIND_ENUM4, 2, 8},   {ZVX_ARCH_KIND_NET, 2, 8},    {ZVX_ARCH_KIND_ENUM8, 1, 97},
        {ZVX_ARCH_KIND_INT8, 1, 7},    {ZVX_ARCH_KIND_MEM32, 4, 28}, {ZVX_ARCH_KIND_FLOAT32, 4, 28},
        {ZVX_ARCH_KIND_UINT64, 8, 56}, {ZVX_ARCH_KIND_REG32, 8, 68}, {23, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zvxArchCellSize(c.kind, 0), c.size0) << c.kind;
        EXPECT_EQ(zvxArchCellSize(c.kind, 3), c.size3) << c.kind;
    }
}

struct Event {
    int size;        // 1, 4, 8 or -1
    uint64_t value;  // REG32 with size 8: a in the low word, b in the high word
};

struct SummaryCase {
    const char* name;
    int kind;
    uint64_t initial;
    std::vector<Event> events;
    Lines expected;
};

uint64_t bits(double d)
{
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return v;
}

struct ZvxArchiveSummary : IndexTest {
    // Sets AN 1 up, records the events, and returns the level-0 summary records.
    Lines summarise(const SummaryCase& c)
    {
        zvxArchSetupAN(data, 1, c.kind, &c.initial, 0);
        for (const Event& e : c.events)
            zvxiArchRecordBufEvent(data, 1, &e.value, e.size, 0, 3);
        ZvxArchEntry* e = zvxiArchEntryPeek(data, 1);
        EXPECT_NE(e, nullptr);
        ZvxWrtChannel* s = summary(0);
        s->cursor = s->start;
        s->prevArchive = 0;
        summaryLog(s, 1, e->kind, e->cell);
        return records(s);
    }
};

TEST_F(ZvxArchiveSummary, EachKindSummarisesItsInterval)
{
    const SummaryCase cases[] = {
        {"int8 min max current",
         ZVX_ARCH_KIND_INT8,
         7,
         {{1, 0xfd}, {1, 0x10}},
         {"E 1 f1 fd", "E 1 f1 10", "E 1 f1 10"}},
        {"uint8 min max current",
         ZVX_ARCH_KIND_UINT8,
         7,
         {{1, 0xfd}, {1, 0x10}},
         {"E 1 f1 07", "E 1 f1 fd", "E 1 f1 10"}},
        {"enum4 seen values then current",
         ZVX_ARCH_KIND_ENUM4,
         0,
         {{1, 1}, {1, 9}, {1, 3}},
         {"E 1 f1 01", "E 1 f1 09", "E 1 f1 03"}},
        {"enum4 above 15 counts as 0", ZVX_ARCH_KIND_ENUM4, 2, {{1, 16}}, {"E 1 f1 00"}},
        {"enum8 seen values then current",
         ZVX_ARCH_KIND_ENUM8,
         0,
         {{1, 200}, {1, 5}},
         {"E 1 f1 c8", "E 1 f1 05"}},
        {"mem32 last different value",
         ZVX_ARCH_KIND_MEM32,
         5,
         {{4, 7}, {4, 5}},
         {"E 1 f2 00000007", "E 1 f2 00000005"}},
        {"mem8 unchanged", ZVX_ARCH_KIND_MEM8, 5, {}, {"E 1 f1 05"}},
        {"int32 signed",
         ZVX_ARCH_KIND_INT32,
         0,
         {{4, 0xffffffff}, {4, 3}},
         {"E 1 f2 ffffffff", "E 1 f2 00000003", "E 1 f2 00000003"}},
        {"uint64",
         ZVX_ARCH_KIND_UINT64,
         1,
         {{8, 0x8000000000000000}, {8, 2}},
         {"E 1 f3 0000000000000001", "E 1 f3 8000000000000000", "E 1 f3 0000000000000002"}},
        {"float64 NaN never replaces min or max",
         ZVX_ARCH_KIND_FLOAT64,
         bits(1.0),
         {{8, bits(std::numeric_limits<double>::quiet_NaN())}, {8, bits(3.0)}},
         {"E 1 f3 3ff0000000000000", "E 1 f3 4008000000000000", "E 1 f3 4008000000000000"}},
        {"net classes as strength bytes",
         ZVX_ARCH_KIND_NET,
         0xd8,
         {{-1, 8}, {1, 0xfc}},
         {"E 1 f1 d9", "E 1 f1 d8"}},
        {"event", ZVX_ARCH_KIND_EVENT, 0, {{8, 0}}, {"E 1 f0 -"}},
        {"val32 writes nothing", ZVX_ARCH_KIND_VAL32, 0, {{4, 1}}, {}},
        {"size mismatch dropped",
         ZVX_ARCH_KIND_INT32,
         4,
         {{1, 9}},
         {"E 1 f2 00000004", "E 1 f2 00000004", "E 1 f2 00000004"}},
    };
    for (const SummaryCase& c : cases) {
        // A fresh AN each time: reset the level and pending state by a new set-up.
        EXPECT_EQ(summarise(c), c.expected) << c.name;
    }
}

TEST_F(ZvxArchiveSummary, Reg32WritesTheAPlaneAloneWhileTheBPlaneIsUnchanged)
{
    const uint64_t zero = 0;
    zvxArchSetupAN(data, 1, ZVX_ARCH_KIND_REG32, &zero, 0);
    const uint64_t v = 0x0000000200000001;  // a = 1, b = 2
    zvxiArchRecordBufEvent(data, 1, &v, 8, 0, 10);
    ZvxArchEntry* e = zvxiArchEntryPeek(data, 1);
    ZvxWrtChannel* s = summary(0);
    summaryLog(s, 1, e->kind, e->cell);
    EXPECT_EQ(records(s), (Lines{"E 1 f2 00000000", "E 1 f4 00000001 00000002"}));
    zvxiArchResetLevels(data, 0, e->kind, e->cell);
    zvxiArchRecordBufEvent(data, 1, &v, 8, 0, 10);
    s->cursor = s->start;
    s->prevArchive = 0;
    summaryLog(s, 1, e->kind, e->cell);
    EXPECT_EQ(records(s), (Lines{"E 1 f2 00000001"}));
    // An a-plane word alone (4 bytes) is accepted and keeps the b-plane.
    const uint32_t a = 7;
    zvxiArchRecordBufEvent(data, 1, &a, 4, 0, 6);
    const unsigned char* cell = zvxiArchCell(data, e);
    uint32_t words[2];
    std::memcpy(words, cell, 8);
    EXPECT_EQ(words[0], 7u);
    EXPECT_EQ(words[1], 2u);
}

TEST_F(IndexTest, DeferredAnGetsItsCellAtTheFirstEventFromZero)
{
    const uint64_t init = 99;
    zvxArchSetupAN(data, 4, ZVX_ARCH_KIND_INT32, &init, ZVX_ARCH_DEFERRED);
    ZvxArchEntry* e = zvxiArchEntryPeek(data, 4);
    ASSERT_NE(e, nullptr);
    EXPECT_LT(e->cell, 0);
    const uint32_t v = 12;
    zvxiArchRecordBufEvent(data, 4, &v, 4, 0, 6);
    ASSERT_GE(e->cell, 0);
    // The interval started from zero: the minimum is 0.
    summaryLog(summary(0), 4, e->kind, e->cell);
    EXPECT_EQ(records(summary(0)), (Lines{"E 4 f2 00000000", "E 4 f2 0000000c", "E 4 f2 0000000c"}));
}

TEST_F(IndexTest, KindOutOfRangeIsReportedAndRecordsNothing)
{
    zvxArchSetupAN(data, 2, 30, nullptr, 0);
    const uint32_t v = 1;
    testing::internal::CaptureStderr();
    zvxiArchRecordBufEvent(data, 2, &v, 4, 0, 6);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Kind is out of range: 30\n");
    EXPECT_EQ(static_cast<BitSet*>(summary(0)->pendingBits)
                  ? bitSetTest(static_cast<BitSet*>(summary(0)->pendingBits), 2)
                  : 0,
              0);
}

TEST_F(IndexTest, EventsFillEverySummaryPendingSetUnlessAlreadySummarised)
{
    const uint32_t zero = 0, v = 3;
    zvxArchSetupAN(data, 5, ZVX_ARCH_KIND_VAL32, &zero, 0);
    zvxArchSetupAN(data, 6, ZVX_ARCH_KIND_VAL32, &zero, 0);
    zvxiArchRecordBufEvent(data, 5, &v, 4, 0, 6);
    zvxiArchRecordBufEvent(data, 6, &v, 4, 1, 6);
    for (int i = 0; i < 3; ++i) {
        auto* set = static_cast<BitSet*>(summary(i)->pendingBits);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(bitSetTest(set, 5), 1);
        EXPECT_EQ(bitSetTest(set, 6), 0);
    }
    EXPECT_EQ(zvxiArchSummaryClear(summary(0)), 1);
    EXPECT_EQ(bitSetTest(static_cast<BitSet*>(summary(0)->pendingBits), 5), 0);
}

TEST_F(IndexTest, CheckpointWritesTheArchivedSetThenPendingGroupsValueZeroFirst)
{
    const uint64_t nine = 9, five = 5, zero = 0;
    zvxArchSetupAN(data, 3, ZVX_ARCH_KIND_INT32, &five, 0);
    zvxArchSetupAN(data, 1, ZVX_ARCH_KIND_VAL8, &nine, 0);
    zvxArchSetupAN(data, 2, ZVX_ARCH_KIND_REG32, &zero, 0);
    zvxiArchClearPending(data, 2);  // logging of AN 2 stopped: no longer checkpointed
    // Two groups: one with value 0 (ANs 10, 11), one with value 1 (AN 20).
    EXPECT_EQ(zvxiArchGroupCreate(data, 10, 2, 0), 1);
    EXPECT_EQ(zvxiArchGroupCreate(data, 20, 1, 1), 2);
    for (int32_t an : {10, 11, 20})
        zvxArchSetupAN(data, an, ZVX_ARCH_KIND_VAL32, &zero, ZVX_ARCH_NO_CHECKPOINT);
    EXPECT_EQ(zvxiArchGroupOf(data, 11), 1);
    const uint32_t v = 0x44;
    data->curTime = 7;
    zvxiArchRecordBufEvent(data, 20, &v, 4, 0, 6);
    data->curTime = 9;
    data->curDelta = 2;
    zvxiArchRecordBufEvent(data, 11, &v, 4, 0, 6);
    ZvxWrtChannel* idx = r->indexData;
    idx->cursor = idx->start;
    idx->prevArchive = 0;
    zvxiArchLogCheckpoint(data);
    EXPECT_EQ(records(idx), (Lines{"S 1 f1 09", "S 3 f2 00000005", "T 9", "D 2", "S 11 f2 00000044",
                                   "S 10 f2 00000000", "T 7", "D 0", "S 20 f2 00000044"}));
    // Groups are written again only after they change.
    idx->cursor = idx->start;
    idx->prevArchive = 0;
    zvxiArchLogCheckpoint(data);
    EXPECT_EQ(records(idx), (Lines{"S 1 f1 09", "S 3 f2 00000005"}));
    idx->cursor = idx->start;
}

TEST_F(IndexTest, CheckpointWritesNetsThroughTheNetEncoder)
{
    const uint64_t strong1 = 0xd9;
    zvxArchSetupAN(data, 1, ZVX_ARCH_KIND_NET, &strong1, 0);
    ZvxWrtChannel* idx = r->indexData;
    idx->cursor = idx->start;
    idx->prevArchive = 0;
    zvxiArchLogCheckpoint(data);
    const Lines got = records(idx);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), r->encodeEnable & 1 ? "S 1 net d9" : "S 1 f1 d9");
    idx->cursor = idx->start;
}

// Net changes reach every summary's pending set whatever resets come between them: the
// stamps that spare an AN already pending from testing the sets again never hide a reset
// of the first summary (the most frequent) or of another one, for records taken one at a
// time or in runs, for a data channel whose number does not fit the entries' channel
// field, and when the epochs run out of their range and start again.
TEST_F(IndexTest, NetChangesReachEveryPendingSetAcrossResets)
{
    constexpr uint32_t kLowBits = ZVX_ARCH_EPOCH_LOW_BITS, kLowMask = (1u << kLowBits) - 1;
    constexpr uint32_t kHighLast = ZVX_ARCH_EPOCH_LAST >> kLowBits;
    struct Case {
        const char* name;
        uint32_t number;  // data channel number (0: the file's own)
        uint32_t epoch;   // pending epoch to start from (0: as it is)
    } cases[] = {
        {"usual", 0, 0},
        {"channel number above 16 bits", 70000, 0},
        {"first summary's half at its end", 0, (5u << kLowBits) | (kLowMask - 1)},
        // The first summary's resets run the high half out: every stamp is cleared.
        {"first summary's half at its end, the high half at its last but one", 0,
         ((kHighLast - 1) << kLowBits) | (kLowMask - 1)},
        {"every half at its end", 0, ZVX_ARCH_EPOCH_LAST - 1},  // the first case's ANs: their old stamps
    };
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    ZvxArchFile* file = zvxiArchFileOf(data->file);
    ASSERT_TRUE(a && file);
    const uint32_t ownNumber = data->number;
    const int32_t count = 40;
    uint64_t seed = 7;
    auto next = [&seed](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((seed >> 33) % n);
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(cases[c].name);
        data->number = cases[c].number ? cases[c].number : ownNumber;
        const int32_t first = 1000 * static_cast<int32_t>(c + 1 == std::size(cases) ? 1 : c + 1);
        const uint64_t zero = 0xd8;
        for (int32_t an = first; an < first + count; ++an)
            zvxArchSetupAN(data, an, ZVX_ARCH_KIND_NET, &zero, 0);
        // Start from empty sets; then the model: per summary, the ANs changed since its
        // last reset.
        for (int i = 0; i < 3; ++i)
            zvxiArchSummaryClear(summary(i));
        if (cases[c].epoch)
            a->pendingEpoch = cases[c].epoch;
        std::vector<std::vector<bool>> want(3, std::vector<bool>(static_cast<size_t>(count), false));
        for (int step = 0; step < 400; ++step) {
            const uint32_t what = next(10);
            if (what == 0 || what == 1) {
                // A reset: mostly the first summary, sometimes another.
                const int i = what == 0 ? 0 : static_cast<int>(next(3));
                if (next(2) == 0)
                    zvxiArchSummaryClear(summary(i));
                else
                    zvxrSummaryReset(summary(i));
                want[static_cast<size_t>(i)].assign(static_cast<size_t>(count), false);
            } else if (what < 6) {
                const int32_t an = first + static_cast<int32_t>(next(count));
                zvxiArchRecordNetChange(data, a, file, an, 7 + static_cast<int>(next(4)), 5);
                for (auto& w : want)
                    w[static_cast<size_t>(an - first)] = true;
            } else {
                // A run of net records with absolute numbers.
                std::vector<unsigned char> buf;
                for (uint32_t k = 1 + next(12); k > 0; --k) {
                    const int32_t an = first + static_cast<int32_t>(next(count));
                    buf.push_back(zvxNetOpcode(7 + static_cast<int>(next(4)), 2, true));
                    for (int b = 3; b >= 0; --b)
                        buf.push_back(static_cast<unsigned char>(static_cast<uint32_t>(an) >> (8 * b)));
                    for (auto& w : want)
                        w[static_cast<size_t>(an - first)] = true;
                }
                const unsigned char* end = buf.data() + buf.size();
                ASSERT_EQ(zvxiArchRecordNetRun(data, a, file, buf.data(), end), end);
            }
            ASSERT_LE(a->pendingEpoch, ZVX_ARCH_EPOCH_LAST) << "step " << step << ": the epoch fits a stamp";
            for (int i = 0; i < 3; ++i) {
                auto* set = static_cast<BitSet*>(summary(i)->pendingBits);
                ASSERT_NE(set, nullptr);
                for (int32_t k = 0; k < count; ++k)
                    ASSERT_EQ(bitSetTest(set, first + k) != 0,
                              want[static_cast<size_t>(i)][static_cast<size_t>(k)])
                        << "step " << step << " summary " << i << " AN " << first + k;
            }
        }
        EXPECT_NE(a->pendingEpoch, 0u) << "stamps stay in use";
    }
    data->number = ownNumber;
}

// A run of net records (absolute, then one- and two-byte differences) leaves the archive
// as the same changes recorded one by one do: the cells with their class and the class
// masks of all three levels, the stamps, every summary's pending set (its members, also
// as the set's own walk finds them) and the event counts; across resets of the summaries
// and their levels. Two ranges of ANs set up
// alike take the same changes, one range in runs, the other record by record. The
// ranges lie on the entries' first page (where AN 0 is no entry) or further on, and in
// the mixed case any record may take a wider form than it needs (absolute numbers of
// one, two or four bytes, distances of two or four), so that runs hold records of every
// length between the short ones; or they reach past the words the pending sets have at
// first, so that runs meet numbers the sets have no room for yet. With the ranges set up
// one after the other, the cells of a range go in step with its numbers (the runs then
// find them without their entries), also where the numbers or the cells of a range run
// on to another page of their table or past the sets' words; set-ups again on the way (of another kind, or of a
// net with a new cell) must not leave a run the cell or kind it knew before.
TEST_F(IndexTest, NetRunRecordsWhatTheRecordsOneByOneRecord)
{
    struct Case {
        const char* name;
        int32_t inRuns, oneByOne;  // first ANs of the two ranges
        bool mixed;
        bool inStep;  // each range set up in one go
        bool setUpAgain;
        bool cellsCrossPage;  // the run's range takes the last cells of a page and more
    } cases[] = {
        {"shortest forms", 5000, 20000, false, false, false, false},
        {"every form", 9000, 24000, true, false, false, false},
        {"first page, every form", 1, 2000, true, false, false, false},
        {"past the pending sets' first words", 524200, 560000, false, false, false, false},
        {"cells in step", 30000, 45000, false, true, false, false},
        {"cells in step, first page", 1, 2000, true, true, false, false},
        {"cells in step, set up again on the way", 60000, 75000, true, true, true, false},
        {"cells in step, numbers and cells across pages", 4096 * 20 - 150, 100000, false, true, false, true},
        // Past the words the sets have after the cases above (29491).
        {"cells in step, past the pending sets' words", 29491 * 32 - 150, 900000, false, true, false, false},
    };
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    ZvxArchFile* file = zvxiArchFileOf(data->file);
    ASSERT_TRUE(a && file);
    ASSERT_EQ(a->levels, 3);
    const int32_t count = 300;
    const uint64_t zero = 0xd8;
    uint64_t seed = 11;
    auto next = [&seed](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((seed >> 33) % n);
    };
    auto cellOf = [&](int32_t an) {
        ZvxArchEntry* e = zvxiArchEntryPeek(data, an);
        const unsigned char* c = e ? zvxiArchCell(data, e) : nullptr;
        std::vector<unsigned char> v(8, 0);
        if (c)
            std::memcpy(v.data(), c, 8);
        return v;
    };
    constexpr int kNet = ZVX_ARCH_KIND_NET;
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const int32_t inRuns = cs.inRuns, oneByOne = cs.oneByOne;
        // Cells of other numbers (far off) first, up to 100 before the end of a page (the
        // range then takes cells of two pages while its numbers are on one, and the other
        // way round).
        for (int32_t filler = 700000; cs.cellsCrossPage && (a->nextCell[kNet] + 100) % 4096 != 0; ++filler)
            zvxArchSetupAN(data, filler, ZVX_ARCH_KIND_NET, &zero, 0);
        if (cs.inStep) {
            for (int32_t k = 0; k < count; ++k)
                zvxArchSetupAN(data, inRuns + k, ZVX_ARCH_KIND_NET, &zero, 0);
            for (int32_t k = 0; k < count; ++k)
                zvxArchSetupAN(data, oneByOne + k, ZVX_ARCH_KIND_NET, &zero, 0);
        } else {
            for (int32_t k = 0; k < count; ++k) {
                zvxArchSetupAN(data, inRuns + k, ZVX_ARCH_KIND_NET, &zero, 0);
                zvxArchSetupAN(data, oneByOne + k, ZVX_ARCH_KIND_NET, &zero, 0);
            }
        }
        // Both ranges start from empty pending sets.
        for (int i = 0; i < 3; ++i)
            zvxiArchSummaryClear(summary(i));
        for (int step = 0; step < 1500; ++step) {
            const uint32_t what = next(12);
            if (what == 0) {
                zvxiArchSummaryStrobe(summary(static_cast<int>(next(3))));
            } else if (what == 1) {
                zvxiArchSummaryClear(summary(next(4) == 0 ? static_cast<int>(next(3)) : 0));
            } else if (what == 2 && cs.setUpAgain) {
                // Mostly a net again (a new cell, out of step), now and then another kind.
                const int32_t k = static_cast<int32_t>(next(count));
                const int kind = next(4) == 0 ? ZVX_ARCH_KIND_UINT32 : ZVX_ARCH_KIND_NET;
                zvxArchSetupAN(data, inRuns + k, kind, &zero, 0);
                zvxArchSetupAN(data, oneByOne + k, kind, &zero, 0);
            } else {
                // Ascending offsets mostly (a vector's changed bits), now and then a jump back.
                std::vector<int32_t> offs;
                std::vector<int> formats, lens;
                int32_t o = static_cast<int32_t>(next(count));
                for (uint32_t k = 1 + next(40); k > 0; --k) {
                    offs.push_back(o);
                    formats.push_back(7 + static_cast<int>(next(4)));
                    o = next(8) == 0 ? static_cast<int32_t>(next(count))
                                     : (o + 1 + static_cast<int32_t>(next(3))) % count;
                }
                std::vector<unsigned char> buf;
                int32_t prev = a->curAN;
                auto put = [&buf](uint32_t v, int bytes) {
                    for (int b = bytes - 1; b >= 0; --b)
                        buf.push_back(static_cast<unsigned char>(v >> (8 * b)));
                };
                for (size_t j = 0; j < offs.size(); ++j) {
                    const int32_t an = inRuns + offs[j];
                    const int32_t d = an - prev;
                    const size_t at = buf.size();
                    // Widths 0, 1, 2: numbers of one, two, four bytes.
                    int w = d >= -128 && d <= 127 ? 0 : d >= -32768 && d <= 32767 ? 1 : 2;
                    bool absolute = j == 0 || w == 2;
                    if (cs.mixed && next(3) == 0) {
                        absolute = j == 0 || next(2) == 0;
                        w = absolute ? (an < 256 ? 0 : an < 65536 ? 1 : 2) : w;
                        w += static_cast<int>(next(static_cast<uint32_t>(3 - w)));
                    } else if (absolute) {
                        w = 2;
                    }
                    buf.push_back(zvxNetOpcode(formats[j], w, absolute));
                    put(static_cast<uint32_t>(absolute ? an : d), zvxArchiveWidthBytes(w));
                    lens.push_back(static_cast<int>(buf.size() - at));
                    prev = an;
                }
                const int64_t events0 = file->kindEvents[kNet], bytes0 = file->kindBytes[kNet];
                const unsigned char* end = buf.data() + buf.size();
                ASSERT_EQ(zvxiArchRecordNetRun(data, a, file, buf.data(), end), end);
                ASSERT_EQ(a->curAN, inRuns + offs.back());
                const int64_t events1 = file->kindEvents[kNet], bytes1 = file->kindBytes[kNet];
                for (size_t j = 0; j < offs.size(); ++j)
                    zvxiArchRecordNetChange(data, a, file, oneByOne + offs[j], formats[j], lens[j]);
                ASSERT_EQ(events1 - events0, file->kindEvents[kNet] - events1) << "step " << step;
                ASSERT_EQ(bytes1 - bytes0, file->kindBytes[kNet] - bytes1) << "step " << step;
            }
            for (int32_t k = 0; k < count; ++k) {
                ASSERT_EQ(cellOf(inRuns + k), cellOf(oneByOne + k)) << "step " << step << " bit " << k;
                for (int i = 0; i < 3; ++i) {
                    auto* set = static_cast<BitSet*>(summary(i)->pendingBits);
                    if (set) {
                        ASSERT_EQ(bitSetTest(set, inRuns + k), bitSetTest(set, oneByOne + k))
                            << "step " << step << " summary " << i << " bit " << k;
                    }
                }
                ASSERT_EQ(zvxiArchStamp(data, inRuns + k), zvxiArchStamp(data, oneByOne + k))
                    << "step " << step << " bit " << k;
            }
            // A set's own walk (through what it keeps of the words that gained a first
            // bit) finds the same members in both ranges.
            for (int i = 0; i < 3; ++i) {
                auto* set = static_cast<BitSet*>(summary(i)->pendingBits);
                if (!set)
                    continue;
                std::vector<int32_t> runs, ones;
                bitSetForEach(set, [&](int32_t an) {
                    if (an >= inRuns && an < inRuns + count)
                        runs.push_back(an - inRuns);
                    if (an >= oneByOne && an < oneByOne + count)
                        ones.push_back(an - oneByOne);
                });
                ASSERT_EQ(runs, ones) << "step " << step << " summary " << i;
            }
        }
    }
}

// Runs of change records (formats 1 to 4; absolute numbers and one-, two- and four-byte
// differences; time steps among them) of the plain kinds taken by zvxiArchRecordValueRun
// leave the archive as zvxiArchRecordBufEvent leaves it for the same changes: the cells
// (current value and what each of the three levels keeps), every summary's pending set
// and the event counts (also those since the last checkpoint, which stop at a checkpoint
// and start again once the time moves past it); across strobes and clears of the
// summaries, with sizes a kind refuses, NaNs, a deferred cell and x/z planes among them,
// and a summary that appears on the way (the first run after it takes the epoch its
// first record moves on). With times, the channel's time follows the steps and the run
// stops at the next summary time. The run's highest AN is the highest it met. Two ranges
// of ANs set up alike take the same changes, one range through each call.
TEST_F(IndexTest, ValueRunRecordsWhatTheGeneralRecordingRecords)
{
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    ZvxArchFile* file = zvxiArchFileOf(data->file);
    ASSERT_TRUE(a && file);
    ASSERT_EQ(a->levels, 3);
    const int kinds[] = {ZVX_ARCH_KIND_REG32,   ZVX_ARCH_KIND_REG32, ZVX_ARCH_KIND_FLOAT64,
                         ZVX_ARCH_KIND_FLOAT32, ZVX_ARCH_KIND_INT32, ZVX_ARCH_KIND_UINT64,
                         ZVX_ARCH_KIND_INT8,    ZVX_ARCH_KIND_MEM32, ZVX_ARCH_KIND_MEM64,
                         ZVX_ARCH_KIND_VAL32,   ZVX_ARCH_KIND_VAL64, ZVX_ARCH_KIND_VAL8,
                         ZVX_ARCH_KIND_ENUM4,   ZVX_ARCH_KIND_ENUM8, ZVX_ARCH_KIND_UINT8,
                         ZVX_ARCH_KIND_EVENT,   ZVX_ARCH_KIND_INT64, ZVX_ARCH_KIND_FLOAT64};
    const auto count = static_cast<int32_t>(std::size(kinds));
    // First ANs of the two ranges; the run's range spread out, so that its differences
    // take every width.
    const int32_t general = 90000, spread = 700;
    auto fastAN = [&](int32_t k) { return 100 + spread * k * k; };
    for (int32_t k = 0; k < count; ++k) {
        const uint64_t initial = 0x0000000100000005ull * static_cast<uint64_t>(k + 1);
        const int flags = k == count - 1 ? ZVX_ARCH_DEFERRED : 0;  // its cell made at its first change
        zvxArchSetupAN(data, fastAN(k), kinds[k], &initial, flags);
        zvxArchSetupAN(data, general + k, kinds[k], &initial, flags);
    }
    uint64_t seed = 29;
    auto next = [&seed](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((seed >> 33) % n);
    };
    auto cellOf = [&](int32_t an, int kind) {
        ZvxArchEntry* e = zvxiArchEntryPeek(data, an);
        const unsigned char* c = e ? zvxiArchCell(data, e) : nullptr;
        std::vector<unsigned char> v(static_cast<size_t>(zvxArchCellSize(kind, 3)), 0);
        if (c)
            std::memcpy(v.data(), c, v.size());
        return v;
    };
    auto valueFor = [&](int kind) -> uint64_t {
        const uint32_t r = next(10);
        if (kind == ZVX_ARCH_KIND_FLOAT64) {
            const double d = r == 0 ? std::numeric_limits<double>::quiet_NaN()
                                    : static_cast<double>(static_cast<int32_t>(next(2001)) - 1000) / 8.0;
            return bits(d);
        }
        const uint64_t w =
            (uint64_t{next(1u << 16)} << 48) ^ (uint64_t{next(1u << 30)} << 16) ^ next(1u << 16);
        // Now and then small numbers: enumerations, and x/z planes of a few bits.
        return r < 4 ? w & 0x0000000f0000001full : w;
    };
    auto counts = [&] {
        int64_t events = 0, bytes = 0;
        for (int k = 1; k <= ZVX_ARCH_KIND_COUNT; ++k) {
            events += file->kindEvents[k];
            bytes += file->kindBytes[k];
        }
        return std::vector<int64_t>{events, bytes, a->counters[0], a->counters[1]};
    };
    auto diff = [](const std::vector<int64_t>& x, const std::vector<int64_t>& y) {
        std::vector<int64_t> d(x.size());
        for (size_t i = 0; i < x.size(); ++i)
            d[i] = y[i] - x[i];
        return d;
    };
    // Halfway, a fourth summary (its level is one the cells do not keep: it is neither
    // strobed nor cleared here).
    const int appearsAt = 1500;
    for (int step = 0; step < 3000; ++step) {
        const bool appears = step == appearsAt;
        if (appears) {
            ASSERT_NE(zvxrChannelOpen(r, ZVX_SUMMARY_CHANNEL, ZVXC_RELEASABLE, data, 0), nullptr);
            ASSERT_EQ(zvxiSummaryCount(data), 4);
        }
        const uint32_t what = appears ? 3 : next(20);  // 3: a run of records
        if (what == 0) {
            zvxiArchSummaryStrobe(summary(static_cast<int>(next(3))));
        } else if (what == 1) {
            zvxiArchSummaryClear(summary(next(4) == 0 ? static_cast<int>(next(3)) : 0));
        } else if (what == 2) {
            // A checkpoint now: events at this time no longer count towards the next one.
            a->lastCkptTime = data->curTime;
        } else {
            // The run's records, and per record the value in host order, its size and its
            // bytes, as the write scan would hand them to zvxiArchRecordBufEvent, and the
            // channel's time then.
            std::vector<unsigned char> buf;
            struct Rec {
                int32_t k;
                int q, bytes;
                unsigned char v[8];
                int64_t time;
            };
            std::vector<Rec> recs;
            int32_t prev = a->curAN;
            int32_t highest = file->highestAN;
            // Now and then time steps among the records, which the run takes when it may.
            const bool withTimes = next(2) == 0;
            int64_t time = data->curTime, before = a->prevTime;
            // The run after the new summary: records enough that some of them find a
            // stamp of the epoch before it.
            for (uint32_t n = appears ? 12 : 1 + next(6); n > 0; --n) {
                if (withTimes && next(3) == 0) {
                    const uint32_t stepBy = 1 + next(200);
                    buf.push_back(ZVX_OP_TIME_STEP8);
                    buf.push_back(static_cast<unsigned char>(stepBy));
                    before = time;
                    time += stepBy;
                }
                Rec r{static_cast<int32_t>(next(static_cast<uint32_t>(count))), 0, 0, {}, time};
                const int format = 1 + static_cast<int>(next(4));
                const uint64_t v = valueFor(kinds[r.k]);
                const int32_t an = fastAN(r.k);
                const int32_t d = an - prev;
                const bool absolute = prev == 0 || next(5) == 0;
                const int w = absolute ? 2 : zvxArchiveWidth(d);
                const size_t at = buf.size();
                buf.push_back(format == 4 ? zvxReg32Opcode(w, absolute, false)
                                          : zvxValueOpcode(format, w, absolute, false));
                const auto u = static_cast<uint32_t>(absolute ? an : d);
                if (w == 0) {
                    buf.push_back(static_cast<unsigned char>(u));
                } else if (w == 1) {
                    buf.push_back(static_cast<unsigned char>(u >> 8));
                    buf.push_back(static_cast<unsigned char>(u));
                } else {
                    put32(buf, u);
                }
                const auto lo = static_cast<uint32_t>(v), hi = static_cast<uint32_t>(v >> 32);
                if (format == 1) {
                    buf.push_back(static_cast<unsigned char>(v));
                    r.v[0] = static_cast<unsigned char>(v);
                    r.q = 1;
                } else if (format == 2) {
                    put32(buf, lo);
                    std::memcpy(r.v, &lo, 4);
                    r.q = 4;
                } else if (format == 3) {
                    put32(buf, hi);
                    put32(buf, lo);
                    std::memcpy(r.v, &v, 8);
                    r.q = 8;
                } else {
                    put32(buf, lo);  // the a word, then the b word
                    put32(buf, hi);
                    std::memcpy(r.v, &lo, 4);
                    std::memcpy(r.v + 4, &hi, 4);
                    r.q = 8;
                }
                r.bytes = static_cast<int>(buf.size() - at);
                recs.push_back(r);
                prev = an;
                highest = an > highest ? an : highest;
            }
            // A time step the run stops before: not a change record, or (with times) one
            // that reaches the next summary time.
            buf.push_back(ZVX_OP_TIME_STEP8);
            buf.push_back(1);
            const std::vector<int64_t> c0 = counts();
            const unsigned char* end = buf.data() + buf.size();
            const ZvxArchRunTimes times{time + 1, buf.data()};
            ASSERT_EQ(zvxiArchRecordValueRun(data, a, file, buf.data(), end, withTimes ? &times : nullptr),
                      end - 2)
                << "step " << step;
            ASSERT_EQ(data->curTime, time);
            ASSERT_EQ(a->prevTime, before);
            ASSERT_EQ(a->curAN, prev);
            ASSERT_EQ(file->highestAN, highest) << "step " << step;
            const std::vector<int64_t> c1 = counts();
            for (const Rec& r : recs) {
                data->curTime = r.time;
                zvxiArchRecordBufEvent(data, general + r.k, r.v, r.q, 0, r.bytes);
            }
            data->curTime = time;
            ASSERT_EQ(diff(c0, c1), diff(c1, counts())) << "step " << step;
        }
        for (int32_t k = 0; k < count; ++k) {
            ASSERT_EQ(cellOf(fastAN(k), kinds[k]), cellOf(general + k, kinds[k]))
                << "step " << step << " kind " << kinds[k];
            for (int i = 0; i < zvxiSummaryCount(data); ++i) {
                auto* set = static_cast<BitSet*>(summary(i)->pendingBits);
                if (set) {
                    ASSERT_EQ(bitSetTest(set, fastAN(k)), bitSetTest(set, general + k))
                        << "step " << step << " summary " << i << " kind " << kinds[k];
                }
            }
        }
    }
    // A record cut by the end of the buffer is left to the scan.
    std::vector<unsigned char> cut = {zvxValueOpcode(2, 0, false, false), 1, 0, 0};
    EXPECT_EQ(zvxiArchRecordValueRun(data, a, file, cut.data(), cut.data() + cut.size()), cut.data());
}

// A net record inside a run of value records raises the highest AN (here through a
// deferred net, whose cell is made at its first change); the value records after it
// keep that, whatever lower numbers they name.
TEST_F(IndexTest, ValueRunKeepsTheHighestANOfTheNetRecordsInsideIt)
{
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    ZvxArchFile* file = zvxiArchFileOf(data->file);
    ASSERT_TRUE(a && file);
    const uint64_t five = 5, strong0 = 0xd8;
    zvxArchSetupAN(data, 10, ZVX_ARCH_KIND_INT32, &five, 0);
    zvxArchSetupAN(data, 5000, ZVX_ARCH_KIND_NET, &strong0, ZVX_ARCH_DEFERRED);
    ASSERT_EQ(file->highestAN, 10);
    std::vector<unsigned char> buf;
    for (uint32_t value : {7u, 8u}) {
        buf.push_back(zvxValueOpcode(2, 2, true, false));  // AN 10, four-byte number
        put32(buf, 10);
        put32(buf, value);
        if (value == 7) {
            buf.push_back(zvxNetOpcode(8, 2, true));  // AN 5000
            put32(buf, 5000);
        }
    }
    const unsigned char* end = buf.data() + buf.size();
    ASSERT_EQ(zvxiArchRecordValueRun(data, a, file, buf.data(), end, nullptr), end);
    EXPECT_EQ(a->curAN, 10);
    EXPECT_EQ(file->highestAN, 5000);
    ZvxArchEntry* e = zvxiArchEntryPeek(data, 5000);
    ASSERT_NE(e, nullptr);
    EXPECT_GE(e->cell, 0) << "the net's cell is made";
}

// A run whose numbers pass the words the pending sets have, while their stamps say a
// coarser summary was reset since, leaves the numbers past them to the general recording,
// which makes the sets room: every number of the run is pending in every summary after
// it. Each case starts just below the end of the sets' words as they are then.
TEST_F(IndexTest, NetRunLeavesNumbersPastThePendingSetsWordsToTheGeneralRecording)
{
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    ZvxArchFile* file = zvxiArchFileOf(data->file);
    ASSERT_TRUE(a && file);
    const uint64_t zero = 0xd8;
    // The sets at the size of their first growth.
    zvxArchSetupAN(data, 600000, ZVX_ARCH_KIND_NET, &zero, 0);
    zvxiArchRecordNetChange(data, a, file, 600000, 8, 5);
    struct Case {
        int reset;      // the coarser summary reset before the run
        int32_t words;  // the words every set has then
    } cases[] = {{1, 29491}, {2, 53083}};
    const int32_t count = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reset);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(bitSetCapacity(static_cast<BitSet*>(summary(i)->pendingBits)), c.words);
        const int32_t first = c.words * 32 - count / 2;
        for (int32_t an = first; an < first + count; ++an)
            zvxArchSetupAN(data, an, ZVX_ARCH_KIND_NET, &zero, 0);
        zvxiArchSummaryClear(summary(c.reset));
        // An absolute number, then distances of one.
        std::vector<unsigned char> buf = {zvxNetOpcode(9, 2, true)};
        for (int b = 3; b >= 0; --b)
            buf.push_back(static_cast<unsigned char>(static_cast<uint32_t>(first) >> (8 * b)));
        for (int32_t k = 1; k < count; ++k) {
            buf.push_back(zvxNetOpcode(7 + k % 4, 0, false));
            buf.push_back(1);
        }
        const unsigned char* end = buf.data() + buf.size();
        ASSERT_EQ(zvxiArchRecordNetRun(data, a, file, buf.data(), end), end);
        for (int i = 0; i < 3; ++i) {
            auto* set = static_cast<BitSet*>(summary(i)->pendingBits);
            EXPECT_GT(bitSetCapacity(set), c.words) << "summary " << i;
            for (int32_t an = first; an < first + count; ++an)
                ASSERT_EQ(bitSetTest(set, an), 1) << "summary " << i << " AN " << an;
        }
    }
}

// When the epochs run out and start again, no stamp of the earlier round can pass for a
// current one: an AN stamped at the first epoch and reset since is pending again after
// its next change.
TEST_F(IndexTest, OldStampsDoNotSurviveTheEpochsStartingAgain)
{
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    ZvxArchFile* file = zvxiArchFileOf(data->file);
    ASSERT_TRUE(a && file);
    const uint64_t zero = 0xd8;
    zvxArchSetupAN(data, 9, ZVX_ARCH_KIND_NET, &zero, 0);
    zvxiArchRecordNetChange(data, a, file, 9, 8, 5);
    for (int i = 0; i < 3; ++i)
        zvxiArchSummaryClear(summary(i));
    const uint32_t start = (1u << ZVX_ARCH_EPOCH_LOW_BITS) | 1u;  // the first epoch
    a->pendingEpoch = start;
    zvxiArchRecordNetChange(data, a, file, 9, 8, 5);  // stamped with it
    EXPECT_EQ(zvxiArchStamp(data, 9), start);
    zvxiArchSummaryClear(summary(0));
    zvxiArchSummaryClear(summary(2));
    a->pendingEpoch = ((ZVX_ARCH_EPOCH_LAST >> ZVX_ARCH_EPOCH_LOW_BITS) << ZVX_ARCH_EPOCH_LOW_BITS) | 1u;
    zvxiArchSummaryClear(summary(1));  // the epochs start again
    ASSERT_EQ(a->pendingEpoch, start) << "the epochs started again where the stamp was taken";
    zvxiArchRecordNetChange(data, a, file, 9, 8, 5);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bitSetTest(static_cast<BitSet*>(summary(i)->pendingBits), 9), 1) << "summary " << i;
}

// What a channel's buffer held at each flush, and at the end: the bytes of each piece.
std::vector<std::vector<unsigned char>>* g_pieces = nullptr;

void keepPiece(ZvxWrtChannel* ch)
{
    g_pieces->emplace_back(ch->start, ch->cursor);
    ch->cursor = ch->start;
    ch->prevArchive = 0;
}

// The strobes and checkpoints write, for every AN of the pending or archived set in turn,
// what summaryLog and checkpointLog write for it one at a time: the same bytes, flushed
// at the same records (a buffer limit a few records away), for nets whose cells run with
// their numbers (a stretch the walks take cells from without entries) or against them
// across the cells' pages, in step only in blocks that end inside a word of the sets,
// with other kinds among them, classes that have no net record, numbers on several pages
// of entries (the first word too) and distances of every width; and a strobe clears the
// summary's level of every pending net and no other level.
TEST_F(IndexTest, StrobesAndCheckpointsWriteWhatTheCallsOneAtATimeWrite)
{
    struct Case {
        const char* name;
        int32_t first, count, step;  // ANs first, first + step, ... (cells in that order)
        int otherEvery;              // every so many ANs an int32 (0: none)
        int limit;                   // bytes of the buffers before their limit
        int block = 0;               // set up in blocks of so many ANs, the last first (0: in order)
    } cases[] = {
        {"cells against the numbers, from the first page", 9000, 9000, -1, 0, 4000},
        {"cells with the numbers", 12000, 9000, 1, 0, 4000},
        {"other kinds, wide distances, short buffers", 30003, 2500, 7, 13, 97},
        {"far apart", 100000, 300, -130, 5, 61},
        {"farther apart", 200000 + 33000 * 40, 40, -33000, 3, 45},
        // Each side of the one-byte distances' limit (the walks go up the numbers; twice
        // the step where a number is left out).
        {"distance 127", 2000000, 400, 127, 0, 300},
        {"distance 128", 2100000, 400, -128, 0, 300},
        // Stretches of cells in step that end in the middle of a word, next to nets whose
        // cells go another way, and others broken by another kind.
        {"cells in step in blocks", 2200000, 4000, 1, 0, 4000, 45},
        {"cells in step in blocks, other kinds", 2300000, 3000, 1, 101, 500, 70},
    };
    ZvxArchChannel* a = zvxiArchChannelOf(data);
    ZvxArchFile* file = zvxiArchFileOf(data->file);
    ASSERT_TRUE(a && file);
    ASSERT_EQ(a->levels, 3);
    ASSERT_TRUE(zvxiNetRecordsDirect(summary(0)) && zvxiNetRecordsDirect(r->indexData))
        << "the inline records";
    uint64_t seed = 5;
    auto next = [&seed](uint32_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((seed >> 33) % n);
    };
    std::vector<std::vector<unsigned char>> pieces;
    g_pieces = &pieces;
    // The pieces ch writes while `write` runs, with the limit `limit` bytes from the start.
    auto piecesOf = [&](ZvxWrtChannel* ch, int limit, const auto& write) {
        pieces.clear();
        auto* flush = ch->flush;
        unsigned char* oldLimit = ch->limit;
        ch->flush = keepPiece;
        ch->limit = ch->start + limit;
        ch->cursor = ch->start;
        ch->prevArchive = 0;
        write();
        keepPiece(ch);
        ch->flush = flush;
        ch->limit = oldLimit;
        return pieces;
    };
    auto cellOf = [&](int32_t an) {
        ZvxArchEntry* e = zvxiArchEntryPeek(data, an);
        const unsigned char* c = e && e->kind == ZVX_ARCH_KIND_NET ? zvxiArchCell(data, e) : nullptr;
        return c ? std::vector<unsigned char>(c, c + 8) : std::vector<unsigned char>{};
    };
    auto members = [](BitSet* set) {
        std::vector<int32_t> v;
        bitSetForEach(set, [&v](int32_t an) { v.push_back(an); });
        return v;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int32_t> ans;
        std::vector<int32_t> order;
        for (int32_t k = 0; k < c.count; ++k)
            order.push_back(k);
        if (c.block) {
            order.clear();
            for (int32_t b = (c.count - 1) / c.block * c.block; b >= 0; b -= c.block)
                for (int32_t k = b; k < b + c.block && k < c.count; ++k)
                    order.push_back(k);
        }
        for (int32_t k = 0; k < c.count; ++k)
            ans.push_back(c.first + k * c.step);
        for (int32_t k : order) {
            const int32_t an = c.first + k * c.step;
            const bool other = c.otherEvery && k % c.otherEvery == 0;
            // Strength 0x00 has a class without a net record.
            const uint64_t init = other ? k : next(9) == 0 ? 0x00 : 0xd8;
            zvxArchSetupAN(data, an, other ? ZVX_ARCH_KIND_INT32 : ZVX_ARCH_KIND_NET, &init, 0);
        }
        for (int i = 0; i < 3; ++i)
            zvxiArchSummaryClear(summary(i));
        for (int round = 0; round < 3; ++round) {
            for (int32_t an : ans) {
                if (next(3) == 0)
                    continue;
                if (zvxiArchEntryPeek(data, an)->kind != ZVX_ARCH_KIND_NET) {
                    const uint64_t v = next(1000);
                    zvxiArchRecordBufEvent(data, an, &v, 4, 0, 3);
                    continue;
                }
                for (uint32_t n = 1 + next(3); n > 0; --n)
                    zvxiArchRecordNetChange(data, a, file, an, 7 + static_cast<int>(next(4)), 2);
            }
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE("summary " + std::to_string(i));
                ZvxWrtChannel* s = summary(i);
                const std::vector<int32_t> pending = members(static_cast<BitSet*>(s->pendingBits));
                ASSERT_FALSE(pending.empty());
                const auto expected = piecesOf(s, c.limit, [&] {
                    for (int32_t an : pending) {
                        ZvxArchEntry* e = zvxiArchEntryPeek(data, an);
                        summaryLog(s, an, e->kind, e->cell);
                    }
                });
                ASSERT_GT(expected.size(), 1u);
                EXPECT_EQ(piecesOf(s, c.limit, [&] { zvxiArchSummaryWrite(s); }), expected);
                std::vector<std::vector<unsigned char>> before;
                for (int32_t an : pending)
                    before.push_back(cellOf(an));
                EXPECT_EQ(
                    piecesOf(s, c.limit,
                             [&] { EXPECT_EQ(zvxiArchSummaryStrobe(s), static_cast<int>(pending.size())); }),
                    expected);
                for (size_t k = 0; k < pending.size(); ++k) {
                    std::vector<unsigned char> after = cellOf(pending[k]);
                    if (after.empty())
                        continue;
                    EXPECT_EQ(after[2 + 2 * i] | after[3 + 2 * i], 0) << "AN " << pending[k];
                    after[2 + 2 * i] = before[k][2 + 2 * i];
                    after[3 + 2 * i] = before[k][3 + 2 * i];
                    ASSERT_EQ(after, before[k]) << "AN " << pending[k];
                }
            }
            ZvxWrtChannel* idx = r->indexData;
            const std::vector<int32_t> archived = members(a->archived);
            const auto expected = piecesOf(idx, c.limit, [&] {
                for (int32_t an : archived)
                    checkpointLog(data, an);
            });
            ASSERT_GT(expected.size(), 1u);
            EXPECT_EQ(piecesOf(idx, c.limit, [&] { zvxiArchLogCheckpoint(data); }), expected);
        }
        // The next case starts with no archived ANs.
        bitSetReset(a->archived);
    }
    g_pieces = nullptr;
}

}  // namespace
