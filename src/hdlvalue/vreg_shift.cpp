// Shifts, concatenation clearing and replication.
#include "hdlvalue/vreg_shift.h"

#include <cstring>

#include "hdlvalue/vbit.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_convert.h"
#include "hdlvalue/vreg_slice.h"
#include "types/type_desc.h"
#include "types/vec_report.h"

namespace hdlvalue_detail {
void shift_copy_four(uint32_t* dst, const uint32_t* src, uint32_t w, int64_t offset, uint32_t len);
}  // namespace hdlvalue_detail

namespace {

// Shifted left by k % 32, this gives the mask of bits from k to the top of its word.
constexpr uint32_t kOnes = ~uint32_t{0};
constexpr int64_t kMaxAmount = 2147483647;

// The amount as an unsigned number: false when it has X or Z bits (four-state rule).
bool read_amount(const void* amount, const type_desc* amount_td, int64_t* out, bool two_state_rule)
{
    // The amount is read through a copy with the signed flag cleared, so the caller's descriptor
    // stays as it was. A 4-bit signed amount 1111 therefore shifts by 15, not by -1.
    type_desc unsigned_td = *amount_td;
    unsigned_td.flags &= ~uint32_t{TDF_SIGNED};
    int32_t v = 0;
    int status = vl_to_int32(&v, amount, &unsigned_td);
    // Only the four-state rule rejects status 1, and then *out is left unwritten, so a caller must
    // not use it after false. Under the two-state rule the function returns true for any status.
    if (status == 1 && !two_state_rule)
        return false;
    // Status 2 and 3 saturate to the ends of the int32 range instead of using v. The 64-bit result
    // lets callers negate either end without overflow.
    if (status == 2)
        *out = kMaxAmount;
    else if (status == 3)
        *out = -2147483647 - 1;
    else
        *out = v;
    return true;
}

// A width of 0 stands for a real operand here. True means the error has been reported and the
// caller must return, leaving its result untouched.
bool refuse_shift(uint32_t a, uint32_t b)
{
    if (a && b)
        return false;
    vec_report(2, "Shift operator invalid for REAL.");
    return true;
}

// Same test as refuse_shift, but the message has no final full stop, so merging the two would
// change the reported text.
bool refuse_shift_two(uint32_t a, uint32_t b)
{
    if (a && b)
        return false;
    vec_report(2, "Shift operator invalid for REAL");
    return true;
}

}  // namespace

// The offset is signed: a positive one moves bits down (right shift), a negative one moves them up
// (left shift). src_width and len are separate because the result may be wider or narrower than
// the source.
void vl_shift_copy(uint32_t* dst, const uint32_t* src, uint32_t src_width, int64_t offset, uint32_t len)
{
    hdlvalue_detail::shift_copy_four(dst, src, src_width, offset, len);
}

// Does a plain right shift first, then overwrites the vacated top bits with the sign bit when the
// descriptor is signed. An unsigned operand keeps the plain result. With n = 8, offset = 3 and len
// = 8, the fill starts at bit 5 and covers bits 5 to 7.
void vl_shift_arith(uint32_t* dst, const uint32_t* src, const type_desc* td, int64_t offset, uint32_t len)
{
    uint32_t n = td->width;
    if (offset > n)
        offset = n;
    vl_shift_copy(dst, src, n, offset, len);
    if (!td_flag(td, TDF_SIGNED) || n == 0)
        return;
    // Pairs are interleaved: a words at even positions, b words at odd ones. For n = 40 the sign
    // is bit 7 of words 2 and 3. The n == 0 return above keeps n - 1 from wrapping.
    uint32_t ta = (src[2 * ((n - 1) / 32)] >> ((n - 1) % 32)) & 1;
    uint32_t tb = (src[2 * ((n - 1) / 32) + 1] >> ((n - 1) % 32)) & 1;
    if (!ta && !tb)
        return;
    int64_t from = int64_t{n} - offset;
    if (from < 0)
        from = 0;
    // Both halves of the sign are copied, so an X or Z sign bit spreads as X or Z. The fill runs
    // to len, which also sign-extends a result wider than the source.
    vl_fill_range(dst, len, from, ta, tb);
}

// An amount with unknown bits makes the whole result X. Otherwise the amount is negated to become
// an upward offset: shifting left by 3 passes -3, and source bit 0 lands at bit 3.
void vl_shift_left(uint32_t* r, uint32_t src_width, uint32_t r_width, const uint32_t* src, const void* amount,
                   const type_desc* amount_td)
{
    if (refuse_shift(src_width, r_width))
        return;
    int64_t a;
    if (!read_amount(amount, amount_td, &a, false)) {
        vl_set_x(r, r_width);
        return;
    }
    vl_shift_copy(r, src, src_width, -a, r_width);
}

