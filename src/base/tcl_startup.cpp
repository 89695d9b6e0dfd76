// Start-up of the embedded Tcl interpreter: the Tcl tree, the script archive and the
// library locations.
#include "base/tcl_startup.h"

#include "base/env_access.h"
#include "base/file_status.h"
#include "base/install_root.h"
#include "base/nopool.h"
#include "base/report.h"
#include "base/strformat.h"
#include "base/trofs.h"

#include <tcl.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

// The environment block, a NULL-ended array of NAME=value texts that take_snapshot walks.
extern char** environ;

// Private calls of the Tcl library (exported by libtcl8.6, declared in its private
// headers, which we do not include for two prototypes).
extern "C" {
// Takes a writable char*, which is why g_preinit_script is an array and not a const pointer like
// the other scripts.
char* TclSetPreInitScript(char* string);
void TclSetLibraryPath(Tcl_Obj* pathPtr);
}

namespace {

// The pre-init script: replaces Tcl's tclInit so that the library is looked for in the
// tree the start-up exported, never in the places compiled into the Tcl library.
char g_preinit_script[] = R"TCL(
proc tclInit {} {
    global tcl_libPath tcl_library tcl_version tcl_pkgPath auto_path env tclDefaultLibrary
    set root [file dirname [info nameofexecutable]]
    if {[string match */Glimmora/bin $root]} {
        set root [file dirname [file dirname $root]]
    }
    if {![info exists auto_path]} {
        if {[info exists env(TCLLIBPATH)]} {
            set auto_path $env(TCLLIBPATH)
        } else {
            set auto_path {}
        }
    }
    if {[info exists env(KESTROW_TCL)]} {
        set tcl_libPath [file normalize $env(KESTROW_TCL)]
        lappend auto_path $tcl_libPath $root
        set tcl_library [file normalize [file join $tcl_libPath tcl$tcl_version]]
        set tclDefaultLibrary $tcl_library
        set tcl_pkgPath $tcl_libPath
        set initFile [file join $tcl_library init.tcl]
        if {[file exists $initFile]} {
            if {[catch {uplevel #0 [list source $initFile]} msg]} {
                error $msg
            }
        }
    } else {
        lappend auto_path $root
    }
}
tclInit
)TCL";

// Defined in the archive interpreter, which never runs Tcl_Init: the trofs package's
// start-up looks its script up through it.
constexpr const char* kFindLibraryScript = R"TCL(
proc tcl_findLibrary {basename version patch initScript enVarName varName} {
    global env
    set dir [file join $env(KESTROW) $basename$version]
    if {[info exists env($enVarName)]} {
        uplevel #0 [list set $varName $dir]
    }
    uplevel #0 [list source [file join $dir $initScript]]
}
)TCL";

// Mounts the archive named by env(KESTROW_TCL_ARCHIVE). A link is followed one step, its relative
// target being taken from the link's own directory. A failed mount, or an archive without
// ostrel/ostrel, raises an error that tcl_mount_archive sees as a result other than TCL_OK. A
// missing archive only prints a line, and tcl_libPath falls back to env(KESTROW_TCL).
constexpr const char* kMountScript = R"TCL(
proc mountTrofs {} {
    global auto_path env tcl_libPath tcl_platform
    set auto_path {}
    if {[info exists env(KESTROW_TCL_ARCHIVE)]} {
        set path $env(KESTROW_TCL_ARCHIVE)
        set type {}
        if {[file exists $path]} {
            set type [file type $path]
        }
        if {$type eq "file" || $type eq "link"} {
            if {$type eq "link"} {
                set path [file join [file dirname $path] [file readlink $path]]
            }
            if {$tcl_platform(platform) eq "windows" && [string match {[a-zA-Z]:*} $path]} {
                set tcl_libPath [file normalize [string range $path 0 1]/qzttcl]
            } else {
                set tcl_libPath [file normalize /qzttcl]
            }
            if {[catch {trofs::mount $path $tcl_libPath} rv]} {
                if {![string match "could not mount onto *: file exists" $rv]} {
                    unset tcl_libPath
                    return -code error -errorinfo $::errorInfo $rv
                }
                error "Unexpected error: $rv"
            }
            if {![file exists [file join $tcl_libPath ostrel ostrel]]} {
                set missing [file join $tcl_libPath ostrel ostrel]
                unset tcl_libPath
                error "archive $path holds no $missing"
            }
        } else {
            puts "$path not found"
        }
    } else {
        puts "env(KESTROW_TCL_ARCHIVE) not found!"
    }
    if {!([info exists tcl_libPath] && [info exists env(KESTROW_TCL)])} {
        if {[info exists env(KESTROW_TCL)]} {
            set tcl_libPath $env(KESTROW_TCL)
        }
    }
    if {[info exists tcl_libPath]} {
        lappend auto_path $tcl_libPath
    }
}
mountTrofs
)TCL";

