// Channel routing: the width of every channel between two levels. Channels of centred
// layouts from the centre's level on are routed (constraint graph, net merging, track
// assignment); the others take a width from their pin count.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "fsm/fsm_dbg.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_layout.h"
#include "fsm/fsm_log.h"
#include "fsm/fsm_props.h"
#include "fsm/fsm_sort.h"
#include "fsm/fsm_symbol.h"

namespace {

// Bits of the route group's debug word. They switch trace output only, so tracks and widths come
// out the same whether or not they are set.
constexpr uint32_t rf_trvconstr = 0x1, rf_trmerge = 0x2, rf_trtrack = 0x4, rf_trchanpins = 0x8,
                   rf_trchannest = 0x10, rf_trdogleg = 0x20, rf_trtestdescend = 0x40;
constexpr uint32_t rf_any = 0x7f;

// Channel pin marks.
constexpr uint32_t cp_Left = 0x1, cp_Begin = 0x2, cp_End = 0x4, cp_Zone = 0x8, cp_NoNode = 0x10,
                   cp_SameBefore = 0x20, cp_SameAfter = 0x40, cp_Extra = 0x80;

struct Link;

// One net's segment in the current channel, as a vertex of the constraint graph. A link from one
// node to another makes the first take the smaller track number. Nodes are named by their index in
// Router::nodes, which starts afresh for each channel.
struct Node {
    ChannelSeg* seg = nullptr;
    Net* net = nullptr;
    Link* anc = nullptr;
    Link* desc = nullptr;
    // -1 while the node stands for itself, otherwise the node that absorbed it. That one may have
    // been absorbed in turn, so readers go through rep().
    int mergedInto = -1;
    // Number of the last search that reached this node. Router::stamp only grows and is raised
    // before each search, so old marks never need clearing.
    long stamp = 0;
    // Links that still point at this node. assignTracks counts it down, and the node may take a
    // track once it reaches 0.
    int16_t ancCount = 0;
    // Place in the longest chain of links, counted from the top (uLevel) and from the bottom
    // (dLevel). After links a->b and b->c the pairs are 1/3, 2/2 and 3/1.
    int16_t uLevel = 1, dLevel = 1;
    int16_t topOrder = 0, botOrder = 0;
    // topTy and botTy are 0 until an end pin is seen, then 1 for a left pin, 3 for a right one and
    // 2 for several pins or an extra one. sideSeq is the main sort key of orderNodes: 3 left only,
    // 5 both sides, 7 right only, with 4 and 6 as shifted forms of 5.
    uint8_t topTy = 0, botTy = 0, sideSeq = 0, sides = 0;
};

// One link object sits in two lists at once, the descendants of "from" and the ancestors of "to".
// Changing an end in place is therefore seen from both sides.
struct Link {
    int from, to;
    Link* nextAnc;   // next in the "to" node's ancestor list
    Link* nextDesc;  // next in the "from" node's descendant list
};

// Links come from blocks of 30 that are rewound for every channel and freed at the end.
struct LinkPool {
    std::vector<std::vector<Link>> blocks;
    size_t block = 0, used = 0;
    // Gives out the next free link. The 31st call moves on to a second block, reusing one left
    // from an earlier channel if there is one. Adding a block moves only the block headers, so
    // pointers already handed out stay valid.
    Link* take()
    {
        if (block < blocks.size() && used == 30) {
            ++block;
            used = 0;
        }
        if (block == blocks.size()) {
            blocks.emplace_back(30);
            used = 0;
        }
        return &blocks[block][used++];
    }
    // The same memory is handed out again afterwards, so the nodes of the previous channel must be
    // dropped along with this call.
    void rewind()
    {
        block = 0;
        used = 0;
    }
};

// One pin as seen from the channel. An entry marked cp_NoNode has a null pin and a meaningless
// node index; it is there only to influence its neighbours at the same y.
struct ChanPin {
    CompPin* pin;
    int node;
    int32_t y;
    uint32_t mark;
    Net* net;
};

struct Router {
    GenContext* ctx = nullptr;
    // Serves twice: as the y distance below which pins of two nets conflict, and as the distance
    // between neighbouring tracks.
    int32_t pitch = 30;
    uint32_t dbg = 0;
    std::vector<ChanPin> pins;
    std::vector<Node> nodes;
    LinkPool links;
    long stamp = 0;

    bool tr(uint32_t bit) const { return (dbg & bit) != 0; }

    // Follows the merge chain to the node that still carries the links and levels. It ends because
    // a node is merged only while it is its own representative, and never into itself.
    int rep(int i) const
    {
        while (nodes[static_cast<size_t>(i)].mergedInto >= 0)
            i = nodes[static_cast<size_t>(i)].mergedInto;
        return i;
    }
    Node& N(int i) { return nodes[static_cast<size_t>(i)]; }

