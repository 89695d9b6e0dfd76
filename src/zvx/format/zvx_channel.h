// Channels of a file and their checkpoints: declaring, searching, choosing and switching,
// and the buffer lists of memory channels.
//
// A channel is a chain of parcels entered at a checkpoint. The table-of-contents loader
// declares channels and adds checkpoints; readers find the checkpoint to start from, and
// the pack chooses between a data channel and its summaries by display resolution.
#pragma once

#include "zvx/format/zvx_file.h"

#include <cstdint>

struct Tcl_Obj;

/// Declares channel `number`; 0, or 33 ("Error: Conflicting ZVX channel already exists:
/// %d") when the slot holds an incompatible channel; 10 when memory runs out; 11 for a
/// number below 0 or above 65,535.
int zvxiChannelDeclare(ZvxFile* file, int number, int kind, int base, int64_t interval, uint32_t flags,
                       int64_t startPos);
/// Stores declared values in an existing channel (an empty slot: nothing).
void zvxiChannelSetInfo(ZvxFile* file, int number, int64_t startPos, const int32_t counters[4]);
void zvxiChannelSetDataInfo(ZvxFile* file, int number, int64_t startPos, int64_t first, int64_t second,
                            int32_t word, const int32_t counters[4]);
void zvxiChannelDestroy(ZvxChannel* channel);
void zvxiChannelFreeCheckpoints(ZvxChannel* channel);
/// Adds a checkpoint in ordinal order; 0, or 10 when memory runs out.
int zvxiChannelAddCheckpoint(ZvxFile* file, int number, int64_t time, int32_t delta, int32_t ordinal,
                             int64_t position, int64_t position2);
/// Moves the current checkpoint to the last one before (time, delta); 0, or 8 when the
/// channel has no checkpoints.
int zvxiChannelFindCheckpoint(ZvxChannel* channel, int64_t time, int32_t delta);
/// Drops the checkpoints with ordinals at or below `ordinal`; detaches summaries. 0.
int zvxiChannelTruncate(ZvxFile* file, int number, int32_t ordinal);
/// Drops the checkpoints with ordinals above `ordinal` (the loader's checkpoint cut). 0.
int zvxiChannelCutAfter(ZvxFile* file, int number, int32_t ordinal);
/// The channel a pack reads for a data channel: a summary by the pack's resolution, or
/// the forced level's channel.
ZvxChannel* zvxiChannelResolve(void* pack, ZvxChannel* channel, void* source);
/// Moves a cursor to its pending next channel, at that channel's oldest checkpoint.
void zvxiChannelSwitch(ZvxParcelCursor* cursor);
/// The kind's name ("ZVX_DATA_CHANNEL") or its number in decimal; buffer >= 23 bytes.
char* zvxiChannelKindName(int kind, char* buffer);
/// Scan brackets of memory channels.
void zvxiChannelBeginScan(ZvxChannel* channel);
void zvxiChannelEndScan(ZvxChannel* channel);

// ---- memory buffer lists ----

struct ZvxMemNode {
    int32_t kind;  // 1: Tcl byte array
    ZvxMemNode* next;
    Tcl_Obj* obj;  // a reference is held
    unsigned char* bytes;
    int32_t length;
    int32_t value;
};
struct ZvxMemReader;
struct ZvxMemList {
    int32_t readerCount;
    ZvxMemNode* nodes;
    ZvxMemReader* readers;
};
struct ZvxMemReader {
    ZvxMemReader* next;
    ZvxMemList* list;
    ZvxMemNode* current;
};

ZvxMemList* zvxMemListCreate();
ZvxMemNode* zvxMemNodeCreate(Tcl_Obj* obj, int value);
/// Appends a node for a Tcl byte array; the word is not read. Returns the node.
ZvxMemNode* zvxMemListAppend(ZvxMemList* list, Tcl_Obj* obj, void* word, int value, int kind);
void zvxMemListDestroy(ZvxMemList* list);
/// Exchanges the node chains of two lists and rewinds the readers of both.
void zvxMemListSwap(ZvxMemList* a, ZvxMemList* b);
/// Replaces a list's chain (the old chain is released) and rewinds its readers.
void zvxMemListReplace(ZvxMemList* list, ZvxMemNode* chain);
ZvxMemReader* zvxMemReaderCreate(ZvxMemList* list);
void zvxMemReaderDestroy(ZvxMemReader* reader);
void zvxMemReaderRewind(ZvxMemReader* reader);
/// The next node (the first when the reader has none yet), or NULL at the end.
ZvxMemNode* zvxMemReaderNext(ZvxMemReader* reader);
inline int zvxMemIsTclKind(int kind) { return kind == 1; }
