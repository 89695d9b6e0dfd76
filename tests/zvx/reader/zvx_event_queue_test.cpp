// The event queues behind delta and postponed callbacks, on wave streams (no file needed):
// the queue of a delta holding more notices than its first room, notices of one signal
// for several callbacks, the short route for events against the general one, a callback
// that stops or aborts the read and one that registers another callback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "types/td_ctypes.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_wave_calls.h"

namespace {

struct Log;

// One registration: its handle, the log it writes to and what it answers.
struct Watch {
    Log* log;
    std::string name;
    ZvxValueId* vid;
    int answerAt = 0;  // the call of this watch (from 1) at which it answers `answer`
    int answer = 0;
    int calls = 0;
    ZvxWave* addOn = nullptr;      // registers a delta callback on this wave at its first call
    ZvxValueId* addVid = nullptr;  // with this handle
};

struct Log {
    ZvxPackId* pack = nullptr;
    std::vector<std::string> lines;
    std::vector<Watch*> added;
};

int onEvent(void* data, int reason)
{
    auto* w = static_cast<Watch*>(data);
    int64_t t = 0;
    int d = 0;
    zvxPackGetTime(w->log->pack, &t);
    zvxPackGetDelta(w->log->pack, &d);
    int32_t v = 0;
    std::memcpy(&v, w->vid->buffer, sizeof v);
    w->log->lines.push_back(w->name + " " + std::to_string(reason) + " " + std::to_string(t) + ":" +
                            std::to_string(d) + " " + std::to_string(v));
    if (w->addOn) {
        auto* more = new Watch{w->log, w->name + "+", w->addVid};
        w->log->added.push_back(more);
        EXPECT_EQ(zvxAppendDelayedWaveEventCB(w->log->pack, w->addOn, w->addVid, ZVX_REQUEST_DELTA, onEvent,
                                              more, nullptr, 0),
                  0);
        w->addOn = nullptr;
    }
    if (++w->calls == w->answerAt)
        return w->answer;
    return ZVX_CONTINUE_SCAN;
}

// A stream of `count` integer waves; wave i changes at every time of `times` whose
// index k plus i is even, to 100 k + i + 1 at delta 0 and (every third time) back to its
// negative at delta 1.
class EventQueue : public ::testing::Test {
protected:
    ZvxStream* stream = nullptr;
    std::vector<ZvxWave*> waves;
    std::vector<ZvxValueId*> vids;
    std::vector<Watch*> watches;
    Log log;

    void make(int count, const std::vector<int64_t>& times)
    {
        stream = zvxStreamCreate();
        ASSERT_NE(stream, nullptr);
        for (int i = 0; i < count; ++i) {
            ZvxWave* w = zvxStreamAddWave(stream, td_builtin_integer());
            ASSERT_NE(w, nullptr);
            waves.push_back(w);
        }
        for (size_t k = 0; k < times.size(); ++k) {
            for (int i = 0; i < count; ++i) {
                if ((k + static_cast<size_t>(i)) % 2)
                    continue;
                const auto v = static_cast<int64_t>(100 * k) + i + 1;
                ASSERT_EQ(zvxWaveAppendInt(waves[static_cast<size_t>(i)], times[k], 0, v, 0, nullptr), 0);
                if (k % 3 == 0) {
                    ASSERT_EQ(zvxWaveAppendInt(waves[static_cast<size_t>(i)], times[k], 1, -v, 0, nullptr),
                              0);
                }
            }
        }
        log.pack = zvxPackCreate();
        ASSERT_NE(log.pack, nullptr);
    }

    Watch* watch(size_t wave, const std::string& name, int request)
    {
        if (vids.size() <= wave)
            vids.resize(wave + 1, nullptr);
        if (!vids[wave])
            vids[wave] = zvxValueTypedCreate(td_builtin_integer());
        auto* w = new Watch{&log, name, vids[wave]};
        watches.push_back(w);
        EXPECT_EQ(
            zvxAppendDelayedWaveEventCB(log.pack, waves[wave], vids[wave], request, onEvent, w, nullptr, 0),
            0);
        return w;
    }

    // The lines of the watches whose names start with `prefix`, the prefix taken off.
    std::vector<std::string> linesOf(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& l : log.lines)
            if (l.compare(0, prefix.size(), prefix) == 0)
                out.push_back(l.substr(prefix.size()));
        return out;
    }

    void TearDown() override
    {
        if (log.pack)
            zvxPackDestroy(log.pack);
        for (ZvxValueId* v : vids)
            if (v)
                zvxValueDestroy(v);
        for (Watch* w : watches)
            delete w;
        for (Watch* w : log.added)
            delete w;
        if (stream)
            zvxStreamRelease(stream);
    }
};

TEST_F(EventQueue, SmallCaseInOrder)
{
    make(2, {5, 7, 9});
    watch(0, "a", ZVX_REQUEST_DELTA);
    watch(1, "b", ZVX_REQUEST_POSTPONED);
    watch(0, "i", ZVX_REQUEST_IMMEDIATE);
    ASSERT_EQ(zvxReadOverRange64(log.pack, 0, 0, 20, 0, nullptr, nullptr, nullptr), 0);
    const std::vector<std::string> want = {
        "i 3 5:0 1", "a 3 5:0 1", "i 3 5:1 -1", "a 3 5:1 -1", "b 3 7:0 102", "i 3 9:0 201", "a 3 9:0 201",
    };
    EXPECT_EQ(log.lines, want);
}

