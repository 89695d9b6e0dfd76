// Spacing: the y positions of the comps in their columns (stacking, then the jog
// optimiser on a spanning tree of tight constraints, or the tree alignment for machines
// that are trees), and the x positions of levels and channels.
//
// Results depend on the command clock: the optimiser and the tree alignment stop when a
// fifth of "timelimit" (or all of it) is used, so layouts are reproducible only with a
// time limit that is never reached.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_layout.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_trap.h"

namespace {

constexpr uint32_t sf_trspacey = 0x1, sf_trpivot = 0x2, sf_trbasis = 0x4, sf_trspacex = 0x8,
                   sf_skipspacey = 0x10, sf_dumppivot = 0x20, sf_dumpspacey = 0x40, sf_checkspacey = 0x80,
                   sf_trpagesize = 0x100;

// Pin marks of the segment extremes.
constexpr uint32_t pm_MinL = 0x80, pm_MinR = 0x100, pm_MaxL = 0x200, pm_MaxR = 0x400, pm_Extremes = 0x780;

bool sp_on(const GenContext* ctx, uint32_t bit) { return GenDebug(ctx, dbg_group_space, bit); }

int16_t prop_lrview(const GenContext* ctx) { return ctx->settings != nullptr ? ctx->settings->lrview : 0; }
int16_t prop_shapetype(const GenContext* ctx)
{
    return ctx->settings != nullptr ? ctx->settings->shapetype : 1;
}
bool branching(const GenContext* ctx) { return ctx->settings != nullptr && ctx->settings->branching != 0; }

void turn_box(BBox* b) { *b = BBox{b->top, -b->right, b->bottom, -b->left}; }

size_t lvl(const GenContext* ctx, const Comp* c)
{
    int l = c->level;
    if (l < 0)
        l = 0;
    if (l > ctx->levelCount)
        l = ctx->levelCount;
    return static_cast<size_t>(l);
}

int32_t coefficient(const Comp* c, int kind);

// The entering candidate of the jog optimiser: the most negative coefficient over all
// comps and both kinds, the comp latest in the list among equals and kind 0 before
// kind 1 on one comp. A tournament tree over the comp list keeps it, so that a step
// updates the comps whose coefficients it changed instead of scanning every comp.
class PivotTree {
public:
    void build(List comps)
    {
        const int n = ListCount(comps);
        size_ = 1;
        while (size_ < n)
            size_ *= 2;
        node_.assign(static_cast<size_t>(2 * size_), Entry{});
        comps_.assign(static_cast<size_t>(n), nullptr);
        index_.clear();
        index_.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            Comp* c = ListComp(comps, i);
            comps_[static_cast<size_t>(i)] = c;
            index_[c] = i;
            node_[static_cast<size_t>(size_ + i)] = leaf(c, i);
        }
        for (int k = size_ - 1; k >= 1; --k)
            node_[static_cast<size_t>(k)] =
                better(node_[2 * static_cast<size_t>(k)], node_[2 * static_cast<size_t>(k) + 1]);
    }
    // Called for every comp whose gain, inCnt or basis flags changed.
    void update(const Comp* c)
    {
        const auto it = index_.find(c);
        if (it == index_.end())
            return;
        size_t k = static_cast<size_t>(size_ + it->second);
        const Entry e = leaf(c, it->second);
        if (same(node_[k], e))
            return;
        node_[k] = e;
        // Up to the first match whose winner stays: the matches above it stay as well.
        for (k /= 2; k >= 1; k /= 2) {
            const Entry w = better(node_[2 * k], node_[2 * k + 1]);
            if (same(node_[k], w))
                return;
            node_[k] = w;
        }
    }
    // The candidate, or false when no coefficient is negative.
    bool best(Comp** comp, int* kind, int32_t* value) const
    {
        if (node_.size() < 2)
            return false;
        const Entry& e = node_[1];
        if (e.index < 0 || e.value >= 0)
            return false;
        *comp = comps_[static_cast<size_t>(e.index)];
        *kind = e.kind;
        *value = e.value;
        return true;
    }

private:
    struct Entry {
        int32_t value = 0;
        int index = -1;
        int kind = 0;
    };
    static Entry leaf(const Comp* c, int i)
    {
        const int32_t v0 = coefficient(c, 0), v1 = coefficient(c, 1);
        return v1 < v0 ? Entry{v1, i, 1} : Entry{v0, i, 0};
    }
    static bool same(const Entry& a, const Entry& b)
    {
        return a.value == b.value && a.index == b.index && a.kind == b.kind;
    }
    static const Entry& better(const Entry& a, const Entry& b)
    {
        if (a.index < 0)
            return b;
        if (b.index < 0)
            return a;
        if (a.value != b.value)
            return a.value < b.value ? a : b;
        return a.index > b.index ? a : b;
    }
    int size_ = 0;
    std::vector<Entry> node_;
    std::vector<Comp*> comps_;
    std::unordered_map<const Comp*, int> index_;
};

// The optimiser's working state: one generation at a time.
struct SpaceState {
    GenContext* ctx = nullptr;
    int64_t H = 0;
    Comp* pivot = nullptr;
    int pivotKind = 0;
    int32_t pivotCoeff = 0;
    Comp* bestComp = nullptr;
    int bestKind = 0;
    int32_t bestCoeff = 1;
    bool positive = true;
    // Blocking constraint of the ratio test.
    int64_t slack = 0;
    Comp* blockComp = nullptr;
    Comp* blockParent = nullptr;
    int blockKind = 0;  // -1/-2 spacing; 1 segment
    Net* blockNet = nullptr;
    ChannelSeg* blockSeg = nullptr;
    int blockRef = -1;
    std::vector<Comp*> subtree;
    bool wholeSubtree = false;  // the walk of the subtree went to its end
    std::vector<Comp*> memo;    // comps whose side of the subtree a step remembered
    std::vector<Comp*> climb;
    // The pivot's ancestors are climbed a step at a time as the subtree tests need them:
    // the next one to mark, and how many were marked.
    Comp* up = nullptr;
    size_t upSteps = 0;
    size_t compCount = 0;
    PivotTree candidates;
    std::vector<Comp*> marked;  // comps that a step marked Visit outside the subtree
    // Segments whose work flags the ratio test set: a step that moves nothing clears
    // just these instead of visiting every pin of the subtree.
    std::vector<ChannelSeg*> flagged;
};

