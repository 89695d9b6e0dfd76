// Min-cut placement: the vertical order of the comps in every column, by recursive
// two-way bisection of one coordinate range with gain buckets. All comps of a page take
// part in every cut, whatever their level; a cut counts the channel segments that have
// pins in both halves. Long nets around the outside are kept out of the cut and their
// feedthroughs put at the two ends of the list afterwards.
#include <algorithm>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_layout.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_sort.h"
#include "fsm/fsm_trap.h"

namespace {

// Debug bits of the place group. Those read through tr() only write traces. mf_noplacebig changes
// the size limits computed in init, and mf_trsplitonly empties the mask the cut works with, so the
// cuts run silently.
constexpr uint32_t mf_trmincut = 0x1, mf_trmovecomp = 0x2, mf_trnetupdate = 0x4, mf_trinsertgain = 0x8,
                   mf_dumpplace = 0x10, mf_trcutsizes = 0x20, mf_dumpcut = 0x40, mf_trsplitsize = 0x80,
                   mf_trsplitonly = 0x100, mf_checkplace = 0x200, mf_noplacebig = 0x400;
// Private marks in Net::flags. assign_sides leaves one of nm_Front and nm_Back on a long net and
// Place sorts the net's comps by it; nm_Work lives inside feed_reorder, which clears it again
// before it returns.
constexpr uint32_t nm_Front = 0x2000, nm_Back = 0x4000, nm_Work = 0x1000;
// Comps are weighed alike: a column of 4 counts as 440, whatever the real boxes measure. The
// literal 109 in init is kSize - 1 and has to follow a change made here.
constexpr int32_t kSize = 110;
// Stands for a cost without an acceptable split behind it. Real costs have to stay below it,
// because scan records a state only when its cost is less than bestCost.
constexpr int32_t kInfinite = 32000;

// Comps of equal gain, chained through their own fwdLink and backLink, so a comp can sit in one
// bucket at a time.
struct Bucket {
    Comp* first = nullptr;
    Comp* last = nullptr;
};

// State of a bisection, shared by init, scan, moveComp and minCut. The caller provides list, mode,
// per-level vectors, buckets and starting y values; minCut sets range and coordinates. A comp's
// half is recorded nowhere but in its y, so whoever changes y during a cut must also keep the
// sizes and pin counts in step.
struct Cut {
    GenContext* ctx = nullptr;
    Comp** list = nullptr;  // the page comp list, permuted in place
    int levels = 0;
    int32_t low = 0, mid = 0, endCoord = 0;
    // Indexed by L(c). A size is kSize times the number of comps of that level in the half. The
    // limits are exclusive: a half is acceptable while its size is less than its limit.
    std::vector<int64_t> lowSize, highSize, maxSize, lowLimit, highLimit;
    std::vector<int> count;
    int64_t maxSizeAll = 0;
    std::vector<Bucket> buckets;
    int B = 1;
    int minGain = 0, maxGain = 0;
    int cost = 0, bestCost = kInfinite;
    // List cursors, with lowBest <= lowMove <= highMove <= highBest. Moved comps fill the range
    // from both ends, and the Best pair remembers where the Move pair stood at the cheapest point.
    int lowBest = 0, lowMove = 0, highMove = 0, highBest = 0;
    int rangeBeg = 0, rangeEnd = 0;
    // channelMode counts cut channel segments instead of whole nets; exempt frees comps with
    // comp_OutConn or comp_InConn from the size limits; firstPass makes init compute the limits,
    // which later passes over the same range reuse.
    bool channelMode = true, exempt = false, firstPass = true, infeasible = false;
    uint32_t dbg = 0;
    std::unordered_map<const Net*, std::pair<int, int>> netCounts;  // whole-net mode

    bool tr(uint32_t bit) const { return (dbg & bit) != 0; }
    // Levels beyond the vectors fold onto the nearest column. With levels == 1, as in BisectComps,
    // every comp lands on index 0 and the limits apply to the range as a whole.
    size_t L(const Comp* c) const
    {
        int l = c->level;
        if (l < 0)
            l = 0;
        if (l > levels - 1)
            l = levels - 1;
        return static_cast<size_t>(l);
    }
    bool isLow(const Comp* c) const { return c->y < mid; }
    Bucket& bucket(int gain)
    {
        // A pin with both side flags touches two segments and can shift the gain by 2, hence the
        // span of 2 * B either way. For B = 3 the gains -6 to 6 map to the 13 buckets 0 to 12.
        gain = std::clamp(gain, -2 * B, 2 * B);
        return buckets[static_cast<size_t>(gain + 2 * B)];
    }

    // Appends at the tail while scan reads from the head, so comps of equal gain are taken in
    // order of insertion, and one whose gain has just changed queues behind its new equals.
    void insertGain(Comp* c)
    {
        c->gain = std::clamp(c->gain, -2 * B, 2 * B);
        minGain = std::min(minGain, c->gain);
        maxGain = std::max(maxGain, c->gain);
        Bucket& b = bucket(c->gain);
        c->fwdLink = nullptr;
        c->backLink = b.last;
        if (b.last != nullptr)
            b.last->fwdLink = c;
        else
            b.first = c;
        b.last = c;
        if (tr(mf_trinsertgain))
            FsmLog_trace("      InsertGain[%d] comp=%s Gain Min=%d Max=%d\n", c->gain, c->name, minGain,
                         maxGain);
    }
    // Needs c->gain to be the value the comp was filed under, which is why changeGain removes
    // before it alters the gain. Emptying a border bucket moves the window past the empty buckets;
    // when nothing is left, minGain ends one above maxGain.
    void removeGain(Comp* c)
    {
        Bucket& b = bucket(c->gain);
        if (c->backLink != nullptr)
            c->backLink->fwdLink = c->fwdLink;
        else
            b.first = c->fwdLink;
        if (c->fwdLink != nullptr)
            c->fwdLink->backLink = c->backLink;
        else
            b.last = c->backLink;
        c->fwdLink = c->backLink = nullptr;
        if (b.first == nullptr) {
            if (c->gain == minGain)
                while (minGain <= maxGain && bucket(minGain).first == nullptr)
                    ++minGain;
            if (c->gain == maxGain)
                while (maxGain >= minGain && bucket(maxGain).first == nullptr)
                    --maxGain;
        }
    }
    void changeGain(Comp* c, int delta)
    {
        if (delta == 0)
            return;
        removeGain(c);
        c->gain += delta;
        insertGain(c);
    }

    void sizes(const char* label)
    {
        if (!tr(mf_trcutsizes))
            return;
        FsmLog_trace("Sizes after %s:\n", label);
        FsmLog_trace("Sizes: Level LowSize  HighSize  MaxSize LowSizeLimit HighSizeLimit Count\n");
        for (int l = 0; l < levels; ++l) {
            const size_t u = static_cast<size_t>(l);
            FsmLog_trace("       %3d %9ld %9ld %8ld %10ld %12ld %6d\n", l, static_cast<long>(lowSize[u]),
                         static_cast<long>(highSize[u]), static_cast<long>(maxSize[u]),
                         static_cast<long>(lowLimit[u]), static_cast<long>(highLimit[u]), count[u]);
        }
    }
    void dumpRange(int beg, int end)
    {
        FsmLog_trace("\nComponents After Placement:\n");
        for (int i = beg; i < end; ++i)
            FsmLog_trace("%3d %s  y=%ld level=%d\n", i, list[i]->name, static_cast<long>(list[i]->y),
                         list[i]->level);
    }

    // init and moveComp must agree on this test, otherwise moveComp would adjust pin counts that
    // init did not set up.
    bool qualifies(const Net* n) const
    {
        return ListCount(n->pinRefs) >= 2 && (n->flags & (net_Large | net_BackOne)) == 0;
    }
    // Segments a pin touches: right (side 0x2) and left (side 0x1).
    template <typename Fn>
    void pinSegments(const Comp* c, const CompPin* p, Fn fn)
    {
        // A comp at level l faces channel l on its right and channel l - 1 on its left. A side
        // without a segment is passed over, and a pin with both flags calls fn twice.
        Net* n = p->net;
        if ((p->flags & pin_Right) != 0)
            if (ChannelSeg* s = NetChannel(n, c->level))
                fn(s);
        if ((p->flags & pin_Left) != 0)
            if (ChannelSeg* s = NetChannel(n, c->level - 1))
                fn(s);
    }

