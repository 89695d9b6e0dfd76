// Two-state vector values: limits, conversions, assignment, slices and inserts,
// selection, construction and the small word-format converters.
//
// A two-state value of width n is ceil(n/32) words, least significant first, with every
// bit at and above n 0. Small TD_BIT values are one byte (value size 1) or one 16-bit
// word (value size 2). An X or Z of a four-state operand reads as 0 here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hdlvalue/vreg.h"

struct type_desc;

// Limits and tests
/// Largest / smallest value of the descriptor (small values: a byte or 16-bit word;
/// another small size reports message 191 and writes nothing).
void vbit_type_max(void* out, const type_desc* td);
void vbit_type_min(void* out, const type_desc* td);
int vbit_is_all_ones(const uint32_t* v, uint32_t n);
int vbit_is_zero(const uint32_t* v, uint32_t n);
/// 1 when some bit is 1, else -1.
int vbit_truth(const uint32_t* v, uint32_t n);
/// 1 when the n-bit values are equal word for word, else 0.
int vbit_words_equal(const uint32_t* x, const uint32_t* y, uint32_t n);
/// dst = -x mod 2^n (dst may be x).
void vbit_negate(uint32_t* dst, uint32_t n, const uint32_t* x);

// Conversions
/// Status 0, 2 (too large) or 3 (too small) with the integer in *out.
int vbit_to_int32(int32_t* out, const void* value, const type_desc* td);
/// Low 64 bits; signed values of widths 33-63 extend to 64 bits, below 32 only to 32.
int64_t vbit_to_int64(const void* value, const type_desc* td);
double vbit_to_real(const void* value, const type_desc* td);
void vbit_u64_to_real(double* out, const uint32_t* words);
void vbit_int32_to_real(double* out, uint32_t word, int is_signed);
/// The known bits (a AND NOT b) of a four-state value in the two-state scratch buffer.
uint32_t* vbit_from_vreg(const uint32_t* v4, uint32_t n);
/// X and Z turned into 0 (b words cleared), in place or on a copy in vl_scratch_words.
uint32_t* vbit_known_bits(uint32_t* v4, uint32_t n, int copy);
/// A two-state value as four-state pairs in vl_scratch_words.
uint32_t* vbit_to_vreg(const uint32_t* v2, uint32_t n);

// Assignment between widths and forms
void vbit_resize(void* dst, const type_desc* dst_td, const void* src, const type_desc* src_td);
void vbit_assign_from_vreg(void* dst, const type_desc* dst_td, const void* src, const type_desc* src_td);
/// Four-state or real source into a two-state target: edge code (0x1 rise, 0x2 fall)
/// plus 0x40 when a bit changed.
int vbit_update_from_vreg(void* target, const type_desc* target_td, const void* src, const type_desc* src_td);
/// Two-state source into a four-state or real target: the edge code of the four-state
/// table plus 0x40 when anything changed.
int vbit_update_vreg(void* target, const type_desc* target_td, const void* src, const type_desc* src_td);

// Slices and inserts
/// len bits from a signed offset; bits below 0 or at and above src_width read as 0.
void vbit_slice(uint32_t* dst, const uint32_t* src, uint32_t src_width, int64_t offset, uint32_t len);
/// vbit_slice at the offset of a declared index (times the element width for arrays).
void vbit_range_slice(uint32_t* dst, const void* src, const type_desc* td, int32_t index, uint32_t len);
/// Source bit i to destination bit offset + i (bits below 0 dropped); 0x40 or 0.
int vbit_insert_bits(uint32_t* dst, const uint32_t* src, int src_two_state, int64_t offset, uint32_t len,
                     int changed_in);
int vbit_insert_field(uint32_t* dst, const uint32_t* src, int src_two_state, int64_t offset, uint32_t len);
/// Into a small value of size 1 or 2 bytes: a negative offset shortens the field and
/// starts it at 0; the field is cut at 8 * size.
int vbit_insert_compact(void* dst, int size, const uint32_t* src, int src_two_state, int64_t offset,
                        uint32_t len, int changed_in);
int vbit_insert_compact_field(void* dst, int size, const uint32_t* src, int src_two_state, int64_t offset,
                              uint32_t len);

// Selection
/// *out = the bit at the declared index (an index pair); 0 when unknown or out of range.
void vbit_bit_select(uint32_t* out, const void* value, const type_desc* td, const uint32_t* index);
void vbit_bit_select_byte(uint32_t* out, const uint8_t* byte, const type_desc* td, const uint32_t* index);
void vbit_byte_field(uint32_t* out, uint8_t byte, unsigned shift, unsigned len);
/// Byte offset of an element (-1 for a bad index, 0 for other kinds).
int64_t vbit_element_offset(const type_desc* td, const uint32_t* index);
int64_t vbit_element_offset_sized(const type_desc* td, const uint32_t* index);

// Construction and output
/// A two-state value from digit text (x, z and ? read as 0 without a message).
uint32_t* vbit_make(const char* text, int32_t width, int base, vl_alloc_fn alloc, uint32_t* buffer);
void vbit_fill(uint32_t* v, uint32_t n, int bit);
/// One net byte per bit (0xD8 for 0, 0xD9 for 1), the most significant first.
void vbit_to_net_bytes(uint8_t* bytes, const type_desc* dst_td, const void* value, const type_desc* value_td);

// Word-format converters
uint64_t vbit_words_to_u64(const uint32_t* words);
void vbit_u64_to_words(uint32_t* words, uint64_t v);
uint64_t vbit_pairs_to_u64(const uint32_t* pairs);
void vbit_u64_to_pairs(uint32_t* pairs, uint64_t v);
void vbit_swap_64bit_form(uint32_t* record, int to_four_state);
void vbit_scalar_to_code(uint32_t* pair);
void vbit_code_to_scalar(uint32_t* pair);
void vbit_byte_to_scalar(uint32_t* pair);
void vbit_real_to_shortreal(void* value);
void vbit_shortreal_to_real(void* value);
void vbit_nop();

// Scratch buffers (words; grown in steps of 8 words, never shrunk)
uint32_t* vbit_scratch_words(size_t words);
uint32_t* vbit_scratch_quotient(size_t words);
uint32_t* vbit_scratch_division_result(size_t words);
uint32_t* vbit_scratch_dividend(size_t words);
uint32_t* vbit_scratch_divisor(size_t words);
void vbit_release_scratch();
/// Reports a text at Error through vec_report.
void vbit_report_error(const char* text);
