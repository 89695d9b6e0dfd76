// Virtual views of transaction streams and the extra slots of transaction-attribute values.
//
// A virtual view is a virtual function whose expression reads one symbol of a stream
// plainly (one input). Its source is that symbol; the value handle the expression keeps
// for it carries the value cell the reader fills for attribute values: the attribute's
// state at byte s, the fiber's tag state at byte s + 1 and the serial number in the
// trailer word (s the value size).
#pragma once

#include <cstdint>

struct ZvxObj;
struct ZvxValueId;
struct ZvxTrSlot;

extern "C" {

/// 1 when trFiberOf finds a fiber for the symbol.
int trHasFiber(ZvxObj* sym);
/// The symbol a virtual view reads, or the symbol itself when it is not a view.
ZvxObj* trVirtualFunctionSource(ZvxObj* sym);
/// The value handle of a view's source, made once and kept by the expression; repeated
/// while the source is not a stream signal. The handle itself when it is not a view's.
ZvxValueId* trVirtualFunctionValueId(ZvxValueId* handle);
/// Bytes s + 1 (first) and s (second) of the view's source cell, sign-extended: 0, or 1
/// when the symbol is not a view or its source handle holds no cell.
int trVirtualStreamBytes(ZvxObj* sym, int* first, int* second);
/// The trailer word (serial number) of the view's source cell: 0, or 1.
int trVirtualStreamTime(ZvxObj* sym, int64_t* time);
/// The extra slots of a transaction-attribute value (reader's registration seam): the
/// attribute state, the fiber's tag state, the serial number and the stream state
/// attributes that exist; their count.
int trAttrCellSlots(ZvxObj* sym, ZvxTrSlot* out, int max);

/// Fills the reader's seams: the attribute slots and the view bytes of value texts.
void trViewsRegister();

}  // extern "C"
