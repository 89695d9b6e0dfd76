// Compiler, tool and valgrind probes.
#include "launch/tool_probe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/dir_ops.h"
#include "base/env_access.h"
#include "base/install_root.h"
#include "base/path_text.h"
#include "base/pool.h"
#include "base/strformat.h"
#include "base/strlist.h"
#include "base/temp_file.h"
#include "base/transcript.h"
#include "launch/cif_env.h"
#include "launch/probe_util.h"
#include "launch/sys_process.h"
#include "msg/msg_format.h"
#include "msg/msg_report_entries.h"

using probe::Text;

namespace {

// Longest version word taken from a compiler's output.
constexpr size_t kVersionChars = 1023;

// Program files of the suite's tools, by tool code.
constexpr const char* kSuiteTools[] = {"harnic", "pembry", "drossel", "marlet", "pellow", "kelbin"};

// A temporary output file that is deleted when the scope ends.
struct TempOutput {
    Text name;
    const char* path = nullptr;
    explicit TempOutput(const char* prefix) { path = temp_file_create(nullptr, prefix, &name.d); }
    // The body runs before name is destroyed, so path is still usable here even if it points into
    // that buffer. A null path means no file was created, and nothing is removed.
    ~TempOutput()
    {
        if (path != nullptr)
            file_unlink(path);
    }
    // A copy would hold the same path, and the first of the two to leave its scope would delete
    // the file while the other still needed it.
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;
};

// An argument vector over owned strings.
struct ArgVector {
    std::vector<std::string> words;
    std::vector<char*> argv;
    // Rebuilds the pointers on each call, because adding words can move the strings they point to.
    // The result holds only until words changes or the struct goes, so it is fetched right at the
    // run call.
    char* const* data()
    {
        argv.clear();
        for (std::string& w : words)
            argv.push_back(w.data());
        // No count travels with the vector, so the null entry marks its end.
        argv.push_back(nullptr);
        return argv.data();
    }
};

// A null out is skipped, so callers can pass their optional results straight through. A null text
// empties out instead of leaving the old content.
void setText(dstr* out, const char* text)
{
    if (out == nullptr)
        return;
    dstrClear(out);
    dstrAppend(out, text != nullptr ? text : "");
}

// Message 7 for an output file that cannot be read.
const char* unreadableOutputText(const char* file)
{
    return probe::catalogText(7, MSG_F_NO_HEADER, "output", file, "read");
}

// The Microsoft banner: three numbers after either form of its first line.
bool scanBanner(const char* path, int numbers[3])
{
    static const char* const kForms[] = {
        "Microsoft (R) 32-bit C/C++ Optimizing Compiler Version ",
        "Microsoft (R) C/C++ Optimizing Compiler Version ",
    };
    std::string line;
    if (probe::readFirstLine(path, &line) != 1)
        return false;
    // The forms differ right after "(R) ", so one line can match only one of them. A line shorter
    // than the form compares unequal and needs no length check.
    for (const char* form : kForms) {
        if (line.compare(0, strlen(form), form) != 0)
            continue;
        const char* p = line.c_str() + strlen(form);
        int i = 0;
        // "19.16.27045 for x64" gives 19, 16 and 27045, and the text after the third number is
        // ignored. "19.16" breaks out at i = 1 because no '.' follows, so i never reaches 3 and
        // the banner is refused.
        for (; i < 3; ++i) {
            const char* end;
            numbers[i] = probe::scanInt(p, &end);
            if (end == p)
                break;
            p = end;
            if (i < 2) {
                if (*p != '.')
                    break;
                ++p;
            }
        }
        if (i == 3)
            return true;
    }
    return false;
}

}  // namespace

