// std_logic_arith addition, subtraction, sign operators and multiplication.
#include "hdlvalue/numstd/numstd_arith.h"

#include <algorithm>
#include <cstring>

#include "hdlvalue/numstd/numstd_convert.h"

namespace {

// Implements the arithmetic in two styles that share the metavalue rules but not the machinery.
// The allocating forms convert operands to bit values in the library's work buffers and
// temporaries, then combine them there; numstd_meta_count carries what the conversions found to
// the step that decides between a value and the 'X' fill, so it is cleared before each operation.
// The `A` additions and subtractions instead walk both operands in place from the right end, one
// position at a time. Multiplication chooses a machine-integer, 128-bit or shift-and-add path by
// width, and both styles use it.
inline int32_t len(numstd_vec v) { return numstd_length(v); }
inline uint8_t code_of(unsigned bit) { return static_cast<uint8_t>(numstd_bit_mode ? bit : 2 | bit); }
numstd_vec null_result() { return numstd_new_result(0); }

// Vector with vector on n bits: both converted to the work form, then combined.
numstd_vec vec_vec(numstd_vec l, int sl, numstd_vec r, int sr, int32_t n, bool subtract)
{
    // One null operand is enough for a null result; nothing is converted, so a metavalue in the
    // other operand raises no warning.
    if (len(l) <= 0 || len(r) <= 0)
        return null_result();
    numstd_vec res = numstd_new_result(n);
    // Both conversions add to this counter and the combining step reads it: 0 computes, 1 fills
    // with 'X' and warns once, 2 warns twice. A count left from an earlier operation would turn a
    // good result into 'X'.
    numstd_meta_count = 0;
    uint8_t* w1 = numstd_work(1, static_cast<size_t>(n));
    uint8_t* w2 = numstd_work(2, static_cast<size_t>(n));
    numstd_to_bits(l, w1, n, sl);
    numstd_to_bits(r, w2, n, sr);
    if (subtract)
        numstd_sub_bits(res.buf, n, w1, w2);
    else
        numstd_add_bits(res.buf, n, w1, w2);
    return res;
}

// Addition commutes, so one case covers both operand orders; subtraction needs to know which side
// the integer stands on.
enum class IntOp { add, vec_minus_int, int_minus_vec };

// UNSIGNED with INTEGER: computed on p+1 bits, the top bit dropped by the sign-extending
// resize; a metavalue warns twice.
numstd_vec unsigned_int(numstd_vec v, int32_t x, IntOp op)
{
    int32_t p = len(v);
    if (p <= 0)
        return null_result();
    // The extra top bit is 0 for the vector, so it reads as non-negative beside a signed integer.
    // With v = "11" and x = 1, three bits give 011 + 001 = 100, and the resize to p = 2 leaves
    // "00".
    int32_t m = p + 1;
    numstd_meta_count = 0;
    uint8_t* w1 = numstd_work(1, static_cast<size_t>(m));
    numstd_to_bits(v, w1, m, 0);
    // Checked here rather than left to numstd_add_bits, because the fill has to cover the
    // p-element result, not the p+1-element temporary, and because this form warns twice for a
    // single bad operand.
    if (numstd_meta_count > 0) {
        numstd_vec res = numstd_new_result(p);
        numstd_warn_fill_x(res);
        numstd_warn_metavalue();
        return res;
    }
    numstd_vec t1 = numstd_temp_vector(1, m);
    numstd_vec t2 = numstd_temp_vector(2, m);
    // Written as plain bit values like w1, since the combining step takes both inputs in that
    // form; the sign flag makes a negative x fill the positions above 32 with ones.
    numstd_int_to_bits(x, t2, 1);
    switch (op) {
    case IntOp::add: numstd_add_bits(t1.buf, m, w1, t2.buf); break;
    case IntOp::vec_minus_int: numstd_sub_bits(t1.buf, m, w1, t2.buf); break;
    case IntOp::int_minus_vec: numstd_sub_bits(t1.buf, m, t2.buf, w1); break;
    }
    return numstd_conv_unsigned_s(t1, p);
}

// SIGNED with INTEGER on p bits; a metavalue warns once.
numstd_vec signed_int(numstd_vec v, int32_t x, IntOp op)
{
    int32_t p = len(v);
    numstd_vec res = numstd_new_result(p);
    // The result made above is already the null vector for p <= 0, so it is returned as it is.
    if (p <= 0)
        return res;
    numstd_meta_count = 0;
    uint8_t* w1 = numstd_work(1, static_cast<size_t>(p));
    numstd_to_bits(v, w1, p, 1);
    if (numstd_meta_count > 0) {
        numstd_warn_fill_x(res);
        return res;
    }
    // The integer is cut or sign-extended to the vector's own width, so the result wraps: "0111" +
    // 1 gives "1000", and only the low p bits of x matter.
    numstd_vec t1 = numstd_temp_vector(1, p);
    numstd_int_to_bits(x, t1, 1);
    switch (op) {
    case IntOp::add: numstd_add_bits(res.buf, p, w1, t1.buf); break;
    case IntOp::vec_minus_int: numstd_sub_bits(res.buf, p, w1, t1.buf); break;
    case IntOp::int_minus_vec: numstd_sub_bits(res.buf, p, t1.buf, w1); break;
    }
    return res;
}

// Vector with one element code. `extra` is the unconditional further warning of the
// unsigned subtractions.
numstd_vec vec_elem(numstd_vec v, int sign, uint8_t e, bool subtract, bool elem_first, bool extra)
{
    int32_t p = len(v);
    numstd_vec res = numstd_new_result(p);
    if (p <= 0)
        return res;
    numstd_meta_count = 0;
    uint8_t* w1 = numstd_work(1, static_cast<size_t>(p));
    numstd_to_bits(v, w1, p, sign);
    // Bit 1 of the code separates the two groups: 2, 3, 6 and 7 ('0', '1', 'L', 'H') have it set,
    // while 0, 1, 4, 5 and 8 do not. In bit mode the element is 0 or 1 and the test must be
    // skipped.
    bool defined = numstd_bit_mode || (e & 2);
    if (defined && numstd_meta_count == 0) {
        numstd_vec t1 = numstd_temp_vector(1, p);
        // The temporary arrives cleared, so setting its last position zero-extends the element. A
        // '1' therefore counts as +1 even beside a SIGNED vector, never as -1. The low bit of the
        // code is its value, so 'H' (7) acts as 1.
        t1.buf[p - 1] = e & 1;
        const uint8_t* a = elem_first ? t1.buf : w1;
        const uint8_t* b = elem_first ? w1 : t1.buf;
        if (subtract)
            numstd_sub_bits(res.buf, p, a, b);
        else
            numstd_add_bits(res.buf, p, a, b);
        return res;
    }
    bool vector_bad = numstd_meta_count > 0;
    // Warnings add up: one with the fill, one more when `extra` is set, and one more when vector
    // and element are both bad. numstd_sub_ul with 'X' on both sides thus gives three,
    // numstd_sub_sl two.
    numstd_warn_fill_x(res);
    if (extra)
        numstd_warn_metavalue();
    if (!defined && vector_bad)
        numstd_warn_metavalue();
    return res;
}

}  // namespace

