// numeric_std and numeric_bit comparison workers, integer and vector conversions, RESIZE,
// TO_01, strength strippers and metavalue tests.
#include "hdlvalue/numstd/numstd_numeric.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "hdlvalue/numstd/numstd_convert.h"
#include "hdlvalue/numstd/numstd_report.h"
#include "types/type_desc.h"

namespace {

inline int32_t len(numstd_vec v) { return std::max(numstd_length(v), 0); }
// The padding code depends on the mode, so a prologue or the caller must have set numstd_bit_mode
// before this is used.
inline uint8_t zero_code() { return numstd_bit_mode ? 0 : 2; }
inline const char* truth(int a) { return a ? "TRUE" : "FALSE"; }

// A high bound of 1 on the element type means only codes 0 and 1 exist. Sparse arrays keep their
// element type in a separate pair record, hence the second lookup; without a descriptor the answer
// is false.
bool bit_element(const type_desc* td)
{
    if (!td)
        return false;
    const type_desc* elem = td->u.elem;
    if (td->kind == TD_VL_SPARSE_ARRAY && td->u.p)
        elem = static_cast<const td_pair_rec*>(td->u.p)->elem;
    return elem && elem->high.i == 1;
}

// Sets the state shared by the conversion routines. It does not nest: an inner entry point
// overwrites these values and its epilogue clears two of them, so a caller that continues
// afterwards must run the prologue again, as MINIMUM and MAXIMUM do.
void prologue(numstd_vec v)
{
    numstd_no_drop_check = 1;
    numstd_meta_count = 0;
    numstd_bit_mode = bit_element(v.td);
}

// numstd_meta_count is left as it is, so it stays meaningful until the next prologue.
void epilogue() { numstd_no_drop_check = numstd_bit_mode = 0; }

// Eight elements at a time: every defined code has bit 1 set.
bool has_meta(numstd_vec v)
{
    // Bit codes 0 and 1 both lack bit 1, so without this exit every bit vector would look like a
    // metavalue.
    if (numstd_bit_mode)
        return false;
    constexpr uint64_t kDefined = 0x0202020202020202ull;
    const int32_t n = len(v);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // memcpy lets the load start at an address that is not aligned to 8 bytes.
        std::memcpy(&w, v.buf + i, 8);
        if ((w & kDefined) != kDefined)
            return true;
    }
    for (; i < n; ++i)
        if (!(v.buf[i] & 2))
            return true;
    return false;
}

// The metavalue path of the workers: message 84 with the answer, both switches cleared.
int meta_answer(const char* op, int answer)
{
    numstd_warn_numbered(84, numstd_package_word(), op, "metavalue", truth(answer));
    epilogue();
    return answer;
}

// The value an operand is extended with on its left: its leftmost bit when signed, otherwise 0. An
// empty operand gives 0 and so compares like zero.
inline unsigned ext_of(numstd_vec v, int sign) { return (sign && len(v) > 0) ? (v.buf[0] & 1u) : 0u; }

// The first difference of the bit values of a[0..n) and b[0..n): 1 when a holds the 1,
// -1 when b does, 0 when none. Eight elements at a time.
int first_difference(const uint8_t* a, const uint8_t* b, int32_t n)
{
    // Keeping only the low bit of each code makes 'L' (6) equal to '0' (2) and 'H' (7) equal to
    // '1' (3).
    constexpr uint64_t kBits = 0x0101010101010101ull;
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t wa, wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        uint64_t d = (wa ^ wb) & kBits;
        if (d) {
            // The leftmost element sits at the lowest address, which is the least significant byte
            // on a little-endian host and the most significant on a big-endian one. On
            // little-endian, a first difference in element 2 sets bit 16, and 16 / 8 = 2.
            if constexpr (std::endian::native == std::endian::little)
                i += std::countr_zero(d) / 8;
            else
                i += std::countl_zero(d) / 8;
            return (a[i] & 1) ? 1 : -1;
        }
    }
    for (; i < n; ++i)
        if ((a[i] ^ b[i]) & 1)
            return (a[i] & 1) ? 1 : -1;
    return 0;
}