void vl_shift_right(uint32_t* r, uint32_t src_width, uint32_t r_width, const uint32_t* src,
                    const void* amount, const type_desc* amount_td)
{
    if (refuse_shift(src_width, r_width))
        return;
    int64_t a;
    if (!read_amount(amount, amount_td, &a, false)) {
        vl_set_x(r, r_width);
        return;
    }
    vl_shift_copy(r, src, src_width, a, r_width);
}

void vl_shift_left_n(uint32_t* r, uint32_t width, const uint32_t* src, const void* amount,
                     const type_desc* amount_td)
{
    vl_shift_left(r, width, width, src, amount, amount_td);
}

void vl_shift_right_n(uint32_t* r, uint32_t width, const uint32_t* src, const void* amount,
                      const type_desc* amount_td)
{
    vl_shift_right(r, width, width, src, amount, amount_td);
}

// The sign position comes from src_td's width while the result length is width, so both are
// checked for 0 before either is used.
void vl_shift_right_arith(uint32_t* r, uint32_t width, const uint32_t* src, const type_desc* src_td,
                          const void* amount, const type_desc* amount_td)
{
    if (refuse_shift(width, src_td->width))
        return;
    int64_t a;
    if (!read_amount(amount, amount_td, &a, false)) {
        vl_set_x(r, width);
        return;
    }
    vl_shift_arith(r, src, src_td, a, width);
}

namespace {
// Arith differs from Right only when the operand's descriptor is signed.
enum class Shift { Left, Right, Arith };

// Picks the shift routine by how the operand is stored: compact values are widened to one (a, b)
// pair and stored back, two-state values use plain words, and the rest use interleaved pairs.
void shift_value(void* r, const type_desc* td, const void* src, const void* amount,
                 const type_desc* amount_td, Shift kind)
{
    // Real kinds are forced to width 0 so that refuse_shift reports them whatever width their
    // descriptor holds.
    uint32_t n = vl_is_real_kind(td) ? 0 : td->width;
    if (refuse_shift(n, n))
        return;
    if (vl_is_compact(td)) {
        // The pair is passed on as a two-word array through &p.a and &out.a, which relies on b
        // directly following a in vl_pair.
        vl_pair p, out{0, 0};
        vl_load_compact(&p, src, td);
        // The arithmetic shift takes width and sign from a descriptor, so it gets one that
        // describes the widened pair rather than the compact storage.
        type_desc wide = *td;
        td_init_vector_like(&wide, td);
        if (kind == Shift::Left)
            vl_shift_left_n(&out.a, n, &p.a, amount, amount_td);
        else if (kind == Shift::Right)
            vl_shift_right_n(&out.a, n, &p.a, amount, amount_td);
        else
            vl_shift_right_arith(&out.a, n, &p.a, &wide, amount, amount_td);
        // A two-state destination cannot hold X or Z, so each bit with b set becomes 0: a = 0101
        // with b = 0100 stores 0001.
        if (td_is_two_state(td))
            out = vl_pair{out.a & ~out.b, 0};
        vl_store_compact(r, td, out);
        return;
    }
    auto* rw = static_cast<uint32_t*>(r);
    auto* sw = static_cast<const uint32_t*>(src);
    if (td_is_two_state(td)) {
        if (kind == Shift::Left)
            vbit_shift_left(rw, n, sw, amount, amount_td);
        else if (kind == Shift::Right)
            vbit_shift_right(rw, n, sw, amount, amount_td);
        else
            vbit_shift_right_arith(rw, n, sw, td, amount, amount_td);
        return;
    }
    if (kind == Shift::Left)
        vl_shift_left_n(rw, n, sw, amount, amount_td);
    else if (kind == Shift::Right)
        vl_shift_right_n(rw, n, sw, amount, amount_td);
    else
        vl_shift_right_arith(rw, n, sw, td, amount, amount_td);
}
}  // namespace

void vl_shift_left_value(void* r, const type_desc* td, const void* src, const void* amount,
                         const type_desc* amount_td)
{
    shift_value(r, td, src, amount, amount_td, Shift::Left);
}
void vl_shift_right_value(void* r, const type_desc* td, const void* src, const void* amount,
                          const type_desc* amount_td)
{
    shift_value(r, td, src, amount, amount_td, Shift::Right);
}
void vl_shift_right_arith_value(void* r, const type_desc* td, const void* src, const void* amount,
                                const type_desc* amount_td)
{
    shift_value(r, td, src, amount, amount_td, Shift::Arith);
}

