// The compression worker: a file written with blocks coded on the worker thread has the
// same bytes, the same messages and the same result as one written with the worker
// switched off, across checkpoints and summaries, partial flushes, live-update flushes, a
// close while a block is being coded, and failed writes (injected, and a real size limit).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/strformat.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx/writer/zvx_write.h"
#include "zvx_wfixture.h"

using namespace wtest;

namespace {

// The 128-byte header carries the writer's process id and the creation time.
constexpr size_t kHeader = 128;

struct Scenario {
    const char* name;
    int flags;                    // zvxWrtFileCreate flags
    int steps;                    // time steps written
    int flushEvery;               // a partial flush every n steps (0: none)
    float liveInterval;           // live-update interval in seconds on the fake clock (0: off)
    bool closePending;            // close as soon as a block is with the worker
    int checkpointEvery = 0;      // steps between forced checkpoints (0: the writer's own spacing)
    int chatterEvery = 0;         // steps between lines the program prints itself (0: none)
    bool closeOnSummary = false;  // close as soon as a summary block is with the worker
    int wideChanges = 24;         // changes of wide registers per step
    int netChanges = 6;           // changes of nets per step
    bool changeMode = false;      // a signal's values after its first are logged as changes
    // The write-out thread: -1 as the fixture leaves it (off: every write the caller's),
    // 0 off, 1 on, 2 the program's default (on once the file has made a few batches of
    // writes). Failures armed in the platform's fault table reach either.
    int writeOut = -1;
};

double g_fakeNow = 0;
double fakeClock()
{
    g_fakeNow += 0.25;
    return g_fakeNow;
}

uint32_t next(uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

struct WriteRun {
    int closeResult = -99;
    int steps = 0;            // steps written before the close
    bool deferred = false;    // a block went to the worker
    int summaryDeferred = 0;  // summary-channel blocks that went to the worker
    int early = 0;            // blocks the worker coded from an early copy
    int writesAtSummary = 0;  // positioned writes made when a summary block was first
                              // at the worker (0: never)
    int handedOut = 0;        // writes handed to the write-out thread
    std::string out, err;     // standard output and error of the whole run
    Bytes bytes;
};

// Writes the scenario through the writer calls. `stopAt` > 0 closes after that many
// steps; with closePending the first step that leaves a block with the worker ends it.
WriteRun writeScenario(const std::string& path, const Scenario& s, bool worker, int stopAt = 0)
{
    WriteRun run;
    zvxiSetBlockWorker(worker ? 1 : 0);
    if (s.writeOut == 2) {
        unsetenv("ZVX_WRITE_OUT");
        zvxiWriteOutReset();
    } else if (s.writeOut >= 0) {
        zvxiWriteOutReset();
        zvxiSetWriteOut(s.writeOut);
    }
    g_fakeNow = 0;
    zvxiSetClock(s.liveInterval > 0 ? fakeClock : nullptr);
    if (s.liveInterval > 0)
        setenv("QZT_ZVX_LIVE_UPDATE_INTERVAL", std::to_string(s.liveInterval).c_str(), 1);
    else
        setenv("QZT_ZVX_LIVE_UPDATE_INTERVAL", "0", 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ZvxWrtFile* f = zvxWrtFileCreate(path.c_str(), 9, s.flags);
    if (f) {
        ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(f), 20, "top", "work", "top", nullptr);
        std::vector<ZvxObj*> wide, narrow;
        for (int i = 0; i < 120; ++i)
            wide.push_back(zvxWrtCreateVerilogSignal(top, ("w" + std::to_string(i)).c_str(),
                                                     zvxWrtTypeReg(f, 31, 0), nullptr));
        for (int i = 0; i < 60; ++i)
            narrow.push_back(zvxWrtCreateVerilogSignal(top, ("n" + std::to_string(i)).c_str(),
                                                       zvxWrtTypeReg(f, 3, 0), nullptr));
        std::vector<ZvxObj*> nets;
        for (int i = 0; i < 40; ++i)
            nets.push_back(zvxWrtCreateVerilogSignal(top, ("b" + std::to_string(i)).c_str(),
                                                     zvxWrtTypeNet(f, i % 4 == 0 ? 7 : 0, 0, 0), nullptr));
        uint32_t x = 2463534242u;
        uint32_t counter = 0;
        for (int step = 1; step <= s.steps; ++step) {
            // Counters that compress well beside noise that does not.
            for (int k = 0; k < s.wideChanges; ++k) {
                const uint32_t r = next(x);
                const uint32_t v[2] = {(k & 1) ? r : ++counter, 0};
                ZvxObj* sig = wide[r % wide.size()];
                zvxWrtRegLogValue(sig, s.changeMode && zvxWrtGetFirstValueMark(sig) ? 0 : 1, v);
            }
            for (int k = 0; k < 8; ++k) {
                const uint32_t r = next(x);
                const uint32_t v[2] = {r & 15, (r >> 4) & 3};
                ZvxObj* sig = narrow[r % narrow.size()];
                zvxWrtRegLogValue(sig, s.changeMode && zvxWrtGetFirstValueMark(sig) ? 0 : 1, v);
            }
            for (int k = 0; k < s.netChanges; ++k) {
                const uint32_t r = next(x);
                const int n = static_cast<int>(r % nets.size());
                zvxWrtNetSetValue(nets[n], 1, n % 4 == 0 ? static_cast<int>((r >> 8) & 7) : 0,
                                  (r >> 12) & 1 ? 0xd9 : 0xd8);
            }
            zvxTimeAdvance(f, int64_t{10000} * step, 0);
            run.steps = step;
            // Read without zvxiReceiver, which would complete the block.
            ZvxWrtFile* r = f->sender.receiver;
            if (r->ps->blockPending) {
                run.deferred = true;
                if (s.closePending && stopAt == 0)
                    break;
            }
            run.summaryDeferred = static_cast<int>(zvxrBlocksDeferred(r, ZVX_SUMMARY_CHANNEL));
            run.early = static_cast<int>(zvxrBlocksEarly(r));
            if (zvxrBlocksPending(r, ZVX_SUMMARY_CHANNEL) > 0) {
                if (run.writesAtSummary == 0)
                    run.writesAtSummary = static_cast<int>(writeCalls());
                if (s.closeOnSummary && stopAt == 0)
                    break;
            }
            if (stopAt > 0 && step == stopAt)
                break;
            if (s.flushEvery && step % s.flushEvery == 0)
                zvxWrtFileFlush(f);
            if (s.chatterEvery && step % s.chatterEvery == 0)
                msg_fprintf(0, stdout, "step %d\n", step);
            // The next full buffer of the data channel is split at a checkpoint, whose
            // spacing then adapts from the blocks' sizes.
            if (s.checkpointEvery && step % s.checkpointEvery == 0)
                f->data->peer->flags |= ZVXC_CKPT_DUE;
        }
        run.closeResult = zvxWrtFileClose(f, int64_t{10000} * (run.steps + 1));
    }
    run.out = testing::internal::GetCapturedStdout();
    run.err = testing::internal::GetCapturedStderr();
    run.handedOut = static_cast<int>(zvxiWriteOutHanded());
    zvxiWriteOutReset();
    zvxiSetClock(nullptr);
    zvxiBlockWorkerReset();
    unsetenv("QZT_ZVX_LIVE_UPDATE_INTERVAL");
    run.bytes = WriterTest::readFile(path);
    return run;
}

// The writer's type numbers and other process-wide tables carry over from one file to
// the next, so each run writes from a fresh child process (forked from the same state).
// `sizeLimit` > 0 runs it under RLIMIT_FSIZE with SIGXFSZ ignored.
WriteRun inChild(const std::string& path, const Scenario& s, bool worker, int stopAt = 0,
                 rlim_t sizeLimit = 0)
{
    const std::string report = path + ".run";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (sizeLimit > 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit lim{};
            lim.rlim_cur = lim.rlim_max = sizeLimit;
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
                _exit(90);
        }
        const WriteRun r = writeScenario(path, s, worker, stopAt);
        // The report is written with the limit lifted: it may not fit under it.
        rlimit lim{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &lim);
        FILE* o = std::fopen(report.c_str(), "w");
        if (!o)
            _exit(91);
        std::fprintf(o, "%d %d %d %d %d %d %d %zu %zu\n", r.closeResult, r.steps, r.deferred ? 1 : 0,
                     r.summaryDeferred, r.early, r.writesAtSummary, r.handedOut, r.out.size(), r.err.size());
        std::fwrite(r.out.data(), 1, r.out.size(), o);
        std::fwrite(r.err.data(), 1, r.err.size(), o);
        std::fclose(o);
        _exit(0);
    }
    WriteRun run;
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const Bytes text = WriterTest::readFile(report);
    const std::string t(text.begin(), text.end());
    int deferred = 0;
    size_t outSize = 0, errSize = 0;
    int used = 0;
    if (std::sscanf(t.c_str(), "%d %d %d %d %d %d %d %zu %zu\n%n", &run.closeResult, &run.steps, &deferred,
                    &run.summaryDeferred, &run.early, &run.writesAtSummary, &run.handedOut, &outSize,
                    &errSize, &used) == 9 &&
        static_cast<size_t>(used) + outSize + errSize == t.size()) {
        run.deferred = deferred != 0;
        run.out = t.substr(static_cast<size_t>(used), outSize);
        run.err = t.substr(static_cast<size_t>(used) + outSize);
    } else {
        ADD_FAILURE() << "no report from the writer: " << t;
    }
    run.bytes = WriterTest::readFile(path);
    return run;
}

void expectSameFile(const WriteRun& threaded, const WriteRun& sequential)
{
    EXPECT_EQ(threaded.closeResult, sequential.closeResult);
    EXPECT_EQ(threaded.out, sequential.out);
    EXPECT_EQ(threaded.err, sequential.err);
    ASSERT_EQ(threaded.bytes.size(), sequential.bytes.size());
    ASSERT_GT(threaded.bytes.size(), kHeader);
    size_t first = kHeader;
    while (first < threaded.bytes.size() && threaded.bytes[first] == sequential.bytes[first])
        ++first;
    EXPECT_EQ(first, threaded.bytes.size()) << "first different byte";
}

using Worker = WriterTest;

TEST_F(Worker, ThreadedAndSequentialWritersMakeTheSameFile)
{
    const Scenario cases[] = {
        {"indexed, checkpoints and summaries", 7, 3000, 0, 0, false},
        {"indexed, a checkpoint in most buffers", 7, 4000, 0, 0, false, 150},
        {"checkpoints and partial flushes", 7, 3000, 113, 0, false, 200},
        {"compressed, not indexed", 1, 2500, 0, 0, false},
        {"indexed with partial flushes", 7, 2500, 97, 0, false},
        {"partial flush every step", 7, 1500, 1, 0, false},
        {"live-update flushes", 7, 3000, 0, 2.0f, false},
        {"close while a block is coded", 7, 3000, 0, 0, true},
        {"summary blocks at the worker", 7, 4000, 0, 0, false, 0, 0, false, 96, 6, true},
        {"close while a summary block is coded", 7, 4000, 0, 0, false, 0, 0, true, 96, 6, true},
        {"not compressed: the worker stays unused", 6, 1500, 0, 0, false},
    };
    for (const Scenario& s : cases) {
        SCOPED_TRACE(s.name);
        const WriteRun threaded = inChild(path("w.zvx"), s, true);
        const WriteRun sequential =
            inChild(path("w.zvx"), s, false, s.closePending || s.closeOnSummary ? threaded.steps : 0);
        EXPECT_EQ(threaded.deferred, (s.flags & 1) != 0);
        // Summary blocks go to the worker too, where a summary channel fills a block.
        EXPECT_EQ(threaded.summaryDeferred > 0, s.changeMode) << threaded.summaryDeferred;
        EXPECT_EQ(sequential.summaryDeferred, 0);
        // A data buffer with no checkpoint due is coded while it is scanned.
        EXPECT_EQ(threaded.early > 0, s.flags == 7 && s.checkpointEvery == 0 && !s.closePending)
            << threaded.early;
        EXPECT_EQ(sequential.early, 0);
        EXPECT_FALSE(sequential.deferred);
        EXPECT_EQ(threaded.steps, sequential.steps);
        EXPECT_EQ(threaded.closeResult, 0);
        expectSameFile(threaded, sequential);
    }
}

// A write that fails (injected at the n-th positioned write, so both runs fail at the
// same write) gives the same texts in the same order, the same file and the same result.
TEST_F(Worker, FailedWritesReportTheSameWay)
{
    // The program prints lines of its own between writer calls: a failure of a block
    // being coded still comes out before the next of them.
    const Scenario s{"failing", 7, 3000, 0, 0, false, 0, 40};
    struct Failure {
        int err;
        int atWrite;
    };
    for (const Failure& fail : {Failure{ENOSPC, 40}, Failure{EFBIG, 90}, Failure{EIO, 150}}) {
        SCOPED_TRACE(fail.atWrite);
        plat_fault_reset();
        failWritesFrom(fail.atWrite, fail.err);
        const WriteRun threaded = inChild(path("w.zvx"), s, true);
        plat_fault_reset();
        failWritesFrom(fail.atWrite, fail.err);
        const WriteRun sequential = inChild(path("w.zvx"), s, false);
        plat_fault_reset();
        EXPECT_TRUE(threaded.deferred);
        EXPECT_NE(threaded.closeResult, 0);
        EXPECT_NE(threaded.out.find("This file is now corrupt. No further attempts will be made to "
                                    "write to it.\n"),
                  std::string::npos)
            << threaded.out;
        expectSameFile(threaded, sequential);
    }
}

// Writes failing from the first write of a summary block at the worker on, or from a
// later write of it, or from the data block handed over after it.
TEST_F(Worker, FailedSummaryBlockWritesReportTheSameWay)
{
    const Scenario s{"failing summary", 7, 3200, 0, 0, false, 0, 40, false, 96, 6, true};
    plat_fault_reset();
    const WriteRun probe = inChild(path("w.zvx"), s, true);
    ASSERT_GT(probe.writesAtSummary, 0) << "no summary block went to the worker";
    for (int after : {1, 4}) {
        SCOPED_TRACE(after);
        WriteRun runs[2];
        for (int worker = 0; worker < 2; ++worker) {
            plat_fault_reset();
            failWritesFrom(probe.writesAtSummary + after, ENOSPC);
            runs[worker] = inChild(path("w.zvx"), s, worker == 1);
        }
        plat_fault_reset();
        EXPECT_NE(runs[1].closeResult, 0);
        EXPECT_NE(runs[1].out.find("ENOSPC when writing log file"), std::string::npos) << runs[1].out;
        expectSameFile(runs[1], runs[0]);
    }
}

// The same through a real size limit: the system's own EFBIG ends the file.
TEST_F(Worker, SizeLimitEndsBothFilesAlike)
{
    zvxiWriteOutReset();
    const Scenario s{"size limit", 7, 3000, 0, 0, false};
    const WriteRun threaded = inChild(path("w.zvx"), s, true, 0, 300000);
    const WriteRun sequential = inChild(path("w.zvx"), s, false, 0, 300000);
    EXPECT_TRUE(threaded.deferred);
    EXPECT_NE(threaded.closeResult, 0);
    EXPECT_NE(threaded.out.find("ERROR (" + std::to_string(EFBIG) + ") EFBIG when writing log file " +
                                path("w.zvx") + ".\n"),
              std::string::npos)
        << threaded.out;
    EXPECT_LE(threaded.bytes.size(), 300000u);
    expectSameFile(threaded, sequential);
}

// Two files written side by side, both with a block at the worker when their writes start
// failing: each file's failure texts come out whole and in the order the blocks were
// handed over, before the program's next line.
TEST_F(Worker, TwoFilesFailingKeepTheirOrder)
{
    // failAt 0: a run without failures that reports the positioned writes made up to the
    // first step at which both files have a block at the worker.
    auto run = [&](bool worker, int failAt) {
        const std::string report = path("two.run");
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            zvxiSetBlockWorker(worker ? 1 : 0);
            if (failAt > 0)
                failWritesFrom(failAt, ENOSPC);
            setenv("QZT_ZVX_LIVE_UPDATE_INTERVAL", "0", 1);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            ZvxWrtFile* f[2] = {zvxWrtFileCreate(path("a.zvx").c_str(), 9, 7),
                                zvxWrtFileCreate(path("b.zvx").c_str(), 9, 7)};
            std::vector<ZvxObj*> sigs[2];
            for (int k = 0; k < 2; ++k) {
                ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(f[k]), 20, "top", "work", "top", nullptr);
                for (int i = 0; i < 100; ++i)
                    sigs[k].push_back(zvxWrtCreateVerilogSignal(top, ("w" + std::to_string(i)).c_str(),
                                                                zvxWrtTypeReg(f[k], 31, 0), nullptr));
            }
            uint32_t x = 88172645u;
            int writesAtHandOver = 0;
            for (int step = 1; step <= 3000; ++step) {
                for (int k = 0; k < 2; ++k) {
                    for (int c = 0; c < 20; ++c) {
                        const uint32_t r = next(x);
                        const uint32_t v[2] = {r, 0};
                        zvxWrtRegLogValue(sigs[k][r % sigs[k].size()], 1, v);
                    }
                    zvxTimeAdvance(f[k], int64_t{1000} * step, 0);
                }
                // Once both have a block at the worker (or, sequentially, at the same step),
                // every later write fails.
                const bool both =
                    f[0]->sender.receiver->ps->blockPending && f[1]->sender.receiver->ps->blockPending;
                if (!writesAtHandOver && step >= 1200 && both)
                    writesAtHandOver = static_cast<int>(writeCalls());
                if (step % 100 == 0)
                    msg_fprintf(0, stdout, "step %d\n", step);
            }
            const int ra = zvxWrtFileClose(f[0], 3001000);
            const int rb = zvxWrtFileClose(f[1], 3001000);
            const std::string out = testing::internal::GetCapturedStdout();
            const std::string err = testing::internal::GetCapturedStderr();
            FILE* o = std::fopen(report.c_str(), "w");
            if (!o)
                _exit(91);
            std::fprintf(o, "%d %d %d\n%s--\n%s", ra, rb, writesAtHandOver, out.c_str(), err.c_str());
            std::fclose(o);
            _exit(0);
        }
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const Bytes t = readFile(report);
        return std::string(t.begin(), t.end());
    };
    const std::string probe = run(true, 0);
    int ra = -1, rb = -1, writes = 0;
    ASSERT_EQ(std::sscanf(probe.c_str(), "%d %d %d", &ra, &rb, &writes), 3) << probe;
    ASSERT_GT(writes, 0) << "no step had blocks of both files at the worker";
    // The next write is the first of file a's block at the worker; it and all after it fail.
    // Past the first line, which carries the probe's count.
    auto texts = [](const std::string& r) { return r.substr(r.find('\n') + 1); };
    const std::string threaded = run(true, writes + 1);
    EXPECT_EQ(texts(run(false, writes + 1)), texts(threaded));
    EXPECT_EQ(threaded.rfind("1 1 ", 0), 0u) << threaded;
    EXPECT_NE(threaded.find("ENOSPC when writing log file " + path("a.zvx")), std::string::npos) << threaded;
    EXPECT_NE(threaded.find("ENOSPC when writing log file " + path("b.zvx")), std::string::npos) << threaded;
}

