// zvxrt: the read side of the reader calls' end-to-end tests (not installed).
//
//   zvxrt info FILE            the information block as "name value" lines
//   zvxrt find FILE PATH...    "PATH -> RESULT" (the found symbol's path, or NULL)
//   zvxrt open FILE NAME...    opens FILE under each name in turn: "open NAME ok" or
//                              "open NAME error CODE TEXT"
//   zvxrt walk FILE            the tree through the child iterators, two blanks a level
//   zvxrt dump FILE [S E]      every signal registered for delta callbacks, read from
//                              (S, 0) to (E, 2^31 - 1) (default 0 to the end): one line
//                              "T D PATH VALUE" per start and event notice (events: event
//                              notices only)
//   zvxrt at FILE T:D ...      every non-event signal read at each instant: "@ T D", then
//                              "PATH VALUE", or "PATH -" while a slot holds no value
//
//   zvxrt text FILE PATH T:D   the symbol's value text at one instant (zvxiValueTextAt)
//   zvxrt state FILE PATH T S  the state name of state S at time T (zvxEventStateName)
//
// VALUE: vectors and nets as digits 0 1 x z, left first; enumerations as the literal;
// reals "%.17g"; events "event". Failures of dump, at and info print "error CODE TEXT" and
// exit 1; otherwise exit 0.
//
// ZVXRT_DELIVERY=table or heads in the environment gives every file the reader's delivery
// table, or none (by default the reader decides); the end-to-end tests compare the two.
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <tcl.h>

#include "hdlvalue/vreg_text.h"
#include "types/tool_utils.h"
#include "types/type_desc.h"
#include "types/valtostr.h"
#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_delivery.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_at.h"
#include "zvx/reader/zvx_value_text.h"

