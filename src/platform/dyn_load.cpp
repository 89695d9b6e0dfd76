// Dynamic libraries over dlopen, dlsym and dlclose.
#include "platform/dyn_load.h"

#include <dlfcn.h>

namespace {

void takeError(std::string* error, const char* fallback)
{
    const char* text = dlerror();  // also clears the linker's pending error
    if (error)
        *error = text ? text : fallback;
}

}  // namespace

void* plat_dyn_open(const char* path, std::string* error)
{
    if (!path || !*path) {
        if (error)
            *error = "no library name";
        return nullptr;
    }
    dlerror();
    void* handle = dlopen(path, RTLD_NOW);
    if (!handle)
        takeError(error, "unknown failure");
    return handle;
}

void* plat_dyn_symbol(void* handle, const char* name, std::string* error)
{
    if (!handle || !name) {
        if (error)
            *error = handle ? "no symbol name" : "no library handle";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle, name);
    // A symbol may legitimately be NULL; only a pending error marks a failure, but the
    // callers treat a NULL entry as missing either way.
    if (!address)
        takeError(error, "symbol not found");
    return address;
}

int plat_dyn_close(void* handle)
{
    if (!handle)
        return -1;
    return dlclose(handle) == 0 ? 0 : -1;
}

bool plat_dyn_path_of(const void* address, std::string* out)
{
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname)
        return false;
    *out = info.dli_fname;
    return true;
}