    bool init();
    bool scan();
    void moveComp(Comp* c, bool toLow);
    int minCut(int first, int last, int32_t lo, int32_t mi, int32_t en, int depth);
};

// Prepares one pass over the range: sizes, limits, pin counts, gains, cost and buckets. Answers
// true when there is nothing to cut; gains and buckets are not set up then, so scan has to return
// at once.
bool Cut::init()
{
    if (tr(mf_trmincut))
        FsmLog_trace("MinCutInit LowBeg=%d HighEnd=%d MaxSizeLimit=%ld:\n", rangeBeg, rangeEnd,
                     static_cast<long>(maxSizeAll));
    std::fill(count.begin(), count.end(), 0);
    std::fill(lowSize.begin(), lowSize.end(), 0);
    std::fill(highSize.begin(), highSize.end(), 0);
    if (firstPass)
        std::fill(maxSize.begin(), maxSize.end(), 0);
    for (int i = rangeBeg; i < rangeEnd; ++i) {
        const Comp* c = list[i];
        const size_t l = L(c);
        ++count[l];
        (isLow(c) ? lowSize[l] : highSize[l]) += kSize;
        if (firstPass)
            maxSize[l] = kSize;
    }
    if (firstPass) {
        if (channelMode) {
            bool two = false;
            int64_t colHeight = 0;
            for (size_t l = 0; l < count.size(); ++l)
                if (count[l] >= 2) {
                    two = true;
                    colHeight = std::max(colHeight, lowSize[l] + highSize[l]);
                }
            // With no level holding two comps of the range, a split could not order anything
            // inside a column.
            if (!two) {
                if (tr(mf_trmincut))
                    FsmLog_trace(" SkipSplit. \n");
                sizes("MinCutInit-Skipsplit");
                bestCost = 0;
                return true;
            }
            const int64_t big = 2 * colHeight / 3;
            if (tr(mf_trmincut) || tr(mf_trcutsizes))
                FsmLog_trace(" MaxColHeight=%ld partSize=%ld bigcompsize=%ld\n", static_cast<long>(colHeight),
                             static_cast<long>(colHeight * 3 / 4), static_cast<long>(big));
            const bool noBig = GenDebug(ctx, dbg_group_place, mf_noplacebig);
            for (size_t l = 0; l < count.size(); ++l) {
                const int64_t total = lowSize[l] + highSize[l];
                // The limit total - 109 admits all but one comp of a level: with 3 comps it is
                // 221, so a half takes 2 (220) but not 3. A lone comp gets a limit of 1, which no
                // move can meet, so it stays in its half. The limit total + 1 would let one half
                // take the entire level.
                lowLimit[l] = highLimit[l] = (maxSize[l] < big || noBig) ? total - 109 : total + 1;
            }
        } else {
            for (size_t l = 0; l < count.size(); ++l) {
                // Here the limits follow from the coordinates, with one maxSizeAll of slack. With
                // low 0, mid 220 and maxSizeAll 110 the low half has to stay below 330, which is
                // at most 2 comps of a level.
                lowLimit[l] = maxSizeAll + mid - low;
                highLimit[l] = endCoord - mid + maxSizeAll;
            }
        }
    }
    // In Place a range starts out entirely in its low half, so a level with two comps breaks its
    // limit at once. Such a starting state must not be recorded as the best one.
    infeasible = false;
    for (size_t l = 0; l < count.size(); ++l)
        if (count[l] >= 2 && (lowSize[l] >= lowLimit[l] || highSize[l] >= highLimit[l]))
            infeasible = true;
    // Pin counts per half of every segment (or net) the range touches.
    for (int i = rangeBeg; i < rangeEnd; ++i) {
        Comp* c = list[i];
        c->gain = 0;
        c->fwdLink = c->backLink = c->root = nullptr;
        bool anyNet = false;
        for (int j = 0; j < ListCount(c->pins); ++j) {
            CompPin* p = CompPinAt(c, j);
            Net* n = p->net;
            if (n == nullptr || ListCount(n->pinRefs) < 2)
                continue;
            anyNet = true;
            if ((n->flags & (net_Large | net_Visit | net_BackOne)) != 0)
                continue;
            // net_Visit gets the pins of a net counted once, however many comps of the range it
            // touches. The second loop clears it again.
            n->flags |= net_Visit;
            if (channelMode) {
                for (int k = 0; k < n->channelCount && n->channels != nullptr; ++k) {
                    ChannelSeg& s = n->channels[k];
                    s.flags |= seg_Work2;
                    s.minRt = s.maxRt = 0;
                    // Comps outside the range are counted too, by their y. They cannot move in
                    // this cut, but they pull connected comps toward the side they lie on.
                    for (int r = s.begPin; r < s.begPin + s.pinCount; ++r)
                        ++(isLow(PinRefAt(n->pinRefs, r)->comp) ? s.minRt : s.maxRt);
                }
            } else {
                auto& nc = netCounts[n];
                nc = {0, 0};
                for (int r = 0; r < ListCount(n->pinRefs); ++r)
                    ++(isLow(PinRefAt(n->pinRefs, r)->comp) ? nc.first : nc.second);
            }
        }
        // Comps without a net of two or more pins are nudged toward the high half: +1 while low,
        // -1 once high. The nudge also enters cost when they move, so cost may differ from the
        // number of cut segments.
        if (!anyNet)
            c->gain += isLow(c) ? 1 : -1;
    }
    minGain = -2 * B;
    maxGain = 2 * B;
    cost = 0;
    for (Bucket& b : buckets)
        b = Bucket{};
    for (int i = rangeBeg; i < rangeEnd; ++i) {
        Comp* c = list[i];
        const bool low = isLow(c);
        for (int j = 0; j < ListCount(c->pins); ++j) {
            CompPin* p = CompPinAt(c, j);
            Net* n = p->net;
            if (n == nullptr || !qualifies(n))
                continue;
            if (channelMode) {
                pinSegments(c, p, [&](ChannelSeg* s) {
                    // Moving c would cut a segment that lies wholly in its own half (-1) and heal
                    // one where c holds the last pin on its side (+1). With 1 pin low and 2 high,
                    // the low one contributes +1 and the high ones 0.
                    const int own = low ? s->minRt : s->maxRt, other = low ? s->maxRt : s->minRt;
                    if (other == 0)
                        c->gain -= 1;
                    else if (own == 1)
                        c->gain += 1;
                    // The work bit lets a segment enter cost once, at the first pin that reaches
                    // it.
                    if ((s->flags & seg_Work2) != 0) {
                        s->flags &= ~seg_Work2;
                        if (s->minRt != 0 && s->maxRt != 0)
                            ++cost;
                    }
                });
            } else {
                auto& nc = netCounts[n];
                const int own = low ? nc.first : nc.second, other = low ? nc.second : nc.first;
                if (other == 0)
                    c->gain -= 1;
                else if (own == 1)
                    c->gain += 1;
                if ((n->flags & net_Visit) != 0 && nc.first != 0 && nc.second != 0)
                    ++cost;
            }
            n->flags &= ~net_Visit;
        }
        insertGain(c);
        c->flags |= comp_Visit;
    }
    // The buckets were scanned from the full range; narrow them to what is in use.
    while (minGain <= maxGain && bucket(minGain).first == nullptr)
        ++minGain;
    while (maxGain >= minGain && bucket(maxGain).first == nullptr)
        --maxGain;
    // The best point starts out as no moves at all, so a feasible start that no move improves on
    // keeps its division.
    lowBest = lowMove = rangeBeg;
    highMove = highBest = rangeEnd;
    bestCost = infeasible ? kInfinite : cost;
    if (tr(mf_trmincut))
        FsmLog_trace(" BestCost=%d Cost=%d\n", bestCost, cost);
    sizes("MinCutInit");
    firstPass = false;
    return false;
}

// Books a move after scan has written the new y, so isLow(c) already names the target half. The
// gain is the drop in cost and is subtracted first, while it still describes the state before the
// move.
void Cut::moveComp(Comp* c, bool toLow)
{
    cost -= c->gain;
    if (tr(mf_trmovecomp)) {
        const size_t l = L(c);
        FsmLog_trace("MoveComp(%s) Cost=%d Gain=%d ToLow=%d Size Low=%ld High=%ld y=%ld\n", c->name, cost,
                     c->gain, toLow ? 1 : 0, static_cast<long>(lowSize[l]), static_cast<long>(highSize[l]),
                     static_cast<long>(c->y));
        FsmLog_trace("   BestCost=%d LowBEnd=%d LowMEnd=%d HighMBeg=%d HighBBeg=%d\n", bestCost, lowBest,
                     lowMove, highMove, highBest);
    }
    removeGain(c);
    // Locks the comp for the rest of the pass. The updates below skip comps without comp_Visit, so
    // c is not put back into a bucket and comps outside the range are left alone.
    c->flags &= ~comp_Visit;
    // T and F are the pin counts of the target and the source half after the move. Example: two
    // pins low, none high, and one moves up. Now T = 1 and F = 1, so the comp left behind goes
    // from -1 (moving would cut) to +1 (moving heals), a change of 2.
    auto update = [&](int& lowCount, int& highCount, Net* n, auto&& pins) {
        int& T = toLow ? lowCount : highCount;
        int& F = toLow ? highCount : lowCount;
        F -= 1;
        T += 1;
        pins([&](Comp* q) {
            if ((q->flags & comp_Visit) == 0)
                return;
            const bool qLow = isLow(q);
            // In the source half a gain rises when the segment has just become cut (T is 1) or a
            // single pin is left (F is 1). In the target half it falls when a pin there is no
            // longer alone (T is 2) or the source half has emptied (F is 0).
            if (qLow != toLow)
                changeGain(q, (T == 1 ? 1 : 0) + (F == 1 ? 1 : 0));
            else
                changeGain(q, -((T == 2 ? 1 : 0) + (F == 0 ? 1 : 0)));
        });
        (void)n;
    };
    for (int j = 0; j < ListCount(c->pins); ++j) {
        CompPin* p = CompPinAt(c, j);
        Net* n = p->net;
        if (n == nullptr || !qualifies(n))
            continue;
        if (channelMode) {
            pinSegments(c, p, [&](ChannelSeg* s) {
                update(s->minRt, s->maxRt, n, [&](auto&& fn) {
                    for (int r = s->begPin; r < s->begPin + s->pinCount; ++r)
                        fn(PinRefAt(n->pinRefs, r)->comp);
                });
                if (tr(mf_trnetupdate))
                    FsmLog_trace("  Net Channel Update: %s Chan %d Low Count=%d High Count=%d\n", n->name,
                                 static_cast<int>(s - n->channels), s->minRt, s->maxRt);
            });
        } else {
            auto& nc = netCounts[n];
            update(nc.first, nc.second, n, [&](auto&& fn) {
                for (int r = 0; r < ListCount(n->pinRefs); ++r)
                    fn(PinRefAt(n->pinRefs, r)->comp);
            });
            if (tr(mf_trnetupdate))
                FsmLog_trace("  Net Update: %s Low Count=%d High Count=%d\n", n->name, nc.first, nc.second);
        }
    }
}

// One pass: moves comps one at a time by best gain, even when that raises the cost, then falls
// back to the cheapest state met. Accepting bad moves in between is what lets it leave a local
// minimum. A comp moves at most once per pass.
bool Cut::scan()
{
    if (init())
        return true;
    for (;;) {
        Comp* pick = nullptr;
        // The highest gain whose target half still has room wins. A comp that does not fit is
        // passed over for this round but stays in its bucket, as later moves may make room.
        for (int g = maxGain; g >= minGain && pick == nullptr; --g)
            for (Comp* c = bucket(g).first; c != nullptr; c = c->fwdLink) {
                const size_t l = L(c);
                const bool ex = exempt && (c->flags & (comp_OutConn | comp_InConn)) != 0;
                if (isLow(c) ? (ex || highSize[l] + kSize < highLimit[l])
                             : (ex || lowSize[l] + kSize < lowLimit[l])) {
                    pick = c;
                    break;
                }
            }
        if (pick == nullptr)
            break;
        const size_t l = L(pick);
        const bool ex = exempt && (pick->flags & (comp_OutConn | comp_InConn)) != 0;
        if (isLow(pick)) {
            // lowSize is still the size before the move. Above the limit, no earlier state was
            // acceptable, so the recorded best is dropped and the cost after this move takes its
            // place. With two levels of 2 comps starting low, the first move out of the second
            // level discards what was recorded for the first.
            if (lowSize[l] > lowLimit[l] && !ex)
                bestCost = kInfinite;
            highSize[l] += kSize;
            lowSize[l] -= kSize;
            pick->y = mid;
            moveComp(pick, false);
            // The slot may still name a comp that has not moved. Nothing is lost, since the
            // buckets hold the unmoved comps and they are written back after the loop.
            list[--highMove] = pick;
        } else {
            lowSize[l] += kSize;
            highSize[l] -= kSize;
            pick->y = low;
            moveComp(pick, true);
            list[lowMove++] = pick;
        }
        // Strictly less, so among equally cheap states the one with the fewest moves is kept.
        if (cost < bestCost) {
            bestCost = cost;
            lowBest = lowMove;
            highBest = highMove;
        }
    }
    if (tr(mf_trmovecomp))
        FsmLog_trace("Best Cost=%d: LowBest=%d End=%d HighBestBeg=%d End=%d\n", bestCost, lowBest, lowMove,
                     highBest, rangeEnd);
    // Undo the moves after the best point: those stretches trade halves.
    std::vector<Comp*> toHigh(list + lowBest, list + lowMove), toLow(list + highMove, list + highBest);
    for (Comp* c : toHigh)
        c->y = mid;
    for (Comp* c : toLow)
        c->y = low;
    // Both stretches are rewritten from copies, as their lengths may differ. With lowBest 4,
    // lowMove 7, highMove 9 and highBest 10, three comps return to the high half and one to the
    // low: lowMove becomes 5 and highMove 7. The gap of 2 remains for the comps still in the
    // buckets.
    int w = lowBest;
    for (Comp* c : toLow)
        list[w++] = c;
    lowMove = w;
    int h = highBest;
    for (size_t i = toHigh.size(); i-- > 0;)
        list[--h] = toHigh[i];
    highMove = h;
    if (tr(mf_trmovecomp))
        FsmLog_trace("Before Gain Empty: LowBeg=%d End=%d HighMoveBeg=%d End=%d\n", rangeBeg, lowMove,
                     highMove, rangeEnd);
    // Comps that no move took fill the gap between the cursors, each on the side its y names.
    // Clearing comp_Visit on them leaves no lock behind for the next cut.
    for (int g = maxGain; g >= minGain; --g) {
        while (Comp* c = bucket(g).first) {
            const int shown = maxGain;
            removeGain(c);
            if (isLow(c))
                list[lowMove++] = c;
            else
                list[--highMove] = c;
            c->flags &= ~comp_Visit;
            if (tr(mf_trmovecomp))
                FsmLog_trace("Adding GainBucket[%d] %s (%ld)\n", shown, c->name, static_cast<long>(c->y));
        }
        if (g < minGain)
            break;
    }
    if (tr(mf_trmovecomp)) {
        FsmLog_trace("End Shuffle:    Low Beg=%d BestEnd=%d MoveEnd=%d\n", rangeBeg, lowBest, lowMove);
        FsmLog_trace("                High MoveBeg=%d BestBeg=%d End=%d\n", highMove, highBest, rangeEnd);
    }
    sizes("MinCutScan");
    if (tr(mf_dumpcut))
        dumpRange(rangeBeg, rangeEnd);
    // The range has one slot per comp, so the cursors must meet. Their meeting point is the split
    // that minCut reads from lowMove.
    if (lowMove != highMove)
        FsmLog_fatal("Internal error - components were lost during placement");
    lowBest = highBest = highMove = lowMove;
    return false;
}

// Number of binary digits of n, roughly how many halvings n comps take; 26 gives 5. The minimum of
// 1 keeps it usable as a divisor.
int bit_length(int n)
{
    int b = 0;
    while (n > 0) {
        ++b;
        n >>= 1;
    }
    return b > 0 ? b : 1;
}

// Splits list[first, last) at coordinate mi and then both halves, as far as depth allows. Answers
// the index where the high half begins, or last when nothing was split. The recursion overwrites
// the range and coordinate members, so the code after it may rely on parameters and locals only.
int Cut::minCut(int first, int last, int32_t lo, int32_t mi, int32_t en, int depth)
{
    const int n = last - first;
    // A coordinate range of one cannot be halved: lo 5 and en 6 give a middle of 5, and no y in
    // the range would count as low.
    if (n < 2 || en - lo < 2)
        return last;
    // Small ranges get more passes. 600 comps allow 4: the first two run regardless, the third
    // only if the second was cheaper than the first.
    const int passes = n > 5000 ? 1 : (n > 1000 ? 2 : (n > 500 ? 4 : 6));
    const int minPasses = n <= 1000 ? 2 : 1;
    low = lo;
    mid = mi;
    endCoord = en;
    rangeBeg = first;
    rangeEnd = last;
    firstPass = true;
    if (tr(mf_trmincut))
        FsmLog_trace("Min-Cut LowBeg=%d HighEnd=%d Coords: Low=%ld Mid=%ld End=%ld\n", first, last,
                     static_cast<long>(lo), static_cast<long>(mi), static_cast<long>(en));
    const int b = bit_length(n);
    const bool progress = depth > 0 && n > 25;
    if (progress)
        FsmLog_pbar_push("MC", 1.0 / b, 1);
    // One above kInfinite, so that even a pass without an acceptable split counts as an
    // improvement on the start.
    int prevBest = kInfinite + 1, lastBest = kInfinite + 1;
    int split = first;
    for (int pass = 1; pass <= passes; ++pass) {
        if (pass > minPasses && !(lastBest < prevBest))
            break;
        if (scan()) {
            if (progress)
                FsmLog_pbar_pop_update();
            return last;
        }
        split = lowMove;
        if (tr(mf_trmincut))
            FsmLog_trace("Min-Cut Iteration %d Cost=%d LowEnd=%d\n", pass, bestCost, split);
        prevBest = lastBest;
        lastBest = bestCost;
        // A nonzero answer is taken as an abort. scan has already left list and y in step, so
        // stopping here gives a coarser order with no comp missing.
        if (n > 25 && FsmLog_pbar_update("MC", static_cast<double>(pass) / passes, 1) != 0) {
            if (tr(mf_trmincut))
                FsmLog_trace("Min-Cut FsmLog_pbar_update abort\n");
            if (progress)
                FsmLog_pbar_pop_update();
            return split;
        }
    }
    if (lastBest > prevBest && prevBest <= kInfinite && tr(mf_trmincut))
        FsmLog_trace("Min-Cut stopped after %d iterations: lastCost=%d BestCost=%d\n", passes, lastBest,
                     prevBest);
    if (progress)
        FsmLog_pbar_pop_update();
    // If one half is empty the other is the whole range again, so there is nothing to gain from
    // descending.
    if (depth - 1 >= 0 && split > first && split < last) {
        if (progress)
            FsmLog_pbar_push("MC", 0.5 - 0.5 / b, 1);
        minCut(first, split, lo, (lo + mi) / 2, mi, depth - 1);
        if (progress && FsmLog_pbar_pop_update() != 0) {
            if (tr(mf_trmincut))
                FsmLog_trace("Min-Cut FsmLog_pbar_pop_update abort\n");
            return split;
        }
        if (progress)
            FsmLog_pbar_push("MC", 1.0, 1);
        minCut(split, last, mi, (mi + en) / 2, en, depth - 1);
        if (progress)
            FsmLog_pbar_pop_update();
    } else if (tr(mf_trmincut)) {
        FsmLog_trace("Min-Cut Terminate Recursion\n");
    }
    return split;
}

// ---- Long nets ------------------------------------------------------------------------

const Net* first_net(const Comp* c)
{
    const CompPin* p = CompPinAt(c, 0);
    return p != nullptr ? p->net : nullptr;
}

bool long_net_comp(const Comp* c)
{
    if ((c->flags & (comp_Feed | comp_OutConn | comp_InConn)) == 0)
        return false;
    const Net* n = first_net(c);
    return n != nullptr && (n->flags & net_Large) != 0;
}

// The two end comps of a net ordered by level. With the source at level 4 and the target at level
// 1, lo is the target, hi the source, swapped is true and span is 3.
struct Ends {
    const Comp* lo;
    const Comp* hi;
    bool swapped;
    int span;
};

Ends ends_of(const Net* n)
{
    const Comp* s = NetSourceComp(n);
    const Comp* t = NetTargetComp(n);
    // A net with one known end uses it for both, which gives span 0. With neither, lo and hi stay
    // null, and cmp_long checks for that before it reads colPos.
    if (s == nullptr)
        s = t;
    if (t == nullptr)
        t = s;
    Ends e{s, t, false, 0};
    if (s != nullptr && t != nullptr && t->level < s->level) {
        e.lo = t;
        e.hi = s;
        e.swapped = true;
    }
    e.span = e.lo != nullptr ? e.hi->level - e.lo->level : 0;
    return e;
}

// Puts the nets with the widest span outermost, first in the front block and last in the back
// block, so that shorter nets nest inside them. Equal spans are decided by the ends' places in
// their columns and finally by net name.
int cmp_long(const void* a, const void* b, bool back)
{
    const Comp* x = *static_cast<Comp* const*>(a);
    const Comp* y = *static_cast<Comp* const*>(b);
    const Net* nx = first_net(x);
    const Net* ny = first_net(y);
    if (nx == nullptr || ny == nullptr)
        return std::strcmp(x->name, y->name);
    const Ends ex = ends_of(nx), ey = ends_of(ny);
    if (ex.span != ey.span)
        return back ? (ex.span < ey.span ? -1 : 1) : (ex.span > ey.span ? -1 : 1);
    if (ex.lo != nullptr && ey.lo != nullptr) {
        // end_positions refreshes colPos during feed_reorder. The sorts in Place come earlier and
        // use the values the comps arrived with.
        const int64_t dHi = static_cast<int64_t>(ex.hi->colPos) - ey.hi->colPos;
        const int64_t dLo = static_cast<int64_t>(ex.lo->colPos) - ey.lo->colPos;
        if (!back && dLo * dHi > 0)
            return dLo < 0 ? -1 : 1;
        // A product of zero means the nets share a position at one end or at both, so the end that
        // differs decides. If the two ends differ in opposite directions, neither order suits both
        // and the names decide.
        if (dLo * dHi == 0) {
            const int64_t d = dLo != 0 ? dLo : dHi;
            if (d < 0)
                return -1;
            if (d > 0)
                return 1;
            if (back) {
                if (!ex.swapped && ey.swapped)
                    return -1;
                if (ex.swapped && !ey.swapped)
                    return 1;
            } else {
                if (ex.swapped && !ey.swapped)
                    return 1;
                if (!ex.swapped && ey.swapped)
                    return -1;
            }
        }
    }
    return std::strcmp(nx->name, ny->name);
}

int cmp_back(const void* a, const void* b) { return cmp_long(a, b, true); }
int cmp_front(const void* a, const void* b) { return cmp_long(a, b, false); }

void sort_block(std::vector<Comp*>& v, FsmCmpFn cmp)
{
    if (v.size() > 1)
        FsmQSort(v.data(), v.size(), sizeof(Comp*), cmp);
}

// Gives a long net one side: backward nets go front and the others back, then part of the larger
// group changes over to even the numbers. With 1 backward and 4 other nets h is 1, so 3 go back,
// and the last one joins the backward net in front.
void assign_sides(GenContext* ctx)
{
    std::vector<Net*> A, F;
    for (int i = 0; i < ListCount(ctx->netList); ++i) {
        Net* n = ListNet(ctx->netList, i);
        // A mark left from an earlier run would put a net on both sides, while Place counts on
        // exactly one.
        n->flags &= ~(nm_Front | nm_Back);
        if ((n->flags & net_Large) == 0)
            continue;
        ((n->flags & net_Backward) != 0 ? A : F).push_back(n);
    }
    const size_t a = A.size(), f = F.size();
    auto mark = [](std::vector<Net*>& v, size_t from, size_t to, uint32_t m) {
        for (size_t i = from; i < to; ++i)
            v[i]->flags |= m;
    };
    if (a > 0 && f > 0) {
        if (f > a) {
            mark(A, 0, a, nm_Front);
            const size_t h = (f - a) / 2;
            mark(F, 0, f - h, nm_Back);
            mark(F, f - h, f, nm_Front);
        } else if (f < a) {
            mark(F, 0, f, nm_Back);
            const size_t h = (a - f) / 2;
            mark(A, 0, a - h, nm_Front);
            mark(A, a - h, a, nm_Back);
        } else {
            mark(F, 0, f, nm_Back);
            mark(A, 0, a, nm_Front);
        }
    } else if (a > 0) {
        // With a single kind present its nets are shared out, the odd one staying on the kind's
        // own side: 5 backward nets give 3 front and 2 back.
        mark(A, 0, (a + 1) / 2, nm_Front);
        mark(A, (a + 1) / 2, a, nm_Back);
    } else if (f > 0) {
        mark(F, 0, (f + 1) / 2, nm_Back);
        mark(F, (f + 1) / 2, f, nm_Front);
    }
}

// Positions of the end comps of a feedthrough's net in their columns.
void end_positions(const Net* n, const std::vector<std::vector<Comp*>>& cols, int* pA, int* lA, int* pB,
                   int* lB)
{
    // Positions count from 1. Position 0 with length 0 stands for a missing end or a level outside
    // cols; position 0 with the real length means the comp is not listed in its column, as with
    // feedthroughs.
    auto pos = [&](const Comp* c, int* p, int* l) {
        *p = 0;
        *l = 0;
        if (c == nullptr || c->level < 0 || static_cast<size_t>(c->level) >= cols.size())
            return;
        const auto& col = cols[static_cast<size_t>(c->level)];
        *l = static_cast<int>(col.size());
        for (size_t i = 0; i < col.size(); ++i)
            if (col[i] == c)
                *p = static_cast<int>(i) + 1;
        // cmp_long reads this value, so testing a net in feed_reorder also prepares the sort that
        // follows.
        const_cast<Comp*>(c)->colPos = *p;
    };
    pos(NetSourceComp(n), pA, lA);
    pos(NetTargetComp(n), pB, lB);
}

// Reconsiders the side of the long feedthroughs once the cut has settled where their nets' end
// comps lie. The list is read as a front block, a middle and a back block; feedthroughs change
// blocks and the list is rewritten, while the y values are not touched.
void feed_reorder(GenContext* ctx)
{
    List comps = ctx->compList;
    const int n = ListCount(comps);
    std::vector<std::vector<Comp*>> cols(static_cast<size_t>(ctx->levelCount + 1));
    for (int i = 0; i < n; ++i) {
        Comp* c = ListComp(comps, i);
        c->root = nullptr;
        // Feedthroughs are left out so that the middle of a column is measured over its other
        // comps.
        if ((c->flags & comp_Feed) == 0 && c->level >= 0 && c->level <= ctx->levelCount)
            cols[static_cast<size_t>(c->level)].push_back(c);
    }
    auto isLongFeed = [](const Comp* c) {
        if ((c->flags & comp_Feed) == 0)
            return false;
        const Net* nn = first_net(c);
        return nn != nullptr && (nn->flags & net_Large) != 0;
    };
    std::vector<Comp*> F0, M, F1;
    int i = 0;
    for (; i < n && isLongFeed(ListComp(comps, i)); ++i)
        F0.push_back(ListComp(comps, i));
    for (; i < n && !isLongFeed(ListComp(comps, i)); ++i)
        M.push_back(ListComp(comps, i));
    // This block may also hold comps that are not feedthroughs, which is why the loop over F1
    // tests for them and skips them.
    for (; i < n; ++i)
        F1.push_back(ListComp(comps, i));
    bool moved = false;
    for (size_t k = 0; k < F0.size();) {
        Comp* c = F0[k];
        Net* nn = const_cast<Net*>(first_net(c));
        bool go = (nn->flags & nm_Work) != 0;
        if (!go) {
            int pA, lA, pB, lB;
            end_positions(nn, cols, &pA, &lA, &pB, &lB);
            // Distance from the middle of the column: among 4 comps, position 3 gives 1 and
            // position 2 gives 0. The net goes to the back when neither end lies above the middle
            // and at least one lies below it.
            const int hA = pA - (lA + 1) / 2, hB = pB - (lB + 1) / 2;
            go = hA >= 0 && hB >= 0 && (hA > 0 || hB > 0);
        }
        if (go) {
            nn->flags |= nm_Work;
            F1.push_back(c);
            // The last entry fills the hole and has not been examined yet, so k stays. The sorts
            // done when moved is set repair the order this disturbs.
            F0[k] = F0.back();
            F0.pop_back();
            moved = true;
        } else {
            ++k;
        }
    }
    // Without this reset the nets just sent to the back would be sent straight to the front again
    // by the nm_Work test below.
    for (int j = 0; j < ListCount(ctx->netList); ++j)
        ListNet(ctx->netList, j)->flags &= ~nm_Work;
    for (size_t k = 0; k < F1.size();) {
        Comp* c = F1[k];
        Net* nn = const_cast<Net*>(first_net(c));
        if (nn == nullptr || (c->flags & comp_Feed) == 0) {
            ++k;
            continue;
        }
        bool back = false;
        if ((nn->flags & nm_Work) != 0) {
            back = true;
        } else {
            int pA, lA, pB, lB;
            end_positions(nn, cols, &pA, &lA, &pB, &lB);
            // The counterpart, with the middle at l / 2 + 1. In a column of 5 both tests use
            // position 3; in a column of 4 the first uses 2 and this one 3. A net stays at the
            // back if one end lies below the middle or both lie at least on it.
            const int gA = pA - (lA / 2 + 1), gB = pB - (lB / 2 + 1);
            back = !(gA > 0 || gB > 0 || (gA >= 0 && gB >= 0));
        }
        if (back) {
            nn->flags |= nm_Work;
            F0.push_back(c);
            F1[k] = F1.back();
            F1.pop_back();
            moved = true;
        } else {
            ++k;
        }
    }
    if (moved) {
        sort_block(F0, cmp_front);
        sort_block(F1, cmp_back);
        int w = 0;
        for (Comp* c : F0)
            ListPtrs(comps)[w++] = c;
        for (Comp* c : M)
            ListPtrs(comps)[w++] = c;
        for (Comp* c : F1)
            ListPtrs(comps)[w++] = c;
    }
    for (int j = 0; j < n; ++j) {
        Comp* c = ListComp(comps, j);
        c->fwdLink = c->backLink = nullptr;
    }
    for (int j = 0; j < ListCount(ctx->netList); ++j)
        ListNet(ctx->netList, j)->flags &= ~nm_Work;
}

// Puts the range into the low half by zeroing y and derives the tallest column, maxSizeAll and the
// buckets. It adds to lowSize without clearing it, so it relies on the zeroes from cut_arrays.
// Coordinates that matter must be saved before this call or assigned after it.
void prepare(Cut& cut, int beg, int end, int64_t heightLimit, int64_t* H)
{
    for (int i = beg; i < end; ++i) {
        Comp* c = cut.list[i];
        c->y = 0;
        const size_t l = cut.L(c);
        cut.lowSize[l] += kSize;
        // With a height limit below 220 maxSize stays 0 here, so maxSizeAll is 0 and the limits
        // taken from coordinates get no slack.
        if (heightLimit / 2 >= kSize)
            cut.maxSize[l] = kSize;
    }
    *H = 0;
    for (int l = 0; l < cut.levels; ++l) {
        if (cut.exempt && (l == 0 || l >= cut.levels - 1))
            continue;
        *H = std::max(*H, cut.lowSize[static_cast<size_t>(l)]);
    }
    cut.maxSizeAll = 0;
    for (int64_t v : cut.maxSize)
        cut.maxSizeAll = std::max(cut.maxSizeAll, v);
    int maxPins = 0;
    for (int i = beg; i < end; ++i)
        maxPins = std::max(maxPins, cut.list[i]->pinCount);
    cut.B = maxPins + 1;
    cut.buckets.assign(static_cast<size_t>(4 * cut.B + 1), Bucket{});
}

void cut_arrays(Cut& cut, GenContext* ctx)
{
    cut.ctx = ctx;
    cut.levels = ctx->levelCount + 1;
    const size_t n = static_cast<size_t>(cut.levels);
    cut.lowSize.assign(n, 0);
    cut.highSize.assign(n, 0);
    cut.maxSize.assign(n, 0);
    cut.lowLimit.assign(n, 0);
    cut.highLimit.assign(n, 0);
    cut.count.assign(n, 0);
}

// ---- Crossing reduction ---------------------------------------------------------------
// The cut keeps wires short but is blind to their order: two connections over the same
// levels may get their feedthroughs on opposite sides of a state and cross. Sweeps over
// the columns follow the cut, alternately down and up the levels: each column is
// ordered by the weighted median of its neighbours in the column just swept, then
// neighbouring comps trade places wherever that uncrosses the wires beside them. The
// best set of column orders met is kept, so no page gets more crossings than the cut
// gave.

struct Link {
    int comp, net;  // the comp at the wire's other end, and the wire's net
};

struct Edge {
    int a, b;  // comp ids: a in the channel's left column, b in its right one
};

struct Crossings {
    // Ids are indexes into the comp list as it stands when reduce_crossings begins.
    std::vector<std::vector<int>> cols;      // comp ids per column, top to bottom
    std::vector<std::vector<Edge>> channel;  // channel l lies between columns l and l+1
    // Per channel: pairs of edges of one net; they meet rather than cross.
    std::vector<std::vector<std::pair<int, int>>> sameNet;
    std::vector<std::vector<Link>> before, after;  // per comp id: its wires left/right
    // Index of a comp within its column. The counting and the medians read pos, so it has to be
    // brought up to date whenever cols changes.
    std::vector<int> pos;
    std::vector<int> order, fenwick, slots, ends;  // scratch
    std::vector<std::pair<double, int>> keys;
    long work = 0;  // edges counted so far, bounding the effort