// Segment weights, extremes and the comps' gains.
void init_segments(GenContext* ctx)
{
    const bool branch = branching(ctx);
    for (int i = 0; i < ListCount(ctx->netList); ++i) {
        Net* n = ListNet(ctx->netList, i);
        const int K = n->channelCount;
        if (n->channels == nullptr)
            continue;
        bool anyFeed = false;
        for (int j = 0; j < ListCount(n->pinRefs); ++j)
            if ((PinRefAt(n->pinRefs, j)->comp->flags & comp_Feed) != 0)
                anyFeed = true;
        for (int k = 0; k < K; ++k) {
            ChannelSeg& s = n->channels[k];
            const int ch = n->level + k;
            int32_t w = 0;
            if (K > 1 && (k == 0 || k == K - 1)) {
                w = 11;
            } else if ((s.flags & seg_Thread) != 0) {
                w = 30;
            } else if (K == 1) {
                w = branch ? 100 : 11;
            } else {
                bool sides = false;
                if (s.pinCount == 2) {
                    const Comp* a = PinRefAt(n->pinRefs, s.begPin)->comp;
                    const Comp* b = PinRefAt(n->pinRefs, s.begPin + 1)->comp;
                    sides = (a->level > ch) != (b->level > ch);
                }
                w = anyFeed || sides ? 11 : 10;
            }
            s.track = w;
            s.flags &= ~(seg_Work2 | seg_MinMoves | seg_MaxMoves);
            if (s.pinCount <= 0)
                continue;
            int mi = s.begPin, ma = s.begPin;
            for (int j = s.begPin; j < s.begPin + s.pinCount; ++j) {
                const Comp* c = PinRefAt(n->pinRefs, j)->comp;
                if (c->y < PinRefAt(n->pinRefs, mi)->comp->y)
                    mi = j;
                if (c->y > PinRefAt(n->pinRefs, ma)->comp->y)
                    ma = j;
            }
            s.minRt = mi;
            s.maxRt = ma;
            PinRef* rmin = PinRefAt(n->pinRefs, mi);
            PinRef* rmax = PinRefAt(n->pinRefs, ma);
            s.minY = rmin->comp->y;
            s.maxY = rmax->comp->y;
            CompPinAt(rmin->comp, rmin->pin)->flags |= rmin->comp->level == ch ? pm_MinR : pm_MinL;
            rmin->comp->gain -= w;
            CompPinAt(rmax->comp, rmax->pin)->flags |= rmax->comp->level == ch ? pm_MaxR : pm_MaxL;
            rmax->comp->gain += w;
        }
    }
}

void SpaceYInit(GenContext* ctx, SpaceState* st)
{
    LayoutWork& w = LayoutWorkOf(ctx);
    const PageFormat& F = ctx->format;
    int64_t H = F.bottom - F.marginY;
    int64_t m = H;
    const int levels = ctx->levelCount + 1;
    w.levelSlack.assign(static_cast<size_t>(levels), 0);
    for (int l = 0; l < levels; ++l) {
        int64_t c = 0;
        Comp* prev = nullptr;
        for (Comp* q = w.colFirst[static_cast<size_t>(l)]; q != nullptr; q = q->fwdLink) {
            const bool pb = prev != nullptr && (prev->flags & comp_BotNet) != 0;
            const bool qt = (q->flags & comp_TopNet) != 0;
            const int32_t s = pb && qt ? ctx->netnet : (pb || qt ? ctx->compnetY : ctx->compcomp);
            q->y = SnapUp(ctx, static_cast<int32_t>(c + s - q->bbox.top));
            q->gain = 0;
            q->root = prev;
            q->inSet = -1;
            q->inCnt = 0;
            q->x = 0;
            q->flags &= ~(comp_NegBasis | comp_RootL | comp_Visit);
            c = q->y + q->bbox.bottom;
            prev = q;
        }
        int64_t slack = 0;
        if (prev == nullptr)
            slack = H - ctx->compcomp;
        else
            slack = H - ((prev->flags & comp_BotNet) != 0 ? ctx->compnetY : ctx->compcomp) - c;
        w.levelSlack[static_cast<size_t>(l)] = static_cast<int32_t>(slack);
        m = std::min(m, slack);
    }
    if (!w.extra.empty()) {
        std::vector<int64_t> copy(w.levelSlack.begin(), w.levelSlack.end());
        for (Comp* e : w.extra)
            copy[lvl(ctx, e)] -= SnapUp(ctx, e->bbox.bottom + ctx->compcomp - e->bbox.top);
        for (int64_t v : copy)
            m = std::min(m, v);
    }
    const bool fit = ctx->settings != nullptr && ctx->settings->fitpage != 0;
    int64_t a = 0;
    if (fit)
        a = m < 0 ? SnapUp(ctx, static_cast<int32_t>(-m)) : 0;
    else
        a = SnapUp(ctx, static_cast<int32_t>((H / 2 - m) * 2));
    if (a != 0) {
        for (int32_t& s : w.levelSlack)
            s = static_cast<int32_t>(s + a);
        H += a;
    }
    st->H = H;
    init_segments(ctx);
    for (int l = levels - 1; l >= 0; --l)
        for (Comp* q = w.colLast[static_cast<size_t>(l)]; q != nullptr; q = q->backLink)
            if (q->backLink != nullptr)
                q->backLink->gain += q->gain;
    st->pivotCoeff = 0;
    st->bestCoeff = 1;
    if (sp_on(ctx, sf_trspacey)) {
        FsmLog_trace("SpaceY Init:\n");
        DumpCompList(ctx, ctx->compList, false);
        DumpNetList(ctx, ctx->netList, true, false);
    }
}

void SegmentExtents(GenContext* ctx)
{
    for (int i = 0; i < ListCount(ctx->netList); ++i) {
        Net* n = ListNet(ctx->netList, i);
        for (int k = 0; k < n->channelCount && n->channels != nullptr; ++k) {
            ChannelSeg& s = n->channels[k];
            s.minY = INT32_MAX;
            s.maxY = -INT32_MAX;
            for (int j = s.begPin; j < s.begPin + s.pinCount; ++j) {
                PinRef* r = PinRefAt(n->pinRefs, j);
                s.minY = std::min(s.minY, r->comp->y);
                s.maxY = std::max(s.maxY, r->comp->y);
                CompPinAt(r->comp, r->pin)->flags &= ~0x1f80u;
            }
        }
    }
}

// ---- Tree alignment ----------------------------------------------------------------

int cmp_y(const Comp* a, const Comp* b) { return a->y < b->y; }

