// Net processing: the channels each net crosses, feedthroughs at the levels it passes,
// the pin order that gives every channel segment one contiguous run of pins, and the
// column lists with thread alignment after placement.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_layout.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_sort.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_trap.h"

namespace {

// Net group flags.
constexpr uint32_t nf_trnet = 0x2, nf_trthread = 0x4, nf_nothread = 0x10, nf_trnetchannel = 0x100,
                   nf_trfeedcreate = 0x1000;

bool trace_on(const GenContext* ctx, uint32_t bit) { return GenDebug(ctx, dbg_group_nets, bit); }

// The channel a pin lies in; a feedthrough pin counts as right of its level.
int pin_channel(const Comp* c, const CompPin* p)
{
    // Channel k runs between level k and level k + 1. A left pin on level 3 therefore lies in
    // channel 2 and a right pin on level 3 in channel 3.
    return (p->flags & 3) == pin_Left ? c->level - 1 : c->level;
}

// Orders the pins of one net from left to right, by channel first, so that netChannelSort can cut
// the array into runs with a single pass. A right pin on level 1, a feedthrough on level 2 and a
// left pin on level 3 sort in just that order.
int cmp_pinref(const void* a, const void* b)
{
    const auto* P = static_cast<const PinRef*>(a);
    const auto* Q = static_cast<const PinRef*>(b);
    const CompPin* pp = CompPinAt(P->comp, P->pin);
    const CompPin* qp = CompPinAt(Q->comp, Q->pin);
    const int sp = static_cast<int>(pp->flags & 3), sq = static_cast<int>(qp->flags & 3);
    const int cp = pin_channel(P->comp, pp), cq = pin_channel(Q->comp, qp);
    // Both side bits mark a feedthrough. It must fall between two channels: after the pins of the
    // channel to its left, and before the ordinary pins of the channel whose number equals its own
    // level.
    if (sp == 3)
        return cq < cp ? 1 : -1;
    if (sq == 3)
        return cp < cq ? -1 : 1;
    if (cp != cq)
        return cp < cq ? -1 : 1;
    // Within one channel the pins are grouped by side bits, larger value first, then by comp name
    // and pin index, so the result doesn't depend on the order in which the pins were joined.
    if (sp != sq)
        return sp > sq ? -1 : 1;
    if (P->comp == Q->comp)
        return P->pin < Q->pin ? -1 : (P->pin > Q->pin ? 1 : 0);
    return std::strcmp(P->comp->name, Q->comp->name);
}

int cmp_comp_name(const void* a, const void* b)
{
    return std::strcmp((*static_cast<Comp* const*>(a))->name, (*static_cast<Comp* const*>(b))->name);
}

// The key is the bare name, not a pointer to a Comp pointer as in cmp_comp_name. Both must use the
// same strcmp order, because feedCreate sorts with one and searches with the other.
int cmp_name_key(const void* key, const void* e)
{
    return std::strcmp(static_cast<const char*>(key), (*static_cast<Comp* const*>(e))->name);
}

int cmp_comp_y(const void* a, const void* b)
{
    const Comp* x = *static_cast<Comp* const*>(a);
    const Comp* y = *static_cast<Comp* const*>(b);
    return x->y < y->y ? -1 : (x->y > y->y ? 1 : 0);
}

// Dumps the net and both lists before the fatal call, so the state is on record. Callers index the
// channels right after their bounds check and count on this not returning.
[[noreturn]] void malformed(GenContext* ctx, Net* n)
{
    DumpNet(ctx, n, true, false, "netChannelSort Malformed Net ");
    DumpCompList(ctx, ctx->compList, false);
    DumpNetList(ctx, ctx->netList, true, false);
    FsmLog_fatal("Internal error in netChannelSort - Pin right of last channel");
}

}  // namespace

// Creates the work area on first use. ctx->work is a raw pointer that owns the object, and
// LayoutWorkFree takes that ownership back.
LayoutWork& LayoutWorkOf(GenContext* ctx)
{
    if (ctx->work == nullptr)
        ctx->work = std::make_unique<LayoutWork>().release();
    return *ctx->work;
}

