// The transaction engine: the in-memory model of the transactions a program records
// into a waveform log. One database is bound to one transaction log; streams live under
// the database, fibers (rows on which transactions do not overlap) under each stream,
// attributes under each fiber. For every new transaction the engine chooses a fiber,
// checks the order of times, extends the fiber's enumeration of transaction type names,
// and hands times, type, serial number, attribute values and relations to the history.
// Per stream it keeps the type descriptor of the stream's value and the list of archive
// numbers that carry it, rebuilt lazily, and tells the owner through callbacks when
// either becomes stale.
//
// Results are status codes (table below); 21 to 26 are warnings after which the output
// is valid. QZT_TR_ADJUST_TIMES (read once per database, low two bits) selects whether
// out-of-order times are moved (bit 0) and/or reported (bit 1). One thread.
#pragma once

#include <cstdint>

struct TrLog;
struct TrEngObj;
struct TrEngTx;
struct type_desc;

enum : int32_t {
    TR_ENG_OK = 0,
    TR_ENG_NO_MEMORY = 1,
    TR_ENG_NULL_HANDLE = 5,
    TR_ENG_NULL_OUTPUT = 6,
    TR_ENG_NO_FIBER = 14,
    TR_ENG_OTHER_STREAM = 15,
    TR_ENG_NESTED_BUSY = 17,
    TR_ENG_TYPE_CLASH = 19,
    TR_ENG_BEGIN_ADJUSTED = 21,
    TR_ENG_END_ADJUSTED = 22,
    TR_ENG_BOTH_ADJUSTED = 23,
    TR_ENG_BEGIN_LATE = 24,
    TR_ENG_END_LATE = 25,
    TR_ENG_BOTH_LATE = 26,
    TR_ENG_NO_DATABASE = 100,
};

/// Node kinds.
inline constexpr int32_t TR_ENG_DATABASE = 1;
inline constexpr int32_t TR_ENG_STREAM = 2;
inline constexpr int32_t TR_ENG_FIBER = 3;
inline constexpr int32_t TR_ENG_ATTRIBUTE = 4;

/// The start value of a fiber's last time: one above the smallest 64-bit time.
inline constexpr int64_t TR_ENG_TIME_START = static_cast<int64_t>(0x8000000000000001ULL);

using TrEngCallback = void (*)(TrEngObj* stream, void* data);

int32_t trEngDatabaseCreate(TrLog* log, TrEngObj** out);
int32_t trEngDatabaseDestroy(TrEngObj* db);
int32_t trEngDatabaseFlush(TrEngObj* db);
/// The time-check mode read when the database was made.
int32_t trEngDatabaseMode(const TrEngObj* db);

int32_t trEngStreamCreate(TrEngObj* db, TrEngObj** out, const char* name, char fiberPrefix,
                          int32_t concurrency, int32_t builtinRelations);
int32_t trEngStreamGetANs(TrEngObj* stream, const int32_t** out);
int32_t trEngStreamGetNumANs(TrEngObj* stream, int32_t* out);
int32_t trEngStreamGetTD(TrEngObj* stream, type_desc** out);
int32_t trEngStreamGetConcurrency(TrEngObj* stream, int32_t* out);
int32_t trEngStreamGetValue(TrEngObj* stream, void* buffer);
int32_t trEngStreamSetANsChangedCB(TrEngObj* stream, TrEngCallback cb, void* data);
int32_t trEngStreamSetTdChangedCB(TrEngObj* stream, TrEngCallback cb, void* data);
int32_t trEngStreamSetLogState(TrEngObj* stream, int32_t state);

int32_t trEngTxBegin(TrEngObj* stream, const char* typeName, int64_t begin, TrEngTx* parent, TrEngTx** out);
int32_t trEngTxBeginAndEnd(TrEngObj* stream, const char* typeName, int64_t begin, int64_t end,
                           TrEngTx* parent, TrEngTx** out);
int32_t trEngTxEnd(TrEngTx* tx, int64_t end);
int32_t trEngTxAddAttribute(TrEngTx* tx, const char* name, type_desc* valueType, const void* value,
                            int marked, int priv, int multi);
int32_t trEngTxRecordRelation(TrEngTx* source, TrEngTx* target, const char* name);
int32_t trEngTxGetBeginTime(TrEngTx* tx, int64_t* out);
int32_t trEngTxGetEndTime(TrEngTx* tx, int64_t* out);
int32_t trEngTxIsActive(TrEngTx* tx, int32_t* out);
int32_t trEngTxDelete(TrEngTx* tx);
int32_t trEngTxFree(TrEngTx* tx);

// ---- Queries used by the write calls, the test program and tests ---------------------
const char* trEngObjName(const TrEngObj* obj);
int32_t trEngObjKind(const TrEngObj* obj);
/// The fibers of a stream in order (first, then next); NULL at the end.
TrEngObj* trEngFirstFiber(TrEngObj* stream);
TrEngObj* trEngNextFiber(TrEngObj* fiber);
/// The nested fiber of a fiber (NULL when none).
TrEngObj* trEngNestedFiber(TrEngObj* fiber);
/// The fiber that carries a transaction.
TrEngObj* trEngTxFiber(TrEngTx* tx);
/// The transaction's 64-bit serial number in the history.
uint64_t trEngTxSerial(const TrEngTx* tx);
int32_t trEngTxTypeId(const TrEngTx* tx);
/// The fiber's last time.
int64_t trEngFiberLastTime(const TrEngObj* fiber);
/// Path of a node: names from the stream down, joined by "."; shared buffer.
const char* trEngObjPath(const TrEngObj* obj);