    // Edges are sorted by left position and entered into a Fenwick tree by right position; an edge
    // crosses the earlier ones that end strictly below it. For edges 0-1 and 1-0, the second finds
    // 1 entered and 0 at or above position 0, which makes one crossing.
    int count(int ch)
    {
        if (ch < 0 || static_cast<size_t>(ch) >= channel.size())
            return 0;
        const std::vector<Edge>& e = channel[static_cast<size_t>(ch)];
        if (e.size() < 2)
            return 0;
        work += static_cast<long>(e.size());
        auto P = [&](int c) { return pos[static_cast<size_t>(c)]; };
        order.resize(e.size());
        for (size_t i = 0; i < e.size(); ++i)
            order[i] = static_cast<int>(i);
        std::sort(order.begin(), order.end(), [&](int x, int y) {
            const Edge& p = e[static_cast<size_t>(x)];
            const Edge& q = e[static_cast<size_t>(y)];
            return P(p.a) != P(q.a) ? P(p.a) < P(q.a) : P(p.b) < P(q.b);
        });
        const size_t w = cols[static_cast<size_t>(ch) + 1].size();
        fenwick.assign(w + 1, 0);
        int total = 0, inserted = 0;
        for (size_t i = 0; i < order.size();) {
            const int pa = P(e[static_cast<size_t>(order[i])].a);
            size_t j = i;
            // Edges from one comp do not cross each other; they go in after the group.
            for (; j < order.size() && P(e[static_cast<size_t>(order[j])].a) == pa; ++j) {
                // k & (~k + 1) is the lowest set bit, the step of a Fenwick tree. Positions are
                // shifted by one because index 0 has no bit to step by.
                int atOrAbove = 0;
                for (size_t k = static_cast<size_t>(P(e[static_cast<size_t>(order[j])].b)) + 1; k > 0;
                     k -= k & (~k + 1))
                    atOrAbove += fenwick[k];
                total += inserted - atOrAbove;
            }
            for (; i < j; ++i) {
                for (size_t k = static_cast<size_t>(P(e[static_cast<size_t>(order[i])].b)) + 1; k <= w;
                     k += k & (~k + 1))
                    ++fenwick[k];
                ++inserted;
            }
        }
        // The tree knows nothing of nets, so pairs of one net that were counted as crossing are
        // taken out again.
        for (const auto& [x, y] : sameNet[static_cast<size_t>(ch)]) {
            const Edge& p = e[static_cast<size_t>(x)];
            const Edge& q = e[static_cast<size_t>(y)];
            const int da = P(p.a) - P(q.a), db = P(p.b) - P(q.b);
            if ((da < 0 && db > 0) || (da > 0 && db < 0))
                --total;
        }
        return total;
    }
    int total()
    {
        int t = 0;
        for (size_t ch = 0; ch < channel.size(); ++ch)
            t += count(static_cast<int>(ch));
        return t;
    }
    void setPositions(int l)
    {
        const std::vector<int>& col = cols[static_cast<size_t>(l)];
        for (size_t i = 0; i < col.size(); ++i)
            pos[static_cast<size_t>(col[i])] = static_cast<int>(i);
    }
    // Crossings among the wires on one side of two comps of a column, the comp with
    // wires u lying above the one with wires v.
    int pairCrossings(const std::vector<Link>& u, const std::vector<Link>& v)
    {
        work += static_cast<long>(u.size() * v.size());
        int k = 0;
        for (const Link& a : u)
            for (const Link& b : v)
                if (pos[static_cast<size_t>(a.comp)] > pos[static_cast<size_t>(b.comp)] && a.net != b.net)
                    ++k;
        return k;
    }
    // Reads positions in the neighbouring columns but not those of u and v themselves, so
    // transpose can price both orders without moving anything.
    int above(int u, int v)
    {
        const size_t U = static_cast<size_t>(u), V = static_cast<size_t>(v);
        return pairCrossings(before[U], before[V]) + pairCrossings(after[U], after[V]);
    }
    // The weighted median of a comp's neighbours on one side: the middle one, or
    // between the two middle ones nearer the side where the neighbours lie closer
    // together; negative without neighbours.
    double median(int c, bool fromLeft)
    {
        const std::vector<Link>& nb =
            fromLeft ? before[static_cast<size_t>(c)] : after[static_cast<size_t>(c)];
        // Positions start at 0, so a negative value cannot be a real median; medianOrder uses the
        // sign to leave the comp in its slot.
        if (nb.empty())
            return -1;
        work += static_cast<long>(nb.size());
        ends.clear();
        for (const Link& k : nb)
            ends.push_back(pos[static_cast<size_t>(k.comp)]);
        std::sort(ends.begin(), ends.end());
        const size_t m = ends.size(), h = m / 2;
        if (m % 2 == 1)
            return ends[h];
        if (m == 2)
            return (ends[0] + ends[1]) / 2.0;
        // Example with neighbours at 0, 1, 4 and 9: left is 1 and right is 5, so the result is (1
        // * 5 + 4 * 1) / 6 = 1.5, close to the tighter left pair.
        const double left = ends[h - 1] - ends[0], right = ends[m - 1] - ends[h];
        if (left + right <= 0)
            return (ends[h - 1] + ends[h]) / 2.0;
        return (ends[h - 1] * right + ends[h] * left) / (left + right);
    }
    // Orders column l by the medians of its comps' neighbours in the column on one
    // side; comps without neighbours there keep their places.
    void medianOrder(int l, bool fromLeft, bool ties)
    {
        // Example: a column A, B, C with medians 2, none and 0 becomes C, B, A, because slots 0
        // and 2 are refilled and B's slot is not offered.
        std::vector<int>& col = cols[static_cast<size_t>(l)];
        slots.clear();
        keys.clear();
        for (size_t i = 0; i < col.size(); ++i) {
            const double m = median(col[i], fromLeft);
            if (m >= 0) {
                slots.push_back(static_cast<int>(i));
                keys.emplace_back(m, col[i]);
            }
        }
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& x, const auto& y) { return x.first < y.first; });
        // Reversing a run of equal medians tries the other order of comps the medians cannot tell
        // apart; the stable sort alone would leave them as they were.
        if (ties)
            for (size_t j = 0; j < keys.size();) {
                size_t k = j;
                while (k < keys.size() && keys[k].first == keys[j].first)
                    ++k;
                std::reverse(keys.begin() + static_cast<long>(j), keys.begin() + static_cast<long>(k));
                j = k;
            }
        for (size_t j = 0; j < slots.size(); ++j)
            col[static_cast<size_t>(slots[j])] = keys[j].second;
        // The next column of the sweep takes its medians from these positions.
        setPositions(l);
    }
    // A fresh start: the columns filled breadth first, from the comps without wires on
    // one side (in list order) and then from any comp not yet reached; a comp's
    // neighbours on that side are queued before those on the other.
    void breadthOrder(bool fromLeft)
    {
        const size_t n = pos.size();
        std::vector<int> level(n, 0), queue;
        std::vector<char> seen(n, 0);
        // The columns are emptied and refilled, so the levels are noted first. An id is visited
        // once, which gives each column back the same comps in a new order.
        for (size_t l = 0; l < cols.size(); ++l) {
            for (int c : cols[l])
                level[static_cast<size_t>(c)] = static_cast<int>(l);
            cols[l].clear();
        }
        auto visit = [&](int root) {
            queue.assign(1, root);
            seen[static_cast<size_t>(root)] = 1;
            for (size_t q = 0; q < queue.size(); ++q) {
                const size_t c = static_cast<size_t>(queue[q]);
                cols[static_cast<size_t>(level[c])].push_back(queue[q]);
                // With fromLeft the comps to the right are queued first, then those to the left;
                // otherwise the reverse.
                for (const std::vector<Link>* side :
                     {fromLeft ? &after[c] : &before[c], fromLeft ? &before[c] : &after[c]})
                    for (const Link& k : *side)
                        if (seen[static_cast<size_t>(k.comp)] == 0) {
                            seen[static_cast<size_t>(k.comp)] = 1;
                            queue.push_back(k.comp);
                        }
            }
        };
        for (size_t c = 0; c < n; ++c)
            if (seen[c] == 0 && (fromLeft ? before[c] : after[c]).empty())
                visit(static_cast<int>(c));
        for (size_t c = 0; c < n; ++c)
            if (seen[c] == 0)
                visit(static_cast<int>(c));
        for (size_t l = 0; l < cols.size(); ++l)
            setPositions(static_cast<int>(l));
    }
    // Neighbouring comps of column l trade places where that uncrosses the wires on
    // both sides of the column; with ties also where it changes nothing, which lets
    // the order drift across a plateau. Answers by how many the crossings dropped.
    int transpose(int l, bool ties)
    {
        std::vector<int>& col = cols[static_cast<size_t>(l)];
        int drop = 0;
        for (size_t j = 0; j + 1 < col.size(); ++j) {
            const int u = col[j], v = col[j + 1];
            // Swapping neighbours affects the crossings between their own wires and no others, so
            // was - now is the exact change and the channel need not be recounted.
            const int was = above(u, v), now = above(v, u);
            if (now < was || (ties && now == was && was > 0)) {
                std::swap(col[j], col[j + 1]);
                pos[static_cast<size_t>(u)] = static_cast<int>(j + 1);
                pos[static_cast<size_t>(v)] = static_cast<int>(j);
                drop += was - now;
            }
        }
        return drop;
    }
};

