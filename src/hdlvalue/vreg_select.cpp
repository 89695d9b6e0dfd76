// Bit, part and element selections over declared ranges.
#include "hdlvalue/vreg_select.h"

#include <cstring>

#include "hdlvalue/vbit.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_slice.h"
#include "types/type_desc.h"

namespace {

// Turns declared indices into offsets and copies the selected bits or reals out of a value. An
// index is first read into an int32 and refused if it has unknown bits or does not fit, then
// mapped through the declared range, and the offset feeds a slice copy or a direct read. Selectors
// answer a bad index with X for four-state results and 0 for two-state or real ones, while offset
// routines return 0 or -1 for failure. Packed objects count from their right bound, unpacked ones
// from their left or low bound. Compact values are unpacked into a local pair before their bits
// are addressed.
constexpr uint32_t kOnes = ~uint32_t{0};

bool is_packed_object(const type_desc* td)
{
    return td_any_flag(td, TDF_PACKED | TDF_CONV_UNPACKED | TDF_SV_PACKED);
}

// A usable index: no unknown bit (unless two-state) and nothing above the low word.
bool read_index(const uint32_t* index, const type_desc* itd, int32_t* i)
{
    if (!index)
        return false;
    // Without a descriptor the index is taken as one four-state pair, so both words must be
    // readable. No sign extension is needed, as the a word is used whole.
    if (!itd) {
        if (index[1])
            return false;
        *i = static_cast<int32_t>(index[0]);
        return true;
    }
    if (vl_is_compact(itd)) {
        vl_pair p;
        vl_load_compact(&p, index, itd);
        if (p.b)
            return false;
        uint32_t a = p.a;
        // A narrow signed index is sign-extended: 4 bits holding 0xF become 0xFFFFFFFF, read as
        // -1. The test for a width below 32 also keeps the shift defined.
        if (td_flag(itd, TDF_SIGNED) && itd->width > 0 && itd->width < 32 && ((a >> (itd->width - 1)) & 1))
            a |= kOnes << itd->width;
        *i = static_cast<int32_t>(a);
        return true;
    }
    bool two = td_is_two_state(itd);
    // A descriptor of width 0 is read as a 32-bit index.
    size_t nw = vl_words(itd->width ? itd->width : 32);
    size_t stride = two ? 1 : 2;
    if (!two)
        for (size_t k = 0; k < nw; ++k)
            if (index[2 * k + 1])
                return false;
    // A word above the first must be 0 even for signed types, so -1 held in 64 bits is refused and
    // not read as -1.
    for (size_t k = 1; k < nw; ++k)
        if (index[stride * k])
            return false;
    uint32_t a = index[0];
    if (td_flag(itd, TDF_SIGNED) && itd->width > 0 && itd->width < 32 && ((a >> (itd->width - 1)) & 1))
        a |= kOnes << itd->width;
    *i = static_cast<int32_t>(a);
    return true;
}

// Bits covered by one step of the declared index: the element width for an array, 1 for a plain
// vector.
uint32_t elem_width(const type_desc* td)
{
    if (td->kind == TD_ARRAY && td->u.elem)
        return td->u.elem->width;
    return 1;
}

// Bit offset of a declared index from the least significant end of a packed object.
int64_t packed_offset_of(int64_t i, const type_desc* td)
{
    // The right bound is the least significant end: index 2 is at offset 2 in [7:0] and at 7 - 2 =
    // 5 in [0:7]. No range check is made, so the offset may be negative or lie past the object.
    int64_t off = td->dir == 1 ? int64_t{td->right.i} - i : i - td->right.i;
    return off * elem_width(td);
}

// The length counts bits. Two-state storage cannot hold X, so it gets 0 instead.
void fill_unknown(uint32_t* dst, uint32_t len, bool two)
{
    if (!len)
        return;
    if (two)
        vbit_fill(dst, len, 0);
    else
        vl_set_x(dst, len);
}

// Sets the low k bits of a value (pairs or words) to X or 0.
void fill_low(uint32_t* dst, uint64_t k, bool two)
{
    size_t stride = two ? 1 : 2;
    for (uint64_t w = 0; w * 32 < k; ++w) {
        // For k = 40 the first word gets a full mask and the second 0xFF. Full words are a
        // separate case because shifting a 32-bit value by 32 is undefined.
        uint32_t m = k - w * 32 >= 32 ? kOnes : (uint32_t{1} << (k - w * 32)) - 1;
        if (two)
            dst[w] &= ~m;
        else {
            // X is a = 1 and b = 1, so both words of the pair get the mask.
            dst[stride * w] |= m;
            dst[stride * w + 1] |= m;
        }
    }
}

// The bits of a source as pairs or words, unpacking a compact one.
const uint32_t* bits_of(const void* src, const type_desc* td, vl_pair* local, uint32_t* width)
{
    *width = td->width;
    // A compact source comes back as a pair even when its type is two-state, so callers must not
    // treat it as plain words. The returned pointer aims into `local`, which has to outlive its
    // use.
    if (vl_is_compact(td)) {
        vl_load_compact(local, src, td);
        // Only one pair was unpacked, so a larger width would let a reader run past it.
        if (*width > 32)
            *width = 32;
        return &local->a;
    }
    return static_cast<const uint32_t*>(src);
}

}  // namespace