numstd_vec numstd_add_uu(numstd_vec l, numstd_vec r)
{
    return vec_vec(l, 0, r, 0, std::max(len(l), len(r)), false);
}
numstd_vec numstd_add_ss(numstd_vec l, numstd_vec r)
{
    return vec_vec(l, 1, r, 1, std::max(len(l), len(r)), false);
}
// An unsigned operand gets one position more than its length, so that its top bit is not taken for
// a sign. "11" (3) plus signed "1" (-1) runs on max(2 + 1, 1) = 3 bits: 011 + 111 = 010, which is
// 2.
numstd_vec numstd_add_us(numstd_vec l, numstd_vec r)
{
    return vec_vec(l, 0, r, 1, std::max(len(l) + 1, len(r)), false);
}
numstd_vec numstd_add_su(numstd_vec l, numstd_vec r) { return numstd_add_us(r, l); }
numstd_vec numstd_add_ui(numstd_vec l, int32_t r) { return unsigned_int(l, r, IntOp::add); }
numstd_vec numstd_add_iu(int32_t l, numstd_vec r) { return numstd_add_ui(r, l); }
numstd_vec numstd_add_si(numstd_vec l, int32_t r) { return signed_int(l, r, IntOp::add); }
numstd_vec numstd_add_is(int32_t l, numstd_vec r) { return numstd_add_si(r, l); }
numstd_vec numstd_add_ul(numstd_vec l, uint8_t r) { return vec_elem(l, 0, r, false, false, false); }
numstd_vec numstd_add_lu(uint8_t l, numstd_vec r) { return numstd_add_ul(r, l); }
numstd_vec numstd_add_sl(numstd_vec l, uint8_t r) { return vec_elem(l, 1, r, false, false, false); }
numstd_vec numstd_add_ls(uint8_t l, numstd_vec r) { return numstd_add_sl(r, l); }
numstd_vec numstd_sub_uu(numstd_vec l, numstd_vec r)
{
    return vec_vec(l, 0, r, 0, std::max(len(l), len(r)), true);
}
numstd_vec numstd_sub_ss(numstd_vec l, numstd_vec r)
{
    return vec_vec(l, 1, r, 1, std::max(len(l), len(r)), true);
}
numstd_vec numstd_sub_us(numstd_vec l, numstd_vec r)
{
    return vec_vec(l, 0, r, 1, std::max(len(l) + 1, len(r)), true);
}
// The extra position goes to whichever operand is unsigned, here the right one. Subtraction cannot
// be passed on with swapped operands as numstd_add_su does, so both mixed orders are spelled out.
numstd_vec numstd_sub_su(numstd_vec l, numstd_vec r)
{
    return vec_vec(l, 1, r, 0, std::max(len(l), len(r) + 1), true);
}
numstd_vec numstd_sub_ui(numstd_vec l, int32_t r) { return unsigned_int(l, r, IntOp::vec_minus_int); }
numstd_vec numstd_sub_iu(int32_t l, numstd_vec r) { return unsigned_int(r, l, IntOp::int_minus_vec); }
numstd_vec numstd_sub_si(numstd_vec l, int32_t r) { return signed_int(l, r, IntOp::vec_minus_int); }
numstd_vec numstd_sub_is(int32_t l, numstd_vec r) { return signed_int(r, l, IntOp::int_minus_vec); }
numstd_vec numstd_sub_ul(numstd_vec l, uint8_t r) { return vec_elem(l, 0, r, true, false, true); }
numstd_vec numstd_sub_lu(uint8_t l, numstd_vec r) { return vec_elem(r, 0, l, true, true, true); }
numstd_vec numstd_sub_sl(numstd_vec l, uint8_t r) { return vec_elem(l, 1, r, true, false, false); }
numstd_vec numstd_sub_ls(uint8_t l, numstd_vec r) { return vec_elem(r, 1, l, true, true, false); }

