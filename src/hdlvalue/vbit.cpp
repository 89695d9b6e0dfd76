// Two-state vector values: limits, conversions, slices, inserts, selection, construction.
#include "hdlvalue/vbit.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "base/pool.h"
#include "hdlvalue/vreg_convert.h"
#include "hdlvalue/vreg_select.h"
#include "hdlvalue/vreg_slice.h"
#include "hdlvalue/vreg_temp.h"
#include "types/type_desc.h"
#include "types/vec_report.h"

namespace hdlvalue_detail {
void slice_two_to_two(uint32_t* dst, const uint32_t* src, uint32_t w, int64_t offset, uint32_t len);
int insert_into_two(uint32_t* dst, const uint32_t* src, int src_two, int64_t offset, uint32_t len,
                    int changed_in);
}  // namespace hdlvalue_detail

namespace {

constexpr uint32_t kOnes = ~uint32_t{0};

// A buffer that grows on demand and is reused between calls. p stays null until ensure first fills
// it.
struct Scratch {
    uint32_t* p = nullptr;
    size_t capacity = 0;  // words
};

// One buffer per role, so asking for a dividend does not disturb a quotient or result still in
// use. Two requests for the same role do share storage.
struct VbitState {
    Scratch words, quotient, result, dividend, divisor;
};

// The single process-wide instance, built on first use. It has no locking around its buffers.
VbitState& vs()
{
    static VbitState s;
    return s;
}

// Returns at least the requested number of words, or null when allocation fails. The contents are
// not cleared. Growing may move the buffer, so a pointer from an earlier call for the same buffer
// must not be used after a larger request.
uint32_t* ensure(Scratch& s, size_t words)
{
    // A zero-width value still gets a real pointer, so callers can treat null as failure alone.
    if (words == 0)
        words = 1;
    if (s.capacity < words || !s.p) {
        // Rounds up to a multiple of 8 words to save reallocations: 9 words become 16, which is 64
        // bytes.
        size_t cap = (words + 7) / 8 * 8;
        auto* p = static_cast<uint32_t*>(mem_check_alloc(common_realloc(s.p, cap * 4), cap * 4));
        if (!p)
            return nullptr;
        // The record changes only after the allocation has succeeded, so a failed growth leaves p
        // and capacity as they were.
        s.p = p;
        s.capacity = cap;
    }
    return s.p;
}

bool is_small(const type_desc* td) { return vl_is_compact(td); }

// A small two-state value loaded into one word (unsigned).
uint32_t load_small(const void* value, const type_desc* td)
{
    // Loads through the four-state pair form and keeps a bit only where its b bit is clear, so an
    // unknown bit reads as 0.
    vl_pair p;
    vl_load_compact(&p, value, td);
    return p.a & ~p.b;
}

// The words of a two-state value, a small one loaded into `local`.
const uint32_t* words_of(const void* value, const type_desc* td, uint32_t* local)
{
    // The result may point at the caller's local word, so that variable must live as long as the
    // pointer is used. A value that is not small is returned in place without a copy.
    if (is_small(td)) {
        *local = load_small(value, td);
        return local;
    }
    return static_cast<const uint32_t*>(value);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Limits and tests
// ---------------------------------------------------------------------------------------
namespace {
// Writes the largest or smallest value of the type. Small types are stored in 1 or 2 bytes and
// take their limits from the storage size; others are built word by word from the width.
void type_limit(void* out, const type_desc* td, bool max)
{
    bool sgn = td_flag(td, TDF_SIGNED);
    if (is_small(td)) {
        auto* p = static_cast<uint8_t*>(out);
        if (vl_compact_class(td) == 1 && td->size == 1) {
            p[0] = max ? (sgn ? 127 : 255) : (sgn ? 0x80 : 0);
        } else if (vl_compact_class(td) == 1 && td->size == 2) {
            uint16_t v = max ? (sgn ? 0x7FFF : 0xFFFF) : (sgn ? 0x8000 : 0);
            std::memcpy(p, &v, 2);
        } else {
            vl_internal_error("src/hdlvalue/vbit.cpp", __LINE__);
        }
        return;
    }
    uint32_t n = td->width;
    // A zero width has no top word, so nothing is written.
    size_t nw = vl_words(n);
    if (!nw)
        return;
    auto* w = static_cast<uint32_t*>(out);
    // Signedness affects only the top word; the words below are all ones for a maximum and 0 for a
    // minimum in both cases.
    for (size_t i = 0; i + 1 < nw; ++i)
        w[i] = max ? kOnes : 0;
    // Number of bits used in the top word, 1 to 32. Width 40 gives 8, so full is 0xFF, the signed
    // maximum's top word is 0x7F and the signed minimum's is 0x80. A full 32 is handled apart
    // because shifting a 32-bit word by 32 is undefined.
    unsigned top = (n - 1) % 32 + 1;
    uint32_t full = top == 32 ? kOnes : (uint32_t{1} << top) - 1;
    if (max)
        w[nw - 1] = sgn ? full >> 1 : full;
    else
        w[nw - 1] = sgn ? uint32_t{1} << (top - 1) : 0;
}
}  // namespace

void vbit_type_max(void* out, const type_desc* td) { type_limit(out, td, true); }
void vbit_type_min(void* out, const type_desc* td) { type_limit(out, td, false); }

// Bits above n in the top word are masked off and cannot affect the answer. A zero width returns
// 1, as no bit fails the test.
int vbit_is_all_ones(const uint32_t* v, uint32_t n)
{
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i) {
        uint32_t m = i + 1 == nw ? vl_top_mask(n) : kOnes;
        if ((v[i] & m) != m)
            return 0;
    }
    return 1;
}

// A zero width counts as zero and returns 1, which makes vbit_truth return -1 for it.
int vbit_is_zero(const uint32_t* v, uint32_t n)
{
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i) {
        uint32_t m = i + 1 == nw ? vl_top_mask(n) : kOnes;
        if (v[i] & m)
            return 0;
    }
    return 1;
}

