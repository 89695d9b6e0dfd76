// The numeric-standard library's shared state, results, temporaries, conversions and
// work-form arithmetic.
#include "hdlvalue/numstd/numstd.h"

#include <algorithm>
#include <cstring>

#include "base/pool.h"
#include "hdlvalue/numstd/numstd_report.h"
#include "hdlvalue/ux01v.h"
#include "types/type_desc.h"
#include "types/zvx_alloc.h"

// Converts and computes on numeric vectors in two layouts: one byte per element, and packed 32-bit
// words. In bit mode an element byte is a plain 0 or 1; otherwise bit 1 marks a known value, so 2
// is zero, 3 is one, and a code without that bit is a metavalue. Operands are first resized into
// work form, which raises numstd_meta_count on a metavalue, and the add and subtract routines then
// read that count to choose between a sum and a warning with an X result. Temporaries and work
// buffers are shared by the process and reused by later calls.
int numstd_bit_mode = 0;
// The conversions raise this and combine reads it without clearing it, so it must be zero before
// the operands of a new operation are converted.
int numstd_meta_count = 0;
// Nonzero skips the search for metavalues among elements or words that a narrowing conversion
// leaves out.
int numstd_no_drop_check = 0;
int numstd_arith_nowarn = 0;
int numstd_numeric_nowarn = 0;

