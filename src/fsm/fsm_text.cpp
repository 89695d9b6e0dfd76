// The widget's own text routines.
#include "fsm/fsm_text.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Classifies, compares, searches and splits zero-terminated texts, mostly byte by byte. The class
// table is computed at compile time and then exported as a plain array for the inline tests in the
// header. The attribute lookups share one prefix test, walk their list from the front and return
// pointers into the entries, not copies, so a result lasts only as long as its entry. Two
// process-wide variables outlive a call, the tokenizer's position and the date text, so each
// serves one user at a time.
constexpr std::array<unsigned char, 256> make_classes()
{
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        unsigned char bits = 0;
        if (c >= 'A' && c <= 'Z')
            bits |= fsm_cc_upper;
        if (c >= 'a' && c <= 'z')
            bits |= fsm_cc_lower;
        if (c >= '0' && c <= '9')
            bits |= fsm_cc_digit;
        // Bytes 9 to 13 also get the control bit below, so a tab ends up as 0x28, while a plain
        // space is 0x08 alone.
        if (c == ' ' || (c >= 9 && c <= 13))
            bits |= fsm_cc_space;
        // Must follow the letter and digit tests: punctuation is whatever printable byte has no
        // bit yet.
        if (c > 32 && c < 127 && bits == 0)
            bits |= fsm_cc_punct;
        if (c < 32 || c == 127)
            bits |= fsm_cc_cntrl;
        // Only the letters get this bit. FsmIsXDigit masks with 0x44 to take in the digits as
        // well.
        if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
            bits |= fsm_cc_hex;
        t[static_cast<std::size_t>(c)] = bits;
    }
    return t;
}

constexpr std::array<unsigned char, 256> kClasses = make_classes();

