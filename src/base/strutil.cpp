// String and path helpers.
#include "base/strutil.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "base/alloc_fail.h"
#include "base/chartab.h"
#include "platform/file_ops.h"

namespace {

// Trims, copies, joins and compares NUL-terminated text with the help of the shared character
// tables. Trimming and slash conversion edit the caller's buffer, while the joins measure first
// and then fill one malloc block. The comparisons share one pattern: each character is mapped
// through a table, which decides whether case counts, and the first difference gives the sign of
// the result. Natural order adds a step that reads whole digit runs as numbers.
bool white(char c) { return char_is_white(static_cast<unsigned char>(c)); }

bool digit(char c) { return (char_class[static_cast<unsigned char>(c)] & CC_DIGIT) != 0; }

// Both joins get their block here, so a failed allocation is reported once, and they return NULL
// if the report comes back.
char* join_block(size_t size)
{
    auto* p = static_cast<char*>(malloc(size));
    if (p == nullptr)
        report_alloc_failure(size);
    return p;
}

// A digit run at p, read as a signed decimal that saturates at the 64-bit limits. The run
// is negative when a minus sign stands right before it at the start of the string or
// after '[' or '('.
long long read_number(const char* start, const char* p, const char** end)
{
    char* stop = nullptr;
    // strtoll sets errno on overflow; restoring it keeps a comparison free of side effects for the
    // caller.
    int saved = errno;
    long long v = strtoll(p, &stop, 10);
    errno = saved;
    *end = stop;
    // In "x[-3]" the run reads as -3, but in "a-3" the dash is a separator and the run stays 3.
    // The test against start comes first so that p[-2] is never read from before the string.
    if (p > start && p[-1] == '-' && (p - 1 == start || p[-2] == '[' || p[-2] == '('))
        v = v == LLONG_MIN ? LLONG_MAX : -v;
    return v;
}

}  // namespace

const char* skip_blanks(const char* str)
{
    if (str == nullptr)
        return nullptr;
    while (white(*str))
        ++str;
    return str;
}

char* str_trim(char* str, int mode)
{
    if (str == nullptr || *str == '\0' || mode < 0 || mode > 2)
        return str;
    if (mode != 1) {
        char* last = str + strlen(str) - 1;
        // The scan stops at the first character, so a string of white space alone reaches the next
        // test and becomes empty.
        while (last > str && white(*last))
            --last;
        if (last == str && white(*last)) {
            *str = '\0';
            return str;
        }
        last[1] = '\0';
    }
    // The result may point inside the buffer, so a caller that owns a heap block must keep the
    // original address to free it.
    if (mode != 2)
        while (white(*str))
            ++str;
    return str;
}

size_t str_length(const char* str) { return str == nullptr ? 0 : strlen(str); }

char* str_copy_n(char* dst, const char* src, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[i];
        if (src[i] == '\0')
            break;
    }
    return dst;
}

char* path_forward_slashes_to_blank(char* str)
{
    for (; *str != '\0' && *str != ' ' && *str != '\t'; ++str)
        if (*str == '\\')
            *str = '/';
    return str;
}

unsigned apply_umask(unsigned mode)
{
    // A mask changed after the first call is not noticed.
    static const unsigned mask = plat_umask_get();
    return mode & ~mask;
}

char* str_join(const char* sep, ...)
{
    // The first pass sizes the block and the second fills it, so both must count separators alike.
    // With ", " and the strings "a" and "bc" the total is 1 + 1 + 2 + 2 = 6, terminator included.
    size_t sep_len = str_length(sep);
    size_t total = 1;
    bool first = true;
    va_list args;
    va_start(args, sep);
    while (const char* s = va_arg(args, const char*)) {
        total += strlen(s) + (first ? 0 : sep_len);
        first = false;
    }
    va_end(args);
    char* out = join_block(total);
    if (out == nullptr)
        return nullptr;
    char* p = out;
    first = true;
    va_start(args, sep);
    while (const char* s = va_arg(args, const char*)) {
        if (!first && sep_len > 0) {
            memcpy(p, sep, sep_len);
            p += sep_len;
        }
        size_t n = strlen(s);
        memcpy(p, s, n);
        p += n;
        first = false;
    }
    va_end(args);
    *p = '\0';
    return out;
}