TEST_F(EventQueue, PostponedEventsDeliverAsTheGeneralRoute)
{
    // A postponed request takes the handler's short route for events; a conditional one
    // (postponed when the read is not over summaries) takes the general route. On a delta
    // with 150 notices (more than a queue's first room) every line must agree, in order.
    make(150, {3, 4, 8, 12, 13});
    for (size_t i = 0; i < waves.size(); ++i) {
        watch(i, "p" + std::to_string(i) + " ", ZVX_REQUEST_POSTPONED);
        watch(i, "c" + std::to_string(i) + " ", ZVX_REQUEST_CONDITIONAL);
        if (i % 7 == 0)
            watch(i, "d" + std::to_string(i) + " ", ZVX_REQUEST_DELTA);
    }
    ASSERT_EQ(zvxReadOverRange64(log.pack, 0, 0, 40, 0, nullptr, nullptr, nullptr), 0);
    size_t events = 0;
    for (size_t i = 0; i < waves.size(); ++i) {
        const auto p = linesOf("p" + std::to_string(i) + " ");
        EXPECT_EQ(p, linesOf("c" + std::to_string(i) + " ")) << "wave " << i;
        events += p.size();
    }
    EXPECT_GT(events, 300u);
    // Within each delta the postponed notices come in the order their events came, each
    // one's two callbacks side by side.
    std::vector<std::string> order;
    for (const std::string& l : log.lines)
        if (l[0] == 'p' || l[0] == 'c')
            order.push_back(l);
    for (size_t k = 0; k + 1 < order.size(); k += 2) {
        ASSERT_EQ(order[k][0], 'p') << k;
        EXPECT_EQ(order[k].substr(1), order[k + 1].substr(1)) << k;
    }
}

TEST_F(EventQueue, AbortStopsTheDeliveryAtOnce)
{
    make(120, {2, 6});
    std::vector<Watch*> all;
    for (size_t i = 0; i < waves.size(); ++i)
        all.push_back(watch(i, "w", ZVX_REQUEST_DELTA));
    // Wave 80's callback aborts the read at its first call, in the middle of the 60 notices
    // of time 2 (they come in the stream's order, the last wave first).
    all[80]->answerAt = 1;
    all[80]->answer = ZVX_ABORT_SCAN;
    zvxReadOverRange64(log.pack, 0, 0, 10, 0, nullptr, nullptr, nullptr);
    ASSERT_EQ(log.lines.size(), 20u);
    EXPECT_EQ(log.lines.front(), "w 3 2:0 119");
    EXPECT_EQ(log.lines.back(), "w 3 2:0 81");
    const std::vector<std::string> first = log.lines;
    // The same read again starts with the same lines and goes on.
    log.lines.clear();
    EXPECT_EQ(zvxReadOverRange64(log.pack, 0, 0, 10, 0, nullptr, nullptr, nullptr), 0);
    ASSERT_GT(log.lines.size(), first.size());
    EXPECT_EQ(
        std::vector<std::string>(log.lines.begin(), log.lines.begin() + static_cast<long>(first.size())),
        first);
    // Without the abort: 60 changes at time 2 delta 0, as many back at delta 1, 60 at time 6.
    zvxPackDestroy(log.pack);
    log.pack = zvxPackCreate();
    log.lines.clear();
    for (size_t i = 0; i < waves.size(); ++i)
        watch(i, "w", ZVX_REQUEST_DELTA);
    EXPECT_EQ(zvxReadOverRange64(log.pack, 0, 0, 10, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(log.lines.size(), 180u);
    EXPECT_EQ(std::vector<std::string>(log.lines.begin(), log.lines.begin() + 20), first);
}

TEST_F(EventQueue, StopDropsPostponedEventsOfThatDelta)
{
    make(4, {5, 6});
    Watch* stop = watch(0, "s", ZVX_REQUEST_DELTA);
    watch(2, "p", ZVX_REQUEST_POSTPONED);
    watch(2, "c", ZVX_REQUEST_CONDITIONAL);
    watch(2, "q", ZVX_REQUEST_DELTA);
    stop->answerAt = 1;  // its first call, time 5 delta 0
    stop->answer = ZVX_STOP_SCAN;
    zvxReadOverRange64(log.pack, 0, 0, 20, 0, nullptr, nullptr, nullptr);
    // The delta callbacks of that delta are all called; no postponed event of it is.
    EXPECT_EQ(linesOf("p"), linesOf("c"));
    for (const std::string& l : linesOf("p"))
        EXPECT_EQ(l.find(" 5:0 "), std::string::npos) << l;
    EXPECT_FALSE(linesOf("q").empty());
    EXPECT_EQ(linesOf("q")[0], " 3 5:0 3");
}

TEST_F(EventQueue, CallbackAddedDuringDeliveryGetsLaterChanges)
{
    make(3, {5, 7, 9, 11});
    Watch* first = watch(0, "a", ZVX_REQUEST_DELTA);
    first->addOn = waves[2];
    first->addVid = watch(2, "b", ZVX_REQUEST_DELTA)->vid;
    ASSERT_EQ(zvxReadOverRange64(log.pack, 0, 0, 20, 0, nullptr, nullptr, nullptr), 0);
    // The added callback hears wave 2 as its first one does, from the next delta on.
    const auto added = linesOf("a+");
    const auto before = linesOf("b");
    ASSERT_FALSE(added.empty());
    ASSERT_LE(added.size(), before.size());
    EXPECT_EQ(added, std::vector<std::string>(before.end() - static_cast<long>(added.size()), before.end()));
    for (const std::string& l : added)
        EXPECT_EQ(l.find(" 5:0 "), std::string::npos) << l;
}

}  // namespace
