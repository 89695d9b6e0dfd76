// Mouse gestures and their actions.
#include "fsm/fsm_gesture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>

#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_pageview.h"
#include "fsm/fsm_pick.h"

namespace {

// Turns mouse events into bound actions. A press is recorded in the core's BindTable, drag motions
// redraw an echo of the stroke that would run, and the release looks up the binding and passes a
// copy to BindExecute. The table also holds the state between events: pending button, press point,
// last point, and whether an echo or a pan is active. Echoes are erased by drawing them a second
// time, so the handlers erase with the old state before they store the new one.
constexpr int direction_of_sector[8] = {3, 6, 2, 8, 4, 7, 1, 5};

const HostCallbacks& host_of(const FsmCore* core) { return *core->handle->host; }
void* widget_of(const FsmCore* core) { return core->handle->widget; }

BindEntry* find(BindTable* table, int modifier, int button, int kind, int direction)
{
    return BindTableFind(table, BindKey{modifier, button, kind, direction});
}

PageView* current_page(const FsmCore* core)
{
    Module* m = FsmCoreCurrent(core);
    return m != nullptr ? ModuleCurrentPage(m) : nullptr;
}

std::string text_of(int v) { return std::to_string(v); }

void show_label(FsmCore* core, bool show, const std::string& text, int x, int y, bool right)
{
    // An empty text makes no host call, neither to show nor to hide, so a label has to be hidden
    // with the text it was shown with.
    if (text.empty())
        return;
    if (auto fn = host_of(core).infoLabel)
        fn(widget_of(core), show ? 1 : 0, text.c_str(), x, y, right ? 1 : 0);
}

// Draws (or, drawn again, erases) the echo of the pending press at p.
void echo(FsmCore* core, int px, int py, bool show)
{
    BindTable* t = core->bind;
    // The binding is looked up from the stored press, so an erasing call must come before
    // pressModifier, pressButton or the press point change; otherwise it would draw something else
    // instead of erasing.
    const BindEntry* e = StrokeBinding(t, t->pressModifier, t->pressButton, t->pressX, t->pressY, px, py);
    if (e == nullptr)
        return;
    t->echoShown = true;
    const HostCallbacks& h = host_of(core);
    void* w = widget_of(core);
    const int x0 = t->pressX, y0 = t->pressY;
    if (e->echoType == 1 && h.rubberLine != nullptr)
        h.rubberLine(w, x0, y0, px, py);
    // The host gets a top-left corner and a size, so strokes drawn leftward or upward are
    // normalised here.
    if (e->echoType == 2 && h.rubberRect != nullptr)
        h.rubberRect(w, std::min(x0, px), std::min(y0, py), std::abs(px - x0), std::abs(py - y0));
    std::string label = e->echoText;
    // The first %z in the label becomes the zoom factor of the stroke: "Zoom %z" at factor 1.5
    // reads "Zoom 1.5".
    if (const size_t z = label.find("%z"); z != std::string::npos) {
        char f[32];
        std::snprintf(f, sizeof f, "%g", static_cast<double>(StrokeZoomFactor(core->handle, x0, y0, px, py)));
        label = label.substr(0, z) + f + label.substr(z + 2);
    }
    const bool right = px >= x0;
    FsmHandle* handle = core->handle;
    // A state drag draws the state's outline at the pointer instead of a plain stroke. Adding
    // viewX and viewY turns window positions into page positions for the drag functions.
    if (e->action == 11) {
        PageView* v = current_page(core);
        int32_t outline[4] = {0, 0, 0, 0};
        if (v == nullptr || !StateDragStart(v, handle, x0 + handle->viewX, y0 + handle->viewY, outline))
            return;
        int32_t level = 0;
        const int answer = StateDragColumn(v, handle, px + handle->viewX, py + handle->viewY, &level);
        if (answer == 0)
            return;
        if (!label.empty()) {
            show_label(core, show, label, px, py, right);
            return;
        }
        // outline holds left, right, top and bottom as offsets from the pointer, so the box
        // follows the pointer at a constant size.
        const int bx = px + outline[0], by = py + outline[2];
        const int bw = outline[1] - outline[0], bh = outline[3] - outline[2];
        if (h.rubberRect != nullptr)
            h.rubberRect(w, bx, by, bw, bh);
        if (h.rubberLine == nullptr)
            return;
        // Answer 1 draws a diagonal cross through the box; other nonzero answers draw two upright
        // lines at its thirds. With bw 90 they stand at 30 and 60 and end 10 short of the top and
        // bottom.
        if (answer == 1) {
            h.rubberLine(w, bx, by, bx + bw, by + bh);
            h.rubberLine(w, bx + bw, by, bx, by + bh);
        } else {
            const int inset = bw / 9;
            for (int k = 1; k <= 2; ++k)
                h.rubberLine(w, bx + bw * k / 3, by + inset, bx + bw * k / 3, by + bh - inset);
        }
        return;
    }
    if (e->action == 12) {
        PageView* v = current_page(core);
        Module* m = FsmCoreCurrent(core);
        if (v == nullptr || !OutboxDragStart(v, m, x0 + handle->viewX, y0 + handle->viewY))
            return;
        show_label(core, show, label, px + handle->viewX, py + handle->viewY, right);
        return;
    }
    if (e->action == 10) {
        // The pan starts with the first echo of the stroke, at the press point, and the flag keeps
        // later motions from starting it again.
        if (!t->panning) {
            if (h.panBegin != nullptr)
                h.panBegin(w, x0, y0);
            t->panning = true;
        }
        if (h.panMove != nullptr)
            h.panMove(w, px, py);
    }
    show_label(core, show, label, px, py, right);
}

// Leaves pressX and pressY alone: GestureDoubleClick still uses the point of the last press after
// its release.
void forget_press(BindTable* t)
{
    t->pressButton = 0;
    t->pressModifier = 0;
    t->echoShown = false;
    t->panning = false;
}

}  // namespace

