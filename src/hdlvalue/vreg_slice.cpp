// Bit-field copy and insert over four-state and two-state values.
#include "hdlvalue/vreg_slice.h"

#include <cstring>

#include "hdlvalue/vbit.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_temp.h"
#include "types/type_desc.h"

namespace {

constexpr uint32_t kOnes = ~uint32_t{0};

// Floor division and modulo of a bit offset by 32.
inline int64_t word_of(int64_t offset) { return offset >= 0 ? offset / 32 : -((31 - offset) / 32); }
inline unsigned shift_of(int64_t offset) { return static_cast<unsigned>(offset - 32 * word_of(offset)); }

// One slice routine for every pair of forms. Out-of-range source bits read as X only
// when both sides are four-state.
template <bool SrcTwo, bool DstTwo, bool FillX = !SrcTwo && !DstTwo>
void slice(uint32_t* dst, const uint32_t* src, uint32_t w, int64_t offset, uint32_t len)
{
    if (len == 0)
        return;
    constexpr size_t ss = SrcTwo ? 1 : 2;
    constexpr bool fill_x = FillX;
    size_t nr = vl_words(len);
    int64_t start = word_of(offset);
    unsigned s = shift_of(offset);
    // Unknown bits have b set, so a AND NOT b stores both X and Z as 0 in a two-state destination.
    auto put = [&](size_t j, uint32_t a, uint32_t b) {
        if constexpr (DstTwo)
            dst[j] = a & ~b;
        else {
            dst[2 * j] = a;
            dst[2 * j + 1] = b;
        }
    };
    auto mask_top = [&]() {
        uint32_t m = vl_top_mask(len);
        if constexpr (DstTwo)
            dst[nr - 1] &= m;
        else {
            dst[2 * nr - 2] &= m;
            dst[2 * nr - 1] &= m;
        }
    };
    // A field wholly inside the source needs no bounds checks. It ends here if it fits one word or
    // starts on a word boundary; a shifted field over several words falls through to the general
    // loop.
    if (offset >= 0 && static_cast<uint64_t>(offset) + len <= w) {
        const uint32_t* p = src + ss * static_cast<size_t>(start);
        if (s + len <= 32) {
            put(0, p[0] >> s, SrcTwo ? 0 : p[1] >> s);
            mask_top();
            return;
        }
        if (s == 0) {
            if constexpr (SrcTwo == DstTwo)
                std::memcpy(dst, p, 4 * ss * nr);
            else
                for (size_t j = 0; j < nr; ++j)
                    put(j, p[ss * j], SrcTwo ? 0 : p[ss * j + 1]);
            mask_top();
            return;
        }
    }
    int64_t top = w ? int64_t{(w - 1) / 32} : -1;
    uint32_t tm = vl_top_mask(w);
    // Reads one source word by signed index. Words outside the source, and bits past the width in
    // its top word, come back as the fill: for w = 40, word 1 keeps bits 0..7 and bits 8..31 are
    // filled.
    auto get = [&](int64_t i, uint32_t& a, uint32_t& b) {
        if (i < 0 || i > top) {
            a = b = fill_x ? kOnes : 0;
            return;
        }
        a = src[ss * static_cast<size_t>(i)];
        b = SrcTwo ? 0 : src[ss * static_cast<size_t>(i) + 1];
        if (i == top) {
            if (fill_x) {
                a |= ~tm;
                b |= ~tm;
            } else {
                a &= tm;
                b &= tm;
            }
        }
    };
    uint32_t ca, cb, na, nb;
    get(start, ca, cb);
    // Each result word joins the upper bits of one source word with the lower bits of the next.
    // With offset -4 and len 8, start is -1 and s is 28: result bits 0..3 come from the fill word
    // and bits 4..7 are source bits 0..3.
    for (size_t j = 0; j < nr; ++j) {
        // A zero shift has its own branch because the other one would shift a 32-bit word by 32,
        // which is undefined.
        if (s == 0) {
            put(j, ca, cb);
            get(start + static_cast<int64_t>(j) + 1, ca, cb);
        } else {
            get(start + static_cast<int64_t>(j) + 1, na, nb);
            put(j, (ca >> s) | (na << (32 - s)), (cb >> s) | (nb << (32 - s)));
            ca = na;
            cb = nb;
        }
    }
    mask_top();
}

// One insert routine for every pair of forms. Destination words below 0 are not written
// (their bits are dropped); the field's upper end lies inside the destination.
template <bool SrcTwo, bool DstTwo>
int insert(uint32_t* dst, const uint32_t* src, int64_t offset, uint32_t len, int changed_in)
{
    uint32_t changed = 0;
    if constexpr (SrcTwo == DstTwo) {
        // The writer's case: a word-aligned field whose change need not be found is a
        // copy of whole words and one merged top word.
        if (changed_in && len > 0 && offset >= 0 && offset % 32 == 0) {
            // Needs changed_in set, because nothing is compared with the old contents here. For
            // len = 40, one word per plane is copied and the low 8 bits of the next are merged,
            // which keeps the 24 bits above the field.
            constexpr size_t st = SrcTwo ? 1 : 2;
            uint32_t* d = dst + st * static_cast<size_t>(offset / 32);
            size_t full = len / 32;
            std::memcpy(d, src, 4 * st * full);
            if (len % 32) {
                uint32_t m = vl_top_mask(len);
                for (size_t p = 0; p < st; ++p)
                    d[st * full + p] = (d[st * full + p] & ~m) | (src[st * full + p] & m);
            }
            return 0x40;
        }
    }
    if (len > 0) {
        constexpr size_t ss = SrcTwo ? 1 : 2;
        constexpr size_t ds = DstTwo ? 1 : 2;
        size_t ns = vl_words(len);
        int64_t first = word_of(offset);
        // The masks come from the field's first and last bit, both inclusive. Offset 28 with len 8
        // covers words 0 and 1 with lo = 28 and hi = 3, hence the masks 0xF0000000 and 0x0000000F.
        int64_t last = word_of(offset + int64_t{len} - 1);
        unsigned lo = shift_of(offset);
        unsigned hi = shift_of(offset + int64_t{len} - 1);
        // 32 source bits from bit p (p >= -31), a and b planes.
        auto src_at = [&](int64_t p, uint32_t& a, uint32_t& b) {
            // The first piece of an unaligned field begins before source bit 0. The left shift
            // leaves zeros there, which the caller's mask hides; k is at most 31 because p is no
            // lower than -lo.
            if (p < 0) {
                unsigned k = static_cast<unsigned>(-p);
                a = src[0] << k;
                b = SrcTwo ? 0 : src[1] << k;
                return;
            }
            size_t i = static_cast<size_t>(p / 32);
            unsigned s = static_cast<unsigned>(p % 32);
            a = src[ss * i] >> s;
            b = SrcTwo ? 0 : src[ss * i + 1] >> s;
            // The next source word is read only if the field has one, so the last piece does not
            // run past the end of src.
            if (s && i + 1 < ns) {
                a |= src[ss * (i + 1)] << (32 - s);
                if (!SrcTwo)
                    b |= src[ss * (i + 1) + 1] << (32 - s);
            }
        };
        // Source bits meant for skipped words are passed over, not moved up. With offset -4, first
        // is -1, and word 0 takes source bits from bit 4 on without a lower cut.
        for (int64_t k = first < 0 ? 0 : first; k <= last; ++k) {
            uint32_t m = kOnes;
            if (k == first)
                m &= kOnes << lo;
            if (k == last)
                m &= kOnes >> (31 - hi);
            uint32_t a, b;
            if (lo == 0) {
                // Word-aligned field: source word i lands on destination word first + i.
                size_t i = static_cast<size_t>(k - first);
                a = src[ss * i];
                b = SrcTwo ? 0 : src[ss * i + 1];
            } else {
                src_at(32 * k - offset, a, b);
            }
            size_t d = ds * static_cast<size_t>(k);
            if constexpr (DstTwo) {
                // Bits outside m keep their old value, so they cancel in the XOR. The comparison
                // uses the value as stored: an X written over a two-state 0 is no change.
                uint32_t nv = (dst[d] & ~m) | (a & ~b & m);
                changed |= dst[d] ^ nv;
                dst[d] = nv;
            } else {
                uint32_t na = (dst[d] & ~m) | (a & m);
                uint32_t nb = (dst[d + 1] & ~m) | (b & m);
                changed |= (dst[d] ^ na) | (dst[d + 1] ^ nb);
                dst[d] = na;
                dst[d + 1] = nb;
            }
        }
    }
    return (changed_in || changed) ? 0x40 : 0;
}

// Tells whether a compact destination has a kind and byte size the inserts handle: 1 or 2 for
// TD_BIT, also 4 for other kinds. Callers write nothing when this is false.
bool compact_table_size(const type_desc* td)
{
    if (vl_compact_class(td) != 1)
        return false;
    if (td->kind == TD_BIT)
        return td->size == 1 || td->size == 2;
    return td->size == 1 || td->size == 2 || td->size == 4;
}

// The source of a storage-aware call as pairs or words, unpacking compact values.
struct SourceView {
    // Points either at the caller's value or at local.a of this same view, so a copy of a view
    // would still refer to the first one. view_of fills the view in place.
    const uint32_t* bits;
    uint32_t width;
    bool two;
    vl_pair local;
};

void view_of(SourceView& v, const void* src, const type_desc* td)
{
    v.two = td_is_two_state(td);
    v.width = td->width;
    if (td->kind == TD_UNSIZED_VECTOR) {
        auto* rec = static_cast<const vl_unsized*>(src);
        v.bits = rec->bits;
        v.width = rec->width;
    } else if (vl_is_compact(td)) {
        vl_load_compact(&v.local, src, td);
        v.bits = &v.local.a;
        // The unpacked value is a single pair. The cap makes a slice treat bits 32 and up as
        // outside the source instead of reading past local.
        if (v.width > 32)
            v.width = 32;
    } else {
        v.bits = static_cast<const uint32_t*>(src);
    }
}

}  // namespace