int vl_offset_of_index(int64_t* out, int64_t i, const type_desc* td, bool use_low_rule)
{
    // A record has no declared range: the index is its own offset, limited by the record's width.
    if (td->kind == TD_RECORD) {
        if (i < 0 || i >= int64_t{td->width})
            return 0;
        *out = i;
        return 1;
    }
    if (i < td->low.i || i > td->high.i)
        return 0;
    // Index 6 of a packed [7:4] gives 6 - 4 = 2, counted from the right bound.
    if (is_packed_object(td)) {
        *out = td->dir == 1 ? int64_t{td->right.i} - i : i - td->right.i;
        return 1;
    }
    // Index 6 of an unpacked [7:4] gives 7 - 6 = 1 from the left bound, or 6 - 4 = 2 when bit 0x10
    // asks for numbering from the low bound and the caller honours it.
    if (use_low_rule && (td->sub_flags & 0x10))
        *out = i - td->low.i;
    else
        *out = td->dir == 1 ? i - td->left.i : int64_t{td->left.i} - i;
    return 1;
}

int vl_index_to_offset(int64_t* out, const uint32_t* index, const type_desc* td)
{
    int32_t i;
    if (!read_index(index, nullptr, &i))
        return 0;
    return vl_offset_of_index(out, i, td, true);
}

int vl_index_to_offset_checked(int64_t* out, const uint32_t* index, const type_desc* index_td,
                               const type_desc* td)
{
    int32_t i;
    if (!read_index(index, index_td, &i))
        return 0;
    // An unpacked record has no bit numbering an index could address, so it is refused before the
    // mapping, which would accept it.
    if (td->kind == TD_RECORD && !td_flag(td, TDF_PACKED))
        return 0;
    return vl_offset_of_index(out, i, td, true);
}

// Differs from the checked form only in ignoring bit 0x10, so unpacked offsets count from the left
// bound in both cases.
int vl_index_to_offset_plain(int64_t* out, const uint32_t* index, const type_desc* index_td,
                             const type_desc* td)
{
    int32_t i;
    if (!read_index(index, index_td, &i))
        return 0;
    if (td->kind == TD_RECORD && !td_flag(td, TDF_PACKED))
        return 0;
    return vl_offset_of_index(out, i, td, false);
}

int vl_index_value(int32_t* out, const uint32_t* index, const type_desc* index_td)
{
    if (!index_td || !td_flag(index_td, TDF_PACKED))
        return 0;
    return read_index(index, index_td, out) ? 1 : 0;
}

void vl_bit_select(vl_pair* result, const uint32_t* value, const type_desc* td, const uint32_t* index)
{
    int64_t off;
    // The conversion must come first, since `off` is not set when it fails. The width test then
    // keeps the read inside the value even if the declared range is wider.
    if (!vl_index_to_offset(&off, index, td) || off < 0 || static_cast<uint64_t>(off) >= td->width) {
        *result = vl_pair{1, 1};
        return;
    }
    // Offset 37 reads bit 5 of the second pair, words 2 and 3.
    result->a = (value[2 * (off / 32)] >> (off % 32)) & 1;
    result->b = (value[2 * (off / 32) + 1] >> (off % 32)) & 1;
}

void vl_bit_select_value(vl_pair* result, const void* value, const type_desc* td, const uint32_t* index)
{
    if (td_is_two_state(td)) {
        vbit_bit_select(&result->a, value, td, index);
        result->b = 0;
        return;
    }
    vl_pair local;
    uint32_t w;
    const uint32_t* v = bits_of(value, td, &local, &w);
    vl_bit_select(result, v, td, index);
}