// Both compiler kinds are reduced to one string, found, and the number fields are parsed from
// that. When any step before it fails, have stays false: version, major and minor keep their old
// values, while platform is still completed with "unknown".
int sysCompilerVersion(const char* compiler, int kind, int* major, int* minor, dstr* error, dstr* version,
                       dstr* platform)
{
    std::string found;
    bool have = false;
    {
        // The inner block ends the life of the temporary file as soon as it has been read; found
        // is declared outside so that it survives.
        TempOutput out("ccver");
        if (out.path != nullptr && compiler != nullptr) {
            ArgVector run;
            run.words = {compiler, kind == SYS_COMPILER_GNU ? "-dumpversion" : "-V"};
            Text runError;
            int code = sysRunVector(run.data(), out.path, out.path, &runError.d, 0);
            // For SYS_COMPILER_MS a nonzero exit code is passed over and the banner in the output
            // decides. Other kinds must exit with 0.
            if (code == 0 || kind == SYS_COMPILER_MS) {
                if (kind == SYS_COMPILER_GNU) {
                    int got = probe::readFirstWord(out.path, kVersionChars, &found);
                    if (got < 0)
                        setText(error, unreadableOutputText(out.path));
                    have = got > 0;
                } else if (!probe::readable(out.path)) {
                    setText(error, unreadableOutputText(out.path));
                } else {
                    int numbers[3] = {0, 0, 0};
                    if (scanBanner(out.path, numbers)) {
                        found = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
                                std::to_string(numbers[2]);
                        have = true;
                    }
                }
            }
        }
    }
    if (platform != nullptr)
        dstrPrintf(platform, kind == SYS_COMPILER_GNU ? "%s_gcc-" : "%s_cl-", cifPlatformDirName());
    if (have) {
        setText(version, found.c_str());
        const char* end;
        int first = probe::scanInt(found.c_str(), &end);
        int second = 0;
        // "9.4.0" gives 9 and 4, while a bare "12" has no '.' and leaves the second number at 0.
        if (*end == '.')
            second = probe::scanInt(end + 1, nullptr);
        if (major != nullptr)
            *major = first;
        if (minor != nullptr)
            *minor = second;
    }
    if (platform != nullptr)
        dstrAppend(platform, have ? found.c_str() : "unknown");
    return have ? 0 : -1;
}

int sysInstallRoot(dstr* out, dstr* error)
{
    std::string dir = install_dir() != nullptr ? install_dir() : "";
    static const std::string kTail = "Glimmora/bin";
    // "/opt/suite/Glimmora/bin" is cut to "/opt/suite/", then loses its last separator and becomes
    // "/opt/suite". Without that step the trailing separator would still be there when path_dir
    // looks for the directory part.
    if (dir.size() >= kTail.size() && dir.compare(dir.size() - kTail.size(), kTail.size(), kTail) == 0) {
        dir.resize(dir.size() - kTail.size());
        if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\'))
            dir.pop_back();
    }
    // An install directory of just "Glimmora/bin" is cut down to nothing and ends like an unset
    // one, with message 90.
    const char* parent = dir.empty() ? nullptr : path_dir(dir.c_str());
    if (parent == nullptr) {
        setText(error, probe::catalogText(90, MSG_F_NO_HEADER));
        return -1;
    }
    setText(out, parent);
    return 0;
}

int sysRunSuiteTool(int toolCode, const char* args, int verbose)
{
    Text root;
    if (sysInstallRoot(&root.d, nullptr) != 0) {
        if (verbose)
            msgReport48(probe::noOrigin(), 0);
        return -1;
    }
    bool known = toolCode >= 0 && toolCode < static_cast<int>(std::size(kSuiteTools));
    const char* tool = known ? kSuiteTools[toolCode] : "";
    ArgVector run;
    // The program path is added as one word, so blanks in the root cannot split it; only args goes
    // through sysCommandWords.
    run.words.push_back(std::string(root.str()) + "/" + cifPlatformDirName() + "/" + tool);
    for (std::string& w : sysCommandWords(args != nullptr ? args : ""))
        run.words.push_back(std::move(w));

    TempOutput log("tool");
    if (log.path == nullptr)
        return -1;
    Text error;
    int result = 0;
    if (sysRunVector(run.data(), log.path, nullptr, &error.d, 0) != 0) {
        result = -1;
        if (verbose)
            msgReport66(probe::noOrigin(), 0, tool);
    }
    // A failed run also gets here, so whatever the tool printed before failing still reaches the
    // transcript.
    if (verbose) {
        Text output;
        appendFileContents(log.path, &output.d);
        // Going through "%s" keeps percent signs in the tool's output from being taken as format
        // directives.
        if (output.size() != 0)
            msgTranscriptPrintf("%s", output.str());
    }
    return result;
}

