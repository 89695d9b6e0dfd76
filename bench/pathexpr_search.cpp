// The object search at the scale a user's pattern meets: 100,000 signals in 1,000 regions
// (each region one level below the top and holding 100 signals). Searching "*" and
// "*/s1*" through every level (depth -1) against a plain recursive walk over the same
// tree that matches the same names with fnmatch(3).
#include "bench_ratio.h"

#include <fnmatch.h>

#include <cstdio>
#include <string>
#include <vector>

#include "types/type_desc.h"
#include "wavexpr/pathexpr_search.h"
#include "zvx/reader/zvxreader_install.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_list.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// 1,000 regions of 100 signals make the 100,000 signals named in the printed title, which is plain
// text and has to be edited by hand if these counts change.
constexpr int kRegions = 1000;
constexpr int kPerRegion = 100;

struct Tree {
    ZvxFile* file = nullptr;
    ZvxObj* root = nullptr;
    ZvxObj* top = nullptr;

    Tree()
    {
        zvxreaderInstall();  // as opening a file does
        file = zvxiFileCreate("bench", 2);
        zvxiFileRegister(file);
        root = ObjNewRootRegion(file, "");
        // The tree is built in memory, so the root is tied to the file by hand, as both its top
        // region and its current context, before the file becomes the active dataset.
        file->topRegion = root;
        file->currentContext = root;
        zvxSetActiveDataset(file);
        top = ObjNewModuleRegion(file, "top", nullptr);
        ObjAppendChild(root, top);
        char name[64];
        for (int r = 0; r < kRegions; ++r) {
            std::snprintf(name, sizeof name, "u%d", r);
            ZvxObj* reg = ObjNewModuleRegion(file, name, nullptr);
            ObjAppendChild(top, reg);
            for (int s = 0; s < kPerRegion; ++s) {
                std::snprintf(name, sizeof name, "s%d", s);
                ZvxObj* sig = ObjCreateSignal(file, 0, name, 0, nullptr, nullptr, td_builtin_reg_scalar(),
                                              nullptr, 30, 0);
                ObjAppendChild(reg, sig);
            }
        }
    }
};

Tree& tree()
{
    // Built on the first call and shared by all four benchmarks, so both sides search the same
    // objects.
    static Tree t;
    return t;
}

int ourSearch(const char* pattern)
{
    Tree& t = tree();
    // A fresh, empty list for each call keeps one iteration's matches out of the next one's count.
    ZvxSearchList list{};
    // The search takes the address of the pattern pointer, so it gets a local copy to work on.
    const char* cursor = pattern;
    pathexpr_find_objects(&list, t.top, &cursor, nullptr, -1, ZVX_SEARCH_PATTERN, 15, 0xFFFFFFFFu,
                          0xFFFFFFFFu, 0);
    // The count is read before the list is cleared; filling and clearing the list are both part of
    // the measured time.
    const int n = list.count;
    pathexpr_search_list_clear(&list);
    return n;
}

// The peer: every scope from the start matches its children's names against the
// components, collecting the symbols into a vector.
void walk(ZvxObj* scope, const std::vector<std::string>& parts, std::vector<ZvxObj*>& out)
{
    std::vector<ZvxObj*> level{scope};
    for (size_t i = 0; i < parts.size(); ++i) {
        std::vector<ZvxObj*> next;
        for (ZvxObj* s : level)
            for (ZvxObj* c = ObjFirstChildRaw(s); c; c = c->next)
                if (c->name && fnmatch(parts[i].c_str(), c->name, 0) == 0) {
                    // Only a match of the last component is a result; earlier matches become the
                    // scopes of the next pass.
                    if (i + 1 == parts.size())
                        out.push_back(c);
                    else
                        next.push_back(c);
                }
        level.swap(next);
    }
    // The whole pattern starts again from each child scope, whether or not that child matched
    // above, which is what carries the search through every depth.
    for (ZvxObj* c = ObjFirstChildRaw(scope); c; c = c->next)
        if (ObjIsScope(c))
            walk(c, parts, out);
}

// Takes the pattern already split at its slashes, so fnmatch sees one name at a time and needs no
// path flag.
int peerSearch(const std::vector<std::string>& parts)
{
    // The result vector keeps its storage between runs: the peer's best case.
    static std::vector<ZvxObj*> out;
    out.clear();
    walk(tree().top, parts, out);
    return static_cast<int>(out.size());
}

void BM_SearchAll(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ourSearch("*"));
    // Searched once more outside the timed loop, so that the count can be compared with the
    // peer's.
    state.counters["found"] = ourSearch("*");
}

void BM_FnmatchAll(benchmark::State& state)
{
    const std::vector<std::string> parts{"*"};
    for (auto _ : state)
        benchmark::DoNotOptimize(peerSearch(parts));
    // Here "*" gives 101,000: the 1,000 regions as well as their 100,000 signals.
    state.counters["found"] = peerSearch(parts);
}

void BM_SearchTwoLevels(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ourSearch("*/s1*"));
    state.counters["found"] = ourSearch("*/s1*");
}

void BM_FnmatchTwoLevels(benchmark::State& state)
{
    const std::vector<std::string> parts{"*", "s1*"};
    for (auto _ : state)
        benchmark::DoNotOptimize(peerSearch(parts));
    state.counters["found"] = peerSearch(parts);
}

BENCHMARK(BM_SearchAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FnmatchAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTwoLevels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FnmatchTwoLevels)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Each entry is a label, our benchmark and its peer; the names must match the functions
    // registered above.
    return RunWithRatios(argc, argv, "Object search over 100,000 signals in 1,000 regions",
                         {{"search * / fnmatch walk", "BM_SearchAll", "BM_FnmatchAll"},
                          {"search */s1* / fnmatch walk", "BM_SearchTwoLevels", "BM_FnmatchTwoLevels"}});
}