constexpr uint32_t kErrorLevel = 0x40000;

// The variables the start-up exports, in the order of the report.
enum Export {
    kKestrowTcl,
    kKestrowTclArchive,
    kTclLibrary,
    kTkLibrary,
    kItclLibrary,
    kItkLibrary,
    kTkTableLibrary,
    kTrofsLibrary,
    kOstrelLibrary,
    // Stays last: it sizes the arrays indexed by Export and bounds the loop in the report.
    kExportCount
};

// Indexed by Export, so each text stands at the position of its enumerator. An enumerator added
// without a text here would leave a null pointer for the report to print.
constexpr const char* kPlaceholders[kExportCount] = {
    "(KESTROW_TCL_CMD)",      "(KESTROW_TCL_ARCHIVE_CMD)", "(TCL_LIBRARY_CMD)",
    "(TK_LIBRARY_CMD)",       "(ITCL_LIBRARY_CMD)",        "(ITK_LIBRARY_CMD)",
    "(TK_TABLE_LIBRARY_CMD)", "(TROFS_LIBRARY_CMD)",       "(OSTREL_LIBRARY_CMD)",
};

// The process-wide record of the start-up. The flags say how far it came, the paths hold bare
// locations, and exports holds whole NAME=value texts for the report.
struct TclStartup {
    bool initialised = false;
    bool mounted = false;
    std::vector<std::string> snapshot;  // NAME=value texts before the program's exports
    bool preinit_installed = false;
    char* preinit_handle = nullptr;  // what TclSetPreInitScript returned
    // An unset value means that nothing was found, which is kept apart from an empty text: the
    // getters then return NULL and the report prints a placeholder.
    std::optional<std::string> exe, root, override_path, tree, archive, index_path;
    std::optional<std::string> exports[kExportCount];
    char* env_texts[kExportCount] = {};  // the texts handed to the environment
    Tcl_Interp* archive_interp = nullptr;
};

TclStartup g_state;
// Stands outside TclStartup so that tcl_startup_reset_for_tests, which replaces that record,
// leaves it set: Tcl itself stays up.
bool g_tcl_found = false;  // Tcl_FindExecutable has run: Tcl's subsystems are up

const char* text_or_null(const std::optional<std::string>& v) { return v ? v->c_str() : nullptr; }

std::optional<std::string> env_copy(const char* name)
{
    const char* v = env_get(name);  // shared buffer: copied at once
    return v ? std::optional<std::string>(v) : std::nullopt;
}

// The export rule: record the text, turn it to backslashes when it holds one (not for
// the archive), and hand a copy to the environment (and so, through the hook, to Tcl).
void export_var(Export which, const std::string& text)
{
    // The whole NAME=value text goes through the slash rule: "KESTROW_TCL=C:\k/../tcl" becomes
    // "KESTROW_TCL=C:\k\..\tcl", while "KESTROW_TCL=/k/../tcl" has no backslash and stays as it
    // is.
    std::string recorded = text;
    if (which != kKestrowTclArchive)
        to_backslashes_if_any(recorded.data());
    // Recorded before the copy is made, so the report shows the text even when the allocation
    // fails and the environment is left unchanged.
    g_state.exports[which] = recorded;
    char* copy = nopool_strdup(recorded.c_str());
    if (!copy)
        return;
    env_put(copy);
    // The environment now holds the new text; the previous one is no longer referred to.
    nopool_free(g_state.env_texts[which]);
    // Kept so that the next export of the same variable can free it. A start-up that mounts the
    // archive exports KESTROW_TCL and TROFS_LIBRARY twice.
    g_state.env_texts[which] = copy;
}

// Gives "" and not NULL when no root is known, because callers build a std::string from the
// result.
const char* root_text() { return g_state.root ? g_state.root->c_str() : ""; }

