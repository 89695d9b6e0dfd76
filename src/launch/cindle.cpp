// Verification-IP directories: version lists, directory choice, search paths, lookup.
#include "launch/cindle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/file_status.h"
#include "base/ini_file.h"
#include "launch/cif_env.h"
#include "launch/cif_paths.h"
#include "launch/probe_util.h"
#include "msg/msg_format.h"
#include "msg/msg_report_entries.h"
#include "msg/msg_severity.h"

using probe::Text;

namespace {

// Finds the verification-IP directories that fit the installed compilers, then appends them to the
// search paths, checks them against the compiler in use, or looks for one library in them. All
// three start from the version list of cifListGccVersions; for each home and work directory
// chooseVersion then picks the version whose directory counts. Homes and work directories are kept
// in one static record in the order they were added. The ini file supplies a home only while none
// is known, so command-line homes have to be added before the first lookup.
struct Lists {
    std::vector<std::string> homes;
    std::vector<std::string> workDirs;
};

Lists& lists()
{
    static Lists l;
    return l;
}

void addOnce(std::vector<std::string>& list, const char* text)
{
    if (text == nullptr)
        return;
    // Duplicates are found by exact text, before references are expanded, so two spellings of one
    // directory both stay. The order of adding is the order of searching.
    if (std::find(list.begin(), list.end(), text) == list.end())
        list.emplace_back(text);
}

// The homes, the ini file's "CindleHome" taken in when none is known.
const std::vector<std::string>& homes()
{
    Lists& l = lists();
    if (l.homes.empty()) {
        Text value;
        // A value found here is stored like an added home, so the ini file is not read again and
        // homes added later come after it. While nothing is found, each call reads the ini file
        // again.
        if (ReadIniString("ostrel", "CindleHome", nullptr, &value.d, nullptr) > 0 && value.size() != 0)
            l.homes.emplace_back(value.str());
    }
    return l.homes;
}

// The lists hold the raw texts; references are resolved at each use, not when a directory is
// added.
std::string expanded(const std::string& text)
{
    Text value;
    dstrAppend(&value.d, text.c_str());
    ini_expand_references(&value.d);
    return value.str();
}

const char* platformDir()
{
    const CifEnv* env = cifEnv();
    // Before a record exists, the name follows the current build width.
    return env != nullptr && *env->platformDir != '\0' ? env->platformDir : cifPlatformDirName();
}

std::vector<std::string> splitBlanks(const char* text)
{
    std::vector<std::string> words;
    const char* p = text != nullptr ? text : "";
    while (*p != '\0') {
        while (*p == ' ')
            ++p;
        const char* start = p;
        while (*p != '\0' && *p != ' ')
            ++p;
        // Runs of blanks and a trailing blank give no empty words: "4.8.5 7.4.0 " yields two. The
        // version lists end in such a blank.
        if (p != start)
            words.emplace_back(start, p);
    }
    return words;
}

// Tries the versions from the highest in byte order down, then (only with -cpppath) the
// record's own version. counts(version) says whether that version's directory counts.
template <typename Counts>
bool chooseVersion(const char* versions, std::string* chosen, Counts counts)
{
    std::vector<std::string> list = splitBlanks(versions);
    // The comparison is of text, not of numbers: "9.3.0" is tried before "10.2.0".
    std::sort(list.begin(), list.end());
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (counts(*it)) {
            *chosen = *it;
            return true;
        }
    }
    const CifEnv* env = cifEnv();
    if (env == nullptr || *env->optCppPath == '\0')
        return false;
    // The version is read straight from the record below, so the flush that cifGccVersion would do
    // is done here by hand.
    flushDeferredNote();
    std::string own = env->gccVersion;
    if (!own.empty() && counts(own)) {
        *chosen = own;
        return true;
    }
    return false;
}

std::string afterLastUnderscore(const std::string& text)
{
    size_t underscore = text.rfind('_');
    // "linux_x86_64_gcc-7.4.0" gives "gcc-7.4.0".
    return underscore != std::string::npos ? text.substr(underscore + 1) : text;
}

