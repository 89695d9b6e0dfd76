// Test package qzttypetest: loads the type layer's Tcl commands into a stock tclsh.
//
// Its init loads the location map (as a tool's start-up does) and registers the time
// commands; type and value-text tests add their own commands here under the namespace
// typetest::.
#include "base/locmap.h"
#include "types/time_commands.h"

#include <tcl.h>

extern "C" __attribute__((visibility("default"))) int Qzttypetest_Init(Tcl_Interp* interp) {
  locmap_load();
  if (time_commands_init(interp) != 0) return TCL_ERROR;
  Tcl_Eval(interp, "namespace eval typetest {}");
  return Tcl_PkgProvide(interp, "qzttypetest", "1.0");
}
