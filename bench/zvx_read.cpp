// The read road of the reader calls: every change of a generated design of 10^7 changes
// dumped with `zvxrt dump` to /dev/null beside `fst2vcd` on the FST that `vcd2fst` makes
// from the same design as a VCD, in the same run; and reads at single instants on the
// same file (which ferrow indexes, so it holds many checkpoints) as reads per second.
// Each program runs 3 times on files in the page cache; the summary prints the best wall
// times and the ratio (aim: the dump at least 1.5x fst2vcd's throughput).
//
// ZVX_READ_CHANGES in the environment sets another change count (for a quick look).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_program.h"

namespace fs = std::filesystem;
using namespace benchprog;

namespace {

int64_t g_lastTime = 0;

// A design of 1-bit, 8-bit, 32-bit and 100-bit vectors and reals; each step changes a
// tenth of the signals (one delta), until `changes` value changes are written.
bool writeDesign(const fs::path& path, int64_t changes)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    constexpr int kSignals = 1000;
    const int widths[5] = {1, 8, 32, 100, 0};
    std::fprintf(f, "$timescale 1ps $end\n$scope module top $end\n");
    const auto id = benchprog::vcdId;
    for (int i = 0; i < kSignals; ++i) {
        const int w = widths[i % 5];
        if (w == 0)
            std::fprintf(f, "$var real 64 %s r%d $end\n", id(i).c_str(), i);
        else
            std::fprintf(f, "$var wire %d %s s%d $end\n", w, id(i).c_str(), i);
    }
    std::fprintf(f, "$upscope $end\n$enddefinitions $end\n");
    std::mt19937_64 rng(7);
    std::string bits;
    int64_t written = 0;
    int64_t t = 0;
    while (written < changes) {
        std::fprintf(f, "#%" PRId64 "\n", t);
        for (int k = 0; k < kSignals / 10 && written < changes; ++k, ++written) {
            const int i = static_cast<int>(rng() % kSignals);
            const int w = widths[i % 5];
            const uint64_t r = rng();
            if (w == 0) {
                std::fprintf(f, "r%.6g %s\n", static_cast<double>(r % 100000) / 7.0, id(i).c_str());
            } else if (w == 1) {
                std::fprintf(f, "%c%s\n", "01xz"[r % 4], id(i).c_str());
            } else {
                bits.assign(static_cast<size_t>(w), '0');
                for (int b = 0; b < w; ++b)
                    bits[static_cast<size_t>(b)] = (r >> (b % 64)) & 1 ? '1' : '0';
                std::fprintf(f, "b%s %s\n", bits.c_str(), id(i).c_str());
            }
        }
        t += 1 + static_cast<int64_t>(rng() % 1000);
    }
    g_lastTime = t;
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const fs::path dir = exeDir();
    const fs::path ferrow = dir.parent_path() / "bin" / "ferrow";
    const fs::path zvxrt = dir.parent_path() / "zvxrt";
    if (!fs::exists(ferrow) || !fs::exists(zvxrt)) {
        std::fprintf(stderr, "zvx_read: ferrow or zvxrt not built\n");
        return 0;
    }
    int64_t changes = 10000000;
    if (const char* env = std::getenv("ZVX_READ_CHANGES"))
        changes = std::atoll(env);
    const fs::path cache = dir / "zvxread-cache";
    fs::create_directories(cache);
    const fs::path vcd = cache / "design.vcd";
    const fs::path zvx = cache / "design.zvx";
    const fs::path fst = cache / "design.fst";
    if (!writeDesign(vcd, changes)) {
        std::fprintf(stderr, "zvx_read: cannot write %s\n", vcd.c_str());
        return 1;
    }
    if (std::system(("exec " + q(ferrow) + " " + q(vcd) + " " + q(zvx) + " >/dev/null 2>&1").c_str()) != 0) {
        std::fprintf(stderr, "zvx_read: ferrow failed on %s\n", vcd.c_str());
        return 1;
    }
    const bool haveFst = haveTool("vcd2fst") && haveTool("fst2vcd") &&
                         std::system(("vcd2fst " + q(vcd) + " " + q(fst) + " >/dev/null 2>&1").c_str()) == 0;
    std::system(("cat " + q(zvx) + (haveFst ? " " + q(fst) : "") + " >/dev/null").c_str());

    // 200 instants in random order across the whole run.
    constexpr int kInstants = 200;
    std::mt19937_64 rng(11);
    std::string instants;
    for (int i = 0; i < kInstants; ++i)
        instants +=
            " " + std::to_string(static_cast<int64_t>(rng() % static_cast<uint64_t>(g_lastTime + 1))) + ":0";

    auto add = [&](const std::string& tool, const std::string& cmd) {
        benchmark::RegisterBenchmark(tool.c_str(), BM_Program, tool, cmd)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseManualTime();
    };
    add("zvxrt_dump", "exec " + q(zvxrt) + " dump " + q(zvx) + " >/dev/null");
    if (haveFst)
        add("fst2vcd", "exec fst2vcd -f " + q(fst) + " -o /dev/null >/dev/null 2>&1");
    add("zvxrt_at", "exec " + q(zvxrt) + " at " + q(zvx) + instants + " >/dev/null");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%" PRId64 " changes, ZVX %.1f MB", changes, static_cast<double>(fs::file_size(zvx)) / 1e6);
    if (haveFst)
        std::printf(", FST %.1f MB", static_cast<double>(fs::file_size(fst)) / 1e6);
    std::printf("\n");
    const double dump = g_best["zvxrt_dump"];
    const double other = g_best["fst2vcd"];
    if (dump > 0)
        std::printf("zvxrt dump  %8.2f s  %10.0f changes/s\n", dump, static_cast<double>(changes) / dump);
    if (other > 0)
        std::printf("fst2vcd     %8.2f s  %10.0f changes/s\n", other, static_cast<double>(changes) / other);
    if (dump > 0 && other > 0)
        std::printf("zvxrt dump / fst2vcd throughput %.2fx (aim 1.5x)\n", other / dump);
    if (g_best["zvxrt_at"] > 0)
        std::printf("instant reads: %.1f per second (%d instants, 1000 signals each)\n",
                    kInstants / g_best["zvxrt_at"], kInstants);
    fs::remove(vcd);
    fs::remove(zvx);
    fs::remove(fst);
    return 0;
}
