// std_logic_arith shifts and std_logic_misc reductions.
#include "hdlvalue/numstd/numstd_shift.h"

#include <algorithm>
#include <cstring>

namespace {

// Shifts element vectors by a count that is itself a vector, and reduces or combines elements
// through nine-by-nine logic tables. The exported shifts all go through one helper, which converts
// the count, picks the result vector and uses the copy routines unless the destination has another
// length. The reductions fold a vector through a table, translating bit values to element codes on
// the way in and back on the way out when numstd_bit_mode is set.
inline int32_t len(numstd_vec v) { return numstd_length(v); }
inline uint8_t zero_code() { return numstd_bit_mode ? 0 : 2; }

// Element codes U X 0 1 Z W L H -.
constexpr uint8_t U = 0, X = 1, O = 2, I = 3;
// '0' and 'L' force '0' even against 'U'; otherwise 'U' wins, and what is left is '1' only when
// both sides are '1' or 'H'.
constexpr uint8_t kAnd[9][9] = {
    {U, U, O, U, U, U, O, U, U}, {U, X, O, X, X, X, O, X, X}, {O, O, O, O, O, O, O, O, O},
    {U, X, O, I, X, X, O, I, X}, {U, X, O, X, X, X, O, X, X}, {U, X, O, X, X, X, O, X, X},
    {O, O, O, O, O, O, O, O, O}, {U, X, O, I, X, X, O, I, X}, {U, X, O, X, X, X, O, X, X}};
// The mirror of kAnd: '1' and 'H' force '1' even against 'U'.
constexpr uint8_t kOr[9][9] = {
    {U, U, U, I, U, U, U, I, U}, {U, X, X, I, X, X, X, I, X}, {U, X, O, I, X, X, O, I, X},
    {I, I, I, I, I, I, I, I, I}, {U, X, X, I, X, X, X, I, X}, {U, X, X, I, X, X, X, I, X},
    {U, X, O, I, X, X, O, I, X}, {I, I, I, I, I, I, I, I, I}, {U, X, X, I, X, X, X, I, X}};
// No value forces a result here, so one 'U' or 'X' anywhere makes the whole reduction undefined.
constexpr uint8_t kXor[9][9] = {
    {U, U, U, U, U, U, U, U, U}, {U, X, X, X, X, X, X, X, X}, {U, X, O, I, X, X, O, I, X},
    {U, X, I, O, X, X, I, O, X}, {U, X, X, X, X, X, X, X, X}, {U, X, X, X, X, X, X, X, X},
    {U, X, O, I, X, X, O, I, X}, {U, X, I, O, X, X, I, O, X}, {U, X, X, X, X, X, X, X, X}};
constexpr uint8_t kNot[9] = {U, X, I, O, X, X, I, O, X};

// Keeps the index inside the tables. Row 8 equals row 1 in all of them, so an out-of-range byte
// acts like 'X'.
inline uint8_t clip(uint8_t c) { return c < 9 ? c : 8; }

// In bit mode the bytes are bit values: read them as '0'/'1' and answer a bit value.
inline uint8_t in_code(uint8_t c) { return numstd_bit_mode ? static_cast<uint8_t>(2 | (c & 1)) : clip(c); }
// The tables give only 2 or 3 for inputs of 2 and 3, so in bit mode the lowest bit is the whole
// answer.
inline uint8_t out_code(uint8_t c) { return numstd_bit_mode ? static_cast<uint8_t>(c & 1) : c; }

// The start value must be neutral for the table, '1' for AND and '0' for OR and XOR, and it is
// also the answer for a null vector. Even one element passes through the table, so a lone 'H'
// reduces to '1' and a lone 'Z' to 'X'.
uint8_t fold(numstd_vec v, const uint8_t (*table)[9], uint8_t start)
{
    uint8_t acc = start;
    for (int32_t i = len(v) - 1; i >= 0; --i)
        acc = table[acc][in_code(v.buf[i])];
    return acc;
}

enum class Dir { left, right };

numstd_vec shift(numstd_vec arg, numstd_vec count, Dir dir, int sign, numstd_vec dst, bool into)
{
    int32_t p = len(arg);
    numstd_vec res = into ? dst : numstd_new_result(p);
    int32_t d = len(res);
    int ok = 1;
    // The count is converted with sign 0, so a leading '1' does not make it negative.
    auto c = static_cast<uint32_t>(numstd_to_int32(count, 0, &ok));
    if (!ok) {
        numstd_warn_fill_x(res);
        return res;
    }
    if (p <= 0 || d <= 0)
        return res;
    auto n = static_cast<uint32_t>(p);
    // Equal lengths allow a block copy; a new result has ARG's length and takes this path too.
    if (!into || d == p) {
        if (dir == Dir::left)
            numstd_shift_left_copy(res.buf, arg.buf, n, c, zero_code());
        else
            numstd_shift_right_copy(res.buf, arg.buf, n, c, sign);
        return res;
    }
    // A destination of another length keeps the rightmost positions of the result.
    for (int32_t j = 0; j < std::min(p, d); ++j) {
        // Positions are paired from the right. Shifting four elements a b c d left by 1 into a
        // destination of two: j 0 gives pos 3, past the end, so '0'; j 1 gives pos 2 and takes d;
        // the result is d 0.
        uint32_t pos = static_cast<uint32_t>(p - 1 - j);  // index in ARG's order
        uint8_t e;
        // Testing c < n first keeps pos + c from wrapping around for a huge count.
        if (dir == Dir::left)
            e = (c < n && pos + c < n) ? arg.buf[pos + c] : zero_code();
        else
            e = (c < n && pos >= c) ? arg.buf[pos - c] : (sign ? arg.buf[0] : zero_code());
        res.buf[d - 1 - j] = e;
    }
    return res;
}

}  // namespace

