// rdbtest: a Tcl extension for the tests (not installed), loaded by path with
// `load LIB Rdbtest`. It registers the registry commands qzt_rdb and qzt_accessinfo and
//
//   rdbtest open FILE NAME       opens FILE under NAME as the active dataset; the name of
//                                its registry
//   rdbtest access NAME ID       registers a VHDL access type NAME under type id ID in the
//                                active dataset's registry; the registration's result
//   rdbtest manage ID N          hands the registry an access object of type ID, instance N
//   rdbtest unmanage ID N        takes it out again
//   rdbtest doid ID N            "0x%08x 0x%08x": the DOID's low and high word
//   rdbtest text ID N REFUSE     the reference text of that DOID
#include <tcl.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "txn/rdb.h"
#include "txn/rdb_reader.h"
#include "txn/rdb_tcl.h"
#include "types/tool_utils.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

// Access types made here live as long as the process (the registry links to them).
std::deque<type_desc> g_types;
std::deque<std::string> g_names;

bool parseInt(Tcl_Interp*, const char* text, int64_t* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 0);
    if (errno || *end)
        return false;
    *out = v;
    return true;
}

RDB* activeRegistry(Tcl_Interp* interp)
{
    RDB* r = rdb_of_file(zvxGetActiveDataset());
    if (!r)
        Tcl_SetObjResult(interp, Tcl_NewStringObj("rdbtest: no active dataset with a registry", -1));
    return r;
}

int usage(Tcl_Interp* interp)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj("usage: rdbtest open FILE NAME | access NAME ID | manage ID N "
                                              "| unmanage ID N | doid ID N | text ID N REFUSE",
                                              -1));
    return TCL_ERROR;
}

int rdbtestCmd(ClientData, Tcl_Interp* interp, int argc, const char* argv[])
{
    if (argc < 2)
        return usage(interp);
    const std::string sub = argv[1];
    if (sub == "open" && argc == 4) {
        ZvxFile* f = zvxFileOpen(argv[2], argv[3]);
        if (!f) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj(zvxLastErrorText(), -1));
            return TCL_ERROR;
        }
        zvxSetActiveDataset(f);
        const char* name = rdb_name(rdb_of_file(f));
        Tcl_SetObjResult(interp, Tcl_NewStringObj(name ? name : "", -1));
        return TCL_OK;
    }
    int64_t a = 0, b = 0, c = 0;
    if (sub == "access" && argc == 4 && parseInt(interp, argv[3], &b)) {
        RDB* r = activeRegistry(interp);
        if (!r)
            return TCL_ERROR;
        g_names.emplace_back(argv[2]);
        type_desc& t = g_types.emplace_back();
        td_init_access(&t, nullptr);
        t.left.p = &t;
        t.right.p = g_names.back().data();
        const int32_t id = b < INT32_MIN || b > INT32_MAX ? -1 : static_cast<int32_t>(b);
        Tcl_SetObjResult(interp, Tcl_NewIntObj(rdb_register_resolved_type(r, &t, id, nullptr, 1)));
        return TCL_OK;
    }
    const bool two = argc >= 4 && parseInt(interp, argv[2], &a) && parseInt(interp, argv[3], &b);
    if (!two || a < 0 || b < 0)
        return usage(interp);
    const uint64_t doid = rdb_doid_make(static_cast<int32_t>(a), static_cast<uint64_t>(b));
    if (sub == "doid" && argc == 4) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%08x 0x%08x", static_cast<uint32_t>(doid),
                      static_cast<uint32_t>(doid >> 32));
        Tcl_SetObjResult(interp, Tcl_NewStringObj(text, -1));
        return TCL_OK;
    }
    if (sub == "text" && argc == 5 && parseInt(interp, argv[4], &c)) {
        RDB* r = activeRegistry(interp);
        if (!r)
            return TCL_ERROR;
        const char* name = rdb_entry_display_name(rdb_entry_of_doid(r, doid));
        std::vector<char> buffer((name ? std::strlen(name) : 0) + 48);
        Tcl_SetObjResult(
            interp, Tcl_NewStringObj(
                        rdb_doid_to_string(r, buffer.data(), buffer.size(), doid, static_cast<int>(c)), -1));
        return TCL_OK;
    }
    if ((sub == "manage" || sub == "unmanage") && argc == 4) {
        RDB* r = activeRegistry(interp);
        if (!r)
            return TCL_ERROR;
        if (sub == "manage") {
            ZvxObj* object = ObjCreate(nullptr, nullptr, 1110, 0, ZVX_CLASS_COMPOUND_VARIABLE);
            if (ZvxValueDesc* vd = object ? ObjGetValueDesc(object) : nullptr)
                vd->objectId = doid;
            // What the registry does not manage it still holds, to release it with the file.
            if (object && rdb_manage_access_object(r, rdb_type_of_doid(r, doid), object) != 0)
                rdb_keep_object(r, object);
        } else {
            void* object = rdb_find_access_object(r, doid);
            rdb_unmanage_access_object_id(r, doid);
            if (object)
                rdb_keep_object(r, object);
        }
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    return usage(interp);
}

}  // namespace

extern "C" int Rdbtest_Init(Tcl_Interp* interp)
{
    if (!Tcl_InitStubs(interp, "8.6", 0))
        return TCL_ERROR;
    zvxInit();
    Tcl_CreateCommand(interp, "qzt_rdb", qzt_rdb, nullptr, nullptr);
    Tcl_CreateCommand(interp, "qzt_accessinfo", qzt_accessinfo, nullptr, nullptr);
    Tcl_CreateCommand(interp, "rdbtest", rdbtestCmd, nullptr, nullptr);
    return Tcl_PkgProvide(interp, "Rdbtest", "1.0");
}