// Message 6665 when a chosen directory was built for another compiler; true when that
// counts as an error.
bool compilerMismatch(const std::string& name, bool workName)
{
    const CifEnv* env = cifEnv();
    std::string part = name;
    if (workName) {
        // The cut is at the first dot because the version has dots too:
        // "orvane_cindle_work.linux_gcc-7.4.0" leaves "linux_gcc-7.4.0", the form of the record's
        // compilerPlatform.
        size_t dot = name.find('.');
        part = dot != std::string::npos ? name.substr(dot + 1) : name;
    }
    std::string own = env != nullptr ? env->compilerPlatform : "";
    // With message 6665 suppressed a difference is neither reported nor counted.
    if (part == own || msgIsSuppressed(6665))
        return false;
    std::string platform = cifGccPlatformName();
    // "linux_x86_64_gcc-7.4.0" is shown as "gcc-7.4.0-linux_x86_64".
    std::string ownText = afterLastUnderscore(own) + "-" + platform;
    std::string libText = afterLastUnderscore(name) + "-" + platform;
    msgReport6665(probe::noOrigin(), 0, ownText.c_str(), libText.c_str());
    // At a user severity of 2 or lower the message has still been reported, but the caller sees no
    // mismatch.
    return msgGetUserSeverity(6665, 0, 3) > 2;
}

// A library candidate: 1 readable, 0 missing, -1 present but unreadable (noted).
int tryCandidate(const std::string& candidate, dstr* errorText)
{
    if (!probe::exists(candidate.c_str()))
        return 0;
    if (probe::readable(candidate.c_str()))
        return 1;
    // Notes collect one per line, since the callers go on searching after an unreadable candidate.
    if (dstrLength(errorText) != 0)
        dstrAppendChar(errorText, '\n');
    dstrAppendPrintf(errorText, "%s does not have execute permissions", candidate.c_str());
    return -1;
}

}  // namespace

void cindleAddHome(const char* dir) { addOnce(lists().homes, dir); }

void cindleAddWorkDir(const char* dir) { addOnce(lists().workDirs, dir); }

void cindleResetForTests() { lists() = Lists{}; }

int cifListGccVersions(dstr* out)
{
    dstrClear(out);
    const CifEnv* env = cifEnv();
    if (env == nullptr || *env->installRoot == '\0')
        return 0;
    // The option's value becomes the whole list, ahead of the ini value, and the installation is
    // not scanned. The trailing blank matches the form of scanned versions.
    if (env->flags & CIF_OPT_CPPINSTALL) {
        dstrPrintf(out, "%s ", env->optCppInstall);
        return 1;
    }
    if (env->flags & CIF_INI_CPPINSTALL) {
        dstrPrintf(out, "%s ", env->iniCppInstall);
        return 1;
    }
    std::vector<std::string> names;
    if (probe::listDirectory(env->installRoot, &names) != 0) {
        // A missing installation root simply means no compilers; other failures are warned about
        // with the errno of the listing.
        if (errno != ENOENT)
            msgReport3(probe::noOrigin(), MSG_F_WARNING | MSG_F_ERRNO, "opendir ", env->installRoot);
        return 0;
    }
    int count = 0;
    // Versions are listed in directory order, and chooseVersion sorts them later.
    for (const std::string& name : names) {
        if (const char* version = cifGccVersionOfDirName(name.c_str())) {
            dstrAppend(out, version);
            ++count;
        }
    }
    return count;
}

const char* cifGccVersionOfDirName(const char* name)
{
    // Holds the returned text, which the next successful call overwrites; callers must copy it
    // first.
    static std::string result;
    if (name == nullptr)
        return nullptr;
    const char* gcc = strstr(name, "gcc-");
    if (gcc == nullptr)
        return nullptr;
    const std::string rest = gcc;
    const std::string platform = cifGccPlatformName();
    // The length test keeps "gcc-" and the platform name from overlapping, so the part left below
    // has at least four characters and skipping four stays inside it.
    if (rest.size() < platform.size() + 4 ||
        rest.compare(rest.size() - platform.size(), platform.size(), platform) != 0)
        return nullptr;
    const std::string part = rest.substr(0, rest.size() - platform.size());
    int numbers[3];
    int got = 0;
    const char* p = part.c_str() + 4;
    // Reads up to three numbers joined by dots and stops at the first gap. For
    // "gcc-7.4.0-linux_x86_64" the part is "gcc-7.4.0-", which gives 7, 4 and 0;
    // "gcc-7.4-linux_x86_64" gives just 7 and 4.
    while (got < 3) {
        const char* end;
        numbers[got] = probe::scanInt(p, &end);
        if (end == p)
            break;
        ++got;
        p = end;
        if (*p != '.')
            break;
        ++p;
    }
    if (got == 0)
        return nullptr;
    result.clear();
    // The last number is followed by a blank instead of a dot, so results can be appended to one
    // another as a list: "7.4.0 ".
    for (int i = 0; i < got; ++i)
        result += std::to_string(numbers[i]) + (i + 1 < got ? "." : " ");
    return result.c_str();
}