// -1, 0, 1: L against R, the shorter extended by zero or by its sign.
int order_vv(numstd_vec l, numstd_vec r, int sign)
{
    const int32_t p = len(l), q = len(r);
    const unsigned el = ext_of(l, sign), er = ext_of(r, sign);
    if (el != er)
        return el ? -1 : 1;  // signs differ
    // With equal signs, two's complement numbers order like unsigned ones once extended, so plain
    // bits can be compared from the left. The surplus elements of the longer operand are held
    // against the other's extension: for signed "1011" (-5) and "10" (-2) the surplus is "10", its
    // second bit differs from the extension 1, and the result is -1.
    const uint8_t *a = l.buf, *b = r.buf;
    for (int32_t i = 0; i < p - q; ++i, ++a)
        if ((*a & 1u) != er)
            return (*a & 1u) ? 1 : -1;
    for (int32_t i = 0; i < q - p; ++i, ++b)
        if ((*b & 1u) != el)
            return (*b & 1u) ? -1 : 1;
    return first_difference(a, b, std::min(p, q));
}

// Zero needs 0 bits by this count.
inline int bits_of(uint32_t magnitude) { return static_cast<int>(std::bit_width(magnitude)); }

// Negation happens in unsigned arithmetic, so the most negative integer gives 0x80000000 without
// overflow.
uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }

// The vector (n elements) against the 32-bit pattern `value` extended by `ext`: -1 when
// the vector is less, 1 when greater. The first `skip` elements are not compared.
int order_vector_value(numstd_vec vec, int32_t skip, uint32_t value, unsigned ext)
{
    int32_t n = len(vec) - skip;
    const uint8_t* s = vec.buf + skip;
    int32_t i = 0;
    // Elements more than 32 places from the right have no counterpart in the pattern and are held
    // against ext. This also keeps the shift count in the next loop at 31 or less.
    for (; i + 32 < n; ++i) {
        unsigned b = s[i] & 1u;
        if (b != ext)
            return b ? 1 : -1;
    }
    for (; i < n; ++i) {
        int32_t k = n - 1 - i;
        unsigned b = s[i] & 1u, vb = (value >> k) & 1u;
        if (b != vb)
            return b ? 1 : -1;
    }
    return 0;
}

}  // namespace

// Exposes the shared frame to other sources, which use it around their own work.
void numstd_entry_prologue(numstd_vec v) { prologue(v); }
void numstd_entry_epilogue() { epilogue(); }

// Result m stands for l > r and for a metavalue, !m for l < r, e for equality. So m = 0 tests l <
// r (or l <= r with e = 1), and m = 1 tests l > r (or l >= r with e = 1). The metavalue path
// clears the mode switches; the ordinary return leaves them to the caller.
int numstd_cmp_vv(int e, numstd_vec l, numstd_vec r, int sign, const char* op, int m)
{
    bool meta = has_meta(l) || has_meta(r);
    if (meta)
        return meta_answer(op, m);
    int c = order_vv(l, r, sign);
    return c < 0 ? !m : c > 0 ? m : e;
}

// Any negative value counts as 1 bit, so with a non-empty vector it passes the range tests below
// and is handled by its magnitude there.
int numstd_unsigned_bits(int32_t v) { return v < 0 ? 1 : bits_of(static_cast<uint32_t>(v)); }

// The shortest two's complement length. 7 takes 3 + 1 = 4 bits; -5 has magnitude 5 and takes 3 + 1
// = 4; -8 takes just 4, because a negative power of two is its sign bit followed by zeros. The
// result is at least 1.
int numstd_signed_bits(int32_t v)
{
    if (v >= 0)
        return numstd_unsigned_bits(v) + 1;
    uint32_t m = magnitude(v);
    return std::has_single_bit(m) ? bits_of(m) : bits_of(m) + 1;
}

