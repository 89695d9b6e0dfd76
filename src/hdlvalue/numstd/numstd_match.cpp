// STD_MATCH, FIND_LEFTMOST/FIND_RIGHTMOST, element functions and packed integers.
#include "hdlvalue/numstd/numstd_match.h"

#include <algorithm>

#include "hdlvalue/numstd/numstd_numeric.h"
#include "hdlvalue/numstd/numstd_report.h"
#include "types/type_desc.h"

//                                            U  X  0  1  Z  W  L  H  -
const int32_t numstd_match_table[9][9] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 1},  // U
    {0, 0, 0, 0, 0, 0, 0, 0, 1},  // X
    {0, 0, 1, 0, 0, 0, 1, 0, 1},  // 0
    {0, 0, 0, 1, 0, 0, 0, 1, 1},  // 1
    {0, 0, 0, 0, 0, 0, 0, 0, 1},  // Z
    {0, 0, 0, 0, 0, 0, 0, 0, 1},  // W
    {0, 0, 1, 0, 0, 0, 1, 0, 1},  // L
    {0, 0, 0, 1, 0, 0, 0, 1, 1},  // H
    {1, 1, 1, 1, 1, 1, 1, 1, 1},  // -
};

namespace {

// A negative length counts as 0, so the callers below need to handle only one kind of null vector.
inline int32_t len(numstd_vec v) { return std::max(numstd_length(v), 0); }
// Codes outside the table match nothing.
inline int match(uint8_t a, uint8_t b) { return a < 9 && b < 9 ? numstd_match_table[a][b] : 0; }

// Position k counts from the left of the buffer. With lo = 0 and n = 8, k = 0 gives index 7 for a
// descending range and 0 for an ascending one.
int32_t index_of(numstd_vec v, int32_t k)
{
    int32_t n = len(v), lo = v.td->low.i;
    return v.td->dir < 0 ? lo + (n - 1 - k) : lo + k;
}

// Shared worker of the eight FIND entry points. It walks buffer positions from the chosen end,
// stops at the first hit and turns that position into a VHDL index. A null vector skips the loop
// and yields -1.
int32_t find(numstd_vec v, uint8_t y, bool leftmost, bool bit)
{
    numstd_entry_prologue(v);
    const int32_t n = len(v);
    int32_t answer = -1;
    for (int32_t i = 0; i < n; ++i) {
        int32_t k = leftmost ? i : n - 1 - i;
        // In table mode 'L' is found when looking for '0', and a y of '-' hits the first element
        // examined. The bit form compares codes directly, because bit codes 0 and 1 would mean 'U'
        // and 'X' in the table.
        if (bit ? v.buf[k] == y : match(v.buf[k], y)) {
            answer = index_of(v, k);
            break;
        }
    }
    numstd_entry_epilogue();
    return answer;
}

// A missing descriptor counts as not two-state, so the unknown word is then consulted.
bool two_state(const type_desc* td) { return td && (td->sub_flags & 1) && !(td->sub_flags & 0x80); }

uint32_t* words(numstd_vec v) { return reinterpret_cast<uint32_t*>(v.buf); }

}  // namespace

int numstd_std_match_l(uint8_t l, uint8_t r) { return match(l, r); }

// Elements pair up by position from the left, so the index ranges and directions of the operands
// play no part.
int numstd_std_match(numstd_vec l, numstd_vec r)
{
    const int32_t p = len(l), q = len(r);
    // Tested before the lengths are compared, so two null operands report "null detected" and give
    // 0 instead of matching as equally long.
    if (p < 1 || q < 1) {
        numstd_warn_formatted(85, "STD", "STD_MATCH", "null detected", "FALSE");
        return 0;
    }
    if (p != q) {
        numstd_warn_formatted(85, "STD", "STD_MATCH", "L'LENGTH /= R'LENGTH", "FALSE");
        return 0;
    }
    for (int32_t i = p - 1; i >= 0; --i)
        if (!match(l.buf[i], r.buf[i]))
            return 0;
    return 1;
}

