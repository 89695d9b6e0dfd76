// zvx_wr FILE RES FLAGS [toc]: makes a ZVX file through the public writer calls from
// commands read on standard input, one a line ("toc" is still accepted: the logger now
// writes the regions and signals into every file's table of contents):
//
//   scope KIND NAME [LIB PRIMARY [SECONDARY]]   a region under the current one (entered)
//   process KIND NAME                           a process under the current region (entered)
//   up                                          back to the parent region
//   reg NAME LEFT RIGHT [signed]                a Verilog register vector
//   net NAME LEFT RIGHT                         a Verilog net, one value per bit
//   real NAME | event NAME                      a real, a named event
//   enum NAME LITERAL...                        an enumeration signal
//   int NAME                                    an integer signal (values in decimal)
//   slv NAME LEFT to|downto RIGHT               an array of the std_logic enumeration
//                                               (values as std_logic letters, leftmost first)
//   time T [DELTA]                              advance time
//   v N MODE VALUE                              log a value of the N-th symbol made (from 1)
//   flush | close T
//   snapshot                                    restart the file's data at the state now
//   msgmap FROM TO                              the conversion map of message formats
//                                               (table-of-contents token 40)
//   msgdef INDEX VALUE COUNT FORMAT SECOND      a message format (token 39; texts one
//                                               word each, "-" for empty)
//   msg HEX                                     a message record at the current time: the
//                                               record code, then the bytes given (format
//                                               index and arguments) as they are
//
// Register and net values are binary digits 0 1 x z, left-extended as in a VCD; reals as
// strtod reads them; enumerations the literal index; events "v N 0". Prints one line
// "symbol N NAME kind K an A slots S" per symbol. Exits 0 only when every call succeeded.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_opcodes.h"
#include "zvx/writer/zvx_encode.h"
#include "zvx/writer/zvx_logger.h"
#include "zvx/writer/zvx_wfile.h"
#include "zvx/writer/zvx_windex.h"
#include "zvx/writer/zvx_write.h"

