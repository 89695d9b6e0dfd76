// Tcl list texts: quoting elements, merging words into a list and splitting it back.
#include "fsm/fsm_tcllist.h"

#include <cstring>

#include "fsm/fsm_list.h"

namespace {

// Converts between Tcl list text and separate strings. FsmListMerge works in two passes:
// FsmListScan bounds the size of each element and picks its quoting flags, then FsmListConvert
// writes it with those same flags, in braces or with backslashes. The split functions go the other
// way through one shared routine that returns pointers and strings in a single block. FsmBackslash
// is the one decoder of backslash sequences, so scanning and copying agree on where a sequence
// ends.
bool is_list_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// Copies [from, to) to out, replacing backslash sequences; returns the bytes written.
std::size_t copy_collapsed(const char* from, const char* to, char* out)
{
    // A sequence takes at least one byte and yields exactly one, so the output is never longer
    // than the input.
    char* o = out;
    while (from < to) {
        if (*from == '\\') {
            int len = 0;
            *o++ = FsmBackslash(from, &len);
            from += len;
        } else {
            *o++ = *from++;
        }
    }
    return static_cast<std::size_t>(o - out);
}

// Splits text; with collapse, unbraced elements get their backslash sequences replaced.
char** split(const char* text, int* n, bool collapse)
{
    // Set before any parsing, so a malformed text leaves the count at 0 along with the null
    // result. An empty text is no error: it gives a block whose first pointer is null.
    if (n != nullptr)
        *n = 0;
    if (text == nullptr)
        text = "";
    const std::size_t len = std::strlen(text);
    // Elements are parted by whitespace, so one more than the number of whitespace characters is
    // an upper bound. The text a {b c} has two such characters, giving 3 for its 2 elements.
    std::size_t max_count = 1;
    for (const char* p = text; *p != '\0'; ++p)
        if (is_list_space(*p))
            ++max_count;
    const std::size_t array_bytes = (max_count + 1) * sizeof(char*);
    // Holds the pointer array with its null end, then the strings with one terminator each. One
    // free releases it all, so elements must not be freed singly.
    auto* block = static_cast<char*>(FsmMemAlloc(array_bytes + len + max_count + 1));
    auto** elements = reinterpret_cast<char**>(block);
    char* out = block + array_bytes;
    std::size_t count = 0;
    const char* p = text;
    for (;;) {
        while (is_list_space(*p))
            ++p;
        if (*p == '\0')
            break;
        const char* start;
        const char* end;
        bool braced = false;
        bool quoted = false;
        if (*p == '{') {
            braced = true;
            int depth = 1;
            start = ++p;
            for (;;) {
                if (*p == '\0') {
                    FsmMemFree(block);
                    return nullptr;
                }
                // Steps over the whole sequence so that an escaped brace does not change the
                // depth.
                if (*p == '\\') {
                    int l = 0;
                    FsmBackslash(p, &l);
                    p += l;
                    continue;
                }
                if (*p == '{')
                    ++depth;
                // Only the brace that returns the depth to 0 ends the element; inner pairs stay in
                // its text.
                if (*p == '}' && --depth == 0)
                    break;
                ++p;
            }
            end = p++;
        } else if (*p == '"') {
            quoted = true;
            start = ++p;
            for (;;) {
                if (*p == '\0') {
                    FsmMemFree(block);
                    return nullptr;
                }
                if (*p == '\\') {
                    int l = 0;
                    FsmBackslash(p, &l);
                    p += l;
                    continue;
                }
                if (*p == '"')
                    break;
                ++p;
            }
            end = p++;
        } else {
            start = p;
            while (*p != '\0' && !is_list_space(*p)) {
                if (*p == '\\') {
                    int l = 0;
                    FsmBackslash(p, &l);
                    p += l;
                } else {
                    ++p;
                }
            }
            end = p;
        }
        // A closing brace or quote must be followed by whitespace or the end, so {a}b is rejected.
        if ((braced || quoted) && *p != '\0' && !is_list_space(*p)) {
            FsmMemFree(block);
            return nullptr;
        }
        elements[count++] = out;
        // Braced text is copied as it stands in both modes, so {a\tb} keeps its backslash while
        // a\tb becomes a tab between two letters when collapse is set.
        if (braced || !collapse) {
            std::memcpy(out, start, static_cast<std::size_t>(end - start));
            out += end - start;
        } else {
            out += copy_collapsed(start, end, out);
        }
        *out++ = '\0';
    }
    elements[count] = nullptr;
    if (n != nullptr)
        *n = static_cast<int>(count);
    return elements;
}

}  // namespace

