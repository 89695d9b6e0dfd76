// The generation context and the layout driver: page generation phase by phase, the
// Sort and Analyze phases, net classification and the page frame.
#include "fsm/fsm_gen.h"

#include <cmath>
#include <cstring>

#include "fsm/fsm_core.h"
#include "fsm/fsm_dbg.h"
#include "fsm/fsm_host.h"
#include "fsm/fsm_layout.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_module.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_sort.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_text.h"
#include "fsm/fsm_trap.h"

namespace {

// Turns a page's comps and nets into a placed drawing by running phases in a fixed order over
// working lists held in the generation context. GeneratePage sorts out pages with nothing to do
// and opens the outer progress level; Generate lends the page's lists to the context, then sorts
// and cleans them; generate_detached levels the comps, classifies the nets and runs the phase
// table. Each phase sits between begin_phase and end_phase, and an interrupt reported there leads
// to abandon, which hands the lists back to the page. PageFrame comes last because it needs the
// final page size.
constexpr PageFormat default_format{2200, 1700, 50, 50, 2150, 1590, 20, 25, 5, 400, 40, 25};

int cmp_gain(const void* a, const void* b)
{
    // The sorted array holds pointers, so each argument is the address of a Comp pointer and needs
    // one more dereference.
    const Comp* x = *static_cast<Comp* const*>(a);
    const Comp* y = *static_cast<Comp* const*>(b);
    return x->gain < y->gain ? -1 : (x->gain > y->gain ? 1 : 0);
}

int cmp_net_name(const void* a, const void* b)
{
    const Net* x = *static_cast<Net* const*>(a);
    const Net* y = *static_cast<Net* const*>(b);
    return FsmNaturalCmp(x->name, y->name);
}

void sort_list(List list, FsmCmpFn cmp)
{
    // Lists of zero or one item, a null list included, return here before list->count is read. The
    // list's own pointer array is sorted in place.
    if (ListCount(list) > 1)
        FsmQSort(ListPtrs(list), static_cast<std::size_t>(list->count), sizeof(void*), cmp);
}

// Opens a phase; the caller closes it with end_phase.
void begin_phase(GenContext* ctx, const char* name, double fraction)
{
    if (GenDebug(ctx, dbg_group_netlist, dbg_trverbose))
        FsmLog_timed("%s", name);
    FsmLog_pbar_push(name, fraction, 1);
}

// Closes the level opened by begin_phase and is true when the run may go on; a nonzero pop result
// means an interrupt. Call it exactly once per begin_phase, on failure too, or the progress levels
// no longer match.
bool end_phase() { return FsmLog_pbar_pop_update() == 0; }

// After an interrupt: the split-off nets go back, the page takes the working lists
// and is ungenerated, and the context forgets it.
int abandon(GenContext* ctx, Page* page, List* unconnected)
{
    AppendList(&ctx->netList, *unconnected);
    ListFree(unconnected);
    // The page must own the lists again before Ungenerate runs on it, and the context drops its
    // pointers only afterwards.
    page->compList = ctx->compList;
    page->netList = ctx->netList;
    Ungenerate(ctx, page, true);
    ctx->compList = nullptr;
    ctx->netList = nullptr;
    ctx->page = nullptr;
    // Closes the outer "Gen" level that GeneratePage pushed; the phase's own level was already
    // popped by end_phase.
    FsmLog_pbar_pop_update();
    return 0;
}

}  // namespace

uint32_t GenDebugWord(const GenContext* ctx, int group)
{
    if (ctx == nullptr || ctx->settings == nullptr)
        return 0;
    return ctx->settings->debugWords[group];
}

bool GenDebug(const GenContext* ctx, int group, uint32_t bit)
{
    return (GenDebugWord(ctx, group) & bit) != 0;
}

void GenContextCreate(GenContext* ctx, PropertyBlock* settings)
{
    *ctx = GenContext{};
    ctx->incremental = 0;
    GenContextRefresh(ctx, settings);
    // largest is the maximum of the four spacings but never below 5: a compcomp of 5 or less
    // counts as 5. With compcomp 4, compnetY 8, compnetX 6 and netnet 10 it becomes 10. Null
    // settings leave the spacings at zero, so it is 5.
    int32_t cc = ctx->compcomp < 6 ? 5 : ctx->compcomp;
    for (int32_t v : {ctx->compnetY, ctx->compnetX, ctx->netnet})
        cc = v > cc ? v : cc;
    ctx->largest = cc;
}

