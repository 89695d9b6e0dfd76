// The process environment.
#include "platform/env.h"

#include <cstdlib>
#include <cstring>

const char* plat_env_get(const char* name) { return name ? getenv(name) : nullptr; }

// The 1 makes setenv replace an existing value; with 0 it would keep the old one and still return
// 0.
int plat_env_set(const char* name, const char* value) { return setenv(name, value, 1); }

int plat_env_unset(const char* name) { return unsetenv(name); }

int plat_env_put(char* text)
{
    if (!strchr(text, '='))
        return unsetenv(text);
    return putenv(text);
}
