// Four-state vector values: storage forms, construction, fills, predicates, bit scans,
// total orders, enumeration and tag reading, and four-state reals.
//
// A four-state value of width n is ceil(n/32) pairs of 32-bit words, least significant
// pair first; each pair is (a word, b word) and a bit is 0 = (0,0), 1 = (1,0), Z = (0,1),
// X = (1,1). A descriptor with flags 0x21 holds a two-state value instead: one word per
// 32 bits. Small TD_BIT and TD_REG values may be compact (1, 2 or 4 bytes, see
// vl_is_compact). Every routine that writes a value keeps the bits above its width 0 in
// both planes. Widths are unsigned bit counts; word counts and offsets are computed in
// 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

struct type_desc;

/// One working pair: the a and b words of 32 bits of a four-state value.
struct vl_pair {
    uint32_t a;
    uint32_t b;
};

/// A TD_UNSIZED_VECTOR value: the bits (pairs, or words when two-state) and the width.
struct vl_unsized {
    const uint32_t* bits;
    uint32_t width;
};

/// The value of a dynamic array (descriptor flags 0x4; also queues and packed-dimension C
/// arrays): its element storage, each element the element type's value size, and the
/// element count.
struct vl_dyn_handle {
    void* data;
    int64_t count;
};
static_assert(sizeof(vl_dyn_handle) == 16, "a dynamic-array value is a 16-byte handle");

/// Allocator handed to the constructors: (bytes) -> block (need not be cleared).
using vl_alloc_fn = void* (*)(size_t bytes);

/// Kind code of the packed wrapper type whose reference is a TD_BIT or TD_REG element.
inline constexpr int VL_KIND_PACKED_WRAP = 47;

/// 32-bit words (pairs, four-state) that hold n bits: ceil(n/32).
inline size_t vl_words(uint64_t n) { return static_cast<size_t>((n + 31) / 32); }
/// Mask of the valid bits of the top word of an n-bit value (all ones when n % 32 is 0).
inline uint32_t vl_top_mask(uint64_t n)
{
    unsigned r = static_cast<unsigned>(n % 32);
    return r ? (uint32_t{1} << r) - 1 : ~uint32_t{0};
}

// ---------------------------------------------------------------------------------------
// Forms
// ---------------------------------------------------------------------------------------
/// 0 full form; 1 compact (TD_BIT below 4 bytes, TD_REG below 8); 2 a kind-47 value
/// over a compact element type (read as one pair, or one word when two-state).
int vl_compact_class(const type_desc* td);
/// True for classes 1 and 2 above.
bool vl_is_compact(const type_desc* td);
/// True when the descriptor's value is a real (TD_FLOAT, TD_REAL, kind 46).
bool vl_is_real_kind(const type_desc* td);
/// Reads a real value (a shortreal is widened).
double vl_read_real(const void* value, const type_desc* td);
/// Writes a real value (narrowed for a shortreal).
void vl_write_real(void* value, const type_desc* td, double x);

// ---------------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------------
/// A width-bit value from digits in base 2, 8, 10 or 16, into buffer (8*ceil(width/32)
/// bytes) or, when buffer is NULL, a new block from alloc. NULL for width <= 0.
/// "Bad base to make_vreg." (the value is then 0) and "Bad digit in make_vreg." (the
/// digit counts as 0) are reported at Error.
uint32_t* make_vreg(const char* text, int32_t width, int base, vl_alloc_fn alloc, uint32_t* buffer);
uint32_t* make_vreg_alloc(const char* text, int32_t width, int base, vl_alloc_fn alloc);
/// Packs a text, last character in the low byte, into the descriptor's width (two-state
/// descriptors get words); NULL text gives 0.
void vl_from_string(void* buffer, const type_desc* td, const char* text);
/// Stores (a, b) as bit 0 of a width-bit value; -1 for 0, 1 for 1, 0 for X or Z. Width
/// 0 stores the double 1.0 for 1, else 0.0.
int vl_from_scalar(void* buffer, uint32_t width, uint32_t a, uint32_t b);
/// One byte per bit (0, 1, 2 = Z, 3 = X), least significant first, td_bit_width bits.
void vl_from_code_bytes(uint32_t* buffer, const type_desc* td, const uint8_t* bytes);
/// count bytes, most significant first, bit 0 of each; two-state descriptors get words.
void vl_from_bit_bytes(void* buffer, const type_desc* td, const uint8_t* bytes, uint32_t count);
/// Copies the last min(max, src_len) bytes of src (no more than fit) so that the last one
/// lands dst_skip bytes before the end of dst.
void copy_bytes_right_aligned(uint8_t* dst, const uint8_t* src, size_t dst_len, size_t src_len,
                              size_t dst_skip, size_t max);

// ---------------------------------------------------------------------------------------
// Whole-value fills (four-state form, width n >= 1); each returns the top pair
// ---------------------------------------------------------------------------------------
uint32_t* vl_set_zero(uint32_t* v, uint32_t n);
uint32_t* vl_set_all_ones(uint32_t* v, uint32_t n);
uint32_t* vl_set_x(uint32_t* v, uint32_t n);
uint32_t* vl_set_z(uint32_t* v, uint32_t n);
/// X in four-state form, 0 in two-state form (returns the top word then).
uint32_t* vl_set_unknown(uint32_t* v, uint32_t n, int two_state);
/// Every bit the scalar (a, b), each 0 or 1.
uint32_t* vl_fill_scalar(uint32_t* v, uint32_t n, uint32_t a, uint32_t b);
/// Largest / smallest value of the descriptor; compact descriptors report message 191
/// and write nothing (NULL returned). Two-state descriptors get words.
uint32_t* vl_set_max(uint32_t* v, const type_desc* td);
uint32_t* vl_set_min(uint32_t* v, const type_desc* td);
/// Every b word 0.
uint32_t* vl_clear_b_planes(uint32_t* v, uint32_t n);
/// 0 in any form; a compact size outside the table or a kind-47 value reports 191.
void vl_clear_value(void* v, const type_desc* td);
/// Every bit (a, b) in any form (two-state: ones only for (1, 0)); 191 as above.
void vl_fill_value(void* v, const type_desc* td, uint32_t a, uint32_t b);