namespace hdlvalue_detail {
void shift_copy_four(uint32_t* dst, const uint32_t* src, uint32_t w, int64_t offset, uint32_t len)
{
    // The third argument turns the X fill off, so positions outside the source read as 0 although
    // both sides are four-state.
    slice<false, false, false>(dst, src, w, offset, len);
}
void slice_two_to_two(uint32_t* dst, const uint32_t* src, uint32_t w, int64_t offset, uint32_t len)
{
    slice<true, true>(dst, src, w, offset, len);
}
int insert_into_two(uint32_t* dst, const uint32_t* src, int src_two, int64_t offset, uint32_t len,
                    int changed_in)
{
    return src_two ? insert<true, true>(dst, src, offset, len, changed_in)
                   : insert<false, true>(dst, src, offset, len, changed_in);
}
}  // namespace hdlvalue_detail

void vl_slice_four_to_four(uint32_t* dst, const uint32_t* src, uint32_t src_width, int64_t offset,
                           uint32_t len)
{
    slice<false, false>(dst, src, src_width, offset, len);
}
void vl_slice_four_to_two(uint32_t* dst, const uint32_t* src, uint32_t src_width, int64_t offset,
                          uint32_t len)
{
    slice<false, true>(dst, src, src_width, offset, len);
}
void vl_slice_two_to_four(uint32_t* dst, const uint32_t* src, uint32_t src_width, int64_t offset,
                          uint32_t len)
{
    slice<true, false>(dst, src, src_width, offset, len);
}

