// Value text parsing.
#include "types/strtoval.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/number_parse.h"
#include "libstore/literal_class.h"
#include "base/pool.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "types/cmd_tokens.h"
#include "types/hdl_value_ops.h"
#include "types/logic_names.h"
#include "types/time_text.h"
#include "types/type_desc.h"
#include "types/valtostr.h"
#include "types/zvx_alloc.h"

namespace {

// Converts value text into the binary storage that a type descriptor calls for. The public entry
// points lead to parse_value, which allocates the result, takes a token and picks a reader by the
// type's kind; records recurse into it for their members. Vector text passes through
// vreg_from_literal, which yields pairs of 32-bit words that are then stored as a vector, net
// bytes or enum positions. The readers share this error count and the default format word, which
// can change the radix in which plain digits are read.
int g_errors = 0;

void parse_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints one line to stderr and counts one error; vsnprintf cuts a message longer than 511
// characters.
void parse_error(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
    ++g_errors;
}

// Keeps a nested parse's count apart: the caller sees its own errors plus the nested ones.
class ErrorScope {
public:
    // With 2 errors before and 1 inside, the count reads 1 during the parse and 3 after it, so
    // comparisons made inside a parse see that parse's errors alone.
    ErrorScope() : saved_(g_errors) { g_errors = 0; }
    ~ErrorScope() { g_errors += saved_; }
    int errors() const { return g_errors; }

private:
    int saved_;
};

// Asks for at least one byte because malloc(0) may return NULL, which would look like a failure.
// Blocks from here are released with std::free, unlike parsed values, which belong to zvxFree.
void* alloc_bytes(size_t n) { return std::malloc(n ? n : 1); }

// Keeps the low bytes of v: 300 stored in size 1 becomes 44. Sizes other than 1, 2 and 8 write
// four bytes, so the target must have room for them. memcpy puts no alignment demand on value.
void store_int(void* value, int32_t size, int64_t v)
{
    switch (size) {
    case 1: {
        uint8_t b = static_cast<uint8_t>(v);
        std::memcpy(value, &b, 1);
        break;
    }
    case 2: {
        int16_t h = static_cast<int16_t>(v);
        std::memcpy(value, &h, 2);
        break;
    }
    case 8: std::memcpy(value, &v, 8); break;
    default: {
        int32_t w = static_cast<int32_t>(v);
        std::memcpy(value, &w, 4);
        break;
    }
    }
}

// Radix code of integer reads: the default format word, where 0 reads as decimal (the
// default word is 0 unless a program sets it, and plain "42" must read).
int int_radix_code()
{
    const uint32_t word = valtostr_get_default_format() & VT_RADIX_MASK;
    return word == 0 ? 1 : static_cast<int>(word);
}

// The text is read in the radix of the default format. Eight-byte types need the 64-bit parser,
// since the other path goes through an int.
int int_from_text(const char* token, void* value, const type_desc* type)
{
    if (type->size == 8) {
        int64_t v = 0;
        if (!parse_radix_int64_whole(token, &v, nullptr, int_radix_code()))
            return 0;
        store_int(value, 8, v);
        return 1;
    }
    int v = 0;
    if (!parse_int_radix(token, &v, int_radix_code()))
        return 0;
    store_int(value, type->size, v);
    return 1;
}

int chandle_from_text(const char* token, void* value, const type_desc* type)
{
    char* end = nullptr;
    // strtoull reports overflow only through errno and does not clear it on success, so it must be
    // zero beforehand. Base 0 lets the prefix choose the radix: "0x1f" is 31, "017" is 15.
    errno = 0;
    const unsigned long long v = std::strtoull(token, &end, 0);
    if (end == token || *end || errno)
        return 0;
    store_int(value, type->size >= 8 ? 8 : 4, static_cast<int64_t>(v));
    return 1;
}

// The type's size selects float or double, and the scanf format has to match the variable; a size
// other than 4 or 8 fails without a message.
int real_from_text(const char* token, void* value, const type_desc* type)
{
    if (type->size == 4) {
        float f;
        if (std::sscanf(token, "%f", &f) != 1)
            return 0;
        std::memcpy(value, &f, 4);
        return 1;
    }
    if (type->size == 8) {
        double d;
        if (std::sscanf(token, "%lf", &d) != 1)
            return 0;
        std::memcpy(value, &d, 8);
        return 1;
    }
    return 0;
}

int access_from_text(const char* token, void* value, const type_desc* type)
{
    if (strcasecmp(token, "null") != 0) {
        parse_error("Variable of access type can be changed only to NULL.");
        return 0;
    }
    // A type without a size clears 8 bytes, which fits because result_size never allocates fewer.
    std::memset(value, 0, static_cast<size_t>(type->size > 0 ? type->size : 8));
    return 1;
}

// The 256 strength texts sorted without case, each with its byte: the inverse of the
// strength text.
struct StrengthName {
    char text[8];
    uint8_t byte;
};

// Built on the first call and kept for the rest of the run. The sort is stable, so among equal
// texts the lowest byte comes first and is the one a search finds.
const std::vector<StrengthName>& strength_names()
{
    static std::vector<StrengthName> names;
    if (names.empty()) {
        const hdl_value_ops* ops = hdl_value_ops_get();
        for (int b = 0; b < 256; ++b) {
            StrengthName n{};
            const char* t = ops->vl_strength_text(static_cast<uint8_t>(b));
            std::snprintf(n.text, sizeof n.text, "%s", t ? t : "");
            n.byte = static_cast<uint8_t>(b);
            names.push_back(n);
        }
        std::stable_sort(names.begin(), names.end(), [](const StrengthName& a, const StrengthName& b) {
            return strcasecmp(a.text, b.text) < 0;
        });
    }
    return names;
}

// Has no failure result: a single character other than 0, 1 or Z, a text of another length than 1
// or 3, and an unlisted strength text all give 219.
uint8_t net_bit_from_text(const char* token)
{
    const size_t n = std::strlen(token);
    if (n == 1) {
        switch (token[0]) {
        case '0': return 216;
        case '1': return 217;
        case 'Z':
        case 'z': return 2;
        default: return 219;
        }
    }
    if (n != 3)
        return 219;
    const auto& names = strength_names();
    // The comparison has to be the same as the one used for sorting. lower_bound returns the first
    // text not less than the token, so equality is tested separately.
    auto it = std::lower_bound(names.begin(), names.end(), token, [](const StrengthName& a, const char* t) {
        return strcasecmp(a.text, t) < 0;
    });
    if (it != names.end() && strcasecmp(it->text, token) == 0)
        return it->byte;
    return 219;
}

bool is_real_kind(const type_desc* t) { return (td_kind_props(t->kind) & TDP_REAL) != 0; }

// Describes raw words of the given width as a TD_REG, so that the vector operations can take them
// as a typed value.
type_desc vreg_desc(int32_t bits)
{
    type_desc d{};
    td_init_vector(&d, TD_REG, 0, bits - 1, 0);
    return d;
}

// A net of several bits holds one byte per bit, with bit 0 in the last byte. Unsigned "10z1" of
// width 4 is stored as 217, 216, 2, 217.
int net_from_text(const char* token, uint8_t* bytes, const type_desc* type)
{
    const int32_t n = static_cast<int32_t>(type->width);
    uint32_t* v = vreg_from_literal(token, n, td_flag(type, TDF_SIGNED) ? 10 : 2, 0, nullptr);
    if (!v)
        return 0;
    for (int32_t i = 0; i < n; ++i) {
        // Each group of 32 bits takes two words, the a bits and then the b bits: bit 35 is bit 3
        // of words 2 and 3. A set b marks Z (a clear) or X (a set).
        const uint32_t a = (v[(i / 32) * 2] >> (i % 32)) & 1, b = (v[(i / 32) * 2 + 1] >> (i % 32)) & 1;
        bytes[n - 1 - i] = b ? (a ? 219 : 2) : (a ? 217 : 216);
    }
    std::free(v);
    return 1;
}

// Names are compared with case, and the list ends at an entry with a NULL name. A miss returns 0
// silently, because parse_value then tries the text as a number.
int vl_enum_from_name(const char* token, void* value, const type_desc* type)
{
    const auto* info = static_cast<const td_vl_enum_info*>(type->u.p);
    if (!info || !info->literals)
        return 0;
    for (const td_vl_literal* l = info->literals; l->name; ++l)
        if (std::strcmp(l->name, token) == 0) {
            std::memcpy(value, l->value, static_cast<size_t>(type->size));
            return 1;
        }
    return 0;
}

// A type of size 0 counts as empty whatever its bounds say; otherwise bounds 0 and 7 give 8.
int64_t range_length(const type_desc* type)
{
    if (type->size == 0)
        return 0;
    return static_cast<int64_t>(type->high.i) - type->low.i + 1;
}

// Declared ahead because parse_value and record_from_text call each other.
void* parse_value(const char** cursor, const type_desc* type, int quoted);

// Scalar and integer elements take one token each from the cursor. For other element types the
// whole array is a single token, and these must be one-byte enums.
int array_from_text(const char** cursor, void* value, const type_desc* type, int quoted)
{
    const int64_t length = range_length(type);
    const type_desc* elem = type->u.elem;
    // A sparse array with a pair record takes its element type from that record in place of
    // u.elem.
    if (type->kind == TD_VL_SPARSE_ARRAY && type->u.p)
        elem = static_cast<const td_pair_rec*>(type->u.p)->elem;
    if (!elem)
        return 0;
    const int options = td_is_verilog_type(type) ? 28 : 29;
    auto* bytes = static_cast<uint8_t*>(value);
    if (elem->kind == TD_SCALAR || elem->kind == TD_INTEGER) {
        for (int64_t i = 0; i < length; ++i) {
            const char* token = cmd_scan_token(cursor, options);
            if (!token) {
                parse_error("Expected a value.");
                return 0;
            }
            if (!int_from_text(token, bytes + i * elem->size, elem))
                return 0;
        }
        return 1;
    }
    const char* scanned = cmd_scan_token(cursor, options);
    if (!scanned) {
        parse_error("Expected a value.");
        return 0;
    }
    if (elem->kind != TD_ENUM) {
        parse_error("Array element type is not a character type.");
        return 0;
    }
    if (elem->size != 1) {
        parse_error("Array element type is an unsupported character type.");
        return 0;
    }
    const std::string token(scanned);
    // Unquoted text for a non-character enum is first tried as a number in the default radix. With
    // base 2 and four elements, "10z1" fills them with the positions of '1', '0', 'Z' and '1'.
    if (!quoted && !td_is_character(elem)) {
        const int errors_before = g_errors;
        const int base = radix_base(valtostr_get_default_format());
        if (uint32_t* v = vreg_from_literal(token.c_str(), static_cast<int32_t>(length), base, 0, elem)) {
            enum_array_from_vreg(v, value, length, elem);
            std::free(v);
            return 1;
        }
        // An error already reported ends the attempt. A silent refusal, as for a 'U' or for plain
        // digits without a radix, falls through to matching character by character.
        if (g_errors != errors_before)
            return 0;
    }
    return enum_array_from_text(token.c_str(), value, length, elem, 0);
}

int record_from_text(const char** cursor, void* value, const type_desc* type, int options)
{
    if ((type->sub_flags & 0x30) && !(type->sub_flags & 0x04)) {
        parse_error("Cannot specify entire Coverpoint/Cross value.");
        return 0;
    }
    if (td_is_union(type)) {
        parse_error("Cannot specify entire union value.");
        return 0;
    }
    const char* scanned = cmd_scan_token(cursor, options);
    if (!scanned) {
        parse_error("Expected a value.");
        return 0;
    }
    // Copied because the member parses below scan again while inner is still walking through this
    // token.
    const std::string token(scanned);
    const char* inner = token.c_str();
    const td_member* members = type->u.members;
    for (uint32_t j = 0; members && j < td_member_count(type); ++j) {
        const td_member& m = members[j];
        const type_desc* mt = m.type;
        // Each successful member parse moves inner past the text it used, so members are read in
        // declaration order.
        void* mv = mt ? parse_value(&inner, mt, 0) : nullptr;
        if (!mv) {
            // Counted here as well, since some readers fail without a message and the caller could
            // otherwise see a failure with no errors.
            ++g_errors;
            return 0;
        }
        const int32_t msize = mt->size;
        // The member must lie within the record's storage. In a record of 16 bytes, offset 12 with
        // size 4 just fits, while size 8 would end at 20. The sum is taken in 64 bits so that it
        // cannot wrap.
        if (m.offset < 0 || msize < 0 || static_cast<int64_t>(m.offset) + msize > type->size) {
            zvxFree(mv);
            ++g_errors;
            return 0;
        }
        std::memcpy(static_cast<uint8_t*>(value) + m.offset, mv, static_cast<size_t>(msize));
        zvxFree(mv);
    }
    return 1;
}

// The floor of 8 bytes leaves room for readers that write a fixed four or eight bytes whatever the
// type's size. Nets are sized by width, one byte per bit, so a 12-bit net gets 12 bytes.
size_t result_size(const type_desc* type)
{
    int64_t n = type->size > 0 ? type->size : 0;
    switch (type->kind) {
    case TD_REG:
    case TD_BIT: n = std::max<int64_t>(n, 8); break;
    case TD_NET:
    case TD_CELL_NET: n = type->width ? type->width : 1; break;
    case TD_TIME: n = 8; break;
    case TD_STRING: n = std::max<int64_t>(n, static_cast<int64_t>(sizeof(void*))); break;
    default: break;
    }
    return static_cast<size_t>(std::max<int64_t>(n, 8));
}

// Returns a zvxAlloc block that the caller must release, or NULL. The cursor is written back only
// on success, so after a failure it still points at the text that was refused.
void* parse_value(const char** cursor, const type_desc* type, int quoted_in)
{
    ErrorScope scope;
    const char* start = *cursor;
    if (type->kind == TD_TIME) {
        int64_t t = 0;
        const char* p = start;
        if (!time_scan(&p, &t))
            return nullptr;
        void* out = zvxAlloc(8);
        std::memcpy(out, &t, 8);
        *cursor = p;
        return out;
    }
    int quoted = quoted_in;
    {
        // Quotes are looked for in the raw text, before any token is scanned, ignoring blanks
        // around it. The cursor itself does not move, and a lone quote does not count as a pair.
        const char* s = start;
        while (*s == ' ' || *s == '\t')
            ++s;
        size_t n = std::strlen(s);
        while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\n'))
            --n;
        if (n >= 2 && s[0] == '"' && s[n - 1] == '"')
            quoted = 1;
    }
    const int options = td_is_verilog_type(type) ? 28 : 29;
    void* value = zvxAlloc(result_size(type));
    const char* pos = start;
    std::string token;
    const int kind = type->kind;
    // Arrays and records scan for themselves, and a string takes the raw text, so for these kinds
    // pos must still be at the start.
    const bool takes_token =
        kind != TD_ARRAY && kind != TD_VL_SPARSE_ARRAY && kind != TD_STRING && kind != TD_RECORD;
    if (takes_token) {
        const char* t = cmd_scan_token(&pos, options);
        if (!t) {
            parse_error("Expected a value.");
            zvxFree(value);
            return nullptr;
        }
        token = t;
    }
    int ok = 0;
    switch (kind) {
    case TD_ARRAY:
    case TD_VL_SPARSE_ARRAY: ok = array_from_text(&pos, value, type, quoted); break;
    case TD_RECORD: ok = record_from_text(&pos, value, type, options); break;
    case TD_ENUM: ok = enum_from_text(token.data(), value, type, 0); break;
    case TD_FLOAT:
    case TD_REAL: ok = real_from_text(token.c_str(), value, type); break;
    case TD_ACCESS: ok = access_from_text(token.c_str(), value, type); break;
    case TD_REG:
    case TD_BIT: {
        const uint32_t word = valtostr_get_default_format();
        // This base is only a fallback: vector_from_text replaces it when the default format names
        // a radix, and a literal with its own base overrides both.
        int base = 2;
        if (kind == TD_REG && td_flag(type, TDF_SIGNED) && (word == 0 || word == 1))
            base = 10;
        else if (td_flag(type, TDF_INT_LIKE))
            base = 10;
        ok = vector_from_text(token.c_str(), value, type, base, quoted);
        break;
    }
    case TD_NET:
    case TD_CELL_NET:
        if (type->width <= 1) {
            *static_cast<uint8_t*>(value) = net_bit_from_text(token.c_str());
            ok = 1;
        } else {
            ok = net_from_text(token.c_str(), static_cast<uint8_t*>(value), type);
        }
        break;
    case TD_VL_ENUM: {
        // A literal name is tried first; only when it is not found is the text read as a number of
        // the base type.
        ok = vl_enum_from_name(token.c_str(), value, type);
        const type_desc* base = type->u.p ? static_cast<const td_vl_enum_info*>(type->u.p)->base : nullptr;
        if (!ok && base)
            ok = vector_from_text(token.c_str(), value, base, 10, quoted);
        break;
    }
    case TD_REF:
    case TD_WHEN_SUBTYPE:
    case TD_IREF: parse_error("Cannot specify entire record value."); break;
    case TD_CHANDLE: ok = chandle_from_text(token.c_str(), value, type); break;
    case TD_STRING: {
        SvString* handle = svstring_new_text(pos);
        // The block holds the handle, not the characters; result_size reserves at least a pointer
        // for it.
        std::memcpy(value, &handle, sizeof handle);
        zvxFree(nullptr);
        return value;  // the cursor stays: the whole text was the value
    }
    default: ok = int_from_text(token.c_str(), value, type); break;
    }
    // A reader may have filled part of the block before it failed, so the block is dropped as a
    // whole.
    if (!ok) {
        zvxFree(value);
        return nullptr;
    }
    *cursor = pos;
    return value;
}

}  // namespace

