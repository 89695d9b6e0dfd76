// Widget routines against their peers: FsmQSort against glibc qsort and std::sort
// (1M ints and 1M records through a comparison function), StrHash and FixedKeyHash
// (16-byte keys) against std::unordered_map on 1M state-like names, and the list
// merge/split against Tcl_Merge/Tcl_SplitList. Ratios are printed at the end:
// ours / peer, so below 1 means ours is faster.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include <tcl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "fsm/fsm_fkh.h"
#include "fsm/fsm_sort.h"
#include "fsm/fsm_strhash.h"
#include "fsm/fsm_tcllist.h"

namespace {

// Serves as the element count of the sorts and the key count of the hash tables, and as the item
// count per pass in the reported lookup rates.
constexpr int kN = 1'000'000;

// Built once from a fixed seed, so the three integer sorts get the same input in the same order.
const std::vector<int>& random_ints()
{
    static const std::vector<int> v = [] {
        std::mt19937 rng(1);
        std::vector<int> out(kN);
        // The shift drops one of the generator's 32 bits, leaving 0 to 2,147,483,647, so the cast
        // to int cannot turn a value negative.
        for (int& x : out)
            x = static_cast<int>(rng() >> 1);
        return out;
    }();
    return v;
}

// Sorted by key alone. The other fields give the sorts a larger element to move than a bare int.
struct Rec {
    int key;
    int pos;
    double payload;
};

// A million records share 100,000 possible keys, about ten to a key, so the sorts meet many ties.
// Ties may come out in a different order from each routine, and nothing here depends on that
// order.
const std::vector<Rec>& random_recs()
{
    static const std::vector<Rec> v = [] {
        std::mt19937 rng(2);
        std::vector<Rec> out(kN);
        for (int i = 0; i < kN; ++i)
            out[static_cast<std::size_t>(i)] = {static_cast<int>(rng() % 100000), i, 0.0};
        return out;
    }();
    return v;
}

int cmp_int(const void* a, const void* b)
{
    const int x = *static_cast<const int*>(a);
    const int y = *static_cast<const int*>(b);
    // Gives -1, 0 or 1 without subtracting the values, which could overflow: for 3 and 7 it is 0 -
    // 1 = -1.
    return (x > y) - (x < y);
}

int cmp_rec(const void* a, const void* b)
{
    const int x = static_cast<const Rec*>(a)->key;
    const int y = static_cast<const Rec*>(b)->key;
    return (x > y) - (x < y);
}

// Each pass needs a fresh copy, since sorting the already sorted result would measure another
// case. The copy is made with the clock paused; freeing it at the end of the body is timed, here
// and in the peers alike.
void BM_FsmQSort_ints(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<int> v = random_ints();
        state.ResumeTiming();
        FsmQSort(v.data(), v.size(), sizeof(int), cmp_int);
        // Makes the compiler treat the sorted data as used, so that the work cannot be dropped.
        benchmark::DoNotOptimize(v.data());
    }
}
void BM_qsort_ints(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<int> v = random_ints();
        state.ResumeTiming();
        std::qsort(v.data(), v.size(), sizeof(int), cmp_int);
        benchmark::DoNotOptimize(v.data());
    }
}
void BM_stdsort_ints(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<int> v = random_ints();
        state.ResumeTiming();
        // std::sort wants a strict less-than, so the three-way result is tested against 0. Going
        // through cmp_int keeps the comparison the same as in the other two sorts.
        std::sort(v.begin(), v.end(), [](int a, int b) { return cmp_int(&a, &b) < 0; });
        benchmark::DoNotOptimize(v.data());
    }
}
void BM_FsmQSort_recs(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Rec> v = random_recs();
        state.ResumeTiming();
        FsmQSort(v.data(), v.size(), sizeof(Rec), cmp_rec);
        benchmark::DoNotOptimize(v.data());
    }
}
// Uses the same comparison function and input as BM_FsmQSort_recs, so the two differ in the
// sorting routine alone.
void BM_qsort_recs(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Rec> v = random_recs();
        state.ResumeTiming();
        std::qsort(v.data(), v.size(), sizeof(Rec), cmp_rec);
        benchmark::DoNotOptimize(v.data());
    }
}
void BM_stdsort_recs(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Rec> v = random_recs();
        state.ResumeTiming();
        std::sort(v.begin(), v.end(), [](const Rec& a, const Rec& b) { return cmp_rec(&a, &b) < 0; });
        benchmark::DoNotOptimize(v.data());
    }
}

