// Reads at single instants against a read over the whole range, on generated files with
// many checkpoints: every watched number must hold, at each instant, the value and the
// logged state the range read had reached there. Also the last-change time that value
// handles share between their numbers, which the positioning must leave at the latest
// change read.
#include "zvx_scan_fixture.h"

#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_trigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using scanfix::Bytes;
using scanfix::Checkpoint;
using scanfix::Rec;
using scanfix::ScanFile;

using Value = std::array<unsigned char, 8>;

// Numbers of two kinds: nets (one byte, decoded by the kind their start record gave),
// and values, started with all eight bytes and changed by records of any width (none,
// 1, 4 or 8 bytes; a store writes only as many bytes as its record holds).
bool isNet(int32_t an) { return an % 5 == 0; }

// What the generator knows of one number: whether it is logged, the bytes its value
// slot holds, and the net's format and kind (a checkpoint restates the number with them).
struct Model {
    bool active = false;
    uint64_t image = 0;  // the slot's eight bytes, the first in the low byte
    int netFormat = 7;
    int netKind = 7;
};

void putStart(Rec& r, int32_t an, const Model& m)
{
    if (isNet(an))
        r.net(an, m.netFormat, m.netKind);
    else
        r.reg32(an, static_cast<uint32_t>(m.image), static_cast<uint32_t>(m.image >> 32), true);
}

// A change of a logged number by a record of a random width; the model's bytes follow it.
void putChange(std::mt19937& rng, Rec& r, int32_t an, Model& m)
{
    if (isNet(an)) {
        m.netFormat = 7 + static_cast<int>(rng() % 4);
        r.net(an, m.netFormat);
        return;
    }
    const uint64_t v = (uint64_t{rng()} << 32) | rng();
    switch (rng() % 5) {
    case 0: r.value(an, 0, 0); break;
    case 1:
        r.value(an, 1, v & 0xff);
        m.image = (m.image & ~uint64_t{0xff}) | (v & 0xff);
        break;
    case 2:
        r.value(an, 2, v & 0xffffffffu);
        m.image = (m.image & ~uint64_t{0xffffffffu}) | (v & 0xffffffffu);
        break;
    case 3:
        r.value(an, 3, v);
        m.image = v;
        break;
    default:
        r.reg32(an, static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32));
        m.image = v;
        break;
    }
}

// A file of `blocks` data blocks over numbers 1..signals, each instant changing a few
// numbers over up to three deltas: starts (nets with the net kind or kind 0), changes,
// ends of logging and restarts. Every other block starts with a checkpoint restating the
// logged numbers. *end is the time of the last record.
ScanFile generate(uint32_t seed, int signals, int blocks, int64_t* end)
{
    std::mt19937 rng(seed);
    ScanFile f;
    f.header.numSigs = signals;
    std::vector<Model> model(static_cast<size_t>(signals) + 1);
    uint64_t now = 0;
    int32_t delta = 0;
    for (int b = 0; b < blocks; ++b) {
        if (b > 0 && b % 2 == 0) {
            Rec cp;
            cp.op(82);
            for (int32_t an = 1; an <= signals; ++an)
                if (model[static_cast<size_t>(an)].active)
                    putStart(cp, an, model[static_cast<size_t>(an)]);
            cp.op(84).u32(0).time(now).op(83).blockEnd();
            // Named with delta 0, as the writer names it, though it follows every delta.
            f.checkpoints.push_back(Checkpoint{static_cast<int64_t>(now), 0, cp.b, b});
        }
        Rec r;
        r.now = now;
        r.timeKnown = b > 0;
        const int instants = 20 + static_cast<int>(rng() % 20);
        for (int i = 0; i < instants; ++i) {
            now += 1 + rng() % 40;
            r.time(now);
            // The instant before a checkpoint has several deltas: the checkpoint holds the
            // state after the last, and reads at the earlier ones must not start there.
            const bool beforeCheckpoint = i + 1 == instants && b % 2 == 1;
            const int deltas = beforeCheckpoint ? 3 : 1 + static_cast<int>(rng() % 3);
            for (delta = 0; delta < deltas; ++delta) {
                if (delta > 0)
                    r.delta(static_cast<uint32_t>(delta));
                const int changes = 1 + static_cast<int>(rng() % 6);
                for (int c = 0; c < changes; ++c) {
                    const auto an = static_cast<int32_t>(1 + rng() % static_cast<uint32_t>(signals));
                    Model& m = model[static_cast<size_t>(an)];
                    const uint32_t pick = rng() % 16;
                    if (m.active && pick == 0) {
                        r.endlog(an);
                        m.active = false;
                        continue;
                    }
                    if (!m.active || pick == 1) {
                        m.image = (uint64_t{rng()} << 32) | rng();
                        m.netFormat = 7 + static_cast<int>(rng() % 4);
                        m.netKind = rng() % 4 == 0 ? 0 : 7;
                        putStart(r, an, m);
                        m.active = true;
                    } else {
                        putChange(rng, r, an, m);
                    }
                }
            }
            delta -= 1;
        }
        if (b + 1 < blocks)
            r.blockEnd();
        else
            r.time(now + 5).dataEnd();
        f.data.push_back(r.b);
    }
    *end = static_cast<int64_t>(now + 5);
    f.header.endTime = *end;
    return f;
}

