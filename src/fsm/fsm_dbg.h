// The layout's debugging: named debug flags in nine groups, nine value settings and
// nine actions (the dbg subcommand), trace dumps of comps, nets, pages and symbols to
// the trace file, and the consistency checks of "-validate".
#pragma once

#include <cstdint>

#include "fsm/fsm_list.h"

struct PropertyBlock;
struct FsmTxtBuf;
struct Module;
struct GenContext;
struct Comp;
struct Net;
struct Page;
struct ID;
struct WireArray;

// Groups (index into PropertyBlock::debugWords).
inline constexpr int dbg_group_draw = 0;
inline constexpr int dbg_group_netlist = 1;
inline constexpr int dbg_group_level = 2;
inline constexpr int dbg_group_nets = 3;
inline constexpr int dbg_group_place = 4;
inline constexpr int dbg_group_space = 5;
inline constexpr int dbg_group_split = 6;
inline constexpr int dbg_group_route = 7;
inline constexpr int dbg_group_spline = 8;

// Group 0.
inline constexpr uint32_t dbg_drawbbox = 0x1, dbg_drawfeed = 0x1000, dbg_atincrpos = 0x800,
                          dbg_printlongfm = 0x200, dbg_dumptclpage = 0x400, dbg_nosplit = 0x1000;
// Group 1.
inline constexpr uint32_t dbg_validate = 0x20, dbg_trcompalloc = 0x1, dbg_trcompupdate = 0x2,
                          dbg_trnetalloc = 0x4, dbg_trjoin = 0x8, dbg_tranalyzepage = 0x10,
                          dbg_trverbose = 0x200, dbg_dumppage = 0x400, dbg_rmfeeds = 0x1000;
// Group 2.
inline constexpr uint32_t dbg_trlevel = 0x1, dbg_trlevelincr = 0x2, dbg_trlevelresult = 0x8,
                          dbg_dumplevel = 0x10, dbg_trishuge = 0x20, dbg_trfitpage = 0x40, dbg_atlevel = 0x80,
                          dbg_pullin = 0x100, dbg_compactmode = 0x200, dbg_nocompactmode = 0x400;
// Group 6.
inline constexpr uint32_t dbg_trsplit = 0x1, dbg_trdivide = 0x2, dbg_dumpsplit2 = 0x4,
                          dbg_dumpsplitcomps = 0x8, dbg_dumpsplit = 0x10, dbg_tranalyze = 0x20,
                          dbg_trcutsize = 0x40, dbg_usebisect = 0x80;

// Value settings: index into PropertyBlock::debugValues.
inline constexpr int dbgv_levellimwidth = 0, dbgv_levellimoff = 1, dbgv_heightlimpct = 2,
                     dbgv_dump_compflags = 3, dbgv_dump_netflags = 4, dbgv_compcomp = 5, dbgv_compnetX = 6,
                     dbgv_compnetY = 7, dbgv_netnet = 8, dbgv_pagestates = 9;

/// Every debug word 0 (the grey-mode bit kept) and every value setting its default.
void DbgResetDefaults(PropertyBlock* settings);
/// 1 when every word was processed; 0 with the message in result.
int ParseDbgFlags(PropertyBlock* settings, FsmTxtBuf* result, int argc, const char** argv, Module* module);

/// Texts of flag words (into buffers of at least 256 bytes); answer the buffer.
const char* CompFlagsText(uint32_t flags, uint32_t mask, char* buffer);
const char* NetFlagsText(uint32_t flags, uint32_t mask, char* buffer);
/// "<%p>" in a shared ring: stays valid while a few more are made.
const char* PointerText(const GenContext* ctx, const void* pointer);

void DumpComp(const GenContext* ctx, const Comp* comp, bool withAttrs, const char* label);
void DumpNet(const GenContext* ctx, const Net* net, bool withPins, bool withAttrs, const char* label);
void DumpCompList(const GenContext* ctx, List list, bool withAttrs);
void DumpNetList(const GenContext* ctx, List list, bool withPins, bool withAttrs);
void DumpPage(const GenContext* ctx, const Page* page);
void DumpSymbols(const GenContext* ctx, List symbols);
void DumpConnectivity(const GenContext* ctx, List comps, List nets, const char* label);
void DumpAttrTexts(const GenContext* ctx, List list, const char* label);

/// Checks; failures raise an internal error through the error trap.
void CheckObject(const ID* id, const char* label);
void CheckLists(GenContext* ctx, List comps, List nets, const char* label);
void CheckPage(const Page* page, const char* label);
/// The outline check of a symbol's wires (flags 0 or 0x40, then the sequence check).
void CheckSymbolWires(const char* label, const char* symbolName, const WireArray* wires);
/// The point-sequence check alone; the first fault's message into out (null: raises).
bool CheckWireSequence(const char* prefix, const WireArray* wires, char* out, int outSize);
void SetPageNumberCheck(bool on);
bool PageNumberCheck();
