// Dynamic libraries with the store's messages.
#include "libstore/dyn_library.h"

#include <string>

#include "msg/msg_origin.h"
#include "msg/msg_report_entries.h"
#include "platform/dyn_load.h"

namespace {

// Wraps the platform's library calls so that a failed load or lookup is reported with the
// platform's reason before null is returned. The messages carry an empty origin, as they belong to
// no source position.
MsgOrigin noOrigin()
{
    MsgOrigin origin;
    msgOriginInit(&origin, MSG_ORIGIN_NONE);
    return origin;
}

}  // namespace

void* dynLoadLibrary(const char* name)
{
    std::string reason;
    void* handle = plat_dyn_open(name, &reason);
    if (!handle)
        msgReport3193(noOrigin(), 0, name ? name : "", reason.c_str());
    return handle;
}

void* dynFindSymbol(void* handle, const char* libraryName, const char* symbol)
{
    std::string reason;
    void* address = plat_dyn_symbol(handle, symbol, &reason);
    if (!address) {
        std::string text = "Can't find \"";
        // A std::string cannot be built from a null pointer, so missing names become empty text.
        text += symbol ? symbol : "";
        text += "\" in \"";
        text += libraryName ? libraryName : "";
        text += "\" - ";
        text += reason;
        text += '\n';  // the message's text is the bare "%s": the line end is ours
        msgReport98(noOrigin(), 0, text.c_str());
    }
    return address;
}

void dynFreeLibrary(void* handle)
{
    if (handle)
        plat_dyn_close(handle);
}
