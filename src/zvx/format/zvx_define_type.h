// Type definitions of the symbol table: the type tokens, the type table's slots and the
// clean-up steps that make a loaded descriptor equal to the one the writer had.
//
// Every type token starts with the number of the slot it fills; operands name other slots
// by number, so a slot may be referred to before it is defined (it stays all zero until
// then). Operands are read through the loader's bounded reader (zvx_toc.h): a stream that
// ends, a slot number outside the table, a negative count or bound where the layout has
// none, or a type chain that loops or runs deeper than ZVX_TYPE_DEPTH_LIMIT makes the
// stream corrupt (code 4) and the load fails. Tables are grown as their entries are read,
// never sized ahead from a count.
#pragma once

#include <cstdint>

struct ZvxFile;
struct type_desc;

/// Deepest chain of element, member, key and base slots a loaded type may have.
inline constexpr int ZVX_TYPE_DEPTH_LIMIT = 1000;

/// Reads one type token's operands (after the token byte) and fills its slot. Returns 0,
/// or the recorded error code (the stream is then corrupt). An unknown token writes
/// "Unknown type encountered in define_type: %d\n" to standard error and reads nothing.
int zvxiDefineType(ZvxFile* file, int token);
/// True for the type tokens zvxiDefineType reads (67, 53 and 58 included, which only a
/// region accepts).
bool zvxiIsTypeToken(int token);

/// The slot of a type number after clearing it; NULL (code 4, after "assert fail, fp %p,
/// type_array_size %d\n" on standard error) for a number outside the table.
type_desc* zvxiTypeSlot(ZvxFile* file, int32_t number);
/// The slot a type operand names, not cleared; NULL with code 4 and the corrupt-file text
/// naming `condition` for a number outside the table or negative.
type_desc* zvxiTypeOperand(ZvxFile* file, int32_t number, const char* condition);

/// Direction and low/high from 32-bit left and right: ascending only when left < right.
void zvxTdOrderBounds32(type_desc* type);
/// Direction and low/high from 64-bit left and right: descending only when left > right.
void zvxTdOrderBounds64(type_desc* type);
/// Rebuilds a short assertion-state enumeration into the 36-entry table and puts the
/// shared marker texts in place of equal final literals. literalCount is the number of
/// literals read from the file.
void zvxTdAssertStateTable(ZvxFile* file, type_desc* type, int32_t literalCount);
/// The flags word of a type as files below version 160 need it upgraded.
uint32_t zvxTdUpgradeFlags(int version, uint32_t flags);

/// The process-wide signed 8-bit TD_BIT [7:0] that string types use as element.
type_desc* zvxTdSharedByte();
/// The process-wide all-zero descriptor a never-defined slot compares equal to.
const type_desc* zvxTdSharedEmpty();
/// True when a slot was never defined (all zero).
bool zvxTdSlotIsEmpty(const type_desc* type);

/// Checks every defined slot of the file's table for loops and chains deeper than the
/// limit (forward references resolved at the end of a load); 0, or 4 recorded.
int zvxiCheckTypeTable(ZvxFile* file);
/// Forgets the loader's per-table state and the index registrations of the file's arrays
/// (before the table's memory goes).
void zvxiTypeTableRelease(ZvxFile* file);
