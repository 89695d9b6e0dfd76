// The fsm database record: one state machine with its pages.
//
// The shell creates, activates, deactivates and destroys databases through these
// calls; the database commands extend the record with the states, connections and
// pages they keep.
#pragma once

#include "fsm/fsm_list.h"

struct FsmCore;
struct PageView;

struct Module {
    char* name;             // database name
    char* vname;            // second name; "" when not given
    char* title;            // -title text; "" when not given
    FsmCore* core;          // the owning core
    List stateOrder;        // visible states in order; empty until states are loaded
    PageView* currentPage;  // null while no page is shown
    bool active;            // between activation and deactivation
};

/// A cleared record with copies of the names (null vname or title read as "").
Module* ModuleNew(FsmCore* core, const char* name, const char* vname, const char* title);
/// Deactivates when active and frees the record.
void ModuleDestroy(Module* module);
void ModuleActivate(Module* module);
void ModuleDeactivate(Module* module);
