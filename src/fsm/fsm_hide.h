// Hiding, collapsing and grouping: states and connections that stay in the database
// but are cut out of the layout netlist, the collapse marks of states, and replacing a
// set of states by one group state with the replaced part saved as a script.
#pragma once

#include <vector>

#include "fsm/fsm_id.h"

struct Module;
struct FsmCore;
struct Comp;
struct Net;

/// Hides a state and all its connections; the ids of everything hidden are appended
/// to collected. False with the refusal in the result (already hidden, groups exist).
bool HideState(Module* module, Comp* state, std::vector<ID>* collected);
/// Hides a connection and cuts its pins off (they are remembered for unhiding).
bool HideConnection(Module* module, Net* net, std::vector<ID>* collected);
/// Shows a state again with those of its connections whose other ends are visible.
bool UnhideState(Module* module, Comp* state);
/// Shows a connection again when both its ends are visible (true also when it stays hidden).
bool UnhideConnection(Module* module, Net* net);
/// Unhides everything and forgets every remembered pin.
void UnhideAll(Module* module);

/// Drops the object from selection, highlights and the outbox list, removes it from its
/// table and frees it. Page lists must not hold it any more.
void DeleteState(Module* module, Comp* state);
void DeleteConnection(Module* module, Net* net);

/// Forgets the remembered pins and the hiding and grouping counts (the database is
/// being emptied).
void HiddenPinsClear(Module* module);
/// Number of remembered pins (tests).
int HiddenPinsCount(const Module* module);

bool FsmCmd_flag(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_collapse(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_uncollapse(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_collapse_info(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_creategroup(Module* module, FsmCore* core, int argc, const char** argv);