// Expects p at the backslash and reports a length that includes it.
char FsmBackslash(const char* p, int* length)
{
    int len = 2;
    char result;
    switch (p[1]) {
    case 'a': result = 7; break;
    case 'b': result = 8; break;
    case 'f': result = 12; break;
    case 'n': result = 10; break;
    case 'r': result = 13; break;
    case 't': result = 9; break;
    case 'v': result = 11; break;
    // A backslash, the newline and the blanks or tabs after it together become one space.
    case '\n':
        while (p[len] == ' ' || p[len] == '\t')
            ++len;
        result = ' ';
        break;
    case 'x':
        if (is_hex(p[2])) {
            unsigned value = 0;
            // Takes all hex digits that follow but keeps the low 8 bits: \x141 has length 5 and
            // gives 0x41.
            while (is_hex(p[len]))
                value = (value << 4) | static_cast<unsigned>(hex_value(p[len++]));
            result = static_cast<char>(value & 0xFF);
        } else {
            result = 'x';
        }
        break;
    case '\0':
        // A backslash at the very end stands for itself; length 1 keeps callers from stepping past
        // the terminator.
        len = 1;
        result = '\\';
        break;
    default:
        if (p[1] >= '0' && p[1] <= '7') {
            unsigned value = 0;
            len = 1;
            // At most three octal digits are read, so \101 gives 65 with length 4.
            while (len < 4 && p[len] >= '0' && p[len] <= '7')
                value = value * 8 + static_cast<unsigned>(p[len++] - '0');
            result = static_cast<char>(value & 0xFF);
        } else {
            result = p[1];
        }
        break;
    }
    if (length != nullptr)
        *length = len;
    return result;
}

// Returns an upper bound on the bytes FsmListConvert writes, without a terminator.
int FsmListScan(const char* text, int* flags)
{
    int f = 0;
    if (text == nullptr)
        text = "";
    const std::size_t len = std::strlen(text);
    if (len == 0 || text[0] == '{' || text[0] == '"')
        f |= fsm_list_use_braces;
    int nesting = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        switch (*p) {
        case '{': ++nesting; break;
        case '}':
            // Catches a text such as }{ whose count ends at 0 although the braces do not pair.
            if (--nesting < 0)
                f |= fsm_list_dont_use_braces | fsm_list_braces_unmatched;
            break;
        case '\n': f |= fsm_list_dont_use_braces; break;
        case '[':
        case '$':
        case ';':
        case ' ':
        case '\t':
        case '\v':
        case '\f':
        case '\r': f |= fsm_list_use_braces; break;
        case '\\':
            // Inside braces a final backslash would escape the closing brace, so this text needs
            // backslash quoting.
            if (p[1] == '\0' || p[1] == '\n') {
                f |= fsm_list_dont_use_braces | fsm_list_braces_unmatched;
            } else {
                int l = 0;
                FsmBackslash(p, &l);
                // The loop's own increment supplies the last step.
                p += l - 1;
                f |= fsm_list_use_braces;
            }
            break;
        default: break;
        }
    }
    if (nesting != 0)
        f |= fsm_list_dont_use_braces | fsm_list_braces_unmatched;
    if (flags != nullptr)
        *flags = f;
    // In the worst case each byte gets a backslash; the extra 2 covers enclosing braces and the {}
    // of an empty text.
    return static_cast<int>(2 * len + 2);
}

