// Text callbacks of reads: a read over a range or at an instant calls one of these for
// each value notice; it formats the handle's value (with the special texts of missing,
// unused or inactive values) and hands the text to the caller's function. Also the
// comparison of two value texts, the element location of dynamic containers and the
// values of waveform expressions as text.
//
// The layers these texts reach into but which live apart from the reader (waveform
// expressions, transaction views, the SystemC event formatter, associative containers)
// are reached through ZvxValueTextSeams; an empty entry behaves as if the feature were
// absent (no evaluation, no text).
#pragma once

#include <cstdint>

#include "base/dstr.h"

struct ZvxObj;
struct ZvxPackId;
struct ZvxValueId;
struct type_desc;
typedef struct Tcl_DString Tcl_DString;

/// The caller's function: (user data, the caller's key, text) -> scan result. The text is
/// NULL where no value exists; it is valid during the call only.
using ZvxTextFn = int (*)(void* userData, void* key, const char* text);

/// One text registration (from the pack's pool, made by zvxTextRecordCreate).
struct ZvxTextRecord {
    ZvxPackId* pack;
    ZvxValueId* valueId;
    ZvxObj* symbol;  // the symbol read
    uint32_t radix;
    uint32_t flags;
    ZvxObj* element;   // an element of a dynamic container (element records)
    const char* text;  // the last result text (valid until the next text call)
    ZvxTextFn fn;
    void* userData;
    void* key;
    void* expr;                  // the record's own expression (zvxAtTextCallback), or NULL
    const type_desc* sliceType;  // with sliceObject != 0: deliver this slice of the value
    uint64_t sliceObject;
    ZvxTextRecord* nextElement;  // element records registered with the read, in order
};

/// Calls out to layers outside the reader; each slot group and its filler:
///   evalExpr, exprSymbol, exprResultType, copyResultVal, and the virtual objects'
///     addExprEventCB, virtualEventCB -> wavexpr, wavexprRegister
///   trVirtualStreamBytes -> txn, trReadSideRegister
///   exprErrorsSilent, trValueText, scEventText, assocEntryCount -> nobody in this suite
struct ZvxValueTextSeams {
    // Waveform expressions (compiled expressions are opaque here; the first 32-bit word
    // of one is its kind: 1 constant, 2 signal, 3 virtual signal, 4 sub-range, 5 event,
    // 6 computed).
    int (*evalExpr)(void* expr, uint32_t timeLow, uint32_t timeHigh, int32_t delta, ZvxValueId* result);
    int (*exprErrorsSilent)(void* expr);  // 1: errors give no text
    ZvxObj* (*exprSymbol)(void* expr);    // kinds 2 and 3
    type_desc* (*exprResultType)(void* expr);
    int (*copyResultVal)(void* out, void* expr);  // 1 on success
    int (*addExprEventCB)(ZvxPackId* pack, void* expr, ZvxValueId** valueId, int request,
                          int (*fn)(void* data, int reason), void* data);
    // Event callbacks on a virtual function or event (the virtual layer).
    int (*virtualEventCB)(ZvxPackId* pack, ZvxObj* sym, ZvxValueId* valueId, int request,
                          int (*fn)(void* data, int reason), void* data, int64_t delay);
    // Transactions: the view state bytes of a symbol (0 when known), and the text of a
    // fiber or stream value.
    int (*trVirtualStreamBytes)(ZvxObj* sym, int* first, int* second);
    const char* (*trValueText)(const type_desc* type, const void* value, uint32_t radix, uint32_t flags);
    // SystemC events and associative containers.
    const char* (*scEventText)(Tcl_DString* out, ZvxPackId* pack, ZvxObj* sym, const void* value);
    int (*assocEntryCount)(const type_desc* type, const void* value);
};

ZvxValueTextSeams* zvxValueTextSeams();
/// Empties every entry and releases the shared texts (tests).
void zvxTextCallbackStateReset();

/// A record for a read of sym through vid; fn may be NULL (zvxAtTextCallback keeps the
/// text in the record only). NULL without a pack.
ZvxTextRecord* zvxTextRecordCreate(ZvxPackId* pack, ZvxValueId* vid, ZvxObj* sym, uint32_t radix,
                                   uint32_t flags, ZvxTextFn fn, void* userData, void* key);
/// Registers an element symbol of the record's dynamic container, delivered with its own
/// key after the container's element count. Elements are delivered in the order added.
ZvxTextRecord* zvxTextRecordAddElement(ZvxTextRecord* record, ZvxObj* element, void* key);

/// The callbacks (record, reason) -> scan result (1 for a missing record, symbol, handle
/// or function, else the caller's function's result).
int zvxListTextCallback(void* record, int reason);
int zvxTrAttrTextCallback(void* record, int reason);
int zvxTrTextCallback(void* record, int reason);
int zvxSliceTextCallback(void* record, int reason);
int zvxAtTextCallback(void* record, int reason);
int zvxPathExprTextCallback(void* record, int reason);

/// The address of an element symbol's bytes inside its container's value (a data pointer
/// and a 32-bit length in bytes), or NULL when the element does not exist at that value.
void* zvxDynElementAddress(ZvxObj* top, const void* value, ZvxObj* element);

/// The value of an expression at one instant, appended to out; NULL when nothing was
/// produced (also without the expression layer).
const char* zvxExprValueTextAt(void* expr, int64_t time, int32_t delta, uint32_t radix, uint32_t flags,
                               dstr* out);
/// A constant expression's value as text (NULL when it cannot be copied).
const char* zvxConstExprText(void* expr, uint32_t radix, uint32_t flags);
/// Copies a constant expression's value into out (room for its result type's value);
/// 1 on success.
int zvxConstExprValue(void* expr, void* out);

extern "C" {
/// Compares two value texts of two types (an entry point the system itself does not
/// call): 1 when a type is missing or the types cannot be compared, else -1, 0 or 1.
int zvxValueTextsCompare(const type_desc* typeA, const type_desc* typeB, const char* textA,
                         const char* textB);
}
