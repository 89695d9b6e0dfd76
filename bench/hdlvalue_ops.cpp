// The Verilog operators through their descriptor front ends, per family (bitwise AND,
// add, multiply, divide, modulo, shift left, less-than, power), four-state and two-state,
// at 8, 32, 64, 100 and 1,024 bits, against native uint64_t arithmetic (up to 64 bits)
// and GMP's mpn layer; and the dedicated 64-bit routines (vl_add64, vl_multiply64,
// vl_divide64_unsigned and their two-state forms) against native 64-bit operations.
// Prints ns per operation and each time over its peers'.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"

#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_arith.h"
#include "hdlvalue/vreg_divide.h"
#include "hdlvalue/vreg_logic.h"
#include "hdlvalue/vreg_shift.h"
#include "types/type_desc.h"

namespace {

// Widths 8, 32 and 64 get both peers, while 100 and 1024 exceed a native integer and get only the
// GMP one. 100 bits also leaves a partly filled top word, with 4 of its 32 bits in use.
constexpr uint32_t kWidths[] = {8, 32, 64, 100, 1024};
// Indexed by the numeric value of Family, so the two lists must keep the same order; otherwise a
// result would be printed under another operator's name.
const char* const kFamilies[] = {"and", "add", "mul", "div", "mod", "shl", "lt", "pow"};
constexpr int kFamilyCount = sizeof kFamilies / sizeof kFamilies[0];

enum Family { And, Add, Mul, Div, Mod, Shl, Lt, Pow };

// The state is shared by the whole run and never reseeded. Operand values therefore depend on
// which benchmarks ran before, and a routine and its peer get values of equal width but not the
// same bits.
uint32_t next_random()
{
    static uint32_t x = 0x12345678;
    return x = x * 1664525u + 1013904223u;
}

// n random bits in words; the divisor-like operand gets only half the width so that the
// division has a quotient to find.
std::vector<uint32_t> random_words(uint32_t n, uint32_t bits)
{
    // The two spare zero words let low64 read w[1] even for an 8-bit value, which fills only w[0].
    // The buffer keeps the size for n even when fewer bits are filled.
    std::vector<uint32_t> w(vl_words(n) + 2, 0);
    for (size_t i = 0; i < vl_words(bits); ++i)
        w[i] = next_random();
    // Trimming and then setting the top bit gives a value of exactly the requested length: with
    // bits = 5 the result lies in 16 to 31. A divisor built this way is never zero.
    w[vl_words(bits) - 1] &= vl_top_mask(bits);
    w[vl_words(bits) - 1] |= uint32_t{1} << ((bits - 1) % 32);
    return w;
}

// Spreads each word over a pair: the value goes in the even slot and the odd slot stays 0, which
// means every bit is known. Words {a, b} become {a, 0, b, 0}.
std::vector<uint32_t> as_pairs(const std::vector<uint32_t>& w)
{
    std::vector<uint32_t> p(2 * w.size(), 0);
    for (size_t i = 0; i < w.size(); ++i)
        p[2 * i] = w[i];
    return p;
}

struct Operands {
    type_desc td{};
    type_desc amount_td{};
    std::vector<uint32_t> x, y, r;
    // One four-state pair holding 5, matching the TD_REG descriptor of amount_td even when the
    // shifted value is two-state. 5 is below the smallest width, so the shift never moves out the
    // whole value.
    uint32_t amount[2] = {5, 0};

