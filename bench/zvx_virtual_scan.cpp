// Reading a virtual function over a scan: 10^6 changes of two integer inputs read through
// the virtual function "a + b" (callbacks on its inputs, the expression evaluated at each
// change), against the same scan with the two inputs registered directly and added in the
// callback.
#include "bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_virtual.h"
#include "zvx/writer/zvx_write.h"

namespace {

// Times a scan of a generated log in two ways: through a virtual signal whose expression is
// evaluated in the callback, and through its two inputs, added in the callback. Both benchmarks
// start with setUp, which writes the log, opens it for reading and stores the handles in the
// Fixture shared through fx; once the file is open, a further call returns at once. An iteration
// builds its own pack, value ids and totals, scans, then destroys them. main prints the time
// ratio, closes the file and removes the directory.
constexpr int kChanges = 1000000;

struct Fixture {
    std::string dir;
    ZvxFile* file = nullptr;
    ZvxObj* a = nullptr;
    ZvxObj* b = nullptr;
    ZvxObj* sum = nullptr;
};

Fixture& fx()
{
    static Fixture f;
    return f;
}

bool logInt(ZvxObj* s, int32_t v)
{
    // The value is written in place into the buffer obtained for the signal and then logged; a
    // null buffer or a nonzero result gives false.
    auto* buf = static_cast<int32_t*>(zvxWrtGetValueBuffer(s));
    if (!buf)
        return false;
    *buf = v;
    return zvxWrtLogValue(s) == 0;
}

void setUp()
{
    Fixture& s = fx();
    if (s.file)
        return;
    // mkdtemp rewrites the X characters in place, so the name must be a writable array. If it
    // fails, s.file and s.sum stay null and the benchmarks skip.
    char tmpl[] = "/tmp/zvx_virtual_scan.XXXXXX";
    if (!mkdtemp(tmpl))
        return;
    s.dir = tmpl;
    const std::string path = s.dir + "/a.zvx";
    ZvxWrtFile* f = zvxWrtFileCreate(path.c_str(), 6, 1);
    ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(f), 1010, "top", "work", "top", nullptr);
    type_desc* it = zvxWrtTypeInteger(f, INT32_MIN, INT32_MAX);
    ZvxObj* a = zvxWrtCreateSignal(top, "a", it, 0, nullptr);
    ZvxObj* b = zvxWrtCreateSignal(top, "b", it, 0, nullptr);
    // Step t is logged at time 10 * t: a = 0 at 0, b = 1 at 10, a = 2 at 20. The last sum is
    // 999998 + 999999 = 1999997, far inside int32_t.
    for (int t = 0; t < kChanges; ++t) {
        if (t)
            zvxTimeAdvance(f, static_cast<int64_t>(t) * 10, 0);
        // One input changes per step, the two in turn.
        logInt(t % 2 ? b : a, t);
    }
    zvxWrtFileClose(f, static_cast<int64_t>(kChanges) * 10);
    zvxSymbolRegisterServices();
    s.file = zvxFileOpen(path.c_str(), "d");
    if (!s.file)
        return;
    zvxSetActiveDataset(s.file);
    s.file->currentContext = s.file->symbolTable;
    s.a = zvxFindByPath("/top/a", nullptr, s.file);
    s.b = zvxFindByPath("/top/b", nullptr, s.file);
    // Runs after the active dataset and context are set, as the call itself gets no file handle.
    s.sum = zvxCreateVirtual("sum", nullptr, nullptr, "top/a + top/b", 0, 0);
}

// Passed to onVirtual as its data pointer. The callback gets just that and a reason, so the pack
// travels along to be asked for time and delta.
struct Virtual {
    ZvxPackId* pack;
    ZvxObj* sym;
    ZvxValueId* vid;
    int64_t total;
    int64_t calls = 0;
};