// Builds the wires between neighbouring columns, searches for column orders with fewer crossings
// and writes the best one back. Comps change places within their level, not between levels.
void reduce_crossings(GenContext* ctx)
{
    Comp** list = reinterpret_cast<Comp**>(ListPtrs(ctx->compList));
    const int n = ListCount(ctx->compList);
    const int levels = ctx->levelCount + 1;
    if (n < 3 || levels < 2)
        return;
    Crossings X;
    std::vector<int> levelOf(static_cast<size_t>(n));
    X.cols.assign(static_cast<size_t>(levels), {});
    // Feedthroughs of long nets move too: past the cut nothing keeps them at the ends
    // of their columns.
    for (int i = 0; i < n; ++i) {
        const Comp* c = list[i];
        const int l = std::clamp<int>(c->level, 0, levels - 1);
        levelOf[static_cast<size_t>(i)] = l;
        X.cols[static_cast<size_t>(l)].push_back(i);
    }
    // A pin on the right of a comp at level l and one on the left of a comp at level
    // l + 1, on the same net, are the two ends of a wire in channel l.
    struct End {
        const Net* net;
        int ch, comp;
        bool rightSide;
    };
    std::vector<End> ends;
    for (int i = 0; i < n; ++i) {
        const Comp* c = list[i];
        const int l = levelOf[static_cast<size_t>(i)];
        for (int j = 0; j < ListCount(c->pins); ++j) {
            const CompPin* p = CompPinAt(c, j);
            if (p->net == nullptr)
                continue;
            // Pins facing outward from the first or last column have no channel and give no end.
            if ((p->flags & pin_Right) != 0 && l < levels - 1)
                ends.push_back({p->net, l, i, false});
            if ((p->flags & pin_Left) != 0 && l > 0)
                ends.push_back({p->net, l - 1, i, true});
        }
    }
    // Grouped by net and channel in a fixed order (list order breaks the ties).
    std::unordered_map<const Net*, int> netIndex;
    // size() is read before the insertion and a known net is left alone, so nets are numbered 0,
    // 1, 2 as they first appear. Sorting by that number instead of by pointer keeps the outcome
    // independent of memory addresses.
    for (const End& e : ends)
        netIndex.emplace(e.net, static_cast<int>(netIndex.size()));
    std::stable_sort(ends.begin(), ends.end(), [&](const End& x, const End& y) {
        const int a = netIndex[x.net], b = netIndex[y.net];
        return a != b ? a < b : x.ch < y.ch;
    });
    X.channel.assign(static_cast<size_t>(levels - 1), {});
    X.sameNet.assign(static_cast<size_t>(levels - 1), {});
    X.before.assign(static_cast<size_t>(n), {});
    X.after.assign(static_cast<size_t>(n), {});
    long edges = 0;
    for (size_t i = 0; i < ends.size();) {
        size_t j = i;
        while (j < ends.size() && ends[j].net == ends[i].net && ends[j].ch == ends[i].ch)
            ++j;
        std::vector<Edge>& ch = X.channel[static_cast<size_t>(ends[i].ch)];
        const int first = static_cast<int>(ch.size());
        const int net = netIndex[ends[i].net];
        // A segment counts as wires from its every left end to its every right end: 2 left and 3
        // right ends give 6 edges, and the 15 pairs among these go into sameNet.
        for (size_t a = i; a < j; ++a)
            for (size_t b = i; b < j; ++b)
                if (!ends[a].rightSide && ends[b].rightSide && ends[a].comp != ends[b].comp) {
                    ch.push_back({ends[a].comp, ends[b].comp});
                    X.after[static_cast<size_t>(ends[a].comp)].push_back({ends[b].comp, net});
                    X.before[static_cast<size_t>(ends[b].comp)].push_back({ends[a].comp, net});
                    ++edges;
                }
        const int last = static_cast<int>(ch.size());
        for (int a = first; a < last; ++a)
            for (int b = a + 1; b < last; ++b)
                X.sameNet[static_cast<size_t>(ends[i].ch)].emplace_back(a, b);
        i = j;
    }
    if (edges < 2)
        return;
    X.pos.assign(static_cast<size_t>(n), 0);
    for (int l = 0; l < levels; ++l)
        X.setPositions(l);
    // The sweeps of a page of a few dozen states need some hundred edge counts per
    // edge; the cap keeps a huge single page to a fraction of a second.
    const long budget = std::min<long>(400 * (edges + n) + 200000, 20000000);
    auto settle = [&](bool ties) {
        for (int t = 0; t < 16 && X.work < budget; ++t) {
            int drop = 0;
            for (int l = 0; l < levels; ++l)
                drop += X.transpose(l, ties);
            if (drop == 0)
                break;
        }
    };
    int best = X.total(), now = best;
    std::vector<std::vector<int>> bestCols = X.cols;
    auto keep = [&]() {
        // An equal count is accepted, but a gain is reported only for a drop of more than half a
        // percent: from 1000, 995 is no gain and 994 is. A run of tiny improvements therefore
        // still uses up the patience of the sweeps.
        if (now > best)
            return false;
        const bool gain = now * 200 < best * 199;
        best = now;
        bestCols = X.cols;
        return gain;
    };
    auto restore = [&]() {
        // Columns and positions belong together; restoring cols alone would leave the next medians
        // and trades reading the discarded order.
        X.cols = bestCols;
        for (int l = 0; l < levels; ++l)
            X.setPositions(l);
    };
    // Sweeps from the current order, alternately down and up; ties in the medians and
    // in the trades are taken the other way round every other pair of sweeps. A result
    // as good as the best so far replaces it (so the order may drift along a plateau),
    // and the run ends after several sweeps without a real gain.
    auto sweeps = [&](int most, int patience, long until) {
        // until is compared with the work done since the beginning, so the four runs share one
        // budget and stop at a quarter, half, three quarters and the whole of it.
        for (int it = 0, idle = 0; it < most && idle < patience && best > 0 && X.work < until; ++it) {
            const bool ties = it % 4 < 2;
            if (it % 2 == 0)
                for (int l = 1; l < levels; ++l)
                    X.medianOrder(l, true, ties);
            else
                for (int l = levels - 2; l >= 0; --l)
                    X.medianOrder(l, false, ties);
            settle(!ties);
            now = X.total();
            idle = keep() ? 0 : idle + 1;
        }
    };
    // Three starts of a few sweeps each (the cut's order, and the columns filled from
    // either end), then a longer run from the best of them.
    sweeps(4, 8, budget / 4);
    for (int start = 0; start < 2 && best > 0; ++start) {
        X.breadthOrder(start == 0);
        now = X.total();
        // The fresh order may be worse than the best so far. The sweeps start from it all the
        // same, and keep refuses results above best.
        if (now < best)
            keep();
        sweeps(4, 8, budget * (start + 2) / 4);
    }
    restore();
    sweeps(24, 8, budget);
    restore();
    settle(false);  // strict trades only: no worse than the best
    // The new column orders go back into each level's slots of the list, with the
    // slots' coordinates, so that list order and y agree within every column.
    std::vector<Comp*> orig(list, list + n);
    std::vector<int32_t> ys(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        ys[static_cast<size_t>(i)] = list[i]->y;
    std::vector<size_t> next(static_cast<size_t>(levels), 0);
    for (int i = 0; i < n; ++i) {
        // next[l] counts the slots of level l filled so far. A slot keeps its level, so the way
        // the levels interleave in the list does not change.
        const size_t l = static_cast<size_t>(levelOf[static_cast<size_t>(i)]);
        Comp* c = orig[static_cast<size_t>(X.cols[l][next[l]++])];
        c->y = ys[static_cast<size_t>(i)];
        list[i] = c;
    }
}

}  // namespace

