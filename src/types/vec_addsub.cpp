// Packed add and subtract with operand extension.
//
// The shorter operand's extension is read word by word (its sign word above its top
// word, its sign bits above its length inside the top word) instead of being copied into
// a resized temporary first: the sum is the same and no shared temporary is touched.
#include "types/vec_addsub.h"

#include "types/hdl_value_ops.h"
#include "types/type_desc.h"

namespace {

// A read-only view of one addend; the words stay the caller's. Four-state operands store pairs, so
// value word i is at 2 * i with its unknown word right after it, while two-state operands have
// value words only.
struct Operand {
    const uint32_t* words;
    uint32_t bits;
    bool four_state;
    bool sign_extend;  // signed flag set and top bit 1

    uint32_t word_count() const { return (bits + 31) / 32; }
    uint32_t value_word(uint32_t i) const { return words[four_state ? 2 * i : i]; }
    uint32_t unknown_word(uint32_t i) const { return four_state ? words[2 * i + 1] : 0; }
    // Word i of the operand extended without end.
    uint32_t extended(uint32_t i) const
    {
        const uint32_t n = word_count();
        if (i >= n)
            return sign_extend ? ~0u : 0u;
        // For a negative 40-bit operand, word 1 keeps its low 8 bits and gets ones above them, and
        // word 2 onwards reads as all ones. Masking first keeps stray bits above the length out of
        // the sum.
        uint32_t w = value_word(i);
        const unsigned rest = bits % 32;
        if (i == n - 1 && rest) {
            const uint32_t mask = (uint32_t{1} << rest) - 1;
            w &= mask;
            if (sign_extend)
                w |= ~mask;
        }
        return w;
    }
};

bool is_four_state(const type_desc* t)
{
    return t->kind == TD_ARRAY && (t->sub_flags & 0x02) && !(t->sub_flags & 0x80);
}

// In this arithmetic the size of a descriptor counts bits, not bytes; a negative size is taken as
// empty.
uint32_t bit_length(const type_desc* t) { return t->size > 0 ? static_cast<uint32_t>(t->size) : 0; }

Operand operand(const type_desc* t, const uint32_t* words, int is_signed)
{
    Operand o{words, bit_length(t), is_four_state(t), false};
    // An empty operand has no top bit to read, so it stays unsigned and extends as 0.
    if (is_signed && o.bits) {
        const uint32_t top = o.bits - 1;
        o.sign_extend = (o.value_word(top / 32) >> (top % 32)) & 1;
    }
    return o;
}

bool has_unknown(const Operand& o)
{
    for (uint32_t i = 0; o.four_state && i < o.word_count(); ++i)
        if (o.unknown_word(i))
            return true;
    return false;
}

void add_sub(const type_desc* rt, uint32_t* r, const type_desc* at, const uint32_t* a, const type_desc* bt,
             const uint32_t* b, int a_signed, int b_signed, bool subtract)
{
    const Operand x = operand(at, a, a_signed);
    const Operand y = operand(bt, b, b_signed);
    // A single unknown word in either operand makes the whole result unknown, so the loop below
    // deals with value words only.
    if (has_unknown(x) || has_unknown(y)) {
        hdl_value_ops_get()->numstd_fill_x(rt, r);
        return;
    }
    // The result length alone sets the number of words: shorter operands are extended to it and
    // longer ones are cut off.
    const uint32_t nr = bit_length(rt);
    const uint32_t words = (nr + 31) / 32;
    const bool r4 = is_four_state(rt);
    uint32_t carry = 0;
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t p = x.extended(i), q = y.extended(i);
        uint32_t s;
        if (!subtract) {
            s = p + q + carry;
            // Carry out of bit 31: both top bits are set, or one is set and the sum bit came out
            // 0. With p = 0xFFFFFFFF and q = 1 the sum is 0 and the carry 1.
            carry = (((p | q) & ~s) | (p & q)) >> 31;
        } else {
            s = p - q - carry;
            // The same test for a borrow: 0 - 1 gives 0xFFFFFFFF and a borrow of 1, which the next
            // word subtracts.
            carry = (((~p | q) & s) | (~p & q)) >> 31;
        }
        // Clears the bits above the result length in the last word, so 8-bit 255 + 1 is stored as
        // 0.
        if (i == words - 1 && nr % 32)
            s &= (uint32_t{1} << (nr % 32)) - 1;
        if (r4) {
            r[2 * i] = s;
            r[2 * i + 1] = 0;
        } else {
            r[i] = s;
        }
    }
}

