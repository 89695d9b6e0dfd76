// Resource limits of the own process.
#include "platform/proc_limits.h"

#include <sys/resource.h>

int64_t plat_file_size_limit()
{
    rlimit r{};
    if (getrlimit(RLIMIT_FSIZE, &r) != 0 || r.rlim_cur == RLIM_INFINITY ||
        r.rlim_cur >= static_cast<rlim_t>(INT64_MAX))
        return INT64_MAX;
    return static_cast<int64_t>(r.rlim_cur);
}
