// The duplicate-suppressing device on a redraw-sized stream: 1M `line` calls, most of
// them repeats of a few thousand segments in four styles, sent through the filter at
// its three levels of detail and, as the peer, straight to a counting device. Ratios
// (filter / straight) are printed at the end, with the share of lines forwarded.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fsm/fsm_device.h"

namespace {

// Builds one fixed random list of line calls and times sending it to a device that only counts,
// first directly and then through the filter at three scales. Each benchmark leaves its share of
// forwarded lines in one global map, while the reporter puts the measured times in another under
// the same keys. The closing table joins the two maps, so it can only be printed after the
// benchmarks have run.
constexpr int kLines = 1'000'000;

struct Counter {
    // Must stay the first member: the callbacks get a pointer to it and cast that back to the
    // whole Counter.
    DrawDevice slots{};
    uint64_t lines = 0;
    uint64_t styles = 0;
    int64_t sum = 0;  // keeps the calls observable
};

Counter* C(DrawDevice* d) { return reinterpret_cast<Counter*>(d); }

// Fills just the two slots that send() uses; the others stay zero. The callbacks find their
// counter through the device argument, so returning the struct by value is harmless.
Counter make_counter()
{
    Counter c;
    c.slots.setLineStyle = [](DrawDevice* d, int32_t w, const FsmColor*, int) {
        C(d)->styles += 1;
        C(d)->sum += w;
    };
    c.slots.line = [](DrawDevice* d, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        C(d)->lines += 1;
        C(d)->sum += x1 + y1 + x2 + y2;
    };
    return c;
}

struct Op {
    int style;
    int32_t x1, y1, x2, y2;
};

const std::vector<Op>& stream()
{
    // Built once from a fixed seed, so every benchmark replays the same calls. With 4,000 segments
    // and a million draws, each segment turns up about 250 times.
    static const std::vector<Op> ops = [] {
        std::mt19937 rng(7);
        std::vector<Op> segs;
        for (int i = 0; i < 4000; ++i) {
            const int32_t x = static_cast<int32_t>(rng() % 2000), y = static_cast<int32_t>(rng() % 2000);
            segs.push_back(Op{static_cast<int>(rng() % 4), x, y, x + static_cast<int32_t>(rng() % 40),
                              y + static_cast<int32_t>(rng() % 40)});
        }
        std::vector<Op> out;
        out.reserve(kLines);
        for (int i = 0; i < kLines; ++i) {
            Op op = segs[rng() % segs.size()];
            if (rng() % 8 == 0)
                op.x1 += 1;  // near repeats that only level 2 merges
            out.push_back(op);
        }
        return out;
    }();
    return ops;
}

const FsmColor colors[4] = {{0, 0, 0, 0}, {0xffff, 0, 0, 0}, {0, 0xffff, 0, 0}, {0, 0, 0xffff, 0}};

std::map<std::string, double> g_ns;
std::map<std::string, double> g_share;

template <typename Draw>
void run(benchmark::State& state, const std::string& name, Draw&& draw)
{
    // Fetched before the timed loop, which keeps generating the list out of the measurement.
    const auto& ops = stream();
    Counter counter = make_counter();
    for (auto _ : state) {
        // Reset per pass, so the share computed below is that of one pass, not a total over all
        // iterations.
        counter.lines = 0;
        draw(&counter.slots, ops);
        benchmark::DoNotOptimize(counter.sum);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
    g_share[name] = static_cast<double>(counter.lines) / kLines;
}

void send(DrawDevice* d, const std::vector<Op>& ops)
{
    // No op has style -1, so the first line always sets a style.
    int style = -1;
    for (const Op& op : ops) {
        if (op.style != style) {
            style = op.style;
            d->setLineStyle(d, 1, &colors[style], 0);
        }
        d->line(d, op.x1, op.y1, op.x2, op.y2);
    }
}

void BM_Straight(benchmark::State& state)
{
    run(state, "straight", [](DrawDevice* d, const std::vector<Op>& ops) { send(d, ops); });
}

void BM_Filter(benchmark::State& state)
{
    const double scale = state.range(0) == 0 ? 0.5 : state.range(0) == 1 ? 0.05 : 0.005;
    const std::string name = "filter level " + std::to_string(state.range(0));
    run(state, name, [scale](DrawDevice* inner, const std::vector<Op>& ops) {
        // A new filter for each pass keeps one pass from suppressing the next one's lines; its
        // setup and release are part of the measured time.
        DrawDevice* f = FsmDeviceFilterNew(inner);
        FsmDeviceFilterReset(f, scale);
        send(f, ops);
        FsmDeviceFilterFree(f);
    });
}

BENCHMARK(BM_Straight)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

class Ratios : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            std::string name = r.benchmark_name();
            // Keys must equal the names given to run(): "BM_Filter/1" becomes "filter level 1".
            // Just one character is taken after the slash, so levels must stay single digits.
            const std::string key = name.rfind("BM_Straight", 0) == 0
                                        ? "straight"
                                        : "filter level " + name.substr(name.find('/') + 1, 1);
            g_ns[key] = r.GetAdjustedRealTime();
        }
    }
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Ratios reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Stays 0 when the straight benchmark did not run, for example when filtered out on the
    // command line; the loop then prints no rows.
    const double base = g_ns.count("straight") != 0 ? g_ns["straight"] : 0;
    std::printf("\nfilter / straight to a counting device (1M line calls):\n");
    for (const auto& [name, ns] : g_ns) {
        if (name == "straight" || base <= 0)
            continue;
        // Both times are in milliseconds, so the unit cancels: 30 against 20 prints 1.50x.
        std::printf("  %-16s %6.2fx time, %5.1f%% of lines forwarded\n", name.c_str(), ns / base,
                    100.0 * g_share[name]);
    }
    return 0;
}
