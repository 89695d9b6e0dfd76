// zvxsrch FILE: the searches, message reading and value drawing of the reader calls, driven
// by commands on standard input (tests only, not installed). FILE is opened under the
// logical name "d"; each command prints one line ("error CODE TEXT" on a returned error);
// the exit status is 0 at the end of input.
//
//   event PATH START WANTED FLAGS        the wanted-th event after START
//   value PATH TEXT START WANTED FLAGS   the wanted-th time PATH takes the value TEXT
//   cond EXPR... START WANTED FLAGS      the wanted-th time the expression is true
//   group PATH,PATH... START WANTED FLAGS  the wanted-th event of any of the symbols
//       (all four: no limit, start delta 0; "T COUNT", or "none COUNT" when nothing
//       was counted)
//   interrupt CMD...                     runs the search CMD with an idle handler that sets
//                                        the interrupt switch (the search services Tcl
//                                        events every 16,384 instants)
//   draw T PATH...                       value texts at (T, 0): "N=TEXT" per delivered
//                                        text in delivery order (N: the PATH's position
//                                        from 1), blank-separated
//   virt NAME EXPR...                    a virtual made from the expression; later commands
//                                        name it as @NAME; prints its kind
//   msgconv FROM TO                      the file's conversion map; "ok"
//   msgdef INDEX VALUE COUNT FORMAT SECOND   a message format (texts one word each, "-"
//                                        for empty); "ok"
//   msg HEX                              one message record decoded through the scanner's
//                                        message entry: "VALUE INDEX ARG|ARG... used N"
//   msgsearch START WANTED FLAGS         zvxSearchForMessage (flag 0x10 added): "T COUNT"
//   msgs [START END]                     the file's messages read with zvxReadMsgs (over
//                                        the range with zvxReadMsgsOverRange): one line
//                                        "T D VALUE INDEX ARG|ARG..." each, then "end N"
//                                        with the read's answer (after a failed read
//                                        followed by the last error as "error CODE TEXT")
//
// Numbers and FLAGS in decimal or 0x hex.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <tcl.h>

#include "types/tool_utils.h"
#include "zvx/format/zvx_channel.h"
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/format/zvx_hooks.h"
#include "zvx/format/zvx_toc_tokens.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_draw.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_msg.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_search.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_virtual.h"

#include <map>

