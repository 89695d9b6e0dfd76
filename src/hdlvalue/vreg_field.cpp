// The field layer of vector text and the format scanner.
#include "hdlvalue/vreg_field.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "hdlvalue/vreg.h"
#include "hdlvalue/vreg_convert.h"
#include "hdlvalue/vreg_text.h"
#include "types/type_desc.h"

namespace {

// Turns values into padded text for display directives and finds those directives in a format
// string. The field routines take plain text from vl_format_value, shorten it where the format
// allows, place it against the end of the caller's buffer and let vl_pad_field grow it towards the
// front. The result therefore often starts inside the buffer, and callers must use the returned
// pointer. The scanner is separate from this path: it reports widths and precisions in the form
// the field routines take, with VL_NO_WIDTH for an absent number.
constexpr const char* kFile = "src/hdlvalue/vreg_field.cpp";

// Widening before the negation matters for INT32_MIN, whose magnitude does not fit in an int32_t.
int64_t abs64(int32_t w) { return w < 0 ? -int64_t{w} : int64_t{w}; }

// Copies text (len characters) to the end of buffer with its NUL; the first character,
// or NULL after message 191 when it does not fit.
char* place(char* buffer, size_t size, const char* text, size_t len)
{
    if (!buffer || size == 0 || len + 1 > size) {
        vl_internal_error(kFile, __LINE__);
        return nullptr;
    }
    char* end = buffer + size - 1;
    *end = '\0';
    // The text may already lie in this buffer, as it does when vl_format_string calls, so the
    // ranges can overlap and memcpy would not do.
    std::memmove(end - len, text, len);
    return end - len;
}

// The field routines' final step: strip and pad within the buffer.
char* finish(char* buffer, size_t size, const char* text, int32_t width, bool strip, int zero)
{
    if (!text)
        return nullptr;
    size_t len = std::strlen(text);
    // Stripping happens on the conversion layer's text before it is placed, so that the
    // placed text is already as short as it gets.
    if (strip && width != VL_NO_WIDTH) {
        char* p = const_cast<char*>(text);
        p = vl_strip_leading(p, p + len, width);
        len = std::strlen(p);
        text = p;
    }
    char* first = place(buffer, size, text, len);
    if (!first)
        return nullptr;
    // The free front of the buffer is the room for padding: with size 10 and a text of 3
    // characters, 6 bytes are free and a width above 9 is refused.
    return vl_pad_field(width, first, buffer + size - 1, zero, buffer);
}

bool is_real(const type_desc* td) { return td && vl_is_real_kind(td); }

// The field a decimal gets by default: as the descriptor's, reals read as 32 bits and
// the one-bit form of a TD_BIT with sub-flag 0x10 as one bit.
uint32_t default_field(const type_desc* td)
{
    type_desc r{};
    if (is_real(td)) {
        td_init_vector(&r, TD_REG, 0, 31, 0);
        return vl_decimal_field(&r);
    }
    if (td->kind == TD_BIT && (td->sub_flags & 0x10))
        return 1;
    return vl_decimal_field(td);
}

char* based_field(char* buffer, size_t size, const void* value, const type_desc* td, int32_t width,
                  int zero_flag, int code)
{
    const char* text = vl_format_value(value, td, code, VL_NO_WIDTH);
    // A positive width is zero-filled by default; the caller's flag decides only while
    // vl_zero_flag_honoured is set. Left-justified fields get spaces, since zeros after the digits
    // would change the number.
    int zero = width > 0 && (!vl_zero_flag_honoured || zero_flag);
    return finish(buffer, size, text, width, true, zero);
}

}  // namespace

char* vl_pad_field(int32_t width, char* cursor, char* end, int zero, char* start)
{
    if (width == VL_NO_WIDTH || !cursor || !end)
        return cursor;
    int64_t len = end - cursor;
    int64_t w = abs64(width);
    if (len >= w)
        return cursor;
    int64_t extra = w - len;
    if (!start || cursor - start < extra) {
        vl_internal_error(kFile, __LINE__);
        return nullptr;
    }
    char fill = zero ? '0' : ' ';
    if (width > 0) {
        char* first = cursor - extra;
        std::memset(first, fill, static_cast<size_t>(extra));
        // Zeros belong between sign and digits: "-42" in width 6 is first "000-42", and exchanging
        // the minus with the first zero gives "-00042". At least one fill character exists here,
        // so the two positions differ.
        if (zero && len > 0 && *cursor == '-') {
            *first = '-';
            *cursor = '0';
        }
        return first;
    }
    char* first = cursor - extra;
    // The text has to move before the fill is written, because the fill covers the bytes where its
    // last characters stood.
    std::memmove(first, cursor, static_cast<size_t>(len));
    std::memset(first + len, fill, static_cast<size_t>(extra));
    return first;
}

