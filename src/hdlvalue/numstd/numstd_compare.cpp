// std_logic_arith relational operators.
#include "hdlvalue/numstd/numstd_compare.h"

#include <algorithm>

#include "hdlvalue/numstd/numstd_report.h"

namespace {

// Answers each relational operator by wrapping both operands in a Side, which reads a vector or an
// integer as a two's-complement bit string without upper end, and handing the pair to relation.
// There a null vector settles the answer first, then a metavalue gives a fixed answer, and only
// after that does compare look at the bits at a common width. Only less, lesseq, equal and unequal
// are computed; the greater forms swap their operands and reuse the first two. The shared switch
// numstd_bit_mode turns the metavalue search off.
enum class Op { less, lesseq, equal, unequal };

// For an integer, v stays empty and len() is 0, so loops over elements skip it. In a vector buf[0]
// is the leftmost, most significant element.
struct Side {
    numstd_vec v{};
    int sign = 0;         // SIGNED vector
    bool is_int = false;  // an INTEGER
    int32_t value = 0;
    int32_t len() const { return is_int ? 0 : std::max(numstd_length(v), 0); }
    // The bit repeated above the top: "11" continues as 0011 when UNSIGNED and as 1111 when
    // SIGNED.
    unsigned ext() const
    {
        if (is_int)
            return value < 0;
        return (sign && len() > 0) ? (v.buf[0] & 1u) : 0u;
    }
    // Bit j from the least significant end, extended beyond the length.
    unsigned bit(int32_t j) const
    {
        // The shift count stops at 31 because shifting a 32-bit value further is undefined; from
        // there on the sign bit repeats, so bit 40 of -1 reads 1.
        if (is_int)
            return static_cast<unsigned>(value >> std::min(j, 31)) & 1u;
        return j < len() ? (v.buf[len() - 1 - j] & 1u) : ext();
    }
};

Side vec(numstd_vec v, int sign) { return {v, sign, false, 0}; }
Side integer(int32_t x) { return {{}, 1, true, x}; }

// Bit 1 of a code is set for '0', '1', 'L' and 'H' (2, 3, 6, 7) and clear for the metavalues. In
// bit mode the codes 0 and 1 lack it too, so the scan must be skipped there.
bool has_meta(const Side& s)
{
    if (s.is_int || numstd_bit_mode)
        return false;
    for (int32_t i = 0; i < s.len(); ++i)
        if (!(s.v.buf[i] & 2))
            return true;
    return false;
}

// The mask 3 lets weak codes match: 'H' is 7, and 7 & 3 is 3, the same as '1'. Called only by
// meta_order, hence never in bit mode, whose codes would not match.
bool all_of(const Side& s, unsigned bit)
{
    for (int32_t i = 0; i < s.len(); ++i)
        if ((s.v.buf[i] & 3u) != (2u | bit))
            return false;
    return true;
}

// -1, 0, 1 as two's-complement numbers of w bits.
int compare(const Side& l, const Side& r, int32_t w)
{
    for (int32_t j = w - 1; j >= 0; --j) {
        unsigned a = l.bit(j), b = r.bit(j);
        if (a == b)
            continue;
        // The top bit has negative weight, so the side that has it set is the smaller one. SIGNED
        // "10" against UNSIGNED "10" at w = 3 is 110 against 010: they differ at bit 2 and the
        // result is -1, since -2 < 2.
        if (j == w - 1)
            return a ? -1 : 1;
        return a ? 1 : -1;
    }
    return 0;
}

// The fixed answer of an ordering comparison with a metavalue.
int meta_order(const Side& l, const Side& r, bool bad_l, bool bad_r, Op op)
{
    if (l.is_int) {  // integer with a vector: bit p (UNSIGNED) or p-1 (SIGNED) of it decides
        int32_t p = r.len();
        int32_t k = r.sign ? p - 1 : p;
        // Bit k is the integer's sign at the width that relation would compare at. With a
        // 4-element UNSIGNED vector k is 4, so 16 answers 1 and 15 answers 0, for "<" and "<="
        // alike.
        return static_cast<int>((static_cast<uint32_t>(l.value) >> std::min(k, 31)) & 1u);
    }
    if (r.is_int || bad_l) {
        // An UNSIGNED L with a metavalue is "<=" R only if R is all ones and at least as long: for
        // two elements, "11" gives TRUE and "10" gives FALSE.
        if (!r.is_int && !l.sign && !r.sign && op == Op::lesseq && !bad_r)
            return r.len() >= l.len() && all_of(r, 1);
        return 0;
    }
    // Only R holds a metavalue.
    if (!l.sign && !r.sign)
        return op == Op::lesseq ? all_of(l, 0) : 0;
    // At least one side is SIGNED here. The answer is TRUE only for a SIGNED L whose leftmost
    // element is '1' or 'H', that is, a negative L.
    return l.sign && l.len() > 0 && (l.v.buf[0] & 3u) == 3u;
}

int relation(const Side& l, const Side& r, Op op)
{
    // An integer also has len() 0, so it must be exempted from the null test. Testing this before
    // the metavalue search means that a null operand draws message 78 alone.
    if ((!l.is_int && l.len() <= 0) || (!r.is_int && r.len() <= 0)) {
        int answer = op == Op::equal;
        numstd_report_arith(78, answer ? "TRUE" : "FALSE");
        return answer;
    }
    bool bad_l = has_meta(l), bad_r = has_meta(r);
    if (bad_l)
        numstd_warn_metavalue();
    if (bad_r)
        numstd_warn_metavalue();
    if (bad_l || bad_r) {
        switch (op) {
        // Two operands with metavalues are equal whatever their elements and lengths; if only one
        // has a metavalue, they are unequal.
        case Op::equal: return bad_l && bad_r;
        case Op::unequal: return !(bad_l && bad_r);
        default: {
            if (!l.is_int && !r.is_int && !l.sign && !r.sign && op == Op::less)
                return 0;
            if (!l.is_int && !r.is_int && !l.sign && !r.sign && bad_l && bad_r)
                return 0;
            return meta_order(l, r, bad_l, bad_r, op);
        }
        }
    }
    int32_t w;
    if (l.is_int || r.is_int) {
        const Side& v = l.is_int ? r : l;
        // The integer is cut to w bits as well: against UNSIGNED "0001" w is 5, and 33 (100001)
        // keeps 00001, so the two compare equal.
        w = v.sign ? v.len() : v.len() + 1;
    } else {
        // The extra position gives an UNSIGNED operand a 0 as its top bit. Without it, UNSIGNED
        // "11" would be read as -1 instead of 3.
        w = std::max(l.len(), r.len()) + 1;
    }
    int c = compare(l, r, w);
    switch (op) {
    case Op::less: return c < 0;
    case Op::lesseq: return c <= 0;
    case Op::equal: return c == 0;
    case Op::unequal: return c != 0;
    }
    return 0;
}

}  // namespace