// The count runs on across calls, so a caller has to reset it first or compare it with an earlier
// reading.
int strtoval_error_count() { return g_errors; }
void strtoval_reset_error_count() { g_errors = 0; }

// NULL equals nothing, not even another NULL.
int str_equal_nocase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

int is_unknown_digit(int c) { return c == '?' || c == 'X' || c == 'Z' || c == 'x' || c == 'z'; }

void* strtoval(const char** cursor, const type_desc* type)
{
    if (!cursor || !*cursor || !type)
        return nullptr;
    return strtoval_parse(cursor, type);
}

// Makes no NULL checks of its own: the cursor, its text and the type must all be set, as strtoval
// ensures.
void* strtoval_parse(const char** cursor, const type_desc* type) { return parse_value(cursor, type, 0); }

// The result is released with std::free. base applies to digits without a base of their own, and 0
// means that only based literals are accepted. NULL does not imply a reported error, so callers
// compare the error count to tell a refusal from a bad literal.
uint32_t* vreg_from_literal(const char* text, int32_t bits, int base, int quoted, const type_desc* element)
{
    if (!text || bits <= 0)
        return nullptr;
    const hdl_value_ops* ops = hdl_value_ops_get();
    if (quoted) {
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
            if (!std::isprint(*p)) {
                parse_error("Invalid (non-graphic) string character: 0x%.2x.\n", *p);
                return nullptr;
            }
        // Two words per started group of 32 bits: 40 bits need 2 groups, so 4 words or 16 bytes.
        auto* v = static_cast<uint32_t*>(std::calloc(static_cast<size_t>((bits + 31) / 32) * 2, 4));
        const type_desc d = vreg_desc(bits);
        ops->vreg_from_chars(v, &d, text);
        return v;
    }
    bool negative = false;
    // The sign is taken off before the base is looked for and applied after conversion; a bare "-"
    // is no number.
    if (*text == '-') {
        negative = true;
        ++text;
        if (!*text)
            return nullptr;
    }
    unsigned lit_base = 0;
    // Starts at a value that is tested for nowhere, so a text the classifier rejects without
    // naming a kind is taken as plain digits in the caller's base.
    int kind = -1;
    const char* digits = nullptr;
    char* copy = nullptr;
    if (classifyBasedLiteral(text, &lit_base, nullptr, &kind, &digits, &copy)) {
        // The literal's own base wins: a hexadecimal literal is read in base 16 even when the
        // caller passed 2.
        if (kind != LIT_PLAIN)
            base = static_cast<int>(lit_base);
        else if (base == 0)
            return nullptr;
    } else if (kind == LIT_VHDL_BASED) {
        parse_error("Invalid radix for based number: %ld.", static_cast<long>(lit_base));
        return nullptr;
    } else if (kind == LIT_VERILOG) {
        if (!digits)
            parse_error("Invalid (0-size) sized constant.");
        else
            parse_error("Invalid radix for based number: %c.", *digits);
        return nullptr;
    } else {
        if (base == 0)
            return nullptr;  // a character literal is no number
        digits = text;
    }
    // Frees the classifier's block on each return below, after the last use of digits.
    struct Release {
        char* block;
        ~Release() { common_free(block); }
    } release{copy};
    const bool enum_element = element && element->kind == TD_ENUM;
    for (const char* p = digits; *p; ++p) {
        const char c = *p;
        // The letters U, L and H can name enum literals that a vector bit cannot express. The
        // silent NULL sends the caller on to match literals instead of reporting a bad digit.
        if (enum_element && std::strchr("UuLlHh", c))
            return nullptr;
        // Underscores and unknown digits pass in each base; other characters must suit it, so "12"
        // in base 2 reports the digit 2.
        if (c == '_' || is_unknown_digit(c))
            continue;
        bool good = false;
        switch (base) {
        case 2: good = c == '0' || c == '1'; break;
        case 8: good = c >= '0' && c <= '7'; break;
        case 10: good = std::isdigit(static_cast<unsigned char>(c)) != 0; break;
        case 16: good = std::isxdigit(static_cast<unsigned char>(c)) != 0; break;
        default: good = false; break;
        }
        if (!good) {
            const char* name = base == 2    ? "binary"
                               : base == 8  ? "octal"
                               : base == 10 ? "decimal"
                                            : "hexadecimal";
            parse_error("Invalid %s digit: %c.", name, c);
            return nullptr;
        }
    }
    // Passing alloc_bytes makes this result malloc memory, so callers release it the same way as
    // the calloc block of the quoted case.
    uint32_t* v = ops->make_vreg_alloc(digits, bits, base, alloc_bytes);
    if (!v)
        return nullptr;
    if (negative)
        ops->vreg_negate(v, static_cast<uint32_t>(bits), v);
    return v;
}

