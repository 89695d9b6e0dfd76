// Fuzz target of run-manager configuration files through the tarnel package: the input is
// the file that `tarnel open` parses (and, after a NUL byte, part.xml, which it may
// include), then expands and walks the way scripts read it: runnables with their types,
// members, parameters and actions, the document text. Nothing in the file is run: the
// sandbox and the tree's expansions, which evaluate scripts, are left alone.
#include <tcl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../../support/fuzz_files.h"
#include "runmgr/tarnel_handle.h"

namespace {

const char kWalk[] = R"(
if {[catch {tarnel open config.xml ro} h]} return
catch {$h expand}
if {![catch {$h runnables} names]} {
    foreach r $names {
        foreach sub {type members params localfiles methods iconcode} {
            catch {$h runnable $r $sub}
        }
        if {![catch {$h runnable $r params} ps]} {
            foreach p $ps { catch {$h runnable $r param $p} }
        }
    }
}
foreach sub {groups tasks methods usertcls params info text} { catch {$h $sub} }
tarnel close $h
)";

Tcl_Interp* interp()
{
    static Tcl_Interp* in = [] {
        Tcl_FindExecutable(nullptr);
        Tcl_Interp* i = Tcl_CreateInterp();
        if (tarnel_package_init(i) != TCL_OK)
            std::abort();
        return i;
    }();
    return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tcl_Interp* in = interp();
    fuzz_write_files(data, size, {"config.xml", "part.xml"});
    if (Tcl_Eval(in, kWalk) == TCL_ERROR) {
        // The walk catches whatever the file can cause; an error here is the harness's own.
        std::fprintf(stderr, "tarnel_open_fuzz: %s\n", Tcl_GetStringResult(in));
        std::abort();
    }
    Tcl_ResetResult(in);
    return 0;
}
