// The Tk widget `fsmwidget` and the package entry: window, options, redisplay through
// an offscreen pixmap, scrolling, events, selection, and the host callbacks the
// command core calls.
#include <tcl.h>
#include <tk.h>
#include <X11/Xatom.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fsm/fsm_core.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_list.h"
#include "fsm/fsm_screen.h"
#include "fsm/fsm_trap.h"
#include "morrant_options.h"
#include "morrant_screen.h"

namespace {

// Connects a Tk window to a state-holding core: Tk events and widget subcommands go into the core
// through the FsmHandle calls, and the core answers through host_table. Those callbacks change the
// FsmWidget record and queue one idle call of display, which renders the draw box into the pixmap
// and copies the damage box to the window. Positions in the core, the scroll region and both boxes
// are in view units; subtracting originX and originY gives window pixels. After destroy has
// cleared tkwin, the record lives on until the last Tcl_Release, so code that touches the window
// tests tkwin first.
constexpr int flag_in_command = 1;
constexpr int flag_panning = 8;
constexpr int flag_redraw_pending = 0x10;
// Scrollbar and border requests add up while a redisplay is queued; quick_draw and border_only
// survive only when each merged request asks for them (see request_redisplay).
constexpr int flag_update_scrollbars = 0x20;
constexpr int flag_quick_draw = 0x40;
constexpr int flag_border_only = 0x80;
constexpr int flag_redraw_border = 0x100;
// Set while the draw box holds an area the pixmap does not show yet. It outlives a redisplay that
// could not draw, so the area is tried again.
constexpr int flag_draw_damage = 0x200;

// Slots of the plain options the widget reads itself (indexes into the value slots).
struct Slots {
    // Filled once by init_slots and shared by all widgets. Each number is an index into
    // FsmWidget::values, not an offset in bytes.
    int rubberband, hlBackground, hlColor, cursor, busyCursor, panCursor, borderWidth, height, width,
        hlThickness, xIncrement, yIncrement, selectionName, bindCallback, messageOutput, progressNotify,
        commandNotify, selectionNotify, xScrollCommand, yScrollCommand, outboxNotify, background, font;
};

// Allocated zeroed by create_command and released as raw memory by final_free, so no constructor
// or destructor runs. Members must stay plain data: a std::string here would never be set up.
struct FsmWidget {
    HostCallbacks host;  // first in the record
    FsmHandle* handle;
    ScreenDevice* screen;  // draws on the pixmap; the handle's filter wraps it
    Tcl_Interp* interp;
    Tk_Window tkwin;
    Display* display;
    Tcl_Command command;
    Pixmap pixmap;
    GC backgroundGC;
    GC xorGC;
    // Tk writes here directly through the offsets that specs builds, so Tk calls that take these
    // specs must get the address of the whole record, not of this array.
    OptionValue values[morrant_option_count];
    // Border width plus highlight thickness, the ring on each side that the core's drawing area
    // leaves out. Recomputed by configure.
    int inset;
    bool focus;
    Atom selectionAtom;
    Tcl_DString script;
    int originX, originY;
    int regionX, regionY, regionWidth, regionHeight;
    // Pointer position up to which the current pan has been applied to the origin.
    int panX, panY;
    int flags;
    // Area to copy to the window, as left, top, right, bottom with the last two exclusive. It is
    // reset after each display.
    int damage[4];
    // Area the core must render again, in the same form as damage. It means something only while
    // flag_draw_damage is set.
    int draw[4];
    unsigned long lastPressTime;
    int lastButton;
    bool propagating;  // configure is pushing options into the core
    bool destroyed;
    // Tells final_free that destroy has already released the option values, so that they are not
    // released twice.
    bool optionsFreed;
};

Slots g_slots{};
std::vector<FsmWidget*> g_pending;  // widgets whose draw waits for a busy core (at most 20)
constexpr std::size_t pending_max = 20;

const Tk_ConfigSpec* specs() { return MorrantConfigSpecs(static_cast<int>(offsetof(FsmWidget, values))); }

// Gives -1 for a name the table lacks. V indexes without a range check, so the names listed in
// init_slots have to exist in the option table.
int slot_of(const char* name)
{
    for (const auto& o : MorrantOptions())
        if (std::strcmp(o.name, name) == 0)
            return o.slot;
    return -1;
}

void init_slots()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The returned table is dropped; the call is made for its effect, ahead of the slot lookups
    // below.
    specs();
    g_slots = Slots{slot_of("-rubberbandcolor"),
                    slot_of("-highlightbackground"),
                    slot_of("-highlightcolor"),
                    slot_of("-cursor"),
                    slot_of("-busycursor"),
                    slot_of("-pancursor"),
                    slot_of("-borderwidth"),
                    slot_of("-height"),
                    slot_of("-width"),
                    slot_of("-highlightthickness"),
                    slot_of("-xscrollincrement"),
                    slot_of("-yscrollincrement"),
                    slot_of("-selectionname"),
                    slot_of("-bindcallback"),
                    slot_of("-messageoutput"),
                    slot_of("-progressnotify"),
                    slot_of("-commandnotify"),
                    slot_of("-selectionnotify"),
                    slot_of("-xscrollcommand"),
                    slot_of("-yscrollcommand"),
                    slot_of("-outboxnotify"),
                    slot_of("-backgroundcolor"),
                    slot_of("-font")};
}

OptionValue& V(FsmWidget* w, int slot) { return w->values[slot]; }

int win_width(FsmWidget* w) { return Tk_Width(w->tkwin); }
int win_height(FsmWidget* w) { return Tk_Height(w->tkwin); }

// ---- notification scripts -------------------------------------------------------

struct Sub {
    char letter;
    std::string value;
};

// Expands the percent codes of a notification option and evaluates the result at global level.
// With T=abc and x=5, "note %T %x" becomes "note abc 5". %W gives the window path and %% a percent
// sign; a letter that is not in subs vanishes from the text. A null script means the option is
// unset and nothing runs.
void run_script(FsmWidget* w, const char* script, std::initializer_list<Sub> subs)
{
    if (script == nullptr || w->tkwin == nullptr)
        return;
    Tcl_DStringSetLength(&w->script, 0);
    for (const char* p = script; *p != '\0'; ++p) {
        // A percent sign that ends the script has no letter after it and is copied as it stands.
        if (*p != '%' || p[1] == '\0') {
            Tcl_DStringAppend(&w->script, p, 1);
            continue;
        }
        const char letter = *++p;
        if (letter == 'W')
            Tcl_DStringAppend(&w->script, Tk_PathName(w->tkwin), -1);
        else if (letter == '%')
            Tcl_DStringAppend(&w->script, "%", 1);
        else
            for (const auto& s : subs)
                if (s.letter == letter)
                    Tcl_DStringAppend(&w->script, s.value.c_str(), -1);
    }
    // The script may delete the interpreter; holding it keeps the error report and the reset below
    // on valid memory.
    Tcl_Preserve(w->interp);
    if (Tcl_EvalEx(w->interp, Tcl_DStringValue(&w->script), -1, TCL_EVAL_GLOBAL) != TCL_OK)
        Tcl_BackgroundException(w->interp, TCL_ERROR);
    // Clears what the script returned, so it does not show up as the result of the widget command
    // that triggered the notification.
    Tcl_ResetResult(w->interp);
    Tcl_Release(w->interp);
}

std::string num(int v) { return std::to_string(v); }

// ---- redisplay ----------------------------------------------------------------

void display(ClientData data);