void TreeSpacing(GenContext* ctx, std::vector<std::vector<Comp*>>& succ)
{
    LayoutWork& w = LayoutWorkOf(ctx);
    const int levels = ctx->levelCount + 1;
    // Successors by comp index in the page list.
    List comps = ctx->compList;
    const int n = ListCount(comps);
    succ.assign(static_cast<size_t>(n), {});
    for (int i = 0; i < n; ++i)
        ListComp(comps, i)->inCnt = i;  // index while spacing
    for (int i = 0; i < n; ++i) {
        Comp* c = ListComp(comps, i);
        auto& out = succ[static_cast<size_t>(i)];
        auto add = [&](Comp* s) {
            if (std::find(out.begin(), out.end(), s) == out.end())
                out.push_back(s);
        };
        for (int j = 0; j < ListCount(c->pins); ++j) {
            const CompPin* p = CompPinAt(c, j);
            if (p->net == nullptr)
                continue;
            for (int k = 0; k < ListCount(p->net->pinRefs); ++k) {
                Comp* o = PinRefAt(p->net->pinRefs, k)->comp;
                if (o == c || o->level != c->level + 1)
                    continue;
                const bool feedC = (c->flags & comp_Feed) != 0, feedO = (o->flags & comp_Feed) != 0;
                if (feedC ? feedO : !feedO)
                    add(o);
            }
        }
        std::stable_sort(out.begin(), out.end(), cmp_y);
    }
    for (int i = 0; i < n; ++i) {
        ListComp(comps, i)->y = 0;
        ListComp(comps, i)->gain = 0;
    }
    bool timeout = false;
    const int32_t d = ctx->compcomp;
    auto half = [](const Comp* c) { return (c->bbox.bottom - c->bbox.top) / 2; };
    auto stack = [&](Comp* q) {
        const Comp* prev = q->backLink;
        const int32_t h = prev != nullptr ? prev->y + half(prev) : 0;
        q->y = d + h + q->gain + half(q);
    };
    if (levels > 0)
        for (Comp* q = w.colFirst[static_cast<size_t>(levels - 1)]; q != nullptr; q = q->fwdLink)
            stack(q);
    std::vector<char> done(static_cast<size_t>(levels), 0);
    // Carries a displacement down a column from one comp on and through the first
    // successor found to the later columns, each column once.
    auto carry = [&](auto&& self, Comp* from, int32_t delta) -> void {
        const size_t l = lvl(ctx, from);
        if (done[l] != 0)
            return;
        done[l] = 1;
        Comp* next = nullptr;
        for (Comp* q = from; q != nullptr; q = q->fwdLink) {
            q->y += delta;
            if (next == nullptr && !succ[static_cast<size_t>(q->inCnt)].empty())
                next = succ[static_cast<size_t>(q->inCnt)][0];
        }
        if (next != nullptr)
            self(self, next, delta);
    };
    int counter = 0;
    for (int l = ctx->levelCount - 1; l >= 1; --l) {
        for (Comp* q = w.colFirst[static_cast<size_t>(l)]; q != nullptr; q = q->fwdLink) {
            const auto& out = succ[static_cast<size_t>(q->inCnt)];
            if (out.empty()) {
                stack(q);
            } else {
                int64_t sum = 0;
                for (const Comp* s : out)
                    sum += s->y;
                q->y = static_cast<int32_t>(sum / static_cast<int64_t>(out.size()));
                const Comp* prev = q->backLink;
                if (prev != nullptr) {
                    const int32_t need = prev->y + d + half(prev) + half(q);
                    if (q->y < need) {
                        const int32_t delta = need - q->y;
                        q->y = need;
                        if (!timeout) {
                            std::fill(done.begin(), done.end(), 0);
                            done[static_cast<size_t>(l)] = 1;
                            carry(carry, out[0], delta);
                        }
                    }
                }
            }
            if (++counter % 40 == 0 && FsmLog_timer_fifth())
                timeout = true;
        }
        if (FsmLog_timer_fifth()) {
            timeout = true;
            FsmLog_warning(71, "Timelimit exceeded: At level Processing %d", l);
        }
    }
    for (int i = 0; i < n; ++i)
        ListComp(comps, i)->inCnt = 0;
}

// ---- The jog optimiser ---------------------------------------------------------------
//
// A simplex on a spanning tree of tight constraints: every comp hangs from a parent by
// a spacing edge (-1 the comp before, -2 the comp after or the column end) or by the
// alignment of one of its pins with a segment's extreme pin. gain is the change of the
// weighted jog sum when the comp moves down by one with its subtree; inCnt the change
// when it moves with its subtree while the aligned pin leaves the extreme.

bool visited(const Comp* c) { return c != nullptr && (c->flags & comp_Visit) != 0; }

int32_t coefficient(const Comp* c, int kind)
{
    const int32_t v = kind == 0 ? c->gain : -c->inCnt;
    return (c->flags & comp_NegBasis) != 0 ? -v : v;
}

// The channel of a side of a comp: the one after its level (right) or before it.
int side_channel(const Comp* c, bool right) { return right ? c->level : c->level - 1; }

int find_ref(const Net* n, const ChannelSeg* s, const Comp* c, int pin)
{
    for (int j = s->begPin; j < s->begPin + s->pinCount; ++j) {
        const PinRef* r = PinRefAt(n->pinRefs, j);
        if (r->comp == c && r->pin == pin)
            return j;
    }
    return -1;
}

// The segment on one side of a comp that holds the comp's pin j, or null.
ChannelSeg* pin_segment(const Comp* c, int j, bool right)
{
    const CompPin* cp = CompPinAt(c, j);
    if (cp == nullptr || cp->net == nullptr)
        return nullptr;
    ChannelSeg* s = NetChannel(cp->net, side_channel(c, right));
    return s != nullptr && find_ref(cp->net, s, c, j) >= 0 ? s : nullptr;
}

// Extreme bit of a pin of comp c in the segment of channel ch.
uint32_t min_bit(const Comp* c, int ch) { return c->level == ch ? pm_MinR : pm_MinL; }
uint32_t max_bit(const Comp* c, int ch) { return c->level == ch ? pm_MaxR : pm_MaxL; }

void offer(SpaceState* st, Comp* c)
{
    st->candidates.update(c);
    for (int kind = 0; kind < 2; ++kind) {
        const int32_t v = coefficient(c, kind);
        if (v < st->bestCoeff) {
            st->bestCoeff = v;
            st->bestComp = c;
            st->bestKind = kind;
        }
    }
}

bool pick_pivot(SpaceState* st)
{
    // The best comp of the last update is taken while it still improves; its recorded
    // value may have changed later in that update, so it is read again.
    if (st->pivot != nullptr && st->bestComp != nullptr && st->pivotCoeff >= st->bestCoeff &&
        coefficient(st->bestComp, st->bestKind) < 0) {
        st->pivot = st->bestComp;
        st->pivotKind = st->bestKind;
        st->pivotCoeff = coefficient(st->pivot, st->pivotKind);
        return true;
    }
    st->pivot = nullptr;
    st->pivotCoeff = 0;
    return st->candidates.best(&st->pivot, &st->pivotKind, &st->pivotCoeff);
}

// Moves the min (or max) mark of the segment of comp's pin to that pin. With rehang the
// comp that held the mark hangs from comp through its pin. Null when the pin has no
// such segment or is not in it (the tree is not what it should be).
ChannelSeg* reverse_min_max(SpaceState* st, Comp* comp, int pin, uint32_t flags, bool rehang)
{
    const CompPin* cp = CompPinAt(comp, pin);
    if (cp == nullptr || cp->net == nullptr)
        return nullptr;
    Net* n = cp->net;
    const int ch = side_channel(comp, (flags & comp_RootL) == 0);
    ChannelSeg* s = NetChannel(n, ch);
    if (s == nullptr)
        return nullptr;
    const int idx = find_ref(n, s, comp, pin);
    if (idx < 0)
        return nullptr;
    const bool isMin = (flags & comp_NegBasis) == 0;
    const int oldIdx = isMin ? s->minRt : s->maxRt;
    PinRef* old = PinRefAt(n->pinRefs, oldIdx);
    CompPin* oldPin = CompPinAt(old->comp, old->pin);
    if (oldPin == nullptr)
        return nullptr;
    oldPin->flags &= ~(isMin ? min_bit(old->comp, ch) : max_bit(old->comp, ch));
    CompPinAt(comp, pin)->flags |= isMin ? min_bit(comp, ch) : max_bit(comp, ch);
    (isMin ? s->minRt : s->maxRt) = idx;
    if (sp_on(st->ctx, sf_trpivot))
        FsmLog_trace("reverseMinMax: %s pin %d to %s pin %d\n", old->comp->name ? old->comp->name : "",
                     old->pin, comp->name ? comp->name : "", pin);
    if (rehang) {
        Comp* oc = old->comp;
        oc->root = comp;
        oc->inSet = static_cast<int16_t>(old->pin);
        oc->flags = isMin ? (oc->flags & ~comp_NegBasis) : (oc->flags | comp_NegBasis);
        oc->flags = ch >= oc->level ? (oc->flags & ~comp_RootL) : (oc->flags | comp_RootL);
    }
    return s;
}

