// Typed value operations shared by the transaction recorder, its history and the
// readers: initialise, clear, release, visit and deep-copy a value laid out by a type
// descriptor (descending into records and the transaction aggregates, handing strings and
// dynamic arrays to their own containers), and the address arithmetic over transaction
// value cells and fiber buffers.
//
// Memory forms: an SV string is an SvString, a C string a ZvxDynBuffer, a C dynamic
// multi-dimensional array a ZvxDynHandle. A NULL type makes every operation do nothing.
#pragma once

#include <cstdint>

struct type_desc;

/// Called for each dynamic part of a value that holds storage.
using TrValueVisitor = void (*)(const type_desc* type, void* part, void* user);
/// A value copy by type (trValueCopy has this shape).
using TrValueCopyFn = void (*)(const type_desc* type, const void* source, void* destination);

/// Operations of zvxDynValueOp.
inline constexpr int TR_VALUE_INIT = 1;
inline constexpr int TR_VALUE_CLEAR = 2;
inline constexpr int TR_VALUE_RELEASE = 3;
inline constexpr int TR_VALUE_VISIT = 4;

extern "C" {
void zvxDynValueOp(const type_desc* type, void* value, int operation, TrValueVisitor visitor, void* user);
void zvxDynValueInit(const type_desc* type, void* value);
void zvxDynValueClear(const type_desc* type, void* value);
void zvxDynValueRelease(const type_desc* type, void* value);
void zvxDynValueVisit(const type_desc* type, void* value, TrValueVisitor visitor, void* user);
/// Deep copy; SV strings are shared by reference count.
void trValueCopy(const type_desc* type, const void* source, void* destination);

/// Size of a value cell: A + 20 where A is the value size + 2 rounded up to 8.
int32_t trValueCellSize(const type_desc* type);
/// base + A.
void* trValueCellTrailer(const type_desc* type, void* base);
/// Copies the value with the function, then (unless the type is a fiber, stream or
/// stream array) the cell's bytes after the value.
void trValueCellCopy(TrValueCopyFn copy, const type_desc* type, const void* source, void* destination);
/// Writes the addresses of field 0 to 7 of the value at base into out (see the cell
/// table); returns the number of slots of out it covered.
int32_t trValueFieldAddr(int field, const type_desc* type, void* base, void** out);
int32_t trAddrTagState(const type_desc* type, void* base, void** out);
int32_t trAddrCellByte(const type_desc* type, void* base, void** out);
int32_t trAddrSerial(const type_desc* type, void* base, void** out);
int32_t trAddrMainState(const type_desc* type, void* base, void** out);
int32_t trAddrSubState(const type_desc* type, void* base, void** out);
int32_t trAddrLabelState(const type_desc* type, void* base, void** out);
int32_t trAddrTraceState(const type_desc* type, void* base, void** out);
int32_t trAddrTqId(const type_desc* type, void* base, void** out);
/// Index of the member named exactly so; -1 when none.
int32_t trMemberIndex(const type_desc* type, const char* name);
}

/// Address of a member inside a value at base: its offset, absolute when the member's
/// flag bit 0 is set.
void* trMemberAddr(const type_desc* type, uint32_t member, void* base);