void vl_bit_select_into(void* result, const type_desc* result_td, const void* value,
                        const type_desc* value_td, const uint32_t* index, const type_desc* index_td)
{
    vl_pair bit{0, 0};
    int64_t off;
    // The short circuit matters here too: `off` has a value only after the conversion succeeded.
    bool ok = vl_index_to_offset_checked(&off, index, index_td, value_td) && off >= 0 &&
              static_cast<uint64_t>(off) < value_td->width;
    bool two = td_is_two_state(value_td);
    if (!ok) {
        if (!two)
            bit = vl_pair{1, 1};
    } else {
        vl_pair local;
        uint32_t w;
        const uint32_t* v = bits_of(value, value_td, &local, &w);
        // Unpacked compact values and four-state values are both laid out as pairs; only a
        // non-compact two-state value is plain words.
        if (vl_is_compact(value_td) || !two) {
            size_t stride = vl_is_compact(value_td) ? 2 : 2;
            bit.a = (v[stride * (off / 32)] >> (off % 32)) & 1;
            bit.b = two ? 0 : (v[stride * (off / 32) + 1] >> (off % 32)) & 1;
        } else {
            bit.a = (v[off / 32] >> (off % 32)) & 1;
        }
    }
    if (vl_is_compact(result_td)) {
        vl_store_compact(result, result_td, bit);
        return;
    }
    auto* r = static_cast<uint32_t*>(result);
    if (td_is_two_state(result_td)) {
        // A two-state result has no b word, so X and Z both become 0.
        r[0] = bit.a & ~bit.b;
    } else {
        r[0] = bit.a;
        r[1] = bit.b;
    }
}

int64_t vl_unpacked_offset(const type_desc** type, const int32_t* indices, int* count)
{
    const type_desc* t = *type;
    int c = *count;
    int64_t off = 0;
    int k = 0;
    // The walk ends at the first packed level or when the indices run out. `*type` and `*count`
    // are written only on success, and then tell the caller the type reached and how many indices
    // are left over.
    while (c > 0 && t && (t->kind == TD_ARRAY || t->kind == TD_VL_SPARSE_ARRAY) && !VL_IS_PACKED_VREG(t)) {
        int64_t o;
        if (!vl_offset_of_index(&o, indices[k], t, true))
            return -1;
        const type_desc* elem = t->kind == TD_ARRAY ? t->u.elem
                                : t->u.p            ? static_cast<const td_pair_rec*>(t->u.p)->elem
                                                    : nullptr;
        if (!elem)
            return -1;
        const type_desc* inner = td_innermost_element(elem);
        // Offsets count bits, or whole reals when the innermost element is real. For a [0:3] by
        // [0:1] array of bytes, indices 2 and 1 give 2 * 16 + 1 * 8 = 40.
        int64_t size = inner && vl_is_real_kind(inner) ? td_flat_element_count(elem) : td_bit_width(elem);
        off += o * size;
        t = elem;
        ++k;
        --c;
    }
    *type = t;
    *count = c;
    return off;
}

int64_t vl_packed_offset(const type_desc* type, const vl_index_ref* list, int count)
{
    const type_desc* t = type;
    int64_t off = 0;
    for (int k = 0; k < count && t; ++k) {
        int32_t i;
        if (!read_index(list[k].value, list[k].td, &i))
            return -1;
        int64_t o;
        // Each array level scales by its element width and goes on; the first other type takes its
        // index as a bit offset and ends the walk. For [3:0][7:0], indices 2 and 5 give 2 * 8 + 5
        // = 21.
        if (t->kind == TD_ARRAY) {
            if (!vl_offset_of_index(&o, i, t, true) || !t->u.elem)
                return -1;
            off += o * t->u.elem->width;
            t = t->u.elem;
            continue;
        }
        if (!vl_offset_of_index(&o, i, t, true))
            return -1;
        return off + o;
    }
    return off;
}

namespace {
int64_t element_byte_offset(const type_desc* td, const uint32_t* index, bool sparse)
{
    int64_t o;
    if (!vl_index_to_offset(&o, index, td))
        return -1;
    if (td->kind == TD_VL_SPARSE_ARRAY) {
        // In this mode a sparse array yields the element's number, not a byte offset, so the
        // caller must not add the result to a data pointer.
        if (sparse)
            return o;
        const type_desc* elem = td->u.p ? static_cast<const td_pair_rec*>(td->u.p)->elem : nullptr;
        return elem ? o * elem->size : -1;
    }
    const type_desc* elem = td_element_type(td);
    return elem ? o * elem->size : -1;
}
}  // namespace