// Unlike LayoutWorkOf this never creates the work area, so null means none exists yet. The pointer
// is borrowed and dies with LayoutWorkFree.
const std::vector<int32_t>* LayoutFeedPositions(const GenContext* ctx)
{
    return ctx != nullptr && ctx->work != nullptr ? &ctx->work->feedPositions : nullptr;
}

// Clearing ctx->work lets a later LayoutWorkOf start with a fresh area and makes a second call
// harmless.
void LayoutWorkFree(GenContext* ctx)
{
    std::unique_ptr<LayoutWork> owned(ctx->work);
    ctx->work = nullptr;
}

// Takes an absolute channel number and turns it into an index from net->level. For a net with
// level 2 and three channels, channel 4 gives index 2, while channels 1 and 5 give null.
ChannelSeg* NetChannel(const Net* net, int ch)
{
    const int k = ch - net->level;
    if (net->channels == nullptr || k < 0 || k >= net->channelCount)
        return nullptr;
    return &net->channels[k];
}

// The name depends on net name and level alone, which lets feedCreate find a kept feed again: net
// "go" at level 2 gives "@go|2". Cutting the net name at 220 characters leaves room for the level
// in feedCreate's 256-byte buffer.
void FeedName(char* out, int size, const char* netName, int level)
{
    std::snprintf(out, static_cast<std::size_t>(size), "@%.220s|%d", netName, level);
}

// Finds the first channel and the channel count of a net from the levels and sides of its pins. A
// right pin on level 1 and a left pin on level 4 give channels 1 to 3. With a nonzero mask, only
// comps that carry one of its bits count, and the channels array is left as it was; with mask 0
// the array is replaced, and its segment flags go with it.
void CompNetLevel(GenContext* ctx, Net* net, uint32_t mask)
{
    int lo = ctx->levelCount, hi = 0;
    bool split = false;
    uint32_t sides = 0;
    for (int i = 0; i < ListCount(net->pinRefs); ++i) {
        const PinRef* ref = PinRefAt(net->pinRefs, i);
        const Comp* c = ref->comp;
        if (mask != 0 && (c->flags & mask) == 0) {
            split = true;
            continue;
        }
        const CompPin* p = CompPinAt(c, ref->pin);
        const uint32_t side = p->flags & pin_Sides;
        if (side == 0) {
            DumpComp(ctx, c, false, "Missing pin direction found in CompNetLevel:\nComp");
            FsmLog_fatal("Internal error - Pin with no up/down/left/right direction");
        }
        // A pin that is not purely left or right can be reached from either neighbouring channel.
        // It offers the higher number to the minimum and the lower one to the maximum, so it
        // stretches the span no further than needed. If it is the only pin, on level 2, lo is 2
        // and hi is 1, and the net gets channel 1 alone.
        int lc = 0, ld = 0;
        if (side == pin_Left) {
            lc = ld = c->level - 1;
        } else if (side == pin_Right) {
            lc = ld = c->level;
        } else {
            lc = c->level;
            ld = c->level - 1;
        }
        lo = lc < lo ? lc : lo;
        hi = ld > hi ? ld : hi;
        if (mask != 0 && (c->flags & (comp_OutConn | comp_InConn)) == 0)
            sides |= p->flags & 0x3f;
    }
    int first = lo < hi ? lo : hi;
    if (trace_on(ctx, nf_trnetchannel))
        FsmLog_trace("CompNetLevel(%s,%x)=%d-%d mov=%d feed=%d split=%d\n", net->name, mask, first, hi, 0, 0,
                     split ? 1 : 0);
    // Some pins are on comps outside the mask, so the net has to run on to an edge: to the last
    // level if a source pin was seen among the counted comps that are not connectors, otherwise
    // back to level 0.
    if (mask != 0 && split) {
        if ((sides & pin_Source) != 0)
            hi = ctx->levelCount - 1;
        else
            first = 0;
    }
    // Keeps channelCount at 1 or more.
    if (hi < first)
        hi = first;
    net->level = static_cast<int16_t>(first);
    net->channelCount = static_cast<int16_t>(hi - first + 1);
    if (mask == 0) {
        FsmMemFree(net->channels);
        net->channels = static_cast<ChannelSeg*>(FsmMemCalloc(sizeof(ChannelSeg) * net->channelCount));
    }
}

