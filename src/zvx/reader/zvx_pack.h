// Packs, value handles and event callbacks: the reader calls with which a program reads
// logged values over time.
//
// A pack is one reading job: value handles registered for event callbacks, wakeups, and
// time and delta callbacks. Its reads (over a range or at one instant) run the internal
// pack of the reading engine (zvx_ipack.h), which writes each archive slot's new value
// into the handle's buffer and raises notices; the notices reach the caller at once or
// through one of the pack's ten event queues, so that a multi-slot value gives one call
// per delta or per time. Everything runs on the caller's thread.
#pragma once

#include <cstdint>

#include "base/pool.h"
#include "zvx/reader/zvx_ipack.h"  // notice reasons and scan results

struct ZvxObj;
struct ZvxValueId;
struct ZvxIPack;
struct ZvxSource;
struct ZvxStream;
struct ZvxWave;
struct type_desc;

inline constexpr uint32_t ZVX_PACK_MAGIC = 0x1f2e3d4c;

/// Request types of an event callback.
enum : int {
    ZVX_REQUEST_IMMEDIATE = 0,
    ZVX_REQUEST_DELTA = 1,
    ZVX_REQUEST_POSTPONED = 2,
    ZVX_REQUEST_NONE = 3,
    ZVX_REQUEST_CONDITIONAL = 4,
};

/// Event callback: (data, reason) -> scan result. Time callback: (data, time low word,
/// time high word, delta) -> scan result.
using ZvxEventFn = int (*)(void* data, int reason);
using ZvxTimeDeltaFn = int (*)(void* data, uint32_t timeLow, uint32_t timeHigh, int32_t delta);
using ZvxPackHookFn = int (*)(struct ZvxPackId* pack, intptr_t data);

/// One registration's callback record (from the pack pool).
struct ZvxCallback {
    struct ZvxPackId* pack;
    void* fn;  // ZvxEventFn, or ZvxTimeDeltaFn for wakeups
    void* data;
    int32_t request;
    uint32_t queueFlags;  // 0x1 start, 0x2 event, 0x4 end, 0x8 never-logged queued
};

/// A ring that only grows: items at positions head to insert (exclusive; empty when
/// head == insert), position p in items[p & mask]. Positions count on and wrap; a full
/// ring doubles, keeping every item at its position. A removed item is NULL.
struct ZvxQueue {
    void** items;
    uint32_t mask;  // capacity - 1 (a power of two)
    uint32_t head;
    uint32_t insert;
};

struct ZvxCbNode {
    ZvxTimeDeltaFn fn;
    void* data;
    ZvxCbNode* next;
};
struct ZvxCbList {
    ZvxCbNode* head;
    ZvxCbNode* tail;
};

/// Queue positions in the pack, in their order.
enum : int {
    ZVXQ_START_DELTA,
    ZVXQ_DNE_DELTA,
    ZVXQ_EVENT_DELTA,
    ZVXQ_START_POSTPONED,
    ZVXQ_DNE_POSTPONED,
    ZVXQ_EVENT_POSTPONED,
    ZVXQ_END_DELTA,
    ZVXQ_END_POSTPONED,
    ZVXQ_WAKEUP,
    ZVXQ_ENDED_SOURCES,
    ZVXQ_COUNT
};

struct ZvxPackId {
    uint32_t magic;
    ZvxIPack* myipack;
    Pool pool;
    uint32_t pending;
    int32_t deltaCount;
    int32_t postponedCount;
    ZvxQueue queues[ZVXQ_COUNT];
    ZvxCbList preTimeList;
    ZvxCbList timeList;
    ZvxCbList deltaEndList;
    void* drawRecord;
    ZvxPackHookFn resetHook;
    intptr_t resetHookData;
    ZvxPackHookFn preReadHook;
    intptr_t preReadHookData;
    ZvxPackHookFn destroyHook;
    intptr_t destroyHookData;
};