// Grows the draw box to the smallest rectangle around old and new area. Boxes 0,0,10,10 and
// 50,50,60,60 become 0,0,60,60, so the gap between them is rendered too. This only records the
// area; a redisplay has to be requested as well.
void mark_draw_damage(FsmWidget* w, int x0, int y0, int x1, int y1)
{
    if ((w->flags & flag_draw_damage) == 0) {
        w->draw[0] = x0, w->draw[1] = y0, w->draw[2] = x1, w->draw[3] = y1;
        w->flags |= flag_draw_damage;
        return;
    }
    w->draw[0] = std::min(w->draw[0], x0);
    w->draw[1] = std::min(w->draw[1], y0);
    w->draw[2] = std::max(w->draw[2], x1);
    w->draw[3] = std::max(w->draw[3], y1);
}

// Queues display at most once: the first request sets the flags and the idle call, later ones
// merge into it. Empty rectangles are ignored. Calling this without mark_draw_damage copies the
// existing pixmap again and does not ask the core to draw.
void request_redisplay(FsmWidget* w, int kinds, int x0, int y0, int x1, int y1)
{
    if (w->tkwin == nullptr || x0 >= x1 || y0 >= y1)
        return;
    constexpr int accumulate = flag_update_scrollbars | flag_redraw_border;
    constexpr int both = flag_quick_draw | flag_border_only;
    if ((w->flags & flag_redraw_pending) != 0) {
        w->damage[0] = std::min(w->damage[0], x0);
        w->damage[1] = std::min(w->damage[1], y0);
        w->damage[2] = std::max(w->damage[2], x1);
        w->damage[3] = std::max(w->damage[3], y1);
        w->flags |= kinds & accumulate;
        // Clears quick_draw and border_only unless the new request has them too. A focus change
        // asks for border_only; if an expose with kinds 0 follows before the idle call,
        // border_only goes and the full copy is made, while the wish to redraw the border stays.
        w->flags &= ~(both & ~kinds);
        return;
    }
    w->damage[0] = x0, w->damage[1] = y0, w->damage[2] = x1, w->damage[3] = y1;
    w->flags &= ~(accumulate | both);
    w->flags |= (kinds & (accumulate | both)) | flag_redraw_pending;
    Tcl_DoWhenIdle(display, w);
}

// Marks the whole view both for rendering and for copying. The larger of actual and requested size
// is used, so an area the window is about to grow into is covered; display clips the rest.
void damage_all(FsmWidget* w, int kinds)
{
    if (w->tkwin == nullptr)
        return;
    const int x0 = w->originX, y0 = w->originY;
    const int x1 = x0 + std::max(win_width(w), Tk_ReqWidth(w->tkwin));
    const int y1 = y0 + std::max(win_height(w), Tk_ReqHeight(w->tkwin));
    mark_draw_damage(w, x0, y0, x1, y1);
    request_redisplay(w, kinds, x0, y0, x1, y1);
}

void add_pending(FsmWidget* w)
{
    if (std::find(g_pending.begin(), g_pending.end(), w) != g_pending.end())
        return;
    // A widget turned away by the limit keeps its flag_draw_damage, so its next redisplay tries
    // the area again.
    if (g_pending.size() < pending_max)
        g_pending.push_back(w);
}

// Called from final_free so that the list holds no pointer to released memory.
void remove_pending(FsmWidget* w)
{
    g_pending.erase(std::remove(g_pending.begin(), g_pending.end(), w), g_pending.end());
}

double fraction(double v) { return v; }

// Works out which part of the scroll region lies between the inner window edges, as Tk scrollbars
// expect it. For region start 0, length 1000, origin 198, window size 204 and inset 2, the edges
// are 200 and 400 and the result is 0.2 and 0.4. A region without length reports 0 and 1, meaning
// everything is visible.
void fractions(FsmWidget* w, bool x, double* first, double* last)
{
    const int s = x ? w->regionX : w->regionY;
    const int width = x ? w->regionWidth : w->regionHeight;
    const int origin = x ? w->originX : w->originY;
    const int size = x ? win_width(w) : win_height(w);
    if (width <= 0) {
        *first = 0;
        *last = 1;
        return;
    }
    const double v = origin + w->inset;
    const double r = origin + size - w->inset;
    *first = std::max(0.0, (v - s) / width);
    *last = std::min(1.0, (r - s) / width);
    // Happens when the view lies wholly outside the region; the pair must not run backwards.
    if (*first > *last)
        *last = *first;
}

// Appends the two fractions to each scroll option and evaluates it, so "sb set" runs as "sb set
// 0.2 0.4". Errors go to the background handler because display, running from the idle loop, has
// no caller to report to.
void run_scroll_commands(FsmWidget* w)
{
    for (int axis = 0; axis < 2; ++axis) {
        const char* cmd = V(w, axis == 0 ? g_slots.xScrollCommand : g_slots.yScrollCommand).s;
        if (cmd == nullptr || w->tkwin == nullptr)
            continue;
        double a = 0, b = 0;
        fractions(w, axis == 0, &a, &b);
        char text[80];
        std::snprintf(text, sizeof text, " %g %g", fraction(a), fraction(b));
        std::string script = std::string(cmd) + text;
        if (Tcl_EvalEx(w->interp, script.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK)
            Tcl_BackgroundException(w->interp, TCL_ERROR);
        Tcl_ResetResult(w->interp);
    }
}

// Paints the outer frame. With border 2, highlight 1 and focus, a 3 pixel ring in the highlight
// background comes first and the outermost pixel is then covered by the highlight colour. With
// focus and no border the first ring is skipped, since the second would cover it entirely.
void draw_rings(FsmWidget* w, Drawable d)
{
    const int thickness = V(w, g_slots.hlThickness).i;
    if (w->inset > thickness || !w->focus) {
        GC gc = Tk_GCForColor(V(w, g_slots.hlBackground).color, d);
        Tk_DrawFocusHighlight(w->tkwin, gc, w->inset, d);
    }
    if (thickness > 0 && w->focus) {
        GC gc = Tk_GCForColor(V(w, g_slots.hlColor).color, d);
        Tk_DrawFocusHighlight(w->tkwin, gc, thickness, d);
    }
}

// The idle callback behind request_redisplay. It renders into the pixmap what the draw box names,
// refreshes the rings, then copies the damage box to the window. If the window is unmapped only
// the damage box is dropped; the draw box stays for the first display after mapping.
void display(ClientData data)
{
    auto* w = static_cast<FsmWidget*>(data);
    Tk_Window tkwin = w->tkwin;
    if (tkwin != nullptr && Tk_IsMapped(tkwin)) {
        const int W = win_width(w), H = win_height(w);
        // Turns the damage box into window pixels and clips it to the window.
        int x0 = std::max(w->damage[0] - w->originX, 0), y0 = std::max(w->damage[1] - w->originY, 0);
        int x1 = std::min(w->damage[2] - w->originX, W), y1 = std::min(w->damage[3] - w->originY, H);
        if (x0 < x1 && y0 < y1) {
            if (w->pixmap == 0) {
                w->pixmap = Tk_GetPixmap(w->display, Tk_WindowId(tkwin), W, H, Tk_Depth(tkwin));
                // A new pixmap has undefined content, so the whole of it must be rendered whatever
                // was marked before.
                mark_draw_damage(w, w->originX, w->originY, w->originX + W, w->originY + H);
            }
            if ((w->flags & flag_draw_damage) != 0) {
                // The core draws only inside the inset; the ring outside belongs to draw_rings.
                const int dx0 = std::max(w->draw[0] - w->originX, w->inset);
                const int dy0 = std::max(w->draw[1] - w->originY, w->inset);
                const int dx1 = std::min(w->draw[2] - w->originX, W - w->inset);
                const int dy1 = std::min(w->draw[3] - w->originY, H - w->inset);
                bool drawn = true;
                if (dx0 < dx1 && dy0 < dy1) {
                    XFillRectangle(w->display, w->pixmap, w->backgroundGC, dx0, dy0,
                                   static_cast<unsigned>(dx1 - dx0), static_cast<unsigned>(dy1 - dy0));
                    MorrantScreenAttach(w->screen, w->pixmap);
                    // Hands the origin to the screen before any drawing, because the core draws in
                    // view units while the pixmap starts at the window corner.
                    w->screen->slots.beginPage(&w->screen->slots, w->originX, w->originY, 0);
                    try {
                        FsmTrapScope trap;
                        drawn = FsmHandleDrawArea(w->handle, dx0 + w->originX, dy0 + w->originY, dx1 - dx0,
                                                  dy1 - dy0, (w->flags & flag_quick_draw) != 0);
                    } catch (const FsmTrapError&) {
                        // A fatal error while drawing must not end the shell: the area stays blank.
                        drawn = true;
                    }
                    MorrantScreenDetach(w->screen);
                    // The rings are painted after the interior, so anything the core drew across
                    // the inset ends up underneath them.
                    w->flags |= flag_redraw_border;
                }
                // False means the core could not draw now. The draw box stays marked and the
                // widget waits in g_pending until instance_command has finished a core command and
                // calls redraw_pending_list.
                if (drawn)
                    w->flags &= ~flag_draw_damage;
                else
                    add_pending(w);
                w->flags &= ~(flag_quick_draw);
            }
            if ((w->flags & flag_redraw_border) != 0) {
                draw_rings(w, w->pixmap);
                // With border_only set the copy below is skipped, so the rings must also go
                // straight to the window. The pixmap gets them as well, or a later expose would
                // bring back the old ones.
                if ((w->flags & flag_border_only) != 0)
                    draw_rings(w, Tk_WindowId(tkwin));
                w->flags &= ~flag_redraw_border;
            }
            if ((w->flags & flag_border_only) != 0) {
                w->flags &= ~flag_border_only;
            } else {
                // Widens the copy by 50 pixels left and right and 10 above and below, within the
                // window. Damage from x 100 to 200 in a window 220 wide copies 50 to 220. The
                // extra strip comes from the pixmap, which covers the whole window.
                x0 = std::max(x0 - 50, 0), x1 = std::min(x1 + 50, W);
                y0 = std::max(y0 - 10, 0), y1 = std::min(y1 + 10, H);
                XCopyArea(w->display, w->pixmap, Tk_WindowId(tkwin), w->backgroundGC, x0, y0,
                          static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0), x0, y0);
            }
        }
    }
    // Read before the flags are cleared. The scroll scripts run last, after flags and damage are
    // reset, so a redisplay they ask for queues a new idle call instead of being wiped here.
    const bool scroll = (w->flags & flag_update_scrollbars) != 0;
    w->flags &= ~(flag_redraw_pending | flag_update_scrollbars | flag_border_only | flag_quick_draw);
    w->damage[0] = w->damage[1] = w->damage[2] = w->damage[3] = 0;
    if (scroll)
        run_scroll_commands(w);
}

