// Dynamic libraries: load a shared object by name, find an entry point, unload.
//
// A thin layer over the dynamic linker so that the callers above never touch it
// directly. Failures keep the linker's own text, which callers put into their messages.
#pragma once

#include <string>

/// The loaded library (every symbol resolved at once), or NULL; *error (when given) gets
/// the linker's text of the failure.
void* plat_dyn_open(const char* path, std::string* error);
/// The address of the symbol, or NULL with the linker's text in *error (when given).
void* plat_dyn_symbol(void* handle, const char* name, std::string* error);
/// Unloads a library opened by plat_dyn_open; 0, or -1 for a NULL or unknown handle.
int plat_dyn_close(void* handle);
/// The path of the loaded object (program or shared library) that holds address, as the
/// dynamic linker loaded it; false when no loaded object holds it.
bool plat_dyn_path_of(const void* address, std::string* out);