int numstd_less_uu(numstd_vec l, numstd_vec r) { return relation(vec(l, 0), vec(r, 0), Op::less); }
int numstd_less_ss(numstd_vec l, numstd_vec r) { return relation(vec(l, 1), vec(r, 1), Op::less); }
int numstd_less_us(numstd_vec l, numstd_vec r) { return relation(vec(l, 0), vec(r, 1), Op::less); }
int numstd_less_su(numstd_vec l, numstd_vec r) { return relation(vec(l, 1), vec(r, 0), Op::less); }
int numstd_less_ui(numstd_vec l, int32_t r) { return relation(vec(l, 0), integer(r), Op::less); }
int numstd_less_si(numstd_vec l, int32_t r) { return relation(vec(l, 1), integer(r), Op::less); }
int numstd_less_iu(int32_t l, numstd_vec r) { return relation(integer(l), vec(r, 0), Op::less); }
int numstd_less_is(int32_t l, numstd_vec r) { return relation(integer(l), vec(r, 1), Op::less); }
int numstd_lesseq_uu(numstd_vec l, numstd_vec r) { return relation(vec(l, 0), vec(r, 0), Op::lesseq); }
int numstd_lesseq_ss(numstd_vec l, numstd_vec r) { return relation(vec(l, 1), vec(r, 1), Op::lesseq); }
int numstd_lesseq_us(numstd_vec l, numstd_vec r) { return relation(vec(l, 0), vec(r, 1), Op::lesseq); }
int numstd_lesseq_su(numstd_vec l, numstd_vec r) { return relation(vec(l, 1), vec(r, 0), Op::lesseq); }
int numstd_lesseq_ui(numstd_vec l, int32_t r) { return relation(vec(l, 0), integer(r), Op::lesseq); }
int numstd_lesseq_si(numstd_vec l, int32_t r) { return relation(vec(l, 1), integer(r), Op::lesseq); }
int numstd_lesseq_iu(int32_t l, numstd_vec r) { return relation(integer(l), vec(r, 0), Op::lesseq); }
int numstd_lesseq_is(int32_t l, numstd_vec r) { return relation(integer(l), vec(r, 1), Op::lesseq); }
int numstd_equal_uu(numstd_vec l, numstd_vec r) { return relation(vec(l, 0), vec(r, 0), Op::equal); }
int numstd_equal_ss(numstd_vec l, numstd_vec r) { return relation(vec(l, 1), vec(r, 1), Op::equal); }
int numstd_equal_us(numstd_vec l, numstd_vec r) { return relation(vec(l, 0), vec(r, 1), Op::equal); }
int numstd_equal_su(numstd_vec l, numstd_vec r) { return relation(vec(l, 1), vec(r, 0), Op::equal); }
int numstd_equal_ui(numstd_vec l, int32_t r) { return relation(vec(l, 0), integer(r), Op::equal); }
int numstd_equal_si(numstd_vec l, int32_t r) { return relation(vec(l, 1), integer(r), Op::equal); }
int numstd_equal_iu(int32_t l, numstd_vec r) { return relation(integer(l), vec(r, 0), Op::equal); }
int numstd_equal_is(int32_t l, numstd_vec r) { return relation(integer(l), vec(r, 1), Op::equal); }
int numstd_unequal_uu(numstd_vec l, numstd_vec r) { return relation(vec(l, 0), vec(r, 0), Op::unequal); }
int numstd_unequal_ss(numstd_vec l, numstd_vec r) { return relation(vec(l, 1), vec(r, 1), Op::unequal); }
int numstd_unequal_us(numstd_vec l, numstd_vec r) { return relation(vec(l, 0), vec(r, 1), Op::unequal); }
int numstd_unequal_su(numstd_vec l, numstd_vec r) { return relation(vec(l, 1), vec(r, 0), Op::unequal); }
int numstd_unequal_ui(numstd_vec l, int32_t r) { return relation(vec(l, 0), integer(r), Op::unequal); }
int numstd_unequal_si(numstd_vec l, int32_t r) { return relation(vec(l, 1), integer(r), Op::unequal); }
int numstd_unequal_iu(int32_t l, numstd_vec r) { return relation(integer(l), vec(r, 0), Op::unequal); }
int numstd_unequal_is(int32_t l, numstd_vec r) { return relation(integer(l), vec(r, 1), Op::unequal); }
// L > R is answered as R < L. The suffix letters swap with the operands, so the us form must call
// the su form and the other way round.
int numstd_greater_uu(numstd_vec l, numstd_vec r) { return numstd_less_uu(r, l); }
int numstd_greater_ss(numstd_vec l, numstd_vec r) { return numstd_less_ss(r, l); }
int numstd_greater_us(numstd_vec l, numstd_vec r) { return numstd_less_su(r, l); }
int numstd_greater_su(numstd_vec l, numstd_vec r) { return numstd_less_us(r, l); }
// After the swap the integer is on the left, so with a metavalue in the vector it is the integer
// branch of meta_order that answers.
int numstd_greater_ui(numstd_vec l, int32_t r) { return numstd_less_iu(r, l); }
int numstd_greater_si(numstd_vec l, int32_t r) { return numstd_less_is(r, l); }
int numstd_greater_iu(int32_t l, numstd_vec r) { return numstd_less_ui(r, l); }
int numstd_greater_is(int32_t l, numstd_vec r) { return numstd_less_si(r, l); }
int numstd_greatereq_uu(numstd_vec l, numstd_vec r) { return numstd_lesseq_uu(r, l); }
int numstd_greatereq_ss(numstd_vec l, numstd_vec r) { return numstd_lesseq_ss(r, l); }
int numstd_greatereq_us(numstd_vec l, numstd_vec r) { return numstd_lesseq_su(r, l); }
int numstd_greatereq_su(numstd_vec l, numstd_vec r) { return numstd_lesseq_us(r, l); }
int numstd_greatereq_ui(numstd_vec l, int32_t r) { return numstd_lesseq_iu(r, l); }
int numstd_greatereq_si(numstd_vec l, int32_t r) { return numstd_lesseq_is(r, l); }
int numstd_greatereq_iu(int32_t l, numstd_vec r) { return numstd_lesseq_ui(r, l); }
int numstd_greatereq_is(int32_t l, numstd_vec r) { return numstd_lesseq_si(r, l); }
