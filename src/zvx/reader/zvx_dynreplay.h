// Replay of dynamic-value operation records: a scan (or the writer's buffered-event
// replay) that meets a tagged record of a dynamic value applies it to the value in
// memory, so that a value handle holds the value at the scan position.
//
// A record is the tag payload after its length field: the operation byte, then the
// operands. Every count, length, offset and index is checked, in 64 bits, against the
// bytes of the record and against the value before anything is resized; a record that
// fails leaves the value unchanged and the apply calls return 1 (the scan marks the file
// corrupt).
#pragma once

#include <cstdint>

#include "types/type_desc.h"
#include "zvx/format/zvx_dyn.h"

struct ZvxTrigger;

/// The reading engine's entry (reader hook scanApplyDynOp): applies the record to the
/// trigger's value (valptr, typed by data2) and, with notify set and a reason other than
/// 9, returns the answer of the trigger's callback.
int zvxScanApplyDynOp(const unsigned char* record, int64_t length, int32_t archiveNum, ZvxTrigger* trigger,
                      int notify, int reason);
/// The dispatch on one value of a type; 0, or 1 for a record that does not hold together.
int zvxDynApplyRecord(const unsigned char* record, int64_t length, int32_t archiveNum, void* value,
                      const type_desc* type);
/// Operations 1 to 6 on a multi-dimensional array (operands: the bytes after the
/// operation byte).
int zvxDynMdaApplyOp(ZvxDynMda* mda, int32_t archiveNum, int op, const unsigned char* operands,
                     int64_t length);
/// Operations 1 to 3 on a one-dimensional array object.
int zvxDynArrApplyWrite(ZvxDynArr* arr, int32_t archiveNum, int op, const unsigned char* operands,
                        int64_t length);
/// Operations 1 and 3 on a plain dynamic value or string.
int zvxDynApplyWrite(void* value, int32_t archiveNum, int op, const unsigned char* operands, int64_t length,
                     const type_desc* type);
/// Operations 31 to 40 on a queue, dynamic array or associative array.
int zvxDynApplyListOp(void* value, int32_t archiveNum, int op, const unsigned char* operands, int64_t length,
                      const type_desc* type);
/// The writer's buffered-event replay of archive cells: kind 20 holds a ZvxDynArr,
/// kind 21 a ZvxDynMda; record from its operation byte on.
int zvxDynArchApplyOp(void* value, int kind, const unsigned char* record, int32_t size);

/// The archive number whose inner-array writes are printed (0: none). Read from
/// QZT_ZVX_TARGET_SIGNO or QZT_ZVX_SUMMARY_TARGET by zvxDynReplayReadTarget.
void zvxDynSetDebugTarget(int32_t archiveNum);
void zvxDynReplayReadTarget();
