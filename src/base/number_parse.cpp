// Integer parsing in the HDL notations: based, prefixed, sized and don't-care literals.
#include "base/number_parse.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/strutil.h"

namespace {

// Value of a hexadecimal-digit character, or -1 for any other character.
int digit_value(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Applies a decimal exponent to a 32-bit value. The loops stop as soon as the value is
// 0 or clamped: further units cannot change it, and a huge exponent must not spin.
// Negative (wrapped) values reach 0 after at most 32 wrapping multiplications by 10.
int32_t apply_exponent(int32_t value, long exponent)
{
    if (exponent < 0) {
        // The exponent is negated as an unsigned value because negating LONG_MIN as a long would
        // overflow. Each unit drops one digit with truncation: 1234 with exponent -2 goes to 123,
        // then 12.
        for (unsigned long units = 0 - static_cast<unsigned long>(exponent); units > 0; --units) {
            value /= 10;
            if (value < 1)
                break;
        }
        return value;
    }
    for (long units = exponent; units > 0 && value != 0; --units) {
        // The product is formed in 64 bits so that the overflow can be seen: 300000000 times 10 is
        // above INT32_MAX and gives 2147483647 instead of wrapping.
        const int64_t product = static_cast<int64_t>(value) * 10;
        if (product > INT32_MAX)
            return INT32_MAX;
        value = static_cast<int32_t>(static_cast<uint32_t>(value) * 10u);
    }
    return value;
}

}  // namespace

// The style settles which letter means hexadecimal: style 2 refuses H and style 1 refuses X, while
// other values take both. On false, *base is left unchanged.
bool baseFromRadixLetter(unsigned char letter, int style, unsigned* base)
{
    switch (letter) {
    case 'B':
    case 'b': *base = 2; return true;
    case 'O':
    case 'o': *base = 8; return true;
    case 'D':
    case 'd': *base = 10; return true;
    case 'H':
    case 'h':
        if (style == 2)
            return false;
        *base = 16;
        return true;
    case 'X':
    case 'x':
        if (style == 1)
            return false;
        *base = 16;
        return true;
    default: return false;
    }
}

const char* parse_based_int(const char* text, int* value_out, int base)
{
    // In this mode one character is the whole number. It is taken as signed, so a byte of 0xE9
    // gives -23.
    if (base == kParseCharCode) {
        // The terminator is not a character to take: stepping over it would run off
        // the end of the text.
        if (*text == '\0') {
            *value_out = 0;
            return text;
        }
        *value_out = static_cast<signed char>(*text);
        return text + 1;
    }
    const bool with_exponent = base == kParseDecimalExp;
    const int radix = with_exponent ? 10 : base;
    uint32_t value = 0;
    const char* p = text;
    for (;;) {
        const int d = digit_value(static_cast<unsigned char>(*p));
        // Parsing ends at the first character that is no digit of this radix, which is not an
        // error: "129" in base 8 gives 10 and returns a pointer to the '9'. The caller detects an
        // empty number by comparing the result with text.
        if (d < 0 || d >= radix)
            break;
        // Unsigned arithmetic makes too many digits wrap modulo 2^32 without undefined behaviour;
        // "FFFFFFFF" in base 16 ends up as -1.
        value = value * static_cast<uint32_t>(radix) + static_cast<uint32_t>(d);
        ++p;
    }
    int32_t result = static_cast<int32_t>(value);
    // An exponent needs at least one digit before it and one character after the letter, so "12e"
    // stops at the 'e' and gives 12.
    if (with_exponent && p != text && (*p == 'e' || *p == 'E') && p[1] != '\0') {
        char* end = nullptr;
        // strtol sets errno to ERANGE for a huge exponent; callers should not see that, since the
        // value is clamped or becomes 0 anyway.
        const int saved = errno;
        const long exponent = std::strtol(p + 1, &end, 10);
        errno = saved;
        result = apply_exponent(result, exponent);
        p = end;
    }
    *value_out = result;
    return p;
}

// Reads an optional sign, then either base#digits with an optional closing '#' or plain digits in
// the given base. "-16#ff#" reads the base 16, then ff as 255, and gives -255.
const char* parse_signed_based(const char* text, int* value_out, int base)
{
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Looks ahead over the leading digits only to learn whether a '#' follows, which decides
    // between the two forms before anything is parsed.
    const char* run_end = p;
    while (digit_value(static_cast<unsigned char>(*run_end)) >= 0)
        ++run_end;
    int value = 0;
    if (*run_end == '#') {
        int based = 0;
        parse_based_int(p, &based, 10);
        p = parse_based_int(run_end + 1, &value, based);
        if (*p == '#')
            ++p;
    } else {
        // Plain decimal also takes an exponent, so "2e3" is 2000. In "16#2e3" the 'e' is a digit
        // and the value is 739.
        p = parse_based_int(p, &value, base == 10 ? kParseDecimalExp : base);
    }
    *value_out = negative ? static_cast<int>(0u - static_cast<uint32_t>(value)) : value;
    return p;
}

int parse_int(const char* text, int* value_out)
{
    return *parse_signed_based(text, value_out, 10) == '\0' ? 1 : 0;
}

int radix_code_base(int radix_code)
{
    // Bits 24 to 30 are dropped before the comparisons; the sign bit is kept, so a negative code
    // stays negative.
    const uint32_t code = static_cast<uint32_t>(radix_code) & 0x80ffffffu;
    if (code == 1 || code == 110)
        return 10;
    // The order matters: 1, 110 and 101 are matched as whole codes, then the 0x100 bit selects
    // base 2, and what remains is used as the base itself, so 16 gives 16.
    if (code == 101 || (code & 0x100u) != 0)
        return 2;
    return static_cast<int>(code);
}

int parse_int_radix(const char* text, int* value_out, int radix_code)
{
    return *parse_signed_based(text, value_out, radix_code_base(radix_code)) == '\0' ? 1 : 0;
}

// Recognises three openings: "0xff" gives base 16, "16#ff" gives base 16, and "8'hff" gives base
// 16 with size 8. In each case the cursor moves to the first 'f'. Without an opening the result is
// -1, and neither the cursor nor *size_out is changed, so the caller can parse the same text with
// its default base.
int parse_radix_prefix(const char** cursor, int* size_out)
{
    const char* text = skip_blanks(*cursor);
    const char* after = nullptr;
    int base = -1;
    int size = -1;
    unsigned letter_base = 0;
    // More than two characters are required, so a bare "0x" with nothing after it is not taken as
    // a prefix.
    if (std::strlen(text) > 2 && text[0] == '0' &&
        baseFromRadixLetter(static_cast<unsigned char>(text[1]), 2, &letter_base)) {
        base = static_cast<int>(letter_base);
        after = text + 2;
    } else if (std::strchr(text, '#') != nullptr) {
        if (text[0] == '#')
            return -1;
        int value = 0;
        after = parse_based_int(text, &value, 10);
        if (*after == '#')
            ++after;
        base = value;
    } else if (std::strchr(text, '\'') != nullptr) {
        const char* p = text;
        if (*p != '\'') {
            // The size in front of the quote is optional and decimal; "'hff" leaves it at -1.
            p = parse_based_int(p, &size, 10);
            if (*p != '\'')
                return -1;
        }
        // Reading p[1] stays inside the text because *p is the quote; at worst it is the
        // terminator, which no radix letter matches.
        if (!baseFromRadixLetter(static_cast<unsigned char>(p[1]), 1, &letter_base))
            return -1;
        base = static_cast<int>(letter_base);
        after = p + 2;
    } else {
        return -1;
    }
    *cursor = after;
    if (size_out != nullptr)
        *size_out = size;
    return base;
}

// The 64-bit counterpart of parse_based_int, without exponents: kParseDecimalExp is plain base 10
// here, so "2e3" stops at the 'e' with 2.
const char* parse_u64_digits(const char* text, uint64_t* value_out, int base)
{
    if (base == kParseCharCode) {
        if (*text == '\0') {
            *value_out = 0;
            return text;
        }
        *value_out = static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(*text)));
        return text + 1;
    }
    const int radix = base == kParseDecimalExp ? 10 : base;
    uint64_t value = 0;
    const char* p = text;
    for (;;) {
        const int d = digit_value(static_cast<unsigned char>(*p));
        // A digit is never below 0, so a radix of 0 or less ends the loop at once and nothing is
        // consumed.
        if (d < 0 || d >= radix)
            break;
        value = value * static_cast<uint64_t>(static_cast<int64_t>(radix)) + static_cast<uint64_t>(d);
        ++p;
    }
    *value_out = value;
    return p;
}