char* vl_strip_leading(char* cursor, char* end, int32_t width)
{
    if (!cursor || !end)
        return cursor;
    int64_t w = width == VL_NO_WIDTH ? 0 : abs64(width);
    // Only a character equal to its right neighbour is dropped. With width 0, "000000ff" becomes
    // "0ff" and "xxxx" becomes "x"; with width 4 the first stops at "00ff".
    while (end - cursor > 1 && end - cursor > w &&
           (cursor[0] == '0' || cursor[0] == 'x' || cursor[0] == 'z') && cursor[1] == cursor[0])
        ++cursor;
    // The remaining 0 goes only before a hex digit: "0ff" becomes "ff", but "0xx" keeps its 0,
    // which shows that the digits above the x digits are zero and not unknown.
    if (end - cursor > 1 && end - cursor > w && cursor[0] == '0' &&
        std::isxdigit(static_cast<unsigned char>(cursor[1])))
        ++cursor;
    return cursor;
}

char* vl_format_decimal(char* buffer, size_t size, const void* value, const type_desc* td, int32_t width,
                        int zero_flag)
{
    if (!td)
        return nullptr;
    int code = td_flag(td, TDF_SIGNED) && !is_real(td) ? 's' : 'u';
    const char* text = vl_format_value(value, td, code, VL_NO_WIDTH);
    if (width == VL_NO_WIDTH)
        width = static_cast<int32_t>(default_field(td));
    // Decimal fields are space-padded unless the caller's zero flag is honoured.
    int zero = vl_zero_flag_honoured ? zero_flag : 0;
    return finish(buffer, size, text, width, false, zero);
}

char* vl_format_hex(char* buffer, size_t size, const void* value, const type_desc* td, int32_t width,
                    int zero_flag, int upper)
{
    // Digit case is a global setting, so it is changed for this one conversion and put back
    // afterwards. The text is already in the caller's buffer by then.
    int saved = vl_hex_uppercase;
    vl_hex_uppercase = upper ? 1 : 0;
    char* r = based_field(buffer, size, value, td, width, zero_flag, 'H');
    vl_hex_uppercase = saved;
    return r;
}

char* vl_format_octal(char* buffer, size_t size, const void* value, const type_desc* td, int32_t width,
                      int zero_flag)
{
    return based_field(buffer, size, value, td, width, zero_flag, 'o');
}

char* vl_format_binary(char* buffer, size_t size, const void* value, const type_desc* td, int32_t width,
                       int zero_flag)
{
    return based_field(buffer, size, value, td, width, zero_flag, 'b');
}

char* vl_format_string(char* buffer, size_t size, const void* value, const type_desc* td, int32_t width,
                       int32_t precision)
{
    const char* bits = vl_format_value(value, td, 'b', VL_NO_WIDTH);
    if (!bits)
        return nullptr;
    size_t n = std::strlen(bits);
    size_t count = (n + 7) / 8;
    if (!buffer || size == 0 || count + 1 > size) {
        // Even before padding the characters need count + 1 bytes.
        vl_internal_error(kFile, __LINE__);
        return nullptr;
    }
    // The characters are built in the caller's buffer, most significant first, from its
    // start; the padded text is then moved to the end.
    char* out = buffer;
    size_t len = 0;
    bool skip_leading = width != VL_NO_WIDTH || precision != VL_NO_WIDTH;
    bool leading = true;
    int64_t limit = precision != VL_NO_WIDTH && precision >= 0 && size_t(precision) < count ? precision : -1;
    for (size_t j = count; j-- > 0;) {  // j counts bytes from the least significant
        // The topmost byte may be short: for 12 digits, j = 1 covers digits 0 to 3 and j = 0
        // covers digits 4 to 11.
        size_t stop = n - 8 * j, from = stop >= 8 ? stop - 8 : 0;
        unsigned byte = 0;
        // Only a '1' digit sets a bit, so x and z digits count as 0.
        for (size_t i = from; i < stop; ++i)
            byte = byte << 1 | (bits[i] == '1');
        // Zero bytes ahead of the first character vanish when a width or precision was given.
        // Without either, and anywhere later in the text, a zero byte becomes a space.
        if (byte == 0 && leading && skip_leading)
            continue;
        leading = false;
        if (limit >= 0 && static_cast<int64_t>(len) >= limit)
            break;
        out[len++] = byte ? static_cast<char>(byte) : ' ';
    }
    // A precision given alone also acts as the field width: two characters with precision 5 are
    // padded to five.
    if (width == VL_NO_WIDTH)
        width = precision;
    char* first = place(buffer, size, out, len);
    if (!first)
        return nullptr;
    return vl_pad_field(width, first, buffer + size - 1, 0, buffer);
}

