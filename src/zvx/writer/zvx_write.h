// The public calls of the ZVX log writer: files, symbols and time, values, and the type
// constructors and queries. A program creates a file, declares regions and signals with
// their types, advances time and logs values, and closes the file:
//
//   ZvxWrtFile* f = zvxWrtFileCreate("run.zvx", 9, 7);
//   ZvxObj* top = zvxWrtCreateRegion(zvxWrtGetRoot(f), 20, "top", "work", "top", NULL);
//   ZvxObj* clk = zvxWrtCreateVerilogSignal(top, "clk", zvxWrtTypeReg(f, 0, 0), NULL);
//   zvxTimeAdvance(f, 10, 0);
//   zvxWrtRegLogValue(clk, 1, words);
//   zvxWrtFileClose(f, 10);
//
// Failures are recorded as the log library's last error (code 3 for a null argument,
// with the call's name in the text) or printed on standard error, and the call returns
// its failure value (NULL, 1 or 0 as stated). The calls are not reentrant: the signal
// table, the time-warning budget and the type scratch are process-wide, and one writer
// file is written at a time.
#pragma once

#include <cstdint>

#include "types/type_desc.h"
#include "zvx/writer/zvx_wfile.h"

struct ZvxObj;
struct ZvxValueId;

extern "C" {

// --- files, time ---
ZvxWrtFile* zvxWrtFileCreate(const char* filename, int resolution, int flags);
/// 1 when any channel wrote data.
int zvxWrtFileFlush(ZvxWrtFile* fp);
/// 0 when the whole file reached the disk; non-zero when a write or the close failed.
int zvxWrtFileClose(ZvxWrtFile* fp, int64_t endTime);
/// For a caller whose declarations are made and that goes on logging values: the file's
/// receiver takes in full data buffers on a writing thread of its own until the close,
/// while the caller fills the next. The file's bytes and every text stay the same. 1
/// when it did, 0 when the file stays as it was (see zvx_wbehind.cpp).
int zvxiWriteBehindStart(ZvxWrtFile* fp);
int zvxTimeAdvance(ZvxWrtFile* fp, int64_t time, uint32_t delta);
ZvxObj* zvxWrtGetRoot(ZvxWrtFile* fp);
ZvxWrtChannel* zvxWrtGetChannelId(ZvxWrtFile* fp);
ZvxWrtFile* zvxWrtGetFileId(ZvxObj* obj);
int zvxWrtGetType(ZvxObj* obj);
const char* zvxWrtGetName(ZvxObj* obj);
const char* zvxWrtGetFullName(ZvxObj* obj);

// --- symbols (parent: a region of the file; port mode 0 none, 1 in, 2 out, 3 inout) ---
ZvxObj* zvxWrtCreateRegion(ZvxObj* parent, int kind, const char* name, const char* library,
                           const char* primary, const char* secondary);
ZvxObj* zvxWrtCreateProcess(ZvxObj* parent, int kind, const char* name);
/// valuePtrs: NULL, or the address of a buffer the symbol then uses as its value.
ZvxObj* zvxWrtCreateSignal(ZvxObj* parent, const char* name, type_desc* type, int portMode, void** valuePtrs);
ZvxObj* zvxWrtCreateVariable(ZvxObj* parent, const char* name, type_desc* type, int portMode,
                             void** valuePtrs);
ZvxObj* zvxWrtCreateSVSignal(ZvxObj* parent, const char* name, type_desc* type, int portMode);
ZvxObj* zvxWrtCreateSignalWithArchiveNumbers(ZvxObj* parent, const char* name, type_desc* type, int portMode,
                                             void** valuePtrs, int count, const uint32_t* ans, uint32_t base);
ZvxObj* zvxWrtCreateVariableWithArchiveNumbers(ZvxObj* parent, const char* name, type_desc* type,
                                               int portMode, void** valuePtrs, int count, const uint32_t* ans,
                                               uint32_t base);
/// type NULL makes a named event.
ZvxObj* zvxWrtCreateVerilogSignal(ZvxObj* parent, const char* name, type_desc* type, void** valuePtrs);
/// count -1 assigns fresh archive numbers; else an[i] = base + ans[i] (0 stays 0).
ZvxObj* zvxWrtCreateObj(ZvxObj* parent, const char* name, type_desc* type, int portMode, int isVar,
                        void** valuePtrs, int count, const uint32_t* ans, uint32_t base);

// --- values (mode 0 log a change, 1 start logging, 2 stop logging; 0 or 1 returned) ---
/// Words 2i, 2i+1 (a, b) of a vector's current value.
int zvxWrtRegSetValue(ZvxObj* sym, int mode, int index, uint32_t a, uint32_t b);
/// The whole four-state value: value-size bytes of a/b word pairs, least significant first.
int zvxWrtRegLogValue(ZvxObj* sym, int mode, const uint32_t* words);
int zvxWrtMemSetValue(ZvxObj* sym, int mode, int index, uint32_t a, uint32_t b);
int zvxWrtMemLogValue(ZvxObj* sym, int mode);
/// traceValue is only written to the call trace.
int zvxWrtRealSetValue(ZvxObj* sym, int mode, int traceValue, double value);
/// One bit of a net: the simulator's net value byte (D8 strong 0, D9 strong 1, DB X, 02 Z).
int zvxWrtNetSetValue(ZvxObj* sym, int mode, int bit, uint8_t value);
/// Bits 0 to count - 1 of a net at once, bytes[i] to bit i, with the records and trace
/// lines of zvxWrtNetSetValue for each bit in that order (the symbol checks made once).
/// With changesOnly in mode 0, a bit whose current byte equals the new one is left out.
/// Stops with 1 at the first bit that zvxWrtNetSetValue would refuse.
int zvxWrtNetSetBits(ZvxObj* sym, int mode, const uint8_t* bytes, int count, int changesOnly);
/// What the change loop of zvxWrtNetSetBits needs of one net symbol, found once: a caller
/// logging many changes of the same net keeps it beside the symbol. Valid while the
/// symbol and its file live (a symbol's type, value and archive numbers never change).
struct ZvxNetHandle {
    ZvxObj* sym;  // NULL: no handle (use zvxWrtNetSetBits)
    ZvxWrtChannel* ch;
    unsigned char* current;  // the net's value, one byte per bit
    const uint32_t* ans;     // its archive numbers, one per bit
    int32_t inside;          // bits the net holds
    // When the numbers were a run (bit k at firstAn + step * k, step 1 or -1) at the
    // archive-number generation `generation`, they are taken from the run while no
    // number of any symbol changed since; step 0: always from ans.
    int32_t step;
    uint32_t firstAn;
    uint32_t generation;
    // The signal table's page holding the own cells of every bit of the run, found when
    // the handle was made (NULL: looked for at each call), valid while the table has not
    // been cleared since (zvxiSignalTableEpoch).
    unsigned char* cellPage;
    uint32_t tableEpoch;
};
/// Moves on whenever a symbol's archive numbers may change (zvxWrtSetArchiveNumber, or
/// zvxWrtGetArchiveNumberArray handing out the array). A caller that writes that array
/// later than it asked for it makes its net handles again.
extern uint32_t g_zvxArchiveNumberGeneration;
/// Makes h for sym: 0 when zvxWrtNetSetChanges may take its changes, else 1 with
/// h->sym NULL (not a net, no value, a file writing a call trace: the general call
/// gives the symbol's answers and messages).
int zvxWrtNetHandleMake(ZvxObj* sym, ZvxNetHandle* h);
/// zvxWrtNetSetBits(h->sym, 0, bytes, count, 1) for a made handle: the same records,
/// value and answer. 1 without a handle.
int zvxWrtNetSetChanges(const ZvxNetHandle* h, const uint8_t* bytes, int count);
/// zvxWrtNetSetChanges for a value given as count binary digits, the highest bit first,
/// each '0' or '1' (the caller checks: a digit's byte is 216 or 217): the same records,
/// value and answer, without the bytes made first.
int zvxWrtNetSetDigitChanges(const ZvxNetHandle* h, const char* digits, int count);
/// Asks for the memory that zvxWrtNetSetChanges on a made handle reads first, the net's
/// value, ahead of the call (a hint: it changes nothing).
inline void zvxWrtNetHandlePrefetch(const ZvxNetHandle* h) { __builtin_prefetch(h->current); }
/// What zvxWrtRegLogValue needs of one vector symbol in mode 0, found once: a caller
/// logging many changes of the same vector keeps it beside the symbol (valid as a net
/// handle is).
struct ZvxRegHandle {
    ZvxObj* sym;  // NULL: no handle (use zvxWrtRegLogValue)
    ZvxWrtChannel* ch;
    uint32_t* cur;   // the value's current image (a/b word pairs, least significant first)
    uint32_t* prev;  // its previous image, or NULL
    int32_t an;      // the first archive number at the generation `generation`
    int32_t size;    // bytes of an image
    int32_t slices;  // 32-bit slices, one record each; 0: the image is one record
    uint32_t generation;
};
/// Makes h for sym: 0 when zvxWrtRegSetChanges may take its changes, else 1 with h->sym
/// NULL (not a plain vector, no value, a file writing a call trace).
int zvxWrtRegHandleMake(ZvxObj* sym, ZvxRegHandle* h);
/// zvxWrtRegLogValue(h->sym, 0, words) for a made handle: the same records, value and
/// answer. 1 without a handle.
int zvxWrtRegSetChanges(const ZvxRegHandle* h, const uint32_t* words);
/// The same for a real (or other one-record scalar) symbol and zvxWrtRealSetValue in
/// mode 0.
struct ZvxRealHandle {
    ZvxObj* sym;  // NULL: no handle (use zvxWrtRealSetValue)
    ZvxWrtChannel* ch;
    void* value;  // the symbol's value buffer (8 bytes)
    int32_t an;
    uint32_t generation;
};
int zvxWrtRealHandleMake(ZvxObj* sym, ZvxRealHandle* h);
/// zvxWrtRealSetValue(h->sym, 0, 0, value) for a made handle; 1 without a handle.
int zvxWrtRealSetChange(const ZvxRealHandle* h, double value);
int zvxWrtEnumSetValue(ZvxObj* sym, int mode, uint8_t value);
int zvxWrtArraySetValue(ZvxObj* sym, int mode, uint8_t value, int pos);
/// An enumeration element reached by an index path (array indices from 0, member numbers).
int zvxWrtCompositeListSetValue(ZvxObj* sym, int mode, uint8_t value, int count, const int* indices);
int zvxWrtCompositeSetValue(ZvxObj* sym, int mode, uint8_t value, int count, ...);
int zvxWrtTriggerEvent(ZvxObj* sym);
int zvxWrtLogValue(ZvxObj* sym);
/// The symbol's current value, which a caller may fill before a whole-value log call:
/// for vectors and arrays the (a, b) word pairs, least significant first, one pair per
/// 32 bits of each element; for other symbols the value bytes (a net: one byte per bit).
/// NULL for a symbol without a value.
void* zvxWrtGetValueBuffer(ZvxObj* sym);
/// 1 once a first value was logged with mode 1 (and not stopped with mode 2), else 0.
int zvxWrtGetFirstValueMark(ZvxObj* sym);
void zvxWrtLogAllValues(ZvxWrtChannel* ch);

/// A symbol of kind 1100 that shares the actual symbol's values (no archive numbers).
ZvxObj* zvxWrtCreateSignalAlias(ZvxObj* parent, ZvxObj* actual, const char* name, type_desc* type);
/// A symbol of the assertion-state enumeration with a copy of the assertion text.
ZvxObj* zvxWrtCreateAssertion(ZvxObj* parent, const char* name, const char* text);

// --- SystemVerilog value ids ---
/// A value to fill and log: the type, the bit offset inside a packed value (0 for a new
/// id) and the data. A new id holds its fresh, zeroed buffer in the same block; child ids
/// share their parent's buffer and must not outlive it. Release any id with zvxFree.
struct ZvxWrtValueId {
    type_desc* td;
    int32_t bitOffset;
    void* data;
};
/// A value id with a fresh buffer (none when flags has 0x100); NULL for no type or a type
/// of value size 0.
ZvxWrtValueId* zvxWrtCreateValueId(type_desc* type, int flags);
/// A value id of the symbol's type; NULL without descriptor or type, or for value size 0.
ZvxWrtValueId* zvxWrtCreateSymbolValueId(ZvxObj* sym);
/// The id of array element or record member index (position from 0), sharing the
/// parent's buffer; "Illegal value passed to zvxWrtGetChildValueId.\n" and NULL for other
/// kinds and for an index outside the value.
ZvxWrtValueId* zvxWrtGetChildValueId(ZvxWrtValueId* vid, int index);
/// Words 2i and 2i + 1 (four-state) or word i (two-state) of the value; the id.
ZvxWrtValueId* zvxWrtSVIntegerSetValue(ZvxWrtValueId* vid, int index, uint32_t a, uint32_t b);
/// The four-state words into the value at the id's bit offset; the id (NULL for a NULL id).
ZvxWrtValueId* zvxWrtSVVregSetValue(ZvxWrtValueId* vid, const uint32_t* words);
/// Copies the source value into the destination of the same kind: 0, else 1.
int zvxWrtAssignValue(ZvxWrtValueId* dst, ZvxWrtValueId* src);
/// Logs the id's value into the symbol by mode (0 change, 1 start, 2 stop): 0, else 1.
int zvxWrtSVLogValue(ZvxObj* sym, int mode, ZvxWrtValueId* vid);
/// As zvxWrtSVLogValue for a value handle of a read file.
int zvxWrtLogValueId(ZvxObj* sym, int mode, ZvxValueId* vid);
/// Logs new value next against previous value prev of type by mode, element index e.
void zvxWrtSymbolLogObj(ZvxWrtFile* fp, const type_desc* type, const uint32_t* an, void* prev,
                        const void* next, void* mask, int e, int mode);
ZvxWrtValueId* zvxWrtValueIdSelf(ZvxWrtValueId* vid);

// --- don't-care objects ---
/// "<name>_MetaGlobalDontCare" beside the symbol, of its type.
ZvxObj* zvxWrtCreateDontCare(ZvxObj* sym);
/// "<assertion>_MetaAssertionDontCare_NNNN", NNNN the symbol's position in the
/// assertion's text list (after its first item).
ZvxObj* zvxWrtCreateAssertionDontCare(ZvxObj* assertion, ZvxObj* sym);

// --- archive numbers ---
int zvxWrtGetSlotCount(ZvxObj* obj);
uint32_t* zvxWrtGetArchiveNumberArray(ZvxObj* obj);
/// index -1: the smaller of the first and the last number.
uint32_t zvxWrtGetArchiveNumber(ZvxObj* obj, int index);
int zvxWrtSetArchiveNumber(ZvxObj* obj, int index, uint32_t value);
int zvxWrtGetChannelNumberCount(ZvxObj* obj);
int zvxWrtGetChannelNumber(ZvxObj* obj, int index);

// --- type constructors (shared copies per file) ---
type_desc* zvxWrtTypeArray(ZvxWrtFile* fp, int32_t left, int32_t right, type_desc* elem);
type_desc* zvxWrtTypeReg(ZvxWrtFile* fp, int32_t left, int32_t right);
type_desc* zvxWrtTypeUnsignedReg(ZvxWrtFile* fp, int32_t left, int32_t right);
type_desc* zvxWrtTypeSignedReg(ZvxWrtFile* fp, int32_t left, int32_t right);
type_desc* zvxWrtTypeVerilogReal(ZvxWrtFile* fp, ...);
type_desc* zvxWrtTypeReal(ZvxWrtFile* fp, ...);
type_desc* zvxWrtTypeNet(ZvxWrtFile* fp, int32_t left, int32_t right, int packed);
type_desc* zvxWrtTypeInteger(ZvxWrtFile* fp, int32_t left, int32_t right);
type_desc* zvxWrtTypeScalar(ZvxWrtFile* fp, int32_t left, int32_t right);
type_desc* zvxWrtTypeRecord(ZvxWrtFile* fp, int count, const char** names, type_desc** types);
type_desc* zvxWrtTypeEnum(ZvxWrtFile* fp, int count, const char** names);
/// The caller's table (from zvxAlloc, names from zvxStrdup) belongs to the file after
/// the call; when an equal type exists the table and names are freed.
type_desc* zvxWrtTypeEnumTable(ZvxWrtFile* fp, int count, const char** table);
/// The file's shared copy of the symbol's type when the file holds an equal one, else the
/// symbol's own descriptor (left with the file that owns it).
type_desc* zvxWrtTypeOfSymbol(ZvxWrtFile* fp, ZvxObj* sym);
type_desc* zvxWrtTypeCArray(ZvxWrtFile* fp, type_desc* elem, int32_t count);
type_desc* zvxWrtTypeCPackedDim(ZvxWrtFile* fp, type_desc* elem);
type_desc* zvxWrtTypeCBasic(ZvxWrtFile* fp, int index);
type_desc* zvxWrtTypeCBool(ZvxWrtFile* fp);
type_desc* zvxWrtTypeCChar(ZvxWrtFile* fp);
type_desc* zvxWrtTypeCUnsignedChar(ZvxWrtFile* fp);
type_desc* zvxWrtTypeCShort(ZvxWrtFile* fp);
type_desc* zvxWrtTypeCUnsignedShort(ZvxWrtFile* fp);
type_desc* zvxWrtTypeCInt(ZvxWrtFile* fp);
type_desc* zvxWrtTypeCUnsignedInt(ZvxWrtFile* fp);
type_desc* zvxWrtTypeCLong(ZvxWrtFile* fp);
type_desc* zvxWrtTypeCUnsignedLong(ZvxWrtFile* fp);
type_desc* zvxWrtTypeCLongLong(ZvxWrtFile* fp);
type_desc* zvxWrtTypeCUnsignedLongLong(ZvxWrtFile* fp);
type_desc* zvxWrtTypeCFloat(ZvxWrtFile* fp);
type_desc* zvxWrtTypeCDouble(ZvxWrtFile* fp);
type_desc* zvxWrtTypeCLongDouble(ZvxWrtFile* fp);
type_desc* zvxWrtTypeCAggregate(ZvxWrtFile* fp, int index, int count, const char** names, type_desc** types);
type_desc* zvxWrtTypeCEnum(ZvxWrtFile* fp, int count, const char** names, const int64_t* values);
type_desc* zvxWrtTypeCString(ZvxWrtFile* fp);
type_desc* zvxWrtTypeScEnum(ZvxWrtFile* fp, int index);
type_desc* zvxWrtTypeScBit(ZvxWrtFile* fp);
type_desc* zvxWrtTypeScLogic(ZvxWrtFile* fp);
type_desc* zvxWrtTypeScVector(ZvxWrtFile* fp, int32_t width, int index);

// --- SystemVerilog types (owned by the caller, not shared) ---
type_desc* zvxWrtTypeSVAtom(int code);
type_desc* zvxWrtTypeSVVector(int code, int32_t left, int32_t right);
type_desc* zvxWrtTypeSVArray(type_desc* elem, int32_t left, int32_t right);
type_desc* zvxWrtTypeSVEnum(type_desc* base, int count, const char** names, const void* values);
type_desc* zvxWrtTypeSVStruct(int count, const char** names, type_desc** types, int packed);
type_desc* zvxWrtTypeSVUnion(int count, const char** names, type_desc** types, int packed);

// --- type queries ---
int64_t zvxWrtTypeGetProperty(const type_desc* td, int code);
int zvxWrtTypeKindCode(const type_desc* td, int code);
type_desc* zvxWrtTypeElement(const type_desc* td, int code);
int zvxWrtTypeEnumLiterals(const type_desc* td, const char*** literals, int* count);
/// A physical type's first unit: its name (a copy the caller frees with zvxFree) and value.
struct ZvxWrtPhysUnit {
    char* name;
    int64_t value;
};
int zvxWrtTypePhysUnit(const type_desc* td, ZvxWrtPhysUnit* unit, int* size);
int zvxWrtTypeVerilogKind(const type_desc* td);
int zvxTypesMatch(const type_desc* a, const type_desc* b);
int zvxTypesEqual(const type_desc* a, const type_desc* b);

}  // extern "C"
