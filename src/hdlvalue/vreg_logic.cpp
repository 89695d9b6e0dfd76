// Four-state bitwise, logical, reduction, relational and equality operators.
#include "hdlvalue/vreg_logic.h"

#include <cmath>
#include <cstring>

#include "hdlvalue/vbit.h"
#include "hdlvalue/vbit_logic.h"
#include "hdlvalue/vreg.h"
#include "types/type_desc.h"
#include "types/vec_report.h"

namespace {

// Evaluates operators on values whose bits are split over two words, a and b: 0 is (0,0), 1 is
// (1,0), Z is (0,1) and X is (1,1). A vector is a run of such word pairs, lowest first, and width
// 0 stands for a double. The descriptor-taking forms sort values by storage: compact ones are
// loaded into one working pair, two-state ones go to the vbit routines, and the rest use the pair
// loops. Tests store a one-bit result and also return 1 for true, -1 for false and 0 for unknown.
constexpr uint32_t kOnes = ~uint32_t{0};

using PairOp = void (*)(uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2, uint32_t& a, uint32_t& b);
using VbitBinary = void (*)(uint32_t*, uint32_t, const uint32_t*, const uint32_t*);

void apply(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y, PairOp op)
{
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i) {
        // The results pass through locals, so both halves of a pair are read before either is
        // written and r can be the same array as x or y.
        uint32_t a, b;
        op(x[2 * i], x[2 * i + 1], y ? y[2 * i] : 0, y ? y[2 * i + 1] : 0, a, b);
        r[2 * i] = a;
        r[2 * i + 1] = b;
    }
    // Operators that complement also set the bits above the width, so the top pair is masked: at
    // width 36 only 4 bits of the second pair remain.
    if (nw) {
        uint32_t m = vl_top_mask(n);
        r[2 * nw - 2] &= m;
        r[2 * nw - 1] &= m;
    }
}

bool refuse(uint32_t n, const char* text)
{
    // Width 0 means a real operand, for which these operators have no meaning. Callers must stop
    // on true; their result is then left unwritten.
    if (n)
        return false;
    vec_report(2, "%s", text);
    return true;
}

void op_and(uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2, uint32_t& a, uint32_t& b)
{
    // A known 0 on either side forces 0, even against X or Z. Otherwise an unknown bit on either
    // side makes b 1, and setting a from b turns the result into X, never Z. For 1 and Z, a1 & b2
    // gives b = 1 and so a = 1; for 0 and Z both stay 0.
    b = (a1 & b2) | ((a2 | b2) & b1);
    a = b | (a1 & a2);
}
void op_nand(uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2, uint32_t& a, uint32_t& b)
{
    b = (a1 & b2) | ((a2 | b2) & b1);
    // b is the same as for AND, since inverting does not change which bits are unknown. OR-ing it
    // in last keeps an unknown bit at X after the complement.
    a = ~(a1 & a2) | b;
}
void op_or(uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2, uint32_t& a, uint32_t& b)
{
    // The mirror of AND: a known 1 on either side forces 1. For 1 and X, ~a1 is 0 and b1 is 0, so
    // b is 0 and a is 1; for 0 and X, b is 1 and the result is X.
    b = (~a1 & b2) | ((~a2 | b2) & b1);
    a = b | a1 | a2;
}
void op_nor(uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2, uint32_t& a, uint32_t& b)
{
    b = (~a1 & b2) | ((~a2 | b2) & b1);
    a = ~(a1 | a2) | b;
}
void op_xor(uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2, uint32_t& a, uint32_t& b)
{
    // No value of one operand can settle an exclusive or, so an unknown bit on either side gives
    // X.
    b = b1 | b2;
    a = b | (a1 ^ a2);
}
void op_xnor(uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2, uint32_t& a, uint32_t& b)
{
    b = b1 | b2;
    a = b | ~(a1 ^ a2);
}
void op_invert(uint32_t a1, uint32_t b1, uint32_t, uint32_t, uint32_t& a, uint32_t& b)
{
    b = b1;
    a = ~a1 | b1;
}
void op_z_to_x(uint32_t a1, uint32_t b1, uint32_t, uint32_t, uint32_t& a, uint32_t& b)
{
    b = b1;
    // Z is (0,1) and becomes (1,1), which is X; 0, 1 and X come out unchanged.
    a = a1 | b1;
}

