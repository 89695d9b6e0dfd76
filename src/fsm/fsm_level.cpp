// Level assignment: every comp of a page gets a level (a column) so that connections
// run from left to right wherever the machine allows.
//
// The run state is process-wide, like the rest of the layout's working state: one
// level assignment at a time.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/scope_guard.h"
#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_sort.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_trap.h"

namespace {

// Working state of one level assignment. LevelizePage resets the whole struct before each run, and
// the propagation functions read and write it directly instead of passing it along. Levels here
// are relative and can be negative; PostProcessLevels shifts them so that the lowest becomes 0.
struct LevelRun {
    GenContext* ctx;
    // Bounds the propagation at both ends: the right-to-left pass stops descending at -limit, the
    // left-to-right pass stops climbing just below limit. LevelizePage sets it to 30000 for an
    // unbounded run, which still fits the 16-bit level fields.
    int32_t limit;  // level limit
    // How far below zero a LevelBreak comp or net (nB) and a Latch net (nT) may be pushed before
    // its level is reset to -1 or left as it was.
    int32_t nB, nT;
    uint32_t dbg;  // level debug word
    int mode;      // 0 tree, 1 general, 2 centred
    // Running range of columns, widened as comps receive levels. It counts one extra column beyond
    // a comp unless the comp is an InConn (low side) or an OutConn (high side), so it can be wider
    // than the levels in use.
    int32_t lowest, highest;
    bool compact;
    // While set, the comp functions also give a level to an unlevelled net on the side they do not
    // propagate to, so that comps behind it find a level in a later pass.
    bool unassigned;  // SetUnassignedLevels is running
    double progressStep;
    double progress;
    bool interrupted;
    int depth;  // nesting of the propagation calls
    bool cut;   // the depth limit stopped a propagation in this pass
};

// Overwritten by LevelizePage, so two assignments must not overlap or nest.
LevelRun R;

// Propagation recurses along the machine's paths; beyond this depth a net takes its
// level without passing it on and the next pass of SetUnassignedLevels continues from
// there, so a long machine cannot exhaust the stack.
constexpr int max_depth = 4000;

bool trace_on() { return (R.dbg & dbg_trlevel) != 0; }

bool centred() { return R.mode == 2; }

// The centred mode ignores the sides of the pins: each pin passes both ways, and the direction
// comes from whether the DR or the DL functions are called. CentredAssign switches mode to 1 for
// its leftover comps, which brings the pin flags back into play.
bool pass_right(const CompPin* p) { return centred() || (p->flags & pin_PassRight) != 0; }
bool pass_left(const CompPin* p) { return centred() || (p->flags & pin_PassLeft) != 0; }

bool has_level(const Comp* c) { return (c->flags & comp_LevelSet) != 0; }
bool net_has_level(const Net* n) { return (n->flags & net_LevelSet) != 0; }

// Level fields are 16 bits wide, while the arithmetic is done in 32 bits.
int16_t lv(int32_t v) { return static_cast<int16_t>(v); }

// Applies fn to the comp and the members of its column group.
template <typename Fn>
void each_group(Comp* c, Fn fn)
{
    // The chain may end in null or lead back to c; both stop the loop. LevelFlags clears root, so
    // a comp stands alone until something links it again.
    fn(c);
    for (Comp* m = c->root; m != nullptr && m != c; m = m->root)
        fn(m);
}

// Such nets are left out of the propagation; DiamondLevels gives them their level afterwards.
bool diamond_source(const Net* n)
{
    const Comp* s = NetSourceComp(n);
    return s != nullptr && s->diamond != 0;
}

// Advances the progress by one comp and answers false once the progress bar asks to stop. With a
// step of zero, as in a bounded or empty run, the bar is not called and this cannot interrupt the
// run.
bool progress_point(const char* name)
{
    if (R.progressStep <= 0)
        return true;
    R.progress += R.progressStep;
    // A comp can be levelled more than once, so the sum of the steps may pass 1.
    if (R.progress > 1)
        R.progress = 1;
    if (FsmLog_pbar_update(name, R.progress, 1) != 0) {
        R.interrupted = true;
        return false;
    }
    return true;
}

bool setCompLevelDR(Comp* comp, int32_t L);

// Right-to-left half of the propagation for nets. A net at level L runs between columns L and L +
// 1, so comps that feed it through right-passing pins must stand at L or lower; those that stand
// higher or have no level are pulled down to L. Answers false only when the run was interrupted.
bool setNetLevelDR(Net* net, int32_t L)
{
    if ((net->flags & net_Large) != 0 || diamond_source(net))
        return true;
    const DepthGuard guard(R.depth);
    if (guard.depth() > max_depth) {
        R.cut = true;
        // The net keeps the level but its comps are not visited. Setting cut makes
        // SetUnassignedLevels run another pass, which picks the comps up from this net.
        net->level = lv(L);
        net->flags |= net_LevelSet;
        return true;
    }
    // Compact mode raises L to just left of the furthest levelled comp that the net enters, so the
    // net is not dragged further left than needed. With entered comps at levels 3 and 5 and L = 1,
    // L becomes first 2 and then 4.
    if (R.compact) {
        for (int i = 0; i < ListCount(net->pinRefs); ++i) {
            const PinRef* r = PinRefAt(net->pinRefs, i);
            const CompPin* p = CompPinAt(r->comp, r->pin);
            if (p == nullptr || !pass_left(p) || !has_level(r->comp))
                continue;
            if (r->comp->level - 1 > L) {
                if (trace_on())
                    FsmLog_trace("setNetLevelDR net %s: reset level from %d to %d, comp %s\n", net->name, L,
                                 r->comp->level - 1, r->comp->name);
                L = r->comp->level - 1;
            }
        }
    }
    // Stops a loop in the machine from pushing its marked nets ever further left. With nB = 2, a
    // LevelBreak net asked to take -3 keeps the level it has, or starts at -1 if it has none.
    if (((net->flags & net_LevelBreak) != 0 && L < -R.nB) || ((net->flags & net_Latch) != 0 && L < -R.nT)) {
        if (net_has_level(net))
            return true;
        L = -1;
    }
    if (trace_on())
        FsmLog_trace("setNetLevelDR=%d net %s, prior: level=%d\n", L, net->name, net->level);
    // The visit mark lasts only while this call is running. It keeps the comps below from coming
    // back to the same net, and clearing it at the end lets another path lower the net again.
    net->flags |= net_LevelSet | net_Visit;
    net->level = lv(L);
    bool ok = true;
    for (int i = 0; i < ListCount(net->pinRefs) && ok; ++i) {
        const PinRef* r = PinRefAt(net->pinRefs, i);
        const CompPin* p = CompPinAt(r->comp, r->pin);
        // A comp with the visit mark is already being levelled further up the call chain; entering
        // it again would follow a cycle.
        if (p == nullptr || !pass_right(p) || (r->comp->flags & comp_Visit) != 0)
            continue;
        if (!has_level(r->comp) || r->comp->level > L)
            ok = setCompLevelDR(r->comp, L);
    }
    net->flags &= ~net_Visit;
    return ok;
}

// Right-to-left half for comps: places the comp and its column group at L or lower, then passes L
// - 1 to the nets on its left-passing pins. Comps outside the cluster and diamonds are skipped,
// which counts as success.
bool setCompLevelDR(Comp* comp, int32_t L)
{
    if ((comp->flags & comp_InCluster) == 0 || comp->diamond != 0)
        return true;
    if (trace_on())
        FsmLog_trace("setCompLevelDR=%d comp %s, prior: level=%d\n", L, comp->name, comp->level);
    // Same guard as for nets. The level flag is set before L is reset, so the search for lower net
    // levels below is skipped and the comp really lands on -1.
    if ((comp->flags & comp_LevelBreak) != 0 && L < -R.nB) {
        if (has_level(comp))
            return true;
        comp->flags |= comp_LevelSet;
        L = -1;
    }
    // A first level must respect all right-passing nets of the group that already have one, not
    // just the net that led here. With L = -1 and such nets at -1 and -3, the comp gets -3.
    if (!has_level(comp)) {
        each_group(comp, [&](Comp* m) {
            for (int i = 0; i < ListCount(m->pins); ++i) {
                const CompPin* p = CompPinAt(m, i);
                if (p->net == nullptr || !pass_right(p) || !net_has_level(p->net) || p->net->level >= L)
                    continue;
                if (trace_on()) {
                    if (m == comp)
                        FsmLog_trace("setCompLevelDR=%d reset to %d\n", L, p->net->level);
                    else
                        FsmLog_trace(".. col group comp %s level=%d, new:level=%d\n", m->name, m->level,
                                     p->net->level);
                }
                L = p->net->level;
            }
        });
    }
    // The whole group shares one column, and all its members are marked as visited so that the
    // recursion cannot enter the group through another member.
    each_group(comp, [&](Comp* m) {
        m->flags |= comp_LevelSet | comp_Visit;
        m->level = lv(L);
    });
    // An ordinary comp needs one more column to its left, because PostProcessLevels keeps the
    // lowest column for InConn comps.
    const int32_t low = (comp->flags & comp_InConn) != 0 ? L : L - 1;
    if (low < R.lowest)
        R.lowest = low;
    const bool centre = (comp->flags & comp_Center) != 0 && centred();
    bool ok = true;
    for (int i = 0; i < ListCount(comp->pins) && ok; ++i) {
        const CompPin* p = CompPinAt(comp, i);
        Net* n = p->net;
        if (n == nullptr || (n->flags & net_Visit) != 0)
            continue;
        // Nets at level 0 or higher on a centre comp lead to the right half; pulling them left
        // would mix the two halves.
        if (centre && net_has_level(n) && n->level >= 0)
            continue;
        // At the limit the net stays on the comp's level instead of going lower, so the descent
        // ends. With limit 100, a comp at -100 hands -100 to its nets.
        const int32_t netL = L <= -R.limit ? L : L - 1;
        // A net that already lies at netL or lower is left alone. Levels only fall in this
        // direction and have a floor, which is what ends the recursion.
        if (pass_left(p) && (!net_has_level(n) || (n->level > netL && netL >= -R.limit))) {
            ok = setNetLevelDR(n, netL);
        } else if (R.unassigned && !net_has_level(n) && pass_right(p)) {
            // Outside the limit case this is L, the comp's own level. The net is only marked, not
            // followed; SetUnassignedLevels finds the comps on its other end later.
            n->level = lv(netL + 1);
            n->flags |= net_LevelSet;
        }
    }
    // Runs on failure too, so an interrupted propagation leaves no visit marks on the group.
    each_group(comp, [](Comp* m) { m->flags &= ~comp_Visit; });
    if (ok && !progress_point("DR"))
        return false;
    return ok;
}

void setCompLevelDL(Comp* comp, int32_t L);

// Left-to-right counterpart of setNetLevelDR: comps entered through left-passing pins are pushed
// to at least one column right of the net. It has no result because progress is not reported in
// this direction, so it cannot be interrupted.
void setNetLevelDL(Net* net, int32_t L)
{
    if ((net->flags & net_Large) != 0 || diamond_source(net))
        return;
    const DepthGuard guard(R.depth);
    if (guard.depth() > max_depth) {
        R.cut = true;
        net->level = lv(L);
        net->flags |= net_LevelSet;
        return;
    }
    if (trace_on())
        FsmLog_trace("setNetLevelDL=%d net %s, prior: level=%d\n", L, net->name, net->level);
    net->flags |= net_LevelSet | net_Visit;
    net->level = lv(L);
    // The last usable level is limit - 1. With limit 100, a net at 99 passes on 99 rather than
    // 100, and its comps then share its level.
    const int32_t next = L + 1 >= R.limit ? L : L + 1;
    for (int i = 0; i < ListCount(net->pinRefs); ++i) {
        const PinRef* r = PinRefAt(net->pinRefs, i);
        const CompPin* p = CompPinAt(r->comp, r->pin);
        if (p == nullptr || !pass_left(p) || (r->comp->flags & comp_Visit) != 0)
            continue;
        if (!has_level(r->comp) || r->comp->level < next)
            setCompLevelDL(r->comp, next);
    }
    net->flags &= ~net_Visit;
}

// Left-to-right half for comps: sets the level of the comp and its group, then raises the nets on
// its right-passing pins.
void setCompLevelDL(Comp* comp, int32_t L)
{
    if ((comp->flags & comp_InCluster) == 0 || comp->diamond != 0)
        return;
    if (trace_on())
        FsmLog_trace("setCompLevelDL=%d comp %s, prior: level=%d\n", L, comp->name, comp->level);
    // A comp without a level goes one column right of the highest levelled net that enters it,
    // starting from L - 1 so that the result does not drop below L unless the limit holds it back.
    // With L = 2 and entering nets at 1 and 4, v goes from 1 to 4 and the comp gets 5.
    if (!has_level(comp)) {
        int32_t v = L - 1;
        for (int i = 0; i < ListCount(comp->pins); ++i) {
            const CompPin* p = CompPinAt(comp, i);
            if (p->net != nullptr && pass_left(p) && net_has_level(p->net) && p->net->level > v)
                v = p->net->level;
        }
        if (v + 1 < R.limit)
            v += 1;
        if (v != L && trace_on())
            FsmLog_trace("setCompLevelDL=%d reset to %d\n", L, v);
        L = v;
    }
    each_group(comp, [&](Comp* m) {
        m->flags |= comp_LevelSet | comp_Visit;
        m->level = lv(L);
    });
    // Mirrors the low side: an ordinary comp reserves a column to its right, an OutConn may stand
    // in the last one.
    const int32_t high = (comp->flags & comp_OutConn) != 0 ? L : L + 1;
    if (high > R.highest)
        R.highest = high;
    for (int i = 0; i < ListCount(comp->pins); ++i) {
        const CompPin* p = CompPinAt(comp, i);
        Net* n = p->net;
        if (n == nullptr || (n->flags & net_Visit) != 0)
            continue;
        if (pass_right(p)) {
            // A net with several levelled sources takes the level of the leftmost one, so that it
            // starts early enough for all of them. With sources at 3 and 1, netL is 1 and the net
            // is not raised beyond that.
            int32_t netL = L;
            for (int j = 0; j < ListCount(n->pinRefs); ++j) {
                const PinRef* r = PinRefAt(n->pinRefs, j);
                const CompPin* q = CompPinAt(r->comp, r->pin);
                if (q != nullptr && pass_right(q) && has_level(r->comp) && r->comp->level < netL)
                    netL = r->comp->level;
            }
            if (!net_has_level(n) || n->level < netL)
                setNetLevelDL(n, netL);
        } else if (pass_left(p) && R.unassigned && !net_has_level(n)) {
            // Gives a net on the left side a level just before the comp without following it, so
            // comps at its other end can be placed in a later pass.
            n->level = lv(L - 1);
            n->flags |= net_LevelSet;
        }
    }
    each_group(comp, [](Comp* m) { m->flags &= ~comp_Visit; });
}

enum class Dir { LR, RL };

// Levels the remaining comps of the range in repeated passes. A comp next to a levelled net is
// placed from that net, and the nested propagation spreads further from there. When a pass places
// nothing, one waiting comp is chosen as a new start. Answers false when the run was interrupted.
bool SetUnassignedLevels(List comps, int first, int count, Dir dir)
{
    const bool saved = R.unassigned;
    R.unassigned = true;
    bool ok = true;
    while (ok) {
        bool levelled = false;
        Comp* candidate = nullptr;
        R.cut = false;
        for (int i = first; i < first + count && ok; ++i) {
            Comp* c = ListComp(comps, i);
            const bool centre = centred() && (c->flags & comp_Center) != 0;
            if (c->diamond != 0)
                continue;
            // Centre comps pass this test even though they have a level, so each pass spreads
            // again from them to their nets.
            if (!centre && ((c->flags & comp_InCluster) == 0 || has_level(c)))
                continue;
            // Sentinel outside normal levels. Left to right, the bound becomes the highest net
            // entering the comp; right to left, the lowest net leaving it.
            int32_t bound = dir == Dir::LR ? -30000 : 30000;
            bool hasNets = false, hasLevelled = centre;
            for (int j = 0; j < ListCount(c->pins); ++j) {
                const CompPin* p = CompPinAt(c, j);
                // A net with a single pin connects nothing and cannot place the comp.
                if (p->net == nullptr || ListCount(p->net->pinRefs) < 2)
                    continue;
                hasNets = true;
                if (!net_has_level(p->net))
                    continue;
                if (dir == Dir::LR && pass_left(p)) {
                    hasLevelled = true;
                    if (p->net->level > bound)
                        bound = p->net->level;
                } else if (dir == Dir::RL && pass_right(p)) {
                    hasLevelled = true;
                    if (p->net->level < bound)
                        bound = p->net->level;
                }
            }
            // Connected, but not to anything levelled yet. Connectors go straight to the outer
            // columns; of the others, the first is remembered as a possible start, and the first
            // Latch comp takes precedence over it.
            if (hasNets && !hasLevelled) {
                if ((c->flags & comp_InConn) != 0) {
                    setCompLevelDL(c, R.lowest);
                    levelled = true;
                } else if ((c->flags & comp_OutConn) != 0) {
                    ok = setCompLevelDR(c, R.highest);
                    levelled = true;
                } else if (candidate == nullptr ||
                           ((c->flags & comp_Latch) != 0 && (candidate->flags & comp_Latch) == 0)) {
                    candidate = c;
                }
            } else if (hasLevelled) {
                // Left to right the comp must lie beyond its highest entering net: nets at 2 and 4
                // give 5. Right to left it may share the level of its lowest leaving net, so no
                // offset is added.
                if (dir == Dir::LR)
                    setCompLevelDL(c, bound + 1);
                else
                    ok = setCompLevelDR(c, bound);
                levelled = true;
            } else {
                // Comps without a net of two or more pins have no neighbours to follow and go just
                // inside the right edge.
                c->level = lv(R.highest - 1);
                c->flags |= comp_LevelSet;
                levelled = true;
            }
        }
        // Nets levelled at the depth limit have not reached their comps yet. The next pass places
        // those comps before a new start is considered.
        if (ok && R.cut)
            continue;  // a cut propagation goes on from its nets
        if (!ok || candidate == nullptr)
            break;
        // A new start is seeded only when the pass placed nothing; otherwise the candidate may
        // still get its level from a neighbour in the next pass.
        if (!levelled) {
            if (dir == Dir::LR)
                setCompLevelDL(candidate, 0);
            else
                ok = setCompLevelDR(candidate, R.highest - 1);
        }
    }
    R.unassigned = saved;
    return ok && !R.interrupted;
}

// Tree mode: breadth-first walk from the start comp in which a comp's level is its distance from
// the root, capped below the limit. Comps the walk does not reach stay unlevelled, and
// PostProcessLevels handles them.
void TreeAssign(List comps, int first, int count)
{
    Comp* root = nullptr;
    for (int i = first; i < first + count; ++i) {
        Comp* c = ListComp(comps, i);
        if (has_level(c))
            continue;
        bool waits = false;
        for (int j = 0; j < ListCount(c->pins) && !waits; ++j) {
            const CompPin* p = CompPinAt(c, j);
            waits = p->net != nullptr && ListCount(p->net->pinRefs) >= 2;
        }
        if (waits) {
            // If several comps carry the start flag, the last one in the range wins; if none
            // qualifies, the first comp of the range becomes the root.
            if ((c->flags & comp_Start) != 0)
                root = c;
        } else {
            c->level = lv(R.highest - 1);
            c->flags |= comp_LevelSet;
        }
    }
    if (root == nullptr && count > 0)
        root = ListComp(comps, first);
    if (root == nullptr)
        return;
    root->level = 0;
    root->flags |= comp_LevelSet | comp_Visit;
    const int32_t h = (root->flags & comp_OutConn) != 0 ? 0 : 1;
    if (R.highest < h)
        R.highest = h;
    List queue = nullptr;
    ListAppend(&queue, root);
    int order = 0;
    // The list grows while it is read, so the count is taken again on each turn.
    for (int q = 0; q < ListCount(queue); ++q) {
        Comp* c = ListComp(queue, q);
        // Stores the visiting order, counted from 1, in y.
        c->y = ++order;
        for (int j = 0; j < ListCount(c->pins); ++j) {
            Net* n = CompPinAt(c, j)->net;
            if (n == nullptr || (n->flags & net_Visit) != 0)
                continue;
            if (net_has_level(n) && n->level >= c->level)
                continue;
            // Levels do not fall along the queue, so when several comps of a net are visited, the
            // net ends up with the level of the last and deepest one.
            n->level = c->level;
            n->flags |= net_LevelSet;
            const int32_t next = c->level + 1 >= R.limit ? c->level : c->level + 1;
            for (int k = 0; k < ListCount(n->pinRefs); ++k) {
                Comp* o = PinRefAt(n->pinRefs, k)->comp;
                // The visit mark stays set for the rest of the walk, so each comp is queued once
                // and keeps the level of its shortest path.
                if ((o->flags & comp_Visit) != 0)
                    continue;
                if (has_level(o) && o->level >= next)
                    continue;
                o->level = lv(next);
                o->flags |= comp_LevelSet | comp_Visit;
                const int32_t high = (o->flags & comp_OutConn) != 0 ? next : next + 1;
                if (high > R.highest)
                    R.highest = high;
                ListAppend(&queue, o);
            }
        }
    }
    ListFree(&queue);
}

// General assignment. The order matters: OutConn comps are fixed at 0 and pull their sources left,
// then the LevelBreak comps that are still free start at -1, and only then are the rest placed
// around these anchors.
bool LevelAssign(List comps, int first, int count)
{
    // Comps with a preset level are not accepted here, since the propagation would overwrite it.
    for (int i = first; i < first + count; ++i) {
        Comp* c = ListComp(comps, i);
        if ((c->flags & comp_IncrPre) != 0)
            FsmLog_fatal("LevelAssign: comp %s has unexpected flags %x", c->name, c->flags);
    }
    for (int i = first; i < first + count; ++i) {
        Comp* c = ListComp(comps, i);
        if ((c->flags & comp_OutConn) == 0)
            continue;
        if (trace_on())
            FsmLog_trace("+ CompFOutConn %s, level=0\n", c->name);
        if (!setCompLevelDR(c, 0))
            return false;
    }
    for (int i = first; i < first + count; ++i) {
        Comp* c = ListComp(comps, i);
        if ((c->flags & comp_LevelBreak) == 0 || has_level(c))
            continue;
        if (trace_on())
            FsmLog_trace("+ LevelBreak %s, level=-1\n", c->name);
        if (!setCompLevelDR(c, -1))
            return false;
    }
    if (trace_on())
        FsmLog_trace("* SetUnassignedLevels\n");
    if (R.mode == 0)
        TreeAssign(comps, first, count);
    else if (!SetUnassignedLevels(comps, first, count, Dir::LR))
        return false;
    if (trace_on())
        FsmLog_trace("* CorrectOutOfBoundsLevels\n");
    return !R.interrupted;
}

// Clears the marks of an earlier run and derives for each pin of the nets whether it passes left
// or right. Comps with a preset level keep it; their number is the result. Also used to wipe
// partial levels after a failed run.
int LevelFlags(List comps, List nets)
{
    int incr = 0;
    for (int i = 0; i < ListCount(comps); ++i) {
        Comp* c = ListComp(comps, i);
        c->flags &= ~(comp_LevelSet | comp_Visit | comp_LevelBreak | comp_InCluster);
        c->root = nullptr;
        if ((c->flags & comp_IncrPre) != 0)
            ++incr;
        else
            c->level = 0;
    }
    for (int i = 0; i < ListCount(nets); ++i) {
        Net* n = ListNet(nets, i);
        n->flags &= ~(net_LevelSet | net_Visit | net_LevelBreak | net_Latch);
        n->level = 0;
        const int pins = ListCount(n->pinRefs);
        uint32_t f = 0;
        int nI = 0, nO = 0;
        bool topBottom = false, anyRight = false, anySource = false, anyInOut = false;
        for (int j = 0; j < pins; ++j) {
            const PinRef* r = PinRefAt(n->pinRefs, j);
            CompPin* p = CompPinAt(r->comp, r->pin);
            if (p == nullptr)
                continue;
            p->flags &= ~(pin_PassLeft | pin_PassRight);
            const bool source = (p->flags & pin_Source) != 0;
            anySource = anySource || source;
            anyInOut = anyInOut || (p->flags & (pin_Source | pin_Target)) != 0;
            // The right side is tested first, so it wins if a pin has both side flags. A pin with
            // no side at all counts as a left pin.
            if ((p->flags & pin_Right) != 0) {
                p->flags |= pin_PassRight;
                ++nO;
                anyRight = true;
            } else if ((p->flags & pin_Left) != 0 || (p->flags & pin_Sides) == 0) {
                p->flags |= pin_PassLeft;
                ++nI;
            } else {
                topBottom = true;
                // On the top or bottom the role decides: a pure source passes right, as does the
                // lone pin of a net; the others pass left.
                if ((source && (p->flags & pin_Target) == 0) || pins == 1) {
                    p->flags |= pin_PassRight;
                    if (source)
                        ++nO;
                } else {
                    p->flags |= pin_PassLeft;
                    if (!source)
                        ++nI;
                }
            }
            f |= p->flags & (pin_PassLeft | pin_PassRight);
        }
        if (trace_on())
            FsmLog_trace("LevelFlags net %s f=%x nB=%d nT=%d nF=%d nI=%d nO=%d\n", n->name, f, 0, 0, 0, nI,
                         nO);
        // No pin of the net passes right, so nothing would place it from its source end. Its top
        // and bottom pins are turned to pass right, except pure targets. A net whose pins are all
        // targets is left as it is. Example: two top pins that are both source and target first
        // get the left flag, then both are switched.
        if (topBottom && (f & pin_PassRight) == 0 && !anyRight && !(!anySource && anyInOut)) {
            for (int j = 0; j < pins; ++j) {
                const PinRef* r = PinRefAt(n->pinRefs, j);
                CompPin* p = CompPinAt(r->comp, r->pin);
                if (p == nullptr || (p->flags & (pin_Top | pin_Bottom)) == 0)
                    continue;
                if ((p->flags & (pin_Source | pin_Target)) == pin_Target)
                    continue;
                p->flags = (p->flags & ~pin_PassLeft) | pin_PassRight;
            }
        }
    }
    return incr;
}

// Marks the net as a place where a cycle or an outgoing path may be cut, together with the cluster
// comps that feed it. LevelAssign later starts those comps at -1.
void break_net(Net* n)
{
    n->flags |= net_LevelBreak;
    for (int j = 0; j < ListCount(n->pinRefs); ++j) {
        const PinRef* r = PinRefAt(n->pinRefs, j);
        const CompPin* p = CompPinAt(r->comp, r->pin);
        if (p != nullptr && (r->comp->flags & comp_InCluster) != 0 && pass_right(p))
            r->comp->flags |= comp_LevelBreak;
    }
}

void initLevelFlags(List comps, int first, int count, List nets)
{
    // Must come first: it clears the cluster marks set next and sets the pin directions that
    // break_net reads.
    LevelFlags(comps, nets);
    // The whole range is marked before a net is broken, because break_net skips comps outside the
    // cluster.
    for (int i = first; i < first + count; ++i)
        ListComp(comps, i)->flags |= comp_InCluster;
    for (int i = first; i < first + count; ++i) {
        Comp* c = ListComp(comps, i);
        if ((c->flags & comp_OutConn) != 0) {
            // Only the first pin of an OutConn is looked at.
            const CompPin* p = CompPinAt(c, 0);
            if (p != nullptr && p->net != nullptr && (p->net->flags & net_LevelBreak) == 0)
                break_net(p->net);
        } else if ((c->flags & comp_Latch) != 0) {
            for (int j = 0; j < ListCount(c->pins); ++j) {
                const CompPin* p = CompPinAt(c, j);
                if (p->net != nullptr && pass_right(p))
                    p->net->flags |= net_Latch;
            }
        }
    }
    for (int i = 0; i < ListCount(nets); ++i) {
        Net* n = ListNet(nets, i);
        if ((n->flags & net_LevelBreak) != 0)
            continue;
        if (centred())
            n->flags &= ~net_LevelSet;
        bool outside = false, clusterRight = false;
        for (int j = 0; j < ListCount(n->pinRefs); ++j) {
            const PinRef* r = PinRefAt(n->pinRefs, j);
            const CompPin* p = CompPinAt(r->comp, r->pin);
            if ((r->comp->flags & comp_InCluster) == 0)
                outside = true;
            else if (p != nullptr && pass_right(p))
                clusterRight = true;
        }
        // A net that is fed from the cluster and also touches comps outside it leaves the cluster,
        // so it is treated like one going to an OutConn.
        if (outside && clusterRight)
            break_net(n);
    }
}

// Centred assignment. Answers false when there is no branch (mode 1 is used instead).
bool CentredAssign(List comps, int first, int count)
{
    // gain and x serve as scratch fields here: gain holds the size of a branch without its head, x
    // its side (-1 left, 1 right, 0 not in a branch).
    for (int i = first; i < first + count; ++i) {
        Comp* c = ListComp(comps, i);
        c->gain = 0;
        c->x = 0;
    }
    List centres = nullptr, heads = nullptr;
    for (int i = first; i < first + count; ++i) {
        Comp* c = ListComp(comps, i);
        if ((c->flags & comp_Center) == 0)
            continue;
        c->level = 0;
        c->flags |= comp_LevelSet;
        ListAppend(&centres, c);
    }
    // Reach marks live in inSet while the branches are split.
    for (int i = first; i < first + count; ++i)
        ListComp(comps, i)->inSet = 0;
    // Marks everything reachable from head without passing through a centre comp, using its own
    // stack rather than recursion. Only comps with a lower mark are entered, so a later walk with
    // mark 2 can cover comps marked 1. With an owner, fwdLink records the branch head; the head
    // itself is not counted.
    auto reach = [&](Comp* head, int16_t mark, Comp* owner, int* counted) {
        List stack = nullptr;
        ListAppend(&stack, head);
        head->inSet = mark;
        if (owner != nullptr)
            head->fwdLink = owner;
        while (ListCount(stack) > 0) {
            Comp* c = ListComp(stack, stack->count - 1);
            stack->count -= 1;
            for (int j = 0; j < ListCount(c->pins); ++j) {
                const Net* n = CompPinAt(c, j)->net;
                if (n == nullptr)
                    continue;
                // Only the first two pin references of a net are followed.
                for (int k = 0; k < 2 && k < ListCount(n->pinRefs); ++k) {
                    Comp* o = PinRefAt(n->pinRefs, k)->comp;
                    if ((o->flags & comp_Center) != 0 || o->inSet >= mark)
                        continue;
                    o->inSet = mark;
                    if (owner != nullptr)
                        o->fwdLink = owner;
                    if (counted != nullptr)
                        ++*counted;
                    ListAppend(&stack, o);
                }
            }
        }
        ListFree(&stack);
    };
    for (int i = 0; i < ListCount(centres); ++i) {
        Comp* c = ListComp(centres, i);
        for (int j = 0; j < ListCount(c->pins); ++j) {
            const Net* n = CompPinAt(c, j)->net;
            if (n == nullptr)
                continue;
            for (int k = 0; k < 2 && k < ListCount(n->pinRefs); ++k) {
                Comp* o = PinRefAt(n->pinRefs, k)->comp;
                if ((o->flags & comp_Center) != 0 || o->inSet != 0)
                    continue;
                ListAppend(&heads, o);
                // Marking the whole branch at once means that a branch attached to several centre
                // pins yields one head instead of one per pin.
                reach(o, 1, nullptr, nullptr);
                break;
            }
        }
    }
    // The centre comps keep level 0 and their level flag when this answers false, so the general
    // assignment that follows builds around them.
    if (ListCount(heads) == 0) {
        ListFree(&centres);
        ListFree(&heads);
        return false;
    }
    for (int i = 0; i < ListCount(heads); ++i) {
        Comp* h = ListComp(heads, i);
        // This head was already swallowed by the branch of an earlier one.
        if (h->inSet >= 2)
            continue;
        int counted = 0;
        reach(h, 2, h, &counted);
        h->gain = counted;
    }
    List real = nullptr;
    // Only heads that own their branch are kept; the swallowed ones point to another comp.
    for (int i = 0; i < ListCount(heads); ++i)
        if (ListComp(heads, i)->fwdLink == ListComp(heads, i))
            ListAppend(&real, ListComp(heads, i));
    // Largest branches first, so that the smaller ones can even out the two sides.
    if (ListCount(real) > 1)
        FsmQSort(ListPtrs(real), static_cast<std::size_t>(real->count), sizeof(void*),
                 [](const void* a, const void* b) {
                     const Comp* x = *static_cast<Comp* const*>(a);
                     const Comp* y = *static_cast<Comp* const*>(b);
                     return y->gain < x->gain ? -1 : (y->gain > x->gain ? 1 : 0);
                 });
    int32_t left = 0, right = 0;
    for (int i = 0; i < ListCount(real); ++i) {
        Comp* h = ListComp(real, i);
        // Each branch goes to the lighter side, a tie to the right. Branches of 5, 3 and 2 comps
        // go right (0:5), left (3:5) and left (5:5). The + 1 adds the head that gain leaves out.
        if (left < right) {
            h->x = -1;
            left += h->gain + 1;
        } else {
            h->x = 1;
            right += h->gain + 1;
        }
    }
    // Copies the side of the head to its whole branch and releases the scratch fields. This must
    // happen before the lists are built, because they are sorted out by x.
    for (int i = first; i < first + count; ++i) {
        Comp* c = ListComp(comps, i);
        if ((c->flags & comp_Center) == 0 && c->fwdLink != nullptr && c->inSet >= 2)
            c->x = c->fwdLink->x;
        c->inSet = 0;
        c->fwdLink = nullptr;
    }
    ListFree(&heads);
    ListFree(&real);

    R.lowest = 0;
    R.highest = 2;
    List leftList = nullptr, rightList = nullptr;
    for (int i = first; i < first + count; ++i) {
        Comp* c = ListComp(comps, i);
        // Centre comps go into both lists, since each half is spread out from them.
        if ((c->flags & comp_Center) != 0) {
            ListAppend(&leftList, c);
            ListAppend(&rightList, c);
        } else if (c->x < 0) {
            ListAppend(&leftList, c);
        } else if (c->x > 0) {
            ListAppend(&rightList, c);
        }
    }
    for (int i = 0; i < ListCount(centres); ++i) {
        Comp* c = ListComp(centres, i);
        c->level = 0;
        c->flags |= comp_LevelSet;
        const int32_t low = (c->flags & comp_InConn) != 0 ? 0 : -1;
        if (R.lowest > low)
            R.lowest = low;
        if ((c->flags & comp_OutConn) != 0) {
            if (R.highest < 0)
                R.highest = 0;
        } else if (R.highest < 1) {
            R.highest = 1;
        }
        for (int j = 0; j < ListCount(c->pins); ++j) {
            Net* n = CompPinAt(c, j)->net;
            if (n == nullptr || net_has_level(n))
                continue;
            for (int k = 0; k < 2 && k < ListCount(n->pinRefs); ++k) {
                const Comp* o = PinRefAt(n->pinRefs, k)->comp;
                if (o == c)
                    continue;
                // Nets to the right half start at level 0, directly after the centre column, and
                // nets to the left half at -1, directly before it.
                if (o->x > 0) {
                    n->level = 0;
                    n->flags |= net_LevelSet;
                } else if (o->x < 0) {
                    n->level = -1;
                    n->flags |= net_LevelSet;
                } else {
                    // The net leads to a comp on neither side, such as another centre. The visit
                    // mark makes the comp functions skip it, so it does not carry levels from one
                    // centre to the next.
                    n->flags |= net_Visit;
                }
            }
        }
    }
    if ((R.dbg & dbg_trlevelincr) != 0)
        FsmLog_trace(" -trlevelincr: min/max=[%d..%d]  %d nets assigned\n", R.lowest, R.highest, 0);
    if (trace_on() || (R.dbg & dbg_trlevelincr) != 0)
        FsmLog_trace("* SetUnassignedLevels\n");
    // Left half first, running right to left from the nets at -1, then the right half from the
    // nets at 0. All pins pass both ways in this mode, so Dir alone decides on which side of a net
    // a comp lands.
    bool ok = SetUnassignedLevels(leftList, 0, ListCount(leftList), Dir::RL);
    if (ok)
        ok = SetUnassignedLevels(rightList, 0, ListCount(rightList), Dir::LR);
    if (ok) {
        List rest = nullptr;
        for (int i = first; i < first + count; ++i)
            if (!has_level(ListComp(comps, i)))
                ListAppend(&rest, ListComp(comps, i));
        // Leftover comps are placed by the direction flags of their pins. The mode must be set
        // back afterwards, because PostProcessLevels closes empty columns only in centred mode.
        R.mode = 1;
        ok = SetUnassignedLevels(rest, 0, ListCount(rest), Dir::LR);
        R.mode = 2;
        ListFree(&rest);
    }
    // The passes also run over the centre comps and can move them, so they are put back in the
    // middle.
    for (int i = 0; i < ListCount(centres); ++i)
        ListComp(centres, i)->level = 0;
    ListFree(&centres);
    ListFree(&leftList);
    ListFree(&rightList);
    return ok;
}

// Shifts the levels to 0..levelCount and deals with comps outside that range. With lowest = -2 and
// highest = 0, levelCount is 2, an InConn at -2 gets level 0 and a comp at -1 gets level 1.
void PostProcessLevels(GenContext* ctx, List comps, int first, int count, bool bounded)
{
    if (bounded && R.lowest <= -R.limit)
        R.lowest = 1 - R.limit;
    const int32_t levelCount = R.highest - R.lowest;
    ctx->levelCount = levelCount;
    List buckets = nullptr;
    if (centred()) {
        ListAlloc(&buckets, levelCount + 1, sizeof(void*));
        for (int i = 0; i <= levelCount; ++i)
            ListAppend(&buckets, nullptr);
    }
    for (int i = first; i < first + count; ++i) {
        Comp* c = ListComp(comps, i);
        int32_t level = has_level(c) ? c->level : 0;
        const bool io = (c->flags & comp_InConn) != 0;
        // The lowest column is reserved for InConn comps. A bounded run drops the level of an
        // offending comp; an unbounded run moves it to the nearest allowed column.
        if (level < R.lowest || (level == R.lowest && !io)) {
            if (bounded) {
                c->flags &= ~comp_LevelSet;
                level = 0;
            } else {
                level = io ? R.lowest : R.lowest + 1;
            }
        }
        level -= R.lowest;
        c->level = lv(level);
        // An unlevelled comp keeps the shifted position of level 0 but is neither checked against
        // the range nor put into a bucket.
        if (!has_level(c))
            continue;
        if (level < 0 || level > levelCount)
            FsmLog_fatal("PostProcessLevels: comp %s level %d out of limit 0..%d", c->name, level,
                         levelCount);
        if (buckets != nullptr) {
            // Chains the comps of one level through fwdLink, with the list entry as the head of
            // the chain.
            c->fwdLink = static_cast<Comp*>(ListPtrs(buckets)[level]);
            ListPtrs(buckets)[level] = c;
        }
    }
    // Closes gaps between the columns: j looks for the next filled level, i is the next free
    // target. With comps at levels 1, 3 and 4 and levelCount 5, level 3 becomes 2 and 4 becomes 3.
    // Level 0 does not take part.
    if (buckets != nullptr) {
        int i = 1;
        for (int j = 1; j < levelCount; ++j) {
            while (j <= levelCount && j < ListCount(buckets) && ListPtrs(buckets)[j] == nullptr)
                ++j;
            if (j > levelCount || j >= ListCount(buckets))
                break;
            if (i < j)
                for (Comp* c = static_cast<Comp*>(ListPtrs(buckets)[j]); c != nullptr; c = c->fwdLink)
                    c->level = lv(i);
            ++i;
        }
        // fwdLink was borrowed for the buckets and is cleared again, since later phases use it to
        // chain the columns.
        for (int k = first; k < first + count; ++k)
            ListComp(comps, k)->fwdLink = nullptr;
        ListFree(&buckets);
    }
    if ((R.dbg & (dbg_trlevel | dbg_trlevelresult)) != 0) {
        std::string line = "  level:   no";
        for (int l = 0; l <= levelCount; ++l) {
            char t[16];
            std::snprintf(t, sizeof t, " %3d", l);
            line += t;
        }
        // Slot 0 counts comps without a level and slot l + 1 those at level l, hence two more
        // slots than levelCount.
        std::vector<int> per(static_cast<std::size_t>(levelCount) + 2, 0);
        for (int k = first; k < first + count; ++k) {
            const Comp* c = ListComp(comps, k);
            if (!has_level(c))
                per[0] += 1;
            else if (c->level >= 0 && c->level <= levelCount)
                per[static_cast<std::size_t>(c->level) + 1] += 1;
        }
        line += "\n  #comp: ";
        for (std::size_t k = 0; k < per.size(); ++k) {
            char t[16];
            if (per[k] == 0)
                std::snprintf(t, sizeof t, "    ");
            else
                std::snprintf(t, sizeof t, " %3d", per[k]);
            line += t;
        }
        line += "\n  #io:   \n  #buf:  \n";
        FsmLog_trace("%s", line.c_str());
    }
}

// Places the diamonds, which the propagation skips. It has to run while levels are still
// unshifted, because it reads the levels of target comps and PostProcessLevels moves the diamonds
// along with the rest.
void DiamondLevels(List comps, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        Comp* c = ListComp(comps, i);
        if (c->diamond == 0)
            continue;
        bool any = false;
        int32_t best = 30000;
        for (int j = 0; j < ListCount(c->pins); ++j) {
            Net* n = CompPinAt(c, j)->net;
            if (n == nullptr)
                continue;
            // Each net of the diamond takes the level of its target, and the diamond goes one
            // column before the smallest of them. Targets at 3 and 5 give the diamond level 2;
            // without nets it gets the lowest level.
            if (const Comp* t = NetTargetComp(n))
                n->level = t->level;
            n->flags |= net_LevelSet;
            any = true;
            if (n->level < best)
                best = n->level;
        }
        c->level = lv(any ? best - 1 : R.lowest);
        c->flags |= comp_LevelSet;
    }
}

}  // namespace