    int collect(int j);
    void buildConstraints();
    void orderNodes();
    void mergeNets();
    int assignTracks();
    int addVConstr(int a, int b);
    int testDescend(int x, int y, long st);
    void pushDown(int b);
    void pushUp(int a);
    void markDogleg(size_t at, int32_t yAbove, uint32_t mask);
    void mergeNodes(int a, int b);
    void dumpPins();
    void dumpNodes();
};

void Router::dumpPins()
{
    FsmLog_trace("Channel pin  inode    y  flags net\n");
    for (size_t i = 0; i < pins.size(); ++i)
        FsmLog_trace("%10d %5d %6ld %5x  %s\n", static_cast<int>(i), pins[i].node,
                     static_cast<long>(pins[i].y), pins[i].mark,
                     pins[i].net != nullptr ? pins[i].net->name : "NULL");
}

void Router::dumpNodes()
{
    FsmLog_trace("Node channel merge ancCount uLevel dLevel");
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        FsmLog_trace("\n%3d %8p %3d %7d %6d %6d", static_cast<int>(i), static_cast<const void*>(n.seg),
                     n.mergedInto, n.ancCount, n.uLevel, n.dLevel);
        FsmLog_trace("\n    Ancestors:");
        for (const Link* l = n.anc; l != nullptr; l = l->nextAnc)
            FsmLog_trace(" %d", l->from);
        FsmLog_trace("\n    Descendants:");
        for (const Link* l = n.desc; l != nullptr; l = l->nextDesc)
            FsmLog_trace(" %d", l->to);
    }
    FsmLog_trace("\n");
}

// Fills pins and nodes for channel j and sorts the pins by y. Answers 0 when no segment needs a
// track, even though node-less pins may have been collected by then.
int Router::collect(int j)
{
    if (tr(rf_trchanpins))
        FsmLog_trace("Node Net\n");
    List nets = ctx->netList;
    for (int i = 0; i < ListCount(nets); ++i) {
        Net* n = ListNet(nets, i);
        ChannelSeg* s = NetChannel(n, j);
        if (s == nullptr)
            continue;
        uint32_t extra = 0;
        if (s->minY == s->maxY) {
            bool asks = false;
            for (int k = s->begPin; k < s->begPin + s->pinCount; ++k) {
                const PinRef* r = PinRefAt(n->pinRefs, k);
                if ((CompPinAt(r->comp, r->pin)->flags & 0xa000u) != 0)
                    asks = true;
            }
            // A flat segment normally runs straight across and takes no track. It becomes a node
            // only when it has at least two pins and one of them carries a flag tested above; its
            // pins are then marked cp_Extra.
            if (s->pinCount < 2 || !asks) {
                s->track = INT32_MAX;
                pins.push_back(ChanPin{nullptr, 0, s->minY, cp_NoNode, n});
                continue;
            }
            extra = cp_Extra;
            if (tr(rf_trtrack))
                FsmLog_trace("Extra track added for net %s\n", n->name);
        }
        const int idx = static_cast<int>(nodes.size());
        Node node;
        node.seg = s;
        node.net = n;
        nodes.push_back(node);
        if (tr(rf_trchanpins))
            FsmLog_trace("%4d %s\n", idx, n->name);
        bool left = false, right = false;
        for (int k = s->begPin; k < s->begPin + s->pinCount; ++k) {
            const PinRef* r = PinRefAt(n->pinRefs, k);
            const bool isLeft = r->comp->level <= j;
            (isLeft ? left : right) = true;
            pins.push_back(ChanPin{CompPinAt(r->comp, r->pin), idx, r->comp->y,
                                   (r->comp->level == j ? cp_Left : 0u) | extra, n});
        }
        // Starting value from the sides the net touches; buildConstraints may still shift it.
        N(idx).sideSeq = left && right ? 5 : (left ? 3 : 7);
    }
    if (nodes.empty())
        return 0;
    // Ascending y, left before right. This puts pins of the same y and side next to each other,
    // which the neighbour comparison below depends on.
    std::stable_sort(pins.begin(), pins.end(), [](const ChanPin& a, const ChanPin& b) {
        if (a.y != b.y)
            return a.y < b.y;
        const int la = (a.mark & cp_Left) != 0 ? 0 : 1, lb = (b.mark & cp_Left) != 0 ? 0 : 1;
        if (la != lb)
            return la < lb;
        const int ea = (a.mark & cp_End) != 0 ? 0 : 1, eb = (b.mark & cp_End) != 0 ? 0 : 1;
        return ea < eb;
    });
    // Marks runs of pins that share y and side. Within a run the cp_Extra mark spreads, and
    // buildConstraints later leaves such pins out of its constraints.
    for (size_t i = 1; i < pins.size(); ++i) {
        ChanPin& P = pins[i - 1];
        ChanPin& Q = pins[i];
        if (P.y != Q.y || (P.mark & cp_Left) != (Q.mark & cp_Left))
            continue;
        P.mark |= cp_SameAfter;
        Q.mark |= cp_SameBefore;
        if ((Q.mark & (cp_Extra | cp_NoNode)) != 0) {
            // Walks back to the start of the run. With three left pins at y 100 of which only the
            // third is extra, the first two get the mark here.
            for (size_t k = i; k-- > 0;) {
                pins[k].mark |= cp_Extra;
                if (k == 0 || (pins[k - 1].mark & cp_SameAfter) == 0)
                    break;
            }
        } else {
            Q.mark |= P.mark & cp_Extra;
        }
    }
    if (tr(rf_trchanpins))
        dumpPins();
    return 1;
}

