// Selection and highlighting: the database's two lists of marked objects, the selected
// bits that mirror the selection on states and connections, and the subcommands
// selection, selection_len, last_selection, highlight and highlight_len.
#pragma once

#include "fsm/fsm_id.h"

struct Module;
struct FsmCore;

enum SelectMode { select_Replace = 0, select_Toggle = 1, select_Append = 2, select_Remove = 3 };

/// One object into or out of the selection. Replace expects the caller to have emptied
/// the selection. removed (may be null) tells whether remove found the object.
void SelectOne(Module* module, const ID* id, SelectMode mode, bool* removed);
/// Clears every selected bit and empties the selection.
void SelectionClear(Module* module);
/// Redraws the selection marks of the current page; notify posts selection changed.
void SelectionShown(Module* module, bool notify);

bool FsmCmd_selection(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_selection_len(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_last_selection(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_highlight(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_highlight_len(Module* module, FsmCore* core, int argc, const char** argv);
