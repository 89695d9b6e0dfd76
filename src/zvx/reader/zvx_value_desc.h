// Value descriptors: where a value symbol's values live (type, archive numbers, channels),
// their reference counts, and how a compound symbol's archive numbers are handed down to
// its element children (distribution) or collected from them (gathering).
#pragma once

#include <cstdint>

#include "zvx/reader/zvx_obj.h"

/// A new descriptor: kind SINGLE_LOG, reference count 1, index -1, nothing else.
ZvxValueDesc* ObjValueDescCreate();
/// The same, carved from the loader's stretches where possible (zvx/reader/zvx_slab.h);
/// released like any other.
ZvxValueDesc* ObjValueDescCreateCarved();
/// Fresh copies (NULL for a NULL source or a count of 0); the leaf-type copy has one more,
/// zero, entry.
uint32_t* zvxCopyAnArray(const uint32_t* src, int32_t count);
/// zvxCopyAnArray carved where possible (zvx/reader/zvx_slab.h).
uint32_t* zvxCopyAnArrayCarved(const uint32_t* src, int32_t count);
/// Frees archive numbers from either copy.
void zvxFreeAnArray(uint32_t* an);
type_desc** zvxCopyLeafTypes(type_desc* const* src, int32_t count);
/// Adds a reference unless the count is -1.
void ObjValueDescRetain(ZvxValueDesc* vd);
/// Takes one away unless the count is -1; the new count.
int ObjValueDescUnref(ZvxValueDesc* vd);
/// Frees the archive numbers, leaf types and (kind 2) the channel array.
void ObjValueDescFreeContents(ZvxValueDesc* vd);
/// Drops the reference held at *holder; at 0 frees the descriptor and clears the holder.
void ObjValueDescRelease(ZvxValueDesc** holder);

/// The value size of a type: the bit width for packed-layout arrays and records, kind 27
/// and packed Verilog enumerations; the width for nets; the base type's size for other
/// Verilog enumerations; else the size field. 0 for NULL.
int zvxTdValueSize(const type_desc* td);

/// Hands a compound symbol's archive numbers down to its children. 1 when done, 0 when
/// there was nothing to do. A count the descriptor cannot cover records code 4 "Internal
/// error %d in distributeValueDesc for symbol %s" and leaves the remaining children
/// without slices.
int distributeValueDesc(ZvxObj* sym);
/// Builds a compound symbol's archive numbers from its children; 1 on success.
int zvxValueDescGather(ZvxObj* sym, int requireLogged);
/// Checks the children's descriptors: 0 when one is missing; sets missing (a child
/// without channel) and mixed (per-slot or differing channels). 1 otherwise.
int zvxChildChannelsCheck(ZvxObj* sym, int requireLogged, int* missing, int* mixed);
