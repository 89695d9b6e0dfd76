// The C-interface environment record: detection, accessors and the SystemC checks.
#include "launch/cif_env.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/env_access.h"
#include "base/file_status.h"
#include "base/ini_file.h"
#include "base/pool.h"
#include "launch/probe_util.h"
#include "launch/tool_probe.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_report_entries.h"
#include "msg/msg_severity.h"
#include "platform/identity.h"

using probe::Text;

namespace {

// Process-wide settings of the module and the record itself.
struct State {
    CifEnv* env = nullptr;
    int buildWidth = 64;
    // Both option pointers are kept as given, without copying, so the caller's strings must
    // outlive their use by cifSelectGccDir.
    const char* optCppPath = nullptr;
    const char* optCppInstall = nullptr;
    int suppressNote = 0;
    bool systemC22 = false;
    std::string machineOverride;
    bool haveMachineOverride = false;
};

// A function-local static is built on first use, so the settings also work when called from
// another file's static initialisers.
State& state()
{
    static State s;
    return s;
}

// The record's sessionPool flag picks the allocator here and in freeFor, so a block goes back to
// where it came from. Null becomes an empty string, which keeps text fields non-null.
char* copyFor(const CifEnv* env, const char* text)
{
    if (text == nullptr)
        text = "";
    return env->sessionPool ? SessionPoolStrdup(text) : common_strdup(text);
}

void freeFor(const CifEnv* env, void* block)
{
    if (block == nullptr)
        return;
    if (env->sessionPool)
        SessionPoolFree(block);
    else
        common_free(block);
}

void setField(CifEnv* env, char** field, const char* text)
{
    // Copying comes before freeing, so text may point at the field's present contents.
    char* copy = copyFor(env, text);
    freeFor(env, *field);
    *field = copy;
}

// Treats ten adjacent char* members, gccVersion to iniCppPath, as one array so that creation and
// release can loop over them. A text field added outside that run would be neither initialised nor
// freed by those loops.
char** textFields(CifEnv* env, int* count)
{
    static_assert(offsetof(CifEnv, iniCppPath) - offsetof(CifEnv, gccVersion) == 9 * sizeof(char*));
    *count = 10;
    return &env->gccVersion;
}

CifEnv* makeRecord(int useSessionPool)
{
    void* block = useSessionPool ? SessionPoolAlloc(sizeof(CifEnv)) : common_malloc(sizeof(CifEnv));
    auto* env = static_cast<CifEnv*>(block);
    memset(env, 0, sizeof *env);
    // Has to be set before the first copyFor, which reads it to choose the allocator.
    env->sessionPool = useSessionPool ? 1 : 0;
    int count;
    char** fields = textFields(env, &count);
    for (int i = 0; i < count; ++i)
        fields[i] = copyFor(env, "");
    env->word10 = 7;
    return env;
}

void freeRecord(CifEnv* env)
{
    int count;
    char** fields = textFields(env, &count);
    for (int i = 0; i < count; ++i)
        freeFor(env, fields[i]);
    bool session = env->sessionPool != 0;
    if (session)
        SessionPoolFree(env);
    else
        common_free(env);
}

// The record is fetched after the flush, because printing can run a message handler. The returned
// pointer belongs to the record and ends with it, or when the field is next set; without a record
// the result is an empty string.
const char* text(char* CifEnv::*field, bool flush)
{
    if (flush)
        flushDeferredNote();
    const CifEnv* env = state().env;
    return env != nullptr ? env->*field : "";
}

int number(int32_t CifEnv::*field, bool flush)
{
    if (flush)
        flushDeferredNote();
    const CifEnv* env = state().env;
    return env != nullptr ? env->*field : 0;
}

bool given(const char* text) { return text != nullptr && *text != '\0'; }

// An ini variable of section "wickam" with its references expanded; "" when absent.
std::string wickamValue(const char* name)
{
    Text value;
    // A result below 1 covers both a missing and an empty variable, so callers cannot tell the two
    // apart.
    if (ReadIniString("wickam", name, nullptr, &value.d, nullptr) < 1)
        return "";
    ini_expand_references(&value.d);
    return value.str();
}

void setProblem(dstr* problem, const char* text)
{
    dstrClear(problem);
    dstrAppend(problem, text != nullptr ? text : "");
}

// The compiler directory of a compiler path: the text before its second separator from
// the end. False when the path holds fewer than two separators or names a directory.
bool compilerDirOfPath(const std::string& path, std::string* dir)
{
    // A path containing any forward slash is split on that character alone; backslash is used when
    // there is none.
    char sep = path.find('/') != std::string::npos ? '/' : '\\';
    size_t last = path.rfind(sep);
    if (last == std::string::npos || last == 0)
        return false;
    // "/opt/gcc/bin/g++" gives "/opt/gcc", to which detect adds "/bin/g++" again. The file name
    // and its directory are cut off without checking what they are called.
    size_t second = path.rfind(sep, last - 1);
    if (second == std::string::npos)
        return false;
    if (path_is_dir(path.c_str()))
        return false;
    *dir = path.substr(0, second);
    return true;
}

// Fills the record in stages: machine kind, install root, compiler directory, then the compiler's
// version. A failure in the first three sets CIF_INCOMPLETE and stops, leaving later fields at
// their empty defaults. Order matters, since cifSelectGccDir reads osKind and installRoot from the
// record.
void detect(CifEnv* env)
{
    Text problem;
    // Every way out calls this, so the last problem text, possibly empty, ends up in the record's
    // note.
    auto finish = [&]() { setField(env, &env->note, problem.str()); };

    int kind = cifMachineKind();
    if (kind == 0) {
        env->flags |= CIF_INCOMPLETE;
        finish();
        return;
    }
    env->osKind = kind;

    Text root;
    if (sysInstallRoot(&root.d, nullptr) != 0) {
        env->flags |= CIF_INCOMPLETE;
        finish();
        return;
    }
    setField(env, &env->installRoot, root.str());
    setField(env, &env->platformDir, cifPlatformDirName());

    Text dir;
    if (!cifSelectGccDir(env, &dir.d, &problem.d)) {
        env->flags |= CIF_INCOMPLETE;
        finish();
        return;
    }

    std::string compiler = std::string(dir.str()) + "/bin/g++";
    Text version;
    Text platform;
    int major = 0;
    int minor = 0;
    if (sysCompilerVersion(compiler.c_str(), SYS_COMPILER_GNU, &major, &minor, nullptr, &version.d,
                           &platform.d) != 0) {
        // Replaces any notice left by the directory selection. A failed version query does not
        // mark the record incomplete: the compiler fields stay empty and the version numbers 0,
        // and the note is made pending so that a later accessor prints it.
        setProblem(&problem.d, probe::catalogText(144, MSG_F_NO_HEADER | MSG_F_ERRNO, compiler.c_str()));
        env->flags |= CIF_NOTE_PENDING;
    } else {
        setField(env, &env->gccVersion, version.str());
        // The directory is recorded just for a compiler that answered, so a non-empty gccDir comes
        // with a version.
        setField(env, &env->gccDir, dir.str());
        setField(env, &env->compilerPlatform, platform.str());
        env->gccMajor = major;
        env->gccMinor = minor;
    }
    finish();
}

}  // namespace