// The result is -1 for zero and 1 for nonzero, never 0, so it must not be used directly as a C
// condition.
int vbit_truth(const uint32_t* v, uint32_t n) { return vbit_is_zero(v, n) ? -1 : 1; }

// Compares whole words without masking the top one, so both operands must have the same bits above
// n, normally zeros.
int vbit_words_equal(const uint32_t* x, const uint32_t* y, uint32_t n)
{
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i)
        if (x[i] != y[i])
            return 0;
    return 1;
}

// Computes 0 - x modulo 2^n, lowest word first. Each word of x is read before the same word of dst
// is written, so dst may be x itself. The most negative value maps to itself: 0x80 at width 8
// stays 0x80.
void vbit_negate(uint32_t* dst, uint32_t n, const uint32_t* x)
{
    size_t nw = vl_words(n);
    uint32_t borrow = 0;
    for (size_t i = 0; i < nw; ++i) {
        uint32_t a = x[i];
        dst[i] = 0u - a - borrow;
        // Once a nonzero word has been met, every higher word owes a borrow. For 64 bits, {1, 0}
        // gives 0xFFFFFFFF with borrow 1, then 0 - 0 - 1 = 0xFFFFFFFF, which is -1.
        if (a || borrow)
            borrow = 1;
    }
    if (nw)
        dst[nw - 1] &= vl_top_mask(n);
}

// ---------------------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------------------
int vbit_to_int32(int32_t* out, const void* value, const type_desc* td)
{
    // Always stores the low 32 bits and reports the fit in the return value: 0 when the value fits
    // an int32, 2 when it is too large, 3 when it is too far below zero.
    uint32_t local;
    const uint32_t* w = words_of(value, td, &local);
    uint32_t n = td->width;
    bool sgn = td_flag(td, TDF_SIGNED);
    if (n <= 32) {
        uint32_t a = w[0];
        // Sign-extends a narrow negative value: 0xF0 at width 8 becomes 0xFFFFFFF0, or -16. Width
        // 32 is left out because it needs no extension and the shift by n would be undefined.
        if (sgn && n > 0 && n < 32 && (a >> (n - 1)) & 1)
            a |= kOnes << n;
        *out = static_cast<int32_t>(a);
        // An unsigned value with bit 31 set would read as negative in the int32, so it counts as
        // too large.
        if (!sgn && (a & 0x80000000u))
            return 2;
        return 0;
    }
    size_t nw = vl_words(n);
    uint32_t low = w[0];
    *out = static_cast<int32_t>(low);
    bool neg = sgn && ((w[nw - 1] >> ((n - 1) % 32)) & 1);
    uint32_t expect = neg ? kOnes : 0;
    // The value fits only if bit 31 of the low word and all bits above it equal the sign. Signed
    // 40-bit 0xFF80000000 passes, with bit 31 set and top word 0xFF, giving -2^31. Unsigned 40-bit
    // 0x0080000000 fails on bit 31 and returns 2.
    bool ok = ((low >> 31) & 1) == (neg ? 1u : 0u);
    for (size_t i = 1; ok && i < nw; ++i) {
        uint32_t m = i + 1 == nw ? vl_top_mask(n) : kOnes;
        if ((w[i] & m) != (expect & m))
            ok = false;
    }
    if (ok)
        return 0;
    return neg ? 3 : 2;
}

