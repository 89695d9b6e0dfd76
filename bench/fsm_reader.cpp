// Reading state-machine description files and levelling them: generated machines of
// 1,000, 10,000 and 50,000 states (a spine of transitions with a few back and forward
// jumps per state) are read with readfile into a headless widget core, copied onto one
// page and levelled; the peer is the graph tool's parser (dot -Tcanon) on the same
// files. Ratios (ours / dot) are printed at the end; the aim is reading no slower than
// dot's parse.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_ratio.h"
#include "fsm/fsm_core.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_pageview.h"

namespace {

std::string file_for(int states)
{
    static std::string dir = [] {
        char templ[] = "/tmp/fsm_reader_bench_XXXXXX";
        const char* d = mkdtemp(templ);
        return std::string(d != nullptr ? d : "/tmp");
    }();
    const std::string path = dir + "/m" + std::to_string(states) + ".gv";
    std::ifstream probe(path);
    if (probe.good())
        return path;
    std::mt19937 rng(static_cast<unsigned>(states));
    std::ofstream out(path);
    out << "digraph m" << states << " {\n";
    out << "  s0 [label=\"start\", mark=start]\n";
    for (int i = 0; i + 1 < states; ++i) {
        out << "  s" << i << " -> s" << i + 1 << " [label=\"go" << i % 7 << "\"]\n";
        if (rng() % 3 == 0)
            out << "  s" << i << " -> s" << rng() % states << "\n";
    }
    out << "}\n";
    return path;
}

bool have_dot()
{
    static const bool ok = std::system("dot -V >/dev/null 2>&1") == 0;
    return ok;
}

void BM_ReadAndLevel(benchmark::State& state)
{
    const int states = static_cast<int>(state.range(0));
    const std::string path = file_for(states);
    for (auto _ : state) {
        FsmHandle* h = FsmHandleNew(nullptr, nullptr, nullptr);
        FsmHandleRunText(h, "fsm new m");
        if (!FsmHandleRunText(h, ("readfile " + path).c_str())) {
            state.SkipWithError(FsmHandleResult(h));
            FsmHandleFree(h);
            break;
        }
        enterCore(h->core, false);
        Module* m = FsmCoreCurrent(h->core);
        ModuleSplitPages(m);
        Page* page = ModulePage(m, 1)->page;
        const int ok =
            LevelizePage(&m->genParams, page->compList, 0, ListCount(page->compList), page->netList, false);
        leaveCore(h->core);
        benchmark::DoNotOptimize(ok);
        FsmHandleFree(h);
    }
    state.SetItemsProcessed(state.iterations() * states);
}

void BM_DotCanon(benchmark::State& state)
{
    if (!have_dot()) {
        state.SkipWithError("dot not installed (Debian graphviz)");
        return;
    }
    const int states = static_cast<int>(state.range(0));
    const std::string command = "dot -Tcanon " + file_for(states) + " >/dev/null";
    for (auto _ : state) {
        const int rc = std::system(command.c_str());
        benchmark::DoNotOptimize(rc);
    }
    state.SetItemsProcessed(state.iterations() * states);
}

BENCHMARK(BM_ReadAndLevel)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DotCanon)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    std::vector<RatioPair> pairs;
    for (const char* n : {"1000", "10000", "50000"})
        pairs.push_back({std::string("read + level, ") + n + " states",
                         std::string("BM_ReadAndLevel/") + n + "/real_time",
                         std::string("BM_DotCanon/") + n + "/real_time"});
    return RunWithRatios(argc, argv, "readfile + LevelizePage against dot -Tcanon", pairs);
}
