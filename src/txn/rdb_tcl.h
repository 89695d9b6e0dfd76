// Tcl commands that report on the class and access-object registry of an open log file:
// qzt_rdb (class types and class items) and qzt_accessinfo (access types and access
// objects). String-command procedures; the embedding program registers them under these
// names (Tcl_CreateCommand).
//
// Both work on the registry of the dataset named after "-dataset", else of the active
// dataset; without one (or without a registry) the result is empty. Words select their
// subcommand by prefix, the first keyword in the listed order that a word begins.
#pragma once

#include <tcl.h>

extern "C" {

int qzt_rdb(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]);
int qzt_accessinfo(ClientData data, Tcl_Interp* interp, int argc, const char* argv[]);

}  // extern "C"