// --- the record ----------------------------------------------------------------------

void cifEnvInit(int skip, int useSessionPool)
{
    // A nonzero skip leaves an existing record as it is. Otherwise the old record is released and
    // detection starts afresh, which invalidates pointers handed out earlier. Width, options and
    // SystemC choice must be set beforehand, as detection reads them.
    if (skip != 0)
        return;
    State& s = state();
    if (s.env != nullptr) {
        freeRecord(s.env);
        s.env = nullptr;
    }
    // Stored before detection runs, so code that looks up the record meanwhile finds it, though
    // partly filled.
    s.env = makeRecord(useSessionPool);
    detect(s.env);
}

void cifEnvFree(int doFree, int /*useSessionPool*/)
{
    State& s = state();
    if (doFree == 0 || s.env == nullptr)
        return;
    // The record knows where its memory came from; the argument cannot mismatch it.
    freeRecord(s.env);
    s.env = nullptr;
}

const CifEnv* cifEnv() { return state().env; }

// These accessors first print a pending compiler note, so the user hears of it when compiler data
// is first asked for and not during detection.
const char* cifGccVersion() { return text(&CifEnv::gccVersion, true); }
const char* cifGccDir() { return text(&CifEnv::gccDir, true); }
const char* cifCompilerPlatform() { return text(&CifEnv::compilerPlatform, true); }
const char* cifOptCppInstall() { return text(&CifEnv::optCppInstall, true); }
const char* cifOptCppPath() { return text(&CifEnv::optCppPath, true); }
const char* cifIniCppInstall() { return text(&CifEnv::iniCppInstall, true); }
const char* cifIniCppPath() { return text(&CifEnv::iniCppPath, true); }
int cifWord10() { return number(&CifEnv::word10, true); }
int cifWord11() { return number(&CifEnv::word11, true); }
int cifWord12() { return number(&CifEnv::word12, true); }
int cifGccMajor() { return number(&CifEnv::gccMajor, true); }
int cifGccMinor() { return number(&CifEnv::gccMinor, true); }
int cifOsKind() { return number(&CifEnv::osKind, true); }
// The install root, platform directory, note and flags are read without printing, so a caller can
// inspect the note and then mark it as shown itself.
const char* cifInstallRoot() { return text(&CifEnv::installRoot, false); }
const char* cifPlatformDir() { return text(&CifEnv::platformDir, false); }
const char* cifNote() { return text(&CifEnv::note, false); }
uint32_t cifFlags()
{
    const CifEnv* env = state().env;
    return env != nullptr ? env->flags : 0;
}

