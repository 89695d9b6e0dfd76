// Shifts, and the completion steps of concatenation and replication, over four-state and
// two-state values.
//
// Shift amounts are values of their own type read as unsigned 32-bit integers: X or Z
// bits give an all-X result (two-state: they read as 0); amounts of 2^31 and above count
// as 2147483647. A width of 0 (a real) is refused with "Shift operator invalid for
// REAL." and the result is left. Replication counts are read as signed integers: unknown
// or overflowing counts give X (two-state 0), counts of 0 or less give 0.
#pragma once

#include <cstdint>

struct type_desc;

/// len bits of src from a signed offset; bits outside the source read as 0 (negative
/// offsets shift left, positive ones right).
void vl_shift_copy(uint32_t* dst, const uint32_t* src, uint32_t src_width, int64_t offset, uint32_t len);
/// As vl_shift_copy, but for a signed descriptor bits read above its width copy the top
/// bit (X and Z extend as themselves); an offset above the width counts as the width.
void vl_shift_arith(uint32_t* dst, const uint32_t* src, const type_desc* td, int64_t offset, uint32_t len);

void vl_shift_left(uint32_t* r, uint32_t src_width, uint32_t r_width, const uint32_t* src, const void* amount,
                   const type_desc* amount_td);
void vl_shift_right(uint32_t* r, uint32_t src_width, uint32_t r_width, const uint32_t* src,
                    const void* amount, const type_desc* amount_td);
void vl_shift_left_n(uint32_t* r, uint32_t width, const uint32_t* src, const void* amount,
                     const type_desc* amount_td);
void vl_shift_right_n(uint32_t* r, uint32_t width, const uint32_t* src, const void* amount,
                      const type_desc* amount_td);
/// `>>>`: arithmetic for a signed source descriptor, else `>>`.
void vl_shift_right_arith(uint32_t* r, uint32_t width, const uint32_t* src, const type_desc* src_td,
                          const void* amount, const type_desc* amount_td);
/// Front ends: the width (and source signedness) from the descriptor; two-state values
/// go to the two-state shifts.
void vl_shift_left_value(void* r, const type_desc* td, const void* src, const void* amount,
                         const type_desc* amount_td);
void vl_shift_right_value(void* r, const type_desc* td, const void* src, const void* amount,
                          const type_desc* amount_td);
void vl_shift_right_arith_value(void* r, const type_desc* td, const void* src, const void* amount,
                                const type_desc* amount_td);

/// Clears bits `from` .. width-1 in both planes; width 0 reports "Concatenate/Replicate
/// operators invalid for REAL.".
void vl_clear_above(uint32_t* value, uint32_t width, int64_t from);
/// {count{element}} into a result of the result descriptor's width. Copies are written
/// only while they start below the width, the last cut there.
void vl_replicate(void* r, const type_desc* r_td, const void* count, const type_desc* count_td,
                  const void* element, const type_desc* element_td);
/// The same with a known count; a count of 0 or less leaves the result.
void vl_replicate_n(void* r, const type_desc* r_td, int64_t count, const void* element,
                    const type_desc* element_td);

// Two-state shifts (destination, source width n, result width len, source, amount)
void vbit_shift_left_n(uint32_t* dst, uint32_t n, uint32_t len, const uint32_t* src, const void* amount,
                       const type_desc* amount_td);
void vbit_shift_right_n(uint32_t* dst, uint32_t n, uint32_t len, const uint32_t* src, const void* amount,
                        const type_desc* amount_td);
void vbit_shift_left(uint32_t* dst, uint32_t n, const uint32_t* src, const void* amount,
                     const type_desc* amount_td);
void vbit_shift_right(uint32_t* dst, uint32_t n, const uint32_t* src, const void* amount,
                      const type_desc* amount_td);
void vbit_shift_right_arith(uint32_t* dst, uint32_t len, const uint32_t* src, const type_desc* src_td,
                            const void* amount, const type_desc* amount_td);
void vbit_shift_right_arith_bits(uint32_t* dst, const uint32_t* src, const type_desc* src_td, int64_t shift,
                                 uint32_t len);
/// Clears bits k and above up to the end of the word holding bit w - 1; w = 0 reports
/// "Concatenate/Replicate operators invalid for REAL." and changes nothing.
void vbit_clear_from(uint32_t* value, uint32_t w, int64_t k);
void vbit_replicate(void* dst, const type_desc* dst_td, const void* count, const type_desc* count_td,
                    const void* src, const type_desc* src_td);
