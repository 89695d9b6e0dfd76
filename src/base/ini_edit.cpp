// Editing the ini file through a temporary copy, under a lock file.
#include "base/ini_edit.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

#include "base/chartab.h"
#include "base/dstr.h"
#include "base/ini_file.h"
#include "base/ini_lines.h"
#include "base/ini_messages.h"
#include "base/nopool.h"
#include "base/store_services.h"
#include "base/transcript.h"
#include "platform/clock.h"
#include "platform/file_ops.h"

using namespace ini_detail;

namespace {

constexpr int kMaxLocks = 100;
constexpr int kLockTries = 26;  // about 25 seconds
constexpr unsigned kLockWaitMs = 1000;
constexpr int kReportHolderEvery = 5;

// Entries 0 to length - 1 are in use, without gaps. Each owns a nopool copy of its lock path and
// has a count of at least 1, the nesting depth.
struct IniLockTable {
    char* paths[kMaxLocks] = {};
    int counts[kMaxLocks] = {};
    int length = 0;
};

IniLockTable g_locks;
// Keeps ReleaseAllIniLocks from being registered with atexit more than once.
bool g_release_registered = false;

// Compares the path text exactly, so two spellings of one file are two entries.
int find_lock(const std::string& lock_path)
{
    for (int i = 0; i < g_locks.length; ++i)
        if (lock_path == g_locks.paths[i])
            return i;
    return -1;
}

bool white(char c) { return char_is_white(static_cast<unsigned char>(c)) != 0; }

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Closes a stream and tells whether every write reached the file.
bool close_cleanly(FILE* f)
{
    // Has to be read before fclose, after which the stream may no longer be used. fclose flushes
    // the last buffered bytes and can fail by itself, so both answers count.
    const bool failed = std::ferror(f) != 0;
    return std::fclose(f) == 0 && !failed;
}

// Copies what is left of in to out unchanged.
void copy_rest(FILE* out, FILE* in)
{
    char buffer[8192];
    size_t n;
    // Each block is written with the length just read, so a last block shorter than the buffer
    // adds no stale bytes.
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        write_text(out, std::string_view(buffer, n));
}

void write_variable(FILE* out, const char* name, const char* value)
{
    end_open_line(out);
    // Name "Res" and value "5" give the line "Res = 5".
    std::string line = std::string(name) + " = " + value + "\n";
    write_text(out, line);
}

void write_header(FILE* out, const char* section)
{
    end_open_line(out);
    std::string line = "[" + std::string(section) + "]\n";
    write_text(out, line);
}

// Opens path for writing through the platform layer (so tests can refuse it).
FILE* open_for_writing(const char* path)
{
    const int fd = plat_open_write(path, 0666);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose closes it. On failure the descriptor
    // still belongs to this function and would leak without plat_close.
    FILE* f = fdopen(fd, "w");
    if (f == nullptr)
        plat_close(fd);
    return f;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------------------

int LockIniFile(const char* ini_path)
{
    const std::string lock_path = std::string(ini_path != nullptr ? ini_path : "") + "_lock";
    // A file this process has already locked is only counted up. Asking the store again would mean
    // waiting for our own lock.
    if (const int at = find_lock(lock_path); at >= 0) {
        ++g_locks.counts[at];
        return 0;
    }
    // Checked before the store is asked, so a lock is never taken that has no entry left to record
    // it. Nested locks have returned above and still work with a full table.
    if (g_locks.length >= kMaxLocks) {
        ini_report(30, 0, "Cannot create lock at \"%s\". Too many libraries locked. (Max %d)\n",
                   lock_path.c_str(), kMaxLocks);
        return 1;
    }
    const StoreServices& store = store_services();
    if (store.create_lock == nullptr) {
        ini_printf(INI_ERROR, "Cannot create lock at \"%s\": library store not started.\n",
                   lock_path.c_str());
        return 1;
    }
    for (int attempt = 1;; ++attempt) {
        // The fourth argument is 1 on attempts 5, 10, 15, 20 and 25 and 0 on the others.
        const int result =
            store.create_lock(lock_path.c_str(), ini_path, 1, attempt % kReportHolderEvery == 0 ? 1 : 0, 0);
        // Only the result 1 means taken; any other result leads to another try.
        if (result == 1) {
            char* copy = nopool_strdup(lock_path.c_str());
            g_locks.paths[g_locks.length] = copy;
            g_locks.counts[g_locks.length] = 1;
            ++g_locks.length;
            // Registered with the first lock taken, so a process that takes none has no exit
            // handler from here.
            if (!g_release_registered) {
                g_release_registered = true;
                std::atexit(ReleaseAllIniLocks);
            }
            return 0;
        }
        // Tested before the wait, so the 26 tries have 25 waits of one second between them and the
        // last failure returns at once.
        if (attempt >= kLockTries) {
            msgTranscriptPrintf("-- Giving up waiting on lock. Lockfile is \"%s\".\n", lock_path.c_str());
            return 1;
        }
        plat_sleep_ms(kLockWaitMs);
    }
}

void UnlockIniFile(const char* ini_path)
{
    const std::string lock_path = std::string(ini_path != nullptr ? ini_path : "") + "_lock";
    const int at = find_lock(lock_path);
    // Unlocking a file that is not held does nothing.
    if (at < 0)
        return;
    // An inner unlock only lowers the count: after three locks, the first two unlocks end here and
    // the third removes the lock file.
    if (g_locks.counts[at] > 1) {
        --g_locks.counts[at];
        return;
    }
    // The hook is given the stored path, so this must come before that path is freed.
    if (const StoreServices& store = store_services(); store.remove_lock != nullptr)
        store.remove_lock(g_locks.paths[at]);
    nopool_free(g_locks.paths[at]);
    // Moves the later entries down one place to keep the table without gaps. The pointers move
    // with them, so the old last slot is cleared below to leave one owner for each path.
    for (int i = at + 1; i < g_locks.length; ++i) {
        g_locks.paths[i - 1] = g_locks.paths[i];
        g_locks.counts[i - 1] = g_locks.counts[i];
    }
    --g_locks.length;
    g_locks.paths[g_locks.length] = nullptr;
    g_locks.counts[g_locks.length] = 0;
}

// Ignores the nesting counts: a file locked three times is released here in one go. Unlock calls
// that come later find no entry and do nothing.
void ReleaseAllIniLocks()
{
    const StoreServices& store = store_services();
    for (int i = 0; i < g_locks.length; ++i) {
        if (store.remove_lock != nullptr)
            store.remove_lock(g_locks.paths[i]);
        nopool_free(g_locks.paths[i]);
        g_locks.paths[i] = nullptr;
        g_locks.counts[i] = 0;
    }
    g_locks.length = 0;
}

// Counts files, not nesting levels: one file locked three times counts as 1.
int IniLocksHeld() { return g_locks.length; }

// ---------------------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------------------

int IniCheckWritable(const char* section, const char* variable, const char* value)
{
    const char* why = nullptr;
    // Checked even when variable is NULL, since clearing a section needs its name too.
    if (section == nullptr || *section == '\0') {
        why = "no section";
    } else if (has_line_break(section)) {
        why = "the section name holds a line break";
    } else if (variable != nullptr) {
        const std::string_view name(variable);
        if (name.empty()) {
            // Must come before the test of name[0], which needs at least one character.
            why = "the name is empty";
        } else if (name[0] == '[' || name[0] == ';') {
            // At the start of a line these characters would make it read back as a header or a
            // comment.
            why = "the name starts with '[' or ';'";
        } else if (name.find('=') != std::string_view::npos) {
            // '=' separates the name from the value in the written line, so it cannot also be part
            // of the name.
            why = "the name holds '='";
        } else if (has_line_break(name)) {
            why = "the name holds a line break";
        } else {
            for (char c : name)
                if (white(c))
                    why = "the name holds white space";
        }
        // Reached with a good name only, so the first problem found is the one reported. A NULL
        // value means removal and has no text to check. Only the last character may not be a
        // backslash: "a\b" passes, "ab\" does not.
        if (why == nullptr && value != nullptr) {
            const std::string_view text(value);
            if (has_line_break(text))
                why = "the value holds a line break";
            else if (!text.empty() && text.back() == '\\')
                why = "the value ends in a backslash";
        }
    }
    if (why == nullptr)
        return 0;
    ini_printf(INI_ERROR, "Ini variable \"%s\" of section [%s] not written: %s.\n",
               variable != nullptr ? variable : "", section != nullptr ? section : "", why);
    return INI_EDIT_BAD_TEXT;
}

namespace {

// Copies the section with the change; in is positioned after the section's header.
void edit_section(FILE* out, FILE* in, const char* variable, const char* value)
{
    char* name = nullptr;
    char* found_value = nullptr;
    // Clearing: the variables are read and not written, which drops them. With no raw argument
    // NextIniVariable copies the next section's header itself.
    if (variable == nullptr) {
        // Comments, blank lines and the ending header are copied by the reader.
        while (NextIniVariable(out, in, &name, &found_value, nullptr)) {}
        return;
    }
    // With raw given, NextIniVariable hands the ending header back instead of copying it. That
    // leaves room to add a new variable before the next section starts.
    dstr raw;
    dstrInit(&raw);
    bool seen = false;
    bool ended_at_header = false;
    for (;;) {
        if (!NextIniVariable(out, in, &name, &found_value, &raw)) {
            // A result of 0 means either a header or the end of the file. After the end, raw can
            // still hold the last comment read, so its kind has to be checked as well as its
            // length.
            ended_at_header = dstrLength(&raw) > 0 && classify(dstrValue(&raw)) == LineKind::header;
            break;
        }
        // Applies to every occurrence: a variable listed twice is rewritten in both places, and
        // with a NULL value both are dropped.
        if (same_name(name, variable)) {
            seen = true;
            if (value != nullptr)
                write_variable(out, variable, value);
        } else {
            end_open_line(out);
            write_text(out, std::string_view(dstrValue(&raw), dstrLength(&raw)));
        }
        dstrClear(&raw);
    }
    // Not found in the section, so it is added after the last entry and still ahead of the header
    // held back in raw.
    if (value != nullptr && !seen)
        write_variable(out, variable, value);
    // This header has already been consumed from in, so copy_rest would not bring it back; it must
    // be written here.
    if (ended_at_header) {
        end_open_line(out);
        write_text(out, std::string_view(dstrValue(&raw), dstrLength(&raw)));
    }
    dstrFree(&raw);
}

// Replaces path by the edited copy; false after the failure has been printed.
bool replace_file(const char* temp, const char* path)
{
    if (plat_replace_durably(temp, path) == 0)
        return true;
    // Saved first, because the printing calls may change errno.
    const int err = errno;
    ini_printf(INI_ERROR, "%s\n", std::strerror(err));
    msgTranscriptPrintf("       Unable to replace existing ini file (%s).  File can not be renamed.\n", path);
    return false;
}

}  // namespace

int EditIniFile(const char* section, const char* variable, const char* value, const char* ini_path)
{
    // Done before anything can fail. The next read goes to the file until the cache is loaded
    // again.
    ClearIniCache();
    if (ini_path == nullptr || *ini_path == '\0')
        ini_path = GetIniFileName();
    section = section_alias(section);
    // Refused before the lock and the temporary file exist, so there is nothing to undo.
    if (const int bad = IniCheckWritable(section, variable, value))
        return bad;
    if (ini_path == nullptr) {
        ini_printf(INI_ERROR, "Unable to open source ini file (%s) for edit.\n", "");
        return INI_EDIT_NO_SOURCE;
    }
    // The caller's text may be the path in force, which the edit must not outlive.
    const std::string path = ini_path;
    // In the same directory as the file, so replacing it is a rename within one directory:
    // "a/x.ini" is edited through "a/x.ini_new".
    const std::string temp = path + "_new";
    if (LockIniFile(path.c_str()) != 0)
        return INI_EDIT_NO_LOCK;

    int result = INI_EDIT_OK;
    FILE* out = open_for_writing(temp.c_str());
    FILE* in = nullptr;
    if (out == nullptr) {
        ini_printf(INI_ERROR, "Unable to open temp file (%s) for edit.\n", temp.c_str());
        result = INI_EDIT_NO_LOCK;
    } else if ((in = std::fopen(path.c_str(), "r")) == nullptr) {
        ini_printf(INI_ERROR, "Unable to open source ini file (%s) for edit.\n", path.c_str());
        std::fclose(out);
        // The copy is still empty here and is removed so that none is left beside the file.
        plat_unlink(temp.c_str());
        result = INI_EDIT_NO_SOURCE;
    } else {
        reset_line_tracking();
        // On a match out already holds everything up to and including the header. Without one the
        // whole file has been copied, so the branch below appends at the end. Clearing a missing
        // section appends nothing.
        if (FindIniSection(section, out, in)) {
            edit_section(out, in, variable, value);
        } else if (variable != nullptr) {
            write_header(out, section);
            if (value != nullptr)
                write_variable(out, variable, value);
        }
        // Copies the sections after the edited one. When the section was missing, in is already at
        // its end and this adds nothing.
        copy_rest(out, in);
        std::fclose(in);
        // Keep the file's permission bits on the copy that replaces it.
        PlatFileInfo info;
        // Must happen before the rename, while path still names the old file. If the stat fails,
        // the copy keeps the mode it was created with.
        if (plat_stat(path.c_str(), &info) == 0)
            plat_chmod(temp.c_str(), info.mode);
        if (!close_cleanly(out)) {
            // A short copy must never replace the file.
            ini_printf(INI_ERROR, "Unable to write temp file (%s) for edit: %s\n", temp.c_str(),
                       std::strerror(errno));
            plat_unlink(temp.c_str());
            result = INI_EDIT_NOT_REPLACED;
        } else if (!replace_file(temp.c_str(), path.c_str())) {
            result = INI_EDIT_NOT_REPLACED;
        }
    }
    // Each outcome after the lock was taken comes through here, and the lock is held until the
    // replacement is finished or given up.
    UnlockIniFile(path.c_str());
    return result;
}

namespace {

int copy_with_variable(const char* section, const char* variable, const char* value, FILE* out, FILE* in)
{
    ClearIniCache();
    if (out == nullptr || in == nullptr)
        return 0;
    if (const int bad = IniCheckWritable(section, variable, value))
        return bad;
    reset_line_tracking();
    if (FindIniSection(section, out, in)) {
        // Goes directly below the header, which FindIniSection has just copied, and so ahead of
        // any AutoLibMapping lines that are kept.
        write_variable(out, variable, value);
        char* name = nullptr;
        char* found_value = nullptr;
        // Unlike edit_section this passes no raw: the new variable is already written, so the
        // reader may copy the ending header itself.
        while (NextIniVariable(out, in, &name, &found_value, nullptr)) {
            if (same_name(name, "AutoLibMapping"))
                write_variable(out, name, found_value);
        }
    } else {
        write_header(out, section);
        write_variable(out, variable, value);
    }
    copy_rest(out, in);
    return 0;
}

}  // namespace

void CopyIniWithVariable(const char* section, const char* variable, const char* value, FILE* out, FILE* in)
{
    // The result code is dropped. For text the file cannot hold, IniCheckWritable has printed a
    // message and out gets nothing.
    copy_with_variable(section, variable, value, out, in);
}

namespace {

// Makes a local default ini file that chains to the read-only file at path. Written
// beside and renamed into place, and never over an existing local file. 0, or a result
// code after a message.
int chain_local_ini(const std::string& path, bool* made)
{
    *made = false;
    const std::string local = DefaultIniFileName();
    // path becomes the value of "others", so it is checked before any file is created.
    if (const int bad = IniCheckWritable("library", "others", path.c_str()))
        return bad;
    if (plat_access(local.c_str(), 0) == 0) {
        ini_printf(INI_ERROR, "Unable to create local ini file (%s): a file of that name exists.\n",
                   local.c_str());
        return INI_EDIT_NO_LOCK;
    }
    const std::string temp = local + "_new";
    FILE* out = open_for_writing(temp.c_str());
    // Returns 0 with made still false, so WriteIniString goes on to edit the original path.
    if (out == nullptr)
        return 0;  // the edit of the original then reports
    FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) {
        std::fclose(out);
        plat_unlink(temp.c_str());
        return 0;
    }
    // The result needs no check: both streams are open and the same three texts passed
    // IniCheckWritable above, so it can only be 0.
    copy_with_variable("library", "others", path.c_str(), out, in);
    std::fclose(in);
    // The copy must be complete and closed before it gets its final name.
    if (!close_cleanly(out)) {
        ini_printf(INI_ERROR, "Unable to write temp file (%s) for edit: %s\n", temp.c_str(),
                   std::strerror(errno));
        plat_unlink(temp.c_str());
        return INI_EDIT_NOT_REPLACED;
    }
    if (plat_place_new_durably(temp.c_str(), local.c_str()) != 0) {
        ini_printf(INI_ERROR, "Unable to create local ini file (%s): %s\n", local.c_str(),
                   std::strerror(errno));
        plat_unlink(temp.c_str());
        return INI_EDIT_NOT_REPLACED;
    }
    *made = true;
    return 0;
}

}  // namespace

int WriteIniString(const char* section, const char* variable, const char* value, const char* ini_path)
{
    if (ini_path == nullptr || *ini_path == '\0')
        ini_path = GetIniFileName();
    std::string path = ini_path != nullptr ? ini_path : "";
    int result = 0;
    // The default local file is left out because it would otherwise be chained to itself. A
    // missing file fails the access test too; chain_local_ini then cannot open it and returns 0,
    // and EditIniFile reports the failure.
    if (!path.empty() && plat_access(path.c_str(), 2) != 0 && path != DefaultIniFileName()) {
        bool made = false;
        result = chain_local_ini(path, &made);
        if (made) {
            // The new local file becomes the chosen one as well as the target of this edit, so
            // later reads start from the file that holds the change.
            SetIniFileName(DefaultIniFileName());
            path = DefaultIniFileName();
        }
    }
    // Skipped when chaining failed, since the file that should take the edit was not made.
    if (result == 0)
        result = EditIniFile(section, variable, value, path.c_str());
    if (result > 1)
        ini_printf(INI_ERROR, "WriteIniString %s failed: %d\n", path.c_str(), result);
    return result;
}
