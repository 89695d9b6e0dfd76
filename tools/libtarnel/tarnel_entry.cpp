// libtarnel: the run-manager database package, loaded into a Tcl interpreter with `load`.
//
// The library links libtcl directly rather than through the stub table: the base and
// message code inside it call Tcl themselves, and programs that link it only for the
// coverage calls have no Tcl host that could hand over a stub table.
#include <tcl.h>

#include <string>

#include "base/env_access.h"
#include "base/install_root.h"
#include "platform/dyn_load.h"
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
    std::string own;
    if (plat_dyn_path_of(reinterpret_cast<const void*>(&findInstallTree), &own))
        install_dir_init(own.c_str());
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Tarnel_Init(Tcl_Interp* interp)
{
    findInstallTree();
    return tarnel_package_init(interp);
}
