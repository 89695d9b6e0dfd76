// Wildcard patterns over object names of designs and waveform logs.
#include "types/name_pattern.h"

#include "base/chartab.h"

#include <cstdio>
#include <cstring>

namespace {

unsigned char fold(unsigned char c, bool exact)
{
    return exact ? c : static_cast<unsigned char>(char_lower[c]);
}

// Equality of the whole texts, ignoring case unless exact.
bool same_text(const char* a, const char* b, bool exact)
{
    for (;; ++a, ++b) {
        const unsigned char ca = fold(static_cast<unsigned char>(*a), exact);
        const unsigned char cb = fold(static_cast<unsigned char>(*b), exact);
        if (ca != cb)
            return false;
        if (ca == '\0')
            return true;
    }
}

// Matches one bracket set at p (just after '[') against c. Sets *end to the character
// after the set's ']' (or to the pattern's end). Returns -1 when a range has no end
// character, else 1 when c is accepted, 0 when not.
int match_set(const char* p, unsigned char c, bool exact, const char** end)
{
    bool negate = false;
    if (*p == '^') {
        negate = true;
        ++p;
    }
    const unsigned char nc = fold(c, exact);
    bool found = false;
    while (*p && *p != ']') {
        const unsigned char lo = fold(static_cast<unsigned char>(*p), exact);
        if (p[1] == '-') {
            if (p[2] == '\0' || p[2] == ']')
                return -1;
            const unsigned char hi = fold(static_cast<unsigned char>(p[2]), exact);
            if (nc >= lo && nc <= hi)
                found = true;
            p += 3;
        } else {
            if (nc == lo)
                found = true;
            ++p;
        }
    }
    *end = *p == ']' ? p + 1 : p;
    return found != negate ? 1 : 0;
}

// 1 match, 0 no match, kExhausted: no match, and a '*' of this pattern tried every rest
// of the name. Retries all run with the same options, so when a later '*' has tried every
// position, moving an earlier '*' further cannot help: the caller's retries stop there,
// which keeps patterns with many stars from taking exponential time.
constexpr int kExhausted = -1;

int match(const char* pattern, const char* name, bool exact, bool sets, bool exclude, bool ranges,
          bool in_retry)
{
    if (!pattern || !name)
        return 0;
    // An escaped pattern keeps its case, also in the whole-text comparison.
    if (pattern[0] == '\\')
        exact = true;
    if (same_text(pattern, name, exact))
        return 1;
    if (exclude && name[0] == '<' && !in_retry)
        return 0;

    const char* p = pattern;
    const char* n = name;
    for (;;) {
        const char pc = *p;
        if (pc == '\0')
            return *n == '\0';
        if (pc == '*') {
            if (p[1] == '\0')
                return 1;
            // Retries see the rest of the name; internal names are then fair game.
            for (const char* from = n;; ++from) {
                const int r = match(p + 1, from, exact, sets, true, false, true);
                if (r != 0)
                    return r;
                if (*from == '\0')
                    return kExhausted;
            }
        }
        if (pc == '?') {
            if (*n == '\0')
                return 0;
            ++p;
            ++n;
            continue;
        }
        if (pc == '[' && sets) {
            if (*n == '\0')
                return 0;
            const char* end = nullptr;
            const int r = match_set(p + 1, static_cast<unsigned char>(*n), exact, &end);
            if (r != 1)
                return 0;
            p = end;
            ++n;
            continue;
        }
        if (pc == '[' && ranges) {
            int lo = 0, hi = 0;
            if (std::sscanf(p + 1, "%d-%d", &lo, &hi) == 2 || std::sscanf(p + 1, "%d:%d", &lo, &hi) == 2) {
                int index = 0;
                if (std::sscanf(n, "[%d]", &index) != 1 || index < lo || index > hi)
                    return 0;
                const char* pe = std::strchr(p, ']');
                const char* ne = std::strchr(n, ']');
                if (!pe || !ne)
                    return 0;
                p = pe + 1;
                n = ne + 1;
                continue;
            }
        }
        if (pc == '\\') {
            if (*n == '\0' || p[1] != *n)
                return 0;
            p += 2;
            ++n;
            continue;
        }
        if (*n == '\0' ||
            fold(static_cast<unsigned char>(pc), exact) != fold(static_cast<unsigned char>(*n), exact))
            return 0;
        ++p;
        ++n;
    }
}

}  // namespace

int glob_match_worker(const char* pattern, const char* name, int exact_case, int bracket_sets,
                      int exclude_internal, int index_ranges)
{
    return match(pattern, name, exact_case != 0, bracket_sets != 0, exclude_internal != 0, index_ranges != 0,
                 false) == 1
               ? 1
               : 0;
}