// Zeroes bits from `from` up to the width. A negative start clears the whole value, and a start at
// or past the width changes nothing.
void vl_clear_above(uint32_t* value, uint32_t width, int64_t from)
{
    if (width == 0) {
        vec_report(2, "Concatenate/Replicate operators invalid for REAL.");
        return;
    }
    if (from < 0)
        from = 0;
    if (from >= width)
        return;
    vl_fill_range(value, width, from, 0, 0);
}

namespace {
// Inserts the element at 0, w, 2w ... while copies start below the width (the last one
// cut there); count * w is 64-bit, so a huge count cannot wrap. Then clears the rest.
void replicate_known(uint32_t* r, uint32_t width, bool r_two, int64_t count, const void* element,
                     const type_desc* element_td)
{
    // A compact element is unpacked into this local, which must outlive every use of e below. It
    // is then in pair form, so e_two is turned off even for a two-state element, and w is capped
    // at the 32 bits one pair holds.
    vl_pair local{0, 0};
    const uint32_t* e = static_cast<const uint32_t*>(element);
    uint32_t w = element_td->width;
    bool e_two = td_is_two_state(element_td);
    if (vl_is_compact(element_td)) {
        vl_load_compact(&local, element, element_td);
        e = &local.a;
        e_two = false;
        if (w > 32)
            w = 32;
    }
    if (w == 0)
        return;
    // The count must be positive, since the cast would turn a negative one into a huge number; the
    // callers drop such counts beforehand.
    uint64_t total = static_cast<uint64_t>(count) * w;
    // One-bit elements are written as a single fill of k bits instead of one insert per copy. For
    // a two-state result only a known 1 fills; X and Z count as 0.
    if (w == 1) {
        uint32_t a = e[0] & 1, b = e_two ? 0 : e[1] & 1;
        uint64_t k = total < width ? total : width;
        if (r_two) {
            vbit_fill(r, width, 0);
            if (a && !b)
                vbit_fill(r, static_cast<uint32_t>(k), 1);
            vbit_clear_from(r, width, static_cast<int64_t>(k));
        } else {
            vl_set_zero(r, width);
            vl_fill_range(r, static_cast<int64_t>(k), 0, a, b);
        }
        return;
    }
    // With width 20, w 8 and count 5, copies go to 0, 8 and 16, the last cut to 4 bits, and the
    // loop ends at offset 24. The width bounds the work, however large the count is.
    for (uint64_t off = 0, i = 0; i < static_cast<uint64_t>(count) && off < width; ++i, off += w) {
        uint32_t len = off + w > width ? static_cast<uint32_t>(width - off) : w;
        if (r_two)
            vbit_insert_bits(r, e, e_two, static_cast<int64_t>(off), len, 0);
        else
            vl_insert_bits(r, e, e_two, static_cast<int64_t>(off), len, 0);
    }
    // With width 20, w 8 and count 2, only 16 bits were written, so bits 16 to 19 would otherwise
    // keep old contents.
    if (total < width) {
        if (r_two)
            vbit_clear_from(r, width, static_cast<int64_t>(total));
        else
            vl_clear_above(r, width, static_cast<int64_t>(total));
    }
}
}  // namespace

void vl_replicate(void* r, const type_desc* r_td, const void* count, const type_desc* count_td,
                  const void* element, const type_desc* element_td)
{
    if (td_is_two_state(r_td)) {
        vbit_replicate(r, r_td, count, count_td, element, element_td);
        return;
    }
    uint32_t width = r_td->width;
    auto* rw = static_cast<uint32_t*>(r);
    if (width == 0) {
        // Called only for its error report on a zero width; nothing is written.
        vl_clear_above(rw, 0, 0);
        return;
    }
    int32_t c = 0;
    // Any nonzero status gives X, not just unknown bits. Unlike a shift amount, the count keeps
    // its own signedness, so a negative count reaches the test below and yields zero.
    if (vl_to_int32(&c, count, count_td) != 0) {
        vl_set_x(rw, width);
        return;
    }
    if (c <= 0) {
        vl_set_zero(rw, width);
        return;
    }
    replicate_known(rw, width, false, c, element, element_td);
}

