// Directory walks, recursive creation and deletion, and file deletion with retry.
#include "base/dir_ops.h"

#include "base/dstr.h"
#include "base/path_text.h"
#include "base/rbtree.h"
#include "base/report.h"
#include "base/transcript.h"
#include "platform/clock.h"
#include "platform/dir_walk.h"
#include "platform/file_ops.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Wraps the platform's directory and file calls so that a failure is reported and then handed back
// through the return value or errno. Outside dir_find_prefix, the error number is saved before
// report_failure and stored in errno again afterwards, since reporting can itself change errno.
// Missing files and directories are ordinary outcomes here and mostly pass without a report.
// dir_delete_tree builds on the single-attempt file_unlink_quiet, so clearing a large tree never
// waits on busy files as file_unlink_retry does.
constexpr uint32_t kWarnWithSystemText = 0x20002;
constexpr const char* kSystemCallFailed = "System call '%s%s' failed.\n";

// The listing pattern named in reports, as the directory listing of the system reads.
std::string pattern_of(const char* dir) { return std::string(dir) + "/*"; }

// ENOTDIR counts as missing too: it arises when the path, or a component of it, is something other
// than a directory.
bool not_found(int err) { return err == ENOENT || err == ENOTDIR; }

// Another process holds the file open in a way that forbids deletion for now.
bool busy(int err) { return err == EBUSY || err == ETXTBSY; }

}  // namespace

int dir_for_each(const char* dir, dir_entry_fn fn, void* user)
{
    PlatDir d;
    if (int err = d.open(dir)) {
        if (!not_found(err)) {
            report_failure(3, kWarnWithSystemText, -1, kSystemCallFailed, "FindFirstFile ",
                           pattern_of(dir).c_str());
            errno = err;
        }
        return err;
    }
    int result = 0;
    PlatDirEntry e;
    while (d.next(&e)) {
        if (e.name == "." || e.name == "..")
            continue;
        // The name lives in e, which the next turn of the loop refills, so fn must copy it if it
        // needs it after returning.
        if (fn(dir, e.name.c_str(), e.is_dir ? 1 : 0, user) != 0) {
            result = -1;
            break;
        }
    }
    // A failed close is reported and left in errno, but the return value still tells only how the
    // walk ended.
    if (int err = d.close()) {
        report_failure(3, kWarnWithSystemText, -1, kSystemCallFailed, "FindClose ", pattern_of(dir).c_str());
        errno = err;
    }
    return result;
}

const char* dir_find_prefix(const char* dir, const char* prefix, dstr* out)
{
    PlatDir d;
    if (int err = d.open(dir)) {
        if (!not_found(err)) {
            std::string pattern = std::string(dir) + "/" + prefix + "*";
            report_failure(3, kWarnWithSystemText, -1, kSystemCallFailed, "FindFirstFile ", pattern.c_str());
        }
        return nullptr;
    }
    // Only the first match counts, as with a listing by pattern.
    const size_t n = strlen(prefix);
    PlatDirEntry e;
    while (d.next(&e)) {
        // A name shorter than the prefix compares unequal, so "ab" does not match "abc"; an empty
        // prefix matches the first entry whatever it is.
        if (e.name.compare(0, n, prefix) != 0)
            continue;
        if (e.name == "." || e.name == ".." || e.is_dir)
            return nullptr;
        // out is touched only on success; on each NULL return it keeps its earlier text.
        dstrClear(out);
        return dstrAppend(out, e.name.c_str());
    }
    return nullptr;
}

int mkdir_parents(const char* path)
{
    // The full path is tried first, so parents cost nothing when they exist. For /a/b/c with only
    // /a present, this fails with ENOENT, the recursion creates /a/b, and the second attempt
    // creates /a/b/c.
    if (plat_mkdir(path) == 0)
        return 0;
    const int err = errno;
    if (err == ENOENT) {
        const char* parent = path_dir(path);
        if (!parent || !*parent) {
            errno = err;
            return -1;
        }
        std::string copy = parent;  // path_dir's buffer is reused by the recursion
        // The result is ignored because the plat_mkdir that follows decides: it succeeds if the
        // parent exists by now, whoever made it, and otherwise fails and leaves its own errno.
        mkdir_parents(copy.c_str());
        return plat_mkdir(path);
    }
    // Left unreported with errno still EEXIST, so a caller content with an existing directory can
    // recognise this case.
    if (err == EEXIST)
        return -1;
    report_failure(35, kWarnWithSystemText, -1, "Failed to create directory \"%s\".\n", path);
    errno = err;
    return -1;
}