// Folds ASCII capitals only, 'Q' (81) to 'q' (113). Callers cast to unsigned char first, so bytes
// above 127 arrive as positive values and pass through unchanged.
inline int fold(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the next FsmTxtTok(nullptr, ...) resumes, inside the caller's own text; null once the last
// token is out.
char* g_tok_pos = nullptr;
char g_date[32];

// Compares name parts; `paren` lets "(" end a name too.
int name_cmp(const char* a, const char* b, bool paren)
{
    // Two names are equal when both end at the same place, whatever ends them: with paren,
    // "fill=red" equals "fill(x)=blue". If only one ends, its ending byte differs from the
    // other's, so the result is never 0.
    auto ends = [paren](char c) { return c == '\0' || c == '=' || (paren && c == '('); };
    for (;; ++a, ++b) {
        const bool ea = ends(*a);
        const bool eb = ends(*b);
        if (ea && eb)
            return 0;
        if (ea || eb || *a != *b)
            return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
    }
}

// Whether entry starts with name followed by "=" or "(".
bool attr_matches(const char* name, const char* entry, std::size_t name_len)
{
    // Equality over name_len bytes proves that entry is at least that long, so reading
    // entry[name_len] stays within the text. An entry that is just the bare name does not match.
    return entry != nullptr && std::strncmp(entry, name, name_len) == 0 &&
           (entry[name_len] == '=' || entry[name_len] == '(');
}

// Walks text and pattern together and recurses only for "*", trying the rest of the pattern at
// each possible place. "*.c" against "a.b.c" first tries ".b.c", fails at 'b', then tries the last
// ".c" and succeeds.
bool glob(const char* str, const char* pattern, bool nocase)
{
    const char* const pstart = pattern;
    for (;;) {
        char p = *pattern;
        if (p == '\0')
            return *str == '\0';
        // With the text used up only "*" can still match. This also lets the branches below step
        // over one text byte without testing for the end.
        if (*str == '\0' && p != '*')
            return false;
        if (p == '*') {
            // A run of stars counts as one, and a star that ends the pattern accepts any
            // remainder, even an empty one.
            while (*++pattern == '*') {}
            p = *pattern;
            if (p == '\0')
                return true;
            const int ch2 = nocase ? fold(static_cast<unsigned char>(p)) : static_cast<unsigned char>(p);
            for (;;) {
                // Skip quickly to the next place where a plain pattern character fits.
                if (p != '[' && p != '?' && p != '\\') {
                    while (*str != '\0') {
                        const int ch1 = static_cast<unsigned char>(*str);
                        if (ch2 == ch1 || (nocase && ch2 == fold(ch1)))
                            break;
                        ++str;
                    }
                }
                if (glob(str, pattern, nocase))
                    return true;
                // Tested after the attempt and before the step, so str never moves past the
                // terminating zero.
                if (*str == '\0')
                    return false;
                ++str;
            }
        }
        if (p == '?') {
            ++pattern;
            ++str;
            continue;
        }
        if (p == '[') {
            ++pattern;
            int ch1 = static_cast<unsigned char>(*str++);
            if (nocase)
                ch1 = fold(ch1);
            for (;;) {
                // Reaching the end of the set means that no member fitted; an empty set "[]"
                // therefore matches nothing.
                if (*pattern == ']' || *pattern == '\0')
                    return false;
                int start = static_cast<unsigned char>(*pattern++);
                if (nocase)
                    start = fold(start);
                if (*pattern == '-') {
                    ++pattern;
                    if (*pattern == '\0')
                        return false;
                    int end = static_cast<unsigned char>(*pattern++);
                    if (nocase)
                        end = fold(end);
                    // The bounds may come in either order, so "[z-a]" accepts the same bytes as
                    // "[a-z]".
                    if ((start <= ch1 && ch1 <= end) || (end <= ch1 && ch1 <= start))
                        break;
                } else if (start == ch1) {
                    break;
                }
            }
            // Skip the rest of the set; an unclosed set ends the pattern.
            while (*pattern != ']') {
                if (*pattern == '\0') {
                    // Steps back so that the increment after the loop lands on the zero again
                    // instead of beyond it. "[ab" thus still matches "a".
                    if (pattern > pstart)
                        --pattern;
                    break;
                }
                ++pattern;
            }
            ++pattern;
            continue;
        }
        // Drops the backslash and falls through to the plain comparison, so "\*" matches only a
        // star. A backslash at the very end matches nothing.
        if (p == '\\') {
            ++pattern;
            if (*pattern == '\0')
                return false;
        }
        int c1 = static_cast<unsigned char>(*str++);
        int c2 = static_cast<unsigned char>(*pattern++);
        if (nocase) {
            c1 = fold(c1);
            c2 = fold(c2);
        }
        if (c1 != c2)
            return false;
    }
}

}  // namespace

