// Archive set-up from type descriptors: a logged object's type is walked leaf by leaf,
// each leaf one slot (slot i is AN base + i); each slot gets an archive kind and its
// initial value from the object's value buffer. Also the value-buffer field readers the
// walk uses, the receiver-side entries through which the writer's registration sets up
// new signals, and the byte offset of a leaf in a value layout.
#pragma once

#include <cstdint>

#include "zvx/writer/zvx_wfile.h"

struct type_desc;
struct ZvxSignalEntry;
struct ZvxObj;

// --- value buffer field readers: host byte order, the offset advances by the width ---
uint8_t zvxValueReadU8(const unsigned char* buffer, int32_t* offset);
int8_t zvxValueReadS8(const unsigned char* buffer, int32_t* offset);
uint16_t zvxValueReadU16(const unsigned char* buffer, int32_t* offset);
int16_t zvxValueReadS16(const unsigned char* buffer, int32_t* offset);
uint32_t zvxValueReadU32(const unsigned char* buffer, int32_t* offset);
int32_t zvxValueReadS32(const unsigned char* buffer, int32_t* offset);
uint64_t zvxValueReadU64(const unsigned char* buffer, int32_t* offset);
int64_t zvxValueReadS64(const unsigned char* buffer, int32_t* offset);
float zvxValueReadFloat(const unsigned char* buffer, int32_t* offset);
double zvxValueReadDouble(const unsigned char* buffer, int32_t* offset);
const unsigned char* zvxValueReadSpan8(const unsigned char* buffer, int32_t* offset);
const unsigned char* zvxValueReadSpan16(const unsigned char* buffer, int32_t* offset);
const unsigned char* zvxValueReadSpan16b(const unsigned char* buffer, int32_t* offset);
const unsigned char* zvxValueReadSpan(const unsigned char* buffer, int32_t* offset, int32_t count);

// --- the walk ---
using ZvxTdSlotFn = int32_t (*)(int kind, int32_t slot, const void* value, void* user, uint32_t flags);
using ZvxTdGroupFn = int32_t (*)(int32_t slot, int32_t count, void* user);

struct ZvxTdWalkState {
    int32_t slot;
    int32_t setupCount;
    int32_t groupCount;
    const unsigned char* buffer;
    int32_t offset;
    uint32_t flags;
    unsigned char* value;  // 8 bytes
    ZvxTdSlotFn slotFn;
    ZvxTdGroupFn groupFn;
    void* user;
    int32_t mode;
};

/// Walks a type with the two callbacks; the set-up count.
int32_t zvxTdWalk(int mode, const type_desc* type, const void* buffer, ZvxTdSlotFn slotFn,
                  ZvxTdGroupFn groupFn, void* user);
void zvxTdWalkSlots(const type_desc* type, ZvxTdWalkState* st);
void zvxTdVisitSlot(ZvxTdWalkState* st, int kind);
void zvxTdVisitGroup(ZvxTdWalkState* st, int32_t count);
/// Elements of the Tcl list in literal 33 of an enumeration (0 when it is not a list).
int32_t zvxTdReplicatorCount(const type_desc* type);
/// SystemC item size: 2 for byte 0 bit 1, else 1, 4, 8 for size codes 1, 2, 3; else 0.
int zvxScItemSize(const unsigned char* item);
/// Slots the walk takes for a type (the count of a transaction record's group).
int32_t count_archive_slots(const type_desc* type);

/// Sets up the ANs base.. of an object of the type on a receiver channel; the number set up.
int32_t zvxTdArchInitData(int mode, ZvxWrtChannel* ch, const type_desc* type, int32_t base, int32_t count,
                          const void* buffer);
/// SystemC objects: count items of 8 bytes, plus one INT32 AN with extra.
void zvxTdCopyScInfo(ZvxWrtChannel* ch, int32_t base, int32_t count, const unsigned char* items, int extra);

// --- receiver-side archive entries ---
void zvxrAddLogSignal(ZvxWrtChannel* ch, int32_t first, int32_t count, const type_desc* type,
                      const void* value);
void zvxrAddLogSignalMode1(ZvxWrtChannel* ch, int32_t first, int32_t count, const type_desc* type,
                           const void* value);
void zvxrAddObjSignal(ZvxWrtChannel* ch, int32_t first, int32_t count, const type_desc* type,
                      const void* value);
void zvxrAddVariable(ZvxWrtChannel* ch, int32_t an, const type_desc* type, const void* value);
void zvxrAddVariableMode5(ZvxWrtChannel* ch, int32_t an, const type_desc* type, const void* value);
void zvxrAddEventSignal(ZvxWrtChannel* ch, int32_t an, const type_desc* type);
void zvxrCopyScInfo(ZvxWrtChannel* ch, int32_t first, int32_t count, const unsigned char* items,
                    const type_desc* type);
void zvxrClearPendingRange(ZvxWrtChannel* ch, int32_t first, int32_t count);
void zvxrClearPending(ZvxWrtChannel* ch, int32_t an);
void zvxrSummaryReset(ZvxWrtChannel* ch);

/// The writer registration's seam entries: a registered value, and an object under a
/// process region (a variable).
void zvxiIndexAddLogSignal(ZvxWrtChannel* receiver, ZvxSignalEntry* entry);
void zvxiIndexArchInitObject(ZvxWrtChannel* receiver, ZvxObj* obj);

/// Byte offset of leaf element i in the value layout of a type (out: the leaf's type).
int32_t zvxiGetByteOffset(const type_desc* type, int64_t i, const type_desc** outType);
/// The value size summaries use for a type.
int32_t zvxiSummaryValueSize(const type_desc* type);