int numstd_cmp_vi(int e, int32_t v, numstd_vec vec, int sign, const char* op, int m, int vec_left)
{
    int32_t n = len(vec);
    if (has_meta(vec))
        return meta_answer(op, m);
    // A value too wide for the vector lies outside its range, so its sign alone tells which side
    // is smaller. Four signed elements against 100, which needs 8 bits, give 1 with the vector on
    // the left and 0 with it on the right. An empty signed vector also ends here, so vec.buf[0]
    // exists in the signed branch below.
    bool out = sign ? numstd_signed_bits(v) > n : numstd_unsigned_bits(v) > n;
    if (out)
        return vec_left ? v > 0 : v < 0;
    int c;  // the vector against v
    if (!sign) {
        uint32_t mag = magnitude(v);
        // Reached only for a negative v, since a wide non-negative one has already returned. For
        // -9 and 3 elements the magnitude 9 needs 4 bits, so the message is given and only the low
        // three bits are compared.
        if (bits_of(mag) > n)
            numstd_warn_numbered(79, numstd_package_word(), "vector truncated");
        c = order_vector_value(vec, 0, mag, 0);
    } else {
        // Different signs decide at once. With equal signs the leftmost element is known to match,
        // so it is skipped and the remaining bits are compared.
        unsigned vs = v < 0, es = vec.buf[0] & 1u;
        if (vs != es)
            c = es ? -1 : 1;
        else
            c = order_vector_value(vec, 1, static_cast<uint32_t>(v), vs);
    }
    // c describes the vector against v, so it is turned round when v is the left operand.
    if (!vec_left)
        c = -c;
    return c < 0 ? !m : c > 0 ? m : e;
}

// d is the answer for different operands and for a metavalue, !d the answer for equal ones: 0
// serves "=" and 1 serves "/=".
int numstd_eq_vv(numstd_vec l, numstd_vec r, int sign, const char* op, int d)
{
    if (has_meta(l) || has_meta(r))
        return meta_answer(op, d);
    return order_vv(l, r, sign) == 0 ? !d : d;
}

int numstd_eq_vi(int32_t v, numstd_vec vec, int sign, const char* op, int d)
{
    int32_t n = len(vec);
    if (has_meta(vec))
        return meta_answer(op, d);
    // A value that needs more bits than the vector has cannot be equal to it. Zero needs no bits
    // unsigned, so an empty unsigned vector equals 0, while an empty signed one does not.
    if (n < (sign ? numstd_signed_bits(v) : numstd_unsigned_bits(v)))
        return d;
    uint32_t value = static_cast<uint32_t>(v);
    unsigned ext = sign && v < 0;
    // Unsigned comparison uses the magnitude of a negative v, so -1 equals "0001".
    if (!sign) {
        value = magnitude(v);
        if (bits_of(value) > n)
            numstd_warn_numbered(79, numstd_package_word(), "vector truncated");
    }
    for (int32_t j = 0; j < n; ++j) {
        // Places beyond bit 31 take the extension, as shifting a 32-bit value that far would be
        // undefined.
        unsigned vb = j < 32 ? (value >> j) & 1u : ext;
        if ((vec.buf[n - 1 - j] & 1u) != vb)
            return d;
    }
    return !d;
}

// ---------------------------------------------------------------------------------------
// TO_INTEGER, TO_UNSIGNED, TO_SIGNED
// ---------------------------------------------------------------------------------------
int32_t numstd_to_integer_u(numstd_vec v)
{
    prologue(v);
    int32_t r = 0;
    if (numstd_length(v) != 0)
        r = numstd_conv_integer_u(v, 32);
    else
        numstd_warn_numbered(85, numstd_package_word(), "TO_INTEGER", "null detected", "0");
    epilogue();
    return r;
}