// Only a four-state operand has an unknown word to look at: a one-word two-state operand
// has no second word, and reading one would run past its buffer.
bool known_word(const type_desc* t, const uint32_t* words)
{
    // These kinds are known without reading any data. For a four-state operand only the first pair
    // is examined, in line with the one-word sums below.
    if (t->kind == TD_ARRAY && (t->sub_flags & 0x01) && !(t->sub_flags & 0x80))
        return true;
    if (!is_four_state(t))
        return true;
    return words[1] == 0;
}

void store_word(const type_desc* rt, uint32_t* out, uint32_t value)
{
    const uint32_t nr = bit_length(rt);
    // The shift is defined only below 32, so results of 32 bits or more keep the full word.
    if (nr > 0 && nr < 32)
        value &= (uint32_t{1} << nr) - 1;
    out[0] = value;
    if (is_four_state(rt))
        out[1] = 0;
}

// Negating as unsigned avoids overflow: the most negative int gives 0x80000000.
uint32_t magnitude(int32_t i) { return i < 0 ? 0u - static_cast<uint32_t>(i) : static_cast<uint32_t>(i); }

}  // namespace

void vec_add_extend(const type_desc* rt, uint32_t* r, const type_desc* at, const uint32_t* a,
                    const type_desc* bt, const uint32_t* b, int a_signed, int b_signed)
{
    add_sub(rt, r, at, a, bt, b, a_signed, b_signed, false);
}

void vec_sub_extend(const type_desc* rt, uint32_t* r, const type_desc* at, const uint32_t* a,
                    const type_desc* bt, const uint32_t* b, int a_signed, int b_signed)
{
    add_sub(rt, r, at, a, bt, b, a_signed, b_signed, true);
}

void numstd_add_words(const type_desc* at, const uint32_t* a, const type_desc* bt, const uint32_t* b,
                      const type_desc* rt, uint32_t* out)
{
    if (!known_word(at, a) || !known_word(bt, b))
        return hdl_value_ops_get()->numstd_int_unknown(rt, out);
    // Only the first value word of each operand enters and nothing is extended, so this form is
    // for operands that fit one word.
    store_word(rt, out, a[0] + b[0]);
}

void numstd_sub_words(const type_desc* at, const uint32_t* a, const type_desc* bt, const uint32_t* b,
                      const type_desc* rt, uint32_t* out)
{
    if (!known_word(at, a) || !known_word(bt, b))
        return hdl_value_ops_get()->numstd_int_unknown(rt, out);
    store_word(rt, out, a[0] - b[0]);
}

void numstd_add_int(const type_desc* vt, const uint32_t* v, int32_t i, const type_desc* rt, uint32_t* out)
{
    if (!known_word(vt, v))
        return hdl_value_ops_get()->numstd_int_unknown(rt, out);
    // A negative integer wraps modulo 2^32, which the cut to the result length keeps correct: 3 +
    // (-5) gives 0xFFFFFFFE, or FE in 8 bits.
    store_word(rt, out, v[0] + static_cast<uint32_t>(i));
}

void numstd_int_add(int32_t i, const type_desc* vt, const uint32_t* v, const type_desc* rt, uint32_t* out)
{
    numstd_add_int(vt, v, i, rt, out);
}

void numstd_add_abs_int(const type_desc* vt, const uint32_t* v, int32_t i, const type_desc* rt, uint32_t* out)
{
    if (!known_word(vt, v))
        return hdl_value_ops_get()->numstd_int_unknown(rt, out);
    // The sign of the integer is dropped before adding, so 3 and -5 give 8.
    store_word(rt, out, v[0] + magnitude(i));
}

void numstd_int_add_abs(int32_t i, const type_desc* vt, const uint32_t* v, const type_desc* rt, uint32_t* out)
{
    numstd_add_abs_int(vt, v, i, rt, out);
}
