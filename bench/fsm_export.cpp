// Exporting a generated page of a 2,000-state machine as EPS and SVG, against the graph
// tool's own PostScript and SVG output (dot -Tps, dot -Tsvg) of the same description
// file. Two ratios each: the export alone (the page laid out once beforehand), and
// reading, laying out and exporting together, which is what one dot run does. The graph
// tool's layout of this machine takes minutes, so the peers and the full runs go once.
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
#include "fsm/fsm_host.h"
#include "fsm/fsm_module.h"

namespace {

constexpr int kStates = 2000;

const std::string& workDir()
{
    static std::string dir = [] {
        char templ[] = "/tmp/fsm_export_bench_XXXXXX";
        const char* d = mkdtemp(templ);
        return std::string(d != nullptr ? d : "/tmp");
    }();
    return dir;
}

// A spine of transitions with a few jumps, as the reader's benchmark makes them.
const std::string& machineFile()
{
    static std::string path = [] {
        std::string p = workDir() + "/m.gv";
        std::mt19937 rng(kStates);
        std::ofstream out(p);
        out << "digraph m {\n  s0 [label=\"start\", mark=start]\n";
        for (int i = 0; i + 1 < kStates; ++i) {
            out << "  s" << i << " -> s" << i + 1 << " [label=\"go" << i % 7 << "\"]\n";
            if (rng() % 3 == 0)
                out << "  s" << i << " -> s" << rng() % kStates << "\n";
        }
        out << "}\n";
        return p;
    }();
    return path;
}

bool haveDot()
{
    static const bool ok = std::system("dot -V >/dev/null 2>&1") == 0;
    return ok;
}

// A widget core holding the machine on a laid-out page; NULL after an error.
FsmHandle* loadMachine(benchmark::State& state)
{
    FsmHandle* h = FsmHandleNew(nullptr, nullptr, nullptr);
    const std::string read = "readfile " + machineFile();
    for (const char* command : {"fsm new m", read.c_str(), "show"}) {
        if (!FsmHandleRunText(h, command)) {
            state.SkipWithError((std::string(command) + ": " + FsmHandleResult(h)).c_str());
            FsmHandleFree(h);
            return nullptr;
        }
    }
    return h;
}

void exportOnly(benchmark::State& state, const char* kind, const char* file)
{
    FsmHandle* h = loadMachine(state);
    const std::string command = std::string("print ") + kind + " " + workDir() + "/" + file;
    for (auto _ : state) {
        if (!h || !FsmHandleRunText(h, command.c_str())) {
            if (h)
                state.SkipWithError(FsmHandleResult(h));
            break;
        }
    }
    if (h)
        FsmHandleFree(h);
}

void readLayoutExport(benchmark::State& state, const char* kind, const char* file)
{
    const std::string command = std::string("print ") + kind + " " + workDir() + "/" + file;
    for (auto _ : state) {
        FsmHandle* h = loadMachine(state);
        if (!h)
            break;
        if (!FsmHandleRunText(h, command.c_str())) {
            state.SkipWithError(FsmHandleResult(h));
            FsmHandleFree(h);
            break;
        }
        FsmHandleFree(h);
    }
}

void dotRun(benchmark::State& state, const char* format)
{
    if (!haveDot()) {
        state.SkipWithError("dot not installed (Debian graphviz)");
        return;
    }
    const std::string command = std::string("dot ") + format + " " + machineFile() + " >/dev/null";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
}

void BM_eps(benchmark::State& s) { exportOnly(s, "-postscript", "x.eps"); }
void BM_svg(benchmark::State& s) { exportOnly(s, "-svg", "x.svg"); }
void BM_read_layout_eps(benchmark::State& s) { readLayoutExport(s, "-postscript", "y.eps"); }
void BM_read_layout_svg(benchmark::State& s) { readLayoutExport(s, "-svg", "y.svg"); }
void BM_dot_ps(benchmark::State& s) { dotRun(s, "-Tps"); }
void BM_dot_svg(benchmark::State& s) { dotRun(s, "-Tsvg"); }

BENCHMARK(BM_eps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_svg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_read_layout_eps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_read_layout_svg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_dot_ps)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_dot_svg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    const int r = RunWithRatios(
        argc, argv, "2,000-state page exported, ours / dot",
        {{"EPS export alone", "BM_eps/iterations:5/real_time", "BM_dot_ps/iterations:1/real_time"},
         {"SVG export alone", "BM_svg/iterations:5/real_time", "BM_dot_svg/iterations:1/real_time"},
         {"read + layout + EPS", "BM_read_layout_eps/iterations:1/real_time",
          "BM_dot_ps/iterations:1/real_time"},
         {"read + layout + SVG", "BM_read_layout_svg/iterations:1/real_time",
          "BM_dot_svg/iterations:1/real_time"}});
    std::system(("rm -rf '" + workDir() + "'").c_str());
    return r;
}