// Raises the descendants' uLevel until each is at least one above its ancestor. It stops where the
// level already suffices, and the recursion ends because the graph has no cycles.
void Router::pushDown(int b)
{
    for (Link* l = N(b).desc; l != nullptr; l = l->nextDesc)
        if (N(l->to).uLevel < N(b).uLevel + 1) {
            N(l->to).uLevel = static_cast<int16_t>(N(b).uLevel + 1);
            pushDown(l->to);
        }
}

// The mirror of pushDown: raises dLevel along the ancestor links.
void Router::pushUp(int a)
{
    for (Link* l = N(a).anc; l != nullptr; l = l->nextAnc)
        if (N(l->from).dLevel < N(a).dLevel + 1) {
            N(l->from).dLevel = static_cast<int16_t>(N(a).dLevel + 1);
            pushUp(l->from);
        }
}

// Depth-first search for y below x. The caller passes a fresh stamp, so a node reachable by
// several paths is searched once.
int Router::testDescend(int x, int y, long st)
{
    if (tr(rf_trtestdescend))
        FsmLog_trace("testDescend(%d:%p,%d%p)=%d,%d\n", x, static_cast<void*>(&N(x)), y,
                     static_cast<void*>(&N(y)), N(x).uLevel, N(y).uLevel);
    if (N(x).stamp == st)
        return 0;
    N(x).stamp = st;
    // Levels rise strictly along links, so from a node at y's level or deeper only y itself can
    // still be a hit. This cuts the search short.
    if (N(x).uLevel >= N(y).uLevel)
        return x == y ? 1 : 0;
    for (Link* l = N(x).desc; l != nullptr; l = l->nextDesc)
        if (testDescend(l->to, y, st) != 0)
            return 1;
    return 0;
}

// Adds the rule that a gets a smaller track than b. Answers 1 only when the rule was refused
// because it would close a cycle; a link that already exists counts as success and is not doubled.
int Router::addVConstr(int a, int b)
{
    for (Link* l = N(a).desc; l != nullptr; l = l->nextDesc)
        if (l->to == b)
            return 0;
    // b can reach a only if a lies deeper, so the costly search is skipped when a's uLevel is not
    // greater than b's.
    if (a == b || (N(a).uLevel > N(b).uLevel && testDescend(b, a, ++stamp) != 0)) {
        if ((dbg & rf_any) != 0)
            FsmLog_trace("Cyclic constraint %d->%d ignored\n", a, b);
        return 1;
    }
    // Levels are brought up to date with each link, since the cycle test for the next one relies
    // on them.
    if (N(b).uLevel < N(a).uLevel + 1) {
        N(b).uLevel = static_cast<int16_t>(N(a).uLevel + 1);
        pushDown(b);
    }
    if (N(a).dLevel < N(b).dLevel + 1) {
        N(a).dLevel = static_cast<int16_t>(N(b).dLevel + 1);
        pushUp(a);
    }
    Link* l = links.take();
    *l = Link{a, b, N(b).anc, N(a).desc};
    N(b).anc = l;
    N(a).desc = l;
    N(b).ancCount = static_cast<int16_t>(N(b).ancCount + 1);
    return 0;
}

// Sets flag bits on a pin whose constraint was refused as cyclic. yAbove is the coordinate of the
// conflicting pin on the other side, and mask keeps the bits that belong to this pin's side.
void Router::markDogleg(size_t at, int32_t yAbove, uint32_t mask)
{
    const ChanPin& P = pins[at];
    // Becomes the distance to the next pin with a different y, not a coordinate. It stays huge
    // when no such pin follows.
    int64_t yBelow = INT32_MAX;
    for (size_t k = at + 1; k < pins.size(); ++k)
        if (pins[k].y != P.y) {
            yBelow = static_cast<int64_t>(pins[k].y) - P.y;
            break;
        }
    if (tr(rf_trdogleg))
        FsmLog_trace("markDogleg y=%ld yAbove=%ld yBelow=%ld\n", static_cast<long>(P.y),
                     static_cast<long>(yAbove), static_cast<long>(yBelow));
    const int64_t d = pitch;
    uint32_t bits = 0;
    // With pitch 30 the limits are 50 and 20, and a pin at least 15 past yAbove gets no bits. A
    // left pin (mask 0x1500) gets 0x1400 for a gap under 20, 0x400 for a gap from 20 to 49, and
    // 0x1000 beyond that.
    if (yBelow < 5 * d / 3) {
        if (P.y >= static_cast<int64_t>(yAbove) + d / 2)
            return;
        bits = yBelow < 2 * d / 3 ? 0x1e00u : 0x600u;
    } else {
        bits = 0x1800u;
    }
    if (P.pin != nullptr) {
        P.pin->flags |= bits & mask;
        if (tr(rf_trdogleg))
            FsmLog_trace("  flags=%x\n", P.pin->flags);
    }
}

