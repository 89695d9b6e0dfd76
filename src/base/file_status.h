// Access and status tests of paths and streams. None of them reports anything.
#pragma once

#include <cstdint>
#include <cstdio>

/// Access test: mode 0 existence, 2 write, 4 read, 6 both (other values: bit 1 also
/// asks for execute). Works for directories. 0 when allowed; else -1 with errno ENOENT
/// (missing), EACCES (refused) or 0 (any other reason).
int file_access(const char* path, int mode);

/// 1 when path exists and is a directory (links followed), else 0.
int path_is_dir(const char* path);

/// 1 when path exists and is not a directory, else 0.
int path_is_nondir(const char* path);

/// 1 when path exists and is a directory, else 0.
int dir_exists(const char* path);

/// 1 when the stream's file is a directory, else 0.
int stream_is_dir(FILE* stream);

/// The modification time in seconds, cut to its low 32 bits; 0 when path cannot be read.
uint32_t path_mtime(const char* path);

/// The size in bytes; 0 when path cannot be read.
int64_t path_size(const char* path);

/// Stores size and modification time; 1, or 0 when path cannot be read (outputs untouched).
int path_size_mtime(const char* path, int64_t* size_out, int64_t* mtime_out);
