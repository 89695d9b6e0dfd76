// Base containers against their standard peers, on 1M keys: htab against
// std::unordered_set (string keys, items not owned on either side) and the red-black tree
// against std::map (integer keys); one more htab pair on integer items shows the table
// without the cost of the string hash. Each pair is printed as a ratio at the end:
// ours / peer, so below 1 means ours is faster.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/htab.h"
#include "base/rbtree.h"

namespace {

// Each benchmark pair does the same work on the same data, once with our container and once with
// its standard peer. The keys are built once in function-local statics with fixed seeds, and the
// tables store pointers or views into them, so the key sets must outlive every table. Insert
// benchmarks time the filling and stop the clock for teardown; lookup benchmarks fill once before
// the loop and time a full pass over the probes. The registered function names reach main as plain
// strings, which is how two runs are joined into one ratio.
constexpr int kKeys = 1'000'000;

// The index at the end of each text makes all texts distinct, even when the random part repeats. A
// lookup pass can therefore expect exactly kKeys hits, and no insert meets a duplicate.
struct StringKeys {
    std::vector<std::string> stored;  // the texts the tables hold
    std::vector<std::string> probes;  // equal texts at other addresses, in another order
    StringKeys()
    {
        // The fixed seed gives the same texts on every run, so timings of separate runs compare
        // like with like.
        std::mt19937 rng(42);
        stored.reserve(kKeys);
        for (int i = 0; i < kKeys; ++i)
            stored.push_back("net_" + std::to_string(rng() % 100000000) + "_" + std::to_string(i));
        // Copying the strings gives each probe its own buffer, so a lookup has to match by text
        // and cannot succeed because two pointers are equal.
        probes = stored;
        std::shuffle(probes.begin(), probes.end(), rng);
    }
};

// The set is built on the first call and shared by all string benchmarks. It is const and static,
// so the character pointers and views held by the tables stay valid until the program ends.
const StringKeys& string_keys()
{
    static const StringKeys keys;
    return keys;
}

// Both vectors are permutations of 1 to 1'000'000, so keys are distinct and none is 0. Probing in
// an order unrelated to insertion keeps lookups from following the order in which nodes were
// allocated.
struct IntKeys {
    std::vector<int> insert_order;
    std::vector<int> probe_order;
    IntKeys()
    {
        std::mt19937 rng(7);
        for (int i = 1; i <= kKeys; ++i)
            insert_order.push_back(i);
        std::shuffle(insert_order.begin(), insert_order.end(), rng);
        probe_order = insert_order;
        std::shuffle(probe_order.begin(), probe_order.end(), rng);
    }
};

const IntKeys& int_keys()
{
    static const IntKeys keys;
    return keys;
}

// Stores the integer in the pointer itself; the result is only a value to compare or hash and must
// not be dereferenced. The step through intptr_t widens the int to pointer size before the cast.
void* P(int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); }

// Sets up the table and then fills it, so the caller must pass one that holds nothing yet, and
// must destroy it before filling it again.
void fill_htab(htab* t)
{
    htab_init(t, &htab_string_hash, &str_equal, nullptr, nullptr, nullptr, nullptr, 0);
    for (const std::string& k : string_keys().stored)
        htab_insert(t, const_cast<char*>(k.c_str()));
}

// Inserts views rather than strings, so no text is copied and the peer, like htab, only refers to
// the stored keys.
void fill_set(std::unordered_set<std::string_view>* s)
{
    for (const std::string& k : string_keys().stored)
        s->insert(k);
}