// One pass over the sorted pins that marks where each net begins and ends, links nets whose facing
// pins lie too close in y, and divides the channel into zones for mergeNets.
void Router::buildConstraints()
{
    // lastL and lastR are copies of the last left and right pins seen: marks taken off
    // them do not reach the pin list.
    ChanPin lastL{nullptr, -1, -2147483647, 0, nullptr}, lastR = lastL;
    // Set once a net has ended and kept until the next net begins; that is where a zone is closed.
    bool z = false;
    size_t prevReal = SIZE_MAX;
    for (size_t i = 0; i < pins.size(); ++i) {
        ChanPin& P = pins[i];
        if ((P.mark & cp_NoNode) != 0)
            continue;
        Node& nd = N(P.node);
        const bool left = (P.mark & cp_Left) != 0;
        const bool same = (P.mark & (cp_SameBefore | cp_SameAfter)) != 0;
        const ChannelSeg* s = nd.seg;
        // A flat segment counts as a begin here unless its pin shares y and side with another pin.
        // In that case the branch below makes it an end.
        if (P.y == s->minY && !(P.y == s->maxY && same)) {
            P.mark |= cp_Begin;
            nd.sides |= left ? (same ? 0x1 : 0x10) : (same ? 0x2 : 0x20);
            if (P.y == s->maxY) {
                nd.topTy = left ? 1 : 3;
                nd.sideSeq = left ? 3 : 7;
            } else {
                if (nd.topTy == 0 && (P.mark & cp_Extra) == 0)
                    nd.topTy = left ? 1 : 3;
                else
                    nd.topTy = 2;
                // The net starts on both sides. If one of the two pins shares its place with
                // another pin and the other stands alone, sideSeq moves one step, for example from
                // 5 to 6 when the shared pin is the left one.
                if (nd.topTy == 2) {
                    if (nd.sides == 0x21 && nd.sideSeq == 5)
                        nd.sideSeq = 6;
                    else if (nd.sides == 0x12)
                        nd.sideSeq = nd.sideSeq == 5 ? 4 : (nd.sideSeq == 6 ? 5 : nd.sideSeq);
                }
            }
        } else if (P.y == s->maxY) {
            P.mark |= cp_End;
            nd.sides |= left ? 0x40 : 0x80;
            if (nd.botTy == 0 && (P.mark & cp_Extra) == 0)
                nd.botTy = left ? 1 : 3;
            else
                nd.botTy = 2;
            if (nd.botTy == 2) {
                const uint8_t m = nd.sides & 0xcc;
                if (m == 0x84)
                    nd.sideSeq = nd.sideSeq == 5 ? 6 : (nd.sideSeq == 4 ? 5 : nd.sideSeq);
                else if (m == 0x48)
                    nd.sideSeq = nd.sideSeq == 5 ? 4 : (nd.sideSeq == 6 ? 5 : nd.sideSeq);
            }
        }
        // Extra pins set no constraints and are not remembered as the last pin of their side.
        if ((P.mark & cp_Extra) == 0) {
            ChanPin& other = left ? lastR : lastL;
            ChanPin& mine = left ? lastL : lastR;
            if (other.node >= 0 && P.node == other.node) {
                // The same net was just met on the other side. Dropping a mark it already had
                // there keeps the net from being listed twice in mergeNets.
                P.mark &= ~(other.mark & (cp_Begin | cp_End));
            } else if (other.node >= 0 && P.y < static_cast<int64_t>(other.y) + pitch) {
                // Whichever pin comes first, the net of the left pin becomes the ancestor. With
                // pitch 30, a left pin at y 100 and a right pin at 120 are linked; at 130 they are
                // not.
                const int cyc = left ? addVConstr(P.node, other.node) : addVConstr(other.node, P.node);
                if (cyc != 0)
                    markDogleg(i, other.y, left ? 0x1500u : 0xa80u);
            } else if ((other.mark & cp_End) != 0) {
                // The end is far enough away to count. The mark is taken off so that the same end
                // does not ask for another zone.
                z = true;
                other.mark &= ~cp_End;
            }
            if ((mine.mark & cp_End) != 0)
                z = true;
            mine = P;
        }
        // The mark goes on the pin before the new begin, so mergeNets finishes the old zone first
        // and the nets ended there become partners for this one.
        if (z && (P.mark & cp_Begin) != 0 && prevReal != SIZE_MAX) {
            pins[prevReal].mark |= cp_Zone;
            z = false;
        }
        prevReal = i;
    }
    if (!pins.empty())
        pins.back().mark |= cp_Zone;
    if (tr(rf_trchanpins))
        dumpPins();
}

