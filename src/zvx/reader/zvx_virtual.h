// Datasets of the reader's own making (the simulation, virtual and compare datasets) and
// virtual objects: signals, functions and events computed from logged signals, their
// children, slices and concatenations, their value handles and event callbacks.
//
// Compiled expressions live in the waveform-expression library, above this one; they are
// reached through ZvxVirtualExprSeams, which that library fills at start-up (an empty
// entry makes every call that needs it fail with code 14). Failures are recorded as the
// log library's last error and answered with NULL or the code; nothing in this module
// ends the process.
#pragma once

#include <cstdint>

struct dstr;
struct type_desc;
struct ZvxFile;
struct ZvxObj;
struct ZvxPackId;
struct ZvxValueId;
struct ZvxValueDesc;

// ---- Flags of virtual objects (in the symbol's flags word) ------------------------------
inline constexpr uint32_t ZVX_VIRT_IMPLICIT = 0x10;
inline constexpr uint32_t ZVX_VIRT_SAVED = 0x20;
inline constexpr uint32_t ZVX_VIRT_ALIAS = 0x80;
inline constexpr uint32_t ZVX_VIRT_CONCAT = 0x200;
inline constexpr uint32_t ZVX_VIRT_SLICE_FN = 0x400;
inline constexpr uint32_t ZVX_VIRT_VARIABLE = 0x800;
inline constexpr uint32_t ZVX_VIRT_ELEMENT = 0x1000;
inline constexpr uint32_t ZVX_VIRT_NOFLATTEN = 0x8000;
inline constexpr uint32_t ZVX_VIRT_INHERITED = 0x800000;

// ---- Datasets --------------------------------------------------------------------------------
ZvxFile* zvxSimDataset();
void zvxSetSimDataset(ZvxFile* file);
/// Default "sim"; setting also renames the simulation dataset file when one is set.
const char* zvxSimDatasetName();
void zvxSetSimDatasetName(const char* name);
/// The virtual dataset, made on first use (file mode 4, root "/" with the regions
/// "Implicits", "Explicits", "Signals", "Functions", "Design", context "Signals"). NULL
/// when it cannot be made (nothing is left behind; the next call tries again).
ZvxFile* zvxVirtualDataset();
int zvxVirtualDatasetExists();
ZvxObj* zvxVirtualRoot();
ZvxObj* zvxVirtualSignalsRegion();
ZvxObj* zvxVirtualFunctionsRegion();
ZvxObj* zvxVirtualDesignRegion();
ZvxObj* zvxVirtualImplicitsRegion();
ZvxObj* zvxVirtualExplicitsRegion();
const char* zvxVirtualDatasetName();
void zvxSetVirtualDatasetName(const char* name);
const char* zvxCompareDatasetName();
void zvxSetCompareDatasetName(const char* name);
/// A compare dataset (file mode 5, root "/"); an open dataset of that name is returned
/// with code 19 "Compare dataset %s already exists."; NULL after code 19 otherwise.
ZvxFile* createCompareNamespace(const char* name);
/// NULL, "" or "NONE" keep the active dataset; unknown names and the virtual dataset
/// record code 19 (NULL, resp. the active dataset, returned).
ZvxFile* zvxSetActiveDatasetByName(const char* name);
ZvxFile* zvxFindDataset(const char* name);
/// Makes the symbol the current context of its file; returns it (NULL without a file).
ZvxObj* zvxSetCurrentContext(ZvxObj* symbol);
/// The active dataset's logical name, or the kept name ("" at first) without one.
const char* zvxActiveDatasetName();
const char* zvxDatasetName(ZvxFile* file);
int zvxMultipleDatasetsOpen();
int zvxIsViewableDataset(ZvxFile* file);
ZvxFile* zvxActiveViewableDataset();
int zvxAnyFileInMode6();
int zvxAnyMode6FileWithData();
/// Empties out and writes the dataset a path refers to; returns where the path proper
/// starts (after a prefix naming an open dataset), else the path itself.
const char* zvxDatasetPrefixText(dstr* out, const char* path);
const char* zvxVirtualsFileName();
/// An empty or NULL name is refused (code 3, name kept).
int zvxSetVirtualsFileName(const char* name);
/// 1 when some explicit virtual is not saved (recomputed after installs, destroys, saves).
int zvxUnsavedVirtuals();
/// Marks the unsaved answer for recomputation.
void zvxMarkVirtualsStale();
/// Forgets every dataset setting and the virtual dataset record (tests; the files stay
/// in the open-file list unless closed by the caller).
void zvxVirtualStateReset();