namespace {

constexpr int kSlots = 7;

struct TempSlot {
    type_desc* td = nullptr;  // common allocator, kept for the process
    uint8_t* buf = nullptr;
    size_t capacity = 0;
};

struct State {
    TempSlot slots[kSlots];
    // Both blocks have work_capacity bytes; numstd_work replaces them together.
    uint8_t* work[2] = {nullptr, nullptr};  // session pool
    size_t work_capacity = 0;
    numstd_alloc_fn alloc = nullptr;
};

State& state()
{
    static State s;
    return s;
}

type_desc* element_type() { return numstd_bit_mode ? td_builtin_bit() : td_builtin_std_ulogic(); }

void init_vector_desc(type_desc* td, int32_t n)
{
    if (n <= 0)
        td_init_array(td, 0, 0, 1, -1, element_type());
    else
        td_init_array(td, 0, n - 1, 0, -1, element_type());
}

// Grows a slot's buffer to exactly `need` bytes when too small, then clears `need` bytes.
uint8_t* slot_buffer(TempSlot& s, size_t need)
{
    if (need > s.capacity) {
        // The old contents are not carried over, and pointers from earlier uses of this slot
        // become invalid.
        if (s.buf)
            common_free(s.buf);
        s.buf = static_cast<uint8_t*>(common_malloc(need));
        // A failed allocation records capacity 0, so the next call with a nonzero need tries
        // again.
        s.capacity = s.buf ? need : 0;
    }
    if (s.buf && need)
        std::memset(s.buf, 0, need);
    return s.buf;
}

TempSlot* slot(int k)
{
    if (k < 1 || k > kSlots)
        return nullptr;
    TempSlot& s = state().slots[k - 1];
    // The descriptor is allocated at the first use of the slot and has no set contents until the
    // caller initialises it.
    if (!s.td)
        s.td = static_cast<type_desc*>(common_malloc(sizeof(type_desc)));
    return s.td ? &s : nullptr;
}

inline uint8_t zero_code() { return numstd_bit_mode ? 0 : 2; }
inline uint8_t bit_code(unsigned bit) { return static_cast<uint8_t>(numstd_bit_mode ? bit : 2 | bit); }

// The shared resize walk: converts from the right end; `codes` selects codes 2/3 over
// bit values. Returns false when a metavalue stopped the conversion.
void resize_walk(numstd_vec src, uint8_t* dst, int32_t n, int sign, bool codes)
{
    if (n <= 0 || !dst)
        return;
    int32_t m = std::max(numstd_length(src), 0);
    const uint8_t* s = src.buf;
    // Bit mode has no metavalues, so whole runs are copied. Narrowing 5 elements to 3 takes s[2]
    // to s[4]; widening 3 to 5 puts them at dst[2] to dst[4] and fills the first two.
    if (numstd_bit_mode) {
        if (m >= n) {
            std::memcpy(dst, s + (m - n), static_cast<size_t>(n));
        } else {
            if (m > 0)
                std::memcpy(dst + (n - m), s, static_cast<size_t>(m));
            uint8_t fill = (sign && m > 0) ? s[0] : 0;
            std::memset(dst, fill, static_cast<size_t>(n - m));
        }
        return;
    }
    int32_t k = std::min(m, n);
    for (int32_t i = 0; i < k; ++i) {
        uint8_t c = s[m - 1 - i];
        // Stops with dst only partly written, so callers must look at numstd_meta_count before
        // using it.
        if (!(c & 2)) {
            ++numstd_meta_count;
            return;
        }
        dst[n - 1 - i] = codes ? static_cast<uint8_t>(c & 3) : static_cast<uint8_t>(c & 1);
    }
    // The left-out elements add at most one to the count, so one call never raises it by more than
    // one; combine relies on this.
    if (m > n) {
        if (!numstd_no_drop_check) {
            for (int32_t i = m - n - 1; i >= 0; --i)
                if (!(s[i] & 2)) {
                    ++numstd_meta_count;
                    break;
                }
        }
        return;
    }
    uint8_t fill = codes ? 2 : 0;
    // The leftmost converted element is the sign and already has the right form, code or bit. With
    // m = 3 and n = 5 it is dst[2].
    if (sign && m > 0)
        fill = dst[n - m];
    std::memset(dst, fill, static_cast<size_t>(n - m));
}

template <typename U>
U accumulate(numstd_vec v, int sign, int* ok)
{
    *ok = 1;
    int32_t m = numstd_length(v);
    if (m <= 0)
        return 0;
    const uint8_t* s = v.buf;
    if (!numstd_bit_mode)
        for (int32_t i = 0; i < m; ++i)
            if (!(s[i] & 2)) {
                *ok = 0;
                return 0;
            }
    U acc = 0;
    int32_t i = 0;
    // Starting from all ones for a negative vector extends the sign without a later step: 1,0,1
    // goes from ...111 to ...110 to ...101, which is -3. Vectors wider than U lose their high
    // elements.
    if (sign) {
        acc = (s[0] & 1) ? ~U{0} : U{0};
        i = 1;
    }
    for (; i < m; ++i)
        acc = static_cast<U>((acc << 1) | (s[i] & 1));
    return acc;
}

template <typename U>
void write_int(U value, uint8_t* buf, int32_t n, int sign, bool codes)
{
    if (!buf || n <= 0)
        return;
    constexpr int kBits = sizeof(U) * 8;
    bool negative = (value >> (kBits - 1)) & 1;
    uint8_t ext = (sign && negative) ? 1 : 0;
    for (int32_t i = 0; i < n; ++i) {
        // Shifting by the full width of U or more is undefined, so positions beyond it take the
        // extension bit instead. A signed -2 written to 4 elements as codes gives 3,3,3,2.
        unsigned bit = i < kBits ? static_cast<unsigned>((value >> i) & 1) : ext;
        buf[n - 1 - i] = codes ? bit_code(bit) : static_cast<uint8_t>(bit);
    }
}

void fill_bytes(uint8_t* buf, int32_t n, uint8_t v)
{
    if (buf && n > 0)
        std::memset(buf, v, static_cast<size_t>(n));
}

// Adds from the right with a ripple carry and drops the final carry. Each position is read before
// it is written, so result may be the same buffer as a or b.
void combine(uint8_t* result, int32_t n, const uint8_t* a, const uint8_t* b, bool subtract)
{
    if (numstd_meta_count > 0) {
        // The count is taken before the warning call. A value of 2 means that two conversions each
        // met a metavalue, which earns a second warning.
        int count = numstd_meta_count;
        numstd_warn_metavalue();
        fill_bytes(result, n, 1);
        if (count == 2)
            numstd_warn_metavalue();
        return;
    }
    // Subtraction adds the inverted b plus one. For 5 - 3 in four bits, 0101 + 1100 + 1 is 10010,
    // and dropping the carry leaves 0010.
    unsigned carry = subtract ? 1 : 0;
    for (int32_t i = n - 1; i >= 0; --i) {
        unsigned rb = subtract ? (b[i] & 1) ^ 1u : (b[i] & 1);
        unsigned sum = carry + (a[i] & 1) + rb;
        result[i] = bit_code(sum & 1);
        carry = sum >> 1;
    }
}

}  // namespace

