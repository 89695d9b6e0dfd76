// Test driver of the reading engine: opens a ZVX file, makes an internal pack over a
// stand-in owner and runs the commands read from standard input, one per line, printing a
// trace of every callback.
//
//   watch CH AN [room=N] [R=A ...]  signal callback on AN of channel CH (answers A for R;
//                                   add=M: its first event registers a watch on M)
//   vector CH AN N [options]        one callback on the N (at most 8) numbers from AN, each
//                                   number a byte of one value (room 1 unless room=N); with
//                                   `down` the first number is the last byte; with `silent`
//                                   no callback: the value is printed after every time and
//                                   delta callback instead
//   delivery auto|table|heads       the delivery table by density, always, never
//   reset                           a new pack in place of the old one, no watches
//   wake T                          wakeup at T
//   range S SD E ED / quiet ...     read over a range (quiet: no start and end passes)
//   at T D                          read at an instant
//
// Exit 0 at the end of the input, 1 when the file does not open.
#include "zvx/format/zvx_error.h"
#include "zvx/format/zvx_file.h"
#include "zvx/reader/zvx_delivery.h"
#include "zvx/reader/zvx_ipack.h"
#include "zvx/reader/zvx_scan.h"
#include "zvx/reader/zvx_trigger.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

int onTrigger(void* client, int reason);
ZvxTriggerFn onTriggerFn() { return onTrigger; }

struct Watch {
    int32_t an = 0;
    unsigned char value[8] = {};
    int32_t counter = 1;
    int64_t time = 0;
    std::map<int, int> answers;
    int32_t addOnEvent = 0;  // registered on the first event, then 0
    bool down = false;
    bool silent = false;
};

ZvxIPack* g_pack = nullptr;
ZvxFile* g_file = nullptr;
std::deque<Watch>* g_watches = nullptr;

void printError();

// Registers the watch on `count` numbers from w.an, one byte of its value each.
void registerWatch(Watch& w, int ch, int count, int32_t room)
{
    ZvxChannel* channel = zvxiFileChannel(g_file, ch);
    if (!channel) {
        std::printf("error 11 no channel %d\n", ch);
        return;
    }
    for (int i = 0; i < count; ++i)
        if (zvxiAddSignalEventCallback(g_pack, channel, w.an + i, w.silent ? nullptr : onTriggerFn(), &w,
                                       count == 1 ? w.value : w.value + (w.down ? count - 1 - i : i),
                                       &w.counter, 0, &w.time, nullptr, 0, room))
            printError();
}

void printSilent()
{
    for (const Watch& w : *g_watches) {
        if (!w.silent)
            continue;
        std::printf("val %d ", w.an);
        for (unsigned char b : w.value)
            std::printf("%02x", b);
        std::printf(" %d %" PRId64 "\n", w.counter, w.time);
    }
}

int onTrigger(void* client, int reason)
{
    auto* w = static_cast<Watch*>(client);
    std::printf("cb %d %d ", w->an, reason);
    for (unsigned char b : w->value)
        std::printf("%02x", b);
    std::printf(" %d\n", w->counter);
    if (reason == ZVX_EVENT && w->addOnEvent) {
        Watch& added = g_watches->emplace_back();
        added.an = w->addOnEvent;
        w->addOnEvent = 0;
        std::printf("add %d\n", added.an);
        registerWatch(added, 1, 1, 8);
    }
    auto it = w->answers.find(reason);
    return it == w->answers.end() ? 0 : it->second;
}

int onWake(void* client)
{
    auto* pack = static_cast<ZvxIPack*>(client);
    std::printf("wake %" PRId64 "\n", pack->time);
    return 0;
}

