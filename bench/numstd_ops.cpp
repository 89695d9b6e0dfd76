// The numeric-standard library per value change: numstd_add_uu and numstd_mul_uu at 8, 32,
// 64 and 200 elements, a comparison (numstd_less_uu) and TO_INTEGER (numstd_to_integer_u),
// each against a hand-written loop over the same element bytes (GMP's mpn_mul for the
// 200-element product); and the packed UX01 operations ux01v_and, ux01v_reduce_xor and
// ux01v_to_codes on 1,000 elements against a byte loop over the IEEE 1164 tables. Prints
// ns per call, each time over its peer's, and how many allocations a warm call makes.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"

#include "hdlvalue/numstd/numstd.h"
#include "hdlvalue/numstd/numstd_arith.h"
#include "hdlvalue/numstd/numstd_compare.h"
#include "hdlvalue/numstd/numstd_numeric.h"
#include "hdlvalue/ux01v.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"

namespace {

// Drives the add and multiply pairs only; the comparison runs at 32 and 200 and has its pairs
// written out in main.
constexpr int kSizes[] = {8, 32, 64, 200};

uint32_t next_random()
{
    static uint32_t x = 0x9E3779B9u;
    return x = x * 1664525u + 1013904223u;
}

// Element bytes drawn from an alphabet of codes, with the descriptor that goes with them. Listing
// a code several times in the alphabet raises its share. The alphabet must not be empty, because
// its length is the divisor of the draw.
struct Elems {
    type_desc td{};
    std::vector<uint8_t> bytes;
    explicit Elems(int n, const std::string& alphabet = "\2\3")
    {
        size_t k = alphabet.size();
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<uint8_t>(alphabet[next_random() % k]));
        td_init_array(&td, 0, n - 1, 0, -1, td_builtin_std_ulogic());
    }
    // Points into this object, so the operand must stay alive and unresized while a view of it is
    // in use.
    numstd_vec v() { return {&td, bytes.data()}; }
};

// Results are taken from a free list, as the waveform expressions' allocator would.
size_t g_allocs = 0;
void* counting_alloc(size_t n)
{
    ++g_allocs;
    return zvxAlloc(n);
}

void BM_numstd_add_uu(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), b(n);
    numstd_set_result_alloc(counting_alloc);
    // An uncounted call before timing; g_allocs is cleared after it so that first-call allocations
    // do not enter allocs/call.
    numstd_free_result(numstd_add_uu(a.v(), b.v()));
    g_allocs = 0;
    for (auto _ : state) {
        numstd_vec r = numstd_add_uu(a.v(), b.v());
        // Reads the first result element, which needs a nonempty vector, and does so before the
        // result is freed.
        benchmark::DoNotOptimize(r.buf[0]);
        numstd_free_result(r);
    }
    state.counters["allocs/call"] = static_cast<double>(g_allocs) / static_cast<double>(state.iterations());
    numstd_set_result_alloc(nullptr);
}

void BM_loop_add(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), b(n);
    // The peer reuses one buffer for all passes, so its time holds no allocation, while the
    // library call returns a new result each time.
    std::vector<uint8_t> r(static_cast<size_t>(n));
    for (auto _ : state) {
        unsigned carry = 0;
        bool meta = false;
        // Adds from the last element, the least significant, to the left. The sum of two digits
        // and the carry is at most 3, so one carry bit is enough, and the carry out of element 0
        // is dropped.
        for (int i = n - 1; i >= 0; --i) {
            uint8_t x = a.bytes[i], y = b.bytes[i];
            meta |= !(x & 2) || !(y & 2);
            unsigned s = (x & 1) + (y & 1) + carry;
            r[i] = static_cast<uint8_t>(2 | (s & 1));
            carry = s >> 1;
        }
        // A single element without bit 1 in either operand makes every result element code 1.
        if (meta)
            std::memset(r.data(), 1, r.size());
        benchmark::DoNotOptimize(r.data());
    }
}

void BM_numstd_mul_uu(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    // n is the length of the product, not of the operands. Subtracting n / 2 for the second
    // operand makes the two lengths add up to n even when n is odd; 200 gives 100 by 100.
    Elems a(n / 2), b(n - n / 2);
    numstd_set_result_alloc(counting_alloc);
    numstd_free_result(numstd_mul_uu(a.v(), b.v()));
    g_allocs = 0;
    for (auto _ : state) {
        numstd_vec r = numstd_mul_uu(a.v(), b.v());
        benchmark::DoNotOptimize(r.buf[0]);
        numstd_free_result(r);
    }
    state.counters["allocs/call"] = static_cast<double>(g_allocs) / static_cast<double>(state.iterations());
    numstd_set_result_alloc(nullptr);
}