// ---------------------------------------------------------------------------------------
// Compact access
// ---------------------------------------------------------------------------------------
/// A compact value as a working pair (TD_BIT: b 0; kind 47: its pair or word).
void vl_unpack_compact(const void* bytes, const type_desc* td, vl_pair* pair);
/// As vl_unpack_compact; two-state descriptors load the a word only (b 0).
void vl_load_compact(vl_pair* pair, const void* bytes, const type_desc* td);
/// Stores a working pair in the descriptor's compact layout (TD_BIT keeps a AND NOT b),
/// masked to the width; 0, or -1 after reporting 191 for another size or kind 47.
int vl_store_compact(void* bytes, const type_desc* td, vl_pair pair);
/// Low a word (plane 0) or b word (plane 1) of any form.
uint32_t vl_get_plane_word(const void* bytes, const type_desc* td, int plane);

// ---------------------------------------------------------------------------------------
// Predicates (four-state form, width n): 1 true, 0 false
// ---------------------------------------------------------------------------------------
int vl_is_zero(const uint32_t* v, uint32_t n);
int vl_is_all_ones(const uint32_t* v, uint32_t n);
int vl_is_max(const uint32_t* v, uint32_t n, int is_signed);
int vl_is_all_x(const uint32_t* v, uint32_t n);
int vl_is_all_z(const uint32_t* v, uint32_t n);
int vl_is_all_unknown(const uint32_t* v, uint32_t n);
int vl_has_no_one(const uint32_t* v, uint32_t n);
int vl_has_unknown(const uint32_t* v, uint32_t n);
int vl_value_has_unknown(const void* v, const type_desc* td);
int vl_has_x(const uint32_t* v, uint32_t n);
int vl_has_z(const uint32_t* v, uint32_t n);
int vl_has_one(const uint32_t* v, uint32_t n);
int vl_has_zero(const uint32_t* v, uint32_t n);
int vl_upper_words_zero(const void* v, const type_desc* td);

// ---------------------------------------------------------------------------------------
// Bit scans
// ---------------------------------------------------------------------------------------
/// Highest bit that is not 0 (a OR b); -1 when all are 0. Two-state descriptors read words.
int64_t vl_highest_nonzero_bit(const void* v, const type_desc* td);
/// Lowest bit that is not 0; 32 * ceil(n/32) when all are 0.
int64_t vl_lowest_nonzero_bit(const void* v, const type_desc* td);
int64_t vl_highest_nonzero_bit_n(const uint32_t* v, uint32_t n);
int64_t vl_lowest_nonzero_bit_n(const uint32_t* v, uint32_t n);
/// Leading zero bits of a word; 32 for 0.
int count_leading_zeros(uint32_t word);

// ---------------------------------------------------------------------------------------
// Total orders (sorting and searching, not the HDL relations): -1, 0, 1
// ---------------------------------------------------------------------------------------
/// From the top pair down; the larger b word orders lower, then a words unsigned.
int vl_compare_unsigned(const uint32_t* x, const uint32_t* y, uint32_t n);
/// The same with the top pair's words sign-extended from bit (n-1) % 32.
int vl_compare_signed(const uint32_t* x, const uint32_t* y, uint32_t n);
/// n = 0 compares doubles (NaN orders low); else the signed or unsigned order.
int vl_compare(const void* x, const void* y, uint32_t n, int is_signed);

// ---------------------------------------------------------------------------------------
// Enumerations and tags
// ---------------------------------------------------------------------------------------
/// Index of the first literal of a TD_VL_ENUM whose value equals value; -1 when none.
int vl_enum_literal_index(const type_desc* td, const void* value);
/// The tag of a packed tagged union at bit_offset: ceil(log2 m) bits (none for m <= 1);
/// -1 when a tag bit is X or Z.
int64_t vl_get_packed_enum(const void* value, const type_desc* td, int64_t bit_offset);

// ---------------------------------------------------------------------------------------
// Four-state reals
// ---------------------------------------------------------------------------------------
/// The X real (all 64 bits set) and the Z real (high word 0xFFFFFFFF, low word 0) as
/// bit patterns; 0 until vl_init_real_patterns.
extern uint64_t vl_real_x_bits;
extern uint64_t vl_real_z_bits;
void vl_init_real_patterns();
/// The patterns as doubles (filled on first use).
double vl_real_x();
double vl_real_z();
int real_is_nan(double x);
int real_is_not_finite(double x);
/// 1 when both 32-bit halves are equal (X and Z told apart, -0.0 differs from 0.0).
int real_bits_equal(double x, double y);

// ---------------------------------------------------------------------------------------
// Negation (shared with the arithmetic)
// ---------------------------------------------------------------------------------------
/// result = -x over n bits (result may be x); any unknown bit gives X. n = 0 flips the
/// sign of a double.
void vl_negate(void* result, uint32_t n, const void* x);

// ---------------------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------------------
/// Reports a ready-made text at Error through vec_report.
void vl_report_error(const char* text);
/// Reports message 191 (unexpected internal error) naming file and line.
void vl_internal_error(const char* file, int line);
/// Returns p; a NULL result of a non-zero request reports the allocation failure.
void* mem_check_alloc(void* p, size_t size);