int onVirtual(void* data, int reason)
{
    auto* v = static_cast<Virtual*>(data);
    if (reason != ZVX_EVENT && reason != ZVX_STARTLOG)
        return ZVX_CONTINUE_SCAN;
    int64_t t = 0;
    int d = 0;
    zvxPackGetTime(v->pack, &t);
    zvxPackGetDelta(v->pack, &d);
    // Counted before the evaluation, so calls includes changes whose evaluation fails, while total
    // leaves them out.
    ++v->calls;
    if (zvxVirtualEval(v->sym, t, d, 0, v->vid) == 0)
        v->total += *static_cast<int32_t*>(zvxValueGetBuffer(v->vid));
    return ZVX_CONTINUE_SCAN;
}

struct Direct {
    ZvxValueId* a;
    ZvxValueId* b;
    int64_t total;
    int64_t calls = 0;
};

int onDirect(void* data, int reason)
{
    auto* d = static_cast<Direct*>(data);
    if (reason != ZVX_EVENT && reason != ZVX_STARTLOG)
        return ZVX_CONTINUE_SCAN;
    ++d->calls;
    // Both values are read at each call though a step changes one input; total is 64 bits wide
    // because the sums add up to about 10^12.
    d->total +=
        *static_cast<int32_t*>(zvxValueGetBuffer(d->a)) + *static_cast<int32_t*>(zvxValueGetBuffer(d->b));
    return ZVX_CONTINUE_SCAN;
}

void BM_VirtualFunction(benchmark::State& state)
{
    setUp();
    Fixture& s = fx();
    if (!s.sum) {
        state.SkipWithError("no virtual");
        return;
    }
    for (auto _ : state) {
        ZvxPackId* pack = zvxPackCreate();
        Virtual v{pack, s.sum, zvxVirtualValueId(pack, s.sum), 0};
        zvxAddVirtualEventCB(pack, s.sum, v.vid, ZVX_REQUEST_DELTA, onVirtual, &v);
        zvxReadDataOverRange(pack, 0, 0, 0, 0xffffffffu, 0x7fffffff, 0x7fffffff, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(v.total);
        // Assigned, not added up, so the table shows the count of the last scan.
        state.counters["callbacks"] = static_cast<double>(v.calls);
        zvxValueDestroy(v.vid);
        zvxPackDestroy(pack);
    }
}

void BM_DirectInputs(benchmark::State& state)
{
    setUp();
    Fixture& s = fx();
    if (!s.a || !s.b) {
        state.SkipWithError("no inputs");
        return;
    }
    for (auto _ : state) {
        ZvxPackId* pack = zvxPackCreate();
        Direct d{zvxValueCreate(s.a), zvxValueCreate(s.b), 0};
        ZvxCallback* cb = nullptr;
        zvxAppendDelayedSignalEventCB(pack, s.a, d.a, ZVX_REQUEST_DELTA, onDirect, &d, &cb, 0);
        zvxAppendDelayedSignalEventCB(pack, s.b, d.b, ZVX_REQUEST_DELTA, onDirect, &d, &cb, 0);
        zvxReadDataOverRange(pack, 0, 0, 0, 0xffffffffu, 0x7fffffff, 0x7fffffff, nullptr, nullptr, nullptr);
        benchmark::DoNotOptimize(d.total);
        state.counters["callbacks"] = static_cast<double>(d.calls);
        zvxValueDestroy(d.a);
        zvxValueDestroy(d.b);
        zvxPackDestroy(pack);
    }
}

// Iterations(3) adds /iterations:3 to the reported name, which main spells out for its ratio;
// change them together.
BENCHMARK(BM_VirtualFunction)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DirectInputs)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    const int rc = RunWithRatios(argc, argv, "Virtual function a + b over 10^6 input changes",
                                 {{"virtual function / direct inputs", "BM_VirtualFunction/iterations:3",
                                   "BM_DirectInputs/iterations:3"}});
    Fixture& s = fx();
    if (s.file) {
        zvxFileClose(s.file);
        const std::string cmd = "rm -rf " + s.dir;
        if (std::system(cmd.c_str()) != 0)
            return 1;
    }
    return rc;
}