void flushDeferredNote()
{
    State& s = state();
    CifEnv* env = s.env;
    // Suppression delays the note and does not discard it: the shown flag stays clear, so the next
    // flush after suppression ends prints it.
    if (s.suppressNote != 0 || env == nullptr)
        return;
    if ((env->flags & CIF_NOTE_PENDING) == 0 || (env->flags & CIF_NOTE_SHOWN) != 0)
        return;
    if (*env->note == '\0')
        return;
    // Marked first: a handler that reads the record again must not print it twice.
    env->flags |= CIF_NOTE_SHOWN;
    // The note is passed as an argument, not as the format, so a percent sign in a path is printed
    // as it stands.
    msgPrintf(MSG_F_WARNING | MSG_F_NO_HEADER, "%s", env->note);
}

void cifMarkNoteShown()
{
    if (CifEnv* env = state().env)
        env->flags |= CIF_NOTE_SHOWN;
}

// Returns the earlier setting so that a caller can restore it, which lets suppressed regions nest.
int cifSuppressNote(int on)
{
    int previous = state().suppressNote;
    state().suppressNote = on;
    return previous;
}

int cifIsGcc42()
{
    const CifEnv* env = state().env;
    return env != nullptr && (env->flags & CIF_INCOMPLETE) == 0 && env->gccMajor == 4 && env->gccMinor == 2;
}

// --- settings --------------------------------------------------------------------------

void cifSetBuildWidth(int bits) { state().buildWidth = bits; }
int cifBuildWidth() { return state().buildWidth; }
void cifSetCppPathOption(const char* text) { state().optCppPath = text; }
void cifSetCppInstallOption(const char* text) { state().optCppInstall = text; }

// Follows the build width alone, while cifGccPlatformName follows the machine, so the two can
// differ: a 32-bit build on x86_64 has "linux" here and "linux_x86_64" in the compiler directory.
const char* cifPlatformDirName() { return state().buildWidth == 64 ? "linux_x86_64" : "linux"; }

// Gives 1 for the 32-bit x86 names, 2 for x86_64, 3 for 64-bit ARM, and 0 when the name is unknown
// or cannot be read. Detection stops on 0.
int cifMachineKind()
{
    State& s = state();
    std::string machine;
    if (s.haveMachineOverride)
        machine = s.machineOverride;
    else if (!plat_machine_name(&machine))
        return 0;
    if (machine == "i386" || machine == "i486" || machine == "i586" || machine == "i686")
        return 1;
    if (machine == "x86_64")
        return 2;
    if (machine == "aarch64" || machine == "arm64")
        return 3;
    return 0;
}

const char* cifGccPlatformName()
{
    switch (cifMachineKind()) {
    case 2: return "linux_x86_64";
    case 3: return "linux_aarch64";
    default: return "linux";
    }
}

// Null removes the override. An existing record keeps its osKind until cifEnvInit runs again.
void cifSetMachineForTests(const char* machine)
{
    State& s = state();
    s.haveMachineOverride = machine != nullptr;
    s.machineOverride = machine != nullptr ? machine : "";
}

const char* cifDumpInfoRequested() { return env_get("QZT_GNUSYS_DUMP_INFO"); }

// The same catalogue text that cifSelectGccDir gives when a path and a version are both set.
void cifCppOptionsConflictText(dstr* text) { setProblem(text, probe::catalogText(161, MSG_F_NO_HEADER)); }

// --- compiler directory selection ----------------------------------------------------

