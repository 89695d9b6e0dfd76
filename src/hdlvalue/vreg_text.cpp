// Text forms of vector values and strength bytes of nets.
#include "hdlvalue/vreg_text.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "hdlvalue/vbit.h"
#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_convert.h"
#include "hdlvalue/vreg_divide.h"
#include "hdlvalue/vreg_temp.h"
#include "types/type_desc.h"

// Turns vector, string, enum and real values into text, and value bits into the strength bytes of
// nets. Values first become a View, a plain description of the bits, built by normalise for any
// supported kind or by view_of_full for data already in full form; the digit writers then read
// bits through bits_at or the plane helpers. Text is written from its last character backwards
// into the shared text buffer, so a result lasts until the next call that uses that buffer.
// Strings and reals are first copied into shared scratch memory, and wide decimals divide on the
// temporaries stack, so none of this is reentrant.
int vl_hex_uppercase = 0;
int vl_zero_flag_honoured = 0;

namespace {

// Both alphabets share one table: adding 16 to a digit value selects the uppercase half, so 10
// gives 'a' and 26 gives 'A'.
const char kDigits[] = "0123456789abcdef0123456789ABCDEF";

// The eight binary digits of every byte, most significant first.
struct BinaryBytes {
    char text[256][8];
    constexpr BinaryBytes() : text{}
    {
        for (int v = 0; v < 256; ++v)
            for (int i = 0; i < 8; ++i)
                text[v][i] = (v >> (7 - i)) & 1 ? '1' : '0';
    }
};
constexpr BinaryBytes kBinaryBytes;

// A full-form view of a value: words (two-state) or pairs, width, signedness.
struct View {
    // Borrowed memory: the caller's value, a scratch buffer or this object's own pair. In the last
    // case copying the View would leave v pointing into the old object, so views are filled in
    // place and passed by reference.
    const uint32_t* v = nullptr;
    uint32_t n = 0;
    bool two = false;
    bool sgn = false;
    // Stays all zero when n is 0, because set_view skips the initialisation; code that needs a
    // descriptor for an empty value has to build one.
    type_desc td{};
    vl_pair pair{};  // a compact value unpacked
};

inline uint32_t plane_a(const View& x, size_t w) { return x.two ? x.v[w] : x.v[2 * w]; }
inline uint32_t plane_b(const View& x, size_t w) { return x.two ? 0 : x.v[2 * w + 1]; }

// Mask of the bits of word w that lie below the width.
inline uint32_t word_mask(uint32_t n, size_t w)
{
    // For n = 40, word 1 starts at bit 32 and keeps 40 - 32 = 8 bits, giving mask 0xFF. Full words
    // return early because shifting a 32-bit 1 by 32 is undefined.
    uint64_t lo = uint64_t{w} * 32;
    if (lo + 32 <= n)
        return 0xFFFFFFFFu;
    return lo >= n ? 0 : ((uint32_t{1} << (n - lo)) - 1);
}

// Up to 32 bits of a plane from bit position pos (bits past the width read 0).
uint32_t bits_at(const View& x, uint64_t pos, int plane)
{
    // A group may straddle two words: the octal digit at position 30 takes bits 30 and 31 from
    // word 0 and bit 32 from word 1. The two words are therefore joined into 64 bits before the
    // shift.
    size_t w = static_cast<size_t>(pos / 32);
    unsigned sh = static_cast<unsigned>(pos % 32);
    size_t words = vl_words(x.n);
    auto get = [&](size_t k) -> uint32_t {
        if (k >= words)
            return 0;
        return (plane ? plane_b(x, k) : plane_a(x, k)) & word_mask(x.n, k);
    };
    uint64_t lo = get(w), hi = sh ? get(w + 1) : 0;
    return static_cast<uint32_t>((lo | (hi << 32)) >> sh);
}

void set_view(View& out, const type_desc* td, const void* v, uint32_t n, bool two, bool sgn)
{
    out.v = static_cast<const uint32_t*>(v);
    out.n = n;
    out.two = two;
    out.sgn = sgn;
    // The range is n - 1 down to 0, so an empty value has no valid bounds and is left out.
    if (n > 0)
        td_init_vector(&out.td, two ? TD_BIT : TD_REG, sgn ? 1 : 0, static_cast<int32_t>(n - 1), 0);
    (void)td;
}

// Text of bytes as a TD_REG vector of 8 bits per character, in the string buffer.
void view_of_chars(View& out, const uint8_t* chars, size_t len)
{
    // Widths are 32-bit; longer texts keep their last characters.
    if (len > (UINT32_MAX / 8)) {
        // Dropping from the front keeps the end of the text, which lands in the least significant
        // bytes, and keeps 8 * len within 32 bits.
        chars += len - UINT32_MAX / 8;
        len = UINT32_MAX / 8;
    }
    size_t words = (len + 3) / 4;
    // Each group of four characters needs one pair of two 32-bit words, hence 8 bytes per group.
    // The b words stay zero, so text never contains unknown bits.
    auto* w = reinterpret_cast<uint32_t*>(vl_string_buffer(8 * words));
    std::memset(w, 0, 8 * words);
    // The last character becomes the lowest byte. For "AB", k = 0 puts 'B' in bits 0-7 and k = 1
    // puts 'A' in bits 8-15.
    for (size_t k = 0; k < len; ++k)
        w[2 * (k / 4)] |= uint32_t{chars[len - 1 - k]} << (8 * (k % 4));
    set_view(out, nullptr, w, static_cast<uint32_t>(8 * len), false, false);
}

// Brings any supported value into a full-form vector view; false for other kinds.
bool normalise(View& out, const void* value, const type_desc* td)
{
    if (!td)
        return false;
    // Reals are converted to a 32-bit unsigned vector, so the integer codes work on the converted
    // number rather than on the bit pattern of the floating-point value.
    if (vl_is_real_kind(td)) {
        type_desc r{};
        td_init_vector(&r, TD_REG, 0, 31, 0);
        uint32_t* t = vl_scratch_words(64);
        t[0] = t[1] = t[2] = t[3] = 0;
        vl_convert(t, &r, value, td);
        set_view(out, td, t, 32, false, false);
        return true;
    }
    switch (td->kind) {
    case TD_STRING_LIT: {
        auto* p = static_cast<const uint8_t*>(value);
        size_t cap = td->size > 0 ? static_cast<size_t>(td->size) : (td->width + 7) / 8;
        // The size is only an upper limit: strnlen stops at the first NUL, so a shorter literal in
        // a larger field loses its padding.
        size_t len = p ? strnlen(reinterpret_cast<const char*>(p), cap) : 0;
        view_of_chars(out, p, len);
        return true;
    }
    case TD_STRING: {
        // The value is the address of a pointer to a record with a 32-bit length at offset 4 and
        // the characters from offset 8. A null value, a null record or a length of zero or less
        // gives an empty view.
        const uint8_t* rec = nullptr;
        if (value)
            std::memcpy(&rec, value, sizeof rec);
        int32_t len = 0;
        if (rec)
            std::memcpy(&len, rec + 4, 4);
        view_of_chars(out, rec ? rec + 8 : nullptr, len > 0 ? static_cast<size_t>(len) : 0);
        return true;
    }
    case TD_VL_ENUM: {
        // The width comes from the bounds, computed in 64 bits so that extreme values cannot
        // overflow: high 7 and low 0 give 8 bits. An inverted range counts as empty.
        int64_t len = int64_t{td->high.i} - td->low.i + 1;
        uint32_t n = td->width == 0 || len <= 0 ? 0 : static_cast<uint32_t>(len);
        set_view(out, td, value, n, td_is_two_state(td), td_flag(td, TDF_SIGNED));
        return true;
    }
    case TD_BIT:
    case TD_REG: break;
    default: return false;
    }
    // This form is a test for zero: the view is a single known bit, 1 when the first four bytes
    // are all zero and 0 otherwise. It uses the pair layout although the kind is two-state.
    if (td->kind == TD_BIT && (td->sub_flags & 0x10)) {
        uint32_t first;
        std::memcpy(&first, value, 4);
        out.pair = {first == 0 ? 1u : 0u, 0};
        set_view(out, td, &out.pair, 1, false, false);
        return true;
    }
    bool sgn = td_flag(td, TDF_SIGNED);
    if (vl_is_compact(td)) {
        // The unpacked copy lives in the view itself, so no scratch buffer is taken, and the view
        // is four-state from here on.
        vl_unpack_compact(value, td, &out.pair);
        set_view(out, td, &out.pair, td->width, false, sgn);
        return true;
    }
    set_view(out, td, value, td->width, td_is_two_state(td), sgn);
    return true;
}

// Unlike normalise, this does no conversion and trusts the descriptor to describe words or pairs.
// Compact, string and real values must go through normalise first.
bool view_of_full(View& out, const void* value, const type_desc* td)
{
    if (!td || !value)
        return false;
    set_view(out, td, value, td->width, td_is_two_state(td), td_flag(td, TDF_SIGNED));
    return true;
}

// One digit of `count` bits (1..4) from bit lo, by the unknown-bit rules.
char digit_of(const View& x, uint64_t lo, unsigned count, int upper)
{
    uint32_t m = (uint32_t{1} << count) - 1;
    uint32_t a = bits_at(x, lo, 0) & m, b = bits_at(x, lo, 1) & m;
    if (!b)
        return kDigits[a + (upper ? 16 : 0)];
    uint32_t xs = a & b;
    // In the b plane 1 marks an unknown bit, and the a plane then tells x (1) from z (0). A fully
    // unknown digit is 'x' or 'z' when uniform and 'X' when mixed. A partly unknown one is 'X' if
    // it holds an x bit, else 'Z': the bits 1z01 give 'Z'.
    if (b == m)
        return xs == m ? 'x' : xs == 0 ? 'z' : 'X';
    return xs ? 'X' : 'Z';
}

// Digits of `bits` bits each (3 or 4), least significant group last, written backwards.
char* grouped(const View& x, char* p, unsigned bits, int upper)
{
    // Rounded up so that a partial top group still gets a digit: 10 bits in hexadecimal need (10 +
    // 3) / 4 = 3 digits.
    uint64_t digits = (uint64_t{x.n} + bits - 1) / bits;
    uint64_t k = 0;
    while (k < digits) {
        // Hexadecimal digits never cross a word boundary, so a full word can be handled as eight
        // digits at once. Octal groups can cross it and take the single-digit path.
        uint64_t lo = k * bits;
        // Whole uniform words in hexadecimal go in one step.
        if (bits == 4 && lo % 32 == 0 && lo + 32 <= x.n) {
            size_t w = static_cast<size_t>(lo / 32);
            uint32_t a = plane_a(x, w), b = plane_b(x, w);
            const char* run = nullptr;
            if (b == 0 && a == 0)
                run = "00000000";
            else if (b == 0 && a == 0xFFFFFFFFu)
                run = "ffffffff";
            else if (b == 0xFFFFFFFFu && a == 0xFFFFFFFFu)
                run = "xxxxxxxx";
            else if (b == 0xFFFFFFFFu && a == 0)
                run = "zzzzzzzz";
            if (run) {
                // p is the next free position, so the eight characters occupy p + 1 to p + 8 after
                // the move.
                p -= 8;
                std::memcpy(p + 1, run, 8);
                k += 8;
                continue;
            }
            // A known word: eight digits straight from the table.
            if (b == 0) {
                const char* table = kDigits + (upper ? 16 : 0);
                for (int d = 0; d < 8; ++d)
                    *p-- = table[(a >> (4 * d)) & 0xF];
                k += 8;
                continue;
            }
        }
        // The top group may be short. For 10 bits in hexadecimal the third digit starts at bit 8
        // and has 2 bits, and the unknown-bit rules then judge just those 2.
        unsigned count = static_cast<unsigned>(lo + bits <= x.n ? bits : x.n - lo);
        *p-- = digit_of(x, lo, count, upper);
        ++k;
    }
    return p + 1;
}

// The one-character text of a value with unknown bits.
char unknown_char(const View& x)
{
    // Callers reach this with at least one unknown bit and a width above zero. Uniform values give
    // lowercase 'x' or 'z'; a mixture gives 'X' if any bit is x, else 'Z'. Masking keeps stray
    // bits above the width from spoiling the uniform tests.
    bool all_x = true, all_z = true, any_x = false;
    size_t words = vl_words(x.n);
    for (size_t w = 0; w < words; ++w) {
        uint32_t m = word_mask(x.n, w), a = plane_a(x, w) & m, b = plane_b(x, w) & m;
        if ((a & b) != m)
            all_x = false;
        if ((~a & b & m) != m)
            all_z = false;
        if (a & b)
            any_x = true;
    }
    if (all_x)
        return 'x';
    if (any_x)
        return 'X';
    return all_z ? 'z' : 'Z';
}

bool has_unknown(const View& x)
{
    if (x.two)
        return false;
    size_t words = vl_words(x.n);
    for (size_t w = 0; w < words; ++w)
        if (plane_b(x, w) & word_mask(x.n, w))
            return true;
    return false;
}

// Reads the a plane alone, so callers that need a real sign check for unknown bits first.
bool top_bit(const View& x)
{
    if (x.n == 0)
        return false;
    return (bits_at(x, x.n - 1, 0) & 1) != 0;
}

char* write_u64(char* p, uint64_t v)
{
    // The loop body runs before the test so that zero still produces one digit.
    do {
        *p-- = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    return p + 1;
}

// Upper bound of the decimal digits of an n-bit magnitude.
size_t max_digits(uint32_t n) { return static_cast<size_t>(std::ceil(n * 0.30102999566398114)) + 2; }

// The digits (with a minus sign when signed and negative) of a known value ending at p.
char* known_decimal(const View& x, char* p, bool as_signed)
{
    // Signedness is the caller's choice, not the view's: the S and U codes override what the
    // descriptor says.
    bool neg = as_signed && top_bit(x);
    if (x.n <= 64) {
        uint64_t v = bits_at(x, 0, 0) | (x.n > 32 ? uint64_t{bits_at(x, 32, 0)} << 32 : 0);
        if (neg) {
            uint64_t mask = x.n == 64 ? ~uint64_t{0} : ((uint64_t{1} << x.n) - 1);
            // Two's complement within the width. For 4 bits holding 1000, ~8 + 1 masked with 0xF
            // is 8, printed as "-8", so the most negative value also comes out right.
            v = (~v + 1) & mask;
        }
        p = write_u64(p, v);
        if (neg)
            *--p = '-';
        return p;
    }
    if (!neg)
        return vl_decimal_digits(x.v, &x.td, p);
    // The magnitude goes into a temporary because the caller's value must not change. The scope
    // gives the slot back on return, after the digits have been written.
    vl_temp_scope scope;
    uint32_t* m = vl_push_reg_temp(x.n);
    if (x.two)
        vbit_negate(m, x.n, x.v);
    else
        vl_negate(m, x.n, x.v);
    p = vl_decimal_digits(m, &x.td, p);
    *--p = '-';
    return p;
}

// Pads [p, end] on the left with spaces (positive width) or on the right (negative) to
// |width| characters. The buffer has room for it.
char* pad_spaces(char* p, char* end, int32_t width)
{
    if (width == VL_NO_WIDTH)
        return p;
    int64_t len = end - p + 1;
    int64_t w = width < 0 ? -int64_t{width} : width;
    // Text that already fills the field is returned whole; a width never truncates.
    if (len >= w)
        return p;
    int64_t extra = w - len;
    if (width > 0) {
        p -= extra;
        std::memset(p, ' ', static_cast<size_t>(extra));
        return p;
    }
    char* start = p - extra;
    // Left-justified text moves down and the spaces fill the end, because end is fixed just before
    // the buffer's NUL. With "5", width 3 gives two spaces then 5, and width -3 gives 5 then two
    // spaces.
    std::memmove(start, p, static_cast<size_t>(len));
    std::memset(start + len, ' ', static_cast<size_t>(extra));
    return start;
}

size_t abs_width(int32_t width)
{
    // VL_NO_WIDTH is INT32_MIN, so it has to be caught before it is mistaken for an enormous
    // field.
    if (width == VL_NO_WIDTH)
        return 0;
    return width < 0 ? static_cast<size_t>(-int64_t{width}) : static_cast<size_t>(width);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Conversion-code layer
// ---------------------------------------------------------------------------------------
uint32_t vl_decimal_field(const type_desc* td)
{
    uint32_t n = td ? td->width : 0;
    uint32_t digits;
    if (n == 0)
        digits = 0;
    else if (n <= 64) {
        // Counts the digits of the largest value: 8 bits give 255, hence 3, and a signed
        // descriptor adds one column for the minus sign. The shift cannot produce the 64-bit
        // maximum, so that case is written out.
        uint64_t max = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
        digits = 0;
        do {
            ++digits;
            max /= 10;
        } while (max);
    } else {
        // The factor is log10(2), so this is the digit count of 2^n - 1 without any wide
        // arithmetic.
        digits = static_cast<uint32_t>(std::ceil(n * 0.30102999566398114));
    }
    return digits + (td && td_flag(td, TDF_SIGNED) ? 1 : 0);
}

// Ignores the b plane, so an x bit counts as 1 and a z bit as 0; the decimal routines test for
// unknown bits before calling. No NUL is stored, as the caller owns the buffer and what follows
// cursor.
char* vl_decimal_digits(const void* value, const type_desc* td, char* cursor)
{
    View x;
    if (!view_of_full(x, value, td) || x.n == 0) {
        *cursor = '0';
        return cursor;
    }
    if (x.n <= 64) {
        uint64_t v = bits_at(x, 0, 0) | (x.n > 32 ? uint64_t{bits_at(x, 32, 0)} << 32 : 0);
        return write_u64(cursor, v);
    }
    // Peel nine digits at a time off a two-state copy of the a bits.
    vl_temp_scope scope;
    uint32_t n = x.n;
    size_t words = vl_words(n);
    type_desc bt{};
    td_init_vector(&bt, TD_BIT, 0, static_cast<int32_t>(n - 1), 0);
    uint32_t* q = vl_push_reg_temp(n);
    uint32_t* rem = vl_push_reg_temp(n);
    uint32_t* ten9 = vl_push_reg_temp(n);
    for (size_t w = 0; w < words; ++w) {
        // The value is copied because the division below overwrites its dividend with the
        // quotient. Masking removes stray bits above the width, which would otherwise add to the
        // number.
        q[w] = plane_a(x, w) & word_mask(n, w);
        ten9[w] = 0;
    }
    // The largest power of ten below 2^32, so each remainder fits in one word and yields nine
    // digits.
    ten9[0] = 1000000000u;
    char* p = cursor;
    for (;;) {
        bool zero = true;
        for (size_t w = 0; w < words && zero; ++w)
            zero = q[w] == 0;
        if (zero)
            break;
        int last = vbit_long_divide(q, rem, &bt, q, ten9);
        uint32_t chunk = rem[0];
        // The final chunk is written without leading zeros, while earlier ones need all nine
        // digits. For 1000000005 the first chunk is 5, written as 000000005, and the last is 1,
        // which gives 1000000005.
        if (last) {
            p = write_u64(p, chunk) - 1;
            break;
        }
        for (int d = 0; d < 9; ++d) {
            *p-- = static_cast<char>('0' + chunk % 10);
            chunk /= 10;
        }
    }
    // A zero value leaves the loop before any division and so has no digits yet.
    if (p == cursor)
        *p-- = '0';
    return p + 1;
}

// Produces exactly one character per bit, with no shortening of leading zeros or unknown bits.
const char* vl_text_binary(const void* value, const type_desc* td)
{
    View x;
    if (!view_of_full(x, value, td))
        return nullptr;
    char* end = vl_text_buffer(x.n);
    char* p = end;
    size_t words = vl_words(x.n);
    for (size_t w = 0; w < words; ++w) {
        uint32_t a = plane_a(x, w), b = plane_b(x, w);
        // The top word may be partial: for 40 bits, word 1 has 8 valid bits, and just those are
        // written.
        unsigned count = static_cast<unsigned>(uint64_t{w} * 32 + 32 <= x.n ? 32 : x.n - w * 32);
        if (count == 32 && (b == 0 || b == 0xFFFFFFFFu) && (a == 0 || a == 0xFFFFFFFFu)) {
            p -= 32;
            // The index is a + 2 * b, so the string lists the states in the order 0, 1, z, x.
            std::memset(p + 1, "01zx"[(a & 1) + 2 * (b & 1)], 32);
            continue;
        }
        if (b == 0 && count == 32) {
            // A known word: eight bits at a time from the byte table.
            for (int byte = 0; byte < 4; ++byte) {
                p -= 8;
                std::memcpy(p + 1, kBinaryBytes.text[(a >> (8 * byte)) & 0xFF], 8);
            }
            continue;
        }
        for (unsigned k = 0; k < count; ++k)
            *p-- = "01zx"[((a >> k) & 1) + 2 * ((b >> k) & 1)];
    }
    // The text buffer returns the byte before its NUL, so end + 1 is an empty string.
    if (x.n == 0)
        return end + 1;
    return p + 1;
}

const char* vl_text_hex(const void* value, const type_desc* td, int upper)
{
    View x;
    if (!view_of_full(x, value, td))
        return nullptr;
    char* end = vl_text_buffer((uint64_t{x.n} + 3) / 4);
    if (x.n == 0)
        return end + 1;
    return grouped(x, end, 4, upper);
}

const char* vl_text_octal(const void* value, const type_desc* td)
{
    View x;
    if (!view_of_full(x, value, td))
        return nullptr;
    char* end = vl_text_buffer((uint64_t{x.n} + 2) / 3);
    if (x.n == 0)
        return end + 1;
    return grouped(x, end, 3, 0);
}

const char* vl_text_decimal(const void* value, const type_desc* td, int32_t width)
{
    View x;
    if (!view_of_full(x, value, td))
        return nullptr;
    // Taken from the view's descriptor, whose width and signedness are already settled. An
    // unsigned 8-bit value gets 3 columns and a signed one 4.
    uint32_t field = vl_decimal_field(&x.td);
    if (x.n == 0)
        field = 0;
    size_t room = max_digits(x.n) + 1;
    // The buffer must hold the widest of three things, the digits with sign, the default field and
    // the requested width, since padding moves p down without checking a limit.
    if (field > room)
        room = field;
    if (abs_width(width) > room)
        room = abs_width(width);
    char* end = vl_text_buffer(room);
    char* p;
    if (x.n == 0)
        p = end + 1;
    else if (has_unknown(x)) {
        *end = unknown_char(x);
        p = end;
    } else {
        p = known_decimal(x, end, x.sgn);
    }
    // Without a width the default field applies, so 8-bit unsigned 5 gets two leading spaces. An
    // explicit width of 0 pads nothing and gives the shortest text.
    return pad_spaces(p, end, width == VL_NO_WIDTH ? static_cast<int32_t>(field) : width);
}

const char* vl_text_sdecimal(const void* value, const type_desc* td, int code)
{
    View x;
    if (!view_of_full(x, value, td))
        return nullptr;
    char* end = vl_text_buffer(max_digits(x.n) + 1);
    if (x.n == 0)
        return end + 1;
    if (has_unknown(x)) {
        *end = unknown_char(x);
        return end;
    }
    // The code decides the sign handling: S and s read the top bit as a sign even for an unsigned
    // descriptor, and U and u print a plain magnitude. No field padding is added here.
    return known_decimal(x, end, code == 'S' || code == 's');
}

const char* vl_text_chars(const void* value, const type_desc* td, int32_t width)
{
    View x;
    if (!view_of_full(x, value, td))
        return nullptr;
    // A width that is not a multiple of 8 has a short top byte: 12 bits give 2 bytes, the upper
    // one holding 4 bits.
    size_t bytes = (uint64_t{x.n} + 7) / 8;
    size_t w = abs_width(width);
    char* end = vl_text_buffer(bytes > w ? bytes : w);
    auto byte_at = [&](size_t k) -> uint8_t {  // k counts from the least significant byte
        uint64_t pos = uint64_t{k} * 8;
        unsigned count = pos + 8 <= x.n ? 8 : static_cast<unsigned>(x.n - pos);
        uint32_t m = (uint32_t{1} << count) - 1;
        // Unknown bits read as 0, so a byte made of x or z bits alone counts as a zero byte.
        return static_cast<uint8_t>(bits_at(x, pos, 0) & ~bits_at(x, pos, 1) & m);
    };
    if (width == VL_NO_WIDTH) {
        char* p = end;
        for (size_t k = 0; k < bytes; ++k) {
            uint8_t c = byte_at(k);
            *p-- = c ? static_cast<char>(c) : ' ';
        }
        return p + 1;
    }
    // With a width each zero byte takes up one position: a space while the text (so far,
    // plus the characters still to come) is shorter than the width, dropped otherwise.
    size_t nonzero = 0;
    for (size_t k = 0; k < bytes; ++k)
        nonzero += byte_at(k) != 0;
    size_t written = 0, left = nonzero;
    // The kept characters, most significant first, then moved to the end.
    char* start = end - (bytes > w ? bytes : w) + 1;
    char* q = start;
    for (size_t k = bytes; k-- > 0;) {
        uint8_t c = byte_at(k);
        if (c) {
            *q++ = static_cast<char>(c);
            ++written;
            // Example with width 3 and the bytes 0, 0, 'A', 'B': at the first zero, 0 written + 2
            // left is below 3, so a space is kept. At the second, 1 + 2 reaches 3, so it is
            // dropped, and the text is a space followed by AB.
            --left;
        } else if (written + left < w) {
            *q++ = ' ';
            ++written;
        }
    }
    size_t len = static_cast<size_t>(q - start);
    // The text was built forwards from the low end of the reserved area and is moved so that its
    // last character sits just before the NUL. The ranges can overlap, hence memmove.
    std::memmove(end + 1 - len, start, len);
    return pad_spaces(end + 1 - len, end, static_cast<int32_t>(w));
}

const char* vl_format_value(const void* value, const type_desc* td, int code, int32_t width)
{
    View x;
    // Unknown codes are refused before normalise runs, so a rejected call leaves the shared
    // scratch buffers untouched.
    switch (code) {
    case 'A':
    case 'a':
    case 'P':
    case 'p':
    case 'B':
    case 'b':
    case 'D':
    case 'd':
    case 'H':
    case 'X':
    case 'h':
    case 'x':
    case 'O':
    case 'o':
    case 'S':
    case 's':
    case 'U':
    case 'u': break;
    default: return nullptr;
    }
    if (!normalise(x, value, td))
        return nullptr;
    const type_desc* vt = &x.td;
    type_desc empty{};
    // An empty view has no usable descriptor. The one made here starts as a one-bit vector and
    // then has its width forced to 0, which the text routines answer with empty or space-padded
    // text.
    if (x.n == 0) {
        td_init_vector(&empty, TD_REG, 0, 0, 0);
        empty.width = 0;
        vt = &empty;
    }
    switch (code) {
    case 'A':
    case 'a':
    case 'P':
    case 'p': return vl_text_chars(x.v, vt, width);
    case 'B':
    case 'b': return vl_text_binary(x.v, vt);
    case 'D':
    case 'd': return vl_text_decimal(x.v, vt, width);
    case 'H':
    case 'X': return vl_text_hex(x.v, vt, vl_hex_uppercase);
    case 'h':
    case 'x': return vl_text_hex(x.v, vt, 0);
    case 'O':
    case 'o': return vl_text_octal(x.v, vt);
    default: return vl_text_sdecimal(x.v, vt, code);
    }
}

// ---------------------------------------------------------------------------------------
// Strengths
// ---------------------------------------------------------------------------------------
const char* vl_strength_text(uint8_t byte)
{
    static const char names[8][3] = {"Hi", "Sm", "Me", "We", "La", "Pu", "St", "Su"};
    static char text[4];
    // 0xD8 splits into 6, 6 and 0 and reads St0; 0x1B splits into 0, 6 and 3 and reads StH; 0xC3
    // gives StL. Two different strengths outside those X cases appear as digits, so 0xD7 reads
    // 65X.
    unsigned s0 = byte >> 5, s1 = (byte >> 2) & 7, v = byte & 3;
    char vc = "01ZX"[v];
    if (s0 == s1) {
        text[0] = names[s0][0];
        text[1] = names[s0][1];
        text[2] = vc;
    } else if (v == 3 && s0 == 0) {
        text[0] = names[s1][0];
        text[1] = names[s1][1];
        text[2] = 'H';
    } else if (v == 3 && s1 == 0) {
        text[0] = names[s0][0];
        text[1] = names[s0][1];
        text[2] = 'L';
    } else {
        text[0] = static_cast<char>('0' + s0);
        text[1] = static_cast<char>('0' + s1);
        text[2] = vc;
    }
    text[3] = '\0';
    return text;
}

char* vl_strengths_text(const uint8_t* bytes, const type_desc* td, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return buffer;
    buffer[0] = '\0';
    if (!bytes || !td)
        return buffer;
    size_t used = 0;
    // The static text of each call is copied out before the next call overwrites it.
    for (uint32_t i = 0; i < td->width && used + 1 < size; ++i) {
        int k = std::snprintf(buffer + used, size - used, "%s ", vl_strength_text(bytes[i]));
        if (k < 0)
            break;
        // snprintf returns the length it wanted, so after truncation used can exceed size. With
        // size 6 the second text takes used from 4 to 8, which ends the loop.
        used += static_cast<size_t>(k);
    }
    if (used >= size)
        buffer[size - 1] = '\0';
    return buffer;
}

uint8_t vl_scalar_strength(const uint32_t* pair)
{
    static const uint8_t strong[4] = {0xD8, 0xD9, 0x02, 0xDB};
    // The index is b * 2 + a, so the table order is 0, 1, z, x.
    return strong[(pair[1] & 1) * 2 + (pair[0] & 1)];
}

void vl_to_strengths(uint8_t* bytes, const type_desc* net_td, const void* value, const type_desc* value_td)
{
    if (!bytes || !net_td)
        return;
    uint32_t width = net_td->width;
    View x;
    // A value that cannot be viewed is treated as having no bits, so the whole net is filled with
    // 0xD8.
    if (!normalise(x, value, value_td))
        x.n = 0;
    auto strong_at = [&](uint32_t i) -> uint8_t {
        uint32_t p[2] = {bits_at(x, i, 0) & 1, bits_at(x, i, 1) & 1};
        return vl_scalar_strength(p);
    };
    for (uint32_t i = 0; i < width; ++i) {
        uint8_t b;
        if (i < x.n)
            b = strong_at(i);
        else if (x.sgn && x.n > 0)
            b = strong_at(x.n - 1);
        else
            b = 0xD8;
        // Strength arrays start with the leftmost bit while i counts from bit 0, so bit 0 goes to
        // the last byte. Value bits beyond the net's width are dropped, and an x or z sign bit is
        // extended like any other.
        bytes[width - i - 1] = b;
    }
}
