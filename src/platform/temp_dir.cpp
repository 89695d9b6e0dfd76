// The system directory for temporary files.
#include "platform/temp_dir.h"

#include "platform/env.h"

std::string plat_temp_dir()
{
    const char* t = plat_env_get("TMPDIR");
    std::string dir = (t && *t) ? t : "/tmp";
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}
