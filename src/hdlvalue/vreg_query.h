// The SystemVerilog array query functions ($left $right $low $high $increment $size and
// the dimension counts) over type descriptors and values, bit counting, $clog2, and the
// format of generated internal names.
//
// Results are 32-bit: a pair (value, 0), or one word when two_state is set. The invalid
// result is -1 in the a word and, four-state, -1 in the b word (all bits X).
#pragma once

#include <cstdint>

struct type_desc;

/// Query codes.
enum : int {
    VL_QUERY_LEFT = 0,
    VL_QUERY_RIGHT = 1,
    VL_QUERY_LOW = 2,
    VL_QUERY_HIGH = 3,
    VL_QUERY_INCREMENT = 4,
    VL_QUERY_SIZE = 5,
};
/// "$left" ... "$size"; "??" for any other code.
const char* vl_query_name(int code);

/// One query for dimension (1 = outermost; a value of dimension_td) of type; value may
/// be NULL when only the type is known. A type that cannot be queried reports "Invalid
/// argument for array query function." (Fatal); a bad or out-of-range dimension gives
/// the invalid result silently. Returns result.
uint32_t* vl_array_query(uint32_t* result, int two_state, const type_desc* type, const void* value,
                         const void* dimension, const type_desc* dimension_td, int code);
/// The same with the arguments in one record.
struct vl_array_query_call {
    uint32_t* result;
    int two_state;
    const type_desc* type;
    const void* value;
    const void* dimension;
    const type_desc* dimension_td;
    int code;
};
uint32_t* vl_array_query_args(const vl_array_query_call* call);

/// $dimensions: array-like levels from the outside in, plus one for an innermost packed
/// logic vector.
uint32_t* vl_dimensions(uint32_t* result, int two_state, const type_desc* type);
/// $unpacked_dimensions: array, associative, sparse and queue levels above the first
/// packed type.
uint32_t* vl_unpacked_dimensions(uint32_t* result, int two_state, const type_desc* type);
/// $clog2 of an unsigned value of any width and form (a bits only: X counts 1, Z 0).
uint32_t* vl_clog2(uint32_t* result, int two_state, const void* value, const type_desc* td);
/// Adds the value's 1, 0, X and Z bits to the counters (two-state: ones and zeros);
/// fixed unpacked arrays element by element. 0 (nothing counted) for dynamic arrays and
/// types neither packed nor fixed arrays, else 1.
int vl_count_bits(const void* value, const type_desc* td, int64_t* ones, int64_t* zeros, int64_t* xs,
                  int64_t* zs, const void* unused);
/// "#a#b__name" in a static 128-byte buffer (cut at 127 characters), overwritten by the
/// next call; NULL name reads as "".
const char* vl_internal_name(int a, int b, const char* name);
