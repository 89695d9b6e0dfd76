// txnrd: asks the transaction read side about a ZVX file from commands on standard
// input, one a line, printing one result line each (tests only, not installed).
//
//   txnrd FILE                 opens FILE under the logical name "d", then reads:
//   walk PATH                  the names of the fibers of the fiber walk, or "-"
//   attran PATH NAME 0|1       the archive number of the attribute's value signal
//   loc SERIAL                 "FIBERNAME BEGIN END" (times, -1 when unknown) or "unknown"
//   active PATH T              1 or 0: the stream or fiber is active at T
//   window PATH S E RUNON      the serials of the fiber's transactions in the window, or "-"
//   state PATH T               the stream's state text at T (NULL when none)
//   link KIND NAME SRC TGT [QUAL]   adds a pending link: 0 or 1
//   map PATH | mapfiber PATH   "PARENTNAME/NAME" of the symbol's (or its fiber's) link
//                              target, or "NULL"
//
// A path that names no symbol answers as a missing symbol does ("-", -1, 0 or NULL).
// Exit 0 at the end of input; 1 when the file cannot be opened; 2 when a command could not
// be parsed (its line reads "?", the reason goes to standard error).
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "txn/tr_locations.h"
#include "txn/tr_scans.h"
#include "txn/tr_streams.h"
#include "types/tool_utils.h"
#include "types/tr_list.h"
#include "types/type_desc.h"
#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_meta_links.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_symbol.h"

namespace {

ZvxFile* g_file = nullptr;

ZvxObj* find(const std::string& path) { return zvxLinkResolvePath(g_file, path.c_str()); }

bool number(const std::string& text, int64_t* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || *end)
        return false;
    *out = v;
    return true;
}

std::string timeText(const TrTimeRecord& t) { return std::to_string(t.time); }

std::string mapped(ZvxObj* sym)
{
    if (!sym)
        return "NULL";
    const char* parent = sym->parent ? ObjGetName(sym->parent) : "";
    return std::string(parent ? parent : "") + "/" + (ObjGetName(sym) ? ObjGetName(sym) : "");
}

// One command: its answer, or false when it cannot be parsed.
bool run(const std::string& line, std::string* answer)
{
    std::istringstream in(line);
    std::string cmd, path;
    in >> cmd;
    if (cmd == "walk") {
        if (!(in >> path))
            return false;
        std::string names;
        for (ZvxObj* f = trFiberWalk(find(path)); f; f = trFiberWalk(nullptr))
            names += (names.empty() ? "" : " ") + std::string(ObjGetName(f) ? ObjGetName(f) : "");
        *answer = names.empty() ? "-" : names;
        return true;
    }
    if (cmd == "attran") {
        std::string name, priv;
        if (!(in >> path >> name >> priv) || (priv != "0" && priv != "1"))
            return false;
        *answer = std::to_string(trAttrArchiveNumber(find(path), name.c_str(), priv == "1"));
        return true;
    }
    if (cmd == "loc") {
        std::string s;
        int64_t serial = 0;
        if (!(in >> s) || !number(s, &serial))
            return false;
        TrLocation loc{};
        if (trLocationFind(g_file, 0, serial, &loc) != 0) {
            *answer = "unknown";
        } else {
            const char* name = loc.fiber ? ObjGetName(loc.fiber) : nullptr;
            *answer = std::string(name ? name : "NULL") + " " + timeText(loc.begin) + " " + timeText(loc.end);
        }
        return true;
    }
    if (cmd == "active") {
        std::string t;
        int64_t time = 0;
        if (!(in >> path >> t) || !number(t, &time))
            return false;
        ZvxObj* sym = find(path);
        const type_desc* td = sym ? ObjGetTypeDesc(sym) : nullptr;
        const bool stream = td && (td->kind == TD_TR_STREAM || td->kind == TD_TR_STREAM_ARRAY);
        *answer =
            std::to_string(stream ? trScanStreamActiveAt(sym, time, 0) : trScanFiberActiveAt(sym, time, 0));
        return true;
    }
    if (cmd == "window") {
        std::string s, e, r;
        int64_t start = 0, end = 0, runOn = 0;
        if (!(in >> path >> s >> e >> r) || !number(s, &start) || !number(e, &end) || !number(r, &runOn))
            return false;
        TrList* list = trScanFiberTransactions(trFiberOf(find(path)), TrTimeRecord{start, 0},
                                               TrTimeRecord{end, 0}, static_cast<int>(runOn));
        std::string serials;
        for (void* k = trListPopFront(list); k; k = trListPopFront(list)) {
            serials += (serials.empty() ? "" : " ") + std::to_string(static_cast<TrTxKey*>(k)->serial);
            std::free(k);
        }
        trListDestroy(list);
        *answer = serials.empty() ? "-" : serials;
        return true;
    }
    if (cmd == "state") {
        std::string t;
        int64_t time = 0;
        if (!(in >> path >> t) || !number(t, &time))
            return false;
        const char* text = trStreamStateText(find(path), time, 0, 0, 0);
        *answer = text ? text : "NULL";
        return true;
    }
    if (cmd == "link") {
        std::string k, name, src, tgt, qual;
        int64_t kind = 0;
        if (!(in >> k >> name >> src >> tgt) || !number(k, &kind))
            return false;
        const bool hasQual = static_cast<bool>(in >> qual);
        *answer =
            std::to_string(zvxTrAddPendingLink(g_file, static_cast<int>(kind), name.c_str(), src.c_str(),
                                               tgt.c_str(), hasQual ? qual.c_str() : nullptr));
        return true;
    }
    if (cmd == "map" || cmd == "mapfiber") {
        if (!(in >> path))
            return false;
        ZvxObj* sym = find(path);
        if (cmd == "mapfiber")
            sym = trFiberOf(sym);
        *answer = mapped(sym ? zvxTrMapSymbol2(sym) : nullptr);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: txnrd FILE\n");
        return 2;
    }
    zvxInit();
    g_file = zvxFileOpen(argv[1], "d");
    if (!g_file) {
        std::fprintf(stderr, "txnrd: cannot open %s: %s\n", argv[1], zvxLastErrorText());
        return 1;
    }
    int status = 0;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty())
            continue;
        std::string answer;
        if (!run(line, &answer)) {
            std::fprintf(stderr, "txnrd: cannot parse: %s\n", line.c_str());
            answer = "?";
            status = 2;
        }
        std::cout << answer << '\n' << std::flush;
    }
    trScansReset();
    trStreamsReset();
    zvxFileClose(g_file);
    return status;
}