    Operands(uint32_t n, bool two_state, Family f)
    {
        td_init_vector(&td, two_state ? TD_BIT : TD_REG, 0, static_cast<int32_t>(n) - 1, 0);
        td_init_vector(&amount_td, TD_REG, 0, 31, 0);
        auto xw = random_words(n, n);
        // For division and modulo y is half as wide, rounded up: 50 bits against 100, or 4 against
        // 8.
        auto yw = random_words(n, f == Div || f == Mod ? (n + 1) / 2 : f == Pow ? 5 : n);
        x = two_state ? xw : as_pairs(xw);
        y = two_state ? yw : as_pairs(yw);
        // Sized from x, so the result buffer follows the same layout: single words for two-state,
        // pairs for four-state.
        r.assign(x.size(), 0);
    }
};

// The same calls serve both kinds of value; only the descriptor and the buffer layout differ. The
// switch sits inside the timed loop here and in the native and GMP peers, so its small cost falls
// on both sides of a ratio.
void BM_ours(benchmark::State& state, uint32_t n, bool two_state, Family f)
{
    Operands o(n, two_state, f);
    type_desc exp_td{};
    td_init_vector(&exp_td, TD_REG, 0, 31, 0);
    // Must stay equal to the exponent written into BM_native, or the power ratio would compare
    // different amounts of work.
    uint32_t exponent[2] = {25, 0};
    for (auto _ : state) {
        switch (f) {
        case And: vl_and_value(o.r.data(), &o.td, o.x.data(), o.y.data()); break;
        case Add: vl_add_value(o.r.data(), &o.td, o.x.data(), o.y.data()); break;
        case Mul: vl_multiply_value(o.r.data(), &o.td, o.x.data(), o.y.data()); break;
        case Div: vl_divide_value(o.r.data(), &o.td, o.x.data(), o.y.data()); break;
        case Mod: vl_modulo_value(o.r.data(), &o.td, o.x.data(), o.y.data()); break;
        case Shl: vl_shift_left_value(o.r.data(), &o.td, o.x.data(), o.amount, &o.amount_td); break;
        // The relation yields a single pair rather than a vector, so it goes to a local that has
        // to be kept alive explicitly.
        case Lt: {
            vl_pair p;
            vl_reg_relation(&p, o.x.data(), o.y.data(), &o.td, 1);
            benchmark::DoNotOptimize(p);
            break;
        }
        case Pow: vl_power_value(o.r.data(), &o.td, o.x.data(), &o.td, exponent, &exp_td); break;
        }
        benchmark::ClobberMemory();
    }
}

// The dedicated 64-bit routines (two pairs or a word pair per operand), as a caller that
// knows its width is 33 to 64 bits uses them.
void BM_fast64(benchmark::State& state, bool two_state, Family f)
{
    auto xw = random_words(64, 64);
    // The 32-bit divisor leaves its upper word zero, while the dividend fills all 64 bits.
    auto yw = random_words(64, f == Div ? 32 : 64);
    auto x = as_pairs(xw), y = as_pairs(yw);
    // Room for two pairs; the two-state routines need only two words for their 64 bits.
    uint32_t r[4];
    for (auto _ : state) {
        if (two_state) {
            switch (f) {
            case Add: vbit_add64(r, xw.data(), yw.data()); break;
            case Mul: vbit_multiply64(r, 64, xw.data(), yw.data()); break;
            // Stands for division: main registers this benchmark only for Add, Mul and Div, so
            // another family added there would need its own case.
            default: vbit_divide64(r, 64, xw.data(), yw.data()); break;
            }
        } else {
            switch (f) {
            case Add: vl_add64(r, x.data(), y.data()); break;
            case Mul: vl_multiply64(r, 64, x.data(), y.data()); break;
            default: vl_divide64_unsigned(r, 64, x.data(), y.data()); break;
            }
        }
        benchmark::ClobberMemory();
    }
}

uint64_t low64(const std::vector<uint32_t>& w) { return w[0] | uint64_t{w[1]} << 32; }

void BM_native(benchmark::State& state, uint32_t n, Family f)
{
    auto xw = random_words(n, n);
    auto yw = random_words(n, f == Div || f == Mod ? (n + 1) / 2 : f == Pow ? 5 : n);
    uint64_t x = low64(xw), y = low64(yw);
    // Shifting a 64-bit one by 64 is undefined, hence the separate case. At n = 8 the mask is
    // 0xff, which cuts a sum back to the width as a vector routine does.
    uint64_t mask = n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    unsigned amount = 5;
    for (auto _ : state) {
        // Hides the operand values from the compiler on each pass, so it cannot compute the result
        // once and move it out of the loop.
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(y);
        benchmark::DoNotOptimize(amount);
        uint64_t r = 0;
        switch (f) {
        case And: r = x & y; break;
        case Add: r = (x + y) & mask; break;
        case Mul: r = (x * y) & mask; break;
        case Div: r = x / y; break;
        case Mod: r = x % y; break;
        case Shl: r = (x << amount) & mask; break;
        case Lt: r = x < y; break;
        case Pow: {
            // Square and multiply: 25 is 16 + 8 + 1, so acc collects x, x^8 and x^16 in five
            // rounds. Unsigned wraparound keeps the low 64 bits exact, so one mask at the end is
            // enough.
            uint64_t b = x, acc = 1;
            for (unsigned e = 25; e; e >>= 1, b *= b)
                if (e & 1)
                    acc *= b;
            r = acc & mask;
            break;
        }
        }
        benchmark::DoNotOptimize(r);
    }
}

// Packs two 32-bit words into each limb, the even word in the low half. 100 bits are four words
// and become two limbs; the spare words of the operand are not read.
std::vector<mp_limb_t> limbs(const std::vector<uint32_t>& w, uint32_t bits)
{
    std::vector<mp_limb_t> l((bits + 63) / 64, 0);
    for (size_t i = 0; i < vl_words(bits); ++i)
        l[i / 2] |= static_cast<mp_limb_t>(w[i]) << (32 * (i % 2));
    return l;
}

// GMP has no fixed-width operations: the peer computes the full result (the product in
// 2n bits), which is the work a fixed-width routine must at least do.
void BM_gmp(benchmark::State& state, uint32_t n, Family f)
{
    uint32_t ybits = f == Div || f == Mod ? (n + 1) / 2 : n;
    auto xl = limbs(random_words(n, n), n);
    auto yl = limbs(random_words(n, ybits), ybits);
    // mpn_mul and mpn_tdiv_qr need the first operand to be at least as long as the second, and the
    // division also needs a nonzero top divisor limb. The half-width y and the top bit set by
    // random_words meet both.
    mp_size_t nn = static_cast<mp_size_t>(xl.size()), dn = static_cast<mp_size_t>(yl.size());
    // r must hold the full product of nn + dn limbs, at most twice nn.
    std::vector<mp_limb_t> q(nn + 1), r(2 * nn + 1);
    for (auto _ : state) {
        switch (f) {
        case And: mpn_and_n(r.data(), xl.data(), yl.data(), nn); break;
        case Add: mpn_add_n(r.data(), xl.data(), yl.data(), nn); break;
        case Mul: mpn_mul(r.data(), xl.data(), nn, yl.data(), dn); break;
        case Div:
        // One call delivers both quotient and remainder, so the div and mod peers do the same
        // work.
        case Mod: mpn_tdiv_qr(q.data(), r.data(), 0, xl.data(), nn, yl.data(), dn); break;
        case Shl: mpn_lshift(r.data(), xl.data(), nn, 5); break;
        case Lt: benchmark::DoNotOptimize(mpn_cmp(xl.data(), yl.data(), nn)); break;
        case Pow: break;
        }
        benchmark::ClobberMemory();
    }
}

// Builds both the registered name and the key used in the ratio pairs, for example four/add/64, so
// the two cannot drift apart.
std::string name(const char* who, int family, uint32_t n)
{
    return std::string(who) + "/" + kFamilies[family] + "/" + std::to_string(n);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<RatioPair> pairs;
    for (int f = 0; f < kFamilyCount; ++f) {
        auto fam = static_cast<Family>(f);
        for (uint32_t n : kWidths) {
            benchmark::RegisterBenchmark(name("four", f, n).c_str(), BM_ours, n, false, fam);
            benchmark::RegisterBenchmark(name("two", f, n).c_str(), BM_ours, n, true, fam);
            if (n <= 64) {
                benchmark::RegisterBenchmark(name("native", f, n).c_str(), BM_native, n, fam);
                for (const char* who : {"four", "two"})
                    pairs.push_back({name(who, f, n) + " / native", name(who, f, n), name("native", f, n)});
            }
            // The mpn layer has no power case in BM_gmp, so pow is compared only with the native
            // loop, up to 64 bits.
            if (fam != Pow) {
                benchmark::RegisterBenchmark(name("gmp", f, n).c_str(), BM_gmp, n, fam);
                for (const char* who : {"four", "two"})
                    pairs.push_back({name(who, f, n) + " / gmp", name(who, f, n), name("gmp", f, n)});
            }
        }
    }
    for (Family f : {Add, Mul, Div}) {
        for (const char* who : {"four64", "two64"}) {
            std::string n = name(who, f, 64);
            // The second letter tells the two forms apart: 'w' in two64, 'o' in four64. The native
            // peer at 64 bits was already registered by the loop above, so 64 must remain in
            // kWidths.
            benchmark::RegisterBenchmark(n.c_str(), BM_fast64, who[1] == 'w', f);
            pairs.push_back({n + " / native", n, name("native", f, 64)});
        }
    }
    return RunWithRatios(argc, argv, "vector operators against native integers and GMP", pairs);
}
