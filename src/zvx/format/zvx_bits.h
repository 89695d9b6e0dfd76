// Helpers on two-state bit vectors: 32-bit words, least significant word first; a
// vector of n bits has (n + 31) / 32 words.
#pragma once

#include <cstdint>

/// Index of the highest set bit, -1 when none.
int zvxBitsHighest(const uint32_t* words, int bits);
/// Index of the lowest set bit; 32 x the word count when none.
int zvxBitsLowest(const uint32_t* words, int bits);
/// In the word of the highest set bit, sets every bit from it upward (bits at and above
/// n of the last word cleared when n is below 32); no set bit: unchanged.
void zvxBitsSmearUp(uint32_t* words, int bits);
/// Shifts right by 1..31 bits across the words; the top bits of the last word are
/// filled with zeros. Returns words, or NULL for a shift of 0 (or out of range).
uint32_t* zvxBitsShiftRight(uint32_t* words, int bits, int shift);
/// Sign-extends from bit p to `width` bits: p = index - right for a descending range
/// (direction -1), else right - index.
void zvxBitsExtendFrom(uint32_t* words, int width, int direction, int right, int index);
/// Clears the bits from `start` to the end of the vector (the Verilog operators' clear);
/// a bit count of 0 reports "Concatenate/Replicate operators invalid for REAL.".
void zvxBitsClearFrom(uint32_t* words, int bits, int start);
/// Sets the first `bits` bits to 1 (whole words all ones, the last word masked).
void vl_set_ones(uint32_t* words, int bits);
/// Sets the words that hold `bits` bits to 0.
void vl_clear_words(uint32_t* words, int bits);