// ---- Virtual objects ----------------------------------------------------------------------------
/// Compiles text in scope and installs the result (NULL after a report). Option bit 8
/// (0x100) asks for an implicit virtual; wrap keeps one-signal concatenations wrapped.
ZvxObj* zvxCreateVirtual(const char* name, ZvxObj* scope, ZvxObj* region, const char* text, int wrap,
                         int options);
ZvxObj* zvxCreateDelayedSignal(const char* name, ZvxObj* signal, uint32_t delayLow, uint32_t delayHigh,
                               ZvxObj* region);
/// The signal a delayed virtual signal delays, and its delay in *delay (may be NULL);
/// NULL for any other symbol.
ZvxObj* zvxDelayedSignalOriginal(ZvxObj* symbol, int64_t* delay);
/// Turns a compiled expression (owned from here on) into an installed virtual.
ZvxObj* zvxInstallExpr(const char* name, ZvxObj* scope, ZvxObj* region, void* expr, int options);
/// Places a new virtual into a region: the installed symbol (maybe an equal one found
/// there, *merged then 1), or NULL (codes 21, 27; the symbol stays the caller's).
ZvxObj* zvxeInstallVirtualSignal(ZvxObj* region, ZvxObj* symbol, int* merged);
int zvxeInstallExplicitLink(ZvxObj* virt, const char* name);
int zvxDestroyVirtualSignal(ZvxObj* symbol);
/// A free name in the region (shared buffer until the next call).
const char* zvxVirtualUniqueName(ZvxObj* region, const char* wanted);
ZvxObj* zvxVirtualCommonRegion(ZvxObj* virt);
int zvxVirtualInputsLogged(ZvxObj* symbol);
type_desc* zvxCompareGoldType(ZvxObj* symbol);
/// Named types (case-insensitive); the expressions' casts look names up here.
type_desc* zvxFindNamedType(const char* name);
int zvxAddNamedType(const char* name, type_desc* type);

// ---- Texts ------------------------------------------------------------------------------------
void zvxVirtualSaveText(ZvxObj* symbol, dstr* out, int nameless, int withDataset);
void zvxVirtualDescribe(ZvxObj* symbol, dstr* out, int shortForm, int withDataset);
/// Modes: 6 write to file and mark saved, 8 append to out, 9 count unsaved, 7/10 count.
int zvxSaveVirtuals(ZvxObj* region, int mode, dstr* out, int* count, void* file);

// ---- Children, slices, concatenations ----------------------------------------------------------
int zvxVirtualExpandChildren(ZvxObj* symbol);
int zvxVirtualFullyLoggedChildren(ZvxObj* symbol, int flags);
ZvxObj* zvxVirtualSlice(ZvxObj* signal, int32_t left, int32_t right, int noChildren);
/// The element function of a virtual function for the index (made once, kept).
ZvxObj* zvxElementSymbol(ZvxObj* symbol, const int32_t* indices, int count);
void zvxConcatText(ZvxObj* symbol, dstr* out, int withDataset);