int32_t numstd_to_integer_s(numstd_vec v)
{
    prologue(v);
    int32_t r = 0;
    // A null vector returns 0 with message 77, where the unsigned form uses message 85.
    if (numstd_length(v) > 0) {
        r = numstd_conv_integer(v);
        // A single '1' element is -1 as a signed number, and this case gets the truncation message
        // of its own.
        if (numstd_length(v) == 1 && r == -1)
            numstd_warn_formatted(80, numstd_package_word(), "vector truncated");
    } else {
        numstd_warn_numbered(77, numstd_package_word(), ": null detected, returning 0");
    }
    epilogue();
    return r;
}

namespace {

numstd_vec to_vector(int32_t v, int32_t n, bool is_signed, bool bit, const numstd_vec* dst)
{
    // Done before the length test, so a negative NATURAL is checked even when the requested vector
    // is null.
    if (!is_signed)
        numstd_check_natural(v);
    if (n <= 0)
        return dst ? *dst : numstd_new_result(0);
    numstd_no_drop_check = 1;
    // There is no vector operand to take the mode from, so the variant supplies it before the
    // result is made and filled.
    numstd_bit_mode = bit;
    uint32_t value = is_signed ? static_cast<uint32_t>(v) : magnitude(v);
    // Truncation is judged against the requested n, not the destination's length. Converting -9 to
    // 4 signed elements warns because it needs 5 bits.
    if (!numstd_numeric_nowarn) {
        if (!is_signed && n < bits_of(value))
            numstd_warn_formatted(79, numstd_package_word(), "vector truncated");
        if (is_signed && n < numstd_signed_bits(v))
            numstd_warn_formatted(80, numstd_package_word(), "vector truncated");
    }
    numstd_vec res = dst ? *dst : numstd_new_result(n);
    int32_t d = len(res);
    // The destination may differ from n in length. Writing is right-aligned: n = 4 into 6 elements
    // fills the last four and leaves the first two alone.
    int32_t k = std::min(n, d);
    if (k > 0)
        numstd_int_to_elems(static_cast<int32_t>(value), res.buf + (d - k), k, is_signed);
    epilogue();
    return res;
}

}  // namespace

numstd_vec numstd_to_unsigned(int32_t v, int32_t n) { return to_vector(v, n, false, false, nullptr); }
numstd_vec numstd_to_unsigned_bit(int32_t v, int32_t n) { return to_vector(v, n, false, true, nullptr); }
numstd_vec numstd_to_signed(int32_t v, int32_t n) { return to_vector(v, n, true, false, nullptr); }
numstd_vec numstd_to_signed_bit(int32_t v, int32_t n) { return to_vector(v, n, true, true, nullptr); }
// The "_sr" forms take only the length from s; its elements are not read.
numstd_vec numstd_to_unsigned_sr(int32_t v, numstd_vec s) { return numstd_to_unsigned(v, numstd_length(s)); }
numstd_vec numstd_to_unsigned_sr_bit(int32_t v, numstd_vec s)
{
    return numstd_to_unsigned_bit(v, numstd_length(s));
}
numstd_vec numstd_to_signed_sr(int32_t v, numstd_vec s) { return numstd_to_signed(v, numstd_length(s)); }
numstd_vec numstd_to_signed_sr_bit(int32_t v, numstd_vec s)
{
    return numstd_to_signed_bit(v, numstd_length(s));
}
numstd_vec numstd_to_unsignedA(int32_t v, int32_t n, numstd_vec d)
{
    return to_vector(v, n, false, false, &d);
}
numstd_vec numstd_to_unsigned_bitA(int32_t v, int32_t n, numstd_vec d)
{
    return to_vector(v, n, false, true, &d);
}
numstd_vec numstd_to_signedA(int32_t v, int32_t n, numstd_vec d) { return to_vector(v, n, true, false, &d); }
numstd_vec numstd_to_signed_bitA(int32_t v, int32_t n, numstd_vec d)
{
    return to_vector(v, n, true, true, &d);
}
numstd_vec numstd_to_unsigned_srA(int32_t v, numstd_vec s, numstd_vec d)
{
    return numstd_to_unsignedA(v, numstd_length(s), d);
}
numstd_vec numstd_to_unsigned_sr_bitA(int32_t v, numstd_vec s, numstd_vec d)
{
    return numstd_to_unsigned_bitA(v, numstd_length(s), d);
}
numstd_vec numstd_to_signed_srA(int32_t v, numstd_vec s, numstd_vec d)
{
    return numstd_to_signedA(v, numstd_length(s), d);
}
numstd_vec numstd_to_signed_sr_bitA(int32_t v, numstd_vec s, numstd_vec d)
{
    return numstd_to_signed_bitA(v, numstd_length(s), d);
}

