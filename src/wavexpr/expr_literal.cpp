// Literal constants: bit strings are normalised, expanded to binary digits by radix, fitted
// to their width and turned into std_logic codes; numbers with a unit become times.
#include "wavexpr/expr_literal.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "types/td_intern.h"
#include "types/time_text.h"
#include "types/type_desc.h"
#include "wavexpr/expr_tree.h"

namespace {

// A plain range test, so the answer does not depend on the locale and a negative char is simply
// not a digit.
bool isDecimal(char c) { return c >= '0' && c <= '9'; }

// Binary digits of a hexadecimal digit character (0-9, a-f); NULL for others.
const char* hexBits(char c)
{
    static const char* const bits[16] = {"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
                                         "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
    if (isDecimal(c))
        return bits[c - '0'];
    // Only lower-case letters count here, which is why normalise folds A-F down before the
    // expansion looks digits up.
    if (c >= 'a' && c <= 'f')
        return bits[c - 'a' + 10];
    return nullptr;
}

// Only capitals are accepted, so nothing overlaps the lower-case hex digits. The caller passes
// text in which normalise has already raised letters such as 'x' and 'z'.
bool isMetaLetter(char c)
{
    return c == 'H' || c == 'L' || c == 'U' || c == 'W' || c == 'X' || c == 'Z' || c == '-';
}

// Maps one expanded digit to its code. The expansion and padding yield only '0', '1' and the
// metavalue letters, so the default is not reached from bitText. exprCharCode differs: it also
// takes 'x' and 'z', and gives EL_U for unknown characters.
uint8_t letterCode(char c)
{
    switch (c) {
    case 'U': return EL_U;
    case 'X': return EL_X;
    case '0': return EL_0;
    case '1': return EL_1;
    case 'Z': return EL_Z;
    case 'W': return EL_W;
    case 'L': return EL_L;
    case 'H': return EL_H;
    case '-': return EL_DASH;
    default: return EL_X;
    }
}

// Normalises the digits (step 1); characters outside the alphabet are reported and dropped.
std::string normalise(const char* digits)
{
    std::string out;
    // Hex digits end up in lower case and metavalues in upper case, the forms hexBits and
    // isMetaLetter test for: "1_Fx" becomes "1fX".
    for (const char* p = digits; *p; ++p) {
        const char c = *p;
        if (isDecimal(c) || (c >= 'a' && c <= 'f') || isMetaLetter(c)) {
            out += c;
        } else if (c >= 'A' && c <= 'F') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if (c == 'u' || c == 'x' || c == 'z' || c == 'h' || c == 'l' || c == 'w') {
            out += static_cast<char>(c - 'a' + 'A');
        } else if (c == '_' || c == '"') {
            // separators carry no digit
        } else {
            // The scan goes on after the report, so the literal is still built from the remaining
            // characters.
            exprParseError(8, p);
        }
    }
    return out;
}

// Reads a decimal digit string in unsigned 64 bits; longer numbers wrap.
uint64_t readDecimal(const char* p, const char* end)
{
    uint64_t v = 0;
    for (; p < end && isDecimal(*p); ++p)
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    return v;
}

// The binary expansion (step 2); false after a report (or for an unknown radix). The
// expansion stops growing once it passes the literal limit: the caller refuses it.
bool expand(const std::string& text, int radix, std::string& bits)
{
    // Checked before each digit, so a literal can pass the limit by a few bits at most. The
    // expansion then still returns true, and bitText makes the report on seeing the size.
    auto tooLong = [&] { return bits.size() > static_cast<size_t>(EXPR_MAX_LITERAL_BITS); };
    switch (radix) {
    case 2:
        for (size_t i = 0; i < text.size() && !tooLong(); ++i) {
            const char c = text[i];
            if (c == '0' || c == '1' || isMetaLetter(c)) {
                bits += c;
            } else {
                exprParseError(10, text.c_str() + i);
                return false;
            }
        }
        return true;
    case 8:
        for (size_t i = 0; i < text.size() && !tooLong(); ++i) {
            const char c = text[i];
            if (c >= '0' && c <= '7') {
                // An octal digit needs three bits, so the leading '0' of the four-digit string is
                // skipped: '5' gives "0101", of which "101" is appended.
                bits += hexBits(c) + 1;
            } else if (isMetaLetter(c)) {
                // A metavalue fills every bit its digit stands for: an octal 'X' adds "XXX", a
                // hexadecimal one "XXXX".
                bits.append(3, c);
            } else {
                exprParseError(12, text.c_str() + i);
                return false;
            }
        }
        return true;
    case 16:
        for (size_t i = 0; i < text.size() && !tooLong(); ++i) {
            const char c = text[i];
            if (const char* b = hexBits(c)) {
                bits += b;
            } else if (isMetaLetter(c)) {
                bits.append(4, c);
            } else {
                exprParseError(11, text.c_str() + i);
                return false;
            }
        }
        return true;
    case 10: {
        // Base 10 has no expansion for hex letters or metavalues. They must be refused first,
        // because readDecimal would quietly stop at the first one and return the number before it.
        for (size_t i = 0; i < text.size(); ++i) {
            if (!isDecimal(text[i])) {
                exprParseError(31, text.c_str() + i);
                return false;
            }
        }
        // The value keeps its low 32 bits and goes through hexadecimal text, so the result has 4
        // to 32 bits in steps of four: 10 gives "a" and "1010", 17 gives "11" and "00010001".
        // Empty text reads as 0 and gives "0000".
        const auto v = static_cast<uint32_t>(readDecimal(text.data(), text.data() + text.size()));
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", v);
        for (const char* p = hex; *p; ++p)
            bits += hexBits(*p);
        return true;
    }
    // The only failure without a report; exprLiteralBits avoids it by passing just 2, 8, 10 or 16.
    default: return false;
    }
}

// exprBitText with the text that names the literal in reports.
uint8_t* bitText(const char* digits, int radix, int32_t* width, const char* literal)
{
    // Refuses an oversized width before any padding is allocated for it. The saturated result of
    // verilogWidth ends up here.
    if (*width > EXPR_MAX_LITERAL_BITS) {
        exprParseError(9, literal);
        return nullptr;
    }
    const std::string text = normalise(digits);
    std::string bits;
    if (!expand(text, radix, bits))
        return nullptr;
    if (bits.size() > static_cast<size_t>(EXPR_MAX_LITERAL_BITS)) {
        exprParseError(9, literal);
        return nullptr;
    }
    // A width of -1 on entry asks for the literal's own size, which is handed back through the
    // pointer.
    if (*width == -1) {
        // A decimal whose top bit is '1' gets four more zeros, so its leading element is '0': 10
        // becomes "00001010", while 5 is already "0101" and stays.
        if (radix == 10 && !bits.empty() && bits[0] != '0' && bits[0] != 'L')
            bits.insert(0, 4, '0');
        *width = static_cast<int32_t>(bits.size());
    } else if (*width < 1) {
        exprParseError(9, bits.c_str());
        return nullptr;
    } else if (static_cast<size_t>(*width) < bits.size()) {
        // Surplus digits are cut on the left, keeping the low end: width 3 turns "1010" into
        // "010".
        bits.erase(0, bits.size() - static_cast<size_t>(*width));
    } else if (static_cast<size_t>(*width) > bits.size()) {
        // Missing digits are added on the left as '0': hexadecimal "a" at width 8 becomes
        // "00001010".
        bits.insert(0, static_cast<size_t>(*width) - bits.size(), '0');
    }
    // One spare byte keeps a zero-width result a valid block.
    auto* codes = static_cast<uint8_t*>(exprAlloc(bits.size() + 1));
    if (!codes) {
        exprParseError(9, "exprBitText");
        return nullptr;
    }
    // The size now equals *width, and element 0 is the leftmost digit. The caller owns the block
    // and releases it with exprFree.
    for (size_t i = 0; i < bits.size(); ++i)
        codes[i] = letterCode(bits[i]);
    return codes;
}

// The width before a Verilog apostrophe, saturated above the literal limit.
int32_t verilogWidth(const char* text, const char* apostrophe)
{
    // No digits before the apostrophe, as in 'hff, means no stated width, so bitText sizes the
    // literal from its digits.
    if (text == apostrophe)
        return -1;
    uint64_t v = 0;
    for (const char* p = text; p < apostrophe && isDecimal(*p); ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Leaving early keeps a long digit string from overflowing, and one above the limit is
        // enough for bitText to refuse it.
        if (v > static_cast<uint64_t>(EXPR_MAX_LITERAL_BITS))
            return EXPR_MAX_LITERAL_BITS + 1;
    }
    return static_cast<int32_t>(v);
}

}  // namespace

// Only 'x' and 'z' are accepted in lower case; any other character, including 'U' and the null
// character, gives EL_U.
uint8_t exprCharCode(int c)
{
    switch (c) {
    case '-': return EL_DASH;
    case '0': return EL_0;
    case '1': return EL_1;
    case 'H': return EL_H;
    case 'L': return EL_L;
    case 'W': return EL_W;
    case 'X':
    case 'x': return EL_X;
    case 'Z':
    case 'z': return EL_Z;
    default: return EL_U;
    }
}

type_desc* exprLiteralVectorType(int32_t width)
{
    type_desc* td = td_new_std_ulogic_vector(width);
    return td ? td_intern(td) : nullptr;
}

// Takes over the token, which is freed on every path, and returns a scalar logic constant.
ExprNode* exprCharConst(char* token)
{
    const size_t n = token ? std::strlen(token) : 0;
    const char first = n ? token[0] : '\0';
    // A three-character token counts as quoted and its middle character is the value, so '1' with
    // its quotes gives EL_1. Other lengths use the first character, and a NULL or empty token
    // gives EL_U.
    const char chosen = n == 3 ? token[1] : first;
    exprFree(token);
    ExprNode* node = exprNewNode(EN_CONST);
    if (!node) {
        exprParseError(9, "exprCharConst");
        return nullptr;
    }
    node->resultType = ER_LOGIC;
    node->type = td_builtin_std_ulogic();
    node->value.e.code = exprCharCode(static_cast<unsigned char>(chosen));
    char text[4] = {'\'', first, '\'', '\0'};
    node->text = exprStrdup(text);
    return node;
}

// NULL digits count as an empty string. In radix 2, 8 or 16 with width -1 that yields a valid
// block and a width of 0, so callers must check the width as well as the pointer.
uint8_t* exprBitText(const char* digits, int radix, int32_t* width)
{
    return bitText(digits ? digits : "", radix, width, digits ? digits : "");
}

// Owns the token from the call on: each path frees it, stores it in a pattern node or passes it to
// exprCharConst. The notation only decides radix, width and digits; bitText then does the shared
// conversion. NULL is returned without a report only for a NULL token.
ExprNode* exprLiteralBits(char* token, int notation)
{
    if (!token)
        return nullptr;
    if (!*token) {
        // An empty literal would otherwise vanish without a word and leave the tree short.
        exprParseErrorf(13, "error parsing bit string literal %s", token);
        exprFree(token);
        return nullptr;
    }
    if (notation == EXPR_BITS_QUOTED) {
        // Tested before the single-character case, so a lone "?" is a pattern too. The node keeps
        // the token as its text, hence no free here.
        if (std::strpbrk(token, "*?")) {
            ExprNode* node = exprNewNode(EN_PATTERN);
            if (!node) {
                exprParseError(9, "exprLiteralBits");
                exprFree(token);
                return nullptr;
            }
            node->resultType = ER_STRING;
            node->value.text = token;
            return node;
        }
        // One quoted character becomes a scalar, not a vector of one element.
        if (token[1] == '\0')
            return exprCharConst(token);
    }
    ExprNode* node = exprNewNode(EN_CONST);
    if (!node) {
        exprParseError(9, "exprLiteralBits");
        exprFree(token);
        return nullptr;
    }
    node->resultType = ER_UVEC;
    // A zero-width type stands in until the conversion has settled the width.
    node->type = exprLiteralVectorType(0);
    int radix = 2;
    int32_t width = -1;
    std::string digits;
    if (notation == EXPR_BITS_QUOTED) {
        digits = token;
    } else if (notation == EXPR_BITS_VHDL) {
        const char* hash = std::strchr(token, '#');
        // A token without '#' gets base 0 and is refused below. For 16#ff# the base is 16, and the
        // loop drops the closing '#', leaving "ff".
        const uint64_t base = hash ? readDecimal(token, hash) : 0;
        for (const char* p = hash ? hash + 1 : ""; *p; ++p)
            if (*p != '#')
                digits += *p;
        if (base == 2 || base == 8 || base == 10 || base == 16) {
            radix = static_cast<int>(base);
        } else if (base == 0) {
            // No conversion takes base 0; say so rather than drop the literal silently.
            exprParseError(13, token);
            exprNodeFree(node, 0);
            exprFree(token);
            return nullptr;
        } else {
            exprParseError(13, token);
            // Unlike base 0, another base such as 4 does not end the conversion: after the report
            // the digits are read as hexadecimal.
            radix = 16;
        }
    } else {
        const char* apostrophe = std::strchr(token, '\'');
        if (!apostrophe)
            apostrophe = token + std::strlen(token);
        width = verilogWidth(token, apostrophe);
        const char* p = *apostrophe ? apostrophe + 1 : apostrophe;
        // The sign letter is skipped and leaves no trace in the node: 8'shff gives width 8, base
        // 'h' and digits "ff", typed ER_UVEC like any other.
        if (*p == 's' || *p == 'u')
            ++p;
        const char base = *p;
        if (base)
            ++p;
        digits = p;
        // Without this test 8'h would pass as a value, since bitText pads an empty digit string
        // with '0' up to the stated width.
        if (digits.empty()) {
            exprParseErrorf(13, "malformed Verilog-style literal %s", token);
            exprNodeFree(node, 0);
            exprFree(token);
            return nullptr;
        }
        switch (base) {
        case 'b':
        case 'B': radix = 2; break;
        case 'd':
        case 'D': radix = 10; break;
        case 'h':
        case 'H': radix = 16; break;
        case 'o':
        case 'O': radix = 8; break;
        default:
            exprParseError(13, token);
            exprNodeFree(node, 0);
            exprFree(token);
            return nullptr;
        }
    }
    // The token has to live until after this call and the width check, because their reports quote
    // it.
    uint8_t* codes = bitText(digits.c_str(), radix, &width, token);
    if (!codes) {
        exprNodeFree(node, 0);
        exprFree(token);
        return nullptr;
    }
    // Reached when the text holds separators but no digits, as in 2#_#, where the width comes back
    // as 0.
    if (width <= 0) {
        exprParseErrorf(13, "error parsing bit string literal %s", token);
        exprFree(codes);
        exprNodeFree(node, 0);
        exprFree(token);
        return nullptr;
    }
    exprFree(token);
    node->type = exprLiteralVectorType(width);
    node->value.vec.type = node->type;
    node->value.vec.bytes = codes;
    return node;
}

// Takes over the unit string and frees it on every path. The result is ER_INT64 like other 64-bit
// values; the TIME type is what marks it as a time.
ExprNode* exprTimeConst(double number, char* unit)
{
    if (!unit || time_unit_index(unit) < 0) {
        exprParseError(5, unit ? unit : "");
        exprFree(unit);
        return nullptr;
    }
    char text[128];
    // Number and unit are joined because time_parse works on text: 10 and "ns" give "10 ns". The
    // unit can be freed right after.
    std::snprintf(text, sizeof text, "%g %s", number, unit);
    exprFree(unit);
    ExprNode* node = exprNewNode(EN_CONST);
    if (!node) {
        exprParseError(9, "exprTimeConst");
        return nullptr;
    }
    node->resultType = ER_INT64;
    node->type = td_builtin_time();
    int64_t ticks = 0;
    // A result of 0 means the text was not converted. The node is still returned after report 7,
    // without ticks stored in it.
    if (time_parse(text, &ticks) == 0)
        exprParseError(7, text);
    else
        node->value.i64 = ticks;
    return node;
}