/// One operand of a concatenation as the expressions hand it over.
struct ZvxConcatOperand {
    ZvxObj* symbol;    // a plain signal read whole, or NULL (computed or constant)
    type_desc* type;   // the operand's type
    const char* name;  // name for fields (NULL: none)
    int computed;      // not a plain signal reference
    int constant;
    int repeat;  // how many times the same operand follows in a row (>= 1)
};
/// What zvxBuildConcat returns.
struct ZvxConcatResult {
    type_desc* type;  // interned result type
    ZvxObj* symbol;   // the virtual standing for it (all operands plain signals)
    int isRecord;
    int allConstant;
};
/// Builds the type (and, for plain signals, the virtual signal with its children); 1 or 0
/// after code 14. flags: 0x2 flatten records, 0x4 keep arrays whole, 0x10 ascending.
int zvxBuildConcat(const ZvxConcatOperand* operands, int count, uint32_t flags, int32_t lowIndex, int wrap,
                   ZvxConcatResult* out);
/// The wrap flag of the last zvxCreateVirtual.
int zvxConcatWrapFlag();

// ---- Values and callbacks -------------------------------------------------------------------------
using ZvxVirtEventFn = int (*)(void* data, int reason);
ZvxValueId* zvxExprValueId(ZvxPackId* pack, void* expr);
ZvxValueId* zvxVirtualValueId(ZvxPackId* pack, ZvxObj* symbol);
int zvxVirtualEval(ZvxObj* symbol, int64_t time, int32_t delta, int flags, ZvxValueId* value);
int zvxAddExprCB(ZvxPackId* pack, void* expr, ZvxValueId** valueSlot, int request, ZvxVirtEventFn fn,
                 void* data, int64_t delay);
int zvxAddExprEventCB(ZvxPackId* pack, void* expr, ZvxValueId** valueSlot, int request, ZvxVirtEventFn fn,
                      void* data);
int zvxAddVirtualEventCB(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, int request, ZvxVirtEventFn fn,
                         void* data);
/// delay is the reading engine's offset, as for zvxAppendDelayedSignalEventCB: it moves
/// changes earlier (a negative one later); an input's own delay shows it later.
int zvxAddVirtualDelayedEventCB(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, int request,
                                ZvxVirtEventFn fn, void* data, int64_t delay);
ZvxValueId* zvxValueIdFromText(ZvxPackId* pack, type_desc* type, const char* text);
int zvxConstSource(void* expr, ZvxValueDesc* valueDesc);
/// Releases the shared constant pack and files (tests).
void zvxVirtualValueStateReset();

// ---- What the expressions provide ---------------------------------------------------------------
/// One input of a compiled expression, with the words the reader writes into.
struct ZvxExprInputView {
    ZvxObj* symbol;
    ZvxValueId** valueHandle;  // the reference's handle slot
    uint32_t* refFlags;        // 0x10 watch, 0x40 seen, 0x400 handle borrowed
    int64_t* eventTime;
    int32_t* eventDelta;
    int64_t delay;
};
/// The fields of a compiled expression this module reads.
struct ZvxExprView {
    int32_t kind;  // 1 constant, 2 signal, 3 new signal, 4 sub-range, 5 event, 6 computed
    const char* text;
    ZvxObj* symbol;     // kinds 2, 3
    int32_t topKind;    // node class of the root (19 concatenation)
    uint32_t topFlags;  // root node flags (0x2 flatten, 0x4 no-flatten, ...)
    type_desc* resultType;
    int32_t inputCount;
};
/// Every slot is filled by wavexpr's install call, wavexprRegister; empty, no virtual
/// object can be made.
struct ZvxVirtualExprSeams {
    void* (*createExpr)(ZvxObj* scope, const char* text);
    void (*destroyExpr)(void* expr);
    int (*view)(void* expr, ZvxExprView* out);
    int (*input)(void* expr, int index, ZvxExprInputView* out);
    /// A compiled expression reading element index of symbol (NULL when none).
    void* (*elementExpr)(ZvxObj* symbol, int32_t index);
    int (*evalExpr)(void* expr, uint32_t timeLow, uint32_t timeHigh, int32_t delta, ZvxValueId* result);
    /// Copies a constant's value into out (room for the result type): 1 or 0.
    int (*constValue)(void* expr, void* out);
};
ZvxVirtualExprSeams* zvxVirtualExprSeams();
/// Fills the symbol tree's and the reader calls' virtual entries with this module.
void zvxVirtualRegister();
