// Who and where the program runs: host, user, own path, file-system kind, the time.
//
// The name queries never fail: they fall back to "<somewhere>" and "<someone>". Each
// text result lives in a buffer of its own that the next call of the same query reuses.
#pragma once

#include <cstdint>

struct dstr;

/// The host name, or "<somewhere>" when the system will not tell.
const char* host_name();
/// Writes host_name() into out: 1, or 0 when out is NULL.
int host_name_to_dstr(dstr* out);
/// The login name, or "<someone>".
const char* user_name();
/// The running program's absolute path, or NULL after a report.
const char* module_file_name();
/// The lower-cased kind of file system that holds path ("ext4", "tmpfs", "nfs" ...), or
/// NULL on failure, reported unless quiet is nonzero.
const char* path_fs_type(const char* path, int quiet);
/// 1 when path lies on NFS, else 0. Reports nothing.
int path_is_on_nfs(const char* path);
/// The current time: seconds since the epoch (low 32 bits) and milliseconds 0..999.
void time_now_ms(uint32_t* seconds_out, int* millis_out);
