// The symbol tree at scale: a million signals in ten thousand regions. Lookup of a child
// by name (the region's name table) against std::unordered_map<std::string, ZvxObj*>,
// and building a path (ObjGetPath into its shared string) against copying a path
// computed in advance.
#include "bench_ratio.h"

#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "types/type_desc.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

constexpr int kRegions = 10000;
constexpr int kPerRegion = 100;

struct Tree {
    ZvxFile* file = nullptr;
    ZvxObj* root = nullptr;
    std::vector<ZvxObj*> regions;
    std::vector<ZvxObj*> signals;
    std::vector<std::string> names;  // per signal
    std::vector<std::string> paths;  // per signal

    Tree()
    {
        file = zvxiFileCreate("bench", 2);
        root = ObjNewRootRegion(file, "");
        char name[64];
        for (int r = 0; r < kRegions; ++r) {
            std::snprintf(name, sizeof name, "region_%d", r);
            ZvxObj* reg = ObjNewModuleRegion(file, name, nullptr);
            ObjAppendChild(root, reg);
            regions.push_back(reg);
            for (int s = 0; s < kPerRegion; ++s) {
                std::snprintf(name, sizeof name, "sig_%d_%d", r, s);
                ZvxObj* sig = ObjCreateSignal(file, 0, name, 0, nullptr, nullptr, td_builtin_reg_scalar(),
                                              nullptr, 30, 0);
                ObjAppendChild(reg, sig);
                signals.push_back(sig);
                names.emplace_back(name);
                paths.emplace_back(ObjGetPath(sig, 0));
            }
            ObjFindChild(reg, "");  // builds the region's name table
        }
    }
};

Tree& tree()
{
    static Tree t;
    return t;
}

// Lookups spread over every region, in a fixed pseudo-random order.
std::vector<size_t> order()
{
    static std::vector<size_t> o = [] {
        std::vector<size_t> v(1 << 16);
        std::mt19937 g(7);
        for (auto& x : v)
            x = g() % (kRegions * kPerRegion);
        return v;
    }();
    return o;
}

void BM_ObjFindChild(benchmark::State& state)
{
    Tree& t = tree();
    const auto o = order();
    size_t i = 0;
    for (auto _ : state) {
        size_t k = o[i++ & (o.size() - 1)];
        benchmark::DoNotOptimize(ObjFindChild(t.regions[k / kPerRegion], t.names[k].c_str()));
    }
}

void BM_UnorderedMap(benchmark::State& state)
{
    Tree& t = tree();
    // One map per region would cost the same per lookup; one map of every signal keyed by
    // its own name is the peer's best case.
    static std::unordered_map<std::string, ZvxObj*> all = [&] {
        std::unordered_map<std::string, ZvxObj*> m;
        for (size_t k = 0; k < t.signals.size(); ++k)
            m.emplace(t.names[k], t.signals[k]);
        return m;
    }();
    const auto o = order();
    size_t i = 0;
    for (auto _ : state) {
        size_t k = o[i++ & (o.size() - 1)];
        benchmark::DoNotOptimize(all.find(t.names[k]));
    }
}

void BM_ObjGetPath(benchmark::State& state)
{
    Tree& t = tree();
    const auto o = order();
    size_t i = 0;
    for (auto _ : state) {
        size_t k = o[i++ & (o.size() - 1)];
        benchmark::DoNotOptimize(ObjGetPath(t.signals[k], 0));
    }
}

void BM_PrecomputedPath(benchmark::State& state)
{
    Tree& t = tree();
    const auto o = order();
    std::string out;
    out.reserve(256);
    size_t i = 0;
    for (auto _ : state) {
        size_t k = o[i++ & (o.size() - 1)];
        out.assign(t.paths[k]);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_ObjFindChild);
BENCHMARK(BM_UnorderedMap);
BENCHMARK(BM_ObjGetPath);
BENCHMARK(BM_PrecomputedPath);

}  // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv, "Symbol tree of 1,000,000 signals in 10,000 regions",
                         {{"ObjFindChild / std::unordered_map", "BM_ObjFindChild", "BM_UnorderedMap"},
                          {"ObjGetPath / precomputed std::string", "BM_ObjGetPath", "BM_PrecomputedPath"}});
}
