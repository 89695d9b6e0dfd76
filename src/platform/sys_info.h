// What the system offers this process: processors, memory and random bytes (its limits
// are in proc_limits.h).
#pragma once

#include <cstddef>
#include <cstdint>

/// The processors online now; at least 1.
int plat_cpu_count();

/// Physical memory in bytes (pages times page size); 0 when the system does not say.
uint64_t plat_physical_memory();

/// Fills n bytes from the system's random source; the count filled (below n when the
/// source ran short or was interrupted) or -1 with errno set. PlatOp::random.
int64_t plat_random_bytes(void* buf, size_t n);
