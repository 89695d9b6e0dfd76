// The numeric_std operators the waveform expressions call per value change: "/" on
// UNSIGNED (numstd_div_uuu), mod on SIGNED (numstd_mod_sss) and SIGNED * INTEGER
// (numstd_mul_sis) at 8, 32, 64 and 200 elements, and the relations numstd_lt_uu and
// numstd_eq_un, each against GMP on the same values (mpz_tdiv_qr, mpz_fdiv_r, mpz_mul,
// mpz_cmp), the peer including the packing of the element bytes into limbs and back.
// The divisors have half the dividend's length. Prints ns per call, each time over its
// peer's, and how many allocations a warm call makes (the result's two blocks).
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <string>
#include <vector>

#include "bench_ratio.h"

#include "hdlvalue/numstd/numstd.h"
#include "hdlvalue/numstd/numstd_divide.h"
#include "hdlvalue/numstd/numstd_operators.h"
#include "hdlvalue/numstd/numstd_relations.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"

namespace {

// Each size must also be in every Arg list below, since main builds the run names of all five
// pairs from this array.
constexpr int kSizes[] = {8, 32, 64, 200};

uint32_t next_random()
{
    static uint32_t x = 0x2545F491u;
    return x = x * 1664525u + 1013904223u;
}

// Random '0'/'1' codes; `lead` forces the first element (a divisor's leading one, or a
// sign).
struct Elems {
    type_desc td{};
    std::vector<uint8_t> bytes;
    // lead overwrites element 0 after the fill, so the generator advances by n steps whether or
    // not it is given. The default of -1 leaves the element random.
    explicit Elems(int n, int lead = -1)
    {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<uint8_t>(2 | (next_random() >> 7 & 1)));
        if (lead >= 0 && n > 0)
            bytes[0] = static_cast<uint8_t>(2 | lead);
        td_init_array(&td, 0, n - 1, 0, -1, td_builtin_std_ulogic());
    }
    // The view borrows both the descriptor and the bytes, so it is valid only while this object
    // lives and bytes is not resized.
    numstd_vec v() { return {&td, bytes.data()}; }
};

size_t g_allocs = 0;
void* counting_alloc(size_t n)
{
    ++g_allocs;
    return zvxAlloc(n);
}

// Runs `call` (which returns a result the loop frees) and counts allocations per call.
template <typename Call>
void run_ours(benchmark::State& state, Call call)
{
    numstd_set_result_alloc(counting_alloc);
    // The warm-up result is freed like the others, and the counter is cleared only afterwards, so
    // the average covers timed calls alone.
    numstd_free_result(call());
    g_allocs = 0;
    for (auto _ : state) {
        numstd_vec r = call();
        benchmark::DoNotOptimize(r.buf);
        // Each call returns a fresh result, so it has to be released within the iteration or
        // memory would grow with the iteration count. The release is part of the measured time.
        numstd_free_result(r);
    }
    state.counters["allocs/call"] = static_cast<double>(g_allocs) / static_cast<double>(state.iterations());
    numstd_set_result_alloc(nullptr);
}

// Element bytes <-> GMP integers, two's complement when signed.
class Gmp {
public:
    Gmp()
    {
        mpz_inits(a_, b_, q_, r_, pow_, nullptr);
        // Eight limbs hold 512 elements, more than the largest size here, so load does not
        // reallocate inside a timed loop.
        limbs_.resize(8);
    }
    ~Gmp() { mpz_clears(a_, b_, q_, r_, pow_, nullptr); }
    // An mpz_t holds a pointer to its limbs; a copy would share them, and the two destructors
    // would clear the same memory twice.
    Gmp(const Gmp&) = delete;
    Gmp& operator=(const Gmp&) = delete;