// Orders ctx->compList and sets y. With incrementalMode 1 the old y is kept in x and the
// coordinate range is widened to cover the previous comps; with 2 the comps marked comp_IncrPre
// keep their y and the others are placed below them, level by level. The crossing reduction runs
// in mode 0.
void Place(GenContext* ctx)
{
    Cut cut;
    cut_arrays(cut, ctx);
    const uint32_t word = GenDebugWord(ctx, dbg_group_place);
    cut.dbg = (word & mf_trsplitonly) != 0 ? 0 : word;
    cut.channelMode = true;
    cut.exempt = false;
    List comps = ctx->compList;
    const int n = ListCount(comps);
    if (n == 0)
        return;
    cut.list = reinterpret_cast<Comp**>(ListPtrs(comps));
    assign_sides(ctx);
    int beg = 0;
    int64_t prevMax = -1;
    std::vector<int32_t> keptBottom(static_cast<size_t>(cut.levels), INT32_MIN);
    std::vector<Comp*> kept(static_cast<size_t>(cut.levels), nullptr);
    if (ctx->incrementalMode == 1) {
        for (int i = 0; i < n; ++i) {
            Comp* c = cut.list[i];
            c->x = c->y;
            if ((c->flags & comp_IncrPre) != 0)
                prevMax = std::max<int64_t>(prevMax, c->y);
        }
    } else if (ctx->incrementalMode == 2) {
        // The kept comps move to the head of the list and beg shuts them out of prepare and the
        // cut, both of which overwrite y. kept notes the comp with the largest y per level.
        std::stable_partition(cut.list, cut.list + n,
                              [](const Comp* c) { return (c->flags & comp_IncrPre) != 0; });
        while (beg < n && (cut.list[beg]->flags & comp_IncrPre) != 0) {
            Comp* c = cut.list[beg++];
            const size_t l = cut.L(c);
            if (kept[l] == nullptr || c->y > kept[l]->y)
                kept[l] = c;
        }
    }
    int64_t H = 0;
    prepare(cut, beg, n, ctx->heightLimit, &H);
    if (ctx->incrementalMode == 1)
        H = std::max(H, prevMax + 1);
    // Long-net comps go to the two ends of the range.
    std::vector<Comp*> front, middle, back;
    for (int i = beg; i < n; ++i) {
        Comp* c = cut.list[i];
        // After assign_sides a long net has one mark, so a comp without nm_Front goes back here
        // and one without nm_Back goes front in the next loop. None of them reaches the cut.
        if (long_net_comp(c) && (first_net(c)->flags & nm_Front) == 0)
            back.push_back(c);
        else
            middle.push_back(c);
    }
    std::vector<Comp*> rest;
    for (Comp* c : middle) {
        if (long_net_comp(c) && (first_net(c)->flags & nm_Back) == 0)
            front.push_back(c);
        else
            rest.push_back(c);
    }
    sort_block(back, cmp_back);
    sort_block(front, cmp_front);
    int w = beg;
    for (Comp* c : front)
        cut.list[w++] = c;
    const int cutBeg = w;
    for (Comp* c : rest)
        cut.list[w++] = c;
    const int cutEnd = w;
    for (Comp* c : back)
        cut.list[w++] = c;
    const int nCut = cutEnd - cutBeg;
    // Up to 50000 comps the depth is no real bound, since halving a 32-bit coordinate range ends
    // well before 50 levels. Larger pages get a few levels of cuts, or a single one.
    const int depth = nCut <= 50000 ? 50 : (nCut <= 100000 ? 2 : (nCut <= 500000 ? 1 : 0));
    // The comps kept out of the cut take coordinates of their own before and after the
    // cut range, so that no two of them (nor one of them and a cut comp) share a y.
    for (size_t i = 0; i < front.size(); ++i)
        front[i]->y = -static_cast<int32_t>(front.size() - i);
    for (size_t i = 0; i < back.size(); ++i)
        back[i]->y = static_cast<int32_t>(H + 1 + static_cast<int64_t>(i));
    cut.minCut(cutBeg, cutEnd, 0, static_cast<int32_t>(H / 2), static_cast<int32_t>(H), depth);
    if (ctx->incrementalMode == 2) {
        std::vector<int32_t> smallest(static_cast<size_t>(cut.levels), INT32_MAX);
        for (int i = beg; i < n; ++i) {
            const size_t l = cut.L(cut.list[i]);
            smallest[l] = std::min(smallest[l], cut.list[i]->y);
        }
        for (int i = beg; i < n; ++i) {
            Comp* c = cut.list[i];
            const size_t l = cut.L(c);
            if (kept[l] == nullptr)
                continue;
            const int32_t s = smallest[l] == INT32_MAX ? 0 : smallest[l];
            // Shifts the new comps of a level as a block, so that their smallest y lands at the
            // bottom of the lowest kept comp: a kept y of 200 with height 40 and a smallest y of 0
            // puts the first at 240.
            c->y += kept[l]->y + (kept[l]->bbox.bottom - kept[l]->bbox.top) - s;
        }
        std::stable_sort(cut.list, cut.list + n, [](const Comp* a, const Comp* b) { return a->y < b->y; });
    }
    cut.dbg = word;
    if ((word & mf_checkplace) != 0) {
        // One flag per level, sized by the page's level count.
        std::vector<char> seen(static_cast<size_t>(cut.levels), 0);
        int same = 0;
        for (int i = 0; i < n;) {
            int j = i;
            std::fill(seen.begin(), seen.end(), 0);
            while (j < n && cut.list[j]->y == cut.list[i]->y) {
                const size_t l = cut.L(cut.list[j]);
                if (seen[l] != 0)
                    ++same;
                seen[l] = 1;
                ++j;
            }
            i = j;
        }
        FsmLog_trace("\nPlacement check: %d comps are on the same y in the same level\n", same);
    }
    if (!front.empty() || !back.empty())
        feed_reorder(ctx);
    if (ctx->incrementalMode == 0)
        reduce_crossings(ctx);
    if ((word & mf_dumpplace) != 0)
        cut.dumpRange(0, n);
    for (int i = 0; i < n; ++i)
        cut.list[i]->fwdLink = cut.list[i]->backLink = nullptr;
}

