// The kind of file system that holds a path, from the mount table.
#include "platform/fs_type.h"

#include "platform/fault.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

// Mount points in mountinfo escape space, tab, newline and backslash as \ooo.
std::string unescape(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Decodes a backslash only when three octal digits follow within the text; anything else
        // is copied as it is. The first digit stops at 3 so that the value fits a byte: "\040"
        // gives 0*64 + 4*8 + 0 = 32, a space, while "\377" gives 255.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string_view> split_spaces(std::string_view line)
{
    std::vector<std::string_view> f;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ')
            ++j;
        // Runs of blanks yield no empty fields. The pieces are views into line, so they last only
        // as long as the text behind it.
        if (j > i)
            f.push_back(line.substr(i, j - i));
        i = j;
    }
    return f;
}

// True when mount point mp holds path p (whole components only).
bool holds(std::string_view mp, std::string_view p)
{
    // The root needs its own case: the test below would look for a second slash right after the
    // first and reject "/home".
    if (mp == "/")
        return !p.empty() && p[0] == '/';
    if (p.substr(0, mp.size()) != mp)
        return false;
    // A plain prefix is not enough: "/mnt" holds "/mnt" and "/mnt/x", but not "/mnt2", where the
    // next character is '2'.
    return p.size() == mp.size() || p[mp.size()] == '/';
}

// The canonical form of path, or of its nearest existing parent.
bool resolve(const char* path, std::string* out)
{
    std::string p = path;
    if (p.empty() || p[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return false;
        p = std::string(cwd) + "/" + p;
    }
    // Each round either returns or cuts the last component, so the loop ends at "/" at the latest.
    // If "/data/new/file" and "/data/new" are missing, the third round resolves "/data".
    for (;;) {
        char* real = realpath(p.c_str(), nullptr);
        if (real) {
            *out = real;
            free(real);
            return true;
        }
        // Only a missing or non-directory component justifies trying the parent; other errors,
        // such as a denied search, are returned with realpath's errno.
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        size_t cut = p.find_last_of('/');
        if (cut == std::string::npos || p == "/")
            return false;
        // With the slash at index 0 one character is kept, so "/new" becomes "/" and not an empty
        // string.
        p.erase(cut == 0 ? 1 : cut);
    }
}

}  // namespace

std::string plat_mountinfo_fs_type(std::string_view mountinfo, std::string_view abs_path)
{
    std::string best_type;
    size_t best_len = 0;
    bool found = false;
    size_t pos = 0;
    while (pos < mountinfo.size()) {
        size_t end = mountinfo.find('\n', pos);
        if (end == std::string_view::npos)
            end = mountinfo.size();
        std::vector<std::string_view> f = split_spaces(mountinfo.substr(pos, end - pos));
        pos = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source super
        if (f.size() < 7)
            continue;
        // A varying number of optional fields precedes the lone "-", so the type is found relative
        // to it. In "36 35 98:0 / /mnt rw shared:1 - ext4 /dev/sda1 rw" the mount point is field
        // 4, the dash field 7 and the type field 8.
        size_t dash = 6;
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        if (dash + 1 >= f.size())
            continue;
        std::string mp = unescape(f[4]);
        if (!holds(mp, abs_path))
            continue;
        // Every candidate is a prefix of the same path, so the longest is the deepest. On equal
        // length the later line wins, as a later mount on the same point covers the earlier one.
        if (!found || mp.size() >= best_len) {
            best_len = mp.size();
            best_type = std::string(f[dash + 1]);
            found = true;
        }
    }
    if (best_type == "nfs4")
        best_type = "nfs";
    return best_type;
}

bool plat_fs_type(const char* path, std::string* out)
{
    // Unlike plat_fault_hit, this hands back the error code, which has to be stored in errno here.
    if (int err = plat_fault_take(PlatOp::mountinfo)) {
        errno = err;
        return false;
    }
    std::string abs;
    if (!path || !resolve(path, &abs)) {
        if (!path)
            errno = EINVAL;
        return false;
    }
    std::ifstream in("/proc/self/mountinfo");
    if (!in) {
        errno = ENOENT;
        return false;
    }
    // Files in /proc report a size of 0, so the table is streamed to its end rather than read by
    // size.
    std::stringstream ss;
    ss << in.rdbuf();
    std::string type = plat_mountinfo_fs_type(ss.str(), abs);
    if (type.empty()) {
        errno = ENOENT;
        return false;
    }
    *out = type;
    return true;
}