void take_snapshot()
{
    // Cleared first because tcl_startup_init takes the snapshot again as long as the start-up is
    // not complete; the entries would otherwise pile up.
    g_state.snapshot.clear();
    for (char** e = environ; e && *e; ++e)
        g_state.snapshot.emplace_back(*e);
}

// A failure that leaves Tcl unusable: message, report, exit status 100.
int startup_failure(const char* program, const char* format, const char* detail)
{
    // The message and the report go out before msgExit, which may not come back. Where it does,
    // callers pass the 1 on as their own result.
    msg_fprintf(kErrorLevel, stderr, format, detail);
    tcl_report_init_state(program, stderr);
    msgExit(100);
    return 1;
}

}  // namespace

char* to_backslashes_if_any(char* text)
{
    if (!text)
        return nullptr;
    // The result points at the backslash that stood first before the change: "a/b\c/d" becomes
    // "a\b\c\d" and the address of offset 3 is returned, although offset 1 now holds a backslash
    // too.
    char* first = strchr(text, '\\');
    if (!first)
        return nullptr;
    for (char* p = text; *p; ++p)
        if (*p == '/')
            *p = '\\';
    return first;
}

const char* tcl_preinit_script() { return g_preinit_script; }
const char* tcl_find_library_script() { return kFindLibraryScript; }
const char* tcl_mount_script() { return kMountScript; }

void tcl_startup_init(const char* program)
{
    // The flag is set at the very end and only when a tree was found, so a call that found none
    // leaves the whole start-up to be run again by the next call.
    if (!g_state.initialised) {
        // Has to come before the exports below, since ::preenv is to show the environment without
        // them.
        take_snapshot();
        // Brings Tcl's subsystems up before the hook can lead to Tcl_PutEnv. The program name
        // follows in the second call below.
        Tcl_FindExecutable(nullptr);
        g_tcl_found = true;
        // Set before the first export_var, whose texts reach Tcl through this hook.
        set_putenv_hook(Tcl_PutEnv);
        if (program) {
            // This flag is separate from initialised and survives the test reset, so the script is
            // installed once and preinit_handle keeps the result of that one call.
            if (!g_state.preinit_installed) {
                g_state.preinit_handle = TclSetPreInitScript(g_preinit_script);
                g_state.preinit_installed = true;
            }
            install_dir_init(program);
            Tcl_FindExecutable(program);
            tcl_find_tree();
            if (g_state.tree) {
                // The switch works by being set at all: a value of 0 also turns the mount off.
                if (env_get("QZT_IGNORE_TROFS_ARCHIVE") == nullptr && g_state.archive) {
                    // The trofs package starts inside tcl_mount_archive, so its library variable
                    // has to be in the environment before that call.
                    export_var(kTrofsLibrary, std::string("TROFS_LIBRARY=") + root_text() + "/trofs0.4.8");
                    tcl_mount_archive(program);
                }
                // Read after the mount, which may have replaced the tree: with the archive
                // mounted, TCL_LIBRARY becomes /qzttcl/tcl8.6.
                const std::string tree = *g_state.tree;
                const std::string library = tree + "/tcl8.6";
                export_var(kTclLibrary, "TCL_LIBRARY=" + library);
                // New Tcl objects start without references. The list takes hold of the element and
                // the library path takes hold of the list, so nothing is released here.
                Tcl_Obj* element = Tcl_NewStringObj(library.c_str(), -1);
                TclSetLibraryPath(Tcl_NewListObj(1, &element));
                export_var(kTkLibrary, "TK_LIBRARY=" + tree + "/tk8.6");
                export_var(kOstrelLibrary, "OSTREL_LIBRARY=" + tree + "/ostrel");
                // This path is not exported under its own name and so does not pass through
                // export_var; the slash rule is applied by hand.
                std::string index = tree + "/ostrel/.index";
                to_backslashes_if_any(index.data());
                g_state.index_path = index;
                // These packages are located from the root and not from the tree, so a mount does
                // not move them.
                const std::string root = root_text();
                export_var(kItclLibrary, "ITCL_LIBRARY=" + root + "/itcl3.4");
                export_var(kItkLibrary, "ITK_LIBRARY=" + root + "/itk3.4");
                export_var(kTkTableLibrary, "TK_TABLE_LIBRARY=" + root + "/Tktable2.10");
                export_var(kTrofsLibrary, "TROFS_LIBRARY=" + root + "/trofs0.4.8");
                g_state.initialised = true;
            }
        }
    }
    // Outside the block above, so the report is printed at every call, also when the start-up was
    // done earlier.
    if (env_get("QZT_REPORT_TCL_INIT_STATE") != nullptr)
        tcl_report_init_state(program, stderr);
}

