// Conversions between vectors, integers, reals and types; truth; assignment.
#include "hdlvalue/vreg_convert.h"

#include <cmath>
#include <cstring>

#include "hdlvalue/vbit.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_temp.h"
#include "types/type_desc.h"

namespace {

constexpr uint32_t kOnes = ~uint32_t{0};

// A source value as pairs (stride 2) or words (stride 1) of m bits.
struct Source {
    // May point into local below, so a Source must not be copied once source_of has filled it: the
    // copy would still refer to the first object's local.
    const uint32_t* bits = nullptr;
    size_t stride = 2;
    uint32_t m = 0;
    bool sgn = false;
    vl_pair local{0, 0};
};

void source_of(Source& s, const void* src, const type_desc* td)
{
    s.sgn = td_flag(td, TDF_SIGNED);
    s.stride = td_is_two_state(td) ? 1 : 2;
    s.m = td->width;
    // An unsized vector carries its own width and a pointer to its bits in the value, so the
    // descriptor's width is replaced.
    if (td->kind == TD_UNSIZED_VECTOR) {
        auto* rec = static_cast<const vl_unsized*>(src);
        s.bits = rec->bits;
        s.m = rec->width;
    } else if (vl_is_compact(td)) {
        vl_load_compact(&s.local, src, td);
        // The pair is read as a two-word array, a then b. The stride goes back to 2 because even a
        // two-state compact value is now a pair.
        s.bits = &s.local.a;
        s.stride = 2;
        if (s.m > 32)
            s.m = 32;
    } else {
        s.bits = static_cast<const uint32_t*>(src);
    }
}

// Writes the n-bit image of a source (pairs, or words when dst_two) into out: extended
// with the top bit when both sides are signed, with X or Z for an unknown top bit when
// extend_xz, else with 0; truncated to n bits.
void build(uint32_t* out, uint32_t n, bool dst_two, const Source& s, bool both_signed, bool extend_xz)
{
    size_t nw = vl_words(n), ns = vl_words(s.m);
    uint32_t ta = 0, tb = 0;
    // Finds the top source bit, which decides the fill; for m = 40 it is bit 7 of word 1. A source
    // of width 0 has no top bit and fills with 0.
    if (s.m) {
        size_t ti = (s.m - 1) / 32;
        unsigned bit = (s.m - 1) % 32;
        ta = (s.bits[s.stride * ti] >> bit) & 1;
        tb = s.stride == 2 ? (s.bits[s.stride * ti + 1] >> bit) & 1 : 0;
    }
    uint32_t ea = 0, eb = 0;
    // ea and eb are the fill for bits from s.m upwards. X is a = 1, b = 1 and Z is a = 0, b = 1,
    // so repeating both bits extends either one as itself. In the unsigned case a known top bit
    // leaves the fill at 0.
    if (n > s.m) {
        if (both_signed) {
            ea = ta ? kOnes : 0;
            eb = tb ? kOnes : 0;
        } else if (extend_xz && tb) {
            ea = ta ? kOnes : 0;
            eb = kOnes;
        }
    }
    for (size_t i = 0; i < nw; ++i) {
        uint32_t a = ea, b = eb;
        if (i < ns) {
            a = s.bits[s.stride * i];
            b = s.stride == 2 ? s.bits[s.stride * i + 1] : 0;
            // The top source word is only partly used, so the fill is merged in above its last
            // valid bit. Signed 4-bit 1010 widened to 8 bits becomes 0xFFFFFFFA here, and the
            // final mask trims it to 0xFA.
            if (i + 1 == ns && s.m % 32) {
                uint32_t mm = vl_top_mask(s.m);
                a = (a & mm) | (ea & ~mm);
                b = (b & mm) | (eb & ~mm);
            }
        }
        if (dst_two) {
            // A two-state target has no b word, so X and Z both become 0.
            out[i] = a & ~b;
        } else {
            out[2 * i] = a;
            out[2 * i + 1] = b;
        }
    }
    if (nw) {
        uint32_t tm = vl_top_mask(n);
        if (dst_two)
            out[nw - 1] &= tm;
        else {
            out[2 * nw - 2] &= tm;
            out[2 * nw - 1] &= tm;
        }
    }
}

// Tells which storage sizes convert_core accepts for compact class 1; with another size it reports
// an internal error and leaves the target alone.
bool compact_table_size(const type_desc* td)
{
    if (vl_compact_class(td) != 1)
        return false;
    if (td->kind == TD_BIT)
        return td->size == 1 || td->size == 2;
    return td->size == 1 || td->size == 2 || td->size == 4;
}

// Extend lets an unsigned source repeat an X or Z top bit. Assign also compares old and new
// contents and returns a change code.
enum class Mode { Convert, Extend, Assign };

// The conversion shared by vl_convert, vl_convert_extend, vl_assign_convert and the
// two-state updates. Returns the assignment result (0 for the plain conversions).
int convert_core(void* dst, const type_desc* dtd, const void* src, const type_desc* std, Mode mode,
                 uint32_t n_override, bool nan_differs)
{
    // The temporaries pushed below have no pop of their own; this scope covers them on every
    // return path.
    vl_temp_scope scope;
    bool assign = mode == Mode::Assign;
    if (vl_is_real_kind(dtd)) {
        double x = vl_is_real_kind(std) ? vl_read_real(src, std) : vl_to_real(src, std);
        if (!assign) {
            vl_write_real(dst, dtd, x);
            return 0;
        }
        double old = vl_read_real(dst, dtd);
        vl_write_real(dst, dtd, x);
        // Read back after the store, so the comparison uses what the target really holds,
        // including any rounding to a narrower real kind.
        double now = vl_read_real(dst, dtd);
        // With nan_differs a NaN on either side counts as a change, even NaN over NaN, while 0.0
        // and -0.0 compare equal.
        bool differs =
            nan_differs ? (old != now || std::isnan(old) || std::isnan(now)) : !real_bits_equal(old, now);
        return differs ? 0x40 : 0;
    }
    // An override of 0 means the descriptor's width is used.
    uint32_t n = n_override ? n_override : dtd->width;
    int cls = vl_compact_class(dtd);
    if (cls == 2 || (cls == 1 && !compact_table_size(dtd))) {
        vl_internal_error("src/hdlvalue/vreg_convert.cpp", __LINE__);
        return 0;
    }
    if (n == 0)
        return 0;
    Source s;
    if (vl_is_real_kind(std)) {
        // A real source is first turned into pairs of exactly n bits, so s.m equals n and build
        // has nothing to extend.
        uint32_t* t = vl_push_reg_temp(n);
        vl_from_real(t, n, vl_read_real(src, std));
        s.bits = t;
        s.stride = 2;
        s.m = n;
        s.sgn = td_flag(dtd, TDF_SIGNED);
    } else {
        source_of(s, src, std);
    }
    bool dst_two = td_is_two_state(dtd);
    bool both = s.sgn && td_flag(dtd, TDF_SIGNED);
    bool xz = mode == Mode::Extend;
    if (cls == 1) {
        uint32_t img[2];
        // Built as a pair even for a two-state target, because vl_store_compact takes a pair; X
        // and Z are then folded to 0 just below.
        build(img, n > 32 ? 32 : n, false, s, both, xz);
        vl_pair nw{img[0], img[1]};
        if (dst_two)
            nw = vl_pair{nw.a & ~nw.b, 0};
        if (!assign) {
            vl_store_compact(dst, dtd, nw);
            return 0;
        }
        vl_pair old, now;
        // Old and new values are both unpacked from the target, so a bit that its storage cannot
        // hold is not reported as a change.
        vl_unpack_compact(dst, dtd, &old);
        vl_store_compact(dst, dtd, nw);
        vl_unpack_compact(dst, dtd, &now);
        bool changed = old.a != now.a || old.b != now.b;
        // The edge code looks at bit 0 only; 0x40 is added when any bit of the value changed.
        return vl_edge_code(old.a, old.b, now.a, now.b) | (changed ? 0x40 : 0);
    }
    if (!assign) {
        // Written straight into dst with no temporary. A four-state dst fills word 1 before a
        // two-state source's word 1 is read, so the two must not overlap when their strides
        // differ.
        build(static_cast<uint32_t*>(dst), n, dst_two, s, both, xz);
        return 0;
    }
    size_t bytes = (dst_two ? 4 : 8) * vl_words(n);
    // The image is completed in a temporary first: the old contents are still needed for the
    // comparison, and src may overlap the target.
    uint32_t* t = vl_push_reg_temp(n);
    build(t, n, dst_two, s, both, false);
    auto* d = static_cast<uint32_t*>(dst);
    // Bit 0 of the old value has to be saved before the memcpy. In a two-state target word 1 is
    // data, not a b word, so b is taken as 0.
    uint32_t oa = d[0], ob = dst_two ? 0 : d[1];
    uint32_t na = t[0], nb = dst_two ? 0 : t[1];
    bool changed = std::memcmp(d, t, bytes) != 0;
    std::memcpy(d, t, bytes);
    return vl_edge_code(oa, ob, na, nb) | (changed ? 0x40 : 0);
}

// Rounds to nearest, halves away from zero; std::round is exact where x + 0.5 is not.
int real_to_int32(int32_t* out, double x)
{
    if (std::isnan(x)) {
        *out = 0;
        return 1;
    }
    if (x > 2147483646.5) {
        *out = 2147483647;
        return 2;
    }
    if (x < -2147483648.5) {
        *out = -2147483647 - 1;
        return 2;
    }
    double r = std::round(x);
    // -2147483648.5 passes the range test above but rounds away from zero to -2147483649, which
    // would make the cast undefined without this clamp.
    if (r < -2147483648.0)
        r = -2147483648.0;
    *out = static_cast<int32_t>(r);
    return 0;
}

// Reads pair i of a four-state value (or its working pair when compact).
const uint32_t* pairs_of(const void* value, const type_desc* td, vl_pair* local, uint32_t* n)
{
    *n = td->width;
    // The returned pointer may refer to *local, so the caller's pair must outlive its use. Callers
    // handle two-state values beforehand, because the result is read as pairs.
    if (vl_is_compact(td)) {
        vl_unpack_compact(value, td, local);
        if (*n > 32)
            *n = 32;
        return &local->a;
    }
    return static_cast<const uint32_t*>(value);
}

}  // namespace

