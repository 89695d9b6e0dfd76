// The further bits of a vector stored in one run against the scanner's record-by-record
// road and against the trigger heads: every store, callback, time buffer, return and error
// of generated files of wire vectors written bit by bit (only the bits that changed, in
// either order, numbers up or down), with the runs cut by block ends, by other signals'
// values, by a record of a wider form, by a changed scan kind, by a corrupt record and by a
// record cut short at the end of the data; whole and partial ranges, instants, and reads
// stopped by a callback in the middle of a vector.
#include "zvx_scan_fixture.h"

#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/reader/zvx_delivery.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_trigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using scanfix::Rec;
using scanfix::ScanFile;

// One vector: numbers first..first+width-1, one value byte a number, in number order or
// the reverse; no callback (stores only) or one that logs and may stop the read.
struct VecSpec {
    int32_t first;
    int width;
    bool up;
    bool callback;
};

struct Vec {
    VecSpec spec;
    std::vector<unsigned char> bytes;
    int32_t counter = 1;
    int64_t time = -1;
};

std::deque<Vec>* g_vecs = nullptr;
std::vector<std::string>* g_trace = nullptr;
int g_stopAt = -1;  // the callback answers ZVX_ABORT_SCAN on this call (counted from 0)
int g_calls = 0;

void putBytes(std::string& s, const std::vector<unsigned char>& bytes)
{
    static const char kHex[] = "0123456789abcdef";
    for (unsigned char c : bytes) {
        s += kHex[c >> 4];
        s += kHex[c & 15];
    }
}

// Every vector's bytes, time buffer and counter, as one hash (FNV-1a).
std::string snapshot()
{
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint64_t x) {
        for (int i = 0; i < 8; ++i, x >>= 8)
            h = (h ^ (x & 0xff)) * 0x100000001b3ull;
    };
    for (const Vec& v : *g_vecs) {
        mix(static_cast<uint64_t>(v.time));
        mix(static_cast<uint64_t>(v.counter));
        for (unsigned char c : v.bytes)
            h = (h ^ c) * 0x100000001b3ull;
    }
    return " " + std::to_string(h);
}

int onTrigger(void* client, int reason)
{
    auto* v = static_cast<Vec*>(client);
    std::string line = "cb " + std::to_string(v->spec.first) + " " + std::to_string(reason) + " ";
    putBytes(line, v->bytes);
    g_trace->push_back(line);
    if (g_calls++ != g_stopAt)
        return 0;
    g_trace->push_back("stop");
    return ZVX_ABORT_SCAN;
}

int onTime(void*, uint32_t low, uint32_t high, int32_t delta)
{
    char b[64];
    std::snprintf(b, sizeof b, "time %" PRIu64 " %d", (uint64_t{high} << 32) | low, delta);
    g_trace->push_back(b + snapshot());
    return 0;
}

int onDelta(void*, uint32_t low, uint32_t high, int32_t delta)
{
    char b[64];
    std::snprintf(b, sizeof b, "delta %" PRIu64 " %d", (uint64_t{high} << 32) | low, delta);
    g_trace->push_back(b + snapshot());
    return 0;
}

void onInstant(void*) { g_trace->push_back("instant" + snapshot()); }

// The generated design: its vectors and the file.
struct Design {
    std::vector<VecSpec> vecs;
    ScanFile file;
    int64_t end = 0;
};

struct Shape {
    const char* what;
    bool spread;     // vectors far apart (the next vector's record is of a wider form)
    bool allGroups;  // signals in every group of the watched-signal filter (no tests)
    bool damaged;    // an opcode no record has, in the middle of a vector's bits
    bool cutShort;   // the data ends in a net record's operand
    unsigned seed;
    int wideWidth = 300;  // the width of the one wide vector
};

