// Symbols: the named shapes of comps (each state has one named after it; feedthroughs
// share "FEEDTHROUGH"), the module's symbol table, and the shape builders that size a
// state's symbol to the text it shows.
#pragma once

#include <cstdint>

#include "fsm/fsm_list.h"
#include "fsm/fsm_netlist.h"
#include "fsm/fsm_strhash.h"

struct GenContext;
struct FsmTxtBuf;

/// Attribute position of a symbol.
struct AttrSlot {
    const char* name;
    int32_t x, y;
    int16_t size;
    uint16_t flags;  // bits 0-3 anchor code, 0x10 flagged, 0x40 fixed text, 0x80 vertical
};
inline constexpr uint16_t slot_AnchorMask = 0xF;
inline constexpr uint16_t slot_Flagged = 0x10;
inline constexpr uint16_t slot_Fixed = 0x40;
inline constexpr uint16_t slot_Vertical = 0x80;

/// Shape types.
enum SymbolType : uint16_t {
    st_None = 0,
    st_RTL = 1,
    st_Rectangle = 2,
    st_Rhombus = 3,
    st_InvTriangle = 4,
    st_Triangle = 5,
    st_Entity = 6,
};

inline constexpr uint16_t sym_HasOutline = 0x1;
inline constexpr uint16_t sym_Special = 0x4;

struct Symbol {
    const char* name;
    List attrSlots;    // AttrSlot*, owned
    WireArray* wires;  // outline; null or count 0 when empty
    BBox bbox;
    uint32_t flags;  // copied into the flags of new comps
    uint8_t cleared;
    uint16_t sflags;
    uint16_t stype;
    uint32_t shapeFlags;
    int32_t halfSize;
};

struct SymbolTable {
    StrHash table;  // name -> Symbol*
    uint32_t count;
    Symbol* feed;  // the feedthrough symbol, made on first use
    // The page-connector symbols (output and input side), made on first use. They are
    // kept out of the name table, so no state name can reach them.
    Symbol* outConn;
    Symbol* inConn;
};

void SymbolTableInit(SymbolTable* table);
/// Frees every symbol (slots, outline) and the buckets; the table can be used again
/// after SymbolTableInit.
void SymbolTableFree(SymbolTable* table);
/// Every symbol in bucket order (a new list of Symbol*).
List SymbolList(const SymbolTable* table);

/// Creates and enters a symbol of the type text ("RTL" counts as "RTL()").
Symbol* SymbolCreate(SymbolTable* table, const char* name, const char* typeText);
/// The symbol, or null after appending "symbol NAME not found" to result (may be null).
Symbol* SymbolFind(SymbolTable* table, const char* name, FsmTxtBuf* result);
Symbol* SymbolLookup(const SymbolTable* table, const char* name);
Symbol* FeedSymbol(SymbolTable* table, FsmTxtBuf* result);
/// A built-in symbol for a caller-held slot: made on first use with the name, flags and
/// shape type and the type setup; null when the setup fails.
Symbol* SpecialSymbol(Symbol** slot, const char* name, SymbolTable* table, uint32_t flags, uint16_t stype,
                      FsmTxtBuf* result);
/// The symbol of output (out true) or input page connectors: OutConn|Power, respectively
/// InConn|Ground, with a small arrow outline.
Symbol* PageConnSymbol(SymbolTable* table, bool out, FsmTxtBuf* result);
bool SymbolSetup(SymbolTable* table, Symbol* symbol, FsmTxtBuf* result);
void SymbolTypeParse(const char* text, Symbol* symbol);
void SymbolTypeText(FsmTxtBuf* out, const Symbol* symbol);

/// Slot helpers.
AttrSlot* AttrSlotFind(List slots, const char* name);
AttrSlot* AttrSlotAttr(Symbol* symbol);
void NameSlotInit(List* slots, int32_t x, int32_t y, int16_t size, uint16_t flags);
AttrSlot* AttrSlotAppend(List* slots, const char* name, int32_t x, int32_t y, int16_t size, uint16_t flags);
void AttrSlotsFree(List* slots);

/// Builds an outline from a template ended by a point of type 0 (then an optional
/// second template and the points of an existing outline); every point grows box.
WireArray* OutlineBuild(const WirePoint* points, BBox* box, const WirePoint* extra,
                        const WireArray* existing);
void OutlineReset(Symbol* symbol);

/// The builders (comp, ctx, minimum extent); each answers 1.
int BuildBubbleShape(Comp* comp, GenContext* ctx, int32_t minExtent);
int BuildRectangleShape(Comp* comp, GenContext* ctx, int32_t minExtent);
int BuildTriangleShape(Comp* comp, GenContext* ctx, int32_t minExtent, bool inverted);
int BuildRhombusShape(Comp* comp, GenContext* ctx, int32_t minExtent);
int BuildDiamondShape(Comp* comp, GenContext* ctx, int32_t minExtent);
/// The builder of the comp's shape (diamond first, ENTITY keeps its box).
int BuildCompShape(Comp* comp, GenContext* ctx, int32_t minExtent);
/// Every comp of the working list with minimum extent 0.
void SizeSymbols(GenContext* ctx);