void GenContextRefresh(GenContext* ctx, PropertyBlock* settings)
{
    ctx->widget = nullptr;
    ctx->settings = settings;
    if (settings == nullptr)
        return;
    ctx->compcomp = settings->debugValues[dbgv_compcomp];
    ctx->compnetY = settings->debugValues[dbgv_compnetY];
    ctx->compnetX = settings->debugValues[dbgv_compnetX];
    ctx->netnet = settings->debugValues[dbgv_netnet];
    // Without a positive grid step the grid is half the net spacing, so netnet 10 gives 5. It can
    // come out as 0, which SnapDown and SnapUp take as no grid.
    ctx->grid = settings->gridStep > 0 ? settings->gridStep : ctx->netnet / 2;
    // A context that already carries a 2200 by 1700 format with a nonzero band1 keeps it, along
    // with its level and height limits; only the spacings and the grid above follow the new
    // settings.
    if (ctx->format.width == 2200 && ctx->format.height == 1700 && ctx->format.band1 != 0)
        return;
    ctx->format = default_format;
    const int32_t width = settings->debugValues[dbgv_levellimwidth];
    // Counts how many levels of the given width fit into 2100, then adds the offset: width 300 and
    // offset 2 give 7 + 2 = 9. A width of zero or less counts as 350, which gives 6 and avoids a
    // division by zero.
    int32_t limit = (width > 0 ? 2100 / width : 2100 / 350) + settings->debugValues[dbgv_levellimoff];
    ctx->levelLimit = limit > 1000 ? 1000 : limit;
    // A percentage of 1540, multiplied before the division so that integer rounding loses little:
    // 50 gives 770.
    ctx->heightLimit = settings->debugValues[dbgv_heightlimpct] * 1540 / 100;
}

void GenContextDestroy(GenContext* ctx)
{
    ListFree(&ctx->levelBuckets);
    ListFree(&ctx->channelWidths);
    LayoutWorkFree(ctx);
}

// Rounds toward zero to a multiple of the grid by working on the magnitude and restoring the sign:
// with grid 10, 27 becomes 20 and -27 becomes -20. A grid of zero or less returns v unchanged.
int32_t SnapDown(const GenContext* ctx, int32_t v)
{
    if (ctx->grid <= 0)
        return v;
    const int32_t m = (v < 0 ? -v : v) / ctx->grid * ctx->grid;
    return v < 0 ? -m : m;
}

// Rounds away from zero, the mirror of SnapDown: with grid 10, 21 becomes 30 and -21 becomes -30,
// while exact multiples stay as they are.
int32_t SnapUp(const GenContext* ctx, int32_t v)
{
    if (ctx->grid <= 0)
        return v;
    const int32_t a = v < 0 ? -v : v;
    const int32_t m = (a + ctx->grid - 1) / ctx->grid * ctx->grid;
    return v < 0 ? -m : m;
}

// The comps form a tree when exactly one has no left pin and every other has exactly one. An empty
// list has no root and so counts as no tree. The result goes into settings->branching, which later
// decides whether the Place phase runs.
void TreeTest(GenContext* ctx)
{
    int roots = 0;
    bool tree = true;
    for (int i = 0; i < ListCount(ctx->compList); ++i) {
        const Comp* c = ListComp(ctx->compList, i);
        int left = 0;
        for (int j = 0; j < ListCount(c->pins); ++j)
            if ((CompPinAt(c, j)->flags & pin_Left) != 0)
                ++left;
        if (left == 0)
            ++roots;
        else if (left != 1)
            tree = false;
    }
    tree = tree && roots == 1;
    PropertyBlock* s = ctx->settings;
    if (s == nullptr)
        return;
    s->branching = tree ? 0 : 1;
    if (tree) {
        // Layout mode 2 survives a tree, while other modes fall back to 0. Without a tree only
        // mode 0 is replaced, by 1, so the other modes stay as set.
        if (s->layoutMode != 2)
            s->layoutMode = 0;
    } else if (s->layoutMode == 0) {
        s->layoutMode = 1;
    }
}

