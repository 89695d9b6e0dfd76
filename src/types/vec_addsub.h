// Addition and subtraction of packed numeric vectors of any lengths, and the fast paths
// for operands of one word.
//
// An operand or result is a type record and its words: n = the type's `size` bits in
// (n + 31) / 32 words, least significant first; four-state word pairs (value, unknown)
// when the type is a TD_ARRAY with sub-flag 0x02 and without 0x80, else one word per 32
// bits. Bits above n are kept 0. Unknown operands give the unknown result of the value
// arithmetic (through types/hdl_value_ops.h).
#pragma once

#include <cstdint>

struct type_desc;

/// r = a + b, each operand extended to the longer length (with its sign when its signed
/// flag is set and its top bit is 1), truncated to r's length.
void vec_add_extend(const type_desc* rt, uint32_t* r, const type_desc* at, const uint32_t* a,
                    const type_desc* bt, const uint32_t* b, int a_signed, int b_signed);
/// r = a - b likewise.
void vec_sub_extend(const type_desc* rt, uint32_t* r, const type_desc* at, const uint32_t* a,
                    const type_desc* bt, const uint32_t* b, int a_signed, int b_signed);

/// One-word fast paths: out = a + b, a - b, vector + int, vector + |int| (32-bit wrap,
/// masked to the result's length; a four-state result gets a zero unknown word).
void numstd_add_words(const type_desc* at, const uint32_t* a, const type_desc* bt, const uint32_t* b,
                      const type_desc* rt, uint32_t* out);
void numstd_sub_words(const type_desc* at, const uint32_t* a, const type_desc* bt, const uint32_t* b,
                      const type_desc* rt, uint32_t* out);
void numstd_add_int(const type_desc* vt, const uint32_t* v, int32_t i, const type_desc* rt, uint32_t* out);
void numstd_int_add(int32_t i, const type_desc* vt, const uint32_t* v, const type_desc* rt, uint32_t* out);
void numstd_add_abs_int(const type_desc* vt, const uint32_t* v, int32_t i, const type_desc* rt,
                        uint32_t* out);
void numstd_int_add_abs(int32_t i, const type_desc* vt, const uint32_t* v, const type_desc* rt,
                        uint32_t* out);