void redraw_pending_list()
{
    // Empties the shared list before asking for redraws. damage_all only queues idle work, so a
    // widget whose core is still busy adds itself again when display runs.
    std::vector<FsmWidget*> list;
    list.swap(g_pending);
    for (FsmWidget* w : list)
        damage_all(w, 0);
}

// ---- viewport and scrolling -----------------------------------------------------

void set_viewport(FsmWidget* w)
{
    // Before mapping the real size is not meaningful yet, so the requested size stands in. With a
    // width of 200 and an inset of 3 the core is told that 194 units are visible.
    const bool mapped = w->tkwin != nullptr && Tk_IsMapped(w->tkwin);
    const int W = w->tkwin == nullptr ? 0 : mapped ? win_width(w) : Tk_ReqWidth(w->tkwin);
    const int H = w->tkwin == nullptr ? 0 : mapped ? win_height(w) : Tk_ReqHeight(w->tkwin);
    // The visible area is in view units: the origin plus the border.
    FsmHandleSetViewport(w->handle, w->originX, w->originY, w->originX + w->inset, w->originY + w->inset,
                         W - 2 * w->inset, H - 2 * w->inset);
}

// Pulls a wanted origin back so the view does not leave the region while there is room on the
// other side. s and width give the region, size the window length, current the origin in force.
// Region 0 to 1000, size 204, inset 2, wanted origin -50: t is -48, u is 848, the fix is 48 and
// the origin becomes -2, which puts the inner edge at 0.
int clamp_axis(FsmWidget* w, int origin, int s, int width, int size, int increment, int current)
{
    // Distance from the region's start to the view's inner edge, and on the next line the same at
    // the far end. Negative means the view sticks out on that side.
    const int t0 = w->inset + current - s;
    const int u0 = w->inset + width + s - size - current;
    // Soft mode: a view that already overhangs one side with room on the other is left.
    if ((t0 < 0 && u0 > 0) || (u0 < 0 && t0 > 0))
        return origin;
    const int t = w->inset + origin - s;
    const int u = w->inset + width + s - size - origin;
    int fix = 0;
    // Taking the smaller amount stops the shift once the far edges meet, which matters when the
    // region is shorter than the view. If both sides stick out, nothing is moved.
    if (t < 0 && u > 0)
        fix = std::min(-t, u);
    else if (u < 0 && t > 0)
        fix = -std::min(-u, t);
    // Rounds the correction towards zero to whole increments, so the origin stays on its scroll
    // grid. A fix of 48 with increment 20 becomes 40, leaving an overhang of 8.
    if (increment > 0)
        fix = fix >= 0 ? fix / increment * increment : -((-fix) / increment * increment);
    return origin + fix;
}

// The common way to change the origin for scrolling and for pan moves. The core's viewport is
// updated before the redraw is queued, and an unchanged origin does nothing, so no scroll script
// runs for it.
void move_view(FsmWidget* w, int x, int y, bool clamp, int extraKinds)
{
    if (clamp) {
        x = clamp_axis(w, x, w->regionX, w->regionWidth, win_width(w), V(w, g_slots.xIncrement).i,
                       w->originX);
        y = clamp_axis(w, y, w->regionY, w->regionHeight, win_height(w), V(w, g_slots.yIncrement).i,
                       w->originY);
    }
    if (x == w->originX && y == w->originY)
        return;
    w->originX = x;
    w->originY = y;
    set_viewport(w);
    damage_all(w, flag_update_scrollbars | extraKinds);
}