// Puts one feedthrough at each level a net passes between two of its channels, so a net with n
// channels has n - 1 of them. In incremental mode 2 a kept comp with the matching name is taken
// back instead of a new one. Needs the channels that CompNetLevel allocates with mask 0.
void feedCreate(GenContext* ctx)
{
    const bool mode2 = ctx->incrementalMode == 2;
    List keep = ctx->keepList != nullptr ? *ctx->keepList : nullptr;
    // Sorts the kept list in place, which the binary search by name below depends on.
    if (mode2 && ListCount(keep) > 1)
        FsmQSort(ListPtrs(keep), static_cast<std::size_t>(keep->count), sizeof(void*), cmp_comp_name);
    int count = 0;
    char name[256];
    for (int i = 0; i < ListCount(ctx->netList); ++i) {
        Net* n = ListNet(ctx->netList, i);
        for (int k = 0; k + 1 < n->channelCount; ++k) {
            ChannelSeg& s = n->channels[k];
            // The flag sits on the segment left of the feed and keeps a repeated call from adding
            // the same feed twice.
            if ((s.flags & seg_FeedMade) != 0)
                continue;
            s.flags |= seg_FeedMade;
            // The feed stands at the right end of channel n->level + k. For a net on channels 1 to
            // 3, k = 0 gives level 2 and k = 1 gives level 3.
            const int L = n->level + k + 1;
            FeedName(name, sizeof name, n->name, L);
            if (mode2 && ListCount(keep) > 0) {
                void* hit = FsmBSearch(name, ListPtrs(keep), static_cast<std::size_t>(keep->count),
                                       sizeof(void*), cmp_name_key);
                if (hit != nullptr) {
                    Comp* c = *static_cast<Comp**>(hit);
                    c->flags |= comp_IncrPre;
                    // These links belong to an earlier layout and would lead into stale columns
                    // and threads.
                    c->fwdLink = c->backLink = c->root = nullptr;
                    if (ctx->page != nullptr)
                        c->pageNumber = ctx->page->pageNumber;
                    ListAppend(&ctx->compList, c);
                    char msg[256] = "";
                    if (NetJoin(ctx, n, c, 0, msg) == 0)
                        FsmLog_fatal("Internal - feedCreate(): reconnecting feed, %s", msg);
                    continue;
                }
            }
            Comp* c = FeedThruAlloc(ctx, &ctx->compList, name, n, false);
            c->level = static_cast<int16_t>(L);
            ++count;
        }
    }
    if (trace_on(ctx, nf_trfeedcreate))
        FsmLog_trace("feedCreate(): %d feeds created on page %d\n", count,
                     ctx->page != nullptr ? ctx->page->pageNumber : 0);
}

// Sorts each net's pins and gives each channel segment its start index and count in the sorted
// array. Take a right pin on level 1, feeds on levels 2 and 3, and a left pin on level 4: channels
// 1, 2 and 3 start at pins 0, 1 and 2 and hold two pins each. Neighbouring segments share the feed
// between them.
void netChannelSort(GenContext* ctx)
{
    for (int i = 0; i < ListCount(ctx->netList); ++i) {
        Net* n = ListNet(ctx->netList, i);
        if (n->channelCount >= 3)
            n->flags |= net_Large;
        const int total = ListCount(n->pinRefs);
        if (total > 1)
            FsmQSort(ListItem(n->pinRefs, 0, sizeof(PinRef)), static_cast<std::size_t>(total), sizeof(PinRef),
                     cmp_pinref);
        if (n->channels == nullptr || n->channelCount <= 0)
            continue;
        int ch = n->level, k = 0;
        n->channels[0].begPin = 0;
        for (int j = 0; j < total; ++j) {
            const PinRef* ref = PinRefAt(n->pinRefs, j);
            CompPin* p = CompPinAt(ref->comp, ref->pin);
            const uint32_t s = p->flags & 3;
            const int L = ref->comp->level;
            // Closes channels until the current one is the pin's own. A right pin belongs to
            // channel L and a left pin to channel L - 1, hence the two different limits.
            while ((s == pin_Right && L > ch) || (s == pin_Left && L > ch + 1)) {
                n->channels[k].pinCount = j - n->channels[k].begPin;
                if (++k >= n->channelCount)
                    malformed(ctx, n);
                ++ch;
                n->channels[k].begPin = j;
            }
            if (s == 3) {
                // The + 1 counts the feed as the last pin of the channel on its left. Starting the
                // next segment at the same index j makes it the first pin of the channel on its
                // right as well.
                n->channels[k].pinCount = j - n->channels[k].begPin + 1;
                if (++k >= n->channelCount)
                    malformed(ctx, n);
                ++ch;
                n->channels[k].begPin = j;
            }
            p->flags &= ~0xf00u;
        }
        // The segment still open takes all remaining pins; for a net without pins this gives a
        // count of 0.
        n->channels[k].pinCount = total - n->channels[k].begPin;
    }
}