// A front end: two-state values to the word routine, compact ones through a working
// pair, the rest to the pair routine.
void front(void* r, const type_desc* td, const void* x, const void* y, PairOp op, VbitBinary two,
           const char* refusal)
{
    uint32_t n = td->width;
    if (vl_is_real_kind(td) || n == 0) {
        vec_report(2, "%s", refusal);
        return;
    }
    // This test comes before the two-state one because a compact value can be two-state as well,
    // and its storage is not the word array the vbit routine expects.
    if (vl_is_compact(td)) {
        vl_pair px{}, py{}, pr{};
        vl_load_compact(&px, x, td);
        if (y)
            vl_load_compact(&py, y, td);
        // The working pair is passed as a two-word array, so this relies on vl_pair holding a
        // directly before b. A single pair covers at most 32 bits, hence the limit.
        apply(&pr.a, n > 32 ? 32 : n, &px.a, y ? &py.a : nullptr, op);
        vl_store_compact(r, td, pr);
        return;
    }
    auto* rw = static_cast<uint32_t*>(r);
    auto* xw = static_cast<const uint32_t*>(x);
    auto* yw = static_cast<const uint32_t*>(y);
    if (td_is_two_state(td)) {
        two(rw, n, xw, yw);
        return;
    }
    apply(rw, n, xw, yw, op);
}

// These two adapters give one-operand routines the two-operand signature that front calls; the
// second operand is ignored.
void vbit_not2(uint32_t* d, uint32_t n, const uint32_t* x, const uint32_t*) { vbit_not(d, n, x); }
void vbit_copy2(uint32_t* d, uint32_t n, const uint32_t* x, const uint32_t*) { vbit_copy(d, n, x); }

int truth_of(vl_pair* r, uint32_t a, uint32_t b)
{
    r->a = a;
    r->b = b;
    // b is tested first, so both X and Z count as unknown whatever a holds.
    if (b)
        return 0;
    return a ? 1 : -1;
}
int known(vl_pair* r, bool bit) { return truth_of(r, bit ? 1 : 0, 0); }
int unknown(vl_pair* r) { return truth_of(r, 1, 1); }

double as_real(const void* p)
{
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// Pair i of x and y over all words, with the top pair's bits above the width masked.
template <typename F>
void each_pair(const void* x, const void* y, uint32_t n, F f)
{
    auto* xv = static_cast<const uint32_t*>(x);
    auto* yv = static_cast<const uint32_t*>(y);
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i) {
        // Operands may carry stray bits above the width, so they are masked before the callback
        // sees them. The callback returns false to end the walk once the answer is settled.
        uint32_t m = i + 1 == nw ? vl_top_mask(n) : kOnes;
        if (!f(xv[2 * i] & m, xv[2 * i + 1] & m, yv[2 * i] & m, yv[2 * i + 1] & m))
            return;
    }
}

int parity(uint32_t s)
{
    // Folding the word onto its low byte and then onto 4 bits keeps the parity. The constant is a
    // table whose bit k is the parity of k. For 0x103 the folded value is 2, and bit 2 is 1,
    // matching its three set bits.
    s ^= (s >> 8) ^ (s >> 16) ^ (s >> 24);
    return (0x6996 >> ((s ^ (s >> 4)) & 0xF)) & 1;
}

// Scans a four-state operand: any known 0, known 1, unknown bit; and the parity of a.
struct Scan {
    bool zero = false, one = false, unk = false;
    // Only meaningful while unk is false, because X bits also have a set.
    int par = 0;
};
Scan scan(const uint32_t* x, uint32_t n)
{
    Scan s;
    size_t nw = vl_words(n);
    uint32_t p = 0;
    for (size_t i = 0; i < nw; ++i) {
        uint32_t m = i + 1 == nw ? vl_top_mask(n) : kOnes;
        uint32_t a = x[2 * i] & m, b = x[2 * i + 1] & m;
        // The mask is needed again here because the complements turn the cleared bits above the
        // width into ones, which would look like known zeros.
        if (~a & ~b & m)
            s.zero = true;
        if (a & ~b)
            s.one = true;
        if (b)
            s.unk = true;
        // XOR-ing the words together keeps the parity of the whole vector, so one parity call at
        // the end is enough.
        p ^= a;
    }
    s.par = parity(p);
    return s;
}

enum class Red { And, Nand, Or, Nor, Xor, Xnor };

