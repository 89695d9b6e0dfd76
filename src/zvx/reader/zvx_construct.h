// Constructors of symbol records: one per region kind and a family for value-carrying
// objects, element children of compound values, per-word children of wide vectors, and
// SystemVerilog class objects.
//
// Records come out unlinked with reference count 0; the caller links them. Cursors are
// in/out: the archive-number cursor points into the caller's array of archive numbers,
// the value-index cursor to an integer, the source cursor into an array of 32-bit
// per-leaf records. A constructor given a NULL file or type where one is required returns
// NULL. An archive number at or beyond the file's item array records code 4 with the
// condition's text ("orig_archive_number < fp->item_array_size") and the constructor
// returns NULL; numbers at or below 0 mean "not logged" (the symbol is not registered).
#pragma once

#include <cstdint>

#include "zvx/reader/zvx_obj.h"

struct dstr;

// ---- Regions ----------------------------------------------------------------------------------
ZvxObj* ObjNewRootRegion(ZvxFile* file, const char* name);
ZvxObj* ObjNewArchitectureRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewModuleRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewVcdScopeRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewInterfaceRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewModportRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewExportRef(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewCovergroupRegion(ZvxFile* file, const char* name);
ZvxObj* ObjNewCoverpointRegion(ZvxFile* file, const char* name);
ZvxObj* ObjNewCrossRegion(ZvxFile* file, const char* name);
ZvxObj* ObjNewClassRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info, type_desc* regionType);
ZvxObj* ObjNewParamClassRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewClockingBlockRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewTaskRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewFunctionRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewStatementRegion(ZvxFile* file, const char* name);
ZvxObj* ObjNewNamedForkRegion(ZvxFile* file, const char* name);
ZvxObj* ObjNewGenerateBlockRegion(ZvxFile* file, const char* name);
ZvxObj* ObjNewVlGenerateRegion(ZvxFile* file, const char* name);
ZvxObj* ObjNewVlConfigRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewVlPackageRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewAssertionRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewCheckerRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewCheckerInstRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewBlockRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewGenerateRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewForGenerateContainer(ZvxFile* file, const char* name);
ZvxObj* ObjNewPackageRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info);
ZvxObj* ObjNewSubprogramRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info, intptr_t word1,
                               intptr_t word2);
ZvxObj* ObjNewForeignRegion(ZvxFile* file, const char* name);
/// Channel kind 29 makes subKind 3008.
ZvxObj* ObjNewScModuleRegion(ZvxFile* file, const char* name, ZvxRegionInfo* info, int channelKind);
ZvxObj* ObjNewProcess(ZvxFile* file, const char* name, intptr_t processInfo);
ZvxObj* ObjNewKindRegion(ZvxFile* file, const char* name, int kind, ZvxRegionInfo* info,
                         type_desc* regionType);
ZvxObj* ObjNewRegionWithSubKind(ZvxFile* file, const char* name, int cls, int kind, int subKind,
                                ZvxRegionInfo* info);
/// The constructor of the region table for a kind (ObjNewKindRegion for other kinds).
ZvxObj* ObjNewRegionForKind(ZvxFile* file, const char* name, int kind, ZvxRegionInfo* info);

// ---- Values ------------------------------------------------------------------------------------
ZvxObj* ObjCreateSignal(ZvxFile* file, int channelIndex, const char* name, int portDir,
                        const uint32_t** anCursor, const uint32_t** sourceCursor, type_desc* type,
                        int32_t* valueIndexCursor, int kind, int expand);
ZvxObj* ObjCreateAssertion(ZvxFile* file, int channelIndex, const char* name, const uint32_t** anCursor,
                           const uint32_t** sourceCursor, type_desc* type, int32_t* valueIndexCursor);
ZvxObj* ObjCreateSystemCSignal(ZvxFile* file, int channelIndex, const char* name, int portDir,
                               const uint32_t** anCursor, const uint32_t** sourceCursor, type_desc* type,
                               int32_t* valueIndexCursor);
ZvxObj* ObjCreateVerilogVar(ZvxFile* file, int channelIndex, const char* name, const uint32_t* an, int kind,
                            type_desc* type, int portDir);