// Vectors of 1 to 40 bits, one of 300 (steps above a byte's reach), one of a single bit
// between two vectors; some with a callback. Each step writes the bits of a few vectors
// that changed (about half), in number order or the reverse, now and then with another
// signal's value, a net record of the wide form or a delta in between, and ends a block
// every few steps (sometimes in the middle of a vector).
Design makeDesign(const Shape& shape)
{
    std::mt19937 rng(shape.seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Design d;
    int32_t next = 3;
    for (int i = 0; i < 24; ++i) {
        const int width = i == 5 ? shape.wideWidth : i == 9 ? 1 : 1 + pick(40);
        d.vecs.push_back(VecSpec{next, width, i % 3 != 1, i % 4 == 3});
        next += width + (shape.spread ? 200 + pick(300) : pick(3));
    }
    // Single-bit signals that give the filter every group; their records are far apart.
    if (shape.allGroups)
        for (int g = 0; g < 64; ++g)
            d.vecs.push_back(VecSpec{next + 128 * g, 1, true, false});
    constexpr int32_t kWord = 2;  // a signal of 32-bit values between the vectors
    constexpr int32_t kReal = 1;  // and one of reals
    d.file.header.numSigs = next + 128 * 64 + 10;

    Rec r;
    std::vector<zvxfix::Bytes> blocks;
    int64_t t = 0;
    auto endBlock = [&]() {
        r.blockEnd();
        blocks.push_back(r.b);
        r.b.clear();
        r.timeKnown = false;  // each block starts with an absolute time
    };
    auto bits = [&](const VecSpec& v, bool start, int kind, bool cutBlock) {
        std::vector<int> idx;
        for (int b = 0; b < v.width; ++b)
            if (start || pick(2))
                idx.push_back(b);
        if (!v.up && pick(2))
            std::reverse(idx.begin(), idx.end());
        if (v.up && pick(4) == 0)
            std::reverse(idx.begin(), idx.end());
        const size_t cut = cutBlock && idx.size() > 2 ? idx.size() / 2 : idx.size() + 1;
        for (size_t k = 0; k < idx.size(); ++k) {
            if (k == cut) {
                endBlock();
                r.time(static_cast<uint64_t>(t));
            }
            const int fmt = 7 + pick(4);
            if (start) {
                r.net(v.first + idx[k], fmt, kind);
                continue;
            }
            if (k > 0 && pick(40) == 0)
                r.value(kWord, 2, rng());
            if (k > 0 && pick(60) == 0) {
                // The same bit once more in the form with a 32-bit number.
                const int32_t an = v.first + idx[k];
                r.op(89 + 6 * (fmt - 7) + 5).u32(static_cast<uint32_t>(an - r.prev));
                r.prev = an;
                continue;
            }
            r.net(v.first + idx[k], fmt);
        }
    };

    r.time(0);
    for (size_t i = 0; i < d.vecs.size(); ++i)
        bits(d.vecs[i], true, i == 6 || i == 10 ? 0 : ZVX_SCAN_KIND_NET, false);
    r.value(kWord, 2, 1, true);
    r.value(kReal, 3, 0x3ff0000000000000ull, true);
    const int steps = 100;
    for (int step = 1; step <= steps; ++step) {
        t += 1 + pick(9);
        r.time(static_cast<uint64_t>(t));
        const int deltas = pick(5) == 0 ? 2 : 0;
        for (int dl = 0; dl <= deltas; ++dl) {
            if (dl)
                r.delta(static_cast<uint32_t>(dl));
            const int n = 1 + pick(5);
            for (int k = 0; k < n; ++k) {
                const size_t i = static_cast<size_t>(pick(static_cast<int>(d.vecs.size())));
                // Now and then a vector starts again with the net kind or without it, or
                // only its first half does.
                if (step % 10 == 0 && k == 0) {
                    VecSpec part = d.vecs[i];
                    const bool half = step % 20 == 0;
                    if (half)
                        part.width = (part.width + 1) / 2;
                    bits(part, true, half ? 0 : ZVX_SCAN_KIND_NET, false);
                    continue;
                }
                if (shape.damaged && step == 73 && k == 0) {
                    r.net(d.vecs[5].first, 7);
                    r.net(d.vecs[5].first + 1, 8);
                    r.op(0xF0).u8(1);
                    continue;
                }
                bits(d.vecs[i], false, 0, pick(12) == 0);
                // The next vector right after it: its first number may follow the last.
                if (pick(3) == 0 && i + 1 < d.vecs.size())
                    bits(d.vecs[i + 1], false, 0, false);
                if (pick(3) == 0)
                    r.value(kReal, 3, rng());
            }
        }
        if (step % 9 == 0) {
            endBlock();
            r.time(static_cast<uint64_t>(t));
        }
    }
    if (shape.cutShort) {
        r.net(d.vecs[5].first + 2, 7);
        r.op(92);  // a net record's opcode, its number step missing
        blocks.push_back(r.b);
    } else {
        r.time(static_cast<uint64_t>(t + 5));
        r.dataEnd();
        blocks.push_back(r.b);
    }
    d.file.data = blocks;
    d.end = t + 5;
    d.file.header.endTime = d.end;
    return d;
}

struct Outcome {
    std::vector<std::string> trace;
    std::vector<int> returns;
    std::string error;
    bool corrupt = false;
};

using Reads = std::function<void(ZvxIPack*, Outcome&)>;

enum class Road { Runs, RecordByRecord, Heads };

Outcome read(const Design& design, const std::string& path, Road road, int stopAt, const Reads& reads)
{
    zvxiScanSetNetRuns(road == Road::Runs);
    zvxiDeliverySetMode(road == Road::Heads ? ZVX_DELIVERY_NEVER : ZVX_DELIVERY_ALWAYS);
    zvxClearError();
    Outcome out;
    std::deque<Vec> vecs;
    g_vecs = &vecs;
    g_trace = &out.trace;
    g_stopAt = stopAt;
    g_calls = 0;
    ZvxFile* file = nullptr;
    EXPECT_EQ(zvxiFileOpen(path.c_str(), "runs", &file, 2, 0, nullptr), 0) << zvxLastErrorText();
    if (!file)
        return out;
    ZvxIPack* pack = zvxiPackCreate(nullptr);
    for (const VecSpec& spec : design.vecs) {
        Vec& v = vecs.emplace_back();
        v.spec = spec;
        v.bytes.assign(static_cast<size_t>(spec.width), 0xee);
        for (int b = 0; b < spec.width; ++b) {
            unsigned char* at = v.bytes.data() + (spec.up ? b : spec.width - 1 - b);
            EXPECT_EQ(zvxiAddSignalEventCallback(pack, zvxiFileChannel(file, 1), spec.first + b,
                                                 spec.callback ? onTrigger : nullptr, &v, at, &v.counter, 0,
                                                 &v.time, nullptr, 0, 1),
                      0);
        }
    }
    reads(pack, out);
    out.error = zvxLastErrorText();
    out.corrupt = (file->flags & ZVX_FILE_CORRUPT) != 0;
    zvxiPackDestroy(pack);
    zvxiFileDestroy(file);
    g_vecs = nullptr;
    g_trace = nullptr;
    return out;
}

class ZvxNetRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        zvxiReadEngineReset();
        zvxiReaderHooksReset();
        zvxiReadEngineRegister();
        zvxClearError();
    }
    void TearDown() override
    {
        zvxiDeliverySetMode(ZVX_DELIVERY_BY_DENSITY);
        zvxiReadEngineReset();
        zvxiReaderHooksReset();
        zvxiFileReset();
        g_stopAt = -1;
    }
};