int64_t vbit_to_int64(const void* value, const type_desc* td)
{
    uint32_t local;
    const uint32_t* w = words_of(value, td, &local);
    uint32_t n = td->width;
    uint64_t lo = w[0];
    // Only the low 64 bits are taken; wider values are cut without any report.
    uint64_t hi = n > 32 ? w[1] : 0;
    uint64_t v = lo | (hi << 32);
    // Signed values of up to 32 bits come back as a 32-bit pattern with the high half zero: 0xF0
    // at width 8 gives 0x00000000FFFFFFF0. Widths 33 to 63 are sign-extended through all 64 bits.
    if (td_flag(td, TDF_SIGNED) && n > 0 && n < 64 && n != 32 && ((v >> (n - 1)) & 1)) {
        if (n < 32)
            v = (v | (uint64_t{0xFFFFFFFF} << n)) & 0xFFFFFFFFu;
        else
            v |= ~uint64_t{0} << n;
    }
    return static_cast<int64_t>(v);
}

double vbit_to_real(const void* value, const type_desc* td)
{
    if (vl_is_real_kind(td))
        return vl_read_real(value, td);
    uint32_t local;
    const uint32_t* w = words_of(value, td, &local);
    uint32_t n = td->width;
    bool sgn = td_flag(td, TDF_SIGNED);
    if (n == 32)
        return sgn ? double(static_cast<int32_t>(w[0])) : double(w[0]);
    if (n < 32 && !sgn)
        return double(w[0]);
    if (n == 64 && !sgn)
        return double(uint64_t{w[0]} | (uint64_t{w[1]} << 32));
    // Must come before the sign test, which would otherwise index word nw - 1 with nw equal to 0.
    if (n == 0)
        return 0.0;
    size_t nw = vl_words(n);
    bool neg = sgn && ((w[nw - 1] >> ((n - 1) % 32)) & 1);
    const uint32_t* src = w;
    // The sum below needs a magnitude, so a negative value is negated into the shared word
    // scratch. This overwrites whatever an earlier vbit_scratch_words or vbit_from_vreg call left
    // there.
    if (neg) {
        uint32_t* t = vbit_scratch_words(nw);
        vbit_negate(t, n, w);
        src = t;
    }
    // Accumulates from the top word down, scaling by 2^32 each time: {5, 1} gives 1 * 4294967296 +
    // 5. Values needing more than 53 significant bits are rounded.
    double d = 0.0;
    for (size_t i = nw; i-- > 0;)
        d = d * 4294967296.0 + double(src[i]);
    return neg ? -d : d;
}

void vbit_u64_to_real(double* out, const uint32_t* words)
{
    *out = double(uint64_t{words[0]} | (uint64_t{words[1]} << 32));
}

void vbit_int32_to_real(double* out, uint32_t word, int is_signed)
{
    *out = is_signed ? double(static_cast<int32_t>(word)) : double(word);
}

// Takes interleaved (a, b) word pairs and keeps the a bits whose b bit is clear, so unknown bits
// become 0. The result lives in the shared word scratch and lasts only until that buffer is next
// used.
uint32_t* vbit_from_vreg(const uint32_t* v4, uint32_t n)
{
    size_t nw = vl_words(n);
    uint32_t* t = vbit_scratch_words(nw);
    for (size_t i = 0; i < nw; ++i)
        t[i] = v4[2 * i] & ~v4[2 * i + 1];
    if (nw)
        t[nw - 1] &= vl_top_mask(n);
    return t;
}