char* str_join_argv(const char* sep, int count, const char* const* argv)
{
    size_t sep_len = str_length(sep);
    size_t total = 1;
    // A NULL entry counts as an empty string and keeps its separator, so "a", NULL, "b" joined
    // with "," gives "a,,b"; in str_join a NULL ends the list instead.
    for (int i = 0; i < count; ++i)
        total += str_length(argv[i]) + (i > 0 ? sep_len : 0);
    char* out = join_block(total);
    if (out == nullptr)
        return nullptr;
    char* p = out;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && sep_len > 0) {
            memcpy(p, sep, sep_len);
            p += sep_len;
        }
        size_t n = str_length(argv[i]);
        if (n > 0)
            memcpy(p, argv[i], n);
        p += n;
    }
    *p = '\0';
    return out;
}

int natural_compare_with(const char* a, const char* b, const uint32_t* table)
{
    const char* pa = a;
    const char* pb = b;
    bool numbers = true;
    for (;;) {
        // For "a2" and "a10" the letters match, then 2 against 10 gives -1, where plain character
        // order would put "a10" first.
        if (numbers && digit(*pa) && digit(*pb)) {
            const char* ea = nullptr;
            const char* eb = nullptr;
            long long na = read_number(a, pa, &ea);
            long long nb = read_number(b, pb, &eb);
            if (na != nb)
                return na < nb ? -1 : 1;
            // Equal values of equal length are skipped whole. For "a02" and "a2" the lengths
            // differ, so '0' is compared with '2' and "a02" sorts first rather than counting as
            // equal.
            if (ea - pa == eb - pb) {
                pa = ea;
                pb = eb;
                continue;
            }
            // Same value spelled with different leading zeros: from here on the rest
            // compares character by character, digits included.
            numbers = false;
        }
        auto ca = static_cast<unsigned char>(table[static_cast<unsigned char>(*pa)]);
        auto cb = static_cast<unsigned char>(table[static_cast<unsigned char>(*pb)]);
        // Testing ca alone for the end is enough: if only b has ended, the two codes differ and
        // the result is positive.
        if (ca == 0 || ca != cb)
            return static_cast<int>(ca) - static_cast<int>(cb);
        ++pa;
        ++pb;
    }
}

int natural_compare(const char* a, const char* b) { return natural_compare_with(a, b, char_same); }

int natural_compare_nocase(const char* a, const char* b) { return natural_compare_with(a, b, char_lower); }

// Each name picks its own table from its first character, so both must be readable even when n is
// 0. "Foo" equals "foo", while "\Foo" against "\foo" gives 'F' - 'f' = -32.
int hdl_name_compare_n(const char* a, const char* b, size_t n)
{
    // Extended identifiers and character literals are case-sensitive; plain names are not.
    const uint32_t* ta = (*a == '\\' || *a == '\'') ? char_same : char_lower;
    const uint32_t* tb = (*b == '\\' || *b == '\'') ? char_same : char_lower;
    for (size_t i = 0; i < n; ++i) {
        auto ca = static_cast<int>(static_cast<unsigned char>(ta[static_cast<unsigned char>(a[i])]));
        auto cb = static_cast<int>(static_cast<unsigned char>(tb[static_cast<unsigned char>(b[i])]));
        if (ca != cb)
            return ca - cb;
        // Both names ended together, so nothing past the terminators is read even when n is
        // larger.
        if (ca == 0)
            return 0;
    }
    return 0;
}

// With the largest possible limit, only a difference or the terminator ends the comparison.
int hdl_name_compare(const char* a, const char* b) { return hdl_name_compare_n(a, b, SIZE_MAX); }
