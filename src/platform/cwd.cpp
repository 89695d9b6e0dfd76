// The current working directory.
#include "platform/cwd.h"

#include "platform/fault.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

bool plat_getcwd(std::string* out)
{
    if (int err = plat_fault_take(PlatOp::getcwd)) {
        errno = err;
        return false;
    }
    // getcwd with no buffer allocates one of the size needed.
    char* cwd = getcwd(nullptr, 0);
    if (!cwd)
        return false;
    *out = cwd;
    free(cwd);
    return true;
}

int plat_chdir(const char* path)
{
    if (int err = plat_fault_take(PlatOp::chdir)) {
        errno = err;
        return -1;
    }
    return chdir(path);
}