namespace {

// Every class but the not-yet-classified ones.
constexpr uint32_t kAllLow = 0xffffffffu;
constexpr uint32_t kAllHigh = 0xffffffffu;

// The dump's lines are assembled by hand into one buffer written in large pieces: through
// printf, formatting ten million lines cost more than reading them.
std::string g_out;

void flushOut()
{
    if (!g_out.empty()) std::fwrite(g_out.data(), 1, g_out.size(), stdout);
    g_out.clear();
    if (g_out.capacity() < (1u << 17)) g_out.reserve(1u << 17);
}

void appendNumber(std::string& out, int64_t n)
{
    char t[24];
    const auto r = std::to_chars(t, t + sizeof t, n);
    out.append(t, r.ptr);
}

int failWith()
{
    flushOut();
    std::printf("error %d %s\n", zvxErrorNumber(), zvxErrorMessage());
    return 1;
}

int info(const char* path)
{
    ZvxFile* f = zvxFileOpen(path, "rt");
    if (!f) return failWith();
    ZvxFileInfo fi;
    if (zvxFileInfo(f, &fi) != 0) return failWith();
    std::printf("endTime %" PRId64 "\n", fi.endTime);
    std::printf("endDelta %d\n", fi.endDelta);
    std::printf("archiveCount %d\n", fi.archiveCount);
    std::printf("resolution %d\n", fi.resolution);
    std::printf("apiVersion %s\n", fi.apiVersion);
    std::printf("formatVersion %s\n", fi.formatVersion);
    std::printf("productText %s\n", fi.productText);
    std::printf("creationTime %d\n", fi.creationTime);
    std::printf("compressed %d\n", fi.compressed);
    std::printf("releaseText %s\n", fi.releaseText);
    std::printf("platform %s\n", fi.platform);
    std::printf("startTime %" PRId64 "\n", fi.startTime);
    std::printf("startDelta %d\n", fi.startDelta);
    std::printf("indexed %d\n", fi.indexed);
    std::printf("headerMagic 0x%04x\n", fi.headerMagic);
    zvxFileClose(f);
    return 0;
}

int find(const char* path, int count, char** paths)
{
    ZvxFile* f = zvxFileOpen(path, "rt");
    if (!f) return failWith();
    for (int i = 0; i < count; ++i) {
        const char* cursor = paths[i];
        ZvxObj* found = zvxLookupDatasetPath(zvxFileGetTopRegion(f), &cursor, nullptr);
        std::printf("%s -> %s\n", paths[i], found ? ObjGetPath(found, 0) : "NULL");
    }
    zvxFileClose(f);
    return 0;
}

int open(const char* path, int count, char** names)
{
    std::vector<ZvxFile*> files;
    for (int i = 0; i < count; ++i) {
        ZvxFile* f = zvxFileOpen(path, names[i]);
        if (f) {
            std::printf("open %s ok\n", names[i]);
            files.push_back(f);
        } else {
            std::printf("open %s error %d %s\n", names[i], zvxErrorNumber(), zvxErrorMessage());
        }
    }
    for (ZvxFile* f : files) zvxFileClose(f);
    return 0;
}

void walkFrom(ZvxObj* sym, int depth)
{
    std::printf("%*s%s %d\n", depth * 2, "", sym->name ? sym->name : "", sym->kind);
    ZvxIterator* it = zvxSymChildren64(sym, kAllLow, kAllHigh);
    if (!it) return;
    for (ZvxObj* c = zvxIterate(it); c; c = zvxIterate(it)) walkFrom(c, depth + 1);
    zvxIteratorDestroy(it);
}

int walk(const char* path)
{
    ZvxFile* f = zvxFileOpen(path, "rt");
    if (!f) return failWith();
    walkFrom(zvxFileGetTopRegion(f), 0);
    zvxFileClose(f);
    return 0;
}

struct Watched {
    ZvxObj* sym;
    std::string path;
    ZvxValueId* vid;
    const type_desc* td;
    ZvxPackId* pack;
};

void collect(ZvxObj* sym, std::vector<Watched>& out)
{
    ZvxIterator* it = zvxSymChildren64(sym, kAllLow, kAllHigh);
    if (!it) return;
    for (ZvxObj* c = zvxIterate(it); c; c = zvxIterate(it)) {
        if (ObjIsValueSymbol(c)) {
            if (ObjHasLoggedData(c))
                out.push_back({c, ObjGetPath(c, 0), nullptr, ObjGetTypeDesc(c), nullptr});
        } else {
            collect(c, out);
        }
    }
    zvxIteratorDestroy(it);
}

// Appends the value text: vectors and nets as digits, reals as "%.17g" (to_chars in the
// general format with a precision gives printf's text), events "event".
void appendValue(std::string& out, const Watched& w)
{
    const void* buf = w.vid->buffer;
    const type_desc* td = w.td;
    if (!td || !buf) {
        out += '?';
        return;
    }
    switch (td->kind) {
    case TD_EVENT: out += "event"; return;
    case TD_REAL:
    case TD_FLOAT: {
        double d = 0;
        std::memcpy(&d, buf, sizeof d);
        char t[64];
        const auto r = std::to_chars(t, t + sizeof t, d, std::chars_format::general, 17);
        out.append(t, r.ptr);
        return;
    }
    case TD_NET: {
        const auto* bytes = static_cast<const uint8_t*>(buf);
        const size_t at = out.size();
        out.resize(at + td->width);
        char* to = out.data() + at;
        // Eight bits at a time: 0 1 2 3 -> '0' '1' 'z' 'x' is '0' + v, plus 72 from 2 on,
        // less 3 for 3; no byte carries into the next.
        constexpr uint64_t kOnes = 0x0101010101010101u;
        uint32_t i = 0;
        for (; i + 8 <= td->width; i += 8) {
            uint64_t x;
            std::memcpy(&x, bytes + i, 8);
            x &= 3 * kOnes;
            const uint64_t high = (x >> 1) & kOnes;
            const uint64_t three = high & x;
            const uint64_t text = '0' * kOnes + x + 72 * high - 3 * three;
            std::memcpy(to + i, &text, 8);
        }
        for (; i < td->width; ++i) to[i] = "01zx"[bytes[i] & 3];
        return;
    }
    case TD_REG:
    case TD_BIT: {
        const char* t = vl_text_binary(buf, td);
        out += t ? t : "?";
        return;
    }
    default: {
        const char* t = zvxValueToString(w.vid, 0, 0);
        out += t ? t : "?";
        return;
    }
    }
}

std::string valueText(const Watched& w)
{
    std::string t;
    appendValue(t, w);
    return t;
}

int onChange(void* data, int reason)
{
    auto* w = static_cast<Watched*>(data);
    const bool event = w->td && w->td->kind == TD_EVENT;
    if (reason == 3 || (reason == 1 && !event)) {
        int64_t t = 0;
        int d = 0;
        zvxPackGetTime(w->pack, &t);
        zvxPackGetDelta(w->pack, &d);
        // The lines of one instant share their "T D " text.
        static int64_t lastTime = -1;
        static int lastDelta = -1;
        static std::string prefix;
        if (t != lastTime || d != lastDelta || prefix.empty()) {
            prefix.clear();
            appendNumber(prefix, t);
            prefix += ' ';
            appendNumber(prefix, d);
            prefix += ' ';
            lastTime = t;
            lastDelta = d;
        }
        g_out.append(prefix);
        g_out.append(w->path);
        g_out += ' ';
        appendValue(g_out, *w);
        g_out += '\n';
        if (g_out.size() >= (1u << 16)) flushOut();
    }
    return ZVX_CONTINUE_SCAN;
}

struct Session {
    ZvxFile* file = nullptr;
    ZvxPackId* pack = nullptr;
    std::vector<Watched> sigs;
    ~Session()
    {
        for (Watched& w : sigs) zvxValueDestroy(w.vid);
        zvxPackDestroy(pack);
        if (file) zvxFileClose(file);
    }
};

bool setUp(Session& s, const char* path, bool events, int request)
{
    s.file = zvxFileOpen(path, "rt");
    if (!s.file) return false;
    s.pack = zvxPackCreate();
    if (!s.pack) return false;
    collect(zvxFileGetTopRegion(s.file), s.sigs);
    for (Watched& w : s.sigs) {
        w.pack = s.pack;
        if (!events && w.td && w.td->kind == TD_EVENT) continue;
        w.vid = zvxValueCreate(w.sym);
        if (!w.vid) return false;
        if (zvxAddSignalEventCB(s.pack, w.sym, w.vid, request,
                                request == ZVX_REQUEST_NONE ? nullptr : onChange, &w) != 0)
            return false;
    }
    return true;
}

int dump(const char* path, int argc, char** argv)
{
    int64_t start = 0, end = -1;
    if (argc >= 2) {
        start = std::strtoll(argv[0], nullptr, 10);
        end = std::strtoll(argv[1], nullptr, 10);
    }
    Session s;
    if (!setUp(s, path, true, ZVX_REQUEST_DELTA)) return failWith();
    const int rc = zvxReadOverRange64(s.pack, start, 0, end, 0x7fffffff, nullptr, nullptr, nullptr);
    if (rc != 0) return failWith();
    flushOut();
    return 0;
}

struct AtState {
    Session* s;
};

int atTime(void* data, uint32_t low, uint32_t high, int32_t delta)
{
    auto* st = static_cast<AtState*>(data);
    const auto t = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    std::printf("@ %" PRId64 " %d\n", t, delta);
    for (Watched& w : st->s->sigs) {
        if (!w.vid) continue;
        if (w.vid->pendingSlots != 0) std::printf("%s -\n", w.path.c_str());
        else std::printf("%s %s\n", w.path.c_str(), valueText(w).c_str());
    }
    return ZVX_CONTINUE_SCAN;
}

int at(const char* path, int argc, char** argv)
{
    Session s;
    if (!setUp(s, path, false, ZVX_REQUEST_NONE)) return failWith();
    AtState st{&s};
    if (zvxAddTimeDeltaCB(s.pack, atTime, nullptr, &st) != 0) return failWith();
    for (int i = 0; i < argc; ++i) {
        char* colon = nullptr;
        const long long t = std::strtoll(argv[i], &colon, 10);
        const long d = colon && *colon == ':' ? std::strtol(colon + 1, nullptr, 10) : 0;
        const auto u = static_cast<uint64_t>(t);
        if (zvxReadDataAtInstant(s.pack, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32),
                                 static_cast<int32_t>(d)) != 0)
            return failWith();
    }
    return 0;
}

