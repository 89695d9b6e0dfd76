// Vector text and string values against their peers: vl_format_value in 'b', 'h' and 'd'
// on 32-, 64-, 130- and 1,024-bit values against snprintf (up to 64 bits; binary against
// std::to_chars, since snprintf has no binary conversion) and GMP's mpz_get_str; string
// value copies and appends against std::string. Each text benchmark also reports the heap
// allocations per call (the library's allocation hooks and the pools' allocation hook).
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_ratio.h"

#include "base/pool.h"
#include "hdlvalue/hdlvalue_ops.h"
#include "hdlvalue/svstring.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_text.h"
#include "types/type_desc.h"

namespace {

// Counts calls, not bytes, and only ever grows; BM_format takes the difference around its loop.
uint64_t g_allocations = 0;

// The library's allocation hooks, counted: the vector routines take their buffers there.
void* (*g_malloc)(size_t) = nullptr;
void* (*g_realloc)(void*, size_t) = nullptr;
// Forwards to the saved hook, so the block comes from the same allocator as without counting.
void* counting_malloc(size_t size)
{
    ++g_allocations;
    return g_malloc(size);
}
void* counting_realloc(void* block, size_t size)
{
    ++g_allocations;
    return g_realloc(block, size);
}
// Only counts; unlike the two hooks above it hands out no memory.
void count_pool_alloc(void*, size_t, Pool) { ++g_allocations; }

constexpr uint32_t kWidths[] = {32, 64, 130, 1024};
// Benchmarks receive an index into this table, not the letter, so the order also fixes the names
// that main builds.
constexpr int kCodes[] = {'b', 'h', 'd'};

struct Operand {
    type_desc td{};
    std::vector<uint32_t> pairs;  // four-state, known bits
    std::vector<uint64_t> limbs;  // the same bits for GMP
};

// The seed depends only on the width, so the formatter and its peers all convert the same bits at
// a given width.
Operand operand(uint32_t width)
{
    Operand o;
    td_init_vector(&o.td, TD_REG, 0, static_cast<int32_t>(width) - 1, 0);
    o.pairs.assign(2 * vl_words(width), 0);
    uint32_t x = 0x9E3779B9u ^ width;
    for (size_t w = 0; w < vl_words(width); ++w)
        o.pairs[2 * w] = x = x * 1664525u + 1013904223u;
    // Clears the bits above the width in the last pair: 130 bits take five words, so index 8 is
    // trimmed to its low 2 bits. This has to come before the limbs are filled, since they copy the
    // trimmed words.
    o.pairs[2 * vl_words(width) - 2] &= vl_top_mask(width);
    o.limbs.assign((width + 63) / 64, 0);
    for (size_t w = 0; w < vl_words(width); ++w)
        o.limbs[w / 2] |= uint64_t{o.pairs[2 * w]} << (32 * (w % 2));
    return o;
}

// A 32-bit operand has a single pair, so pairs[2] exists only for wider values. The odd slots are
// skipped because they belong to the second plane.
uint64_t low64(const Operand& o)
{
    return o.pairs[0] | (o.pairs.size() > 2 ? uint64_t{o.pairs[2]} << 32 : 0);
}

void BM_format(benchmark::State& state)
{
    int code = kCodes[state.range(0)];
    Operand o = operand(static_cast<uint32_t>(state.range(1)));
    // One call before the count is taken keeps allocations made only on first use out of the
    // per-call figure.
    benchmark::DoNotOptimize(vl_format_value(o.pairs.data(), &o.td, code, VL_NO_WIDTH));  // warm
    uint64_t before = g_allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize(vl_format_value(o.pairs.data(), &o.td, code, VL_NO_WIDTH));
    // An average over all iterations, so an occasional allocation shows up as a fraction.
    state.counters["allocs/call"] = benchmark::Counter(static_cast<double>(g_allocations - before) /
                                                       static_cast<double>(state.iterations()));
}

void BM_snprintf(benchmark::State& state)
{
    int code = kCodes[state.range(0)];
    Operand o = operand(static_cast<uint32_t>(state.range(1)));
    uint64_t v = low64(o);
    // The longest text is 64 binary digits plus the terminator, 65 bytes.
    char buf[80];
    for (auto _ : state) {
        if (code == 'b') {
            // std::to_chars writes no terminator, so one is added to leave a C string as snprintf
            // does.
            auto r = std::to_chars(buf, buf + sizeof buf, v, 2);
            *r.ptr = '\0';
        } else if (code == 'h') {
            std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(v));
        } else {
            std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(v));
        }
        benchmark::DoNotOptimize(buf);
    }
}

