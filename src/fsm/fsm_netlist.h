// The layout netlist: every state is a Comp, every connection a Net joining two comp
// pins; the generator adds feedthrough and page-connector comps of its own. Pages hold
// lists of comps and nets; before splitting the module's one page lists them all.
//
// Records are allocated cleared. Names live in the string arena of the entered core and
// are never freed with a record. Attribute texts ("name=value" or "name(args)=value")
// are heap blocks owned by the attrs list of their comp or net and freed with it.
#pragma once

#include <cstdint>

#include "fsm/fsm_list.h"

struct Symbol;
struct Net;
struct GenContext;
struct FsmTxtBuf;

/// Box relative to an origin; empty when bottom < top ({0, 1, 0, -1}).
struct BBox {
    int32_t left, top, right, bottom;
};
void BboxSetEmpty(BBox* box);
bool BboxIsEmpty(const BBox* box);
void BboxAddPoint(BBox* box, int32_t x, int32_t y);
void BboxAddBox(BBox* box, const BBox* other);

// Comp flag bits (the names the dumps print).
inline constexpr uint32_t comp_OutConn = 0x1;
inline constexpr uint32_t comp_InConn = 0x2;
inline constexpr uint32_t comp_LevelSet = 0x4;
inline constexpr uint32_t comp_Visit = 0x8;
inline constexpr uint32_t comp_Feed = 0x10;
inline constexpr uint32_t comp_TopNet = 0x20;
inline constexpr uint32_t comp_BotNet = 0x40;
inline constexpr uint32_t comp_NegBasis = 0x80;
inline constexpr uint32_t comp_RootL = 0x100;
inline constexpr uint32_t comp_LevelBreak = 0x200;
inline constexpr uint32_t comp_InCluster = 0x400;
inline constexpr uint32_t comp_Latch = 0x800;
inline constexpr uint32_t comp_IOBuffer = 0x1000;
inline constexpr uint32_t comp_Power = 0x2000;
inline constexpr uint32_t comp_Ground = 0x4000;
inline constexpr uint32_t comp_IncrPre = 0x8000;
inline constexpr uint32_t comp_Disabled = 0x10000;
inline constexpr uint32_t comp_Preplaced = 0x20000;
inline constexpr uint32_t comp_Start = 0x40000;
inline constexpr uint32_t comp_Center = 0x80000;
inline constexpr uint32_t comp_Hidden = 0x1000000;
inline constexpr uint32_t comp_Selected = 0x2000000;
inline constexpr uint32_t comp_CollapsedRoot = 0x4000000;
inline constexpr uint32_t comp_CollapseStop = 0x8000000;
inline constexpr uint32_t comp_CountHidden = 0x10000000;

// Pin flag bits.
inline constexpr uint32_t pin_Left = 0x1;
inline constexpr uint32_t pin_Right = 0x2;
inline constexpr uint32_t pin_Top = 0x4;
inline constexpr uint32_t pin_Bottom = 0x8;
inline constexpr uint32_t pin_Sides = 0xF;
inline constexpr uint32_t pin_Source = 0x10;
inline constexpr uint32_t pin_Target = 0x20;
inline constexpr uint32_t pin_PassLeft = 0x1000000;
inline constexpr uint32_t pin_PassRight = 0x2000000;

// Net flag bits.
inline constexpr uint32_t net_Out = 0x1;
inline constexpr uint32_t net_In = 0x2;
inline constexpr uint32_t net_LevelSet = 0x4;
inline constexpr uint32_t net_Visit = 0x8;
inline constexpr uint32_t net_LevelBreak = 0x10;
inline constexpr uint32_t net_InCluster = 0x20;
inline constexpr uint32_t net_Latch = 0x80;
inline constexpr uint32_t net_Large = 0x200;
inline constexpr uint32_t net_CountHidden = 0x400;
inline constexpr uint32_t net_CondHidden = 0x800;  // "@cond" hidden (hide_attr)
inline constexpr uint32_t net_Selected = 0x20000;
inline constexpr uint32_t net_Hidden = 0x40000;
inline constexpr uint32_t net_BackOne = 0x80000;
inline constexpr uint32_t net_NameHidden = 0x100000;  // "@name" hidden (hide_attr)
inline constexpr uint32_t net_SameLevel = 0x400000;
inline constexpr uint32_t net_Paired = 0x10000000;
inline constexpr uint32_t net_SelfLoop = 0x20000000;
inline constexpr uint32_t net_Backward = 0x40000000;
inline constexpr uint32_t net_Partner = 0x80000000;

/// Wire point types; 0 and 16 print as "?".
enum WirePointType : uint8_t {
    wp_None = 0,
    wp_BegPin = 1,
    wp_EndPin = 2,
    wp_Corner = 3,
    wp_MidT = 4,
    wp_BegT = 5,
    wp_EndT = 6,
    wp_NoCorner = 7,
    wp_BegJ = 8,
    wp_EndJ = 9,
    wp_BegWire = 10,
    wp_MidArc = 11,
    wp_EndWire = 12,
    wp_Dot = 13,
    wp_RipL = 14,
    wp_RipR = 15,
};
const char* WirePointTypeName(int type);

/// 20-byte wire point of a net's wires and of a symbol outline.
struct WirePoint {
    uint8_t type;
    uint8_t reserved[3];
    uint32_t flags;  // 0x4/0x8 pen class, 0x10/0x20 label anchors, 0x40 filled region
    int32_t x, y;
    int32_t extra;
};
static_assert(sizeof(WirePoint) == 20);

/// Wire array: a 32-bit count followed by the points.
struct WireArray {
    int32_t count;
    WirePoint points[1];
};
/// A heap array of n points (count n, points cleared).
WireArray* WireArrayAlloc(int n);
void WireArrayFree(WireArray* wires);

