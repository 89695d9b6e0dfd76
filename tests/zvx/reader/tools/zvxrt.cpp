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
// table, or none (by default the reader decides); ZVXRT_NETRUNS=off has the scanner take
// the further bits of a vector record by record. The end-to-end tests compare them.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tcl.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "hdlvalue/vreg_text.h"
#include "types/tool_utils.h"
#include "types/type_desc.h"
#include "types/valtostr.h"
#include "zvx/format/zvx_error.h"
#include "zvx/reader/zvx_api.h"
#include "zvx/reader/zvx_delivery.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_lookup.h"
#include "zvx/reader/zvx_obj.h"
#include "zvx/reader/zvx_pack.h"
#include "zvx/reader/zvx_path.h"
#include "zvx/reader/zvx_symbol.h"
#include "zvx/reader/zvx_value_at.h"
#include "zvx/reader/zvx_value_text.h"

#include "real_text17.h"

namespace {

// Every class but the not-yet-classified ones.
constexpr uint32_t kAllLow = 0xffffffffu;
constexpr uint32_t kAllHigh = 0xffffffffu;

// The dump's lines are built in place in one large buffer that goes to the descriptor with
// write(2) whenever it fills: through printf, or even a growing string, formatting ten
// million lines cost more than reading them.
class OutBuffer {
public:
    static constexpr size_t kSize = size_t{1} << 16;

    // Room for n more bytes at the end; the buffer goes out first when they would not fit.
    char* room(size_t n)
    {
        if (n > cap_ - used_)
            grow(n);
        return data_.get() + used_;
    }
    void commit(const char* end) { used_ = static_cast<size_t>(end - data_.get()); }
    bool full() const { return used_ >= kSize; }
    void append(const char* text, size_t n)
    {
        std::memcpy(room(n), text, n);
        used_ += n;
    }
    // Writes what is held; false (and nothing more is written) after a failed write.
    bool flush()
    {
        const char* p = data_.get();
        size_t left = used_;
        used_ = 0;
        while (left && !failed_) {
            const ssize_t n = ::write(STDOUT_FILENO, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed_ = true;
                error_ = n < 0 ? errno : EIO;
                break;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        return !failed_;
    }
    bool failed() const { return failed_; }
    int error() const { return error_; }

private:
    void grow(size_t n)
    {
        flush();
        if (n <= cap_)
            return;
        auto bigger = std::make_unique<char[]>(n);
        data_ = std::move(bigger);
        cap_ = n;
    }

    std::unique_ptr<char[]> data_ = std::make_unique<char[]>(kSize + 4096);
    size_t cap_ = kSize + 4096;
    size_t used_ = 0;
    bool failed_ = false;
    int error_ = 0;
};

OutBuffer g_out;

// Sends the dump's text; false after a failed write.
bool flushOut() { return g_out.flush(); }

int failWith()
{
    flushOut();
    std::printf("error %d %s\n", zvxErrorNumber(), zvxErrorMessage());
    return 1;
}

int info(const char* path)
{
    ZvxFile* f = zvxFileOpen(path, "rt");
    if (!f)
        return failWith();
    ZvxFileInfo fi;
    if (zvxFileInfo(f, &fi) != 0)
        return failWith();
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
    if (!f)
        return failWith();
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
    for (ZvxFile* f : files)
        zvxFileClose(f);
    return 0;
}

void walkFrom(ZvxObj* sym, int depth)
{
    std::printf("%*s%s %d\n", depth * 2, "", sym->name ? sym->name : "", sym->kind);
    ZvxIterator* it = zvxSymChildren64(sym, kAllLow, kAllHigh);
    if (!it)
        return;
    for (ZvxObj* c = zvxIterate(it); c; c = zvxIterate(it))
        walkFrom(c, depth + 1);
    zvxIteratorDestroy(it);
}

int walk(const char* path)
{
    ZvxFile* f = zvxFileOpen(path, "rt");
    if (!f)
        return failWith();
    walkFrom(zvxFileGetTopRegion(f), 0);
    zvxFileClose(f);
    return 0;
}

// How a signal's value is written: the fixed forms straight into the output, the others
// through a text routine.
enum class Form : uint8_t { Net, Real, Event, Binary, Other, Unknown };

Form formOf(const type_desc* td)
{
    if (!td)
        return Form::Unknown;
    switch (td->kind) {
    case TD_EVENT: return Form::Event;
    case TD_REAL:
    case TD_FLOAT: return Form::Real;
    case TD_NET: return Form::Net;
    case TD_REG:
    case TD_BIT: return Form::Binary;
    default: return Form::Other;
    }
}

struct Watched {
    ZvxObj* sym;
    std::string path;
    ZvxValueId* vid;
    const type_desc* td;
};

void collect(ZvxObj* sym, std::vector<Watched>& out)
{
    ZvxIterator* it = zvxSymChildren64(sym, kAllLow, kAllHigh);
    if (!it)
        return;
    for (ZvxObj* c = zvxIterate(it); c; c = zvxIterate(it)) {
        if (ObjIsValueSymbol(c)) {
            if (ObjHasLoggedData(c))
                out.push_back({c, ObjGetPath(c, 0), nullptr, ObjGetTypeDesc(c)});
        } else {
            collect(c, out);
        }
    }
    zvxIteratorDestroy(it);
}

// What a line needs of its signal, in one cache line of one array: the callbacks of a
// dump reach the signals in no order, and each further line touched is another miss.
struct alignas(64) Line {
    static constexpr uint32_t kInlineHead = 32;
    char head[kInlineHead];  // "PATH " when it fits
    const void* buffer;      // the value handle's buffer
    const char* longHead;    // "PATH " otherwise (in Session::heads)
    uint32_t signal;         // index in Session::sigs
    uint32_t headSize;
    uint32_t width;  // bits of a net
    Form form;
};

// The most bytes putFixed writes for a signal of a fixed form (0 for the other forms).
uint32_t fixedRoom(Form form, uint32_t width)
{
    switch (form) {
    case Form::Net: return width;
    case Form::Real: return zvxrt::kReal17Room;
    case Form::Event: return 5;
    default: return 0;
    }
}

// A net's digits, 0 1 z x for the values 0 1 2 3, left first.
char* putNet(char* to, const uint8_t* bytes, uint32_t width)
{
    // 0 1 2 3 -> '0' '1' 'z' 'x' is '0' + v, plus 72 from 2 on, less 3 for 3. A width of 8
    // or more goes in pieces of 16 or 8, the last one ending at the last bit (it may write
    // some digits twice, the same each time).
#if defined(__SSE2__)
    if (width >= 16) {
        const __m128i three = _mm_set1_epi8(3);
        auto piece = [&](uint32_t i) {
            const __m128i x =
                _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), three);
            const __m128i high = _mm_cmpgt_epi8(x, _mm_set1_epi8(1));
            const __m128i isThree = _mm_cmpeq_epi8(x, three);
            __m128i text =
                _mm_add_epi8(_mm_add_epi8(x, _mm_set1_epi8('0')), _mm_and_si128(high, _mm_set1_epi8(72)));
            text = _mm_sub_epi8(text, _mm_and_si128(isThree, three));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), text);
        };
        for (uint32_t i = 0; i + 16 <= width; i += 16)
            piece(i);
        if (width % 16)
            piece(width - 16);
        return to + width;
    }
