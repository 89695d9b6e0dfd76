// Deriving path-expression waves for a class handle: 100 members, the handle changing
// object between two objects 1,000 times by default (PATHEXPR_BENCH_CHANGES=100000 for
// the long run). The first read derives every member's wave; the second finds them
// derived. The peer is a plain scan of the same member signals over the whole (indexed)
// file with zvxReadOverRange64.
//
// The first read scans the member signals once and replays their values into the member
// waves interval by interval. Its output is one event per member per object interval
// (the two objects' values differ), 100 times the handle's changes, where the plain scan
// stores nothing; BM_OutputFloor appends as many events to a wave stream in time order
// and nothing else, the least any derivation that keeps those waves costs, and
// BM_EventMemoryFloor only writes that many events into fresh memory.
#include "bench_ratio.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/vmem.h"
#include "types/tool_utils.h"
#include "types/type_desc.h"
#include "wavexpr/pathexpr_model.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_construct.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_load.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_stream.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_desc.h"
#include "zvx/writer/zvx_write.h"

namespace {

constexpr int kMembers = 100;
constexpr uint32_t kIds[2] = {0x10007, 0x20007};

struct Fixture {
    std::string dir;
    ZvxFile* file = nullptr;
    ZvxObj* handle = nullptr;
    std::vector<ZvxObj*> actuals;
    std::map<uint64_t, ZvxObj*> objects;
    std::vector<td_member> members;
    std::deque<type_desc> types;
    ZvxClassObj decl{};
    ZvxObj* item = nullptr;
};

Fixture& fx()
{
    static Fixture f;
    return f;
}

int changes()
{
    const char* n = std::getenv("PATHEXPR_BENCH_CHANGES");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 1000;
}

void writeFile(const std::string& path)
{
    ZvxWrtFile* f = zvxWrtFileCreate(path.c_str(), 9, 7);
    ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(f), 20, "top", "work", "top", nullptr);
    ZvxObj* h = zvxWrtCreateVerilogSignal(top, "h", zvxWrtTypeReg(f, 31, 0), nullptr);
    std::vector<ZvxObj*> m[2];
    for (int o = 0; o < 2; ++o) {
        ZvxObj* r = zvxWrtCreateRegion(top, 20, o ? "obj2" : "obj1", "work", "cls", nullptr);
        for (int i = 0; i < kMembers; ++i)
            m[o].push_back(zvxWrtCreateVerilogSignal(r, ("m" + std::to_string(i)).c_str(),
                                                     zvxWrtTypeVerilogReal(f), nullptr));
    }
    const int n = changes();
    for (int t = 0; t < n; ++t) {
        if (t)
            zvxTimeAdvance(f, t * 10, 0);
        const uint32_t w[2] = {kIds[t % 2], 0};
        zvxWrtRegLogValue(h, 1, w);
        // Each step one member of each object changes (every member over 100 steps).
        zvxWrtRealSetValue(m[0][static_cast<size_t>(t % kMembers)], 1, 0, t);
        zvxWrtRealSetValue(m[1][static_cast<size_t>((t + 50) % kMembers)], 1, 0, -t);
    }
    zvxWrtFileClose(f, static_cast<int64_t>(n) * 10);
}

void setUp()
{
    Fixture& s = fx();
    if (s.file)
        return;
    char tmpl[] = "/tmp/pathexpr_derive.XXXXXX";
    if (!mkdtemp(tmpl))
        std::abort();
    s.dir = tmpl;
    writeFile(s.dir + "/a.zvx");
    zvxInit();
    zvxSymbolLoaderRegister();
    s.file = zvxFileOpen((s.dir + "/a.zvx").c_str(), "bench");
    if (!s.file)
        std::abort();
    s.handle = zvxLookupPath(s.file, nullptr, "/top/h", nullptr);
    for (int o = 0; o < 2; ++o) {
        const std::string region = o ? "/top/obj2" : "/top/obj1";
        s.objects[kIds[o]] = zvxLookupPath(s.file, nullptr, region.c_str(), nullptr);
        for (int i = 0; i < kMembers; ++i)
            s.actuals.push_back(
                zvxLookupPath(s.file, nullptr, (region + "/m" + std::to_string(i)).c_str(), nullptr));
    }
    for (int i = 0; i < kMembers; ++i) {
        static std::deque<std::string> names;
        names.push_back("m" + std::to_string(i));
        s.members.push_back(
            {names.back().c_str(), 0, ObjGetTypeDesc(s.actuals[static_cast<size_t>(i)]), 0, 0});
    }
    s.decl.cls = ZVX_CLASS_SV_CLASS;
    s.decl.typeId = 7;
    s.types.emplace_back();
    type_desc& rec = s.types.back();
    rec.kind = TD_RECORD;
    rec.flags = TDF_VALID;
    rec.left.w[0] = kMembers;
    rec.u.members = s.members.data();
    rec.high.p = &s.decl;
    s.item = ObjCreateSignal(s.file, 0, "item", 0, nullptr, nullptr, &rec, nullptr, 0, 0);
    s.types.emplace_back();
    type_desc& ref = s.types.back();
    ref.kind = TD_REF;
    ref.flags = TDF_VALID;
    ref.size = 8;
    ref.u.rec_td = &rec;
    ObjGetValueDesc(s.handle)->td = &ref;
    s.handle->kind = 62;
    ZvxSymbolSeams* seams = zvxSymbolSeams();
    seams->rdbClassItemForType = [](ZvxFile*, int32_t id) { return id == 7 ? fx().item : nullptr; };
    seams->rdbGetClassObject = [](ZvxFile*, uint64_t id) -> ZvxObj* {
        auto it = fx().objects.find(id);
        return it == fx().objects.end() ? nullptr : it->second;
    };
}

int onEvent(void*, int) { return 0; }