numstd_vec numstd_neg(numstd_vec v)
{
    int32_t p = len(v);
    numstd_vec res = numstd_new_result(p);
    if (p <= 0)
        return res;
    // numstd_elem_resize counts metavalues here while copying into the result; the negation then
    // works in place on element codes, or the fill replaces the partial copy.
    numstd_meta_count = 0;
    numstd_elem_resize(v, res.buf, p, 1);
    if (numstd_meta_count > 0)
        numstd_warn_fill_x(res);
    else
        numstd_negate_bits(res.buf, p, 1);
    return res;
}

namespace {
// Looks at the leftmost element alone. A metavalue there, or an empty vector, answers false, which
// sends ABS to the negation and its handling of unknown and null operands.
bool non_negative(numstd_vec v)
{
    if (len(v) <= 0)
        return false;
    uint8_t c = v.buf[0];
    return numstd_bit_mode ? c == 0 : (c == 2 || c == 6);
}
}  // namespace

// The return value has two kinds of ownership: a non-negative operand comes back as the same pair,
// sharing its buffer, whereas the other path returns a new vector. A caller that frees both
// operand and result has to tell them apart.
numstd_vec numstd_abs(numstd_vec v) { return non_negative(v) ? v : numstd_neg(v); }
numstd_vec numstd_pos_u(numstd_vec v) { return v; }
numstd_vec numstd_pos_s(numstd_vec v) { return v; }

