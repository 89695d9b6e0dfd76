// The one report made when the heap refuses a block.
//
// Shared by the no-pool hooks and the growable string so that an out-of-memory failure
// reads the same everywhere: failure 4, "Memory allocation of %lu bytes failed\n", exit
// status 9, through the report rule of the base services.
#pragma once

#include <cstddef>

/// Reports that an allocation of size bytes failed; returns only when the report mode
/// does not end the process.
void report_alloc_failure(size_t size);