// Uses the magnitude of a negative v without reporting it. The result lives in temporary slot 6,
// shared with numstd_int_to_temp, so a second conversion through either must not happen while the
// first is still needed. A code_form of 1 gives element codes, other values give plain bit values.
numstd_vec numstd_nat_to_temp(int32_t v, int32_t n, int code_form)
{
    if (n <= 0)
        return numstd_temp_vector(6, 0);
    uint32_t mag = magnitude(v);
    if (!numstd_numeric_nowarn && bits_of(mag) > n)
        numstd_warn_numbered(79, numstd_package_word(), "vector truncated");
    numstd_vec t = numstd_temp_vector(6, n);
    if (code_form == 1)
        numstd_from_int32(static_cast<int32_t>(mag), t, 0);
    else
        numstd_int_to_bits(static_cast<int32_t>(mag), t, 0);
    return t;
}

// The signed counterpart: v keeps its sign, and message 80 is given when its two's complement form
// needs more than n bits.
numstd_vec numstd_int_to_temp(int32_t v, int32_t n, int code_form)
{
    if (n <= 0)
        return numstd_temp_vector(6, 0);
    if (!numstd_numeric_nowarn && numstd_signed_bits(v) > n)
        numstd_warn_numbered(80, numstd_package_word(), "vector truncated");
    numstd_vec t = numstd_temp_vector(6, n);
    if (code_form == 1)
        numstd_from_int32(v, t, 1);
    else
        numstd_int_to_bits(v, t, 1);
    return t;
}

int numstd_int_bit0_set(int32_t v)
{
    numstd_vec t = numstd_temp_vector(1, 1);
    numstd_from_int32(v, t, 0);
    return t.buf[0] != 2;
}

numstd_vec numstd_int_to_vec8(int32_t v)
{
    numstd_vec r = numstd_new_result(8);
    numstd_from_int32(v, r, 0);
    return r;
}

numstd_vec numstd_bool_to_vec(int32_t v)
{
    // With no vector operand there is no descriptor to derive the mode from, so logic codes are
    // selected by hand.
    numstd_no_drop_check = 1;
    numstd_bit_mode = 0;
    numstd_vec r = numstd_new_result(1);
    // Exactly 1 gives '1' (3); any other number, nonzero ones included, gives '0' (2).
    r.buf[0] = v == 1 ? 3 : 2;
    epilogue();
    return r;
}

numstd_vec numstd_copy_vec(type_desc* td, const uint8_t* buf)
{
    // Without a descriptor the result is null. With a null buf the result keeps its length, but no
    // elements are copied into it.
    int32_t n = td ? td->size : 0;
    numstd_vec r = numstd_new_result(n);
    if (n > 0 && buf)
        std::memcpy(r.buf, buf, static_cast<size_t>(n));
    return r;
}

