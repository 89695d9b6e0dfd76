// The symbol tree: allocation, the generic constructor, port modes, kind and class
// predicates, accessors, linking children, references and destruction, symbol lists and
// the library-wide language marks.
//
// Records are built unlinked (reference count 0) and linked by the caller with
// ObjAppendChild or ObjInsertChild. Misuse of the tree's structure is recorded as the log
// library's last error (zvx/format/zvx_error.h) and leaves the tree unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zvx/reader/zvx_obj.h"

struct dstr;

// ---- Allocation and the generic constructor -----------------------------------------------
/// Bytes of a record of the class and variant; 0 when the class has no size.
size_t ObjRecordSize(int cls, int variant);
/// A zeroed record of the class (variant 1 forces class 16, variant 3 class 1); variants 1
/// to 3 are marked extended with the variant stored. NULL when the class has no size.
ZvxObj* ObjAlloc(int cls, int variant);
ZvxObj* ObjAllocPlain(int cls);
/// The variant a kind takes (60: 3; 1600, 1601, 1602, 1612, 1615, 1625: 1; 2020: 2; else 0).
int ObjVariantForKind(int kind);
/// Makes an unlinked record under parent (file taken from it); trims a backslash name in
/// place unless the parent is a Verilog region; gives value kinds of value classes a port
/// mode and, outside kinds 2000 to 2005, a fresh value descriptor. NULL when allocation fails.
ZvxObj* ObjCreate(ZvxObj* parent, char* name, int kind, int portDir, int cls);
/// ObjCreate for the many small records of a load (the bits of a net): the record and its
/// value descriptor are carved from the loader's stretches where possible
/// (zvx/reader/zvx_slab.h). They are freed by the same calls as any other.
ZvxObj* ObjCreateCarved(ZvxObj* parent, char* name, int kind, int portDir, int cls);
/// Name text of a class code ("unknown class -- update zvxSymbol" for others).
const char* ObjClassName(int cls);

/// The variant-1 assertion text word (NULL for other records).
char** ObjAssertText(ZvxObj* sym);
/// The variant-2 words of classes 16 and 32 (NULL for other records).
ZvxPathExprExt* ObjPathExprExt(ZvxObj* sym);

/// The record's file when it is a reader's file record; a writer's file (which the writer
/// stores in the same field) gives NULL, so reader fields are never read from it.
ZvxFile* ObjReaderFile(const ZvxObj* sym);
bool zvxIsReaderFile(const ZvxFile* file);

// ---- Class views (NULL when the record is not of the group) --------------------------------
ZvxLinkObj* ObjAsLink(ZvxObj* sym);
ZvxRegionObj* ObjAsRegion(ZvxObj* sym);
ZvxProcessObj* ObjAsProcess(ZvxObj* sym);
ZvxValueObj* ObjAsValue(ZvxObj* sym);
ZvxCompoundObj* ObjAsCompound(ZvxObj* sym);
inline bool ObjClassIn(const ZvxObj* sym, uint32_t mask) { return sym && (sym->cls & mask); }

// ---- Port modes -------------------------------------------------------------------------------
int ObjPortModeFromDirCode(int dir);
int ObjPortDirCode(int mode);
/// The port-mode byte for classes with port mode, 15 for others or NULL.
int ObjGetPortMode(const ZvxObj* sym);
void ObjSetPortMode(ZvxObj* sym, int mode);
/// Appends "-in", "-out", "-inout", "-internal" (unless all four are set) and "-optcells".
void ObjPortModeOptions(uint32_t mask, dstr* out);