// The peer product: elements packed into limbs, mpn_mul, limbs back to elements.
void BM_loop_mul(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n / 2), b(n - n / 2);
    std::vector<uint8_t> r(static_cast<size_t>(n));
    // Clears the limbs first because the bits are OR-ed in and the buffers are reused on every
    // pass. The last element goes to bit 0 of limb 0.
    auto pack = [](const std::vector<uint8_t>& e, std::vector<mp_limb_t>& limbs) {
        std::fill(limbs.begin(), limbs.end(), 0);
        size_t m = e.size();
        for (size_t k = 0; k < m; ++k)
            limbs[k / 64] |= static_cast<mp_limb_t>(e[m - 1 - k] & 1) << (k % 64);
    };
    // mpn_mul writes as many limbs as both operands have together, so lr is sized to their sum.
    // For 100 by 100 elements that is 2 + 2 limbs.
    std::vector<mp_limb_t> la((a.bytes.size() + 63) / 64), lb((b.bytes.size() + 63) / 64),
        lr(la.size() + lb.size());
    for (auto _ : state) {
        pack(a.bytes, la);
        pack(b.bytes, lb);
        // mpn_mul requires its first operand to have at least as many limbs as the second, so the
        // longer one goes first.
        if (la.size() >= lb.size())
            mpn_mul(lr.data(), la.data(), static_cast<mp_size_t>(la.size()), lb.data(),
                    static_cast<mp_size_t>(lb.size()));
        else
            mpn_mul(lr.data(), lb.data(), static_cast<mp_size_t>(lb.size()), la.data(),
                    static_cast<mp_size_t>(la.size()));
        // Takes only the low n bits. At n = 200 lr has 256 bits, but a product of two 100-bit
        // numbers fits in 200, so the rest is zero.
        for (int k = 0; k < n; ++k)
            r[static_cast<size_t>(n - 1 - k)] = static_cast<uint8_t>(2 | ((lr[k / 64] >> (k % 64)) & 1));
        benchmark::DoNotOptimize(r.data());
    }
}

void BM_numstd_less_uu(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), b(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(numstd_less_uu(a.v(), b.v()));
}

void BM_loop_less(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), b(n);
    for (auto _ : state) {
        int answer = 0, decided = 0;
        bool meta = false;
        for (int i = 0; i < n; ++i) {
            uint8_t x = a.bytes[i], y = b.bytes[i];
            meta |= !(x & 2) || !(y & 2);
            // Scanning from the most significant side, the first differing digit settles the
            // order: for 0101 and 0110 it is at index 2, where y has the 1, so the answer is 1.
            // The scan goes on to the end because a later element without bit 1 still forces the
            // result to 0.
            if (!decided && (x & 1) != (y & 1)) {
                decided = 1;
                answer = y & 1;
            }
        }
        benchmark::DoNotOptimize(meta ? 0 : answer);
    }
}

void BM_numstd_to_integer_u(benchmark::State& state)
{
    // The largest value of 31 digits is 2^31 - 1, the top of a 32-bit signed integer, so the
    // conversion cannot overflow.
    Elems a(31);
    for (auto _ : state)
        benchmark::DoNotOptimize(numstd_to_integer_u(a.v()));
}

void BM_loop_to_integer(benchmark::State& state)
{
    Elems a(31);
    for (auto _ : state) {
        uint32_t acc = 0;
        bool meta = false;
        for (uint8_t c : a.bytes) {
            meta |= !(c & 2);
            // Shifts in one digit at a time from the left: 1, 0, 1 gives 1, 2, 5.
            acc = (acc << 1) | (c & 1u);
        }
        benchmark::DoNotOptimize(meta ? 0 : acc);
    }
}

// --- packed UX01 against bytes over the IEEE 1164 tables --------------------------------
constexpr int kUxLength = 1000;
constexpr uint8_t U = 0, X = 1, O = 2, I = 3;
// O wins over everything, even U; without an O, a U gives U, and otherwise an X gives X.
constexpr uint8_t kAnd[4][4] = {{U, U, O, U}, {U, X, O, X}, {O, O, O, O}, {U, X, O, I}};
// No operand can hide another here: any U gives U, otherwise any X gives X.
constexpr uint8_t kXor[4][4] = {{U, U, U, U}, {U, X, X, X}, {U, X, O, I}, {U, X, I, O}};

struct Ux {
    Elems codes;
    ux01v_val v{};
    // The alphabet has nineteen entries and only one is X, so the packed operands are mostly '0'
    // and '1' with a few X elements.
    Ux() : codes(kUxLength, "\2\3\2\3\2\3\2\3\2\3\2\3\2\3\2\3\2\3\1")
    {
        ux01v_alloc_depth = 0;
        v = ux01v_from_codes(&codes.td, codes.bytes.data(), 2);
    }
};

void BM_ux01v_and(benchmark::State& state)
{
    // The reset comes before the operands are built, as they must stay valid through the loop, and
    // the one at the end comes after their last use.
    ux01v_reset();
    Ux a, b;
    for (auto _ : state) {
        // Drops the previous pass's result so that results do not pile up. The operands are read
        // after this call, so they have to live outside what it reclaims; Ux builds them with
        // ux01v_alloc_depth at 0.
        ux01v_arena_reset();
        ux01v_val r = ux01v_and(a.v, b.v);
        benchmark::DoNotOptimize(r.data);
    }
    ux01v_reset();
}

