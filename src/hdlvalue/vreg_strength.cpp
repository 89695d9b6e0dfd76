// Strength byte ranges and the aggregate text of a vector's bits.
#include "hdlvalue/vreg_strength.h"

#include <algorithm>
#include <string>

#include "base/dstr.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_text.h"
#include "types/type_desc.h"

namespace {
constexpr const char* kFile = "src/hdlvalue/vreg_strength.cpp";
}  // namespace

void vl_copy_strengths(uint8_t* dst, const type_desc* dst_td, const uint8_t* src, const type_desc* src_td,
                       int64_t lsb_index, int64_t count)
{
    if (!dst || !dst_td || !src_td)
        return;
    if (dst_td->kind != TD_NET || src_td->kind != TD_NET)
        vl_internal_error(kFile, __LINE__);
    int64_t src_width = src_td->width, dst_width = dst_td->width;
    int64_t start = 0;
    // Byte 0 belongs to the leftmost bit, so the lowest bit of the range sits at its highest
    // position. For [7:0] with lsb_index 0 and count 4, start is 0 + 8 - 0 - 4 = 4; for [0:7] with
    // lsb_index 7 it is 7 - 0 - 4 + 1 = 4.
    if (src_td->dir == -1) {
        start = int64_t{src_td->right.i} + src_width - lsb_index - count;
    } else if (src_td->dir == 1) {
        start = lsb_index - src_td->left.i - count + 1;
    } else {
        vl_internal_error(kFile, __LINE__);
    }
    // A destination narrower than the range keeps the low bits: with count 4 and width 2, start
    // moves from 4 to 6.
    start += count - dst_width;
    int64_t total = std::min(dst_width, count);
    // Every position outside the source reads StX, so the copy never reads past it and
    // never writes more than min(destination width, count) bytes.
    for (int64_t i = 0; i < total; ++i) {
        int64_t pos = start + i;
        dst[i] = src && pos >= 0 && pos < src_width ? src[pos] : VL_STRENGTH_STX;
    }
}

void vl_bits_aggregate_text(dstr* text, const uint32_t* value, const void* /*unused*/, uint32_t width,
                            int show_unknown)
{
    if (!text)
        return;
    std::string s = width == 1 ? "(others => " : "(";
    // The test precedes the decrement, so the unsigned counter ends cleanly at bit 0 and width 0
    // yields "()". A null value reads as all zeros.
    for (uint32_t k = width; k-- > 0;) {
        uint32_t a = value ? (value[2 * (k / 32)] >> (k % 32)) & 1 : 0;
        uint32_t b = value ? (value[2 * (k / 32) + 1] >> (k % 32)) & 1 : 0;
        uint8_t code = b ? (show_unknown ? (a ? 3 : 2) : 0) : static_cast<uint8_t>(a);
        s += vl_strength_text(code);
        if (k)
            s += ", ";
    }
    s += ')';
    // The text goes in as an argument to "%s", not as the format itself.
    dstrPrependPrintf(text, "%s", s.c_str());
}