// The macros spell out the 256 initialisers as four groups of 64, each made of eight groups of
// eight, so the array takes its values from kClasses and cannot drift from it.
const unsigned char FsmCharClass[256] = {
#define R(i) kClasses[i]
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

std::size_t FsmTxtLen(const char* s) { return std::strlen(s); }
char* FsmTxtCpy(char* dst, const char* src) { return std::strcpy(dst, src); }
// Writes exactly n bytes: "ab" with n = 4 gives 'a', 'b' and two zeros. A source of n or more
// characters leaves dst without a terminating zero.
char* FsmTxtNCpy(char* dst, const char* src, std::size_t n)
{
    std::size_t i = 0;
    for (; i < n && src[i] != '\0'; ++i)
        dst[i] = src[i];
    for (; i < n; ++i)
        dst[i] = '\0';
    return dst;
}
char* FsmTxtCat(char* dst, const char* src) { return std::strcat(dst, src); }

int FsmTxtCmp(const char* a, const char* b)
{
    for (; *a != '\0' && *a == *b; ++a, ++b) {}
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

int FsmTxtNCmp(const char* a, const char* b, std::size_t n)
{
    for (; n > 0; --n, ++a, ++b) {
        if (*a != *b || *a == '\0')
            return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
    }
    return 0;
}

int FsmTxtCaseCmp(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const int ca = fold(static_cast<unsigned char>(*a));
        const int cb = fold(static_cast<unsigned char>(*b));
        // Equal and zero means both texts ended together. If one ends early its zero takes part in
        // the difference: "AB" against "abc" gives 0 - 99 = -99.
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int FsmTxtNCaseCmp(const char* a, const char* b, std::size_t n)
{
    for (; n > 0; --n, ++a, ++b) {
        const int ca = fold(static_cast<unsigned char>(*a));
        const int cb = fold(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0)
            return ca - cb;
    }
    return 0;
}

const char* FsmTxtChr(const char* s, int c) { return std::strchr(s, c); }
const char* FsmTxtRChr(const char* s, int c) { return std::strrchr(s, c); }
std::size_t FsmTxtCSpn(const char* s, const char* reject) { return std::strcspn(s, reject); }
const char* FsmTxtStr(const char* hay, const char* needle) { return std::strstr(hay, needle); }

const char* FsmTxtRStr(const char* hay, const char* needle)
{
    const std::size_t hl = std::strlen(hay);
    const std::size_t nl = std::strlen(needle);
    if (nl > hl)
        return nullptr;
    // Starts at the last place where needle still fits and counts down to 0, so the first hit is
    // the rightmost. An empty needle yields the end of hay.
    for (std::size_t i = hl - nl + 1; i-- > 0;)
        if (std::memcmp(hay + i, needle, nl) == 0)
            return hay + i;
    return nullptr;
}

// Cuts the text in place by writing a zero over the delimiter after each token, so the text must
// be writable and stay alive until the last call. "a,b" with "," gives "a", then "b", then null.
char* FsmTxtTok(char* s, const char* delim)
{
    if (s == nullptr)
        s = g_tok_pos;
    if (s == nullptr)
        return nullptr;
    s += std::strspn(s, delim);
    if (*s == '\0') {
        g_tok_pos = nullptr;
        return nullptr;
    }
    char* end = s + std::strcspn(s, delim);
    if (*end != '\0') {
        *end = '\0';
        g_tok_pos = end + 1;
    } else {
        g_tok_pos = nullptr;
    }
    return s;
}

long FsmTxtToL(const char* s, char** end, int base) { return std::strtol(s, end, base); }
unsigned long FsmTxtToUL(const char* s, char** end, int base) { return std::strtoul(s, end, base); }

void* FsmMemMove(void* dst, const void* src, std::size_t n) { return std::memmove(dst, src, n); }
void* FsmMemCopy(void* dst, const void* src, std::size_t n) { return std::memcpy(dst, src, n); }
void* FsmMemSet(void* dst, int c, std::size_t n) { return std::memset(dst, c, n); }
void FsmMemZero(void* dst, std::size_t n) { std::memset(dst, 0, n); }

const char* FsmTxtError() { return std::strerror(errno); }

int64_t FsmTime() { return static_cast<int64_t>(std::time(nullptr)); }

struct tm* FsmLocalTime(const int64_t* t)
{
    const std::time_t tt = static_cast<std::time_t>(*t);
    return std::localtime(&tt);
}

int64_t FsmCpuMillis()
{
    // Widens to 64 bits and multiplies before dividing, which keeps the part below a second: at
    // 1,000,000 ticks per second, 1,234,567 ticks give 1234.
    return static_cast<int64_t>(std::clock()) * 1000 / static_cast<int64_t>(CLOCKS_PER_SEC);
}

void FsmAbort() { std::abort(); }

// The result carries a strength as well as a sign: 1 or -1 when the names differ only in one digit
// run, 2 or -2 otherwise. "a10" against "a9" gives 1, "a10x" against "a9y" gives 2.
int FsmNaturalCmp(const char* a, const char* b)
{
    for (;;) {
        while (*a == *b && !is_digit(*a)) {
            if (*a == '\0')
                return 0;
            ++a;
            ++b;
        }
        if (is_digit(*a) && is_digit(*b)) {
            int diff = 0;
            while (is_digit(*a) && is_digit(*b)) {
                // Keeps only the first differing digit, which decides between runs of equal
                // length. A longer run overrides it below: for "10" and "9" the -8 found here
                // becomes 1.
                if (diff == 0)
                    diff = *a - *b;
                ++a;
                ++b;
            }
            // A longer run is greater whatever its digits.
            if (is_digit(*a))
                diff = 1;
            else if (is_digit(*b))
                diff = -1;
            if (diff != 0) {
                while (is_digit(*a))
                    ++a;
                while (is_digit(*b))
                    ++b;
                const int magnitude = std::strcmp(a, b) == 0 ? 1 : 2;
                return diff < 0 ? -magnitude : magnitude;
            }
            // The runs were identical and the next bytes agree too, so the scan goes on, or
            // returns 0 at the top if both texts are at their end.
            if (*a == *b)
                continue;
        }
        // Signed bytes put those above 127 before ASCII: 0xE9 counts as -23 and sorts ahead of
        // 'a'.
        const int d = static_cast<signed char>(*a) - static_cast<signed char>(*b);
        return d < 0 ? -2 : 2;
    }
}

int FsmNameCmp(const char* a, const char* b) { return name_cmp(a, b, true); }
int FsmNameCmpEq(const char* a, const char* b) { return name_cmp(a, b, false); }

bool FsmGlobMatch(const char* text, const char* pattern, bool caseSensitive)
{
    return glob(text, pattern, !caseSensitive);
}

const char* AttrListEntry(const char* name, List list)
{
    const std::size_t nl = std::strlen(name);
    for (int i = 0; i < ListCount(list); ++i) {
        const char* e = static_cast<const char*>(ListPtrs(list)[i]);
        if (attr_matches(name, e, nl))
            return e;
    }
    return nullptr;
}

int AttrListIndex(const char* name, List list, const char** value)
{
    const std::size_t nl = std::strlen(name);
    for (int i = 0; i < ListCount(list); ++i) {
        const char* e = static_cast<const char*>(ListPtrs(list)[i]);
        if (attr_matches(name, e, nl)) {
            if (value != nullptr) {
                const char* eq = std::strchr(e, '=');
                *value = eq != nullptr ? eq + 1 : nullptr;
            }
            return i;
        }
    }
    // Larger than any real index, so an absent name compares after every present one. In this case
    // *value is left untouched.
    return INT_MAX;
}

const char* AttrListFind(const char* name, List list, const char** args)
{
    if (args != nullptr)
        *args = nullptr;
    const std::size_t nl = std::strlen(name);
    for (int i = 0; i < ListCount(list); ++i) {
        const char* e = static_cast<const char*>(ListPtrs(list)[i]);
        if (!attr_matches(name, e, nl))
            continue;
        const char* eq = std::strchr(e, '=');
        // *args points at "(" and runs on to the end of the entry: "label(x)=y" gives "(x)=y" here
        // and "y" as the value.
        if (e[nl] == '(' && args != nullptr)
            *args = e + nl;
        // Null also stands for a matching entry without "=", so the result alone does not tell it
        // from an absent name.
        if (eq == nullptr)
            return nullptr;
        return eq + 1;
    }
    return nullptr;
}

const char* FsmDateTextOf(int64_t t)
{
    static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t tt = static_cast<std::time_t>(t);
    struct tm parts {};
    // Fills a local record, leaving the shared result behind FsmLocalTime alone. A time that
    // cannot be converted gives an empty text.
    if (localtime_r(&tt, &parts) == nullptr) {
        g_date[0] = '\0';
        return g_date;
    }
    const int mon = parts.tm_mon >= 0 && parts.tm_mon < 12 ? parts.tm_mon : 0;
    // tm_year counts from 1900, so 124 prints as 2024, as in "05 Mar 2024 09:07". The next call
    // overwrites the text.
    std::snprintf(g_date, sizeof g_date, "%02d %s %d %02d:%02d", parts.tm_mday, months[mon],
                  parts.tm_year + 1900, parts.tm_hour, parts.tm_min);
    return g_date;
}

const char* FsmDateText() { return FsmDateTextOf(FsmTime()); }