int64_t vl_element_byte_offset(const type_desc* td, const uint32_t* index)
{
    return element_byte_offset(td, index, true);
}
int64_t vl_element_byte_offset_plain(const type_desc* td, const uint32_t* index)
{
    return element_byte_offset(td, index, false);
}

void vl_part_select(uint32_t* dst, const void* src, const type_desc* td, int64_t lsb_index, uint32_t len)
{
    vl_pair local;
    uint32_t w;
    const uint32_t* v = bits_of(src, td, &local, &w);
    // The type may be two-state while the unpacked compact source is a pair, hence the extra test.
    // The destination is written as pairs in either case.
    bool two = td_is_two_state(td) && !vl_is_compact(td);
    vl_copy_slice(dst, 0, v, w, two, packed_offset_of(lsb_index, td), len);
}

void vl_part_select_value(uint32_t* dst, const void* src, const type_desc* td, int64_t lsb_index,
                          uint32_t len)
{
    if (!td_is_two_state(td)) {
        vl_part_select(dst, src, td, lsb_index, len);
        return;
    }
    vl_pair local;
    uint32_t w;
    const uint32_t* v = bits_of(src, td, &local, &w);
    // A compact source is a pair here, so it takes the general copy with a two-state destination;
    // other two-state sources can be sliced as plain words.
    if (vl_is_compact(td))
        vl_copy_slice(dst, 1, v, w, 0, packed_offset_of(lsb_index, td), len);
    else
        vbit_slice(dst, v, w, packed_offset_of(lsb_index, td), len);
}

void vl_part_select_within(uint32_t* dst, const void* src, const type_desc* src_td, const type_desc* obj_td,
                           int64_t base, int64_t lsb_index, uint32_t len)
{
    vl_pair local;
    uint32_t w;
    const uint32_t* v = bits_of(src, src_td, &local, &w);
    bool two = td_is_two_state(obj_td);
    bool src_two = td_is_two_state(src_td) && !vl_is_compact(src_td);
    int64_t s = packed_offset_of(lsb_index, obj_td);
    // The object starts at bit `base` of the source. Ending the source at the object's top makes
    // bits above it count as out of range and keeps a neighbour's bits out: base 16 and width 8
    // give a limit of 24.
    uint64_t limit = static_cast<uint64_t>(base) + obj_td->width;
    uint32_t src_width = limit > w ? w : static_cast<uint32_t>(limit);
    vl_copy_slice(dst, two, v, src_width, src_two, base + s, len);
    // A start below the object would pick up the bits stored under it, so they are overwritten
    // after the copy. With s = -3 and len = 8 the low 3 bits become X or 0.
    if (s < 0) {
        uint64_t k = static_cast<uint64_t>(-s);
        fill_low(dst, k < len ? k : len, two);
    }
}

void vl_range_select(uint32_t* dst, const void* src, const type_desc* src_td, int64_t base,
                     const type_desc* obj_td, int unknown, const type_desc* range_td)
{
    // The difference is taken without sign, so either direction works: [5:2] gives 3, thus 4
    // elements, or 32 bits when each is 8 wide.
    int64_t count = int64_t{range_td->left.i} - range_td->right.i;
    if (count < 0)
        count = -count;
    uint64_t len = static_cast<uint64_t>(count + 1) * elem_width(obj_td);
    if (len > 0xFFFFFFFFu)
        len = 0xFFFFFFFFu;
    if (unknown) {
        fill_unknown(dst, static_cast<uint32_t>(len), td_is_two_state(obj_td));
        return;
    }
    vl_part_select_within(dst, src, src_td, obj_td, base, range_td->right.i, static_cast<uint32_t>(len));
}

int64_t vl_indexed_lsb(int64_t i, const type_desc* obj_td, const type_desc* select_td)
{
    int64_t w = int64_t{select_td->high.i} - select_td->low.i + 1;
    // When the directions differ, the index itself is the least significant end. When they agree
    // it is the most significant one: index 7 with width 4 in a [7:0] object starts at 7 - 4 + 1 =
    // 4, and index 2 in [0:7] at 2 + 4 - 1 = 5.
    if (select_td->dir != obj_td->dir)
        return i;
    return obj_td->dir == 1 ? i + w - 1 : i - w + 1;
}

