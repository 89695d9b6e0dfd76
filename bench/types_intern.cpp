// td_intern against std::unordered_set with the same hash and the same equality
// (td_equal, strict): 100,000 descriptors of 1,000 shapes, each built fresh and offered
// to the table, the duplicates released, as the expression code does. The intern table
// keeps its 151 chains, so with 1,000 shapes a chain holds about 7 entries. Printed as
// ours / peer at the end.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdint>
#include <unordered_set>

#include "types/td_intern.h"
#include "types/zvx_alloc.h"

namespace {

constexpr int kDescriptors = 100'000;
constexpr int kShapes = 1'000;

// Shape i: an array of bits over i%100 downto 0, ascending or descending, one of ten
// element types.
type_desc* make(int i)
{
    auto* td = static_cast<type_desc*>(zvxAlloc(sizeof(type_desc)));
    const int s = i % kShapes;
    type_desc* elem = s % 10 < 5 ? td_builtin_bit() : td_builtin_std_ulogic();
    const int32_t hi = s / 10 + (s % 5);
    if (s % 2)
        td_init_array(td, 0, 0, hi, 1, elem);
    else
        td_init_array(td, 0, hi, 0, -1, elem);
    return td;
}

void BM_td_intern(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < kDescriptors; ++i)
            benchmark::DoNotOptimize(td_intern(make(i)));
        state.PauseTiming();
        td_intern_clear(td_free_list_type);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDescriptors);
}

struct SameHash {
    size_t operator()(const type_desc* td) const { return td_intern_hash(td); }
};
struct SameEqual {
    bool operator()(const type_desc* a, const type_desc* b) const { return td_equal(a, b, 1) != 0; }
};

void BM_unordered_set(benchmark::State& state)
{
    for (auto _ : state) {
        std::unordered_set<type_desc*, SameHash, SameEqual> set;
        for (int i = 0; i < kDescriptors; ++i) {
            type_desc* td = make(i);
            auto [it, added] = set.insert(td);
            if (!added)
                td_free_list_type(td);
            benchmark::DoNotOptimize(*it);
        }
        state.PauseTiming();
        for (type_desc* td : set)
            td_free_list_type(td);
        set.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kDescriptors);
}

BENCHMARK(BM_td_intern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unordered_set)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(
        argc, argv, "Ratios, ours / peer",
        {
            {"td_intern / unordered_set (same hash, td_equal)", "BM_td_intern", "BM_unordered_set"},
        });
}
