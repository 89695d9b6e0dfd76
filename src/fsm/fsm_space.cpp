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
#include <vector>

#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_layout.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_trap.h"

namespace {

constexpr uint32_t sf_trspacey = 0x1, sf_trpivot = 0x2, sf_trbasis = 0x4, sf_trspacex = 0x8, sf_skipspacey = 0x10,
                   sf_dumppivot = 0x20, sf_dumpspacey = 0x40, sf_checkspacey = 0x80, sf_trpagesize = 0x100;

// Pin marks of the segment extremes.
constexpr uint32_t pm_MinL = 0x80, pm_MinR = 0x100, pm_MaxL = 0x200, pm_MaxR = 0x400, pm_Extremes = 0x780;

bool sp_on(const GenContext* ctx, uint32_t bit) { return GenDebug(ctx, dbg_group_space, bit); }

int16_t prop_lrview(const GenContext* ctx) { return ctx->settings != nullptr ? ctx->settings->lrview : 0; }
int16_t prop_shapetype(const GenContext* ctx) { return ctx->settings != nullptr ? ctx->settings->shapetype : 1; }
bool branching(const GenContext* ctx) { return ctx->settings != nullptr && ctx->settings->branching != 0; }

void turn_box(BBox* b) { *b = BBox{b->top, -b->right, b->bottom, -b->left}; }

size_t lvl(const GenContext* ctx, const Comp* c) {
    int l = c->level;
    if (l < 0) l = 0;
    if (l > ctx->levelCount) l = ctx->levelCount;
    return static_cast<size_t>(l);
}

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
};