// Reads the token as a vector and stores it in the type's own form. Returns 0 and leaves value
// alone when the text does not convert.
int vector_from_text(const char* token, void* value, const type_desc* type, int base, int quoted)
{
    const int word_base = radix_base(valtostr_get_default_format());
    if (word_base)
        base = word_base;
    const int32_t bits = is_real_kind(type) ? 32 : static_cast<int32_t>(type->width);
    std::string text(token);
    // A 64-bit integer-like vector also accepts time text, provided the scan uses up the whole
    // token. The time is rewritten as decimal digits, so base must become 10 after the default
    // radix has been applied above.
    if (type->kind == TD_REG && td_flag(type, TDF_INT_LIKE) && type->left.i == 63) {
        const char* p = token;
        int64_t t = 0;
        if (time_scan(&p, &t) && *p == '\0') {
            text = std::to_string(t);
            base = 10;
        }
    }
    uint32_t* v = vreg_from_literal(text.c_str(), bits, base, quoted, type);
    if (!v)
        return 0;
    const type_desc d = vreg_desc(bits);
    hdl_value_ops_get()->vreg_store(value, type, v, &d);
    std::free(v);
    return 1;
}

// Writes one byte per element, with bit 0 in the last one. If '0', '1', 'Z' and 'X' sit at
// positions 0 to 3, the bits 10z1 become 1, 0, 2, 1.
int enum_array_from_vreg(const uint32_t* vreg, void* value, int64_t n, const type_desc* element)
{
    // A value with no matching literal keeps position 0. When several literals match the same
    // value, the last one wins.
    int64_t pos[4] = {0, 0, 0, 0};  // '0', '1', 'Z', 'X'
    static const char kValues[4] = {'0', '1', 'Z', 'X'};
    for (int64_t p = element->low.i; p <= element->high.i; ++p) {
        const char* name = element->u.literals ? element->u.literals[p] : nullptr;
        if (!name)
            continue;
        for (int k = 0; k < 4; ++k)
            if (logicNameIs(kValues[k], name)) {
                pos[k] = p;
                break;
            }
    }
    auto* bytes = static_cast<uint8_t*>(value);
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t a = (vreg[(i / 32) * 2] >> (i % 32)) & 1, b = (vreg[(i / 32) * 2 + 1] >> (i % 32)) & 1;
        // The index must follow the order of kValues: b clear gives '0' or '1', b set gives 'Z' or
        // 'X'.
        const int k = b ? (a ? 3 : 2) : (a ? 1 : 0);
        bytes[n - 1 - i] = static_cast<uint8_t>(pos[k]);
    }
    return 1;
}

