// The fsm database record: one state machine with its states and connections (the
// layout netlist), its symbols, its pages and the view state of the widget for it;
// the layout state machine (mstate) and the generation operations.
//
// The shell creates, activates, deactivates and destroys databases through these
// calls; the database commands (load, clear, show ...) live beside them.
#pragma once

#include <cstdint>

#include "fsm/fsm_gaplist.h"
#include "fsm/fsm_gen.h"
#include "fsm/fsm_list.h"
#include "fsm/fsm_strhash.h"
#include "fsm/fsm_symbol.h"
#include "fsm/fsm_txtbuf.h"

struct FsmCore;
struct PageView;
struct PlacementHint;
struct HostCallbacks;
struct PropertyBlock;

/// Layout states.
enum ModuleState : int32_t {
    ms_LOADING = 0,      // the next generation splits into pages
    ms_NLOADING = 1,     // the next generation makes one page
    ms_INCRLOADING = 2,  // the one page is generated again incrementally
    ms_ONEPAGE = 3,
    ms_SPLITTED = 4,
};

/// Node of the database's connection list (newest first).
struct NetNode {
    NetNode* prev;
    NetNode* next;
    int32_t x0, y0, x1, y1;  // box of the connection label last drawn
    Net* net;
};

struct Module {
    GapList selection;   // IdNode* in selection order
    GapList highlights;  // IdNode*
    int32_t hiddenStates;
    int32_t hiddenConnections;
    int32_t groupCount;
    GapList pages;  // PageView*; page number = index + 1
    char* name;     // database name
    char* vname;    // second name; "" when not given
    char* title;    // -title text; "" when not given
    int32_t stateCount, connectionCount;
    int32_t groupSerial;
    StrHash states;       // name -> Comp*
    StrHash connections;  // key -> Net*
    void* hiddenPins;     // pins cut off by hiding (hiding code)
    List stateOrder;      // visible states (Comp*) in table order
    SymbolTable symbols;  // the layout part: symbol table
    List feeds;           // Comp* kept by incremental mode 2, or null
    FsmCore* core;
    PlacementHint* incrHint;
    List outboxes;  // outbox records (attribute code)
    NetNode* connectionNodes;
    int32_t currentPage;  // 1-based; 0 none
    float zoom;
    uint8_t orderValid;
    uint8_t prepared;
    uint16_t attrMask;
    int32_t mstate;
    GenContext genParams;
    bool active;           // between activation and deactivation
    bool pageNumberCheck;  // set by SetPageNumberCheck once pages were made
    bool splitLarge;       // one-page database split because its machine outgrew a page
    uint16_t
        drawAttrBits;  // connections may carry "@color" (0x8) / "@style" (0x10); attribute code sets them
};

/// A database with copies of the names (null vname or title read as ""); starts in
/// NLOADING with nosplit or the -nosplit debug flag, else LOADING.
Module* ModuleNew(FsmCore* core, const char* name, const char* vname, const char* title, bool nosplit = true);
/// clear, then frees the record.
void ModuleDestroy(Module* module);
void ModuleActivate(Module* module);
void ModuleDeactivate(Module* module);
/// Shows the current page, redraws, posts view changed.
void ModuleRedisplay(Module* module);

PropertyBlock* ModuleSettings(const Module* module);
const HostCallbacks* ModuleHost(const Module* module);
FsmTxtBuf* ModuleResult(const Module* module);

int ModulePageCount(const Module* module);
PageView* ModulePage(const Module* module, int n);
PageView* ModuleCurrentPage(const Module* module);

bool ModulePrepare(Module* module);
bool ModuleSplitPages(Module* module);
void ModuleUnsplitPages(Module* module);
bool ModuleGeneratePage(Module* module, int n, bool incremental);
/// The relayout after a state drag: the dragged comp has its new level and position.
bool ModuleRelayoutAfterDrag(Module* module, PageView* page, Comp* comp);
bool ModuleDebugStep(Module* module, int code);
/// The -do_validate step: identifiers, page numbers, lists and pages checked.
bool ModuleValidate(Module* module);
/// Empties the database (clear); keepSymbols keeps the symbol table.
void ModuleClear(Module* module, bool keepSymbols);

/// State order.
void StateOrderUpdate(Module* module, Comp* state);
void StateOrderInvalidate(Module* module);

/// Attribute setter on a state (kind 5) or connection (kind 6) through the attribute
/// code (AttrSet, fsm_attr.h); answers false with a message in the result.
bool ModuleSetAttr(Module* module, int kind, void* object, const char* name, const char* value);

/// A new connection from source to target with the duplicate label (or null): pins on
/// both states (swapped when the target is the start state and the source no diamond),
/// the connection key as its name (with a "#n" suffix when taken), the connection node,
/// the table entry. The caller has made sure that no such connection exists.
Net* ConnectionCreate(Module* module, Comp* source, Comp* target, const char* dup);

/// Module commands.
bool FsmCmd_load(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_start_state(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_clear(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_regenerate(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_increment(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_show(Module* module, FsmCore* core, int argc, const char** argv);
/// Widget commands.
bool FsmCmd_dbg(FsmCore* core, int argc, const char** argv);
bool FsmCmd_readfile(FsmCore* core, int argc, const char** argv);