void numstd_shift_left_copy(uint8_t* dst, const uint8_t* src, uint32_t len, uint32_t count, uint8_t fill)
{
    // Also keeps len - count from wrapping below zero, as both are unsigned.
    if (count >= len) {
        std::memset(dst, fill, len);
        return;
    }
    // The in-place form passes the same buffer twice, so the move must allow overlap and must come
    // before the fill, which would otherwise overwrite elements not yet moved.
    std::memmove(dst, src + count, len - count);
    std::memset(dst + (len - count), fill, count);
}

void numstd_shift_right_copy(uint8_t* dst, const uint8_t* src, uint32_t len, uint32_t count, int sign)
{
    // Without this test a signed shift would read src[0] of an empty vector.
    if (len == 0)
        return;
    // The signed fill repeats the leftmost element whatever its code: "1000" shifted right by 2
    // gives "1110" signed and "0010" unsigned.
    uint8_t fill = sign ? src[0] : zero_code();
    if (count >= len) {
        std::memset(dst, fill, len);
        return;
    }
    std::memmove(dst + count, src, len - count);
    std::memset(dst, fill, count);
}

void numstd_shift_left_in_place(uint8_t* buf, uint32_t len, uint32_t count, uint8_t fill)
{
    numstd_shift_left_copy(buf, buf, len, count, fill);
}

void numstd_shift_right_in_place(uint8_t* buf, uint32_t len, uint32_t count, int sign)
{
    numstd_shift_right_copy(buf, buf, len, count, sign);
}

numstd_vec numstd_shl_u(numstd_vec a, numstd_vec c) { return shift(a, c, Dir::left, 0, {}, false); }
// A left shift fills with '0' and ignores sign, so this gives the same result as numstd_shl_u.
numstd_vec numstd_shl_s(numstd_vec a, numstd_vec c) { return shift(a, c, Dir::left, 1, {}, false); }
numstd_vec numstd_shr_u(numstd_vec a, numstd_vec c) { return shift(a, c, Dir::right, 0, {}, false); }
numstd_vec numstd_shr_s(numstd_vec a, numstd_vec c) { return shift(a, c, Dir::right, 1, {}, false); }
numstd_vec numstd_shl_uA(numstd_vec a, numstd_vec c, numstd_vec d)
{
    return shift(a, c, Dir::left, 0, d, true);
}
numstd_vec numstd_shl_sA(numstd_vec a, numstd_vec c, numstd_vec d)
{
    return shift(a, c, Dir::left, 1, d, true);
}
numstd_vec numstd_shr_uA(numstd_vec a, numstd_vec c, numstd_vec d)
{
    return shift(a, c, Dir::right, 0, d, true);
}
numstd_vec numstd_shr_sA(numstd_vec a, numstd_vec c, numstd_vec d)
{
    return shift(a, c, Dir::right, 1, d, true);
}

uint8_t numstd_and_reduce(numstd_vec v) { return out_code(fold(v, kAnd, I)); }
// The inversion is applied once to the finished fold, not at each element, so a null vector
// answers '0' here.
uint8_t numstd_nand_reduce(numstd_vec v) { return out_code(kNot[fold(v, kAnd, I)]); }
uint8_t numstd_or_reduce(numstd_vec v) { return out_code(fold(v, kOr, O)); }
uint8_t numstd_nor_reduce(numstd_vec v) { return out_code(kNot[fold(v, kOr, O)]); }
uint8_t numstd_xor_reduce(numstd_vec v) { return out_code(fold(v, kXor, O)); }
uint8_t numstd_xnor_reduce(numstd_vec v) { return out_code(kNot[fold(v, kXor, O)]); }

// These four use clip and not in_code, so they take element codes even in bit mode: a byte 0 means
// 'U' here, not '0'.
uint8_t numstd_logic_and(uint8_t a, uint8_t b) { return kAnd[clip(a)][clip(b)]; }
uint8_t numstd_logic_or(uint8_t a, uint8_t b) { return kOr[clip(a)][clip(b)]; }
uint8_t numstd_logic_xor(uint8_t a, uint8_t b) { return kXor[clip(a)][clip(b)]; }
uint8_t numstd_logic_not(uint8_t a) { return kNot[clip(a)]; }
