// Managing and unmanaging a million access objects of one type in random order in the
// class and access registry, against a std::unordered_map keyed by the same DOIDs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench_ratio.h"
#include "txn/rdb.h"
#include "types/type_desc.h"

namespace {

constexpr int kObjects = 1000000;
constexpr int32_t kTypeId = 5;

// The instances 1..kObjects, once in the order they are added and once in the order they
// are removed, both shuffled with fixed seeds.
struct Orders {
    std::vector<uint64_t> add, remove;
    Orders()
    {
        for (uint64_t i = 1; i <= kObjects; ++i)
            add.push_back(rdb_doid_make(kTypeId, i));
        remove = add;
        std::shuffle(add.begin(), add.end(), std::mt19937_64(1));
        std::shuffle(remove.begin(), remove.end(), std::mt19937_64(2));
    }
};

const Orders& orders()
{
    static const Orders o;
    return o;
}

void BM_rdb_manage_unmanage(benchmark::State& state)
{
    const Orders& o = orders();
    static char name[] = "node";
    for (auto _ : state) {
        RDB* r = rdb_create("bench", 0x10);
        type_desc t{};
        td_init_access(&t, nullptr);
        t.left.p = &t;
        t.right.p = name;
        rdb_register_resolved_type(r, &t, kTypeId, nullptr, 1);
        for (uint64_t d : o.add)
            benchmark::DoNotOptimize(rdb_manage_access_object_id(r, d, &t));
        for (uint64_t d : o.remove)
            benchmark::DoNotOptimize(rdb_unmanage_access_object_id(r, d));
        rdb_destroy(&r);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kObjects);
}

void BM_unordered_map_insert_erase(benchmark::State& state)
{
    const Orders& o = orders();
    for (auto _ : state) {
        std::unordered_map<uint64_t, void*> m;
        for (uint64_t d : o.add)
            benchmark::DoNotOptimize(m.emplace(d, &m));
        for (uint64_t d : o.remove)
            benchmark::DoNotOptimize(m.erase(d));
    }
    state.SetItemsProcessed(state.iterations() * 2 * kObjects);
}

BENCHMARK(BM_rdb_manage_unmanage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unordered_map_insert_erase)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv, "Ratios, ours / peer",
                         {{"registry manage+unmanage / unordered_map", "BM_rdb_manage_unmanage",
                           "BM_unordered_map_insert_erase"}});
}
