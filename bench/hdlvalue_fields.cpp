// Bit-field inserts and slices against memcpy of the same words and a bit-at-a-time loop,
// on fields of 1, 8, 32 (aligned and at offset 13), 40 and 1,000 bits. Prints each
// routine's time over memcpy's and over the bit loop's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"

#include "hdlvalue/vbit.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_slice.h"

namespace {

struct Field {
    uint32_t len;
    int64_t offset;
    const char* name;
};
constexpr Field kFields[] = {{1, 0, "1"},   {8, 0, "8"},       {32, 0, "32"},        {32, 13, "32@13"},
                             {40, 0, "40"}, {1000, 0, "1000"}, {1000, 13, "1000@13"}};
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];
constexpr uint32_t kValueBits = 1100;

std::vector<uint32_t> pattern(size_t words)
{
    std::vector<uint32_t> v(words);
    uint32_t x = 0x12345678;
    for (auto& w : v)
        w = x = x * 1664525u + 1013904223u;
    return v;
}

void BM_insert(benchmark::State& state)
{
    const Field& f = kFields[state.range(0)];
    auto src = pattern(2 * vl_words(f.len));
    std::vector<uint32_t> dst(2 * vl_words(kValueBits), 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vl_insert_field(dst.data(), src.data(), 0, f.offset, f.len));
        benchmark::ClobberMemory();
    }
}

void BM_slice(benchmark::State& state)
{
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

void BM_vbit_slice(benchmark::State& state)
{
    const Field& f = kFields[state.range(0)];
    auto src = pattern(vl_words(kValueBits));
    src[vl_words(kValueBits) - 1] &= vl_top_mask(kValueBits);
    std::vector<uint32_t> dst(vl_words(f.len));
    for (auto _ : state) {
        vbit_slice(dst.data(), src.data(), kValueBits, f.offset, f.len);
        benchmark::ClobberMemory();
    }
}

void BM_memcpy(benchmark::State& state)
{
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
void BM_bitloop(benchmark::State& state)
{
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

void Fields(benchmark::internal::Benchmark* b)
{
    for (int i = 0; i < kFieldCount; ++i)
        b->Arg(i);
}

BENCHMARK(BM_insert)->Apply(Fields);
BENCHMARK(BM_slice)->Apply(Fields);
BENCHMARK(BM_vbit_slice)->Apply(Fields);
BENCHMARK(BM_memcpy)->Apply(Fields);
BENCHMARK(BM_bitloop)->Apply(Fields);

}  // namespace

int main(int argc, char** argv)
{
    // Routine over memcpy of the same words, and the bit loop over the routine (inverted:
    // how many times faster than the bit loop the routine is, below 1.00 means faster).
    std::vector<RatioPair> pairs;
    for (int i = 0; i < kFieldCount; ++i) {
        std::string arg = "/" + std::to_string(i);
        for (const char* r : {"BM_insert", "BM_slice", "BM_vbit_slice"}) {
            pairs.push_back(
                {std::string(r + 3) + " " + kFields[i].name + " / memcpy", r + arg, "BM_memcpy" + arg});
            pairs.push_back(
                {std::string(r + 3) + " " + kFields[i].name + " / bit loop", r + arg, "BM_bitloop" + arg});
        }
    }
    return RunWithRatios(argc, argv, "vector field routines against their peers", pairs);
}