// Writes no terminator and returns the byte count. The flags must come from FsmListScan on the
// same text: "a b" becomes {a b}, while "a}" becomes a\}.
int FsmListConvert(const char* text, char* out, int flags)
{
    char* o = out;
    if (text == nullptr || *text == '\0') {
        out[0] = '{';
        out[1] = '}';
        return 2;
    }
    // The flag against braces wins when both are set.
    if ((flags & fsm_list_use_braces) != 0 && (flags & fsm_list_dont_use_braces) == 0) {
        *o++ = '{';
        const std::size_t n = std::strlen(text);
        std::memcpy(o, text, n);
        o += n;
        *o++ = '}';
        return static_cast<int>(o - out);
    }
    const char* s = text;
    if (*s == '{') {
        // A leading brace would start a braced element: escape it, which leaves the
        // remaining braces unbalanced.
        *o++ = '\\';
        *o++ = '{';
        ++s;
        flags |= fsm_list_braces_unmatched;
    }
    for (; *s != '\0'; ++s) {
        switch (*s) {
        case ']':
        case '[':
        case '$':
        case ';':
        case ' ':
        case '\\':
        case '"': *o++ = '\\'; break;
        case '{':
        case '}':
            if ((flags & fsm_list_braces_unmatched) != 0)
                *o++ = '\\';
            break;
        case '\f':
            *o++ = '\\';
            *o++ = 'f';
            // The letter already replaces the control character, so the plain copy after the
            // switch is skipped.
            continue;
        case '\n':
            *o++ = '\\';
            *o++ = 'n';
            continue;
        case '\r':
            *o++ = '\\';
            *o++ = 'r';
            continue;
        case '\t':
            *o++ = '\\';
            *o++ = 't';
            continue;
        case '\v':
            *o++ = '\\';
            *o++ = 'v';
            continue;
        default: break;
        }
        *o++ = *s;
    }
    return static_cast<int>(o - out);
}

// Tells whether an element appended at end needs a separating space first. An escaped space
// belongs to the element before it and does not separate.
bool FsmListNeedSpace(const char* start, const char* end)
{
    if (end == start)
        return false;
    const char* p = end - 1;
    if (*p != '{')
        return !(is_list_space(*p) && (p == start || p[-1] != '\\'));
    // Looks behind a run of opening braces: "a {" starts a sublist and needs no space, "a{" ends
    // in an ordinary character and does.
    do {
        if (p == start)
            return false;
        --p;
    } while (*p == '{');
    return !is_list_space(*p);
}

char* FsmListMerge(int n, const char* const* texts)
{
    if (n <= 0) {
        // Allocated even when empty, so FsmListMergeFree applies to every result.
        auto* empty = static_cast<char*>(FsmMemAlloc(1));
        empty[0] = '\0';
        return empty;
    }
    std::size_t total = 0;
    auto* flags = static_cast<int*>(FsmMemAlloc(static_cast<std::size_t>(n) * sizeof(int)));
    // The added byte pays for the separating space. The flags are kept for the second pass, which
    // must quote as the sizes assumed.
    for (int i = 0; i < n; ++i)
        total += static_cast<std::size_t>(FsmListScan(texts[i], &flags[i])) + 1;
    auto* out = static_cast<char*>(FsmMemAlloc(total + 1));
    char* o = out;
    for (int i = 0; i < n; ++i) {
        if (i != 0)
            *o++ = ' ';
        // Null and empty texts become {}, so "a", "b c" and "" merge to a {b c} {}.
        o += FsmListConvert(texts[i], o, flags[i]);
    }
    *o = '\0';
    FsmMemFree(flags);
    return out;
}

void FsmListMergeFree(char* merged) { FsmMemFree(merged); }

char** FsmListSplit(const char* text, int* n) { return split(text, n, true); }

char** FsmListSplitRaw(const char* text, int* n) { return split(text, n, false); }

void FsmListSplitFree(char** elements) { FsmMemFree(elements); }