// The sign comes before the prefix: "-8'hFF" stores -255 and size 8. A result equal to text means
// that no digits were found, and then neither output is written.
const char* parse_radix_int32(const char* text, int* value_out, int* size_out, int default_base)
{
    const char* p = text;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    int size = -1;
    int base = parse_radix_prefix(&p, &size);
    if (base == -1)
        base = default_base;
    int value = 0;
    const char* end = parse_based_int(p, &value, base);
    // Compared with p, not text, so a sign or prefix without digits behind it does not count as a
    // number.
    if (end == p)
        return text;
    if (value_out != nullptr)
        *value_out = negative ? static_cast<int>(0u - static_cast<uint32_t>(value)) : value;
    if (size_out != nullptr)
        *size_out = size;
    // Steps over the closing '#' of the form "16#ff#", so that the whole-text callers see the
    // terminator.
    if (*end == '#')
        ++end;
    return end;
}

const char* parse_radix_int64(const char* text, int64_t* value_out, int* size_out, int default_base)
{
    const char* p = text;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    int size = -1;
    int base = parse_radix_prefix(&p, &size);
    if (base == -1)
        base = default_base;
    uint64_t value = 0;
    const char* end = parse_u64_digits(p, &value, base);
    if (end == p)
        return text;
    // Negating as unsigned is defined for every value, including 2^63, whose negation is
    // INT64_MIN.
    if (value_out != nullptr)
        *value_out = static_cast<int64_t>(negative ? 0 - value : value);
    if (size_out != nullptr)
        *size_out = size;
    if (*end == '#')
        ++end;
    return end;
}