struct Watch {
    int32_t an = 0;
    Value value{};
    int32_t counter = 1;
    int64_t time = 0;
};

struct Seen {
    int64_t time;
    int32_t delta;
    bool active;
    Value value;
};

// The range read's history of every watch, and what one instant read saw.
struct Recorder {
    bool instant = false;
    int64_t time = 0;
    int32_t delta = 0;
    std::map<const Watch*, std::vector<Seen>> history;
    std::map<const Watch*, Seen> atInstant;
};

Recorder g_rec;

int onTrigger(void* client, int reason)
{
    auto* w = static_cast<Watch*>(client);
    if (g_rec.instant) {
        if (reason == ZVX_STARTINSTANT || reason == ZVX_NOTIFYINSTANT)
            g_rec.atInstant[w] = Seen{0, 0, reason == ZVX_STARTINSTANT, w->value};
    } else if (reason == ZVX_STARTLOG || reason == ZVX_EVENT || reason == ZVX_ENDLOG) {
        g_rec.history[w].push_back(Seen{g_rec.time, g_rec.delta, reason != ZVX_ENDLOG, w->value});
    }
    return 0;
}

int onDelta(void*, uint32_t low, uint32_t high, int32_t delta)
{
    g_rec.time = static_cast<int64_t>((uint64_t{high} << 32) | low);
    g_rec.delta = delta;
    return 0;
}

bool atOrBefore(int64_t t1, int32_t d1, int64_t t2, int32_t d2) { return t1 < t2 || (t1 == t2 && d1 <= d2); }

class ZvxInstant : public ::testing::Test {
protected:
    scanfix::TempDir dir;
    ZvxFile* file = nullptr;
    ZvxIPack* pack = nullptr;
    std::deque<Watch> watches;

    void SetUp() override
    {
        zvxiReadEngineReset();
        zvxiReaderHooksReset();
        zvxiReadEngineRegister();
        zvxClearError();
        g_rec = Recorder{};
    }
    void TearDown() override { release(); }
    void release()
    {
        if (pack)
            zvxiPackDestroy(pack);
        if (file)
            zvxiFileDestroy(file);
        pack = nullptr;
        file = nullptr;
        watches.clear();
        zvxiReadEngineReset();
        zvxiReaderHooksReset();
        zvxiFileReset();
    }
    // Back to the state SetUp leaves (tables of cases read one file each).
    void reset()
    {
        release();
        SetUp();
    }
    void open(const ScanFile& f)
    {
        const std::string path = dir.path + "/f.zvx";
        f.build().save(path);
        ASSERT_EQ(zvxiFileOpen(path.c_str(), "instant", &file, 2, 0, nullptr), 0) << zvxLastErrorText();
        pack = zvxiPackCreate(this);
    }
    Watch& watch(int32_t an, int64_t* timeBuffer = nullptr, int fast = 0, int32_t room = 8)
    {
        Watch& w = watches.emplace_back();
        w.an = an;
        EXPECT_EQ(
            zvxiAddSignalEventCallback(pack, zvxiFileChannel(file, 1), an, onTrigger, &w, w.value.data(),
                                       &w.counter, 0, timeBuffer ? timeBuffer : &w.time, nullptr, fast, room),
            0);
        return w;
    }
};

