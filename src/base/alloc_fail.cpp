// Out-of-memory report of the base services.
#include "base/alloc_fail.h"

#include "base/report.h"

void report_alloc_failure(size_t size)
{
    // Number 4 with call flags 257 and exit status 9: the same report the pool layer
    // makes for a refused block, so every out-of-memory failure reads alike.
    report_failure(4, 257, 9, "Memory allocation of %lu bytes failed\n", static_cast<unsigned long>(size));
}