// Whether a comp lies in the pivot's subtree: found by the walk so far (Visit), or by
// its path of parents up to the pivot, a comp already placed, or the tree's root. The
// pivot's own parents are climbed along with it, a step for each step: a path that
// meets one of them lies outside, so a comp far from the pivot is placed where the
// two paths meet instead of at the root. The answers hold for one step and are kept on
// the comps walked.
constexpr uint32_t cm_Inside = 0x100000, cm_Outside = 0x200000, cm_Climb = 0x40000000;

bool in_subtree(SpaceState* st, Comp* c)
{
    if (c == nullptr)
        return false;
    if ((c->flags & (comp_Visit | cm_Inside)) != 0)
        return true;
    if ((c->flags & cm_Outside) != 0)
        return false;
    std::vector<Comp*>& path = st->climb;
    path.clear();
    bool inside = false;
    for (Comp* x = c;;) {
        if (x == nullptr || (x->flags & (cm_Outside | cm_Climb)) != 0 || path.size() > st->compCount)
            break;
        if ((x->flags & (comp_Visit | cm_Inside)) != 0) {
            inside = true;
            break;
        }
        x->flags |= cm_Climb;
        path.push_back(x);
        x = x->root;
        Comp* a = st->up;
        if (a == nullptr)
            continue;
        // The pivot's parent on the path climbed so far: the comp hangs elsewhere.
        if ((a->flags & cm_Climb) != 0)
            break;
        // A pivot among its own parents: no more is learnt from them.
        if ((a->flags & (comp_Visit | cm_Inside)) != 0 || ++st->upSteps > st->compCount) {
            st->up = nullptr;
            continue;
        }
        if ((a->flags & cm_Outside) == 0) {
            a->flags |= cm_Outside;
            st->memo.push_back(a);
        }
        st->up = a->root;
    }
    for (Comp* q : path) {
        q->flags = (q->flags & ~cm_Climb) | (inside ? cm_Inside : cm_Outside);
        st->memo.push_back(q);
    }
    return inside;
}

void forget_sides(SpaceState* st)
{
    for (Comp* c : st->memo)
        c->flags &= ~(cm_Inside | cm_Outside);
    st->memo.clear();
}

// The subtree of the pivot (marked Visit) and the largest step it can move. The walk
// of the subtree and the test of each comp's constraints go together, in the order of
// the walk: most steps are blocked at once (a zero step), and then the rest of the
// subtree is never walked. A comp's side of the subtree that the walk has not reached
// yet is found from its parents, so every test sees the whole subtree.
void ratio_test(SpaceState* st)
{
    LayoutWork& w = LayoutWorkOf(st->ctx);
    Comp* p = st->pivot;
    forget_sides(st);
    st->up = p->root;
    st->upSteps = 0;
    st->positive = (p->flags & comp_NegBasis) == 0;
    st->flagged.clear();
    // The segment whose extreme the pivot's own pin leaves moves with the subtree.
    ChannelSeg* leaving = nullptr;
    uint16_t leavingMoves = 0;
    if (st->pivotKind == 1) {
        st->positive = !st->positive;
        const CompPin* cp = CompPinAt(p, p->inSet);
        leaving = cp != nullptr && cp->net != nullptr
                      ? NetChannel(cp->net, side_channel(p, (p->flags & comp_RootL) == 0))
                      : nullptr;
        leavingMoves = (p->flags & comp_NegBasis) != 0 ? seg_MaxMoves : seg_MinMoves;
    }
    std::vector<Comp*>& sub = st->subtree;
    sub.clear();
    st->wholeSubtree = false;
    p->flags |= comp_Visit;
    sub.push_back(p);
    // The comps hanging from r, in a fixed order: its column neighbours, then through
    // each segment that one of its pins holds an extreme of.
    auto expand = [&](Comp* r) {
        for (Comp* nb : {r->backLink, r->fwdLink})
            if (nb != nullptr && !visited(nb) && nb->root == r) {
                nb->flags |= comp_Visit;
                sub.push_back(nb);
            }
        for (int j = 0; j < ListCount(r->pins); ++j) {
            const CompPin* cp = CompPinAt(r, j);
            if (cp == nullptr || cp->net == nullptr || (cp->flags & pm_Extremes) == 0)
                continue;
            constexpr struct {
                uint32_t bit;
                bool right;
            } marks[] = {{pm_MinL, false}, {pm_MinR, true}, {pm_MaxL, false}, {pm_MaxR, true}};
            for (const auto& m : marks) {
                if ((cp->flags & m.bit) == 0)
                    continue;
                const ChannelSeg* s = NetChannel(cp->net, side_channel(r, m.right));
                if (s == nullptr)
                    continue;
                for (int k = s->begPin; k < s->begPin + s->pinCount; ++k) {
                    Comp* c = PinRefAt(cp->net->pinRefs, k)->comp;
                    if (!visited(c) && c->root == r) {
                        c->flags |= comp_Visit;
                        sub.push_back(c);
                    }
                }
            }
        }
    };
    // Which extremes of a segment move with the subtree: those whose pin's comp is in it.
    auto moves = [&](Net* n, const ChannelSeg* s) {
        uint16_t mm = s == leaving ? leavingMoves : 0;
        if (s->pinCount > 0) {
            if (in_subtree(st, PinRefAt(n->pinRefs, s->minRt)->comp))
                mm |= seg_MinMoves;
            if (in_subtree(st, PinRefAt(n->pinRefs, s->maxRt)->comp))
                mm |= seg_MaxMoves;
        }
        return mm;
    };
    st->slack = INT64_MAX;
    st->blockKind = 0;
    st->blockSeg = nullptr;
    auto spacing = [&](int64_t v, int kind, Comp* q, Comp* parent) {
        if (v < st->slack) {
            st->slack = v;
            st->blockKind = kind;
            st->blockComp = q;
            st->blockParent = parent;
            st->blockSeg = nullptr;
        }
    };
    for (size_t i = 0; i < sub.size(); ++i) {
        Comp* q = sub[i];
        expand(q);
        if (!st->positive) {
            if (q->backLink == nullptr || !in_subtree(st, q->backLink))
                spacing(q->x, -1, q, q->backLink);
        } else if (q->fwdLink == nullptr) {
            spacing(w.levelSlack[lvl(st->ctx, q)], -2, q, nullptr);
        } else if (!in_subtree(st, q->fwdLink)) {
            spacing(q->fwdLink->x, -2, q, q->fwdLink);
        }
        if (st->slack == 0)
            return;
        for (int j = 0; j < ListCount(q->pins); ++j) {
            const CompPin* cp = CompPinAt(q, j);
            if (cp == nullptr || cp->net == nullptr)
                continue;
            Net* n = cp->net;
            for (const bool right : {true, false}) {
                ChannelSeg* s = pin_segment(q, j, right);
                if (s == nullptr || (s->flags & seg_Work2) != 0)
                    continue;
                s->flags |= seg_Work2;
                st->flagged.push_back(s);
                const uint16_t mm = moves(n, s);
                if ((!st->positive && mm == seg_MinMoves) || (st->positive && mm == seg_MaxMoves))
                    continue;
                for (int k = s->begPin; k < s->begPin + s->pinCount; ++k) {
                    Comp* c = PinRefAt(n->pinRefs, k)->comp;
                    const bool moving = in_subtree(st, c);
                    int64_t v = -1;
                    if (!st->positive) {
                        if (moving && (mm & seg_MinMoves) == 0)
                            v = static_cast<int64_t>(c->y) - s->minY;
                        else if (!moving && (mm & seg_MaxMoves) != 0)
                            v = static_cast<int64_t>(s->maxY) - c->y;
                    } else {
                        if (moving && (mm & seg_MaxMoves) == 0)
                            v = static_cast<int64_t>(s->maxY) - c->y;
                        else if (!moving && (mm & seg_MinMoves) != 0)
                            v = static_cast<int64_t>(c->y) - s->minY;
                    }
                    if (v >= 0 && v < st->slack) {
                        st->slack = v;
                        st->blockKind = 1;
                        st->blockSeg = s;
                        st->blockNet = n;
                        st->blockRef = k;
                    }
                    if (st->slack == 0)
                        return;
                }
            }
        }
    }
    st->wholeSubtree = true;
}

