// The delivery table of a file: a compact copy of what the scanner needs to deliver a value
// to an archive number whose installed head holds exactly one trigger.
//
// The trigger table of a file points at heads and triggers that lie all over the pack's
// arena; on a file of wide vectors written bit by bit, loading them for every record is
// most of a read. The table keeps per archive number the trigger's value pointer, the
// net-byte choice of the head's scan kind and the index of a record shared by every
// number with the same source, callback, client and time buffer (the bits of one vector).
//
// The table mirrors the file's trigger table: it is made again when the trigger epoch
// moved (any change of a trigger table or of a trigger chain counts), and a head's scan
// kind is copied into it wherever the scanner or the positioning sets it
// (zvxiDeliveryNoteKind). Anything the table does not cover reads the heads as before.
#pragma once

#include "zvx/format/zvx_opcodes.h"
#include "zvx/reader/zvx_trigger.h"

#include <cstdint>

/// What an archive number's single trigger needs besides its value pointer.
struct ZvxDeliveryRec {
    ZvxSource* source;
    ZvxTriggerFn callback;
    void* client;
    int64_t* buffer;
    // The callback is the event layer's handler: an event whose notice is queued already
    // needs no call (zvxuEventQueued).
    bool eventHandler;
};

struct ZvxDeliverySlot {
    void* value;      // NULL: nothing is stored (no value pointer, or no room)
    uint32_t rec;     // index into recs; 0: not covered (no head, or not one trigger)
    uint8_t net;      // the head's scan kind is the net kind
};

struct ZvxDelivery {
    uint64_t epoch;         // the trigger epoch the table was made at
    int32_t capacity;       // slots; 0 when the file is not worth a table
    int32_t recCount;
    ZvxDeliveryRec* recs;   // recCount entries, entry 0 unused
    ZvxDeliverySlot* slots; // capacity entries
};

/// The file's table for the current trigger epoch, made (again) when needed; NULL when
/// memory runs out. A table of capacity 0 means: read the heads.
ZvxDelivery* zvxiDeliveryMake(ZvxFile* f);

inline ZvxDelivery* zvxiFileDelivery(ZvxFile* f)
{
    auto* d = static_cast<ZvxDelivery*>(f->delivery);
    if (d && d->epoch == zvxiTriggerEpoch()) return d;
    return zvxiDeliveryMake(f);
}

/// A head's scan kind changed: the table follows (a no-op without a table).
inline void zvxiDeliveryNoteKind(ZvxFile* f, int32_t an, const ZvxTriggerHead* h)
{
    auto* d = static_cast<ZvxDelivery*>(f->delivery);
    if (d && an > 0 && an < d->capacity) d->slots[an].net = h->scanKind == ZVX_SCAN_KIND_NET;
}

/// Frees the file's table (closing the file does it too).
void zvxiDeliveryDrop(ZvxFile* f);

/// When files get a table: by the density of their installed heads (the default), always
/// or never (tests compare the two roads). Moves the trigger epoch.
enum ZvxDeliveryMode { ZVX_DELIVERY_BY_DENSITY, ZVX_DELIVERY_ALWAYS, ZVX_DELIVERY_NEVER };
void zvxiDeliverySetMode(ZvxDeliveryMode mode);