// Forces unknown bits to 0 but keeps the word-pair layout. With copy 0 it rewrites the caller's v4
// in place; otherwise the result is in the vl_scratch_words buffer.
uint32_t* vbit_known_bits(uint32_t* v4, uint32_t n, int copy)
{
    size_t nw = vl_words(n);
    uint32_t* t = v4;
    if (copy) {
        t = vl_scratch_words(n);
        // Each word position holds an a and a b word, hence 8 bytes per position.
        std::memcpy(t, v4, 8 * nw);
    }
    for (size_t i = 0; i < nw; ++i) {
        // The a word must be cleaned before b is cleared, since b is what marks the unknown bits.
        t[2 * i] &= ~t[2 * i + 1];
        t[2 * i + 1] = 0;
    }
    if (nw)
        t[2 * nw - 2] &= vl_top_mask(n);
    return t;
}

uint32_t* vbit_to_vreg(const uint32_t* v2, uint32_t n)
{
    // Spreads the words into pairs with every b word 0. The result is in the vl_scratch_words
    // buffer, not in the one vbit_from_vreg uses.
    size_t nw = vl_words(n);
    uint32_t* t = vl_scratch_words(n);
    for (size_t i = 0; i < nw; ++i) {
        t[2 * i] = v2[i];
        t[2 * i + 1] = 0;
    }
    if (nw)
        t[2 * nw - 2] &= vl_top_mask(n);
    return t;
}

// vbit_resize, vbit_assign_from_vreg and the two updates are in vreg_convert.cpp, beside
// the conversion they share.

// ---------------------------------------------------------------------------------------
// Slices and inserts
// ---------------------------------------------------------------------------------------
void vbit_slice(uint32_t* dst, const uint32_t* src, uint32_t src_width, int64_t offset, uint32_t len)
{
    hdlvalue_detail::slice_two_to_two(dst, src, src_width, offset, len);
}

void vbit_range_slice(uint32_t* dst, const void* src, const type_desc* td, int32_t index, uint32_t len)
{
    // Distance of the index from the right bound, which is bit 0. For 15 downto 8, index 10 gives
    // 2; for 0 to 7, index 5 also gives 2. The 64-bit arithmetic keeps extreme bounds from
    // overflowing.
    int64_t off = td->dir == -1 ? int64_t{index} - td->right.i : int64_t{td->right.i} - index;
    // For arrays the distance counts elements and is scaled to bits: element 2 of 8-bit elements
    // starts at bit 16.
    if (td->kind == TD_ARRAY && td->u.elem) {
        off *= td->u.elem->width;
    } else if (td->kind == TD_VL_SPARSE_ARRAY && td->u.words) {
        auto* pair = static_cast<const td_pair_rec*>(td->u.p);
        if (pair->elem)
            off *= pair->elem->width;
    }
    uint32_t local;
    const uint32_t* w = words_of(src, td, &local);
    vbit_slice(dst, w, td->width, off, len);
}

int vbit_insert_bits(uint32_t* dst, const uint32_t* src, int src_two_state, int64_t offset, uint32_t len,
                     int changed_in)
{
    return hdlvalue_detail::insert_into_two(dst, src, src_two_state, offset, len, changed_in);
}

int vbit_insert_field(uint32_t* dst, const uint32_t* src, int src_two_state, int64_t offset, uint32_t len)
{
    return vbit_insert_bits(dst, src, src_two_state, offset, len, -1);
}