// An early copy reaches the file only as the block handed over right after it from the
// same bytes: a copy whose bytes changed in between, one of other bytes, one of another
// size and one never handed over leave the file as it is written without any copy (the
// switch off makes every early copy a no-op, so both runs make the same calls).
TEST_F(Worker, EarlyCopiesStandOnlyForTheirOwnBytes)
{
    constexpr int kSize = 65536;
    auto run = [&](bool worker, const std::string& file) {
        const std::string report = file + ".early";
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = fork();
        if (pid == 0) {
            zvxiSetBlockWorker(worker ? 1 : 0);
            setenv("QZT_ZVX_LIVE_UPDATE_INTERVAL", "0", 1);
            ZvxWrtFile* f = zvxWrtFileCreate(file.c_str(), 9, 1);
            if (!f)
                _exit(90);
            ZvxWrtChannel* ch = f->data->peer;
            // Counting runs broken by noise: blocks that code to something of their own.
            std::vector<std::vector<unsigned char>> blocks(6, std::vector<unsigned char>(kSize));
            uint32_t x = 88172645u;
            for (auto& b : blocks)
                for (int i = 0; i < kSize; ++i)
                    b[static_cast<size_t>(i)] = static_cast<unsigned char>(i % 7 == 0 ? next(x) : i / 64);
            unsigned char* a = blocks[0].data();
            zvxrWriteBlockEarly(ch, a, kSize);
            a[100] ^= 0x5a;
            a[kSize - 1] ^= 0x01;
            zvxrWriteBlockDeferred(ch, a, kSize, nullptr, nullptr);
            zvxrWriteBlockEarly(ch, blocks[1].data(), kSize);
            zvxrWriteBlockDeferred(ch, blocks[2].data(), kSize, nullptr, nullptr);
            zvxrWriteBlockEarly(ch, blocks[3].data(), kSize);
            zvxrWriteBlockDeferred(ch, blocks[3].data(), kSize - 10, nullptr, nullptr);
            zvxrWriteBlockEarly(ch, blocks[4].data(), kSize);
            zvxrWriteBlockDeferred(ch, blocks[4].data(), kSize, nullptr, nullptr);
            zvxrWriteBlockEarly(ch, blocks[5].data(), kSize);
            const uint64_t used = zvxrBlocksEarly(f->sender.receiver);
            const int closed = zvxWrtFileClose(f, 100);
            FILE* o = std::fopen(report.c_str(), "w");
            if (!o)
                _exit(91);
            std::fprintf(o, "%d %llu\n", closed, static_cast<unsigned long long>(used));
            std::fclose(o);
            _exit(0);
        }
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const Bytes text = WriterTest::readFile(report);
        return std::string(text.begin(), text.end());
    };
    const std::string threaded = run(true, path("t.zvx"));
    const std::string sequential = run(false, path("s.zvx"));
    // Only the copy handed over as it was made is used.
    EXPECT_EQ(threaded, "0 1\n");
    EXPECT_EQ(sequential, "0 0\n");
    const Bytes t = WriterTest::readFile(path("t.zvx"));
    const Bytes s = WriterTest::readFile(path("s.zvx"));
    ASSERT_EQ(t.size(), s.size());
    ASSERT_GT(t.size(), kHeader + 5 * 8192);
    EXPECT_TRUE(std::equal(t.begin() + kHeader, t.end(), s.begin() + kHeader));
}