// Frees the slots and work buffers as well as clearing the switches, so temporaries and work
// pointers handed out earlier must no longer be used.
void numstd_reset()
{
    numstd_bit_mode = numstd_meta_count = numstd_no_drop_check = 0;
    numstd_arith_nowarn = numstd_numeric_nowarn = 0;
    State& s = state();
    for (TempSlot& t : s.slots) {
        if (t.buf)
            common_free(t.buf);
        if (t.td)
            common_free(t.td);
        t = TempSlot{};
    }
    for (uint8_t*& w : s.work) {
        if (w)
            SessionPoolFree(w);
        w = nullptr;
    }
    s.work_capacity = 0;
    s.alloc = nullptr;
}

void numstd_set_result_alloc(numstd_alloc_fn fn) { state().alloc = fn; }

void* numstd_result_alloc(size_t size)
{
    numstd_alloc_fn fn = state().alloc;
    return fn ? fn(size) : zvxAlloc(size);
}

int32_t numstd_length(numstd_vec v) { return v.td ? v.td->size : 0; }

// The depth counter stays raised across both allocations. For n of zero or less buf is null, and
// the element bytes are not set here.
numstd_vec numstd_new_result(int32_t n)
{
    ++ux01v_alloc_depth;
    numstd_vec r{};
    r.td = static_cast<type_desc*>(numstd_result_alloc(sizeof(type_desc)));
    if (r.td)
        init_vector_desc(r.td, n);
    if (n > 0)
        r.buf = static_cast<uint8_t*>(numstd_result_alloc(static_cast<size_t>(n)));
    --ux01v_alloc_depth;
    return r;
}

// Both blocks go to zvxFree whatever allocator is installed, so pass only results whose blocks
// zvxFree accepts.
void numstd_free_result(numstd_vec v)
{
    zvxFree(v.buf);
    zvxFree(v.td);
}

// The result belongs to slot k and lasts until that slot is used again, here or by
// numstd_temp_result, which shares the slots. A k outside 1 to 7 gives an empty vector.
numstd_vec numstd_temp_vector(int k, int32_t n)
{
    TempSlot* s = slot(k);
    if (!s)
        return {};
    init_vector_desc(s->td, n);
    uint8_t* buf = slot_buffer(*s, n > 0 ? static_cast<size_t>(n) : 0);
    return {s->td, buf};
}

uint8_t* numstd_work(int which, size_t n)
{
    State& s = state();
    // Growth for either buffer frees both, so a pointer to the other one dies too. When both are
    // needed, ask for the larger size first. Contents are neither kept nor cleared.
    if (n > s.work_capacity) {
        for (uint8_t*& w : s.work) {
            if (w)
                SessionPoolFree(w);
            w = static_cast<uint8_t*>(SessionPoolAlloc(n));
        }
        s.work_capacity = n;
    }
    return s.work[which == 2 ? 1 : 0];
}

void numstd_to_bits(numstd_vec src, uint8_t* dst, int32_t n, int sign)
{
    resize_walk(src, dst, n, sign, false);
}

void numstd_elem_resize(numstd_vec src, uint8_t* dst, int32_t n, int sign)
{
    resize_walk(src, dst, n, sign, true);
}

// A metavalue gives 0 with *ok = 0, while an empty vector gives 0 with *ok = 1; a caller that
// passes a null ok cannot tell them apart.
int32_t numstd_to_int32(numstd_vec v, int sign, int* ok)
{
    int dummy;
    return static_cast<int32_t>(accumulate<uint32_t>(v, sign, ok ? ok : &dummy));
}

int64_t numstd_to_int64(numstd_vec v, int sign, int* ok)
{
    int dummy;
    return static_cast<int64_t>(accumulate<uint64_t>(v, sign, ok ? ok : &dummy));
}

void numstd_from_int32(int32_t value, numstd_vec v, int sign)
{
    write_int(static_cast<uint32_t>(value), v.buf, numstd_length(v), sign, true);
}

