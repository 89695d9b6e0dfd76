// Classification of HDL number literal texts.
#include "libstore/literal_class.h"

#include <cctype>
#include <cstring>

#include "base/number_parse.h"
#include "base/pool.h"

namespace {

// Classifies a literal by trying the VHDL forms first, then plain digits, then Verilog, and
// returns at the first shape that fits. The VHDL branches cut their digits out of a private block,
// because a closing quote or '#' has to be dropped without writing to the caller's text; the other
// branches point straight into that text.
constexpr int kStyleVerilog = 1;
constexpr int kStyleVhdl = 2;

// Bundles the caller's optional pointers so that a branch can report a value without testing for
// NULL itself.
struct Outputs {
    unsigned* base;
    int* size;
    int* kind;
    const char** digits;
    char** copy;
    void set_kind(int k) const
    {
        if (kind)
            *kind = k;
    }
    void set_base(unsigned b) const
    {
        if (base)
            *base = b;
    }
    void set_digits(const char* d) const
    {
        if (digits)
            *digits = d;
    }
};

// Needs no terminator at text[n], since it adds its own; the caller owns the block.
char* copy_text(const char* text, size_t n)
{
    auto* block = static_cast<char*>(common_malloc(n + 1));
    if (!block)
        return nullptr;
    std::memcpy(block, text, n);
    block[n] = '\0';
    return block;
}

// strchr also matches the terminating zero of its set, so '\0' has to be excluded separately.
bool is_bit_string_letter(char c) { return std::strchr("BOXbox", c) != nullptr && c != '\0'; }

}  // namespace

bool isQuotedCharLiteral(const char* text)
{
    if (!text)
        return false;
    size_t n = std::strlen(text);
    // The length test keeps a lone apostrophe from counting as both ends.
    return n >= 2 && text[0] == '\'' && text[n - 1] == '\'';
}

bool classifyBasedLiteral(const char* text, unsigned* base, int* size, int* kind, const char** digits,
                          char** copy)
{
    const Outputs out{base, size, kind, digits, copy};
    // Defaults come before the NULL test, so even a NULL text leaves size, digits and copy
    // defined.
    if (size)
        *size = 1;
    out.set_digits(nullptr);
    if (copy)
        *copy = nullptr;
    if (!text)
        return false;
    const size_t n = std::strlen(text);

    // VHDL bit-string literal: X"FF", or X\"FF\" as a shell may have left it.
    if (n > 2 && is_bit_string_letter(text[0]) && text[n - 1] == '"' &&
        (text[1] == '"' || (text[1] == '\\' && text[2] == '"'))) {
        const bool escaped = text[1] == '\\';
        const size_t open = escaped ? 3 : 2;
        // For X\"FF\" n is 7 and open is 3; end moves from 6 to 5, dropping the backslash as well,
        // which leaves FF.
        size_t end = n - 1;  // the closing quote
        if (escaped && text[n - 2] == '\\' && end > open)
            --end;
        if (end < open)
            end = open;  // X\" alone: empty digits
        unsigned b = 0;
        baseFromRadixLetter(static_cast<unsigned char>(text[0]), kStyleVhdl, &b);
        out.set_kind(LIT_BIT_STRING);
        out.set_base(b);
        char* block = copy_text(text, n);
        if (!block)
            return false;
        block[end] = '\0';
        out.set_digits(block + open);
        if (copy)
            *copy = block;
        else {
            common_free(block);  // nobody would own it
            out.set_digits(nullptr);
        }
        return true;
    }

    // VHDL based literal: 16#FF#.
    if (n >= 2 && std::isdigit(static_cast<unsigned char>(text[0])) &&
        (text[1] == '#' || (n > 2 && text[2] == '#'))) {
        int value = 0;
        parse_based_int(text, &value, 10);
        out.set_kind(LIT_VHDL_BASED);
        out.set_base(static_cast<unsigned>(value));
        if (value != 2 && value != 8 && value != 10 && value != 16)
            return false;
        const char* hash = std::strchr(text, '#');
        // For 16#FF# the tail "#FF#" has length 4, cut to 3; the block holds "#FF" and the digits
        // start one past its '#'.
        size_t len = n - static_cast<size_t>(hash - text);
        if (len > 1 && hash[len - 1] == '#')
            --len;  // the closing '#'
        char* block = copy_text(hash, len);
        if (!block)
            return false;
        out.set_digits(block + 1);
        if (copy)
            *copy = block;
        else {
            common_free(block);
            out.set_digits(nullptr);
        }
        return true;
    }

    // Plain digits: no apostrophe anywhere.
    if (!std::strchr(text, '\'')) {
        // The characters are not checked here, so an empty text also counts as plain.
        out.set_kind(LIT_PLAIN);
        out.set_base(0);
        out.set_digits(text);
        return true;
    }

    // A character literal is no number.
    if (isQuotedCharLiteral(text))
        return false;

    // Verilog based literal: [size]'<letter><digits>.
    out.set_kind(LIT_VERILOG);
    // In 8'hFF the size parse must stop exactly at the apostrophe; 'b101 skips it and keeps size
    // 1.
    const char* p = text;
    if (*p != '\'') {
        int value = 0;
        const char* after = parse_based_int(p, &value, 10);
        if (after == p || *after != '\'' || value == 0)
            return false;  // 0-size or no size
        if (size)
            *size = value;
        p = after;
    }
    ++p;  // the apostrophe
    unsigned b = 0;
    if (!baseFromRadixLetter(static_cast<unsigned char>(*p), kStyleVerilog, &b)) {
        out.set_digits(p);
        return false;
    }
    out.set_base(b);
    out.set_digits(p + 1);
    return true;
}
