// Resource limits of the own process.
#include "platform/proc_limits.h"

#include <sys/resource.h>

namespace {

// Reads a soft limit as a signed number; failure, infinity and values too large for int64_t all
// become INT64_MAX, so callers can compare without special cases.
int64_t softLimit(int resource)
{
    rlimit r{};
    if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY ||
        r.rlim_cur >= static_cast<rlim_t>(INT64_MAX))
        return INT64_MAX;
    return static_cast<int64_t>(r.rlim_cur);
}

}  // namespace

int64_t plat_file_size_limit() { return softLimit(RLIMIT_FSIZE); }

int64_t plat_open_files_limit() { return softLimit(RLIMIT_NOFILE); }