// ---- Predicates -------------------------------------------------------------------------------
bool ObjIsVhdlRegion(const ZvxObj* sym);
bool ObjIsVhdlScopeRegion(const ZvxObj* sym);
bool ObjIsVerilogRegion(const ZvxObj* sym);
bool ObjIsVirtualRegionOrLink(const ZvxObj* sym);
bool ObjIsScope(const ZvxObj* sym);
bool ObjIsScopeNoVcd(const ZvxObj* sym);
bool ObjIsScopeOrForGenerate(const ZvxObj* sym);
bool ObjIsNotScope(const ZvxObj* sym);
bool ObjIsInstanceScope(const ZvxObj* sym);
bool ObjIsRegionKind(int kind);
bool ObjIsUnitTopKind(const ZvxObj* sym);
bool ObjIsHierScopeKind(const ZvxObj* sym);
bool ObjIsBlockScopeKind(const ZvxObj* sym);
bool ObjIsSvTypeScopeKind(const ZvxObj* sym);
bool ObjIsMethodOrClassKind(const ZvxObj* sym);
bool ObjIsGenerateScope(const ZvxObj* sym);
bool ObjIsVcdScope(const ZvxObj* sym);
bool ObjIsVerilogScopeKind(const ZvxObj* sym);
bool ObjIsValueKind(int kind);
bool ObjIsValueSymbol(const ZvxObj* sym);
bool ObjIsVerilogVarKind(const ZvxObj* sym);
bool ObjIsVerilogDataKind(int kind);
bool ObjIsVerilogDataSymbol(const ZvxObj* sym);
bool ObjIsAssertionKind(int kind);
bool ObjIsVirtualKind(int kind);
bool ObjIsVirtual(const ZvxObj* sym);
bool ObjIsVirtualFunction(const ZvxObj* sym);
bool ObjIsVirtualEvent(const ZvxObj* sym);
bool ObjIsVirtualCompare(const ZvxObj* sym);
bool ObjIsVirtualExpr(const ZvxObj* sym);
bool ObjIsConstVirtualFunction(const ZvxObj* sym);
bool ObjIsVirtualRegion(const ZvxObj* sym);
bool ObjIsCoverItem(const ZvxObj* sym);
bool ObjIsPathExpr(const ZvxObj* sym);
bool ObjIsPathExprHead(const ZvxObj* sym);
bool ObjInProcess(const ZvxObj* sym);
bool ObjInAccessObject(const ZvxObj* sym);
bool ObjIsVerilog(const ZvxObj* sym);
bool ObjHasFieldChildren(const ZvxObj* sym);
bool ObjIsSimpleValue(const ZvxObj* sym);
bool ObjHasLoggedValues(const ZvxObj* sym);
bool ObjHasLoggedData(const ZvxObj* sym);
bool ObjBelongsToFile(const ZvxObj* sym, const ZvxFile* file);
/// Whether the symbol shows children (nested: the second entry).
bool ObjHasChildren(ZvxObj* sym);
bool ObjHasChildrenNested(ZvxObj* sym);

// ---- Accessors --------------------------------------------------------------------------------
int ObjGetKind(const ZvxObj* sym);
int ObjGetSubKind(const ZvxObj* sym);
const char* ObjGetName(const ZvxObj* sym);
const char* ObjGetLeafName(ZvxObj* sym);
int ObjGetLine(const ZvxObj* sym);
ZvxObj* ObjResolveLink(ZvxObj* sym);
ZvxRegionInfo* ObjGetRegionInfo(ZvxObj* sym);
ZvxValueDesc* ObjGetValueDesc(ZvxObj* sym);
type_desc* ObjGetTypeDesc(ZvxObj* sym);
uint32_t* ObjGetArchiveNumbers(ZvxObj* sym);
int ObjGetSlotCount(ZvxObj* sym);
uint64_t ObjObjectHandle(ZvxObj* sym);
uint64_t ObjClassItemHandle(ZvxObj* sym);
uint64_t ObjAccessObjectHandle(ZvxObj* sym);
int32_t ObjValueCookie1(ZvxObj* sym);
int32_t ObjValueCookie2(ZvxObj* sym);
int32_t ObjValueAux32(ZvxObj* sym);
int32_t ObjValueBitOffset(ZvxObj* sym);
int32_t ObjValueIndex(ZvxObj* sym);
int ObjValueStyle(ZvxObj* sym);
const char* zvxRegionInfoLibrary(const ZvxRegionInfo* info);
const char* zvxRegionInfoPrimary(const ZvxRegionInfo* info);
const char* zvxRegionInfoSecondary(const ZvxRegionInfo* info);
ZvxObj* ObjEnclosingScope(ZvxObj* sym);
ZvxObj* ObjParent(ZvxObj* sym);
ZvxObj* ObjParent2(void* ignored, ZvxObj* sym);
ZvxObj* ObjParentScope(ZvxObj* sym);
ZvxObj* ObjEnclosingProcess(ZvxObj* sym);
ZvxObj* ObjTopValue(ZvxObj* sym);
int ObjProcessFlags(const ZvxObj* sym);
uint32_t ObjOrderKey(ZvxObj* sym);
/// First child of a region or compound record without expansion (the mark gives NULL).
ZvxObj* ObjFirstChildRaw(ZvxObj* sym);
const char* ObjSourceFileName(ZvxObj* sym);
const char* ObjRegionSourceFile(ZvxObj* sym);
uint32_t ObjRegionDuValue(ZvxObj* sym);
/// The interface instance a virtual-interface symbol refers to, looked up once from the
/// path text of its type (NULL when the path names nothing).
ZvxObj* ObjVirtualInterfaceRegion(ZvxObj* sym);
void* ObjFileMetaData(ZvxObj* sym, const char* name);
char GetObjTag(ZvxObj* sym);
int ObjRegisterClassType(ZvxObj* sym);
/// Makes a region-information record (copies of the names; secondary may be NULL).
ZvxRegionInfo* ObjCreateRegionInfo(ZvxFile* file, const char* library, const char* primary,
                                   const char* secondary);