int sysRunReadLine(const char* program, const char* argument, dstr* line, dstr* error)
{
    if (argument == nullptr || *argument == '\0' || *argument == '<' || *argument == '@')
        return -1;
    if (program == nullptr)
        return -1;
    TempOutput log("readline");
    if (log.path == nullptr)
        return -1;
    Text localError;
    // The failure message below prints the error text, so a local string takes its place when the
    // caller passes none.
    dstr* err = error != nullptr ? error : &localError.d;
    ArgVector run;
    run.words = {program, argument};
    if (sysRunVector(run.data(), log.path, nullptr, err, 0) != 0) {
        msg_fprintf(MSG_F_ERROR, stderr, "Error Message: %s\n", dstrValue(err));
        return -1;
    }
    std::string first;
    // The caller's line is written only after this test, so it keeps its old content on every
    // failure.
    if (probe::readFirstLine(log.path, &first) != 1)
        return -1;
    setText(line, first.c_str());
    return 0;
}

int sysFindInPath(dstr* out, const char* name)
{
    if (name == nullptr)
        name = "";
    std::vector<std::string> dirs;
    if (const char* path = env_get("PATH")) {
        std::string all = path;
        size_t start = 0;
        while (true) {
            size_t colon = all.find(':', start);
            // With no ':' left, colon is npos and the count is larger than the rest, so substr
            // stops at the end of the text. "/a:/b" yields "/a" and then "/b".
            dirs.push_back(all.substr(start, colon - start));
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
    }
    for (const char* fixed : {"/usr/bin", "/bin", "/usr/local/bin"})
        dirs.emplace_back(fixed);
    for (const std::string& dir : dirs) {
        // Each try overwrites out and is read back from it, so out must not be null. No separator
        // is put in, as name brings its own.
        dstrPrintf(out, "%s%s", dir.c_str(), name);
        if (probe::readable(dstrValue(out)))
            return 1;
    }
    return 0;
}

void sysAppendArgs(int argc, char** argv, dstr* out, char** libName)
{
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        const char* arg = argv[i];
        dstrAppendPrintf(out, strchr(arg, ' ') != nullptr ? " \"%s\" " : " %s ", arg);
        // The next argument is copied but not skipped, so the following pass appends it too: "-lib
        // work" adds " -lib  work ". With several "-lib" the last one wins. The old *libName is
        // handed to common_free, so it must be null or come from the same allocator.
        if (libName != nullptr && strcmp(arg, "-lib") == 0 && i + 1 < argc && argv[i + 1] != nullptr) {
            common_free(*libName);
            *libName = common_strdup(argv[i + 1]);
        }
    }
}

int keltRunCommand(char** command)
{
    if (command == nullptr || *command == nullptr)
        return -1;
    TempOutput log("kelt");
    if (log.path == nullptr)
        return -1;
    ArgVector run;
    run.words = sysCommandWords(*command);
    Text error;
    int result = 0;
    // An empty command is reported like a failed run, and the short circuit keeps an empty vector
    // from being run.
    if (run.words.empty() || sysRunVector(run.data(), log.path, nullptr, &error.d, 0) != 0) {
        msgReport64(probe::noOrigin(), 0);
        result = -1;
    }
    Text output;
    appendFileContents(log.path, &output.d);
    if (output.size() != 0)
        msgTranscriptPrintf("%s", output.str());
    return result;
}

void keltFilterPath(dstr* out)
{
    // The override is taken as it stands, without the "/bin" part that the HOME_KELT path gets.
    if (const char* filter = env_get("FILTER_KELT")) {
        setText(out, filter);
        return;
    }
    const char* home = env_get("HOME_KELT");
    dstrPrintf(out, "%s/bin/kelt_calvex_filter", home != nullptr ? home : "");
}

int keltOptionGiven(int argc, char** argv)
{
    for (int i = 1; i < argc && argv[i] != nullptr; ++i)
        if (strcmp(argv[i], "-kelt") == 0)
            return 1;
    return 0;
}

int keltCheckInstall()
{
    const char* home = env_get("HOME_KELT");
    if (home == nullptr)
        return -1;
    std::string program = std::string(home) + "/bin/kelt";
    // Only the file's readability is tested; the program is not started.
    return probe::readable(program.c_str()) ? 0 : -1;
}