namespace {

// Positions index the literal table directly, without subtracting low. NULL entries are skipped,
// the first match wins, and -1 means none.
int64_t find_literal(const type_desc* type, const char* name, bool nocase)
{
    if (!type->u.literals)
        return -1;
    for (int64_t p = type->low.i; p <= type->high.i; ++p) {
        const char* l = type->u.literals[p];
        if (l && (nocase ? strcasecmp(l, name) == 0 : std::strcmp(l, name) == 0))
            return p;
    }
    return -1;
}

void report_enum_mismatch(const char* token)
{
    // Counted by hand because this message goes through the message system and not through
    // parse_error. The handler push and pop must stay paired around the report.
    ++g_errors;
    hdl_value_ops_get()->msgPushStderrHandler();
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    msgReport4026(origin, 0x920, token);
    msgPopHandler();
}

// One literal, by name, by its character, case-insensitively, or as a 1-bit number.
int64_t lookup_enum(const char* token, const type_desc* type)
{
    // The exact spelling goes first, so literals that differ only in case stay distinct. A single
    // x is then tried as 'x' and 'X' in quotes, and last comes the first literal equal without
    // regard to case.
    int64_t p = find_literal(type, token, false);
    if (p >= 0)
        return p;
    if (token[0] && !token[1]) {
        char lit[4] = {'\'', token[0], '\'', '\0'};
        if ((p = find_literal(type, lit, false)) >= 0)
            return p;
        lit[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(token[0])));
        if ((p = find_literal(type, lit, false)) >= 0)
            return p;
    }
    std::string lower(token);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return find_literal(type, lower.c_str(), true);
}

}  // namespace