void clear_marks(GenContext* ctx)
{
    for (int i = 0; i < ListCount(ctx->compList); ++i)
        ListComp(ctx->compList, i)->flags &= ~comp_Visit;
}

// Moves the subtree, re-hangs the tree and updates the coefficients. False when the tree
// turns out inconsistent (the optimiser then gives up).
bool adjust_cost(SpaceState* st)
{
    GenContext* ctx = st->ctx;
    LayoutWork& w = LayoutWorkOf(ctx);
    Comp* pivot = st->pivot;
    // The entering edge.
    Comp* c0 = nullptr;
    Comp* parent = nullptr;
    int edge = 0;
    bool pass = false;  // the extreme mark passes to a staying pin
    int32_t weight = 0;
    int channel = 0;
    ChannelSeg* seg = st->blockSeg;
    bool useMax = false;
    int pIdx = -1, eIdx = -1;
    if (st->blockKind != 1) {
        c0 = st->blockComp;
        parent = st->blockParent;
        edge = st->blockKind;
    } else {
        Net* n = st->blockNet;
        channel = n->level + static_cast<int>(seg - n->channels);
        weight = seg->track;
        pIdx = st->blockRef;
        const PinRef* P = PinRefAt(n->pinRefs, pIdx);
        const bool moving = in_subtree(st, P->comp);
        useMax = moving == st->positive;
        eIdx = useMax ? seg->maxRt : seg->minRt;
        const PinRef* E = PinRefAt(n->pinRefs, eIdx);
        if (moving) {
            c0 = P->comp;
            parent = E->comp;
            edge = P->pin;
        } else {
            c0 = E->comp;
            parent = P->comp;
            edge = E->pin;
            pass = true;
        }
    }
    if (sp_on(ctx, sf_trbasis)) {
        FsmLog_trace("Pivot: Basis Coeff=%d Comp=%s pin=%d Root=%s neg=%d minMax=%d\n", st->pivotCoeff,
                     pivot->name, pivot->inSet, pivot->root != nullptr ? pivot->root->name : "NULL",
                     (pivot->flags & comp_NegBasis) != 0 ? 1 : 0, st->pivotKind);
        FsmLog_trace("    minPivotCoeff=%d minSlackComp=%s pin=%d minMax=%d\n", st->bestCoeff, c0->name, edge,
                     useMax ? 1 : 0);
        FsmLog_trace("    minSlackRoot=%s minSlack=%ld pinref=%p channel=%p\n",
                     parent != nullptr ? parent->name : "NULL", static_cast<long>(st->slack),
                     st->blockKind == 1 ? static_cast<void*>(PinRefAt(st->blockNet->pinRefs, pIdx)) : nullptr,
                     static_cast<void*>(seg));
    }
    const int32_t a = st->pivotKind == 1 ? pivot->inCnt : pivot->gain;
    if (st->pivotKind == 1 && reverse_min_max(st, pivot, pivot->inSet, pivot->flags, false) == nullptr)
        return false;
    // Move the subtree.
    const int64_t d64 = st->positive ? st->slack : -st->slack;
    const int32_t d = static_cast<int32_t>(d64);
    // Most steps are degenerate (a zero step that only re-hangs the tree): then no
    // position changes and only the segments the ratio test flagged need clearing.
    // Every one of them belongs to a pin of the subtree, so the result is the same.
    if (d == 0)
        for (ChannelSeg* s : st->flagged)
            s->flags &= ~(seg_Work2 | seg_MinMoves | seg_MaxMoves);
    st->flagged.clear();
    for (Comp* m : st->subtree) {
        if (d == 0)
            break;
        m->y += d;
        if (m->backLink == nullptr || !visited(m->backLink))
            m->x += d;
        if (m->fwdLink == nullptr)
            w.levelSlack[lvl(ctx, m)] -= d;
        else if (!visited(m->fwdLink))
            m->fwdLink->x -= d;
        for (int j = 0; j < ListCount(m->pins); ++j) {
            const CompPin* cp = CompPinAt(m, j);
            if (cp == nullptr || cp->net == nullptr)
                continue;
            for (const bool right : {true, false}) {
                ChannelSeg* s = pin_segment(m, j, right);
                if (s == nullptr)
                    continue;
                s->flags &= ~(seg_Work2 | seg_MinMoves | seg_MaxMoves);
                if ((cp->flags & (right ? pm_MinR : pm_MinL)) != 0)
                    s->minY += d;
                if ((cp->flags & (right ? pm_MaxR : pm_MaxL)) != 0)
                    s->maxY += d;
            }
        }
    }
    // The path from the pivot up to its old root loses the subtree's coefficient; the
    // path from the new parent up to where they meet gains it.
    for (Comp* m : st->subtree)
        m->flags &= ~comp_Visit;
    const int bound = ListCount(ctx->compList);
    // Where the two paths meet: both are climbed a step at a time, the parent's marked
    // Visit and the old root's Climb, until one reaches a comp the other marked (or both
    // reach the root). The walk ends where they meet, not at the tree's root.
    std::vector<Comp*>& marked = st->marked;
    auto unmark = [&marked]() {
        for (Comp* c : marked)
            c->flags &= ~(comp_Visit | cm_Climb);
        marked.clear();
    };
    marked.clear();
    Comp* meet = nullptr;
    int stepsUp = 0, stepsParent = 0;
    for (Comp *u = pivot->root, *v = parent; u != nullptr || v != nullptr;) {
        if (v != nullptr) {
            if ((v->flags & cm_Climb) != 0) {
                meet = v;
                break;
            }
            // The new parent lies outside the moved subtree, so its path never meets the pivot.
            if (v == pivot || ++stepsParent > bound) {
                unmark();
                return false;
            }
            v->flags |= comp_Visit;
            marked.push_back(v);
            v = v->root;
            if (v != nullptr && (v->flags & comp_Visit) != 0)
                v = nullptr;
        }
        if (u != nullptr) {
            if ((u->flags & comp_Visit) != 0) {
                meet = u;
                break;
            }
            if ((u->flags & cm_Climb) != 0 || ++stepsUp > bound) {
                unmark();
                return false;
            }
            u->flags |= cm_Climb;
            marked.push_back(u);
            u = u->root;
        }
    }
    st->bestCoeff = 0;
    st->bestComp = nullptr;
    for (Comp* c = pivot->root; c != nullptr && c != meet; c = c->root) {
        c->inCnt = c->inSet >= 0 ? c->inCnt - a : 0;
        c->gain -= a;
        if (sp_on(ctx, sf_trpivot))
            FsmLog_trace("adjustCost: %s gain=%d inCount=%d\n", c->name, c->gain, c->inCnt);
        offer(st, c);
    }
    for (Comp* c = parent; c != nullptr && c != meet; c = c->root) {
        c->inCnt = c->inSet >= 0 ? c->inCnt + a : 0;
        c->gain += a;
        if (sp_on(ctx, sf_trpivot))
            FsmLog_trace("adjustCost: %s gain=%d inCount=%d\n", c->name, c->gain, c->inCnt);
        offer(st, c);
    }
    unmark();
    // The path from the re-hung comp to the pivot, with the old edges.
    struct Old {
        Comp* c;
        Comp* root;
        int16_t inSet;
        uint32_t flags;
        int32_t gain;
    };
    std::vector<Old> path;
    for (Comp* c = c0;; c = c->root) {
        if (c == nullptr || path.size() > (st->wholeSubtree ? st->subtree.size() : st->compCount))
            return false;
        path.push_back({c, c->root, c->inSet, c->flags, c->gain});
        if (c == pivot)
            break;
    }
    // The entering edge.
    c0->root = parent;
    c0->flags &= ~(comp_NegBasis | comp_RootL);
    if (edge < 0) {
        c0->inSet = static_cast<int16_t>(edge);
        if (edge == -2)
            c0->flags |= comp_NegBasis;
        c0->gain = a;
        c0->inCnt = 0;
    } else {
        if (pass) {
            // The staying pin becomes the extreme; the moved one hangs from it.
            Net* n = st->blockNet;
            PinRef* P = PinRefAt(n->pinRefs, pIdx);
            PinRef* E = PinRefAt(n->pinRefs, eIdx);
            CompPin* ep = CompPinAt(E->comp, E->pin);
            CompPin* pp = CompPinAt(P->comp, P->pin);
            if (ep == nullptr || pp == nullptr)
                return false;
            ep->flags &= ~(useMax ? max_bit(E->comp, channel) : min_bit(E->comp, channel));
            pp->flags |= useMax ? max_bit(P->comp, channel) : min_bit(P->comp, channel);
            (useMax ? seg->maxRt : seg->minRt) = pIdx;
        }
        c0->inSet = static_cast<int16_t>(edge);
        // The edge is a max edge when the pin is tied with the segment's max: a moving
        // pin meets the max going down; a staying pin takes the max going up.
        if (useMax)
            c0->flags |= comp_NegBasis;
        if (channel < c0->level)
            c0->flags |= comp_RootL;
        if (pass) {
            c0->gain = st->positive ? a + weight : a - weight;
            c0->inCnt = a;
        } else {
            c0->gain = a;
            c0->inCnt = st->positive ? a + weight : a - weight;
        }
    }
    offer(st, c0);
    // Reverse the old edges along the path.
    for (size_t k = 0; k + 1 < path.size(); ++k) {
        const Old& ck = path[k];
        Comp* next = path[k + 1].c;
        const int32_t f = a - ck.gain;
        if (ck.inSet < 0) {
            next->root = ck.c;
            next->inSet = static_cast<int16_t>(ck.inSet == -1 ? -2 : -1);
            next->flags &= ~(comp_NegBasis | comp_RootL);
            if (next->inSet == -2)
                next->flags |= comp_NegBasis;
            next->gain = f;
            next->inCnt = 0;
        } else {
            ChannelSeg* s = reverse_min_max(st, ck.c, ck.inSet, ck.flags, true);
            if (s == nullptr || next->root != ck.c)
                return false;
            next->gain = (ck.flags & comp_NegBasis) != 0 ? f - s->track : f + s->track;
            next->inCnt = f;
        }
        if (sp_on(ctx, sf_trpivot)) {
            FsmLog_trace("Set reverse %s pin %d to %s flags=%x\n", next->name, next->inSet, ck.c->name,
                         next->flags);
            FsmLog_trace("adjustCost: %s gain=%d inCount=%d\n", next->name, next->gain, next->inCnt);
        }
        offer(st, next);
    }
    if (sp_on(ctx, sf_dumppivot)) {
        DumpCompList(ctx, ctx->compList, false);
        DumpNetList(ctx, ctx->netList, true, false);
    }
    return true;
}