int reduce(vl_pair* r, const uint32_t* x, uint32_t n, Red kind)
{
    // A deciding bit is looked for before unknown bits: an AND over 0, X, 1 is 0, while one over
    // 1, X, 1 is X. XOR has no deciding bit, so one unknown bit makes its result X.
    Scan s = scan(x, n);
    switch (kind) {
    case Red::And: return s.zero ? known(r, false) : s.unk ? unknown(r) : known(r, true);
    case Red::Nand: return s.zero ? known(r, true) : s.unk ? unknown(r) : known(r, false);
    case Red::Or: return s.one ? known(r, true) : s.unk ? unknown(r) : known(r, false);
    case Red::Nor: return s.one ? known(r, false) : s.unk ? unknown(r) : known(r, true);
    case Red::Xor: return s.unk ? unknown(r) : known(r, s.par != 0);
    case Red::Xnor: return s.unk ? unknown(r) : known(r, s.par == 0);
    }
    return 0;
}

// Indexed by the value of Red, so the order of the texts must follow the enumerators.
const char* const kRedText[] = {
    "Bitwise AND reduction operator invalid for REAL.", "Bitwise NAND reduction operator invalid for REAL.",
    "Bitwise OR reduction operator invalid for REAL.",  "Bitwise NOR reduction operator invalid for REAL.",
    "Bitwise XOR reduction operator invalid for REAL.", "Bitwise XNOR reduction operator invalid for REAL.",
};

int reduce_checked(vl_pair* r, const uint32_t* x, uint32_t n, Red kind)
{
    // A refused reduction returns 0, the same as an unknown result, but leaves r unwritten.
    if (refuse(n, kRedText[static_cast<int>(kind)]))
        return 0;
    return reduce(r, x, n, kind);
}

int reduce_value(vl_pair* r, const void* x, const type_desc* td, Red kind)
{
    uint32_t n = vl_is_real_kind(td) ? 0 : td->width;
    if (refuse(n, kRedText[static_cast<int>(kind)]))
        return 0;
    if (vl_is_compact(td)) {
        vl_pair p;
        vl_load_compact(&p, x, td);
        return reduce(r, &p.a, n > 32 ? 32 : n, kind);
    }
    if (td_is_two_state(td)) {
        // The vbit routines deliver a single word, so the unknown half of the pair is cleared
        // here.
        uint32_t out = 0;
        auto* w = static_cast<const uint32_t*>(x);
        int t = 0;
        switch (kind) {
        case Red::And: t = vbit_reduce_and(&out, w, n); break;
        case Red::Nand: t = vbit_reduce_nand(&out, w, n); break;
        case Red::Or: t = vbit_reduce_or(&out, w, n); break;
        case Red::Nor: t = vbit_reduce_nor(&out, w, n); break;
        case Red::Xor: t = vbit_reduce_xor(&out, w, n); break;
        case Red::Xnor: t = vbit_reduce_xnor(&out, w, n); break;
        }
        r->a = out;
        r->b = 0;
        return t;
    }
    return reduce(r, static_cast<const uint32_t*>(x), n, kind);
}