int cindleCoreDirName(const char* home, dstr* out, const char* versions, int count)
{
    dstrClear(out);
    if (home == nullptr || count <= 0)
        return 0;
    const std::string base = std::string(home) + "/orvane_cindle_core/" + platformDir() + "_gcc-";
    std::string chosen;
    bool found = chooseVersion(versions, &chosen, [&](const std::string& v) {
        // The marker file decides, not the directory: a version directory without it is passed
        // over for the next lower version.
        std::string marker = base + v + "/" + CINDLE_CORE_MARKER;
        return probe::exists(marker.c_str());
    });
    if (!found)
        return 0;
    // The name is relative to "orvane_cindle_core", so callers put the home and that directory in
    // front. Its version can be the record's own, absent from the list, when -cpppath was given.
    dstrPrintf(out, "%s_gcc-%s", platformDir(), chosen.c_str());
    return 1;
}

int cindleWorkDirName(const char* workDir, dstr* out, const char* versions, int count)
{
    dstrClear(out);
    if (workDir == nullptr || count <= 0)
        return 0;
    const std::string base = std::string(workDir) + "/orvane_cindle_work." + platformDir() + "_gcc-";
    std::string chosen;
    bool found = chooseVersion(versions, &chosen,
                               [&](const std::string& v) { return dir_exists((base + v).c_str()) != 0; });
    // No version fits; out was cleared at the start and stays empty.
    if (!found)
        return 0;
    dstrPrintf(out, "orvane_cindle_work.%s_gcc-%s", platformDir(), chosen.c_str());
    return 1;
}

// Works in two modes. With append non-zero the directories go into both values and the mismatch
// stays 0. With append 0 the values are not touched and may be NULL, and each chosen directory is
// compared with the compiler in use.
void cifVerificationIpDirs(int append, int* mismatch, dstr* libValue, dstr* pathValue)
{
    // Set before the early return, so the caller gets 0 when no compiler is found.
    if (mismatch != nullptr)
        *mismatch = 0;
    Text versions;
    int count = cifListGccVersions(&versions.d);
    if (count == 0)
        return;
    bool bad = false;
    Text name;
    for (const std::string& raw : homes()) {
        std::string home = expanded(raw);
        if (!cindleCoreDirName(home.c_str(), &name.d, versions.str(), count))
            continue;
        if (append) {
            std::string dir = home + "/orvane_cindle_core/" + name.str();
            cifAppendDir(libValue, pathValue, dir.c_str());
        } else if (compilerMismatch(name.str(), false)) {
            // The loop goes on, so later directories are checked and reported as well.
            bad = true;
        }
    }
    for (const std::string& raw : lists().workDirs) {
        std::string work = expanded(raw);
        if (!cindleWorkDirName(work.c_str(), &name.d, versions.str(), count))
            continue;
        if (append) {
            std::string dir = work + "/" + name.str();
            std::vector<std::string> entries;
            if (probe::listDirectory(dir.c_str(), &entries) != 0)
                continue;
            // A work directory holds its libraries one level down, so each entry becomes a path
            // entry of its own.
            for (const std::string& entry : entries) {
                std::string full = dir + "/" + entry;
                cifAppendDir(libValue, pathValue, full.c_str());
            }
        } else if (compilerMismatch(name.str(), true)) {
            bad = true;
        }
    }
    if (mismatch != nullptr)
        *mismatch = bad ? 1 : 0;
}

// Not a silent query: the check behind it reports message 6665 for the mismatches it meets.
int cindleGccMismatch()
{
    int mismatch = 0;
    cifVerificationIpDirs(0, &mismatch, nullptr, nullptr);
    return mismatch;
}