// Ranks the nodes and links those whose y ranges overlap, earlier rank first. It must run after
// buildConstraints: the pin conflicts are then already in the graph, and a ranking link that
// contradicts them is refused as cyclic.
void Router::orderNodes()
{
    const size_t n = nodes.size();
    std::vector<int> idx(n);
    for (size_t i = 0; i < n; ++i)
        idx[i] = static_cast<int>(i);
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        const Node& A = N(a);
        const Node& B = N(b);
        if (A.sideSeq != B.sideSeq)
            return A.sideSeq < B.sideSeq;
        if (A.topTy != B.topTy)
            return A.topTy < B.topTy;
        // Nets whose top pin is on the right are ranked by ascending minY, the others by
        // descending minY. The bottom ranking below turns both directions round.
        return A.topTy == 3 ? A.seg->minY < B.seg->minY : A.seg->minY > B.seg->minY;
    });
    for (size_t k = 0; k < n; ++k) {
        Node& q = N(idx[k]);
        // Nodes with the same kind of top at the same y share a rank, so their order is left to
        // the bottom rank.
        if (k > 0 && N(idx[k - 1]).topTy == q.topTy && N(idx[k - 1]).seg->minY == q.seg->minY)
            q.topOrder = N(idx[k - 1]).topOrder;
        else
            q.topOrder = static_cast<int16_t>(k);
    }
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        const Node& A = N(a);
        const Node& B = N(b);
        if (A.sideSeq != B.sideSeq)
            return A.sideSeq < B.sideSeq;
        if (A.botTy != B.botTy)
            return A.botTy < B.botTy;
        return A.botTy == 3 ? A.seg->maxY > B.seg->maxY : A.seg->maxY < B.seg->maxY;
    });
    for (size_t k = 0; k < n; ++k) {
        Node& q = N(idx[k]);
        if (k > 0 && N(idx[k - 1]).botTy == q.botTy && N(idx[k - 1]).seg->maxY == q.seg->maxY)
            q.botOrder = N(idx[k - 1]).botOrder;
        else
            q.botOrder = static_cast<int16_t>(k);
    }
    std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) {
        const Node& A = N(a);
        const Node& B = N(b);
        if (A.sideSeq != B.sideSeq)
            return A.sideSeq < B.sideSeq;
        // The final order adds both ranks within one sideSeq; the top rank breaks ties.
        const int sa = A.topOrder + A.botOrder, sb = B.topOrder + B.botOrder;
        if (sa != sb)
            return sa < sb;
        return A.topOrder < B.topOrder;
    });
    for (size_t k = 0; k < n; ++k) {
        const int qi = idx[k];
        const Node& q = N(qi);
        // The y window in which q still needs direct links, one pitch wider than the segment at
        // each end. It shrinks with every link made and the scan stops when it is empty.
        int64_t lo = static_cast<int64_t>(q.seg->minY) - pitch,
                hi = static_cast<int64_t>(q.seg->maxY) + pitch;
        if (tr(rf_trchannest)) {
            if (k == 0)
                FsmLog_trace("\nNode  minY  maxY  topTy topOrder botTy BotOrder SideSeq\n");
            FsmLog_trace("%4d %5ld %5ld %5d %6d %8d %6d %6d\n", qi, static_cast<long>(q.seg->minY),
                         static_cast<long>(q.seg->maxY), q.topTy, q.topOrder, q.botTy, q.botOrder, q.sideSeq);
        }
        for (size_t t = k + 1; t < n && lo < hi; ++t) {
            const int si = idx[t];
            const ChannelSeg* s = N(si).seg;
            const bool overlaps =
                s->minY == s->maxY ? (s->minY > lo && s->minY < hi) : (s->minY < hi && s->maxY > lo);
            if (!overlaps)
                continue;
            if (tr(rf_trchannest))
                FsmLog_trace("...addVConstr(%d,%d)?\n", qi, si);
            // A refused link leaves the window as it is, since this node then shields nothing from
            // q.
            if (addVConstr(qi, si) != 0)
                continue;
            const int64_t smin = static_cast<int64_t>(s->minY) - pitch,
                          smax = static_cast<int64_t>(s->maxY) + pitch;
            // The linked node covers its own stretch. With pitch 30, q at 100 to 300 has the
            // window 70 to 330; a node at 60 to 150 moves lo to 180, and one at 220 to 400 then
            // moves hi to 190.
            if (smin <= lo)
                lo = std::max(lo, smax);
            else
                hi = std::min(hi, smin);
            if (tr(rf_trchannest))
                FsmLog_trace("...min/max Y/Y2= %ld-%ld %ld-%ld\n", static_cast<long>(lo),
                             static_cast<long>(hi), static_cast<long>(s->minY), static_cast<long>(s->maxY));
        }
    }
}

