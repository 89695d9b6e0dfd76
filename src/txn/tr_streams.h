// Reading recorded transaction streams: from any symbol of a stream to its fibers,
// attributes and their signals, the archive numbers of attribute signals, event watches
// on fibers for the scans, and the state text of a stream at a time.
//
// A stream (TD_TR_STREAM, or an array of them, TD_TR_STREAM_ARRAY) holds fibers
// (TD_TR_FIBER); a fiber holds attributes (TD_TR_ATTR, private ones TD_TR_ATTR_PRV), each
// with the children "state" and "value". Every fiber has the private attributes "tag" and
// "serialNumber".
//
// Module state (one thread): the fiber list of the last walk, the shared flag word of the
// watches and the pack of the state-text query; trStreamsReset frees it (tests).
#pragma once

#include <cstdint>

struct ZvxObj;
struct ZvxPackId;
struct ZvxValueId;
struct ZvxCallback;
struct counted_map;

using TrEventFn = int (*)(void* data, int reason);

extern "C" {

/// The symbol itself for a fiber; the first child's answer for a stream or stream array;
/// the parent's answer for anything else; NULL when a symbol without type is reached.
ZvxObj* trFiberOf(ZvxObj* sym);
/// The first child of the fiber of kind TD_TR_ATTR_PRV (isPrivate) or TD_TR_ATTR named
/// `name`, or so named after its first character.
ZvxObj* trFindAttr(ZvxObj* fiber, const char* name, int isPrivate);
ZvxObj* trFiberTag(ZvxObj* fiber);
/// The first child that has a type and the name.
ZvxObj* trFindChild(ZvxObj* sym, const char* name);
ZvxObj* trAttrValue(ZvxObj* attribute);
ZvxObj* trAttrState(ZvxObj* attribute);
ZvxObj* trFiberTagState(ZvxObj* fiber);
/// With a symbol: replaces the module's fiber list by the symbol's fibers and returns the
/// first; with NULL: the next fiber of the list (NULL at the end).
ZvxObj* trFiberWalk(ZvxObj* sym);
/// First archive number of the "value" signal of the named attribute of trFiberOf(sym);
/// -1 when anything is missing.
int32_t trAttrArchiveNumber(ZvxObj* sym, const char* name, int isPrivate);
/// The archive number of the first of the symbol and its value-like parents whose value
/// type has the kind; 0 when none.
int32_t trAncestorArchiveOfKind(ZvxObj* sym, int kind);
/// Archive number of the nearest symbol at or above with type TD_TR_ATTR (TD_TR_FIBER);
/// 0 when none.
int32_t trAncestorAttrArchive(ZvxObj* sym);
int32_t trAncestorFiberArchive(ZvxObj* sym);
/// The stream children (kinds 1605, 1616) of a region (class 2 exactly), ordered by the
/// symbols' order keys (ties by address); NULL for other symbols. Items are the symbols.
counted_map* trStreamChildren(ZvxObj* region);
void trStreamChildrenFree(counted_map* map);
/// 1 when the symbol or a value-like ancestor is the source of a resolved link.
int trHasLinkedAncestor(ZvxObj* sym);

/// Registers the handle on the symbol without callback (kept current) and clears its
/// value; 1 when the handle has no buffer or no type, else the registration's result.
int trWatchValue(ZvxPackId* pack, ZvxObj* sym, ZvxValueId* handle);
/// trWatchValue, then mode 2: the callback on the symbol's "state" child (immediate);
/// other modes: trWatchStreams with the module's flag word (cleared first).
int trWatchStream(ZvxPackId* pack, ZvxObj* sym, ZvxValueId* handle, TrEventFn fn, void* user, int mode);
/// Watches the fibers of a stream (array): mode 1 their tag states, mode 3 every state
/// signal below them (appended, sharing the flag word); 0 or the first error.
int trWatchStreams(ZvxPackId* pack, ZvxObj* sym, TrEventFn fn, void* user, int mode, ZvxCallback** flag);
/// The callback on the symbol's "state" child with the request; 1 when it has none.
int trWatchState(ZvxPackId* pack, ZvxObj* sym, TrEventFn fn, void* user, int request);

/// The value text of the symbol at (time, delta) when one of its fibers' tags reads active
/// once every change of that instant is applied (a transaction ending there no longer
/// counts) and the value is whole; else "<Inactive>". NULL when the symbol has no value.
/// Valid until the next call.
const char* trStreamStateText(ZvxObj* sym, int64_t time, int32_t delta, int radix, int flags);

/// Value handles made for a pack's watches; freed with trPackHandlesRelease(pack).
ZvxValueId* trPackHandle(ZvxPackId* pack, ZvxObj* sym);
void trPackHandlesRelease(ZvxPackId* pack);

/// Frees the module state (tests, shutdown).
void trStreamsReset();

}  // extern "C"
