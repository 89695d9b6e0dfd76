// The coverage interface as libtarnel exports it to C programs and Tcl extensions.
//
// The calls live in the static coverage library; naming them here pulls their objects
// into the shared library, and the version script makes the covrex_/ucis_ names global.
// A C program that links libtarnel for these calls has no Tcl `load` to run the package
// entry, so the install tree (message catalog) is also found when the library is loaded.
#include <dlfcn.h>

#include "base/env_access.h"
#include "base/install_root.h"
#include "coverage/covrex.h"

namespace {

[[maybe_unused]] void* const kCoverageExports[] = {
    reinterpret_cast<void*>(&covrex_RegisterErrorHandler),
    reinterpret_cast<void*>(&ucis_RegisterErrorHandler),
    reinterpret_cast<void*>(&covrex_GetErrorHandler),
    reinterpret_cast<void*>(&ucis_ReadXmlInterchange),
    reinterpret_cast<void*>(&ucis_WriteXmlInterchange),
    reinterpret_cast<void*>(&covrex_OpenV),
    reinterpret_cast<void*>(&covrex_Open),
    reinterpret_cast<void*>(&covrex_OpenReadStreamV),
    reinterpret_cast<void*>(&covrex_OpenReadStream),
    reinterpret_cast<void*>(&covrex_OpenWriteStreamV),
    reinterpret_cast<void*>(&covrex_OpenWriteStream),
    reinterpret_cast<void*>(&covrex_Write),
    reinterpret_cast<void*>(&ucis_Write),
    reinterpret_cast<void*>(&covrex_Close),
    reinterpret_cast<void*>(&ucis_Close),
    reinterpret_cast<void*>(&covrex_DBVersion),
    reinterpret_cast<void*>(&covrex_Filename),
    reinterpret_cast<void*>(&covrex_IsModified),
    reinterpret_cast<void*>(&covrex_ModifiedSinceSim),
    reinterpret_cast<void*>(&covrex_SetPathSeparator),
    reinterpret_cast<void*>(&covrex_GetPathSeparator),
    reinterpret_cast<void*>(&covrex_SetCompressionLevel),
};

__attribute__((constructor)) void findInstallTreeOnLoad()
{
    if (install_dir() || env_get("KESTROW"))
        return;
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&findInstallTreeOnLoad), &info) && info.dli_fname)
        install_dir_init(info.dli_fname);
}

} // namespace

/// Keeps the table (and so the calls) in the library.
extern "C" __attribute__((visibility("hidden"))) void* const* tarnel_coverage_exports()
{
    return kCoverageExports;
}
