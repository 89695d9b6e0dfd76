// Helpers on two-state bit vectors.
#include "zvx/format/zvx_bits.h"

#include "hdlvalue/vreg_shift.h"

namespace {

// Searches, fills, shifts and sign-extends bits in place in the caller's word arrays, keeping no
// state between calls. Loops over whole words take their length from the bit count rounded up, so
// 33 bits span 2 words and a count of zero or less spans none. Clearing from a start bit is handed
// to the shared Verilog helper.
int wordCount(int bits) { return bits > 0 ? (bits + 31) / 32 : 0; }

}  // namespace

int zvxBitsHighest(const uint32_t* words, int bits)
{
    for (int w = wordCount(bits) - 1; w >= 0; --w) {
        uint32_t v = words[w];
        // A width that is a multiple of 32 skips the mask, which would come out as 0 and hide the
        // whole word.
        if (w == wordCount(bits) - 1 && (bits & 31))
            v &= (uint32_t{1} << (bits & 31)) - 1;
        if (v)
            return w * 32 + 31 - __builtin_clz(v);
    }
    return -1;
}

int zvxBitsLowest(const uint32_t* words, int bits)
{
    int n = wordCount(bits);
    for (int w = 0; w < n; ++w)
        if (words[w])
            return w * 32 + __builtin_ctz(words[w]);
    return 32 * n;
}

void zvxBitsSmearUp(uint32_t* words, int bits)
{
    int high = zvxBitsHighest(words, bits);
    if (high < 0)
        return;
    int w = high / 32;
    words[w] |= ~uint32_t{0} << (high & 31);
    int n = wordCount(bits);
    if (bits < 32 && n > 0)
        words[n - 1] &= (uint32_t{1} << bits) - 1;
}

uint32_t* zvxBitsShiftRight(uint32_t* words, int bits, int shift)
{
    // A shift of 0 would make the carry below shift by 32, which is undefined for a 32-bit word.
    if (shift <= 0 || shift > 31)
        return nullptr;
    int n = wordCount(bits);
    // Ascending order reads each higher word before it is overwritten.
    for (int w = 0; w < n; ++w) {
        uint32_t next = (w + 1 < n) ? words[w + 1] : 0;  // zeros past the last word
        words[w] = (words[w] >> shift) | (next << (32 - shift));
    }
    return words;
}

void zvxBitsExtendFrom(uint32_t* words, int width, int direction, int right, int index)
{
    // Index 3 is bit 3 in [7:0] but bit 4 in [0:7].
    int p = direction == -1 ? index - right : right - index;
    if (p < 0 || p >= width)
        return;
    bool one = (words[p / 32] >> (p & 31)) & 1u;
    for (int b = p + 1; b < width; ++b) {
        if (one)
            words[b / 32] |= uint32_t{1} << (b & 31);
        else
            words[b / 32] &= ~(uint32_t{1} << (b & 31));
    }
    int n = wordCount(width);
    if (n > 0 && (width & 31))
        words[n - 1] &= (uint32_t{1} << (width & 31)) - 1;
}

void vl_set_ones(uint32_t* words, int bits)
{
    int n = wordCount(bits);
    for (int w = 0; w < n; ++w)
        words[w] = ~uint32_t{0};
    if (n > 0 && (bits & 31))
        words[n - 1] = (uint32_t{1} << (bits & 31)) - 1;
}

void vl_clear_words(uint32_t* words, int bits)
{
    int n = wordCount(bits);
    for (int w = 0; w < n; ++w)
        words[w] = 0;
}

void zvxBitsClearFrom(uint32_t* words, int bits, int start)
{
    // A negative count becomes 0 rather than wrapping to a huge unsigned one.
    vbit_clear_from(words, bits > 0 ? static_cast<uint32_t>(bits) : 0, start);
}
