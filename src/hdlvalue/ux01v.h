// Packed UX01 logic vectors: STD_ULOGIC vectors restricted to U, X, 0 and 1, two bits
// per element in word pairs, with interned descriptors, a nested scratch arena and the
// logical operators computed 32 elements at a time.
//
// Element at position k (0 = the rightmost element) is bit k%32 of pair k/32: '0' (0,0),
// '1' (1,0), U (0,1), X (1,1) as (a, b). Element codes are STD_ULOGIC's (U 0, X 1, 0 2,
// 1 3; codes above 3 have no packed form). Results are new vectors 1 to n: descriptors
// interned per range and never freed, storage from the scratch arena at the allocation
// depth plus one, or from the expression allocator (numstd_result_alloc) once the arena
// is full. A slice starting at a multiple of 32 shares its source's storage, so every
// reader masks the top pair. Process-wide, unguarded state: one thread only.
#pragma once

#include <cstdint>

struct type_desc;

/// Allocation depth shared with the numeric-standard library: every routine that makes
/// a result raises it by one around the allocation.
extern uint16_t ux01v_alloc_depth;

/// A packed value: descriptor and pair storage (NULL for an empty vector).
struct ux01v_val {
    type_desc* td;
    uint32_t* data;
};

/// An element vector made by ux01v_to_elements: descriptor and one code byte per element.
struct ux01v_elems {
    type_desc* td;
    void* data;
};

// --- descriptors, storage, arena ---------------------------------------------------------
/// For codes 0-3 the a and b masks (all ones or 0) and 0; -1 for other codes.
int ux01v_code_masks(int code, uint32_t* a, uint32_t* b);
/// The interned descriptor of left..right (dir 1: to, else downto); an invalid range
/// becomes 1 to 0.
type_desc* ux01v_type(int32_t left, int32_t right, int dir);
/// The element count of a packed descriptor (0 without a value size).
int32_t ux01v_length(const type_desc* td);
/// 1 for a TD_ARRAY with sub-flags bit 7 and bit 0 or 1.
int ux01v_is_packed(const type_desc* td);
/// n pairs from the arena at the current depth (1-9), cleared; NULL when n <= 0, the
/// depth is outside 1-9 or the arena is full.
uint32_t* ux01v_arena_alloc(int32_t n);
/// Cleared storage for the descriptor's pairs at depth + 1 (arena, else the expression
/// allocator); NULL for 0 pairs.
uint32_t* ux01v_alloc_data(const type_desc* td);
/// ux01v_type with fresh storage.
ux01v_val ux01v_make(int32_t left, int32_t right, int dir);
/// Clears the level pointers above the current depth when the last use was above it.
void ux01v_arena_release_above();
/// Clears every level pointer.
void ux01v_arena_reset();
/// ux01v_arena_reset, the depth back to 0 and the descriptor cache emptied. For tests.
void ux01v_reset();
/// Bytes of the arena in use (the highest level pointer), for tests.
int32_t ux01v_arena_used();

// --- conversion --------------------------------------------------------------------------
/// New vector 1 to n from n codes (leftmost first) of an element vector; codes above 3
/// take dflt's value, or with dflt above 3 report message 4026 and stay '0'.
ux01v_val ux01v_from_codes(const type_desc* elem_td, const uint8_t* codes, int dflt);
ux01v_val ux01v_from_codes_strict(const type_desc* elem_td, const uint8_t* codes);
/// The conversion into given storage of ceil(n/32) pairs.
void ux01v_pack_codes(const type_desc* elem_td, const uint8_t* codes, int dflt, uint32_t* dst);
/// Writes the n codes, leftmost first; message 191 and nothing written when the element
/// vector's size is not n.
void ux01v_to_codes(const type_desc* td, const uint32_t* data, const type_desc* elem_td, uint8_t* dst);
/// The 16-at-a-time path: low byte 1 done, 0 when a U or X was met (partly written).
int ux01v_to_codes_fast(const type_desc* td, const uint32_t* data, const type_desc* elem_td, uint8_t* dst);
/// A packed value as a new element vector 1 to n (both halves from the expression
/// allocator); any other value comes back unchanged.
ux01v_elems ux01v_to_elements(type_desc* td, void* data);
/// The value as an unsigned 32-bit number; 0 with a U or X or a nonzero pair above.
uint32_t ux01v_to_unsigned(const type_desc* td, const uint32_t* data);
/// ux01v_to_unsigned sign-extended from position n-1 when n is below 32.
int32_t ux01v_to_signed(const type_desc* td, const uint32_t* data);
/// New vector 1 to n holding value, sign-extended.
ux01v_val ux01v_from_int(int32_t value, int32_t n);
/// Every element the code; above 3: message 4026 and '0'.
void ux01v_fill(const type_desc* td, uint32_t* data, int code);