// "-checkspacey": the spacing constraints and the segment extremes after a step.
void check_space_y(SpaceState* st)
{
    GenContext* ctx = st->ctx;
    LayoutWork& w = LayoutWorkOf(ctx);
    for (int i = 0; i < ListCount(ctx->compList); ++i) {
        const Comp* c = ListComp(ctx->compList, i);
        if (c->x < 0)
            FsmLog_fatal("Internal error - Negative slack for %s", c->name != nullptr ? c->name : "");
    }
    for (size_t l = 0; l < w.levelSlack.size(); ++l)
        if (w.levelSlack[l] < 0)
            FsmLog_fatal("Internal error - Negative slack on level %d", static_cast<int>(l));
    for (int i = 0; i < ListCount(ctx->netList); ++i) {
        const Net* n = ListNet(ctx->netList, i);
        for (int k = 0; k < n->channelCount && n->channels != nullptr; ++k) {
            const ChannelSeg& s = n->channels[k];
            if (s.pinCount <= 0)
                continue;
            int32_t lo = INT32_MAX, hi = -INT32_MAX;
            for (int j = s.begPin; j < s.begPin + s.pinCount; ++j) {
                lo = std::min(lo, PinRefAt(n->pinRefs, j)->comp->y);
                hi = std::max(hi, PinRefAt(n->pinRefs, j)->comp->y);
            }
            if (lo != s.minY || hi != s.maxY)
                FsmLog_fatal("Internal error - Min/Max Y mismatch in net %s level %d",
                             n->name != nullptr ? n->name : "", n->level + k);
        }
    }
}