// The write-out thread makes the writes the caller would have made, in the same order:
// the same file and texts with it and without it, while blocks are also at the coders,
// across partial and live-update flushes and a close right after a hand-over, and under
// a real file size limit, where the write that reaches the limit is made by the caller
// (so the file fails at the same write, with the same texts).
TEST_F(Worker, WriteOutThreadAndCallerMakeTheSameFile)
{
    struct Case {
        Scenario s;
        rlim_t limit;
    };
    const Case cases[] = {
        {{"indexed, checkpoints and summaries", 7, 3000, 0, 0, false}, 0},
        {{"partial flushes", 7, 2500, 97, 0, false, 200}, 0},
        {{"live-update flushes", 7, 3000, 0, 2.0f, false}, 0},
        {{"close while a block is coded", 7, 3000, 0, 0, true}, 0},
        {{"summary blocks at the coders", 7, 4000, 0, 0, false, 0, 0, false, 96, 6, true}, 0},
        {{"not indexed", 1, 2500, 0, 0, false}, 0},
        // The program prints lines of its own between writer calls: the failure comes
        // out between the same two of them.
        {{"size limit", 7, 3000, 0, 0, false, 0, 10}, 300000},
        {{"size limit within the first parcels", 7, 3000, 0, 0, false, 0, 3}, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s.name);
        Scenario on = c.s, off = c.s;
        on.writeOut = 1;
        off.writeOut = 0;
        const WriteRun threaded = inChild(path("w.zvx"), on, true, 0, c.limit);
        const WriteRun caller =
            inChild(path("w.zvx"), off, true, c.s.closePending ? threaded.steps : 0, c.limit);
        EXPECT_GT(threaded.handedOut, 0);
        EXPECT_EQ(caller.handedOut, 0);
        EXPECT_EQ(threaded.steps, caller.steps);
        EXPECT_EQ(threaded.closeResult != 0, c.limit > 0);
        if (c.limit > 0) {
            EXPECT_NE(threaded.out.find("EFBIG when writing log file"), std::string::npos) << threaded.out;
            EXPECT_LE(threaded.bytes.size(), c.limit);
        }
        expectSameFile(threaded, caller);
    }
}