void SortNetlist(GenContext* ctx, bool enable)
{
    if (!enable)
        return;
    for (int i = 0; i < ListCount(ctx->compList); ++i) {
        Comp* c = ListComp(ctx->compList, i);
        int n = 0;
        for (int j = 0; j < ListCount(c->pins); ++j) {
            const CompPin* p = CompPinAt(c, j);
            if ((p->flags & pin_Left) != 0 && p->net != nullptr)
                ++n;
        }
        // gain serves as the sort key here and is overwritten: the number of left pins that carry
        // a net. Comps with few incoming connections therefore come first.
        c->gain = n;
    }
    sort_list(ctx->compList, cmp_gain);
    FsmLog_pbar_update("Comp", 0.5, 1);
    sort_list(ctx->netList, cmp_net_name);
    FsmLog_pbar_update("Net", 1.0, 1);
}

int GeneratePage(GenContext* ctx, Module* module, Page* page)
{
    if ((page->flags & page_Generated) != 0)
        return 1;
    // No comp list at all is a failure, whereas the empty list below succeeds with a page of size
    // zero and does not set page_Generated.
    if (page->compList == nullptr)
        return 0;
    if (ListCount(page->compList) == 0) {
        page->width = 0;
        page->height = 0;
        return 1;
    }
    // The matching pop is not in this function: Generate does it at its normal end and abandon
    // does it after an interrupt. Another caller of Generate has to push a level of its own.
    FsmLog_pbar_push("Gen", 1, 1);
    if (ListCount(page->compList) < 10)
        FsmLog_pbar_mute();
    // Points into the module only for the duration of the Generate call and is cleared right after
    // it, so that the context does not keep the address.
    ctx->keepList = module != nullptr ? &module->feeds : nullptr;
    if (module != nullptr)
        ctx->widget = module->core->handle;
    const int ok = Generate(ctx, page);
    ctx->keepList = nullptr;
    if (ok != 0)
        page->flags |= page_Generated;
    return ok;
}

namespace {
int generate_detached(GenContext* ctx, Page* page, List* unconnectedList);
}  // namespace

