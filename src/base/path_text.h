// Path text: tails, directory parts, absolute and relative forms.
//
// Input paths may separate components with '/' or '\'; every path built here uses '/'.
// A path is absolute when it starts with a separator: there are no drive letters.
#pragma once

#include <cstddef>

/// The last component: the text after the last '/' or '\'; the whole path when there is
/// no separator; NULL for NULL. "/abc" gives "abc", "dir/" gives "".
const char* path_tail(const char* path);

/// The directory part in a shared buffer (valid until the next call): cut at the last
/// '\' when the path has one, else at the last '/'. NULL for NULL or a path without
/// separator. "/x" gives "" (the root's text before its separator).
const char* path_dir(const char* path);

/// 1 when path starts with '/' or '\', else 0 (also for NULL and "").
int path_is_absolute(const char* path);

/// The current directory in buf; NULL when it does not fit in size bytes or cannot be read.
char* getcwd_slashes(char* buf, size_t size);

/// The path unchanged (there is one native form).
const char* native_path(const char* path);

/// Turns '\' into '/' in place; returns the address of the terminating NUL.
char* path_forward_slashes(char* text);

/// Lower-cases text in place; returns text.
char* str_tolower(char* text);

/// The absolute, normalised form of path in buf (size bytes): "./" dropped, "dir/.."
/// removed. With base_in_buf a relative path is taken relative to the text already in
/// buf, else to the current directory. Returns buf, or path itself when buf is NULL;
/// NULL with errno ERANGE (does not fit) or ENOTDIR (".." above the root).
char* path_make_absolute(const char* path, char* buf, size_t size, int base_in_buf);

/// target relative to the directory of the file from, in out (size bytes): "../lib/x.v".
/// Returns target itself when it lies in from's directory or below; NULL with errno set
/// when either path cannot be made absolute or the result does not fit.
const char* path_relative_to(const char* target, const char* from, char* out, size_t size);