// Puts two nets on one track: a takes over b's links and b only points to a from then on. The
// caller must make sure that neither is an ancestor of the other, or the graph would gain a cycle.
void Router::mergeNodes(int a, int b)
{
    if (a == b)
        return;
    Node& A = N(a);
    Node& B = N(b);
    if (tr(rf_trmerge))
        FsmLog_trace("Merge nodes %d <- %d  (%d:%d <- %d:%d) visit=%ld <- %ld\n", a, b, A.uLevel, A.dLevel,
                     B.uLevel, B.dLevel, A.stamp, B.stamp);
    // a takes the larger level and its own descendants follow before b's links are added to its
    // lists.
    if (A.uLevel < B.uLevel) {
        A.uLevel = B.uLevel;
        pushDown(a);
    } else if (B.uLevel < A.uLevel) {
        B.uLevel = A.uLevel;
    }
    if (A.dLevel < B.dLevel) {
        A.dLevel = B.dLevel;
        pushUp(a);
    }
    // B's ancestor links point at A now, in front of A's.
    Link* last = nullptr;
    // Only the end that named b is rewritten. The nodes at the other ends hold the same link
    // objects, so their lists need no change.
    for (Link* l = B.anc; l != nullptr; l = l->nextAnc) {
        l->to = a;
        last = l;
    }
    if (last != nullptr) {
        last->nextAnc = A.anc;
        A.anc = B.anc;
    }
    // The count stays equal to the number of links in the joined list. A common ancestor of both
    // is counted twice and also released twice in assignTracks.
    A.ancCount = static_cast<int16_t>(A.ancCount + B.ancCount);
    last = nullptr;
    for (Link* l = B.desc; l != nullptr; l = l->nextDesc) {
        l->from = a;
        last = l;
    }
    if (last != nullptr) {
        last->nextDesc = A.desc;
        A.desc = B.desc;
    }
    B.anc = nullptr;
    B.desc = nullptr;
    B.ancCount = 0;
    B.mergedInto = a;
}