int range(ZvxIPack* p, int64_t s, int64_t e)
{
    return zvxiPackReadRange(p, s, 0, e, 0, onTime, onDelta, nullptr, 0);
}

int instant(ZvxIPack* p, int64_t t, int32_t d) { return zvxiPackReadAtInstant(p, t, d, onInstant, nullptr); }

TEST_F(ZvxNetRuns, RunsDeliverWhatEachRecordAndTheHeadsDeliver)
{
    const Shape shapes[] = {
        {"vectors close together", false, true, false, false, 3},
        {"vectors far apart", true, true, false, false, 5},
        {"the watched-signal filter tested", false, false, false, false, 7},
        {"a corrupt record inside a vector", false, true, true, false, 11},
        {"a record cut short at the end", true, false, false, true, 13},
        {"a vector of 30000 bits", false, true, false, false, 17, 30000},
    };
    struct ReadRow {
        const char* what;
        int stopAt;       // the callback call that stops the read, -1 none
        bool reachesEnd;  // some read goes on to the end of the data
        Reads reads;
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        const Design design = makeDesign(shape);
        scanfix::TempDir dir;
        const std::string path = dir.path + "/f.zvx";
        design.file.build().save(path);
        const int64_t end = design.end;
        const ReadRow rows[] = {
            {"whole range", -1, true,
             [&](ZvxIPack* p, Outcome& o) { o.returns.push_back(range(p, 0, end)); }},
            {"part of the range", -1, false,
             [&](ZvxIPack* p, Outcome& o) { o.returns.push_back(range(p, end / 3, 2 * end / 3)); }},
            {"back and forth", -1, true,
             [&](ZvxIPack* p, Outcome& o) {
                 o.returns.push_back(range(p, end / 2, end / 2 + 40));
                 o.returns.push_back(range(p, 7, end / 4));
                 o.returns.push_back(instant(p, end / 2, 0));
                 o.returns.push_back(range(p, end / 4 + 3, end));
             }},
            {"instants", -1, true,
             [&](ZvxIPack* p, Outcome& o) {
                 for (int64_t t : {end / 2, int64_t{0}, end - 1, end / 5, end / 5 + 1, end + 10})
                     o.returns.push_back(instant(p, t, 0));
                 o.returns.push_back(instant(p, end / 3, 1));
             }},
            {"stopped by a callback, then read on", 40, true,
             [&](ZvxIPack* p, Outcome& o) {
                 o.returns.push_back(range(p, 0, end));
                 o.returns.push_back(range(p, 0, end));
             }},
            {"stopped early by a callback", 3, true,
             [&](ZvxIPack* p, Outcome& o) {
                 o.returns.push_back(range(p, end / 3, end));
                 o.returns.push_back(range(p, end / 3, end));
             }},
        };
        for (const ReadRow& row : rows) {
            SCOPED_TRACE(row.what);
            const Outcome runs = read(design, path, Road::Runs, row.stopAt, row.reads);
            const Outcome each = read(design, path, Road::RecordByRecord, row.stopAt, row.reads);
            const Outcome heads = read(design, path, Road::Heads, row.stopAt, row.reads);
            EXPECT_GT(runs.trace.size(), 3u);
            EXPECT_EQ(runs.trace, each.trace);
            EXPECT_EQ(runs.trace, heads.trace);
            EXPECT_EQ(runs.returns, each.returns);
            EXPECT_EQ(runs.returns, heads.returns);
            EXPECT_EQ(runs.corrupt, each.corrupt);
            EXPECT_EQ(runs.corrupt, heads.corrupt);
            EXPECT_EQ(runs.error, each.error);
            EXPECT_EQ(runs.error, heads.error);
            const bool stopped = std::find(runs.trace.begin(), runs.trace.end(), "stop") != runs.trace.end();
            EXPECT_EQ(stopped, row.stopAt >= 0);
            if ((shape.damaged || shape.cutShort) && row.reachesEnd) {
                EXPECT_TRUE(runs.corrupt);
                EXPECT_EQ(runs.error.rfind("Corrupt ZVX block at ", 0), 0u) << runs.error;
            } else if (!shape.damaged && !shape.cutShort) {
                EXPECT_FALSE(runs.corrupt);
            }
        }
    }
}

}  // namespace