int vl_edge_code(uint32_t old_a, uint32_t old_b, uint32_t new_a, uint32_t new_b)
{
    static constexpr int kEdge[16] = {0,    0x1, 0x4, 0x4,  0x2,  0,   0x10,  0x10,
                                      0x20, 0x8, 0,   0xC0, 0x20, 0x8, 0x240, 0};
    // The index is old b, old a, new b, new a from high bit to low. 0 to 1 gives index 1 and code
    // 0x1; 1 to 0 gives index 4 and code 0x2. Equal old and new values land on 0, 5, 10 or 15,
    // which all hold 0.
    unsigned i = ((old_b & 1) << 3) | ((old_a & 1) << 2) | ((new_b & 1) << 1) | (new_a & 1);
    return kEdge[i];
}

int vl_to_int32(int32_t* out, const void* value, const type_desc* td)
{
    if (vl_is_real_kind(td))
        return real_to_int32(out, vl_read_real(value, td));
    if (td_is_two_state(td))
        return vbit_to_int32(out, value, td);
    vl_pair local;
    uint32_t n;
    const uint32_t* v = pairs_of(value, td, &local, &n);
    bool sgn = td_flag(td, TDF_SIGNED);
    if (n <= 32) {
        uint32_t a = v[0], b = v[1];
        // An unknown bit returns 1, but *out is still set, with the unknown bits read as 0.
        if (b) {
            *out = static_cast<int32_t>(a & ~b);
            return 1;
        }
        // Width 32 is left out because it needs no extension and a shift by 32 is undefined. For n
        // = 4, 1010 becomes 0xFFFFFFFA, which is -6.
        if (sgn && n > 0 && n < 32 && ((a >> (n - 1)) & 1))
            a |= kOnes << n;
        *out = static_cast<int32_t>(a);
        // An unsigned value with bit 31 set does not fit in int32_t: the bit pattern is stored as
        // it is and 2 is returned.
        return (!sgn && (a & 0x80000000u)) ? 2 : 0;
    }
    size_t nw = vl_words(n);
    *out = static_cast<int32_t>(v[0] & ~v[1]);
    for (size_t i = 0; i < nw; ++i)
        if (v[2 * i + 1])
            return 1;
    // A wide value fits only if bit 31 and everything above it equal the sign. Signed 40-bit -1
    // has words 0xFFFFFFFF and 0xFF, which match the expected ones under the top mask, so 0 is
    // returned. Otherwise the code is 3 for a negative value and 2 for a positive one.
    bool neg = sgn && ((v[2 * nw - 2] >> ((n - 1) % 32)) & 1);
    uint32_t expect = neg ? kOnes : 0;
    if (((v[0] >> 31) & 1) != (neg ? 1u : 0u))
        return neg ? 3 : 2;
    for (size_t i = 1; i < nw; ++i) {
        uint32_t m = i + 1 == nw ? vl_top_mask(n) : kOnes;
        if ((v[2 * i] & m) != (expect & m))
            return neg ? 3 : 2;
    }
    return 0;
}