// ---------------------------------------------------------------------------------------
// RESIZE, TO_01, strength strippers, metavalue tests
// ---------------------------------------------------------------------------------------
namespace {

// Element j (from the right) of src resized to n elements by the RESIZE rules.
uint8_t resized_element(numstd_vec src, int32_t n, int32_t j, int sign)
{
    // Signed shortening keeps the sign and drops the bits next to it: "10011" to 3 elements gives
    // "111", while the unsigned rule gives "011". Lengthening repeats the sign or pads with '0';
    // an empty source pads with '0' in both cases.
    int32_t m = len(src);
    if (sign && n < m && j == n - 1)
        return src.buf[0];
    if (j < m)
        return src.buf[m - 1 - j];
    return (sign && m > 0) ? src.buf[0] : zero_code();
}

void resize_into(numstd_vec src, int32_t n, uint8_t* dst, int32_t d, int sign)
{
    // When d is below n, the rightmost d elements of the n-element result are kept, so a sign
    // placed at position n - 1 is lost. When d is larger, the leftmost d - n elements are not
    // written.
    int32_t k = std::min(n, d);
    for (int32_t j = 0; j < k; ++j)
        dst[d - 1 - j] = resized_element(src, n, j, sign);
}

numstd_vec resize_entry(numstd_vec src, int32_t n, numstd_vec dst, int sign)
{
    // The prologue sets the mode that decides whether padding is written as code 0 or 2. With n at
    // 0 or below the destination stays unchanged.
    prologue(src);
    if (n > 0)
        resize_into(src, n, dst.buf, len(dst), sign);
    epilogue();
    return dst;
}

numstd_vec to_01(numstd_vec src, uint8_t xmap, const numstd_vec* dst, bool is_signed)
{
    if (len(src) <= 0) {
        // This path runs neither prologue nor epilogue, so the mode is changed just for the
        // message and then put back.
        int saved = numstd_bit_mode;
        numstd_bit_mode = dst ? 0 : bit_element(src.td);
        numstd_warn_formatted(85, numstd_package_word(), "TO_01", "null detected", is_signed ? "NAS" : "NAU");
        numstd_bit_mode = saved;
        return dst ? *dst : numstd_new_result(0);
    }
    prologue(src);
    numstd_vec res = dst ? *dst : numstd_new_result(len(src));
    int32_t d = len(res);
    // The copy takes the destination's length, which may differ from the source's. Metavalues met
    // on the way show up in numstd_meta_count, which the prologue has set to 0.
    numstd_elem_resize(src, res.buf, d, is_signed);
    // One metavalue replaces the entire result, not just its own element: "1X0" with an xmap of
    // 'X' becomes "XXX".
    if (numstd_meta_count > 0 && d > 0)
        std::memset(res.buf, xmap, static_cast<size_t>(d));
    epilogue();
    return res;
}

// The enumerators index the rows of kStrip, so both must keep the same order.
enum class Strip { x01, x01z, ux01 };

// Element codes U X 0 1 Z W L H -.
constexpr uint8_t kStrip[3][9] = {
    {1, 1, 2, 3, 1, 1, 2, 3, 1},
    {1, 1, 2, 3, 4, 1, 2, 3, 1},
    {0, 1, 2, 3, 1, 1, 2, 3, 1},
};

// Maps element by element from the right, so a shorter destination gets the low elements and a
// longer one keeps its old left part. No element affects another, unlike TO_01.
numstd_vec strip(numstd_vec src, Strip kind, const numstd_vec* dst)
{
    prologue(src);
    int32_t m = len(src);
    numstd_vec res = dst ? *dst : numstd_new_result(m);
    int32_t d = len(res);
    const uint8_t* table = kStrip[static_cast<int>(kind)];
    for (int32_t j = 0; j < std::min(m, d); ++j) {
        uint8_t c = src.buf[m - 1 - j];
        // A code outside the nine defined ones becomes 'X' instead of reading past the table row.
        res.buf[d - 1 - j] = c < 9 ? table[c] : 1;
    }
    epilogue();
    return res;
}

// The conversion is run only for its count of metavalues. The copy in temporary slot 1 is thrown
// away, so whatever a caller kept there is lost.
int is_meta(numstd_vec v, int sign)
{
    prologue(v);
    numstd_vec t = numstd_temp_vector(1, len(v));
    numstd_elem_resize(v, t.buf, len(v), sign);
    int r = numstd_meta_count > 0;
    epilogue();
    return r;
}

}  // namespace