// What the write-out thread cannot foresee (a write failing with a full disk or an I/O
// error, short writes, interrupted ones) through the platform's fault table, the same
// plan on the worker's writes and on the caller's: the failure is reported once, with
// the same texts, the writes after it are dropped as the caller makes none, and the
// file and the close's result come out the same.
TEST_F(Worker, WriteOutFailuresReportAsTheCallersDo)
{
    const Scenario base{"plan", 7, 3000, 0, 0, false};
    struct Plan {
        const char* name;
        int failAt, err;  // the one write (1-based) that fails; -1: none
        void (*arm)();    // otherwise
    };
    const Plan plans[] = {
        {"the first parcel trailer", 2, ENOSPC, nullptr},
        {"a parcel in the middle", 60, ENOSPC, nullptr},
        {"an I/O error late", 120, EIO, nullptr},
        {"short writes", -1, 0, [] { plat_fault_set_short(PlatOp::write, 3000, -1, 5); }},
        {"interrupted writes", -1, 0, [] { plat_fault_set(PlatOp::write, EINTR, 40, 5); }},
    };
    for (const Plan& p : plans) {
        SCOPED_TRACE(p.name);
        WriteRun runs[2];
        for (int out = 0; out < 2; ++out) {
            plat_fault_reset();
            if (p.failAt > 0)
                plat_fault_set(PlatOp::write, p.err, 1, p.failAt - 1);
            else
                p.arm();
            Scenario s = base;
            s.writeOut = out;
            runs[out] = inChild(path("w.zvx"), s, true);
        }
        plat_fault_reset();
        EXPECT_GT(runs[1].handedOut, 0);
        EXPECT_EQ(runs[1].closeResult != 0, p.failAt > 0);
        if (p.failAt > 0) {
            const std::string corrupt = "This file is now corrupt.";
            const size_t at = runs[1].out.find(corrupt);
            EXPECT_NE(at, std::string::npos) << runs[1].out;
            EXPECT_EQ(runs[1].out.find(corrupt, at + 1), std::string::npos) << runs[1].out;
        }
        expectSameFile(runs[1], runs[0]);
    }
}

