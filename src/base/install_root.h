// Where the program was started from: its own path, the install directory and the
// install root exported as KESTROW.
//
// install_dir_init runs once per process: it takes the directory of the program path
// (or finds a bare program name along $PATH), lets $KESTROW_OVERRIDE win, and exports
// KESTROW as that directory cut before its first "/Glimmora/bin". The ini-file search,
// the Tcl start-up and child processes rely on KESTROW.
#pragma once

#include <cstdarg>
#include <cstdint>

/// The running program's own path (/proc/self/exe), read once; NULL when unknown.
const char* exe_module_path();

/// The recorded program path, or NULL.
const char* program_path();
/// Records a copy of path (NULL and the text already recorded are ignored).
void set_program_path(const char* path);

/// The install directory ('/' separators, absolute when it exists), or NULL before
/// install_dir_init.
const char* install_dir();
/// Records directory in absolute form (as given when it cannot be entered). NULL and the
/// text already recorded are ignored.
void set_install_dir(const char* directory);

/// Finds the install directory from the program path (NULL: the executable's own path)
/// and exports KESTROW. Does nothing once an install directory is set.
void install_dir_init(const char* program);

/// Ends path at its last '/' when that is at index 1 or later and returns path; else NULL.
char* path_strip_last(char* path);
/// Ends the first element of a ';'-separated list at its ';' and returns the rest (the
/// terminating NUL when there is no ';').
char* path_list_next(char* list);
/// Turns every '\' into '/'; returns the end of the text, NULL for NULL.
char* slashes_forward(char* text);

/// Copies a text (the result belongs to the caller).
using library_path_copy_fn = char* (*)(const char* text);

/// Flags of library_full_path_fn.
constexpr int kLibPathQuiet = 1;   // no messages
constexpr int kLibPathNoInfo = 2;  // do not require the "_info" file

/// The absolute path of library directory, copied with copy, or NULL after a report
/// (messages 22 to 25 unless quiet): the directory cannot be entered or read, or it holds
/// no "_info" file (unless kLibPathNoInfo).
char* library_full_path_fn(const char* directory, int flags, library_path_copy_fn copy);
/// library_full_path_fn with the library-wide copy (set_library_path_copy; initially
/// the no-pool heap's nopool_strdup).
char* library_full_path(const char* directory, int flags);

/// Seam for the message system: reports message number (22 to 25) with call flags and
/// the message's arguments. format is the built-in text of the message, which the
/// message system may ignore in favour of its catalog entry. Until it is filled the
/// messages go through the report rule (base/report.h) with that text.
using library_path_message_fn = void (*)(int number, uint32_t call_flags, const char* format, va_list args);
/// Installs the message seam (NULL: the report rule again).
void set_library_path_message_fn(library_path_message_fn fn);
/// Installs the library-wide copy of library_full_path (NULL: nopool_strdup), for the
/// pool schemes.
void set_library_path_copy(library_path_copy_fn copy);

/// Forgets every recorded path and the export text, for tests.
void install_root_reset_for_tests();
