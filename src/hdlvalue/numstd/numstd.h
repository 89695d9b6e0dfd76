// The numeric-standard vector library: what every family shares.
//
// VHDL vectors of the numeric_std, numeric_bit and std_logic_arith packages are held as a
// (descriptor, buffer) pair, one byte per element, leftmost (most significant) first: a
// STD_ULOGIC code (U 0, X 1, 0 2, 1 3, Z 4, W 5, L 6, H 7, - 8), or a bit value 0/1 while
// `numstd_bit_mode` is on. Results are new vectors the caller owns (both halves from the
// expression allocator hook below, freed with zvxFree); temporaries and the two operand
// work buffers belong to the library and are reused. All state is process-wide and
// unguarded: the library runs on one thread and is not reentrant.
#pragma once

#include <cstddef>
#include <cstdint>

struct type_desc;

/// A vector value: TD_ARRAY descriptor (size field = element count) and element bytes.
struct numstd_vec {
    type_desc* td;
    uint8_t* buf;
};

// ---------------------------------------------------------------------------------------
// Switches and counter (all 0 at start)
// ---------------------------------------------------------------------------------------
extern int numstd_bit_mode;        ///< elements are BIT values 0/1; no metavalue exists
extern int numstd_meta_count;      ///< operands met holding a metavalue in this operation
extern int numstd_no_drop_check;   ///< numeric_std rules (see the conversion families)
extern int numstd_arith_nowarn;    ///< silences messages 73, 74, 76 and 78
extern int numstd_numeric_nowarn;  ///< silences the numeric_std warnings

/// Clears the switches and the counter, releases temporaries and work buffers and puts
/// the default allocator back. For tests.
void numstd_reset();

// ---------------------------------------------------------------------------------------
// The result allocator. The waveform expressions install theirs (exprAlloc); contract: a
// zero-filled block that zvxFree releases, NULL for size 0. Default: zvxAlloc.
// ---------------------------------------------------------------------------------------
using numstd_alloc_fn = void* (*)(size_t size);
/// Installs the result allocator (NULL: the default).
void numstd_set_result_alloc(numstd_alloc_fn fn);
/// A block from the result allocator.
void* numstd_result_alloc(size_t size);

// ---------------------------------------------------------------------------------------
// Results and temporaries
// ---------------------------------------------------------------------------------------
/// The element count (size field); 0 for a NULL descriptor.
int32_t numstd_length(numstd_vec v);
/// New vector n-1 downto 0 (element BIT in bit mode, else STD_ULOGIC); n <= 0 gives
/// 0 downto 1 without a buffer. Both halves belong to the caller.
numstd_vec numstd_new_result(int32_t n);
/// Frees both halves of a result with zvxFree.
void numstd_free_result(numstd_vec v);
/// Temporary slot k (1-7) as n elements, cleared; valid until the slot's next request.
/// An out-of-range slot gives {NULL, NULL}.
numstd_vec numstd_temp_vector(int k, int32_t n);
/// Operand work buffer 1 or 2, grown to at least n bytes (contents kept only when no
/// growth happened).
uint8_t* numstd_work(int which, size_t n);

// ---------------------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------------------
/// Element form to bit values (0/1) in dst[0..n), resized from the right end; a metavalue
/// among the converted elements stops and counts once; dropped elements are scanned
/// (one count) unless numstd_no_drop_check.
void numstd_to_bits(numstd_vec src, uint8_t* dst, int32_t n, int sign);
/// As numstd_to_bits but writes element codes 2/3 (bit values in bit mode).
void numstd_elem_resize(numstd_vec src, uint8_t* dst, int32_t n, int sign);
/// A vector of at most 32 elements as a 32-bit integer; a metavalue gives 0, *ok 0.
int32_t numstd_to_int32(numstd_vec v, int sign, int* ok);
/// The same for up to 64 elements.
int64_t numstd_to_int64(numstd_vec v, int sign, int* ok);
/// Writes value's bits from the right end (codes by mode); above 32 elements the sign
/// when signed and negative, else 0.
void numstd_from_int32(int32_t value, numstd_vec v, int sign);
/// As numstd_from_int32, always bit values 0/1.
void numstd_int_to_bits(int32_t value, numstd_vec v, int sign);
/// As numstd_from_int32 with 64 bits.
void numstd_from_int64(int64_t value, numstd_vec v, int sign);
/// Writes the low n bits of value as element codes (bit values in bit mode), positions
/// above 32 the sign when signed, else 0; nothing for a NULL buffer.
void numstd_int_to_elems(int32_t value, uint8_t* buf, int32_t n, int sign);

// ---------------------------------------------------------------------------------------
// Work-form arithmetic
// ---------------------------------------------------------------------------------------
/// result = a + b over n bits (codes by mode), or the unknown fill with the metavalue
/// warning (twice when the count is 2) while numstd_meta_count is above 0.
void numstd_add_bits(uint8_t* result, int32_t n, const uint8_t* a, const uint8_t* b);
/// result = a - b likewise.
void numstd_sub_bits(uint8_t* result, int32_t n, const uint8_t* a, const uint8_t* b);
/// Two's complement of n elements in place; codes 2/3 when codes is set and not in bit
/// mode, else bit values.
void numstd_negate_bits(uint8_t* buf, int32_t n, int codes);

// ---------------------------------------------------------------------------------------
// Unknowns and metavalues
// ---------------------------------------------------------------------------------------
/// Every element 'X' (code 1, which is the value 1 in bit mode).
void numstd_fill_x(numstd_vec v);
/// The metavalue warning, then numstd_fill_x.
void numstd_warn_fill_x(numstd_vec v);
/// Message 73 unless numstd_arith_nowarn, an ignored Warning or a suppressed message.
void numstd_warn_metavalue();
/// 1 (after the metavalue warning) when one of the n codes is a metavalue, else 0.
int numstd_has_metavalue(const uint8_t* buf, int32_t n);

/// 1 when the code is a metavalue in the current mode.
inline int numstd_is_meta_code(uint8_t code) { return !numstd_bit_mode && !(code & 2); }

// ---------------------------------------------------------------------------------------
// Packed numeric vectors (sub-flags bit 0 two-state words, bit 1 four-state pairs)
// ---------------------------------------------------------------------------------------
/// Temporary slot k as a packed vector of n bits, every word cleared.
numstd_vec numstd_temp_result(int k, int32_t n, int two_state);
/// Copies src's a words into dst (n bits; four-state unless two_state_dst), extended by
/// zero or by sign; a nonzero b word met (or dropped, unless numstd_no_drop_check) counts
/// as a metavalue.
void numstd_packed_resize(numstd_vec src, numstd_vec dst, int32_t n, int sign, int two_state_dst);
/// Every a and b word all ones, the top pair limited to n bits (four-state layout).
void numstd_packed_fill_x(uint32_t* buf, int32_t n);
/// The unknown fill by the descriptor's layout: pairs when four-state, a words alone
/// when two-state (sub-flags bit 0).
void numstd_packed_fill_x_typed(numstd_vec v);
/// Every pair below the top all ones; the top pair only the most significant bit set in
/// both words (a words alone for a two-state descriptor).
void numstd_int_unknown(numstd_vec v);
