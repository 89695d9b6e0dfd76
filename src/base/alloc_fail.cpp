// Out-of-memory report of the base services.
#include "base/alloc_fail.h"

#include <cstdio>
#include <cstdlib>

// Until the report printers land this is the initial report mode by hand: the error
// printer's one line on stderr, then the exit the report asks for.
void report_alloc_failure(size_t size)
{
    fprintf(stderr, "Error %d: ", 4);
    fprintf(stderr, "Memory allocation of %lu bytes failed\n", static_cast<unsigned long>(size));
    fflush(stderr);
    exit(9);
}