int64_t vl_to_int64(const void* value, const type_desc* td)
{
    if (vl_is_real_kind(td)) {
        double x = vl_read_real(value, td);
        if (std::isnan(x))
            return 0;
        // As a double this constant is 2^63, so every value that gets past both limits can be cast
        // to int64_t.
        if (x >= 9223372036854775807.0)
            return INT64_MAX;
        if (x <= -9223372036854775808.0)
            return INT64_MIN;
        return static_cast<int64_t>(std::round(x));
    }
    if (td_is_two_state(td))
        return vbit_to_int64(value, td);
    vl_pair local;
    uint32_t n;
    const uint32_t* v = pairs_of(value, td, &local, &n);
    uint64_t lo = v[0] & ~v[1];
    uint64_t hi = n > 32 ? (v[2] & ~v[3]) : 0;
    uint64_t r = lo | (hi << 32);
    // For n from 33 to 63 the sign is extended through bit 63. Below 32 it is extended to bit 31
    // only and the high half is cleared, so 4-bit 1010 gives 0xFFFFFFFA, or 4294967290; width 32
    // likewise keeps a zero high half.
    if (td_flag(td, TDF_SIGNED) && n > 0 && n < 64 && n != 32 && ((r >> (n - 1)) & 1)) {
        if (n < 32)
            r = (r | (uint64_t{0xFFFFFFFF} << n)) & 0xFFFFFFFFu;
        else
            r |= ~uint64_t{0} << n;
    }
    return static_cast<int64_t>(r);
}

