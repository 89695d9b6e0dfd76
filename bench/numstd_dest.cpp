// The numeric_std destination forms the waveform expressions use when they reuse their
// buffers: numstd_add_uuuA, numstd_add_unuA and numstd_mul_unuA at 8, 32 and 200
// elements, each against a hand-written loop over the same element bytes, and at 200
// elements against GMP (mpz_add_ui, mpz_mul_ui, with the packing into limbs and back).
// Prints ns per call, each time over its peer's, and the result allocations of a warm
// call (none expected).
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <string>
#include <vector>

#include "bench_ratio.h"

#include "hdlvalue/numstd/numstd.h"
#include "hdlvalue/numstd/numstd_dest.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"

namespace {

// main pastes these sizes into run names such as BM_loop_add/32, so each of them must also appear
// in the Arg lists of the loop pairs registered below.
constexpr int kSizes[] = {8, 32, 200};
constexpr int32_t kValue = 12345;

// A linear congruential step modulo 2^32 from a fixed seed. The static state is shared by all
// Elems, so the bytes an operand gets depend on how many were built before it, and the two sides
// of a pair work on different values of equal length.
uint32_t next_random()
{
    static uint32_t x = 0x6C078965u;
    return x = x * 1664525u + 1013904223u;
}

// An operand with its descriptor. An element byte is 2 or 3: bit 1 says the element is a proper
// '0' or '1', bit 0 is the digit. v() points into this object, so the object must outlive every
// call that uses the view.
struct Elems {
    type_desc td{};
    std::vector<uint8_t> bytes;
    explicit Elems(int n, bool random = true)
    {
        // Takes bit 9 because the lowest bit of such a generator merely alternates. With random
        // off every element is 2, a vector of zeros, as the destinations use.
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<uint8_t>(random ? 2 | (next_random() >> 9 & 1) : 2));
        td_init_array(&td, 0, n - 1, 0, -1, td_builtin_std_ulogic());
    }
    numstd_vec v() { return {&td, bytes.data()}; }
};

size_t g_allocs = 0;
// Counts a request, then forwards it. It sees only what the library asks for while run_ours has it
// installed.
void* counting_alloc(size_t n)
{
    ++g_allocs;
    return zvxAlloc(n);
}

// Makes one call before timing and clears the counter after it, so a one-time allocation at the
// first call stays out of the average.
template <typename Call>
void run_ours(benchmark::State& state, Call call)
{
    numstd_set_result_alloc(counting_alloc);
    call();
    g_allocs = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(call().buf);
    // Divided as doubles so that rare allocations still show: one in 1,000 calls gives 0.001, not
    // 0.
    state.counters["allocs/call"] = static_cast<double>(g_allocs) / static_cast<double>(state.iterations());
    numstd_set_result_alloc(nullptr);
}

void BM_numstd_add_uuuA(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), b(n), d(n, false);
    run_ours(state, [&] { return numstd_add_uuuA(a.v(), b.v(), d.v()); });
}

void BM_loop_add(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), b(n), d(n, false);
    for (auto _ : state) {
        unsigned carry = 0;
        bool meta = false;
        // Element 0 is the most significant, so the carry runs from the last index down. With both
        // digits 1 and a carry, s is 3: the element becomes 3 and the carry stays 1. The carry out
        // of element 0 is dropped, which makes the sum modulo 2^n.
        for (int i = n - 1; i >= 0; --i) {
            uint8_t x = a.bytes[i], y = b.bytes[i];
            meta |= !(x & 2) || !(y & 2);
            unsigned s = (x & 1) + (y & 1) + carry;
            d.bytes[i] = static_cast<uint8_t>(2 | (s & 1));
            carry = s >> 1;
        }
        // One element without bit 1 turns the whole result into code 1. Elems yields only 2 and 3
        // here, so the peer pays for the test but not for the fill.
        if (meta)
            std::fill(d.bytes.begin(), d.bytes.end(), 1);
        benchmark::DoNotOptimize(d.bytes.data());
    }
}

void BM_numstd_add_unuA(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), d(n, false);
    run_ours(state, [&] { return numstd_add_unuA(a.v(), kValue, d.v()); });
}

void BM_loop_add_int(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), d(n, false);
    for (auto _ : state) {
        unsigned carry = 0;
        bool meta = false;
        for (int i = 0; i < n; ++i) {
            uint8_t x = a.bytes[n - 1 - i];
            meta |= !(x & 2);
            // i is also the bit number of the integer. Positions from 32 up add 0, since shifting
            // a 32-bit value that far is undefined. At 8 elements only the low byte of 12345 takes
            // part, which is 57.
            unsigned s = (x & 1) + (i < 32 ? (static_cast<uint32_t>(kValue) >> i) & 1 : 0) + carry;
            d.bytes[n - 1 - i] = static_cast<uint8_t>(2 | (s & 1));
            carry = s >> 1;
        }
        if (meta)
            std::fill(d.bytes.begin(), d.bytes.end(), 1);
        benchmark::DoNotOptimize(d.bytes.data());
    }
}

