// Reads through the engine with the file's block read-ahead on and off: every delivery,
// return and error of whole and partial ranges, instants, reads that move back and forth,
// a read stopped by its callback (the worker left reading ahead), and a block in the
// middle of the chain that is refused when the scan reaches it.
#include "zvx_scan_fixture.h"

#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_readahead.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_trigger.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

using scanfix::Bytes;
using scanfix::Rec;
using scanfix::ScanFile;

constexpr int kSignals = 6;
constexpr int kBlocks = 40;
constexpr int kSteps = 30;  // times a block
constexpr int64_t kStep = 10;

std::vector<std::string> g_trace;
int g_stopAfter = -1;  // the time callback stops the read after this many calls

struct Watch {
    int32_t an = 0;
    unsigned char value[8] = {};
    int32_t counter = 1;
    int64_t time = 0;
};

int onTrigger(void* client, int reason)
{
    auto* w = static_cast<Watch*>(client);
    uint32_t v;
    std::memcpy(&v, w->value, 4);
    char b[64];
    std::snprintf(b, sizeof b, "cb %d %d %08x", w->an, reason, v);
    g_trace.emplace_back(b);
    return 0;
}

int onTime(void*, uint32_t low, uint32_t high, int32_t delta)
{
    char b[64];
    std::snprintf(b, sizeof b, "time %" PRId64 " %d", static_cast<int64_t>((uint64_t{high} << 32) | low),
                  delta);
    g_trace.emplace_back(b);
    if (g_stopAfter >= 0 && g_stopAfter-- == 0)
        return 1;
    return 0;
}

// Data blocks of value changes on every signal at each step, with a checkpoint at the
// start of every eighth block; the first time of block b is marked so the test can find
// that block's piece in the file.
ScanFile design()
{
    ScanFile f;
    int64_t t = 0;
    for (int b = 0; b < kBlocks; ++b) {
        Rec r;
        for (int j = 0; j < kSteps; ++j, t += kStep) {
            r.time(static_cast<uint64_t>(t));
            for (int s = 1; s <= kSignals; ++s)
                r.value(s, 2, static_cast<uint32_t>(b * 100000 + j * 100 + s), j == 0);
        }
        if (b + 1 < kBlocks)
            r.blockEnd();
        else
            r.dataEnd();
        f.data.push_back(r.b);
        if (b % 8 == 0 && b > 0)
            f.checkpoints.push_back(scanfix::Checkpoint{b * kSteps * kStep, 0, {}, b});
    }
    f.header.endTime = t;
    return f;
}

// Makes the first piece of data block b announce more than a block buffer holds.
void damageBlock(zvxfix::Image& img, const ScanFile& f, int b)
{
    const Bytes& want = f.data.at(static_cast<size_t>(b));
    const size_t probe = 24;  // the start of the block's bytes
    for (auto& parcel : img.parcels) {
        for (size_t at = 16; at + probe <= parcel.size(); ++at) {
            if (std::memcmp(parcel.data() + at, want.data(), probe) != 0)
                continue;
            zvxfix::put32(parcel.data() + at - 12, static_cast<uint32_t>(-262025));
            return;
        }
    }
    ADD_FAILURE() << "block " << b << " not found";
}

struct Outcome {
    std::vector<std::string> trace;
    std::vector<int> returns;
    std::string error;
    bool corrupt;
    int64_t handed;
};

// Opens the file in view mode, watches every signal, runs the reads and ends the file
// with the pack (the worker may still be reading ahead).
Outcome run(const zvxfix::Image& img, int mode, const std::function<void(ZvxIPack*, Outcome&)>& reads)
{
    zvxiReadAheadSetMode(mode);
    zvxClearError();
    g_trace.clear();
    Outcome out{};
    scanfix::TempDir dir;
    const std::string path = dir.path + "/f.zvx";
    img.save(path);
    ZvxFile* file = nullptr;
    EXPECT_EQ(zvxiFileOpen(path.c_str(), "ahead", &file, 2, 0, nullptr), 0) << zvxLastErrorText();
    if (!file)
        return out;
    ZvxIPack* pack = zvxiPackCreate(nullptr);
    std::deque<Watch> watches;
    for (int s = 1; s <= kSignals; ++s) {
        Watch& w = watches.emplace_back();
        w.an = s;
        EXPECT_EQ(zvxiAddSignalEventCallback(pack, zvxiFileChannel(file, 1), s, onTrigger, &w, w.value,
                                             &w.counter, 0, &w.time, nullptr, 0, 8),
                  0);
    }
    reads(pack, out);
    out.trace = g_trace;
    out.error = zvxLastErrorText();
    out.corrupt = (file->flags & ZVX_FILE_CORRUPT) != 0;
    out.handed = zvxiReadAheadHanded(file);
    zvxiPackDestroy(pack);
    zvxiFileDestroy(file);
    return out;
}

class ZvxReadAheadRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        zvxiReadEngineReset();
        zvxiReaderHooksReset();
        zvxiReadEngineRegister();
        zvxClearError();
        g_stopAfter = -1;
    }
    void TearDown() override
    {
        zvxiReadAheadReset();
        zvxiReadEngineReset();
        zvxiReaderHooksReset();
        zvxiFileReset();
        g_stopAfter = -1;
    }
};

int range(ZvxIPack* p, int64_t s, int64_t e)
{
    return zvxiPackReadRange(p, s, 0, e, 0, onTime, nullptr, nullptr, 0);
}

int instant(ZvxIPack* p, int64_t t) { return zvxiPackReadAtInstant(p, t, 0, nullptr, nullptr); }

TEST_F(ZvxReadAheadRead, ThreadedAndSequentialReadsDeliverTheSame)
{
    const ScanFile f = design();
    const int64_t end = kBlocks * kSteps * kStep;
    struct Row {
        const char* what;
        int damaged;    // data block refused when reached, -1 none
        int stopAfter;  // time callbacks before the read stops itself, -1 never
        std::function<void(ZvxIPack*, Outcome&)> reads;
        bool readsAhead;
    };
    const Row rows[] = {
        {"whole range", -1, -1, [&](ZvxIPack* p, Outcome& o) { o.returns.push_back(range(p, 0, end)); },
         true},
        {"part of the range", -1, -1,
         [&](ZvxIPack* p, Outcome& o) { o.returns.push_back(range(p, 2345, 9876)); }, true},
        {"back and forth", -1, -1,
         [&](ZvxIPack* p, Outcome& o) {
             o.returns.push_back(range(p, 5000, 7000));
             o.returns.push_back(range(p, 100, 3000));
             o.returns.push_back(instant(p, 6543));
             o.returns.push_back(range(p, 9000, end));
             o.returns.push_back(range(p, 2400, 2600));
         },
         true},
        {"instants", -1, -1,
         [&](ZvxIPack* p, Outcome& o) {
             for (int64_t t : {7000, 15, 11990, 2400, 2399, 6000})
                 o.returns.push_back(instant(p, t));
         },
         false},
        {"stopped by its callback", -1, 300,
         [&](ZvxIPack* p, Outcome& o) { o.returns.push_back(range(p, 0, end)); }, true},
        {"refused block", 21, -1,
         [&](ZvxIPack* p, Outcome& o) {
             o.returns.push_back(range(p, 0, end));
             o.returns.push_back(range(p, 0, end));
         },
         true},
        {"refused block after a move", 30, -1,
         [&](ZvxIPack* p, Outcome& o) {
             o.returns.push_back(range(p, 9000, 9500));
             o.returns.push_back(range(p, 2000, end));
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        zvxfix::Image img = f.build();
        if (row.damaged >= 0)
            damageBlock(img, f, row.damaged);
        g_stopAfter = row.stopAfter;
        const Outcome seq = run(img, ZVX_READAHEAD_OFF, row.reads);
        g_stopAfter = row.stopAfter;
        const Outcome thr = run(img, ZVX_READAHEAD_ALWAYS, row.reads);
        EXPECT_EQ(seq.handed, 0);
        if (row.readsAhead) {
            EXPECT_GT(thr.handed, 0);
        }
        EXPECT_GT(seq.trace.size(), 0u);
        EXPECT_EQ(thr.trace, seq.trace);
        EXPECT_EQ(thr.returns, seq.returns);
        EXPECT_EQ(thr.corrupt, seq.corrupt);
        EXPECT_EQ(seq.corrupt, row.damaged >= 0);
        // The error names the file's path, which differs between the two runs.
        EXPECT_EQ(thr.error.substr(0, 40), seq.error.substr(0, 40));
        if (row.damaged >= 0) {
            EXPECT_EQ(seq.error.rfind("Illegal ZVX block size requested: 262025\n", 0), 0u) << seq.error;
        }
    }
}

}  // namespace
