// fsmprobe: a command-line driver of the widget's text, number and log routines, so
// that scripts can check them against Tcl and inspect log files byte by byte.
//
//   merge WORD...            the merged list text
//   split TEXT               one element a line, or "malformed"
//   natcmp A B               -1, 0 or 1
//   glob [-nocase] TEXT PAT  1 or 0
//   color TEXT               "%04x %04x %04x SUFFIX #rrggbb", or "bad"
//   pow A B                  "%.17g"
//   hash TEXT                FsmTxtHash
//   qsort KEY...             original positions after sorting (key, position) records
//   log FILE                 writes a fixed sequence of log records to FILE
//   rollover FILE BYTES N    comments "line 1" .. "line N" with roll-over at BYTES
//   marks VALUE [CODE...]    the "@marks" row of VALUE drawn with the marks switch on,
//                            mark size 10, the given kinds hidden, zoom 1, a horizontal
//                            slot at (100, 100): one line per drawing call
//   pointer DX DY W H TX TY  the outbox pointer of a W x H box at offset (DX, DY) from
//                            (0, 0) towards the tip (TX, TY): one line per drawing call
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_marks.h"
#include "fsm/fsm_outboxdraw.h"
#include "fsm/fsm_painter.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_number.h"
#include "fsm/fsm_sort.h"
#include "fsm/fsm_tcllist.h"
#include "fsm/fsm_text.h"
#include "../record_device.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: fsmprobe merge WORD... | split TEXT | natcmp A B | glob [-nocase] TEXT "
                 "PATTERN | color TEXT | pow A B | hash TEXT | qsort KEY... | log FILE | "
                 "rollover FILE BYTES N | marks VALUE [CODE...] | pointer DX DY W H TX TY\n");
    return 2;
}

struct PrintingHost : FsmLogHost {
    void messageOutput(const char* id, const char* text) override
    {
        std::printf("messageOutput %s %s\n", id, text);
    }
    void progressNotify(int step, double percent, const char* path) override
    {
        std::printf("progressNotify %d %6.3g %s\n", step, percent, path);
    }
};

struct Record {
    const char* key;
    int pos;
};

int cmp_record(const void* a, const void* b)
{
    return std::strcmp(static_cast<const Record*>(a)->key, static_cast<const Record*>(b)->key);
}

// A stopped clock: the timed record must read 0.00 however slowly a loaded machine
// runs the steps between starting the clock and writing it.
int64_t stopped_clock() { return 1000; }

int run_log(const char* file)
{
    FsmLog_set_clock(stopped_clock);
    CommandLog log;
    PrintingHost host;
    log.widget = &host;
    if (!CommandLog_open(&log, file)) {
        std::fprintf(stderr, "fsmprobe: cannot open log \"%s\"\n", file);
        return 1;
    }
    FsmLog_set_current(&log);
    FsmLog_timer_start(0);
    const char* cmd1[] = {"fsm", "new", "a b"};
    FsmLog_command(3, cmd1, false);
    FsmLog_result("R", "x\ny");
    const char* cmd2[] = {"readfile", "m.fsm"};
    FsmLog_command(2, cmd2, true);
    FsmLog_result("ERR", "bad fsm zz ");
    FsmLog_warning(80, "event %s will hide existing event %s", "stroke-1", "stroke-ne-1");
    FsmLog_comment(" * Current fsm is %s %s", "a", "");
    FsmLog_timed("%s", std::string(75, 'x').c_str());
    FsmLog_set_current(nullptr);
    FsmLog_warning(1, "late");
    CommandLog_close(&log);
    return 0;
}

int run_rollover(const char* file, const char* bytes, const char* count)
{
    CommandLog log;
    if (!CommandLog_open(&log, file)) {
        std::fprintf(stderr, "fsmprobe: cannot open log \"%s\"\n", file);
        return 1;
    }
    FsmLog_set_rollover_bytes(std::strtoull(bytes, nullptr, 10));
    FsmLog_set_current(&log);
    const long n = std::strtol(count, nullptr, 10);
    for (long i = 1; i <= n; ++i)
        FsmLog_comment("line %ld", i);
    FsmLog_set_current(nullptr);
    std::printf("%s\n", log.name.c_str());
    return 0;
}

void print_calls(RecordDevice& device)
{
    for (const std::string& line : device.take())
        std::printf("%s\n", line.c_str());
}

// A widget without a window: its settings and marks mask, no drawing device of its own.
struct ProbeWidget {
    HostCallbacks host{};
    FsmHandle* handle = FsmHandleNew(nullptr, &host, nullptr);
    ~ProbeWidget() { FsmHandleFree(handle); }
    ProbeWidget() = default;
    ProbeWidget(const ProbeWidget&) = delete;
    ProbeWidget& operator=(const ProbeWidget&) = delete;
};

