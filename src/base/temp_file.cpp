// Unique temporary files and directories.
#include "base/temp_file.h"

#include "base/dir_ops.h"
#include "base/dstr.h"
#include "base/file_status.h"
#include "base/report.h"
#include "platform/clock.h"
#include "platform/file_ops.h"
#include "platform/identity.h"
#include "platform/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace {

constexpr char kAlphabet[] = "0123456789abcdefghijkmnqrstvwxyz";
// 32 characters and the terminating zero: draw picks with five bits, so a shorter alphabet would
// let it reach the terminator or run past the end.
static_assert(sizeof kAlphabet == 33);
// Bounds the search, so that a directory full of taken names ends in EEXIST and not in an endless
// loop.
constexpr long kMaxTries = 5000000;
constexpr uint32_t kWarnWithSystemText = 0x20002;
constexpr uint32_t kSystemText = 2;
constexpr const char* kSystemCallFailed = "System call '%s%s' failed.\n";
constexpr const char* kTmpdirPlace = "specified with environment variable $TMPDIR";

std::optional<std::string> g_temp_dir;  // decided at the first call
// 0 can stand for "not computed" because a computed mask holds at least 0600.
unsigned g_file_mask = 0;               // 0: not yet computed
unsigned g_dir_mask = 0;

// The six characters to replace, or NULL with EINVAL.
char* name_tail(char* template_path)
{
    // A NULL template counts as length 0 and ends in EINVAL. The length is tested first, as the
    // subtraction would otherwise point before the text.
    size_t n = template_path ? strlen(template_path) : 0;
    if (n < 6 || strcmp(template_path + n - 6, "XXXXXX") != 0) {
        errno = EINVAL;
        return nullptr;
    }
    return template_path + n - 6;
}

void seed()
{
    int64_t seconds = 0;
    int millis = 0;
    plat_time_now(&seconds, &millis);
    const uint32_t s = static_cast<uint32_t>(seconds);
    // The process id keeps processes that start in the same millisecond apart. Two calls of one
    // process within a millisecond draw the same names; creation then answers EEXIST and the loop
    // draws on. srand also restarts the sequence for other users of rand().
    srand(static_cast<unsigned>(plat_pid()) ^ (static_cast<uint32_t>(millis) << 21) ^ (s << 5));
}

void draw(char* tail)
{
    uint32_t r1 = static_cast<uint32_t>(rand());
    uint32_t r2 = static_cast<uint32_t>(rand());
    // rand() may give as few as 15 bits, and six characters need 30, so two results are joined.
    uint32_t d = r2 ^ (r1 << 15);
    for (int i = 0; i < 6; ++i) {
        // Takes the lowest five bits first: d = 37 gives index 5, then 1, then zeros, hence
        // "510000".
        tail[i] = kAlphabet[d & 31];
        d >>= 5;
    }
}

unsigned file_mask()
{
    // Adds the group and other bits that the umask allows: umask 022 gives 0644, 077 gives 0600. A
    // later change of the umask has no effect on the cached value.
    if (!g_file_mask)
        g_file_mask = 0600 | (0066 & ~plat_umask_get());
    return g_file_mask;
}

unsigned dir_mask()
{
    // The same rule with the execute bits: umask 022 gives 0755, 027 gives 0750.
    if (!g_dir_mask)
        g_dir_mask = 0700 | (0077 & ~plat_umask_get());
    return g_dir_mask;
}

void build_template(const char* dir, const char* prefix, const char* stem, dstr* name_out)
{
    // An empty prefix is used as it is and gives "<dir>/XXXXXX"; the stem stands in for NULL
    // alone.
    if (prefix)
        dstrPrintf(name_out, "%s/%sXXXXXX", dir, prefix);
    else
        dstrPrintf(name_out, "%s/%sXXXXXX", dir, stem);
}

// Releases the heap store and leaves the record empty and usable.
void empty(dstr* s)
{
    dstrFree(s);
    dstrInit(s);
}

using MakeFn = const char* (*)(const char*, const char*, dstr*);

const char* create_in_first_usable(MakeFn make, const char* dir, const char* prefix, dstr* name_out)
{
    if (dir) {
        if (dir_exists(dir))
            return make(dir, prefix, name_out);
        report_failure(164, kWarnWithSystemText, -1, "Directory '%s' %s does not exist.\n", dir, "");
    }
    // A creation that fails here falls through to the current directory, unlike one in the
    // caller's own directory.
    if (const char* tmp = temp_dir_path()) {
        if (!dir_exists(tmp)) {
            report_failure(164, kWarnWithSystemText, -1, "Directory '%s' %s does not exist.\n", tmp,
                           kTmpdirPlace);
        } else if (const char* made = make(tmp, prefix, name_out)) {
            return made;
        }
    }
    return make(".", prefix, name_out);
}

}  // namespace