void BM_gmp(benchmark::State& state)
{
    int code = kCodes[state.range(0)];
    Operand o = operand(static_cast<uint32_t>(state.range(1)));
    mpz_t z;
    mpz_init(z);
    // The -1 says the least significant limb comes first, the order in which operand fills them;
    // the zeros select native byte order and no unused bits.
    mpz_import(z, o.limbs.size(), -1, sizeof(uint64_t), 0, 0, o.limbs.data());
    int base = code == 'b' ? 2 : code == 'h' ? 16 : 10;
    // The two extra bytes are for a sign and the terminator. With a buffer supplied, mpz_get_str
    // does not allocate its result.
    std::vector<char> buf(mpz_sizeinbase(z, base) + 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(mpz_get_str(buf.data(), base, z));
    mpz_clear(z);
}

// The argument order, code index and then width, must match the "/c/w" suffix main builds:
// BM_format/1/130 is 'h' at 130 bits.
void Formats(benchmark::internal::Benchmark* b)
{
    for (int c = 0; c < 3; ++c)
        for (uint32_t w : kWidths)
            b->Args({c, static_cast<int64_t>(w)});
}
// Limited to the widths whose value fits the 64-bit integer that BM_snprintf prints.
void SmallFormats(benchmark::internal::Benchmark* b)
{
    for (int c = 0; c < 3; ++c)
        for (uint32_t w : {32u, 64u})
            b->Args({c, static_cast<int64_t>(w)});
}

// At 100 characters the text is too long for the small-string buffer of std::string, so the peer's
// copy has to use the heap.
const std::string kText(100, 'q');

void BM_svstring_copy(benchmark::State& state)
{
    SvString src = nullptr, dst = nullptr;
    svstring_assign(&src, kText.c_str());
    for (auto _ : state) {
        svstring_copy(&dst, &src);
        benchmark::DoNotOptimize(dst);
        // Dropping the copy in each round matches the peer, whose dst is destroyed at the end of
        // every iteration.
        svstring_release(&dst);
    }
    svstring_release(&src);
}

void BM_std_string_copy(benchmark::State& state)
{
    std::string src = kText;
    for (auto _ : state) {
        std::string dst = src;
        benchmark::DoNotOptimize(dst.data());
    }
}

// Each round grows a string from null to 512 bytes in 64 steps, so the time covers regrowth and
// the final release, as it does for std::string.
void BM_svstring_append(benchmark::State& state)
{
    for (auto _ : state) {
        SvString s = nullptr;
        for (int i = 0; i < 64; ++i)
            svstring_append_bytes(&s, "abcdefgh", 8);
        benchmark::DoNotOptimize(s);
        svstring_release(&s);
    }
}

void BM_std_string_append(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < 64; ++i)
            s.append("abcdefgh", 8);
        benchmark::DoNotOptimize(s.data());
    }
}

BENCHMARK(BM_format)->Apply(Formats);
BENCHMARK(BM_snprintf)->Apply(SmallFormats);
BENCHMARK(BM_gmp)->Apply(Formats);
BENCHMARK(BM_svstring_copy);
BENCHMARK(BM_std_string_copy);
BENCHMARK(BM_svstring_append);
BENCHMARK(BM_std_string_append);

}  // namespace

int main(int argc, char** argv)
{
    hdlvalue_register_ops();
    PoolAllocHook = count_pool_alloc;
    // The current hooks must be saved before they are replaced; in the other order counting_malloc
    // would end up calling itself without end. All of this comes before RunWithRatios so that the
    // counts are in place when the benchmarks run.
    g_malloc = common_malloc;
    g_realloc = common_realloc;
    common_malloc = counting_malloc;
    common_realloc = counting_realloc;
    std::vector<RatioPair> pairs;
    for (int c = 0; c < 3; ++c) {
        char letter = static_cast<char>(kCodes[c]);
        for (uint32_t w : kWidths) {
            std::string arg = "/" + std::to_string(c) + "/" + std::to_string(w);
            std::string label = std::string("'") + letter + "' " + std::to_string(w);
            // Matches SmallFormats: wider values have no snprintf result to divide by.
            if (w <= 64)
                pairs.push_back({label + " / snprintf", "BM_format" + arg, "BM_snprintf" + arg});
            pairs.push_back({label + " / mpz_get_str", "BM_format" + arg, "BM_gmp" + arg});
        }
    }
    pairs.push_back({"string copy / std::string", "BM_svstring_copy", "BM_std_string_copy"});
    pairs.push_back({"string append x64 / std::string", "BM_svstring_append", "BM_std_string_append"});
    return RunWithRatios(argc, argv, "vector text and string values against their peers", pairs);
}