char* vl_format_binary_into(const void* value, const type_desc* td, char* buffer, size_t size)
{
    if (!td || !buffer || size <= td->width) {
        vl_internal_error(kFile, __LINE__);
        return nullptr;
    }
    const char* bits = vl_format_value(value, td, 'b', VL_NO_WIDTH);
    if (!bits)
        return nullptr;
    return place(buffer, size, bits, std::strlen(bits));
}

// ---------------------------------------------------------------------------------------
// Scanner
// ---------------------------------------------------------------------------------------
namespace {

int32_t read_digits(const char*& q)
{
    int64_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*q))) {
        v = v * 10 + (*q - '0');
        // Capping after each digit keeps the 64-bit sum from overflowing on long digit runs. It
        // also keeps a negated width at least one above INT32_MIN, so it cannot be mistaken for
        // VL_NO_WIDTH.
        if (v > INT32_MAX)
            v = INT32_MAX;
        ++q;
    }
    return static_cast<int32_t>(v);
}

}  // namespace

const char* vl_scan_format(const char* text, const char** next, int32_t* width, int32_t* precision,
                           int* colon, int* tilde, int* zero_code)
{
    int32_t w = VL_NO_WIDTH, pr = VL_NO_WIDTH;
    int co = 0, ti = 0, zc = 0;
    const char* p = text ? text : "";
    const char* found = nullptr;
    const char* after = nullptr;
    for (;;) {
        const char* pct = std::strchr(p, '%');
        if (!pct) {
            found = p + std::strlen(p);
            break;
        }
        const char* q = pct + 1;
        // A "%*" is not reported as a directive; the search goes on behind the star.
        if (*q == '*') {
            p = q + 1;
            continue;
        }
        w = pr = VL_NO_WIDTH;
        co = ti = zc = 0;
        bool left = false;
        if (*q == '-') {
            left = true;
            ++q;
        }
        if (*q == ':') {
            co = 1;
            ++q;
        }
        if (*q == '~') {
            ti = 1;
            ++q;
        }
        // A 0 is a flag only when another digit follows: "%08d" gives zero code 1 and width 8,
        // while "%0d" gives zero code 0 and width 0.
        if (*q == '0' && std::isdigit(static_cast<unsigned char>(q[1]))) {
            zc = 1;
            ++q;
        } else if (*q == '#' && is_hex_conversion(static_cast<unsigned char>(q[1]))) {
            zc = 2;
            ++q;
        }
        if (std::isdigit(static_cast<unsigned char>(*q))) {
            int32_t d = read_digits(q);
            w = left ? -d : d;
        } else if (left) {
            w = 0;
        }
        if (*q == '.') {
            ++q;
            pr = read_digits(q);
        }
        found = pct;
        if (*q == '\0')
            break;  // a directive cut short by the end of the text
        // A decimal directive with a precision loses both numbers, so "%8.3d" reports the same
        // width and precision as "%d".
        if ((*q == 'd' || *q == 'D') && pr != VL_NO_WIDTH)
            w = pr = VL_NO_WIDTH;
        // The conversion character is not checked here; the caller finds it just before *next. So
        // "%%" comes back as a directive whose character is '%'.
        after = q + 1;
        break;
    }
    if (next)
        *next = after;
    if (width)
        *width = w;
    if (precision)
        *precision = pr;
    if (colon)
        *colon = co;
    if (tilde)
        *tilde = ti;
    if (zero_code)
        *zero_code = zc;
    return found;
}

const char* vl_next_format(const char* text, const char** next)
{
    return vl_scan_format(text, next, nullptr, nullptr, nullptr, nullptr, nullptr);
}

const char* vl_next_format_width(const char* text, const char** next, int32_t* width, int32_t* precision,
                                 int* zero_code)
{
    return vl_scan_format(text, next, width, precision, nullptr, nullptr, zero_code);
}

bool is_hex_conversion(int ch) { return ch == 'h' || ch == 'H' || ch == 'x' || ch == 'X'; }