int cifSelectGccDir(CifEnv* env, dstr* dir, dstr* problem)
{
    State& s = state();
    dstrClear(dir);

    // All four sources are recorded with their flags before any decision, so the record shows what
    // was configured even when the selection then fails.
    std::string iniPath = wickamValue("CppPath");
    if (!iniPath.empty()) {
        setField(env, &env->iniCppPath, iniPath.c_str());
        env->flags |= CIF_INI_CPPPATH;
    }
    std::string iniInstall = wickamValue("CppInstall");
    if (!iniInstall.empty()) {
        setField(env, &env->iniCppInstall, iniInstall.c_str());
        env->flags |= CIF_INI_CPPINSTALL;
    }
    if (given(s.optCppInstall)) {
        setField(env, &env->optCppInstall, s.optCppInstall);
        env->flags |= CIF_OPT_CPPINSTALL;
    }
    if (given(s.optCppPath)) {
        setField(env, &env->optCppPath, s.optCppPath);
        env->flags |= CIF_OPT_CPPPATH;
    }

    const bool optPath = given(s.optCppPath);
    const bool optVersion = given(s.optCppInstall);
    // Option and ini file are merged per kind first, so a -cppinstall option together with a
    // CppPath ini variable is a conflict too, although each comes from a different place.
    const bool havePath = optPath || !iniPath.empty();
    const bool haveVersion = optVersion || !iniInstall.empty();
    if (havePath && haveVersion) {
        setProblem(problem, probe::catalogText(161, MSG_F_NO_HEADER));
        return 0;
    }
    // The same setting given twice is no error: the option wins and a notice is left pending. A
    // failure further down overwrites that text, since setProblem clears before it writes.
    if (optVersion && !iniInstall.empty()) {
        env->flags |= CIF_NOTE_PENDING;
        setProblem(problem, probe::catalogText(6190, MSG_F_NO_HEADER, "-cppinstall", "CppInstall"));
    } else if (optPath && !iniPath.empty()) {
        env->flags |= CIF_NOTE_PENDING;
        setProblem(problem, probe::catalogText(6190, MSG_F_NO_HEADER, "-cpppath", "CppPath"));
    }

    if (haveVersion) {
        std::string version = optVersion ? s.optCppInstall : iniInstall;
        // Version 5.3.0 on x86_64 gives <installRoot>/gcc-5.3.0-linux_x86_64. The directory has to
        // exist, as no other version is tried when one was asked for.
        dstrPrintf(dir, "%s/gcc-%s-%s", env->installRoot, version.c_str(), cifGccPlatformName());
        if (!dir_exists(dstrValue(dir))) {
            setProblem(problem, probe::catalogText(162, MSG_F_NO_HEADER, version.c_str(), dstrValue(dir)));
            return 0;
        }
        return 1;
    }
    if (havePath) {
        std::string path = optPath ? s.optCppPath : iniPath;
        std::string found;
        if (!compilerDirOfPath(path, &found)) {
            // The message number depends on whether the rejected path came from the option or from
            // the ini file.
            setProblem(problem, probe::catalogText(optPath ? 141 : 92, MSG_F_NO_HEADER, path.c_str()));
            return 0;
        }
        dstrAppend(dir, found.c_str());
        return 1;
    }
    return cifDefaultGccDir(env->osKind, env->installRoot, dir) != 0;
}

// Returns 1 when a listed version exists below root, 0 when none does, and -1 with an empty dir
// for an unknown kind.
int cifDefaultGccDir(int osKind, const char* root, dstr* dir)
{
    std::vector<std::string> versions;
    std::string suffix;
    switch (osKind) {
    case 1:
    case 2:
        suffix = osKind == 1 ? "linux" : "linux_x86_64";
        // SystemC 2.2 narrows the choice to older compilers on the x86 kinds, so it has to be
        // selected before the record is built. The ARM list is the same either way.
        if (state().systemC22)
            versions = {"4.5.0", "4.3.3"};
        else
            versions = {"7.4.0", "5.3.0", "4.7.4", "4.5.0"};
        break;
    case 3:
        suffix = "linux_aarch64";
        versions = {"5.4.0"};
        break;
    default: dstrClear(dir); return -1;
    }
    // The list order is the preference, and the first directory that exists wins. With 5.3.0 and
    // 4.5.0 installed, 5.3.0 is taken.
    for (const std::string& v : versions) {
        dstrPrintf(dir, "%s/gcc-%s-%s", root != nullptr ? root : "", v.c_str(), suffix.c_str());
        if (dir_exists(dstrValue(dir)))
            return 1;
    }
    // When nothing is installed, dir still names the preferred version's directory, while the 0
    // tells the caller that it is absent.
    dstrPrintf(dir, "%s/gcc-%s-%s", root != nullptr ? root : "", versions.front().c_str(), suffix.c_str());
    return 0;
}