void BM_htab_insert(benchmark::State& state)
{
    // Builds the shared keys before the loop; otherwise the first timed iteration would pay for
    // generating and shuffling them.
    string_keys();
    for (auto _ : state) {
        htab t{};
        fill_htab(&t);
        benchmark::DoNotOptimize(t.slots);
        // Teardown is kept out of the insert time, but it must still happen in each iteration
        // because the next one starts with a fresh table.
        state.PauseTiming();
        htab_destroy(&t);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_unordered_set_insert(benchmark::State& state)
{
    string_keys();
    for (auto _ : state) {
        std::unordered_set<std::string_view> s;
        fill_set(&s);
        benchmark::DoNotOptimize(s.size());
        state.PauseTiming();
        // Drops the million elements while the clock is stopped. The destructor still runs after
        // timing resumes, but by then it has no elements left to free.
        s = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_htab_lookup(benchmark::State& state)
{
    htab t{};
    fill_htab(&t);
    for (auto _ : state) {
        size_t found = 0;
        for (const std::string& k : string_keys().probes)
            found += htab_find(&t, k.c_str()) != nullptr;
        // The count serves two ends: it makes the result of each find matter, and it turns a
        // lookup that misses into a reported error instead of a flattering time. A skipped run
        // gets no ratio line.
        if (found != kKeys)
            state.SkipWithError("htab lost keys");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    htab_destroy(&t);
}

void BM_unordered_set_lookup(benchmark::State& state)
{
    std::unordered_set<std::string_view> s;
    fill_set(&s);
    for (auto _ : state) {
        size_t found = 0;
        for (const std::string& k : string_keys().probes)
            found += s.find(k) != s.end();
        if (found != kKeys)
            state.SkipWithError("unordered_set lost keys");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// The same pair on integer items with a one-multiply hash on both sides: the table
// mechanics alone, without the cost of the serial ELF string hash.
uint32_t int_item_hash(const void* item)
{
    // Takes the low 32 bits and multiplies modulo 2^32. The factor is odd, so different 32-bit
    // items never share a full hash value. Item 2, for example, gives 5308871522 - 4294967296 =
    // 1013904226.
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(item)) * 2654435761u;
}
// The item is the pointer value itself, so identity is equality here.
int int_item_equal(const void* a, const void* b) { return a == b; }
// Multiplies in 32 bits and widens only afterwards, so it returns the same numbers as
// int_item_hash. Dropping the cast would leave the two sides hashing differently.
struct MulHash {
    size_t operator()(uintptr_t k) const { return static_cast<uint32_t>(k) * 2654435761u; }
};

void BM_htab_lookup_int(benchmark::State& state)
{
    htab t{};
    htab_init(&t, &int_item_hash, &int_item_equal, nullptr, nullptr, nullptr, nullptr, 0);
    // With k + 1 the items run from 2 to 1'000'001. The probes below and the unordered_set peer
    // apply the same shift, so it has to be changed in all of these places together.
    for (int k : int_keys().insert_order)
        htab_insert(&t, P(k + 1));
    for (auto _ : state) {
        size_t found = 0;
        for (int k : int_keys().probe_order)
            found += htab_find(&t, P(k + 1)) != nullptr;
        if (found != kKeys)
            state.SkipWithError("htab lost keys");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    htab_destroy(&t);
}

void BM_unordered_set_lookup_int(benchmark::State& state)
{
    std::unordered_set<uintptr_t, MulHash> s;
    for (int k : int_keys().insert_order)
        s.insert(static_cast<uintptr_t>(k + 1));
    for (auto _ : state) {
        size_t found = 0;
        for (int k : int_keys().probe_order)
            found += s.count(static_cast<uintptr_t>(k + 1));
        if (found != kKeys)
            state.SkipWithError("unordered_set lost keys");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// Uses the number as both key and value. Keys start at 1, so neither is ever null.
void fill_rbtree(RBtree* t)
{
    for (int k : int_keys().insert_order)
        RBinsert(t, P(k), P(k));
}

void fill_map(std::map<int, void*>* m)
{
    for (int k : int_keys().insert_order)
        m->emplace(k, P(k));
}

void BM_rbtree_insert(benchmark::State& state)
{
    int_keys();
    for (auto _ : state) {
        // A new tree is created inside the timed part, and RBdestroy releases it with the clock
        // stopped, so iterations never share nodes.
        RBtree* t = RBcreate(&RBcompare_int, nullptr, nullptr);
        fill_rbtree(t);
        benchmark::DoNotOptimize(t->root);
        state.PauseTiming();
        RBdestroy(t);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_map_insert(benchmark::State& state)
{
    int_keys();
    for (auto _ : state) {
        std::map<int, void*> m;
        fill_map(&m);
        benchmark::DoNotOptimize(m.size());
        state.PauseTiming();
        // As with the set, the nodes are freed while timing is paused, leaving an empty map for
        // the destructor.
        m = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_rbtree_lookup(benchmark::State& state)
{
    RBtree* t = RBcreate(&RBcompare_int, nullptr, nullptr);
    fill_rbtree(t);
    for (auto _ : state) {
        size_t found = 0;
        for (int k : int_keys().probe_order)
            found += RBfind(t, P(k)) != nullptr;
        if (found != kKeys)
            state.SkipWithError("RBtree lost keys");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    RBdestroy(t);
}

void BM_map_lookup(benchmark::State& state)
{
    std::map<int, void*> m;
    fill_map(&m);
    for (auto _ : state) {
        size_t found = 0;
        for (int k : int_keys().probe_order)
            found += m.find(k) != m.end();
        if (found != kKeys)
            state.SkipWithError("map lost keys");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// Both members of a pair need the same display unit, because the ratio divides the adjusted times
// as they are printed.
BENCHMARK(BM_htab_insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unordered_set_insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_htab_lookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unordered_set_lookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_htab_lookup_int)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unordered_set_lookup_int)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rbtree_insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_map_insert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rbtree_lookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_map_lookup)->Unit(benchmark::kMillisecond);

// Console output as usual, plus the real time of every run kept for the ratio lines.

}  // namespace

// The second and third strings of each entry must equal the registered run names exactly. A name
// that did not run, perhaps because of a filter, yields time 0 and its line is left out. With 50
// ms against 100 ms the line shows 0.50.
int main(int argc, char** argv)
{
    return RunWithRatios(
        argc, argv, "Ratios, ours / peer",
        {
            {"htab insert / unordered_set insert", "BM_htab_insert", "BM_unordered_set_insert"},
            {"htab lookup / unordered_set lookup", "BM_htab_lookup", "BM_unordered_set_lookup"},
            {"htab / unordered_set lookup, ints", "BM_htab_lookup_int", "BM_unordered_set_lookup_int"},
            {"RBtree insert / std::map insert", "BM_rbtree_insert", "BM_map_insert"},
            {"RBtree lookup / std::map lookup", "BM_rbtree_lookup", "BM_map_lookup"},
        });
}