int32_t sext(uint32_t w, unsigned bits)
{
    // Moves the field's sign bit to bit 31 and shifts back arithmetically: 5 in 3 bits becomes -3.
    // bits must be from 1 to 32, as a shift by 32 is undefined.
    unsigned k = 32 - bits;
    return static_cast<int32_t>(w << k) >> k;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Bitwise
// ---------------------------------------------------------------------------------------
void vl_and(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    if (!refuse(n, "Bitwise AND operator invalid for REAL."))
        apply(r, n, x, y, op_and);
}
void vl_nand(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    if (!refuse(n, "Bitwise NAND operator invalid for REAL."))
        apply(r, n, x, y, op_nand);
}
void vl_or(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    if (!refuse(n, "Bitwise OR operator invalid for REAL."))
        apply(r, n, x, y, op_or);
}
void vl_nor(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    if (!refuse(n, "Bitwise NOR operator invalid for REAL."))
        apply(r, n, x, y, op_nor);
}
void vl_xor(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    if (!refuse(n, "Bitwise XOR operator invalid for REAL."))
        apply(r, n, x, y, op_xor);
}
void vl_xnor(uint32_t* r, uint32_t n, const uint32_t* x, const uint32_t* y)
{
    if (!refuse(n, "Bitwise XNOR operator invalid for REAL."))
        apply(r, n, x, y, op_xnor);
}
void vl_and_value(void* r, const type_desc* td, const void* x, const void* y)
{
    front(r, td, x, y, op_and, vbit_and, "Bitwise AND operator invalid for REAL.");
}
void vl_nand_value(void* r, const type_desc* td, const void* x, const void* y)
{
    front(r, td, x, y, op_nand, vbit_nand, "Bitwise NAND operator invalid for REAL.");
}
void vl_or_value(void* r, const type_desc* td, const void* x, const void* y)
{
    front(r, td, x, y, op_or, vbit_or, "Bitwise OR operator invalid for REAL.");
}
void vl_nor_value(void* r, const type_desc* td, const void* x, const void* y)
{
    front(r, td, x, y, op_nor, vbit_nor, "Bitwise NOR operator invalid for REAL.");
}
void vl_xor_value(void* r, const type_desc* td, const void* x, const void* y)
{
    front(r, td, x, y, op_xor, vbit_xor, "Bitwise XOR operator invalid for REAL.");
}
void vl_xnor_value(void* r, const type_desc* td, const void* x, const void* y)
{
    front(r, td, x, y, op_xnor, vbit_xnor, "Bitwise XNOR operator invalid for REAL.");
}

void vl_invert(uint32_t* r, uint32_t n, const uint32_t* x)
{
    if (!refuse(n, "Bitwise INVERT operator invalid for REAL."))
        apply(r, n, x, nullptr, op_invert);
}
void vl_z_to_x(uint32_t* r, uint32_t n, const uint32_t* x)
{
    if (!refuse(n, "Bitwise operator invalid for REAL."))
        apply(r, n, x, nullptr, op_z_to_x);
}
void vl_unknown_to_all_x(uint32_t* r, uint32_t n, const uint32_t* x)
{
    if (refuse(n, "Bitwise operator invalid for REAL."))
        return;
    // One unknown bit spoils the whole vector here, whereas vl_z_to_x changes only the Z bits.
    if (vl_has_unknown(x, n))
        vl_set_x(r, n);
    else if (r != x)
        std::memmove(r, x, 8 * vl_words(n));
}
void vl_invert_value(void* r, const type_desc* td, const void* x)
{
    front(r, td, x, nullptr, op_invert, vbit_not2, "Bitwise INVERT operator invalid for REAL.");
}
void vl_z_to_x_value(void* r, const type_desc* td, const void* x)
{
    front(r, td, x, nullptr, op_z_to_x, vbit_copy2, "Bitwise operator invalid for REAL.");
}
void vl_unknown_to_all_x_value(void* r, const type_desc* td, const void* x)
{
    // Two-state words have no unknown bits, so a copy is the whole job. A two-state descriptor of
    // width 0 goes on to the last call, which reports it.
    if (td_is_two_state(td) && !vl_is_compact(td) && td->width) {
        vbit_copy(static_cast<uint32_t*>(r), td->width, static_cast<const uint32_t*>(x));
        return;
    }
    if (vl_is_compact(td)) {
        vl_pair p;
        vl_load_compact(&p, x, td);
        // Any X or Z bit turns the value into X in all 32 positions of the working pair before it
        // is stored.
        if (p.b)
            p = vl_pair{kOnes, kOnes};
        vl_store_compact(r, td, p);
        return;
    }
    vl_unknown_to_all_x(static_cast<uint32_t*>(r), vl_is_real_kind(td) ? 0 : td->width,
                        static_cast<const uint32_t*>(x));
}

int vl_logical_not(uint32_t* r, uint32_t n, const void* x)
{
    vl_pair p{0, 0};
    const uint32_t* v;
    uint32_t w = n;
    if (n == 0) {
        double d = as_real(x);
        p.a = d == 0.0 ? 0 : 1;  // a NaN is not equal to 0.0: non-zero
        v = &p.a;
        w = 1;
    } else {
        v = static_cast<const uint32_t*>(x);
    }
    vl_pair out;
    // A 1 bit is looked for first: it makes the operand true, and the result 0, however many other
    // bits are unknown. Only without one do X or Z bits make the result X.
    int t;
    if (vl_has_one(v, w))
        t = known(&out, false);
    else if (vl_has_unknown(v, w))
        t = unknown(&out);
    else
        t = known(&out, true);
    r[0] = out.a;
    r[1] = out.b;
    return t;
}

int vl_logical_not_value(uint32_t* r, const type_desc* td, const void* x)
{
    if (vl_is_real_kind(td)) {
        // Brought to a plain double first, because the width 0 form reads exactly 8 bytes.
        double d = vl_read_real(x, td);
        return vl_logical_not(r, 0, &d);
    }
    if (vl_is_compact(td)) {
        vl_pair p;
        vl_load_compact(&p, x, td);
        return vl_logical_not(r, td->width > 32 ? 32 : td->width, &p);
    }
    if (td_is_two_state(td)) {
        int t = vbit_logical_not(&r[0], static_cast<const uint32_t*>(x), td->width);
        r[1] = 0;
        return t;
    }
    return vl_logical_not(r, td->width, x);
}

void vl_bitwise_identical(void* r, const type_desc* td, const void* x, const void* y)
{
    uint32_t n = td->width;
    if (td_is_two_state(td) && !vl_is_compact(td)) {
        vbit_equivalence(static_cast<uint32_t*>(r), td, static_cast<const uint32_t*>(x),
                         static_cast<const uint32_t*>(y));
        return;
    }
    auto* rw = static_cast<uint32_t*>(r);
    auto* xw = static_cast<const uint32_t*>(x);
    auto* yw = static_cast<const uint32_t*>(y);
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i) {
        // A bit is 1 where both halves of the pair agree, so X matches X and Z matches Z, but X
        // against Z gives 0. The result is always known, hence the cleared b word.
        uint32_t same = ~((xw[2 * i] ^ yw[2 * i]) | (xw[2 * i + 1] ^ yw[2 * i + 1]));
        rw[2 * i] = same;
        rw[2 * i + 1] = 0;
    }
    if (nw)
        rw[2 * nw - 2] &= vl_top_mask(n);
}