struct CompPin {
    Net* net;
    uint32_t flags;
};

/// Entry of a net's pin lists: the comp and the index of its pin.
struct PinRef {
    struct Comp* comp;
    int32_t pin;
};

struct OutBox;      // attribute box of a state or connection (defined with the attribute code)
struct ChannelSeg;  // per-channel segment (defined with the channel router)
struct NetNode;     // connection node of the database

struct Comp {
    const char* name;
    Symbol* symbol;
    List attrs;  // char* attribute texts, owned
    BBox bbox;
    Comp* fwdLink;
    Comp* backLink;
    Comp* root;  // ring of the column group; null alone
    int32_t x, y;
    int32_t gain;
    uint32_t flags;
    uint8_t unbevel;
    int32_t inCnt;
    OutBox* outbox;
    int16_t inSet;
    int32_t pinCount;
    int16_t level;
    int16_t pageNumber;
    List pins;  // CompPin*, owned
    int32_t diamond;
    int32_t colPos;
    // Page connectors only: the connection the connector stands for and the state at
    // the far end of it (on another page). Null on every other comp.
    Net* connNet;
    Comp* farComp;
};

struct Net {
    const char* name;
    List attrs;        // char* attribute texts, owned
    List pinRefs;      // PinRef items (working list)
    List origPinRefs;  // PinRef items added by NetJoin
    ChannelSeg* channels;
    WireArray* wires;
    uint32_t flags;
    OutBox* outbox;
    const char* dupLabel;
    int16_t level;
    int16_t channelCount;
    int16_t pageNumber;
    NetNode* node;  // connection node (connections only)
    // A net that carries a connection on a page other than the connection's own (split
    // pages): the connection. Such a net shares the connection's name text and lives
    // until the pages are unsplit.
    Net* splitOf;
};

/// Page format of a layout page (frame, margins, bands, title sizes).
struct PageFormat {
    int32_t width, height, marginX, marginY, right, bottom;
    int32_t band1, band2, band3, title1, title2, title3;
};

inline constexpr uint32_t page_Fit = 0x1;
inline constexpr uint32_t page_Generated = 0x2;

struct Page {
    List compList;  // Comp*
    List netList;   // Net*
    int32_t width, height;
    uint32_t flags;
    PageFormat format;
    BBox frame;
    int32_t innerX, innerY;
    int32_t zoneStepX, zoneStepY;
    int16_t pageNumber;
    int32_t levelCount;
};

/// Pin i of a comp, or null.
CompPin* CompPinAt(const Comp* comp, int i);
/// PinRef item i of a pin list.
inline PinRef* PinRefAt(List list, int i) { return static_cast<PinRef*>(ListItem(list, i, sizeof(PinRef))); }
inline Comp* ListComp(List list, int i) { return static_cast<Comp*>(ListPtrs(list)[i]); }
inline Net* ListNet(List list, int i) { return static_cast<Net*>(ListPtrs(list)[i]); }

Comp* CompAlloc(GenContext* ctx, Symbol* symbol, const char* name);
/// Appends a pin with the flags and no net; answers its index.
int CompAddPin(Comp* comp, uint32_t flags);
void CompUpdate(GenContext* ctx, Comp* comp);
void CompFree(Comp* comp);
Net* NetAlloc(GenContext* ctx, const char* name);
void NetFree(Net* net);
/// 1 on success; 0 with a message in errorText (256 bytes; may be null).
int NetJoin(GenContext* ctx, Net* net, Comp* comp, int pin, char* errorText);
void NetMerge(Net* dst, Net* src);
Comp* FeedThruAlloc(GenContext* ctx, List* list, const char* name, Net* net, bool centre);
Comp* PageConnAlloc(GenContext* ctx, List* list, Net* net, Symbol* symbol);
void ReleaseGenerated(List* compList, List* netList, List* keepList, int incrementalMode, int levelCount);
/// Nets without pin references, moved out of netList; null when none.
List SplitUnconnectedNets(List* netList);
void AppendList(List* list, List other);
Comp* NetSourceComp(const Net* net);
Comp* NetTargetComp(const Net* net);
/// The connection a page net carries: splitOf, else the net itself.
inline Net* NetConnection(Net* net) { return net != nullptr && net->splitOf != nullptr ? net->splitOf : net; }
inline const Net* NetConnection(const Net* net)
{
    return net != nullptr && net->splitOf != nullptr ? net->splitOf : net;
}
/// Whether the comp is a page connector made by page splitting.
inline bool IsPageConnector(const Comp* comp) { return comp != nullptr && comp->connNet != nullptr; }
/// The states a connection joins, looking through the page connectors that stand for a
/// far end while the pages are split (NetSourceComp/NetTargetComp give the page's view).
/// A comp of a connection's pin lists as the connection sees it: a page connector gives
/// the state it stands for.
Comp* ConnEndState(Comp* comp);
Comp* ConnSourceState(const Net* net);
Comp* ConnTargetState(const Net* net);
/// The connector bits a page connector takes from its symbol (0 for other comps); the
/// flag masks of the generator keep them.
uint32_t PageConnBits(const Comp* comp);
void Ungenerate(GenContext* ctx, Page* page, bool resetLevels);
/// Frees the pages (and their lists); comps and nets survive.
void UnsplitAll(GenContext* ctx, int count, Page** pages);
void FreeCompList(List* list);
void FreeNetList(List* list);
/// Frees count {comp list, net list} pairs with their members, then the array.
void FreePageLists(GenContext* ctx, int count, List* pairs);

/// Attribute texts: a heap copy of "name=value" replacing an entry of the same name.
void AttrListSet(List* list, const char* name, const char* value);
void AttrListFree(List* list);
