// The layout phases after level assignment: net processing and feedthroughs, min-cut
// placement, column building, spacing in y and x, channel routing and wiring.
//
// Every phase works on the working lists of a GenContext (fsm_gen.h), which runs them in
// turn. Working arrays that live from one phase to the next (the
// columns, level and channel positions, channel widths) are kept in the context's
// LayoutWork, made on first use and freed by GenContextDestroy.
#pragma once

#include <cstdint>
#include <vector>

#include "fsm/fsm_list.h"
#include "fsm/fsm_netlist.h"

struct GenContext;

/// One channel crossed by a net: segment k lies between the levels level + k and
/// level + k + 1 of its net.
struct ChannelSeg {
    int32_t pinCount;
    uint16_t flags;  // seg_* bits
    uint16_t reserved;
    int32_t begPin;        // first pin reference of the run in the net's pinRefs
    int32_t minRt, maxRt;  // extreme pin references while spacing; the cut's low and high counters
    int32_t minY, maxY;
    int32_t track;  // routed track; the segment weight until routing
};
inline constexpr uint16_t seg_FeedMade = 0x1;
inline constexpr uint16_t seg_Work2 = 0x2;
inline constexpr uint16_t seg_MinMoves = 0x4;
inline constexpr uint16_t seg_MaxMoves = 0x8;
inline constexpr uint16_t seg_Thread = 0x20;

/// Working arrays shared by the phases of one generation.
struct LayoutWork {
    std::vector<Comp*> colFirst, colLast;   // per level, chained through fwdLink/backLink
    std::vector<int32_t> levelX, channelX;  // per level
    std::vector<int32_t> widest;            // widest state per level
    std::vector<int32_t> channelWidth;      // per channel (routed widths)
    std::vector<int32_t> levelSlack;        // free space below each column while spacing
    std::vector<Comp*> extra;               // comps kept outside the columns
    std::vector<int32_t> feedPositions;     // x, y pairs of the feedthroughs ("-drawfeed")
};
/// The feedthrough positions the last generation collected ("-drawfeed"), or null.
const std::vector<int32_t>* LayoutFeedPositions(const GenContext* ctx);
/// The context's work arrays, made on first use.
LayoutWork& LayoutWorkOf(GenContext* ctx);
void LayoutWorkFree(GenContext* ctx);

/// Segment of a net for channel ch, or null outside the net's range.
ChannelSeg* NetChannel(const Net* net, int ch);

// Nets and columns.
void ProcessNets(GenContext* ctx);
void CompNetLevel(GenContext* ctx, Net* net, uint32_t mask);
void feedCreate(GenContext* ctx);
void netChannelSort(GenContext* ctx);
void PlaceNets(GenContext* ctx);
Comp* assignThread(GenContext* ctx, Comp* c0, Comp* anchor);
void DumpColumns(GenContext* ctx);
/// Feedthrough name of a net at a level.
void FeedName(char* out, int size, const char* netName, int level);

// Placement.
void Place(GenContext* ctx);
int PageSizeCut(GenContext* ctx, List compList, int start, int count, List netList);
/// Two-way min cut of comps [first, last) of the list over their whole nets, the first
/// lowCount of them starting low; the low half may hold at most lowCap comps and the high
/// half highCap. Reorders the range low half first and answers where the high half begins.
int BisectComps(GenContext* ctx, List compList, int first, int last, int lowCount, int lowCap, int highCap);

// Spacing.
void SpaceY(GenContext* ctx);
void SpaceX(GenContext* ctx);

// Channel routing.
void TrackPhase(GenContext* ctx);

// Wires.
void WirePhase(GenContext* ctx);
/// Builds the path of a net through the control points; the result is a new array.
WireArray* WireNet(GenContext* ctx, Net* net, const std::vector<Comp*>& points);
/// Quadratic B-spline samples through count points (steps <= 0 means 10).
void SplineThrough(const double* xs, const double* ys, int count, int steps, std::vector<double>* outX,
                   std::vector<double>* outY);
/// The point of a comp's outline in direction angle (radians, y downwards).
void OutlinePoint(GenContext* ctx, const Comp* comp, double angle, int side, bool limited, int32_t* px,
                  int32_t* py);
