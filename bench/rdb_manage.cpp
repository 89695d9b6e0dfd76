// The class and access-object registry against std::unordered_map: 10^6 access objects of
// one type managed in random order, then unmanaged in another random order; the map gets
// the same keys inserted and erased in the same orders.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <numeric>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench_ratio.h"
#include "txn/rdb.h"
#include "types/type_desc.h"

namespace {

constexpr uint64_t kObjects = 1000000;

struct Orders {
    std::vector<uint64_t> in, out;
    Orders() : in(kObjects), out(kObjects)
    {
        std::iota(in.begin(), in.end(), uint64_t{1});
        out = in;
        std::mt19937_64 rng(42);
        std::shuffle(in.begin(), in.end(), rng);
        std::shuffle(out.begin(), out.end(), rng);
    }
};

const Orders& orders()
{
    static const Orders o;
    return o;
}

void BM_registry(benchmark::State& state)
{
    const Orders& o = orders();
    type_desc access{};
    td_init_access(&access, nullptr);
    access.right.p = const_cast<char*>("Ptr");
    int object = 0;
    for (auto _ : state) {
        RDB* r = rdb_create("rdb-bench", 0x10);
        rdb_register_resolved_type(r, &access, 3, nullptr, 0);
        for (uint64_t i : o.in) rdb_manage_access_object_id(r, rdb_doid_make(3, i), &object);
        for (uint64_t i : o.out) rdb_unmanage_access_object_id(r, rdb_doid_make(3, i));
        benchmark::DoNotOptimize(rdb_managed_peak(r));
        rdb_destroy(&r);
    }
}

void BM_unordered_map(benchmark::State& state)
{
    const Orders& o = orders();
    int object = 0;
    for (auto _ : state) {
        std::unordered_map<uint64_t, void*> m;
        for (uint64_t i : o.in) m.emplace(rdb_doid_make(3, i), &object);
        for (uint64_t i : o.out) m.erase(rdb_doid_make(3, i));
        benchmark::DoNotOptimize(m.size());
    }
}

BENCHMARK(BM_registry)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_unordered_map)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv, "Ratio, registry / std::unordered_map",
                         {{"10^6 access objects managed and unmanaged", "BM_registry/iterations:1",
                           "BM_unordered_map/iterations:1"}});
}