    // Packs the elements with the last one as bit 0 and imports the limbs, least significant
    // first. Only the words in use are cleared beforehand, as the buffer may be longer than this
    // operand.
    void load(mpz_t z, const std::vector<uint8_t>& e, bool sign)
    {
        size_t m = e.size(), words = (m + 63) / 64;
        if (limbs_.size() < words)
            limbs_.resize(words);
        std::fill(limbs_.begin(), limbs_.begin() + static_cast<long>(words), 0);
        for (size_t k = 0; k < m; ++k)
            limbs_[k / 64] |= static_cast<mp_limb_t>(e[m - 1 - k] & 1) << (k % 64);
        mpz_import(z, words, -1, sizeof(mp_limb_t), 0, 0, limbs_.data());
        // A set first element weighs -2^(m-1) instead of +2^(m-1), so 2^m is subtracted. Elements
        // 1011 import as 11, and 11 - 16 gives -5.
        if (sign && m > 0 && (e[0] & 1)) {
            mpz_set_ui(pow_, 0);
            mpz_setbit(pow_, m);
            mpz_sub(z, z, pow_);
        }
    }
    // Changes z when it is negative: adding 2^n gives the nonnegative number with the same n low
    // bits. For -5 and four elements that is 11, written as 1011. Bits that do not fit into out
    // are dropped.
    void store(mpz_t z, std::vector<uint8_t>& out)
    {
        size_t n = out.size();
        if (mpz_sgn(z) < 0) {
            mpz_set_ui(pow_, 0);
            mpz_setbit(pow_, n);
            mpz_add(z, z, pow_);
        }
        for (size_t k = 0; k < n; ++k)
            out[n - 1 - k] = static_cast<uint8_t>(2 | mpz_tstbit(z, k));
    }
    // load and store use pow_ as scratch, so it must not be passed to them as z.
    mpz_t a_, b_, q_, r_, pow_;

private:
    std::vector<mp_limb_t> limbs_;
};

void BM_numstd_div_uuu(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    // The forced leading one keeps the divisor from being zero and fixes its length: at 8 elements
    // it lies between 8 and 15.
    Elems a(n), b(n / 2, 1);
    run_ours(state, [&] { return numstd_div_uuu(a.v(), b.v()); });
}

void BM_gmp_tdiv_qr(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), b(n / 2, 1);
    Gmp g;
    std::vector<uint8_t> out(static_cast<size_t>(n));
    for (auto _ : state) {
        g.load(g.a_, a.bytes, false);
        g.load(g.b_, b.bytes, false);
        mpz_tdiv_qr(g.q_, g.r_, g.a_, g.b_);
        g.store(g.q_, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_numstd_mod_sss(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    // A negative dividend and a positive divisor, the case in which mod and rem differ: -7 mod 4
    // is 1, while the remainder with the dividend's sign is -3.
    Elems a(n, 1), b(n / 2, 0);
    b.bytes[1] = 3;  // a divisor of about half the dividend's length
    run_ours(state, [&] { return numstd_mod_sss(a.v(), b.v()); });
}

void BM_gmp_fdiv_r(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n, 1), b(n / 2, 0);
    // Needs n / 2 to be at least 2; the smallest size gives 4. It also keeps the divisor from
    // being zero, on which mpz_fdiv_r would fail.
    b.bytes[1] = 3;
    Gmp g;
    // The floored remainder takes the divisor's sign and is smaller than it, so n / 2 elements are
    // enough.
    std::vector<uint8_t> out(static_cast<size_t>(n / 2));
    for (auto _ : state) {
        g.load(g.a_, a.bytes, true);
        g.load(g.b_, b.bytes, true);
        mpz_fdiv_r(g.r_, g.a_, g.b_);
        g.store(g.r_, out);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_numstd_mul_sis(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n, 1);
    // -77 lies within the range of 8 signed elements, -128 to 127, so one constant serves every
    // size.
    run_ours(state, [&] { return numstd_mul_sis(a.v(), -77); });
}

void BM_gmp_mul(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n, 1);
    Gmp g;
    // The operand is negative and so is the factor, so the product is positive; at 8 elements it
    // is at most 128 * 77 = 9856, well within 16 elements.
    std::vector<uint8_t> out(static_cast<size_t>(2 * n));
    for (auto _ : state) {
        g.load(g.a_, a.bytes, true);
        mpz_set_si(g.b_, -77);
        mpz_mul(g.q_, g.a_, g.b_);
        g.store(g.q_, out);
        benchmark::DoNotOptimize(out.data());
    }
}

// The relation returns a plain value, not a vector to free, so it is timed without run_ours and
// reports no allocation count.
void BM_numstd_lt_uu(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), b(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(numstd_lt_uu(a.v(), b.v()));
}

void BM_gmp_cmp(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n), b(n);
    Gmp g;
    // Both operands are packed anew on each pass, so the ratio charges GMP with the conversion as
    // well as with the compare.
    for (auto _ : state) {
        g.load(g.a_, a.bytes, false);
        g.load(g.b_, b.bytes, false);
        benchmark::DoNotOptimize(mpz_cmp(g.a_, g.b_) < 0);
    }
}

