// Cost of a call forwarded through a tolbek entry (a PLT call into the library, then one
// jump through the slot) against a plain PLT call of the same kernel function.
#include "simif/tolbek_table.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

extern "C" long qzt_Delta(long);           // a tolbek entry, bound below to:
extern "C" long tolbek_bench_delta(long);  // the kernel function, in a library of its own

namespace {

bool bindDelta()
{
    const qztFuncNameRow* names = nullptr;
    void** slots = nullptr;
    int count = 0;
    if (qztcif_get_ostrelfunc_tbls(&names, &slots, &count) != 0)
        return false;
    for (int n = 0; n < count; ++n)
        if (std::strcmp(names[n].name, "qzt_Delta") == 0) {
            slots[n] = reinterpret_cast<void*>(&tolbek_bench_delta);
            return true;
        }
    return false;
}

const bool bound = bindDelta();

constexpr long kCalls = 100'000'000;

void BM_ForwardedThroughTolbek(benchmark::State& state)
{
    if (!bound)
        state.SkipWithError("qzt_Delta not bound");
    long x = 0;
    for (auto _ : state)
        x = qzt_Delta(x);
    benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_ForwardedThroughTolbek)->Iterations(kCalls);

void BM_DirectPltCall(benchmark::State& state)
{
    long x = 0;
    for (auto _ : state)
        x = tolbek_bench_delta(x);
    benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_DirectPltCall)->Iterations(kCalls);

// Both loops in one measurement, reported as forwarded time over direct time.
void BM_ForwardedOverDirectRatio(benchmark::State& state)
{
    if (!bound)
        state.SkipWithError("qzt_Delta not bound");
    using Clock = std::chrono::steady_clock;
    double ratio = 0;
    for (auto _ : state) {
        long x = 0;
        const auto t0 = Clock::now();
        for (long i = 0; i < kCalls; ++i)
            x = qzt_Delta(x);
        const auto t1 = Clock::now();
        for (long i = 0; i < kCalls; ++i)
            x = tolbek_bench_delta(x);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(x);
        ratio =
            std::chrono::duration<double>(t1 - t0).count() / std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["forwarded/direct"] = ratio;
}
BENCHMARK(BM_ForwardedOverDirectRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