int file_unlink_retry(const char* path, int verbose)
{
    if (verbose)
        msgTranscriptPrintf("  Unlinking file %s\n", path);
    unsigned sleep_ms = 125;
    for (int attempt = 1;; ++attempt) {
        errno = 0;
        if (plat_unlink(path) == 0 || errno == ENOENT)
            return 0;
        const int err = errno;
        // The sixth failure gives up before sleeping, so there are at most five waits: 125 + 250 +
        // 500 + 1000 + 2000 = 3875 ms. An error other than busy ends the loop at once.
        if (!busy(err) || attempt == 6) {
            report_failure(31, kWarnWithSystemText, -1, "Unable to unlink file \"%s\".\n", path);
            errno = err;
            return -1;
        }
        plat_sleep_ms(sleep_ms);
        if (sleep_ms < 2000)
            sleep_ms *= 2;
    }
}

int file_unlink(const char* path) { return file_unlink_retry(path, 0); }

int file_unlink_quiet(const char* path)
{
    errno = 0;
    if (plat_unlink(path) == 0 || errno == ENOENT)
        return 0;
    const int err = errno;
    report_failure(31, kWarnWithSystemText, -1, "Unable to unlink file \"%s\".\n", path);
    errno = err;
    return -1;
}

int dir_remove(const char* path)
{
    errno = 0;
    if (plat_rmdir(path) == 0 || errno == ENOENT)
        return 0;
    const int err = errno;
    report_failure(133, kWarnWithSystemText, -1, "Unable to remove directory \"%s\".\n", path);
    errno = err;
    return -1;
}

void dir_delete_tree(const char* path, int remove_self, int verbose, RBtree* exclusions)
{
    if (verbose)
        msgTranscriptPrintf("Deleting directory %s...\n", path);
    errno = 0;
    PlatDir d;
    if (int err = d.open(path)) {
        if (!not_found(err)) {
            report_failure(3, kWarnWithSystemText, -1, kSystemCallFailed, "FindFirstFile ",
                           pattern_of(path).c_str());
            errno = err;
        }
        return;
    }
    PlatDirEntry e;
    std::string full;
    while (d.next(&e)) {
        if (e.name == "." || e.name == "..")
            continue;
        full.assign(path).append("/").append(e.name);
        // The lookup comes before the type test, so excluding a directory keeps everything below
        // it as well. Keys must be spelled exactly as built here, path and name joined by one
        // slash.
        if (exclusions && RBfind(exclusions, full.c_str()))
            continue;
        // Recursive calls pass remove_self as 1, which confines this exception to the top level; a
        // "_lock" further down is deleted.
        if (!remove_self && e.name == "_lock")
            continue;  // a library's lock survives clearing
        // The walk never calls a link to a directory a directory: the link goes, not its target.
        if (e.is_dir)
            dir_delete_tree(full.c_str(), 1, 0, exclusions);
        else
            file_unlink_quiet(full.c_str());
    }
    if (int err = d.close()) {
        report_failure(3, kWarnWithSystemText, -1, kSystemCallFailed, "FindClose ", pattern_of(path).c_str());
        errno = err;
    }
    // This has to come last, because rmdir accepts only an empty directory.
    if (remove_self && plat_rmdir(path) != 0) {
        const int err = errno;
        report_failure(133, kWarnWithSystemText, -1, "Unable to remove directory \"%s\".\n", path);
        errno = err;
    }
}

void dir_remove_tree(const char* path) { dir_delete_tree(path, 1, 0, nullptr); }