int vbit_insert_compact(void* dst, int size, const uint32_t* src, int src_two_state, int64_t offset,
                        uint32_t len, int changed_in)
{
    // Only 1- and 2-byte storage is handled. Another size is reported and dst stays untouched.
    if (size != 1 && size != 2) {
        vl_internal_error("src/hdlvalue/vbit.cpp", __LINE__);
        return changed_in ? 0x40 : 0;
    }
    int64_t n = len;
    if (offset < 0) {
        n += offset;
        offset = 0;
    }
    int64_t limit = 8 * int64_t{size};
    if (offset >= limit || n <= 0)
        return changed_in ? 0x40 : 0;
    // Cuts the field at the end of the storage: size 1, offset 6 and length 4 store just 2 bits.
    if (offset + n > limit)
        n = limit - offset;
    auto* p = static_cast<uint8_t*>(dst);
    uint32_t old = p[0];
    if (size == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        old = v;
    }
    unsigned o = static_cast<unsigned>(offset);
    // n is at most 16 here, so the shift is well defined. With old 0xFF, offset 2, length 3 and
    // source 2, the mask is 0x1C and the new value is 0xE3 | 0x08 = 0xEB.
    uint32_t m = ((uint32_t{1} << n) - 1) << o;
    // At most 16 bits are stored, so the first source word is enough. In a four-state source
    // src[1] is its b word, and unknown bits are stored as 0.
    uint32_t s = src_two_state ? src[0] : src[0] & ~src[1];
    uint32_t nv = (old & ~m) | ((s << o) & m);
    if (size == 1)
        p[0] = static_cast<uint8_t>(nv);
    else {
        uint16_t v = static_cast<uint16_t>(nv);
        std::memcpy(p, &v, 2);
    }
    // A nonzero changed_in forces the changed result, so a caller making several inserts can pass
    // each result to the next and learn whether anything changed.
    return (changed_in || ((old ^ nv) & m)) ? 0x40 : 0;
}

int vbit_insert_compact_field(void* dst, int size, const uint32_t* src, int src_two_state, int64_t offset,
                              uint32_t len)
{
    // Passing -1 makes the result 0x40 whatever the stored bits were.
    return vbit_insert_compact(dst, size, src, src_two_state, offset, len, -1);
}

// ---------------------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------------------
void vbit_bit_select(uint32_t* out, const void* value, const type_desc* td, const uint32_t* index)
{
    int64_t off;
    *out = 0;
    // The output was set to 0 first, so an index that cannot be turned into an offset selects 0.
    if (!vl_index_to_offset(&off, index, td))
        return;
    uint32_t local;
    const uint32_t* w = words_of(value, td, &local);
    // Checked before the word access below, which would otherwise read outside the value.
    if (off < 0 || static_cast<uint64_t>(off) >= td->width)
        return;
    *out = (w[off / 32] >> (off % 32)) & 1;
}

void vbit_bit_select_byte(uint32_t* out, const uint8_t* byte, const type_desc* td, const uint32_t* index)
{
    int64_t off;
    *out = 0;
    // The limit is the 8 bits of the byte, not the width in td.
    if (!vl_index_to_offset(&off, index, td) || off < 0 || off >= 8)
        return;
    *out = (byte[0] >> off) & 1;
}

void vbit_byte_field(uint32_t* out, uint8_t byte, unsigned shift, unsigned len)
{
    // Lengths and shifts of 32 or more are handled apart because shifting a 32-bit word that far
    // is undefined. Byte 0xB4 with shift 2 and length 3 gives 0x2D & 7 = 5.
    uint32_t m = len >= 32 ? kOnes : (uint32_t{1} << len) - 1;
    *out = shift >= 32 ? 0 : (uint32_t{byte} >> shift) & m;
}

namespace {
// Returns 0 for a type that is not an array and -1 for an index that is unknown or out of range,
// so callers must test for -1 before using the offset.
int64_t element_offset(const type_desc* td, const uint32_t* index, bool sized)
{
    if (td->kind != TD_ARRAY && td->kind != TD_VL_SPARSE_ARRAY)
        return 0;
    // index[1] is the b word of the index; a set bit there means the index is not a known number.
    if (index[1])
        return -1;
    int64_t off;
    if (!vl_offset_of_index(&off, static_cast<int32_t>(index[0]), td, true))
        return -1;
    const type_desc* elem = nullptr;
    if (td->kind == TD_ARRAY)
        elem = td->u.elem;
    else if (td->u.p)
        elem = static_cast<const td_pair_rec*>(td->u.p)->elem;
    // Without sized, a sparse array yields the element number itself. Ordinary arrays are scaled
    // in both modes: element 3 of size 4 gives 12.
    if (td->kind == TD_VL_SPARSE_ARRAY && !sized)
        return off;
    return elem ? off * elem->size : off;
}
}  // namespace

int64_t vbit_element_offset(const type_desc* td, const uint32_t* index)
{
    return element_offset(td, index, false);
}
// Differs from vbit_element_offset only for sparse arrays, whose element number is multiplied by
// the element size here.
int64_t vbit_element_offset_sized(const type_desc* td, const uint32_t* index)
{
    return element_offset(td, index, true);
}