// Walks the zones in y order and lets nets that begin in a zone share a track with nets that ended
// in an earlier one, choosing pairs that lengthen the longest chain of links as little as
// possible.
void Router::mergeNets()
{
    std::vector<int> begins;
    struct End {
        int node;
        int64_t cost;
        int64_t ratio;
    };
    std::vector<End> ends;
    // The first k entries of ends come from earlier zones and may be merged; those after them
    // ended in the current zone and must wait.
    size_t k = 0;
    for (size_t i = 0; i < pins.size(); ++i) {
        const ChanPin& P = pins[i];
        if ((P.mark & cp_NoNode) != 0)
            continue;
        const int Nn = rep(P.node);
        if ((P.mark & cp_Begin) != 0)
            begins.push_back(Nn);
        if ((P.mark & cp_End) != 0)
            ends.push_back(End{Nn, 0, 0});
        if ((P.mark & cp_Zone) == 0)
            continue;
        if (tr(rf_trmerge))
            FsmLog_trace("MergeNets Zone: pin %d y=%ld\n", static_cast<int>(i), static_cast<long>(P.y));
        while (!begins.empty() && k > 0) {
            if (tr(rf_trmerge)) {
                FsmLog_trace("... b=");
                for (int b : begins)
                    FsmLog_trace("%d ", b);
                FsmLog_trace(" e=");
                for (size_t e = 0; e < ends.size(); ++e)
                    FsmLog_trace("%d ", ends[e].node);
            }
            size_t hi = 0;
            for (size_t b = 0; b < begins.size(); ++b) {
                const int r = rep(begins[b]);
                if (r != begins[b] && tr(rf_trmerge))
                    FsmLog_trace("**Merged begin:%d!\n", begins[b]);
                begins[b] = r;
                // Picks the begin on the longest chain (uLevel + dLevel), with the more one-sided
                // node winning a tie, so the hardest net to place chooses its partner first.
                const Node& H = N(begins[hi]);
                const Node& C = N(r);
                const int sh = H.uLevel + H.dLevel, sc = C.uLevel + C.dLevel;
                if (sc > sh || (sc == sh && std::max(C.uLevel, C.dLevel) > std::max(H.uLevel, H.dLevel)))
                    hi = b;
            }
            const int h = begins[hi];
            // Stamps everything above h, then everything below it. Sharing a track with a stamped
            // node would contradict an existing chain of links.
            const long st = ++stamp;
            std::vector<int> work{h};
            N(h).stamp = st;
            for (size_t w = 0; w < work.size(); ++w) {
                const int v = work[w];
                for (Link* l = N(v).anc; l != nullptr; l = l->nextAnc)
                    if (N(l->from).stamp != st) {
                        N(l->from).stamp = st;
                        work.push_back(l->from);
                    }
            }
            work.assign(1, h);
            for (size_t w = 0; w < work.size(); ++w) {
                const int v = work[w];
                for (Link* l = N(v).desc; l != nullptr; l = l->nextDesc)
                    if (N(l->to).stamp != st || l->to == h) {
                        if (N(l->to).stamp == st)
                            continue;
                        N(l->to).stamp = st;
                        work.push_back(l->to);
                    }
            }
            const Node& H = N(h);
            if (tr(rf_trmerge))
                FsmLog_trace("v=%ld..beg=%d[%d:%d]", st, h, H.uLevel, H.dLevel);
            long bestE = -1;
            for (size_t e = 0; e < k; ++e) {
                const int r = rep(ends[e].node);
                if (r != ends[e].node && tr(rf_trmerge))
                    FsmLog_trace("**Merged end:%d!\n", ends[e].node);
                ends[e].node = r;
                const Node& O = N(r);
                if (O.stamp == st) {
                    // Marks a partner that is ruled out; the comparison below skips this value.
                    ends[e].cost = 2000000001;
                } else {
                    // Growth of the longest chain if the two were merged. Levels 1/3 with 3/1 give
                    // 3 + 3 - 4 = 2, while 1/3 with 1/2 give 3 + 1 - 4 = 0.
                    ends[e].cost = std::max(H.dLevel, O.dLevel) + std::max(H.uLevel, O.uLevel) -
                                   std::max(H.uLevel + H.dLevel, O.uLevel + O.dLevel);
                    const int64_t p1 = static_cast<int64_t>(H.uLevel) * O.dLevel,
                                  p2 = static_cast<int64_t>(O.uLevel) * H.dLevel;
                    // The ratio breaks ties in favour of nodes that sit at similar relative depth:
                    // 100 is a perfect match, and 1/3 with 1/2 gives 150. The lower bound of 1
                    // keeps the division defined.
                    const int64_t mn = std::max<int64_t>(std::min(p1, p2), 1);
                    ends[e].ratio = 100 * std::max(p1, p2) / mn;
                }
                if (tr(rf_trmerge))
                    FsmLog_trace("; %d[%ld] %d/%d", r, static_cast<long>(ends[e].cost), O.uLevel, O.dLevel);
                if (ends[e].cost < 2000000001 &&
                    (bestE < 0 || ends[e].cost < ends[static_cast<size_t>(bestE)].cost ||
                     (ends[e].cost == ends[static_cast<size_t>(bestE)].cost &&
                      ends[e].ratio < ends[static_cast<size_t>(bestE)].ratio)))
                    bestE = static_cast<long>(e);
            }
            if (bestE >= 0) {
                const End chosen = ends[static_cast<size_t>(bestE)];
                if (tr(rf_trmerge))
                    FsmLog_trace("\nMerge: count=%d beg=%d end=%d inc=%ld ratio=%ld\n", static_cast<int>(k),
                                 h, chosen.node, static_cast<long>(chosen.cost),
                                 static_cast<long>(chosen.ratio));
                mergeNodes(h, chosen.node);
                // Removes the used end without mixing the two parts of the list. With k = 2 and
                // ends a, b, c, using a leaves b, c with k = 1.
                ends[static_cast<size_t>(bestE)] = ends[k - 1];
                ends[k - 1] = ends.back();
                ends.pop_back();
                --k;
            }
            // The begin is finished even when no partner was found; it then keeps a track of its
            // own.
            begins[hi] = begins.back();
            begins.pop_back();
        }
        // The zone is closed, so the ends collected in it become partners for the next one.
        k = ends.size();
        begins.clear();
    }
    if (tr(rf_trvconstr))
        dumpNodes();
}

// Topological walk: each node without open ancestors gets the next track number. It uses up
// ancCount, so it can run once per graph. Answers the number of tracks.
int Router::assignTracks()
{
    std::vector<int> ready;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].ancCount == 0 && nodes[i].mergedInto < 0)
            ready.push_back(static_cast<int>(i));
    int track = 0;
    while (!ready.empty()) {
        const int r = ready.front();
        N(r).seg->track = track;
        if (tr(rf_trtrack))
            FsmLog_trace("Node %d assigned to track %d\n", r, track);
        ++track;
        ready.erase(ready.begin());
        for (Link* l = N(r).desc; l != nullptr; l = l->nextDesc) {
            Node& d = N(l->to);
            d.ancCount = static_cast<int16_t>(d.ancCount - 1);
            if (d.ancCount == 0)
                ready.push_back(l->to);
        }
        // The last waiting node moves to the front, so a node just released usually comes next.
        // Nodes 0, 1 and 2 without any links get their tracks in the order 0, 2, 1.
        if (ready.size() > 1) {
            const int lastEntry = ready.back();
            ready.pop_back();
            ready.insert(ready.begin(), lastEntry);
        }
    }
    // Merged nodes were left out of the walk and copy the track of their representative, which is
    // known only now.
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].mergedInto < 0)
            continue;
        const int r = rep(static_cast<int>(i));
        nodes[i].seg->track = N(r).seg->track;
        if (tr(rf_trtrack))
            FsmLog_trace("Node %d assigned to track %d merge of node %d\n", static_cast<int>(i),
                         nodes[i].seg->track, r);
    }
    return track;
}

}  // namespace

