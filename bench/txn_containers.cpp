// Transaction containers against std::map on 10^6 keys: dense ascending int32 keys and
// random uint64 keys, each inserted, found and erased, in the B+ tree, the compact path
// (a segmented array that turns into a B+ tree when it refuses a key) and the threaded
// ordered map TRB*. Ratios ours / std::map are printed at the end (below 1 is faster).
// The B+ tree and the compact path run twice: with their default hooks (the shared sim
// pool) and with heap hooks (malloc), to tell the containers from their allocator.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include "base/bptree.h"
#include "base/trb.h"

#include <cstdint>
#include <malloc.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr int kKeys = 1'000'000;

const std::vector<uint64_t>& dense_keys()
{
    static const std::vector<uint64_t> keys = [] {
        std::vector<uint64_t> v(kKeys);
        for (int i = 0; i < kKeys; ++i)
            v[static_cast<size_t>(i)] = static_cast<uint64_t>(i);
        return v;
    }();
    return keys;
}

const std::vector<uint64_t>& random_keys()
{
    static const std::vector<uint64_t> keys = [] {
        std::mt19937_64 rng(42);
        std::vector<uint64_t> v(kKeys);
        for (auto& k : v)
            k = rng();
        return v;
    }();
    return keys;
}

const std::vector<uint64_t>& keys_of(int set) { return set == 0 ? dense_keys() : random_keys(); }

void* heap_alloc(size_t size, int) { return std::malloc(size ? size : 1); }
void* heap_realloc(void* block, size_t size, int) { return std::realloc(block, size ? size : 1); }
void heap_free(void* block, int) { std::free(block); }

// Installs the hooks the benchmark's second argument asks for, for its lifetime.
struct Hooks {
    explicit Hooks(int64_t heap)
    {
        static const bptree_hooks h{heap_alloc, heap_realloc, heap_free, nullptr, nullptr, nullptr, nullptr};
        bptree_set_hooks(heap ? &h : nullptr);
    }
    ~Hooks() { bptree_set_hooks(nullptr); }
};

void BM_bptree(benchmark::State& state)
{
    Hooks hooks(state.range(1));
    const bool dense = state.range(0) == 0;
    const auto& keys = keys_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bptree_desc d;
        if (dense)
            bptree_desc_int32(&d, 8, nullptr, nullptr, nullptr);
        else
            bptree_desc_uint64(&d, 8, nullptr, nullptr, nullptr);
        bptree* t = bptree_create(&d);
        for (uint64_t k : keys) {
            void* e;
            auto k32 = static_cast<int32_t>(k);
            bptree_insert(t, dense ? static_cast<const void*>(&k32) : &k, 0, &e, 0);
        }
        int64_t found = 0;
        for (uint64_t k : keys) {
            auto k32 = static_cast<int32_t>(k);
            found += bptree_find(t, dense ? static_cast<const void*>(&k32) : &k, nullptr);
        }
        for (uint64_t k : keys) {
            auto k32 = static_cast<int32_t>(k);
            bptree_remove(t, dense ? static_cast<const void*>(&k32) : &k);
        }
        if (found != kKeys)
            state.SkipWithError("tree lost keys");
        bptree_destroy(t);
        bptree_desc_release(&d);
    }
    state.SetItemsProcessed(state.iterations() * kKeys * 3);
}

void BM_compact(benchmark::State& state)
{
    Hooks hooks(state.range(1));
    const auto& keys = keys_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bptree_desc d;
        bptree_desc_uint64(&d, 8, nullptr, nullptr, nullptr);
        bpsegarray* a = bpsegarray_create(&d);
        bptree* t = nullptr;
        for (uint64_t k : keys) {
            void* e;
            if (!t && bpsegarray_insert(a, k, &e) >= 0)
                continue;
            if (!t)
                t = bpsegarray_to_tree(a);
            bptree_insert(t, &k, 8, &e, 0);
        }
        int64_t found = 0;
        for (uint64_t k : keys)
            found += t ? bptree_find(t, &k, nullptr) : bpsegarray_find(a, k, nullptr);
        for (uint64_t k : keys) {
            if (t)
                bptree_remove(t, &k);
            else
                bpsegarray_remove(a, k);
        }
        if (found != kKeys)
            state.SkipWithError("container lost keys");
        if (t)
            bptree_destroy(t);
        else
            bpsegarray_destroy(a);
        bptree_desc_release(&d);
    }
    state.SetItemsProcessed(state.iterations() * kKeys * 3);
}

int cmp_u64(const void* key, const void* item)
{
    uint64_t a, b;
    std::memcpy(&a, key, 8);
    std::memcpy(&b, item, 8);
    return a < b ? -1 : a > b;
}

void BM_trb(benchmark::State& state)
{
    const auto& keys = keys_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TRBtree* t = TRBcreate(cmp_u64, nullptr, nullptr);
        for (uint64_t k : keys) {
            void* slot = TRBinsertInline(t, &k, 8);
            if (slot)
                std::memcpy(slot, &k, 8);
        }
        int64_t found = 0;
        for (uint64_t k : keys)
            found += TRBfind(t, &k) != nullptr;
        for (uint64_t k : keys)
            TRBdelete(t, &k);
        if (found != kKeys)
            state.SkipWithError("tree lost keys");
        TRBdestroy(t);
    }
    state.SetItemsProcessed(state.iterations() * kKeys * 3);
}

void BM_map(benchmark::State& state)
{
    const auto& keys = keys_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::map<uint64_t, uint64_t> m;
        for (uint64_t k : keys)
            m.emplace(k, k);
        int64_t found = 0;
        for (uint64_t k : keys)
            found += m.count(k);
        for (uint64_t k : keys)
            m.erase(k);
        if (found != kKeys)
            state.SkipWithError("map lost keys");
    }
    state.SetItemsProcessed(state.iterations() * kKeys * 3);
}

// First argument 0: dense ascending keys; 1: random 64-bit keys. Second: 0 sim pool, 1 heap.
// One warm-up round first: the first touch of fresh memory (page faults) would otherwise
// decide a one-iteration measurement.
BENCHMARK(BM_bptree)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->MinWarmUpTime(0.5)->Unit(
    benchmark::kMillisecond);
BENCHMARK(BM_compact)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->MinWarmUpTime(0.5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_trb)->Arg(0)->Arg(1)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_map)->Arg(0)->Arg(1)->MinWarmUpTime(0.5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Freed memory stays in the process: on this kind of machine the first touch of a page
    // costs more than the containers do, and node-sized blocks would otherwise go back to
    // the system after every round (std::map's small nodes never do).
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    return RunWithRatios(argc, argv, "Ratios, ours / std::map (insert, find, erase 10^6 keys)",
                         {
                             {"B+ tree, dense ascending int32", "BM_bptree/0/0", "BM_map/0"},
                             {"B+ tree, random uint64", "BM_bptree/1/0", "BM_map/1"},
                             {"B+ tree (heap), dense ascending int32", "BM_bptree/0/1", "BM_map/0"},
                             {"B+ tree (heap), random uint64", "BM_bptree/1/1", "BM_map/1"},
                             {"compact path, dense ascending", "BM_compact/0/0", "BM_map/0"},
                             {"compact path, random uint64", "BM_compact/1/0", "BM_map/1"},
                             {"compact path (heap), dense ascending", "BM_compact/0/1", "BM_map/0"},
                             {"compact path (heap), random uint64", "BM_compact/1/1", "BM_map/1"},
                             {"TRB, dense ascending", "BM_trb/0", "BM_map/0"},
                             {"TRB, random uint64", "BM_trb/1", "BM_map/1"},
                         });
}