// ---------------------------------------------------------------------------------------
// Multiplication
// ---------------------------------------------------------------------------------------
void numstd_add_shifted(uint8_t* dst, const uint8_t* src, int32_t n)
{
    // The masks accept bit values as well as element codes, but what is stored is always 0 or 1.
    // For n = 4, 0110 plus 0011 leaves 1001 in dst.
    unsigned carry = 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        unsigned sum = carry + (dst[i] & 1) + (src[i] & 1);
        dst[i] = static_cast<uint8_t>(sum & 1);
        carry = sum >> 1;
    }
}

namespace {

// Under numstd_no_drop_check the fill is silent and `both_bad` is ignored, which is why callers
// may skip reading the second operand in that mode.
void mul_failed(numstd_vec result, bool both_bad)
{
    if (numstd_no_drop_check) {
        numstd_fill_x(result);
        return;
    }
    numstd_warn_fill_x(result);
    if (both_bad)
        numstd_warn_metavalue();
}

// The machine-integer paths of up to 64 result bits. Returns false when an operand held a
// metavalue (after the failure handling).
bool mul_small(numstd_vec result, int32_t n, numstd_vec l, numstd_vec r, int sl, int sr, bool signed_out)
{
    int okl = 0, okr = 0;
    if (n <= 32) {
        auto a = static_cast<uint32_t>(numstd_to_int32(l, sl, &okl));
        // The right operand is read even after a bad left one unless numstd_no_drop_check is on,
        // because the number of warnings depends on whether both are bad.
        uint32_t b = 0;
        if (okl || !numstd_no_drop_check)
            b = static_cast<uint32_t>(numstd_to_int32(r, sr, &okr));
        if (okl && okr) {
            // Multiplying as unsigned makes overflow wrap instead of being undefined, and the low
            // bits are the same for signed operands. "11" (-1) times "10" (-2) becomes 0xFFFFFFFF
            // * 0xFFFFFFFE, whose low 32 bits are 2, written as "0010".
            numstd_from_int32(static_cast<int32_t>(a * b), result, signed_out);
            return true;
        }
    } else {
        auto a = static_cast<uint64_t>(numstd_to_int64(l, sl, &okl));
        uint64_t b = 0;
        if (okl || !numstd_no_drop_check)
            b = static_cast<uint64_t>(numstd_to_int64(r, sr, &okr));
        if (okl && okr) {
            numstd_from_int64(static_cast<int64_t>(a * b), result, signed_out);
            return true;
        }
    }
    mul_failed(result, !okl && !okr);
    return false;
}

// Results of up to 128 elements from operands of up to 64: one 128-bit multiplication
// gives what shift-and-add gives, metavalue handling included.
void mul_wide(numstd_vec result, int32_t n, numstd_vec l, numstd_vec r, int sl, int sr, bool signed_out)
{
    int okl = 0, okr = 0;
    int64_t a = numstd_to_int64(l, sl, &okl), b = 0;
    if (okl || !numstd_no_drop_check)
        b = numstd_to_int64(r, sr, &okr);
    if (!okl || !okr) {
        mul_failed(result, !okl && !okr);
        return;
    }
    using u128 = unsigned __int128;
    // An unsigned operand passes through uint64_t first; a 64-element value with its top bit set
    // is negative as int64_t, and widening it directly would smear that bit over the upper half.
    u128 x = sl ? static_cast<u128>(static_cast<__int128>(a)) : static_cast<u128>(static_cast<uint64_t>(a));
    u128 y = sr ? static_cast<u128>(static_cast<__int128>(b)) : static_cast<u128>(static_cast<uint64_t>(b));
    u128 product = x * y;  // wraps, as the element arithmetic does
    unsigned ext = signed_out ? static_cast<unsigned>(product >> 127) : 0u;
    for (int32_t i = 0; i < n; ++i) {
        unsigned bit = i < 128 ? static_cast<unsigned>((product >> i) & 1u) : ext;
        result.buf[n - 1 - i] = code_of(bit);
    }
}

// Shift-and-add on bit values: the shorter operand is the multiplier.
void mul_long(numstd_vec result, int32_t n, numstd_vec l, numstd_vec r, int sl, int sr)
{
    // The loop below runs once per multiplier bit, so the shorter operand saves passes. Sign flags
    // are swapped along with the operands; on equal lengths the left one is the multiplier.
    bool right_shorter = len(r) < len(l);
    numstd_vec s = right_shorter ? r : l, t = right_shorter ? l : r;
    int ss = right_shorter ? sr : sl, st = right_shorter ? sl : sr;
    int32_t e = len(s);
    // The second buffer needs n positions for the multiplicand and e zeros behind it for the
    // shifts. It is requested at full size at once, because growing a work buffer does not keep
    // its contents.
    size_t need = static_cast<size_t>(n) + static_cast<size_t>(e);
    uint8_t* w1 = numstd_work(1, need);
    uint8_t* w2 = numstd_work(2, need);
    numstd_meta_count = 0;
    numstd_to_bits(s, w1, e, ss);
    bool s_bad = numstd_meta_count > 0, t_bad = false;
    if (!(s_bad && numstd_no_drop_check)) {
        // Cleared again so that each operand's state is known separately; a shared count could not
        // tell which one was bad.
        numstd_meta_count = 0;
        numstd_to_bits(t, w2, n, st);
        t_bad = numstd_meta_count > 0;
    }
    if (s_bad || t_bad) {
        mul_failed(result, s_bad && t_bad);
        return;
    }
    // Signs are read before the magnitudes are formed in place. The most negative value stays the
    // same pattern but is then read as unsigned: "100" (-4) negates to 100, which is the magnitude
    // 4.
    bool s_neg = ss && e > 0 && w1[0];
    bool t_neg = st && n > 0 && w2[0];
    bool saved = numstd_bit_mode;
    numstd_bit_mode = 1;  // the magnitudes are bit values whatever the element kind
    if (s_neg)
        numstd_negate_bits(w1, e, 0);
    if (t_neg)
        numstd_negate_bits(w2, n, 0);
    numstd_bit_mode = saved;
    // The zeros turn a shift into a pointer offset. With n = 4 and multiplicand 0011 the buffer
    // holds 0011 00; starting one element later reads 0110, the value doubled, and the bits
    // shifted out on the left are lost as n-bit wrapping requires.
    std::memset(w2 + n, 0, static_cast<size_t>(e));
    std::memset(result.buf, 0, static_cast<size_t>(n));
    for (int32_t k = 0; k < e; ++k)
        if (w1[e - 1 - k])
            numstd_add_shifted(result.buf, w2 + k, n);
    // Must come before the codes are added: up to here the result holds bare 0/1 values, and the
    // final OR turns them into 2 and 3.
    if (s_neg != t_neg)
        numstd_negate_bits(result.buf, n, 0);
    if (!numstd_bit_mode)
        for (int32_t i = 0; i < n; ++i)
            result.buf[i] |= 2;
}

// `extra` is 1 for the mixed kinds, giving p+q+1 elements.
numstd_vec mul_new(numstd_vec l, numstd_vec r, int sl, int sr, int extra)
{
    if (len(l) <= 0 || len(r) <= 0)
        return null_result();
    int32_t n = len(l) + len(r) + extra;
    numstd_vec res = numstd_new_result(n);
    numstd_meta_count = 0;
    if (!sl && !sr)
        numstd_mul_unsigned(res, n, l, r);
    else
        numstd_mul_signed(res, n, l, r, sl, sr);
    return res;
}

// A null operand leaves the destination as it was, without a fill or a warning. The destination's
// length, not the operands', sets the number of product bits kept.
numstd_vec mul_into(numstd_vec l, numstd_vec r, int sl, int sr, numstd_vec dst)
{
    int32_t n = len(dst);
    if (n <= 0 || len(l) <= 0 || len(r) <= 0)
        return dst;
    numstd_meta_count = 0;
    if (!sl && !sr)
        numstd_mul_unsigned(dst, n, l, r);
    else
        numstd_mul_signed(dst, n, l, r, sl, sr);
    return dst;
}

}  // namespace

