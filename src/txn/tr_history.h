// Transaction history: keeps every transaction with its values until the order of its
// begin and end events is settled, orders the events of all fibers in one ordered set,
// and writes them out in time order through the transaction log: attribute values become
// active at the begin and inactive at the end, the fiber's tag shows the transaction
// type while it runs, relations and multi-valued attributes are logged as pulses, and
// every written begin adds a location record (serial number, tag archive number, begin
// time) to the file's transaction channel. It also hands out serial numbers and answers
// whether a fiber is free over an interval.
//
// Writing happens in batches: after every 100 released transactions, and on flush and
// destroy. Allocation failures give NULL; nothing is printed.
#pragma once

#include <cstdint>

struct TrLog;
struct TrLogEntry;
struct type_desc;
struct TrHistDb;
struct TrHistFiber;
struct TrHistAttr;
struct TrHistTx;

/// A time record: 64-bit time and delta; the unknown time is {-1, 0}.
struct TrTime {
    int64_t time;
    int32_t delta;
};

/// Releases between two automatic flushes; pending records above which the list drains.
inline constexpr int32_t TR_HIST_FLUSH_EVERY = 100;
inline constexpr int32_t TR_HIST_PENDING_LIMIT = 80;

TrHistDb* trHistCreate(TrLog* log);
void trHistDestroy(TrHistDb* db);
void trHistFlush(TrHistDb* db);
TrHistFiber* trHistFiberCreate(TrHistDb* db);
/// The fiber's number (1 and up in creation order).
int64_t trHistFiberNumber(const TrHistFiber* fiber);
TrHistAttr* trHistTagAttr(TrHistFiber* fiber, const type_desc* type, TrLogEntry* logged);
TrHistAttr* trHistRelationAttr(TrHistFiber* fiber, const type_desc* type, TrLogEntry* logged);
TrHistAttr* trHistAttrAdd(TrHistFiber* fiber, const type_desc* type, TrLogEntry* logged, int multi);
TrHistTx* trHistTxCreate(TrHistFiber* fiber, TrHistTx* parent);
uint64_t trHistTxSerial(const TrHistTx* tx);
void trHistTxSetBegin(TrHistTx* tx, TrTime when);
void trHistTxSetEnd(TrHistTx* tx, TrTime when);
/// Copies the value (by the attribute's value type); 0, or 1 without memory.
int trHistTxSetAttr(TrHistTx* tx, TrHistAttr* attr, const void* value);
int trHistTxSetTag(TrHistTx* tx, const void* value);
/// A relation: id (negative for the reverse direction), a zero word, the target's serial.
int trHistTxAddRelation(TrHistTx* tx, int32_t id, int32_t zero, uint64_t target);
void trHistTxRelease(TrHistTx* tx);
void trHistTxDelete(TrHistTx* tx);
void trHistSetLogState(TrHistFiber* fiber, int state);
/// 1 when no transaction of the fiber overlaps the interval, else 0.
int trHistFiberFree(TrHistFiber* fiber, TrTime begin, TrTime end);

/// Called for every event written in mode 1 (kind 1 begin, 0 end), before its values.
using TrHistObserver = void (*)(void* user, int kind, uint64_t serial, int64_t time);
void trHistSetObserver(TrHistDb* db, TrHistObserver observer, void* user);

/// Tests: events in the ordered set, and transactions held (not yet freed).
int32_t trHistEventCount(const TrHistDb* db);
int32_t trHistLiveCount(const TrHistDb* db);