void vl_cond_masks(const type_desc* cond_td, const uint32_t* cond, uint32_t* unknown_out, uint32_t* ones_out,
                   uint32_t* zeros_out)
{
    // The three masks never overlap and together cover all 32 bits, so a merge can OR its three
    // selected sources. Two-state conditions have no b word, so cond[1] must not be read for them.
    if (td_is_two_state(cond_td)) {
        *unknown_out = 0;
        *ones_out = cond[0];
        *zeros_out = ~cond[0];
        return;
    }
    *unknown_out = cond[1];
    *ones_out = cond[0] & ~cond[1];
    *zeros_out = ~(cond[0] | cond[1]);
}

void vl_cond_merge(const type_desc* r_td, const type_desc* cond_td, uint32_t* r, const uint32_t* cond,
                   const uint32_t* x, const uint32_t* y)
{
    uint32_t unk, one, zero;
    vl_cond_masks(cond_td, cond, &unk, &one, &zero);
    uint32_t n = r_td->width;
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i) {
        uint32_t a1 = x[2 * i], b1 = x[2 * i + 1], a2 = y[2 * i], b2 = y[2 * i + 1];
        // Under an unknown condition a bit survives only if both sides hold the same known value.
        // Where they differ, or either is X or Z, diff is 1 in both halves and the bit becomes X;
        // even Z against Z gives X.
        uint32_t diff = (a1 ^ a2) | (b1 ^ b2) | b1 | b2;
        uint32_t ma = a1 | diff, mb = diff;
        r[2 * i] = (one & a1) | (zero & a2) | (unk & ma);
        r[2 * i + 1] = (one & b1) | (zero & b2) | (unk & mb);
    }
    if (nw) {
        r[2 * nw - 2] &= vl_top_mask(n);
        r[2 * nw - 1] &= vl_top_mask(n);
    }
}

void vl_cond_merge_value(const type_desc* r_td, const type_desc* cond_td, uint32_t* r, const uint32_t* cond,
                         const uint32_t* x, const uint32_t* y)
{
    if (td_is_two_state(r_td))
        vbit_bitwise_cond(r_td, cond_td, r, cond, x, y);
    else
        vl_cond_merge(r_td, cond_td, r, cond, x, y);
}

void vl_cond_combine(void* r, uint32_t n, const void* x, const void* y, int bitwise_flag)
{
    if (n == 0) {
        double a = as_real(x), b = as_real(y), out;
        // A NaN compares unequal to everything, itself included, so it gives 0.0 here.
        if (!bitwise_flag)
            out = a == b ? a : 0.0;
        else
            out = ((std::isnan(a) || std::isnan(b)) && !real_bits_equal(a, b)) ? 0.0 : a;
        std::memcpy(r, &out, 8);
        return;
    }
    auto* rw = static_cast<uint32_t*>(r);
    auto* xw = static_cast<const uint32_t*>(x);
    auto* yw = static_cast<const uint32_t*>(y);
    size_t nw = vl_words(n);
    if (bitwise_flag) {
        for (size_t i = 0; i < nw; ++i) {
            uint32_t a1 = xw[2 * i], b1 = xw[2 * i + 1], a2 = yw[2 * i], b2 = yw[2 * i + 1];
            // The same rule as the unknown branch of vl_cond_merge, applied to each bit.
            uint32_t diff = (a1 ^ a2) | (b1 ^ b2) | b1 | b2;
            rw[2 * i] = a1 | diff;
            rw[2 * i + 1] = diff;
        }
        rw[2 * nw - 2] &= vl_top_mask(n);
        rw[2 * nw - 1] &= vl_top_mask(n);
        return;
    }
    // The whole-value form is all or nothing: x is kept only when both sides are the same and
    // fully known, otherwise each bit becomes X.
    if (vl_identical(x, y, n) && !vl_has_unknown(xw, n)) {
        if (rw != xw)
            std::memmove(rw, xw, 8 * nw);
    } else {
        vl_set_x(rw, n);
    }
}