// Width picks the method: 40 by 40 elements gives n = 80 and the 128-bit path, while 100 by 20
// gives n = 120 but goes to shift-and-add, because one operand exceeds 64 elements.
void numstd_mul_unsigned(numstd_vec result, int32_t n, numstd_vec l, numstd_vec r)
{
    if (n <= 0)
        return;
    if (n <= 64)
        mul_small(result, n, l, r, 0, 0, false);
    else if (n <= 128 && len(l) <= 64 && len(r) <= 64)
        mul_wide(result, n, l, r, 0, 0, false);
    else
        mul_long(result, n, l, r, 0, 0);
}

// Chooses by the same limits as the unsigned form; the signs then matter for reading the operands
// and for extending the product.
void numstd_mul_signed(numstd_vec result, int32_t n, numstd_vec l, numstd_vec r, int sl, int sr)
{
    if (n <= 0)
        return;
    if (n <= 64)
        mul_small(result, n, l, r, sl, sr, true);
    else if (n <= 128 && len(l) <= 64 && len(r) <= 64)
        mul_wide(result, n, l, r, sl, sr, true);
    else
        mul_long(result, n, l, r, sl, sr);
}

numstd_vec numstd_mul_uu(numstd_vec l, numstd_vec r) { return mul_new(l, r, 0, 0, 0); }
numstd_vec numstd_mul_ss(numstd_vec l, numstd_vec r) { return mul_new(l, r, 1, 1, 0); }
numstd_vec numstd_mul_su(numstd_vec l, numstd_vec r) { return mul_new(l, r, 1, 0, 1); }
numstd_vec numstd_mul_us(numstd_vec l, numstd_vec r) { return mul_new(l, r, 0, 1, 1); }
numstd_vec numstd_mul_uuA(numstd_vec l, numstd_vec r, numstd_vec dst) { return mul_into(l, r, 0, 0, dst); }
numstd_vec numstd_mul_ssA(numstd_vec l, numstd_vec r, numstd_vec dst) { return mul_into(l, r, 1, 1, dst); }
numstd_vec numstd_mul_suA(numstd_vec l, numstd_vec r, numstd_vec dst) { return mul_into(l, r, 1, 0, dst); }
numstd_vec numstd_mul_usA(numstd_vec l, numstd_vec r, numstd_vec dst) { return mul_into(l, r, 0, 1, dst); }

