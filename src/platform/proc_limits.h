// Resource limits of the own process.
#pragma once

#include <cstdint>

/// The largest file size the process may write (RLIMIT_FSIZE): a write that reaches past it
/// fails with EFBIG. INT64_MAX when there is no limit or it cannot be read.
int64_t plat_file_size_limit();

/// The most descriptors the process may hold open at once (RLIMIT_NOFILE, soft): an open
/// past it fails with EMFILE. INT64_MAX when there is no limit or it cannot be read.
int64_t plat_open_files_limit();