double vl_to_real(const void* value, const type_desc* td)
{
    if (vl_is_real_kind(td))
        return vl_read_real(value, td);
    if (td_is_two_state(td))
        return vbit_to_real(value, td);
    vl_pair local;
    uint32_t n;
    const uint32_t* v = pairs_of(value, td, &local, &n);
    bool sgn = td_flag(td, TDF_SIGNED);
    if (n == 0)
        return 0.0;
    if (n == 32) {
        // A signed value with an unknown bit gives 0.0 as a whole, while an unsigned one only
        // loses its unknown bits.
        if (sgn)
            return v[1] ? 0.0 : double(static_cast<int32_t>(v[0]));
        return double(v[0] & ~v[1]);
    }
    if (n < 32 && !sgn)
        return double(v[0] & ~v[1]);
    if (n == 64 && !sgn)
        return double(uint64_t{v[0] & ~v[1]} | (uint64_t{v[2] & ~v[3]} << 32));
    size_t nw = vl_words(n);
    bool neg = sgn && ((v[2 * nw - 2] >> ((n - 1) % 32)) & 1);
    vl_temp_scope scope;
    const uint32_t* s = v;
    // The magnitude is converted and the sign put back at the end. The most negative value works
    // too: 4-bit 1000 negates to 1000, is read unsigned as 8 and returns -8.0.
    if (neg) {
        uint32_t* t = vl_push_reg_temp(n);
        vl_negate(t, n, v);
        s = t;
    }
    double d = 0.0;
    // Accumulates from the top word down: words 5 (low) and 2 (high) give 2 * 4294967296 + 5 =
    // 8589934597.
    for (size_t i = nw; i-- > 0;)
        d = d * 4294967296.0 + double(s[2 * i] & ~s[2 * i + 1]);
    return neg ? -d : d;
}

double vl_to_real64(const void* value, const type_desc* td)
{
    if (vl_is_real_kind(td))
        return vl_read_real(value, td);
    if (td_is_two_state(td))
        return vbit_to_real(value, td);
    vl_pair local;
    uint32_t n;
    const uint32_t* v = pairs_of(value, td, &local, &n);
    if (n == 0)
        return 0.0;
    // Only the low two pairs are used, so bits from 64 upwards do not affect the result.
    uint64_t r = v[0] & ~v[1];
    if (n > 32)
        r |= uint64_t{v[2] & ~v[3]} << 32;
    // The final cast reads a 64-bit signed integer, so a narrower signed value needs its sign
    // copied up first. The n < 64 test also keeps the shift in range.
    if (td_flag(td, TDF_SIGNED) && n < 64) {
        size_t nw = vl_words(n);
        if ((v[2 * nw - 2] >> ((n - 1) % 32)) & 1)
            r |= ~uint64_t{0} << n;
    }
    return double(static_cast<int64_t>(r));
}