void BM_numstd_mul_unuA(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), d(2 * n, false);
    // 12345 needs 14 bits and would not fit the 8-element operand length, so the short run
    // multiplies by 5. BM_loop_mul_int must choose in the same way.
    int32_t v = n >= 16 ? kValue : 5;
    run_ours(state, [&] { return numstd_mul_unuA(a.v(), v, d.v()); });
}

// One pass from the right: each element times the value plus the running carry.
void BM_loop_mul_int(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), d(2 * n, false);
    uint64_t v = n >= 16 ? kValue : 5;
    for (auto _ : state) {
        uint64_t carry = 0;
        bool meta = false;
        // Runs over the 2n result positions and reads '0' past the operand, which flushes the
        // carry into the upper half. The carry stays below v, so s cannot overflow. For 3 times 5
        // the sums are 5, 7, 3, 1, each leaving digit 1: binary 1111, or 15.
        for (int i = 0; i < 2 * n; ++i) {
            uint8_t x = i < n ? a.bytes[n - 1 - i] : 2;
            meta |= !(x & 2);
            uint64_t s = (x & 1) * v + carry;
            d.bytes[2 * n - 1 - i] = static_cast<uint8_t>(2 | (s & 1));
            carry = s >> 1;
        }
        if (meta)
            std::fill(d.bytes.begin(), d.bytes.end(), 1);
        benchmark::DoNotOptimize(d.bytes.data());
    }
}

void load(mpz_t z, const std::vector<uint8_t>& e, std::vector<mp_limb_t>& limbs)
{
    size_t m = e.size(), words = (m + 63) / 64;
    limbs.assign(words, 0);
    // Puts the last element into bit 0 of the first limb, taking limbs as 64 bits wide. With 200
    // elements there are 4 limbs, and element 0 lands in limb 3, bit 7.
    for (size_t k = 0; k < m; ++k)
        limbs[k / 64] |= static_cast<mp_limb_t>(e[m - 1 - k] & 1) << (k % 64);
    mpz_import(z, words, -1, sizeof(mp_limb_t), 0, 0, limbs.data());
}

// Writes the low out.size() bits as codes 2 and 3. Higher bits of z are dropped, and positions
// beyond its length read as 0.
void store(const mpz_t z, std::vector<uint8_t>& out)
{
    size_t n = out.size();
    for (size_t k = 0; k < n; ++k)
        out[n - 1 - k] = static_cast<uint8_t>(2 | mpz_tstbit(z, k));
}

void BM_gmp_add_ui(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), d(n, false);
    std::vector<mp_limb_t> limbs;
    mpz_t x;
    mpz_init(x);
    for (auto _ : state) {
        // Reloading is needed on each pass because the addition overwrites x; it also keeps the
        // packing inside the measured time.
        load(x, a.bytes, limbs);
        mpz_add_ui(x, x, kValue);
        store(x, d.bytes);
        benchmark::DoNotOptimize(d.bytes.data());
    }
    mpz_clear(x);
}

void BM_gmp_mul_ui(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), d(2 * n, false);
    std::vector<mp_limb_t> limbs;
    mpz_t x;
    mpz_init(x);
    for (auto _ : state) {
        load(x, a.bytes, limbs);
        mpz_mul_ui(x, x, kValue);
        store(x, d.bytes);
        benchmark::DoNotOptimize(d.bytes.data());
    }
    mpz_clear(x);
}

}  // namespace

BENCHMARK(BM_numstd_add_uuuA)->Arg(8)->Arg(32)->Arg(200);
BENCHMARK(BM_loop_add)->Arg(8)->Arg(32)->Arg(200);
BENCHMARK(BM_numstd_add_unuA)->Arg(8)->Arg(32)->Arg(200);
BENCHMARK(BM_loop_add_int)->Arg(8)->Arg(32)->Arg(200);
BENCHMARK(BM_gmp_add_ui)->Arg(200);
BENCHMARK(BM_numstd_mul_unuA)->Arg(8)->Arg(32)->Arg(200);
BENCHMARK(BM_loop_mul_int)->Arg(8)->Arg(32)->Arg(200);
BENCHMARK(BM_gmp_mul_ui)->Arg(200);

int main(int argc, char** argv)
{
    std::vector<RatioPair> pairs;
    for (int n : kSizes) {
        std::string a = "/" + std::to_string(n), s = " " + std::to_string(n);
        pairs.push_back({"numstd_add_uuuA" + s + " / loop", "BM_numstd_add_uuuA" + a, "BM_loop_add" + a});
        pairs.push_back({"numstd_add_unuA" + s + " / loop", "BM_numstd_add_unuA" + a, "BM_loop_add_int" + a});
        pairs.push_back({"numstd_mul_unuA" + s + " / loop", "BM_numstd_mul_unuA" + a, "BM_loop_mul_int" + a});
    }
    // The GMP peers are registered at 200 only, so these pairs stand outside the loop over the
    // sizes.
    pairs.push_back({"numstd_add_unuA 200 / mpz_add_ui", "BM_numstd_add_unuA/200", "BM_gmp_add_ui/200"});
    pairs.push_back({"numstd_mul_unuA 200 / mpz_mul_ui", "BM_numstd_mul_unuA/200", "BM_gmp_mul_ui/200"});
    return RunWithRatios(argc, argv, "numeric_std destination forms (aim: at most 2 against the loop)",
                         pairs);
}