int parse_radix_int32_whole(const char* text, int* value_out, int* size_out, int radix_code)
{
    return *parse_radix_int32(text, value_out, size_out, radix_code_base(radix_code)) == '\0' ? 1 : 0;
}

int parse_radix_int64_whole(const char* text, int64_t* value_out, int* size_out, int radix_code)
{
    // Code 1 is translated to base 10; the other codes, once masked, serve as the base directly.
    const uint32_t code = static_cast<uint32_t>(radix_code) & 0x80ffffffu;
    const int base = code == 1 ? 10 : static_cast<int>(code);
    return *parse_radix_int64(text, value_out, size_out, base) == '\0' ? 1 : 0;
}

namespace {

// Base of a bit literal's "0b"/"0o"/"0x" opening, or 0 when the text has none.
uint64_t bit_literal_base(const char* text)
{
    if (text[0] != '0')
        return 0;
    switch (text[1]) {
    case 'b':
    case 'B': return 2;
    case 'o':
    case 'O': return 8;
    case 'x':
    case 'X': return 16;
    default: return 0;
    }
}

}  // namespace

// Builds a mask with 0 bits where the literal has '-' and 1 bits elsewhere. For "0b1-0" acc goes
// 0, 1, 2, and the mask is ~2. The inversion also sets the bits above the literal's width, so they
// count as cared for.
int parse_care_mask(const char* text, uint64_t* mask_out)
{
    const uint64_t base = bit_literal_base(text);
    if (base == 0)
        return 0;
    uint64_t acc = 0;
    for (const char* p = text + 2; *p != '\0'; ++p) {
        // Every character moves the mask by one digit, '-' or not, which keeps it lined up with
        // the result of parse_value_bits for the same text.
        acc *= base;
        // base - 1 has all bits of one digit set: a '-' in a hexadecimal literal covers four bits,
        // in a binary one a single bit.
        if (*p == '-')
            acc |= base - 1;
    }
    if (mask_out != nullptr)
        *mask_out = ~acc;
    return 1;
}

int parse_value_bits(const char* text, uint64_t* value_out)
{
    const uint64_t base = bit_literal_base(text);
    if (base == 0)
        return 0;
    uint64_t acc = 0;
    for (const char* p = text + 2; *p != '\0'; ++p) {
        const int d = digit_value(static_cast<unsigned char>(*p));
        // A '-' has digit value -1 and is entered as 0, so "0b1-0" gives 4. The bases are powers
        // of two, so the multiplication leaves the low bits clear for the new digit.
        acc = acc * base | static_cast<uint64_t>(d > 0 ? d : 0);
    }
    if (value_out != nullptr)
        *value_out = acc;
    return 1;
}
