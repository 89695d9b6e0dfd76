// The cost of indexing in the writer: one generated run (32-bit and 8-bit registers and
// 1-bit nets, a tenth of the signals changing per step) replayed through the public
// writer calls by `zvx_wr` at flags 1 (compression only) and at flags 7 (compression,
// summaries, indexing: what the converter writes), beside `vcd2fst` on the same run
// written as a VCD, in the same run of this program. Each program runs 3 times on inputs
// in the page cache; the summary prints the best wall times, the change rates, the
// indexing cost (flags 7 against flags 1) and the file sizes against the FST file.
//
// ZVX_INDEX_CHANGES in the environment sets another change count (for a quick look).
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

#include "bench_program.h"

namespace fs = std::filesystem;
using namespace benchprog;

namespace {

constexpr int kSignals = 2000;

// Signal i: a 32-bit register, an 8-bit register or a 1-bit net.
int widthOf(int i) { return i % 4 == 0 ? 8 : i % 4 == 1 ? 1 : 32; }

using benchprog::vcdId;

// The run as zvx_wr commands and as a VCD, change for change.
bool writeRun(const fs::path& cmds, const fs::path& vcd, int64_t changes)
{
    FILE* c = std::fopen(cmds.c_str(), "w");
    FILE* v = std::fopen(vcd.c_str(), "w");
    if (!c || !v) {
        if (c)
            std::fclose(c);
        if (v)
            std::fclose(v);
        return false;
    }
    std::fprintf(c, "scope 20 top work top\n");
    std::fprintf(v, "$timescale 1ps $end\n$scope module top $end\n");
    for (int i = 0; i < kSignals; ++i) {
        const int w = widthOf(i);
        std::fprintf(c, "%s s%d %d 0\n", w == 1 ? "net" : "reg", i, w - 1);
        std::fprintf(v, "$var %s %d %s s%d $end\n", w == 1 ? "wire" : "reg", w, vcdId(i).c_str(), i);
    }
    std::fprintf(v, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
    std::fprintf(c, "time 0\n");
    for (int i = 0; i < kSignals; ++i) {
        std::fprintf(c, "v %d 1 0\n", i + 1);
        if (widthOf(i) == 1)
            std::fprintf(v, "0%s\n", vcdId(i).c_str());
        else
            std::fprintf(v, "b0 %s\n", vcdId(i).c_str());
    }
    std::fprintf(v, "$end\n");
    std::mt19937_64 rng(5);
    std::string bits;
    int64_t written = 0;
    int64_t t = 0;
    while (written < changes) {
        t += 1 + static_cast<int64_t>(rng() % 100);
        std::fprintf(c, "time %" PRId64 "\n", t);
        std::fprintf(v, "#%" PRId64 "\n", t);
        for (int k = 0; k < kSignals / 10 && written < changes; ++k, ++written) {
            const int i = static_cast<int>(rng() % kSignals);
            const int w = widthOf(i);
            const uint64_t r = rng();
            if (w == 1) {
                const char d = "01xz"[r % 4];
                std::fprintf(c, "v %d 0 %c\n", i + 1, d);
                std::fprintf(v, "%c%s\n", d, vcdId(i).c_str());
            } else {
                bits.assign(static_cast<size_t>(w), '0');
                for (int b = 0; b < w; ++b)
                    bits[static_cast<size_t>(b)] = (r >> b) & 1 ? '1' : '0';
                std::fprintf(c, "v %d 0 %s\n", i + 1, bits.c_str());
                std::fprintf(v, "b%s %s\n", bits.c_str(), vcdId(i).c_str());
            }
        }
    }
    std::fprintf(c, "close %" PRId64 "\n", t + 1);
    std::fprintf(v, "#%" PRId64 "\n", t + 1);
    const bool ok = std::fclose(c) == 0;
    return std::fclose(v) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const fs::path dir = exeDir();
    const fs::path wr = dir.parent_path() / "zvx_wr";
    if (!fs::exists(wr)) {
        std::fprintf(stderr, "zvx_index_cost: zvx_wr not built\n");
        return 0;
    }
    int64_t changes = 3000000;
    if (const char* env = std::getenv("ZVX_INDEX_CHANGES"))
        changes = std::atoll(env);
    const fs::path cache = dir / "zvxindex-cache";
    fs::create_directories(cache);
    const fs::path cmds = cache / "run.txt";
    const fs::path vcd = cache / "run.vcd";
    const fs::path z1 = cache / "flags1.zvx";
    const fs::path z7 = cache / "flags7.zvx";
    const fs::path fst = cache / "run.fst";
    if (!writeRun(cmds, vcd, changes)) {
        std::fprintf(stderr, "zvx_index_cost: cannot write the run into %s\n", cache.c_str());
        return 1;
    }
    const bool haveFst = haveTool("vcd2fst");
    std::system(("cat " + q(cmds) + " " + q(vcd) + " >/dev/null").c_str());

    auto add = [&](const std::string& tool, const std::string& cmd) {
        benchmark::RegisterBenchmark(tool.c_str(), BM_Program, tool, cmd)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseManualTime();
    };
    add("zvx_wr_flags1", "exec " + q(wr) + " " + q(z1) + " 0 1 < " + q(cmds) + " >/dev/null");
    add("zvx_wr_flags7", "exec " + q(wr) + " " + q(z7) + " 0 7 < " + q(cmds) + " >/dev/null");
    if (haveFst)
        add("vcd2fst", "exec vcd2fst " + q(vcd) + " " + q(fst) + " >/dev/null 2>&1");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto size = [](const fs::path& p) {
        std::error_code ec;
        const auto n = fs::file_size(p, ec);
        return ec ? 0.0 : static_cast<double>(n) / 1e6;
    };
    std::printf("\n%" PRId64 " changes of %d signals; commands %.1f MB, VCD %.1f MB\n", changes, kSignals,
                size(cmds), size(vcd));
    for (const char* tool : {"zvx_wr_flags1", "zvx_wr_flags7", "vcd2fst"}) {
        const double s = g_best[tool];
        if (s > 0)
            std::printf("%-14s %8.2f s  %10.0f changes/s\n", tool, s, static_cast<double>(changes) / s);
    }
    const double f1 = g_best["zvx_wr_flags1"], f7 = g_best["zvx_wr_flags7"], fs2 = g_best["vcd2fst"];
    if (f1 > 0 && f7 > 0)
        std::printf("indexing cost: flags 7 takes %.2fx the time of flags 1\n", f7 / f1);
    if (f7 > 0 && fs2 > 0)
        std::printf("zvx_wr flags 7 / vcd2fst rate %.2fx (aim 3x)\n", fs2 / f7);
    std::printf("sizes: flags 1 %.1f MB, flags 7 %.1f MB", size(z1), size(z7));
    if (haveFst && size(fst) > 0)
        std::printf(", FST %.1f MB; flags 7 / FST %.2fx (aim at most 1.1x)", size(fst), size(z7) / size(fst));
    std::printf("\n");
    for (const fs::path& p : {cmds, vcd, z1, z7, fst}) {
        std::error_code ec;
        fs::remove(p, ec);
    }
    return 0;
}
