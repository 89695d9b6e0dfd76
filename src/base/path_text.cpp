// Path text: tails, directory parts, absolute and relative forms.
#include "base/path_text.h"

#include "platform/cwd.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

namespace {

// Splits, normalises and relates paths as plain text, without asking the file system whether
// anything exists. Both '/' and '\' count as separators while a path is read, and
// path_make_absolute turns the result to '/' at its end. path_relative_to builds on that: it makes
// both paths absolute first, so it can compare them by '/' alone. Functions that fill a caller's
// buffer return NULL when the result does not fit, with errno set to ERANGE.
bool is_sep(char c) { return c == '/' || c == '\\'; }

// The shared result of path_dir; grown, never shrunk.
std::string g_dir_part;

}  // namespace

// Returns a pointer into path, not a copy. A path ending in a separator has an empty tail.
const char* path_tail(const char* path)
{
    if (!path)
        return nullptr;
    const char* tail = path;
    for (const char* p = path; *p; ++p)
        if (is_sep(*p))
            tail = p + 1;
    return tail;
}

// The result lives in one shared string, so the next successful call overwrites it. "/x" gives an
// empty string, while a path without a separator gives NULL.
const char* path_dir(const char* path)
{
    if (!path)
        return nullptr;
    // A backslash anywhere wins: such paths came from a Windows-style source.
    const char* cut = strrchr(path, '\\');
    if (!cut)
        cut = strrchr(path, '/');
    if (!cut)
        return nullptr;
    g_dir_part.assign(path, static_cast<size_t>(cut - path));
    return g_dir_part.c_str();
}

int path_is_absolute(const char* path) { return path && is_sep(path[0]) ? 1 : 0; }

char* getcwd_slashes(char* buf, size_t size)
{
    // A '\' in a Linux directory name is part of the name, not a separator: leave it.
    std::string cwd;
    if (!buf || !plat_getcwd(&cwd))
        return nullptr;
    // The extra byte is for the terminating NUL.
    if (cwd.size() + 1 > size) {
        errno = ERANGE;
        return nullptr;
    }
    memcpy(buf, cwd.c_str(), cwd.size() + 1);
    return buf;
}

const char* native_path(const char* path) { return path; }

// Returns the terminating NUL's position, not the start of the text.
char* path_forward_slashes(char* text)
{
    char* p = text;
    for (; *p; ++p)
        if (*p == '\\')
            *p = '/';
    return p;
}

char* str_tolower(char* text)
{
    for (char* p = text; *p; ++p)
        *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    return text;
}

// Writes a base into buf (its current text when base_in_buf is set, else the working directory),
// then appends path piece by piece, resolving "./" and ".." as it goes. An absolute path starts
// from an empty buffer.
char* path_make_absolute(const char* path, char* buf, size_t size, int base_in_buf)
{
    if (!buf)
        return const_cast<char*>(path);
    if (size == 0) {
        errno = ERANGE;
        return nullptr;
    }
    const bool absolute = path_is_absolute(path);
    size_t len = 0;
    if (base_in_buf && !absolute) {
        // A length equal to size means buf holds no NUL, so its text cannot serve as a base.
        len = strnlen(buf, size);
        if (len == size) {
            errno = ERANGE;
            return nullptr;
        }
    } else if (!absolute) {
        if (!getcwd_slashes(buf, size))
            return nullptr;
        len = strlen(buf);
    } else {
        buf[0] = '\0';
    }
    const bool has_base = !absolute;
    if (has_base && len < size) {
        // Drops a final "/." from the base, then ends it with one separator: "/a/." becomes "/a/".
        if (len > 1 && buf[len - 2] == '/' && buf[len - 1] == '.')
            len -= 2;
        if (len < size && !(len > 0 && is_sep(buf[len - 1])))
            buf[len++] = '/';
    }
    const bool rooted = (has_base ? len > 0 && is_sep(buf[0]) : absolute);

    bool at_start = true;
    const char* p = path;
    while (*p) {
        if (at_start && p[0] == '.' && is_sep(p[1])) {
            p += 2;
            continue;
        }
        // Removes the last written component. With base "/a/b/" and path "../c", i goes from 5
        // back to 3 and len becomes 2, leaving "/a"; the copied "/c" then gives "/a/c".
        if (at_start && p[0] == '.' && p[1] == '.' && (p[2] == '\0' || is_sep(p[2]))) {
            // At most the root is written, so there is no component to remove.
            if (len <= 1) {
                errno = ENOTDIR;
                return nullptr;
            }
            size_t i = len;
            if (is_sep(buf[i - 1]))
                --i;  // the separator that ends the written text
            while (i > 0 && !is_sep(buf[i - 1]))
                --i;
            if (i == 0) {
                errno = ENOTDIR;
                return nullptr;
            }
            len = i - 1;  // on that separator: the one after ".." lands there
            p += 2;
            at_start = false;
            continue;
        }
        if (len >= size) {
            errno = ERANGE;
            return nullptr;
        }
        buf[len++] = *p;
        at_start = is_sep(*p);
        ++p;
    }
    // "/a/.." leaves nothing before the root's separator: the result is the root.
    if (len == 0 && rooted) {
        if (size < 2) {
            errno = ERANGE;
            return nullptr;
        }
        buf[len++] = '/';
    }
    // The loop can fill buf to its last byte; the NUL still needs one.
    if (len >= size) {
        errno = ERANGE;
        return nullptr;
    }
    buf[len] = '\0';
    path_forward_slashes(buf);
    return buf;
}

// Drops the last component of both paths and compares what is left. For target "/a/b/x" and from
// "/a/c/y" the common part ends at the '/' at index 2; one "../" leaves "c", and the rest of
// target gives "../b/x".
const char* path_relative_to(const char* target, const char* from, char* out, size_t size)
{
    char a[PATH_MAX];
    char b[PATH_MAX];
    if (!path_make_absolute(from, a, sizeof a, 0) || !path_make_absolute(target, b, sizeof b, 0))
        return nullptr;
    char* a_cut = strrchr(a, '/');
    if (a_cut)
        *a_cut = '\0';
    char* b_cut = strrchr(b, '/');
    if (b_cut)
        *b_cut = '\0';

    size_t i = 0;
    size_t last_sep = 0;
    bool have_sep = false;
    // Remembers the last common '/', because a match can stop inside a name: "/ab" and "/ac" share
    // only the root.
    while (b[i] && a[i] == b[i]) {
        if (a[i] == '/') {
            last_sep = i;
            have_sep = true;
        }
        ++i;
    }
    if (b[i] == '\0' && a[i] == '/') {  // target's directory holds from's: cut on a component
        last_sep = i;
        have_sep = true;
    }
    // from's directory is a prefix of target's: whole components only.
    if (a[i] == '\0' && (b[i] == '\0' || b[i] == '/'))
        return target;

    size_t ups = 1;
    // One step for the first component of from below the common part and one for each '/' after
    // it. When the common part ends exactly at i, that slash is skipped so it is not counted.
    for (size_t j = have_sep && last_sep == i ? i + 1 : i; a[j]; ++j)
        if (a[j] == '/')
            ++ups;
    // Puts back the separator cut above, so that b again includes target's last component.
    if (b_cut)
        *b_cut = '/';
    std::string rel;
    for (size_t k = 0; k < ups; ++k)
        rel += "../";
    rel += b + (have_sep ? last_sep + 1 : 0);
    if (rel.size() + 1 > size) {
        errno = ERANGE;
        return nullptr;
    }
    memcpy(out, rel.c_str(), rel.size() + 1);
    return out;
}
