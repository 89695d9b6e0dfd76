// The design packaging program: command line, collection of the compile commands from
// the libraries, the output tree and the re-run script.
#include "tolland.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/argfile.h"
#include "base/dir_ops.h"
#include "platform/fd_io.h"
#include "platform/file_ops.h"
#include "base/dstr.h"
#include "base/file_copy.h"
#include "base/help_words.h"
#include "base/htab.h"
#include "base/ini_file.h"
#include "base/locmap.h"
#include "base/nopool.h"
#include "base/pool.h"
#include "base/strformat.h"
#include "base/tcl_startup.h"
#include "base/transcript.h"
#include "launch/sys_process.h"
#include "libstore/lib_lock.h"
#include "libstore/lib_map.h"
#include "libstore/libinfo.h"
#include "libstore/libinfo_query.h"
#include "libstore/libinfo_registry.h"
#include "libstore/libinfo_session.h"
#include "libstore/libinfo_units.h"
#include "msg/msg_dispatch.h"
#include "msg/msg_format.h"
#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "msg/msg_tools.h"
#include "platform/cwd.h"

namespace {

constexpr int kToolType = 28;  // tolland in the message tool table
// This path and kSourceRoot are relative, so the tree is made in the directory the process runs
// in, even when -acwd_path names another working directory.
constexpr const char kTree[] = "tolland_out";
constexpr const char kSourceRoot[] = "tolland_out/src_root";

// tollandMain also accepts -generate_script, -kelt, -home_kelt, -acwd_path and -opt_path, which
// this text does not list.
const char kUsage[] =
    "Usage: tolland -help\n"
    "       tolland [-du <design_unit>] [-nohdl <lib_name>] [-scrname <script_name] "
    "[-tessarinini <ini_path>] library_list\n";

// The state of one run, shared by the functions here. Collection fills the commands, units,
// libraries and sessions; tollandCommonPrefix may then set the prefix; the writing step reads it
// all while it copies. tollandMain resets it at the start.
TollandState g;

MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

// --- text sets -----------------------------------------------------------------------------

int compareText(const void* a, const void* b)
{
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// osetCreate takes an allocator with a single size argument, so calloc is wrapped. The destructor
// of TollandTextSet relies on this being the malloc family when it frees the set.
void* clearedAlloc(size_t bytes) { return std::calloc(1, bytes); }

void freeItem(void* item) { std::free(item); }

// --- small helpers ---------------------------------------------------------------------------

bool startsWith(const std::string& text, const char* head)
{
    return text.compare(0, std::strlen(head), head) == 0;
}

// A list of the characters that may stand unquoted in the script. Blanks, quotes, '$', '*', '~'
// and anything else not named here force quoting.
bool isPlain(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("_-./+=:,@%", c) != nullptr;
}

// True for an empty text as well, which is why tollandShellQuote tests for that case itself.
bool isPlainText(const std::string& text) { return std::all_of(text.begin(), text.end(), isPlain); }

// Decides whether tollandWriteCommand can write an export line: "A1" and "_x" pass, "1A", "A-B"
// and the empty name do not.
bool isShellName(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Inside single quotes only the single quote itself is special, so each one closes the quoting,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string alwaysQuoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string withoutLeadingSeparators(const std::string& path)
{
    size_t i = 0;
    while (i < path.size() && path[i] == '/')
        ++i;
    return path.substr(i);
}

// The absolute path without its leading separators and, when it lies below the common
// prefix, without the prefix.
std::string treeRelative(const std::string& absolutePath)
{
    // g.prefix is kept without leading or trailing separators, so the path must lose its leading
    // ones before the two can be compared.
    std::string rest = withoutLeadingSeparators(absolutePath);
    const std::string& p = g.prefix;
    if (p.empty())
        return rest;
    if (rest == p)
        return "";
    // The character after the prefix must be a separator. With the prefix "a/b", "/a/b/c.v"
    // becomes "c.v", while "/a/bc/d.v" stays "a/bc/d.v".
    if (rest.size() > p.size() && rest.compare(0, p.size(), p) == 0 && rest[p.size()] == '/')
        return rest.substr(p.size() + 1);
    return rest;
}

bool isDirectory(const std::string& path)
{
    PlatFileInfo st;
    return plat_stat(path.c_str(), &st) == 0 && st.is_dir;
}

bool isRegularFile(const std::string& path)
{
    PlatFileInfo st;
    return plat_stat(path.c_str(), &st) == 0 && st.is_regular;
}

// Asks about the entry itself and not its target, so a link whose target is gone still counts as
// present and blocks a copy or a new directory of that name.
bool pathExists(const std::string& path)
{
    PlatFileInfo st;
    return plat_lstat(path.c_str(), &st) == 0;
}

// Creates each '/'-separated directory of the destination's parent.
bool tollandMakeParents(const std::string& destination)
{
    size_t slash = destination.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    std::string parent = destination.substr(0, slash);
    if (isDirectory(parent))
        return true;
    // The search starts at 1 to step over a leading separator. For the destination "x/y/f.v" the
    // parent is "x/y", and the loop makes "x" and then "x/y"; the last round, without a separator,
    // handles the whole parent.
    for (size_t at = parent.find('/', 1);; at = parent.find('/', at + 1)) {
        std::string part = at == std::string::npos ? parent : parent.substr(0, at);
        // EEXIST is accepted because upper directories are often there already. The check after
        // the loop catches the case where the existing entry is not a directory.
        if (!part.empty() && plat_mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            msg_fprintf(0, stderr, "Could not create directory '%s'.\n", part.c_str());
            return false;
        }
        if (at == std::string::npos)
            break;
    }
    if (!isDirectory(parent)) {
        msg_fprintf(0, stderr, "Could not create directory '%s'.\n", parent.c_str());
        return false;
    }
    return true;
}

// tollandMakeParents leaves out the last component, so "/." is added to have the directory itself
// created too.
bool makeDirectoryInTree(const std::string& directory) { return tollandMakeParents(directory + "/."); }

std::string expandReferences(const std::string& text)
{
    if (text.find('$') == std::string::npos)
        return text;
    dstr d;
    dstrInit(&d);
    dstrAppend(&d, text.c_str());
    locmap_expand_dstr(&d);
    // Copied out before dstrFree, since the text belongs to the dstr.
    std::string out = dstrValue(&d) ? dstrValue(&d) : "";
    dstrFree(&d);
    return out;
}

// This is the directory that -acwd_path may have replaced, not necessarily the current directory
// of the process.
std::string workingDirectory() { return g.cwd; }

std::string sourceDirOf(const TollandCommand* cmd)
{
    return cmd->key.sourceDir.empty() ? workingDirectory() : cmd->key.sourceDir;
}

// --- copies ----------------------------------------------------------------------------------

bool tollandCopyFile(const std::string& path, const std::string& sourceDir, bool quiet, bool argFile,
                     TollandCommand* cmd);

// The words of the argument file lie one after another in a block, each ended by a null character.
// They are joined into the '|'-terminated form that tollandRewriteOptions reads, so "a" and "b"
// become "a|b|", and the rewritten words are written back as one line.
void tollandRewriteArgFile(const std::string& destination, const std::string& sourceDir,
                           const std::string& source, TollandCommand* cmd, bool* ok)
{
    char* block = nullptr;
    int count = argfile_read_words(source.c_str(), &block);
    std::string joined;
    const char* at = block;
    for (int i = 0; i < count && at; ++i) {
        joined += at;
        joined += '|';
        at += std::strlen(at) + 1;
    }
    if (block)
        nopool_free(block);
    // The destination does not exist until the rewriting is done, so this mark is what stops
    // tollandCopyFile from recursing without end when an argument file names itself, directly or
    // through another one.
    g.argFilesInProgress.insert(source);
    std::string line = tollandRewriteOptions(joined, sourceDir, cmd);
    g.argFilesInProgress.erase(source);
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    out << line << "\n";
    // Closed before the stream is tested, so that an error in the final flush counts as a failure
    // too.
    out.close();
    *ok = static_cast<bool>(out);
}

bool tollandCopyFile(const std::string& path, const std::string& sourceDir, bool quiet, bool argFile,
                     TollandCommand* cmd)
{
    // With -generate_script only the script is written; each copy is then reported as done.
    if (!g.opt.generateScript.empty())
        return true;
    std::string source;
    if (!tollandSourcePath(expandReferences(path), sourceDir, &source))
        return false;
    std::string destination = tollandCopyPath(source);
    if (!tollandMakeParents(destination))
        return false;
    if (!isRegularFile(source)) {
        // `quiet` silences only this message, for files such as tessarin.ini that need not exist;
        // the result is false either way.
        if (!quiet)
            msg_fprintf(0, stderr, "File '%s' not found\n", source.c_str());
        return false;
    }
    // A file met again (or an argument file naming itself) is already there or on its way.
    if (pathExists(destination) || g.argFilesInProgress.count(source))
        return true;
    bool ok = true;
    if (argFile)
        tollandRewriteArgFile(destination, sourceDir, source, cmd, &ok);
    else
        ok = file_copy(destination.c_str(), source.c_str(), 0) == 0;
    if (!ok) {
        // A partial copy must not pass for a finished one when the file is met again.
        plat_unlink(destination.c_str());
        msg_fprintf(0, stderr, "Could not copy file '%s' to '%s'.\n", source.c_str(), destination.c_str());
    }
    return ok;
}

// Copies a library as compiled. The copy runs from an argument vector: library paths come
// from the ini file and must never reach a command interpreter.
bool tollandCopyLibrary(const std::string& libraryPath, const std::string& sourceDir)
{
    std::string source;
    if (!tollandSourcePath(libraryPath, sourceDir, &source))
        return false;
    std::string destination = tollandCopyPath(source);
    if (!tollandMakeParents(destination))
        return false;
    // An existing destination must go first: cp -r into a directory that exists would place the
    // library one level deeper, inside the old one.
    if (pathExists(destination)) {
        dir_remove_tree(destination.c_str());
        if (pathExists(destination)) {
            msgReport133(noOrigin(), 0, destination.c_str());
            return false;
        }
    }
    // The argument pointers below refer to these strings, so the vector must not change until the
    // command has run.
    std::vector<std::string> words = {"cp", "-rf", source, destination};
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    dstr error;
    dstrInit(&error);
    int rc = sysRunVector(argv.data(), "tolland_copy.log", nullptr, &error, 0);
    dstrFree(&error);
    if (rc != 0) {
        msg_fprintf(0, stderr, "Failed to copy library %s \n", source.c_str());
        return false;
    }
    return true;
}

// --- collection ------------------------------------------------------------------------------

const char* unitProperty(const LibUnit* unit, int code)
{
    // The first value found wins: the unit's own, then that of its primary unit, then that of the
    // library. A secondary unit without recorded options thus takes those of its primary.
    if (const char* v = libinfoUnitProperty(unit, code))
        return v;
    if (LibUnit* p = libinfoUnitPrimary(unit))
        if (const char* v = libinfoUnitProperty(p, code))
            return v;
    return libinfoLibraryProperty(libinfoUnitLibrary(unit), code);
}

// The answer chooses the compiler: these kinds are written as a pembry command, the others as a
// harnic one.
bool isVerilogKind(int kind)
{
    return kind == '4' || kind == 'J' || kind == 'U' || kind == 'X' || kind == 'Y' || kind == 'v';
}

bool belowHomeKelt(const std::string& path)
{
    const std::string& h = g.opt.homeKelt;
    if (h.empty())
        return false;
    // The match must end at a separator: with "/opt/k" as home, "/opt/k/a" lies below it and
    // "/opt/kx" does not. The test of h.back() covers a home of "/", the one value that keeps its
    // trailing separator.
    return path == h || (path.size() > h.size() && path.compare(0, h.size(), h) == 0 &&
                         (path[h.size()] == '/' || h.back() == '/'));
}

void tollandAddFile(TollandCommand* cmd, const std::string& file, const std::string& sourceDir)
{
    if (file.empty())
        return;
    std::string absolute;
    if (!tollandSourcePath(expandReferences(file), sourceDir, &absolute))
        return;
    // With -kelt, files below the home directory are not collected for copying; tollandScriptPath
    // refers to them through $HOME_KELT instead.
    if (g.opt.kelt && belowHomeKelt(absolute))
        return;
    cmd->files.add(absolute);
}

// Splits at '|'. A list that ends in a bar, such as "a|b|", gives a last empty item, which
// tollandAddFile drops.
void tollandAddFileList(TollandCommand* cmd, const std::string& list, const std::string& sourceDir)
{
    size_t start = 0;
    while (start <= list.size()) {
        size_t bar = list.find('|', start);
        std::string item = list.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        tollandAddFile(cmd, item, sourceDir);
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
}

void collectEnv(const char* name, const char* value, void* data)
{
    static_cast<TollandEnv*>(data)->emplace_back(name, value ? value : "");
}

// Units compiled in the same session share one environment, read once and cached under the library
// name and session number. The result points to an object owned by g.sessions, so it stays valid
// while that map grows. Null means that no session number is recorded, and no exports are written
// then.
const TollandEnv* sessionEnv(const LibUnit* unit, const std::string& library)
{
    int64_t number = 0;
    if (!libinfoUnitGetIntProperty(unit, LIB_COMPILER_SESSION_CREATION_NUMBER, &number))
        return nullptr;
    auto key = std::make_pair(library, static_cast<long long>(number));
    auto it = g.sessions.find(key);
    if (it != g.sessions.end())
        return it->second.get();
    auto env = std::make_unique<TollandEnv>();
    libinfoSessionReadEnv(unit, collectEnv, env.get());
    const TollandEnv* result = env.get();
    g.sessions.emplace(key, std::move(env));
    return result;
}

bool keltGenerated(const std::string& options)
{
    return startsWith(options, "-f|") && options.find("_kelt") != std::string::npos &&
           options.find("pembry_ctrl_filelist_1_0") != std::string::npos;
}

void freeText(char* text)
{
    if (text)
        common_free(text);
}

// Records that `other` has to be written before `cmd`. Null commands, a command depending on
// itself and a strictly older `other` add nothing: with cmd at time 100, another at 90 is ignored,
// while one at 100 or 110 becomes a predecessor.
void tollandAddEdge(TollandCommand* cmd, TollandCommand* other)
{
    if (!cmd || !other || cmd == other || other->key.time < cmd->key.time)
        return;
    for (TollandCommand* p : cmd->predecessors)
        if (p->key == other->key)
            return;
    // Put in front, so the list runs from newest to oldest; writeWithPredecessors counts on this
    // when it walks it backwards.
    cmd->predecessors.insert(cmd->predecessors.begin(), other);
}

std::string resolveLibraryPath(const std::string& name)
{
    // When the library map has no entry for the name, the name itself is taken as the path.
    // Repeated "./" heads are removed, so "././lib" becomes "lib".
    const char* mapped = libdirResolveLibrary(name.c_str(), 0, 1, 1);
    std::string path = mapped ? mapped : name;
    while (startsWith(path, "./"))
        path.erase(0, 2);
    return path;
}

TollandCommand* tollandAddUnit(LibUnit* unit, const std::string& library);

// Follows each recorded dependency of the unit to its target, collects that target through
// tollandAddUnit, which may come back here for the target's own dependencies, and links the two
// commands.
void tollandAddDependencies(LibUnit* unit, const std::string& library, TollandCommand* cmd)
{
    for (LibPropertyCell* c = libinfoUnitNextPropertyCell(unit, nullptr, LIB_DEPENDS); c;
         c = libinfoUnitNextPropertyCell(unit, c, LIB_DEPENDS)) {
        char* depLib = nullptr;
        char* depPrimary = nullptr;
        char* depSecondary = nullptr;
        char* version = nullptr;
        LibProperty* p = libinfoCellProperty(c);
        if (!libinfoParseDependency(p, &depLib, &depPrimary, &depSecondary, &version,
                                    libinfoIsVhdlUnit(unit) ? 1 : 0) ||
            !depPrimary) {
            msg_fprintf(MSG_F_WARNING, stderr, "Malformed dependency '%s' of design unit '%s' is ignored.\n",
                        libinfoPropertyValue(p), libinfoUnitName(unit));
            // Parsing may have set some of the texts before it failed, so all four are released on
            // this path as well.
            freeText(depLib);
            freeText(depPrimary);
            freeText(depSecondary);
            freeText(version);
            continue;
        }
        // A dependency without a library, or one on "work", refers to the library the unit itself
        // is in.
        std::string libName = depLib && std::strcmp(depLib, "work") != 0 ? depLib : library;
        std::string primary = depPrimary;
        std::string secondary = depSecondary ? depSecondary : "";
        freeText(depLib);
        freeText(depPrimary);
        freeText(depSecondary);
        freeText(version);
        LibInfo* lib = nullptr;
        if (libName == library) {
            lib = libinfoUnitLibrary(unit);
        } else {
            std::string path = resolveLibraryPath(libName);
            std::string normal;
            // Normalised in the same way as in tollandAddLibrary, or the lookup in
            // handledLibraries would miss libraries that are already done.
            if (tollandSourcePath(path, "", &normal))
                path = normal;
            lib = libinfoGetLibrary(path.c_str());
            // Passing the primary name as filter collects just that unit and does not mark the
            // library as handled, so later dependencies can still bring in further units from it.
            if (lib && !g.handledLibraries.count(path))
                tollandAddLibrary(libName, primary);
        }
        if (!lib)
            continue;
        LibUnit* target =
            libinfoLookupUnit(lib, primary.c_str(), secondary.empty() ? nullptr : secondary.c_str());
        if (!target)
            continue;
        // The target may yield null, for example when it is built in or still being collected in a
        // cycle; tollandAddEdge ignores that.
        tollandAddEdge(cmd, tollandAddUnit(target, libName));
    }
}

// Finds or makes the command that compiled the unit, adds the unit's sources and name to it and
// then follows its dependencies. Returns null for units that give no command, such as those of
// built-in libraries.
TollandCommand* tollandAddUnit(LibUnit* unit, const std::string& library)
{
    LibInfo* lib = libinfoUnitLibrary(unit);
    if ((lib && libinfoIsBuiltinLibrary(lib)) || libinfoUnitKind(unit) == 'T')
        return nullptr;
    auto handled = g.handledUnits.find(unit);
    if (handled != g.handledUnits.end())
        return handled->second;
    // Marked before anything recursive, so that a dependency cycle ends here.
    g.handledUnits[unit] = nullptr;

    const TollandEnv* env = sessionEnv(unit, library);
    const char* options = unitProperty(unit, LIB_QUILLET_OPTIONS);
    const char* allFiles = unitProperty(unit, LIB_ALL_FILES);
    const char* time = unitProperty(unit, LIB_COMMAND_TIME);
    const char* sourceDir = unitProperty(unit, LIB_SOURCE_DIR);
    // The unit stays marked with a null command, so this message appears once for it even if
    // several others depend on it.
    if (!options || !allFiles || !time) {
        msg_fprintf(0, stderr, "Design-unit '%s' compiled with older version will be ignored.\n",
                    libinfoUnitName(unit));
        return nullptr;
    }
    if (g.opt.kelt && keltGenerated(options))
        return nullptr;

    // Units that agree in time, kind, options, library and source directory came from one compiler
    // call and are merged into a single command, so a call that compiled five units is replayed
    // once.
    TollandKey key;
    key.time = std::strtod(time, nullptr);
    key.kind = isVerilogKind(libinfoUnitKind(unit)) ? 2 : 1;
    key.options = options;
    key.library = library;
    key.sourceDir = sourceDir ? sourceDir : "";
    TollandCommand*& slot = g.handledUnits[unit];
    auto it = g.commands.find(key);
    TollandCommand* cmd = nullptr;
    if (it != g.commands.end()) {
        cmd = it->second.get();
    } else {
        auto made = std::make_unique<TollandCommand>();
        made->key = key;
        made->env = env;
        cmd = made.get();
        g.commands.emplace(key, std::move(made));
        // The full file list and the environment are taken from the unit that creates the command;
        // later units with the same key add only their own sources and names.
        tollandAddFileList(cmd, allFiles, sourceDirOf(cmd));
    }
    // Set before the dependencies are followed, so that a cycle leading back to this unit finds
    // its command and not the null placed above.
    slot = cmd;

    for (int i = 0;; ++i) {
        const char* source = libinfoNthProperty(unit, LIB_SOURCE, i);
        if (!source)
            break;
        // This text stands in place of a source name for protected units. There is no file to
        // copy, and the warning is given once per run.
        if (std::strcmp(source, "nofile") == 0) {
            if (!g.protectedWarned)
                msg_fprintf(MSG_F_WARNING, stderr,
                            "Files that have protected design units are not copied. Testcase "
                            "re-run might be incomplete. \n");
            g.protectedWarned = true;
            continue;
        }
        tollandAddFile(cmd, source, sourceDirOf(cmd));
    }

    LibUnit* primary = libinfoUnitPrimary(unit);
    // A secondary unit is named after its primary: the unit "rtl" of "top" in "work" becomes
    // "work.top(rtl)", a primary simply "work.top".
    std::string name = library + "." + (primary ? libinfoUnitName(primary) : libinfoUnitName(unit));
    if (primary)
        name += std::string("(") + libinfoUnitName(unit) + ")";
    cmd->units.add(name);

    tollandAddDependencies(unit, library, cmd);

    // A primary does not list its secondaries as dependencies, so they are visited from here. The
    // arguments run the other way than for dependencies: the primary's command becomes a
    // predecessor of the secondary's.
    if (!primary && !isVerilogKind(libinfoUnitKind(unit))) {
        for (LibUnit* s = libinfoUnitFirstSecondary(unit); s; s = libinfoNextSecondary(unit, s))
            tollandAddEdge(tollandAddUnit(s, library), cmd);
    }
    return cmd;
}

// --- writing ----------------------------------------------------------------------------------

struct ScriptWriter {
    // The whole script is gathered in memory and written in one go by tollandWriteScript.
    std::string text;
};

// Copies what the command needs and appends its lines to the script. Copying comes first, because
// a failed copy sets cmd->failed, which decides at the end whether the compile line is written.
void tollandWriteCommand(ScriptWriter& w, TollandCommand* cmd)
{
    std::string sourceDir = sourceDirOf(cmd);
    tollandCopyFile("tessarin.ini", sourceDir, true, false, nullptr);
    tollandCopyFile("tessarin.ini", workingDirectory(), true, false, nullptr);
    // Libraries named by -nohdl are copied in compiled form, so neither their sources nor a
    // compile command go into the package.
    if (std::find(g.opt.nohdl.begin(), g.opt.nohdl.end(), cmd->key.library) != g.opt.nohdl.end()) {
        auto path = g.libraryPaths.find(cmd->key.library);
        if (g.opt.generateScript.empty())
            tollandCopyLibrary(path != g.libraryPaths.end() ? path->second : cmd->key.library, sourceDir);
        return;
    }
    // This also copies the argument and ini files named in the options and may set cmd->failed.
    std::string options = tollandRewriteOptions(cmd->key.options, sourceDir, cmd);
    for (const std::string& file : cmd->files.items())
        if (!tollandCopyFile(file, sourceDir, false, false, cmd))
            cmd->failed = true;
    if (g.opt.generateScript.empty()) {
        std::string absolute;
        // The directory is made even if no file was copied into it, because the script changes
        // into it and would stop there under "set -e".
        if (tollandSourcePath(sourceDir, "", &absolute))
            makeDirectoryInTree(tollandCopyPath(absolute));
    }
    w.text += "cd " + tollandScriptPath(sourceDir) + "\n";
    if (cmd->env) {
        for (const auto& [name, value] : *cmd->env) {
            // Such a name would be a syntax error in the script, so the variable is left out with
            // a warning.
            if (!isShellName(name)) {
                msg_fprintf(MSG_F_WARNING, stderr,
                            "Environment variable '%s' cannot be exported by the script; it is "
                            "left out.\n",
                            name.c_str());
                continue;
            }
            if (value.empty())
                w.text += "export " + name + "\n";
            else
                w.text += "export " + name + "=" + tollandShellQuote(value) + "\n";
        }
    }
    // A failed command keeps its cd and export lines but gets no compile line.
    if (!cmd->failed)
        w.text += std::string(cmd->key.kind == 2 ? "pembry" : "harnic") + " " + options + "\n";
}

// Writes a command after its predecessors, depth first. The states are 0 for waiting, 2 for in
// progress and 1 for written; setting 2 before descending ends a cycle of predecessors, whose
// members are then written in the order reached.
void writeWithPredecessors(ScriptWriter& w, TollandCommand* cmd)
{
    if (cmd->state != 0)
        return;
    cmd->state = 2;
    // Predecessors are listed newest first; the oldest is written first.
    for (auto it = cmd->predecessors.rbegin(); it != cmd->predecessors.rend(); ++it)
        writeWithPredecessors(w, *it);
    tollandWriteCommand(w, cmd);
    cmd->state = 1;
}

void tollandWriteCommands(ScriptWriter& w)
{
    // The first pass keeps the order of the map and writes each command whose predecessors are
    // already written. If A needs B and B comes later, A is put back to 0, B is written, and the
    // second pass then writes A.
    for (auto& [key, cmd] : g.commands) {
        cmd->state = 2;
        bool ready = std::all_of(cmd->predecessors.begin(), cmd->predecessors.end(),
                                 [](const TollandCommand* p) { return p->state == 1; });
        if (!ready) {
            cmd->state = 0;
            continue;
        }
        tollandWriteCommand(w, cmd.get());
        cmd->state = 1;
    }
    for (auto& [key, cmd] : g.commands)
        writeWithPredecessors(w, cmd.get());
}

const char kHashLine[] =
    "#######################################################################################\n";

void tollandWriteLibraries(ScriptWriter& w)
{
    // A replay that goes on past a failed step compiles into missing or stale libraries
    // and still ends with success; an unset $SRC_ROOT would aim every path at '/'.
    w.text += "set -eu\n";
    w.text += "\n";
    w.text += kHashLine;
    w.text += "#                           Library mapping: KELBIN Entries                             #\n";
    w.text += kHashLine;
    w.text += "\n";
    // tollandAddLibrary puts new paths in front, so a library found through a dependency is listed
    // before the one that led to it.
    for (const std::string& path : g.libraryList) {
        if (g.opt.generateScript.empty()) {
            std::string absolute;
            // Makes the library's directory in the tree. For a -nohdl library tollandCopyLibrary
            // later removes it again and puts the compiled copy in its place.
            if (tollandSourcePath(path, workingDirectory(), &absolute))
                makeDirectoryInTree(tollandCopyPath(absolute));
        }
        w.text += "kelbin " + tollandScriptPath(path) + "\n";
    }
    w.text += "\n";
    w.text += kHashLine;
    w.text += "#                            Commands: PEMBRY/HARNIC                                      #\n";
    w.text += kHashLine;
    w.text += "\n";
}

std::string tollandScriptFile()
{
    if (!g.opt.generateScript.empty())
        return g.opt.generateScript;
    // The script goes where the working directory is mirrored in the tree: with an empty prefix
    // and the working directory "/p/run" it lands in "tolland_out/src_root/p/run".
    std::string below = treeRelative(workingDirectory());
    std::string dir = std::string(kSourceRoot) + (below.empty() ? "" : "/" + below);
    return dir + "/" + g.opt.scriptName;
}

// --- common prefix -------------------------------------------------------------------------

struct PrefixNode {
    std::string name;
    // True while the node may still be part of the common prefix; stopCounting clears it for a
    // node and everything below it.
    bool counting = true;
    std::vector<std::unique_ptr<PrefixNode>> children;
    PrefixNode* child(const std::string& n)
    {
        for (auto& c : children)
            if (c->name == n)
                return c.get();
        return nullptr;
    }
};

// Empty parts are dropped, so "//a///b/" gives "a" and "b"; "." and ".." are kept for the caller
// to deal with.
std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> parts;
    std::stringstream ss(path);
    for (std::string part; std::getline(ss, part, '/');)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

void stopCounting(PrefixNode* node)
{
    node->counting = false;
    for (auto& c : node->children)
        stopCounting(c.get());
}

// Ends the prefix at the first directory with more than one child, and that directory itself is
// left out. For "/p/q/x.v" and "/p/q/y.v" the node "q" branches, so the prefix becomes "p" and not
// "p/q".
void markBranches(PrefixNode* node)
{
    if (node->children.size() > 1) {
        stopCounting(node);
        return;
    }
    for (auto& c : node->children)
        markBranches(c.get());
}

// Asked for, the usage text is the answer and goes to standard output; after a mistake it
// goes with the error.
int usage(int code)
{
    std::fputs(kUsage, code == 0 ? stdout : stderr);
    return code;
}

}  // namespace

// --- public calls --------------------------------------------------------------------------

TollandTextSet::TollandTextSet()
    : set_(osetCreate(16, compareText, htab_string_hash, clearedAlloc, nullptr, std::free, freeItem))
{
}

TollandTextSet::~TollandTextSet()
{
    // The set block itself came from clearedAlloc, so it is freed separately after the clearing.
    osetClear(set_, 1);
    std::free(set_);
}

// Duplicates are ignored. The set receives its own malloc'ed copy, terminator included, because
// freeItem releases the items with free.
void TollandTextSet::add(const std::string& text)
{
    if (contains(text))
        return;
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    osetAppend(set_, copy);
}

bool TollandTextSet::contains(const std::string& text) const
{
    return osetFind(set_, text.c_str()) != nullptr;
}

std::vector<std::string> TollandTextSet::items() const
{
    std::vector<std::string> out;
    for (OrderedSetNode* n = osetFirst(set_); n; n = osetNext(set_, n))
        out.emplace_back(static_cast<const char*>(osetNodeItem(set_, n)));
    return out;
}

int TollandTextSet::count() const { return osetCount(set_); }

TollandState& tollandState() { return g; }

bool tollandIsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Makes a path absolute and resolves "." and ".." by text alone, without looking at the file
// system or at links. With the directory "/p/a", "../b/x.v" becomes "/p/b/x.v". On failure *out is
// left untouched.
bool tollandSourcePath(const std::string& path, const std::string& directory, std::string* out)
{
    std::string full = path;
    if (!tollandIsAbsolute(path)) {
        std::string base = directory.empty() ? workingDirectory() : directory;
        // The base can be relative if the recorded source directory is, and it is empty when
        // tollandMain resolves -acwd_path before g.cwd is set; the current directory of the
        // process is used then.
        if (!tollandIsAbsolute(base)) {
            std::string cwd;
            if (!plat_getcwd(&cwd)) {
                msg_fprintf(MSG_F_ERROR, stderr, "Error while resolving absolute path for '%s'.\n",
                            path.c_str());
                return false;
            }
            base = cwd + "/" + base;
        }
        full = base + "/" + path;
    }
    std::vector<std::string> parts;
    for (const std::string& part : components(full)) {
        if (part == ".")
            continue;
        // Going above the root is an error here, unlike in the file system, where ".." at the root
        // stays there: "/../a" fails.
        if (part == "..") {
            if (parts.empty()) {
                msg_fprintf(MSG_F_ERROR, stderr, "Error while resolving path with too many '../'.\n");
                return false;
            }
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string result;
    for (const std::string& part : parts)
        result += "/" + part;
    *out = result.empty() ? "/" : result;
    return true;
}

std::string tollandShellQuote(const std::string& text)
{
    // An empty text is quoted too, giving '', or the argument would vanish from the command line.
    if (!text.empty() && isPlainText(text))
        return text;
    return alwaysQuoted(text);
}

// Relative paths are left as they are, because the script changes into the source directory first,
// and so is any path with -generate_script, where no tree is made. Other absolute paths are
// rewritten relative to $HOME_KELT or $SRC_ROOT.
std::string tollandScriptPath(const std::string& path)
{
    if (!g.opt.generateScript.empty() || !tollandIsAbsolute(path))
        return tollandShellQuote(path);
    std::string variable = "$SRC_ROOT";
    std::string rest;
    const std::string& h = g.opt.homeKelt;
    if (!h.empty() && belowHomeKelt(path)) {
        variable = "$HOME_KELT";
        rest = withoutLeadingSeparators(path.substr(h.size()));
    } else {
        rest = treeRelative(path);
    }
    // The variable is always quoted: the tree may be moved below a folder with a blank.
    std::string quoted = "\"" + variable + "\"";
    if (rest.empty())
        return quoted;
    // With the prefix "p", "/p/a.v" becomes "$SRC_ROOT"/a.v, while "/p/a b.v" becomes
    // "$SRC_ROOT"'/a b.v' with the separator inside the quotes.
    if (isPlainText(rest))
        return quoted + "/" + rest;
    return quoted + alwaysQuoted("/" + rest);
}

// Uses the same treeRelative as tollandScriptPath, so that a copied file lies where the script
// looks for it. The prefix must therefore not change once the first file is copied.
std::string tollandCopyPath(const std::string& absolutePath)
{
    std::string rest = treeRelative(absolutePath);
    return rest.empty() ? std::string(kSourceRoot) : std::string(kSourceRoot) + "/" + rest;
}

// Turns '|'-terminated words into shell text with a blank after each word; anything behind the
// last bar is ignored. Files named by -f and -tessarinini are copied on the way, and a failure is
// noted in `cmd`, which may be null.
std::string tollandRewriteOptions(const std::string& options, const std::string& sourceDir,
                                  TollandCommand* cmd)
{
    std::string out;
    std::string after;
    size_t start = 0;
    for (size_t bar = options.find('|'); bar != std::string::npos;
         start = bar + 1, bar = options.find('|', start)) {
        std::string word = options.substr(start, bar - start);
        // `after` holds an option that waits for its value. It is cleared for every word, so the
        // option affects only the word directly behind it.
        std::string previous = after;
        after.clear();
        if (previous == "-f" || previous == "-tessarinini") {
            // An argument file is itself rewritten, which may lead back into this function; an ini
            // file is copied unchanged.
            if (!tollandCopyFile(word, sourceDir, false, previous == "-f", cmd) && cmd)
                cmd->failed = true;
            out += tollandScriptPath(word) + " ";
            continue;
        }
        // Tested before the absolute-path case, so that a value starting with '/' and containing
        // '$' is kept literally and not turned into a path in the tree.
        if ((previous == "-synthprefix" || previous == "-cuname") && word.find('$') != std::string::npos) {
            out += alwaysQuoted(word) + " ";
            continue;
        }
        if (tollandIsAbsolute(word)) {
            out += tollandScriptPath(word) + " ";
            continue;
        }
        if (startsWith(word, "+incdir")) {
            // Each directory is rewritten by itself: with the prefix "p", "+incdir+inc+/p/b"
            // becomes +incdir+inc+"$SRC_ROOT"/b.
            std::string rest = startsWith(word, "+incdir+") ? word.substr(8) : "";
            std::string dirs;
            size_t s = 0;
            while (true) {
                size_t plus = rest.find('+', s);
                std::string dir = rest.substr(s, plus == std::string::npos ? std::string::npos : plus - s);
                if (!dirs.empty() || s > 0)
                    dirs += "+";
                dirs += tollandScriptPath(dir);
                if (plus == std::string::npos)
                    break;
                s = plus + 1;
            }
            out += "+incdir+" + dirs + " ";
            continue;
        }
        if (startsWith(word, "-compile_uselibs=")) {
            // 17 is the length of "-compile_uselibs=". The directory behind it is created in the
            // tree, and the command counts as failed if that is not possible.
            std::string path = word.substr(17);
            if (g.opt.generateScript.empty()) {
                std::string absolute;
                if (!tollandSourcePath(path, sourceDir, &absolute) ||
                    !makeDirectoryInTree(tollandCopyPath(absolute))) {
                    if (cmd)
                        cmd->failed = true;
                }
            }
            out += "-compile_uselibs=" + tollandScriptPath(path) + " ";
            continue;
        }
        // The option word itself is written here like any other; the next round handles its value.
        out += tollandShellQuote(word) + " ";
        if (word == "-f" || word == "-tessarinini" || word == "-synthprefix" || word == "-cuname")
            after = word;
    }
    return out;
}

// Builds a tree of the components of all collected files and takes the chain from the root that
// does not branch as g.prefix. It needs the complete command list and has to run before anything
// is copied, since the copy and script paths depend on the prefix.
void tollandCommonPrefix()
{
    PrefixNode root;
    root.name = "/";
    for (auto& [key, cmd] : g.commands) {
        for (const std::string& file : cmd->files.items()) {
            PrefixNode* node = &root;
            for (const std::string& part : components(file)) {
                PrefixNode* next = node->child(part);
                if (!next) {
                    node->children.push_back(std::make_unique<PrefixNode>());
                    next = node->children.back().get();
                    next->name = part;
                }
                node = next;
            }
        }
    }
    markBranches(&root);
    // The prefix never reaches below the working directory.
    PrefixNode* last = &root;
    for (const std::string& part : components(workingDirectory())) {
        PrefixNode* next = last->child(part);
        if (!next)
            break;
        last = next;
    }
    // Cuts the prefix off at the deepest known node on the way to the working directory. A working
    // directory that shares no component with the files leaves it empty.
    for (auto& c : last->children)
        stopCounting(c.get());
    std::string prefix;
    // A node that still counts has at most one child, so following the front child is enough. The
    // last node, usually a file name, has no children and is not added.
    for (PrefixNode* node = &root; node && node->counting && !node->children.empty();
         node = node->children.front().get())
        prefix += node->name + "/";
    // The root contributes "//" in front and each node a separator behind it; both ends are
    // trimmed to the form that treeRelative expects.
    g.prefix = withoutLeadingSeparators(prefix);
    while (!g.prefix.empty() && g.prefix.back() == '/')
        g.prefix.pop_back();
    if (g.opt.kelt) {
        FILE* f = std::fopen("tolland_path", "w");
        if (!f) {
            msg_fprintf(0, stderr, "Could not open file tolland_path.\n");
            return;
        }
        std::fprintf(f, "%s\n", g.prefix.c_str());
        std::fclose(f);
    }
}

// Returns false only when the library cannot be opened. An empty filter visits all primary units;
// otherwise only the unit of that name is collected.
bool tollandAddLibrary(const std::string& name, const std::string& filter)
{
    std::string path = resolveLibraryPath(name);
    std::string normal;
    if (tollandSourcePath(path, "", &normal))
        path = normal;
    LibInfo* lib = libinfoGetLibrary(path.c_str());
    if (!lib)
        return false;
    if (libinfoIsBuiltinLibrary(lib) || g.handledLibraries.count(path))
        return true;
    // Only a full visit marks the library, and it does so before the units are walked, so that a
    // dependency leading back here does not start it again.
    if (filter.empty())
        g.handledLibraries.insert(path);
    if (std::find(g.libraryList.begin(), g.libraryList.end(), path) == g.libraryList.end())
        g.libraryList.insert(g.libraryList.begin(), path);
    g.libraryPaths.emplace(name, path);
    for (LibUnit* u = libinfoFirstPrimary(lib); u; u = libinfoNextPrimary(lib, u)) {
        const char* uname = libinfoUnitName(u);
        // -du limits only this loop. Units that the chosen ones depend on are still collected,
        // because tollandAddDependencies calls tollandAddUnit directly.
        if (!g.opt.duNames.empty() &&
            std::find(g.opt.duNames.begin(), g.opt.duNames.end(), uname) == g.opt.duNames.end())
            continue;
        if (!filter.empty() && filter != uname)
            continue;
        tollandAddUnit(u, name);
    }
    return true;
}

bool tollandWriteScript()
{
    if (g.opt.generateScript.empty()) {
        std::string below = treeRelative(workingDirectory());
        makeDirectoryInTree(std::string(kSourceRoot) + (below.empty() ? "" : "/" + below));
    }
    std::string path = tollandScriptFile();
    // Written beside the script and renamed into place, so that an old script is never
    // left half-written.
    std::string temporary = path + ".tmpXXXXXX";
    // plat_mkstemp replaces the X characters in place, so `temporary` holds the real name from
    // here on. The file is opened before the text is built, because building it also copies the
    // sources: an unwritable place is noticed first.
    int fd = plat_mkstemp(temporary.data());
    if (fd < 0) {
        msgReport7(noOrigin(), 0, "Tolland", path.c_str(), "write");
        return false;
    }
    ScriptWriter w;
    tollandWriteLibraries(w);
    tollandWriteCommands(w);
    w.text += "\n";
    bool ok = plat_write_all(fd, w.text.data(), w.text.size()) == 0;
    // A file made by mkstemp is private to its owner, so the usual mode is restored: with a umask
    // of 022 it becomes 0644. The call stands left of "&& ok" so that it runs even after a failed
    // write.
    ok = plat_fchmod(fd, 0666 & ~plat_umask_get()) == 0 && ok;
    // Here `ok` comes first, so an incomplete file does not replace an existing script.
    ok = ok && plat_replace_durably(temporary.c_str(), path.c_str(), fd) == 0;
    ok = plat_close(fd) == 0 && ok;
    if (!ok) {
        plat_unlink(temporary.c_str());
        msgReport7(noOrigin(), 0, "Tolland", path.c_str(), "write");
        return false;
    }
    return true;
}

// Runs the steps in a fixed order: options, working directory, removal of the old tree,
// collection, the optional prefix, then the script together with the copies. The result is 0 only
// if every named library was opened and the script was written.
int tollandMain(int argc, char** argv)
{
    g = TollandState{};
    msgSetTranscriptStream(stderr);
    msgSetToolType(kToolType);
    const char* program = argc > 0 ? argv[0] : "tolland";
    tcl_startup_init(program);
    locmap_init(program);
    libstore_install_base_services();
    int iniGiven = 0;
    if (TakeIniFileOption(argc, argv, &iniGiven, nullptr) != 0)
        return 1;
    msgInitialize();
    if (iniGiven && GetIniFileName())
        g.iniFile = GetIniFileName();

    std::vector<std::string> libraries;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.empty() || a[0] != '-') {
            libraries.push_back(a);
            continue;
        }
        // Takes the next argument as the value, even if it starts with '-', and fails when there
        // is none left.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (arg_asks_for_help(argv[i]))
            return usage(0);
        if (a == "-du" || a == "-nohdl") {
            if (!value(&v))
                return usage(1);
            (a == "-du" ? g.opt.duNames : g.opt.nohdl).push_back(v);
        } else if (a == "-scrname") {
            if (!value(&g.opt.scriptName))
                return usage(1);
        } else if (a == "-generate_script") {
            if (!value(&g.opt.generateScript) || g.opt.generateScript.empty())
                return usage(1);
        } else if (a == "-kelt") {
            g.opt.kelt = true;
        } else if (a == "-home_kelt") {
            if (!value(&g.opt.homeKelt))
                return usage(1);
            // belowHomeKelt expects no trailing separator; a home of "/" is kept as it is.
            while (g.opt.homeKelt.size() > 1 && g.opt.homeKelt.back() == '/')
                g.opt.homeKelt.pop_back();
        } else if (a == "-acwd_path") {
            if (!value(&g.opt.acwdPath))
                return usage(1);
        } else if (a == "-opt_path") {
            g.opt.optPath = true;
        } else if (a == "-tessarinini") {
            ++i;  // taken out above
        } else {
            return usage(1);
        }
    }
    // Without a library there is nothing to package, and the old tree must not be
    // cleared for nothing.
    if (libraries.empty())
        return usage(1);

    if (!g.opt.acwdPath.empty()) {
        if (!tollandSourcePath(g.opt.acwdPath, "", &g.cwd))
            return 1;
    } else if (!plat_getcwd(&g.cwd)) {
        msg_fprintf(0, stderr, "Could not get working directory.\n");
        msg_fprintf(0, stderr, "Tolland failed. Aborting...\n");
        return 1;
    }

    // With -generate_script no tree is made, so an existing one is left alone.
    if (g.opt.generateScript.empty() && pathExists(kTree)) {
        dir_remove_tree(kTree);
        if (pathExists(kTree)) {
            msgReport133(noOrigin(), 0, kTree);
            return 1;
        }
    }
    // A named library that cannot be opened is left out of the tree and the script; the
    // store has said why, and the run must not look complete.
    bool allLibraries = true;
    // The call stands left of "&&", so the remaining libraries are still collected after one has
    // failed.
    for (const std::string& name : libraries)
        allLibraries = tollandAddLibrary(name, "") && allLibraries;
    // Collection does not create anything in the tree, so the directory must still be absent here;
    // an existing one would make this call fail.
    if (g.opt.generateScript.empty() && plat_mkdir(kTree, 0777) != 0) {
        msgReport35(noOrigin(), 0, kTree);
        return 1;
    }
    if (g.opt.optPath)
        tollandCommonPrefix();
    // Without its script the tree cannot be replayed: the run failed.
    int status = allLibraries ? 0 : 1;
    if (!tollandWriteScript()) {
        msg_fprintf(0, stderr, "Tolland failed. Aborting...\n");
        status = 1;
    }
    if (!g.iniFile.empty())
        tollandCopyFile(g.iniFile, workingDirectory(), false, false, nullptr);
    libinfoSessionClearEnv();
    // handledUnits and the predecessor lists refer to these commands without owning them, so they
    // must not be used again before the next run resets the state.
    g.commands.clear();
    return status;
}