#endif
    if (width >= 8) {
        constexpr uint64_t kOnes = 0x0101010101010101u;
        auto piece = [&](uint32_t i) {
            uint64_t x;
            std::memcpy(&x, bytes + i, 8);
            x &= 3 * kOnes;
            const uint64_t high = (x >> 1) & kOnes;
            const uint64_t isThree = high & x;
            const uint64_t text = '0' * kOnes + x + 72 * high - 3 * isThree;
            std::memcpy(to + i, &text, 8);
        };
        for (uint32_t i = 0; i + 8 <= width; i += 8)
            piece(i);
        if (width % 8)
            piece(width - 8);
        return to + width;
    }
    for (uint32_t i = 0; i < width; ++i)
        to[i] = "01zx"[bytes[i] & 3];
    return to + width;
}

// Writes the value text of a signal of a fixed form (fixedRoom bytes at most) at `to`:
// nets as digits, reals as "%.17g" (real_text17.h), events "event", "?" without a value
// buffer; answers the end.
char* putFixed(char* to, const Line& line)
{
    const void* buf = line.buffer;
    if (!buf) {
        *to = '?';
        return to + 1;
    }
    switch (line.form) {
    case Form::Net: return putNet(to, static_cast<const uint8_t*>(buf), line.width);
    case Form::Real: {
        double d = 0;
        std::memcpy(&d, buf, sizeof d);
        return zvxrt::putReal17(to, d);
    }
    default: std::memcpy(to, "event", 5); return to + 5;
    }
}

// The value text of the other forms: registers and bits as binary digits, everything else
// as the value handle's text, "?" when there is none.
const char* otherText(const Line& line, const Watched& w)
{
    if (line.form == Form::Unknown || !line.buffer)
        return "?";
    const char* t =
        line.form == Form::Binary ? vl_text_binary(line.buffer, w.td) : zvxValueToString(w.vid, 0, 0);
    return t ? t : "?";
}