// Only depth 0 reports an unknown literal; a deeper call fails silently and leaves the message to
// its caller.
int enum_from_text(const char* token, void* value, const type_desc* type, int depth)
{
    int64_t p = lookup_enum(token, type);
    if (p < 0) {
        unsigned b;
        int kind = -1;
        char* copy = nullptr;
        if (classifyBasedLiteral(token, &b, nullptr, &kind, nullptr, &copy) && kind != LIT_PLAIN) {
            common_free(copy);
            const int before = g_errors;
            // Base 0 is enough because the text is known to carry its own base. One bit is
            // converted and mapped to the matching literal's position.
            uint32_t* v = vreg_from_literal(token, 1, 0, 0, type);
            if (v && g_errors == before) {
                enum_array_from_vreg(v, value, 1, type);
                std::free(v);
                // The mapping wrote a single byte, so it is read back and stored again across the
                // full size of the type.
                uint8_t b0 = *static_cast<uint8_t*>(value);
                p = b0;
                store_int(value, type->size, p);
                return 1;
            }
            std::free(v);
            // Tried only when the conversion reported nothing, so one bad literal does not produce
            // two messages.
            if (g_errors == before && enum_array_from_text(token, value, 1, type, depth))
                return 1;
        } else {
            common_free(copy);
        }
    }
    if (p < 0) {
        if (depth == 0)
            report_enum_mismatch(token);
        return 0;
    }
    store_int(value, type->size == 8 ? 8 : (type->size == 4 ? 4 : 1), p);
    return 1;
}