// Writes plain 0 and 1 bytes in either mode, the work form, where numstd_from_int32 writes element
// codes.
void numstd_int_to_bits(int32_t value, numstd_vec v, int sign)
{
    write_int(static_cast<uint32_t>(value), v.buf, numstd_length(v), sign, false);
}

void numstd_from_int64(int64_t value, numstd_vec v, int sign)
{
    write_int(static_cast<uint64_t>(value), v.buf, numstd_length(v), sign, true);
}

void numstd_int_to_elems(int32_t value, uint8_t* buf, int32_t n, int sign)
{
    write_int(static_cast<uint32_t>(value), buf, n, sign, true);
}

void numstd_add_bits(uint8_t* result, int32_t n, const uint8_t* a, const uint8_t* b)
{
    combine(result, n, a, b, false);
}

void numstd_sub_bits(uint8_t* result, int32_t n, const uint8_t* a, const uint8_t* b)
{
    combine(result, n, a, b, true);
}

// Inverts and adds one in place: 0110 (6) becomes 1001, then 1010 (-6). The most negative value,
// such as 1000, comes back unchanged.
void numstd_negate_bits(uint8_t* buf, int32_t n, int codes)
{
    bool as_codes = codes && !numstd_bit_mode;
    unsigned carry = 1;
    for (int32_t i = n - 1; i >= 0; --i) {
        unsigned sum = ((buf[i] & 1) ^ 1u) + carry;
        buf[i] = static_cast<uint8_t>(as_codes ? 2 | (sum & 1) : (sum & 1));
        carry = sum >> 1;
    }
}

void numstd_fill_x(numstd_vec v) { fill_bytes(v.buf, numstd_length(v), 1); }

void numstd_warn_fill_x(numstd_vec v)
{
    numstd_warn_metavalue();
    numstd_fill_x(v);
}

void numstd_warn_metavalue() { numstd_report_arith(73); }

// Warns once, at the first metavalue, and leaves numstd_meta_count alone.
int numstd_has_metavalue(const uint8_t* buf, int32_t n)
{
    if (numstd_bit_mode || !buf)
        return 0;
    for (int32_t i = 0; i < n; ++i)
        if (!(buf[i] & 2)) {
            numstd_warn_metavalue();
            return 1;
        }
    return 0;
}