// The "T D " text of the lines of one instant, made again when the instant moves.
struct LinePrefix {
    static constexpr size_t kRoom = 48;
    char text[kRoom] = {};
    size_t size = 0;
    int64_t time = -1;
    int delta = -1;

    void set(int64_t t, int d)
    {
        char* o = std::to_chars(text, text + 20, t).ptr;
        *o++ = ' ';
        o = std::to_chars(o, o + 11, d).ptr;
        *o++ = ' ';
        size = static_cast<size_t>(o - text);
        time = t;
        delta = d;
    }
};

LinePrefix g_prefix;
// The dump's pack and signals (one of each per run).
ZvxPackId* g_pack = nullptr;
const Watched* g_sigs = nullptr;
// Heads are copied 16 bytes at a time: the line's room and the heads' text allow for it.
constexpr size_t kHeadStep = 16;

// Appends a line to g_out: the first prefixSize bytes of prefix (LinePrefix::kRoom bytes
// of it are copied), the signal's "PATH ", its value text ("-" when `pending`), a newline.
void putLine(const Line& line, const char* prefix, size_t prefixSize, bool pending)
{
    const size_t head = line.headSize;
    const uint32_t room = pending ? 0 : fixedRoom(line.form, line.width);
    const char* text = room ? nullptr : pending ? "-" : otherText(line, g_sigs[line.signal]);
    const size_t value = room ? room : std::strlen(text);
    char* o = g_out.room(LinePrefix::kRoom + head + kHeadStep + value + 1);
    std::memcpy(o, prefix, LinePrefix::kRoom);
    o += prefixSize;
    if (head <= Line::kInlineHead) {
        std::memcpy(o, line.head, kHeadStep);
        if (head > kHeadStep)
            std::memcpy(o + kHeadStep, line.head + kHeadStep, kHeadStep);
    } else {
        for (size_t i = 0; i < head; i += kHeadStep)
            std::memcpy(o + i, line.longHead + i, kHeadStep);
    }
    o += head;
    if (room) {
        o = putFixed(o, line);
    } else {
        std::memcpy(o, text, value);
        o += value;
    }
    *o++ = '\n';
    g_out.commit(o);
}

int onChange(void* data, int reason)
{
    const auto& line = *static_cast<const Line*>(data);
    if (reason != 3 && (reason != 1 || line.form == Form::Event))
        return ZVX_CONTINUE_SCAN;
    // The pack's instant, as zvxPackGetTime and zvxPackGetDelta answer it, read in place:
    // two calls a line were a tenth of the line's cost.
    int64_t t = 0;
    int d = 0;
    if (const ZvxIPack* ip = g_pack->myipack) {
        t = ip->time;
        d = ip->delta;
    } else {
        zvxPackGetTime(g_pack, &t);
        zvxPackGetDelta(g_pack, &d);
    }
    if (t != g_prefix.time || d != g_prefix.delta || g_prefix.size == 0)
        g_prefix.set(t, d);
    putLine(line, g_prefix.text, g_prefix.size, false);
    return g_out.failed() ? ZVX_ABORT_SCAN : ZVX_CONTINUE_SCAN;
}

// A write of the dump's text failed: says so; 1.
int failedWrite()
{
    std::fprintf(stderr, "zvxrt: cannot write the dump: %s\n", std::strerror(g_out.error()));
    return 1;
}

struct Session {
    ZvxFile* file = nullptr;
    ZvxPackId* pack = nullptr;
    std::vector<Watched> sigs;
    std::vector<Line> lines;  // one per signal, the callbacks' data
    std::string heads;        // the lines' "PATH " texts, then kHeadStep spare bytes
    ~Session()
    {
        for (Watched& w : sigs)
            zvxValueDestroy(w.vid);
        zvxPackDestroy(pack);
        if (file)
            zvxFileClose(file);
    }
};

