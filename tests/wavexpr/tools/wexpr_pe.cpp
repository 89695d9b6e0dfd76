// wexpr's path-expression commands:
//   trace        opens the path-expression trace (decided once) and prints "trace on" or
//                "trace off"
//   pe WORD...   evaluates "pathexpr WORD..." in a Tcl interpreter where the inspection
//                command is registered as "pathexpr"; prints "rc N" and the result text
#include <cstdio>
#include <string>

#include <tcl.h>

#include "wavexpr/pathexpr_trace.h"
#include "wexpr.h"

namespace {

void trace(WexprSession&, const std::string&)
{
    std::printf("%s\n", pathexpr_trace_open() ? "trace on" : "trace off");
}

void pe(WexprSession&, const std::string& args)
{
    Tcl_Interp* interp = Tcl_CreateInterp();
    Tcl_CreateCommand(interp, "pathexpr", pathexpr_cmd, nullptr, nullptr);
    const std::string script = "pathexpr " + args;
    const int rc = Tcl_Eval(interp, script.c_str());
    std::printf("rc %d\n%s\n", rc, Tcl_GetStringResult(interp));
    Tcl_DeleteInterp(interp);
}

}  // namespace

extern const WexprCommand kWexprPeCommands[] = {
    {"trace", trace},
    {"pe", pe},
    {nullptr, nullptr},
};