// ---------------------------------------------------------------------------------------
// Construction and output
// ---------------------------------------------------------------------------------------
uint32_t* vbit_make(const char* text, int32_t width, int base, vl_alloc_fn alloc, uint32_t* buffer)
{
    // A width of 0 or less returns the given buffer untouched, which may be null.
    if (width <= 0)
        return buffer;
    uint32_t n = static_cast<uint32_t>(width);
    size_t nw = vl_words(n);
    // alloc is used only when the caller supplies no buffer; with neither, the result is null.
    if (!buffer) {
        if (!alloc)
            return nullptr;
        buffer = static_cast<uint32_t*>(mem_check_alloc(alloc(4 * nw), 4 * nw));
        if (!buffer)
            return nullptr;
    }
    std::memset(buffer, 0, 4 * nw);
    if (!text)
        return buffer;
    // Bits per digit for bases that are powers of two. It stays 0 for base 10, which selects the
    // multiplication below.
    unsigned dsize = 0;
    switch (base) {
    case 2: dsize = 1; break;
    case 8: dsize = 3; break;
    case 16: dsize = 4; break;
    case 10: break;
    default: vec_report(2, "Bad base to make_vreg."); return buffer;
    }
    for (const char* p = text; *p; ++p) {
        char c = *p;
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else if (c == '_')
            continue;
        else if (c == 'x' || c == 'X' || c == 'z' || c == 'Z' || c == '?')
            d = 0;
        else {
            vec_report(2, "Bad digit in make_vreg.");
            d = 0;
        }
        if (dsize) {
            // Shifts the whole number left by one digit. Going from the top word down means
            // buffer[i - 1] still holds its old bits when its high ones are carried up. Hex "1F"
            // goes from 1 to 0x10, then 0x1F.
            for (size_t i = nw; i-- > 0;) {
                uint32_t w = buffer[i] << dsize;
                if (i > 0)
                    w |= buffer[i - 1] >> (32 - dsize);
                buffer[i] = w;
            }
            buffer[0] |= d;
        } else {
            // Multiplies the whole number by 10 and adds the digit: "42" goes from 4 to 4 * 10 +
            // 2. The 64-bit product holds word * 10 plus carry without overflow, and a carry out
            // of the top word is dropped.
            uint64_t carry = d;
            for (size_t i = 0; i < nw; ++i) {
                uint64_t t = uint64_t{buffer[i]} * 10 + carry;
                buffer[i] = static_cast<uint32_t>(t);
                carry = t >> 32;
            }
        }
    }
    // Text too long for the width keeps its low bits: hex "1F" at width 4 gives 0xF.
    buffer[nw - 1] &= vl_top_mask(n);
    return buffer;
}

// Bits above n in the top word are left 0, as vbit_words_equal needs. Filling 40 bits with ones
// gives 0xFFFFFFFF and 0xFF.
void vbit_fill(uint32_t* v, uint32_t n, int bit)
{
    size_t nw = vl_words(n);
    for (size_t i = 0; i < nw; ++i)
        v[i] = bit ? kOnes : 0;
    if (nw)
        v[nw - 1] &= vl_top_mask(n);
}

// Writes one byte per destination bit, most significant first, 0xD8 for 0 and 0xD9 for 1. A wider
// value loses its high bits; a narrower one is extended at the front.
void vbit_to_net_bytes(uint8_t* bytes, const type_desc* dst_td, const void* value, const type_desc* value_td)
{
    uint32_t local;
    const uint32_t* w = words_of(value, value_td, &local);
    uint32_t d = dst_td->width, m = value_td->width;
    uint32_t k = m < d ? m : d;
    // Bit 0 goes to the last byte. Signed 2-bit 10 into 4 bytes gives D8 at index 3 and D9 at
    // index 2, and the extension then puts D9 at 0 and 1.
    for (uint64_t i = 0; i < k; ++i)
        bytes[d - 1 - i] = ((w[i / 32] >> (i % 32)) & 1) ? 0xD9 : 0xD8;
    if (d > m) {
        uint32_t ext = 0;
        if (m > 0 && td_flag(value_td, TDF_SIGNED))
            ext = (w[(m - 1) / 32] >> ((m - 1) % 32)) & 1;
        std::memset(bytes, ext ? 0xD9 : 0xD8, d - m);
    }
}