void BM_numstd_eq_un(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(numstd_eq_un(a.v(), 12345));
}

void BM_gmp_cmp_ui(benchmark::State& state)
{
    int n = static_cast<int>(state.range(0));
    Elems a(n);
    Gmp g;
    for (auto _ : state) {
        g.load(g.a_, a.bytes, false);
        // 12345 needs 14 bits, so at 8 elements, where the value is at most 255, the answer is
        // false whatever the operand.
        benchmark::DoNotOptimize(mpz_cmp_ui(g.a_, 12345) == 0);
    }
}

}  // namespace

BENCHMARK(BM_numstd_div_uuu)->Arg(8)->Arg(32)->Arg(64)->Arg(200);
BENCHMARK(BM_gmp_tdiv_qr)->Arg(8)->Arg(32)->Arg(64)->Arg(200);
BENCHMARK(BM_numstd_mod_sss)->Arg(8)->Arg(32)->Arg(64)->Arg(200);
BENCHMARK(BM_gmp_fdiv_r)->Arg(8)->Arg(32)->Arg(64)->Arg(200);
BENCHMARK(BM_numstd_mul_sis)->Arg(8)->Arg(32)->Arg(64)->Arg(200);
BENCHMARK(BM_gmp_mul)->Arg(8)->Arg(32)->Arg(64)->Arg(200);
BENCHMARK(BM_numstd_lt_uu)->Arg(8)->Arg(32)->Arg(64)->Arg(200);
BENCHMARK(BM_gmp_cmp)->Arg(8)->Arg(32)->Arg(64)->Arg(200);
BENCHMARK(BM_numstd_eq_un)->Arg(8)->Arg(32)->Arg(64)->Arg(200);
BENCHMARK(BM_gmp_cmp_ui)->Arg(8)->Arg(32)->Arg(64)->Arg(200);

int main(int argc, char** argv)
{
    std::vector<RatioPair> pairs;
    for (int n : kSizes) {
        // a is the suffix that the library appends to a run's name for its Arg, s the one for the
        // printed label. A name that differs from the registered one would not find its time.
        std::string a = "/" + std::to_string(n), s = " " + std::to_string(n);
        pairs.push_back({"numstd_div_uuu" + s, "BM_numstd_div_uuu" + a, "BM_gmp_tdiv_qr" + a});
        pairs.push_back({"numstd_mod_sss" + s, "BM_numstd_mod_sss" + a, "BM_gmp_fdiv_r" + a});
        pairs.push_back({"numstd_mul_sis" + s, "BM_numstd_mul_sis" + a, "BM_gmp_mul" + a});
        pairs.push_back({"numstd_lt_uu" + s, "BM_numstd_lt_uu" + a, "BM_gmp_cmp" + a});
        pairs.push_back({"numstd_eq_un" + s, "BM_numstd_eq_un" + a, "BM_gmp_cmp_ui" + a});
    }
    return RunWithRatios(argc, argv, "numeric_std operators against GMP (aim: at most 3 up to 64 elements)",
                         pairs);
}