ZvxObj* ObjCreateVariable(ZvxFile* file, int channelIndex, const char* name, const uint32_t* an, int kind,
                          type_desc* type);
/// Kind 62, class 32; with a channel the descriptor takes `an` itself (memory from the
/// log library's allocator hooks; it is freed with the descriptor).
ZvxObj* ObjCreateClassVar(ZvxFile* file, int channelIndex, const char* name, uint32_t* an, type_desc* type);
ZvxObj* ObjCreateNamedEvent(ZvxFile* file, int channelIndex, const char* name, type_desc* type,
                            const uint32_t* an);
ZvxObj* ObjCreateAliasSignal(ZvxFile* file, int channelIndex, const char* name, int portDir, uint32_t firstAn,
                             ZvxObj* source, type_desc* type);
ZvxObj* ObjCreateSystemCAlias(ZvxFile* file, int channelIndex, const char* name, int portDir,
                              uint32_t firstAn, ZvxObj* source, type_desc* type, int channelKind);
/// Binds a pending alias; 1 when bound, 0 when there is nothing to bind or the number is
/// beyond the item array (code 4 "signum < fp->item_array_size").
int ObjBindAlias(ZvxObj* sym, int64_t firstAn);
ZvxObj* ObjCreateVerilogNet(ZvxFile* file, int channelIndex, const char* name, const uint32_t* an,
                            type_desc* const* elementTypes, type_desc* type, int portDir, int expand);
ZvxObj* ObjNewClassMember(ZvxObj* classItem, const char* name, type_desc* type, int32_t cookie1,
                          int32_t cookie2, int32_t bitOffset, int32_t aux32, int32_t index);
/// The symbol of an SV class object by its id in the file's registry (NULL without one).
ZvxObj* ObjCreateClassItem(ZvxFile* file, uint64_t objectId, type_desc* type, int32_t cookie1,
                           int32_t cookie2);
/// Gives a class symbol's descriptor its slots, archive numbers (copied) and channel.
void ObjSetValueSlots(ZvxObj* sym, int channelIndex, int32_t slots, const uint32_t* an);
void ObjSetClassItemData(ZvxObj* sym, int channelIndex, int32_t slots, const uint32_t* an);

// ---- Children on demand ---------------------------------------------------------------------
void ObjDefineChildren(ZvxFile* file, int channelIndex, ZvxObj* sym, const uint32_t** anCursor,
                       const uint32_t** sourceCursor, int32_t* valueIndexCursor);
void ObjMakeWordChildren(ZvxObj* sym);
ZvxObj* ObjNewWordChild(ZvxObj* sym, int word);
ZvxObj* ObjWordChildForBit(ZvxObj* sym, int32_t bit, int32_t* bitInWord);
ZvxObj* BuildClassDecl(type_desc* type);
ZvxObj* BuildClassItemChildren(ZvxObj* classItem, const char* ref);
void fixupClassItemValueDesc(ZvxObj* classItem);
ZvxObj* MakeAccessObjectChildren(ZvxObj* sym);
int MakeAccessObject();
ZvxObj* ObjFirstStaticMember(ZvxObj* classDecl);
ZvxObj* ObjLastIfClassItem(ZvxObj* first);

// ---- Helpers -----------------------------------------------------------------------------------
int ObjKindForType(const type_desc* type);
bool ObjHoldsReferences(ZvxObj* sym);
bool TdHoldsReference(const type_desc* type, int depth);
const char* zvxObjectIdText(ZvxFile* file, dstr* out, uint32_t idLow, uint32_t idHigh, int refuse);
/// Removes and frees the first cell of a plain list that holds data.
void zvxListRemoveData(struct ZvxListCell** head, void* data);
/// The shared 32-bit word type (reg [31:0]).
type_desc* ObjWordType();
/// 1 and the 0-based position of index in the array type's range, else 0.
int exprIndexToOffset(const type_desc* type, int32_t left, int32_t right, int32_t* offset);
/// SystemC nesting (the mode is on while the count is above 0).
void zvxSystemCEnter();
void zvxSystemCLeave();
int zvxSystemCMode();
/// Forgets the shared word type and the SystemC count (tests).
void zvxConstructStateReset();