// Serves xview and yview. Without further words it returns the two fractions; otherwise Tk parses
// the moveto or scroll form and the new origin goes through move_view with clamping.
int scroll_command(FsmWidget* w, bool x, int argc, const char** argv)
{
    if (argc == 2) {
        double a = 0, b = 0;
        fractions(w, x, &a, &b);
        char text[80];
        std::snprintf(text, sizeof text, "%g %g", a, b);
        Tcl_SetResult(w->interp, text, TCL_VOLATILE);
        return TCL_OK;
    }
    double f = 0;
    int count = 0;
    const int type = Tk_GetScrollInfo(w->interp, argc, argv, &f, &count);
    const int s = x ? w->regionX : w->regionY;
    const int width = x ? w->regionWidth : w->regionHeight;
    const int origin = x ? w->originX : w->originY;
    const int visible = (x ? win_width(w) : win_height(w)) - 2 * w->inset;
    const int increment = V(w, x ? g_slots.xIncrement : g_slots.yIncrement).i;
    int next = origin;
    switch (type) {
    case TK_SCROLL_ERROR: return TCL_ERROR;
    case TK_SCROLL_MOVETO: {
        // Rounds to the nearest unit and subtracts the inset, so the chosen point lands on the
        // inner edge, not under the border. Fraction 0.25 of a region of 1000 starting at 0 gives
        // 250, and with inset 2 the origin is 248.
        const int p = static_cast<int>(width * f + 0.5);
        next = p + s - w->inset;
        // Centres a region smaller than the view: with length 100 and 200 visible the origin moves
        // back by 50, leaving 50 free on each side at fraction 0.
        if (width < visible)
            next += (width - visible) / 2;
        break;
    }
    // A page is nine tenths of the visible length, so a tenth stays in sight: 200 visible units
    // move by 180.
    case TK_SCROLL_PAGES: next = static_cast<int>(origin + count * 0.9 * visible); break;
    case TK_SCROLL_UNITS:
        // Without an increment a unit is a tenth of the visible length, 20 for 200. With increment
        // 15, three units move 45.
        next = increment >= 1 ? origin + count * increment : static_cast<int>(origin + count * 0.1 * visible);
        break;
    default: break;
    }
    if (x)
        move_view(w, next, w->originY, true, 0);
    else
        move_view(w, w->originX, next, true, 0);
    return TCL_OK;
}

// ---- GCs, configure, property mirror ----------------------------------------------

void make_gcs(FsmWidget* w)
{
    // Rebuilds both graphics contexts from the current colours and font. The new ones are fetched
    // before the old are released, because Tk shares contexts by value and may hand back the same
    // one.
    if (w->tkwin == nullptr)
        return;
    XGCValues v{};
    v.function = GXcopy;
    v.foreground = V(w, g_slots.background).color->pixel;
    // Otherwise each XCopyArea with this context would make the X server send back exposure
    // events.
    v.graphics_exposures = False;
    GC bg = Tk_GetGC(w->tkwin, GCFunction | GCForeground | GCGraphicsExposures, &v);
    XGCValues x{};
    x.function = GXxor;
    // XOR with this value turns a background pixel into the rubber band colour, and a second
    // drawing restores it. With background 0x0F and band 0xF0 the value is 0xFF: 0x0F becomes
    // 0xF0, then 0x0F again.
    x.foreground = V(w, g_slots.rubberband).color->pixel ^ V(w, g_slots.background).color->pixel;
    x.graphics_exposures = False;
    unsigned long mask = GCFunction | GCForeground | GCGraphicsExposures;
    if (V(w, g_slots.font).font != nullptr) {
        x.font = Tk_FontId(V(w, g_slots.font).font);
        mask |= GCFont;
    }
    GC xg = Tk_GetGC(w->tkwin, mask, &x);
    if (w->backgroundGC != nullptr)
        Tk_FreeGC(w->display, w->backgroundGC);
    if (w->xorGC != nullptr)
        Tk_FreeGC(w->display, w->xorGC);
    w->backgroundGC = bg;
    w->xorGC = xg;
}

std::string color_text(const XColor* c)
{
    char text[16];
    // X keeps 16 bits for each channel; the upper eight are printed, so 0x8080 becomes 80.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c->red >> 8, c->green >> 8, c->blue >> 8);
    return text;
}

std::string value_text(FsmWidget* w, const OptionInfo& o)
{
    // Produces the text form in which configure hands a value to the core. Doubles keep six
    // significant digits, so 0.12345678 is passed as 0.123457; an unset string becomes an empty
    // one.
    const OptionValue& v = V(w, o.slot);
    char text[64];
    switch (o.type) {
    case TK_CONFIG_BOOLEAN:
    case TK_CONFIG_INT: std::snprintf(text, sizeof text, "%d", v.i); return text;
    case TK_CONFIG_DOUBLE: std::snprintf(text, sizeof text, "%g", v.d); return text;
    case TK_CONFIG_COLOR: return color_text(v.color);
    default: return v.s != nullptr ? v.s : "";
    }
}

// At creation an option the user did not name still counts when the option database
// gave it a value other than the table's default.
bool differs_from_default(FsmWidget* w, const OptionInfo& o)
{
    const OptionValue& v = V(w, o.slot);
    // Numbers and booleans are compared after parsing the default, so "yes" and "1" count as
    // equal. The null interpreter keeps a parse failure from leaving a message.
    switch (o.type) {
    case TK_CONFIG_BOOLEAN: {
        int d = 0;
        Tcl_GetBoolean(nullptr, o.def, &d);
        return v.i != d;
    }
    case TK_CONFIG_INT: {
        int d = 0;
        Tcl_GetInt(nullptr, o.def, &d);
        return v.i != d;
    }
    case TK_CONFIG_DOUBLE: {
        double d = 0;
        Tcl_GetDouble(nullptr, o.def, &d);
        return v.d != d;
    }
    case TK_CONFIG_STRING:
        // With no default to compare against, the option counts as given, so creation pushes it
        // even when it is unset.
        if (o.def == nullptr)
            return true;
        return v.s == nullptr || std::strcmp(v.s, o.def) != 0;
    // Compares names, not shades: another spelling of the same colour counts as different and
    // merely costs one extra push to the core.
    case TK_CONFIG_COLOR: return std::strcmp(Tk_NameOfColor(v.color), o.def) != 0;
    default: return false;
    }
}

// Runs one core command on behalf of configure. On failure the core's message becomes the Tcl
// result; on success the Tcl result is left alone.
bool run_core(FsmWidget* w, std::initializer_list<const char*> words)
{
    std::vector<const char*> argv(words);
    const bool ok = FsmHandleRunCommand(w->handle, static_cast<int>(argv.size()), argv.data(), nullptr);
    if (!ok)
        Tcl_SetResult(w->interp, const_cast<char*>(FsmHandleResult(w->handle)), TCL_VOLATILE);
    return ok;
}