void vl_copy_slice(uint32_t* dst, int dst_two_state, const uint32_t* src, uint32_t src_width,
                   int src_two_state, int64_t offset, uint32_t len)
{
    if (dst_two_state)
        src_two_state ? slice<true, true>(dst, src, src_width, offset, len)
                      : slice<false, true>(dst, src, src_width, offset, len);
    else
        src_two_state ? slice<true, false>(dst, src, src_width, offset, len)
                      : slice<false, false>(dst, src, src_width, offset, len);
}

void vl_copy_value_slice(uint32_t* dst, int dst_two_state, const void* src, const type_desc* src_td,
                         int64_t offset, uint32_t len)
{
    SourceView v;
    view_of(v, src, src_td);
    vl_copy_slice(dst, dst_two_state, v.bits, v.width, v.two, offset, len);
}

int vl_insert_bits(uint32_t* dst, const uint32_t* src, int src_two_state, int64_t offset, uint32_t len,
                   int changed_in)
{
    return src_two_state ? insert<true, false>(dst, src, offset, len, changed_in)
                         : insert<false, false>(dst, src, offset, len, changed_in);
}

int vl_insert_field(uint32_t* dst, const uint32_t* src, int src_two_state, int64_t offset, uint32_t len)
{
    // With -1 the old bits do not affect the answer, which also opens the whole-word copy in
    // insert for word-aligned fields from a four-state source.
    return vl_insert_bits(dst, src, src_two_state, offset, len, -1);
}