void vl_resolve_scalar(vl_pair* r, const vl_pair* x, const vl_pair* y)
{
    // Numbers the states 0, 1, Z = 2 and X = 3. Z yields to whatever the other side drives, equal
    // states stay as they are, and any other mix conflicts: 1 with Z gives 1, 0 with 1 gives X.
    unsigned cx = (x->b & 1) * 2 + (x->a & 1), cy = (y->b & 1) * 2 + (y->a & 1);
    if (cx == cy || cy == 2)
        *r = vl_pair{x->a & 1, x->b & 1};
    else if (cx == 2)
        *r = vl_pair{y->a & 1, y->b & 1};
    else
        *r = vl_pair{1, 1};
}

// ---------------------------------------------------------------------------------------
// Reductions
// ---------------------------------------------------------------------------------------
int vl_reduce_and(vl_pair* r, const uint32_t* x, uint32_t n) { return reduce_checked(r, x, n, Red::And); }
int vl_reduce_nand(vl_pair* r, const uint32_t* x, uint32_t n) { return reduce_checked(r, x, n, Red::Nand); }
int vl_reduce_or(vl_pair* r, const uint32_t* x, uint32_t n) { return reduce_checked(r, x, n, Red::Or); }
int vl_reduce_nor(vl_pair* r, const uint32_t* x, uint32_t n) { return reduce_checked(r, x, n, Red::Nor); }
int vl_reduce_xor(vl_pair* r, const uint32_t* x, uint32_t n) { return reduce_checked(r, x, n, Red::Xor); }
int vl_reduce_xnor(vl_pair* r, const uint32_t* x, uint32_t n) { return reduce_checked(r, x, n, Red::Xnor); }
int vl_reduce_and_value(vl_pair* r, const void* x, const type_desc* td)
{
    return reduce_value(r, x, td, Red::And);
}
int vl_reduce_nand_value(vl_pair* r, const void* x, const type_desc* td)
{
    return reduce_value(r, x, td, Red::Nand);
}
int vl_reduce_or_value(vl_pair* r, const void* x, const type_desc* td)
{
    return reduce_value(r, x, td, Red::Or);
}
int vl_reduce_nor_value(vl_pair* r, const void* x, const type_desc* td)
{
    return reduce_value(r, x, td, Red::Nor);
}
int vl_reduce_xor_value(vl_pair* r, const void* x, const type_desc* td)
{
    return reduce_value(r, x, td, Red::Xor);
}
int vl_reduce_xnor_value(vl_pair* r, const void* x, const type_desc* td)
{
    return reduce_value(r, x, td, Red::Xnor);
}

// ---------------------------------------------------------------------------------------
// Relations and equality
// ---------------------------------------------------------------------------------------
int vl_real_less(vl_pair* r, double x, double y) { return known(r, x < y); }
// Comparisons with a NaN are false in C++, so these relations give a known 0 for it, not an
// unknown result.
int vl_real_less_equal(vl_pair* r, double x, double y) { return known(r, x <= y); }
int vl_real_greater(vl_pair* r, double x, double y) { return known(r, x > y); }
int vl_real_greater_equal(vl_pair* r, double x, double y) { return known(r, x >= y); }

