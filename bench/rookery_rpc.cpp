// Remote call speed over loopback: round trips of 100 bytes and bulk transfers of 1 MB
// and 10 MB, each made once through the rookery package and once through tcllib's comm
// package, against one peer process that serves both; ends with the rookery/comm ratios.
//
// Run as `bench_rookery_rpc`; the program starts itself with --serve as the peer.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include <tcl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "remote/rpc.h"

namespace {

// Path of this program, set in main before the benchmarks run and used by the client script to
// start the peer process.
const char* g_self = nullptr;

// The peer prints one line, the rookery port and the comm port, with -1 for the latter if comm
// cannot be loaded. The flush matters because the client waits for that line on a pipe. The
// process exits when its stdin closes, which happens when the client goes away, or after an hour
// at the latest; until then vwait runs the event loop that answers the calls.
const char kServeScript[] = R"tcl(
set s [qzt_MakeRPCServer 0]
if {[catch {package require comm}]} { set cp -1 } else { set cp [::comm::comm self] }
puts "[lindex $s 2] $cp"
flush stdout
fconfigure stdin -blocking 0
fileevent stdin readable { if {[read stdin] eq "" && [eof stdin]} exit }
after 3600000 exit
vwait forever
)tcl";

// Payloads of text that compresses about as much as real command texts do, not more.
const char kClientScript[] = R"tcl(
proc payload {n} {
    set chars abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789
    set seed 12345
    set out {}
    for {set i 0} {$i < $n} {incr i} {
        set seed [expr {($seed * 1103515245 + 12345) & 0x7fffffff}]
        append out [string index $chars [expr {$seed % 62}]]
    }
    return $out
}
set d100 [payload 100]
set d1m [string repeat [payload 65536] 16]
set d10m [string repeat $d1m 10]
set pipe [open |[list $self --serve] r+]
lassign [gets $pipe] rport cport
set c [qzt_MakeRPCClient 127.0.0.1 $rport]
if {$cport >= 0} { package require comm }
set cport
)tcl";

struct Peer {
    Tcl_Interp* interp = nullptr;
    bool haveComm = false;
    bool ok = false;
    // An early return leaves ok false, and the benchmarks then report themselves as skipped.
    Peer()
    {
        interp = Tcl_CreateInterp();
        if (Tcl_Init(interp) != TCL_OK || tclrpc_init_stubs(interp) != TCL_OK ||
            tclrpc_package_init(interp) != TCL_OK || qzt_RPC_Init(interp, "bench") != TCL_OK)
            return;
        // Must be set before the client script runs, since the script opens its pipe to $self.
        Tcl_SetVar(interp, "self", g_self, TCL_GLOBAL_ONLY);
        if (Tcl_Eval(interp, kClientScript) != TCL_OK) {
            std::fprintf(stderr, "bench_rookery_rpc: %s\n", Tcl_GetStringResult(interp));
            return;
        }
        // The client script ends with "set cport", so its result is the comm port. A missing comm
        // is no failure: ok still becomes true and the rookery cases run alone.
        haveComm = std::strcmp(Tcl_GetStringResult(interp), "-1") != 0;
        if (!haveComm)
            std::fprintf(stderr, "bench_rookery_rpc: tcllib's comm is missing; no peer figures\n");
        ok = true;
    }
};

Peer& peer()
{
    // One interpreter, one peer process and one set of connections serve all the cases, started by
    // the first that needs them.
    static Peer p;
    return p;
}

void runScript(benchmark::State& state, const char* script, bool needsComm, int64_t bytes)
{
    Peer& p = peer();
    if (!p.ok || (needsComm && !p.haveComm)) {
        state.SkipWithError("peer not available");
        return;
    }
    // The same object is evaluated each time, so Tcl can keep the compiled script in it instead of
    // parsing the text on every iteration.
    Tcl_Obj* obj = Tcl_NewStringObj(script, -1);
    // A new object has a count of zero; this reference keeps it alive across the evaluations until
    // the matching decrement.
    Tcl_IncrRefCount(obj);
    for (auto _ : state) {
        if (Tcl_EvalObjEx(p.interp, obj, 0) != TCL_OK) {
            state.SkipWithError(Tcl_GetStringResult(p.interp));
            // SkipWithError does not leave the loop by itself.
            break;
        }
    }
    Tcl_DecrRefCount(obj);
    state.SetBytesProcessed(state.iterations() * bytes);
}

// "set x" returns the value it stored, so 100 bytes travel each way and 200 are counted.
void BM_RoundTrip100_Rookery(benchmark::State& s) { runScript(s, "qzt_RPC $c set x $d100", false, 200); }
void BM_RoundTrip100_Comm(benchmark::State& s)
{
    runScript(s, "::comm::comm send $cport set x $d100", true, 200);
}
// "string length" returns only a number, so the payload counts once: 65,536 characters repeated 16
// times are 1 << 20 bytes.
void BM_Bulk1M_Rookery(benchmark::State& s) { runScript(s, "qzt_RPC $c string length $d1m", false, 1 << 20); }
void BM_Bulk1M_Comm(benchmark::State& s)
{
    runScript(s, "::comm::comm send $cport string length $d1m", true, 1 << 20);
}
void BM_Bulk10M_Rookery(benchmark::State& s)
{
    runScript(s, "qzt_RPC $c string length $d10m", false, 10 << 20);
}
void BM_Bulk10M_Comm(benchmark::State& s)
{
    runScript(s, "::comm::comm send $cport string length $d10m", true, 10 << 20);
}

BENCHMARK(BM_RoundTrip100_Rookery);
BENCHMARK(BM_RoundTrip100_Comm);
BENCHMARK(BM_Bulk1M_Rookery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bulk1M_Comm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bulk10M_Rookery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bulk10M_Comm)->Unit(benchmark::kMillisecond);

// Prints the usual table, then rookery's time over comm's for each case.

int serve(const char* argv0)
{
    Tcl_FindExecutable(argv0);
    Tcl_Interp* interp = Tcl_CreateInterp();
    // The steps run in order and stop at the first failure. On success the script stays in its
    // event loop, and the process normally ends through the script's own exit.
    if (Tcl_Init(interp) != TCL_OK || tclrpc_init_stubs(interp) != TCL_OK ||
        tclrpc_package_init(interp) != TCL_OK || qzt_RPC_Init(interp, "benchsrv") != TCL_OK ||
        Tcl_Eval(interp, kServeScript) != TCL_OK) {
        std::fprintf(stderr, "bench_rookery_rpc --serve: %s\n", Tcl_GetStringResult(interp));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Tested first, so that the child serves calls and never runs benchmarks or starts a peer of
    // its own.
    if (argc > 1 && std::strcmp(argv[1], "--serve") == 0)
        return serve(argv[0]);
    Tcl_FindExecutable(argv[0]);
    g_self = Tcl_GetNameOfExecutable();
    std::vector<RatioPair> pairs;
    // "Bulk1M" becomes BM_Bulk1M_Rookery over BM_Bulk1M_Comm, so a new case needs both functions
    // named this way.
    for (const char* c : {"RoundTrip100", "Bulk1M", "Bulk10M"})
        pairs.push_back({std::string(c) + " rookery/comm", std::string("BM_") + c + "_Rookery",
                         std::string("BM_") + c + "_Comm"});
    return RunWithRatios(argc, argv, "rookery / comm", pairs);
}
