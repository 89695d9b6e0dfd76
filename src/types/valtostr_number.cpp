// Value text of numbers in a radix: Verilog vectors and nets, SystemVerilog enums,
// packed values at a bit offset, logic-character arrays as numbers, C integers.
//
// The digits of a vector come from the value arithmetic through the operations table;
// this file chooses the letter, writes the sized prefix and keeps the text limit.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/transcript.h"
#include "types/hdl_value_ops.h"
#include "types/logic_names.h"
#include "types/type_desc.h"
#include "types/valtostr_internal.h"

namespace {

// Both bounds count, so 7 down to 0 gives 8. A size of 0 marks an empty range and gives 0 before
// the bounds are looked at. The widening cast stands before the subtraction so that a very wide
// range is counted in 64 bits.
int64_t element_count(const type_desc* type)
{
    if (type->size == 0)
        return 0;
    return static_cast<int64_t>(type->high.i) - type->low.i + 1;
}

// Chooses the format letter handed to the vector arithmetic. The listed radices decide by
// themselves; the type's signed flag matters in the default case only. There a user radix blocks
// the decimal choice, so the user-radix text is built from binary digits.
int vector_letter(const type_desc* type)
{
    const uint32_t radix = vt.radix & VT_RADIX_MASK;
    switch (radix) {
    case 2: return 'b';
    case 8: return 'o';
    case 10: return 's';
    case 16: return 'h';
    case 116: return 'H';
    case 99: return 'd';
    case 100: return 'a';
    case 110: return 'u';
    default: return (td_flag(type, TDF_SIGNED) && !(vt.radix & VT_USER_RADIX)) ? 'd' : 'b';
    }
}

// Appends digits under the text limit: the whole text when it fits, else character by
// character until the limit check writes its marker.
void append_limited(const char* digits)
{
    const size_t n = std::strlen(digits);
    // A limit of 0 or less means no limit. The compare is strict: with a limit of 10 and 4
    // characters already out, 5 digits go out in one piece (9 < 10), while 6 digits take the loop
    // below, which asks the limit check before each character.
    if (vt.text_limit <= 0 || vt_length() + static_cast<int64_t>(n) < vt.text_limit) {
        vt_append_n(digits, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        if (vt_text_limit_check(vt_length(), false))
            return;
        vt_append_char(digits[i]);
    }
}

// The shape taken for a time variable: a register flagged int-like and declared exactly [63:0]. A
// 64-bit register with other bounds, such as [64:1], does not match.
bool is_time_variable(const type_desc* type)
{
    return type->kind == TD_REG && td_flag(type, TDF_INT_LIKE) && type->left.i == 63 && type->right.i == 0;
}

bool has_unknown_planes(const void* value, const type_desc* type)
{
    // Four-state words come in pairs, the value word first and the unknown word second, so the
    // loop looks at odd words only: words 1 and 3 of a 16-byte value. Anything shorter than 16
    // bytes is answered without reading it.
    if (td_is_two_state(type) || type->size < 16)
        return false;
    const auto* w = static_cast<const uint32_t*>(value);
    for (int i = 1; i < type->size / 4; i += 2)
        if (w[i])
            return true;
    return false;
}

// Text of a vector value whose digits come from the arithmetic's vector text.
void vector_digits_text(const void* value, const type_desc* type, int letter)
{
    const hdl_value_ops* ops = hdl_value_ops_get();
    // The uppercase switch belongs to the arithmetic and is shared with its other users. It is set
    // for this one conversion and restored before the null test, so the early return leaves it as
    // it was.
    int* upper = ops->vl_hex_uppercase();
    const int saved_upper = *upper;
    *upper = vt.upper_hex ? 1 : 0;
    const char* text = ops->vreg_to_text(value, type, letter, 0);
    *upper = saved_upper;
    if (!text)
        return;
    if (vt_user_radix()) {
        // The digits are not owned here. The copy keeps them readable even if the user-radix
        // routine calls the arithmetic again.
        std::string copy(text);
        vt_user_radix_text(copy.c_str(), value, type);
        return;
    }
    if (vt.prefix) {
        // The prefix letter follows the radix, except that signed decimal digits are marked 'd'
        // even when the radix has no letter of its own. The last resort is 'b'.
        int prefix_letter = (td_flag(type, TDF_SIGNED) && letter == 'd') ? 'd' : radix_letter(vt.radix);
        if (!prefix_letter)
            prefix_letter = 'b';
        int64_t count = element_count(type);
        // The sign has to stand before the size, not before the digits. For an 8-bit signed value
        // with the text "-5", count becomes -8 and the '-' is skipped, which gives -8'd5.
        if (text[0] == '-') {
            count = -count;
            ++text;
        }
        vt_appendf("%" PRId64 "'%c", count, prefix_letter);
    }
    append_limited(text);
}

// One strength byte per bit (first byte the most significant) as four-state pairs.
std::vector<uint32_t>& std_logic_to_pairs(const type_desc* type, const uint8_t* bytes, uint32_t count)
{
    // One buffer serves every call, so the returned reference holds its contents only until the
    // next call. A caller that goes on to format more values must copy it first.
    static std::vector<uint32_t> pairs;
    const uint32_t n = type->width ? type->width : 1;
    // One value word and one unknown word for each started 32 bits, all cleared because the loop
    // only sets bits. A width of 40 takes two pairs, 4 words; a width of 0 is treated as 1.
    pairs.assign(static_cast<size_t>((n + 31) / 32) * 2, 0);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t byte;
        // Bit i counts from the least significant end while the bytes run from the most
        // significant, so with 4 bytes bit 0 comes from bytes[3]. Positions past the last byte
        // repeat the top bit for a signed type and are 0 otherwise.
        if (i < count)
            byte = bytes[count - 1 - i];
        else if (td_flag(type, TDF_SIGNED) && count)
            byte = bytes[0];  // repeat the top bit
        else
            byte = 0;
        const uint32_t bit = uint32_t{1} << (i % 32);
        // The two low bits of the byte go to the value word and the unknown word at the same bit
        // position; the higher bits of the byte are dropped.
        if (byte & 1)
            pairs[(i / 32) * 2] |= bit;
        if (byte & 2)
            pairs[(i / 32) * 2 + 1] |= bit;
    }
    return pairs;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------------------
void vt_vector_text(const void* value, const type_desc* type)
{
    const uint32_t radix = vt.radix & VT_RADIX_MASK;
    // The time radix converts whatever vector it gets. The natural radix does so only for a time
    // variable without unknown bits, since an integer could not carry them; with unknown bits the
    // value falls through to the digits below.
    if (radix == RADIX_TIME ||
        (radix == RADIX_NATURAL && is_time_variable(type) && !has_unknown_planes(value, type))) {
        const int64_t t = hdl_value_ops_get()->vreg_to_int64(value, type);
        // The time text is written with braces on whatever the current setting, which is put back
        // afterwards.
        const bool saved = vt.braces;
        vt.braces = true;
        vt_time_text(t, true);
        vt.braces = saved;
        return;
    }
    vector_digits_text(value, type, vector_letter(type));
}

void vt_bit_record_text(const uint32_t* record)
{
    // The first word of the record is its length in bits and the data words follow it. A length of
    // 0 is shown as a single 0 bit, so there is always a word to format and nothing is copied for
    // it.
    const uint32_t bits = record[0] ? record[0] : 1;
    std::vector<uint32_t> words((bits + 31) / 32, 0);
    if (record[0])
        std::memcpy(words.data(), record + 1, words.size() * 4);
    // Clears what lies above the length in the last word, so stray bits cannot show up as digits.
    // For 40 bits the second word keeps its low 8 bits.
    if (bits % 32)
        words.back() &= (uint32_t{1} << (bits % 32)) - 1;
    type_desc t{};
    td_init_vector(&t, TD_BIT, 0, static_cast<int32_t>(bits - 1), 0);
    const uint32_t saved = vt.radix;
    // The record carries no sign, so decimal is swapped for the unsigned radix during the call.
    // Flag bits outside the mask are kept.
    if ((vt.radix & VT_RADIX_MASK) == RADIX_DECIMAL)
        vt.radix = (vt.radix & ~VT_RADIX_MASK) | RADIX_UNSIGNED;
    vt_vector_text(words.data(), &t);
    vt.radix = saved;
}

void vt_net_text(const void* value, const type_desc* type)
{
    // The kind is changed in a local copy, so the caller's descriptor stays a net. A shallow copy
    // is enough, as only plain fields are altered.
    type_desc as_reg = *type;
    as_reg.kind = TD_REG;
    // Here the value is already in vector words and is formatted directly. Below this point it is
    // read as one strength byte per bit.
    if (vt.whole || td_flag(type, TDF_NET_DECLARED)) {
        vt_vector_text(value, &as_reg);
        return;
    }
    const uint32_t width = type->width;
    // A single bit in a radix without real digits shows the text of its strength; in any other
    // radix it is converted and printed like a wider net.
    if (width <= 1 && radix_base(vt.radix) <= 1) {
        vt_append(hdl_value_ops_get()->vl_strength_text(*static_cast<const uint8_t*>(value)));
        return;
    }
    std::vector<uint32_t>& pairs =
        std_logic_to_pairs(type, static_cast<const uint8_t*>(value), width ? width : 1);
    // The descriptor must match the converted words: four-state pairs, a width of at least 1 and
    // the size in bytes of all pairs. With the two-state flag left on, the unknown words would be
    // taken for value words.
    as_reg.flags &= ~TDF_TWO_STATE;
    as_reg.width = width ? width : 1;
    as_reg.size = static_cast<int32_t>(pairs.size() * 4);
    const std::vector<uint32_t> copy = pairs;  // the digits routine may reuse the buffer
    // The nested call gets converted words, so vt.whole is set while it runs and then restored.
    const bool saved = vt.whole;
    vt.whole = true;
    // For one bit in decimal the signed flag of the type chooses the letter, where vector_letter
    // would go by the radix alone.
    if (width <= 1 && (vt.radix & VT_RADIX_MASK) == RADIX_DECIMAL)
        vector_digits_text(copy.data(), &as_reg, td_flag(type, TDF_SIGNED) ? 's' : 'u');
    else
        vt_vector_text(copy.data(), &as_reg);
    vt.whole = saved;
}

void vt_vl_enum_text(const void* value, const type_desc* type)
{
    const auto* info = static_cast<const td_vl_enum_info*>(type->u.p);
    const int index = hdl_value_ops_get()->vl_enum_literal_index(type, value);
    const type_desc* base = info ? info->base : nullptr;
    // No literal matches or there is no literal table, so the value is shown as a number.
    if (index < 0 || !info || !info->literals) {
        uint32_t w[2] = {0, 0};
        // The second word is fetched only for a four-state base with at least 8 bytes of storage;
        // otherwise w[1] keeps its 0. A nonzero w[1] means unknown bits, which a decimal number
        // cannot show, so that case goes to the vector text with the base type.
        std::memcpy(w, value, base && !td_is_two_state(base) && type->size >= 8 ? 8 : 4);
        if (!base || td_is_two_state(base) || w[1] == 0) {
            vt_appendf("%d", static_cast<int32_t>(w[0]));
        } else {
            vt.width = static_cast<int>(base->width);
            vt_vector_text(value, base);
        }
        return;
    }
    const td_vl_literal& literal = info->literals[index];
    // The number is taken from the literal table, not from the value passed in. The ASCII radix
    // still gives the name, and so does an enum without a base type.
    if ((vt.options & VT_ENUM_AS_NUMBER) && (vt.radix & VT_RADIX_MASK) != RADIX_ASCII && base) {
        vt_vector_text(literal.value, base);
        return;
    }
    const char* name = literal.name ? literal.name : "";
    // A character literal such as '1' is stored with its apostrophes. Outside the VHDL literal
    // form only the character between them is written; inside it the whole name is kept.
    if (name[0] == '\'' && !vt.vhdl_literal && name[1])
        vt_append_char(name[1]);
    else
        vt_append(name);
}

void vt_packed_text(const void* values, const type_desc* type, int64_t bit_offset, int packed_flag)
{
    // Arrays and records pass the bit offset on to their own routines, which deal with their
    // parts. Vector kinds and enums are first copied out to bit 0 of a local buffer, because the
    // text routines have no offset parameter.
    switch (type->kind) {
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY: vt_packed_array_text(values, type, bit_offset, packed_flag); return;
    case TD_RECORD:
    case TD_TR_ATTR:
    case TD_TR_ATTR_PRV: vt_packed_record_text(values, type, bit_offset, packed_flag); return;
    case TD_REG:
    case TD_NET:
    case TD_BIT:
    case TD_CELL_NET:
    case 290: {
        const uint32_t bits = td_bit_width(type);
        type_desc vec{};
        // Nets, bits and registers all become a plain [bits-1:0] register, so the declared bounds
        // are lost and only width, sign and state count remain.
        td_init_vector(&vec, TD_REG, td_flag(type, TDF_SIGNED), static_cast<int32_t>(bits) - 1, 0);
        const bool two_state = td_is_two_state(type);
        if (two_state) {
            // Two-state data has one word per 32 bits instead of a pair, so the size is set again:
            // 40 bits take 2 words, 8 bytes.
            vec.flags |= TDF_TWO_STATE | TDF_VALID;
            vec.size = static_cast<int32_t>(((bits + 31) / 32) * 4);
        }
        // Sized for pairs plus one spare pair, which is enough in either state: 40 bits get 6
        // words. The source length passed to the copy is offset plus width, so the source ends
        // where the slice ends.
        std::vector<uint32_t> buffer(static_cast<size_t>((bits + 31) / 32) * 2 + 2, 0);
        hdl_value_ops_get()->vl_copy_slice(buffer.data(), two_state, static_cast<const uint32_t*>(values),
                                           static_cast<uint32_t>(bit_offset + bits), packed_flag ? 0 : 1,
                                           bit_offset, bits);
        vt_vector_text(buffer.data(), &vec);
        return;
    }
    case TD_VOID: return;
    case TD_VL_ENUM: {
        const type_desc* base = type->u.p ? static_cast<const td_vl_enum_info*>(type->u.p)->base : nullptr;
        // The slice is as wide as the base type when there is one. Its state count decides the
        // buffer layout, which has to agree with what vt_vl_enum_text reads from the same base.
        const uint32_t bits = base ? td_bit_width(base) : td_bit_width(type);
        std::vector<uint32_t> buffer(static_cast<size_t>((bits + 31) / 32) * 2 + 2, 0);
        const bool two_state = base && td_is_two_state(base);
        hdl_value_ops_get()->vl_copy_slice(buffer.data(), two_state, static_cast<const uint32_t*>(values),
                                           static_cast<uint32_t>(bit_offset + bits), packed_flag ? 0 : 1,
                                           bit_offset, bits);
        vt_vl_enum_text(buffer.data(), type);
        return;
    }
    case TD_ASSOC: vt_assoc_text(values, type); return;
    default: msgTranscriptPrintf("Unexpected packed descriptor.\n"); return;
    }
}

// ---------------------------------------------------------------------------------------
// Logic-character arrays
// ---------------------------------------------------------------------------------------
bool vt_is_logic_char_array(const type_desc* type)
{
    const type_desc* elem = type->u.elem;
    if (!elem || elem->kind != TD_ENUM || !elem->u.literals)
        return false;
    // Keeps out large enumerations such as VHDL CHARACTER, whose elements are text rather than
    // logic levels.
    if (elem->high.i >= 70)
        return false;
    // BOOLEAN has two values just like BIT, so the range alone cannot tell them apart; the name of
    // the first literal decides.
    const bool boolean = elem->high.i == 1 && elem->low.i == 0 && elem->u.literals[0] &&
                         std::strcmp(elem->u.literals[0], "FALSE") == 0;
    return !boolean;
}

namespace {

// 0 bit, 1 bit, 'Z' or 'X' for one element.
char element_class(const uint8_t* map, int map_len, uint8_t position)
{
    // A position beyond the map reads as X. The weak levels L and H count as 0 and 1, and every
    // other character except Z, such as U, W or '-', ends up as X.
    const char c = position < map_len ? static_cast<char>(map[position]) : 'X';
    if (c == '0' || c == 'L')
        return '0';
    if (c == '1' || c == 'H')
        return '1';
    if (c == 'Z')
        return 'Z';
    return 'X';
}

// Exact decimal of more than 64 elements by decimal digit strings.
std::string exact_decimal(const std::vector<char>& bits, bool negative)
{
    // Walks from the last element, the least significant, adding a doubling power of two for each
    // 1. For 101 the sum goes 1, 1, 5 while the power goes 1, 2, 4. Both strings hold their lowest
    // digit first, so a carry simply appends at the end.
    std::string sum;  // least significant digit first
    std::string power = "1";
    bool added = false;
    auto add = [](std::string& a, const std::string& b) {
        int carry = 0;
        // The loop goes on while a carry is left, so a sum may grow by a digit: 5 + 5 writes 0,
        // then appends 1.
        for (size_t i = 0; i < std::max(a.size(), b.size()) || carry; ++i) {
            if (i == a.size())
                a.push_back('0');
            int d = (a[i] - '0') + carry + (i < b.size() ? b[i] - '0' : 0);
            a[i] = static_cast<char>('0' + d % 10);
            carry = d / 10;
        }
    };
    // A negative value is turned into its magnitude by inverting and adding one, with the sign
    // element left out. 1011 inverts 011 to 100, which is 4, and the added one gives -5. 1000
    // gives 7 + 1, so -8 comes out right as well.
    const size_t first = negative ? 1 : 0;
    for (size_t k = bits.size(); k-- > first;) {
        bool one = bits[k] == '1';
        if (negative)
            one = !one;
        if (one) {
            add(sum, power);
            added = true;
        }
        std::string doubled = power;
        add(power, doubled);
    }
    if (negative) {
        add(sum, "1");
        added = true;
    }
    if (!added)
        return "0";
    std::string out(sum.rbegin(), sum.rend());
    return negative ? "-" + out : out;
}

}  // namespace

void vt_logic_array_number_text(const void* value, const type_desc* type)
{
    const type_desc* elem = type->u.elem;
    const uint8_t* map = logicEnumMap(elem);
    const int map_len = logicEnumMapLength(elem);
    const int64_t n = element_count(type);
    const auto* bytes = static_cast<const uint8_t*>(value);
    uint32_t radix = vt.radix & VT_RADIX_MASK;
    // The user radix gets one character per element, 0, 1, Z or X, with the first element leading.
    if (vt_user_radix()) {
        std::string digits;
        for (int64_t i = 0; i < n; ++i) {
            char c = element_class(map, map_len, bytes[i]);
            digits.push_back(c == '0' || c == '1' ? c : c);
        }
        vt_user_radix_text(digits.c_str(), value, type);
        return;
    }
    std::vector<char> cls(static_cast<size_t>(n > 0 ? n : 0));
    for (int64_t i = 0; i < n; ++i)
        cls[static_cast<size_t>(i)] = element_class(map, map_len, bytes[i]);
    const bool c_unsigned = td_any_flag(type, TDF_C_UNSIGNED);
    const int letter = radix_letter(radix) ? radix_letter(radix) : 'b';
    // More than 64 elements do not fit the 64-bit accumulator used below, so decimal text of that
    // length is built from digit strings.
    if ((radix == 10 || radix == 110) && n > 64) {
        bool known = true;
        for (char c : cls)
            known = known && (c == '0' || c == '1');
        const bool negative = radix == 10 && n > 0 && cls[0] == '1' && !c_unsigned;
        std::string text = exact_decimal(cls, negative);
        if (vt.prefix) {
            // The minus sign goes in front of the size, so the one that exact_decimal put before
            // the digits is removed.
            if (negative) {
                vt_appendf("-%" PRId64 "'%c", n, letter);
                text.erase(0, 1);
            } else {
                vt_appendf("%" PRId64 "'%c", n, letter);
            }
        }
        (void)known;
        append_limited(text.c_str());
        return;
    }
    // The number of elements that make up one output digit or character. Decimal takes a group at
    // least as wide as the array, 32 up to 32 elements and 64 up to 64, so the whole number forms
    // in a single pass of the loop.
    int g = 1;
    switch (radix) {
    case 8: g = 3; break;
    case 16:
    case 116: g = 4; break;
    case 100: g = 8; break;
    case 10:
    case 110: g = n > 32 ? 64 : 32; break;
    default: g = 1; break;
    }
    if ((radix == 10 || radix == 110) && n <= 32)
        g = 32;
    bool prefix_done = !vt.prefix;
    int64_t i = 0;
    // The short group comes first, so the digits line up with the least significant end. Ten
    // elements in hex are split 2, 4, 4: 1011010011 reads as 10 1101 0011 and prints 2D3.
    int64_t first = (g > 1 && n % g) ? n % g : g;
    if (g > n)
        first = n;
    // An empty array never enters the loop and writes nothing, not even a prefix.
    while (i < n) {
        const int64_t len = (i == 0) ? first : g;
        char state = 0;  // 0 known, 'X', 'Z'
        bool any_known = false, any_z = false, any_x = false;
        uint64_t number = 0;
        for (int64_t k = 0; k < len && i + k < n; ++k) {
            if (vt_text_limit_check(vt_length(), false))
                return;
            const char c = cls[static_cast<size_t>(i + k)];
            if (c == 'X')
                any_x = true;
            else if (c == 'Z')
                any_z = true;
            else
                any_known = true;
            // Unknown elements shift in a 0 to keep the positions right; the number is not used
            // once a state letter is set.
            number = (number << 1) | (c == '1' ? 1u : 0u);
        }
        // A group of nothing but Z prints Z. A single X, or a mixture such as ZZZ1, makes the
        // digit X.
        if (any_x || (any_z && any_known))
            state = 'X';
        else if (any_z)
            state = 'Z';
        bool negative = false;
        // Signed decimal extends the sign through the upper bits: for 1011 the number 11 becomes
        // ...11111011, which is -5. A full 64-element group needs no extension and has its own
        // branch, because a shift by 64 is undefined.
        if (state == 0 && radix == 10 && i == 0 && !c_unsigned && cls[0] == '1' && len < 64) {
            negative = true;
            number = (~uint64_t{0} << len) | number;  // sign-extend
        } else if (state == 0 && radix == 10 && i == 0 && !c_unsigned && cls[0] == '1' && len == 64) {
            negative = true;
        }
        // The prefix waits until the first group is decoded, since only then is it known whether a
        // minus must stand before the size.
        if (!prefix_done) {
            vt_appendf(negative ? "-%" PRId64 "'%c" : "%" PRId64 "'%c", n, letter);
            prefix_done = true;
        }
        if (state) {
            vt_append_char(state);
        } else if (radix == 10) {
            const int64_t s = static_cast<int64_t>(number);
            // The sign is already out with the prefix, so only the magnitude follows. The unsigned
            // subtraction also works for the most negative 64-bit value.
            if (negative && vt.prefix)
                vt_appendf("%" PRIu64, 0 - number);
            else
                vt_appendf("%" PRId64, s);
        } else if (radix == 110) {
            vt_appendf("%" PRIu64, number);
        } else if (radix == 100) {
            // Character codes outside 0x20 to 0x7E leave no mark in the text.
            if (number >= 0x20 && number < 0x7F)
                vt_append_char(static_cast<char>(number));
        } else {
            // Groups of 1, 3 or 4 bits stay below 16, so this prints exactly one digit per group,
            // for octal and binary too.
            vt_appendf("%" PRIX64, number);
        }
        i += len;
    }
}

void vt_vhdl_fixed_text(const void* value, const type_desc* type)
{
    const type_desc* elem = type->u.elem;
    const uint8_t* map = logicEnumMap(elem);
    const int map_len = logicEnumMapLength(elem);
    const auto* bytes = static_cast<const uint8_t*>(value);
    const int64_t n = element_count(type);
    // The index of an element is its power of two, so the step follows the direction of the range.
    // With 3 downto -2 the value 010110 has ones at 2, 0 and -1, which adds up to 4 + 1 + 0.5 =
    // 5.5.
    const int64_t step = type->left.i >= type->right.i ? -1 : 1;
    bool any_known = false, any_z = false, any_x = false;
    long double sum = 0;
    int64_t top = type->left.i;
    char first = 0;
    for (int64_t i = 0; i < n; ++i) {
        const char c = element_class(map, map_len, bytes[i]);
        if (i == 0)
            first = c;
        if (c == 'X')
            any_x = true;
        else if (c == 'Z')
            any_z = true;
        else
            any_known = true;
        if (c == '1')
            sum += std::ldexp(1.0L, static_cast<int>(type->left.i + step * i));
    }
    // One X, or Z mixed with known bits, makes the whole number X; unlike the digit groups above
    // there is no partial result.
    if (any_x || (any_z && any_known)) {
        vt_append("X");
        return;
    }
    if (any_z) {
        vt_append("Z");
        return;
    }
    // A range that starts below -1 counts from -1, the missing positions holding the sign.
    if (top < -1) {
        // For -3 downto -5 holding 110, signed, the sum is 0.125 + 0.0625. The sign fills
        // positions -1 and -2 with 0.75 more, and the subtraction of 1 below leaves -0.0625.
        if (vt.fixed_mode < 0 && first == '1')
            for (int64_t p = -1; p > top; --p)
                sum += std::ldexp(1.0L, static_cast<int>(p));
        top = -1;
    }
    // The top bit was added with a positive weight, so twice that weight is taken off to make it
    // negative: for top 3, 8 - 16 = -8.
    if (vt.fixed_mode < 0 && first == '1')
        sum -= std::ldexp(1.0L, static_cast<int>(top + 1));
    // Six significant digits, so longer values are rounded and large ones switch to an exponent.
    vt_appendf("%.*Lg", 6, sum);
}

// ---------------------------------------------------------------------------------------
// C fixed-point arrays
// ---------------------------------------------------------------------------------------
bool vt_is_c_fixed(const type_desc* type)
{
    return td_is_c_type(type) && type->kind == TD_ARRAY &&
           (td_flag(type, TDF_C_TYPE | TDF_C_CHAR | TDF_C_SIGNED) ||
            td_flag(type, TDF_C_TYPE | TDF_C_CHAR | TDF_C_UNSIGNED));
}

void vt_c_fixed_text(const void* value, const type_desc* type)
{
    const auto* bytes = static_cast<const uint8_t*>(value);
    // The bounds are sorted, so the range may be declared in either direction. Byte 0 always
    // belongs to the highest position, as the bit lookup below relies on.
    const int64_t hi = std::max(type->left.i, type->right.i);
    const int64_t lo = std::min(type->left.i, type->right.i);
    const bool is_signed = !td_any_flag(type, TDF_C_UNSIGNED);
    // Positions above the range repeat the sign bit (0 unsigned), those below it are 0.
    auto bit = [&](int64_t p) -> int {
        if (p > hi)
            return is_signed ? bytes[0] & 1 : 0;
        if (p < lo)
            return 0;
        return bytes[hi - p] & 1;
    };
    const uint32_t radix = vt.radix & VT_RADIX_MASK;
    if (radix == RADIX_DECIMAL || radix == RADIX_UNSIGNED) {
        long double sum = 0;
        for (int64_t p = lo; p <= hi; ++p)
            if (bit(p))
                sum += std::ldexp(1.0L, static_cast<int>(p));
        // The top bit was summed as positive; taking off twice its weight gives the two's
        // complement value.
        if (radix == RADIX_DECIMAL && is_signed && bit(hi))
            sum -= std::ldexp(1.0L, static_cast<int>(hi + 1));
        vt_appendf("%.*Lg", 6, sum);
        return;
    }
    const int group = radix == RADIX_OCTAL ? 3 : (radix == RADIX_HEX || radix == RADIX_HEX_UPPER) ? 4 : 1;
    // Digits aligned on the binary point: whole groups above it up to the range's top (the
    // units digit at least), and below it down to the range's bottom.
    const int64_t int_bits = hi >= 0 ? hi + 1 : 1;
    // With positions 4 to -3 in hex, 5 integer bits round up to 8 and top is 7, while 3 fraction
    // bits round up to 4 and bottom is -4. The value 00101.100 then prints as 05.8. As top + 1 is
    // a multiple of the group, p meets -1 exactly and the point is never skipped.
    const int64_t top = (int_bits + group - 1) / group * group - 1;
    const int64_t bottom = lo < 0 ? -((-lo + group - 1) / group * group) : 0;
    for (int64_t p = top; p >= bottom; p -= group) {
        if (p == -1)
            vt_append_char('.');
        int digit = 0;
        for (int i = 0; i < group; ++i)
            digit = digit << 1 | bit(p - i);
        vt_append_char("0123456789ABCDEF"[digit]);
    }
}

// ---------------------------------------------------------------------------------------
// C integers
// ---------------------------------------------------------------------------------------
void vt_c_int_text(const void* value, const type_desc* type)
{
    // If both sign flags are set, the value is treated as signed. Any size other than 1, 2 or 8 is
    // read as 4 bytes.
    const bool is_unsigned = td_any_flag(type, TDF_C_UNSIGNED) && !td_any_flag(type, TDF_C_SIGNED);
    const int size = type->size == 8 ? 8 : (type->size == 2 ? 2 : (type->size == 1 ? 1 : 4));
    uint64_t raw = 0;
    // Copies into the low bytes of a cleared word, which relies on a little-endian host. The
    // narrowing casts below then take the value from those bytes.
    std::memcpy(&raw, value, static_cast<size_t>(size));
    int64_t sv;
    uint64_t uv;
    switch (size) {
    case 1:
        sv = static_cast<int8_t>(raw);
        uv = static_cast<uint8_t>(raw);
        break;
    case 2:
        sv = static_cast<int16_t>(raw);
        uv = static_cast<uint16_t>(raw);
        break;
    case 4:
        sv = static_cast<int32_t>(raw);
        uv = static_cast<uint32_t>(raw);
        break;
    default:
        sv = static_cast<int64_t>(raw);
        uv = raw;
        break;
    }
    // A signed short of -1 becomes 0xFFFFFFFF here, so binary text shows 32 ones. The octal, hex
    // and unsigned cases mask 2-byte values back to 16 bits, which gives FFFF in hex.
    if (size < 8 && !is_unsigned)
        uv = static_cast<uint32_t>(sv);  // 32-bit views of 16-bit members
    const uint32_t radix = vt.radix & VT_RADIX_MASK;
    const int letter = radix_letter(radix);
    const bool with_prefix = vt.prefix && letter;
    const bool negative = !is_unsigned && sv < 0;
    if (with_prefix) {
        // Only decimal has a sign to move in front of the size; the other radices show the bit
        // pattern.
        if (radix == 10 && negative)
            vt_appendf("-%d'%c", size * 8, letter);
        else
            vt_appendf("%d'%c", size * 8, letter);
    }
    auto binary = [&]() {
        const int max = size == 8 ? 64 : 32;
        // A requested width counts only between 1 and the maximum; otherwise all 32 or 64 bits are
        // written. Width 4 with the value 5 gives 0101.
        const int digits = (vt.width >= 1 && vt.width <= max) ? vt.width : max;
        char bits[65];
        for (int i = 0; i < digits; ++i)
            bits[i] = ((uv >> (digits - 1 - i)) & 1) ? '1' : '0';
        bits[digits] = '\0';
        if (vt_user_radix())
            vt_user_radix_text(bits, value, type);
        else
            vt_append(bits);
    };
    auto character = [&]() {
        // Printable codes come out as they are. Another signed value is shown as its number, so a
        // line feed gives ?(10), while an unsigned one writes nothing.
        if (uv >= 0x20 && uv < 0x7F && (is_unsigned || sv >= 0))
            vt_append_char(static_cast<char>(uv));
        else if (!is_unsigned)
            vt_appendf("?(%d)", static_cast<int>(sv));
    };
    // Negated as unsigned, because negating the most negative 64-bit integer as signed would
    // overflow.
    const uint64_t mag = negative ? 0 - static_cast<uint64_t>(sv) : static_cast<uint64_t>(sv);
    switch (radix) {
    case 1:
        // In this radix only a signed C char is shown as a character; all other integers print in
        // decimal.
        if (!is_unsigned && td_any_flag(type, TDF_C_CHAR)) {
            character();
            break;
        }
        if (is_unsigned)
            vt_appendf("%" PRIu64, uv);
        else
            vt_appendf("%" PRId64, sv);
        break;
    case 8:
        vt_appendf("%" PRIo64, size == 8 ? uv : (uv & 0xFFFFFFFFu) & (size == 2 ? 0xFFFFu : 0xFFFFFFFFu));
        break;
    case 10:
        // With a prefix the minus is already written before the size, so the magnitude follows it;
        // without one the signed value brings its own minus.
        if (is_unsigned)
            vt_appendf("%" PRIu64, uv);
        else if (with_prefix && negative)
            vt_appendf("%" PRIu64, mag);
        else
            vt_appendf("%" PRId64, sv);
        break;
    case 16:
    case 116: vt_appendf("%" PRIX64, size == 8 ? uv : (uv & (size == 2 ? 0xFFFFu : 0xFFFFFFFFu))); break;
    case 100: character(); break;
    case 110: vt_appendf("%" PRIu64, size == 8 ? uv : (uv & (size == 2 ? 0xFFFFu : 0xFFFFFFFFu))); break;
    case 102:
        // Only unsigned 8-byte integers are shown as byte sizes; others fall back to binary
        // digits.
        if (size == 8 && is_unsigned)
            vt_append(byte_size_text(static_cast<int64_t>(uv)));
        else
            binary();
        break;
    default: binary(); break;
    }
}