int64_t joinTime(uint32_t low, uint32_t high)
{
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

int onTime(void*, uint32_t low, uint32_t high, int32_t delta)
{
    std::printf("time %" PRId64 " %d\n", joinTime(low, high), delta);
    printSilent();
    return 0;
}

int onDelta(void*, uint32_t low, uint32_t high, int32_t delta)
{
    std::printf("delta %" PRId64 " %d\n", joinTime(low, high), delta);
    printSilent();
    return 0;
}

void onInstant(void*) { std::printf("instant %" PRId64 " %d\n", g_pack->time, g_pack->delta); }

void printError() { std::printf("error %d %s\n", zvxLastErrorCode(), zvxLastErrorText()); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zvx_scan FILE\n");
        return 1;
    }
    zvxiReadEngineRegister();
    ZvxFile* file = nullptr;
    if (zvxiFileOpen(argv[1], "scan", &file, 2, 0, nullptr) != 0 || !file) {
        std::fprintf(stderr, "zvx_scan: %s\n", zvxLastErrorText());
        return 1;
    }
    int owner = 0;  // stand-in for the public pack
    g_pack = zvxiPackCreate(&owner);
    g_file = file;
    std::deque<Watch> watches;
    g_watches = &watches;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        if (!(in >> cmd))
            continue;
        std::fflush(stdout);
        if (cmd == "watch" || cmd == "vector") {
            int ch = 0;
            int32_t an = 0;
            int count = 1;
            in >> ch >> an;
            if (cmd == "vector")
                in >> count;
            if (count < 1 || count > 8) {
                std::printf("error 3 vector of %d numbers\n", count);
                continue;
            }
            Watch& w = watches.emplace_back();
            w.an = an;
            int32_t room = cmd == "vector" ? 1 : 8;
            std::string opt;
            while (in >> opt) {
                if (opt == "down")
                    w.down = true;
                if (opt == "silent")
                    w.silent = true;
                const size_t eq = opt.find('=');
                if (eq == std::string::npos)
                    continue;
                const std::string key = opt.substr(0, eq);
                const int val = std::stoi(opt.substr(eq + 1));
                if (key == "room")
                    room = val;
                else if (key == "add")
                    w.addOnEvent = val;
                else
                    w.answers[std::stoi(key)] = val;
            }
            registerWatch(w, ch, count, room);
        } else if (cmd == "reset") {
            zvxiPackDestroy(g_pack);
            watches.clear();
            g_pack = zvxiPackCreate(&owner);
            std::printf("reset\n");
        } else if (cmd == "delivery") {
            std::string mode;
            in >> mode;
            zvxiDeliverySetMode(mode == "table"   ? ZVX_DELIVERY_ALWAYS
                                : mode == "heads" ? ZVX_DELIVERY_NEVER
                                                  : ZVX_DELIVERY_BY_DENSITY);
        } else if (cmd == "wake") {
            int64_t t = 0;
            in >> t;
            if (zvxiAddWakeupCallback(g_pack, t, onWake, g_pack))
                printError();
        } else if (cmd == "range" || cmd == "quiet") {
            int64_t s = 0, e = 0;
            int32_t sd = 0, ed = 0;
            in >> s >> sd >> e >> ed;
            const int r =
                zvxiPackReadRange(g_pack, s, sd, e, ed, onTime, onDelta, nullptr, cmd == "quiet" ? 1 : 0);
            if (r)
                printError();
            std::printf("read %d\n", r);
            printSilent();
            if (file->flags & ZVX_FILE_CORRUPT)
                std::printf("corrupt\n");
        } else if (cmd == "at") {
            int64_t t = 0;
            int32_t d = 0;
            in >> t >> d;
            const int r = zvxiPackReadAtInstant(g_pack, t, d, onInstant, nullptr);
            if (r)
                printError();
            std::printf("read %d\n", r);
            if (file->flags & ZVX_FILE_CORRUPT)
                std::printf("corrupt\n");
        } else {
            std::printf("error 3 unknown command %s\n", cmd.c_str());
        }
        std::fflush(stdout);
    }
    zvxiPackDestroy(g_pack);
    zvxiFileDestroy(file);
    return 0;
}
