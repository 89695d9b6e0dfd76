// Character tables, built at compile time from the class rules.
#include "base/chartab.h"

#include <array>
#include <cstring>

#include "base/dstr.h"

namespace {

// Gives one class per character, with the hex bit added for hex digits: 'A' yields 0x81, '7'
// yields 0x84 and 'g' just 0x02. It expects c below 256, since the lower-case test has no upper
// bound.
constexpr uint32_t classify(unsigned c)
{
    uint32_t hex = ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
                       ? uint32_t{CC_HEX_DIGIT}
                       : uint32_t{0};
    if ((c >= 'A' && c <= 'Z') || (c >= 192 && c <= 222 && c != 215))
        return CC_UPPER | hex;
    if ((c >= 'a' && c <= 'z') || (c >= 223 && c != 247))
        return CC_LOWER | hex;
    if (c >= '0' && c <= '9')
        return CC_DIGIT | hex;
    if (c >= 9 && c <= 13)
        return CC_FORMAT_EFFECTOR;
    if (c == ' ' || c == 160)
        return CC_SPACE;
    // The loop stops at the terminator without comparing it, so character 0 does not match and
    // ends up with no class.
    for (const char* p = "\"#&'()*+,-./:;<=>[]_|"; *p; ++p)
        if (static_cast<unsigned char>(*p) == c)
            return CC_SPECIAL;
    for (const char* p = "!$%?@\\^`{}~"; *p; ++p)
        if (static_cast<unsigned char>(*p) == c)
            return CC_OTHER_SPECIAL;
    if ((c >= 161 && c <= 191) || c == 215 || c == 247)
        return CC_OTHER_SPECIAL;
    // Left over are the control characters outside 9 to 13, and 127 to 159.
    return 0;
}

template <typename F>
constexpr std::array<uint32_t, 256> make_table(F f)
{
    std::array<uint32_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c)
        t[c] = f(c);
    return t;
}

constexpr auto kClass = make_table(classify);
// Upper and lower case lie 32 apart in both ranges: 65 becomes 97 and 192 becomes 224. 215 is
// excluded because adding 32 would turn it into 247, which is not a letter.
constexpr auto kLower = make_table([](unsigned c) -> uint32_t {
    return (c >= 'A' && c <= 'Z') || (c >= 192 && c <= 222 && c != 215) ? c + 32 : c;
});
constexpr auto kSame = make_table([](unsigned c) -> uint32_t { return c; });

// Narrower than the class table: 0xE9 is a lower-case letter there but not a word character here.
bool is_word(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The buffer behind str_mangle_ident; set up on first use, cleared by every later call.
dstr g_mangle;
bool g_mangle_ready = false;

}  // namespace

// Plain arrays keep the tables usable from C-style code and indexable by any byte.
const uint32_t char_class[256] = {
#define R(i) kClass[i], kClass[i + 1], kClass[i + 2], kClass[i + 3]
#define R16(i) R(i), R(i + 4), R(i + 8), R(i + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R
#undef R16
};
// R gives 4 entries and R16 gives 16, so the sixteen uses fill all 256. The values are
// compile-time constants, so other static initialisers can already read the table.
const uint32_t char_lower[256] = {
#define R(i) kLower[i], kLower[i + 1], kLower[i + 2], kLower[i + 3]
#define R16(i) R(i), R(i + 4), R(i + 8), R(i + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R
#undef R16
};
const uint32_t char_same[256] = {
#define R(i) kSame[i], kSame[i + 1], kSame[i + 2], kSame[i + 3]
#define R16(i) R(i), R(i + 4), R(i + 8), R(i + 12)
    R16(0),   R16(16),  R16(32),  R16(48),  R16(64),  R16(80),  R16(96),  R16(112),
    R16(128), R16(144), R16(160), R16(176), R16(192), R16(208), R16(224), R16(240),
#undef R
#undef R16
};

int char_is_nonword(int c)
{
    // Only ASCII counts as a word character; the int may carry a sign-extended byte.
    if (c < 0 || c > 0x7f)
        return 1;
    // The range test above must precede this cast, which would otherwise reduce 0x141 to 0x41 and
    // accept it as 'A'.
    return is_word(static_cast<unsigned char>(c)) ? 0 : 1;
}

int str_has_nonword_char(const char* str)
{
    if (str == nullptr)
        return 0;
    for (; *str; ++str)
        if (!is_word(static_cast<unsigned char>(*str)))
            return 1;
    return 0;
}

// With escape '$', "a-b" becomes "a$45b". Do not pass in an earlier result: the shared buffer is
// cleared before str is read. A null str returns before that and leaves the last result intact.
const char* str_mangle_ident(const char* str, char escape)
{
    if (str == nullptr)
        return nullptr;
    if (!g_mangle_ready) {
        dstrInit(&g_mangle);
        g_mangle_ready = true;
    } else {
        dstrClear(&g_mangle);
    }
    for (; *str; ++str) {
        if (is_word(static_cast<unsigned char>(*str)))
            dstrAppendChar(&g_mangle, *str);
        else
            dstrAppendPrintf(&g_mangle, "%c%d", escape, static_cast<int>(static_cast<signed char>(*str)));
    }
    return dstrValue(&g_mangle);
}
