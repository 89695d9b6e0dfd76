// Finding objects of the loaded state machine: search lists the states and connections
// whose names match glob patterns (or the one object an exact id names), and
// highlight_connected_path highlights the forward paths between two states.
#pragma once

struct Module;
struct FsmCore;

bool FsmCmd_search(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_highlight_connected_path(Module* module, FsmCore* core, int argc, const char** argv);