void tcl_find_tree()
{
    // Used for the report alone. A failed query is stored as "", which keeps it from being
    // repeated and prints as the placeholder.
    if (!g_state.exe) {
        const char* exe = exe_module_path();
        g_state.exe = exe ? exe : "";
    }
    // KESTROW_TCL_ARCHIVE is read here only together with KESTROW_TCL; set alone, it is not
    // recorded.
    if (auto tree = env_copy("KESTROW_TCL")) {
        g_state.tree = tree;
        if (auto archive = env_copy("KESTROW_TCL_ARCHIVE"))
            g_state.archive = archive;
    }
    // The override goes before KESTROW, but it sets the root and not the tree: when KESTROW_TCL is
    // set as well, the tree stays the one named there.
    if (auto over = env_copy("KESTROW_TCL_OVERRIDE")) {
        g_state.override_path = over;
        g_state.root = over;
    } else if (auto root = env_copy("KESTROW")) {
        g_state.root = root;
    } else if (!g_tcl_found || Tcl_GetNameOfExecutable() == nullptr) {
        // Asking Tcl for the name before its subsystems are up would crash it.
        Tcl_FindExecutable(nullptr);
        g_tcl_found = true;
    }
    std::string dir;
    if (g_state.tree) {
        dir = *g_state.tree;
    } else {
        // Without a tree or a root nothing is exported, and the unset tree makes tcl_startup_init
        // stop short of completion.
        if (!g_state.root)
            return;
        dir = *g_state.root + "/../tcl";
        // The slash rule works on a copy because dir must keep its form for the archive name. A
        // root of /opt/k gives the tree /opt/k/../tcl and the archive /opt/k/../tcl.fs.
        std::string tree = dir;
        to_backslashes_if_any(tree.data());
        g_state.tree = tree;
    }
    export_var(kKestrowTcl, "KESTROW_TCL=" + dir);
    const std::string archive = dir + ".fs";
    // A readable archive beside the tree replaces one named in the environment; otherwise the
    // named one stays recorded.
    if (file_access(archive.c_str(), 4) == 0) {
        g_state.archive = archive;
        export_var(kKestrowTclArchive, "KESTROW_TCL_ARCHIVE=" + archive);
    }
}

int tcl_mount_archive(const char* program)
{
    Tcl_Interp* interp = Tcl_CreateInterp();
    g_state.archive_interp = interp;  // kept for the life of the process, like the mount
    // Has to run before Trofs_Init, which needs the procedure defined here.
    Tcl_Eval(interp, kFindLibraryScript);
    if (Trofs_Init(interp) != TCL_OK)
        return startup_failure(program, "Trofs initialization: %s\n", Tcl_GetStringResult(interp));
    // The script takes its paths from env, so tcl_find_tree must have exported them by now.
    if (Tcl_Eval(interp, kMountScript) != TCL_OK)
        return startup_failure(program, "mountTrofs script: %s\n", Tcl_GetStringResult(interp));
    // An archive named in the environment that does not exist is only reported by the
    // script; the tree then stays where it was instead of pointing at an empty mount point.
    if (g_state.tree && trofs_is_mounted(kTclMountPoint)) {
        g_state.tree = kTclMountPoint;
        export_var(kKestrowTcl, std::string("KESTROW_TCL=") + kTclMountPoint);
        g_state.mounted = true;
    }
    // Also returned when nothing was mounted because the archive does not exist; g_state.mounted
    // tells the two cases apart.
    return 0;
}

int tcl_init_interp(Tcl_Interp* interp)
{
    if (Tcl_Init(interp) != TCL_OK)
        return startup_failure("<N/A>", "auto_path initialization: %s\n", Tcl_GetStringResult(interp));
    for (const std::string& entry : g_state.snapshot) {
        // Splits at the first '=', so "A=b=c" sets ::preenv(A) to "b=c". A text without '=' has no
        // name and is skipped.
        const size_t eq = entry.find('=');
        if (eq == std::string::npos)
            continue;
        Tcl_SetVar2(interp, "::preenv", entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 0);
    }
    return 0;
}

