// Conversions between vectors, integers, reals and types, truth values and assignment
// with change detection.
//
// Integer statuses: 0 exact; 1 some bit X or Z (read as 0); 2 too large for a signed
// 32-bit number (or a real out of range either way); 3 a negative value too small.
// Truth values: 1 true, 0 unknown, -1 false. Assignment results: the edge code of bit 0
// of the target, plus 0x40 when any bit of the target changed.
#pragma once

#include <cstdint>

struct type_desc;

/// The value as a signed 32-bit integer with its status. Reals round to nearest, halves
/// away from zero; NaN gives 0 with status 1, out-of-range values clamp with status 2.
int vl_to_int32(int32_t* out, const void* value, const type_desc* td);
/// Low 64 bits (X and Z read as 0); signed values of widths 33-63 extend to 64 bits,
/// below 32 only to 32 bits (high word 0).
int64_t vl_to_int64(const void* value, const type_desc* td);
double vl_to_real(const void* value, const type_desc* td);
/// Low 64 bits as a signed 64-bit number (X and Z as 0), as a double.
double vl_to_real64(const void* value, const type_desc* td);
void vl_pair64_to_real(double* out, const uint32_t* value);
void vl_small_to_real(double* out, uint32_t a, uint32_t b, int is_signed);
/// The real rounded to nearest (halves away from zero) as a width-bit two's complement
/// four-state value; NaN and infinities store X.
void vl_from_real(uint32_t* buffer, uint32_t width, double x);
int vl_truth(const void* value, uint32_t width);
int vl_value_truth(const void* value, const type_desc* td);
bool vl_value_is_true(const void* value, const type_desc* td);
/// Converts between any two forms: sign extension only when both are signed, X and Z
/// read as 0 in a two-state destination. A compact destination of another size or kind
/// 47 reports message 191 and writes nothing.
void vl_convert(void* dst, const type_desc* dst_td, const void* src, const type_desc* src_td);
/// vl_convert, then an X or Z top bit of the source fills the added bits unless both
/// sides are signed.
void vl_convert_extend(void* dst, const type_desc* dst_td, const void* src, const type_desc* src_td);
/// vl_convert straight into a target variable: edge code | 0x40 (see above).
int vl_assign_convert(void* target, const type_desc* target_td, const void* src, const type_desc* src_td);
/// The edge code for bit 0 going from (old_a, old_b) to (new_a, new_b).
int vl_edge_code(uint32_t old_a, uint32_t old_b, uint32_t new_a, uint32_t new_b);