void ObjRegionInfoFree(ZvxRegionInfo* info);

// ---- Children ---------------------------------------------------------------------------------
void ObjAppendChild(ZvxObj* parent, ZvxObj* child);
void ObjInsertChild(ZvxObj* parent, ZvxObj* child);
int ObjDetachChild(ZvxObj* child);
void ObjUnlinkFromRegion(ZvxObj* child);
int ObjElementIndex(ZvxObj* child, int32_t* index);

// ---- References and destruction ------------------------------------------------------------
int ObjRetain(ZvxObj* sym);
bool ObjReleaseCheck(ZvxObj* sym);
int ObjRelease(ZvxObj* sym);
int ObjReleaseChain(ZvxObj* first);
int ObjReleaseProcessChain(ZvxObj* first);
int ObjClearProcess(ZvxObj* proc);
int ObjClear(ZvxObj* sym);
/// 0 on success; on failure (no error recorded yet) code 1 "Could not destory symbol table".
int ObjDestroyTree(ZvxObj* root);
/// Frees a record's memory only (after ObjClear).
void ObjFree(ZvxObj* sym);

// ---- Symbol lists and other helpers ----------------------------------------------------------
int zvxSymbolListInit(ZvxSymbolList** head, ZvxSymbolList** tail, ZvxObj* sym, int32_t value);
ZvxSymbolList* zvxSymbolListAppend(ZvxSymbolList* last, ZvxObj* sym, int32_t value);
ZvxSymbolList* zvxSymbolListPush(ZvxSymbolList** head, ZvxObj* sym, int32_t value);
void zvxSymbolListFree(ZvxSymbolList* first);
bool ObjIsSvaEndpoint(ZvxObj* sym);
bool zvxSameHandle(const void* a, const void* b);
void zvxAppendListElements(dstr* out, const char* a, const char* b, const char* c);
/// The standard library's ctime and time for 64-bit times.
char* zvxCtime(int64_t t);
int64_t zvxTime(int64_t* t);
/// Placeholders kept in the library's call table.
void* zvxStubNull(ZvxObj* sym);
int zvxStubZero();
void zvxStubNothing();

// ---- Language marks ---------------------------------------------------------------------------
bool zvxSawVhdlRegion();
bool zvxSawVerilogRegion();
bool zvxNameNeedsEscapeCheck(const char* name);
/// Sets the marks from a named record (what every constructor does after naming).
void zvxNoteRegionLanguage(const ZvxObj* sym);
/// Clears the marks (tests).
void zvxLanguageMarksReset();