// Lets Tk parse the options into the record, derives the inset and selection atom, then pushes the
// options that the core also keeps. It stops at the first one the core refuses; those handled
// before stay in force, and neither the size request nor the redraw is made.
int configure(FsmWidget* w, int argc, const char** argv, int flags, bool creation)
{
    const int bgBefore = g_slots.background;
    // Kept only to compare addresses afterwards. Tk may release the old colour during the call
    // below, so it must not be read through.
    const XColor* oldBg = V(w, bgBefore).color;
    if (Tk_ConfigureWidget(w->interp, w->tkwin, specs(), argc, argv, reinterpret_cast<char*>(w), flags) !=
        TCL_OK)
        return TCL_ERROR;
    w->selectionAtom = Tk_InternAtom(
        w->tkwin, V(w, g_slots.selectionName).s != nullptr ? V(w, g_slots.selectionName).s : "FSM");
    // Negative widths would turn the inset negative and let the drawing area spill over the window
    // edge.
    V(w, g_slots.borderWidth).i = std::max(0, V(w, g_slots.borderWidth).i);
    V(w, g_slots.hlThickness).i = std::max(0, V(w, g_slots.hlThickness).i);
    w->inset = V(w, g_slots.borderWidth).i + V(w, g_slots.hlThickness).i;
    if (w->backgroundGC == nullptr || V(w, bgBefore).color != oldBg)
        make_gcs(w);

    // Holds pointers into the option table. The search further down compares addresses, so
    // MorrantResolveOption has to return entries of the same table that MorrantOptions gives.
    std::vector<const OptionInfo*> given;
    for (int i = 0; i + 1 < argc; i += 2)
        if (const OptionInfo* o = MorrantResolveOption(argv[i]))
            given.push_back(o);
    int result = TCL_OK;
    // The core reports a changed property back through cb_propertyChanged; this flag stops that
    // callback from writing the option again while it is being pushed. It is cleared on the
    // failure path too.
    w->propagating = true;
    for (const auto& o : MorrantOptions()) {
        if (o.slot < 0 || o.role == OptionRole::Plain)
            continue;
        // An option named in the call is pushed even if its value is the same as before.
        const bool named = std::find(given.begin(), given.end(), &o) != given.end();
        if (!named && !(creation && differs_from_default(w, o)))
            continue;
        bool ok = true;
        if (o.role == OptionRole::Property) {
            const std::string value = value_text(w, o);
            // Core property names have no leading dash: "-backgroundcolor" is sent as
            // "backgroundcolor".
            ok = run_core(w, {"property", o.name + 1, value.c_str()});
            if (ok && o.slot == g_slots.background)
                make_gcs(w);
        } else {
            const char* file = V(w, o.slot).s;
            // An empty or unset file name sends the bare command instead of an empty argument.
            ok = file != nullptr && file[0] != '\0' ? run_core(w, {"logfile", file})
                                                    : run_core(w, {"logfile"});
        }
        if (!ok) {
            result = TCL_ERROR;
            break;
        }
    }
    w->propagating = false;
    if (result != TCL_OK)
        return result;
    // The width and height options describe the inner area, so the ring is added on both sides:
    // 400 with inset 3 requests 406.
    Tk_GeometryRequest(w->tkwin, V(w, g_slots.width).i + 2 * w->inset, V(w, g_slots.height).i + 2 * w->inset);
    damage_all(w, flag_update_scrollbars);
    return TCL_OK;
}

// ---- host callbacks ---------------------------------------------------------------

FsmWidget* W(void* host) { return static_cast<FsmWidget*>(host); }

// Only stores the region. No redraw and no scrollbar update follow from this call alone.
void cb_setScrollRegion(void* h, int x, int y, int width, int height)
{
    FsmWidget* w = W(h);
    w->regionX = x, w->regionY = y, w->regionWidth = width, w->regionHeight = height;
}
// Makes the region equal to what is visible now, so in a mapped window fractions then gives 0 and
// 1.
void cb_fitScrollRegion(void* h)
{
    FsmWidget* w = W(h);
    if (w->tkwin == nullptr)
        return;
    const bool mapped = Tk_IsMapped(w->tkwin);
    w->regionX = w->originX + w->inset;
    w->regionY = w->originY + w->inset;
    w->regionWidth = (mapped ? win_width(w) : Tk_ReqWidth(w->tkwin)) - 2 * w->inset;
    w->regionHeight = (mapped ? win_height(w) : Tk_ReqHeight(w->tkwin)) - 2 * w->inset;
}
void cb_redrawAll(void* h) { damage_all(W(h), 0); }
void cb_redrawArea(void* h, int x, int y, int width, int height)
{
    FsmWidget* w = W(h);
    if (w->tkwin == nullptr)
        return;
    // Both boxes are needed: the first has the core render the area, the second brings it to the
    // window.
    mark_draw_damage(w, x, y, x + width, y + height);
    request_redisplay(w, 0, x, y, x + width, y + height);
}
void cb_redrawAllScroll(void* h) { damage_all(W(h), flag_update_scrollbars); }
// Puts the given view point in the middle of the window. The origin is set directly, without the
// clamping of move_view, so the view may leave the scroll region.
void cb_centerOn(void* h, int x, int y)
{
    FsmWidget* w = W(h);
    if (w->tkwin == nullptr)
        return;
    if (Tk_IsMapped(w->tkwin)) {
        w->originX = x - win_width(w) / 2;
        w->originY = y - win_height(w) / 2;
    } else {
        w->originX = x - Tk_ReqWidth(w->tkwin) / 2 - w->inset;
        w->originY = y - Tk_ReqHeight(w->tkwin) / 2 - w->inset;
    }
    set_viewport(w);
    damage_all(w, flag_update_scrollbars);
}
void cb_reserved(void*) {}
// Tk calls this when another owner takes the selection; the core is told so it can react.
void lost_selection(ClientData data)
{
    auto* w = static_cast<FsmWidget*>(data);
    FsmHandleLostSelection(w->handle);
}
void cb_ownSelection(void* h)
{
    FsmWidget* w = W(h);
    if (w->tkwin != nullptr)
        Tk_OwnSelection(w->tkwin, w->selectionAtom, lost_selection, w);
}
void cb_refreshWindow(void* h)
{
    FsmWidget* w = W(h);
    if (w->tkwin == nullptr)
        return;
    // Copies the pixmap over the window without asking for rendering, which also wipes anything
    // drawn on the window directly, such as rubber bands.
    request_redisplay(w, 0, w->originX, w->originY, w->originX + win_width(w), w->originY + win_height(w));
}
void cb_notifyView(void*) {}
void cb_notifySelection(void* h) { run_script(W(h), V(W(h), g_slots.selectionNotify).s, {}); }
void cb_notifyObject(void*, const char*) {}
void cb_notifyOther(void*) {}
void cb_bindCallback(void* h, const char* text, int x, int y, int X, int Y)
{
    run_script(W(h), V(W(h), g_slots.bindCallback).s,
               {{'T', text}, {'x', num(x)}, {'y', num(y)}, {'X', num(X)}, {'Y', num(Y)}});
}
void cb_messageOutput(void* h, const char* id, const char* text)
{
    run_script(W(h), V(W(h), g_slots.messageOutput).s, {{'I', id}, {'T', text}});
}
void cb_progressNotify(void* h, int step, double percent, const char* path)
{
    char p[32];
    // Pads to six characters with three significant digits, so 33.333 becomes "  33.3". The
    // progress subcommand formats its percentage the same way.
    std::snprintf(p, sizeof p, "%6.3g", percent);
    run_script(W(h), V(W(h), g_slots.progressNotify).s, {{'c', num(step)}, {'p', p}, {'T', path}});
}
// Keeps the option record in step when the core changes a property on its own, so cget shows the
// current value. Only booleans, numbers and colours are copied back; other types keep the option's
// text. A property without a matching option is ignored.
void cb_propertyChanged(void* h, const char* name, const char* value)
{
    FsmWidget* w = W(h);
    const OptionInfo* o = MorrantOptionForProperty(name);
    if (o == nullptr)
        return;
    // While configure pushes an option into the core, the option already holds it.
    if (!w->propagating) {
        OptionValue& v = V(w, o->slot);
        switch (o->type) {
        case TK_CONFIG_BOOLEAN: Tcl_GetBoolean(nullptr, value, &v.i); break;
        case TK_CONFIG_INT: Tcl_GetInt(nullptr, value, &v.i); break;
        case TK_CONFIG_DOUBLE: Tcl_GetDouble(nullptr, value, &v.d); break;
        case TK_CONFIG_COLOR:
            // Compares the written form first, so a colour that is already in place is not
            // allocated again.
            if (w->tkwin != nullptr && color_text(v.color) != value) {
                // The new colour is obtained before the old one is released, so an unusable name
                // leaves the option with its former colour.
                XColor* c = Tk_GetColor(w->interp, w->tkwin, Tk_GetUid(value));
                if (c != nullptr) {
                    if (v.color != nullptr)
                        Tk_FreeColor(v.color);
                    v.color = c;
                    // The graphics contexts hold pixel values, not the colour record, and have to
                    // be rebuilt.
                    if (o->slot == g_slots.background)
                        make_gcs(w);
                } else {
                    // Drops the message Tk_GetColor left, which would otherwise become part of an
                    // unrelated command's result.
                    Tcl_ResetResult(w->interp);
                }
            }
            break;
        default: break;
        }
    }
    damage_all(w, 0);
}
void cb_commandNotify(void* h, const char* text)
{
    run_script(W(h), V(W(h), g_slots.commandNotify).s, {{'I', text}});
}
void cb_outboxNotify(void* h, const char* id, int flag)
{
    run_script(W(h), V(W(h), g_slots.outboxNotify).s, {{'I', id}, {'C', num(flag)}});
}
// An unset cursor option removes the window's own cursor, and the parent's shows through.
void set_cursor(FsmWidget* w, int slot)
{
    if (w->tkwin == nullptr)
        return;
    if (V(w, slot).cursor != nullptr)
        Tk_DefineCursor(w->tkwin, V(w, slot).cursor);
    else
        Tk_UndefineCursor(w->tkwin);
}
void cb_busyCursor(void* h) { set_cursor(W(h), g_slots.busyCursor); }
void cb_normalCursor(void* h) { set_cursor(W(h), g_slots.cursor); }
void cb_panBegin(void* h, int x, int y)
{
    FsmWidget* w = W(h);
    // A second begin during a pan is ignored, so the reference point is not moved halfway through.
    if ((w->flags & flag_panning) != 0)
        return;
    w->flags |= flag_panning;
    w->panX = x, w->panY = y;
    set_cursor(w, g_slots.panCursor);
}
void cb_panMove(void* h, int x, int y)
{
    FsmWidget* w = W(h);
    // Moves that arrive while a redisplay is queued are skipped, but panX and panY stay put, so
    // the next accepted move covers the whole way. From 100, a skipped move to 110 and an accepted
    // one to 130 shift the origin by -30.
    if ((w->flags & flag_panning) == 0 || (w->flags & flag_redraw_pending) != 0)
        return;
    move_view(w, w->originX + w->panX - x, w->originY + w->panY - y, false, flag_quick_draw);
    w->panX = x, w->panY = y;
}
void cb_panEnd(void* h, int x, int y)
{
    FsmWidget* w = W(h);
    if ((w->flags & flag_panning) == 0)
        return;
    // Applies the distance left over from skipped moves. The redraw below asks for no quick_draw,
    // which also takes that flag off a queued redisplay, so the final picture is drawn in full.
    w->originX += w->panX - x;
    w->originY += w->panY - y;
    set_viewport(w);
    damage_all(w, flag_update_scrollbars);
    w->flags &= ~flag_panning;
    set_cursor(w, g_slots.cursor);
}
// Coordinates are window pixels here. The line goes straight to the window with the XOR context,
// so drawing the same line again removes it, and the pixmap never contains it.
void cb_rubberLine(void* h, int x0, int y0, int x1, int y1)
{
    FsmWidget* w = W(h);
    if (w->tkwin != nullptr && Tk_IsMapped(w->tkwin))
        XDrawLine(w->display, Tk_WindowId(w->tkwin), w->xorGC, x0, y0, x1, y1);
}
void cb_rubberRect(void* h, int x, int y, int width, int height)
{
    FsmWidget* w = W(h);
    // Negative sizes must be kept out, as the cast to unsigned would make them huge.
    if (w->tkwin != nullptr && Tk_IsMapped(w->tkwin) && width >= 0 && height >= 0)
        XDrawRectangle(w->display, Tk_WindowId(w->tkwin), w->xorGC, x, y, static_cast<unsigned>(width),
                       static_cast<unsigned>(height));
}
// Shows or removes a small text box whose lower edge is at y. Removal works out the box again from
// text and position, so the caller must pass the same values as when showing it.
void cb_infoLabel(void* h, int show, const char* text, int x, int y, int right)
{
    FsmWidget* w = W(h);
    Tk_Font font = V(w, g_slots.font).font;
    if (w->tkwin == nullptr || text == nullptr || text[0] == '\0' || font == nullptr ||
        !Tk_IsMapped(w->tkwin))
        return;
    Tk_FontMetrics fm;
    Tk_GetFontMetrics(font, &fm);
    const int tw = Tk_TextWidth(font, text, -1);
    const int width = tw + 4;
    const int height = fm.ascent + fm.descent / 4 + 4;
    // Leaves a gap of 2 pixels on either side of x. With x 100 and text 40 wide, the box spans 102
    // to 146 on the right or 54 to 98 on the left.
    const int left = right ? x + 2 : x - tw - 6;
    const int top = y - height;
    Drawable win = Tk_WindowId(w->tkwin);
    if (show) {
        XFillRectangle(w->display, win, w->backgroundGC, left, top, static_cast<unsigned>(width),
                       static_cast<unsigned>(height));
        // Over the freshly filled background the XOR context yields the rubber band colour.
        Tk_DrawChars(w->display, win, w->xorGC, font, text, static_cast<int>(std::strlen(text)), left + 2,
                     top + fm.ascent + 1);
    } else if (w->pixmap != 0) {
        // The label was never drawn into the pixmap, so copying from there brings back what it
        // covered.
        XCopyArea(w->display, w->pixmap, win, w->backgroundGC, left, top, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), left, top);
    }
}

