// Strength byte ranges of net values: copying a bit range of one net's strength array
// into another, and the aggregate text of a vector's bits with level-0 strengths.
// (The strength byte, its text and the strong bytes of four-state bits: vreg_text.h.)
#pragma once

#include <cstdint>

struct dstr;
struct type_desc;

/// Strong X: the byte every position outside a source reads as.
inline constexpr uint8_t VL_STRENGTH_STX = 0xDB;

/// Copies the strength bytes of bits [lsb_index, lsb_index + count) of a net into dst,
/// aligned at the least significant end; exactly min(dst width, count) bytes are
/// written and source positions outside the source's width read StX. Descriptors that
/// are not TD_NET, or a source without direction (start 0), report message 191 and the
/// copy goes on.
void vl_copy_strengths(uint8_t* dst, const type_desc* dst_td, const uint8_t* src, const type_desc* src_td,
                       int64_t lsb_index, int64_t count);
/// Prepends "(Hi1, HiX, Hi0)" style text of a four-state value's bits, most significant
/// first ("(others => Hi1)" for one bit); without show_unknown X and Z read as 0.
void vl_bits_aggregate_text(dstr* text, const uint32_t* value, const void* unused, uint32_t width,
                            int show_unknown);