int vl_reg_relation(vl_pair* r, const void* x, const void* y, const type_desc* td, int test)
{
    if (vl_is_real_kind(td) || td->width == 0) {
        double a = vl_is_real_kind(td) ? vl_read_real(x, td) : as_real(x);
        double b = vl_is_real_kind(td) ? vl_read_real(y, td) : as_real(y);
        // The test codes are sums of 1 for less, 2 for equal and 4 for greater. Reals are compared
        // directly and not through that mask, because a NaN is none of the three.
        switch (test) {
        case 1: return vl_real_less(r, a, b);
        case 3: return vl_real_less_equal(r, a, b);
        case 4: return vl_real_greater(r, a, b);
        case 6: return vl_real_greater_equal(r, a, b);
        default: vec_report(2, "Invalid test parameter to vl_reg_relation."); return 0;
        }
    }
    uint32_t n = td->width;
    vl_pair px{}, py{};
    const uint32_t* xv;
    const uint32_t* yv;
    if (vl_is_compact(td)) {
        vl_load_compact(&px, x, td);
        vl_load_compact(&py, y, td);
        xv = &px.a;
        yv = &py.a;
        if (n > 32)
            n = 32;
    } else if (td_is_two_state(td)) {
        uint32_t out = 0;
        int t = vbit_relation(&out, x, y, td, test);
        r->a = out;
        r->b = 0;
        return t;
    } else {
        xv = static_cast<const uint32_t*>(x);
        yv = static_cast<const uint32_t*>(y);
    }
    size_t nw = vl_words(n);
    // Starts as equal; the highest word that differs fixes it as less or greater.
    int rel = 2;
    bool unk = false;
    bool sgn = td_flag(td, TDF_SIGNED);
    for (size_t i = nw; i-- > 0;) {
        uint32_t m = i + 1 == nw ? vl_top_mask(n) : kOnes;
        // The walk does not stop at the first difference, because an unknown bit in a lower word
        // still makes the whole result X.
        if ((xv[2 * i + 1] | yv[2 * i + 1]) & m)
            unk = true;
        if (rel != 2)
            continue;
        uint32_t a = xv[2 * i] & m, b = yv[2 * i] & m;
        if (a == b)
            continue;
        // Only the top word holds the sign; once the top words are equal, the lower ones compare
        // as unsigned. At width 40 the top word has 8 bits, so 0xFF there reads as -1 and is less
        // than 0x01.
        if (i + 1 == nw && sgn) {
            unsigned bits = (n - 1) % 32 + 1;
            rel = sext(a, bits) < sext(b, bits) ? 1 : 4;
        } else {
            rel = a < b ? 1 : 4;
        }
    }
    if (unk)
        return unknown(r);
    return known(r, (rel & test) != 0);
}

int vl_equal(vl_pair* r, const void* x, const void* y, uint32_t n)
{
    if (n == 0)
        return known(r, as_real(x) == as_real(y));
    bool differ = false, unk = false;
    each_pair(x, y, n, [&](uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2) {
        // A difference between two known bits settles the answer whatever else is unknown: 1X
        // against 0X gives 0, while 1X against 1X gives X. That is also why the walk may stop on
        // it.
        if ((a1 ^ a2) & ~b1 & ~b2)
            differ = true;
        if (b1 | b2)
            unk = true;
        return !differ;
    });
    if (differ)
        return known(r, false);
    return unk ? unknown(r) : known(r, true);
}

int vl_not_equal(vl_pair* r, const void* x, const void* y, uint32_t n)
{
    // Written as a negated equality, so a NaN counts as not equal to anything.
    if (n == 0)
        return known(r, !(as_real(x) == as_real(y)));
    vl_pair e;
    int t = vl_equal(&e, x, y, n);
    // Inverting must not turn an unknown comparison into a known one.
    if (t == 0)
        return unknown(r);
    return known(r, t < 0);
}

namespace {
bool real_case_equal(double a, double b)
{
    if (a == b)
        return true;
    if (!std::isnan(a) || !std::isnan(b))
        return false;
    // Two NaNs never compare equal with ==, so their bit patterns are compared instead.
    if (real_bits_equal(a, b))
        return true;
    // Two NaNs: any two X reals are identical, but Z is only itself.
    return !real_bits_equal(a, vl_real_z()) && !real_bits_equal(b, vl_real_z());
}
}  // namespace

int vl_case_equal(vl_pair* r, const void* x, const void* y, uint32_t n)
{
    // Reals cannot go through vl_identical, whose plain == would make a NaN differ from itself.
    if (n == 0)
        return known(r, real_case_equal(as_real(x), as_real(y)));
    return known(r, vl_identical(x, y, n) != 0);
}

int vl_case_not_equal(vl_pair* r, const void* x, const void* y, uint32_t n)
{
    if (n == 0)
        return known(r, !real_case_equal(as_real(x), as_real(y)));
    return known(r, vl_identical(x, y, n) == 0);
}

