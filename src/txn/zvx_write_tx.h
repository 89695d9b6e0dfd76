// The public transaction write calls: a program records transactions into a ZVX file it
// is writing. A transaction database is opened on the writer file; streams (single
// streams or arrays of up to four dimensions, named "s[2][3]") become symbols of the
// file; transactions get small integer handles (1 and up, never given out twice);
// attributes and relations are recorded through the transaction engine.
//
// Every message goes through tr_dbg_printf (standard error unless QZT_TR_DBG_FILE names
// "stdout" or a file) and starts with "FATAL - ", "ERROR - " or "WARNING - "; the calls
// never stop the program and a refused call leaves the database unchanged. Close the
// database before the writer file. One thread.
#pragma once

#include <cstdint>

struct ZvxWrtFile;
struct ZvxObj;
struct type_desc;
struct TrEngObj;
struct ZvxTxApiDb;

/// Flag bits of zvxWrtTxAddAttribute.
inline constexpr int ZVX_TX_ATTR_MARKED = 0x1;
inline constexpr int ZVX_TX_ATTR_MULTI = 0x2;
inline constexpr int ZVX_TX_ATTR_PRIVATE = 0x4;

using ZvxTxLogStateCB = void (*)(ZvxObj* stream, int state, void* data);

extern "C" {
ZvxTxApiDb* zvxWrtTxDatabaseOpen(ZvxWrtFile* file);
void zvxWrtTxDatabaseClose(ZvxTxApiDb* db);
ZvxObj* zvxWrtTxStreamCreate(ZvxTxApiDb* db, ZvxObj* parent, const char* name, const char* kindText,
                             int concurrency, int interest);
int zvxWriteIsStreamPresent(ZvxTxApiDb* db, ZvxObj* parent, const char* name);
int zvxWrtTxBegin(ZvxObj* stream, const char* typeName, int64_t begin, int parent);
int zvxWrtTxBeginAndEnd(ZvxObj* stream, const char* typeName, int64_t begin, int64_t end, int parent);
void zvxWrtTxEnd(ZvxTxApiDb* db, int handle, int64_t end);
void zvxWrtTxFree(ZvxTxApiDb* db, int handle);
void zvxWrtTxDelete(ZvxTxApiDb* db, int handle);
int zvxWrtTxAddAttribute(ZvxTxApiDb* db, int handle, type_desc* type, const void* value, const char* name,
                         int flags);
int zvxWrtTxRecordRelation(ZvxTxApiDb* db, int source, int target, const char* name);
int zvxWrtTxNameId(ZvxTxApiDb* db, const char* name);
int zvxWrtTxStreamFirstAN(ZvxObj* stream);
void zvxWrtTxSetLogStateCB(ZvxObj* stream, ZvxTxLogStateCB callback, void* data);
void zvxWrtTxStreamSetLogState(ZvxObj* stream, int state);
int zvxWrtTxStreamIsLogging(ZvxObj* stream);
void zvxWrtTxPutStreamProperty(ZvxObj* stream, const char* text1, const char* text2);
void zvxWrtTxPutStreamPropertyPathSecond(const char* text1, ZvxObj* stream, const char* text2);

// Getters the logger uses when it writes a stream symbol into the table of contents.
const type_desc* zvxWrtTxStreamType(ZvxObj* stream);
int zvxWrtTxStreamNumANs(ZvxObj* stream);
const uint32_t* zvxWrtTxStreamANs(ZvxObj* stream);
const char* zvxWrtTxStreamKindText(ZvxObj* stream);
int zvxWrtTxStreamInterest(ZvxObj* stream);

/// 1 for a valid name: not NULL, not empty, no blank unless it starts with a backslash.
int tr_name_is_valid(const char* name);
}

/// The engine stream of a leaf stream symbol (NULL for arrays and other symbols).
TrEngObj* zvxWrtTxEngineStream(ZvxObj* stream);
/// The engine fiber of a handle's transaction (NULL when none).
TrEngObj* zvxWrtTxHandleFiber(ZvxTxApiDb* db, int handle);
