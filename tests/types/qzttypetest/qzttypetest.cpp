// Test package qzttypetest: loads the type layer's Tcl commands into a stock tclsh.
//
// Its init loads the location map (as a tool's start-up does) and registers the time
// commands; type and value-text tests add their own commands here under the namespace
// typetest::.
#include "base/dstr.h"
#include "base/locmap.h"
#include "types/acc_names.h"
#include "types/td_intern.h"
#include "types/td_text.h"
#include "types/time_commands.h"

#include <tcl.h>

#include <string>

namespace {

// Reads the one argument as a type list; a list the reader refuses is a Tcl error.
type_desc* type_arg(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  if (objc != 2) {
    Tcl_WrongNumArgs(interp, 1, objv, "typeList");
    return nullptr;
  }
  type_desc* td = td_from_tcl_list(interp, Tcl_GetString(objv[1]));
  if (!td) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "not a type list: ", Tcl_GetString(objv[1]), nullptr);
  }
  return td;
}

int text_result(Tcl_Interp* interp, dstr* d) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj(dstrValue(d), -1));
  dstrFree(d);
  return TCL_OK;
}

// typetest::describe LIST, typetest::short LIST, typetest::decl LIST.
template <int What>
int DescribeCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  type_desc* td = type_arg(interp, objc, objv);
  if (!td) return TCL_ERROR;
  dstr d;
  dstrInit(&d);
  if (What == 0) td_describe(td, &d);
  else if (What == 1) td_describe_short(td, &d, 0);
  else td_verilog_decl_text(&d, td);
  return text_result(interp, &d);
}

// typetest::summary LIST: td_short_text into 256 bytes.
int SummaryCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  type_desc* td = type_arg(interp, objc, objv);
  if (!td) return TCL_ERROR;
  char buf[256];
  td_short_text(td, buf, sizeof buf);
  Tcl_SetObjResult(interp, Tcl_NewStringObj(buf, -1));
  return TCL_OK;
}

// typetest::acc CODE: {acc_type_name acc_type_name_ext acc_type_short_name}, NULL as "".
int AccCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  int code;
  if (objc != 2) {
    Tcl_WrongNumArgs(interp, 1, objv, "code");
    return TCL_ERROR;
  }
  if (Tcl_GetIntFromObj(interp, objv[1], &code) != TCL_OK) return TCL_ERROR;
  Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
  for (const char* s : {acc_type_name(code), acc_type_name_ext(code), acc_type_short_name(code)})
    Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(s ? s : "", -1));
  Tcl_SetObjResult(interp, list);
  return TCL_OK;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Qzttypetest_Init(Tcl_Interp* interp) {
  locmap_load();
  if (time_commands_init(interp) != 0) return TCL_ERROR;
  Tcl_Eval(interp, "namespace eval typetest {}");
  Tcl_CreateObjCommand(interp, "typetest::describe", DescribeCmd<0>, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "typetest::short", DescribeCmd<1>, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "typetest::decl", DescribeCmd<2>, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "typetest::summary", SummaryCmd, nullptr, nullptr);
  Tcl_CreateObjCommand(interp, "typetest::acc", AccCmd, nullptr, nullptr);
  return Tcl_PkgProvide(interp, "qzttypetest", "1.0");
}
