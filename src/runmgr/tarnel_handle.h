// The database handle command "tarnel_<n>" and its 27 subcommands, and the `tarnel`
// package command that makes, opens, saves, inspects and closes databases.
#pragma once

#include <tcl.h>

struct TarnelDb;

/// The handle command's procedure (client data: the TarnelDb).
int tarnel_handle_cmd(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

/// The `tarnel` command's procedure (no client data).
int tarnel_cmd(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

/// Creates `tarnel` in interp, provides package "tarnel" 1.0 and initialises libxml2 once.
int tarnel_package_init(Tcl_Interp* interp);

/// Writes one invocation to the trace file when tracing is on.
void tarnel_trace_args(int objc, Tcl_Obj* const objv[]);
/// Closes the trace file, for tests and unloading.
void tarnel_trace_close();

/// `tarnel close` and the handle's `close`: refuses a dirty database, else deletes the
/// handle command (db is gone afterwards).
int tarnel_close(TarnelDb* db, Tcl_Interp* interp);
/// Appends the four information lines to the interpreter result.
int tarnel_info(TarnelDb* db, Tcl_Interp* interp);
/// Writes the database; a given file name replaces the stored one first.
int tarnel_save(TarnelDb* db, Tcl_Interp* interp, const char* fileName, const char* stylesheet);

/// The subcommands that the runnable-tree, sandbox and scoreboard module provides. They get
/// the record and all words (objv[0] the handle name, objv[1] the subcommand). Until that
/// module fills them in they fail with "<subcommand>: not available".
using tarnel_subcommand_fn = int (*)(TarnelDb* db, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
struct TarnelExtension {
    tarnel_subcommand_fn sandbox = nullptr;
    tarnel_subcommand_fn score = nullptr;
    tarnel_subcommand_fn tree = nullptr;
};
void tarnel_set_extension(const TarnelExtension& ext);