int make_temp_fd(char* template_path)
{
    char* tail = name_tail(template_path);
    if (!tail)
        return -1;
    seed();
    for (long i = 0; i < kMaxTries; ++i) {
        draw(tail);
        int fd = plat_create_exclusive(template_path, 0600);
        if (fd >= 0)
            return fd;
        // Only a taken name is worth another draw; other errors would come back for every name.
        if (errno != EEXIST)
            return -1;
    }
    return -1;  // errno is EEXIST from the last try
}

char* make_temp_dir(char* template_path)
{
    char* tail = name_tail(template_path);
    if (!tail)
        return nullptr;
    seed();
    for (long i = 0; i < kMaxTries; ++i) {
        draw(tail);
        if (plat_mkdir(template_path, 0700) == 0) {
            // mkdir's mode is narrowed by the umask, so chmod sets the full 0700.
            if (plat_chmod(template_path, 0700) == 0)
                return template_path;
            // rmdir may change errno, and the caller is to see why chmod failed.
            const int err = errno;
            plat_rmdir(template_path);  // a failure must not leave the directory behind
            errno = err;
            return nullptr;
        }
        if (errno != EEXIST)
            return nullptr;
    }
    errno = EEXIST;
    return nullptr;
}

const char* temp_dir_path()
{
    if (!g_temp_dir)
        g_temp_dir = plat_temp_dir();
    // An empty answer is cached too and is returned as NULL, which sends create_in_first_usable on
    // to ".".
    return g_temp_dir->empty() ? nullptr : g_temp_dir->c_str();
}

const char* temp_file_make(const char* dir, const char* prefix, dstr* name_out)
{
    const unsigned mask = file_mask();
    build_template(dir, prefix, "orvanetmp.", name_out);
    // Points into name_out's own text: the drawn characters land there, and the returned path is
    // good only while name_out is left alone.
    char* path = dstrValue(name_out);
    int fd = make_temp_fd(path);
    if (fd < 0) {
        report_failure(3, kWarnWithSystemText, -1, kSystemCallFailed, "mkstemp ", path);
        return nullptr;
    }
    // The file was created with 0600 and gets its umask-based mode only now.
    if (plat_chmod(path, mask) != 0) {
        report_failure(3, kSystemText, -1, kSystemCallFailed, "chmod ", path);
        plat_close(fd);
        file_unlink(path);
        return nullptr;
    }
    if (plat_close(fd) != 0) {
        report_failure(3, kSystemText, -1, kSystemCallFailed, "close ", path);
        file_unlink(path);
        return nullptr;
    }
    return path;
}

const char* temp_dir_make(const char* dir, const char* prefix, dstr* name_out)
{
    const unsigned mask = dir_mask();
    build_template(dir, prefix, "orvanetmpdir.", name_out);
    char* path = dstrValue(name_out);
    if (!make_temp_dir(path)) {
        report_failure(1933, kWarnWithSystemText, -1, "Failed to create directory \"%s\".\n", path);
        return nullptr;
    }
    if (plat_chmod(path, mask) != 0) {
        report_failure(3, kSystemText, -1, kSystemCallFailed, "chmod ", path);
        dir_remove(path);
        return nullptr;
    }
    return path;
}

const char* temp_file_create(const char* dir, const char* prefix, dstr* name_out)
{
    return create_in_first_usable(temp_file_make, dir, prefix, name_out);
}

const char* temp_dir_create(const char* dir, const char* prefix, dstr* name_out)
{
    return create_in_first_usable(temp_dir_make, dir, prefix, name_out);
}

FILE* temp_file_fopen(const char* dir, const char* prefix, dstr* name_out, const char* mode)
{
    const char* path = temp_file_create(dir, prefix, name_out);
    if (!path) {
        empty(name_out);
        return nullptr;
    }
    if (!mode)
        return nullptr;
    FILE* f = fopen(path, mode);
    if (!f) {
        report_failure(3, kWarnWithSystemText, -1, kSystemCallFailed, "fopen ", path);
        // path lies in name_out, so the file must be removed before the text is released.
        file_unlink(path);
        empty(name_out);
    }
    return f;
}

void temp_file_reset_for_tests()
{
    g_temp_dir.reset();
    g_file_mask = g_dir_mask = 0;
}
