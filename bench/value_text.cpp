// Value text of 32-bit integers (radix 16 and 10) against snprintf and std::to_chars,
// and of 130-bit four-state vectors (radix 2 and 16) against a hand-written digit loop.
// Each formatter benchmark also reports the output's heap allocations per call (0 once
// the shared output exists).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_ratio.h"

#include "base/dstr.h"
#include "hdlvalue/hdlvalue_ops.h"
#include "types/type_desc.h"
#include "types/valtostr.h"

namespace {

long g_allocs = 0;
void* count_alloc(size_t n)
{
    ++g_allocs;
    return std::malloc(n);
}
void* count_realloc(void* p, size_t n)
{
    ++g_allocs;
    return std::realloc(p, n);
}
void count_free(void* p) { std::free(p); }

void setup_formatter()
{
    hdlvalue_register_ops();
    valtostr_reset_state();
    dstrSetMemFuncs(count_alloc, count_realloc, count_free);
    const int32_t zero = 0;
    valtostr_default(td_builtin_integer(), &zero, 10, 0);  // makes the output
    dstrResetMemFuncs();
    g_allocs = 0;
}

// Fills 1024 values from a linear congruential generator with a fixed seed, so the three integer
// benchmarks format the same sequence. The arithmetic is unsigned and wraps modulo 2^32: the first
// element is 12345 * 1664525 + 1013904223 = 21562465348, which wraps to 87628868. Words with the
// top bit set turn negative in the cast, so radix 10 output includes minus signs.
std::vector<int32_t> ints()
{
    std::vector<int32_t> v(1024);
    uint32_t x = 12345;
    for (auto& e : v)
        e = static_cast<int32_t>(x = x * 1664525u + 1013904223u);
    return v;
}

void BM_int_valtostr(benchmark::State& state)
{
    // The library may call this function several times while it settles on an iteration count;
    // setup is done on each call, outside the timed loop.
    setup_formatter();
    const uint32_t radix = static_cast<uint32_t>(state.range(0));
    const auto values = ints();
    // Masking with 1023 wraps the index, which works because ints() returns 1024 elements, a power
    // of two. Change both together.
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(valtostr_default(td_builtin_integer(), &values[i++ & 1023], radix, 0));
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(g_allocs) / static_cast<double>(state.iterations()));
}

void BM_int_snprintf(benchmark::State& state)
{
    const bool hex = state.range(0) == 16;
    const auto values = ints();
    char buf[32];
    size_t i = 0;
    for (auto _ : state) {
        std::snprintf(buf, sizeof buf, hex ? "%X" : "%d", values[i++ & 1023]);
        benchmark::DoNotOptimize(buf);
    }
}

void BM_int_to_chars(benchmark::State& state)
{
    const int base = static_cast<int>(state.range(0));
    const auto values = ints();
    char buf[32];
    size_t i = 0;
    for (auto _ : state) {
        const int32_t v = values[i++ & 1023];
        // The cast makes base 16 show the bit pattern: -1 gives ffffffff, where a signed argument
        // would give -1. std::to_chars writes no terminator, so the next line adds one to match
        // what snprintf leaves. The longest text, -2147483648, takes 11 of the 32 bytes.
        auto r = base == 16 ? std::to_chars(buf, buf + sizeof buf, static_cast<uint32_t>(v), 16)
                            : std::to_chars(buf, buf + sizeof buf, v, 10);
        *r.ptr = '\0';
        benchmark::DoNotOptimize(buf);
    }
}

constexpr uint32_t kBits = 130;

std::vector<uint32_t> wide_value()
{
    // Words come in pairs, value bits at the even index and unknown bits at the odd one. 130 bits
    // need (130 + 31) / 32 = 5 pairs, hence 10 words.
    std::vector<uint32_t> v(2 * ((kBits + 31) / 32), 0);
    uint32_t x = 777;
    for (size_t w = 0; w < v.size(); ++w)
        v[w] = x = x * 1664525u + 1013904223u;
    // The mask covers bits 4-7 and 20-23, two whole hex digits, so at radix 16 at most two digits
    // can be unknown.
    v[1] &= 0x00F000F0u;  // a few unknown bits in the low word
    for (size_t w = 3; w < v.size(); w += 2)
        v[w] = 0;
    // The last value word holds bits 128 and 129 of the vector; its upper 30 bits lie past the
    // width and are cleared.
    v[v.size() - 2] &= 3;
    return v;
}

void BM_vec_valtostr(benchmark::State& state)
{
    setup_formatter();
    type_desc t{};
    td_init_vector(&t, TD_REG, 0, kBits - 1, 0);
    const auto v = wide_value();
    const uint32_t radix = static_cast<uint32_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(valtostr_default(&t, v.data(), radix, 0));
    state.counters["allocs_per_call"] =
        benchmark::Counter(static_cast<double>(g_allocs) / static_cast<double>(state.iterations()));
}

// The plain digit loop: bits per digit, most significant digit first, x/z rules kept
// simple (any unknown bit gives 'x').
void BM_vec_loop(benchmark::State& state)
{
    const auto v = wide_value();
    const int bits = state.range(0) == 16 ? 4 : 1;
    char buf[160];
    for (auto _ : state) {
        int n = 0;
        // Rounds up: 130 bits give 33 digits at four bits each and 130 at one bit each, so buf has
        // room for either plus the terminator.
        const int digits = (kBits + bits - 1) / bits;
        for (int d = digits - 1; d >= 0; --d) {
            unsigned a = 0, b = 0;
            for (int k = bits - 1; k >= 0; --k) {
                const unsigned bit = static_cast<unsigned>(d * bits + k);
                // The top hex digit spans bits 128 to 131. Bits 130 and 131 do not exist and are
                // skipped before any shift, so the digit is built from two bits alone.
                if (bit >= kBits)
                    continue;
                // Bit 70, for example, is bit 6 of pair 2: its value is in v[4] and its unknown
                // flag in v[5].
                a = (a << 1) | ((v[2 * (bit / 32)] >> (bit % 32)) & 1);
                b = (b << 1) | ((v[2 * (bit / 32) + 1] >> (bit % 32)) & 1);
            }
            buf[n++] = b ? 'x' : "0123456789abcdef"[a];
        }
        buf[n] = '\0';
        benchmark::DoNotOptimize(buf);
    }
}

BENCHMARK(BM_int_valtostr)->Arg(16)->Arg(10);
BENCHMARK(BM_int_snprintf)->Arg(16)->Arg(10);
BENCHMARK(BM_int_to_chars)->Arg(16)->Arg(10);
BENCHMARK(BM_vec_valtostr)->Arg(2)->Arg(16);
BENCHMARK(BM_vec_loop)->Arg(2)->Arg(16);

}  // namespace

int main(int argc, char** argv)
{
    std::vector<RatioPair> pairs;
    // These strings must equal the names the library builds from function and argument, such as
    // BM_int_valtostr/16, so they change together with the registrations above.
    for (const char* r : {"16", "10"}) {
        pairs.push_back({std::string("int radix ") + r + " / snprintf", std::string("BM_int_valtostr/") + r,
                         std::string("BM_int_snprintf/") + r});
        pairs.push_back({std::string("int radix ") + r + " / to_chars", std::string("BM_int_valtostr/") + r,
                         std::string("BM_int_to_chars/") + r});
    }
    for (const char* r : {"2", "16"}) {
        pairs.push_back({std::string("130-bit radix ") + r + " / digit loop",
                         std::string("BM_vec_valtostr/") + r, std::string("BM_vec_loop/") + r});
    }
    return RunWithRatios(argc, argv, "value text against its peers", pairs);
}