namespace {

ZvxFile* g_file = nullptr;
ZvxPackId* g_pack = nullptr;

void printError(int rc)
{
    const char* text = zvxErrorMessage();
    std::string t = text ? text : "";
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    for (char& c : t)
        if (c == '\n')
            c = ' ';
    std::printf("error %d %s\n", rc, t.c_str());
}

int64_t number(const std::string& w) { return std::strtoll(w.c_str(), nullptr, 0); }

std::map<std::string, ZvxObj*> g_virtuals;

ZvxObj* lookup(const std::string& path)
{
    if (!path.empty() && path[0] == '@') {
        auto it = g_virtuals.find(path.substr(1));
        return it == g_virtuals.end() ? nullptr : it->second;
    }
    const char* cursor = path.c_str();
    return zvxLookupDatasetPath(zvxFileGetTopRegion(g_file), &cursor, nullptr);
}

void report(int rc, int64_t t, int count)
{
    if (rc) {
        printError(rc);
        return;
    }
    if (count > 0)
        std::printf("%" PRId64 " %d\n", t, count);
    else
        std::printf("none %d\n", count);
}

void search(const std::string& cmd, std::vector<std::string>& w)
{
    if (w.size() < 4) {
        std::printf("error 3 too few words\n");
        return;
    }
    const size_t n = w.size();
    const int64_t start = number(w[n - 3]);
    const int wanted = static_cast<int>(number(w[n - 2]));
    const int flags = static_cast<int>(number(w[n - 1]));
    int64_t t = 0;
    int d = 0, count = 0;
    int rc = 0;
    if (cmd == "event") {
        rc = zvxSearchForSignalEvent(g_pack, lookup(w[0]), nullptr, start, 0, wanted, flags, &t, &d, &count,
                                     nullptr);
    } else if (cmd == "value") {
        rc = zvxSearchForSignalValue(g_pack, lookup(w[0]), nullptr, w[1].c_str(), start, 0, wanted, flags, &t,
                                     &d, &count, nullptr);
    } else if (cmd == "group") {
        ZvxSymbolList* head = nullptr;
        ZvxSymbolList* tail = nullptr;
        std::stringstream paths(w[0]);
        for (std::string p; std::getline(paths, p, ',');) {
            ZvxObj* sym = lookup(p);
            if (!sym)
                continue;
            if (!head)
                zvxSymbolListInit(&head, &tail, sym, 0);
            else
                tail = zvxSymbolListAppend(tail, sym, 0);
        }
        rc = head
                 ? zvxSearchForGroupEvents(g_pack, head, start, 0, wanted, flags, &t, &d, &count, nullptr)
                 : zvxSearchForGroupEvents(g_pack, nullptr, start, 0, wanted, flags, &t, &d, &count, nullptr);
        zvxSymbolListFree(head);
    } else {
        std::string expr;
        for (size_t i = 0; i + 3 < n; ++i)
            expr += (i ? " " : "") + w[i];
        rc = zvxSearchForCondition(g_pack, expr.c_str(), start, 0, wanted, flags, &t, &d, &count, nullptr);
    }
    report(rc, t, count);
}

struct Drawn {
    std::string line;
};

int drawText(void* data, void* key, const char* text)
{
    auto* out = static_cast<Drawn*>(data);
    if (!out->line.empty())
        out->line += ' ';
    out->line += std::to_string(reinterpret_cast<intptr_t>(key)) + "=" + (text ? text : "NULL");
    return ZVX_CONTINUE_SCAN;
}

void draw(std::vector<std::string>& w)
{
    if (w.empty()) {
        std::printf("error 3 too few words\n");
        return;
    }
    const auto t = static_cast<uint64_t>(number(w[0]));
    zvxPackReset(g_pack);
    int rc =
        zvxPrepareToDrawStringValues(g_pack, static_cast<uint32_t>(t), static_cast<uint32_t>(t >> 32), 0);
    for (size_t i = 1; rc == 0 && i < w.size(); ++i)
        rc = zvxPrepareObjStringValue(g_pack, lookup(w[i]), reinterpret_cast<void*>(static_cast<intptr_t>(i)),
                                      nullptr, nullptr, nullptr);
    Drawn out;
    if (rc == 0)
        rc = zvxDrawStringValues(g_pack, drawText, &out);
    if (rc)
        printError(rc);
    else
        std::printf("%s\n", out.line.c_str());
}

void setInterrupt(ClientData) { zvxSearchInterrupt(); }

std::string word(const std::string& w) { return w == "-" ? "" : w; }

// The message source of the file: its message channel, or one the program declares.
ZvxSource* g_msgSource = nullptr;

std::string messageText(int32_t value, int32_t index, const ZvxMsgArg* args)
{
    ZvxMsgFormat* m = zvxMsgFormatAt(g_file, index);
    std::string line = std::to_string(value) + " " + std::to_string(index) + " ";
    for (int32_t i = 0; m && i < m->typeCount && i < m->count; ++i) {
        if (i)
            line += '|';
        const char t = m->types[i];
        if (t == 's' || t == 'F' || t == 'I')
            line += args[i] ? reinterpret_cast<const char*>(args[i]) : "";
        else if (t == 'c')
            line += static_cast<char>(args[i]);
        else
            line += std::to_string(args[i]);
    }
    return line;
}

int printMessage(uint32_t, uint32_t, int32_t, int32_t value, int32_t index, const char*, const char*,
                 ZvxMsgArg* args, void*)
{
    std::printf("%s", messageText(value, index, args).c_str());
    return ZVX_CONTINUE_SCAN;
}

int listMessage(uint32_t timeLow, uint32_t timeHigh, int32_t delta, int32_t value, int32_t index, const char*,
                const char*, ZvxMsgArg* args, void*)
{
    const auto t = static_cast<int64_t>((uint64_t{timeHigh} << 32) | timeLow);
    std::printf("%" PRId64 " %d %s\n", t, delta, messageText(value, index, args).c_str());
    return ZVX_CONTINUE_SCAN;
}

void readMessages(const std::vector<std::string>& w)
{
    zvxPackReset(g_pack);
    g_msgSource = nullptr;
    int rc = zvxAddMsgCB(g_pack, g_file, listMessage, nullptr);
    if (rc) {
        printError(rc);
        return;
    }
    rc = w.size() == 2
             ? zvxReadMsgsOverRange(g_pack, number(w[0]), 0, number(w[1]), 0x7fffffff, nullptr, nullptr)
             : zvxReadMsgs(g_pack, nullptr, nullptr);
    std::printf("end %d\n", rc);
    if (rc != 0)
        printError(zvxLastErrorCode());
    zvxPackReset(g_pack);
}

ZvxSource* messageSource()
{
    if (g_msgSource)
        return g_msgSource;
    ZvxChannel* ch = zvxiChannelFindByType(g_file, ZVX_MSG_CHANNEL);
    if (!ch) {
        int number = g_file->channelCount + 1;
        if (zvxiChannelDeclare(g_file, number, ZVX_MSG_CHANNEL, number, 0, 0, -1) != 0)
            return nullptr;
        ch = zvxiFileChannel(g_file, number);
        if (!ch)
            return nullptr;
    }
    if (g_file->version < 60)
        g_file->version = 60;
    if (zvxAddMsgCB(g_pack, g_file, printMessage, nullptr) != 0)
        return nullptr;
    g_msgSource = zvxiPackGetChannelSource(g_pack->myipack, ch, 0);
    return g_msgSource;
}

void message(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    ZvxSource* s = messageSource();
    if (!s) {
        printError(zvxLastErrorCode());
        return;
    }
    const int64_t used = zvxiReaderHooks()->scanMessage(s, bytes.data(), bytes.data() + bytes.size());
    if (used < 0) {
        printError(zvxLastErrorCode());
        return;
    }
    std::printf(" used %" PRId64 "\n", used);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zvxsrch FILE\n");
        return 2;
    }
    Tcl_FindExecutable(argv[0]);
    zvxInit();
    g_file = zvxFileOpen(argv[1], "d");
    if (!g_file) {
        printError(zvxLastErrorCode());
        return 1;
    }
    zvxFileSetCurrentContext(zvxFileGetTopRegion(g_file));
    g_pack = zvxPackCreate();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        if (!(in >> cmd))
            continue;
        std::vector<std::string> w;
        for (std::string x; in >> x;)
            w.push_back(x);
        if (cmd == "interrupt" && !w.empty()) {
            Tcl_DoWhenIdle(setInterrupt, nullptr);
            cmd = w[0];
            w.erase(w.begin());
        }
        if (cmd == "event" || cmd == "value" || cmd == "cond" || cmd == "group") {
            g_msgSource = nullptr;
            search(cmd, w);
        } else if (cmd == "draw") {
            g_msgSource = nullptr;
            draw(w);
        } else if (cmd == "virt" && w.size() >= 2) {
            std::string expr;
            for (size_t i = 1; i < w.size(); ++i)
                expr += (i > 1 ? " " : "") + w[i];
            ZvxObj* v = zvxCreateVirtual(w[0].c_str(), nullptr, nullptr, expr.c_str(), 0, 0);
            if (!v) {
                printError(zvxLastErrorCode());
            } else {
                g_virtuals[w[0]] = v;
                std::printf("%d\n", ObjGetKind(v));
            }
        } else if (cmd == "msgconv" && w.size() == 2) {
            zvxMsgSetConversions(g_file, nullptr, w[0].c_str(), w[1].c_str());
            std::printf("ok\n");
        } else if (cmd == "msgdef" && w.size() == 5) {
            const int rc = zvxMsgRead(g_file, nullptr, static_cast<int32_t>(number(w[0])),
                                      static_cast<int32_t>(number(w[1])), static_cast<int32_t>(number(w[2])),
                                      word(w[3]).c_str(), word(w[4]).c_str());
            if (rc)
                printError(rc);
            else
                std::printf("ok\n");
        } else if (cmd == "msg" && w.size() == 1) {
            message(w[0]);
        } else if (cmd == "msgs" && (w.empty() || w.size() == 2)) {
            readMessages(w);
        } else if (cmd == "msgsearch" && w.size() == 3) {
            g_msgSource = nullptr;
            int64_t t = 0;
            int d = 0, count = 0;
            const int rc =
                zvxSearchForMessage(g_pack, number(w[0]), 0, static_cast<int>(number(w[1])),
                                    static_cast<int>(number(w[2])) | 0x10, &t, &d, &count, nullptr);
            report(rc, t, count);
        } else {
            std::printf("error 3 unknown command %s\n", cmd.c_str());
        }
        std::fflush(stdout);
    }
    zvxPackDestroy(g_pack);
    for (auto& [name, v] : g_virtuals)
        zvxDestroyVirtualSignal(v);
    zvxVirtualValueStateReset();
    zvxFileClose(g_file);
    return 0;
}
