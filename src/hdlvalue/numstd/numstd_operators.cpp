// numeric_std and numeric_bit "+", "-", abs, negation, "*" and RESIZE with a new result.
#include "hdlvalue/numstd/numstd_operators.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "hdlvalue/numstd/numstd_arith.h"
#include "hdlvalue/numstd/numstd_dest.h"
#include "hdlvalue/numstd/numstd_numeric.h"
#include "hdlvalue/numstd/numstd_report.h"

namespace {

// Clamps a negative length to 0, so callers can treat every length of 0 or less as a null vector.
inline int32_t len(numstd_vec v) { return std::max(numstd_length(v), 0); }
// Code of '0' in the current mode. It reads numstd_bit_mode, so it gives the right answer only
// between a prologue and its epilogue.
inline uint8_t zero_code() { return numstd_bit_mode ? 0 : 2; }

// Prologue from `from`, a new result of n elements (null for n <= 0), the body only for a
// real result, epilogue.
template <typename Body>
numstd_vec entry(numstd_vec from, int32_t n, Body body)
{
    // The prologue must run before the body, which depends on the element mode taken from `from`
    // and on a metavalue count that starts at 0.
    numstd_entry_prologue(from);
    numstd_vec res = numstd_new_result(n);
    if (n > 0)
        body(res);
    numstd_entry_epilogue();
    return res;
}

// Vector with vector on max(p, q) bits; a metavalue in L leaves R unread.
numstd_vec vec_vec(numstd_vec l, numstd_vec r, int sign, bool subtract)
{
    // One null operand makes the whole result null, whatever the other's length; otherwise the
    // shorter operand is extended to the longer one's length.
    int32_t n = (len(l) <= 0 || len(r) <= 0) ? 0 : std::max(len(l), len(r));
    return entry(l, n, [&](numstd_vec res) {
        uint8_t* w1 = numstd_work(1, static_cast<size_t>(n));
        uint8_t* w2 = numstd_work(2, static_cast<size_t>(n));
        numstd_to_bits(l, w1, n, sign);
        if (numstd_meta_count == 0)
            numstd_to_bits(r, w2, n, sign);
        // The count covers both conversions, so this one test catches a metavalue in either
        // operand before the work buffers are used as bits.
        if (numstd_meta_count > 0) {
            numstd_fill_x(res);
            return;
        }
        if (subtract)
            numstd_sub_bits(res.buf, n, w1, w2);
        else
            numstd_add_bits(res.buf, n, w1, w2);
    });
}

// Vector with one element: E, '0's ending in the element, at the vector's length in
// temporary 1, then the vector-pair form in the operator's order.
numstd_vec vec_elem(numstd_vec v, uint8_t e, bool elem_first, int sign, bool subtract)
{
    // This prologue is needed although vec_vec runs its own: zero_code() below reads the mode
    // before vec_vec is entered.
    numstd_entry_prologue(v);
    int32_t p = len(v);
    numstd_vec res;
    if (p <= 0) {
        res = numstd_new_result(0);
    } else {
        numstd_vec t = numstd_temp_vector(1, p);
        std::memset(t.buf, zero_code(), static_cast<size_t>(p));
        // With p = 4 and a std_logic '1' (code 3) the temporary holds 2, 2, 2, 3, the value 1. A
        // metavalue code is stored unchanged and is left for vec_vec to detect.
        t.buf[p - 1] = e;
        // vec_vec takes its mode from its left operand, which is the temporary when elem_first is
        // set. Its epilogue clears the mode, so nothing after this call may rely on it.
        res = elem_first ? vec_vec(t, v, sign, subtract) : vec_vec(v, t, sign, subtract);
    }
    numstd_entry_epilogue();
    return res;
}

// Which side of the operator the integer stands on; it changes the result only for subtraction.
enum class IntOrder { vec_first, int_first };

// Vector with an integer at the vector's length: the integer's bits in temporary 6.
numstd_vec vec_int(numstd_vec v, int32_t x, int sign, bool subtract, IntOrder order)
{
    // Runs ahead of the entry wrapper, so a negative NATURAL is checked even when the vector is
    // null and the body is skipped.
    if (!sign)
        numstd_check_natural(x);
    const int32_t p = len(v);
    return entry(v, p, [&](numstd_vec res) {
        // Code form 0 yields plain bit values, which lets t.buf go straight into the adder beside
        // w1. The conversion precedes the metavalue scan, so it takes place even when the result
        // turns out all 'X'.
        numstd_vec t = sign ? numstd_int_to_temp(x, p, 0) : numstd_nat_to_temp(x, p, 0);
        uint8_t* w1 = numstd_work(1, static_cast<size_t>(p));
        numstd_to_bits(v, w1, p, sign);
        if (numstd_meta_count > 0) {
            numstd_fill_x(res);
            return;
        }
        // For 3 - "0101" on 4 bits, int_first makes a the integer and b the vector, giving "1110",
        // which is -2.
        const uint8_t* a = order == IntOrder::vec_first ? w1 : t.buf;
        const uint8_t* b = order == IntOrder::vec_first ? t.buf : w1;
        if (subtract)
            numstd_sub_bits(res.buf, p, a, b);
        else
            numstd_add_bits(res.buf, p, a, b);
    });
}

// The integer-first "+" forms restart from a clean state and exchange the operands.
void clean_state() { numstd_meta_count = numstd_no_drop_check = numstd_bit_mode = 0; }

numstd_vec sign_op(numstd_vec v, bool always)
{
    const int32_t p = len(v);
    return entry(v, p, [&](numstd_vec res) {
        // The operand is written into the result first and negated there in place, so the source
        // stays unchanged.
        numstd_elem_resize(v, res.buf, p, 1);
        if (numstd_meta_count > 0)
            numstd_fill_x(res);
        else if (always || (res.buf[0] & 1))
            numstd_negate_bits(res.buf, p, 1);
    });
}

// L * integer on 2p elements: one machine multiplication when the product surely fits
// 32 elements, else the multiplication core on the integer as p element codes.
numstd_vec mul_int(numstd_vec l, int32_t x, int sign)
{
    if (!sign)
        numstd_check_natural(x);
    const int32_t p = len(l);
    const int32_t n = p > 0 ? 2 * p : 0;
    return entry(l, n, [&](numstd_vec res) {
        // A negative NATURAL never counts as fitting here; its magnitude is handled further down.
        bool fits = sign ? numstd_signed_bits(x) <= p : (x >= 0 && numstd_unsigned_bits(x) <= p);
        if (n <= 32 && fits) {
            int ok = 0;
            int32_t a = numstd_to_int32(l, sign, &ok);
            if (!ok) {
                numstd_fill_x(res);
                return;
            }
            // The 64-bit product cannot overflow. With p = 16, 65535 * 65535 = 4294836225 exceeds
            // int32_t, and the cast turns it into -131071, which has the same 32-bit pattern.
            int64_t product = int64_t{a} * int64_t{x};
            numstd_from_int32(static_cast<int32_t>(product), res, sign);
            return;
        }
        // Negating in unsigned arithmetic keeps INT32_MIN defined: its magnitude 2147483648 has no
        // int32_t form.
        const uint32_t mag = x < 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
        // INT32_MIN is excluded because its magnitude cast back to int32_t is negative, and
        // numstd_unsigned_bits answers 1 for that, which would pass the width test. For x = -5 and
        // p = 4 the magnitude 5 needs 3 bits and passes.
        if (sign ? numstd_signed_bits(x) <= p
                 : (x != INT32_MIN && numstd_unsigned_bits(static_cast<int32_t>(mag)) <= p)) {
            numstd_mul_by_int(res, l, sign ? x : static_cast<int32_t>(mag), sign);  // one pass
            return;
        }
        // Reached when the integer is too wide for p elements, or is INT32_MIN as a NATURAL. Code
        // form 1 is used because the multiplication core takes t as a vector of element codes,
        // like l. With p = 4, x = 20 (10100) is cut to 0100, so 4 is multiplied.
        numstd_vec t = sign ? numstd_int_to_temp(x, p, 1) : numstd_nat_to_temp(x, p, 1);
        if (sign)
            numstd_mul_signed(res, n, l, t, 1, 1);
        else
            numstd_mul_unsigned(res, n, l, t);
    });
}

numstd_vec resize_new(numstd_vec v, int32_t n, int sign)
{
    // numstd_resize_copy does not touch the switches, so they are set and cleared around it here.
    numstd_entry_prologue(v);
    numstd_vec res = numstd_new_result(n);
    if (n > 0)
        numstd_resize_copy(v, res.buf, n, sign);
    numstd_entry_epilogue();
    return res;
}

}  // namespace

