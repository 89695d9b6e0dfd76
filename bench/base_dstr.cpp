// Growable text against std::string: appends and printf-style formatting, 1M operations
// per run, each pair reported as a ratio (dstr time / std::string time; below 1 is faster).
#include <benchmark/benchmark.h>

#include "bench_ratio.h"

#include <cstdio>
#include <map>
#include <string>

#include "base/dstr.h"

namespace {

// Four pairs of benchmarks run the same sequence of operations on a dstr and on a std::string: one
// ever-growing text, short lines that are cleared and refilled, formatting a whole text, and
// formatting onto the end of a line. Each iteration does kOps operations, and the resulting text
// pointer goes to DoNotOptimize so the work is kept. main builds the run names from a shared
// suffix, so the two functions of a pair must keep the same ending.
constexpr int kOps = 1'000'000;
constexpr int kLineWords = 20;  // appends before a line is cleared and started again

// Read through a volatile pointer so that neither side can fold the word's length.
const char* volatile g_word_source = "token ";

void BM_dstr_append_grow(benchmark::State& state)
{
    // The volatile read happens once, before the loop, so it adds nothing to the appends; its only
    // effect is that the compiler cannot know the text.
    const char* word = g_word_source;
    for (auto _ : state) {
        dstr s;
        dstrInit(&s);
        // The six-character word makes the text grow to 6'000'000 characters. Regrowing the buffer
        // and the final free both fall inside the timed loop.
        for (int i = 0; i < kOps; ++i)
            dstrAppend(&s, word);
        benchmark::DoNotOptimize(s.text);
        dstrFree(&s);
    }
}

void BM_string_append_grow(benchmark::State& state)
{
    const char* word = g_word_source;
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kOps; ++i)
            s.append(word);
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_dstr_append_line(benchmark::State& state)
{
    const char* word = g_word_source;
    dstr s;
    dstrInit(&s);
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            // Clears at i = 0, 20, 40 and so on, giving 50'000 lines of at most 20 * 6 = 120
            // characters. The clear at i = 0 also drops the last line of the previous iteration,
            // because s outlives the loop.
            if (i % kLineWords == 0)
                dstrClear(&s);
            dstrAppend(&s, word);
        }
        benchmark::DoNotOptimize(s.text);
    }
    dstrFree(&s);
}

void BM_string_append_line(benchmark::State& state)
{
    const char* word = g_word_source;
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kOps; ++i) {
            if (i % kLineWords == 0)
                s.clear();
            s.append(word);
        }
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_dstr_printf(benchmark::State& state)
{
    dstr s;
    dstrInit(&s);
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            // For i = 33 the text is /top/dut/u33/sig_data[1], as 33 & 31 is 1. The path gets
            // longer as i gains digits.
            dstrPrintf(&s, "/top/dut/u%d/sig_%s[%d]", i, "data", i & 31);
            benchmark::DoNotOptimize(s.text);
        }
    }
    dstrFree(&s);
}

void BM_string_printf(benchmark::State& state)
{
    std::string s;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            // The longest text, at i = 999999, has 29 characters, so nothing is cut off and n is
            // the true length to assign. A longer format would need this checked again, since
            // snprintf returns the uncut length.
            char buf[256];
            int n = snprintf(buf, sizeof buf, "/top/dut/u%d/sig_%s[%d]", i, "data", i & 31);
            s.assign(buf, static_cast<size_t>(n));
            benchmark::DoNotOptimize(s.data());
        }
    }
}

void BM_dstr_append_printf(benchmark::State& state)
{
    dstr s;
    dstrInit(&s);
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            if (i % kLineWords == 0)
                dstrClear(&s);
            // A piece has at most 9 characters, as in " 999999:v", so a line stays within 180.
            dstrAppendPrintf(&s, " %d:%s", i, "v");
        }
        benchmark::DoNotOptimize(s.text);
    }
    dstrFree(&s);
}

void BM_string_append_printf(benchmark::State& state)
{
    std::string s;
    for (auto _ : state) {
        for (int i = 0; i < kOps; ++i) {
            if (i % kLineWords == 0)
                s.clear();
            char buf[64];
            int n = snprintf(buf, sizeof buf, " %d:%s", i, "v");
            s.append(buf, static_cast<size_t>(n));
        }
        benchmark::DoNotOptimize(s.data());
    }
}

BENCHMARK(BM_dstr_append_grow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_string_append_grow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dstr_append_line)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_string_append_line)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dstr_printf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_string_printf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dstr_append_printf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_string_append_printf)->Unit(benchmark::kMillisecond);

// Keeps the console output and remembers each run's time per iteration for the ratios.

}  // namespace

int main(int argc, char** argv)
{
    std::vector<RatioPair> pairs;
    // The suffix "printf", for example, becomes BM_dstr_printf and BM_string_printf. A new pair
    // needs its suffix here as well as its two registrations above.
    for (const char* what : {"append_grow", "append_line", "printf", "append_printf"})
        pairs.push_back({what, std::string("BM_dstr_") + what, std::string("BM_string_") + what});
    return RunWithRatios(argc, argv, "dstr / std::string, 1M operations per run", pairs);
}