// ---------------------------------------------------------------------------------------
// Packed numeric vectors
// ---------------------------------------------------------------------------------------
namespace {

// Gives the used bits of the last word: 35 bits leave 3, so the mask is 7. A multiple of 32 uses
// the whole word.
inline uint32_t top_mask(int32_t n)
{
    int r = n % 32;
    return r ? (uint32_t{1} << r) - 1 : ~uint32_t{0};
}
inline int32_t word_count(int32_t n) { return n > 0 ? (n + 31) / 32 : 0; }
inline bool two_state_desc(const type_desc* td) { return td && (td->sub_flags & 1) && !(td->sub_flags & 2); }
// Packed numeric descriptors count bits in the size field; word vectors (bit 7 set) keep
// their byte size there, so their bounds give the count.
inline int32_t bit_count(const type_desc* td)
{
    if (!td)
        return 0;
    if (!(td->sub_flags & 0x80))
        return td->size;
    // The 64-bit arithmetic keeps widely spaced bounds from overflowing before the sign test.
    int64_t n = int64_t{td->high.i} - td->low.i + 1;
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

}  // namespace

numstd_vec numstd_temp_result(int k, int32_t n, int two_state)
{
    TempSlot* s = slot(k);
    if (!s)
        return {};
    if (n <= 0)
        td_init_packed_vector(s->td, 0, 0, 1, -1, td_builtin_std_ulogic(), two_state);
    else
        td_init_packed_vector(s->td, 0, n - 1, 0, -1, td_builtin_std_ulogic(), two_state);
    // Packed descriptors count bits in the size field.
    s->td->size = std::max(n, 0);
    s->td->width = static_cast<uint32_t>(word_count(n));
    size_t words = static_cast<size_t>(word_count(n)) * (two_state ? 1 : 2);
    // The buffer has at least as many bytes as the size field states, and never under 8. For 40
    // two-state bits the words take 8 bytes, but need is 40.
    size_t need = std::max(static_cast<size_t>(std::max(n, 0)), words * 4);
    need = std::max(need, static_cast<size_t>(8));
    return {s->td, slot_buffer(*s, need)};
}

// Copies word by word from the low end. A four-state vector stores pairs, the value word followed
// by a control word, while a two-state one has value words alone; the strides step over that
// difference.
void numstd_packed_resize(numstd_vec src, numstd_vec dst, int32_t n, int sign, int two_state_dst)
{
    auto* d = reinterpret_cast<uint32_t*>(dst.buf);
    const auto* s = reinterpret_cast<const uint32_t*>(src.buf);
    if (!d || n <= 0)
        return;
    int32_t m = std::max(bit_count(src.td), 0);
    bool src_two = two_state_desc(src.td);
    int sstride = src_two ? 1 : 2, dstride = two_state_dst ? 1 : 2;
    int32_t sw = word_count(m), dw = word_count(n);
    bool negative = sign && m > 0 && s && ((s[sstride * ((m - 1) / 32)] >> ((m - 1) % 32)) & 1);
    int32_t i = 0;
    for (; i < dw && i < sw; ++i) {
        // A nonzero control word means a metavalue, and the copy stops with dst incomplete.
        if (!src_two && s[2 * i + 1]) {
            ++numstd_meta_count;
            return;
        }
        uint32_t w = s[sstride * i];
        // The last source word may be partly used, so a negative value needs ones above bit m - 1:
        // with m = 4, the word 8 becomes 0xFFFFFFF8.
        if (i == sw - 1 && negative && m % 32)
            w |= ~top_mask(m);
        d[dstride * i] = w;
        if (!two_state_dst)
            d[dstride * i + 1] = 0;
    }
    if (sw > dw && !src_two && !numstd_no_drop_check) {
        for (int32_t j = dw; j < sw; ++j)
            if (s[2 * j + 1]) {
                ++numstd_meta_count;
                break;
            }
    }
    for (; i < dw; ++i) {
        d[dstride * i] = negative ? ~uint32_t{0} : 0;
        if (!two_state_dst)
            d[dstride * i + 1] = 0;
    }
    // Clears copied or sign-filled bits above n. Control words need no mask, as they were written
    // as zero.
    d[dstride * (dw - 1)] &= top_mask(n);
}

// X is a one in both the value and control word. The buffer must hold pairs; two-state vectors go
// through numstd_packed_fill_x_typed.
void numstd_packed_fill_x(uint32_t* buf, int32_t n)
{
    if (!buf || n <= 0)
        return;
    int32_t w = word_count(n);
    for (int32_t i = 0; i < w; ++i)
        buf[2 * i] = buf[2 * i + 1] = ~uint32_t{0};
    buf[2 * (w - 1)] = buf[2 * (w - 1) + 1] = top_mask(n);
}

void numstd_packed_fill_x_typed(numstd_vec v)
{
    int32_t n = bit_count(v.td);
    auto* buf = reinterpret_cast<uint32_t*>(v.buf);
    if (!two_state_desc(v.td)) {
        numstd_packed_fill_x(buf, n);
        return;
    }
    if (!buf || n <= 0)
        return;
    int32_t w = word_count(n);
    for (int32_t i = 0; i < w; ++i)
        buf[i] = ~uint32_t{0};
    buf[w - 1] = top_mask(n);
}

// Sets all bits of the words below the last, but just the top bit in the last one. For 35 bits
// word 0 is all ones and word 1 is 4; four-state vectors get the same pattern in their control
// words.
void numstd_int_unknown(numstd_vec v)
{
    int32_t n = bit_count(v.td);
    auto* buf = reinterpret_cast<uint32_t*>(v.buf);
    if (!buf || n <= 0)
        return;
    int32_t w = word_count(n);
    int stride = two_state_desc(v.td) ? 1 : 2;
    for (int32_t i = 0; i + 1 < w; ++i)
        for (int j = 0; j < stride; ++j)
            buf[stride * i + j] = ~uint32_t{0};
    uint32_t msb = uint32_t{1} << ((n - 1) % 32);
    for (int j = 0; j < stride; ++j)
        buf[stride * (w - 1) + j] = msb;
}
