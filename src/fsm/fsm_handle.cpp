// The widget's handle on its core: command runs with timing and the recursion guard,
// the viewport, progress, drawing and the mouse entries.
#include <cstring>

#include "fsm/fsm_core.h"
#include "fsm/fsm_device.h"
#include "fsm/fsm_gesture.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_list.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_view.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_text.h"

namespace {

// Stands in when FsmHandleNew gets no host, so a new handle's host pointer is not null. Code that
// calls the host still tests the single callback first, as FsmCmd_creategroup does with redrawAll.
const HostCallbacks no_callbacks{};

// Clock readings around one timed piece of work.
struct Stopwatch {
    // Both clocks are read when the object is built, so a Stopwatch declared before enterCore also
    // covers the time spent entering.
    int64_t cpu = FsmCpuMillis();
    int64_t wall = FsmTime();

    // CPU milliseconds become seconds (250 gives 0.25), while wall time keeps the unit of FsmTime.
    // With replaceLast the "last" figures start afresh for a new command; without it the time is
    // added to them, so drawing counts towards the command before it.
    void add_to(FsmCore* core, bool total, bool replaceLast) const
    {
        const double c = static_cast<double>(FsmCpuMillis() - cpu) / 1000.0;
        const int64_t w = FsmTime() - wall;
        if (total) {
            core->totalCpu += c;
            core->totalWall += w;
        }
        if (replaceLast) {
            core->lastCpu = c;
            core->lastWall = w;
        } else {
            core->lastCpu += c;
            core->lastWall += w;
        }
    }
};

}  // namespace

// The handle keeps the host pointer without copying the callbacks, so the host's table must
// outlive it. The core is made last because it receives the handle, whose host, filter and
// properties are then already set.
FsmHandle* FsmHandleNew(void* widget, const HostCallbacks* host, DrawDevice* device)
{
    auto* h = static_cast<FsmHandle*>(FsmObjAlloc(sizeof(FsmHandle)));
    h->widget = widget;
    h->host = host != nullptr ? host : &no_callbacks;
    h->filter = device != nullptr ? FsmDeviceFilterNew(device) : nullptr;
    initProperties(&h->props);
    h->core = FsmCoreNew(h);
    return h;
}

void FsmHandleFree(FsmHandle* handle)
{
    if (handle == nullptr)
        return;
    // The core goes first, while the handle it points back to and the device filter still exist.
    // The widget and the host table are not freed here.
    FsmCoreFree(handle->core);
    FsmDeviceFilterFree(handle->filter);
    FsmMemFree(handle);
}

bool FsmHandleRunCommand(FsmHandle* handle, int argc, const char** argv, const char* extra)
{
    FsmCore* core = handle->core;
    const Stopwatch clock;
    // A refused entry returns before any work and without leaveCore; only a successful enterCore
    // may be paired with it.
    if (!enterCore(core, true))
        return false;
    const bool ok = FsmCoreCommand(core, argc, argv, extra);
    // A time command leaves the recorded figures as they were. The argc test also keeps argv[0]
    // from being read for an empty command.
    if (argc < 1 || std::strcmp(argv[0], "time") != 0)
        clock.add_to(core, true, true);
    leaveCore(core);
    return ok;
}

bool FsmHandleRunText(FsmHandle* handle, const char* text)
{
    FsmCore* core = handle->core;
    const Stopwatch clock;
    if (!enterCore(core, true))
        return false;
    const bool ok = runText(core, text);
    // The text can hold more than one command, so the word is looked for anywhere in it, not just
    // at the start.
    if (std::strstr(text, "time ") == nullptr)
        clock.add_to(core, true, true);
    leaveCore(core);
    return ok;
}

const char* FsmHandleResult(const FsmHandle* handle) { return FsmCoreResult(handle->core); }

void FsmHandleSetViewport(FsmHandle* handle, int x, int y, int x0, int y0, int width, int height)
{
    handle->viewX = x;
    handle->viewY = y;
    handle->visX0 = x0;
    handle->visY0 = y0;
    handle->visWidth = width;
    handle->visHeight = height;
    // The page's centre follows the visible part just stored; without a current module only the
    // numbers are kept.
    if (Module* m = FsmCoreCurrent(handle->core))
        PageViewSetCentreFromViewport(ModuleCurrentPage(m), handle);
}

int FsmHandleProgress(FsmHandle* /*handle*/, int interrupt, double* percent)
{
    // Asked while a command is running, so it must not try to enter the core itself. When no core
    // is entered there is no progress, and the interrupt request is not passed on.
    if (FsmCoreEntered() == nullptr) {
        if (percent != nullptr)
            *percent = 0;
        return 0;
    }
    return FsmLog_pbar_query(interrupt, percent);
}

bool FsmHandleDrawArea(FsmHandle* handle, int x0, int y0, int width, int height, bool quick)
{
    FsmCore* core = handle->core;
    const Stopwatch clock;
    if (!enterCore(core, false))
        return false;
    if (Module* m = FsmCoreCurrent(core)) {
        if (PageView* v = ModuleCurrentPage(m))
            PageViewDrawArea(v, m, handle, x0, y0, width, height, quick);
    }
    // Adds to the last command's figures instead of replacing them, and counts even when there was
    // no module or page to draw.
    clock.add_to(core, true, false);
    leaveCore(core);
    return true;
}

namespace {

// Runs fn between enterCore and leaveCore. The result tells whether the core could be entered, not
// what fn achieved.
template <typename Fn>
bool guarded(FsmHandle* handle, Fn&& fn)
{
    if (!enterCore(handle->core, false))
        return false;
    fn();
    leaveCore(handle->core);
    return true;
}

}  // namespace

// A busy core drops the event: the press is not remembered.
bool FsmHandlePress(FsmHandle* handle, int button, int modifier, int x, int y)
{
    return guarded(handle, [&] { GesturePress(handle->core, button, modifier, x, y); });
}
bool FsmHandleRelease(FsmHandle* handle, int button, int modifier, int x, int y)
{
    return guarded(handle, [&] { GestureRelease(handle->core, button, modifier, x, y); });
}
bool FsmHandleDoubleClick(FsmHandle* handle, int button, int modifier, int x, int y)
{
    return guarded(handle, [&] { GestureDoubleClick(handle->core, button, modifier, x, y); });
}
bool FsmHandleDragMotion(FsmHandle* handle, int button, int modifier, int x, int y)
{
    return guarded(handle, [&] { GestureDragMotion(handle->core, button, modifier, x, y); });
}
bool FsmHandleHoverMotion(FsmHandle* handle, int x, int y)
{
    return guarded(handle, [&] { GestureHoverMotion(handle->core, x, y); });
}
void FsmHandleUnmap(FsmHandle* handle)
{
    guarded(handle, [] {});
}
void FsmHandleLostSelection(FsmHandle* handle)
{
    guarded(handle, [] {});
}