// Filled by position, so the order must match HostCallbacks. Many entries share a signature, and
// the compiler would not notice two of them swapped. The empty functions keep their places in it.
const HostCallbacks host_table{cb_setScrollRegion, cb_fitScrollRegion, cb_redrawAll,       cb_redrawArea,
                               cb_redrawAllScroll, cb_centerOn,        cb_reserved,        cb_ownSelection,
                               cb_refreshWindow,   cb_notifyView,      cb_notifySelection, cb_notifyObject,
                               cb_notifyOther,     cb_bindCallback,    cb_messageOutput,   cb_progressNotify,
                               cb_propertyChanged, cb_commandNotify,   cb_outboxNotify,    cb_busyCursor,
                               cb_normalCursor,    cb_panBegin,        cb_panMove,         cb_panEnd,
                               cb_rubberLine,      cb_rubberRect,      cb_infoLabel};

// ---- lifetime -------------------------------------------------------------------

void final_free(char* data)
{
    // Run by Tcl_EventuallyFree once nobody holds the record. The window is gone by now, so
    // releases go through the stored display.
    auto* w = reinterpret_cast<FsmWidget*>(data);
    if (w->backgroundGC != nullptr)
        Tk_FreeGC(w->display, w->backgroundGC);
    if (w->xorGC != nullptr)
        Tk_FreeGC(w->display, w->xorGC);
    if (!w->optionsFreed)
        Tk_FreeOptions(specs(), reinterpret_cast<char*>(w), w->display, 0);
    if (w->pixmap != 0)
        Tk_FreePixmap(w->display, w->pixmap);
    Tcl_DStringFree(&w->script);
    // The handle's filter wraps the screen, so the handle goes first, while the screen still
    // exists.
    FsmHandleFree(w->handle);
    MorrantScreenFree(w->screen);
    remove_pending(w);
    FsmMemFree(w);
}

void event_proc(ClientData data, XEvent* event);
void exit_handler(ClientData data);