int cindleFindLibrary(const char* library, dstr* dir, dstr* errorText)
{
    Text localError;
    // The text is needed even when the caller passes NULL, since the last step tests whether
    // anything was noted. After a success it can still hold notes on unreadable candidates, so the
    // return value decides, not the text.
    dstr* err = errorText != nullptr ? errorText : &localError.d;
    dstrClear(dir);
    dstrClear(err);
    if (library == nullptr)
        library = "";
    const CifEnv* env = cifEnv();

    Text versions;
    int count = cifListGccVersions(&versions.d);
    // Also taken without a record, because the version list is then empty.
    if (count == 0) {
        dstrPrintf(err, "GCC not found in installation directory (%s) for platform \"%s\".",
                   env != nullptr ? env->installRoot : "", platformDir());
        if (env != nullptr && env->osKind != 0)
            dstrAppendPrintf(err, "  Please install GCC version \"%s\".", env->gccVersion);
        return 0;
    }
    // A home is required even when work directories are known.
    if (homes().empty()) {
        dstrAppend(err,
                   "CindleHome not specified.  Please specify in tessarin.ini or on "
                   "command line (-cindlehome).");
        return 0;
    }

    // Work directories come before the homes, so a library found there wins over one of the same
    // name in a home.
    Text name;
    for (const std::string& raw : lists().workDirs) {
        std::string work = expanded(raw);
        if (!cindleWorkDirName(work.c_str(), &name.d, versions.str(), count))
            continue;
        std::string base = work + "/" + name.str();
        std::vector<std::string> entries;
        if (probe::listDirectory(base.c_str(), &entries) != 0)
            continue;
        for (const std::string& entry : entries) {
            std::string libDir = base + "/" + entry;
            // For "/w" and library "foo" this tries
            // "/w/orvane_cindle_work.linux_x86_64_gcc-7.4.0/<entry>/foo.so". A missing or
            // unreadable file leads on to the next entry.
            if (tryCandidate(libDir + "/" + library + ".so", err) == 1) {
                dstrAppend(dir, libDir.c_str());
                return 1;
            }
        }
    }
    std::vector<std::string> homeList;
    for (const std::string& raw : homes()) {
        std::string home = expanded(raw);
        // The expanded home is kept for the final message, whether or not it proves valid.
        homeList.push_back(home);
        if (!cindleCoreDirName(home.c_str(), &name.d, versions.str(), count)) {
            dstrPrintf(err,
                       "CindleHome directory '%s' is not a valid Cindle installation for an "
                       "available %s GCC version in %s (available versions: %s).  Please check "
                       "CindleHome setting in tessarin.ini or on command line (-cindlehome).",
                       home.c_str(), platformDir(), env != nullptr ? env->installRoot : "", versions.str());
            continue;
        }
        std::string libDir = home + "/orvane_cindle_core/" + name.str();
        if (tryCandidate(libDir + "/" + library + ".so", err) == 1) {
            dstrAppend(dir, libDir.c_str());
            return 1;
        }
    }
    // The general text is used only when no more specific problem was noted. The home list cannot
    // be empty here, so the closing parenthesis is written, as in "/a, /b)".
    if (dstrLength(err) == 0) {
        dstrPrintf(err, "%s.%s not found in CindleHome (", library, "so");
        for (size_t i = 0; i < homeList.size(); ++i)
            dstrAppendPrintf(err, i + 1 < homeList.size() ? "%s, " : "%s)", homeList[i].c_str());
    }
    return 0;
}

int cifExtensionInList(const char* path, const char* const* exts, int count)
{
    if (path == nullptr || exts == nullptr)
        return 0;
    // The directory part is cut off first, so "/a.b/lib" has no extension. Only the last dot
    // counts: "x.tar.gz" has ".gz". The list entries must include the dot and match in case; NULL
    // entries are skipped.
    const char* slash = strrchr(path, '/');
    const char* tail = slash != nullptr ? slash + 1 : path;
    const char* dot = strrchr(tail, '.');
    if (dot == nullptr)
        return 0;
    for (int i = 0; i < count; ++i)
        if (exts[i] != nullptr && strcmp(dot, exts[i]) == 0)
            return 1;
    return 0;
}
