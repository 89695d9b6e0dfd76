// zvxvirt FILE: the virtual objects' test driver (not installed). Opens FILE under the
// logical name "d" (the active dataset), reads commands one a line and prints one line
// each; a call that records an error prints "error CODE TEXT" (new lines as \n).
//
//   tree                  the virtual root's children, " | ", the virtual dataset's context
//   virt NAME EXPR        zvxCreateVirtual(NAME, NULL, NULL, EXPR, 0, 0) ("-" is NULL): its path
//   explicits             the children of "Explicits"
//   save                  zvxSaveVirtuals(NULL, 8, ...) with new lines as \n
//   slice PATH L R        zvxVirtualSlice: the children's names, or NULL
//   fromtext PATH TEXT    zvxValueIdFromText with PATH's type: the value in binary
//   active NAME           zvxSetActiveDatasetByName, then zvxActiveDatasetName
//   compare NAME          createCompareNamespace: the dataset's name
//   value PATH T          the virtual's value at (T, 0), in decimal
//   children PATH         the names of the symbol's children (made on demand)
//   scan PATH             the whole file read through the virtual's callbacks: one line
//                         "T D VALUE" (decimal) per callback, then "end"; a symbol that is
//                         no virtual function is read through its own value handle
//   delay NAME PATH D     zvxCreateDelayedSignal(NAME, PATH, D, NULL region): its path
//   slicescan PATH L R [CHILD]  scan of the slice zvxVirtualSlice makes (or of its child
//                         of that name)
//   open FILE NAME        opens another file under the logical name (no current context
//                         set): "ok"
//   close NAME            closes the dataset of that name: "ok"
// Exit 0 at the end of input.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "base/dstr.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_dataset.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_sym_seams.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_text.h"
#include "zvx/reader/zvx_virtual.h"

namespace {

std::string oneLine(const char* text)
{
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '\n')
            out += "\\n";
        else
            out += *p;
    }
    return out;
}

bool reportError()
{
    if (!zvxLastErrorCode())
        return false;
    std::printf("error %d %s\n", zvxLastErrorCode(), oneLine(zvxLastErrorText()).c_str());
    return true;
}

std::string childNames(ZvxObj* sym)
{
    std::string out;
    for (ZvxObj* c = sym ? ObjFirstChild(sym) : nullptr; c; c = c->next) {
        if (!out.empty())
            out += ' ';
        out += c->name ? c->name : "";
    }
    return out;
}

ZvxObj* find(const std::string& path) { return zvxFindByPath(path.c_str(), nullptr, zvxGetActiveDataset()); }

struct ValueRead {
    ZvxPackId* pack;
    ZvxObj* sym;
    ZvxValueId* vid;
    bool ok;
    bool print = false;
};

bool isFunction(ZvxObj* sym)
{
    ZvxObj* s = ObjResolveLink(sym);
    return s && (s->kind == 2002 || s->kind == 2004);
}

int onChange(void* data, int reason)
{
    auto* r = static_cast<ValueRead*>(data);
    if (reason != ZVX_EVENT && reason != ZVX_STARTLOG)
        return ZVX_CONTINUE_SCAN;
    int64_t t = 0;
    int d = 0;
    zvxPackGetTime(r->pack, &t);
    zvxPackGetDelta(r->pack, &d);
    r->ok = (r->print && !isFunction(r->sym)) || zvxVirtualEval(r->sym, t, d, 0, r->vid) == 0;
    if (r->print)
        std::printf("%lld %d %s\n", static_cast<long long>(t), d,
                    r->ok ? zvxValueToString(r->vid, 4, 0) : "error");
    return ZVX_CONTINUE_SCAN;
}

void valueOf(ZvxObj* sym, int64_t t, bool scan);

void value(const std::string& path, int64_t t, bool scan = false) { valueOf(find(path), t, scan); }

void valueOf(ZvxObj* sym, int64_t t, bool scan)
{
    if (!sym) {
        std::printf("NULL\n");
        return;
    }
    ZvxPackId* pack = zvxPackCreate();
    const bool function = !scan || isFunction(sym);
    ValueRead r{pack, sym, function ? zvxVirtualValueId(pack, sym) : zvxValueCreate(sym), false, scan};
    if (!r.vid) {
        if (!reportError())
            std::printf("NULL\n");
        zvxPackDestroy(pack);
        return;
    }
    const int rc = function ? zvxAddVirtualEventCB(pack, sym, r.vid, ZVX_REQUEST_DELTA, onChange, &r)
                            : zvxAddSignalEventCB(pack, sym, r.vid, ZVX_REQUEST_DELTA, onChange, &r);
    if (rc != 0) {
        reportError();
    } else {
        const auto u = static_cast<uint64_t>(t);
        zvxReadDataOverRange(pack, 0, 0, 0, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32),
                             scan ? 0x7fffffff : 0, nullptr, nullptr, nullptr);
        if (scan) {
            std::printf("end\n");
        } else {
            // Nothing changed in the range: the value at its end.
            if (!r.ok && function)
                r.ok = zvxVirtualEval(sym, t, 0, 0, r.vid) == 0;
            if (r.ok)
                std::printf("%s\n", zvxValueToString(r.vid, 4, 0));
            else if (!reportError())
                std::printf("NULL\n");
        }
    }
    zvxValueDestroy(r.vid);
    zvxPackDestroy(pack);
}