// Finds how much of list[start, start + count) fits under ctx->heightLimit. Answers the end of the
// comps with a level when they fit, otherwise the split of one whole-net cut. That stretch of the
// list is reordered, and y is overwritten throughout the list.
int PageSizeCut(GenContext* ctx, List compList, int start, int count, List netList)
{
    Cut cut;
    cut_arrays(cut, ctx);
    const uint32_t word = GenDebugWord(ctx, dbg_group_place);
    cut.dbg = (word & mf_trsplitonly) != 0 ? 0 : word;
    cut.channelMode = false;
    const int n = ListCount(compList);
    cut.list = reinterpret_cast<Comp**>(ListPtrs(compList));
    const int end = std::min(n, start + count);
    for (int i = 0; i < n; ++i) {
        Comp* c = cut.list[i];
        if (i < start || i >= end) {
            c->flags &= ~comp_InCluster;
            // The largest y counts as high, so a net leading out of the stretch already has a pin
            // in the high half.
            c->y = INT32_MAX;
        } else {
            c->flags |= comp_InCluster;
            c->y = 0;
        }
    }
    std::stable_partition(cut.list + start, cut.list + end,
                          [](const Comp* c) { return (c->flags & comp_LevelSet) != 0; });
    int levelled = start;
    while (levelled < end && (cut.list[levelled]->flags & comp_LevelSet) != 0)
        ++levelled;
    for (int i = levelled; i < end; ++i)
        cut.list[i]->y = INT32_MAX;
    if (levelled == start)
        FsmLog_fatal("Internal error - No components with assigned levels");
    cut.exempt = ctx->levelCount > 2;
    int64_t H = 0;
    int64_t L = ctx->heightLimit;
    prepare(cut, start, levelled, L, &H);
    if (cut.exempt) {
        const int64_t first = cut.lowSize.front(), lastL = cut.lowSize.back();
        // H leaves out the outermost columns here. Connector comps stay free of the limits only if
        // one of those columns is taller than the tallest inner one.
        cut.exempt = first > H || lastL > H;
    }
    std::vector<int64_t> feedAdd(static_cast<size_t>(cut.levels), 0);
    for (int i = 0; i < ListCount(netList); ++i) {
        Net* nn = ListNet(netList, i);
        const int16_t oldLevel = nn->level, oldCount = nn->channelCount;
        CompNetLevel(ctx, nn, comp_LevelSet);
        // A net at level 2 with 3 channels passes through levels 3 and 4, and each is charged
        // ctx->largest for its feedthrough.
        if (nn->channelCount > 1)
            for (int l = nn->level + 1; l < nn->level + nn->channelCount && l < cut.levels; ++l)
                if (l >= 0)
                    feedAdd[static_cast<size_t>(l)] += ctx->largest;
        if (nn->channels != nullptr) {
            // CompNetLevel has changed both fields. For a net that owns channels the old values go
            // back, because channelCount bounds the walk over that array.
            nn->level = oldLevel;
            nn->channelCount = oldCount;
        }
    }
    int64_t feedH = 0;
    for (int l = 1; l < cut.levels - 1; ++l)
        feedH = std::max(feedH, cut.lowSize[static_cast<size_t>(l)] + feedAdd[static_cast<size_t>(l)]);
    // Scales the limit by the comps' share of the column height and holds back one comp. H 1100,
    // feedH 2200, L 5000 and maxSizeAll 110 give 5000 * 50 / 100 - 110 = 2390.
    if (L < 21474836 && H < 21474836 && feedH > 0)
        L = L * (H * 100 / feedH) / 100 - cut.maxSizeAll;
    if (cut.tr(mf_trsplitsize))
        FsmLog_trace("Size for page: HighC=%ld HighFeedC=%ld limit=%ld MaxSizeAll=%ld\n",
                     static_cast<long>(H), static_cast<long>(feedH), static_cast<long>(L),
                     static_cast<long>(cut.maxSizeAll));
    if (L >= H && L >= cut.lowSize.front() && L >= cut.lowSize.back())
        return levelled;
    const int64_t capBase = std::max<int64_t>(L, cut.maxSizeAll);
    // Worked through with H 1100, L 600 and maxSizeAll 110: cap is min(733, 600) = 600 and step is
    // 120; c starts as 100, which is too small, and becomes 120; top is 1110. init then sets
    // limits of 710 and 620, so a column of 10 comps splits 6 to 4 or 5 to 5.
    int64_t cap = std::min<int64_t>(2 * H / 3, capBase);
    if (cap <= 0)
        cap = 1;
    const int64_t step = std::max<int64_t>(cap / 5, cut.maxSizeAll);
    int64_t c = cap - H % cap;
    if (c > step || c <= cut.maxSizeAll)
        c = step;
    const int64_t top = (2 * cut.maxSizeAll < cap ? H + c : H) - cut.maxSizeAll;
    if (cut.tr(mf_trsplitsize))
        FsmLog_trace("    new limit=%ld HighCoord=%ld  top size=%ld\n", static_cast<long>(cap),
                     static_cast<long>(top), static_cast<long>(top - cap));
    const int split = cut.minCut(start, levelled, 0, static_cast<int32_t>(cap), static_cast<int32_t>(top), 0);
    // kInfinite means that the last pass met no state within the limits.
    if (GenDebug(ctx, dbg_group_netlist, dbg_validate) && cut.bestCost == kInfinite)
        FsmLog_fatal("PageSizeCut: Bad MinCut (BestCost==32000)\n");
    return split;
}