numstd_vec numstd_add_uuu(numstd_vec l, numstd_vec r) { return vec_vec(l, r, 0, false); }
numstd_vec numstd_add_sss(numstd_vec l, numstd_vec r) { return vec_vec(l, r, 1, false); }
numstd_vec numstd_sub_uuu(numstd_vec l, numstd_vec r) { return vec_vec(l, r, 0, true); }
numstd_vec numstd_sub_sss(numstd_vec l, numstd_vec r) { return vec_vec(l, r, 1, true); }

numstd_vec numstd_add_ulu(numstd_vec l, uint8_t r) { return vec_elem(l, r, false, 0, false); }
numstd_vec numstd_add_luu(uint8_t l, numstd_vec r) { return vec_elem(r, l, true, 0, false); }
numstd_vec numstd_sub_ulu(numstd_vec l, uint8_t r) { return vec_elem(l, r, false, 0, true); }
// The vector is passed first because it sets the length; elem_first restores the order, so this
// computes element minus vector.
numstd_vec numstd_sub_luu(uint8_t l, numstd_vec r) { return vec_elem(r, l, true, 0, true); }
numstd_vec numstd_add_sls(numstd_vec l, uint8_t r) { return vec_elem(l, r, false, 1, false); }
numstd_vec numstd_add_lss(uint8_t l, numstd_vec r) { return vec_elem(r, l, true, 1, false); }
numstd_vec numstd_sub_sls(numstd_vec l, uint8_t r) { return vec_elem(l, r, false, 1, true); }
numstd_vec numstd_sub_lss(uint8_t l, numstd_vec r) { return vec_elem(r, l, true, 1, true); }