int StrokeDirection(int x0, int y0, int x1, int y1, double shift)
{
    // Movement of less than 5 in both directions is no stroke and yields 0, the direction of a
    // plain click.
    if (std::abs(x1 - x0) < 5 && std::abs(y1 - y0) < 5)
        return 0;
    // y grows downward, so its difference is reversed. Each of the eight sectors is 2 units wide
    // and the added 1 centres them on the axes. A stroke to the right has angle 0, v 9, sector 4
    // and direction 4; one straight left has v 17, sector 8, which wraps to 0 and gives direction
    // 3.
    const double a = std::atan2(static_cast<double>(y0 - y1), static_cast<double>(x1 - x0));
    const double v = a / std::numbers::pi * 8 + shift + 8 + 1;
    int i = static_cast<int>(v) / 2;
    i %= 8;
    if (i < 0)
        i += 8;
    return direction_of_sector[i];
}

BindEntry* StrokeBinding(BindTable* table, int modifier, int button, int x0, int y0, int x1, int y1)
{
    const int d = StrokeDirection(x0, y0, x1, y1, 0);
    if (d == 0)
        return nullptr;
    // A stroke binding with direction 0 matches every direction and wins over one for the exact
    // direction.
    if (BindEntry* e = find(table, modifier, button, 3, 0))
        return e;
    if (BindEntry* e = find(table, modifier, button, 3, d))
        return e;
    // Tries the neighbouring sector when the exact direction is unbound. A shift of 0.85 is about
    // 19 degrees: a stroke 5 degrees above right reaches the up-right sector, while one at 3
    // degrees stays in its own both ways and finds nothing.
    int n = StrokeDirection(x0, y0, x1, y1, 0.85);
    if (n == d)
        n = StrokeDirection(x0, y0, x1, y1, -0.85);
    if (n == d)
        return nullptr;
    return find(table, modifier, button, 3, n);
}

float StrokeZoomFactor(const FsmHandle* handle, int x0, int y0, int x1, int y1)
{
    float f = 0;
    // A window of no size takes no share, rather than an infinite one.
    if (handle->visWidth > 0)
        f = static_cast<float>(std::abs(x1 - x0)) / static_cast<float>(handle->visWidth);
    if (handle->visHeight > 0)
        f = std::max(f, static_cast<float>(std::abs(y1 - y0)) / static_cast<float>(handle->visHeight));
    // Bounds the value before the conversion to int, which is undefined for a float out of range.
    f = std::min(f, 1000.0f);
    // Cuts the larger window share down to steps of 0.5: 350 of 1000 gives 3.5, cut to 3, so 1.5.
    // The result is held between 0.5 and 4, which a share of 0.8 already reaches.
    f = static_cast<float>(static_cast<int>(f * 10)) * 0.5f;
    if (f < 0.5f)
        f = 0.5f;
    if (f > 4)
        f = 4;
    return f;
}

void BindExecute(const BindEntry* entry, FsmCore* core, int x0, int y0, int x1, int y1)
{
    FsmHandle* handle = core->handle;
    // Action 10 has no case because panning happens during the drag, in echo and the panEnd calls;
    // it ends in default and does nothing here.
    switch (entry->action) {
    case 1: FsmCorePostBind(core, entry->eventText, x0, y0, x1, y1); break;
    case 2:
    case 3:
    case 4:
    case 5: {
        // Actions 3 and 5 add -hier, 4 and 5 add -intoggle. Action 4 at 12, 34 runs "pick -inmouse
        // * -intoggle 12 34".
        std::string cmd =
            (entry->action == 2 || entry->action == 4) ? "pick -inmouse * " : "pick -hier -inmouse * ";
        if (entry->action == 4 || entry->action == 5)
            cmd += "-intoggle ";
        cmd += text_of(x0) + " " + text_of(y0);
        runText(core, cmd.c_str());
        if (auto fn = handle->host->ownSelection)
            fn(handle->widget);
        break;
    }
    case 6: {
        const std::string a = text_of(x0), b = text_of(y0), c = text_of(x1), d = text_of(y1);
        runWords(core, "zoomrect", a.c_str(), b.c_str(), c.c_str(), d.c_str());
        break;
    }
    case 7:
    case 8: {
        char word[40];
        std::snprintf(word, sizeof word, entry->action == 7 ? "+%g" : "-%g",
                      static_cast<double>(StrokeZoomFactor(handle, x0, y0, x1, y1)));
        runWords(core, "zoom", word);
        break;
    }
    case 9: runText(core, "fullfit"); break;
    case 11:
        if (PageView* v = current_page(core))
            StateDragDrop(v, FsmCoreCurrent(core), x1 + handle->viewX, y1 + handle->viewY);
        break;
    case 12:
        if (PageView* v = current_page(core))
            OutboxDragDrop(v, FsmCoreCurrent(core), x1 + handle->viewX, y1 + handle->viewY);
        break;
    default: break;
    }
}