// Splits a stretch of the list into two parts with few nets between them, starting with lowCount
// comps in the first. Answers where the second part begins, or last for a stretch that is out of
// bounds or has fewer than two comps. y is overwritten throughout the list.
int BisectComps(GenContext* ctx, List compList, int first, int last, int lowCount, int lowCap, int highCap)
{
    const int n = ListCount(compList);
    if (first < 0 || last > n || last - first < 2)
        return last;
    Cut cut;
    cut.ctx = ctx;
    // One column: the level bounds of the placement do not apply to pages.
    cut.levels = 1;
    cut.lowSize.assign(1, 0);
    cut.highSize.assign(1, 0);
    cut.maxSize.assign(1, kSize);
    cut.lowLimit.assign(1, 0);
    cut.highLimit.assign(1, 0);
    cut.count.assign(1, 0);
    const uint32_t word = GenDebugWord(ctx, dbg_group_place);
    cut.dbg = (word & mf_trsplitonly) != 0 ? 0 : word;
    cut.channelMode = false;
    cut.list = reinterpret_cast<Comp**>(ListPtrs(compList));
    cut.maxSizeAll = kSize;
    // Every comp counts as one unit; the low half holds at most lowCap of them and the
    // high half at most highCap, so the limits are (cap + 1) units on either side.
    const int32_t mid = static_cast<int32_t>(lowCap) * kSize;
    const int32_t end = mid + static_cast<int32_t>(highCap) * kSize;
    // Comps before the range count as low and those after it as high, so a net that
    // leaves the range pulls its comps toward the side where its other end lies.
    for (int i = 0; i < n; ++i) {
        Comp* c = cut.list[i];
        // A leftover mark on a comp outside the range would make moveComp refile a comp that sits
        // in no bucket.
        c->flags &= ~comp_Visit;
        if (i < first)
            c->y = INT32_MIN;
        else if (i >= last)
            c->y = INT32_MAX;
        else
            c->y = i < first + lowCount ? 0 : mid;
    }
    int maxPins = 0;
    for (int i = first; i < last; ++i)
        maxPins = std::max(maxPins, ListCount(cut.list[i]->pins));
    cut.B = maxPins + 1;
    cut.buckets.assign(static_cast<size_t>(4 * cut.B + 1), Bucket{});
    const int split = cut.minCut(first, last, 0, mid, end, 0);
    for (int i = first; i < last; ++i)
        cut.list[i]->fwdLink = cut.list[i]->backLink = nullptr;
    return split;
}