extern "C" {

// ---- Packs -----------------------------------------------------------------------------
ZvxPackId* zvxPackCreate();
int zvxPackDestroy(ZvxPackId* pack);
int zvxPackReset(ZvxPackId* pack);
int zvxPackAddFileSources(struct ZvxFile* file, ZvxPackId* pack);
int zvxAddTimeDeltaCB(ZvxPackId* pack, ZvxTimeDeltaFn timeFn, ZvxTimeDeltaFn deltaEndFn, void* data);
int zvxAddPreTimeDeltaCB(ZvxPackId* pack, ZvxTimeDeltaFn fn, void* unused, void* data);
int zvxAddWakeupCB(ZvxPackId* pack, int64_t time, int relative, ZvxTimeDeltaFn fn, void* data);
int zvxReadDataOverRange(ZvxPackId* pack, uint32_t startLow, uint32_t startHigh, int32_t startDelta,
                         uint32_t endLow, uint32_t endHigh, int32_t endDelta, ZvxTimeDeltaFn timeFn,
                         ZvxTimeDeltaFn deltaEndFn, void* data);
int zvxReadOverRange64(ZvxPackId* pack, int64_t start, int32_t startDelta, int64_t end, int32_t endDelta,
                       ZvxTimeDeltaFn timeFn, ZvxTimeDeltaFn deltaEndFn, void* data);
int zvxReadDataOverRangeQuiet(ZvxPackId* pack, uint32_t startLow, uint32_t startHigh, int32_t startDelta,
                              uint32_t endLow, uint32_t endHigh, int32_t endDelta, ZvxTimeDeltaFn timeFn,
                              ZvxTimeDeltaFn deltaEndFn, void* data);
int zvxReadDataAtInstant(ZvxPackId* pack, uint32_t timeLow, uint32_t timeHigh, int32_t delta);
int zvxReadAtInstant(ZvxPackId* pack, uint32_t timeLow, uint32_t timeHigh, int32_t delta);
int zvxPackGetTime(ZvxPackId* pack, int64_t* time);
int zvxPackGetDelta(ZvxPackId* pack, int* delta);
int zvxPackGetEndTime(ZvxPackId* pack, int64_t* time);
int zvxPackGetEndDelta(ZvxPackId* pack, int* delta);
int zvxPackReadsSummary(ZvxPackId* pack);
int zvxPackPreRead(ZvxPackId* pack);
const char* zvxScanReasonName(int reason);
const char* zvxScanResultName(int result);
const char* zvxRequestName(int request);

// ---- Value handles ---------------------------------------------------------------------
ZvxValueId* zvxValueCreate(ZvxObj* symbol);
ZvxValueId* zvxValueTypedCreate(type_desc* type);
int zvxValueDestroy(ZvxValueId* handle);
int zvxValueCopy(ZvxValueId* to, ZvxValueId* from);
int zvxValueCopyToSymbol(ZvxValueId* from, ZvxObj* symbol);
void* zvxValueGetBuffer(ZvxValueId* handle);
int zvxTimeCompare(int64_t time1, int32_t delta1, uint32_t time2Low, uint32_t time2High, int32_t delta2);

// ---- Event callbacks -------------------------------------------------------------------
int zvxAddSignalEventCB(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, int request, ZvxEventFn fn,
                        void* data);
int zvxAppendSignalEventCB(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, int request, ZvxEventFn fn,
                           void* data, ZvxCallback** cbPtr);
int zvxAddDelayedSignalEventCB(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, int request,
                               ZvxEventFn fn, void* data, int64_t delay);
int zvxAppendDelayedSignalEventCB(ZvxPackId* pack, ZvxObj* symbol, ZvxValueId* valueId, int request,
                                  ZvxEventFn fn, void* data, ZvxCallback** cbPtr, int64_t delay);
int zvxAppendDelayedWaveEventCB(ZvxPackId* pack, ZvxWave* wave, ZvxValueId* valueId, int request,
                                ZvxEventFn fn, void* data, ZvxCallback** cbPtr, int64_t delay);
int zvxuSymbolHasEventAt(ZvxObj* symbol, uint32_t timeLow, uint32_t timeHigh);
/// A wave callback for a path-expression object (records of variant 2 carry their wave):
/// arrays by element children, records by member name, wide nets by bit children.
int zvxAppendWaveEventCB(ZvxPackId* pack, ZvxObj* object, ZvxValueId* valueId, int request, ZvxEventFn fn,
                         void* data);

}  // extern "C"