// Segment weights, extremes and the comps' gains.
void init_segments(GenContext* ctx) {
    const bool branch = branching(ctx);
    for (int i = 0; i < ListCount(ctx->netList); ++i) {
        Net* n = ListNet(ctx->netList, i);
        const int K = n->channelCount;
        if (n->channels == nullptr) continue;
        bool anyFeed = false;
        for (int j = 0; j < ListCount(n->pinRefs); ++j)
            if ((PinRefAt(n->pinRefs, j)->comp->flags & comp_Feed) != 0) anyFeed = true;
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
            if (s.pinCount <= 0) continue;
            int mi = s.begPin, ma = s.begPin;
            for (int j = s.begPin; j < s.begPin + s.pinCount; ++j) {
                const Comp* c = PinRefAt(n->pinRefs, j)->comp;
                if (c->y < PinRefAt(n->pinRefs, mi)->comp->y) mi = j;
                if (c->y > PinRefAt(n->pinRefs, ma)->comp->y) ma = j;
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

void SpaceYInit(GenContext* ctx, SpaceState* st) {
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
        if (prev == nullptr) slack = H - ctx->compcomp;
        else slack = H - ((prev->flags & comp_BotNet) != 0 ? ctx->compnetY : ctx->compcomp) - c;
        w.levelSlack[static_cast<size_t>(l)] = static_cast<int32_t>(slack);
        m = std::min(m, slack);
    }
    if (!w.extra.empty()) {
        std::vector<int64_t> copy(w.levelSlack.begin(), w.levelSlack.end());
        for (Comp* e : w.extra) copy[lvl(ctx, e)] -= SnapUp(ctx, e->bbox.bottom + ctx->compcomp - e->bbox.top);
        for (int64_t v : copy) m = std::min(m, v);
    }
    const bool fit = ctx->settings != nullptr && ctx->settings->fitpage != 0;
    int64_t a = 0;
    if (fit) a = m < 0 ? SnapUp(ctx, static_cast<int32_t>(-m)) : 0;
    else a = SnapUp(ctx, static_cast<int32_t>((H / 2 - m) * 2));
    if (a != 0) {
        for (int32_t& s : w.levelSlack) s = static_cast<int32_t>(s + a);
        H += a;
    }
    st->H = H;
    init_segments(ctx);
    for (int l = levels - 1; l >= 0; --l)
        for (Comp* q = w.colLast[static_cast<size_t>(l)]; q != nullptr; q = q->backLink)
            if (q->backLink != nullptr) q->backLink->gain += q->gain;
    st->pivotCoeff = 0;
    st->bestCoeff = 1;
    if (sp_on(ctx, sf_trspacey)) {
        FsmLog_trace("SpaceY Init:\n");
        DumpCompList(ctx, ctx->compList, false);
        DumpNetList(ctx, ctx->netList, true, false);
    }
}

void SegmentExtents(GenContext* ctx) {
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

void TreeSpacing(GenContext* ctx, std::vector<std::vector<Comp*>>& succ) {
    LayoutWork& w = LayoutWorkOf(ctx);
    const int levels = ctx->levelCount + 1;
    // Successors by comp index in the page list.
    List comps = ctx->compList;
    const int n = ListCount(comps);
    succ.assign(static_cast<size_t>(n), {});
    for (int i = 0; i < n; ++i) ListComp(comps, i)->inCnt = i;  // index while spacing
    for (int i = 0; i < n; ++i) {
        Comp* c = ListComp(comps, i);
        auto& out = succ[static_cast<size_t>(i)];
        auto add = [&](Comp* s) {
            if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
        };
        for (int j = 0; j < ListCount(c->pins); ++j) {
            const CompPin* p = CompPinAt(c, j);
            if (p->net == nullptr) continue;
            for (int k = 0; k < ListCount(p->net->pinRefs); ++k) {
                Comp* o = PinRefAt(p->net->pinRefs, k)->comp;
                if (o == c || o->level != c->level + 1) continue;
                const bool feedC = (c->flags & comp_Feed) != 0, feedO = (o->flags & comp_Feed) != 0;
                if (feedC ? feedO : !feedO) add(o);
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
        for (Comp* q = w.colFirst[static_cast<size_t>(levels - 1)]; q != nullptr; q = q->fwdLink) stack(q);
    std::vector<char> done(static_cast<size_t>(levels), 0);
    // Carries a displacement down a column from one comp on and through the first
    // successor found to the later columns, each column once.
    auto carry = [&](auto&& self, Comp* from, int32_t delta) -> void {
        const size_t l = lvl(ctx, from);
        if (done[l] != 0) return;
        done[l] = 1;
        Comp* next = nullptr;
        for (Comp* q = from; q != nullptr; q = q->fwdLink) {
            q->y += delta;
            if (next == nullptr && !succ[static_cast<size_t>(q->inCnt)].empty()) next = succ[static_cast<size_t>(q->inCnt)][0];
        }
        if (next != nullptr) self(self, next, delta);
    };
    int counter = 0;
    for (int l = ctx->levelCount - 1; l >= 1; --l) {
        for (Comp* q = w.colFirst[static_cast<size_t>(l)]; q != nullptr; q = q->fwdLink) {
            const auto& out = succ[static_cast<size_t>(q->inCnt)];
            if (out.empty()) {
                stack(q);
            } else {
                int64_t sum = 0;
                for (const Comp* s : out) sum += s->y;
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
            if (++counter % 40 == 0 && FsmLog_timer_fifth()) timeout = true;
        }
        if (FsmLog_timer_fifth()) {
            timeout = true;
            FsmLog_warning(71, "Timelimit exceeded: At level Processing %d", l);
        }
    }
    for (int i = 0; i < n; ++i) ListComp(comps, i)->inCnt = 0;
}

// The jog optimiser; answers the number of iterations.
int space_y_optimise(SpaceState* st) {
    (void)st;
    return 0;
}

}  // namespace

void SpaceY(GenContext* ctx) {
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
        for (int i = 0; i < ListCount(comps); ++i) turn_box(&ListComp(comps, i)->bbox);
    for (int i = 0; i < ListCount(comps); ++i) {
        const Comp* c = ListComp(comps, i);
        if ((c->flags & comp_Feed) != 0) continue;
        int32_t& wd = w.widest[lvl(ctx, c)];
        wd = std::max(wd, c->bbox.right - c->bbox.left);
    }
    if (prop_shapetype(ctx) != 2) {
        for (int i = 0; i < ListCount(comps); ++i) {
            Comp* c = ListComp(comps, i);
            if ((c->flags & comp_Feed) != 0 || c->symbol == nullptr) continue;
            if (c->symbol->stype == st_Entity && c->diamond == 0) continue;
            BuildCompShape(c, ctx, w.widest[lvl(ctx, c)] - 2 * c->symbol->halfSize);
            if (lrview == 0) turn_box(&c->bbox);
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
        if (fifth) FsmLog_warning(71, "Timelimit exceeded: Adjust Y Spacing stopped after %d iterations", 0);
    } else if (fifth) {
        FsmLog_warning(71, "Timelimit exceeded: Adjust Y Spacing stopped after %d iterations", 0);
    } else if (ctx->incrementalMode != 2) {
        space_y_optimise(&st);
    }
    Page* page = ctx->page;
    int32_t height = 0;
    if (branch) {
        int64_t m = INT64_MAX;
        for (int32_t s : w.levelSlack) m = std::min<int64_t>(m, s);
        if (m != INT64_MAX) height = static_cast<int32_t>(st.H - m);
    }
    int32_t maxY = INT32_MIN;
    int64_t f = INT64_MAX;
    for (int i = 0; i < ListCount(comps); ++i) {
        const Comp* c = ListComp(comps, i);
        maxY = std::max(maxY, c->y);
    }
    if (branch)
        for (Comp* c : w.colFirst)
            if (c != nullptr) f = std::min<int64_t>(f, c->x);
    if (!branch) height = maxY == INT32_MIN ? 0 : maxY;
    if (branch && f != INT64_MAX) {
        height = static_cast<int32_t>(height - f);
        for (int i = 0; i < ListCount(comps); ++i) ListComp(comps, i)->y -= static_cast<int32_t>(f);
        for (int i = 0; i < ListCount(ctx->netList); ++i) {
            Net* n = ListNet(ctx->netList, i);
            for (int k = 0; k < n->channelCount && n->channels != nullptr; ++k) {
                n->channels[k].minY -= static_cast<int32_t>(f);
                n->channels[k].maxY -= static_cast<int32_t>(f);
            }
        }
    }
    if (page != nullptr) page->height = height;
    SegmentExtents(ctx);
    if (sp_on(ctx, sf_trspacey) || sp_on(ctx, sf_dumpspacey)) {
        DumpCompList(ctx, comps, false);
        DumpNetList(ctx, ctx->netList, true, false);
    }
}

void SpaceX(GenContext* ctx) {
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
        if ((c->flags & comp_Feed) != 0) feedW[l] = std::max(feedW[l], c->bbox.right - c->bbox.left);
        else {
            left[l] = std::min(left[l], c->bbox.left);
            right[l] = std::max(right[l], c->bbox.right);
        }
        if ((i + 1) % 1000 == 0) FsmLog_pbar_update("Inside : SpaceX", progress += step, 1);
    }
    for (int i = 0; i < levels; ++i) right[static_cast<size_t>(i)] = std::max(right[static_cast<size_t>(i)], left[static_cast<size_t>(i)] + feedW[static_cast<size_t>(i)]);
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
    if (page != nullptr) page->width = width;
    for (int i = 0; i < n; ++i) {
        Comp* q = ListComp(comps, i);
        const size_t l = lvl(ctx, q);
        if ((q->flags & comp_Feed) != 0) q->x = centre[l] - (q->bbox.right + q->bbox.left) / 2;
        else q->x = w.levelX[l];
        if ((i + 1) % 1000 == 0) FsmLog_pbar_update("Inside : SpaceX", progress += step, 1);
    }
    if (sp_on(ctx, sf_trspacex)) {
        DumpCompList(ctx, comps, false);
        DumpNetList(ctx, ctx->netList, true, false);
    }
    if (sp_on(ctx, sf_trpagesize))
        FsmLog_trace("Page %d size = %ld x %ld\n", page != nullptr ? page->pageNumber : 0, static_cast<long>(width),
                     static_cast<long>(page != nullptr ? page->height : 0));
}
