// Values of symbols at one instant as text, the state name of an event symbol, and the
// children of class references and access variables at a time.
#pragma once

#include <cstdint>

#include "base/dstr.h"

struct ZvxObj;
struct ZvxPackId;
struct type_desc;
typedef struct Tcl_DString Tcl_DString;

/// Appends the symbol's value at (time, delta) to out and returns the text, or NULL when no
/// value could be read. Types without a value give "NULL Value" (records with members),
/// "" (records without) or "NULL Array"; a symbol that holds no loggable reference, asked
/// at a time other than now, "Logging Unsupported"; a slot without a value "-N/A-".
const char* zvxiValueTextAt(ZvxObj* sym, int64_t time, int32_t delta, uint32_t radix, uint32_t flags,
                            dstr* out);
/// Appends the state name of an event symbol at the pack's time: with a change there 0
/// "INACTIVE", 1 and 4 "TRIGGER", 2 and 5 "CANCEL", 3 "SCHEDULED"; without one 0 to 2
/// "INACTIVE", 3 to 5 "SCHEDULED"; other states append nothing.
void zvxEventStateName(Tcl_DString* out, ZvxPackId* pack, ZvxObj* sym, const int* state);
/// The children of a class reference at a time: those of the class object its value
/// names (found through the file's class registry), NULL when it names none.
ZvxObj* BuildRefChildren(ZvxObj* sym, type_desc* type, int64_t time, int32_t delta);
/// The children of an access variable at a time: those of the access object its value
/// names, NULL for a null value or an object not found.
ZvxObj* MakeAccessVariableChildren(ZvxObj* sym, int64_t time, int32_t delta);
/// Fills the symbol tree's seams for the two child builders (zvxFileOpen calls it).
void zvxValueAtRegisterServices();
/// Releases the shared pack (tests).
void zvxValueAtStateReset();