// --- SystemC ---------------------------------------------------------------------------

void cifSelectSystemC22() { state().systemC22 = true; }
// The version, number, suffix and flag all derive from one switch, so they agree with each other.
// Selecting 2.2 lasts until cifEnvResetForTests.
const char* cifSystemCVersion() { return state().systemC22 ? "2.2.0" : "2.3.2"; }
int cifSystemCNumber() { return state().systemC22 ? 220 : 232; }
const char* cifSystemCSuffix() { return state().systemC22 ? "_sc22" : "_sc"; }
int cifIsSystemC22() { return state().systemC22 ? 1 : 0; }

int cifSystemcFilesIn(const char* pattern, int lookForLibrary)
{
    if (pattern == nullptr)
        return 0;
    std::string dir = pattern;
    if (dir.size() >= 2 && dir.back() == '*' && (dir[dir.size() - 2] == '/' || dir[dir.size() - 2] == '\\'))
        dir.resize(dir.size() - 2);
    if (dir.empty() || !dir_exists(dir.c_str()))
        return 0;
    std::vector<std::string> names;
    if (probe::listDirectory(dir.c_str(), &names) != 0) {
        // Missing or unreadable directories are passed over quietly; other read errors give a
        // warning, but the answer is still 0.
        if (errno != EACCES && errno != ENOENT)
            msgReport3(probe::noOrigin(), MSG_F_WARNING | MSG_F_ERRNO, "readdir ", dir.c_str());
        return 0;
    }
    for (const std::string& name : names) {
        // The library counts in both modes, while object files count just when lookForLibrary is
        // 0. One match is enough.
        if (name == "systemc.so")
            return 1;
        if (!lookForLibrary) {
            // Comparing from the last dot accepts "top.o" but not "top.o.bak" or "libx.so".
            size_t dot = name.rfind('.');
            if (dot != std::string::npos && name.compare(dot, std::string::npos, ".o") == 0)
                return 1;
        }
    }
    return 0;
}

// Goes through a space-separated list of directories and warns about each one, other than this
// run's own, that holds SystemC files. Returns the number of warnings; a null list gives 0.
// Directory names containing spaces would be split.
int cifWarnOtherSystemC(const char* name, const char* baseDir, const char* listText, int lookForLibrary)
{
    if (listText == nullptr)
        return 0;
    std::string own = std::string(baseDir != nullptr ? baseDir : "") + "/" + cifSystemCSuffix() + "/" +
                      (name != nullptr ? name : "");
    int warnings = 0;
    const char* p = listText;
    while (*p != '\0') {
        while (*p == ' ')
            ++p;
        const char* start = p;
        while (*p != '\0' && *p != ' ')
            ++p;
        // Reached when just spaces remained, so a trailing blank does not become an empty entry.
        if (p == start)
            break;
        std::string dir(start, p);
        // The comparison is textual: another spelling of the run's own directory is not recognised
        // and gets checked like the rest.
        if (dir == own || !cifSystemcFilesIn(dir.c_str(), lookForLibrary))
            continue;
        // The compiler shown in the warning is whatever follows the last underscore:
        // "work/_sc/linux_gcc" gives "gcc".
        size_t underscore = dir.rfind('_');
        std::string compiler =
            underscore != std::string::npos ? dir.substr(underscore + 1) : std::string("<unknown>");
        msgReport6206(probe::noOrigin(), MSG_F_WARNING, lookForLibrary ? "systemc.so" : "object files",
                      dir.find("_sc22") != std::string::npos ? "2.2" : "2.3", compiler.c_str(), dir.c_str(),
                      lookForLibrary ? "This systemc.so is" : "These object files are", "in the current run");
        ++warnings;
    }
    return warnings;
}

int cifCppOptionWithVerificationIp()
{
    // A suppressed message is neither printed nor counted. Otherwise it is reported first, and the
    // result is 1 when its severity, with the user's setting applied, is above 2.
    if (msgIsSuppressed(6668))
        return 0;
    msgReport6668(probe::noOrigin(), 0);
    return msgGetUserSeverity(6668, 0, 3) > 2 ? 1 : 0;
}

void cifEnvResetForTests()
{
    State& s = state();
    // The record is released before the state is overwritten, as its only owning pointer would be
    // lost. Width, options, SystemC choice and machine override return to their defaults too.
    if (s.env != nullptr)
        freeRecord(s.env);
    s = State{};
}
