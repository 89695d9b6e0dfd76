// Unique temporary files and directories.
//
// Names end in six characters drawn at random from "0123456789abcdefghijkmnqrstvwxyz"
// and are created exclusively, so concurrent processes never share one. Objects are
// placed in a given directory, else the system temporary directory ($TMPDIR, else
// /tmp), else the current directory. Failures are reported through the report rule.
#pragma once

#include <cstdio>

struct dstr;

/// Replaces the final "XXXXXX" of template and creates the file (mode 0600, read and
/// write); the open descriptor, or -1 with errno (EINVAL for a bad template).
int make_temp_fd(char* template_path);

/// Replaces the final "XXXXXX" of template and creates the directory (mode 0700);
/// template, or NULL with errno (EINVAL for a bad template).
char* make_temp_dir(char* template_path);

/// The system temporary directory ($TMPDIR, else /tmp), decided at the first call.
const char* temp_dir_path();

/// Makes a temporary file in dir: "<dir>/<prefix>XXXXXX", or "<dir>/orvanetmp.XXXXXX"
/// without prefix, built in name_out; its mode follows the umask (0600 at least). The
/// file is closed. The path text, or NULL after a report.
const char* temp_file_make(const char* dir, const char* prefix, dstr* name_out);

/// The same for a directory ("orvanetmpdir." without prefix; 0700 at least).
const char* temp_dir_make(const char* dir, const char* prefix, dstr* name_out);

/// temp_file_make in dir when it is an existing directory (its result, good or bad);
/// else, after a report, in the system temporary directory, else in ".".
const char* temp_file_create(const char* dir, const char* prefix, dstr* name_out);

/// The same with temp_dir_make.
const char* temp_dir_create(const char* dir, const char* prefix, dstr* name_out);

/// temp_file_create, then fopen(mode). The stream; NULL when mode is NULL (the file is
/// made and name_out keeps its path). When creation or the open fails: NULL, no file
/// left behind, name_out emptied.
FILE* temp_file_fopen(const char* dir, const char* prefix, dstr* name_out, const char* mode);

/// Forgets the cached temporary directory and permission masks, for tests.
void temp_file_reset_for_tests();