// The order of the three steps matters. feedCreate needs the channel spans, and netChannelSort
// must come after it because segments store indices into pinRefs: a pin joined later would not be
// covered by them.
void ProcessNets(GenContext* ctx)
{
    for (int i = 0; i < ListCount(ctx->netList); ++i)
        CompNetLevel(ctx, ListNet(ctx->netList, i), 0);
    FsmLog_pbar_update("Inside : ProcessNets", 0.4, 1);
    FsmLog_pbar_update("Inside : ProcessNets", 0.6, 1);
    feedCreate(ctx);
    FsmLog_pbar_update("Inside : ProcessNets", 0.8, 1);
    netChannelSort(ctx);
    FsmLog_pbar_update("Inside : ProcessNets", 1.0, 1);
    if (trace_on(ctx, nf_trnet)) {
        DumpCompList(ctx, ctx->compList, false);
        DumpNetList(ctx, ctx->netList, true, false);
    }
}

namespace {

// Takes the first connected pin, in pin order, that has any of the given side bits. A feedthrough
// pin carries both, so it answers for left and right.
CompPin* first_pin(const Comp* c, uint32_t side)
{
    for (int i = 0; i < ListCount(c->pins); ++i) {
        CompPin* p = CompPinAt(c, i);
        if (p->net != nullptr && (p->flags & side) != 0)
            return p;
    }
    return nullptr;
}

// Two distinct nets on one side of a comp.
bool two_nets_on_side(const Comp* c, uint32_t side)
{
    const Net* seen = nullptr;
    for (int i = 0; i < ListCount(c->pins); ++i) {
        const CompPin* p = CompPinAt(c, i);
        if (p->net == nullptr || (p->flags & side) == 0)
            continue;
        if (seen == nullptr)
            seen = p->net;
        else if (p->net != seen)
            return true;
    }
    return false;
}

// The segment of a pin for the order numbers: the right one, the left one for a pin
// on the left side only.
ChannelSeg* pin_segment(GenContext* ctx, Comp* c, int pin, CompPin* p)
{
    const int ch = (p->flags & 3) == pin_Left ? c->level - 1 : c->level;
    ChannelSeg* s = NetChannel(p->net, ch);
    if (s == nullptr) {
        DumpNet(ctx, p->net, true, false, "Corrupt Channel ");
        DumpCompList(ctx, ctx->compList, false);
        DumpNetList(ctx, ctx->netList, true, false);
        FsmLog_fatal("Internal Error - Bad level or pin flags, net=%s comp=%s[%d] f=%x", p->net->name,
                     c->name, pin, p->flags);
    }
    return s;
}

}  // namespace

