// Bit-field inserts and slices against memcpy of the same words and a bit-at-a-time loop,
// on fields of 1, 8, 32 (aligned and at offset 13), 40 and 1,000 bits. Prints each
// routine's time over memcpy's and the bit loop's time over the routine's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "hdlvalue/vbit.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_slice.h"

namespace {

struct Field {
    uint32_t len;
    int64_t offset;
    const char* name;
};
constexpr Field kFields[] = {{1, 0, "1"},        {8, 0, "8"},       {32, 0, "32"},
                             {32, 13, "32@13"},  {40, 0, "40"},     {1000, 0, "1000"},
                             {1000, 13, "1000@13"}};
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];
constexpr uint32_t kValueBits = 1100;

std::vector<uint32_t> pattern(size_t words) {
    std::vector<uint32_t> v(words);
    uint32_t x = 0x12345678;
    for (auto& w : v) w = x = x * 1664525u + 1013904223u;
    return v;
}

void BM_insert(benchmark::State& state) {
    const Field& f = kFields[state.range(0)];
    auto src = pattern(2 * vl_words(f.len));
    std::vector<uint32_t> dst(2 * vl_words(kValueBits), 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vl_insert_field(dst.data(), src.data(), 0, f.offset, f.len));
        benchmark::ClobberMemory();
    }
}

void BM_slice(benchmark::State& state) {
    const Field& f = kFields[state.range(0)];
    auto src = pattern(2 * vl_words(kValueBits));
    src[2 * vl_words(kValueBits) - 2] &= vl_top_mask(kValueBits);
    src[2 * vl_words(kValueBits) - 1] &= vl_top_mask(kValueBits);
    std::vector<uint32_t> dst(2 * vl_words(f.len));
    for (auto _ : state) {
        vl_copy_slice(dst.data(), 0, src.data(), kValueBits, 0, f.offset, f.len);
        benchmark::ClobberMemory();
    }
}

void BM_vbit_slice(benchmark::State& state) {
    const Field& f = kFields[state.range(0)];
    auto src = pattern(vl_words(kValueBits));
    src[vl_words(kValueBits) - 1] &= vl_top_mask(kValueBits);
    std::vector<uint32_t> dst(vl_words(f.len));
    for (auto _ : state) {
        vbit_slice(dst.data(), src.data(), kValueBits, f.offset, f.len);
        benchmark::ClobberMemory();
    }
}

void BM_memcpy(benchmark::State& state) {
    const Field& f = kFields[state.range(0)];
    auto src = pattern(2 * vl_words(kValueBits));
    std::vector<uint32_t> dst(2 * vl_words(f.len));
    size_t bytes = 8 * vl_words(f.len);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data() + 2 * (f.offset / 32), bytes);
        benchmark::ClobberMemory();
    }
}

// The peer a naive implementation would be: one bit of both planes at a time.
void BM_bitloop(benchmark::State& state) {
    const Field& f = kFields[state.range(0)];
    auto src = pattern(2 * vl_words(kValueBits));
    std::vector<uint32_t> dst(2 * vl_words(f.len));
    for (auto _ : state) {
        for (uint32_t i = 0; i < f.len; ++i) {
            uint64_t s = static_cast<uint64_t>(f.offset) + i;
            for (int p = 0; p < 2; ++p) {
                uint32_t bit = (src[2 * (s / 32) + p] >> (s % 32)) & 1;
                uint32_t& d = dst[2 * (i / 32) + p];
                d = (d & ~(1u << (i % 32))) | (bit << (i % 32));
            }
        }
        benchmark::ClobberMemory();
    }
}

void Fields(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < kFieldCount; ++i) b->Arg(i);
}

BENCHMARK(BM_insert)->Apply(Fields);
BENCHMARK(BM_slice)->Apply(Fields);
BENCHMARK(BM_vbit_slice)->Apply(Fields);
BENCHMARK(BM_memcpy)->Apply(Fields);
BENCHMARK(BM_bitloop)->Apply(Fields);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void PrintRatios() const {
        std::printf("\nfield     routine   / memcpy   bit loop / routine\n");
        for (int i = 0; i < kFieldCount; ++i) {
            std::string arg = "/" + std::to_string(i);
            auto get = [&](const char* name) {
                auto it = times_.find(std::string(name) + arg);
                return it == times_.end() ? 0.0 : it->second;
            };
            double mem = get("BM_memcpy"), loop = get("BM_bitloop");
            for (const char* r : {"BM_insert", "BM_slice", "BM_vbit_slice"}) {
                double t = get(r);
                if (t <= 0 || mem <= 0) continue;
                std::printf("%-8s %-14s %6.2f   %8.1f\n", kFields[i].name, r + 3, t / mem, loop / t);
            }
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