// The value is taken as unsigned, with unknown bits read as 0.
void vl_pair64_to_real(double* out, const uint32_t* value)
{
    *out = double(uint64_t{value[0] & ~value[1]} | (uint64_t{value[2] & ~value[3]} << 32));
}

// The signed case reads bit 31 as the sign, so a narrower value must already be sign-extended in
// a.
void vl_small_to_real(double* out, uint32_t a, uint32_t b, int is_signed)
{
    if (is_signed)
        *out = b ? 0.0 : double(static_cast<int32_t>(a));
    else
        *out = double(a & ~b);
}

void vl_from_real(uint32_t* buffer, uint32_t width, double x)
{
    if (width == 0)
        return;
    size_t nw = vl_words(width);
    if (!std::isfinite(x)) {
        // NaN and infinities have no integer value: X, as the unknown real stands for.
        vl_set_x(buffer, width);
        return;
    }
    // Rounding the magnitude sends halves away from zero for both signs: -2.5 becomes 3 here and
    // is negated to -3 below.
    double v = std::round(std::fabs(x));
    for (size_t i = 0; i < nw; ++i) {
        // Takes off 32 bits at a time from the low end: 4294967301 stores 5 and leaves 1 for the
        // next word. What is left after nw words is dropped.
        double w = std::fmod(v, 4294967296.0);
        buffer[2 * i] = static_cast<uint32_t>(w);
        buffer[2 * i + 1] = 0;
        v = std::floor(v / 4294967296.0);
    }
    // Two's complement negation across words. For -3 in two words, 3 becomes 0xFFFFFFFD and sets
    // the borrow, and then 0 becomes 0xFFFFFFFF. Low words of 0 stay 0 and pass no borrow on.
    if (x < 0) {
        uint32_t borrow = 0;
        for (size_t i = 0; i < nw; ++i) {
            uint32_t a = buffer[2 * i];
            buffer[2 * i] = 0u - a - borrow;
            if (a || borrow)
                borrow = 1;
        }
    }
    buffer[2 * nw - 2] &= vl_top_mask(width);
}

// Returns 1 for true, 0 for unknown and -1 for false, so the result must not be used directly as a
// C++ condition.
int vl_truth(const void* value, uint32_t width)
{
    if (width == 0) {
        double d;
        std::memcpy(&d, value, 8);
        return d == 0.0 ? -1 : 1;
    }
    auto* v = static_cast<const uint32_t*>(value);
    // One known 1 bit decides, whatever the others are, so it is tested before the unknown bits:
    // 1X is true, 0X is unknown and 00 is false.
    if (vl_has_one(v, width))
        return 1;
    return vl_has_unknown(v, width) ? 0 : -1;
}