// Computes the width of each channel, widens some for slanted two-pin nets, and publishes the
// result both in the layout work data and in the context's list.
void TrackPhase(GenContext* ctx)
{
    LayoutWork& w = LayoutWorkOf(ctx);
    Router R;
    R.ctx = ctx;
    R.pitch = ctx->netnet > 0 ? ctx->netnet : 30;
    R.dbg = GenDebugWord(ctx, dbg_group_route);
    const int levels = ctx->levelCount;
    w.channelWidth.assign(static_cast<size_t>(levels > 0 ? levels : 0), 0);
    // Level 0 is used when no component is marked as centre.
    int centre = 0;
    for (int i = 0; i < ListCount(ctx->compList); ++i)
        if ((ListComp(ctx->compList, i)->flags & comp_Center) != 0) {
            centre = ListComp(ctx->compList, i)->level;
            break;
        }
    const bool centred = ctx->settings != nullptr && ctx->settings->layoutMode == 2;
    bool routing = false;
    for (int j = 0; j < levels; ++j) {
        FsmLog_pbar_update("Net", static_cast<double>(j + 1) / levels, 1);
        int32_t& width = w.channelWidth[static_cast<size_t>(j)];
        R.pins.clear();
        // Nodes and links must be emptied together, because old nodes would point at links that
        // are about to be reused.
        R.nodes.clear();
        R.links.rewind();
        if (R.collect(j) == 0) {
            // Nothing here needs a track, so the width comes from the spacing settings alone and
            // the minimum below is not applied.
            width = ctx->compcomp - ctx->compnetX;
            continue;
        }
        // Once on, routing stays on for the remaining channels.
        if (centred && j == centre)
            routing = true;
        if (routing) {
            R.buildConstraints();
            R.orderNodes();
            if (R.tr(rf_trvconstr))
                R.dumpNodes();
            R.mergeNets();
            const int tracks = R.assignTracks();
            // Counts the gaps between tracks: 4 tracks at pitch 30 give 90. A single track gives 0
            // and leaves the width to the minimum.
            width = (tracks - 1) * R.pitch;
        }
        const int npins = static_cast<int>(R.pins.size());
        // Applies to routed channels too. Up to 39 pins give 80 and 100 pins give 130; node-less
        // pins are counted as well.
        const int32_t minimum = npins < 40 ? 80 : npins / 2 + 80;
        width = std::max(width, minimum);
    }
    const PropertyBlock* s = ctx->settings;
    // Only in this combination of settings are channels widened for nets with a single channel,
    // according to how close the second component's neighbours in its level are.
    if (s != nullptr && s->branching == 0 && s->shapetype == 1 && s->lrview == 1) {
        for (int i = 0; i < ListCount(ctx->netList); ++i) {
            const Net* n = ListNet(ctx->netList, i);
            if (n->channelCount > 1 || ListCount(n->pinRefs) < 2)
                continue;
            const Comp* A = PinRefAt(n->pinRefs, 0)->comp;
            const Comp* B = PinRefAt(n->pinRefs, 1)->comp;
            const Comp* F = B->fwdLink;
            const Comp* K = B->backLink;
            if (F == nullptr && K == nullptr)
                continue;
            const int64_t hA = A->symbol != nullptr ? A->symbol->halfSize : 0;
            const int64_t hB = B->symbol != nullptr ? B->symbol->halfSize : 0;
            const int64_t dy = static_cast<int64_t>(A->y) - B->y;
            int64_t m = 0;
            // The nearer the neighbour is to B, the larger the result. With half sizes of 20, A at
            // y 300, B at 100 and F at 200 this gives (20*200 + 40*100) / 100 = 80. The test for
            // equal y keeps the divisor from being zero.
            if (dy > 0 && F != nullptr && F->y != B->y)
                m = (hA * dy + (hA + hB) * (static_cast<int64_t>(A->y) - F->y)) /
                    (static_cast<int64_t>(F->y) - B->y);
            else if (dy < 0 && K != nullptr && B->y != K->y)
                m = (hA * (static_cast<int64_t>(B->y) - A->y) +
                     (hA + hB) * (static_cast<int64_t>(K->y) - A->y)) /
                    (static_cast<int64_t>(B->y) - K->y);
            // A net's level is used as the channel index, so it is checked first. The channel can
            // only grow here, and a negative result has no effect.
            if (n->level >= 0 && n->level < levels) {
                int32_t& width = w.channelWidth[static_cast<size_t>(n->level)];
                width = static_cast<int32_t>(std::max<int64_t>(width, m));
            }
        }
    }
    // The context's channel-width list mirrors the widths for other readers.
    ListFree(&ctx->channelWidths);
    // Without levels no new list is made after the old one was freed.
    if (levels > 0) {
        ListAlloc(&ctx->channelWidths, levels, sizeof(int32_t));
        for (int j = 0; j < levels; ++j)
            *static_cast<int32_t*>(ListItem(ctx->channelWidths, j, sizeof(int32_t))) =
                w.channelWidth[static_cast<size_t>(j)];
        ctx->channelWidths->count = levels;
    }
}