TEST_F(ZvxInstant, RandomInstantsAgreeWithARangeRead)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        reset();
        constexpr int kSignals = 40;
        int64_t end = 0;
        const ScanFile f = generate(seed, kSignals, 24, &end);
        ASSERT_GE(f.checkpoints.size(), 10u);
        open(f);
        for (int32_t an = 1; an <= kSignals; ++an) {
            // Some values also through a compact 2-byte slot, and some numbers twice.
            if (!isNet(an) && an % 3 == 0)
                watch(an, nullptr, 1, 2);
            else
                watch(an);
            if (an % 7 == 0)
                watch(an);
        }
        ASSERT_EQ(zvxiPackReadRange(pack, 0, 0, end + 1000, 0, nullptr, onDelta, nullptr, 0), 0);

        // Instants in random order: inside the data, on checkpoint times and on the
        // deltas around them, at the last time and past it.
        std::mt19937 rng(seed * 77);
        std::vector<std::pair<int64_t, int32_t>> instants;
        for (int i = 0; i < 150; ++i)
            instants.emplace_back(static_cast<int64_t>(rng() % static_cast<uint32_t>(end + 20)),
                                  static_cast<int32_t>(rng() % 4));
        for (const Checkpoint& cp : f.checkpoints)
            for (int32_t d = 0; d <= 3; ++d)
                instants.emplace_back(cp.time, d);
        instants.emplace_back(end, 0);
        instants.emplace_back(end, 1);
        instants.emplace_back(end + 1, 0);
        std::shuffle(instants.begin(), instants.end(), rng);

        for (const auto& [t, d] : instants) {
            g_rec.instant = true;
            g_rec.atInstant.clear();
            ASSERT_EQ(zvxiPackReadAtInstant(pack, t, d, nullptr, nullptr), 0);
            g_rec.instant = false;
            const bool pastEnd = !atOrBefore(t, d, end, 0);
            for (const Watch& w : watches) {
                const Seen* want = nullptr;
                if (!pastEnd)
                    for (const Seen& s : g_rec.history[&w])
                        if (atOrBefore(s.time, s.delta, t, d))
                            want = &s;
                const bool active = want && want->active;
                ASSERT_EQ(g_rec.atInstant.count(&w), 1u);
                const Seen& got = g_rec.atInstant[&w];
                ASSERT_EQ(got.active, active) << "number " << w.an << " at " << t << ":" << d;
                if (active) {
                    ASSERT_EQ(got.value, want->value) << "number " << w.an << " at " << t << ":" << d;
                }
            }
        }
    }
}

// Numbers 1 and 2 share one last-change time, as the slots of one value handle do. The
// positioning must leave there the time of the last change read before the instant,
// whichever number it came from; a time that goes back in damaged data counts as read.
TEST_F(ZvxInstant, ASharedLastChangeTimeTakesTheLastChangeRead)
{
    struct Row {
        const char* what;
        std::vector<std::pair<uint64_t, int32_t>> changes;  // (time, number), in file order
        int64_t at;
        int64_t want;
    };
    const Row rows[] = {
        {"the first number changed last", {{10, 1}, {20, 2}, {30, 1}}, 35, 30},
        {"the second number changed last", {{10, 1}, {20, 2}, {30, 1}}, 25, 20},
        {"only starts before the instant keep the old time", {}, 35, -7},
        {"a time that goes back", {{10, 1}, {50, 1}, {30, 2}}, 60, 30},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        reset();
        ScanFile f;
        f.header.numSigs = 4;
        Rec d;
        d.time(5).value(1, 1, 1, true).value(2, 1, 2, true);
        uint8_t v = 3;
        for (const auto& [t, an] : r.changes)
            d.time(t).value(an, 1, v++);
        d.time(100).dataEnd();
        f.data.push_back(d.b);
        open(f);
        int64_t shared = -7;
        watch(1, &shared);
        watch(2, &shared);
        ASSERT_EQ(zvxiPackReadAtInstant(pack, r.at, 0, nullptr, nullptr), 0);
        EXPECT_EQ(shared, r.want);
    }
}