ZvxObj* lookup(ZvxFile* f, const char* path)
{
    const char* cursor = path;
    return zvxLookupDatasetPath(zvxFileGetTopRegion(f), &cursor, nullptr);
}

int text(const char* path, const char* sym, const char* when)
{
    ZvxFile* f = zvxFileOpen(path, "rt");
    if (!f) return failWith();
    char* colon = nullptr;
    const long long t = std::strtoll(when, &colon, 10);
    const long d = colon && *colon == ':' ? std::strtol(colon + 1, nullptr, 10) : 0;
    dstr out;
    dstrInit(&out);
    const char* v = zvxiValueTextAt(lookup(f, sym), t, static_cast<int32_t>(d), RADIX_BINARY, 0, &out);
    std::printf("%s\n", v ? v : "NULL");
    dstrFree(&out);
    zvxValueAtStateReset();
    zvxFileClose(f);
    return 0;
}

int state(const char* path, const char* sym, const char* when, const char* code)
{
    ZvxFile* f = zvxFileOpen(path, "rt");
    if (!f) return failWith();
    ZvxPackId* pack = zvxPackCreate();
    zvxPackAddFileSources(f, pack);
    const auto u = static_cast<uint64_t>(std::strtoll(when, nullptr, 10));
    zvxReadDataAtInstant(pack, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32), 0);
    Tcl_DString out;
    Tcl_DStringInit(&out);
    const int s = std::atoi(code);
    zvxEventStateName(&out, pack, lookup(f, sym), &s);
    std::printf("%s\n", Tcl_DStringValue(&out));
    Tcl_DStringFree(&out);
    zvxPackDestroy(pack);
    zvxFileClose(f);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: zvxrt info|find|open|walk|dump|at|text|state FILE [ARGS...]\n");
        return 2;
    }
    zvxInit();
    if (const char* mode = std::getenv("ZVXRT_DELIVERY")) {
        if (std::strcmp(mode, "table") == 0) zvxiDeliverySetMode(ZVX_DELIVERY_ALWAYS);
        if (std::strcmp(mode, "heads") == 0) zvxiDeliverySetMode(ZVX_DELIVERY_NEVER);
    }
    const std::string cmd = argv[1];
    if (cmd == "info") return info(argv[2]);
    if (cmd == "find") return find(argv[2], argc - 3, argv + 3);
    if (cmd == "open") return open(argv[2], argc - 3, argv + 3);
    if (cmd == "walk") return walk(argv[2]);
    if (cmd == "dump") return dump(argv[2], argc - 3, argv + 3);
    if (cmd == "at") return at(argv[2], argc - 3, argv + 3);
    if (cmd == "text" && argc == 5) return text(argv[2], argv[3], argv[4]);
    if (cmd == "state" && argc == 6) return state(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr, "zvxrt: unknown command %s\n", argv[1]);
    return 2;
}
