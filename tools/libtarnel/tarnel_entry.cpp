// libtarnel: the run-manager database package, loaded into a Tcl interpreter with `load`.
//
// The library links libtcl directly rather than through the stub table: the base and
// message code inside it call Tcl themselves, and programs that link it only for the
// coverage calls have no Tcl host that could hand over a stub table.
#include <dlfcn.h>

#include <tcl.h>

#include "base/env_access.h"
#include "base/install_root.h"
#include "runmgr/tarnel_handle.h"

namespace {

// The install tree (message catalog) is KESTROW when it is set, else the folder that holds
// this library; never the host program's, which is usually a stock tclsh elsewhere.
void findInstallTree()
{
    if (install_dir())
        return;
    if (env_get("KESTROW"))
        return;
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&findInstallTree), &info) && info.dli_fname)
        install_dir_init(info.dli_fname);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Tarnel_Init(Tcl_Interp* interp)
{
    findInstallTree();
    return tarnel_package_init(interp);
}