namespace {

enum class Kind { Reg, Net, Real, Event, Enum, Int, Slv };

struct Sym {
    ZvxObj* obj;
    Kind kind;
    int width;
};

bool g_failed = false;

void fail(const std::string& what)
{
    std::fprintf(stdout, "failed: %s\n", what.c_str());
    const char* text = zvxLastErrorText();
    if (text && *text)
        std::fprintf(stdout, "%s\n", text);
    g_failed = true;
}

// The digits of a value extended to width on the left: a leading 0 or 1 extends with 0,
// x and z with themselves.
std::string extend(const std::string& digits, int width)
{
    if (static_cast<int>(digits.size()) >= width)
        return digits.substr(digits.size() - static_cast<size_t>(width));
    char fill = digits.empty() ? '0' : digits[0];
    if (fill == '1')
        fill = '0';
    return std::string(static_cast<size_t>(width) - digits.size(), fill) + digits;
}

// Bytes written at a channel's cursor, handing the buffer on at the limit as the encoders do.
void putByte(ZvxWrtChannel* ch, uint32_t v)
{
    *ch->cursor++ = static_cast<unsigned char>(v);
    ch->flags |= ZVXC_DIRTY;
    if (ch->cursor >= ch->limit && ch->flush)
        ch->flush(ch);
}

void putWord(ZvxWrtChannel* ch, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        putByte(ch, (v >> shift) & 0xff);
}

std::string wordText(const std::string& w) { return w == "-" ? std::string() : w; }

// The message channel, made on first use.
ZvxWrtChannel* messageChannel(ZvxWrtFile* f) { return f->msg ? f->msg : zvxiCreateMessageChannel(f, 0); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[4], "toc") == 0)) {
        std::fprintf(stderr, "usage: zvx_wr FILE RES FLAGS [toc]\n");
        return 2;
    }
    if (argc == 5)
        zvxLoggerInstall();
    ZvxWrtFile* f =
        zvxWrtFileCreate(argv[1], std::atoi(argv[2]), static_cast<int>(std::strtol(argv[3], nullptr, 0)));
    if (!f) {
        fail("zvxWrtFileCreate");
        return 1;
    }
    if (ZvxWrtChannel* ch = zvxWrtGetChannelId(f))
        std::printf("channel %u\n", ch->number);
    std::vector<ZvxObj*> scopes{zvxWrtGetRoot(f)};
    std::vector<Sym> syms;
    bool closed = false;
    long long now = 0;
    uint32_t nowDelta = 0;
    std::string line;
    char buf[65536];
    while (std::fgets(buf, sizeof buf, stdin)) {
        line = buf;
        std::istringstream in(line);
        std::string cmd;
        if (!(in >> cmd) || cmd[0] == '#')
            continue;
        if (closed) {
            fail("command after close: " + cmd);
            break;
        }
        ZvxObj* cur = scopes.back();
        auto made = [&](ZvxObj* o, Kind k, int width, const std::string& name) {
            if (!o) {
                fail("creating " + name);
                return;
            }
            syms.push_back({o, k, width});
            std::printf("symbol %zu %s kind %d an %u slots %d\n", syms.size(), zvxWrtGetName(o),
                        zvxWrtGetType(o), zvxWrtGetArchiveNumber(o, 0), zvxWrtGetSlotCount(o));
        };
        if (cmd == "scope") {
            int kind = 0;
            std::string name, lib, primary, secondary;
            in >> kind >> name >> lib >> primary >> secondary;
            ZvxObj* r = zvxWrtCreateRegion(cur, kind, name.c_str(), lib.empty() ? nullptr : lib.c_str(),
                                           primary.empty() ? nullptr : primary.c_str(),
                                           secondary.empty() ? nullptr : secondary.c_str());
            if (!r) {
                fail("scope " + name);
                continue;
            }
            scopes.push_back(r);
        } else if (cmd == "process") {
            int kind = 0;
            std::string name;
            in >> kind >> name;
            ZvxObj* p = zvxWrtCreateProcess(cur, kind, name.c_str());
            if (!p) {
                fail("process " + name);
                continue;
            }
            scopes.push_back(p);
        } else if (cmd == "up") {
            if (scopes.size() > 1)
                scopes.pop_back();
        } else if (cmd == "reg" || cmd == "net") {
            std::string name, sign;
            int left = 0, right = 0;
            in >> name >> left >> right >> sign;
            type_desc* td = cmd == "net"       ? zvxWrtTypeNet(f, left, right, 0)
                            : sign == "signed" ? zvxWrtTypeSignedReg(f, left, right)
                                               : zvxWrtTypeReg(f, left, right);
            const int width = std::abs(left - right) + 1;
            made(zvxWrtCreateVerilogSignal(cur, name.c_str(), td, nullptr),
                 cmd == "net" ? Kind::Net : Kind::Reg, width, name);
        } else if (cmd == "real") {
            std::string name;
            in >> name;
            made(zvxWrtCreateVerilogSignal(cur, name.c_str(), zvxWrtTypeVerilogReal(f), nullptr), Kind::Real,
                 64, name);
        } else if (cmd == "event") {
            std::string name;
            in >> name;
            made(zvxWrtCreateVerilogSignal(cur, name.c_str(), nullptr, nullptr), Kind::Event, 0, name);
        } else if (cmd == "enum") {
            std::string name, lit;
            in >> name;
            std::vector<std::string> lits;
            while (in >> lit)
                lits.push_back(lit);
            std::vector<const char*> ptrs;
            for (const auto& l : lits)
                ptrs.push_back(l.c_str());
            type_desc* td = zvxWrtTypeEnum(f, static_cast<int>(ptrs.size()), ptrs.data());
            made(td ? zvxWrtCreateSignal(cur, name.c_str(), td, 0, nullptr) : nullptr, Kind::Enum, 8, name);
        } else if (cmd == "int") {
            std::string name;
            in >> name;
            type_desc* td = zvxWrtTypeInteger(f, INT32_MIN, INT32_MAX);
            made(td ? zvxWrtCreateSignal(cur, name.c_str(), td, 0, nullptr) : nullptr, Kind::Int, 32, name);
        } else if (cmd == "slv") {
            std::string name, dir;
            int left = 0, right = 0;
            in >> name >> left >> dir >> right;
            static const char* const kLogic[] = {"'U'", "'X'", "'0'", "'1'", "'Z'",
                                                 "'W'", "'L'", "'H'", "'-'"};
            std::vector<const char*> lits(kLogic, kLogic + 9);
            type_desc* elem = zvxWrtTypeEnum(f, 9, lits.data());
            type_desc* td =
                elem && (dir == "to" || dir == "downto") ? zvxWrtTypeArray(f, left, right, elem) : nullptr;
            made(td ? zvxWrtCreateSignal(cur, name.c_str(), td, 0, nullptr) : nullptr, Kind::Slv,
                 std::abs(left - right) + 1, name);
        } else if (cmd == "time") {
            long long t = 0;
            unsigned long delta = 0;
            in >> t >> delta;
            zvxTimeAdvance(f, t, static_cast<uint32_t>(delta));
            now = t;
            nowDelta = static_cast<uint32_t>(delta);
        } else if (cmd == "v") {
            size_t n = 0;
            int mode = 0;
            std::string value;
            in >> n >> mode >> value;
            if (n < 1 || n > syms.size()) {
                fail("no symbol " + std::to_string(n));
                continue;
            }
            const Sym& s = syms[n - 1];
            int rc = 0;
            switch (s.kind) {
            case Kind::Reg: {
                std::string d = extend(value, s.width);
                std::vector<uint32_t> words(static_cast<size_t>((s.width + 31) / 32) * 2, 0);
                for (int i = 0; i < s.width; ++i) {
                    const char c = d[d.size() - 1 - static_cast<size_t>(i)];
                    const uint32_t bit = 1u << (i % 32);
                    uint32_t& a = words[static_cast<size_t>(i / 32) * 2];
                    uint32_t& b = words[static_cast<size_t>(i / 32) * 2 + 1];
                    if (c == '1' || c == 'x' || c == 'X')
                        a |= bit;
                    if (c == 'z' || c == 'Z' || c == 'x' || c == 'X')
                        b |= bit;
                }
                rc = zvxWrtRegLogValue(s.obj, mode, words.data());
                break;
            }
            case Kind::Net: {
                std::string d = extend(value, s.width);
                for (int i = 0; i < s.width && rc == 0; ++i) {
                    const char c = d[d.size() - 1 - static_cast<size_t>(i)];
                    const uint8_t b = c == '0'                 ? 0xd8
                                      : c == '1'               ? 0xd9
                                      : (c == 'z' || c == 'Z') ? 0x02
                                                               : 0xdb;
                    rc = zvxWrtNetSetValue(s.obj, mode, i, b);
                }
                break;
            }
            case Kind::Real:
                rc = zvxWrtRealSetValue(s.obj, mode, 0, std::strtod(value.c_str(), nullptr));
                break;
            case Kind::Enum:
                rc = zvxWrtEnumSetValue(s.obj, mode, static_cast<uint8_t>(std::atoi(value.c_str())));
                break;
            case Kind::Event: rc = zvxWrtTriggerEvent(s.obj); break;
            case Kind::Int: {
                auto* buf = static_cast<int32_t*>(zvxWrtGetValueBuffer(s.obj));
                if (!buf) {
                    rc = 1;
                    break;
                }
                *buf = static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
                rc = zvxWrtLogValue(s.obj);
                break;
            }
            case Kind::Slv: {
                static const char kLetters[] = "UX01ZWLH-";
                for (int i = 0; i < s.width && rc == 0; ++i) {
                    const char c = i < static_cast<int>(value.size()) ? value[static_cast<size_t>(i)] : 'U';
                    const char* p = std::strchr(kLetters, c);
                    rc = zvxWrtArraySetValue(s.obj, mode, static_cast<uint8_t>(p ? p - kLetters : 0), i);
                }
                break;
            }
            }
            if (rc != 0)
                fail("v " + std::to_string(n));
        } else if (cmd == "msgmap" || cmd == "msgdef") {
            ZvxWrtChannel* toc = f->toc;
            if (!messageChannel(f) || !toc) {
                fail(cmd);
                continue;
            }
            if (cmd == "msgmap") {
                std::string from, to;
                in >> from >> to;
                putByte(toc, 40);
                putByte(toc, 0);
                zvxiPutString(toc, wordText(from).c_str());
                zvxiPutString(toc, wordText(to).c_str());
            } else {
                long index = 0, value = 0, count = 0;
                std::string format, second;
                in >> index >> value >> count >> format >> second;
                putByte(toc, 39);
                putByte(toc, 0);
                putWord(toc, static_cast<uint32_t>(index));
                putWord(toc, static_cast<uint32_t>(value));
                putWord(toc, static_cast<uint32_t>(count));
                zvxiPutString(toc, wordText(format).c_str());
                zvxiPutString(toc, wordText(second).c_str());
            }
        } else if (cmd == "msg") {
            std::string hex;
            in >> hex;
            ZvxWrtChannel* ch = messageChannel(f);
            if (!ch || hex.size() % 2 != 0) {
                fail("msg " + hex);
                continue;
            }
            zvxiChannelSetTime(ch, now, nowDelta);
            zvxiWritePendingTime(ch);
            // A record stays within one block: hand the buffer on first when it would pass
            // the limit (records here are far smaller than a buffer).
            if (ch->cursor + 1 + hex.size() / 2 >= ch->limit && ch->flush)
                ch->flush(ch);
            *ch->cursor++ = ZVX_OP_MESSAGE;
            for (size_t i = 0; i < hex.size(); i += 2)
                *ch->cursor++ =
                    static_cast<unsigned char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
            ch->flags |= ZVXC_DIRTY;
        } else if (cmd == "flush") {
            zvxWrtFileFlush(f);
        } else if (cmd == "snapshot") {
            zvxiSnapshot(f);
        } else if (cmd == "close") {
            long long t = 0;
            in >> t;
            closed = true;
            if (zvxWrtFileClose(f, t) != 0)
                fail("zvxWrtFileClose");
        } else {
            fail("unknown command " + cmd);
        }
    }
    if (!closed && zvxWrtFileClose(f, 0) != 0)
        fail("zvxWrtFileClose");
    return g_failed ? 1 : 0;
}