int Generate(GenContext* ctx, Page* page)
{
    PropertyBlock* s = ctx->settings;
    ctx->page = page;
    ctx->compList = page->compList;
    ctx->netList = page->netList;
    ctx->levelCount = page->levelCount;
    TreeTest(ctx);
    SizeSymbols(ctx);
    // Preplaced comps take their column from their x.
    {
        List pre = nullptr;
        bool anyPreplaced = false;
        for (int i = 0; i < ListCount(ctx->compList); ++i) {
            Comp* c = ListComp(ctx->compList, i);
            // Connector comps are left out; only states with a known or given position take part
            // in the column count.
            if ((c->flags & (comp_InConn | comp_OutConn)) != 0)
                continue;
            if ((c->flags & (comp_IncrPre | comp_Preplaced)) == 0)
                continue;
            ListAppend(&pre, c);
            anyPreplaced = anyPreplaced || (c->flags & comp_Preplaced) != 0;
        }
        if (anyPreplaced) {
            sort_list(pre, [](const void* a, const void* b) {
                const Comp* x = *static_cast<Comp* const*>(a);
                const Comp* y = *static_cast<Comp* const*>(b);
                if (x->x != y->x)
                    return x->x < y->x ? -1 : 1;
                // At equal x the comps that already have a level come first, so a Preplaced comp
                // in the same place does not shift them.
                const int px = (x->flags & comp_IncrPre) != 0 ? 0 : 1;
                const int py = (y->flags & comp_IncrPre) != 0 ? 0 : 1;
                return px - py;
            });
            // Each new x opens a column. A Preplaced comp takes that column, and comps with an
            // earlier level move right by the number of Preplaced comps before them. Levelled
            // comps at x 100 (level 1) and x 300 (level 2) with a Preplaced one at x 200 end up on
            // levels 1, 3 and 2.
            int column = 0, shift = 0;
            bool first = true;
            int32_t lastX = 0;
            for (int i = 0; i < ListCount(pre); ++i) {
                Comp* c = ListComp(pre, i);
                // The first comp opens column 1 whatever its x is; comparing with the initial
                // lastX of 0 would miss an x of zero or less.
                if (first || c->x > lastX)
                    ++column;
                first = false;
                lastX = c->x;
                if ((c->flags & comp_Preplaced) != 0) {
                    c->level = static_cast<int16_t>(column);
                    c->flags = (c->flags & ~comp_Preplaced) | comp_IncrPre;
                    ++shift;
                } else {
                    c->level = static_cast<int16_t>(c->level + shift);
                }
            }
        }
        ListFree(&pre);
        ctx->incremental = 0;
    }
    // Stays null until the nets are split below, so an interrupt in Sort or Analyze has no nets to
    // put back.
    List unconnected = nullptr;
    begin_phase(ctx, "Sort", 0.05);
    SortNetlist(ctx, s == nullptr || s->enablesort != 0);
    if (!end_phase())
        return abandon(ctx, page, &unconnected);

    begin_phase(ctx, "Analyze", 0.07);
    for (int i = 0; i < ListCount(ctx->netList); ++i) {
        // Drops the marks of an earlier run and keeps only the bits in the mask. ClassifyNets and
        // the phases set their flags anew, so a flag that must outlive regeneration has to be in
        // this mask.
        ListNet(ctx->netList, i)->flags &= 0xc0140c03;
        // Progress is polled once per 1000 items to keep the loop cheap. The break only leaves the
        // loop; end_phase below decides whether the page is abandoned.
        if ((i + 1) % 1000 == 0 && FsmLog_pbar_update("Net", 0.5, 1) != 0)
            break;
    }
    for (int i = 0; i < ListCount(ctx->compList); ++i) {
        Comp* c = ListComp(ctx->compList, i);
        // The connection bits are computed afresh by PageConnBits and joined to the few flags that
        // the mask keeps.
        c->flags = (c->flags & 0x1d0e0810) | PageConnBits(c);
        c->inSet = 0;
        c->inCnt = 0;
        if ((i + 1) % 1000 == 0 && FsmLog_pbar_update("Cmp", 1, 1) != 0)
            break;
    }
    if (GenDebug(ctx, dbg_group_netlist, dbg_dumppage))
        DumpPage(ctx, page);
    if (!end_phase())
        return abandon(ctx, page, &unconnected);

    // From here only the context holds the lists, and the phases may replace them. Every way out
    // has to store them back in the page: the normal end, abandon and the catch block.
    page->compList = nullptr;
    page->netList = nullptr;
    unconnected = SplitUnconnectedNets(&ctx->netList);
    try {
        return generate_detached(ctx, page, &unconnected);
    } catch (const FsmTrapError&) {
        // An internal error (or the -atlevel report) leaves through the trap: the page
        // gets its lists back first, so the database stays whole.
        AppendList(&ctx->netList, unconnected);
        ListFree(&unconnected);
        page->compList = ctx->compList;
        page->netList = ctx->netList;
        ctx->compList = nullptr;
        ctx->netList = nullptr;
        ctx->page = nullptr;
        throw;
    }
}

