// Event searches on a generated design of 10^7 changes (a VCD that ferrow converts, so the
// file is indexed and holds many checkpoints): 10^4 forward and 10^4 backward searches for
// the next and the previous event of one signal at random starts, set against a linear
// scan from time 0 to each answer in the same run. The summary prints the time of one
// search over the time of one scan (the backward walk must read windows between
// checkpoints, never from 0).
//
// ZVX_SEARCH_CHANGES in the environment sets another change count (for a quick look);
// ZVX_SEARCH_SCANS the number of answers the linear scan is timed on (default 50).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_program.h"
#include "bench_ratio.h"
#include "types/tool_utils.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_search.h"

namespace fs = std::filesystem;
using namespace benchprog;

namespace {

constexpr int kSearches = 10000;
int64_t g_lastTime = 0;

// 200 one-bit signals; each step changes 20 of them, s0 in about one step of three.
bool writeDesign(const fs::path& path, int64_t changes)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    constexpr int kSignals = 200;
    std::fprintf(f, "$timescale 1ps $end\n$scope module top $end\n");
    const auto id = benchprog::vcdId;
    for (int i = 0; i < kSignals; ++i)
        std::fprintf(f, "$var wire 1 %s s%d $end\n", id(i).c_str(), i);
    std::fprintf(f, "$upscope $end\n$enddefinitions $end\n");
    std::mt19937_64 rng(7);
    int64_t written = 0, t = 0;
    int s0 = 0;
    while (written < changes) {
        std::fprintf(f, "#%" PRId64 "\n", t);
        if (rng() % 3 == 0) {
            s0 ^= 1;
            std::fprintf(f, "%d%s\n", s0, id(0).c_str());
            ++written;
        }
        for (int k = 0; k < kSignals / 10 && written < changes; ++k, ++written)
            std::fprintf(f, "%c%s\n", "01"[rng() % 2],
                         id(1 + static_cast<int>(rng() % (kSignals - 1))).c_str());
        t += 1 + static_cast<int64_t>(rng() % 100);
    }
    g_lastTime = t;
    return std::fclose(f) == 0;
}

struct Session {
    ZvxFile* file = nullptr;
    ZvxObj* sym = nullptr;
    ZvxPackId* pack = nullptr;
    std::vector<int64_t> starts;
    std::vector<int64_t> answers;
};
Session g;

void BM_Search(benchmark::State& state, int flags)
{
    for (auto _ : state) {
        for (int64_t s : g.starts) {
            int64_t t = 0;
            int d = 0, n = 0;
            zvxSearchForSignalEvent(g.pack, g.sym, nullptr, s, 0, 1, flags, &t, &d, &n, nullptr);
            if (n == 1 && g.answers.size() < g.starts.size() * 2)
                g.answers.push_back(t);
            benchmark::DoNotOptimize(t);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g.starts.size()));
}

int countEvent(void* data, int reason)
{
    if (reason == 3)
        ++*static_cast<int64_t*>(data);
    return 0;
}

// The peer: a read from 0 to each answer with the signal watched.
void BM_LinearScan(benchmark::State& state, size_t scans)
{
    for (auto _ : state) {
        for (size_t i = 0; i < scans && i < g.answers.size(); ++i) {
            ZvxPackId* pack = zvxPackCreate();
            ZvxValueId* vid = zvxValueCreate(g.sym);
            int64_t events = 0;
            zvxAddSignalEventCB(pack, g.sym, vid, ZVX_REQUEST_POSTPONED, countEvent, &events);
            zvxReadOverRange64(pack, 0, 0, g.answers[i], 0x7fffffff, nullptr, nullptr, nullptr);
            benchmark::DoNotOptimize(events);
            zvxValueDestroy(vid);
            zvxPackDestroy(pack);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scans));
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const fs::path dir = exeDir();
    const fs::path ferrow = dir.parent_path() / "bin" / "ferrow";
    if (!fs::exists(ferrow)) {
        std::fprintf(stderr, "zvx_search: ferrow not built\n");
        return 1;
    }
    const char* env = std::getenv("ZVX_SEARCH_CHANGES");
    const int64_t changes = env ? std::atoll(env) : 10000000;
    const char* scanEnv = std::getenv("ZVX_SEARCH_SCANS");
    const size_t scans = scanEnv ? static_cast<size_t>(std::atoll(scanEnv)) : 50;
    const fs::path work = fs::temp_directory_path() / ("zvx_search." + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path vcd = work / "design.vcd", zvx = work / "design.zvx";
    if (!writeDesign(vcd, changes) ||
        std::system(("exec " + q(ferrow) + " " + q(vcd) + " " + q(zvx) + " >/dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "zvx_search: could not make %s\n", zvx.c_str());
        fs::remove_all(work);
        return 1;
    }
    zvxInit();
    g.file = zvxFileOpen(zvx.c_str(), "b");
    const char* path = "/top/s0";
    g.sym = g.file ? zvxLookupDatasetPath(zvxFileGetTopRegion(g.file), &path, nullptr) : nullptr;
    g.pack = zvxPackCreate();
    if (!g.sym || !g.pack) {
        std::fprintf(stderr, "zvx_search: cannot read %s\n", zvx.c_str());
        fs::remove_all(work);
        return 1;
    }
    std::mt19937_64 rng(11);
    for (int i = 0; i < kSearches; ++i)
        g.starts.push_back(static_cast<int64_t>(rng() % static_cast<uint64_t>(g_lastTime)));

    benchmark::RegisterBenchmark("search_forward", BM_Search, 0)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("search_backward", BM_Search, ZVX_SEARCH_BACKWARD)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("linear_scan", BM_LinearScan, scans)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double fwd = reporter.Time("search_forward/iterations:1") / kSearches;
    const double back = reporter.Time("search_backward/iterations:1") / kSearches;
    const double scan = reporter.Time("linear_scan/iterations:1") / static_cast<double>(scans);
    std::printf("\nper search, ms: forward %.3f, backward %.3f; linear scan from 0 to an answer: %.3f\n", fwd,
                back, scan);
    if (scan > 0)
        std::printf(
            "ratio search/scan (below 1.00 means the search is faster): forward %.3f, backward %.3f\n",
            fwd / scan, back / scan);
    zvxPackDestroy(g.pack);
    zvxFileClose(g.file);
    fs::remove_all(work);
    return 0;
}
