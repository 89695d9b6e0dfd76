// Which Linux distribution the program runs on, from its release files.
//
// Codes: 0 Red Hat, 1 Red Hat Enterprise, 2 Mandrake, 3 Mandriva, 4 SuSE, 5 CentOS,
// 6 Ubuntu, 7 not recognised (Debian and every other distribution).
#pragma once

#include <cstdio>

/// Sets version and patch level to 0 and the code to 7, then reads /etc/SuSE-release,
/// /etc/redhat-release, /etc/mandrake-release or /etc/issue, the first that opens.
void linux_release_detect(int* version_out, int* patch_out, int* code_out);

/// The same with every release-file path prefixed by root ("" for the real files).
void linux_release_detect_in(const char* root, int* version_out, int* patch_out, int* code_out);

/// The same from the one file path (initial values kept when it cannot be opened).
void linux_release_detect_file(const char* path, int* version_out, int* patch_out, int* code_out);

/// Rewinds stream and reads it line by line (lines up to 255 characters) until sscanf
/// of a line with format converts one value into out: 0 then, 1 when no line does (or
/// stream is NULL or cannot be rewound).
int file_scan_line_for(FILE* stream, const char* format, int* out);