bool setUp(Session& s, const char* path, bool events, int request)
{
    s.file = zvxFileOpen(path, "rt");
    if (!s.file)
        return false;
    s.pack = zvxPackCreate();
    if (!s.pack)
        return false;
    collect(zvxFileGetTopRegion(s.file), s.sigs);
    std::vector<size_t> at;
    for (const Watched& w : s.sigs) {
        at.push_back(s.heads.size());
        s.heads += w.path;
        s.heads += ' ';
    }
    s.heads.append(kHeadStep, '\0');
    s.lines.resize(s.sigs.size());
    for (size_t i = 0; i < s.sigs.size(); ++i) {
        Watched& w = s.sigs[i];
        Line& line = s.lines[i];
        line.form = formOf(w.td);
        line.width = w.td ? w.td->width : 0;
        line.signal = static_cast<uint32_t>(i);
        line.headSize = static_cast<uint32_t>(w.path.size() + 1);
        line.longHead = s.heads.data() + at[i];
        if (line.headSize <= Line::kInlineHead)
            std::memcpy(line.head, line.longHead, line.headSize);
        if (!events && line.form == Form::Event)
            continue;
        w.vid = zvxValueCreate(w.sym);
        if (!w.vid)
            return false;
        if (zvxAddSignalEventCB(s.pack, w.sym, w.vid, request,
                                request == ZVX_REQUEST_NONE ? nullptr : onChange, &line) != 0)
            return false;
        line.buffer = w.vid->buffer;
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
    if (!setUp(s, path, true, ZVX_REQUEST_DELTA))
        return failWith();
    g_pack = s.pack;
    g_sigs = s.sigs.data();
    const int rc = zvxReadOverRange64(s.pack, start, 0, end, 0x7fffffff, nullptr, nullptr, nullptr);
    if (!g_out.failed() && rc != 0)
        return failWith();
    return flushOut() ? 0 : failedWrite();
}

struct AtState {
    Session* s;
};

int atTime(void* data, uint32_t low, uint32_t high, int32_t delta)
{
    auto* st = static_cast<AtState*>(data);
    const auto t = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
    LinePrefix at;
    at.set(t, delta);
    char* o = g_out.room(3 + at.size);
    std::memcpy(o, "@ ", 2);
    std::memcpy(o + 2, at.text, at.size);
    o[1 + at.size] = '\n';  // in place of the blank after the delta
    g_out.commit(o + 2 + at.size);
    static constexpr char kNone[LinePrefix::kRoom] = {};
    for (const Line& line : st->s->lines) {
        const Watched& w = st->s->sigs[line.signal];
        if (!w.vid)
            continue;
        putLine(line, kNone, 0, w.vid->pendingSlots != 0);
    }
    return g_out.failed() ? ZVX_ABORT_SCAN : ZVX_CONTINUE_SCAN;
}

int at(const char* path, int argc, char** argv)
{
    Session s;
    if (!setUp(s, path, false, ZVX_REQUEST_NONE))
        return failWith();
    g_sigs = s.sigs.data();
    AtState st{&s};
    if (zvxAddTimeDeltaCB(s.pack, atTime, nullptr, &st) != 0)
        return failWith();
    for (int i = 0; i < argc; ++i) {
        char* colon = nullptr;
        const long long t = std::strtoll(argv[i], &colon, 10);
        const long d = colon && *colon == ':' ? std::strtol(colon + 1, nullptr, 10) : 0;
        const auto u = static_cast<uint64_t>(t);
        const int rc = zvxReadDataAtInstant(s.pack, static_cast<uint32_t>(u), static_cast<uint32_t>(u >> 32),
                                            static_cast<int32_t>(d));
        if (g_out.failed())
            return failedWrite();
        if (rc != 0)
            return failWith();
    }
    return flushOut() ? 0 : failedWrite();
}

ZvxObj* lookup(ZvxFile* f, const char* path)
{
    const char* cursor = path;
    return zvxLookupDatasetPath(zvxFileGetTopRegion(f), &cursor, nullptr);
}

int text(const char* path, const char* sym, const char* when)
{
    ZvxFile* f = zvxFileOpen(path, "rt");
    if (!f)
        return failWith();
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
    if (!f)
        return failWith();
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
        if (std::strcmp(mode, "table") == 0)
            zvxiDeliverySetMode(ZVX_DELIVERY_ALWAYS);
        if (std::strcmp(mode, "heads") == 0)
            zvxiDeliverySetMode(ZVX_DELIVERY_NEVER);
    }
    if (const char* runs = std::getenv("ZVXRT_NETRUNS"); runs && std::strcmp(runs, "off") == 0)
        zvxiScanSetNetRuns(0);
    const std::string cmd = argv[1];
    if (cmd == "info")
        return info(argv[2]);
    if (cmd == "find")
        return find(argv[2], argc - 3, argv + 3);
    if (cmd == "open")
        return open(argv[2], argc - 3, argv + 3);
    if (cmd == "walk")
        return walk(argv[2]);
    if (cmd == "dump")
        return dump(argv[2], argc - 3, argv + 3);
    if (cmd == "at")
        return at(argv[2], argc - 3, argv + 3);
    if (cmd == "text" && argc == 5)
        return text(argv[2], argv[3], argv[4]);
    if (cmd == "state" && argc == 6)
        return state(argv[2], argv[3], argv[4], argv[5]);
    std::fprintf(stderr, "zvxrt: unknown command %s\n", argv[1]);
    return 2;
}