void run(const std::string& line)
{
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd.empty())
        return;
    zvxClearError();
    if (cmd == "tree") {
        ZvxObj* root = zvxVirtualRoot();
        if (!root) {
            if (!reportError())
                std::printf("NULL\n");
            return;
        }
        ZvxFile* vds = zvxVirtualDataset();
        auto* ctx = static_cast<ZvxObj*>(vds->currentContext);
        std::printf("%s | %s\n", childNames(root).c_str(), ctx && ctx->name ? ctx->name : "");
    } else if (cmd == "virt") {
        std::string name;
        in >> name;
        std::string expr;
        std::getline(in, expr);
        const size_t start = expr.find_first_not_of(' ');
        expr = start == std::string::npos ? "" : expr.substr(start);
        ZvxObj* v =
            zvxCreateVirtual(name == "-" ? nullptr : name.c_str(), nullptr, nullptr, expr.c_str(), 0, 0);
        if (!v) {
            if (!reportError())
                std::printf("NULL\n");
            return;
        }
        std::printf("%s\n", ObjGetPath(v, 0));
    } else if (cmd == "explicits") {
        std::printf("%s\n", childNames(zvxVirtualExplicitsRegion()).c_str());
    } else if (cmd == "save") {
        dstr d;
        dstrInit(&d);
        int count = 0;
        if (zvxSaveVirtuals(nullptr, 8, &d, &count, nullptr) != 0)
            reportError();
        else
            std::printf("%s\n", oneLine(dstrValue(&d)).c_str());
        dstrFree(&d);
    } else if (cmd == "slice") {
        std::string path;
        long l = 0, r = 0;
        in >> path >> l >> r;
        ZvxObj* sym = find(path);
        ZvxObj* s = sym ? zvxVirtualSlice(sym, static_cast<int32_t>(l), static_cast<int32_t>(r), 0) : nullptr;
        if (!s) {
            if (!reportError())
                std::printf("NULL\n");
            return;
        }
        std::printf("%s\n", childNames(s).c_str());
        zvxDestroyVirtualSignal(s);
    } else if (cmd == "fromtext") {
        std::string path, text;
        in >> path >> text;
        ZvxObj* sym = find(path);
        ZvxValueId* vid = zvxValueIdFromText(nullptr, sym ? ObjGetTypeDesc(sym) : nullptr, text.c_str());
        if (!vid) {
            if (!reportError())
                std::printf("NULL\n");
            return;
        }
        std::printf("%s\n", zvxValueToString(vid, 2, 0));
        zvxValueDestroy(vid);
    } else if (cmd == "active") {
        std::string name;
        in >> name;
        zvxSetActiveDatasetByName(name.c_str());
        if (!reportError())
            std::printf("%s\n", zvxActiveDatasetName());
    } else if (cmd == "compare") {
        std::string name;
        in >> name;
        ZvxFile* f = createCompareNamespace(name.c_str());
        if (!reportError())
            std::printf("%s\n", f ? zvxDatasetName(f) : "NULL");
    } else if (cmd == "value") {
        std::string path;
        long long t = 0;
        in >> path >> t;
        value(path, t);
    } else if (cmd == "children") {
        std::string path;
        in >> path;
        ZvxObj* sym = find(path);
        if (!sym)
            std::printf("NULL\n");
        else
            std::printf("%s\n", childNames(sym).c_str());
    } else if (cmd == "delay") {
        std::string name, path;
        long long d = 0;
        in >> name >> path >> d;
        ZvxObj* sym = find(path);
        const auto u = static_cast<uint64_t>(d);
        ZvxObj* v = sym ? zvxCreateDelayedSignal(name.c_str(), sym, static_cast<uint32_t>(u),
                                                 static_cast<uint32_t>(u >> 32), nullptr)
                        : nullptr;
        if (!v) {
            if (!reportError())
                std::printf("NULL\n");
            return;
        }
        std::printf("%s\n", ObjGetPath(v, 0));
    } else if (cmd == "slicescan") {
        std::string path, child;
        long l = 0, r = 0;
        in >> path >> l >> r >> child;
        ZvxObj* sym = find(path);
        ZvxObj* s = sym ? zvxVirtualSlice(sym, static_cast<int32_t>(l), static_cast<int32_t>(r), 0) : nullptr;
        if (!s) {
            if (!reportError())
                std::printf("NULL\n");
            return;
        }
        ZvxObj* read = s;
        if (!child.empty()) {
            read = nullptr;
            for (ZvxObj* c = ObjFirstChild(s); c && !read; c = c->next)
                if (c->name && child == c->name)
                    read = c;
        }
        valueOf(read, 0x7fffffffffffffffLL, true);
        zvxDestroyVirtualSignal(s);
    } else if (cmd == "open") {
        std::string path, name;
        in >> path >> name;
        ZvxFile* f = zvxFileOpen(path.c_str(), name.c_str());
        if (!f) {
            if (!reportError())
                std::printf("NULL\n");
            return;
        }
        std::printf("ok\n");
    } else if (cmd == "close") {
        std::string name;
        in >> name;
        ZvxFile* f = zvxFindDataset(name.c_str());
        if (!f || zvxFileClose(f) != 0) {
            if (!reportError())
                std::printf("NULL\n");
            return;
        }
        std::printf("ok\n");
    } else if (cmd == "scan") {
        std::string path;
        in >> path;
        value(path, 0x7fffffffffffffffLL, true);
    } else {
        std::printf("unknown command %s\n", cmd.c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zvxvirt FILE\n");
        return 2;
    }
    zvxSymbolRegisterServices();
    ZvxFile* file = zvxFileOpen(argv[1], "d");
    if (!file) {
        std::fprintf(stderr, "zvxvirt: cannot open %s: %s\n", argv[1], zvxLastErrorText());
        return 1;
    }
    zvxSetActiveDataset(file);
    // Unqualified names resolve from the root of the file.
    file->currentContext = file->symbolTable;
    std::string line;
    while (std::getline(std::cin, line)) {
        run(line);
        std::fflush(stdout);
    }
    return 0;
}
