// Exact traces of the reading engine through the zvx_scan driver on hand-built files:
// positioning, range and instant reads, stops and aborts, checkpoints and damaged data.
#include "zvx_scan_fixture.h"

#include "../../support/program_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

namespace {

using scanfix::Bytes;
using scanfix::Checkpoint;
using scanfix::Rec;
using scanfix::ScanFile;

const std::string kScan = std::string(SUITE_BINARY_DIR) + "/zvx_scan";

std::string runScan(const ScanFile& file, const std::string& commands, int* rc = nullptr)
{
    scanfix::TempDir dir;
    file.build().save(dir.path + "/f.zvx");
    {
        std::ofstream cmds(dir.path + "/cmds");
        cmds << commands;
    }
    const auto r =
        testsupport::runShell(testsupport::quote(kScan) + " " + testsupport::quote(dir.path + "/f.zvx") +
                                  " <" + testsupport::quote(dir.path + "/cmds"),
                              dir.path + "/out", dir.path + "/err");
    if (rc)
        *rc = r.rc;
    return r.out;
}

// One block: a STARTLOG at 10, events at 20 and (20, 2), a quiet end at 40.
ScanFile simpleFile()
{
    ScanFile f;
    Rec r;
    r.time(10).value(1, 1, 5, true).time(20).value(1, 1, 7).delta(2).value(1, 1, 9);
    r.time(30).op(85).time(40).dataEnd();
    f.data.push_back(r.b);
    return f;
}

TEST(ZvxScanTrace, RangeReadDeliversInTimeOrder)
{
    // The STARTLOG lowers the counter; the end pass raises it again with ENDLOG. The stop
    // marker's new time still calls both callbacks.
    EXPECT_EQ(runScan(simpleFile(), "watch 1 1\nrange 0 0 100 0\n"),
              "delta 10 0\ntime 10 0\n"
              "cb 1 1 0500000000000000 0\n"
              "delta 20 0\ntime 20 0\n"
              "cb 1 3 0700000000000000 0\n"
              "delta 20 2\n"
              "cb 1 3 0900000000000000 0\n"
              "delta 30 0\ntime 30 0\n"
              "delta 40 0\ntime 40 0\n"
              "delta 100 0\ntime 100 0\n"
              "cb 1 2 0900000000000000 1\n"
              "read 0\n");
}

TEST(ZvxScanTrace, InstantReadsLeaveCountersAsFound)
{
    // Inside, past the end (the positioning's end pass clears marks only), inside again.
    EXPECT_EQ(runScan(simpleFile(), "watch 1 1\nat 20 0\nat 500 0\nat 20 2\n"),
              "cb 1 5 0700000000000000 0\n"
              "instant 20 0\n"
              "cb 1 7 0700000000000000 1\n"
              "read 0\n"
              "cb 1 6 0900000000000000 1\n"
              "instant 500 0\n"
              "read 0\n"
              "cb 1 5 0900000000000000 0\n"
              "instant 20 2\n"
              "cb 1 7 0900000000000000 1\n"
              "read 0\n");
}

TEST(ZvxScanTrace, TwoStartlogsAndAnEndlogOnOneCounter)
{
    ScanFile f;
    Rec r;
    r.time(10).value(1, 2, 0x01020304, true).value(1, 2, 0x0a0b0c0d, true).time(20).endlog(1);
    r.time(30).dataEnd();
    f.data.push_back(r.b);
    EXPECT_EQ(runScan(f, "watch 1 1\nrange 0 0 100 0\n"),
              "delta 10 0\n"
              "time 10 0\n"
              "cb 1 1 0403020100000000 0\n"
              "cb 1 1 0d0c0b0a00000000 -1\n"
              "delta 20 0\n"
              "time 20 0\n"
              "cb 1 2 0d0c0b0a00000000 0\n"
              "delta 30 0\n"
              "time 30 0\n"
              "delta 100 0\n"
              "time 100 0\n"
              "read 0\n");
}

TEST(ZvxScanTrace, ArchiveNumberOperandsAbsoluteUnsignedRelativeSigned)
{
    ScanFile f;
    Rec r;
    r.time(10);
    r.op(1).u8(200).u8(0x11);    // absolute, 1 byte: 200
    r.op(32).u8(0xC8).u8(0x22);  // relative, 1 byte: 200 - 56 = 144
    r.dataEnd();
    f.data.push_back(r.b);
    EXPECT_EQ(runScan(f, "watch 1 200\nwatch 1 144\nrange 0 0 100 0\n"),
              "delta 10 0\n"
              "time 10 0\n"
              "cb 200 3 1100000000000000 1\n"
              "cb 144 3 2200000000000000 1\n"
              "delta 100 0\n"
              "time 100 0\n"
              "read 0\n");
}

TEST(ZvxScanTrace, NetRecordsDecodeOnlyOnNetHeads)
{
    ScanFile f;
    Rec r;
    r.time(10).net(3, 8, 7).value(4, 1, 0x55, true).net(5, 9, 0);
    r.time(20).net(3, 7).net(4, 10).net(5, 8).dataEnd();
    f.data.push_back(r.b);
    EXPECT_EQ(runScan(f, "watch 1 3\nwatch 1 4\nwatch 1 5\nrange 0 0 100 0\n"),
              "delta 10 0\n"
              "time 10 0\n"
              "cb 3 1 d900000000000000 0\n"
              "cb 4 1 5500000000000000 0\n"
              "cb 5 1 0000000000000000 0\n"
              "delta 20 0\n"
              "time 20 0\n"
              "cb 3 3 d800000000000000 0\n"
              "cb 4 3 0000000000000000 0\n"
              "cb 5 3 0000000000000000 0\n"
              "delta 100 0\n"
              "time 100 0\n"
              "cb 5 2 0000000000000000 1\n"
              "cb 4 2 0000000000000000 1\n"
              "cb 3 2 d800000000000000 1\n"
              "read 0\n");
}

// Every "cb" line twice in a row, the rest once: what two triggers on each number give.
std::string eachCallbackTwice(const std::string& trace)
{
    std::string out;
    size_t at = 0;
    while (at < trace.size()) {
        const size_t end = trace.find('\n', at);
        const std::string line =
            trace.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        out += line;
        if (line.rfind("cb ", 0) == 0)
            out += line;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

TEST(ZvxScanTrace, NetRecordsOfOneTriggerDeliverAsTheGeneralLoop)
{
    // A number with a single trigger takes a shorter road for its net records outside a
    // start; two triggers on each number take the general loop. Net records on a number
    // whose start was a plain value deliver 0.
    ScanFile f;
    Rec r;
    r.time(10).net(3, 8, 7).net(4, 9, 7).value(5, 1, 0x42, true);
    r.time(20).net(3, 7).net(4, 10).delta(1).net(3, 9).net(5, 10);
    r.time(30).net(4, 8).net(3, 10).dataEnd();
    f.data.push_back(r.b);
    auto watches = [](const std::string& options, int times) {
        std::string w;
        for (int an : {3, 4, 5})
            for (int i = 0; i < times; ++i)
                w += "watch 1 " + std::to_string(an) + " " + options + "\n";
        return w;
    };
    EXPECT_EQ(runScan(f, watches("", 1) + "range 0 0 100 0\n"),
              "delta 10 0\ntime 10 0\n"
              "cb 3 1 d900000000000000 0\n"
              "cb 4 1 db00000000000000 0\n"
              "cb 5 1 4200000000000000 0\n"
              "delta 20 0\ntime 20 0\n"
              "cb 3 3 d800000000000000 0\n"
              "cb 4 3 0200000000000000 0\n"
              "delta 20 1\n"
              "cb 3 3 db00000000000000 0\n"
              "cb 5 3 0000000000000000 0\n"
              "delta 30 0\ntime 30 0\n"
              "cb 4 3 d900000000000000 0\n"
              "cb 3 3 0200000000000000 0\n"
              "delta 100 0\ntime 100 0\n"
              "cb 5 2 0000000000000000 1\n"
              "cb 4 2 d900000000000000 1\n"
              "cb 3 2 0200000000000000 1\n"
              "read 0\n");
    struct Row {
        const char* options;
        const char* commands;
    };
    for (const Row& row : {Row{"", "range 0 0 100 0\n"}, Row{"room=0", "range 0 0 100 0\n"},
                           Row{"", "range 15 0 25 0\nrange 25 0 100 0\n"},
                           Row{"", "at 20 1\nat 30 0\nat 10 0\n"}, Row{"3=2", "range 0 0 100 0\n"}}) {
        const std::string once = runScan(f, watches(row.options, 1) + row.commands);
        const std::string twice = runScan(f, watches(row.options, 2) + row.commands);
        if (std::string(row.options) == "3=2") {
            // An abort on the first event stops before the second trigger of the number.
            EXPECT_NE(once.find("cb 3 3 d800000000000000 0\nread 0\n"), std::string::npos) << once;
            EXPECT_NE(twice.find("cb 3 3 d800000000000000 0\nread 0\n"), std::string::npos) << twice;
        } else {
            EXPECT_EQ(eachCallbackTwice(once), twice) << row.options << " " << row.commands;
        }
    }
}

TEST(ZvxScanTrace, AbortAndStop)
{
    // An abort returns 0 without end callbacks and leaves no marker: the next read runs.
    EXPECT_EQ(runScan(simpleFile(), "watch 1 1 3=2\nrange 0 0 100 0\nquiet 0 0 15 0\n"),
              "delta 10 0\n"
              "time 10 0\n"
              "cb 1 1 0500000000000000 0\n"
              "delta 20 0\n"
              "time 20 0\n"
              "cb 1 3 0700000000000000 0\n"
              "read 0\n"
              "delta 15 0\n"
              "time 15 0\n"
              "read 0\n");
    // A stop ends the scan; the end pass still runs.
    EXPECT_EQ(runScan(simpleFile(), "watch 1 1 3=1\nrange 0 0 100 0\n"),
              "delta 10 0\n"
              "time 10 0\n"
              "cb 1 1 0500000000000000 0\n"
              "delta 20 0\n"
              "time 20 0\n"
              "cb 1 3 0700000000000000 0\n"
              "cb 1 2 0700000000000000 1\n"
              "read 0\n");
}

ScanFile deltasFile()
{
    ScanFile f;
    Rec r;
    r.time(10).value(1, 1, 1, true).time(20).value(1, 1, 2).delta(2).value(1, 1, 3);
    r.delta(5).value(1, 1, 4).time(30).value(1, 1, 5).dataEnd();
    f.data.push_back(r.b);
    return f;
}

TEST(ZvxScanTrace, SeeksStopAtTheTarget)
{
    // (20, 0): before any record of time 20. (20, 3): after the delta record of 5.
    EXPECT_EQ(runScan(deltasFile(), "watch 1 1\nrange 20 0 25 0\n"),
              "cb 1 1 0100000000000000 0\n"
              "cb 1 3 0200000000000000 0\n"
              "delta 20 2\n"
              "cb 1 3 0300000000000000 0\n"
              "delta 20 5\n"
              "cb 1 3 0400000000000000 0\n"
              "delta 25 0\n"
              "time 25 0\n"
              "cb 1 2 0400000000000000 1\n"
              "read 0\n");
    EXPECT_EQ(runScan(deltasFile(), "watch 1 1\nrange 20 3 25 0\n"),
              "cb 1 1 0300000000000000 0\n"
              "delta 20 5\n"
              "cb 1 3 0400000000000000 0\n"
              "delta 25 0\n"
              "time 25 0\n"
              "cb 1 2 0400000000000000 1\n"
              "read 0\n");
    // Inclusive: (20, 2) reads through delta 2.
    EXPECT_EQ(runScan(deltasFile(), "watch 1 1\nat 20 2\n"),
              "cb 1 5 0300000000000000 0\n"
              "instant 20 2\n"
              "cb 1 7 0300000000000000 1\n"
              "read 0\n");
}

TEST(ZvxScanTrace, WakeupsAtTheirTime)
{
    EXPECT_EQ(runScan(simpleFile(), "watch 1 1\nwake 25\nwake 20\nrange 0 0 100 0\n"),
              "delta 10 0\n"
              "time 10 0\n"
              "cb 1 1 0500000000000000 0\n"
              "delta 20 0\n"
              "time 20 0\n"
              "cb 1 3 0700000000000000 0\n"
              "wake 20\n"
              "delta 20 2\n"
              "cb 1 3 0900000000000000 0\n"
              "delta 25 0\n"
              "time 25 0\n"
              "wake 25\n"
              "delta 30 0\n"
              "time 30 0\n"
              "delta 40 0\n"
              "time 40 0\n"
              "delta 100 0\n"
              "time 100 0\n"
              "cb 1 2 0900000000000000 1\n"
              "read 0\n");
}

// Data blocks b0 (10 .. 40) and b1 (60, 80); a checkpoint at 40 whose block restates
// the values of 1 and 2 and continues with b1. `stray` goes inside b1; `tail`, when
// given, ends b1 instead of its closing records.
ScanFile checkpointFile(const Bytes& stray = {}, const Bytes& tail = {})
{
    ScanFile f;
    Rec b0;
    b0.time(10).value(1, 1, 1, true).value(2, 2, 7, true).time(40).value(1, 1, 2);
    b0.blockEnd();
    Rec b1;
    b1.now = 40;
    b1.timeKnown = true;
    b1.time(60).value(1, 1, 3);
    b1.raw(stray);
    if (tail.empty())
        b1.time(80).value(2, 2, 8).dataEnd();
    else
        b1.raw(tail);
    f.data = {b0.b, b1.b};
    Rec cp;
    cp.op(82).value(1, 1, 2, true).value(2, 2, 7, true).op(84).u32(2).time(40).op(83).blockEnd();
    f.checkpoints.push_back(Checkpoint{40, 0, cp.b, 1});
    return f;
}

TEST(ZvxScanTrace, CheckpointBlocksAreAppliedWhole)
{
    EXPECT_EQ(runScan(checkpointFile(), "watch 1 1\nwatch 1 2\nat 70 0\nrange 55 0 100 0\n"),
              "cb 2 5 0700000000000000 0\n"
              "cb 1 5 0300000000000000 0\n"
              "instant 70 0\n"
              "cb 2 7 0700000000000000 1\n"
              "cb 1 7 0300000000000000 1\n"
              "read 0\n"
              "cb 2 1 0700000000000000 0\n"
              "cb 1 1 0200000000000000 0\n"
              "delta 60 0\n"
              "time 60 0\n"
              "cb 1 3 0300000000000000 0\n"
              "delta 80 0\n"
              "time 80 0\n"
              "cb 2 3 0800000000000000 0\n"
              "delta 100 0\n"
              "time 100 0\n"
              "cb 2 2 0800000000000000 1\n"
              "cb 1 2 0300000000000000 1\n"
              "read 0\n");
}

TEST(ZvxScanTrace, StoresAreSizedByTheRoom)
{
    ScanFile f;
    Rec r;
    r.time(10).value(7, 3, 0x1122334455667788ull, true).value(8, 3, 0x1122334455667788ull, true);
    r.reg32(9, 0xaabbccdd, 0x01020304, true).time(20).dataEnd();
    f.data.push_back(r.b);
    EXPECT_EQ(runScan(f, "watch 1 7 room=1\nwatch 1 8\nwatch 1 9 room=6\nat 10 0\n"),
              "cb 9 5 ddccbbaa04030000 0\n"
              "cb 8 5 8877665544332211 0\n"
              "cb 7 5 8800000000000000 0\n"
              "instant 10 0\n"
              "cb 9 7 ddccbbaa04030000 1\n"
              "cb 8 7 8877665544332211 1\n"
              "cb 7 7 8800000000000000 1\n"
              "read 0\n");
}

TEST(ZvxScanTrace, DamagedDataMarksTheFileCorrupt)
{
    struct Row {
        const char* name;
        Bytes stray;
        Bytes tail;
        bool scanEnds;  // the record ends the scan at once (no marker callbacks)
    };
    const Row rows[] = {
        {"stray end of checkpoint", {83}, {}, false},
        {"checkpoint bracket in data", {82, 83}, {}, false},
        {"opcode above 112", {113}, {}, true},
        {"cut record", {}, {2, 5, 0}, false},
    };
    // The values before the damage are delivered; the source then ends, the file is
    // marked corrupt and the next read finds nothing more to read.
    for (const Row& row : rows) {
        const std::string before =
            "delta 10 0\ntime 10 0\ncb 1 1 0100000000000000 0\ndelta 40 0\ntime 40 0\ncb 1 3 "
            "0200000000000000 0\ndelta 60 0\ntime 60 0\ncb 1 3 0300000000000000 0\n";
        const std::string marker = row.scanEnds ? "" : "delta 100 0\ntime 100 0\n";
        EXPECT_EQ(
            runScan(checkpointFile(row.stray, row.tail), "watch 1 1\nrange 0 0 100 0\nrange 0 0 100 0\n"),
            before + marker + "cb 1 2 0300000000000000 1\nread 0\ncorrupt\n" +
                "delta 100 0\ntime 100 0\nread 0\ncorrupt\n")
            << row.name;
    }
}

}  // namespace

// A file of vectors written bit by bit: numbers 1-8, 9-12, 13-20 and 25-32 are the bits of
// four vectors, 21-24 single numbers. Starts are net records with the net kind, net records
// with another kind, or plain values; bits change at random times and deltas, some end
// and start again. The data lie in two blocks with a checkpoint between them that
// restates every live number. Returns the file and its last time.
ScanFile randomBitFile(uint32_t seed, int64_t* lastTime)
{
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    constexpr int kNumbers = 32;
    struct State {
        bool live = false;
        int kind = 7;      // 7 or 0: net start of that kind; -1: plain value start
        int fmt = 7;       // of the last net record
        int valueFmt = 1;  // of the plain values: 1, 2 or 3
        uint64_t value = 0;
    };
    State st[kNumbers + 1];
    auto start = [&](Rec& r, int an) {
        State& s = st[an];
        const int k = pick(6);
        s.live = true;
        s.kind = k < 4 ? 7 : k == 4 ? 0 : -1;
        if (s.kind < 0) {
            s.valueFmt = 1 + pick(3);
            s.value = (uint64_t{rng()} << 32) | rng();
            r.value(an, s.valueFmt, s.value, true);
        } else {
            s.fmt = 7 + pick(4);
            r.net(an, s.fmt, s.kind);
        }
    };
    auto restate = [&](Rec& r, int an) {
        const State& s = st[an];
        if (s.kind < 0)
            r.value(an, s.valueFmt, s.value, true);
        else
            r.net(an, s.fmt, s.kind);
    };
    const int groups[][2] = {{1, 8}, {9, 4}, {13, 8}, {21, 1}, {22, 1}, {23, 1}, {24, 1}, {25, 8}};
    ScanFile f;
    Rec r;
    int64_t t = 10;
    r.time(static_cast<uint64_t>(t));
    for (int an = 1; an <= kNumbers; ++an)
        start(r, an);
    for (int block = 0; block < 2; ++block) {
        for (int step = 0; step < 40; ++step) {
            t += 1 + pick(12);
            r.time(static_cast<uint64_t>(t));
            for (int delta = 0; delta < 1 + pick(2); ++delta) {
                if (delta)
                    r.delta(static_cast<uint32_t>(delta));
                for (int change = 0; change < 1 + pick(4); ++change) {
                    const auto& g = groups[pick(8)];
                    for (int an = g[0]; an < g[0] + g[1]; ++an) {
                        if (pick(5) < 2)
                            continue;  // this bit keeps its value
                        State& s = st[an];
                        if (!s.live) {
                            start(r, an);
                        } else if (pick(30) == 0) {
                            r.endlog(an);
                            s.live = false;
                        } else if (s.kind < 0 && pick(2)) {
                            s.value = (uint64_t{rng()} << 32) | rng();
                            r.value(an, s.valueFmt, s.value);
                        } else {
                            s.fmt = 7 + pick(4);
                            r.net(an, s.fmt);
                        }
                    }
                }
            }
        }
        if (block == 0) {
            r.blockEnd();
            f.data.push_back(r.b);
            Rec cp;
            cp.op(82);
            int last = 0;
            for (int an = 1; an <= kNumbers; ++an)
                if (st[an].live) {
                    restate(cp, an);
                    last = an;
                }
            cp.op(84).u32(static_cast<uint32_t>(last)).time(static_cast<uint64_t>(t)).op(83).blockEnd();
            f.checkpoints.push_back(Checkpoint{t, 0, cp.b, 1});
            Rec next;
            next.now = static_cast<uint64_t>(t);
            next.timeKnown = true;
            r = next;
        }
    }
    r.dataEnd();
    f.data.push_back(r.b);
    *lastTime = t;
    return f;
}

TEST(ZvxScanTrace, DeliveryTableDeliversAsTheHeads)
{
    // The delivery table (one trigger per number; the bits of a vector share their
    // callback, bytes in either order; a vector without a callback takes its further bits
    // in one loop) against the heads' loop on the same reads: whole and partial ranges,
    // instants before, inside and after the checkpoint, reads that position the sources
    // back to numbers started with another kind, room 0, a stop and an abort,
    // triggers added between reads and by a callback during a read (on a number with a
    // trigger, which then has two; on a number without one).
    const std::string watches =
        "vector 1 1 8\nvector 1 9 4 room=0\nvector 1 13 8 down\nwatch 1 21\nwatch 1 22\nwatch 1 22\n"
        "watch 1 23 room=0\nvector 1 25 8 silent\n";
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        int64_t last = 0;
        const ScanFile f = randomBitFile(seed, &last);
        const std::string end = std::to_string(last + 10) + " 0\n";
        const std::string mid = std::to_string(last / 2);
        const std::string late = std::to_string(last * 3 / 4);
        const std::string rows[] = {
            watches + "range 0 0 " + end,
            watches + "range 15 0 " + mid + " 0\nrange " + mid + " 1 " + end,
            watches + "at " + mid + " 0\nat " + late + " 1\nat 12 0\nat " + end,
            watches + "quiet 20 0 " + end,
            watches + "range 0 0 " + end + "range " + mid + " 0 " + end + "at " + late + " 0\nrange " + late +
                " 0 " + end + "range 15 0 " + end,
            watches + "vector 1 1 8 3=1\nrange 0 0 " + end,
            watches + "vector 1 13 8 3=2\nrange 0 0 " + end + "range 0 0 " + end,
            watches + "range 0 0 " + mid + " 0\nwatch 1 5\nvector 1 17 4\nwatch 1 24\nrange 0 0 " + end,
            watches + "watch 1 24 add=14\nwatch 1 21 add=20\nvector 1 17 2 add=24\nrange 0 0 " + end +
                "range 0 0 " + end,
        };
        // Each row on a new pack, all rows in one run of the driver.
        std::string commands;
        for (const std::string& row : rows)
            commands += "reset\n" + row;
        const std::string heads = runScan(f, "delivery heads\n" + commands);
        const std::string table = runScan(f, "delivery table\n" + commands);
        ASSERT_EQ(table, heads) << "seed " << seed << "\n" << commands;
        size_t resets = 0, events = 0;
        for (size_t at = heads.find("reset\n"); at != std::string::npos; at = heads.find("reset\n", at + 1)) {
            ++resets;
            const size_t next = heads.find("reset\n", at + 1);
            const size_t cb = heads.find("cb 13 ", at);
            if (cb != std::string::npos && cb < next)
                ++events;
        }
        EXPECT_EQ(resets, std::size(rows));
        EXPECT_EQ(events, std::size(rows)) << heads;
    }
}
