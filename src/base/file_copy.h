// Copying files and streams.
#pragma once

#include <cstdio>

/// Copies src to dst until src ends, in chunks of 8192 bytes. 0 on success, 7 when a
/// stream is NULL, 8 when reading src fails, 9 when writing dst fails. Names are unused.
int file_copy_stream(FILE* dst, const char* dst_name, FILE* src, const char* src_name);

/// Copies the file src_path to dst_path (created or emptied). The source is opened
/// first, so a source that cannot be read leaves dst_path alone; a NULL src_path creates
/// an empty dst_path. 0, 7 when a file cannot be opened (or src_path is NULL), 8 or 9 as
/// file_copy_stream (9 also when dst_path cannot be closed). flags is unused.
int file_copy(const char* dst_path, const char* src_path, int flags);