// Takes the widget out of service when its window dies; memory follows in final_free. It can be
// reached more than once, and only the first call acts.
void destroy(FsmWidget* w)
{
    if (w->destroyed)
        return;
    // Set before the command is deleted below, because that deletion calls command_deleted, which
    // would otherwise destroy the window a second time.
    w->destroyed = true;
    Tcl_DeleteExitHandler(exit_handler, w);
    if (w->tkwin != nullptr) {
        Tk_DeleteEventHandler(w->tkwin,
                              ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                                  LeaveWindowMask | ExposureMask | StructureNotifyMask | FocusChangeMask,
                              event_proc, w);
    }
    Tcl_DeleteCommandFromToken(w->interp, w->command);
    w->tkwin = nullptr;
    // A queued display would run on a record that may already be released.
    Tcl_CancelIdleCall(display, w);
    FsmHandleUnmap(w->handle);
    // During a core command instance_command still holds the record, so final_free comes later.
    // The options are released now, and the flag keeps final_free from doing it again.
    if ((w->flags & flag_in_command) != 0) {
        Tk_FreeOptions(specs(), reinterpret_cast<char*>(w), w->display, 0);
        w->optionsFreed = true;
    }
    Tcl_EventuallyFree(w, final_free);
}

void exit_handler(ClientData data)
{
    auto* w = static_cast<FsmWidget*>(data);
    // Destroying the window leads back to destroy through the DestroyNotify event; with no window
    // left, destroy is called directly.
    if (w->tkwin != nullptr)
        Tk_DestroyWindow(w->tkwin);
    else
        destroy(w);
}

// Deleting or renaming away the Tcl command takes the window with it. When destroy itself deletes
// the command, the destroyed flag ends the circle here.
void command_deleted(ClientData data)
{
    auto* w = static_cast<FsmWidget*>(data);
    if (w->tkwin != nullptr && !w->destroyed) {
        Tk_Window tkwin = w->tkwin;
        Tk_DestroyWindow(tkwin);
    }
}

// ---- events ---------------------------------------------------------------------

int modifier_of(unsigned state) { return (state & ShiftMask) != 0 ? 1 : (state & ControlMask) != 0 ? 3 : 0; }

// Translates X events into core calls and redisplay requests. Pointer positions are passed as
// window pixels, without the origin. When Shift and Control are both held, modifier_of reports
// Shift.
void event_proc(ClientData data, XEvent* e)
{
    auto* w = static_cast<FsmWidget*>(data);
    switch (e->type) {
    case ButtonPress: {
        const unsigned b = e->xbutton.button;
        const int button = b >= 1 && b <= 3 ? static_cast<int>(b) : 0;
        const int mod = modifier_of(e->xbutton.state);
        // Same button within 500 ms of an accepted press. The state is then cleared, so presses at
        // 1000, 1300 and 1500 give a press, a double click and a new press, not two double clicks.
        if (button == w->lastButton && button != 0 && e->xbutton.time - w->lastPressTime < 500) {
            FsmHandleDoubleClick(w->handle, button, mod, e->xbutton.x, e->xbutton.y);
            w->lastPressTime = 0;
            w->lastButton = 0;
        } else {
            const bool accepted = FsmHandlePress(w->handle, button, mod, e->xbutton.x, e->xbutton.y);
            w->lastPressTime = e->xbutton.time;
            // A refused press is forgotten, so its release is not forwarded and it cannot start a
            // double click.
            w->lastButton = accepted ? button : 0;
        }
        break;
    }
    case ButtonRelease:
        if (w->lastButton != 0)
            FsmHandleRelease(w->handle, static_cast<int>(e->xbutton.button), modifier_of(e->xbutton.state),
                             e->xbutton.x, e->xbutton.y);
        break;
    case MotionNotify: {
        const unsigned s = e->xmotion.state;
        int button = 0;
        // A drag is reported only while exactly one of the first three buttons is down. With
        // several held, button stays 0 and the motion goes neither to the drag nor to the hover
        // call.
        if ((s & Button1Mask) != 0)
            button = (s & (Button2Mask | Button3Mask)) == 0 ? 1 : 0;
        else if ((s & Button2Mask) != 0)
            button = (s & Button3Mask) == 0 ? 2 : 0;
        else if ((s & Button3Mask) != 0)
            button = 3;
        const bool held = (s & (Button1Mask | Button2Mask | Button3Mask)) != 0;
        if (held) {
            if (button != 0)
                FsmHandleDragMotion(w->handle, button, modifier_of(s), e->xmotion.x, e->xmotion.y);
        } else {
            FsmHandleHoverMotion(w->handle, e->xmotion.x, e->xmotion.y);
        }
        break;
    }
    case FocusIn:
    case FocusOut:
        // Focus moved between this window and a child of it, so the highlight need not change.
        if (e->xfocus.detail == NotifyInferior)
            break;
        w->focus = e->type == FocusIn;
        if (V(w, g_slots.hlThickness).i > 0) {
            // Only the ring changes, so border_only saves copying the whole pixmap.
            request_redisplay(w, flag_redraw_border | flag_border_only, w->originX, w->originY,
                              w->originX + win_width(w), w->originY + win_height(w));
        }
        break;
    case Expose: {
        const int x = e->xexpose.x + w->originX, y = e->xexpose.y + w->originY;
        // The pixmap still holds the picture, so the area is copied and the core is not asked to
        // draw.
        request_redisplay(w, 0, x, y, x + e->xexpose.width, y + e->xexpose.height);
        break;
    }
    case DestroyNotify: destroy(w); break;
    case UnmapNotify: FsmHandleUnmap(w->handle); break;
    case ConfigureNotify:
        if (w->pixmap != 0) {
            // The pixmap has the old window size. Dropping it makes the next display allocate one
            // that fits and render everything.
            Tk_FreePixmap(w->display, w->pixmap);
            w->pixmap = 0;
        }
        set_viewport(w);
        damage_all(w, flag_update_scrollbars);
        break;
    default: break;
    }
}

// ---- selection --------------------------------------------------------------------

struct SelectionTarget {
    const char* target;
    const char* command;
};
// The index is the template argument of selection_handler, and create_command repeats the target
// names beside those numbers, so the order here and there must agree.
constexpr SelectionTarget selection_targets[] = {{"LIST_LENGTH", "selection_len"},
                                                 {"MODULE", "module"},
                                                 {"LIST", "selection"},
                                                 {"OBJECT", "last_selection"}};

