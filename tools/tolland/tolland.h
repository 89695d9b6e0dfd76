// The design packaging program: collects what the compilers recorded about the units of
// some libraries (options, files read, compile time, source directory, session
// environment), copies every file the compiles used below "tolland_out/src_root" and
// writes a shell script that recreates the libraries and replays the compiles in the
// order in which they first ran.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "utility/ordered_set.h"

struct LibInfo;
struct LibUnit;

/// A set of texts in the order added, without duplicates (own copies).
class TollandTextSet {
public:
    TollandTextSet();
    ~TollandTextSet();
    TollandTextSet(const TollandTextSet&) = delete;
    TollandTextSet& operator=(const TollandTextSet&) = delete;
    void add(const std::string& text);
    bool contains(const std::string& text) const;
    std::vector<std::string> items() const;
    int count() const;

private:
    OrderedSet* set_;
};

/// The ordering key of a compile command: time, tool kind, source directory, options,
/// library.
struct TollandKey {
    double time = 0;
    int kind = 1;  ///< 1 harnic, 2 pembry
    std::string sourceDir;
    std::string options;
    std::string library;
    bool operator<(const TollandKey& o) const
    {
        return std::tie(time, kind, sourceDir, options, library) <
               std::tie(o.time, o.kind, o.sourceDir, o.options, o.library);
    }
    bool operator==(const TollandKey& o) const { return !(*this < o) && !(o < *this); }
};

using TollandEnv = std::vector<std::pair<std::string, std::string>>;

/// One distinct compile invocation.
struct TollandCommand {
    TollandKey key;
    TollandTextSet files;                       ///< absolute paths
    TollandTextSet units;                       ///< "lib.unit" or "lib.unit(secondary)"
    const TollandEnv* env = nullptr;            ///< the session's variables, or none
    std::vector<TollandCommand*> predecessors;  ///< written before this one, newest first
    int state = 0;                              ///< 0 not written, 2 being written, 1 written
    bool failed = false;                        ///< a copy for this command failed
};

/// Options of a run.
struct TollandOptions {
    std::vector<std::string> duNames;    ///< -du
    std::vector<std::string> nohdl;      ///< -nohdl
    std::string scriptName = "run.scr";  ///< -scrname
    std::string generateScript;          ///< -generate_script ("" when not given)
    bool kelt = false;                   ///< -kelt
    std::string homeKelt;                ///< -home_kelt
    std::string acwdPath;                ///< -acwd_path
    bool optPath = false;                ///< -opt_path
};

/// The state of one run.
struct TollandState {
    TollandOptions opt;
    std::string cwd;      ///< the working directory used for the tree
    std::string prefix;   ///< common prefix without leading or trailing '/'
    std::string iniFile;  ///< the ini file given with -tessarinini
    std::map<TollandKey, std::unique_ptr<TollandCommand>> commands;
    std::map<const LibUnit*, TollandCommand*> handledUnits;
    std::set<std::string> handledLibraries;           ///< library paths
    std::vector<std::string> libraryList;             ///< paths, most recent first
    std::map<std::string, std::string> libraryPaths;  ///< logical name -> path
    std::map<std::pair<std::string, long long>, std::unique_ptr<TollandEnv>> sessions;
    std::set<std::string> argFilesInProgress;
    bool protectedWarned = false;
};

/// The state of the current run (for tests).
TollandState& tollandState();

/// True when the path is absolute ('/' first).
bool tollandIsAbsolute(const std::string& path);
/// The path made absolute against directory (the working directory when empty), with
/// "." and ".." resolved; false (reported) when ".." climbs above the root.
bool tollandSourcePath(const std::string& path, const std::string& directory, std::string* out);
/// Text for the POSIX shell: as it is when it holds only plain characters, else in
/// single quotes with an embedded quote written '\''.
std::string tollandShellQuote(const std::string& text);
/// The script form of a path ("$SRC_ROOT/...", "$HOME_KELT/...", as recorded with
/// -generate_script or when relative), quoted for the shell where needed.
std::string tollandScriptPath(const std::string& path);
/// The destination below "tolland_out/src_root" of an absolute path.
std::string tollandCopyPath(const std::string& absolutePath);
/// The option list ("word|word|...") rewritten for the script; copies the files it names
/// (marking cmd failed when a copy fails; cmd may be NULL).
std::string tollandRewriteOptions(const std::string& options, const std::string& sourceDir,
                                  TollandCommand* cmd);
/// Computes the common prefix of all files (-opt_path) into the state.
void tollandCommonPrefix();
/// Adds a library by name or path; filter (may be empty) restricts it to one unit. False
/// when the library cannot be opened (the store has reported why); a built-in or an
/// already handled library is skipped and counts as added.
bool tollandAddLibrary(const std::string& name, const std::string& filter);
/// Writes the script; false when it cannot be opened.
bool tollandWriteScript();
/// The program; the exit code.
int tollandMain(int argc, char** argv);