// ---------------------------------------------------------------------------------------
// Word-format converters
// ---------------------------------------------------------------------------------------
uint64_t vbit_words_to_u64(const uint32_t* words) { return uint64_t{words[0]} | (uint64_t{words[1]} << 32); }
void vbit_u64_to_words(uint32_t* words, uint64_t v)
{
    words[0] = static_cast<uint32_t>(v);
    words[1] = static_cast<uint32_t>(v >> 32);
}
// Reads only the a words, at 0 and 2. The b words are ignored, so a bit with both a and b set
// counts as 1.
uint64_t vbit_pairs_to_u64(const uint32_t* pairs) { return uint64_t{pairs[0]} | (uint64_t{pairs[2]} << 32); }
void vbit_u64_to_pairs(uint32_t* pairs, uint64_t v)
{
    pairs[0] = static_cast<uint32_t>(v);
    pairs[1] = 0;
    pairs[2] = static_cast<uint32_t>(v >> 32);
    pairs[3] = 0;
}
// Converts in place between {low, high} and {low, 0, high, 0}. The record needs room for four
// words in both directions, and going back to two-state discards the b words.
void vbit_swap_64bit_form(uint32_t* record, int to_four_state)
{
    if (to_four_state) {
        // The high word must be moved before its old place is cleared to become a b word.
        record[2] = record[1];
        record[1] = 0;
        record[3] = 0;
    } else {
        record[1] = record[2];
        record[2] = 0;
        record[3] = 0;
    }
}
// Packs the lowest bits as a + 2 * b, a code from 0 to 3, into pair[0]. pair[1] keeps its old
// content, and vbit_code_to_scalar overwrites it on the way back.
void vbit_scalar_to_code(uint32_t* pair) { pair[0] = (pair[0] & 1) + 2 * (pair[1] & 1); }
void vbit_code_to_scalar(uint32_t* pair)
{
    uint32_t code = pair[0];
    pair[0] = code & 1;
    pair[1] = (code >> 1) & 1;
}
void vbit_byte_to_scalar(uint32_t* pair)
{
    uint8_t b;
    // Takes the byte stored first in memory, whatever the byte order, and must do so before
    // pair[0] is overwritten.
    std::memcpy(&b, pair, 1);
    pair[0] = b & 1u;
    pair[1] = 0;
}
// Converts in place: the float takes the first 4 bytes and the other 4 keep stale data. Copying
// with memcpy avoids any alignment demand on value.
void vbit_real_to_shortreal(void* value)
{
    double d;
    std::memcpy(&d, value, 8);
    float f = static_cast<float>(d);
    std::memcpy(value, &f, 4);
}
// Writes 8 bytes where 4 were read, so the storage must have room for a double.
void vbit_shortreal_to_real(void* value)
{
    float f;
    std::memcpy(&f, value, 4);
    double d = f;
    std::memcpy(value, &d, 8);
}
void vbit_nop() {}

// ---------------------------------------------------------------------------------------
// Scratch buffers and reports
// ---------------------------------------------------------------------------------------
uint32_t* vbit_scratch_words(size_t words) { return ensure(vs().words, words); }
uint32_t* vbit_scratch_quotient(size_t words) { return ensure(vs().quotient, words); }
uint32_t* vbit_scratch_division_result(size_t words) { return ensure(vs().result, words); }
uint32_t* vbit_scratch_dividend(size_t words) { return ensure(vs().dividend, words); }
uint32_t* vbit_scratch_divisor(size_t words) { return ensure(vs().divisor, words); }

// Frees all five buffers; pointers obtained from the scratch functions are invalid afterwards.
void vbit_release_scratch()
{
    VbitState& s = vs();
    for (Scratch* b : {&s.words, &s.quotient, &s.result, &s.dividend, &s.divisor}) {
        if (b->p)
            common_free(b->p);
        // Resetting the record lets the next ensure call start afresh instead of reallocating
        // freed memory.
        b->p = nullptr;
        b->capacity = 0;
    }
}

// The text is passed as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void vbit_report_error(const char* text) { vec_report(2, "%s", text); }
