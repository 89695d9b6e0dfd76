// Package entry of the loadable extension librookery: `load librookery.so` in a tclsh
// provides the package "rookery" and the command qzt_RPCInit.
#include <tcl.h>

#include "remote/rpc.h"

extern "C" int Rookery_Init(Tcl_Interp* interp)
{
    if (tclrpc_init_stubs(interp) != TCL_OK)
        return TCL_ERROR;
    return tclrpc_package_init(interp);
}