// Takes a count already known and handles both result forms itself. A count of 0 or less leaves r
// untouched, whereas vl_replicate zeroes it.
void vl_replicate_n(void* r, const type_desc* r_td, int64_t count, const void* element,
                    const type_desc* element_td)
{
    if (count <= 0)
        return;
    if (r_td->width == 0) {
        vl_clear_above(static_cast<uint32_t*>(r), 0, 0);
        return;
    }
    replicate_known(static_cast<uint32_t*>(r), r_td->width, td_is_two_state(r_td), count, element,
                    element_td);
}

// ---------------------------------------------------------------------------------------
// Two-state
// ---------------------------------------------------------------------------------------
void vbit_shift_left_n(uint32_t* dst, uint32_t n, uint32_t len, const uint32_t* src, const void* amount,
                       const type_desc* amount_td)
{
    if (refuse_shift_two(n, len))
        return;
    int64_t a = 0;
    // The return value can be ignored because read_amount never returns false under the two-state
    // rule.
    read_amount(amount, amount_td, &a, true);
    vbit_slice(dst, src, n, -a, len);
}

void vbit_shift_right_n(uint32_t* dst, uint32_t n, uint32_t len, const uint32_t* src, const void* amount,
                        const type_desc* amount_td)
{
    if (refuse_shift_two(n, len))
        return;
    int64_t a = 0;
    read_amount(amount, amount_td, &a, true);
    vbit_slice(dst, src, n, a, len);
}

void vbit_shift_left(uint32_t* dst, uint32_t n, const uint32_t* src, const void* amount,
                     const type_desc* amount_td)
{
    vbit_shift_left_n(dst, n, n, src, amount, amount_td);
}

void vbit_shift_right(uint32_t* dst, uint32_t n, const uint32_t* src, const void* amount,
                      const type_desc* amount_td)
{
    vbit_shift_right_n(dst, n, n, src, amount, amount_td);
}

// Two-state counterpart of vl_shift_arith. For a signed 8-bit 0x90 shifted by 2, the slice gives
// 0x24 and the loop sets bits 6 and 7, giving 0xE4. The width check must come first, as the sign
// test uses n - 1.
void vbit_shift_right_arith_bits(uint32_t* dst, const uint32_t* src, const type_desc* src_td, int64_t shift,
                                 uint32_t len)
{
    uint32_t n = src_td->width;
    if (refuse_shift_two(n, len))
        return;
    if (shift > n)
        shift = n;
    vbit_slice(dst, src, n, shift, len);
    if (!td_flag(src_td, TDF_SIGNED) || !((src[(n - 1) / 32] >> ((n - 1) % 32)) & 1))
        return;
    int64_t from = int64_t{n} - shift;
    if (from < 0)
        from = 0;
    // The bits are only ORed in, which suffices because the sign is known to be 1 here. Running to
    // len extends the sign into a wider result.
    for (int64_t k = from; k < len; ++k)
        dst[k / 32] |= uint32_t{1} << (k % 32);
}

void vbit_shift_right_arith(uint32_t* dst, uint32_t len, const uint32_t* src, const type_desc* src_td,
                            const void* amount, const type_desc* amount_td)
{
    if (refuse_shift_two(src_td->width, len))
        return;
    int64_t a = 0;
    read_amount(amount, amount_td, &a, true);
    vbit_shift_right_arith_bits(dst, src, src_td, a, len);
}

void vbit_clear_from(uint32_t* value, uint32_t w, int64_t k)
{
    if (w == 0) {
        vec_report(2, "Concatenate/Replicate operators invalid for REAL.");
        return;
    }
    if (k < 0)
        k = 0;
    size_t nw = vl_words(w);
    // The limit is the end of the last word, not w, so padding bits above the width are cleared
    // too. For w = 40 and k = 40, word 1 keeps its low 8 bits; for w = 64 and k = 64 there is no
    // word left to touch.
    if (static_cast<uint64_t>(k) >= 32 * nw)
        return;
    size_t first = static_cast<size_t>(k / 32);
    value[first] &= ~(kOnes << (k % 32));
    for (size_t i = first + 1; i < nw; ++i)
        value[i] = 0;
}

void vbit_replicate(void* dst, const type_desc* dst_td, const void* count, const type_desc* count_td,
                    const void* src, const type_desc* src_td)
{
    uint32_t width = dst_td->width;
    auto* d = static_cast<uint32_t*>(dst);
    if (width == 0) {
        vbit_clear_from(d, 0, 0);
        return;
    }
    int32_t c = 0;
    // With no X to fall back on, a failed count conversion gives 0, the same as a count of 0 or
    // less.
    if (vl_to_int32(&c, count, count_td) != 0 || c <= 0) {
        vbit_fill(d, width, 0);
        return;
    }
    replicate_known(d, width, true, c, src, src_td);
}
