// A full redraw of a 2,000-state page in the state-machine widget, at zoom 1 (part of
// the page in the window) and 0.05 (the whole page), against a Tk canvas holding the
// same lines, polygons and texts in a window of the same size. Needs an X display (run
// it under xvfb-run); the widget package is found through MORRANT_DIR, else beside the
// build's tools/morrant.
//
// Each redraw is forced the same way on both sides: a new background colour, then the
// idle handlers run, which repaint the whole window.
//
// Beside the screen, the whole page at zoom 0.05 is drawn by the painter alone into a
// device that only counts its calls, once through the duplicate-suppressing device and
// once straight (no display needed for that pair).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include <tcl.h>
#include <tk.h>
#include <unistd.h>

#include "bench_ratio.h"
#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_device.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_pagedraw.h"
#include "fsm/fsm_painter.h"
#include "fsm/fsm_text.h"
#include "fsm/fsm_pageview.h"
#include "fsm/fsm_symbol.h"

namespace {

constexpr int kStates = 2000;

// The load commands of the machine: a spine with a few jumps.
std::string machineCommands()
{
    std::ostringstream out;
    std::mt19937 rng(kStates);
    for (int i = 0; i < kStates; ++i)
        out << "load state s" << i << "\n";
    for (int i = 0; i + 1 < kStates; ++i) {
        out << "load connection s" << i << " s" << i + 1 << "\n";
        if (rng() % 3 == 0)
            out << "load connection s" << i << " s" << rng() % kStates << "\n";
    }
    return out.str();
}

std::string morrantDir()
{
    if (const char* d = std::getenv("MORRANT_DIR"))
        return d;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string exe(self, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(0, exe.rfind('/')) + "/../tools/morrant";
}

struct Screen {
    Tcl_Interp* interp = nullptr;
    std::string error;
    bool eval(const std::string& script)
    {
        if (Tcl_Eval(interp, script.c_str()) == TCL_OK)
            return true;
        error = Tcl_GetStringResult(interp);
        return false;
    }
};

// The same machine laid out once by a headless core (the layout takes minutes).
FsmHandle* headless()
{
    static FsmHandle* h = [] {
        FsmHandle* core = FsmHandleNew(nullptr, nullptr, nullptr);
        FsmHandleRunText(core, "fsm new m");
        std::istringstream lines(machineCommands());
        for (std::string line; std::getline(lines, line);)
            FsmHandleRunText(core, line.c_str());
        FsmHandleRunText(core, "show");
        return core;
    }();
    return h;
}

// Canvas items for the page as the headless core laid it out, at one zoom.
std::string canvasItems(double zoom)
{
    FsmHandle* h = headless();
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    const Module* m = FsmCoreCurrent(h->core);
    const PageView* v = m != nullptr ? ModuleCurrentPage(m) : nullptr;
    if (v != nullptr) {
        const List comps = v->page->compList;
        for (int i = 0; i < ListCount(comps); ++i) {
            const Comp* c = ListComp(comps, i);
            const WireArray* w = c->symbol != nullptr ? c->symbol->wires : nullptr;
            if (w != nullptr && w->count > 2) {
                out << ".c create polygon";
                for (int k = 0; k < w->count; ++k)
                    out << ' ' << (c->x + w->points[k].x) * zoom << ' ' << (c->y + w->points[k].y) * zoom;
                out << " -outline black -fill {}\n";
            }
            out << ".c create text " << c->x * zoom << ' ' << c->y * zoom << " -text " << c->name
                << " -font {Arial " << std::max(1, static_cast<int>(12 * zoom)) << "}\n";
        }
        const List nets = v->page->netList;
        for (int i = 0; i < ListCount(nets); ++i) {
            const Net* n = ListNet(nets, i);
            if (n->wires == nullptr || n->wires->count < 2)
                continue;
            out << ".c create line";
            for (int k = 0; k < n->wires->count; ++k)
                out << ' ' << n->wires->points[k].x * zoom << ' ' << n->wires->points[k].y * zoom;
            out << "\n";
        }
    }
    return out.str();
}

Screen* screen()
{
    static Screen* s = [] {
        auto* sc = new Screen;  // lives for the whole run
        sc->interp = Tcl_CreateInterp();
        if (Tcl_Init(sc->interp) != TCL_OK || Tk_Init(sc->interp) != TCL_OK) {
            sc->error = std::string("no Tk display: ") + Tcl_GetStringResult(sc->interp);
            return sc;
        }
        std::string script = "lappend auto_path {" + morrantDir() +
                             "}\npackage require Fsm\n"
                             "fsmwidget .f -width 800 -height 600 -borderwidth 0 -highlightthickness 0\n"
                             "pack .f\nupdate\n.f fsm new m\n" +
                             machineCommands() + ".f show\nupdate\n";
        // The widget's commands are the same as the core's, prefixed with its path.
        std::string widget;
        std::istringstream in(script);
        for (std::string line; std::getline(in, line);)
            widget += (line.rfind("load ", 0) == 0 ? ".f " + line : line) + "\n";
        if (!sc->eval(widget))
            return sc;
        sc->eval(
            "canvas .c -width 800 -height 600 -borderwidth 0 -highlightthickness 0 -background white\n"
            "pack .c\nupdate");
        return sc;
    }();
    return s;
}

void widgetRedraw(benchmark::State& state, const char* zoom)
{
    Screen* s = screen();
    if (!s->error.empty()) {
        state.SkipWithError(s->error.c_str());
        return;
    }
    // The zoom is set once; each redraw is forced by a new background, as on the canvas.
    s->eval(std::string(".f zoom ") + zoom +
            "\nupdate idletasks\n"
            "proc wrepaint {} {\n"
            "    .f configure -backgroundcolor [expr {[.f cget -backgroundcolor] eq {white} ? {#fffffe} : "
            "{white}}]\n"
            "    update idletasks\n}");
    const std::string redraw = "wrepaint";
    for (auto _ : state) {
        if (!s->eval(redraw)) {
            state.SkipWithError(s->error.c_str());
            break;
        }
    }
}

void canvasRedraw(benchmark::State& state, double zoom)
{
    Screen* s = screen();
    if (!s->error.empty()) {
        state.SkipWithError(s->error.c_str());
        return;
    }
    if (!s->eval(".c delete all\n" + canvasItems(zoom) + "update")) {
        state.SkipWithError(s->error.c_str());
        return;
    }
    // A new background repaints the whole canvas window (two near-white shades in turn).
    s->eval(
        "proc repaint {} {\n"
        "    .c configure -background [expr {[.c cget -background] eq {white} ? {#fffffe} : {white}}]\n"
        "    update idletasks\n}");
    const std::string redraw = "repaint";
    for (auto _ : state) {
        if (!s->eval(redraw)) {
            state.SkipWithError(s->error.c_str());
            break;
        }
    }
}

// Counts the calls that reach the end of the device chain.
struct CountingDevice {
    DrawDevice slots{};
    uint64_t calls = 0;
    static CountingDevice* of(DrawDevice* d) { return reinterpret_cast<CountingDevice*>(d); }
    static void hit(DrawDevice* d) { of(d)->calls += 1; }
    CountingDevice()
    {
        slots.beginPage = [](DrawDevice* d, int32_t, int32_t, int) { hit(d); };
        slots.setLineStyle = [](DrawDevice* d, int32_t, const FsmColor*, int) { hit(d); };
        slots.setTextStyle = [](DrawDevice* d, float, const FsmColor*) { hit(d); };
        slots.line = [](DrawDevice* d, int32_t, int32_t, int32_t, int32_t) { hit(d); };
        slots.polyline = [](DrawDevice* d, int, const int32_t*, const int32_t*) { hit(d); };
        slots.dot = [](DrawDevice* d, int32_t, int32_t, int32_t) { hit(d); };
        slots.circle = [](DrawDevice* d, int32_t, int32_t, int32_t) { hit(d); };
        slots.arcus = [](DrawDevice* d, float, float, float, float, float) { hit(d); };
        slots.filledCircle = [](DrawDevice* d, int32_t, int32_t, int32_t) { hit(d); };
        slots.filledRect = [](DrawDevice* d, int32_t, int32_t, int32_t, int32_t) { hit(d); };
        slots.arrowHead = [](DrawDevice* d, int32_t, int32_t, int32_t, int32_t) { hit(d); };
        slots.filledTriangle = [](DrawDevice* d, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
            hit(d);
        };
        slots.colorRect = [](DrawDevice* d, int32_t, int32_t, int32_t, int32_t, const FsmColor*) { hit(d); };
        slots.colorCircle = [](DrawDevice* d, int32_t, int32_t, int32_t, const FsmColor*) { hit(d); };
        slots.colorPolygon = [](DrawDevice* d, int, const int32_t*, const int32_t*, const FsmColor*) {
            hit(d);
        };
        slots.text = [](DrawDevice* d, const char*, int, int32_t, int32_t, uint32_t) { hit(d); };
        slots.textWidth = [](DrawDevice*, const char* t, float size) {
            return FsmTextWidthEstimate(t, size);
        };
        slots.textBox = [](DrawDevice*, float size, const char*, int len, uint32_t flags, int32_t* l,
                           int32_t* r, int32_t* t,
                           int32_t* b) { FsmTextBoxEstimate(size, len, flags, l, r, t, b); };
    }
};

// The whole page at zoom 0.05 through the painter, with or without the filter device.
void painterRedraw(benchmark::State& state, bool filtered)
{
    FsmHandle* h = headless();
    Module* m = FsmCoreCurrent(h->core);
    PageView* v = m != nullptr ? ModuleCurrentPage(m) : nullptr;
    if (v == nullptr || v->page == nullptr) {
        state.SkipWithError("no page");
        return;
    }
    CountingDevice counter;
    DrawDevice* filter = filtered ? FsmDeviceFilterNew(&counter.slots) : nullptr;
    Painter p;
    p.zoom = 0.05f;
    const int32_t w = v->page->width, ht = v->page->height;
    const DrawContext dc{&p, filter != nullptr ? filter : &counter.slots, &h->props, filter, nullptr};
    const DrawStyle base = BaseStyle(&h->props, m->drawAttrBits, false);
    for (auto _ : state) {
        SetViewClip(ScaleToView(&p, -10), ScaleToView(&p, w + 10), ScaleToView(&p, -10),
                    ScaleToView(&p, ht + 10));
        SetWindowRect(ScaleToView(&p, -10), ScaleToView(&p, w + 10), ScaleToView(&p, -10),
                      ScaleToView(&p, ht + 10));
        DrawPage(v, dc, base, -10, -10, w + 10, ht + 10);
    }
    state.counters["device_calls"] =
        benchmark::Counter(static_cast<double>(counter.calls), benchmark::Counter::kAvgIterations);
    if (filter != nullptr)
        FsmDeviceFilterFree(filter);
}

void BM_painter_filter_zoom005(benchmark::State& s) { painterRedraw(s, true); }
void BM_painter_plain_zoom005(benchmark::State& s) { painterRedraw(s, false); }

void BM_widget_zoom1(benchmark::State& s) { widgetRedraw(s, "1"); }
void BM_widget_zoom005(benchmark::State& s) { widgetRedraw(s, "0.05"); }
void BM_canvas_zoom1(benchmark::State& s) { canvasRedraw(s, 1); }
void BM_canvas_zoom005(benchmark::State& s) { canvasRedraw(s, 0.05); }

BENCHMARK(BM_painter_filter_zoom005)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_painter_plain_zoom005)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_widget_zoom1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_widget_zoom005)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_canvas_zoom1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_canvas_zoom005)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return RunWithRatios(argc, argv, "2,000-state page redrawn, widget / canvas",
                         {{"zoom 1", "BM_widget_zoom1/real_time", "BM_canvas_zoom1/real_time"},
                          {"zoom 0.05", "BM_widget_zoom005/real_time", "BM_canvas_zoom005/real_time"},
                          {"painter at zoom 0.05, filter / straight", "BM_painter_filter_zoom005/real_time",
                           "BM_painter_plain_zoom005/real_time"}});
}
