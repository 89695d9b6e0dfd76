// Bit-field copy and insert over four-state and two-state values.
//
// A slice copies len bits from a signed bit offset of a source of src_width bits into a
// destination from bit 0 (ceil(len/32) pairs or words, the top one masked to len bits).
// Source bits below 0 or at and above src_width read as X when both sides are
// four-state, and as 0 when either side is two-state. An insert writes len bits of a
// source (from its bit 0) into a destination at a bit offset; bits outside the field keep
// their value; inserts answer 0x40 when asked to (changed_in non-zero) or when a bit
// changed, else 0. Offsets are 64-bit.
#pragma once

#include <cstdint>

struct type_desc;

// Slices
void vl_slice_four_to_four(uint32_t* dst, const uint32_t* src, uint32_t src_width, int64_t offset,
                           uint32_t len);
void vl_slice_four_to_two(uint32_t* dst, const uint32_t* src, uint32_t src_width, int64_t offset,
                          uint32_t len);
void vl_slice_two_to_four(uint32_t* dst, const uint32_t* src, uint32_t src_width, int64_t offset,
                          uint32_t len);
/// Picks one of the four slice routines by the two form flags (two-state to two-state is
/// vbit_slice).
void vl_copy_slice(uint32_t* dst, int dst_two_state, const uint32_t* src, uint32_t src_width,
                   int src_two_state, int64_t offset, uint32_t len);
/// The same for a source of any form given by its descriptor (compact sources unpacked,
/// TD_UNSIZED_VECTOR read through its vl_unsized record).
void vl_copy_value_slice(uint32_t* dst, int dst_two_state, const void* src, const type_desc* src_td,
                         int64_t offset, uint32_t len);

// Inserts
/// len source bits into a four-state destination at offset >= 0 (a two-state source
/// contributes b bits 0).
int vl_insert_bits(uint32_t* dst, const uint32_t* src, int src_two_state, int64_t offset, uint32_t len,
                   int changed_in);
/// vl_insert_bits with changed_in -1: always 0x40. The writer's per-value insert.
int vl_insert_field(uint32_t* dst, const uint32_t* src, int src_two_state, int64_t offset, uint32_t len);
/// The storage-aware insert: compact sources unpacked; small destinations go to the
/// compact inserts, full ones to vl_insert_bits or vbit_insert_bits.
int vl_insert_value_bits(void* dst, const type_desc* dst_td, const void* src, const type_desc* src_td,
                         int64_t offset, uint32_t len, int changed_in);
int vl_insert_value_field(void* dst, const type_desc* dst_td, const void* src, const type_desc* src_td,
                          int64_t offset, uint32_t len);
/// Into a four-state destination from any source form; nothing for a source width 0.
void vl_insert_from_value(uint32_t* dst, const void* src, const type_desc* src_td, int64_t offset,
                          uint32_t len);
/// Into a compact destination: a negative offset shortens the field and starts it at 0,
/// the field is cut at 8 * value size; TD_BIT stores a AND NOT b. Another kind or size
/// reports message 191 and writes nothing.
int vl_insert_compact(void* dst, const type_desc* dst_td, const uint32_t* src, int src_two_state,
                      int64_t offset, uint32_t len, int changed_in);
int vl_insert_compact_field(void* dst, const type_desc* dst_td, const uint32_t* src, int src_two_state,
                            int64_t offset, uint32_t len);

// Companions
/// Bits start .. end-1 of a four-state value set to the scalar (a, b); nothing when start
/// is not below end.
void vl_fill_range(uint32_t* value, int64_t end, int64_t start, uint32_t a, uint32_t b);
/// Pushes a temporary of width bits holding src shifted right by offset and returns the
/// word (two-state) or pair (four-state) at offset/32 where the shifted bits start. The
/// caller pops the temporary.
uint32_t* vl_push_shifted_copy(const uint32_t* src, uint32_t width, int two_state, uint32_t offset);
uint32_t* vl_push_shifted_copy_of(const void* src, const type_desc* td, uint32_t offset);
/// Shifts a four-state value right in place by 0 to 31 bits.
void vl_shift_right_small(uint32_t* value, uint32_t width, unsigned shift);
