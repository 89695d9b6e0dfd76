// The attribute store of states and connections and the commands over it: attribute
// (read, set, print, remove), hide_attr, show_attr, is_hidden_attr, and the outbox
// commands removeoutbox and hide_unhide_outbox.
#pragma once

#include "fsm/fsm_id.h"
#include "fsm/fsm_list.h"

struct Module;
struct OutBox;
struct FsmCore;

/// The attribute list of a state or a connection; null, with the id text and " not
/// supported for attribute command" in the result, for any other object.
List* AttrListOf(Module* module, const ID* id);
/// Sets name to value (format: "(args)" or null/empty). Display bits of "@color",
/// "@fillcolor" and "@style" are set first; "outbox" makes or renews the object's
/// outbox. False with a message for a bad colour, format or empty outbox text.
bool AttrSet(Module* module, const ID* id, const char* name, const char* value, const char* format);
/// Applies the outbox options of a load command to an outbox (each value only when its
/// flag says it was given; multi sets the multi-colour bit); a null box is left alone.
void OutboxApplyOptions(OutBox* box, bool hasText, int text, bool hasBg, int bg, bool hasSep, int sep,
                        bool hasSize, int size, bool multi);
/// Appends the attr id text of every entry matching name ("*" all) to the result
/// (print) and/or deletes the entries (remove).
bool AttrPrintOrRemove(Module* module, const ID* id, const char* name, bool print, bool remove);

bool FsmCmd_attribute(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_hide_attr(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_show_attr(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_is_hidden_attr(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_removeoutbox(Module* module, FsmCore* core, int argc, const char** argv);
bool FsmCmd_hide_unhide_outbox(Module* module, FsmCore* core, int argc, const char** argv);