void BM_bytes_and(benchmark::State& state)
{
    // The length is given because the text begins with a zero byte; built from the bare literal,
    // the string would be empty and leave no code to draw.
    const std::string all(std::string("\0\1\2\3", 4));
    Elems a(kUxLength, all), b(kUxLength, all);
    std::vector<uint8_t> r(kUxLength);
    for (auto _ : state) {
        for (int i = 0; i < kUxLength; ++i)
            r[i] = kAnd[a.bytes[i]][b.bytes[i]];
        benchmark::DoNotOptimize(r.data());
    }
}

void BM_ux01v_reduce_xor(benchmark::State& state)
{
    ux01v_reset();
    Ux a;
    for (auto _ : state)
        benchmark::DoNotOptimize(ux01v_reduce_xor(a.v));
    ux01v_reset();
}

void BM_bytes_reduce_xor(benchmark::State& state)
{
    Elems a(kUxLength, "\2\3");
    for (auto _ : state) {
        uint8_t acc = O;
        for (int i = kUxLength - 1; i >= 0; --i)
            acc = kXor[acc][a.bytes[i]];
        benchmark::DoNotOptimize(acc);
    }
}

void BM_ux01v_to_codes(benchmark::State& state)
{
    ux01v_reset();
    // Only '0' and '1' codes, so this measures the conversion of a vector without U or X, in
    // contrast to the next benchmark.
    Elems clean(kUxLength, "\2\3");
    ux01v_alloc_depth = 0;
    ux01v_val v = ux01v_from_codes(&clean.td, clean.bytes.data(), 2);
    std::vector<uint8_t> out(kUxLength);
    for (auto _ : state) {
        ux01v_to_codes(v.td, v.data, &clean.td, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    ux01v_reset();
}

// The element path of the same conversion (what a vector with a U or X takes).
void BM_ux01v_to_codes_elements(benchmark::State& state)
{
    ux01v_reset();
    // One entry in nine is X, which puts such elements into the vector and so selects the slower
    // path.
    Elems some(kUxLength, "\2\3\2\3\2\3\2\3\1");
    ux01v_alloc_depth = 0;
    ux01v_val v = ux01v_from_codes(&some.td, some.bytes.data(), 2);
    std::vector<uint8_t> out(kUxLength);
    for (auto _ : state) {
        ux01v_to_codes(v.td, v.data, &some.td, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    ux01v_reset();
}

}  // namespace

BENCHMARK(BM_numstd_add_uu)->Arg(8)->Arg(32)->Arg(64)->Arg(200);
BENCHMARK(BM_loop_add)->Arg(8)->Arg(32)->Arg(64)->Arg(200);
BENCHMARK(BM_numstd_mul_uu)->Arg(8)->Arg(32)->Arg(64)->Arg(200);
BENCHMARK(BM_loop_mul)->Arg(8)->Arg(32)->Arg(64)->Arg(200);
BENCHMARK(BM_numstd_less_uu)->Arg(32)->Arg(200);
BENCHMARK(BM_loop_less)->Arg(32)->Arg(200);
// Registered without Arg, so the run name carries no size suffix and main refers to it by the bare
// function name.
BENCHMARK(BM_numstd_to_integer_u);
BENCHMARK(BM_loop_to_integer);
BENCHMARK(BM_ux01v_and);
BENCHMARK(BM_bytes_and);
BENCHMARK(BM_ux01v_reduce_xor);
BENCHMARK(BM_bytes_reduce_xor);
BENCHMARK(BM_ux01v_to_codes);
BENCHMARK(BM_ux01v_to_codes_elements);

int main(int argc, char** argv)
{
    std::vector<RatioPair> pairs;
    for (int n : kSizes) {
        std::string a = "/" + std::to_string(n);
        pairs.push_back({"numstd_add_uu " + std::to_string(n), "BM_numstd_add_uu" + a, "BM_loop_add" + a});
        pairs.push_back({"numstd_mul_uu " + std::to_string(n), "BM_numstd_mul_uu" + a, "BM_loop_mul" + a});
    }
    pairs.push_back({"numstd_less_uu 32", "BM_numstd_less_uu/32", "BM_loop_less/32"});
    pairs.push_back({"numstd_less_uu 200", "BM_numstd_less_uu/200", "BM_loop_less/200"});
    pairs.push_back({"numstd_to_integer_u 31", "BM_numstd_to_integer_u", "BM_loop_to_integer"});
    pairs.push_back({"ux01v_and 1000 (aim 0.10)", "BM_ux01v_and", "BM_bytes_and"});
    pairs.push_back({"ux01v_reduce_xor 1000 (aim 0.10)", "BM_ux01v_reduce_xor", "BM_bytes_reduce_xor"});
    // Both sides are the same library function; the ratio compares its two paths, not the library
    // with a hand-written loop.
    pairs.push_back(
        {"ux01v_to_codes fast/element (aim 0.25)", "BM_ux01v_to_codes", "BM_ux01v_to_codes_elements"});
    return RunWithRatios(argc, argv, "numeric-standard library and packed UX01 vectors", pairs);
}