// ---------------------------------------------------------------------------------------
// Into a supplied destination: operands read in place from the right end.
// ---------------------------------------------------------------------------------------
namespace {

// One view for the three kinds of operand, so a single loop serves them all. It does not own the
// buffer. A null vector without a buffer looks like an integer, and since its value is 0 it acts
// as zero.
struct Operand {
    const uint8_t* buf = nullptr;  // NULL for an integer
    int32_t len = 0;               // 0 for an integer
    int sign = 0;
    int32_t value = 0;  // the integer
};

Operand vec_operand(numstd_vec v, int sign) { return {v.buf, std::max(len(v), 0), sign, 0}; }
Operand int_operand(int32_t x) { return {nullptr, 0, 1, x}; }

// The bit standing for every position left of an operand's own elements: the integer's sign, the
// leading bit of a signed vector, or 0 for an unsigned one.
unsigned ext_bit(const Operand& o)
{
    if (!o.buf)
        return o.value < 0 ? 1 : 0;
    return (o.sign && o.len > 0) ? (o.buf[0] & 1) : 0;
}

void fill_dst_x(numstd_vec dst) { numstd_fill_x(dst); }

// Reports the first metavalue (found in `bad` at position i, reading a before b at each
// position), scans what the other operand still holds, and fills the destination.
void meta_stop(const Operand& a, const Operand& b, bool bad_is_a, int32_t i, numstd_vec dst)
{
    numstd_warn_metavalue();
    const Operand& other = bad_is_a ? b : a;
    // At position i, `a` is read before `b`. If `a` was bad, b's element i is still unread; if `b`
    // was bad, a's has been read already. With both of length 4 and `a` bad at i = 1, b has 3
    // elements left, its leftmost three.
    int32_t unread = bad_is_a ? other.len - i : other.len - 1 - i;
    // numstd_has_metavalue is called for its warning, so a second one appears when the other
    // operand is bad too. An integer has no buffer and is skipped.
    if (other.buf && unread > 0)
        numstd_has_metavalue(other.buf, unread);
    fill_dst_x(dst);
}

// a + b or a - b into dst; returns false after a metavalue.
bool add_into(const Operand& a, const Operand& b, bool subtract, numstd_vec dst)
{
    int32_t d = len(dst);
    int32_t n = std::max(a.len, b.len);
    unsigned ea = ext_bit(a), eb = ext_bit(b);
    // Subtraction is a + NOT b + 1: the 1 enters as the first carry and each bit of b is inverted
    // below.
    unsigned carry = subtract ? 1 : 0;
    for (int32_t i = 0; i < n; ++i) {
        unsigned ba, bb;
        if (i < a.len) {
            uint8_t c = a.buf[a.len - 1 - i];
            if (numstd_is_meta_code(c)) {
                meta_stop(a, b, true, i, dst);
                return false;
            }
            ba = c & 1;
        } else {
            // Shifting a 32-bit value by 32 or more is undefined, so the count stops at 31, where
            // the sign bit is found.
            ba = a.buf ? ea : static_cast<unsigned>((a.value >> std::min(i, 31)) & 1);
        }
        if (i < b.len) {
            uint8_t c = b.buf[b.len - 1 - i];
            if (numstd_is_meta_code(c)) {
                meta_stop(a, b, false, i, dst);
                return false;
            }
            bb = c & 1;
        } else {
            bb = b.buf ? eb : static_cast<unsigned>((b.value >> std::min(i, 31)) & 1);
        }
        if (subtract)
            bb ^= 1;
        unsigned sum = ba + bb + carry;
        // Positions beyond the destination are still computed, because a metavalue there must make
        // the whole result unknown.
        if (i < d)
            dst.buf[d - 1 - i] = code_of(sum & 1);
        carry = sum >> 1;
    }
    // One element past the longer operand receives the next sum bit. Unsigned "11" + "01" into
    // three elements leaves 00 with carry 1, then writes 1 for "100". Elements further left keep
    // their old contents.
    if (d > n)
        dst.buf[d - 1 - n] = code_of(carry ^ ea ^ (subtract ? eb ^ 1 : eb));
    return true;
}

// `extra` gives the second warning that the unsigned integer forms and the unsigned element
// subtractions raise, matching unsigned_int and vec_elem. An empty destination returns before any
// operand is read, so it warns about nothing.
numstd_vec into(const Operand& a, const Operand& b, bool subtract, numstd_vec dst, bool extra)
{
    if (len(dst) <= 0)
        return dst;
    if (!add_into(a, b, subtract, dst) && extra)
        numstd_warn_metavalue();
    return dst;
}

}  // namespace