// Follows a chain of comps rightwards from c0 while each segment leads to exactly one other comp,
// then gives the whole chain one order number and one y so that it is drawn straight. The y comes
// from a neighbour already placed at either end where there is one. Returns the comp to prefer as
// anchor for the next thread, which the caller must pass on.
Comp* assignThread(GenContext* ctx, Comp* c0, Comp* anchor)
{
    const bool tr = trace_on(ctx, nf_trthread);
    const bool nothread = trace_on(ctx, nf_nothread);
    CompPin* l = first_pin(c0, pin_Left);
    CompPin* r = first_pin(c0, pin_Right);
    int64_t order = c0->gain, sumY = c0->y;
    if (tr) {
        FsmLog_trace("--- assignThread(%s)", c0->name);
        FsmLog_trace(" net1=%s", l != nullptr ? l->net->name : "<Null>");
        FsmLog_trace(" net2=%s", r != nullptr ? r->net->name : "<Null>");
        FsmLog_trace(" totOrder=%ld aveY=%ld\n", static_cast<long>(order), static_cast<long>(sumY));
    }
    Comp* p = c0;
    int count = 1;
    // Bounds the walk by the number of comps, so that a loop in the links cannot keep it going.
    const int limit = ListCount(ctx->compList) + 1;
    while (r != nullptr && count < limit) {
        ChannelSeg* seg = NetChannel(r->net, p->level);
        if (seg == nullptr || seg->pinCount < 2)
            break;
        Comp* next = nullptr;
        bool ended = false;
        for (int j = 0; j < seg->pinCount; ++j) {
            const PinRef* ref = PinRefAt(r->net->pinRefs, seg->begPin + j);
            if (ref->comp == p)
                continue;
            if (tr) {
                if (seg->pinCount == 2)
                    FsmLog_trace("..%s pinref %s[%d] f=%x\n", r->net->name, ref->comp->name, ref->pin,
                                 CompPinAt(ref->comp, ref->pin)->flags);
                else
                    FsmLog_trace("..%s pinref %s[%d]\n", r->net->name, ref->comp->name, ref->pin);
            }
            // Several pins of the same comp still count as one neighbour. A second, different comp
            // means the net branches here, and the thread stops at p.
            if (next == nullptr)
                next = ref->comp;
            else if (next != ref->comp)
                ended = true;
        }
        if (ended || next == nullptr)
            break;
        // A comp already placed, or one in the same column, can't join. On this break r stays the
        // pin through which p leaves, and the neighbour search below uses it as the right end.
        if ((next->flags & comp_Visit) != 0 || next->level == p->level)
            break;
        // root links each comp back to its predecessor; the final loop follows it from the last
        // comp to c0.
        next->root = p;
        r = first_pin(next, pin_Right);
        seg->flags |= seg_Thread;
        ++count;
        order += next->gain;
        sumY += next->y;
        p = next;
    }
    // Integer averages over the thread: gains 10, 20 and 31 give 61 / 3 = 20.
    order /= count;
    int64_t avgY = sumY / count;
    if (tr)
        FsmLog_trace("Thread %s to %s order=%d count=%d aveY=%ld\n", c0->name, p->name,
                     static_cast<int>(order), count, static_cast<long>(avgY));
    // Looks for a comp to align with on the nets at both ends. A thread with no net at either end
    // skips this and keeps its averages.
    if ((l != nullptr && !nothread) || r != nullptr) {
        int64_t best = 3200000;
        Comp* bestComp = nullptr;
        ChannelSeg* bestSeg = nullptr;
        Net* bestNet = nullptr;
        for (int pass = 1; pass <= 2; ++pass) {
            struct Side {
                Net* net;
                ChannelSeg* seg;
                int dir;
            } sides[2] = {
                {l != nullptr ? l->net : nullptr, l != nullptr ? NetChannel(l->net, c0->level - 1) : nullptr,
                 0},
                {r != nullptr ? r->net : nullptr, r != nullptr ? NetChannel(r->net, p->level) : nullptr, 1}};
            for (const Side& sd : sides) {
                if (sd.seg == nullptr)
                    continue;
                if (tr)
                    FsmLog_trace("..comp %s net %s dir=%d pass2=%d pinCount=\n", c0->name, sd.net->name,
                                 sd.dir, pass == 2 ? 1 : 0);
                for (int j = 0; j < sd.seg->pinCount; ++j) {
                    Comp* x = PinRefAt(sd.net->pinRefs, sd.seg->begPin + j)->comp;
                    // Pass 1 accepts only comps that PlaceNets marked as fixed. Pass 2 accepts
                    // anything placed so far, including threads placed by the recursion between
                    // the passes.
                    const uint32_t need = pass == 1 ? comp_LevelSet : comp_Visit;
                    if (tr)
                        FsmLog_trace("....rcomp %s net %s flags=%x\n", x->name, sd.net->name, x->flags);
                    if ((x->flags & need) == 0)
                        continue;
                    int64_t score = std::llabs(static_cast<long long>(x->gain - order));
                    // The surcharge makes the current anchor win over closer candidates: an anchor
                    // 50 away scores 50, another comp with an equal order scores 10000. On a tie
                    // the first one found stays, and the left end is searched first.
                    if (x != anchor)
                        score += 10000;
                    if (tr)
                        FsmLog_trace("......rcomp %s net %s diff %d=%d-%d\n", x->name, sd.net->name,
                                     static_cast<int>(score), x->gain, static_cast<int>(order));
                    if (score < best) {
                        best = score;
                        bestComp = x;
                        bestSeg = sd.seg;
                        bestNet = sd.net;
                    }
                }
            }
            if (pass == 2 || bestComp != nullptr)
                break;
            // Nothing placed around the thread yet: place the threads that start right
            // of it first, then look again.
            ChannelSeg* rs = r != nullptr ? NetChannel(r->net, p->level) : nullptr;
            if (rs != nullptr) {
                Net* rn = r->net;
                for (int j = 0; j < rs->pinCount; ++j) {
                    Comp* x = PinRefAt(rn->pinRefs, rs->begPin + j)->comp;
                    // Skips comps that already have a place and those in p's own column. The
                    // recursion may return a new anchor, which pass 2 then prefers.
                    if ((x->flags & (comp_LevelSet | comp_Visit)) != 0 || x->level == p->level)
                        continue;
                    anchor = assignThread(ctx, x, anchor);
                }
            }
            if (tr)
                FsmLog_trace("  pass 2 %s to %s order=%d\n", c0->name, p->name, static_cast<int>(order));
        }
        if (bestComp != nullptr) {
            // The thread takes over the neighbour's y but keeps its own average order. The
            // neighbour becomes the anchor for threads that follow.
            anchor = bestComp;
            avgY = bestComp->y;
            if (bestSeg->pinCount == 2) {
                const Comp* a = PinRefAt(bestNet->pinRefs, bestSeg->begPin)->comp;
                const Comp* b = PinRefAt(bestNet->pinRefs, bestSeg->begPin + 1)->comp;
                if (a->level != b->level)
                    bestSeg->flags |= seg_Thread;
            }
        } else {
            // Nothing placed at either end, so the thread lines up on one of its own end comps
            // instead of on the average.
            const Comp* from = l != nullptr ? c0 : p;
            avgY = from->y;
            order = from->gain;
        }
    }
    for (Comp* q = p;; q = q->root) {
        // With nf_nothread set, positions stay as they are, but comps must still be marked as
        // visited or PlaceNets would start new threads from them.
        if (!nothread) {
            q->gain = static_cast<int32_t>(order);
            q->y = static_cast<int32_t>(avgY);
        }
        q->flags |= comp_Visit;
        if (tr)
            FsmLog_trace("Order %d reassigned to %s\n", static_cast<int>(order), q->name);
        if (q == c0 || q->root == nullptr)
            break;
    }
    return anchor;
}