// Characters go to elements from left to right, with no reversal as for vector bits. Bytes before
// a bad character are already written on failure, so the caller must discard the value.
int enum_array_from_text(const char* text, void* value, int64_t length, const type_desc* element, int depth)
{
    std::string s(text);
    if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'')
        s = s.substr(1, s.size() - 2);
    // Checked after one enclosing pair of single quotes is removed. The text is neither padded nor
    // cut: three characters for four elements fail.
    if (static_cast<int64_t>(s.size()) != length) {
        parse_error("Value length (%d) does not equal array index length (%d).\n", static_cast<int>(s.size()),
                    static_cast<int>(length));
        return 0;
    }
    auto* bytes = static_cast<uint8_t*>(value);
    for (int64_t i = 0; i < length; ++i) {
        char lit[4] = {'\'', s[static_cast<size_t>(i)], '\'', '\0'};
        int64_t p = find_literal(element, lit, false);
        if (p < 0) {
            char lower[4] = {'\'', static_cast<char>(std::tolower(static_cast<unsigned char>(lit[1]))), '\'',
                             '\0'};
            p = find_literal(element, lower, true);
        }
        if (p < 0) {
            if (depth == 0)
                report_enum_mismatch(lit);
            return 0;
        }
        bytes[i] = static_cast<uint8_t>(p);
    }
    return 1;
}