template <int I>
int selection_handler(ClientData data, int offset, char* buffer, int maxBytes)
{
    // Answers a selection request by running the widget's own subcommand and copying a slice of
    // the result. Tk asks again with a growing offset while slices come back full: 10000 bytes
    // with a limit of 4000 go out as 4000, 4000 and 2000. The subcommand runs anew for each slice.
    // Returning -1 tells Tk that the conversion failed.
    auto* w = static_cast<FsmWidget*>(data);
    if (w->tkwin == nullptr)
        return -1;
    const std::string script = std::string(Tk_PathName(w->tkwin)) + " " + selection_targets[I].command;
    if (Tcl_EvalEx(w->interp, script.c_str(), -1, TCL_EVAL_GLOBAL) != TCL_OK) {
        Tcl_ResetResult(w->interp);
        return -1;
    }
    const char* text = Tcl_GetStringResult(w->interp);
    const int length = static_cast<int>(std::strlen(text));
    int n = std::max(0, std::min(maxBytes, length - offset));
    // The copy has to be finished before the reset below, since text points into the interpreter's
    // result.
    std::memcpy(buffer, text + std::min(offset, length), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    Tcl_ResetResult(w->interp);
    return n;
}

// ---- commands -------------------------------------------------------------------

int instance_command(ClientData data, Tcl_Interp* interp, int argc, const char** argv)
{
    // Handles the subcommands that concern the window and passes the rest to the core.
    auto* w = static_cast<FsmWidget*>(data);
    if (argc < 2) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " option ?arg arg ...?\"", nullptr);
        return TCL_ERROR;
    }
    // The subcommand may destroy the widget; this keeps the record valid until the release at the
    // end.
    Tcl_Preserve(w);
    int result = TCL_OK;
    const char* sub = argv[1];
    const std::size_t len = std::strlen(sub);
    bool core = false;
    // Words starting with "l" go straight to the core without the comparisons below.
    if (sub[0] == 'l') {
        core = true;
    } else if (std::strcmp(sub, "xview") == 0 || std::strcmp(sub, "yview") == 0) {
        result = scroll_command(w, sub[0] == 'x', argc, argv);
    } else if (std::strcmp(sub, "cget") == 0) {
        if (argc != 3) {
            Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " cget option\"", nullptr);
            result = TCL_ERROR;
        } else {
            result = Tk_ConfigureValue(interp, w->tkwin, specs(), reinterpret_cast<char*>(w), argv[2], 0);
        }
    } else if (std::strncmp(sub, "conf", 4) != 0) {
        // Answered without FsmHandleRunCommand, so asking for progress does not start another core
        // command.
        if (std::strcmp(sub, "progress") == 0) {
            double percent = 0;
            const int step =
                FsmHandleProgress(w->handle, argc > 2 && std::strcmp(argv[2], "-interrupt") == 0, &percent);
            char text[64];
            std::snprintf(text, sizeof text, "%d %6.3g", step, percent);
            Tcl_SetResult(interp, text, TCL_VOLATILE);
        } else {
            core = true;
        }
    } else if (len > 4 && std::strncmp(sub, "configure", len) != 0) {
        core = true;
    } else if (argc == 2) {
        result = Tk_ConfigureInfo(interp, w->tkwin, specs(), reinterpret_cast<char*>(w), nullptr, 0);
    } else if (argc == 3) {
        result = Tk_ConfigureInfo(interp, w->tkwin, specs(), reinterpret_cast<char*>(w), argv[2], 0);
    } else {
        result = configure(w, argc - 2, argv + 2, TK_CONFIG_ARGV_ONLY, false);
    }
    if (core) {
        w->flags |= flag_in_command;
        const bool ok =
            FsmHandleRunCommand(w->handle, argc - 1, argv + 1, "xview yview cget configure progress");
        w->flags &= ~flag_in_command;
        // Queues the redraws that were refused while the core was busy with this command.
        redraw_pending_list();
        Tcl_SetResult(interp, const_cast<char*>(FsmHandleResult(w->handle)), TCL_VOLATILE);
        result = ok ? TCL_OK : TCL_ERROR;
    }
    Tcl_Release(w);
    return result;
}

// Creates the window, the record, the core handle and the instance command, then configures them.
// Event, exit and selection handlers are added only after configure succeeds, and the path name is
// returned.
int create_command(ClientData data, Tcl_Interp* interp, int argc, const char** argv)
{
    auto main = static_cast<Tk_Window>(data);
    if (argc < 2) {
        Tcl_AppendResult(interp, "wrong # args: should be \"", argv[0], " pathName ?options?\"", nullptr);
        return TCL_ERROR;
    }
    Tk_Window tkwin = Tk_CreateWindowFromPath(interp, main, argv[1], nullptr);
    if (tkwin == nullptr)
        return TCL_ERROR;
    init_slots();
    // The zero fill matters: null contexts, pixmap 0 and cleared flags are what display, make_gcs
    // and Tk's first option pass take as not set yet.
    auto* w = static_cast<FsmWidget*>(FsmMemCalloc(sizeof(FsmWidget)));
    w->host = host_table;
    w->interp = interp;
    w->tkwin = tkwin;
    w->display = Tk_Display(tkwin);
    w->selectionAtom = XA_PRIMARY;
    w->screen = MorrantScreenNew(tkwin);
    w->handle = FsmHandleNew(w, &w->host, &w->screen->slots);
    w->command = Tcl_CreateCommand(interp, Tk_PathName(tkwin), instance_command, w, command_deleted);
    // Must precede configure, because the core may call back into run_script, and a zeroed
    // Tcl_DString is not a usable empty one.
    Tcl_DStringInit(&w->script);
    // The class has to be set before configure, since option database entries are looked up by it.
    Tk_SetClass(tkwin, "Duzaze");
    // Flags of 0, unlike the later configure subcommand, let Tk fill unnamed options from the
    // option database and the defaults.
    if (configure(w, argc - 2, argv + 2, 0, true) != TCL_OK) {
        Tk_DestroyWindow(tkwin);
        return TCL_ERROR;
    }
    make_gcs(w);
    Tk_CreateEventHandler(tkwin,
                          ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                              LeaveWindowMask | ExposureMask | StructureNotifyMask | FocusChangeMask,
                          event_proc, w);
    Tcl_CreateExitHandler(exit_handler, w);
    Tk_CreateSelHandler(tkwin, w->selectionAtom, Tk_InternAtom(tkwin, "LIST_LENGTH"), selection_handler<0>, w,
                        XA_STRING);
    Tk_CreateSelHandler(tkwin, w->selectionAtom, Tk_InternAtom(tkwin, "MODULE"), selection_handler<1>, w,
                        XA_STRING);
    Tk_CreateSelHandler(tkwin, w->selectionAtom, Tk_InternAtom(tkwin, "LIST"), selection_handler<2>, w,
                        XA_STRING);
    Tk_CreateSelHandler(tkwin, w->selectionAtom, Tk_InternAtom(tkwin, "OBJECT"), selection_handler<3>, w,
                        XA_STRING);
    w->originX = w->originY = 0;
    // The window is not mapped yet, so the requested size describes the first viewport.
    FsmHandleSetViewport(w->handle, 0, 0, w->inset, w->inset, Tk_ReqWidth(tkwin) - 2 * w->inset,
                         Tk_ReqHeight(tkwin) - 2 * w->inset);
    Tcl_SetResult(interp, const_cast<char*>(Tk_PathName(tkwin)), TCL_VOLATILE);
    return TCL_OK;
}

}  // namespace

extern "C" {

// Tcl's package mechanism refuses "1.0.17_0" as a version, so the package is provided
// as "1.0.17"; the widget's own texts keep the full version.
int Fsm_Init(Tcl_Interp* interp)
{
    // Must come first: the other Tcl calls go through the table this fills in, and the same holds
    // for Tk with the next call.
    if (Tcl_InitStubs(interp, "8.1", 0) == nullptr)
        return TCL_ERROR;
    if (Tk_InitStubs(interp, "8.1", 0) == nullptr)
        return TCL_ERROR;
    if (Tcl_PkgRequire(interp, "Tcl", "8.0", 0) == nullptr)
        return TCL_ERROR;
    if (Tcl_PkgRequire(interp, "Tk", "8.0", 0) == nullptr)
        return TCL_ERROR;
    if (Tcl_PkgProvide(interp, "Fsm", "1.0.17") != TCL_OK)
        return TCL_ERROR;
    // Kept as the command's client data; create_command resolves new path names against it.
    Tk_Window main = Tk_MainWindow(interp);
    if (main == nullptr)
        return TCL_ERROR;
    Tcl_CreateCommand(interp, "fsmwidget", create_command, main, nullptr);
    return TCL_OK;
}

int Fsm_DirectAPI(int /*argc*/, char** /*argv*/, const char** result)
{
    // Callers may pass null if they do not want the text. The string is static and must not be
    // released.
    if (result != nullptr)
        *result = "DirectAPI is not initialized";
    return 0;
}

void Fsm_stop_here() {}

}  // extern "C"