int run_marks(int argc, char** argv)
{
    ProbeWidget w;
    w.handle->props.marksSwitch = 1;
    w.handle->props.markSize = 10;
    for (int i = 3; i < argc; ++i) {
        const char* words[] = {"marks", "-hide", argv[i]};
        if (!FsmHandleRunCommand(w.handle, 3, words, nullptr)) {
            std::fprintf(stderr, "fsmprobe: %s\n", FsmHandleResult(w.handle));
            return 1;
        }
    }
    RecordDevice device;
    Painter painter{1.0f};
    const DrawContext dc{&painter, device.device(), &w.handle->props, nullptr, nullptr};
    SetViewClip(-100000, 100000, -100000, 100000);
    AttrSlot slot{};
    slot.name = "@marks";
    slot.size = 10;
    slot.flags = 4;  // middle-left: the row starts at the slot point
    DrawMarks(dc, w.handle->core->marks, 100, 100, 100, 100, &slot, argv[2], DrawStyle{}, 0, nullptr, -1);
    print_calls(device);
    return 0;
}

int run_pointer(char** argv)
{
    ProbeWidget w;
    OutBox box{};
    box.dx = std::atoi(argv[2]);
    box.dy = std::atoi(argv[3]);
    box.box = BBox{0, 0, std::atoi(argv[4]), std::atoi(argv[5])};
    box.bgColor = 0;
    RecordDevice device;
    Painter painter{1.0f};
    const DrawContext dc{&painter, device.device(), &w.handle->props, nullptr, nullptr};
    ModelPoint b1{}, b2{};
    if (PointerBase(&box, 0, 0, std::atoi(argv[6]), std::atoi(argv[7]), &b1, &b2))
        std::printf("base %d,%d %d,%d\n", b1.x, b1.y, b2.x, b2.y);
    else
        std::printf("base none\n");
    DrawOutboxPointer(dc, &box, 0, 0, std::atoi(argv[6]), std::atoi(argv[7]));
    print_calls(device);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string cmd = argv[1];
    if (cmd == "merge") {
        char* merged = FsmListMerge(argc - 2, argv + 2);
        std::printf("%s\n", merged);
        FsmListMergeFree(merged);
        return 0;
    }
    if (cmd == "split" && argc == 3) {
        int n = 0;
        char** e = FsmListSplit(argv[2], &n);
        if (e == nullptr) {
            std::printf("malformed\n");
            return 0;
        }
        for (int i = 0; i < n; ++i)
            std::printf("%s\n", e[i]);
        FsmListSplitFree(e);
        return 0;
    }
    if (cmd == "natcmp" && argc == 4) {
        const int r = FsmNaturalCmp(argv[2], argv[3]);
        std::printf("%d\n", (r > 0) - (r < 0));
        return 0;
    }
    if (cmd == "glob" && (argc == 4 || (argc == 5 && std::strcmp(argv[2], "-nocase") == 0))) {
        const bool nocase = argc == 5;
        std::printf("%d\n", FsmGlobMatch(argv[argc - 2], argv[argc - 1], !nocase) ? 1 : 0);
        return 0;
    }
    if (cmd == "color" && argc == 3) {
        FsmColor c{};
        unsigned long suffix = 0;
        if (!FsmColorParse(&c, argv[2], &suffix)) {
            std::printf("bad\n");
            return 0;
        }
        char text[8];
        FsmColorText(&c, text);
        std::printf("%04x %04x %04x %lu %s\n", c.red, c.green, c.blue, suffix, text);
        return 0;
    }
    if (cmd == "pow" && argc == 4) {
        std::printf("%.17g\n", FsmPow(std::strtod(argv[2], nullptr), std::strtod(argv[3], nullptr)));
        return 0;
    }
    if (cmd == "hash" && argc == 3) {
        std::printf("%u\n", FsmTxtHash(argv[2]));
        return 0;
    }
    if (cmd == "qsort") {
        std::vector<Record> recs;
        for (int i = 2; i < argc; ++i)
            recs.push_back({argv[i], i - 2});
        FsmQSort(recs.data(), recs.size(), sizeof(Record), cmp_record);
        for (std::size_t i = 0; i < recs.size(); ++i)
            std::printf(i == 0 ? "%d" : " %d", recs[i].pos);
        std::printf("\n");
        return 0;
    }
    if (cmd == "log" && argc == 3)
        return run_log(argv[2]);
    if (cmd == "rollover" && argc == 5)
        return run_rollover(argv[2], argv[3], argv[4]);
    if (cmd == "marks" && argc >= 3)
        return run_marks(argc, argv);
    if (cmd == "pointer" && argc == 8)
        return run_pointer(argv);
    return usage();
}