// "-checkspacey": each comp's gain is the weight its own extreme pins carry (min -w,
// max +w) plus the gains of the comps hanging from it.
void check_gains(SpaceState* st)
{
    GenContext* ctx = st->ctx;
    List comps = ctx->compList;
    const int n = ListCount(comps);
    std::vector<int64_t> expected(static_cast<size_t>(n), 0);
    std::unordered_map<const Comp*, int> index;
    for (int i = 0; i < n; ++i)
        index[ListComp(comps, i)] = i;
    for (int i = 0; i < n; ++i) {
        const Comp* c = ListComp(comps, i);
        for (int j = 0; j < ListCount(c->pins); ++j) {
            const CompPin* cp = CompPinAt(c, j);
            if (cp == nullptr || cp->net == nullptr || (cp->flags & pm_Extremes) == 0)
                continue;
            for (const bool right : {false, true}) {
                const ChannelSeg* s = NetChannel(cp->net, side_channel(c, right));
                if (s == nullptr)
                    continue;
                if ((cp->flags & (right ? pm_MinR : pm_MinL)) != 0)
                    expected[static_cast<size_t>(i)] -= s->track;
                if ((cp->flags & (right ? pm_MaxR : pm_MaxL)) != 0)
                    expected[static_cast<size_t>(i)] += s->track;
            }
        }
        if (const auto it = index.find(c->root); c->root != nullptr && it != index.end())
            expected[static_cast<size_t>(it->second)] += c->gain;
    }
    for (int i = 0; i < n; ++i) {
        const Comp* c = ListComp(comps, i);
        if (expected[static_cast<size_t>(i)] != c->gain)
            FsmLog_warning(70, "Internal error - Incorrect gain on %s = %d should be %d",
                           c->name != nullptr ? c->name : "", c->gain,
                           static_cast<int>(expected[static_cast<size_t>(i)]));
    }
}

// The weighted sum of the segments' vertical extents.
int64_t jog_sum(GenContext* ctx)
{
    int64_t sum = 0;
    for (int i = 0; i < ListCount(ctx->netList); ++i) {
        const Net* n = ListNet(ctx->netList, i);
        for (int k = 0; k < n->channelCount && n->channels != nullptr; ++k) {
            const ChannelSeg& s = n->channels[k];
            if (s.pinCount <= 0)
                continue;
            int64_t lo = INT64_MAX, hi = INT64_MIN;
            for (int j = s.begPin; j < s.begPin + s.pinCount; ++j) {
                lo = std::min<int64_t>(lo, PinRefAt(n->pinRefs, j)->comp->y);
                hi = std::max<int64_t>(hi, PinRefAt(n->pinRefs, j)->comp->y);
            }
            sum += static_cast<int64_t>(s.track) * (hi - lo);
        }
    }
    return sum;
}

// The stacking rules still hold: each comp at least its spacing below the comp before
// it, and room left at every column's end.
bool columns_hold(GenContext* ctx)
{
    LayoutWork& w = LayoutWorkOf(ctx);
    for (size_t l = 0; l < w.colFirst.size(); ++l) {
        if (l < w.levelSlack.size() && w.levelSlack[l] < 0)
            return false;
        const Comp* prev = nullptr;
        for (const Comp* q = w.colFirst[l]; q != nullptr; q = q->fwdLink) {
            if (q->x < 0)
                return false;
            if (prev != nullptr) {
                const bool pb = (prev->flags & comp_BotNet) != 0, qt = (q->flags & comp_TopNet) != 0;
                const int64_t s = pb && qt ? ctx->netnet : (pb || qt ? ctx->compnetY : ctx->compcomp);
                if (static_cast<int64_t>(q->y) + q->bbox.top <
                    static_cast<int64_t>(prev->y) + prev->bbox.bottom + s)
                    return false;
            }
            prev = q;
        }
    }
    return true;
}

// The optimiser loop; answers the number of iterations. The stacked positions are kept
// aside: should a step find the tree inconsistent, or the result break a column or
// lengthen the jogs, the stacked layout stands.
int space_y_optimise(SpaceState* st)
{
    GenContext* ctx = st->ctx;
    LayoutWork& w = LayoutWorkOf(ctx);
    List comps = ctx->compList;
    const int n = ListCount(comps);
    std::vector<std::pair<int32_t, int32_t>> saved(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        saved[static_cast<size_t>(i)] = {ListComp(comps, i)->x, ListComp(comps, i)->y};
    const std::vector<int32_t> savedSlack = w.levelSlack;
    const int64_t before = jog_sum(ctx);
    // Each step moves a subtree by its largest feasible amount; a bound on the steps
    // keeps degenerate cycles finite.
    const int64_t limit = 50LL * n + 1000;
    int iterations = 0;
    bool ok = true;
    st->pivot = nullptr;
    st->compCount = static_cast<size_t>(n);
    st->candidates.build(comps);
    while (pick_pivot(st)) {
        ratio_test(st);
        if (st->slack == INT64_MAX || st->slack < 0 || st->slack > INT32_MAX || !adjust_cost(st)) {
            ok = false;
            break;
        }
        if (sp_on(ctx, sf_checkspacey)) {
            check_space_y(st);
            check_gains(st);
        }
        ++iterations;
        if (iterations % 16 == 0 && FsmLog_pbar_update("YS", 0.9, 0.1) != 0)
            break;
        if (FsmLog_timer_expired()) {
            FsmLog_warning(71, "Timelimit exceeded: Adjust Y Spacing stopped after %d iterations",
                           iterations);
            break;
        }
        if (iterations >= limit)
            break;
    }
    forget_sides(st);
    clear_marks(ctx);
    if (!ok || !columns_hold(ctx) || jog_sum(ctx) > before) {
        for (int i = 0; i < n; ++i) {
            ListComp(comps, i)->x = saved[static_cast<size_t>(i)].first;
            ListComp(comps, i)->y = saved[static_cast<size_t>(i)].second;
        }
        w.levelSlack = savedSlack;
        if (sp_on(ctx, sf_trspacey))
            FsmLog_trace("SpaceY: optimiser result dropped after %d iterations\n", iterations);
    }
    return iterations;
}

}  // namespace