int valgrindVersion(const char* path, int* major, int* minor, int* patch)
{
    // Numbers the caller does not want land in scratch, so the parsing loop can store without
    // testing for null.
    int scratch[3];
    int* numbers[3] = {major ? major : &scratch[0], minor ? minor : &scratch[1], patch ? patch : &scratch[2]};
    // Zeroed before anything can fail, so that a missing or failing program leaves defined numbers
    // behind.
    for (int* n : numbers)
        *n = 0;
    if (!probe::readable(path))
        return 0;
    TempOutput log("valgrind");
    if (log.path == nullptr)
        return 0;
    ArgVector run;
    run.words = {path, "--version"};
    Text error;
    if (sysRunVector(run.data(), log.path, nullptr, &error.d, 0) != 0) {
        msgTranscriptPrintf("\n%s\n", error.str());
        return 0;
    }
    std::string line;
    int got = probe::readFirstLine(log.path, &line);
    // A negative result means the output could not be read and is reported; zero means there was
    // no line, which ends quietly.
    if (got < 0) {
        msgReport7(probe::noOrigin(), MSG_F_ERROR, "output", log.path, "read");
        return 0;
    }
    if (got == 0)
        return 0;
    msgTranscriptPrintf("%s\n", line.c_str());
    static const char kPrefix[] = "valgrind-";
    if (line.compare(0, sizeof kPrefix - 1, kPrefix) != 0)
        return 0;
    const char* p = line.c_str() + sizeof kPrefix - 1;
    // "valgrind-3.18.1" gives 3, 18 and 1. A '.' is required after the first two numbers only, so
    // a tail behind the third is ignored.
    for (int i = 0; i < 3; ++i) {
        const char* end;
        int value = probe::scanInt(p, &end);
        if (end == p)
            return 0;
        *numbers[i] = value;
        p = end;
        if (i < 2) {
            if (*p != '.')
                return 0;
            ++p;
        }
    }
    return 1;
}

int valgrindSuppressionArgs(const char* path, int trackOrigins, const char* installDir, strlist** list)
{
    int major = 0, minor = 0, patch = 0;
    // The return value is not needed: if the program cannot be run, the numbers are 0, version is
    // 0, and the old suppression file is chosen without the later options.
    valgrindVersion(path, &major, &minor, &patch);
    // 3.18.1 becomes 31801, so plain comparison follows version order while minor and patch stay
    // below 100. The limits below are thus 3.6.1 (30601) and 3.7.0 (30700).
    const long version = major * 10000L + minor * 100L + patch;
    const char* dir = installDir != nullptr ? installDir : "";
    Text option;
    strlist* first = nullptr;
    strlist* last = nullptr;
    int count = 0;
    // Appending at the tail keeps the options in order without walking the chain; first remembers
    // the head, which is what the caller gets.
    auto add = [&](const char* text) {
        last = strlist_append(last, text);
        if (first == nullptr)
            first = last;
        ++count;
    };
    if (version >= 30601) {
        dstrPrintf(&option.d, "--suppressions=%s/../include/ostrelk.supp", dir);
        add(option.str());
        if (trackOrigins == 1)
            add("--track-origins=yes");
    } else {
        dstrPrintf(&option.d, "--suppressions=%s/../include/ostrelk_old.supp", dir);
        add(option.str());
    }
    if (version >= 30700) {
        // The option is added when the variable is unset or exactly "0"; any other value leaves
        // valgrind's own default in force.
        const char* keep = env_get("QZT_VALGRIND_DEFAULT_SMC_CHECK");
        if (keep == nullptr || strcmp(keep, "0") == 0)
            add("--smc-check=all-non-file");
    }
    // With no list to fill, the chain has no owner and is freed here. The count is returned either
    // way.
    if (list != nullptr)
        *list = first;
    else
        strlist_free(first);
    return count;
}

int valgrindToolArgs(const char* text, int* memcheck, strlist** list)
{
    if (memcheck != nullptr)
        *memcheck = 1;
    strlist* first = nullptr;
    strlist* last = nullptr;
    int count = 0;
    bool other = false;
    if (text != nullptr) {
        const char* p = text;
        while (*p != '\0') {
            while (*p == ' ' || *p == '\t')
                ++p;
            const char* start = p;
            while (*p != '\0' && *p != ' ' && *p != '\t')
                ++p;
            // Blanks at the end of the text lead here with no word collected; without this test an
            // empty word would be added.
            if (p == start)
                break;
            std::string word(start, p);
            // One such word is enough, and a later "--tool=memcheck" does not undo it:
            // "--tool=massif --tool=memcheck" still gives 0.
            if (word.compare(0, 7, "--tool=") == 0 && word != "--tool=memcheck")
                other = true;
            last = strlist_append(last, word.c_str());
            if (first == nullptr)
                first = last;
            ++count;
        }
    }
    if (memcheck != nullptr)
        *memcheck = other ? 0 : 1;
    if (list != nullptr)
        *list = first;
    else
        strlist_free(first);
    return count;
}
