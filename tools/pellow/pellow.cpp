// The library mapping program: options, the show/set/delete actions, the local ini copy
// and the closing notes.
#include "pellow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/dstr.h"
#include "base/help_words.h"
#include "base/ini_edit.h"
#include "base/ini_file.h"
#include "base/locmap.h"
#include "base/strformat.h"
#include "base/tcl_startup.h"
#include "base/transcript.h"
#include "base/ini_search.h"
#include "libstore/lib_lock.h"
#include "libstore/lib_map.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "msg/msg_tools.h"
#include "platform/env.h"
#include "platform/fd_io.h"
#include "platform/file_ops.h"
#include "utility/runstats.h"

namespace {

// Lists, sets and deletes logical library mappings in an ini file and can first make a local copy
// of that file. pellowMain() resets the shared state g, scans the options, and picks the action
// from -del and the number of words left. copyIni() changes which ini is in force, so it has to
// run before an action that should work on the copy. The actions record in g what they did, and
// notes() reads it afterwards to explain where the change went. The return value of the action
// becomes the program's result.
constexpr int kToolType = 14;
// Has no case in iniReference(), so a given ini falls to the default there and is referred to by
// its own path. It must stay different from 1 to 5, which have symbolic forms.
constexpr int kKindGiven = 7;
// More "others" files than this end the listing with message 17.
constexpr int kMaxFiles = 51;

const char* const kUsage =
    "Usage: pellow [-help] [-version] [-tessarinini <ini_filepath>] [-c] [-del] "
    "[<logical_name>] [<path>]\n";

// Options and outcomes of one run. pellowMain() assigns a fresh State at its start, so nothing
// carries over from an earlier call in the same process.
struct State {
    bool quiet = false;
    bool copyRequested = false;
    // Cleared by -C and set by -c. It decides whether "others" in the copy names the source
    // through an environment variable or by its resolved path.
    bool symbolic = true;
    // Set only once the copy has been placed; copySource and copyDestination are filled at the
    // same point and are empty until then.
    bool copyMade = false;
    bool modified = false;
    bool tessarinQuiet = false;
    bool iniGiven = false;
    int kind = 0;  // where the default ini was found
    std::string copySource;
    std::string copyDestination;
};

State g;

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

void usage(FILE* to = stderr) { std::fputs(kUsage, to); }

// Mode 4 is the read bit of access(), 2 in writable() is the write bit, and 0 in exists() asks
// only for presence. An empty path, which iniInForce() gives when there is no ini, counts as
// unreadable without asking the system.
bool readable(const std::string& path) { return !path.empty() && plat_access(path.c_str(), 4) == 0; }

bool writable(const std::string& path) { return !path.empty() && plat_access(path.c_str(), 2) == 0; }

bool isDirectory(const std::string& path)
{
    PlatFileInfo info;
    return plat_stat(path.c_str(), &info) == 0 && info.is_dir;
}

bool exists(const std::string& path) { return plat_access(path.c_str(), 0) == 0; }

// Returns its own string, so a caller's name does not change when SetIniFileName() later puts
// another ini in force.
std::string iniInForce()
{
    const char* ini = GetIniFileName();
    return ini ? ini : "";
}

// locmap_expand_dstr() works in place on a dstr, so the text goes in, is expanded there, and is
// copied out before the buffer is freed.
std::string expand(const std::string& text)
{
    dstr d;
    dstrInit(&d);
    dstrAppend(&d, text.c_str());
    locmap_expand_dstr(&d);
    std::string out = dstrValue(&d);
    dstrFree(&d);
    return out;
}

// The empty default means that a variable without a value and one that is not there look the same
// to callers.
std::string readValue(const char* variable, const std::string& file)
{
    dstr d;
    dstrInit(&d);
    ReadIniString("library", variable, "", &d, file.c_str());
    std::string out(dstrValue(&d), dstrLength(&d));
    dstrFree(&d);
    return out;
}

// A null variable name asks for the names in the section instead of a value. They come back in one
// buffer, each ended by a zero byte.
std::vector<std::string> libraryNames(const std::string& file)
{
    dstr d;
    dstrInit(&d);
    int length = ReadIniString("library", nullptr, "", &d, file.c_str());
    std::vector<std::string> names;
    const char* p = dstrValue(&d);
    // Steps by the name's length plus its zero byte. For "work" and "others" the length is 12 and
    // the offset goes 0, 5, 12, where the loop ends.
    for (int at = 0; at < length;) {
        std::string name = p + at;
        at += static_cast<int>(name.size()) + 1;
        if (!name.empty())
            names.push_back(name);
    }
    dstrFree(&d);
    return names;
}

bool sameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

void report20(const char* how, const std::string& file, uint32_t flags = 0)
{
    msgReport20(noOrigin(), flags, how, file.c_str());
}

// A missing directory is message 19 and result 5.
int checkDirectory(const std::string& name, const std::string& directory)
{
    if (isDirectory(directory))
        return 0;
    msgReport19(noOrigin(), 0, name.c_str(), directory.c_str());
    return 5;
}

// --- show ---------------------------------------------------------------------------

int showAll()
{
    // Follows the chain of ini files through "others" and lists each file before going to the
    // next. A missing directory or mapping sets the result to 5 but does not stop the listing; an
    // unreadable file ends it with 7.
    std::string current = iniInForce();
    int result = 0;
    // The count also ends a chain that leads back to itself. The first file counts as 1, so 51
    // files are listed, and a further "others" in the 51st gives message 17.
    for (int files = 1;; ++files) {
        if (!readable(current)) {
            report20("access for reading", current);
            return 7;
        }
        msgTranscriptPrintf("Reading %s\n", current.c_str());
        std::string next;
        for (const std::string& name : libraryNames(current)) {
            std::string value = expand(readValue(name.c_str(), current));
            if (sameText(name, "others")) {
                // Kept for after the loop, so the rest of this file's mappings are listed first.
                // "others" names an ini file and not a library, so it gets no mapping line.
                next = value;
                continue;
            }
            if (!value.empty()) {
                if (!libdirIsPath(value.c_str()))
                    value = "./" + value;
                msgTranscriptPrintf("\"%s\" maps to directory %s.\n", name.c_str(), value.c_str());
                if (checkDirectory(name, value))
                    result = 5;
            } else if (isDirectory(name)) {
                // A name with no value stands for a directory of that name in the working
                // directory, if there is one.
                msgTranscriptPrintf("\"%s\" maps to directory ./%s. (Default mapping)\n", name.c_str(),
                                    name.c_str());
            } else {
                msgTranscriptPrintf("No mapping for library %s\n", name.c_str());
                result = 5;
            }
        }
        if (next.empty())
            return result;
        if (files >= kMaxFiles) {
            msgReport17(noOrigin(), 0, current.c_str(), next.c_str());
            return 5;
        }
        current = next;
    }
}

int showOne(const char* name)
{
    std::string ini = iniInForce();
    if (!readable(ini)) {
        report20("access for reading", ini);
        return 7;
    }
    msgTranscriptPrintf("Reading %s\n", ini.c_str());
    std::string directory;
    // An ini mapping wins over a file or directory that happens to have the library's name.
    if (const char* mapped = libdirGetIniMapping(name, ini.c_str(), 0)) {
        directory = mapped;
        msgTranscriptPrintf("\"%s\" maps to directory %s.\n", name, directory.c_str());
    } else if (exists(name)) {
        // exists() also accepts a plain file. Its mapping is shown, but checkDirectory() below
        // then reports it and gives 5.
        directory = name;
        if (libdirIsPath(name))
            msgTranscriptPrintf("\"%s\" maps to directory %s. (Default mapping)\n", name, name);
        else
            msgTranscriptPrintf("\"%s\" maps to directory ./%s. (Default mapping)\n", name, name);
    } else {
        msgTranscriptPrintf("No mapping for library %s\n", name);
        return 5;
    }
    return checkDirectory(name, directory);
}

// --- the local copy -----------------------------------------------------------------

std::string iniReference(int kind, const std::string& source)
{
    // The variable is left unexpanded in the text, so the copy follows the variable's value at the
    // time it is read. If the default name is tessarin.ini, kind 3 gives
    // $ZNV_HOME/lib/tessarin.ini.
    std::string name = DefaultIniFileName();
    switch (kind) {
    case 1: return "$ZNV_WD/" + name;
    case 2:
    case 5: return "$KESTROW/../" + name;
    case 3: return "$ZNV_HOME/lib/" + name;
    case 4: return "$KESTROW/" + name;
    default:
        // A given ini file, and one found below a directory of the install, have no
        // symbolic form: the copy refers to the file itself.
        return source;
    }
}

std::string realPath(const std::string& path)
{
    std::string resolved;
    // A path that cannot be resolved is used as given, so the caller has some reference to write.
    return plat_realpath(path.c_str(), &resolved) ? resolved : path;
}

bool sameFile(const std::string& a, const std::string& b)
{
    // Compares the files themselves and not their names, so a link or another spelling of the path
    // still matches. A file that cannot be examined matches nothing.
    PlatFileInfo sa, sb;
    return plat_stat(a.c_str(), &sa) == 0 && plat_stat(b.c_str(), &sb) == 0 && plat_same_file(sa, sb);
}

// Copies the default ini (or the given one) into the working directory with "others"
// referring back to it; the copy becomes the ini in force. 0, or 7 after a report.
int copyIni(bool moreArguments)
{
    std::string destination = DefaultIniFileName();
    std::string source;
    int kind = g.kind;
    if (g.iniGiven) {
        source = iniInForce();
        kind = kKindGiven;
    } else {
        dstr found;
        dstrInit(&found);
        int place = 0;
        if (libdirFindIniFile(destination.c_str(), &found, nullptr, &place))
            source = dstrValue(&found);
        dstrFree(&found);
        kind = place;
        // Nothing was found by the search and there is no local ini to read either. This is only a
        // warning when words follow, because pellowMain() then goes on to the action whatever this
        // call returns.
        if (source.empty() && !readable(destination)) {
            report20("access for reading", destination, moreArguments ? MSG_F_WARNING : 0);
            return 7;
        }
    }
    if (g.copyRequested && kind == 2)
        return 0;
    if (!g.copyRequested && !source.empty() && iniInForce() != source) {
        source = iniInForce();
    }
    if (source.empty())
        return 0;
    std::string reference = g.symbolic ? iniReference(kind, source) : realPath(source);
    // Copying would give the file an "others" entry that names itself, and a reader following the
    // chain would never reach its end.
    if (sameFile(source, destination)) {
        msg_fprintf(MSG_F_WARNING, stderr, "%s and default %s are the same file\n", destination.c_str(),
                    reference.c_str());
        return 0;
    }
    FILE* in = std::fopen(source.c_str(), "r");
    if (!in) {
        msgReport7(noOrigin(), MSG_F_ERRNO, "ini", source.c_str(), "read");
        return 7;
    }
    // Written beside and renamed into place, never over a local ini that exists.
    std::string temporary = destination + "_pellowXXXXXX";
    // The X characters are replaced inside the string, so from here temporary holds the real file
    // name that the chmod, the placing and the unlink need.
    int fd = plat_mkstemp(temporary.data());
    FILE* out = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!out) {
        if (fd >= 0)
            plat_close(fd);
        std::fclose(in);
        msgReport7(noOrigin(), MSG_F_ERRNO, "ini", destination.c_str(), "write");
        return 7;
    }
    CopyIniWithVariable("library", "others", reference.c_str(), out, in);
    std::fclose(in);
    bool written = std::fflush(out) == 0 && !std::ferror(out);
    // The close stands on the left of && so that the stream is closed even after a failed flush.
    // It is checked as well, since a write error may show up only then.
    written = std::fclose(out) == 0 && written;
    // mkstemp() makes a file only its owner can use. This gives it the mode an ordinary new file
    // would get: with a umask of 022, 0666 becomes 0644.
    plat_chmod(temporary.c_str(), 0666 & ~plat_umask_get());
    if (!written || plat_place_new_durably(temporary.c_str(), destination.c_str()) != 0) {
        bool present = exists(destination);
        plat_unlink(temporary.c_str());
        if (present)
            return 0;  // a local ini is there: the notes say it was not overwritten
        msgReport7(noOrigin(), MSG_F_ERRNO, "ini", destination.c_str(), "write");
        return 7;
    }
    if (!g.quiet)
        msgTranscriptPrintf("Copying %s to %s\n", source.c_str(), destination.c_str());
    g.copyMade = true;
    g.copySource = source;
    g.copyDestination = destination;
    // From here on, ini reads and writes without a file name of their own go to the copy.
    // setMapping() depends on this when it asks for the ini in force again.
    SetIniFileName(destination.c_str());
    if (kind == 5) {
        // When the variable is exactly 1, the 7 comes after the copy is placed and in force. It
        // stops a setMapping() that asked for the copy.
        const char* check = plat_env_get("QZT_QA_PELLOW_CHECK");
        if (check && std::strcmp(check, "1") == 0) {
            msgTranscriptPrintf("Kelbin: Attempt to modify %s\n", source.c_str());
            return 7;
        }
    }
    return 0;
}

