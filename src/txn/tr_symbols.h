// Helpers over the symbols that recorded transactions become in a log's symbol tree: a
// stream is a compound signal of kind 1605 (an array of streams 1616) typed
// TD_TR_STREAM (TD_TR_STREAM_ARRAY); its children are fibers (TD_TR_FIBER), whose
// children are attributes (TD_TR_ATTR). Predicates, walks, relation names of a fiber,
// path lookups and the two-part attribute name lists.
//
// Everything is a pure function of the symbol tree and the type descriptors, except the
// name lists, which own their texts. NULL arguments give 0 or NULL.
#pragma once

#include <cstdint>

struct ZvxObj;
struct type_desc;

/// Names of a fiber's attributes: plain ones (sub-flags bit 0 clear) and marked ones.
struct TrAttrNameList {
    int32_t plainCount;
    char** plain;
    int32_t markedCount;
    char** marked;
};

extern "C" {
int trIsStream(ZvxObj* sym);
int trIsStreamArray(ZvxObj* sym);
int trIsFiber(ZvxObj* sym);
int trIsSubFiber(ZvxObj* sym);
int trIsAttribute(ZvxObj* sym);
int trIsAttributeOfGroup(ZvxObj* sym, int marked);
int trIsVirtualFunction(ZvxObj* sym);
/// The nearest stream at or above the symbol has a second kind word of 1801 to 1828.
int trStreamIsTrKind(ZvxObj* sym);

ZvxObj* trFindOwningStream(ZvxObj* sym);
ZvxObj* trNearestStream(ZvxObj* sym);
ZvxObj* trLastStreamOfRun(ZvxObj* sym);
ZvxObj* trNearestRegion(ZvxObj* sym);
int trAttrAncestorFlag(ZvxObj* sym);
/// trAncestorAttrArchive, trAncestorFiberArchive and trStreamChildren: tr_streams.h.
int32_t trFiberCount(const type_desc* type);
ZvxObj* trElementByIndices(ZvxObj* sym, int32_t count, const int32_t* indices);
void trPropagateSubkind(ZvxObj* sym);
/// Calls fn(fiber, user) for every fiber below the symbol's children, depth first;
/// the last result (0 when none was called).
int trForEachFiber(ZvxObj* sym, int (*fn)(ZvxObj* fiber, void* user), void* user);

/// The relation name of an id through the fiber's "relation" attribute; NULL when none.
const char* trFiberRelationName(ZvxObj* fiber, int32_t id);
int32_t trFiberRelationId(ZvxObj* fiber, const char* name);

ZvxObj* trFindByPathOrRootChild(const char* path, ZvxObj* context);
ZvxObj* trFindByPathOrChild(const char* path);

TrAttrNameList* trAttrNamesNew();
void trAttrNamesFree(TrAttrNameList** list);
TrAttrNameList* trAttrNamesOfFiber(ZvxObj* sym);
TrAttrNameList* trAttrNamesOrdered(int32_t orderCount, const char* const* order, const TrAttrNameList* lists);
TrAttrNameList* trAttrNamesMerge(ZvxObj* sym, const TrAttrNameList* old);
TrAttrNameList* trAttrNamesCopy(const TrAttrNameList* list);
int32_t trAttrNamesIndex(const TrAttrNameList* list, int first, const char* name);
const char* trAttrNamesAt(const TrAttrNameList* list, int first, int32_t index);
int32_t trAttrNamesCount(const TrAttrNameList* list, int first);
void trAttrNamesSet(TrAttrNameList* list, int first, int32_t count, char** names);
char* trStrDup(const char* text);
void trStrArrayFree(int32_t count, char*** array);

/// Fills the stream predicates and the owning-stream walk of the reader's transaction
/// property table (zvx/reader/zvx_trprop.h). Programs call it once after zvxInit.
void trSymbolHelpersRegister();
}
