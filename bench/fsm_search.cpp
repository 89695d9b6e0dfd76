// The widget's search over 100,000 states (glob patterns over the state table, answers as
// a list of id texts) against Tcl's lsearch -glob -all over a list of the same names. A
// match-all pattern measures the walk and the answer; a narrow one measures the matching.
#include <benchmark/benchmark.h>

#include <string>

#include <tcl.h>

#include "bench_ratio.h"
#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"

namespace {

constexpr int kStates = 100000;

std::string name(int i) { return "state_" + std::to_string(i); }

// One database of kStates unconnected states, loaded once.
FsmHandle* widget()
{
    static FsmHandle* h = [] {
        FsmHandle* core = FsmHandleNew(nullptr, nullptr, nullptr);
        FsmHandleRunText(core, "fsm new m");
        for (int i = 0; i < kStates; ++i) {
            const std::string n = name(i);
            const char* words[] = {"load", "state", n.c_str()};
            FsmHandleRunCommand(core, 3, words, nullptr);
        }
        return core;
    }();
    return h;
}

Tcl_Interp* interp()
{
    static Tcl_Interp* ip = [] {
        Tcl_Interp* i = Tcl_CreateInterp();
        Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
        for (int k = 0; k < kStates; ++k) {
            const std::string n = name(k);
            Tcl_ListObjAppendElement(i, list, Tcl_NewStringObj(n.c_str(), static_cast<int>(n.size())));
        }
        Tcl_SetVar2Ex(i, "names", nullptr, list, TCL_GLOBAL_ONLY);
        return i;
    }();
    return ip;
}

void widget_search(benchmark::State& state, const char* pattern)
{
    FsmHandle* h = widget();
    const char* words[] = {"search", "state", pattern};
    std::size_t length = 0;
    for (auto _ : state) {
        if (!FsmHandleRunCommand(h, 3, words, nullptr))
            state.SkipWithError(FsmHandleResult(h));
        length = std::string(FsmHandleResult(h)).size();
    }
    state.counters["bytes"] = static_cast<double>(length);
}

void tcl_lsearch(benchmark::State& state, const char* pattern)
{
    Tcl_Interp* ip = interp();
    // A compiled procedure, as a script would run it.
    const std::string proc = "proc find {p} { lsearch -glob -all -inline $::names $p }";
    Tcl_Eval(ip, proc.c_str());
    const std::string call = std::string("find {") + pattern + "}";
    for (auto _ : state) {
        if (Tcl_Eval(ip, call.c_str()) != TCL_OK)
            state.SkipWithError(Tcl_GetStringResult(ip));
        benchmark::DoNotOptimize(Tcl_GetObjResult(ip));
    }
}

void BM_search_all(benchmark::State& s) { widget_search(s, "*"); }
void BM_lsearch_all(benchmark::State& s) { tcl_lsearch(s, "*"); }
void BM_search_narrow(benchmark::State& s) { widget_search(s, "state_9*9"); }
void BM_lsearch_narrow(benchmark::State& s) { tcl_lsearch(s, "state_9*9"); }

BENCHMARK(BM_search_all)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lsearch_all)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_search_narrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lsearch_narrow)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv, "search over 100,000 states, widget / lsearch -glob -all",
                         {{"every state", "BM_search_all", "BM_lsearch_all"},
                          {"state_9*9", "BM_search_narrow", "BM_lsearch_narrow"}});
}