std::string tessarinVariable()
{
    const char* value = plat_env_get(IniEnvVarName());
    std::string text = value ? value : "";
    // Trailing separators would make the comparison with the ini's name in notes() fail. "/a/b//"
    // becomes "/a/b", and a value of only separators becomes empty, the same as an unset variable.
    while (!text.empty() && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return text;
}

void explainTessarin()
{
    std::fprintf(stderr, "         The TESSARIN environment variable is used to find the tessarin.ini\n");
    std::fprintf(stderr, "         file, so this local copy will not be used.\n");
}

void notes()
{
    // Reads copyMade, copyRequested and modified, so it has to be called after the action has set
    // them.
    if (g.quiet)
        return;
    std::string tessarin = tessarinVariable();
    if (g.copyMade) {
        // Warns only when TESSARIN leads to another file than the copy. The text is compared too,
        // because sameFile() says no when either file cannot be examined.
        if (!tessarin.empty() && !sameFile(tessarin, iniInForce()) && tessarin != iniInForce()) {
            msg_fprintf(MSG_F_WARNING, stderr, "Copied %s to %s.\n", g.copySource.c_str(),
                        g.copyDestination.c_str());
            if (g.modified)
                std::fprintf(stderr, "         Updated %s.\n", g.copyDestination.c_str());
            if (!g.tessarinQuiet) {
                std::fprintf(stderr, "         TESSARIN set to %s.\n", tessarin.c_str());
                explainTessarin();
            }
        }
    } else if (g.copyRequested) {
        // Only a local file that is there stops a copy; without one the failure itself
        // was reported.
        if (exists(DefaultIniFileName()))
            msg_fprintf(MSG_F_WARNING, stderr, "pellow will not overwrite local tessarin.ini.\n");
        if (!tessarin.empty() && g.modified) {
            std::fprintf(stderr, "         TESSARIN set to %s.\n", tessarin.c_str());
            std::fprintf(stderr, "         %s was modified because copy failed\n", iniInForce().c_str());
            explainTessarin();
        }
    }
}

// --- set and delete ----------------------------------------------------------------

bool hasToolSection(const std::string& ini)
{
    for (const char* section : {"library", "harnic", "pembry", "ostrel"})
        if (IniHasSection(section, ini.c_str()))
            return true;
    return false;
}

// The ini in force may be written: not a directory, can be examined, writable.
bool iniWritable(const std::string& ini)
{
    PlatFileInfo info;
    return plat_stat(ini.c_str(), &info) == 0 && !info.is_dir && writable(ini);
}

int setMapping(const char* name, const char* path)
{
    std::string tessarin = tessarinVariable();
    // Without a copy option, the file that TESSARIN names is the one to modify.
    if (!tessarin.empty() && !g.copyRequested)
        SetIniFileName(tessarin.c_str());
    std::string ini = iniInForce();
    if (!iniWritable(ini)) {
        if (copyIni(false) != 0)
            return 7;
        ini = iniInForce();
        // The check is repeated because copyIni() also returns 0 in cases where it made no copy,
        // and then the ini in force is still the unwritable one.
        if (!iniWritable(ini)) {
            report20("access for writing", ini);
            return 7;
        }
    }
    PlatFileInfo info;
    // A file with content but none of the known sections is refused, so that a path to some other
    // kind of file does not get a mapping written into it. An empty file is accepted.
    if (plat_stat(ini.c_str(), &info) == 0 && info.size > 0 && !hasToolSection(ini)) {
        report20("access for writing", ini);
        return 7;
    }
    if (!g.quiet)
        msgTranscriptPrintf("Modifying %s\n", ini.c_str());
    std::string mapped = locmap_map_path(path, 0);
    // Results 0 and 1 both count as success; deleteMapping() draws the same line with >= 2.
    if (WriteIniString("library", name, mapped.c_str(), nullptr) > 1)
        return 7;
    g.modified = true;
    notes();
    // The mapping has already been written here, so a missing directory gives 5 without undoing
    // it.
    return checkDirectory(name, expand(mapped));
}

int deleteMapping(const char* name)
{
    // Looks only in the ini in force and does not follow "others". Unlike setMapping(), it makes
    // no local copy when the file cannot be written, but reports it and returns 7.
    std::string ini = iniInForce();
    bool found = false;
    if (readable(ini))
        for (const std::string& n : libraryNames(ini))
            if (sameText(n, name))
                found = true;
    if (!found) {
        msgTranscriptPrintf("No mapping found for library %s\n", name);
        return 5;
    }
    if (!iniWritable(ini)) {
        report20("access for writing", ini);
        return 7;
    }
    msgTranscriptPrintf("Removing reference to logical library %s\n", name);
    if (!g.quiet)
        msgTranscriptPrintf("Modifying %s\n", ini.c_str());
    if (WriteIniString("library", name, nullptr, nullptr) >= 2)
        return 7;
    g.modified = true;
    return 0;
}

bool isPrefixOf(const char* word, const char* full)
{
    size_t n = std::strlen(word);
    // Two characters are the least, so a lone "-" matches nothing. For "-help", "-h" and "-hel"
    // match and "-helpx" does not.
    return n >= 2 && n <= std::strlen(full) && std::strncmp(word, full, n) == 0;
}

}  // namespace