/// Internal constructors and the queue machinery (the reading engine calls the two
/// delivery entries through the reader hooks; zvxPackRegisterServices fills them).
ZvxValueId* zvxuCreateValueId(ZvxPackId* pack, ZvxObj* symbol);
/// Handle flags beside bit 0 (owns its buffer).
inline constexpr uint32_t ZVX_VID_PRIMITIVE_CHANNEL = 0x2;
inline constexpr uint32_t ZVX_VID_TR_ATTRIBUTE = 0x4;
/// A C/SystemC primitive-channel type (a C type with flags 0x2100): its value registers
/// whole on the first archive number and is followed by its slot word.
bool zvxIsPrimitiveChannelType(const type_desc* type);
/// 0x4 when the symbol, or an ancestor reached through port-mode classes, has a
/// transaction-attribute type.
uint32_t trAttrAncestorFlag(ZvxObj* symbol);

/// One extra slot of a transaction-attribute value.
struct ZvxTrSlot {
    struct ZvxChannel* channel;
    int32_t archive;  // must be above 0
    int32_t offset;   // into the handle's buffer
    int32_t room;     // bytes
};
/// Fills up to max extra slots of an attribute symbol's value (its attribute and fiber,
/// the "serialNumber", and the stream's "_main_state" and "_sub_state", or "_label_state"
/// attributes) and answers their count. Filled by txn's install call, trReadSideRegister;
/// empty, attribute values register their own slots only.
using ZvxTrAttrSlotsFn = int (*)(ZvxObj* symbol, ZvxTrSlot* out, int max);
ZvxTrAttrSlotsFn* zvxTrAttrSlotsSeam();

/// The older constructor: the buffer sized from the type alone, no reference taken on the
/// descriptor, no checks beyond the virtual cases (zvxValueDestroy releases it).
ZvxValueId* zvxuCreateValueIdPlain(ZvxPackId* pack, ZvxObj* symbol);
/// The wave walk behind zvxAppendWaveEventCB from *offset (NULL: 0); 0, or 1 on failure.
int zvxAddRecursiveWaveObjEventCB(ZvxPackId* pack, ZvxObj* object, ZvxValueId* valueId,
                                  int (*handler)(void* record, int reason), void* record, int64_t* offset);
ZvxCallback* zvxuCreateCB(ZvxPackId* pack);
int zvxuEventHandler(void* record, int reason);
/// Whether zvxuEventHandler would answer an event (reason 3) on this record with nothing
/// but 0: the record's event notice is queued already (every further bit of a vector in
/// the same delta).
inline bool zvxuEventQueued(const void* record)
{
    const auto* cb = static_cast<const ZvxCallback*>(record);
    return cb && cb->fn && (cb->queueFlags & 0x2) &&
           (cb->request == ZVX_REQUEST_DELTA || cb->request == ZVX_REQUEST_POSTPONED);
}
/// Pending bits (ZvxPackId::pending) of the two event queues.
inline constexpr uint32_t ZVXQ_EVENT_DELTA_BIT = 0x4;
inline constexpr uint32_t ZVXQ_EVENT_POSTPONED_BIT = 0x8;
/// zvxuEventHandler's common case in place, for the scanner: an event (reason 3) on a
/// delta or postponed request whose notice is not queued yet, with room in its ring, is
/// queued and true answered (the handler would answer 0). False changes nothing: the
/// handler is to be called.
inline bool zvxuEventEnqueue(void* record)
{
    auto* cb = static_cast<ZvxCallback*>(record);
    if (!cb || !cb->fn || (cb->queueFlags & 0x2))
        return false;
    const bool delta = cb->request == ZVX_REQUEST_DELTA;
    if (!delta && cb->request != ZVX_REQUEST_POSTPONED)
        return false;
    ZvxPackId* pack = cb->pack;
    ZvxQueue* queue = &pack->queues[delta ? ZVXQ_EVENT_DELTA : ZVXQ_EVENT_POSTPONED];
    if (queue->insert - queue->head > queue->mask)
        return false;
    queue->items[queue->insert & queue->mask] = cb;
    ++queue->insert;
    pack->pending |= delta ? ZVXQ_EVENT_DELTA_BIT : ZVXQ_EVENT_POSTPONED_BIT;
    cb->queueFlags |= 0x2;
    return true;
}
int zvxuDeliverQueues(ZvxPackId* pack, uint32_t mask);
void zvxiSourceReachedEnd(ZvxPackId* pack, ZvxSource* source);
/// The handle's buffer size for a symbol (0 without a type).
int zvxuValueBufferSize(ZvxObj* symbol, const type_desc* type);
void zvxPackRegisterServices();