int vl_insert_value_bits(void* dst, const type_desc* dst_td, const void* src, const type_desc* src_td,
                         int64_t offset, uint32_t len, int changed_in)
{
    SourceView v;
    view_of(v, src, src_td);
    if (vl_is_compact(dst_td)) {
        if (td_is_two_state(dst_td)) {
            // vbit_insert_compact is handed only a byte size, so the kind is checked here first;
            // vl_insert_compact makes this check itself.
            if (!compact_table_size(dst_td)) {
                vl_internal_error("src/hdlvalue/vreg_slice.cpp", __LINE__);
                return changed_in ? 0x40 : 0;
            }
            return vbit_insert_compact(dst, dst_td->size, v.bits, v.two, offset, len, changed_in);
        }
        return vl_insert_compact(dst, dst_td, v.bits, v.two, offset, len, changed_in);
    }
    auto* d = static_cast<uint32_t*>(dst);
    if (td_is_two_state(dst_td))
        return vbit_insert_bits(d, v.bits, v.two, offset, len, changed_in);
    return vl_insert_bits(d, v.bits, v.two, offset, len, changed_in);
}

int vl_insert_value_field(void* dst, const type_desc* dst_td, const void* src, const type_desc* src_td,
                          int64_t offset, uint32_t len)
{
    return vl_insert_value_bits(dst, dst_td, src, src_td, offset, len, -1);
}

void vl_insert_from_value(uint32_t* dst, const void* src, const type_desc* src_td, int64_t offset,
                          uint32_t len)
{
    if (src_td->width == 0)
        return;
    SourceView v;
    view_of(v, src, src_td);
    vl_insert_bits(dst, v.bits, v.two, offset, len, 0);
}

int vl_insert_compact(void* dst, const type_desc* dst_td, const uint32_t* src, int src_two_state,
                      int64_t offset, uint32_t len, int changed_in)
{
    if (!compact_table_size(dst_td)) {
        vl_internal_error("src/hdlvalue/vreg_slice.cpp", __LINE__);
        return changed_in ? 0x40 : 0;
    }
    int64_t n = len;
    // The source is still read from its bit 0: offset -3 with len 8 writes source bits 0..4 to
    // bits 0..4. The full-width insert drops the low 3 source bits instead, so the two differ for
    // negative offsets.
    if (offset < 0) {
        n += offset;
        offset = 0;
    }
    int64_t limit = 8 * int64_t{dst_td->size};
    if (offset >= limit || n <= 0)
        return changed_in ? 0x40 : 0;
    // With size 2, offset 12 and len 8, limit is 16 and n becomes 4, so m is 0xF000. After this
    // cut the field lies within one 32-bit word per plane.
    if (offset + n > limit)
        n = limit - offset;
    vl_pair old;
    vl_unpack_compact(dst, dst_td, &old);
    unsigned o = static_cast<unsigned>(offset);
    // n reaches 32 only for a 4-byte value at offset 0; the test avoids an undefined shift by 32.
    uint32_t m = (n >= 32 ? kOnes : (uint32_t{1} << n) - 1) << o;
    uint32_t sa = src[0] << o;
    uint32_t sb = src_two_state ? 0 : src[1] << o;
    vl_pair nw{(old.a & ~m) | (sa & m), (old.b & ~m) | (sb & m)};
    // The collapse comes before the comparison, so writing X over a stored 0 is no change.
    if (dst_td->kind == TD_BIT)
        nw = vl_pair{nw.a & ~nw.b, 0};
    uint32_t changed = m & ((old.a ^ nw.a) | (old.b ^ nw.b));
    vl_store_compact(dst, dst_td, nw);
    return (changed_in || changed) ? 0x40 : 0;
}