int pellowMain(int argc, char** argv)
{
    g = State{};
    msgSetToolType(kToolType);
    const char* program = argc > 0 ? argv[0] : "pellow";
    tcl_startup_init(program);
    locmap_init(program);
    libstore_install_base_services();
    if (argc == 2 && std::strcmp(argv[1], "-version") == 0) {
        runstatsBanner("pellow", "Lib Mapping Utility");
        return 0;
    }
    // Looked for ahead of the other options because the banner is printed before they are scanned.
    // The option loop further down therefore passes over it.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "-quiet", 6) == 0)
            g.quiet = true;
    if (!g.quiet) {
        runstatsBanner("pellow", "Lib Mapping Utility");
        runstatsEchoCommand(argc, argv, "pellow");
    }
    int given = 0;
    if (TakeIniFileOption(argc, argv, &given, nullptr) != 0)
        return 1;
    g.iniGiven = given != 0;
    msgInitialize();
    {
        dstr found;
        dstrInit(&found);
        // Only the place is wanted here, and the name found is dropped. A given ini then overrides
        // the place with kKindGiven.
        libdirFindIniFile(DefaultIniFileName(), &found, nullptr, &g.kind);
        dstrFree(&found);
        if (g.iniGiven)
            g.kind = kKindGiven;
    }

    bool del = false;
    int i = 1;
    // Ends at the first word without a leading "-", so options have to come before the library
    // name.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "-c") == 0) {
            g.copyRequested = true;
            g.symbolic = true;
        } else if (std::strcmp(a, "-C") == 0) {
            g.copyRequested = true;
            g.symbolic = false;
        } else if (std::strcmp(a, "-del") == 0) {
            del = true;
        } else if (std::strncmp(a, "-quiet", 6) == 0) {
        } else if (std::strcmp(a, "-tessarinini") == 0) {
            // TakeIniFileOption() has already dealt with the file name, which must not be taken
            // for a library here.
            ++i;
        } else if (std::strcmp(a, "-tessarin_quiet") == 0) {
            g.tessarinQuiet = true;
        } else if (isPrefixOf(a, "-help") || isPrefixOf(a, "-usage") || arg_asks_for_help(a)) {
            usage(stdout);
            return 0;
        } else if (isPrefixOf(a, "-version")) {
            // The banner was already printed above unless -quiet was given.
            return 0;
        } else {
            usage();
            return 1;
        }
    }
    int rest = argc - i;
    char** words = argv + i;
    if (del && (rest < 1 || words[0][0] == '-')) {
        usage();
        return 1;
    }
    if (!del && rest > 2) {
        usage();
        return 1;
    }
    int result = 0;
    if (g.copyRequested) {
        result = copyIni(rest > 0);
        // A copy option with no words ends here, after the notes, and does not go on to list the
        // mappings.
        if (rest == 0) {
            notes();
            return result;
        }
    }
    if (del) {
        for (int k = 0; k < rest; ++k) {
            result = deleteMapping(words[k]);
            // Stops at the first name that fails. Names removed before it stay removed, and
            // notes() runs once for all of them.
            if (result != 0)
                break;
        }
        notes();
    } else if (rest == 0) {
        result = showAll();
    } else if (rest == 1) {
        result = showOne(words[0]);
    } else {
        result = setMapping(words[0], words[1]);
    }
    ReleaseAllIniLocks();
    return result;
}
