// Test package qzttypetest: loads the type layer's Tcl commands into a stock tclsh.
//
// Its init loads the location map (as a tool's start-up does) and registers the time
// commands; type and value-text tests add their own commands here under the namespace
// typetest::.
#include "base/dstr.h"
#include "base/locmap.h"
#include "hdlvalue/hdlvalue_ops.h"
#include "types/acc_names.h"
#include "types/td_intern.h"
#include "types/td_text.h"
#include "types/strtoval.h"
#include "types/time_commands.h"
#include "types/valtostr.h"
#include "types/zvx_alloc.h"

#include <tcl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

namespace {

// Reads the one argument as a type list; a list the reader refuses is a Tcl error.
type_desc* type_arg(Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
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

int text_result(Tcl_Interp* interp, dstr* d)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(dstrValue(d), -1));
    dstrFree(d);
    return TCL_OK;
}

// typetest::describe LIST, typetest::short LIST, typetest::decl LIST.
template <int What>
int DescribeCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    type_desc* td = type_arg(interp, objc, objv);
    if (!td)
        return TCL_ERROR;
    dstr d;
    dstrInit(&d);
    if (What == 0)
        td_describe(td, &d);
    else if (What == 1)
        td_describe_short(td, &d, 0);
    else
        td_verilog_decl_text(&d, td);
    return text_result(interp, &d);
}

// typetest::summary LIST: td_short_text into 256 bytes.
int SummaryCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    type_desc* td = type_arg(interp, objc, objv);
    if (!td)
        return TCL_ERROR;
    char buf[256];
    td_short_text(td, buf, sizeof buf);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(buf, -1));
    return TCL_OK;
}

// typetest::acc CODE: {acc_type_name acc_type_name_ext acc_type_short_name}, NULL as "".
int AccCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    int code;
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "code");
        return TCL_ERROR;
    }
    if (Tcl_GetIntFromObj(interp, objv[1], &code) != TCL_OK)
        return TCL_ERROR;
    Tcl_Obj* list = Tcl_NewListObj(0, nullptr);
    for (const char* s : {acc_type_name(code), acc_type_name_ext(code), acc_type_short_name(code)})
        Tcl_ListObjAppendElement(interp, list, Tcl_NewStringObj(s ? s : "", -1));
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

// The bytes of a value from two lower-case hex digits each, in memory order; padded with
// zeros to at least the type's value size so that no read runs past the buffer.
bool hex_bytes(Tcl_Interp* interp, const char* hex, const type_desc* td, std::vector<uint8_t>& out)
{
    const size_t n = std::strlen(hex);
    if (n % 2) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("odd number of hex digits", -1));
        return false;
    }
    out.assign(std::max<size_t>(n / 2, td->size > 0 ? static_cast<size_t>(td->size) : 0) + 16, 0);
    for (size_t i = 0; i < n / 2; ++i) {
        unsigned v;
        if (std::sscanf(hex + 2 * i, "%2x", &v) != 1) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj("bad hex digits", -1));
            return false;
        }
        out[i] = static_cast<uint8_t>(v);
    }
    return true;
}

type_desc* list_type(Tcl_Interp* interp, Tcl_Obj* list)
{
    type_desc* td = td_from_tcl_list(interp, Tcl_GetString(list));
    if (!td) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "not a type list: ", Tcl_GetString(list), nullptr);
    }
    return td;
}

// typetest::format LIST HEX WORD ?WIDTH?: valtostr_default.
int FormatCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    if (objc != 4 && objc != 5) {
        Tcl_WrongNumArgs(interp, 1, objv, "typeList hex word ?width?");
        return TCL_ERROR;
    }
    Tcl_WideInt word;
    int width = 0;
    if (Tcl_GetWideIntFromObj(interp, objv[3], &word) != TCL_OK)
        return TCL_ERROR;
    if (objc == 5 && Tcl_GetIntFromObj(interp, objv[4], &width) != TCL_OK)
        return TCL_ERROR;
    type_desc* td = list_type(interp, objv[1]);
    if (!td)
        return TCL_ERROR;
    std::vector<uint8_t> bytes;
    if (!hex_bytes(interp, Tcl_GetString(objv[2]), td, bytes))
        return TCL_ERROR;
    const char* text = valtostr_default(td, bytes.data(), static_cast<uint32_t>(word), width);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
    return TCL_OK;
}

// typetest::vhdl LIST HEX: valtostr_vhdl_literal.
int VhdlCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "typeList hex");
        return TCL_ERROR;
    }
    type_desc* td = list_type(interp, objv[1]);
    if (!td)
        return TCL_ERROR;
    std::vector<uint8_t> bytes;
    if (!hex_bytes(interp, Tcl_GetString(objv[2]), td, bytes))
        return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewStringObj(valtostr_vhdl_literal(td, bytes.data()), -1));
    return TCL_OK;
}

// typetest::parse LIST TEXT: the parsed value's bytes in hex, or a Tcl error (the parser's
// own message goes to standard error).
int ParseCmd(ClientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "typeList text");
        return TCL_ERROR;
    }
    type_desc* td = list_type(interp, objv[1]);
    if (!td)
        return TCL_ERROR;
    const char* cursor = Tcl_GetString(objv[2]);
    void* value = strtoval(&cursor, td);
    if (!value) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("parse failed", -1));
        return TCL_ERROR;
    }
    size_t n = td->size > 0 ? static_cast<size_t>(td->size) : 0;
    if (td->kind == TD_NET || td->kind == TD_CELL_NET)
        n = td->width ? td->width : 1;
    if (td->kind == TD_TIME)
        n = 8;
    std::string hex;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", static_cast<uint8_t*>(value)[i]);
        hex += two;
    }
    zvxFree(value);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(hex.c_str(), -1));
    return TCL_OK;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int Qzttypetest_Init(Tcl_Interp* interp)
{
    locmap_load();
    hdlvalue_register_ops();
    if (time_commands_init(interp) != 0)
        return TCL_ERROR;
    Tcl_Eval(interp, "namespace eval typetest {}");
    Tcl_CreateObjCommand(interp, "typetest::describe", DescribeCmd<0>, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "typetest::short", DescribeCmd<1>, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "typetest::decl", DescribeCmd<2>, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "typetest::summary", SummaryCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "typetest::acc", AccCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "typetest::format", FormatCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "typetest::vhdl", VhdlCmd, nullptr, nullptr);
    Tcl_CreateObjCommand(interp, "typetest::parse", ParseCmd, nullptr, nullptr);
    return Tcl_PkgProvide(interp, "qzttypetest", "1.0");
}
