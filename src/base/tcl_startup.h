// Start-up of the embedded Tcl interpreter: the Tcl tree, the script archive and the
// library locations.
//
// A program that runs Tcl calls tcl_startup_init with its program path once, before any
// other Tcl use. The start-up finds the Tcl directory tree beside the install root (or
// through KESTROW_TCL), mounts the packed copy of it ("<tree>.fs") read-only at /qzttcl
// through the trofs package, exports the library locations (KESTROW_TCL, TCL_LIBRARY,
// TK_LIBRARY, OSTREL_LIBRARY, ...), replaces Tcl's own library search by one that
// looks in these places, and keeps a copy of the environment as it was before the
// program changed it. Every interpreter the program creates afterwards goes through
// tcl_init_interp, which sees that copy as the array ::preenv.
//
// Environment switches: KESTROW_TCL, KESTROW_TCL_ARCHIVE, KESTROW_TCL_OVERRIDE (the
// locations), QZT_IGNORE_TROFS_ARCHIVE (use the tree directly, never mount) and
// QZT_REPORT_TCL_INIT_STATE (print the start-up report on standard error).
//
// A failure that leaves Tcl unusable (trofs cannot start, the mount script fails,
// Tcl_Init fails) prints its message as free text (message 190, Error level), the
// start-up report, and calls msgExit(100). All state is process-wide.
#pragma once

#include <cstdio>

struct Tcl_Interp;

/// The fixed mount point of the script archive.
inline constexpr const char* kTclMountPoint = "/qzttcl";

/// The start-up (see above); program is the program path, or NULL for the environment
/// snapshot and putenv hook alone (the start-up then runs again at the next call).
void tcl_startup_init(const char* program);

/// Tcl_Init of interp, then ::preenv filled from the environment snapshot. 0, or 1
/// after a failure that was reported (and msgExit(100) returned).
int tcl_init_interp(Tcl_Interp* interp);

/// The Tcl tree (the mount point after a mount), or NULL when none was found.
const char* tcl_home_dir();

/// The library index path "<tree>/ostrel/.index", or NULL before the start-up.
const char* tcl_library_index_file();

/// Finds the Tcl tree and the archive and exports KESTROW_TCL (and KESTROW_TCL_ARCHIVE
/// when "<tree>.fs" is readable).
void tcl_find_tree();

/// Mounts the archive in a dedicated interpreter kept for the life of the process.
/// 0, or 1 after a reported failure (when msgExit(100) returns).
int tcl_mount_archive(const char* program);

/// Prints the start-up report for program (NULL: "<N/A>") on stream.
void tcl_report_init_state(const char* program, FILE* stream);

/// Compares the environment variable name with the value the start-up recorded and
/// prints one line on stream when they differ: 1 for an issue, else 0 (also for a NULL
/// name).
int tcl_env_sync_check(FILE* stream, const char* name, const char* recorded);

/// When text contains a backslash, turns every '/' in it into a backslash. Returns the
/// address of the first backslash, or NULL (text unchanged).
char* to_backslashes_if_any(char* text);

/// The Tcl texts the start-up installs, for tests and the benchmark: the pre-init script
/// (defines and calls tclInit), the tcl_findLibrary replacement and the mount script.
const char* tcl_preinit_script();
const char* tcl_find_library_script();
const char* tcl_mount_script();

/// Forgets the recorded start-up state (flags, snapshot, paths, export texts) so that a
/// test can run the start-up again. Tcl's own state, the putenv hook and mounts stay.
void tcl_startup_reset_for_tests();