// The index at the end makes each name distinct: 1000 gives "top.ctrl.fsm_3.S1000". The long
// common prefix makes string comparisons run deep before they find a difference. The vector is
// static, so pointers into its strings stay valid for the whole run.
const std::vector<std::string>& names()
{
    static const std::vector<std::string> v = [] {
        std::vector<std::string> out;
        out.reserve(kN);
        for (int i = 0; i < kN; ++i)
            out.push_back("top.ctrl.fsm_" + std::to_string(i % 997) + ".S" + std::to_string(i));
        return out;
    }();
    return v;
}

// The table is filled before the loop, so lookups alone are timed, and each of them hits. The
// stored value is the address of the key's own string; the const_cast is there because the value
// parameter is a non-const pointer.
void BM_StrHash_lookup(benchmark::State& state)
{
    const auto& keys = names();
    StrHash t{};
    StrHashInit(&t, kN);
    for (const std::string& k : keys)
        StrHashInsert(&t, k.c_str(), const_cast<std::string*>(&k));
    for (auto _ : state) {
        void* v = nullptr;
        for (const std::string& k : keys)
            benchmark::DoNotOptimize(StrHashLookup(&t, k.c_str(), &v));
    }
    StrHashDestroy(&t);
    state.SetItemsProcessed(state.iterations() * kN);
}
void BM_unordered_map_lookup(benchmark::State& state)
{
    const auto& keys = names();
    std::unordered_map<std::string, const std::string*> m;
    // Room for all the keys is set aside up front, matching the kN passed to StrHashInit.
    m.reserve(kN);
    for (const std::string& k : keys)
        m.emplace(k, &k);
    for (auto _ : state) {
        // The keys are already std::string objects, so find builds no temporary and the time is
        // hashing and comparing.
        for (const std::string& k : keys)
            benchmark::DoNotOptimize(m.find(k));
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

using Key16 = std::array<int32_t, 4>;

// Xor then multiply, in the manner of FNV-1a but over whole 32-bit words instead of bytes. The
// product wraps modulo 2^32, which unsigned arithmetic defines.
uint32_t hash16(const Key16& k)
{
    uint32_t h = 2166136261u;
    for (int32_t w : k)
        h = (h ^ static_cast<uint32_t>(w)) * 16777619u;
    return h;
}
// The array has no padding, so a result of 0 means equal keys. The sign follows byte order in
// memory, which on a little-endian machine is not numeric order.
int cmp16(const Key16& a, const Key16& b) { return std::memcmp(a.data(), b.data(), sizeof(Key16)); }

// Passes hash16 on to the standard container, so both tables work from the same hash values and
// differ in their own structure.
struct Hash16 {
    std::size_t operator()(const Key16& k) const { return hash16(k); }
};

// Four words of 0 to 4095 allow 2^48 different keys, so among a million a duplicate is possible
// but unlikely.
const std::vector<Key16>& keys16()
{
    static const std::vector<Key16> v = [] {
        std::mt19937 rng(3);
        std::vector<Key16> out(kN);
        for (Key16& k : out)
            for (int32_t& w : k)
                w = static_cast<int32_t>(rng() % 4096);
        return out;
    }();
    return v;
}

// Unlike the string test, this times the table's whole life: set-up, inserts, lookups and
// destruction. No expected size is given, so any growth is part of the result.
void BM_FixedKeyHash_insert_lookup(benchmark::State& state)
{
    const auto& keys = keys16();
    for (auto _ : state) {
        FixedKeyHash<Key16, int32_t> m;
        FkhInit(&m, hash16, cmp16);
        for (int i = 0; i < kN; ++i)
            FkhInsert(&m, keys[static_cast<std::size_t>(i)], i);
        for (const Key16& k : keys)
            benchmark::DoNotOptimize(FkhFind(&m, k));
        FkhDestroy(&m);
    }
    // Counts kN items per pass, though a pass does kN inserts and kN lookups; the peer counts the
    // same way, so the rates compare.
    state.SetItemsProcessed(state.iterations() * kN);
}
void BM_unordered_map16_insert_lookup(benchmark::State& state)
{
    const auto& keys = keys16();
    for (auto _ : state) {
        // A multimap keeps an entry for each insert even when keys repeat. It gets no reserve, so
        // rehashing is timed, and its destructor runs inside the timed body too.
        std::unordered_multimap<Key16, int32_t, Hash16> m;
        for (int i = 0; i < kN; ++i)
            m.emplace(keys[static_cast<std::size_t>(i)], i);
        for (const Key16& k : keys)
            benchmark::DoNotOptimize(m.find(k));
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

// Sixteen words of each of four kinds, for instance "state0", "a b 1", "x{2" and "$v[3]". In a Tcl
// list the first needs no quoting, the second needs it for its spaces, the third has an unbalanced
// brace and so needs backslashes, and the last holds substitution characters.
const std::vector<std::string>& words()
{
    static const std::vector<std::string> v = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 64; ++i) {
            switch (i % 4) {
            case 0: out.push_back("state" + std::to_string(i)); break;
            case 1: out.push_back("a b " + std::to_string(i)); break;
            case 2: out.push_back("x{" + std::to_string(i)); break;
            default: out.push_back("$v[" + std::to_string(i) + "]"); break;
            }
        }
        return out;
    }();
    return v;
}

void BM_FsmListMergeSplit(benchmark::State& state)
{
    // Points into the static strings of words(), so the pointers outlive the loop, and building
    // the array is not timed.
    std::vector<const char*> ptrs;
    for (const std::string& w : words())
        ptrs.push_back(w.c_str());
    for (auto _ : state) {
        // Each pass makes the full round trip, joining the words into one string and splitting it
        // again, and releases both results through their own free functions.
        char* merged = FsmListMerge(static_cast<int>(ptrs.size()), ptrs.data());
        int n = 0;
        char** e = FsmListSplit(merged, &n);
        benchmark::DoNotOptimize(e);
        FsmListSplitFree(e);
        FsmListMergeFree(merged);
    }
}
void BM_TclMergeSplit(benchmark::State& state)
{
    std::vector<const char*> ptrs;
    for (const std::string& w : words())
        ptrs.push_back(w.c_str());
    for (auto _ : state) {
        char* merged = Tcl_Merge(static_cast<int>(ptrs.size()), ptrs.data());
        int n = 0;
        const char** e = nullptr;
        // With no interpreter, an error would leave no message. The element array and its strings
        // come back in one block, which is why a single Tcl_Free releases them all.
        Tcl_SplitList(nullptr, merged, &n, &e);
        benchmark::DoNotOptimize(e);
        Tcl_Free(reinterpret_cast<char*>(e));
        Tcl_Free(merged);
    }
}

// None of these fixes its iteration count, so the names get no suffix and main refers to them as
// written here.
BENCHMARK(BM_FsmQSort_ints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qsort_ints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stdsort_ints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FsmQSort_recs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qsort_recs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stdsort_recs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrHash_lookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unordered_map_lookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FixedKeyHash_insert_lookup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_unordered_map16_insert_lookup)->Unit(benchmark::kMillisecond);
// Left in the default nanoseconds, since one round trip over 64 words is tiny next to the
// million-element tests.
BENCHMARK(BM_FsmListMergeSplit);
BENCHMARK(BM_TclMergeSplit);

// Console output as usual, plus the real time of every run kept for the ratio lines.

}  // namespace

int main(int argc, char** argv)
{
    // Each row names our benchmark first and its peer second, and both must match a registered
    // name. The integer and record runs of FsmQSort each appear twice, once for each peer. No
    // files are created, so the result is returned directly.
    return RunWithRatios(
        argc, argv, "Ratios, ours / peer",
        {
            {"FsmQSort / qsort (ints)", "BM_FsmQSort_ints", "BM_qsort_ints"},
            {"FsmQSort / std::sort (ints)", "BM_FsmQSort_ints", "BM_stdsort_ints"},
            {"FsmQSort / qsort (records)", "BM_FsmQSort_recs", "BM_qsort_recs"},
            {"FsmQSort / std::sort (records)", "BM_FsmQSort_recs", "BM_stdsort_recs"},
            {"StrHash lookup / unordered_map", "BM_StrHash_lookup", "BM_unordered_map_lookup"},
            {"FixedKeyHash / unordered_map (16-byte)", "BM_FixedKeyHash_insert_lookup",
             "BM_unordered_map16_insert_lookup"},
            {"FsmListMerge+Split / Tcl", "BM_FsmListMergeSplit", "BM_TclMergeSplit"},
        });
}
