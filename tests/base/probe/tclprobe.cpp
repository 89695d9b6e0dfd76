// Test driver of the Tcl start-up: runs it as a program would and evaluates a script.
//
//   tclprobe [script]
//
// Starts Tcl with the probe's own path, creates an interpreter (through tcl_init_interp
// when a Tcl tree was found), evaluates script and prints its result on standard output.
// Exit status: 0, 1 when the script fails, or what the start-up chose (100).
#include "base/tcl_startup.h"

#include <tcl.h>

#include <cstdio>

int main(int argc, char** argv)
{
    tcl_startup_init(argv[0]);
    if (argc < 2)
        return 0;
    Tcl_Interp* interp = Tcl_CreateInterp();
    if (tcl_home_dir() && tcl_init_interp(interp) != 0)
        return 1;
    const int rc = Tcl_Eval(interp, argv[1]);
    printf("%s\n", Tcl_GetStringResult(interp));
    fflush(stdout);
    return rc == TCL_OK ? 0 : 1;
}