// A stand-in for the dynamic-value layer: an operation stores its first payload byte.
int storeFirstByte(const unsigned char* payload, int64_t length, int32_t, ZvxTrigger* t, int, int)
{
    if (length > 0 && t->valptr)
        *static_cast<unsigned char*>(t->valptr) = payload[0];
    return 0;
}

// A dynamic operation acts on the value the records before it left, and the records after
// it act on its result, wherever the instant falls.
TEST_F(ZvxInstant, DynamicOperationsKeepTheirPlaceAmongTheValues)
{
    ScanFile f;
    f.header.numSigs = 4;
    Rec d;
    d.time(10).value(1, 1, 0x11, true).time(20).value(1, 1, 0x22).tag(1, Bytes{0xaa});
    d.time(30).value(1, 1, 0x33).time(40).tag(1, Bytes{0xbb}).time(50).dataEnd();
    f.data.push_back(d.b);
    open(f);
    zvxiReaderHooks()->scanApplyDynOp = storeFirstByte;
    Watch& w = watch(1);
    const std::pair<int64_t, unsigned char> rows[] = {{15, 0x11}, {25, 0xaa}, {35, 0x33}, {45, 0xbb}};
    for (const auto& [at, want] : rows) {
        ASSERT_EQ(zvxiPackReadAtInstant(pack, at, 0, nullptr, nullptr), 0);
        EXPECT_EQ(w.value[0], want) << "at " << at;
    }
}

// The trigger tables of a file are shared by the packs reading it: a pack reads through
// its own triggers after another pack read the file, and after numbers were added to it.
TEST_F(ZvxInstant, PacksTakingTurnsOnOneFileReadTheirOwnNumbers)
{
    ScanFile f;
    f.header.numSigs = 4;
    Rec d;
    d.time(10).value(1, 1, 0x11, true).value(2, 1, 0x21, true).value(3, 1, 0x31, true);
    d.time(20).value(1, 1, 0x12).value(2, 1, 0x22).value(3, 1, 0x32).time(30).dataEnd();
    f.data.push_back(d.b);
    open(f);
    ZvxIPack* other = zvxiPackCreate(this);
    Watch& a = watch(1);
    Watch b;
    ASSERT_EQ(zvxiAddSignalEventCallback(other, zvxiFileChannel(file, 1), 2, onTrigger, &b, b.value.data(),
                                         &b.counter, 0, &b.time, nullptr, 0, 8),
              0);
    ASSERT_EQ(zvxiPackReadAtInstant(pack, 15, 0, nullptr, nullptr), 0);
    EXPECT_EQ(a.value[0], 0x11);
    ASSERT_EQ(zvxiPackReadAtInstant(other, 25, 0, nullptr, nullptr), 0);
    EXPECT_EQ(b.value[0], 0x22);
    ASSERT_EQ(zvxiPackReadAtInstant(pack, 25, 0, nullptr, nullptr), 0);
    EXPECT_EQ(a.value[0], 0x12);
    EXPECT_EQ(a.counter, 1);
    // A number added between two reads of the same pack.
    Watch& c = watch(3);
    ASSERT_EQ(zvxiPackReadAtInstant(pack, 15, 0, nullptr, nullptr), 0);
    EXPECT_EQ(a.value[0], 0x11);
    EXPECT_EQ(c.value[0], 0x31);
    ASSERT_EQ(zvxiPackReadAtInstant(other, 15, 0, nullptr, nullptr), 0);
    EXPECT_EQ(b.value[0], 0x21);
    zvxiPackDestroy(other);
}

}  // namespace