// --- selection and assignment ------------------------------------------------------------
/// The slice described by slice_td (same direction as the source); a slice of another
/// direction or outside the source reports message 191 and comes back cleared.
ux01v_val ux01v_slice(const type_desc* src_td, uint32_t* src, type_desc* slice_td);
/// The source's m elements into positions pos..pos+m-1 of the destination (191 and
/// nothing written when out of range).
void ux01v_assign_slice(const type_desc* src_td, const uint32_t* src, int32_t pos, const type_desc* dst_td,
                        uint32_t* dst);
/// One element; a code above 3 writes nothing.
void ux01v_assign_elem(int code, int32_t pos, const type_desc* dst_td, uint32_t* dst);
/// Bits a..b (both words) to bit 0 onward of dst; nothing when b = a - 1.
void ux01v_extract(const uint32_t* src, int32_t a, int32_t b, uint32_t* dst);
/// Bits 0..b-a of src into bits a..b of dst, other bits kept; nothing when b = a - 1.
void ux01v_insert(const uint32_t* src, int32_t a, int32_t b, uint32_t* dst);

// --- operators (results of x's length; codes above 3 count as '0') ------------------------
ux01v_val ux01v_and(ux01v_val x, ux01v_val y);
ux01v_val ux01v_or(ux01v_val x, ux01v_val y);
ux01v_val ux01v_xor(ux01v_val x, ux01v_val y);
ux01v_val ux01v_nand(ux01v_val x, ux01v_val y);
ux01v_val ux01v_nor(ux01v_val x, ux01v_val y);
ux01v_val ux01v_xnor(ux01v_val x, ux01v_val y);
ux01v_val ux01v_and_elem(ux01v_val x, int c);
ux01v_val ux01v_or_elem(ux01v_val x, int c);
ux01v_val ux01v_xor_elem(ux01v_val x, int c);
ux01v_val ux01v_nand_elem(ux01v_val x, int c);
ux01v_val ux01v_nor_elem(ux01v_val x, int c);
ux01v_val ux01v_xnor_elem(ux01v_val x, int c);
ux01v_val ux01v_elem_and(int c, ux01v_val x);
ux01v_val ux01v_elem_or(int c, ux01v_val x);
ux01v_val ux01v_elem_xor(int c, ux01v_val x);
ux01v_val ux01v_elem_nand(int c, ux01v_val x);
ux01v_val ux01v_elem_nor(int c, ux01v_val x);
ux01v_val ux01v_elem_xnor(int c, ux01v_val x);
ux01v_val ux01v_not(ux01v_val x);
/// Element codes.
int ux01v_reduce_and(ux01v_val x);
int ux01v_reduce_or(ux01v_val x);
int ux01v_reduce_xor(ux01v_val x);
int ux01v_reduce_nand(ux01v_val x);
int ux01v_reduce_nor(ux01v_val x);
int ux01v_reduce_xnor(ux01v_val x);
/// 1 when the lengths agree and every element is the same.
int ux01v_equal(ux01v_val x, ux01v_val y);
int ux01v_not_equal(ux01v_val x, ux01v_val y);
/// x followed by y (y at the right end).
ux01v_val ux01v_concat(ux01v_val x, ux01v_val y);
ux01v_val ux01v_concat_elem(ux01v_val x, int c);
ux01v_val ux01v_concat_elem_first(int c, ux01v_val x);
ux01v_val ux01v_concat_elems(int c1, int c2);
/// Shifts with '0' entering; a negative k shifts the other way; k beyond the length
/// gives all '0'.
ux01v_val ux01v_shift_left(ux01v_val x, int32_t k);
ux01v_val ux01v_shift_right(ux01v_val x, int32_t k);
/// Rotations by k modulo the length; a negative k rotates the other way.
ux01v_val ux01v_rotate_left(ux01v_val x, int32_t k);
ux01v_val ux01v_rotate_right(ux01v_val x, int32_t k);
