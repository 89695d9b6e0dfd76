// The Tcl face of the diagnostic log: the command log_diagnostic_msg.
#include <tcl.h>

#include "types/diaglog.h"

namespace {

// Backs a Tcl command that joins its trailing arguments into one text and passes it, with a file
// name and line number, to the diagnostic log; diagnostic_log_init registers it.
int logDiagnosticMsgCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    if (objc < 3) {
        Tcl_WrongNumArgs(interp, objc, objv, "Usage: tarrow_debug_log file line args...");
        return TCL_ERROR;
    }
    int line = 0;
    if (Tcl_GetIntFromObj(interp, objv[2], &line) != TCL_OK)
        return TCL_ERROR;
    // Checked after the line number is parsed, so a malformed number is an error even while
    // logging is off.
    if (!diagnostic_log_enabled())
        return TCL_OK;
    Tcl_Obj* text = Tcl_ConcatObj(objc - 3, objv + 3);
    Tcl_IncrRefCount(text);
    // The fixed "%s" keeps percent signs in the text from being read as conversions.
    diagnostic_log(Tcl_GetString(objv[1]), line, "%s", Tcl_GetString(text));
    Tcl_DecrRefCount(text);
    return TCL_OK;
}

}  // namespace

int diagnostic_log_init(Tcl_Interp* interp)
{
    Tcl_CreateObjCommand(interp, "log_diagnostic_msg", logDiagnosticMsgCmd, nullptr, nullptr);
    return 0;
}
