// The layout driver: the generation context of a database, page generation through
// the phases, and the level assignment that gives every state its column.
//
// The phases after the level assignment (Nets, Place, PlaceNets, SpaceY, Track, SpaceX,
// Wire) run one after another; a context's phase watch (tests) sees the working lists
// after each.
#pragma once

#include <cstdint>

#include "fsm/fsm_list.h"
#include "fsm/fsm_netlist.h"

struct PropertyBlock;
struct FsmHandle;
struct Module;
struct Symbol;
struct SymbolTable;
struct LayoutWork;

/// Called after each layout phase that ran, with the phase's name ("Nets", "Place",
/// "PlaceNets", "SpaceY", "Track", "SpaceX", "Wire"), while the working lists still hold
/// the page being generated.
struct PhaseWatch {
    void (*after)(GenContext* ctx, const char* phase, void* data);
    void* data;
};

struct GenContext {
    List compList;  // working lists of the current page
    List netList;
    Page* page;      // the page being generated (null between generations)
    List* keepList;  // feedthroughs kept for incremental mode 2
    Symbol* feedSymbol;
    int32_t compcomp, compnetY, compnetX, netnet, grid;
    int32_t largest;  // the largest spacing (feedthrough size)
    PageFormat format;
    int32_t levelLimit;
    int32_t heightLimit;
    FsmHandle* widget;  // set by the callers
    PropertyBlock* settings;
    Module* module;
    SymbolTable* symbols;
    int32_t levelCount;
    int incremental;      // cleared before levelling
    int incrementalMode;  // generator's incremental mode (0, 1, 2)
    List levelBuckets;    // per-level data of the later phases
    List channelWidths;
    LayoutWork* work;  // working arrays of the phases after levelling (fsm_layout.h), owned
    // Options of the module's layout (a clear of the module keeps them):
    PhaseWatch phaseWatch;  // none unless set
    /// The page assignment of page splitting when set (tests put states on the pages they
    /// choose); AssignPages (fsm_split.h) otherwise.
    int (*assignPages)(GenContext* ctx, List comps);
};

void GenContextCreate(GenContext* ctx, PropertyBlock* settings);
void GenContextRefresh(GenContext* ctx, PropertyBlock* settings);
void GenContextDestroy(GenContext* ctx);

/// Debug word and value setting of the layout's settings (groups 0-8).
uint32_t GenDebugWord(const GenContext* ctx, int group);
bool GenDebug(const GenContext* ctx, int group, uint32_t bit);

int GeneratePage(GenContext* ctx, Module* module, Page* page);
int Generate(GenContext* ctx, Page* page);
/// The Sort phase over the working lists (also used by page splitting).
void SortNetlist(GenContext* ctx, bool enable);
int LevelizePage(GenContext* ctx, List comps, int first, int count, List nets, bool bounded);
void ClassifyNets(GenContext* ctx);
void PageFrame(Page* page);
int32_t SnapDown(const GenContext* ctx, int32_t v);
int32_t SnapUp(const GenContext* ctx, int32_t v);
/// The tree test and the layout mode that follows from it.
void TreeTest(GenContext* ctx);
/// "  level: ..." with comps per level.
void DumpLevels(const char* label, List comps, int count);