int32_t numstd_find_leftmost_u(numstd_vec v, uint8_t y) { return find(v, y, true, false); }
int32_t numstd_find_leftmost_s(numstd_vec v, uint8_t y) { return find(v, y, true, false); }
int32_t numstd_find_rightmost_u(numstd_vec v, uint8_t y) { return find(v, y, false, false); }
int32_t numstd_find_rightmost_s(numstd_vec v, uint8_t y) { return find(v, y, false, false); }
int32_t numstd_find_leftmost_u_bit(numstd_vec v, uint8_t y) { return find(v, y, true, true); }
int32_t numstd_find_leftmost_s_bit(numstd_vec v, uint8_t y) { return find(v, y, true, true); }
int32_t numstd_find_rightmost_u_bit(numstd_vec v, uint8_t y) { return find(v, y, false, true); }
int32_t numstd_find_rightmost_s_bit(numstd_vec v, uint8_t y) { return find(v, y, false, true); }

int32_t numstd_is_one(int32_t v) { return v == 1; }
int32_t numstd_is_zero(int32_t v) { return v == 0; }
int32_t numstd_bit_to_logic(int32_t v) { return v == 1 ? 3 : 2; }
int32_t numstd_not_to_logic(int32_t v) { return v == 0 ? 3 : 2; }
int32_t numstd_logic_is_high(int32_t c) { return c == 3 || c == 7; }
int32_t numstd_logic_is_low(int32_t c) { return c == 2 || c == 6; }
int32_t numstd_pass(int32_t v) { return v; }

// Gives 1 when n is 0 or negative, since no byte then contradicts the code.
int32_t numstd_all_equal(const uint8_t* buf, uint8_t code, int32_t n)
{
    for (int32_t i = n - 1; i >= 0; --i)
        if (buf[i] != code)
            return 0;
    return 1;
}

// The two-state test must come first: such a value has a single word, and w[1] would lie beyond
// it.
int numstd_int_known(const type_desc* td, const uint32_t* w) { return two_state(td) || w[1] == 0; }

numstd_vec numstd_int_abs(numstd_vec a, numstd_vec result)
{
    if (!numstd_int_known(a.td, words(a))) {
        numstd_int_unknown(result);
        return result;
    }
    uint32_t x = words(a)[0];
    // Negating in unsigned arithmetic keeps the most negative value defined: 0x80000000 comes back
    // as 0x80000000.
    words(result)[0] = (x >> 31) ? 0u - x : x;
    return result;
}

numstd_vec numstd_int_neg(numstd_vec a, numstd_vec result)
{
    if (!numstd_int_known(a.td, words(a))) {
        numstd_int_unknown(result);
        return result;
    }
    words(result)[0] = 0u - words(a)[0];
    return result;
}

numstd_vec numstd_int_add(numstd_vec a, numstd_vec b, numstd_vec result)
{
    if (!numstd_int_known(a.td, words(a)) || !numstd_int_known(b.td, words(b))) {
        numstd_int_unknown(result);
        return result;
    }
    // Unsigned addition wraps without undefined behaviour: 0x7FFFFFFF + 1 gives 0x80000000.
    words(result)[0] = words(a)[0] + words(b)[0];
    return result;
}

int32_t numstd_sign_extend(int32_t value, int b)
{
    // Bit 31 is already the sign, and a negative or larger b would make the shifts below
    // undefined.
    if (b < 0 || b >= 31)
        return value;
    auto u = static_cast<uint32_t>(value);
    // Bits above b are not cleared on this path; the value comes back exactly as it was passed.
    if (!((u >> b) & 1u))
        return value;
    // For value 12 and b = 3, 2 << 3 is 16, the mask ~15 is 0xFFFFFFF0, and the result 0xFFFFFFFC
    // is -4.
    return static_cast<int32_t>(u | ~((uint32_t{2} << b) - 1u));
}
