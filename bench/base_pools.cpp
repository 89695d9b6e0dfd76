// Pool allocation against glibc malloc/free for small records (16-256 bytes, 10M per
// run): the bump area (allocZeroed, released with the pool), chunks (alloc + free one by
// one) and the whole-pool release. Compare the pairs' times; below 1 means the pool is
// faster.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/pool.h"

namespace {

constexpr int kOps = 10'000'000;

// Sizes 16..256 in a fixed pseudo-random order, the same for every contender.
std::vector<size_t> sizes()
{
    std::vector<size_t> s(4096);
    uint32_t x = 12345;
    for (auto& v : s) {
        x = x * 1103515245u + 12345u;
        v = 16 + (x >> 8) % 241;
    }
    return s;
}

void BM_pool_bump_then_release(benchmark::State& state)
{
    auto sz = sizes();
    for (auto _ : state) {
        Pool p = PoolCreate("bench", 1);
        for (int i = 0; i < kOps; ++i)
            benchmark::DoNotOptimize(PoolOps.allocZeroed(p, sz[i & 4095]));
        PoolDestroy(&p);
    }
}

void BM_malloc_then_free_all(benchmark::State& state)
{
    auto sz = sizes();
    std::vector<void*> held(kOps);
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            held[i] = calloc(1, sz[i & 4095]);
            benchmark::DoNotOptimize(held[i]);
        }
        for (void* b : held)
            free(b);
    }
}

void BM_pool_chunk_alloc_free(benchmark::State& state)
{
    auto sz = sizes();
    std::vector<void*> ring(1024);
    for (auto _ : state) {
        Pool p = PoolCreate("bench", 1);
        for (int i = 0; i < kOps; ++i) {
            void*& slot = ring[i & 1023];
            if (slot)
                PoolOps.free(p, slot);
            slot = PoolOps.alloc(p, sz[i & 4095]);
            benchmark::DoNotOptimize(slot);
        }
        for (void*& s : ring)
            s = nullptr;
        PoolDestroy(&p);
    }
}

void BM_malloc_alloc_free(benchmark::State& state)
{
    auto sz = sizes();
    std::vector<void*> ring(1024);
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            void*& slot = ring[i & 1023];
            free(slot);
            slot = malloc(sz[i & 4095]);
            benchmark::DoNotOptimize(slot);
        }
        for (void*& s : ring) {
            free(s);
            s = nullptr;
        }
    }
}

BENCHMARK(BM_pool_bump_then_release)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_malloc_then_free_all)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_pool_chunk_alloc_free)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_malloc_alloc_free)->Unit(benchmark::kMillisecond)->Iterations(3);

// Prints the ratios after the table.

}  // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(
        argc, argv, "pool / malloc",
        {
            {"bump then release / malloc then free all", "BM_pool_bump_then_release/iterations:3",
             "BM_malloc_then_free_all/iterations:3"},
            {"chunk alloc+free / malloc+free", "BM_pool_chunk_alloc_free/iterations:3",
             "BM_malloc_alloc_free/iterations:3"},
        });
}