numstd_vec numstd_resize_sA(numstd_vec src, int32_t n, numstd_vec dst)
{
    return resize_entry(src, n, dst, 1);
}
numstd_vec numstd_resize_uA(numstd_vec src, int32_t n, numstd_vec dst)
{
    return resize_entry(src, n, dst, 0);
}
numstd_vec numstd_resize_s_srA(numstd_vec src, numstd_vec s, numstd_vec dst)
{
    return resize_entry(src, numstd_length(s), dst, 1);
}
numstd_vec numstd_resize_u_srA(numstd_vec src, numstd_vec s, numstd_vec dst)
{
    return resize_entry(src, numstd_length(s), dst, 0);
}

// Runs no prologue, so zero padding follows the mode the caller has set. Here n is both the resize
// length and the size dst must have; a null dst or a non-positive n does nothing.
void numstd_resize_copy(numstd_vec src, uint8_t* dst, int32_t n, int sign)
{
    if (n > 0 && dst)
        resize_into(src, n, dst, n, sign);
}

numstd_vec numstd_to_01_u(numstd_vec src, uint8_t xmap) { return to_01(src, xmap, nullptr, false); }
numstd_vec numstd_to_01_s(numstd_vec src, uint8_t xmap) { return to_01(src, xmap, nullptr, true); }
numstd_vec numstd_to_01_uA(numstd_vec src, uint8_t xmap, numstd_vec d) { return to_01(src, xmap, &d, false); }
numstd_vec numstd_to_01_sA(numstd_vec src, uint8_t xmap, numstd_vec d) { return to_01(src, xmap, &d, true); }
numstd_vec numstd_to_x01_u(numstd_vec src) { return strip(src, Strip::x01, nullptr); }
// The signed strength strippers forward to the unsigned ones, since a per-element mapping does not
// depend on the sign.
numstd_vec numstd_to_x01_s(numstd_vec src) { return numstd_to_x01_u(src); }
numstd_vec numstd_to_x01z_u(numstd_vec src) { return strip(src, Strip::x01z, nullptr); }
numstd_vec numstd_to_x01z_s(numstd_vec src) { return numstd_to_x01z_u(src); }
numstd_vec numstd_to_ux01_u(numstd_vec src) { return strip(src, Strip::ux01, nullptr); }
numstd_vec numstd_to_ux01_s(numstd_vec src) { return numstd_to_ux01_u(src); }
numstd_vec numstd_to_x01_uA(numstd_vec src, numstd_vec d) { return strip(src, Strip::x01, &d); }
numstd_vec numstd_to_x01_sA(numstd_vec src, numstd_vec d) { return numstd_to_x01_uA(src, d); }
numstd_vec numstd_to_x01z_uA(numstd_vec src, numstd_vec d) { return strip(src, Strip::x01z, &d); }
numstd_vec numstd_to_x01z_sA(numstd_vec src, numstd_vec d) { return numstd_to_x01z_uA(src, d); }
numstd_vec numstd_to_ux01_uA(numstd_vec src, numstd_vec d) { return strip(src, Strip::ux01, &d); }
numstd_vec numstd_to_ux01_sA(numstd_vec src, numstd_vec d) { return numstd_to_ux01_uA(src, d); }
int numstd_is_meta_u(numstd_vec v) { return is_meta(v, 0); }
int numstd_is_meta_s(numstd_vec v) { return is_meta(v, 1); }
