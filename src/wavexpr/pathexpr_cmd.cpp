// The inspection command over path expressions: analyze, stream, wave and children of the
// expression a path names.
#include <string>

#include <tcl.h>

#include "base/dstr.h"
#include "wavexpr/pathexpr_model.h"
#include "wavexpr/pathexpr_trace.h"

namespace {

// Answers one Tcl command that prints what is known about a path expression. The path is split
// into a reference and a remainder, the element is looked up from these, and the subcommand
// selects the dump that fills a dynamic string, which becomes the interpreter's result. A path
// that finds nothing is answered with a message and TCL_OK; too few arguments or an unknown
// subcommand give TCL_ERROR.
std::string usageText(const char* name)
{
    const std::string n = name ? name : "";
    return "Usage: " + n + " analyze   ?objpath?\n" + "Usage: " + n + " stream    ?objpath?\n" +
           "Usage: " + n + " wave      ?objpath?\n" + "Usage: " + n + " children  ?objpath?";
}

int answer(Tcl_Interp* interp, const std::string& text, int code)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.c_str(), static_cast<int>(text.size())));
    return code;
}

std::string lineFor(const char* format, const std::string& path)
{
    dstr d;
    dstrInit(&d);
    dstrPrintf(&d, format, path.c_str());
    // The text is copied out before dstrFree releases the buffer it lives in.
    std::string out = dstrValue(&d) ? dstrValue(&d) : "";
    dstrFree(&d);
    return out;
}

}  // namespace

int pathexpr_cmd(void*, Tcl_Interp* interp, int argc, const char** argv)
{
    // The usage is made first: it is the answer to every malformed call.
    const std::string usage = usageText(argc > 0 ? argv[0] : "");
    if (argc < 3)
        return answer(interp, usage, TCL_ERROR);
    const std::string sub = argv[1];
    const std::string path = argv[2];
    const char* rest = nullptr;
    ZvxObj* reference = scan_for_ref(nullptr, argv[2], &rest);
    if (!reference)
        return answer(interp, lineFor("Path does not contains a class path expression: %s\n", path), TCL_OK);
    const std::string tail = rest ? rest : "";
    ZvxObj* element = nullptr;
    if (!tail.empty()) {
        element = pathexpr_find_expression(reference, tail.c_str(), nullptr);
        // analyze goes on without an element, because it repeats the lookup below with an output
        // string and writes its own message when that fails.
        if (!element && sub != "analyze")
            return answer(interp, lineFor("Path expression not found: %s\n", path), TCL_OK);
    } else {
        // With no remainder the path means the reference itself, and only a head that already
        // exists is used; this command does not make one.
        element = pathexpr_existing_head(reference);
        if (!element)
            return answer(interp, lineFor("Reference found, but path expression does not exist: %s\n", path),
                          TCL_OK);
    }
    dstr out;
    dstrInit(&out);
    int code = TCL_OK;
    if (sub == "analyze") {
        if (!pathexpr_find_expression(reference, tail.c_str(), &out))
            dstrAppend(&out, lineFor("Path expression not found: %s\n", path).c_str());
    } else if (sub == "stream") {
        pathexpr_dump_stream(element, &out);
    } else if (sub == "wave") {
        pathexpr_dump_wave(element, &out);
    } else if (sub == "children") {
        pathexpr_dump_childsets(element, &out);
    } else {
        // Reached only once the path has resolved, so a wrong path is reported before a wrong
        // subcommand.
        dstrPrintf(&out, "Unknown option: %s\n%s", sub.c_str(), usage.c_str());
        code = TCL_ERROR;
    }
    const std::string text = dstrValue(&out) ? dstrValue(&out) : "";
    dstrFree(&out);
    return answer(interp, text, code);
}