namespace {
uint32_t select_len(const type_desc* obj_td, const type_desc* select_td)
{
    int64_t w = int64_t{select_td->high.i} - select_td->low.i + 1;
    // A reversed select range gives length 0, and an oversized product is capped so that it cannot
    // wrap to a small length.
    if (w < 0)
        w = 0;
    uint64_t len = static_cast<uint64_t>(w) * elem_width(obj_td);
    return len > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(len);
}
}  // namespace

void vl_indexed_part_select(uint32_t* dst, const void* src, const type_desc* td, const uint32_t* index,
                            const type_desc* select_td)
{
    // The length comes from the select's type alone, so it is known even when the index is not and
    // the whole result can be filled.
    uint32_t len = select_len(td, select_td);
    int32_t i;
    if (!read_index(index, nullptr, &i)) {
        fill_unknown(dst, len, false);
        return;
    }
    vl_part_select(dst, src, td, vl_indexed_lsb(i, td, select_td), len);
}

void vl_indexed_part_select_value(uint32_t* dst, const void* src, const type_desc* td, const uint32_t* index,
                                  const type_desc* select_td)
{
    uint32_t len = select_len(td, select_td);
    int32_t i;
    if (!read_index(index, nullptr, &i)) {
        // The fill must follow the destination's form: words for a two-state object, pairs
        // otherwise.
        fill_unknown(dst, len, td_is_two_state(td));
        return;
    }
    vl_part_select_value(dst, src, td, vl_indexed_lsb(i, td, select_td), len);
}

void vl_indexed_part_select_within(uint32_t* dst, const void* src, const type_desc* src_td,
                                   const type_desc* obj_td, int64_t base, const uint32_t* index,
                                   const type_desc* select_td)
{
    uint32_t len = select_len(obj_td, select_td);
    int32_t i;
    if (!read_index(index, nullptr, &i)) {
        fill_unknown(dst, len, td_is_two_state(obj_td));
        return;
    }
    vl_part_select_within(dst, src, src_td, obj_td, base, vl_indexed_lsb(i, obj_td, select_td), len);
}

int64_t vl_index_offset(const type_desc** type, const vl_index_ref* list, int count)
{
    const type_desc* t = *type;
    int64_t off = 0;
    int k = 0;
    // Unpacked dimensions: element offsets scaled by the element's bit width (or its flat
    // element count for arrays of reals).
    while (k < count && t && (t->kind == TD_ARRAY || t->kind == TD_VL_SPARSE_ARRAY) &&
           !VL_IS_PACKED_VREG(t)) {
        int32_t i;
        int64_t o;
        if (!read_index(list[k].value, list[k].td, &i) || !vl_offset_of_index(&o, i, t, true))
            return -1;
        const type_desc* elem = t->kind == TD_ARRAY ? t->u.elem
                                : t->u.p            ? static_cast<const td_pair_rec*>(t->u.p)->elem
                                                    : nullptr;
        if (!elem)
            return -1;
        const type_desc* inner = td_innermost_element(elem);
        int64_t size = inner && vl_is_real_kind(inner) ? td_flat_element_count(elem) : td_bit_width(elem);
        off += o * size;
        t = elem;
        ++k;
    }
    // Packed dimensions, then a packed record's member or a bit.
    while (k < count && t) {
        int32_t i;
        int64_t o;
        if (!read_index(list[k].value, list[k].td, &i) || !vl_offset_of_index(&o, i, t, true))
            return -1;
        ++k;
        if (t->kind == TD_ARRAY && t->u.elem) {
            off += o * t->u.elem->width;
            t = t->u.elem;
            continue;
        }
        // The mapping bounds `o` only by the record's width in bits, so the member count is
        // checked before the table is read.
        if (t->kind == TD_RECORD && t->u.members && o < td_member_count(t)) {
            const td_member& m = t->u.members[o];
            off += m.offset;
            t = m.type;
            continue;
        }
        off += o;
        // A null type tells the caller that a single bit was reached, below which nothing can be
        // indexed.
        t = nullptr;
        break;
    }
    // Leftover indices are a failure, and `*type` then keeps the caller's value.
    if (k < count)
        return -1;
    *type = t;
    return off;
}

