// Logging calls for values whose size changes while they are logged: SV strings,
// dynamic arrays, queues, associative arrays, class references, virtual interfaces and
// unpacked structs, through log symbols that own an archive number and keep the last
// logged value to write only changes.
//
// Values handed in (memory forms of zvx/reader/zvx_dynval.h):
//  - strings and virtual interfaces: an SvString*;
//  - class references: 8 bytes {object, serial} (NULL: no object);
//  - queues, dynamic and associative arrays: to zvxLogEnable the value itself
//    (ZvxDynBuffer* or AssocContainer**); to zvxLogSymbolEvent, zvxLogDynOp and
//    zvxLogDynReplay a ZvxDynOp record naming the value and the operation done on it.
#pragma once

#include <cstdint>

#include "types/type_desc.h"
#include "zvx/writer/zvx_wfile.h"

struct ZvxArrayLog;

struct ZvxLogSymbol {
    char* name;
    int32_t userValue;
    ZvxArrayLog* log;
};

/// An operation done on a dynamic value. a: the element index (queues, dynamic arrays)
/// or the key's address (associative arrays; string keys: the text), or the new count
/// (40); b: the element's address for associative sets (NULL: the entry's element).
struct ZvxDynOp {
    void* value;
    intptr_t a;
    const void* b;
    int32_t code;
};

/// The replay callback: (context, 0, 0, operation, flat size, address, index, key flat
/// size, key address).
using ZvxDynReplayFn = void (*)(void* context, int32_t zero1, int32_t zero2, int32_t op, int64_t size,
                                const void* address, int32_t index, int64_t keySize, const void* keyAddress);

/// The channel value that stands for "no channel": nothing is written.
#define ZVX_NO_CHANNEL (reinterpret_cast<ZvxWrtChannel*>(1))

extern "C" {
ZvxLogSymbol* zvxSymbolCreate(const char* name, ZvxWrtChannel* channel, int32_t userValue,
                              const type_desc* type, ZvxLogSymbol* existing);
int zvxSymbolDestroy(ZvxLogSymbol* sym);
int zvxLogEnable(ZvxLogSymbol* sym, const void* value);
int zvxLogSymbolEvent(ZvxLogSymbol* sym, const void* value);
int zvxLogDisable(ZvxLogSymbol* sym);
int zvxLogClassOp(ZvxLogSymbol* sym, int op);
int zvxLogDynOp(ZvxLogSymbol* sym, const ZvxDynOp* op, ZvxDynReplayFn callback, void* context);
int zvxLogDynReplay(ZvxLogSymbol* sym, const ZvxDynOp* op, ZvxDynReplayFn callback, void* context);
int32_t zvxSymbolArchiveNumberOf(ZvxLogSymbol* sym);
int32_t zvxSymbolChannelNumberOf(ZvxLogSymbol* sym);
int zvxSymbolIsEnabled(ZvxLogSymbol* sym);
}

/// The array log of a channel and type (shared with the existing symbol's when given).
ZvxArrayLog* zvxiCreateArrayLog(ZvxWrtChannel* channel, const type_desc* type, ZvxLogSymbol* existing);

/// Kind-31 payload of a queue, dynamic or associative array: its flat form, measured,
/// written into a reusable buffer and logged as one byte string.
void zvxDynLogSerialised(ZvxWrtChannel* ch, int32_t an, const void* value, const type_desc* type, int full);
/// The packed-element walk of a dynamic array of packed C arrays: one element set per
/// innermost buffer, dims levels down.
void zvxDynLogElementWalk(ZvxWrtChannel* ch, int32_t an, const void* data, int32_t length,
                          const type_desc* arrayType, int full);
/// Switches on the buffered-event replay of the writer's archive cells (at file creation).
void zvxDynLogRegister();