int vl_insert_compact_field(void* dst, const type_desc* dst_td, const uint32_t* src, int src_two_state,
                            int64_t offset, uint32_t len)
{
    return vl_insert_compact(dst, dst_td, src, src_two_state, offset, len, -1);
}

// The exclusive end comes before start in the parameter list. Start 30 with end 34 covers words 0
// and 1 with the masks 0xC0000000 and 0x00000003; a range inside one word gets both cuts.
void vl_fill_range(uint32_t* value, int64_t end, int64_t start, uint32_t a, uint32_t b)
{
    if (start >= end)
        return;
    if (start < 0)
        start = 0;
    uint32_t fa = (a & 1) ? kOnes : 0, fb = (b & 1) ? kOnes : 0;
    int64_t first = start / 32, last = (end - 1) / 32;
    for (int64_t k = first; k <= last; ++k) {
        uint32_t m = kOnes;
        if (k == first)
            m &= kOnes << (start % 32);
        if (k == last)
            m &= kOnes >> (31 - (end - 1) % 32);
        uint32_t* p = value + 2 * k;
        p[0] = (p[0] & ~m) | (fa & m);
        p[1] = (p[1] & ~m) | (fb & m);
    }
}

uint32_t* vl_push_shifted_copy(const uint32_t* src, uint32_t width, int two_state, uint32_t offset)
{
    // A failed push has already taken back its stack level, so a null result must not be popped.
    uint32_t* t = vl_push_reg_temp(width);
    if (!t)
        return nullptr;
    size_t nw = vl_words(width ? width : 1);
    size_t stride = two_state ? 1 : 2;
    std::memcpy(t, src, 4 * stride * nw);
    unsigned s = offset % 32;
    if (s) {
        // Going upward lets word i borrow from word i + 1 before that one is shifted. Whole words
        // are not moved: for offset 40 the bits move down by 8 and the result points one word or
        // pair into the temporary.
        for (size_t i = 0; i < nw; ++i) {
            for (size_t p = 0; p < stride; ++p) {
                uint32_t w = t[stride * i + p] >> s;
                if (i + 1 < nw)
                    w |= t[stride * (i + 1) + p] << (32 - s);
                t[stride * i + p] = w;
            }
        }
    }
    return t + stride * (offset / 32);
}

uint32_t* vl_push_shifted_copy_of(const void* src, const type_desc* td, uint32_t offset)
{
    if (vl_is_compact(td)) {
        vl_pair p;
        vl_load_compact(&p, src, td);
        bool two = td_is_two_state(td);
        return vl_push_shifted_copy(&p.a, td->width > 32 ? 32 : td->width, two, offset);
    }
    return vl_push_shifted_copy(static_cast<const uint32_t*>(src), td->width, td_is_two_state(td), offset);
}

void vl_shift_right_small(uint32_t* value, uint32_t width, unsigned shift)
{
    // A shift of 0 must stop here, since the loop would then shift by 32. The loop borrows only
    // from the next word, so it cannot serve shifts above 31 either.
    if (!value || !width || !shift || shift > 31)
        return;
    size_t nw = vl_words(width);
    for (size_t i = 0; i < nw; ++i) {
        for (size_t p = 0; p < 2; ++p) {
            uint32_t w = value[2 * i + p] >> shift;
            if (i + 1 < nw)
                w |= value[2 * (i + 1) + p] << (32 - shift);
            value[2 * i + p] = w;
        }
    }
}
