// Bit, part and element selections over declared ranges.
//
// Declared indices become bit offsets (packed objects, counted from the least
// significant end) or element offsets (unpacked arrays, counted from the left end, or
// from the low bound with sub-flag 0x10). Unknown or out-of-range indices give X
// (four-state) or 0 (two-state), never an error. An index is a (a word, b word) pair,
// or words when its descriptor is two-state.
#pragma once

#include <cstdint>

struct type_desc;
struct vl_pair;

/// One (index value, index descriptor) of an index list.
struct vl_index_ref {
    const uint32_t* value;
    const type_desc* td;
};

// Index normalisation: 1 with *out set, or 0 for an unknown or out-of-range index.
int vl_index_to_offset(int64_t* out, const uint32_t* index, const type_desc* td);
int vl_index_to_offset_checked(int64_t* out, const uint32_t* index, const type_desc* index_td,
                               const type_desc* td);
int vl_index_to_offset_plain(int64_t* out, const uint32_t* index, const type_desc* index_td,
                             const type_desc* td);
int vl_index_value(int32_t* out, const uint32_t* index, const type_desc* index_td);
/// The offset rule for a known index i (packed: from the right end; unpacked: from the
/// left end or the low bound); 0 when out of range.
int vl_offset_of_index(int64_t* out, int64_t i, const type_desc* td, bool use_low_rule);

// Bit selects
void vl_bit_select(vl_pair* result, const uint32_t* value, const type_desc* td, const uint32_t* index);
void vl_bit_select_value(vl_pair* result, const void* value, const type_desc* td, const uint32_t* index);
void vl_bit_select_into(void* result, const type_desc* result_td, const void* value,
                        const type_desc* value_td, const uint32_t* index, const type_desc* index_td);

// Element offsets over dimensions
/// Walks unpacked dimensions; -1 for an index out of range. *type gets the type reached,
/// *count the indices left.
int64_t vl_unpacked_offset(const type_desc** type, const int32_t* indices, int* count);
/// Bit offset of an index list over packed dimensions; -1 when an index is invalid.
int64_t vl_packed_offset(const type_desc* type, const vl_index_ref* list, int count);
/// The combined walk: unpacked dimensions first (each index must be usable), then packed
/// dimensions and a packed record's member; a bit offset, or -1. *type gets the type
/// reached (the selected element's type).
int64_t vl_index_offset(const type_desc** type, const vl_index_ref* list, int count);
int64_t vl_element_byte_offset(const type_desc* td, const uint32_t* index);
int64_t vl_element_byte_offset_plain(const type_desc* td, const uint32_t* index);

// Element reads
/// The element an index list addresses, as a slice of the element's width (pairs, or
/// words for a two-state element); X (0 when two-state) for an invalid index.
void vl_select_element(uint32_t* dst, const void* src, const type_desc* type, const vl_index_ref* list,
                       int count);
/// The same for arrays of reals: the 8-byte element, or 0.0 for an invalid index.
void vl_select_real_element(double* dst, const void* src, const type_desc* type, const vl_index_ref* list,
                            int count);
/// One element of a dynamic array or queue (flags 0x4): the first index picks the element through
/// the handle {data, count} (0 <= index < count), further indices walk the element's
/// unpacked dimensions. Any other array takes the unpacked walk over src. Vector elements
/// land in dst as pairs (words when two-state; X or 0 for an invalid index), reals as
/// the double (0.0 for an invalid index). Indices left for packed dimensions make the
/// read invalid.
void vl_select_element_dynamic(void* dst, const void* src, const type_desc* td, const int32_t* indices,
                               int count);

// Part selects
/// len bits from the declared index of the select's least significant end; bits outside
/// the object read X.
void vl_part_select(uint32_t* dst, const void* src, const type_desc* td, int64_t lsb_index, uint32_t len);
/// As vl_part_select; two-state descriptors select words (0 outside).
void vl_part_select_value(uint32_t* dst, const void* src, const type_desc* td, int64_t lsb_index,
                          uint32_t len);
/// A select of an object at bit `base` inside a larger source: bits above the object
/// read X, and bits below it (a select starting under the object) become X (0 for a
/// two-state object).
void vl_part_select_within(uint32_t* dst, const void* src, const type_desc* src_td, const type_desc* obj_td,
                           int64_t base, int64_t lsb_index, uint32_t len);
/// The part of an object at `base` that a range type describes; unknown gives X.
void vl_range_select(uint32_t* dst, const void* src, const type_desc* src_td, int64_t base,
                     const type_desc* obj_td, int unknown, const type_desc* range_td);
/// v[i +: w] / v[i -: w]: the select descriptor's direction against the object's tells
/// them apart; w is the select descriptor's high - low + 1.
void vl_indexed_part_select(uint32_t* dst, const void* src, const type_desc* td, const uint32_t* index,
                            const type_desc* select_td);
void vl_indexed_part_select_value(uint32_t* dst, const void* src, const type_desc* td, const uint32_t* index,
                                  const type_desc* select_td);
void vl_indexed_part_select_within(uint32_t* dst, const void* src, const type_desc* src_td,
                                   const type_desc* obj_td, int64_t base, const uint32_t* index,
                                   const type_desc* select_td);
/// v[i +: w] / v[i -: w] of a declared object at bit `base` of a larger value.
void vl_indexed_range_select(uint32_t* dst, const void* src, const type_desc* src_td, int64_t base,
                             const type_desc* obj_td, const uint32_t* index, const type_desc* select_td);
/// The least significant end's index of an indexed part select.
int64_t vl_indexed_lsb(int64_t i, const type_desc* obj_td, const type_desc* select_td);