namespace {
// 1 equal, -1 differ, 0 unknown.
int wildcard(const void* x, const void* y, uint32_t n)
{
    bool differ = false, dropped = false;
    each_pair(x, y, n, [&](uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2) {
        // Unknown bits of y are wildcards and drop out; x has no such right, so its unknown bits
        // leave the result open. 10 against 1Z is equal, 1X against 10 is unknown, and 0X against
        // 10 differs, because a known mismatch wins.
        uint32_t compared = ~b2;
        if (compared & b1)
            dropped = true;
        if ((a1 ^ a2) & compared & ~b1)
            differ = true;
        return !differ;
    });
    if (differ)
        return -1;
    return dropped ? 0 : 1;
}
bool match(const void* x, const void* y, uint32_t n)
{
    bool same = true;
    each_pair(x, y, n, [&](uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2) {
        // Here an unknown bit on either side matches anything, so the answer is always known.
        if ((a1 ^ a2) & ~b1 & ~b2)
            same = false;
        return same;
    });
    return same;
}
}  // namespace

int vl_wildcard_equal(vl_pair* r, const void* x, const void* y, uint32_t n)
{
    if (refuse(n, "==? operator invalid for REAL."))
        return 0;
    int w = wildcard(x, y, n);
    return w == 0 ? unknown(r) : known(r, w > 0);
}
int vl_wildcard_not_equal(vl_pair* r, const void* x, const void* y, uint32_t n)
{
    if (refuse(n, "!=? operator invalid for REAL."))
        return 0;
    int w = wildcard(x, y, n);
    return w == 0 ? unknown(r) : known(r, w < 0);
}
int vl_match_equal(vl_pair* r, const void* x, const void* y, uint32_t n)
{
    if (refuse(n, "=?= operator invalid for REAL."))
        return 0;
    return known(r, match(x, y, n));
}
int vl_match_not_equal(vl_pair* r, const void* x, const void* y, uint32_t n)
{
    if (refuse(n, "=?= operator invalid for REAL."))
        return 0;
    return known(r, !match(x, y, n));
}

int vl_identical(const void* x, const void* y, uint32_t n)
{
    if (n == 0)
        return as_real(x) == as_real(y) ? 1 : 0;
    bool same = true;
    each_pair(x, y, n, [&](uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2) {
        // Both halves must agree, so this tells X from Z; the n == 0 case above compares values,
        // not bit patterns.
        same = a1 == a2 && b1 == b2;
        return same;
    });
    return same ? 1 : 0;
}
int vl_casex_equal(const void* x, const void* y, uint32_t n)
{
    if (n == 0)
        return as_real(x) == as_real(y) ? 1 : 0;
    bool same = true;
    each_pair(x, y, n, [&](uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2) {
        // X and Z on either side are don't-cares; only a difference between two known bits fails.
        same = ((a1 ^ a2) & ~b1 & ~b2) == 0;
        return same;
    });
    return same ? 1 : 0;
}
int vl_casez_equal(const void* x, const void* y, uint32_t n)
{
    if (n == 0)
        return as_real(x) == as_real(y) ? 1 : 0;
    bool same = true;
    each_pair(x, y, n, [&](uint32_t a1, uint32_t b1, uint32_t a2, uint32_t b2) {
        // Z on either side matches anything, because its a is 0 and its b masks the other side's
        // a. X has a set, so X against 1 compares 1 with 0 and fails, while X against X compares 0
        // with 0 and matches.
        same = (a1 & ~b2) == (a2 & ~b1);
        return same;
    });
    return same ? 1 : 0;
}

int vl_string_relation(vl_pair* r, const char* s1, const char* s2, int test)
{
    int c = 0;
    // The same pointer, including two NULLs, is equal without a walk; a single NULL is read as an
    // empty string.
    if (s1 != s2) {
        auto* a = reinterpret_cast<const unsigned char*>(s1 ? s1 : "");
        auto* b = reinterpret_cast<const unsigned char*>(s2 ? s2 : "");
        // Bytes are compared as unsigned, so characters above 127 sort after ASCII. The walk ends
        // at the first difference or at the common end; a prefix is less, as its NUL meets a
        // larger byte.
        while (*a && *a == *b) {
            ++a;
            ++b;
        }
        c = *a < *b ? -1 : *a > *b ? 1 : 0;
    }
    // The same codes as in vl_reg_relation, but any mask works here: 5 tests for not equal.
    int rel = c < 0 ? 1 : c > 0 ? 4 : 2;
    bool holds = (rel & test) != 0;
    if (r)
        *r = vl_pair{holds ? 1u : 0u, 0};
    // Strings have no unknown state, so 0 is never returned.
    return holds ? 1 : -1;
}