namespace {

// Runs everything after the split and returns 1, or 0 once abandon has restored the page. It is a
// function of its own so that one try block in Generate covers every phase; the split-off nets
// come by pointer so that the handler sees what is still to be put back.
int generate_detached(GenContext* ctx, Page* page, List* unconnectedList)
{
    PropertyBlock* s = ctx->settings;
    List& unconnected = *unconnectedList;

    // A page that arrives with a level count keeps the levels its comps already have.
    if (ctx->levelCount == 0) {
        begin_phase(ctx, "Levelize", 0.2);
        const int ok = LevelizePage(ctx, ctx->compList, 0, ListCount(ctx->compList), ctx->netList, false);
        page->levelCount = ctx->levelCount;
        // end_phase stands first in the condition so that the progress level is popped even when
        // levelling itself failed.
        if (!end_phase() || ok == 0)
            return abandon(ctx, page, &unconnected);
    }
    // Comps without a single connected pin go to the level numbered levelCount, whatever level
    // they had before; those with a nonzero diamond are exempt.
    for (int i = 0; i < ListCount(ctx->compList); ++i) {
        Comp* c = ListComp(ctx->compList, i);
        if (c->diamond != 0)
            continue;
        bool joined = false;
        for (int j = 0; j < ListCount(c->pins) && !joined; ++j)
            joined = CompPinAt(c, j)->net != nullptr;
        if (!joined)
            c->level = static_cast<int16_t>(ctx->levelCount);
    }
    ClassifyNets(ctx);

    struct PhaseRow {
        const char* name;
        double fraction;
        void (*run)(GenContext*);
        bool branchingOnly;
    };
    // The order is part of the algorithm, since each phase builds on the data its predecessors
    // left in the context. The fractions are progress positions and rise down the table. Place is
    // skipped for trees and when there are no settings.
    const PhaseRow rows[] = {
        {"Nets", 0.3, ProcessNets, false},    {"Place", 0.35, Place, true},
        {"PlaceNets", 0.4, PlaceNets, false}, {"SpaceY", 0.75, SpaceY, false},
        {"Track", 0.9, TrackPhase, false},    {"SpaceX", 0.92, SpaceX, false},
        {"Wire", 0.95, WirePhase, false},
    };
    for (const PhaseRow& r : rows) {
        if (r.branchingOnly && (s == nullptr || s->branching == 0))
            continue;
        begin_phase(ctx, r.name, r.fraction);
        r.run(ctx);
        // The watch runs before the interrupt check, so it also sees the result of a phase after
        // which the page is abandoned.
        if (ctx->phaseWatch.after != nullptr)
            ctx->phaseWatch.after(ctx, r.name, ctx->phaseWatch.data);
        if (!end_phase())
            return abandon(ctx, page, &unconnected);
    }

    // The split-off nets rejoin first so that ReleaseGenerated works on the complete net list. It
    // receives the lists by address and may change them, which is why the page takes them only
    // after the call.
    AppendList(&ctx->netList, unconnected);
    ListFree(&unconnected);
    ReleaseGenerated(&ctx->compList, &ctx->netList, ctx->keepList, ctx->incrementalMode, page->levelCount);
    page->compList = ctx->compList;
    page->netList = ctx->netList;
    ctx->compList = nullptr;
    ctx->netList = nullptr;
    PageFrame(page);
    FsmLog_flush();
    FsmLog_pbar_pop_update();
    return 1;
}

}  // namespace

void ClassifyNets(GenContext* ctx)
{
    List nets = ctx->netList;
    for (int i = 0; i < ListCount(nets); ++i) {
        Net* n = ListNet(nets, i);
        // Nets that already have a partner or lack two ends are skipped; the reads of pin
        // references 0 and 1 below rely on this.
        if ((n->flags & net_Paired) != 0 || ListCount(n->pinRefs) < 2 || ListCount(n->origPinRefs) < 2)
            continue;
        PinRef* ra = PinRefAt(n->pinRefs, 0);
        PinRef* rb = PinRefAt(n->pinRefs, 1);
        Comp* A = ra->comp;
        Comp* B = rb->comp;
        // A and B are the present ends of the net, S and T its original ones. Direction is judged
        // by the original ends, pin sides by the present ones.
        Comp* S = PinRefAt(n->origPinRefs, 0)->comp;
        Comp* T = PinRefAt(n->origPinRefs, 1)->comp;
        if (A == B) {
            n->flags |= net_SelfLoop;
            continue;
        }
        if (A->level == B->level) {
            n->flags |= net_SameLevel;
            continue;
        }
        // A net is backward when its original source lies on a higher level than its target: from
        // level 4 to 3 it gets net_Backward and net_BackOne, from 4 to 2 only net_Backward.
        const bool backward = S->level > T->level;
        if (backward) {
            n->flags |= net_Backward;
            if (S->level - T->level == 1)
                n->flags |= net_BackOne;
        }
        CompPin* pa = CompPinAt(A, ra->pin);
        CompPin* pb = CompPinAt(B, rb->pin);
        auto side = [](CompPin* p, uint32_t s) { p->flags = (p->flags & ~pin_Sides) | s; };
        // When an end faces away from the other comp, both pins are turned: the comp on the higher
        // level gets a left pin, the one on the lower level a right pin. This comes before the
        // partner search, which looks at right pins only.
        if (B->level < A->level && ((pa->flags & pin_Right) != 0 || (pb->flags & pin_Left) != 0)) {
            side(pa, pin_Left);
            side(pb, pin_Right);
        } else if (B->level > A->level && ((pb->flags & pin_Right) != 0 || (pa->flags & pin_Left) != 0)) {
            side(pb, pin_Left);
            side(pa, pin_Right);
        }
        if (!backward)
            continue;
        // Looks for a net running the opposite way between the same two comps. With a backward net
        // from X to Y, a net from Y to X on a right pin of the lower comp becomes its partner;
        // both are flagged and the search stops at the first match.
        Comp* lower = A->level < B->level ? A : B;
        for (int j = 0; j < ListCount(lower->pins); ++j) {
            CompPin* p = CompPinAt(lower, j);
            if ((p->flags & pin_Right) == 0 || p->net == nullptr || p->net == n)
                continue;
            Net* o = p->net;
            if ((o->flags & 0x50000000u) != 0)
                continue;
            if (NetSourceComp(o) == T && NetTargetComp(o) == S) {
                o->flags |= 0x90000000u;
                n->flags |= net_Paired;
                break;
            }
        }
    }
}

