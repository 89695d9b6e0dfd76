// Child walks, name lookup in a region and path lookup.
//
// Walks treat the not-expanded mark like an empty list; ObjFirstChild expands where it
// can. Lookups that find nothing return NULL without recording an error, except the
// dataset-prefix cases (code 19) and "No design is loaded" (code 4: a file without a top
// region must not end the program).
#pragma once

#include <cstdint>

struct ZvxObj;
struct ZvxFile;
struct dstr;
struct Tcl_Interp;
struct Tcl_Obj;

// ---- Child walks ------------------------------------------------------------------------------
ZvxObj* ObjFirstChild(ZvxObj* sym);
ZvxObj* ObjFirstProcess(ZvxObj* region);
ZvxObj* ObjNextSiblingOfKind(ZvxObj* sym, uint32_t low, uint32_t high);
ZvxObj* ObjNextOfKind(ZvxObj* parent, ZvxObj* current, uint32_t low, uint32_t high);
ZvxObj* ObjNextOfKindAndPort(ZvxObj* parent, ZvxObj* current, uint32_t low, uint32_t high, uint32_t portMask);
ZvxObj* ObjNextScope(ZvxObj* parent, ZvxObj* current);
ZvxObj* ObjNextInTree(ZvxObj* sym, uint32_t low, uint32_t high);
ZvxObj* ObjNthChildOfKind(ZvxObj* sym, int n, uint32_t low, uint32_t high);
ZvxObj* ObjChildIf(ZvxObj* parent, ZvxObj* current, bool (*predicate)(ZvxObj*));
ZvxObj* ObjNextChild(ZvxObj* process, ZvxObj* current);
int ObjDeclaredWidth(ZvxObj* sym);
ZvxObj* ObjIndexPath(ZvxObj* sym, const int32_t* indices, int count);
ZvxObj* ObjFindDesignUnitScope(ZvxObj* sym);
ZvxObj* zvxDesignUnitMatches(const char* name, ZvxObj* scope);

// ---- Name and path lookup ----------------------------------------------------------------------
ZvxObj* ObjFindChild(ZvxObj* parent, const char* name);
/// The worker: fallback allows the search of the parent's processes by name.
ZvxObj* ObjFindChildEx(ZvxObj* parent, const char* name, int fallback);
ZvxObj* ObjFindScopeChildByName(ZvxObj* region, const char* name);
ZvxObj* zvxResolvePathComponent(ZvxObj* context, const char* name, int searchUp);
ZvxObj* zvxFindChildOrParent(ZvxObj* context, const char* name, ZvxObj* after);
ZvxObj* zvxResolvePath(ZvxObj* context, const char** cursor, const char* architecture, int strict,
                       int rootAllowed);
ZvxObj* zvxLookupDatasetPath(ZvxObj* context, const char** cursor, const char* architecture);
ZvxObj* zvxLookupPathInFile(ZvxFile* file, const char** cursor, const char* architecture);
ZvxObj* zvxFindComponent(ZvxObj* context, const char* name);
const char* zvxPathComponents(dstr* out, const char** cursor, int lastOnly);
dstr* zvxPathParent(dstr* out, const char** cursor);
ZvxObj* zvxClassObjectById(ZvxFile* file, uint32_t low, uint32_t high);
ZvxObj* zvxAccessObjectById(ZvxFile* file, uint32_t low, uint32_t high);

/// The "GetHOIDFromPath" command: "path ?architecture?" answers the object tags of the
/// symbol and its ancestors as a list (registering it is the embedding program's task).
int zvxGetHOIDFromPathCmd(void* clientData, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

/// The escaped-name retry switch (off by default).
void zvxSetEscapedNameRetry(int on);
int zvxEscapedNameRetry();
/// Restores the switches (tests).
void zvxLookupStateReset();