int vl_value_truth(const void* value, const type_desc* td)
{
    if (VL_IS_PACKED_VREG(td) || vl_is_compact(td)) {
        if (td_is_two_state(td)) {
            if (vl_is_compact(td)) {
                vl_pair p;
                vl_load_compact(&p, value, td);
                return p.a ? 1 : -1;
            }
            return vbit_truth(static_cast<const uint32_t*>(value), td->width);
        }
        if (vl_is_compact(td)) {
            vl_pair p;
            vl_unpack_compact(value, td, &p);
            return vl_truth(&p, td->width > 32 ? 32 : td->width);
        }
        return vl_truth(value, td->width);
    }
    auto* bytes = static_cast<const uint8_t*>(value);
    if (td->kind == TD_STRING) {
        // A string value is a pointer to its buffer {count, length, characters}; each
        // character is an element, true when not NUL.
        const uint8_t* buffer;
        std::memcpy(&buffer, value, sizeof buffer);
        // A null buffer pointer is an empty string and counts as false.
        if (!buffer)
            return -1;
        int32_t length;
        std::memcpy(&length, buffer + 4, 4);
        for (int32_t i = 0; i < length; ++i)
            if (buffer[8 + i])
                return 1;
        return -1;
    }
    if (td->kind == TD_ARRAY || td->kind == TD_VL_SPARSE_ARRAY || td->kind == TD_QUEUE) {
        const type_desc* elem = td->kind == TD_VL_SPARSE_ARRAY
                                    ? (td->u.p ? static_cast<const td_pair_rec*>(td->u.p)->elem : nullptr)
                                    : td->u.elem;
        if (!elem)
            return -1;
        int64_t step = elem->size > 0 ? elem->size : 0;
        int64_t count;
        const uint8_t* data = bytes;
        if (td_flag(td, TDF_DYNAMIC) || td_is_c_dynamic(td)) {
            vl_dyn_handle h;
            std::memcpy(&h, value, sizeof h);
            data = static_cast<const uint8_t*>(h.data);
            // A dynamic array without data has no elements, whatever its count says.
            count = data ? h.count : 0;
        } else {
            count = td->size > 0 ? int64_t{td->high.i} - td->low.i + 1 : 0;
            // The elements lie in the value itself: never read past its size.
            if (step > 0 && count > td->size / step)
                count = td->size / step;
        }
        // Without elements, or with elements of no size, the array is false.
        if (step == 0 || count <= 0)
            return -1;
        // The direction matters because the first element that is not false decides. For false,
        // unknown, true a forward scan returns 0, while a backward scan returns 1.
        bool backwards = td->dir == -1 && !(td->sub_flags & 0x10);
        for (int64_t k = 0; k < count; ++k) {
            int64_t idx = backwards ? count - 1 - k : k;
            int t = vl_value_truth(data + idx * step, elem);
            if (t != -1)
                return t;
        }
        return -1;
    }
    if (td->kind == TD_RECORD && td->u.members) {
        uint32_t m = td_member_count(td);
        for (uint32_t i = 0; i < m; ++i) {
            const td_member& mem = td->u.members[i];
            // A static member's offset is an absolute address in the 32-bit layout; it
            // cannot be one here, so such members are not visited.
            if ((mem.flags & 1) || !mem.type)
                continue;
            // Members follow the same rule as array elements: the first one that is not false
            // gives the result, even if it is only unknown.
            int t = vl_value_truth(bytes + mem.offset, mem.type);
            if (t != -1)
                return t;
        }
        return -1;
    }
    // Any other kind is true when one of its bytes is nonzero; a size of 0 or below gives false.
    int32_t size = td->size > 0 ? td->size : 0;
    for (int32_t i = 0; i < size; ++i)
        if (bytes[i])
            return 1;
    return -1;
}

// Unknown counts as not true here, so a false return does not prove that the value is zero.
bool vl_value_is_true(const void* value, const type_desc* td) { return vl_value_truth(value, td) == 1; }

void vl_convert(void* dst, const type_desc* dst_td, const void* src, const type_desc* src_td)
{
    convert_core(dst, dst_td, src, src_td, Mode::Convert, 0, false);
}

void vl_convert_extend(void* dst, const type_desc* dst_td, const void* src, const type_desc* src_td)
{
    convert_core(dst, dst_td, src, src_td, Mode::Extend, 0, false);
}

// Returns 0x40 or 0 for a real target, and otherwise the edge code of bit 0 with 0x40 added on a
// change.
int vl_assign_convert(void* target, const type_desc* target_td, const void* src, const type_desc* src_td)
{
    return convert_core(target, target_td, src, src_td, Mode::Assign, 0, false);
}

// The two-state assignments share the conversion above.
void vbit_resize(void* dst, const type_desc* dst_td, const void* src, const type_desc* src_td)
{
    // Nothing here forces a two-state result; the X and Z folding follows from dst_td inside
    // convert_core.
    convert_core(dst, dst_td, src, src_td, Mode::Convert, 0, false);
}

void vbit_assign_from_vreg(void* dst, const type_desc* dst_td, const void* src, const type_desc* src_td)
{
    convert_core(dst, dst_td, src, src_td, Mode::Convert, 0, false);
}

int vbit_update_from_vreg(void* target, const type_desc* target_td, const void* src, const type_desc* src_td)
{
    // The width comes from the field rather than the descriptor's width member; a result of 0
    // falls back to that member.
    uint32_t n = td_field_bit_width(target_td);
    return convert_core(target, target_td, src, src_td, Mode::Assign, n, false);
}

int vbit_update_vreg(void* target, const type_desc* target_td, const void* src, const type_desc* src_td)
{
    // The last argument makes a real target report a change whenever its old or new value is NaN.
    return convert_core(target, target_td, src, src_td, Mode::Assign, 0, true);
}
