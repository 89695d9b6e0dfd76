// Coverage lookups against a hash map of full paths, over one instance with 10^5 child
// instances of 10 blocks each:
//  - covrex_MatchScopeByName for every instance and block in creation order (the
//    remembered match makes each lookup one comparison) and in random order (the name
//    indexes), against finding the same scopes' full paths in a std::unordered_map;
//  - covrex_MatchScopeByPath for every block's full path, against the same map.
// The ratios print after the table; below 1 means the calls are faster.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "coverage/covrex.h"
#include "coverage/covrex_scope.h"

namespace {

// Times finding coverage scopes by name or by path in a large design, against hash lookups of the
// same full paths. One shared Tree holds both sides: its constructor fills the database and the
// map together, so a scope looked up in one is also in the other. The visiting orders are lists of
// Lookup records; matchByName follows them through the library, while mapByPath uses key strings
// that keysOf made from the same lists. main builds the Tree first, then runs the benchmarks and
// has their times compared in pairs.
constexpr int kInstances = 100'000;
constexpr int kChildren = 10;

struct Lookup {
    int instance;  // index into Tree::instances
    int child;     // -1: the instance itself
};

// Owns the database handle. instances and instanceNames share one index, and childNames serves
// every instance, since the blocks are named alike under each. paths holds blocks only, so
// "/top/i3/c7" is paths[3 * 10 + 7], that is paths[37].
struct Tree {
    covrexT db = nullptr;
    covrexScope* top = nullptr;
    std::vector<covrexScope*> instances;
    std::vector<std::string> instanceNames;
    std::vector<std::string> childNames;
    std::vector<std::string> paths;  // "/top/iN/cM", instance-major
    std::unordered_map<std::string, covrexScope*> byPath;
    // Both hold 100,000 * (1 + 10) = 1,100,000 lookups. An instance comes just before its ten
    // blocks in inOrder, so {3, 7} is at 3 * 11 + 1 + 7 = 41.
    std::vector<Lookup> inOrder, shuffled;

    Tree()
    {
        db = covrex_OpenV(nullptr, COVREX_API_VERSION);
        covrexScope* du = covrex_CreateScope(db, nullptr, "work.m", nullptr, 1, 1, COVREX_DU_MODULE, 0);
        top = covrex_CreateInstance(db, nullptr, "top", nullptr, 1, 1, COVREX_INSTANCE, du, 0);
        for (int j = 0; j < kChildren; ++j)
            childNames.push_back("c" + std::to_string(j));
        for (int i = 0; i < kInstances; ++i) {
            instanceNames.push_back("i" + std::to_string(i));
            covrexScope* inst = covrex_CreateInstance(db, top, instanceNames.back().c_str(), nullptr, 1, 1,
                                                      COVREX_INSTANCE, du, 0);
            instances.push_back(inst);
            byPath["/top/" + instanceNames.back()] = inst;
            inOrder.push_back({i, -1});
            for (int j = 0; j < kChildren; ++j) {
                covrexScope* b =
                    covrex_CreateScope(db, inst, childNames[j].c_str(), nullptr, 1, 1, COVREX_BLOCK, 0);
                paths.push_back("/top/" + instanceNames.back() + "/" + childNames[j]);
                byPath[paths.back()] = b;
                inOrder.push_back({i, j});
            }
        }
        shuffled = inOrder;
        // The fixed seed gives the same shuffle on each run with one standard library, so timings
        // of the random order can be compared between runs.
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(12345));
    }
    ~Tree() { covrex_Close(db); }

    // Must spell paths just as the constructor does for byPath, or the map lookups would miss: {3,
    // -1} gives "/top/i3" and {3, 7} gives "/top/i3/c7".
    std::string pathOf(const Lookup& l) const
    {
        std::string p = "/top/" + instanceNames[l.instance];
        return l.child < 0 ? p : p + "/" + childNames[l.child];
    }
};

Tree& tree()
{
    static Tree t;
    return t;
}

// An instance is sought under top and a block under its own instance's scope, so the parent is
// already at hand and only one level is searched per lookup.
int64_t matchByName(const std::vector<Lookup>& order)
{
    Tree& t = tree();
    int64_t found = 0;
    for (const Lookup& l : order) {
        covrexScope* s =
            l.child < 0
                ? covrex_MatchScopeByName(t.db, t.top, t.instanceNames[l.instance].c_str())
                : covrex_MatchScopeByName(t.db, t.instances[l.instance], t.childNames[l.child].c_str());
        found += s != nullptr;
    }
    return found;
}

// order gives only the number of lookups; the strings come from keys, which must be at least as
// long and should be keysOf(order).
int64_t mapByPath(const std::vector<Lookup>& order, const std::vector<std::string>& keys)
{
    Tree& t = tree();
    int64_t found = 0;
    for (size_t i = 0; i < order.size(); ++i)
        found += t.byPath.count(keys[i]);
    return found;
}

// Joins the path strings ahead of time, so that the map benchmarks time hashing and comparing, not
// string building.
std::vector<std::string> keysOf(const std::vector<Lookup>& order)
{
    std::vector<std::string> keys;
    keys.reserve(order.size());
    for (const Lookup& l : order)
        keys.push_back(tree().pathOf(l));
    return keys;
}

void BM_name_creation_order(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(matchByName(tree().inOrder));
}
BENCHMARK(BM_name_creation_order)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_name_random_order(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(matchByName(tree().shuffled));
}
BENCHMARK(BM_name_random_order)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_map_creation_order(benchmark::State& state)
{
    // Made before the loop starts the timer, and static so that a repeated run of the benchmark
    // reuses the keys.
    static std::vector<std::string> keys = keysOf(tree().inOrder);
    for (auto _ : state)
        benchmark::DoNotOptimize(mapByPath(tree().inOrder, keys));
}
BENCHMARK(BM_map_creation_order)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_map_random_order(benchmark::State& state)
{
    static std::vector<std::string> keys = keysOf(tree().shuffled);
    for (auto _ : state)
        benchmark::DoNotOptimize(mapByPath(tree().shuffled, keys));
}
BENCHMARK(BM_map_random_order)->Iterations(3)->Unit(benchmark::kMillisecond);

// Unlike the name benchmarks, this looks up blocks only, and each call gets the whole path from
// the root instead of a known parent.
void BM_path_all_leaves(benchmark::State& state)
{
    Tree& t = tree();
    for (auto _ : state) {
        int64_t found = 0;
        for (const std::string& p : t.paths)
            found += covrex_MatchScopeByPath(t.db, p.c_str()) != nullptr;
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_path_all_leaves)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_map_all_leaves(benchmark::State& state)
{
    Tree& t = tree();
    for (auto _ : state) {
        int64_t found = 0;
        for (const std::string& p : t.paths)
            found += t.byPath.count(p);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_map_all_leaves)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    tree();  // built before the timings
    // These names must match the reported ones, where Google Benchmark appends "/iterations:3"
    // because of Iterations(3). A changed count has to be changed here too.
    return RunWithRatios(argc, argv, "coverage lookups / unordered_map of paths",
                         {
                             {"MatchScopeByName, creation order / map", "BM_name_creation_order/iterations:3",
                              "BM_map_creation_order/iterations:3"},
                             {"MatchScopeByName, random order / map", "BM_name_random_order/iterations:3",
                              "BM_map_random_order/iterations:3"},
                             {"MatchScopeByPath, all 10^6 leaves / map", "BM_path_all_leaves/iterations:3",
                              "BM_map_all_leaves/iterations:3"},
                         });
}
