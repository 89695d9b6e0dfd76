// The message catalog: its load (interpreter, script, database, message 4 cached), which
// every program pays at its first report, and the cached and uncached lookups and a whole
// report through a reporting entry, each against a plain fprintf of a message-sized text
// to /dev/null, reported as ratios (below 1 is faster than the fprintf).
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <tcl.h>

#include <cstdio>
#include <map>
#include <string>

#include "msg/msg_catalog.h"
#include "msg/msg_report.h"
#include "msg/msg_report_entries.h"

namespace {

constexpr int kOps = 100'000;
constexpr int kSpread = 512;  // distinct numbers in the uncached run: 4 times the cache
constexpr int kFirstExtra = 30000;

FILE* devNull()
{
    static FILE* f = std::fopen("/dev/null", "w");
    return f;
}

void loadWithSpread()
{
    msgCatalogReset();
    msgCatalogLoad(0);
    std::string script = "namespace eval ::qzt { for {set i 0} {$i < " + std::to_string(kSpread) +
                         "} {incr i} { ::qztmsgcat::mcset en [expr {" + std::to_string(kFirstExtra) +
                         " + $i}] \"Bench message %s number %d.\\n\" {} {} 0 0 232 2 2 } }";
    Tcl_Eval(msgCatalogGetInterp(), script.c_str());
}

void BM_catalog_load(benchmark::State& state)
{
    for (auto _ : state) {
        msgCatalogReset();
        msgCatalogLoad(0);
        benchmark::DoNotOptimize(msgCatalogFindCached(4));
    }
    msgCatalogReset();
}

void BM_fprintf(benchmark::State& state)
{
    FILE* out = devNull();
    for (auto _ : state)
        for (int i = 0; i < kOps; ++i)
            std::fprintf(out, "Failed to open %s file \"%s\" in %s mode.\n", "ini", "/x/y.ini", "read");
}

void BM_cached_lookup(benchmark::State& state)
{
    msgCatalogReset();
    msgCatalogLoad(0);
    for (auto _ : state)
        for (int i = 0; i < kOps; ++i)
            benchmark::DoNotOptimize(msgCatalogGet(7));
    msgCatalogReset();
}

void BM_uncached_lookup(benchmark::State& state)
{
    loadWithSpread();
    for (auto _ : state)
        for (int i = 0; i < kOps; ++i)
            benchmark::DoNotOptimize(msgCatalogGet(kFirstExtra + i % kSpread));
    msgCatalogReset();
}

void BM_report_entry(benchmark::State& state)
{
    msgCatalogReset();
    msgCatalogLoad(0);
    msgSetDispatcher(nullptr);
    MsgOrigin origin;
    msgOriginInitStream(&origin, devNull());
    for (auto _ : state)
        for (int i = 0; i < kOps; ++i)
            msgReport7(origin, 0, "ini", "/x/y.ini", "read");
    msgCatalogReset();
}

BENCHMARK(BM_catalog_load)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fprintf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_cached_lookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_uncached_lookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_report_entry)->Unit(benchmark::kMillisecond);

// Keeps the console output and remembers each run's time per iteration for the ratios.

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios("against fprintf, per run of the same operations",
                         {
                             {"cached_lookup", "BM_cached_lookup", "BM_fprintf"},
                             {"uncached_lookup", "BM_uncached_lookup", "BM_fprintf"},
                             {"report_entry", "BM_report_entry", "BM_fprintf"},
                         });
    if (reporter.Time("BM_catalog_load") > 0 && reporter.Time("BM_fprintf") > 0)
        std::printf("  catalog load = %.1f fprintf calls\n",
                    reporter.Time("BM_catalog_load") / (reporter.Time("BM_fprintf") / kOps));
    benchmark::Shutdown();
    return 0;
}