// By default a file makes its first writes itself: a small log is written without the
// thread, a large one hands most of its writes over, and both come out as the caller
// alone makes them.
TEST_F(Worker, WriteOutThreadStartsOnceTheLogNeedsIt)
{
    const struct {
        Scenario s;
        bool handsOver;
    } cases[] = {
        {{"a few steps", 7, 4, 0, 0, false}, false},
        {{"indexed, checkpoints and summaries", 7, 3000, 0, 0, false}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s.name);
        Scenario byDefault = c.s, off = c.s;
        byDefault.writeOut = 2;
        off.writeOut = 0;
        const WriteRun made = inChild(path("w.zvx"), byDefault, true);
        const WriteRun caller = inChild(path("w.zvx"), off, true);
        EXPECT_EQ(made.handedOut > 0, c.handsOver) << made.handedOut;
        EXPECT_EQ(made.closeResult, 0);
        expectSameFile(made, caller);
    }
}

TEST_F(Worker, WriteOutSwitchDefaultsOnAndResets)
{
    zvxiWriteOutReset();
    EXPECT_EQ(zvxiWriteOut(), 1);
    zvxiSetWriteOut(0);
    EXPECT_EQ(zvxiWriteOut(), 0);
    zvxiWriteOutReset();
    EXPECT_EQ(zvxiWriteOut(), 1);
}

TEST_F(Worker, SwitchDefaultsOnAndResets)
{
    EXPECT_EQ(zvxiBlockWorker(), 1);
    zvxiSetBlockWorker(0);
    EXPECT_EQ(zvxiBlockWorker(), 0);
    zvxiBlockWorkerReset();
    EXPECT_EQ(zvxiBlockWorker(), 1);
}

}  // namespace
