// Questions about recorded transactions answered by scanning the log: activity of a
// stream or fiber at an instant, the serial number of a transaction-queue id, the end of
// a transaction, the transactions of a fiber in a window, attribute values at a
// transaction's begin and the serial numbers a value holds.
//
// An attribute (or fiber) is active when the first byte of its current value is 0. Each
// scan family keeps one pack, made on first use and reset per call (module state, one
// thread; trScansReset frees them). Wrong kinds, missing attributes and failed reads give
// 0, NULL or the unknown time; nothing is printed.
#pragma once

#include <cstdint>

#include "txn/tr_locations.h"

struct ZvxObj;
struct ZvxFile;
struct TrList;
struct type_desc;

extern "C" {

/// -1, 0 or 1 by time (signed), then delta.
int trTimeRecordCompare(const TrTimeRecord* a, const TrTimeRecord* b);

/// 1 when a fiber of the stream (or the fiber) reads active at the instant.
int trScanStreamActiveAt(ZvxObj* stream, int64_t time, int32_t delta);
int trScanFiberActiveAt(ZvxObj* fiber, int64_t time, int32_t delta);
/// Low word of the serial number of the first transaction whose "_TQ_id" equals id while
/// its fiber is active, fiber by fiber; 0 when none.
int32_t trScanSerialOfId(ZvxObj* stream, int64_t id);
/// The same on one fiber: the scan status (0 success), *serial written only on success.
int trScanFiberSerialOfId(ZvxObj* fiber, int64_t id, int32_t* serial);
/// Copies of the named private attribute's value member (size bytes each; bytes past the
/// value buffer read as 0), one per activation at the transaction's begin instant; NULL
/// when the serial is unknown or its fiber is not a fiber signal. The caller frees the
/// blocks (std::free) and the list.
TrList* trScanTxAttrValues(ZvxFile* file, int32_t word, int64_t serial, const char* name, int32_t size);
/// When the transaction ends on the fiber, from the begin record on; the unknown time
/// when it does not end or the fiber has no "serialNumber" attribute.
TrTimeRecord trScanTxEndTime(int64_t serial, ZvxObj* fiber, TrTimeRecord begin);
/// Keys (TrTxKey blocks, std::free) of the fiber's transactions that end inside the
/// window, or are still open at the end of the log; see the window rules. NULL when the
/// symbol is not a fiber or the scan fails.
TrList* trScanFiberTransactions(ZvxObj* fiber, TrTimeRecord start, TrTimeRecord end, int runOn);
/// Keys of the serial numbers held in a value of the symbol (fiber, stream or other
/// symbol of a stream); NULL for stream arrays and symbols outside streams.
TrList* trSerialsOfValue(ZvxObj* sym, void* value);
/// The 64-bit word of an attribute value's second member.
int64_t trAttrValue64(const type_desc* attributeType, const void* value);

/// Number of end-time scans run so far (tests).
int64_t trScanEndTimeCount();
/// Frees the scan packs (tests, shutdown).
void trScansReset();

}  // extern "C"
