// Directory walks, recursive creation and deletion, and file deletion with retry.
//
// Failures are reported through the report rule (base/report.h) with the exit status -1,
// so no report ends the process; each call then returns its failure value.
#pragma once

struct RBtree;
struct dstr;

/// Called for each entry of a walk with the directory, the entry name and 1 when the
/// entry is a directory (a link to a directory is not); nonzero stops the walk.
using dir_entry_fn = int (*)(const char* dir, const char* name, int is_directory, void* user);

/// Calls fn for each entry of dir but "." and "..". 0 when the walk completed, -1 when fn
/// stopped it; ENOENT or ENOTDIR, unreported, when dir does not exist or is no directory;
/// another errno, reported (message 3), when the listing fails otherwise.
int dir_for_each(const char* dir, dir_entry_fn fn, void* user);

/// The name of the first entry of dir that starts with prefix, when it is not a directory
/// and not "." or "..": written into out and its text returned; else NULL.
const char* dir_find_prefix(const char* dir, const char* prefix, dstr* out);

/// Creates path and, when a component is missing, its parents first. 0, or -1 (reported
/// as message 35 unless the directory exists already or a parent could not be made).
int mkdir_parents(const char* path);

/// Deletes a file. A file held busy (EBUSY, ETXTBSY) is tried again after 125, 250,
/// 500, 1000 and 2000 ms; a missing file is success. With verbose the transcript gets
/// "  Unlinking file <path>" first. 0, or -1 after message 31.
int file_unlink_retry(const char* path, int verbose);

/// file_unlink_retry(path, 0).
int file_unlink(const char* path);

/// One deletion attempt: 0 when deleted or missing; -1 after message 31.
int file_unlink_quiet(const char* path);

/// Removes an empty directory: 0 when removed or missing; -1 after message 133.
int dir_remove(const char* path);

/// Deletes what path holds, recursively, and with remove_self path itself. Entries whose
/// full path ("dir/name") is a key of exclusions are kept; without remove_self a top-level
/// entry named "_lock" is kept too. Symbolic links are removed, never followed. With
/// verbose the transcript gets "Deleting directory <path>...".
void dir_delete_tree(const char* path, int remove_self, int verbose, RBtree* exclusions);

/// dir_delete_tree(path, 1, 0, NULL).
void dir_remove_tree(const char* path);