// Builds the column lists per level and, if branching is on, assigns order numbers, aligns threads
// and spreads each column. Needs the segment counts from netChannelSort. Without branching it
// stops after the columns, which are then sorted by y.
void PlaceNets(GenContext* ctx)
{
    LayoutWork& w = LayoutWorkOf(ctx);
    const int levels = ctx->levelCount + 1;
    w.colFirst.assign(static_cast<std::size_t>(levels), nullptr);
    w.colLast.assign(static_cast<std::size_t>(levels), nullptr);
    const bool branching = ctx->settings != nullptr && ctx->settings->branching != 0;
    const bool tr = trace_on(ctx, nf_trthread);
    List comps = ctx->compList;
    if (!branching && ListCount(comps) > 1)
        FsmQSort(ListPtrs(comps), static_cast<std::size_t>(comps->count), sizeof(void*), cmp_comp_y);
    if (tr)
        FsmLog_trace("--- Starting PlaceNets() ----\n");
    for (int i = 0; i < ListCount(ctx->netList); ++i)
        ListNet(ctx->netList, i)->flags &= ~net_Large;
    const int n = ListCount(comps);
    // One share per thousand comps, plus enough for one update per level below. With 2500 comps
    // and 5 levels a step is 1 / 13, and 8 steps are used, so progress stays under 1.
    const double step = 1.0 / (n / 1000 + 2.0 * ctx->levelCount + 1);
    double progress = 0;
    int order = 0;
    for (int i = 0; i < n; ++i) {
        Comp* c = ListComp(comps, i);
        if ((i + 1) % 1000 == 0) {
            progress += step;
            FsmLog_pbar_update("Inside : PlaceNets", progress, 1);
        }
        // A level out of range is clamped for the choice of column only; c->level itself does not
        // change.
        int lv = c->level;
        if (lv < 0)
            lv = 0;
        if (lv >= levels)
            lv = levels - 1;
        c->flags &= ~(comp_LevelSet | comp_Visit);
        // Comps kept from an earlier layout, and those where two nets meet on one side, hold their
        // place: comp_Visit keeps threads from taking them in, and comp_LevelSet offers them to
        // assignThread as alignment targets in its first pass.
        const bool fixed = (ctx->incrementalMode == 2 && (c->flags & comp_IncrPre) != 0) ||
                           two_nets_on_side(c, pin_Left) || two_nets_on_side(c, pin_Right);
        if (fixed)
            c->flags |= comp_LevelSet | comp_Visit;
        c->root = nullptr;
        c->fwdLink = nullptr;
        c->backLink = w.colLast[lv];
        if (w.colLast[lv] != nullptr)
            w.colLast[lv]->fwdLink = c;
        else
            w.colFirst[lv] = c;
        w.colLast[lv] = c;
        if (branching) {
            // Each connected pin adds the other pins of its segment. Segments of 3 and 2 pins add
            // 2 + 1 = 3, so order moves on by 2 * 3 + 1 = 7 whichever sum they went to; only F
            // shifts the comp's own gain. The numbers thus leave gaps in proportion to the
            // connections.
            int64_t F = 0, E = 0;
            int32_t centre = 0;
            if (c->symbol != nullptr)
                centre = (c->symbol->bbox.top + c->symbol->bbox.bottom) / 2;
            for (int j = 0; j < ListCount(c->pins); ++j) {
                CompPin* p = CompPinAt(c, j);
                if (p->net == nullptr)
                    continue;
                ChannelSeg* s = pin_segment(ctx, c, j, p);
                if (c->y < centre)
                    F += s->pinCount - 1;
                else
                    E += s->pinCount - 1;
            }
            c->gain = static_cast<int32_t>(order + 2 * F);
            order = static_cast<int>(order + 2 * F + 2 * E + 1);
        }
        if (tr)
            FsmLog_trace("Order %d assigned to %s (y=%ld) f=%x\n", c->gain, c->name, static_cast<long>(c->y),
                         c->flags);
    }
    if (!branching)
        return;
    Comp* anchor = nullptr;
    // Going from left to right starts threads at their leftmost free comp. Comps taken in by an
    // earlier thread carry comp_Visit and are passed over.
    for (int lv = 0; lv < levels; ++lv) {
        FsmLog_pbar_update("Inside : PlaceNets", progress += step, 1);
        for (Comp* c = w.colFirst[static_cast<std::size_t>(lv)]; c != nullptr; c = c->fwdLink)
            if ((c->flags & comp_Visit) == 0)
                anchor = assignThread(ctx, c, anchor);
    }
    for (int lv = 0; lv < levels; ++lv) {
        Comp* prev = nullptr;
        for (Comp* c = w.colFirst[static_cast<std::size_t>(lv)]; c != nullptr; c = c->fwdLink) {
            c->flags &= ~comp_Visit;
            // Alignment can give comps of one column equal or reversed y values. This makes y
            // strictly increasing in list order: 5, 5, 3 becomes 5, 6, 7. Fixed comps can be moved
            // down as well.
            if (prev != nullptr && c->y <= prev->y)
                c->y = prev->y + 1;
            prev = c;
        }
    }
}

// Writes without checking a trace flag, so the caller decides when. Before PlaceNets has run, the
// column part is empty.
void DumpColumns(GenContext* ctx)
{
    LayoutWork& w = LayoutWorkOf(ctx);
    FsmLog_trace("Comps\n");
    for (int i = 0; i < ListCount(ctx->compList); ++i) {
        const Comp* c = ListComp(ctx->compList, i);
        FsmLog_trace("  %s, order=%d\n", c->name, c->gain);
    }
    FsmLog_trace("DumpColumns\n");
    for (std::size_t lv = 0; lv < w.colFirst.size(); ++lv) {
        FsmLog_trace("Level %d\n", static_cast<int>(lv));
        for (const Comp* c = w.colFirst[lv]; c != nullptr; c = c->fwdLink)
            FsmLog_trace("  %s order=%d\n", c->name, c->gain);
    }
}