void BM_PlainScan(benchmark::State& state)
{
    setUp();
    Fixture& s = fx();
    ZvxPackId* pack = zvxPackCreate();
    std::vector<ZvxValueId*> handles;
    for (ZvxObj* a : s.actuals) {
        handles.push_back(zvxValueCreate(a));
        zvxAddSignalEventCB(pack, a, handles.back(), ZVX_REQUEST_POSTPONED, onEvent, nullptr);
    }
    for (auto _ : state)
        zvxReadOverRange64(pack, 0, 0, zvxiFileEndTime(s.file), 0, nullptr, nullptr, nullptr);
    for (ZvxValueId* v : handles)
        zvxValueDestroy(v);
    zvxPackDestroy(pack);
}

void BM_FirstRead(benchmark::State& state)
{
    setUp();
    Fixture& s = fx();
    for (auto _ : state) {
        state.PauseTiming();
        pathexpr_file_release(s.file);
        ZvxObj* head = pathexpr_create(s.handle, "");
        ZvxObj* first = ObjFirstChild(head);
        state.ResumeTiming();
        benchmark::DoNotOptimize(pathexpr_refresh_waveform(first));
    }
}

// The handle's head with every member derived (from scratch).
ZvxObj* derivedHead()
{
    setUp();
    Fixture& s = fx();
    pathexpr_file_release(s.file);
    ZvxObj* head = pathexpr_create(s.handle, "");
    pathexpr_refresh_waveform(ObjFirstChild(head));
    return head;
}

void BM_SecondRead(benchmark::State& state)
{
    ZvxObj* head = derivedHead();
    for (auto _ : state) {
        for (ZvxObj* c = ObjFirstChild(head); c; c = c->next)
            benchmark::DoNotOptimize(pathexpr_refresh_waveform(c));
    }
}

// As many stream events as the first read keeps, appended round-robin to 101 waves.
void BM_OutputFloor(benchmark::State& state)
{
    ZvxObj* head = derivedHead();
    Fixture& s = fx();
    int64_t count = 0;
    for (const ZvxStreamEvent* e = pathexpr_stream_of(head)->events; e; e = e->next)
        ++count;
    pathexpr_file_release(s.file);
    type_desc* type = ObjGetTypeDesc(s.actuals.front());
    for (auto _ : state) {
        ZvxStream* stream = zvxiStreamCreate();
        std::vector<ZvxWave*> waves;
        for (int i = 0; i <= kMembers; ++i)
            waves.push_back(zvxiStreamAddWave(stream, type));
        zvxiStreamPlaceInOrder(stream, 1);
        for (int64_t k = 0; k < count; ++k)
            zvxiWaveAppendReal(waves[static_cast<size_t>(k % (kMembers + 1))], k / (kMembers + 1), 0,
                               static_cast<double>(k), 0, nullptr);
        state.PauseTiming();
        zvxiStreamDestroy(stream);
        state.ResumeTiming();
    }
    state.counters["events"] = static_cast<double>(count);
}

// The memory alone: as many stream events written once, linked in order, into fresh 2 MB
// stretches made present in one call each (as a big stream's events are). On a machine
// where a first write to fresh memory is dear, this is most of the output floor.
void BM_EventMemoryFloor(benchmark::State& state)
{
    ZvxObj* head = derivedHead();
    int64_t count = 0;
    for (const ZvxStreamEvent* e = pathexpr_stream_of(head)->events; e; e = e->next)
        ++count;
    pathexpr_file_release(fx().file);
    constexpr size_t kStretch = size_t{2} << 20;
    constexpr int64_t kPer = static_cast<int64_t>(kStretch / sizeof(ZvxStreamEvent));
    for (auto _ : state) {
        std::vector<void*> stretches;
        ZvxStreamEvent* previous = nullptr;
        for (int64_t k = 0; k < count; k += kPer) {
            auto* ev = static_cast<ZvxStreamEvent*>(plat_vmem_reserve_filled(kStretch));
            if (!ev)
                std::abort();
            stretches.push_back(ev);
            for (int64_t i = 0; i < kPer && k + i < count; ++i, ++ev) {
                *ev = ZvxStreamEvent{};
                ev->time = (k + i) / (kMembers + 1);
                ev->wave = static_cast<int32_t>((k + i) % (kMembers + 1)) + 1;
                ev->value.d = static_cast<double>(k + i);
                if (previous)
                    previous->next = ev;
                previous = ev;
            }
        }
        benchmark::DoNotOptimize(previous);
        state.PauseTiming();
        for (void* p : stretches)
            plat_vmem_release(p, kStretch);
        state.ResumeTiming();
    }
    state.counters["events"] = static_cast<double>(count);
}

BENCHMARK(BM_PlainScan)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EventMemoryFloor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OutputFloor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FirstRead)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SecondRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    const int rc = RunWithRatios(
        argc, argv, "Path-expression derivation, 100 members, 10^5 object changes",
        {{"first read / plain scan", "BM_FirstRead/iterations:1", "BM_PlainScan/iterations:1"},
         {"second read / plain scan", "BM_SecondRead", "BM_PlainScan/iterations:1"},
         {"first read / output floor", "BM_FirstRead/iterations:1", "BM_OutputFloor/iterations:1"},
         {"output floor / plain scan", "BM_OutputFloor/iterations:1", "BM_PlainScan/iterations:1"},
         {"event memory / plain scan", "BM_EventMemoryFloor/iterations:1", "BM_PlainScan/iterations:1"}});
    Fixture& s = fx();
    if (s.file) {
        pathexpr_release_all();
        zvxFileClose(s.file);
        const std::string cmd = "rm -rf " + s.dir;
        if (std::system(cmd.c_str()) != 0)
            return 1;
    }
    return rc;
}