void PageFrame(Page* page)
{
    const PageFormat& F = page->format;
    const int32_t w = page->width, h = page->height;
    const int32_t bands = 2 * (F.band1 + F.band2 + F.band3);
    // A format width or height of 1700000000 or more stands for an open dimension: the frame then
    // grows with the drawing plus the bands on both sides, and no slack is computed.
    const bool wb = F.width < 1700000000, hb = F.height < 1700000000;
    int32_t sx = 0, fw = 0, sy = 0, fh = 0;
    if (wb) {
        // sx and sy are the room left over beside the drawing; a negative value means that it does
        // not fit.
        sx = F.right - w - F.marginX;
        fw = F.width;
    } else {
        fw = w + bands;
    }
    if (hb) {
        sy = F.bottom - h - F.marginY;
        fh = F.height;
    } else {
        fh = h + F.title3 + bands + F.title2;
    }
    if (sx < 0 || sy < 0) {
        // Enlarges the whole frame by the larger of the two relative overflows, so both directions
        // grow by the same ratio. With width 2200 and sx -220 the ratio is 0.1: sx rises to 0 and
        // fw to 2200 + 221 = 2421. The extra 1.5 rounds the frame up a little.
        if ((page->flags & page_Fit) != 0) {
            const double a = F.width != 0 ? -static_cast<double>(sx) / F.width : 0;
            const double b = F.height != 0 ? -static_cast<double>(sy) / F.height : 0;
            const double sc = a > b ? a : b;
            sx += static_cast<int32_t>(std::trunc(F.width * sc + 0.5));
            fh += static_cast<int32_t>(std::trunc(fh * sc + 1.5));
            sy += static_cast<int32_t>(std::trunc(F.height * sc + 0.5));
            fw += static_cast<int32_t>(std::trunc(fw * sc + 1.5));
        } else {
            // Without page_Fit only the direction that overflows grows, by exactly the missing
            // amount: sx -30 widens the frame by 30.
            if (sx < 0) {
                fw -= sx;
                sx = 0;
            }
            if (sy < 0) {
                fh -= sy;
                sy = 0;
            }
        }
    }
    // Half of the slack goes before the drawing, which centres it. The drawing keeps its
    // coordinates and the frame is placed around it: marginX 50 and sx 300 give ox 200, so a frame
    // 2200 wide runs from -200 to 2000.
    const int32_t ox = F.marginX + sx / 2, oy = F.marginY + sy / 2;
    page->frame = BBox{-ox, -oy, fw - ox, fh - oy};
    page->innerX = (F.band1 + F.band2) - ox;
    page->innerY = (F.band1 + F.band2) - oy;
    const int32_t iw = fw - 2 * (F.band1 + F.band2), ih = fh - 2 * (F.band1 + F.band2);
    // Aims at zones of about 200 units, with 2 to 26 across and 2 to 10 down. An inner width of
    // 2100 gives 10 zones of 210 each; the lower bound also keeps the divisors above zero.
    int n = iw / 200;
    n = n < 2 ? 2 : (n > 26 ? 26 : n);
    int m = ih / 200;
    m = m < 2 ? 2 : (m > 10 ? 10 : m);
    page->zoneStepX = iw / n;
    page->zoneStepY = ih / m;
}