void vl_select_element(uint32_t* dst, const void* src, const type_desc* type, const vl_index_ref* list,
                       int count)
{
    const type_desc* t = type;
    int64_t off = vl_index_offset(&t, list, count);
    // With a null type the result is one bit, and its state form comes from the whole object's
    // type.
    uint32_t len = t ? td_bit_width(t) : 1;
    if (len == 0)
        len = 1;
    bool two = t ? td_is_two_state(t) : td_is_two_state(type);
    if (off < 0) {
        fill_unknown(dst, len, two);
        return;
    }
    vl_copy_slice(dst, two, static_cast<const uint32_t*>(src), td_bit_width(type), td_is_two_state(type), off,
                  len);
}

void vl_select_real_element(double* dst, const void* src, const type_desc* type, const vl_index_ref* list,
                            int count)
{
    const type_desc* t = type;
    int64_t off = vl_index_offset(&t, list, count);
    int64_t total = td_flat_element_count(type);
    // The offset counts doubles, not bytes, so it is checked against the flat element count and
    // multiplied by 8 for the copy.
    if (off < 0 || off >= total) {
        *dst = 0.0;
        return;
    }
    std::memcpy(dst, static_cast<const uint8_t*>(src) + 8 * off, 8);
}

void vl_select_element_dynamic(void* dst, const void* src, const type_desc* td, const int32_t* indices,
                               int count)
{
    const type_desc* t = td;
    const uint8_t* base = static_cast<const uint8_t*>(src);
    bool valid = t != nullptr;
    // The first index of a dynamic array or queue goes through the handle and is checked against
    // the live count from 0, not against a declared range. The remaining indices then walk the
    // element.
    if (valid && count > 0 && (t->kind == TD_ARRAY || t->kind == TD_QUEUE) && td_flag(t, TDF_DYNAMIC)) {
        vl_dyn_handle h;
        std::memcpy(&h, src, sizeof h);
        const type_desc* elem = t->u.elem;
        int64_t i = indices[0];
        if (!elem || !h.data || i < 0 || i >= h.count || elem->size <= 0) {
            valid = false;
            // Even after a failure the type moves to the element, so the fill has the element's
            // length and kind.
            t = elem ? elem : t;
        } else {
            base = static_cast<const uint8_t*>(h.data) + i * int64_t{elem->size};
            t = elem;
            ++indices;
            --count;
        }
    }
    // The object the remaining indices walk (for the bounds of the slice).
    const type_desc* object = t;
    int64_t off = 0;
    if (valid && count > 0) {
        off = vl_unpacked_offset(&t, indices, &count);
        // Indices left over after the unpacked walk would address packed bits, which this routine
        // does not select, so they make the selection invalid.
        if (off < 0 || count > 0)
            valid = false;
    }
    const type_desc* inner = t ? td_innermost_element(t) : nullptr;
    bool real = (t && vl_is_real_kind(t)) || (inner && vl_is_real_kind(inner));
    if (real) {
        double d = 0.0;
        // The offset is relative to `base`, so it is bounded by the reals in the object walked,
        // not by those in the whole source type.
        if (valid && off >= 0 && off < td_flat_element_count(object))
            std::memcpy(&d, base + 8 * off, 8);
        std::memcpy(dst, &d, 8);
        return;
    }
    auto* out = static_cast<uint32_t*>(dst);
    bool two = t && td_is_two_state(t);
    uint32_t len = t ? td_bit_width(t) : 1;
    if (len == 0)
        len = 1;
    if (!valid) {
        fill_unknown(out, len, two);
        return;
    }
    // Equal types mean no index was applied after the handle step, so `base` points at the compact
    // storage itself, which has to be unpacked and not sliced.
    if (object == t && vl_is_compact(t)) {
        // A compact element read whole: one pair (or word).
        vl_pair p;
        vl_load_compact(&p, base, t);
        out[0] = p.a;
        if (!two)
            out[1] = p.b;
        return;
    }
    // The bound is the width of the object that was walked, because `off` is counted from its
    // start.
    vl_copy_slice(out, two, reinterpret_cast<const uint32_t*>(base), td_bit_width(object),
                  td_is_two_state(object), off, len);
}

void vl_indexed_range_select(uint32_t* dst, const void* src, const type_desc* src_td, int64_t base,
                             const type_desc* obj_td, const uint32_t* index, const type_desc* select_td)
{
    vl_indexed_part_select_within(dst, src, src_td, obj_td, base, index, select_td);
}