void GestureCancel(FsmCore* core)
{
    BindTable* t = core->bind;
    const HostCallbacks& h = host_of(core);
    // The echo is erased while the press is still stored, since the lookup in echo needs it;
    // forget_press may only follow afterwards.
    if (t->echoShown) {
        echo(core, t->lastX, t->lastY, false);
        t->echoShown = false;
        if (h.refreshWindow != nullptr)
            h.refreshWindow(widget_of(core));
    }
    if (t->panning) {
        if (h.panEnd != nullptr)
            h.panEnd(widget_of(core), t->lastX, t->lastY);
        t->panning = false;
    }
    forget_press(t);
    t->pressX = t->pressY = t->lastX = t->lastY = 0;
}

void GesturePress(FsmCore* core, int button, int modifier, int x, int y)
{
    BindTable* t = core->bind;
    // A second press before the release drops the first gesture without running its action.
    if (t->pressButton != 0)
        GestureCancel(core);
    t->pressButton = button;
    t->pressModifier = modifier;
    t->pressX = t->lastX = x;
    t->pressY = t->lastY = y;
}

void GestureDragMotion(FsmCore* core, int button, int modifier, int x, int y)
{
    BindTable* t = core->bind;
    if (t->pressButton == 0)
        return;
    if (button != t->pressButton) {
        GestureCancel(core);
        return;
    }
    // On the first motion the last point equals the press point, so there is no direction and
    // nothing is drawn. Later calls repeat the previous echo exactly, which removes it.
    echo(core, t->lastX, t->lastY, false);
    t->pressModifier = modifier;
    t->lastX = x;
    t->lastY = y;
    echo(core, x, y, true);
}

void GestureRelease(FsmCore* core, int button, int modifier, int x, int y)
{
    BindTable* t = core->bind;
    if (t->pressButton == 0 || button != t->pressButton) {
        GestureCancel(core);
        return;
    }
    const HostCallbacks& h = host_of(core);
    if (t->panning && h.panEnd != nullptr)
        h.panEnd(widget_of(core), x, y);
    const BindEntry* entry = nullptr;
    BindEntry copy{};
    // Once an echo has appeared the gesture counts as a stroke, even if the pointer returns: a
    // release within 5 of the press then finds no binding, which lets the user back out.
    if (t->echoShown) {
        echo(core, t->lastX, t->lastY, false);
        t->echoShown = false;
        if (h.refreshWindow != nullptr)
            h.refreshWindow(widget_of(core));
        entry = StrokeBinding(t, modifier, button, t->pressX, t->pressY, x, y);
    } else {
        // Without an echo the click bindings (kind 1) are searched, with direction 0 for a still
        // pointer or the direction moved.
        entry = find(t, modifier, button, 1, StrokeDirection(t->pressX, t->pressY, x, y, 0));
    }
    // The action may rebind (a bind callback script); run it from a copy.
    if (entry != nullptr)
        copy = *entry;
    const int x0 = t->pressX, y0 = t->pressY;
    // The press is forgotten before the action runs, so an action that leads back into the gesture
    // code finds none pending.
    forget_press(t);
    t->lastX = x;
    t->lastY = y;
    if (entry != nullptr)
        BindExecute(&copy, core, x0, y0, x, y);
}

void GestureDoubleClick(FsmCore* core, int button, int modifier, int x, int y)
{
    BindTable* t = core->bind;
    // A double click while a press is still pending only cancels that press.
    if (t->pressButton != 0) {
        GestureCancel(core);
        return;
    }
    const BindEntry* e = find(t, modifier, button, 2, 0);
    if (e == nullptr)
        return;
    const BindEntry copy = *e;
    BindExecute(&copy, core, t->pressX, t->pressY, x, y);
}

void GestureHoverMotion(FsmCore* core, int x, int y)
{
    PageView* v = current_page(core);
    if (v == nullptr)
        return;
    BindTable* t = core->bind;
    FsmHandle* handle = core->handle;
    // Computes the text of the previous position again, because hiding the old label needs the
    // same text and point. Only then is the text for the new point built, in the same result
    // buffer.
    PointerText(v, handle, t->lastX, t->lastY);
    show_label(core, false, FsmCoreResult(core), t->lastX, t->lastY, true);
    PointerText(v, handle, x, y);
    t->lastX = x;
    t->lastY = y;
    show_label(core, true, FsmCoreResult(core), x, y, true);
    // Clears the pointer text so that it does not remain behind as a command's result.
    FsmTxtBufReset(&core->result);
}