numstd_vec numstd_add_uuA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return into(vec_operand(l, 0), vec_operand(r, 0), false, d, false);
}
numstd_vec numstd_add_ssA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return into(vec_operand(l, 1), vec_operand(r, 1), false, d, false);
}
numstd_vec numstd_add_usA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return into(vec_operand(l, 0), vec_operand(r, 1), false, d, false);
}
numstd_vec numstd_add_suA(numstd_vec l, numstd_vec r, numstd_vec d) { return numstd_add_usA(r, l, d); }
numstd_vec numstd_add_uiA(numstd_vec l, int32_t r, numstd_vec d)
{
    return into(vec_operand(l, 0), int_operand(r), false, d, true);
}
numstd_vec numstd_add_iuA(int32_t l, numstd_vec r, numstd_vec d) { return numstd_add_uiA(r, l, d); }
numstd_vec numstd_add_siA(numstd_vec l, int32_t r, numstd_vec d)
{
    return into(vec_operand(l, 1), int_operand(r), false, d, false);
}
numstd_vec numstd_add_isA(int32_t l, numstd_vec r, numstd_vec d) { return numstd_add_siA(r, l, d); }
numstd_vec numstd_add_ulA(numstd_vec l, uint8_t r, numstd_vec d)
{
    // The element becomes a one-element unsigned vector over the by-value parameter, so the loop
    // tests it for metavalues and extends it with zeros. The pointer is used only during this
    // call.
    return into(vec_operand(l, 0), {&r, 1, 0, 0}, false, d, false);
}
numstd_vec numstd_add_luA(uint8_t l, numstd_vec r, numstd_vec d) { return numstd_add_ulA(r, l, d); }
numstd_vec numstd_add_slA(numstd_vec l, uint8_t r, numstd_vec d)
{
    return into(vec_operand(l, 1), {&r, 1, 0, 0}, false, d, false);
}
numstd_vec numstd_add_lsA(uint8_t l, numstd_vec r, numstd_vec d) { return numstd_add_slA(r, l, d); }
numstd_vec numstd_sub_uuA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return into(vec_operand(l, 0), vec_operand(r, 0), true, d, false);
}
numstd_vec numstd_sub_ssA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return into(vec_operand(l, 1), vec_operand(r, 1), true, d, false);
}
numstd_vec numstd_sub_usA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return into(vec_operand(l, 0), vec_operand(r, 1), true, d, false);
}
numstd_vec numstd_sub_suA(numstd_vec l, numstd_vec r, numstd_vec d)
{
    return into(vec_operand(l, 1), vec_operand(r, 0), true, d, false);
}
numstd_vec numstd_sub_uiA(numstd_vec l, int32_t r, numstd_vec d)
{
    return into(vec_operand(l, 0), int_operand(r), true, d, true);
}
numstd_vec numstd_sub_iuA(int32_t l, numstd_vec r, numstd_vec d)
{
    return into(int_operand(l), vec_operand(r, 0), true, d, true);
}
numstd_vec numstd_sub_siA(numstd_vec l, int32_t r, numstd_vec d)
{
    return into(vec_operand(l, 1), int_operand(r), true, d, false);
}
numstd_vec numstd_sub_isA(int32_t l, numstd_vec r, numstd_vec d)
{
    return into(int_operand(l), vec_operand(r, 1), true, d, false);
}
numstd_vec numstd_sub_ulA(numstd_vec l, uint8_t r, numstd_vec d)
{
    return into(vec_operand(l, 0), {&r, 1, 0, 0}, true, d, true);
}
numstd_vec numstd_sub_luA(uint8_t l, numstd_vec r, numstd_vec d)
{
    return into({&l, 1, 0, 0}, vec_operand(r, 0), true, d, true);
}
numstd_vec numstd_sub_slA(numstd_vec l, uint8_t r, numstd_vec d)
{
    return into(vec_operand(l, 1), {&r, 1, 0, 0}, true, d, false);
}
numstd_vec numstd_sub_lsA(uint8_t l, numstd_vec r, numstd_vec d)
{
    return into({&l, 1, 0, 0}, vec_operand(r, 1), true, d, false);
}

numstd_vec numstd_negA(numstd_vec v, numstd_vec dst)
{
    int32_t d = len(dst), p = len(v);
    if (d <= 0)
        return dst;
    // Negation as NOT v + 1, with the 1 entering as the first carry: "0110" (6) gives "1010" (-6).
    unsigned carry = 1;
    for (int32_t i = 0; i < p; ++i) {
        uint8_t c = v.buf[p - 1 - i];
        if (numstd_is_meta_code(c)) {
            numstd_warn_metavalue();
            // Only the rightmost positions that the operand covers become 'X'. With p = 3 and d =
            // 5 the two leftmost elements stay untouched, as they do after a successful negation.
            int32_t k = std::min(p, d);
            std::memset(dst.buf + (d - k), 1, static_cast<size_t>(k));
            return dst;
        }
        unsigned sum = ((c & 1) ^ 1u) + carry;
        if (i < d)
            dst.buf[d - 1 - i] = code_of(sum & 1);
        carry = sum >> 1;
    }
    return dst;
}

// For a non-negative operand the destination is not written at all, so the caller has to take the
// value from the returned pair, not from `dst`.
numstd_vec numstd_absA(numstd_vec v, numstd_vec dst) { return non_negative(v) ? v : numstd_negA(v, dst); }
