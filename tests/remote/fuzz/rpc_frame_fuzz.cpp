// Fuzz target of the remote call reader's framing: the bytes are what arrived on a
// channel. Whole frames are taken off the front as the reader does (header check, decode,
// the payload split as a list, the id checked against those received), until the header
// asks for more or is refused; nothing may read past the buffer or allocate more than the
// frame limit allows.
#include <tcl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "remote/rpc.h"
#include "remote/rpc_frame.h"

namespace {

Tcl_Interp* interp()
{
    static Tcl_Interp* in = [] {
        Tcl_FindExecutable(nullptr);
        Tcl_Interp* i = Tcl_CreateInterp();
        if (tclrpc_init_stubs(i) != TCL_OK)
            std::abort();
        return i;
    }();
    return in;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Tcl_Interp* in = interp();
    tclrpc_reset_state();
    // A small limit, so that a header may name a frame over it.
    const uint64_t limit = 1u << 16;
    std::string buf(reinterpret_cast<const char*>(data), size);
    for (;;) {
        size_t length = 0;
        const RpcScan scan = tclrpc_scan_header(buf, limit, &length);
        if (scan != RpcScan::Ready)
            break;
        if (length > buf.size() || length > limit + 32)
            std::abort();
        RpcDecoded dec;
        if (tclrpc_decode_frame(std::string_view(buf.data(), length), limit, dec)) {
            tclrpc_check_received(dec.id);
            tclrpc_note_received(dec.id);
            Tcl_Obj* list = Tcl_NewStringObj(dec.text.data(), static_cast<int>(dec.text.size()));
            Tcl_IncrRefCount(list);
            int count = 0;
            Tcl_Obj** elems = nullptr;
            if (Tcl_ListObjGetElements(in, list, &count, &elems) == TCL_OK)
                for (int i = 0; i < count; ++i)
                    Tcl_GetString(elems[i]);
            Tcl_DecrRefCount(list);
            Tcl_ResetResult(in);
        }
        buf.erase(0, length);
    }
    tclrpc_reset_state();
    return 0;
}