// Runs the whole assignment for the comps [first, first + count). Answers 1 with levels from 0 to
// ctx->levelCount, or 0 with levelCount 0 when the run was interrupted.
int LevelizePage(GenContext* ctx, List comps, int first, int count, List nets, bool bounded)
{
    const PropertyBlock* s = ctx->settings;
    R = LevelRun{};
    R.ctx = ctx;
    // 0 means the default of 100; other values are raised to at least 3.
    R.limit = ctx->levelLimit == 0 ? 100 : (ctx->levelLimit < 3 ? 3 : ctx->levelLimit);
    R.nB = s != nullptr && s->levelBoundB != 0 ? s->levelBoundB : 2;
    R.nT = s != nullptr && s->levelBoundT != 0 ? s->levelBoundT : 100;
    R.dbg = GenDebugWord(ctx, dbg_group_level);
    R.mode = s != nullptr ? s->layoutMode : 1;
    ctx->levelCount = 0;
    // Starting range before a comp is placed; the propagation only widens it, and CentredAssign
    // replaces it with its own.
    R.lowest = -2;
    R.highest = 0;
    R.progressStep = bounded || count == 0 ? 0 : 1.0 / count;
    initLevelFlags(comps, first, count, nets);
    // Without nets there is nothing to propagate, so the general assignment is skipped and comps
    // without a level get the shifted level 0.
    const bool matrix = ListCount(nets) == 0;
    if (!bounded)
        R.limit = 30000;
    // The switch that turns compact mode off wins over the one that turns it on; without either,
    // it starts above 1000 comps.
    R.compact = (R.dbg & dbg_nocompactmode) == 0 && (count > 1000 || (R.dbg & dbg_compactmode) != 0);
    const bool tr = (R.dbg & (dbg_trlevel | dbg_trlevelincr | dbg_trlevelresult)) != 0;
    const char* compact = R.compact ? "true" : "false";
    const char* mat = matrix ? "true" : "false";
    if (tr) {
        FsmLog_timed("Starting LevelAssign:  %d comps, levelLimit=%d", count, R.limit);
        FsmLog_comment("  compactMode=%s, incrMode=%s, matrixAlignment=%s", compact, "false", mat);
        FsmLog_trace(
            "* LevelAssign(%d comps, incrMode=%d, levelLimit=%d) (IncrementalMode=%d, compactMode=%s, "
            "matrixAlignment=%s)\n",
            count, 0, R.limit, 0, compact, mat);
    }
    bool ok = true;
    bool assignedCentred = false;
    if (centred()) {
        assignedCentred = CentredAssign(comps, first, count);
        // Falls back to the general mode when there is no branch. After an interruption this path
        // is taken too, but the interrupted flag stays set and makes LevelAssign fail as well.
        if (!assignedCentred)
            R.mode = 1;
        ok = !R.interrupted;
    }
    if (!assignedCentred && !matrix)
        ok = LevelAssign(comps, first, count);
    if (!ok) {
        // Wipes the levels and marks of the unfinished run so that later code does not take them
        // for a result.
        LevelFlags(comps, nets);
        ctx->levelCount = 0;
        return 0;
    }
    DiamondLevels(comps, first, count);
    PostProcessLevels(ctx, comps, first, count, bounded);
    if ((R.dbg & dbg_dumplevel) != 0)
        DumpLevels("-dumplevel, after PostProcessLevels", comps, ListCount(comps));
    if (tr) {
        FsmLog_trace("* End of LevelAssign: MaxLevel %d, return %s\n\n", ctx->levelCount, "true");
        FsmLog_timed("End of LevelAssign: MaxLevel=%d", ctx->levelCount);
    }
    if ((R.dbg & dbg_atlevel) != 0) {
        FsmLog_detail("-atlevel, MaxLevel=%d, 0..[%d..%d)..%d", ctx->levelCount, first, first + count,
                      ListCount(comps));
        for (int i = first; i < first + count; ++i) {
            const Comp* c = ListComp(comps, i);
            FsmLog_detail("-atlevel: %s %d", c->name, c->level);
        }
        // This debug switch ends the run here, after listing the levels.
        FsmLog_throw();
    }
    return 1;
}

// Prints at most count comps, fewer if the list is shorter; the symbol name is cut to 12
// characters and left blank when the comp has no symbol.
void DumpLevels(const char* label, List comps, int count)
{
    FsmLog_trace("  %s\n", label);
    for (int i = 0; i < count && i < ListCount(comps); ++i) {
        const Comp* c = ListComp(comps, i);
        FsmLog_trace("    %-12.12s %-20s flags=%-4x level=%d\n", c->symbol != nullptr ? c->symbol->name : "",
                     c->name, c->flags, c->level);
    }
}