// Radix 1 looks the token up by exact name; 2 to 36 read it as a number in that radix and look for
// the value. Any other radix, an empty table or a miss returns 0 and leaves value untouched.
int tr_enum_from_text(const char* token, void* value, const type_desc* type, int radix)
{
    if (!token || !value || !type)
        return 0;
    const auto* pairs = static_cast<const td_pair*>(type->u.p);
    const int64_t count = type->right.i;
    if (!pairs || count <= 0)
        return 0;
    const td_pair* found = nullptr;
    if (radix == 1) {
        for (int64_t i = 0; i < count && !found; ++i)
            if (pairs[i].name && std::strcmp(pairs[i].name, token) == 0)
                found = &pairs[i];
    } else {
        if (radix < 2 || radix > 36 || !*token)
            return 0;
        // strtoll sets errno on overflow but does not clear it, so an old ERANGE would reject a
        // good number.
        errno = 0;
        char* end = nullptr;
        const long long n = std::strtoll(token, &end, radix);
        if (errno == ERANGE || end == token || *end)
            return 0;
        for (int64_t i = 0; i < count && !found; ++i)
            if (static_cast<uint32_t>(pairs[i].value) == static_cast<uint32_t>(n))
                found = &pairs[i];
    }
    if (!found)
        return 0;
    // Stored lowest byte first in the type's size, as the formatter reads it back.
    const uint64_t v = static_cast<uint64_t>(found->value);
    // A size of zero or above 8 writes 8 bytes, so value must have that much room.
    const size_t size = type->size > 0 && type->size < 8 ? static_cast<size_t>(type->size) : 8;
    // For example, 0x1234 in size 2 is written as 0x34, 0x12 on any host, because the shifts do
    // not depend on its byte order.
    for (size_t i = 0; i < size; ++i)
        static_cast<uint8_t*>(value)[i] = static_cast<uint8_t>(v >> (8 * i));
    return 1;
}
