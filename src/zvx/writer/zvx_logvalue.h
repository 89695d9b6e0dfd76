// Logging whole values by their type: full statements (zvxiLogValue) and change-driven
// logging that writes only what differs from the previous image (zvxiLogEvent). Both
// write the channel's pending time first and then the records of zvx_encode.h.
//
// Value arguments by type kind:
//  - no type, scalars, enumerations, reals, events, access values: the value's bytes;
//  - nets: the one-byte net value;
//  - vectors (TD_REG, TD_BIT and SV packed aggregates), arrays and records: a
//    ZvxValuePair {current image, previous image}; the previous image may be NULL for
//    full logging (and for change-driven logging, where everything then counts as
//    changed and nothing is remembered).
// Composite images are laid out as the type describes them (elements one after another,
// record members at their offsets; a four-state vector as a-word/b-word pairs, least
// significant word first).
#pragma once

#include <cstdint>

#include "types/type_desc.h"
#include "zvx/writer/zvx_encode.h"

/// Writes the whole value as full records at archive numbers from an; the number of
/// archive numbers the value took (its leaf count as logged).
int64_t zvxiLogValue(ZvxWrtChannel* ch, int32_t an, int format, const void* value, const type_desc* type);
/// Change-driven logging: with skip set, elements equal to their previous image are not
/// written; every written element's previous image takes the current one. full: 12 or 0.
void zvxiLogEvent(ZvxWrtChannel* ch, int32_t an, int format, const void* value, const type_desc* type,
                  int full, int skip);
/// One 32-bit slice of a four-state vector by the change rule (format 4 when the b-word
/// changed, else the caller's format with the a-word alone).
void zvxiLogSliceChange(ZvxWrtChannel* ch, int32_t an, int format, uint32_t* cur, uint32_t* prev, int full);

/// True when zvxiLogEvent logs a value of this type as one net byte (zvxiLogNetValue).
bool zvxiLogsAsNet(const type_desc* type);
/// True when zvxiLogEvent logs a value of this type as one record of the caller's format
/// with the value's bytes (scalars, reals and the like; not enumerations or access values).
bool zvxiLogsAsOneRecord(const type_desc* type);

/// The process-wide skip-unchanged flag (set inline: the net change loops set it at every
/// call).
extern int g_zvxiSkipUnchanged;
inline int zvxiGetSkipUnchanged() { return g_zvxiSkipUnchanged; }
inline void zvxiSetSkipUnchanged(int skip) { g_zvxiSkipUnchanged = skip; }

/// True for the kinds logged as one record of the caller's format.
bool zvxiIsScalarKind(int kind);
/// A vector that is one record (TD_BIT below 4 bytes, TD_REG below 8).
bool zvxiIsSmallVector(const type_desc* td);

/// Change-driven logging of a Verilog memory: vectors per slice; of an array only the
/// element holding byte offset (for a sparse array of vectors: the element index).
void zvxiLogEventPembryMem(ZvxWrtChannel* ch, int32_t an, int format, const void* value,
                           const type_desc* type, int64_t offset);

/// One entry of an element list: flags (bit 0 write, bit 1 a signed 16-bit value widened
/// to 32 bits, bit 3 written below the last limit), the record format and the value.
struct ZvxLogItem {
    uint8_t flags;
    uint8_t format;
    const void* value;
};
/// Item i at archive number an + i, full records (zvxiLogItemList) or change records. For a
/// C container only partly in use (flags 0x2100) the 32-bit word just before p holds the
/// count in use: a format-2 record at an + n carries the limit first.
void zvxiLogItemList(ZvxWrtChannel* ch, int32_t an, int32_t unused, const void* p, const type_desc* type,
                     ZvxLogItem* items, int n);
void zvxiLogItemListChange(ZvxWrtChannel* ch, int32_t an, int32_t unused, const void* p,
                           const type_desc* type, ZvxLogItem* items, int n);