const char* tcl_home_dir() { return text_or_null(g_state.tree); }

const char* tcl_library_index_file() { return text_or_null(g_state.index_path); }

int tcl_env_sync_check(FILE* stream, const char* name, const char* recorded)
{
    if (!name)
        return 0;
    const std::optional<std::string> value = env_copy(name);
    // This test comes first because the strcmp below needs a recorded text that is not NULL.
    if (value && !recorded) {
        fprintf(stream, "%s is set to %s but TCL has no value\n", name, value->c_str());
        return 1;
    }
    if (value && strcmp(value->c_str(), recorded) != 0) {
        fprintf(stream, "%s is out-of-sync, %s in environment, TCL has %s\n", name, value->c_str(), recorded);
        return 1;
    }
    if (!value && recorded) {
        fprintf(stream, "%s is not set but TCL has %s\n", name, recorded);
        return 1;
    }
    return 0;
}

void tcl_report_init_state(const char* program, FILE* stream)
{
    auto or_text = [](const std::optional<std::string>& v, const char* none) {
        return v ? v->c_str() : none;
    };
    fprintf(stream, "**** App %s TCL Initialization Detail ****\n", program ? program : "<N/A>");
    fprintf(stream, "(Running %s)\n",
            g_state.exe && !g_state.exe->empty() ? g_state.exe->c_str() : "(EXECUTABLE_NAME)");
    // During a failed mount this still says "not", because the flag is set after all the exports.
    fprintf(stream, "TCL has %sbeen initialized\n", g_state.initialised ? "" : "not ");
    fprintf(stream, "Trofs archive has %sbeen mounted\n", g_state.mounted ? "" : "not ");
    fprintf(stream, "Environment variables:\n");
    fprintf(stream, "KESTROW %s\n", or_text(g_state.root, "<no value>"));
    fprintf(stream, "KESTROW_TCL %s\n", or_text(g_state.tree, "<no value>"));
    fprintf(stream, "KESTROW_TCL_ARCHIVE %s\n", or_text(g_state.archive, "<no value>"));
    fprintf(stream, "KESTROW_TCL_OVERRIDE %s\n", or_text(g_state.override_path, "<no value>"));
    fprintf(stream, "Environment variable export commands from TCL initialization:\n");
    for (int i = 0; i < kExportCount; ++i)
        fprintf(stream, "%s\n", or_text(g_state.exports[i], kPlaceholders[i]));
    fprintf(stream, "%s\n", or_text(g_state.index_path, "(OSTREL_LIBRARY_INDEX_FILE)"));
    fprintf(stream, "Check for TCL subsystem environmental synchronization..\n");
    // With KESTROW_TCL_OVERRIDE in effect the recorded root is the override, so a KESTROW with
    // another value, or none, counts as an issue.
    int issues = tcl_env_sync_check(stream, "KESTROW", text_or_null(g_state.root));
    issues += tcl_env_sync_check(stream, "KESTROW_TCL", text_or_null(g_state.tree));
    issues += tcl_env_sync_check(stream, "KESTROW_TCL_OVERRIDE", text_or_null(g_state.override_path));
    issues += tcl_env_sync_check(stream, "KESTROW_TCL_ARCHIVE", text_or_null(g_state.archive));
    fprintf(stream, ".. %d issues found\n", issues);
    // Printed for information and not counted among the issues.
    if (auto over = env_copy("KESTROW_OVERRIDE"))
        fprintf(stream, "KESTROW_OVERRIDE in effect, set to %s\n", over->c_str());
}

void tcl_startup_reset_for_tests()
{
    // What Tcl or the environment may still hold is saved across the assignment that resets the
    // rest.
    const bool preinit = g_state.preinit_installed;
    char* handle = g_state.preinit_handle;
    Tcl_Interp* interp = g_state.archive_interp;
    // Carried over so that the next export_var of the same variable frees the old text once the
    // new one is in place.
    char* texts[kExportCount];
    memcpy(texts, g_state.env_texts, sizeof texts);
    g_state = TclStartup{};
    // The environment may still refer to the exported texts; they stay allocated.
    memcpy(g_state.env_texts, texts, sizeof texts);
    g_state.preinit_installed = preinit;
    g_state.preinit_handle = handle;
    g_state.archive_interp = interp;
}