void SpaceY(GenContext* ctx)
{
    LayoutWork& w = LayoutWorkOf(ctx);
    const int levels = ctx->levelCount + 1;
    if (w.colFirst.size() != static_cast<size_t>(levels)) {
        // The columns come from PlaceNets; without them every comp stands alone.
        w.colFirst.assign(static_cast<size_t>(levels), nullptr);
        w.colLast.assign(static_cast<size_t>(levels), nullptr);
    }
    w.widest.assign(static_cast<size_t>(levels), 0);
    const bool fifth = FsmLog_timer_fifth();
    const int16_t lrview = prop_lrview(ctx);
    List comps = ctx->compList;
    if (lrview == 0)
        for (int i = 0; i < ListCount(comps); ++i) {
            Comp* c = ListComp(comps, i);
            // A page connector is drawn the same way in either view, its name beside
            // its arrow: its box is only transposed into the turned layout, so that the
            // wiring's transpose back gives the box as drawn (a turn would mirror it and
            // leave the name's room on the wrong side).
            if ((c->flags & (comp_InConn | comp_OutConn)) != 0)
                c->bbox = BBox{c->bbox.top, c->bbox.left, c->bbox.bottom, c->bbox.right};
            else
                turn_box(&c->bbox);
        }
    for (int i = 0; i < ListCount(comps); ++i) {
        const Comp* c = ListComp(comps, i);
        if ((c->flags & comp_Feed) != 0)
            continue;
        int32_t& wd = w.widest[lvl(ctx, c)];
        wd = std::max(wd, c->bbox.right - c->bbox.left);
    }
    if (prop_shapetype(ctx) != 2) {
        for (int i = 0; i < ListCount(comps); ++i) {
            Comp* c = ListComp(comps, i);
            if ((c->flags & comp_Feed) != 0 || c->symbol == nullptr)
                continue;
            if (c->symbol->stype == st_Entity && c->diamond == 0)
                continue;
            BuildCompShape(c, ctx, w.widest[lvl(ctx, c)] - 2 * c->symbol->halfSize);
            if (lrview == 0)
                turn_box(&c->bbox);
        }
    }
    SpaceState st;
    st.ctx = ctx;
    SpaceYInit(ctx, &st);
    std::vector<std::vector<Comp*>> succ;
    const bool branch = branching(ctx);
    if (!branch) {
        TreeSpacing(ctx, succ);
    } else if (sp_on(ctx, sf_skipspacey)) {
        if (fifth)
            FsmLog_warning(71, "Timelimit exceeded: Adjust Y Spacing stopped after %d iterations", 0);
    } else if (fifth) {
        FsmLog_warning(71, "Timelimit exceeded: Adjust Y Spacing stopped after %d iterations", 0);
    } else if (ctx->incrementalMode != 2) {
        space_y_optimise(&st);
    }
    Page* page = ctx->page;
    int32_t height = 0;
    if (branch) {
        int64_t m = INT64_MAX;
        for (int32_t s : w.levelSlack)
            m = std::min<int64_t>(m, s);
        if (m != INT64_MAX)
            height = static_cast<int32_t>(st.H - m);
    }
    int32_t maxY = INT32_MIN;
    int64_t f = INT64_MAX;
    for (int i = 0; i < ListCount(comps); ++i) {
        const Comp* c = ListComp(comps, i);
        maxY = std::max(maxY, c->y);
    }
    if (branch)
        for (Comp* c : w.colFirst)
            if (c != nullptr)
                f = std::min<int64_t>(f, c->x);
    if (!branch)
        height = maxY == INT32_MIN ? 0 : maxY;
    if (branch && f != INT64_MAX) {
        height = static_cast<int32_t>(height - f);
        for (int i = 0; i < ListCount(comps); ++i)
            ListComp(comps, i)->y -= static_cast<int32_t>(f);
        for (int i = 0; i < ListCount(ctx->netList); ++i) {
            Net* n = ListNet(ctx->netList, i);
            for (int k = 0; k < n->channelCount && n->channels != nullptr; ++k) {
                n->channels[k].minY -= static_cast<int32_t>(f);
                n->channels[k].maxY -= static_cast<int32_t>(f);
            }
        }
    }
    if (page != nullptr)
        page->height = height;
    SegmentExtents(ctx);
    if (sp_on(ctx, sf_trspacey) || sp_on(ctx, sf_dumpspacey)) {
        DumpCompList(ctx, comps, false);
        DumpNetList(ctx, ctx->netList, true, false);
    }
}

void SpaceX(GenContext* ctx)
{
    LayoutWork& w = LayoutWorkOf(ctx);
    const int levels = ctx->levelCount + 1;
    w.levelX.assign(static_cast<size_t>(levels), 0);
    w.channelX.assign(static_cast<size_t>(levels), 0);
    std::vector<int32_t> left(static_cast<size_t>(levels), 0), right(static_cast<size_t>(levels), 0),
        feedW(static_cast<size_t>(levels), 0), centre(static_cast<size_t>(levels), 0);
    List comps = ctx->compList;
    const int n = ListCount(comps);
    const double step = n >= 1000 ? 1.0 / (2.0 * (n / 1000)) : 0;
    double progress = 0;
    for (int i = 0; i < n; ++i) {
        const Comp* c = ListComp(comps, i);
        const size_t l = lvl(ctx, c);
        if ((c->flags & comp_Feed) != 0)
            feedW[l] = std::max(feedW[l], c->bbox.right - c->bbox.left);
        else {
            left[l] = std::min(left[l], c->bbox.left);
            right[l] = std::max(right[l], c->bbox.right);
        }
        if ((i + 1) % 1000 == 0)
            FsmLog_pbar_update("Inside : SpaceX", progress += step, 1);
    }
    for (int i = 0; i < levels; ++i)
        right[static_cast<size_t>(i)] = std::max(
            right[static_cast<size_t>(i)], left[static_cast<size_t>(i)] + feedW[static_cast<size_t>(i)]);
    int64_t c = ctx->compcomp;
    for (int i = 0; i < levels; ++i) {
        const size_t u = static_cast<size_t>(i);
        centre[u] = static_cast<int32_t>(c + (right[u] - left[u]) / 2);
        w.levelX[u] = static_cast<int32_t>(c - left[u]);
        w.channelX[u] = right[u] + w.levelX[u] + ctx->compnetX;
        if (sp_on(ctx, sf_trspacex))
            FsmLog_trace("Space X: LevelX[%d]=%ld ChannelX[%d]=%ld\n", i, static_cast<long>(w.levelX[u]), i,
                         static_cast<long>(w.channelX[u]));
        if (i < ctx->levelCount) {
            const int32_t width = u < w.channelWidth.size() ? w.channelWidth[u] : 0;
            c = static_cast<int64_t>(width) + w.channelX[u] + ctx->compnetX;
        }
    }
    Page* page = ctx->page;
    const int32_t width = w.channelX[static_cast<size_t>(ctx->levelCount)] - ctx->compnetX + ctx->compcomp;
    if (page != nullptr)
        page->width = width;
    for (int i = 0; i < n; ++i) {
        Comp* q = ListComp(comps, i);
        const size_t l = lvl(ctx, q);
        if ((q->flags & comp_Feed) != 0)
            q->x = centre[l] - (q->bbox.right + q->bbox.left) / 2;
        else
            q->x = w.levelX[l];
        if ((i + 1) % 1000 == 0)
            FsmLog_pbar_update("Inside : SpaceX", progress += step, 1);
    }
    if (sp_on(ctx, sf_trspacex)) {
        DumpCompList(ctx, comps, false);
        DumpNetList(ctx, ctx->netList, true, false);
    }
    if (sp_on(ctx, sf_trpagesize))
        FsmLog_trace("Page %d size = %ld x %ld\n", page != nullptr ? page->pageNumber : 0,
                     static_cast<long>(width), static_cast<long>(page != nullptr ? page->height : 0));
}