numstd_vec numstd_add_unu(numstd_vec l, int32_t r) { return vec_int(l, r, 0, false, IntOrder::vec_first); }
numstd_vec numstd_add_nuu(int32_t l, numstd_vec r)
{
    // Exchanging the operands is valid because addition commutes; the subtraction forms pass
    // int_first instead.
    clean_state();
    return numstd_add_unu(r, l);
}
numstd_vec numstd_sub_unu(numstd_vec l, int32_t r) { return vec_int(l, r, 0, true, IntOrder::vec_first); }
numstd_vec numstd_sub_nuu(int32_t l, numstd_vec r) { return vec_int(r, l, 0, true, IntOrder::int_first); }
numstd_vec numstd_add_sis(numstd_vec l, int32_t r) { return vec_int(l, r, 1, false, IntOrder::vec_first); }
numstd_vec numstd_add_iss(int32_t l, numstd_vec r)
{
    clean_state();
    return numstd_add_sis(r, l);
}
numstd_vec numstd_sub_sis(numstd_vec l, int32_t r) { return vec_int(l, r, 1, true, IntOrder::vec_first); }
numstd_vec numstd_sub_iss(int32_t l, numstd_vec r) { return vec_int(r, l, 1, true, IntOrder::int_first); }

numstd_vec numstd_abs_ss(numstd_vec v) { return sign_op(v, false); }
numstd_vec numstd_neg_ss(numstd_vec v) { return sign_op(v, true); }

numstd_vec numstd_mul_uuu(numstd_vec l, numstd_vec r)
{
    int32_t n = (len(l) <= 0 || len(r) <= 0) ? 0 : len(l) + len(r);
    return entry(l, n, [&](numstd_vec res) { numstd_mul_unsigned(res, n, l, r); });
}

numstd_vec numstd_mul_sss(numstd_vec l, numstd_vec r)
{
    // The full sum of lengths is needed: 4-bit -8 times 3-bit -4 is 32, which takes 7 bits in
    // two's complement.
    int32_t n = (len(l) <= 0 || len(r) <= 0) ? 0 : len(l) + len(r);
    return entry(l, n, [&](numstd_vec res) { numstd_mul_signed(res, n, l, r, 1, 1); });
}

numstd_vec numstd_mul_unu(numstd_vec l, int32_t r) { return mul_int(l, r, 0); }
// The vector goes first since its length alone fixes the result length of 2p; the product is the
// same either way.
numstd_vec numstd_mul_nuu(int32_t l, numstd_vec r) { return mul_int(r, l, 0); }
numstd_vec numstd_mul_sis(numstd_vec l, int32_t r) { return mul_int(l, r, 1); }
numstd_vec numstd_mul_iss(int32_t l, numstd_vec r) { return mul_int(r, l, 1); }

numstd_vec numstd_resize_s(numstd_vec v, int32_t n) { return resize_new(v, n, 1); }
numstd_vec numstd_resize_u(numstd_vec v, int32_t n) { return resize_new(v, n, 0); }
// A null size vector gives n <= 0 and therefore a null result with nothing copied.
numstd_vec numstd_resize_s_sr(numstd_vec v, numstd_vec s) { return resize_new(v, numstd_length(s), 1); }
numstd_vec numstd_resize_u_sr(numstd_vec v, numstd_vec s) { return resize_new(v, numstd_length(s), 0); }
